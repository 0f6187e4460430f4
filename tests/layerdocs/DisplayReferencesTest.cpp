#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "display/MapDisplay.h"
#include "layerdocs/DisplayReferences.h"
#include "platform/win/Window.h"

#include <vector>

namespace {

// A host window that answers the active-layer question and records what it was sent.
class RecordingWnd : public CWnd
{
public:
    explicit RecordingWnd(bool active) : m_bActive(active)
    {
        CreateEx(0, "RecordingHost", "", 0, RECT{}, nullptr, 0);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == 3530)
            return m_bActive ? 1 : 0;
        if (message >= 3500 && message < 3700)
            received.push_back(message);
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> received;

private:
    bool m_bActive;
};

class RecordingDisplay : public CMapDisplay
{
public:
    explicit RecordingDisplay(bool active) : host(active), own(false)
    {
        SetParentWnd(&host);
        SetWnd(&own);
    }
    void RefreshAll(bool now) override { refreshes.push_back(now); }
    void DeselectAll(bool notify) override { deselects.push_back(notify); }

    RecordingWnd host;
    RecordingWnd own;
    std::vector<bool> refreshes;
    std::vector<bool> deselects;
};

class CDisplayReferencesTest : public LyrDocTest
{
protected:
    CDisplayReferencesTest()
    {
        CTestSheet::Behaviour() = {};
        std::filesystem::create_directory(temp / "Grid");
        const std::string layerFile = temp / "Grid/Layer.vsl";
        document = std::make_unique<TestDoc>(layerFile);
        EXPECT_TRUE(document->Create("Grid", layerFile.c_str(), nullptr, 3, Utm15()));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, false));
        CEntityDesc desc(MakeEntityTypeKey(9, 1), "A", "A", mpPoint);
        EXPECT_TRUE(document->CreateObjectGroup(stDefault, &desc, "A", 1, true));
        first.SetCoordSys(&firstSystem);
        CTestSheet::Behaviour().rendererSystems.clear();
    }
    ~CDisplayReferencesTest() override
    {
        document.reset();
        CTestSheet::Behaviour() = {};
    }
    CDisplayReferences& References() { return *document->GetDisplayReferences(); }
    CSheet* Sheet() { return document->GetObjectGroup("A")->GetSheet(); }

    CTCoordSys firstSystem = Utm15();
    RecordingDisplay first{false};
    RecordingDisplay second{true};
    std::unique_ptr<TestDoc> document;
};

TEST_F(CDisplayReferencesTest, EmptyListDoesNothing)
{
    References().NotifyLayerAccessChanged();
    References().RefreshMOLayers();
    References().RefreshAll();
    References().DeselectAll();
    References().NotifyEntitiesDeleted();
    References().SetupRenderers();
    References().SetupSheetRenderers(Sheet());
    EXPECT_TRUE(CTestSheet::Behaviour().rendererSystems.empty());
}

TEST_F(CDisplayReferencesTest, EveryDisplayIsToldOfAccessRefreshAndRedraw)
{
    References().AddTail(&first);
    References().AddTail(static_cast<CMapDisplay*>(nullptr)); // null entries are skipped
    References().AddTail(&second);
    References().NotifyLayerAccessChanged();
    References().RefreshMOLayers();
    first.refreshes.clear(); // a rebuild of the map layers may redraw
    second.refreshes.clear();
    References().RefreshAll();
    for (RecordingDisplay* display : {&first, &second}) {
        EXPECT_EQ(display->GetAccessChangeCount(), 1);
        EXPECT_EQ(display->GetRefreshCount(), 1);
        EXPECT_EQ(display->refreshes, std::vector<bool>{false});
    }
}

TEST_F(CDisplayReferencesTest, SelectionWorkReachesOnlyDisplaysWhereTheLayerIsActive)
{
    References().AddTail(&first);
    References().AddTail(&second);
    References().DeselectAll();
    References().NotifyEntitiesDeleted();
    EXPECT_TRUE(first.deselects.empty());
    EXPECT_TRUE(first.own.received.empty());
    EXPECT_EQ(second.deselects, std::vector<bool>{false});
    EXPECT_EQ(second.own.received, std::vector<UINT>{3599});
}

TEST_F(CDisplayReferencesTest, RenderersUseOnlyTheFirstDisplaysSystem)
{
    CTCoordSys other;
    other.initFromEPSG(4326);
    second.SetCoordSys(&other);
    References().AddTail(&first);
    References().AddTail(&second);
    References().SetupSheetRenderers(Sheet());
    References().SetupRenderers();
    const auto& systems = CTestSheet::Behaviour().rendererSystems;
    ASSERT_EQ(systems.size(), 2u);
    for (const CTCoordSys* system : systems)
        EXPECT_EQ(system, first.GetCoordSys());
}

TEST_F(CDisplayReferencesTest, RendererSetUpIsSkippedWhileFrozenOrDereferenced)
{
    References().AddTail(&first);
    References().AddTail(&second);
    ASSERT_TRUE(document->SetLayerAccess(mpLayerExclusive, false)); // displays let go
    CTestSheet::Behaviour().rendererSystems.clear();
    References().SetupRenderers();
    References().SetupSheetRenderers(Sheet());
    EXPECT_TRUE(CTestSheet::Behaviour().rendererSystems.empty());

    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, false)); // taken back: renderers set up
    EXPECT_EQ(CTestSheet::Behaviour().rendererSystems.size(), 1u);

    document->Suspend();
    CTestSheet::Behaviour().rendererSystems.clear();
    References().SetupRenderers();
    EXPECT_TRUE(CTestSheet::Behaviour().rendererSystems.empty());
    References().DeselectAll();
    References().NotifyEntitiesDeleted();
    EXPECT_FALSE(second.deselects.empty()) << "deselecting is not gated";
    EXPECT_FALSE(second.own.received.empty()) << "the deletion notice is not gated";
    References().RemoveAll();
}

TEST_F(CDisplayReferencesTest, ClosingForgetsTheDisplaysAfterTheyLetGoAndTookBack)
{
    RecordingDisplay third{true};
    for (RecordingDisplay* display : {&first, &second, &third})
        References().AddTail(display);
    ASSERT_TRUE(document->SetLayerAccess(mpLayerClosed, false));
    EXPECT_TRUE(References().IsEmpty());
    EXPECT_EQ(document->GetObjectGroupCount(), 0) << "reinitialised";
    EXPECT_TRUE(document->DisplaysReferenced());
    for (RecordingDisplay* display : {&first, &second, &third}) {
        EXPECT_EQ(display->GetAccessChangeCount(), 1);
        EXPECT_EQ(display->GetRefreshCount(), 1) << "let go of its map layers before it was forgotten";
    }
}

} // namespace

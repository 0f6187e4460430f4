#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "display/MapDisplay.h"
#include "display/MapUniqueIds.h"
#include "layerdocs/DisplayReferences.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/entivel/Entity.h"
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
        if (message >= 3500 && message < 3700) {
            received.push_back(message);
            firstParams.push_back(wParam);
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> received;
    std::vector<WPARAM> firstParams;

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
    References().StopEditing();
    CMapUniqueIds ids;
    EXPECT_EQ(References().AddSelectedIDs(1, ids), 0);
    CTExtents extents;
    EXPECT_EQ(References().GetDisplayExtents(extents), 0u);
    EXPECT_FALSE(extents.isInitialized());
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

// Entities of the group "A" with shared ids of the given feature ids.
void FillEntities(CEntities& entities, std::initializer_list<LONG> featureIds)
{
    for (LONG id : featureIds) {
        auto* entity = new CEntity(CEntityDesc(MakeEntityTypeKey(9, 1), "A", "A", mpPoint), nullptr, nullptr);
        entity->SetFeatureId(id);
        entities.AddTail(entity);
    }
}

TEST_F(CDisplayReferencesTest, SelectionFollowsAddedUpdatedAndRemovedEntitiesOnActiveDisplays)
{
    References().AddTail(&first);
    References().AddTail(&second);
    CEntities entities(1);
    FillEntities(entities, {4, 7});
    References().AddEntitiesToSelection(&entities, true);
    References().AddEntitiesToSelection(&entities, true); // already selected: not twice
    EXPECT_TRUE(first.GetSelection().empty());
    ASSERT_EQ(second.GetSelection().size(), 2u);
    EXPECT_EQ(second.own.received, (std::vector<UINT>{3565, 3565}));
    EXPECT_EQ(second.own.firstParams, (std::vector<WPARAM>{1, 1}));

    // A renumbering seen through the shared id reaches the selected copies.
    entities.GetAt(1)->SetFeatureId(6);
    CMapUniqueIds ids;
    EXPECT_EQ(References().AddSelectedIDs(MakeEntityTypeKey(9, 1), ids), 2);
    EXPECT_TRUE(ids.Contains(4) && ids.Contains(6));
    EXPECT_EQ(References().AddSelectedIDs(MakeEntityTypeKey(9, 2), ids), 0);

    entities.GetAt(0)->AddNode(1.0, 2.0, 0.0);
    References().UpdateEntitiesInSelection(&entities, true);
    EXPECT_EQ(second.GetSelection()[0]->NodeCount(), 1) << "the selected copy was replaced";

    CEntities one(0);
    one.AddTail(entities.GetAt(0));
    References().RemoveEntitiesFromSelection(&one, true);
    ASSERT_EQ(second.GetSelection().size(), 1u);
    EXPECT_EQ(second.GetSelection()[0]->GetFeatureId(), 6);

    document->Suspend(); // frozen: selection notices are gated
    References().AddEntitiesToSelection(&entities, true);
    EXPECT_EQ(second.GetSelection().size(), 1u);
    References().RemoveAll();
}

TEST_F(CDisplayReferencesTest, StopEditingGoesToEveryMapMessageWindowWithTheDocument)
{
    RecordingWnd firstMap(false);
    RecordingWnd secondMap(false);
    first.SetMapWndMessageWnd(&firstMap);
    References().AddTail(&first);
    References().AddTail(&second); // no map message window: skipped
    document->StopEditingThisLayer();
    EXPECT_EQ(firstMap.received, std::vector<UINT>{3590});
    EXPECT_EQ(firstMap.firstParams, std::vector<WPARAM>{reinterpret_cast<WPARAM>(document.get())});
    EXPECT_TRUE(secondMap.received.empty());
}

TEST_F(CDisplayReferencesTest, DisplayExtentsComeFromTheFirstDisplay)
{
    second.SetCoordSys(nullptr);
    References().AddTail(&second);
    CTExtents extents;
    EXPECT_EQ(References().GetDisplayExtents(extents), 247u) << "first display has no system";

    References().AddHead(&first);
    first.SetFullExtent(CDRect(500000.0, 3300000.0, 510000.0, 3290000.0));
    ASSERT_EQ(References().GetDisplayExtents(extents), 0u);
    EXPECT_TRUE(extents.isInitialized());
    double top = 0, bottom = 0, right = 0, left = 0;
    extents.getExtents(top, bottom, right, left);
    EXPECT_DOUBLE_EQ(left, 500000.0);
    EXPECT_DOUBLE_EQ(bottom, 3290000.0);
    EXPECT_DOUBLE_EQ(right, 510000.0);
    EXPECT_DOUBLE_EQ(top, 3300000.0);
}

} // namespace

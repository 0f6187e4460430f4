/*
 * Checks how a layer document passes notices, renderer set-up and selection changes to the list of
 * displays that show it. Recording windows and displays log what reaches them, and
 * CTestSheet::Behaviour() logs the coordinate systems given to renderers. The tests drive the list
 * directly or through the document, then compare those logs. That sheet record is static and
 * shared between tests, so the fixture resets it on both sides of a test and some tests clear it
 * again before the step they measure.
 */
#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "display/MapDisplay.h"
#include "layerdocs/MapUniqueIds.h"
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
    // The window is really created, so messages sent to it arrive in WindowProc and can be
    // recorded.
    explicit RecordingWnd(bool active) : m_bActive(active)
    {
        CreateEx(0, "RecordingHost", "", 0, RECT{}, nullptr, 0);
    }
    // 3530 is answered from the flag and returns early, so it never shows up in the log and tests
    // can compare `received` with exact lists. Other messages from 3500 to 3699 are logged with
    // their wParam and still go on to CWnd.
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

// A display with two windows: `host`, the parent, answers whether the layer is active, and `own`,
// the display's window, collects the notices. RefreshAll, DeselectAll and LayerAccessChanged are
// only logged, so the base class work behind them does not run in these tests.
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
    // Unlike the other logging overrides this one runs the base class too, so the display really
    // lets go of its map layers and takes them back.
    bool RefreshMOLayers() override
    {
        ++m_nRefreshes;
        return CMapDisplay::RefreshMOLayers();
    }
    void LayerAccessChanged(CLyrDoc*) override { ++m_nAccessChanges; }
    CWnd* GetMapWndMessageWnd() const override { return m_pMapMessageWnd; }
    CDRect GetFullExtent() const override { return m_FullExtent; }

    int GetRefreshCount() const { return m_nRefreshes; }
    int GetAccessChangeCount() const { return m_nAccessChanges; }
    void SetMapWndMessageWnd(CWnd* wnd) { m_pMapMessageWnd = wnd; }
    void SetFullExtent(const CDRect& extent) { m_FullExtent = extent; }

    RecordingWnd host;
    RecordingWnd own;
    std::vector<bool> refreshes;
    std::vector<bool> deselects;

private:
    int m_nRefreshes = 0;
    int m_nAccessChanges = 0;
    // Null until a test sets it, which stands for a display without a map message window.
    CWnd* m_pMapMessageWnd = nullptr;
    CDRect m_FullExtent;
};

class CDisplayReferencesTest : public LyrDocTest
{
protected:
    CDisplayReferencesTest()
    {
        // Settings left by an earlier test must be gone before the document below creates its
        // sheets.
        CTestSheet::Behaviour() = {};
        std::filesystem::create_directory(temp / "Grid");
        const std::string layerFile = temp / "Grid/Layer.vsl";
        document = std::make_unique<TestDoc>(layerFile);
        EXPECT_TRUE(document->Create("Grid", layerFile.c_str(), nullptr, 3, Utm15()));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, false));
        CEntityDesc desc(MakeEntityTypeKey(9, 1), "A", "A", mpPoint);
        EXPECT_TRUE(document->CreateObjectGroup(stDefault, &desc, "A", 1, true));
        first.SetCoordSys(&firstSystem);
        // Creating the layer and its group may already have logged set-ups; each test starts from
        // an empty log.
        CTestSheet::Behaviour().rendererSystems.clear();
    }
    ~CDisplayReferencesTest() override
    {
        // The document goes first, while the displays it may still list exist and before the
        // shared sheet record is reset.
        document.reset();
        CTestSheet::Behaviour() = {};
    }
    CDisplayReferences& References() { return *document->GetDisplayReferences(); }
    CSheet* Sheet() { return document->GetObjectGroup("A")->GetSheet(); }

    // Declared ahead of `first`, so it is destroyed after the display that was given its address.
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
    // 0 is also the result of a successful call, so a caller has to ask isInitialized() to learn
    // whether there are extents at all.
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
        // Exactly one redraw per display, requested with `now` false.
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
    // One call and one message each: DeselectAll reaches the display object, while
    // NotifyEntitiesDeleted sends 3599 to its own window. The inactive display gets neither.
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
    // One entry per call, since the document has the single group "A". Setting up once for each
    // display would give four.
    ASSERT_EQ(systems.size(), 2u);
    for (const CTCoordSys* system : systems)
        EXPECT_EQ(system, first.GetCoordSys());
}

TEST_F(CDisplayReferencesTest, RendererSetUpIsSkippedWhileFrozenOrDereferenced)
{
    References().AddTail(&first);
    References().AddTail(&second);
    ASSERT_TRUE(document->SetLayerAccess(mpLayerExclusive, false)); // displays let go
    // The access change itself may have logged set-ups, so the log is emptied to show that the two
    // calls below add none.
    CTestSheet::Behaviour().rendererSystems.clear();
    References().SetupRenderers();
    References().SetupSheetRenderers(Sheet());
    EXPECT_TRUE(CTestSheet::Behaviour().rendererSystems.empty());

    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, false)); // taken back: renderers set up
    // Two displays are listed but only one set-up happens, for the one group.
    EXPECT_EQ(CTestSheet::Behaviour().rendererSystems.size(), 1u);

    // Suspending freezes the layer. That blocks renderer set-up, but the selection calls further
    // down still get through to the active display.
    document->Suspend();
    CTestSheet::Behaviour().rendererSystems.clear();
    References().SetupRenderers();
    EXPECT_TRUE(CTestSheet::Behaviour().rendererSystems.empty());
    References().DeselectAll();
    References().NotifyEntitiesDeleted();
    EXPECT_FALSE(second.deselects.empty()) << "deselecting is not gated";
    EXPECT_FALSE(second.own.received.empty()) << "the deletion notice is not gated";
    // Leaves the suspended document with no displays to reach when the fixture destroys it.
    References().RemoveAll();
}

TEST_F(CDisplayReferencesTest, RegisteredDisplaySetsUpTheRenderersInItsSystemOnce)
{
    document->RegisterDisplay(&first);
    // Registering lists the display and sets up the renderers at once, without a separate
    // SetupRenderers call.
    EXPECT_EQ(CTestSheet::Behaviour().rendererSystems, std::vector<const CTCoordSys*>{first.GetCoordSys()});
    document->RegisterDisplay(&first); // set up again, listed once
    EXPECT_EQ(References().GetCount(), 1);

    // A frozen layer is listed without a set-up.
    document->Suspend();
    CTestSheet::Behaviour().rendererSystems.clear();
    document->RegisterDisplay(&second);
    EXPECT_TRUE(CTestSheet::Behaviour().rendererSystems.empty());
    // Being frozen only suppresses the set-up; the display is still added to the list.
    EXPECT_EQ(References().GetCount(), 2);

    document->UnregisterDisplay(&first);
    document->UnregisterDisplay(&first); // not there any more: nothing
    ASSERT_EQ(References().GetCount(), 1);
    EXPECT_EQ(References().GetHead(), &second);
    References().RemoveAll();
}

TEST_F(CDisplayReferencesTest, ClosingForgetsTheDisplaysAfterTheyLetGoAndTookBack)
{
    RecordingDisplay third{true};
    for (RecordingDisplay* display : {&first, &second, &third})
        References().AddTail(display);
    // Closing notifies the displays, lets them rebuild their map layers and only then empties the
    // list. Emptying it first would leave the counts below at 0.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerClosed, false));
    EXPECT_TRUE(References().IsEmpty());
    EXPECT_EQ(document->GetObjectGroupCount(), 0) << "reinitialised";
    // The let-go state does not outlast the closing: the document counts its displays as
    // referenced again, even though the list is now empty.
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
    // The layer is not active in `first`, so its selection is never touched.
    EXPECT_TRUE(first.GetSelectedEntities()->IsEmpty());
    ASSERT_EQ(second.GetSelectedEntities()->GetCount(), 2);
    // The second call adds no entity, yet the window is still notified, so 3565 arrives twice
    // while the selection stays at two.
    EXPECT_EQ(second.own.received, (std::vector<UINT>{3565, 3565}));
    EXPECT_EQ(second.own.firstParams, (std::vector<WPARAM>{1, 1}));

    // A renumbering seen through the shared id reaches the selected copies.
    entities.GetAt(1)->SetFeatureId(6);
    CMapUniqueIds ids;
    EXPECT_EQ(References().AddSelectedIDs(MakeEntityTypeKey(9, 1), ids), 2);
    EXPECT_TRUE(ids.Contains(4) && ids.Contains(6));
    // Same first part of the type key but another second part: no selected entity matches, so
    // nothing is added.
    EXPECT_EQ(References().AddSelectedIDs(MakeEntityTypeKey(9, 2), ids), 0);

    // Nodes, unlike the id, are not shared: the selected copy gets the new node only when
    // UpdateEntitiesInSelection replaces it.
    entities.GetAt(0)->AddNode(1.0, 2.0, 0.0);
    References().UpdateEntitiesInSelection(&entities, true);
    EXPECT_EQ(second.GetSelectedEntities()->GetAt(0)->NodeCount(), 1) << "the selected copy was replaced";

    // Holds only the entity with id 4, which is also still in `entities`; removing it leaves the
    // one renumbered to 6.
    CEntities one(0);
    one.AddTail(entities.GetAt(0));
    References().RemoveEntitiesFromSelection(&one, true);
    ASSERT_EQ(second.GetSelectedEntities()->GetCount(), 1);
    EXPECT_EQ(second.GetSelectedEntities()->GetAt(0)->GetFeatureId(), 6);

    document->Suspend(); // frozen: selection notices are gated
    References().AddEntitiesToSelection(&entities, true);
    // Without the gate the entity with id 4 would be selected again and the count would be 2.
    EXPECT_EQ(second.GetSelectedEntities()->GetCount(), 1);
    References().RemoveAll();
}

TEST_F(CDisplayReferencesTest, StopEditingGoesToEveryMapMessageWindowWithTheDocument)
{
    RecordingWnd firstMap(false);
    RecordingWnd secondMap(false);
    first.SetMapWndMessageWnd(&firstMap);
    References().AddTail(&first);
    References().AddTail(&second); // no map message window: skipped
    // The document passes the call on to its display list. `first` is a display where the layer is
    // not active, so this message, unlike the selection notices, does not depend on that.
    document->StopEditingThisLayer();
    EXPECT_EQ(firstMap.received, std::vector<UINT>{3590});
    // The document's address travels in wParam, so the receiver can tell which layer has to stop
    // editing.
    EXPECT_EQ(firstMap.firstParams, std::vector<WPARAM>{reinterpret_cast<WPARAM>(document.get())});
    EXPECT_TRUE(secondMap.received.empty());
}

TEST_F(CDisplayReferencesTest, DisplayExtentsComeFromTheFirstDisplay)
{
    second.SetCoordSys(nullptr);
    References().AddTail(&second);
    CTExtents extents;
    EXPECT_EQ(References().GetDisplayExtents(extents), 247u) << "first display has no system";

    // Now `first` decides, and the missing system of `second`, further down the list, no longer
    // matters.
    References().AddHead(&first);
    // The rectangle takes left, right, top, bottom, which is not the order of a Windows RECT. The
    // display and the layer both use Utm15(), so the numbers are expected back unchanged.
    first.SetFullExtent(CDRect(500000.0, 510000.0, 3300000.0, 3290000.0));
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

namespace {

TEST_F(CDisplayReferencesTest, ChangedGroupIsRenderedAgainAndStored)
{
    References().AddTail(&first);
    ASSERT_TRUE(document->FlushVsl()); // a new layer defers its stores until then
    const std::string layerFile = document->GetArchivePath().GetString();
    // With the file gone, finding it again below proves that the call stored the layer.
    std::filesystem::remove(layerFile);
    CObjectGroupData* group = document->GetObjectGroup("A");

    // Bits other than 0x2 only mark the group; the layer file is written either way.
    document->SetObjectGroupModified(group, 0x1);
    EXPECT_TRUE(CTestSheet::Behaviour().rendererSystems.empty());
    EXPECT_TRUE(first.refreshes.empty());
    EXPECT_TRUE(std::filesystem::exists(layerFile));
    EXPECT_TRUE(document->GetAttributes().GetModified() & 0x80);

    document->SetObjectGroupModified(group, 0x2);
    // Bits add up over calls: 0x1 from before and 0x2 from now make 0x3.
    EXPECT_EQ(group->GetModified(), 0x3u);
    // Only bit 0x2 leads to a renderer set-up and a redraw, one of each here.
    EXPECT_EQ(CTestSheet::Behaviour().rendererSystems, std::vector<const CTCoordSys*>{first.GetCoordSys()});
    EXPECT_EQ(first.refreshes.size(), 1u);

    // By id; an id no group has does nothing.
    document->ReRender(MakeEntityTypeKey(9, 1));
    document->ReRender(MakeEntityTypeKey(9, 7));
    EXPECT_EQ(CTestSheet::Behaviour().rendererSystems.size(), 2u);
    EXPECT_EQ(first.refreshes.size(), 2u);
}

TEST_F(CDisplayReferencesTest, MovedGroupsReachTheDisplaysAndTheLayerFile)
{
    for (const char* name : {"B", "C"}) {
        // The letter gives the second part of the key: "B" becomes (9,2) and "C" (9,3), next to
        // the fixture's "A" with (9,1).
        CEntityDesc desc(MakeEntityTypeKey(9, name[0] - 'A' + 1), name, name, mpPoint);
        ASSERT_TRUE(document->CreateObjectGroup(stDefault, &desc, name, 1, true));
    }
    References().AddTail(&first);
    ASSERT_TRUE(document->FlushVsl());
    auto order = [](const CObjectGroupDataList& groups) {
        std::string names;
        for (POSITION pos = groups.GetHeadPosition(); pos;)
            names += groups.GetNext(pos)->GetGroupName().GetString();
        return names;
    };
    ASSERT_EQ(order(document->GetAttributes().GetObjectGroups()), "ABC");
    // Adding the display and flushing may already have caused refreshes, so only the increase is
    // checked.
    const int rebuilds = first.GetRefreshCount();
    // ABC becomes CAB, then moving (9,1), which is "A", to the bottom gives CBA. "B" already
    // stands at index 1, so the third move keeps that order, and the unknown name changes nothing.
    document->MoveObjectGroupToTop("C");
    document->MoveObjectGroupToBottom(MakeEntityTypeKey(9, 1));
    document->MoveObjectGroupTo(document->GetObjectGroup("B"), 1);
    document->MoveObjectGroupTo("nothing", 0);
    EXPECT_EQ(order(document->GetAttributes().GetObjectGroups()), "CBA");
    // Three refreshes for the three groups found: moving "B" to where it already is still counts,
    // and the unknown name does not.
    EXPECT_EQ(first.GetRefreshCount(), rebuilds + 3);

    // Stores the order; reading the file into a separate record shows that it got there and not
    // just into memory.
    document->UpdateGroupOrder();
    CLayerAttributes stored;
    ASSERT_TRUE(CLyrDoc::LoadAttributes(document->GetArchivePath(), stored, pfGroups));
    EXPECT_EQ(order(stored.GetObjectGroups()), "CBA");
}

TEST_F(CDisplayReferencesTest, ModificationFieldsAndVisibleConditionsThroughTheDocument)
{
    const CTime when(2024, 5, 6, 7, 8, 9);
    document->SetModifiedBy("geologist");
    document->SetModifiedDate(when);
    EXPECT_EQ(document->GetModifiedBy(), "geologist");
    EXPECT_EQ(document->GetModifiedDate(), when);
    // The two setters mark the record as well, and between them both bits of 0xC are set.
    EXPECT_EQ(document->GetAttributes().GetModified() & 0xC, 0xCu);

    ASSERT_TRUE(document->SetMinVisibleCondition(mpVisLayer, mpScaleRatio, 1000.0));
    mpDisplayScale kind{};
    double value = 0;
    document->GetMinVisibleCondition(mpVisLayer, kind, value);
    EXPECT_EQ(kind, mpScaleRatio);
    EXPECT_EQ(value, 1000.0);
    // Whatever the verdict on a maximum of 500 against the stored minimum of 1000, the document
    // has to give the same one as its record.
    EXPECT_EQ(document->ValidateMaxVisibleCondition(mpVisLayer, mpScaleRatio, 500.0),
              document->GetAttributes().ValidateMaxVisibleCondition(mpVisLayer, mpScaleRatio, 500.0));
    EXPECT_EQ(document->ValidateMinVisibleCondition(mpVisLayer, mpScaleRatio, 2000.0),
              document->GetAttributes().ValidateMinVisibleCondition(mpVisLayer, mpScaleRatio, 2000.0));
    ASSERT_TRUE(document->SetMaxVisibleCondition(mpVisText, mpScaleRatio, 5000.0));
    // Cleared so that the 5000 below can only come from the call and not from an earlier value.
    value = 0;
    document->GetMaxVisibleCondition(mpVisText, kind, value);
    EXPECT_EQ(value, 5000.0);
    mpDisplayScale direct{};
    double directValue = 0;
    document->GetAttributes().GetMaxVisibleCondition(mpVisText, direct, directValue);
    EXPECT_EQ(kind, direct);
    EXPECT_EQ(value, directValue);
}

} // namespace

#include "DisplayHost.h"

#include "layerdocs/DisplayReferences.h"
#include "layerdocs/VisibilityMap.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/EntityDesc.h"

namespace {

// Two layers of three groups each: A over B.
class DisplayLayersTest : public DisplayTest
{
protected:
    DisplayLayersTest()
    {
        MakeLayersAB();
        host.MakeDisplay();
    }

    // The control's layers, top first, as group names ("null" for the display's own layer).
    std::vector<std::string> ControlOrder()
    {
        std::vector<std::string> names;
        CMoLayers layers = host.Display().GetMapWnd()->GetLayers();
        for (short i = 0; i < layers.GetCount(); ++i) {
            IDispatch* layer = layers.Item(i);
            if (layer == host.Display().GetNullLayer()) {
                names.push_back("null");
                continue;
            }
            CSheet* sheet = host.Display().FindSheetOfLayer(layer);
            names.push_back(sheet ? sheet->GetEntityDesc()->GetName().GetString() : "?");
        }
        return names;
    }

    CDisplayHost host;
};

TEST_F(DisplayLayersTest, ControlHoldsTheMapLayersInDisplayOrderThroughInsertMoveRemoveAndRefresh)
{
    CMapDisplay& display = host.Display();
    display.InsertLayer(a, nullptr);
    display.InsertLayer(b, nullptr);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"AW", "AF", "BW", "BF", "null"}));
    EXPECT_EQ(display.GetLayerCount(), 6);
    EXPECT_NE(a->GetDisplayReferences()->Find(&display), nullptr);

    // Inserting a layer shown already keeps its place and registers nothing twice.
    display.InsertLayer(b, kInsertAtTop);
    EXPECT_EQ(b->GetDisplayReferences()->GetCount(), 1);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"AW", "AF", "BW", "BF", "null"}));

    // Moving B to the top: its map layers move, nothing is added.
    CPtrList order;
    order.AddTail(a);
    bool added = true, moved = false, removed = true;
    display.ReorderLayersAccordingToList(&order);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"BW", "BF", "AW", "AF", "null"}));
    display.UpdateMOLayers(&added, &moved, &removed);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"BW", "BF", "AW", "AF", "null"}));

    // A group moved inside its layer follows.
    a->MoveObjectGroupToTop(SheetOf(*a, "AF")->GetGroupName());
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"BW", "BF", "AF", "AW", "null"}));

    // Removing B leaves A's; the display no longer shows in B.
    display.RemoveLayer(b);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"AF", "AW", "null"}));
    EXPECT_EQ(b->GetDisplayReferences()->GetCount(), 0);

    // A rebuild without change puts the null layer back and reports it.
    EXPECT_TRUE(display.UpdateMOLayers(&added, &moved, &removed));
    EXPECT_TRUE(added);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(moved);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"AF", "AW", "null"}));

    // The last layer gone: the control is emptied and its full extent remembered.
    const CDRect full = display.GetFullExtent();
    display.RemoveLayer(a);
    EXPECT_TRUE(ControlOrder().empty());
    EXPECT_EQ(display.GetLayerCount(), 0);
    EXPECT_EQ(display.GetControlFullExtent(), full);
}

TEST_F(DisplayLayersTest, InsertBeforeAndAtTheTopAndDeferredRebuilds)
{
    CMapDisplay& display = host.Display();
    display.DeferUpdateMOLayers(true);
    display.InsertLayer(a, nullptr);
    display.InsertLayer(b, kInsertAtTop);
    EXPECT_TRUE(ControlOrder().empty()) << "deferred";
    display.DeferUpdateMOLayers(false);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"BW", "BF", "AW", "AF", "null"}));

    // Inserting before a layer the display does not hold puts it at the bottom.
    CDisplayTestDoc& c = MakeLayer("C", {"points CW"});
    AddPoint(c, "CW", 400100.0, 3300100.0);
    CDisplayTestDoc& d = MakeLayer("D", {"points DW"});
    AddPoint(d, "DW", 400200.0, 3300200.0);
    display.InsertLayer(&c, &d);
    display.InsertLayer(&d, a);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"BW", "BF", "DW", "AW", "AF", "CW", "null"}));
}

TEST_F(DisplayLayersTest, VisibilityMapAndDrawBehindShapeThePlacement)
{
    CMapDisplay& display = host.Display();
    CVisibilityMap visibility;
    visibility.SetVisible("A", false);
    display.SetLayerVisibilityMap(&visibility);
    SheetOf(*b, "BW")->GetEntityDesc()->SetDrawBehind(true);
    display.InsertLayer(a, nullptr);
    display.InsertLayer(b, nullptr);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"BF", "BW", "null"}));
    display.SetLayerVisibilityMap(nullptr);
}

TEST_F(DisplayLayersTest, ActiveLayerIsAskedOfTheParentWindow)
{
    CMapDisplay& display = host.Display();
    display.InsertLayer(a, nullptr);
    display.InsertLayer(b, nullptr);
    host.activeLayer = "B";
    EXPECT_EQ(display.GetActiveLayer(), b);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back().message, WM_MAP_IS_LAYER_ACTIVE);
    EXPECT_EQ(host.messages.back().text, "B");
    host.activeLayer.clear();
    EXPECT_EQ(display.GetActiveLayer(), nullptr);

    // A display without a parent asks nobody.
    CMapDisplay orphan;
    EXPECT_FALSE(orphan.IsLayerActive("B"));
}

TEST_F(DisplayLayersTest, DestroyedDisplayUnregistersFromItsLayers)
{
    {
        CDisplayHost other;
        other.MakeDisplay().InsertLayer(a, nullptr);
        EXPECT_EQ(a->GetDisplayReferences()->GetCount(), 1);
    }
    EXPECT_EQ(a->GetDisplayReferences()->GetCount(), 0);
}

TEST_F(DisplayLayersTest, SheetNamesFor3DSystemWalkThePlacement)
{
    CMapDisplay& display = host.Display();
    display.InsertLayer(a, nullptr);
    int position = 0;
    CString group, sheet;
    std::vector<std::string> groups;
    while (display.GetNextSheetNameFor3DSystem(position, group, sheet))
        groups.push_back(group.GetString());
    EXPECT_EQ(position, -1);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], "11-1-AW");
}

} // namespace

namespace {

TEST_F(DisplayLayersTest, ClosedLayerIsForgottenByItsDisplays)
{
    CMapDisplay& display = host.Display();
    display.InsertLayer(a, nullptr);
    display.InsertLayer(b, nullptr);
    ASSERT_TRUE(a->SetLayerAccess(mpLayerClosed, false));
    EXPECT_EQ(display.GetLayerReferences()->Find(a), nullptr);
    EXPECT_EQ(ControlOrder(), (std::vector<std::string>{"BW", "BF", "null"}));
    // The closed layer may go before the display does.
    layers.erase(layers.begin());
    display.RefreshMOLayers();
    EXPECT_EQ(display.GetLayerCount(), 3);
}

} // namespace

namespace {

TEST_F(DisplayLayersTest, TextSheetFollowsTheLayersTextConditionsAndTheTypesSwitch)
{
    CMapDisplay& display = host.Display();
    display.InsertLayer(a, nullptr);
    CSheet* wells = SheetOf(*a, "AW");
    ASSERT_TRUE(display.GetVisible(wells, &host.Scale()));

    // The same sheet read as text: the layer's text conditions count as well.
    wells->GetEntityDesc()->SetGeometryType(mpText);
    ASSERT_TRUE(a->SetMaxVisibleCondition(mpVisText, mpScaleRatio, 1000.0));
    EXPECT_FALSE(display.GetVisible(wells, &host.Scale()));
    wells->GetEntityDesc()->SetGeometryType(mpPoint);
    EXPECT_TRUE(display.GetVisible(wells, &host.Scale())) << "text conditions leave points alone";

    wells->GetEntityDesc()->SetVisibleSwitch(0);
    EXPECT_FALSE(display.GetVisible(wells, &host.Scale()));
    wells->GetEntityDesc()->SetVisibleSwitch(1);

    CVisibilityMap visibility;
    visibility.SetVisible("A", false);
    display.SetLayerVisibilityMap(&visibility);
    EXPECT_FALSE(display.GetVisible(wells, &host.Scale()));
    display.SetLayerVisibilityMap(nullptr);
}

} // namespace

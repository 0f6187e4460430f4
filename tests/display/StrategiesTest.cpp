// The point-tool strategies of the display: the nearest selected entity, the target layers
// and the snap point.
#include "DisplayHost.h"

#include "siblings/entivel/EntityMgr.h"
#include "tools/PointToolStrategies.h"

#include <memory>

namespace {

// The display has one layer with a fault of three nodes, 20 pixels apart, and the tests ask
// strategies what lies near a given pixel. One strategy searches the selected entities only; the
// snap strategy also searches the layers registered as targets and then works out a snap point
// according to its mode. Positions are given in multiples of a pixel's map length, so the
// distances hold whatever the scale of the view.
class StrategiesTest : public DisplayTest
{
protected:
    StrategiesTest()
    {
        layer = &MakeLayer("A", {"faults AF", "lines AL"});
        AddLine(*layer, "AL", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layer, nullptr);
        host.Pump();
        // Read after the pump that follows inserting the layer, because the fault below is laid
        // out with it.
        step = display.PixelToMapLength(1);
        // A fault with nodes 20 pixels apart along y0.
        AddLine(*layer, "AF", {{x0, y0}, {x0 + 20 * step, y0}, {x0 + 40 * step, y0}});
        host.Pump();
        host.Clear();
    }

    CMapDisplay& Display() { return host.Display(); }
    CPoint Pixel(double x, double y)
    {
        // The result is in whole pixels, so the tests compare snap points with another Pixel
        // result and not with map coordinates.
        long px = 0, py = 0;
        Display().MapToPixel(x, y, px, py);
        return CPoint(px, py);
    }
    static CEntity* Add(CEntities& list, WORD major, WORD minor, std::vector<std::pair<double, double>> nodes)
    {
        CEntityMgr mgr;
        // The description found goes straight into NewEntity, so callers have to use types that
        // the catalogue knows.
        CEntity* entity = mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(major, minor)));
        for (auto [x, y] : nodes)
            entity->AddNode(x, y, 0.0);
        list.AddTail(entity);
        return entity;
    }
    CPTSMVSnap& Snap() { return *dynamic_cast<CPTSMVSnap*>(Display().GetPTStrategy(PTSType::Snap)); }
    WORD SnapAt(CPoint p, SnapMode mode)
    {
        // Mode and point come first, as the status is worked out from both in
        // CalcCurrentPointStatus. The mode stays set afterwards.
        Snap().SetSnapMode(mode);
        Snap().SetCurrentPoint(p);
        Snap().CalcCurrentPointStatus(0);
        return Snap().GetStatus();
    }

    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CDisplayTestDoc* layer = nullptr;
    double step = 0.0;
    const double x0 = 399000.0, y0 = 3301000.0;
};

} // namespace

TEST_F(StrategiesTest, SelectedEntitiesTiesKeepTheEarlierAndModeTwoPrefersTheSegment)
{
    auto* selected = dynamic_cast<CPTSMVSelEntity*>(Display().GetPTStrategy(PTSType::SelEntity));
    ASSERT_NE(selected, nullptr);
    // This point lies on a node of the layer's fault, but that fault is not selected, so this
    // strategy does not find it.
    selected->SetCurrentPoint(Pixel(x0, y0));
    selected->CalcCurrentPointStatus(0);
    EXPECT_EQ(selected->GetStatus(), 0) << "nothing selected";

    // Two entities over each other, of different types: the first in the selection wins.
    CEntities two(TRUE);
    // A hundred pixels below the fault, so the layer's own nodes are far from the points tested.
    const double y = y0 - 100 * step;
    Add(two, 2500, 104, {{x0, y}, {x0 + 20 * step, y}});
    // Same nodes but another type: with the same type the two would be equal and the selection
    // would keep just one.
    Add(two, 2500, 105, {{x0, y}, {x0 + 20 * step, y}});
    Display().AddEntitiesToSelection(&two, false);
    const CEntities& entries = *Display().GetSelectedEntities();

    // One pixel from the first node and right on the segment, so both a node and a segment are
    // candidates. Mode off reports the node, nearest point the segment.
    selected->SetCurrentPoint(Pixel(x0 + step, y));
    selected->CalcCurrentPointStatus(0);
    EXPECT_TRUE(selected->StatusHasAll(PTSStatus::FoundSelected | PTSStatus::Node));
    EXPECT_EQ(selected->GetSelEntity(), entries.GetAt(0));
    EXPECT_EQ(selected->GetIndex(), 0u);
    // The call hands out a new entity that the caller has to delete.
    std::unique_ptr<CEntity> copy(selected->GetNewEntity());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), entries.GetAt(0));

    selected->SetSnapMode(snapNearestPoint);
    // The point is kept from before; after a change of mode only the calculation has to be run
    // again.
    selected->CalcCurrentPointStatus(0);
    EXPECT_TRUE(selected->StatusHasAll(PTSStatus::FoundSelected | PTSStatus::Segment));
    EXPECT_EQ(selected->GetSelEntity(), entries.GetAt(0));
    selected->SetSnapMode(snapOff);

    // Filter 4 leaves out closed types; 1 keeps only editable nodes.
    EXPECT_TRUE(CEntityDesc::HasEditableNodes(MakeEntityTypeKey(2500, 104)));
    // The line type has editable nodes, as just checked, so filter 1 must not drop it.
    selected->CalcCurrentPointStatus(1);
    EXPECT_NE(selected->GetStatus(), 0);
}

TEST_F(StrategiesTest, SnapModesOnATargetLayer)
{
    EXPECT_EQ(SnapAt(Pixel(x0, y0), snapNearestNode), 0) << "no target types: inactive";
    EXPECT_FALSE(Snap().GetActive());
    // This is the type of the fault in the layer; from here on the strategy has something to
    // search.
    Snap().AddTarget(layer, MakeEntityTypeKey(2300, 200));
    EXPECT_TRUE(Snap().IsTarget(layer, MakeEntityTypeKey(2300, 200)));
    EXPECT_EQ(SnapAt(Pixel(x0 + 20 * step, y0 + 2 * step), snapOff), 0) << "mode 0: inactive";

    // The point is 19 pixels along the fault and 2 above it. Node 1, at 20 pixels, is about 2.2
    // pixels away and the segment 2.
    const CPoint nearMiddle = Pixel(x0 + 19 * step, y0 + 2 * step);
    const WORD node = SnapAt(nearMiddle, snapNearestNode);
    // The mask leaves other bits free but asks for all three of these at once.
    EXPECT_EQ(node & (PTSStatus::FoundTarget | PTSStatus::Node | PTSStatus::Snapped),
              PTSStatus::FoundTarget | PTSStatus::Node | PTSStatus::Snapped);
    EXPECT_EQ(Snap().GetIndex(), 1u);
    EXPECT_EQ(Snap().GetStatusPoint(), Pixel(x0 + 20 * step, y0));
    CXYZPt at;
    Snap().GetCurrentMapPoint(at);
    // The map point is the node's own coordinate. One converted back from a pixel would not be
    // this exact.
    EXPECT_NEAR(at.x, x0 + 20 * step, 1e-6);
    EXPECT_EQ(at.z, kUnsetZ);
    ASSERT_NE(Snap().GetTargetEntity(), nullptr);
    std::unique_ptr<CEntity> held(Snap().GetNewEntity());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetTypeKey(), MakeEntityTypeKey(2300, 200));

    // In this mode the snap point is the foot on the segment, 19 pixels along, and not the node at
    // 20.
    const WORD segment = SnapAt(nearMiddle, snapNearestPoint);
    EXPECT_TRUE(segment & PTSStatus::Segment);
    EXPECT_TRUE(segment & PTSStatus::Snapped);
    EXPECT_EQ(Snap().GetStatusPoint(), Pixel(x0 + 19 * step, y0));

    // End nodes only: the inner node is no snap point, the end node is.
    EXPECT_EQ(SnapAt(Pixel(x0 + 20 * step, y0 + 2 * step), snapNearestEndNode) & PTSStatus::Snapped, 0);
    EXPECT_TRUE(SnapAt(Pixel(x0 + 40 * step, y0 + 2 * step), snapNearestEndNode) & PTSStatus::Snapped);
    EXPECT_EQ(Snap().GetIndex(), 2u);

    // An unknown mode finds but does not snap.
    EXPECT_TRUE(SnapAt(nearMiddle, static_cast<SnapMode>(3)) & PTSStatus::NoSnapPoint);

    // A selected entity near the point hides the target layers.
    CEntities mine(TRUE);
    // The first node of this line is one pixel from the tested point, nearer than the node of the
    // target layer.
    Add(mine, 2300, 201, {{x0 + 19 * step, y0 + 3 * step}, {x0 + 19 * step, y0 + 30 * step}});
    Display().AddEntitiesToSelection(&mine, false);
    const WORD withSelection = SnapAt(nearMiddle, snapNearestNode);
    EXPECT_TRUE(withSelection & PTSStatus::FoundSelected);
    EXPECT_FALSE(withSelection & PTSStatus::FoundTarget);
    // The searches above had found a target, so null shows that the old result is cleared.
    EXPECT_EQ(Snap().GetTargetEntity(), nullptr);
}

TEST_F(StrategiesTest, EndNodeSnapFindsNothingOnAnAnnotationCircle)
{
    CEntities circle(TRUE);
    CEntity* c = Add(circle, 2500, 100, {{x0, y0 - 100 * step}});
    auto* sdo = new CSDOCircle;
    sdo->SetPointList({SDOPt{x0, y0 - 100 * step}});
    sdo->SetRadius(10 * step);
    // Attached before the circle is added, as the selection works with a copy.
    c->SetSDO(sdo);
    Display().AddEntitiesToSelection(&circle, false);
    // Without a target the strategy would be inactive and give 0 anyway; with one, the 0 below is
    // due to the circle.
    Snap().AddTarget(layer, MakeEntityTypeKey(2300, 200));
    // The point is the centre, where the circle's only node lies, and even that does not count as
    // an end node.
    EXPECT_EQ(SnapAt(Pixel(x0, y0 - 100 * step), snapNearestEndNode), 0);
}

TEST_F(StrategiesTest, TargetLayersAddTypesOnceAndAreCopiedWithTheStrategy)
{
    CPTSMVUnSelEntity strategy(&Display());
    // Plain numbers will do as types here, since they are only stored and compared.
    const DWORD ab[] = {1, 2};
    strategy.AddTarget(layer, 1);
    // Type 1 is already there and is not added again, so the list is 1, 2 and not 1, 1, 2.
    strategy.AddTargetLayer(layer, ab, 2);
    std::vector<DWORD> types;
    EXPECT_TRUE(strategy.GetTargetEntities(layer, types));
    EXPECT_EQ(types, (std::vector<DWORD>{1, 2}));
    EXPECT_TRUE(strategy.GetTargetEntities(CString("A"), types));
    EXPECT_FALSE(strategy.GetTargetEntities(CString("a"), types)) << "names compare case-sensitively";
    // The copy is made before the removal. It still knows the layer afterwards, so the two do not
    // share their targets.
    CPTSMVUnSelEntity copy(strategy);
    strategy.RemoveTargetLayer(layer);
    EXPECT_FALSE(strategy.HasTargets());
    EXPECT_TRUE(copy.IsTarget(layer, 2));
}

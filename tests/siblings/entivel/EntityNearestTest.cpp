/*
 * Checks the geometric queries and edits of CEntity: finding the nearest segment, node or handle,
 * dropping a perpendicular, erasing and breaking outlines, and growing extents. Small builders
 * make entities that carry either a drawing object or plain nodes, and tables of cases run them
 * through shared loops. The distances checked here are squares, so a point 0.2 away is expected as
 * 0.04. A nearest search fills a CNearestResult, in which -1 marks an index or handle that wasn't
 * found.
 */
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/trelloc/NearestResult.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>

namespace {

std::unique_ptr<CEntity> NewOfType(WORD major, WORD minor)
{
    CEntityMgr mgr;
    const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(major, minor));
    // An unknown key gives a bare entity and not null, so the builders can add to the result
    // without a check. A test that needs a known type has to check for it, as the anchored text
    // test does through its table.
    return std::unique_ptr<CEntity>(desc ? mgr.NewEntity(desc) : new CEntity);
}

std::unique_ptr<CEntity> Circle()
{
    auto e = NewOfType(2500, 100);
    auto* c = new CSDOCircle;
    c->SetPointList({SDOPt{0, 0}});
    c->SetRadius(10.0);
    e->SetSDO(c);
    return e;
}

std::unique_ptr<CEntity> Rectangle()
{
    auto e = NewOfType(2500, 102);
    auto* r = new CSDORectangle;
    // The point is the centre, so the corners lie at (±10, ±5). That puts the tested point (9.8,
    // 4.8) just inside the top right one.
    r->SetPointList({SDOPt{0, 0}});
    r->SetWidth(20.0);
    r->SetHeight(10.0);
    e->SetSDO(r);
    return e;
}

std::unique_ptr<CEntity> Ellipse90()
{
    auto e = NewOfType(2500, 101);
    auto* el = new CSDOEllipse;
    el->SetPointList({SDOPt{0, 0}});
    el->SetWidth(20.0);
    el->SetHeight(10.0);
    // A quarter turn anticlockwise takes the top right corner from (10, 5) to (-5, 10) and the
    // bottom left from (-10, -5) to (5, -10). The handle cases search at these turned positions.
    el->SetRotation(90);
    e->SetSDO(el);
    return e;
}

std::unique_ptr<CEntity> Line()
{
    auto e = NewOfType(2500, 104);
    // Three nodes give two segments with the inner node at x = 10. The z of 7 lets a test see
    // whether a result took its z from a node.
    for (double x : {0.0, 10.0, 20.0})
        e->AddNode(x, 0.0, 7.0);
    return e;
}

// A square outline without a drawing object, of a resizable type with or without a fixed
// aspect ratio.
std::unique_ptr<CEntity> Square(WORD minor)
{
    auto e = NewOfType(2500, minor);
    // The first point is repeated at the end to close the outline. That gives four segments, the
    // last of which, index 3, is the left side from (0, 10) to (0, 0).
    for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}, {0.0, 0.0}})
        e->AddNode(x, y, 0.0);
    return e;
}

} // namespace

struct NearestCase
{
    const char* name;
    // A function instead of a finished entity, so each case searches one of its own that no
    // earlier case has touched.
    std::function<std::unique_ptr<CEntity>()> make;
    double x, y, tolerance;
    bool endsOnly;
    bool result;
    long segment;
    double segmentDistance;  // -1 none; -2 any found
    long node;
    int handle;
    WORD cursor;
};

TEST(CEntityFindNearest, TableOfCases)
{
    // The line cases can be worked by hand: (-0.5, 0.1) has its foot before the start, so the end
    // node counts and the squared distance is 0.25 + 0.01 = 0.26. With only ends wanted, (10.5,
    // 0.5) fails because the node nearby is an inner one. At a tolerance of 400 the whole square
    // is in reach, and the top left handle 7 is reported although the bottom left corner is
    // nearer.
    const NearestCase cases[] = {
        {"circle rim", Circle, 10, 0, 1, false, false, 1, 0.0, -1, -1, 0x20},
        {"circle rim below right", [] { return Circle(); }, 7.0710678, -7.0710678, 1, false, false, 1, -2, -1, -1, 0x10},
        {"circle centre", Circle, 0, 0, 1, false, false, -1, -1, 0, -1, 0},
        {"rectangle near top right", Rectangle, 9.8, 4.8, 1, false, false, 1, -2, -1, 1, 0x20},
        {"rectangle near top left", Rectangle, -9.8, 4.8, 1, false, false, 3, -2, -1, 7, 0x10},
        {"line before the start", Line, -0.5, 0.1, 1, false, true, 0, 0.26, 0, -1, 0},
        {"line beyond the end", Line, 20.5, 0.1, 1, false, true, 1, 0.26, 2, -1, 0},
        {"line far end of nearest segment", Line, 9.9, 0.2, 1, false, true, 0, 0.04, 1, -1, 0},
        {"ends only near inner node", Line, 10.5, 0.5, 1, true, false, -1, -1, -1, -1, 0},
        {"ends only near first segment", Line, 5, 0.5, 1, true, true, 0, 0.25, -1, -1, 0},
        {"fixed aspect has only corners", [] { return Square(103); }, 0.2, 5, 1, false, true, 3, 0.04, -1, -1, 0},
        {"free aspect has middles", [] { return Square(102); }, 0.2, 5, 1, false, true, 3, 0.04, -1, 6, 0x80},
        {"first handle in order wins", [] { return Square(102); }, 0.0, 0.1, 400, false, true, 3, 0.0, 0, 7, 0x10},
        {"rotated top right", Ellipse90, -5, 10, 1, false, false, -1, -1, -1, 1, 0x20},
        {"rotated bottom left", Ellipse90, 5, -10, 1, false, false, -1, -1, -1, 5, 0x20},
    };
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto entity = c.make();
        CNearestResult r;
        // The return value alone doesn't tell whether something was found: it is false in the
        // circle, rectangle and ellipse rows although the result's fields are filled in. The
        // fields are therefore checked in both cases.
        EXPECT_EQ(entity->FindNearest(CXYZPt(c.x, c.y, 0.0), c.tolerance, c.endsOnly, r), c.result);
        EXPECT_EQ(r.m_nSegmentIndex, c.segment);
        // For -2 only the presence of a distance matters, and any value from 0 up will do; this
        // also keeps the not-found value -1 from passing.
        if (c.segmentDistance == -2)
            EXPECT_GE(r.m_dSegmentDistance, 0.0);
        else
            EXPECT_NEAR(r.m_dSegmentDistance, c.segmentDistance, 1e-9);
        EXPECT_EQ(r.m_nNodeIndex, c.node);
        EXPECT_EQ(r.m_nHandleCode, c.handle);
        EXPECT_EQ(r.m_wCursor, c.cursor);
    }
}

TEST(CEntityFindNearest, CircleRimAlsoGivesHandleDistanceAndNodesKeepTheirZ)
{
    auto circle = Circle();
    CNearestResult r;
    circle->FindNearest(CXYZPt(10, 0, 0), 1.0, false, r);
    EXPECT_EQ(r.m_dHandleDistance, 0.0);
    // A circle's rim serves as its handle, so the same foot is reported as both segment point and
    // handle point.
    EXPECT_EQ(r.m_HandlePoint, r.m_SegmentPoint);
    EXPECT_EQ(r.m_SegmentPoint.z, DBL_MAX);

    auto line = Line();
    // The result is reused, so what the circle search left in it has to be cleared before the line
    // is searched.
    r.Reset();
    line->FindNearest(CXYZPt(10, 0.1, 0), 1.0, false, r);
    EXPECT_EQ(r.m_NodePoint, CXYZPt(10, 0, 7)) << "node points keep the node's z";
    EXPECT_EQ(r.m_SegmentPoint.z, DBL_MAX) << "feet carry no z";
}

TEST(CEntityFindNearest, EllipseRotateHandleSetsStatus)
{
    auto e = Ellipse90();
    // A handle length is given first, and the position is then asked from the ellipse itself, so
    // the search point lies exactly on the rotate handle.
    static_cast<CSDOEllipse*>(e->GetSDO())->SetHandleLength(4.0);
    SDOPt handle;
    ASSERT_TRUE(static_cast<const CSDOEllipse*>(e->GetSDO())->GetRotateHandlePoint(handle));
    CNearestResult r;
    EXPECT_TRUE(e->FindNearest(CXYZPt(handle.x, handle.y), 1.0, false, r));
    EXPECT_EQ(r.m_wStatus, CNearestResult::kRotateHandle);
}

TEST(CEntityFindNearest, AnchoredTextLeavesItsAnchorOutAndUnchanged)
{
    auto text = NewOfType(0, 402);
    ASSERT_NE(text->GetTableXchg(), nullptr);
    // A return value above 0 shows that the field took the value; without it the entity might not
    // be treated as anchored.
    ASSERT_GT(text->GetTableXchg()->SetFieldData("JustAlign", 0x60006L), 0);
    text->AddNode(50, 50, 0);  // the anchor
    for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 0.0}})
        text->AddNode(x, y, 0);
    // Node 0 is the anchor, so the outline starts at node 1. Placing the last node on the anchor
    // makes first and last equal, and neither may turn up in the search at (50, 50).
    text->GetNode(4)->SetLocation(50, 50, 0);  // closed: last equals the anchor
    CNearestResult r;
    EXPECT_FALSE(text->FindNearest(CXYZPt(50, 50), 1.0, false, r)) << "the anchor is not searched";
    EXPECT_TRUE(text->FindNearest(CXYZPt(0.1, 0.1), 1.0, false, r));
    // The node found is number 1 in the entity itself, so a caller has to allow for the anchor
    // before using the index with GetNode.
    EXPECT_EQ(r.m_nNodeIndex, 0) << "indices count without the anchor";
    // The anchor is left out for the search alone: after both searches it is still node 0 and the
    // count is still 5.
    EXPECT_EQ(text->NodeCount(), 5);
    EXPECT_EQ(text->GetNode(0)->GetX(), 50.0);
}

TEST(FindPerpendicular, FootOutsideIsWrittenButNotWithinAndDegenerateNeverFound)
{
    CXYZPt foot;
    // A value that no squared distance can have, so it shows whether the distance was written.
    double d = -5.0;
    // The foot of (15, 3) on the x axis is (15, 0), beyond the segment's end at 10. The foot is
    // still stored, but the call returns false and leaves the distance alone.
    EXPECT_FALSE(FindPerpendicular(CXYZPt(0, 0), CXYZPt(10, 0), CXYZPt(15, 3), foot, d));
    EXPECT_DOUBLE_EQ(foot.x, 15.0);
    EXPECT_EQ(d, -5.0);
    EXPECT_TRUE(FindPerpendicular(CXYZPt(0, 0), CXYZPt(0, 10), CXYZPt(2, 5), foot, d));
    // The point is 2 away from the vertical segment, and the distance is given squared.
    EXPECT_DOUBLE_EQ(d, 4.0);
    foot = CXYZPt(1, 2, 3);
    // Both ends coincide, so there is no direction to project on, and the foot keeps the value set
    // just before.
    EXPECT_FALSE(FindPerpendicular(CXYZPt(1, 1), CXYZPt(1, 1), CXYZPt(2, 5), foot, d));
    EXPECT_EQ(foot, CXYZPt(1, 2, 3));
}

struct ShapeCase
{
    const char* name;
    std::vector<std::pair<double, double>> nodes;
    // Counts nodes or segments depending on eraseSegment; segment i runs from node i to node i +
    // 1.
    UINT index;
    bool eraseSegment;
    bool breakAt;
    bool ok;
    UINT code;
    std::vector<double> keptXs;
    std::vector<double> splitXs;  // empty: no split-off entity
};

TEST(CEntityChangeShape, TableOfCases)
{
    using P = std::pair<double, double>;
    const std::vector<P> open{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    const std::vector<P> ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const std::vector<P> triangle{{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    // Erasing node 0 of the ring leaves x values 1, 1, 0 and closes them with a new 1 at the end.
    // Erasing segment 1 of the ring starts the open line at the segment's far node, giving 1, 0,
    // 0, 1. Breaking the ring at node 2 starts and ends there, so that node appears twice: 1, 0,
    // 0, 1, 1. Breaking an open line at an inner node likewise puts that node into both parts.
    const ShapeCase cases[] = {
        {"erase inner node", open, 1, false, false, true, 10, {0, 2, 3}, {}},
        {"erase last node", open, 3, false, false, true, 10, {0, 1, 2}, {}},
        {"erase node of two-node line", {{0, 0}, {1, 0}}, 0, false, false, true, 3, {1}, {}},
        {"erase node 0 of ring keeps it closed", ring, 0, false, false, true, 10, {1, 1, 0, 1}, {}},
        {"erase node of triangle opens it", triangle, 1, false, false, true, 15, {0, 1}, {}},
        {"erase missing node", open, 4, false, false, false, 1, {0, 1, 2, 3}, {}},
        {"erase middle segment splits", open, 1, true, false, true, 10, {0, 1}, {2, 3}},
        {"erase first segment shortens", open, 0, true, false, true, 10, {1, 2, 3}, {}},
        {"erase segment of ring opens it", ring, 1, true, false, true, 15, {1, 0, 0, 1}, {}},
        {"break inner node splits", open, 2, false, true, true, 10, {0, 1, 2}, {2, 3}},
        {"break end node fails", open, 3, false, true, false, 2, {0, 1, 2, 3}, {}},
        {"break ring rotates it", ring, 2, false, true, true, 15, {1, 0, 0, 1, 1}, {}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = NewOfType(2500, 104);
        for (auto [x, y] : c.nodes)
            e->AddNode(x, y, 0);
        UINT code = 0;
        // A dummy that isn't null, so the test notices if ChangeShape returns without setting it.
        // It must be set on failure too, since the next lines take ownership of whatever it holds.
        CEntity* split = reinterpret_cast<CEntity*>(1);
        EXPECT_EQ(e->ChangeShape(c.index, c.eraseSegment, c.breakAt, 0.0, code, split), c.ok);
        // The split-off part belongs to the caller. The owner is created before any check that
        // could leave the test early, and split itself stays in use as a plain pointer.
        std::unique_ptr<CEntity> owned(split);
        EXPECT_EQ(code, c.code);
        std::vector<double> xs;
        for (int i = 0; i < e->NodeCount(); ++i)
            xs.push_back(e->GetNode(i)->GetX());
        EXPECT_EQ(xs, c.keptXs);
        if (c.splitXs.empty()) {
            EXPECT_EQ(split, nullptr);
        } else {
            ASSERT_NE(split, nullptr);
            std::vector<double> sx;
            for (int i = 0; i < split->NodeCount(); ++i)
                sx.push_back(split->GetNode(i)->GetX());
            EXPECT_EQ(sx, c.splitXs);
            EXPECT_EQ(split->GetTypeKey(), e->GetTypeKey());
        }
    }
    EXPECT_FALSE(CEntity::ErrorDescription(2).IsEmpty());
}

TEST(CEntityGrowExtents, DrawingObjectBoxElseNodesAndNothingWithoutEither)
{
    // The limits start inside out, so the first box or node replaces all four of them.
    double top = -DBL_MAX, bottom = DBL_MAX, right = -DBL_MAX, left = DBL_MAX;
    EXPECT_TRUE(Circle()->GrowExtents(top, bottom, right, left, 1, nullptr, 0));
    EXPECT_EQ(top, 10.0);
    EXPECT_EQ(left, -10.0);
    EXPECT_TRUE(Line()->GrowExtents(top, bottom, right, left, 1, nullptr, 0));
    EXPECT_EQ(right, 20.0);
    // The limits are only ever widened: the line lies at y = 0 and leaves the circle's top at 10,
    // while its end moves the right side from 10 to 20.
    EXPECT_EQ(top, 10.0);
    CEntity empty;
    EXPECT_FALSE(empty.GrowExtents(top, bottom, right, left, 1, nullptr, 0));
}

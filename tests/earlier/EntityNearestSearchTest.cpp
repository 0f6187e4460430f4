// The earlier edition's per-entity search of the point-tool strategies and its helpers.
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "tools/PointToolStrategies.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <memory>

namespace {

// The using-declarations make the three helpers public here, so the tests can call them directly
// on one entity.
class Search : public CPTSMVEntities
{
public:
    Search() : CPTSMVEntities(nullptr, PTSType::SelEntity, 8) {}
    using CPTSMVEntities::FindNearestSegmentAndPoint;
    using CPTSMVEntities::FindPerpendicular;
    using CPTSMVEntities::PointOverResizeHandle;
};

// Every result of one per-entity call, primed with values the call must overwrite or keep.
struct Results
{
    // 77, 5 and (9, 9, 9) match no result expected from a search here, so a value left alone can
    // be told from one written.
    unsigned long segment = 77, node = 77;
    double segmentDistance = 5, nodeDistance = 5, handleDistance = 5;
    CXYZPt segmentPoint{9, 9, 9}, nodePoint{9, 9, 9}, handlePoint{9, 9, 9};
    mpResizeHandle handle = mpResizeTop;
    tagDRECT rect{1, 2, 3, 4};
    unsigned short cursor = 0xFF, status = 0x1;

    // The search object is new on each call but the results are not: a second Run on the same
    // Results starts from what the first one left.
    bool Run(CEntity* entity, double x, double y, double tolerance, bool endsOnly = false)
    {
        Search s;
        return s.FindNearestSegmentAndPoint(entity, CXYZPt(x, y), tolerance, endsOnly, segment, segmentDistance,
                                            segmentPoint, node, nodeDistance, nodePoint, handle, handleDistance,
                                            handlePoint, rect, cursor, status, 0);
    }
};

std::unique_ptr<CEntity> NewOfType(WORD major, WORD minor)
{
    CEntityMgr mgr;
    return std::unique_ptr<CEntity>(mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(major, minor))));
}

// Builds the anchor (50, 50) followed by the outline (0, 0), (10, 0), (10, 10), all at z 3. The
// closed form repeats the anchor at the end, giving five nodes instead of four.
std::unique_ptr<CEntity> AnchoredText(bool closed)
{
    auto text = NewOfType(0, 402);
    text->GetTableXchg()->SetFieldData("JustAlign", 0x60006L);
    for (auto [x, y] : {std::pair{50.0, 50.0}, {0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}})
        text->AddNode(x, y, 3.0);
    if (closed)
        text->AddNode(50.0, 50.0, 3.0);
    return text;
}

} // namespace

TEST(CPTSMVEntitiesPerEntity, NullEntityClearsOnlyTheCursor)
{
    Results r;
    EXPECT_FALSE(r.Run(nullptr, 0, 0, 1));
    EXPECT_EQ(r.cursor, 0);
    EXPECT_EQ(r.segment, 77u);
    EXPECT_EQ(r.segmentDistance, 5.0);
    EXPECT_EQ(r.status, 1);
}

// The centre is (0, 0) and the radius 10, so (0, 10) lies exactly on the rim. A hit must be read
// from the recorded values, not from the return value. The node index is reset to ULONG_MAX even
// though the node point keeps its primed value.
TEST(CPTSMVEntitiesPerEntity, CircleRimGivesIndexOneDistanceZeroAndHandleCodeMinusOne)
{
    auto circle = NewOfType(2500, 100);
    auto* sdo = new CSDOCircle;
    sdo->SetPointList({SDOPt{0, 0}});
    sdo->SetRadius(10.0);
    circle->SetSDO(sdo);
    Results r;
    EXPECT_FALSE(r.Run(circle.get(), 0, 10, 1)) << "shapes answer false whatever they record";
    EXPECT_EQ(r.segment, 1u);
    EXPECT_EQ(r.segmentDistance, 0.0);
    EXPECT_EQ(r.handle, -1);
    EXPECT_EQ(r.handleDistance, 0.0);
    EXPECT_EQ(r.handlePoint, r.segmentPoint);
    EXPECT_EQ(r.segmentPoint.z, DBL_MAX);
    EXPECT_EQ(r.cursor, 0x20) << "on the centre's vertical line";
    EXPECT_EQ(r.node, ULONG_MAX);
    EXPECT_EQ(r.nodePoint, CXYZPt(9, 9, 9)) << "nothing recorded, nothing written";
}

// The point (10.1, 0.1) is about 0.14 from (10, 0), within the tolerance of 1. That node is number
// 2 in the entity but 1 once the anchor is left out. The nodes must be unchanged after both
// searches, in the closed and the open form.
TEST(CPTSMVEntitiesPerEntity, AnchoredTextKeepsItsFirstNodeAndStaysClosed)
{
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        auto text = AnchoredText(closed);
        const CNodes before = text->GetNodes();
        Results r;
        EXPECT_FALSE(r.Run(text.get(), 50, 50, 1)) << "the anchor is not searched";
        EXPECT_TRUE(r.Run(text.get(), 10.1, 0.1, 1));
        EXPECT_EQ(r.node, 1u) << "indices count without the anchor";
        EXPECT_EQ(r.nodePoint, CXYZPt(10, 0, 3)) << "node points keep their z";
        EXPECT_TRUE(text->GetNodes() == before);
    }
}

TEST(CPTSMVEntitiesPerEntity, TextNodesSetAsideKeepTheOutlineClosedAndComeBack)
{
    auto text = AnchoredText(true);
    const CNodes before = text->GetNodes();
    {
        // Five nodes become four: the anchor goes and the closing node takes the place of the new
        // first node, giving (0, 0), (10, 0), (10, 10), (0, 0). The destructor puts the nodes
        // back, so the last comparison has to stand after this block.
        CTextNodesSetAside aside(text.get());
        ASSERT_EQ(text->NodeCount(), 4);
        EXPECT_EQ(text->GetNode(0)->GetX(), 0.0);
        EXPECT_TRUE(text->AreFirstLastNodesEqual());
    }
    EXPECT_TRUE(text->GetNodes() == before);
}

TEST(CPTSMVEntitiesPerEntity, PerpendicularOfEndsEqualInXAndYIsZeroWhateverTheirZ)
{
    CXYZPt foot(4, 4, 4);
    double d = -3;
    EXPECT_EQ(Search::FindPerpendicular(CXYZPt(1, 1, 0), CXYZPt(1, 1, 5), CXYZPt(2, 2), foot, d), 0);
    EXPECT_EQ(foot, CXYZPt(4, 4, 4));
    EXPECT_EQ(d, -3);
    // The foot is (15, 0), beyond the end at x = 10. The result is 0 and the distance stays at -3,
    // so a written foot alone doesn't mean a hit.
    EXPECT_EQ(Search::FindPerpendicular(CXYZPt(0, 0), CXYZPt(10, 0), CXYZPt(15, 3), foot, d), 0);
    EXPECT_DOUBLE_EQ(foot.x, 15.0) << "a foot outside is written";
    EXPECT_EQ(d, -3);
    // The foot is (0, 5), 2 away from the point, and the distance comes back squared as 4. Its z
    // is DBL_MAX, not a value between the ends' 1 and 2.
    EXPECT_EQ(Search::FindPerpendicular(CXYZPt(0, 0, 1), CXYZPt(0, 10, 2), CXYZPt(2, 5), foot, d), 1);
    EXPECT_DOUBLE_EQ(d, 4.0);
    EXPECT_EQ(foot.z, DBL_MAX);
}

TEST(CPTSMVEntitiesPerEntity, ResizeHandlesFirstInOrderWinsAndFourMeansCorners)
{
    const tagDRECT box{0, 10, 10, 0};
    struct Case
    {
        double x, y, tolerance;
        int handles;
        bool hit;
        int code;
        unsigned short cursor;
    } cases[] = {
        {0.0, 0.1, 400, 8, true, 7, 0x10},   // top left comes first though bottom left is nearer
        {0.2, 5.0, 1, 8, true, 6, 0x80},     // left middle
        {0.2, 5.0, 1, 4, false, -1, 0},      // no middles with four handles
        {10.0, 10.0, 0.0, 8, false, -1, 0},  // strictly within the tolerance
    };
    // In the first case the point is 0.1 from the bottom left corner and 9.9 from the top left,
    // both within 400, so order decides. In the third the nearest corner is about 5 away, outside
    // the tolerance of 1. In the last the distance is 0, which is not less than 0. The output
    // rectangle starts zeroed and shows the box's top of 10 only after a hit.
    for (const Case& c : cases) {
        mpResizeHandle code = static_cast<mpResizeHandle>(-1);
        double distance = -1.0;
        CXYZPt point;
        tagDRECT out{};
        unsigned short cursor = 0;
        EXPECT_EQ(Search::PointOverResizeHandle(CXYZPt(c.x, c.y), c.handles, code, box, distance, point, out, cursor,
                                                c.tolerance),
                  c.hit);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(cursor, c.cursor);
        EXPECT_EQ(out.top, c.hit ? 10.0 : 0.0);
    }
}

// The public nearest search of the point-tool strategies over one entity at a time. Built
// against both editions: each searches entities its own way, and both must answer alike.
#include "frame/Edition.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "tools/PointToolStrategies.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nearest_search_test {

namespace {

// Publishes GetBuiltStatus through a using-declaration, so the test can read the status bits that
// the search leaves behind.
class Searcher : public CPTSMVEntities
{
public:
    Searcher() : CPTSMVEntities(nullptr, PTSType::SelEntity, 8) {}
    using CPTSMVEntities::GetBuiltStatus;
};

// Never returns null: when the lookup finds no description, a plain CEntity stands in. The manager
// is a local, so the entity outlives it.
CEntity* NewOfType(WORD major, WORD minor)
{
    CEntityMgr mgr;
    const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(major, minor));
    return desc ? mgr.NewEntity(desc) : new CEntity;
}

CEntity* WithSDO(WORD minor, CSDO* sdo)
{
    CEntity* e = NewOfType(2500, minor);
    e->SetSDO(sdo);
    return e;
}

CEntity* Circle()
{
    auto* c = new CSDOCircle;
    c->SetPointList({SDOPt{0, 0}});
    c->SetRadius(10.0);
    return WithSDO(100, c);
}

// The single point is the centre, so the 20 x 10 box has its corners at x = ±10 and y = ±5. A
// search at (9.8, 4.8) is therefore just inside the top right corner.
CEntity* Rectangle()
{
    auto* r = new CSDORectangle;
    r->SetPointList({SDOPt{0, 0}});
    r->SetWidth(20.0);
    r->SetHeight(10.0);
    return WithSDO(102, r);
}

// A quarter turn takes (x, y) to (-y, x). The box corner (10, 5) lands on (-5, 10) and still
// carries handle 1, so handle codes follow the unrotated box.
CEntity* Ellipse90()
{
    auto* el = new CSDOEllipse;
    el->SetPointList({SDOPt{0, 0}});
    el->SetWidth(20.0);
    el->SetHeight(10.0);
    el->SetRotation(90);
    return WithSDO(101, el);
}

CEntity* Line()
{
    CEntity* e = NewOfType(2500, 104);
    // The elevation of 7 differs from the search point's 0, yet the distances expected are planar:
    // (-0.5, 0.1) gives 0.25 + 0.01 = 0.26.
    for (double x : {0.0, 10.0, 20.0})
        e->AddNode(x, 0.0, 7.0);
    return e;
}

// A square outline without a drawing object, of a resizable type with (103) or without (102)
// a fixed aspect ratio.
CEntity* Square(WORD minor)
{
    CEntity* e = NewOfType(2500, minor);
    for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}, {0.0, 0.0}})
        e->AddNode(x, y, 0.0);
    return e;
}

// Box-aligned text: its anchor (node 0, at 50, 50) is not searched; the outline is closed on
// the anchor.
CEntity* AnchoredText()
{
    // Without the anchor, (0, 0), (10, 0) and (10, 10) become nodes 0 to 2, and segment 2 runs
    // from (10, 10) back to (0, 0). That is why (0.1, 0.1) expects segment 2 at distance 0.
    CEntity* text = NewOfType(0, 402);
    text->GetTableXchg()->SetFieldData("JustAlign", 0x60006L);
    for (auto [x, y] : {std::pair{50.0, 50.0}, {0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {50.0, 50.0}})
        text->AddNode(x, y, 0);
    return text;
}

struct SearchCase
{
    const char* name;
    std::function<CEntity*()> make;
    double x, y, tolerance;
    SnapMode mode;
    long segment;
    // A squared distance, and -1 when no segment is found.
    double segmentDistance;  // -2: any distance found
    long node;
    int handle;
    WORD cursor;
};

} // namespace

TEST(CPTSMVEntitiesSearch, TableAnswersAlikeInBothEditions)
{
    // The wide tolerance of 400 reaches all handles of the square. From (0, 0.1) the expected
    // handle is 7 at the top left, although the bottom left corner is far nearer: handles are
    // taken in order, not by distance.
    const SearchCase cases[] = {
        {"circle rim", Circle, 10, 0, 1, snapOff, 1, 0.0, -1, -1, 0x20},
        {"circle rim below right", Circle, 7.0710678, -7.0710678, 1, snapOff, 1, -2, -1, -1, 0x10},
        {"circle centre", Circle, 0, 0, 1, snapOff, -1, -1, 0, -1, 0},
        {"rectangle near top right", Rectangle, 9.8, 4.8, 1, snapOff, 1, -2, -1, 1, 0x20},
        {"rectangle near top left", Rectangle, -9.8, 4.8, 1, snapOff, 3, -2, -1, 7, 0x10},
        {"line before the start", Line, -0.5, 0.1, 1, snapOff, 0, 0.26, 0, -1, 0},
        {"line beyond the end", Line, 20.5, 0.1, 1, snapOff, 1, 0.26, 2, -1, 0},
        {"line far end of nearest segment", Line, 9.9, 0.2, 1, snapOff, 0, 0.04, 1, -1, 0},
        {"ends only near inner node", Line, 10.5, 0.5, 1, snapNearestEndNode, -1, -1, -1, -1, 0},
        {"ends only near first segment", Line, 5, 0.5, 1, snapNearestEndNode, 0, 0.25, -1, -1, 0},
        {"fixed aspect has only corners", [] { return Square(103); }, 0.2, 5, 1, snapOff, 3, 0.04, -1, -1, 0},
        {"free aspect has middles", [] { return Square(102); }, 0.2, 5, 1, snapOff, 3, 0.04, -1, 6, 0x80},
        {"first handle in order wins", [] { return Square(102); }, 0.0, 0.1, 400, snapOff, 3, 0.0, 0, 7, 0x10},
        {"rotated top right", Ellipse90, -5, 10, 1, snapOff, -1, -1, -1, 1, 0x20},
        {"rotated bottom left", Ellipse90, 5, -10, 1, snapOff, -1, -1, -1, 5, 0x20},
        {"text anchor not searched", AnchoredText, 50, 50, 1, snapOff, -1, -1, -1, -1, 0},
        {"text indices without the anchor", AnchoredText, 5, 0.1, 1, snapOff, 0, 0.01, -1, 4, 0x40},
        {"text closed on its new first node", AnchoredText, 0.1, 0.1, 1, snapOff, 2, 0.0, 0, 5, 0x20},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (Edition::IsEarlier() ? " (earlier edition)" : ""));
        CEntities list(TRUE);
        CEntity* entity = c.make();
        list.AddTail(entity);
        // Copied before the search, because skipping a text anchor and closing the outline anew
        // must not show in the entity itself.
        const CNodes before = entity->GetNodes();
        // A new searcher for each case keeps one result from leaking into the next.
        Searcher search;
        search.SetSnapMode(c.mode);
        search.FindNearestSegmentAndPoint(&list, CXYZPt(c.x, c.y, 0.0), c.tolerance, 0);
        const CNearestResult& r = search.GetNearest();
        EXPECT_EQ(r.m_nSegmentIndex, c.segment);
        if (c.segmentDistance == -2)
            EXPECT_GE(r.m_dSegmentDistance, 0.0);
        else
            EXPECT_NEAR(r.m_dSegmentDistance, c.segmentDistance, 1e-9);
        EXPECT_EQ(r.m_nNodeIndex, c.node);
        EXPECT_EQ(r.m_nHandleCode, c.handle);
        // Masked, so that status bits unrelated to the resize cursor cannot fail a case.
        EXPECT_EQ(search.GetBuiltStatus() & PTSStatus::ResizeCursor, c.cursor);
        EXPECT_TRUE(entity->GetNodes() == before) << "the search leaves the nodes as they were";
    }
}

} // namespace nearest_search_test

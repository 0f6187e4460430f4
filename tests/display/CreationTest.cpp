// Entity creation and joining: the checks and their boxes, the messages to the host, the
// entities handed over and the joined point sequences.
#include "DisplayHost.h"

#include "siblings/cobrant/TXYZPts.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/trelloc/SDO.h"

#include <cfloat>
#include <memory>
#include <vector>

namespace {

/// What the host saw of one entity handed over with 3570.
struct Handed
{
    // The defaults stay in place for whatever the entity does not carry, such as the handle length
    // of anything but an ellipse.
    DWORD type = 0;
    std::vector<XYZPt> nodes;
    bool hasElevation = false;
    double elevation = 0.0;
    CSDOArrowheadDesc arrowhead;
    double handleLength = 0.0;
};

// Gives each test a display with a UTM system and a host whose handler copies what the messages
// point to. The tests then compare these copies, the message numbers and the boxes shown.
class CreationTest : public DisplayTest
{
protected:
    CreationTest()
    {
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        // Messages from the set-up are pumped before the handler is installed, so they do not
        // reach the recorded lists.
        host.Pump();
        // Entities and lists passed by pointer are read during the send.
        host.onMessage = [this](const HostMessage& m) {
            // A null wParam is recorded as key 0, which is how the tests tell a request without a
            // description from one with it.
            if (m.message == WM_MAP_ENTITY_CREATING)
                creatingKeys.push_back(m.wParam ? MapMessage::EntityDescOf(m.wParam)->GetTypeKey() : 0);
            if (m.message == WM_MAP_ADD_ENTITY)
                handed.push_back(Read(*MapMessage::EntityOf(m.lParam)));
            if (m.message == WM_MAP_ENTITIES_JOINED) {
                // Each join replaces the points of the one before, so only the latest sequence is
                // kept.
                joinedPoints.clear();
                const CTXYZPts& points = *MapMessage::PointsOf(m.wParam);
                for (int i = 0; i < points.GetSize(); ++i)
                    joinedPoints.push_back(points.GetAt(i).x);
                joinedCount = MapMessage::EntitiesOf(m.lParam)->GetCount();
            }
        };
    }

    // Copies the nodes of part 0 together with the elevation and shape details, so the tests do
    // not depend on the entity after the send.
    static Handed Read(const CEntity& entity)
    {
        Handed h;
        h.type = entity.GetTypeKey();
        for (int i = 0; i < entity.NodeCount(0); ++i) {
            const CNode* node = entity.GetNode(i, 0);
            h.nodes.push_back(XYZPt{node->GetX(), node->GetY(), node->GetZ()});
        }
        if (const CTableXchg* record = entity.GetTableXchg())
            h.hasElevation = record->GetFieldData("Elevation", h.elevation) > 0;
        // dynamic_cast gives null for another kind of object and for a null pointer alike, so
        // entities without a line or ellipse skip these steps.
        if (const auto* line = dynamic_cast<const CSDOLine*>(entity.GetSDO()))
            h.arrowhead = line->GetArrowheadDesc();
        if (const auto* ellipse = dynamic_cast<const CSDOEllipse*>(entity.GetSDO()))
            h.handleLength = ellipse->GetHandleLength();
        return h;
    }
    CMapDisplay& Display() { return host.Display(); }
    void Pencil(WORD major, WORD minor)
    {
        CEntityMgr mgr;
        const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(major, minor));
        // A fatal assertion in a helper leaves only the helper; the calling test would go on with
        // the previous pencil.
        ASSERT_NE(desc, nullptr);
        Display().SetPencilEntityDesc(desc);
    }
    static CTXYZPts Points(const std::vector<std::pair<double, double>>& xy)
    {
        CTXYZPts points;
        for (auto [x, y] : xy)
            points.Add(x, y, 0.0);
        return points;
    }
    // Keeps the four message numbers these tests care about, in the order sent, so a comparison
    // checks the sequence as well as the set.
    std::vector<UINT> Sent() const
    {
        std::vector<UINT> out;
        for (UINT n : host.Numbers())
            if (n == 3534 || n == 3570 || n == 3571 || n == 3654)
                out.push_back(n);
        return out;
    }
    // Clears the recorded messages, entities and keys between steps. The join results are not
    // included, so the join test resets them itself.
    void Reset()
    {
        host.Clear();
        handed.clear();
        creatingKeys.clear();
    }

    // Declared before host and therefore destroyed after it, since the display was given a pointer
    // to this system.
    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    std::vector<Handed> handed;
    std::vector<DWORD> creatingKeys;
    std::vector<double> joinedPoints;
    // -1 means that no join message has arrived; a real list count cannot be negative.
    int joinedCount = -1;
};

} // namespace

// Each call breaks one lower limit: a zero radius, height or width, two points for a polygon, one
// for a line. The annotation and pencil versions word their refusals differently, so both are
// exercised.
TEST_F(CreationTest, RefusedShapesShowTheirBoxAndSendNothing)
{
    CXYZPt centre(400000.0, 3300000.0, 0.0);
    Display().CreateCircleAnnotationEntity(centre, 0.0);
    Display().CreateRectangleAnnotationEntity(centre, 10.0, 0.0);
    Display().CreateEllipseAnnotationEntity(centre, 0.0, 10.0, nullptr);
    CTXYZPts two = Points({{0, 0}, {1000, 0}});
    CTXYZPts one = Points({{0, 0}});
    Display().CreatePolygonAnnotationEntity(two, 1);
    Display().CreateLineAnnotationEntity(one, 0);
    // The pencil versions do nothing without a description, so one is set before their point
    // counts can be refused.
    Pencil(10, 3);
    Display().CreatePolygonEntity(two, 1);
    Display().CreatePolylineEntity(one, 0, 0.0);
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "Circles must have a radius greater than zero.\nCircle creation cancelled.",
                              "Rectangles must have a height and width greater than zero.\nRectangle creation cancelled.",
                              "Ellipses must have a height and width greater than zero.\nEllipse creation cancelled.",
                              "Polygons must have more than 2 points.\nPolygon creation cancelled.",
                              "Lines must have at least 2 points.\nLine creation cancelled.",
                              "Polygons must have at least 3 points.\nPolygon creation aborted.",
                              "Lines must have at least 2 points.\nLine creation aborted.",
                          }));
    for (const ShownItem& box : ui.Shown()) {
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, MessageIcon::Error);
    }
    // The refusal comes before the host is even asked, so not one 3534 goes out.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CreationTest, ShapesAskHandOverAndRoundOnesAnnounceThemselves)
{
    CXYZPt centre(400000.0, 3300000.0, 0.0);
    Display().CreateCircleAnnotationEntity(centre, 500.0);
    // The order matters: the host is asked with 3534, receives the entity with 3570, and gets 3654
    // last.
    EXPECT_EQ(Sent(), (std::vector<UINT>{3534, 3570, 3654}));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].type, MakeEntityTypeKey(2500, 100));
    EXPECT_EQ(creatingKeys, (std::vector<DWORD>{MakeEntityTypeKey(2500, 100)}));
    ASSERT_FALSE(handed[0].nodes.empty());

    Reset();
    Display().CreateRectangleAnnotationEntity(centre, 300.0, 600.0);
    EXPECT_EQ(Sent(), (std::vector<UINT>{3534, 3570})) << "no 3654 for a rectangle";
    EXPECT_EQ(handed.at(0).type, MakeEntityTypeKey(2500, 102));

    Reset();
    Display().CreateEllipseAnnotationEntity(centre, 300.0, 600.0, nullptr);
    EXPECT_EQ(Sent(), (std::vector<UINT>{3534, 3570, 3654}));
    EXPECT_GT(handed.at(0).handleLength, 0.0);

    // A host that refuses at 3534 ends the creation silently.
    Reset();
    // A non-zero reply to the request means no. The reply stays in force for the three creations
    // that follow.
    host.replies[WM_MAP_ENTITY_CREATING] = 1;
    Display().CreateCircleAnnotationEntity(centre, 500.0);
    Pencil(10, 2);
    Display().CreatePolylineEntity(Points({{0, 0}, {10, 10}}), 0, 0.0);
    Display().CreatePointEntity(centre);
    // Three creations, each stopped at its request: no 3570 follows any of them.
    EXPECT_EQ(Sent(), (std::vector<UINT>{3534, 3534, 3534}));
    EXPECT_TRUE(ui.Shown().empty());
    // The circle's request carries a description and so a type key; the polyline and the point
    // send a null one, recorded as 0.
    EXPECT_EQ(creatingKeys, (std::vector<DWORD>{MakeEntityTypeKey(2500, 100), 0, 0}));
}

TEST_F(CreationTest, PencilEntitiesTakeTheirNodesElevationAndTwinNode)
{
    Pencil(10, 3);
    Display().CreatePolygonEntity(Points({{0, 0}, {100, 0}, {100, 100}}), 1);
    ASSERT_EQ(handed.size(), 1u);
    // Three points give four nodes, because the first is repeated at the end to close the polygon.
    ASSERT_EQ(handed[0].nodes.size(), 4u);
    EXPECT_EQ(handed[0].nodes.back(), handed[0].nodes.front());

    // The contour's elevation unless it is the no-elevation value.
    Pencil(20, 200);
    struct Case
    {
        double elevation;
        bool carried;
    };
    // 0.0 and -125.5 show that zero and negative values count as real elevations and are not taken
    // for a missing one.
    for (const Case c : {Case{3.4028234663852886e38, false}, Case{0.0, true}, Case{-125.5, true}}) {
        // Needed in each round, or handed would grow and the size check of 1 would fail from the
        // second case on.
        Reset();
        Display().CreatePolylineEntity(Points({{0, 0}, {100, 0}}), 0, c.elevation);
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].nodes.size(), 2u);
        EXPECT_EQ(handed[0].hasElevation, c.carried) << c.elevation;
        if (c.carried) {
            EXPECT_EQ(handed[0].elevation, c.elevation);
        }
    }

    // A well marker point has two equal nodes, a well one.
    const CXYZPt at(400000.0, 3300000.0, 12.0);
    for (const auto& [minor, nodes] : {std::pair{WORD(200), size_t(2)}, std::pair{WORD(4), size_t(1)}}) {
        Reset();
        Pencil(2000, minor);
        Display().CreatePointEntity(at);
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].nodes.size(), nodes) << minor;
        // The point's z of 12 has to reach the last node as well, which for the well marker is the
        // second of the pair.
        EXPECT_EQ(handed[0].nodes.back(), (XYZPt{400000.0, 3300000.0, 12.0}));
    }

    // Without a pencil description nothing happens.
    Reset();
    Display().SetPencilEntityDesc(nullptr);
    Display().CreatePointEntity(at);
    Display().CreatePolylineEntity(Points({{0, 0}, {100, 0}}), 0, 0.0);
    // Looks at the whole message list and not just Sent(), so no message of any number may go out.
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(CreationTest, TheFirstLineFillsTheArrowheadOnceForTheProject)
{
    COVProjectSettings project;
    project.path = temp.Path().string().c_str();
    project.name = "P";
    project.displayCoordSys = utm;
    project.databaseCoordSys = utm;
    project.extents.initCoordSystem(utm);
    // The extents span 3310000 - 3290000 = 20000 one way and 410000 - 390000 = 20000 the other; a
    // hundredth of that is the arrowhead length of 200 expected below.
    project.extents.setExtents(3310000.0, 3290000.0, 410000.0, 390000.0);
    COVProjectInfo::SetProject(project);

    // The unset length is the starting condition: the first line must be what fills the
    // description.
    ASSERT_FALSE(Display().GetDefaultSDOArrowheadDesc().IsLengthSet());
    CTXYZPts line = Points({{400000.0, 3300000.0}, {401000.0, 3300000.0}});
    Display().CreateLineAnnotationEntity(line, 0);
    const CSDOArrowheadDesc filled = Display().GetDefaultSDOArrowheadDesc();
    ASSERT_TRUE(filled.IsLengthSet());
    EXPECT_DOUBLE_EQ(filled.m_dLength, 200.0) << "a hundredth of the shorter side, in metres";
    EXPECT_EQ(filled.m_nAngle, 30);
    EXPECT_EQ(filled.m_nStartWidth, 5);
    EXPECT_EQ(filled.m_nEndWidth, 5);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].arrowhead, filled);

    // Later lines take the description as it stands.
    CSDOArrowheadDesc changed = filled;
    // Angle and start width differ from the filled values of 30 and 5, so filling the description
    // a second time would show up.
    changed.m_nAngle = 45;
    changed.m_nStartWidth = 7;
    Display().SetDefaultArrowheadDesc(changed);
    Display().CreateLineAnnotationEntity(line, 1);
    EXPECT_EQ(Display().GetDefaultSDOArrowheadDesc(), changed);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].arrowhead, changed);
    EXPECT_EQ(handed[1].nodes.size(), 3u) << "closed: the first point again";
}

TEST_F(CreationTest, JoinsAssembleTheirSequences)
{
    // Nodes at x = 0, 1, 2 (A), 10, 11, 12 (B); between points at 100 + i.
    const auto line = [](std::vector<double> xs) {
        // Setting y to twice x keeps the nodes of a line apart, while x alone is enough to
        // identify each node in the results.
        CEntityMgr mgr;
        auto* e = mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(10, 2)));
        for (double x : xs)
            e->AddNode(x, x * 2.0, 0.0);
        // The test keeps ownership, as the join leaves the entities with its caller.
        return std::unique_ptr<CEntity>(e);
    };
    const auto a = line({0, 1, 2}), b = line({10, 11, 12});
    CTXYZPts between;
    for (int i = 0; i < 4; ++i)
        between.Add(100.0 + i, 0.0, 0.0);

    struct Case
    {
        const char* name;
        CEntity* first;
        int firstEnd;
        CEntity* second;
        int secondEnd;
        WORD flags;
        std::vector<double> xs;
        int listed;
    };
    // The expected values show the rule: end 1 of the first entity keeps its order and end 0
    // reverses it, so the joined end comes last; the second entity is turned so that its joined
    // end comes first. The 0x0222 and 0x0122 cases differ only in flags: one inserts 101, 102,
    // 103, the other 102, 101, 100. Both replace B's node 10 and go on with 11 and 12.
    const Case cases[] = {
        {"self closed", a.get(), 1, a.get(), 0, 0x0010 | 0x0002 | 0x0020, {0, 1, 2, 0, 102, 101, 100}, 1},
        {"0x0222", a.get(), 1, b.get(), 0, 0x0222, {0, 1, 2, 101, 102, 103, 11, 12}, 2},
        {"0x0122", a.get(), 1, b.get(), 0, 0x0122, {0, 1, 2, 102, 101, 100, 11, 12}, 2},
        {"start of A, end of B", a.get(), 0, b.get(), 1, 0x0002, {2, 1, 102, 101, 100, 12, 11, 10}, 2},
    };
    for (const Case& c : cases) {
        // Without this reset, a case that sent no join message would be compared with the previous
        // case's points.
        joinedPoints.clear();
        joinedCount = -1;
        Display().JoinEntities(c.first, c.firstEnd, c.second, c.secondEnd, c.flags, &between);
        EXPECT_EQ(joinedPoints, c.xs) << c.name;
        // An entity joined to itself is listed once, so the first case expects 1 and the others 2.
        EXPECT_EQ(joinedCount, c.listed) << c.name;
    }

    // One entity at one and the same end: no join, the tracking layer is refreshed.
    Reset();
    Display().JoinEntities(a.get(), 1, a.get(), 1, 0x0001, &between);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(a->NodeCount(), 3) << "the entities stay the caller's";
}

// Undoable node commands: do, undo and redo against the entity as it was, and what the host
// is told.
#include "DisplayHost.h"

#include "siblings/entivel/EntityMgr.h"
#include "tools/NodeCommands.h"
#include "tools/PointToolStrategies.h"

#include <array>
#include <cmath>
#include <memory>

namespace {

// Shows one layer in the display's own coordinate system and gives the tests a grid whose step is
// one pixel: a test names nodes as small whole numbers, and the helpers turn them into map
// coordinates and back. Commands are then built from what the selected-entity strategy found at a
// point.
class NodeCommandsTest : public DisplayTest
{
protected:
    NodeCommandsTest()
    {
        layer = &MakeLayer("A", {"lines AL"});
        // The line spans a square 20000 units wide and high that contains (x0, y0), so the small
        // test shapes lie within the layer's area.
        AddLine(*layer, "AL", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layer, nullptr);
        host.Pump();
        // Measured after the layer is in and the queue is pumped, because the length of a pixel
        // depends on the extent then shown.
        s = display.PixelToMapLength(1);
        // Stands for a host that accepts new entities; a test sets it to 0 to have a split-off
        // refused.
        host.replies[WM_MAP_ADD_ENTITY] = 1;
        // Lists and entities passed by pointer are read during the send.
        host.onMessage = [this](const HostMessage& m) {
            if (m.message == WM_MAP_ENTITIES_CHANGED || m.message == WM_MAP_DELETE_ENTITIES)
                counts.push_back(MapMessage::EntitiesOf(m.lParam)->GetCount());
        };
    }

    CMapDisplay& Display() { return host.Display(); }
    CPTSMVSelEntity& Selected() { return *dynamic_cast<CPTSMVSelEntity*>(Display().GetPTStrategy(PTSType::SelEntity)); }

    // Selects a new entity of the type with nodes (x0 + x·s, y0 + y·s, z) and judges the point
    // (in the same steps) with the selected-entity strategy.
    const CEntity& SelectAndPoint(WORD major, WORD minor, std::vector<std::array<double, 3>> nodes, double px, double py,
                                  SnapMode mode = snapOff)
    {
        // Emptying the selection first makes the new entity the one at index 0, which is what is
        // returned.
        Display().DeselectAll(false);
        CEntities list(TRUE);
        CEntityMgr mgr;
        CEntity* e = mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(major, minor)));
        for (auto [x, y, z] : nodes)
            e->AddNode(x0 + x * s, y0 + y * s, z);
        list.AddTail(e);
        Display().AddEntitiesToSelection(&list, false);
        // The strategy works in window pixels, so the point goes from steps to map coordinates to
        // pixels. Rounding to whole pixels may move it slightly, which the tests allow for by
        // rounding in Xs.
        long X = 0, Y = 0;
        Display().MapToPixel(x0 + px * s, y0 + py * s, X, Y);
        // Snap mode and point have to be set before the status is calculated from them; a command
        // built afterwards takes its node or segment from that status.
        Selected().SetSnapMode(mode);
        Selected().SetCurrentPoint(CPoint(X, Y));
        Selected().CalcCurrentPointStatus(0);
        // Selecting and pointing may send messages too, so both records are emptied last and a
        // test sees just what its command sends.
        host.Clear();
        counts.clear();
        // The local list is gone on return, so the reference is to the entity the display holds.
        // It stays good until the next selection change.
        return *Display().GetSelectedEntities()->GetAt(0);
    }
    // Keeps the messages about changed, deleted and added entities, relying on their numbers lying
    // in one range, and leaves out those about painting.
    std::vector<UINT> Sent() const
    {
        std::vector<UINT> out;
        for (const HostMessage& m : host.messages)
            if (m.message >= WM_MAP_ENTITIES_CHANGED && m.message <= WM_MAP_ADD_ENTITY)
                out.push_back(m.message);
        return out;
    }
    // Turns x coordinates back into pixel steps, so a node at x0 + 20·s gives 20. Rounding hides
    // small errors; exact equality after an undo is checked on the entities themselves.
    std::vector<double> Xs(const CEntity& e) const
    {
        std::vector<double> xs;
        for (int i = 0; i < e.NodeCount(); ++i)
            xs.push_back(std::round((e.GetNode(i)->GetX() - x0) / s));
        return xs;
    }

    // Paints the whole map window in colour, straight on its context.
    void Paint(COLORREF colour)
    {
        CRect client;
        Display().GetMapWnd()->GetClientRect(&client);
        CDC* dc = Display().GetOcxDC();
        dc->FillSolidRect(0, 0, client.Width(), client.Height(), colour);
        Display().ReleaseOcxDC(dc);
    }
    COLORREF PixelAt(double x, double y)
    {
        long X = 0, Y = 0;
        Display().MapToPixel(x0 + x * s, y0 + y * s, X, Y);
        CDC* dc = Display().GetOcxDC();
        const COLORREF c = dc->GetPixel(X, Y);
        Display().ReleaseOcxDC(dc);
        return c;
    }

    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CDisplayTestDoc* layer = nullptr;
    double s = 0.0;
    // The origin of the step grid. Steps grow to the right in x and upwards in y, while window
    // pixels grow downwards.
    const double x0 = 399000.0, y0 = 3301000.0;
    std::vector<int> counts;
};

} // namespace

TEST_F(NodeCommandsTest, MovingNodeZeroOfAClosedLineMovesTheLastNode)
{
    // First and last node coincide, which makes the line closed. The point lies one pixel above
    // node 0, near enough to find it.
    const CEntity& selected = SelectAndPoint(10, 2, {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 0, 0}}, 0, 1);
    ASSERT_TRUE(Selected().StatusHasAll(PTSStatus::FoundSelected | PTSStatus::Node));
    CMPNMoveCommand move(&Display(), &Selected());
    EXPECT_EQ(move.GetNodeIndex(), 0u);
    EXPECT_NE(move.GetPrevNodeLocus(), CPoint(-1, -1)) << "closed: node 0 has a previous node";
    move.SetEndPos(CXYZPt(x0 - 5 * s, y0, 0));
    // The second round is a redo: it must work from the state the undo left, not just from a fresh
    // command.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(move.Execute());
        // Nodes 0 and 3 both go from 0 to -5. Moving node 0 alone would leave a gap and open the
        // line.
        EXPECT_EQ(Xs(move.GetEntity()), (std::vector<double>{-5, 20, 20, -5}));
        ASSERT_TRUE(move.Unexecute());
        // The command edits an entity of its own while the selected one stays as it was, so it can
        // serve as the original in the comparison.
        EXPECT_TRUE(move.GetEntity() == selected) << "undo gives the original back";
    }
    // One message for each of the two executions and two undos.
    EXPECT_EQ(Sent(), (std::vector<UINT>{3568, 3568, 3568, 3568}));
    EXPECT_EQ(move.GetCommandText(), "Move Node");
    EXPECT_EQ(move.GetID(), 0x10002u);

    // A middle node moves alone.
    SelectAndPoint(10, 2, {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 0, 0}}, 20, 1);
    CMPNMoveCommand middle(&Display(), &Selected());
    middle.SetEndPos(CXYZPt(x0 + 30 * s, y0, 0));
    ASSERT_TRUE(middle.Execute());
    EXPECT_EQ(Xs(middle.GetEntity()), (std::vector<double>{0, 30, 20, 0}));
}

TEST_F(NodeCommandsTest, AddingAndUndoingRemovesNodeSegmentPlusOne)
{
    // The point at 60 lies over segment 1, from 40 to 80. The new node therefore gets index 2,
    // segment plus one, and undo has to take out that same index.
    const CEntity& selected = SelectAndPoint(10, 2, {{0, 0, 0}, {40, 0, 0}, {80, 0, 0}}, 60, 1);
    ASSERT_TRUE(Selected().StatusHasAll(PTSStatus::FoundSelected | PTSStatus::Segment));
    CMPNAddCommand add(&Display(), &Selected());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(add.Execute());
        EXPECT_EQ(Xs(add.GetEntity()), (std::vector<double>{0, 40, 60, 80}));
        ASSERT_TRUE(add.Unexecute());
        EXPECT_TRUE(add.GetEntity() == selected);
    }
    // Each execution and each undo tells the host of exactly one entity.
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(NodeCommandsTest, ErasedNodesComeBackExactly)
{
    // The expected lists follow from keeping a shape valid. Erasing node 0 of the closed line
    // makes node 1 the new start, so the closing node moves from 0 to 20 as well. The triangle
    // without its node at (20, 0) would run from (0, 0) to (20, 20) and back, so the closing node
    // goes too and an open line of two nodes remains.
    struct Case
    {
        const char* name;
        // The z values differ between neighbouring nodes, so an undo that puts a node back at the
        // right place with a wrong height is noticed.
        std::vector<std::array<double, 3>> nodes;
        double px;
        std::vector<double> erased;
    } const cases[] = {
        {"last node of an open line", {{0, 0, 1.5}, {20, 0, 2.5}, {40, 0, 3.5}}, 40, {0, 20}},
        {"node 0 of a closed line", {{0, 0, 1}, {20, 0, 2}, {20, 20, 3}, {0, 20, 4}, {0, 0, 1}}, 0, {20, 20, 0, 20}},
        {"a triangle opens", {{0, 0, 1}, {20, 0, 2}, {20, 20, 3}, {0, 0, 1}}, 20, {0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CEntity& selected = SelectAndPoint(10, 2, c.nodes, c.px, 1);
        CMPNEraseCommand erase(&Display(), &Selected());
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(erase.Execute());
            EXPECT_EQ(Xs(erase.GetEntity()), c.erased);
            ASSERT_TRUE(erase.Unexecute());
            EXPECT_TRUE(erase.GetEntity() == selected) << "z and position back";
        }
    }
}

TEST_F(NodeCommandsTest, ErasingASegmentSplitsAndUndoDeletesTheSplitOff)
{
    // The point at 30 lies over segment 1, from 20 to 40. Taking it out leaves nodes 0 and 20 in
    // the entity and moves 40 and 60 to a new one.
    const CEntity& selected = SelectAndPoint(10, 2, {{0, 0, 0}, {20, 0, 0}, {40, 0, 0}, {60, 0, 0}}, 30, 1,
                                             snapNearestPoint);
    CMPNEraseSegmentCommand erase(&Display(), &Selected());
    ASSERT_TRUE(erase.Execute());
    EXPECT_EQ(Xs(erase.GetEntity()), (std::vector<double>{0, 20}));
    ASSERT_NE(erase.GetSplitOff(), nullptr);
    EXPECT_EQ(Xs(*erase.GetSplitOff()), (std::vector<double>{40, 60}));
    // The split-off is offered to the host before the shortened entity is reported. Undo goes the
    // opposite way: first the restored entity, then the deletion of the split-off.
    EXPECT_EQ(Sent(), (std::vector<UINT>{3570, 3568}));
    EXPECT_EQ(host.messages.front().wParam, 0x1000u);
    host.Clear();
    ASSERT_TRUE(erase.Unexecute());
    EXPECT_TRUE(erase.GetEntity() == selected);
    EXPECT_EQ(Sent(), (std::vector<UINT>{3568, 3569}));
    EXPECT_EQ(host.messages.back().wParam, 0x1000u);

    // A refused split-off fails and leaves the copy as it was.
    host.replies[WM_MAP_ADD_ENTITY] = 0;
    EXPECT_FALSE(erase.Execute());
    EXPECT_TRUE(erase.GetEntity() == selected);
}

TEST_F(NodeCommandsTest, SplittingAUniqueTypeIsRefused)
{
    const CEntity& selected = SelectAndPoint(3000, 110, {{0, 0, 0}, {20, 0, 0}, {40, 0, 0}, {60, 0, 0}}, 30, 1,
                                             snapNearestPoint);
    CMPNEraseSegmentCommand erase(&Display(), &Selected());
    // The refusal comes before any message is sent: the user sees a message box, the entity keeps
    // its four nodes and the host hears nothing.
    EXPECT_FALSE(erase.Execute());
    EXPECT_TRUE(erase.GetEntity() == selected);
    ASSERT_FALSE(ui.Shown().empty());
    EXPECT_EQ(ui.Shown().back().caption, "Cannot Erase Segment");
    EXPECT_TRUE(Sent().empty());

    // The last argument chooses between breaking at a node and breaking inside a segment; here
    // just its effect on the command text is checked.
    CMPNBreakSegmentCommand atNode(&Display(), &Selected(), true);
    EXPECT_EQ(atNode.GetCommandText(), "Break Entity on Node");
}

TEST_F(NodeCommandsTest, BreakingASegmentInsertsTheFootAndSplits)
{
    // The point (30, 1) lies one pixel off the line, and its foot on segment 1 is (30, 0).
    const CEntity& selected = SelectAndPoint(10, 2, {{0, 0, 0}, {20, 0, 0}, {40, 0, 0}}, 30, 1, snapNearestPoint);
    CMPNBreakSegmentCommand split(&Display(), &Selected(), false);
    EXPECT_EQ(split.GetCommandText(), "Break Segment");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(split.Execute());
        EXPECT_EQ(Xs(split.GetEntity()), (std::vector<double>{0, 20, 30}));
        ASSERT_NE(split.GetSplitOff(), nullptr);
        // The inserted node is needed twice, as the end of the first part and the start of the
        // second, so both lists hold 30. Undo has to join the parts and also remove that node.
        EXPECT_EQ(Xs(*split.GetSplitOff()), (std::vector<double>{30, 40}));
        ASSERT_TRUE(split.Unexecute());
        EXPECT_TRUE(split.GetEntity() == selected);
    }
}

// A node command redraws the map round the entity it changes: 10 pixels wider on every side,
// 25 for a point. The map window is painted over first; what the map redraws loses that paint.
TEST_F(NodeCommandsTest, RefreshMarginsAreTenPixelsAndTwentyFiveForAPoint)
{
    constexpr COLORREF kPaint = 0x123456;
    struct Case
    {
        const char* name;
        int geometry;
        std::vector<std::array<double, 3>> nodes;
        int margin;
    } const cases[] = {
        {"line", mpLine, {{0, 0, 0}, {40, 0, 0}}, 10},
        {"point", mpPoint, {{0, 0, 0}}, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display().DeselectAll(false);
        // The minor number is chosen to agree with the geometry, 1 for the point and 2 for the
        // line.
        CEntityDesc desc(MakeEntityTypeKey(10, c.geometry == mpPoint ? 1 : 2), "t", "t", c.geometry);
        CEntities list(TRUE);
        auto* entity = new CEntity(desc, nullptr, nullptr);
        for (auto [x, y, z] : c.nodes)
            entity->AddNode(x0 + x * s, y0 + y * s, z);
        list.AddTail(entity);
        Display().AddEntitiesToSelection(&list, false);
        long X = 0, Y = 0;
        Display().MapToPixel(x0, y0 + s, X, Y);
        Selected().SetCurrentPoint(CPoint(X, Y));
        Selected().CalcCurrentPointStatus(0);
        ASSERT_TRUE(Selected().StatusHasAll(PTSStatus::FoundSelected | PTSStatus::Node));
        CMPNMoveCommand move(&Display(), &Selected());
        // The end position is where the node already is, so old and new place give the same
        // rectangle and the margin can be measured from (x0, y0).
        move.SetEndPos(CXYZPt(x0, y0, 0));
        // A paint still waiting from the selection would otherwise wipe out the colour later and
        // look like the command's redraw.
        host.Pump();  // what was invalidated before is drawn first
        ::UpdateWindow(Display().GetMapWnd()->GetSafeHwnd());
        Paint(kPaint);
        ASSERT_TRUE(move.Execute());
        // Probing 2 pixels inside and 3 outside leaves room for rounding: 8 and 13 pixels for the
        // line, 23 and 28 for the point.
        const double in = c.margin - 2, out = c.margin + 3;
        EXPECT_NE(PixelAt(-in, 0), kPaint) << "left, inside the margin";
        EXPECT_EQ(PixelAt(-out, 0), kPaint) << "left, outside the margin";
        EXPECT_NE(PixelAt(0, in), kPaint) << "above, inside the margin";
        EXPECT_EQ(PixelAt(0, out), kPaint) << "above, outside the margin";
        EXPECT_EQ(PixelAt(0, -out), kPaint) << "below, outside the margin";
    }
}

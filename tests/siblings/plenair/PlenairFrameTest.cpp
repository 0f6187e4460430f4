// The display and tool frame: strategy lists, tools' strategy interest, node spacing and
// smoothing, commands and the text control.
#include "platform/win/Window.h"
#include "siblings/cobrant/TXYZPts.h"
#include "siblings/plenair/DisplayInterface.h"
#include "siblings/plenair/DrawTool.h"
#include "siblings/plenair/MPCommand.h"
#include "siblings/plenair/MPTextControl.h"
#include "siblings/plenair/PlenairFrame.h"
#include "siblings/plenair/PointToolStrategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Gives the tool an empty click handler, so that what a test sees comes from CDrawTool's own
// strategy functions.
class CTestTool : public CDrawTool
{
public:
    void OnLButtonDown(UINT, CPoint, CPoint) override {}
};

// Stands in for a real display: it is built on two null pointers and keeps each point it is asked
// to open a text box at, so a test can see what the tool passed on.
class CRecordingDisplay : public CDisplayInterface
{
public:
    CRecordingDisplay() : CDisplayInterface(nullptr, nullptr) {}
    void TrackTextBox(UINT, CPoint point) override { boxes.push_back(point); }
    std::vector<CPoint> boxes;
};

} // namespace

// The list takes each strategy as a unique_ptr and hands back a plain pointer to it. The lookups
// are compared with these pointers, so they must find the very object that was added and not just
// one of the same type.
TEST(CPTSListManager, FindsStrategiesByTypeAndToolsOnlyTheirInterest)
{
    CDisplayInterface::CPTSListManager list;
    auto* spacing = list.AddStrategy(std::make_unique<CPTSNodeSpacing>());
    auto* selected = list.AddStrategy(std::make_unique<CPTSRadius>(2, 8));
    auto* snap = list.AddStrategy(std::make_unique<CPTSRadius>(5, 10));
    // A null strategy is turned away without taking a place, so the size below is still three.
    EXPECT_EQ(list.AddStrategy(nullptr), nullptr);
    ASSERT_EQ(list.GetPTStrategies().size(), 3u);
    // The key is the strategy's type number. CPTSNodeSpacing brings its own, 12, while CPTSRadius
    // takes it as the first constructor argument.
    EXPECT_EQ(list.GetPTStrategy(12), spacing);
    EXPECT_EQ(list.GetPTStrategy(2), selected);
    EXPECT_EQ(list.GetPTStrategy(5), snap);
    EXPECT_EQ(list.GetPTStrategy(7), nullptr);

    // A second strategy of a type replaces the first, so a type is held once.
    auto* snap2 = list.AddStrategy(std::make_unique<CPTSRadius>(5, 3));
    // The list owned the strategy that was replaced, so snap is not used from here on.
    EXPECT_EQ(list.GetPTStrategies().size(), 3u);
    EXPECT_EQ(list.GetPTStrategy(5), snap2);

    CTestTool tool;
    EXPECT_EQ(tool.GetPTStrategy(2), nullptr); // no list yet
    tool.SetStrategiesList(&list);
    // Type 2 is given twice and type 7 has no strategy in the list, to cover both cases in one
    // registration.
    const WORD interest[] = {2, 12, 2, 7};
    tool.RegisterStrategyInterest(interest, 4);
    // Duplicates are dropped and the order of first mention is kept: 2, 12, 2, 7 becomes 2, 12, 7.
    // Registration does not ask whether the list holds the type, so 7 stays.
    EXPECT_EQ(tool.GetStrategyInterest(), (std::vector<WORD>{2, 12, 7}));
    // A lookup through the tool succeeds only when the type is registered with the tool and also
    // held by its list; the four lookups here take each half away in turn.
    EXPECT_EQ(tool.GetPTStrategy(2), selected);
    EXPECT_EQ(tool.GetPTStrategy(12), spacing);
    EXPECT_EQ(tool.GetPTStrategy(5), nullptr); // held, but not registered
    EXPECT_EQ(tool.GetPTStrategy(7), nullptr); // registered, but not held
}

TEST(CPointToolStrategy, StatusBitsAndMovement)
{
    CPTSNodeSpacing spacing;
    EXPECT_EQ(spacing.GetType(), 12);
    EXPECT_FALSE(spacing.GetActive());
    // The point (-1, -1) means that no anchor is set, both on a new strategy and after Init.
    EXPECT_EQ(spacing.GetAnchorPoint(), CPoint(-1, -1));
    spacing.SetRadius(10);

    spacing.StartMovement(CPoint(100, 100));
    EXPECT_TRUE(spacing.GetActive());
    // The offset from the anchor is (4, 3), so the distance is the root of 16 + 9, which is 5 and
    // lies inside the radius of 10.
    spacing.DoMovement(CPoint(104, 103)); // 5 pixels away
    // DoMovement only moves the current point. The status bits are worked out here, so this call
    // has to come before each look at them.
    spacing.CalcCurrentPointStatus(0);
    EXPECT_TRUE(spacing.StatusHasAll(CPTSNodeSpacing::kTooClose | CPTSNodeSpacing::kMayAdd));
    EXPECT_EQ(spacing.GetStatusPoint(), CPoint(100, 100));

    // The offset (6, 8) gives exactly 10. A distance equal to the radius is far enough, so the
    // comparison for kTooClose must stay a strict one.
    spacing.DoMovement(CPoint(106, 108)); // 10 pixels away: a node
    spacing.CalcCurrentPointStatus(0);
    EXPECT_FALSE(spacing.StatusHasAll(CPTSNodeSpacing::kTooClose));
    EXPECT_TRUE(spacing.StatusHasAll(CPTSNodeSpacing::kMayAdd));

    // The tool takes the node: the anchor moves, the start point stays.
    spacing.SetAnchorPoint(CPoint(106, 108));
    // The pointer now lies on the anchor, at distance 0. The status must be exactly kTooClose,
    // which also shows that kMayAdd was cleared and not left over from the last calculation.
    spacing.CalcCurrentPointStatus(0);
    EXPECT_EQ(spacing.GetStatus(), CPTSNodeSpacing::kTooClose);
    EXPECT_EQ(spacing.GetStatusPoint(), CPoint(100, 100));

    spacing.EndMovement(CPoint(106, 108));
    EXPECT_FALSE(spacing.GetActive());
    // EndMovement is checked only for ending the active state; it is Init that must clear the
    // status and the anchor.
    spacing.Init();
    EXPECT_EQ(spacing.GetStatus(), 0);
    EXPECT_EQ(spacing.GetAnchorPoint(), CPoint(-1, -1));
}

// SmoothLine works on the points in place and returns whether it changed them. Its second argument
// is the tolerance and its third limits the work to the end of the line.
TEST(CPTSNodeSpacing, SmoothLine)
{
    CPTSNodeSpacing spacing;
    spacing.LookAhead(1);
    CTXYZPts straight;
    // The gaps in x are 1, 2, 0.5 and 3.5, and the points lie on y = 2x + 1. These values are
    // exact in binary, so the comparison below can ask for equality.
    for (double x : {0.0, 1.0, 3.0, 3.5, 7.0})
        straight.Add(x, 2.0 * x + 1.0);

    // Smoothing off: nothing changes.
    CTXYZPts zigzag;
    // The nodes alternate between 0 and 0.4 around the line y = 0.2, and both end nodes lie at 0.
    for (int i = 0; i < 7; ++i)
        zigzag.Add(i, i % 2 ? 0.4 : 0.0);
    CTXYZPts copy = zigzag;
    EXPECT_FALSE(spacing.SmoothLine(copy, 1.0, false));

    spacing.Smoothing(true);
    // A straight line, evenly spaced or not, stays as it is.
    CTXYZPts line = straight;
    // The tolerance of 5 is wide enough to let nodes move, so it is the straightness of the line
    // that must keep them in place. Smoothing by node number instead of by distance would shift
    // the unevenly spaced ones.
    EXPECT_FALSE(spacing.SmoothLine(line, 5.0, false));
    for (int i = 0; i < line.GetSize(); ++i) {
        EXPECT_EQ(line.GetAt(i).x, straight.GetAt(i).x);
        EXPECT_EQ(line.GetAt(i).y, straight.GetAt(i).y);
    }

    // Small jitter is pulled toward the line; the ends stay.
    copy = zigzag;
    EXPECT_TRUE(spacing.SmoothLine(copy, 1.0, false));
    EXPECT_EQ(copy.GetAt(0).y, 0.0);
    EXPECT_EQ(copy.GetAt(6).y, 0.0);
    // Each inner node starts 0.2 away from the middle line and has to end strictly nearer to it.
    // The amount is left open, so the weights can change without breaking the test.
    for (int i = 1; i < 6; ++i)
        EXPECT_LT(std::fabs(copy.GetAt(i).y - 0.2), std::fabs(zigzag.GetAt(i).y - 0.2)) << i;

    // A corner beyond the tolerance is kept.
    CTXYZPts corner;
    // The middle node lies about 7.07 from the straight line between the two ends (10 divided by
    // the root of 2), far beyond the tolerance of 1.
    corner.Add(0, 0);
    corner.Add(10, 0);
    corner.Add(10, 10);
    EXPECT_FALSE(spacing.SmoothLine(corner, 1.0, false));
    EXPECT_EQ(corner.GetAt(1).x, 10.0);
    EXPECT_EQ(corner.GetAt(1).y, 0.0);

    // Tail only: nodes far from the end are left alone.
    CTXYZPts longZigzag;
    for (int i = 0; i < 12; ++i)
        longZigzag.Add(i, i % 2 ? 0.4 : 0.0);
    CTXYZPts tail = longZigzag;
    EXPECT_TRUE(spacing.SmoothLine(tail, 1.0, true));
    // Of the twelve nodes, 0 to 7 must be untouched and node 10 must have moved. Nodes 8 and 9 are
    // not checked, so the exact length of the tail is left open.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tail.GetAt(i).y, longZigzag.GetAt(i).y) << i;
    EXPECT_NE(tail.GetAt(10).y, longZigzag.GetAt(10).y);
}

TEST(CMPCommand, ExecuteAndUnexecuteTrackState)
{
    // The command is held through its base class, so the calls go the way a caller without
    // knowledge of the concrete command would make them.
    std::unique_ptr<CMPCommand> command = std::make_unique<CMPMapViewCommand>();
    EXPECT_FALSE(command->IsExecuted());
    EXPECT_TRUE(command->Execute());
    EXPECT_TRUE(command->IsExecuted());
    EXPECT_TRUE(command->Unexecute());
    EXPECT_FALSE(command->IsExecuted());
    EXPECT_EQ(command->GetID(), 0u);
    EXPECT_EQ(command->GetEntityType(), 0u);
}

TEST(CTextTool, OpensBoxesAndClosesTheControlOnEscape)
{
    // The tool is given the address of the display, so the display is declared first and outlives
    // it.
    CRecordingDisplay display;
    CTextTool tool(&display, 45);
    EXPECT_EQ(tool.GetDrawToolMode(), 45);
    // The two points differ so that a mix-up shows: the box must start at the second argument and
    // not at the third.
    tool.OnLButtonDown(0, CPoint(10, 20), CPoint(0, 0));
    ASSERT_EQ(display.boxes.size(), 1u);
    EXPECT_EQ(display.boxes[0], CPoint(10, 20));

    display.SetTextControl(std::make_unique<CMPTextControl>());
    ASSERT_NE(display.GetTextControl(), nullptr);
    // The key goes to the tool, but the control belongs to the display. Escape must therefore make
    // the display give its control up, which leaves a null pointer behind.
    tool.OnKeyDown(VK_ESCAPE, 1, 0);
    EXPECT_EQ(display.GetTextControl(), nullptr);

    CTextTool orphan(nullptr, 45);
    orphan.OnLButtonDown(0, CPoint(1, 1), CPoint(0, 0)); // nothing to do, and no crash
    // The cursor message counts as handled even with neither a display nor a window.
    EXPECT_TRUE(orphan.OnSetCursor(nullptr, 0, 0, CPoint(0, 0)));
}

TEST(CMPTextControl, WrapsInABoxAndGrowsAtAPoint)
{
    CHostWnd parent;
    ASSERT_TRUE(parent.CreateHost("host", nullptr, RECT{0, 0, 400, 300}));
    CFontAttributes attributes;
    attributes.SetFontName("DejaVu Sans");
    attributes.SetLogicalHeight(12);

    CMPTextControl box;
    // The box is 60 wide, too narrow for the 22 characters at height 12, so the text has to wrap.
    ASSERT_TRUE(box.ShowControl(RECT{10, 10, 70, 200}, &parent, 1.0, attributes));
    ASSERT_NE(box.GetControlWnd(), nullptr);
    box.SetText("alpha beta gamma delta");
    const std::vector<CString> lines = box.GetStringArray();
    // The number of lines depends on the font's widths, so only the fact of wrapping is asked for.
    ASSERT_GE(lines.size(), 2u);
    CString joined;
    // Wrapping replaces a space by a line break and loses nothing else. Joining the lines with
    // single spaces must therefore give the text that was set.
    for (const CString& line : lines)
        joined += joined.IsEmpty() ? line : " " + line;
    EXPECT_EQ(joined, CString("alpha beta gamma delta"));
    EXPECT_NE(box.GetWordWrappedText().Find("\r\n"), -1);
    // The parent sits at the screen's origin, so client and screen coordinates agree here. The
    // next test moves the parent to tell them apart.
    EXPECT_EQ(box.GetTextRect(), CRect(10, 10, 70, 200));
    LOGFONT font;
    box.GetTextFont(font);
    // In a LOGFONT a negative height is the height of the characters without the internal leading;
    // logical height 12 at scale 1.0 gives -12.
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_STREQ(font.lfFaceName, "DejaVu Sans");

    // The text outlives the window.
    box.HideControl();
    EXPECT_EQ(box.GetControlWnd(), nullptr);
    EXPECT_EQ(box.GetText(), CString("alpha beta gamma delta"));

    CMPTextControl point;
    // Given a point instead of a rectangle, the control takes its size from the text. Only the
    // line break in the text splits it, so "two words" stays together.
    ASSERT_TRUE(point.ShowControl(POINT{20, 30}, &parent, 2.0, attributes, "one\r\ntwo words"));
    EXPECT_EQ(point.GetStringArray().size(), 2u);
    const CRect rect = point.GetTextRect();
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 30);
    EXPECT_GT(rect.Width(), 0);
    // At scale 2.0 the height 12 becomes 24 for a line, so two lines need at least 48.
    EXPECT_GE(rect.Height(), 2 * 24);
}

TEST(CMPTextControl, GivesItsRectangleOnTheScreenAndLogsWhatChangesIt)
{
    CHostWnd parent;
    ASSERT_TRUE(parent.CreateHost("host", nullptr, RECT{100, 50, 500, 350}));
    CFontAttributes attributes;
    CMPTextControl box;
    ASSERT_TRUE(box.ShowControl(RECT{10, 20, 70, 80}, &parent, 1.0, attributes));
    // The expected rectangle is converted through the parent, which does not sit at the origin. A
    // result left in client coordinates would fail here.
    CRect onScreen(10, 20, 70, 80);
    parent.ClientToScreen(&onScreen);
    EXPECT_EQ(box.GetTextRect(), onScreen);

    box.SetText("a b");
    box.SetFontAttributes(attributes);
    box.GetWordWrappedText(); // reading changes nothing
    box.HideControl();
    // The same object can be shown again after hiding, this time at a point. The text passed along
    // becomes part of this one log entry and adds no SetText entry of its own.
    box.ShowControl(POINT{5, 6}, &parent, 1.0, attributes, "a b");
    const std::vector<CString> expected = {"ShowControl rect (10, 20, 70, 80)", "SetText a b", "SetFontAttributes",
                                           "HideControl", "ShowControl point (5, 6) a b"};
    // The whole log is compared, so the order counts, and an entry from GetTextRect or
    // GetWordWrappedText would make it fail.
    EXPECT_EQ(box.GetCallLog(), expected);
    box.ClearCallLog();
    EXPECT_TRUE(box.GetCallLog().empty());
}

TEST(CPlenairFrame, KeepsACopyOfTheShapeShown)
{
    CPlenairFrame frame;
    auto shape = std::make_unique<CSDOPolygon>();
    CSDOLineDesc line;
    line.m_Color = 0x0000FF;
    shape->SetLineDesc(line);
    frame.SetDrawAttr(shape.get(), 3, true, false);
    // The source is destroyed before the frame is asked for its shape. A frame that kept only the
    // pointer would now read freed memory.
    shape.reset();
    ASSERT_NE(frame.GetDrawAttrShape(), nullptr);
    EXPECT_EQ(frame.GetDrawAttrShape()->GetLineDesc().m_Color, 0x0000FFu);
    EXPECT_EQ(frame.GetDrawAttrType(), 3);
    frame.SetIndeterminate(true);
    EXPECT_TRUE(frame.IsIndeterminate());
    frame.SetDrawAttr(nullptr, -1, false, false);
    EXPECT_EQ(frame.GetDrawAttrShape(), nullptr);
    // The count goes up with each SetDrawAttr, the one with a null shape included, and
    // SetIndeterminate does not add to it.
    EXPECT_EQ(frame.GetDrawAttrCount(), 2);
}

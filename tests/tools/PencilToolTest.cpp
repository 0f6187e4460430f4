// The pencil: strokes closed on the first node, joins, the keep question, contours with their
// elevation, and the contour dialog's Save.
#include "tools/MVPencilTool.h"

#include "ToolsHost.h"
#include "display/MapMessages.h"
#include "platform/win/Controls.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntivelTypes.h"
#include "tools/DigitizeContoursDlg.h"
#include "tools/PointToolStrategies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The two keys share the major number and differ in the minor one. Only the contour key is used
// where a test expects DrawingContours and the elevation handling.
constexpr DWORD kLineType = MakeEntityTypeKey(20, 100);
constexpr DWORD kContourType = MakeEntityTypeKey(20, 200);
constexpr UINT kEscape = 27;

/// A snap strategy under the test's control: active or not, snapping or not, at a pixel.
class CScriptedSnap : public CPTSMVSnap
{
public:
    // The radius of 10 pixels is what the closing tests measure against: a press closes below it,
    // a double click also exactly at it.
    explicit CScriptedSnap(CMapDisplay* display) : CPTSMVSnap(display) { SetRadius(10); }
    bool GetActive() const override { return active; }
    // Ignores its argument and publishes the scripted fields. The point and index are set even
    // when not snapping, so only the Snapped bit tells whether they count.
    void CalcCurrentPointStatus(DWORD) override
    {
        SetStatus(snapping ? PTSStatus::Snapped : 0);
        SetStatusPoint(at);
        SetIndex(index);
    }
    // Makes a new entity on each call while snapping; null means there is nothing to join at this
    // point.
    CEntity* GetNewEntity() const override { return snapping ? new CEntity() : nullptr; }

    bool active = false;
    bool snapping = false;
    // The pixel reported as the snapped position, which may differ from the pixel clicked.
    CPoint at{0, 0};
    // The node index reported for the snapped entity. It comes back as firstIndex or secondIndex
    // of the join.
    DWORD index = 0;
};

class PencilToolTest : public ::testing::Test
{
protected:
    PencilToolTest()
    {
        // The list manager takes ownership through the unique_ptr. The fixture keeps only a raw
        // pointer for scripting, valid as long as the manager holds the strategy.
        snap = static_cast<CScriptedSnap*>(
            host.Display().GetPTSListManager().AddStrategy(std::make_unique<CScriptedSnap>(&host.Display())));
        host.SetPencil(kLineType, mpLine);
    }
    /// A click: press and release at the pixel.
    void Click(CMVPencilTool& tool, CPoint point)
    {
        // 0x0001 is MK_LBUTTON: the button counts as down during the press and as up in the
        // release, which carries 0.
        tool.OnLButtonDown(0x0001, point, point);
        tool.OnLButtonUp(0, point, point);
    }

    /// The contour dialog of the tool, opened, with its texts.
    CDigitizeContoursDlg& Contours(CMVPencilTool& tool, const char* elevation, const char* interval)
    {
        // Opening comes first, since the getter is expected to yield a dialog only afterwards.
        // Both texts are set on each call, so a test starts from known values.
        tool.OpenDigitContoursDialog();
        CDigitizeContoursDlg* dialog = tool.GetDigitContoursDialog();
        EXPECT_NE(dialog, nullptr);
        dialog->SetDlgItemText(CDigitizeContoursDlg::IDC_ELEVATION, elevation);
        dialog->SetDlgItemText(CDigitizeContoursDlg::IDC_INTERVAL, interval);
        return *dialog;
    }
    static CString Text(const CDialog& dialog, UINT id)
    {
        CString text;
        dialog.GetDlgItemText(static_cast<int>(id), text);
        return text;
    }
    static void ChooseType(CDigitizeContoursDlg& dialog, int line)
    {
        auto* combo = dynamic_cast<CComboBox*>(dialog.GetDlgItem(CDigitizeContoursDlg::IDC_CONTOUR_TYPE));
        ASSERT_NE(combo, nullptr);
        combo->SetCurSel(line);
    }

    ToolsHost host;
    CScriptedSnap* snap = nullptr;
};

} // namespace

TEST(CMVPencilTool, ClosesWhenTheTruncatedDistanceIsBelowTheRadius)
{
    struct Case
    {
        int squared;
        UINT radius;
        bool closes;
    };
    // The comparison is strict: 99 has a root of 9.95, cut to 9, which is below 10, while 100
    // gives exactly 10 and stays open. A radius of 0 never closes, not even at distance 0.
    const Case cases[] = {{99, 10, true}, {100, 10, false}, {0, 10, true}, {0, 0, false}, {3, 2, true}, {4, 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CMVPencilTool::WithinRadius(c.squared, c.radius), c.closes) << c.squared << " " << c.radius;
}

// Closing takes three conditions together: a snap mode other than off, at least three nodes, and a
// press closer than the radius. The strategy stays inactive here, so its snap mode alone is enough
// to enable closing.
TEST_F(PencilToolTest, APressNearTheFirstNodeClosesOnlyWithSnappingAndThreeNodes)
{
    CMVPencilTool tool(&host.Display());
    EXPECT_EQ(tool.GetDrawToolMode(), 20);
    snap->SetSnapMode(snapNearestNode);
    const CPoint first(100, 100);
    Click(tool, first);
    Click(tool, CPoint(150, 100));
    // Two nodes: a press near the first node is one more node.
    Click(tool, CPoint(107, 107));
    // (107, 107) is at squared distance 49 + 49 = 98 and so within the radius, but with two nodes
    // laid it still becomes the third.
    EXPECT_EQ(tool.GetPoints().GetSize(), 3);
    EXPECT_TRUE(host.Display().created.empty());
    // Three nodes: squared distance 98 (truncated root 9) closes, 100 does not.
    Click(tool, CPoint(110, 100));
    EXPECT_EQ(tool.GetPoints().GetSize(), 4);
    Click(tool, CPoint(107, 93));
    ASSERT_EQ(host.Display().created.size(), 1u);
    EXPECT_EQ(host.Display().created[0].kind, "polyline");
    EXPECT_EQ(host.Display().created[0].close, 1);
    // The closing press adds no node and the first node is not repeated. The closure travels in
    // the close flag alone.
    EXPECT_EQ(host.Display().created[0].points.GetSize(), 4);
    EXPECT_EQ(host.Display().created[0].elevation, CDigitizeContoursDlg::kNoElevation);
    EXPECT_FALSE(tool.DrawInProgress());

    // Without a snap mode the same press is a node.
    snap->SetSnapMode(snapOff);
    for (CPoint p : {first, CPoint(150, 100), CPoint(150, 150), CPoint(101, 101)})
        Click(tool, p);
    // (101, 101) is at squared distance 2, well within the radius, yet it is laid as the fourth
    // node because the snap mode is off.
    EXPECT_EQ(tool.GetPoints().GetSize(), 4);
    EXPECT_EQ(host.Display().created.size(), 1u);
}

// A snapped press starts a stroke on an entity, and a later snapped press ends it there without a
// call to EndDrawing. The flags differ in one digit: 0x0222 when the start was on an entity,
// 0x0122 when it was free.
TEST_F(PencilToolTest, JoinFlagsTellWhetherTheStrokeStartedOnAnEntity)
{
    CMVPencilTool tool(&host.Display());
    snap->SetSnapMode(snapNearestEndNode);
    snap->active = true;

    // Started on an end node, ended on another: both ends join.
    snap->snapping = true;
    snap->index = 4;
    snap->at = CPoint(20, 20);
    Click(tool, CPoint(21, 21));
    // Snapping is off for the middle click so that it lays a plain node instead of ending the
    // stroke on an entity.
    snap->snapping = false;
    Click(tool, CPoint(60, 20));
    snap->snapping = true;
    snap->index = 0;
    snap->at = CPoint(100, 20);
    Click(tool, CPoint(101, 22));
    ASSERT_EQ(host.Display().created.size(), 1u);
    // The indices keep the drawing order: 4 from the start, 0 from the end. An index of 0 is a
    // valid node, so hasSecond is what tells that a second entity takes part.
    Creation joined = host.Display().created[0];
    EXPECT_EQ(joined.kind, "join");
    EXPECT_EQ(joined.joinFlags, 0x0222);
    EXPECT_EQ(joined.firstIndex, 4);
    EXPECT_EQ(joined.secondIndex, 0);
    EXPECT_TRUE(joined.hasSecond);
    // The two snapped presses count as points of the stroke, along with the free one between them.
    EXPECT_EQ(joined.points.GetSize(), 3);

    // Started freely, ended on an end node: only the end joins.
    snap->snapping = false;
    Click(tool, CPoint(30, 200));
    Click(tool, CPoint(60, 200));
    snap->snapping = true;
    snap->index = 7;
    // The scripted pixel still stands at (100, 20) from the first stroke. This part checks the
    // flags and the indices, not the positions.
    Click(tool, CPoint(90, 200));
    ASSERT_EQ(host.Display().created.size(), 2u);
    joined = host.Display().created[1];
    EXPECT_EQ(joined.joinFlags, 0x0122);
    // With a free start, the entity at the end is the only one and moves into the first slot.
    EXPECT_EQ(joined.firstIndex, 7);
    EXPECT_FALSE(joined.hasSecond);
}

TEST_F(PencilToolTest, EscapeAsksToKeepTheStroke)
{
    host.SetPencil(MakeEntityTypeKey(20, 300), mpPolygon);
    CMVPencilTool tool(&host.Display());

    // Yes: the polygon is made closed and the tool stays.
    Click(tool, CPoint(10, 10));
    Click(tool, CPoint(50, 10));
    // The answer has to be queued before the key, because the question is asked inside OnKeyDown.
    host.ui.Answer(IDYES);
    tool.OnKeyDown(kEscape, 1, 0);
    ASSERT_EQ(host.ui.Texts().size(), 1u);
    EXPECT_EQ(host.ui.Texts()[0], "Do you want to keep the entity you are currently drawing?");
    ASSERT_EQ(host.Display().created.size(), 1u);
    EXPECT_EQ(host.Display().created[0].kind, "polygon");
    // Two nodes are enough here, and the polygon is closed although neither press was near the
    // first node.
    EXPECT_EQ(host.Display().created[0].close, 1);
    EXPECT_EQ(host.Count(WM_MAP_TOOL_TERMINATED), 0u);

    // No: the stroke is dropped and the tool ends.
    Click(tool, CPoint(10, 10));
    host.ui.Answer(IDNO);
    tool.OnKeyDown(kEscape, 1, 0);
    EXPECT_EQ(host.Display().created.size(), 1u);
    EXPECT_FALSE(tool.DrawInProgress());
    EXPECT_EQ(host.Count(WM_MAP_TOOL_TERMINATED), 1u);

    // Idle: nothing to ask.
    tool.OnKeyDown(kEscape, 1, 0);
    // Still the two questions of the Yes and No rounds. The idle Escape ends the tool at once,
    // which raises the count of termination messages to two.
    EXPECT_EQ(host.ui.Texts().size(), 2u);
    EXPECT_EQ(host.Count(WM_MAP_TOOL_TERMINATED), 2u);
}

TEST_F(PencilToolTest, WithoutADescriptionNothingIsMade)
{
    host.Display().SetPencilEntityDesc(nullptr);
    CMVPencilTool tool(&host.Display());
    Click(tool, CPoint(10, 10));
    Click(tool, CPoint(50, 10));
    // Ending must clear the stroke even when nothing can be made from it; otherwise the tool would
    // stay in the middle of a drawing.
    tool.EndDrawing(CPoint(0, 0), 1);
    EXPECT_TRUE(host.Display().created.empty());
    EXPECT_FALSE(tool.DrawInProgress());

    host.SetPencil(MakeEntityTypeKey(2000, 200), mpPoint);
    // The description is cleared again after SetPencil, and the object kind with it, so a click
    // with a point type has nothing to create from.
    host.Display().SetPencilEntityDesc(nullptr);
    host.Display().SetPencilObjectKind(0);
    Click(tool, CPoint(10, 10));
    EXPECT_TRUE(host.Display().created.empty());
}

// The whole text must be a number: signs inside, a second point, letters and leading blanks are
// refused. Empty is a result of its own because a contour may be drawn without an elevation,
// whereas an invalid text stops the drawing.
TEST(ElevationText, OnlyAWholeNumberIsAnElevation)
{
    struct Case
    {
        const char* text;
        ElevationText kind;
        double value;
    };
    const double none = CDigitizeContoursDlg::kNoElevation;
    const Case cases[] = {
        {"12.50", ElevationText::Number, 12.5}, {"-3", ElevationText::Number, -3.0},
        {"100", ElevationText::Number, 100.0},  {"", ElevationText::Empty, none},
        {"1-2.3", ElevationText::Invalid, none}, {"12a", ElevationText::Invalid, none},
        {"1.2.3", ElevationText::Invalid, none}, {"-", ElevationText::Invalid, none},
        {".", ElevationText::Invalid, none},    {" 12", ElevationText::Invalid, none},
    };
    for (const Case& c : cases) {
        // Starts at 0, which no case expects, so the check below also proves that the value is
        // written for empty and invalid texts.
        double value = 0.0;
        EXPECT_EQ(ParseElevationText(c.text, value), c.kind) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// The result has as many decimals as the longer of the two texts: "12.50" and "5" give two, hence
// "17.50", while "12" and "2.5" give one, hence "14.5". A trailing point counts as no decimals,
// and an empty elevation or interval gives an empty text.
TEST(ElevationText, StepsKeepTheLongerDecimals)
{
    struct Case
    {
        const char* elevation;
        const char* interval;
        bool up;
        const char* next;
    };
    const Case cases[] = {
        {"12.50", "5", true, "17.50"}, {"12", "2.5", true, "14.5"}, {"100", "25", true, "125"},
        {"12.50", "5", false, "7.50"}, {"10.", "5", true, "15"},    {"", "5", true, ""},
        {"12", "", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepElevationText(c.elevation, c.interval, c.up), c.next) << c.elevation << " " << c.interval;
}

TEST_F(PencilToolTest, ContoursTakeTheElevationThenStepIt)
{
    host.SetPencil(kContourType, mpLine);
    CMVPencilTool tool(&host.Display());
    EXPECT_TRUE(tool.DrawingContours());
    CDigitizeContoursDlg& dialog = Contours(tool, "12.50", "5");
    EXPECT_TRUE(tool.IsDigitContoursDialogOpen());
    CString title;
    dialog.GetWindowText(title);
    EXPECT_EQ(title, "Draw Contours");

    Click(tool, CPoint(10, 10));
    Click(tool, CPoint(50, 10));
    // The type is chosen after the nodes are laid, so it must be read when the stroke ends and not
    // when it begins.
    ChooseType(dialog, 1);
    tool.EndDrawing(CPoint(0, 0), 0);
    ASSERT_EQ(host.Display().created.size(), 1u);
    // The contour gets the value shown before the step. Only then does the dialog move on, from
    // 12.50 by 5 to 17.50.
    EXPECT_EQ(host.Display().created[0].elevation, 12.5);
    EXPECT_EQ(host.Display().created[0].close, 1); // the dialog's type: Closed
    EXPECT_EQ(Text(dialog, CDigitizeContoursDlg::IDC_ELEVATION), "17.50");

    // An elevation that is no number: reported, nothing made, nothing stepped, the stroke kept.
    dialog.SetDlgItemText(CDigitizeContoursDlg::IDC_ELEVATION, "1-2.3");
    Click(tool, CPoint(10, 10));
    Click(tool, CPoint(50, 10));
    tool.EndDrawing(CPoint(0, 0), 0);
    EXPECT_EQ(host.ui.CountContaining("Please enter a valid elevation value!"), 1u);
    EXPECT_EQ(host.ui.Shown().back().caption, "Error!");
    EXPECT_EQ(host.Display().created.size(), 1u);
    EXPECT_EQ(Text(dialog, CDigitizeContoursDlg::IDC_ELEVATION), "1-2.3");
    // Both nodes survive the refusal, so the user can correct the elevation without drawing again.
    EXPECT_EQ(tool.GetPoints().GetSize(), 2);

    // Mended, the same stroke ends.
    dialog.SetDlgItemText(CDigitizeContoursDlg::IDC_ELEVATION, "12");
    dialog.SetDlgItemText(CDigitizeContoursDlg::IDC_INTERVAL, "2.5");
    tool.EndDrawing(CPoint(0, 0), 0);
    ASSERT_EQ(host.Display().created.size(), 2u);
    EXPECT_EQ(host.Display().created[1].elevation, 12.0);
    EXPECT_EQ(host.Display().created[1].points.GetSize(), 2);
    EXPECT_EQ(Text(dialog, CDigitizeContoursDlg::IDC_ELEVATION), "14.5");

    // An empty elevation: a contour without elevation, no message.
    dialog.SetDlgItemText(CDigitizeContoursDlg::IDC_ELEVATION, "");
    Click(tool, CPoint(10, 10));
    // One node is enough for the contour to be handed over here.
    tool.EndDrawing(CPoint(0, 0), 0);
    ASSERT_EQ(host.Display().created.size(), 3u);
    EXPECT_EQ(host.Display().created[2].elevation, CDigitizeContoursDlg::kNoElevation);
    // The count is still the one from the invalid text, so the empty elevation added no message.
    EXPECT_EQ(host.ui.CountContaining("valid elevation"), 1u);

    // Close hides the dialog; the tool keeps it.
    dialog.PressButton(IDCANCEL);
    EXPECT_FALSE(tool.IsDigitContoursDialogOpen());
    EXPECT_NE(tool.GetDigitContoursDialog(), nullptr);
}

// Save depends on the state: a stroke in progress is ended, a single selected entity is sent to
// the host, and two selected entities are left alone. Only an entity of the contour type is closed
// on the way.
TEST_F(PencilToolTest, SaveClosesASelectedContourOnceAndHandsItToTheHost)
{
    host.SetPencil(kContourType, mpLine);
    CMVPencilTool tool(&host.Display());
    CDigitizeContoursDlg& dialog = Contours(tool, "", "");
    ChooseType(dialog, 1);
    std::vector<int> nodesSent;
    // The node count is recorded while the message is being handled, so later changes to the
    // entity cannot alter what was seen.
    host.onMessage = [&](const ToolMessage& m) {
        if (m.message == WM_MAP_CONTOUR_EDITED)
            nodesSent.push_back(MapMessage::EntityOf(m.lParam)->NodeCount());
    };
    const CEntityDesc contourDesc(kContourType, "Contour", "", mpLine);
    const CEntityDesc lineDesc(kLineType, "Line", "", mpLine);
    // Builds an open outline of three nodes, so a count of 4 in the message means that a closing
    // node was added and 3 that the entity went through unchanged.
    auto makeEntity = [](const CEntityDesc& desc) {
        auto entity = std::make_unique<CEntity>(desc, nullptr, nullptr);
        entity->AddNode(0, 0, 0);
        entity->AddNode(10, 0, 0);
        entity->AddNode(10, 10, 0);
        return entity;
    };
    // The list only passes pointers on; the entities stay owned by the unique_ptrs of the test.
    auto select = [&](std::vector<CEntity*> entities) {
        CEntities list;
        for (CEntity* e : entities)
            list.AddTail(e);
        host.Display().AddEntitiesToSelection(&list, false);
    };
    dialog.SetDlgItemText(CDigitizeContoursDlg::IDC_ELEVATION, "250");

    auto contour = makeEntity(contourDesc);
    select({contour.get()});
    ASSERT_TRUE(dialog.PressButton(CDigitizeContoursDlg::IDC_SAVE));
    ASSERT_EQ(nodesSent, std::vector<int>{4});
    // A successful Save also empties the selection, which is why the entity is selected again
    // before each further round.
    EXPECT_EQ(host.Display().GetSelectedEntities()->GetCount(), 0);

    // Saved again, the closed contour gains nothing more.
    contour->AddNode(0, 0, 0);
    // The node just added closes the contour by hand. Its last node now equals its first, so Save
    // must send four nodes and not five.
    select({contour.get()});
    dialog.PressButton(CDigitizeContoursDlg::IDC_SAVE);
    EXPECT_EQ(nodesSent, (std::vector<int>{4, 4}));

    // Another type is handed over unchanged.
    auto line = makeEntity(lineDesc);
    select({line.get()});
    dialog.PressButton(CDigitizeContoursDlg::IDC_SAVE);
    EXPECT_EQ(nodesSent, (std::vector<int>{4, 4, 3}));
    EXPECT_EQ(host.Display().GetSelectedEntities()->GetCount(), 0);

    // Two selected: nothing.
    auto other = makeEntity(lineDesc);
    other->AddNode(20, 20, 0);
    select({line.get(), other.get()});
    dialog.PressButton(CDigitizeContoursDlg::IDC_SAVE);
    EXPECT_EQ(nodesSent.size(), 3u);
    // The selection also stays as it was, in contrast to a Save that went through.
    EXPECT_EQ(host.Display().GetSelectedEntities()->GetCount(), 2);

    // With a stroke in progress Save ends it.
    host.Display().DeselectAll(false);
    Click(tool, CPoint(10, 10));
    Click(tool, CPoint(50, 10));
    dialog.PressButton(CDigitizeContoursDlg::IDC_SAVE);
    // The stroke becomes a new contour with the dialog's elevation of 250. No edit message is
    // sent, so the count of 3 stands.
    ASSERT_EQ(host.Display().created.size(), 1u);
    EXPECT_EQ(host.Display().created[0].elevation, 250.0);
    EXPECT_EQ(nodesSent.size(), 3u);
}

TEST_F(PencilToolTest, MenuGraysEndAndCloseAsTheStrokeAllows)
{
    CMVPencilTool tool(&host.Display());
    // Has to exist before the context menu is opened, since the items are read from what it
    // captured.
    ScopedMenuCapture capture;
    auto endAndClose = [&] {
        tool.OnContextMenu(&host.Window(), nullptr, CPoint(5, 5), CPoint(5, 5));
        std::vector<std::string> found;
        // Only the start of the text is compared, so an item is found both with and without its
        // "[grayed]" suffix.
        for (const std::string& item : capture.menus.back())
            if (item.rfind("End", 0) == 0 || item.rfind("Close", 0) == 0)
                found.push_back(item);
        return found;
    };
    using Items = std::vector<std::string>;
    EXPECT_EQ(endAndClose(), (Items{"End [grayed]", "Close [grayed]"}));
    // The pencil's items stand before "Deselect All".
    const Items& menu = capture.menus.back();
    const auto spacing = std::find(menu.begin(), menu.end(), "Node Spacing Options...");
    // Must hold before the seven items are copied, because the range starts at this iterator.
    ASSERT_NE(spacing, menu.end());
    EXPECT_EQ(Items(spacing, spacing + 7), (Items{"Node Spacing Options...", "-", "End [grayed]", "Close [grayed]",
                                                  "Quit Pencil Tool", "-", "Deselect All"}));

    Click(tool, CPoint(10, 10));
    // A single node is enough to enable both items.
    EXPECT_EQ(endAndClose(), (Items{"End", "Close"}));
}

// While the button is down, a move lays a node only when it is far enough from the last one laid.
// From 10, the move to 12 is too short and the one to 20 is enough, and the next distance is
// measured from 20.
TEST_F(PencilToolTest, DraggingLaysNodesAtTheNodeSpacing)
{
    host.Display().SetSamplingRadius(5);
    CMVPencilTool tool(&host.Display());
    tool.OnLButtonDown(0x0001, CPoint(10, 10), CPoint(10, 10));
    for (int x : {12, 20, 30, 31})
        tool.OnMouseMove(0x0001, CPoint(x, 10), CPoint(x, 10));
    EXPECT_EQ(tool.GetPoints().GetSize(), 3); // 10, 20, 30: 12 and 31 are too close
    // The release is only 3 pixels from the node at 30, below the spacing of 5, yet it lays a
    // node: the spacing limits moves, not the end of a drag.
    tool.OnLButtonUp(0, CPoint(33, 10), CPoint(33, 10));
    ASSERT_EQ(tool.GetPoints().GetSize(), 4); // the release ends the drag where it is
    // The tool's points are converted back to pixels before the comparison.
    EXPECT_EQ(host.Pixel(tool.GetPoints().GetAt(3).x, tool.GetPoints().GetAt(3).y), CPoint(33, 10));

    // With the button up a move draws the rubber line from the last node.
    tool.OnMouseMove(0, CPoint(60, 40), CPoint(60, 40));
    // Four integers: x and y of the start, then x and y of the end.
    const int* line = host.Display().GetTrackLine();
    EXPECT_EQ(CPoint(line[0], line[1]), CPoint(33, 10));
    EXPECT_EQ(CPoint(line[2], line[3]), CPoint(60, 40));

    // A release outside the view reaches the tool as a move without the button.
    tool.OnLButtonDown(0x0001, CPoint(60, 40), CPoint(60, 40));
    tool.OnMouseMove(0, CPoint(70, 40), CPoint(70, 40));
    // The press laid the fifth node. The move without the button ends the drag and adds none,
    // although it is 10 pixels away.
    EXPECT_FALSE(tool.GetMouseDown());
    EXPECT_EQ(tool.GetPoints().GetSize(), 5);
}

TEST_F(PencilToolTest, ADoubleClickEndsTheStroke)
{
    struct Case
    {
        const char* name;
        int geometry;
        CPoint last;   // where the double click happens
        UINT flags;
        int nodes;     // nodes handed over
        int close;
    };
    // In the first case the last press is at squared distance 100, so it does not close and
    // becomes a fourth node. The double click there accepts the exact radius, drops that node and
    // closes with three. Far away all four stay, and a polygon closes unless Shift (0x0004) is
    // held.
    const Case cases[] = {
        {"line, exactly the radius from the first node", mpLine, CPoint(110, 100), 0, 3, 1},
        {"line, far from the first node", mpLine, CPoint(200, 200), 0, 4, 0},
        {"polygon, far", mpPolygon, CPoint(200, 200), 0, 4, 1},
        {"polygon, far, Shift", mpPolygon, CPoint(200, 200), 0x0004, 4, 0},
    };
    snap->active = true;
    snap->SetSnapMode(snapNearestNode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetPencil(c.geometry == mpLine ? kLineType : MakeEntityTypeKey(20, 300), c.geometry);
        // The host is shared by all cases, so earlier creations are removed to let the count of
        // one hold for each.
        host.Display().created.clear();
        CMVPencilTool tool(&host.Display());
        for (CPoint p : {CPoint(100, 100), CPoint(150, 100), CPoint(150, 150), c.last})
            Click(tool, p);
        // The double click lays no further node: after four clicks, four nodes are handed over in
        // the far cases.
        tool.OnLButtonDblClk(c.flags, c.last, c.last);
        ASSERT_EQ(host.Display().created.size(), 1u);
        EXPECT_EQ(host.Display().created[0].points.GetSize(), c.nodes);
        EXPECT_EQ(host.Display().created[0].close, c.close);
        EXPECT_FALSE(tool.DrawInProgress());
    }
}

TEST_F(PencilToolTest, ANewEntityWithDataAttributesAsksTheHostToOpenThem)
{
    const CEntityDesc desc(MakeEntityTypeKey(2300, 200), "Lease", "", mpPolygon);
    CEntity lease(desc, nullptr, nullptr);
    // Plays the part of the host: it selects an entity during the creation, so the tool finds it
    // selected once the stroke is done and can ask for its data attributes.
    host.Display().onCreated = [&](const Creation&) {
        CEntities list;
        list.AddTail(&lease);
        host.Display().AddEntitiesToSelection(&list, false);
    };
    CMVPencilTool tool(&host.Display());
    Click(tool, CPoint(10, 10));
    Click(tool, CPoint(50, 10));
    tool.EndDrawing(CPoint(0, 0), 0);
    EXPECT_EQ(host.Count(WM_MAP_OPEN_DATA_ATTRIBUTES), 1u);
    // The hook refers to the local entity, so it is removed before that goes out of scope.
    host.Display().onCreated = nullptr;
}

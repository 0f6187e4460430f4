// Interactive tracking: rubber bands through the control's track loops, resizes, rotation,
// the tracking line and a node drag, with the mouse scripted through the window's queue.
#include "DisplayHost.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/Messages.h"
#include "sheets/SheetTypes.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/EntityCorrections.h"
#include "tools/NodeCommands.h"
#include "tools/PointToolStrategies.h"

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Holds a display over one fault whose middle node is at (400000, 3300000), where the tests click.
// Helpers script the mouse and read back pixels, so that outlines can be checked on the window
// itself.
class TrackingTest : public DisplayTest
{
protected:
    TrackingTest()
    {
        layer = &MakeLayer("A", {"faults AF"});
        AddLine(*layer, "AF", {{395000.0, 3295000.0}, {400000.0, 3300000.0}, {405000.0, 3295000.0}});
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layer, nullptr);
        host.Pump();
        // Map units per pixel, read after the layer is in, as sizes below are given in pixels
        // times s.
        s = display.PixelToMapLength(1);
        CRect client;
        display.GetMapWnd()->GetClientRect(&client);
        width = client.Width();
        height = client.Height();
    }

    // The display belongs to the host. It is fetched through it each time and not stored.
    CMapDisplay& Display() { return host.Display(); }
    HWND Map() { return Display().GetMapWnd()->GetSafeHwnd(); }
    // Paints over the map, so that a pixel that is not white afterwards was drawn by the tracking
    // under test.
    void Blank()
    {
        CDC* dc = Display().GetOcxDC();
        dc->FillSolidRect(0, 0, width, height, 0xFFFFFF);
        Display().ReleaseOcxDC(dc);
    }
    // Reads the window row by row, (x, y) at index y * width + x. Comparing two of these finds a
    // single pixel left behind by an outline that was not erased.
    std::vector<COLORREF> Pixels()
    {
        std::vector<COLORREF> out;
        CDC* dc = Display().GetOcxDC();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(dc->GetPixel(x, y));
        Display().ReleaseOcxDC(dc);
        return out;
    }
    // Anything but white counts, which has a meaning only after Blank.
    bool Dark(int x, int y)
    {
        CDC* dc = Display().GetOcxDC();
        const COLORREF c = dc->GetPixel(x, y);
        Display().ReleaseOcxDC(dc);
        return c != 0xFFFFFF;
    }
    // A dark pixel at (x, y) or one above or below it (where a slanted line rounds).
    bool DarkNear(int x, int y) { return Dark(x, y - 1) || Dark(x, y) || Dark(x, y + 1); }
    // The press that starts a track loop reaches the window; the rest waits in the queue.
    void Press(CPoint p) { ::SendMessage(Map(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    // Goes into the queue and is not handled until a loop takes it out. Events must therefore be
    // posted before the blocking track call that is to read them, and in the order in which it
    // should see them.
    void Post(UINT message, CPoint p, WPARAM flags = 0) { ::PostMessage(Map(), message, flags, MAKELPARAM(p.x, p.y)); }
    // Uses the display's own conversion, so expected coordinates can be compared exactly with
    // those a track loop returns.
    tagDPNT2D ToMap(CPoint p)
    {
        tagDPNT2D m;
        Display().PixelToMap(p.x, p.y, m.x, m.y);
        return m;
    }

    // Declared before the host, which holds the display that is given its address, so it is
    // destroyed later.
    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CDisplayTestDoc* layer = nullptr;
    double s = 0.0;
    int width = 0;
    int height = 0;
};

} // namespace

// The track calls return only when their loop has read its closing event, a double click for the
// polygon and a button-up for the rectangle. The complete gesture is therefore queued beforehand.
TEST_F(TrackingTest, PolygonOfFourClicksIsClosedAndRectanglesComeFromDragsAndClicks)
{
    const std::vector<CPoint> corners{{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    Press(corners[0]);
    // Starts at 1 because the first corner is the press that was already sent and is passed to
    // TrackPolygon as its start.
    for (size_t i = 1; i < corners.size(); ++i) {
        Post(WM_LBUTTONDOWN, corners[i], MK_LBUTTON);
        Post(WM_LBUTTONUP, corners[i]);
    }
    // The double click repeats the last corner to end the polygon. The count below shows that it
    // adds no extra point.
    Post(WM_LBUTTONDBLCLK, corners.back(), MK_LBUTTON);
    Post(WM_LBUTTONUP, corners.back());
    long count = -1;
    // The array is handed over to the caller, who must free it with delete[], as this unique_ptr
    // does.
    std::unique_ptr<tagDPNT2D[]> points(Display().TrackPolygon(0, corners[0], count));
    ASSERT_NE(points, nullptr);
    // Four corners and the closing point. It has to be certain before the loop reads points[4].
    ASSERT_EQ(count, 5);
    for (int i = 0; i < 5; ++i) {
        // i % 4 makes the fifth point compare with the first corner, which is what closed means
        // here.
        const tagDPNT2D expected = ToMap(corners[static_cast<size_t>(i % 4)]);
        EXPECT_DOUBLE_EQ(points[i].x, expected.x) << i;
        EXPECT_DOUBLE_EQ(points[i].y, expected.y) << i;
    }

    host.Pump(); // the button-up that follows the double click goes to the window

    // A drag gives its rectangle, a click the zero one at the press point.
    Press(CPoint(100, 100));
    // The button flag is set on the move as it would be during a real drag. The button-up at the
    // same place then ends the loop.
    Post(WM_MOUSEMOVE, CPoint(150, 130), MK_LBUTTON);
    Post(WM_LBUTTONUP, CPoint(150, 130));
    const tagDRECT dragged = Display().TrackRectangle(MK_LBUTTON, CPoint(100, 100));
    const tagDPNT2D a = ToMap(CPoint(100, 100)), b = ToMap(CPoint(150, 130));
    EXPECT_DOUBLE_EQ(dragged.left, a.x);
    EXPECT_DOUBLE_EQ(dragged.top, a.y);
    EXPECT_DOUBLE_EQ(dragged.right, b.x);
    EXPECT_DOUBLE_EQ(dragged.bottom, b.y);

    Press(CPoint(80, 90));
    Post(WM_LBUTTONUP, CPoint(80, 90));
    const tagDRECT clicked = Display().TrackRectangle(MK_LBUTTON, CPoint(80, 90));
    const tagDPNT2D c = ToMap(CPoint(80, 90));
    EXPECT_DOUBLE_EQ(clicked.left, c.x);
    EXPECT_DOUBLE_EQ(clicked.right, c.x);
    EXPECT_DOUBLE_EQ(clicked.top, c.y);
    EXPECT_DOUBLE_EQ(clicked.bottom, c.y);
}

// Each handle moves the edges it touches and leaves the others. With a point the edge goes to the
// point's coordinate, with a size it is set off from the opposite edge.
TEST_F(TrackingTest, EdgeRulesMoveTheEdgesOfTheirHandle)
{
    struct Case
    {
        mpResizeHandle handle;
        // The result is not normalised: the top handle moved to y 90 gives a top below the bottom
        // of 70.
        CRect byPoint; // (10, 20, 110, 70) with the point (5, 90)
        // The right edge becomes 10 + 30 = 40, the left one 110 - 30 = 80, the top 70 - 40 = 30
        // and the bottom 20 + 40 = 60.
        CRect bySize;  // the same with the size (30, 40)
    };
    // The last row is a value beyond the eight handles and must leave the rectangle as it was.
    const Case cases[] = {
        {mpResizeTop, {10, 90, 110, 70}, {10, 30, 110, 70}},
        {mpResizeTopRight, {10, 90, 5, 70}, {10, 30, 40, 70}},
        {mpResizeRight, {10, 20, 5, 70}, {10, 20, 40, 70}},
        {mpResizeBottomRight, {10, 20, 5, 90}, {10, 20, 40, 60}},
        {mpResizeBottom, {10, 20, 110, 90}, {10, 20, 110, 60}},
        {mpResizeBottomLeft, {5, 20, 110, 90}, {80, 20, 110, 60}},
        {mpResizeLeft, {5, 20, 110, 70}, {80, 20, 110, 70}},
        {mpResizeTopLeft, {5, 90, 110, 70}, {80, 30, 110, 70}},
        {static_cast<mpResizeHandle>(8), {10, 20, 110, 70}, {10, 20, 110, 70}},
    };
    for (const Case& c : cases) {
        CRect rect(10, 20, 110, 70);
        CMapDisplay::UpdateResizeRect(CPoint(5, 90), c.handle, rect);
        EXPECT_EQ(rect, c.byPoint) << c.handle;
        // The first call changed the rectangle in place, so it is set up again for the size.
        rect = CRect(10, 20, 110, 70);
        CMapDisplay::UpdateResizeRect(CSize(30, 40), c.handle, rect);
        EXPECT_EQ(rect, c.bySize) << c.handle;
    }
}

TEST_F(TrackingTest, HandleResizesKeepTheAspectWithShiftAndRefuseInversionAndEmptiness)
{
    // The outline in pixels, read back through the map units of GetResizeInfo.
    const auto size = [&] {
        // Each call gives the caller a new object to free. Widths come in map units, so dividing
        // by s and rounding restores whole pixels. A null result gives (-1, -1), which matches no
        // expected size.
        std::unique_ptr<CInfoResize> info(Display().GetResizeInfo());
        EXPECT_NE(info, nullptr);
        return info ? CSize(static_cast<int>(std::lround(info->GetWidth() / s)),
                            static_cast<int>(std::lround(info->GetHeight() / s)))
                    : CSize(-1, -1);
    };
    // 150 x 100 with Shift: dragged to a width of 300 it is 200 high.
    Display().StartResize(0, CRect(50, 50, 200, 150), mpResizeBottomRight, 0.0, true, true, false);
    EXPECT_EQ(Display().GetResizeMode(), mpResizeModeHandle);
    // The pointer is 300 right of the left edge but only 120 below the top. At the ratio of 150 to
    // 100 the width asks for the greater height, 300 * 100 / 150 = 200.
    Display().ContinueTrackMovement(MK_SHIFT, CPoint(350, 170));
    EXPECT_EQ(size(), CSize(300, 200));
    Display().EndTrackMovement(MK_SHIFT, CPoint(350, 170));
    // The mode ends with the drag, but the result stays available through GetResizeInfo until
    // later.
    EXPECT_EQ(Display().GetResizeMode(), mpResizeModeNone);
    EXPECT_EQ(size(), CSize(300, 200));
    std::unique_ptr<CInfoResize> info(Display().GetResizeInfo());
    EXPECT_EQ(info->GetHandle(), mpResizeBottomRight);

    // Aspect 0 on a rectangle of height 0 is 1.0: a locked drag stays square.
    Display().StartResize(0, CRect(50, 50, 130, 50), mpResizeBottomRight, 0.0, true, true, true);
    // No Shift is passed here; the lock comes from the last argument of StartResize. The pointer
    // asks for 100 by 40, and the larger side sets both.
    Display().ContinueResize(0, CPoint(150, 90));
    EXPECT_EQ(size(), CSize(100, 100));
    Display().EndResize(0, CPoint(150, 90));

    // The right handle dragged past the left edge: width 0, or 1 when empty is refused.
    Display().StartResize(0, CRect(50, 50, 200, 150), mpResizeRight, 0.0, false, true, false);
    // x 20 is 30 pixels left of the fixed edge at 50. The width stops at 0 and does not turn
    // negative or flip the rectangle.
    Display().ContinueResize(0, CPoint(20, 100));
    EXPECT_EQ(size(), CSize(0, 100));
    Display().EndResize(0, CPoint(20, 100));
    Display().StartResize(0, CRect(50, 50, 200, 150), mpResizeRight, 0.0, false, false, false);
    Display().ContinueResize(0, CPoint(20, 100));
    // The one difference from the case before is the flag that allows an empty result, and it
    // raises the smallest width from 0 to 1.
    EXPECT_EQ(size(), CSize(1, 100));
    Display().EndResize(0, CPoint(20, 100));
}

// The shape grows on both sides of its centre, so moving the top by some pixels moves the bottom
// by as many. Each step has to erase the outline before it, and the final comparison with the
// blank window proves that.
TEST_F(TrackingTest, CentredRectangleTopHandleChangesOnlyTheHeightAndLeavesNothingBehind)
{
    Blank();
    const std::vector<COLORREF> before = Pixels();
    // 60 x 40 pixels about (200, 150).
    Display().StartCenteredResize(0, CPoint(200, 150), 40 * s, 60 * s, sdoRectangle, mpResizeTop, 0);
    EXPECT_EQ(Display().GetResizeMode(), mpResizeModeCenteredRectangle);
    // At 60 by 40 about (200, 150) the outline spans x 170 to 230 and y 130 to 170, so this pixel
    // is on the left edge.
    EXPECT_TRUE(Dark(170, 150)) << "the start outline is shown";
    // The pointer is 50 above the centre, which makes the height 100, from y 100 to 200. Its x of
    // 215 must be ignored; had the width followed it, the left edge would now be at 185.
    Display().ContinueTrackMovement(0, CPoint(215, 100));
    EXPECT_TRUE(Dark(170, 110)) << "the left edge reaches up to the new top";
    EXPECT_TRUE(Dark(200, 100)) << "the new top";
    EXPECT_FALSE(Dark(200, 130)) << "the old top is erased";
    EXPECT_FALSE(Dark(185, 150)) << "the width stays 60";
    Display().ContinueTrackMovement(0, CPoint(230, 90));
    Display().EndTrackMovement(0, CPoint(230, 90));
    EXPECT_EQ(Display().GetResizeMode(), mpResizeModeNone);
    EXPECT_EQ(Pixels(), before);

    // Shift on a corner squares a rectangle, but not an ellipse; both end clean.
    Display().StartCenteredResize(MK_SHIFT, CPoint(200, 150), 40 * s, 60 * s, sdoEllipse, mpResizeBottomRight, 30);
    EXPECT_EQ(Display().GetResizeMode(), mpResizeModeCenteredEllipse);
    Display().ContinueTrackMovement(MK_SHIFT, CPoint(240, 160));
    // Ended without a mouse position, the shape ends at the corner shown.
    const std::vector<COLORREF> shown = Pixels();
    // Feeding the shown corner back must draw the same picture again, with Shift and a turned
    // ellipse as well. Otherwise the shape would jump when the drag ends.
    Display().ContinueTrackMovement(MK_SHIFT, Display().GetCenteredResizeCornerShown());
    EXPECT_EQ(Pixels(), shown);
    // The end point differs from the last one shown, so the outline to erase is the one on the
    // window and not one at this point.
    Display().EndTrackMovement(MK_SHIFT, CPoint(250, 170));
    EXPECT_EQ(Pixels(), before);
    Display().StartCenteredResize(MK_SHIFT, CPoint(200, 150), 40 * s, 60 * s, sdoRectangle, mpResizeBottomRight, 0);
    EXPECT_TRUE(Dark(170, 170)) << "squared to 60 x 60 at once";
    // The pointer is 40 across and 10 down from the centre. Shift takes the larger half, so the
    // square runs from x 160 to 240.
    Display().ContinueTrackMovement(MK_SHIFT, CPoint(240, 160));
    EXPECT_TRUE(Dark(160, 150)) << "80 x 80";
    EXPECT_FALSE(Dark(170, 170)) << "60 x 60 erased";
    Display().EndTrackMovement(MK_SHIFT, CPoint(240, 160));
    EXPECT_EQ(Pixels(), before);
}

// Angles are whole degrees, counted anticlockwise from the right and kept from 0 to 359. The grip
// starts at 0, so the slightest downward move crosses the wrap.
TEST_F(TrackingTest, RotationWrapsFrom359To0AndKeepsItsAngleOnTheCentre)
{
    Blank();
    const std::vector<COLORREF> before = Pixels();
    CPoint centre(200, 150), grip(300, 150);
    Display().StartRotate(0, centre, grip, 0, 40 * s, 100 * s);
    EXPECT_TRUE(Display().IsRotatingObject());
    // One pixel down over 100 across is about -0.57 degrees, which rounds to -1 and wraps to 359.
    Display().ContinueTrackMovement(0, CPoint(300, 151));
    EXPECT_EQ(Display().GetEndingRotation(), 359);
    Display().ContinueTrackMovement(0, CPoint(300, 150));
    EXPECT_EQ(Display().GetEndingRotation(), 0);
    // Straight up on the window is 90, although pixel y gets smaller there.
    Display().ContinueTrackMovement(0, CPoint(200, 50));
    EXPECT_EQ(Display().GetEndingRotation(), 90);
    Display().ContinueTrackMovement(0, centre);
    EXPECT_EQ(Display().GetEndingRotation(), 90) << "no angle on the centre";
    // The end call uses its own point, so the angle becomes 180 without a further move. The
    // starting angle is not changed by it.
    Display().EndTrackMovement(0, CPoint(100, 150));
    EXPECT_FALSE(Display().IsRotatingObject());
    EXPECT_EQ(Display().GetEndingRotation(), 180);
    EXPECT_EQ(Display().GetStartingRotation(), 0);
    EXPECT_EQ(Pixels(), before);
}

// Three kinds of feedback are checked in turn: a single line, the outline of one moved entity and
// the frame used for several. Each one must leave the pixels as they were.
TEST_F(TrackingTest, TrackingLineAndMovementLeaveTheWindowAsItWas)
{
    Blank();
    const std::vector<COLORREF> before = Pixels();
    // Lets the test name pixels while TrackLine takes map points.
    const auto at = [&](int x, int y) {
        tagDPNT2D m = ToMap(CPoint(x, y));
        return CXYZPt(m.x, m.y, 0.0);
    };
    Display().TrackLine(true, at(50, 50), at(150, 120));
    // The middle of the line from (50, 50) to (150, 120). The line is slanted, so the pixel above
    // or below is accepted as well.
    EXPECT_TRUE(DarkNear(100, 85));
    // Passing false continues the line already shown. At x 100 the new one lies near y 52, well
    // away from the pixel checked next.
    Display().TrackLine(false, at(50, 50), at(250, 60));
    EXPECT_FALSE(DarkNear(100, 85)) << "the old line is erased";
    Display().EraseTrackLine();
    EXPECT_EQ(Pixels(), before);
    // -1 marks that no line is on the window, so a later call has none to erase.
    EXPECT_EQ(Display().GetTrackLine()[0], -1);

    // The selected fault moved by the mouse.
    tagDRECT click{0, 0, 0, 0};
    long px = 0, py = 0;
    Display().MapToPixel(400000.0, 3300000.0, px, py);
    // TrackMovement moves what is selected, so the rest of the test has no meaning unless the
    // click at the middle node finds the fault.
    ASSERT_EQ(Display().SelectEntitiesCAD(CPoint(px, py), &click, nullptr, 0, 0, layer, nullptr, 0, false), 1);
    // Selecting may have drawn on the window. Painting it white again makes the earlier snapshot,
    // itself all white, a fair comparison.
    Blank();
    Display().TrackMovement(0, CPoint(100, 100));
    EXPECT_TRUE(Display().IsMovingObject());
    Display().ContinueTrackMovement(0, CPoint(120, 110));
    EXPECT_NE(Pixels(), before);
    Display().ContinueTrackMovement(0, CPoint(140, 90));
    Display().EndTrackMovement(0, CPoint(140, 90));
    EXPECT_FALSE(Display().IsMovingObject());
    EXPECT_EQ(Pixels(), before);

    // Two selected entities move as a dotted frame round them, 4 pixels wider.
    CEntities second(TRUE);
    CEntity* copy = new CEntity(*Display().GetSelectedEntities()->GetAt(0));
    copy->DereferenceEntityID();
    // Shifts the copy 20 pixels to the right, so that the two entities do not coincide and the
    // common bounds are wider than either.
    for (int i = 0; i < copy->NodeCount(); ++i)
        copy->GetNode(i)->SetX(copy->GetNode(i)->GetX() + 20 * s);
    second.AddTail(copy);
    Display().AddEntitiesToSelection(&second, false);
    ASSERT_EQ(Display().GetSelectedEntities()->GetCount(), 2);
    CRect bounds;
    Display().CalculateBoundingRect(Display().GetSelectedEntities(), bounds);
    long left = 0, top = 0;
    // Not a node but the upper left corner of the bounds: x from the fault's left end and y from
    // its peak. The frame lies 4 pixels outside it.
    Display().MapToPixel(395000.0, 3300000.0, left, top);
    EXPECT_EQ(bounds.left, left - 4);
    EXPECT_EQ(bounds.top, top - 4);
    Blank();
    Display().TrackMovement(0, CPoint(100, 100));
    EXPECT_NE(Pixels(), before) << "the frame is shown";
    Display().ContinueTrackMovement(0, CPoint(130, 100));
    // The pointer went 30 right and 0 down, so both side edges shift by 30 and the frame keeps its
    // size.
    EXPECT_EQ(CRect(Display().GetMovementRect()), CRect(bounds.left + 30, bounds.top, bounds.right + 30, bounds.bottom));
    Display().EndTrackMovement(0, CPoint(130, 100));
    EXPECT_EQ(Pixels(), before);
    Display().CalculateBoundingRect(nullptr, bounds);
    // Without a list the rectangle is cleared and does not keep the earlier bounds.
    EXPECT_EQ(bounds, CRect(0, 0, 0, 0));
}

// FindPerpendicular returns 1 only when the foot falls within the segment. The foot starts at (7,
// 7) so that the test can see whether it was written.
TEST_F(TrackingTest, PerpendicularFeetAndDegenerateLines)
{
    CPoint foot(7, 7);
    long d = -1;
    EXPECT_EQ(Display().FindPerpendicular(CPoint(1, 1), CPoint(1, 1), CPoint(5, 5), foot, d), 0);
    EXPECT_EQ(foot, CPoint(7, 7)) << "a = b leaves the foot";
    EXPECT_EQ(Display().FindPerpendicular(CPoint(0, 0), CPoint(10, 0), CPoint(15, 3), foot, d), 0);
    EXPECT_EQ(foot, CPoint(15, 0)) << "beyond the end the foot is still written";
    EXPECT_EQ(Display().FindPerpendicular(CPoint(0, 0), CPoint(0, 10), CPoint(2, 5), foot, d), 1);
    EXPECT_EQ(foot, CPoint(0, 5));
    // The distance is returned squared: the point is 2 away, which gives 4.
    EXPECT_EQ(d, 4);

    CEntityMgr mgr;
    const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(10, 2));
    ASSERT_NE(desc, nullptr);
    for (const int nodes : {2, 4, 5}) {
        std::unique_ptr<CEntity> line(mgr.NewEntity(desc));
        // Nodes are a tenth of a pixel apart, so even the line of five is just 0.4 pixels long.
        // Its refusal therefore comes from having more than four nodes and not from its length.
        for (int i = 0; i < nodes; ++i)
            line->AddNode(400000.0 + i * s / 10.0, 3300000.0, 0.0);
        long x = -1, y = -1;
        EXPECT_EQ(Display().DegenerateLine(line.get(), x, y), nodes <= 4 ? 1 : 0) << nodes;
    }
}

// As a user: open a layer, select a fault with a click, drag its middle node, undo, redo and
// store; the shapefile read back by OGR holds exactly the moved node.
TEST_F(TrackingTest, UserDragsANodeUndoesRedoesAndStores)
{
    // The move is sent to the host as an edit, and the layer is what Store writes later. Both
    // settings must stand before the drag, or the file would keep the old node.
    host.applyEdits = true;
    host.editLayer = layer;
    long px = 0, py = 0;
    Display().MapToPixel(400000.0, 3300000.0, px, py);
    const CPoint node(px, py), target(px + 20, py + 30);
    // Borrowed from the display, not owned. The strategy works out which node is under the
    // pointer, and the command is then built from it.
    auto& selected = *dynamic_cast<CPTSMVSelEntity*>(Display().GetPTStrategy(PTSType::SelEntity));
    // Declared outside the lambda, because the command has to last from the press to the release
    // and then serve for undo and redo.
    std::unique_ptr<CMPNMoveCommand> move;

    // The tool's part: mouse messages taken from the window's queue and turned into calls.
    const auto run = [&](bool selecting) {
        MSG msg;
        // Takes mouse messages until none are left. In the selecting pass TrackRectangle reads the
        // button-up from the same queue itself, so this loop never sees it.
        while (::PeekMessage(&msg, Map(), WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
            const CPoint p(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
            if (selecting && msg.message == WM_LBUTTONDOWN) {
                ::DispatchMessage(&msg);
                // The press has been dispatched to the window first, as Press does in the other
                // tests. The rectangle then returned for a click is a zero one, which selects at
                // the point.
                tagDRECT rect = Display().TrackRectangle(static_cast<UINT>(msg.wParam), p);
                Display().SelectEntitiesCAD(p, &rect, nullptr, 0, 0, layer, nullptr, 0, false);
            } else if (!selecting && msg.message == WM_LBUTTONDOWN) {
                // The order matters: the point is set, its status is worked out from it, and only
                // then is the command made from the strategy.
                selected.SetCurrentPoint(p);
                selected.CalcCurrentPointStatus(0);
                move = std::make_unique<CMPNMoveCommand>(&Display(), &selected);
                // Moves and releases are acted on only once this command exists, so stray ones
                // before a press are ignored.
                Display().TrackNodeMovement(move.get());
            } else if (!selecting && move && (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP)) {
                // The command carries the pointer position, so it must be updated before the
                // display draws or ends the move with it.
                move->SetCurrentPoint(p);
                msg.message == WM_MOUSEMOVE ? Display().ContinueTrackNodeMovement(move.get())
                                            : Display().EndTrackNodeMovement(move.get());
            }
        }
    };
    Post(WM_LBUTTONDOWN, node, MK_LBUTTON);
    Post(WM_LBUTTONUP, node);
    run(true);
    ASSERT_EQ(Display().GetSelectedEntities()->GetCount(), 1);

    Post(WM_LBUTTONDOWN, node, MK_LBUTTON);
    Post(WM_MOUSEMOVE, CPoint(px + 10, py + 10), MK_LBUTTON);
    Post(WM_MOUSEMOVE, target, MK_LBUTTON);
    Post(WM_LBUTTONUP, target);
    // Drops what the selection sent, so that the count of change messages below covers the drag,
    // the undo and the redo alone.
    host.Clear();
    run(false);
    ASSERT_NE(move, nullptr);
    EXPECT_TRUE(move->IsExecuted());
    // Index 1 is the middle of the three nodes, the one under the press.
    EXPECT_EQ(move->GetNodeIndex(), 1u);
    double mx = 0.0, my = 0.0;
    ASSERT_TRUE(Display().PixelToMap(target.x, target.y, mx, my));
    // Looks the node up again on each call and returns a copy, so no pointer is held across an
    // undo or redo that may replace the entity.
    const auto selectedMiddle = [&] { return *Display().GetSelectedEntities()->GetAt(0)->GetNode(1); };
    EXPECT_DOUBLE_EQ(selectedMiddle().GetX(), mx);
    ASSERT_TRUE(move->Unexecute());
    // Undo must restore the stored coordinate exactly, not one converted back from a pixel.
    EXPECT_DOUBLE_EQ(selectedMiddle().GetX(), 400000.0);
    ASSERT_TRUE(move->Execute());
    EXPECT_DOUBLE_EQ(selectedMiddle().GetY(), my);
    const std::vector<UINT> sent = host.Numbers();
    // One message each for the end of the drag, the undo and the redo.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), WM_MAP_ENTITIES_CHANGED), 3);
    ASSERT_TRUE(layer->Store());

    std::vector<std::vector<std::pair<double, double>>> read;
    // GDAL finds no driver for the shapefile until they have been registered.
    GDALAllRegister();
    for (const auto& file : std::filesystem::directory_iterator(temp / "A")) {
        if (file.path().extension() != ".shp")
            continue;
        GDALDatasetH dataset = GDALOpenEx(file.path().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        ASSERT_NE(dataset, nullptr);
        OGRLayerH shapes = GDALDatasetGetLayer(dataset, 0);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(shapes)) {
            OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
            auto& points = read.emplace_back();
            // The geometry is borrowed from its feature and may be null. A shape without one
            // leaves an empty list, which the size check below then reports.
            for (int i = 0; geometry && i < OGR_G_GetPointCount(geometry); ++i)
                points.emplace_back(OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i));
            // Each feature read belongs to the caller and has to be freed before its dataset is
            // closed.
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
    }
    ASSERT_EQ(read.size(), 1u);
    // The outer nodes must come back unchanged, and the middle one where the pointer was released.
    const std::vector<std::pair<double, double>> expected{{395000.0, 3295000.0}, {mx, my}, {405000.0, 3295000.0}};
    ASSERT_EQ(read[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(read[0][i].first, expected[i].first, 1e-6) << i;
        EXPECT_NEAR(read[0][i].second, expected[i].second, 1e-6) << i;
    }
}

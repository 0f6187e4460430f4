/*
 * Drives a map display in a small host window through zooms, steps back and unit conversions, and
 * checks the extent, the view history and the messages the host receives. The fixture inserts one
 * layer with a point and a diagonal line, pumps the messages and then clears the host's record, so
 * later notices belong to the test's own calls. Refused zooms are recognised by the message boxes
 * recorded in ui. Two tests work on the window instead: one uses a square host of its own, the
 * other shrinks the host to nothing.
 */
#include "DisplayHost.h"

#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoShapeObjects.h"
#include "sheets/Sheet.h"

#include <cmath>

namespace {

class DisplayExtentsTest : public DisplayTest
{
protected:
    DisplayExtentsTest()
    {
        layer = &MakeLayer("A", {"points AW", "lines AF"});
        AddPoint(*layer, "AW", 400000.0, 3300000.0);
        AddLine(*layer, "AF", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layer, nullptr);
        // Inserting the layer can leave messages waiting. They are run first and then cleared; in
        // the other order they would show up in the tests' notices.
        host.Pump();
        host.Clear();
    }

    // Map y grows upwards, so callers pass a top greater than the bottom. CDRect takes left,
    // right, top, bottom instead, and the full extent calls take top, bottom, right, left.
    static tagDRECT Rect(double left, double top, double right, double bottom)
    {
        return tagDRECT{left, top, right, bottom};
    }
    CMapDisplay& Display() { return host.Display(); }
    // The texts of the boxes captioned "Maximum Zoom".
    std::vector<std::string> ZoomBoxes() const
    {
        std::vector<std::string> texts;
        for (const ShownItem& item : ui.Shown())
            if (item.caption == "Maximum Zoom")
                texts.push_back(item.text.GetString());
        return texts;
    }
    // The messages to the host other than the paint scale questions.
    std::vector<UINT> Notices() const
    {
        std::vector<UINT> numbers;
        // Paint scale questions are requests the host answers, not reports of a change, so they
        // would blur the exact lists the tests compare.
        for (const HostMessage& m : host.messages)
            if (m.message != WM_MAP_GET_PAINT_SCALE)
                numbers.push_back(m.message);
        return numbers;
    }
    // The centre of the current extent.
    std::pair<double, double> Centre()
    {
        const CDRect e = Display().GetCurExtent();
        return {(e.Left() + e.Right()) / 2.0, (e.Top() + e.Bottom()) / 2.0};
    }
    // GetWindowRect answers in screen coordinates; converting them to the host's client area makes
    // the result independent of where the host stands on the screen.
    RECT MapWindowRect()
    {
        RECT r{0, 0, 0, 0};
        Display().GetMapWnd()->GetWindowRect(&r);
        host.Window().ScreenToClient(&r);
        return r;
    }

    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CDisplayTestDoc* layer = nullptr;
};

TEST_F(DisplayExtentsTest, ZoomInOutPreviousAndFullRoundTripThroughTheHistory)
{
    const CDRect start = Display().GetCurExtent();
    EXPECT_FALSE(Display().HasPreviousView());

    Display().ZoomIn(Rect(395000, 3302000, 399000, 3299000), 0);
    const CDRect zoomed = Display().GetCurExtent();
    EXPECT_NEAR(zoomed.Width(), 4000.0, 1e-6) << "4000 by 3000 fills the 400 by 300 window";
    EXPECT_NEAR(zoomed.Height(), 3000.0, 1e-6);
    EXPECT_EQ(Notices(), std::vector<UINT>{WM_MAP_EXTENTS_CHANGED});
    EXPECT_EQ(Display().GetExtentHistory().GetCount(), 1);
    EXPECT_FALSE(Display().FullExtentFlag());

    // Zooming out with a small rectangle doubles it until it is as wide as the view was.
    Display().ZoomOut(Rect(396000, 3301000, 396400, 3300700), 0);
    EXPECT_GE(Display().GetCurExtent().Width(), zoomed.Width());
    EXPECT_EQ(Display().GetExtentHistory().GetCount(), 2);

    // Two zooms left two entries, so two steps back use up the history: first the zoomed view,
    // then the starting one.
    Display().PreviousView();
    EXPECT_EQ(Display().GetCurExtent(), zoomed);
    Display().PreviousView();
    EXPECT_EQ(Display().GetCurExtent(), start);
    EXPECT_FALSE(Display().HasPreviousView());
    Display().PreviousView(); // nothing left: the view stays
    EXPECT_EQ(Display().GetCurExtent(), start);

    // The full extent: pushed, fixed, shown.
    Display().FullExtent(3320000, 3280000, 420000, 380000, &host.Scale());
    EXPECT_TRUE(Display().FullExtentFlag());
    EXPECT_TRUE(Display().HasFixedFullExtent());
    EXPECT_EQ(Display().GetFullExtent(), CDRect(380000, 420000, 3320000, 3280000));
    // The history was empty before this call, so its only entry is the view that the full extent
    // replaced.
    EXPECT_EQ(*Display().GetExtentHistory().GetAt(0), start);
    Display().PreviousView();
    EXPECT_EQ(Display().GetCurExtent(), start);
}

TEST_F(DisplayExtentsTest, ZoomPastTheMaximumIsRefusedWithTheViewAndHistoryUnchanged)
{
    const CDRect start = Display().GetCurExtent();
    // 2 m across about 106 mm of screen: about 1:19, closer than 1:25.
    Display().ZoomIn(Rect(400000, 3300001, 400002, 3299999), 0);
    EXPECT_EQ(Display().GetCurExtent(), start);
    EXPECT_FALSE(Display().HasPreviousView());
    EXPECT_TRUE(Notices().empty());
    ASSERT_EQ(ZoomBoxes().size(), 1u);
    EXPECT_EQ(ZoomBoxes()[0], "Zoom operation will exceed maximum zoom limit (1:25).\nOperation Aborted.");

    // A relative system allows 1:10.
    CTCoordSys local;
    ASSERT_EQ(local.initRelative(mpMeters), 0);
    Display().SetDisplaySystem(&local);
    // The same rectangle at about 1:19 is now within the limit. It must add no box, which the
    // count of two after the next zoom confirms.
    Display().ZoomIn(Rect(400000, 3300001, 400002, 3299999), 0);
    EXPECT_NE(Display().GetCurExtent(), start);
    // Half a metre is 500 mm across about 106 mm of screen, about 1:5, which is closer than 1:10.
    Display().ZoomIn(Rect(400000, 3300000.5, 400000.5, 3300000), 0);
    ASSERT_EQ(ZoomBoxes().size(), 2u);
    EXPECT_EQ(ZoomBoxes()[1], "Zoom operation will exceed maximum zoom limit (1:10).\nOperation Aborted.");
}

TEST_F(DisplayExtentsTest, IncrementalZoomsKeepTheClickedPointAtTheCentre)
{
    double x = 0, y = 0;
    // The clicked pixel has to be converted before the zoom, since afterwards the same pixel
    // stands for another map point.
    Display().PixelToMap(100, 80, x, y);
    const double width = Display().GetCurExtent().Width();
    Display().ZoomIncrementally(CPoint(100, 80), 0);
    EXPECT_NEAR(Centre().first, x, 1e-6);
    EXPECT_NEAR(Centre().second, y, 1e-6);
    EXPECT_NEAR(Display().GetCurExtent().Width(), width * 0.75, 1e-6);

    Display().PixelToMap(300, 250, x, y);
    Display().ZoomDecrementally(CPoint(300, 250), 0);
    EXPECT_NEAR(Centre().first, x, 1e-6);
    EXPECT_NEAR(Centre().second, y, 1e-6);
    // The outward step undoes the inward one exactly: a width of 1000 would go to 750 and back to
    // 1000. Only the centre differs, as the second click is elsewhere.
    EXPECT_NEAR(Display().GetCurExtent().Width(), width, 1e-6);
    EXPECT_EQ(Display().GetExtentHistory().GetCount(), 2);
    EXPECT_EQ(Notices(), (std::vector<UINT>{WM_MAP_EXTENTS_CHANGED, WM_MAP_EXTENTS_CHANGED}));
}

TEST_F(DisplayExtentsTest, HistoryKeepsTheTenNewestViews)
{
    Display().SetFixedFullExtent(3320000, 3280000, 420000, 380000);
    std::vector<CDRect> views;
    for (int i = 0; i < 11; ++i) {
        // Each rectangle is 8000 by 6000, the window's own 4:3 shape, and lies 100 m east of the
        // last, so no two views are equal and a wrong step back is noticed.
        Display().ZoomIn(Rect(390000 + i * 100, 3305000, 398000 + i * 100, 3299000), 0);
        views.push_back(Display().GetCurExtent());
    }
    EXPECT_EQ(Display().GetExtentHistory().GetCount(), 10);
    // Each entry is the view before a zoom: the 10 newest are the views after zooms 0 to 9.
    for (int i = 9; i >= 0; --i) {
        ASSERT_TRUE(Display().HasPreviousView());
        Display().PreviousView();
        EXPECT_EQ(Display().GetCurExtent(), views[static_cast<size_t>(i)]) << i;
    }
    // Eleven zooms pushed eleven views into ten places. The one dropped is the view before zoom 0,
    // so it can't be reached again.
    EXPECT_FALSE(Display().HasPreviousView());
}

TEST_F(DisplayExtentsTest, ConversionsAgreeWithTheControl)
{
    CMap1& control = *Display().GetOcx();
    // The last pair lies outside the 400 by 300 window: conversion has to carry on past the edges
    // without clamping.
    for (const auto& [px, py] : std::vector<std::pair<long, long>>{{0, 0}, {17, 233}, {399, 299}, {-40, 512}}) {
        double x = 0, y = 0, cx = 0, cy = 0;
        Display().PixelToMap(px, py, x, y);
        control.ToMapPoint(px, py, cx, cy);
        EXPECT_NEAR(x, cx, 1e-6);
        EXPECT_NEAR(y, cy, 1e-6);
        long back = 0, backY = 0, controlX = 0, controlY = 0;
        // The small offsets move the point off the exact pixel position, so the way back tests
        // rounding as well as the inverse formula.
        Display().MapToPixel(x + 1.3, y - 2.7, back, backY);
        control.FromMapPoint(x + 1.3, y - 2.7, controlX, controlY);
        EXPECT_EQ(back, controlX);
        EXPECT_EQ(backY, controlY);
    }
    // Half a pixel rounds away from zero on both sides of the origin.
    const double unit = Display().PixelToMapLengthD(1.0);
    const CDRect e = Display().GetCurExtent();
    long px = 0, py = 0;
    // (y is a hair past the half: its edge value does not survive the subtraction exactly)
    Display().MapToPixel(e.Left() + 2.5 * unit, e.Top() - 2.500001 * unit, px, py);
    EXPECT_EQ(px, 3);
    EXPECT_EQ(py, 3);
    Display().MapToPixel(e.Left() - 2.5 * unit, e.Top() + 2.500001 * unit, px, py);
    EXPECT_EQ(px, -3);
    EXPECT_EQ(py, -3);

    // A rubber band under 6 pixels on its short side is too small to zoom into.
    EXPECT_TRUE(Display().LessThanMin(Rect(e.Left(), e.Top(), e.Left() + 200 * unit, e.Top() - 5 * unit)));
    EXPECT_FALSE(Display().LessThanMin(Rect(e.Left(), e.Top(), e.Left() + 6 * unit, e.Top() - 6 * unit)));
}

TEST_F(DisplayExtentsTest, FixedFullExtentResizesAndCentresTheMapWindow)
{
    CDisplayHost square(300, 300);
    CMapDisplay& display = square.MakeDisplay();
    display.SetDisplaySystem(&utm);
    display.InsertLayer(layer, nullptr);

    // The whole fixed extent, twice as wide as high, in a square window: half the height.
    display.SetFixedFullExtent(50, 0, 100, 0);
    RECT r{0, 0, 0, 0};
    display.GetMapWnd()->GetWindowRect(&r);
    square.Window().ScreenToClient(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.top, 75);
    EXPECT_EQ(r.bottom, 225);
    EXPECT_EQ(display.GetCurExtent(), CDRect(0, 100, 50, 0));

    // A request near the left edge widens against that edge instead of crossing it.
    COleDispatchDriver rectangle;
    ASSERT_TRUE(rectangle.CreateDispatch("MapObjects2.Rectangle"));
    // Left 2, right 12, top 40, bottom 0: 10 wide and 40 high. A square window needs 40 across;
    // centred on 7 that would run from -13 to 27, so it is moved to 0 to 40.
    CDRect(2, 12, 40, 0).GetRectangle(rectangle);
    display.SetOCXPositionAndExtents(rectangle, false);
    const CDRect fitted = display.GetCurExtent();
    EXPECT_DOUBLE_EQ(fitted.Left(), 0.0);
    EXPECT_DOUBLE_EQ(fitted.Right(), 40.0);
    EXPECT_DOUBLE_EQ(fitted.Height(), 40.0);
    // The fitted extent is square, so the map window, 150 pixels high before, has to grow back to
    // the full 300.
    display.GetMapWnd()->GetWindowRect(&r);
    square.Window().ScreenToClient(&r);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 300);
}

TEST_F(DisplayExtentsTest, ZeroSizedHostWindowRefusesToFitAndKeepsTheView)
{
    Display().SetFixedFullExtent(3320000, 3280000, 420000, 380000);
    const CDRect before = Display().GetCurExtent();
    // Taken before the host shrinks, so the later comparison shows that the refused fit left the
    // map window's width alone.
    const RECT windowBefore = MapWindowRect();
    host.Window().SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    Display().ZoomIn(Rect(395000, 3302000, 399000, 3299000), 0);
    EXPECT_EQ(Display().GetCurExtent(), before);
    const RECT windowAfter = MapWindowRect();
    EXPECT_EQ(windowAfter.right - windowAfter.left, windowBefore.right - windowBefore.left);
}

TEST_F(DisplayExtentsTest, ScaleOfTheViewFollowsTheWindowWidthInMillimetres)
{
    // About 26667 m over 105.83 mm gives a scale near 1:252000. The one per cent tolerance leaves
    // room for rounding in the device's millimetre size.
    const double scale = Display().GetZoomScale(&host.Scale());
    // 400 pixels at 96 per inch are 105.83 mm; the extent is some 26667 m wide.
    EXPECT_NEAR(scale, Display().GetCurExtent().Width() * 1000.0 / (400 * 25.4 / 96.0), scale * 0.01);
    // 10 mm on screen is 0.01 m, so on the ground it covers the scale times 0.01, some 2520 m
    // here.
    EXPECT_NEAR(Display().ViewToWorld(10.0, &host.Scale()), scale * 0.01, scale * 0.0001);
}

} // namespace

// Map tips: the dwell on the fake clock, the tip's lines, its placement beside the cursor, its
// picture, and which layers give tips.
#include "DisplayHost.h"

#include "formats/ArcObjectsLayerInfo.h"
#include "formats/ArcObjectsView.h"
#include "formats/RecordingArcObjectsView.h"

#include "layerdocs/VisibilityMap.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Menu.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/MapTipLayerStatus.h"
#include "support/Golden.h"
#include "support/PictureCompare.h"
#include "tools/MapTip.h"

#include <filesystem>
#include <memory>

namespace {

// Fixture for the tip tests: a 400 by 300 pixel map display with two layers, each holding one
// named well. A test puts the cursor on a well's pixel, hands the move to the tip, advances the
// fake clock and pumps messages so that the timer's ticks arrive. The tips' status map and the
// layer visibility map are members here, so a test changes them between moves and the display sees
// the change at the next one.
class MapTipTest : public DisplayTest
{
protected:
    MapTipTest()
    {
        layerA = &MakeLayer("A", {"wells AW"});
        layerB = &MakeLayer("B", {"wells BW"});
        AddWell(*layerA, "AW", "A-1", xA, y0);
        AddWell(*layerB, "BW", "B-1", xB, y0);
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layerA, nullptr);
        display.InsertLayer(layerB, nullptr);
        CTExtents extents;
        // The arguments run top, bottom, right, left. The view is 4000 by 3000 map units on 400 by
        // 300 pixels, about ten units to a pixel, so the two wells lie some 100 pixels apart and
        // one is out of the other's reach.
        extents.setExtents(y0 + 1500.0, y0 - 1500.0, xA + 2000.0, xA - 2000.0);
        display.SetExtents(&extents, &host.Scale(), false);
        host.Pump();
        status.SetTipsOn(true);
        display.SetMapTipLayerStatusMap(&status);
        display.SetLayerVisibilityMap(&visibility);
    }

    // The ASSERT macros need a function returning void, which is why the constructor leaves this
    // work to a helper. A failed assertion leaves the helper but not the constructor, which goes
    // on with its next line.
    void AddWell(CLyrDoc& layer, const char* group, const char* name, double x, double y)
    {
        CSheet* sheet = SheetOf(layer, group);
        ASSERT_NE(sheet, nullptr);
        // Tips are enabled in the entity description of the sheet, so this holds for its entity
        // type and not just for the one well.
        sheet->GetEntityDesc()->SetMapTipStatus(TRUE);
        // The entity stays owned here and is deleted on return; AddEntity gets a plain pointer and
        // answers 0 on failure.
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(sheet->GetEntityDesc()));
        ASSERT_TRUE(entity->SetAttrValue("Name", name));
        const XYZPt point{x, y, 0.0};
        ASSERT_NE(layer.AddEntity(entity.get(), &point, 1), 0u);
    }

    CMapDisplay& Display() { return host.Display(); }
    CPTSMVMapTip& Tip() { return *dynamic_cast<CPTSMVMapTip*>(Display().GetPTStrategy(PTSType::MapTip)); }
    CPoint Pixel(double x, double y)
    {
        long px = 0, py = 0;
        Display().MapToPixel(x, y, px, py);
        return CPoint(px, py);
    }
    /// The user moves the mouse to point of the map window: the cursor goes there and the
    /// display hands the move to the tip.
    void MoveMouse(CPoint point)
    {
        // Two coordinate systems meet here: SetCursorPos wants screen pixels, DoMovement the map
        // window's client pixels. The real cursor must move too, because a tick looks at where it
        // is and stops the count when it has left the window.
        CPoint screen = point;
        Display().GetMapWnd()->ClientToScreen(&screen);
        ::SetCursorPos(screen.x, screen.y);
        Tip().DoMovement(point);
    }
    /// Lets ticks of the tip's timer pass (10 ms each, the window system's shortest period).
    void Ticks(int count)
    {
        // The clock goes on one period at a time with a pump after each. Windows does not pile up
        // timer messages, so a single long advance could arrive as one tick.
        for (int i = 0; i < count; ++i) {
            clock.Advance(10);
            PumpWaitingMessages();
        }
    }
    /// The tip window's rectangle in the map window's client pixels.
    CRect TipRect()
    {
        CRect rect;
        Tip().GetTipWnd().GetWindowRect(&rect);
        Display().GetMapWnd()->ScreenToClient(&rect);
        return rect;
    }
    // Copies the lines into standard strings, so that a test can compare them as a whole and a
    // failure prints them.
    std::vector<std::string> TipLines()
    {
        std::vector<std::string> lines;
        const CStringArray& shown = Tip().GetTipWnd().GetLines();
        for (INT_PTR i = 0; i < shown.GetSize(); ++i)
            lines.push_back(shown[i].GetString());
        return lines;
    }

    const double xA = 400000.0, xB = 401000.0, y0 = 3300000.0;
    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CMapTipLayerStatus status;
    CVisibilityMap visibility;
    CDisplayTestDoc* layerA = nullptr;
    CDisplayTestDoc* layerB = nullptr;
};

} // namespace

TEST_F(MapTipTest, TipShowsAfterSeventyFiveRestingTicksAndAOnePixelMoveRestartsTheDwell)
{
    EXPECT_EQ(Tip().GetDelay(), 75);
    const CPoint well = Pixel(xA, y0);
    MoveMouse(well);
    EXPECT_TRUE(Tip().IsTimerOn());
    // The timer's 1 ms period runs at the window system's shortest, 10 ms: 75 ticks are 0.75 s.
    clock.Advance(9);
    PumpWaitingMessages();
    EXPECT_EQ(Tip().GetTipWnd().GetTickCount(), 0);
    // With the 9 ms already gone, 74 more periods end at 749 ms: 74 ticks have arrived and the
    // 75th is 1 ms away.
    Ticks(74);
    EXPECT_FALSE(Tip().IsMapTipOn());
    EXPECT_EQ(Tip().GetTipWnd().GetTickCount(), 74);

    MoveMouse(well + CPoint(1, 0)); // still over the well
    Ticks(74);
    EXPECT_FALSE(Tip().IsMapTipOn()) << "the count started again at the move";
    Ticks(1);
    ASSERT_TRUE(Tip().IsMapTipOn());
    // Once the tip is up the timer has done its work and is stopped.
    EXPECT_FALSE(Tip().IsTimerOn());
    EXPECT_EQ(TipLines(), (std::vector<std::string>{"Name: A-1"}));
    // The rectangle reaches 10 pixels each way from the last move, which was at well.x + 1. Hence
    // -9 and +11 across, but -10 and +10 down.
    EXPECT_EQ(CRect(Tip().GetTipRect()), CRect(well.x - 9, well.y - 10, well.x + 11, well.y + 10));

    // Within the tip's rectangle the tip stays; outside it goes.
    MoveMouse(well + CPoint(5, 5));
    EXPECT_TRUE(Tip().IsMapTipOn());
    MoveMouse(well + CPoint(40, 0));
    EXPECT_FALSE(Tip().IsMapTipOn());

    // The cursor leaving the map window stops the count.
    MoveMouse(well);
    CPoint outside(-5, -5);
    Display().GetMapWnd()->ClientToScreen(&outside);
    ::SetCursorPos(outside.x, outside.y);
    // The tip was not told of this cursor move, so the tick itself has to find the cursor outside.
    Ticks(1);
    EXPECT_FALSE(Tip().IsTimerOn());
}

TEST_F(MapTipTest, TipsTurnedOffHideTheTipAtTheNextMove)
{
    const CPoint well = Pixel(xA, y0);
    MoveMouse(well);
    Ticks(74);
    EXPECT_FALSE(Tip().IsMapTipOn());
    clock.Advance(10); // 750 ms after the move
    PumpWaitingMessages();
    ASSERT_TRUE(Tip().IsMapTipOn());
    status.SetTipsOn(false);
    // The same point lies within the rectangle where a tip stays, so it is the switch that hides
    // the tip and not the distance moved.
    MoveMouse(well);
    EXPECT_FALSE(Tip().IsMapTipOn());
    EXPECT_FALSE(Tip().IsTimerOn());
    // More than a full dwell of 75 ticks, which would bring the tip back if the move had started
    // the count.
    Ticks(100);
    EXPECT_FALSE(Tip().IsMapTipOn());
}

TEST_F(MapTipTest, HiddenLayersAndLayersSwitchedOffGiveNoTip)
{
    struct Case
    {
        const char* what;
        bool aVisible;
        bool aAllowed;
        bool tip;
    } cases[] = {{"shown and allowed", true, true, true},
                 {"hidden", false, true, false},
                 {"switched off by name", true, false, false}};
    for (const Case& c : cases) {
        visibility.SetVisible("A", c.aVisible);
        status.SetLayerOk("A", c.aAllowed);
        // Takes down a tip left from the case before, which could otherwise pass for this one's.
        Tip().GetTipWnd().Hide();
        MoveMouse(Pixel(xA, y0));
        Ticks(75);
        EXPECT_EQ(Tip().IsMapTipOn(), c.tip) << c.what;
    }
    // Layer B's well still gives its own tip while A is hidden.
    visibility.SetVisible("A", false);
    MoveMouse(Pixel(xB, y0));
    Ticks(75);
    ASSERT_TRUE(Tip().IsMapTipOn());
    EXPECT_EQ(TipLines(), (std::vector<std::string>{"Name: B-1"}));
}

TEST_F(MapTipTest, LinesBreakAtLineFeeds)
{
    CMapTipPopupWnd& wnd = Tip().GetTipWnd();
    struct Case
    {
        const char* text;
        // Empty lines at the start and in the middle are kept, those at the end are dropped:
        // "a\n\nb" gives three lines, "a\n\n" just one.
        std::vector<std::string> lines;
    } cases[] = {{"a\nb", {"a", "b"}},           {"a\n", {"a"}},          {"a", {"a"}},
                 {"\nb", {"", "b"}},             {"a\n\nb", {"a", "", "b"}}, {"a\n\n", {"a"}},
                 {"Name: A-1\nDepth: 2500", {"Name: A-1", "Depth: 2500"}}};
    for (const Case& c : cases) {
        wnd.SetTipText(c.text);
        EXPECT_EQ(TipLines(), c.lines) << c.text;
    }
    wnd.SetTipText("a");
    const int one = wnd.GetTipHeight();
    wnd.SetTipText("a\nb");
    // The height is 6 pixels of margin plus the lines, so without the margin two lines are exactly
    // twice as high as one.
    EXPECT_EQ(wnd.GetTipHeight() - 6, 2 * (one - 6));
    wnd.SetTipText("a\nlonger line");
    const int wide = wnd.GetTipWidth();
    wnd.SetTipText("longer line");
    // The longest line alone sets the width; the short line above it adds nothing.
    EXPECT_EQ(wnd.GetTipWidth(), wide);
    EXPECT_GT(wide, 6);

    // The window must be showing first, or the check that an empty text hides it would prove
    // nothing.
    wnd.SetLastPoint(CPoint(10, 10));
    wnd.ShowNearCursor();
    ASSERT_FALSE(wnd.IsHidden());
    wnd.SetTipText("");
    EXPECT_TRUE(wnd.IsHidden());
    EXPECT_TRUE(wnd.GetLines().IsEmpty());
}

TEST_F(MapTipTest, PlacementFlipsAtTheRightAndBottomEdges)
{
    CMapTipPopupWnd& wnd = Tip().GetTipWnd();
    wnd.SetTipText("Name: A-1");
    // The size comes from the text as measured, so the cases are written in terms of w and h and
    // hold for whatever font is in use.
    const int w = wnd.GetTipWidth(), h = wnd.GetTipHeight();
    CRect client;
    Display().GetMapWnd()->GetClientRect(&client);
    ASSERT_EQ(client, CRect(0, 0, 400, 300));
    struct Case
    {
        CPoint at;
        // The tip normally opens with its left edge at the cursor and its top 20 pixels below. If
        // its right side would pass 400 it ends at the cursor instead; if its bottom would pass
        // 300 it ends 10 pixels above the cursor. At y = 281 - h the bottom would be 301, so the
        // top becomes 281 - h - h - 10.
        CPoint topLeft;
    } cases[] = {{{100, 100}, {100, 120}},
                 {{400 - w, 100}, {400 - w, 120}},           // just fits to the right
                 {{401 - w, 100}, {401 - 2 * w, 120}},       // opens to the left
                 {{100, 280 - h}, {100, 300 - h}},           // just fits below
                 {{100, 281 - h}, {100, 281 - 2 * h - 10}},  // opens above
                 {{395, 295}, {395 - w, 295 - h - 10}}};     // the corner: both
    for (const Case& c : cases) {
        wnd.SetLastPoint(c.at);
        wnd.ShowNearCursor();
        const CRect rect = TipRect();
        EXPECT_EQ(rect, CRect(c.topLeft, CSize(w, h)))
            << c.at.x << "," << c.at.y << ": " << rect.left << "," << rect.top << " " << rect.Width() << "x" << rect.Height();
        EXPECT_TRUE(wnd.IsWindowVisible());
    }
}

TEST_F(MapTipTest, TipPictureMatchesGolden)
{
    MoveMouse(Pixel(xA, y0));
    // Text and window are set directly, without a dwell, so the picture does not depend on the
    // timer.
    Tip().GetTipWnd().SetTipText("Name: A-1\nStatus: Oil");
    Tip().GetTipWnd().ShowNearCursor();
    PumpWaitingMessages(); // paints the tip
    const std::string actual = temp / "map-tip.png";
    ASSERT_TRUE(::SaveWindowPng(Tip().GetTipWnd().GetSafeHwnd(), actual.c_str()));
    const Picture picture = ReadPicture(actual);
    ASSERT_EQ(picture.width, Tip().GetTipWnd().GetTipWidth());
    // The background is the tip's pale yellow, the text black.
    EXPECT_EQ(picture.pixels[0], 0xFCFBD1u);
    // Where the letters fall depends on the font, so a single black pixel anywhere is enough here;
    // the golden comparison checks the rest.
    EXPECT_NE(std::find(picture.pixels.begin(), picture.pixels.end(), 0x000000u), picture.pixels.end());
    const std::string golden = std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/display/golden/map-tip.png";
    EXPECT_TRUE(MatchesGoldenFile(golden, actual, [](const std::string& expected, const std::string& made) {
        return PicturesAgree(expected, made, kSmallFeatureTolerance, kPictureChannelDifference);
    }));
}

TEST_F(MapTipTest, ArcGISLayerGivesTheViewsTextWhenItMayGiveTips)
{
    ScopedRecordingView recording;
    // The scripted view answers with this text wherever the cursor is, so no entity has to lie
    // under it.
    recording.script.text = "Parcel 12";
    CDisplayTestDoc& arcgis = MakeLayer("C", {});
    CAORasterFileLayerInfo info;
    info.FileName((temp / "tile.tif").c_str());
    info.SetUseSpatialReference(FALSE);
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(MakeEntityTypeKey(10, 105)));
    ASSERT_EQ(arcgis.CreateArcObjectsObjectGroup(desc.get(), info, "Imagery", 1), 1);
    Display().InsertLayer(&arcgis, nullptr);
    host.Pump();

    struct Case
    {
        const char* what;
        bool currentOnly;
        bool allowed;
        // A tip needs the view's own flag and, besides, either an allowed layer or tips that are
        // not limited to the current layer. With currentOnly false, allowed makes no difference.
        VARIANT_BOOL viewTips;
        bool tip;
    } cases[] = {{"tips on in the view", false, true, VARIANT_TRUE, true},
                 {"not the current layer, tips for any layer", false, false, VARIANT_TRUE, true},
                 {"not the current layer, tips for the current one only", true, false, VARIANT_TRUE, false},
                 {"the current layer only", true, true, VARIANT_TRUE, true},
                 {"tips off in the view", false, true, VARIANT_FALSE, false}};
    // About 150 pixels left of well A and 100 above it, still inside the view.
    const CPoint nowhere = Pixel(xA - 1500.0, y0 + 1000.0); // no well within reach
    for (const Case& c : cases) {
        status.SetCurrentOnly(c.currentOnly);
        status.SetLayerOk("C", c.allowed);
        recording.script.flag = c.viewTips;
        Tip().GetTipWnd().Hide();
        MoveMouse(nowhere);
        Ticks(75);
        EXPECT_EQ(Tip().IsMapTipOn(), c.tip) << c.what;
        // Lines are compared just where a tip is due; what a hidden window still holds is left
        // open.
        if (c.tip) {
            EXPECT_EQ(TipLines(), (std::vector<std::string>{"Parcel 12"})) << c.what;
        }
    }
}

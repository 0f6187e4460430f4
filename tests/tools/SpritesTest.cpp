// Sprites and rubber bands on a map window: moved, hidden and redrawn they leave the pixels
// under them as they were.
#include "display/MapDisplay.h"
#include "display/MapWnd.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/TXYZPts.h"
#include "siblings/trelloc/XYZPt.h"
#include "support/ScriptedUI.h"
#include "tools/ORVSprite.h"
#include "tools/TrackingObjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A COLORREF keeps red in its lowest byte and blue in its third, the reverse of the usual web
// order. So 0x0000FF is red and 0x800000 a half-bright blue.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kDarkBlue = 0x800000;

/// A display on a host window whose map window shows a striped picture, so that any pixel a
/// sprite or a rubber band leaves behind shows.
class SpritesTest : public ::testing::Test
{
protected:
    // The order matters: the view needs the host window, and the display is built from both. The
    // stripes come last, since they are painted on the display's window.
    SpritesTest()
    {
        m_Host.CreateHost("Host", nullptr, RECT{0, 0, 320, 260});
        m_View.SetHostWnd(&m_Host);
        display = std::make_unique<CMapDisplay>(&m_View, &m_Host, 100, WS_CHILD | WS_VISIBLE);
        Paint();
    }
    ~SpritesTest() override
    {
        // Members are destroyed in reverse order of declaration, so left alone the display would
        // outlive the view and the host it was built with. It is dropped here first, and then the
        // host window is closed.
        display.reset();
        m_Host.DestroyWindow();
    }

    /// Stripes of four colours, 7 pixels wide, over the whole map window.
    void Paint()
    {
        CDC* dc = display->GetOcxDC();
        ASSERT_NE(dc, nullptr);
        const COLORREF colours[] = {0x20A040, 0xC08030, 0x3050E0, 0xF0F0F0};
        // The last stripe starts at 315 and runs past the right edge, so no column stays
        // unpainted. The stripe at x = 50, for example, is number 7 and takes colour 7 % 4 = 3.
        for (int x = 0; x < 320; x += 7)
            dc->FillSolidRect(x, 0, 7, 260, colours[(x / 7) % 4]);
        display->ReleaseOcxDC(dc);
    }
    // Reads row by row, with right and bottom excluded. In a full picture, pixel (x, y) is
    // therefore at index y * 320 + x, which the tests use to look pixels up.
    std::vector<COLORREF> Pixels(int left = 0, int top = 0, int right = 320, int bottom = 260)
    {
        std::vector<COLORREF> pixels;
        CDC* dc = display->GetOcxDC();
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                pixels.push_back(dc->GetPixel(x, y));
        display->ReleaseOcxDC(dc);
        return pixels;
    }
    COLORREF Pixel(int x, int y) { return Pixels(x, y, x + 1, y + 1)[0]; }
    /// How many pixels differ between two pictures.
    static int Differences(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b)
    {
        // Compares up to the end of the shorter picture, so pass two pictures of the same area.
        int count = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            count += a[i] != b[i];
        return count;
    }
    /// The map point of a pixel.
    CXYZPt MapPoint(long x, long y)
    {
        // Goes through the display's own conversion, so tests can place map shapes by pixel
        // whatever the scale.
        double mx = 0.0, my = 0.0;
        display->PixelToMap(x, y, mx, my);
        return CXYZPt(mx, my);
    }

    ScopedScriptedUI ui;
    std::unique_ptr<CMapDisplay> display;

private:
    CHostWnd m_Host;
    CPagePlenairView m_View;
};

} // namespace

TEST(CORVSprite, SnapBitmapIsTheRedDiscWithItsMask)
{
    CORVSprite sprite;
    // No mask bitmap is named here (0), yet the sprite ends up masked: the mask follows from the
    // white pixels of the image, as the checks below show.
    ASSERT_TRUE(sprite.LoadBitmaps(IDB_SNAP_SPRITE, 0));
    EXPECT_EQ(sprite.GetWidth(), 8);
    EXPECT_EQ(sprite.GetHeight(), 8);
    EXPECT_TRUE(sprite.IsMasked());
    EXPECT_EQ(sprite.GetImage().GetPixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(sprite.GetImage().GetPixel(3, 3), kRed);
    EXPECT_EQ(sprite.GetImage().GetPixel(0, 3), kDarkBlue);
    // White is transparent (mask 0), everything else is drawn (mask 1).
    EXPECT_EQ(sprite.GetMask().GetPixel(0, 0), 0x000000u);
    EXPECT_EQ(sprite.GetMask().GetPixel(3, 3), 0xFFFFFFu);
    EXPECT_EQ(sprite.GetMask().GetPixel(0, 3), 0xFFFFFFu);

    CORVSprite missing;
    // An unknown image fails, and so does a good image with an unknown mask. A bad mask number is
    // not treated like 0.
    EXPECT_FALSE(missing.LoadBitmaps(4242, 0));
    CORVSprite mismatched;
    EXPECT_FALSE(mismatched.LoadBitmaps(IDB_SNAP_SPRITE, 4242));
}

TEST_F(SpritesTest, SnapSpriteMovedToFiftyCoversFortySixToFiftyThree)
{
    const std::vector<COLORREF> before = Pixels();
    POINT at{50, 50};
    display->MoveSnapSpriteTo(&at);
    // The sprite is centred by half its size: 50 - 4 = 46, and 46 + 8 = 54. The right and bottom
    // edges of a CRect lie outside it, so the last pixel covered is 53.
    EXPECT_EQ(CRect(display->GetSnapSprite()->GetRect()), CRect(46, 46, 54, 54));
    // Window pixel (49, 49) is image pixel (3, 3), the red one checked in the test above; (46, 49)
    // is image pixel (0, 3).
    EXPECT_EQ(Pixel(49, 49), kRed);
    EXPECT_EQ(Pixel(46, 49), kDarkBlue);
    EXPECT_EQ(Pixel(46, 46), before[46 * 320 + 46]); // white corner: transparent
    EXPECT_EQ(Pixel(53, 53), before[53 * 320 + 53]);
    EXPECT_EQ(Pixel(53, 50), kDarkBlue);
    // Nothing outside the 8 x 8 square changed.
    const std::vector<COLORREF> after = Pixels();
    for (int y = 0; y < 260; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (x < 46 || x > 53 || y < 46 || y > 53) {
                ASSERT_EQ(after[y * 320 + x], before[y * 320 + x]) << x << "," << y;
            }
        }
    }

    display->MoveSnapSpriteTo(nullptr); // nothing happens
    EXPECT_EQ(CRect(display->GetSnapSprite()->GetRect()), CRect(46, 46, 54, 54));
}

TEST_F(SpritesTest, CursorSpriteIsPlacedByHalfItsHeight)
{
    // The width differs from the height to show which of them counts. Both axes step back by half
    // the height, 40 / 2 = 20, so x becomes 180; half the width would give 150.
    display->InitializeCursorSprite(100, 40);
    CORVSprite* cursor = display->GetCursorSprite();
    EXPECT_EQ(display->GetTrackingObjects()->FindSprite(cursor)->GetSprite(), cursor);
    POINT at{200, 200};
    display->MoveCursorSpriteTo(&at);
    EXPECT_EQ(cursor->GetX(), 180);
    EXPECT_EQ(cursor->GetY(), 180);
}

TEST_F(SpritesTest, HideAndUnHideAnswerOnlyForAChange)
{
    POINT at{30, 30};
    display->MoveSnapSpriteTo(&at);
    EXPECT_TRUE(display->HideSnapSprite());
    // Hiding is not counted. After two calls to hide, a single UnHideSnapSprite brings the sprite
    // back, and the return value tells a caller whether its own call changed anything.
    EXPECT_FALSE(display->HideSnapSprite());
    EXPECT_TRUE(display->UnHideSnapSprite());
    EXPECT_FALSE(display->UnHideSnapSprite());
    EXPECT_EQ(Pixel(30, 30), kRed);
}

TEST_F(SpritesTest, OverlappingSpritesMovedAndHiddenLeaveNoTrace)
{
    const std::vector<COLORREF> before = Pixels();
    // A cursor with a black square in its middle: the white rest is transparent.
    display->InitializeCursorSprite(20, 20);
    {
        // The inner block ends this DC before CreateMask works on the image, because GDI lets a
        // bitmap be selected into just one DC at a time.
        CDC image;
        ASSERT_TRUE(display->GetCursorSprite()->GetImageDC(image, nullptr));
        image.FillSolidRect(5, 5, 10, 10, 0x000000);
    }
    // The mask has to be made anew after the drawing; one made from the earlier image would not
    // know the black square.
    ASSERT_TRUE(display->GetCursorSprite()->CreateMask(nullptr));

    POINT cursorAt{60, 60};
    display->MoveCursorSpriteTo(&cursorAt);
    // The 20 x 20 cursor covers 50 to 69 on both axes, and its black square covers 55 to 64.
    EXPECT_EQ(Pixel(60, 60), 0x000000u);
    // The cursor comes after the snap marker in the stack, so it stays on top where they meet.
    for (POINT snapAt : {POINT{62, 58}, POINT{58, 63}, POINT{64, 64}}) {
        display->MoveSnapSpriteTo(&snapAt);
        // This is the red middle of the snap marker. For the three positions it is (61, 57), (57,
        // 62) and (63, 63), all inside the black square, so black here proves that the cursor is
        // on top.
        EXPECT_EQ(Pixel(snapAt.x - 1, snapAt.y - 1), 0x000000u);
        EXPECT_EQ(Pixel(60, 60), 0x000000u);
    }
    POINT apart{140, 90};
    display->MoveSnapSpriteTo(&apart);
    // Clear of the cursor, the same pixel of the marker shows its red again.
    EXPECT_EQ(Pixel(139, 89), kRed);
    POINT cursorThere{100, 100};
    display->MoveCursorSpriteTo(&cursorThere);
    // The marker now covers 98 to 105 across and 97 to 104 down, within the cursor's 90 to 109, so
    // the two are hidden while they overlap.
    POINT snapOver{102, 101};
    display->MoveSnapSpriteTo(&snapOver);
    // Makes sure that something is on the screen, or the final comparison with the first picture
    // would prove nothing.
    EXPECT_GT(Differences(Pixels(), before), 0);
    EXPECT_TRUE(display->HideCursorSprite());
    EXPECT_TRUE(display->HideSnapSprite());
    EXPECT_EQ(Differences(Pixels(), before), 0);
}

TEST_F(SpritesTest, RubberBandsRedrawnLeaveNoTrace)
{
    const std::vector<COLORREF> before = Pixels();
    struct Case
    {
        const char* name;
        std::function<void()> once;
    };
    CPoint centre(150, 120);
    const std::vector<Case> cases = {
        {"circle", [&] { display->RedrawCircle(centre, display->PixelToMapLength(50), 0.0, false); }},
        {"rectangle", [&] { display->RedrawRectangle(CRect(40, 30, 200, 150), CRect(), false, true); }},
        {"ellipse", [&] { display->RedrawEllipse(CRect(60, 40, 260, 200), CRect(), 0, centre, false, true); }},
        {"turned ellipse",
         [&] { display->RedrawEllipse(CRect(60, 40, 260, 200), CRect(), 30, centre, false, true); }},
        {"rotated ellipse",
         [&] { display->RedrawRotatedEllipse(0, 45, CRect(60, 40, 260, 200), centre, false, true); }},
        {"anchored line",
         [&] { display->RedrawAnchoredLine(MapPoint(10, 10), MapPoint(300, 240), CXYZPt(-1.0, -1.0)); }},
        {"track line", [&] { display->TrackLine(true, MapPoint(20, 200), MapPoint(280, 15)); }},
    };
    for (const Case& c : cases) {
        c.once();
        // Without this check a shape that draws nothing would pass as leaving no trace.
        EXPECT_GT(Differences(Pixels(), before), 0) << c.name << " drew nothing";
        // The other shapes are their own eraser: the same call made twice restores the pixels. The
        // track line is removed by a separate call instead.
        if (std::string(c.name) == "track line")
            display->EraseTrackLine();
        else
            c.once();
        EXPECT_EQ(Differences(Pixels(), before), 0) << c.name;
    }

    // One call that erases the previous shape and draws an equal one changes nothing.
    display->RedrawRectangle(CRect(40, 30, 200, 150), CRect(40, 30, 200, 150), true, true);
    display->RedrawEllipse(CRect(60, 40, 260, 200), CRect(60, 40, 260, 200), 20, centre, true, true);
    EXPECT_EQ(Differences(Pixels(), before), 0);

    // The anchored line erases the line to the previous end and draws the new one.
    const CXYZPt anchor = MapPoint(20, 20);
    display->RedrawAnchoredLine(anchor, MapPoint(200, 40), CXYZPt(-1.0, -1.0));
    // The third point must be the end given in the call before. With any other, the erasing pass
    // would draw a stray line and leave the old one standing.
    display->RedrawAnchoredLine(anchor, MapPoint(40, 200), MapPoint(200, 40));
    EXPECT_EQ(display->GetLastMousePoint(), CPoint(40, 200));
    const std::vector<COLORREF> oneLine = Pixels();
    // Drawn once more with no previous end, the line cancels itself. A clean picture then proves
    // that the line to (200, 40) had gone and just this one was left.
    display->RedrawAnchoredLine(anchor, MapPoint(40, 200), CXYZPt(-1.0, -1.0)); // the same line again
    EXPECT_EQ(Differences(Pixels(), before), 0);
    EXPECT_GT(Differences(oneLine, before), 0);
}

TEST_F(SpritesTest, RubberBandsKeepTheSnapSpriteOutOfTheirDrawing)
{
    // The sprite sits in the middle of the rectangle drawn below, and at the centre of the later
    // circle.
    POINT at{150, 120};
    display->MoveSnapSpriteTo(&at);
    const std::vector<COLORREF> withSprite = Pixels();
    display->RedrawRectangle(CRect(100, 80, 200, 160), CRect(), false, true);
    // The second call takes the first away. The sprite must then be visible with its pixels
    // intact, although both calls drew around it.
    display->RedrawRectangle(CRect(100, 80, 200, 160), CRect(), false, true);
    EXPECT_FALSE(display->GetSnapSprite()->IsHidden());
    EXPECT_EQ(Differences(Pixels(), withSprite), 0);
    EXPECT_TRUE(display->HideSnapSprite());
    // The sprite is now hidden on purpose, so a redraw that always showed it again afterwards
    // would fail the check below.
    display->RedrawCircle(CPoint(150, 120), display->PixelToMapLength(20), 0.0, false);
    EXPECT_TRUE(display->GetSnapSprite()->IsHidden()); // hidden before: stays hidden
}

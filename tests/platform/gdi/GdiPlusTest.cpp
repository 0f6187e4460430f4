// Tests of the GDI+ classes: start-up counting, translucent fills, page units, bitmaps.
#include "platform/gdi/GdiPlus.h"

#include "platform/gdi/Gdi.h"

#include "PictureCompare.h"

#include <gtest/gtest.h>

using namespace Gdiplus;

TEST(Gdiplus, StartupsAreCountedUntilShutDown)
{
    // The count may already be above zero, so the checks below are made relative to this starting
    // value.
    const int before = GdiplusStartupCount();
    GdiplusStartupInput input;
    ULONG_PTR a = 0, b = 0;
    ASSERT_EQ(GdiplusStartup(&a, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&b, &input, nullptr), Ok);
    EXPECT_NE(a, b);
    EXPECT_EQ(GdiplusStartupCount(), before + 2);
    GdiplusShutdown(a);
    GdiplusShutdown(a); // a second shutdown of one token changes nothing
    EXPECT_EQ(GdiplusStartupCount(), before + 1);
    GdiplusShutdown(b);
    EXPECT_EQ(GdiplusStartupCount(), before);
    // Both tokens are already shut down here, so passing a again loses no live start-up. Only the
    // version field differs from the accepted input.
    GdiplusStartupInput wrong;
    wrong.GdiplusVersion = 2;
    EXPECT_EQ(GdiplusStartup(&a, &wrong, nullptr), InvalidParameter);
}

TEST(Gdiplus, TranslucentFillBlendsAndTransparentFillLeavesTheSurface)
{
    ScopedSurface surface(40, 40);
    Graphics graphics(surface.hdc());
    const struct
    {
        BYTE alpha;
        COLORREF expected;
    } cases[] = {{255, RGB(255, 0, 0)}, {127, RGB(255, 128, 128)}, {0, RGB(255, 255, 255)}};
    int x = 0;
    // The squares are 10 pixels wide and start at x = 0, 12 and 24, so no fill blends over an
    // earlier one and the last ends inside the 40-pixel surface.
    for (const auto& c : cases) {
        SolidBrush brush(Color(c.alpha, 255, 0, 0));
        ASSERT_EQ(graphics.FillRectangle(&brush, static_cast<REAL>(x), 0.0f, 10.0f, 10.0f), Ok);
        const COLORREF got = surface.dc().GetPixel(x + 5, 5);
        EXPECT_NEAR(GetRValue(got), GetRValue(c.expected), 2) << int(c.alpha);
        // Green shows the blend, since red is 255 in all three cases. Over white, alpha 127 leaves
        // 255 * (255 - 127) / 255 = 128; the tolerance of 2 allows for rounding.
        EXPECT_NEAR(GetGValue(got), GetGValue(c.expected), 2) << int(c.alpha);
        x += 12;
    }
}

TEST(Gdiplus, DocumentPageUnitScaledByResolutionIsOnePixel)
{
    ScopedSurface surface(100, 100, 150);
    Graphics graphics(surface.hdc());
    ASSERT_EQ(graphics.SetPageUnit(UnitDocument), Ok);
    // A document unit is 1/300 inch. At 150 dpi the scale is 300 / 150 = 2, so one page unit is
    // 2/300 inch, or one pixel.
    ASSERT_EQ(graphics.SetPageScale(300.0f / surface.dc().GetDeviceCaps(LOGPIXELSX)), Ok);
    SolidBrush black(Color(255, 0, 0, 0));
    graphics.FillRectangle(&black, 20.0f, 20.0f, 10.0f, 10.0f);
    EXPECT_EQ(surface.dc().GetPixel(20, 20), RGB(0, 0, 0));
    EXPECT_EQ(surface.dc().GetPixel(29, 29), RGB(0, 0, 0));
    // The fill covers pixels 20 to 29; a wrong scale would move its far edge.
    EXPECT_EQ(surface.dc().GetPixel(31, 31), RGB(255, 255, 255));
    EXPECT_EQ(graphics.SetPageScale(0.0f), InvalidParameter);
}

TEST(GraphicsPath, ArcsEndWhereTheAngleSays)
{
    GraphicsPath path;
    // Start -90 (12 o'clock), sweep 90: ends at 3 o'clock of the square (0,0)-(100,100).
    ASSERT_EQ(path.AddArc(0.0f, 0.0f, 100.0f, 100.0f, -90.0f, 90.0f), Ok);
    PointF last;
    ASSERT_EQ(path.GetLastPoint(&last), Ok);
    EXPECT_NEAR(last.X, 100.0f, 0.01f);
    EXPECT_NEAR(last.Y, 50.0f, 0.01f);
    path.AddLine(last, PointF(50, 50));
    path.CloseFigure();
    // The first four points are the arc: its start and the three further points of one Bezier
    // segment.
    EXPECT_EQ(path.GetPointCount(), 1 + 3 + 1 + 1);
    GraphicsPath empty;
    EXPECT_EQ(empty.GetLastPoint(&last), GenericError);
    EXPECT_EQ(empty.AddArc(0, 0, 0, 10, 0, 90), InvalidParameter);
}

TEST(Gdiplus, BitmapDeviceContextCopiesInAndOut)
{
    ScopedSurface surface(50, 50);
    RECT r{10, 10, 20, 20};
    surface.dc().FillSolidRect(&r, RGB(0, 0, 200));
    Bitmap bitmap(30, 30, PixelFormat32bppARGB);
    ASSERT_EQ(bitmap.GetLastStatus(), Ok);
    Color c;
    ASSERT_EQ(bitmap.GetPixel(0, 0, &c), Ok);
    EXPECT_EQ(c.GetA(), 0); // a new bitmap is transparent
    {
        Graphics graphics(&bitmap);
        // The Graphics must not draw between GetHDC and ReleaseHDC.
        HDC hdc = graphics.GetHDC();
        ASSERT_NE(hdc, nullptr);
        // Reading from (5,5) puts the blue square, pixels 10 to 19, at 5 to 14 in the bitmap; the
        // next copy adds 20, giving 25 to 34.
        ASSERT_TRUE(BitBlt(hdc, 0, 0, 30, 30, surface.hdc(), 5, 5, SRCCOPY));
        BitBlt(surface.hdc(), 20, 20, 30, 30, hdc, 0, 0, SRCCOPY);
        graphics.ReleaseHDC(hdc);
    }
    EXPECT_EQ(surface.dc().GetPixel(12, 12), RGB(0, 0, 200));
    EXPECT_EQ(surface.dc().GetPixel(27, 27), RGB(0, 0, 200)); // (12,12) copied via the bitmap to (27,27)
    // This pixel is inside the copied area: it comes from bitmap (25,25), which was read from the
    // white surface at (30,30).
    EXPECT_EQ(surface.dc().GetPixel(45, 45), RGB(255, 255, 255));
}

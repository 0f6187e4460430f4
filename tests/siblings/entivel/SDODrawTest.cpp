/*
 * Stored shapes are drawn onto a small in-memory image and single pixels are read back to see
 * where the colour landed. Fill puts the same circle and ellipse into either of two stores: one
 * that overrides MapToPixel, and the plain base class, which has no window to convert with and
 * must leave the image white.
 */
#include "siblings/entivel/SDOInterface.h"

#include "platform/gdi/Gdi.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// One map unit per pixel, y up on the map and down on the device, 100 pixels high.
class CPixelStore : public CSDOStructuredStorageInterface
{
public:
    bool MapToPixel(SDOPt point, POINT* pixel) override
    {
        // The y axis is turned over within the image height, so map point (30, 60), the top of the
        // circle, lands on pixel (30, 40).
        pixel->x = static_cast<LONG>(point.x);
        pixel->y = static_cast<LONG>(100 - point.y);
        return true;
    }
};

// A 100 x 100 white image to draw on.
struct Surface
{
    HDC hdc = CreateImageSurfaceDC(100, 100);
    CDC* dc = CDC::FromHandle(hdc);
    ~Surface() { DeleteDC(hdc); }
};

template <class Store>
void Fill(Store& store, const ScopedTempFolder& folder)
{
    // A failed ASSERT_TRUE returns from Fill alone, and the macro compiles only while Fill returns
    // void.
    ASSERT_TRUE(store.Create(folder.String().c_str(), CSDOStructuredStorageInterface::kDefaultStorageName, nullptr));
    CSDOLineDesc red;
    red.m_Color = kRed;
    CSDOFillDesc blue;
    blue.m_nType = 1;
    blue.m_ForeColor = kBlue;
    CSDOCircle circle;
    circle.AddPoint(30, 50);
    circle.SetRadius(10);
    circle.SetLineDesc(red);
    circle.SetFillDesc(&blue);
    store.Add(&circle);
    CSDOEllipse ellipse; // 40 wide, 10 high, turned upright
    ellipse.AddPoint(75, 50);
    ellipse.SetWidth(40);
    ellipse.SetHeight(10);
    ellipse.SetRotation(90);
    ellipse.SetFillDesc(&blue);
    store.Add(&ellipse);
}

} // namespace

TEST(CSDOStructuredStorageInterface, DrawsEachKindWithItsLineAndFill)
{
    ScopedTempFolder folder;
    CPixelStore store;
    Fill(store, folder);
    Surface surface;
    ASSERT_TRUE(store.Draw(surface.dc, sdoCircle));
    ASSERT_TRUE(store.Draw(surface.dc, sdoEllipse));

    // The last two probes prove the rotation. Turned by 90 degrees the ellipse reaches 20 pixels
    // up and 5 sideways from (75, 50), so 15 up is blue and 13 sideways is white; unturned, the
    // two colours would change places.
    struct Probe { int x, y; COLORREF colour; const char* what; };
    const Probe probes[] = {
        {30, 50, kBlue, "circle inside"},
        {30, 40, kRed, "circle rim"},
        {45, 50, kWhite, "beside the circle"},
        {75, 35, kBlue, "upright ellipse, far up its long axis"},
        {88, 50, kWhite, "beside the upright ellipse"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(surface.dc->GetPixel(p.x, p.y), p.colour) << p.what;
}

TEST(CSDOStructuredStorageInterface, DrawsNothingBeforeAWindowIsKnown)
{
    ScopedTempFolder folder;
    CSDOStructuredStorageInterface store;
    Fill(store, folder);
    Surface surface;
    EXPECT_FALSE(store.Draw(surface.dc, sdoCircle));
    EXPECT_EQ(surface.dc->GetPixel(30, 50), kWhite);
}

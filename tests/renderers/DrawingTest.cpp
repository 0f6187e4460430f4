// Drawing drainage ellipses and their legend, checked on the pixels.
#include "renderers/DrainageEllipse.h"
#include "renderers/DrainageEllipseFactory.h"

#include "renderers/QuickTrans.h"
#include "platform/gdi/GdiPlus.h"
#include "platform/gdi/PictureCompare.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace drawing_test {

namespace {

using D = CDrainageEllipseLayerDefinition;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// World 0..200 on both axes onto a 200 x 200 surface, world bottom at the device bottom.
CQuickTrans Transform()
{
    CQuickTrans trans;
    trans.SetWorldRect(0, 200, 0, 200);
    // Device y comes out as 200 minus world y, one pixel to the unit, so world (50, 50) is pixel
    // (50, 150). The pixel positions in the tests below rest on this.
    trans.SetDeviceRect(0, 200, 200, 0);
    return trans;
}

CDrainageEllipseWell* Well(double x, double y, double radius, float ratio = 1.0f, float orientation = 0.0f)
{
    auto* well = new CDrainageEllipseWell("W");
    well->SetLocation(x, y, 0);
    // The radius is the short half axis b and the long one is a = ratio * b, so the area pi * a *
    // b equals pi * radius * radius * ratio. Radius 20 with ratio 2 gives half axes of 20 and 40.
    well->SetArea(M_PI * radius * radius * ratio);
    well->SetRatio(ratio);
    well->SetOrientation(orientation);
    return well;
}

// The local layer is handed over and the factory's own one is returned, so wells have to be added
// through the returned reference. The callers use it at once and do not keep it past the next
// AddLayer.
D& AddLayer(CDrainageEllipseFactory& factory, COLORREF color)
{
    D layer;
    layer.SetColor(color);
    layer.SetVariant(D::kValue, "Cum Oil", CDrainageEllipseVariant::vtDatabase);
    layer.SetVariant(D::kZone, "<All Zones>", CDrainageEllipseVariant::vtUserDefined);
    return factory.GetEllipseLayerRef(factory.AddEllipseLayer(layer));
}

// Feet are the default because ellipse sizes are in feet: one foot is then one world unit and one
// pixel, and the radius given to Well can be read straight off the surface.
void Draw(const CDrainageEllipseFactory& factory, ScopedSurface& surface, mpMapSizeUnits units = mpFeet)
{
    CQuickTrans trans = Transform();
    factory.Draw(&surface.dc(), &trans, true, units);
}

bool Near(COLORREF a, COLORREF b, int tolerance = 2)
{
    // The channel values are promoted to int before the subtraction, so a darker first colour
    // gives a negative difference for abs and does not wrap round.
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

} // namespace

TEST(DrainageEllipseDrawing, EachLayerInItsColourTheFirstOnTop)
{
    CDrainageEllipseFactory factory;
    AddLayer(factory, kRed).GetWells().emplace_back(Well(50, 50, 20));
    AddLayer(factory, kBlue).GetWells().emplace_back(Well(150, 150, 20));
    AddLayer(factory, kBlue).GetWells().emplace_back(Well(50, 50, 30)); // under the first layer
    auto* hidden = Well(150, 50, 20);
    hidden->SetIsValid(false);
    // The invalid well joins the first layer, the one drawn on top, at a spot no other ellipse
    // covers, so a white pixel there can only mean it was skipped.
    factory.GetEllipseLayerRef(0).GetWells().emplace_back(hidden);

    ScopedSurface surface(200, 200);
    Draw(factory, surface); // not drawing yet
    EXPECT_EQ(surface.dc().GetPixel(50, 150), kWhite);
    factory.SetIsDrawing(true);
    Draw(factory, surface);
    EXPECT_EQ(surface.dc().GetPixel(50, 150), kRed);  // world (50, 50)
    EXPECT_EQ(surface.dc().GetPixel(150, 50), kBlue); // world (150, 150)
    // Pixel (50, 125) is 25 above the centre: outside the red radius of 20 and inside the blue one
    // of 30.
    EXPECT_EQ(surface.dc().GetPixel(50, 150 - 25), kBlue); // the larger ellipse of the last layer
    EXPECT_EQ(surface.dc().GetPixel(150, 150), kWhite); // invalid: not drawn
    bool outline = false; // the black outline at the edge of the red one
    // The red edge lies at x = 50 + 20 = 70; a few columns around it are searched so the test does
    // not depend on the exact placing of the pen.
    for (int x = 68; x <= 71; ++x)
        outline = outline || surface.dc().GetPixel(x, 150) == RGB(0, 0, 0);
    EXPECT_TRUE(outline);
}

TEST(DrainageEllipseDrawing, SizesAreFeetConvertedToTheDisplayUnit)
{
    struct Case
    {
        mpMapSizeUnits units;
        double radius; // one acre, ratio 1, in display units
    };
    // Solving area = pi * r * r for one acre of 43560 square feet gives 117.75 ft, which is 35.89
    // m or 39.25 yd.
    const double feet = std::sqrt(43560.0 / M_PI); // 117.75 ft
    const Case cases[] = {{mpFeet, feet}, {mpMeters, feet * 0.3048}, {mpYards, feet / 3.0}};
    for (const Case& c : cases) {
        CDrainageEllipseFactory factory;
        factory.SetIsDrawing(true);
        auto* well = Well(100, 100, 0);
        well->SetArea(43560.0);
        AddLayer(factory, kRed).GetWells().emplace_back(well);
        CQuickTrans trans;
        trans.SetWorldRect(0, 400, 0, 400);
        trans.SetDeviceRect(0, 400, 400, 0);
        ScopedSurface surface(400, 400);
        factory.Draw(&surface.dc(), &trans, false, c.units);
        // Two pixels either way leave room for the outline and for the fraction cut off by the
        // cast. In feet 117.75 becomes 117, so column 215 must be red and 219 white. Only the
        // right and upper sides are probed, since the circle in feet runs off the left and bottom
        // of the surface.
        const int inside = static_cast<int>(c.radius) - 2, outside = static_cast<int>(c.radius) + 2;
        EXPECT_EQ(surface.dc().GetPixel(100 + inside, 300), kRed) << c.units;
        EXPECT_EQ(surface.dc().GetPixel(100 + outside, 300), kWhite) << c.units;
        EXPECT_EQ(surface.dc().GetPixel(100, 300 - inside), kRed) << c.units;
    }
    EXPECT_NEAR(feet * 0.3048, 35.89, 0.005);
}

TEST(DrainageEllipseDrawing, RatioStretchesAlongYAndOrientationTurnsWholeDegrees)
{
    auto picture = [](float orientation, const std::string& file) {
        CDrainageEllipseFactory factory;
        factory.SetIsDrawing(true);
        AddLayer(factory, kRed).GetWells().emplace_back(Well(100, 100, 20, 2.0f, orientation));
        ScopedSurface surface(200, 200);
        Draw(factory, surface);
        EXPECT_TRUE(SaveSurfacePng(surface.hdc(), file.c_str()));
        // The three probes lie 50 above the centre, 25 to its right and 25 both right and up. The
        // last is 35.4 from the centre, which is within the long half axis of 40 once that axis
        // points there.
        return std::vector<COLORREF>{surface.dc().GetPixel(100, 100 - 50), surface.dc().GetPixel(100 + 25, 100),
                                     surface.dc().GetPixel(100 + 25, 100 - 25)};
    };
    ScopedTempFolder folder("lsdraw");
    // b = 20, a = 40: unrotated, the long axis runs along y.
    const auto zero = picture(0.0f, folder / "0.png");
    // Unrotated, all three miss: 50 is beyond the long half axis of 40, and 25 sideways is beyond
    // the short one of 20.
    EXPECT_EQ(zero[0], kWhite);
    EXPECT_EQ(zero[1], kWhite);
    EXPECT_EQ(zero[2], kWhite);
    // The fraction is cut off, not rounded: 0.6 would round to 1 degree, yet its picture has to
    // equal the one at 0. In the same way 45.7 has to match 45 and not 46.
    const auto small = picture(0.6f, folder / "0.6.png");
    EXPECT_TRUE(PngFilesMatch(folder / "0.png", folder / "0.6.png"));
    // 45.7 turns by 45 degrees clockwise: the long axis toward the upper right.
    const auto turned = picture(45.7f, folder / "45.7.png");
    picture(45.0f, folder / "45.png");
    EXPECT_TRUE(PngFilesMatch(folder / "45.png", folder / "45.7.png"));
    // Guards the comparisons above, which would prove nothing if pictures with different angles
    // matched as well.
    EXPECT_FALSE(PngFilesMatch(folder / "0.png", folder / "45.png"));
    EXPECT_EQ(turned[2], kRed);
    (void)small;
}

TEST(DrainageEllipseDrawing, TransparencyFillsWithItsAlpha)
{
    struct Case
    {
        long transparency;
        COLORREF centre;
    };
    // alpha = (100 - t) * 255 / 100: 127 at 50, over white.
    const Case cases[] = {{50, RGB(255, 128, 128)}, {100, kWhite}, {0, kRed}};
    for (const Case& c : cases) {
        CDrainageEllipseFactory factory;
        factory.SetIsDrawing(true);
        factory.SetTransparency(c.transparency);
        AddLayer(factory, kRed).GetWells().emplace_back(Well(100, 100, 30));
        // Turning a circle does not change its look, so the same centre colour is expected at
        // pixel (100, 160) as for the unrotated one.
        AddLayer(factory, kRed).GetWells().emplace_back(Well(100, 40, 20, 1.0f, 30.0f)); // rotated: a path
        ScopedSurface surface(200, 200);
        Draw(factory, surface);
        // At 50 the alpha of 127 leaves 255 - 127 = 128 of the white in green and blue, while red
        // stays at 255. The tolerance of 2 absorbs the rounding in blending.
        EXPECT_TRUE(Near(surface.dc().GetPixel(100, 100), c.centre)) << c.transparency;
        EXPECT_TRUE(Near(surface.dc().GetPixel(100, 160), c.centre)) << c.transparency;
        // The top of the first circle has to stay dark even at 100, where the fill vanishes:
        // transparency does not apply to the outline. The wide tolerance allows for a blended edge
        // but still rejects plain white or red.
        EXPECT_TRUE(Near(surface.dc().GetPixel(100, 100 - 30), RGB(0, 0, 0), 100)) << c.transparency;
    }
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), 0); // GDI+ only for the draw
}

TEST(DrainageEllipseDrawing, SmallerOnTopDrawsLargerAreasFirst)
{
    for (long transparency : {0L, 30L}) {
        CDrainageEllipseFactory factory;
        factory.SetIsDrawing(true);
        factory.SetTransparency(transparency);
        AddLayer(factory, kRed).GetWells().emplace_back(Well(100, 100, 60));
        AddLayer(factory, kBlue).GetWells().emplace_back(Well(100, 100, 20));
        ScopedSurface plain(200, 200);
        Draw(factory, plain);
        const COLORREF top = plain.dc().GetPixel(100, 100);
        // The channels are compared with each other because the colours mix at 30. With an alpha
        // of 178, red over blue gives about 201 red to 77 blue; at 0 the top colour is pure.
        EXPECT_GT(GetRValue(top), GetBValue(top)) << transparency; // the first layer on top
        factory.SetDrawSmallerOnTop(true);
        ScopedSurface ordered(200, 200);
        Draw(factory, ordered);
        const COLORREF centre = ordered.dc().GetPixel(100, 100);
        EXPECT_GT(GetBValue(centre), GetRValue(centre)) << transparency; // the small blue one on top
    }
}

TEST(DrainageEllipseDrawing, CompareDrainageAreaNeverOverflows)
{
    CDrainageEllipseWell small, large, nearly;
    small.SetArea(1.0);
    // The difference to 1.0 is far beyond a 32-bit int, so its sign would be lost if it were
    // simply cast to the int-sized result of a comparison.
    large.SetArea(1e15);
    nearly.SetArea(1.5);
    struct Pair
    {
        const CDrainageEllipseWell* well;
        const D* layer;
    };
    const Pair s{&small, nullptr}, l{&large, nullptr}, n{&nearly, nullptr};
    // A positive result sorts the first argument later, so the larger area comes first, is drawn
    // first and ends up underneath. The layer pointers are null, so the order must come from the
    // wells alone.
    EXPECT_GT(CDrainageEllipseFactory::CompareDrainageArea(&s, &l), 0);
    EXPECT_LT(CDrainageEllipseFactory::CompareDrainageArea(&l, &s), 0);
    EXPECT_EQ(CDrainageEllipseFactory::CompareDrainageArea(&s, &n), 0); // less than a square foot apart
}

TEST(DrainageEllipseDrawing, LegendEntriesAreOneAndAHalfTextHeightsApart)
{
    CDrainageEllipseFactory factory;
    AddLayer(factory, kRed);
    AddLayer(factory, kBlue);
    ScopedSurface surface(300, 300);
    CQuickTrans trans;
    trans.SetWorldRect(0, 300, 0, 300);
    trans.SetDeviceRect(0, 300, 300, 0);
    factory.DrawLegend(&surface.dc(), &trans);
    TEXTMETRIC metrics;
    surface.dc().GetTextMetrics(&metrics);
    // A small font still gets rows of 16 pixels. At that height the entries are 24 pixels apart.
    const int h = std::max<int>(16, metrics.tmHeight);
    // Averages the rows of the pixels that have exactly this colour, which gives the vertical
    // middle of the entry's sample. With no such pixel it returns -1, and the two assertions below
    // catch that before the distances are compared.
    auto meanRow = [&](COLORREF color) {
        double sum = 0;
        int count = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
                if (surface.dc().GetPixel(x, y) == color) {
                    sum += y;
                    ++count;
                }
        return count ? sum / count : -1.0;
    };
    const double red = meanRow(kRed), blue = meanRow(kBlue);
    ASSERT_GT(red, 0);
    ASSERT_GT(blue, 0);
    // Rows count downward, so the positive difference puts red, the first layer, at the bottom.
    EXPECT_NEAR(red - blue, 1.5 * h, 1.0); // the second entry above the first
    EXPECT_LT(red, 300 - 2 * h + 1);     // above the bottom of the view
    // The frame is white inside, outlined with the current pen.
    CDrainageEllipseFactory empty;
    ScopedSurface untouched(50, 50);
    empty.DrawLegend(&untouched.dc(), &trans);
    EXPECT_EQ(untouched.dc().GetPixel(25, 25), kWhite);
}

} // namespace drawing_test

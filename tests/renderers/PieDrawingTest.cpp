// Drawing conditional pies and their legend, checked on the pixels.
#include "renderers/ConditionalPie.h"
#include "renderers/PieFactory.h"

#include "renderers/DrawContext.h"
#include "renderers/QuickTrans.h"
#include "platform/gdi/PictureCompare.h"
#include "support/TempFolder.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace pie_drawing_test {

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kPalette[] = {kRed, kGreen, kBlue, RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255), RGB(128, 0, 0)};

// World 0..size on both axes onto a size x size surface, world bottom at the device bottom.
CQuickTrans Transform(double size)
{
    CQuickTrans trans;
    trans.SetWorldRect(0, size, 0, size);
    trans.SetDeviceRect(0, size, size, 0);
    return trans;
}

// A definition of n wedges in the palette's colours, pies of diameter (world units).
void MakeWedges(CPieFactory& factory, int n, double diameter, bool constantAngle, bool donuts = false)
{
    for (int i = 0; i < n; ++i) {
        auto* wedge = new CWedgeInfo;
        wedge->SetFieldSerialized("Wells with cores");
        wedge->SetColor(kPalette[i]);
        factory.AddWedge(wedge);
    }
    factory.SetMapSize(diameter);
    factory.SetConstantAngle(constantAngle);
    factory.SetDonuts(donuts);
}

CConditionalPie* Pie(CConditionalPieList& list, double x, double y, std::initializer_list<int> wedges)
{
    auto* pie = new CConditionalPie("W", x, y);
    for (int w : wedges)
        pie->m_pSections->AddTail(new CPieSection(w));
    list.AddTail(pie);
    return pie;
}

// The pixel at angle degrees (clockwise from 12 o'clock) and distance d from (cx, cy).
COLORREF At(CDC& dc, int cx, int cy, double degrees, double d)
{
    const double a = degrees * M_PI / 180.0;
    return dc.GetPixel(static_cast<int>(std::lround(cx + d * std::sin(a))), static_cast<int>(std::lround(cy - d * std::cos(a))));
}

bool Near(COLORREF a, COLORREF b, int tolerance = 2)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Exposes the legend lines.
class LegendFactory : public CPieFactory
{
public:
    using CPieFactory::RenderLegend;
};

} // namespace

TEST(CPieFactoryDrawing, SectionsFollowEachOtherClockwiseFromTwelve)
{
    CPieFactory factory;
    MakeWedges(factory, 3, 120, false);
    CConditionalPieList list;
    Pie(list, 100, 100, {0, 1, 2});
    ScopedSurface surface(200, 200);
    CQuickTrans trans = Transform(200);
    factory.Draw(&list, &surface.dc(), &trans, false, mpMapUnits);
    CDC& dc = surface.dc();
    EXPECT_EQ(At(dc, 100, 100, 60, 40), kRed);
    EXPECT_EQ(At(dc, 100, 100, 180, 40), kGreen);
    EXPECT_EQ(At(dc, 100, 100, 300, 40), kBlue);
    EXPECT_EQ(At(dc, 100, 100, 60, 65), kWhite); // radius 60
    EXPECT_EQ(*CPieFactory::nRef, 0);              // the drawing state is gone

    // A single section is a full circle; with donuts a ring.
    CConditionalPieList one;
    Pie(one, 100, 100, {1});
    for (bool donuts : {false, true}) {
        factory.SetDonuts(donuts);
        ScopedSurface s(200, 200);
        factory.Draw(&one, &s.dc(), &trans, false, mpMapUnits);
        EXPECT_EQ(At(s.dc(), 100, 100, 0, 45), kGreen);
        EXPECT_EQ(At(s.dc(), 100, 100, 200, 45), kGreen);
        EXPECT_EQ(At(s.dc(), 100, 100, 90, 10), donuts ? kWhite : kGreen);
    }
}

TEST(CPieFactoryDrawing, ConstantAngleKeepsEachWedgesSlot)
{
    CPieFactory factory;
    MakeWedges(factory, 5, 120, true);
    CConditionalPieList list;
    Pie(list, 100, 100, {3}); // wedge 3 (from 0) of 5: 216 to 288 degrees
    ScopedSurface surface(200, 200);
    CQuickTrans trans = Transform(200);
    factory.Draw(&list, &surface.dc(), &trans, false, mpMapUnits);
    EXPECT_EQ(At(surface.dc(), 100, 100, 252, 40), kPalette[3]);
    EXPECT_EQ(At(surface.dc(), 100, 100, 222, 40), kPalette[3]);
    EXPECT_EQ(At(surface.dc(), 100, 100, 205, 40), kWhite);
    EXPECT_EQ(At(surface.dc(), 100, 100, 300, 40), kWhite);

    // Seven wedges take 51 degrees each and leave the last 3 degrees empty.
    CPieFactory seven;
    MakeWedges(seven, 7, 360, true);
    CConditionalPieList all;
    Pie(all, 200, 200, {0, 1, 2, 3, 4, 5, 6});
    ScopedSurface big(400, 400);
    CQuickTrans bigTrans = Transform(400);
    seven.Draw(&all, &big.dc(), &bigTrans, false, mpMapUnits);
    EXPECT_EQ(At(big.dc(), 200, 200, 358.5, 150), kWhite);
    EXPECT_EQ(At(big.dc(), 200, 200, 354, 150), kPalette[6]);
    EXPECT_EQ(At(big.dc(), 200, 200, 25, 150), kRed);
}

TEST(CPieFactoryDrawing, MinimumRadiusAndCulling)
{
    CPieFactory factory;
    MakeWedges(factory, 1, 4, false); // radius 2 pixels
    CConditionalPieList list;
    Pie(list, 100, 100, {0});
    CQuickTrans trans = Transform(200);
    for (bool minimum : {false, true}) {
        ScopedSurface surface(200, 200);
        factory.Draw(&list, &surface.dc(), &trans, minimum, mpMapUnits);
        EXPECT_EQ(At(surface.dc(), 100, 100, 90, 10), minimum ? kRed : kWhite);
        EXPECT_EQ(At(surface.dc(), 100, 100, 90, 14), kWhite);
    }

    // A pie whose box misses the view draws nothing; one across the edge is drawn.
    CPieFactory big;
    MakeWedges(big, 1, 60, false);
    CConditionalPieList edge;
    Pie(edge, -10, 100, {0});
    Pie(edge, -40, 150, {0}); // box ends at x -10
    ScopedSurface surface(200, 200);
    surface.dc().SetPixel(0, 50, RGB(1, 2, 3));
    big.Draw(&edge, &surface.dc(), &trans, false, mpMapUnits);
    EXPECT_EQ(surface.dc().GetPixel(10, 100), kRed);
    EXPECT_EQ(surface.dc().GetPixel(0, 50), RGB(1, 2, 3));

    // Hidden pies and a null list draw nothing.
    big.ShowPies(false);
    ScopedSurface hidden(200, 200);
    big.Draw(&edge, &hidden.dc(), &trans, false, mpMapUnits);
    big.Draw(nullptr, &hidden.dc(), &trans, false, mpMapUnits);
    EXPECT_EQ(hidden.dc().GetPixel(10, 100), kWhite);
}

TEST(CPieFactoryDrawing, TransparencyBecomesTheFillsAlpha)
{
    CPieFactory factory;
    MakeWedges(factory, 1, 120, false);
    CConditionalPieList list;
    Pie(list, 100, 100, {0});
    CQuickTrans trans = Transform(200);
    struct Case
    {
        LONG transparency;
        COLORREF inside;
    };
    // Alpha (100 - t) * 255 / 100: 127 at 50, 0 at 100 (only the black outline stays).
    for (const Case& c : {Case{50, RGB(255, 128, 128)}, Case{100, kWhite}, Case{0, kRed}}) {
        factory.SetTransparency(c.transparency);
        ScopedSurface surface(200, 200);
        factory.Draw(&list, &surface.dc(), &trans, false, mpMapUnits);
        EXPECT_TRUE(Near(At(surface.dc(), 100, 100, 90, 30), c.inside, 2)) << c.transparency;
        bool outline = false; // the black outline near radius 60
        for (double d = 57; d <= 62; d += 0.5)
            outline = outline || At(surface.dc(), 100, 100, 90, d) == RGB(0, 0, 0);
        EXPECT_TRUE(outline) << c.transparency;
    }
}

TEST(CPieFactoryDrawing, OpaqueAndTranslucentPiesAgreeUnderAYUpMapping)
{
    CQuickTrans trans;
    trans.SetWorldRect(0, 200, 0, 200);
    trans.SetDeviceRect(0, 200, 0, 200); // logical y grows upward
    for (LONG transparency : {0L, 1L}) {
        CPieFactory factory;
        MakeWedges(factory, 3, 120, false, true);
        factory.SetTransparency(transparency);
        CConditionalPieList list;
        Pie(list, 100, 100, {0, 1, 2});
        ScopedSurface surface(200, 200);
        CDC& dc = surface.dc();
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(200, 200);
        dc.SetViewportExt(200, -200);
        dc.SetViewportOrg(0, 200);
        factory.Draw(&list, &dc, &trans, false, mpMapUnits);
        dc.SetMapMode(MM_TEXT);
        dc.SetViewportOrg(0, 0);
        // On the screen the first wedge still starts at 12 o'clock and runs clockwise.
        EXPECT_TRUE(Near(At(dc, 100, 100, 60, 45), kRed, 4)) << transparency;
        EXPECT_TRUE(Near(At(dc, 100, 100, 180, 45), kGreen, 4)) << transparency;
        EXPECT_TRUE(Near(At(dc, 100, 100, 300, 45), kBlue, 4)) << transparency;
        EXPECT_EQ(At(dc, 100, 100, 60, 15), kWhite) << transparency; // the hole
    }
}

TEST(CPieFactoryDrawing, LegendLinesAreOneAndAHalfTextHeightsApart)
{
    LegendFactory factory;
    MakeWedges(factory, 3, 120, true, false);
    factory.SetFilter("Filters/north.flt");
    ScopedSurface surface(300, 200);
    CDC& dc = surface.dc();
    dc.SetViewportOrg(0, 150); // legend y 0 at row 150
    factory.RenderLegend(&dc, 16, 8);
    dc.SetViewportOrg(0, 0);
    // Symbols of radius 8 centred at (8, y - 8), from the last wedge at y 0 up to the first.
    EXPECT_EQ(At(dc, 8, 142, 60, 6), kBlue);
    EXPECT_EQ(At(dc, 8, 142 - 24, 60, 6), kGreen);
    EXPECT_EQ(At(dc, 8, 142 - 48, 60, 6), kRed);
    auto dark = [&](int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 24; x < 300; ++x)
                if (GetRValue(dc.GetPixel(x, y)) < 128)
                    ++count;
        return count;
    };
    EXPECT_GT(dark(150 - 88, 150 - 72), 0); // "Filter = north.flt" at -88
    EXPECT_EQ(dark(0, 150 - 88), 0);
    EXPECT_GT(dark(150 - 16, 150), 0); // the last wedge's text at -16
}

TEST(CPieFactoryDrawing, LegendTextsAndFrame)
{
    CPieFactory factory;
    auto* wedge = new CWedgeInfo;
    wedge->SetFieldSerialized("Wells with tops");
    wedge->SetColor(kRed);
    wedge->SetOperator(">");
    wedge->SetFilter("1000");
    wedge->SetOperator2("<");
    wedge->SetFilter2("2000");
    factory.AddWedge(wedge);
    CQuickTrans trans = Transform(200);
    ScopedSurface surface(400, 200);
    surface.dc().SetPixel(1, 1, RGB(9, 9, 9));
    factory.DrawLegend(&surface.dc(), &trans);
    // The frame's white inside and its edge lie in the lower left, above the bottom edge.
    EXPECT_EQ(surface.dc().GetPixel(1, 1), RGB(9, 9, 9));
    int darkRows = 0;
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 60; ++x)
            if (surface.dc().GetPixel(x, y) == RGB(0, 0, 0)) {
                ++darkRows;
                break;
            }
    EXPECT_GT(darkRows, 10);
    for (int x = 0; x < 400; ++x)
        EXPECT_EQ(surface.dc().GetPixel(x, 199), kWhite) << x; // 2h above the bottom
}

TEST(CPieFactoryDrawing, LegendLineTextsNameTheConditions)
{
    struct Case
    {
        const char* filter;
        const char* filter2;
        const char* text;
    };
    const Case cases[] = {
        {"1000", "2000", "Wells with tops (d = TVDSS) > 1000 and < 2000"},
        {"<None>", "2000", "Wells with tops (d = TVDSS) < 2000"},
        {"1000", "", "Wells with tops (d = TVDSS) > 1000"},
        {"", "<None>", "Wells with tops (d = TVDSS)"},
    };
    ScopedTempFolder folder("lspl");
    for (const Case& c : cases) {
        CWedgeInfo wedge;
        wedge.SetFieldSerialized("Wells with tops");
        wedge.SetOperator(">");
        wedge.SetFilter(c.filter);
        wedge.SetOperator2("<");
        wedge.SetFilter2(c.filter2);
        const std::string file = folder / "legend.emf";
        CMetaFileDC metafile;
        ASSERT_TRUE(metafile.CreateEnhanced(nullptr, file.c_str(), nullptr, nullptr));
        CPieFactory factory;
        factory.RenderLegendWedge(&metafile, &wedge, 0, 16, 8);
        DeleteEnhMetaFile(metafile.CloseEnhanced());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string text = c.text;
        EXPECT_NE(bytes.find(text), std::string::npos) << text;
        EXPECT_EQ(bytes.find(text + " "), std::string::npos) << text; // nothing more
    }
}

// The display's overlay and a drawing context reach the same pies as the drawing given as its
// parts; the painter of each drawing has let go of its GDI+ graphics when it ends.
TEST(CPieFactoryDrawing, OverlayAndContextDrawTheSamePiesAsTheParts)
{
    CPieFactory factory;
    MakeWedges(factory, 3, 120, false);
    factory.SetTransparency(50);
    factory.SetShowLegend(false);
    CConditionalPieList list;
    Pie(list, 100, 100, {0, 1, 2});
    const CQuickTrans trans = Transform(200);
    ScopedSurface parts(200, 200), context(200, 200), overlay(200, 200);
    factory.Draw(&list, &parts.dc(), &trans, true, mpMapUnits);

    CDrawContext drawing;
    drawing.trans = &trans;
    drawing.units = mpMapUnits;
    drawing.dc = context.hdc();
    factory.Draw(&list, drawing, true);
    drawing.dc = overlay.hdc();
    const CPieOverlay pies(factory, &list);
    const CMapOverlay& shown = pies;
    EXPECT_TRUE(shown.IsOverlayShown());
    shown.DrawOverlay(drawing, false);

    EXPECT_NE(At(parts.dc(), 100, 100, 60, 40), kRed) << "half see-through over white";
    EXPECT_TRUE(Near(At(parts.dc(), 100, 100, 60, 40), RGB(255, 127, 127), 3));
    for (double angle : {60.0, 180.0, 300.0}) {
        const COLORREF expected = At(parts.dc(), 100, 100, angle, 40);
        EXPECT_EQ(At(context.dc(), 100, 100, angle, 40), expected) << angle;
        EXPECT_EQ(At(overlay.dc(), 100, 100, angle, 40), expected) << angle;
    }
    EXPECT_EQ(*CPieFactory::nRef, 0);
}

} // namespace pie_drawing_test

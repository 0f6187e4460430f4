// Tests of device contexts: exact inversion, regions, paths, text, bitmaps, metafiles, mapping.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"

#include "PictureCompare.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <algorithm>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// A scene with something of every kind over a coloured background, so that inversions
// have something to invert.
void PaintBackground(CDC& dc)
{
    CBrush blue(RGB(30, 60, 200));
    RECT r{0, 0, 60, 60};
    dc.FillRect(&r, &blue);
    CBrush hatch(HS_DIAGCROSS, RGB(200, 0, 0));
    RECT h{40, 40, 100, 100};
    dc.FillRect(&h, &hatch);
}

} // namespace

TEST(CDC, InvertingOperationsDrawnTwiceRestoreThePixels)
{
    struct Case
    {
        const char* name;
        std::function<void(CDC&)> draw;
    };
    const std::vector<Case> cases = {
        {"xor line", [](CDC& dc) {
             CPen pen(PS_SOLID, 1, RGB(255, 255, 255));
             CPen* old = dc.SelectObject(&pen);
             const int rop = dc.SetROP2(R2_XORPEN);
             dc.MoveTo(-20, 5);
             dc.LineTo(95, 77);
             dc.SetROP2(rop);
             dc.SelectObject(old);
         }},
        {"xor ellipse with hollow brush", [](CDC& dc) {
             CPen pen(PS_SOLID, 1, RGB(255, 255, 255));
             CPen* old = dc.SelectObject(&pen);
             dc.SelectStockObject(NULL_BRUSH);
             dc.SetROP2(R2_XORPEN);
             dc.Ellipse(10, 10, 90, 70);
             dc.SetROP2(R2_COPYPEN);
             dc.SelectObject(old);
         }},
        {"not bezier", [](CDC& dc) {
             dc.SetROP2(R2_NOT);
             const POINT pts[] = {{5, 90}, {30, -10}, {70, 120}, {95, 5}};
             dc.PolyBezier(pts, 4);
             dc.SetROP2(R2_COPYPEN);
         }},
        {"not polygon filled", [](CDC& dc) {
             dc.SetROP2(R2_NOT);
             const POINT pts[] = {{10, 10}, {90, 20}, {50, 90}};
             dc.Polygon(pts, 3);
             dc.SetROP2(R2_COPYPEN);
         }},
        {"srcinvert image", [](CDC& dc) {
             CDC memory;
             memory.CreateCompatibleDC(&dc);
             CBitmap bitmap;
             bitmap.CreateCompatibleBitmap(&dc, 30, 20);
             CBitmap* old = memory.SelectObject(&bitmap);
             RECT all{0, 0, 30, 20};
             memory.FillSolidRect(&all, RGB(17, 200, 99));
             dc.BitBlt(35, 45, 30, 20, &memory, 0, 0, SRCINVERT);
             memory.SelectObject(old);
         }},
    };
    for (const auto& c : cases) {
        ScopedSurface surface(100, 100);
        PaintBackground(surface.dc());
        const auto before = surface.Pixels();
        c.draw(surface.dc());
        EXPECT_NE(surface.Pixels(), before) << c.name << " drew nothing";
        c.draw(surface.dc());
        EXPECT_EQ(surface.Pixels(), before) << c.name;
    }
}

TEST(CDC, DrawingFarOffTheSurfaceOrWithEmptyShapesIsClippedOrIgnored)
{
    ScopedSurface surface(50, 50);
    CDC& dc = surface.dc();
    const auto white = surface.Pixels();
    const POINT none[1] = {};
    EXPECT_FALSE(dc.Polygon(none, 0));
    EXPECT_FALSE(dc.Polyline(nullptr, 5));
    dc.Rectangle(30, 30, 10, 10 - 40); // reversed edges: drawn normalised, off the top
    dc.Ellipse(5, 5, 5, 40);           // no width: nothing
    dc.MoveTo(-2000000000, -2000000000);
    dc.LineTo(-1999999000, -2000000000);
    dc.TextOut(1000000, 1000000, "far away");
    RECT empty{10, 10, 10, 10};
    CBrush black(RGB(0, 0, 0));
    dc.FillRect(&empty, &black);
    auto pixels = surface.Pixels();
    // Only the normalised rectangle's visible part (x 10..29, y 0..29) may have changed.
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            if (x < 10 || x >= 30 || y >= 30) {
                ASSERT_EQ(pixels[y * 50 + x], white[y * 50 + x]) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(dc.GetPixel(10, 0), RGB(0, 0, 0)); // left edge of the outline
    EXPECT_EQ(dc.GetPixel(20, 15), RGB(255, 255, 255)); // white brush inside
}

TEST(CDC, LinesAndFillsReachingFarBeyondTheSurfaceLandWhereTheyCross)
{
    ScopedSurface surface(50, 50);
    CDC& dc = surface.dc();
    dc.MoveTo(-2000000000, 25);
    dc.LineTo(2000000000, 25);
    CBrush black(RGB(0, 0, 0));
    CBrush* old = dc.SelectObject(&black);
    const POINT wedge[] = {{-1000000000, -2000000000}, {20, 40}, {-1000000000, 40}}; // edge x = y / 2 near the surface
    dc.Polygon(wedge, 3);
    dc.SelectObject(old);
    const auto pixels = surface.Pixels();
    for (int x = 0; x < 50; ++x) {
        EXPECT_EQ(pixels[25 * 50 + x] & 0xFFFFFF, 0u) << x;          // the whole row of the line
        EXPECT_EQ(pixels[10 * 50 + x] & 0xFFFFFF, x <= 5 ? 0u : 0xFFFFFFu) << x; // up to the wedge's edge (x = 5) only
        EXPECT_EQ(pixels[45 * 50 + x] & 0xFFFFFF, 0xFFFFFFu) << x;   // below everything
    }
}

// Many copies of one figure in one path (the markers of a point layer) paint exactly as the
// copies drawn one by one, clip included, with every pen over every fill where they overlap.
TEST(CDC, CopiesOfOneFigureInOnePathPaintAsTheCopiesDrawnAlone)
{
    auto octagon = [](LONG x, LONG y) {
        return std::vector<POINT>{{x - 2, y - 3}, {x + 3, y - 3}, {x + 4, y - 2}, {x + 4, y + 3},
                                  {x + 3, y + 4}, {x - 2, y + 4}, {x - 3, y + 3}, {x - 3, y - 2}};
    };
    auto paint = [&](CDC& dc, const std::vector<POINT>& centres, bool onePath) {
        CPen pen(PS_SOLID, 1, RGB(0, 0, 200));
        CBrush brush(RGB(200, 0, 0));
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&brush);
        dc.SetPolyFillMode(WINDING);
        dc.IntersectClipRect(0, 0, 200, 25);
        if (onePath)
            dc.BeginPath();
        for (POINT c : centres) {
            const auto figure = octagon(c.x, c.y);
            dc.Polygon(figure.data(), static_cast<int>(figure.size()));
        }
        if (onePath) {
            dc.EndPath();
            dc.StrokeAndFillPath();
        }
        dc.SelectClipRgn(nullptr);
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
    };
    std::vector<POINT> apart;
    for (LONG i = 0; i < 20; ++i)
        apart.push_back(POINT{5 + 12 * i, i % 2 ? 10 : 24}); // some cut by the clip's right and bottom edges
    ScopedSurface together(260, 40), alone(260, 40);
    paint(together.dc(), apart, true);
    paint(alone.dc(), apart, false);
    EXPECT_EQ(together.Pixels(), alone.Pixels());
    EXPECT_EQ(together.dc().GetPixel(5 + 12 * 17, 24), RGB(255, 255, 255)); // beyond the clip

    // Overlapping copies: the second copy's outline crosses the first one's inside.
    std::vector<POINT> overlapping(20, POINT{30, 10});
    overlapping[1] = POINT{32, 10};
    ScopedSurface stacked(60, 30);
    paint(stacked.dc(), overlapping, true);
    EXPECT_EQ(stacked.dc().GetPixel(29, 10), RGB(0, 0, 200));   // the second copy's left edge
    EXPECT_EQ(stacked.dc().GetPixel(31, 10), RGB(200, 0, 0));   // inside both
    EXPECT_EQ(stacked.dc().GetPixel(34, 10), RGB(0, 0, 200));   // the first copy's right edge
}

TEST(CRgn, WindingFillCountsTwiceCoveredAreaAlternateDoesNot)
{
    // A five-pointed star drawn in one stroke covers its centre twice.
    const POINT star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    CRgn winding, alternate;
    ASSERT_TRUE(winding.CreatePolygonRgn(star, 5, WINDING));
    ASSERT_TRUE(alternate.CreatePolygonRgn(star, 5, ALTERNATE));
    EXPECT_TRUE(winding.PtInRegion(50, 50));
    EXPECT_FALSE(alternate.PtInRegion(50, 50));
    // A tip is covered once: in both.
    EXPECT_TRUE(winding.PtInRegion(50, 10));
    EXPECT_TRUE(alternate.PtInRegion(50, 10));
    EXPECT_FALSE(winding.PtInRegion(5, 80));

    CRgn empty;
    EXPECT_TRUE(empty.CreatePolygonRgn(star, 2, WINDING));
    RECT box;
    EXPECT_EQ(empty.GetRgnBox(&box), NULLREGION);
}

TEST(CRgn, CombinationsAnswerPointAndRectangleTestsExactly)
{
    struct Case
    {
        int op;
        bool in20_20, in5_5, in35_35, in15_35, rectHit;
    };
    // a = [0,30) x [0,30), b = [10,40) x [10,40); the test rectangle [31,33) x [0,5) lies only in neither.
    const Case cases[] = {
        {RGN_AND, true, false, false, false, false},
        {RGN_OR, true, true, true, true, false},
        {RGN_XOR, false, true, true, true, false},
        {RGN_DIFF, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        CRgn a, b, r;
        a.CreateRectRgn(0, 0, 30, 30);
        b.CreateRectRgn(10, 10, 40, 40);
        r.CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(r.CombineRgn(&a, &b, c.op), ERROR);
        EXPECT_EQ(r.PtInRegion(20, 20) != 0, c.in20_20) << c.op;
        EXPECT_EQ(r.PtInRegion(5, 5) != 0, c.in5_5) << c.op;
        EXPECT_EQ(r.PtInRegion(35, 35) != 0, c.in35_35) << c.op;
        EXPECT_EQ(r.PtInRegion(15, 35) != 0, c.in15_35) << c.op;
        RECT probe{31, 0, 33, 5};
        EXPECT_EQ(r.RectInRegion(&probe) != 0, c.rectHit) << c.op;
    }
    // Edges: right and bottom are outside; a rectangle touching only the edge misses.
    CRgn a;
    a.CreateRectRgn(0, 0, 30, 30);
    EXPECT_TRUE(a.PtInRegion(29, 29));
    EXPECT_FALSE(a.PtInRegion(30, 29));
    RECT touching{30, 0, 40, 10};
    EXPECT_FALSE(a.RectInRegion(&touching));
    // The same pixels give equal regions however they were built.
    CRgn left, right, joined, whole;
    left.CreateRectRgn(0, 0, 10, 10);
    right.CreateRectRgn(10, 0, 20, 10);
    joined.CreateRectRgn(0, 0, 0, 0);
    joined.CombineRgn(&left, &right, RGN_OR);
    whole.CreateRectRgn(0, 0, 20, 10);
    EXPECT_TRUE(joined.EqualRgn(&whole));
}

TEST(CDC, WidenedPathPointsEncloseTheOriginalLine)
{
    ScopedSurface surface(200, 200);
    CDC& dc = surface.dc();
    LOGBRUSH lb{BS_SOLID, RGB(255, 0, 255), 0};
    CPen pen(PS_GEOMETRIC | PS_SOLID, 10, &lb);
    CPen* old = dc.SelectObject(&pen);
    ASSERT_TRUE(dc.BeginPath());
    const POINT line[] = {{20, 30}, {150, 90}, {170, 170}};
    dc.Polyline(line, 3);
    ASSERT_TRUE(dc.EndPath());
    EXPECT_EQ(dc.GetPath(nullptr, nullptr, 0), 3);
    ASSERT_TRUE(dc.WidenPath());
    const int n = dc.GetPath(nullptr, nullptr, 0);
    ASSERT_GT(n, 3);
    std::vector<POINT> pts(n);
    std::vector<BYTE> kinds(n);
    ASSERT_EQ(dc.GetPath(pts.data(), kinds.data(), n), n);
    // One outline for the open figure: a single figure that a polygon region can take whole.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), PT_MOVETO), 1);
    EXPECT_EQ(kinds.front(), PT_MOVETO);
    EXPECT_TRUE(kinds.back() & PT_CLOSEFIGURE);
    EXPECT_EQ(dc.GetPath(pts.data(), kinds.data(), n - 1), -1);
    // Every widened point lies within the pen's half width (plus rounding) of the line.
    for (const auto& p : pts) {
        double best = 1e9;
        for (int i = 0; i + 1 < 3; ++i) {
            const double ax = line[i].x, ay = line[i].y, bx = line[i + 1].x, by = line[i + 1].y;
            const double t = std::clamp(((p.x - ax) * (bx - ax) + (p.y - ay) * (by - ay)) /
                                            ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)), 0.0, 1.0);
            best = std::min(best, std::hypot(p.x - (ax + t * (bx - ax)), p.y - (ay + t * (by - ay))));
        }
        EXPECT_LE(best, 6.5) << p.x << "," << p.y;
    }
    // The region of the widened path, made from the path or from its points, holds every
    // pixel of the line and nothing far from it.
    CRgn fromPoints, fromPath;
    ASSERT_TRUE(fromPoints.CreatePolygonRgn(pts.data(), n, WINDING));
    dc.SetPolyFillMode(WINDING);
    ASSERT_TRUE(fromPath.CreateFromPath(&dc));
    EXPECT_TRUE(fromPoints.EqualRgn(&fromPath));
    for (int i = 0; i + 1 < 3; ++i)
        for (int k = 0; k <= 20; ++k) {
            const int x = line[i].x + (line[i + 1].x - line[i].x) * k / 20;
            const int y = line[i].y + (line[i + 1].y - line[i].y) * k / 20;
            EXPECT_TRUE(fromPoints.PtInRegion(x, y)) << x << "," << y;
            EXPECT_TRUE(fromPoints.PtInRegion(x + 3, y)) << x << "," << y;
        }
    EXPECT_TRUE(fromPoints.PtInRegion(17, 30)); // inside the round cap
    EXPECT_FALSE(fromPoints.PtInRegion(20, 170));
    EXPECT_FALSE(fromPoints.PtInRegion(20, 40)); // more than 5 pixels off the first segment
    EXPECT_FALSE(fromPoints.PtInRegion(12, 30)); // beyond the cap
    dc.SelectObject(old);
}

// Selecting answers the object selected before, as a wrapper of its handle (one wrapper per
// handle); an unknown or deleted handle selects nothing and answers null, and an object whose
// predecessor was deleted while selected answers null for it.
TEST(CDC, SelectingAnswersTheObjectItReplaces)
{
    ScopedSurface surface(40, 40);
    CDC& dc = surface.dc();
    CPen pen(PS_SOLID, 2, RGB(255, 0, 0));
    CBrush brush(RGB(0, 255, 0));
    CFont font;
    font.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    struct Case
    {
        const char* name;
        std::function<CGdiObject*()> select;
        std::function<HGDIOBJ()> current;
        CGdiObject* object;
    };
    const std::vector<Case> cases = {
        {"pen", [&] { return dc.SelectObject(&pen); }, [&] { return dc.GetCurrentPen()->m_hObject; }, &pen},
        {"brush", [&] { return dc.SelectObject(&brush); }, [&] { return dc.GetCurrentBrush()->m_hObject; }, &brush},
        {"font", [&] { return dc.SelectObject(&font); }, [&] { return dc.GetCurrentFont()->m_hObject; }, &font},
        {"pen as an object", [&] { return dc.SelectObject(static_cast<CGdiObject*>(&pen)); },
         [&] { return dc.GetCurrentPen()->m_hObject; }, &pen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HGDIOBJ before = c.current();
        CGdiObject* old = c.select();
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(old->m_hObject, before);
        EXPECT_EQ(old, CGdiObject::FromHandle(before));
        EXPECT_EQ(c.current(), c.object->m_hObject);
        // Selecting the same object again answers itself; putting the old one back answers it.
        EXPECT_EQ(c.select()->m_hObject, c.object->m_hObject);
        EXPECT_EQ(dc.SelectObject(old)->m_hObject, c.object->m_hObject);
        EXPECT_EQ(c.current(), before);
    }
    // A stock object answers the pen it replaces; an unknown handle selects nothing.
    CPen* oldPen = dc.SelectObject(&pen);
    EXPECT_EQ(dc.SelectStockObject(NULL_PEN), CGdiObject::FromHandle(pen.m_hObject));
    CGdiObject unknown;
    unknown.m_hObject = reinterpret_cast<HGDIOBJ>(std::uintptr_t{0x7FFFFFF0});
    EXPECT_EQ(dc.SelectObject(&unknown), nullptr);
    EXPECT_EQ(dc.GetCurrentPen()->m_hObject, GetStockObject(NULL_PEN));
    unknown.m_hObject = nullptr;
    // The predecessor deleted while selected: no wrapper for it.
    {
        CPen gone(PS_SOLID, 1, RGB(0, 0, 255));
        dc.SelectObject(&gone);
    }
    EXPECT_EQ(dc.SelectObject(oldPen), nullptr);
    EXPECT_EQ(dc.GetCurrentPen(), oldPen);
}

// Objects selected and put back in runs (as texts and symbols do for every feature) keep
// answering the right predecessor while objects are made and deleted between the runs, on this
// thread or on another one, and while another thread selects the same objects.
TEST(CDC, SelectingInRunsFollowsObjectsMadeAndDeleted)
{
    ScopedSurface surface(40, 40);
    CDC& dc = surface.dc();
    auto makeFont = [](int height) {
        auto font = std::make_unique<CFont>();
        font->CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
        return font;
    };
    std::unique_ptr<CFont> outer = makeFont(-10); // what the context holds between the runs
    std::unique_ptr<CFont> inner = makeFont(-12); // what each run selects
    CFont* stock = dc.SelectObject(outer.get());
    // One run: select the inner font and put back the outer one, a few times over.
    auto run = [&dc, &outer, &inner]() -> testing::AssertionResult {
        for (int i = 0; i < 3; ++i) {
            CGdiObject* before = dc.SelectObject(inner.get());
            if (!before || before->m_hObject != outer->m_hObject)
                return testing::AssertionFailure() << "selecting the inner font answered " << before;
            CGdiObject* back = dc.SelectObject(static_cast<CFont*>(before));
            if (!back || back->m_hObject != inner->m_hObject || back != CGdiObject::FromHandle(inner->m_hObject))
                return testing::AssertionFailure() << "putting the outer font back answered " << back;
            if (dc.GetCurrentFont()->m_hObject != outer->m_hObject)
                return testing::AssertionFailure() << "the outer font is not back";
        }
        return testing::AssertionSuccess();
    };
    struct Case
    {
        const char* name;
        std::function<void()> between; // what happens before the run
    };
    const std::vector<Case> cases = {
        {"first run", [] {}},
        {"inner font deleted, another made", [&] { inner = makeFont(-14); }},
        {"outer font deleted while selected, another selected", [&] {
             const HGDIOBJ gone = outer->m_hObject;
             outer = makeFont(-16);
             // The deleted predecessor has no wrapper any more.
             EXPECT_EQ(dc.SelectObject(outer.get()), nullptr);
             EXPECT_EQ(CGdiObject::FromHandle(gone), nullptr);
         }},
        {"an unrelated object deleted", [&] { CPen(PS_SOLID, 1, RGB(1, 2, 3)).DeleteObject(); }},
        {"inner font deleted on another thread", [&] {
             const HGDIOBJ gone = inner->m_hObject;
             std::thread([&inner] { inner.reset(); }).join();
             // Its handle selects nothing any more.
             CGdiObject stale;
             stale.m_hObject = gone;
             EXPECT_EQ(dc.SelectObject(&stale), nullptr);
             stale.m_hObject = nullptr;
             EXPECT_EQ(dc.GetCurrentFont()->m_hObject, outer->m_hObject);
             inner = makeFont(-18);
         }},
        {"another thread running the same fonts", [&] {
             std::thread([&] {
                 ScopedSurface other(10, 10);
                 CGdiObject* first = other.dc().SelectObject(outer.get());
                 EXPECT_NE(first, nullptr);
                 for (int i = 0; i < 3; ++i) {
                     EXPECT_EQ(other.dc().SelectObject(inner.get()), CGdiObject::FromHandle(outer->m_hObject));
                     EXPECT_EQ(other.dc().SelectObject(outer.get()), CGdiObject::FromHandle(inner->m_hObject));
                 }
                 other.dc().SelectObject(static_cast<CFont*>(first));
             }).join();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.between();
        EXPECT_TRUE(run());
    }
    dc.SelectObject(stock);
}

TEST(CDC, TextExtentsGrowWithTheFontHeight)
{
    ScopedSurface surface(300, 100);
    CDC& dc = surface.dc();
    CSize previous(0, 0);
    for (int height : {10, 16, 24, 40}) {
        CFont font;
        font.CreateFont(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, "Arial");
        CFont* old = dc.SelectObject(&font);
        const CSize size = dc.GetTextExtent("Lithoscape", 10);
        TEXTMETRIC tm;
        ASSERT_TRUE(dc.GetTextMetrics(&tm));
        EXPECT_GT(size.cx, previous.cx) << height;
        EXPECT_GT(size.cy, previous.cy) << height;
        EXPECT_EQ(size.cy, tm.tmHeight);
        EXPECT_GE(tm.tmHeight, height);
        previous = size;
        dc.SelectObject(old);
    }
}

TEST(CDC, TextInASingleByteCodePageIsMeasuredAndDrawn)
{
    ScopedSurface surface(120, 40);
    CDC& dc = surface.dc();
    const CSize plain = dc.GetTextExtent("ete", 3);
    const CSize latin1 = dc.GetTextExtent("\xE9t\xE9", 3); // Latin-1 bytes, not UTF-8
    EXPECT_GE(latin1.cx, plain.cx);
    EXPECT_TRUE(dc.TextOut(5, 5, "\xE9t\xE9 \xB0" "C", 6));
    EXPECT_NE(surface.Pixels(), std::vector<DWORD>(120 * 40, 0xFFFFFF));
    EXPECT_EQ(dc.GetTextExtent("ete", 3), plain); // measuring still works afterwards
}

TEST(CDC, MissingFaceFallsBackToTheFixedFace)
{
    EXPECT_EQ(ResolveFontFace("No Such Face Anywhere"), CString(kFallbackFontFace));
    EXPECT_EQ(ResolveFontFace(kFallbackFontFace), CString(kFallbackFontFace));
    ScopedSurface surface(10, 10);
    CFont a, b;
    a.CreatePointFont(120, "No Such Face Anywhere");
    b.CreatePointFont(120, kFallbackFontFace);
    CFont* old = surface.dc().SelectObject(&a);
    const CSize sa = surface.dc().GetTextExtent("Same width", 10);
    surface.dc().SelectObject(&b);
    EXPECT_EQ(surface.dc().GetTextExtent("Same width", 10), sa);
    surface.dc().SelectObject(old);
}

TEST(CDC, TextAlignmentPlacesTheAnchor)
{
    ScopedSurface surface(200, 100);
    CDC& dc = surface.dc();
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetTextAlign(TA_RIGHT | TA_BOTTOM);
    const CSize size = dc.GetTextExtent("MMMM", 4);
    dc.TextOut(150, 80, "MMMM", 4);
    // Ink lies left of and above the anchor, within the text's box.
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    const auto pixels = surface.Pixels();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if ((pixels[y * 200 + x] & 0xFFFFFF) != 0xFFFFFF) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0);
    EXPECT_LT(maxX, 150);
    EXPECT_LT(maxY, 80);
    EXPECT_GE(minX, 150 - size.cx);
    EXPECT_GE(minY, 80 - size.cy);
}

TEST(CDC, TextWithItsOwnLookDrawsAsSelectingSettingAndPuttingBack)
{
    CFont label;
    label.CreateFont(-14, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    CFont none; // holds no font: nothing is selected
    struct Case
    {
        const char* name;
        CFont* font;
        COLORREF colour;
        int bkMode;
        UINT align;
    };
    const std::vector<Case> cases = {
        {"left top, transparent", &label, RGB(200, 0, 0), TRANSPARENT, TA_LEFT | TA_TOP},
        {"right bottom, opaque", &label, RGB(0, 90, 0), OPAQUE, TA_RIGHT | TA_BOTTOM},
        {"centre baseline, a colour with its high byte set", &label, 0xFF0000C0, TRANSPARENT, TA_CENTER | TA_BASELINE},
        {"a mode that is none keeps the context's", &label, RGB(0, 0, 0), 7, TA_LEFT | TA_TOP},
        {"no font keeps the context's", &none, RGB(0, 0, 255), TRANSPARENT, TA_LEFT | TA_TOP},
        {"null font keeps the context's", nullptr, RGB(0, 0, 255), OPAQUE, TA_CENTER | TA_TOP},
        {"from the current position", &label, RGB(90, 0, 90), TRANSPARENT, TA_LEFT | TA_TOP | TA_UPDATECP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFont own;
        own.CreateFont(-11, 0, 0, 0, 400, 1, 0, 0, 0, 0, 0, 0, 0, "DejaVu Serif");
        // Both contexts have a state of their own, which the text must leave as it was.
        auto prepare = [&own](CDC& dc) {
            dc.SetMapMode(MM_ANISOTROPIC);
            dc.SetWindowExt(100, 100);
            dc.SetViewportExt(150, 120);
            dc.MoveTo(20, 30);
            dc.SetBkColor(RGB(255, 255, 0));
            dc.SetBkMode(OPAQUE);
            dc.SetTextColor(RGB(0, 0, 128));
            dc.SetTextAlign(TA_RIGHT | TA_TOP);
            return dc.SelectObject(&own);
        };
        // After the text, one with the context's own look shows what it was left with.
        auto after = [](CDC& dc) { dc.TextOut(110, 70, "Own", 3); };
        ScopedSurface reference(180, 140);
        CDC& r = reference.dc();
        CFont* referenceOld = prepare(r);
        CFont* before = c.font ? r.SelectObject(c.font) : nullptr;
        const COLORREF colour = r.SetTextColor(c.colour);
        const int mode = r.SetBkMode(c.bkMode);
        const UINT align = r.SetTextAlign(c.align);
        EXPECT_TRUE(r.TextOut(60, 40, "W-17 Ag", 7));
        r.SetTextAlign(align);
        r.SetBkMode(mode);
        r.SetTextColor(colour);
        if (before)
            r.SelectObject(before);
        after(r);

        ScopedSurface drawn(180, 140);
        CDC& d = drawn.dc();
        CFont* drawnOld = prepare(d);
        EXPECT_TRUE(d.TextOutWith(c.font, c.colour, c.bkMode, c.align, 60, 40, "W-17 Ag", 7));
        EXPECT_EQ(d.GetTextColor(), RGB(0, 0, 128));
        EXPECT_EQ(d.GetBkMode(), OPAQUE);
        EXPECT_EQ(d.GetTextAlign(), static_cast<UINT>(TA_RIGHT | TA_TOP));
        EXPECT_EQ(d.GetCurrentFont(), static_cast<CFont*>(CGdiObject::FromHandle(own.m_hObject)));
        EXPECT_EQ(d.GetCurrentPosition(), r.GetCurrentPosition());
        after(d);
        EXPECT_EQ(drawn.Pixels(), reference.Pixels());
        r.SelectObject(referenceOld);
        d.SelectObject(drawnOld);
    }
}

TEST(CDC, MaskBltReplacesUnderSetMaskBitsAndAndsElsewhere)
{
    ScopedSurface surface(20, 10);
    CDC& dc = surface.dc();
    RECT all{0, 0, 20, 10};
    dc.FillSolidRect(&all, RGB(10, 20, 30));
    CDC image;
    image.CreateCompatibleDC(&dc);
    CBitmap bits;
    bits.CreateCompatibleBitmap(&dc, 20, 10);
    CBitmap* old = image.SelectObject(&bits);
    image.FillSolidRect(&all, RGB(255, 255, 255));
    RECT left{0, 0, 10, 10};
    image.FillSolidRect(&left, RGB(200, 0, 0));
    // Mask: the left half set (the sprite), the right half clear.
    CBitmap mask;
    std::vector<BYTE> maskBits(10 * 4, 0);
    for (int y = 0; y < 10; ++y) {
        maskBits[y * 4] = 0xFF;
        maskBits[y * 4 + 1] = 0xC0;
    }
    ASSERT_TRUE(mask.CreateBitmap(20, 10, 1, 1, maskBits.data()));
    ASSERT_TRUE(dc.MaskBlt(0, 0, 20, 10, &image, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, SRCAND)));
    EXPECT_EQ(dc.GetPixel(3, 3), RGB(200, 0, 0));
    EXPECT_EQ(dc.GetPixel(15, 3), RGB(10, 20, 30));
    image.SelectObject(old);
}

TEST(CDC, ColourToMonochromeCopyMakesBackgroundPixelsWhite)
{
    ScopedSurface surface(4, 1);
    CDC& dc = surface.dc();
    dc.SetPixel(0, 0, RGB(255, 255, 255));
    dc.SetPixel(1, 0, RGB(0, 0, 255));
    CDC mono;
    mono.CreateCompatibleDC(&dc);
    CBitmap maskBitmap;
    maskBitmap.CreateBitmap(4, 1, 1, 1, nullptr);
    CBitmap* old = mono.SelectObject(&maskBitmap);
    dc.SetBkColor(RGB(255, 255, 255));
    mono.BitBlt(0, 0, 4, 1, &dc, 0, 0, NOTSRCCOPY);
    mono.SelectObject(old);
    EXPECT_EQ(maskBitmap.GetPixel(0, 0), RGB(0, 0, 0));       // white -> 1 -> inverted 0
    EXPECT_EQ(maskBitmap.GetPixel(1, 0), RGB(255, 255, 255)); // colour -> 0 -> inverted 1
}

TEST(CEnhMetaFile, RecordedCallsPlayedOntoAnotherSurfaceGiveTheSamePixels)
{
    ScopedTempFolder folder;
    auto scene = [](CDC& dc) {
        CPen dotted(PS_DOT, 0, RGB(0, 0, 0));
        CBrush green(RGB(0, 160, 0));
        CPen* oldPen = dc.SelectObject(&dotted);
        CBrush* oldBrush = dc.SelectObject(&green);
        dc.Rectangle(10, 10, 70, 50);
        dc.SelectStockObject(BLACK_PEN);
        dc.Ellipse(40, 30, 110, 90);
        dc.SetBkMode(TRANSPARENT);
        dc.TextOut(15, 60, "Well A-1", 8);
        dc.BeginPath();
        const POINT curve[] = {{20, 100}, {50, 60}, {80, 140}, {110, 100}};
        dc.PolyBezier(curve, 4);
        dc.EndPath();
        dc.StrokePath();
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
    };
    ScopedSurface direct(130, 130);
    scene(direct.dc());

    const std::string file = folder / "scene.emf";
    CMetaFileDC recorder;
    ASSERT_TRUE(recorder.CreateEnhanced(&direct.dc(), file.c_str(), nullptr, nullptr));
    scene(recorder);
    HENHMETAFILE recorded = recorder.CloseEnhanced();
    ASSERT_NE(recorded, nullptr);
    DeleteEnhMetaFile(recorded);

    HENHMETAFILE loaded = GetEnhMetaFile(file.c_str());
    ASSERT_NE(loaded, nullptr);
    ENHMETAHEADER header;
    ASSERT_EQ(GetEnhMetaFileHeader(loaded, sizeof(header), &header), sizeof(header));
    EXPECT_GT(header.nRecords, 3u);
    EXPECT_LE(header.rclBounds.left, 10);
    EXPECT_GE(header.rclBounds.right, 109);
    ScopedSurface played(130, 130);
    RECT into{header.rclBounds.left, header.rclBounds.top, header.rclBounds.right + 1, header.rclBounds.bottom + 1};
    ASSERT_TRUE(played.dc().PlayMetaFile(loaded, &into));
    DeleteEnhMetaFile(loaded);

    ASSERT_TRUE(SaveSurfacePng(direct.hdc(), (folder / "direct.png").c_str()));
    ASSERT_TRUE(SaveSurfacePng(played.hdc(), (folder / "played.png").c_str()));
    EXPECT_TRUE(PngFilesMatch(folder / "direct.png", folder / "played.png"));

    // Played at twice the size, the picture covers twice the box.
    ScopedSurface big(300, 300);
    HENHMETAFILE again = GetEnhMetaFile(file.c_str());
    RECT twice{0, 0, 2 * (header.rclBounds.right - header.rclBounds.left + 1), 2 * (header.rclBounds.bottom - header.rclBounds.top + 1)};
    big.dc().PlayMetaFile(again, &twice);
    DeleteEnhMetaFile(again);
    EXPECT_NE(big.dc().GetPixel(twice.right - 3, twice.bottom / 2), CLR_INVALID);
    EXPECT_EQ(big.dc().GetPixel(twice.right + 5, twice.bottom + 5), RGB(255, 255, 255));

    // A deleted metafile plays no more, just after it was played, also when another thread
    // deletes it.
    EXPECT_FALSE(big.dc().PlayMetaFile(again, &into));
    HENHMETAFILE shared = GetEnhMetaFile(file.c_str());
    ASSERT_TRUE(big.dc().PlayMetaFile(shared, &twice));
    std::thread([shared] { DeleteEnhMetaFile(shared); }).join();
    const std::vector<DWORD> drawn = big.Pixels();
    EXPECT_FALSE(big.dc().PlayMetaFile(shared, &into));
    EXPECT_EQ(big.Pixels(), drawn);
}

// Surfaces are saved by bands of rows compressed apart, a band that repeats the one before it
// reusing its bytes: every pixel must come back from the file as it was, for a picture whose
// height is no whole number of bands and for one whose plain rows repeat over many bands with
// a change only in the last row.
TEST(SaveSurfacePng, EveryPixelReadsBackAsDrawn)
{
    ScopedTempFolder folder;
    struct Case
    {
        int width, height;
        bool plain;
        int stripe = 0; // rows of one colour in a plain picture, 0 for all
    };
    // Stripes of 40 rows repeat the row above within bands of rows and change across them.
    for (const Case c : {Case{97, 75, false}, Case{64, 200, true}, Case{1, 1, false}, Case{50, 130, true, 40}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ScopedSurface surface(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const COLORREF color = c.plain ? RGB(30, 140, 200 - (c.stripe ? (y / c.stripe) * 30 : 0))
                                               : RGB((x * 37 + y * 11) & 255, (x * x + y) & 255, (y * 53 + x) & 255);
                surface.dc().SetPixel(x, y, color);
            }
        surface.dc().SetPixel(c.width / 2, c.height - 1, RGB(255, 0, 0));
        const std::string file = folder / "saved.png";
        ASSERT_TRUE(SaveSurfacePng(surface.hdc(), file.c_str()));
        int width = 0, height = 0;
        const std::vector<std::uint32_t> read = ReadPng(file, width, height);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        const std::vector<DWORD> drawn = surface.Pixels();
        ASSERT_EQ(read.size(), drawn.size());
        for (size_t i = 0; i < read.size(); ++i)
            ASSERT_EQ(read[i], drawn[i] & 0xFFFFFFu) << "pixel " << i;
    }
}

TEST(CEnhMetaFile, NonMetafileOrMissingFileGivesNoHandle)
{
    ScopedTempFolder folder;
    EXPECT_EQ(GetEnhMetaFile((folder / "missing.emf").c_str()), nullptr);
    const std::string junk = folder.WriteFile("junk.emf", "not a metafile at all");
    EXPECT_EQ(GetEnhMetaFile(junk.c_str()), nullptr);
    // A truncated file of ours is refused too.
    CMetaFileDC recorder;
    recorder.CreateEnhanced(nullptr, nullptr, nullptr, nullptr);
    recorder.Rectangle(0, 0, 10, 10);
    HENHMETAFILE h = recorder.CloseEnhanced();
    HENHMETAFILE copy = CopyEnhMetaFile(h, (folder / "whole.emf").c_str());
    ASSERT_NE(copy, nullptr);
    std::filesystem::resize_file(folder / "whole.emf", std::filesystem::file_size(folder / "whole.emf") - 7);
    EXPECT_EQ(GetEnhMetaFile((folder / "whole.emf").c_str()), nullptr);
    DeleteEnhMetaFile(copy);
    DeleteEnhMetaFile(h);
}

TEST(CPalette, NearestIndexIsTheLeastSquaredDistanceFirstOnTies)
{
    const COLORREF colours[] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 0, 0), RGB(250, 250, 250)};
    std::vector<BYTE> record(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * 5);
    auto* lp = reinterpret_cast<LOGPALETTE*>(record.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 5;
    for (int i = 0; i < 5; ++i)
        lp->palPalEntry[i] = PALETTEENTRY{GetRValue(colours[i]), GetGValue(colours[i]), GetBValue(colours[i]), 0};
    CPalette palette;
    ASSERT_TRUE(palette.CreatePalette(lp));
    EXPECT_EQ(palette.GetEntryCount(), 5u);
    const std::pair<COLORREF, UINT> cases[] = {
        {RGB(10, 10, 10), 0}, {RGB(200, 30, 30), 1}, {RGB(255, 0, 0), 1}, {RGB(20, 240, 20), 2}, {RGB(255, 255, 255), 4},
    };
    for (const auto& [colour, index] : cases)
        EXPECT_EQ(palette.GetNearestPaletteIndex(colour), index) << std::hex << colour;
}

TEST(CDC, DeviceResolutionDrivesMetricMappingAndCapabilities)
{
    ScopedSurface surface(400, 300);
    CDC& dc = surface.dc();
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 96);
    ASSERT_TRUE(SetSurfaceDpi(surface.hdc(), 300, 300));
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 300);
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 400);
    EXPECT_EQ(dc.GetDeviceCaps(TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_TRUE(dc.GetDeviceCaps(RASTERCAPS) & RC_BITBLT);
    dc.SetMapMode(MM_HIMETRIC);
    POINT p{2540, -2540}; // one inch right and one inch down
    dc.LPtoDP(&p);
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 300);
    SIZE s{2540, 1270};
    dc.HIMETRICtoDP(&s);
    EXPECT_EQ(s.cx, 300);
    EXPECT_EQ(s.cy, 150);
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(100, 100);
    dc.SetViewportExt(400, -300);
    dc.SetViewportOrg(0, 300);
    POINT q{50, 50};
    dc.LPtoDP(&q);
    EXPECT_EQ(q.x, 200);
    EXPECT_EQ(q.y, 150);
    dc.DPtoLP(&q);
    EXPECT_EQ(q.x, 50);
    EXPECT_EQ(q.y, 50);
}

TEST(CDC, DocumentSurfacesWriteTheirFiles)
{
    ScopedTempFolder folder;
    for (auto [kind, name] : {std::pair{DocumentKind::Pdf, "map.pdf"}, {DocumentKind::Svg, "map.svg"}, {DocumentKind::PostScript, "map.ps"}}) {
        HDC hdc = CreateDocumentSurfaceDC(kind, (folder / name).c_str(), 600, 400, 300);
        ASSERT_NE(hdc, nullptr) << name;
        CDC dc;
        dc.Attach(hdc);
        EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 300);
        dc.Rectangle(10, 10, 300, 200);
        dc.TextOut(20, 20, "Neatline", 8);
        dc.Detach();
        DeleteDC(hdc);
        EXPECT_GT(std::filesystem::file_size(folder / name), 100u) << name;
    }
    EXPECT_EQ(CreateDocumentSurfaceDC(DocumentKind::Pdf, (folder / "no/such/folder/map.pdf").c_str(), 10, 10), nullptr);
}

TEST(CBitmap, RegisteredResourceLoadsAndASaveDrawRestoreCycleLeavesNoTrace)
{
    const DWORD pixels[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x123456};
    RegisterBitmapResource(47001, 3, 2, pixels);
    CBitmap sprite, missing;
    ASSERT_TRUE(sprite.LoadBitmap(47001));
    EXPECT_FALSE(missing.LoadBitmap(47999));
    EXPECT_EQ(sprite.GetBitmapDimension(), CSize(3, 2));
    EXPECT_EQ(sprite.GetPixel(2, 1), RGB(0x12, 0x34, 0x56));

    ScopedSurface screen(20, 20);
    PaintBackground(screen.dc());
    const auto before = screen.Pixels();
    CDC spriteDC, backgroundDC;
    spriteDC.CreateCompatibleDC(&screen.dc());
    backgroundDC.CreateCompatibleDC(&screen.dc());
    CBitmap background;
    background.CreateCompatibleBitmap(&screen.dc(), 3, 2);
    CBitmap* oldSprite = spriteDC.SelectObject(&sprite);
    CBitmap* oldBackground = backgroundDC.SelectObject(&background);
    for (POINT at : {POINT{4, 5}, POINT{18, 19}, POINT{-1, -1}}) { // inside, across the corner, outside
        backgroundDC.BitBlt(0, 0, 3, 2, &screen.dc(), at.x, at.y, SRCCOPY);
        screen.dc().BitBlt(at.x, at.y, 3, 2, &spriteDC, 0, 0, SRCINVERT);
        if (at.x == 4) {
            EXPECT_NE(screen.Pixels(), before);
        }
        screen.dc().BitBlt(at.x, at.y, 3, 2, &backgroundDC, 0, 0, SRCCOPY);
        EXPECT_EQ(screen.Pixels(), before) << at.x;
    }
    spriteDC.SelectObject(oldSprite);
    backgroundDC.SelectObject(oldBackground);
}

// Small shapes drawn again at whole-pixel moves are stamped from the pixels kept the second
// time one is seen: each copy must match the shape drawn alone there, wherever the shape
// lies within a pixel, with fills, wide pens and shapes cut by the surface's and the clip's edges.
TEST(CDC, ShapesDrawnAgainAtWholePixelMovesPaintAsDrawnTheFirstTime)
{
    unsigned seed = 4242;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
    };
    // A ring sector with a 7/3 scale, so its points fall anywhere within pixels.
    struct Wedge
    {
        int x, y, radius, start, sweep, penWidth;
    };
    auto draw = [](CDC& dc, const Wedge& w, int moveX, int moveY, bool clipped) {
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(3, 3);
        dc.SetViewportExt(7, 7);
        dc.SetViewportOrg(moveX, moveY);
        if (clipped)
            dc.IntersectClipRect(0, 0, 40, 30);
        CPen pen(PS_SOLID, w.penWidth, RGB(0, 0, 0));
        CBrush brush(RGB(0, 160, 0));
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&brush);
        const double a1 = w.start * 0.017453292519943295, a2 = (w.start + w.sweep) * 0.017453292519943295;
        const int r = w.radius, ri = w.radius / 2;
        auto px = [&](double rr, double a) { return w.x + static_cast<int>(std::lround(rr * std::sin(a))); };
        auto py = [&](double rr, double a) { return w.y - static_cast<int>(std::lround(rr * std::cos(a))); };
        dc.BeginPath();
        dc.SetArcDirection(AD_COUNTERCLOCKWISE);
        dc.MoveTo(px(r, a2), py(r, a2));
        dc.ArcTo(w.x - r, w.y - r, w.x + r, w.y + r, px(r, a2), py(r, a2), px(r, a1), py(r, a1));
        dc.LineTo(px(ri, a1), py(ri, a1));
        dc.SetArcDirection(AD_CLOCKWISE);
        dc.ArcTo(w.x - ri, w.y - ri, w.x + ri, w.y + ri, px(ri, a1), py(ri, a1), px(ri, a2), py(ri, a2));
        dc.LineTo(px(r, a2), py(r, a2));
        dc.EndPath();
        dc.StrokeAndFillPath();
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
        dc.SelectClipRgn(nullptr);
        dc.SetMapMode(MM_TEXT);
        dc.SetViewportOrg(0, 0);
    };
    constexpr int kSize = 120;
    for (int i = 0; i < 200; ++i) {
        const Wedge w{10 + next(20), 10 + next(20), 3 + next(6), next(360), 20 + next(300), 1 + next(3)};
        // Some across the clip's edge or the surface's, where they are drawn as any shape.
        const bool clipped = i % 4 == 3, acrossEdge = i % 4 == 2;
        const int moveX = 1 + next(24), moveY = 1 + next(24), edgeX = acrossEdge ? 60 : 0;
        // The first sighting is drawn as any shape; the second and third are stamped.
        ScopedSurface first(kSize, kSize), again(kSize, kSize), moved(kSize, kSize);
        draw(first.dc(), w, edgeX, 0, clipped);
        draw(again.dc(), w, edgeX, 0, clipped);
        const auto a = first.Pixels(), b = again.Pixels();
        ASSERT_EQ(a, b) << "wedge " << i;
        if (clipped || acrossEdge)
            continue;
        draw(moved.dc(), w, moveX, moveY, clipped);
        const auto c = moved.Pixels();
        for (int y = 0; y + moveY < kSize; ++y)
            for (int x = 0; x + moveX < kSize; ++x)
                ASSERT_EQ(a[static_cast<size_t>(y) * kSize + x], c[static_cast<size_t>(y + moveY) * kSize + x + moveX])
                    << "wedge " << i << " at " << x << "," << y;
    }
}

// Rectangles on whole pixels are filled without a path: the pixels inside the rectangle, the
// clip and the surface take the colour, and no other pixel changes.
TEST(CDC, RectangleFillsCoverThePixelsInsideTheClipAndTheSurface)
{
    constexpr int kSize = 40;
    struct Case
    {
        RECT fill;
        std::vector<RECT> clip; // none when empty
    };
    const std::vector<Case> cases = {
        {{5, 6, 20, 30}, {}},
        {{-10, -5, 15, 12}, {}},                      // beyond the top-left corner
        {{30, 25, 60, 70}, {}},                       // beyond the bottom-right corner
        {{20, 10, 5, 30}, {}},                        // corners given the other way round
        {{3, 3, 37, 37}, {{10, 0, 20, 40}, {25, 5, 30, 15}}},
        {{0, 0, 40, 40}, {{-5, -5, 8, 8}, {35, 35, 50, 50}}},
        {{12, 12, 12, 30}, {}},                       // empty
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ScopedSurface surface(kSize, kSize);
        CDC& dc = surface.dc();
        if (!c.clip.empty()) {
            CRgn region;
            region.CreateRectRgn(c.clip[0].left, c.clip[0].top, c.clip[0].right, c.clip[0].bottom);
            for (size_t k = 1; k < c.clip.size(); ++k) {
                CRgn more;
                more.CreateRectRgn(c.clip[k].left, c.clip[k].top, c.clip[k].right, c.clip[k].bottom);
                region.CombineRgn(&region, &more, RGN_OR);
            }
            dc.SelectClipRgn(&region);
        }
        dc.FillSolidRect(&c.fill, RGB(200, 30, 40));
        const auto pixels = surface.Pixels();
        const RECT r{std::min(c.fill.left, c.fill.right), std::min(c.fill.top, c.fill.bottom),
                     std::max(c.fill.left, c.fill.right), std::max(c.fill.top, c.fill.bottom)};
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const bool inClip = c.clip.empty() || std::any_of(c.clip.begin(), c.clip.end(), [x, y](const RECT& k) {
                                        return x >= k.left && x < k.right && y >= k.top && y < k.bottom;
                                    });
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom && inClip;
                ASSERT_EQ(pixels[static_cast<size_t>(y) * kSize + x], inside ? 0xC81E28u : 0xFFFFFFu)
                    << "case " << i << " pixel " << x << "," << y;
            }
    }
}

// A surface made in one colour or filled whole with one keeps only that colour until something
// else touches it, and whatever comes next finds every pixel in it. Each case fills a surface
// whole twice (as a display and then its map control paint the background) and a reference
// surface in two halves each time, does the same to both and compares what it sees.
TEST(CDC, SurfacesFilledWholeShowTheirColourToWhateverComesNext)
{
    constexpr int kWidth = 48, kHeight = 36;
    const COLORREF kBackground = RGB(20, 90, 160);
    const RECT kPart{5, 4, 21, 17};
    ScopedTempFolder folder;
    ScopedSurface pattern(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pattern.dc().SetPixel(x, y, RGB(x * 5, y * 7, (x ^ y) * 3));
    auto paintAll = [](CDC& dc, COLORREF colour, bool halves) {
        if (halves) {
            const RECT top{0, 0, kWidth, kHeight / 2}, bottom{0, kHeight / 2, kWidth, kHeight};
            dc.FillSolidRect(&top, colour);
            dc.FillSolidRect(&bottom, colour);
        } else {
            const RECT all{-3, -2, kWidth + 5, kHeight + 1}; // beyond the surface is as whole
            dc.FillSolidRect(&all, colour);
        }
    };
    struct Case
    {
        const char* name;
        std::function<std::vector<DWORD>(ScopedSurface&, bool halves)> step;
    };
    const std::vector<Case> cases = {
        {"pixels read", [](ScopedSurface& s, bool) { return s.Pixels(); }},
        {"single pixels read",
         [](ScopedSurface& s, bool) {
             return std::vector<DWORD>{s.dc().GetPixel(0, 0), s.dc().GetPixel(kWidth - 1, kHeight - 1), s.dc().GetPixel(17, 9)};
         }},
        {"a part filled", [&](ScopedSurface& s, bool) { s.dc().FillSolidRect(&kPart, RGB(200, 30, 40)); return s.Pixels(); }},
        {"a part filled in the surface's colour",
         [&](ScopedSurface& s, bool) { s.dc().FillSolidRect(&kPart, kBackground); return s.Pixels(); }},
        {"a part filled, then the whole again, then a pixel",
         [&](ScopedSurface& s, bool halves) {
             s.dc().FillSolidRect(&kPart, RGB(200, 30, 40));
             paintAll(s.dc(), RGB(0, 150, 0), halves);
             s.dc().SetPixel(3, 30, RGB(255, 255, 0));
             return s.Pixels();
         }},
        {"the whole filled within a clip",
         [&](ScopedSurface& s, bool) {
             CRgn region;
             region.CreateRectRgn(kPart.left, kPart.top, kPart.right, kPart.bottom);
             s.dc().SelectClipRgn(&region);
             const RECT all{0, 0, kWidth, kHeight};
             s.dc().FillSolidRect(&all, RGB(200, 30, 40));
             s.dc().SelectClipRgn(nullptr);
             return s.Pixels();
         }},
        {"the whole filled with a hatch",
         [](ScopedSurface& s, bool) {
             CBrush hatch(HS_DIAGCROSS, RGB(200, 0, 0));
             const RECT all{0, 0, kWidth, kHeight};
             s.dc().FillRect(&all, &hatch);
             return s.Pixels();
         }},
        {"the whole inverted",
         [](ScopedSurface& s, bool) {
             const RECT all{0, 0, kWidth, kHeight};
             s.dc().InvertRect(&all);
             return s.Pixels();
         }},
        {"an ellipse with a pen",
         [](ScopedSurface& s, bool) {
             CPen pen(PS_SOLID, 3, RGB(0, 0, 0));
             CBrush brush(RGB(250, 200, 0));
             CPen* oldPen = s.dc().SelectObject(&pen);
             CBrush* oldBrush = s.dc().SelectObject(&brush);
             s.dc().Ellipse(6, 5, 40, 30);
             s.dc().SelectObject(oldBrush);
             s.dc().SelectObject(oldPen);
             return s.Pixels();
         }},
        {"text", [](ScopedSurface& s, bool) { s.dc().TextOut(2, 2, "Wells", 5); return s.Pixels(); }},
        {"a translucent GDI+ fill",
         [](ScopedSurface& s, bool) {
             Gdiplus::Graphics graphics(s.hdc());
             Gdiplus::SolidBrush brush(Gdiplus::Color(128, 255, 0, 0));
             graphics.FillEllipse(&brush, 4.5f, 3.5f, 30.0f, 20.0f);
             return s.Pixels();
         }},
        {"copied from",
         [](ScopedSurface& s, bool) {
             ScopedSurface to(kWidth, kHeight);
             to.dc().BitBlt(3, 2, kWidth, kHeight, &s.dc(), 0, 0, SRCCOPY);
             return to.Pixels();
         }},
        {"copied into",
         [&](ScopedSurface& s, bool) {
             s.dc().BitBlt(4, 3, 30, 20, &pattern.dc(), 2, 1, SRCCOPY);
             return s.Pixels();
         }},
        {"combined with a pattern",
         [&](ScopedSurface& s, bool) {
             s.dc().BitBlt(0, 0, kWidth, kHeight, &pattern.dc(), 0, 0, SRCINVERT);
             return s.Pixels();
         }},
        {"a bitmap filled whole copied in",
         [&](ScopedSurface& s, bool halves) {
             CDC memory;
             memory.CreateCompatibleDC(&s.dc());
             CBitmap bitmap;
             bitmap.CreateCompatibleBitmap(&s.dc(), 20, 10);
             CBitmap* old = memory.SelectObject(&bitmap);
             if (halves) {
                 const RECT left{0, 0, 10, 10}, right{10, 0, 20, 10};
                 memory.FillSolidRect(&left, RGB(90, 0, 90));
                 memory.FillSolidRect(&right, RGB(90, 0, 90));
             } else {
                 const RECT all{0, 0, 20, 10};
                 memory.FillSolidRect(&all, RGB(90, 0, 90));
             }
             s.dc().BitBlt(7, 8, 20, 10, &memory, 0, 0, SRCCOPY);
             memory.SelectObject(old);
             return s.Pixels();
         }},
        {"saved as PNG",
         [&](ScopedSurface& s, bool halves) {
             const std::string file = folder / (halves ? "halves.png" : "whole.png");
             EXPECT_TRUE(SaveSurfacePng(s.hdc(), file.c_str()));
             int width = 0, height = 0;
             const std::vector<std::uint32_t> read = ReadPng(file, width, height);
             EXPECT_EQ(width, kWidth);
             EXPECT_EQ(height, kHeight);
             return std::vector<DWORD>(read.begin(), read.end());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSurface kept(kWidth, kHeight), written(kWidth, kHeight);
        for (const COLORREF colour : {RGB(255, 255, 255), kBackground}) {
            paintAll(kept.dc(), colour, false);
            paintAll(written.dc(), colour, true);
        }
        const std::vector<DWORD> expected = c.step(written, true);
        const std::vector<DWORD> got = c.step(kept, false);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i] & 0xFFFFFFu, expected[i] & 0xFFFFFFu) << "pixel " << i;
        // Afterwards the surface shows the same as the reference.
        EXPECT_EQ(kept.Pixels(), written.Pixels());
    }
}

// Font and text measures are kept once measured: asked in turns for several fonts, each font
// keeps giving what it gave first, and fonts that differ in face, height, weight or slant are
// measured apart.
TEST(CDC, TextMeasuresAskedInTurnsStayThoseOfTheirFont)
{
    ScopedSurface surface(300, 100);
    CDC& dc = surface.dc();
    struct Font
    {
        int height, weight;
        bool italic;
        const char* face;
    };
    const std::vector<Font> fonts = {{-12, FW_NORMAL, false, "Arial"}, {-12, FW_BOLD, false, "Arial"},
                                     {-20, FW_NORMAL, false, "Arial"}, {-12, FW_NORMAL, true, "Courier New"},
                                     {14, FW_NORMAL, false, "Arial"}};
    auto measure = [&dc](const Font& f, const char* text) {
        CFont font;
        font.CreateFont(f.height, 0, 0, 0, f.weight, f.italic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, f.face);
        CFont* old = dc.SelectObject(&font);
        const CSize size = dc.GetTextExtent(text, static_cast<int>(std::strlen(text)));
        TEXTMETRIC tm;
        dc.GetTextMetrics(&tm);
        dc.SelectObject(old);
        return std::make_tuple(size.cx, size.cy, tm.tmAscent, tm.tmAveCharWidth);
    };
    std::vector<std::tuple<LONG, LONG, LONG, LONG>> first;
    for (const Font& f : fonts)
        first.push_back(measure(f, "Well W-1234"));
    EXPECT_LT(std::get<0>(first[0]), std::get<0>(first[1])); // bold is wider
    EXPECT_LT(std::get<0>(first[0]), std::get<0>(first[2])); // larger is wider
    EXPECT_LT(std::get<1>(first[0]), std::get<1>(first[2]));
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < fonts.size(); ++i) {
            EXPECT_NE(std::get<0>(measure(fonts[i], "W")), std::get<0>(first[i])) << i;
            EXPECT_EQ(measure(fonts[i], "Well W-1234"), first[i]) << "font " << i << " round " << round;
        }
}


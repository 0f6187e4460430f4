// Draws one panel of every kind of drawing the library uses onto an image and writes it as
// PNG: pens, shapes, fills, hatches, paths, regions, text, bit transfers, inversion, a played
// metafile and translucent GDI+ shapes.
//
//   drawing_primitives OUTPUT.png
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kPanel = 200;
constexpr int kColumns = 4;

// A draw function works in its own 200 x 200 coordinates and may leave modes and colours changed:
// main places it, clips it and restores the DC afterwards.
struct Panel
{
    const char* caption;
    std::function<void(CDC&)> draw; // draws in a 200 x 200 box at the origin
};

// Writes the text centred on x = 100 with its bottom at y = 196. The old font is selected back
// before the local one is destroyed, because GDI does not delete an object that is still selected
// into a DC; the other drawing functions do the same with their pens and brushes.
void Caption(CDC& dc, const char* text)
{
    CFont font;
    font.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, "Arial");
    CFont* old = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(40, 40, 40));
    dc.SetTextAlign(TA_CENTER | TA_BOTTOM);
    dc.TextOut(kPanel / 2, kPanel - 4, text);
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.SelectObject(old);
}

void Pens(CDC& dc)
{
    const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
    int y = 20;
    for (int style : styles) {
        // Simple GDI pens show dash styles only up to a width of one pixel, and width 0 means one
        // pixel at any scale.
        CPen pen(style, 0, RGB(0, 0, 160));
        CPen* old = dc.SelectObject(&pen);
        dc.MoveTo(20, y);
        dc.LineTo(180, y);
        dc.SelectObject(old);
        y += 18;
    }
    LOGBRUSH solid{BS_SOLID, RGB(200, 60, 0), 0};
    // A geometric pen takes its colour from a LOGBRUSH and its width in logical units, and it
    // allows the round end caps.
    CPen wide(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND, 9, &solid);
    CPen* old = dc.SelectObject(&wide);
    const POINT zigzag[] = {{25, 140}, {70, 110}, {115, 150}, {170, 115}};
    dc.Polyline(zigzag, 4);
    dc.SelectObject(old);
}

void Shapes(CDC& dc)
{
    CBrush yellow(RGB(250, 220, 60));
    CBrush* oldBrush = dc.SelectObject(&yellow);
    dc.Rectangle(15, 15, 95, 75);
    dc.RoundRect(105, 15, 185, 75, 24, 24);
    dc.Ellipse(15, 90, 95, 170);
    // The last four numbers are points on the two radials, seen from the centre 145, 130: one
    // straight right, one straight up. Arcs run counterclockwise by default, so this is the upper
    // right quarter.
    dc.Pie(105, 90, 185, 170, 185, 130, 145, 90);
    dc.SelectObject(oldBrush);
}

void Brushes(CDC& dc)
{
    const int hatches[] = {HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS};
    for (int i = 0; i < 6; ++i) {
        CBrush brush(hatches[i], RGB(0, 110, 0));
        // Cells of 50 pixels with gaps of 8, three to a row: i = 4 is column 1, row 1, from 73, 73
        // to 123, 123.
        RECT r{15 + (i % 3) * 58, 15 + (i / 3) * 58, 65 + (i % 3) * 58, 65 + (i / 3) * 58};
        dc.FillRect(&r, &brush);
    }
    // A hollow brush shows what lies beneath; a frame of a hatched geometric pen.
    LOGBRUSH hatch{BS_HATCHED, RGB(150, 150, 150), HS_CROSS};
    // PS_INSIDEFRAME keeps the 8 wide line inside the rectangle's bounds rather than centred on
    // its edge.
    CPen frame(PS_GEOMETRIC | PS_INSIDEFRAME, 8, &hatch);
    CPen* oldPen = dc.SelectObject(&frame);
    CGdiObject* oldBrush = dc.SelectStockObject(HOLLOW_BRUSH);
    dc.Rectangle(15, 130, 185, 175);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void Polygons(CDC& dc)
{
    CBrush brush(RGB(120, 90, 200));
    CBrush* old = dc.SelectObject(&brush);
    // The corners are visited so that the edges cross and form a five-pointed star. Its middle is
    // enclosed twice: ALTERNATE leaves it empty, WINDING fills it.
    const POINT left[] = {{50, 15}, {79, 105}, {2, 50}, {98, 50}, {21, 105}};
    dc.SetPolyFillMode(ALTERNATE);
    dc.Polygon(left, 5);
    POINT right[5];
    for (int i = 0; i < 5; ++i)
        right[i] = POINT{left[i].x + 98, left[i].y + 60};
    dc.SetPolyFillMode(WINDING);
    dc.Polygon(right, 5);
    dc.SelectObject(old);
}

void Paths(CDC& dc)
{
    CBrush fill(RGB(170, 220, 255));
    CBrush* oldBrush = dc.SelectObject(&fill);
    // From here to EndPath the calls are recorded and nothing is drawn. The curve starts at the
    // current position 20, 100 and ends at 180, 100, where the next line goes on.
    dc.BeginPath();
    dc.MoveTo(20, 100);
    const POINT curve[] = {{60, 0}, {140, 200}, {180, 100}};
    dc.PolyBezierTo(curve, 3);
    dc.LineTo(180, 170);
    dc.LineTo(20, 170);
    dc.CloseFigure();
    dc.EndPath();
    // Uses the pen and brush selected at this moment and discards the path, so the wedge below
    // starts a new one.
    dc.StrokeAndFillPath();
    // A pie wedge built as the pie legend does: arcs in a path.
    dc.BeginPath();
    dc.SetArcDirection(AD_COUNTERCLOCKWISE);
    dc.MoveTo(100, 30);
    // The circle has its centre at 100, 40 and a radius of 30. Counterclockwise from the top to
    // the right covers three quarters of it, and ArcTo first joins the current position to the
    // start of the arc.
    dc.ArcTo(70, 10, 130, 70, 100, 10, 130, 40);
    dc.LineTo(100, 40);
    dc.CloseFigure();
    dc.EndPath();
    CBrush red(RGB(220, 40, 40));
    dc.SelectObject(&red);
    dc.StrokeAndFillPath();
    dc.SelectObject(oldBrush);
}

void Regions(CDC& dc)
{
    CRgn a, b, both, either;
    a.CreateEllipticRgn(20, 20, 130, 130);
    b.CreateRectRgn(70, 70, 180, 180);
    // CombineRgn needs a destination region that already exists; the empty rectangle is only a
    // placeholder.
    either.CreateRectRgn(0, 0, 0, 0);
    // XOR keeps what lies in exactly one of the shapes, AND what lies in both: the point 100, 100
    // is in the circle and the square and turns orange, 170, 170 is only in the square and turns
    // blue.
    either.CombineRgn(&a, &b, RGN_XOR);
    both.CreateRectRgn(0, 0, 0, 0);
    both.CombineRgn(&a, &b, RGN_AND);
    // Regions are in device units: move them to the panel.
    const CPoint origin = dc.GetViewportOrg();
    either.OffsetRgn(origin.x, origin.y);
    both.OffsetRgn(origin.x, origin.y);
    CBrush blue(RGB(60, 120, 220)), orange(RGB(250, 150, 30)), black(RGB(0, 0, 0));
    dc.FillRgn(&either, &blue);
    dc.FillRgn(&both, &orange);
    dc.FrameRgn(&either, &black, 1, 1);
}

void Widened(CDC& dc)
{
    LOGBRUSH lb{BS_SOLID, RGB(255, 0, 255), 0};
    CPen pen(PS_GEOMETRIC | PS_SOLID, 16, &lb);
    CPen* old = dc.SelectObject(&pen);
    dc.BeginPath();
    const POINT line[] = {{25, 150}, {80, 40}, {120, 130}, {175, 30}};
    dc.Polyline(line, 4);
    dc.EndPath();
    // Replaces the recorded line by the outline of its stroke with the selected pen, so the 16
    // wide pen may only be deselected after this call.
    dc.WidenPath();
    dc.SelectObject(old);
    CRgn region;
    // CreateFromPath uses the fill mode of the DC, and with WINDING the places where the widened
    // outline overlaps itself stay filled. The call also uses up the path.
    dc.SetPolyFillMode(WINDING);
    region.CreateFromPath(&dc);
    CBrush fill(RGB(255, 200, 240));
    dc.FillRgn(&region, &fill);
    dc.Polyline(line, 4);
}

void Text(CDC& dc)
{
    dc.SetBkMode(TRANSPARENT);
    int y = 15;
    for (int height : {10, 14, 20, 28}) {
        CFont font;
        font.CreateFont(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
        CFont* old = dc.SelectObject(&font);
        dc.TextOut(15, y, "Well A-1");
        // The next line starts below the measured height of this one; the measurement has to come
        // while the font is still selected.
        y += dc.GetTextExtent(CString("Well A-1")).cy;
        dc.SelectObject(old);
    }
    CFont turned;
    // Angles are in tenths of a degree, counterclockwise, so 450 makes the text rise at 45 degrees
    // from its start.
    turned.CreateFont(-14, 0, 450, 450, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    CFont* old = dc.SelectObject(&turned);
    dc.SetTextColor(RGB(160, 0, 0));
    dc.TextOut(110, 150, "45 degrees");
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SelectObject(old);
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(RGB(255, 255, 160));
    dc.TextOut(15, 160, "opaque");
}

void Inversion(CDC& dc)
{
    CBrush green(RGB(0, 150, 80));
    RECT r{20, 20, 180, 170};
    dc.FillRect(&r, &green);
    CPen white(PS_SOLID, 1, RGB(255, 255, 255));
    CPen* oldPen = dc.SelectObject(&white);
    CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
    // The pen colour is XORed with what is there: white on the green 0, 150, 80 gives 255, 105,
    // 175, and where the two outlines cross the green comes back. R2_NOT further down inverts the
    // pixels whatever the pen's colour.
    dc.SetROP2(R2_XORPEN);
    dc.Ellipse(40, 40, 160, 150);
    dc.Rectangle(60, 30, 140, 160); // twice drawn twice would vanish
    dc.SetROP2(R2_NOT);
    dc.MoveTo(10, 100);
    dc.LineTo(190, 60);
    dc.SetROP2(R2_COPYPEN);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void Bitmaps(CDC& dc)
{
    // A sprite: an image and its mask, put on a patterned background with MaskBlt.
    CBrush stripes(HS_BDIAGONAL, RGB(90, 90, 90));
    RECT all{10, 10, 190, 180};
    dc.FillRect(&all, &stripes);
    CDC image;
    image.CreateCompatibleDC(&dc);
    CBitmap picture;
    // The bitmap is made compatible with dc, not with image: a new memory DC holds a monochrome
    // bitmap, and one made from it would have no colours.
    picture.CreateCompatibleBitmap(&dc, 60, 60);
    CBitmap* oldPicture = image.SelectObject(&picture);
    RECT square{0, 0, 60, 60};
    image.FillSolidRect(&square, RGB(255, 255, 255));
    CBrush red(RGB(220, 0, 0));
    CBrush* oldBrush = image.SelectObject(&red);
    image.SelectStockObject(NULL_PEN);
    image.Ellipse(0, 0, 61, 61);
    image.SelectObject(oldBrush);
    CDC maskDC;
    maskDC.CreateCompatibleDC(&dc);
    CBitmap mask;
    mask.CreateBitmap(60, 60, 1, 1, nullptr);
    CBitmap* oldMask = maskDC.SelectObject(&mask);
    // In a copy from colour to monochrome, pixels of the source's background colour become 1 and
    // the others 0. NOTSRCCOPY turns that round, so the mask is 1 on the red disc and 0 on the
    // white corners.
    image.SetBkColor(RGB(255, 255, 255));
    maskDC.BitBlt(0, 0, 60, 60, &image, 0, 0, NOTSRCCOPY);
    maskDC.SelectObject(oldMask);
    // Where the mask is 1 the disc is copied; where it is 0 the white corners are ANDed with the
    // stripes, which leaves the stripes as they are.
    dc.MaskBlt(20, 20, 60, 60, &image, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, SRCAND));
    dc.StretchBlt(100, 90, 80, 80, &image, 0, 0, 60, 60, SRCCOPY);
    dc.BitBlt(100, 20, 60, 60, &image, 0, 0, SRCINVERT);
    image.SelectObject(oldPicture);
}

void Metafile(CDC& dc)
{
    CMetaFileDC recorder;
    // Without a frame rectangle, the metafile's frame is the smallest one round what gets drawn,
    // and playback stretches that frame to the target.
    recorder.CreateEnhanced(&dc, nullptr, nullptr, nullptr);
    CBrush teal(RGB(0, 140, 140));
    CBrush* old = recorder.SelectObject(&teal);
    recorder.Ellipse(0, 0, 40, 40);
    recorder.Rectangle(30, 30, 60, 50);
    recorder.SetBkMode(TRANSPARENT);
    recorder.TextOut(0, 50, "legend");
    recorder.SelectObject(old);
    HENHMETAFILE legend = recorder.CloseEnhanced();
    // The targets are 60 x 70 and 90 x 150, so the two pictures are stretched to different
    // proportions.
    RECT small{20, 20, 80, 90}, large{90, 20, 180, 170};
    dc.PlayMetaFile(legend, &small);
    dc.PlayMetaFile(legend, &large);
    DeleteEnhMetaFile(legend);
}

void Translucent(CDC& dc)
{
    using namespace Gdiplus;
    Graphics graphics(dc.GetSafeHdc());
    const COLORREF colours[] = {RGB(220, 0, 0), RGB(0, 160, 0), RGB(0, 0, 220)};
    Pen outline(Color(255, 0, 0, 0), 1.0f);
    for (int i = 0; i < 3; ++i) {
        SolidBrush brush(Color(127, GetRValue(colours[i]), GetGValue(colours[i]), GetBValue(colours[i])));
        GraphicsPath wedge;
        // GDI+ measures angles clockwise from the x axis: i = 1 starts at -30 degrees in a box at
        // 60, 50 and sweeps 200 degrees. The boxes overlap, so the half-opaque colours mix.
        wedge.AddPie(30.0f + i * 30.0f, 30.0f + i * 20.0f, 100.0f, 100.0f, -90.0f + i * 60.0f, 200.0f);
        graphics.FillPath(&brush, &wedge);
        graphics.DrawPath(&outline, &wedge);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // GDI+ has to run before the panel that uses it and is shut down only after the last drawing
    // and the saving.
    Gdiplus::GdiplusStartup(&token, &input, nullptr);

    const std::vector<Panel> panels = {
        {"pens", Pens},         {"shapes", Shapes},        {"brushes and hatches", Brushes},
        {"alternate / winding", Polygons}, {"paths and arcs", Paths}, {"regions", Regions},
        {"widened path", Widened}, {"text", Text},         {"XOR and NOT", Inversion},
        {"bitmaps and masks", Bitmaps}, {"metafile played", Metafile}, {"GDI+ translucent", Translucent},
    };
    // Rounds up to whole rows: 12 panels in 4 columns give 15 / 4 = 3, and a thirteenth would
    // start a fourth.
    const int rows = static_cast<int>((panels.size() + kColumns - 1) / kColumns);
    HDC hdc = CreateImageSurfaceDC(kColumns * kPanel, rows * kPanel);
    CDC dc;
    dc.Attach(hdc);
    for (size_t i = 0; i < panels.size(); ++i) {
        const int x = static_cast<int>(i % kColumns) * kPanel, y = static_cast<int>(i / kColumns) * kPanel;
        // Restoring this state after each panel takes back its origin, clipping, modes and
        // colours, so no panel affects the next.
        const int saved = dc.SaveDC();
        // The origin comes before the clipping, whose rectangle is in logical units: panel 6 is at
        // column 2, row 1, so its origin is 400, 200.
        dc.SetViewportOrg(x, y);
        dc.IntersectClipRect(0, 0, kPanel, kPanel);
        panels[i].draw(dc);
        Caption(dc, panels[i].caption);
        CBrush frame(RGB(200, 200, 200));
        RECT box{0, 0, kPanel, kPanel};
        dc.FrameRect(&box, &frame);
        dc.RestoreDC(saved);
    }
    const bool ok = SaveSurfacePng(hdc, argv[1]);
    // Takes the handle back from the wrapper, since it is deleted explicitly below, after the
    // picture has been saved from it.
    dc.Detach();
    DeleteDC(hdc);
    Gdiplus::GdiplusShutdown(token);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
}

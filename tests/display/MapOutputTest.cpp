// Map output: page mapping, graticule lines and ticks, the neatline, font heights, Escape, and a
// printed page against the screen's picture.
#include "DisplayHost.h"

#include "platform/com/OleVariant.h"
#include "platform/gdi/Gdi.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/trelloc/XYZLines.h"
#include "siblings/trelloc/XYZPts.h"
#include "support/Golden.h"
#include "support/PictureCompare.h"

#include <gdal.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);

/// A white picture of width x height that the drawing operations paint on.
class Canvas
{
public:
    Canvas(int width, int height) : m_hdc(::CreateImageSurfaceDC(width, height)) {}
    ~Canvas() { ::DeleteDC(m_hdc); }
    // The destructor deletes the context, so a copy would delete the same handle a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC Handle() const { return m_hdc; }
    /// Whether the pixel carries ink (anything but white).
    bool Inked(int x, int y) const
    {
        int width = 0, height = 0;
        // The whole surface is fetched for each question, which is fine for a handful of pixels.
        // Pixels are stored row by row, and at() throws for a place beyond the end of the data.
        const std::vector<DWORD> pixels = ::GetSurfacePixels(m_hdc, &width, &height);
        // The mask drops the top byte, which is not part of the colour, before the comparison with
        // white.
        return (pixels.at(static_cast<size_t>(y * width + x)) & 0xFFFFFF) != 0xFFFFFF;
    }
    int InkedCount() const
    {
        const std::vector<DWORD> pixels = ::GetSurfacePixels(m_hdc);
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(),
                                              [](DWORD p) { return (p & 0xFFFFFF) != 0xFFFFFF; }));
    }

private:
    HDC m_hdc;
};

/// Whether the pixel carries ink: darker than a light grey in some channel.
bool IsInk(std::uint32_t pixel)
{
    // One channel below 200 is enough, so coloured lines count as ink while faint anti-aliasing
    // near white does not.
    return ((pixel >> 16) & 0xFF) < 200 || ((pixel >> 8) & 0xFF) < 200 || (pixel & 0xFF) < 200;
}

/// Whether two renderings of one page carry the same ink: every inked pixel of either has ink
/// within one pixel in the other. Renderers place thin lines and their anti-aliasing half a
/// pixel apart, which this allows; a missing line, tick, marker or label fails it (at most
/// kSmallFeatureTolerance pixels may lack a partner).
::testing::AssertionResult InkAgrees(const Picture& a, const Picture& b)
{
    // Two empty pictures would have no inked pixel without a partner and would seem to agree, so
    // they are turned away here.
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return ::testing::AssertionFailure() << "the pictures differ in size or are empty";
    // Counts the inked pixels of one picture that have no ink in the 3 x 3 block round the same
    // place in the other. It looks one way only.
    const auto lonely = [](const Picture& from, const Picture& to) {
        int count = 0;
        for (int y = 0; y < from.height; ++y)
            for (int x = 0; x < from.width; ++x) {
                if (!IsInk(from.pixels[static_cast<size_t>(y * from.width + x)]))
                    continue;
                bool partner = false;
                for (int dy = -1; dy <= 1 && !partner; ++dy)
                    for (int dx = -1; dx <= 1 && !partner; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        partner = nx >= 0 && ny >= 0 && nx < to.width && ny < to.height &&
                                  IsInk(to.pixels[static_cast<size_t>(ny * to.width + nx)]);
                    }
                count += partner ? 0 : 1;
            }
        return count;
    };
    // Both directions are needed: one finds ink missing from the second picture, the other finds
    // ink that only the second one has.
    const int first = lonely(a, b), second = lonely(b, a);
    if (first > kSmallFeatureTolerance || second > kSmallFeatureTolerance)
        return ::testing::AssertionFailure() << first << " and " << second << " inked pixels lack a partner";
    return ::testing::AssertionSuccess();
}

class MapOutputTest : public DisplayTest
{
protected:
    MapOutputTest()
    {
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        // The background matches the white of a blank canvas, so the map's ground does not count
        // as ink.
        display.SetBackColor(0xFFFFFF);
    }
    CMapDisplay& Display() { return host.Display(); }
    static CXYZPts Line(std::initializer_list<std::pair<double, double>> points)
    {
        CXYZPts line;
        // The third value is 0. When such points are used as ticks, that value is the turn, so
        // these ticks stand upright.
        for (const auto& [x, y] : points)
            line.Add(x, y, 0.0);
        return line;
    }

    CTCoordSys utm = Utm15();
    CDisplayHost host{320, 240};
};

} // namespace

TEST_F(MapOutputTest, MapToPagePixelMapsIntoThePageAndRoundsHalfAwayFromZero)
{
    // Two pixels per unit across and one down, with y turned over: px = 2x and py = 100 - y. So
    // (0.25, 99.5) gives 0.5 and 0.5, rounded to 1 and 1, and (-0.25, 100.5) gives -1 and -1. The
    // last case lies off the page and is not clipped.
    const tagDRECT extent{0.0, 100.0, 100.0, 0.0}; // left, top, right, bottom
    const CRect page(0, 0, 200, 100);
    struct Case
    {
        double x, y;
        long px, py;
    } cases[] = {{50, 50, 100, 50}, {100, 0, 200, 100}, {0, 100, 0, 0},     {0.25, 99.5, 1, 1},
                 {0.2, 99.6, 0, 0}, {-0.25, 100.5, -1, -1}, {150, -50, 300, 150}};
    for (const Case& c : cases) {
        // Starting from -9, which no case expects, shows an output that was never written.
        long px = -9, py = -9;
        Display().MapToPagePixel(c.x, c.y, extent, page, px, py);
        EXPECT_EQ(px, c.px) << c.x << "," << c.y;
        EXPECT_EQ(py, c.py) << c.x << "," << c.y;
    }
    // Results are relative to the page's corner; an axis without size maps to 0.
    long px = -9, py = -9;
    // The page has the same size but starts at (30, 40); the result is still (100, 50), so callers
    // add the corner themselves.
    Display().MapToPagePixel(50, 50, extent, CRect(30, 40, 230, 140), px, py);
    EXPECT_EQ(CPoint(px, py), CPoint(100, 50));
    // Only the axis without size falls to 0; the other one is mapped as usual.
    Display().MapToPagePixel(50, 50, tagDRECT{10.0, 100.0, 10.0, 0.0}, page, px, py);
    EXPECT_EQ(CPoint(px, py), CPoint(0, 50));
    Display().MapToPagePixel(50, 50, tagDRECT{0.0, 7.0, 100.0, 7.0}, page, px, py);
    EXPECT_EQ(CPoint(px, py), CPoint(100, 0));
}

TEST_F(MapOutputTest, GraticuleLinesAreDrawnInsideAndFromTheOutsidePointNextToACrossing)
{
    // One map unit per pixel on a page at (20, 20) of 100 x 80 pixels.
    Canvas canvas(140, 120);
    // A map point lands at column 20 + x and row 100 - y, so (-15, 40) goes to (5, 60) and (50,
    // 95) to (70, 5).
    tagDRECT extent{0.0, 80.0, 100.0, 0.0};
    RECT page{20, 20, 120, 100};
    CXYZLines lines;
    lines.Add(Line({{0, -10}, {100, -10}}));                    // below the page: row 110
    lines.Add(Line({{-15, 40}, {50, 40}, {115, 40}}));          // across: row 60, x 5 to 135
    lines.Add(Line({{50, 70}, {50, 95}, {80, 95}, {80, 70}}));  // out and back in: row 5
    ASSERT_TRUE(Display().DrawGraticuleLines(canvas.Handle(), extent, &page, &lines, kRed, PS_SOLID));

    // Row 110 is still on the canvas of 120 rows, so the line would be visible if it were drawn.
    for (int x = 0; x < 140; ++x)
        EXPECT_FALSE(canvas.Inked(x, 110)) << "the line outside, at " << x;
    // The columns on either side of 20 and 120 show that the crossing line runs on past the page
    // edges to its outside points.
    for (int x : {6, 19, 21, 70, 119, 121, 134})
        EXPECT_TRUE(canvas.Inked(x, 60)) << "the crossing line, at " << x;
    for (int y : {6, 15, 25, 29}) {
        EXPECT_TRUE(canvas.Inked(70, y)) << "going out, at " << y;
        EXPECT_TRUE(canvas.Inked(100, y)) << "coming in, at " << y;
    }
    // The scan keeps three pixels away from the strokes in columns 70 and 100, whose ends reach
    // this row.
    for (int x = 73; x < 98; ++x)
        EXPECT_FALSE(canvas.Inked(x, 5)) << "between two outside points, at " << x;
}

TEST_F(MapOutputTest, TicksAreSinglePixelsUprightCrossesOrTurnedCrosses)
{
    // Ten metres per pixel on a 100 x 100 page at the context's corner.
    tagDRECT extent{0.0, 1000.0, 1000.0, 0.0};
    RECT page{0, 0, 100, 100};
    const CTLengthUnit metres(mpMeters), feet(mpFeet);

    {
        Canvas canvas(100, 100);
        // At ten metres a pixel, (500, 500) becomes pixel (50, 50) and (250, 250) becomes (25,
        // 75), as rows count downwards. The third point would fall in column 150 and is left out,
        // which explains the count of 2.
        CXYZPts points = Line({{500, 500}, {250, 250}, {1500, 500}}); // the last lies outside
        ASSERT_TRUE(Display().DrawGraticuleInsideTicks(canvas.Handle(), extent, &page, points, kRed, 10.0, metres));
        EXPECT_TRUE(canvas.Inked(50, 50));
        EXPECT_TRUE(canvas.Inked(25, 75));
        EXPECT_EQ(canvas.InkedCount(), 2) << "a tick of a pixel is that pixel";
    }
    struct Case
    {
        const char* what;
        double turn;
        double length;
        const CTLengthUnit& units;
        std::vector<CPoint> inked;
        std::vector<CPoint> blank;
    } cases[] = {
        {"upright", 0.0, 200.0, metres, {{42, 50}, {58, 50}, {50, 42}, {50, 58}}, {{45, 45}, {55, 55}, {38, 50}}},
        {"upright, in feet", 0.0, 200.0 / 0.3048, feet, {{42, 50}, {50, 58}}, {{45, 45}, {38, 50}}},
        {"a quarter turned", std::numbers::pi / 4, 200.0, metres, {{45, 45}, {55, 55}, {55, 45}, {45, 55}},
         {{42, 50}, {50, 42}, {58, 50}}},
    };
    for (const Case& c : cases) {
        Canvas canvas(100, 100);
        CXYZPts points;
        // The tick's turn travels in the point's third value.
        points.Add(500.0, 500.0, c.turn);
        ASSERT_TRUE(Display().DrawGraticuleInsideTicks(canvas.Handle(), extent, &page, points, kRed, c.length, c.units));
        for (const CPoint& p : c.inked)
            EXPECT_TRUE(canvas.Inked(p.x, p.y)) << c.what << " at " << p.x << "," << p.y;
        for (const CPoint& p : c.blank)
            EXPECT_FALSE(canvas.Inked(p.x, p.y)) << c.what << " at " << p.x << "," << p.y;
    }
    Canvas empty(10, 10);
    // An empty list of points counts as success, since false is the answer for a cancelled
    // drawing.
    EXPECT_TRUE(Display().DrawGraticuleInsideTicks(empty.Handle(), extent, &page, CXYZPts(), kRed, 200.0, metres));
    EXPECT_EQ(empty.InkedCount(), 0);
}

TEST_F(MapOutputTest, NeatlineOfThePageExtentRunsAlongThePageEdges)
{
    Canvas canvas(140, 120);
    // The neatline's own extent is what gets fitted to the page, so its edges fall on the page
    // edges whatever the coordinates are.
    tagDRECT neatline{1000.0, 9000.0, 5000.0, 5000.0};
    RECT page{20, 20, 120, 100};
    EXPECT_TRUE(Display().DrawNeatline(canvas.Handle(), neatline, &page, kRed, 1));
    // Column 120 and row 100 are inked, so the line lies on the right and bottom edges themselves
    // and not one pixel inside.
    for (const CPoint& p : {CPoint(70, 20), CPoint(120, 60), CPoint(70, 100), CPoint(20, 60), CPoint(20, 20),
                            CPoint(120, 100)})
        EXPECT_TRUE(canvas.Inked(p.x, p.y)) << p.x << "," << p.y;
    // Three pixels inside the frame, its middle and ten pixels outside have to stay blank.
    for (const CPoint& p : {CPoint(70, 60), CPoint(70, 23), CPoint(23, 60), CPoint(70, 10), CPoint(130, 60)})
        EXPECT_FALSE(canvas.Inked(p.x, p.y)) << p.x << "," << p.y;
}

TEST_F(MapOutputTest, EscapeInTheQueueCancelsGraticuleDrawing)
{
    Canvas canvas(140, 120);
    tagDRECT extent{0.0, 80.0, 100.0, 0.0};
    RECT page{20, 20, 120, 100};
    CXYZLines lines;
    lines.Add(Line({{10, 40}, {90, 40}}));
    CXYZPts ticks = Line({{50, 40}});
    const CTLengthUnit metres(mpMeters);
    const HWND map = Display().GetMapWnd()->GetSafeHwnd();

    ::PostMessage(map, WM_KEYDOWN, 'A', 0);
    ::PostMessage(map, WM_KEYDOWN, VK_ESCAPE, 0);
    // The Escape stands behind another key in the queue and is still found, so looking at the
    // first message alone would not be enough.
    EXPECT_FALSE(Display().DrawGraticuleLines(canvas.Handle(), extent, &page, &lines, kRed, PS_SOLID));
    MSG msg;
    ASSERT_TRUE(::PeekMessage(&msg, map, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('A')) << "other keys stay queued";
    ::PostMessage(map, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(Display().DrawGraticuleInsideTicks(canvas.Handle(), extent, &page, ticks, kRed, 20.0, metres));
    // The cancelled call above removed its Escape from the queue, so this drawing runs to its end.
    // The line at y = 40 falls on row 60, columns 30 to 110.
    EXPECT_TRUE(Display().DrawGraticuleLines(canvas.Handle(), extent, &page, &lines, kRed, PS_SOLID));
    EXPECT_TRUE(canvas.Inked(60, 60));
}

TEST_F(MapOutputTest, FontHeightsInPixelsOfTheMapWindow)
{
    // 3200 m over the 320-pixel window at 96 dots per inch (1:37795.3): ten metres a pixel.
    CTExtents extents;
    // The order is top, bottom, right, left: 3200 m across and 2400 m down.
    extents.setExtents(3301200.0, 3298800.0, 401600.0, 398400.0);
    Display().SetExtents(&extents, &host.Scale(), false);
    struct Case
    {
        double height;
        mpMapSizeUnits units;
        int pixels;
    } cases[] = {{12.0, mpPoints, 16}, {9.0, mpPoints, 12}, {10.0, mpPoints, 13}, {0.0, mpPoints, 0},
                 {105.0, mpMeters, 10}, {1005.0, mpMeters, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(Display().GetFontHeightLogical(c.height, c.units), c.pixels) << c.height << " " << c.units;

    CMapDisplay detached; // no map window
    EXPECT_EQ(detached.GetFontHeightLogical(12.0, mpPoints), 0);
}

TEST_F(MapOutputTest, PrintedPageMatchesTheScreenPictureAndGolden)
{
    CDisplayTestDoc& layer = MakeLayer("Field", {"wells W", "faults F"});
    // The five wells step 500 m eastwards, while their y cycles through 3299400, 3299700 and
    // 3300000.
    for (int i = 0; i < 5; ++i)
        AddPoint(layer, "W", 399000.0 + 500.0 * i, 3299400.0 + 300.0 * (i % 3));
    AddLine(layer, "F", {{398600.0, 3298900.0}, {400200.0, 3300300.0}, {401400.0, 3300900.0}});
    Display().InsertLayer(&layer, nullptr);
    CTExtents extents;
    extents.setExtents(3301200.0, 3298800.0, 401600.0, 398400.0);
    Display().SetExtents(&extents, &host.Scale(), false);
    host.Pump();

    // The page: the map in a frame with a 1 km graticule, ticks at the crossings and the neatline.
    const auto compose = [&](HDC hdc) {
        CDC* dc = CDC::FromHandle(hdc);
        // The page is 280 by 210 pixels, the same 4 to 3 shape as the 3200 by 2400 m shown, so
        // both axes have about 11.4 m to a pixel.
        const CRect page(20, 20, 300, 230);
        Display().DrawMapOutput(dc, page);
        // These are the extents given to the display above. They have to agree, or the graticule
        // would be shifted against the map.
        tagDRECT extent{398400.0, 3301200.0, 401600.0, 3298800.0};
        RECT rect = page;
        CXYZLines graticule;
        CXYZPts crossings;
        // Graticule lines come as runs of points, as lines of latitude and longitude do.
        for (double x = 399000.0; x <= 401000.0; x += 1000.0) {
            // Add returns the index of the new, empty line, which is then filled in place through
            // the reference.
            CXYZPts& line = graticule.ElementAt(graticule.Add(CXYZPts()));
            // The run starts and ends 800 m beyond the extent, so each line crosses the whole
            // page.
            for (double y = 3298000.0; y <= 3302000.0; y += 50.0)
                line.Add(x, y, 0.0);
            for (double y = 3299000.0; y <= 3301000.0; y += 1000.0)
                crossings.Add(x, y, 0.0);
        }
        for (double y = 3299000.0; y <= 3301000.0; y += 1000.0) {
            CXYZPts& line = graticule.ElementAt(graticule.Add(CXYZPts()));
            for (double x = 398000.0; x <= 402000.0; x += 50.0)
                line.Add(x, y, 0.0);
        }
        EXPECT_TRUE(Display().DrawGraticuleLines(hdc, extent, &rect, &graticule, RGB(128, 128, 128), PS_DOT));
        EXPECT_TRUE(Display().DrawGraticuleInsideTicks(hdc, extent, &rect, crossings, RGB(0, 0, 0), 200.0,
                                                       CTLengthUnit(mpMeters)));
        EXPECT_TRUE(Display().DrawNeatline(hdc, extent, &rect, RGB(0, 0, 0), 2));
    };

    const std::string screen = temp / "screen.png";
    {
        Canvas canvas(320, 250);
        compose(canvas.Handle());
        ASSERT_TRUE(::SaveSurfacePng(canvas.Handle(), screen.c_str()));
        EXPECT_TRUE(canvas.Inked(160, 20)) << "the neatline";
    }
    const std::string pdf = temp / "printed.pdf";
    HDC printer = ::CreateDocumentSurfaceDC(DocumentKind::Pdf, pdf.c_str(), 320, 250, 96);
    ASSERT_NE(printer, nullptr);
    // The context is deleted directly after this and before the file is opened, because the
    // document has to be finished before it can be read.
    compose(printer);
    ::DeleteDC(printer);

    // The page turned to pixels by Poppler, through GDAL's PDF driver, at the page's resolution.
    GDALAllRegister();
    // The document was made at 96 dots per inch; reading it at the same resolution gives one pixel
    // for each page unit and so the 320 by 250 checked below.
    const char* options[] = {"DPI=96", nullptr};
    GDALDatasetH document = GDALOpenEx(pdf.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, options, nullptr);
    // Not every GDAL build can read PDF. The test is skipped then, and neither the ink nor the
    // golden comparison runs.
    if (!document)
        GTEST_SKIP() << "GDAL cannot read PDF pages on this machine";
    EXPECT_EQ(GDALGetRasterXSize(document), 320);
    EXPECT_EQ(GDALGetRasterYSize(document), 250);
    const std::string printed = temp / "printed.png";
    GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), printed.c_str(), document, FALSE, nullptr, nullptr,
                                      nullptr);
    ASSERT_NE(png, nullptr);
    // Closing the copy completes the PNG on disk, so it has to happen before ReadPicture opens the
    // file.
    GDALClose(png);
    GDALClose(document);

    // The ink is compared by neighbourhood because two different renderers made these pictures;
    // the golden check below compares two results of the same one.
    EXPECT_TRUE(InkAgrees(ReadPicture(screen), ReadPicture(printed)));
    const std::string golden = std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/display/golden/printed-map-320x250.png";
    EXPECT_TRUE(MatchesGoldenFile(golden, printed, [](const std::string& expected, const std::string& made) {
        return PicturesAgree(expected, made, kSmallFeatureTolerance, kPictureChannelDifference);
    }));
}

TEST_F(MapOutputTest, PrintingAndExportGoThroughTheMapControl)
{
    const auto previous = std::filesystem::current_path();
    // QuickPrint takes no path and writes to the current directory. That is state of the whole
    // process, so it is pointed at the temporary folder for this call and restored afterwards.
    std::filesystem::current_path(temp.Path());
    Display().QuickPrint();
    EXPECT_TRUE(std::filesystem::exists(temp / "ORV-ScreenPrint.pdf"));
    std::filesystem::current_path(previous);

    const std::string emf = temp / "map.emf";
    Display().ExportMapToEMF(emf.c_str(), 1.0);
    // Opening the file as a metafile checks more than its existence: the handle is null when the
    // content is not valid.
    HENHMETAFILE file = ::GetEnhMetaFile(emf.c_str());
    ASSERT_NE(file, nullptr);
    ::DeleteEnhMetaFile(file);
    Display().ExportMapToEMF("", 1.0); // into memory
    EXPECT_NE(Display().GetMapWnd()->LastExportedMetafile(), nullptr);

    // Any context, by a handle of pointer width; a null context draws nothing and reports nothing.
    Canvas canvas(50, 40);
    const COleVariant flags(static_cast<short>(2), VT_I2);
    Display().OutputMap2(reinterpret_cast<LONG_PTR>(canvas.Handle()), 0, 0, 50, 40, flags);
    Display().DrawMapOutput(nullptr, CRect(0, 0, 50, 40));
    // No call in this test may have shown a message to the user, the one with the null context
    // included.
    EXPECT_TRUE(ui.Shown().empty());
}

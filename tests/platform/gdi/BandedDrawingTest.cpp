// Tests of records drawn in batches by worker threads, band by band: every drawing, and every
// read of the pixels along the way, comes out exactly as drawing the records one by one does.
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"

#include "PictureCompare.h"
#include "support/ForkedRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 211, kHeight = 157;

// The worker settings of one drawing, put back at the end of the scope.
class ScopedRaster
{
public:
    ScopedRaster(int threads, size_t batch) : m_threads(gdi_detail::RasterThreads()), m_batch(gdi_detail::RasterBatch())
    {
        gdi_detail::SetRasterThreads(threads);
        gdi_detail::SetRasterBatch(batch);
    }
    ~ScopedRaster()
    {
        gdi_detail::SetRasterThreads(m_threads);
        gdi_detail::SetRasterBatch(m_batch);
    }
    ScopedRaster(const ScopedRaster&) = delete;
    ScopedRaster& operator=(const ScopedRaster&) = delete;

private:
    int m_threads;
    size_t m_batch;
};

// What a drawing shows: its final pixels and whatever it read along the way.
struct Outcome
{
    std::vector<DWORD> pixels;
    std::vector<DWORD> reads;
};

using Scene = std::function<void(CDC&, std::vector<DWORD>&, const ScopedTempFolder&)>;

Outcome DrawOnRoad(const Scene& scene, int threads, size_t batch)
{
    ScopedRaster raster(threads, batch);
    ScopedTempFolder folder;
    Outcome outcome;
    {
        ScopedSurface surface(kWidth, kHeight);
        scene(surface.dc(), outcome.reads, folder);
        outcome.pixels = surface.Pixels();
    }
    return outcome;
}

// Pseudo-random numbers of our own, the same on every machine.
class Numbers
{
public:
    int Next(int below)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((m_state >> 33) % static_cast<unsigned long long>(below));
    }

private:
    unsigned long long m_state = 12345;
};

COLORREF SomeColour(Numbers& n) { return RGB(n.Next(256), n.Next(256), n.Next(256)); }

// Shapes of every kind with pens and brushes of every kind, spread over the whole surface and
// beyond its edges.
void ManyShapes(CDC& dc, Numbers& n, int count)
{
    static const int penStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL};
    static const int hatches[] = {HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS};
    for (int i = 0; i < count; ++i) {
        const int style = penStyles[n.Next(6)];
        CPen pen(style, style == PS_SOLID ? n.Next(6) : 0, SomeColour(n));
        CBrush brush;
        if (n.Next(3) == 0)
            brush.CreateHatchBrush(hatches[n.Next(6)], SomeColour(n));
        else
            brush.CreateSolidBrush(SomeColour(n));
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&brush);
        dc.SetBkMode(n.Next(2) ? OPAQUE : TRANSPARENT);
        dc.SetBkColor(SomeColour(n));
        const int x = n.Next(kWidth + 40) - 20, y = n.Next(kHeight + 40) - 20;
        const int w = 3 + n.Next(60), h = 3 + n.Next(60);
        switch (n.Next(6)) {
        case 0: dc.Rectangle(x, y, x + w, y + h); break;
        case 1: dc.Ellipse(x, y, x + w, y + h); break;
        case 2: {
            const POINT points[] = {{x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}, {x - w / 3, y + h / 2}};
            dc.Polygon(points, 4);
            break;
        }
        case 3:
            dc.MoveTo(x, y);
            dc.LineTo(x + w * 2 - 60, y + h * 2 - 60);
            break;
        case 4: dc.Pie(x, y, x + w, y + h, x, y + h / 2, x + w, y); break;
        default: {
            const POINT curve[] = {{x, y}, {x + w, y - h}, {x + 2 * w, y + 2 * h}, {x + w / 2, y + h}};
            dc.PolyBezier(curve, 4);
            break;
        }
        }
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
    }
}

// Markers at whole pixels, drawn again and again (the road of the well symbols), with labels.
void Markers(CDC& dc, Numbers& n, int count)
{
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush red(RGB(220, 30, 30)), blue(RGB(30, 30, 220));
    CFont font;
    font.CreatePointFont(70, "DejaVu Sans");
    CPen* oldPen = dc.SelectObject(&pen);
    CFont* oldFont = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    for (int i = 0; i < count; ++i) {
        const int x = n.Next(kWidth), y = n.Next(kHeight);
        CBrush* old = dc.SelectObject(i % 3 ? &red : &blue);
        if (i % 2)
            dc.Ellipse(x - 3, y - 3, x + 4, y + 4);
        else
            dc.Rectangle(x - 2, y - 2, x + 3, y + 3);
        dc.SelectObject(old);
        if (i % 4 == 0) {
            const std::string label = "W" + std::to_string(i);
            dc.TextOut(x + 4, y - 5, label.c_str(), static_cast<int>(label.size()));
        }
    }
    dc.SelectObject(oldFont);
    dc.SelectObject(oldPen);
}

// A symbol of shapes only, as a well symbol is recorded: pens thin, wide and styled, solid and
// hatched brushes, curves, and a shape that inverts what lies under it.
HENHMETAFILE RecordSymbol(CDC& reference, Numbers& n)
{
    CMetaFileDC recorder;
    recorder.CreateEnhanced(&reference, nullptr, nullptr, nullptr);
    CPen thin(PS_SOLID, 0, SomeColour(n)), wide(PS_SOLID, 3, SomeColour(n)), dashed(PS_DASH, 0, SomeColour(n));
    CBrush solid(SomeColour(n)), hatched;
    hatched.CreateHatchBrush(HS_DIAGCROSS, SomeColour(n));
    CPen* oldPen = recorder.SelectObject(&wide);
    CBrush* oldBrush = recorder.SelectObject(&solid);
    recorder.Ellipse(0, 0, 11, 11);
    recorder.SelectObject(&thin);
    recorder.SelectObject(&hatched);
    recorder.Rectangle(2, 3, 9, 8);
    recorder.SelectObject(&dashed);
    recorder.MoveTo(-2, 5);
    recorder.LineTo(13, 5);
    const POINT curve[] = {{0, 10}, {4, -3}, {8, 14}, {11, 1}};
    recorder.PolyBezier(curve, 4);
    recorder.SelectObject(&thin);
    recorder.SetROP2(R2_XORPEN);
    recorder.Rectangle(4, 1, 7, 10);
    recorder.SelectObject(oldBrush);
    recorder.SelectObject(oldPen);
    return recorder.CloseEnhanced();
}

// The place of a symbol played: sizes that scale it up and down, odd and even, places across
// the edges of the surface, and now and then the corners given the other way round.
RECT SomePlace(Numbers& n)
{
    const int w = 1 + n.Next(n.Next(8) == 0 ? 60 : 16), h = 1 + n.Next(n.Next(8) == 0 ? 60 : 16);
    const int x = n.Next(kWidth + 2 * w) - w, y = n.Next(kHeight + 2 * h) - h;
    RECT place{x, y, x + w, y + h};
    if (n.Next(9) == 0)
        std::swap(place.left, place.right);
    if (n.Next(9) == 0)
        std::swap(place.top, place.bottom);
    return place;
}

const std::vector<std::pair<const char*, Scene>>& Scenes()
{
    static const std::vector<std::pair<const char*, Scene>> scenes = {
        {"shapes of every pen and brush", [](CDC& dc, std::vector<DWORD>&, const ScopedTempFolder&) {
             Numbers n;
             ManyShapes(dc, n, 300);
         }},
        {"raster operations over shapes", [](CDC& dc, std::vector<DWORD>&, const ScopedTempFolder&) {
             Numbers n;
             ManyShapes(dc, n, 60);
             for (const int rop : {R2_XORPEN, R2_NOT, R2_MERGEPEN, R2_MASKPEN, R2_NOTXORPEN, R2_MASKPENNOT, R2_NOP}) {
                 dc.SetROP2(rop);
                 ManyShapes(dc, n, 25);
             }
             dc.SetROP2(R2_COPYPEN);
         }},
        {"text transparent, opaque, turned and xor", [](CDC& dc, std::vector<DWORD>&, const ScopedTempFolder&) {
             Numbers n;
             ManyShapes(dc, n, 30);
             for (int i = 0; i < 80; ++i) {
                 LOGFONT lf{};
                 lf.lfHeight = -(6 + n.Next(20));
                 lf.lfEscapement = n.Next(4) == 0 ? n.Next(3600) : 0;
                 lf.lfWeight = n.Next(2) ? FW_BOLD : FW_NORMAL;
                 strcpy(lf.lfFaceName, "DejaVu Sans");
                 CFont font;
                 font.CreateFontIndirect(&lf);
                 CFont* old = dc.SelectObject(&font);
                 dc.SetTextColor(SomeColour(n));
                 dc.SetBkColor(SomeColour(n));
                 dc.SetBkMode(n.Next(2) ? OPAQUE : TRANSPARENT);
                 dc.SetROP2(n.Next(5) == 0 ? R2_XORPEN : R2_COPYPEN);
                 const std::string text = "Well " + std::to_string(n.Next(100000));
                 dc.TextOut(n.Next(kWidth + 20) - 20, n.Next(kHeight + 10) - 5, text.c_str(), static_cast<int>(text.size()));
                 dc.SelectObject(old);
             }
             dc.SetROP2(R2_COPYPEN);
         }},
        {"clipped by rectangles and regions", [](CDC& dc, std::vector<DWORD>&, const ScopedTempFolder&) {
             Numbers n;
             dc.IntersectClipRect(7, 9, 190, 140);
             dc.ExcludeClipRect(50, 40, 120, 70);
             ManyShapes(dc, n, 80);
             CRgn ring;
             ring.CreateEllipticRgn(20, 10, 200, 150);
             dc.SelectClipRgn(&ring);
             Markers(dc, n, 150);
             dc.SelectClipRgn(nullptr);
             ManyShapes(dc, n, 20);
         }},
        {"blits from other bitmaps and from the surface itself", [](CDC& dc, std::vector<DWORD>&, const ScopedTempFolder&) {
             Numbers n;
             ManyShapes(dc, n, 40);
             CDC memory;
             memory.CreateCompatibleDC(&dc);
             CBitmap bitmap;
             bitmap.CreateCompatibleBitmap(&dc, 40, 30);
             CBitmap* old = memory.SelectObject(&bitmap);
             ManyShapes(memory, n, 10);
             for (const DWORD rop : {SRCCOPY, SRCINVERT, SRCAND, SRCPAINT, NOTSRCCOPY, MERGECOPY, PATINVERT, DSTINVERT}) {
                 CBrush brush(SomeColour(n));
                 CBrush* oldBrush = dc.SelectObject(&brush);
                 dc.BitBlt(n.Next(kWidth) - 10, n.Next(kHeight) - 10, 40, 30, &memory, 0, 0, rop);
                 dc.SelectObject(oldBrush);
                 ManyShapes(dc, n, 5);
                 ManyShapes(memory, n, 2);
             }
             dc.StretchBlt(5, 5, 90, 70, &memory, 0, 0, 40, 30, SRCCOPY);
             // The surface copied onto itself: the copy takes what was drawn before it.
             dc.BitBlt(100, 60, 80, 60, &dc, 10, 10, SRCCOPY);
             ManyShapes(dc, n, 10);
             dc.BitBlt(0, 0, 60, 60, &dc, 120, 80, SRCINVERT);
             memory.SelectObject(old);
         }},
        {"metafile played at several sizes", [](CDC& dc, std::vector<DWORD>&, const ScopedTempFolder&) {
             Numbers n;
             CMetaFileDC recorder;
             recorder.CreateEnhanced(&dc, nullptr, nullptr, nullptr);
             ManyShapes(recorder, n, 40);
             Markers(recorder, n, 20);
             HENHMETAFILE recorded = recorder.CloseEnhanced();
             for (int i = 0; i < 5; ++i) {
                 const int x = n.Next(kWidth / 2), y = n.Next(kHeight / 2), size = 30 + n.Next(150);
                 RECT into{x, y, x + size, y + size * 3 / 4};
                 dc.PlayMetaFile(recorded, &into);
                 ManyShapes(dc, n, 4);
             }
             DeleteEnhMetaFile(recorded);
         }},
        {"shape metafiles played thousands of times, at every size and place", [](CDC& dc, std::vector<DWORD>& reads, const ScopedTempFolder&) {
             Numbers n;
             const HENHMETAFILE symbols[] = {RecordSymbol(dc, n), RecordSymbol(dc, n)};
             // The first plays meet a surface still in one colour.
             for (int i = 0; i < 3000; ++i) {
                 const RECT place = SomePlace(n);
                 dc.PlayMetaFile(symbols[i % 7 == 0], &place);
                 if (i % 600 == 0)
                     reads.push_back(dc.GetPixel(n.Next(kWidth), n.Next(kHeight)));
                 if (i % 997 == 0) {
                     // Played over the whole surface, and past it.
                     const RECT all{-n.Next(3), -n.Next(3), kWidth + n.Next(3), kHeight + n.Next(3)};
                     dc.PlayMetaFile(symbols[0], &all);
                 }
             }
             for (const HENHMETAFILE symbol : symbols)
                 DeleteEnhMetaFile(symbol);
         }},
        {"shape metafiles played under clips, read between plays and deleted while queued", [](CDC& dc, std::vector<DWORD>& reads, const ScopedTempFolder&) {
             Numbers n;
             ManyShapes(dc, n, 10);
             dc.IntersectClipRect(7, 9, 190, 140);
             dc.ExcludeClipRect(50, 40, 120, 70);
             const HENHMETAFILE symbol = RecordSymbol(dc, n);
             for (int i = 0; i < 400; ++i) {
                 const RECT place = SomePlace(n);
                 dc.PlayMetaFile(symbol, &place);
                 // A few plays wait when these reads come: they are drawn where the pixels are read.
                 if (i % 3 == 0)
                     reads.push_back(dc.GetPixel(n.Next(kWidth), n.Next(kHeight)));
             }
             CRgn ring;
             ring.CreateEllipticRgn(20, 10, 200, 150);
             dc.SelectClipRgn(&ring);
             for (int i = 0; i < 300; ++i) {
                 // Gone as soon as played: what waits keeps its records.
                 const HENHMETAFILE once = RecordSymbol(dc, n);
                 const RECT place = SomePlace(n);
                 dc.PlayMetaFile(once, &place);
                 DeleteEnhMetaFile(once);
                 dc.PlayMetaFile(symbol, &place);
             }
             dc.SelectClipRgn(nullptr);
             DeleteEnhMetaFile(symbol);
         }},
        {"metafiles with clips, images and text of their own among shape metafiles", [](CDC& dc, std::vector<DWORD>&, const ScopedTempFolder&) {
             Numbers n;
             ManyShapes(dc, n, 10);
             const HENHMETAFILE shapes = RecordSymbol(dc, n);
             CMetaFileDC clipped;
             clipped.CreateEnhanced(&dc, nullptr, nullptr, nullptr);
             ManyShapes(clipped, n, 6);
             clipped.IntersectClipRect(20, 15, 120, 90);
             ManyShapes(clipped, n, 6);
             const HENHMETAFILE withClip = clipped.CloseEnhanced();
             CMetaFileDC blitted;
             blitted.CreateEnhanced(&dc, nullptr, nullptr, nullptr);
             ManyShapes(blitted, n, 4);
             CDC memory;
             memory.CreateCompatibleDC(&dc);
             CBitmap bitmap;
             bitmap.CreateCompatibleBitmap(&dc, 20, 15);
             CBitmap* old = memory.SelectObject(&bitmap);
             ManyShapes(memory, n, 6);
             blitted.BitBlt(10, 10, 20, 15, &memory, 0, 0, SRCCOPY);
             memory.SelectObject(old);
             const HENHMETAFILE withImage = blitted.CloseEnhanced();
             CMetaFileDC lettered;
             lettered.CreateEnhanced(&dc, nullptr, nullptr, nullptr);
             Markers(lettered, n, 8);
             const HENHMETAFILE withText = lettered.CloseEnhanced();
             const HENHMETAFILE all[] = {shapes, withClip, withImage, withText};
             for (int i = 0; i < 200; ++i) {
                 RECT place = SomePlace(n);
                 if (i % 4 != 0) {
                     place.right = place.left + 20 + n.Next(150);
                     place.bottom = place.top + 20 + n.Next(120);
                 }
                 dc.PlayMetaFile(all[i % 4], &place);
                 dc.PlayMetaFile(shapes, &place);
             }
             for (const HENHMETAFILE metafile : all)
                 DeleteEnhMetaFile(metafile);
         }},
        {"several contexts on one bitmap", [](CDC& dc, std::vector<DWORD>& reads, const ScopedTempFolder&) {
             Numbers n;
             CBitmap bitmap;
             bitmap.CreateCompatibleBitmap(&dc, kWidth, kHeight);
             CDC first, second;
             first.CreateCompatibleDC(&dc);
             second.CreateCompatibleDC(&dc);
             CBitmap* oldFirst = first.SelectObject(&bitmap);
             CBitmap* oldSecond = second.SelectObject(&bitmap);
             RECT all{0, 0, kWidth, kHeight};
             first.FillSolidRect(&all, RGB(250, 240, 200));
             for (int i = 0; i < 10; ++i) {
                 ManyShapes(first, n, 8);
                 second.SetROP2(R2_XORPEN);
                 ManyShapes(second, n, 5);
                 Markers(i % 2 ? first : second, n, 12);
                 reads.push_back(second.GetPixel(n.Next(kWidth), n.Next(kHeight)));
             }
             dc.BitBlt(0, 0, kWidth, kHeight, &first, 0, 0, SRCCOPY);
             first.SelectObject(oldFirst);
             second.SelectObject(oldSecond);
         }},
        {"reads between the records", [](CDC& dc, std::vector<DWORD>& reads, const ScopedTempFolder& folder) {
             Numbers n;
             CDC memory;
             memory.CreateCompatibleDC(&dc);
             CBitmap bitmap;
             bitmap.CreateCompatibleBitmap(&dc, kWidth, kHeight);
             CBitmap* old = memory.SelectObject(&bitmap);
             for (int i = 0; i < 12; ++i) {
                 ManyShapes(dc, n, 7);
                 Markers(dc, n, 9);
                 reads.push_back(dc.GetPixel(n.Next(kWidth), n.Next(kHeight)));
                 memory.BitBlt(0, 0, kWidth, kHeight, &dc, 0, 0, SRCCOPY);
                 reads.push_back(bitmap.GetPixel(n.Next(kWidth), n.Next(kHeight)));
                 if (i % 4 == 0) {
                     const std::string file = folder / ("step" + std::to_string(i) + ".png");
                     SaveSurfacePng(dc.GetSafeHdc(), file.c_str());
                     std::ifstream in(file, std::ios::binary);
                     const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                     reads.push_back(static_cast<DWORD>(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end()))));
                 }
                 if (i % 5 == 0) {
                     const std::vector<DWORD> now = GetSurfacePixels(dc.GetSafeHdc());
                     reads.insert(reads.end(), now.begin(), now.end());
                 }
                 dc.SetPixel(n.Next(kWidth), n.Next(kHeight), RGB(1, 2, 3));
             }
             memory.SelectObject(old);
         }},
        {"backgrounds over what is queued", [](CDC& dc, std::vector<DWORD>& reads, const ScopedTempFolder&) {
             Numbers n;
             RECT all{0, 0, kWidth, kHeight};
             for (int i = 0; i < 4; ++i) {
                 ManyShapes(dc, n, 20);
                 dc.FillSolidRect(&all, SomeColour(n));
                 Markers(dc, n, 30);
                 reads.push_back(dc.GetPixel(n.Next(kWidth), n.Next(kHeight)));
             }
             RECT beyond{-10, -10, kWidth + 10, kHeight + 10};
             ManyShapes(dc, n, 10);
             dc.FillSolidRect(&beyond, RGB(9, 9, 9));
             ManyShapes(dc, n, 10);
         }},
        {"drawing with the other library's graphics between records", [](CDC& dc, std::vector<DWORD>&, const ScopedTempFolder&) {
             Numbers n;
             for (int i = 0; i < 3; ++i) {
                 ManyShapes(dc, n, 15);
                 Gdiplus::Graphics graphics(dc.GetSafeHdc());
                 Gdiplus::SolidBrush brush(Gdiplus::Color(180, 20, 200, 40));
                 graphics.FillRectangle(&brush, static_cast<Gdiplus::REAL>(n.Next(kWidth)), static_cast<Gdiplus::REAL>(n.Next(kHeight)), 50.0f, 40.0f);
                 Markers(dc, n, 10);
             }
         }},
        {"copies of one figure in one path", [](CDC& dc, std::vector<DWORD>&, const ScopedTempFolder&) {
             Numbers n;
             std::vector<POINT> points;
             std::vector<int> counts;
             for (int i = 0; i < 60; ++i) {
                 const int x = n.Next(kWidth + 20) - 10, y = n.Next(kHeight + 20) - 10;
                 for (const POINT p : {POINT{x, y - 3}, POINT{x + 3, y + 2}, POINT{x - 3, y + 2}})
                     points.push_back(p);
                 counts.push_back(3);
             }
             CBrush green(RGB(0, 150, 0));
             CBrush* old = dc.SelectObject(&green);
             dc.SetPolyFillMode(WINDING);
             dc.PolyPolygon(points.data(), counts.data(), static_cast<int>(counts.size()));
             dc.SelectObject(old);
             Markers(dc, n, 40);
         }},
    };
    return scenes;
}

// A path operation of a kind with its points given as x, y pairs.
gdi_detail::PathOp PathStep(gdi_detail::PathOp::Kind kind, std::vector<double> xy)
{
    gdi_detail::PathOp o;
    o.kind = kind;
    for (size_t i = 0; i * 2 < xy.size(); ++i) {
        o.x[i] = xy[i * 2];
        o.y[i] = xy[i * 2 + 1];
    }
    return o;
}

} // namespace

// Each drawing is made with no workers, as the reference, then with workers cutting the surface
// into bands, with batches of a few records (so that records of one drawing cross many batches)
// and of the usual size (so that what is read waits for the queue), and with a single worker.
TEST(BandedDrawing, EveryDrawingAndEveryReadMatchRecordsDrawnOneByOne)
{
    struct Road
    {
        int threads;
        size_t batch;
    };
    for (const auto& [name, scene] : Scenes()) {
        SCOPED_TRACE(name);
        const Outcome reference = DrawOnRoad(scene, 0, 4096);
        for (const Road road : {Road{3, 3}, Road{3, 4096}, Road{1, 5}, Road{2, 1}, Road{7, 50}}) {
            SCOPED_TRACE("threads " + std::to_string(road.threads) + ", batch " + std::to_string(road.batch));
            const Outcome banded = DrawOnRoad(scene, road.threads, road.batch);
            ASSERT_EQ(banded.pixels.size(), reference.pixels.size());
            size_t differing = 0;
            // The top byte is no part of a pixel's colour: the other library's drawing sets it,
            // and a record clears it over its box or only where it paints, by the road it takes.
            for (size_t i = 0; i < banded.pixels.size(); ++i)
                differing += ((banded.pixels[i] ^ reference.pixels[i]) & 0xFFFFFFu) != 0;
            EXPECT_EQ(differing, 0u);
            EXPECT_EQ(banded.reads, reference.reads);
        }
    }
}

// A metafile recorded while others are played into it holds every record played, moved, in
// order, with whatever workers draw images.
TEST(BandedDrawing, MetafilesRecordedFromPlayedOnesHoldEveryRecordPlayed)
{
    auto record = [](int threads) {
        ScopedRaster raster(threads, 3);
        ScopedSurface reference(kWidth, kHeight);
        Numbers n;
        const HENHMETAFILE symbol = RecordSymbol(reference.dc(), n);
        CMetaFileDC recorder;
        recorder.CreateEnhanced(&reference.dc(), nullptr, nullptr, nullptr);
        ManyShapes(recorder, n, 3);
        for (int i = 0; i < 40; ++i) {
            const RECT place = SomePlace(n);
            recorder.PlayMetaFile(symbol, &place);
        }
        const HENHMETAFILE recorded = recorder.CloseEnhanced();
        const auto data = gdi_detail::LookupMetafile(recorded);
        std::vector<std::uint8_t> bytes;
        if (data)
            bytes = gdi_detail::WriteMetafileBytes(*data);
        const size_t played = data ? data->records.size() : 0;
        DeleteEnhMetaFile(recorded);
        DeleteEnhMetaFile(symbol);
        return std::make_pair(played, bytes);
    };
    const auto once = record(0);
    EXPECT_GT(once.first, 100u);
    EXPECT_EQ(record(3), once);
}

// A surface goes away with a batch still being drawn on its pixels; another is drawn meanwhile.
TEST(BandedDrawing, SurfacesGoneOrCopiedWhileTheirRecordsAreDrawnLoseNothing)
{
    ScopedRaster raster(3, 2);
    Numbers n;
    for (int i = 0; i < 20; ++i) {
        HDC gone = CreateImageSurfaceDC(kWidth, kHeight);
        ManyShapes(*CDC::FromHandle(gone), n, 9);
        DeleteDC(gone);
    }
    ScopedSurface kept(kWidth, kHeight);
    ManyShapes(kept.dc(), n, 9);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&kept.dc(), kWidth, kHeight);
    CDC memory;
    memory.CreateCompatibleDC(&kept.dc());
    CBitmap* old = memory.SelectObject(&bitmap);
    memory.BitBlt(0, 0, kWidth, kHeight, &kept.dc(), 0, 0, SRCCOPY);
    memory.SelectObject(old);
    const std::vector<DWORD> drawn = kept.Pixels();
    for (int i = 0; i < 50; ++i) {
        const int x = n.Next(kWidth), y = n.Next(kHeight);
        const DWORD pixel = drawn[static_cast<size_t>(y) * kWidth + x];
        EXPECT_EQ(bitmap.GetPixel(x, y), RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
    }
}

// Each record put on an image band by band, for bands of a few rows, paints the pixels that
// drawing it whole paints: shapes of every pen and brush, clipped ones, markers and their labels.
TEST(BandedDrawing, EveryRecordDrawnBandByBandPaintsWhatItPaintsWhole)
{
    Numbers n;
    ScopedSurface reference(kWidth, kHeight);
    CMetaFileDC recorder;
    ASSERT_TRUE(recorder.CreateEnhanced(&reference.dc(), nullptr, nullptr, nullptr));
    ManyShapes(recorder, n, 400);
    for (const int rop : {R2_XORPEN, R2_NOT, R2_MASKPEN})
    {
        recorder.SetROP2(rop);
        ManyShapes(recorder, n, 30);
    }
    recorder.SetROP2(R2_COPYPEN);
    recorder.IntersectClipRect(10, 20, 180, 130);
    ManyShapes(recorder, n, 100);
    Markers(recorder, n, 150);
    HENHMETAFILE recorded = recorder.CloseEnhanced();
    const auto data = gdi_detail::LookupMetafile(recorded);
    ASSERT_NE(data, nullptr);
    gdi_detail::PixelImage base(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            base.Row(y)[x] = static_cast<std::uint32_t>(x * 0x010203 + y * 0x030201) & 0xFFFFFFu;
    for (size_t k = 0; k < data->records.size(); ++k) {
        const gdi_detail::Record& record = data->records[k];
        gdi_detail::PixelImage whole = base;
        gdi_detail::RenderOnImage(whole, record);
        RECT box;
        if (!gdi_detail::ImageInkBox(base, record, box))
            continue;
        for (const int rows : {1, 2, 5, 16}) {
            gdi_detail::PixelImage banded = base;
            for (int top = 0; top < kHeight; top += rows) {
                RECT part = box;
                part.top = std::max<LONG>(part.top, top);
                part.bottom = std::min<LONG>(part.bottom, top + rows);
                if (part.top < part.bottom)
                    gdi_detail::RenderOnImageIn(banded, record, part);
            }
            ASSERT_EQ(banded.Pixels(), whole.Pixels()) << "record " << k << " (kind " << record.item.index() << "), bands of "
                                                       << rows << " rows";
        }
    }
    DeleteEnhMetaFile(recorded);
}

// A process forked after drawing with workers draws with workers of its own, and its pictures
// are those the parent draws.
TEST(BandedDrawing, AForkedProcessDrawsWithItsOwnWorkers)
{
    ScopedRaster raster(3, 4);
    auto draw = [] {
        ScopedSurface surface(kWidth, kHeight);
        Numbers n;
        ManyShapes(surface.dc(), n, 60);
        Markers(surface.dc(), n, 60);
        return surface.Pixels();
    };
    const std::vector<DWORD> parent = draw();
    const ForkedResult child = RunForked([&] { return draw() == parent ? 0 : 1; });
    EXPECT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(draw(), parent);
}

// Well symbols played from a metafile, their labels and the clip of a paint: nothing on the way
// needs the pixels, so the queue is drawn only when the picture is read.
TEST(BandedDrawing, PixelsAreWaitedForOnlyWhenRead)
{
    ScopedRaster raster(2, 16);
    ScopedSurface surface(kWidth, kHeight);
    CMetaFileDC recorder;
    ASSERT_TRUE(recorder.CreateEnhanced(&surface.dc(), nullptr, nullptr, nullptr));
    recorder.Ellipse(0, 0, 9, 9);
    recorder.MoveTo(4, 0);
    recorder.LineTo(4, 9);
    HENHMETAFILE symbol = recorder.CloseEnhanced();
    RECT all{0, 0, kWidth, kHeight};
    surface.dc().FillSolidRect(&all, RGB(255, 255, 255));
    surface.dc().IntersectClipRect(5, 5, kWidth - 5, kHeight - 5);
    const size_t before = gdi_detail::RasterSettles();
    Numbers n;
    for (int i = 0; i < 400; ++i) {
        const int x = n.Next(kWidth), y = n.Next(kHeight);
        RECT box{x - 4, y - 4, x + 5, y + 5};
        surface.dc().PlayMetaFile(symbol, &box);
        const std::string label = "W" + std::to_string(i);
        surface.dc().TextOut(x + 6, y - 6, label.c_str(), static_cast<int>(label.size()));
    }
    EXPECT_EQ(gdi_detail::RasterSettles(), before);
    surface.Pixels();
    EXPECT_EQ(gdi_detail::RasterSettles(), before + 1);
    DeleteEnhMetaFile(symbol);
}

// Shapes drawn again are stamped from the pixels kept for an earlier shape with the same
// fixed-point outline, fill and pen. Shapes that differ in any one of those, drawn in turn and
// moved by whole pixels, each paint their own pixels: from the first sighting, from the kept
// pixels, and again after the kept shapes were let go for many others.
TEST(BandedDrawing, ShapesDrawnInTurnAreStampedWithTheirOwnPixels)
{
    using gdi_detail::PathOp;
    using gdi_detail::ShapeRecord;
    const auto op = PathStep;
    // Fractions no other drawing is likely to have used, so that the first sighting is one.
    constexpr double f = 37.0 / 256;
    const gdi_detail::DevicePath triangle = {op(PathOp::Move, {0.25 + f, 0.5}), op(PathOp::Line, {20.75, 3.125 + f}),
                                             op(PathOp::Line, {6.5 + f, 17.0}), op(PathOp::Close, {})};
    const gdi_detail::DevicePath star = {op(PathOp::Move, {10 + f, 0.5}), op(PathOp::Line, {16.25, 19.5 + f}),
                                         op(PathOp::Line, {0.5 + f, 7.5}), op(PathOp::Line, {20.5, 7.75 + f}),
                                         op(PathOp::Line, {3.5, 19.25 + f}), op(PathOp::Close, {})};
    ShapeRecord base;
    base.path = triangle;
    base.fill = true;
    base.fillPaint.color = RGB(0, 160, 0);
    base.stroke = true;
    base.strokePaint.color = RGB(200, 0, 40);
    auto with = [&base](const std::function<void(ShapeRecord&)>& change) {
        ShapeRecord s = base;
        change(s);
        return s;
    };
    struct Case
    {
        const char* name;
        ShapeRecord a, b;
    };
    const std::vector<Case> cases = {
        {"a corner half a pixel apart", base, with([](ShapeRecord& s) { s.path[1].x[0] += 0.5; })},
        {"a line or a curve", base, with([&](ShapeRecord& s) { s.path[1] = op(PathOp::Curve, {9, -1.5, 16, 0.25, 20.75, 3.125 + f}); })},
        {"alternate or winding", with([&](ShapeRecord& s) { s.path = star; s.stroke = false; }),
         with([&](ShapeRecord& s) { s.path = star; s.stroke = false; s.fillMode = WINDING; })},
        {"with a pen or without", base, with([](ShapeRecord& s) { s.stroke = false; })},
        {"filled or not", base, with([](ShapeRecord& s) { s.fill = false; })},
        {"pens one and three wide", base, with([](ShapeRecord& s) { s.style.width = 3; })},
        {"round or flat ends", with([](ShapeRecord& s) { s.path.pop_back(); s.fill = false; s.style.width = 5; }),
         with([](ShapeRecord& s) { s.path.pop_back(); s.fill = false; s.style.width = 5; s.style.cap = PS_ENDCAP_FLAT; })},
    };
    constexpr int kSide = 64;
    ScopedRaster raster(0, 4096); // every shape drawn on this thread, which keeps the stamps
    auto draw = [](const ShapeRecord& shape, int dx, int dy) {
        gdi_detail::Record record{shape, std::nullopt};
        for (PathOp& o : std::get<ShapeRecord>(record.item).path)
            for (int i = 0; i < 3; ++i) {
                o.x[i] += dx;
                o.y[i] += dy;
            }
        gdi_detail::PixelImage image(kSide, kSide);
        gdi_detail::RenderOnImage(image, record);
        return image.Pixels();
    };
    std::vector<std::pair<std::vector<DWORD>, std::vector<DWORD>>> first;
    for (const Case& c : cases) {
        first.emplace_back(draw(c.a, 8, 8), draw(c.b, 8, 8));
        ASSERT_NE(first.back().first, first.back().second) << c.name;
    }
    auto check = [&](int round) {
        const int dx = 8 + 5 * round % 30, dy = 8 + 3 * round % 30;
        for (size_t k = 0; k < cases.size(); ++k)
            for (const bool second : {false, true}) {
                const std::vector<DWORD>& want = second ? first[k].second : first[k].first;
                const std::vector<DWORD> got = draw(second ? cases[k].b : cases[k].a, dx, dy);
                for (int y = 0; y < kSide; ++y)
                    for (int x = 0; x < kSide; ++x) {
                        const int fromX = x - (dx - 8), fromY = y - (dy - 8);
                        const DWORD expected = fromX >= 0 && fromY >= 0 && fromX < kSide && fromY < kSide
                                                   ? want[static_cast<size_t>(fromY * kSide + fromX)]
                                                   : 0xFFFFFF;
                        ASSERT_EQ(got[static_cast<size_t>(y * kSide + x)], expected)
                            << cases[k].name << (second ? " (second)" : " (first)") << ", round " << round << " at " << x
                            << "," << y;
                    }
            }
    };
    for (int round = 0; round < 4; ++round)
        check(round);
    // Many other shapes, each seen once: the kept ones are let go.
    gdi_detail::PixelImage scratch(kSide, kSide);
    for (int k = 0; k < 5000; ++k) {
        ShapeRecord other = base;
        other.path[1].x[0] = 4 + (k % 80) / 8.0;
        other.path[2].y[0] = 4 + (k / 80) / 8.0;
        gdi_detail::RenderOnImage(scratch, gdi_detail::Record{other, std::nullopt});
    }
    for (int round = 4; round < 8; ++round)
        check(round);
}

// Workers take a played shape's bounds from its move and the box of its clip once for all the
// records played under it: the ink box they get is the one the moved record has, for paths
// with curves, closes and points a kind does not use, pens of every width, mappings that grow,
// shrink or mirror, moves into a record that held a longer path, and clips with empty parts.
TEST(BandedDrawing, PlayedShapesHaveTheInkBoxOfTheirMovedRecords)
{
    auto Corners = [](const RECT& r) { return std::vector<LONG>{r.left, r.top, r.right, r.bottom}; };
    using gdi_detail::PathOp;
    using gdi_detail::ShapeRecord;
    const auto op = PathStep;
    struct Shape
    {
        const char* name;
        gdi_detail::DevicePath path;
        bool stroke;
        double width;
    };
    // Far points in the slots a line, a move or a close does not use must not count.
    const std::vector<Shape> shapes = {
        {"triangle", {op(PathOp::Move, {2, 3}), op(PathOp::Line, {9, 4, -500, 900}), op(PathOp::Line, {5, 8}),
                      op(PathOp::Close, {700, -700, 800, 800, -900, 900})}, true, 1},
        {"curve with far controls", {op(PathOp::Move, {0, 0}), op(PathOp::Curve, {-6, 12.5, 14.25, -3, 8, 8})}, true, 5},
        {"filled only", {op(PathOp::Move, {1.5, 1.5, 60, 60}), op(PathOp::Line, {7.25, 2}), op(PathOp::Line, {3, 6.75})}, false, 9},
        {"thin pen", {op(PathOp::Move, {4, 4}), op(PathOp::Line, {4, 11})}, true, 0.25},
        {"wide pen", {op(PathOp::Move, {-3, 2}), op(PathOp::Line, {12, 2})}, true, 12},
        {"nothing drawn", {}, true, 1},
    };
    struct Mapping
    {
        double x1, y1, sx, sy;
        LONG left, top;
    };
    const std::vector<Mapping> mappings = {
        {0, 0, 1, 1, 0, 0}, {40.5, 17.25, 2.5, 2.5, -3, 1}, {100, 90, 0.3, 0.45, 2, 2}, {150, 20, -1.5, 1, 0, 0},
        {-20, 140, 1, -2, 4, -1}, {205, 150, 3, 3, 0, 0},
    };
    const std::vector<std::pair<const char*, gdi_detail::SharedClip>> clips = {
        {"no clip", gdi_detail::SharedClip{}},
        {"one rectangle", gdi_detail::SharedClip{std::vector<RECT>{{30, 10, 120, 90}}}},
        {"rectangles with an empty one", gdi_detail::SharedClip{std::vector<RECT>{{5, 5, 5, 60}, {60, 70, 200, 150}, {10, 8, 50, 20}}}},
        {"empty rectangles only", gdi_detail::SharedClip{std::vector<RECT>{{50, 50, 40, 60}}}},
        {"no rectangles", gdi_detail::SharedClip{std::vector<RECT>{}}},
    };
    const gdi_detail::PixelImage image(kWidth, kHeight);
    ShapeRecord moved; // reused, as a worker's, from one shape to the next
    moved.path.assign(20, op(PathOp::Curve, {-1000, -1000, 1000, 1000, 3000, 3000}));
    for (const Shape& shape : shapes) {
        ShapeRecord recorded;
        recorded.path = shape.path;
        recorded.fill = true;
        recorded.stroke = shape.stroke;
        recorded.style.width = shape.width;
        for (const Mapping& m : mappings) {
            gdi_detail::PlayMapping mapping;
            mapping.x1 = m.x1;
            mapping.y1 = m.y1;
            mapping.sx = m.sx;
            mapping.sy = m.sy;
            mapping.left = m.left;
            mapping.top = m.top;
            const RECT bounds = mapping.MoveShape(recorded, moved);
            for (const auto& [clipName, clip] : clips) {
                SCOPED_TRACE(std::string(shape.name) + ", mapping " + std::to_string(&m - mappings.data()) + ", " + clipName);
                const gdi_detail::Record record{moved, clip};
                const RECT want = gdi_detail::RecordBounds(record);
                EXPECT_EQ(Corners(bounds), Corners(want));
                RECT wantBox{}, box{};
                const bool touches = gdi_detail::ImageInkBox(image, record, wantBox);
                const RECT clipBox = clip ? gdi_detail::ClipBox(clip) : RECT{};
                EXPECT_EQ(gdi_detail::ImageInkBox(image, bounds, clip ? &clipBox : nullptr, box), touches);
                if (touches) {
                    EXPECT_EQ(Corners(box), Corners(wantBox));
                }
            }
        }
    }
}

// A shape's bounds are the whole pixels holding its points grown by half its pen and a pixel,
// rounded outward on either side of zero and kept within +-1e9.
TEST(RecordBounds, ShapesRoundOutwardByTheirPenAndStayWithinLimits)
{
    using gdi_detail::PathOp;
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> points; // a move, then lines
        bool stroke;
        double width;
        std::vector<LONG> want; // left, top, right, bottom
    };
    const std::vector<Case> cases = {
        {"fractions about zero", {{0.5, -0.5}, {2.0, 3.25}}, false, 1, {0, -1, 2, 4}},
        {"whole numbers and minus zero", {{-2.0, -0.0}, {-1.5, 0.0}}, false, 1, {-2, 0, -1, 0}},
        {"next to zero", {{1e-300, -1e-300}}, false, 1, {0, -1, 1, 0}},
        {"beyond the limits", {{-3e9, 5e9}, {2e9, 6e9}, {-1e9 - 0.5, 1e9 + 0.5}}, false, 1, {-1000000000, 1000000000, 1000000000, 1000000000}},
        {"a pen three wide", {{10, 10}}, true, 3, {7, 7, 13, 13}},
        {"a pen thinner than a pixel", {{0.25, 0.75}, {4, 4}}, true, 0.5, {-2, -1, 6, 6}},
        {"no points", {}, true, 1, {0, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        gdi_detail::ShapeRecord shape;
        for (const auto& [x, y] : c.points) {
            PathOp op;
            op.kind = shape.path.empty() ? PathOp::Move : PathOp::Line;
            op.x[0] = x;
            op.y[0] = y;
            shape.path.push_back(op);
        }
        shape.fill = true;
        shape.stroke = c.stroke;
        shape.style.width = c.width;
        const RECT r = gdi_detail::RecordBounds(gdi_detail::Record{shape, std::nullopt});
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), c.want) << c.name;
    }
}

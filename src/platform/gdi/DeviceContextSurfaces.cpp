// Surfaces of ours: image and document contexts, PNG files of images and windows.
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/DeviceContextPrivate.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace gdi_detail;

// --- Surfaces of ours --------------------------------------------------------------------------------

HDC CreateImageSurfaceDC(int width, int height, int dpi)
{
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > (1LL << 28) || dpi <= 0)
        return nullptr;
    auto dc = std::make_unique<DeviceContext>();
    dc->target = DeviceContext::Target::Image;
    dc->image = std::make_shared<PixelImage>(width, height);
    dc->dpiX = dc->dpiY = dpi;
    return RegisterDC(std::move(dc));
}

HDC CreateDocumentSurfaceDC(DocumentKind kind, LPCSTR fileName, int widthPixels, int heightPixels, int dpi)
{
    if (!fileName || widthPixels <= 0 || heightPixels <= 0 || dpi <= 0)
        return nullptr;
    const double w = widthPixels * 72.0 / dpi, h = heightPixels * 72.0 / dpi;
    cairo_surface_t* surface = nullptr;
    switch (kind) {
    case DocumentKind::Pdf: surface = cairo_pdf_surface_create(fileName, w, h); break;
    case DocumentKind::Svg: surface = cairo_svg_surface_create(fileName, w, h); break;
    case DocumentKind::PostScript: surface = cairo_ps_surface_create(fileName, w, h); break;
    }
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        if (surface)
            cairo_surface_destroy(surface);
        return nullptr;
    }
    auto dc = std::make_unique<DeviceContext>();
    dc->target = DeviceContext::Target::Document;
    dc->document = surface;
    dc->documentCairo = cairo_create(surface);
    cairo_scale(dc->documentCairo, 72.0 / dpi, 72.0 / dpi);
    dc->dpiX = dc->dpiY = dpi;
    dc->technology = DT_RASPRINTER;
    dc->widthPx = widthPixels;
    dc->heightPx = heightPixels;
    return RegisterDC(std::move(dc));
}

namespace {

// PNG files are written by bands of rows compressed side by side: each band is a deflate
// stream of its own that ends on a byte boundary with an empty dictionary (a full flush), so
// the bands joined in order, closed by an empty final block, make one zlib stream. Rows are
// filtered by the row above ("up"), so a run of rows that repeat the row above it (a plain
// background) gives bands of the same bytes, compressed once.
constexpr int kPngBandRows = 32;

struct PngBand
{
    std::vector<unsigned char> deflated;
    uLong adler = 1;
    uLong length = 0;
};

// The rows a PNG is written from: the image's own, or for an image kept as one colour a single
// row of that colour standing for every row, so saving it writes out none of its pixels.
class PngRows
{
public:
    explicit PngRows(const PixelImage& image) : m_image(image)
    {
        if (image.Uniform())
            m_line.assign(static_cast<size_t>(image.width), *image.Uniform());
    }
    const std::uint32_t* Row(int y) const { return m_line.empty() ? m_image.Row(y) : m_line.data(); }
    // Whether row y (not the first) holds the same pixels as the row above it.
    bool Repeats(int y) const
    {
        return !m_line.empty() ||
               std::memcmp(Row(y), Row(y - 1), sizeof(std::uint32_t) * static_cast<size_t>(m_image.width)) == 0;
    }
    int Width() const { return m_image.width; }

private:
    const PixelImage& m_image;
    std::vector<std::uint32_t> m_line;
};

// The filtered bytes of rows [first, last): a filter byte and red, green, blue per pixel.
void FilterPngRows(const PngRows& image, int first, int last, std::vector<unsigned char>& out)
{
    const int width = image.Width();
    const size_t rowBytes = 1 + static_cast<size_t>(width) * 3;
    out.resize(rowBytes * static_cast<size_t>(last - first));
    unsigned char* o = out.data();
    for (int y = first; y < last; ++y) {
        const std::uint32_t* row = image.Row(y);
        const std::uint32_t* above = y > 0 ? image.Row(y - 1) : nullptr;
        *o++ = above ? 2 : 0;
        if (above && image.Repeats(y)) {
            // A row that repeats the row above it (a plain background) filters to zeros.
            std::memset(o, 0, rowBytes - 1);
            o += rowBytes - 1;
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t q = above ? above[x] : 0;
            *o++ = static_cast<unsigned char>((p >> 16) - (q >> 16));
            *o++ = static_cast<unsigned char>((p >> 8) - (q >> 8));
            *o++ = static_cast<unsigned char>(p - q);
        }
    }
}

bool DeflatePngBand(const std::vector<unsigned char>& raw, PngBand& band)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    band.deflated.resize(deflateBound(&z, static_cast<uLong>(raw.size())) + 16);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = band.deflated.data();
    z.avail_out = static_cast<uInt>(band.deflated.size());
    const int result = deflate(&z, Z_FULL_FLUSH);
    const bool ok = result == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    band.deflated.resize(band.deflated.size() - z.avail_out);
    deflateEnd(&z);
    band.adler = adler32(1L, raw.data(), static_cast<uInt>(raw.size()));
    band.length = static_cast<uLong>(raw.size());
    return ok;
}

void PutBigEndian(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

bool WritePngChunk(std::FILE* file, const char* type, const unsigned char* data, size_t size)
{
    std::vector<unsigned char> head;
    PutBigEndian(head, static_cast<std::uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, head.data() + 4, 4);
    if (size)
        crc = crc32(crc, data, static_cast<uInt>(size));
    std::vector<unsigned char> tail;
    PutBigEndian(tail, static_cast<std::uint32_t>(crc));
    return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
           (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

bool WritePng(const PixelImage& image, std::FILE* file)
{
    // Made before the workers start: they only read the rows.
    const PngRows rows(image);
    const int bands = (image.height + kPngBandRows - 1) / kPngBandRows;
    std::vector<PngBand> deflated(static_cast<size_t>(bands));
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const int workers = static_cast<int>(std::min<unsigned>({hardware, 8u, static_cast<unsigned>(bands)}));
    std::atomic<bool> failed{false};
    // Each worker compresses a run of bands; a band whose bytes repeat the band before it takes
    // that band's compressed bytes.
    auto work = [&](int worker) {
        const int first = bands * worker / workers, last = bands * (worker + 1) / workers;
        std::vector<unsigned char> raw, previous;
        bool previousRepeats = false;
        for (int b = first; b < last && !failed; ++b) {
            const int top = b * kPngBandRows, bottom = std::min(image.height, top + kPngBandRows);
            // Full bands whose rows all repeat the row above filter to the same bytes: after the
            // first of them, they take its compressed bytes without being filtered.
            bool repeats = top > 0 && bottom - top == kPngBandRows;
            for (int y = top; y < bottom && repeats; ++y)
                repeats = rows.Repeats(y);
            PngBand& band = deflated[static_cast<size_t>(b)];
            if (b > first && repeats && previousRepeats) {
                band = deflated[static_cast<size_t>(b - 1)]; // previous still holds these bytes
                continue;
            }
            previousRepeats = repeats;
            FilterPngRows(rows, top, bottom, raw);
            if (b > first && raw == previous)
                band = deflated[static_cast<size_t>(b - 1)];
            else if (!DeflatePngBand(raw, band))
                failed = true;
            raw.swap(previous);
        }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(work, w);
    work(0);
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        return false;

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    PutBigEndian(header, static_cast<std::uint32_t>(image.width));
    PutBigEndian(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive filters, no interlace
    if (std::fwrite(kSignature, 1, sizeof kSignature, file) != sizeof kSignature ||
        !WritePngChunk(file, "IHDR", header.data(), header.size()))
        return false;
    // The zlib stream: its header, the bands, an empty final block and the checksum of all rows.
    constexpr size_t kChunkBytes = 1 << 22;
    std::vector<unsigned char> chunk = {0x78, 0x9C};
    uLong adler = 1;
    auto put = [&](const unsigned char* data, size_t size) {
        while (size > 0) {
            const size_t part = std::min(size, kChunkBytes - chunk.size());
            chunk.insert(chunk.end(), data, data + part);
            data += part;
            size -= part;
            if (chunk.size() == kChunkBytes) {
                if (!WritePngChunk(file, "IDAT", chunk.data(), chunk.size()))
                    return false;
                chunk.clear();
            }
        }
        return true;
    };
    for (const PngBand& band : deflated) {
        if (!put(band.deflated.data(), band.deflated.size()))
            return false;
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
    }
    std::vector<unsigned char> end = {0x03, 0x00};
    PutBigEndian(end, static_cast<std::uint32_t>(adler));
    return put(end.data(), end.size()) && (chunk.empty() || WritePngChunk(file, "IDAT", chunk.data(), chunk.size())) &&
           WritePngChunk(file, "IEND", nullptr, 0);
}

BOOL SaveImagePng(const PixelImage& image, LPCSTR fileName)
{
    if (!fileName || image.width <= 0 || image.height <= 0)
        return FALSE;
    // Written next to the target and renamed over it, so a reader never sees half a file.
    std::string temporary = fileName;
    temporary += ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return FALSE;
    bool ok = WritePng(image, file);
    ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), fileName) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace

BOOL SaveSurfacePng(HDC hdc, LPCSTR fileName)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->target != DeviceContext::Target::Image || !dc->image)
        return FALSE;
    return SaveImagePng(*dc->image, fileName);
}

BOOL SaveWindowPng(HWND hWnd, LPCSTR fileName)
{
    auto surface = WindowSurface(hWnd);
    return surface ? SaveImagePng(*surface, fileName) : FALSE;
}

BOOL SetSurfaceDpi(HDC hdc, int dpiX, int dpiY)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dpiX <= 0 || dpiY <= 0)
        return FALSE;
    dc->dpiX = dpiX;
    dc->dpiY = dpiY;
    dc->ResetExtentsForMode();
    return TRUE;
}

BOOL SetSurfaceTechnology(HDC hdc, int technology)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    dc->technology = technology;
    return TRUE;
}

std::vector<DWORD> GetSurfacePixels(HDC hdc, int* width, int* height)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->target != DeviceContext::Target::Image || !dc->image)
        return {};
    if (width)
        *width = dc->image->width;
    if (height)
        *height = dc->image->height;
    const std::vector<std::uint32_t>& pixels = dc->image->Pixels();
    return std::vector<DWORD>(pixels.begin(), pixels.end());
}

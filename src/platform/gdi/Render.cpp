// Renderers: records on images (exact raster operations) and on Cairo documents.
#include "platform/gdi/DeviceContext.h"

#include <cairo-ft.h>
#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace gdi_detail {

namespace {

constexpr double kPi = std::numbers::pi;

// --- Raster operations ---------------------------------------------------------------------

std::uint32_t Rop2(std::uint32_t d, std::uint32_t p, int rop)
{
    std::uint32_t r;
    switch (rop) {
    case R2_BLACK: r = 0; break;
    case R2_NOTMERGEPEN: r = ~(d | p); break;
    case R2_MASKNOTPEN: r = d & ~p; break;
    case R2_NOTCOPYPEN: r = ~p; break;
    case R2_MASKPENNOT: r = p & ~d; break;
    case R2_NOT: r = ~d; break;
    case R2_XORPEN: r = d ^ p; break;
    case R2_NOTMASKPEN: r = ~(d & p); break;
    case R2_MASKPEN: r = d & p; break;
    case R2_NOTXORPEN: r = ~(d ^ p); break;
    case R2_NOP: r = d; break;
    case R2_MERGENOTPEN: r = d | ~p; break;
    case R2_MERGEPENNOT: r = p | ~d; break;
    case R2_MERGEPEN: r = d | p; break;
    case R2_WHITE: r = 0xFFFFFF; break;
    default: r = p; break;
    }
    return r & 0xFFFFFF;
}

std::uint32_t ToMono(std::uint32_t p)
{
    const int luma = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
    return luma >= 128 ? 0xFFFFFF : 0;
}

bool OnHatch(int hatch, int x, int y)
{
    auto m8 = [](int v) { return ((v % 8) + 8) % 8 == 0; };
    switch (hatch) {
    case HS_HORIZONTAL: return m8(y);
    case HS_VERTICAL: return m8(x);
    case HS_FDIAGONAL: return m8(x - y);
    case HS_BDIAGONAL: return m8(x + y);
    case HS_CROSS: return m8(x) || m8(y);
    case HS_DIAGCROSS: return m8(x - y) || m8(x + y);
    default: return true;
    }
}

// The colour a paint puts at a pixel; false where it puts nothing.
bool PaintAt(const Paint& paint, int x, int y, std::uint32_t& out)
{
    if (!paint.hatched || OnHatch(paint.hatch, x, y)) {
        out = PixelOf(paint.color);
        return true;
    }
    if (paint.opaque) {
        out = PixelOf(paint.background);
        return true;
    }
    return false;
}

void AppendCairoPath(cairo_t* cr, const DevicePath& path)
{
    cairo_new_path(cr);
    for (const auto& op : path) {
        switch (op.kind) {
        case PathOp::Move: cairo_move_to(cr, op.x[0], op.y[0]); break;
        case PathOp::Line: cairo_line_to(cr, op.x[0], op.y[0]); break;
        case PathOp::Curve: cairo_curve_to(cr, op.x[0], op.y[0], op.x[1], op.y[1], op.x[2], op.y[2]); break;
        case PathOp::Close: cairo_close_path(cr); break;
        }
    }
}

// Cairo keeps coordinates in 24.8 fixed point: anything much beyond a few million units
// would wrap around onto the surface. Paths reaching that far are flattened and clipped to a
// guard box far outside any surface first.
constexpr double kGuard = 1 << 21;

bool WithinGuard(const PathOp& op)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(op.x[i]) < kGuard && std::fabs(op.y[i]) < kGuard))
            return false;
    return true;
}

bool WithinGuard(const DevicePath& path)
{
    return std::all_of(path.begin(), path.end(), [](const PathOp& op) { return WithinGuard(op); });
}

using Polyline = std::vector<std::pair<double, double>>;

// Figures of a flattened path, with their closed flags.
std::vector<std::pair<Polyline, bool>> Figures(const DevicePath& path)
{
    std::vector<std::pair<Polyline, bool>> figures;
    for (const auto& op : Flatten(path)) {
        if (op.kind == PathOp::Move || figures.empty() || figures.back().second)
            figures.push_back({{}, false});
        if (op.kind == PathOp::Close) {
            figures.back().second = true;
            continue;
        }
        if (std::isfinite(op.x[0]) && std::isfinite(op.y[0]))
            figures.back().first.emplace_back(op.x[0], op.y[0]);
    }
    return figures;
}

// Sutherland-Hodgman against the guard box, for filled figures.
Polyline ClipPolygon(Polyline poly)
{
    for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
        auto inside = [edge](const std::pair<double, double>& p) {
            switch (edge) {
            case 0: return p.first >= -kGuard;
            case 1: return p.first <= kGuard;
            case 2: return p.second >= -kGuard;
            default: return p.second <= kGuard;
            }
        };
        auto cross = [edge](const std::pair<double, double>& a, const std::pair<double, double>& b) {
            const double limit = edge == 0 || edge == 2 ? -kGuard : kGuard;
            const bool vertical = edge < 2;
            const double t = vertical ? (limit - a.first) / (b.first - a.first) : (limit - a.second) / (b.second - a.second);
            return vertical ? std::pair{limit, a.second + t * (b.second - a.second)}
                            : std::pair{a.first + t * (b.first - a.first), limit};
        };
        Polyline out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto& cur = poly[i];
            const auto& prev = poly[(i + poly.size() - 1) % poly.size()];
            if (inside(cur)) {
                if (!inside(prev))
                    out.push_back(cross(prev, cur));
                out.push_back(cur);
            } else if (inside(prev)) {
                out.push_back(cross(prev, cur));
            }
        }
        poly = std::move(out);
    }
    return poly;
}

// Liang-Barsky against the guard box, for stroked segments.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2)
{
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 + kGuard, kGuard - x1, y1 + kGuard, kGuard - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    const double ox = x1, oy = y1;
    x1 = ox + t0 * dx;
    y1 = oy + t0 * dy;
    x2 = ox + t1 * dx;
    y2 = oy + t1 * dy;
    return true;
}

void BuildPath(cairo_t* cr, const DevicePath& path, bool forFill)
{
    if (WithinGuard(path)) {
        AppendCairoPath(cr, path);
        return;
    }
    cairo_new_path(cr);
    for (auto& [points, closed] : Figures(path)) {
        if (forFill) {
            const Polyline clipped = ClipPolygon(points);
            for (size_t i = 0; i < clipped.size(); ++i)
                i == 0 ? cairo_move_to(cr, clipped[i].first, clipped[i].second) : cairo_line_to(cr, clipped[i].first, clipped[i].second);
            if (!clipped.empty())
                cairo_close_path(cr);
            continue;
        }
        if (closed && !points.empty())
            points.push_back(points.front());
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            double x1 = points[i].first, y1 = points[i].second, x2 = points[i + 1].first, y2 = points[i + 1].second;
            if (!ClipSegment(x1, y1, x2, y2))
                continue;
            cairo_move_to(cr, x1, y1);
            cairo_line_to(cr, x2, y2);
        }
    }
}


void SetStroke(cairo_t* cr, const StrokeStyle& style, bool dashed)
{
    cairo_set_line_width(cr, std::max(1.0, style.width));
    switch (style.cap) {
    case PS_ENDCAP_SQUARE: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    case PS_ENDCAP_FLAT: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    default: cairo_set_line_cap(cr, style.width > 1.5 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT); break;
    }
    switch (style.join) {
    case PS_JOIN_BEVEL: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    case PS_JOIN_MITER: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
    default: cairo_set_line_join(cr, style.width > 1.5 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER); break;
    }
    // Dash lengths in line widths, as the system's styled pens draw them.
    static const double dash[] = {18, 6};
    static const double dot[] = {3, 3};
    static const double dashDot[] = {9, 6, 3, 6};
    static const double dashDotDot[] = {9, 3, 3, 3, 3, 3};
    const double* pattern = nullptr;
    int count = 0;
    if (dashed) {
        switch (style.dash) {
        case PS_DASH: pattern = dash; count = 2; break;
        case PS_DOT: pattern = dot; count = 2; break;
        case PS_DASHDOT: pattern = dashDot; count = 4; break;
        case PS_DASHDOTDOT: pattern = dashDotDot; count = 6; break;
        default: break;
        }
    }
    if (pattern) {
        double scaled[6];
        const double w = std::max(1.0, style.width);
        for (int i = 0; i < count; ++i)
            scaled[i] = pattern[i] * w;
        cairo_set_dash(cr, scaled, count, 0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

bool Styled(const StrokeStyle& s) { return s.dash >= PS_DASH && s.dash <= PS_DASHDOTDOT; }

// Text: the path of the glyphs, in the font set on the context.
void GlyphPath(cairo_t* cr, const TextRecord& text)
{
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, text.x, text.y);
    cairo_rotate(cr, -text.font.lfEscapement / 10.0 * kPi / 180.0);
    cairo_move_to(cr, 0, 0);
    cairo_text_path(cr, AsUtf8(text.text).c_str());
    cairo_restore(cr);
}

// Text: the measures of the box behind the glyphs, in the font it sets on the context.
void TextBoxMeasures(cairo_t* cr, const TextRecord& text, double& boxWidth, FontMetrics& metrics)
{
    SetCairoFont(cr, text.font);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    const std::string utf8 = AsUtf8(text.text);
    cairo_text_extents(cr, utf8.c_str(), &te);
    metrics.ascent = fe.ascent;
    metrics.descent = fe.descent;
    boxWidth = te.x_advance;
}

// Text: a path of the glyphs, and the measures of the box behind them.
void TextPath(cairo_t* cr, const TextRecord& text, double& boxWidth, FontMetrics& metrics)
{
    TextBoxMeasures(cr, text, boxWidth, metrics);
    GlyphPath(cr, text);
}

void TextBoxPath(cairo_t* cr, const TextRecord& text, double width, const FontMetrics& m)
{
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, text.x, text.y);
    cairo_rotate(cr, -text.font.lfEscapement / 10.0 * kPi / 180.0);
    cairo_rectangle(cr, 0, -std::ceil(m.ascent), std::ceil(width), std::ceil(m.ascent) + std::ceil(m.descent));
    cairo_restore(cr);
}

void ApplyClip(cairo_t* cr, const SharedClip& clip, double ox, double oy)
{
    if (!clip)
        return;
    cairo_new_path(cr);
    for (const auto& r : *clip)
        cairo_rectangle(cr, r.left - ox, r.top - oy, r.right - r.left, r.bottom - r.top);
    if (clip->empty())
        cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
}

// One coverage mask of a box of the image.
struct Mask
{
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    Mask(int w, int h)
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        SetMaskFontOptions(cr);
    }
    ~Mask()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Mask(const Mask&) = delete;
    Mask& operator=(const Mask&) = delete;
    bool At(int x, int y) const { return data[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] >= 128; }
    /// Ends drawing; At reads the pixels from here on.
    void Flush()
    {
        cairo_surface_flush(surface);
        data = cairo_image_surface_get_data(surface);
        stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    }
    const unsigned char* data = nullptr;
    size_t stride = 0;
};

// The box of the image a record may touch, intersected with the box of its clip (none when
// the record is not clipped).
bool InkBox(const PixelImage& image, const RECT& b, const RECT* clipBox, RECT& box)
{
    if (b.right < b.left || b.bottom < b.top)
        return false;
    CRect r(b.left - 1, b.top - 1, b.right + 2, b.bottom + 2);
    CRect img(0, 0, image.width, image.height);
    if (!r.IntersectRect(r, img))
        return false;
    if (clipBox && !r.IntersectRect(r, *clipBox))
        return false;
    box = r;
    return true;
}

bool InkBox(const PixelImage& image, const RECT& b, const SharedClip& clip, RECT& box)
{
    if (!clip)
        return InkBox(image, b, nullptr, box);
    const RECT clipBox = ClipBox(clip);
    return InkBox(image, b, &clipBox, box);
}

bool InkBox(const PixelImage& image, const Record& record, RECT& box)
{
    return InkBox(image, RecordBounds(record), record.clip, box);
}

void Combine(PixelImage& image, int x, int y, std::uint32_t source, int rop2)
{
    std::uint32_t& d = image.Row(y)[x];
    std::uint32_t r = Rop2(d & 0xFFFFFF, source, rop2);
    d = image.mono ? ToMono(r) : r;
}

std::uint32_t Rop3(std::uint32_t p, std::uint32_t s, std::uint32_t d, DWORD rop)
{
    const unsigned index = (rop >> 16) & 0xFF;
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!((index >> i) & 1))
            continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & 0xFFFFFF;
}

} // namespace

void CairoTextMask(const TextRecord& text, const RECT& box, std::vector<std::uint8_t>& mask)
{
    const int w = box.right - box.left, h = box.bottom - box.top;
    mask.assign(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), 0);
    if (w <= 0 || h <= 0)
        return;
    Mask glyphs(w, h);
    cairo_translate(glyphs.cr, -box.left, -box.top);
    SetCairoFont(glyphs.cr, text.font);
    GlyphPath(glyphs.cr, text);
    cairo_fill(glyphs.cr);
    glyphs.Flush();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (glyphs.At(x, y))
                mask[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = 0xFF;
}

// --- Geometry -------------------------------------------------------------------------------------

void AppendArc(DevicePath& path, double cx, double cy, double rx, double ry, double a1, double sweep, bool lineTo)
{
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    const double step = sweep / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto pt = [&](double a, double& x, double& y) {
        x = cx + rx * std::cos(a);
        y = cy + ry * std::sin(a);
    };
    PathOp first;
    first.kind = lineTo ? PathOp::Line : PathOp::Move;
    pt(a1, first.x[0], first.y[0]);
    path.push_back(first);
    for (int i = 0; i < segments; ++i) {
        const double s = a1 + i * step, e = s + step;
        PathOp c;
        c.kind = PathOp::Curve;
        c.x[0] = cx + rx * (std::cos(s) - k * std::sin(s));
        c.y[0] = cy + ry * (std::sin(s) + k * std::cos(s));
        c.x[1] = cx + rx * (std::cos(e) + k * std::sin(e));
        c.y[1] = cy + ry * (std::sin(e) - k * std::cos(e));
        pt(e, c.x[2], c.y[2]);
        path.push_back(c);
    }
}

DevicePath Flatten(const DevicePath& path)
{
    DevicePath out;
    double x = 0, y = 0;
    for (const auto& op : path) {
        if (op.kind != PathOp::Curve) {
            out.push_back(op);
            if (op.kind != PathOp::Close) {
                x = op.x[0];
                y = op.y[0];
            }
            continue;
        }
        const double len = std::hypot(op.x[0] - x, op.y[0] - y) + std::hypot(op.x[1] - op.x[0], op.y[1] - op.y[0]) +
                           std::hypot(op.x[2] - op.x[1], op.y[2] - op.y[1]);
        const int n = std::clamp(static_cast<int>(len / 2), 2, 200);
        for (int i = 1; i <= n; ++i) {
            const double t = static_cast<double>(i) / n, u = 1 - t;
            PathOp l;
            l.kind = PathOp::Line;
            l.x[0] = u * u * u * x + 3 * u * u * t * op.x[0] + 3 * u * t * t * op.x[1] + t * t * t * op.x[2];
            l.y[0] = u * u * u * y + 3 * u * u * t * op.y[0] + 3 * u * t * t * op.y[1] + t * t * t * op.y[2];
            out.push_back(l);
        }
        x = op.x[2];
        y = op.y[2];
    }
    return out;
}

std::vector<std::vector<std::pair<double, double>>> PathPolygons(const DevicePath& path)
{
    std::vector<std::vector<std::pair<double, double>>> out;
    for (const auto& op : Flatten(path)) {
        if (op.kind == PathOp::Move || out.empty())
            out.emplace_back();
        if (op.kind == PathOp::Close) {
            out.emplace_back();
            continue;
        }
        out.back().emplace_back(op.x[0], op.y[0]);
    }
    std::erase_if(out, [](const auto& poly) { return poly.size() < 3; });
    return out;
}

void TakeInPath(const DevicePath& path, double& x1, double& y1, double& x2, double& y2)
{
    for (const auto& op : path)
        TakeInOp(op, x1, y1, x2, y2);
}

RECT ShapeRecordBounds(const ShapeRecord& shape, double x1, double y1, double x2, double y2)
{
    if (x1 > x2)
        return RECT{0, 0, -1, -1};
    const double grow = shape.stroke ? std::max(1.0, shape.style.width) / 2 + 1 : 0;
    // The floor and the ceiling of a value kept within +-1e9. The limits are whole numbers, so
    // the value is kept within them first and rounded by its whole part, which it then holds
    // exactly: the same numbers as the library's floor and ceil, without their work.
    auto floorL = [](double v) {
        v = std::clamp(v, -1e9, 1e9);
        const LONG whole = static_cast<LONG>(v);
        return v < static_cast<double>(whole) ? whole - 1 : whole;
    };
    auto ceilL = [](double v) {
        v = std::clamp(v, -1e9, 1e9);
        const LONG whole = static_cast<LONG>(v);
        return v > static_cast<double>(whole) ? whole + 1 : whole;
    };
    return RECT{floorL(x1 - grow), floorL(y1 - grow), ceilL(x2 + grow), ceilL(y2 + grow)};
}

RECT RecordBounds(const Record& record)
{
    RECT none{0, 0, -1, -1};
    if (const auto* shape = std::get_if<ShapeRecord>(&record.item)) {
        double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
        TakeInPath(shape->path, x1, y1, x2, y2);
        return ShapeRecordBounds(*shape, x1, y1, x2, y2);
    }
    if (const auto* text = std::get_if<TextRecord>(&record.item)) {
        if (text->text.empty())
            return none;
        return TextRecordBounds(*text, MeasureFont(text->font), MeasureTextWidth(text->font, text->text));
    }
    const auto& image = std::get<ImageRecord>(record.item);
    if (image.dest.right <= image.dest.left || image.dest.bottom <= image.dest.top)
        return none;
    return RECT{image.dest.left, image.dest.top, image.dest.right - 1, image.dest.bottom - 1};
}

void TextTurn(const LOGFONT& font, double& cosine, double& sine)
{
    const double a = -font.lfEscapement / 10.0 * kPi / 180.0;
    cosine = a == 0 ? 1.0 : std::cos(a);
    sine = a == 0 ? a : std::sin(a);
}

RECT TextRecordBounds(const TextRecord& text, const FontMetrics& m, double w)
{
    double cosine, sine;
    TextTurn(text.font, cosine, sine);
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
    const double cornersX[] = {0, w, w, 0}, cornersY[] = {-m.ascent, -m.ascent, m.descent, m.descent};
    for (int i = 0; i < 4; ++i) {
        const double x = text.x + cornersX[i] * cosine - cornersY[i] * sine;
        const double y = text.y + cornersX[i] * sine + cornersY[i] * cosine;
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    }
    auto clampL = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
    return RECT{clampL(std::floor(x1) - 1), clampL(std::floor(y1) - 1), clampL(std::ceil(x2) + 1), clampL(std::ceil(y2) + 1)};
}

// --- Images --------------------------------------------------------------------------------------

// A Cairo context on an image's pixels, kept from one shape to the next while the same pixels
// are drawn on: making one per shape costs more than filling a small shape. Cairo keeps no copy
// of an image surface's pixels, so a context is valid for any buffer at the same address with
// the same size, and pixels written around it are seen as they are.
struct ImageCairo
{
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    const void* data = nullptr;
    int width = 0, height = 0;

    ImageCairo() = default;
    ImageCairo(const ImageCairo&) = delete;
    ImageCairo& operator=(const ImageCairo&) = delete;
    ~ImageCairo() { Release(); }
    void Release()
    {
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
        cr = nullptr;
        surface = nullptr;
        data = nullptr;
    }
    static ImageCairo& For(PixelImage& image)
    {
        thread_local ImageCairo cached;
        void* pixels = image.Data();
        if (!cached.cr || cached.data != pixels || cached.width != image.width || cached.height != image.height ||
            cairo_status(cached.cr) != CAIRO_STATUS_SUCCESS) {
            cached.Release();
            cached.surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24,
                                                                 image.width, image.height, image.width * 4);
            cached.cr = cairo_create(cached.surface);
            cached.data = pixels;
            cached.width = image.width;
            cached.height = image.height;
        } else {
            cairo_surface_mark_dirty(cached.surface);
        }
        return cached;
    }
};

// The pixels of the w x h box at (left, top) that the shape's fill and pen cover, without
// anti-aliasing, when path is drawn in the box moved by (shiftX, shiftY).
void CoveredPixels(const DevicePath& path, const ShapeRecord& shape, int left, int top, int w, int h, double shiftX,
                   double shiftY, std::vector<POINT>& fillPixels, std::vector<POINT>& strokePixels)
{
    Mask fill(w, h), stroke(w, h);
    cairo_translate(fill.cr, shiftX, shiftY);
    cairo_translate(stroke.cr, shiftX, shiftY);
    if (shape.fill) {
        AppendCairoPath(fill.cr, path);
        cairo_set_fill_rule(fill.cr, shape.fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(fill.cr);
    }
    if (shape.stroke) {
        AppendCairoPath(stroke.cr, path);
        SetStroke(stroke.cr, shape.style, true);
        cairo_stroke(stroke.cr);
    }
    fill.Flush();
    stroke.Flush();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (fill.At(x, y))
                fillPixels.push_back(POINT{left + x, top + y});
            if (stroke.At(x, y))
                strokePixels.push_back(POINT{left + x, top + y});
        }
}

// Sets a run of pixels. Pixels at its start that hold the colour already are only read (a
// background painted over a surface just made in its colour writes nothing). A fill too large
// for the caches (a background of hundreds of megabytes) is written past them, so its memory
// is not first read in only to be overwritten.
void FillRun(std::uint32_t* p, size_t count, std::uint32_t colour, bool pastCaches)
{
    constexpr size_t kBlock = 16;
    while (count >= kBlock) {
        std::uint32_t differs = 0;
        for (size_t i = 0; i < kBlock; ++i)
            differs |= p[i] ^ colour;
        if (differs)
            break;
        p += kBlock;
        count -= kBlock;
    }
#if defined(__SSE2__)
    if (pastCaches) {
        for (; count > 0 && (reinterpret_cast<std::uintptr_t>(p) & 15) != 0; --count)
            *p++ = colour;
        const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
        for (; count >= 4; count -= 4, p += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(p), four);
    }
#else
    (void)pastCaches;
#endif
    std::fill(p, p + count, colour);
}

// A fill of one upright rectangle with corners on pixel edges (backgrounds, FillRect) covers,
// without anti-aliasing, exactly the pixels inside it: they are set row by row, with no path
// to rasterise and the image's top byte left clear. Returns false, painting nothing, for any
// other shape.
// The rectangle of a fill alone of one upright rectangle with corners on pixel edges.
bool PixelRectFill(const ShapeRecord& shape, RECT& rect)
{
    const DevicePath& path = shape.path;
    size_t corners = path.size();
    if (corners > 0 && path.back().kind == PathOp::Close)
        --corners;
    if (!shape.fill || shape.stroke || corners < 4 || corners > 5 || path[0].kind != PathOp::Move)
        return false;
    for (size_t i = 1; i < corners; ++i)
        if (path[i].kind != PathOp::Line)
            return false;
    if (corners == 5 && (path[4].x[0] != path[0].x[0] || path[4].y[0] != path[0].y[0]))
        return false;
    double x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = path[static_cast<size_t>(i)].x[0];
        y[i] = path[static_cast<size_t>(i)].y[0];
        if (x[i] != std::floor(x[i]) || y[i] != std::floor(y[i]))
            return false;
    }
    if (!WithinGuard(path))
        return false;
    const bool upright = (x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0]) ||
                         (y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0]);
    if (!upright)
        return false;
    rect = RECT{static_cast<LONG>(std::min(x[0], x[2])), static_cast<LONG>(std::min(y[0], y[2])),
                static_cast<LONG>(std::max(x[0], x[2])), static_cast<LONG>(std::max(y[0], y[2]))};
    return true;
}

// Solid ink copied onto a colour image: the road of the shapes painted directly.
bool CopiesSolidInk(const PixelImage& image, const ShapeRecord& shape)
{
    const bool withGaps = shape.stroke && Styled(shape.style) && shape.style.gapsOpaque;
    return !image.mono && shape.rop2 == R2_COPYPEN && !withGaps && !shape.fillPaint.hatched && !shape.strokePaint.hatched;
}

bool FillPixelRect(PixelImage& image, const ShapeRecord& shape, const SharedClip& clip, const RECT& box)
{
    RECT rect;
    if (!PixelRectFill(shape, rect))
        return false;
    const std::uint32_t colour = PixelOf(shape.fillPaint.color);
    // An image kept as this colour stays so; a fill over all of it (a background) makes it so,
    // without writing its pixels.
    if (image.Uniform() == colour)
        return true;
    auto whole = [&image](const RECT& r) { return r.left <= 0 && r.top <= 0 && r.right >= image.width && r.bottom >= image.height; };
    if (whole(rect) && whole(box) && (!clip || std::any_of(clip->begin(), clip->end(), whole))) {
        image.FillWhole(colour);
        return true;
    }
    constexpr long long kCachedPixels = 1LL << 22;
    const bool pastCaches = static_cast<long long>(box.right - box.left) * (box.bottom - box.top) >= kCachedPixels;
    auto fill = [&](const RECT& area) {
        const LONG left = std::max({rect.left, box.left, area.left}), right = std::min({rect.right, box.right, area.right});
        const LONG top = std::max({rect.top, box.top, area.top}), bottom = std::min({rect.bottom, box.bottom, area.bottom});
        for (LONG row = top; row < bottom && left < right; ++row)
            FillRun(image.Row(row) + left, static_cast<size_t>(right - left), colour, pastCaches);
    };
    if (clip)
        std::for_each(clip->begin(), clip->end(), fill);
    else
        fill(box);
#if defined(__SSE2__)
    if (pastCaches)
        _mm_sfence(); // written past the caches: in memory before anything reads the pixels
#endif
    return true;
}

// A path made of many copies of one figure moved by whole pixels (the markers of a point layer)
// covers, without anti-aliasing, the copies of the pixels that one figure covers: the figure is
// rasterised once and its pixels are stamped at every copy, all fills first, then all pens, as
// one fill and one stroke of the whole path would paint them. Copies of one figure wind the same
// way, so where they overlap the non-zero rule fills their union. Returns false, painting
// nothing, for any other path.
bool StampCopies(PixelImage& image, const ShapeRecord& shape, const SharedClip& clip, const RECT& box)
{
    constexpr size_t kFewestCopies = 16;
    const DevicePath& path = shape.path;
    // Each copy takes an operation at least.
    if (path.size() < kFewestCopies || path.front().kind != PathOp::Move || (shape.fill && shape.fillMode != WINDING) ||
        (shape.stroke && shape.style.dash != PS_SOLID))
        return false;
    // The first figure is the model; every figure must repeat its operations exactly.
    size_t figureLength = 1;
    while (figureLength < path.size() && path[figureLength].kind != PathOp::Move)
        ++figureLength;
    if (path.size() % figureLength != 0 || path.size() / figureLength < kFewestCopies)
        return false;
    const double modelX = path[0].x[0], modelY = path[0].y[0];
    std::vector<POINT> moves;
    moves.reserve(path.size() / figureLength);
    for (size_t start = 0; start < path.size(); start += figureLength) {
        const double dx = path[start].x[0] - modelX, dy = path[start].y[0] - modelY;
        if (dx != std::floor(dx) || dy != std::floor(dy) || std::fabs(dx) > kGuard || std::fabs(dy) > kGuard)
            return false;
        for (size_t i = 0; i < figureLength; ++i) {
            const PathOp& op = path[start + i];
            const PathOp& model = path[i];
            if (op.kind != model.kind || op.kind == PathOp::Curve || (i > 0 && op.kind == PathOp::Move))
                return false;
            if (op.kind == PathOp::Line && (op.x[0] - dx != model.x[0] || op.y[0] - dy != model.y[0]))
                return false;
        }
        moves.push_back(POINT{static_cast<LONG>(dx), static_cast<LONG>(dy)});
    }
    // The model's pixels, in a box with a whole-pixel origin.
    const DevicePath model(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(figureLength));
    ShapeRecord one;
    one.path = model;
    one.stroke = shape.stroke;
    one.style = shape.style;
    const RECT bounds = RecordBounds(Record{one, std::nullopt});
    const int left = bounds.left - 1, top = bounds.top - 1;
    const int w = bounds.right - bounds.left + 3, h = bounds.bottom - bounds.top + 3;
    if (w <= 0 || h <= 0 || w > 256 || h > 256)
        return false;
    std::vector<POINT> fillPixels, strokePixels;
    CoveredPixels(model, shape, left, top, w, h, -left, -top, fillPixels, strokePixels);
    // Where the pixels may land: the box, cut by the clip rectangles.
    std::vector<RECT> areas;
    if (clip) {
        for (const RECT& r : *clip) {
            const RECT a{std::max(r.left, box.left), std::max(r.top, box.top), std::min(r.right, box.right),
                         std::min(r.bottom, box.bottom)};
            if (a.left < a.right && a.top < a.bottom)
                areas.push_back(a);
        }
    } else {
        areas.push_back(box);
    }
    auto stamp = [&](const std::vector<POINT>& pixels, std::uint32_t colour) {
        if (pixels.empty())
            return;
        for (const POINT move : moves) {
            const RECT figure{left + move.x, top + move.y, left + move.x + w, top + move.y + h};
            const RECT* whole = nullptr;
            for (const RECT& a : areas)
                if (figure.left >= a.left && figure.top >= a.top && figure.right <= a.right && figure.bottom <= a.bottom)
                    whole = &a;
            for (const POINT p : pixels) {
                const int x = p.x + move.x, y = p.y + move.y;
                if (!whole && std::none_of(areas.begin(), areas.end(), [x, y](const RECT& a) {
                        return x >= a.left && x < a.right && y >= a.top && y < a.bottom;
                    }))
                    continue;
                image.Row(y)[x] = colour;
            }
        }
    };
    // The pen of one copy lies over the fill of another: every fill goes down first.
    if (shape.fill)
        stamp(fillPixels, PixelOf(shape.fillPaint.color));
    if (shape.stroke)
        stamp(strokePixels, PixelOf(shape.strokePaint.color));
    return true;
}

// A small shape drawn again and again moved by whole pixels (pies of one size at many wells)
// covers the copies of the pixels it covered the first time. Cairo takes coordinates in 24.8
// fixed point and rasterises them without anti-aliasing by sampling pixel centres, so two paths
// whose fixed-point coordinates differ by the same whole number of pixels cover pixels moved by
// that number. Shapes are recognised by those coordinates relative to their first point (and
// the first point's fraction of a pixel); the second time a shape is seen its fill and pen
// pixels are kept, and from then on stamped. Only copies lying wholly inside the image and
// inside one clip rectangle are stamped, so no edge of the surface or of a clip is involved.
// Returns false, painting nothing, where it does not stamp.
class ShapeStamps
{
public:
    static bool Stamp(PixelImage& image, const ShapeRecord& shape, const SharedClip& clip,
                      const RECT& box)
    {
        thread_local ShapeStamps stamps;
        return stamps.Draw(image, shape, clip, box);
    }

private:
    static constexpr size_t kMostShapes = 4096;
    static constexpr size_t kLongestPath = 64;
    // The kinds, the coordinates of at most three points each, and seven words of fill and pen.
    static constexpr size_t kLongestKey = kLongestPath * 7 + 7;
    static constexpr size_t kMostPixels = size_t{1} << 21; // kept over all shapes, 16 MB
    static constexpr int kLargestSide = 128;
    static constexpr size_t kSlots = 2 * kMostShapes; // a power of two, at most half full
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    // Pixels [x1, x2) of row y, relative to the first point's pixel.
    struct Run
    {
        int y, x1, x2;
    };
    struct Model
    {
        bool made = false;
        bool seen = false;
        int left = 0, top = 0, width = 0, height = 0; // relative to the first point's pixel
        std::vector<Run> fillRuns, strokeRuns;
        size_t keyStart = 0, keyLength = 0; // in keys
    };
    // An open-addressing table of the models by the hash of their keys, looked up linearly.
    struct Slot
    {
        std::uint64_t hash = 0;
        std::uint32_t model = kEmpty;
    };
    std::vector<Slot> slots = std::vector<Slot>(kSlots);
    std::vector<Model> models;
    std::vector<std::int32_t> keys; // every model's key, one after another
    size_t pixelsKept = 0;
    // A shape's key: its operations' kinds, its fixed-point coordinates relative to the pixel
    // of the first point, and what of its fill and pen decides its pixels; its first keyLength
    // words.
    std::vector<std::int32_t> key = std::vector<std::int32_t>(kLongestKey);
    size_t keyLength = 0;

    static std::uint64_t Hash(const std::int32_t* words, size_t count)
    {
        // Two words at a time; the high words reach the low bits, which pick the slot, at the end.
        constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15u;
        std::uint64_t h = count;
        size_t i = 0;
        for (; i + 1 < count; i += 2)
            h = (h ^ (static_cast<std::uint32_t>(words[i]) | std::uint64_t{static_cast<std::uint32_t>(words[i + 1])} << 32)) * kOdd;
        if (i < count)
            h = (h ^ static_cast<std::uint32_t>(words[i])) * kOdd;
        h = (h ^ (h >> 32)) * kOdd;
        return h ^ (h >> 29);
    }

    // The model of the key, made (not yet drawn from) when new.
    Model& Find()
    {
        const auto keyEnd = key.begin() + static_cast<std::ptrdiff_t>(keyLength);
        const std::uint64_t hash = Hash(key.data(), keyLength);
        for (int pass = 0;; ++pass) {
            size_t i = hash & (kSlots - 1);
            for (; slots[i].model != kEmpty; i = (i + 1) & (kSlots - 1)) {
                if (slots[i].hash != hash)
                    continue;
                Model& model = models[slots[i].model];
                if (model.keyLength == keyLength &&
                    std::equal(key.begin(), keyEnd, keys.begin() + static_cast<std::ptrdiff_t>(model.keyStart)))
                    return model;
            }
            if (pass == 0 && (models.size() >= kMostShapes || pixelsKept >= kMostPixels)) {
                // Full: every model is let go, and the key looked for in the empty table.
                std::fill(slots.begin(), slots.end(), Slot{});
                models.clear();
                keys.clear();
                pixelsKept = 0;
                continue;
            }
            slots[i] = Slot{hash, static_cast<std::uint32_t>(models.size())};
            Model& model = models.emplace_back();
            model.keyStart = keys.size();
            model.keyLength = keyLength;
            keys.insert(keys.end(), key.begin(), keyEnd);
            return model;
        }
    }

    bool Draw(PixelImage& image, const ShapeRecord& shape, const SharedClip& clip, const RECT& box)
    {
        const DevicePath& path = shape.path;
        if (path.empty() || path.size() > kLongestPath || path.front().kind != PathOp::Move ||
            (shape.stroke && (shape.style.dash != PS_SOLID || !(shape.style.width <= 16))))
            return false;
        // The kinds of the operations, then their fixed-point coordinates as Cairo makes them,
        // relative to the pixel of the first point; within the guard they are exact in 32 bits.
        // One pass over the path checks the guard, writes both and takes their limits.
        std::int32_t* const kinds = key.data();
        std::int32_t* word = kinds + path.size();
        const std::int32_t originX = FixedFromDouble(path[0].x[0]) >> 8, originY = FixedFromDouble(path[0].y[0]) >> 8;
        std::int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (size_t k = 0; k < path.size(); ++k) {
            const PathOp& op = path[k];
            if (!WithinGuard(op))
                return false;
            kinds[k] = op.kind;
            const int n = op.kind == PathOp::Curve ? 3 : op.kind == PathOp::Close ? 0 : 1;
            for (int i = 0; i < n; ++i) {
                const std::int32_t x = FixedFromDouble(op.x[i]) - originX * 256;
                const std::int32_t y = FixedFromDouble(op.y[i]) - originY * 256;
                *word++ = x;
                *word++ = y;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        if (maxX - minX > kLargestSide * 256 || maxY - minY > kLargestSide * 256)
            return false;
        *word++ = shape.fill;
        *word++ = shape.fillMode;
        *word++ = shape.stroke;
        if (shape.stroke) {
            const auto width = std::bit_cast<std::uint64_t>(shape.style.width);
            *word++ = static_cast<std::int32_t>(width & 0xFFFFFFFFu);
            *word++ = static_cast<std::int32_t>(width >> 32);
            *word++ = shape.style.cap;
            *word++ = shape.style.join;
        }
        keyLength = static_cast<size_t>(word - kinds);
        Model& model = Find();
        if (!model.made) {
            // The first sighting is drawn as any shape; the second keeps its pixels.
            const bool seenBefore = model.seen;
            model.seen = true;
            if (!seenBefore)
                return false;
            Make(model, path, shape, minX, minY, maxX, maxY);
        }
        // Where this copy lands: wholly inside the image and one clip rectangle.
        const LONG left = static_cast<LONG>(originX) + model.left, top = static_cast<LONG>(originY) + model.top;
        const LONG right = left + model.width, bottom = top + model.height;
        if (left < 0 || top < 0 || right > image.width || bottom > image.height)
            return false;
        if (clip && std::none_of(clip->begin(), clip->end(), [&](const RECT& r) {
                return left >= r.left && top >= r.top && right <= r.right && bottom <= r.bottom;
            }))
            return false;
        // The kept pixels lie within the copy's rectangle: where the box holds it, none is cut.
        const bool inBox = left >= box.left && top >= box.top && right <= box.right && bottom <= box.bottom;
        std::uint32_t* const pixels = image.Data();
        const size_t width = static_cast<size_t>(image.width);
        auto stamp = [&](const std::vector<Run>& kept, std::uint32_t colour) {
            for (const Run& run : kept) {
                const LONG y = run.y + static_cast<LONG>(originY);
                LONG x1 = run.x1 + static_cast<LONG>(originX), x2 = run.x2 + static_cast<LONG>(originX);
                if (!inBox) {
                    if (y < box.top || y >= box.bottom)
                        continue;
                    x1 = std::max(x1, box.left);
                    x2 = std::min(x2, box.right);
                }
                std::uint32_t* const row = pixels + static_cast<size_t>(y) * width;
                for (LONG x = x1; x < x2; ++x)
                    row[x] = colour;
            }
        };
        // Fill first, then the pen over it, as Cairo paints them.
        if (shape.fill)
            stamp(model.fillRuns, PixelOf(shape.fillPaint.color));
        if (shape.stroke)
            stamp(model.strokeRuns, PixelOf(shape.strokePaint.color));
        return true;
    }

    void Make(Model& model, const DevicePath& path, const ShapeRecord& shape, std::int32_t minX, std::int32_t minY,
              std::int32_t maxX, std::int32_t maxY)
    {
        // Whole pixels by shifting: the floor of the fixed-point values over 256.
        const int pad = shape.stroke ? static_cast<int>(std::ceil(std::max(1.0, shape.style.width) / 2)) + 2 : 2;
        const int left = (minX >> 8) - pad, top = (minY >> 8) - pad;
        const int right = ((maxX + 255) >> 8) + pad;
        const int bottom = ((maxY + 255) >> 8) + pad;
        const int w = right - left, h = bottom - top;
        // The shape moved by whole pixels into the mask: the fixed-point values stay exact.
        DevicePath moved = path;
        size_t k = path.size(); // the coordinates follow the kinds in the key
        for (auto& op : moved) {
            const int n = op.kind == PathOp::Curve ? 3 : op.kind == PathOp::Close ? 0 : 1;
            for (int i = 0; i < n; ++i) {
                op.x[i] = static_cast<double>(key[k++] - left * 256) / 256.0;
                op.y[i] = static_cast<double>(key[k++] - top * 256) / 256.0;
            }
        }
        std::vector<POINT> fillPixels, strokePixels;
        CoveredPixels(moved, shape, left, top, w, h, 0.0, 0.0, fillPixels, strokePixels);
        pixelsKept += fillPixels.size() + strokePixels.size();
        // The pixels come row by row, left to right: those side by side make one run.
        auto runs = [](const std::vector<POINT>& covered, std::vector<Run>& kept) {
            for (const POINT p : covered) {
                if (!kept.empty() && kept.back().y == p.y && kept.back().x2 == p.x)
                    ++kept.back().x2;
                else
                    kept.push_back(Run{p.y, p.x, p.x + 1});
            }
        };
        runs(fillPixels, model.fillRuns);
        runs(strokePixels, model.strokeRuns);
        model.left = left;
        model.top = top;
        model.width = w;
        model.height = h;
        model.made = true;
    }
};

bool ImageInkBox(const PixelImage& image, const Record& record, RECT& box) { return InkBox(image, record, box); }
bool ImageInkBox(const PixelImage& image, const RECT& bounds, const SharedClip& clip, RECT& box)
{
    return InkBox(image, bounds, clip, box);
}
bool ImageInkBox(const PixelImage& image, const RECT& bounds, const RECT* clipBox, RECT& box)
{
    return InkBox(image, bounds, clipBox, box);
}

RECT ClipBox(const SharedClip& clip)
{
    CRect box;
    for (const RECT& r : *clip)
        box.UnionRect(box, r);
    return box;
}

bool FillsWholeImage(const PixelImage& image, const Record& record)
{
    const auto* shape = std::get_if<ShapeRecord>(&record.item);
    RECT rect;
    if (!shape || !CopiesSolidInk(image, *shape) || !PixelRectFill(*shape, rect))
        return false;
    auto whole = [&image](const RECT& r) { return r.left <= 0 && r.top <= 0 && r.right >= image.width && r.bottom >= image.height; };
    return whole(rect) && (!record.clip || std::any_of(record.clip->begin(), record.clip->end(), whole));
}

void RenderOnImage(PixelImage& image, const Record& record)
{
    RECT box;
    if (InkBox(image, record, box))
        RenderOnImageIn(image, record, box);
}

void RenderOnImageIn(PixelImage& image, const Record& record, const RECT& box)
{
    const int w = box.right - box.left, h = box.bottom - box.top;

    if (const auto* shape = std::get_if<ShapeRecord>(&record.item)) {
        const bool withGaps = shape->stroke && Styled(shape->style) && shape->style.gapsOpaque;
        // Cairo leaves out dashes that fall outside the area it draws on, and where that area
        // is only a part of the ink box (a band of rows) a dash next to its edge can gain or
        // lose a pixel. Styled pens are thus rasterised over the whole ink box, and only the
        // pixels of box are painted.
        RECT maskBox = box;
        if (shape->stroke && Styled(shape->style) && !InkBox(image, record, maskBox))
            return;
        const bool part = maskBox.left != box.left || maskBox.top != box.top || maskBox.right != box.right ||
                          maskBox.bottom != box.bottom;
        if (CopiesSolidInk(image, *shape) && !part) {
            // Solid ink copied onto the pixels: without anti-aliasing Cairo covers exactly the
            // pixels the masks below would, so it paints the image directly, fill, then pen.
            // The clip rectangles lie on pixel edges, so clipping there keeps whole pixels too.
            if (FillPixelRect(image, *shape, record.clip, box) || StampCopies(image, *shape, record.clip, box) ||
                ShapeStamps::Stamp(image, *shape, record.clip, box))
                return;
            ImageCairo& target = ImageCairo::For(image);
            cairo_t* cr = target.cr;
            cairo_save(cr);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_rectangle(cr, box.left, box.top, w, h);
            cairo_clip(cr);
            ApplyClip(cr, record.clip, 0.0, 0.0);
            auto source = [cr](COLORREF c) {
                cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
            };
            if (shape->fill) {
                BuildPath(cr, shape->path, true);
                cairo_set_fill_rule(cr, shape->fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
                source(shape->fillPaint.color);
                cairo_fill(cr);
            }
            if (shape->stroke) {
                BuildPath(cr, shape->path, false);
                SetStroke(cr, shape->style, true);
                source(shape->strokePaint.color);
                cairo_stroke(cr);
            }
            cairo_restore(cr);
            cairo_surface_flush(target.surface);
            // Cairo sets the unused top byte; the image keeps it clear.
            for (int y = box.top; y < box.bottom; ++y) {
                std::uint32_t* row = image.Row(y);
                for (int x = box.left; x < box.right; ++x)
                    row[x] &= 0xFFFFFFu;
            }
            return;
        }
        // The gap mask is made only for styled pens whose gaps are painted.
        const int mw = maskBox.right - maskBox.left, mh = maskBox.bottom - maskBox.top;
        Mask fill(mw, mh), stroke(mw, mh), gaps(withGaps ? mw : 1, withGaps ? mh : 1);
        for (Mask* m : {&fill, &stroke, &gaps}) {
            ApplyClip(m->cr, record.clip, maskBox.left, maskBox.top);
            cairo_translate(m->cr, -maskBox.left, -maskBox.top);
        }
        if (shape->fill) {
            BuildPath(fill.cr, shape->path, true);
            cairo_set_fill_rule(fill.cr, shape->fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
            cairo_fill(fill.cr);
        }
        if (shape->stroke) {
            BuildPath(stroke.cr, shape->path, false);
            SetStroke(stroke.cr, shape->style, true);
            cairo_stroke(stroke.cr);
            if (withGaps) {
                BuildPath(gaps.cr, shape->path, false);
                SetStroke(gaps.cr, shape->style, false);
                cairo_stroke(gaps.cr);
            }
        }
        fill.Flush();
        stroke.Flush();
        gaps.Flush();
        for (int py = box.top; py < box.bottom; ++py) {
            for (int px = box.left; px < box.right; ++px) {
                const int x = px - maskBox.left, y = py - maskBox.top;
                std::uint32_t color;
                if (stroke.At(x, y)) {
                    if (PaintAt(shape->strokePaint, px, py, color))
                        Combine(image, px, py, color, shape->rop2);
                } else if (withGaps && gaps.At(x, y)) {
                    Combine(image, px, py, PixelOf(shape->style.gapColor), shape->rop2);
                } else if (fill.At(x, y)) {
                    if (PaintAt(shape->fillPaint, px, py, color))
                        Combine(image, px, py, color, shape->rop2);
                }
            }
        }
        return;
    }

    if (const auto* text = std::get_if<TextRecord>(&record.item)) {
        // A clip rectangle that holds the whole box leaves the mask as it is.
        const bool clipHoldsBox = record.clip && std::any_of(record.clip->begin(), record.clip->end(), [&box](const RECT& r) {
            return r.left <= box.left && r.top <= box.top && r.right >= box.right && r.bottom >= box.bottom;
        });
        const bool unclipped = !record.clip || clipHoldsBox;
        if (!text->opaque && unclipped) {
            // The glyphs from their outlines, where that gives Cairo's pixels.
            thread_local std::vector<GlyphSpan> spans;
            if (GlyphRunSpans(*text, box, spans)) {
                const std::uint32_t colour = PixelOf(text->color);
                const bool copied = text->rop2 == R2_COPYPEN && !image.mono;
                std::uint32_t* const pixels = image.Data();
                const size_t width = static_cast<size_t>(image.width);
                for (const GlyphSpan& span : spans) {
                    const int y = box.top + span.y;
                    if (copied) {
                        std::uint32_t* const row = pixels + static_cast<size_t>(y) * width;
                        std::fill(row + box.left + span.x1, row + box.left + span.x2, colour);
                        continue;
                    }
                    for (int x = box.left + span.x1; x < box.left + span.x2; ++x)
                        Combine(image, x, y, colour, text->rop2);
                }
                return;
            }
        }
        // Else a mask: from the outlines for opaque text, from Cairo's fill where the outlines
        // cannot give its pixels.
        thread_local std::vector<std::uint8_t> run;
        std::optional<Mask> glyphs;
        const std::uint8_t* covered = nullptr;
        size_t stride = static_cast<size_t>(w);
        if (!unclipped || !text->opaque || !GlyphRunMask(*text, box, run)) {
            glyphs.emplace(w, h);
            if (!clipHoldsBox)
                ApplyClip(glyphs->cr, record.clip, box.left, box.top);
            cairo_translate(glyphs->cr, -box.left, -box.top);
            SetCairoFont(glyphs->cr, text->font);
            GlyphPath(glyphs->cr, *text);
            cairo_fill(glyphs->cr);
            glyphs->Flush();
            covered = glyphs->data;
            stride = glyphs->stride;
        } else {
            covered = run.data();
        }
        auto glyphAt = [covered, stride](int x, int y) {
            return covered[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] >= 128;
        };
        if (!text->opaque) {
            const std::uint32_t colour = PixelOf(text->color);
            const bool copied = text->rop2 == R2_COPYPEN && !image.mono;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (glyphAt(x, y)) {
                        if (copied)
                            image.Row(box.top + y)[box.left + x] = colour;
                        else
                            Combine(image, box.left + x, box.top + y, colour, text->rop2);
                    }
            return;
        }
        // The box behind the glyphs of a text drawn on an opaque background.
        Mask back(w, h);
        double width = 0;
        FontMetrics m;
        if (!clipHoldsBox)
            ApplyClip(back.cr, record.clip, box.left, box.top);
        cairo_translate(back.cr, -box.left, -box.top);
        TextBoxMeasures(back.cr, *text, width, m);
        TextBoxPath(back.cr, *text, width, m);
        cairo_fill(back.cr);
        back.Flush();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (glyphAt(x, y))
                    Combine(image, box.left + x, box.top + y, PixelOf(text->color), text->rop2);
                else if (back.At(x, y))
                    Combine(image, box.left + x, box.top + y, PixelOf(text->background), R2_COPYPEN);
            }
        return;
    }

    const auto& blt = std::get<ImageRecord>(record.item);
    const int dw = blt.dest.right - blt.dest.left, dh = blt.dest.bottom - blt.dest.top;
    if (blt.image.width <= 0 || blt.image.height <= 0)
        return;
    std::optional<RegionData> clip;
    if (record.clip) {
        clip.emplace();
        for (const auto& r : *record.clip)
            clip = RegionData::Combine(*clip, RegionData::FromRect(r), RGN_OR);
    }
    for (int y = box.top; y < box.bottom; ++y) {
        const int sy = static_cast<int>((static_cast<long long>(y - blt.dest.top) * blt.image.height) / dh);
        if (sy < 0 || sy >= blt.image.height)
            continue;
        for (int x = box.left; x < box.right; ++x) {
            const int sx = static_cast<int>((static_cast<long long>(x - blt.dest.left) * blt.image.width) / dw);
            if (sx < 0 || sx >= blt.image.width || (clip && !clip->Contains(x, y)))
                continue;
            std::uint32_t& d = image.Row(y)[x];
            const std::uint32_t r = Rop3(blt.pattern, blt.image.Row(sy)[sx] & 0xFFFFFF, d & 0xFFFFFF, blt.rop);
            d = image.mono ? ToMono(r) : r;
        }
    }
}

std::uint32_t ApplyRop3(std::uint32_t pattern, std::uint32_t source, std::uint32_t dest, DWORD rop)
{
    return Rop3(pattern, source, dest, rop);
}

std::uint32_t MonoOf(std::uint32_t pixel) { return ToMono(pixel); }

bool PaintPixel(const Paint& paint, int x, int y, std::uint32_t& out) { return PaintAt(paint, x, y, out); }

// --- Documents -----------------------------------------------------------------------------------

namespace {

void SetPaintSource(cairo_t* cr, const Paint& paint)
{
    if (!paint.hatched) {
        cairo_set_source_rgb(cr, GetRValue(paint.color) / 255.0, GetGValue(paint.color) / 255.0, GetBValue(paint.color) / 255.0);
        return;
    }
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(tile);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(tile));
    const int stride = cairo_image_surface_get_stride(tile) / 4;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint32_t c;
            data[y * stride + x] = PaintAt(paint, x, y, c) ? (0xFF000000u | c) : 0u;
        }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

} // namespace

void RenderOnCairo(cairo_t* cr, const Record& record)
{
    cairo_save(cr);
    ApplyClip(cr, record.clip, 0, 0);
    if (const auto* shape = std::get_if<ShapeRecord>(&record.item)) {
        if (shape->rop2 != R2_NOP) {
            if (shape->fill) {
                BuildPath(cr, shape->path, true);
                cairo_set_fill_rule(cr, shape->fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
                SetPaintSource(cr, shape->fillPaint);
                cairo_fill(cr);
            }
            if (shape->stroke) {
                BuildPath(cr, shape->path, false);
                SetStroke(cr, shape->style, true);
                SetPaintSource(cr, shape->strokePaint);
                cairo_stroke(cr);
            }
        }
    } else if (const auto* text = std::get_if<TextRecord>(&record.item)) {
        const RECT b = RecordBounds(record);
        if (b.left < -kGuard || b.top < -kGuard || b.right > kGuard || b.bottom > kGuard) {
            cairo_restore(cr);
            return; // too far off any page to place glyphs exactly
        }
        double width = 0;
        FontMetrics m;
        if (text->opaque) {
            TextPath(cr, *text, width, m);
            TextBoxPath(cr, *text, width, m);
            SetPaintSource(cr, Paint{text->background});
            cairo_fill(cr);
        }
        TextPath(cr, *text, width, m);
        SetPaintSource(cr, Paint{text->color});
        cairo_fill(cr);
    } else {
        const auto& blt = std::get<ImageRecord>(record.item);
        if (blt.image.width > 0 && blt.image.height > 0 && blt.dest.right > blt.dest.left && blt.dest.bottom > blt.dest.top) {
            // The surface owns its pixels: a document keeps the source alive after this call
            // (until the page is written), so the pixels must live as long as the surface.
            cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_RGB24, blt.image.width, blt.image.height);
            cairo_surface_flush(src);
            const int stride = cairo_image_surface_get_stride(src);
            unsigned char* pixels = cairo_image_surface_get_data(src);
            for (int y = 0; y < blt.image.height; ++y)
                std::memcpy(pixels + static_cast<size_t>(y) * stride, blt.image.Row(y), blt.image.width * 4);
            cairo_surface_mark_dirty(src);
            cairo_translate(cr, blt.dest.left, blt.dest.top);
            cairo_scale(cr, static_cast<double>(blt.dest.right - blt.dest.left) / blt.image.width,
                        static_cast<double>(blt.dest.bottom - blt.dest.top) / blt.image.height);
            cairo_set_source_surface(cr, src, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
            cairo_surface_destroy(src);
        }
    }
    cairo_restore(cr);
}

} // namespace gdi_detail

// Renderers: records on images (exact raster operations) and on Cairo documents; fonts.
#include "platform/gdi/DeviceContext.h"

#include <cairo-ft.h>
#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace gdi_detail {

namespace {

constexpr double kPi = std::numbers::pi;

// --- Fonts ----------------------------------------------------------------------------

struct FaceKey
{
    std::string face;
    bool bold;
    bool italic;
    bool operator<(const FaceKey& o) const { return std::tie(face, bold, italic) < std::tie(o.face, o.bold, o.italic); }
};

std::mutex& FontMutex()
{
    static std::mutex m;
    return m;
}

// Whether fontconfig has the face itself (not a substitute) for the family name.
bool FaceInstalled(const std::string& family)
{
    if (family.empty())
        return false;
    cairo_font_face_t* face = cairo_toy_font_face_create(family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t m, ctm;
    cairo_matrix_init_scale(&m, 12, 12);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &m, &ctm, options);
    bool found = false;
    if (cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS &&
        cairo_scaled_font_get_type(scaled) == CAIRO_FONT_TYPE_FT) {
        FT_Face ft = cairo_ft_scaled_font_lock_face(scaled);
        if (ft && ft->family_name)
            found = strcasecmp(ft->family_name, family.c_str()) == 0;
        cairo_ft_scaled_font_unlock_face(scaled);
    }
    cairo_scaled_font_destroy(scaled);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
    return found;
}

std::string ResolvedFace(const std::string& name)
{
    static std::map<std::string, std::string> cache;
    std::lock_guard<std::mutex> lock(FontMutex());
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    std::string face = FaceInstalled(name) ? name : std::string(kFallbackFontFace);
    cache.emplace(name, face);
    return face;
}

cairo_font_face_t* FaceFor(const LOGFONT& font)
{
    static std::map<FaceKey, cairo_font_face_t*> faces; // kept for the life of the process
    FaceKey key{ResolvedFace(font.lfFaceName), font.lfWeight >= 600, font.lfItalic != 0};
    std::lock_guard<std::mutex> lock(FontMutex());
    auto& face = faces[key];
    if (!face)
        face = cairo_toy_font_face_create(key.face.c_str(), key.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                          key.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    return face;
}

// The em size in pixels for a height: negative = character height, positive = cell height.
double EmSize(const LOGFONT& font, cairo_t* cr)
{
    if (font.lfHeight < 0)
        return -font.lfHeight;
    const double cell = font.lfHeight == 0 ? 16.0 : font.lfHeight;
    cairo_set_font_size(cr, 100.0);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double perEm = (fe.ascent + fe.descent) / 100.0;
    return perEm > 0 ? cell / perEm : cell;
}

// Text reaches Cairo as UTF-8. Bytes that do not form UTF-8 (text from files in a single-byte
// code page) are taken as Latin-1, so that a stray byte never puts a context into an error
// state.
std::string AsUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size() && !(c == 0xC0 || c == 0xC1) && c != 0;
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else if (c == 0) {
            ++i; // a zero byte would end the text early
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

cairo_t* ScratchCairo()
{
    thread_local cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    thread_local cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cr = cairo_create(surface);
    }
    cairo_identity_matrix(cr);
    return cr;
}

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

bool WithinGuard(const DevicePath& path)
{
    for (const auto& op : path)
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(op.x[i]) < kGuard && std::fabs(op.y[i]) < kGuard))
                return false;
    return true;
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

// Glyphs on masks are neither anti-aliased nor hinted, and advance by their exact widths.
void SetMaskFontOptions(cairo_t* cr)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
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

// The box of the image a record may touch, intersected with the clip.
bool InkBox(const PixelImage& image, const Record& record, RECT& box)
{
    RECT b = RecordBounds(record);
    if (b.right < b.left || b.bottom < b.top)
        return false;
    CRect r(b.left - 1, b.top - 1, b.right + 2, b.bottom + 2);
    CRect img(0, 0, image.width, image.height);
    if (!r.IntersectRect(r, img))
        return false;
    if (record.clip) {
        CRect clipBox;
        for (const auto& c : *record.clip)
            clipBox.UnionRect(clipBox, c);
        if (!r.IntersectRect(r, clipBox))
            return false;
    }
    box = r;
    return true;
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

// --- Fonts -------------------------------------------------------------------------------------

std::string ResolvedFaceName(const std::string& face) { return ResolvedFace(face); }

void SetCairoFont(cairo_t* cr, const LOGFONT& font)
{
    cairo_set_font_face(cr, FaceFor(font));
    cairo_set_font_size(cr, EmSize(font, cr));
}

namespace {

// What decides a font's measures: its face name, height, weight class and slant.
std::string FontKey(const LOGFONT& font)
{
    std::string key(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE));
    key += '\0';
    const LONG height = font.lfHeight;
    key.append(reinterpret_cast<const char*>(&height), sizeof height);
    key += font.lfWeight >= 600 ? 'b' : 'n';
    key += font.lfItalic ? 'i' : 'u';
    return key;
}

// Whether two fonts have the same key.
bool SameFont(const LOGFONT& a, const LOGFONT& b)
{
    return a.lfHeight == b.lfHeight && (a.lfWeight >= 600) == (b.lfWeight >= 600) && (a.lfItalic != 0) == (b.lfItalic != 0) &&
           std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

// Measures asked for again and again (labels of one font, texts measured to place them and
// again to draw them) are kept per thread; a full cache starts again empty.
template <typename Value>
class MeasureCache
{
public:
    template <typename Measure>
    Value Get(const std::string& key, Measure measure)
    {
        auto found = m_values.find(key);
        if (found != m_values.end())
            return found->second;
        if (m_values.size() >= kMostEntries)
            m_values.clear();
        const Value value = measure();
        m_values.emplace(key, value);
        return value;
    }

private:
    static constexpr size_t kMostEntries = size_t{1} << 16;
    std::unordered_map<std::string, Value> m_values;
};

FontMetrics MeasureFontNow(const LOGFONT& font)
{
    cairo_t* cr = ScratchCairo();
    SetCairoFont(cr, font);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, "x", &te);
    FontMetrics m;
    m.ascent = std::ceil(fe.ascent);
    m.descent = std::ceil(fe.descent);
    m.height = m.ascent + m.descent;
    m.averageWidth = std::round(te.x_advance);
    m.maxWidth = std::ceil(fe.max_x_advance);
    return m;
}

double MeasureTextWidthNow(const LOGFONT& font, const std::string& text)
{
    cairo_t* cr = ScratchCairo();
    SetCairoFont(cr, font);
    cairo_text_extents_t te;
    cairo_text_extents(cr, AsUtf8(text).c_str(), &te);
    return std::ceil(te.x_advance);
}

// --- Glyph runs ------------------------------------------------------------------------------------
//
// Text on images is filled without anti-aliasing. Cairo does that by flattening the outlines of
// the glyphs, each moved by its device position rounded to 24.8 fixed point, into one polygon
// and running its mono scan converter over it. Flattening works on the fixed-point points and
// their differences only, so a glyph's flattened outline moved by any fixed-point offset is the
// flattened outline of the moved glyph: each glyph is flattened once per font, and a text is
// filled here from those edges by the converter's own arithmetic. The result is the same pixels
// as filling the whole path through Cairo, at a small part of the cost.
//
// The converter, per row: an edge's x is taken at the row's sample line (y + 127/256) with
// floored division, a span runs from where the winding leaves zero to where it returns, and a
// span is not closed when the next edge starts within one pixel (so a one-pixel gap between
// two glyphs, or after a sliver that covers no pixel centre, is filled).

// One edge of a flattened outline, top to bottom, in 24.8 fixed point.
struct OutlineEdge
{
    std::int32_t x1, y1, x2, y2;
    std::int32_t dir;
};

// Where an edge crosses a row's sample line (24.8 fixed point), and which way it winds.
struct Crossing
{
    std::int32_t x, dir;
};

// A glyph filled alone at one 1/256 fraction of its horizontal position: per row, the runs of
// pixels [first, second), columns counted from the whole-pixel part of that position.
struct GlyphFill
{
    std::vector<std::uint32_t> start; // row k's runs are [start[k], start[k + 1])
    std::vector<std::pair<int, int>> runs;
};

// A glyph's crossings for one 1/256 fraction of its vertical position, row by row from `top`
// (rows counted from the whole-pixel part of that position), each row sorted along x (relative
// to the glyph's horizontal position).
struct GlyphRows
{
    int top = 0;
    std::vector<std::uint32_t> start; // row k's crossings are [start[k], start[k + 1])
    std::vector<Crossing> crossings;
    std::array<std::unique_ptr<GlyphFill>, 256> fills; // by horizontal fraction, made when first asked for
    int Rows() const { return start.empty() ? 0 : static_cast<int>(start.size()) - 1; }
};

struct GlyphOutline
{
    std::vector<OutlineEdge> edges;
    bool rectilinear = true; // lines along the axes only: Cairo fills such a path as boxes
    std::int32_t minX = 0, maxX = 0; // of the edges
    std::array<std::unique_ptr<GlyphRows>, 256> rows; // by vertical fraction, made when first asked for
};

std::int32_t RoundDownToInt(std::int32_t fixed) { return (fixed + 127) >> 8; }

// floor(a / b) for b > 0.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

GlyphRows CrossRows(const GlyphOutline& outline, int fraction)
{
    GlyphRows rows;
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    for (const OutlineEdge& e : outline.edges) {
        const int first = RoundDownToInt(e.y1 + fraction), last = RoundDownToInt(e.y2 + fraction);
        if (last > first) {
            top = std::min(top, first);
            bottom = std::max(bottom, last);
        }
    }
    if (top >= bottom)
        return rows;
    rows.top = top;
    rows.start.assign(static_cast<size_t>(bottom - top) + 1, 0);
    for (const OutlineEdge& e : outline.edges)
        for (int r = RoundDownToInt(e.y1 + fraction); r < RoundDownToInt(e.y2 + fraction); ++r)
            ++rows.start[static_cast<size_t>(r - top) + 1];
    for (size_t k = 1; k < rows.start.size(); ++k)
        rows.start[k] += rows.start[k - 1];
    rows.crossings.resize(rows.start.back());
    std::vector<std::uint32_t> next(rows.start.begin(), rows.start.end() - 1);
    for (const OutlineEdge& e : outline.edges) {
        const std::int64_t dx = e.x2 - e.x1, dy = e.y2 - e.y1, y1 = e.y1 + fraction;
        for (int r = RoundDownToInt(e.y1 + fraction); r < RoundDownToInt(e.y2 + fraction); ++r) {
            // The converter's floored x at the row's sample line, y + 127/256.
            const std::int32_t x =
                dx == 0 ? e.x1 : e.x1 + static_cast<std::int32_t>(FloorDivide((std::int64_t{r} * 256 + 127 - y1) * dx, dy));
            rows.crossings[next[static_cast<size_t>(r - top)]++] = Crossing{x, e.dir};
        }
    }
    for (size_t k = 0; k + 1 < rows.start.size(); ++k)
        std::sort(rows.crossings.begin() + rows.start[k], rows.crossings.begin() + rows.start[k + 1],
                  [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    return rows;
}

// The mono converter on one row's crossings (sorted along x, each moved by shift): emit(from,
// to) for each run of pixels [from, to). A span ends where the winding returns to zero, unless
// the next edge starts within one pixel.
template <typename Emit>
void ConvertRow(const Crossing* c, const Crossing* end, std::int32_t shift, Emit emit)
{
    int winding = 0;
    int start = std::numeric_limits<int>::min();
    for (; c != end; ++c) {
        const int x = RoundDownToInt(c->x + shift);
        winding += c->dir;
        if (winding == 0) {
            const int next = c + 1 != end ? RoundDownToInt(c[1].x + shift) : std::numeric_limits<int>::max();
            if (next > x + 1) {
                if (x > start)
                    emit(start, x);
                start = std::numeric_limits<int>::min();
            }
        } else if (start == std::numeric_limits<int>::min()) {
            start = x;
        }
    }
}

GlyphFill FillAlone(const GlyphRows& rows, int fractionX)
{
    GlyphFill fill;
    fill.start.reserve(rows.start.size());
    for (int k = 0; k < rows.Rows(); ++k) {
        fill.start.push_back(static_cast<std::uint32_t>(fill.runs.size()));
        ConvertRow(rows.crossings.data() + rows.start[static_cast<size_t>(k)],
                   rows.crossings.data() + rows.start[static_cast<size_t>(k) + 1], fractionX,
                   [&fill](int a, int b) { fill.runs.emplace_back(a, b); });
    }
    fill.start.push_back(static_cast<std::uint32_t>(fill.runs.size()));
    return fill;
}

struct GlyphAdvance
{
    unsigned long index = 0;
    double x = 0, y = 0;
    bool usable = false; // false: the character does not map to one glyph
    mutable GlyphOutline* outline = nullptr; // the glyph's, once asked for
};

// Cairo's conversion of a double to 24.8 fixed point (round to nearest even, low 32 bits).
std::int32_t FixedFromDouble(double d)
{
    const double shifted = d + 1.5 * 17592186044416.0; // 1.5 * 2^44
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
}

// A path handed out by cairo_copy_path(_flat) as fixed-point edges: the polygon filling builds.
void PathEdges(const cairo_path_t* path, std::vector<OutlineEdge>* edges, bool& rectilinear)
{
    std::int32_t startX = 0, startY = 0, curX = 0, curY = 0;
    bool open = false;
    auto line = [&](std::int32_t x, std::int32_t y) {
        if (x != curX && y != curY)
            rectilinear = false;
        if (edges && y != curY) {
            if (curY < y)
                edges->push_back(OutlineEdge{curX, curY, x, y, 1});
            else
                edges->push_back(OutlineEdge{x, y, curX, curY, -1});
        }
        curX = x;
        curY = y;
    };
    auto fixed = [](double v) { return static_cast<std::int32_t>(std::lround(v * 256.0)); };
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            if (open)
                line(startX, startY);
            startX = curX = fixed(d[1].point.x);
            startY = curY = fixed(d[1].point.y);
            open = true;
            break;
        case CAIRO_PATH_LINE_TO:
            line(fixed(d[1].point.x), fixed(d[1].point.y));
            break;
        case CAIRO_PATH_CURVE_TO:
            rectilinear = false;
            curX = fixed(d[3].point.x);
            curY = fixed(d[3].point.y);
            break;
        case CAIRO_PATH_CLOSE_PATH:
            line(startX, startY);
            break;
        }
    }
    if (open)
        line(startX, startY);
}

// The working memory of filling a text, kept from one text to the next.
struct RunScratch
{
    struct Placed
    {
        const GlyphRows* rows;
        const GlyphFill* fill;
        std::int32_t dx;
        int column; // the whole-pixel part of dx
        int top;    // the row of rows->start[0] in the box
    };
    struct OnRow
    {
        std::int32_t first, last; // the glyph's first and last crossing on the row
        const Placed* glyph;
    };
    std::vector<char32_t> chars;
    std::vector<Placed> placed;
    std::vector<OnRow> onRow;
    std::vector<Crossing> row;
};

// The glyphs of one font as one kind of context sets it up: a context on an A8 image with the
// masks' font options (drawing) or with the image's own (measuring).
class FontGlyphs
{
public:
    FontGlyphs(const LOGFONT& font, bool drawing)
    {
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        m_cr = cairo_create(m_surface);
        if (drawing)
            SetMaskFontOptions(m_cr);
        SetCairoFont(m_cr, font);
        m_font = cairo_scaled_font_reference(cairo_get_scaled_font(m_cr));
        m_ok = cairo_status(m_cr) == CAIRO_STATUS_SUCCESS && cairo_scaled_font_status(m_font) == CAIRO_STATUS_SUCCESS;
    }
    ~FontGlyphs()
    {
        cairo_scaled_font_destroy(m_font);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    FontGlyphs(const FontGlyphs&) = delete;
    FontGlyphs& operator=(const FontGlyphs&) = delete;

    bool Ok() const { return m_ok; }

    /// Working memory for filling texts in this font (on this thread).
    RunScratch& Scratch() { return m_scratch; }

    /// The glyph and advance of a character, as cairo_scaled_font_text_to_glyphs gives them.
    const GlyphAdvance& Char(char32_t c)
    {
        if (c < m_latin.size()) {
            if (!m_latinKnown[c]) {
                m_latin[c] = Lookup(c);
                m_latinKnown[c] = true;
            }
            return m_latin[c];
        }
        auto found = m_others.find(c);
        if (found == m_others.end())
            found = m_others.emplace(c, Lookup(c)).first;
        return found->second;
    }

    /// The flattened outline of a character's glyph at the origin.
    GlyphOutline& Outline(const GlyphAdvance& glyph)
    {
        if (!glyph.outline)
            glyph.outline = &Outline(glyph.index);
        return *glyph.outline;
    }

    /// The flattened outline of a glyph at the origin.
    GlyphOutline& Outline(unsigned long index)
    {
        auto found = m_outlines.find(index);
        if (found != m_outlines.end())
            return found->second;
        GlyphOutline outline;
        cairo_new_path(m_cr);
        cairo_glyph_t glyph{index, 0.0, 0.0};
        cairo_glyph_path(m_cr, &glyph, 1);
        cairo_path_t* exact = cairo_copy_path(m_cr);
        PathEdges(exact, nullptr, outline.rectilinear);
        cairo_path_destroy(exact);
        cairo_path_t* flat = cairo_copy_path_flat(m_cr);
        bool ignored = true;
        PathEdges(flat, &outline.edges, ignored);
        cairo_path_destroy(flat);
        cairo_new_path(m_cr);
        if (!outline.edges.empty()) {
            outline.minX = std::numeric_limits<std::int32_t>::max();
            outline.maxX = std::numeric_limits<std::int32_t>::min();
            for (const OutlineEdge& e : outline.edges) {
                outline.minX = std::min({outline.minX, e.x1, e.x2});
                outline.maxX = std::max({outline.maxX, e.x1, e.x2});
            }
        }
        return m_outlines.emplace(index, std::move(outline)).first->second;
    }

    /// Where a glyph's edges cross the rows, for a fraction (0-255) of its vertical position.
    /// Valid until the next TrimRows.
    GlyphRows& Rows(GlyphOutline& outline, int fraction)
    {
        auto& rows = outline.rows[static_cast<size_t>(fraction)];
        if (!rows) {
            rows = std::make_unique<GlyphRows>(CrossRows(outline, fraction));
            ++m_rowsKept;
        }
        return *rows;
    }

    /// A glyph filled alone at a horizontal fraction (0-255). Valid until the next TrimRows.
    const GlyphFill& Fill(GlyphRows& rows, int fraction)
    {
        auto& fill = rows.fills[static_cast<size_t>(fraction)];
        if (!fill) {
            fill = std::make_unique<GlyphFill>(FillAlone(rows, fraction));
            ++m_rowsKept;
        }
        return *fill;
    }

    /// Lets go of the crossings and fills kept when there are many (text of very many glyphs
    /// and positions).
    void TrimRows()
    {
        if (m_rowsKept < kMostRows)
            return;
        for (auto& [index, outline] : m_outlines)
            for (auto& rows : outline.rows)
                rows.reset();
        m_rowsKept = 0;
    }

private:
    GlyphAdvance Lookup(char32_t c)
    {
        GlyphAdvance out;
        char utf8[4];
        int length = 0;
        if (c < 0x80) {
            utf8[length++] = static_cast<char>(c);
        } else if (c < 0x800) {
            utf8[length++] = static_cast<char>(0xC0 | (c >> 6));
            utf8[length++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8[length++] = static_cast<char>(0xE0 | (c >> 12));
            utf8[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8[length++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8[length++] = static_cast<char>(0xF0 | (c >> 18));
            utf8[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8[length++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(m_font, 0.0, 0.0, utf8, length, &glyphs, &count, nullptr, nullptr,
                                             nullptr) == CAIRO_STATUS_SUCCESS &&
            count == 1) {
            cairo_text_extents_t extents;
            cairo_glyph_t glyph{glyphs[0].index, 0.0, 0.0};
            cairo_scaled_font_glyph_extents(m_font, &glyph, 1, &extents);
            out.index = glyph.index;
            out.x = extents.x_advance;
            out.y = extents.y_advance;
            out.usable = cairo_scaled_font_status(m_font) == CAIRO_STATUS_SUCCESS;
        }
        cairo_glyph_free(glyphs);
        return out;
    }

    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    cairo_scaled_font_t* m_font = nullptr;
    bool m_ok = false;
    std::array<GlyphAdvance, 256> m_latin{};
    std::array<bool, 256> m_latinKnown{};
    std::unordered_map<char32_t, GlyphAdvance> m_others;
    std::unordered_map<unsigned long, GlyphOutline> m_outlines;
    static constexpr size_t kMostRows = size_t{1} << 15;
    size_t m_rowsKept = 0;
    RunScratch m_scratch;
};

// The glyphs of a font for this thread; null when Cairo cannot give them.
FontGlyphs* GlyphsFor(const LOGFONT& font, bool drawing)
{
    struct Kept
    {
        std::unordered_map<std::string, std::unique_ptr<FontGlyphs>> fonts;
        LOGFONT lastFont{};
        FontGlyphs* last = nullptr;
    };
    thread_local Kept kept[2];
    Kept& k = kept[drawing ? 1 : 0];
    // Texts come in long runs of one font: the last one is checked first.
    if (k.last && SameFont(font, k.lastFont))
        return k.last->Ok() ? k.last : nullptr;
    std::string key = FontKey(font);
    auto found = k.fonts.find(key);
    if (found == k.fonts.end()) {
        if (k.fonts.size() >= 64)
            k.fonts.clear();
        found = k.fonts.emplace(std::move(key), std::make_unique<FontGlyphs>(font, drawing)).first;
    }
    k.last = found->second.get();
    k.lastFont = font;
    return k.last->Ok() ? k.last : nullptr;
}

// The characters Cairo is given for a text: its UTF-8 sequences, and other bytes as Latin-1
// (as AsUtf8 converts them). False where a sequence AsUtf8 passes on is one Cairo refuses
// (overlong, a surrogate, past U+10FFFF), so that the caller takes Cairo's own road.
bool DecodeText(const std::string& text, std::vector<char32_t>& out)
{
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c != 0)
                out.push_back(c);
            ++i;
            continue;
        }
        const size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool sequence = length > 0 && i + length <= text.size() && c != 0xC0 && c != 0xC1;
        for (size_t k = 1; sequence && k < length; ++k)
            sequence = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
        if (!sequence) {
            out.push_back(c);
            ++i;
            continue;
        }
        char32_t value = c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
            return false;
        out.push_back(value);
        i += length;
    }
    return true;
}

} // namespace

bool GlyphRunSpans(const TextRecord& text, const RECT& box, std::vector<GlyphSpan>& spans)
{
    spans.clear();
    if (text.font.lfEscapement != 0)
        return false;
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0)
        return false;
    FontGlyphs* glyphs = GlyphsFor(text.font, true);
    if (!glyphs)
        return false;
    glyphs->TrimRows();
    RunScratch& s = glyphs->Scratch();
    if (!DecodeText(text.text, s.chars))
        return false;

    // The device position of the text's origin in the mask (translation of the box, then of
    // the text), and the current point Cairo starts the glyphs from: that origin rounded to
    // fixed point, taken back to user space. The arithmetic is Cairo's, operation for operation.
    const double left = box.left, top = box.top;
    const double originX = text.x + text.y * 0.0 + -left, originY = text.x * 0.0 + text.y + -top;
    if (!(std::fabs(originX) < 1e6 && std::fabs(originY) < 1e6))
        return false;
    const double inverseX = left + top * 0.0 + -text.x, inverseY = left * 0.0 + top + -text.y;
    const double pointX = FixedFromDouble(originX) / 256.0, pointY = FixedFromDouble(originY) / 256.0;
    double glyphX = pointX + pointY * 0.0 + inverseX, glyphY = pointX * 0.0 + pointY + inverseY;

    s.placed.clear();
    bool rectilinear = true;
    // Edges reaching past the box's sides are cut by the box first: such text is left to Cairo.
    const std::int32_t minX = 256, maxX = (w - 1) * 256;
    int firstRow = h, lastRow = 0;
    for (const char32_t c : s.chars) {
        const GlyphAdvance& advance = glyphs->Char(c);
        if (!advance.usable)
            return false;
        GlyphOutline& outline = glyphs->Outline(advance);
        if (!outline.edges.empty()) {
            rectilinear = rectilinear && outline.rectilinear;
            const std::int32_t dx = FixedFromDouble(glyphX + originX), dy = FixedFromDouble(glyphY + originY);
            if (outline.minX + dx < minX || outline.maxX + dx > maxX)
                return false;
            GlyphRows& rows = glyphs->Rows(outline, dy & 255);
            if (rows.Rows() > 0) {
                const int rowTop = (dy >> 8) + rows.top;
                s.placed.push_back(RunScratch::Placed{&rows, &glyphs->Fill(rows, dx & 255), dx, dx >> 8, rowTop});
                firstRow = std::min(firstRow, std::max(rowTop, 0));
                lastRow = std::max(lastRow, std::min(rowTop + rows.Rows(), h));
            }
        }
        glyphX += advance.x;
        glyphY += advance.y;
    }
    // A path of axis-aligned lines alone is filled as boxes, without the converter's gap rule.
    if (rectilinear && !s.placed.empty())
        return false;

    // On a row, glyphs whose crossings lie apart, the last of one and the first of the next
    // in different pixels, are filled as each is alone, with the pixel between them when the
    // converter would not close the span there. Glyphs that come closer are converted together.
    for (int r = firstRow; r < lastRow; ++r) {
        auto emit = [&spans, r, w](int from, int to) {
            from = std::max(from, 0);
            to = std::min(to, w);
            if (to > from)
                spans.push_back(GlyphSpan{r, from, to});
        };
        s.onRow.clear();
        for (const RunScratch::Placed& p : s.placed) {
            const int k = r - p.top;
            if (k < 0 || k >= p.rows->Rows())
                continue;
            const std::uint32_t a = p.rows->start[static_cast<size_t>(k)], b = p.rows->start[static_cast<size_t>(k) + 1];
            if (a == b)
                continue;
            // Glyphs come left to right, so the row is nearly in order already.
            const RunScratch::OnRow on{p.rows->crossings[a].x + p.dx, p.rows->crossings[b - 1].x + p.dx, &p};
            size_t at = s.onRow.size();
            s.onRow.push_back(on);
            for (; at > 0 && s.onRow[at - 1].first > on.first; --at)
                s.onRow[at] = s.onRow[at - 1];
            s.onRow[at] = on;
        }
        for (size_t i = 0; i < s.onRow.size();) {
            size_t j = i + 1;
            std::int32_t reach = s.onRow[i].last;
            for (; j < s.onRow.size() && RoundDownToInt(s.onRow[j].first) <= RoundDownToInt(reach); ++j)
                reach = std::max(reach, s.onRow[j].last);
            if (j == i + 1) {
                const RunScratch::Placed& p = *s.onRow[i].glyph;
                const size_t k = static_cast<size_t>(r - p.top);
                for (std::uint32_t n = p.fill->start[k]; n < p.fill->start[k + 1]; ++n)
                    emit(p.column + p.fill->runs[n].first, p.column + p.fill->runs[n].second);
            } else {
                s.row.clear();
                for (size_t g = i; g < j; ++g) {
                    const RunScratch::Placed& p = *s.onRow[g].glyph;
                    const size_t k = static_cast<size_t>(r - p.top);
                    for (std::uint32_t n = p.rows->start[k]; n < p.rows->start[k + 1]; ++n) {
                        const Crossing c{p.rows->crossings[n].x + p.dx, p.rows->crossings[n].dir};
                        size_t at = s.row.size();
                        s.row.push_back(c);
                        for (; at > 0 && s.row[at - 1].x > c.x; --at)
                            s.row[at] = s.row[at - 1];
                        s.row[at] = c;
                    }
                }
                ConvertRow(s.row.data(), s.row.data() + s.row.size(), 0, emit);
            }
            if (j < s.onRow.size() && RoundDownToInt(s.onRow[j].first) == RoundDownToInt(reach) + 1)
                emit(RoundDownToInt(reach), RoundDownToInt(reach) + 1);
            i = j;
        }
    }
    return true;
}

bool GlyphRunMask(const TextRecord& text, const RECT& box, std::vector<std::uint8_t>& mask)
{
    thread_local std::vector<GlyphSpan> spans;
    if (!GlyphRunSpans(text, box, spans))
        return false;
    const size_t w = static_cast<size_t>(box.right - box.left);
    mask.assign(w * static_cast<size_t>(box.bottom - box.top), 0);
    for (const GlyphSpan& span : spans)
        std::memset(mask.data() + static_cast<size_t>(span.y) * w + static_cast<size_t>(span.x1), 0xFF,
                    static_cast<size_t>(span.x2 - span.x1));
    return true;
}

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

namespace {

} // namespace

FontMetrics MeasureFont(const LOGFONT& font)
{
    // A text is measured to be placed, then to be bounded: the last font is checked first.
    struct Last
    {
        LOGFONT font{};
        FontMetrics metrics;
        bool set = false;
    };
    thread_local MeasureCache<FontMetrics> cache;
    thread_local Last last;
    if (!last.set || !SameFont(font, last.font)) {
        last.metrics = cache.Get(FontKey(font), [&font] { return MeasureFontNow(font); });
        last.font = font;
        last.set = true;
    }
    return last.metrics;
}

double MeasureTextWidth(const LOGFONT& font, const std::string& text)
{
    // A text is measured to be placed, then to be bounded: the last one is kept.
    struct Last
    {
        LOGFONT font{};
        std::string text;
        double width = 0;
        bool set = false;
    };
    thread_local Last last;
    if (last.set && last.text == text && SameFont(font, last.font))
        return last.width;
    // The advances of the glyphs added up from the origin, as cairo_text_extents does.
    thread_local std::vector<char32_t> chars;
    double width = -1;
    if (FontGlyphs* glyphs = GlyphsFor(font, false); glyphs && DecodeText(text, chars)) {
        double advance = 0;
        bool usable = true;
        for (const char32_t c : chars) {
            const GlyphAdvance& glyph = glyphs->Char(c);
            usable = usable && glyph.usable;
            advance += glyph.x;
        }
        if (usable)
            width = std::ceil(advance);
    }
    if (width < 0)
        width = MeasureTextWidthByCairo(font, text);
    last.font = font;
    last.text = text;
    last.width = width;
    last.set = true;
    return width;
}

double MeasureTextWidthByCairo(const LOGFONT& font, const std::string& text) { return MeasureTextWidthNow(font, text); }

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

RECT RecordBounds(const Record& record)
{
    RECT none{0, 0, -1, -1};
    if (const auto* shape = std::get_if<ShapeRecord>(&record.item)) {
        double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
        for (const auto& op : shape->path) {
            const int n = op.kind == PathOp::Curve ? 3 : op.kind == PathOp::Close ? 0 : 1;
            for (int i = 0; i < n; ++i) {
                x1 = std::min(x1, op.x[i]);
                y1 = std::min(y1, op.y[i]);
                x2 = std::max(x2, op.x[i]);
                y2 = std::max(y2, op.y[i]);
            }
        }
        if (x1 > x2)
            return none;
        const double grow = shape->stroke ? std::max(1.0, shape->style.width) / 2 + 1 : 0;
        auto clampL = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
        return RECT{clampL(std::floor(x1 - grow)), clampL(std::floor(y1 - grow)), clampL(std::ceil(x2 + grow)),
                    clampL(std::ceil(y2 + grow))};
    }
    if (const auto* text = std::get_if<TextRecord>(&record.item)) {
        if (text->text.empty())
            return none;
        const FontMetrics m = MeasureFont(text->font);
        const double w = MeasureTextWidth(text->font, text->text);
        const double a = -text->font.lfEscapement / 10.0 * kPi / 180.0;
        double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
        const double cornersX[] = {0, w, w, 0}, cornersY[] = {-m.ascent, -m.ascent, m.descent, m.descent};
        for (int i = 0; i < 4; ++i) {
            const double x = text->x + cornersX[i] * std::cos(a) - cornersY[i] * std::sin(a);
            const double y = text->y + cornersX[i] * std::sin(a) + cornersY[i] * std::cos(a);
            x1 = std::min(x1, x);
            y1 = std::min(y1, y);
            x2 = std::max(x2, x);
            y2 = std::max(y2, y);
        }
        auto clampL = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
        return RECT{clampL(std::floor(x1) - 1), clampL(std::floor(y1) - 1), clampL(std::ceil(x2) + 1), clampL(std::ceil(y2) + 1)};
    }
    const auto& image = std::get<ImageRecord>(record.item);
    if (image.dest.right <= image.dest.left || image.dest.bottom <= image.dest.top)
        return none;
    return RECT{image.dest.left, image.dest.top, image.dest.right - 1, image.dest.bottom - 1};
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
        if (x[i] != std::floor(x[i]) || y[i] != std::floor(y[i]) || !WithinGuard(path))
            return false;
    }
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
    if (path.empty() || path.front().kind != PathOp::Move || (shape.fill && shape.fillMode != WINDING) ||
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
    static constexpr size_t kMostPixels = size_t{1} << 21; // kept over all shapes, 16 MB
    static constexpr int kLargestSide = 128;

    struct Model
    {
        bool made = false;
        int left = 0, top = 0, width = 0, height = 0; // relative to the first point's pixel
        std::vector<POINT> fillPixels, strokePixels;
    };
    std::unordered_map<std::string, Model> models;
    size_t pixelsKept = 0;
    std::vector<std::int64_t> fixed;
    std::string key;

    // The fixed-point value Cairo makes of a coordinate: 1/256 of a pixel, rounded to nearest even.
    static std::int64_t Fixed(double v) { return static_cast<std::int64_t>(std::nearbyint(v * 256.0)); }
    static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    template <typename T>
    void Put(const T& value)
    {
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    }

    bool Draw(PixelImage& image, const ShapeRecord& shape, const SharedClip& clip, const RECT& box)
    {
        const DevicePath& path = shape.path;
        if (path.empty() || path.size() > 64 || path.front().kind != PathOp::Move || !WithinGuard(path) ||
            (shape.stroke && (shape.style.dash != PS_SOLID || !(shape.style.width <= 16))))
            return false;
        // Fixed-point coordinates, relative to the pixel of the first point.
        fixed.clear();
        for (const auto& op : path) {
            const int n = op.kind == PathOp::Curve ? 3 : op.kind == PathOp::Close ? 0 : 1;
            for (int i = 0; i < n; ++i) {
                fixed.push_back(Fixed(op.x[i]));
                fixed.push_back(Fixed(op.y[i]));
            }
        }
        const std::int64_t originX = FloorDiv(fixed[0], 256), originY = FloorDiv(fixed[1], 256);
        std::int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
        for (size_t i = 0; i < fixed.size(); i += 2) {
            fixed[i] -= originX * 256;
            fixed[i + 1] -= originY * 256;
            minX = std::min(minX, fixed[i]);
            maxX = std::max(maxX, fixed[i]);
            minY = std::min(minY, fixed[i + 1]);
            maxY = std::max(maxY, fixed[i + 1]);
        }
        if (maxX - minX > kLargestSide * 256 || maxY - minY > kLargestSide * 256)
            return false;
        key.clear();
        for (const auto& op : path)
            key.push_back(static_cast<char>(op.kind));
        for (const std::int64_t v : fixed)
            Put(static_cast<std::int32_t>(v));
        Put(shape.fill);
        Put(shape.fillMode);
        Put(shape.stroke);
        if (shape.stroke) {
            Put(shape.style.width);
            Put(shape.style.cap);
            Put(shape.style.join);
        }
        if ((models.size() >= kMostShapes || pixelsKept >= kMostPixels) && !models.contains(key)) {
            models.clear();
            pixelsKept = 0;
        }
        Model& model = models[key];
        if (!model.made) {
            // The first sighting is drawn as any shape; the second keeps its pixels.
            const bool seenBefore = model.width != 0;
            model.width = -1;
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
        auto stamp = [&](const std::vector<POINT>& pixels, std::uint32_t colour) {
            for (const POINT p : pixels) {
                const LONG x = p.x + static_cast<LONG>(originX), y = p.y + static_cast<LONG>(originY);
                if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
                    image.Row(y)[x] = colour;
            }
        };
        // Fill first, then the pen over it, as Cairo paints them.
        if (shape.fill)
            stamp(model.fillPixels, PixelOf(shape.fillPaint.color));
        if (shape.stroke)
            stamp(model.strokePixels, PixelOf(shape.strokePaint.color));
        return true;
    }

    void Make(Model& model, const DevicePath& path, const ShapeRecord& shape, std::int64_t minX, std::int64_t minY,
              std::int64_t maxX, std::int64_t maxY)
    {
        const int pad = shape.stroke ? static_cast<int>(std::ceil(std::max(1.0, shape.style.width) / 2)) + 2 : 2;
        const int left = static_cast<int>(FloorDiv(minX, 256)) - pad, top = static_cast<int>(FloorDiv(minY, 256)) - pad;
        const int right = static_cast<int>(FloorDiv(maxX + 255, 256)) + pad;
        const int bottom = static_cast<int>(FloorDiv(maxY + 255, 256)) + pad;
        const int w = right - left, h = bottom - top;
        // The shape moved by whole pixels into the mask: the fixed-point values stay exact.
        DevicePath moved = path;
        size_t k = 0;
        for (auto& op : moved) {
            const int n = op.kind == PathOp::Curve ? 3 : op.kind == PathOp::Close ? 0 : 1;
            for (int i = 0; i < n; ++i) {
                op.x[i] = static_cast<double>(fixed[k++] - left * 256) / 256.0;
                op.y[i] = static_cast<double>(fixed[k++] - top * 256) / 256.0;
            }
        }
        CoveredPixels(moved, shape, left, top, w, h, 0.0, 0.0, model.fillPixels, model.strokePixels);
        pixelsKept += model.fillPixels.size() + model.strokePixels.size();
        model.left = left;
        model.top = top;
        model.width = w;
        model.height = h;
        model.made = true;
    }
};

bool ImageInkBox(const PixelImage& image, const Record& record, RECT& box) { return InkBox(image, record, box); }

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
                for (const GlyphSpan& span : spans) {
                    std::uint32_t* row = image.Row(box.top + span.y);
                    for (int x = box.left + span.x1; x < box.left + span.x2; ++x) {
                        if (copied)
                            row[x] = colour;
                        else
                            Combine(image, x, box.top + span.y, colour, text->rop2);
                    }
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

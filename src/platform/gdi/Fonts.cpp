// Fonts for drawing: faces, measures, and text filled onto images from cached glyph runs.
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
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace gdi_detail {

namespace {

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

} // namespace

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
    std::int32_t first = 0, last = 0; // the least and the greatest crossing of all rows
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
    if (!rows.crossings.empty()) {
        const auto [least, greatest] = std::minmax_element(rows.crossings.begin(), rows.crossings.end(),
                                                           [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        rows.first = least->x;
        rows.last = greatest->x;
    }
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
    // A glyph placed in the box: its crossings (GlyphRows) and its runs filled alone (GlyphFill),
    // read straight from their arrays, row k of them lying on row top + k of the box.
    struct Placed
    {
        const std::uint32_t* start; // row k's crossings are [start[k], start[k + 1])
        const Crossing* crossings;
        const std::uint32_t* runStart; // row k's runs are [runStart[k], runStart[k + 1])
        const std::pair<int, int>* runs;
        int rows;
        std::int32_t dx;
        int column; // the whole-pixel part of dx
        int top;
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
    // Whether every glyph lies apart from the one before on all rows: its first pixel more than
    // one pixel right of the last pixel of those before.
    bool apart = true;
    int reach = std::numeric_limits<int>::min() / 2;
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
                const GlyphFill& fill = glyphs->Fill(rows, dx & 255);
                s.placed.push_back(RunScratch::Placed{rows.start.data(), rows.crossings.data(), fill.start.data(),
                                                      fill.runs.data(), rows.Rows(), dx, dx >> 8, rowTop});
                apart = apart && RoundDownToInt(rows.first + dx) > reach + 1;
                reach = RoundDownToInt(rows.last + dx);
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

    auto emitOn = [&spans, w](int r, int from, int to) {
        from = std::max(from, 0);
        to = std::min(to, w);
        if (to > from)
            spans.push_back(GlyphSpan{r, from, to});
    };
    // Glyphs all apart are each filled alone on every row, with no pixel between them to fill.
    if (apart) {
        for (int r = firstRow; r < lastRow; ++r)
            for (const RunScratch::Placed& p : s.placed) {
                const int k = r - p.top;
                if (k < 0 || k >= p.rows)
                    continue;
                for (std::uint32_t n = p.runStart[k]; n < p.runStart[k + 1]; ++n)
                    emitOn(r, p.column + p.runs[n].first, p.column + p.runs[n].second);
            }
        return true;
    }
    // On a row, glyphs whose crossings lie apart, the last of one and the first of the next
    // in different pixels, are filled as each is alone, with the pixel between them when the
    // converter would not close the span there. Glyphs that come closer are converted together.
    for (int r = firstRow; r < lastRow; ++r) {
        auto emit = [&emitOn, r](int from, int to) { emitOn(r, from, to); };
        s.onRow.clear();
        for (const RunScratch::Placed& p : s.placed) {
            const int k = r - p.top;
            if (k < 0 || k >= p.rows)
                continue;
            const std::uint32_t a = p.start[k], b = p.start[k + 1];
            if (a == b)
                continue;
            // Glyphs come left to right, so the row is nearly in order already.
            const RunScratch::OnRow on{p.crossings[a].x + p.dx, p.crossings[b - 1].x + p.dx, &p};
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
                for (std::uint32_t n = p.runStart[k]; n < p.runStart[k + 1]; ++n)
                    emit(p.column + p.runs[n].first, p.column + p.runs[n].second);
            } else {
                s.row.clear();
                for (size_t g = i; g < j; ++g) {
                    const RunScratch::Placed& p = *s.onRow[g].glyph;
                    const size_t k = static_cast<size_t>(r - p.top);
                    for (std::uint32_t n = p.start[k]; n < p.start[k + 1]; ++n) {
                        const Crossing c{p.crossings[n].x + p.dx, p.crossings[n].dir};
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

} // namespace gdi_detail

// Band regions: scan conversion of polygons and ellipses, and boolean combination.
#include "platform/gdi/RegionData.h"

#include <cmath>
#include <limits>

namespace gdi_detail {

namespace {

using Spans = std::vector<RegionData::Span>;

// Spans of a row under a boolean operation, by sweeping the edges of both span lists.
Spans CombineSpans(const Spans& a, const Spans& b, int op)
{
    // Cuts the row at each span edge of either list, so membership in a and b is constant between
    // neighbouring cuts and testing the left end of a piece settles all of it. With a = [0, 10), b
    // = [5, 15) and RGN_XOR the cuts are 0, 5, 10, 15 and the result is [0, 5) and [10, 15).
    std::vector<LONG> xs;
    for (const auto& s : a) {
        xs.push_back(s.x1);
        xs.push_back(s.x2);
    }
    for (const auto& s : b) {
        xs.push_back(s.x1);
        xs.push_back(s.x2);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    auto inside = [](const Spans& spans, LONG x) {
        for (const auto& s : spans)
            if (x >= s.x1 && x < s.x2)
                return true;
        return false;
    };
    Spans out;
    // Written as i + 1 < size because size() - 1 would wrap around when both lists are empty.
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        const bool ia = inside(a, xs[i]);
        const bool ib = inside(b, xs[i]);
        bool in = false;
        switch (op) {
        case RGN_AND: in = ia && ib; break;
        case RGN_OR: in = ia || ib; break;
        case RGN_XOR: in = ia != ib; break;
        case RGN_DIFF: in = ia && !ib; break;
        // An operation outside the four above keeps a unchanged.
        default: in = ia; break;
        }
        if (!in)
            continue;
        // Pieces that touch are joined, so the same pixels give the same span list wherever the
        // cuts fell; Normalize and operator== compare those lists directly.
        if (!out.empty() && out.back().x2 == xs[i])
            out.back().x2 = xs[i + 1];
        else
            out.push_back({xs[i], xs[i + 1]});
    }
    return out;
}

// Returns null for a row in no band. The pointer leads into bands, so it holds only while that
// vector is left unmodified.
const Spans* SpansAt(const std::vector<RegionData::Band>& bands, LONG y)
{
    for (const auto& b : bands)
        if (y >= b.y1 && y < b.y2)
            return &b.spans;
    return nullptr;
}

// Rows of a polygon set are built one by one; the row range is limited so that a wild
// coordinate cannot make the scan run for ever.
constexpr double kRowLimit = 1 << 22;

} // namespace

RegionData RegionData::FromRect(const RECT& r)
{
    RegionData out;
    // An empty or inverted rectangle gives an empty region; FromEllipse, by contrast, puts
    // inverted edges in order first.
    if (r.right > r.left && r.bottom > r.top)
        out.m_bands.push_back({r.top, r.bottom, {{r.left, r.right}}});
    return out;
}

RegionData RegionData::FromPolygons(const std::vector<std::vector<POINT>>& polygons, int fillMode)
{
    std::vector<std::vector<std::pair<double, double>>> d;
    for (const auto& poly : polygons) {
        std::vector<std::pair<double, double>> pts;
        for (const auto& p : poly)
            pts.emplace_back(p.x, p.y);
        d.push_back(std::move(pts));
    }
    return FromPolygonsD(d, fillMode);
}

// Intersects a horizontal line through each row's pixel centres with the polygon edges, sorts the
// crossings and fills between neighbours as the fill rule says. All polygons share one edge list,
// so the rule acts on the whole set and overlaps or holes come from it.
RegionData RegionData::FromPolygonsD(const std::vector<std::vector<std::pair<double, double>>>& polygons, int fillMode)
{
    struct Edge
    {
        double x1, y1, x2, y2;
        int dir;
    };
    std::vector<Edge> edges;
    double minY = std::numeric_limits<double>::max(), maxY = std::numeric_limits<double>::lowest();
    for (const auto& poly : polygons) {
        if (poly.size() < 3)
            continue;
        for (size_t i = 0; i < poly.size(); ++i) {
            auto [x1, y1] = poly[i];
            auto [x2, y2] = poly[(i + 1) % poly.size()];
            // A single non-finite coordinate empties the whole result, not just its own polygon.
            if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
                return RegionData();
            // A horizontal edge adds no crossing, and its zero height would be a divisor in the
            // interpolation below.
            if (y1 == y2)
                continue;
            // Edges are stored with y1 < y2, which the row test relies on; dir keeps the original
            // direction for the winding sum.
            edges.push_back(y1 < y2 ? Edge{x1, y1, x2, y2, 1} : Edge{x2, y2, x1, y1, -1});
            minY = std::min({minY, y1, y2});
            maxY = std::max({maxY, y1, y2});
        }
    }
    RegionData out;
    if (edges.empty())
        return out;
    minY = std::max(minY, -kRowLimit);
    maxY = std::min(maxY, kRowLimit);
    const LONG rowFirst = static_cast<LONG>(std::floor(minY));
    const LONG rowLast = static_cast<LONG>(std::ceil(maxY));
    std::vector<std::pair<double, int>> crossings;
    for (LONG row = rowFirst; row <= rowLast; ++row) {
        const double yc = row + 0.5;
        crossings.clear();
        for (const auto& e : edges) {
            // The upper end counts and the lower one doesn't, so a vertex shared by two descending
            // edges is crossed once. If they meet at y = 2.5, row 2 takes only the lower edge.
            if (yc < e.y1 || yc >= e.y2)
                continue;
            crossings.emplace_back(e.x1 + (yc - e.y1) * (e.x2 - e.x1) / (e.y2 - e.y1), e.dir);
        }
        if (crossings.empty())
            continue;
        std::sort(crossings.begin(), crossings.end());
        Spans spans;
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            // WINDING adds up edge directions and is inside while the sum is not zero; otherwise
            // crossings are counted and an odd count is inside.
            winding += fillMode == WINDING ? crossings[i].second : 1;
            const bool in = fillMode == WINDING ? winding != 0 : (winding & 1) != 0;
            if (!in)
                continue;
            // Pixel x is inside when its centre x + 0.5 lies between the crossings.
            const double l = std::clamp(std::ceil(crossings[i].first - 0.5), -kRowLimit, kRowLimit);
            // A centre on the left crossing is in, one on the right crossing is out, so shapes
            // sharing an edge don't both claim a pixel. Crossings 1.2 and 4.5 give l = 1 and r =
            // 4, pixels 1 to 3.
            const double r = std::clamp(std::ceil(crossings[i + 1].first - 0.5), -kRowLimit, kRowLimit);
            if (r <= l)
                continue;
            Span s{static_cast<LONG>(l), static_cast<LONG>(r)};
            // Under WINDING the sum can go from 1 to 2 and stay inside, giving two touching
            // intervals that must become one span.
            if (!spans.empty() && spans.back().x2 >= s.x1)
                spans.back().x2 = std::max(spans.back().x2, s.x2);
            else
                spans.push_back(s);
        }
        if (!spans.empty())
            out.m_bands.push_back({row, row + 1, std::move(spans)});
    }
    out.Normalize();
    return out;
}

RegionData RegionData::FromEllipse(const RECT& r0)
{
    CRect r(r0);
    r.NormalizeRect();
    RegionData out;
    if (r.IsRectEmpty())
        return out;
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double a = r.Width() / 2.0, b = r.Height() / 2.0;
    for (LONG row = r.top; row < r.bottom && row - r.top < kRowLimit; ++row) {
        // Takes the ellipse's half width at the row's centre. For a 4 x 4 box at the origin, row 0
        // has dy = -0.75 and half about 1.32, which gives the span [1, 3); row 1 gives [0, 4).
        const double dy = (row + 0.5 - cy) / b;
        if (dy * dy > 1.0)
            continue;
        const double half = a * std::sqrt(1.0 - dy * dy);
        const LONG x1 = static_cast<LONG>(std::ceil(cx - half - 0.5));
        const LONG x2 = static_cast<LONG>(std::ceil(cx + half - 0.5));
        if (x2 > x1)
            out.m_bands.push_back({row, row + 1, {{x1, x2}}});
    }
    out.Normalize();
    return out;
}

RegionData RegionData::Combine(const RegionData& a, const RegionData& b, int op)
{
    if (op == RGN_COPY)
        return a;
    // The sweep of CombineSpans applied to rows: between neighbouring band edges both regions have
    // constant spans, so one lookup at ys[i] serves the whole strip.
    std::vector<LONG> ys;
    for (const auto& band : a.m_bands) {
        ys.push_back(band.y1);
        ys.push_back(band.y2);
    }
    for (const auto& band : b.m_bands) {
        ys.push_back(band.y1);
        ys.push_back(band.y2);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    static const Spans none;
    RegionData out;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const Spans* sa = SpansAt(a.m_bands, ys[i]);
        const Spans* sb = SpansAt(b.m_bands, ys[i]);
        Spans spans = CombineSpans(sa ? *sa : none, sb ? *sb : none, op);
        if (!spans.empty())
            out.m_bands.push_back({ys[i], ys[i + 1], std::move(spans)});
    }
    // Cuts may split rows that end up alike. The union of rows 0 to 10 and 5 to 15 with equal
    // spans comes out as three strips, merged here into one band.
    out.Normalize();
    return out;
}

// Drops empty bands and joins touching ones with equal spans. It doesn't sort: bands must already
// run top to bottom, as the builders produce them.
void RegionData::Normalize()
{
    std::vector<Band> merged;
    for (auto& band : m_bands) {
        if (band.spans.empty() || band.y2 <= band.y1)
            continue;
        if (!merged.empty() && merged.back().y2 == band.y1 && merged.back().spans == band.spans)
            merged.back().y2 = band.y2;
        else
            merged.push_back(std::move(band));
    }
    m_bands = std::move(merged);
}

bool RegionData::Contains(LONG x, LONG y) const
{
    const Spans* spans = SpansAt(m_bands, y);
    if (!spans)
        return false;
    for (const auto& s : *spans)
        if (x >= s.x1 && x < s.x2)
            return true;
    return false;
}

bool RegionData::Intersects(const RECT& r) const
{
    for (const auto& band : m_bands) {
        // Edges are half-open, so a band that merely touches r above or below doesn't count.
        if (band.y2 <= r.top || band.y1 >= r.bottom)
            continue;
        for (const auto& s : band.spans)
            if (s.x2 > r.left && s.x1 < r.right)
                return true;
    }
    return false;
}

RECT RegionData::Bounds() const
{
    if (m_bands.empty())
        return RECT{};
    // Band order gives top and bottom directly; left and right start at opposite extremes and are
    // narrowed by the outer spans of each band, which front() and back() need to be non-empty.
    RECT r{std::numeric_limits<LONG>::max(), m_bands.front().y1, std::numeric_limits<LONG>::min(), m_bands.back().y2};
    for (const auto& band : m_bands) {
        r.left = std::min(r.left, band.spans.front().x1);
        r.right = std::max(r.right, band.spans.back().x2);
    }
    return r;
}

int RegionData::Kind() const
{
    if (m_bands.empty())
        return NULLREGION;
    // Relies on merged bands: a plain rectangle left as several strips would be reported as
    // complex.
    return m_bands.size() == 1 && m_bands.front().spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void RegionData::Offset(LONG dx, LONG dy)
{
    // Moving everything by one amount keeps order, gaps and equal spans, so no Normalize is
    // needed.
    for (auto& band : m_bands) {
        band.y1 += dy;
        band.y2 += dy;
        for (auto& s : band.spans) {
            s.x1 += dx;
            s.x2 += dx;
        }
    }
}

std::vector<RECT> RegionData::Rects() const
{
    std::vector<RECT> out;
    // Rectangles come out top to bottom, then left to right, and don't overlap.
    for (const auto& band : m_bands)
        for (const auto& s : band.spans)
            out.push_back(RECT{s.x1, band.y1, s.x2, band.y2});
    return out;
}

bool RegionData::operator==(const RegionData& o) const
{
    // Comparing band by band is enough because each pixel set has one normalized form.
    if (m_bands.size() != o.m_bands.size())
        return false;
    for (size_t i = 0; i < m_bands.size(); ++i)
        if (m_bands[i].y1 != o.m_bands[i].y1 || m_bands[i].y2 != o.m_bands[i].y2 ||
            m_bands[i].spans != o.m_bands[i].spans)
            return false;
    return true;
}

} // namespace gdi_detail

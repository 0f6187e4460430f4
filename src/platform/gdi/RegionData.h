// Private to src/platform/gdi: exact pixel regions as horizontal bands of spans.
#pragma once

#include "platform/gdi/GdiTypes.h"

#include <vector>

namespace gdi_detail {

/// A set of pixels kept as bands: rows [y1, y2) that share the same sorted, disjoint spans
/// [x1, x2). Bands are sorted, disjoint, and neighbouring bands with equal spans are merged,
/// so two regions holding the same pixels compare equal.
class RegionData
{
public:
    struct Span
    {
        LONG x1 = 0, x2 = 0;
        bool operator==(const Span&) const = default;
    };
    struct Band
    {
        LONG y1 = 0, y2 = 0;
        std::vector<Span> spans;
    };

    RegionData() = default;
    static RegionData FromRect(const RECT& r);
    /// Pixels whose centres lie inside the polygon under the fill rule (ALTERNATE or WINDING).
    static RegionData FromPolygons(const std::vector<std::vector<POINT>>& polygons, int fillMode);
    /// The same for points given in real numbers (paths).
    static RegionData FromPolygonsD(const std::vector<std::vector<std::pair<double, double>>>& polygons, int fillMode);
    /// Pixels whose centres lie in the ellipse inscribed in r.
    static RegionData FromEllipse(const RECT& r);

    /// RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF of a and b.
    static RegionData Combine(const RegionData& a, const RegionData& b, int op);

    bool IsEmpty() const { return m_bands.empty(); }
    bool Contains(LONG x, LONG y) const;
    /// Whether any pixel of r belongs to the region.
    bool Intersects(const RECT& r) const;
    RECT Bounds() const;
    /// NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Kind() const;
    void Offset(LONG dx, LONG dy);
    const std::vector<Band>& Bands() const { return m_bands; }
    /// The region as rectangles (one per span of each band).
    std::vector<RECT> Rects() const;
    bool operator==(const RegionData& o) const;

private:
    void Normalize();
    std::vector<Band> m_bands;
};

} // namespace gdi_detail

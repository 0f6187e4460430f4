// CPolygon: a ring or a polyline of points in a coordinate system, with clipping by a rectangle.
#pragma once

#include "siblings/cobrant/TXYZPts.h"

#include <vector>

class CTExtents;

/// A closed ring (the last point joins the first; a repeated first point at the end is allowed)
/// or an open polyline.
class CPolygon : public CTXYZPts
{
public:
    explicit CPolygon(bool closed = true) : m_bClosed(closed) {}
    bool IsClosed() const { return m_bClosed; }

    /// Cuts the figure by the rectangle of extents, whose coordinates are taken to be in the
    /// figure's own system. A ring gives at most one ring (without a repeated closing point),
    /// running along the rectangle's edges where it was cut; a polyline gives one polyline for
    /// every stretch inside. Z values are interpolated where a segment is cut (an unset Z stays
    /// unset). Pieces of fewer than two distinct points are dropped. The pieces take the
    /// figure's system and are appended to pieces. Returns 0, or kBadExtents (393) when the
    /// extents hold no rectangle.
    int Clip(const CTExtents& extents, std::vector<CPolygon>& pieces) const;

private:
    bool m_bClosed;
};

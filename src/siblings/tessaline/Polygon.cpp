/*
 * Cuts a ring or an open polyline by an upright rectangle and appends what is left to the caller's
 * list. Clip checks the extents and copies the points; a closed figure then goes through ClipRing,
 * which trims it by one edge after another, while an open one goes segment by segment through
 * ClipSegment and is gathered into runs. Both ways end in the emit lambda, which builds the
 * pieces.
 */
#include "siblings/tessaline/Polygon.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TExtents.h"

#include <algorithm>

namespace {

struct Box
{
    double left, bottom, right, top;
};

XYZPt Between(const XYZPt& a, const XYZPt& b, double t)
{
    // Z is worked out only when both ends have one, so the kUnsetZ marker never enters the
    // arithmetic.
    XYZPt p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, kUnsetZ};
    if (a.z != kUnsetZ && b.z != kUnsetZ)
        p.z = a.z + (b.z - a.z) * t;
    return p;
}

bool SameXY(const XYZPt& a, const XYZPt& b)
{
    return a.x == b.x && a.y == b.y;
}

void AppendDistinct(std::vector<XYZPt>& points, const XYZPt& p)
{
    if (points.empty() || !SameXY(points.back(), p))
        points.push_back(p);
}

// One edge of the rectangle for the ring clipper: which side is inside and where a segment
// crosses it.
enum class Edge { Left, Right, Bottom, Top };

bool InsideEdge(const XYZPt& p, Edge edge, const Box& box)
{
    switch (edge) {
    case Edge::Left: return p.x >= box.left;
    case Edge::Right: return p.x <= box.right;
    case Edge::Bottom: return p.y >= box.bottom;
    case Edge::Top: return p.y <= box.top;
    }
    return false;
}

// The ends must lie on different sides of the edge, which keeps the divisor from being zero. With
// left = 0, a.x = -5 and b.x = 15, t is 5 / 20 = 0.25.
XYZPt Crossing(const XYZPt& a, const XYZPt& b, Edge edge, const Box& box)
{
    double t = 0;
    switch (edge) {
    case Edge::Left: t = (box.left - a.x) / (b.x - a.x); break;
    case Edge::Right: t = (box.right - a.x) / (b.x - a.x); break;
    case Edge::Bottom: t = (box.bottom - a.y) / (b.y - a.y); break;
    case Edge::Top: t = (box.top - a.y) / (b.y - a.y); break;
    }
    XYZPt p = Between(a, b, t);
    // The crossing lies exactly on the edge, whatever the rounding of t.
    if (edge == Edge::Left) p.x = box.left;
    if (edge == Edge::Right) p.x = box.right;
    if (edge == Edge::Bottom) p.y = box.bottom;
    if (edge == Edge::Top) p.y = box.top;
    return p;
}

// Sutherland and Hodgman: the ring is cut by each edge of the rectangle in turn.
std::vector<XYZPt> ClipRing(std::vector<XYZPt> ring, const Box& box)
{
    for (Edge edge : {Edge::Left, Edge::Right, Edge::Bottom, Edge::Top}) {
        if (ring.empty())
            break;
        std::vector<XYZPt> out;
        // Index 0 looks back to the last point, which closes the ring. A crossing goes in before
        // the current point to keep the order round the ring.
        for (size_t i = 0; i < ring.size(); ++i) {
            const XYZPt& current = ring[i];
            const XYZPt& previous = ring[(i + ring.size() - 1) % ring.size()];
            const bool in = InsideEdge(current, edge, box);
            if (in != InsideEdge(previous, edge, box))
                AppendDistinct(out, Crossing(previous, current, edge, box));
            if (in)
                AppendDistinct(out, current);
        }
        while (out.size() > 1 && SameXY(out.front(), out.back()))
            out.pop_back();
        ring.swap(out);
    }
    return ring;
}

// Liang and Barsky: the part of segment a-b inside the rectangle, as parameters t0 <= t1.
bool ClipSegment(const XYZPt& a, const XYZPt& b, const Box& box, double& t0, double& t1)
{
    t0 = 0;
    t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - box.left, box.right - a.x, a.y - box.bottom, box.top - a.y};
    // A negative p means the segment enters across that side and may raise t0; a positive p means
    // it leaves and may lower t1. For a box from 0 to 10 and the segment (-5,5) to (15,5), left
    // gives -5 / -20 = 0.25 and right gives 15 / 20 = 0.75.
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side: it is wholly outside when q is negative, and
        // otherwise the side sets no limit.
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
        if (t0 > t1)
            return false;
    }
    return true;
}

} // namespace

int CPolygon::Clip(const CTExtents& extents, std::vector<CPolygon>& pieces) const
{
    double top = 0, bottom = 0, right = 0, left = 0;
    if (!extents.getExtents(top, bottom, right, left) || left > right || bottom > top)
        return cobrant::kBadExtents;
    const Box box{left, bottom, right, top};

    std::vector<XYZPt> points(GetData(), GetData() + GetSize());
    auto emit = [&](const std::vector<XYZPt>& figure) {
        // A polyline that only touches a corner yields one point and is dropped here.
        if (figure.size() < 2)
            return;
        CPolygon piece(m_bClosed);
        piece.SetCoordSys(GetCoordSys());
        for (const XYZPt& p : figure)
            piece.Add(p);
        pieces.push_back(std::move(piece));
    };

    if (m_bClosed) {
        if (points.size() > 1 && SameXY(points.front(), points.back()))
            points.pop_back();
        emit(ClipRing(points, box));
        return cobrant::kSuccess;
    }

    std::vector<XYZPt> run;
    for (size_t i = 1; i < points.size(); ++i) {
        double t0 = 0, t1 = 0;
        if (!ClipSegment(points[i - 1], points[i], box, t0, t1)) {
            emit(run);
            run.clear();
            continue;
        }
        const XYZPt start = t0 > 0 ? Between(points[i - 1], points[i], t0) : points[i - 1];
        const XYZPt end = t1 < 1 ? Between(points[i - 1], points[i], t1) : points[i];
        if (!run.empty() && !SameXY(run.back(), start)) {
            emit(run);
            run.clear();
        }
        AppendDistinct(run, start);
        AppendDistinct(run, end);
        // The segment leaves before its end, so the run is closed; a later re-entry would
        // otherwise be joined to it by a false line.
        if (t1 < 1) {
            emit(run);
            run.clear();
        }
    }
    emit(run);
    return cobrant::kSuccess;
}

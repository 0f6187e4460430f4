/*
 * Turns the nodes of a line or polygon entity into a smooth sampled curve, built from cubic pieces
 * between neighbouring control points. Setup fixes tension and sampling step; ApplySpline then
 * collects the control points, adds one phantom at each end and threads the curve through them
 * into an object it owns. GetSplinedObject, ReplaceGeometry and DistanceToSpline work on that held
 * curve, so they need an ApplySpline that succeeded. Without a curve they give null, change
 * nothing and return DBL_MAX respectively.
 */
#include "tools/EntitySpline.h"

#include "siblings/entivel/Entity.h"
#include "siblings/pontrel/SpatialMath.h"
#include "siblings/tessaline/Polygon.h"
#include "siblings/tessaline/Polyline.h"

#include <cfloat>
#include <cmath>

namespace {

// The control-point array grows in blocks of this many records.
constexpr size_t kControlPtGrowth = 256;
// Tolerance handed to the point-to-segment distance.
constexpr double kSegmentTolerance = 1e-5;

} // namespace

CEntitySpline::CEntitySpline() = default;

CEntitySpline::~CEntitySpline() = default;

// A level outside 0 to 5 keeps the previous level and tension, but the new step is still taken.
// Level 2 with step 0.5 gives tension 0.4 and a step of 0.5 * 2 = 1.0; levels 3 to 5 leave the
// step alone. Level 0 gives tension 0, which makes the slopes vanish and the pieces straight, and
// it skips the division by the level.
void CEntitySpline::Setup(int level, double step)
{
    if (level >= 0 && level <= 5) {
        m_nSmoothingLevel = level;
        m_dTension = level / 5.0;
    }
    m_dSamplingStep = step;
    // Lower levels sample more coarsely: the step is widened by 5 / level in whole numbers.
    if (m_nSmoothingLevel != 0)
        m_dSamplingStep *= 5 / m_nSmoothingLevel;
}

// A null entity or one with a shape object is refused while an earlier curve is still held; any
// later refusal leaves no curve.
bool CEntitySpline::ApplySpline(const CEntity* entity, bool asPolygon)
{
    if (!entity || entity->GetSDO())
        return false;
    FreeSplinedObject();
    // A step that is not positive would walk the parameter away from the next control point
    // for ever.
    if (!(m_dSamplingStep >= m_dTolerance) || !std::isfinite(m_dSamplingStep))
        return false;
    const int geometry = entity->GetGeometryType();
    if ((geometry != mpLine && geometry != mpPolygon) || entity->GetNodes().Count() < 3)
        return false;
    // Only a line not requested as a polygon yields a polyline; a polygon entity yields a polygon
    // whatever the flag says.
    if (geometry == mpLine && !asPolygon) {
        m_nGeometry = mpLine;
        m_pSplinedObject = std::make_unique<CPolyline>();
    } else {
        m_nGeometry = mpPolygon;
        m_pSplinedObject = std::make_unique<CPolygon>();
    }
    if (!GetSplineControlPts(*entity) || !ThreadSpline()) {
        // ThreadSpline may fail midway, so the part already drawn is dropped.
        FreeSplinedObject();
        return false;
    }
    return true;
}

// The pointer stays owned by this object and dies with the next rebuild. The kind is meaningful
// only when the pointer is not null.
CTXYZPts* CEntitySpline::GetSplinedObject(mpGeometryTypes& kind) const
{
    kind = m_nGeometry;
    return m_pSplinedObject.get();
}

void CEntitySpline::ReplaceGeometry(CEntity* entity) const
{
    // Without a curve the entity keeps its nodes: clearing them would lose the outline.
    if (!entity || !m_pSplinedObject)
        return;
    // The curve replaces the nodes of all parts and is written as one run with z 0, since it was
    // built from x and y alone.
    entity->GetNodes().ClearAllParts();
    entity->PreAllocateNodes(m_pSplinedObject->GetSize());
    for (int index = 0; index < m_pSplinedObject->GetSize(); ++index) {
        const XYZPt& point = m_pSplinedObject->GetAt(index);
        entity->AddNode(point.x, point.y, 0.0);
    }
}

// Compares squared distances over all segments of the curve and takes the root once at the end.
double CEntitySpline::DistanceToSpline(double x, double y) const
{
    if (!m_pSplinedObject || m_pSplinedObject->GetSize() < 3)
        return DBL_MAX;
    double smallest = 1e30;
    for (int index = 1; index < m_pSplinedObject->GetSize(); ++index) {
        const XYZPt& from = m_pSplinedObject->GetAt(index - 1);
        const XYZPt& to = m_pSplinedObject->GetAt(index);
        double sqDistance = 0.0;
        if (SM32_PointToLineSegSqDist(x, y, from.x, from.y, to.x, to.y, kSegmentTolerance, &sqDistance) == SM32_OK &&
            sqDistance < smallest)
            smallest = sqDistance;
    }
    return std::sqrt(smallest);
}

void CEntitySpline::FreeSplinedObject()
{
    m_pSplinedObject.reset();
}

// Gives the slopes at the two inner points of a window. Each is the mean of the two adjoining
// chord slopes, the chord over the shorter interval weighing more, scaled by the tension: slopes 4
// and 0 over intervals 1 and 3 give (4 * 3 + 0 * 1) / 4 = 3 at tension 1. A return of 1 means an
// interval sum was too small to divide by, and the outputs may then be incomplete.
int CEntitySpline::GetBesselSlopes(const Slope& m0, const Slope& m1, const Slope& m2, double t0, double t1,
                                   double t2, double t3, Slope& s1, Slope& s2) const
{
    const double h0 = t1 - t0;
    const double h1 = t2 - t1;
    const double h2 = t3 - t2;
    if (std::fabs(h0 + h1) < m_dTolerance)
        return 1;
    s1.x = (m0.x * h1 + m1.x * h0) * m_dTension / (h0 + h1);
    s1.y = (m0.y * h1 + m1.y * h0) * m_dTension / (h0 + h1);
    if (std::fabs(h1 + h2) < m_dTolerance)
        return 1;
    s2.x = (m1.x * h2 + m2.x * h1) * m_dTension / (h1 + h2);
    s2.y = (m1.y * h2 + m2.y * h1) * m_dTension / (h1 + h2);
    return 0;
}

// Yields p1 at t1 and p2 at t2, leaving with slope s1 and arriving with s2. With zero slopes,
// values 0 and 4 give 2 halfway. An interval that is nearly zero returns 1 and leaves out
// untouched.
int CEntitySpline::HermiteCubic(double t1, double t2, double p1, double p2, double s1, double s2, double t,
                                double& out)
{
    const double h = t2 - t1;
    if (std::fabs(h) < 1e-15)
        return 1;
    const double a = t - t1;
    const double b = t - t2;
    const double h2 = h * h;
    const double h3 = h2 * h;
    out = 2.0 * (h / 2.0 + a) * b * b * p1 / h3 - 2.0 * a * a * (b - h / 2.0) * p2 / h3 + a * b * b * s1 / h2 +
          a * a * b * s2 / h2;
    return 0;
}

bool CEntitySpline::GetSplineControlPts(const CEntity& entity)
{
    const CNodes& nodes = entity.GetNodes();
    if (nodes.Count() < 3)
        return false;
    m_ControlPts.clear();
    // Two more than the nodes, for the phantoms, then rounded up to whole blocks: 10 nodes reserve
    // 256 records, 255 nodes reserve 512.
    const size_t needed = static_cast<size_t>(nodes.Count()) + 2;
    m_ControlPts.reserve((needed + kControlPtGrowth - 1) / kControlPtGrowth * kControlPtGrowth);
    m_ControlPts.emplace_back(); // the leading phantom, filled in below

    // The nodes of every part in order; a node nearer than the tolerance to the last kept
    // point adds nothing to the outline.
    for (int part = 0; part < nodes.PartCount(); ++part) {
        for (int index = 0; index < nodes.NodeCount(part); ++index) {
            const CNode& node = *nodes.Item(index, part);
            // Only the phantom is present, so this first node has no predecessor to measure from;
            // its distance is filled in once the phantom is known.
            if (m_ControlPts.size() == 1) {
                m_ControlPts.push_back({node.GetX(), node.GetY(), 0.0, 0.0});
                continue;
            }
            const ControlPt& last = m_ControlPts.back();
            const double distance = std::hypot(node.GetX() - last.x, node.GetY() - last.y);
            if (distance >= m_dTolerance)
                m_ControlPts.push_back({node.GetX(), node.GetY(), 0.0, distance});
        }
    }
    // Four records are the phantom and three distinct points, the least a curve is built from.
    if (m_ControlPts.size() < 4)
        return false;

    const size_t count = m_ControlPts.size();
    const ControlPt first = m_ControlPts[1];
    const ControlPt second = m_ControlPts[2];
    const ControlPt last = m_ControlPts[count - 1];
    ControlPt& phantom = m_ControlPts[0];
    if (std::fabs(first.x - last.x) >= m_dTolerance || std::fabs(first.y - last.y) >= m_dTolerance) {
        // Open outline: each end is continued by the mirror of its neighbour.
        phantom = {2.0 * first.x - second.x, 2.0 * first.y - second.y, 0.0, 0.0};
        // The mirror lies as far from the first point as the second does: first (0, 0) and second
        // (3, 4) put the phantom at (-3, -4), 5 away.
        m_ControlPts[1].distance = std::hypot(first.x - phantom.x, first.y - phantom.y);
        const ControlPt& beforeLast = m_ControlPts[count - 2];
        const double x = 2.0 * last.x - beforeLast.x;
        const double y = 2.0 * last.y - beforeLast.y;
        m_ControlPts.push_back({x, y, 0.0, std::hypot(x - last.x, y - last.y)});
    } else {
        // Closed outline: the curve runs on through the closing point, so the point before
        // it leads and the second point trails.
        const ControlPt& beforeLast = m_ControlPts[count - 2];
        phantom = {beforeLast.x, beforeLast.y, 0.0, 0.0};
        // The phantom repeats the point before the closing one, so the way to the first point is
        // the closing chord. A B C A becomes C A B C A B.
        m_ControlPts[1].distance = last.distance;
        m_ControlPts.push_back(second);
    }
    return true;
}

// Walks the points with the accumulated chord length as parameter: distances 0, 5 and 5 give t0 =
// 0, t1 = 5 and t2 = 10. Returns false at any interval too short to divide by.
bool CEntitySpline::ThreadSpline()
{
    const std::vector<ControlPt>& points = m_ControlPts;
    if (points.size() < 5)
        return false;
    double t0 = points[0].distance;
    double t1 = t0 + points[1].distance;
    double t2 = t1 + points[2].distance;
    if (t1 - t0 < m_dTolerance || t2 - t1 < m_dTolerance)
        return false;
    Slope m0{(points[1].x - points[0].x) / (t1 - t0), (points[1].y - points[0].y) / (t1 - t0)};
    Slope m1{(points[2].x - points[1].x) / (t2 - t1), (points[2].y - points[1].y) / (t2 - t1)};

    // The curve starts at the first real point; the phantoms only shape the end slopes and are not
    // drawn.
    AddCurvePoint(points[1].x, points[1].y);
    double t = t1 + m_dSamplingStep;
    // Each window P0..P3 draws the piece between its inner points P1 and P2.
    for (size_t last = 3; last < points.size(); ++last) {
        const ControlPt& p1 = points[last - 2];
        const ControlPt& p2 = points[last - 1];
        const ControlPt& p3 = points[last];
        const double h2 = p3.distance;
        if (h2 < m_dTolerance)
            return false;
        const double t3 = t2 + h2;
        const Slope m2{(p3.x - p2.x) / h2, (p3.y - p2.y) / h2};
        Slope s1;
        Slope s2;
        if (GetBesselSlopes(m0, m1, m2, t0, t1, t2, t3, s1, s2) != 0)
            return false;
        // The parameter is not restarted for each piece. With step 2 and a piece from 5 to 10,
        // samples fall at 7 and 9, and the next piece begins with 11. A piece shorter than the
        // step may get no sample.
        while (t < t2) {
            double x = 0.0;
            double y = 0.0;
            if (HermiteCubic(t1, t2, p1.x, p2.x, s1.x, s2.x, t, x) != 0 ||
                HermiteCubic(t1, t2, p1.y, p2.y, s1.y, s2.y, t, y) != 0)
                return false;
            AddCurvePoint(x, y);
            // Far from the origin a small step may not move the parameter at all.
            const double next = t + m_dSamplingStep;
            if (!(next > t))
                return false;
            t = next;
        }
        // Samples usually step over the control points; this puts each one into the curve exactly.
        if (m_nAddControlPts)
            AddCurvePoint(p2.x, p2.y);
        // Slides the window by one point. The assignments must run in this order, as each takes
        // the value that the next one overwrites.
        t0 = t1;
        t1 = t2;
        t2 = t3;
        m0 = m1;
        m1 = m2;
    }
    return true;
}

// Skips a point closer than the tolerance to the previous one, so a control point that coincides
// with the sample before it is not doubled. The curve object must already exist, which ApplySpline
// sees to before threading.
void CEntitySpline::AddCurvePoint(double x, double y)
{
    const int size = m_pSplinedObject->GetSize();
    if (size > 0) {
        const XYZPt& previous = m_pSplinedObject->GetAt(size - 1);
        const double dx = x - previous.x;
        const double dy = y - previous.y;
        if (dx * dx + dy * dy < m_dTolerance * m_dTolerance)
            return;
    }
    m_pSplinedObject->Add(x, y, 0.0);
}

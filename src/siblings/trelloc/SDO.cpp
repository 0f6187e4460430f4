/*
 * Geometry and storage for drawing objects: circles, ellipses, lines, polygons, rectangles and
 * text. A shape is defined by m_Points and the sizes its type adds; m_Box is derived from these
 * and has to be recalculated after they change, since IntersectsPolygon rejects by it. Tests
 * against a shape mostly run on the polyline from GetOutline, while circles and ellipses answer
 * DistanceTo from their exact form. A stored record is the common part from SerializeBase followed
 * by the type's own fields, and reading follows the order of writing.
 */
#include "siblings/trelloc/SDO.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/cobrant/TTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
// Points and counts above this in a record are taken as damage, not allocated.
constexpr DWORD_PTR kMaxPoints = 16u * 1024u * 1024u;
constexpr BYTE kRecordVersion = 1;

// Turns (x, y) counter-clockwise about the origin with y upwards: (1, 0) at 90 degrees becomes (0,
// 1). The negated angle undoes the turn, which is how the ellipse code gets into the ellipse's own
// axes.
SDOPt Rotate(double x, double y, double degrees)
{
    const double a = degrees * kDegToRad;
    return SDOPt{x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
}

double SegmentDistance(const SDOPt& p, const SDOPt& a, const SDOPt& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // t is the place of the foot along the segment, from 0 at a to 1 at b. For a (0,0), b (10,0)
    // and p (13,4) it is 1.3, clamped to 1, so the distance is measured to b and is 5. A segment
    // without length uses t = 0, the distance to a, and avoids dividing by zero.
    double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Even-odd test: each edge crossed by a ray from p towards larger x flips the answer. The edge
// from the last point to the first is included, so the ring may be given open or closed.
bool PointInRing(const SDOPt& p, const std::vector<SDOPt>& ring)
{
    bool inside = false;
    const size_t n = ring.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const SDOPt& a = ring[i];
        const SDOPt& b = ring[j];
        // One end counts as above only when strictly above p. A ray through a corner is therefore
        // not counted twice by edges passing through it, and horizontal edges drop out before the
        // division by b.y - a.y.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// Positive when b lies to the left of the direction from o to a, with y upwards, negative to the
// right, 0 on the line. For o (0,0), a (1,0), b (0,1) it is 1.
double Cross(const SDOPt& o, const SDOPt& a, const SDOPt& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool SegmentsCross(const SDOPt& a, const SDOPt& b, const SDOPt& c, const SDOPt& d)
{
    const double d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
    // Opposite signs mean the ends of one segment lie on different sides of the other's line, and
    // this must hold both ways. Collinear segments give zeros and fail here, so their overlap is
    // left to the end point distances below.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    // Touching counts as crossing.
    return SegmentDistance(a, c, d) == 0.0 || SegmentDistance(b, c, d) == 0.0 || SegmentDistance(c, a, b) == 0.0 ||
           SegmentDistance(d, a, b) == 0.0;
}

void ReadPoints(CArchive& ar, std::vector<SDOPt>& points)
{
    const DWORD_PTR count = ar.ReadCount();
    // Every point takes 16 bytes, so a count the whole file cannot hold is damage.
    const CFile* file = ar.GetFile();
    // The limit is tested first, so count * 16 is only worked out for counts up to 16M, where it
    // stays at or below 256 MB and cannot overflow. Both tests must come before assign, which
    // allocates for the full count.
    if (count > kMaxPoints || (file && count * 16 > file->GetLength()))
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    points.assign(count, SDOPt{});
    for (auto& p : points)
        ar >> p.x >> p.y;
}

// Writes or checks the version byte that starts every record. A version of 0 or above
// kRecordVersion throws before other fields are read. The number read is not handed back, so a
// second record layout would need a way to pass it on.
void CheckVersion(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << kRecordVersion;
        return;
    }
    BYTE version = 0;
    ar >> version;
    if (version == 0 || version > kRecordVersion)
        AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
}

void SerializeInt32(CArchive& ar, int& value)
{
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(value);
    } else {
        LONG read = 0;
        ar >> read;
        value = read;
    }
}

} // namespace

// --- SDOBox ----------------------------------------------------------------------------------

void SDOBox::Add(double x, double y)
{
    // Only ever grows the box, so a recalculation has to start from a fresh SDOBox.
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
}

bool SDOBox::Intersects(const SDOBox& other) const
{
    // Shared edges count: x ranges 0 to 5 and 5 to 8 intersect. An empty box intersects nothing.
    return !IsEmpty() && !other.IsEmpty() && minX <= other.maxX && other.minX <= maxX && minY <= other.maxY &&
           other.minY <= maxY;
}

bool SDOBox::Contains(const SDOBox& other) const
{
    return !IsEmpty() && !other.IsEmpty() && other.minX >= minX && other.maxX <= maxX && other.minY >= minY &&
           other.maxY <= maxY;
}

// --- Descriptions ----------------------------------------------------------------------------

void CSDOLineDesc::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << static_cast<DWORD>(m_Color);
    else {
        // The colour passes through a DWORD in both directions, so the stored width does not
        // depend on the type of m_Color.
        DWORD colour = 0;
        ar >> colour;
        m_Color = colour;
    }
    SerializeInt32(ar, m_nStyle);
    SerializeInt32(ar, m_nWidth);
}

void CSDOFillDesc::Serialize(CArchive& ar)
{
    SerializeInt32(ar, m_nType);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(m_ForeColor) << static_cast<DWORD>(m_BackColor) << m_bOn;
    } else {
        DWORD fore = 0, back = 0;
        ar >> fore >> back >> m_bOn;
        m_ForeColor = fore;
        m_BackColor = back;
    }
    SerializeInt32(ar, m_nHatch);
}

void CSDOArrowheadDesc::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_dLength;
    else
        ar >> m_dLength;
    SerializeInt32(ar, m_nAngle);
    SerializeInt32(ar, m_nStartWidth);
    SerializeInt32(ar, m_nEndWidth);
}

// --- CSDO ------------------------------------------------------------------------------------

CSDO::CSDO(SDOType type) : m_Type(type) {}

// Written by hand because m_pFill is a unique_ptr: the copy gets its own fill. A new member has to
// be added here and in operator=, and where it matters in Equals and SerializeBase too.
CSDO::CSDO(const CSDO& other)
    : m_nSizeUnits(other.m_nSizeUnits), m_nSecondSizeUnits(other.m_nSecondSizeUnits), m_nAreaUnits(other.m_nAreaUnits),
      m_Type(other.m_Type), m_dwID(other.m_dwID), m_Points(other.m_Points), m_Box(other.m_Box),
      m_LineDesc(other.m_LineDesc), m_pFill(other.m_pFill ? std::make_unique<CSDOFillDesc>(*other.m_pFill) : nullptr)
{
}

CSDO& CSDO::operator=(const CSDO& other)
{
    if (this != &other) {
        m_nSizeUnits = other.m_nSizeUnits;
        m_nSecondSizeUnits = other.m_nSecondSizeUnits;
        m_nAreaUnits = other.m_nAreaUnits;
        // The type is copied with the rest, so an assignment through CSDO references needs both
        // objects to be of the same class.
        m_Type = other.m_Type;
        m_dwID = other.m_dwID;
        m_Points = other.m_Points;
        m_Box = other.m_Box;
        m_LineDesc = other.m_LineDesc;
        m_pFill = other.m_pFill ? std::make_unique<CSDOFillDesc>(*other.m_pFill) : nullptr;
    }
    return *this;
}

// The caller owns the new object. An unknown type gives null rather than an exception, so the
// result needs a check before use.
CSDO* CSDO::CreateOfType(int type)
{
    switch (type) {
    case sdoCircle: return new CSDOCircle;
    case sdoEllipse: return new CSDOEllipse;
    case sdoLine: return new CSDOLine;
    case sdoPolygon: return new CSDOPolygon;
    case sdoRectangle: return new CSDORectangle;
    case sdoText: return new CSDOText;
    default: return nullptr;
    }
}

void CSDO::SetPointList(const std::vector<SDOPt>& points)
{
    m_Points = points;
    CalculateBoundingBox();
}

void CSDO::CalculateBoundingBox()
{
    m_Box = SDOBox{};
    for (const auto& p : m_Points)
        m_Box.Add(p.x, p.y);
}

void CSDO::GetBoundingBox(double& minX, double& minY, double& maxX, double& maxY) const
{
    minX = m_Box.minX;
    minY = m_Box.minY;
    maxX = m_Box.maxX;
    maxY = m_Box.maxY;
}

// False tells GetOutline that the shape has no curve to sample and that its points are the
// outline.
bool CSDO::GetPointOnLocus(double, SDOPt&) const
{
    return false;
}

void CSDO::GetOutline(std::vector<SDOPt>& points) const
{
    points.clear();
    // The first call both asks whether the shape has a locus and stores the point at 0 degrees.
    // With steps of 3 degrees up to 357 and the closing point this makes 121 points. The chords
    // run slightly inside a curve, by about 0.034 at a radius of 100.
    if (GetPointOnLocus(0.0, points.emplace_back())) {
        for (int degrees = 3; degrees < 360; degrees += 3)
            GetPointOnLocus(degrees, points.emplace_back());
        points.push_back(points.front());
        return;
    }
    // This also throws away the element the failed call above left in points.
    points = m_Points;
    // Closing the ring lets loops over neighbouring points include the last edge.
    if (IsClosed() && !points.empty() && !(points.front() == points.back()))
        points.push_back(points.front());
}

double CSDO::DistanceTo(double x, double y) const
{
    std::vector<SDOPt> outline;
    GetOutline(outline);
    const SDOPt p{x, y};
    // DBL_MAX stands for "no geometry", so such an object loses every nearest comparison.
    if (outline.empty())
        return DBL_MAX;
    if (IsClosed() && outline.size() >= 3 && PointInRing(p, outline))
        return 0.0;
    // A single point has no segments; without this case the loop below would not run and DBL_MAX
    // would come back.
    if (outline.size() == 1)
        return std::hypot(x - outline[0].x, y - outline[0].y);
    double best = DBL_MAX;
    for (size_t i = 1; i < outline.size(); ++i)
        best = std::min(best, SegmentDistance(p, outline[i - 1], outline[i]));
    return best;
}

bool CSDO::IntersectsPolygon(const std::vector<SDOPt>& ring) const
{
    if (ring.size() < 3)
        return false;
    SDOBox ringBox;
    for (const auto& p : ring)
        ringBox.Add(p.x, p.y);
    // Cheap rejection before the outline is built; it relies on m_Box being up to date.
    if (!ringBox.Intersects(m_Box))
        return false;
    std::vector<SDOPt> outline;
    GetOutline(outline);
    for (const auto& p : outline)
        if (PointInRing(p, ring))
            return true;
    // Catches a ring lying wholly inside a closed object, where no outline point is in the ring
    // and no edges meet.
    if (IsClosed())
        for (const auto& p : ring)
            if (DistanceTo(p.x, p.y) == 0.0)
                return true;
    // Needed for shapes that cross like two bars, with no corner of either inside the other. Only
    // consecutive ring points form edges here, so the ring has to repeat its first point at the
    // end for its closing edge to be tested.
    for (size_t i = 1; i < outline.size(); ++i)
        for (size_t j = 1; j < ring.size(); ++j)
            if (SegmentsCross(outline[i - 1], outline[i], ring[j - 1], ring[j]))
                return true;
    return false;
}

// Keeps a copy, so the caller's description may go away afterwards; null removes the fill.
void CSDO::SetFillDesc(const CSDOFillDesc* fill)
{
    m_pFill = fill ? std::make_unique<CSDOFillDesc>(*fill) : nullptr;
}

void CSDO::Offset(double dx, double dy)
{
    for (auto& p : m_Points) {
        p.x += dx;
        p.y += dy;
    }
    CalculateBoundingBox();
}

int CSDO::Transform(const CTTransform& transform, const CTLengthUnit& fromUnit, const CTLengthUnit& toUnit)
{
    // An object without points reports success with its sizes unscaled, as there is no place to
    // measure the change of length.
    if (m_Points.empty())
        return 0;
    std::vector<XYZPt> moved;
    moved.reserve(m_Points.size());
    for (const auto& p : m_Points)
        moved.push_back(XYZPt{p.x, p.y, kUnsetZ});
    // The points are transformed in a copy, so a failure code leaves the object as it was.
    if (const int code = transform.forward(moved.data(), moved.size()); code != 0)
        return code;

    // Sizes follow the change of length the transform makes at the first point, measured over
    // a step as long as the object (a unit step for objects without extent).
    double step = std::max(m_Box.maxX - m_Box.minX, m_Box.maxY - m_Box.minY);
    // The negated comparison also sends NaN to the unit step.
    if (!(step > 0.0) || step == DBL_MAX || std::isinf(step))
        step = 1.0;
    // Fallback for when the probe below fails or measures nothing useful: from metres to
    // kilometres it is 1 / 1000, so a width of 500 becomes 0.5.
    double factor = fromUnit.getMetersPerUnit() / toUnit.getMetersPerUnit();
    double x0, y0, z0, x1, y1, z1;
    const XYZPt first{m_Points[0].x, m_Points[0].y, kUnsetZ};
    if (transform.forward(first.x, first.y, kUnsetZ, x0, y0, z0) == 0 &&
        transform.forward(first.x + step, first.y, kUnsetZ, x1, y1, z1) == 0) {
        // A step of 10 whose ends land 25 apart gives a factor of 2.5. Only the x direction is
        // measured, and the one factor serves all sizes.
        const double measured = std::hypot(x1 - x0, y1 - y0) / step;
        if (measured > 0.0 && std::isfinite(measured))
            factor = measured;
    }
    for (size_t i = 0; i < m_Points.size(); ++i)
        m_Points[i] = SDOPt{moved[i].x, moved[i].y};
    // The box comes last because it depends on both the new points and the new sizes.
    ScaleSizes(factor);
    CalculateBoundingBox();
    return 0;
}

void CSDO::SerializeBase(CArchive& ar)
{
    CheckVersion(ar);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(m_dwID);
        ar.WriteCount(m_Points.size());
        for (const auto& p : m_Points)
            ar << p.x << p.y;
        // The flag goes ahead of the descriptions so that a reader knows whether a fill record
        // follows the line description.
        ar << static_cast<bool>(m_pFill);
    } else {
        DWORD id = 0;
        ar >> id;
        m_dwID = id;
        ReadPoints(ar, m_Points);
        bool hasFill = false;
        ar >> hasFill;
        // Creates the fill that Serialize fills in below; a false flag drops the one the object
        // had before loading.
        m_pFill = hasFill ? std::make_unique<CSDOFillDesc>() : nullptr;
    }
    m_LineDesc.Serialize(ar);
    if (m_pFill)
        m_pFill->Serialize(ar);
    SerializeInt32(ar, m_nSizeUnits);
    SerializeInt32(ar, m_nSecondSizeUnits);
    SerializeInt32(ar, m_nAreaUnits);
}

void CSDO::Serialize(CArchive& ar)
{
    SerializeBase(ar);
    // Enough for types whose box depends on the points alone. Types with sizes of their own call
    // SerializeBase instead and recalculate once those are read.
    if (ar.IsLoading())
        CalculateBoundingBox();
}

bool CSDO::Equals(const CSDO& other) const
{
    // Fills match when both are absent or both are present with equal contents; the pointers
    // themselves are not compared. m_Box is left out below because it follows from the other data.
    const bool fillsEqual = (!m_pFill && !other.m_pFill) || (m_pFill && other.m_pFill && *m_pFill == *other.m_pFill);
    return m_Type == other.m_Type && m_dwID == other.m_dwID && m_Points == other.m_Points &&
           m_LineDesc == other.m_LineDesc && fillsEqual && m_nSizeUnits == other.m_nSizeUnits &&
           m_nSecondSizeUnits == other.m_nSecondSizeUnits && m_nAreaUnits == other.m_nAreaUnits;
}

// --- Circle ----------------------------------------------------------------------------------

SDOPt CSDOCircle::GetCenterPoint() const
{
    // The first point is the centre. The value returned without points looks like a real position,
    // so code that must tell the two apart checks m_Points itself.
    return m_Points.empty() ? SDOPt{} : m_Points.front();
}

void CSDOCircle::SetRadius(double radius)
{
    m_dRadius = std::fabs(radius);
    CalculateBoundingBox();
}

SDOPt CSDOCircle::GetClosestPoint(const SDOPt& p) const
{
    const SDOPt c = GetCenterPoint();
    const double d = std::hypot(p.x - c.x, p.y - c.y);
    // From the centre every direction is equally near; taking the point at 0 degrees avoids a
    // division by zero. Otherwise p is moved along its ray: centre (0,0), radius 5 and p (6,8)
    // give d = 10 and the point (3,4).
    if (d == 0.0)
        return SDOPt{c.x + m_dRadius, c.y};
    return SDOPt{c.x + (p.x - c.x) * m_dRadius / d, c.y + (p.y - c.y) * m_dRadius / d};
}

void CSDOCircle::CalculateBoundingBox()
{
    m_Box = SDOBox{};
    if (m_Points.empty())
        return;
    const SDOPt c = GetCenterPoint();
    m_Box.Add(c.x - m_dRadius, c.y - m_dRadius);
    m_Box.Add(c.x + m_dRadius, c.y + m_dRadius);
}

bool CSDOCircle::GetPointOnLocus(double angleDegrees, SDOPt& point) const
{
    if (m_Points.empty())
        return false;
    const SDOPt c = GetCenterPoint();
    const SDOPt r = Rotate(m_dRadius, 0.0, angleDegrees);
    point = SDOPt{c.x + r.x, c.y + r.y};
    return true;
}

double CSDOCircle::DistanceTo(double x, double y) const
{
    if (m_Points.empty())
        return DBL_MAX;
    const SDOPt c = GetCenterPoint();
    // The circle counts as a filled disc, so points inside get 0.
    return std::max(0.0, std::hypot(x - c.x, y - c.y) - m_dRadius);
}

void CSDOCircle::Serialize(CArchive& ar)
{
    SerializeBase(ar);
    if (ar.IsStoring())
        ar << m_dRadius;
    else {
        ar >> m_dRadius;
        CalculateBoundingBox();
    }
}

bool CSDOCircle::Equals(const CSDO& other) const
{
    // CSDO::Equals has to come first: it compares the types, and only when they match is the other
    // object's radius read. The other overrides depend on the same order.
    return CSDO::Equals(other) && m_dRadius == static_cast<const CSDOCircle&>(other).m_dRadius;
}

// --- Ellipse ---------------------------------------------------------------------------------

SDOPt CSDOEllipse::GetCenterPoint() const
{
    return m_Points.empty() ? SDOPt{} : m_Points.front();
}

void CSDOEllipse::SetWidth(double width)
{
    m_dWidth = std::fabs(width);
    CalculateBoundingBox();
}

void CSDOEllipse::SetHeight(double height)
{
    m_dHeight = std::fabs(height);
    CalculateBoundingBox();
}

void CSDOEllipse::SetRotation(int degrees)
{
    // In C++ % keeps the sign, hence the added 360: -90 becomes 270, and 725 becomes 5.
    m_nRotation = ((degrees % 360) + 360) % 360;
    CalculateBoundingBox();
}

bool CSDOEllipse::GetRotateHandlePoint(SDOPt& point) const
{
    if (!(m_dHandleLength > 0.0) || m_Points.empty())
        return false;
    const SDOPt c = GetCenterPoint();
    // The handle stands beyond the end of the height axis and turns with it. Height 10 and handle
    // length 3 put it 8 above the centre at rotation 0, and 8 to the left at 90.
    const SDOPt r = Rotate(0.0, m_dHeight / 2.0 + m_dHandleLength, m_nRotation);
    point = SDOPt{c.x + r.x, c.y + r.y};
    return true;
}

// Measures to the outline even for a point inside, where DistanceTo gives 0. The search runs in
// the ellipse's own axes, and the point found is turned back at the end.
void CSDOEllipse::GetClosestPointAndDistance(const SDOPt& p, SDOPt& closest, double& distance) const
{
    const SDOPt c = GetCenterPoint();
    const SDOPt local = Rotate(p.x - c.x, p.y - c.y, -m_nRotation);
    const double a = m_dWidth / 2.0, b = m_dHeight / 2.0;
    auto distanceAt = [&](double t) { return std::hypot(local.x - a * std::cos(t), local.y - b * std::sin(t)); };
    // A coarse walk round the outline, then a golden-section search about the best sample.
    constexpr int kSamples = 720;
    // Half a degree per sample. The full walk matters because the distance can have more than one
    // local minimum round the outline, and the search below only refines the one it is given.
    const double step = 2.0 * std::numbers::pi / kSamples;
    double bestT = 0.0, best = distanceAt(0.0);
    for (int i = 1; i < kSamples; ++i) {
        const double d = distanceAt(i * step);
        if (d < best) {
            best = d;
            bestT = i * step;
        }
    }
    // The bracket reaches one sample to each side. It may start below 0, which does no harm as
    // sine and cosine are periodic. Each round keeps about 0.618 of it, so 60 rounds shrink it to
    // roughly 3e-13 of its width.
    double lo = bestT - step, hi = bestT + step;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int i = 0; i < 60; ++i) {
        const double m1 = hi - ratio * (hi - lo), m2 = lo + ratio * (hi - lo);
        if (distanceAt(m1) < distanceAt(m2))
            hi = m2;
        else
            lo = m1;
    }
    const double t = (lo + hi) / 2.0;
    const SDOPt q = Rotate(a * std::cos(t), b * std::sin(t), m_nRotation);
    closest = SDOPt{c.x + q.x, c.y + q.y};
    distance = std::hypot(p.x - closest.x, p.y - closest.y);
}

void CSDOEllipse::CalculateBoundingBox()
{
    m_Box = SDOBox{};
    if (m_Points.empty())
        return;
    const SDOPt c = GetCenterPoint();
    const double a = m_dWidth / 2.0, b = m_dHeight / 2.0, r = m_nRotation * kDegToRad;
    // The half extents of a turned ellipse: the largest x of its points is the hypotenuse of the
    // two axis shares. With a = 4 and b = 3, a rotation of 90 gives ex = 3 and ey = 4.
    const double ex = std::hypot(a * std::cos(r), b * std::sin(r));
    const double ey = std::hypot(a * std::sin(r), b * std::cos(r));
    m_Box.Add(c.x - ex, c.y - ey);
    m_Box.Add(c.x + ex, c.y + ey);
}

bool CSDOEllipse::GetPointOnLocus(double angleDegrees, SDOPt& point) const
{
    if (m_Points.empty())
        return false;
    const SDOPt c = GetCenterPoint();
    const double t = angleDegrees * kDegToRad;
    // The angle is the ellipse's parameter, not the direction seen from the centre: with width 8
    // and height 2, 45 degrees gives (2.83, 0.71), which lies at about 14 degrees.
    const SDOPt q = Rotate(m_dWidth / 2.0 * std::cos(t), m_dHeight / 2.0 * std::sin(t), m_nRotation);
    point = SDOPt{c.x + q.x, c.y + q.y};
    return true;
}

double CSDOEllipse::DistanceTo(double x, double y) const
{
    if (m_Points.empty())
        return DBL_MAX;
    const SDOPt c = GetCenterPoint();
    const SDOPt local = Rotate(x - c.x, y - c.y, -m_nRotation);
    const double a = m_dWidth / 2.0, b = m_dHeight / 2.0;
    // The ellipse equation in its own axes; 1 is the outline. A zero width or height would divide
    // by zero, so a flat ellipse goes on to the outline search.
    if (a > 0.0 && b > 0.0 && (local.x * local.x) / (a * a) + (local.y * local.y) / (b * b) <= 1.0)
        return 0.0;
    SDOPt closest;
    double distance = 0.0;
    GetClosestPointAndDistance(SDOPt{x, y}, closest, distance);
    return distance;
}

// Leaves m_Box stale; Transform recalculates it after this call.
void CSDOEllipse::ScaleSizes(double factor)
{
    m_dWidth *= factor;
    m_dHeight *= factor;
    m_dHandleLength *= factor;
}

void CSDOEllipse::Serialize(CArchive& ar)
{
    SerializeBase(ar);
    if (ar.IsStoring())
        ar << m_dWidth << m_dHeight << static_cast<LONG>(m_nRotation) << m_dHandleLength;
    else {
        LONG rotation = 0;
        ar >> m_dWidth >> m_dHeight >> rotation >> m_dHandleLength;
        m_nRotation = rotation;
        CalculateBoundingBox();
    }
}

bool CSDOEllipse::Equals(const CSDO& other) const
{
    const auto& e = static_cast<const CSDOEllipse&>(other);
    return CSDO::Equals(other) && m_dWidth == e.m_dWidth && m_dHeight == e.m_dHeight && m_nRotation == e.m_nRotation &&
           m_dHandleLength == e.m_dHandleLength;
}

// --- Rectangle -------------------------------------------------------------------------------

SDOPt CSDORectangle::GetCenterPoint() const
{
    return m_Points.empty() ? SDOPt{} : m_Points.front();
}

void CSDORectangle::SetWidth(double width)
{
    m_dWidth = std::fabs(width);
    CalculateBoundingBox();
}

void CSDORectangle::SetHeight(double height)
{
    m_dHeight = std::fabs(height);
    CalculateBoundingBox();
}

void CSDORectangle::CalculateBoundingBox()
{
    m_Box = SDOBox{};
    if (m_Points.empty())
        return;
    const SDOPt c = GetCenterPoint();
    m_Box.Add(c.x - m_dWidth / 2.0, c.y - m_dHeight / 2.0);
    m_Box.Add(c.x + m_dWidth / 2.0, c.y + m_dHeight / 2.0);
}

bool CSDORectangle::GetPointOnLocus(double angleDegrees, SDOPt& point) const
{
    // The point where the ray from the centre at the angle leaves the rectangle.
    if (m_Points.empty())
        return false;
    const SDOPt c = GetCenterPoint();
    const double t = angleDegrees * kDegToRad, dx = std::cos(t), dy = std::sin(t);
    // sx is the length at which the ray meets a vertical side, sy a horizontal one, and the
    // shorter is where it leaves. Width 8 and height 2 at 45 degrees give 5.66 and 1.41, hence the
    // point (1, 1) from the centre. DBL_MAX keeps a side parallel to the ray from being chosen.
    const double sx = dx != 0.0 ? (m_dWidth / 2.0) / std::fabs(dx) : DBL_MAX;
    const double sy = dy != 0.0 ? (m_dHeight / 2.0) / std::fabs(dy) : DBL_MAX;
    const double s = std::min(sx, sy);
    point = SDOPt{c.x + s * dx, c.y + s * dy};
    return true;
}

void CSDORectangle::GetOutline(std::vector<SDOPt>& points) const
{
    points.clear();
    if (m_Points.empty())
        return;
    const SDOPt c = GetCenterPoint();
    const double w = m_dWidth / 2.0, h = m_dHeight / 2.0;
    // The exact corners, counter-clockwise from the upper right with y upwards and closed.
    // Sampling the locus every 3 degrees could cut the corners off.
    points = {{c.x + w, c.y + h}, {c.x - w, c.y + h}, {c.x - w, c.y - h}, {c.x + w, c.y - h}, {c.x + w, c.y + h}};
}

void CSDORectangle::Serialize(CArchive& ar)
{
    SerializeBase(ar);
    if (ar.IsStoring())
        ar << m_dWidth << m_dHeight;
    else {
        ar >> m_dWidth >> m_dHeight;
        CalculateBoundingBox();
    }
}

bool CSDORectangle::Equals(const CSDO& other) const
{
    const auto& r = static_cast<const CSDORectangle&>(other);
    return CSDO::Equals(other) && m_dWidth == r.m_dWidth && m_dHeight == r.m_dHeight;
}

// --- Polygon ---------------------------------------------------------------------------------

void CSDOPolygon::Serialize(CArchive& ar)
{
    // The box is calculated in here before m_bClosed is read, which works because it needs only
    // the points.
    CSDO::Serialize(ar);
    if (ar.IsStoring())
        ar << m_bClosed;
    else
        ar >> m_bClosed;
}

bool CSDOPolygon::Equals(const CSDO& other) const
{
    return CSDO::Equals(other) && m_bClosed == static_cast<const CSDOPolygon&>(other).m_bClosed;
}

// --- Line ------------------------------------------------------------------------------------

bool CSDOLine::GetArrowheadPoints(bool atEnd, SDOPt points[3]) const
{
    const int wanted = atEnd ? sdoArrowEnd : sdoArrowStart;
    // The style is a set of bits, so one line can carry a head at either end or both. When false
    // is returned, points is not written.
    if ((m_nArrowheadStyle & wanted) == 0 || !m_Arrowhead.IsLengthSet() || !(m_Arrowhead.m_dLength > 0.0) ||
        m_Points.size() < 2)
        return false;
    // The tip and the nearest point of the line that differs from it give the shaft.
    const SDOPt tip = atEnd ? m_Points.back() : m_Points.front();
    const SDOPt* from = nullptr;
    for (size_t i = 1; i < m_Points.size() && !from; ++i) {
        const SDOPt& p = atEnd ? m_Points[m_Points.size() - 1 - i] : m_Points[i];
        // Repeated end points are passed over, since two equal points give no direction.
        if (!(p == tip))
            from = &p;
    }
    if (!from)
        return false;
    // The angle points from the tip back along the line, so the barbs fall behind the tip.
    // m_nAngle applies to each side: tip (10,0), a line from (0,0), angle 30 and length 2 give
    // (8.27, -1) and (8.27, 1).
    const double shaft = std::atan2(from->y - tip.y, from->x - tip.x);
    const double half = m_Arrowhead.m_nAngle * kDegToRad;
    const double length = m_Arrowhead.m_dLength;
    points[0] = SDOPt{tip.x + length * std::cos(shaft + half), tip.y + length * std::sin(shaft + half)};
    points[1] = tip;
    points[2] = SDOPt{tip.x + length * std::cos(shaft - half), tip.y + length * std::sin(shaft - half)};
    return true;
}

void CSDOLine::ScaleSizes(double factor)
{
    // An unset length stays unset, and the widths and angle of the head are not scaled.
    if (m_Arrowhead.IsLengthSet())
        m_Arrowhead.m_dLength *= factor;
}

void CSDOLine::Serialize(CArchive& ar)
{
    CSDO::Serialize(ar);
    SerializeInt32(ar, m_nArrowheadStyle);
    m_Arrowhead.Serialize(ar);
}

bool CSDOLine::Equals(const CSDO& other) const
{
    const auto& l = static_cast<const CSDOLine&>(other);
    return CSDO::Equals(other) && m_nArrowheadStyle == l.m_nArrowheadStyle && m_Arrowhead == l.m_Arrowhead;
}

// --- Text ------------------------------------------------------------------------------------

void CSDOText::SetText(const char* text)
{
    m_strText = text ? text : "";
    CalculateBoundingBox();
}

void CSDOText::SetHeight(double height)
{
    m_dHeight = std::fabs(height);
    CalculateBoundingBox();
}

void CSDOText::SetRotation(int degrees)
{
    m_nRotation = ((degrees % 360) + 360) % 360;
    CalculateBoundingBox();
}

void CSDOText::GetOutline(std::vector<SDOPt>& points) const
{
    points.clear();
    if (m_Points.empty())
        return;
    const SDOPt c = m_Points.front();
    // The width is an estimate, 0.6 of the height per character, with no font measured: 5
    // characters at height 10 give a box 30 by 10 centred on the first point. An empty text counts
    // as one character, so it still has an area that can be hit.
    const double w = 0.6 * m_dHeight * std::max(1, m_strText.GetLength()) / 2.0, h = m_dHeight / 2.0;
    for (const SDOPt& corner : {SDOPt{w, h}, SDOPt{-w, h}, SDOPt{-w, -h}, SDOPt{w, -h}, SDOPt{w, h}}) {
        const SDOPt r = Rotate(corner.x, corner.y, m_nRotation);
        points.push_back(SDOPt{c.x + r.x, c.y + r.y});
    }
}

void CSDOText::CalculateBoundingBox()
{
    m_Box = SDOBox{};
    // Built from the turned outline, so the box includes the rotation.
    std::vector<SDOPt> outline;
    GetOutline(outline);
    for (const auto& p : outline)
        m_Box.Add(p.x, p.y);
}

void CSDOText::Serialize(CArchive& ar)
{
    SerializeBase(ar);
    if (ar.IsStoring())
        ar << m_strText << m_dHeight << static_cast<LONG>(m_nRotation);
    else {
        LONG rotation = 0;
        ar >> m_strText >> m_dHeight >> rotation;
        m_nRotation = rotation;
    }
    m_FontDesc.Serialize(ar);
    if (ar.IsLoading())
        CalculateBoundingBox();
}

void CSDOFontDesc::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_strFaceName << static_cast<LONG>(m_nStyle) << m_dwAlignment << m_nCharSet << m_Color
           << static_cast<LONG>(m_nPlacement);
    } else {
        LONG style = 0;
        LONG placement = 0;
        ar >> m_strFaceName >> style >> m_dwAlignment >> m_nCharSet >> m_Color >> placement;
        m_nStyle = style;
        m_nPlacement = placement;
    }
}

bool CSDOText::Equals(const CSDO& other) const
{
    const auto& t = static_cast<const CSDOText&>(other);
    return CSDO::Equals(other) && m_strText == t.m_strText && m_dHeight == t.m_dHeight && m_nRotation == t.m_nRotation &&
           m_FontDesc == t.m_FontDesc;
}

// --- CSDOList --------------------------------------------------------------------------------

void CSDOList::Add(CSDO* object)
{
    if (object)
        m_Objects.push_back(object);
}

CSDO* CSDOList::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_Objects[static_cast<size_t>(index)] : nullptr;
}

CSDO* CSDOList::Detach(int index)
{
    CSDO* object = GetAt(index);
    // The object is taken out without being deleted, so it now belongs to the caller even if the
    // list is owning. Later indices move down by one.
    if (object)
        m_Objects.erase(m_Objects.begin() + index);
    return object;
}

void CSDOList::RemoveAll()
{
    // A list that does not own merely forgets its objects. In an owning list an object must not
    // appear twice, or it would be deleted twice.
    if (m_bOwning)
        for (CSDO* object : m_Objects)
            delete object;
    m_Objects.clear();
}

// --- Rotated ellipse -------------------------------------------------------------------------

void CreateRotatedEllipse(const RECT& box, int angleDegrees, POINT centre, POINT points[13])
{
    // Four cubic quarter arcs; the control points lie kappa times the half axis from the ends.
    constexpr double kKappa = 0.5522847498307936;
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double a = (box.right - box.left) / 2.0, b = (box.bottom - box.top) / 2.0;
    const double ka = kKappa * a, kb = kKappa * b;
    // The first and last entries are equal and go through the same arithmetic, so rounding cannot
    // open the outline.
    const SDOPt local[13] = {{a, 0},   {a, -kb},  {ka, -b},  {0, -b},  {-ka, -b}, {-a, -kb}, {-a, 0},
                             {-a, kb}, {-ka, b},  {0, b},    {ka, b},  {a, kb},   {a, 0}};
    // Device y grows downwards: a counter-clockwise turn on the map is clockwise here.
    const double r = -angleDegrees * kDegToRad, cosR = std::cos(r), sinR = std::sin(r);
    for (int i = 0; i < 13; ++i) {
        // Offsets are taken from centre, which need not be the middle of box. At 90 degrees sinR
        // is -1, so a point 10 to the right of centre lands 10 above it on the screen.
        const double x = cx + local[i].x - centre.x, y = cy + local[i].y - centre.y;
        points[i].x = static_cast<LONG>(std::lround(centre.x + x * cosR - y * sinR));
        points[i].y = static_cast<LONG>(std::lround(centre.y + x * sinR + y * cosR));
    }
}

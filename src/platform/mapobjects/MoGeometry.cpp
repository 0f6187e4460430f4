// Shapes of the map-object engine; relations are worked out by OGR (GEOS).
#include "platform/mapobjects/MoGeometry.h"

#include "platform/mapobjects/OgrShapes.h"

#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mo {

// ---------------------------------------------------------------------------
// Rect
// ---------------------------------------------------------------------------
void Rect::Union(double x, double y)
{
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
}

// Takes in two opposite corners as plain points, without asking IsEmpty, so the other rectangle is
// expected to be normalised.
void Rect::Union(const Rect& other)
{
    Union(other.left, other.bottom);
    Union(other.right, other.top);
}

// Centre and half sizes are worked out before an edge is overwritten, since all four results
// depend on the old edges. With left 0, right 10 and factor 0.5, cx is 5 and hw 2.5, giving 2.5 to
// 7.5. A negative factor swaps the edges, which IsEmpty then reports.
void Rect::Scale(double factor)
{
    const double cx = (left + right) / 2.0;
    const double cy = (top + bottom) / 2.0;
    const double hw = Width() * factor / 2.0;
    const double hh = Height() * factor / 2.0;
    left = cx - hw;
    right = cx + hw;
    bottom = cy - hh;
    top = cy + hh;
}

bool Rect::Intersects(const Rect& other) const
{
    // The comparisons include equality, so rectangles that meet only at an edge or corner
    // intersect: 0 to 5 and 5 to 9 share x = 5.
    return left <= other.right && other.left <= right && bottom <= other.top && other.bottom <= top;
}

bool Rect::Contains(double x, double y) const
{
    return x >= left && x <= right && y >= bottom && y <= top;
}

// ---------------------------------------------------------------------------
// Shape
// ---------------------------------------------------------------------------
Shape Shape::MakePoint(double x, double y, double z, double m)
{
    Shape shape(moShapeTypePoint);
    shape.SetPoint(Point{x, y, z, m});
    return shape;
}

Shape Shape::MakeRectangle(const Rect& rect)
{
    // The type has to be set before SetRect, which builds the ring only for a rectangle shape.
    Shape shape(moShapeTypeRectangle);
    shape.SetRect(rect);
    return shape;
}

Point Shape::GetPoint() const
{
    if (!m_parts.empty() && !m_parts.front().empty())
        return m_parts.front().front();
    return Point{};
}

void Shape::SetPoint(const Point& point)
{
    m_parts.assign(1, Points{point});
}

Rect Shape::GetRect() const
{
    if (m_type == moShapeTypeRectangle)
        return m_rect;
    return Extent();
}

void Shape::SetRect(const Rect& rect)
{
    m_rect = rect;
    m_parts.clear();
    // The four corners run counter-clockwise from the lower left and the first is not repeated;
    // Length and ToOgr close the ring themselves.
    if (m_type == moShapeTypeRectangle) {
        // The ring of the rectangle serves the relations.
        m_parts.push_back(Points{{rect.left, rect.bottom, 0, 0},
                                 {rect.right, rect.bottom, 0, 0},
                                 {rect.right, rect.top, 0, 0},
                                 {rect.left, rect.top, 0, 0}});
    }
}

bool Shape::IsEmpty() const
{
    // A rectangle counts as filled even when all its edges are 0, so Extent does not throw for it.
    // For other types, parts without vertices do not count.
    if (m_type == moShapeTypeRectangle)
        return false;
    for (const Points& part : m_parts)
        if (!part.empty())
            return false;
    return true;
}

Rect Shape::Extent() const
{
    if (m_type == moShapeTypeRectangle)
        return m_rect;
    if (IsEmpty())
        throw Error(kErrFail, "Extent: the shape has no vertex");
    // The box starts inside out so that the first vertex sets all four edges: after (3, 4) left
    // and right are 3, top and bottom 4. The check for an empty shape comes first because these
    // infinities would otherwise be returned.
    const double inf = std::numeric_limits<double>::infinity();
    Rect rect{inf, -inf, -inf, inf};
    for (const Points& part : m_parts)
        for (const Point& p : part)
            rect.Union(p.x, p.y);
    return rect;
}

double Shape::Length() const
{
    double length = 0.0;
    const bool closed = m_type == moShapeTypePolygon || m_type == moShapeTypeRectangle;
    for (const Points& part : m_parts) {
        for (size_t i = 1; i < part.size(); ++i)
            length += std::hypot(part[i].x - part[i - 1].x, part[i].y - part[i - 1].y);
        // Adds the edge back to the first vertex, which is not stored twice: a unit square gives 3
        // from the loop and 1 here. With two vertices that edge would count the same segment
        // again.
        if (closed && part.size() > 2)
            length += std::hypot(part.front().x - part.back().x, part.front().y - part.back().y);
    }
    return length;
}

double Shape::Area() const
{
    if (m_type != moShapeTypePolygon && m_type != moShapeTypeRectangle)
        return 0.0;
    auto geometry = detail::ToOgr(*this, false, false);
    if (!geometry)
        return 0.0;
    // A single polygon, with or without holes, arrives as a surface; rings forming several
    // separate polygons arrive as a multi-surface. A clockwise 10 by 10 ring around a
    // counter-clockwise 2 by 2 one gives 96.
    if (auto* surface = dynamic_cast<OGRSurface*>(geometry.get()))
        return surface->get_Area();
    if (auto* multi = dynamic_cast<OGRMultiSurface*>(geometry.get()))
        return multi->get_Area();
    return 0.0;
}

Point Shape::Centroid() const
{
    if (m_type == moShapeTypePoint)
        return GetPoint();
    if (m_type == moShapeTypeRectangle)
        return Point{(m_rect.left + m_rect.right) / 2.0, (m_rect.top + m_rect.bottom) / 2.0, 0, 0};
    // Lines and polygons both go to OGR, so the result for a line need not be one of its vertices.
    // It carries z and m as 0, whereas a point shape returns its own.
    auto geometry = detail::ToOgr(*this, false, false);
    if (!geometry)
        throw Error(kErrFail, "Centroid: the shape has no vertex");
    OGRPoint centroid;
    // Silences GDAL's own error output until the function returns; a failure still reaches the
    // caller through the exception below.
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    if (geometry->Centroid(&centroid) != OGRERR_NONE)
        throw Error(kErrFail, "Centroid: the centroid cannot be computed");
    return Point{centroid.getX(), centroid.getY(), 0, 0};
}

bool Shape::ContainsPoint(double x, double y) const
{
    if (m_type == moShapeTypeRectangle)
        return m_rect.Contains(x, y);
    if (m_type != moShapeTypePolygon)
        return false;
    auto geometry = detail::ToOgr(*this, false, false);
    if (!geometry)
        return false;
    OGRPoint point(x, y);
    // Intersects rather than Contains, because a point on the boundary must count as inside, as it
    // does for rectangles.
    return geometry->Intersects(&point);
}

double Shape::DistanceTo(const Shape& other) const
{
    auto a = detail::ToOgr(*this, false, false);
    auto b = detail::ToOgr(other, false, false);
    if (!a || !b)
        throw Error(kErrFail, "DistanceTo: a shape has no vertex");
    const double distance = a->Distance(b.get());
    // OGR reports a failed distance as a negative number; 0 is a valid result for shapes that
    // meet.
    if (distance < 0.0)
        throw Error(kErrFail, "DistanceTo: the distance cannot be computed");
    return distance;
}

bool Shape::Intersects(const Shape& other) const
{
    auto a = detail::ToOgr(*this, false, false);
    auto b = detail::ToOgr(other, false, false);
    return a && b && a->Intersects(b.get());
}

bool Shape::Relates(const Shape& search, long method) const
{
    auto record = detail::ToOgr(*this, false, false);
    auto shape = detail::ToOgr(search, false, false);
    // Tested ahead of the method, so an empty shape on either side gives false whatever the
    // method, and the exception for an unknown one needs two convertible shapes.
    if (!record || !shape)
        return false;
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    switch (method) {
    case moExtentOverlap:
        return Extent().Intersects(search.GetRect());
    case moCommonPoint:
    case moLineCross:
    case moCommonLine:
    case moCommonPointOrLineCross:
    case moEdgeTouchOrAreaIntersect:
    case moAreaIntersect:
        return record->Intersects(shape.get());
    // Touches holds when only the boundaries meet. Squares spanning 0 to 5 and 5 to 9 along a
    // common edge intersect but also touch, so they give false.
    case moAreaIntersectNoEdgeTouch:
        return record->Intersects(shape.get()) && !record->Touches(shape.get());
    // The direction matters: here the record lies within the search shape, while the containing
    // methods below ask the reverse.
    case moContainedBy:
    case moContainedByNoEdgeTouch:
        return record->Within(shape.get());
    case moContaining:
    case moContainingNoEdgeTouch:
        return record->Contains(shape.get());
    case moPointInPolygon:
        return m_type == moShapeTypePoint && shape->Intersects(record.get());
    case moCentroidInPolygon: {
        // Only the record's centroid is tested, so a record reaching into the search shape can
        // still give false. Centroid may throw.
        const Point c = Centroid();
        OGRPoint point(c.x, c.y);
        return shape->Intersects(&point);
    }
    case moIdentical:
        // OGR compares structure: the same geometry type and the same vertices in the same order.
        // Both sides were converted without z and m, so those do not count.
        return record->Equals(shape.get());
    default:
        throw Error(kErrInvalidArg, "SearchShape: unknown search method " + std::to_string(method));
    }
}

Shape Shape::Intersection(const Shape& other) const
{
    auto a = detail::ToOgr(*this, false, false);
    auto b = detail::ToOgr(other, false, false);
    if (!a || !b)
        return Shape(m_type == moShapeTypeRectangle ? moShapeTypePolygon : m_type);
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    std::unique_ptr<OGRGeometry> result(a->Intersection(b.get()));
    // Chooses the type of the result: a point on either side gives a point, otherwise a line as
    // the other shape gives a line, otherwise this shape's type stays. Two rectangles give a
    // polygon, as the result is stored as rings.
    long type = m_type == moShapeTypeRectangle ? moShapeTypePolygon : m_type;
    if (other.Type() == moShapeTypePoint || m_type == moShapeTypePoint)
        type = moShapeTypePoint;
    else if (other.Type() == moShapeTypeLine)
        type = moShapeTypeLine;
    if (!result || result->IsEmpty())
        return Shape(type);
    return detail::FromOgr(result.get(), type);
}

// ---------------------------------------------------------------------------
// Conversion to and from OGR
// ---------------------------------------------------------------------------
namespace detail {

namespace {

constexpr double kNoDataBelow = -1.0e38;
constexpr double kNoDataMeasure = -1.0e39;

// These two are inverses for a missing measure: kMissingMeasure is written as -1e39, which lies
// below the -1e38 limit and so reads back as kMissingMeasure. Ordinary measures pass unchanged.
double MeasureFromFile(double m) { return m < kNoDataBelow ? kMissingMeasure : m; }
double MeasureToFile(double m) { return m == kMissingMeasure || m < kNoDataBelow ? kNoDataMeasure : m; }

Point VertexOf(const OGRPoint& point) { return Point{point.getX(), point.getY(), point.getZ(), MeasureFromFile(point.getM())}; }

// The setPoint variant called also decides whether the curve gains a z or m dimension, so a
// curve's vertices must all be set with the same flags.
void SetVertex(OGRSimpleCurve& curve, int index, const Point& point, bool withZ, bool withM)
{
    Point p = point;
    p.m = MeasureToFile(p.m);
    if (withZ && withM)
        curve.setPoint(index, p.x, p.y, p.z, p.m);
    else if (withZ)
        curve.setPoint(index, p.x, p.y, p.z);
    else if (withM)
        curve.setPointM(index, p.x, p.y, p.m);
    else
        curve.setPoint(index, p.x, p.y);
}

Point GetVertex(const OGRSimpleCurve& curve, int index)
{
    return Point{curve.getX(index), curve.getY(index), curve.getZ(index), MeasureFromFile(curve.getM(index))};
}

// Walks the geometry recursively and appends one part per line, ring or point. Polygon rings
// always lose their closing vertex; collections pass the caller's choice on. Other geometry types
// add nothing.
void AddCurveParts(const OGRGeometry* geometry, std::vector<Points>& parts, bool dropClosing)
{
    const OGRwkbGeometryType flat = wkbFlatten(geometry->getGeometryType());
    if (flat == wkbLineString || flat == wkbLinearRing) {
        auto* curve = geometry->toSimpleCurve();
        Points part;
        int n = curve->getNumPoints();
        // Compares x and y exactly, ignoring z and m: a square stored as 5 points becomes 4. A
        // lone vertex is kept.
        if (dropClosing && n > 1 && curve->getX(0) == curve->getX(n - 1) && curve->getY(0) == curve->getY(n - 1))
            --n;
        part.reserve(n);
        for (int i = 0; i < n; ++i)
            part.push_back(GetVertex(*curve, i));
        parts.push_back(std::move(part));
    } else if (flat == wkbPolygon) {
        auto* polygon = geometry->toPolygon();
        for (const OGRLinearRing* ring : *polygon)
            AddCurveParts(ring, parts, true);
    } else if (flat == wkbPoint) {
        parts.push_back(Points{VertexOf(*geometry->toPoint())});
    } else if (OGR_GT_IsSubClassOf(flat, wkbGeometryCollection)) {
        for (const OGRGeometry* member : *geometry->toGeometryCollection())
            AddCurveParts(member, parts, dropClosing);
    }
}

} // namespace

// Gives null for a shape without vertices or of a type not handled here, so callers test the
// result before using it. The caller owns the geometry.
std::unique_ptr<OGRGeometry> ToOgr(const Shape& shape, bool withZ, bool withM)
{
    if (shape.IsEmpty())
        return nullptr;
    switch (shape.Type()) {
    case moShapeTypePoint: {
        const Point p = shape.GetPoint();
        auto point = std::make_unique<OGRPoint>(p.x, p.y);
        if (withZ)
            point->setZ(p.z);
        if (withM)
            point->setM(MeasureToFile(p.m));
        return point;
    }
    case moShapeTypeLine: {
        auto multi = std::make_unique<OGRMultiLineString>();
        for (const Points& part : shape.Parts()) {
            if (part.empty())
                continue;
            auto line = std::make_unique<OGRLineString>();
            // FALSE skips zeroing the new points, as the loop sets every one of them.
            line->setNumPoints(static_cast<int>(part.size()), FALSE);
            for (size_t i = 0; i < part.size(); ++i)
                SetVertex(*line, static_cast<int>(i), part[i], withZ, withM);
            multi->addGeometryDirectly(line.release());
        }
        // A single line is returned bare. It is cloned because the multi-line owns its member and
        // deletes it on leaving.
        if (multi->getNumGeometries() == 1)
            return std::unique_ptr<OGRGeometry>(multi->getGeometryRef(0)->clone());
        return multi;
    }
    case moShapeTypePolygon:
    case moShapeTypeRectangle: {
        // Rings of a shapefile polygon; OGR sorts them into polygons with holes.
        std::vector<OGRGeometry*> polygons;
        for (const Points& part : shape.Parts()) {
            if (part.empty())
                continue;
            auto ring = new OGRLinearRing();
            const int n = static_cast<int>(part.size());
            // One extra point holds the closing vertex, which OGR rings store explicitly: 4
            // vertices become 5 points, the last equal to part[0].
            ring->setNumPoints(n + 1, FALSE);
            for (int i = 0; i < n; ++i)
                SetVertex(*ring, i, part[i], withZ, withM);
            SetVertex(*ring, n, part[0], withZ, withM);
            auto polygon = new OGRPolygon();
            polygon->addRingDirectly(ring);
            polygons.push_back(polygon);
        }
        // A lone ring needs no sorting, so its direction does not matter; the counter-clockwise
        // ring of a rectangle leaves here.
        if (polygons.size() == 1)
            return std::unique_ptr<OGRGeometry>(polygons.front());
        int valid = FALSE;
        // Only counter-clockwise rings are considered as holes, so the vertex order of each part
        // must survive. organizePolygons takes over the polygons, but not the array.
        const char* options[] = {"METHOD=ONLY_CCW", nullptr};
        return std::unique_ptr<OGRGeometry>(OGRGeometryFactory::organizePolygons(
            polygons.data(), static_cast<int>(polygons.size()), &valid, options));
    }
    default:
        return nullptr;
    }
}

Shape FromOgr(const OGRGeometry* geometry, long shapeType)
{
    // Type 0 asks for the type to be derived from the geometry; whatever is neither point nor line
    // becomes a polygon. Any other value is kept as given.
    if (shapeType == 0 && geometry) {
        switch (wkbFlatten(geometry->getGeometryType())) {
        case wkbPoint:
        case wkbMultiPoint: shapeType = moShapeTypePoint; break;
        case wkbLineString:
        case wkbMultiLineString: shapeType = moShapeTypeLine; break;
        default: shapeType = moShapeTypePolygon; break;
        }
    }
    Shape shape(shapeType);
    if (!geometry || geometry->IsEmpty())
        return shape;
    // Only polygons drop the closing vertex; a line that ends where it starts keeps it, since
    // Length adds no closing edge for lines.
    AddCurveParts(geometry, shape.Parts(), shapeType == moShapeTypePolygon);
    // A point shape has one part, so only the first point of a multi-point is kept.
    if (shapeType == moShapeTypePoint && shape.Parts().size() > 1)
        shape.Parts().resize(1);
    return shape;
}

// Accepts a single non-empty point, not a multi-point. On false the output is left untouched.
bool PointFromOgr(const OGRGeometry* geometry, Point& point)
{
    if (!geometry || wkbFlatten(geometry->getGeometryType()) != wkbPoint || geometry->IsEmpty())
        return false;
    point = VertexOf(*geometry->toPoint());
    return true;
}

} // namespace detail

} // namespace mo

// Shapes of the map-object engine: points, lines, polygons and rectangles, with the
// geometry operations the library asks of them.
#pragma once

#include "platform/mapobjects/MoTypes.h"

#include <vector>

namespace mo {

/// A vertex: x, y, z and a measure value m.
/// The measure of a vertex that has none: the largest single-precision value. Shapefiles hold
/// it as "no data", any value below -1e38.
inline constexpr double kMissingMeasure = 3.4028234663852886e38;

struct Point
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double m = 0.0;
};

/// An ordered list of vertices: one part of a line or one ring of a polygon.
using Points = std::vector<Point>;

/// An axis-aligned rectangle; Top is the upper edge (Top >= Bottom for a normalised one).
struct Rect
{
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    double Width() const { return right - left; }
    double Height() const { return top - bottom; }
    bool IsEmpty() const { return right < left || top < bottom; }
    /// Grows the rectangle to take in x, y.
    void Union(double x, double y);
    /// Grows the rectangle to take in another one.
    void Union(const Rect& other);
    /// Scales width and height about the centre.
    void Scale(double factor);
    /// Whether the two rectangles share at least one point.
    bool Intersects(const Rect& other) const;
    /// Whether x, y lies inside or on the edge.
    bool Contains(double x, double y) const;
};

/// A shape: a point (one part of one vertex), a line (parts of vertices), a polygon (rings
/// without the closing vertex; the ring closes implicitly) or a rectangle.
class Shape
{
public:
    Shape() = default;
    explicit Shape(long type) : m_type(type) {}
    static Shape MakePoint(double x, double y, double z = 0.0, double m = 0.0);
    static Shape MakeRectangle(const Rect& rect);

    /// One of the ShapeTypeCode values.
    long Type() const { return m_type; }
    std::vector<Points>& Parts() { return m_parts; }
    const std::vector<Points>& Parts() const { return m_parts; }
    /// The point of a point shape (0, 0 when it has none).
    Point GetPoint() const;
    void SetPoint(const Point& point);
    /// The rectangle of a rectangle shape; the extent of any other.
    Rect GetRect() const;
    void SetRect(const Rect& rect);
    /// Whether the shape has no vertex.
    bool IsEmpty() const;

    /// Bounding rectangle of every vertex; throws for an empty shape.
    Rect Extent() const;
    /// Total length of a line's parts or of a polygon's rings (closed).
    double Length() const;
    /// Area of a polygon (rings combined as the shapefile convention does: holes subtract).
    double Area() const;
    /// The centroid of a polygon, the middle vertex of a line, the point itself.
    Point Centroid() const;
    /// Whether a point lies inside a polygon or rectangle (edge counts as inside).
    bool ContainsPoint(double x, double y) const;
    /// Shortest distance between the two shapes (0 when they meet).
    double DistanceTo(const Shape& other) const;
    /// Whether the two shapes share at least one point.
    bool Intersects(const Shape& other) const;
    /// The spatial relation of a search method between this shape (a record) and a search shape.
    bool Relates(const Shape& search, long method) const;
    /// The part of this shape that lies in another one, or an empty shape; lines and
    /// polygons keep their type, anything meeting a point gives the point.
    Shape Intersection(const Shape& other) const;

private:
    long m_type = moShapeTypeNull;
    std::vector<Points> m_parts;
    Rect m_rect;
};

} // namespace mo

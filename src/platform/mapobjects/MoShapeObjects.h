// Automation objects of the map-object shapes: Point, Points, Parts, Line, Polygon and
// Rectangle, each over an engine shape.
#pragma once

#include "platform/mapobjects/MoDispatchObject.h"
#include "platform/mapobjects/MoGeometry.h"

#include <memory>

namespace mo {

/// Base of the shape objects: a shared engine shape. Line and Polygon parts and their
/// points are live views of the shape they came from.
class CMoShapeObject : public CMoDispatchObject
{
public:
    const std::shared_ptr<Shape>& GetShape() const { return m_shape; }

protected:
    explicit CMoShapeObject(std::shared_ptr<Shape> shape) : m_shape(std::move(shape)) {}
    /// Members every shape answers: "ShapeType" (DISPID 100), "Extent" handled by subclasses.
    bool CallCommon(DISPID dispid, WORD flags, const Args& args, VARIANT* result);
    std::shared_ptr<Shape> m_shape;
};

/// A new automation object for a shape (Point, Line, Polygon or Rectangle by its type);
/// the caller owns the one reference. Null for a null shape.
[[nodiscard]] IDispatch* NewShapeObject(std::shared_ptr<Shape> shape);
/// The engine shape of a shape object of this stand-in; null for anything else.
std::shared_ptr<Shape> ShapeOf(IDispatch* dispatch);

/// "MapObjects2.Point": 1 X, 2 Y, 3 Z, 4 Measure, 6 DistanceTo(shape), 14 SetXYZM(x, y, z, m),
/// 15 GetXYZM(&x, &y, &z, &m).
class CMoPointObject final : public CMoShapeObject
{
public:
    explicit CMoPointObject(std::shared_ptr<Shape> shape = nullptr);
    const char* ClassName() const override { return "Point"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;
};

/// "MapObjects2.Points": the vertices of one part. 1 Count, 4 Item(index), 5 Add(point),
/// 6 Remove(index), 7 Set(index, point), 18 PutCoordinates(x(), y()[, z(), m()]) (new
/// coordinates for the points held, or one point per element of an empty collection),
/// 19 GetCoordinates(x(), y()[, z(), m()]); the default member is Item.
class CMoPointsObject final : public CMoDispatchObject
{
public:
    /// A free-standing collection.
    CMoPointsObject();
    /// The part at index of a shape.
    CMoPointsObject(std::shared_ptr<Shape> shape, size_t part);
    const char* ClassName() const override { return "Points"; }
    Points& Data();

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    std::shared_ptr<Shape> m_shape;
    size_t m_part = 0;
};

/// The Parts of a line or polygon: 1 Count, 2 Add(points), 4 Remove(index), 6 Item(index);
/// the default member is Item.
class CMoPartsObject final : public CMoDispatchObject
{
public:
    explicit CMoPartsObject(std::shared_ptr<Shape> shape) : m_shape(std::move(shape)) {}
    const char* ClassName() const override { return "Parts"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    std::shared_ptr<Shape> m_shape;
};

/// "MapObjects2.Line": 1 Extent, 2 Parts, 3 Length, 7 DistanceTo(shape), 8 Intersects(shape).
class CMoLineObject final : public CMoShapeObject
{
public:
    explicit CMoLineObject(std::shared_ptr<Shape> shape = nullptr);
    const char* ClassName() const override { return "Line"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;
};

/// "MapObjects2.Polygon": 1 Extent, 2 Parts, 3 Centroid, 4 Area, 5 Perimeter,
/// 7 IsPointIn(point), 8 Intersects(shape), 9 DistanceTo(shape).
class CMoPolygonObject final : public CMoShapeObject
{
public:
    explicit CMoPolygonObject(std::shared_ptr<Shape> shape = nullptr);
    const char* ClassName() const override { return "Polygon"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;
};

/// "MapObjects2.Rectangle" (shape type 25): 1 Left, 2 Right, 3 Top, 4 Bottom, 5 Width,
/// 6 Height, 7 Center, 12 ScaleRectangle(factor), 13 Union(shape), 15 Offset(dx, dy),
/// 18 IsPointIn(point), 19 DistanceTo(shape), 20 Intersect(shape[, extent]) giving the
/// common part as a shape or Nothing, 21 Intersects(shape), 24 Extent (a copy).
class CMoRectangleObject final : public CMoShapeObject
{
public:
    explicit CMoRectangleObject(std::shared_ptr<Shape> shape = nullptr);
    const char* ClassName() const override { return "Rectangle"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;
};

} // namespace mo

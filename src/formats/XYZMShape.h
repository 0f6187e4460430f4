// Points, parts and shapes with x, y, z and m, as the library's shapefile code reads and writes them.
#pragma once

#include <vector>

/// A transform of single points, as the shapes use it. forward returns 0 on success and
/// writes the transformed coordinates; any other value is the transform's error code.
class IPointTransform
{
public:
    virtual ~IPointTransform() = default;
    virtual long forward(double x, double y, double z, double& outX, double& outY, double& outZ) = 0;
};

/// Adapts any object with a forward (x, y, z, out x, out y, out z) member to IPointTransform.
template <class TTransform>
class TPointTransform final : public IPointTransform
{
public:
    /// The transform is not owned.
    explicit TPointTransform(TTransform& transform) : m_transform(transform) {}
    long forward(double x, double y, double z, double& outX, double& outY, double& outZ) override
    {
        return static_cast<long>(m_transform.forward(x, y, z, outX, outY, outZ));
    }

private:
    TTransform& m_transform;
};

/// A point with x, y, z and m; a new point holds 0 in all four.
class CXYZMPt
{
public:
    CXYZMPt() = default;
    CXYZMPt(double xValue, double yValue, double zValue = 0.0, double mValue = 0.0)
        : x(xValue), y(yValue), z(zValue), m(mValue) {}
    CXYZMPt(const CXYZMPt&) = default;
    CXYZMPt& operator=(const CXYZMPt&) = default;
    virtual ~CXYZMPt() = default;

    /// Transforms x and y; z and m stay as they are. Returns the transform's code, 0 for success.
    long Transform(IPointTransform& transform);
    /// Widens a box (minimum and maximum points of x, y, z) by this point's x, y and z.
    void GrowExtents(double minPt[3], double maxPt[3]) const;

    bool operator==(const CXYZMPt& o) const { return x == o.x && y == o.y && z == o.z && m == o.m; }

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double m = 0.0;
};

/// One part of a shape: its points in drawing order.
class CXYZMPts : public std::vector<CXYZMPt>
{
public:
    using std::vector<CXYZMPt>::vector;
    CXYZMPts() = default;
    CXYZMPts(const CXYZMPts&) = default;
    CXYZMPts(CXYZMPts&&) noexcept = default;
    CXYZMPts& operator=(const CXYZMPts&) = default;
    CXYZMPts& operator=(CXYZMPts&&) noexcept = default;
    virtual ~CXYZMPts() = default;

    /// Transforms the points in order; stops at the first non-zero code and returns it
    /// (points before it stay transformed).
    long Transform(IPointTransform& transform);
    /// Widens a box by every point.
    void GrowExtents(double minPt[3], double maxPt[3]) const;
};

/// Abstract base of shapes.
class CShapeInterface
{
public:
    virtual ~CShapeInterface() = default;
    /// x and y of the first point of the first part; false, with nothing written, when there is none.
    virtual bool GetFirstPoint(double* x, double* y) const = 0;
    /// The first four points of the first part; false when it holds fewer than four.
    virtual bool GetCorners(CXYZMPts& corners) const = 0;
    /// Makes the first part exactly the first four points of corners; false, with nothing
    /// changed, when the first part holds fewer than four points or corners does.
    virtual bool SetCorners(const CXYZMPts& corners) = 0;
    /// Transforms every part; returns the first non-zero code at once. When all succeed and
    /// both extent points are given, grows minPt and maxPt (note: maximum first) by every point.
    virtual long Transform(IPointTransform& transform, double* maxPt, double* minPt) = 0;
};

/// A shape: its parts in order. A record without geometry reads as a shape without parts.
class CXYZMShape : public std::vector<CXYZMPts>, public CShapeInterface
{
public:
    CXYZMShape() = default;
    CXYZMShape(const CXYZMShape&) = default;
    CXYZMShape& operator=(const CXYZMShape&) = default;
    ~CXYZMShape() override = default;

    /// True when at least one part holds at least one point.
    bool HasPoints() const;
    /// The number of points over all parts.
    long GetPointCount() const;

    bool GetFirstPoint(double* x, double* y) const override;
    bool GetCorners(CXYZMPts& corners) const override;
    bool SetCorners(const CXYZMPts& corners) override;
    long Transform(IPointTransform& transform, double* maxPt, double* minPt) override;
};

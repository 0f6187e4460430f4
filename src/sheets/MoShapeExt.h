// A map-object shape of a known shape type (point 21, line 22, polygon 23, rectangle-like
// 25) with its reference point and extent.
#pragma once

#include "platform/mapobjects/MoDrivers.h"

#include <memory>

/// Holds one Point, Line or Polygon object in the dispatch driver of its type.
class CMoShapeExt
{
public:
    /// Empty: no wrapper, type -1.
    CMoShapeExt();
    CMoShapeExt(const CMoShapeExt&) = delete;
    CMoShapeExt& operator=(const CMoShapeExt&) = delete;
    /// Releases the object, then the wrapper.
    virtual ~CMoShapeExt();

    /// Forgets the wrapper without freeing it, type -1 (for holders whose wrapper another
    /// owner took over).
    void Init();
    /// Takes the type code; for 21, 22 and 23 makes an empty wrapper and, with createObject,
    /// a new "MapObjects2.Point", "MapObjects2.Line" or "MapObjects2.Polygon" in it (FALSE,
    /// and no wrapper, when that fails). Other codes make no wrapper: FALSE when an object
    /// was asked for, TRUE otherwise.
    BOOL Create(int shapeType, bool createObject);
    /// Holds the given shape: an empty holder first creates the wrapper of the shape's
    /// type. FALSE when that fails.
    BOOL Attach(LPDISPATCH shape, BOOL autoRelease = TRUE);
    /// The "ShapeType" property of a shape; 0 for null or an object without one.
    static long GetShapeType(LPDISPATCH shape);
    /// The held object or null (no reference added).
    LPDISPATCH GetDispatch() const;
    /// Releases the held object, keeps the wrapper.
    void ReleaseDispatch();
    /// Deletes the wrapper (releasing its object).
    void Release();
    /// For a point, a new Point wrapper on another reference of it; the caller deletes it.
    [[nodiscard]] CMoPoint* GetPoint() const;
    /// For a line or polygon, its Parts in a new wrapper; the caller deletes it.
    [[nodiscard]] CMoParts* GetParts() const;
    /// The reference point: the point itself, the first vertex of a line, the polygon's
    /// centroid, a rectangle's centre. False for other types.
    bool GetReferencePoint(double& x, double& y) const;

    /// The shape type code, -1 when empty.
    int GetType() const { return m_shapeType; }
    /// The typed wrapper (CMoPoint, CMoLine or CMoPolygon), null when empty. Not owned by
    /// the caller.
    COleDispatchDriver* GetWrapper() const { return m_pShape.get(); }

private:
    std::unique_ptr<COleDispatchDriver> m_pShape;
    int m_shapeType = -1;
};

/// The extent of a line or polygon (its DISPID 1) or of a type-25 shape (Rectangle
/// DISPID 24), assigned to extent. False for every other type (a point has no extent).
bool GetShapeExtent(LPDISPATCH shape, COleDispatchDriver& extent, int shapeType);

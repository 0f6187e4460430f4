// Indexable shapes and lists and the quadtree that searches them by place.
#pragma once

#include "platform/mfc/Collections.h"
#include "siblings/trelloc/XYZPt.h"

#include <memory>
#include <vector>

class CQuadtreeIndex;

/// A closed search polygon (its points in order; the last joins the first).
class CDShape
{
public:
    CDShape() = default;
    /// points: count pairs of doubles (x, y).
    CDShape(const double* points, long count);
    void AddPoint(double x, double y);
    int GetCount() const { return static_cast<int>(m_points.size()); }
    /// Inside or on the boundary (even-odd rule); false for fewer than three points.
    bool Contains(double x, double y) const;
    /// The bounding box; false when the shape has no point.
    bool GetEnvelope(double& minX, double& minY, double& maxX, double& maxY) const;

private:
    std::vector<XYZPt> m_points;
};

/// A point a spatial index can place.
class CIndexablePoint
{
public:
    virtual ~CIndexablePoint() = default;
    virtual double GetXIndex() const = 0;
    virtual double GetYIndex() const = 0;
};

/// A shape a spatial index can place: a set of points.
class CIndexableShape
{
public:
    virtual ~CIndexableShape() = default;
    virtual int GetPointCountIndex() const = 0;
    /// The point of that number, null when there is none (not owned).
    virtual CIndexablePoint* GetPointIndex(int number) = 0;
    /// True when a point of the shape lies within the distance whose square is given.
    virtual bool SearchByDistance(const CXYZPt& point, double squaredDistance);
    /// True when a point of the shape lies inside the search shape.
    virtual bool SearchByShape(const CDShape& shape);
    /// The box of the shape's points; false when it has none.
    virtual bool GetEnvelopeIndex(double& minX, double& minY, double& maxX, double& maxY);
    virtual bool IsPointInThis_Index(double x, double y);
    virtual bool IsLineInThis_Index(double x1, double y1, double x2, double y2);
};

/// A list of shapes that a spatial index walks.
class CIndexableList
{
public:
    virtual ~CIndexableList() = default;
    /// The list's own index, null when it has none (not owned by the caller).
    virtual CQuadtreeIndex* GetSpatialIndex() = 0;
    virtual int GetCountIndex() const = 0;
    virtual POSITION GetHeadPositionIndex() const = 0;
    virtual CIndexableShape* GetNextIndex(POSITION& pos) const = 0;
    /// Appends the shape when the list takes shapes of its kind; null otherwise.
    virtual POSITION AddTailIndex(CIndexableShape* shape) = 0;
};

/// A point quadtree over the points of an indexable list. Index() rebuilds it from the list;
/// the searches append the shapes they find to another list (which does not own them).
class CQuadtreeIndex
{
public:
    /// list: not owned. bucket: points a leaf holds before it splits; maxDepth: levels at most.
    CQuadtreeIndex(CIndexableList* list, int bucket, int maxDepth);
    virtual ~CQuadtreeIndex();
    CQuadtreeIndex(const CQuadtreeIndex&) = delete;
    CQuadtreeIndex& operator=(const CQuadtreeIndex&) = delete;

    /// Rebuilds the tree from the list.
    void Index();
    /// Appends each shape with a point within the distance (its square given) of point, once,
    /// in list order. Returns the number found.
    long SearchByDistance(const CXYZPt& point, double squaredDistance, CIndexableList& found) const;
    /// Appends each shape with a point inside shape, once, in list order.
    long SearchShape(const CDShape& shape, CIndexableList& found) const;
    /// The number of indexed points.
    int GetPointCount() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry
    {
        double x, y;
        int shape; // position of the shape in list order
    };
    struct Node;
    template <class Visit>
    void Query(double minX, double minY, double maxX, double maxY, Visit visit) const;
    long Collect(std::vector<int>& hits, CIndexableList& found) const;

    CIndexableList* m_pList;
    int m_nBucket;
    int m_nMaxDepth;
    std::vector<Entry> m_entries;
    std::vector<CIndexableShape*> m_shapes;
    std::unique_ptr<Node> m_root;
};

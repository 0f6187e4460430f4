/*
 * Finds shapes by the position of their points, either by scanning one shape or through a quadtree
 * over a whole list. Index() copies each finite point into an entry that carries its shape's list
 * number, then splits crowded boxes into quarters. A search walks the boxes that touch its
 * rectangle, tests the points there exactly, and passes the shape numbers to Collect, which fills
 * the result list. The tree is a snapshot holding copied coordinates and unowned shape pointers,
 * so Index() must run again after the list or its points change, and before any search that uses
 * them.
 */
#include "siblings/entivel/SpatialIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

// --- Search shape -------------------------------------------------------------------------------

CDShape::CDShape(const double* points, long count)
{
    // A null array gives an empty shape; point i occupies elements 2i and 2i + 1.
    for (long i = 0; points && i < count; ++i)
        AddPoint(points[2 * i], points[2 * i + 1]);
}

void CDShape::AddPoint(double x, double y)
{
    m_points.push_back(XYZPt{x, y, 0.0});
}

bool CDShape::GetEnvelope(double& minX, double& minY, double& maxX, double& maxY) const
{
    if (m_points.empty())
        return false;
    minX = maxX = m_points[0].x;
    minY = maxY = m_points[0].y;
    for (const XYZPt& p : m_points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return true;
}

bool CDShape::Contains(double x, double y) const
{
    const size_t n = m_points.size();
    if (n < 3)
        return false;
    bool inside = false;
    // j trails i and starts at the last point, so the closing edge is tested too.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const XYZPt& a = m_points[i];
        const XYZPt& b = m_points[j];
        // On an edge counts as inside.
        const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        // The cross product is zero along the edge's whole infinite line, so the range tests limit
        // the match to the segment: for an edge (0,0)-(10,0), both (5,0) and (15,0) give zero, but
        // only the first is on it. The tolerance grows with the edge length.
        if (std::fabs(cross) <= 1e-12 * (std::fabs(b.x - a.x) + std::fabs(b.y - a.y) + 1.0) &&
            x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y))
            return true;
        // An edge counts only when its ends lie on different sides of y, which avoids counting a
        // shared corner twice and keeps the divisor from being zero. For the square 0..10 and
        // point (5,5), only the right edge lies beyond x = 5, so one flip gives inside.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// --- Shapes -------------------------------------------------------------------------------------

bool CIndexableShape::SearchByDistance(const CXYZPt& point, double squaredDistance)
{
    for (int i = 0; i < GetPointCountIndex(); ++i)
        if (const CIndexablePoint* p = GetPointIndex(i)) {
            const double dx = p->GetXIndex() - point.x, dy = p->GetYIndex() - point.y;
            if (dx * dx + dy * dy <= squaredDistance)
                return true;
        }
    return false;
}

bool CIndexableShape::SearchByShape(const CDShape& shape)
{
    // Only the points are tested, so a shape whose edges cross the polygon without a point inside
    // it is not found.
    for (int i = 0; i < GetPointCountIndex(); ++i)
        if (const CIndexablePoint* p = GetPointIndex(i); p && shape.Contains(p->GetXIndex(), p->GetYIndex()))
            return true;
    return false;
}

bool CIndexableShape::GetEnvelopeIndex(double& minX, double& minY, double& maxX, double& maxY)
{
    // Tells whether the outputs hold a first point yet; they stay untouched when the shape has
    // none.
    bool any = false;
    for (int i = 0; i < GetPointCountIndex(); ++i) {
        const CIndexablePoint* p = GetPointIndex(i);
        if (!p)
            continue;
        const double x = p->GetXIndex(), y = p->GetYIndex();
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    return any;
}

bool CIndexableShape::IsPointInThis_Index(double x, double y)
{
    // Coordinates must match exactly; no tolerance is applied.
    for (int i = 0; i < GetPointCountIndex(); ++i)
        if (const CIndexablePoint* p = GetPointIndex(i); p && p->GetXIndex() == x && p->GetYIndex() == y)
            return true;
    return false;
}

bool CIndexableShape::IsLineInThis_Index(double, double, double, double)
{
    // The base knows points but no segments between them, so it contains no line.
    return false;
}

// --- Quadtree -----------------------------------------------------------------------------------

struct CQuadtreeIndex::Node
{
    // A node has either no children or all four, which is why testing the first one is enough to
    // recognise a leaf.
    double minX, minY, maxX, maxY;
    std::vector<int> items; // entry numbers (leaves only)
    std::unique_ptr<Node> children[4];
    bool IsLeaf() const { return !children[0]; }
};

CQuadtreeIndex::CQuadtreeIndex(CIndexableList* list, int bucket, int maxDepth)
    : m_pList(list), m_nBucket(std::max(1, bucket)), m_nMaxDepth(std::clamp(maxDepth, 1, 40))
{
}

// Defined here because destroying the root needs the complete Node type, which the header only
// declares.
CQuadtreeIndex::~CQuadtreeIndex() = default;

void CQuadtreeIndex::Index()
{
    m_entries.clear();
    m_shapes.clear();
    m_root.reset();
    if (!m_pList)
        return;
    for (POSITION pos = m_pList->GetHeadPositionIndex(); pos;) {
        CIndexableShape* shape = m_pList->GetNextIndex(pos);
        // A null shape still takes a number, so numbers stay equal to list positions.
        const int number = static_cast<int>(m_shapes.size());
        m_shapes.push_back(shape);
        if (!shape)
            continue;
        for (int i = 0; i < shape->GetPointCountIndex(); ++i)
            if (const CIndexablePoint* p = shape->GetPointIndex(i)) {
                const double x = p->GetXIndex(), y = p->GetYIndex();
                // A NaN or infinite coordinate would spoil the root box and the midpoints computed
                // from it.
                if (std::isfinite(x) && std::isfinite(y))
                    m_entries.push_back({x, y, number});
            }
    }
    if (m_entries.empty())
        return;
    auto root = std::make_unique<Node>();
    root->minX = root->maxX = m_entries[0].x;
    root->minY = root->maxY = m_entries[0].y;
    for (const Entry& e : m_entries) {
        root->minX = std::min(root->minX, e.x);
        root->maxX = std::max(root->maxX, e.x);
        root->minY = std::min(root->minY, e.y);
        root->maxY = std::max(root->maxY, e.y);
    }
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i)
        root->items.push_back(i);
    // Split leaves holding more than the bucket, breadth by depth.
    struct Pending
    {
        Node* node;
        int depth;
    };
    std::vector<Pending> work{{root.get(), 0}};
    while (!work.empty()) {
        // Copied because the pushes below may reallocate the stack. The node pointers stay valid,
        // as each node is allocated separately.
        const Pending p = work.back();
        work.pop_back();
        Node& n = *p.node;
        // Coincident points can never be separated, so the depth limit ends their splitting. A box
        // without width or height is not split at all.
        if (static_cast<int>(n.items.size()) <= m_nBucket || p.depth >= m_nMaxDepth || n.maxX - n.minX <= 0.0 ||
            n.maxY - n.minY <= 0.0)
            continue;
        const double cx = (n.minX + n.maxX) / 2, cy = (n.minY + n.maxY) / 2;
        for (int q = 0; q < 4; ++q) {
            auto child = std::make_unique<Node>();
            // Bit 0 of q selects the right half and bit 1 the upper half, so child 3 is the upper
            // right.
            child->minX = q & 1 ? cx : n.minX;
            child->maxX = q & 1 ? n.maxX : cx;
            child->minY = q & 2 ? cy : n.minY;
            child->maxY = q & 2 ? n.maxY : cy;
            n.children[q] = std::move(child);
        }
        for (int item : n.items) {
            const Entry& e = m_entries[static_cast<size_t>(item)];
            // Uses the same bits as the child boxes. A point on a midline goes to the higher side
            // only: in a box 0..10, (5,2) goes to child 1.
            n.children[(e.x >= cx ? 1 : 0) | (e.y >= cy ? 2 : 0)]->items.push_back(item);
        }
        n.items.clear();
        n.items.shrink_to_fit();
        for (auto& child : n.children)
            work.push_back({child.get(), p.depth + 1});
    }
    m_root = std::move(root);
}

// Visits the entries of leaves whose box touches the rectangle, without testing the points
// themselves; visit must do the exact test.
template <class Visit>
void CQuadtreeIndex::Query(double minX, double minY, double maxX, double maxY, Visit visit) const
{
    if (!m_root)
        return;
    std::vector<const Node*> work{m_root.get()};
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        // Strict comparisons keep boxes that merely touch, so a search of zero distance still
        // reaches its point.
        if (n->maxX < minX || n->minX > maxX || n->maxY < minY || n->minY > maxY)
            continue;
        if (n->IsLeaf()) {
            for (int item : n->items)
                visit(m_entries[static_cast<size_t>(item)]);
        } else {
            for (const auto& child : n->children)
                work.push_back(child.get());
        }
    }
}

long CQuadtreeIndex::Collect(std::vector<int>& hits, CIndexableList& found) const
{
    // A shape is hit once for each matching point. Sorting and removing repeats turns {4, 1, 4}
    // into {1, 4}, which is list order.
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    long count = 0;
    for (int shape : hits)
        if (found.AddTailIndex(m_shapes[static_cast<size_t>(shape)]))
            ++count;
    return count;
}

long CQuadtreeIndex::SearchByDistance(const CXYZPt& point, double squaredDistance, CIndexableList& found) const
{
    if (squaredDistance < 0.0)
        return 0;
    // The root serves only for the enclosing box. For a squared distance of 25, an offset of (4,4)
    // lies in the box but is dropped because 32 exceeds 25.
    const double d = std::sqrt(squaredDistance);
    std::vector<int> hits;
    Query(point.x - d, point.y - d, point.x + d, point.y + d, [&](const Entry& e) {
        const double dx = e.x - point.x, dy = e.y - point.y;
        if (dx * dx + dy * dy <= squaredDistance)
            hits.push_back(e.shape);
    });
    return Collect(hits, found);
}

long CQuadtreeIndex::SearchShape(const CDShape& shape, CIndexableList& found) const
{
    double minX, minY, maxX, maxY;
    // One or two points do have an envelope, but Contains then rejects every entry and the result
    // is 0.
    if (!shape.GetEnvelope(minX, minY, maxX, maxY))
        return 0;
    std::vector<int> hits;
    Query(minX, minY, maxX, maxY, [&](const Entry& e) {
        if (shape.Contains(e.x, e.y))
            hits.push_back(e.shape);
    });
    return Collect(hits, found);
}

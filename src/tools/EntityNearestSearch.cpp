// CPTSMVEntities: the earlier edition's search of one entity for its nearest segment, node and
// resize handle, with the resize handles and the text-anchor handling it uses.
#include "tools/PointToolStrategies.h"

#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/trelloc/TypedSafeArray.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <optional>

namespace {

// Text laid out by its box with this alignment carries its anchor as node 0.
constexpr long kAnchoredTextAlign = 0x60006;

// Means "none" for segments and nodes alike. Zero cannot serve, since it is a valid index.
constexpr unsigned long kNoIndex = ULONG_MAX;

// The node AdjustTextNodes sets aside between its two calls.
std::optional<CNode>& SavedTextNode()
{
    // There is one slot for all entities, so a set-aside must be followed by its restore before
    // another entity's turn; a second set-aside would overwrite the first node.
    static std::optional<CNode> saved;
    return saved;
}

CXYZPt Unset(const SDOPt& p)
{
    // The shape's points have only x and y, so z carries the marker for an unset height.
    return CXYZPt(p.x, p.y, kUnsetZ);
}

// Left squared to spare the root, so whatever it is compared with must be squared too.
double SquaredDistance(double x1, double y1, double x2, double y2)
{
    return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
}

tagDRECT BoxAround(const SDOPt& c, double width, double height)
{
    // Top is the larger y. Centre (10, 10) with width 4 and height 2 gives left 8, top 11, right
    // 12, bottom 9.
    return tagDRECT{c.x - width / 2.0, c.y + height / 2.0, c.x + width / 2.0, c.y - height / 2.0};
}

// Copies the result out only on a hit, so after a miss the caller's references keep what they held
// before.
bool CopyHandle(bool hit, const CNearestResult& r, mpResizeHandle& code, double& handleDistance,
                CXYZPt& handlePoint, tagDRECT& outRect, unsigned short& cursor)
{
    if (!hit)
        return false;
    code = static_cast<mpResizeHandle>(r.m_nHandleCode);
    handleDistance = r.m_dHandleDistance;
    handlePoint = r.m_HandlePoint;
    outRect = r.m_HandleRect;
    cursor = r.m_wCursor;
    return true;
}

// The search's findings before they go to the caller's references.
struct Found
{
    unsigned long segment = kNoIndex;
    double segmentDistance = -1.0;
    CXYZPt segmentPoint;
    unsigned long node = kNoIndex;
    double nodeDistance = -1.0;
    CXYZPt nodePoint;

    // Treats the centre of a shape as its node 0. The comparison is strict: a point exactly at the
    // tolerance does not count here, while the other tests in the search accept it.
    void Centre(const SDOPt& c, const CXYZPt& p, double tolerance)
    {
        const double d = SquaredDistance(c.x, c.y, p.x, p.y);
        if (d < tolerance) {
            nodeDistance = d;
            node = 0;
            nodePoint = Unset(c);
        }
    }
};

} // namespace

// Takes node 0 out of part 0, or puts it back, keeping a closed ring closed both times. T B C T
// loses T at both ends and becomes B C B; the restore drops the trailing B, puts T in front and
// appends a copy of it, giving T B C T again.
void AdjustTextNodes(CEntity* entity, bool setAside)
{
    if (!entity)
        return;
    CNodes& nodes = entity->GetNodes();
    std::optional<CNode>& saved = SavedTextNode();
    if (setAside) {
        if (nodes.NodeCount(0) == 0)
            return;
        // Must be asked before the removal, because the test needs the node that is about to go.
        const bool closed = entity->AreFirstLastNodesEqual();
        saved = *nodes.Item(0, 0);
        nodes.RemoveNode(0, 0);
        if (closed && nodes.NodeCount(0) > 0) {
            nodes.RemoveNode(nodes.NodeCount(0) - 1, 0);
            // Copied out first, so that the value added does not refer into the list being
            // changed.
            const CNode first = *nodes.Item(0, 0);
            nodes.AddNode(first, 0);
        }
        return;
    }
    // Nothing is held when the set-aside found an empty part or the node has already been put
    // back; the call then does nothing.
    if (!saved)
        return;
    const bool closed = entity->AreFirstLastNodesEqual();
    if (closed)
        nodes.RemoveNode(nodes.NodeCount(0) - 1, 0);
    nodes.InsertNode(*saved, 0, 0);
    // Emptying the slot keeps a repeated restore from inserting the node twice.
    saved.reset();
    if (closed) {
        const CNode first = *nodes.Item(0, 0);
        nodes.AddNode(first, 0);
    }
}

int CPTSMVEntities::FindPerpendicular(CXYZPt a, CXYZPt b, CXYZPt p, CXYZPt& foot, double& distance)
{
    // The leading :: selects the free function; without it the name would resolve to this member.
    return ::FindPerpendicular(a, b, p, foot, distance) ? 1 : 0;
}

bool CPTSMVEntities::PointOverResizeHandle(const CXYZPt& point, int handles, mpResizeHandle& code,
                                           const tagDRECT& rect, double& handleDistance, CXYZPt& handlePoint,
                                           tagDRECT& outRect, unsigned short& cursor, double tolerance)
{
    CNearestResult r;
    // The caller's distance goes in with the result object, so the free function starts from that
    // value and not from a default.
    r.m_dHandleDistance = handleDistance;
    const bool hit = ::PointOverResizeHandle(point, handles, rect, tolerance, r);
    return CopyHandle(hit, r, code, handleDistance, handlePoint, outRect, cursor);
}

bool CPTSMVEntities::PointOverResizeHandleRotated(const CXYZPt& point, int handles, mpResizeHandle& code,
                                                  const tagDRECT& rect, double& handleDistance,
                                                  CXYZPt& handlePoint, tagDRECT& outRect, unsigned short& cursor,
                                                  double tolerance, int degrees, SDOPt centre)
{
    CNearestResult r;
    r.m_dHandleDistance = handleDistance;
    const bool hit =
        ::PointOverResizeHandleRotated(point, handles, rect, tolerance, degrees, CXYZPt(centre.x, centre.y), r);
    return CopyHandle(hit, r, code, handleDistance, handlePoint, outRect, cursor);
}

// The tolerance is a squared distance: the circle branch takes its root, and the ellipse branch
// squares its own distance before comparing. A null entity clears the cursor and leaves the other
// outputs alone. Status only gains bits here, so the caller must initialise it. The return value
// is true for an ellipse's rotate handle and for a segment or node found along a node list; other
// hits show only in the outputs.
bool CPTSMVEntities::FindNearestSegmentAndPoint(CEntity* entity, const CXYZPt& point, double tolerance, bool endsOnly,
                                                unsigned long& segment, double& segmentDistance, CXYZPt& segmentPoint,
                                                unsigned long& node, double& nodeDistance, CXYZPt& nodePoint,
                                                mpResizeHandle& handle, double& handleDistance, CXYZPt& handlePoint,
                                                tagDRECT& handleRect, unsigned short& cursor, unsigned short& status,
                                                unsigned long /*filter*/)
{
    cursor = 0;
    if (!entity)
        return false;
    segmentDistance = nodeDistance = handleDistance = -1.0;
    segment = node = kNoIndex;
    handle = static_cast<mpResizeHandle>(-1);

    const CXYZPt& p = point;
    Found f;
    bool result = false;
    const CSDO* sdo = entity->GetSDO();
    // -1 sends an entity without a shape object to the node walk at the end, as does a shape that
    // is no circle, ellipse or rectangle.
    const int kind = sdo ? sdo->GetType() : -1;

    if (kind == sdoCircle) {
        const auto& circle = static_cast<const CSDOCircle&>(*sdo);
        const SDOPt c = circle.GetCenterPoint();
        const double r = circle.GetRadius();
        const double d2 = SquaredDistance(c.x, c.y, p.x, p.y);
        const double t = std::sqrt(tolerance);
        // Tests a ring around the outline. With radius 10 and tolerance 4, t is 2, so squared
        // distances from 64 to 144 pass, that is points 8 to 12 from the centre.
        if ((r - t) * (r - t) <= d2 && d2 <= (r + t) * (r + t)) {
            f.segmentDistance = (std::sqrt(d2) - r) * (std::sqrt(d2) - r);
            f.segment = 1;
            f.segmentPoint = Unset(circle.GetClosestPoint(SDOPt{p.x, p.y}));
            // The outline itself serves as the resize handle, so distance and point are shared
            // with the segment; the handle code stays at -1.
            handleDistance = f.segmentDistance;
            handlePoint = f.segmentPoint;
            // Right below or left above the centre gives one cursor bit; the other two quadrants
            // and points level with the centre on either axis give the other.
            const bool diagonal = (p.x > c.x && p.y < c.y) || (p.x < c.x && p.y > c.y);
            cursor |= diagonal ? 0x10 : 0x20;
        }
        f.Centre(c, p, tolerance);
    } else if (kind == sdoEllipse) {
        const auto& ellipse = static_cast<const CSDOEllipse&>(*sdo);
        const SDOPt c = ellipse.GetCenterPoint();
        const tagDRECT rect = BoxAround(c, ellipse.GetWidth(), ellipse.GetHeight());
        const bool hit = PointOverResizeHandleRotated(p, 8, handle, rect, handleDistance, handlePoint, handleRect,
                                                      cursor, tolerance, ellipse.GetRotation(), c);
        SDOPt closest;
        double d = 0.0;
        ellipse.GetClosestPointAndDistance(SDOPt{p.x, p.y}, closest, d);
        // d is a plain distance here: 2 units away counts as 4 against the tolerance.
        if (d * d <= tolerance) {
            f.segmentDistance = d * d;
            f.segment = 1;
            f.segmentPoint = Unset(closest);
        }
        f.Centre(c, p, tolerance);
        SDOPt rotate;
        // A resize handle takes precedence: the rotate handle is tried only when none was hit.
        if (!hit && ellipse.GetRotateHandlePoint(rotate) && SquaredDistance(p.x, p.y, rotate.x, rotate.y) <= tolerance) {
            status |= CNearestResult::kRotateHandle;
            result = true;
        }
    } else if (kind == sdoRectangle) {
        const auto& rectangle = static_cast<const CSDORectangle&>(*sdo);
        const SDOPt c = rectangle.GetCenterPoint();
        const tagDRECT r = BoxAround(c, rectangle.GetWidth(), rectangle.GetHeight());
        PointOverResizeHandle(p, 8, handle, r, handleDistance, handlePoint, handleRect, cursor, tolerance);
        // The corners run clockwise from top left, so index i names the side from corner i to
        // corner i + 1, and the modulo leads side 3 back to corner 0.
        CSafeArray<XYZPt> corners;
        corners.Add(XYZPt{r.left, r.top, kUnsetZ});
        corners.Add(XYZPt{r.right, r.top, kUnsetZ});
        corners.Add(XYZPt{r.right, r.bottom, kUnsetZ});
        corners.Add(XYZPt{r.left, r.bottom, kUnsetZ});
        // Sides top, right, bottom, left: a later side within the tolerance replaces an
        // earlier one without comparing distances.
        for (unsigned long i = 0; i < 4; ++i) {
            CXYZPt foot;
            double d = 0.0;
            if (FindPerpendicular(corners[i], corners[(i + 1) % 4], p, foot, d) && d <= tolerance) {
                f.segmentDistance = d;
                f.segment = i;
                f.segmentPoint = foot;
            }
        }
        f.Centre(c, p, tolerance);
    } else {
        long align = 0;
        const CTableXchg* xchg = entity->GetTableXchg();
        // A missing row or a failed read counts as alignment 0, so the anchor is then left among
        // the nodes.
        if (!xchg || xchg->GetFieldData("JustAlign", align) <= 0)
            align = 0;
        std::optional<CTextNodesSetAside> anchor;
        if (entity->GetGeometryType() == mpText && align == kAnchoredTextAlign)
            anchor.emplace(entity);

        // Counted only once the anchor object is in place, so the count and the walk see the same
        // list.
        const unsigned long n = static_cast<unsigned long>(std::max(entity->NodeCount(0), 0));
        // Inverted extremes let the first node set all four bounds.
        double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
        for (unsigned long i = 0; i < n; ++i) {
            const CNode* at = entity->GetNode(static_cast<int>(i), 0);
            const CXYZPt location(at->GetX(), at->GetY(), at->GetZ());
            minX = std::min(minX, location.x);
            maxX = std::max(maxX, location.x);
            minY = std::min(minY, location.y);
            maxY = std::max(maxY, location.y);
            // Stands after the bounds, so the box for the resize handles covers every node even
            // when only the ends are searched.
            if (endsOnly && i != 0 && i != n - 1)
                continue;
            if (i + 1 < n) {
                const CNode* next = entity->GetNode(static_cast<int>(i + 1), 0);
                CXYZPt foot;
                double d = 0.0;
                if (FindPerpendicular(location, CXYZPt(next->GetX(), next->GetY(), next->GetZ()), p, foot, d) &&
                    d <= tolerance && (f.segment == kNoIndex || d < f.segmentDistance)) {
                    f.segment = i;
                    f.segmentDistance = d;
                    f.segmentPoint = foot;
                    result = true;
                }
            }
            const double d = SquaredDistance(location.x, location.y, p.x, p.y);
            // Only a strictly nearer node replaces the one found, so where a closed ring's first
            // and last node coincide, the first is reported.
            if (d <= tolerance && (f.node == kNoIndex || d < f.nodeDistance)) {
                f.node = i;
                f.nodeDistance = d;
                f.nodePoint = location;
                result = true;
            }
        }
        anchor.reset();

        // A node beyond the ends of every segment stands for the segment too; so does a
        // nearer node that is not an end of the nearest segment.
        if (n > 1 && f.node != kNoIndex &&
            (f.segment == kNoIndex ||
             (f.nodeDistance < f.segmentDistance && f.node != f.segment && f.node != f.segment + 1))) {
            f.segmentDistance = f.nodeDistance;
            // Segment i runs from node i to node i + 1, so the last node starts none: of four
            // nodes, node 3 yields segment 2 and node 1 yields segment 1. The check for more than
            // one node keeps n - 2 from wrapping.
            f.segment = f.node == n - 1 ? n - 2 : f.node;
            f.segmentPoint = f.nodePoint;
        }
        // Without nodes the bounds would still hold their inverted start values, hence the count
        // check. Types with a fixed aspect ratio offer 4 handles, the others 8.
        if (n > 0 && CEntityDesc::IsResizeType(entity->GetTypeKey())) {
            const tagDRECT box{minX, maxY, maxX, minY};
            const int count = CEntityDesc::IsFixedAspectRatioType(entity->GetTypeKey()) ? 4 : 8;
            PointOverResizeHandle(p, count, handle, box, handleDistance, handlePoint, handleRect, cursor, tolerance);
        }
    }

    segment = f.segment;
    segmentDistance = f.segmentDistance;
    // The point is written only for a find; otherwise the caller's point keeps its value beside
    // the "none" index.
    if (f.segment != kNoIndex)
        segmentPoint = f.segmentPoint;
    node = f.node;
    nodeDistance = f.nodeDistance;
    if (f.node != kNoIndex)
        nodePoint = f.nodePoint;
    return result;
}

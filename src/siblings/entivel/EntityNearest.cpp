// CEntity::FindNearest: the nearest segment, node and resize handle of one entity.
#include "siblings/entivel/Entity.h"

#include "siblings/entivel/EntityDesc.h"
#include "siblings/trelloc/NearestResult.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// Text laid out by its box with this alignment carries its anchor as node 0: the search
// (like the drawing) leaves that node out and keeps a closed outline closed.
constexpr long kAnchoredTextAlign = 0x60006;

// Only x and y are known here, so z is marked unset; a 0 would read as a real height.
CXYZPt FromSDO(const SDOPt& p)
{
    return CXYZPt(p.x, p.y, kUnsetZ);
}

// y grows upwards, so top is the larger y. Centre (10, 20) with width 6 and height 4 gives left 7,
// top 22, right 13, bottom 18.
tagDRECT BoxAround(const SDOPt& c, double width, double height)
{
    return tagDRECT{c.x - width / 2.0, c.y + height / 2.0, c.x + width / 2.0, c.y - height / 2.0};
}

// The tolerance is a squared distance, so d is compared without a square root. The centre is
// reported as node 0, and a miss leaves the node fields untouched.
void RecordCentre(const SDOPt& c, const CXYZPt& p, double tolerance, CNearestResult& result)
{
    const double d = (c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y);
    if (d < tolerance) {
        result.m_dNodeDistance = d;
        result.m_nNodeIndex = 0;
        result.m_NodePoint = FromSDO(c);
    }
}

// The rim is the one segment, with index 1. With radius 10 and tolerance 4, t is 2 and the rim is
// hit from 8 to 12 away from the centre; a point 11 away has d2 = 121 and stores a segment
// distance of 1.
void SearchCircle(const CSDOCircle& circle, const CXYZPt& p, double tolerance, CNearestResult& result)
{
    const SDOPt c = circle.GetCenterPoint();
    const double r = circle.GetRadius();
    const double d2 = (c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y);
    const double t = std::sqrt(tolerance);
    // The ring between r - t and r + t; on a circle smaller than the tolerance the inner
    // bound is (t - r) squared, so points near the centre miss the rim.
    if ((r - t) * (r - t) <= d2 && d2 <= (r + t) * (r + t)) {
        result.m_dSegmentDistance = (std::sqrt(d2) - r) * (std::sqrt(d2) - r);
        result.m_nSegmentIndex = 1;
        result.m_SegmentPoint = FromSDO(circle.GetClosestPoint(SDOPt{p.x, p.y}));
        result.m_dHandleDistance = result.m_dSegmentDistance;
        result.m_HandlePoint = result.m_SegmentPoint;
        // Right of and below the centre, or left of and above it, gives 0x10. Other points, those
        // level with the centre included, give 0x20.
        const bool diagonal = (p.x > c.x && p.y < c.y) || (p.x < c.x && p.y > c.y);
        result.m_wCursor |= diagonal ? 0x10 : 0x20;
    }
    RecordCentre(c, p, tolerance, result);
}

// Returns true only for a hit on the rotate handle; hits on the rim, the centre or a resize handle
// show in result alone.
bool SearchEllipse(const CSDOEllipse& ellipse, const CXYZPt& p, double tolerance, CNearestResult& result)
{
    const SDOPt c = ellipse.GetCenterPoint();
    const tagDRECT rect = BoxAround(c, ellipse.GetWidth(), ellipse.GetHeight());
    // Runs first because its answer decides below whether the rotate handle is tried at all. The
    // box is built unrotated and the rotation is passed beside it.
    const bool handle = PointOverResizeHandleRotated(p, 8, rect, tolerance, ellipse.GetRotation(),
                                                     CXYZPt(c.x, c.y), result);
    SDOPt closest;
    double distance = 0.0;
    ellipse.GetClosestPointAndDistance(SDOPt{p.x, p.y}, closest, distance);
    // The distance comes back unsquared, so it is squared to match the tolerance: distance 3
    // against tolerance 9 is just a hit and stores 9.
    if (distance * distance <= tolerance) {
        result.m_dSegmentDistance = distance * distance;
        result.m_nSegmentIndex = 1;
        result.m_SegmentPoint = FromSDO(closest);
    }
    RecordCentre(c, p, tolerance, result);
    SDOPt rotate;
    if (!handle && ellipse.GetRotateHandlePoint(rotate) &&
        (p.x - rotate.x) * (p.x - rotate.x) + (p.y - rotate.y) * (p.y - rotate.y) <= tolerance) {
        result.m_wStatus |= CNearestResult::kRotateHandle;
        return true;
    }
    return false;
}

void SearchRectangle(const CSDORectangle& rectangle, const CXYZPt& p, double tolerance, CNearestResult& result)
{
    const SDOPt c = rectangle.GetCenterPoint();
    const tagDRECT r = BoxAround(c, rectangle.GetWidth(), rectangle.GetHeight());
    PointOverResizeHandle(p, 8, r, tolerance, result);
    const CXYZPt corners[4] = {CXYZPt(r.left, r.top), CXYZPt(r.right, r.top), CXYZPt(r.right, r.bottom),
                               CXYZPt(r.left, r.bottom)};
    // Sides top, right, bottom, left; a later side within the tolerance replaces an earlier
    // one without comparing distances.
    for (int i = 0; i < 4; ++i) {
        CXYZPt foot;
        double d = 0.0;
        if (FindPerpendicular(corners[i], corners[(i + 1) % 4], p, foot, d) && d <= tolerance) {
            result.m_dSegmentDistance = d;
            result.m_nSegmentIndex = i;
            result.m_SegmentPoint = foot;
        }
    }
    RecordCentre(c, p, tolerance, result);
}

} // namespace

// For a circle or rectangle drawing object the return value is false even on a hit, so the answer
// must be read from result. Entities that reach the node walk return whether a segment or node was
// hit.
bool CEntity::FindNearest(const CXYZPt& p, double tolerance, bool endsOnly, CNearestResult& result) const
{
    // An index or distance of -1 means no hit. The reset lets one result object serve several
    // searches, as the walk below compares against what it already holds.
    result.m_wCursor = 0;
    result.m_nSegmentIndex = -1;
    result.m_dSegmentDistance = -1.0;
    result.m_nNodeIndex = -1;
    result.m_dNodeDistance = -1.0;
    result.m_nHandleCode = -1;
    result.m_dHandleDistance = -1.0;
    if (const CSDO* sdo = GetSDO()) {
        switch (sdo->GetType()) {
        case sdoCircle:
            SearchCircle(static_cast<const CSDOCircle&>(*sdo), p, tolerance, result);
            return false;
        case sdoEllipse:
            return SearchEllipse(static_cast<const CSDOEllipse&>(*sdo), p, tolerance, result);
        case sdoRectangle:
            SearchRectangle(static_cast<const CSDORectangle&>(*sdo), p, tolerance, result);
            return false;
        default:
            break;
        }
    }

    // The node walk over part 0.
    std::vector<CXYZPt> nodes;
    nodes.reserve(static_cast<size_t>(NodeCount(0)));
    for (int i = 0; i < NodeCount(0); ++i) {
        const CNode* node = GetNode(i, 0);
        nodes.emplace_back(node->GetX(), node->GetY(), node->GetZ());
    }
    long align = 0;
    if (m_nGeometry == mpText && m_pXchg && m_pXchg->GetFieldData("JustAlign", align) <= 0)
        align = 0;
    if (m_nGeometry == mpText && align == kAnchoredTextAlign && !nodes.empty()) {
        // Closure is tested before the anchor goes, while the last node can still be compared with
        // it. A, B, C, D, A becomes B, C, D, A and then B, C, D, B. Indices in result count in
        // this shortened list.
        const bool closed = AreFirstLastNodesEqual();
        nodes.erase(nodes.begin());
        if (closed && !nodes.empty()) {
            nodes.back() = nodes.front();
        }
    }

    const long n = static_cast<long>(nodes.size());
    double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
    bool found = false;
    for (long i = 0; i < n; ++i) {
        const CXYZPt& node = nodes[static_cast<size_t>(i)];
        minX = std::min(minX, node.x);
        maxX = std::max(maxX, node.x);
        minY = std::min(minY, node.y);
        maxY = std::max(maxY, node.y);
        // The bounds are taken before this skip, so the resize box covers every node even with
        // endsOnly. The search itself then tests the first node with its segment, and the last
        // node.
        if (endsOnly && i != 0 && i != n - 1)
            continue;
        if (i < n - 1) {
            CXYZPt foot;
            double d = 0.0;
            if (FindPerpendicular(node, nodes[static_cast<size_t>(i + 1)], p, foot, d) && d <= tolerance &&
                (!result.HasSegment() || d < result.m_dSegmentDistance)) {
                result.m_nSegmentIndex = i;
                result.m_dSegmentDistance = d;
                result.m_SegmentPoint = foot;
                found = true;
            }
        }
        const double d = (p.y - node.y) * (p.y - node.y) + (p.x - node.x) * (p.x - node.x);
        if (d <= tolerance && (!result.HasNode() || d < result.m_dNodeDistance)) {
            result.m_nNodeIndex = i;
            result.m_dNodeDistance = d;
            result.m_NodePoint = node;
            found = true;
        }
    }

    // A node beyond the ends of every segment stands for the segment too; so does a nearer
    // node that is not an end of the nearest segment.
    if (n > 1 && result.HasNode()) {
        if (!result.HasSegment() ||
            (result.m_dNodeDistance < result.m_dSegmentDistance && result.m_nNodeIndex != result.m_nSegmentIndex &&
             result.m_nNodeIndex != result.m_nSegmentIndex + 1)) {
            result.m_dSegmentDistance = result.m_dNodeDistance;
            // The last node starts no segment, so it stands for the one before it: with n = 4,
            // node 3 gives segment 2, while node 1 gives segment 1.
            result.m_nSegmentIndex = result.m_nNodeIndex == n - 1 ? n - 2 : result.m_nNodeIndex;
            result.m_SegmentPoint = result.m_NodePoint;
        }
    }

    // With no nodes the bounds still hold their DBL_MAX start values, hence the test on n. A
    // handle hit does not change the return value.
    if (n > 0 && CEntityDesc::IsResizeType(GetTypeKey())) {
        const tagDRECT box{minX, maxY, maxX, minY};
        PointOverResizeHandle(p, CEntityDesc::IsFixedAspectRatioType(GetTypeKey()) ? 4 : 8, box, tolerance, result);
    }
    return found;
}

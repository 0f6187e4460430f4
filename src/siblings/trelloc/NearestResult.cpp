/*
 * Finds what lies near a map point: the foot of a perpendicular on a segment, or the resize handle
 * under the point. Both handle searches build a list of eight handles, plain or rotated, and pass
 * it to TryHandles, which records a hit in a CNearestResult. That result carries over from call to
 * call, so a later hit must be nearer than the recorded one until Reset clears it.
 */
#include "siblings/trelloc/NearestResult.h"

#include <algorithm>
#include <cmath>

void CNearestResult::Reset()
{
    m_nSegmentIndex = -1;
    // A squared distance is never negative, so an exact comparison with -1.0 tells "none" from a
    // hit at distance 0.
    m_dSegmentDistance = -1.0;
    m_SegmentPoint = CXYZPt();
    m_nNodeIndex = -1;
    m_dNodeDistance = -1.0;
    m_NodePoint = CXYZPt();
    m_nHandleCode = -1;
    m_dHandleDistance = -1.0;
    m_HandlePoint = CXYZPt();
    m_HandleRect = tagDRECT{};
    m_wCursor = 0;
    m_wStatus = 0;
}

namespace {

struct Handle
{
    double x;
    double y;
    int code;
    WORD cursor;
};

// Corners first, then the middles: a corner wins over a middle within the tolerance.
void MakeHandles(const tagDRECT& r, double cx, double cy, Handle out[8])
{
    const double midY = (r.bottom + r.top) * 0.5 - cy;
    const double midX = (r.right + r.left) * 0.5 - cx;
    const double l = r.left - cx, t = r.top - cy, rt = r.right - cx, b = r.bottom - cy;
    out[0] = {l, t, 7, 0x10};
    out[1] = {l, b, 5, 0x20};
    out[2] = {rt, b, 3, 0x10};
    out[3] = {rt, t, 1, 0x20};
    out[4] = {l, midY, 6, 0x80};
    out[5] = {midX, b, 4, 0x40};
    out[6] = {rt, midY, 2, 0x80};
    out[7] = {midX, t, 0, 0x40};
}

bool TryHandles(const CXYZPt& p, int handles, const Handle* list, const tagDRECT& rect, double tolerance,
                CNearestResult& result)
{
    // A count other than 4 tries all eight; with 4 the loop stops after the corners, which both
    // lists put first.
    const int count = handles == 4 ? 4 : 8;
    for (int i = 0; i < count; ++i) {
        const Handle& h = list[i];
        const double d = (p.x - h.x) * (p.x - h.x) + (p.y - h.y) * (p.y - h.y);
        // Both sides are squared: a reach of 3 map units needs a tolerance of 9. The first hit
        // ends the loop, even if a later handle is nearer.
        if (d < tolerance && (result.m_dHandleDistance == -1.0 || d < result.m_dHandleDistance)) {
            result.m_nHandleCode = h.code;
            result.m_dHandleDistance = d;
            result.m_HandlePoint = CXYZPt(h.x, h.y);
            result.m_HandleRect = rect;
            result.m_wCursor = h.cursor;
            return true;
        }
    }
    return false;
}

} // namespace

bool FindPerpendicular(const CXYZPt& a, const CXYZPt& b, const CXYZPt& p, CXYZPt& foot, double& sqDistance)
{
    if (a.x == b.x && a.y == b.y)
        return false;
    // The line as A x + B y + C = 0.
    const double A = b.y - a.y;
    const double B = a.x - b.x;
    const double C = a.y * b.x - a.x * b.y;
    const double N = A * A + B * B;
    // For a (0,0), b (10,0), p (3,4): A is 0, B is -10, C is 0 and N is 100, so foot is (3,0) and
    // the squared distance 16.
    foot.x = ((p.x * B - p.y * A) * B - C * A) / N;
    foot.y = ((p.y * A - p.x * B) * A - C * B) / N;
    foot.z = kUnsetZ;
    const bool within = GreatEqualSigFig(foot.x, std::min(a.x, b.x)) && LessEqualSigFig(foot.x, std::max(a.x, b.x)) &&
                        GreatEqualSigFig(foot.y, std::min(a.y, b.y)) && LessEqualSigFig(foot.y, std::max(a.y, b.y));
    if (!within)
        return false;
    sqDistance = (p.x - foot.x) * (p.x - foot.x) + (p.y - foot.y) * (p.y - foot.y);
    return true;
}

bool PointOverResizeHandle(const CXYZPt& p, int handles, const tagDRECT& rect, double tolerance,
                           CNearestResult& result)
{
    Handle list[8];
    MakeHandles(rect, 0.0, 0.0, list);
    return TryHandles(p, handles, list, rect, tolerance, result);
}

bool PointOverResizeHandleRotated(const CXYZPt& p, int handles, const tagDRECT& rect, double tolerance,
                                  int degrees, const CXYZPt& centre, CNearestResult& result)
{
    // The handles relative to the centre, rotated, in the order top left, top right, bottom
    // right, bottom left, then the middles of left, bottom, right and top.
    const double theta = degrees * 3.141592654 * 0.005555555555555556;
    const double s = std::sin(theta), k = std::cos(theta);
    const double l = rect.left - centre.x, r = rect.right - centre.x;
    const double t = rect.top - centre.y, b = rect.bottom - centre.y;
    // The middles take 0 on one axis, which assumes that centre is the middle of rect.
    const Handle plain[8] = {{l, t, 7, 0x10}, {r, t, 1, 0x20}, {r, b, 3, 0x10}, {l, b, 5, 0x20},
                             {l, 0, 6, 0x80}, {0, b, 4, 0x40}, {r, 0, 2, 0x80}, {0, t, 0, 0x40}};
    Handle list[8];
    for (int i = 0; i < 8; ++i)
        list[i] = {plain[i].x * k - plain[i].y * s + centre.x, plain[i].x * s + plain[i].y * k + centre.y,
                   plain[i].code, plain[i].cursor};
    return TryHandles(p, handles, list, rect, tolerance, result);
}

/*
 * Tracks a tool's mouse as an anchor and a current point in pixels, and turns the two into status
 * bits. Moving only stores points: the status word stays as it was until CalcCurrentPointStatus is
 * called, so callers move first, then calculate, then test the bits. The node-spacing strategy
 * adds a start point that it reports as its status point, and a separate smoothing pass over
 * finished nodes that uses none of the movement state.
 */
#include "siblings/plenair/PointToolStrategy.h"

#include "siblings/cobrant/TXYZPts.h"

#include <algorithm>
#include <cmath>
#include <vector>

void CPointToolStrategy::Init()
{
    m_bActive = false;
    m_ptAnchor = CPoint(-1, -1);
    m_ptCurrent = CPoint(0, 0);
    ResetCurrentPointStatus();
}

void CPointToolStrategy::StartMovement(const CPoint& point)
{
    m_ptAnchor = point;
    m_ptCurrent = point;
}

void CPointToolStrategy::EndMovement(const CPoint& point)
{
    m_ptCurrent = point;
}

void CPointToolStrategy::DoMovement(const CPoint& point)
{
    m_ptCurrent = point;
}

void CPointToolStrategy::ResetCurrentPointStatus()
{
    m_wStatus = 0;
    m_ptStatus = CPoint(0, 0);
}

// ---------------------------------------------------------------------------
// Node spacing
// ---------------------------------------------------------------------------
void CPTSNodeSpacing::Init()
{
    // The radius and the smoothing settings keep their values; only the movement state is reset.
    CPTSRadius::Init();
    m_ptStart = CPoint(0, 0);
}

void CPTSNodeSpacing::StartMovement(const CPoint& point)
{
    CPTSRadius::StartMovement(point);
    // Kept apart from the anchor, which the tool moves on with SetAnchorPoint.
    m_ptStart = point;
    SetActive(true);
}

void CPTSNodeSpacing::EndMovement(const CPoint& point)
{
    CPTSRadius::EndMovement(point);
    SetActive(false);
}

void CPTSNodeSpacing::CalcCurrentPointStatus(DWORD)
{
    const CPoint anchor = GetAnchorPoint();
    const CPoint current = GetCurrentPoint();
    const double dx = current.x - anchor.x;
    const double dy = current.y - anchor.y;
    WORD status = 0;
    // The bound is strict: with radius 5, an offset of (3, 4) is exactly 5 away and not too close.
    // An offset of (3, 0) sets both bits.
    if (std::hypot(dx, dy) < static_cast<double>(GetRadius()))
        status |= kTooClose;
    if (dx != 0.0 || dy != 0.0)
        status |= kMayAdd;
    SetStatus(status);
    SetStatusPoint(m_ptStart);
}

bool CPTSNodeSpacing::SmoothLine(CTXYZPts& points, double tolerance, bool tailOnly) const
{
    const int count = points.GetSize();
    if (!m_bSmoothing || count < 3 || tolerance <= 0.0)
        return false;
    // A look-ahead below 1 counts as 1, so a node is averaged with at least its direct neighbours.
    const int reach = std::max(1, m_nLookAhead);
    // With 10 nodes and reach 2, the tail starts at max(1, 9 - 3) = 6, so nodes 6, 7 and 8 are
    // smoothed. The first and last nodes never move.
    const int first = tailOnly ? std::max(1, count - 1 - (reach + 1)) : 1;

    // Pulls are computed on the original nodes so the result does not depend on the order.
    std::vector<XYZPt> moved;
    std::vector<int> indexes;
    for (int i = first; i < count - 1; ++i) {
        // Near the ends the window is cut short, and the mean is divided by the nodes really in
        // it.
        const int lo = std::max(0, i - reach);
        const int hi = std::min(count - 1, i + reach);
        double meanX = 0.0, meanY = 0.0;
        for (int j = lo; j <= hi; ++j) {
            meanX += points.GetAt(j).x;
            meanY += points.GetAt(j).y;
        }
        meanX /= hi - lo + 1;
        meanY /= hi - lo + 1;

        // Only the pull across the local direction (from the node before to the node after).
        const XYZPt& before = points.GetAt(i - 1);
        const XYZPt& after = points.GetAt(i + 1);
        const XYZPt& node = points.GetAt(i);
        const double dirX = after.x - before.x;
        const double dirY = after.y - before.y;
        const double length = std::hypot(dirX, dirY);
        // The neighbours coincide, so there is no direction to pull across.
        if (length == 0.0)
            continue;
        const double normalX = -dirY / length;
        const double normalY = dirX / length;
        // For (0, 0), (1, 1), (2, 0) with reach 1 the mean is (1, 1/3) and the normal (0, 1), so
        // across is -2/3 and the middle node goes to (1, 1/3) if the tolerance allows it.
        const double across = (meanX - node.x) * normalX + (meanY - node.y) * normalY;
        // The lower bound drops rounding noise, so a straight run does not report a moved node.
        if (std::fabs(across) < 1e-12 * std::max(1.0, length) || std::fabs(across) > tolerance)
            continue;
        XYZPt result = node;
        result.x += across * normalX;
        result.y += across * normalY;
        moved.push_back(result);
        indexes.push_back(i);
    }
    for (size_t k = 0; k < indexes.size(); ++k)
        points.SetAt(indexes[k], moved[k]);
    return !indexes.empty();
}

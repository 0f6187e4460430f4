/*
 * Keeps a rectangle ordered and tied to its coordinate system while it is set, grown, reprojected,
 * clipped or moved. A separate flag tells whether the four bounds mean anything, so the code tests
 * it before using them. Reprojection and clipping work on local values and store them only once
 * the outcome is known, which leaves the rectangle intact on failure. Clipping reprojects a copy
 * of the other rectangle when the systems differ.
 */
#include "siblings/cobrant/TExtents.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/CobrantPrivate.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Points per edge when an outline is reprojected.
constexpr int kDensifyPoints = 21;

} // namespace

int CTExtents::initCoordSystem(const CTCoordSys& system)
{
    if (!system.isInitialized())
        return cobrant::kNoCoordSys;
    m_coordSys = system;
    return cobrant::kSuccess;
}

int CTExtents::setExtents(double top, double bottom, double right, double left)
{
    // Must come before the ordering below: comparisons with NaN are false, so the swaps would let
    // it through into the stored bounds.
    if (std::isnan(top) || std::isnan(bottom) || std::isnan(right) || std::isnan(left))
        return cobrant::kBadExtents;
    if (top < bottom)
        std::swap(top, bottom);
    if (right < left)
        std::swap(right, left);
    m_top = top;
    m_bottom = bottom;
    m_right = right;
    m_left = left;
    m_set = true;
    return cobrant::kSuccess;
}

int CTExtents::setExtents(const XYZPt& minimum, const XYZPt& maximum)
{
    return setExtents(maximum.y, minimum.y, maximum.x, minimum.x);
}

int CTExtents::getExtents(double& top, double& bottom, double& right, double& left) const
{
    if (!m_set)
        return 0;
    top = m_top;
    bottom = m_bottom;
    right = m_right;
    left = m_left;
    return 1;
}

bool CTExtents::isWithin(double x, double y) const
{
    return m_set && x >= m_left && x <= m_right && y >= m_bottom && y <= m_top;
}

int CTExtents::growByPoint(double x, double y)
{
    if (std::isnan(x) || std::isnan(y))
        return cobrant::kBadExtents;
    // The first point gives a rectangle of zero width and height, which still counts as set.
    if (!m_set)
        return setExtents(y, y, x, x);
    m_left = std::min(m_left, x);
    m_right = std::max(m_right, x);
    m_bottom = std::min(m_bottom, y);
    m_top = std::max(m_top, y);
    return cobrant::kSuccess;
}

int CTExtents::transform(const CTCoordSys& system)
{
    if (!system.isInitialized() || !m_coordSys.isInitialized())
        return cobrant::kNoCoordSys;
    if (!m_set)
        return cobrant::kBadExtents;
    std::shared_ptr<const cobrant_detail::OpInfo> op;
    if (int code = cobrant_detail::ResolveOperation(*m_coordSys.m_crs, *system.m_crs, op); code != cobrant::kSuccess)
        return code;
    if (!op->identity) {
        PJ* pj = op->op->pj;
        double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;
        // Clears an error left by an earlier use of this operation, so that the code read after a
        // failure belongs to this call.
        proj_errno_reset(pj);
        if (!proj_trans_bounds(op->op->context->ctx, pj, PJ_FWD, m_left, m_bottom, m_right, m_top, &left, &bottom,
                               &right, &top, kDensifyPoints)) {
            int code = proj_errno(pj);
            proj_errno_reset(pj);
            return code != 0 ? code : cobrant::kPointNotTransformed;
        }
        if (int code = setExtents(top, bottom, right, left); code != cobrant::kSuccess)
            return code;
    }
    // Changed last, so bounds and system switch together. For an identity operation the numbers
    // stay and only the system is replaced.
    m_coordSys = system;
    return cobrant::kSuccess;
}

bool CTExtents::IntersectExtents(const CTExtents& other, bool& overlap)
{
    overlap = false;
    if (!isInitialized() || !other.isInitialized())
        return false;
    // Work on a copy, because other is const and may have to be reprojected.
    CTExtents clip(other);
    if (clip.m_coordSys != m_coordSys && clip.transform(m_coordSys) != cobrant::kSuccess)
        return false;
    double left = std::max(m_left, clip.m_left);
    double right = std::min(m_right, clip.m_right);
    double bottom = std::max(m_bottom, clip.m_bottom);
    double top = std::min(m_top, clip.m_top);
    // Only a real gap counts as no overlap. Touching edges do overlap: x ranges 0 to 10 and 10 to
    // 20 give left = right = 10, a strip of zero width. The return value is true here because the
    // question was answered.
    if (left > right || bottom > top)
        return true;
    overlap = true;
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
    return true;
}

int CTExtents::ForceInside(const CTExtents& outer, bool* changed)
{
    if (changed)
        *changed = false;
    if (!m_set || !outer.m_set)
        return cobrant::kBadExtents;
    // One axis at a time: shift inside when it fits, else take the outer bounds.
    auto fit = [](double& low, double& high, double outerLow, double outerHigh) {
        double oldLow = low, oldHigh = high;
        // An equal length also takes the outer bounds, which avoids rounding from a shift.
        if (high - low >= outerHigh - outerLow) {
            low = outerLow;
            high = outerHigh;
        } else if (low < outerLow) {
            // The far edge moves first, since the shift is computed from the old near edge. With
            // -5 to 5 inside 0 to 100, high becomes 10 and then low becomes 0, keeping the length
            // of 10.
            high += outerLow - low;
            low = outerLow;
        } else if (high > outerHigh) {
            low -= high - outerHigh;
            high = outerHigh;
        }
        return low != oldLow || high != oldHigh;
    };
    bool movedX = fit(m_left, m_right, outer.m_left, outer.m_right);
    bool movedY = fit(m_bottom, m_top, outer.m_bottom, outer.m_top);
    if (changed)
        *changed = movedX || movedY;
    return cobrant::kSuccess;
}

bool CTExtents::operator==(const CTExtents& other) const
{
    if (m_coordSys != other.m_coordSys || m_set != other.m_set)
        return false;
    // Bounds are compared exactly, without tolerance. Unset extents skip this, as reset leaves old
    // numbers behind.
    return !m_set || (m_top == other.m_top && m_bottom == other.m_bottom && m_right == other.m_right &&
                      m_left == other.m_left);
}

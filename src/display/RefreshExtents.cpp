/*
 * Accumulates a bounding rectangle in map units and hands it to a display as the area to redraw.
 * Emptiness is an inverted rectangle, with each edge at the far end of the double range, so
 * widening needs no special case for the first point. Callers widen it by entities or points, add
 * a margin and then ask for the redraw; the extents stay set until they are initialized again.
 */
#include "display/RefreshExtents.h"

#include "display/MapDisplay.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/ListEntityDescs.h"

#include <algorithm>
#include <limits>

namespace {
constexpr double kLargest = std::numeric_limits<double>::max();
// The geometry kind of a point entity.
constexpr int kPointGeometry = 0;
} // namespace

CRefreshExtents::CRefreshExtents(mpMapSizeUnits units) : m_Units(units)
{
    InitExtents();
}

void CRefreshExtents::InitExtents()
{
    // Top and right start lowest, bottom and left highest: a first point (5, 7) then sets left and
    // right to 5 and bottom and top to 7.
    m_dTop = -kLargest;
    m_dBottom = kLargest;
    m_dRight = -kLargest;
    m_dLeft = kLargest;
}

bool CRefreshExtents::AreExtentsSet() const
{
    // Exact comparison works because untouched edges still hold the very constants assigned by
    // InitExtents.
    return m_dTop != -kLargest || m_dBottom != kLargest || m_dRight != -kLargest || m_dLeft != kLargest;
}

bool CRefreshExtents::GetExtents(double& top, double& bottom, double& right, double& left) const
{
    top = m_dTop;
    bottom = m_dBottom;
    right = m_dRight;
    left = m_dLeft;
    return AreExtentsSet();
}

bool CRefreshExtents::GetExtents(tagDRECT& rect) const
{
    rect.left = m_dLeft;
    rect.top = m_dTop;
    rect.right = m_dRight;
    rect.bottom = m_dBottom;
    return AreExtentsSet();
}

bool CRefreshExtents::ExpandExtents(const CEntity* entity, int flag, const CEntityDesc* desc)
{
    return entity && entity->GrowExtents(m_dTop, m_dBottom, m_dRight, m_dLeft, flag, desc, m_Units);
}

void CRefreshExtents::ExpandExtents(double margin)
{
    // Empty edges sit at the largest doubles; a margin leaves them there (and so empty).
    if (!AreExtentsSet())
        return;
    m_dTop += margin;
    m_dRight += margin;
    m_dBottom -= margin;
    m_dLeft -= margin;
}

void CRefreshExtents::ExpandExtents(const double* xs, const double* ys, UINT count)
{
    if (!xs || !ys || count == 0)
        return;
    for (UINT i = 0; i < count; ++i) {
        m_dLeft = std::min(m_dLeft, xs[i]);
        m_dRight = std::max(m_dRight, xs[i]);
        m_dBottom = std::min(m_dBottom, ys[i]);
        m_dTop = std::max(m_dTop, ys[i]);
    }
}

DWORD CRefreshExtents::ExpandExtents(const CEntities* entities, double margin, double pointMargin, int flag)
{
    DWORD expanded = 0;
    bool point = false;
    if (entities) {
        for (const CEntity* entity : *entities) {
            if (!entity)
                continue;
            // One point anywhere in the list is enough to select the point margin, even if that
            // entity widens nothing.
            point = point || entity->GetGeometryType() == kPointGeometry;
            if (ExpandExtents(entity, flag, entities->GetEntityDescs().LookupEntityDesc(entity->GetTypeKey())))
                ++expanded;
        }
    }
    // One margin is applied, not the sum: with margin 2 and pointMargin 10, a list holding a point
    // grows by 10 on each side. It also covers what was accumulated before this call, so repeated
    // calls add up.
    ExpandExtents(point && pointMargin != 0.0 ? pointMargin : margin);
    return expanded;
}

bool CRefreshExtents::RefreshDisplay(CMapDisplay* display, bool trackingLayer, bool flag) const
{
    if (!display)
        return false;
    // Nothing to redraw counts as success; the inverted rectangle must not reach the display.
    if (!AreExtentsSet())
        return true;
    if (trackingLayer)
        display->RefreshTrackRectangle(m_dTop, m_dBottom, m_dRight, m_dLeft, !flag);
    else
        display->RefreshRectangle(m_dTop, m_dBottom, m_dRight, m_dLeft);
    return true;
}

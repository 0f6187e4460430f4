// CRefreshExtents: the map rectangle covered by entities that change, so that only that part
// of a display is redrawn.
#pragma once

#include "siblings/cobrant/MapSizeUnits.h"
#include "siblings/trelloc/DRectType.h"
#include "platform/win/WinTypes.h"

class CEntities;
class CEntity;
class CEntityDesc;
class CMapDisplay;

/// Top (largest y), bottom (smallest y), right (largest x) and left (smallest x) in map units;
/// empty until something widens it.
class CRefreshExtents
{
public:
    /// units: the length units of the entities' extent growth.
    explicit CRefreshExtents(mpMapSizeUnits units = static_cast<mpMapSizeUnits>(0));
    CRefreshExtents(const CRefreshExtents&) = default;
    CRefreshExtents& operator=(const CRefreshExtents&) = default;
    virtual ~CRefreshExtents() = default;

    /// Back to empty.
    void InitExtents();
    /// True when any edge differs from its empty value.
    bool AreExtentsSet() const;
    /// Copies the edges out; returns AreExtentsSet.
    bool GetExtents(double& top, double& bottom, double& right, double& left) const;
    bool GetExtents(tagDRECT& rect) const;
    double Width() const { return m_dRight - m_dLeft; }
    double Height() const { return m_dTop - m_dBottom; }

    /// Widens by the entity's extent; false for a null entity or one without nodes.
    bool ExpandExtents(const CEntity* entity, int flag, const CEntityDesc* desc);
    /// Top and right grow by margin, bottom and left shrink by it. An empty accumulator stays
    /// empty.
    void ExpandExtents(double margin);
    /// Widens by count points; nothing for a null array or a zero count.
    void ExpandExtents(const double* xs, const double* ys, UINT count);
    /// Widens by every entity of the list, then by pointMargin when the list held a point and
    /// pointMargin is not 0, else by margin. Returns the number of entities that widened it.
    DWORD ExpandExtents(const CEntities* entities, double margin, double pointMargin, int flag);

    /// Asks display to redraw the rectangle: the map (trackingLayer false) or the tracking
    /// layer (erasing unless flag). False for a null display; true, drawing nothing, when
    /// the extents are empty.
    bool RefreshDisplay(CMapDisplay* display, bool trackingLayer, bool flag) const;

    mpMapSizeUnits GetUnits() const { return m_Units; }

private:
    mpMapSizeUnits m_Units;
    double m_dTop;
    double m_dBottom;
    double m_dRight;
    double m_dLeft;
};

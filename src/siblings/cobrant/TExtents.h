// CTExtents: a rectangle of map coordinates in a coordinate system.
#pragma once

#include "siblings/cobrant/TCoordSys.h"
#include "siblings/trelloc/XYZPt.h"

/// Extents: top (largest y), bottom (smallest y), right (largest x) and left (smallest x),
/// in this order wherever four doubles are passed, with the system they are in.
/// Every modifying call returns 0 on success.
class CTExtents
{
public:
    CTExtents() = default;

    /// Takes the system the bounds are in (the bounds are not moved). Returns 0, or
    /// kNoCoordSys for a system that is not initialised.
    int initCoordSystem(const CTCoordSys& system);
    const CTCoordSys& getCoordSys() const { return m_coordSys; }

    /// Sets the bounds; swapped bounds are put in order. Returns 0, or kBadExtents for a
    /// bound that is not a number.
    int setExtents(double top, double bottom, double right, double left);
    /// Sets the bounds from the minimum and maximum corner.
    int setExtents(const XYZPt& minimum, const XYZPt& maximum);
    /// Fills the bounds; non-zero when the extents are set.
    int getExtents(double& top, double& bottom, double& right, double& left) const;
    /// Forgets the bounds (the system stays).
    void reset() { m_set = false; }

    /// Non-zero when the system is initialised and the bounds are set.
    int isInitialized() const { return m_set && m_coordSys.isInitialized(); }
    /// True when the point lies inside, edges included.
    bool isWithin(const XYZPt& point) const { return isWithin(point.x, point.y); }
    bool isWithin(double x, double y) const;
    /// Grows the bounds to take in the point (the first point sets them).
    int growByPoint(double x, double y);

    /// Reprojects the bounds into system, which the extents then take: the edges are
    /// followed point by point, so the result holds the whole curved outline. Returns 0;
    /// kNoCoordSys when either system is not initialised; kBadExtents when the bounds are
    /// not set; else the transformation's code, leaving the extents as they were.
    int transform(const CTCoordSys& system);

    /// Cuts these extents down to their overlap with other (taken into this system first
    /// when it is in another). overlap tells whether there is one; without overlap the
    /// extents stay as they were. False when either extents is not initialised or other
    /// cannot be brought into this system.
    bool IntersectExtents(const CTExtents& other, bool& overlap);
    /// Moves these extents inside outer (same system assumed); a side longer than
    /// outer's takes outer's bounds. changed (may be null) tells whether anything moved.
    /// Returns 0, or kBadExtents when either is not set.
    int ForceInside(const CTExtents& outer, bool* changed = nullptr);

    double getWidth() const { return m_set ? m_right - m_left : 0.0; }
    double getHeight() const { return m_set ? m_top - m_bottom : 0.0; }

    /// Equal systems and equal bounds (two unset extents in equal systems are equal).
    bool operator==(const CTExtents& other) const;
    bool operator!=(const CTExtents& other) const { return !(*this == other); }

private:
    CTCoordSys m_coordSys;
    double m_top = 0.0;
    double m_bottom = 0.0;
    double m_right = 0.0;
    double m_left = 0.0;
    bool m_set = false;
};

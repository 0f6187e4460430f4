// CMapScale: the scale of a map on an output device, and conversions between map
// lengths and lengths on the device.
#pragma once

#include "siblings/cobrant/MapSizeUnits.h"

class CTCoordSys;
class CTExtents;

/// A map scale 1:n (n the scale denominator) for a map in a given unit.
class CMapScale
{
public:
    /// Scale 1:1 for a map in metres.
    CMapScale() = default;

    /// Takes the map unit from a system. Returns 0, or kNoCoordSys when the system is
    /// not initialised or its unit is not a map length.
    int IdMapCoordSys(const CTCoordSys& system);
    /// Sets the map unit directly. Returns 0, or kNoCoordSys for a unit that is not a map length.
    int SetMapUnits(mpMapSizeUnits units);
    mpMapSizeUnits GetMapUnits() const { return m_units; }

    /// The denominator that shows mapWidth map units on deviceWidthMM millimetres of the
    /// device, into scale. Returns 0, or 1 when either width is not positive (scale untouched).
    int CalculateScale(double deviceWidthMM, double mapWidth, double& scale) const;
    /// The same from extents (width in their system's unit, which the scale takes).
    int CalculateScale(const CTExtents& extents, double deviceWidthMM, double& scale);

    /// Sets the scale. kind 0 is a scale denominator (1:n), the only kind there is;
    /// returns 0, or 1 for another kind or a denominator that is not positive.
    int SetScale(double scale, int kind = 0);
    double GetScale() const { return m_scale; }

    /// Millimetres on the device to map units.
    double MMtoWorld(double mm) const;
    /// Map units to millimetres on the device.
    double WorldToMM(double world) const;
    /// A length given in units (map units for mpMapUnits, typographic points for
    /// mpPoints, 96-dpi pixels for mpPixels, any map length otherwise) in typographic
    /// points on the device.
    double WorldToPoints(double length, mpMapSizeUnits units) const;

private:
    double metersPerUnit() const;

    mpMapSizeUnits m_units = mpMeters;
    double m_scale = 1.0;
};

// CTLengthUnit: a length unit with its size in metres.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/cobrant/MapSizeUnits.h"

/// A length unit made from an mpMapSizeUnits code. Codes the library does not know,
/// and the codes that are not map lengths (points, pixels, map units), convert nothing:
/// their lengths pass through unchanged.
class CTLengthUnit
{
public:
    /// Metres; the unit a default-made object has.
    CTLengthUnit() : CTLengthUnit(mpMeters) {}
    explicit CTLengthUnit(mpMapSizeUnits type);

    /// The unit's code.
    mpMapSizeUnits getType() const { return m_type; }
    /// Metres in one unit; 1.0 for units that convert nothing.
    double getMetersPerUnit() const { return m_metersPerUnit; }
    /// A length in this unit, in metres.
    double lengthInMeters(double length) const { return length * m_metersPerUnit; }
    /// A length in metres, in this unit.
    double lengthInUnits(double meters) const { return meters / m_metersPerUnit; }
    /// Short name ("m", "ft", "ftUS", ...); empty for an unknown code.
    CString getAbbreviation() const;
    /// Full name ("Meters", "Feet", ...).
    CString getName() const;

    bool isMeters() const { return m_type == mpMeters; }
    /// True for the units of local systems without georeference.
    bool isRelative() const { return m_type == mpRelativeUnits; }
    /// True for decimal degrees.
    bool isAngular() const { return m_type == mpDecimalDegrees; }
    /// True when lengths in this unit convert to metres (false for points, pixels, map units).
    bool isMapLength() const { return m_isMapLength; }

    /// The code whose unit is metresPerUnit long (relative tolerance 1e-7), or
    /// mpMapUnits when none is.
    static mpMapSizeUnits typeFromMetersPerUnit(double metersPerUnit);

    friend bool operator==(const CTLengthUnit& a, const CTLengthUnit& b) { return a.m_type == b.m_type; }
    friend bool operator!=(const CTLengthUnit& a, const CTLengthUnit& b) { return !(a == b); }

private:
    mpMapSizeUnits m_type;
    double m_metersPerUnit = 1.0;
    bool m_isMapLength = false;
};

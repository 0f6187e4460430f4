/*
 * Describes length units through one constant table that holds each unit's size in meters, its
 * map-length flag and its texts. A unit object copies the size and flag when constructed and looks
 * its texts up again on request. The reverse search goes from a size in meters to a unit type, for
 * sizes that come without one.
 */
#include "siblings/cobrant/TLengthUnit.h"

#include <cmath>
#include <iterator>

namespace {

struct UnitRow
{
    mpMapSizeUnits type;
    double metersPerUnit;
    bool isMapLength;
    const char* abbreviation;
    const char* name;
};

// A degree of longitude along the equator of the WGS 84 ellipsoid: 6378137 m * pi / 180.
constexpr double kMetersPerDegree = 111319.49079327357;

constexpr UnitRow kUnits[] = {
    {mpDecimalDegrees, kMetersPerDegree, true, "dd", "Decimal Degrees"},
    {mpFeet, 0.3048, true, "ft", "Feet"},
    {mpMeters, 1.0, true, "m", "Meters"},
    {mpUSSurveyFeet, 1200.0 / 3937.0, true, "ftUS", "US Survey Feet"},
    {mpClarkeFeet, 0.3047972654, true, "ftCla", "Clarke's Feet"},
    {mpRelativeUnits, 1.0, true, "ru", "Relative Units"},
    {mpPoints, 0.0254 / 72.0, false, "pt", "Points"},
    {mpPixels, 1.0, false, "px", "Pixels"},
    {mpInches, 0.0254, true, "in", "Inches"},
    {mpCentimeters, 0.01, true, "cm", "Centimeters"},
    {mpMillimeters, 0.001, true, "mm", "Millimeters"},
    {mpKilometers, 1000.0, true, "km", "Kilometers"},
    {mpYards, 0.9144, true, "yd", "Yards"},
    {mpStatuteMiles, 1609.344, true, "mi", "Miles"},
    {mpNauticalMiles, 1852.0, true, "nmi", "Nautical Miles"},
    {mpIndianFeet, 0.30479841, true, "ftInd", "Indian Feet"},
    {mpLinks, 0.201168, true, "lk", "Links"},
    {mpChains, 20.1168, true, "ch", "Chains"},
    {mpMapUnits, 1.0, false, "mu", "Map Units"},
};

// Returns a pointer into the constant table, which stays valid for the whole run, or null for a
// type without a row.
const UnitRow* FindRow(mpMapSizeUnits type)
{
    for (const UnitRow& row : kUnits)
        if (row.type == type)
            return &row;
    return nullptr;
}

} // namespace

CTLengthUnit::CTLengthUnit(mpMapSizeUnits type) : m_type(type)
{
    // A type without a row keeps the members' initial values, and its name and abbreviation come
    // back empty.
    if (const UnitRow* row = FindRow(type)) {
        m_metersPerUnit = row->metersPerUnit;
        m_isMapLength = row->isMapLength;
    }
}

CString CTLengthUnit::getAbbreviation() const
{
    const UnitRow* row = FindRow(m_type);
    return row ? CString(row->abbreviation) : CString();
}

CString CTLengthUnit::getName() const
{
    const UnitRow* row = FindRow(m_type);
    return row ? CString(row->name) : CString();
}

mpMapSizeUnits CTLengthUnit::typeFromMetersPerUnit(double metersPerUnit)
{
    // Only true map lengths take part; relative units and degrees are chosen by the
    // kind of system, not by their size.
    for (const UnitRow& row : kUnits) {
        if (!row.isMapLength || row.type == mpRelativeUnits || row.type == mpDecimalDegrees)
            continue;
        // The tolerance is relative, one part in ten million, so it absorbs rounding yet keeps
        // similar feet apart. US survey feet (about 0.30480061) differ from 0.3048 by about
        // 6.1e-7, while the tolerance there is about 3.0e-8.
        if (std::fabs(row.metersPerUnit - metersPerUnit) <= 1e-7 * row.metersPerUnit)
            return row.type;
    }
    // Reached when no row is close enough, including for zero or NaN.
    return mpMapUnits;
}

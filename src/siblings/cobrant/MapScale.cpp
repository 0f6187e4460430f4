/*
 * Relates map lengths to device lengths through a scale denominator and a map unit, with metres as
 * the common step. Set the unit, from a system or directly, and the scale before converting, since
 * the conversions read both.
 */
#include "siblings/cobrant/MapScale.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TLengthUnit.h"

namespace {

constexpr double kMMPerInch = 25.4;
constexpr double kPointsPerInch = 72.0;
constexpr double kPixelsPerInch = 96.0;

} // namespace

int CMapScale::IdMapCoordSys(const CTCoordSys& system)
{
    const CTLengthUnit* unit = system.getUnitLengthPtr();
    if (!unit)
        return cobrant::kNoCoordSys;
    m_units = unit->getType();
    return cobrant::kSuccess;
}

int CMapScale::SetMapUnits(mpMapSizeUnits units)
{
    if (!CTLengthUnit(units).isMapLength())
        return cobrant::kNoCoordSys;
    m_units = units;
    return cobrant::kSuccess;
}

double CMapScale::metersPerUnit() const
{
    return CTLengthUnit(m_units).getMetersPerUnit();
}

int CMapScale::CalculateScale(double deviceWidthMM, double mapWidth, double& scale) const
{
    // Written as negated comparisons so that NaN is refused too.
    if (!(deviceWidthMM > 0.0) || !(mapWidth > 0.0))
        return cobrant::kFailure;
    // A map 1000 m wide on 100 mm gives 1000 * 1 * 1000 / 100 = 10000, a scale of 1:10000.
    scale = mapWidth * metersPerUnit() * 1000.0 / deviceWidthMM;
    return cobrant::kSuccess;
}

int CMapScale::CalculateScale(const CTExtents& extents, double deviceWidthMM, double& scale)
{
    if (!extents.isInitialized())
        return cobrant::kBadExtents;
    // Changes the stored map unit, but the computed scale is only handed out; SetScale must still
    // be called to use it.
    if (int code = IdMapCoordSys(extents.getCoordSys()); code != cobrant::kSuccess)
        return code;
    return CalculateScale(deviceWidthMM, extents.getWidth(), scale);
}

int CMapScale::SetScale(double scale, int kind)
{
    if (kind != 0 || !(scale > 0.0))
        return cobrant::kFailure;
    m_scale = scale;
    return cobrant::kSuccess;
}

double CMapScale::MMtoWorld(double mm) const
{
    // At 1:10000 in metres, 5 mm gives 0.005 * 10000 = 50 m.
    return mm / 1000.0 * m_scale / metersPerUnit();
}

double CMapScale::WorldToMM(double world) const
{
    return world * metersPerUnit() * 1000.0 / m_scale;
}

double CMapScale::WorldToPoints(double length, mpMapSizeUnits units) const
{
    switch (units) {
    case mpPoints:
        return length;
    case mpPixels:
        // Independent of the scale: 96 pixels are 72 points.
        return length * kPointsPerInch / kPixelsPerInch;
    case mpMapUnits:
        return WorldToMM(length) * kPointsPerInch / kMMPerInch;
    default: {
        CTLengthUnit unit(units);
        double meters = unit.lengthInMeters(length);
        return meters * 1000.0 / m_scale * kPointsPerInch / kMMPerInch;
    }
    }
}

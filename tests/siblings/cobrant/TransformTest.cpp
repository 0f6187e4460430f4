// Transformations checked against the worked examples of the EPSG guidance note 7-2.
#include "siblings/cobrant/TTransform.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/CobrantPrivate.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/cobrant/TXYZPts.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace transform_test {

namespace {

CTCoordSys Epsg(int code)
{
    CTCoordSys system;
    EXPECT_EQ(system.initFromEPSG(code), 0) << "EPSG:" << code;
    return system;
}

CTTransform Between(const CTCoordSys& source, const CTCoordSys& target)
{
    CTTransform transform;
    EXPECT_EQ(transform.setSourceSystem(source), 0);
    EXPECT_EQ(transform.setTargetSystem(target), 0);
    EXPECT_EQ(transform.getInitError(), 0);
    return transform;
}

struct WorkedExample
{
    const char* name;
    int geographic;  // the projected system's own base datum
    int projected;
    double longitude;
    double latitude;
    double easting;  // in the projected system's unit
    double northing;
};

// EPSG guidance note 7-2, examples for Transverse Mercator (OSGB 1936 / British National
// Grid) and Lambert Conic Conformal 2SP (NAD27 / Texas South Central, US survey feet).
const WorkedExample kExamples[] = {
    {"TransverseMercator", 4277, 27700, 0.5, 50.5, 577274.99, 69740.50},
    {"LambertConic2SP", 4267, 32040, -96.0, 28.5, 2963503.91, 254759.80},
};

class CTTransformWorkedExample : public ::testing::TestWithParam<WorkedExample>
{};

TEST_P(CTTransformWorkedExample, ForwardMatchesPublishedGridCoordinates)
{
    const WorkedExample& e = GetParam();
    CTTransform transform = Between(Epsg(e.geographic), Epsg(e.projected));
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(transform.forward(e.longitude, e.latitude, 0.0, x, y, z), 0);
    EXPECT_NEAR(x, e.easting, 0.01);
    EXPECT_NEAR(y, e.northing, 0.01);
}

TEST_P(CTTransformWorkedExample, InverseMatchesPublishedGeographicCoordinates)
{
    const WorkedExample& e = GetParam();
    CTTransform transform = Between(Epsg(e.projected), Epsg(e.geographic));
    double lon = 0, lat = 0, z = 0;
    ASSERT_EQ(transform.forward(e.easting, e.northing, 0.0, lon, lat, z), 0);
    // 1e-7 degree is about a centimetre: the published grid values carry 0.01 unit.
    EXPECT_NEAR(lon, e.longitude, 1e-7);
    EXPECT_NEAR(lat, e.latitude, 1e-7);
}

TEST_P(CTTransformWorkedExample, PointListMatchesSinglePointsAndTakesTargetSystem)
{
    const WorkedExample& e = GetParam();
    CTCoordSys geographic = Epsg(e.geographic);
    CTCoordSys projected = Epsg(e.projected);
    CTXYZPts points;
    ASSERT_EQ(points.SetCoordSys(geographic), 0);
    points.Add(e.longitude, e.latitude);
    points.Add(e.longitude + 0.25, e.latitude - 0.25, 12.5);
    ASSERT_EQ(points.Transform(projected), 0);
    EXPECT_TRUE(points.GetCoordSys() == projected);
    EXPECT_NEAR(points.GetAt(0).x, e.easting, 0.01);
    EXPECT_NEAR(points.GetAt(0).y, e.northing, 0.01);
    EXPECT_EQ(points.GetAt(0).z, DBL_MAX);

    CTTransform single = Between(geographic, projected);
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(single.forward(e.longitude + 0.25, e.latitude - 0.25, 12.5, x, y, z), 0);
    EXPECT_DOUBLE_EQ(points.GetAt(1).x, x);
    EXPECT_DOUBLE_EQ(points.GetAt(1).y, y);
    EXPECT_DOUBLE_EQ(points.GetAt(1).z, z);
}

INSTANTIATE_TEST_SUITE_P(EpsgGuidanceNote, CTTransformWorkedExample, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CTTransform, UnsetZStaysUnsetThroughADatumShift)
{
    // Into geocentric coordinates every axis depends on the height: an unset z must come
    // out unset, and x and y must be those of a point at height 0.
    CTTransform transform = Between(Epsg(4326), Epsg(4978));
    double x0 = 0, y0 = 0, z0 = 0;
    ASSERT_EQ(transform.forward(-1.0, 52.0, 0.0, x0, y0, z0), 0);
    EXPECT_NE(z0, 0.0);
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(transform.forward(-1.0, 52.0, DBL_MAX, x, y, z), 0);
    EXPECT_EQ(z, DBL_MAX);
    EXPECT_DOUBLE_EQ(x, x0);
    EXPECT_DOUBLE_EQ(y, y0);

    XYZPt mixed[] = {{-1.0, 52.0, DBL_MAX}, {-1.0, 52.0, 0.0}, {-1.0, 52.0, DBL_MAX}};
    ASSERT_EQ(transform.forward(mixed, 3), 0);
    EXPECT_EQ(mixed[0].z, DBL_MAX);
    EXPECT_DOUBLE_EQ(mixed[1].z, z0);
    EXPECT_EQ(mixed[2].z, DBL_MAX);
    for (const XYZPt& p : mixed) {
        EXPECT_DOUBLE_EQ(p.x, x0);
        EXPECT_DOUBLE_EQ(p.y, y0);
    }
}

TEST(CTTransform, SetUpErrorsNameTheMissingSide)
{
    CTCoordSys none;
    CTCoordSys bng = Epsg(27700);
    CTCoordSys relative;
    ASSERT_EQ(relative.initRelative(), 0);

    CTTransform transform;
    EXPECT_EQ(transform.getInitError(), cobrant::kBadSourceSystem);
    EXPECT_EQ(transform.setSourceSystem(none), cobrant::kBadSourceSystem);
    EXPECT_EQ(transform.setTargetSystem(bng), 0);
    EXPECT_EQ(transform.getInitError(), cobrant::kBadSourceSystem);
    EXPECT_EQ(transform.setSourceSystem(bng), 0);
    EXPECT_EQ(transform.getInitError(), 0);
    EXPECT_EQ(transform.setTargetSystem(none), cobrant::kBadTargetSystem);
    double x, y, z;
    EXPECT_EQ(transform.forward(1, 2, 3, x, y, z), cobrant::kBadTargetSystem);

    // A local system and a georeferenced one: no operation joins them.
    EXPECT_EQ(transform.setTargetSystem(relative), cobrant::kNotCompatible);
    EXPECT_EQ(transform.getInitError(), cobrant::kNotCompatible);
}

TEST(CTTransform, PointOutsideTheDomainGivesTheEngineCodeAndKeepsOutputs)
{
    CTTransform transform = Between(Epsg(4277), Epsg(27700));
    double x = -1, y = -1, z = -1;
    int code = transform.forward(0.5, 95.0, 0.0, x, y, z);
    EXPECT_GE(code, cobrant::kEngineCodesFrom);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_FALSE(CTErrorMsg::GetMessageText(code).IsEmpty());

    // In a list the good points are transformed, the bad one keeps its values.
    XYZPt points[] = {{0.5, 50.5, DBL_MAX}, {0.5, 95.0, DBL_MAX}};
    EXPECT_EQ(transform.forward(points, 2), code);
    EXPECT_NEAR(points[0].x, 577274.99, 0.01);
    EXPECT_EQ(points[1].x, 0.5);
    EXPECT_EQ(points[1].y, 95.0);
}

TEST(CTTransform, EquivalentSystemsPassPointsThroughUnchanged)
{
    CTCoordSys byCode = Epsg(27700);
    CTCoordSys byText;
    CString wkt, name, units;
    ASSERT_NE(byCode.createTextRecords(name, wkt, units), 0);
    ASSERT_EQ(byText.init(wkt), 0);
    CTTransform transform = Between(byCode, byText);
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(transform.forward(577274.99, 69740.5, DBL_MAX, x, y, z), 0);
    EXPECT_EQ(x, 577274.99);
    EXPECT_EQ(y, 69740.5);
    EXPECT_EQ(z, DBL_MAX);
}

TEST(CTTransform, OperationIsMadeOncePerPairOfSystems)
{
    // A pair no other test uses, so the count starts from an empty cache entry.
    InitCobrant();
    CTCoordSys source = Epsg(4269);
    CTCoordSys target = Epsg(2277);
    size_t before = cobrant_detail::OperationsMade();
    CTTransform first = Between(source, target);
    EXPECT_EQ(cobrant_detail::OperationsMade(), before + 1);
    // Further transforms, compatibility questions and extents of the pair reuse it.
    CTTransform second = Between(Epsg(4269), Epsg(2277));
    EXPECT_EQ(source.howCompatible(target), cobrant::kTransformable);
    CTXYZPts points;
    points.SetCoordSys(source);
    points.Add(-97.5, 31.0);
    EXPECT_EQ(points.Transform(target), 0);
    EXPECT_EQ(cobrant_detail::OperationsMade(), before + 1);
    // The way back is another operation.
    Between(target, source);
    EXPECT_EQ(cobrant_detail::OperationsMade(), before + 2);
    TermCobrant();
}

TEST(CTTransform, SurvivesLibraryShutDownAndRestart)
{
    InitCobrant();
    CTTransform transform = Between(Epsg(4277), Epsg(27700));
    TermCobrant();
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(transform.forward(0.5, 50.5, 0.0, x, y, z), 0);
    EXPECT_NEAR(x, 577274.99, 0.01);
    InitCobrant();
    CTTransform again = Between(Epsg(4277), Epsg(27700));
    ASSERT_EQ(again.forward(0.5, 50.5, 0.0, x, y, z), 0);
    EXPECT_NEAR(y, 69740.50, 0.01);
    TermCobrant();
}

} // namespace

// NTF (Paris) counts its angles in grads from the Paris meridian. The map units know only
// degrees for angles, so the system reports degrees and its transforms deliver degrees.
TEST(CTTransform, SystemInGradsReportsAndDeliversDegrees)
{
    const CTCoordSys paris = Epsg(4807), wgs84 = Epsg(4326);
    EXPECT_EQ(paris.getUnitsType(), mpDecimalDegrees);
    // The Paris meridian lies 2.33722917 degrees east of Greenwich; the datum shift between
    // NTF and WGS 84 moves a point by a few metres only.
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(Between(paris, wgs84).forward(0.0, 45.0, DBL_MAX, x, y, z), 0);
    EXPECT_NEAR(x, 2.33722917, 2e-3);
    EXPECT_NEAR(y, 45.0, 2e-3);
    ASSERT_EQ(Between(wgs84, paris).forward(2.33722917, 45.0, DBL_MAX, x, y, z), 0);
    EXPECT_NEAR(x, 0.0, 2e-3);
    EXPECT_NEAR(y, 45.0, 2e-3);
    // A projection file written for the system says degrees too.
    CString prj;
    ASSERT_TRUE(paris.createEBNFString(prj));
    EXPECT_NE(std::string(prj.GetString()).find("Degree"), std::string::npos) << prj;
    EXPECT_EQ(std::string(prj.GetString()).find("Grad"), std::string::npos) << prj;
}

} // namespace transform_test

/*
 * Checks that reprojection from geographic degrees to UTM metres reaches both the nodes of an
 * entity and the base and move of a correction. Both tests use the same point on the equator and
 * the same one degree step north, so they expect the same northing.
 */
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityMgr.h"

#include <gtest/gtest.h>

namespace {

// Coordinates go in as x = longitude and y = latitude, in degrees, and come out as easting and
// northing in metres.
CTTransform WgsToUtm31()
{
    CTCoordSys wgs, utm;
    EXPECT_EQ(wgs.initFromEPSG(4326), 0);
    EXPECT_EQ(utm.initFromEPSG(32631), 0);
    CTTransform transform;
    EXPECT_EQ(transform.setSourceSystem(wgs), 0);
    EXPECT_EQ(transform.setTargetSystem(utm), 0);
    return transform;
}

} // namespace

TEST(CEntity, TransformReprojectsEveryNode)
{
    CEntityMgr mgr;
    std::unique_ptr<CEntity> line(mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(10, 2))));
    line->AddNode(3.0, 0.0, 10.0, 0);
    line->AddNode(3.0, 1.0, 20.0, 1);
    CTTransform transform = WgsToUtm31();
    ASSERT_EQ(line->Transform(transform), 0);
    // Longitude 3 is the central meridian of zone 31: easting 500000 m; one degree of
    // latitude from the equator is 110574.4 m of meridian arc times the scale factor 0.9996.
    EXPECT_NEAR(line->GetNode(0, 0)->GetX(), 500000.0, 1e-3);
    EXPECT_NEAR(line->GetNode(0, 0)->GetY(), 0.0, 1e-3);
    EXPECT_NEAR(line->GetNode(0, 1)->GetY(), 110530.159, 0.01);
    EXPECT_EQ(line->GetNode(0, 1)->GetZ(), 20.0);

    // Neither system is set here, so the call must fail and leave the nodes in the metres of the
    // first transform.
    CTTransform unusable;
    EXPECT_NE(line->Transform(unusable), 0);
    EXPECT_NEAR(line->GetNode(0, 0)->GetX(), 500000.0, 1e-3) << "a failed transform changes nothing";
}

TEST(CEntityCorrections, TransformCarriesMovesIntoTheNewSystem)
{
    CEntityCorrection correction("K");
    correction.SetBase(3.0, 0.0, 3.0, 0.0);
    // A move is an offset, not a position, so it cannot be projected by itself. Base (3, 0) plus
    // (0, 1) ends at (3, 1); the new move is the difference between the two projected ends,
    // 110530.159 m north.
    CInfoMove move(0.0, 1.0);
    correction.SetMove(&move);
    ASSERT_EQ(correction.Transform(WgsToUtm31()), 0);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(correction.GetBase(x0, y0, x1, y1));
    EXPECT_NEAR(x0, 500000.0, 1e-3);
    EXPECT_NEAR(correction.GetMove()->GetDY(), 110530.159, 0.01);
}

/*
 * Tests build bounding boxes in a map coordinate system and check how they are filled, grown,
 * reprojected, intersected, pushed inside another box and compared. Two helpers carry most cases:
 * one builds a box from a system and four bounds, the other reads the bounds back for comparison.
 * A box needs both a system and bounds before it counts as initialised, and the two can be set in
 * either order. The setters and the transform return 0 on success, while reading the bounds
 * returns 0 when there are none. The reprojection cases are anchored on one point known in both
 * degrees and grid metres.
 */
#include "siblings/cobrant/TExtents.h"

#include "siblings/cobrant/Cobrant.h"

#include <gtest/gtest.h>

#include <cmath>

namespace extents_test {

namespace {

// EXPECT is used because gtest's ASSERT macros work only in functions that return void. After a
// failure the system is still returned and the test goes on.
CTCoordSys Epsg(int code)
{
    CTCoordSys system;
    EXPECT_EQ(system.initFromEPSG(code), 0);
    return system;
}

struct Bounds
{
    double top, bottom, right, left;
};

// NaN equals nothing, not even itself, so if the read fails and leaves the outputs alone, the
// caller's EXPECT_EQ on a bound fails as well.
Bounds Read(const CTExtents& extents)
{
    Bounds b{NAN, NAN, NAN, NAN};
    EXPECT_NE(extents.getExtents(b.top, b.bottom, b.right, b.left), 0);
    return b;
}

// The bounds go top, bottom, right, left, so the larger y and the larger x come first in their
// pairs.
CTExtents Make(const CTCoordSys& system, double top, double bottom, double right, double left)
{
    CTExtents extents;
    EXPECT_EQ(extents.initCoordSystem(system), 0);
    EXPECT_EQ(extents.setExtents(top, bottom, right, left), 0);
    return extents;
}

TEST(CTExtents, BoundsAreTopBottomRightLeftAndPutInOrder)
{
    CTExtents extents;
    double t = 7, b = 7, r = 7, l = 7;
    // With no bounds set the call returns 0 and leaves its outputs alone: t is still 7.
    EXPECT_EQ(extents.getExtents(t, b, r, l), 0);
    EXPECT_EQ(t, 7);
    EXPECT_FALSE(extents.isInitialized());
    EXPECT_EQ(extents.initCoordSystem(CTCoordSys()), cobrant::kNoCoordSys);

    ASSERT_EQ(extents.setExtents(10.0, 20.0, 1.0, 5.0), 0);  // swapped on purpose
    Bounds bounds = Read(extents);
    EXPECT_EQ(bounds.top, 20.0);
    EXPECT_EQ(bounds.bottom, 10.0);
    EXPECT_EQ(bounds.right, 5.0);
    EXPECT_EQ(bounds.left, 1.0);
    EXPECT_FALSE(extents.isInitialized()) << "bounds without a system";
    ASSERT_EQ(extents.initCoordSystem(Epsg(27700)), 0);
    EXPECT_TRUE(extents.isInitialized());
    EXPECT_EQ(extents.setExtents(NAN, 0, 0, 0), cobrant::kBadExtents);

    // The corner form takes two points. The lower left one comes first here, and the result is
    // still top 4 and left -3.
    ASSERT_EQ(extents.setExtents(XYZPt{-3, -4, 0}, XYZPt{3, 4, 0}), 0);
    bounds = Read(extents);
    EXPECT_EQ(bounds.top, 4.0);
    EXPECT_EQ(bounds.left, -3.0);
}

TEST(CTExtents, WithinIncludesEdgesAndGrowingTakesInPoints)
{
    CTExtents extents;
    EXPECT_FALSE(extents.isWithin(0, 0));
    // The first point turns empty extents into a box of zero size at (2, 3), which contains that
    // point because edges count as inside.
    ASSERT_EQ(extents.growByPoint(2, 3), 0);
    EXPECT_TRUE(extents.isWithin(XYZPt{2, 3, 0}));
    ASSERT_EQ(extents.growByPoint(-1, 5), 0);
    ASSERT_EQ(extents.growByPoint(4, -2), 0);
    Bounds b = Read(extents);
    EXPECT_EQ(b.top, 5);
    EXPECT_EQ(b.bottom, -2);
    EXPECT_EQ(b.right, 4);
    EXPECT_EQ(b.left, -1);
    struct Case
    {
        double x, y;
        bool inside;
    };
    // The three points have grown the box to x -1..4 and y -2..5. Its corners are inside, while
    // 0.0000001 beyond an edge is outside, so the comparison has no tolerance that wide.
    for (const Case& c : {Case{-1, -2, true}, Case{4, 5, true}, Case{0, 0, true}, Case{4.0000001, 0, false},
                          Case{0, -2.0000001, false}})
        EXPECT_EQ(extents.isWithin(c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(CTExtents, TransformFollowsTheCurvedOutline)
{
    // A degree square in OSGB 1936 around the worked example point: its projected
    // extents must hold every corner and the bulging middle of the edges.
    CTCoordSys geographic = Epsg(4277);
    CTCoordSys grid = Epsg(27700);
    CTExtents extents = Make(geographic, 51.0, 50.0, 1.0, 0.0);
    ASSERT_EQ(extents.transform(grid), 0);
    EXPECT_TRUE(extents.getCoordSys() == grid);

    for (double lon : {0.0, 0.5, 1.0})
        for (double lat : {50.0, 50.5, 51.0}) {
            // Equal top and bottom, and equal right and left, make a box of a single point, so the
            // same transform also serves to project one position.
            CTExtents point = Make(geographic, lat, lat, lon, lon);
            ASSERT_EQ(point.transform(grid), 0);
            Bounds p = Read(point);
            EXPECT_TRUE(extents.isWithin(p.left, p.top)) << lon << "," << lat << " -> " << p.left << "," << p.top;
        }
    Bounds b = Read(extents);
    // Half a degree of latitude is about 55.6 km, so the bottom should lie near 69740.50 - 55600 =
    // 14140.5. The wide tolerance allows for the curve of the edge.
    EXPECT_NEAR(b.bottom, 69740.50 - 55600, 1500) << "about half a degree south of the example point";

    // Back the other way the bounds come out longitude first.
    CTExtents around = Make(grid, 69740.50 + 1000, 69740.50 - 1000, 577274.99 + 1000, 577274.99 - 1000);
    ASSERT_EQ(around.transform(geographic), 0);
    EXPECT_TRUE(around.isWithin(0.5, 50.5));
    EXPECT_LT(around.getHeight(), 0.02);
    EXPECT_LT(around.getWidth(), 0.03);

    // A system alone is not enough to transform: without bounds the error is about the extents,
    // not about the target.
    CTExtents unset;
    ASSERT_EQ(unset.initCoordSystem(geographic), 0);
    EXPECT_EQ(unset.transform(grid), cobrant::kBadExtents);
    EXPECT_EQ(extents.transform(CTCoordSys()), cobrant::kNoCoordSys);
    CTCoordSys relative;
    ASSERT_EQ(relative.initRelative(), 0);
    CTExtents kept = extents;
    EXPECT_EQ(extents.transform(relative), cobrant::kNotCompatible);
    EXPECT_TRUE(extents == kept) << "a failed transform leaves the extents as they were";
}

TEST(CTExtents, IntersectCutsToTheOverlap)
{
    CTCoordSys grid = Epsg(27700);
    CTExtents a = Make(grid, 100, 0, 100, 0);
    bool overlap = true;
    // The overlap takes the smaller top and right and the larger bottom and left: min(100, 150) =
    // 100, max(0, 50) = 50, min(100, 80) = 80 and max(0, 20) = 20.
    ASSERT_TRUE(a.IntersectExtents(Make(grid, 150, 50, 80, 20), overlap));
    EXPECT_TRUE(overlap);
    Bounds b = Read(a);
    EXPECT_EQ(b.top, 100);
    EXPECT_EQ(b.bottom, 50);
    EXPECT_EQ(b.right, 80);
    EXPECT_EQ(b.left, 20);

    // No overlap is still a successful call: the result is true and the flag is false. Extents
    // without bounds, at the end of this test, make the call itself return false.
    ASSERT_TRUE(a.IntersectExtents(Make(grid, 500, 400, 500, 400), overlap));
    EXPECT_FALSE(overlap);
    EXPECT_EQ(Read(a).left, 20) << "no overlap leaves the extents";

    // Clip extents in another system are brought into this one first.
    CTExtents england = Make(grid, 200000, 0, 700000, 500000);
    // The clip is 0.2 degrees wide, about 14 km at this latitude, so a width under 20000 shows
    // that the box of 200000 was really cut.
    CTExtents clip = Make(Epsg(4277), 50.6, 50.4, 0.6, 0.4);
    ASSERT_TRUE(england.IntersectExtents(clip, overlap));
    EXPECT_TRUE(overlap);
    EXPECT_TRUE(england.isWithin(577274.99, 69740.50));
    EXPECT_LT(england.getWidth(), 20000);

    CTExtents unset;
    EXPECT_FALSE(a.IntersectExtents(unset, overlap));
}

TEST(CTExtents, ForceInsideShiftsOrClamps)
{
    CTCoordSys grid = Epsg(27700);
    CTExtents full = Make(grid, 100, 0, 200, 0);
    bool changed = false;

    CTExtents inside = Make(grid, 60, 40, 60, 40);
    ASSERT_EQ(inside.ForceInside(full, &changed), 0);
    EXPECT_FALSE(changed);

    // The right edge is 30 past 200, so both sides move by 30: 230 becomes 200 and 190 becomes
    // 160. The width of 40 is kept.
    CTExtents offRight = Make(grid, 60, 40, 230, 190);
    ASSERT_EQ(offRight.ForceInside(full, &changed), 0);
    EXPECT_TRUE(changed);
    Bounds b = Read(offRight);
    EXPECT_EQ(b.right, 200);
    EXPECT_EQ(b.left, 160);
    EXPECT_EQ(b.top, 60);

    // A height of 200 cannot fit into 100 by shifting, so top and bottom are clamped to the full
    // range. The x range already fits and stays.
    CTExtents tooTall = Make(grid, 150, -50, 20, 10);
    ASSERT_EQ(tooTall.ForceInside(full, &changed), 0);
    b = Read(tooTall);
    EXPECT_EQ(b.top, 100);
    EXPECT_EQ(b.bottom, 0);
    EXPECT_EQ(b.left, 10);

    CTExtents unset;
    EXPECT_EQ(unset.ForceInside(full, &changed), cobrant::kBadExtents);
}

TEST(CTExtents, EqualityNeedsEqualSystemsAndBounds)
{
    CTCoordSys grid = Epsg(27700);
    EXPECT_TRUE(Make(grid, 1, 0, 1, 0) == Make(grid, 1, 0, 1, 0));
    EXPECT_FALSE(Make(grid, 1, 0, 1, 0) == Make(grid, 1, 0, 2, 0));
    // The same four numbers in another system describe another place, so they do not compare
    // equal.
    EXPECT_FALSE(Make(grid, 1, 0, 1, 0) == Make(Epsg(4277), 1, 0, 1, 0));
    CTExtents unset;
    EXPECT_FALSE(unset == Make(grid, 1, 0, 1, 0));
    EXPECT_TRUE(unset == CTExtents());
}

} // namespace

} // namespace extents_test

/*
 * Checks the squared distance from a point to a line segment, with its result codes, and that a
 * new polyline is open.
 */
#include "siblings/pontrel/SpatialMath.h"
#include "siblings/tessaline/Polyline.h"

#include <gtest/gtest.h>

TEST(SM32_PointToLineSegSqDist, FootInsideEndsOutsideAndShortSegmentsFail)
{
    // At (5, 3) the foot lies inside the segment, giving 9. At (-3, 4) and (13, 4) it lies
    // outside, so the nearer end counts: 9 + 16 = 25.
    struct Case
    {
        double px, py;
        double expected;
    } const cases[] = {{5, 3, 9}, {-3, 4, 25}, {13, 4, 25}, {10, 0, 0}};
    for (const Case& c : cases) {
        double d = -1;
        EXPECT_EQ(SM32_PointToLineSegSqDist(c.px, c.py, 0, 0, 10, 0, 1e-5, &d), SM32_OK);
        EXPECT_DOUBLE_EQ(d, c.expected) << c.px << "," << c.py;
    }
    double d = -1;
    // The length 1e-6 is below the tolerance 1e-5, so the call fails and must leave the output at
    // -1.
    EXPECT_EQ(SM32_PointToLineSegSqDist(1, 1, 2, 2, 2, 2 + 1e-6, 1e-5, &d), SM32_DEGENERATE);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(SM32_PointToLineSegSqDist(1, 1, 0, 0, 1, 0, 1e-5, nullptr), SM32_BADARG);
}

TEST(CPolyline, IsAnOpenFigure)
{
    CPolyline line;
    EXPECT_FALSE(line.IsClosed());
    line.Add(0, 0);
    line.Add(5, 5);
    EXPECT_EQ(line.GetSize(), 2);
}

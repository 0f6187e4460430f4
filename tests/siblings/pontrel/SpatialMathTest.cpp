#include "siblings/pontrel/SpatialMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(SM32_PointToLineSegSqDist, MeasuresToTheFootOrTheNearerEnd)
{
    struct Case
    {
        double px, py, x1, y1, x2, y2, expected;
    };
    const std::vector<Case> cases{
        {5, 3, 0, 0, 10, 0, 9},    // foot inside the segment
        {-3, 4, 0, 0, 10, 0, 25},  // before the first end
        {13, -4, 0, 0, 10, 0, 25}, // past the second end
        {1, 1, 0, 0, 2, 2, 0},     // on a slanted segment
        {3, 4, 0, 0, 0, 0, 25},    // a segment of no length is its end
        {3, 4, 0, 0, 1e-6, 0, 25}, // shorter than the tolerance: the first end
    };
    for (const Case& test : cases) {
        double sqDistance = -1.0;
        EXPECT_EQ(SM32_PointToLineSegSqDist(test.px, test.py, test.x1, test.y1, test.x2, test.y2, 1e-5, sqDistance), 0);
        EXPECT_NEAR(sqDistance, test.expected, 1e-12) << test.px << ", " << test.py;
    }
}

TEST(SM32_PointToLineSegSqDist, FailsOnCoordinatesThatAreNotFinite)
{
    double sqDistance = -1.0;
    EXPECT_EQ(SM32_PointToLineSegSqDist(0, 0, 0, 0, std::numeric_limits<double>::infinity(), 0, 1e-5, sqDistance), 1);
    EXPECT_EQ(SM32_PointToLineSegSqDist(std::nan(""), 0, 0, 0, 1, 0, 1e-5, sqDistance), 1);
    EXPECT_EQ(sqDistance, -1.0);
}

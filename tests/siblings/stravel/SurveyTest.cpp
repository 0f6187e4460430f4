#include "siblings/wendrake/ORVSurveyPts.h"

#include <gtest/gtest.h>

// Stations: vertical to 1000, then a build to 30 degrees at azimuth 60 by 2000. The arc's
// radius is 1000 / (30 degrees in radians) = 1909.859; at angle a along it the well is
// R sin a below 1000 and R (1 - cos a) away horizontally, split by sin 60 east and cos 60 north.
TEST(CORVSurveyPts, MinimumCurvatureDownHolePoints)
{
    CORVSurveyPts survey;
    survey.Add(2000, 30, 60);
    survey.Add(0, 0, 0);
    survey.Add(1000, 0, 0);
    ASSERT_TRUE(survey.IsDeviated());
    struct Case
    {
        double md, tvd, east, north;
        bool beyond;
    } cases[] = {
        {500, 500, 0, 0, false},
        {1500, 1494.30796, 56.35823, 32.53844, false},
        {2000, 1954.92966, 221.59220, 127.93632, false},
        {2500, 2387.94236, 438.09855, 252.93632, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.md);
        double tvd = 0, east = 0, north = 0;
        bool beyond = !c.beyond;
        ASSERT_TRUE(survey.CalcDownHoleLocation(c.md, tvd, east, north, beyond, false));
        EXPECT_NEAR(tvd, c.tvd, 1e-4);
        EXPECT_NEAR(east, c.east, 1e-4);
        EXPECT_NEAR(north, c.north, 1e-4);
        EXPECT_EQ(beyond, c.beyond);
        // The same point found from its vertical depth.
        double east2 = 0, north2 = 0, tvd2 = 0;
        ASSERT_TRUE(survey.CalcDownHoleLocation(c.tvd, tvd2, east2, north2, beyond, true));
        EXPECT_NEAR(east2, c.east, 1e-4);
        EXPECT_NEAR(north2, c.north, 1e-4);
    }
}

TEST(CORVSurveyPts, VerticalAndEmptySurveys)
{
    CORVSurveyPts survey;
    double tvd, east, north;
    bool beyond;
    EXPECT_FALSE(survey.CalcDownHoleLocation(100, tvd, east, north, beyond, false));
    survey.Add(0, 0, 0);
    survey.Add(1500, 0, 0);
    EXPECT_FALSE(survey.IsDeviated());
    ASSERT_TRUE(survey.CalcDownHoleLocation(700, tvd, east, north, beyond, false));
    EXPECT_DOUBLE_EQ(tvd, 700);
    EXPECT_DOUBLE_EQ(east, 0);
    EXPECT_FALSE(survey.CalcDownHoleLocation(-1, tvd, east, north, beyond, false));
}

// Range and box growth and deletion of spatial-index files.
#include "sheets/MoBounds.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Grows a single range and a 3-D box value by value, then deletes the index files that sit beside
// a shapefile. The range and box tests start from inverted limits, DBL_MAX as minimum and -DBL_MAX
// as maximum, and keep the same limits from call to call, so the order of the calls matters. A
// return of 1 reports that a limit moved, 0 that none did.
TEST(MoBounds, UpdateMinMaxIgnoresUnsetValuesAndFillsTheEmptyRange)
{
    double min = DBL_MAX, max = -DBL_MAX;
    // FLT_MAX widened to double is far below DBL_MAX, so a plain comparison would take it as a new
    // minimum.
    EXPECT_EQ(UpdateMinMax(static_cast<double>(FLT_MAX), min, max), 0);
    EXPECT_EQ(UpdateMinMax(DBL_MAX, min, max), 0);
    EXPECT_EQ(UpdateMinMax(-DBL_MAX, min, max), 0);
    EXPECT_EQ(min, DBL_MAX);
    // The first real value has to replace both inverted limits in one call.
    EXPECT_EQ(UpdateMinMax(3.0, min, max), 1);
    EXPECT_EQ(min, 3.0);
    EXPECT_EQ(max, 3.0);
    EXPECT_EQ(UpdateMinMax(2.0, min, max), 1);
    EXPECT_EQ(UpdateMinMax(2.5, min, max), 0);
    EXPECT_EQ(UpdateMinMax(7.0, min, max), 1);
    EXPECT_EQ(min, 2.0);
    EXPECT_EQ(max, 7.0);
}

TEST(MoBounds, UpdateBoundsGrowsXYAndSkipsUnsetZ)
{
    double min[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, max[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    const double first[3] = {1.0, 2.0, DBL_MAX};
    EXPECT_EQ(UpdateBounds(first, min, max), 1);
    EXPECT_EQ(min[0], 1.0);
    EXPECT_EQ(max[1], 2.0);
    EXPECT_EQ(min[2], DBL_MAX);   // z unset: left alone
    const double inside[3] = {1.0, 2.0, static_cast<double>(FLT_MAX)};
    EXPECT_EQ(UpdateBounds(inside, min, max), 0);
    const double withZ[3] = {0.5, 2.0, -10.0};
    EXPECT_EQ(UpdateBounds(withZ, min, max), 1);
    EXPECT_EQ(min[0], 0.5);
    EXPECT_EQ(min[2], -10.0);
    EXPECT_EQ(max[2], -10.0);
    const double onlyZ[3] = {1.0, 2.0, 4.0};
    EXPECT_EQ(UpdateBounds(onlyZ, min, max), 1);
    EXPECT_EQ(max[2], 4.0);
}

TEST(MoBounds, DeleteSpatialIndexFilesToleratesMissingFiles)
{
    ScopedTempFolder scratch;
    const std::filesystem::path& folder = scratch.Path();
    EXPECT_EQ(DeleteSpatialIndexFiles(folder.c_str(), "Set"), 1);
    for (const char* name : {"Set.sbn", "Set.sbx", "Set.qix", "Set.shp", "Sets.sbn"})
        std::ofstream(folder / name) << "x";
    // This path ends in a slash and the first call's does not; both forms must work.
    EXPECT_EQ(DeleteSpatialIndexFiles((folder.string() + "/").c_str(), "Set"), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "Set.sbn"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Set.sbx"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Set.qix"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Set.shp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Sets.sbn"));
}

/*
 * Exercises a rotated value grid through saving, loading, coordinate conversion, statistics and
 * its numeric handles. One helper builds the same small grid each time, so a fresh one can serve
 * as the reference for a comparison. Node numbers start at 1 by default and may be fractional in
 * conversions. A blank node differs from one that holds a marker value: both are left out of the
 * extreme values, but the marker still counts as set.
 */
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/GridEntity.h"

#include "siblings/entivel/EntityMgr.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGridFile = "20-400-Contoria Surface Grid Mesh.z";

// 4 columns x 3 rows from (1000, 2000), columns 10 apart, rows 20 apart, turned 30 degrees;
// node (c, r) holds c * 10 + r, except (2, 2) and (4, 3), which are blank, and (3, 1), which
// holds the largest double.
CGeoZGrid MakeGrid()
{
    // Define comes first because it fixes the node range that SetValue accepts and leaves the
    // nodes blank. Node (1, 1) then gets 11 and node (4, 2) gets 42.
    CGeoZGrid grid;
    grid.Define(4, 3, 1000, 2000, 10, 20, 30);
    for (long r = 1; r <= 3; ++r)
        for (long c = 1; c <= 4; ++c)
            grid.SetValue(c, r, c * 10.0 + r);
    grid.SetBlank(2, 2);
    grid.SetBlank(4, 3);
    grid.SetValue(3, 1, DBL_MAX);
    CTCoordSys system;
    system.initFromEPSG(32631);
    grid.SetCoordSys(system);
    return grid;
}

} // namespace

TEST(CGeoZGrid, GridWithBlankNodesReadsBackEqual)
{
    ScopedTempFolder folder;
    const CGeoZGrid grid = MakeGrid();
    ASSERT_EQ(grid.Save(folder.String().c_str(), kGridFile, lscAll), 1) << grid.GetErrorString().GetString();

    // Signature, format version, then columns and rows.
    const auto bytes = grid.WriteBytes();
    const std::vector<unsigned char> head = {'L', 'S', 'Z', 'G', 'R', 'I', 'D', 0x1A, 1, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0};
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + head.size()), head);

    CGeoZGrid read;
    ASSERT_NE(read.Load(folder.String().c_str(), kGridFile, lscAll), 0) << read.GetErrorString().GetString();
    EXPECT_TRUE(read == grid);
    EXPECT_EQ(read.GetBlankCount(), 2);
    EXPECT_FALSE(read.IsSet(2, 2));
    EXPECT_FALSE(read.IsSet(4, 3));
    EXPECT_TRUE(read.IsSet(3, 1));
    EXPECT_EQ(read.GetValue(3, 1), DBL_MAX);
    EXPECT_EQ(read.GetValue(4, 2), 42.0);
    EXPECT_DOUBLE_EQ(read.GetRotation(), 30.0);

    // The definition alone: the mesh and its system, the values stay as they were.
    CGeoZGrid definition;
    ASSERT_NE(definition.Load(folder.String().c_str(), kGridFile, lscDefinition), 0);
    EXPECT_EQ(definition.GetNumCols(), 4);
    // No values were read, so all 4 * 3 = 12 nodes are still blank.
    EXPECT_EQ(definition.GetBlankCount(), 12);
    EXPECT_TRUE(definition.GetCoordSys() == grid.GetCoordSys());
}

TEST(CGeoZGrid, ConversionsOnARotatedGrid)
{
    const CGeoZGrid grid = MakeGrid();
    const double c30 = std::sqrt(3.0) / 2.0, s30 = 0.5;
    struct Case { double column, row, x, y; };
    // Offsets are (column - 1) * 10 along the turned columns and (row - 1) * 20 along the turned
    // rows. Node (4, 3) lies 30 and 40 from the origin, so x = 1000 + 30 cos 30 - 40 sin 30, about
    // 1005.98.
    const Case cases[] = {
        {1, 1, 1000, 2000},
        {2, 1, 1000 + 10 * c30, 2000 + 10 * s30},
        {1, 2, 1000 - 20 * s30, 2000 + 20 * c30},
        {4, 3, 1000 + 30 * c30 - 40 * s30, 2000 + 30 * s30 + 40 * c30},
        {2.5, 1.5, 1000 + 15 * c30 - 10 * s30, 2000 + 15 * s30 + 10 * c30},
    };
    for (const auto& c : cases) {
        double x = 0, y = 0, column = 0, row = 0;
        grid.ConvertGridToXY(c.column, c.row, x, y);
        EXPECT_NEAR(x, c.x, 1e-9) << c.column << "," << c.row;
        EXPECT_NEAR(y, c.y, 1e-9) << c.column << "," << c.row;
        ASSERT_TRUE(grid.ConvertXYToGrid(c.x, c.y, column, row));
        EXPECT_NEAR(column, c.column, 1e-9);
        EXPECT_NEAR(row, c.row, 1e-9);
    }

    double left = 0, bottom = 0, right = 0, top = 0;
    ASSERT_EQ(grid.GetExtents(left, bottom, right, top), 1);
    // Once the grid is turned, each side is set by a different corner: left is 1000 - 20 = 980 and
    // right is about 1025.98.
    EXPECT_NEAR(left, 1000 - 40 * s30, 1e-9);      // node (1, 3)
    EXPECT_NEAR(right, 1000 + 30 * c30, 1e-9);     // node (4, 1)
    EXPECT_NEAR(bottom, 2000, 1e-9);               // node (1, 1)
    EXPECT_NEAR(top, 2000 + 30 * s30 + 40 * c30, 1e-9);

    CGeoZGrid empty;
    EXPECT_EQ(empty.GetExtents(left, bottom, right, top), 0);
    double column = 0, row = 0;
    EXPECT_FALSE(empty.ConvertXYToGrid(1, 1, column, row)) << "no spacing";
}

TEST(CGridHelper, StartNumbersMarkTheOrigin)
{
    CGridHelper helper;
    helper.SetOrigin(100, 200);
    helper.SetStartCol(5);
    helper.SetStartRow(10);
    helper.SetColSpace(2);
    helper.SetRowSpace(4);
    helper.SetRotation(90);
    double x = 0, y = 0, column = 0, row = 0;
    // Node (6, 11) is one column and one row past the start numbers (5, 10). A turn of 90 degrees
    // points columns along +y and rows along -x, so the column step of 2 raises y and the row step
    // of 4 lowers x.
    helper.ConvertGridToXY(6, 11, x, y);
    EXPECT_NEAR(x, 100 - 4, 1e-9);
    EXPECT_NEAR(y, 200 + 2, 1e-9);
    ASSERT_TRUE(helper.ConvertXYToGrid(x, y, column, row));
    EXPECT_NEAR(column, 6, 1e-9);
    EXPECT_NEAR(row, 11, 1e-9);
}

TEST(CGeoZGrid, ExtremeValuesLeaveOutBlanksAndMarkers)
{
    CGeoZGrid grid = MakeGrid();
    double minimum = 0, maximum = 0;
    ASSERT_EQ(grid.GetExtremeValues(minimum, maximum), 1);
    EXPECT_EQ(minimum, 11.0);
    EXPECT_EQ(maximum, 42.0) << "(4, 3) is blank and (3, 1) holds no value";
    // Defining again discards the old values. The one value set next counts as a marker, so no
    // real value remains and the result is 0.
    grid.Define(2, 2, 0, 0, 1, 1, 0);
    grid.SetValue(1, 1, 3.4028234663852886e38);
    EXPECT_EQ(grid.GetExtremeValues(minimum, maximum), 0);
    // Columns run from 1 to 2 here, so 3 and 0 are both refused.
    EXPECT_FALSE(grid.SetValue(3, 1, 5.0));
    EXPECT_FALSE(grid.SetValue(0, 1, 5.0));
}

TEST(CGeoZGrid, FailedWritesAndBadFilesAreReported)
{
    ScopedTempFolder folder;
    const CGeoZGrid grid = MakeGrid();
    EXPECT_EQ(grid.Save((folder / "missing").c_str(), kGridFile), 0);
    EXPECT_FALSE(grid.GetErrorString().IsEmpty());
    EXPECT_FALSE(fs::exists(folder.Path() / "missing"));

    // A failed load leaves the grid as it was.
    CGeoZGrid read = MakeGrid();
    EXPECT_EQ(read.Load(folder.String().c_str(), kGridFile), 0) << "missing file";
    folder.WriteFile(kGridFile, "not a grid");
    EXPECT_EQ(read.Load(folder.String().c_str(), kGridFile), 0);
    auto bytes = grid.WriteBytes();
    // The head stays intact, so the load has to notice the missing end and not a wrong signature.
    bytes.resize(bytes.size() - 8);
    // The temporary stream closes at the end of the statement, so the file is complete before Load
    // opens it; binary mode keeps the bytes unchanged.
    std::ofstream(folder.Path() / kGridFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(read.Load(folder.String().c_str(), kGridFile), 0) << "cut short";
    EXPECT_TRUE(read == MakeGrid());
}

TEST(CGeoZGrid, CoordinateUpdateKeepsTheNodesInPlace)
{
    CGeoZGrid grid;
    grid.Define(3, 3, 500000, 5000000, 1000, 1000, 0);
    CTCoordSys utm, wgs84;
    utm.initFromEPSG(32631);
    wgs84.initFromEPSG(4326);
    grid.SetCoordSys(utm);
    ASSERT_EQ(grid.UpdateCoords(wgs84), 1);
    double x = 0, y = 0;
    grid.ConvertGridToXY(1, 1, x, y);
    EXPECT_NEAR(x, 3.0, 1e-6) << "the central meridian of zone 31";
    // A degree of longitude spans about 111320 * cos(latitude) metres, roughly 78500 m near 45.15
    // degrees north, so a spacing of 1000 m becomes about 0.0127 degrees.
    EXPECT_NEAR(grid.GetColSpace(), 1000.0 / (111320.0 * std::cos(y * M_PI / 180)), 2e-4);
    EXPECT_TRUE(grid.GetCoordSys() == wgs84);
}

TEST(CGridEntity, OutlineAndFieldsComeFromTheGrid)
{
    CGridEntity entity;
    EXPECT_FALSE(entity.InitFromZGrid()) << "no grid";
    CGeoZGrid grid = MakeGrid();
    // The entity borrows the grid: GetGridPtr returns this same address, and the caller keeps
    // ownership of the stack object.
    entity.SetGridPtr(&grid);
    ASSERT_TRUE(entity.InitFromZGrid());
    ASSERT_EQ(entity.NodeCount(0), 5);
    double x = 0, y = 0;
    grid.ConvertGridToXY(4, 3, x, y);
    // The outline is four corners plus a repeat of the first, so node 2 is the corner opposite the
    // start, grid node (4, 3).
    EXPECT_DOUBLE_EQ(entity.GetNode(2)->GetX(), x);
    EXPECT_DOUBLE_EQ(entity.GetNode(2)->GetY(), y);
    EXPECT_EQ(entity.GetNode(4)->GetX(), entity.GetNode(0)->GetX());
    EXPECT_EQ(entity.GetGridPtr(), &grid);
}

TEST(CGeoZGrid, HandlesNameLivingGridsOnly)
{
    LONG first = 0;
    {
        CGeoZGrid grid;
        grid.Define(3, 2, 0.0, 0.0, 1.0, 1.0, 0.0);
        first = grid.GetHandle();
        EXPECT_NE(first, 0);
        EXPECT_EQ(grid.GetHandle(), first);
        EXPECT_EQ(CGeoZGrid::FromHandle(first), &grid);

        // A copy is another grid with a handle of its own.
        CGeoZGrid copy(grid);
        EXPECT_NE(copy.GetHandle(), first);
        EXPECT_EQ(CGeoZGrid::FromHandle(copy.GetHandle()), &copy);
        // Assignment copies the contents and not the identity: the old handle still finds grid,
        // and equality ignores handles.
        copy = grid;
        EXPECT_EQ(CGeoZGrid::FromHandle(first), &grid);
        EXPECT_TRUE(copy == grid);
    }
    EXPECT_EQ(CGeoZGrid::FromHandle(first), nullptr);
    EXPECT_EQ(CGeoZGrid::FromHandle(0), nullptr);

    // A new grid never takes the handle of one that is gone.
    CGeoZGrid later;
    EXPECT_NE(later.GetHandle(), first);
}

/*
 * Points, shapes made of parts, extents and byte swapping are checked in memory, without files. A
 * small transform with round offsets is wrapped in TPointTransform and applied to points and
 * shapes, so each expected number can be worked out by hand. Extents are a minimum and a maximum
 * array which ResetBounds inverts before points are grown into them. The last test passes a point
 * through two named fields of a record.
 */
#include "formats/XYZMShape.h"

#include "formats/ShapeByteOrder.h"
#include "formats/ShapeDataInterface.h"
#include "formats/ShapeExtents.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

namespace {

// Shifts x by 100 and y by 200, sets z to 999; fails (code 7) on a point with x equal to fail.
struct ShiftTransform
{
    // No point in these tests has this x, so the transform fails only where a test sets fail.
    double fail = -1e300;
    int calls = 0;
    long forward(double x, double y, double z, double& ox, double& oy, double& oz)
    {
        ++calls;
        if (x == fail)
            return 7;
        ox = x + 100;
        oy = y + 200;
        // No test point has this z, so it would show at once if a point took its z from the
        // transform.
        oz = 999;
        (void)z;
        return 0;
    }
};

// After the shift x runs from -1 + 100 = 99 to 9 + 100 = 109 and y from 198 to 210, while z keeps
// its range of 3 to 30. The extent checks below rest on these numbers.
CXYZMShape TwoParts()
{
    CXYZMShape shape;
    shape.push_back(CXYZMPts{{1, 2, 3, 4}, {5, 6, 7, 8}});
    shape.push_back(CXYZMPts{{-1, -2, 30, 40}, {9, 10, 11, 12}});
    return shape;
}

} // namespace

TEST(CXYZMPt, TransformKeepsZAndM)
{
    ShiftTransform shift;
    TPointTransform<ShiftTransform> transform(shift);
    CXYZMPt point(1, 2, 3, 4);
    EXPECT_EQ(0, point.Transform(transform));
    EXPECT_EQ(CXYZMPt(101, 202, 3, 4), point);
}

TEST(CXYZMShape, PointQueries)
{
    CXYZMShape shape;
    double x = -5, y = -5;
    EXPECT_FALSE(shape.HasPoints());
    EXPECT_FALSE(shape.GetFirstPoint(&x, &y));
    shape.emplace_back();
    shape.push_back(CXYZMPts{{7, 8}});
    EXPECT_TRUE(shape.HasPoints());
    EXPECT_EQ(1, shape.GetPointCount());
    // An empty first part has no first point, even though the shape has points.
    EXPECT_FALSE(shape.GetFirstPoint(&x, &y));
    // A failed call leaves the caller's values as they were.
    EXPECT_EQ(-5, x);

    CXYZMShape two = TwoParts();
    EXPECT_EQ(4, two.GetPointCount());
    ASSERT_TRUE(two.GetFirstPoint(&x, &y));
    EXPECT_EQ(1, x);
    EXPECT_EQ(2, y);
}

// The corners are the first part's points. With no part, or with three points in it, both calls
// refuse and the shape stays as it is; with six points SetCorners succeeds and leaves just the
// four given ones.
TEST(CXYZMShape, CornersNeedFourPoints)
{
    CXYZMShape shape;
    CXYZMPts corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_FALSE(shape.SetCorners(corners));
    shape.push_back(CXYZMPts{{0, 0}, {1, 0}, {1, 1}});
    CXYZMPts got;
    EXPECT_FALSE(shape.GetCorners(got));
    EXPECT_FALSE(shape.SetCorners(corners));
    EXPECT_EQ(3u, shape.front().size());

    shape.front() = CXYZMPts{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {5, 5}};
    CXYZMPts moved{{10, 10, 1, 2}, {11, 10, 1, 2}, {11, 11, 1, 2}, {10, 11, 1, 2}};
    ASSERT_TRUE(shape.SetCorners(moved));
    ASSERT_EQ(4u, shape.front().size());
    ASSERT_TRUE(shape.GetCorners(got));
    EXPECT_EQ(moved, got);
}

TEST(CXYZMShape, TransformFailureStopsAndGrowsNothing)
{
    ShiftTransform shift;
    // The x is compared before the shift, so 9 stops the run at the last of four points. The three
    // before it stay moved (1 to 101, y 6 to 206, -1 to 99): a failed Transform leaves the shape
    // partly converted.
    shift.fail = 9; // second point of the second part
    TPointTransform<ShiftTransform> transform(shift);
    CXYZMShape shape = TwoParts();
    double minPt[3], maxPt[3];
    ShapeExtents::ResetBounds(minPt, maxPt);
    // Transform takes the maximum first, ResetBounds and GrowExtents take the minimum first. Both
    // are arrays of double, so the compiler would not notice a swap.
    EXPECT_EQ(7, shape.Transform(transform, maxPt, minPt));
    EXPECT_EQ(101, shape[0][0].x);
    EXPECT_EQ(206, shape[0][1].y);
    EXPECT_EQ(99, shape[1][0].x);
    EXPECT_EQ(9, shape[1][1].x);
    // The points moved before the failure have not been grown into the bounds, which still hold
    // their reset values.
    EXPECT_EQ(DBL_MAX, minPt[0]);
    EXPECT_EQ(-DBL_MAX, maxPt[0]);
}

TEST(CXYZMShape, TransformGrowsExtentsOnlyWithBothPoints)
{
    ShiftTransform shift;
    TPointTransform<ShiftTransform> transform(shift);
    double minPt[3], maxPt[3];
    ShapeExtents::ResetBounds(minPt, maxPt);

    CXYZMShape one = TwoParts();
    EXPECT_EQ(0, one.Transform(transform, maxPt, nullptr));
    EXPECT_EQ(DBL_MAX, minPt[0]);

    CXYZMShape both = TwoParts();
    EXPECT_EQ(0, both.Transform(transform, maxPt, minPt));
    EXPECT_EQ(99, minPt[0]);
    EXPECT_EQ(198, minPt[1]);
    EXPECT_EQ(3, minPt[2]);
    EXPECT_EQ(109, maxPt[0]);
    EXPECT_EQ(210, maxPt[1]);
    EXPECT_EQ(30, maxPt[2]);
}

TEST(ShapeExtents, UnsetZLeavesZRangeAlone)
{
    double minPt[3], maxPt[3];
    ShapeExtents::ResetBounds(minPt, maxPt);
    // Each of these three values means that z is not set, so the z range keeps its inverted start.
    // The real z of 3 further down then sets both ends to 3.
    for (double z : {DBL_MAX, -DBL_MAX, static_cast<double>(FLT_MAX)})
    {
        CXYZMPt(1, 2, z).GrowExtents(minPt, maxPt);
        EXPECT_EQ(DBL_MAX, minPt[2]);
        EXPECT_EQ(-DBL_MAX, maxPt[2]);
    }
    CXYZMPt(-1, 5, 3).GrowExtents(minPt, maxPt);
    EXPECT_EQ(-1, minPt[0]);
    EXPECT_EQ(5, maxPt[1]);
    EXPECT_EQ(3, minPt[2]);
    EXPECT_EQ(3, maxPt[2]);
}

TEST(SwapBytes, ConvertsFileOrder)
{
    // 9994, the file code of a shapefile, is 0x270A and is stored with the highest byte first. On
    // a little-endian machine the swapped number therefore lies in memory as 00 00 27 0A, and a
    // second swap brings 9994 back.
    const std::int32_t swapped = SwapBytes32(9994);
    unsigned char bytes[4];
    std::memcpy(bytes, &swapped, 4);
    EXPECT_EQ(0x00, bytes[0]);
    EXPECT_EQ(0x00, bytes[1]);
    EXPECT_EQ(0x27, bytes[2]);
    EXPECT_EQ(0x0A, bytes[3]);
    EXPECT_EQ(9994, SwapBytes32(swapped));
    EXPECT_EQ(0x3412, SwapBytes16(0x1234));
    EXPECT_EQ(1.5, SwapBytesDouble(SwapBytesDouble(1.5)));
}

namespace {
// A record of two named fields, for the point helpers.
struct TwoFields : CShapeDataInterface
{
    double x = 0, y = 0;
    // Only the doubles X and Y exist in this record; every other request is answered as for a
    // field that is not there.
    bool GetLong(const char*, long*) override { return false; }
    bool GetDouble(const char* name, double* v) override
    {
        if (std::strcmp(name, "X") == 0) { *v = x; return true; }
        if (std::strcmp(name, "Y") == 0) { *v = y; return true; }
        return false;
    }
    int FieldIndex(const char*) override { return -1; }
    bool GetString(int, CString&) override { return false; }
    bool SetDouble(const char* name, const double* v) override
    {
        if (std::strcmp(name, "X") == 0) { x = *v; return true; }
        if (std::strcmp(name, "Y") == 0) { y = *v; return true; }
        return false;
    }
};
} // namespace

TEST(CShapeDataInterface, PointInTwoFields)
{
    TwoFields record;
    EXPECT_TRUE(record.SetPoint("X", "Y", CXYZMPt(3, 4, 5, 6)));
    CXYZMPt point(9, 9, 9, 9);
    EXPECT_TRUE(record.GetPoint("X", "Y", point));
    // Two fields hold only x and y: the z of 5 and m of 6 are lost on the way in, and GetPoint
    // sets both to 0 instead of leaving the 9s.
    EXPECT_EQ(CXYZMPt(3, 4, 0, 0), point);
    EXPECT_FALSE(record.GetPoint("X", "Missing", point));
}

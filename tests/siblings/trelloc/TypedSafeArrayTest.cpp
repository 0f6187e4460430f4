/*
 * Tests a growing array of points that keeps its data in a VARIANT's safe array of doubles, three
 * to a point. The size is the number of points in use and the capacity the number allocated; the
 * array type is VT_EMPTY while there is no buffer. Stored and Load carry the array through archive
 * bytes, which lets the tests change the stored count and see the load refused.
 */
#include "siblings/trelloc/TypedSafeArray.h"

#include "siblings/trelloc/XYZPt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using CPointArray = CSafeArray<XYZPt>;

std::vector<BYTE> Stored(const CPointArray& points)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        const_cast<CPointArray&>(points).Serialize(ar);
    }
    return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

// Loads bytes into points; the cause of a refused load, 0 when it loaded.
int Load(CPointArray& points, const std::vector<BYTE>& bytes)
{
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    try {
        points.Serialize(ar);
    } catch (CArchiveException* e) {
        const int cause = e->m_cause;
        // The exception is thrown as a pointer and freed by Delete, so the cause is copied first.
        e->Delete();
        return cause;
    }
    return 0;
}

} // namespace

TEST(CSafeArray, PointsLiveInATwoDimensionalArrayOfDoubles)
{
    CPointArray points;
    EXPECT_EQ(points.vt, VT_EMPTY);
    for (int i = 0; i < 3; ++i)
        points.Add(XYZPt{i * 1.0, i * 2.0, i * 3.0});
    EXPECT_EQ(points.GetSize(), 3);
    EXPECT_EQ(points.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(points.GetDim(), 2u);
    long upper = 0;
    points.GetUBound(1, &upper);
    // Bounds are inclusive and start at 0, so an upper bound of 2 means three elements.
    EXPECT_EQ(upper, 2) << "three doubles a point";
    points.GetUBound(2, &upper);
    EXPECT_GE(upper + 1, 3) << "the outer dimension holds the capacity";
    // The index within the point comes first, then the point: y was stored as 2 * 2.0 = 4.
    const long at[2] = {1, 2};  // y of the third point
    double y = 0;
    points.GetElement(at, &y);
    EXPECT_EQ(y, 4.0);
}

TEST(CSafeArray, GrowsByTheEighthWithinFourToOneThousandAndTwentyFour)
{
    CPointArray points;
    points.Add(XYZPt{});
    EXPECT_EQ(points.GetCapacity(), 1) << "the first buffer is exact";
    points.Add(XYZPt{});
    // An eighth of 1 is 0, which the minimum raises to 4: 1 + 4 = 5.
    EXPECT_EQ(points.GetCapacity(), 5) << "grown by at least 4";
    for (int i = 0; i < 100; ++i)
        points.Add(XYZPt{i * 1.0, 0, 0});
    EXPECT_EQ(points.GetSize(), 102);
    // Two points came before the loop, so index 101 holds the one added with i = 99.
    EXPECT_EQ(points[101].x, 99.0);
    CPointArray steps;
    steps.SetGrowBy(50);
    steps.Add(XYZPt{});
    steps.Add(XYZPt{});
    // A set step replaces the computed one: 1 + 50.
    EXPECT_EQ(steps.GetCapacity(), 51);
}

TEST(CSafeArray, SerializesCountAndRawPointsAndRefusesCountsBeyondTheBytesLeft)
{
    CPointArray points;
    points.Add(XYZPt{1.5, -2.0, 1e300});
    points.Add(XYZPt{3, 4, 5});
    const std::vector<BYTE> bytes = Stored(points);
    // A two-byte count, then two points of three 8-byte doubles.
    ASSERT_EQ(bytes.size(), 2u + 48u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0);

    CPointArray back;
    EXPECT_EQ(Load(back, bytes), 0);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[0], (XYZPt{1.5, -2.0, 1e300}));
    EXPECT_EQ(back.GetCapacity(), 2) << "loading into an empty array makes exactly the count";
    Load(back, bytes);
    EXPECT_EQ(back.GetSize(), 2) << "a count that fits only sets the size";

    std::vector<BYTE> lying = bytes;
    // Three points need 72 bytes but only 48 follow, so the load stops with the array still empty.
    lying[0] = 3;
    CPointArray refused;
    EXPECT_EQ(Load(refused, lying), CArchiveException::badIndex);
    EXPECT_EQ(refused.GetSize(), 0);
    std::vector<BYTE> huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    // No point data at all follows this large count.
    EXPECT_EQ(Load(refused, huge), CArchiveException::badIndex);

    Load(back, {0, 0});
    EXPECT_TRUE(back.IsEmpty());
    // Loading a count of 0 gives up the old buffer instead of keeping its capacity.
    EXPECT_EQ(back.vt, VT_EMPTY);
}

TEST(CSafeArray, CopiesAreIndependent)
{
    CPointArray a;
    a.Add(XYZPt{1, 2, 3});
    CPointArray b = a;
    b[0].x = 9;
    EXPECT_EQ(a[0].x, 1.0);
    // Assignment must replace the contents that a already has.
    a = b;
    EXPECT_EQ(a[0].x, 9.0);
}

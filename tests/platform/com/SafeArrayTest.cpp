/*
 * Exercises safe arrays at two levels: the C functions, which report failure by HRESULT or a null
 * array, and COleSafeArray, which throws COleException instead. The tests fill arrays element by
 * element, then read them back through the raw data pointer, a copy or a resized array. They pin
 * down the memory order of two-dimensional arrays, the lock held while raw data is in use, and who
 * frees a string that goes in or comes out.
 */
#include "platform/com/Bstr.h"
#include "platform/com/OleException.h"
#include "platform/com/OleSafeArray.h"
#include "platform/com/OleVariant.h"
#include "platform/com/SafeArray.h"

#include <gtest/gtest.h>

TEST(SafeArray, TwoDimensionsStoreTheFirstIndexFastest)
{
    // Three doubles per point, n points: the layout point arrays rely on.
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {4, 0}};
    // Each bound is a count and a lowest index, so {3, 0} allows indices 0 to 2. The bound
    // functions below number the dimensions from 1.
    SAFEARRAY* a = SafeArrayCreate(VT_R8, 2, bounds);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 2u);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
    EXPECT_EQ(upper, 2);
    ASSERT_EQ(SafeArrayGetUBound(a, 2, &upper), S_OK);
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(SafeArrayGetUBound(a, 3, &upper), DISP_E_BADINDEX);

    for (LONG point = 0; point < 4; ++point)
        for (LONG axis = 0; axis < 3; ++axis)
        {
            const LONG idx[2] = {axis, point};
            // Each value names its place: point 3, axis 2 holds 32.
            const double value = point * 10 + axis;
            ASSERT_EQ(SafeArrayPutElement(a, idx, &value), S_OK);
        }
    double* data = nullptr;
    // Access locks the array, so destroying or resizing it is refused until the matching
    // SafeArrayUnaccessData; the data pointer must not be used after that.
    ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
    // The first index moves fastest, so the offset is 3 * point + axis, here 7.
    EXPECT_EQ(data[3 * 2 + 1], 21.0); // point 2, axis 1
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    // A resize replaces the bound of the last dimension alone: 6 points of 3 doubles, with the new
    // ones set to zero.
    SAFEARRAYBOUND grown{6, 0};
    EXPECT_EQ(SafeArrayRedim(a, &grown), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);

    // Growing the last dimension keeps every stored point.
    ASSERT_EQ(SafeArrayRedim(a, &grown), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a, 2, &upper), S_OK);
    EXPECT_EQ(upper, 5);
    const LONG kept[2] = {2, 3};
    double value = 0;
    ASSERT_EQ(SafeArrayGetElement(a, kept, &value), S_OK);
    EXPECT_EQ(value, 32.0);
    const LONG added[2] = {0, 5};
    ASSERT_EQ(SafeArrayGetElement(a, added, &value), S_OK);
    EXPECT_EQ(value, 0.0);
    const LONG outside[2] = {3, 0};
    EXPECT_EQ(SafeArrayGetElement(a, outside, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, StringElementsAreCopiedInAndOut)
{
    // Two elements starting at index 1, so the valid indices are 1 and 2, not 0 and 1.
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 1, 2);
    ASSERT_NE(a, nullptr);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(a, 1, &lower);
    SafeArrayGetUBound(a, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 2);

    BSTR name = TextToBSTR("Formation");
    LONG i = 2;
    // A BSTR is passed as it is, whereas the double above was passed by address.
    ASSERT_EQ(SafeArrayPutElement(a, &i, name), S_OK);
    SysFreeString(name); // the array keeps its own copy

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
    // The source goes first, so the text read below has to come from the copy's own string.
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    BSTR out = nullptr;
    // The caller owns the string it gets here and has to free it.
    ASSERT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
    EXPECT_EQ(BSTRToText(out), "Formation");
    SysFreeString(out);
    i = 1;
    ASSERT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
    EXPECT_EQ(out, nullptr); // never set
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST(SafeArray, RefusesUnsupportedElementTypes)
{
    SAFEARRAYBOUND b{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, &b), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_R8, 0, &b), nullptr);
}

TEST(COleSafeArray, OneDimensionOfStringsAndErrorsAsExceptions)
{
    BSTR names[2] = {TextToBSTR("Top"), TextToBSTR("Base")};
    COleSafeArray a;
    // The lower bound is 0, so two names end at index 1.
    a.CreateOneDim(VT_BSTR, 2, names);
    SysFreeString(names[0]); // the array holds copies
    SysFreeString(names[1]);
    EXPECT_EQ(a.vt, VT_ARRAY | VT_BSTR);
    EXPECT_EQ(a.GetDim(), 1u);
    EXPECT_EQ(a.GetOneDimSize(), 2u);
    long upper = 0;
    a.GetUBound(1, &upper);
    EXPECT_EQ(upper, 1);

    long index = 1;
    BSTR out = nullptr;
    a.GetElement(&index, &out);
    EXPECT_EQ(BSTRToText(out), "Base");
    SysFreeString(out);

    a.ResizeOneDim(3);
    index = 2;
    BSTR extra = TextToBSTR("Marker");
    a.PutElement(&index, extra);
    SysFreeString(extra);
    // The array goes into a plain variant and back into an array object; index 2, added by the
    // resize, has to survive both steps.
    COleVariant asVariant(static_cast<const VARIANT&>(a));
    COleSafeArray copy(asVariant);
    copy.GetElement(&index, &out);
    EXPECT_EQ(BSTRToText(out), "Marker");
    SysFreeString(out);

    index = 3;
    // The exception is thrown as a pointer, so the handler has to call Delete once it has read the
    // code.
    try
    {
        a.GetElement(&index, &out);
        FAIL() << "no exception";
    }
    catch (COleException* e)
    {
        EXPECT_EQ(e->m_sc, DISP_E_BADINDEX);
        e->Delete();
    }
    try
    {
        // A variant holding a double carries no array, so construction itself throws.
        COleSafeArray notAnArray{COleVariant(1.0)};
        FAIL() << "no exception";
    }
    catch (COleException* e)
    {
        EXPECT_EQ(e->m_sc, DISP_E_TYPEMISMATCH);
        e->Delete();
    }
}

TEST(COleSafeArray, TwoDimensionalDoublesForPointLists)
{
    COleSafeArray points;
    const DWORD counts[2] = {3, 2};
    points.Create(VT_R8, 2, counts);
    const long at[2] = {2, 1}; // z of the second point
    const double z = 75.5;
    points.PutElement(at, &z);
    double* data = nullptr;
    points.AccessData(reinterpret_cast<void**>(&data));
    // Index {2, 1} lies at 2 + 3 * 1 = 5.
    EXPECT_EQ(data[5], 75.5);
    points.UnaccessData();
    // Grows the list from two points to four; the stored z has to keep its index.
    const SAFEARRAYBOUND more{4, 0};
    points.Redim(&more);
    double back = 0;
    points.GetElement(at, &back);
    EXPECT_EQ(back, 75.5);
}

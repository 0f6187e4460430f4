/*
 * Tests the variant layer: conversion between types, ownership of strings and arrays held by
 * COleVariant, and BSTR text. Conversions run from a table of source, target type, flags and
 * expected outcome, compared by Same and described by Describe when they differ. Further tests
 * cover conversion in place, values read through a reference, and the wrapper that turns a failed
 * conversion into an exception. The copy tests change one side and then read the other, which
 * shows whether storage is shared.
 */
#include "platform/com/Bstr.h"
#include "platform/com/OleDateTime.h"
#include "platform/com/OleException.h"
#include "platform/com/OleVariant.h"
#include "platform/com/SafeArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

COleVariant Date(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    return COleVariant(COleDateTime(y, m, d, h, mi, s));
}

// Text for failure messages. It leans on VariantChangeType, the function under test, so a value
// that cannot become text shows its type number alone; an int 7 gives "vt 3 7".
std::string Describe(const VARIANT& v)
{
    COleVariant text;
    if (v.vt == VT_BSTR)
        return "BSTR \"" + std::string(BSTRToText(v.bstrVal).GetString()) + "\"";
    if (FAILED(VariantChangeType(&text, &v, VARIANT_ALPHABOOL, VT_BSTR)))
        return "vt " + std::to_string(v.vt);
    return "vt " + std::to_string(v.vt) + " " + BSTRToText(text.bstrVal).GetString();
}

// One row of the conversion table: source is converted to target under flags, and the outcome is
// compared with expectedResult and expected.
struct ConversionCase
{
    const char* name;
    COleVariant source;
    VARTYPE target;
    WORD flags;
    HRESULT expectedResult;
    COleVariant expected; // checked only on success
};

/// COleVariant's operator== against the other side taken as a VARIANT (two COleVariants would
/// match it both ways round).
bool Same(const COleVariant& a, const VARIANT& b)
{
    return a == b;
}

} // namespace

TEST(VariantChangeType, ConvertsByTheTable)
{
    // Rows that expect a failure leave the last field as {}, an empty variant that is not looked
    // at. Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and "41.5" gives 42. A true
    // BOOL is stored as -1, which is why its number and its plain text are -1. Dates count days
    // from 30 December 1899, so 1 January 2000 is 36526 and 0.5 is noon with no date part.
    const std::vector<ConversionCase> cases = {
        {"I2 to I4", COleVariant(short(7)), VT_I4, 0, S_OK, COleVariant(7)},
        {"I2 negative to I4", COleVariant(short(-32768)), VT_I4, 0, S_OK, COleVariant(-32768)},
        {"I4 too big for I2", COleVariant(40000), VT_I2, 0, DISP_E_OVERFLOW, {}},
        {"I4 negative to UI2", COleVariant(-1), VT_UI2, 0, DISP_E_OVERFLOW, {}},
        {"R8 half rounds to even (down)", COleVariant(2.5), VT_I4, 0, S_OK, COleVariant(2)},
        {"R8 half rounds to even (up)", COleVariant(3.5), VT_I4, 0, S_OK, COleVariant(4)},
        {"R8 negative half", COleVariant(-2.5), VT_I4, 0, S_OK, COleVariant(-2)},
        {"R8 fraction to I2", COleVariant(-7.6), VT_I2, 0, S_OK, COleVariant(short(-8))},
        {"R8 to BSTR", COleVariant(1.5), VT_BSTR, 0, S_OK, COleVariant("1.5")},
        {"R8 tenth to BSTR", COleVariant(0.1), VT_BSTR, 0, S_OK, COleVariant("0.1")},
        {"R8 third to BSTR (15 digits)", COleVariant(1.0 / 3.0), VT_BSTR, 0, S_OK, COleVariant("0.333333333333333")},
        {"R8 large to BSTR", COleVariant(1e20), VT_BSTR, 0, S_OK, COleVariant("1E+20")},
        {"R8 integral to BSTR", COleVariant(-99999.0), VT_BSTR, 0, S_OK, COleVariant("-99999")},
        {"R4 to BSTR (7 digits)", COleVariant(0.1f), VT_BSTR, 0, S_OK, COleVariant("0.1")},
        {"BSTR to R8", COleVariant("12.25"), VT_R8, 0, S_OK, COleVariant(12.25)},
        {"BSTR with blanks and sign", COleVariant("  -3e2 "), VT_R8, 0, S_OK, COleVariant(-300.0)},
        {"BSTR leading point", COleVariant(".5"), VT_R8, 0, S_OK, COleVariant(0.5)},
        {"bad BSTR to R8", COleVariant("12,5"), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
        {"word BSTR to R8", COleVariant("abc"), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
        {"empty BSTR to R8", COleVariant(""), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
        {"infinity text is no number", COleVariant("inf"), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
        {"BSTR beyond double", COleVariant("1e999"), VT_R8, 0, DISP_E_OVERFLOW, {}},
        {"BSTR to I4 rounds", COleVariant("41.5"), VT_I4, 0, S_OK, COleVariant(42)},
        {"BSTR to I2 overflow", COleVariant("70000"), VT_I2, 0, DISP_E_OVERFLOW, {}},
        {"BOOL to I4", COleVariant(true), VT_I4, 0, S_OK, COleVariant(-1)},
        {"I4 to BOOL", COleVariant(5), VT_BOOL, 0, S_OK, COleVariant(true)},
        {"zero to BOOL", COleVariant(0.0), VT_BOOL, 0, S_OK, COleVariant(false)},
        {"BOOL to BSTR", COleVariant(true), VT_BSTR, 0, S_OK, COleVariant("-1")},
        {"BOOL to BSTR alpha", COleVariant(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, COleVariant("True")},
        {"BSTR word to BOOL", COleVariant("False"), VT_BOOL, 0, S_OK, COleVariant(false)},
        {"BSTR number to BOOL", COleVariant("2"), VT_BOOL, 0, S_OK, COleVariant(true)},
        {"EMPTY to I4", COleVariant(), VT_I4, 0, S_OK, COleVariant(0)},
        {"EMPTY to BSTR", COleVariant(), VT_BSTR, 0, S_OK, COleVariant("")},
        {"NULL to I4", [] {
             COleVariant v;
             // A default COleVariant is VT_EMPTY, which converts to 0; VT_NULL is a separate type
             // that refuses, so it is set by hand.
             v.vt = VT_NULL;
             return v;
         }(),
            VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"ERROR to I4", OptionalArgumentMissing(), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"DATE to BSTR", Date(2001, 3, 15, 14, 30, 5), VT_BSTR, 0, S_OK, COleVariant("03/15/2001 14:30:05")},
        {"DATE midnight to BSTR", Date(2001, 3, 15), VT_BSTR, 0, S_OK, COleVariant("03/15/2001")},
        {"DATE time only to BSTR", COleVariant(COleDateTime(0.5)), VT_BSTR, 0, S_OK, COleVariant("12:00:00")},
        {"ISO BSTR to DATE", COleVariant("2001-03-15"), VT_DATE, 0, S_OK, Date(2001, 3, 15)},
        {"default text back to DATE", COleVariant("03/15/2001 14:30:05"), VT_DATE, 0, S_OK, Date(2001, 3, 15, 14, 30, 5)},
        {"bad BSTR to DATE", COleVariant("soon"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
        {"decimal BSTR is no DATE", COleVariant("1.5"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
        {"R8 out of date range", COleVariant(1e9), VT_DATE, 0, DISP_E_OVERFLOW, {}},
        {"DATE to R8", Date(2000, 1, 1), VT_R8, 0, S_OK, COleVariant(36526.0)},
    };
    for (const ConversionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh, empty result for each row, so that VT_EMPTY after a failure shows that nothing
        // was written to it.
        COleVariant result;
        // The flags come before the target type here, the reverse of their order in
        // ConversionCase.
        const HRESULT hr = VariantChangeType(&result, &c.source, c.flags, c.target);
        EXPECT_EQ(hr, c.expectedResult) << std::hex << hr;
        // Values are compared when both codes are successes; otherwise the check above has already
        // reported the mismatch.
        if (SUCCEEDED(hr) && SUCCEEDED(c.expectedResult))
        {
            EXPECT_TRUE(Same(result, c.expected)) << Describe(result) << " expected " << Describe(c.expected);
        }
        if (FAILED(hr))
        {
            EXPECT_EQ(result.vt, VT_EMPTY);
        }
    }
}

TEST(VariantChangeType, FailedConversionInPlaceLeavesTheValue)
{
    COleVariant v("not a number");
    // Source and destination are the same variant, so the old string may be released only after
    // the conversion has succeeded.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(v.GetText(), "not a number");

    COleVariant n("17");
    EXPECT_EQ(VariantChangeType(&n, &n, 0, VT_I4), S_OK);
    EXPECT_EQ(n.vt, VT_I4);
    EXPECT_EQ(n.lVal, 17);
}

TEST(VariantChangeType, ReadsThroughReferences)
{
    double value = 2.75;
    VARIANT ref;
    VariantInit(&ref);
    // The variant holds the address of value and owns nothing, so value has to stay alive while
    // ref is read.
    ref.vt = VT_BYREF | VT_R8;
    ref.pdblVal = &value;
    COleVariant text;
    ASSERT_EQ(VariantChangeType(&text, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(text.GetText(), "2.75");
    EXPECT_EQ(VariantClear(&ref), S_OK); // clearing a reference frees nothing
    EXPECT_EQ(value, 2.75);
}

TEST(COleVariant, CopiesAreIndependent)
{
    COleVariant a("Faults");
    COleVariant b(a);
    // Each variant frees its string when destroyed, so a shared pointer would be freed twice.
    ASSERT_NE(a.bstrVal, b.bstrVal);
    b.SetString("Wells");
    EXPECT_EQ(a.GetText(), "Faults");
    EXPECT_EQ(b.GetText(), "Wells");

    // Detach hands the string to raw and leaves b empty; Attach moves it on to c and empties raw.
    // One variant owns the string at each step, so it is freed once.
    VARIANT raw = b.Detach();
    EXPECT_EQ(b.vt, VT_EMPTY);
    COleVariant c;
    c.Attach(raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(c.GetText(), "Wells");
}

TEST(COleVariant, ConstructsTheUsualTypes)
{
    EXPECT_EQ(COleVariant(short(3)).vt, VT_I2);
    // The short 1 is normalised to VARIANT_TRUE, which is -1, and not stored as 1.
    EXPECT_EQ(COleVariant(short(1), VT_BOOL).boolVal, VARIANT_TRUE);
    EXPECT_EQ(COleVariant(3).vt, VT_I4);
    // The type chosen for a long depends on its value: 3 fits in 32 bits and becomes VT_I4, while
    // 5000000000 is above 2147483647 and becomes VT_I8.
    EXPECT_EQ(COleVariant(3L).vt, VT_I4);
    EXPECT_EQ(COleVariant(5000000000L).vt, VT_I8); // kept whole rather than cut to 32 bits
    EXPECT_EQ(COleVariant(1.5f).vt, VT_R4);
    EXPECT_EQ(COleVariant(1.5).vt, VT_R8);
    const COleVariant missing = OptionalArgumentMissing();
    EXPECT_EQ(missing.vt, VT_ERROR);
    EXPECT_EQ(missing.scode, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(COleVariant(static_cast<int>(DISP_E_PARAMNOTFOUND), VT_ERROR), missing);
}

TEST(COleVariant, ChangeTypeThrowsOleExceptionAndKeepsTheValue)
{
    COleVariant v("twelve");
    try
    {
        v.ChangeType(VT_R8);
        FAIL() << "no exception";
    }
    catch (COleException* e)
    {
        EXPECT_EQ(e->m_sc, DISP_E_TYPEMISMATCH);
        EXPECT_EQ(e->GetErrorMessage(), "Type mismatch.");
        e->Delete();
    }
    EXPECT_EQ(v.GetText(), "twelve");

    COleVariant source(short(12));
    // With a second argument the value is read from source, and the result replaces the text v
    // held.
    v.ChangeType(VT_BSTR, &source);
    EXPECT_EQ(v.GetText(), "12");
}

TEST(COleVariant, ArrayOfVariantsCopiesDeeply)
{
    COleVariant v;
    v.vt = VT_ARRAY | VT_VARIANT;
    // The variant is put together by hand and owns the array from here; its destructor releases
    // it.
    v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    LONG i = 0;
    COleVariant name("Top");
    // For VT_VARIANT elements the address of a variant is passed. The array stores a copy, so name
    // still releases its own string.
    ASSERT_EQ(SafeArrayPutElement(v.parray, &i, &name), S_OK);
    i = 1;
    COleVariant depth(1234.5);
    ASSERT_EQ(SafeArrayPutElement(v.parray, &i, &depth), S_OK);

    COleVariant copy(v);
    ASSERT_NE(copy.parray, v.parray);
    // The array pointers differ, as checked above, so equality has to come from comparing the
    // elements.
    EXPECT_TRUE(Same(copy, v));
    COleVariant other("Base");
    i = 0;
    ASSERT_EQ(SafeArrayPutElement(copy.parray, &i, &other), S_OK);
    EXPECT_FALSE(Same(copy, v));

    COleVariant back;
    // Reads the original again: replacing element 0 of the copy must not have reached it.
    ASSERT_EQ(SafeArrayGetElement(v.parray, &i, &back), S_OK);
    EXPECT_EQ(back.GetText(), "Top");
}

TEST(Bstr, RoundTripsUtf8ThroughUtf16)
{
    // The literal is split before the "e" because e is a hex digit and would otherwise be taken
    // into the \x9F escape.
    const char* text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E"; // "Grüße € 𝄞"
    BSTR b = TextToBSTR(text);
    // Eight characters take one UTF-16 unit each and the clef takes two, which makes 10 units or
    // 20 bytes.
    EXPECT_EQ(SysStringLen(b), 10u); // the clef takes a surrogate pair
    EXPECT_EQ(SysStringByteLen(b), 20u);
    // A zero follows the counted units and is not part of the length.
    EXPECT_EQ(b[SysStringLen(b)], 0);
    EXPECT_EQ(BSTRToText(b), text);
    SysFreeString(b);

    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BSTRToText(nullptr), "");
    // A byte that is not UTF-8 is read as Latin-1 instead of being dropped.
    BSTR latin = TextToBSTR("caf\xE9");
    ASSERT_EQ(SysStringLen(latin), 4u);
    EXPECT_EQ(latin[3], 0xE9);
    // The lone byte E9 became U+00E9, which is two bytes in UTF-8, so this text does not come back
    // byte for byte.
    EXPECT_EQ(BSTRToText(latin), "caf\xC3\xA9");
    SysFreeString(latin);
}

TEST(Bstr, KeepsEmbeddedZerosByLength)
{
    const OLECHAR chars[] = {u'a', 0, u'b'};
    // The false hands over the allocated string without copying it, so b frees it. The length has
    // to be given because chars holds a zero in the middle and no terminator.
    _bstr_t b(SysAllocStringLen(chars, 3), false);
    EXPECT_EQ(b.length(), 3u);
    _bstr_t copy(b);
    EXPECT_TRUE(copy == b);
    EXPECT_NE(copy.GetBSTR(), b.GetBSTR());
    _bstr_t text("Layer");
    EXPECT_STREQ(static_cast<const char*>(text), "Layer");
}

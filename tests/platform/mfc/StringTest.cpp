/*
 * Pins down what CString gives for formatting, extraction, searching, trimming, tokenizing and raw
 * buffer access. The tests build their own strings and share no state, so their order does not
 * matter.
 */
#include "platform/mfc/String.h"

#include <gtest/gtest.h>

TEST(CString, FormatPassesStringsAsText)
{
    CString name("Faults");
    CString s;
    s.Format("%d-%d-%s", 10, 7, name);
    EXPECT_EQ(s, "10-7-Faults");
    s.AppendFormat(" %.2f", 1.5);
    EXPECT_EQ(s, "10-7-Faults 1.50");
}

TEST(CString, FormatMessageInsertsNumberedTexts)
{
    CString s;
    s.FormatMessage("Where is %1.%2?", CString("Layer"), "vsl");
    EXPECT_EQ(s, "Where is Layer.vsl?");
}

TEST(CString, ExtractionClampsOutOfRangeArguments)
{
    CString s("abcdef");
    EXPECT_EQ(s.Mid(2), "cdef");
    EXPECT_EQ(s.Mid(2, 2), "cd");
    // The start 10 lies past the six characters, so the result is empty rather than an error.
    EXPECT_EQ(s.Mid(10), "");
    EXPECT_EQ(s.Left(10), "abcdef");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.Right(-1), "");
}

TEST(CString, SearchAndReplace)
{
    CString s("a.b/c.d");
    EXPECT_EQ(s.Find('.'), 1);
    // The search starts at index 2, but the result still counts from the start of the string.
    EXPECT_EQ(s.Find('.', 2), 5);
    EXPECT_EQ(s.ReverseFind('.'), 5);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.FindOneOf("/\\"), 3);
    EXPECT_EQ(s.Replace(".", "_"), 2);
    EXPECT_EQ(s, "a_b/c_d");
    EXPECT_EQ(s.Remove('_'), 2);
    EXPECT_EQ(s, "ab/cd");
}

TEST(CString, CompareAndTrim)
{
    EXPECT_EQ(CString("Layer.VSL").CompareNoCase("layer.vsl"), 0);
    EXPECT_LT(CString("a").Compare("b"), 0);
    CString s("  x y \t");
    EXPECT_EQ(s.Trim(), "x y");
    CString t("--x--");
    EXPECT_EQ(t.TrimLeft('-'), "x--");
}

TEST(CString, TokenizeSkipsEmptyTokens)
{
    CString s(";a;;b;");
    int pos = 0;
    EXPECT_EQ(s.Tokenize(";", pos), "a");
    EXPECT_EQ(s.Tokenize(";", pos), "b");
    // Only the last separator is left, so the token is empty and pos becomes -1, the end mark for
    // loops.
    EXPECT_EQ(s.Tokenize(";", pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(CString, BufferAccessKeepsLength)
{
    CString s;
    char* buf = s.GetBuffer(16);
    std::snprintf(buf, 16, "%s", "abc");
    // With no argument the length is taken from the terminator that snprintf wrote.
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s, "abc");
}

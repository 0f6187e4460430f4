// Numbers typed as text.
#include "siblings/sorvik/StrToNum.h"

#include <gtest/gtest.h>

TEST(StrToNum, ReadsWholeNumbersOnly)
{
    struct Case
    {
        const char* text;
        int result;
        double value;   // when read
    };
    // Blanks around a number are allowed, but the rest of the text must belong to it. Forms that
    // strtod would take, such as "inf", "nan" and "0x10", are refused.
    const Case cases[] = {
        {"12.5", 1, 12.5}, {" -3 ", 1, -3.0}, {"+4e2", 1, 400.0}, {"0", 1, 0.0}, {".5", 1, 0.5},
        {"", 0, 0}, {"   ", 0, 0}, {"abc", 0, 0}, {"12abc", 0, 0}, {"1 2", 0, 0}, {"+-1", 0, 0},
        {"inf", 0, 0}, {"nan", 0, 0}, {"0x10", 0, 0},
    };
    for (const Case& c : cases) {
        // None of the cases reads as -7, so this value shows that a failed call left the output
        // alone.
        double value = -7.0;
        EXPECT_EQ(StrToNum(c.text, value, 0, nullptr), c.result) << '"' << c.text << '"';
        EXPECT_EQ(value, c.result ? c.value : -7.0) << '"' << c.text << '"';
    }
    double value = 0.0;
    EXPECT_EQ(StrToNum(nullptr, value), 0);
}

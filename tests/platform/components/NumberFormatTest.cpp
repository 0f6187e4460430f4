// The number formats of the renderer components' labels: one conversion of a double with bounded
// width and precision is used; everything else is refused before printf sees it.
#include "platform/components/NumberFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

TEST(NumberFormat, OneBoundedConversionOfADoubleIsUsedAndAnythingElseRefused)
{
    struct Case
    {
        std::string format;
        const char* expected; // the text of 3.25, or null when the format is refused
    };
    const Case cases[] = {
        {"%8.2f", "    3.25"},
        {"abc %f def", "abc 3.250000 def"},
        {"%.1f %%", "3.2 %"},
        {"%lf", "3.250000"},
        {"%+.3e", "+3.250e+00"},
        {"%-6g|", "3.25  |"},
        {"%#G", "3.25000"},
        {"%064.30f", nullptr}, // the zero is a flag: a width of 64 and 30 digits are the most
        {"%s", nullptr},
        {"%n", nullptr},
        {"%.999999999f", nullptr},
        {"%d", nullptr},
        {"%x", nullptr},
        {"%c", nullptr},
        {"%p", nullptr},
        {"%%", nullptr},
        {"%f %f", nullptr},
        {"%f%n", nullptr},
        {"abc", nullptr},
        {"%", nullptr},
        {"abc %", nullptr},
        {"%*f", nullptr},
        {"%.*f", nullptr},
        {"%1$f", nullptr},
        {"%65f", nullptr},
        {"%.31f", nullptr},
        {"%Lf", nullptr},
        {"%'f", nullptr},
        {std::string("%f\0%s", 5), nullptr},
        {std::string(300, 'a') + "%f", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format \"" + c.format + "\"");
        const std::optional<std::string> text = FormatNumber(c.format, 3.25);
        if (c.format == "%064.30f") {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(text->size(), 64u);
            continue;
        }
        EXPECT_EQ(IsNumberFormat(c.format), c.expected != nullptr);
        ASSERT_EQ(text.has_value(), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(*text, c.expected);
        }
    }
    // The widest number a bounded format can make fits.
    const std::optional<std::string> widest = FormatNumber("%-64.30f", -std::numeric_limits<double>::max());
    ASSERT_TRUE(widest.has_value());
    EXPECT_EQ(widest->size(), 1u + 309u + 1u + 30u);
}

TEST(NumberFormat, ARefusedFormatIsReportedOnceAndAnAcceptedOneSilently)
{
    CNumberFormatCheck check;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(check.Format("%s", 1.0).has_value());
    EXPECT_FALSE(check.Format("%s", 2.0).has_value());
    EXPECT_EQ(check.Format("%.1f", 2.0), std::optional<std::string>("2.0"));
    EXPECT_FALSE(check.Format("", 2.0).has_value());
    EXPECT_FALSE(check.Format("%n", 2.0).has_value());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("\"%s\" is not used"), std::string::npos) << errors;
    EXPECT_NE(errors.find("\"%n\" is not used"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
}

// Thematic keys of DBF values: numbers lose their padding, texts stay as they are.
#include "siblings/sorvik/ThematicValues.h"

#include <gtest/gtest.h>

#include <string>

TEST(ProcessDBFValueForThematic, NumbersLoseTheirPaddingTextStays)
{
    const std::pair<const char*, const char*> cases[] = {
        {"12.500", "12.5"}, {"  7", "7"},   {"+3.0", "3"},      {"-0.000", "0"}, {"10.", "10"},
        {"100", "100"},     {"OIL", "OIL"}, {"1.2.3", "1.2.3"}, {"", ""},        {"-", "-"},
        {"  OIL ", "  OIL "}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(std::string(ProcessDBFValueForThematic(CString(in))), out) << '"' << in << '"';
}

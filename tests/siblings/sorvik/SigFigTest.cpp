/*
 * Checks comparisons that treat two doubles as equal when they agree to a number of significant
 * figures, eleven unless the caller gives another.
 */
#include "siblings/sorvik/SigFig.h"

#include <gtest/gtest.h>

TEST(SigFig, ValuesEqualToElevenFiguresCountAsEqual)
{
    struct Case
    {
        double a, b;
        bool greatEqual, lessEqual;
    } cases[] = {
        {1.0, 1.0, true, true},
        {2.0, 1.0, true, false},
        {1.0, 2.0, false, true},
        {1.0 + 1e-13, 1.0, true, true},
        {1.0 - 1e-13, 1.0, true, true},
        {1.0 - 1e-9, 1.0, false, true},
        {123456.7890123, 123456.7890124, true, true},
        {-5.0000000000001, -5.0, true, true},
        {0.0, 1e-300, false, true},
    };
    // The figures are relative to the size of the values: 123456.7890123 and 123456.7890124 agree,
    // while 0 and 1e-300 differ.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(GreatEqualSigFig(c.a, c.b), c.greatEqual);
        EXPECT_EQ(LessEqualSigFig(c.a, c.b), c.lessEqual);
    }
    // With six figures 0.99999 stays below 1, while 0.9999999 rounds up to it.
    EXPECT_FALSE(GreatEqualSigFig(1.0 - 1e-5, 1.0, 6));
    EXPECT_TRUE(GreatEqualSigFig(1.0 - 1e-7, 1.0, 6));
}

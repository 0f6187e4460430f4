// The fault measure value: kind and influence packed into one double and back.
#include "formats/FaultKindValue.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {
// FLT_MAX widens to double exactly, so comparing against it is exact. In packed form this
// influence becomes 1e9, as in 2e10 + 1e9 for a missing influence of kind D.
constexpr double kMissing = static_cast<double>(FLT_MAX);
}

TEST(FaultKindValue, EncodeTable)
{
    struct Case { const char* kind; double influence; double expected; };
    // The kind picks a multiple of 1e10 and the influence is added to it. Only the first letter
    // counts, in either case, so "Xtra" gives 3e10. An unlisted letter such as Q adds nothing,
    // just like the empty kind.
    const Case cases[] = {
        {"U", 5.0, 1e10 + 5.0},   {"d", 12.5, 2e10 + 12.5}, {"Xtra", 0.0, 3e10},
        {"t", -2.0, 4e10 - 2.0},  {"Q", 7.0, 7.0},          {"", 7.5, 7.5},
        {"", kMissing, 1e9},      {"D", kMissing, 2e10 + 1e9},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(EncodeKindValue(c.kind, c.influence), c.expected) << c.kind << " " << c.influence;
}

TEST(FaultKindValue, DecodeTable)
{
    struct Case { double value; const char* kind; double influence; };
    // A negative influence lands below its multiple: 4e10 - 2 must still give T and -2, not X with
    // a huge remainder. Past the known kinds, 6e10 + 1 comes back whole with an empty kind.
    const Case cases[] = {
        {2e10 + 12.5, "D", 12.5}, {1e10 + 5.0, "U", 5.0},   {3e10, "X", 0.0},
        {4e10 - 2.0, "T", -2.0},  {7.5, "", 7.5},          {1e9, "", kMissing},
        {2.1e10, "D", kMissing},  {1.1e10, "U", kMissing}, {4.1e10, "T", kMissing},
        {6e10 + 1.0, "", 6e10 + 1.0}, {-5.0, "", -5.0},
    };
    for (const Case& c : cases) {
        // Starting from "stale" proves that decoding clears the kind when the value carries none.
        CString kind("stale");
        double influence = 0.0;
        DecodeKindValue(c.value, kind, influence);
        EXPECT_EQ(kind, c.kind) << c.value;
        EXPECT_DOUBLE_EQ(influence, c.influence) << c.value;
    }
}

TEST(FaultKindValue, RoundTripsEveryKind)
{
    for (const char* kind : {"U", "D", "X", "T", ""}) {
        for (double influence : {0.0, 12.5, -3.25, 999.0, kMissing}) {
            CString back;
            double value = 0.0;
            DecodeKindValue(EncodeKindValue(kind, influence), back, value);
            EXPECT_EQ(back, kind);
            EXPECT_DOUBLE_EQ(value, influence) << kind;
        }
    }
}

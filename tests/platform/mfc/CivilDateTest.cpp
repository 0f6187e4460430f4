/*
 * Checks DaysFromCivil and CivilFromDays, which convert between a calendar date and a day number
 * counted from 1970-01-01. A table of known pairs fixes the absolute numbers. A long run of days
 * then checks that each function undoes the other.
 */
#include "platform/mfc/CivilDate.h"

#include <gtest/gtest.h>

namespace {

struct Known
{
    int year, month, day;
    long long days;
};

// Day numbers checked against the OLE and dBASE epochs and the leap rules of 100 and 400 years.
const Known kKnown[] = {
    {1970, 1, 1, 0},
    {1969, 12, 31, -1},
    {1899, 12, 30, -25569},   // day 0 of OLE dates
    {1900, 3, 1, -25508},     // 1900 is no leap year
    {2000, 2, 29, 11016},     // 2000 is one
    {2000, 3, 1, 11017},
    {2038, 1, 19, 24855},
    {100, 1, 1, -683003},
    {9999, 12, 31, 2932896},
    {-1, 3, 1, -719834},
};

TEST(CivilDate, ConvertsKnownDatesBothWays)
{
    for (const Known& k : kKnown) {
        SCOPED_TRACE(testing::Message() << k.year << "-" << k.month << "-" << k.day);
        EXPECT_EQ(DaysFromCivil(k.year, static_cast<unsigned>(k.month), static_cast<unsigned>(k.day)), k.days);
        int y = 0, m = 0, d = 0;
        CivilFromDays(k.days, y, m, d);
        EXPECT_EQ(y, k.year);
        EXPECT_EQ(m, k.month);
        EXPECT_EQ(d, k.day);
    }
}

TEST(CivilDate, RoundTripsEveryDayAcrossFourCenturies)
{
    const long long first = DaysFromCivil(1800, 1, 1);
    const long long last = DaysFromCivil(2200, 12, 31);
    // The range holds the non-leap century years 1800, 1900, 2100 and 2200 and the leap year 2000.
    // An equal shift in both functions would pass here; the table above catches that.
    for (long long day = first; day <= last; ++day) {
        int y = 0, m = 0, d = 0;
        CivilFromDays(day, y, m, d);
        ASSERT_EQ(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)), day);
    }
}

TEST(CivilDate, CountsADayPastTheMonthEndIntoTheNextMonth)
{
    EXPECT_EQ(DaysFromCivil(2023, 2, 29), DaysFromCivil(2023, 3, 1));
}

} // namespace

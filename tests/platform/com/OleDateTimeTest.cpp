/*
 * Checks a date class that stores a moment as a double: whole days from 30 December 1899, with the
 * time of day as the fraction. Values are built from fields, text, time_t or variants and then
 * read back through the getters, Format or the raw number. A status of valid, invalid or null goes
 * with each value and decides what these return. The larger tests run over tables of cases and
 * name the current case in a failure message.
 */
#include "platform/com/OleDateTime.h"
#include "platform/com/OleVariant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(COleDateTime, CountsDaysFrom30December1899)
{
    struct Case
    {
        int y, m, d, h, mi, s;
        DATE expected;
    };
    // For 2000-02-29 18:00 the count is 36526 for 1 January plus 59 days plus 18/24, which gives
    // 36585.75. Below zero the fraction is still added to the day: -1.25 is day -1 at 06:00.
    const std::vector<Case> cases = {
        {1899, 12, 30, 0, 0, 0, 0.0},
        {1899, 12, 31, 12, 0, 0, 1.5},
        {1900, 1, 1, 0, 0, 0, 2.0},
        {1900, 3, 1, 0, 0, 0, 61.0}, // 1900 is not a leap year
        {2000, 1, 1, 0, 0, 0, 36526.0},
        {2000, 2, 29, 18, 0, 0, 36585.75},
        {1899, 12, 29, 6, 0, 0, -1.25}, // before the epoch the time still counts forward
        {100, 1, 1, 0, 0, 0, OLE_MIN_DATE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        const COleDateTime t(c.y, c.m, c.d, c.h, c.mi, c.s);
        ASSERT_EQ(t.GetStatus(), COleDateTime::valid);
        EXPECT_DOUBLE_EQ(t.m_dt, c.expected);
        const COleDateTime back(c.expected);
        EXPECT_EQ(back.GetYear(), c.y);
        EXPECT_EQ(back.GetMonth(), c.m);
        EXPECT_EQ(back.GetDay(), c.d);
        EXPECT_EQ(back.GetHour(), c.h);
        EXPECT_EQ(back.GetMinute(), c.mi);
        EXPECT_EQ(back.GetSecond(), c.s);
    }
    // Days of the week are numbered from Sunday as 1.
    EXPECT_EQ(COleDateTime(2001, 3, 15, 0, 0, 0).GetDayOfWeek(), 5); // a Thursday
    EXPECT_EQ(COleDateTime(2000, 12, 31, 0, 0, 0).GetDayOfYear(), 366);
}

TEST(COleDateTime, InvalidAndNullDates)
{
    COleDateTime t;
    // The return value is the new status; 2001 has no 29 February.
    EXPECT_EQ(t.SetDateTime(2001, 2, 29, 0, 0, 0), 1);
    EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(t.GetYear(), -1);
    EXPECT_EQ(t.Format("%Y-%m-%d"), "Invalid DateTime");
    EXPECT_EQ(COleDateTime(1e9).GetStatus(), COleDateTime::invalid);
    // Null means "no date" and formats as empty text, while an invalid date formats as a message.
    t.SetStatus(COleDateTime::null);
    EXPECT_EQ(t.Format("%Y-%m-%d"), "");
    EXPECT_EQ(t.Format(), "");
    EXPECT_EQ(COleDateTime(2001, 1, 1, 24, 0, 0).GetStatus(), COleDateTime::invalid);
}

TEST(COleDateTime, FormatsInTheCLocale)
{
    const COleDateTime t(2001, 3, 5, 14, 7, 9);
    EXPECT_EQ(t.Format("%Y-%m-%d"), "2001-03-05");
    // The # flag drops leading zeros, so 05/03 becomes 5/3.
    EXPECT_EQ(t.Format("%#d/%#m/%y %I:%M %p"), "5/3/01 02:07 PM");
    EXPECT_EQ(t.Format("%A %d %B %Y, day %j"), "Monday 05 March 2001, day 064");
    EXPECT_EQ(t.Format("%x %X %%"), "03/05/01 14:07:09 %");
    EXPECT_EQ(t.Format(), "03/05/2001 14:07:09");
    EXPECT_EQ(t.Format(VAR_DATEVALUEONLY), "03/05/2001");
    // The whole part is 0, so the value counts as a time alone and the date is left out.
    EXPECT_EQ(COleDateTime(0.25).Format(), "06:00:00");
}

TEST(COleDateTime, ParsesDatesAndRefusesNumbers)
{
    struct Case
    {
        const char* text;
        bool ok;
        int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    };
    // Numbers with slashes are read month first unless the year leads, so 13/01/2001 fails on
    // month 13. Two-digit years split: 01 is 2001, 99 is 1999. A time alone falls on day 0, 30
    // December 1899.
    const std::vector<Case> cases = {
        {"2001-03-15", true, 2001, 3, 15, 0, 0, 0},
        {"2001/3/5", true, 2001, 3, 5, 0, 0, 0},
        {"2001-03-15T08:09:10", true, 2001, 3, 15, 8, 9, 10},
        {"03/15/2001", true, 2001, 3, 15, 0, 0, 0},
        {"3/15/01 2:30 PM", true, 2001, 3, 15, 14, 30, 0},
        {"12/31/99", true, 1999, 12, 31, 0, 0, 0},
        {"Mar 15, 2001", true, 2001, 3, 15, 0, 0, 0},
        {"15 March 2001 12:00:00 am", true, 2001, 3, 15, 0, 0, 0},
        {"15-Mar-2001", true, 2001, 3, 15, 0, 0, 0},
        {" 23:59:59 ", true, 1899, 12, 30, 23, 59, 59},
        {"2001-02-29", false},
        {"13/01/2001", false},
        {"2001", false},
        {"1.5", false},
        {"100", false},
        {"", false},
        {"soon", false},
        {"2001-03-15 25:00", false},
        {"15 Smarch 2001", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starting from a valid date shows that a failed parse really changes the status.
        COleDateTime t(2020, 1, 1, 0, 0, 0);
        EXPECT_EQ(t.ParseDateTime(c.text), c.ok);
        if (!c.ok)
        {
            EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
            continue;
        }
        EXPECT_EQ(t.GetYear(), c.y);
        EXPECT_EQ(t.GetMonth(), c.m);
        EXPECT_EQ(t.GetDay(), c.d);
        EXPECT_EQ(t.GetHour(), c.h);
        EXPECT_EQ(t.GetMinute(), c.mi);
        EXPECT_EQ(t.GetSecond(), c.s);
    }
    COleDateTime t;
    ASSERT_TRUE(t.ParseDateTime("2001-03-15 10:20:30", VAR_DATEVALUEONLY));
    EXPECT_EQ(t.m_dt, COleDateTime(2001, 3, 15, 0, 0, 0).m_dt);
}

TEST(COleDateTime, ArithmeticCrossesTheEpoch)
{
    const COleDateTime before(1899, 12, 29, 12, 0, 0);
    // Noon on 29 December is stored as -1.5, so plain addition would give -0.5. The sum has to be
    // made on a continuous time line, where -0.5 + 1 = 0.5.
    const COleDateTime after = before + COleDateTimeSpan(1, 0, 0, 0);
    EXPECT_DOUBLE_EQ(after.m_dt, 0.5);
    EXPECT_DOUBLE_EQ((after - before).GetTotalDays(), 1.0);
    EXPECT_TRUE(before < after);
    const COleDateTime earlier = after - COleDateTimeSpan(0, 18, 0, 0);
    EXPECT_EQ(earlier.Format("%Y-%m-%d %H:%M"), "1899-12-29 18:00");
}

TEST(COleDateTime, FromTimeValueAndVariant)
{
    const char* oldTz = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer from getenv.
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const COleDateTime t(static_cast<std::time_t>(86400 * 365));
    EXPECT_EQ(t.Format("%Y-%m-%d %H:%M:%S"), "1971-01-01 00:00:00");
    // A variable that was not set is removed again, since an empty TZ is not the same as none;
    // tzset then makes the library read the restored state.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    EXPECT_EQ(COleDateTime(COleVariant("2001-03-15")).GetDay(), 15);
    // Text that can't be parsed gives an invalid date rather than an exception.
    EXPECT_EQ(COleDateTime(COleVariant("no date")).GetStatus(), COleDateTime::invalid);
    EXPECT_DOUBLE_EQ(COleDateTime(COleVariant(36526.0)).m_dt, 36526.0);
}

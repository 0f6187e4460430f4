/*
 * Checks CTime and CTimeSpan: local fields, formatting, arithmetic, rejected input and the
 * replaceable source of the current time. The locale and the time source belong to the whole
 * process, so the tests that change them put them back.
 */
#include "platform/mfc/Time.h"

#include "platform/mfc/Exception.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

LONGLONG FixedNow() { return 1700000000; }

} // namespace

TEST(CTime, LocalFieldsRoundTrip)
{
    CTime t(2021, 3, 14, 15, 9, 26);
    EXPECT_EQ(t.GetYear(), 2021);
    EXPECT_EQ(t.GetMonth(), 3);
    EXPECT_EQ(t.GetDay(), 14);
    EXPECT_EQ(t.GetHour(), 15);
    EXPECT_EQ(t.GetMinute(), 9);
    EXPECT_EQ(t.GetSecond(), 26);
    EXPECT_EQ(t.GetDayOfWeek(), 1) << "14 March 2021 was a Sunday";
    EXPECT_EQ(t.Format("%Y-%m-%d %H:%M:%S"), "2021-03-14 15:09:26");
}

TEST(CTime, FormatUsesCLocaleWhateverTheProcessLocale)
{
    const CTime t = CTime::FromSeconds(0);
    std::setlocale(LC_ALL, "");
    EXPECT_EQ(t.FormatGmt("%a %d %b %Y %H:%M:%S"), "Thu 01 Jan 1970 00:00:00");
    EXPECT_EQ(t.FormatGmt(""), "");
    std::setlocale(LC_ALL, "C");
}

TEST(CTime, ArithmeticWithSpans)
{
    CTime start = CTime::FromSeconds(1000);
    CTimeSpan span(1, 2, 3, 4);
    // 1 day, 2 hours, 3 minutes and 4 seconds: 86400 + 7200 + 180 + 4 = 93784.
    EXPECT_EQ(span.GetTotalSeconds(), 93784);
    EXPECT_EQ(span.GetDays(), 1);
    EXPECT_EQ(span.GetHours(), 2);
    EXPECT_EQ(span.GetMinutes(), 3);
    EXPECT_EQ(span.GetSeconds(), 4);
    EXPECT_EQ(span.Format("%D days %H:%M:%S"), "1 days 02:03:04");
    EXPECT_EQ((start + span) - start, span);
    EXPECT_LT(start, start + span);
}

TEST(CTime, InvalidFieldsThrowInvalidArgument)
{
    try {
        CTime bad(2021, 13, 1, 0, 0, 0);
        ADD_FAILURE() << "month 13 accepted";
    } catch (CInvalidArgException* e) {
        // MFC exceptions are thrown by pointer, and the catcher frees them with Delete.
        e->Delete();
    }
}

TEST(CTime, CurrentTimeComesFromInstalledSource)
{
    AfxSetCurrentTimeSource(FixedNow);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1700000000);
    // Null brings back the default source; a real clock is past the fixed value, hence the
    // greater-than check.
    AfxSetCurrentTimeSource(nullptr);
    EXPECT_GT(CTime::GetCurrentTime().GetTime(), 1700000000);
}

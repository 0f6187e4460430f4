// COleDateTime and COleDateTimeSpan: automation dates (days since 1899-12-30 as a double).
#pragma once

#include "platform/com/OleTypes.h"
#include "platform/mfc/String.h"

#include <ctime>

// --- Date arithmetic shared with the variant conversions ----------------------------

/// Calendar parts of an automation date.
struct OleDateParts
{
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int dayOfWeek = 0; // 1 Sunday ... 7 Saturday
    int dayOfYear = 0; // 1 ... 366
};

/// Earliest and latest automation dates: 0100-01-01 and 9999-12-31 23:59:59.
inline constexpr DATE OLE_MIN_DATE = -657434.0;
inline constexpr DATE OLE_MAX_DATE = 2958465.99999;

/// Builds a DATE from calendar parts (years 100 to 9999); FALSE for parts out of range.
/// A date before 1899-12-30 is negative with the time of day as a positive fraction
/// taken away from the day number, as automation dates are.
BOOL OleDateFromParts(int year, int month, int day, int hour, int minute, int second, DATE& date);
/// Splits a DATE, rounded to the nearest second; FALSE when out of range or not a number.
BOOL OleDateToParts(DATE date, OleDateParts& parts);
/// Parses a date and/or time in the C locale; FALSE when the text is not one.
/// Accepted: "YYYY-MM-DD", "YYYY/MM/DD", "YYYY.MM.DD", "MM/DD/YYYY", "MM-DD-YYYY" (two-digit
/// years 00-29 are 2000-2029, 30-99 are 1930-1999), "Mon DD, YYYY", "DD Mon YYYY",
/// "DD-Mon-YYYY" (English month names, full or three letters), each optionally followed by
/// a time "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff" (after a blank or "T"), with an optional
/// AM/PM; or a time alone (the date is then 1899-12-30). A bare number is not a date.
/// VAR_DATEVALUEONLY drops the time, VAR_TIMEVALUEONLY the date.
BOOL OleDateFromText(const char* text, DWORD flags, DATE& date);
/// The default text of a date: "MM/DD/YYYY HH:MM:SS"; the date is left out when the day
/// is 1899-12-30 and the time when it is midnight (VAR_DATEVALUEONLY and VAR_TIMEVALUEONLY
/// force one part). Empty when out of range.
CString OleDateToText(DATE date, DWORD flags);

class COleDateTimeSpan;

/// An automation date with a status. Invalid and null dates answer -1 from the part
/// getters; arithmetic on them stays invalid.
class COleDateTime
{
public:
    enum DateTimeStatus
    {
        error = -1,
        valid = 0,
        invalid = 1,
        null = 2,
    };

    /// 1899-12-30 00:00:00, valid.
    COleDateTime() = default;
    /// The date value; invalid when out of range.
    COleDateTime(DATE date);
    /// The date of a VARIANT (VT_DATE as it is, anything else converted to VT_DATE);
    /// invalid when the conversion fails.
    COleDateTime(const VARIANT& value);
    /// A time value (seconds since 1970 UTC) as local time.
    explicit COleDateTime(std::time_t time);
    /// The given date and time; invalid when a part is out of range.
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    /// Now, local time.
    static COleDateTime GetCurrentTime();

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    /// 1 Sunday ... 7 Saturday.
    int GetDayOfWeek() const;
    /// 1 ... 366.
    int GetDayOfYear() const;

    /// Sets date and time; 0 on success, 1 when a part is out of range (status invalid).
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day);
    int SetTime(int hour, int minute, int second);

    /// Parses text (see OleDateFromText); on failure the value becomes 0 with status
    /// invalid and false is returned. The locale is ignored: the C locale is used.
    bool ParseDateTime(const char* text, DWORD flags = 0, LCID lcid = LOCALE_USER_DEFAULT);

    /// The default text (see OleDateToText); "" for a null date, "Invalid DateTime"
    /// for an invalid one.
    CString Format(DWORD flags = 0, LCID lcid = LOCALE_USER_DEFAULT) const;
    /// strftime-style formatting in the C locale: %Y %y %m %d %H %I %M %S %p %j %a %A
    /// %b %B %w %c %x %X %%; a '#' after '%' drops leading zeros. Same texts as Format()
    /// for null and invalid dates.
    CString Format(const char* format) const;

    /// Fills a struct tm (tm_year from 1900, tm_mon from 0); false when not valid.
    bool GetAsTm(std::tm& tm) const;

    operator DATE() const { return m_dt; }
    COleDateTime& operator=(DATE date);
    COleDateTime& operator=(const VARIANT& value);

    bool operator==(const COleDateTime& other) const;
    bool operator!=(const COleDateTime& other) const { return !(*this == other); }
    bool operator<(const COleDateTime& other) const;
    bool operator>(const COleDateTime& other) const { return other < *this; }
    bool operator<=(const COleDateTime& other) const { return !(other < *this); }
    bool operator>=(const COleDateTime& other) const { return !(*this < other); }

    COleDateTime operator+(const COleDateTimeSpan& span) const;
    COleDateTime operator-(const COleDateTimeSpan& span) const;
    COleDateTime& operator+=(const COleDateTimeSpan& span);
    COleDateTime& operator-=(const COleDateTimeSpan& span);
    COleDateTimeSpan operator-(const COleDateTime& other) const;

    DATE m_dt = 0.0;
    DateTimeStatus m_status = valid;

private:
    // Linear day count (time increasing) of a DATE, and back.
    static double ToLinear(DATE date);
    static DATE FromLinear(double linear);
    bool Parts(OleDateParts& parts) const;
};

/// A span of days (fractions are the time).
class COleDateTimeSpan
{
public:
    enum DateTimeSpanStatus
    {
        valid = 0,
        invalid = 1,
        null = 2,
    };

    COleDateTimeSpan() = default;
    COleDateTimeSpan(double days) : m_span(days) {}
    COleDateTimeSpan(long days, int hours, int minutes, int seconds);

    DateTimeSpanStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeSpanStatus status) { m_status = status; }
    double GetTotalDays() const { return m_span; }
    double GetTotalHours() const { return m_span * 24.0; }
    double GetTotalMinutes() const { return m_span * 1440.0; }
    double GetTotalSeconds() const { return m_span * 86400.0; }
    long GetDays() const { return static_cast<long>(m_span); }
    /// Whole hours, minutes and seconds of the part below a day.
    int GetHours() const;
    int GetMinutes() const;
    int GetSeconds() const;
    operator double() const { return m_span; }

    double m_span = 0.0;
    DateTimeSpanStatus m_status = valid;
};

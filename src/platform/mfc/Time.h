// CTime and CTimeSpan: a moment as seconds since 1970 UTC, and a signed span of seconds.
#pragma once

#include "platform/mfc/String.h"

#include <cstdint>
#include <ctime>

/// A signed span of time in seconds.
class CTimeSpan
{
public:
    CTimeSpan() = default;
    CTimeSpan(LONGLONG seconds) : m_span(seconds) {}
    CTimeSpan(LONG days, int hours, int minutes, int seconds)
        : m_span(((static_cast<LONGLONG>(days) * 24 + hours) * 60 + minutes) * 60 + seconds) {}

    LONGLONG GetTimeSpan() const { return m_span; }
    LONGLONG GetDays() const { return m_span / 86400; }
    LONGLONG GetTotalHours() const { return m_span / 3600; }
    LONG GetHours() const { return static_cast<LONG>(GetTotalHours() - GetDays() * 24); }
    LONGLONG GetTotalMinutes() const { return m_span / 60; }
    LONG GetMinutes() const { return static_cast<LONG>(GetTotalMinutes() - GetTotalHours() * 60); }
    LONGLONG GetTotalSeconds() const { return m_span; }
    LONG GetSeconds() const { return static_cast<LONG>(GetTotalSeconds() - GetTotalMinutes() * 60); }

    /// Formats with %D (days), %H, %M, %S (two-digit hours, minutes, seconds) and %%.
    CString Format(const char* format) const;

    CTimeSpan operator+(CTimeSpan other) const { return CTimeSpan(m_span + other.m_span); }
    CTimeSpan operator-(CTimeSpan other) const { return CTimeSpan(m_span - other.m_span); }
    CTimeSpan& operator+=(CTimeSpan other) { m_span += other.m_span; return *this; }
    CTimeSpan& operator-=(CTimeSpan other) { m_span -= other.m_span; return *this; }
    auto operator<=>(const CTimeSpan&) const = default;

private:
    LONGLONG m_span = 0;
};

/// A moment in time: seconds since 1 January 1970 UTC. The broken-down accessors
/// (GetYear ...) answer in local time.
class CTime
{
public:
    CTime() = default;
    CTime(std::time_t time) : m_time(static_cast<LONGLONG>(time)) {}
    /// A local date and time; dst is 1, 0 or -1 (let the library decide). Throws
    /// CInvalidArgException for fields out of range.
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);

    /// Now, from the process's time source.
    static CTime GetCurrentTime();

    /// Seconds since 1970 UTC.
    LONGLONG GetTime() const { return m_time; }
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    /// 1 for Sunday to 7 for Saturday.
    int GetDayOfWeek() const;

    /// The local broken-down time; null when the time cannot be represented.
    struct tm* GetLocalTm(struct tm* result) const;
    /// The UTC broken-down time; null when the time cannot be represented.
    struct tm* GetGmtTm(struct tm* result) const;

    /// strftime formatting of the local time, in the C locale.
    CString Format(const char* format) const;
    /// strftime formatting of the UTC time, in the C locale.
    CString FormatGmt(const char* format) const;

    CTime operator+(CTimeSpan span) const { return CTime::FromSeconds(m_time + span.GetTimeSpan()); }
    CTime operator-(CTimeSpan span) const { return CTime::FromSeconds(m_time - span.GetTimeSpan()); }
    CTimeSpan operator-(CTime other) const { return CTimeSpan(m_time - other.m_time); }
    CTime& operator+=(CTimeSpan span) { m_time += span.GetTimeSpan(); return *this; }
    CTime& operator-=(CTimeSpan span) { m_time -= span.GetTimeSpan(); return *this; }
    auto operator<=>(const CTime&) const = default;

    /// A time from a count of seconds since 1970 UTC.
    static CTime FromSeconds(LONGLONG seconds) { CTime t; t.m_time = seconds; return t; }

private:
    LONGLONG m_time = 0;
};

/// Where GetCurrentTime gets "now" (seconds since 1970 UTC). The clock service installs
/// its own; null restores the system clock.
using CurrentTimeSource = LONGLONG (*)();
void AfxSetCurrentTimeSource(CurrentTimeSource source);

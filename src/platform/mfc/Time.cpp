/*
 * Converts between second counts and calendar fields, and renders moments and spans as text. The
 * field getters break the stored seconds down in local time on each call, while the constructor
 * goes the opposite way through mktime. Formatting a moment first fills a struct tm, local or UTC,
 * and hands it to one strftime helper pinned to the C locale. The current time comes from a
 * process-wide atomic function pointer, or from the installed clock's wall time while that pointer
 * is null.
 */
#include "platform/mfc/Time.h"

#include "platform/mfc/Exception.h"
#include "platform/win/Clock.h"

#include <atomic>
#include <clocale>
#include <locale.h>
#include <string>

namespace {

std::atomic<CurrentTimeSource> g_timeSource{nullptr};

locale_t CLocale()
{
    // Created once on first use and kept for the life of the process, so the handle can be shared
    // between threads.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

CString FormatTm(const struct tm* broken, const char* format)
{
    // A null struct tm is how a failed conversion in GetLocalTm or GetGmtTm arrives here; it
    // becomes an empty string.
    if (broken == nullptr || format == nullptr || *format == '\0')
        return CString();
    // strftime gives 0 both for "too small" and for an empty result, so grow a few times.
    std::string out(256, '\0');
    // The six tries use 256, 1024, 4096, 16384, 65536 and 262144 bytes.
    for (int attempt = 0; attempt < 6; ++attempt) {
        size_t n = strftime_l(out.data(), out.size(), format, broken, CLocale());
        if (n > 0) {
            out.resize(n);
            return CString(std::move(out));
        }
        out.resize(out.size() * 4);
    }
    return CString();
}

struct tm Local(LONGLONG time)
{
    struct tm broken{};
    std::time_t t = static_cast<std::time_t>(time);
    // A failed conversion yields zeroed fields, which the getters report as year 1900, month 1,
    // day 0.
    if (localtime_r(&t, &broken) == nullptr)
        broken = {};
    return broken;
}

} // namespace

void AfxSetCurrentTimeSource(CurrentTimeSource source)
{
    g_timeSource.store(source);
}

CString CTimeSpan::Format(const char* format) const
{
    CString out;
    for (const char* p = format ? format : ""; *p; ++p) {
        // A lone percent sign at the end is copied as it stands.
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        ++p;
        CString part;
        switch (*p) {
        // 90061 seconds with "%D %H:%M:%S" gives "1 01:01:01".
        case 'D': part.Format("%lld", GetDays()); break;
        case 'H': part.Format("%02d", static_cast<int>(GetHours())); break;
        case 'M': part.Format("%02d", static_cast<int>(GetMinutes())); break;
        case 'S': part.Format("%02d", static_cast<int>(GetSeconds())); break;
        case '%': part = "%"; break;
        default: part = CString('%') + *p; break;
        }
        out += part;
    }
    return out;
}

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst)
{
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        AfxThrowInvalidArgException();
    struct tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    broken.tm_isdst = dst;
    std::time_t t = mktime(&broken);
    // -1 is mktime's failure value but also the real second before the epoch, which local time
    // places in 1969 or 1970.
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970))
        AfxThrowInvalidArgException();
    m_time = static_cast<LONGLONG>(t);
}

CTime CTime::GetCurrentTime()
{
    // Loaded once, so a concurrent change cannot make the pointer null between the test and the
    // call.
    CurrentTimeSource source = g_timeSource.load();
    return FromSeconds(source ? source() : static_cast<LONGLONG>(GetWallTime()));
}

int CTime::GetYear() const { return Local(m_time).tm_year + 1900; }
int CTime::GetMonth() const { return Local(m_time).tm_mon + 1; }
int CTime::GetDay() const { return Local(m_time).tm_mday; }
int CTime::GetHour() const { return Local(m_time).tm_hour; }
int CTime::GetMinute() const { return Local(m_time).tm_min; }
int CTime::GetSecond() const { return Local(m_time).tm_sec; }
int CTime::GetDayOfWeek() const { return Local(m_time).tm_wday + 1; }

struct tm* CTime::GetLocalTm(struct tm* result) const
{
    if (result == nullptr)
        return nullptr;
    std::time_t t = static_cast<std::time_t>(m_time);
    return localtime_r(&t, result);
}

struct tm* CTime::GetGmtTm(struct tm* result) const
{
    if (result == nullptr)
        return nullptr;
    std::time_t t = static_cast<std::time_t>(m_time);
    return gmtime_r(&t, result);
}

CString CTime::Format(const char* format) const
{
    struct tm broken{};
    return FormatTm(GetLocalTm(&broken), format);
}

CString CTime::FormatGmt(const char* format) const
{
    struct tm broken{};
    return FormatTm(GetGmtTm(&broken), format);
}

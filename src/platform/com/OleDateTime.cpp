/*
 * Converts between automation DATE values, calendar parts and text, and wraps a DATE with a status
 * in COleDateTime. Text goes through Tokenize and DateParser into parts, and OleDateFromParts
 * checks these and builds the DATE; the way back runs through OleDateToParts, then FormatParts.
 * The class getters and formatters split m_dt again on each call, so no parts are cached. Before
 * day zero a DATE does not grow steadily with time, so comparison by order, sums and differences
 * first turn it into a linear day count with ToLinear, and sums turn back with FromLinear.
 */
#include "platform/com/OleDateTime.h"

#include "platform/com/Variant.h"
#include "platform/mfc/CivilDate.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Days between 1899-12-30 and 1970-01-01.
constexpr long long kEpochOffset = 25569;

// Indexed by month - 1. Parsing and formatting share this table, so a changed spelling alters both
// the accepted and the written text.
const char* const kMonthNames[] = {"January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December"};
// Starts at Sunday to match OleDateParts::dayOfWeek, which is 1 for Sunday, so the index is
// dayOfWeek - 1.
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Needs m in 1 to 12, since it indexes the table without a check; OleDateFromParts tests the month
// first.
int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// The cast to unsigned char matters because std::tolower is undefined for negative char values
// other than EOF.
std::string LowerWord(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// 1-12 for an English month name (full or its first three letters), else 0.
int MonthFromName(const std::string& word)
{
    for (int i = 0; i < 12; ++i)
    {
        const std::string full = LowerWord(kMonthNames[i]);
        // The last test takes a prefix of three or more letters, so "sept" gives 9. Three letters
        // already tell the twelve months apart, so the first hit is the right one. The word must
        // be in lower case, as Tokenize leaves it.
        if (word == full || word == full.substr(0, 3) || (word.size() >= 3 && full.compare(0, word.size(), word) == 0))
            return i + 1;
    }
    return 0;
}

// One piece of the input: a run of digits, a run of letters in lower case, or a single other
// character.
struct Token
{
    enum Kind
    {
        Number,
        Word,
        Sep,
    } kind;
    // Kept for numbers too, because the digit count decides whether a number can be a year: "05"
    // and "2005" are treated differently.
    std::string text;
    // Set for Number tokens; the other kinds leave it at 0.
    int value = 0;
};

// Splits the text at each change between digits, letters and other characters, so "10:30pm"
// becomes 10, ":", 30, "pm" without needing blanks. Blanks and commas yield no token.
bool Tokenize(const std::string& s, std::vector<Token>& out)
{
    for (size_t i = 0; i < s.size();)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c) || c == ',')
        {
            ++i;
            continue;
        }
        size_t j = i;
        if (std::isdigit(c))
        {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            // Nine digits reach at most 999999999, which fits an int, so std::stoi below cannot
            // throw for overflow.
            if (j - i > 9)
                return false;
            out.push_back({Token::Number, s.substr(i, j - i), std::stoi(s.substr(i, j - i))});
        }
        else if (std::isalpha(c))
        {
            while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Token::Word, LowerWord(s.substr(i, j - i))});
        }
        else
        {
            j = i + 1;
            out.push_back({Token::Sep, s.substr(i, 1)});
        }
        i = j;
    }
    return true;
}

// Matches the token list against fixed forms, looking ahead by index from m_i. IsNum, IsSep,
// IsWord and Month answer false or 0 past the end, so a form can be tested without checking the
// length first. Direct reads of m_t must follow such a test.
class DateParser
{
public:
    explicit DateParser(std::vector<Token> tokens) : m_t(std::move(tokens)) {}

    bool Parse(int& y, int& mo, int& d, int& h, int& mi, int& s, bool& hasDate, bool& hasTime)
    {
        // The date is tried first, and a failed try leaves m_i alone, so a text with a time alone
        // is then read from its first token.
        hasDate = ParseDate(y, mo, d);
        if (hasDate && m_i < m_t.size() && IsWord(m_i, "t"))
            ++m_i;
        hasTime = ParseTime(h, mi, s);
        // Tokens left over refuse the whole text: "2024-01-15 10" has a date, but the lone 10 is
        // no time and remains unread.
        return (hasDate || hasTime) && m_i == m_t.size();
    }

private:
    bool IsNum(size_t i) const { return i < m_t.size() && m_t[i].kind == Token::Number; }
    // The string is a set of accepted characters, not a sequence: "-/." matches any one of the
    // three.
    bool IsSep(size_t i, const char* any) const
    {
        return i < m_t.size() && m_t[i].kind == Token::Sep && std::string(any).find(m_t[i].text[0]) != std::string::npos;
    }
    bool IsWord(size_t i, const char* w) const { return i < m_t.size() && m_t[i].kind == Token::Word && m_t[i].text == w; }
    int Month(size_t i) const { return i < m_t.size() && m_t[i].kind == Token::Word ? MonthFromName(m_t[i].text) : 0; }
    bool IsYear(size_t i) const
    {
        return IsNum(i) && (m_t[i].text.size() == 2 || m_t[i].text.size() == 4 || m_t[i].text.size() == 3);
    }
    // Call only after IsYear has accepted the token, as there is no bounds check. Two digits pivot
    // at 30: "29" gives 2029 and "30" gives 1930. Three or four digits are taken as written.
    int Year(size_t i) const
    {
        const int v = m_t[i].value;
        if (m_t[i].text.size() <= 2)
            return v < 30 ? 2000 + v : 1900 + v;
        return v;
    }

    // Tries the forms in order and writes the outputs only on a match, so the caller's defaults
    // survive a failure. Ranges are not checked here: "13/01/2024" matches as month 13, which
    // OleDateFromParts refuses, and day and month are not swapped.
    bool ParseDate(int& y, int& mo, int& d)
    {
        const size_t i = m_i;
        // YYYY-MM-DD, YYYY/MM/DD, YYYY.MM.DD
        if (IsNum(i) && m_t[i].text.size() == 4 && IsSep(i + 1, "-/.") && IsNum(i + 2) && IsSep(i + 3, "-/.") &&
            m_t[i + 3].text == m_t[i + 1].text && IsNum(i + 4) && !IsSep(i + 5, ":"))
        {
            y = m_t[i].value;
            mo = m_t[i + 2].value;
            d = m_t[i + 4].value;
            m_i += 5;
            return true;
        }
        // MM/DD/YYYY, MM-DD-YYYY
        if (IsNum(i) && IsSep(i + 1, "-/") && IsNum(i + 2) && IsSep(i + 3, "-/") && m_t[i + 3].text == m_t[i + 1].text &&
            IsYear(i + 4))
        {
            mo = m_t[i].value;
            d = m_t[i + 2].value;
            y = Year(i + 4);
            m_i += 5;
            return true;
        }
        // Mon DD YYYY (a comma after the day is skipped by the tokenizer)
        if (Month(i) && IsNum(i + 1) && IsYear(i + 2) && !IsSep(i + 3, ":"))
        {
            mo = Month(i);
            d = m_t[i + 1].value;
            y = Year(i + 2);
            m_i += 3;
            return true;
        }
        // DD Mon YYYY, DD-Mon-YYYY
        size_t k = i;
        if (IsNum(k))
        {
            const int day = m_t[k].value;
            ++k;
            const bool dashed = IsSep(k, "-");
            if (dashed)
                ++k;
            if (Month(k))
            {
                const int month = Month(k);
                ++k;
                if (dashed)
                {
                    // A dash after the day requires one after the month, so "15-Jan 2024" is
                    // refused.
                    if (!IsSep(k, "-"))
                        return false;
                    ++k;
                }
                if (IsYear(k) && !IsSep(k + 1, ":"))
                {
                    d = day;
                    mo = month;
                    y = Year(k);
                    m_i = k + 1;
                    return true;
                }
            }
        }
        return false;
    }

    // Reads a time at m_i and moves m_i past it only on success. Hours and minutes may already be
    // written when it returns false, so callers must go by the result.
    bool ParseTime(int& h, int& mi, int& s)
    {
        size_t i = m_i;
        if (!(IsNum(i) && IsSep(i + 1, ":") && IsNum(i + 2)))
            return false;
        h = m_t[i].value;
        mi = m_t[i + 2].value;
        s = 0;
        i += 3;
        if (IsSep(i, ":") && IsNum(i + 1))
        {
            s = m_t[i + 1].value;
            i += 2;
            if (IsSep(i, ".") && IsNum(i + 1))
            {
                // Fractions of a second round to the nearest second.
                if (m_t[i + 1].text[0] >= '5')
                    ++s;
                i += 2;
            }
        }
        if (i < m_t.size() && m_t[i].kind == Token::Word)
        {
            const std::string& w = m_t[i].text;
            if (w == "am" || w == "a" || w == "pm" || w == "p")
            {
                // A failure here leaves m_i at the start of the time, so Parse finds unread tokens
                // and refuses a text such as "13:00 pm".
                if (h < 1 || h > 12)
                    return false;
                const bool pm = w[0] == 'p';
                // The remainder turns 12 into 0 before the half day is added: 12 am gives 0, 12 pm
                // gives 12 and 3 pm gives 15.
                h = (h % 12) + (pm ? 12 : 0);
                ++i;
            }
        }
        m_i = i;
        return true;
    }

    std::vector<Token> m_t;
    // Index of the first token not yet consumed; Parse succeeds only when it reaches the end.
    size_t m_i = 0;
};

void Append2(std::string& out, int v, bool pad)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, pad ? "%02d" : "%d", v);
    out += buf;
}

// Declared ahead because Expand and FormatParts call each other for %c, %x and %X.
std::string FormatParts(const OleDateParts& p, const char* format);

// Returns the text for one format letter. The parts must come from a successful OleDateToParts:
// the name tables are indexed with month - 1 and dayOfWeek - 1, and a default OleDateParts has
// dayOfWeek 0.
std::string Expand(const OleDateParts& p, char spec, bool pad)
{
    std::string out;
    char buf[32];
    switch (spec)
    {
    case 'Y':
        std::snprintf(buf, sizeof buf, pad ? "%04d" : "%d", p.year);
        return buf;
    case 'y':
        Append2(out, p.year % 100, pad);
        return out;
    case 'm':
        Append2(out, p.month, pad);
        return out;
    case 'd':
        Append2(out, p.day, pad);
        return out;
    case 'e':
        std::snprintf(buf, sizeof buf, "%2d", p.day);
        return buf;
    case 'H':
        Append2(out, p.hour, pad);
        return out;
    case 'I':
        // Hours 0 and 12 both show as 12 on a twelve-hour clock; 15 shows as 3.
        Append2(out, p.hour % 12 == 0 ? 12 : p.hour % 12, pad);
        return out;
    case 'M':
        Append2(out, p.minute, pad);
        return out;
    case 'S':
        Append2(out, p.second, pad);
        return out;
    case 'p':
        return p.hour < 12 ? "AM" : "PM";
    case 'j':
        std::snprintf(buf, sizeof buf, pad ? "%03d" : "%d", p.dayOfYear);
        return buf;
    case 'w':
        return std::to_string(p.dayOfWeek - 1);
    case 'a':
        return std::string(kDayNames[p.dayOfWeek - 1]).substr(0, 3);
    case 'A':
        return kDayNames[p.dayOfWeek - 1];
    case 'b':
    case 'h':
        return std::string(kMonthNames[p.month - 1]).substr(0, 3);
    case 'B':
        return kMonthNames[p.month - 1];
    case 'c':
        // The formats passed back to FormatParts hold none of the letters c, x or X, so the
        // recursion ends after one level.
        return FormatParts(p, "%a %b %e %H:%M:%S %Y");
    case 'x':
        return FormatParts(p, "%m/%d/%y");
    case 'X':
        return FormatParts(p, "%H:%M:%S");
    case '%':
        return "%";
    default:
        // An unknown letter is written back with its percent sign, so "%Q" stays "%Q".
        return std::string("%") + spec;
    }
}

std::string FormatParts(const OleDateParts& p, const char* format)
{
    std::string out;
    for (const char* f = format; *f; ++f)
    {
        // A percent sign at the very end has no letter to expand and is copied as it is; this also
        // keeps the step below from passing the terminator.
        if (*f != '%' || f[1] == 0)
        {
            out += *f;
            continue;
        }
        ++f;
        bool pad = true;
        if (*f == '#' && f[1] != 0)
        {
            // With '#', day 5 under "%#d" gives "5" instead of "05".
            pad = false;
            ++f;
        }
        out += Expand(p, *f, pad);
    }
    return out;
}

const char kInvalidText[] = "Invalid DateTime";

} // namespace

BOOL OleDateFromParts(int year, int month, int day, int hour, int minute, int second, DATE& date)
{
    // The order counts: the month range is tested before DaysInMonth uses the month as an index.
    // On failure the date argument is left untouched.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return FALSE;
    const long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochOffset;
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // The time moves away from zero on both sides. 1970-01-01 06:00 gives 25569.25, while
    // 1899-12-28 06:00 is day -2 and gives -2.25.
    date = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    return TRUE;
}

BOOL OleDateToParts(DATE date, OleDateParts& p)
{
    // The finite test is needed because NaN compares false with both limits and would otherwise
    // reach the integer conversion.
    if (!std::isfinite(date) || date < OLE_MIN_DATE || date > OLE_MAX_DATE)
        return FALSE;
    long long days = static_cast<long long>(std::trunc(date));
    // Truncation and the absolute value undo the sign rule of OleDateFromParts: -1.25 splits into
    // day -1 and 0.25, which is 1899-12-29 06:00.
    const double fraction = std::fabs(date - std::trunc(date));
    long long seconds = std::llround(fraction * 86400.0);
    // Rounding can reach a full day of 86400 seconds, which would show as hour 24; it becomes
    // midnight of the next day instead.
    if (seconds >= 86400)
    {
        seconds -= 86400;
        // The fraction counts forward within the day for negative dates too.
        ++days;
    }
    CivilFromDays(days - kEpochOffset, p.year, p.month, p.day);
    if (p.year > 9999)
        return FALSE;
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
    const long long unixDays = days - kEpochOffset;
    // Adding 7 keeps the remainder from going negative before 1970. Day 0 gives 11 % 7 + 1 = 5,
    // Thursday; day -1 gives 10 % 7 + 1 = 4, Wednesday.
    p.dayOfWeek = static_cast<int>(((unixDays % 7) + 7 + 4) % 7) + 1; // 1970-01-01 was a Thursday
    p.dayOfYear = static_cast<int>(unixDays - DaysFromCivil(p.year, 1, 1)) + 1;
    return TRUE;
}

BOOL OleDateFromText(const char* text, DWORD flags, DATE& date)
{
    if (text == nullptr)
        return FALSE;
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens) || tokens.empty())
        return FALSE;
    // The defaults are day zero at midnight, so a text with only a time yields a bare fraction:
    // "06:00" gives 0.25.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0;
    bool hasDate = false, hasTime = false;
    DateParser parser(std::move(tokens));
    if (!parser.Parse(y, mo, d, h, mi, s, hasDate, hasTime))
        return FALSE;
    if (s == 60 && hasTime)
        return FALSE;
    if (!hasDate || (flags & VAR_TIMEVALUEONLY))
    {
        y = 1899;
        mo = 12;
        d = 30;
    }
    if (!hasTime || (flags & VAR_DATEVALUEONLY))
        h = mi = s = 0;
    // Dates entered with a date part must name a real day; a bad time refuses the text.
    return OleDateFromParts(y, mo, d, h, mi, s, date);
}

CString OleDateToText(DATE date, DWORD flags)
{
    OleDateParts p;
    if (!OleDateToParts(date, p))
        return CString();
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
    const bool dayZero = p.year == 1899 && p.month == 12 && p.day == 30;
    // Day zero at midnight still shows its date, so the default text of a date in range is not
    // empty: 0.0 gives "12/30/1899" and 0.25 gives "06:00:00".
    bool showDate = !dayZero || midnight;
    bool showTime = !midnight;
    // When both flags are set, the date flag wins.
    if (flags & VAR_DATEVALUEONLY)
    {
        showDate = true;
        showTime = false;
    }
    else if (flags & VAR_TIMEVALUEONLY)
    {
        showDate = false;
        showTime = true;
    }
    std::string out;
    if (showDate)
        out = FormatParts(p, "%m/%d/%Y");
    if (showTime)
    {
        if (!out.empty())
            out += ' ';
        out += FormatParts(p, "%H:%M:%S");
    }
    return CString(out);
}

// --- COleDateTime ----------------------------------------------------------------------

COleDateTime::COleDateTime(DATE date) : m_dt(date)
{
    OleDateParts p;
    m_status = OleDateToParts(date, p) ? valid : invalid;
}

COleDateTime::COleDateTime(const VARIANT& value)
{
    *this = value;
}

COleDateTime::COleDateTime(std::time_t time)
{
    // std::tm counts years from 1900 and months from 0, hence the offsets below. On success the
    // status stays at its default, valid.
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr ||
        !OleDateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec, m_dt))
    {
        m_dt = 0;
        m_status = invalid;
    }
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second)
{
    SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime COleDateTime::GetCurrentTime()
{
    return COleDateTime(std::time(nullptr));
}

// Common gate of the getters, GetAsTm and the format-string Format. The range is checked again
// even for a valid status because m_dt and m_status are public and can be set directly.
bool COleDateTime::Parts(OleDateParts& parts) const
{
    return m_status == valid && OleDateToParts(m_dt, parts);
}

int COleDateTime::GetYear() const
{
    OleDateParts p;
    return Parts(p) ? p.year : -1;
}

int COleDateTime::GetMonth() const
{
    OleDateParts p;
    return Parts(p) ? p.month : -1;
}

int COleDateTime::GetDay() const
{
    OleDateParts p;
    return Parts(p) ? p.day : -1;
}

int COleDateTime::GetHour() const
{
    OleDateParts p;
    return Parts(p) ? p.hour : -1;
}

int COleDateTime::GetMinute() const
{
    OleDateParts p;
    return Parts(p) ? p.minute : -1;
}

int COleDateTime::GetSecond() const
{
    OleDateParts p;
    return Parts(p) ? p.second : -1;
}

int COleDateTime::GetDayOfWeek() const
{
    OleDateParts p;
    return Parts(p) ? p.dayOfWeek : -1;
}

int COleDateTime::GetDayOfYear() const
{
    OleDateParts p;
    return Parts(p) ? p.dayOfYear : -1;
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (OleDateFromParts(year, month, day, hour, minute, second, m_dt))
    {
        m_status = valid;
        return 0;
    }
    m_dt = 0;
    m_status = invalid;
    return 1;
}

// Replaces the whole value: the time of day goes back to midnight.
int COleDateTime::SetDate(int year, int month, int day)
{
    return SetDateTime(year, month, day, 0, 0, 0);
}

// Replaces the whole value: the date becomes day zero, so the result is the bare time fraction.
int COleDateTime::SetTime(int hour, int minute, int second)
{
    return SetDateTime(1899, 12, 30, hour, minute, second);
}

bool COleDateTime::ParseDateTime(const char* text, DWORD flags, LCID)
{
    DATE date = 0;
    if (!OleDateFromText(text, flags, date))
    {
        m_dt = 0;
        m_status = invalid;
        return false;
    }
    m_dt = date;
    m_status = valid;
    return true;
}

CString COleDateTime::Format(DWORD flags, LCID) const
{
    if (m_status == null)
        return CString();
    if (m_status != valid)
        return CString(kInvalidText);
    return OleDateToText(m_dt, flags);
}

CString COleDateTime::Format(const char* format) const
{
    // Null is tested before Parts, which fails for null as well and would give the invalid text.
    if (m_status == null)
        return CString();
    OleDateParts p;
    if (!Parts(p))
        return CString(kInvalidText);
    return CString(FormatParts(p, format ? format : ""));
}

bool COleDateTime::GetAsTm(std::tm& tm) const
{
    OleDateParts p;
    if (!Parts(p))
        return false;
    tm = std::tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_wday = p.dayOfWeek - 1;
    tm.tm_yday = p.dayOfYear - 1;
    // A negative value tells mktime to work out for itself whether daylight saving time applies.
    tm.tm_isdst = -1;
    return true;
}

COleDateTime& COleDateTime::operator=(DATE date)
{
    *this = COleDateTime(date);
    return *this;
}

COleDateTime& COleDateTime::operator=(const VARIANT& value)
{
    if (value.vt == VT_DATE)
    {
        *this = COleDateTime(value.date);
        return *this;
    }
    VARIANT converted;
    // VariantChangeType needs an initialized destination, and the VariantClear below runs on both
    // paths.
    VariantInit(&converted);
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_DATE)))
    {
        *this = COleDateTime(converted.date);
    }
    else
    {
        m_dt = 0;
        m_status = invalid;
    }
    VariantClear(&converted);
    return *this;
}

// Turns a DATE into a count that rises with time. 1899-12-29 18:00 is -1.75; its day is -1 and its
// fraction 0.75, which gives -0.25, a quarter day before day zero.
double COleDateTime::ToLinear(DATE date)
{
    // Automation dates before 1899-12-30 run backwards within a day.
    const double days = std::trunc(date);
    return date >= 0 ? date : days - (date - days);
}

// Inverse of ToLinear. The floor finds the day the moment falls in: -0.25 has day -1 and fraction
// 0.75, which gives -1.75.
DATE COleDateTime::FromLinear(double linear)
{
    const double days = std::floor(linear);
    const double fraction = linear - days;
    if (days >= 0)
        return linear;
    return days - fraction;
}

// Compares status and the exact double, so two moments that print the same second can still
// differ.
bool COleDateTime::operator==(const COleDateTime& other) const
{
    return m_status == other.m_status && m_dt == other.m_dt;
}

bool COleDateTime::operator<(const COleDateTime& other) const
{
    // Raw values would reverse the order within a day before day zero: -1.25 is 06:00 and -1.75 is
    // 18:00 of the same day. The statuses take no part.
    return ToLinear(m_dt) < ToLinear(other.m_dt);
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const
{
    COleDateTime result;
    if (m_status != valid || span.GetStatus() != COleDateTimeSpan::valid)
    {
        result.m_status = invalid;
        return result;
    }
    // The sum is made on the linear count: -1.75 plus 0.5 becomes -0.25 + 0.5 = 0.25, 06:00 on the
    // next day. Building the result through the DATE constructor marks a sum out of range as
    // invalid.
    return COleDateTime(FromLinear(ToLinear(m_dt) + span.m_span));
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const
{
    COleDateTimeSpan negative(-span.m_span);
    // A span built from a double starts out valid, so the original status must be copied for
    // operator+ to see it.
    negative.SetStatus(span.GetStatus());
    return *this + negative;
}

COleDateTime& COleDateTime::operator+=(const COleDateTimeSpan& span)
{
    *this = *this + span;
    return *this;
}

COleDateTime& COleDateTime::operator-=(const COleDateTimeSpan& span)
{
    *this = *this - span;
    return *this;
}

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const
{
    COleDateTimeSpan span(ToLinear(m_dt) - ToLinear(other.m_dt));
    // The difference is computed in any case; callers must check the status before using the
    // number.
    if (m_status != valid || other.m_status != valid)
        span.SetStatus(COleDateTimeSpan::invalid);
    return span;
}

// --- COleDateTimeSpan ------------------------------------------------------------------

COleDateTimeSpan::COleDateTimeSpan(long days, int hours, int minutes, int seconds)
    : m_span(days + (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0)
{
}

int COleDateTimeSpan::GetHours() const
{
    // Rounds to whole seconds before splitting, so that a tiny binary error does not turn 2 hours
    // into 1. All three getters round alike and put the sign back at the end: -1.5 days is 129600
    // seconds, 36 hours, 12 after the remainder, so -12.
    const long long total = std::llround(std::fabs(m_span) * 86400.0);
    return static_cast<int>(total / 3600 % 24) * (m_span < 0 ? -1 : 1);
}

int COleDateTimeSpan::GetMinutes() const
{
    const long long total = std::llround(std::fabs(m_span) * 86400.0);
    return static_cast<int>(total / 60 % 60) * (m_span < 0 ? -1 : 1);
}

int COleDateTimeSpan::GetSeconds() const
{
    const long long total = std::llround(std::fabs(m_span) * 86400.0);
    return static_cast<int>(total % 60) * (m_span < 0 ? -1 : 1);
}

/*
 * Implements CString's editing, searching, slicing, trimming and formatting on a single
 * std::string, m_str. Positions and lengths count bytes and are passed as int, with -1 for "not
 * found". Slices and inserts pull bad positions into range instead of failing, and null text
 * arguments are mostly read as empty. The formatting methods build their result in a separate
 * string and move it in at the end.
 */
#include "platform/mfc/String.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Null until AfxSetStringTableLookup installs a function; LoadString returns FALSE until then.
StringTableLookup g_stringLookup = nullptr;

bool IsSpace(char ch)
{
    // std::isspace accepts only unsigned char values and EOF, so a byte above 0x7F must not reach
    // it as a negative char.
    return std::isspace(static_cast<unsigned char>(ch)) != 0;
}

int Clamp(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

} // namespace

void AfxSetStringTableLookup(StringTableLookup lookup)
{
    g_stringLookup = lookup;
}

BOOL CString::LoadString(UINT id)
{
    // The lookup fills a temporary, so a failed load leaves this string's text unchanged.
    CString text;
    if (g_stringLookup == nullptr || !g_stringLookup(id, text))
        return FALSE;
    *this = std::move(text);
    return TRUE;
}

char* CString::GetBuffer(int minLength)
{
    // The buffer only grows. After GetBuffer(10) on "abc" the string is 10 bytes long, padded with
    // null bytes, until ReleaseBuffer sets the real length.
    if (minLength > GetLength())
        m_str.resize(static_cast<size_t>(minLength));
    return m_str.data();
}

char* CString::GetBufferSetLength(int length)
{
    m_str.resize(static_cast<size_t>(std::max(0, length)));
    return m_str.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // A negative length means the caller wrote a null-terminated text: the string is cut at the
    // first null byte. An explicit length is taken as given and pads with null bytes when it
    // exceeds the current size.
    if (newLength < 0)
        m_str.resize(std::strlen(m_str.c_str()));
    else
        m_str.resize(static_cast<size_t>(newLength));
}

int CString::Compare(const char* other) const
{
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1. Text after an
    // embedded null byte takes no part.
    int r = std::strcmp(m_str.c_str(), other ? other : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* other) const
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_str.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(other ? other : "");
    // ASCII letters fold without a call; other bytes as the locale says.
    auto fold = [](unsigned char c) { return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : std::tolower(c); };
    // The terminating null takes part in the comparison, so a prefix sorts first: "ab" against
    // "ABC" reaches 0 against 'c' and gives -1.
    for (;; ++a, ++b) {
        int ca = fold(*a);
        int cb = fold(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

CString CString::Mid(int first) const
{
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const
{
    // The start is clamped first because the limit for count depends on it. On "hello", Mid(3, 10)
    // becomes start 3, count 2 and gives "lo"; Mid(-2, 3) becomes start 0 with count still 3 and
    // gives "hel".
    first = Clamp(first, 0, GetLength());
    count = Clamp(count, 0, GetLength() - first);
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const
{
    return Mid(0, count);
}

CString CString::Right(int count) const
{
    count = Clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
}

CString CString::SpanIncluding(const char* charSet) const
{
    // When all characters belong to the set, n is npos and substr returns the whole string. An
    // empty set gives an empty result.
    size_t n = m_str.find_first_not_of(charSet ? charSet : "");
    return CString(m_str.substr(0, n));
}

CString CString::SpanExcluding(const char* charSet) const
{
    size_t n = m_str.find_first_of(charSet ? charSet : "");
    return CString(m_str.substr(0, n));
}

// Returns one token per call and moves start past the delimiter that ended it; callers loop until
// start is -1. Runs of delimiters are skipped, so no empty token comes out in between. On "a,,b"
// with "," the first call gives "a" and start 2, the second gives "b" and start 5, and the third
// sets start to -1.
CString CString::Tokenize(const char* delimiters, int& start) const
{
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    const char* delims = delimiters ? delimiters : "";
    size_t from = m_str.find_first_not_of(delims, static_cast<size_t>(start));
    if (from == std::string::npos) {
        start = -1;
        return CString();
    }
    size_t to = m_str.find_first_of(delims, from);
    if (to == std::string::npos)
        to = m_str.size();
    // After a token that reaches the end, start becomes length + 1 rather than -1, so the caller
    // still accepts this token and the next call reports the end.
    start = static_cast<int>(std::min(to + 1, m_str.size() + 1));
    if (start > GetLength())
        start = GetLength() + 1;
    return CString(m_str.substr(from, to - from));
}

int CString::Find(char ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    size_t pos = m_str.find(ch, static_cast<size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const char* sub, int start) const
{
    // Unlike the search for a character, start may equal the length here, where an empty sub is
    // still found.
    if (sub == nullptr || start < 0 || start > GetLength())
        return -1;
    size_t pos = m_str.find(sub, static_cast<size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const
{
    size_t pos = m_str.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const char* charSet) const
{
    size_t pos = m_str.find_first_of(charSet ? charSet : "");
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString& CString::MakeUpper()
{
    // Converts byte by byte under the current C locale; the cast keeps high bytes from reaching
    // toupper as negative values.
    for (char& c : m_str)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower()
{
    for (char& c : m_str)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeReverse()
{
    std::reverse(m_str.begin(), m_str.end());
    return *this;
}

int CString::Replace(char oldCh, char newCh)
{
    int count = 0;
    for (char& c : m_str) {
        if (c == oldCh) {
            c = newCh;
            ++count;
        }
    }
    return count;
}

int CString::Replace(const char* oldText, const char* newText)
{
    // An empty search text would match at every position without moving pos on, and the loop below
    // would never end.
    if (oldText == nullptr || *oldText == '\0')
        return 0;
    const std::string from(oldText);
    const std::string to(newText ? newText : "");
    int count = 0;
    std::string result;
    size_t pos = 0;
    for (;;) {
        // The search runs on the original text and resumes behind each hit, so inserted text is
        // not searched again: replacing "a" with "aa" in "aaa" gives six characters and a count of
        // 3.
        size_t hit = m_str.find(from, pos);
        if (hit == std::string::npos)
            break;
        result.append(m_str, pos, hit - pos);
        result += to;
        pos = hit + from.size();
        ++count;
    }
    if (count > 0) {
        result.append(m_str, pos, std::string::npos);
        m_str = std::move(result);
    }
    return count;
}

int CString::Remove(char ch)
{
    size_t before = m_str.size();
    // std::remove only moves the kept characters forward; erase then cuts off the leftover tail.
    m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
    return static_cast<int>(before - m_str.size());
}

int CString::Insert(int index, char ch)
{
    // A negative index inserts at the front, one past the end appends.
    index = Clamp(index, 0, GetLength());
    m_str.insert(m_str.begin() + index, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    index = Clamp(index, 0, GetLength());
    if (text)
        m_str.insert(static_cast<size_t>(index), text);
    return GetLength();
}

int CString::Delete(int index, int count)
{
    if (index < 0)
        index = 0;
    // The index must be checked because erase throws for a position past the end, while a count
    // that is too large simply stops there: Delete(3, 100) on "hello" leaves "hel".
    if (count > 0 && index < GetLength())
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

// Trimming the right end first leaves fewer characters for TrimLeft to shift.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char target) { return TrimRight(target).TrimLeft(target); }
CString& CString::Trim(const char* targets) { return TrimRight(targets).TrimLeft(targets); }

CString& CString::TrimLeft()
{
    auto it = std::find_if(m_str.begin(), m_str.end(), [](char c) { return !IsSpace(c); });
    m_str.erase(m_str.begin(), it);
    return *this;
}

CString& CString::TrimLeft(char target)
{
    size_t n = m_str.find_first_not_of(target);
    m_str.erase(0, n == std::string::npos ? m_str.size() : n);
    return *this;
}

CString& CString::TrimLeft(const char* targets)
{
    // An empty or null set stops at position 0 and removes nothing; npos means that only target
    // characters are left, so the string is emptied.
    size_t n = m_str.find_first_not_of(targets ? targets : "");
    m_str.erase(0, n == std::string::npos ? m_str.size() : n);
    return *this;
}

CString& CString::TrimRight()
{
    while (!m_str.empty() && IsSpace(m_str.back()))
        m_str.pop_back();
    return *this;
}

CString& CString::TrimRight(char target)
{
    while (!m_str.empty() && m_str.back() == target)
        m_str.pop_back();
    return *this;
}

CString& CString::TrimRight(const char* targets)
{
    size_t n = m_str.find_last_not_of(targets ? targets : "");
    // n is the last character to keep: for "ab--" and "-" it is 1, and erasing starts at 2.
    m_str.erase(n == std::string::npos ? 0 : n + 1);
    return *this;
}

void CString::FormatV(const char* format, va_list args)
{
    if (format == nullptr) {
        m_str.clear();
        return;
    }
    // Formatting runs twice, first to measure and then to write. Each pass uses up a va_list, so
    // the measuring pass gets a copy.
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        m_str.clear();
        return;
    }
    // vsnprintf also writes a terminating null, which needs the extra byte: the text "42" takes 3
    // bytes and is then cut back to 2. m_str stays untouched until the end, so the arguments may
    // point into this string.
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(needed));
    m_str = std::move(out);
}

void CString::FormatRaw(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// Replaces %1 to %9 with the inserts and %% with a percent sign. With inserts "3" and "7", "%1!s!
// of %2" becomes "3 of 7". Only one digit is read, so "%10" is insert 1 followed by "0".
void CString::FormatInserts(const char* format, const char* const* inserts, int count)
{
    std::string out;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p == '%' && p[1] >= '1' && p[1] <= '9') {
            int n = p[1] - '1';
            // A number beyond count or a null insert adds nothing, but its placeholder is still
            // dropped from the output.
            if (n < count && inserts[n])
                out += inserts[n];
            ++p;
            // A "!s!"-style type suffix after the insert number is skipped.
            if (p[1] == '!') {
                // Without a closing "!" nothing is skipped, and the "!" is copied as ordinary
                // text.
                const char* end = std::strchr(p + 2, '!');
                if (end)
                    p = end;
            }
        } else if (*p == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            // A percent sign before anything else, including the end of the format, is also copied
            // unchanged.
            out += *p;
        }
    }
    m_str = std::move(out);
}

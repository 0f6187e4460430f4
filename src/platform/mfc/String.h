// CString: the byte string of the library (UTF-8 in practice), with the MFC members the code uses.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdarg>
#include <compare>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

class CString;

namespace mfc_detail {
// Format arguments: a CString or std::string passes as its characters, anything else as it is.
inline const char* FormatArg(const CString& s);
inline const char* FormatArg(const std::string& s) { return s.c_str(); }
template <class T>
inline T FormatArg(T v)
{
    static_assert(std::is_trivially_copyable_v<T>, "format arguments must be plain values or strings");
    return v;
}
} // namespace mfc_detail

class CString
{
public:
    CString() = default;
    CString(const char* text) : m_str(text ? text : "") {}
    CString(const char* text, int length) : m_str(text ? std::string(text, length > 0 ? length : 0) : std::string()) {}
    CString(char ch, int repeat = 1) : m_str(repeat > 0 ? repeat : 0, ch) {}
    CString(std::string text) : m_str(std::move(text)) {}
    CString(std::string_view text) : m_str(text) {}
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text) { m_str = text ? text : ""; return *this; }
    CString& operator=(const std::string& text) { m_str = text; return *this; }
    CString& operator=(char ch) { m_str.assign(1, ch); return *this; }

    // --- Access -----------------------------------------------------------
    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    char GetAt(int index) const { return m_str.at(static_cast<size_t>(index)); }
    void SetAt(int index, char ch) { m_str.at(static_cast<size_t>(index)) = ch; }
    char operator[](int index) const { return GetAt(index); }
    const char* GetString() const { return m_str.c_str(); }
    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }
    std::string& str() { return m_str; }
    std::string_view view() const { return m_str; }

    /// A writable buffer of at least minLength characters; ReleaseBuffer fixes the length.
    char* GetBuffer(int minLength = 0);
    char* GetBufferSetLength(int length);
    /// Sets the length to newLength, or to the first NUL when newLength is -1.
    void ReleaseBuffer(int newLength = -1);

    // --- Concatenation and comparison -------------------------------------
    CString& operator+=(const CString& s) { m_str += s.m_str; return *this; }
    CString& operator+=(const char* s) { if (s) m_str += s; return *this; }
    CString& operator+=(char ch) { m_str += ch; return *this; }
    CString& Append(const char* s) { return *this += s; }
    CString& Append(const char* s, int length) { if (s && length > 0) m_str.append(s, length); return *this; }
    CString& AppendChar(char ch) { m_str += ch; return *this; }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
    friend CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }
    friend CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }
    friend CString operator+(char a, const CString& b) { CString r(a); r += b; return r; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }
    friend bool operator>(const CString& a, const CString& b) { return a.m_str > b.m_str; }
    friend bool operator<=(const CString& a, const CString& b) { return a.m_str <= b.m_str; }
    friend bool operator>=(const CString& a, const CString& b) { return a.m_str >= b.m_str; }

    /// Byte-wise comparison: negative, zero or positive.
    int Compare(const char* other) const;
    /// Comparison ignoring the case of ASCII letters.
    int CompareNoCase(const char* other) const;
    int Collate(const char* other) const { return Compare(other); }
    int CollateNoCase(const char* other) const { return CompareNoCase(other); }

    // --- Extraction -------------------------------------------------------
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* charSet) const;
    CString SpanExcluding(const char* charSet) const;
    /// The next token after start, skipping leading delimiters; start becomes -1 at the end.
    CString Tokenize(const char* delimiters, int& start) const;

    // --- Searching (positions are 0-based, -1 when not found) -------------
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* charSet) const;

    // --- Changing ---------------------------------------------------------
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    /// Replaces every occurrence; returns how many were replaced.
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldText, const char* newText);
    /// Removes every occurrence of ch; returns how many were removed.
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);
    CString& Trim();
    CString& Trim(char target);
    CString& Trim(const char* targets);
    CString& TrimLeft();
    CString& TrimLeft(char target);
    CString& TrimLeft(const char* targets);
    CString& TrimRight();
    CString& TrimRight(char target);
    CString& TrimRight(const char* targets);

    // --- Formatting -------------------------------------------------------
    /// printf-style formatting; CString arguments pass as their text.
    template <class... Args>
    void Format(const char* format, const Args&... args)
    {
        FormatRaw(format, mfc_detail::FormatArg(args)...);
    }
    /// Formats with a format text from the library's string table.
    template <class... Args>
    void Format(UINT formatId, const Args&... args)
    {
        CString format;
        format.LoadString(formatId);
        FormatRaw(format.GetString(), mfc_detail::FormatArg(args)...);
    }
    template <class... Args>
    void AppendFormat(const char* format, const Args&... args)
    {
        CString more;
        more.Format(format, args...);
        *this += more;
    }
    void FormatV(const char* format, va_list args);
    /// Formats with "%1" ... "%9" inserts, as FormatMessage does.
    template <class... Args>
    void FormatMessage(const char* format, const Args&... args)
    {
        const char* inserts[] = {mfc_detail::FormatArg(args)..., nullptr};
        FormatInserts(format, inserts, sizeof...(Args));
    }
    void FormatInserts(const char* format, const char* const* inserts, int count);

    /// Loads a text from the library's string table; FALSE when the id has none.
    BOOL LoadString(UINT id);

private:
    void FormatRaw(const char* format, ...);

    std::string m_str;
};

namespace mfc_detail {
inline const char* FormatArg(const CString& s) { return s.GetString(); }
} // namespace mfc_detail

template <>
struct std::hash<CString>
{
    size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};

/// Looks up a text of the current resource module's string table. Installed by the
/// module-state code; until then every lookup fails.
using StringTableLookup = bool (*)(UINT id, CString& text);
void AfxSetStringTableLookup(StringTableLookup lookup);

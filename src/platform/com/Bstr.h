// BSTR allocation, UTF-8/UTF-16 conversion and the owning _bstr_t.
#pragma once

#include "platform/com/OleTypes.h"
#include "platform/mfc/String.h"

#include <string>
#include <string_view>

// --- BSTR allocation ---------------------------------------------------------------
// A BSTR is allocated as [32-bit byte length][characters][0]; the pointer handed out
// addresses the characters. Every function accepts a null BSTR as the empty string.

/// Copies a zero-terminated UTF-16 text; null gives null. Caller frees with SysFreeString.
[[nodiscard]] BSTR SysAllocString(const OLECHAR* text);
/// Copies `length` characters (text may be null: the characters are then zero).
[[nodiscard]] BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
/// Makes a BSTR holding `length` bytes copied from text (null: zero bytes).
[[nodiscard]] BSTR SysAllocStringByteLen(const char* text, UINT length);
/// Frees *target and replaces it with a copy of text; FALSE when out of memory.
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
/// Frees a BSTR; null is ignored.
void SysFreeString(BSTR text);
/// Number of UTF-16 code units; 0 for null.
UINT SysStringLen(BSTR text);
/// Number of bytes; 0 for null.
UINT SysStringByteLen(BSTR text);

// --- Text conversion --------------------------------------------------------------
/// UTF-8 to UTF-16. Bytes that are not valid UTF-8 are taken as Latin-1 characters,
/// so no input is lost or refused.
std::u16string Utf8ToUtf16(std::string_view text);
/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
/// A new BSTR holding the UTF-8 text (null text gives an empty BSTR). Caller frees it.
[[nodiscard]] BSTR TextToBSTR(const char* text);
[[nodiscard]] BSTR TextToBSTR(std::string_view text);
/// The text of a BSTR as UTF-8; null gives "".
CString BSTRToText(BSTR text);
/// The text of a zero-terminated UTF-16 string as UTF-8; null gives "".
CString OleTextToText(const OLECHAR* text);
/// A view of a BSTR (or null) as UTF-16 characters.
std::u16string_view BSTRView(BSTR text);

/// The owning BSTR holder of compiler COM support: copies share nothing, conversions
/// to UTF-8 text are cached.
class _bstr_t
{
public:
    _bstr_t() = default;
    _bstr_t(const char* text);
    _bstr_t(const CString& text);
    _bstr_t(const OLECHAR* text);
    /// Takes a copy of bstr, or attaches it when copy is false.
    _bstr_t(BSTR bstr, bool copy);
    _bstr_t(const _bstr_t& other);
    _bstr_t(_bstr_t&& other) noexcept;
    _bstr_t& operator=(const _bstr_t& other);
    _bstr_t& operator=(_bstr_t&& other) noexcept;
    _bstr_t& operator=(const char* text);
    ~_bstr_t();

    /// The BSTR (still owned); null when empty-constructed.
    BSTR GetBSTR() const { return m_bstr; }
    operator const OLECHAR*() const { return m_bstr; }
    /// The text as UTF-8 ("" when null); valid until the holder changes.
    operator const char*() const;
    /// Frees the held string and returns the address for an out-parameter.
    BSTR* GetAddress();
    /// A new BSTR copy that the caller frees.
    [[nodiscard]] BSTR copy() const;
    void Attach(BSTR bstr);
    [[nodiscard]] BSTR Detach();
    UINT length() const { return SysStringLen(m_bstr); }
    _bstr_t& operator+=(const _bstr_t& other);
    friend bool operator==(const _bstr_t& a, const _bstr_t& b) { return BSTRView(a.m_bstr) == BSTRView(b.m_bstr); }
    friend bool operator!=(const _bstr_t& a, const _bstr_t& b) { return !(a == b); }

private:
    void Reset(BSTR bstr);

    BSTR m_bstr = nullptr;
    mutable std::string m_text;
    mutable bool m_textValid = false;
};

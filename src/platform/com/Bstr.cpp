/*
 * Allocates length-prefixed BSTRs with malloc and converts text between UTF-8 and UTF-16. New
 * strings are built in AllocBytes, and SysFreeString steps back over the same prefix to find the
 * block, so allocation and release must stay a pair. On top of these, _bstr_t owns one BSTR
 * together with a cached UTF-8 copy, and whatever replaces the BSTR must also mark that copy
 * invalid.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr size_t kPrefix = sizeof(std::uint32_t);

// Steps back from the characters to the length. Only a non-null pointer made by AllocBytes has
// this prefix; a plain UTF-16 array does not.
std::uint32_t* Header(BSTR text)
{
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

// Returns a pointer past the prefix, or null when memory runs out. Two characters take 4 + 4 + 3 =
// 11 bytes and store the length 4. With an odd length such as 3, the last data byte shares a code
// unit with the first zero, and the other two zeros form the terminator.
BSTR AllocBytes(const void* data, UINT byteLength)
{
    // Two terminating zero bytes keep an odd byte length terminated as well.
    char* block = static_cast<char*>(std::malloc(kPrefix + byteLength + sizeof(OLECHAR) + 1));
    if (block == nullptr)
        return nullptr;
    const std::uint32_t length = byteLength;
    std::memcpy(block, &length, kPrefix);
    if (data != nullptr)
        std::memcpy(block + kPrefix, data, byteLength);
    else
        std::memset(block + kPrefix, 0, byteLength);
    std::memset(block + kPrefix + byteLength, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

size_t OleLength(const OLECHAR* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Length of a well-formed UTF-8 sequence starting at s[i], or 0 when malformed.
size_t Utf8Sequence(std::string_view s, size_t i, char32_t& cp)
{
    const unsigned char c0 = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t min;
    if (c0 < 0x80)
    {
        cp = c0;
        return 1;
    }
    if ((c0 & 0xE0) == 0xC0)
    {
        n = 2;
        cp = c0 & 0x1F;
        // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80, and is refused.
        min = 0x80;
    }
    else if ((c0 & 0xF0) == 0xE0)
    {
        n = 3;
        cp = c0 & 0x0F;
        min = 0x800;
    }
    else if ((c0 & 0xF8) == 0xF0)
    {
        n = 4;
        cp = c0 & 0x07;
        min = 0x10000;
    }
    else
        return 0;
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
    {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void AppendUtf8Char(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        // U+20AC, for example, is split into 2, 2 and 0x2C and written as E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (text == nullptr)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(OleLength(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    return AllocBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* text, UINT length)
{
    return AllocBytes(text, length);
}

BOOL SysReAllocString(BSTR* target, const OLECHAR* text)
{
    return SysReAllocStringLen(target, text, text ? static_cast<UINT>(OleLength(text)) : 0);
}

BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length)
{
    if (target == nullptr)
        return FALSE;
    // The copy is made before the old string is freed, so a failure leaves *target untouched and
    // text may point into it.
    BSTR fresh = SysAllocStringLen(text, length);
    if (fresh == nullptr)
        return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(Header(text));
}

UINT SysStringLen(BSTR text)
{
    // An odd byte length rounds down: 3 bytes count as one character.
    return text ? *Header(text) / static_cast<UINT>(sizeof(OLECHAR)) : 0;
}

UINT SysStringByteLen(BSTR text)
{
    return text ? *Header(text) : 0;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input, since no sequence gives more UTF-16 units than it has bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        char32_t cp;
        size_t n = Utf8Sequence(text, i, cp);
        if (n == 0)
        {
            // Only the one bad byte is consumed, and decoding resumes right behind it: E9 followed
            // by "a" gives U+00E9 and then "a". The assignment also replaces whatever the failed
            // decode left in cp.
            cp = static_cast<unsigned char>(text[i]);
            n = 1;
        }
        if (cp >= 0x10000)
        {
            // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
            // and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
            out += static_cast<char16_t>(cp);
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            // Joins the pair again; the extra increment below skips its low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        AppendUtf8Char(out, cp);
    }
    return out;
}

// Null becomes an empty BSTR here, whereas SysAllocString turns null into null.
BSTR TextToBSTR(const char* text)
{
    return TextToBSTR(std::string_view(text ? text : ""));
}

BSTR TextToBSTR(std::string_view text)
{
    // Texts are mostly short and plain ASCII: those widen on the stack and are copied once,
    // without the intermediate UTF-16 string of the general conversion.
    OLECHAR narrow[128];
    if (text.size() <= std::size(narrow))
    {
        size_t i = 0;
        // Stops at the first non-ASCII byte. What was widened so far is then dropped, and the
        // whole text goes through the general conversion.
        for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i)
            narrow[i] = static_cast<OLECHAR>(text[i]);
        if (i == text.size())
            return SysAllocStringLen(narrow, static_cast<UINT>(text.size()));
    }
    const std::u16string wide = Utf8ToUtf16(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::u16string_view BSTRView(BSTR text)
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

CString BSTRToText(BSTR text)
{
    return CString(Utf16ToUtf8(BSTRView(text)));
}

CString OleTextToText(const OLECHAR* text)
{
    return text ? CString(Utf16ToUtf8(std::u16string_view(text, OleLength(text)))) : CString();
}

// --- _bstr_t ---------------------------------------------------------------------------

_bstr_t::_bstr_t(const char* text) : m_bstr(TextToBSTR(text)) {}

_bstr_t::_bstr_t(const CString& text) : m_bstr(TextToBSTR(text.view())) {}

_bstr_t::_bstr_t(const OLECHAR* text) : m_bstr(SysAllocString(text)) {}

// With copy false the holder takes over bstr and frees it later, so the caller must not.
_bstr_t::_bstr_t(BSTR bstr, bool copy) : m_bstr(copy ? SysAllocStringLen(bstr, SysStringLen(bstr)) : bstr)
{
    if (copy && bstr == nullptr)
        m_bstr = nullptr;
}

_bstr_t::_bstr_t(const _bstr_t& other) : _bstr_t(other.m_bstr, true) {}

_bstr_t::_bstr_t(_bstr_t&& other) noexcept : m_bstr(other.m_bstr)
{
    other.m_bstr = nullptr;
    other.m_textValid = false;
}

_bstr_t& _bstr_t::operator=(const _bstr_t& other)
{
    if (this != &other)
        Reset(other.m_bstr ? SysAllocStringLen(other.m_bstr, SysStringLen(other.m_bstr)) : nullptr);
    return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& other) noexcept
{
    // Without this test a self-move would free the string and then keep the dead pointer.
    if (this != &other)
    {
        Reset(other.m_bstr);
        other.m_bstr = nullptr;
        other.m_textValid = false;
    }
    return *this;
}

_bstr_t& _bstr_t::operator=(const char* text)
{
    Reset(TextToBSTR(text));
    return *this;
}

_bstr_t::~_bstr_t()
{
    SysFreeString(m_bstr);
}

// Takes ownership of bstr, which must not be the string already held, because that one is freed
// first.
void _bstr_t::Reset(BSTR bstr)
{
    SysFreeString(m_bstr);
    m_bstr = bstr;
    m_textValid = false;
}

// Fills the cache although it is const, so threads sharing one holder need their own locking.
_bstr_t::operator const char*() const
{
    if (!m_textValid)
    {
        m_text = Utf16ToUtf8(BSTRView(m_bstr));
        m_textValid = true;
    }
    return m_text.c_str();
}

BSTR* _bstr_t::GetAddress()
{
    // Clears the cache before the callee writes. Fill the address before reading the text, as a
    // later write through it would not invalidate the cache.
    Reset(nullptr);
    return &m_bstr;
}

BSTR _bstr_t::copy() const
{
    return m_bstr ? SysAllocStringLen(m_bstr, SysStringLen(m_bstr)) : nullptr;
}

void _bstr_t::Attach(BSTR bstr)
{
    Reset(bstr);
}

BSTR _bstr_t::Detach()
{
    BSTR b = m_bstr;
    m_bstr = nullptr;
    m_textValid = false;
    return b;
}

_bstr_t& _bstr_t::operator+=(const _bstr_t& other)
{
    // Both texts are copied out before Reset frees the old string, so appending a holder to itself
    // works.
    std::u16string joined(BSTRView(m_bstr));
    joined += BSTRView(other.m_bstr);
    Reset(SysAllocStringLen(joined.data(), static_cast<UINT>(joined.size())));
    return *this;
}

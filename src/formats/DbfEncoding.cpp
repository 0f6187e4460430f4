/*
 * Converts text between the bytes of a dBASE table and UTF-8 by means of iconv. Detect chooses the
 * encoding name, and an object built with that name opens one converter for each direction and
 * keeps both until it is destroyed. Reading with ToUtf8 replaces what it cannot convert, while
 * writing with FromUtf8 refuses it. The converters carry state from call to call, even in const
 * methods, so two threads must not use one object at the same time.
 */
#include "formats/DbfEncoding.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iconv.h>
#include <iterator>

namespace {

// iconv_open reports failure with this value, not with null. The members use null for no
// converter, so this value must not be stored in them.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Language-driver bytes of dBASE headers and the code pages they stand for, as the shapefile
// tools of other GIS programs read them. 0x57 marks the ANSI code page and is read as Latin-1.
struct LanguageDriver
{
    unsigned char id;
    const char* encoding;
};
constexpr LanguageDriver kLanguageDrivers[] = {
    {0x01, "CP437"},  {0x02, "CP850"},  {0x03, "CP1252"}, {0x04, "MACINTOSH"}, {0x08, "CP865"},
    {0x09, "CP437"},  {0x0A, "CP850"},  {0x0B, "CP437"},  {0x0D, "CP437"},     {0x0E, "CP850"},
    {0x0F, "CP437"},  {0x10, "CP850"},  {0x11, "CP437"},  {0x12, "CP850"},     {0x13, "CP932"},
    {0x14, "CP850"},  {0x15, "CP437"},  {0x16, "CP850"},  {0x17, "CP865"},     {0x18, "CP437"},
    {0x19, "CP437"},  {0x1A, "CP850"},  {0x1B, "CP437"},  {0x1C, "CP863"},     {0x1D, "CP850"},
    {0x1F, "CP852"},  {0x22, "CP852"},  {0x23, "CP852"},  {0x24, "CP860"},     {0x25, "CP850"},
    {0x26, "CP866"},  {0x37, "CP850"},  {0x40, "CP852"},  {0x4D, "CP936"},     {0x4E, "CP949"},
    {0x4F, "CP950"},  {0x50, "CP874"},  {0x57, "ISO-8859-1"}, {0x58, "CP1252"}, {0x59, "CP1252"},
    {0x64, "CP852"},  {0x65, "CP866"},  {0x66, "CP865"},  {0x67, "CP861"},     {0x6A, "CP737"},
    {0x6B, "CP857"},  {0x6C, "CP863"},  {0x78, "CP950"},  {0x79, "CP949"},     {0x7A, "CP936"},
    {0x7B, "CP932"},  {0x7C, "CP874"},  {0x86, "CP737"},  {0x87, "CP852"},     {0x88, "CP857"},
    {0xC8, "CP1250"}, {0xC9, "CP1251"}, {0xCA, "CP1254"}, {0xCB, "CP1253"},    {0xCC, "CP1257"},
};

bool AllDigits(const std::string& s)
{
    // An empty text is not a number; std::stoi, which receives texts that passed this test, throws
    // when there are no digits.
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool IsUtf8Name(const std::string& upper)
{
    // Expects upper-case text. 65001 is the Windows code page number of UTF-8.
    return upper == "UTF-8" || upper == "UTF8" || upper == "65001";
}

bool KnownToIconv(const std::string& name)
{
    iconv_t probe = iconv_open("UTF-8", name.c_str());
    if (probe == kNoConverter)
        return false;
    iconv_close(probe);
    return true;
}

// Runs a converter over a whole text; false at the first character it cannot convert.
bool Convert(iconv_t converter, const char* in, size_t size, std::string& out, bool replaceInvalid)
{
    out.clear();
    // Puts the converter back into its initial state, since the same one serves many texts and the
    // last one may have stopped midway.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* source = const_cast<char*>(in);
    size_t left = size;
    char buffer[256];
    while (left > 0)
    {
        char* target = buffer;
        size_t room = sizeof buffer;
        // iconv moves source and target forward and lowers left and room, so the next turn resumes
        // where this one stopped.
        const size_t done = iconv(converter, &source, &left, &target, &room);
        out.append(buffer, static_cast<size_t>(target - buffer));
        if (done != static_cast<size_t>(-1))
            continue;
        // The buffer was full, which is no error: its content has been appended and the next turn
        // starts with an empty one.
        if (errno == E2BIG)
            continue;
        if (!replaceInvalid)
            return false;
        // EILSEQ or a character cut short by the field's end: one byte is replaced.
        out.push_back('?');
        // Stepping over one byte guarantees progress. A single bad byte between A and B gives
        // "A?B".
        ++source;
        --left;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    char* target = buffer;
    size_t room = sizeof buffer;
    // A call without input writes any closing sequence that an encoding with shift states needs;
    // for other encodings it adds nothing.
    if (iconv(converter, nullptr, nullptr, &target, &room) == static_cast<size_t>(-1))
        return replaceInvalid;
    out.append(buffer, static_cast<size_t>(target - buffer));
    return true;
}

// Strict check of the whole text: truncated sequences, overlong forms, surrogates and values above
// 0x10FFFF are refused, and an empty text is valid.
bool ValidUtf8(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // Lead bytes 0xC0 and 0xC1 could only begin overlong forms of ASCII, 0x80 to 0xBF are
        // continuation bytes, and those above 0xF4 would exceed 0x10FFFF. All of them end in the
        // final else.
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3, cp = c & 0x07;
        else
            return false;
        // The last continuation byte is at i + extra and must lie inside the text: E2 82 alone has
        // n = 2 and 0 + 2 >= 2, so it is refused.
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 2 * 64 + 2 =
            // 130, then 130 * 64 + 44 = 8364, which is U+20AC, the euro sign.
            cp = cp << 6 | (d & 0x3F);
        }
        // Two-byte sequences need no range test, because a lead byte of at least 0xC2 already
        // gives 0x80 or more.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

DbfEncoding::DbfEncoding() : m_strName("UTF-8") {}

// The object becomes a converter for name only if iconv opens both directions. An empty or unknown
// name leaves it as UTF-8, so GetString-style callers get no error from here.
DbfEncoding::DbfEncoding(const CString& name) : m_strName("UTF-8")
{
    std::string upper(name.GetString());
    // The cast matters: toupper is undefined for negative values, which a plain char above 0x7F
    // can have.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.IsEmpty() || IsUtf8Name(upper))
        return;
    iconv_t to = iconv_open("UTF-8", name);
    iconv_t from = iconv_open(name, "UTF-8");
    if (to == kNoConverter || from == kNoConverter)
    {
        // One direction may have opened although the other did not; it is closed here because the
        // destructor will not see it.
        if (to != kNoConverter)
            iconv_close(to);
        if (from != kNoConverter)
            iconv_close(from);
        return;
    }
    m_strName = name;
    m_bUtf8 = false;
    m_toUtf8 = to;
    m_fromUtf8 = from;
    // Most code pages keep printable ASCII as it is; texts made only of it then need no
    // conversion. Some (Shift-JIS puts the yen sign at the backslash) do not.
    std::string ascii;
    for (char c = 0x20; c < 0x7F; ++c)
        ascii.push_back(c);
    std::string there, back;
    // All 95 characters from 0x20 to 0x7E must survive in both directions; one difference sends
    // every text through the converter. The converters have to be stored in the members before
    // this point.
    m_bAsciiKept = Convert(static_cast<iconv_t>(m_fromUtf8), ascii.data(), ascii.size(), there, false) && there == ascii &&
                   Convert(static_cast<iconv_t>(m_toUtf8), ascii.data(), ascii.size(), back, false) && back == ascii;
}

bool DbfEncoding::PassesAsIs(const char* bytes, size_t size) const
{
    if (m_bUtf8)
        return true;
    if (!m_bAsciiKept)
        return false;
    // Control characters and bytes above 0x7E were not part of the constructor's test, so a text
    // with a single one of them is converted as a whole.
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(bytes[i]) < 0x20 || static_cast<unsigned char>(bytes[i]) > 0x7E)
            return false;
    return true;
}

DbfEncoding::~DbfEncoding()
{
    if (m_toUtf8)
        iconv_close(static_cast<iconv_t>(m_toUtf8));
    if (m_fromUtf8)
        iconv_close(static_cast<iconv_t>(m_fromUtf8));
}

CString DbfEncoding::FromLanguageDriver(unsigned char languageDriver)
{
    for (const LanguageDriver& driver : kLanguageDrivers)
        if (driver.id == languageDriver)
            return driver.encoding;
    // An empty result means the byte is not in the table, as with 0; Detect then settles on UTF-8.
    return CString();
}

// Tries the readings from the most specific to the most general: UTF-8, a prefixed number, an ISO
// 8859 part, a bare code page number, and last the name as written. Empty means that none fits.
CString DbfEncoding::FromCodePageName(const CString& text)
{
    std::string name(text.GetString());
    const size_t first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return CString();
    name = name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (IsUtf8Name(upper))
        return "UTF-8";
    // "ANSI 1252", "OEM 850": a Windows or DOS code page by number.
    for (const char* prefix : {"ANSI ", "OEM "})
        if (upper.rfind(prefix, 0) == 0 && AllDigits(upper.substr(std::char_traits<char>::length(prefix))))
            upper = upper.substr(std::char_traits<char>::length(prefix));
    // "88591", "8859_1", "8859-1", "ISO8859-1", "ISO-8859-1": the ISO 8859 parts.
    std::string iso = upper.rfind("ISO", 0) == 0 ? upper.substr(3) : upper;
    if (!iso.empty() && (iso[0] == '-' || iso[0] == '_'))
        iso.erase(0, 1);
    // Has to come before the plain number test, or "88591" would be looked up as code page 88591.
    // "ISO-8859-1" loses "ISO" and "-", then "8859" and "-", and the "1" left gives "ISO-8859-1".
    if (iso.rfind("8859", 0) == 0)
    {
        std::string part = iso.substr(4);
        if (!part.empty() && (part[0] == '-' || part[0] == '_'))
            part.erase(0, 1);
        if (AllDigits(part))
            return CString(("ISO-8859-" + std::to_string(std::stoi(part))).c_str());
    }
    if (AllDigits(upper))
    {
        const int number = std::stoi(upper);
        // Windows numbers the ISO 8859 parts from 28591: 28605 - 28590 = 15 gives "ISO-8859-15".
        if (number > 28590 && number <= 28605)
            return CString(("ISO-8859-" + std::to_string(number - 28590)).c_str());
        const std::string cp = "CP" + upper;
        return KnownToIconv(cp) ? CString(cp.c_str()) : CString();
    }
    // Uses name, not upper, so iconv sees the spelling of the source text without the surrounding
    // blanks.
    return KnownToIconv(name) ? CString(name.c_str()) : CString();
}

CString DbfEncoding::Detect(unsigned char languageDriver, const CString& cpgPath)
{
    std::ifstream cpg(cpgPath.GetString(), std::ios::binary);
    if (cpg)
    {
        std::string text((std::istreambuf_iterator<char>(cpg)), std::istreambuf_iterator<char>());
        // At most the first 64 bytes count, and c_str ends the text earlier at a zero byte.
        if (text.size() > 64)
            text.resize(64);
        const CString name = FromCodePageName(CString(text.c_str()));
        // A file whose text is not recognised does not end the search; the language driver byte is
        // tried next.
        if (!name.IsEmpty())
            return name;
    }
    const CString name = FromLanguageDriver(languageDriver);
    return name.IsEmpty() ? CString("UTF-8") : name;
}

CString DbfEncoding::ToUtf8(const char* bytes, size_t size) const
{
    if (PassesAsIs(bytes, size))
        return CString(bytes, static_cast<int>(size));
    std::string out;
    // With replacement on, a bad byte becomes "?" and the rest of the field is still read, so the
    // result of Convert is not needed.
    Convert(static_cast<iconv_t>(m_toUtf8), bytes, size, out, true);
    return CString(out.c_str(), static_cast<int>(out.size()));
}

bool DbfEncoding::FromUtf8(const CString& text, std::string& out) const
{
    // UTF-8 is excluded because PassesAsIs accepts any text for it, which would skip the validity
    // check below.
    if (!m_bUtf8 && PassesAsIs(text.GetString(), static_cast<size_t>(text.GetLength())))
    {
        out.assign(text.GetString(), static_cast<size_t>(text.GetLength()));
        return true;
    }
    const std::string in(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (!ValidUtf8(in))
        return false;
    if (m_bUtf8)
    {
        out = in;
        return true;
    }
    // A failure can leave the part converted so far in out, so callers may use out only after a
    // true result.
    return Convert(static_cast<iconv_t>(m_fromUtf8), in.data(), in.size(), out, false);
}

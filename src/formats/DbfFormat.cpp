/*
 * Works out the bytes of a dBASE table in memory, leaving the file access to its callers.
 * BuildFields comes first: it turns a schema into fields with lengths and offsets, and the header,
 * descriptor and record builders rely on those. FormatRecord asks a callback for each field's
 * text, converts it by the field's type letter and copies it to the field's offset. Numbers pass
 * through ParseNumber and FormatNumber, and the first value that cannot be stored ends the record
 * with a reason. The little-endian helpers serve both the images built here and headers read back
 * from a file.
 */
#include "formats/DbfFormat.h"

#include "formats/DbfEncoding.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace DbfFormat {

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    // Most texts fit the stack buffer. A longer one is formatted again into a string of the exact
    // size, from the copied argument list, because the first vsnprintf has used up the original.
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n < 0)
        out.clear();
    else if (static_cast<size_t>(n) < sizeof small)
        out.assign(small, static_cast<size_t>(n));
    else
    {
        // One character more than the text, for the terminating zero vsnprintf writes; the second
        // resize takes it off again.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, copy);
        out.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    return out;
}

// A number too wide for its field is written with fewer decimals; when even its whole part
// does not fit, the value cannot be stored and the write is refused.
bool FormatNumber(double value, int length, int decimals, std::string& out)
{
    // Infinity and NaN would come out as words such as "inf", which a numeric field cannot hold.
    if (!std::isfinite(value))
        return false;
    // The digits printf's "%*.*f" gives (both round exactly), right-aligned in the field.
    char digits[400];
    // With 1234.567, length 6 and 3 decimals, "1234.567" (8) and "1234.57" (7) are too wide, and
    // "1234.6" fits at one decimal.
    for (int d = decimals; d >= 0; --d)
    {
        const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, d);
        // The buffer is too small only for extreme input: a value near 1e308 has 309 digits before
        // its point, so some 90 decimals more overflow it. Printf then sizes its own string.
        if (status != std::errc())
        {
            out = Printf("%*.*f", length, d, value);
        }
        else
        {
            const auto size = static_cast<size_t>(end - digits);
            out.assign(size < static_cast<size_t>(length) ? static_cast<size_t>(length) - size : 0, ' ');
            out.append(digits, size);
        }
        if (static_cast<int>(out.size()) <= length)
            return true;
    }
    return false;
}

// A whole number as "%*i" writes it: right-aligned in length characters, never cut.
std::string RightAligned(int value, int length)
{
    // Sixteen characters hold any 32-bit int, whose longest text, "-2147483648", has 11, so the
    // conversion cannot fail.
    char digits[16];
    const auto size = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    std::string out(size < static_cast<size_t>(length) ? static_cast<size_t>(length) - size : 0, ' ');
    out.append(digits, size);
    return out;
}

} // namespace

bool BuildFields(const DbfSchema& schema, CDBFFieldInfoArray& fields, unsigned& recordLength, CString& error)
{
    fields.clear();
    // Offsets count from the first byte after the deletion flag. Widths 10, 8 and 1 give offsets
    // 0, 10 and 18 and a record length of 20, the flag included.
    unsigned offset = 0;
    for (const DbfFieldSpec& spec : schema)
    {
        CDBFFieldInfo field;
        // A descriptor has room for 10 name bytes and a zero. The alternative name steps in only
        // when the first is empty.
        field.m_strName = spec.name.Left(10);
        if (field.m_strName.IsEmpty())
            field.m_strName = spec.altName.Left(10);
        field.m_cType = DbfTypeLetter(spec.type);
        // The descriptor keeps a length in one byte, hence the range 0 to 255. A logical field is
        // one character whatever the schema asks for.
        int width = spec.width < 0 ? 0 : spec.width;
        if (width > 255)
            width = 255;
        if (field.m_cType == 'L')
            width = 1;
        field.m_nLength = static_cast<unsigned>(width);
        field.m_nDecimals = spec.decimals < 0 ? 0u : static_cast<unsigned>(spec.decimals) & 0xFFu;
        field.m_nOffset = offset;
        offset += field.m_nLength;
        fields.push_back(field);
    }
    recordLength = offset + 1;
    // Both lengths are stored in 16 bits. The header takes 32 bytes, 32 more per field and a
    // terminator, so 2046 fields (65505 bytes) still pass and 2047 (65537) do not.
    if (recordLength > 0xFFFF || 32 * fields.size() + 33 > 0xFFFF)
    {
        error = "the table has more or wider fields than a dBASE header can describe";
        fields.clear();
        return false;
    }
    return true;
}

// Bytes not set here stay zero, among them the language-driver byte, which a caller must put in
// afterwards. Three fields give a header length of 32 * 3 + 33 = 129.
void BuildHeaderImage(unsigned char image[32], const std::tm& date, unsigned recordCount,
                      size_t fieldCount, unsigned recordLength)
{
    std::memset(image, 0, 32);
    image[0] = 3;
    image[1] = DbfYearByte(date);
    // tm_mon counts from 0, the header's month from 1.
    image[2] = static_cast<unsigned char>(date.tm_mon + 1);
    image[3] = static_cast<unsigned char>(date.tm_mday);
    PutLE32(image + 4, recordCount);
    PutLE16(image + 8, static_cast<unsigned>(32 * fieldCount + 33));
    PutLE16(image + 10, recordLength);
}

void BuildDescriptor(const CDBFFieldInfo& field, unsigned char descriptor[32])
{
    std::memset(descriptor, 0, 32);
    // At most 10 bytes are copied into the 11 before the type letter, so the zero fill always ends
    // the name.
    const int n = field.m_strName.GetLength() < 10 ? field.m_strName.GetLength() : 10;
    std::memcpy(descriptor, field.m_strName.GetString(), static_cast<size_t>(n));
    descriptor[11] = static_cast<unsigned char>(field.m_cType);
    descriptor[16] = static_cast<unsigned char>(field.m_nLength);
    descriptor[17] = static_cast<unsigned char>(field.m_nDecimals);
}

// The block is 32 * fields + 33 bytes long, the header length BuildHeaderImage stores when given
// the same number of fields.
std::vector<unsigned char> BuildHeaderBlock(const unsigned char image[32], const CDBFFieldInfoArray& fields)
{
    std::vector<unsigned char> block(image, image + 32);
    for (const CDBFFieldInfo& field : fields)
    {
        unsigned char descriptor[32];
        BuildDescriptor(field, descriptor);
        block.insert(block.end(), descriptor, descriptor + 32);
    }
    block.push_back(kHeaderEnd);
    return block;
}

// Offsets need no comparison, since equal lengths in equal order give equal offsets.
bool SameLayout(const CDBFFieldInfoArray& a, const CDBFFieldInfoArray& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // 'F' and 'N' are the same numbers in dBASE III tables; other programs write either.
        auto kind = [](char type) { return type == 'F' ? 'N' : type; };
        if (a[i].m_strName.CompareNoCase(b[i].m_strName) != 0 || kind(a[i].m_cType) != kind(b[i].m_cType) ||
            a[i].m_nLength != b[i].m_nLength || a[i].m_nDecimals != b[i].m_nDecimals)
            return false;
    }
    return true;
}

std::tm LocalDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return local;
}

bool FormatRecord(const CDBFFieldInfoArray& fields, unsigned recordLength, const ValueGetter& value,
                  std::vector<char>& image, CString& error, const DbfEncoding* encoding)
{
    // The blanks also supply the deletion flag: byte 0 is not written again, and a blank there
    // means a live record.
    image.assign(recordLength, ' ');
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i)
    {
        const CDBFFieldInfo& field = fields[i];
        const int length = static_cast<int>(field.m_nLength);
        const int decimals = static_cast<int>(field.m_nDecimals);
        CString raw;
        bool missing = false;
        value(static_cast<int>(i), raw, missing);
        if (field.m_cType == 'N')
        {
            // An empty text counts as missing even when the getter does not say so. The getter's
            // flag matters for numeric fields only.
            missing = missing || raw.IsEmpty();
            if (missing)
            {
                // -99999 marks a missing number; a field too narrow for it gets the dBASE
                // overflow mark, which readers take as no value rather than a cut number.
                text = length >= 6 ? RightAligned(static_cast<int>(kMissingNumber), length)
                                   : std::string(static_cast<size_t>(length), '*');
            }
            else if (!FormatNumber(ParseNumber(raw), length, decimals, text))
            {
                error.Format("the value %s does not fit the %d characters of field %s", raw, length,
                             field.m_strName);
                return false;
            }
        }
        else if (raw.IsEmpty())
            text.assign(static_cast<size_t>(length), ' ');
        else if (field.m_cType == 'D')
        {
            // The date is written as a whole number, so "20240315" fills a field of 8 exactly; in
            // a shorter field it is refused, not cut.
            text = RightAligned(std::atoi(raw), length);
            if (static_cast<int>(text.size()) > length)
            {
                error.Format("the date %s does not fit the %d characters of field %s", raw, length,
                             field.m_strName);
                return false;
            }
        }
        else
        {
            // A text goes to the file in the table's encoding, never as a mix of encodings.
            std::string encoded;
            if (encoding && !encoding->FromUtf8(raw, encoded))
            {
                error.Format("the text of field %s cannot be written in the table's encoding %s", field.m_strName,
                             encoding->GetName());
                return false;
            }
            // Replaced before s is taken from it, so that s points at the encoded bytes and the
            // cut below counts bytes of the table's encoding.
            if (encoding)
                raw = CString(encoded.c_str(), static_cast<int>(encoded.size()));
            const char* s = raw.GetString();
            // A character field keeps the word TRUE as text; other types, such as a one-character
            // logical field, take Y or N instead.
            if (field.m_cType != 'C')
            {
                if (raw == "TRUE")
                    s = "Y";
                else if (raw == "FALSE")
                    s = "N";
            }
            // As "%-*.*s": cut at the field's length, padded with spaces.
            const size_t size = strnlen(s, static_cast<size_t>(length));
            text.assign(s, size);
            text.append(static_cast<size_t>(length) - size, ' ');
        }
        // Bounds the copy to the field, so that no value can run into its neighbour. The 1 skips
        // the deletion flag: a field at offset 10 starts at byte 11 of the record.
        const size_t n = text.size() < field.m_nLength ? text.size() : field.m_nLength;
        std::memcpy(image.data() + 1 + field.m_nOffset, text.data(), n);
    }
    return true;
}

// Built from single bytes, so the result depends neither on the machine's byte order nor on the
// alignment of p. Bytes 2C 01 00 00 give 300.
unsigned GetLE32(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 | static_cast<unsigned>(p[2]) << 16 |
           static_cast<unsigned>(p[3]) << 24;
}

unsigned GetLE16(const unsigned char* p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }

void PutLE32(unsigned char* p, unsigned value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Keeps the low 16 bits only; BuildFields refuses tables whose lengths would need more.
void PutLE16(unsigned char* p, unsigned value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

// The fast path counts only when from_chars consumes the whole text. "12.5" returns at once, while
// "12.5 " stops short of its end and goes to atof, which ignores the blank. A text that does not
// start with a number gives 0.
double ParseNumber(const CString& text)
{
    const char* begin = text.GetString();
    const char* end = begin + text.GetLength();
    double value = 0;
    // from_chars takes no leading plus sign, while atof does.
    if (begin != end && *begin != '+')
    {
        const auto [stop, status] = std::from_chars(begin, end, value);
        if (status == std::errc() && stop == end)
            return value;
    }
    return std::atof(begin);
}

// An empty text is not a mark, and neither is one with a blank among the asterisks.
bool IsStarFilled(const CString& text)
{
    if (text.IsEmpty())
        return false;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] != '*')
            return false;
    return true;
}

} // namespace DbfFormat

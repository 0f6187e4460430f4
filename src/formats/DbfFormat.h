// Folder-private helpers of the dBASE writers: field lists, header and descriptor images,
// and the formatting of one record.
#pragma once

#include "formats/DBFFile.h"

class DbfEncoding;

#include <cstdio>
#include <functional>

namespace DbfFormat {

inline constexpr unsigned char kHeaderEnd = 0x0D;
inline constexpr unsigned char kFileEnd = 0x1A;
inline constexpr long kMissingNumber = -99999;

/// Builds the field list of a schema and its record length (1 + the field lengths).
/// False, with a reason, when the table would not fit the format's 16-bit lengths.
bool BuildFields(const DbfSchema& schema, CDBFFieldInfoArray& fields, unsigned& recordLength, CString& error);

/// The 32-byte header: version 3, the date, record count, header and record lengths.
void BuildHeaderImage(unsigned char image[32], const std::tm& date, unsigned recordCount,
                      size_t fieldCount, unsigned recordLength);

/// The 32-byte descriptor of a field.
void BuildDescriptor(const CDBFFieldInfo& field, unsigned char descriptor[32]);

/// The header, descriptors and 0x0D terminator as they stand at the start of the file.
std::vector<unsigned char> BuildHeaderBlock(const unsigned char image[32], const CDBFFieldInfoArray& fields);

/// True when two field lists have the same layout (names without regard to case, types,
/// lengths and decimals).
bool SameLayout(const CDBFFieldInfoArray& a, const CDBFFieldInfoArray& b);

/// The local date now.
std::tm LocalDateNow();

/// Gives the text of field i and whether it is a missing number.
using ValueGetter = std::function<void(int index, CString& text, bool& missingNumber)>;

/// Assembles one record (a blank deletion flag, then every field at its length) into image.
/// Texts are UTF-8 and are written in the table's encoding (UTF-8 when none is given).
/// False, with a reason naming the field, when a value cannot be written in its field.
bool FormatRecord(const CDBFFieldInfoArray& fields, unsigned recordLength, const ValueGetter& value,
                  std::vector<char>& image, CString& error, const DbfEncoding* encoding = nullptr);

/// Offset 29 of a table header: the language-driver byte that names the table's code page.
inline constexpr size_t kLanguageDriverOffset = 29;

/// Reads a little-endian 32-bit or 16-bit unsigned integer.
unsigned GetLE32(const unsigned char* p);
unsigned GetLE16(const unsigned char* p);
void PutLE32(unsigned char* p, unsigned value);
void PutLE16(unsigned char* p, unsigned value);

/// True when a numeric field's text is entirely asterisks: the dBASE mark of a value that
/// does not fit, which the writers use for the missing number in fields narrower than 6.
bool IsStarFilled(const CString& text);
/// atof of a number's text, without its cost for plain decimal texts.
double ParseNumber(const CString& text);

} // namespace DbfFormat

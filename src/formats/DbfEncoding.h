// The text encoding of a dBASE table: which one a table uses, and conversion of its texts to
// and from UTF-8, the library's own form of text.
#pragma once

#include "platform/mfc/String.h"

#include <cstddef>
#include <string>

/// The encoding of one table, with converters from and to UTF-8. Texts of the library are
/// UTF-8; a table keeps its own encoding, which its ".cpg" file names (as other GIS programs
/// read it), else its language-driver byte (offset 29 of the header), else UTF-8.
class DbfEncoding
{
public:
    /// UTF-8, which needs no conversion.
    DbfEncoding();
    /// The encoding of a given name as iconv knows it; an unknown name gives UTF-8.
    explicit DbfEncoding(const CString& name);
    DbfEncoding(const DbfEncoding&) = delete;
    DbfEncoding& operator=(const DbfEncoding&) = delete;
    ~DbfEncoding();

    /// The encoding of the table folder/name.dbf whose header carries languageDriver at 29.
    static CString Detect(unsigned char languageDriver, const CString& cpgPath);
    /// The encoding a language-driver byte stands for; empty for 0 and unknown bytes.
    static CString FromLanguageDriver(unsigned char languageDriver);
    /// The encoding a ".cpg" file's text names; empty when it names none that iconv knows.
    static CString FromCodePageName(const CString& text);

    /// The iconv name of the encoding ("UTF-8", "ISO-8859-1", "CP1252" ...).
    const CString& GetName() const { return m_strName; }
    bool IsUtf8() const { return m_bUtf8; }

    /// Converts bytes of the table to UTF-8. A byte that is not a character of the encoding
    /// becomes '?'; a UTF-8 table's bytes are given as they stand.
    CString ToUtf8(const char* bytes, size_t size) const;
    /// Converts a UTF-8 text to the table's encoding. False when the text is not valid UTF-8 or
    /// holds a character the encoding cannot represent.
    bool FromUtf8(const CString& text, std::string& out) const;

private:
    /// True when bytes may be taken as they stand: a UTF-8 table, or printable ASCII in a code
    /// page that keeps it.
    bool PassesAsIs(const char* bytes, size_t size) const;

    CString m_strName;
    bool m_bUtf8 = true;
    bool m_bAsciiKept = false;
    void* m_toUtf8 = nullptr;    // iconv_t, table to UTF-8
    void* m_fromUtf8 = nullptr;  // iconv_t, UTF-8 to table
};

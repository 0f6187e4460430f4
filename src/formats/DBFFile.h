// The library's own dBASE III table reader and writer: random access to the records of an
// existing table, rewriting them in place, and appending.
#pragma once

#include "formats/BlockFile.h"
#include "platform/mfc/String.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

class CDBFRecord;
class DbfEncoding;

/// One field of a table schema, as a table description gives it.
struct DbfFieldSpec
{
    CString name;     ///< the field name; longer names are cut to 10 characters
    CString altName;  ///< the name used when name is empty
    int type = 8;     ///< field type code: 3 long, 5 double, 7 date, 8 text, 11 boolean, others numeric
    int width = 0;    ///< field width; cut to 255, boolean fields are 1 wide whatever this says
    int decimals = 0; ///< number of decimals
};

/// The schema of a table: the fields of every table description, in order.
using DbfSchema = std::vector<DbfFieldSpec>;

/// The values of one record to append, one per field in schema order.
class CDBFValueSource
{
public:
    virtual ~CDBFValueSource() = default;
    /// The number of values offered.
    virtual int GetFieldCount() const = 0;
    /// The text of a field's value.
    virtual CString GetFieldDataAsStr(short index) const = 0;
    /// True when a numeric field has no value (written as the missing number).
    virtual bool IsMissingNumber(short index) const { return false; }
};

/// A value source holding its texts and missing flags.
class CDBFValueList final : public CDBFValueSource
{
public:
    CDBFValueList() = default;
    CDBFValueList(std::vector<CString> values) : m_values(std::move(values)) {}
    int GetFieldCount() const override { return static_cast<int>(m_values.size()); }
    CString GetFieldDataAsStr(short index) const override;
    bool IsMissingNumber(short index) const override;
    /// Sets a field's text, growing the list as needed.
    void Set(int index, const CString& value);
    /// Marks a numeric field as having no value.
    void SetMissing(int index, bool missing = true);

private:
    std::vector<CString> m_values;
    std::vector<bool> m_missing;
};

/// The dBASE type letter of a field type code: 8 'C', 7 'D', 11 'L', anything else 'N'.
char DbfTypeLetter(int fieldType);
/// The share flag for a pair of "others may read" and "others may write" booleans.
int DbfShareFlag(bool shareRead, bool shareWrite);
/// The year byte of a header dated t: the two-digit year, plus 100 after 1999.
unsigned char DbfYearByte(const std::tm& t);

/// One field of an open table.
class CDBFFieldInfo
{
public:
    virtual ~CDBFFieldInfo() = default;

    CString m_strName;          ///< at most 10 characters
    char m_cType = 'C';         ///< 'C', 'D', 'L', 'N' or a letter of a foreign table
    unsigned m_nOffset = 0;     ///< offset of the text after the deletion flag
    unsigned m_nLength = 0;     ///< field length
    unsigned m_nDecimals = 0;   ///< number of decimals
};

/// The fields of a table in file order.
class CDBFFieldInfoArray : public std::vector<CDBFFieldInfo>
{
public:
    virtual ~CDBFFieldInfoArray() = default;
};

/// A dBASE III table opened for reading, for rewriting records in place, or for appending.
/// The table file must exist; it is never created here. Texts are given and taken as UTF-8 and
/// kept in the table in its own encoding (its ".cpg" file, else the language-driver byte of
/// its header, else UTF-8); a text the encoding cannot represent is refused. Records written are
/// kept back and reach the file a block at a time, at Flush and at Close; reads see them at once.
class CDBFFile
{
public:
    /// Nothing is opened; the table is folder/name.dbf.
    CDBFFile(const char* folder, const char* name);
    CDBFFile(const CDBFFile&) = delete;
    CDBFFile& operator=(const CDBFFile&) = delete;
    /// Closes the table: one open for update or appending gets its end marker and record count.
    virtual ~CDBFFile();

    /// Opens the table read-only ("rb") with a share mode; false when it cannot be opened or read.
    bool OpenRead(bool shareRead, bool shareWrite);
    /// Opens the table for rewriting records ("r+b") with a share mode.
    bool OpenUpdate(bool shareRead, bool shareWrite);
    /// Opens the table for appending, denying others all access. With a schema, the header is
    /// built from it; without one, the schema set by SetHeaderFromTables is used (false when
    /// none is pending). An empty table gets the new header; a table with records keeps its
    /// own, and the open fails when its fields differ from the schema.
    bool Create(const DbfSchema* schema);
    /// Creates the table from a pending schema (SetHeaderFromTables); true when none is pending.
    bool EnsureHeader();
    /// Builds the field list and header from a schema; the next write creates the table.
    bool SetHeaderFromTables(const DbfSchema& schema);
    /// Closes the table (end marker and count for a table open for update or appending);
    /// false when finishing the file failed.
    bool Close();

    /// Writes the records kept back; false when that fails (the table then holds the records
    /// it held at its last successful flush, and claims no more).
    bool Flush();
    /// Keeps no more than count records: records kept back are written first (or, when that
    /// fails, dropped back to the last flush), and records past count leave the file.
    void CutBack(unsigned count);

    /// The index of the first field of that name, compared without regard to case, or -1.
    int FieldIndex(const char* name) const;
    /// The field at an index, or null.
    const CDBFFieldInfo* GetFieldInfo(int index) const;
    int GetFieldCount() const { return static_cast<int>(m_Fields.size()); }
    unsigned GetRecordCount() const { return m_nRecordCount; }
    unsigned GetHeaderLength() const { return m_nHeaderLength; }
    unsigned GetRecordLength() const { return m_nRecordLength; }
    bool IsOpen() const { return m_pFile != nullptr; }
    /// The iconv name of the table's encoding while it is open ("UTF-8" when closed).
    CString GetEncodingName() const;
    /// Takes the encoding of another open table, whose copy this table is (a copy made under
    /// another name has no ".cpg" of its own).
    void UseEncodingOf(const CDBFFile& original);

    /// True when record n exists and carries the deletion mark.
    bool IsDeleted(long n);
    /// The trimmed text of a field of record n and its type letter; false (text empty) for
    /// field -1, a record that cannot be read, or a deleted record.
    bool ReadString(long n, int field, CString& value, char& type);
    /// atol of a field's text; false (value 2147483647) for field -1, a record that cannot be
    /// read, or a deleted record.
    bool ReadLong(long n, int field, long& value);
    /// Reads record n into record, each field trimmed; false when the record cannot be read or
    /// is deleted (the record is then emptied).
    bool ReadRecord(long n, CDBFRecord& record);
    /// Rewrites record n (1 to the record count) in place from one value per field. A field
    /// whose value equals the text read from it keeps its bytes as they stand. False,
    /// with the file unchanged, when the table is not open for writing, the record is deleted
    /// or unreadable, a value cannot be written in its field, or the write fails.
    bool WriteRecord(long n, const std::vector<CString>& values);
    /// Appends one record after the last; a null source writes nothing and succeeds. False,
    /// with nothing written, when a value cannot be written in its field or the write fails.
    bool AppendRecord(const CDBFValueSource* values);

    /// The reason of the last failure, for the caller's message.
    const CString& GetLastError() const { return m_strLastError; }

private:
    enum class Mode { Closed, Read, Update, Append };

    bool Open(const char* mode, int shareFlag, Mode openMode);
    bool ReadHeader();
    bool ReadFieldDescriptors(CDBFFieldInfoArray& fields, unsigned& headerLengthInFile);
    bool ReadRecordCount();
    bool FinishOpen();
    bool GoToRecord(long n);
    bool WriteAt(long offset, const void* data, size_t size);
    bool Fail(const char* format, const char* detail = "");
    CString PathName() const;
    void TakeEncoding(unsigned char languageDriver);
    /// The text of a field of the buffered record, in UTF-8 and trimmed.
    CString FieldText(const CDBFFieldInfo& field) const;

    CDBFFieldInfoArray m_Fields;
    unsigned char m_nVersion = 0;
    unsigned m_nRecordCount = 0;
    long m_nBufferedRecord = -1;
    unsigned m_nHeaderLength = 0;
    unsigned m_nRecordLength = 0;
    std::vector<char> m_RecordBuffer;
    std::vector<char> m_RecordImage;
    std::FILE* m_pFile = nullptr;
    BlockFile m_Block;
    static constexpr size_t kFlushBytes = 1 << 20;
    unsigned m_nSavedCount = 0;   // records in the file at the last flush
    long m_nBytesAtOpen = 0;
    CString m_strName;
    CString m_strFolder;
    bool m_bHasRecords = false;
    unsigned char m_HeaderImage[32] = {};
    bool m_bHeaderDirty = false;
    Mode m_Mode = Mode::Closed;
    CString m_strLastError;
    unsigned char m_nLanguageDriver = 0;
    std::unique_ptr<DbfEncoding> m_pEncoding;
};

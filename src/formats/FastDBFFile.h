// The append-only dBASE table writer of the fast shapefile writers.
#pragma once

#include "formats/DBFFile.h"

#include <cstdio>
#include <memory>
#include <vector>

class DbfEncoding;

/// Appends records to an existing table. Idle until the first append, which opens the file
/// and writes the header; the end marker and record count are written when it is destroyed.
/// The table keeps its encoding: the header keeps its language-driver byte, and texts (UTF-8)
/// are written in the encoding its ".cpg" file or that byte names, UTF-8 when neither does.
class CFastDBFFile
{
public:
    /// No fields, nothing open.
    CFastDBFFile() = default;
    /// The table folder/name.dbf with the fields of a schema (copied; null means none).
    CFastDBFFile(const CString& folder, const CString& name, const DbfSchema* schema);
    CFastDBFFile(const CFastDBFFile&) = delete;
    CFastDBFFile& operator=(const CFastDBFFile&) = delete;
    /// Writes the end marker and the record count after the last appended record and closes.
    virtual ~CFastDBFFile();

    /// Appends one record; the first append opens the table and writes its header. False, with
    /// nothing written, when the table cannot be opened, a value does not fit its field, or a
    /// write fails.
    bool AppendRecord(const CDBFValueSource* values);
    /// Opens the table and writes its header and field descriptors; a table that holds records
    /// keeps them and appending goes on after the last (its fields must match the schema).
    bool Write();
    /// Takes back the last record appended by this writer, so that the next append takes its
    /// place; false when this writer appended none.
    bool DropLastRecord();
    /// Takes back every record after the first count (never those the table held before the
    /// first append); the next append takes the place of the first taken back.
    void DropRecordsAfter(unsigned count);

    /// Starts a batch: records appended from now on are formatted and checked as usual but
    /// kept in memory until EndBatch, so that many records reach the file in one write.
    void BeginBatch();
    /// Ends a batch. With write, the kept records are written; true when they all were.
    /// Without write, or when the write fails, none of them counts and the table is back where
    /// BeginBatch found it.
    bool EndBatch(bool write);
    /// True between BeginBatch and EndBatch.
    bool InBatch() const { return m_bBatch; }
    /// The bytes the current batch keeps.
    size_t GetBatchBytes() const { return m_Pending.size(); }
    /// Writes the record count into the header and the end marker after the last record, so
    /// that the table shows the records written so far; false when the count was not written.
    bool WriteRecordCount();
    /// Ends the table (end marker and count) and closes it; false when that failed.
    bool Close();

    /// True when the table held records before the first append.
    bool HadExistingRecords() const { return m_bHasRecords != 0; }
    unsigned GetRecordCount() const { return m_nRecordCount; }
    const CString& GetLastError() const { return m_strLastError; }
    /// The iconv name of the table's encoding once it is open ("UTF-8" before).
    CString GetEncodingName() const;

private:
    bool Fail(const CString& reason);
    /// The file offset of a record.
    long RecordOffset(unsigned record) const;

    std::FILE* m_pFile = nullptr;
    unsigned m_nRecordCount = 0;
    unsigned m_nRecordsAtOpen = 0;
    int m_nFields = 0;
    std::vector<std::vector<unsigned char>> m_Descriptors;
    unsigned m_nRecordLength = 0;
    CString m_strPath;
    std::vector<char> m_RecordImage;
    CString m_strName;
    CString m_strFolder;
    DbfSchema m_Tables;
    unsigned char m_bHasRecords = 0;
    CDBFFieldInfoArray m_Fields;
    unsigned m_nHeaderLength = 0;
    CString m_strLastError;
    bool m_bBatch = false;
    unsigned m_nBatchStart = 0;
    std::vector<char> m_Pending;
    std::unique_ptr<DbfEncoding> m_pEncoding;
};

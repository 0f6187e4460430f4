// The append-only dBASE table writer of the fast shapefile writers.
#pragma once

#include "formats/DBFFile.h"

#include <cstdio>
#include <vector>

/// Appends records to an existing table. Idle until the first append, which opens the file
/// and writes the header; the end marker and record count are written when it is destroyed.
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
    /// Ends the table (end marker and count) and closes it; false when that failed.
    bool Close();

    /// True when the table held records before the first append.
    bool HadExistingRecords() const { return m_bHasRecords != 0; }
    unsigned GetRecordCount() const { return m_nRecordCount; }
    const CString& GetLastError() const { return m_strLastError; }

private:
    bool Fail(const CString& reason);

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
};

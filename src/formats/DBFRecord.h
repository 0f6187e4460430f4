// One record of a dBASE table, held as trimmed strings in field order.
#pragma once

#include "formats/ShapeDataInterface.h"

#include <vector>

class CDBFFile;

/// The fields of one table record, read by CDBFFile::ReadRecord and written back with
/// CDBFFile::WriteRecord. Missing numbers: a text of 999999 or -99999 reads as 2147483647
/// from GetLong, 999999.9 or -99999 as FLT_MAX from GetDouble; so does a field filled with
/// asterisks. SetDouble of -99999 or FLT_MAX stores the missing number.
class CDBFRecord : public std::vector<CString>, public CShapeDataInterface
{
public:
    /// The table is not owned and gives the field names.
    explicit CDBFRecord(CDBFFile* table);
    ~CDBFRecord() override = default;

    bool GetLong(const char* fieldName, long* value) override;
    bool GetDouble(const char* fieldName, double* value) override;
    int FieldIndex(const char* fieldName) override;
    bool GetString(int fieldIndex, CString& value) override;
    bool SetDouble(const char* fieldName, const double* value) override;

    CDBFFile* GetTable() const { return m_pTable; }

private:
    CDBFFile* m_pTable;
};

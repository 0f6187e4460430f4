// The entity library's table descriptions and exchange rows as the dBASE writers take them.
#pragma once

#include "formats/DBFFile.h"
#include "platform/mfc/Collections.h"

class CTableDesc;
class CTableXchg;

/// Table descriptions in order (block size 10). The list does not delete its elements;
/// RemoveAndDeleteAll does.
class CTableDescList : public CTypedPtrList<CPtrList, CTableDesc*>
{
public:
    CTableDescList() : CTypedPtrList<CPtrList, CTableDesc*>(10) {}
    /// Removes every table description from the head of the list and deletes it.
    void RemoveAndDeleteAll();
};

/// The table schema of a list of table descriptions: tables in list order, fields in index
/// order; a field's name is its column name, else its long name.
DbfSchema DbfSchemaFromTables(const CTableDescList& tables);

/// The values of an exchange row, one per field, for appending. A field without value is
/// empty, and a long or double field without value is a missing number. Dates are given as
/// the eight digits YYYYMMDD of a dBASE date field, Booleans as "TRUE" and "FALSE".
class CTableXchgValues final : public CDBFValueSource
{
public:
    /// The row is not owned.
    explicit CTableXchgValues(const CTableXchg& row) : m_row(row) {}
    int GetFieldCount() const override;
    CString GetFieldDataAsStr(short index) const override;
    bool IsMissingNumber(short index) const override;

private:
    const CTableXchg& m_row;
};

// CORVTemporaryUWITable: a well-id table that lives as long as its owner.
#pragma once

#include "platform/mfc/String.h"

#include <vector>

/// A temporary table of well ids ("ID") in the schema dba, made by the data factory and
/// dropped by the destructor, so it goes away however its owner's work ends.
class CORVTemporaryUWITable
{
public:
    CORVTemporaryUWITable() = default;
    ~CORVTemporaryUWITable();
    CORVTemporaryUWITable(const CORVTemporaryUWITable&) = delete;
    CORVTemporaryUWITable& operator=(const CORVTemporaryUWITable&) = delete;

    /// Makes the table (a second call keeps the first table). False, reported, without a
    /// project database.
    BOOL CreateTemporaryTable();
    /// The table's name, without the schema; "" before CreateTemporaryTable.
    const CString& GetTableName() const { return m_strTableName; }
    /// Adds ids. False when there is no table.
    BOOL AddIDs(const std::vector<CString>& ids);
    /// Drops the table now.
    void DropTable();

private:
    CString m_strTableName;
};

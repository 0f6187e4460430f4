/*
 * Holds the name of one temporary table and leaves the database work to CORVDataFactory; an empty
 * name means no table.
 */
#include "siblings/stravel/ORVTemporaryUWITable.h"

#include "siblings/stravel/ORVDataFactory.h"

CORVTemporaryUWITable::~CORVTemporaryUWITable()
{
    DropTable();
}

BOOL CORVTemporaryUWITable::CreateTemporaryTable()
{
    // A name left over from a closed connection fails the second test; a new, empty table then
    // replaces it and the ids must be added again.
    if (!m_strTableName.IsEmpty() && CORVDataFactory::IsTemporaryObject(m_strTableName))
        return TRUE;
    CString name;
    if (!CORVDataFactory::CreateTemporaryTable(name))
        return FALSE;
    m_strTableName = name;
    return TRUE;
}

BOOL CORVTemporaryUWITable::AddIDs(const std::vector<CString>& ids)
{
    return !m_strTableName.IsEmpty() && CORVDataFactory::FillTemporaryTable(m_strTableName, ids);
}

void CORVTemporaryUWITable::DropTable()
{
    // A table whose connection has closed went with it.
    if (!m_strTableName.IsEmpty() && CORVDataFactory::IsTemporaryObject(m_strTableName))
        CORVDataFactory::DropTemporaryTable(m_strTableName);
    m_strTableName.Empty();
}

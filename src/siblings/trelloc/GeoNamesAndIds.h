// CGeoNamesAndIds: a table of names with unique numeric ids.
#pragma once

#include "platform/mfc/String.h"

#include <vector>

/// Names with ids, in the order they were added. Names are unique ignoring case, ids are
/// unique and never 0 (0 answers "not found").
class CGeoNamesAndIds
{
public:
    CGeoNamesAndIds() = default;
    virtual ~CGeoNamesAndIds() = default;

    /// Empties the table.
    void Unload() { m_entries.clear(); }
    /// The number of entries.
    int GetSize() const { return static_cast<int>(m_entries.size()); }

    /// Adds an entry; FALSE (nothing added) for an empty name, id 0, or a name or id the
    /// table already holds.
    BOOL Add(LPCSTR name, UINT id);
    /// True when the table holds the name (ignoring case).
    BOOL IsExistingName(LPCSTR name) const;
    BOOL IsExistingId(UINT id) const;
    /// The id of a name (ignoring case); 0 when the table does not hold it.
    UINT GetIdFromName(LPCSTR name) const;
    /// The name of an id as stored; empty when the table does not hold it.
    CString GetNameFromId(UINT id) const;
    /// The entry at index (0-based, in order of adding).
    CString GetNameAt(int index) const { return m_entries.at(static_cast<size_t>(index)).name; }
    UINT GetIdAt(int index) const { return m_entries.at(static_cast<size_t>(index)).id; }

private:
    struct Entry
    {
        CString name;
        UINT id = 0;
    };
    const Entry* FindName(LPCSTR name) const;
    std::vector<Entry> m_entries;
};

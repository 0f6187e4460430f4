/*
 * A table of names and ids searched entry by entry: Add turns down a pair that would repeat a name
 * or an id, so a lookup can stop at its first match. Name lookups go through FindName, and a miss
 * comes back as null, 0 or an empty string.
 */
#include "siblings/trelloc/GeoNamesAndIds.h"

#include <algorithm>

BOOL CGeoNamesAndIds::Add(LPCSTR name, UINT id)
{
    if (!name || !*name || id == 0 || FindName(name) || IsExistingId(id))
        return FALSE;
    m_entries.push_back(Entry{CString(name), id});
    return TRUE;
}

// The result points into m_entries, so a later Add or Unload can leave it dangling; use it at
// once.
const CGeoNamesAndIds::Entry* CGeoNamesAndIds::FindName(LPCSTR name) const
{
    if (!name)
        return nullptr;
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [name](const Entry& e) { return e.name.CompareNoCase(name) == 0; });
    return it == m_entries.end() ? nullptr : &*it;
}

BOOL CGeoNamesAndIds::IsExistingName(LPCSTR name) const
{
    return FindName(name) ? TRUE : FALSE;
}

BOOL CGeoNamesAndIds::IsExistingId(UINT id) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; }) ? TRUE
                                                                                                           : FALSE;
}

UINT CGeoNamesAndIds::GetIdFromName(LPCSTR name) const
{
    const Entry* entry = FindName(name);
    return entry ? entry->id : 0;
}

CString CGeoNamesAndIds::GetNameFromId(UINT id) const
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
    return it == m_entries.end() ? CString() : it->name;
}

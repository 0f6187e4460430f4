// CMapUniqueIds: a set of feature ids of one object group.
#pragma once

#include "platform/win/WinTypes.h"

#include <set>

/// Feature ids, ascending and each once.
class CMapUniqueIds
{
public:
    virtual ~CMapUniqueIds() = default;
    /// Adds id; true when it was not in the set yet.
    bool Add(LONG id) { return m_Ids.insert(id).second; }
    bool Contains(LONG id) const { return m_Ids.count(id) != 0; }
    int GetCount() const { return static_cast<int>(m_Ids.size()); }
    void RemoveAll() { m_Ids.clear(); }
    std::set<LONG>::const_iterator begin() const { return m_Ids.begin(); }
    std::set<LONG>::const_iterator end() const { return m_Ids.end(); }

private:
    std::set<LONG> m_Ids;
};

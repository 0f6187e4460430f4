// CMapChangedIDs: old feature id to new feature id, built by a sheet while it deletes or moves
// records and handed to the document's entity-id map of its group.
#pragma once

#include <map>

/// An ordered map (ascending, unique keys) from old to new feature id, both signed 32-bit.
class CMapChangedIDs
{
public:
    using Map = std::map<long, long>;

    CMapChangedIDs() = default;
    virtual ~CMapChangedIDs() = default;
    CMapChangedIDs(const CMapChangedIDs&) = default;
    CMapChangedIDs& operator=(const CMapChangedIDs&) = default;

    /// Enters or replaces the new id of an old one.
    void SetAt(long oldId, long newId) { m_map[oldId] = newId; }
    /// The new id of an old one; false when the old id is not in the map.
    bool Lookup(long oldId, long& newId) const
    {
        const auto it = m_map.find(oldId);
        if (it == m_map.end())
            return false;
        newId = it->second;
        return true;
    }
    void RemoveAll() { m_map.clear(); }
    bool IsEmpty() const { return m_map.empty(); }
    int GetCount() const { return static_cast<int>(m_map.size()); }

    Map::const_iterator begin() const { return m_map.begin(); }
    Map::const_iterator end() const { return m_map.end(); }
    const Map& GetMap() const { return m_map; }

    bool operator==(const CMapChangedIDs& other) const { return m_map == other.m_map; }

private:
    Map m_map;
};

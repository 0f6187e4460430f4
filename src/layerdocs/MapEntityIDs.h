// CMapEntityIDs: the shared entity ids of one object group, by feature id, so that every
// entity made from one record holds the same id object and follows its renumbering.
#pragma once

#include "siblings/entivel/EntityID.h"

#include <map>

class CMapChangedIDs;

/// An ordered map (ascending, unique keys) from feature id to the shared entity id of the
/// record. Keys of 1 or more are live records; 0 or less mark entities whose record was deleted.
class CMapEntityIDs
{
public:
    using Map = std::map<long, CEIDShPtr>;

    CMapEntityIDs() = default;
    virtual ~CMapEntityIDs() = default;
    CMapEntityIDs(const CMapEntityIDs&) = delete;
    CMapEntityIDs& operator=(const CMapEntityIDs&) = delete;

    /// The shared id under a feature id; false (id untouched) when there is none.
    bool Lookup(long featureId, CEIDShPtr& id) const;
    /// Enters id under featureId unless an entry is already there; true when entered.
    bool Insert(long featureId, const CEIDShPtr& id);
    /// Removes the entry under featureId; false when there was none.
    bool Erase(long featureId);
    void RemoveAll() { m_map.clear(); }
    bool IsEmpty() const { return m_map.empty(); }
    int GetCount() const { return static_cast<int>(m_map.size()); }
    /// The smallest key, 0 for an empty map.
    long GetLowestKey() const { return m_map.empty() ? 0 : m_map.begin()->first; }

    Map::const_iterator begin() const { return m_map.begin(); }
    Map::const_iterator end() const { return m_map.end(); }

    /// Re-keys the map after records were deleted or moved. Every id under an old id of
    /// changed takes the new id; every later live id moves down by the number of live records
    /// removed below it; ids nobody else holds any more leave the map. The ids change in
    /// place, so every holder sees its new feature id. An empty changed map changes nothing.
    void RenumberFeatureIDs(const CMapChangedIDs& changed);

private:
    Map m_map;
};

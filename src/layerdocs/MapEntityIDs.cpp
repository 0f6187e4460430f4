#include "layerdocs/MapEntityIDs.h"

#include "sheets/MapChangedIDs.h"

#include <vector>

bool CMapEntityIDs::Lookup(long featureId, CEIDShPtr& id) const
{
    const auto it = m_map.find(featureId);
    if (it == m_map.end())
        return false;
    id = it->second;
    return true;
}

bool CMapEntityIDs::Insert(long featureId, const CEIDShPtr& id)
{
    return m_map.emplace(featureId, id).second;
}

bool CMapEntityIDs::Erase(long featureId)
{
    return m_map.erase(featureId) != 0;
}

void CMapEntityIDs::RenumberFeatureIDs(const CMapChangedIDs& changed)
{
    if (changed.IsEmpty())
        return;
    // shift counts the live records taken out below the current key: changed entries whose
    // old id is a live position and whose new id differs from it.
    long shift = 0;
    auto cursor = changed.begin();
    std::vector<CEIDShPtr> pending;
    for (auto it = m_map.begin(); it != m_map.end();) {
        const long key = it->first;
        const CEIDShPtr id = it->second;
        // Only the map and this walk hold the id: no entity refers to it any more.
        if (id.GetObjRefs() == 2) {
            it = m_map.erase(it);
            continue;
        }
        for (; cursor != changed.end() && cursor->first < key; ++cursor)
            if (cursor->first >= 1 && cursor->second != cursor->first)
                ++shift;
        if (cursor != changed.end() && cursor->first == key) {
            id->SetFeatureID(cursor->second);
            pending.push_back(id);
            it = m_map.erase(it);
        } else if (key >= 1 && shift >= 1) {
            id->SetFeatureID(key - shift);
            pending.push_back(id);
            it = m_map.erase(it);
        } else {
            ++it;
        }
    }
    for (const CEIDShPtr& id : pending)
        m_map.emplace(id->GetFeatureID(), id);
}

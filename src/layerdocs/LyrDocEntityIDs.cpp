// The document's entity-id maps: one per object group, shared by every sheet and entity of it.
#include "layerdocs/LyrDoc.h"

#include "sheets/Sheet.h"
#include "siblings/entivel/EntityDesc.h"

CLyrDoc::CMapOGEntityIDs::~CMapOGEntityIDs()
{
    m_map.clear();
}

CMapEntityIDs* CLyrDoc::CMapOGEntityIDs::GetAt(DWORD groupId)
{
    // Indexing adds an empty slot for a new group, and the reference lets the assignment below
    // fill that slot in place.
    std::unique_ptr<CMapEntityIDs>& ids = m_map[groupId];
    if (!ids)
        ids = std::make_unique<CMapEntityIDs>();
    return ids.get();
}

// Unlike GetAt, adds no entry: a group without a map gives null.
CMapEntityIDs* CLyrDoc::CMapOGEntityIDs::Lookup(DWORD groupId) const
{
    const auto it = m_map.find(groupId);
    return it == m_map.end() ? nullptr : it->second.get();
}

CMapEntityIDs* CLyrDoc::GetEntityIDs(DWORD groupId)
{
    return m_MapOGEntityIDs.GetAt(groupId);
}

CMapEntityIDs* CLyrDoc::GetEntityIDs(const CSheet* sheet)
{
    if (!sheet || !sheet->GetEntityDesc())
        return nullptr;
    return GetEntityIDs(sheet->GetEntityDesc()->GetTypeKey());
}

long CLyrDoc::GetLowestDelID(DWORD groupId)
{
    // No null check is needed, since GetAt creates a missing map.
    const long lowest = GetEntityIDs(groupId)->GetLowestKey();
    // A lowest key of -3 returns -3; 5 returns 0.
    return lowest < 0 ? lowest : 0;
}

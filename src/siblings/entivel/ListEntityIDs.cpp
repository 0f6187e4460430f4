/*
 * Rebuilds lists of type keys or geometry codes from entities or from the manager's catalogue. The
 * two entity fills search the list before each append, which keeps first-appearance order without
 * sorting.
 */
#include "siblings/entivel/ListEntityIDs.h"

#include "siblings/entivel/EntityMgr.h"

#include <algorithm>

void CListEntityIDs::FillWithUniqueIds(const CEntities& entities)
{
    clear();
    // Entities of types 5, 7, 5 leave 5, 7.
    for (const CEntity* entity : entities)
        if (!Contains(entity->GetTypeID()))
            push_back(entity->GetTypeID());
}

void CListEntityIDs::FillWithInvalidIds(const CEntityMgr& mgr)
{
    clear();
    for (int i = 0; i < mgr.GetEntityDescCount(); ++i) {
        const CEntityDesc* desc = mgr.GetEntityDescAt(i);
        // Nothing filters duplicates here; distinct keys depend on the catalogue holding each key
        // once.
        if (desc->GetTraits() & etNoTypeChange)
            push_back(desc->GetTypeKey());
    }
}

bool CListEntityIDs::Contains(DWORD typeKey) const
{
    return std::find(begin(), end(), typeKey) != end();
}

void CListGeometryTypes::FillWithUniqueGeometryTypes(const CEntities& entities)
{
    clear();
    for (const CEntity* entity : entities)
        if (!Contains(entity->GetGeometryType()))
            push_back(entity->GetGeometryType());
}

bool CListGeometryTypes::Contains(int geometry) const
{
    return std::find(begin(), end(), geometry) != end();
}

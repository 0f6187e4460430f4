/*
 * Holds copies of entities in one list and recycles the objects through a second one. New copies
 * are written into spares first and allocated only when those run out; removed or replaced entries
 * go back to the spares. An object is therefore in one of the two lists at a time, and matching
 * goes by type plus id or equality, not by address.
 */
#include "display/PermanentEntitiesList.h"

#include "display/MapDisplay.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <vector>

CPermanentEntitiesList::CPermanentEntitiesList(CMapDisplay* owner)
    : m_pEntities(std::make_unique<CEntities>(TRUE)), m_pSpares(std::make_unique<CEntities>(TRUE)), m_pOwner(owner)
{
    for (int i = 0; i < kInitialSpares; ++i)
        m_pSpares->AddTail(new CEntity);
}

CPermanentEntitiesList::~CPermanentEntitiesList()
{
    m_pEntities->Delete();
    m_pSpares->Delete();
}

bool CPermanentEntitiesList::IsSameEntity(const CEntity& a, const CEntity& b)
{
    return a.GetTypeKey() == b.GetTypeKey() && (a.GetEntityID() == b.GetEntityID() || a == b);
}

CEntity* CPermanentEntitiesList::Find(const CEntity& entity) const
{
    for (CEntity* entry : *m_pEntities)
        if (entry && IsSameEntity(*entry, entity))
            return entry;
    return nullptr;
}

void CPermanentEntitiesList::AddCopies(const std::vector<const CEntity*>& entities)
{
    // Spares are taken from the head, in one pass; returned objects go to the tail.
    const size_t fromSpares = std::min(entities.size(), static_cast<size_t>(m_pSpares->GetCount()));
    std::vector<CEntity*> spares(m_pSpares->begin(), m_pSpares->end());
    m_pSpares->RemoveAll();
    // Spares not needed keep their order: with 10 spares and 3 entities, 0 to 2 are reused and 3
    // to 9 stay.
    for (size_t i = fromSpares; i < spares.size(); ++i)
        m_pSpares->AddTail(spares[i]);
    for (size_t i = 0; i < entities.size(); ++i) {
        CEntity* entry = i < fromSpares ? spares[i] : new CEntity;
        *entry = *entities[i];
        m_pEntities->AddTail(entry);
    }
}

CEntity* CPermanentEntitiesList::AddCopy(const CEntity& entity)
{
    AddCopies({&entity});
    return m_pEntities->GetAt(GetCount() - 1);
}

void CPermanentEntitiesList::TakeOut(int index)
{
    std::vector<CEntity*> kept(m_pEntities->begin(), m_pEntities->end());
    CEntity* entry = kept[static_cast<size_t>(index)];
    kept.erase(kept.begin() + index);
    // RemoveAll must leave the objects alive, as they are added again right after it.
    m_pEntities->RemoveAll();
    for (CEntity* e : kept)
        m_pEntities->AddTail(e);
    m_pSpares->AddTail(entry);
}

CEntity* CPermanentEntitiesList::RemoveEntity(const CEntity* entity)
{
    if (!entity)
        return nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        CEntity* entry = m_pEntities->GetAt(i);
        if (entry && IsSameEntity(*entry, *entity)) {
            TakeOut(i);
            // The entry is now the last spare, so its contents last only until later copies have
            // used up the spares before it.
            return entry;
        }
    }
    return nullptr;
}

CEntity* CPermanentEntitiesList::UpdateEntities(const CEntity* entity)
{
    CEntity* entry = entity ? Find(*entity) : nullptr;
    if (entry)
        *entry = *entity;
    return entry;
}

void CPermanentEntitiesList::SetEntities(const CEntities* source)
{
    CWaitCursor wait;
    const int incoming = source ? source->GetCount() : 0;
    std::vector<CEntity*> old(m_pEntities->begin(), m_pEntities->end());
    m_pEntities->RemoveAll();
    for (CEntity* entry : old) {
        // The count is tested before each entry: with 10 spares, 40 old entries and 5 incoming, 21
        // entries bring the spares to 31 and the other 19 are disposed of.
        if (m_pSpares->GetCount() > kSpareLimit && incoming < kSpareLimit)
            entry->Delete();
        else
            m_pSpares->AddTail(entry);
    }
    std::vector<const CEntity*> copies;
    if (source)
        for (const CEntity* entity : *source)
            if (entity)
                copies.push_back(entity);
    AddCopies(copies);
    // The cursor may stand beyond the new, shorter list.
    m_pos = 0;
    if (m_pOwner)
        m_pOwner->PopulateListEntityDescsFromActiveLayer(m_pEntities.get());
}

// CPermanentEntitiesList: the display's own copies of selected or highlighted entities, with
// a pool of spare entity objects.
#pragma once

#include "siblings/entivel/Entity.h"

#include <memory>

class CMapDisplay;

/// Entries and spares are entity objects owned by the list; an entry is a copy of what a
/// caller passed, never the caller's object.
class CPermanentEntitiesList
{
public:
    /// The number of spare objects a new list holds.
    static constexpr int kInitialSpares = 10;

    explicit CPermanentEntitiesList(CMapDisplay* owner);
    virtual ~CPermanentEntitiesList();
    CPermanentEntitiesList(const CPermanentEntitiesList&) = delete;
    CPermanentEntitiesList& operator=(const CPermanentEntitiesList&) = delete;

    bool IsEmpty() const { return m_pEntities->IsEmpty(); }
    int GetCount() const { return m_pEntities->GetCount(); }
    /// The entries (owned by the list).
    CEntities* GetEntities() const { return m_pEntities.get(); }
    int GetSpareCount() const { return m_pSpares->GetCount(); }
    CMapDisplay* GetOwner() const { return m_pOwner; }

private:
    std::unique_ptr<CEntities> m_pEntities;
    std::unique_ptr<CEntities> m_pSpares;
    CMapDisplay* m_pOwner = nullptr;
};

// CPermanentEntitiesList: the display's own copies of selected or highlighted entities, with
// a pool of spare entity objects.
#pragma once

#include "siblings/entivel/Entity.h"

#include <memory>
#include <vector>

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

    /// Whether a and b stand for the same entity: the same type and either one shared id (a
    /// copy of the other) or equal values.
    static bool IsSameEntity(const CEntity& a, const CEntity& b);

    /// Replaces every entry by a copy of each non-null entity of source (null: none). Old
    /// entries go to the spares, except that spares beyond 30 are disposed of when fewer than
    /// 30 entities come in. The owner then gives the entries its active layer's descriptions.
    void SetEntities(const CEntities* source);
    /// Appends a copy of entity, made in a spare object when there is one; returns the entry.
    CEntity* AddCopy(const CEntity& entity);
    /// Appends copies of the entities (none null), in order.
    void AddCopies(const std::vector<const CEntity*>& entities);
    /// The first entry that is the same entity goes to the spares; returns it (null: none).
    /// The pointer stays valid as a spare, but is no entry any more.
    CEntity* RemoveEntity(const CEntity* entity);
    /// The first entry that is the same entity becomes a copy of it; returns it (null: none).
    CEntity* UpdateEntities(const CEntity* entity);
    /// The first entry that is the same entity, null when none.
    CEntity* Find(const CEntity& entity) const;

    // Iteration with the list's own cursor.
    void MoveFirst() { m_pos = 0; }
    bool IsAtEnd() const { return m_pos >= GetCount(); }
    CEntity* GetCurrent() const { return IsAtEnd() ? nullptr : m_pEntities->GetAt(m_pos); }
    void MoveNext() { ++m_pos; }

    bool IsEmpty() const { return m_pEntities->IsEmpty(); }
    int GetCount() const { return m_pEntities->GetCount(); }
    /// The entries (owned by the list).
    CEntities* GetEntities() const { return m_pEntities.get(); }
    int GetSpareCount() const { return m_pSpares->GetCount(); }
    CMapDisplay* GetOwner() const { return m_pOwner; }

private:
    /// Spares kept beyond this many are disposed of when a short list replaces the entries.
    static constexpr int kSpareLimit = 30;

    /// Moves entries between the lists by rebuilding them (CEntities has no removal by
    /// position).
    void TakeOut(int index);

    int m_pos = 0;
    std::unique_ptr<CEntities> m_pEntities;
    std::unique_ptr<CEntities> m_pSpares;
    CMapDisplay* m_pOwner = nullptr;
};

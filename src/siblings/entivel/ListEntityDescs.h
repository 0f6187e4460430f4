// The entity descriptions that go with a list of entities: one per entity type.
#pragma once

#include "platform/win/WinTypes.h"

#include <vector>

class CEntityDesc;

/// An ordered list of entity descriptions that owns them (each is released with its own
/// Delete). Holds at most what its filler puts in; lookups go by type key.
class CListEntityDescs
{
public:
    CListEntityDescs() = default;
    CListEntityDescs(const CListEntityDescs&) = delete;
    CListEntityDescs& operator=(const CListEntityDescs&) = delete;
    virtual ~CListEntityDescs() { RemoveAll(); }

    /// Takes the description (null is ignored).
    void AddTail(CEntityDesc* desc);
    /// Releases every description.
    void RemoveAll();
    /// The first description of the type key, null when none.
    const CEntityDesc* LookupEntityDesc(DWORD typeKey) const;
    int GetCount() const { return static_cast<int>(m_Descs.size()); }
    bool IsEmpty() const { return m_Descs.empty(); }
    const CEntityDesc* GetAt(int index) const;

    std::vector<CEntityDesc*>::const_iterator begin() const { return m_Descs.begin(); }
    std::vector<CEntityDesc*>::const_iterator end() const { return m_Descs.end(); }

private:
    std::vector<CEntityDesc*> m_Descs;
};

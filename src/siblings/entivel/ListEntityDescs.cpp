/*
 * Holds descriptions in insertion order and finds them by linear search, so the earliest of two
 * equal keys wins.
 */
#include "siblings/entivel/ListEntityDescs.h"

#include "siblings/entivel/EntityDesc.h"

void CListEntityDescs::AddTail(CEntityDesc* desc)
{
    if (desc)
        m_Descs.push_back(desc);
}

void CListEntityDescs::RemoveAll()
{
    // Emptying the member before the first Delete means nothing reached from there can find a
    // released pointer in the list.
    std::vector<CEntityDesc*> held;
    held.swap(m_Descs);
    for (CEntityDesc* desc : held)
        desc->Delete();
}

const CEntityDesc* CListEntityDescs::LookupEntityDesc(DWORD typeKey) const
{
    for (const CEntityDesc* desc : m_Descs)
        if (desc->GetTypeKey() == typeKey)
            return desc;
    return nullptr;
}

const CEntityDesc* CListEntityDescs::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_Descs[static_cast<size_t>(index)] : nullptr;
}

/*
 * Keeps, for each entity type, which source columns feed which attributes, and tells which of
 * those attributes a given description can receive. The map is filled from the entity catalogue,
 * and callers then look up a type and match its mappings against an object table.
 */
#include "siblings/entivel/EntityDescImportInfo.h"

#include "platform/mfc/Collections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableDesc.h"

void CEntityDescImportInfo::AddMapping(const char* column, const char* attribute)
{
    // Columns compare without case, and a replaced mapping keeps its place in the order.
    for (auto& [source, target] : m_Mappings)
        if (source.CompareNoCase(column) == 0) {
            target = attribute;
            return;
        }
    m_Mappings.emplace_back(column, attribute);
}

void CEntityDescImportInfo::GetMappedFields(const CEntityDesc* desc, CStringList& fields) const
{
    fields.RemoveAll();
    const CTableDesc* table = desc ? desc->GetTableDesc() : nullptr;
    if (!table)
        return;
    // Mappings form the outer loop so that the result follows their order, not the table's. Two
    // columns mapped to one attribute list it twice if the table has both.
    for (const auto& [column, attribute] : m_Mappings)
        for (int i = 0; i < table->GetFieldCount(); ++i)
            if (table->GetFieldName(i, 0).CompareNoCase(column) == 0) {
                fields.AddTail(attribute);
                break;
            }
}

void CEntityDescImportInfoMap::FillWithDefaultImportInfo()
{
    m_Map.clear();
    CEntityMgr catalogue;
    for (int i = 0; i < catalogue.GetEntityDescCount(); ++i) {
        const DWORD key = catalogue.GetEntityDescAt(i)->GetTypeKey();
        const std::vector<std::pair<CString, CString>> mappings = CEntityMgr::GetDefaultImportMappings(key);
        if (mappings.empty())
            continue;
        CEntityDescImportInfo info(key);
        for (const auto& [column, attribute] : mappings)
            info.AddMapping(column, attribute);
        m_Map[key] = info;
    }
}

const CEntityDescImportInfo* CEntityDescImportInfoMap::GetAt(DWORD typeKey) const
{
    const auto found = m_Map.find(typeKey);
    return found == m_Map.end() ? nullptr : &found->second;
}

// Default import information of entity types: which columns of an outside source (an ArcSDE
// layer, a shapefile) stand for which attributes of a standard entity type.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <utility>
#include <vector>

class CEntityDesc;
class CStringList;

/// The column mappings of one entity type: source column to attribute long name, in order.
class CEntityDescImportInfo
{
public:
    CEntityDescImportInfo() = default;
    explicit CEntityDescImportInfo(DWORD typeKey) : m_TypeKey(typeKey) {}

    DWORD GetTypeKey() const { return m_TypeKey; }
    /// Adds a mapping; a later one for the same column replaces the earlier attribute.
    void AddMapping(const char* column, const char* attribute);
    int GetMappingCount() const { return static_cast<int>(m_Mappings.size()); }

    /// Empties fields, then appends, in mapping order, the attribute of every mapping whose
    /// source column the description's object table holds (column name, any case): the
    /// attributes the description gets from its source through this import. Nothing for a
    /// null description or one without an object table.
    void GetMappedFields(const CEntityDesc* desc, CStringList& fields) const;

private:
    DWORD m_TypeKey = 0;
    std::vector<std::pair<CString, CString>> m_Mappings;
};

/// Import information by entity type key.
class CEntityDescImportInfoMap
{
public:
    /// Replaces the contents with the entity catalogue's default import information (the
    /// "Import" mappings of its types); types without mappings get no entry.
    void FillWithDefaultImportInfo();
    /// The entry of a type; null when there is none. Owned by the map.
    const CEntityDescImportInfo* GetAt(DWORD typeKey) const;
    /// Adds or replaces the entry of its type.
    void SetAt(const CEntityDescImportInfo& info) { m_Map[info.GetTypeKey()] = info; }
    int GetCount() const { return static_cast<int>(m_Map.size()); }
    void RemoveAll() { m_Map.clear(); }

private:
    std::map<DWORD, CEntityDescImportInfo> m_Map;
};

// CMapFieldToValueMap: per source field, the values to put in place of others while objects
// are copied into a sheet.
#pragma once

#include "platform/mfc/MapStringToOb.h"

#include <map>
#include <string>

/// Field name to a map of value texts (the source value's text to the text written instead).
/// Values of a field without an entry, and values its map does not hold, are copied as they are.
class CMapFieldToValueMap : public CObject
{
public:
    CMapFieldToValueMap() = default;
    /// The value map of a field (owned by this map), or null.
    const CMapStringToString* Lookup(const char* field) const
    {
        auto it = m_map.find(field ? field : "");
        return it == m_map.end() ? nullptr : &it->second;
    }
    /// The value map of a field, made empty on first use.
    CMapStringToString& operator[](const char* field) { return m_map[field ? field : ""]; }
    /// True when the field's map replaces value; mapped then receives the replacement.
    bool MapValue(const char* field, const char* value, CString& mapped) const
    {
        const CMapStringToString* values = Lookup(field);
        return values && values->Lookup(value, mapped);
    }
    int GetCount() const { return static_cast<int>(m_map.size()); }

private:
    std::map<std::string, CMapStringToString> m_map;
};

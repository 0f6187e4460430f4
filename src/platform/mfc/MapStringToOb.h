// CMapStringToOb: MFC's map from a text key to an object pointer. Keys compare exactly (case
// matters); the map does not own its objects. CMapStringToString has its own header, included
// here for the callers that take both maps from this one.
#pragma once

#include "platform/mfc/MapStringToString.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#include <map>
#include <string>

class CMapStringToOb : public CObject
{
public:
    CMapStringToOb() = default;
    /// True when key is present; value then receives its object (not owned).
    BOOL Lookup(const char* key, CObject*& value) const
    {
        auto it = m_map.find(key ? key : "");
        if (it == m_map.end())
            return FALSE;
        value = it->second;
        return TRUE;
    }
    void SetAt(const char* key, CObject* value) { m_map[key ? key : ""] = value; }
    BOOL RemoveKey(const char* key) { return m_map.erase(key ? key : "") ? TRUE : FALSE; }
    void RemoveAll() { m_map.clear(); }
    int GetCount() const { return static_cast<int>(m_map.size()); }
    bool IsEmpty() const { return m_map.empty(); }

private:
    std::map<std::string, CObject*> m_map;
};

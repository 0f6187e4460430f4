// CMapStringToOb and CMapStringToString: MFC's maps from a text key to an object pointer and to
// a text. Keys compare exactly (case matters); the object map does not own its objects.
#pragma once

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

class CMapStringToString : public CObject
{
public:
    CMapStringToString() = default;
    /// True when key is present; value then receives its text.
    BOOL Lookup(const char* key, CString& value) const
    {
        auto it = m_map.find(key ? key : "");
        if (it == m_map.end())
            return FALSE;
        value = it->second.c_str();
        return TRUE;
    }
    void SetAt(const char* key, const char* value) { m_map[key ? key : ""] = value ? value : ""; }
    BOOL RemoveKey(const char* key) { return m_map.erase(key ? key : "") ? TRUE : FALSE; }
    void RemoveAll() { m_map.clear(); }
    int GetCount() const { return static_cast<int>(m_map.size()); }
    bool IsEmpty() const { return m_map.empty(); }

private:
    std::map<std::string, std::string> m_map;
};

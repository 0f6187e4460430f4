// CMapStringToString: MFC's map from text to text (keys compare exactly).
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

#include <map>

/// A map from CString keys (compared exactly, letter case counts) to CString values. Walks
/// (GetStartPosition, GetNextAssoc) visit the keys in byte order.
class CMapStringToString : public CObject
{
public:
    /// blockSize is accepted for compatibility.
    explicit CMapStringToString(INT_PTR blockSize = 10) {}
    CMapStringToString(const CMapStringToString& other) : CObject(), m_map(other.m_map) {}
    CMapStringToString& operator=(const CMapStringToString& other)
    {
        m_map = other.m_map;
        return *this;
    }

    INT_PTR GetCount() const { return static_cast<INT_PTR>(m_map.size()); }
    INT_PTR GetSize() const { return GetCount(); }
    BOOL IsEmpty() const { return m_map.empty(); }
    BOOL Lookup(const char* key, CString& value) const
    {
        auto found = m_map.find(CString(key ? key : ""));
        if (found == m_map.end())
            return FALSE;
        value = found->second;
        return TRUE;
    }
    void SetAt(const char* key, const char* value) { m_map[CString(key ? key : "")] = CString(value ? value : ""); }
    CString& operator[](const char* key) { return m_map[CString(key ? key : "")]; }
    BOOL RemoveKey(const char* key) { return m_map.erase(CString(key ? key : "")) != 0 ? TRUE : FALSE; }
    void RemoveAll() { m_map.clear(); }

    /// The first position of a walk; null when the map is empty.
    POSITION GetStartPosition() const
    {
        return m_map.empty() ? nullptr : ToPosition(m_map.begin());
    }
    /// Gives the entry at pos and moves pos on (null after the last one).
    void GetNextAssoc(POSITION& pos, CString& key, CString& value) const
    {
        auto it = FromPosition(pos);
        key = it->first;
        value = it->second;
        ++it;
        pos = it == m_map.end() ? nullptr : ToPosition(it);
    }

private:
    using Map = std::map<CString, CString>;
    static POSITION ToPosition(Map::const_iterator it) { return reinterpret_cast<POSITION>(const_cast<Map::value_type*>(&*it)); }
    Map::const_iterator FromPosition(POSITION pos) const
    {
        const auto* entry = reinterpret_cast<const Map::value_type*>(pos);
        return m_map.find(entry->first);
    }

    Map m_map;
};

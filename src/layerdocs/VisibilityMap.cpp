/*
 * Keeps one text, "TRUE" or "FALSE" when set through SetVisible, for each layer name and reads a
 * missing name as visible. Changes made through SetVisibility pass through the virtual SetVisible,
 * while assignment and loading write the map directly, so a subclass does not see those.
 */
#include "layerdocs/VisibilityMap.h"

#include "platform/mfc/Archive.h"

IMPLEMENT_SERIAL(CVisibilityMap, CObject, 0)

CVisibilityMap::CVisibilityMap(const CVisibilityMap& other) : CObject(), m_map(other.m_map) {}

CVisibilityMap& CVisibilityMap::operator=(const CVisibilityMap& other)
{
    // Without this test RemoveAll would empty the very map that is about to be copied.
    if (this != &other) {
        m_map.RemoveAll();
        m_map = other.m_map;
    }
    return *this;
}

bool CVisibilityMap::operator==(const CVisibilityMap& other) const
{
    if (this == &other)
        return true;
    // Only other's entries are walked, so the order of the operands matters: {A, B} == {A} is true
    // when the values of A agree, {A} == {A, B} is false.
    for (POSITION pos = other.m_map.GetStartPosition(); pos;) {
        CString name, value, mine;
        other.m_map.GetNextAssoc(pos, name, value);
        if (!m_map.Lookup(name, mine) || mine.CompareNoCase(value) != 0)
            return false;
    }
    return true;
}

bool CVisibilityMap::IsInMap(const char* layerName) const
{
    CString value;
    return m_map.Lookup(layerName, value) != FALSE;
}

bool CVisibilityMap::GetVisible(const char* layerName) const
{
    CString value;
    // The missing name is tested first; otherwise the empty value would read as hidden.
    return !m_map.Lookup(layerName, value) || StringToBool(value);
}

void CVisibilityMap::SetVisible(const char* layerName, bool visible)
{
    m_map.SetAt(layerName, BoolToString(visible));
}

void CVisibilityMap::SetVisibility(const CVisibilityMap* other)
{
    if (!other || other == this)
        return;
    for (POSITION pos = other->m_map.GetStartPosition(); pos;) {
        CString name, value;
        other->m_map.GetNextAssoc(pos, name, value);
        SetVisible(name, StringToBool(value)); // through the virtual table: subclasses see each change
    }
}

int CVisibilityMap::RemoveLayer(const char* layerName)
{
    // A removed layer counts as visible again, even if its entry said hidden.
    return m_map.RemoveKey(layerName) ? 1 : 0;
}

void CVisibilityMap::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The count goes before the pairs because loading relies on it to know where the record
        // ends.
        ar << static_cast<WORD>(1) << static_cast<DWORD>(m_map.GetCount());
        for (POSITION pos = m_map.GetStartPosition(); pos;) {
            CString name, value;
            m_map.GetNextAssoc(pos, name, value);
            ar << name << value;
        }
        return;
    }
    WORD version = 0;
    DWORD count = 0;
    ar >> version >> count;
    for (DWORD i = 0; i < count; ++i) {
        CString name, value;
        ar >> name >> value;
        m_map.SetAt(name, value);
    }
}

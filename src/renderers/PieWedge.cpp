/*
 * Implements the data model of conditional pies: columns that can be looked up by label or alias,
 * and wedges that name a column and carry a colour and two conditions. Flag arrays and list
 * entries are owned through raw pointers, so copying duplicates them and no two objects share one.
 * Wedges read records of every version up to 4 and write only version 4, upgrading old values
 * while loading.
 */
#include "renderers/PieWedge.h"

#include "platform/mfc/Archive.h"

#include <cstdlib>
#include <memory>

IMPLEMENT_SERIAL(CWedgeInfo, CObject, 1)
IMPLEMENT_DYNAMIC(CWedgeInfoList, CObject)

// --- Operators and columns ---------------------------------------------------------------------

void COperatorInfo::SetFlags(int f1, int f2, int f3, int f4, int f5, int f6, int f7, int f8, int f9)
{
    // Gathering the arguments in an array lets one loop store them in parameter order, f1 at index
    // 0 and f9 at index 8.
    const int flags[9] = {f1, f2, f3, f4, f5, f6, f7, f8, f9};
    for (int i = 0; i < 9; ++i)
        m_pFlags[i] = flags[i];
}

void COperatorInfo::Copy(const COperatorInfo& other)
{
    for (int i = 0; i < 9; ++i)
        m_pFlags[i] = other.m_pFlags[i];
}

CColumnInfo& CColumnInfo::operator=(const CColumnInfo& other)
{
    if (this == &other)
        return *this;
    m_strAlias = other.m_strAlias;
    m_strField = other.m_strField;
    m_strLabel = other.m_strLabel;
    // The copy constructor also comes through here, with the array already made by the member
    // initialiser; the test covers an object whose array is missing. The flags are copied one by
    // one because each object deletes its own array.
    if (!m_pFlags)
        m_pFlags = new BYTE[4]{};
    for (int i = 0; i < 4; ++i)
        m_pFlags[i] = other.GetFlag(i);
    m_nType = other.m_nType;
    m_bCategory = other.m_bCategory;
    m_Operators = other.m_Operators;
    m_Operators2 = other.m_Operators2;
    return *this;
}

void CColumnInfo::Set(const CString& alias, const char* field, const char* label, int type, BYTE f1, BYTE f2, BYTE f3,
                      BYTE f4, BYTE category)
{
    // Both operator sets keep their contents, so they have to be filled separately. The flag array
    // must exist, as it does after construction.
    m_strAlias = alias;
    m_strField = field ? field : "";
    m_strLabel = label ? label : "";
    m_nType = type;
    m_pFlags[0] = f1;
    m_pFlags[1] = f2;
    m_pFlags[2] = f3;
    m_pFlags[3] = f4;
    m_bCategory = category;
}

BOOL CColumnMap::Lookup(const char* label, CColumnInfo& info) const
{
    const CColumnInfo* found = Find(label);
    // On a miss info keeps what the caller had in it.
    if (!found)
        return FALSE;
    info = *found;
    return TRUE;
}

const CColumnInfo* CColumnMap::Find(const char* label) const
{
    // A null label is looked up as the empty text.
    const auto it = m_map.find(CString(label ? label : ""));
    return it == m_map.end() ? nullptr : &it->second;
}

CString CColumnMap::FindByAlias(const char* alias) const
{
    const CString wanted(alias ? alias : "");
    // A linear search, since the map is keyed by label. When several columns share an alias, the
    // one whose label sorts first wins.
    for (const auto& [label, info] : m_map)
        if (info.m_strAlias == wanted)
            return label;
    return CString();
}

CString CColumnMap::GetAlias(const char* label) const
{
    const CColumnInfo* found = Find(label);
    return found ? found->m_strAlias : CString();
}

BOOL CColumnMap::LookupByAlias(const char* alias, CColumnInfo& info) const
{
    const CString label = FindByAlias(alias);
    // FindByAlias answers an empty text for "not found", so an entry stored under an empty label
    // cannot be reached by alias.
    if (label.IsEmpty())
        return FALSE;
    return Lookup(label, info);
}

// --- Wedges -------------------------------------------------------------------------------------

bool CWedgeInfo::operator==(const CWedgeInfo& other) const
{
    return m_strFieldSerialized == other.m_strFieldSerialized && m_dwColor == other.m_dwColor &&
           m_strOperator == other.m_strOperator && m_strOperator2 == other.m_strOperator2 &&
           m_strFilter == other.m_strFilter && m_strFilter2 == other.m_strFilter2;
}

namespace {

// Values stored before version 4 named the special choices without their brackets.
void UpgradeSpecialValue(CString& value)
{
    if (value == "ANY")
        value = "<ANY>";
    else if (value == "Not Present")
        value = "<Not Present>";
}

} // namespace

// The order of the fields is the file format: operator and filter of the first condition, then
// those of the second. A version 2 record with colour text "255" and filter "ANY" loads as colour
// 255 and filter "<ANY>"; storing it again writes version 4.
void CWedgeInfo::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<int>(4);
        ar << m_strFieldSerialized;
        ar << static_cast<unsigned int>(m_dwColor);
        ar << m_strOperator << m_strFilter << m_strOperator2 << m_strFilter2;
        return;
    }
    int version = 0;
    ar >> version;
    ar >> m_strFieldSerialized;
    if (version >= 3) {
        unsigned int color = 0;
        ar >> color;
        m_dwColor = color;
    } else {
        // Early wedges kept the colour as decimal text.
        CString text;
        ar >> text;
        // Text that does not start with a number gives colour 0.
        m_dwColor = static_cast<DWORD>(std::atoi(text.GetString()));
    }
    ar >> m_strOperator >> m_strFilter;
    if (version < 4)
        UpgradeSpecialValue(m_strFilter);
    if (version >= 2) {
        ar >> m_strOperator2 >> m_strFilter2;
        if (version < 4)
            UpgradeSpecialValue(m_strFilter2);
    } else {
        // A version 1 record has no second condition; emptying the texts keeps an object that is
        // loaded again from holding on to its old one.
        m_strOperator2.Empty();
        m_strFilter2.Empty();
    }
}

CWedgeInfoList::CWedgeInfoList(const CWedgeInfoList& other) : CObject(), CPositionList<CWedgeInfo*>(10)
{
    *this = other;
}

CWedgeInfoList& CWedgeInfoList::operator=(const CWedgeInfoList& other)
{
    if (this == &other)
        return *this;
    DeleteAll();
    for (POSITION pos = other.GetHeadPosition(); pos;) {
        // Null entries are passed over, so the copy holds only real wedges.
        if (const CWedgeInfo* wedge = other.GetNext(pos)) {
            // Until AddTail has succeeded the smart pointer owns the copy, so an exception there
            // does not leak it.
            auto copy = std::make_unique<CWedgeInfo>(*wedge);
            AddTail(copy.get());
            copy.release(); // the list owns it now
        }
    }
    return *this;
}

void CWedgeInfoList::DeleteAll()
{
    // GetNext moves pos on before the wedge is deleted. RemoveAll then drops the pointers, which
    // by now point to deleted objects.
    for (POSITION pos = GetHeadPosition(); pos;)
        delete GetNext(pos);
    RemoveAll();
}

bool CWedgeInfoList::operator==(const CWedgeInfoList& other) const
{
    if (GetCount() != other.GetCount())
        return false;
    // Position counts: the same wedges in another order compare unequal.
    POSITION a = GetHeadPosition(), b = other.GetHeadPosition();
    while (a && b) {
        const CWedgeInfo* x = GetNext(a);
        const CWedgeInfo* y = other.GetNext(b);
        if ((x == nullptr) != (y == nullptr))
            return false;
        if (x && !(*x == *y))
            return false;
    }
    return true;
}

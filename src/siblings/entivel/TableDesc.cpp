/*
 * Describes attribute table columns and keeps them in an ordered list that can be searched,
 * edited, compared, copied and archived. Name lookups turn the name into an index first and then
 * go through the index accessor, so a failed search ends in the same null result as a bad index. A
 * table holds its fields through unique_ptr, so copies are deep and removing a field destroys it.
 * Archiving nests one field record after another inside the table record, and the reading order
 * must mirror the writing order exactly.
 */
#include "siblings/entivel/TableDesc.h"

#include "siblings/entivel/EntivelArchive.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// CFieldDesc
// ---------------------------------------------------------------------------

CFieldDesc::CFieldDesc(const char* name, int type, int width, int decimals)
    : m_strName(name), m_nType(type), m_nWidth(width), m_nDecimals(decimals)
{
}

CFieldDesc::CFieldDesc(const char* name, const char* longName, int type, int width, int decimals, int sourceKind)
    : m_strName(name), m_strLongName(longName), m_nType(type), m_nWidth(width), m_nDecimals(decimals),
      m_nSourceKind(sourceKind)
{
}

// A form other than 1 gives the column name. The returned reference points into the field, so it
// must not outlive the field.
const CString& CFieldDesc::GetName(int form) const
{
    if (form == 1 && !m_strLongName.IsEmpty())
        return m_strLongName;
    return m_strName;
}

bool CFieldDesc::IsNamed(const char* name) const
{
    // Without this test an empty search text would match a field whose column name is empty.
    if (!name || !*name)
        return false;
    return m_strName.CompareNoCase(name) == 0 || (!m_strLongName.IsEmpty() && m_strLongName.CompareNoCase(name) == 0);
}

bool CFieldDesc::IsValidType(int type)
{
    return type == mpFieldLong || type == mpFieldDouble || type == mpFieldDate || type == mpFieldString ||
           type == mpFieldBoolean;
}

// Names compare case-sensitively here, unlike in IsNamed. The stored long name is compared, not
// GetName(1), so a field without a long name differs from one whose long name repeats its column
// name. CTableXchg uses this test to decide whether a layout can be shared, so a new member that
// matters there must be added here.
bool CFieldDesc::operator==(const CFieldDesc& other) const
{
    return m_strName == other.m_strName && m_strLongName == other.m_strLongName && m_nType == other.m_nType &&
           m_nWidth == other.m_nWidth && m_nDecimals == other.m_nDecimals && m_nSourceKind == other.m_nSourceKind &&
           m_dwTipFlags == other.m_dwTipFlags && m_strTipPrefix == other.m_strTipPrefix &&
           m_strTipSuffix == other.m_strTipSuffix;
}

// ---------------------------------------------------------------------------
// CTableDesc
// ---------------------------------------------------------------------------

CTableDesc::CTableDesc(const CTableDesc& other) : m_strName(other.m_strName)
{
    m_Fields.reserve(other.m_Fields.size());
    for (const auto& field : other.m_Fields)
        m_Fields.push_back(std::make_unique<CFieldDesc>(*field));
}

CTableDesc& CTableDesc::operator=(const CTableDesc& other)
{
    if (this != &other) {
        // Copying first means that an exception during the copy leaves this table as it was. Field
        // pointers handed out earlier by GetField dangle once the old list is replaced.
        CTableDesc copy(other);
        m_strName = std::move(copy.m_strName);
        m_Fields = std::move(copy.m_Fields);
    }
    return *this;
}

const CFieldDesc* CTableDesc::GetField(int index) const
{
    if (index < 0 || index >= GetFieldCount())
        return nullptr;
    return m_Fields[static_cast<size_t>(index)].get();
}

CFieldDesc* CTableDesc::GetField(int index)
{
    // Casting const away is sound because this overload runs on a non-const table.
    return const_cast<CFieldDesc*>(static_cast<const CTableDesc*>(this)->GetField(index));
}

const CFieldDesc* CTableDesc::GetField(const char* name) const
{
    return GetField(GetFieldIndex(name));
}

CString CTableDesc::GetFieldName(int index, int form) const
{
    const CFieldDesc* field = GetField(index);
    return field ? field->GetName(form) : CString();
}

int CTableDesc::GetFieldType(int index) const
{
    const CFieldDesc* field = GetField(index);
    // CTableXchg reads type 0 as "no such field", so a real field should not carry that code.
    return field ? field->GetType() : 0;
}

int CTableDesc::GetFieldIndex(const char* name) const
{
    if (!name || !*name)
        return -1;
    // Column names win over long names, so a long name equal to another field's column name
    // cannot hide that column.
    for (size_t i = 0; i < m_Fields.size(); ++i)
        if (m_Fields[i]->GetName(0).CompareNoCase(name) == 0)
            return static_cast<int>(i);
    // For a field without a long name GetName(1) repeats the column name, which has already failed
    // to match above. With fields A (long name B) and B, searching "b" gives index 1, not 0.
    for (size_t i = 0; i < m_Fields.size(); ++i)
        if (m_Fields[i]->GetName(1).CompareNoCase(name) == 0)
            return static_cast<int>(i);
    return -1;
}

void CTableDesc::AddField(CFieldDesc* field)
{
    // The pointer must come from new and belong to no other owner, since the unique_ptr will
    // delete it.
    if (field)
        m_Fields.emplace_back(field);
}

bool CTableDesc::RemoveField(int index)
{
    if (index < 0 || index >= GetFieldCount())
        return false;
    // Later fields move down by one: after removing index 1 of three fields, the former index 2 is
    // index 1.
    m_Fields.erase(m_Fields.begin() + index);
    return true;
}

bool CTableDesc::operator==(const CTableDesc& other) const
{
    // The size test must come first, because std::equal reads as many elements from the other list
    // as this one has.
    if (m_strName != other.m_strName || m_Fields.size() != other.m_Fields.size())
        return false;
    return std::equal(m_Fields.begin(), m_Fields.end(), other.m_Fields.begin(),
                      [](const auto& a, const auto& b) { return *a == *b; });
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Field record: column name, long name, type, width, decimals, source kind (32-bit each),
// tip flags (32-bit), tip prefix, tip suffix.
void CFieldDesc::Write(CArchive& ar) const
{
    ar << m_strName << m_strLongName;
    // The casts fix the archived size of these members independently of int. The order is the
    // record format and must match Serialize.
    ar << static_cast<LONG>(m_nType) << static_cast<LONG>(m_nWidth) << static_cast<LONG>(m_nDecimals)
       << static_cast<LONG>(m_nSourceKind) << m_dwTipFlags;
    ar << m_strTipPrefix << m_strTipSuffix;
}

void CFieldDesc::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        Write(ar);
    } else {
        // These locals have the type that Write stores, so reading consumes the same number of
        // bytes.
        LONG type = 0, width = 0, decimals = 0, sourceKind = 0;
        ar >> m_strName >> m_strLongName;
        ar >> type >> width >> decimals >> sourceKind >> m_dwTipFlags;
        ar >> m_strTipPrefix >> m_strTipSuffix;
        m_nType = type;
        m_nWidth = width;
        m_nDecimals = decimals;
        m_nSourceKind = sourceKind;
    }
}

// Table record: version byte (1), name, field count, the field records.
void CTableDesc::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    SerializeVersion(ar, 1);
    if (ar.IsStoring()) {
        ar << m_strName;
        ar.WriteCount(m_Fields.size());
        for (const auto& field : m_Fields)
            field->Write(ar);
    } else {
        CString name;
        ar >> name;
        const DWORD_PTR count = ReadCheckedCount(ar);
        // The fields are collected in a local list and taken over only when the last one has been
        // read, so an archive exception leaves the table unchanged.
        std::vector<std::unique_ptr<CFieldDesc>> fields;
        for (DWORD_PTR i = 0; i < count; ++i) {
            auto field = std::make_unique<CFieldDesc>();
            field->Serialize(ar);
            fields.push_back(std::move(field));
        }
        m_strName = name;
        m_Fields = std::move(fields);
    }
}

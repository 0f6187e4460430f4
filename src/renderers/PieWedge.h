// The vocabulary of conditional pies: a wedge and its owned list, the operator sets and
// columns a wedge may name, and the column map that holds them by label.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <memory>

class CArchive;

/// The nine operator flags of one condition of a column (which operators the pie editor
/// offers). The library stores and copies them; it does not read them.
class COperatorInfo
{
public:
    COperatorInfo() : m_pFlags(new int[9]{}) {}
    COperatorInfo(const COperatorInfo& other) : COperatorInfo() { Copy(other); }
    COperatorInfo& operator=(const COperatorInfo& other)
    {
        if (this != &other)
            Copy(other);
        return *this;
    }
    virtual ~COperatorInfo() { delete[] m_pFlags; }

    /// Sets all nine flags at once.
    void SetFlags(int f1, int f2, int f3, int f4, int f5, int f6, int f7, int f8, int f9);
    /// Copies the nine flags of other.
    void Copy(const COperatorInfo& other);
    int GetFlag(int index) const { return index >= 0 && index < 9 ? m_pFlags[index] : 0; }

    int* m_pFlags; ///< owned array of nine
};

/// One column a wedge may name: a well category or a well-header column.
class CColumnInfo
{
public:
    CColumnInfo() = default;
    CColumnInfo(const CColumnInfo& other) { *this = other; }
    /// Copies the texts, the four flags (making the array when missing), the type, the
    /// category flag and both operator sets.
    CColumnInfo& operator=(const CColumnInfo& other);
    virtual ~CColumnInfo() { delete[] m_pFlags; }

    void Set(const CString& alias, const char* field, const char* label, int type, BYTE f1, BYTE f2, BYTE f3, BYTE f4,
             BYTE category);
    BYTE GetFlag(int index) const { return m_pFlags && index >= 0 && index < 4 ? m_pFlags[index] : 0; }

    CString m_strAlias;
    CString m_strField;
    CString m_strLabel;
    BYTE* m_pFlags = new BYTE[4]{}; ///< owned array of four
    int m_nType = 0;                ///< 0 text, 1 number, 2 date, 3 well category
    BYTE m_bCategory = 0;           ///< 1 for a well category, 0 for a well-header column
    COperatorInfo m_Operators;
    COperatorInfo m_Operators2;
};

/// The columns by label.
class CColumnMap
{
public:
    CColumnMap() = default;
    virtual ~CColumnMap() = default;

    /// Copies the entry of label into info; false when the label has none.
    BOOL Lookup(const char* label, CColumnInfo& info) const;
    /// The entry of label, null when there is none (not owned).
    const CColumnInfo* Find(const char* label) const;
    void SetAt(const char* label, const CColumnInfo& info) { m_map[CString(label)] = info; }
    INT_PTR GetCount() const { return static_cast<INT_PTR>(m_map.size()); }
    void RemoveAll() { m_map.clear(); }

    /// The label of the first entry whose alias equals alias exactly; "" when none does.
    CString FindByAlias(const char* alias) const;
    /// The alias of label; "" when the label has no entry.
    CString GetAlias(const char* label) const;
    /// FindByAlias, then Lookup of that label; false when the alias is unknown.
    BOOL LookupByAlias(const char* alias, CColumnInfo& info) const;

    std::map<CString, CColumnInfo>::const_iterator begin() const { return m_map.begin(); }
    std::map<CString, CColumnInfo>::const_iterator end() const { return m_map.end(); }

private:
    std::map<CString, CColumnInfo> m_map;
};

/// One wedge: a column-map label, a colour and up to two conditions.
class CWedgeInfo : public CObject
{
    DECLARE_SERIAL(CWedgeInfo)
public:
    CWedgeInfo() = default;
    CWedgeInfo(const CWedgeInfo&) = default;
    CWedgeInfo& operator=(const CWedgeInfo&) = default;
    ~CWedgeInfo() override = default;

    /// All six members equal (texts compared exactly).
    bool operator==(const CWedgeInfo& other) const;
    bool operator!=(const CWedgeInfo& other) const { return !(*this == other); }

    void SetFieldSerialized(const char* text) { m_strFieldSerialized = text; }
    CString GetFieldSerialized() const { return m_strFieldSerialized; }
    void SetColor(DWORD color) { m_dwColor = color; }
    DWORD GetColor() const { return m_dwColor; }
    void SetOperator(const char* text) { m_strOperator = text; }
    CString GetOperator() const { return m_strOperator; }
    void SetOperator2(const char* text) { m_strOperator2 = text; }
    CString GetOperator2() const { return m_strOperator2; }
    void SetFilter(const char* text) { m_strFilter = text; }
    CString GetFilter() const { return m_strFilter; }
    void SetFilter2(const char* text) { m_strFilter2 = text; }
    CString GetFilter2() const { return m_strFilter2; }

    /// Wedge record, version 4; older versions are read (decimal colour before 3, "ANY" and
    /// "Not Present" before 4, no second condition before 2).
    void Serialize(CArchive& ar) override;

    CString m_strFieldSerialized;
    DWORD m_dwColor = 0;
    CString m_strOperator;
    CString m_strOperator2;
    CString m_strFilter;
    CString m_strFilter2;
};

/// The wedges of a definition in order; owns them.
class CWedgeInfoList : public CObject, public CPositionList<CWedgeInfo*>
{
    DECLARE_DYNAMIC(CWedgeInfoList)
public:
    CWedgeInfoList() : CPositionList<CWedgeInfo*>(10) {}
    ~CWedgeInfoList() override { DeleteAll(); }
    /// A list of copies of other's wedges.
    CWedgeInfoList(const CWedgeInfoList& other);
    /// Deletes this list's wedges and holds copies of other's.
    CWedgeInfoList& operator=(const CWedgeInfoList& other);

    /// Deletes every wedge and empties the list.
    void DeleteAll();
    /// Same count and pairwise equal wedges (two nulls are equal).
    bool operator==(const CWedgeInfoList& other) const;
    bool operator!=(const CWedgeInfoList& other) const { return !(*this == other); }
};

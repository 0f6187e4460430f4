// Attribute table layouts: field descriptions and the ordered table that owns them.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "siblings/entivel/EntivelTypes.h"

#include <memory>
#include <vector>

class CArchive;

/// One attribute field: its column name (name form 0), its long name (name form 1), its
/// type code (mpFieldTypes), width and number of decimals, and its map-tip settings.
class CFieldDesc : public CObject
{
public:
    CFieldDesc() = default;
    /// A field with column name, type code, width and decimals; the long name is the column name.
    CFieldDesc(const char* name, int type, int width = 0, int decimals = 0);
    /// As above with a separate long name and the kind of source the field came from.
    CFieldDesc(const char* name, const char* longName, int type, int width = 0, int decimals = 0, int sourceKind = 0);
    virtual ~CFieldDesc() = default;
    CFieldDesc(const CFieldDesc&) = default;
    CFieldDesc& operator=(const CFieldDesc&) = default;

    /// Form 0: the column name; form 1: the long name (the column name when none was given).
    const CString& GetName(int form = 0) const;
    CString GetLongName() const { return GetName(1); }
    void SetName(const char* name) { m_strName = name; }
    void SetLongName(const char* name) { m_strLongName = name; }
    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }
    int GetWidth() const { return m_nWidth; }
    void SetWidth(int width) { m_nWidth = width; }
    int GetDecimals() const { return m_nDecimals; }
    void SetDecimals(int decimals) { m_nDecimals = decimals; }
    int GetSourceKind() const { return m_nSourceKind; }
    void SetSourceKind(int kind) { m_nSourceKind = kind; }

    /// Map-tip settings: flag word (bit 1: shown in tips), prefix and suffix texts.
    DWORD GetTipFlags() const { return m_dwTipFlags; }
    void SetTipFlags(DWORD flags) { m_dwTipFlags = flags; }
    CString GetTipPrefix() const { return m_strTipPrefix; }
    void SetTipPrefix(const char* text) { m_strTipPrefix = text; }
    CString GetTipSuffix() const { return m_strTipSuffix; }
    void SetTipSuffix(const char* text) { m_strTipSuffix = text; }

    /// True when the field answers to the name, as column name or long name, ignoring case.
    bool IsNamed(const char* name) const;
    /// A type code the tables exchange (3, 5, 7, 8, 11).
    static bool IsValidType(int type);

    /// Writes or reads the field's own record.
    void Serialize(CArchive& ar);
    /// Writes the field's record (Serialize when storing).
    void Write(CArchive& ar) const;

    bool operator==(const CFieldDesc& other) const;
    bool operator!=(const CFieldDesc& other) const { return !(*this == other); }

private:
    CString m_strName;
    CString m_strLongName;
    int m_nType = mpFieldString;
    int m_nWidth = 0;
    int m_nDecimals = 0;
    int m_nSourceKind = 0;
    DWORD m_dwTipFlags = 0;
    CString m_strTipPrefix;
    CString m_strTipSuffix;
};

/// An ordered list of field descriptions under a table name. The table owns its fields.
class CTableDesc
{
public:
    CTableDesc() = default;
    explicit CTableDesc(const char* name) : m_strName(name) {}
    CTableDesc(const CTableDesc& other);
    CTableDesc& operator=(const CTableDesc& other);
    virtual ~CTableDesc() = default;

    CString GetName() const { return m_strName; }
    void SetName(const char* name) { m_strName = name; }

    int GetFieldCount() const { return static_cast<int>(m_Fields.size()); }
    /// The field at index, or null outside the list. Not owned.
    const CFieldDesc* GetField(int index) const;
    CFieldDesc* GetField(int index);
    /// The field answering to the name (column or long name, any case), or null.
    const CFieldDesc* GetField(const char* name) const;
    /// Name (form 0 column, form 1 long) of the field at index; empty outside the list.
    CString GetFieldName(int index, int form = 0) const;
    /// Type code of the field at index; 0 outside the list.
    int GetFieldType(int index) const;
    /// Index of the field answering to the name (column names first, then long names); -1 when absent.
    int GetFieldIndex(const char* name) const;

    /// Appends a field; the table takes ownership. A null field is ignored.
    void AddField(CFieldDesc* field);
    void AddField(const CFieldDesc& field) { AddField(new CFieldDesc(field)); }
    /// Removes and deletes the field at index; false outside the list.
    bool RemoveField(int index);
    void RemoveAll() { m_Fields.clear(); }

    /// Writes or reads the table's own record (name, then the fields).
    void Serialize(CArchive& ar);
    /// Deletes a table made by this library (for callers that received ownership).
    void Delete() { delete this; }

    /// Same name (case-sensitive) and the same fields in the same order.
    bool operator==(const CTableDesc& other) const;
    bool operator!=(const CTableDesc& other) const { return !(*this == other); }

private:
    CString m_strName;
    std::vector<std::unique_ptr<CFieldDesc>> m_Fields;
};

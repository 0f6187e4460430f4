// Attribute rows: the field values of one entity or node over the layout of its tables.
#pragma once

#include "siblings/entivel/TableDesc.h"

#include <memory>
#include <variant>
#include <vector>

class CArchive;

/// One row of field values over the fields of one or two tables (the library's base table
/// followed by the entity type's own table). Every field starts null (no value).
///
/// Results of GetFieldData: positive when the value was written to the out argument, 0 when
/// the row has no such field, negative when it has no value (-1, the field is null) or its
/// value cannot be given in the asked form (-2); the out argument is left alone unless the
/// result is positive. SetFieldData answers positive when stored, 0 for a missing field and
/// -2 when the value does not convert to the field's type.
class CTableXchg
{
public:
    /// A row over the fields of first then second (either may be null).
    explicit CTableXchg(const CTableDesc* first = nullptr, const CTableDesc* second = nullptr);
    CTableXchg(const CTableXchg&) = default;
    CTableXchg& operator=(const CTableXchg&) = default;
    virtual ~CTableXchg() = default;

    int GetFieldCount() const { return static_cast<int>(m_pLayout->size()); }
    /// Index of the field answering to the name (column names first, then long names); -1 when absent.
    int GetFieldIndex(const char* name) const;
    /// Name of the field at index (form 0 column name, form 1 long name); empty outside the row.
    CString GetFieldName(int index, int form = 0) const;
    /// Type code of the field at index; 0 outside the row.
    int GetFieldType(int index) const;
    const CFieldDesc* GetFieldDesc(int index) const;

    int GetFieldData(int index, LONG& value) const;
    int GetFieldData(int index, long& value) const;
    int GetFieldData(int index, double& value) const;
    int GetFieldData(int index, CString& value) const;
    int GetFieldData(int index, bool& value) const;
    int GetFieldData(const char* name, LONG& value) const { return GetFieldData(GetFieldIndex(name), value); }
    int GetFieldData(const char* name, long& value) const { return GetFieldData(GetFieldIndex(name), value); }
    int GetFieldData(const char* name, double& value) const { return GetFieldData(GetFieldIndex(name), value); }
    int GetFieldData(const char* name, CString& value) const { return GetFieldData(GetFieldIndex(name), value); }
    int GetFieldData(const char* name, bool& value) const { return GetFieldData(GetFieldIndex(name), value); }
    /// The value as display text (numbers in C locale, dates as YYYY-MM-DD[ HH:MM:SS], Booleans
    /// as "True"/"False"); same results as GetFieldData.
    int GetFieldDataAsStr(int index, CString& text) const;
    int GetFieldDataAsStr(const char* name, CString& text) const { return GetFieldDataAsStr(GetFieldIndex(name), text); }

    int SetFieldData(int index, LONG value);
    int SetFieldData(int index, long value);
    int SetFieldData(int index, double value);
    int SetFieldData(int index, const char* value);
    int SetFieldData(int index, bool value);
    int SetFieldData(const char* name, LONG value) { return SetFieldData(GetFieldIndex(name), value); }
    int SetFieldData(const char* name, long value) { return SetFieldData(GetFieldIndex(name), value); }
    int SetFieldData(const char* name, double value) { return SetFieldData(GetFieldIndex(name), value); }
    int SetFieldData(const char* name, const char* value) { return SetFieldData(GetFieldIndex(name), value); }
    int SetFieldData(const char* name, bool value) { return SetFieldData(GetFieldIndex(name), value); }
    /// Parses text into the field's type (numbers in C locale, dates as YYYY-MM-DD[ HH:MM:SS],
    /// Booleans as true/false/yes/no/1/0); an empty text makes the field null.
    int SetFieldDataFromStr(int index, const char* text);
    int SetFieldDataFromStr(const char* name, const char* text) { return SetFieldDataFromStr(GetFieldIndex(name), text); }

    /// Marks the field as having no value; 0 for a missing field, else 1.
    int SetFieldNonval(int index);
    int SetFieldNonval(const char* name) { return SetFieldNonval(GetFieldIndex(name)); }
    /// True for a missing field or one without value.
    bool IsFieldNull(int index) const;
    bool IsFieldNull(const char* name) const { return IsFieldNull(GetFieldIndex(name)); }
    /// Makes every field null.
    void ClearValues();

    /// Writes or reads the row with its own layout, so a row reads back without any catalogue.
    void Serialize(CArchive& ar);

    /// Same layout (names, types) and the same values.
    bool operator==(const CTableXchg& other) const;
    bool operator!=(const CTableXchg& other) const { return !(*this == other); }

    /// Dates are OLE automation dates: days since 1899-12-30, the time as fraction.
    static CString FormatDate(double date);
    static bool ParseDate(const char* text, double& date);

private:
    using Value = std::variant<std::monostate, LONG, double, CString>;
    using Layout = std::vector<CFieldDesc>;

    bool IsValidIndex(int index) const { return index >= 0 && index < GetFieldCount(); }
    int Store(int index, Value value);

    // The layout is immutable once made and shared by the copies of a row, since entities of
    // one type carry many rows of the same fields.
    std::shared_ptr<const Layout> m_pLayout;
    std::vector<Value> m_Values;
};

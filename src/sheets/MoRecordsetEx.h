// The library's record set over a MapObjects Recordset: cached fields, typed field access,
// counting and statistics.
#pragma once

#include "frame/ORVStatistics.h"
#include "platform/mapobjects/MoDrivers.h"
#include "sheets/MoFieldAccess.h"

#include <memory>
#include <string>
#include <vector>

/// A MapObjects Recordset with the library's typed access. The field collection is taken
/// once and kept; it follows the record set's current record.
class CMoRecordsetEx : public CMoRecordset
{
public:
    /// No record set.
    CMoRecordsetEx();
    /// Attaches a Recordset (released by the destructor).
    explicit CMoRecordsetEx(LPDISPATCH recordset);
    /// Shares the record set of a driver.
    explicit CMoRecordsetEx(const CMoRecordset& recordset);
    CMoRecordsetEx(const CMoRecordsetEx&) = delete;
    CMoRecordsetEx& operator=(const CMoRecordsetEx&) = delete;
    virtual ~CMoRecordsetEx();

    /// The record count: Recordset DISPID 3, or when the source does not know it (-1) the
    /// count of the statistics of the first Long or Double field ("FeatureId" without one).
    virtual long GetCount();
    /// Statistics of a numeric field through the map objects. False (record untouched)
    /// when no statistics came back; false with count 0 and the empty range when there are
    /// no values.
    virtual bool CalculateStatistics(const char* field, CORVStatistics& statistics);

    /// The cached field collection; null when the record set has none. Not owned by the caller.
    CMoFields* GetFieldsEx();
    /// The field collection if it was taken already, else null; asks the record set nothing.
    const CMoFields* GetTakenFields() const { return m_pFields.get(); }

    /// Typed readers and writers (see MoFieldAccess.h); without fields they do nothing.
    /// Fields are found by name once; the Field objects follow the current record.
    template <class T>
    void GetValue(const char* field, T& value)
    {
        if (CMoField* known = FieldNamed(field))
            ::GetValue(*known, value);
        else if (CMoFields* fields = GetFieldsEx())
            ::GetValue(*fields, field, value);
    }
    void SetValue(const char* field, long value) { SetTyped(field, value); }
    void SetValue(const char* field, double value) { SetTyped(field, value); }
    void SetValue(const char* field, const COleDateTime& value) { if (CMoFields* f = GetFieldsEx()) ::SetValue(*f, field, value); }
    void SetValue(const char* field, const char* value) { SetTyped(field, value); }
    void SetValue(const char* field, bool value) { SetTyped(field, value); }
    void SetValue(const char* field, IDispatch* value) { SetTyped(field, value); }
    /// A VARIANT is taken as a date (VT_DATE as it is, anything else converted; a value that
    /// does not convert is an invalid date) and written as date text.
    void SetValue(const char* field, VARIANT& value);

    /// The Field object of a name, its reference handed to the caller; null without fields.
    LPDISPATCH GetField(const char* field);

protected:
    /// The Statistics object of Recordset DISPID 12.
    virtual CMoStatistics CalculateStatistics(const char* field);
    /// Statistics by walking every record (the walk ends on the first record).
    bool CalculateStatisticsORV(const char* field, CORVStatistics& statistics);
    void Init();
    /// The Field object of a name as the caller spells it, found once; null when the record
    /// set has no fields or no field of that name (the by-name call then reports it).
    CMoField* FieldNamed(const char* name);
    template <class T>
    void SetTyped(const char* field, T value)
    {
        if (CMoField* known = FieldNamed(field))
            ::SetValue(*known, value);
        else if (CMoFields* fields = GetFieldsEx())
            ::SetValue(*fields, field, value);
    }

    std::unique_ptr<CMoFields> m_pFields;
    // Field objects by the names callers used; callers ask for the same few names in the same
    // order for every record, so the search starts after the last one found.
    struct NamedField
    {
        std::string name;
        std::unique_ptr<CMoField> field;
    };
    std::vector<NamedField> m_NamedFields;
    size_t m_nNextNamed = 0;
};

// The library's record set over a MapObjects Recordset.
#include "sheets/MoRecordsetEx.h"

#include "platform/mfc/Exception.h"
#include "platform/mapobjects/MoObjectFactory.h"

#include <cfloat>
#include <cmath>
#include <vector>

CMoRecordsetEx::CMoRecordsetEx()
{
    Init();
}

CMoRecordsetEx::CMoRecordsetEx(LPDISPATCH recordset) : CMoRecordset(recordset, TRUE)
{
    Init();
}

CMoRecordsetEx::CMoRecordsetEx(const CMoRecordset& recordset) : CMoRecordset(recordset)
{
    Init();
}

CMoRecordsetEx::~CMoRecordsetEx()
{
    // What was taken last is released first: the Field objects, then their collection, then the
    // record set.
    m_NamedFields.clear();
    if (m_pFields) {
        m_pFields->ReleaseDispatch();
        m_pFields.reset();
    }
    ReleaseDispatch();
}

void CMoRecordsetEx::Init()
{
    m_NamedFields.clear();
    m_nNextNamed = 0;
    m_pFields.reset();
}

CMoField* CMoRecordsetEx::FieldNamed(const char* name)
{
    if (!name)
        return nullptr;
    const size_t count = m_NamedFields.size();
    for (size_t k = 0; k < count; ++k) {
        // The search wraps round the list: with 3 names and m_nNextNamed 2 it looks at 2, 0 and 1.
        // A hit at 2 sets the start back to 0, so callers that repeat their order find each name
        // at the first try.
        size_t i = m_nNextNamed + k;
        if (i >= count)
            i -= count;
        if (m_NamedFields[i].name == name) {
            m_nNextNamed = i + 1 < count ? i + 1 : 0;
            return m_NamedFields[i].field.get();
        }
    }
    CMoFields* fields = GetFieldsEx();
    if (!fields)
        return nullptr;
    LPDISPATCH found = FindField(*fields, name);
    if (!found)
        return nullptr;
    // Names are few; a caller that makes up names without end only costs a new start.
    constexpr size_t kMostNames = 64;
    // Clearing destroys the Field objects handed out before, so a returned pointer is for
    // immediate use, as in GetValue and SetTyped, and must not be kept across another lookup.
    if (count >= kMostNames)
        m_NamedFields.clear();
    m_NamedFields.push_back(NamedField{name, std::make_unique<CMoField>(found)});
    // While the first record is read the list grows in the order of the calls; starting at 0 makes
    // the next record begin with the first name.
    m_nNextNamed = 0;
    return m_NamedFields.back().field.get();
}

CMoFields* CMoRecordsetEx::GetFieldsEx()
{
    if (m_pFields)
        return m_pFields.get();
    if (!m_lpDispatch)
        return nullptr;
    auto fields = std::make_unique<CMoFields>(GetFields(), TRUE);
    // Only a collection that really came back is cached; after a failure the next call asks the
    // record set again.
    if (!fields->m_lpDispatch)
        return nullptr;
    m_pFields = std::move(fields);
    return m_pFields.get();
}

void CMoRecordsetEx::SetValue(const char* field, VARIANT& value)
{
    if (CMoFields* fields = GetFieldsEx())
        ::SetValue(*fields, field, COleDateTime(value));
}

LPDISPATCH CMoRecordsetEx::GetField(const char* field)
{
    CMoFields* fields = GetFieldsEx();
    if (!fields)
        return nullptr;
    COleVariant key(field ? field : "");
    return fields->Item(key);
}

CMoStatistics CMoRecordsetEx::CalculateStatistics(const char* field)
{
    return CMoStatistics(CMoRecordset::CalculateStatistics(field), TRUE);
}

long CMoRecordsetEx::GetCount()
{
    const long count = CMoRecordset::GetCount();
    if (count != -1)
        return count;
    CString field("FeatureId");
    CMoTableDesc table(GetTableDesc(), TRUE);
    if (table.m_lpDispatch) {
        const short fields = table.GetFieldCount();
        // The first field of a matching type is enough, since only the count of its statistics is
        // used.
        for (short i = 0; i < fields; ++i) {
            const long type = table.GetFieldType(i);
            if (type == 3 || type == 5) {
                field = table.GetFieldName(i);
                break;
            }
        }
    }
    CMoStatistics statistics = CalculateStatistics(field);
    // When no statistics object comes back either, the record set counts as empty.
    return statistics.m_lpDispatch ? statistics.GetCount() : 0;
}

namespace {

void StoreNoValues(CORVStatistics& statistics)
{
    // The minimum lies above the maximum, so the range is recognisably empty and any real value
    // compared with it replaces both ends.
    statistics.m_count = 0;
    statistics.m_minimum = DBL_MAX;
    statistics.m_maximum = -DBL_MAX;
    statistics.m_stdDev = 0.0;
    statistics.m_sum = 0.0;
    statistics.m_mean = 0.0;
}

} // namespace

bool CMoRecordsetEx::CalculateStatistics(const char* field, CORVStatistics& statistics)
{
    // This picks the overload with one argument, which returns the Statistics object itself.
    CMoStatistics result = CalculateStatistics(field);
    if (!result.m_lpDispatch)
        return false;
    const long count = result.GetCount();
    if (count == 0) {
        // No values: report none rather than a range or mean of nothing.
        StoreNoValues(statistics);
        return false;
    }
    statistics.m_count = count;
    statistics.m_maximum = result.GetMax();
    statistics.m_minimum = result.GetMin();
    statistics.m_mean = result.GetMean();
    statistics.m_stdDev = result.GetStdDev();
    statistics.m_sum = result.GetSum();
    return true;
}

bool CMoRecordsetEx::CalculateStatisticsORV(const char* field, CORVStatistics& statistics)
{
    CMoFields* fields = GetFieldsEx();
    if (!fields)
        return false;
    long count = 0;
    double maximum = -DBL_MAX, minimum = DBL_MAX, sum = 0.0, mean = 0.0, deviation = 0.0;
    std::vector<double> values;
    values.reserve(10);
    bool complete = false;
    try {
        COleVariant key(field ? field : "");
        // One Field object serves the whole walk: it follows the current record, so each MoveNext
        // changes what GetDefaultValue returns.
        CMoField item(fields->Item(key), TRUE);
        MoveFirst();
        while (!GetEOF()) {
            VARIANT v = item.GetDefaultValue();
            // A value that is neither VT_I4 nor VT_R8 enters as 0.0 and is still counted.
            const double value = v.vt == VT_I4 ? static_cast<double>(v.lVal) : v.vt == VT_R8 ? v.dblVal : 0.0;
            VariantClear(&v);
            values.push_back(value);
            sum += value;
            if (maximum < value)
                maximum = value;
            if (minimum > value)
                minimum = value;
            MoveNext();
            ++count;
        }
        if (count > 0)
            mean = sum / static_cast<double>(count);
        // This is the sample deviation, divided by count - 1. For 2, 4 and 6 the mean is 4, the
        // squares add up to 8, and the root of 8 / 2 gives 2. A single value would divide by zero,
        // so its deviation stays 0.
        if (count >= 2) {
            double squares = 0.0;
            for (double value : values)
                squares += (value - mean) * (value - mean);
            deviation = std::sqrt(squares / static_cast<double>(count - 1));
        }
        MoveFirst();
        complete = true;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    // The results are stored even after an exception, with whatever was gathered up to then; only
    // the return value tells a full walk from a broken one.
    statistics.m_count = count;
    statistics.m_minimum = minimum;
    statistics.m_maximum = maximum;
    statistics.m_stdDev = deviation;
    statistics.m_sum = sum;
    statistics.m_mean = count > 0 ? mean : 0.0;
    // No records means no values: never a mean of nothing reported as success.
    return complete && count > 0;
}

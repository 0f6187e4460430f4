// The field collection of one record as a CShapeDataInterface.
#include "sheets/MoFieldsEx.h"

#include "platform/mfc/Exception.h"
#include "sheets/MoFieldAccess.h"

#include <cfloat>
#include <strings.h>

// Gives access to one record's fields by name or position, reporting problems through return
// values. Named access starts with a case-insensitive scan of the collection, and the Field object
// is then fetched by name for reading or writing. Numeric reads convert the value and translate
// the missing marks, and writing a double is passed on to the shared field routines.
CMoFieldsEx::CMoFieldsEx(LPDISPATCH fields) : CMoFields(fields, TRUE) {}

CMoFieldsEx::CMoFieldsEx(const CMoFields& fields) : CMoFields(fields) {}

LPDISPATCH CMoFieldsEx::FindField(const char* fieldName)
{
    if (FieldIndex(fieldName) < 0)
        return nullptr;
    COleVariant key(fieldName);
    return Item(key);
}

bool CMoFieldsEx::GetLong(const char* fieldName, long* value)
{
    // An unknown name yields a driver without an object, so the call returns false and leaves the
    // output untouched.
    CMoField field(FindField(fieldName), TRUE);
    if (!field.m_lpDispatch || !value)
        return false;
    VARIANT v = field.GetValue();
    const bool ok = SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4));
    *value = ok ? v.lVal : 0;
    VariantClear(&v);
    // Translated only after a successful conversion: a stored -99999 returns true with 2147483647,
    // while text such as "abc" returns false with 0.
    if (ok && (*value == 999999L || *value == -99999L))
        *value = 2147483647L;
    return ok;
}

bool CMoFieldsEx::GetDouble(const char* fieldName, double* value)
{
    CMoField field(FindField(fieldName), TRUE);
    if (!field.m_lpDispatch || !value)
        return false;
    VARIANT v = field.GetValue();
    const bool ok = SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8));
    *value = ok ? v.dblVal : 0.0;
    VariantClear(&v);
    // The comparison is exact, so 999999.0 stays an ordinary number here although GetLong treats
    // 999999 as missing.
    if (ok && (*value == 999999.9 || *value == -99999.0))
        *value = static_cast<double>(FLT_MAX);
    return ok;
}

int CMoFieldsEx::FieldIndex(const char* fieldName)
{
    if (!m_lpDispatch || !fieldName)
        return -1;
    const long count = GetCount();
    for (long i = 0; i < count; ++i) {
        // Positions count from 0, and the first matching name wins.
        COleVariant index(i, VT_I4);
        CMoField field(Item(index), TRUE);
        if (field.m_lpDispatch && strcasecmp(field.GetName(), fieldName) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool CMoFieldsEx::GetString(int fieldIndex, CString& value)
{
    // The range check also rejects the -1 that FieldIndex gives for an unknown name.
    if (!m_lpDispatch || fieldIndex < 0 || fieldIndex >= GetCount())
        return false;
    COleVariant index(static_cast<long>(fieldIndex), VT_I4);
    CMoField field(Item(index), TRUE);
    value = field.GetValueAsString();
    return true;
}

bool CMoFieldsEx::SetDouble(const char* fieldName, const double* value)
{
    // Checking the name first turns an unknown field into false instead of an exception from the
    // lookup inside SetValue.
    if (!value || FieldIndex(fieldName) < 0)
        return false;
    ::SetValue(*this, fieldName, *value);
    return true;
}

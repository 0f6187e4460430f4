/*
 * Carries argument values between a caller's VARIANTs and C++ members, and looks members up in a
 * map. While a map is being built, TypesFromCodes settles the parameter types that later steer
 * each conversion. During a call, ConvertArg fills a typed copy before the member runs, and
 * WriteThroughRef stores a changed number back afterwards. Both resolve a VARIANT reference first,
 * so reading and writing reach the same variable.
 */
#include "platform/com/DispatchMap.h"

#include "platform/com/SafeArray.h"

#include <cstring>

namespace com_detail {

VARIANT* DerefVariant(VARIANT* arg)
{
    return arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal ? arg->pvarVal : arg;
}

HRESULT ConvertArg(VARIANT* arg, VARTYPE vt, VARIANT& out)
{
    const VARIANT* value = DerefVariant(arg);
    // Tested before converting, so a left-out argument isn't reported as a type mismatch; VT_ERROR
    // can hold this marker as an ordinary value.
    if (value->vt == VT_ERROR && value->scode == DISP_E_PARAMNOTFOUND && vt != VT_VARIANT && vt != VT_ERROR)
        return DISP_E_PARAMNOTFOUND;
    const HRESULT hr = VariantChangeType(&out, value, 0, vt);
    if (FAILED(hr))
        return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    return S_OK;
}

HRESULT WriteThroughRef(VARIANT* arg, const VARIANT& value)
{
    VARIANT* target = DerefVariant(arg);
    if (target != arg)
    {
        // A by-reference VARIANT: it takes the value in its own type.
        const VARTYPE keep = target->vt == VT_EMPTY ? value.vt : target->vt;
        // A target holding VT_I4 that is given 2.6 becomes 3 and stays VT_I4; an empty one adopts
        // the value's type.
        return VariantChangeType(target, &value, 0, keep);
    }
    if (!(arg->vt & VT_BYREF) || arg->byref == nullptr)
        return S_OK;
    const VARTYPE vt = arg->vt & ~VT_BYREF;
    VARIANT converted;
    VariantInit(&converted);
    // Converting into a local first leaves the caller's variable untouched on failure.
    HRESULT hr = VariantChangeType(&converted, &value, 0, vt);
    if (FAILED(hr))
        return hr;
    // Signed and unsigned types of one width share a case because only the bits are copied.
    switch (vt)
    {
    case VT_I1:
    case VT_UI1:
        *arg->pbVal = converted.bVal;
        break;
    case VT_I2:
    case VT_UI2:
        *arg->piVal = converted.iVal;
        break;
    case VT_BOOL:
        *arg->pboolVal = converted.boolVal;
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        *arg->plVal = converted.lVal;
        break;
    case VT_R4:
        *arg->pfltVal = converted.fltVal;
        break;
    case VT_R8:
    case VT_DATE:
        *arg->pdblVal = converted.dblVal;
        break;
    case VT_I8:
    case VT_UI8:
        *arg->pllVal = converted.llVal;
        break;
    // Strings and interface pointers are refused: VariantClear below frees what converted holds.
    default:
        hr = DISP_E_TYPEMISMATCH;
        break;
    }
    VariantClear(&converted);
    return hr;
}

std::vector<VARTYPE> TypesFromCodes(const char* codes, std::vector<VARTYPE> deduced)
{
    if (codes == nullptr)
        return deduced;
    const size_t n = std::strlen(codes);
    if (n != deduced.size())
        throw std::invalid_argument("parameter-type string does not match the member's parameters");
    std::vector<VARTYPE> types;
    for (size_t i = 0; i < n; ++i)
    {
        const BYTE code = static_cast<BYTE>(codes[i]);
        // For example, 0x45 becomes 0x4005, VT_BYREF | VT_R8.
        types.push_back(code & VTS_BYREF_FLAG ? static_cast<VARTYPE>(VT_BYREF | (code & ~VTS_BYREF_FLAG)) : code);
    }
    return types;
}

} // namespace com_detail

const CDispatchEntry* CDispatchMap::Find(DISPID dispid) const
{
    for (const CDispatchEntry& e : m_entries)
        if (e.dispid == dispid)
            return &e;
    return nullptr;
}

const CDispatchEntry* CDispatchMap::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // With duplicate names, the earliest entry wins.
    for (const CDispatchEntry& e : m_entries)
        if (e.dispid != DISPID_VALUE && e.name.CompareNoCase(name) == 0)
            return &e;
    return nullptr;
}

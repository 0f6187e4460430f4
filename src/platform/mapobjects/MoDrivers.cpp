// Direct member calls of the dispatch drivers for the per-record members.
#include "platform/mapobjects/MoDrivers.h"

#include <cstring>

namespace mo::drivers {

// Calls go straight to IDispatch::Invoke with at most one argument, held on the stack. The helpers
// below add the check for a null dispatch, which this function does not make itself, and settle
// who owns the result. No named put argument is filled in, so it serves property gets and methods.
void Invoke(LPDISPATCH dispatch, DISPID dispid, WORD flags, const VARIANT* argument, VARTYPE vt, VARIANT* result)
{
    // A shallow copy: the caller keeps what the argument holds.
    VARIANT copy;
    DISPPARAMS params;
    if (argument) {
        copy = *argument;
        params.rgvarg = &copy;
        params.cArgs = 1;
    }
    EXCEPINFO info;
    UINT argErr = 0;
    // The VARIANT may come in uninitialised. Old content is overwritten, not released, so one that
    // still owns something must not be passed.
    if (result)
        std::memset(static_cast<void*>(result), 0, sizeof(VARIANT));   // VT_EMPTY
    const HRESULT hr = dispatch->Invoke(dispid, IID_NULL, 0, flags, &params, result, &info, &argErr);
    if (FAILED(hr)) {
        if (result)
            VariantClear(result);
        AfxThrowInvokeFailure(hr, info);
    }
    // A result already of type vt skips the conversion, which otherwise works in place.
    if (result && vt != VT_VARIANT && result->vt != vt) {
        const HRESULT changed = VariantChangeType(result, result, 0, vt);
        if (FAILED(changed)) {
            VariantClear(result);
            AfxThrowOleException(changed);
        }
    }
}

BOOL GetBool(LPDISPATCH dispatch, DISPID dispid)
{
    if (!dispatch)
        return FALSE;
    VARIANT v;
    Invoke(dispatch, dispid, DISPATCH_PROPERTYGET, nullptr, VT_BOOL, &v);
    // Maps VARIANT_TRUE, which is -1, to TRUE, which is 1.
    return v.boolVal ? TRUE : FALSE;
}

VARIANT GetVariant(LPDISPATCH dispatch, DISPID dispid)
{
    VARIANT v;
    std::memset(static_cast<void*>(&v), 0, sizeof(VARIANT));   // VT_EMPTY
    if (dispatch)
        Invoke(dispatch, dispid, DISPATCH_PROPERTYGET, nullptr, VT_VARIANT, &v);
    return v;
}

void CallMethod(LPDISPATCH dispatch, DISPID dispid)
{
    if (dispatch)
        Invoke(dispatch, dispid, DISPATCH_METHOD, nullptr, VT_EMPTY, nullptr);
}

LPDISPATCH GetObjectOf(LPDISPATCH dispatch, DISPID dispid, const VARIANT& argument)
{
    if (!dispatch)
        return nullptr;
    VARIANT v;
    Invoke(dispatch, dispid, DISPATCH_METHOD, &argument, VT_DISPATCH, &v);
    return v.pdispVal;   // the reference the result held passes to the caller
}

} // namespace mo::drivers

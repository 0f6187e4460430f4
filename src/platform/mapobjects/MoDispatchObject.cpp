// Base of the map-object automation objects.
#include "platform/mapobjects/MoDispatchObject.h"

#include "platform/com/Bstr.h"

#include <strings.h>


namespace mo {

// ---------------------------------------------------------------------------
// Args
// ---------------------------------------------------------------------------
const VARIANT& Args::PutValue() const
{
    // Checks cArgs itself because m_count leaves the put value out: a plain put has cArgs 1 and
    // m_count 0. A call that is not a put fails here too.
    if (!m_put || !m_params || m_params->cArgs == 0)
        throw InvokeFailure{DISP_E_PARAMNOTFOUND};
    // The put value is the named DISPID_PROPERTYPUT argument, stored at rgvarg[0].
    return Deref(m_params->rgvarg[0]);
}

bool Args::Has(UINT index) const
{
    if (index >= m_count)
        return false;
    // At has already followed a VT_BYREF | VT_VARIANT wrapper, so a missing-argument marker passed
    // inside one is recognised as well.
    const VARIANT& v = At(index);
    // A missing optional argument is passed as VT_ERROR DISP_E_PARAMNOTFOUND.
    return !(v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

VARIANT& Args::Raw(UINT index) const
{
    if (index >= m_count)
        throw InvokeFailure{DISP_E_PARAMNOTFOUND, index};
    // Automation stores arguments last to first: with cArgs 3, index 0 reads rgvarg[2] and index 2
    // reads rgvarg[0]. Unlike At, this returns the slot without following a reference, so a member
    // can write through its pointer.
    return m_params->rgvarg[m_params->cArgs - 1 - index];
}

namespace {

// Converts into a fresh VARIANT and leaves the argument untouched. The caller owns the result and
// must clear it if vt holds a resource such as a BSTR.
VARIANT Convert(const VARIANT& source, VARTYPE vt, UINT index)
{
    VARIANT converted;
    VariantInit(&converted);
    // The conversion reads through a by-reference argument itself.
    const HRESULT hr = VariantChangeType(&converted, &source, 0, vt);
    // Overflow keeps its own code; other failures are reported as a type mismatch. The index
    // travels along for argErr, which Invoke fills for a mismatch but not for an overflow.
    if (FAILED(hr))
        throw InvokeFailure{hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH, index};
    return converted;
}

long ToLong(const VARIANT& v, UINT index)
{
    // VT_I4 holds no resource, so the converted copy needs no VariantClear; the same goes for
    // VT_R8 and VT_BOOL below.
    VARIANT c = Convert(v, VT_I4, index);
    return c.lVal;
}

double ToDouble(const VARIANT& v, UINT index)
{
    VARIANT c = Convert(v, VT_R8, index);
    return c.dblVal;
}

bool ToBool(const VARIANT& v, UINT index)
{
    VARIANT c = Convert(v, VT_BOOL, index);
    // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
    return c.boolVal != VARIANT_FALSE;
}

std::string ToText(const VARIANT& v, UINT index)
{
    if (v.vt == VT_BSTR)
        return BSTRToText(v.bstrVal).str();
    VARIANT c = Convert(v, VT_BSTR, index);
    std::string text = BSTRToText(c.bstrVal).str();
    // The BSTR made by Convert is owned here and can go only after its text has been copied out.
    VariantClear(&c);
    return text;
}

// Returns a borrowed pointer: no branch leaves the caller a reference to release. It inspects vt
// itself instead of calling Convert, so there is no converted copy to clear. A null VT_DISPATCH is
// accepted, but a null VT_UNKNOWN is a type mismatch.
IDispatch* ToObject(const VARIANT& v, UINT index)
{
    if (v.vt == VT_EMPTY || v.vt == VT_NULL)
        return nullptr;
    if (v.vt == VT_DISPATCH)
        return v.pdispVal;
    if (v.vt == (VT_BYREF | VT_DISPATCH))
        return v.ppdispVal ? *v.ppdispVal : nullptr;
    if (v.vt == VT_UNKNOWN && v.punkVal) {
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
            dispatch->Release();   // the argument keeps the object alive for the call
            return dispatch;
        }
    }
    throw InvokeFailure{DISP_E_TYPEMISMATCH, index};
}

} // namespace

long Args::Long(UINT index) const { return ToLong(At(index), index); }
double Args::Double(UINT index) const { return ToDouble(At(index), index); }
bool Args::Bool(UINT index) const { return ToBool(At(index), index); }
std::string Args::Text(UINT index) const { return ToText(At(index), index); }
IDispatch* Args::Object(UINT index) const { return ToObject(At(index), index); }
// The put forms read through PutValue and so fail with DISP_E_PARAMNOTFOUND when the call is not a
// put.
long Args::PutLong() const { return ToLong(PutValue(), 0); }
double Args::PutDouble() const { return ToDouble(PutValue(), 0); }
bool Args::PutBool() const { return ToBool(PutValue(), 0); }
std::string Args::PutText() const { return ToText(PutValue(), 0); }
IDispatch* Args::PutObject() const { return ToObject(PutValue(), 0); }

std::string VariantText(const VARIANT& value)
{
    return ToText(value, 0);
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------
namespace {
// Tells whether there is a result to fill. The VARIANT must come in initialised, because a vt
// other than VT_EMPTY is cleared as owned content; mo::drivers::Invoke meets this by zeroing its
// result.
bool Prepare(VARIANT* result)
{
    if (!result)
        return false;
    if (result->vt != VT_EMPTY)
        VariantClear(result);
    return true;
}
} // namespace

void ReturnLong(VARIANT* result, long value)
{
    if (Prepare(result)) {
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(value);
    }
}

void ReturnShort(VARIANT* result, short value)
{
    if (Prepare(result)) {
        result->vt = VT_I2;
        result->iVal = value;
    }
}

void ReturnDouble(VARIANT* result, double value)
{
    if (Prepare(result)) {
        result->vt = VT_R8;
        result->dblVal = value;
    }
}

void ReturnBool(VARIANT* result, bool value)
{
    if (Prepare(result)) {
        result->vt = VT_BOOL;
        result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
}

void ReturnText(VARIANT* result, const std::string& text)
{
    if (Prepare(result)) {
        result->vt = VT_BSTR;
        result->bstrVal = TextToBSTR(std::string_view(text));
    }
}

void ReturnObject(VARIANT* result, IDispatch* object)
{
    // Taken before the old result is cleared, since that may hold the last reference to this same
    // object. If result is null, ReturnNewObject releases it again and the count is unchanged.
    if (object)
        object->AddRef();
    ReturnNewObject(result, object);
}

void ReturnNewObject(VARIANT* result, IDispatch* object)
{
    if (!Prepare(result)) {
        // The reference was handed over, so it must be dropped here or the object would leak when
        // the caller wants no result.
        if (object)
            object->Release();
        return;
    }
    result->vt = VT_DISPATCH;
    result->pdispVal = object;
}

// ---------------------------------------------------------------------------
// CMoDispatchObject
// ---------------------------------------------------------------------------
HRESULT CMoDispatchObject::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    // Stores a CMoDispatchObject pointer in the void*, and FromDispatch casts back to exactly that
    // type; the two must stay in step.
    if (riid == IID_IMoObject) {
        *object = this;
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CMoDispatchObject::GetTypeInfoCount(UINT* count)
{
    if (count)
        *count = 0;
    return S_OK;
}

HRESULT CMoDispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CMoDispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* dispids)
{
    if (!names || !dispids || count == 0)
        return E_INVALIDARG;
    // names[0] is the member; later entries are its parameter names, which are not resolved. With
    // count 2 and a known member, dispids becomes its id followed by DISPID_UNKNOWN, and the
    // result is DISP_E_UNKNOWNNAME.
    for (UINT i = 0; i < count; ++i)
        dispids[i] = DISPID_UNKNOWN;
    const std::string name = OleTextToText(names[0]).str();
    for (const MemberName& member : Names()) {
        if (strcasecmp(member.name, name.c_str()) == 0) {
            dispids[0] = member.dispid;
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT CMoDispatchObject::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* excepInfo, UINT* argErr)
{
    DISPPARAMS empty;
    if (!params)
        params = &empty;
    // Keep the object alive while a member may release the caller's last reference.
    if (m_keepAlive)
        AddRef();
    // Packs a failure into EXCEPINFO with the class name in the source, for example
    // MapObjects2.Recordset. The BSTRs pass to the caller, who frees them.
    auto raise = [&](SCODE scode, const char* description) {
        if (excepInfo) {
            *excepInfo = EXCEPINFO();
            excepInfo->scode = scode;
            excepInfo->bstrSource = TextToBSTR(std::string_view(std::string("MapObjects2.") + ClassName()));
            excepInfo->bstrDescription = TextToBSTR(std::string_view(description));
        }
        return DISP_E_EXCEPTION;
    };
    HRESULT hr = S_OK;
    // Exceptions from Call become result codes here. Handler order matters: std::bad_alloc derives
    // from std::exception and would otherwise be reported as E_FAIL.
    try {
        Args args(params, flags);
        Call(dispid, flags, args, result);
    } catch (const InvokeFailure& failure) {
        if (argErr && (failure.hr == DISP_E_TYPEMISMATCH || failure.hr == DISP_E_PARAMNOTFOUND))
            *argErr = params->cArgs - 1 - failure.argument;
        hr = failure.hr;
    } catch (const Error& error) {
        hr = raise(error.Code(), error.what());
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        hr = raise(E_FAIL, error.what());
    }
    // This may destroy the object, so nothing after it touches a member; hr is a local.
    if (m_keepAlive)
        Release();
    return hr;
}

CMoDispatchObject* CMoDispatchObject::FromDispatch(IDispatch* dispatch)
{
    if (!dispatch)
        return nullptr;
    void* object = nullptr;
    if (FAILED(dispatch->QueryInterface(IID_IMoObject, &object)) || !object)
        return nullptr;
    auto* self = static_cast<CMoDispatchObject*>(object);
    self->Release();   // the caller's reference keeps it alive
    return self;
}

void CMoDispatchObject::NoMember()
{
    throw InvokeFailure{DISP_E_MEMBERNOTFOUND};
}

// ---------------------------------------------------------------------------
// DispatchRef
// ---------------------------------------------------------------------------
DispatchRef::DispatchRef(IDispatch* dispatch, bool addRef) : m_dispatch(dispatch)
{
    if (m_dispatch && addRef)
        m_dispatch->AddRef();
}

DispatchRef::~DispatchRef()
{
    if (m_dispatch)
        m_dispatch->Release();
}

DispatchRef::DispatchRef(const DispatchRef& other) : DispatchRef(other.m_dispatch, true) {}

DispatchRef& DispatchRef::operator=(const DispatchRef& other)
{
    if (this != &other) {
        // Adds the new reference before the old one is dropped, so the new object stays alive even
        // if that release sets off the destruction of others.
        if (other.m_dispatch)
            other.m_dispatch->AddRef();
        if (m_dispatch)
            m_dispatch->Release();
        m_dispatch = other.m_dispatch;
    }
    return *this;
}

} // namespace mo

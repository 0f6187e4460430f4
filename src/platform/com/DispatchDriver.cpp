/*
 * Calls automation objects by DISPID and turns failed calls into thrown exceptions. CallArgs
 * gathers the arguments in call order; InvokeRaw has Params turn them into the layout Invoke
 * expects, makes the call and converts the result to the wanted type. COleDispatchDriver holds the
 * IDispatch together with a flag that decides whether letting go of it also releases it.
 */
#include "platform/com/DispatchDriver.h"

#include "platform/com/ClassRegistry.h"

#include <algorithm>

namespace com_detail {

// Strings handed to OwnBstr live as long as this object, so it must outlast the Invoke call that
// reads them.
CallArgs::~CallArgs()
{
    for (BSTR b : m_bstrs)
        SysFreeString(b);
}

void CallArgs::Reserve(size_t count)
{
    // Up to count calls of Next then cause no reallocation, which would invalidate the references
    // Next returned earlier.
    m_args.reserve(count);
}

VARIANT& CallArgs::Next()
{
    m_args.emplace_back();
    VariantInit(&m_args.back());
    return m_args.back();
}

BSTR CallArgs::OwnBstr(BSTR text)
{
    m_bstrs.push_back(text);
    return text;
}

void CallArgs::CopyBack()
{
    for (auto& copyBack : m_copyBacks)
        copyBack();
}

// Call this once, after the last argument is added: the reversal is done in place, so a second
// call would restore the original order. The result points into this object and is valid only
// while it lives and gets no further arguments.
DISPPARAMS CallArgs::Params(bool propertyPut)
{
    // Invoke takes the arguments last first.
    std::reverse(m_args.begin(), m_args.end());
    DISPPARAMS params;
    params.rgvarg = m_args.empty() ? nullptr : m_args.data();
    params.cArgs = static_cast<UINT>(m_args.size());
    // A put names its new value, which the reversal has moved to the front. For item 5 set to v,
    // rgvarg is v, 5 with cArgs 2, and the one named id applies to v.
    if (propertyPut && !m_args.empty())
    {
        params.rgdispidNamedArgs = &m_putId;
        params.cNamedArgs = 1;
    }
    return params;
}

void BadArgument()
{
    // The argument list does not match its type string: a programming error of the caller.
    AfxThrowOleException(E_INVALIDARG);
}

} // namespace com_detail

// Adopts the pointer without AddRef; with autoRelease the caller's reference becomes the driver's.
COleDispatchDriver::COleDispatchDriver(LPDISPATCH dispatch, BOOL autoRelease)
    : m_lpDispatch(dispatch), m_bAutoRelease(autoRelease)
{
}

COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& other) : m_lpDispatch(other.m_lpDispatch)
{
    if (m_lpDispatch)
        m_lpDispatch->AddRef();
}

COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& other)
{
    if (this != &other)
    {
        // Taken before the release below, as both drivers may hold the same object and the release
        // could otherwise free it.
        if (other.m_lpDispatch)
            other.m_lpDispatch->AddRef();
        ReleaseDispatch();
        m_lpDispatch = other.m_lpDispatch;
        // The reference was added here, so this driver must release it whatever the other's flag
        // says.
        m_bAutoRelease = TRUE;
    }
    return *this;
}

COleDispatchDriver::~COleDispatchDriver()
{
    ReleaseDispatch();
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error)
{
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (SUCCEEDED(hr))
        hr = OleRun(unknown);
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(hr))
        hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    // The query gave dispatch a reference of its own, so the creation reference goes back on
    // success and failure alike.
    if (unknown)
        unknown->Release();
    if (FAILED(hr) || dispatch == nullptr)
    {
        if (error)
            error->m_sc = FAILED(hr) ? hr : E_NOINTERFACE;
        return FALSE;
    }
    // The previously attached object is let go only here, so a failed creation leaves it attached.
    AttachDispatch(dispatch, TRUE);
    return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(const char* progId, COleException* error)
{
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr))
    {
        if (error)
            error->m_sc = hr;
        return FALSE;
    }
    return CreateDispatch(clsid, error);
}

void COleDispatchDriver::AttachDispatch(LPDISPATCH dispatch, BOOL autoRelease)
{
    ReleaseDispatch();
    m_lpDispatch = dispatch;
    m_bAutoRelease = autoRelease;
}

LPDISPATCH COleDispatchDriver::DetachDispatch()
{
    // Nothing is released: a reference the driver held passes to the caller.
    LPDISPATCH dispatch = m_lpDispatch;
    m_lpDispatch = nullptr;
    return dispatch;
}

void COleDispatchDriver::ReleaseDispatch()
{
    if (m_lpDispatch && m_bAutoRelease)
        m_lpDispatch->Release();
    m_lpDispatch = nullptr;
}

// Takes over the strings in info and frees them on both paths, so the caller must not free them
// again.
void AfxThrowInvokeFailure(HRESULT hr, EXCEPINFO& info)
{
    if (hr != DISP_E_EXCEPTION)
    {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        AfxThrowOleException(hr);
    }
    // The object may postpone filling info until it is needed; this has to run before the fields
    // are read.
    if (info.pfnDeferredFillIn)
        info.pfnDeferredFillIn(&info);
    auto* e = new COleDispatchException(BSTRToText(info.bstrDescription), info.dwHelpContext, info.wCode);
    e->m_strSource = BSTRToText(info.bstrSource);
    e->m_strHelpFile = BSTRToText(info.bstrHelpFile);
    // An error is identified by wCode or by scode. A wCode of 1004 leaves m_scError at 0, while a
    // wCode of 0 stores scode.
    e->m_scError = info.wCode ? 0 : info.scode;
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    throw e;
}

void COleDispatchDriver::InvokeRaw(DISPID dispid, WORD flags, VARTYPE vtRet, com_detail::CallArgs& args, VARIANT& result)
{
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPPARAMS params = args.Params(put);
    EXCEPINFO info;
    UINT argErr = 0;
    VariantInit(&result);
    // An object must be attached. A null result pointer tells it that no return value is wanted.
    HRESULT hr = m_lpDispatch->Invoke(dispid, IID_NULL, 0, flags, &params, vtRet == VT_EMPTY ? nullptr : &result,
        &info, &argErr);
    if (FAILED(hr))
    {
        VariantClear(&result);
        AfxThrowInvokeFailure(hr, info);
    }
    // If VT_I4 is wanted and the object returns VT_I2, the value is converted in place. VT_VARIANT
    // accepts the type as it comes.
    if (vtRet != VT_EMPTY && vtRet != VT_VARIANT && result.vt != vtRet)
    {
        const HRESULT changed = VariantChangeType(&result, &result, 0, vtRet);
        if (FAILED(changed))
        {
            // The throw leaves the caller without a usable value, so whatever result still holds
            // is freed first.
            VariantClear(&result);
            AfxThrowOleException(changed);
        }
    }
}

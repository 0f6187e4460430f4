// The group renderer of a sheet's map layer.
#include "sheets/MoGroupRendererEx.h"

#include "platform/mapobjects/MoObjectFactory.h"

namespace {

// Looks a member up by name (system locale) and calls it as a method without arguments
// (user locale). Sets found to false when the object has no such member.
LPDISPATCH CallByName(LPDISPATCH object, const char16_t* name, bool& found)
{
    found = false;
    if (!object)
        return nullptr;
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID dispid = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid)))
        return nullptr;
    found = true;
    DISPPARAMS none;
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    if (FAILED(hr))
        AfxThrowOleException(hr);
    if (result.vt != VT_DISPATCH) {
        VariantClear(&result);
        return nullptr;
    }
    return result.pdispVal;   // the caller receives the result's reference
}

} // namespace

BOOL CMoGroupRendererEx::CreateGroup()
{
    mo::RegisterMapObjects();
    return CreateDispatch("MapObjects2.GroupRenderer");
}

LPDISPATCH CMoGroupRendererEx::GetMoDispatch(LPDISPATCH component)
{
    bool found = false;
    LPDISPATCH inner = CallByName(component, u"GetMoDispatch", found);
    // A component that answers any name may have the member and give no object back.
    return found && inner ? inner : component;
}

short CMoGroupRendererEx::AddRenderer(LPDISPATCH component)
{
    bool found = false;
    LPDISPATCH inner = CallByName(component, u"GetMoDispatch", found);
    LPDISPATCH member = found && inner ? inner : component;
    const short index = Add(member);
    if (found && inner)
        inner->Release();
    return index;
}

LPDISPATCH CMoGroupRendererEx::GetRenderer(short index)
{
    COleDispatchDriver member(CMoGroupRenderer::GetRenderer(index), TRUE);
    bool found = false;
    return CallByName(member.m_lpDispatch, u"GetORVRenderer", found);
}

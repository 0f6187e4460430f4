/*
 * Exposes a C++ object to COM clients through a separately allocated shell, so their interface
 * pointers outlive the object. While the object lives, XDispatch forwards calls and references to
 * it. The destructor disconnects the shell, which from then on counts the remaining references
 * itself and deletes itself when the last one goes. Member calls are looked up in the dispatch
 * map, given their arguments in natural order, and have their exceptions turned into HRESULTs.
 */
#include "platform/com/CmdTarget.h"

#include "platform/com/Bstr.h"

#include <exception>

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

CCmdTarget::CCmdTarget() : m_pShell(new CAutomationShell(this)) {}

// A count of 3 hands two client references to the shell, which lives on; a count of 0 or 1 makes
// the shell delete itself at once.
CCmdTarget::~CCmdTarget()
{
    // The creator's reference dies with the object; any other is a client's, whose interface
    // pointers must stay callable (and answer that the object is gone) until released.
    m_pShell->Disconnect(m_dwRef > 1 ? m_dwRef - 1 : 0);
    // Only forgets the pointer, since the shell now manages its own lifetime and may already be
    // deleted.
    m_pShell = nullptr;
}

// After this call the caller must not touch the shell unless clientRefs was above zero.
void CCmdTarget::CAutomationShell::Disconnect(ULONG clientRefs)
{
    m_dispatch.m_outer = nullptr;
    for (auto& part : m_parts)
        part->Disconnect();
    m_orphanRefs = clientRefs;
    if (clientRefs == 0)
        delete this;
}

ULONG CCmdTarget::CAutomationShell::OrphanRelease()
{
    // A surplus release is answered with 0 instead of wrapping the counter around.
    if (m_orphanRefs == 0)
        return 0;
    const ULONG left = --m_orphanRefs;
    if (left == 0)
        delete this;
    return left;
}

// The shell owns the part, so a client's pointer to it stays valid after the object dies;
// m_interfaces only borrows it. The address is taken before the move empties part.
void CCmdTarget::AdoptPart(REFIID iid, std::unique_ptr<CInterfacePart> part)
{
    m_interfaces.emplace_back(iid, part->AsUnknown());
    m_pShell->m_parts.push_back(std::move(part));
}

void CCmdTarget::EnableAutomation()
{
    m_bAutomation = TRUE;
}

// Without addRef the pointer is borrowed and the caller must not release it. Null until
// EnableAutomation has been called.
LPDISPATCH CCmdTarget::GetIDispatch(BOOL addRef)
{
    if (!m_bAutomation)
        return nullptr;
    if (addRef)
        ExternalAddRef();
    return m_pShell->Dispatch();
}

CCmdTarget* CCmdTarget::FromIDispatch(LPDISPATCH dispatch)
{
    // A gone object's shell answers null: it has no object any more.
    auto* part = dynamic_cast<XDispatch*>(dispatch);
    return part ? part->m_outer : nullptr;
}

DWORD CCmdTarget::InternalAddRef()
{
    return ++m_dwRef;
}

DWORD CCmdTarget::InternalRelease()
{
    if (m_dwRef == 0)
        return 0;
    // Kept in a local because OnFinalRelease may delete this object.
    const DWORD left = --m_dwRef;
    if (left == 0)
        OnFinalRelease();
    return left;
}

HRESULT CCmdTarget::InternalQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    IUnknown* part = GetInterface(iid);
    *object = part;
    if (part == nullptr)
        return E_NOINTERFACE;
    // GetInterface adds no reference, so it is added here, on the one count that the object's
    // interfaces share.
    InternalAddRef();
    return S_OK;
}

// Requires an object made with new.
void CCmdTarget::OnFinalRelease()
{
    delete this;
}

LPUNKNOWN CCmdTarget::GetInterface(REFIID iid)
{
    if (m_bAutomation && (iid == IID_IUnknown || iid == IID_IDispatch))
        return m_pShell->Dispatch();
    // The first entry with a matching id wins. A null part stands for the object's own dispatch
    // interface, and yields nothing while automation is off.
    for (const auto& [id, part] : m_interfaces)
        if (id == iid)
            return part ? part : (m_bAutomation ? static_cast<IUnknown*>(m_pShell->Dispatch()) : nullptr);
    return nullptr;
}

void CCmdTarget::AddInterface(REFIID iid, IUnknown* part)
{
    m_interfaces.emplace_back(iid, part);
}

void CCmdTarget::SetNotSupported()
{
    AfxThrowOleDispatchExceptionSc(CTL_E_SETNOTSUPPORTED, ComErrorText(CTL_E_SETNOTSUPPORTED));
}

void CCmdTarget::GetNotSupported()
{
    AfxThrowOleDispatchExceptionSc(CTL_E_GETNOTSUPPORTED, ComErrorText(CTL_E_GETNOTSUPPORTED));
}

// Finds the entry, checks the call's form, reorders the arguments and runs the entry. A failure
// HRESULT from the entry is passed on as it is; only exceptions become DISP_E_EXCEPTION.
HRESULT CCmdTarget::InvokeMember(DISPID dispid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
    UINT* argErr)
{
    const CDispatchMap* map = GetDispatchMap();
    const CDispatchEntry* entry = map ? map->Find(dispid) : nullptr;
    if (entry == nullptr)
        return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none;
    if (params == nullptr)
        params = &none;
    if (params->cArgs > 0 && params->rgvarg == nullptr)
        return E_INVALIDARG;

    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put)
    {
        // A property put names exactly one argument, the new value. None, or one with another id,
        // gives DISP_E_PARAMNOTOPTIONAL; two or more give DISP_E_NONAMEDARGS.
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return params->cNamedArgs > 1 ? DISP_E_NONAMEDARGS : DISP_E_PARAMNOTOPTIONAL;
        if (entry->isMethod)
            return DISP_E_MEMBERNOTFOUND;
    }
    else
    {
        if (params->cNamedArgs != 0)
            return DISP_E_NONAMEDARGS;
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
            return E_INVALIDARG;
    }

    // Positional arguments stand after the named ones, last first.
    com_detail::DispatchCall call;
    call.argErr = argErr;
    // For a call f(a, b, c) rgvarg holds c, b, a; args becomes a, b, c and rgIndex 2, 1, 0, the
    // positions in the caller's array.
    for (UINT i = params->cArgs; i > params->cNamedArgs; --i)
    {
        call.args.push_back(&params->rgvarg[i - 1]);
        call.rgIndex.push_back(i - 1);
    }
    if (put)
    {
        // The new value stands first in rgvarg but goes last in args: setting p(i) = v arrives as
        // v, i and is passed on as i, v.
        call.args.push_back(&params->rgvarg[0]);
        call.rgIndex.push_back(0);
    }

    // Initialised, not cleared: anything the caller left in result is overwritten without being
    // freed.
    if (result)
        VariantInit(result);
    try
    {
        if (put)
        {
            // SetNotSupported leaves by an exception, so a put on a read-only property ends in the
            // handlers below.
            if (!entry->set)
                SetNotSupported();
            return entry->set(this, call, nullptr);
        }
        // Methods and property reads share this one path.
        return entry->get(this, call, result);
    }
    catch (CException* e)
    {
        COleDispatchException::Process(excepInfo, e);
        // Caught by pointer, so it has to be deleted here, after its details were copied out.
        e->Delete();
    }
    catch (const _com_error& e)
    {
        if (excepInfo)
        {
            *excepInfo = EXCEPINFO();
            excepInfo->scode = e.Error();
            // The description is a new BSTR that the caller of Invoke has to free.
            excepInfo->bstrDescription = TextToBSTR(e.ErrorMessage());
        }
    }
    catch (const std::exception& e)
    {
        if (excepInfo)
        {
            *excepInfo = EXCEPINFO();
            excepInfo->scode = E_FAIL;
            excepInfo->bstrDescription = TextToBSTR(e.what());
        }
    }
    // Reached only after an exception; frees whatever the entry had already stored.
    if (result)
        VariantClear(result);
    return DISP_E_EXCEPTION;
}

HRESULT CCmdTarget::MemberIDsOfNames(LPOLESTR* names, UINT count, DISPID* dispids)
{
    if (names == nullptr || dispids == nullptr || count == 0)
        return E_INVALIDARG;
    const CDispatchMap* map = GetDispatchMap();
    const CDispatchEntry* entry = map ? map->Find(OleTextToText(names[0])) : nullptr;
    dispids[0] = entry ? entry->dispid : DISPID_UNKNOWN;
    // Parameter names are not known: the map carries no parameter names.
    for (UINT i = 1; i < count; ++i)
        dispids[i] = DISPID_UNKNOWN;
    // Succeeds only for a single known name. Asking for a known member plus one parameter name
    // still fills in the member's id, but returns DISP_E_UNKNOWNNAME.
    return entry && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

// --- XDispatch --------------------------------------------------------------------------

HRESULT CCmdTarget::XDispatch::QueryInterface(REFIID riid, void** object)
{
    if (m_outer)
        return m_outer->ExternalQueryInterface(riid, object);
    if (object == nullptr)
        return E_POINTER;
    // A gone object still answers for its IDispatch, so that clients can release it.
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *object = this;
        m_shell->OrphanAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CCmdTarget::XDispatch::AddRef()
{
    // The count moves from the object to the shell on disconnection, where it goes on from the
    // number of client references.
    return m_outer ? m_outer->ExternalAddRef() : m_shell->OrphanAddRef();
}

ULONG CCmdTarget::XDispatch::Release()
{
    // This XDispatch is part of the shell, so it may no longer exist once OrphanRelease returns.
    return m_outer ? m_outer->ExternalRelease() : m_shell->OrphanRelease();
}

HRESULT CCmdTarget::XDispatch::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CCmdTarget::XDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CCmdTarget::XDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* dispids)
{
    if (!m_outer)
        return CO_E_OBJNOTCONNECTED;
    return m_outer->MemberIDsOfNames(names, count, dispids);
}

HRESULT CCmdTarget::XDispatch::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
    EXCEPINFO* excepInfo, UINT* argErr)
{
    if (!m_outer) {
        // Leaves the client a valid empty result that it can clear as usual, even though no call
        // took place.
        if (result)
            VariantInit(result);
        return CO_E_OBJNOTCONNECTED;
    }
    return m_outer->InvokeMember(dispid, flags, params, result, excepInfo, argErr);
}

// CCmdTarget: the base of automation objects (dispatch map, reference count, interfaces).
#pragma once

#include "platform/com/ComError.h"
#include "platform/com/DispatchMap.h"
#include "platform/com/OleException.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/Object.h"

#include <utility>
#include <vector>

/// Base of the classes that expose automation. A new object holds one reference, its
/// creator's; the last ExternalRelease calls OnFinalRelease, which deletes the object.
/// After EnableAutomation the object answers IDispatch from its dispatch map
/// (GetDispatchMap); further interfaces come from AddInterface.
class CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget();
    ~CCmdTarget() override;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    /// Makes the object answer IDispatch (called by constructors of automation classes).
    void EnableAutomation();
    BOOL IsAutomationEnabled() const { return m_bAutomation; }

    /// The object's IDispatch (not owned; with addRef a reference is added for the
    /// caller); null when automation is not enabled.
    LPDISPATCH GetIDispatch(BOOL addRef);
    /// The object behind an IDispatch that GetIDispatch handed out; null for null or for
    /// any other object's interface.
    static CCmdTarget* FromIDispatch(LPDISPATCH dispatch);

    DWORD InternalAddRef();
    DWORD InternalRelease();
    HRESULT InternalQueryInterface(REFIID iid, void** object);
    DWORD ExternalAddRef() { return InternalAddRef(); }
    DWORD ExternalRelease() { return InternalRelease(); }
    HRESULT ExternalQueryInterface(REFIID iid, void** object) { return InternalQueryInterface(iid, object); }

    /// Runs when the last reference is released; deletes the object.
    virtual void OnFinalRelease();

    /// The members reached through IDispatch; null when the class has none.
    virtual const CDispatchMap* GetDispatchMap() const { return nullptr; }
    /// The part that answers iid (not AddRef'd), or null: IUnknown and IDispatch (with
    /// automation enabled), then the ids added with AddInterface.
    virtual LPUNKNOWN GetInterface(REFIID iid);
    /// Adds an interface-map entry: iid answered by part (a nested interface of this
    /// object, whose lifetime is the object's), or by the object's IDispatch when part is null.
    void AddInterface(REFIID iid, IUnknown* part = nullptr);

    /// Automation errors a member raises for a put of a read-only property and a get of
    /// a write-only one (DISP_E_EXCEPTION with CTL_E_SETNOTSUPPORTED / CTL_E_GETNOTSUPPORTED).
    [[noreturn]] static void SetNotSupported();
    [[noreturn]] static void GetNotSupported();

    /// Calls a member of the dispatch map (what IDispatch::Invoke does).
    HRESULT InvokeMember(DISPID dispid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
        UINT* argErr);
    /// Maps a member name to its DISPID (what IDispatch::GetIDsOfNames does).
    HRESULT MemberIDsOfNames(LPOLESTR* names, UINT count, DISPID* dispids);

    /// The reference count (for diagnostics and tests).
    DWORD m_dwRef = 1;

protected:
    /// The object's IDispatch: every call goes to the object.
    class XDispatch final : public IDispatch
    {
    public:
        explicit XDispatch(CCmdTarget* outer) : m_outer(outer) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetTypeInfoCount(UINT* count) override;
        HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
        HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override;
        HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
            EXCEPINFO* excepInfo, UINT* argErr) override;
        CCmdTarget* m_outer;
    };

    XDispatch m_xDispatch{this};

private:
    BOOL m_bAutomation = FALSE;
    std::vector<std::pair<IID, IUnknown*>> m_interfaces;
};

/// Base of a dual interface implemented as a nested part of a CCmdTarget: IUnknown goes
/// to the object's external reference count and QueryInterface, IDispatch to the object's
/// dispatch map. Itf is the dual interface (derived from IDispatch).
template <class Itf>
class CDualInterfacePart : public Itf
{
public:
    explicit CDualInterfacePart(CCmdTarget* outer) : m_outer(outer) {}

    HRESULT QueryInterface(REFIID riid, void** object) override { return m_outer->ExternalQueryInterface(riid, object); }
    ULONG AddRef() override { return m_outer->ExternalAddRef(); }
    ULONG Release() override { return m_outer->ExternalRelease(); }
    HRESULT GetTypeInfoCount(UINT* count) override { return Dispatch()->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return Dispatch()->GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override
    {
        return Dispatch()->GetIDsOfNames(riid, names, count, lcid, dispids);
    }
    HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
        EXCEPINFO* excepInfo, UINT* argErr) override
    {
        return Dispatch()->Invoke(dispid, riid, lcid, flags, params, result, excepInfo, argErr);
    }

protected:
    /// Runs one method of the dual interface. It always answers S_OK: an exception of
    /// the body is not passed to the client but becomes the thread's error record
    /// (GetErrorInfo) with the interface id iid and the exception's text.
    template <class Body>
    HRESULT DualCall(REFIID iid, Body&& body)
    {
        try
        {
            SetErrorInfo(0, nullptr);
            body();
        }
        catch (CException* e)
        {
            SetErrorRecord(iid, nullptr, e->GetErrorMessage());
            e->Delete();
        }
        catch (const _com_error& e)
        {
            SetErrorRecord(iid, nullptr, e.ErrorMessage());
        }
        catch (const std::exception& e)
        {
            SetErrorRecord(iid, nullptr, e.what());
        }
        return S_OK;
    }

    IDispatch* Dispatch() { return m_outer->GetIDispatch(FALSE); }

    CCmdTarget* m_outer;
};

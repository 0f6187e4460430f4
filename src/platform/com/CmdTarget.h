// CCmdTarget: the base of automation objects (dispatch map, reference count, interfaces).
#pragma once

#include "platform/com/ComError.h"
#include "platform/com/DispatchMap.h"
#include "platform/com/OleException.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/Object.h"

#include <memory>
#include <utility>
#include <vector>

/// An interface part whose lifetime the object's automation shell manages (see
/// CCmdTarget::AdoptInterface): it outlives the object while clients hold it, and is told when
/// the object goes away.
class CInterfacePart
{
public:
    virtual ~CInterfacePart() = default;
    /// The part as the interface handed to clients.
    virtual IUnknown* AsUnknown() = 0;
    /// The object is gone: every later call answers CO_E_OBJNOTCONNECTED.
    virtual void Disconnect() = 0;
};

/// Base of the classes that expose automation. A new object holds one reference, its
/// creator's; the last ExternalRelease calls OnFinalRelease, which deletes the object.
/// After EnableAutomation the object answers IDispatch from its dispatch map
/// (GetDispatchMap); further interfaces come from AddInterface and AdoptInterface.
///
/// An owner may also delete the object directly while clients still hold interfaces of it
/// (an object group deleted from its layer while a script holds the group). The interfaces
/// handed out then stay valid as empty shells: their calls answer CO_E_OBJNOTCONNECTED and
/// their last Release frees them, so a client never reaches freed memory.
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
    /// Adds an interface-map entry answered by a part that the object's automation shell
    /// owns, so that the part outlives the object while clients hold it. Returns the part.
    template <class Part>
    Part* AdoptInterface(REFIID iid, std::unique_ptr<Part> part)
    {
        Part* raw = part.get();
        AdoptPart(iid, std::move(part));
        return raw;
    }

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

    class CAutomationShell;
    /// The shell that holds the interfaces handed out (never null while the object lives).
    CAutomationShell* GetAutomationShell() const { return m_pShell; }

protected:
    /// The object's IDispatch: every call goes to the object while it lives.
    class XDispatch final : public IDispatch
    {
    public:
        XDispatch(CCmdTarget* outer, CAutomationShell* shell) : m_outer(outer), m_shell(shell) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetTypeInfoCount(UINT* count) override;
        HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
        HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override;
        HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
            EXCEPINFO* excepInfo, UINT* argErr) override;
        CCmdTarget* m_outer;       // null once the object is gone
        CAutomationShell* m_shell; // owns this part
    };

private:
    void AdoptPart(REFIID iid, std::unique_ptr<CInterfacePart> part);

    BOOL m_bAutomation = FALSE;
    std::vector<std::pair<IID, IUnknown*>> m_interfaces;
    CAutomationShell* m_pShell;
};

/// The heap part of an automation object that clients' interface pointers point into. While
/// the object lives, references count on the object; once it is gone, on the shell, which
/// frees itself with the last one.
class CCmdTarget::CAutomationShell
{
public:
    explicit CAutomationShell(CCmdTarget* outer) : m_dispatch(outer, this) {}
    CAutomationShell(const CAutomationShell&) = delete;
    CAutomationShell& operator=(const CAutomationShell&) = delete;

    XDispatch* Dispatch() { return &m_dispatch; }
    /// The object is being destroyed; clientRefs references are still held by clients.
    /// Frees the shell at once when there are none.
    void Disconnect(ULONG clientRefs);
    bool IsConnected() const { return m_dispatch.m_outer != nullptr; }
    /// References of a disconnected shell.
    ULONG OrphanAddRef() { return ++m_orphanRefs; }
    ULONG OrphanRelease();

private:
    friend class CCmdTarget;
    ~CAutomationShell() = default;

    XDispatch m_dispatch;
    std::vector<std::unique_ptr<CInterfacePart>> m_parts;
    ULONG m_orphanRefs = 0;
};

/// Base of a dual interface implemented as a part of a CCmdTarget: IUnknown goes to the
/// object's external reference count and QueryInterface, IDispatch to the object's dispatch
/// map. Itf is the dual interface (derived from IDispatch). A part handed to AdoptInterface
/// outlives the object while clients hold it; a part kept as a member of the object dies
/// with it.
template <class Itf>
class CDualInterfacePart : public Itf, public CInterfacePart
{
public:
    explicit CDualInterfacePart(CCmdTarget* outer) : m_outer(outer), m_shell(outer->GetAutomationShell()) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (m_outer)
            return m_outer->ExternalQueryInterface(riid, object);
        return m_shell->Dispatch()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return m_outer ? m_outer->ExternalAddRef() : m_shell->OrphanAddRef(); }
    ULONG Release() override { return m_outer ? m_outer->ExternalRelease() : m_shell->OrphanRelease(); }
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

    IUnknown* AsUnknown() override { return static_cast<Itf*>(this); }
    void Disconnect() override { m_outer = nullptr; }

protected:
    /// Runs one method of the dual interface. It always answers S_OK while the object
    /// lives: an exception of the body is not passed to the client but becomes the thread's
    /// error record (GetErrorInfo) with the interface id iid and the exception's text. Once
    /// the object is gone it answers CO_E_OBJNOTCONNECTED without running the body.
    template <class Body>
    HRESULT DualCall(REFIID iid, Body&& body)
    {
        if (m_outer == nullptr)
            return CO_E_OBJNOTCONNECTED;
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

    IDispatch* Dispatch() { return m_shell->Dispatch(); }

    CCmdTarget* m_outer;                        // null once the object is gone
    CCmdTarget::CAutomationShell* m_shell;      // outlives the object while clients hold it
};

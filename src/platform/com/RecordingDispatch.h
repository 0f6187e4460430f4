// CRecordingDispatch: a dispatch object that keeps a property bag and logs every call.
#pragma once

#include "platform/com/ClassRegistry.h"
#include "platform/com/OleVariant.h"
#include "platform/com/RefCounted.h"
#include "platform/com/Unknown.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// An object driven only by DISPID or name: a property put stores the value, a get
/// answers it; every call is logged with its DISPID, name, flags and arguments. Answers
/// can be scripted per DISPID. Unknown DISPIDs answer VT_EMPTY, or DISP_E_MEMBERNOTFOUND
/// once the object is strict. Reference-counted: a new object holds one reference.
class CRecordingDispatch : public CRefCounted<IDispatch>
{
public:
    /// One received call. Arguments stand in natural order (a put's value last); by-reference
    /// arguments are logged as the values they pointed at when the call came in.
    struct Call
    {
        DISPID dispid = DISPID_UNKNOWN;
        CString name;
        WORD flags = 0;
        std::vector<COleVariant> args;
    };

    /// A scripted member: receives the call as logged and the raw parameters (to fill
    /// by-reference arguments); writes the result (may be null) and answers an HRESULT.
    using Handler = std::function<HRESULT(CRecordingDispatch& self, const Call& call, DISPPARAMS* params,
        VARIANT* result, EXCEPINFO* excepInfo)>;

    /// A new object with one reference for the caller. className labels it in the log.
    [[nodiscard]] static CRecordingDispatch* Create(const char* className = "");
    /// The recording object behind an interface, or null for any other object.
    static CRecordingDispatch* FromIDispatch(IDispatch* dispatch);

    /// Name lookup: name (without regard to case) answers dispid.
    CRecordingDispatch& DefineName(const char* name, DISPID dispid);
    /// Unknown names get new DISPIDs (from 1000 up) instead of DISP_E_UNKNOWNNAME.
    void SetAcceptAnyName(bool accept) { m_acceptAnyName = accept; }
    /// Strict: a DISPID without a name, bag value, result or handler answers
    /// DISP_E_MEMBERNOTFOUND.
    void SetStrict(bool strict) { m_strict = strict; }

    /// The bag: seeds or reads a property value (no arguments).
    void SetProperty(DISPID dispid, const VARIANT& value);
    bool HasProperty(DISPID dispid) const;
    /// The stored value; VT_EMPTY when none.
    COleVariant GetProperty(DISPID dispid) const;

    /// A fixed answer for method calls and gets of dispid.
    void SetResult(DISPID dispid, const VARIANT& result);
    /// A scripted member; it takes precedence over the bag and fixed answers.
    void OnCall(DISPID dispid, Handler handler);
    /// Calls of dispid fail: with DISP_E_EXCEPTION and the description when one is
    /// given (the EXCEPINFO's scode is hr), otherwise with hr itself.
    void FailWith(DISPID dispid, HRESULT hr, const char* description = nullptr);
    /// Another interface id the object answers (as its IDispatch).
    void AddInterfaceId(REFIID iid) { m_extraIids.push_back(iid); }

    const std::vector<Call>& Calls() const { return m_calls; }
    std::vector<Call> CallsTo(DISPID dispid) const;
    size_t CountCalls(DISPID dispid) const;
    void ClearLog() { m_calls.clear(); }
    const CString& ClassName() const { return m_className; }

    // IUnknown, IDispatch
    HRESULT QueryInterface(REFIID riid, void** object) override;
    using IDispatch::QueryInterface;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
        EXCEPINFO* excepInfo, UINT* argErr) override;

protected:
    explicit CRecordingDispatch(const char* className);
    ~CRecordingDispatch() override;

private:
    struct Failure
    {
        HRESULT hr;
        CString description;
        bool asException;
    };

    bool IsKnown(DISPID dispid) const;
    CString NameOf(DISPID dispid) const;
    static std::string BagKey(DISPID dispid, const std::vector<COleVariant>& index);

    CString m_className;
    std::map<std::string, DISPID> m_names; // lower-case name -> DISPID
    std::map<std::string, COleVariant> m_bag;
    std::map<DISPID, COleVariant> m_results;
    std::map<DISPID, Handler> m_handlers;
    std::map<DISPID, Failure> m_failures;
    std::vector<IID> m_extraIids;
    std::vector<Call> m_calls;
    bool m_acceptAnyName = false;
    bool m_strict = false;
    DISPID m_nextName = 1000;
};

/// Registers a ProgID whose objects are recording objects, for as long as it lives, and
/// keeps (with a reference each) the objects created through it so that tests can look
/// at what they received. configure (may be empty) prepares each new object.
class CRecordingClass
{
public:
    CRecordingClass(const char* progId, std::function<void(CRecordingDispatch&)> configure = {});
    CRecordingClass(const CRecordingClass&) = delete;
    CRecordingClass& operator=(const CRecordingClass&) = delete;
    ~CRecordingClass();

    const std::vector<CRecordingDispatch*>& Instances() const { return m_state->instances; }
    /// The last object created, or null.
    CRecordingDispatch* Last() const { return m_state->instances.empty() ? nullptr : m_state->instances.back(); }
    const CLSID& GetCLSID() const { return m_registration->GetCLSID(); }

private:
    struct State
    {
        std::vector<CRecordingDispatch*> instances;
    };
    std::shared_ptr<State> m_state;
    std::unique_ptr<CScopedProgID> m_registration;
};

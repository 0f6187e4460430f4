// The process-wide registry of creatable object classes, by class id and by ProgID.
#pragma once

#include "platform/com/Unknown.h"

#include <functional>

/// Makes a new object: on success *object holds it with one reference for the caller.
/// A failure HRESULT is passed on to the creator.
using ComClassFactory = std::function<HRESULT(IUnknown** object)>;

/// Registers a class under its class id and (when progId is not null) a ProgID;
/// ProgIDs compare without regard to case. A later registration of the same id or
/// ProgID replaces the earlier one.
void RegisterComClass(REFCLSID clsid, const char* progId, ComClassFactory factory);
/// Registers a ProgID with a class id derived from the ProgID's text (the same text
/// always gives the same id); returns that id.
CLSID RegisterProgID(const char* progId, ComClassFactory factory);
/// Convenience form: the factory returns the new object (one reference) or null.
CLSID RegisterProgID(const char* progId, std::function<IUnknown*()> factory);
/// Removes a registration; nothing happens when there is none.
void UnregisterComClass(REFCLSID clsid);
void UnregisterProgID(const char* progId);
/// True when the ProgID is registered.
bool IsProgIDRegistered(const char* progId);

/// The class id of a ProgID; CO_E_CLASSSTRING (and CLSID_NULL) when it is not registered.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid);
/// The ProgID of a class id; REGDB_E_CLASSNOTREG when none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, CString& progId);
/// Creates an object of a registered class and asks it for riid. REGDB_E_CLASSNOTREG for
/// an unknown class, CLASS_E_NOAGGREGATION when outer is given, the factory's failure, or
/// E_NOINTERFACE. The context is not used: every class runs in the process.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
/// Puts an object into its running state; objects here always run (S_OK; E_INVALIDARG for null).
HRESULT OleRun(IUnknown* object);

/// Registers a ProgID for the lifetime of the object and restores what was registered
/// before (tests use it to install stand-ins).
class CScopedProgID
{
public:
    CScopedProgID(const char* progId, ComClassFactory factory);
    CScopedProgID(const char* progId, std::function<IUnknown*()> factory);
    CScopedProgID(const CScopedProgID&) = delete;
    CScopedProgID& operator=(const CScopedProgID&) = delete;
    ~CScopedProgID();

    const CLSID& GetCLSID() const { return m_clsid; }

private:
    CString m_progId;
    CLSID m_clsid;
    bool m_hadPrevious = false;
    CLSID m_previousClsid;
    ComClassFactory m_previous;
};

// The reference-counted object interfaces IUnknown and IDispatch, and GUID texts.
#pragma once

#include "platform/com/OleTypes.h"
#include "platform/mfc/String.h"

struct ITypeInfo; // no type libraries here: GetTypeInfo answers E_NOTIMPL

/// Base of every object interface. An object is freed by its last Release.
struct IUnknown
{
    /// Asks for another interface of the same object; on success *object holds it with
    /// a reference added; otherwise *object is null and E_NOINTERFACE is returned.
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    /// Adds a reference; returns the new count (for diagnostics only).
    virtual ULONG AddRef() = 0;
    /// Gives a reference back; the object frees itself when the count reaches 0.
    virtual ULONG Release() = 0;

    /// Typed QueryInterface for interfaces that carry their id as `Iid()`.
    template <class I>
    HRESULT QueryInterface(I** object)
    {
        return QueryInterface(I::Iid(), reinterpret_cast<void**>(object));
    }

    static const IID& Iid() { return IID_IUnknown; }

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

/// Late-bound access to an object's members by DISPID; names map to DISPIDs.
struct IDispatch : IUnknown
{
    using IUnknown::QueryInterface;

    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    /// Maps names to DISPIDs. The first name is a member; further names would be its
    /// parameters. Unknown names give DISP_E_UNKNOWNNAME and DISPID_UNKNOWN in their slot.
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) = 0;
    /// Calls a member. flags: DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT,
    /// DISPATCH_PROPERTYPUTREF. result and excepInfo and argErr may be null. Returns
    /// DISP_E_MEMBERNOTFOUND for an unknown DISPID, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH
    /// (with *argErr the index of the argument in params->rgvarg), DISP_E_PARAMNOTFOUND, or
    /// DISP_E_EXCEPTION with *excepInfo filled.
    virtual HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
        EXCEPINFO* excepInfo, UINT* argErr) = 0;

    static const IID& Iid() { return IID_IDispatch; }

protected:
    ~IDispatch() = default;
};
typedef IDispatch* LPDISPATCH;

/// The registry text of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
CString GuidToText(REFGUID guid);
/// Parses a GUID text with or without braces; FALSE (and GUID_NULL) when malformed.
BOOL GuidFromText(const char* text, GUID& guid);
/// Writes the braced text into buffer (at least 39 characters); returns the characters
/// written including the terminator, 0 when the buffer is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
/// Parses a braced GUID text; CO_E_CLASSSTRING when malformed.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
/// Same as CLSIDFromString, for interface ids.
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

// Base of the map-object automation objects: reference counting, name lookup and Invoke by
// DISPID over the engine, with helpers for arguments and results.
#pragma once

#include "platform/com/RefCounted.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/mapobjects/MoTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace mo {

/// Interface id that answers the implementing CMoDispatchObject itself, so that objects
/// handed back by a caller (a shape, a table description, a geo dataset) are recognised.
inline constexpr IID IID_IMoObject = MakeGuid("5B1E8F2A-7C3D-4E61-9A0B-2F4C6D8E1A37");

/// One named member of an object.
struct MemberName
{
    const char* name;
    DISPID dispid;
};

/// A failure with a plain result code (not an automation exception): unknown member,
/// wrong argument count or type.
struct InvokeFailure
{
    HRESULT hr;
    UINT argument = 0;
};

/// The arguments of one call in their natural order (the first argument is index 0).
class Args
{
public:
    Args(DISPPARAMS* params, WORD flags) : m_params(params)
    {
        m_put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        const UINT total = params ? params->cArgs : 0;
        m_count = m_put && total > 0 ? total - 1 : total;
    }
    /// Number of positional arguments (a property put's value not counted).
    UINT Count() const { return m_count; }
    /// Whether the call is a property put (or put-ref).
    bool IsPut() const { return m_put; }
    /// The value of a property put.
    const VARIANT& PutValue() const;
    /// The argument at a position, by-reference arguments followed; throws
    /// DISP_E_PARAMNOTFOUND when it is missing.
    const VARIANT& At(UINT index) const
    {
        if (index >= m_count)
            throw InvokeFailure{DISP_E_PARAMNOTFOUND, index};
        return Deref(m_params->rgvarg[m_params->cArgs - 1 - index]);
    }
    bool Has(UINT index) const;
    /// Typed access through the automation conversions; DISP_E_TYPEMISMATCH when the
    /// value does not convert.
    long Long(UINT index) const;
    double Double(UINT index) const;
    bool Bool(UINT index) const;
    std::string Text(UINT index) const;
    /// The object argument (null for VT_EMPTY, VT_NULL or a null object); not AddRef'd.
    IDispatch* Object(UINT index) const;
    /// Same conversions for the value of a property put.
    long PutLong() const;
    double PutDouble() const;
    bool PutBool() const;
    std::string PutText() const;
    IDispatch* PutObject() const;
    /// The raw argument, by reference or not (for output arguments and arrays).
    VARIANT& Raw(UINT index) const;

    /// Throws DISP_E_BADPARAMCOUNT unless the count is within [min, max].
    void Expect(UINT min, UINT max) const
    {
        if (m_count < min || m_count > max)
            throw InvokeFailure{DISP_E_BADPARAMCOUNT};
    }

private:
    static const VARIANT& Deref(const VARIANT& v)
    {
        if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal)
            return *v.pvarVal;
        return v;
    }
    DISPPARAMS* m_params;
    UINT m_count = 0;
    bool m_put = false;
};

/// Result helpers: each clears the result first; a null result pointer is ignored.
void ReturnLong(VARIANT* result, long value);
void ReturnShort(VARIANT* result, short value);
void ReturnDouble(VARIANT* result, double value);
void ReturnBool(VARIANT* result, bool value);
void ReturnText(VARIANT* result, const std::string& text);
/// Hands one reference of the object to the result (null gives a null VT_DISPATCH).
void ReturnObject(VARIANT* result, IDispatch* object);
/// Same, taking over the reference the caller holds.
void ReturnNewObject(VARIANT* result, IDispatch* object);
/// Converts a variant to text/number with the automation conversions; throws InvokeFailure.
std::string VariantText(const VARIANT& value);

/// Base of the automation objects of the map-object stand-in. A subclass lists its member
/// names and implements Call; Call reports failures by throwing mo::Error (an automation
/// exception carrying the code and text) or InvokeFailure (a plain result code).
class CMoDispatchObject : public CRefCounted<IDispatch>
{
public:
    CMoDispatchObject() = default;
    CMoDispatchObject(const CMoDispatchObject&) = delete;
    CMoDispatchObject& operator=(const CMoDispatchObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

    /// The object behind an IDispatch made by this stand-in, or null for any other object.
    static CMoDispatchObject* FromDispatch(IDispatch* dispatch);
    template <class T>
    static T* As(IDispatch* dispatch)
    {
        return dynamic_cast<T*>(FromDispatch(dispatch));
    }
    /// The class name used in error texts ("Recordset", "Point" ...).
    virtual const char* ClassName() const = 0;

protected:
    /// keepAlive false: no member of the object can release a reference to an automation
    /// object, so a call needs no reference of its own to keep the object alive (the
    /// members a record walk calls for every record and field save the two counts).
    explicit CMoDispatchObject(bool keepAlive) : m_keepAlive(keepAlive) {}
    ~CMoDispatchObject() override = default;
    virtual const std::vector<MemberName>& Names() const = 0;
    virtual void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) = 0;

    /// For Call: throws DISP_E_MEMBERNOTFOUND.
    [[noreturn]] static void NoMember();
    static bool IsGet(WORD flags) { return (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0; }
    static bool IsPut(WORD flags) { return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }

private:
    const bool m_keepAlive = true;
};

/// Holds one reference to an IDispatch and releases it.
class DispatchRef
{
public:
    DispatchRef() = default;
    /// Takes over a reference (addRef false) or adds one (addRef true).
    DispatchRef(IDispatch* dispatch, bool addRef);
    ~DispatchRef();
    DispatchRef(const DispatchRef& other);
    DispatchRef& operator=(const DispatchRef& other);
    IDispatch* Get() const { return m_dispatch; }
    explicit operator bool() const { return m_dispatch != nullptr; }

private:
    IDispatch* m_dispatch = nullptr;
};

} // namespace mo

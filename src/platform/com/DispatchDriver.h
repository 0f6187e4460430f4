// COleDispatchDriver: holds an object's IDispatch and calls its members by DISPID.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/OleDateTime.h"
#include "platform/com/OleException.h"
#include "platform/com/OleVariant.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

/// A parameter-type string (VTS_ codes); accepts the literal, a BYTE array or nothing.
class VtsParams
{
public:
    VtsParams(std::nullptr_t) {}
    VtsParams(const char* codes) : m_codes(codes ? codes : "") {}
    VtsParams(const BYTE* codes) : m_codes(codes ? reinterpret_cast<const char*>(codes) : "") {}
    const char* Codes() const { return m_codes; }

private:
    const char* m_codes = "";
};

namespace com_detail {

/// Arguments being built for one call: the VARIANTs in reverse order, the temporaries
/// they point to, and the values to copy back into the caller's by-reference variables.
class CallArgs
{
public:
    CallArgs() = default;
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;
    ~CallArgs();

    void Reserve(size_t count);
    /// The next argument in natural order (stored reversed at the end).
    VARIANT& Next();
    /// A BSTR freed after the call.
    BSTR OwnBstr(BSTR text);
    /// Storage for a converted by-reference value, copied back after a successful call.
    template <class T>
    T* Temp()
    {
        m_temps.emplace_back(new unsigned char[sizeof(T) > 16 ? sizeof(T) : 16]());
        return reinterpret_cast<T*>(m_temps.back().get());
    }
    void AfterCall(std::function<void()> copyBack) { m_copyBacks.push_back(std::move(copyBack)); }
    void CopyBack();
    DISPPARAMS Params(bool propertyPut);
    size_t Count() const { return m_args.size(); }

private:
    std::vector<VARIANT> m_args;
    std::vector<BSTR> m_bstrs;
    std::vector<std::unique_ptr<unsigned char[]>> m_temps;
    std::vector<std::function<void()>> m_copyBacks;
    DISPID m_putId = DISPID_PROPERTYPUT;
};

[[noreturn]] void BadArgument();

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
constexpr bool IsText = std::is_same_v<Bare<T>, CString> || std::is_same_v<Bare<T>, std::string> ||
    std::is_same_v<Bare<T>, _bstr_t> || std::is_convertible_v<T, const char*> || std::is_convertible_v<T, const OLECHAR*>;

template <class T>
BSTR MakeBstr(const T& value)
{
    using B = Bare<T>;
    if constexpr (std::is_same_v<B, CString>)
        return TextToBSTR(value.view());
    else if constexpr (std::is_same_v<B, std::string>)
        return TextToBSTR(std::string_view(value));
    else if constexpr (std::is_same_v<B, _bstr_t>)
        return value.copy();
    else if constexpr (std::is_convertible_v<T, const OLECHAR*>)
    {
        const OLECHAR* text = value;
        return text ? SysAllocString(text) : nullptr;
    }
    else
    {
        const char* text = value;
        return text ? TextToBSTR(text) : nullptr;
    }
}

/// Converts one argument to the VARTYPE its VTS code names.
template <class T>
void PutArg(CallArgs& args, BYTE code, const T& value)
{
    using B = Bare<T>;
    VARIANT& v = args.Next();
    if (code & VTS_BYREF_FLAG)
    {
        const VARTYPE vt = code & ~VTS_BYREF_FLAG;
        if constexpr (std::is_pointer_v<B>)
        {
            using P = std::remove_cv_t<std::remove_pointer_t<B>>;
            if (value == nullptr)
                BadArgument();
            v.vt = VT_BYREF | vt;
            switch (vt)
            {
            case VT_VARIANT:
                if constexpr (std::is_base_of_v<VARIANT, P>)
                {
                    v.pvarVal = static_cast<VARIANT*>(value);
                    return;
                }
                break;
            case VT_BSTR:
                if constexpr (std::is_same_v<P, BSTR>)
                {
                    v.pbstrVal = value;
                    return;
                }
                break;
            case VT_DISPATCH:
                if constexpr (std::is_convertible_v<P, IDispatch*> && sizeof(P) == sizeof(IDispatch*))
                {
                    v.ppdispVal = reinterpret_cast<IDispatch**>(value);
                    return;
                }
                break;
            case VT_UNKNOWN:
                if constexpr (std::is_same_v<P, IUnknown*>)
                {
                    v.ppunkVal = value;
                    return;
                }
                break;
            default:
                if constexpr (std::is_arithmetic_v<P> && !std::is_const_v<std::remove_pointer_t<B>> && !IsText<T>)
                {
                    // The callee writes its own type; the caller's variable gets the value
                    // converted back after the call, whatever its width.
                    VARIANT* store = args.Temp<VARIANT>();
                    VariantInit(store);
                    COleVariant initial = std::is_floating_point_v<P> ? COleVariant(static_cast<double>(*value))
                                                                      : COleVariant(static_cast<long long>(*value));
                    if (vt == VT_BOOL)
                        initial = COleVariant(*value != 0);
                    if (FAILED(VariantChangeType(store, &initial, 0, vt)))
                        BadArgument();
                    v.byref = &store->llVal;
                    P* target = value;
                    args.AfterCall([store, target, vt] {
                        if (vt == VT_BOOL)
                        {
                            const long long truth = std::is_same_v<P, bool> ? 1 : sizeof(P) == sizeof(VARIANT_BOOL) ? -1 : TRUE;
                            *target = static_cast<P>(store->boolVal ? truth : 0);
                            return;
                        }
                        COleVariant out;
                        if (SUCCEEDED(VariantChangeType(&out, store, 0, std::is_floating_point_v<P> ? VT_R8 : VT_I8)))
                            *target = std::is_floating_point_v<P> ? static_cast<P>(out.dblVal) : static_cast<P>(out.llVal);
                    });
                    return;
                }
                break;
            }
        }
        BadArgument();
    }

    switch (code)
    {
    case VT_VARIANT:
        // Passed as it stands (a by-reference VARIANT keeps pointing at the caller's data).
        if constexpr (std::is_base_of_v<VARIANT, B>)
        {
            // A shallow copy: the caller keeps ownership of what the VARIANT holds.
            v = static_cast<const VARIANT&>(value);
            return;
        }
        else if constexpr (std::is_pointer_v<B> && std::is_base_of_v<VARIANT, std::remove_cv_t<std::remove_pointer_t<B>>>)
        {
            if (value == nullptr)
                BadArgument();
            v = *value;
            return;
        }
        else
        {
            // Any other value travels as the VARIANT it makes.
            COleVariant made = [&]() -> COleVariant {
                if constexpr (IsText<T>)
                {
                    COleVariant t;
                    t.vt = VT_BSTR;
                    t.bstrVal = MakeBstr(value);
                    return t;
                }
                else if constexpr (std::is_same_v<B, COleDateTime>)
                    return COleVariant(value);
                else if constexpr (std::is_arithmetic_v<B>)
                    return COleVariant(value);
                else
                {
                    BadArgument();
                }
            }();
            VARIANT raw = made.Detach();
            if (raw.vt == VT_BSTR)
                args.OwnBstr(raw.bstrVal);
            v = raw;
            return;
        }
    case VT_BSTR:
        if constexpr (IsText<T>)
        {
            v.vt = VT_BSTR;
            v.bstrVal = args.OwnBstr(MakeBstr(value));
            return;
        }
        break;
    case VT_DISPATCH:
        if constexpr (std::is_same_v<B, std::nullptr_t>)
        {
            v.vt = VT_DISPATCH;
            v.pdispVal = nullptr;
            return;
        }
        else if constexpr (std::is_convertible_v<B, IDispatch*>)
        {
            v.vt = VT_DISPATCH;
            v.pdispVal = static_cast<IDispatch*>(value);
            return;
        }
        break;
    case VT_UNKNOWN:
        if constexpr (std::is_same_v<B, std::nullptr_t>)
        {
            v.vt = VT_UNKNOWN;
            v.punkVal = nullptr;
            return;
        }
        else if constexpr (std::is_convertible_v<B, IUnknown*>)
        {
            v.vt = VT_UNKNOWN;
            v.punkVal = static_cast<IUnknown*>(value);
            return;
        }
        break;
    case VT_DATE:
        if constexpr (std::is_same_v<B, COleDateTime>)
        {
            v.vt = VT_DATE;
            v.date = value.m_dt;
            return;
        }
        [[fallthrough]];
    default:
        if constexpr (std::is_arithmetic_v<B> || std::is_enum_v<B>)
        {
            COleVariant made = std::is_floating_point_v<B> ? COleVariant(static_cast<double>(value))
                                                           : COleVariant(static_cast<long long>(value));
            if (code == VT_BOOL)
                made = COleVariant(value != 0);
            else if (code == VT_ERROR)
                made = COleVariant(static_cast<int>(value), VT_ERROR);
            if (code != VT_ERROR && code != VT_BOOL && FAILED(VariantChangeType(&made, &made, 0, code)))
                BadArgument();
            v = made.Detach();
            return;
        }
        break;
    }
    BadArgument();
}

/// Stores the call's result into the caller's variable of type R.
template <class R>
void StoreResult(VARIANT& result, VARTYPE vtRet, R* out)
{
    if constexpr (std::is_void_v<R>)
    {
        // Untyped target: the sizes automation uses for each type.
        switch (vtRet)
        {
        case VT_I2:
            *static_cast<SHORT*>(out) = result.iVal;
            break;
        case VT_I4:
        case VT_ERROR:
            *static_cast<LONG*>(out) = result.lVal;
            break;
        case VT_R4:
            *static_cast<FLOAT*>(out) = result.fltVal;
            break;
        case VT_R8:
        case VT_DATE:
            *static_cast<DOUBLE*>(out) = result.dblVal;
            break;
        case VT_BOOL:
            *static_cast<BOOL*>(out) = result.boolVal != 0;
            break;
        case VT_BSTR:
            *static_cast<CString*>(out) = BSTRToText(result.bstrVal);
            VariantClear(&result);
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            *static_cast<IUnknown**>(out) = result.punkVal;
            VariantInit(&result);
            break;
        case VT_VARIANT:
            *static_cast<VARIANT*>(out) = result;
            VariantInit(&result);
            break;
        default:
            *static_cast<LONGLONG*>(out) = result.llVal;
            break;
        }
    }
    else if constexpr (std::is_same_v<R, CString> || std::is_same_v<R, std::string>)
    {
        *out = R(BSTRToText(result.bstrVal).str());
    }
    else if constexpr (std::is_same_v<R, BSTR>)
    {
        *out = result.bstrVal;
        VariantInit(&result);
    }
    else if constexpr (std::is_same_v<R, COleVariant>)
    {
        out->Clear();
        out->Attach(result);
    }
    else if constexpr (std::is_same_v<R, VARIANT>)
    {
        *out = result;
        VariantInit(&result);
    }
    else if constexpr (std::is_pointer_v<R> && std::is_convertible_v<R, IUnknown*>)
    {
        *out = reinterpret_cast<R>(result.punkVal);
        VariantInit(&result);
    }
    else if constexpr (std::is_same_v<R, COleDateTime>)
    {
        *out = COleDateTime(result.date);
    }
    else if constexpr (std::is_same_v<R, bool>)
    {
        // Anything but a VT_I4 zero is true. The zero is compared as a VARIANT: COleVariant's
        // operator== takes one, so two COleVariants would match it both ways round.
        const COleVariant zero(0);
        *out = vtRet == VT_BOOL ? result.boolVal != 0 : COleVariant(result) != static_cast<const VARIANT&>(zero);
    }
    else if constexpr (std::is_arithmetic_v<R>)
    {
        if (vtRet == VT_BOOL)
        {
            *out = static_cast<R>(result.boolVal ? (sizeof(R) == sizeof(VARIANT_BOOL) ? -1 : TRUE) : 0);
            return;
        }
        COleVariant wide;
        AfxCheckError(VariantChangeType(&wide, &result, 0, std::is_floating_point_v<R> ? VT_R8 : VT_I8));
        *out = std::is_floating_point_v<R> ? static_cast<R>(wide.dblVal) : static_cast<R>(wide.llVal);
    }
    else
    {
        static_assert(std::is_void_v<R>, "unsupported result type for a dispatch call");
    }
}

} // namespace com_detail

/// Holds one reference to an object's IDispatch (when auto-release is on) and calls its
/// members. Failures throw COleException* (the call failed) or COleDispatchException*
/// (the object raised an automation exception). A call on an empty driver does nothing.
/// Turns a failed IDispatch::Invoke into the exception the drivers throw: a
/// COleDispatchException for DISP_E_EXCEPTION (with the EXCEPINFO's texts, which it frees),
/// else a COleException carrying hr.
[[noreturn]] void AfxThrowInvokeFailure(HRESULT hr, EXCEPINFO& info);

class COleDispatchDriver
{
public:
    COleDispatchDriver() = default;
    /// Attaches dispatch; with autoRelease the driver releases it when done.
    explicit COleDispatchDriver(LPDISPATCH dispatch, BOOL autoRelease = TRUE);
    /// Shares the other driver's object with a reference of its own.
    COleDispatchDriver(const COleDispatchDriver& other);
    COleDispatchDriver& operator=(const COleDispatchDriver& other);
    virtual ~COleDispatchDriver();

    /// Creates an object of a registered class and holds its IDispatch. FALSE when the
    /// class is not registered or the object cannot be made or has no IDispatch; the
    /// reason goes into error->m_sc when error is given. Nothing is thrown.
    BOOL CreateDispatch(REFCLSID clsid, COleException* error = nullptr);
    BOOL CreateDispatch(const char* progId, COleException* error = nullptr);
    /// Releases the current object and attaches dispatch (no reference added).
    void AttachDispatch(LPDISPATCH dispatch, BOOL autoRelease = TRUE);
    /// Hands the object out (with the driver's reference); the driver becomes empty.
    [[nodiscard]] LPDISPATCH DetachDispatch();
    /// Gives the driver's reference back (when auto-release is on); the driver becomes empty.
    void ReleaseDispatch();

    operator LPDISPATCH() const { return m_lpDispatch; }

    /// Calls member dispid with flags (DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT ...).
    /// params names the argument types (VTS_ codes), one per argument in args; vtRet the
    /// result type (VT_EMPTY: none) stored into *result converted to result's type
    /// (CString for VT_BSTR, BOOL for VT_BOOL, COleVariant or VARIANT for VT_VARIANT, an
    /// interface pointer with its reference for VT_DISPATCH; a void* target is written
    /// with the automation size of vtRet). By-reference codes (VTS_PR8 ...) take pointers
    /// to the caller's variables, which receive the callee's values after the call.
    template <class R = void, class... Args>
    void InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, R* result, VtsParams params, const Args&... args)
    {
        if (m_lpDispatch == nullptr)
            return;
        const char* codes = params.Codes();
        if (std::char_traits<char>::length(codes) != sizeof...(Args))
            com_detail::BadArgument();
        com_detail::CallArgs callArgs;
        callArgs.Reserve(sizeof...(Args));
        size_t index = 0;
        (com_detail::PutArg(callArgs, static_cast<BYTE>(codes[index++]), args), ...);
        VARIANT value;
        VariantInit(&value);
        InvokeRaw(dispid, flags, vtRet, callArgs, value);
        callArgs.CopyBack();
        if (vtRet != VT_EMPTY && result != nullptr)
            com_detail::StoreResult(value, vtRet, result);
        VariantClear(&value);
    }

    /// Property get of dispid as type vt into *value (same targets as InvokeHelper).
    template <class R>
    void GetProperty(DISPID dispid, VARTYPE vt, R* value) const
    {
        const_cast<COleDispatchDriver*>(this)->InvokeHelper(dispid, DISPATCH_PROPERTYGET, vt, value, nullptr);
    }

    /// Property put of dispid with value as type vt (a property reference put for objects).
    template <class T>
    void SetProperty(DISPID dispid, VARTYPE vt, const T& value)
    {
        const char codes[2] = {static_cast<char>((vt & VT_BYREF) ? ((vt & ~VT_BYREF) | VTS_BYREF_FLAG) : vt), 0};
        const WORD flags = (vt == VT_DISPATCH || vt == VT_UNKNOWN) ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
        InvokeHelper<void>(dispid, flags, VT_EMPTY, nullptr, codes, value);
    }

    LPDISPATCH m_lpDispatch = nullptr;
    BOOL m_bAutoRelease = TRUE;

private:
    void InvokeRaw(DISPID dispid, WORD flags, VARTYPE vtRet, com_detail::CallArgs& args, VARIANT& result);
};

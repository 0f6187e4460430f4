// Dispatch maps: the automation members of a CCmdTarget class, numbered from 1 by position.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/OleDateTime.h"
#include "platform/com/OleVariant.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class CCmdTarget;

namespace com_detail {

/// One call as a member sees it: the arguments in natural order (a property put's value
/// last) and, for each, its index in DISPPARAMS::rgvarg for the argument-error answer.
struct DispatchCall
{
    std::vector<VARIANT*> args;
    std::vector<UINT> rgIndex;
    UINT* argErr = nullptr;

    HRESULT Fail(size_t index, HRESULT hr) const
    {
        if (argErr && index < rgIndex.size())
            *argErr = rgIndex[index];
        return hr;
    }
};

using MemberInvoker = std::function<HRESULT(CCmdTarget* target, DispatchCall& call, VARIANT* result)>;

/// Converts an argument to vt (by-reference arguments are read through); a left-out
/// optional argument gives DISP_E_PARAMNOTFOUND.
HRESULT ConvertArg(VARIANT* arg, VARTYPE vt, VARIANT& out);
/// The VARIANT a by-reference VARIANT argument points at, else the argument itself.
VARIANT* DerefVariant(VARIANT* arg);
/// Stores value (converted) where a by-reference argument points; nothing for a
/// by-value argument.
HRESULT WriteThroughRef(VARIANT* arg, const VARIANT& value);

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
constexpr bool IsTextType = std::is_same_v<Bare<T>, CString> || std::is_same_v<Bare<T>, std::string> ||
    std::is_same_v<Bare<T>, const char*> || std::is_same_v<Bare<T>, char*>;

template <class T>
constexpr bool IsVariantType = std::is_same_v<Bare<T>, VARIANT> || std::is_same_v<Bare<T>, COleVariant>;

/// The VARTYPE that a C++ parameter or result type stands for.
template <class T>
constexpr VARTYPE DeducedType()
{
    using B = Bare<T>;
    if constexpr (IsVariantType<B>)
        return VT_VARIANT;
    else if constexpr (IsTextType<B> || std::is_same_v<B, BSTR> || std::is_same_v<B, const OLECHAR*>)
        return VT_BSTR;
    else if constexpr (std::is_same_v<B, COleDateTime>)
        return VT_DATE;
    else if constexpr (std::is_same_v<B, bool>)
        return VT_BOOL;
    else if constexpr (std::is_pointer_v<B> && std::is_convertible_v<B, IDispatch*>)
        return VT_DISPATCH;
    else if constexpr (std::is_pointer_v<B> && std::is_convertible_v<B, IUnknown*>)
        return VT_UNKNOWN;
    else if constexpr (std::is_pointer_v<B>)
        return static_cast<VARTYPE>(VT_BYREF | DeducedType<std::remove_pointer_t<B>>());
    else if constexpr (std::is_same_v<B, short>)
        return VT_I2;
    else if constexpr (std::is_same_v<B, unsigned short>)
        return VT_UI2;
    else if constexpr (std::is_same_v<B, unsigned char>)
        return VT_UI1;
    else if constexpr (std::is_same_v<B, float>)
        return VT_R4;
    else if constexpr (std::is_same_v<B, double>)
        return VT_R8;
    else if constexpr (std::is_same_v<B, long long>)
        return VT_I8;
    else if constexpr (std::is_same_v<B, unsigned long long>)
        return VT_UI8;
    else if constexpr (std::is_unsigned_v<B>)
        return VT_UI4;
    else if constexpr (std::is_integral_v<B> || std::is_enum_v<B>)
        return VT_I4;
    else
        return VT_EMPTY;
}

/// Holds one converted argument for the length of a call.
template <class P>
class ArgHolder
{
    using B = Bare<P>;

public:
    HRESULT Load(VARIANT* arg, VARTYPE vt)
    {
        m_arg = arg;
        if constexpr (IsVariantType<B>)
        {
            return VariantCopyInd(&m_value, arg);
        }
        else if constexpr (IsTextType<B> || std::is_same_v<B, BSTR> || std::is_same_v<B, const OLECHAR*>)
        {
            return ConvertArg(arg, VT_BSTR, m_value);
        }
        else if constexpr (std::is_pointer_v<B> && IsVariantType<std::remove_pointer_t<B>>)
        {
            m_ptr = DerefVariant(arg);
            return S_OK;
        }
        else if constexpr (std::is_same_v<B, BSTR*>)
        {
            VARIANT* target = DerefVariant(arg);
            if (target->vt != (VT_BYREF | VT_BSTR) && !(target != arg && target->vt == VT_BSTR))
                return DISP_E_TYPEMISMATCH;
            m_bstrRef = target->vt == VT_BSTR ? &target->bstrVal : target->pbstrVal;
            return S_OK;
        }
        else if constexpr (std::is_pointer_v<B> &&
            (std::is_convertible_v<B, IDispatch*> || std::is_convertible_v<B, IUnknown*>))
        {
            VARIANT* target = DerefVariant(arg);
            if (target->vt == VT_EMPTY || target->vt == VT_NULL)
                return S_OK;
            return ConvertArg(arg, std::is_convertible_v<B, IDispatch*> ? VT_DISPATCH : VT_UNKNOWN, m_value);
        }
        else if constexpr (std::is_pointer_v<B>)
        {
            // A by-reference number: the member works on a local copy, written back after.
            using T = std::remove_pointer_t<B>;
            static_assert(std::is_arithmetic_v<T>, "unsupported by-reference parameter type");
            const VARTYPE base = vt & ~VT_BYREF;
            if (FAILED(ConvertArg(arg, base, m_value)))
                return DISP_E_TYPEMISMATCH;
            m_local = FromValue<T>(m_value, base);
            m_writeBack = true;
            m_base = base;
            return S_OK;
        }
        else
        {
            static_assert(DeducedType<B>() != VT_EMPTY, "unsupported parameter type for a dispatch map");
            return ConvertArg(arg, vt, m_value);
        }
    }

    P Get()
    {
        if constexpr (IsVariantType<B>)
            return static_cast<P>(static_cast<std::conditional_t<std::is_same_v<B, VARIANT>, VARIANT&, COleVariant&>>(m_value));
        else if constexpr (std::is_same_v<B, BSTR> || std::is_same_v<B, const OLECHAR*>)
            return m_value.bstrVal;
        else if constexpr (IsTextType<B>)
        {
            m_text = BSTRToText(m_value.bstrVal).str();
            if constexpr (std::is_same_v<B, CString>)
                return CString(m_text);
            else if constexpr (std::is_same_v<B, std::string>)
                return m_text;
            else
                return const_cast<B>(m_text.c_str());
        }
        else if constexpr (std::is_pointer_v<B> && IsVariantType<std::remove_pointer_t<B>>)
            return static_cast<P>(m_ptr);
        else if constexpr (std::is_same_v<B, BSTR*>)
            return m_bstrRef;
        else if constexpr (std::is_pointer_v<B> &&
            (std::is_convertible_v<B, IDispatch*> || std::is_convertible_v<B, IUnknown*>))
            return m_value.vt == VT_EMPTY ? nullptr : reinterpret_cast<B>(m_value.punkVal);
        else if constexpr (std::is_pointer_v<B>)
            return &m_local;
        else if constexpr (std::is_same_v<B, COleDateTime>)
            return COleDateTime(m_value.date);
        else
            return FromValue<B>(m_value, m_value.vt);
    }

    void WriteBack()
    {
        if constexpr (std::is_pointer_v<B> && std::is_arithmetic_v<std::remove_pointer_t<B>> && !IsTextType<B>)
        {
            if (!m_writeBack)
                return;
            COleVariant out = m_base == VT_BOOL ? COleVariant(m_local != 0)
                : std::is_floating_point_v<std::remove_pointer_t<B>> ? COleVariant(static_cast<double>(m_local))
                                                                      : COleVariant(static_cast<long long>(m_local));
            WriteThroughRef(m_arg, out);
        }
    }

private:
    template <class T>
    static T FromValue(const VARIANT& v, VARTYPE vt)
    {
        if (vt == VT_BOOL)
            return static_cast<T>(v.boolVal ? (std::is_same_v<T, bool> ? 1 : sizeof(T) == sizeof(VARIANT_BOOL) ? -1 : TRUE) : 0);
        COleVariant wide;
        if (FAILED(VariantChangeType(&wide, &v, 0, std::is_floating_point_v<T> ? VT_R8 : VT_I8)))
            return T();
        return std::is_floating_point_v<T> ? static_cast<T>(wide.dblVal) : static_cast<T>(wide.llVal);
    }

    VARIANT* m_arg = nullptr;
    COleVariant m_value;
    VARIANT* m_ptr = nullptr;
    BSTR* m_bstrRef = nullptr;
    std::string m_text;
    std::conditional_t<std::is_pointer_v<B> && std::is_arithmetic_v<std::remove_pointer_t<B>>,
        std::remove_cv_t<std::remove_pointer_t<B>>, char>
        m_local{};
    VARTYPE m_base = VT_EMPTY;
    bool m_writeBack = false;
};

/// Puts a member's result into the caller's VARIANT as type vt. The result's resources
/// (a BSTR, a VARIANT, an interface reference) pass to the caller, or are freed when
/// the caller wants no result.
template <class R>
HRESULT MakeResult(R&& r, VARTYPE vt, VARIANT* out)
{
    using B = Bare<R>;
    COleVariant value;
    if constexpr (std::is_same_v<B, BSTR>)
    {
        value.vt = VT_BSTR;
        value.bstrVal = r;
    }
    else if constexpr (std::is_same_v<B, COleVariant>)
        value = std::move(r);
    else if constexpr (std::is_same_v<B, VARIANT>)
    {
        VARIANT owned = r;
        value.Attach(owned);
    }
    else if constexpr (std::is_pointer_v<B> && std::is_convertible_v<B, IUnknown*>)
    {
        value.vt = std::is_convertible_v<B, IDispatch*> ? VT_DISPATCH : VT_UNKNOWN;
        value.punkVal = r; // the member handed out a reference for the caller
    }
    else if constexpr (IsTextType<B>)
        value = COleVariant(CString(r));
    else if constexpr (std::is_same_v<B, COleDateTime>)
        value = COleVariant(r);
    else if constexpr (std::is_same_v<B, bool>)
        value = COleVariant(static_cast<bool>(r));
    else if constexpr (std::is_floating_point_v<B>)
        value = COleVariant(static_cast<double>(r));
    else if constexpr (std::is_integral_v<B> || std::is_enum_v<B>)
    {
        if (vt == VT_BOOL)
            value = COleVariant(r != 0);
        else
            value = COleVariant(static_cast<long long>(r));
    }
    else
        static_assert(std::is_void_v<B>, "unsupported result type for a dispatch map");
    if (vt != VT_VARIANT && value.vt != vt)
    {
        const HRESULT hr = VariantChangeType(&value, &value, 0, vt);
        if (FAILED(hr))
            return hr;
    }
    if (out)
        *out = value.Detach();
    return S_OK;
}

template <class Tuple, size_t... I>
HRESULT LoadAll(Tuple& holders, DispatchCall& call, const std::vector<VARTYPE>& types, std::index_sequence<I...>)
{
    HRESULT hr = S_OK;
    [[maybe_unused]] auto load = [&](auto& holder, size_t i) {
        if (SUCCEEDED(hr))
        {
            hr = holder.Load(call.args[i], types[i]);
            if (FAILED(hr))
                call.Fail(i, hr);
        }
    };
    (load(std::get<I>(holders), I), ...);
    return hr;
}

template <class C, class R, class... P, class Fn>
MemberInvoker InvokerFor(Fn fn, VARTYPE vtRet, std::vector<VARTYPE> types)
{
    return [fn, vtRet, types](CCmdTarget* target, DispatchCall& call, VARIANT* result) -> HRESULT {
        if (call.args.size() != sizeof...(P))
            return DISP_E_BADPARAMCOUNT;
        std::tuple<ArgHolder<P>...> holders;
        HRESULT hr = LoadAll(holders, call, types, std::index_sequence_for<P...>());
        if (FAILED(hr))
            return hr;
        C* self = static_cast<C*>(target);
        if constexpr (std::is_void_v<R>)
        {
            std::apply([&](auto&... h) { std::invoke(fn, self, h.Get()...); }, holders);
            // A member without a result answers VT_EMPTY, whatever result type its entry names.
            static_cast<void>(vtRet);
            if (result)
                VariantInit(result);
        }
        else
            hr = MakeResult(std::apply([&](auto&... h) -> R { return std::invoke(fn, self, h.Get()...); }, holders),
                vtRet, result);
        std::apply([](auto&... h) { (h.WriteBack(), ...); }, holders);
        return hr;
    };
}

template <class C, class R, class... P>
MemberInvoker MakeInvoker(R (C::*fn)(P...), VARTYPE vtRet, std::vector<VARTYPE> types)
{
    return InvokerFor<C, R, P...>(fn, vtRet, std::move(types));
}

template <class C, class R, class... P>
MemberInvoker MakeInvoker(R (C::*fn)(P...) const, VARTYPE vtRet, std::vector<VARTYPE> types)
{
    return InvokerFor<C, R, P...>(fn, vtRet, std::move(types));
}

template <class F>
struct MemberTraits;
template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...)>
{
    static constexpr size_t arity = sizeof...(P);
    static std::vector<VARTYPE> Types() { return {DeducedType<P>()...}; }
};
template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...) const> : MemberTraits<R (C::*)(P...)>
{
};

/// Types of the parameters: from a VTS_ string when given (a 0x40 code is by
/// reference), else deduced from the C++ types.
std::vector<VARTYPE> TypesFromCodes(const char* codes, std::vector<VARTYPE> deduced);

} // namespace com_detail

/// One member of a dispatch map.
struct CDispatchEntry
{
    CString name;
    DISPID dispid = DISPID_UNKNOWN;
    bool isMethod = false;
    /// Result type of a method, type of a property.
    VARTYPE vt = VT_EMPTY;
    /// The method call or the property get.
    com_detail::MemberInvoker get;
    /// The property put; empty for read-only properties and methods.
    com_detail::MemberInvoker set;
};

/// The automation members of a class, in map order.
class CDispatchMap
{
public:
    /// The member with that DISPID, or null.
    const CDispatchEntry* Find(DISPID dispid) const;
    /// The member of that name (without regard to case), or null; a default-value
    /// alias is found under its own DISPID, not 0.
    const CDispatchEntry* Find(const char* name) const;
    const std::vector<CDispatchEntry>& Entries() const { return m_entries; }

private:
    template <class C>
    friend class CDispatchMapBuilder;

    std::vector<CDispatchEntry> m_entries;
    DISPID m_next = 1;
};

/// Builds the dispatch map of class C (derived from CCmdTarget). Each member added gets
/// the next DISPID, starting from 1 (after the base map's members when one is given).
/// Types of parameters are deduced from the member functions, or named by a VTS_ string
/// where the C++ type alone is ambiguous (BOOL is an int: VTS_BOOL; DATE is a double:
/// VTS_DATE). Getters return BSTR (handed to the caller), CString, numbers, BOOL, VARIANT
/// (handed to the caller), or an interface pointer carrying a reference for the caller.
template <class C>
class CDispatchMapBuilder
{
public:
    CDispatchMapBuilder() = default;
    explicit CDispatchMapBuilder(const CDispatchMap* base)
    {
        if (base)
            m_map = *base;
    }

    /// A read-only property: a put fails with the "not supported" automation error.
    template <class G>
    CDispatchMapBuilder& Property(const char* name, VARTYPE vt, G getter, std::nullptr_t = nullptr,
        const char* indexCodes = nullptr)
    {
        CDispatchEntry e = Entry(name, vt, false);
        e.get = com_detail::MakeInvoker(getter, vt, com_detail::TypesFromCodes(indexCodes, Traits<G>::Types()));
        return Add(std::move(e));
    }

    /// A property with get and set functions; index parameters (before the value in the
    /// setter) make it a parameterised property.
    template <class G, class S>
    CDispatchMapBuilder& Property(const char* name, VARTYPE vt, G getter, S setter, const char* indexCodes = nullptr)
    {
        CDispatchEntry e = Entry(name, vt, false);
        std::vector<VARTYPE> index = com_detail::TypesFromCodes(indexCodes, Traits<G>::Types());
        e.get = com_detail::MakeInvoker(getter, vt, index);
        std::vector<VARTYPE> setTypes = index;
        setTypes.push_back(vt);
        e.set = com_detail::MakeInvoker(setter, VT_EMPTY, setTypes);
        return Add(std::move(e));
    }

    /// A property kept in a member variable; notify (may be null) runs after each put.
    template <class M>
    CDispatchMapBuilder& MemberProperty(const char* name, VARTYPE vt, M C::*member, void (C::*notify)() = nullptr)
    {
        CDispatchEntry e = Entry(name, vt, false);
        e.get = [member, vt](CCmdTarget* target, com_detail::DispatchCall& call, VARIANT* result) -> HRESULT {
            if (!call.args.empty())
                return DISP_E_BADPARAMCOUNT;
            return com_detail::MakeResult(M(static_cast<C*>(target)->*member), vt, result);
        };
        e.set = [member, notify, vt](CCmdTarget* target, com_detail::DispatchCall& call, VARIANT*) -> HRESULT {
            if (call.args.size() != 1)
                return DISP_E_BADPARAMCOUNT;
            com_detail::ArgHolder<M> holder;
            const HRESULT hr = holder.Load(call.args[0], vt);
            if (FAILED(hr))
                return call.Fail(0, hr);
            C* self = static_cast<C*>(target);
            self->*member = holder.Get();
            if (notify)
                (self->*notify)();
            return S_OK;
        };
        return Add(std::move(e));
    }

    /// A method; vtRet VT_EMPTY for none.
    template <class F>
    CDispatchMapBuilder& Method(const char* name, VARTYPE vtRet, F fn, const char* codes = nullptr)
    {
        CDispatchEntry e = Entry(name, vtRet, true);
        e.get = com_detail::MakeInvoker(fn, vtRet, com_detail::TypesFromCodes(codes, Traits<F>::Types()));
        return Add(std::move(e));
    }

    /// Makes the member of that name also the object's value (DISPID 0).
    CDispatchMapBuilder& DefaultValue(const char* name)
    {
        const CDispatchEntry* found = m_map.Find(name);
        if (found == nullptr)
            throw std::invalid_argument("dispatch map has no member for the default value");
        CDispatchEntry alias = *found;
        alias.dispid = DISPID_VALUE;
        m_map.m_entries.push_back(std::move(alias));
        return *this;
    }

    CDispatchMap Build() const { return m_map; }

private:
    template <class F>
    using Traits = com_detail::MemberTraits<F>;

    CDispatchEntry Entry(const char* name, VARTYPE vt, bool method)
    {
        CDispatchEntry e;
        e.name = name;
        e.vt = vt;
        e.isMethod = method;
        return e;
    }

    CDispatchMapBuilder& Add(CDispatchEntry e)
    {
        e.dispid = m_map.m_next++;
        m_map.m_entries.push_back(std::move(e));
        return *this;
    }

    CDispatchMap m_map;
};

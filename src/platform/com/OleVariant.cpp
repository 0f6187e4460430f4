/*
 * Gives VARIANT values the lifetime of a C++ object: constructors set the type tag and value, and
 * the destructor releases what is held. Scalar assignments build a temporary and move it in, which
 * leaves freeing the old value to the move assignment. Failures of copying, clearing and
 * conversion go through AfxCheckError, except in the destructor and the noexcept moves, where the
 * result of VariantClear is dropped. Equality rests on two helpers that call each other, so arrays
 * of variants that hold further arrays are compared in depth.
 */
#include "platform/com/OleVariant.h"

#include "platform/com/Bstr.h"
#include "platform/com/OleDateTime.h"
#include "platform/com/OleException.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"

#include <cstring>
#include <limits>

namespace {

// The result is a plain VARIANT that nothing clears at the end of its scope, so it may hold
// borrowed pointers, as ArraysEqual relies on.
VARIANT Empty()
{
    VARIANT v;
    VariantInit(&v);
    return v;
}

// Overwrites v without freeing it, so v must not own a value yet; the constructors call it on
// fresh storage. A type that has no case of its own is treated like VT_I4.
void SetInteger(VARIANT& v, long long value, VARTYPE vt)
{
    v = Empty();
    switch (vt)
    {
    case VT_BOOL:
        v.vt = VT_BOOL;
        // COM's true is -1, not 1, so an input such as 5 has to be mapped rather than stored as it
        // is.
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return;
    case VT_ERROR:
        v.vt = VT_ERROR;
        v.scode = static_cast<SCODE>(value);
        return;
    case VT_I2:
        v.vt = VT_I2;
        // Keeps the low 16 bits: 70000 is stored as 4464.
        v.iVal = static_cast<SHORT>(value);
        return;
    case VT_UI4:
        v.vt = VT_UI4;
        v.ulVal = static_cast<ULONG>(value);
        return;
    case VT_INT:
        v.vt = VT_INT;
        v.intVal = static_cast<INT>(value);
        return;
    case VT_I8:
        v.vt = VT_I8;
        v.llVal = value;
        return;
    default:
        // Widens instead of truncating: 3000000000 exceeds 2147483647 and is stored as VT_I8,
        // while 7 stays VT_I4.
        if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max())
        {
            v.vt = VT_I8;
            v.llVal = value;
            return;
        }
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(value);
        return;
    }
}

bool ArraysEqual(SAFEARRAY* a, SAFEARRAY* b);

// Compares without converting, so a VT_I2 of 1 and a VT_I4 of 1 differ. Types that share a width
// share a union member, since for equality only the bits matter, not the sign.
bool ValuesEqual(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt)
        return false;
    // Tested before VT_ARRAY, so a by-reference array is judged by its address and not by its
    // elements.
    if (a.vt & VT_BYREF)
        return a.byref == b.byref;
    if (a.vt & VT_ARRAY)
        return ArraysEqual(a.parray, b.parray);
    switch (a.vt)
    {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_I1:
    case VT_UI1:
        return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return a.iVal == b.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        return a.lVal == b.lVal;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
        return a.llVal == b.llVal;
    // Floating-point rules apply here and to VT_R8 and VT_DATE: a NaN is unequal even to its own
    // copy.
    case VT_R4:
        return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE:
        return a.dblVal == b.dblVal;
    case VT_BSTR:
        return BSTRView(a.bstrVal) == BSTRView(b.bstrVal);
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return a.punkVal == b.punkVal;
    default:
        return false;
    }
}

// Arrays match when element type, number of dimensions, bounds and elements agree. Two null
// pointers match, one null does not. Lower bounds count too: 0 to 2 differs from 1 to 3 even with
// the same contents.
bool ArraysEqual(SAFEARRAY* a, SAFEARRAY* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->cDims != b->cDims || a->vt != b->vt)
        return false;
    size_t count = 1;
    for (UINT d = 1; d <= a->cDims; ++d)
    {
        LONG la = 0, lb = 0, ua = 0, ub = 0;
        SafeArrayGetLBound(a, d, &la);
        SafeArrayGetLBound(b, d, &lb);
        SafeArrayGetUBound(a, d, &ua);
        SafeArrayGetUBound(b, d, &ub);
        if (la != lb || ua != ub)
            return false;
        // An empty dimension has an upper bound one below its lower bound, which makes the count
        // 0, and the element loop is then skipped.
        count *= static_cast<size_t>(ua - la + 1);
    }
    const char* pa = static_cast<const char*>(a->pvData);
    const char* pb = static_cast<const char*>(b->pvData);
    for (size_t i = 0; i < count; ++i)
    {
        VARIANT ea = Empty(), eb = Empty();
        ea.vt = eb.vt = a->vt;
        // A VARIANT element carries its own type and is larger than the 8-byte member used below,
        // so it is compared where it lies.
        if (a->vt == VT_VARIANT)
        {
            if (!ValuesEqual(*reinterpret_cast<const VARIANT*>(pa + i * a->cbElements),
                    *reinterpret_cast<const VARIANT*>(pb + i * a->cbElements)))
                return false;
            continue;
        }
        // The union members start at the same address, so copying the element's bytes here lets
        // ValuesEqual read them through the member for the type. Strings and interfaces are
        // borrowed, not duplicated, and must not be cleared.
        std::memcpy(&ea.llVal, pa + i * a->cbElements, a->cbElements);
        std::memcpy(&eb.llVal, pb + i * a->cbElements, a->cbElements);
        if (!ValuesEqual(ea, eb))
            return false;
    }
    return true;
}

} // namespace

COleVariant::COleVariant()
{
    VariantInit(this);
}

COleVariant::COleVariant(const VARIANT& src)
{
    // VariantCopy releases its target's old value first, so the raw storage must be a valid empty
    // variant before the call.
    VariantInit(this);
    AfxCheckError(VariantCopy(this, &src));
}

COleVariant::COleVariant(const VARIANT* src)
{
    VariantInit(this);
    if (src)
        AfxCheckError(VariantCopy(this, src));
}

COleVariant::COleVariant(const COleVariant& src) : COleVariant(static_cast<const VARIANT&>(src)) {}

COleVariant::COleVariant(COleVariant&& src) noexcept
{
    // The casts select the plain struct assignment, which copies the bits. Emptying src afterwards
    // leaves one owner, so the value is freed once.
    static_cast<VARIANT&>(*this) = static_cast<VARIANT&>(src);
    VariantInit(&src);
}

COleVariant::COleVariant(const char* text, VARTYPE)
{
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = TextToBSTR(text);
}

COleVariant::COleVariant(const CString& text)
{
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = TextToBSTR(text.view());
}

COleVariant::COleVariant(const OLECHAR* text)
{
    VariantInit(this);
    vt = VT_BSTR;
    // Null becomes an allocated empty string, not a null BSTR.
    bstrVal = text ? SysAllocString(text) : SysAllocStringLen(nullptr, 0);
}

COleVariant::COleVariant(BYTE value)
{
    VariantInit(this);
    vt = VT_UI1;
    bVal = value;
}

COleVariant::COleVariant(short value, VARTYPE type)
{
    // A requested type other than VT_BOOL is ignored and gives VT_I2.
    SetInteger(*this, value, type == VT_BOOL ? VT_BOOL : VT_I2);
}

COleVariant::COleVariant(int value, VARTYPE type)
{
    SetInteger(*this, value, type);
}

COleVariant::COleVariant(long value, VARTYPE type)
{
    SetInteger(*this, value, type);
}

COleVariant::COleVariant(long long value)
{
    VariantInit(this);
    vt = VT_I8;
    llVal = value;
}

COleVariant::COleVariant(unsigned long long value)
{
    VariantInit(this);
    vt = VT_UI8;
    ullVal = value;
}

COleVariant::COleVariant(unsigned short value)
{
    VariantInit(this);
    vt = VT_UI2;
    uiVal = value;
}

COleVariant::COleVariant(unsigned int value)
{
    VariantInit(this);
    vt = VT_UI4;
    ulVal = value;
}

COleVariant::COleVariant(float value)
{
    VariantInit(this);
    vt = VT_R4;
    fltVal = value;
}

COleVariant::COleVariant(double value)
{
    VariantInit(this);
    vt = VT_R8;
    dblVal = value;
}

COleVariant::COleVariant(bool value)
{
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

COleVariant::COleVariant(const COleDateTime& date)
{
    VariantInit(this);
    vt = VT_DATE;
    this->date = date.m_dt;
}

COleVariant::COleVariant(IDispatch* dispatch)
{
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = dispatch;
    // This reference is given back when VariantClear releases the pointer.
    if (dispatch)
        dispatch->AddRef();
}

COleVariant::~COleVariant()
{
    VariantClear(this);
}

COleVariant& COleVariant::operator=(const COleVariant& src)
{
    // Without the cast this would pick the same operator again and recurse without end.
    return *this = static_cast<const VARIANT&>(src);
}

COleVariant& COleVariant::operator=(COleVariant&& src) noexcept
{
    // Moving a variant onto itself would otherwise clear the value and then take over the emptied
    // remains.
    if (this != &src)
    {
        VariantClear(this);
        static_cast<VARIANT&>(*this) = static_cast<VARIANT&>(src);
        VariantInit(&src);
    }
    return *this;
}

COleVariant& COleVariant::operator=(const VARIANT& src)
{
    if (&src != this)
        AfxCheckError(VariantCopy(this, &src));
    return *this;
}

COleVariant& COleVariant::operator=(const char* text)
{
    SetString(text);
    return *this;
}

COleVariant& COleVariant::operator=(const CString& text)
{
    SetString(text.GetString());
    return *this;
}

COleVariant& COleVariant::operator=(short value)
{
    // The temporary gives its value to the move assignment and is destroyed empty. The scalar and
    // date assignments below work the same way.
    return *this = COleVariant(value);
}

COleVariant& COleVariant::operator=(int value)
{
    return *this = COleVariant(value);
}

COleVariant& COleVariant::operator=(long value)
{
    return *this = COleVariant(value);
}

COleVariant& COleVariant::operator=(float value)
{
    return *this = COleVariant(value);
}

COleVariant& COleVariant::operator=(double value)
{
    return *this = COleVariant(value);
}

COleVariant& COleVariant::operator=(bool value)
{
    return *this = COleVariant(value);
}

COleVariant& COleVariant::operator=(const COleDateTime& date)
{
    return *this = COleVariant(date);
}

bool COleVariant::operator==(const VARIANT& other) const
{
    return ValuesEqual(*this, other);
}

void COleVariant::Clear()
{
    AfxCheckError(VariantClear(this));
}

// With src null or equal to this, the conversion is in place, and a matching type returns early.
// Another src is converted even when the types match, because its value still has to be copied in.
void COleVariant::ChangeType(VARTYPE type, const VARIANT* src)
{
    if (src == nullptr)
        src = this;
    if (src == this && vt == type)
        return;
    AfxCheckError(VariantChangeType(this, src, 0, type));
}

void COleVariant::Attach(VARIANT& src)
{
    // Runs before src is touched, so if clearing throws, src still owns its value.
    Clear();
    static_cast<VARIANT&>(*this) = src;
    VariantInit(&src);
}

VARIANT COleVariant::Detach()
{
    // Copies the bits without a new reference or string; resetting this variant keeps the
    // destructor from freeing what the caller now owns.
    VARIANT out = *this;
    VariantInit(this);
    return out;
}

void COleVariant::SetString(const char* text, VARTYPE)
{
    Clear();
    vt = VT_BSTR;
    bstrVal = TextToBSTR(text);
}

// Does not convert: a VT_I4 of 5 gives "" until ChangeType has turned it into a VT_BSTR.
CString COleVariant::GetText() const
{
    return vt == VT_BSTR ? BSTRToText(bstrVal) : CString();
}

COleVariant OptionalArgumentMissing()
{
    return COleVariant(static_cast<int>(DISP_E_PARAMNOTFOUND), VT_ERROR);
}

/*
 * Manages the lifetime of automation variants and converts them between types. A change of type
 * first resolves a by-reference source into an owned copy, then Convert settles same-type copies,
 * arrays, objects and text, and passes the remaining cases through a Number that is range-checked
 * against the target. Objects are read through their default property and fed back into Convert
 * once. The public functions build their result in a local variant and clear the destination only
 * when that has succeeded, so a failed call leaves the destination as it was. Destinations must
 * already be initialised, because clearing them reads their type.
 */
#include "platform/com/Variant.h"

#include "platform/com/Bstr.h"
#include "platform/com/OleDateTime.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

bool IsKnownBase(VARTYPE base)
{
    return base <= VT_HRESULT && base != 15;
}

// Accepts a known base type, alone or combined with VT_ARRAY and VT_BYREF; another flag makes it
// invalid. A bare VT_VARIANT is refused because a variant holds another one only by pointer or
// inside an array.
bool IsValidType(VARTYPE vt)
{
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF))
        return false;
    if (!IsKnownBase(base))
        return false;
    if (base == VT_VARIANT && !(vt & (VT_ARRAY | VT_BYREF)))
        return false;
    return true;
}

// Copies by stored length, so embedded zero characters survive. Null stays null, which lets
// VariantCopy tell a null source from a failed allocation.
BSTR CopyBstr(BSTR s)
{
    return s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
}

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Parses a number in the C locale: optional sign, digits, point, exponent; surrounding
// blanks allowed. S_OK, DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW.
HRESULT ParseNumber(BSTR text, double& value)
{
    std::string s = Trim(Utf16ToUtf8(BSTRView(text)));
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-'))
    {
        negative = s[0] == '-';
        // The sign is taken off by hand because from_chars does not accept a leading plus.
        s.erase(0, 1);
    }
    // Demanding a digit or point here keeps out a second sign, as in "+-5", and the words "inf"
    // and "nan", which from_chars would otherwise read as numbers.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.'))
        return DISP_E_TYPEMISMATCH;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    // The whole text has to be consumed: "12abc" parses as 12 but stops before the end, so it is a
    // type mismatch.
    if (ec != std::errc() || ptr != end)
        return DISP_E_TYPEMISMATCH;
    if (negative)
        value = -value;
    return S_OK;
}

// Writes up to precision significant digits without regard to the locale, switching to an exponent
// for very large or small values: 1e20 at precision 15 becomes "1E+20".
std::string FormatReal(double value, int precision)
{
    // Negative zero also compares equal to 0, so it prints without a sign.
    if (value == 0)
        return "0";
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    std::string s(buf, ec == std::errc() ? ptr : buf);
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

// The value of a non-object, non-array source as a number.
struct Number
{
    // The two flags select which of i, u and d is meaningful; with both false it is i. Integers
    // stay out of the double so that 64-bit values keep all their digits, and u exists for values
    // above the signed 64-bit maximum.
    bool isReal = false;
    bool isUnsigned = false;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;

    double AsDouble() const { return isReal ? d : isUnsigned ? static_cast<double>(u) : static_cast<double>(i); }
    bool IsZero() const { return isReal ? d == 0 : isUnsigned ? u == 0 : i == 0; }
};

// Loads v into n, which must be freshly constructed: VT_EMPTY returns at once and relies on the
// zero defaults. The target type matters for strings alone, since the same text is read as a date,
// a truth word or a number depending on what is wanted.
HRESULT NumberOf(const VARIANT& v, VARTYPE target, Number& n)
{
    switch (v.vt)
    {
    case VT_EMPTY:
        return S_OK;
    case VT_I1:
        n.i = v.cVal;
        return S_OK;
    case VT_UI1:
        n.i = v.bVal;
        return S_OK;
    case VT_I2:
        n.i = v.iVal;
        return S_OK;
    case VT_UI2:
        n.i = v.uiVal;
        return S_OK;
    case VT_I4:
        n.i = v.lVal;
        return S_OK;
    case VT_UI4:
        n.i = v.ulVal;
        return S_OK;
    case VT_INT:
        n.i = v.intVal;
        return S_OK;
    case VT_UINT:
        n.i = v.uintVal;
        return S_OK;
    case VT_I8:
        n.i = v.llVal;
        return S_OK;
    case VT_UI8:
        n.isUnsigned = true;
        n.u = v.ullVal;
        return S_OK;
    case VT_BOOL:
        // True counts as -1, so VARIANT_TRUE converted to VT_I4 gives -1 and not 1.
        n.i = v.boolVal ? -1 : 0;
        return S_OK;
    case VT_R4:
        n.isReal = true;
        n.d = v.fltVal;
        return S_OK;
    case VT_R8:
        n.isReal = true;
        n.d = v.dblVal;
        return S_OK;
    case VT_DATE:
        n.isReal = true;
        n.d = v.date;
        return S_OK;
    case VT_BSTR:
    {
        // Text becomes a real even when the target is an integer, so "2.5" converted to VT_I4 is
        // rounded by ToInteger to 2.
        n.isReal = true;
        if (target == VT_DATE)
        {
            const CString text = BSTRToText(v.bstrVal);
            return OleDateFromText(text, 0, n.d) ? S_OK : DISP_E_TYPEMISMATCH;
        }
        // The truth words are matched without regard to case or surrounding blanks. Other text
        // falls through to ParseNumber, so "0.5" is true and "yes" is a type mismatch.
        if (target == VT_BOOL)
        {
            std::string word = Trim(Utf16ToUtf8(BSTRView(v.bstrVal)));
            for (char& c : word)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (word == "true" || word == "#true#")
            {
                n.d = -1;
                return S_OK;
            }
            if (word == "false" || word == "#false#")
            {
                n.d = 0;
                return S_OK;
            }
        }
        return ParseNumber(v.bstrVal, n.d);
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Rounds half to even, as automation does when a real becomes an integer.
HRESULT ToInteger(const Number& n, long long lo, unsigned long long hi, long long& signedOut,
    unsigned long long& unsignedOut, bool& isNegative)
{
    if (n.isReal)
    {
        if (!std::isfinite(n.d))
            return DISP_E_OVERFLOW;
        // A fraction of exactly one half goes to the even neighbour: 2.5 has floor 2, which is
        // even, and gives 2; 3.5 has floor 3 and gives 4; -2.5 has floor -3 and gives -2. Other
        // fractions go to the nearest integer.
        const double r = n.d - std::floor(n.d) == 0.5 ? (std::fmod(std::floor(n.d), 2.0) == 0 ? std::floor(n.d)
                                                                                              : std::ceil(n.d))
                                                      : std::round(n.d);
        // The range is tested after rounding, so -0.4 fits an unsigned target as 0, while 255.5
        // rounds to 256 and overflows VT_UI1.
        if (r < static_cast<double>(lo) || (r >= 0 && static_cast<long double>(r) > static_cast<long double>(hi)))
            return DISP_E_OVERFLOW;
        isNegative = r < 0;
        if (isNegative)
            signedOut = static_cast<long long>(r);
        else
            unsignedOut = static_cast<unsigned long long>(r);
        return S_OK;
    }
    if (n.isUnsigned)
    {
        if (n.u > hi)
            return DISP_E_OVERFLOW;
        isNegative = false;
        unsignedOut = n.u;
        return S_OK;
    }
    // The sign is checked before the cast, since a negative i would turn into a huge unsigned
    // value. Just one of the two outputs is written, and isNegative tells the caller which.
    if (n.i < lo || (n.i >= 0 && static_cast<unsigned long long>(n.i) > hi))
        return DISP_E_OVERFLOW;
    isNegative = n.i < 0;
    if (isNegative)
        signedOut = n.i;
    else
        unsignedOut = static_cast<unsigned long long>(n.i);
    return S_OK;
}

// Takes the range from the type of the destination member, so that type decides what overflows:
// 300 into an 8-bit unsigned member fails against the maximum of 255. On failure out keeps its old
// value.
template <class T>
HRESULT StoreInteger(const Number& n, T& out)
{
    long long s = 0;
    unsigned long long u = 0;
    bool negative = false;
    const HRESULT hr = ToInteger(n, static_cast<long long>(std::numeric_limits<T>::min()),
        static_cast<unsigned long long>(std::numeric_limits<T>::max()), s, u, negative);
    if (FAILED(hr))
        return hr;
    out = negative ? static_cast<T>(s) : static_cast<T>(u);
    return S_OK;
}

// Produces a new string that the caller owns. VT_EMPTY gives empty text, and types that NumberOf
// does not know are a mismatch.
HRESULT ToText(const VARIANT& v, WORD flags, BSTR& out)
{
    std::string text;
    switch (v.vt)
    {
    case VT_EMPTY:
        break;
    case VT_BOOL:
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
            text = v.boolVal ? "True" : "False";
        else
            text = v.boolVal ? "-1" : "0";
        break;
    case VT_R4:
        text = FormatReal(v.fltVal, 7);
        break;
    case VT_R8:
        text = FormatReal(v.dblVal, 15);
        break;
    case VT_DATE:
    {
        OleDateParts parts;
        // The date is split into parts first purely as a range check, so an unrepresentable date
        // is reported as overflow before any text is made.
        if (!OleDateToParts(v.date, parts))
            return DISP_E_OVERFLOW;
        text = OleDateToText(v.date, 0).str();
        break;
    }
    case VT_UI8:
        text = std::to_string(v.ullVal);
        break;
    default:
    {
        // Reals and VT_UI8 have their own cases above, so the value is in n.i here.
        Number n;
        const HRESULT hr = NumberOf(v, VT_BSTR, n);
        if (FAILED(hr))
            return hr;
        text = std::to_string(n.i);
        break;
    }
    }
    out = TextToBSTR(std::string_view(text));
    return out ? S_OK : E_OUTOFMEMORY;
}

HRESULT Convert(const VARIANT& src, VARTYPE vt, WORD flags, VARIANT& out);

// An object converts through its value property.
HRESULT ConvertObject(const VARIANT& src, VARTYPE vt, WORD flags, VARIANT& out)
{
    IUnknown* unk = src.punkVal;
    // A VT_DISPATCH source asking for VT_DISPATCH was already copied by Convert, so this branch
    // serves VT_UNKNOWN sources. The reference gained from QueryInterface passes to out.
    if (vt == VT_DISPATCH)
    {
        if (unk == nullptr)
        {
            out.vt = VT_DISPATCH;
            out.pdispVal = nullptr;
            return S_OK;
        }
        IDispatch* disp = nullptr;
        if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || disp == nullptr)
            return DISP_E_TYPEMISMATCH;
        out.vt = VT_DISPATCH;
        out.pdispVal = disp;
        return S_OK;
    }
    if (vt == VT_UNKNOWN)
    {
        if (unk)
            unk->AddRef();
        out.vt = VT_UNKNOWN;
        out.punkVal = unk;
        return S_OK;
    }
    if ((flags & VARIANT_NOVALUEPROP) || unk == nullptr)
        return DISP_E_TYPEMISMATCH;
    IDispatch* disp = nullptr;
    if (src.vt == VT_DISPATCH)
    {
        disp = src.pdispVal;
        // The extra reference balances the Release below, which also has to give back the one
        // QueryInterface adds on the other path.
        disp->AddRef();
    }
    else if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || disp == nullptr)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr,
        nullptr);
    disp->Release();
    // A property that yields another object is refused, and VARIANT_NOVALUEPROP is added for the
    // nested call, so the lookup goes one level deep and cannot loop through objects that refer to
    // each other.
    if (SUCCEEDED(hr))
        hr = (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) ? DISP_E_TYPEMISMATCH
                                                                : Convert(value, vt, flags | VARIANT_NOVALUEPROP, out);
    else
        hr = DISP_E_TYPEMISMATCH;
    // Convert gave out its own copy, so the property value is released here on success and failure
    // alike.
    VariantClear(&value);
    return hr;
}

// Fills out with an owned value of type vt. The caller passes out initialised, since the same-type
// path clears it through VariantCopy. The order of the tests matters: each one removes source or
// target types that the later steps do not handle.
HRESULT Convert(const VARIANT& src, VARTYPE vt, WORD flags, VARIANT& out)
{
    // IsValidType refuses a bare VT_VARIANT, yet as a target it means "keep the source type", so
    // VT_EMPTY stands in for it during the check.
    if (!IsValidType(src.vt) || (vt & VT_BYREF) || !IsValidType(vt == VT_VARIANT ? static_cast<VARTYPE>(VT_EMPTY) : vt))
        return DISP_E_BADVARTYPE;
    if (src.vt == vt || vt == VT_VARIANT)
        return VariantCopy(&out, &src);
    if ((src.vt & VT_ARRAY) || (vt & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN)
        return ConvertObject(src, vt, flags, out);
    // Tested ahead of the VT_NULL and VT_ERROR line, so sources of those types can still become
    // empty.
    if (vt == VT_EMPTY)
    {
        out.vt = VT_EMPTY;
        return S_OK;
    }
    if (src.vt == VT_NULL || vt == VT_NULL || src.vt == VT_ERROR || vt == VT_ERROR || vt == VT_DISPATCH ||
        vt == VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_BSTR)
    {
        BSTR text = nullptr;
        const HRESULT hr = ToText(src, flags, text);
        if (FAILED(hr))
            return hr;
        out.vt = VT_BSTR;
        out.bstrVal = text;
        return S_OK;
    }
    Number n;
    HRESULT hr = NumberOf(src, vt, n);
    if (FAILED(hr))
        return hr;
    // Holds plain numbers only, so the early returns below have nothing to free, and out is
    // written once the value has passed its range check.
    VARIANT result;
    VariantInit(&result);
    switch (vt)
    {
    case VT_BOOL:
        result.boolVal = n.IsZero() ? VARIANT_FALSE : VARIANT_TRUE;
        break;
    case VT_R4:
    {
        const double d = n.AsDouble();
        // A finite value beyond the float range overflows, such as 1e39, while infinities and NaN
        // are carried over as they are.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            return DISP_E_OVERFLOW;
        result.fltVal = static_cast<float>(d);
        break;
    }
    case VT_R8:
        result.dblVal = n.AsDouble();
        break;
    case VT_DATE:
    {
        const double d = n.AsDouble();
        if (!std::isfinite(d) || d < OLE_MIN_DATE || d >= OLE_MAX_DATE + 0.00001)
            return DISP_E_OVERFLOW;
        result.date = d;
        break;
    }
    case VT_I1:
        hr = StoreInteger(n, result.cVal);
        break;
    case VT_UI1:
        hr = StoreInteger(n, result.bVal);
        break;
    case VT_I2:
        hr = StoreInteger(n, result.iVal);
        break;
    case VT_UI2:
        hr = StoreInteger(n, result.uiVal);
        break;
    case VT_I4:
        hr = StoreInteger(n, result.lVal);
        break;
    case VT_UI4:
        hr = StoreInteger(n, result.ulVal);
        break;
    case VT_INT:
        hr = StoreInteger(n, result.intVal);
        break;
    case VT_UINT:
        hr = StoreInteger(n, result.uintVal);
        break;
    case VT_I8:
        hr = StoreInteger(n, result.llVal);
        break;
    case VT_UI8:
        hr = StoreInteger(n, result.ullVal);
        break;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr))
        return hr;
    result.vt = vt;
    out = result;
    return S_OK;
}

} // namespace

// Zeroes the whole union as well as the type, without releasing anything. Calling it on a variant
// that owns a string, array or reference would leak it; VariantClear is for those.
void VariantInit(VARIANTARG* v)
{
    if (v == nullptr)
        return;
    std::memset(static_cast<void*>(v), 0, sizeof(VARIANT));
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v)
{
    if (v == nullptr)
        return E_INVALIDARG;
    if (!IsValidType(v->vt))
        return DISP_E_BADVARTYPE;
    // A by-reference variant does not own what it points at, so it is merely reset.
    if (!(v->vt & VT_BYREF))
    {
        if (v->vt & VT_ARRAY)
        {
            // If the array cannot be destroyed, for instance while locked, the variant is left
            // intact and still owns it.
            const HRESULT hr = SafeArrayDestroy(v->parray);
            if (FAILED(hr))
                return hr;
        }
        else if (v->vt == VT_BSTR)
            SysFreeString(v->bstrVal);
        else if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal != nullptr)
            v->punkVal->Release();
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src)
{
    if (dest == nullptr || src == nullptr)
        return E_INVALIDARG;
    if (dest == src)
        return S_OK;
    if (!IsValidType(src->vt))
        return DISP_E_BADVARTYPE;
    // The bitwise copy brings over numbers and by-reference pointers; owned contents are then
    // replaced by a duplicate or given a reference. All this happens before dest is cleared, so
    // src stays readable even if it lives inside something dest owns.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF))
    {
        if (src->vt & VT_ARRAY)
        {
            const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
            if (FAILED(hr))
                return hr;
        }
        else if (src->vt == VT_BSTR)
        {
            copy.bstrVal = CopyBstr(src->bstrVal);
            if (src->bstrVal && !copy.bstrVal)
                return E_OUTOFMEMORY;
        }
        else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal != nullptr)
            src->punkVal->AddRef();
    }
    const HRESULT hr = VariantClear(dest);
    if (FAILED(hr))
    {
        // dest could not be cleared, so the duplicate has no owner and must be released here.
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

// Follows the pointer of a by-reference source and stores an owned copy of its target; other
// sources go straight to VariantCopy. Null pointers give E_INVALIDARG.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src)
{
    if (dest == nullptr || src == nullptr)
        return E_INVALIDARG;
    if (!(src->vt & VT_BYREF))
        return VariantCopy(dest, src);
    const VARTYPE vt = src->vt & ~VT_BYREF;
    VARIANT value;
    VariantInit(&value);
    if (vt == VT_VARIANT)
    {
        if (src->pvarVal == nullptr)
            return E_INVALIDARG;
        // The inner variant may itself be by-reference, so the call recurses until it reaches a
        // plain value.
        const HRESULT hr = VariantCopyInd(&value, src->pvarVal);
        if (FAILED(hr))
            return hr;
    }
    else
    {
        if (src->byref == nullptr)
            return E_INVALIDARG;
        // The pointed-at storage has the size of the union member of its type.
        VARIANT shallow;
        VariantInit(&shallow);
        shallow.vt = vt;
        // Arrays are handled before the switch, whose cases match bare types and would miss a
        // combined VT_ARRAY type.
        if (vt & VT_ARRAY)
            shallow.parray = *src->pparray;
        else
            switch (vt)
            {
            // Types of equal width share a case because the bits are copied unchanged and vt still
            // says how to read them.
            case VT_I1:
            case VT_UI1:
                shallow.bVal = *src->pbVal;
                break;
            case VT_I2:
            case VT_UI2:
                shallow.iVal = *src->piVal;
                break;
            case VT_BOOL:
                shallow.boolVal = *src->pboolVal;
                break;
            case VT_I4:
            case VT_UI4:
            case VT_INT:
            case VT_UINT:
            case VT_ERROR:
                shallow.lVal = *src->plVal;
                break;
            case VT_R4:
                shallow.fltVal = *src->pfltVal;
                break;
            case VT_R8:
            case VT_DATE:
                shallow.dblVal = *src->pdblVal;
                break;
            case VT_I8:
            case VT_UI8:
            case VT_CY:
                shallow.llVal = *src->pllVal;
                break;
            case VT_BSTR:
                shallow.bstrVal = *src->pbstrVal;
                break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                shallow.punkVal = *src->ppunkVal;
                break;
            default:
                return DISP_E_BADVARTYPE;
            }
        // shallow only borrows the string, array or interface, so it is never cleared; this copy
        // creates the part that value owns.
        const HRESULT hr = VariantCopy(&value, &shallow);
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = VariantClear(dest);
    if (FAILED(hr))
    {
        VariantClear(&value);
        return hr;
    }
    *dest = value;
    return S_OK;
}

// Converts src to vt and stores the result in dest, which may be the same variant. The result is
// finished before dest is cleared, so a failed conversion loses nothing.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, WORD flags, VARTYPE vt)
{
    if (dest == nullptr || src == nullptr)
        return E_INVALIDARG;
    // Only a by-reference source needs a copy of what it points at; any other converts as it
    // stands (the result never shares its storage, so dest may be src).
    VARIANT source;
    VariantInit(&source);
    if (src->vt & VT_BYREF)
    {
        const HRESULT hr = VariantCopyInd(&source, src);
        if (FAILED(hr))
            return hr;
    }
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = Convert(src->vt & VT_BYREF ? source : *src, vt, flags, result);
    // Harmless when src was not by-reference, because source is then still empty.
    VariantClear(&source);
    if (FAILED(hr))
        return hr;
    hr = VariantClear(dest);
    if (FAILED(hr))
    {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}

// The locale argument is ignored, so results match VariantChangeType for every locale.
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, WORD flags, VARTYPE vt)
{
    return VariantChangeType(dest, src, flags, vt);
}

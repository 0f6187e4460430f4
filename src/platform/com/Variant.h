// VARIANT: the tagged value of automation calls, and its copy, clear and conversions.
#pragma once

#include "platform/com/OleTypes.h"

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

/// A tagged value. vt names the member of the union in use; VT_BYREF members point at
/// the caller's storage; VT_ARRAY members hold a SAFEARRAY of the base type. A VARIANT
/// owns its BSTR, its array and one reference to its interface unless VT_BYREF is set.
struct tagVARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union
    {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        tagVARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};

// Accessors in the style of the platform headers; each takes a pointer to a VARIANT.
#define V_VT(X) ((X)->vt)
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
#define V_UI1(X) ((X)->bVal)
#define V_I1(X) ((X)->cVal)
#define V_I2(X) ((X)->iVal)
#define V_UI2(X) ((X)->uiVal)
#define V_I4(X) ((X)->lVal)
#define V_UI4(X) ((X)->ulVal)
#define V_I8(X) ((X)->llVal)
#define V_UI8(X) ((X)->ullVal)
#define V_INT(X) ((X)->intVal)
#define V_UINT(X) ((X)->uintVal)
#define V_R4(X) ((X)->fltVal)
#define V_R8(X) ((X)->dblVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_ERROR(X) ((X)->scode)
#define V_DATE(X) ((X)->date)
#define V_BSTR(X) ((X)->bstrVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_ARRAY(X) ((X)->parray)
#define V_BYREF(X) ((X)->byref)
#define V_I2REF(X) ((X)->piVal)
#define V_I4REF(X) ((X)->plVal)
#define V_R4REF(X) ((X)->pfltVal)
#define V_R8REF(X) ((X)->pdblVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_ERRORREF(X) ((X)->pscode)
#define V_DATEREF(X) ((X)->pdate)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_UNKNOWNREF(X) ((X)->ppunkVal)
#define V_DISPATCHREF(X) ((X)->ppdispVal)
#define V_ARRAYREF(X) ((X)->pparray)
#define V_VARIANTREF(X) ((X)->pvarVal)

/// Makes v VT_EMPTY without freeing anything it held.
void VariantInit(VARIANTARG* v);
/// Frees what v owns (string, array, one reference) and makes it VT_EMPTY.
/// DISP_E_ARRAYISLOCKED for a locked array, DISP_E_BADVARTYPE for an unknown type.
HRESULT VariantClear(VARIANTARG* v);
/// Clears dest, then makes it an independent copy of src (strings and arrays copied,
/// references added). By-reference sources are copied as references.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
/// As VariantCopy, but a by-reference source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
/// Converts src to type vt into dest (dest may be src). Conversions use the C locale:
/// numbers as "123", "-1.5", "1E+20" (15 significant digits for doubles); booleans are
/// VARIANT_TRUE (-1) / VARIANT_FALSE, as text "-1"/"0" or, with VARIANT_ALPHABOOL,
/// "True"/"False"; dates as "MM/DD/YYYY HH:MM:SS" (date or time part left out when it
/// is zero). Floating values are rounded half to even when they become integers.
/// Errors: DISP_E_TYPEMISMATCH (text that is not a number or date, VT_NULL, objects
/// without a value), DISP_E_OVERFLOW (out of range); dest is left unchanged then.
/// An object converts through its value property (DISPID_VALUE) unless
/// VARIANT_NOVALUEPROP is given.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, WORD flags, VARTYPE vt);
/// Same as VariantChangeType; the locale is ignored (always the C locale).
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, WORD flags, VARTYPE vt);

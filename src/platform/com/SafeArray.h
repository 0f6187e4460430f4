// SAFEARRAY: self-describing arrays of automation values with one or more dimensions.
#pragma once

#include "platform/com/OleTypes.h"

struct SAFEARRAYBOUND
{
    ULONG cElements = 0;
    LONG lLbound = 0;
};
typedef SAFEARRAYBOUND* LPSAFEARRAYBOUND;

inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

/// The array header. Elements are stored with the first dimension varying fastest;
/// rgsabound holds the bounds in reverse order (rgsabound[0] is the last dimension),
/// so a redimension changes the last dimension and keeps the stored prefix.
struct SAFEARRAY
{
    USHORT cDims = 0;
    USHORT fFeatures = 0;
    ULONG cbElements = 0;
    ULONG cLocks = 0;
    void* pvData = nullptr;
    VARTYPE vt = VT_EMPTY; // element type
    SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

/// Creates an array of element type vt (VT_I2, VT_I4, VT_R4, VT_R8, VT_BOOL, VT_DATE,
/// VT_BSTR, VT_VARIANT, VT_DISPATCH, VT_UNKNOWN, VT_ERROR, the 1-, 2-, 4- and 8-byte
/// integers) with the bounds of dimension 1 first. Elements start zero / empty.
/// Null for an unsupported type or no dimensions. Free with SafeArrayDestroy.
[[nodiscard]] SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
/// A one-dimensional array of count elements starting at lowerBound.
[[nodiscard]] SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
/// Frees the elements (strings, references, variants) and the array; DISP_E_ARRAYISLOCKED
/// while locked.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
/// Frees the elements and resets them to zero/empty, keeping the array.
HRESULT SafeArrayDestroyData(SAFEARRAY* array);
/// Deep copy (strings copied, references added).
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
/// Bounds of dimension dim (1 is the first); DISP_E_BADINDEX for a dimension out of range.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upper);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lower);
/// Copies the element at indices (one per dimension, dimension 1 first) into value:
/// a BSTR is copied, a VARIANT copied, an interface gets a reference. DISP_E_BADINDEX
/// for an index out of bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
/// Stores a copy of value (the BSTR text, the VARIANT, the interface with a reference)
/// at indices; the old element is freed.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value);
/// Address of the element at indices.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indices, void** element);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
/// Locks the array and hands out its element storage.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
/// Changes the last dimension to newBound; kept elements keep their values, added
/// ones start empty, dropped ones are freed. DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* newBound);

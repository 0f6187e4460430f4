// COleSafeArray: a VARIANT holding a SAFEARRAY, with throwing accessors.
#pragma once

#include "platform/com/OleVariant.h"
#include "platform/com/SafeArray.h"

#include <vector>

/// A VARIANT of type VT_ARRAY | element type that owns its array. Failing operations
/// throw COleException* with the HRESULT of the array call.
class COleSafeArray : public tagVARIANT
{
public:
    COleSafeArray();
    /// A copy of an array VARIANT (COleException* with DISP_E_TYPEMISMATCH for others).
    COleSafeArray(const VARIANT& src);
    COleSafeArray(const COleSafeArray& src);
    /// A copy of array, typed vt (VT_ARRAY is added when missing).
    COleSafeArray(const SAFEARRAY* array, VARTYPE vt);
    COleSafeArray& operator=(const COleSafeArray& src);
    COleSafeArray& operator=(const VARIANT& src);
    ~COleSafeArray();

    /// Frees the array; VT_EMPTY afterwards.
    void Clear();
    /// Takes over an array VARIANT; src becomes VT_EMPTY.
    void Attach(VARIANT& src);
    /// Hands the VARIANT out (the caller frees it).
    [[nodiscard]] VARIANT Detach();

    /// A new array of element type vt with the element counts of each dimension (lower bounds 0).
    void Create(VARTYPE vt, DWORD dims, const DWORD* elements);
    void Create(VARTYPE vt, DWORD dims, const SAFEARRAYBOUND* bounds);
    /// A one-dimensional array of count elements, filled from data when given.
    void CreateOneDim(VARTYPE vt, DWORD count, const void* data = nullptr, long lowerBound = 0);
    /// Element count of a one-dimensional array.
    DWORD GetOneDimSize();
    /// Changes the element count of a one-dimensional array, keeping the elements.
    void ResizeOneDim(DWORD count);

    DWORD GetDim();
    UINT GetElemSize();
    void GetLBound(DWORD dim, long* lower);
    void GetUBound(DWORD dim, long* upper);
    /// Copies the element at indices (dimension 1 first) into value (see SafeArrayGetElement).
    void GetElement(const long* indices, void* value);
    /// Stores a copy of value at indices; for BSTR and interface arrays value is the BSTR or
    /// the pointer itself.
    void PutElement(const long* indices, const void* value);
    void PtrOfIndex(const long* indices, void** element);
    void Redim(const SAFEARRAYBOUND* bound);
    void AccessData(void** data);
    void UnaccessData();
    void Lock();
    void Unlock();
    void Copy(SAFEARRAY** copy);

    operator VARIANT*() { return this; }
    operator const VARIANT*() const { return this; }

private:
    SAFEARRAY* Array();
    static std::vector<LONG> Indices(SAFEARRAY* array, const long* indices);
};

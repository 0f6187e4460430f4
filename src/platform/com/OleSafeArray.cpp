/*
 * Wraps a SAFEARRAY in a VARIANT that frees it on destruction and turns failing array calls into
 * exceptions. The object is the VARIANT itself, so its whole state is the inherited vt and parray:
 * it is either VT_EMPTY or an array type. Constructors, Create and Attach fill it, while Clear and
 * Detach empty it. The element and bounds accessors go through Array(), which rejects an object
 * that holds no array.
 */
#include "platform/com/OleSafeArray.h"

#include "platform/com/OleException.h"

#include <cstring>
#include <vector>

COleSafeArray::COleSafeArray()
{
    VariantInit(this);
}

COleSafeArray::COleSafeArray(const VARIANT& src)
{
    // VariantCopy clears its destination first, so vt has to be valid before the assignment; a
    // random vt could make it free a garbage pointer.
    VariantInit(this);
    *this = src;
}

// The cast selects the VARIANT constructor. An empty COleSafeArray lacks the VT_ARRAY bit, so
// copying one throws DISP_E_TYPEMISMATCH.
COleSafeArray::COleSafeArray(const COleSafeArray& src) : COleSafeArray(static_cast<const VARIANT&>(src)) {}

COleSafeArray::COleSafeArray(const SAFEARRAY* array, VARTYPE type)
{
    VariantInit(this);
    SAFEARRAY* copy = nullptr;
    // vt and parray are set only once the copy exists, so a throw here leaves nothing half-owned.
    AfxCheckError(SafeArrayCopy(const_cast<SAFEARRAY*>(array), &copy));
    vt = static_cast<VARTYPE>(type | VT_ARRAY);
    parray = copy;
}

COleSafeArray& COleSafeArray::operator=(const COleSafeArray& src)
{
    return *this = static_cast<const VARIANT&>(src);
}

COleSafeArray& COleSafeArray::operator=(const VARIANT& src)
{
    // Comes before the type check, so assigning an empty object to itself does not throw.
    if (&src == this)
        return *this;
    if (!(src.vt & VT_ARRAY))
        AfxThrowOleException(DISP_E_TYPEMISMATCH);
    AfxCheckError(VariantCopy(this, &src));
    return *this;
}

COleSafeArray::~COleSafeArray()
{
    // The result is dropped because a destructor must not throw; Clear is the variant that reports
    // failure.
    VariantClear(this);
}

void COleSafeArray::Clear()
{
    AfxCheckError(VariantClear(this));
}

// The type is checked before Clear, so a refused src leaves the current array in place. src must
// be a different VARIANT, since Clear would free its array otherwise.
void COleSafeArray::Attach(VARIANT& src)
{
    if (!(src.vt & VT_ARRAY))
        AfxThrowOleException(DISP_E_TYPEMISMATCH);
    Clear();
    static_cast<VARIANT&>(*this) = src;
    // Resets src without freeing: the array now belongs to this object, and VariantClear would
    // destroy it.
    VariantInit(&src);
}

VARIANT COleSafeArray::Detach()
{
    VARIANT out = *this;
    // VariantInit only forgets the array, so the destructor will not free what the caller has
    // received.
    VariantInit(this);
    return out;
}

void COleSafeArray::Create(VARTYPE type, DWORD dims, const DWORD* elements)
{
    std::vector<SAFEARRAYBOUND> bounds(dims);
    // Counts {3, 4} become the bounds {3, 0} and {4, 0}, a 3 by 4 array indexed from 0.
    for (DWORD i = 0; i < dims; ++i)
        bounds[i] = SAFEARRAYBOUND{elements[i], 0};
    Create(type, dims, bounds.data());
}

void COleSafeArray::Create(VARTYPE type, DWORD dims, const SAFEARRAYBOUND* bounds)
{
    // The new array is made before the old one is released, so a failed creation keeps the old
    // contents. A null result carries no reason and is reported as E_OUTOFMEMORY, here as a
    // COleException.
    SAFEARRAY* array = SafeArrayCreate(type, dims, bounds);
    if (array == nullptr)
        AfxThrowOleException(E_OUTOFMEMORY);
    Clear();
    vt = static_cast<VARTYPE>(type | VT_ARRAY);
    parray = array;
}

void COleSafeArray::CreateOneDim(VARTYPE type, DWORD count, const void* data, long lowerBound)
{
    const SAFEARRAYBOUND bound{count, static_cast<LONG>(lowerBound)};
    Create(type, 1, &bound);
    if (data == nullptr || count == 0)
        return;
    // Strings and interfaces are copied element by element so that the array owns them.
    const char* source = static_cast<const char*>(data);
    for (DWORD i = 0; i < count; ++i)
    {
        const LONG index = static_cast<LONG>(lowerBound) + static_cast<LONG>(i);
        // With 4-byte elements, i = 2 reads from byte 8 of data; data must therefore be packed in
        // the array's own element size.
        const void* element = source + i * parray->cbElements;
        // For these types data is a list of pointers, and SafeArrayPutElement expects the pointer
        // itself, not the address of its slot.
        if (type == VT_BSTR || type == VT_DISPATCH || type == VT_UNKNOWN)
            element = *static_cast<void* const*>(element);
        AfxCheckError(SafeArrayPutElement(parray, &index, element));
    }
}

DWORD COleSafeArray::GetOneDimSize()
{
    long lower = 0, upper = -1;
    GetLBound(1, &lower);
    GetUBound(1, &upper);
    // Both bounds are inclusive: 1 to 5 gives 5 elements, and an empty array with bounds 0 and -1
    // gives 0.
    return static_cast<DWORD>(upper - lower + 1);
}

void COleSafeArray::ResizeOneDim(DWORD count)
{
    long lower = 0;
    // The lower bound is kept, so an array starting at 1 and resized to 3 runs from 1 to 3.
    GetLBound(1, &lower);
    const SAFEARRAYBOUND bound{count, static_cast<LONG>(lower)};
    Redim(&bound);
}

SAFEARRAY* COleSafeArray::Array()
{
    if (!(vt & VT_ARRAY) || parray == nullptr)
        AfxThrowOleException(E_INVALIDARG);
    return parray;
}

// Converts the caller's long indices to the LONG type the array functions take, as the two may
// differ in width. indices must hold at least one entry per dimension.
std::vector<LONG> COleSafeArray::Indices(SAFEARRAY* array, const long* indices)
{
    if (indices == nullptr)
        AfxThrowOleException(E_INVALIDARG);
    std::vector<LONG> out(array->cDims);
    for (UINT i = 0; i < array->cDims; ++i)
        out[i] = static_cast<LONG>(indices[i]);
    return out;
}

DWORD COleSafeArray::GetDim()
{
    return SafeArrayGetDim(Array());
}

UINT COleSafeArray::GetElemSize()
{
    return SafeArrayGetElemsize(Array());
}

void COleSafeArray::GetLBound(DWORD dim, long* lower)
{
    // The output is written only after the check, so *lower keeps its value when the call throws.
    LONG value = 0;
    AfxCheckError(SafeArrayGetLBound(Array(), dim, &value));
    *lower = value;
}

void COleSafeArray::GetUBound(DWORD dim, long* upper)
{
    LONG value = 0;
    AfxCheckError(SafeArrayGetUBound(Array(), dim, &value));
    *upper = value;
}

void COleSafeArray::GetElement(const long* indices, void* value)
{
    SAFEARRAY* array = Array();
    const std::vector<LONG> idx = Indices(array, indices);
    AfxCheckError(SafeArrayGetElement(array, idx.data(), value));
}

void COleSafeArray::PutElement(const long* indices, const void* value)
{
    SAFEARRAY* array = Array();
    const std::vector<LONG> idx = Indices(array, indices);
    AfxCheckError(SafeArrayPutElement(array, idx.data(), value));
}

void COleSafeArray::PtrOfIndex(const long* indices, void** element)
{
    SAFEARRAY* array = Array();
    const std::vector<LONG> idx = Indices(array, indices);
    // The result points into the array's own storage and is valid only while that storage is
    // neither resized nor freed.
    AfxCheckError(SafeArrayPtrOfIndex(array, idx.data(), element));
}

void COleSafeArray::Redim(const SAFEARRAYBOUND* bound)
{
    AfxCheckError(SafeArrayRedim(Array(), bound));
}

void COleSafeArray::AccessData(void** data)
{
    // Also locks the array, so each successful call needs a matching UnaccessData; a locked array
    // cannot be resized or destroyed.
    AfxCheckError(SafeArrayAccessData(Array(), data));
}

void COleSafeArray::UnaccessData()
{
    AfxCheckError(SafeArrayUnaccessData(Array()));
}

void COleSafeArray::Lock()
{
    AfxCheckError(SafeArrayLock(Array()));
}

void COleSafeArray::Unlock()
{
    AfxCheckError(SafeArrayUnlock(Array()));
}

void COleSafeArray::Copy(SAFEARRAY** copy)
{
    // The copy is independent of this object, and the caller must destroy it.
    AfxCheckError(SafeArrayCopy(Array(), copy));
}

/*
 * Implements SAFEARRAY storage: a header with its bounds, and a separate zeroed block of elements.
 * Creation, copying and resizing share helpers that size, empty, copy and free elements by type,
 * so strings, interfaces and variants held in an array are owned by it. Bounds lie in reverse
 * dimension order, which the helper BoundOfDim hides. Callers reach elements by index or through
 * the locked data pointer, and while the lock count is above zero the array cannot be destroyed or
 * resized.
 */
#include "platform/com/SafeArray.h"

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Returns 0 for a type that cannot be an element, which SafeArrayCreate takes as a refusal.
ULONG ElementSize(VARTYPE vt)
{
    switch (vt)
    {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return sizeof(IUnknown*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

USHORT FeaturesOf(VARTYPE vt)
{
    switch (vt)
    {
    case VT_BSTR:
        return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_DISPATCH:
        return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_UNKNOWN:
        return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_VARIANT:
        return FADF_VARIANT | FADF_HAVEVARTYPE;
    default:
        return FADF_HAVEVARTYPE;
    }
}

SAFEARRAYBOUND* Bounds(SAFEARRAY* a)
{
    return &a->rgsabound[0];
}

// Bound of dimension dim (0-based, dimension 1 first).
SAFEARRAYBOUND& BoundOfDim(SAFEARRAY* a, UINT dim)
{
    // The last dimension is stored first: with three dimensions, dim 0 is rgsabound[2] and dim 2
    // is rgsabound[0].
    return Bounds(a)[a->cDims - 1 - dim];
}

// Multiplies the dimensions, so 2 by 3 gives 6 and one empty dimension makes the total 0. Order
// does not matter here, so the bounds are read as stored.
size_t ElementCount(SAFEARRAY* a)
{
    size_t n = 1;
    for (UINT d = 0; d < a->cDims; ++d)
        n *= Bounds(a)[d].cElements;
    return n;
}

// Releases what one slot owns and leaves it empty, so that freeing or overwriting the slot later
// does not release the value twice. Plain numbers are left as they are.
void FreeElement(VARTYPE vt, void* element)
{
    switch (vt)
    {
    case VT_BSTR:
        SysFreeString(*static_cast<BSTR*>(element));
        *static_cast<BSTR*>(element) = nullptr;
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (IUnknown* unk = *static_cast<IUnknown**>(element))
            unk->Release();
        *static_cast<IUnknown**>(element) = nullptr;
        break;
    case VT_VARIANT:
        VariantClear(static_cast<VARIANT*>(element));
        break;
    default:
        break;
    }
}

// Covers first up to but not including last, as InitElements does.
void FreeRange(SAFEARRAY* a, size_t first, size_t last)
{
    char* data = static_cast<char*>(a->pvData);
    for (size_t i = first; i < last; ++i)
        FreeElement(a->vt, data + i * a->cbElements);
}

// Replaces the target's value with an own copy of the source. The target must already hold a valid
// or empty value, because the old one is released.
HRESULT CopyElement(VARTYPE vt, void* target, const void* source)
{
    switch (vt)
    {
    case VT_BSTR:
    {
        BSTR src = *static_cast<const BSTR*>(source);
        // The length is passed on so that embedded null characters survive. Copying before freeing
        // leaves the target untouched if memory runs out, and keeps the source readable when both
        // are the same slot.
        BSTR copy = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
        if (src && !copy)
            return E_OUTOFMEMORY;
        SysFreeString(*static_cast<BSTR*>(target));
        *static_cast<BSTR*>(target) = copy;
        return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
    {
        IUnknown* src = *static_cast<IUnknown* const*>(source);
        // Adding the new reference before dropping the old one keeps the object alive when source
        // and target hold the same pointer.
        if (src)
            src->AddRef();
        if (IUnknown* old = *static_cast<IUnknown**>(target))
            old->Release();
        *static_cast<IUnknown**>(target) = src;
        return S_OK;
    }
    case VT_VARIANT:
        return VariantCopy(static_cast<VARIANT*>(target), static_cast<const VARIANT*>(source));
    default:
        std::memcpy(target, source, ElementSize(vt));
        return S_OK;
    }
}

// Overwrites without freeing, so the range must own nothing: either new memory or slots that
// FreeRange has emptied.
void InitElements(SAFEARRAY* a, size_t first, size_t last)
{
    char* data = static_cast<char*>(a->pvData);
    std::memset(data + first * a->cbElements, 0, (last - first) * a->cbElements);
    if (a->vt == VT_VARIANT)
        for (size_t i = first; i < last; ++i)
            VariantInit(reinterpret_cast<VARIANT*>(data + i * a->cbElements));
}

SAFEARRAY* AllocHeader(UINT dims)
{
    // SAFEARRAY already contains one bound, so three dimensions need room for two more behind it.
    const size_t size = sizeof(SAFEARRAY) + (dims > 1 ? (dims - 1) * sizeof(SAFEARRAYBOUND) : 0);
    void* block = std::calloc(1, size);
    // The memory comes from calloc, so the header is given back with std::free and not with
    // delete.
    return block ? new (block) SAFEARRAY() : nullptr;
}

} // namespace

// Takes bounds in dimension order, first dimension first. Returns null for an unsupported type,
// zero dimensions, null bounds or lack of memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds)
{
    const ULONG size = ElementSize(vt);
    // cDims is 16 bits wide, so a larger number of dimensions would be cut off when stored.
    if (size == 0 || dims == 0 || bounds == nullptr || dims > 0xFFFF)
        return nullptr;
    SAFEARRAY* a = AllocHeader(dims);
    if (a == nullptr)
        return nullptr;
    a->cDims = static_cast<USHORT>(dims);
    a->fFeatures = FeaturesOf(vt);
    a->cbElements = size;
    a->vt = vt;
    for (UINT d = 0; d < dims; ++d)
        BoundOfDim(a, d) = bounds[d];
    const size_t count = ElementCount(a);
    // An empty array still gets room for one element: calloc of zero bytes may return null, which
    // would look like a failure.
    a->pvData = std::calloc(count ? count : 1, size);
    if (a->pvData == nullptr)
    {
        std::free(a);
        return nullptr;
    }
    InitElements(a, 0, count);
    return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count)
{
    SAFEARRAYBOUND bound{count, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

// Releases the values but keeps the block and bounds, so the array remains usable with empty
// elements.
HRESULT SafeArrayDestroyData(SAFEARRAY* a)
{
    if (a == nullptr)
        return E_INVALIDARG;
    if (a->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    const size_t count = ElementCount(a);
    FreeRange(a, 0, count);
    InitElements(a, 0, count);
    return S_OK;
}

// Destroying null succeeds. A locked array is refused and stays whole, so the caller still owns
// it.
HRESULT SafeArrayDestroy(SAFEARRAY* a)
{
    if (a == nullptr)
        return S_OK;
    if (a->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    FreeRange(a, 0, ElementCount(a));
    std::free(a->pvData);
    std::free(a);
    return S_OK;
}

// Makes a deep copy: strings are duplicated, interfaces gain a reference. A null source succeeds
// with a null copy.
HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** copy)
{
    if (copy == nullptr)
        return E_INVALIDARG;
    *copy = nullptr;
    if (a == nullptr)
        return S_OK;
    std::vector<SAFEARRAYBOUND> bounds(a->cDims);
    // Read back in dimension order, because SafeArrayCreate expects that order and reverses it
    // itself.
    for (UINT d = 0; d < a->cDims; ++d)
        bounds[d] = BoundOfDim(a, d);
    SAFEARRAY* c = SafeArrayCreate(a->vt, a->cDims, bounds.data());
    if (c == nullptr)
        return E_OUTOFMEMORY;
    const size_t count = ElementCount(a);
    for (size_t i = 0; i < count; ++i)
    {
        const HRESULT hr = CopyElement(a->vt, static_cast<char*>(c->pvData) + i * a->cbElements,
            static_cast<char*>(a->pvData) + i * a->cbElements);
        if (FAILED(hr))
        {
            // The elements not reached yet are still empty from creation, so the partial copy can
            // be destroyed as a whole.
            SafeArrayDestroy(c);
            return hr;
        }
    }
    *copy = c;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a)
{
    return a ? a->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* a)
{
    return a ? a->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt)
{
    if (a == nullptr || vt == nullptr)
        return E_INVALIDARG;
    *vt = a->vt;
    return S_OK;
}

// dim counts from 1. A lower bound of 1 with 5 elements gives 5; an empty dimension gives one less
// than its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* upper)
{
    if (a == nullptr || upper == nullptr)
        return E_INVALIDARG;
    if (dim < 1 || dim > a->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = BoundOfDim(a, dim - 1);
    *upper = b.lLbound + static_cast<LONG>(b.cElements) - 1;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* lower)
{
    if (a == nullptr || lower == nullptr)
        return E_INVALIDARG;
    if (dim < 1 || dim > a->cDims)
        return DISP_E_BADINDEX;
    *lower = BoundOfDim(a, dim - 1).lLbound;
    return S_OK;
}

// Finds the address of an element, with indices given first dimension first. Dimension 1 varies
// fastest: for a 2 by 3 array with lower bounds 0, indices {1, 2} give 1 * 1 + 2 * 2 = 5, the last
// of six elements.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, const LONG* indices, void** element)
{
    if (a == nullptr || indices == nullptr || element == nullptr)
        return E_INVALIDARG;
    size_t offset = 0;
    size_t stride = 1;
    for (UINT d = 0; d < a->cDims; ++d)
    {
        const SAFEARRAYBOUND& b = BoundOfDim(a, d);
        // Subtracting in 64 bits avoids overflow, for example with a large index and a negative
        // lower bound.
        const long long i = static_cast<long long>(indices[d]) - b.lLbound;
        if (i < 0 || i >= static_cast<long long>(b.cElements))
            return DISP_E_BADINDEX;
        offset += static_cast<size_t>(i) * stride;
        stride *= b.cElements;
    }
    *element = static_cast<char*>(a->pvData) + offset * a->cbElements;
    return S_OK;
}

// Hands out a copy that the caller must free. What value held before is overwritten and not
// released.
HRESULT SafeArrayGetElement(SAFEARRAY* a, const LONG* indices, void* value)
{
    if (value == nullptr)
        return E_INVALIDARG;
    void* element = nullptr;
    const HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
    if (FAILED(hr))
        return hr;
    // The receiving place is raw storage: start it empty before copying into it.
    switch (a->vt)
    {
    case VT_BSTR:
        *static_cast<BSTR*>(value) = nullptr;
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        *static_cast<IUnknown**>(value) = nullptr;
        break;
    case VT_VARIANT:
        VariantInit(static_cast<VARIANT*>(value));
        break;
    default:
        break;
    }
    return CopyElement(a->vt, value, element);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, const LONG* indices, const void* value)
{
    // Null is a valid value for strings and interfaces, where it stores an empty slot; for other
    // types value must point at the data to read.
    if (value == nullptr && a && a->vt != VT_BSTR && a->vt != VT_DISPATCH && a->vt != VT_UNKNOWN)
        return E_INVALIDARG;
    void* element = nullptr;
    const HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
    if (FAILED(hr))
        return hr;
    // Strings and interfaces are passed by value: value is the BSTR or the pointer itself.
    if (a->vt == VT_BSTR || a->vt == VT_DISPATCH || a->vt == VT_UNKNOWN)
        return CopyElement(a->vt, element, &value);
    return CopyElement(a->vt, element, value);
}

// Locks are counted, so each needs its own unlock before the array can be resized or destroyed.
HRESULT SafeArrayLock(SAFEARRAY* a)
{
    if (a == nullptr)
        return E_INVALIDARG;
    ++a->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a)
{
    if (a == nullptr)
        return E_INVALIDARG;
    // Refuses an unlock without a lock, since the unsigned count would otherwise wrap to a huge
    // number and block the array for good.
    if (a->cLocks == 0)
        return E_UNEXPECTED;
    --a->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data)
{
    if (a == nullptr || data == nullptr)
        return E_INVALIDARG;
    // The lock keeps the returned pointer valid, since resizing may move the block;
    // SafeArrayUnaccessData gives it back.
    ++a->cLocks;
    *data = a->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a)
{
    return SafeArrayUnlock(a);
}

// Resizes the last dimension. It varies slowest, so the remaining elements keep their offsets:
// going from 2 by 3 to 2 by 4 leaves elements 0 to 5 in place and adds 6 and 7.
HRESULT SafeArrayRedim(SAFEARRAY* a, const SAFEARRAYBOUND* newBound)
{
    if (a == nullptr || newBound == nullptr)
        return E_INVALIDARG;
    if (a->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    const size_t oldCount = ElementCount(a);
    size_t innerCount = 1;
    // Starts at 1 to leave out the stored bound of the last dimension, the one being replaced.
    for (UINT d = 1; d < a->cDims; ++d)
        innerCount *= Bounds(a)[d].cElements;
    const size_t newCount = innerCount * newBound->cElements;
    // The dropped elements must be released before realloc cuts off the memory that holds their
    // pointers.
    if (newCount < oldCount)
        FreeRange(a, newCount, oldCount);
    void* data = std::realloc(a->pvData, (newCount ? newCount : 1) * a->cbElements);
    // On failure realloc leaves the old block alone, and the header still describes it with the
    // old bounds; elements released above are empty slots by then.
    if (data == nullptr)
        return E_OUTOFMEMORY;
    a->pvData = data;
    a->rgsabound[0] = *newBound;
    // realloc does not clear the added memory, and stray bytes there would later be freed as
    // strings or interfaces.
    if (newCount > oldCount)
        InitElements(a, oldCount, newCount);
    return S_OK;
}

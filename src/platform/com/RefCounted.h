// CRefCounted: the reference count of an object that implements one or more object interfaces.
#pragma once

#include "platform/com/Unknown.h"

#include <atomic>

/// Implements AddRef and Release for every interface the object derives from (each an
/// IUnknown). A new object holds one reference, for its creator; the last Release deletes
/// it through the virtual destructor. The count is atomic: references may be taken and given
/// back on any thread.
template <class... Interfaces>
class CRefCounted : public Interfaces...
{
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    /// The current count (for tests and diagnostics).
    ULONG RefCount() const { return m_refs.load(); }

protected:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;
    virtual ~CRefCounted() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// Deep-copying owner for the optional and polymorphic members of the symbol records.
#pragma once

#include <memory>
#include <type_traits>

namespace entivel_detail {

/// Owns at most one T and copies it deeply, so that classes holding optional or polymorphic
/// members keep defaulted copy operations. Polymorphic types copy through their Clone().
template <class T>
class CClonePtr
{
public:
    CClonePtr() = default;
    CClonePtr(std::nullptr_t) {}
    explicit CClonePtr(std::unique_ptr<T> p) : m_p(std::move(p)) {}
    CClonePtr(const CClonePtr& other) : m_p(CopyOf(other.m_p.get())) {}
    CClonePtr(CClonePtr&&) noexcept = default;
    CClonePtr& operator=(const CClonePtr& other)
    {
        if (this != &other)
            m_p = CopyOf(other.m_p.get());
        return *this;
    }
    CClonePtr& operator=(CClonePtr&&) noexcept = default;

    T* get() const { return m_p.get(); }
    T* operator->() const { return m_p.get(); }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset(T* p = nullptr) { m_p.reset(p); }
    /// Keeps a copy of source (nothing when null).
    void assign(const T* source) { m_p = CopyOf(source); }

    /// Both empty, or both set with equal values.
    friend bool operator==(const CClonePtr& a, const CClonePtr& b)
    {
        return (!a.m_p && !b.m_p) || (a.m_p && b.m_p && *a.m_p == *b.m_p);
    }
    friend bool operator!=(const CClonePtr& a, const CClonePtr& b) { return !(a == b); }

private:
    static std::unique_ptr<T> CopyOf(const T* source)
    {
        if (!source)
            return nullptr;
        if constexpr (std::is_polymorphic_v<T>)
            return std::unique_ptr<T>(source->Clone());
        else
            return std::make_unique<T>(*source);
    }

    std::unique_ptr<T> m_p;
};

} // namespace entivel_detail

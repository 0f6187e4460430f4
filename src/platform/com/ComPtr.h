// _com_ptr_t: the reference-counting interface pointer of compiler COM support.
#pragma once

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/com/Unknown.h"

/// Holds one reference to an interface I (which names its id as I::Iid()). Using an
/// empty pointer through -> throws _com_error(E_POINTER).
template <class I>
class _com_ptr_t
{
public:
    _com_ptr_t() = default;
    _com_ptr_t(std::nullptr_t) {}
    /// Takes a new reference to p (addRef) or adopts the caller's (addRef false).
    _com_ptr_t(I* p, bool addRef = true) : m_p(p)
    {
        if (m_p && addRef)
            m_p->AddRef();
    }
    _com_ptr_t(const _com_ptr_t& other) : _com_ptr_t(other.m_p, true) {}
    _com_ptr_t(_com_ptr_t&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    /// Asks another interface pointer for I; empty when it does not answer.
    template <class J>
    explicit _com_ptr_t(const _com_ptr_t<J>& other)
    {
        if (other)
            other.GetInterfacePtr()->QueryInterface(I::Iid(), reinterpret_cast<void**>(&m_p));
    }
    _com_ptr_t& operator=(_com_ptr_t other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~_com_ptr_t() { Release(); }

    /// Creates an object of a registered class and asks it for I.
    HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
    {
        Release();
        return CoCreateInstance(clsid, outer, context, I::Iid(), reinterpret_cast<void**>(&m_p));
    }
    HRESULT CreateInstance(const char* progId, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
    {
        CLSID clsid;
        const HRESULT hr = CLSIDFromProgID(progId, &clsid);
        return FAILED(hr) ? hr : CreateInstance(clsid, outer, context);
    }
    /// Replaces the pointer with p's answer for I.
    HRESULT QueryFrom(IUnknown* p)
    {
        Release();
        return p ? p->QueryInterface(I::Iid(), reinterpret_cast<void**>(&m_p)) : E_POINTER;
    }

    /// Gives the reference back; the pointer becomes empty.
    void Release()
    {
        if (m_p)
        {
            I* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }
    void Attach(I* p) { Release(), m_p = p; }
    [[nodiscard]] I* Detach()
    {
        I* p = m_p;
        m_p = nullptr;
        return p;
    }
    I* GetInterfacePtr() const { return m_p; }
    I** operator&()
    {
        Release();
        return &m_p;
    }
    I* operator->() const
    {
        if (m_p == nullptr)
            _com_issue_error(E_POINTER);
        return m_p;
    }
    I& operator*() const { return *operator->(); }
    explicit operator bool() const { return m_p != nullptr; }
    operator I*() const { return m_p; }

private:
    I* m_p = nullptr;
};

// CArray: the growable typed array of MFC's collection templates.
#pragma once

#include "platform/mfc/Object.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

/// A growable array of TYPE (elements passed as ARG_TYPE). Pointer elements are not owned.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject
{
public:
    CArray() = default;
    // Copies element by element, so two arrays of pointers end up pointing at the same objects.
    // The base is built fresh, so nothing of the other array's CObject part is carried over.
    CArray(const CArray& other) : CObject(), m_items(other.m_items) {}
    CArray& operator=(const CArray& other)
    {
        m_items = other.m_items;
        return *this;
    }

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    // An empty array gives -1, so a loop running up to and including this bound does not execute.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    BOOL IsEmpty() const { return m_items.empty(); }
    // Growing value-initializes the added elements, so numbers and pointers start at zero.
    // Shrinking destroys the tail.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) { m_items.resize(static_cast<size_t>(newSize)); }
    void RemoveAll() { m_items.clear(); }

    /// Elements by index; an index outside the array throws std::out_of_range.
    const TYPE& GetAt(INT_PTR index) const { return m_items.at(static_cast<size_t>(index)); }
    // A negative index turns into a huge size_t, so at() rejects it together with indexes past the
    // end.
    TYPE& ElementAt(INT_PTR index) { return m_items.at(static_cast<size_t>(index)); }
    void SetAt(INT_PTR index, ARG_TYPE value) { m_items.at(static_cast<size_t>(index)) = value; }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }

    /// Appends; returns the new element's index.
    INT_PTR Add(ARG_TYPE value)
    {
        // The vector may reallocate here, which invalidates iterators and references taken from
        // ElementAt.
        m_items.push_back(value);
        return GetUpperBound();
    }
    void SetAtGrow(INT_PTR index, ARG_TYPE value)
    {
        // With 2 elements, index 5 resizes to 6 and leaves 2 to 4 value-initialized.
        if (index >= GetSize())
            SetSize(index + 1);
        m_items[static_cast<size_t>(index)] = value;
    }
    void InsertAt(INT_PTR index, ARG_TYPE value, INT_PTR count = 1)
    {
        // An index equal to the size is accepted and appends.
        if (index < 0 || index > GetSize())
            throw std::out_of_range("CArray::InsertAt");
        m_items.insert(m_items.begin() + index, static_cast<size_t>(count), value);
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1)
    {
        // The range may end exactly at the size: with 5 elements, index 3 and count 2 removes the
        // last two.
        if (index < 0 || count < 0 || index + count > GetSize())
            throw std::out_of_range("CArray::RemoveAt");
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }

    typename std::vector<TYPE>::iterator begin() { return m_items.begin(); }
    typename std::vector<TYPE>::iterator end() { return m_items.end(); }
    typename std::vector<TYPE>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<TYPE>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<TYPE> m_items;
};

// The MFC-shaped collections that stored formats and list walks depend on: linked lists
// walked by POSITION (a position stays valid while other elements are removed) and the
// string array, with MFC's archive forms (a count, then the elements).
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#include <cstddef>
#include <utility>
#include <vector>

class CArchive;

/// An opaque place in a list; null before the first and after the last element.
struct PositionTag;
using POSITION = PositionTag*;

/// A doubly linked list of T whose POSITIONs are its nodes.
template <class T>
class CPositionList
{
    struct Node
    {
        T value;
        Node* prev;
        Node* next;
    };

    static Node* N(POSITION pos) { return reinterpret_cast<Node*>(pos); }
    static POSITION P(Node* node) { return reinterpret_cast<POSITION>(node); }

public:
    /// blockSize is accepted for compatibility; nodes are allocated one by one.
    explicit CPositionList(int blockSize = 10) { (void)blockSize; }
    ~CPositionList() { RemoveAll(); }
    CPositionList(const CPositionList& other) { AddTail(other); }
    CPositionList& operator=(const CPositionList& other)
    {
        if (this != &other) {
            RemoveAll();
            AddTail(other);
        }
        return *this;
    }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }

    T& GetHead() { return m_head->value; }
    const T& GetHead() const { return m_head->value; }
    T& GetTail() { return m_tail->value; }
    const T& GetTail() const { return m_tail->value; }

    T RemoveHead() { T v = std::move(m_head->value); Unlink(m_head); return v; }
    T RemoveTail() { T v = std::move(m_tail->value); Unlink(m_tail); return v; }

    POSITION AddHead(const T& value) { return InsertBefore(GetHeadPosition(), value); }
    POSITION AddTail(const T& value) { return InsertAfter(GetTailPosition(), value); }
    void AddHead(const CPositionList* other)
    {
        for (POSITION pos = other->GetTailPosition(); pos;)
            AddHead(other->GetPrev(pos));
    }
    void AddTail(const CPositionList* other)
    {
        for (POSITION pos = other->GetHeadPosition(); pos;)
            AddTail(other->GetNext(pos));
    }
    void AddTail(const CPositionList& other) { AddTail(&other); }

    void RemoveAll()
    {
        while (m_head)
            Unlink(m_head);
    }

    POSITION GetHeadPosition() const { return P(m_head); }
    POSITION GetTailPosition() const { return P(m_tail); }
    /// The element at pos; pos moves to the next one (null after the last).
    T& GetNext(POSITION& pos) { Node* n = N(pos); pos = P(n->next); return n->value; }
    const T& GetNext(POSITION& pos) const { Node* n = N(pos); pos = P(n->next); return n->value; }
    T& GetPrev(POSITION& pos) { Node* n = N(pos); pos = P(n->prev); return n->value; }
    const T& GetPrev(POSITION& pos) const { Node* n = N(pos); pos = P(n->prev); return n->value; }
    T& GetAt(POSITION pos) { return N(pos)->value; }
    const T& GetAt(POSITION pos) const { return N(pos)->value; }
    void SetAt(POSITION pos, const T& value) { N(pos)->value = value; }
    /// Removes the element at pos; other positions stay valid.
    void RemoveAt(POSITION pos) { Unlink(N(pos)); }

    /// Inserts before pos (at the head when pos is null).
    POSITION InsertBefore(POSITION pos, const T& value)
    {
        Node* at = N(pos);
        Node* node = new Node{value, at ? at->prev : nullptr, at};
        if (at == nullptr) {
            node->next = m_head;
            if (m_head)
                m_head->prev = node;
            m_head = node;
            if (!m_tail)
                m_tail = node;
        } else {
            if (at->prev)
                at->prev->next = node;
            else
                m_head = node;
            at->prev = node;
        }
        ++m_count;
        return P(node);
    }
    /// Inserts after pos (at the tail when pos is null).
    POSITION InsertAfter(POSITION pos, const T& value)
    {
        Node* at = N(pos);
        if (at == nullptr) {
            Node* node = new Node{value, m_tail, nullptr};
            if (m_tail)
                m_tail->next = node;
            m_tail = node;
            if (!m_head)
                m_head = node;
            ++m_count;
            return P(node);
        }
        Node* node = new Node{value, at, at->next};
        if (at->next)
            at->next->prev = node;
        else
            m_tail = node;
        at->next = node;
        ++m_count;
        return P(node);
    }

    /// The first element equal to value after startAfter (from the head when null), or null.
    POSITION Find(const T& value, POSITION startAfter = nullptr) const
    {
        Node* n = startAfter ? N(startAfter)->next : m_head;
        for (; n; n = n->next) {
            if (n->value == value)
                return P(n);
        }
        return nullptr;
    }
    /// The position of the index-th element (from 0), or null.
    POSITION FindIndex(INT_PTR index) const
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        Node* n = m_head;
        while (index-- > 0)
            n = n->next;
        return P(n);
    }

private:
    void Unlink(Node* node)
    {
        if (node->prev)
            node->prev->next = node->next;
        else
            m_head = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            m_tail = node->prev;
        delete node;
        --m_count;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    INT_PTR m_count = 0;
};

/// A list of strings; Serialize writes a count and then each string.
class CStringList : public CObject, public CPositionList<CString>
{
    DECLARE_SERIAL(CStringList)
public:
    explicit CStringList(int blockSize = 10) : CPositionList<CString>(blockSize) {}
    POSITION AddHead(const char* value) { return CPositionList<CString>::AddHead(CString(value)); }
    POSITION AddTail(const char* value) { return CPositionList<CString>::AddTail(CString(value)); }
    using CPositionList<CString>::AddHead;
    using CPositionList<CString>::AddTail;
    POSITION Find(const char* value, POSITION startAfter = nullptr) const
    {
        return CPositionList<CString>::Find(CString(value), startAfter);
    }
    /// Storing writes the count and the strings; loading appends the strings read.
    void Serialize(CArchive& ar) override;
};

/// A list of untyped pointers (not owned).
class CPtrList : public CObject, public CPositionList<void*>
{
    DECLARE_DYNAMIC(CPtrList)
public:
    explicit CPtrList(int blockSize = 10) : CPositionList<void*>(blockSize) {}
};

/// A list of CObject pointers (not owned); Serialize writes a count and then each object.
class CObList : public CObject, public CPositionList<CObject*>
{
    DECLARE_SERIAL(CObList)
public:
    explicit CObList(int blockSize = 10) : CPositionList<CObject*>(blockSize) {}
    void Serialize(CArchive& ar) override;
};

/// A typed view of CPtrList or CObList: a list of TYPE pointers that it does not own.
template <class BASE, class TYPE>
class CTypedPtrList : public BASE
{
    using Element = std::remove_reference_t<decltype(std::declval<BASE&>().GetHead())>;

public:
    explicit CTypedPtrList(int blockSize = 10) : BASE(blockSize) {}

    // Elements come back by value: a reference cast from the base's pointer slot would be
    // wrong for a TYPE whose CObject part is not at its start.
    TYPE GetHead() const { return static_cast<TYPE>(BASE::GetHead()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE::GetTail()); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE::RemoveTail()); }
    TYPE GetNext(POSITION& pos) const { return static_cast<TYPE>(BASE::GetNext(pos)); }
    TYPE GetPrev(POSITION& pos) const { return static_cast<TYPE>(BASE::GetPrev(pos)); }
    TYPE GetAt(POSITION pos) const { return static_cast<TYPE>(BASE::GetAt(pos)); }
    void SetAt(POSITION pos, TYPE value) { BASE::SetAt(pos, value); }
    POSITION AddHead(TYPE value) { return BASE::AddHead(static_cast<Element>(value)); }
    POSITION AddTail(TYPE value) { return BASE::AddTail(static_cast<Element>(value)); }
    void AddHead(const CTypedPtrList* other) { BASE::AddHead(other); }
    void AddTail(const CTypedPtrList* other) { BASE::AddTail(other); }
    POSITION InsertBefore(POSITION pos, TYPE value) { return BASE::InsertBefore(pos, static_cast<Element>(value)); }
    POSITION InsertAfter(POSITION pos, TYPE value) { return BASE::InsertAfter(pos, static_cast<Element>(value)); }
    POSITION Find(TYPE value, POSITION startAfter = nullptr) const
    {
        return BASE::Find(static_cast<Element>(value), startAfter);
    }
};

/// An array of strings; Serialize writes a count (WriteCount) and then each string.
class CStringArray : public CObject
{
    DECLARE_SERIAL(CStringArray)
public:
    CStringArray() = default;
    CStringArray(const CStringArray& other) : CObject(), m_items(other.m_items) {}
    CStringArray& operator=(const CStringArray& other) { m_items = other.m_items; return *this; }

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    BOOL IsEmpty() const { return m_items.empty(); }
    /// Resizes; new elements are empty strings. growBy is accepted for compatibility.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1);
    void FreeExtra() { m_items.shrink_to_fit(); }
    void RemoveAll() { m_items.clear(); }

    const CString& GetAt(INT_PTR index) const { return m_items.at(static_cast<size_t>(index)); }
    void SetAt(INT_PTR index, const char* value) { m_items.at(static_cast<size_t>(index)) = value; }
    CString& ElementAt(INT_PTR index) { return m_items.at(static_cast<size_t>(index)); }
    const CString& operator[](INT_PTR index) const { return GetAt(index); }
    CString& operator[](INT_PTR index) { return ElementAt(index); }
    const CString* GetData() const { return m_items.data(); }
    CString* GetData() { return m_items.data(); }

    /// Sets the element, growing the array when index is beyond its end.
    void SetAtGrow(INT_PTR index, const char* value);
    /// Appends; returns the new element's index.
    INT_PTR Add(const char* value) { m_items.emplace_back(value); return GetUpperBound(); }
    INT_PTR Add(const CString& value) { m_items.push_back(value); return GetUpperBound(); }
    /// Appends another array; returns the index of its first element here.
    INT_PTR Append(const CStringArray& other);
    void Copy(const CStringArray& other) { m_items = other.m_items; }
    void InsertAt(INT_PTR index, const char* value, INT_PTR count = 1);
    void RemoveAt(INT_PTR index, INT_PTR count = 1);

    /// Storing writes the count and the strings; loading replaces the content.
    void Serialize(CArchive& ar) override;

    std::vector<CString>::iterator begin() { return m_items.begin(); }
    std::vector<CString>::iterator end() { return m_items.end(); }
    std::vector<CString>::const_iterator begin() const { return m_items.begin(); }
    std::vector<CString>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<CString> m_items;
};

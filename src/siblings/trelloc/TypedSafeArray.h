// CSafeArray: a growable array of fixed-size records whose elements live in a COM safe array,
// so that the whole list can be handed to an automation call without copying.
#pragma once

#include "platform/com/OleSafeArray.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

/// An array of TYPE whose buffer is the locked data of a two-dimensional SAFEARRAY of VT
/// elements: sizeof(TYPE) / sizeof(element) per record (the inner dimension) by the capacity
/// (the outer one). TYPE is a plain record of VT values (XYZPt: three VT_R8).
template <class TYPE, class ARG_TYPE = const TYPE&, VARTYPE VT = VT_R8>
class CSafeArray : public COleSafeArray
{
    static_assert(std::is_trivially_copyable_v<TYPE>, "records are copied as bytes");

public:
    CSafeArray() = default;
    CSafeArray(const CSafeArray& other) : COleSafeArray() { Append(other); }
    CSafeArray& operator=(const CSafeArray& other)
    {
        if (this != &other) {
            RemoveAll();
            Append(other);
        }
        return *this;
    }
    virtual ~CSafeArray() { RemoveAll(); }

    INT_PTR GetSize() const { return m_nSize; }
    INT_PTR GetCount() const { return m_nSize; }
    bool IsEmpty() const { return m_nSize == 0; }
    /// Records a growth adds beyond what is needed; 0 lets the array choose (size / 8, from 4
    /// to 1024).
    void SetGrowBy(INT_PTR growBy) { m_nGrowBy = std::max<INT_PTR>(growBy, 0); }
    INT_PTR GetCapacity() const { return m_nMaxSize; }

    const TYPE& GetAt(INT_PTR index) const { return m_pData[index]; }
    TYPE& ElementAt(INT_PTR index) { return m_pData[index]; }
    void SetAt(INT_PTR index, ARG_TYPE value) { m_pData[index] = value; }
    const TYPE& operator[](INT_PTR index) const { return m_pData[index]; }
    TYPE& operator[](INT_PTR index) { return m_pData[index]; }
    const TYPE* GetData() const { return m_pData; }
    TYPE* GetData() { return m_pData; }

    /// Appends value; returns its index.
    INT_PTR Add(ARG_TYPE value)
    {
        const INT_PTR index = m_nSize;
        Reserve(m_nSize + 1);
        m_pData[index] = value;
        m_nSize = index + 1;
        return index;
    }

    /// Empties the array and frees its safe array.
    void RemoveAll()
    {
        if (m_pData == nullptr)
            return;
        m_pData = nullptr;
        m_nSize = m_nMaxSize = 0;
        UnaccessData();
        COleSafeArray::Clear();
    }

    /// The count (as MFC writes counts) and then the records as raw bytes. A count of 0 read
    /// empties the array; a count larger than the bytes left in the archive is refused
    /// (CArchiveException::badIndex) before anything is made.
    virtual void Serialize(CArchive& ar)
    {
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<DWORD_PTR>(m_nSize));
            if (m_nSize > 0)
                ar.Write(m_pData, static_cast<UINT>(m_nSize * sizeof(TYPE)));
            return;
        }
        const DWORD_PTR count = ar.ReadCount();
        if (count == 0) {
            RemoveAll();
            return;
        }
        if (count > RemainingBytes(ar) / sizeof(TYPE))
            AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
        const INT_PTR n = static_cast<INT_PTR>(count);
        if (m_pData == nullptr)
            Create(n);
        else
            Reserve(n);
        m_nSize = n;
        const UINT bytes = static_cast<UINT>(n * sizeof(TYPE));
        if (ar.Read(m_pData, bytes) != bytes)
            AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    }

private:
    static constexpr DWORD kValuesPerRecord = sizeof(TYPE) / sizeof(double);

    void Append(const CSafeArray& other)
    {
        for (INT_PTR i = 0; i < other.m_nSize; ++i)
            Add(other.m_pData[i]);
    }

    // Room for at least n records: the first buffer exactly n, later ones grown by the
    // grow-by (or the array's own choice).
    void Reserve(INT_PTR n)
    {
        if (m_pData == nullptr) {
            Create(n);
            return;
        }
        if (n <= m_nMaxSize)
            return;
        const INT_PTR growBy = m_nGrowBy != 0 ? m_nGrowBy : std::clamp<INT_PTR>(m_nSize / 8, 4, 1024);
        Grow(std::max(n, m_nMaxSize + growBy));
    }

    void Create(INT_PTR n)
    {
        const DWORD elements[2] = {kValuesPerRecord, static_cast<DWORD>(n)};
        COleSafeArray::Create(VT, 2, elements);
        void* data = nullptr;
        AccessData(&data);
        m_pData = static_cast<TYPE*>(data);
        m_nSize = 0;
        m_nMaxSize = n;
    }

    void Grow(INT_PTR n)
    {
        UnaccessData();
        m_pData = nullptr;
        const SAFEARRAYBOUND outer{static_cast<ULONG>(n), 0};
        Redim(&outer);
        void* data = nullptr;
        AccessData(&data);
        m_pData = static_cast<TYPE*>(data);
        m_nMaxSize = n;
    }

    // The bytes a loading archive has not given out yet; the largest value when it cannot tell.
    static ULONGLONG RemainingBytes(CArchive& ar)
    {
        CFile* file = ar.GetFile();
        if (file == nullptr)
            return ~ULONGLONG{0};
        ar.Flush();
        const ULONGLONG length = file->GetLength();
        const ULONGLONG position = file->GetPosition();
        return length > position ? length - position : 0;
    }

    TYPE* m_pData = nullptr;
    INT_PTR m_nSize = 0;
    INT_PTR m_nMaxSize = 0;
    INT_PTR m_nGrowBy = 0;
};

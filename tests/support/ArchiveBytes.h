// Writing and reading archive records on memory files, and building expected bytes by hand.
#pragma once

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

/// The bytes that write(ar) stores. filePath, when given, is the path the archive's file reports.
template <class Write>
Bytes StoreToBytes(Write write, const char* filePath = nullptr)
{
    CMemFile file;
    if (filePath)
        file.SetFilePath(filePath);
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    const BYTE* data = file.GetData();
    return data ? Bytes(data, data + file.GetLength()) : Bytes();
}

/// Runs read(ar) on an archive loading bytes; filePath as for StoreToBytes.
template <class Read>
void LoadFromBytes(const Bytes& bytes, Read read, const char* filePath = nullptr)
{
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    if (filePath)
        file.SetFilePath(filePath);
    CArchive ar(&file, CArchive::load);
    read(ar);
}

/// Appends little-endian values and MFC archive strings to a byte vector.
class ByteWriter
{
public:
    ByteWriter& U8(std::uint8_t v) { m_bytes.push_back(v); return *this; }
    ByteWriter& U16(std::uint16_t v) { return Raw(&v, 2); }
    ByteWriter& U32(std::uint32_t v) { return Raw(&v, 4); }
    ByteWriter& I32(std::int32_t v) { return Raw(&v, 4); }
    ByteWriter& I64(std::int64_t v) { return Raw(&v, 8); }
    ByteWriter& F64(double v) { return Raw(&v, 8); }
    /// A short archive string (below 255 characters).
    ByteWriter& Str(const std::string& text)
    {
        m_bytes.push_back(static_cast<unsigned char>(text.size()));
        return Raw(text.data(), text.size());
    }
    ByteWriter& Append(const Bytes& other)
    {
        m_bytes.insert(m_bytes.end(), other.begin(), other.end());
        return *this;
    }
    const Bytes& Get() const { return m_bytes; }

private:
    ByteWriter& Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return *this;
    }
    Bytes m_bytes;
};

// Hand-made shapefile sets and tables for the format tests: the empty files a new set starts
// with, byte readers, and a temporary folder that removes itself.
#pragma once

#include "formats/DBFFile.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace fixtures {

using Bytes = std::vector<unsigned char>;

/// A fresh folder under the temp folder, removed with everything in it.
class TempDir
{
public:
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_folder / name; }

private:
    ScopedTempFolder m_folder{"lsfmt"};
    std::string m_path = m_folder.String();
};

inline Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::int32_t BE32(const Bytes& b, size_t at)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b.at(at)) << 24 | static_cast<std::uint32_t>(b.at(at + 1)) << 16 |
                                     static_cast<std::uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3));
}

inline std::int32_t LE32(const Bytes& b, size_t at)
{
    std::int32_t v;
    std::memcpy(&v, &b.at(at), 4);
    return v;
}

inline double LEDouble(const Bytes& b, size_t at)
{
    double v;
    std::memcpy(&v, &b.at(at), 8);
    return v;
}

inline void PutBE32(Bytes& b, size_t at, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    b.at(at) = static_cast<unsigned char>(u >> 24);
    b.at(at + 1) = static_cast<unsigned char>(u >> 16);
    b.at(at + 2) = static_cast<unsigned char>(u >> 8);
    b.at(at + 3) = static_cast<unsigned char>(u);
}

inline void PutLE32(Bytes& b, size_t at, std::int32_t v) { std::memcpy(&b.at(at), &v, 4); }

/// The 100-byte header of an empty main file or index, as a GIS program creates it: file code,
/// length 50 words, version 1000, the shape type, a zero box.
inline Bytes EmptyShapeHeader(int shapeType)
{
    Bytes b(100, 0);
    PutBE32(b, 0, 9994);
    PutBE32(b, 24, 50);
    PutLE32(b, 28, 1000);
    PutLE32(b, 32, shapeType);
    return b;
}

/// An empty table with the given fields: header, descriptors, 0x0D and the end marker.
inline Bytes EmptyTable(const std::vector<std::tuple<std::string, char, int, int>>& fields)
{
    const size_t n = fields.size();
    Bytes b(32, 0);
    b[0] = 3;
    b[1] = 124;
    b[2] = 1;
    b[3] = 1;
    unsigned recordLength = 1;
    for (const auto& f : fields)
        recordLength += static_cast<unsigned>(std::get<2>(f));
    const unsigned headerLength = static_cast<unsigned>(32 * n + 33);
    b[8] = static_cast<unsigned char>(headerLength);
    b[9] = static_cast<unsigned char>(headerLength >> 8);
    b[10] = static_cast<unsigned char>(recordLength);
    b[11] = static_cast<unsigned char>(recordLength >> 8);
    for (const auto& [name, type, length, decimals] : fields)
    {
        Bytes d(32, 0);
        std::memcpy(d.data(), name.data(), std::min<size_t>(name.size(), 10));
        d[11] = static_cast<unsigned char>(type);
        d[16] = static_cast<unsigned char>(length);
        d[17] = static_cast<unsigned char>(decimals);
        b.insert(b.end(), d.begin(), d.end());
    }
    b.push_back(0x0D);
    b.push_back(0x1A);
    return b;
}

/// Makes the empty set folder/name (.shp, .shx, .dbf).
inline void MakeEmptySet(const TempDir& dir, const std::string& name, int shapeType,
                         const std::vector<std::tuple<std::string, char, int, int>>& fields)
{
    WriteAll(dir.file(name + ".shp"), EmptyShapeHeader(shapeType));
    WriteAll(dir.file(name + ".shx"), EmptyShapeHeader(shapeType));
    WriteAll(dir.file(name + ".dbf"), EmptyTable(fields));
}

/// A schema field.
inline DbfFieldSpec Field(const char* name, int type, int width, int decimals = 0, const char* alt = "")
{
    DbfFieldSpec f;
    f.name = name;
    f.altName = alt;
    f.type = type;
    f.width = width;
    f.decimals = decimals;
    return f;
}

/// The text of a record's field bytes in a table file.
inline std::string TableText(const Bytes& table, size_t from, size_t count)
{
    return std::string(reinterpret_cast<const char*>(table.data()) + from, count);
}

} // namespace fixtures

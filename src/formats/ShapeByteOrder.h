// Byte-order conversions for the big-endian fields of the shapefile main file and index.
#pragma once

#include <cstdint>
#include <cstring>

/// Reverses the two bytes of a 16-bit value.
std::uint16_t SwapBytes16(std::uint16_t value);
/// Reverses the four bytes of a 32-bit value; converts big-endian file integers in both directions.
std::int32_t SwapBytes32(std::int32_t value);
/// Reverses the eight bytes of a double.
double SwapBytesDouble(double value);

/// The big-endian 32-bit integer at p of a file image.
inline std::int32_t GetBE32(const unsigned char* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return SwapBytes32(v);
}

/// Stores v big-endian at p of a file image.
inline void PutBE32(unsigned char* p, std::int32_t v)
{
    v = SwapBytes32(v);
    std::memcpy(p, &v, 4);
}

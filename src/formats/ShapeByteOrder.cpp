/*
 * Reverses the bytes of integers by shifting and of doubles through a byte buffer, whatever the
 * host's own order.
 */
#include "formats/ShapeByteOrder.h"

#include <cstring>

std::uint16_t SwapBytes16(std::uint16_t value)
{
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

std::int32_t SwapBytes32(std::int32_t value)
{
    // Unsigned, so the right shifts bring in zeros, not the sign: 0x01020304 gives 0x04030201.
    const auto u = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24));
}

double SwapBytesDouble(double value)
{
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &value, sizeof bytes);
    for (size_t i = 0; i < sizeof bytes / 2; ++i)
    {
        const unsigned char t = bytes[i];
        bytes[i] = bytes[sizeof bytes - 1 - i];
        bytes[sizeof bytes - 1 - i] = t;
    }
    double result;
    std::memcpy(&result, bytes, sizeof result);
    return result;
}

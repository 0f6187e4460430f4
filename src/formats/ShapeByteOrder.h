// Byte-order conversions for the big-endian fields of the shapefile main file and index.
#pragma once

#include <cstdint>

/// Reverses the two bytes of a 16-bit value.
std::uint16_t SwapBytes16(std::uint16_t value);
/// Reverses the four bytes of a 32-bit value; converts big-endian file integers in both directions.
std::int32_t SwapBytes32(std::int32_t value);
/// Reverses the eight bytes of a double.
double SwapBytesDouble(double value);

// Feeds arbitrary number formats to the renderer components' label formatting (the check that
// text symbols and grid labels share, and the formatting it lets through). Nothing may crash,
// write out of bounds or ask the C library for huge buffers; a refused format never reaches
// printf and an accepted one gives a bounded text.
//
// Input: eight bytes of the value to format (a double), then the format.
#include "platform/components/NumberFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    double value = 0.0;
    std::memcpy(&value, data, std::min(size, sizeof value));
    const std::string format = size > sizeof value ? std::string(reinterpret_cast<const char*>(data) + sizeof value,
                                                                 size - sizeof value)
                                                   : std::string();
    const bool accepted = IsNumberFormat(format);
    const std::optional<std::string> text = FormatNumber(format, value);
    // A refused format never reaches printf; an accepted one gives a bounded text.
    if (text.has_value() != accepted)
        std::abort();
    if (text && text->size() > kMaxNumberFormatLength + 400)
        std::abort();
    return 0;
}

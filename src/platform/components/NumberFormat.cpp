/*
 * Validates a printf format by scanning it character by character, then lets snprintf apply it to
 * one double. FormatNumber repeats the scan itself, so it needs no earlier check.
 * CNumberFormatCheck keeps the last non-empty format and its verdict, which limits the message on
 * standard error to a change of format.
 */
#include "platform/components/NumberFormat.h"

#include <cstdio>
#include <cstring>

namespace {

// Reads up to three digits at format[i] into value; false when there are more digits or the
// value is above limit.
bool ReadBounded(std::string_view format, std::size_t& i, int limit, int& value)
{
    value = 0;
    std::size_t digits = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Three digits keep value at 999 or less, so the int cannot overflow. Leading zeros count
        // too: a precision of "0030" is refused.
        if (++digits > 3)
            return false;
        value = value * 10 + (format[i] - '0');
        ++i;
    }
    // Without digits value stays 0 and passes, which makes width and precision optional.
    return value <= limit;
}

} // namespace

bool IsNumberFormat(std::string_view format)
{
    if (format.size() > kMaxNumberFormatLength)
        return false;
    int conversions = 0;
    // In "%08.2lf m" the flag loop takes 0, width is 8, precision 2, l is skipped and f counts as
    // the conversion.
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '\0')
            return false;
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        // strchr also finds the terminating null, hence the separate test for it.
        while (i < format.size() && std::strchr("-+ #0", format[i]) && format[i] != '\0')
            ++i;
        int width = 0, precision = 0;
        if (!ReadBounded(format, i, kMaxNumberFormatWidth, width))
            return false;
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (!ReadBounded(format, i, kMaxNumberFormatPrecision, precision))
                return false;
        }
        if (i < format.size() && format[i] == 'l')
            ++i;
        if (i >= format.size() || format[i] == '\0' || !std::strchr("fFeEgG", format[i]))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

std::optional<std::string> FormatNumber(std::string_view format, double value)
{
    if (!IsNumberFormat(format))
        return std::nullopt;
    // At most 64 characters of field, 309 digits before the point and 30 after it, and the
    // literal text, whose length is bounded too.
    char buffer[kMaxNumberFormatLength + 512];
    // A string_view need not end in a null, which snprintf requires.
    const std::string terminated(format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(buffer, sizeof buffer, terminated.c_str(), value);
#pragma GCC diagnostic pop
    if (length < 0)
        return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> CNumberFormatCheck::Format(const std::string& format, double value)
{
    if (format.empty())
        return std::nullopt;
    // m_format starts empty and empty formats have returned above, so the first format to arrive
    // is always checked.
    if (format != m_format) {
        m_format = format;
        m_accepted = IsNumberFormat(format);
        if (!m_accepted)
            std::fprintf(stderr,
                         "renderer component: the number format \"%.80s\" is not used: one conversion of f, e or g "
                         "with a width up to %d and a precision up to %d is accepted; the default is drawn\n",
                         format.c_str(), kMaxNumberFormatWidth, kMaxNumberFormatPrecision);
    }
    return m_accepted ? FormatNumber(format, value) : std::nullopt;
}

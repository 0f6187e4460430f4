// The number formats of the renderer components' labels (a text symbol's number format, a grid's
// label format): printf formats that a host or a layer's description supplies, checked before
// the C library sees them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The widest field and the most digits after the point a number format may ask for.
constexpr int kMaxNumberFormatWidth = 64;
constexpr int kMaxNumberFormatPrecision = 30;
/// The longest number format accepted, literal text included.
constexpr std::size_t kMaxNumberFormatLength = 256;

/// Whether format is a number format that is safe to hand to printf with one double: literal
/// text ("%%" for a percent sign) around exactly one conversion "%[flags][width][.precision][l]c"
/// with flags from "-+ #0", a width of at most kMaxNumberFormatWidth, a precision of at most
/// kMaxNumberFormatPrecision and c one of f, F, e, E, g and G. Anything else (no conversion or
/// two, "%s", "%n", "%d", "*" widths, a huge precision, a lone '%') is refused.
bool IsNumberFormat(std::string_view format);

/// value formatted by format when IsNumberFormat accepts it; none otherwise.
std::optional<std::string> FormatNumber(std::string_view format, double value);

/// The number format of one label-drawing object: checks each new format once and reports a
/// refused one once, on standard error, naming what was refused; the caller then draws its own
/// default.
class CNumberFormatCheck
{
public:
    /// value formatted by format; none for an empty or a refused format.
    std::optional<std::string> Format(const std::string& format, double value);

private:
    std::string m_format;
    bool m_accepted = false;
};

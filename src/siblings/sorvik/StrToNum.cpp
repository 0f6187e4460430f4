/*
 * Parses with std::from_chars, whose result does not depend on the locale, and handles blanks and
 * a plus sign around it.
 */
#include "siblings/sorvik/StrToNum.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

int StrToNum(const char* text, double& value, int, const char** end)
{
    if (!text)
        return 0;
    const char* first = text;
    while (*first && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    const char* last = first + std::strlen(first);
    // from_chars takes no leading plus sign.
    const char* digits = *first == '+' ? first + 1 : first;
    // Without this test "+-5" would pass, as from_chars accepts the minus.
    if (digits != first && *digits == '-')
        return 0;
    double parsed = 0.0;
    const auto [stop, error] = std::from_chars(digits, last, parsed);
    // from_chars also reads "inf" and "nan"; isfinite turns them away.
    if (error != std::errc() || stop == digits || !std::isfinite(parsed))
        return 0;
    const char* rest = stop;
    while (*rest && std::isspace(static_cast<unsigned char>(*rest)))
        ++rest;
    if (*rest)
        return 0;
    // Outputs are written only after the last check; end points before trailing blanks.
    if (end)
        *end = stop;
    value = parsed;
    return 1;
}

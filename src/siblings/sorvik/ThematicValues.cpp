/*
 * Brings equal decimal numbers to one text form by trimming characters, without converting to
 * double, so no digits are lost to rounding.
 */
#include "siblings/sorvik/ThematicValues.h"

#include <cctype>
#include <string>

namespace Sorvik {

CString ProcessDBFValueForThematic(const CString& value)
{
    std::string text = value.GetString();
    size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    std::string number = text.substr(start);
    if (!number.empty() && number[0] == '+')
        number.erase(0, 1);
    // Only plain decimal numbers: an optional minus, digits, at most one point.
    size_t i = number.empty() || number[0] != '-' ? 0 : 1;
    bool digits = false;
    bool point = false;
    for (; i < number.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(number[i]);
        if (std::isdigit(c))
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return value;
    }
    // A text such as "-" or "." passes the loop but holds no number.
    if (!digits)
        return value;
    // Zeros are cut only after a point, so "100" stays, while "100.00" becomes "100." and then
    // "100".
    if (point) {
        while (!number.empty() && number.back() == '0')
            number.pop_back();
        if (!number.empty() && number.back() == '.')
            number.pop_back();
    }
    // "-0.00" has become "-0" by now and must share the key of "0".
    if (number == "-0")
        number = "0";
    return CString(number.c_str());
}

} // namespace Sorvik

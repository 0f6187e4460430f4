// Converts between the engine's values and the fields of a shapefile set's records.
#include "platform/mapobjects/ShapeStore.h"

#include "platform/mfc/CivilDate.h"

#include <cpl_error.h>
#include <cpl_string.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

namespace mo::detail {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Parses "YYYY-MM-DD", "YYYY/MM/DD" or "YYYYMMDD".
bool ParseDateText(const std::string& text, int& y, int& m, int& d)
{
    auto digits = [&](size_t from, size_t count, int& out) {
        if (from + count > text.size())
            return false;
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    if (text.size() == 10 && (text[4] == '-' || text[4] == '/') && text[7] == text[4])
        return digits(0, 4, y) && digits(5, 2, m) && digits(8, 2, d) && m >= 1 && m <= 12 && d >= 1 && d <= 31;
    if (text.size() == 8)
        return digits(0, 4, y) && digits(4, 2, m) && digits(6, 2, d) && m >= 1 && m <= 12 && d >= 1 && d <= 31;
    return false;
}

bool ParseNumber(const std::string& text, double& out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    out = std::strtod(begin, &end);
    if (end == begin)
        return false;
    while (*end == ' ')
        ++end;
    return *end == '\0';
}

} // namespace

// ---------------------------------------------------------------------------
// Field values
// ---------------------------------------------------------------------------
Value ShapeStore::GetField(const OGRFeature& feature, int tableIndex) const
{
    const NativeField& native = m_native[static_cast<size_t>(tableIndex)];
    const int i = native.ogrIndex;
    const long type = m_table.Fields()[static_cast<size_t>(tableIndex)].type;
    const bool isNull = !feature.IsFieldSetAndNotNullUnsafe(i);
    // The value read straight from the feature when OGR holds it in the type the table
    // gives out (the usual case), else through OGR's conversions.
    switch (type) {
    case moLong: {
        // A blank number is a missing one: it reads as the stored missing value.
        if (isNull)
            return std::int32_t{-99999};
        if (native.ogrType == OFTInteger)
            return std::int32_t{feature.GetFieldAsIntegerUnsafe(i)};
        const GIntBig value = feature.GetFieldAsInteger64(i);
        if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(value);
        return static_cast<double>(value);
    }
    case moDouble:
        if (isNull)
            return -99999.0;
        return native.ogrType == OFTReal ? feature.GetFieldAsDoubleUnsafe(i) : feature.GetFieldAsDouble(i);
    case moDate: {
        if (isNull)
            return std::string();
        int y = 0, m = 0, d = 0, h = 0, mi = 0, tz = 0;
        float s = 0;
        if (!feature.GetFieldAsDateTime(i, &y, &m, &d, &h, &mi, &s, &tz))
            return std::string();
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        return std::string(text);
    }
    case moBoolean: {
        if (isNull)
            return std::monostate{};
        const char c = feature.GetFieldAsString(i)[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1')
            return true;
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n' || c == '0')
            return false;
        return std::monostate{};
    }
    default:
        if (isNull)
            return std::string();
        if (native.ogrType == OFTString) {
            const char* text = feature.GetFieldAsStringUnsafe(i);
            return std::string(text ? text : "");
        }
        return std::string(feature.GetFieldAsString(i));
    }
}

namespace {

// Whether the text is a plain decimal number: an optional minus, digits and at most one point,
// at least one digit; integral when it has no point. Every reader takes such a text alike.
bool IsPlainNumber(const char* first, const char* last, bool& integral)
{
    if (first < last && *first == '-')
        ++first;
    bool digits = false;
    integral = true;
    for (; first < last; ++first) {
        if (*first >= '0' && *first <= '9')
            digits = true;
        else if (*first == '.' && integral)
            integral = false;
        else
            return false;
    }
    return digits;
}

// Whether the table's encoding reads bytes below 0x80 as ASCII.
bool KeepsAscii(const std::string& encoding)
{
    if (encoding.empty() || EQUAL(encoding.c_str(), CPL_ENC_UTF8))
        return true;
    for (const char* prefix : {"ISO-8859-", "ISO8859-", "CP125", "WINDOWS-125", "LATIN"})
        if (EQUALN(encoding.c_str(), prefix, strlen(prefix)))
            return true;
    return EQUAL(encoding.c_str(), "CP437") || EQUAL(encoding.c_str(), "CP850");
}

} // namespace

bool ShapeStore::GetRawField(const std::vector<char>& record, int tableIndex, Value& value) const
{
    if (tableIndex < 0 || tableIndex >= static_cast<int>(m_native.size()))
        return false;
    const NativeField& native = m_native[static_cast<size_t>(tableIndex)];
    // The layout of the table the record came from: a width of 0 means the table's
    // descriptors did not match the driver's fields.
    if (native.width <= 0 || native.ogrIndex < 0 || native.ogrIndex >= static_cast<int>(m_raw.textFields.size()))
        return false;
    const size_t offset = static_cast<size_t>(m_raw.textFields[static_cast<size_t>(native.ogrIndex)].first);
    if (offset + static_cast<size_t>(native.width) > record.size())
        return false;
    const char* first = record.data() + offset;
    // A value ends at the field's end or at a NUL; blanks pad it on the right.
    const char* last = first + strnlen(first, static_cast<size_t>(native.width));
    while (last > first && last[-1] == ' ')
        --last;
    const long type = m_table.Fields()[static_cast<size_t>(tableIndex)].type;

    if (type == moString && native.kind == 'C' && native.ogrType == OFTString) {
        if (!KeepsAscii(m_encoding) ||
            std::any_of(first, last, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return false;
        // Leading blanks belong to the value (see RestoreLeadingBlanks); blanks only are empty.
        if (std::all_of(first, last, [](char c) { return c == ' '; }))
            value = std::string();
        else
            value = std::string(first, last);
        return true;
    }

    if ((type != moLong && type != moDouble) || (native.kind != 'N' && native.kind != 'F'))
        return false;
    while (first < last && *first == ' ')
        ++first;
    if (first == last) {
        // A blank number is a missing one: it reads as the stored missing value.
        if (type == moLong)
            value = std::int32_t{-99999};
        else
            value = -99999.0;
        return true;
    }
    bool integral = true;
    if (!IsPlainNumber(first, last, integral))
        return false;
    if (type == moLong && integral && (native.ogrType == OFTInteger || native.ogrType == OFTInteger64)) {
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last)
            return false;
        if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
            value = static_cast<std::int32_t>(number);
        else if (native.ogrType == OFTInteger)
            return false;
        else
            value = static_cast<double>(number);
        return true;
    }
    if (type == moDouble && native.ogrType == OFTReal) {
        double number = 0.0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last)
            return false;
        value = number;
        return true;
    }
    return false;
}

std::string ShapeStore::GetFieldText(const OGRFeature& feature, int tableIndex) const
{
    const Value value = GetField(feature, tableIndex);
    if (std::holds_alternative<bool>(value))
        return std::get<bool>(value) ? "T" : "F";
    if (std::holds_alternative<std::string>(value))
        return std::get<std::string>(value);
    const int i = m_native[static_cast<size_t>(tableIndex)].ogrIndex;
    if (!feature.IsFieldSetAndNotNull(i))
        return std::string();
    return feature.GetFieldAsString(i);
}

namespace {

/// A number must fit its field as the table writes it: the driver would otherwise widen the
/// field under every other record, which the store takes for a damaged set and cuts back.
void CheckNumberFits(const OGRFeature& feature, int ogrIndex, const FieldDesc& desc, double number)
{
    const OGRFieldDefn* field = feature.GetFieldDefnRef(ogrIndex);
    const int width = field ? field->GetWidth() : 0;
    if (width <= 0)
        return;
    // Most numbers are far from their field's width: they fit when their whole digits leave
    // room for a sign and the decimals. Only those near the edge are written out to be sure.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int decimals = field->GetType() == OFTReal ? field->GetPrecision() : 0;
    const int wholeDigits = width - 1 - (decimals > 0 ? decimals + 1 : 0);
    if (wholeDigits > 0 && wholeDigits < static_cast<int>(std::size(kPowersOfTen)) &&
        std::fabs(number) < kPowersOfTen[wholeDigits] - 1.0)
        return;
    char text[512];
    if (field->GetType() == OFTReal)
        std::snprintf(text, sizeof text, "%.*f", field->GetPrecision(), number);
    else
        std::snprintf(text, sizeof text, "%.0f", number);
    if (std::strlen(text) > static_cast<size_t>(width))
        throw Error(kErrInvalidArg, "Field '" + desc.name + "': the value " + text + " does not fit the field's width of " +
                                        std::to_string(width));
}

} // namespace

void ShapeStore::SetField(OGRFeature& feature, int tableIndex, const Value& value) const
{
    const NativeField& native = m_native[static_cast<size_t>(tableIndex)];
    const FieldDesc& desc = m_table.Fields()[static_cast<size_t>(tableIndex)];
    const int i = native.ogrIndex;
    if (std::holds_alternative<std::monostate>(value)) {
        // A logical field without a value is blank, which every reader takes as no value.
        if (desc.type == moBoolean && native.ogrType == OFTString)
            feature.SetField(i, " ");
        else
            feature.SetFieldNull(i);
        return;
    }
    if (std::holds_alternative<std::shared_ptr<Shape>>(value))
        throw Error(kErrTypeMismatch, "Field '" + desc.name + "': a shape cannot be stored in a table field");
    auto asNumber = [&](double& out) {
        if (auto* v = std::get_if<std::int32_t>(&value)) { out = *v; return true; }
        if (auto* v = std::get_if<double>(&value)) { out = *v; return true; }
        if (auto* v = std::get_if<bool>(&value)) { out = *v ? 1.0 : 0.0; return true; }
        return ParseNumber(std::get<std::string>(value), out);
    };
    switch (desc.type) {
    case moLong: {
        if (auto* v = std::get_if<std::int32_t>(&value)) {
            CheckNumberFits(feature, i, desc, static_cast<double>(*v));
            feature.SetField(i, *v);
            return;
        }
        double number = 0;
        if (!asNumber(number) || !std::isfinite(number))
            throw Error(kErrTypeMismatch, "Field '" + desc.name + "': the value is not a number");
        CheckNumberFits(feature, i, desc, static_cast<double>(std::llround(number)));
        feature.SetField(i, static_cast<GIntBig>(std::llround(number)));
        return;
    }
    case moDouble: {
        double number = 0;
        if (!asNumber(number))
            throw Error(kErrTypeMismatch, "Field '" + desc.name + "': the value is not a number");
        if (std::isfinite(number))
            CheckNumberFits(feature, i, desc, number);
        feature.SetField(i, number);
        return;
    }
    case moDate: {
        int y = 0, m = 0, d = 0;
        if (auto* text = std::get_if<std::string>(&value)) {
            if (text->empty() || *text == "00000000") {
                feature.SetFieldNull(i);   // stored as "00000000", the empty date
                return;
            }
            if (!ParseDateText(*text, y, m, d))
                throw Error(kErrTypeMismatch, "Field '" + desc.name + "': '" + *text + "' is not a date");
        } else if (auto* serial = std::get_if<double>(&value)) {
            // An automation date: days since 30 December 1899.
            if (*serial == 0.0) {
                feature.SetFieldNull(i);
                return;
            }
            CivilFromDays(static_cast<long long>(std::floor(*serial)) + DaysFromCivil(1899, 12, 30), y, m, d);
        } else {
            throw Error(kErrTypeMismatch, "Field '" + desc.name + "': the value is not a date");
        }
        feature.SetField(i, y, m, d, 0, 0, 0.0f, 0);
        return;
    }
    case moBoolean: {
        bool flag = false;
        if (auto* b = std::get_if<bool>(&value)) {
            flag = *b;
        } else if (auto* text = std::get_if<std::string>(&value)) {
            const std::string t = Lower(*text);
            if (t == "t" || t == "true" || t == "y" || t == "1")
                flag = true;
            else if (t == "f" || t == "false" || t == "n" || t == "0")
                flag = false;
            else
                throw Error(kErrTypeMismatch, "Field '" + desc.name + "': '" + *text + "' is not a boolean");
        } else {
            double number = 0;
            asNumber(number);
            flag = number != 0.0;
        }
        feature.SetField(i, flag ? "T" : "F");
        return;
    }
    default: {
        if (auto* text = std::get_if<std::string>(&value)) {
            // OGR would write what the table's encoding lacks as '?': such a text is refused.
            if (!m_encoding.empty() && !EQUAL(m_encoding.c_str(), CPL_ENC_UTF8) &&
                !CPLCanRecode(text->c_str(), CPL_ENC_UTF8, m_encoding.c_str()))
                throw Error(kErrInvalidArg, "Field '" + desc.name + "': the text cannot be written in the table's encoding " +
                                                m_encoding);
            // A write never changes the table: a text longer than its field is cut to it,
            // never in the middle of a character.
            if (desc.length > 0 && text->size() > static_cast<size_t>(desc.length)) {
                size_t cut = static_cast<size_t>(desc.length);
                while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80)
                    --cut;
                feature.SetField(i, text->substr(0, cut).c_str());
                return;
            }
            feature.SetField(i, text->c_str());
        } else if (auto* v = std::get_if<std::int32_t>(&value)) {
            feature.SetField(i, std::to_string(*v).c_str());
        } else if (auto* v = std::get_if<double>(&value)) {
            char text[32];
            std::snprintf(text, sizeof text, "%.15g", *v);
            feature.SetField(i, text);
        } else {
            feature.SetField(i, std::get<bool>(value) ? "True" : "False");
        }
        return;
    }
    }
}

} // namespace mo::detail

/*
 * Holds one row of attribute values next to the field descriptions that give them meaning, and
 * converts between the stored form and the type a caller asks for. Entry i of the values belongs
 * to field i of the layout, so the two must have the same length and be replaced together. Setters
 * convert to the form that suits the field's type before storing; getters convert again on the way
 * out and leave the caller's variable alone on failure. Layouts are shared between rows and are
 * not modified once built.
 */
#include "siblings/entivel/TableXchg.h"

#include "platform/mfc/CivilDate.h"
#include "siblings/entivel/EntivelArchive.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Results of the field accessors: a positive value means the data was transferred, so callers can
// test for > 0. Zero means there is no such field, and the negative codes mean the field exists
// but gave or took no value.
constexpr int kWritten = 1;
constexpr int kMissing = 0;
constexpr int kNull = -1;
constexpr int kNoConversion = -2;

// The view points into the caller's text and is valid only as long as that text is; null gives an
// empty view. Line ends are removed at the back only.
std::string_view Trimmed(const char* text)
{
    std::string_view s(text ? text : "");
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Reads a whole number (LONG) or a real (double) from the text, allowing surrounding blanks and a
// leading '+'; out is left alone unless all of the text is the number.
template <class T>
bool ParseNumber(const char* text, T& out)
{
    std::string_view s = Trimmed(text);
    // from_chars does not accept a leading plus sign, so "+12" is parsed as "12".
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    T value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Comparing end with the end of the text rejects partial matches: for a LONG, "3.7" stops at
    // the point and fails, which lets SetFieldDataFromStr try it as a double.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return false;
    out = value;
    return true;
}

bool ParseBool(const char* text, bool& out)
{
    CString s(std::string(Trimmed(text)));
    if (s.CompareNoCase("true") == 0 || s.CompareNoCase("yes") == 0 || s == "1" || s.CompareNoCase("t") == 0 ||
        s.CompareNoCase("y") == 0) {
        out = true;
        return true;
    }
    if (s.CompareNoCase("false") == 0 || s.CompareNoCase("no") == 0 || s == "0" || s.CompareNoCase("f") == 0 ||
        s.CompareNoCase("n") == 0) {
        out = false;
        return true;
    }
    return false;
}

// Must be checked before casting to LONG, because converting an out-of-range double to an integer
// is undefined. Both limits are exact as doubles; NaN and infinities fail.
bool FitsLong(double v)
{
    return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0;
}

// 1899-12-30, day 0 of OLE dates, counted from 1970-01-01.
constexpr long long kOleEpochDays = -25569;

} // namespace

// Joins the fields of both tables into one row, the second table's fields following the first's:
// with 3 and 2 fields, the second table starts at index 3. A null table adds nothing.
CTableXchg::CTableXchg(const CTableDesc* first, const CTableDesc* second)
{
    // Entities of one description are made by the thousand, each with a row of the same
    // fields: the layout made last is taken again while the tables still describe it, instead
    // of a copy of every field description per row.
    thread_local std::shared_ptr<const Layout> last;
    // Compares the tables field by field with the remembered layout; at runs on across both
    // tables. Since the full description is compared, a changed width or tip text also leads to a
    // new layout.
    const auto describes = [&](const Layout& layout) {
        size_t at = 0;
        for (const CTableDesc* table : {first, second}) {
            if (!table)
                continue;
            for (int i = 0; i < table->GetFieldCount(); ++i, ++at)
                if (at >= layout.size() || layout[at] != *table->GetField(i))
                    return false;
        }
        // Catches a layout with fields left over, such as 5 remembered fields against tables that
        // have only 3.
        return at == layout.size();
    };
    if (!last || !describes(*last)) {
        auto layout = std::make_shared<Layout>();
        for (const CTableDesc* table : {first, second}) {
            if (!table)
                continue;
            for (int i = 0; i < table->GetFieldCount(); ++i)
                layout->push_back(*table->GetField(i));
        }
        // Only this thread's remembered pointer changes. Rows made earlier hold their own
        // shared_ptr and keep the old layout alive.
        last = std::move(layout);
    }
    m_Values.resize(last->size());
    m_pLayout = last;
}

// Searches in the same order as CTableDesc::GetFieldIndex: column names over the whole row first,
// then long names. With two tables, a column name in the second therefore wins over a long name in
// the first.
int CTableXchg::GetFieldIndex(const char* name) const
{
    if (!name || !*name)
        return -1;
    const Layout& fields = *m_pLayout;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].GetName(0).CompareNoCase(name) == 0)
            return static_cast<int>(i);
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].GetName(1).CompareNoCase(name) == 0)
            return static_cast<int>(i);
    return -1;
}

CString CTableXchg::GetFieldName(int index, int form) const
{
    return IsValidIndex(index) ? (*m_pLayout)[static_cast<size_t>(index)].GetName(form) : CString();
}

int CTableXchg::GetFieldType(int index) const
{
    return IsValidIndex(index) ? (*m_pLayout)[static_cast<size_t>(index)].GetType() : 0;
}

// The pointer leads into the shared layout, so it is good only while some row still holds that
// layout; loading this row with Serialize may release it.
const CFieldDesc* CTableXchg::GetFieldDesc(int index) const
{
    return IsValidIndex(index) ? &(*m_pLayout)[static_cast<size_t>(index)] : nullptr;
}

// --- Reading ---------------------------------------------------------------

int CTableXchg::GetFieldData(int index, LONG& value) const
{
    if (!IsValidIndex(index))
        return kMissing;
    const Value& v = m_Values[static_cast<size_t>(index)];
    if (std::holds_alternative<std::monostate>(v))
        return kNull;
    if (const LONG* l = std::get_if<LONG>(&v)) {
        value = *l;
        return kWritten;
    }
    if (const double* d = std::get_if<double>(&v)) {
        // The range check comes before the cast, which then cuts toward zero: 2.9 gives 2 and -2.9
        // gives -2.
        if (!FitsLong(*d))
            return kNoConversion;
        value = static_cast<LONG>(*d);
        return kWritten;
    }
    LONG parsed = 0;
    // Text must be a whole number here: "3.7" in a text field yields kNoConversion, although
    // writing the same text to a Long field stores 3.
    if (!ParseNumber(std::get<CString>(v), parsed))
        return kNoConversion;
    value = parsed;
    return kWritten;
}

int CTableXchg::GetFieldData(int index, long& value) const
{
    // Reads through the LONG overload into a local, so the caller's variable changes only on
    // success.
    LONG v = 0;
    int result = GetFieldData(index, v);
    if (result > 0)
        value = v;
    return result;
}

int CTableXchg::GetFieldData(int index, double& value) const
{
    if (!IsValidIndex(index))
        return kMissing;
    const Value& v = m_Values[static_cast<size_t>(index)];
    if (std::holds_alternative<std::monostate>(v))
        return kNull;
    if (const LONG* l = std::get_if<LONG>(&v)) {
        value = *l;
        return kWritten;
    }
    if (const double* d = std::get_if<double>(&v)) {
        value = *d;
        return kWritten;
    }
    double parsed = 0;
    const CString& text = std::get<CString>(v);
    // The setters store dates as doubles, but a loaded record may hold text for a date field, and
    // that text is read as a date rather than as a number.
    if (GetFieldType(index) == mpFieldDate ? !ParseDate(text, parsed) : !ParseNumber(text, parsed))
        return kNoConversion;
    value = parsed;
    return kWritten;
}

int CTableXchg::GetFieldData(int index, CString& value) const
{
    if (!IsValidIndex(index))
        return kMissing;
    const Value& v = m_Values[static_cast<size_t>(index)];
    if (std::holds_alternative<std::monostate>(v))
        return kNull;
    if (const CString* s = std::get_if<CString>(&v)) {
        value = *s;
        return kWritten;
    }
    // Only numbers get here, and they are formatted by the field's type and decimals.
    return GetFieldDataAsStr(index, value);
}

int CTableXchg::GetFieldData(int index, bool& value) const
{
    if (!IsValidIndex(index))
        return kMissing;
    const Value& v = m_Values[static_cast<size_t>(index)];
    if (std::holds_alternative<std::monostate>(v))
        return kNull;
    if (const LONG* l = std::get_if<LONG>(&v)) {
        value = *l != 0;
        return kWritten;
    }
    if (const double* d = std::get_if<double>(&v)) {
        value = *d != 0.0;
        return kWritten;
    }
    bool parsed = false;
    if (!ParseBool(std::get<CString>(v), parsed))
        return kNoConversion;
    value = parsed;
    return kWritten;
}

int CTableXchg::GetFieldDataAsStr(int index, CString& text) const
{
    if (!IsValidIndex(index))
        return kMissing;
    const Value& v = m_Values[static_cast<size_t>(index)];
    if (std::holds_alternative<std::monostate>(v))
        return kNull;
    const CFieldDesc& field = (*m_pLayout)[static_cast<size_t>(index)];
    if (const CString* s = std::get_if<CString>(&v)) {
        text = *s;
        return kWritten;
    }
    // Numbers are written as printf's "%d", "%.*f" and "%.15g" write them; to_chars gives the
    // same characters without parsing a format for every value.
    char digits[400];
    // Booleans are stored as LONG, so the field type decides between "True"/"False" and digits.
    if (const LONG* l = std::get_if<LONG>(&v)) {
        if (field.GetType() == mpFieldBoolean)
            text = *l ? "True" : "False";
        else
            text = CString(digits, static_cast<int>(std::to_chars(digits, digits + sizeof digits, static_cast<int>(*l)).ptr - digits));
        return kWritten;
    }
    // Null, text and LONG have been dealt with above, so the value must be a double; std::get
    // would throw otherwise.
    const double d = std::get<double>(v);
    if (field.GetType() == mpFieldDate) {
        text = FormatDate(d);
        return kWritten;
    }
    // With decimals set, the count is fixed: 3.14159 with 2 decimals gives "3.14". With 0 decimals
    // the value is not rounded to a whole number but written with up to 15 significant digits, so
    // 1234.5 stays "1234.5".
    const auto [end, status] = field.GetDecimals() > 0
        ? std::to_chars(digits, digits + sizeof digits, d, std::chars_format::fixed, field.GetDecimals())
        : std::to_chars(digits, digits + sizeof digits, d, std::chars_format::general, 15);
    // to_chars reports an error when the text does not fit the buffer: 1e308 with 100 decimals
    // needs 309 digits, a point and 100 more, which is 410 characters. Format then does the work.
    if (status == std::errc())
        text = CString(digits, static_cast<int>(end - digits));
    else if (field.GetDecimals() > 0)
        text.Format("%.*f", field.GetDecimals(), d);
    else
        text.Format("%.15g", d);
    return kWritten;
}

// --- Writing ---------------------------------------------------------------

int CTableXchg::Store(int index, Value value)
{
    // Checks the index but not the type, so callers must already have chosen the form that suits
    // the field.
    if (!IsValidIndex(index))
        return kMissing;
    m_Values[static_cast<size_t>(index)] = std::move(value);
    return kWritten;
}

int CTableXchg::SetFieldData(int index, LONG value)
{
    // GetFieldType returns 0 for a bad index, so case 0 doubles as the range check. The value 7
    // becomes 7.0 in a Double or Date field, "7" in a String field and 1 in a Boolean field.
    switch (GetFieldType(index)) {
    case 0: return kMissing;
    case mpFieldDouble:
    case mpFieldDate: return Store(index, static_cast<double>(value));
    case mpFieldString: {
        CString text;
        text.Format("%d", static_cast<int>(value));
        return Store(index, text);
    }
    case mpFieldBoolean: return Store(index, static_cast<LONG>(value != 0));
    default: return Store(index, value);
    }
}

int CTableXchg::SetFieldData(int index, long value)
{
    // Matters where long is wider than LONG. There 5000000000 is refused by a Long field, while a
    // Double field takes 5000000000.0 and a String field "5000000000"; passing it on as LONG would
    // lose the high bits.
    if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max()) {
        if (GetFieldType(index) == mpFieldLong)
            return kNoConversion;
        return SetFieldData(index, static_cast<double>(value));
    }
    return SetFieldData(index, static_cast<LONG>(value));
}

int CTableXchg::SetFieldData(int index, double value)
{
    switch (GetFieldType(index)) {
    case 0: return kMissing;
    // The fraction is dropped, so 2.9 is stored as 2. A value outside the LONG range, or NaN, is
    // refused and the old value stays.
    case mpFieldLong:
        if (!FitsLong(value))
            return kNoConversion;
        return Store(index, static_cast<LONG>(value));
    case mpFieldBoolean: return Store(index, static_cast<LONG>(value != 0.0));
    case mpFieldString: {
        CString text;
        text.Format("%.15g", value);
        return Store(index, text);
    }
    default: return Store(index, value);
    }
}

int CTableXchg::SetFieldData(int index, const char* value)
{
    if (!IsValidIndex(index))
        return kMissing;
    if (GetFieldType(index) == mpFieldString)
        return Store(index, CString(value));
    // Blank text is refused here and the old value stays, whereas SetFieldDataFromStr turns blank
    // text into null. The check has to come before that call to keep the two apart.
    if (!value || Trimmed(value).empty())
        return kNoConversion;
    return SetFieldDataFromStr(index, value);
}

int CTableXchg::SetFieldData(int index, bool value)
{
    switch (GetFieldType(index)) {
    case 0: return kMissing;
    case mpFieldString: return Store(index, CString(value ? "True" : "False"));
    case mpFieldDouble:
    case mpFieldDate: return Store(index, value ? 1.0 : 0.0);
    // Long and Boolean fields both end here, with the truth value held as LONG 1 or 0.
    default: return Store(index, static_cast<LONG>(value ? 1 : 0));
    }
}

int CTableXchg::SetFieldDataFromStr(int index, const char* text)
{
    if (!IsValidIndex(index))
        return kMissing;
    const int type = GetFieldType(index);
    if (type == mpFieldString)
        return Store(index, CString(text));
    // Comes after the String case so that blanks are kept as text in String fields; for the other
    // types blank text means null.
    if (Trimmed(text).empty())
        return Store(index, std::monostate());
    switch (type) {
    case mpFieldLong: {
        LONG v = 0;
        double d = 0;
        // The whole-number parse is tried first, then the double with its fraction cut: "3.7"
        // stores 3 and "1e3" stores 1000. "3000000000" fails both ways, since it parses as a
        // double but does not fit a LONG.
        if (ParseNumber(text, v))
            return Store(index, v);
        if (ParseNumber(text, d) && FitsLong(d))
            return Store(index, static_cast<LONG>(d));
        return kNoConversion;
    }
    case mpFieldDouble: {
        double d = 0;
        return ParseNumber(text, d) ? Store(index, d) : kNoConversion;
    }
    case mpFieldDate: {
        double d = 0;
        return ParseDate(text, d) ? Store(index, d) : kNoConversion;
    }
    case mpFieldBoolean: {
        bool b = false;
        // Converted to LONG because the row's values have no separate boolean form; Serialize
        // likewise has no tag for one.
        return ParseBool(text, b) ? Store(index, static_cast<LONG>(b)) : kNoConversion;
    }
    // For a type code not listed above the text is kept unconverted, surrounding blanks included.
    default: return Store(index, CString(text));
    }
}

int CTableXchg::SetFieldNonval(int index)
{
    return Store(index, std::monostate());
}

// An index outside the row also counts as null, so true does not show that the field exists.
bool CTableXchg::IsFieldNull(int index) const
{
    return !IsValidIndex(index) || std::holds_alternative<std::monostate>(m_Values[static_cast<size_t>(index)]);
}

void CTableXchg::ClearValues()
{
    // Only the values are reset; the count and the layout stay, so field indices remain usable.
    for (Value& v : m_Values)
        v = std::monostate();
}

bool CTableXchg::operator==(const CTableXchg& other) const
{
    if (GetFieldCount() != other.GetFieldCount())
        return false;
    // Only column name and type have to agree, so rows may be equal although their layouts differ
    // in long names, widths or tip texts.
    for (int i = 0; i < GetFieldCount(); ++i) {
        const CFieldDesc& a = (*m_pLayout)[static_cast<size_t>(i)];
        const CFieldDesc& b = (*other.m_pLayout)[static_cast<size_t>(i)];
        if (a.GetName(0) != b.GetName(0) || a.GetType() != b.GetType())
            return false;
    }
    // Variants are equal only when they hold the same alternative, so a LONG 1 and a double 1.0
    // differ.
    return m_Values == other.m_Values;
}

// --- Dates -----------------------------------------------------------------

CString CTableXchg::FormatDate(double date)
{
    // Non-finite or very distant dates give an empty text; the limit also keeps the cast to whole
    // days in range.
    if (!std::isfinite(date) || std::fabs(date) > 3.0e6)
        return CString();
    // floor makes the time count forward from the start of the day for negative dates too: -0.25
    // is day -1 plus 0.75, written as 1899-12-29 18:00:00. ParseDate builds its result the same
    // way.
    long long days = static_cast<long long>(std::floor(date));
    long long seconds = std::llround((date - static_cast<double>(days)) * 86400.0);
    // Rounding can reach a full day: 1.999999 leaves 86399.91 seconds, rounded to 86400, which
    // becomes day 2 at midnight instead of an hour of 24.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    // CivilFromDays counts from 1970-01-01, hence the shift: OLE day 25569 becomes day 0.
    int y = 0, m = 0, d = 0;
    CivilFromDays(days + kOleEpochDays, y, m, d);
    CString text;
    // Midnight is written as a bare date, so a time of 00:00:00 does not appear in the text.
    // Otherwise, 45296 seconds give 12:34:56.
    if (seconds == 0)
        text.Format("%04d-%02d-%02d", y, m, d);
    else
        text.Format("%04d-%02d-%02d %02lld:%02lld:%02lld", y, m, d, seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

bool CTableXchg::ParseDate(const char* text, double& date)
{
    std::string s(Trimmed(text));
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    char tail = 0;
    // The separator, blanks or T, is matched but not counted, so 3 means a date alone and 6 a date
    // with full time. A count of 4 or 5 is an incomplete time, and 7 means that tail caught a
    // character after the seconds.
    int n = std::sscanf(s.c_str(), "%d-%d-%d%*[ T]%d:%d:%d%c", &y, &m, &d, &hh, &mm, &ss, &tail);
    if (n != 3 && n != 6)
        return false;
    if (n == 3) {
        // Reject trailing text after a bare date.
        char extra = 0;
        // The first scan also returns 3 for "2024-05-01x", because it merely stops at the
        // separator, so a second scan must look for a character after the day.
        if (std::sscanf(s.c_str(), "%*d-%*d-%*d%c", &extra) == 1)
            return false;
    }
    // Must precede the unsigned casts below, which would turn a negative month or day into a huge
    // number.
    if (m < 1 || m > 12 || d < 1 || d > 31 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59)
        return false;
    long long days = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kOleEpochDays;
    // The day count is turned back into a date to test the day against the real month length, leap
    // years included: 2023-02-30 does not come back as 30 February and is refused.
    int yy = 0, m2 = 0, d2 = 0;
    CivilFromDays(days + kOleEpochDays, yy, m2, d2);
    if (m2 != m || d2 != d)
        return false;   // day beyond the month's end
    // The time is added as a fraction of a day: 18:00:00 is 64800 / 86400 = 0.75. The output is
    // written only here, after the checks have passed.
    date = static_cast<double>(days) + (hh * 3600 + mm * 60 + ss) / 86400.0;
    return true;
}

// ---------------------------------------------------------------------------
// Record: version byte (1), field count, then per field its field record and its value:
// a tag byte (0 null, 1 Long, 2 Double, 3 text) followed by the value.
// ---------------------------------------------------------------------------

void CTableXchg::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    SerializeVersion(ar, 1);
    if (ar.IsStoring()) {
        ar.WriteCount(m_Values.size());
        for (size_t i = 0; i < m_Values.size(); ++i) {
            (*m_pLayout)[i].Write(ar);
            const Value& v = m_Values[i];
            // The tag follows the form actually held, not the field's type, so a Boolean is
            // written with tag 1 and a Date with tag 2. The reading switch below must use the same
            // numbers.
            if (const LONG* l = std::get_if<LONG>(&v))
                ar << BYTE(1) << *l;
            else if (const double* d = std::get_if<double>(&v))
                ar << BYTE(2) << *d;
            else if (const CString* s = std::get_if<CString>(&v))
                ar << BYTE(3) << *s;
            else
                ar << BYTE(0);
        }
        return;
    }
    const DWORD_PTR count = ReadCheckedCount(ar);
    // A loaded row gets a layout of its own and does not touch the one remembered by the
    // constructor. Layout and values are built in locals, so an exception while reading leaves the
    // row as it was.
    auto layout = std::make_shared<Layout>();
    std::vector<Value> values;
    for (DWORD_PTR i = 0; i < count; ++i) {
        CFieldDesc field;
        field.Serialize(ar);
        layout->push_back(field);
        BYTE tag = 0;
        ar >> tag;
        switch (tag) {
        case 0: values.emplace_back(std::monostate()); break;
        case 1: { LONG l = 0; ar >> l; values.emplace_back(l); break; }
        case 2: { double d = 0; ar >> d; values.emplace_back(d); break; }
        case 3: { CString s; ar >> s; values.emplace_back(s); break; }
        // The length of an unknown value cannot be told, so the rest of the archive could not be
        // read in step; loading stops here.
        default: AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
        }
    }
    // Both are replaced together, after one entry per field was added to each, which keeps values
    // and descriptions matched by index.
    m_pLayout = std::move(layout);
    m_Values = std::move(values);
}

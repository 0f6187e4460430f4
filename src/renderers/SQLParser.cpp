/*
 * Splits value text into pieces and turns each one into a fragment of a SQL statement. IN lists
 * are cut at commas and ranges at blanks, so a date that contains a blank counts as two pieces in
 * a range. IsDate then decides the route: dates become literals through GetDateSQL, and other
 * values go through BindValue. The methods keep no state between calls.
 */
#include "renderers/SQLParser.h"

#include "platform/com/OleDateTime.h"
#include "siblings/halvorn/ORVCurveDataFactory.h"
#include "siblings/quillet/DWMProject.h"
#include "siblings/stravel/ORVDataFactory.h"

#include <cstdlib>
#include <vector>

namespace {

// The non-empty pieces of text between separators.
std::vector<CString> Cut(const CString& text, const char* separators)
{
    std::vector<CString> pieces;
    for (int at = 0;;) {
        CString piece = text.Tokenize(separators, at);
        // Tokenize sets the position negative once nothing is left and returns an empty string
        // with it, so this test has to come before the push.
        if (at < 0)
            return pieces;
        pieces.push_back(piece);
    }
}

// A whole decimal number (what the data factory binds as a number).
bool IsNumeric(const CString& text)
{
    const char* s = text.GetString();
    if (!*s)
        return false;
    char* end = nullptr;
    std::strtod(s, &end);
    // The whole text must be consumed: "12.5" passes, "12.5a" stops at the "a" and fails.
    return end && *end == '\0';
}

// The counted pieces of a BETWEEN value: cut at blanks, "AND" skipped.
std::vector<CString> RangePieces(const CString& values)
{
    std::vector<CString> pieces;
    // The comparison is case-sensitive: "10 AND 20" gives two pieces, "10 and 20" gives three.
    for (const CString& piece : Cut(values, " "))
        if (piece != "AND")
            pieces.push_back(piece);
    return pieces;
}

} // namespace

bool CSQLParser::IsDate(const CString& text, COleDateTime& date)
{
    // A plain number is a number here, not a day count.
    if (text.IsEmpty() || IsNumeric(text))
        return false;
    return date.ParseDateTime(text.GetString(), 0) && date.GetStatus() == COleDateTime::valid;
}

CString CSQLParser::GetDateSQL(COleDateTime& date, CString) const
{
    // A date that is not valid still yields a statement, with -1 for year, month and day.
    const bool valid = date.GetStatus() == COleDateTime::valid;
    return CORVDataFactory::FormatSQL(1477, valid ? date.GetYear() : -1, valid ? date.GetMonth() : -1,
                                      valid ? date.GetDay() : -1);
}

CString CSQLParser::GetDefaultCurveList(CString alias) const
{
    // The alias always comes first, so without a project or a default curve the list is still well
    // formed, with one value.
    CString list = "(" + CORVDataFactory::BindValue(alias);
    if (DWMProject* project = CORVCurveDataFactory::GetDWMProject())
        if (const CDWMDefaultCurve* curve = project->GetDefaultCurve(alias)) {
            const CStringArray& names = curve->GetCurveNames();
            for (INT_PTR i = 0; i < names.GetSize(); ++i)
                list += "," + CORVDataFactory::BindValue(names[i]);
        }
    return list + ")";
}

CString CSQLParser::GetInList(CString values, bool* allDates) const
{
    // -1 means no piece yet, 1 only dates so far, 0 some other value seen. Only -1 can turn into
    // 1, so a date after a plain value leaves it at 0.
    int state = -1;
    CString list;
    for (const CString& piece : Cut(values, ",")) {
        COleDateTime date;
        if (IsDate(piece, date)) {
            if (state == -1)
                state = 1;
            list += GetDateSQL(date, CString()) + ",";
        } else {
            list += CORVDataFactory::BindValue(piece) + ",";
            state = 0;
        }
    }
    if (allDates)
        *allDates = state == 1;
    if (list.IsEmpty())
        return "(" + values + ")";
    // Each piece added a trailing comma; the last one goes.
    list.Delete(list.GetLength() - 1);
    return "(" + list + ")";
}

CString CSQLParser::GetBetweenValues(CString values) const
{
    const std::vector<CString> pieces = RangePieces(values);
    if (pieces.size() != 2)
        return CString();
    CString text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        COleDateTime date;
        // Each end is converted on its own, so a date and a plain value can stand in one range.
        const CString value = IsDate(pieces[i], date) ? GetDateSQL(date, CString()) : CORVDataFactory::BindValue(pieces[i]);
        text += i == 0 ? " " + value + " AND " : value + " ";
    }
    return text;
}

BOOL CSQLParser::GetDateRange(CString values, CString* range) const
{
    int count = 0;
    for (const CString& piece : RangePieces(values)) {
        COleDateTime date;
        if (!IsDate(piece, date))
            break;
        const CString literal = GetDateSQL(date, CString());
        // Literals are appended as they are read, before the count is known: a single date leaves
        // " d1 AND " in range and the result is FALSE. Callers should use range only on TRUE.
        if (range)
            *range += count == 0 ? " " + literal + " AND " : literal + " ";
        ++count;
    }
    return count == 2 ? TRUE : FALSE;
}

CString CSQLParser::GetFirstDate(CString values) const
{
    // Only the first piece matters: if it is not a date the result is empty, even when a date
    // follows.
    for (const CString& piece : RangePieces(values)) {
        COleDateTime date;
        if (!IsDate(piece, date))
            break;
        return GetDateSQL(date, CString());
    }
    return CString();
}

CString CSQLParser::GetSecondDate(CString values) const
{
    CString found;
    int count = 0;
    for (const CString& piece : RangePieces(values)) {
        COleDateTime date;
        if (!IsDate(piece, date) || count == 2)
            break;
        // Each date replaces the one before, so the result is the last of at most two leading
        // dates; a lone date is returned itself.
        found = GetDateSQL(date, CString());
        ++count;
    }
    return found;
}

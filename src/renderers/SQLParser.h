// CSQLParser: turns wedge values into pieces of pie statements (value lists, ranges, dates).
// Every value it hands out is a bound value of the data factory, never SQL text.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

class COleDateTime;

class CSQLParser : public CObject
{
public:
    CSQLParser() = default;
    ~CSQLParser() override = default;

    /// True when text is a date (and then date holds it).
    static bool IsDate(const CString& text, COleDateTime& date);
    /// The date literal of date (statement 1477 of year, month, day).
    CString GetDateSQL(COleDateTime& date, CString scratch) const;
    /// The list of the alias and the names of its default curve, as bound values in
    /// parentheses: "(a,b,...)".
    CString GetDefaultCurveList(CString alias) const;
    /// The IN list of a comma-separated value list, "(v1,v2,...)"; allDates (may be null)
    /// tells whether there was a piece and every piece was a date.
    CString GetInList(CString values, bool* allDates) const;
    /// " v1 AND v2 " for exactly two values (blanks separate; "AND" is skipped); else "".
    CString GetBetweenValues(CString values) const;
    /// Appends " d1 AND d2 " to range; true when exactly two dates were read.
    BOOL GetDateRange(CString values, CString* range) const;
    CString GetFirstDate(CString values) const;
    CString GetSecondDate(CString values) const;
};

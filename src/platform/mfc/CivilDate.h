// Day counts of proleptic Gregorian dates, shared by every date type that stores a day number
// (OLE dates, dBASE dates, record exchange buffers).
#pragma once

/// Days from 1970-01-01 to the proleptic Gregorian date year-month-day (negative before it).
/// month is 1-12; day 1-31 (a day past the month's end counts on into the next month).
long long DaysFromCivil(long long year, unsigned month, unsigned day);

/// The proleptic Gregorian date of the day that lies days after 1970-01-01 (before it when negative).
void CivilFromDays(long long days, int& year, int& month, int& day);

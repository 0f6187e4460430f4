// Typed reading and writing of one field of a record set's current record, by field name,
// with the missing-number convention of attribute tables.
//
// Missing numbers: a table stores -99999 for a missing number in integer and floating-point
// fields. Read back, a Long field holding 999999 or -99999 gives 2147483647 and a Double
// field holding 999999.9 or -99999.0 gives 3.4028234663852886e38 (FLT_MAX); written,
// 2147483647 and FLT_MAX are stored as -99999. Dates are texts: "%Y-%m-%d", "00000000" for
// the zero date (30 December 1899).
#pragma once

#include "platform/com/OleDateTime.h"
#include "platform/mapobjects/MoDrivers.h"

/// Whether the collection holds a field of that name.
bool HasField(CMoFields& fields, const char* name);
/// The Field object of a name, which follows the record set's current record; null when the
/// collection holds no such field. The caller owns the reference.
[[nodiscard]] LPDISPATCH FindField(CMoFields& fields, const char* name);

/// The field's value; the caller owns the VARIANT (VariantClear).
void GetValue(CMoFields& fields, const char* name, VARIANT& value);
/// As a 32-bit integer, missing values translated; 0 when the value does not convert.
void GetValue(CMoFields& fields, const char* name, long& value);
/// As a double, missing values translated; 0.0 when the value does not convert.
void GetValue(CMoFields& fields, const char* name, double& value);
/// The date of the field's text; the zero date (status valid) for an empty, zero or
/// impossible date and for a value that is not text.
void GetValue(CMoFields& fields, const char* name, COleDateTime& value);
/// As text; empty when the value does not convert.
void GetValue(CMoFields& fields, const char* name, CString& value);
/// As a boolean (any non-zero value is true); false when the value does not convert.
void GetValue(CMoFields& fields, const char* name, bool& value);
/// As an object whose reference the caller receives; null when the value is no object.
void GetValue(CMoFields& fields, const char* name, IDispatch*& value);

/// The numbers a table stores for these values: the missing marks become -99999.
long StoredNumber(long value);
double StoredNumber(double value);

/// Writes the VARIANT unchanged.
void SetValue(CMoFields& fields, const char* name, VARIANT& value);
/// Writes VT_I4; 2147483647 is stored as -99999.
void SetValue(CMoFields& fields, const char* name, long value);
/// Writes VT_R8; FLT_MAX is stored as -99999.0.
void SetValue(CMoFields& fields, const char* name, double value);
/// Writes the text.
void SetValue(CMoFields& fields, const char* name, const char* value);
/// Writes VT_BOOL.
void SetValue(CMoFields& fields, const char* name, bool value);
/// Writes VT_DISPATCH.
void SetValue(CMoFields& fields, const char* name, IDispatch* value);
/// Writes the date text ("00000000" for the valid zero date) through the field's default
/// member.
void SetValue(CMoFields& fields, const char* name, const COleDateTime& value);

/// The same reads and writes through a Field object found once (FindField), for callers that
/// exchange the same fields for many records.
void GetValue(CMoField& field, VARIANT& value);
void GetValue(CMoField& field, long& value);
void GetValue(CMoField& field, double& value);
void GetValue(CMoField& field, COleDateTime& value);
void GetValue(CMoField& field, CString& value);
void GetValue(CMoField& field, bool& value);
void GetValue(CMoField& field, IDispatch*& value);
void SetValue(CMoField& field, VARIANT& value);
void SetValue(CMoField& field, long value);
void SetValue(CMoField& field, double value);
void SetValue(CMoField& field, const char* value);
void SetValue(CMoField& field, bool value);
void SetValue(CMoField& field, IDispatch* value);

/// The date text written for a date.
CString MakeDateText(const COleDateTime& date, const char* format = "%Y-%m-%d");
/// The date of a date text: year from characters 0-3, month 5-6, day 8-9 (each by the
/// decimal-prefix rule of atoi); the zero date when all are 0 or the date is impossible.
COleDateTime ParseDateText(const CString& text);

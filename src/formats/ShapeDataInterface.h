// Abstract access to the attribute fields of one record and to a data set rewritten record by record.
#pragma once

#include "platform/mfc/String.h"

class CXYZMPt;
class CShapeInterface;

/// The fields of one attribute record, by their short (at most 10 characters) names.
class CShapeDataInterface
{
public:
    virtual ~CShapeDataInterface() = default;
    /// Reads a whole number; false when the record has no such field.
    virtual bool GetLong(const char* fieldName, long* value) = 0;
    /// Reads a number; false when the record has no such field.
    virtual bool GetDouble(const char* fieldName, double* value) = 0;
    /// The index of a field, or -1 when the record has none of that name.
    virtual int FieldIndex(const char* fieldName) = 0;
    /// The text of the field at an index from FieldIndex; false for an index outside the record.
    virtual bool GetString(int fieldIndex, CString& value) = 0;
    /// Replaces a field's value; false when the record has no such field.
    virtual bool SetDouble(const char* fieldName, const double* value) = 0;

    /// Reads x and y of a point kept in two fields; z and m become 0. Returns the result of
    /// the second read.
    bool GetPoint(const char* xFieldName, const char* yFieldName, CXYZMPt& point);
    /// Writes x and y of a point into two fields. Returns the result of the second write.
    bool SetPoint(const char* xFieldName, const char* yFieldName, const CXYZMPt& point);
};

/// A data set whose records are rewritten in place, one at a time.
class CShapeDataSetInterface
{
public:
    virtual ~CShapeDataSetInterface() = default;
    /// Called once per record before its attributes are converted.
    virtual void PrepareRecord() = 0;
    /// Writes the current record's shape and attributes back; record may be null.
    virtual bool WriteRecord(CShapeInterface* shape, CShapeDataInterface* record) = 0;
};

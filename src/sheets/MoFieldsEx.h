// The field collection of one record seen through the record-field interface of the
// shapefile writers and reprojection.
#pragma once

#include "formats/ShapeDataInterface.h"
#include "platform/mapobjects/MoDrivers.h"

/// A Fields collection as a CShapeDataInterface, with the missing-number convention of
/// the field readers.
class CMoFieldsEx : public CMoFields, public CShapeDataInterface
{
public:
    /// Attaches a Fields collection (released by the destructor).
    explicit CMoFieldsEx(LPDISPATCH fields);
    /// Shares the collection of a driver.
    explicit CMoFieldsEx(const CMoFields& fields);

    /// False when there is no field of that name (value untouched) or the value does not
    /// convert (value 0).
    bool GetLong(const char* fieldName, long* value) override;
    bool GetDouble(const char* fieldName, double* value) override;
    /// The index of a field in the collection, -1 when absent.
    int FieldIndex(const char* fieldName) override;
    /// The text of the field at an index; false outside the collection.
    bool GetString(int fieldIndex, CString& value) override;
    /// Writes a number (FLT_MAX stored as -99999); false when the field is absent.
    bool SetDouble(const char* fieldName, const double* value) override;

private:
    LPDISPATCH FindField(const char* fieldName);
};

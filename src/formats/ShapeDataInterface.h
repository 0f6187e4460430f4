// Abstract access to the attribute fields of one record and to a data set rewritten record by record.
#pragma once

#include "platform/mfc/String.h"

#include <memory>

class CECKeyFS;
class CEntityCorrections;
class CEntityDesc;
class CTCoordSys;
class CTLengthUnit;
class CTTransform;
class CXYZMPt;
class CXYZMShape;
class CShapeInterface;

/// What the sheet owning a set says about it for a reprojection: which attribute fields carry
/// coordinates or lengths that follow the coordinate system, whether its records are posted
/// images, and its entity description and entity corrections (whose records are found through
/// the corrections' key).
struct ReprojectFieldRoles
{
    bool hasDataPtFields = false;   ///< "DataPtX", "DataPtY", and the length "Height"
    bool hasJustPtFields = false;   ///< "JustPtX", "JustPtY"
    bool hasFaultDragField = false; ///< the length "FaultDragR"
    bool hasGridFields = false;     ///< "NumRows", "NumCols", "RowSpace", "ColSpace", "Rotation"
    bool hasOriginFields = false;   ///< "OriginX", "OriginY": the first node of a grid
    bool postedImage = false;       ///< each record is the frame of a posted image
    const CEntityDesc* entityDesc = nullptr;  ///< not owned; gives the short column names
    CEntityCorrections* corrections = nullptr; ///< not owned; transformed with their records
};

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

/// A data set whose records are rewritten in place, one at a time, and the state of one
/// reprojection of it: the transform, both systems and their length units, and the key that
/// finds a record's entity correction.
class CShapeDataSetInterface
{
public:
    CShapeDataSetInterface();
    CShapeDataSetInterface(const CShapeDataSetInterface&) = delete;
    CShapeDataSetInterface& operator=(const CShapeDataSetInterface&) = delete;
    virtual ~CShapeDataSetInterface();
    /// Called once per record before its attributes are converted.
    virtual void PrepareRecord() = 0;
    /// Writes the current record's shape and attributes back; record may be null.
    virtual bool WriteRecord(CShapeInterface* shape, CShapeDataInterface* record) = 0;

    /// Makes the transform from source to target (showing "Coordinate systems are not
    /// compatible!" for systems that cannot meet), takes both length units and, when sheet is
    /// given and its corrections have a key, the key over the sheet's short column names.
    /// Both systems are kept (not owned) only when the code is 0. Returns 0, 247 for a
    /// missing system, or the transform's code.
    long SetUpReprojection(const ReprojectFieldRoles* sheet, const CTCoordSys* source, const CTCoordSys* target);
    /// Converts one record that is not a posted image: the shape (widening minPt and maxPt,
    /// the z range also by the Z attribute of zKind), then the attribute fields, then writes
    /// the record with WriteRecord. A shape that does not transform returns its code and is
    /// not written; a failed attribute conversion still writes the record and returns 1 or the
    /// conversion's code; a write that fails returns 1.
    long ConvertRecord(const ReprojectFieldRoles* sheet, double minPt[3], double maxPt[3], int zKind,
                       const char* zField1, const char* zField2, const char* zField4, CShapeDataInterface* read,
                       CShapeDataInterface* written, CXYZMShape& shape);
    /// The same for the frame of a posted image (see ConvertPostedImage); a record without a
    /// frame is written as it is.
    long ConvertPostedImageRecord(const ReprojectFieldRoles* sheet, double minPt[3], double maxPt[3], int zKind,
                                  const char* zField1, const char* zField2, const char* zField4,
                                  CShapeDataInterface* read, CShapeDataInterface* written, CXYZMShape& shape);
    /// Moves a posted image: its frame becomes the box of the transformed frame around the
    /// transformed justification point, and the record's entity correction, found through the
    /// key, is transformed with it. 1 for a frame of fewer than four corners; the transform's
    /// code when it fails (nothing changed); else 0.
    long ConvertPostedImage(const ReprojectFieldRoles* sheet, double minPt[3], double maxPt[3],
                            CShapeDataInterface* read, CShapeDataInterface* written, CXYZMShape& shape);
    /// Converts the fields that carry coordinates or lengths (data and justification points,
    /// "Height", the grid's origin, spacings and rotation, "FaultDragR") as sheet says.
    /// originX and originY are the grid's first node before the record moved. Returns 0, the
    /// code of a point that did not transform, or 1 when the grid could not be measured again
    /// (its fields are then left as they were).
    long ConvertAttributeFields(const ReprojectFieldRoles* sheet, CShapeDataInterface* read,
                                CShapeDataInterface* written, double originX, double originY);
    /// Transforms a point kept in two fields. A field without a value (missing or empty)
    /// leaves the point as it is; 0 is a coordinate like any other. Returns the transform's
    /// code, 0 when nothing was done.
    long TransformFieldPoint(CShapeDataInterface* read, CShapeDataInterface* written, const char* xFieldName,
                             const char* yFieldName);
    /// Deletes the key.
    void ReleaseKey();

    const CECKeyFS* GetKey() const { return m_pKey.get(); }
    const CTTransform* GetTransform() const { return m_pTransform.get(); }
    bool GetUnitsDiffer() const { return m_bUnitsDiffer; }

protected:
    std::unique_ptr<CECKeyFS> m_pKey;
    std::unique_ptr<CTTransform> m_pTransform;
    const CTCoordSys* m_pSourceCoordSys = nullptr; ///< not owned
    const CTCoordSys* m_pTargetCoordSys = nullptr; ///< not owned
    const CTLengthUnit* m_pSourceUnit = nullptr;   ///< not owned
    const CTLengthUnit* m_pTargetUnit = nullptr;   ///< not owned
    bool m_bUnitsDiffer = false;
};

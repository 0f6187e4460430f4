/*
 * Converts the records of a shape table from one coordinate system to another. SetUpReprojection
 * comes first: it builds the transform, units and correction key that the record methods share.
 * ConvertRecord moves the geometry and then the attribute fields that hold positions or lengths,
 * while ConvertPostedImageRecord moves an image frame with its justification point. Both widen the
 * caller's minimum and maximum arrays, call PrepareRecord before any field is set and finish with
 * WriteRecord. They return 0 on success, a code from the transform, or kFailed.
 */
#include "formats/ShapeDataInterface.h"

#include "formats/ECKeyFS.h"
#include "formats/ShapeExtents.h"
#include "formats/XYZMShape.h"
#include "platform/mfc/Exception.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/PostedImage.h"

#include <cfloat>

namespace {

// The general failure, used where no code from the transform is at hand; the transform's own codes
// are passed on unchanged.
constexpr long kFailed = 1;

// The missing number of a table read as a double, and the other values that mean "no value".
bool IsNoValue(double value)
{
    // Exact comparison works for the first marker because every float converts to double without
    // rounding.
    return value == static_cast<double>(FLT_MAX) || value == -99999.0 || value == 999999.9;
}

// A number field that has a value: false for a missing field, an empty text or a missing number.
bool ReadValue(CShapeDataInterface& record, const char* field, double& value)
{
    // The text is read first to tell an empty field from a zero: "0" is a value, blanks are not.
    // The other markers, such as -99999, pass as values here, so callers that must exclude them
    // also ask IsNoValue. On false, value may already have been overwritten.
    CString text;
    if (!record.GetString(record.FieldIndex(field), text))
        return false;
    text.Trim();
    return !text.IsEmpty() && record.GetDouble(field, &value) && value != static_cast<double>(FLT_MAX);
}

// The column of a posted-image attribute: the description's short name when it has one.
CString Column(const ReprojectFieldRoles* sheet, const char* attribute)
{
    if (sheet && sheet->entityDesc) {
        const CString name = sheet->entityDesc->GetShortAttributeName(attribute, 1);
        if (!name.IsEmpty())
            return name;
    }
    return attribute;
}

// Widens the z range by the record's Z attribute of zKind.
void GrowByZAttribute(CShapeDataInterface* record, int zKind, const char* zField1, const char* zField2,
                      const char* zField4, double minPt[3], double maxPt[3])
{
    // Kind 1 takes the first field, 2 and 6 the second, 4 the third; for other kinds, or an empty
    // field name, the range stays as it is.
    const char* field = zKind == 1 ? zField1 : (zKind == 2 || zKind == 6) ? zField2 : zKind == 4 ? zField4 : nullptr;
    double z = 0;
    if (record && field && *field && record->GetDouble(field, &z))
        ShapeExtents::UpdateMinMax(z, minPt[2], maxPt[2]);
}

} // namespace

bool CShapeDataInterface::GetPoint(const char* xFieldName, const char* yFieldName, CXYZMPt& point)
{
    GetDouble(xFieldName, &point.x);
    const bool result = GetDouble(yFieldName, &point.y);
    // Only x and y come from the record; z and m are set so that nothing from an earlier use of
    // the point remains.
    point.z = 0.0;
    point.m = 0.0;
    return result;
}

bool CShapeDataInterface::SetPoint(const char* xFieldName, const char* yFieldName, const CXYZMPt& point)
{
    SetDouble(xFieldName, &point.x);
    return SetDouble(yFieldName, &point.y);
}

CShapeDataSetInterface::CShapeDataSetInterface() = default;

CShapeDataSetInterface::~CShapeDataSetInterface() = default;

void CShapeDataSetInterface::ReleaseKey()
{
    // From here on ConvertPostedImage leaves the corrections alone, until SetUpReprojection builds
    // a key again.
    m_pKey.reset();
}

long CShapeDataSetInterface::SetUpReprojection(const ReprojectFieldRoles* sheet, const CTCoordSys* source,
                                               const CTCoordSys* target)
{
    // Returns before anything is changed, so an earlier setup stays in force.
    if (!source || !target)
        return cobrant::kNoCoordSys;
    // Cleared first and set again only when the code is 0. After a failed setup they stay null,
    // and both record methods then refuse with kNoCoordSys although a transform object exists. The
    // pointers are kept without ownership, so both systems must outlive the conversions.
    m_pSourceCoordSys = nullptr;
    m_pTargetCoordSys = nullptr;
    m_pTransform = std::make_unique<CTTransform>();
    bool differ = false;
    const long code = static_cast<long>(CSheet::SetupTransform(source, target, *m_pTransform, differ));
    m_pSourceUnit = source->getUnitLengthPtr();
    m_pTargetUnit = target->getUnitLengthPtr();
    // Compares the units themselves, not their addresses. If either system has no length unit this
    // is false, and length fields keep their numbers.
    m_bUnitsDiffer = m_pSourceUnit && m_pTargetUnit && *m_pSourceUnit != *m_pTargetUnit;
    if (code == 0) {
        m_pSourceCoordSys = source;
        m_pTargetCoordSys = target;
    }
    // The old key goes even when the new sheet has no key definition, so a key never outlasts the
    // sheet it was made for.
    m_pKey.reset();
    if (sheet && sheet->corrections && sheet->corrections->HasKeyDefinition())
        m_pKey = std::make_unique<CECKeyFS>(sheet->corrections->GetKeyDefinition(), sheet->entityDesc);
    return code;
}

long CShapeDataSetInterface::ConvertRecord(const ReprojectFieldRoles* sheet, double minPt[3], double maxPt[3],
                                           int zKind, const char* zField1, const char* zField2,
                                           const char* zField4, CShapeDataInterface* read,
                                           CShapeDataInterface* written, CXYZMShape& shape)
{
    if (!m_pTransform || !m_pSourceCoordSys || !m_pTargetCoordSys)
        return cobrant::kNoCoordSys;
    // The grid's first node, before anything moves: its own fields, or for a table without
    // them the first vertex of the grid's outline.
    double originX = 0.0, originY = 0.0;
    if (!(sheet && sheet->hasOriginFields && read && ReadValue(*read, "OriginX", originX) &&
          ReadValue(*read, "OriginY", originY))) {
        // Needed because OriginX may have been read before OriginY turned out to be missing; half
        // an origin must not be used.
        originX = originY = 0.0;
        if (sheet && sheet->hasGridFields)
            shape.GetFirstPoint(&originX, &originY);
    }
    GrowByZAttribute(read, zKind, zField1, zField2, zField4, minPt, maxPt);
    TPointTransform<const CTTransform> points(*m_pTransform);
    // A failure here returns before PrepareRecord, so nothing is written for this record.
    if (const long code = shape.Transform(points, maxPt, minPt))
        return code;
    long result = kFailed;
    try {
        PrepareRecord();
        result = ConvertAttributeFields(sheet, read, written, originX, originY);
        // The geometry has already moved, so the record is written even if the fields reported a
        // code; that code is still returned unless the write fails as well.
        if (!WriteRecord(&shape, written))
            result = kFailed;
    } catch (CException* e) {
        // MFC exceptions are thrown as pointers, and the handler has to free them with Delete.
        e->Delete();
        result = kFailed;
    }
    return result;
}

long CShapeDataSetInterface::ConvertPostedImageRecord(const ReprojectFieldRoles* sheet, double minPt[3],
                                                      double maxPt[3], int zKind, const char* zField1,
                                                      const char* zField2, const char* zField4,
                                                      CShapeDataInterface* read, CShapeDataInterface* written,
                                                      CXYZMShape& shape)
{
    if (!m_pTransform || !m_pSourceCoordSys || !m_pTargetCoordSys)
        return cobrant::kNoCoordSys;
    GrowByZAttribute(read, zKind, zField1, zField2, zField4, minPt, maxPt);
    long result = kFailed;
    try {
        PrepareRecord();
        // A record without a frame has nothing to move: it is written as it is.
        result = shape.HasPoints() ? ConvertPostedImage(sheet, minPt, maxPt, read, written, shape) : 0;
        // Also runs after a failed conversion. If the image's transform was what failed, the frame
        // and the fields are still as they were before.
        if (!WriteRecord(&shape, written))
            result = kFailed;
    } catch (CException* e) {
        e->Delete();
        result = kFailed;
    }
    return result;
}

long CShapeDataSetInterface::ConvertPostedImage(const ReprojectFieldRoles* sheet, double minPt[3], double maxPt[3],
                                                CShapeDataInterface* read, CShapeDataInterface* written,
                                                CXYZMShape& shape)
{
    if (!m_pTransform || !read || !written)
        return kFailed;
    // These names go through the entity description, so the same column is used for reading here
    // and for writing at the end.
    const CString justX = Column(sheet, "JustPtX");
    const CString justY = Column(sheet, "JustPtY");
    CXYZMPt justPt;
    read->GetPoint(justX, justY, justPt);
    CXYZMPts corners;
    if (!shape.GetCorners(corners))
        return kFailed;
    double insertHeight = 0.0;
    // A height that is missing or holds one of the markers counts as 0, so that -99999 does not
    // enter the image as a real size.
    if (!read->GetDouble(Column(sheet, "Insert Height"), &insertHeight) || IsNoValue(insertHeight))
        insertHeight = 0.0;
    // Corners 0 and 2 are opposite each other and so describe the whole frame.
    CPostedImage image(corners[0].x, corners[0].y, corners[2].x, corners[2].y, insertHeight, justPt.x, justPt.y);
    if (const int code = image.Transform(*m_pTransform))
        return code;
    // The key is formed from the record as read. A correction found under it is moved by the same
    // transform as the image, in place in the sheet's corrections, so the two stay in step.
    if (sheet && sheet->corrections && m_pKey) {
        CString key;
        if (m_pKey->GetKeyString(key, read))
            if (CEntityCorrection* correction = sheet->corrections->LookupCorrection(key))
                correction->Transform(*m_pTransform);
    }
    XYZPt rectangle[4];
    image.GetBoundingRect(rectangle);
    // Only x and y are replaced; whatever else the corners hold is kept for SetCorners.
    for (int i = 0; i < 4; ++i) {
        corners[static_cast<size_t>(i)].x = rectangle[i].x;
        corners[static_cast<size_t>(i)].y = rectangle[i].y;
    }
    // Two opposite corners carry the rectangle's extent in x and y. Its z is not used, and DBL_MAX
    // is passed in its place.
    for (int i : {0, 2}) {
        const double point[3] = {rectangle[i].x, rectangle[i].y, DBL_MAX};
        ShapeExtents::UpdateBounds(point, minPt, maxPt);
    }
    // Comes before the justification point is written, so a refused frame leaves that field pair
    // unchanged.
    if (!shape.SetCorners(corners))
        return kFailed;
    justPt.x = image.GetJustPt().x;
    justPt.y = image.GetJustPt().y;
    written->SetPoint(justX, justY, justPt);
    return 0;
}

long CShapeDataSetInterface::TransformFieldPoint(CShapeDataInterface* read, CShapeDataInterface* written,
                                                 const char* xFieldName, const char* yFieldName)
{
    // Having nothing to work on counts as success here, unlike in ConvertPostedImage.
    if (!m_pTransform || !read || !written)
        return 0;
    double x = 0, y = 0;
    // A point on an axis is a point like any other: only a field without a value is unset.
    if (!ReadValue(*read, xFieldName, x) || !ReadValue(*read, yFieldName, y))
        return 0;
    double outX = x, outY = y, outZ = DBL_MAX;
    // A point that cannot be transformed leaves both fields unwritten, so no pair mixes old and
    // new coordinates.
    if (const int code = m_pTransform->forward(x, y, DBL_MAX, outX, outY, outZ))
        return code;
    written->SetPoint(xFieldName, yFieldName, CXYZMPt(outX, outY));
    return 0;
}

long CShapeDataSetInterface::ConvertAttributeFields(const ReprojectFieldRoles* sheet, CShapeDataInterface* read,
                                                    CShapeDataInterface* written, double originX, double originY)
{
    if (!sheet || !read || !written)
        return 0;
    long result = 0;
    try {
        if (sheet->hasDataPtFields)
            result = TransformFieldPoint(read, written, "DataPtX", "DataPtY");
        // The first failure is the one reported: a later success does not hide it.
        if (sheet->hasJustPtFields && result == 0)
            result = TransformFieldPoint(read, written, "JustPtX", "JustPtY");
        auto convertLength = [&](const char* field, bool skipNoValue) {
            double value = 0;
            // Zero is the same in any unit, so it needs no conversion.
            if (!m_pSourceUnit || !m_pTargetUnit || !ReadValue(*read, field, value) || value == 0.0)
                return;
            // A marker must not be scaled: from feet to metres -99999 would become -30479.6952,
            // which no longer reads as "no value".
            if (skipNoValue && IsNoValue(value))
                return;
            // Goes through metres: 10 ft in the source are 3.048 m, which a target in metres
            // stores as 3.048.
            const double converted = m_pTargetUnit->lengthInUnits(m_pSourceUnit->lengthInMeters(value));
            written->SetDouble(field, &converted);
        };
        if (m_bUnitsDiffer)
            convertLength("Height", true);
        // Skipped once a point has failed, so the first code is kept.
        if (sheet->hasGridFields && result == 0) {
            long rows = 0, columns = 0;
            double rowSpace = 0, colSpace = 0, rotation = 0;
            read->GetLong("NumRows", &rows);
            read->GetLong("NumCols", &columns);
            read->GetDouble("RowSpace", &rowSpace);
            read->GetDouble("ColSpace", &colSpace);
            read->GetDouble("Rotation", &rotation);
            // A missing rotation means an unrotated grid, whereas a missing spacing or count below
            // fails the grid, as its size would be unknown.
            if (rotation == static_cast<double>(FLT_MAX))
                rotation = 0.0;
            if (!m_pSourceCoordSys || !m_pTargetCoordSys || IsNoValue(rowSpace) || IsNoValue(colSpace) ||
                rows == 2147483647L || columns == 2147483647L ||
                !CGeoZGrid::CalcParamsForCoordSys(originX, originY, rows, columns, rowSpace, colSpace, rotation,
                                                  *m_pSourceCoordSys, *m_pTargetCoordSys)) {
                result = kFailed;
            } else {
                // Origin, spacing and rotation describe the grid together, so they are written
                // only after the calculation has succeeded. The origin may have come from the
                // outline, so it is stored only if the table has fields for it. The row and column
                // counts are not written.
                if (sheet->hasOriginFields) {
                    written->SetDouble("OriginX", &originX);
                    written->SetDouble("OriginY", &originY);
                }
                written->SetDouble("RowSpace", &rowSpace);
                written->SetDouble("ColSpace", &colSpace);
                written->SetDouble("Rotation", &rotation);
            }
        }
        // A length like Height, so it changes only when the units do.
        if (sheet->hasFaultDragField && m_bUnitsDiffer)
            convertLength("FaultDragR", true);
    } catch (CException* e) {
        // Fields set before the exception stay set in written; nothing is rolled back here.
        e->Delete();
        result = kFailed;
    }
    return result;
}

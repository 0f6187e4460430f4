// CPostedImageSheet: the sheet of posted images, pictures placed on the map beside a well.
#pragma once

#include "sheets/Sheet.h"
#include "platform/com/OleVariant.h"
#include "platform/gdi/GdiTypes.h"

#include <map>
#include <memory>
#include <set>
#include <string>

class CECKeyMo;
class CEntityCorrection;
class CStringArray;

/// The field values of one record by field name, used while objects are copied.
class CMapEntityData : public std::map<std::string, COleVariant>
{
public:
    virtual ~CMapEntityData() = default;
};

/// Each image is a plain record (its bounding rectangle as a four-point polygon, the well, the
/// justification point, the insert height and the name of its metafile); the picture itself is
/// a metafile of its own in the data folder, named "orvpi_<well>.emf".
class CPostedImageSheet : public CSheet
{
    DECLARE_SERIAL(CPostedImageSheet)
public:
    CPostedImageSheet();
    ~CPostedImageSheet() override;

    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    bool MakeEntityFromRecord(CMoShapeExt& shape, CMoFields& fields, CEntity* entity) override;
    int ApplyGeometryChanges(CEntityDesc* newDesc) override;
    void RetainGeometrySettings(CEntityDesc* newDesc) override;
    /// Deletes the metafiles the sheet's records name, then the store's files.
    bool DeleteFiles() override;
    bool CloseObjectFiles() override;
    unsigned long BeginCoordUpdate(const CTCoordSys* oldSys, const CTCoordSys* newSys) override;
    unsigned long UpdateRecordCoords() override;
    void EndCoordUpdate() override;
    void PrepareCopyObjects() override;
    void EndCopyObjects() override;
    /// Copies one source record with its metafile; of each well only the first image of a copy
    /// is taken (the later ones answer true and write nothing).
    bool CopyToDestination(IDispatch* shape, bool systemsDiffer, bool clipNeeded, int clipMode,
                           CMapStringToOb* fieldMap, CMapFieldToValueMap* valueMap,
                           CTwoPtPolyDataList* twoPointPolys, CSheet* sourceSheet) override;
    /// The base field copy; within a record copy it then names the record's own metafile.
    bool CopyFields(CMapStringToOb* fieldMap, CMapFieldToValueMap* valueMap) override;

    /// Writes a posted image of a copy of the caller's metafile (the handle stays the
    /// caller's) at the justification point. The unique id of the new entity, 0 on failure
    /// (nothing is written when the metafile cannot be stored).
    unsigned long AddPostedImage(HENHMETAFILE metafile, XYZPt justPt, const char* wellId, double imageWidth,
                                 double imageHeight, double insertHeight, const CStringArray* names,
                                 const CStringArray* values);
    /// Recomputes every record's rectangle for new settings (map units of the storage system),
    /// repeating the users' moves and resizes. 1 when every record was walked; 0 when refused
    /// or stopped by an error.
    int UpdateGeometry(double width, double offset, int postingLocation);

    /// The metafile name of a well in this sheet's data folder, made unique there.
    CString MakeImageFileName(const char* wellId) const;
    /// True for a name that is a plain file name (no folder part, not "." or ".."), the only
    /// names the sheet opens or deletes in its data folder.
    static bool IsPlainImageFileName(const CString& name);

protected:
    /// Transforms the record's rectangle and justification point (and the correction, when
    /// given) with the working transform, writing them into the sheet's fields. 0 done, 1 not
    /// a posted-image shape, else the transform's code (nothing written).
    unsigned long TransformRecordGeometry(IDispatch* shape, CEntityCorrection* correction);
    /// The values of every field of the copy's source record, by field name.
    void ReadSourceFields(CMapEntityData& values);
    /// The destination values of a copied record: each source value under its destination
    /// name, as the field and value maps give them (a field the map sends nowhere is left out).
    void MapFieldValues(const CMapEntityData& source, CMapEntityData& destination, CMapStringToOb* fieldMap,
                        CMapFieldToValueMap* valueMap);
    /// Writes each value with a name into the new record; a field the record lacks shows
    /// "Could not copy mapped field data." and makes the result false (the others are written).
    bool WriteFieldValues(const CMapEntityData& values);
    /// The metafile names every record of the store holds (plain names only).
    std::set<std::string> CollectImageFiles();

    std::unique_ptr<CECKeyMo> m_pECKey;
    std::set<std::string> m_CopiedWells;
    // The record copy in progress: its metafile name, whether that differs from the source's,
    // and whether the record's fields were written.
    struct CopiedImage
    {
        bool active = false;
        bool rename = false;
        CString fileName;
        bool fieldsWritten = false;
        bool transformed = false;
    };
    CopiedImage m_CopiedImage;
};

// The shared part of a sheet's record in the layer file.
//
// Schema 5 layout: schema (int32), data folder (string), object-group name (string), has
// coordinate system (int32) and the system's own block, six extents (double: min x, y, z,
// max x, y, z), SheetType, has Z, has measure (int32 each), the measure field name (only with
// measure), the next unique id and the area-of-interest independence (int32 each). Older
// schemas stop earlier: 0 after the name, 1 after SheetType, 2 after the measure field name,
// 3 and 4 after the next unique id.
#include "sheets/Sheet.h"

#include "layerdocs/PlainFileName.h"
#include "platform/mfc/Archive.h"
#include "siblings/cobrant/TCoordSys.h"

namespace {

// Files written before the annotation entity type moved called the circle type this.
constexpr const char* kOldAnnotationName = "10-102-Annotation Object";
constexpr const char* kNewAnnotationName = "2500-100-Annotation Circle";

} // namespace

int CSheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    if (ar.IsStoring()) {
        const int schema = CurrentRecordSchema();
        ar << static_cast<int>(schema) << m_strDataFolder << m_strObjectGroupName;
        if (m_pCoordSys) {
            ar << static_cast<int>(1);
            m_pCoordSys->Serialize(ar);
        } else {
            ar << static_cast<int>(0);
        }
        ar << m_MinPt.x << m_MinPt.y << m_MinPt.z << m_MaxPt.x << m_MaxPt.y << m_MaxPt.z;
        ar << static_cast<int>(m_SheetType) << static_cast<int>(m_bHasZ ? 1 : 0)
           << static_cast<int>(m_bHasMeasure ? 1 : 0);
        if (m_bHasMeasure)
            ar << m_strMeasureField;
        ar << static_cast<int>(m_nNextUniqueID);
        if (schema >= 5)
            ar << static_cast<int>(m_bAOIIndependent ? 1 : 0);
        m_nRecordSchema = schema;
        return 1;
    }

    CSheet::AccessFiles(mpSheetNone, nullptr);
    m_pCoordSys.reset();
    m_nNextFeatureID = 0;
    m_bRecordsChanged = 0;
    EmptyExtents();

    int schema = 0;
    ar >> schema >> m_strDataFolder >> m_strObjectGroupName;
    if (schema <= 3 && m_strObjectGroupName == kOldAnnotationName)
        m_strObjectGroupName = kNewAnnotationName;
    // The name becomes the base name of files that are opened, replaced and deleted: a name
    // from a damaged or hostile file must not point outside the data folder.
    m_strObjectGroupName = MakePlainFileName(m_strObjectGroupName);

    if (schema >= 1) {
        int hasCoordSys = 0;
        ar >> hasCoordSys;
        if (hasCoordSys == 1) {
            m_pCoordSys = std::make_unique<CTCoordSys>();
            m_pCoordSys->Serialize(ar);
        }
        ar >> m_MinPt.x >> m_MinPt.y >> m_MinPt.z >> m_MaxPt.x >> m_MaxPt.y >> m_MaxPt.z;
        // Some writers marked empty maxima with the smallest normal double.
        for (double* maximum : {&m_MaxPt.x, &m_MaxPt.y, &m_MaxPt.z})
            if (*maximum == DBL_MIN)
                *maximum = -DBL_MAX;
        int type = 0;
        ar >> type;
        m_SheetType = static_cast<SheetType>(type);
    }
    if (schema >= 2) {
        int hasZ = 0, hasMeasure = 0;
        ar >> hasZ >> hasMeasure;
        m_bHasZ = hasZ != 0;
        m_bHasMeasure = hasMeasure != 0;
        if (m_bHasMeasure)
            ar >> m_strMeasureField;
        else
            m_strMeasureField.Empty();
    } else {
        m_bHasZ = false;
        m_bHasMeasure = false;
        m_strMeasureField.Empty();
    }
    if (schema >= 3) {
        int nextUniqueId = 0;
        ar >> nextUniqueId;
        m_nNextUniqueID = nextUniqueId;
    } else {
        m_nNextUniqueID = 0;
    }

    m_strDataFolder = folder ? folder : "";
    TakeEntityDesc(desc);
    m_bRecomputeAfterLoad = true;

    if (schema >= 5) {
        int independent = 1;
        ar >> independent;
        m_bAOIIndependent = independent != 0;
    } else {
        m_bAOIIndependent = true;
    }
    m_nRecordSchema = schema;
    return 1;
}

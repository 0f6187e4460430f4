/*
 * Holds the schema number expected of each serialisable class and compares it with what MFC has
 * registered at run time. The table is constant and lives as long as the library, so the returned
 * span and the reported name pointers stay good after the calls end.
 */
#include "frame/SerialClasses.h"

#include "platform/mfc/Object.h"

#include <vector>

namespace {

constexpr UINT kVersionable = VERSIONABLE_SCHEMA;

// MFC stores the schema with a class in an archive and checks it on reading, so a number here must
// change together with the one in the class's IMPLEMENT_SERIAL. The versionable flag is the top
// bit, which makes the CExternalSheet entry 0x80000001.
constexpr SerialClassEntry kSerialClasses[] = {
    // Layer documents.
    {"CLayerAttributes", 0},
    {"CObjectGroupData", 0},
    {"CVisibilityMap", 0},
    {"CReadOnlyLayerStatus", 0},
    // Sheets.
    {"CSheet", 1},
    {"CAnnotationObjectSheet", 1},
    {"CExternalSheet", 1 | kVersionable},
    {"CGridSheet", 1},
    {"CCADBaseSheet", 1},
    {"CImageSheet", 1},
    {"CPostedImageSheet", 1},
    {"CSDESheet", 1},
    // Search targets of the map tools.
    {"CSearchTargetLayer", 1},
    {"CSearchTargetLayers", 1},
    // Pies.
    {"CPieFactory", 1},
    {"CWedgeInfo", 1},
    {"CPiesSheet", 1},
    // Drainage ellipses.
    {"CDrainageEllipseWell", 1},
    {"CDrainageEllipseLayerDefinition", 1},
    {"CDrainageEllipsePostLocation", 1},
    {"CDrainageEllipseFactory", 1},
    {"CDrainageEllipseVariant", 1},
    {"CDrainageEllipseLimits", 1},
    {"CDrainageEllipseSheet", 1},
    // ArcGIS layers.
    {"CArcObjectsSheet", 1},
    {"CArcObjectsLayerInfo", 1},
    {"CAOFileLayerInfo", 1},
    {"CAORasterFileLayerInfo", 1},
    {"CAOCADFileLayerInfo", 1},
    {"CAOLYRFileLayerInfo", 1},
    {"CAOSDELayerInfo", 1},
};

} // namespace

std::span<const SerialClassEntry> GetLithoscapeSerialClasses()
{
    return kSerialClasses;
}

std::vector<const char*> GetMismatchedSerialClasses()
{
    std::vector<const char*> mismatched;
    for (const SerialClassEntry& entry : kSerialClasses) {
        // A name that is not registered gives null and is passed over, so an empty result does not
        // prove that every listed class is present.
        const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(entry.className);
        // The flag takes part in the comparison: CExternalSheet registered with a plain 1 would be
        // reported.
        if (runtimeClass && runtimeClass->m_wSchema != entry.schema)
            mismatched.push_back(entry.className);
    }
    return mismatched;
}

#include "sheets/ExternalSheet.h"

#include "platform/mfc/Archive.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"

#include <algorithm>

IMPLEMENT_SERIAL(CExternalSheet, CSheet, VERSIONABLE_SCHEMA | 1)

CExternalSheet::CExternalSheet() = default;

CExternalSheet::~CExternalSheet() = default;

int CExternalSheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    if (ar.IsStoring()) {
        ar << static_cast<int>(kPrefixVersion) << static_cast<int>(m_nReserved);
        return CSheet::SerializeSheet(ar, desc, folder);
    }
    int version = 0;
    ar >> version;
    m_nReserved = 0;
    if (version == kPrefixVersion)
        ar >> m_nReserved;
    const int result = CSheet::SerializeSheet(ar, desc, folder);
    // A freshly loaded set counts as unchanged: no index rebuild, nothing to store.
    m_bRecordsChanged = 0;
    m_bChangedSinceDrawn = false;
    return result;
}

CString CExternalSheet::MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name)
{
    CString groupName = name ? name : "";
    MakeValidFileName(groupName);
    return groupName;
}

long CExternalSheet::GetNextID()
{
    if (m_nIdSource == 1 && GetSheetAccess() != mpSheetExclusive) {
        // The data source numbers its records; an id handed out for a record not yet written
        // must not come again, so the counter never falls back.
        m_nNextUniqueID = std::max(m_nNextUniqueID, GetHighFeatureID());
    }
    return ++m_nNextUniqueID;
}

bool CExternalSheet::CreateFiles(CEntityDesc* desc)
{
    TakeEntityDesc(desc);
    if (desc) {
        m_bHasZ = desc->GetGeometryType() == 8;
        m_strMeasureField.Empty();
        m_bHasMeasure = desc->GetMeasureInfo(m_strMeasureField);
    }
    return true;
}

void CExternalSheet::RenumberUniqueIds(CEntities& entities, const CEntity* removed, DWORD removedId)
{
    if (!removed)
        return;
    const DWORD type = removed->GetTypeID();
    for (CEntity* entity : entities) {
        if (!entity || entity == removed || entity->GetTypeID() != type)
            continue;
        if (entity->GetUniqueId() > removedId)
            entity->SetUniqueId(entity->GetUniqueId() - 1);
    }
}

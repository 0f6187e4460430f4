// Entity writes of a plain sheet and the identifiers it hands out. Writes need the open
// store; a closed sheet refuses them.
#include "sheets/Sheet.h"

#include "sheets/MoRecordsetEx.h"

unsigned long CSheet::AddEntity(CEntity*)
{
    return 0;
}

long CSheet::AddEntities(CEntities*)
{
    return 0;
}

short CSheet::DeleteEntities(CEntities&)
{
    return 0;
}

int CSheet::UpdateEntities(CEntities*)
{
    return 0;
}

unsigned long CSheet::AddEntityXYZ(CEntity*, const XYZPt*, long, const double*)
{
    return 0;
}

int CSheet::ClearCustomColors()
{
    return 0;
}

int CSheet::HideEntities(CEntities*)
{
    return 0;
}

void CSheet::RenumberFeatureIDs(CMapChangedIDs&) {}

void CSheet::MapEntityID(const CEIDShPtr&, long) {}

long CSheet::GetNextID()
{
    return ++m_nNextUniqueID;
}

long CSheet::GetNextFeatureID()
{
    return ++m_nNextFeatureID;
}

long CSheet::GetHighFeatureID()
{
    // Feature ids are record positions: the highest is the record count.
    return m_pRecordset ? m_pRecordset->GetCount() : 0;
}

bool CSheet::MakeEntityFromRecord(CMoShapeExt&, CMoFields&, CEntity*)
{
    return false;
}

void CSheet::GetDateValue(CMoFields&, const char*, COleDateTime&) {}

void CSheet::SetDateValue(CMoFields&, const char*, const COleDateTime&) {}

// Queries of a plain sheet: collections, searches, statistics, extents and the spatial index.
// They read the open store; a closed sheet finds nothing.
#include "sheets/Sheet.h"

long CSheet::CollectEntities(CEntities&, CMoRecordsetEx*)
{
    return 0;
}

long CSheet::SearchByDistance(IDispatch*, CEntities&, tagDPNT2D*, long, double, const char*)
{
    return 0;
}

long CSheet::SearchShape(IDispatch*, CEntities&, tagDPNT2D*, long, short, const char*)
{
    return 0;
}

long CSheet::SearchExpression(CEntities&, const char*)
{
    return 0;
}

long CSheet::CollectXYZField(CXYZPts&, const char*)
{
    return 0;
}

bool CSheet::GetStatistics(const char*, double*, double*, long*, double*)
{
    return false;
}

CMoRecordsetEx* CSheet::GetThematicRecords(const char*)
{
    return nullptr;
}

int CSheet::GetExtents(XYZPt& min, XYZPt& max)
{
    // Extents that follow the area of interest are not the stored ones.
    if (!m_bAOIIndependent)
        return 0;
    min = m_MinPt;
    max = m_MaxPt;
    return 1;
}

long CSheet::RecreateExtents()
{
    return 0;
}

int CSheet::BuildIndex(int, int)
{
    return 0;
}

long CSheet::GetObjectCount() const
{
    return 0;
}

CMoRecordsetEx* CSheet::GetNewRecordSet(const char*) const
{
    return nullptr;
}

long CSheet::GrowExtentsByShape(IDispatch*, short)
{
    return 0;
}

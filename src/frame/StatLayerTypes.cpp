/*
 * Fronts one shared table that is made on first use and destroyed at unload after the document
 * manager and the data connections.
 */
#include "frame/StatLayerTypes.h"

CProcessObject<CGeoLayerTypes, ProcessObjectRank::Caches> CStatLayerTypes::m_LayerTypes;

int CStatLayerTypes::Load()
{
    Unload();
    return m_LayerTypes->Load();
}

void CStatLayerTypes::Unload()
{
    m_LayerTypes->Unload();
}

CGeoLayerTypes& CStatLayerTypes::GetLayerTypes()
{
    // The reference holds until CProcessObjects::DestroyAll deletes the table.
    CGeoLayerTypes& types = m_LayerTypes.Get();
    if (types.GetSize() == 0)
        types.Load();
    return types;
}

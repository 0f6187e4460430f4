// Renderer set-up and 3D render data of a plain sheet. Both need the open store.
#include "sheets/Sheet.h"

IDispatch* CSheet::GetMapLayerDispatch()
{
    return nullptr;
}

int CSheet::SetupRenderers(const CTCoordSys* const)
{
    return 0;
}

bool CSheet::HasEnabledRenderDescs()
{
    return false;
}

bool CSheet::DrawBehind()
{
    return false;
}

void CSheet::DetermineIVGeometryType(SIVRenderData*) {}

void CSheet::FillIVSymbolData(SIVRenderData*) {}

void CSheet::FillIVGeometry(SIVRenderData*, CMoRecordsetEx*) {}

void CSheet::FillIVColors(SIVRenderData*) {}

long CSheet::FillIVShapeData(IDispatch*, short, bool, long, CNode*, double, double, double, SIVRenderData*)
{
    return 0;
}

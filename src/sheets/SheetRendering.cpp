// Renderer set-up and 3D render data of a plain sheet. Both need the open store.
#include "sheets/Sheet.h"

#include "platform/mapobjects/MoDrivers.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/SymbolDesc.h"

IDispatch* CSheet::GetMapLayerDispatch()
{
    // Borrowed: the sheet keeps the MapLayer for as long as its store is open.
    return m_pMapLayer ? m_pMapLayer->m_lpDispatch : nullptr;
}

int CSheet::SetupRenderers(const CTCoordSys* const)
{
    return 0;
}

bool CSheet::HasEnabledRenderDescs()
{
    if (!m_pEntityDesc)
        return false;
    // Type 10 describes no drawing of its own.
    for (int i = 0; i < m_pEntityDesc->GetRenderDescCount(); ++i) {
        const CSymbolDesc* desc = m_pEntityDesc->GetRenderDesc(i);
        if (desc && desc->GetType() != 10 && desc->IsEnabled())
            return true;
    }
    return false;
}

bool CSheet::DrawBehind()
{
    return m_pEntityDesc && m_pEntityDesc->DrawBehind();
}

// The thematic renderer: one symbol per class of a field's values.
#include "renderers/ThematicRenderer.h"

#include "siblings/entivel/RenderDescs.h"

BOOL CThematicRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                              CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                              const CTCoordSys* storage, const CTCoordSys* display)
{
    if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
        return FALSE;
    const auto* desc = dynamic_cast<const CRenderThematic*>(renderDesc);
    if (!desc || !CopyThematic(*desc))
        return FALSE;
    AddToGroup(group);
    return TRUE;
}

BOOL CThematicRenderer::CopyThematic(const CRenderThematic& desc)
{
    return desc.GetField(true).IsEmpty() ? FALSE : TRUE;
}

void CThematicRenderer::CopyDatumSymbol(const CThematicDatum&, COleDispatchDriver&, int)
{
}

void CThematicRenderer::CopyFieldSpectrum(const CFieldSpectrum&)
{
}

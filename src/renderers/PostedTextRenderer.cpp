// The posted-text renderer: one text symbol per enabled posting style, chosen by "RenderId".
#include "renderers/PostedTextRenderer.h"

#include "siblings/entivel/RenderDescs.h"

BOOL CPostedTextRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                                CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                                const CTCoordSys* storage, const CTCoordSys* display)
{
    if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
        return FALSE;
    const auto* desc = dynamic_cast<const CRenderPostText*>(renderDesc);
    const BOOL result = desc ? CopyPostedText(*desc) : FALSE;
    SetPartialField();
    if (result)
        AddToGroup(group);
    return result;
}

BOOL CPostedTextRenderer::CopyPostedText(const CRenderPostText&)
{
    return TRUE;
}

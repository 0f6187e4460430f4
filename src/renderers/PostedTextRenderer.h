// CPostedTextRenderer: the renderer of posted texts (render type 12).
#pragma once

#include "renderers/Renderer.h"

class CRenderPostText;

/// The renderer of posted texts (render type 12), driving "PostedTextRender.Renderer" from a `CRenderPostText`.
class CPostedTextRenderer : public CComponentRenderer
{
public:
    CPostedTextRenderer();

    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;

    /// Copies the posted-text styles into the symbol collection and the value map.
    BOOL CopyPostedText(const CRenderPostText& desc);
};

// CClassBreaksRenderer: the renderer of class breaks (render type 9).
#pragma once

#include "renderers/Renderer.h"

class CRenderClassBreaks;

/// The renderer of class breaks (render type 9), driving "ClassBreaksRender.Renderer" from a `CRenderClassBreaks`.
class CClassBreaksRenderer : public CComponentRenderer
{
public:
    CClassBreaksRenderer();

    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;

    /// Copies the classes of desc into the class list; 1.
    int CopyClassBreaks(const CRenderClassBreaks& desc);
};

// CSymbolLibraryRenderer: the renderer of a default symbol that is a well-symbol library (render type 2).
#pragma once

#include "renderers/Renderer.h"

/// The renderer of a default symbol that is a well-symbol library (render type 2), driving "SymbolLibraryRender.Renderer".
class CSymbolLibraryRenderer : public CComponentRenderer
{
public:
    CSymbolLibraryRenderer();

    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;

    /// Copies the symbol library of the default symbol; 0 without a point symbol and when the
    /// library does not load (a set-up message names its file).
    int CopySymbolLibrary(const CRenderDefault& desc);
};

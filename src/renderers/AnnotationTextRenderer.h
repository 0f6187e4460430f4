// CAnnotationTextRenderer: the renderer of annotation texts (render type 17).
#pragma once

#include "renderers/Renderer.h"

/// The renderer of annotation texts (render type 17), driving "AnnotationTextRender.Renderer" with fixed bindings to the annotation table's fields.
class CAnnotationTextRenderer : public CComponentRenderer
{
public:
    CAnnotationTextRenderer();

    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;

    /// Binds the text symbol to the annotation table's fields; 1.
    int CopyAnnotationText();
};

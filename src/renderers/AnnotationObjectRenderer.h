// CAnnotationObjectRenderer: the renderer of drawn annotation objects (render type 18).
#pragma once

#include "renderers/Renderer.h"

/// The renderer of drawn annotation objects (render type 18), driving "AnnotationObjectRender.Renderer"; it copies no description.
class CAnnotationObjectRenderer : public CComponentRenderer
{
public:
    CAnnotationObjectRenderer();

    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;
};

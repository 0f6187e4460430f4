// CAnnotationObjectRenderer: the renderer of annotation objects.
#include "renderers/AnnotationObjectRenderer.h"

#include "siblings/entivel/EntivelTypes.h"

namespace {

// ProgID, then the DISPIDs of the data directory, the shape code, the render transform and the
// entity flag.
constexpr CComponentRenderer::Members kAnnotationObject{"AnnotationObjectRender.Renderer", 4, 2, 3, DISPID_UNKNOWN};

} // namespace

CAnnotationObjectRenderer::CAnnotationObjectRenderer() : CComponentRenderer(mpRenderAnnotationObject, kAnnotationObject) {}

BOOL CAnnotationObjectRenderer::Setup(const CSymbolDesc*, CEntityDesc* entityDesc, CMoRecordset*,
                                      CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                                      const CTCoordSys* storage, const CTCoordSys* display)
{
    if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
        return 0;
    AddToGroup(group);
    return 1;
}

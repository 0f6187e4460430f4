// CContourRenderer: the renderer of contours (render type 4).
#pragma once

#include "renderers/Renderer.h"

class CRenderContour;

/// The renderer of contours (render type 4), driving "ContourRender.Renderer" from a `CRenderContour`.
class CContourRenderer : public CComponentRenderer
{
public:
    CContourRenderer();

    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;

    /// Copies the contour description (index and regular classes, labels, spectrum).
    int CopyContours(const CRenderContour& desc);
};

// CGridRenderer: the renderer of grid meshes (render type 5).
#pragma once

#include "renderers/Renderer.h"

class CGeoZGrid;
class CRenderGrid;

/// The renderer of grid meshes (render type 5), driving "GridRender.Renderer" from a `CRenderGrid`; the grid sheet hands it the grid before Setup.
class CGridRenderer : public CComponentRenderer
{
public:
    CGridRenderer();

    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;

    /// The grid sheet's grid (not owned; may be null), set before Setup.
    CGeoZGrid* m_pGrid = nullptr;

    /// Copies the grid description.
    int CopyGrid(const CRenderGrid& desc);
};

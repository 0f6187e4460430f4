// CGridRenderer: the renderer of grid meshes (render type 5).
#pragma once

#include "renderers/Renderer.h"

class CGeoZGrid;
class CRenderGrid;

/// The renderer of grid meshes (render type 5), driving "GridRender.Renderer" from a `CRenderGrid`; the grid sheet hands it the grid before Setup.
class CGridRenderer : public CRenderer
{
public:
    CGridRenderer();
    ~CGridRenderer() override;

    BOOL CreateInterface() override;
    void AttachInterface(IDispatch* component) override;
    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;
    IDispatch* GetInterface() override;
    void SetDataDirectory(CString& directory) override;
    void SetRenderType() override;
    void SetShapeType(int shapeType) override;

    /// The grid sheet's grid (not owned; may be null), set before Setup.
    CGeoZGrid* m_pGrid = nullptr;

    /// Copies the grid description.
    int CopyGrid(const CRenderGrid& desc);

protected:
    COleDispatchDriver m_Component;
};

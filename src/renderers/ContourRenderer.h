// CContourRenderer: the renderer of contours (render type 4).
#pragma once

#include "renderers/Renderer.h"

class CRenderContour;

/// The renderer of contours (render type 4), driving "ContourRender.Renderer" from a `CRenderContour`.
class CContourRenderer : public CRenderer
{
public:
    CContourRenderer();
    ~CContourRenderer() override;

    BOOL CreateInterface() override;
    void AttachInterface(IDispatch* component) override;
    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;
    IDispatch* GetInterface() override;
    void SetDataDirectory(CString& directory) override;
    void SetRenderType() override;
    void SetShapeType(int shapeType) override;
    long SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                            LPCSTR display3) override;

    /// Copies the contour description (index and regular classes, labels, spectrum).
    int CopyContours(const CRenderContour& desc);

protected:
    COleDispatchDriver m_Component;
};

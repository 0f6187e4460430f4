// CClassBreaksRenderer: the renderer of class breaks (render type 9).
#pragma once

#include "renderers/Renderer.h"

class CRenderClassBreaks;

/// The renderer of class breaks (render type 9), driving "ClassBreaksRender.Renderer" from a `CRenderClassBreaks`.
class CClassBreaksRenderer : public CRenderer
{
public:
    CClassBreaksRenderer();
    ~CClassBreaksRenderer() override;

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

    /// Copies the classes of desc into the class list; 1.
    int CopyClassBreaks(const CRenderClassBreaks& desc);

protected:
    COleDispatchDriver m_Component;
};

// CAnnotationObjectRenderer: the renderer of drawn annotation objects (render type 18).
#pragma once

#include "renderers/Renderer.h"

/// The renderer of drawn annotation objects (render type 18), driving "AnnotationObjectRender.Renderer"; it copies no description.
class CAnnotationObjectRenderer : public CRenderer
{
public:
    CAnnotationObjectRenderer();
    ~CAnnotationObjectRenderer() override;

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


protected:
    COleDispatchDriver m_Component;
};

// CAnnotationTextRenderer: the renderer of annotation texts (render type 17).
#pragma once

#include "renderers/Renderer.h"

/// The renderer of annotation texts (render type 17), driving "AnnotationTextRender.Renderer" with fixed bindings to the annotation table's fields.
class CAnnotationTextRenderer : public CRenderer
{
public:
    CAnnotationTextRenderer();
    ~CAnnotationTextRenderer() override;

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

    /// Binds the text symbol to the annotation table's fields; 1.
    int CopyAnnotationText();

protected:
    COleDispatchDriver m_Component;
};

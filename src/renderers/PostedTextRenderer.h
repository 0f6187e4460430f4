// CPostedTextRenderer: the renderer of posted texts (render type 12).
#pragma once

#include "renderers/Renderer.h"

class CRenderPostText;

/// The renderer of posted texts (render type 12), driving "PostedTextRender.Renderer" from a `CRenderPostText`.
class CPostedTextRenderer : public CRenderer
{
public:
    CPostedTextRenderer();
    ~CPostedTextRenderer() override;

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

    /// Copies the posted-text styles into the symbol collection and the value map.
    BOOL CopyPostedText(const CRenderPostText& desc);

protected:
    COleDispatchDriver m_Component;
};

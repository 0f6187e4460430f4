// CFaultRenderer: the renderer of faults (render type 6 or 15).
#pragma once

#include "renderers/Renderer.h"

class CRenderFault;

/// The renderer of faults (render type 6 or 15), driving "FaultRender.Renderer" from a fault description.
class CFaultRenderer : public CRenderer
{
public:
    /// renderType is 6 or 15.
    explicit CFaultRenderer(int renderType);
    ~CFaultRenderer() override;

    BOOL CreateInterface() override;
    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;
    IDispatch* GetInterface() override;
    void SetDataDirectory(CString& directory) override;
    void SetRenderType() override;
    void SetEntityFlag(BOOL flag) override;
    void SetShapeType(int shapeType) override;
    long SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                            LPCSTR display3) override;

    /// Copies the fault description (line, classes and decorations).
    int CopyFaults(const CRenderFault& desc);

protected:
    COleDispatchDriver m_Component;
};

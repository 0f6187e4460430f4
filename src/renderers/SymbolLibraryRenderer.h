// CSymbolLibraryRenderer: the renderer of a default symbol that is a well-symbol library (render type 2).
#pragma once

#include "renderers/Renderer.h"

/// The renderer of a default symbol that is a well-symbol library (render type 2), driving "SymbolLibraryRender.Renderer".
class CSymbolLibraryRenderer : public CRenderer
{
public:
    CSymbolLibraryRenderer();
    ~CSymbolLibraryRenderer() override;

    BOOL CreateInterface() override;
    void AttachInterface(IDispatch* component) override;
    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;
    IDispatch* GetInterface() override;
    void SetDataDirectory(CString& directory) override;
    void SetRenderType() override;
    void SetEntityFlag(BOOL flag) override;
    void SetShapeType(int shapeType) override;
    long SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                            LPCSTR display3) override;

    /// Copies the symbol library of the default symbol; 0 without a point symbol and when the
    /// library does not load (a set-up message names its file).
    int CopySymbolLibrary(const CRenderDefault& desc);

protected:
    COleDispatchDriver m_Component;
};

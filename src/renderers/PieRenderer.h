// CPieRenderer and CProportionalPieRenderer: pie chart symbols at the records of a layer, one
// wedge per field, driving "Faldrin.PieRenderer" from a pie render description.
#pragma once

#include "renderers/Renderer.h"

class CPieWedge;
class CRenderPie;
struct CPieScale;

class CPieRenderer : public CRenderer
{
public:
    CPieRenderer();
    ~CPieRenderer() override;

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

    /// Copies the pie description into the component; FALSE for a description without wedges.
    BOOL CopyPie(const CRenderPie& desc);
    /// Copies one wedge into a wedge symbol of the component.
    void CopyWedge(const CPieWedge& wedge, COleDispatchDriver& symbol);

    /// 0 -> 1, 1 -> 2, anything else -1.
    static short TranslateEnum(int value);
    /// 0 -> 1, 1 -> 2, 2 -> 3, anything else -1.
    static short TranslateEnum(int value, int);

protected:
    COleDispatchDriver m_Component;
    int m_nWedgeCount = 0;
    int m_nPieStyle = 2;
    int m_nSizingMode = 3;
    int m_nSizeUnit = 71;
    double m_dSize = 0.0;
    const CRenderPie* m_pDesc = nullptr; ///< only while the description is copied
};

/// The pie renderer that sheets make: proportional pies (render type 8).
class CProportionalPieRenderer : public CPieRenderer
{
public:
    CProportionalPieRenderer();
};

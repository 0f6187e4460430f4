// CThematicRenderer: the renderer of thematic classes (render type 16).
#pragma once

#include "renderers/Renderer.h"

class CFieldSpectrum;
class CRenderThematic;
class CThematicDatum;

/// The renderer of thematic classes (render type 16), driving "ThematicRender.Renderer" from a `CRenderThematic`.
class CThematicRenderer : public CComponentRenderer
{
public:
    CThematicRenderer();

    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;

    /// Copies the thematic classes; FALSE when the class field is empty.
    BOOL CopyThematic(const CRenderThematic& desc);
    /// Copies one datum's symbol into a symbol object.
    void CopyDatumSymbol(const CThematicDatum& datum, COleDispatchDriver& symbol, int sizeUnit);
    /// Fills the component's field spectrum from the description.
    void CopyFieldSpectrum(const CFieldSpectrum& spectrum);
    /// The field-spectrum flag of the last set-up.
    int m_bFieldSpectrum = 0;
};

// CFaultRenderer: the renderer of faults (render type 6 or 15).
#pragma once

#include "renderers/Renderer.h"

class CRenderFault;

/// The renderer of faults (render type 6 or 15), driving "FaultRender.Renderer" from a fault description.
class CFaultRenderer : public CComponentRenderer
{
public:
    /// renderType is 6 or 15.
    explicit CFaultRenderer(int renderType);

    /// The base's attachment: to the base driver, which no other operation of this class uses.
    void AttachInterface(IDispatch* component) override;

    BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records, CString& dataDirectory,
               int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override;

    /// Copies the fault description (line, classes and decorations).
    int CopyFaults(const CRenderFault& desc);
};

// CAnnotationTextRenderer: the renderer of annotation texts, their text symbol set from the records.
#include "renderers/AnnotationTextRenderer.h"

#include "platform/components/SymbolDispids.h"
#include "renderers/SymbolCalls.h"
#include "siblings/entivel/EntivelTypes.h"

#include <memory>

using namespace symbol_calls;
using namespace symbol_dispids;

namespace {

// ProgID, then the DISPIDs of the data directory, the shape code, the render transform and the
// entity flag.
constexpr CComponentRenderer::Members kAnnotationText{"AnnotationTextRender.Renderer", 5, 3, 4, DISPID_UNKNOWN};

} // namespace

CAnnotationTextRenderer::CAnnotationTextRenderer() : CComponentRenderer(mpRenderAnnotationText, kAnnotationText) {}

BOOL CAnnotationTextRenderer::Setup(const CSymbolDesc*, CEntityDesc* entityDesc, CMoRecordset*, CString& dataDirectory,
                                    int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage,
                                    const CTCoordSys* display)
{
    if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
        return 0;
    const int result = CopyAnnotationText();
    if (!result)
        return result;
    AddToGroup(group);
    return result;
}

int CAnnotationTextRenderer::CopyAnnotationText()
{
    COleDispatchDriver text = GetObject(m_Component, 2);
    text.SetProperty(kSymbolKind, VT_I4, 2L);
    COleDispatchDriver color = GetObject(text, kSymbolColor);
    SetColorMap(color, kMapField, "CustomClr", 0);
    text.SetProperty(kSymbolTextField, VT_BSTR, "Text");
    text.SetProperty(kSymbolFontField, VT_BSTR, "FontName");
    COleDispatchDriver height = GetObject(text, kSymbolSize);
    SetFieldNumber(height, "Height", 0.0);
    COleDispatchDriver rotation = GetObject(text, kSymbolRotation);
    SetFieldNumber(rotation, "Rotation", 0.0);
    COleDispatchDriver style = GetObject(text, kSymbolFontStyle);
    SetIntegerMap(style, kMapFieldDefault, "FontStyle", 0);
    COleDispatchDriver charSet = GetObject(text, kSymbolCharSet);
    SetIntegerMap(charSet, kMapFieldDefault, "CharSet", 0);
    text.SetProperty(kSymbolJustField, VT_BSTR, "JustAlign");

    COleDispatchDriver rect = GetObject(text, kSymbolRectCondition);
    rect.SetProperty(kConditionCode, VT_I4, kEqualsFirst);
    rect.SetProperty(kConditionField, VT_BSTR, "UseRect");
    rect.SetProperty(kConditionFirst, VT_VARIANT, COleVariant(0L));

    // The border: no pen, its colour from "Border" per record.
    COleDispatchDriver line = GetObject(text, kSymbolLine);
    line.SetProperty(1, VT_I4, 5L);
    line.SetProperty(6, VT_I4, 0L);
    line.SetProperty(5, VT_I4, 0L);
    COleDispatchDriver width = GetObject(line, 4);
    SetSizeMap(width, kMapConstantWidth, nullptr, 0.0);
    COleDispatchDriver linePaint = GetObject(line, 2);
    linePaint.SetProperty(2, VT_I4, 1L);
    COleDispatchDriver borderColor = GetObject(linePaint, 3);
    SetColorMap(borderColor, kMapFieldDefault, "Border", kUnsetColor);

    // The background, its colour from "Fill" per record.
    COleDispatchDriver fill = GetObject(text, kSymbolFill);
    fill.SetProperty(2, VT_I4, 0L);
    COleDispatchDriver fillColor = GetObject(fill, 3);
    SetColorMap(fillColor, kMapFieldDefault, "Fill", kUnsetColor);
    return 1;
}

namespace {

// The sheets make the renderers of the family through the registry of renderer classes.
const bool g_bRegistered = [] {
    CRenderer::RegisterRendererClass(mpRenderAnnotationText, [] { return std::make_unique<CAnnotationTextRenderer>(); });
    return true;
}();

} // namespace

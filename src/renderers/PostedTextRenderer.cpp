/*
 * Prepares a component that draws posted texts straight from the records. Setup runs the common
 * preparation, lets CopyPostedText turn each enabled style into one symbol, and hands the
 * component to the group renderer only if that copy succeeded. A symbol takes its text, colours,
 * height and angle from named record fields, mostly with the style's own values as defaults, and a
 * value map over "RenderId" leads from a record to its symbol. The class enters itself in the
 * renderer registry during static initialisation, which is how CRenderer::MakeRegistered can find
 * it.
 */
#include "renderers/PostedTextRenderer.h"

#include "renderers/SymbolCalls.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/TextAttributes.h"

#include <memory>

using namespace symbol_calls;

namespace {

// ProgID, then the DISPIDs of the data directory, the shape code, the render transform and the
// entity flag.
constexpr CComponentRenderer::Members kPostedText{"PostedTextRender.Renderer", 6, 4, 5, DISPID_UNKNOWN};

// Component members.
constexpr DISPID kSymbols = 2;
constexpr DISPID kValueMap = 3;

constexpr long kKeyTypeLong = 3;
// The value lies above the positive range of LONG, so the cast keeps its bits as a negative
// number.
constexpr LONG kRectangleCondition = static_cast<LONG>(0x80000007u);

} // namespace

// The table has no DISPID for the entity flag, so that operation stays with the base, which looks
// for an "EntityFlag" member by name.
CPostedTextRenderer::CPostedTextRenderer() : CComponentRenderer(mpRenderPostText, kPostedText) {}

BOOL CPostedTextRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                                CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                                const CTCoordSys* storage, const CTCoordSys* display)
{
    if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
        return FALSE;
    const auto* desc = dynamic_cast<const CRenderPostText*>(renderDesc);
    // A description of another kind makes the cast give null; the set-up then returns FALSE and
    // the group receives nothing.
    const BOOL copied = desc ? CopyPostedText(*desc) : FALSE;
    SetPartialField();
    if (copied)
        AddToGroup(group);
    return copied;
}

BOOL CPostedTextRenderer::CopyPostedText(const CRenderPostText& desc)
{
    COleDispatchDriver symbols = GetObject(m_Component, kSymbols);
    COleDispatchDriver valueMap = GetObject(m_Component, kValueMap);
    PutText(valueMap, 2, "RenderId");
    PutLong(valueMap, 1, kKeyTypeLong);
    Call(valueMap, 6);

    // A style without attributes of its own is drawn in the default font, black, without
    // border or background.
    static const CTextAttributes kPlainText;
    // Counts the symbols added, not the styles read: with a disabled style between two enabled
    // ones, the enabled ones get 0 and 1.
    long symbolIndex = 0;
    int pos = 0;
    for (const CPostTextDesc* post = desc.GetFirst(pos); post; post = desc.GetNext(pos)) {
        if (!post->IsEnabled())
            continue;
        COleDispatchDriver symbol = AddItem(symbols);

        PutLong(symbol, 6, 2); // text

        const CTextAttributes* text = post->GetTextAttributes();
        IDispatch* font = nullptr;
        double height = 0.0;
        double rotation = 0.0;
        long textColor = 0;
        long borderColor = 0;
        long fillColor = 0;
        // Runs even when text is null, and hands out a new font whose reference belongs to this
        // method; it is released below once the symbol has been given it.
        InitTextFont(font, height, rotation, textColor, borderColor, fillColor, text);
        // Has to follow InitTextFont, which writes the same colours. Here -1 marks "none" for the
        // border and fill code below, and kPlainText supplies units, style and character set.
        if (text == nullptr) {
            borderColor = -1;
            fillColor = -1;
            text = &kPlainText;
        }
        SetSymbolSizeUnits(symbol, text->GetUnits());
        symbol.SetProperty(12, VT_DISPATCH, font);
        if (font)
            font->Release();

        COleDispatchDriver characterColors = GetObject(symbol, 26);
        SetColorMap(characterColors, kMapField, "CustomClr", textColor);
        PutText(symbol, 2, "Text");
        COleDispatchDriver heights = GetObject(symbol, 16);
        SetFieldSize(heights, "Height", height);
        COleDispatchDriver rotations = GetObject(symbol, 27);
        SetFieldSize(rotations, "Rotation", rotation);
        PutText(symbol, 3, "JustAlign");
        PutText(symbol, 4, "FontName");
        COleDispatchDriver styles = GetObject(symbol, 28);
        SetIntegerMap(styles, kMapFieldDefault, "FontStyle", text->GetStyle());
        COleDispatchDriver charSets = GetObject(symbol, 29);
        SetIntegerMap(charSets, kMapFieldDefault, "CharSet", text->GetCharSet());

        COleDispatchDriver useRect = GetObject(symbol, 15);
        PutLong(useRect, 5, kRectangleCondition);
        PutText(useRect, 1, "UseRect");
        useRect.SetProperty(2, VT_VARIANT, COleVariant(0L));

        // The border: a line whose body colour comes from the record's "Border".
        COleDispatchDriver line = GetObject(symbol, 19);
        // A missing border shows in both the line's member 1 and the default colour: -1 gives 5
        // and kUnsetColor, while a black border, colour 0, gives 0 and 0.
        PutLong(line, 1, borderColor == -1 ? 5 : 0);
        PutLong(line, 6, 0);
        PutLong(line, 5, 0);
        COleDispatchDriver widths = GetObject(line, 4);
        SetSizeMap(widths, kMapConstantWidth, nullptr, 0.0);
        COleDispatchDriver body = GetObject(line, 2);
        PutLong(body, 2, 0);
        COleDispatchDriver borderColors = GetObject(body, 3);
        SetColorMap(borderColors, kMapFieldDefault, "Border", borderColor == -1 ? kUnsetColor : borderColor);

        // The background: a fill whose colour comes from the record's "Fill".
        COleDispatchDriver fill = GetObject(symbol, 18);
        PutLong(fill, 2, fillColor == -1 ? 1 : 0);
        COleDispatchDriver fillColors = GetObject(fill, 3);
        SetColorMap(fillColors, kMapFieldDefault, "Fill", fillColor == -1 ? kUnsetColor : fillColor);

        long ignored = 0;
        // Links the style's id to its symbol: if the second enabled style has id 7, the entry is 7
        // to 1. The call returns VT_EMPTY, so the result variable carries nothing.
        valueMap.InvokeHelper(5, DISPATCH_METHOD, VT_EMPTY, &ignored, VTS_I4 VTS_I4,
                              static_cast<long>(post->GetRenderId()), symbolIndex);
        ++symbolIndex;
    }
    return TRUE;
}

namespace {

// The sheets make the renderers of the family through the registry of renderer classes.
const bool g_bRegistered = [] {
    // The constant exists only so that its initialiser runs this registration; the replaced maker
    // that the call returns is dropped.
    CRenderer::RegisterRendererClass(mpRenderPostText, [] { return std::make_unique<CPostedTextRenderer>(); });
    return true;
}();

} // namespace

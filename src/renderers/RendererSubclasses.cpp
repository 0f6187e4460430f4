// Set-up of the specialised renderers, with the annotation-text and class-breaks copies.
#include "renderers/AnnotationObjectRenderer.h"
#include "renderers/AnnotationTextRenderer.h"
#include "renderers/ClassBreaksRenderer.h"
#include "renderers/ContourRenderer.h"
#include "renderers/FaultRenderer.h"
#include "renderers/GridRenderer.h"
#include "renderers/SymbolLibraryRenderer.h"

#include "renderers/SymbolCalls.h"
#include "siblings/entivel/RenderDescs.h"

using namespace symbol_calls;

namespace {

// Members of the component objects (see the renderer servers).
constexpr DISPID kSymbolKind = 6;
constexpr DISPID kSymbolMarkerStyle = 7;
constexpr DISPID kSymbolTextField = 2;
constexpr DISPID kSymbolJustField = 3;
constexpr DISPID kSymbolFontField = 4;
constexpr DISPID kSymbolRectCondition = 15;
constexpr DISPID kSymbolSize = 16;
constexpr DISPID kSymbolSecondSize = 17;
constexpr DISPID kSymbolFill = 18;
constexpr DISPID kSymbolLine = 19;
constexpr DISPID kSymbolCondition = 20;
constexpr DISPID kSymbolColor = 26;
constexpr DISPID kSymbolRotation = 27;
constexpr DISPID kSymbolFontStyle = 28;
constexpr DISPID kSymbolCharSet = 29;
constexpr DISPID kSymbolTransparency = 35;
// From here on the DISPIDs belong to a condition object, reached through kSymbolCondition or
// kSymbolRectCondition, and not to the symbol. That is why 2 and 3 occur again with another
// meaning.
constexpr DISPID kConditionCode = 5;
constexpr DISPID kConditionField = 1;
constexpr DISPID kConditionFirst = 2;
constexpr DISPID kConditionSecond = 3;

// Comparison codes of the conditions.
constexpr long kBelowFirst = static_cast<long>(static_cast<std::int32_t>(0x80000002u));
// The step through std::int32_t keeps the top bit as a sign: 0x80000012 becomes -2147483630
// whatever the width of long. A direct cast to a 64-bit long would give a positive number instead.
constexpr long kInRange = static_cast<long>(static_cast<std::int32_t>(0x80000012u));
// Used by CopyClassBreaks for the last datum only; the classes between the first and the last take
// kInRange.
constexpr long kInLastRange = static_cast<long>(static_cast<std::int32_t>(0x8000000Au));
constexpr long kEqualsFirst = static_cast<long>(static_cast<std::int32_t>(0x80000007u));

} // namespace

// --- Set-up: the same road for every specialised renderer ------------------------------------------

BOOL CAnnotationObjectRenderer::Setup(const CSymbolDesc*, CEntityDesc* entityDesc, CMoRecordset*,
                                      CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                                      const CTCoordSys* storage, const CTCoordSys* display)
{
    // Nothing has reached the group when this fails, so the caller can simply drop the renderer.
    // No copy step follows, and the render description is not even named as a parameter.
    if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
        return 0;
    AddToGroup(group);
    return 1;
}

BOOL CAnnotationTextRenderer::Setup(const CSymbolDesc*, CEntityDesc* entityDesc, CMoRecordset*, CString& dataDirectory,
                                    int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage,
                                    const CTCoordSys* display)
{
    if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
        return 0;
    // Copies before joining the group, so that a renderer whose symbol could not be set up never
    // becomes a member. The description is not used: what is drawn comes from record fields.
    const int result = CopyAnnotationText();
    if (!result)
        return result;
    AddToGroup(group);
    return result;
}

BOOL CClassBreaksRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                                 CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                                 const CTCoordSys* storage, const CTCoordSys* display)
{
    // Setup receives the general CSymbolDesc while the copy step takes a CRenderClassBreaks, so
    // SetupCopying is given both the typed copy method and the message for a description of
    // another kind.
    return SetupCopying(&CClassBreaksRenderer::CopyClassBreaks,
                        "The render description is not a class-breaks description.",
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

BOOL CContourRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                             CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                             const CTCoordSys* storage, const CTCoordSys* display)
{
    return SetupCopying(&CContourRenderer::CopyContours, "The render description is not a contour description.",
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

BOOL CFaultRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                           CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                           const CTCoordSys* storage, const CTCoordSys* display)
{
    // Serves both fault types, since one class stands behind them.
    return SetupCopying(&CFaultRenderer::CopyFaults, "The render description is not a fault description.",
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

BOOL CGridRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                          CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                          const CTCoordSys* storage, const CTCoordSys* display)
{
    return SetupCopying(&CGridRenderer::CopyGrid, "The render description is not a grid description.",
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

BOOL CSymbolLibraryRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                                   CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                                   const CTCoordSys* storage, const CTCoordSys* display)
{
    // 0 without a library point symbol, and for a library that does not load (with a message
    // naming its file): a renderer without symbols is not kept.
    return SetupCopying(&CSymbolLibraryRenderer::CopySymbolLibrary, nullptr,
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

// --- Annotation texts ----------------------------------------------------------------------------------

int CAnnotationTextRenderer::CopyAnnotationText()
{
    // What is written below is mostly field names, not values: the text symbol is told where in a
    // record to find each attribute. The names are a contract with whatever fills the records, so
    // a field renamed on one side only loses its attribute.
    COleDispatchDriver text = GetObject(m_Component, 2);
    text.SetProperty(kSymbolKind, VT_I4, 2L);
    COleDispatchDriver color = GetObject(text, kSymbolColor);
    // The same field that CRenderer::SetRecordColor binds for ordinary symbols. It is bound
    // directly here, so the flags that method keeps are neither read nor changed.
    SetColorMap(color, kMapField, "CustomClr", 0);
    text.SetProperty(kSymbolTextField, VT_BSTR, "Text");
    text.SetProperty(kSymbolFontField, VT_BSTR, "FontName");
    COleDispatchDriver height = GetObject(text, kSymbolSize);
    // Heights and rotations travel through the size-map call: SetFieldNumber passes on to
    // SetFieldSize, which writes the field name together with the 0.0 given here as default.
    SetFieldNumber(height, "Height", 0.0);
    COleDispatchDriver rotation = GetObject(text, kSymbolRotation);
    SetFieldNumber(rotation, "Rotation", 0.0);
    COleDispatchDriver style = GetObject(text, kSymbolFontStyle);
    // Style and character set are whole numbers and so use the integer map, in the mode that
    // carries a default beside the field name; that default is 0 for both.
    SetIntegerMap(style, kMapFieldDefault, "FontStyle", 0);
    COleDispatchDriver charSet = GetObject(text, kSymbolCharSet);
    SetIntegerMap(charSet, kMapFieldDefault, "CharSet", 0);
    text.SetProperty(kSymbolJustField, VT_BSTR, "JustAlign");

    COleDispatchDriver rect = GetObject(text, kSymbolRectCondition);
    // A condition is written in parts: the comparison code, the field, then the value to compare
    // with. This one holds for a record whose "UseRect" equals 0.
    rect.SetProperty(kConditionCode, VT_I4, kEqualsFirst);
    rect.SetProperty(kConditionField, VT_BSTR, "UseRect");
    rect.SetProperty(kConditionFirst, VT_VARIANT, COleVariant(0L));

    // The border: no pen, its colour from "Border" per record.
    COleDispatchDriver line = GetObject(text, kSymbolLine);
    // The value 5 is the one RendererSymbols.cpp calls kNoLineStyle.
    line.SetProperty(1, VT_I4, 5L);
    line.SetProperty(6, VT_I4, 0L);
    line.SetProperty(5, VT_I4, 0L);
    COleDispatchDriver width = GetObject(line, 4);
    // A constant map reads no field, hence the null name.
    SetSizeMap(width, kMapConstantWidth, nullptr, 0.0);
    COleDispatchDriver linePaint = GetObject(line, 2);
    linePaint.SetProperty(2, VT_I4, 1L);
    COleDispatchDriver borderColor = GetObject(linePaint, 3);
    // The fallback is kUnsetColor and not 0, because 0 is a real colour, black, and a record
    // without a border colour would then look as if it had asked for one.
    SetColorMap(borderColor, kMapFieldDefault, "Border", kUnsetColor);

    // The background, its colour from "Fill" per record.
    COleDispatchDriver fill = GetObject(text, kSymbolFill);
    fill.SetProperty(2, VT_I4, 0L);
    COleDispatchDriver fillColor = GetObject(fill, 3);
    // Same scheme as the border: the field decides, and kUnsetColor stands in when it gives
    // nothing.
    SetColorMap(fillColor, kMapFieldDefault, "Fill", kUnsetColor);
    return 1;
}

// --- Class breaks ----------------------------------------------------------------------------------------

int CClassBreaksRenderer::CopyClassBreaks(const CRenderClassBreaks& desc)
{
    const int count = desc.GetDatumCount();
    // Since datum 0 stands for missing values, a count of 0 or 1 leaves no class to draw. That is
    // a valid, empty result, so it reports success and leaves the component's list as it is.
    if (count < 2)
        return 1;
    COleDispatchDriver list = GetObject(m_Component, 2);
    const CString field = desc.GetField(true);
    // Datum 0 (missing values) is never drawn.
    for (int i = 1; i < count; ++i) {
        const CClassBreakDatum* datum = desc.GetDatumAt(i);
        // A skipped datum gets no item, but the index still moves on. The tests on i below
        // therefore go by position in the description, not by the number of items added: if datum
        // 1 is hidden, datum 2 still gets a range condition.
        if (!datum || (datum->hideOnPoints && m_nShapeType == 0))
            continue;
        // Each drawn class becomes an item of its own, a symbol together with the condition that
        // selects its records.
        COleDispatchDriver item = AddItem(list);
        COleDispatchDriver condition = GetObject(item, kSymbolCondition);
        // Tested before the last-class case, so with a count of 2 the single class is written as
        // the first one.
        if (i == 1) {
            condition.SetProperty(kConditionCode, VT_I4, kBelowFirst);
            condition.SetProperty(kConditionField, VT_BSTR, field);
            // The first class is compared with -99999 and not with its own low and high. The
            // variant's type follows the field: a double for field type 5, a long for the others.
            const COleVariant first = desc.GetFieldType() == 5 ? COleVariant(-99999.0) : COleVariant(-99999L);
            condition.SetProperty(kConditionFirst, VT_VARIANT, first);
        } else {
            // With a count of 5, datum 1 is handled above, data 2 and 3 get kInRange and datum 4
            // gets kInLastRange. Both codes use the two bounds written below.
            condition.SetProperty(kConditionCode, VT_I4, i == count - 1 ? kInLastRange : kInRange);
            condition.SetProperty(kConditionField, VT_BSTR, field);
            condition.SetProperty(kConditionFirst, VT_VARIANT, COleVariant(datum->low));
            condition.SetProperty(kConditionSecond, VT_VARIANT, COleVariant(datum->high));
        }
        const CMarkerDesc& marker = datum->marker;
        if (m_nShapeType == 1) {
            COleDispatchDriver line = GetObject(item, kSymbolLine);
            SetLineFromDesc(line, marker.GetLineDesc());
            const CLineDesc* lineDesc = marker.GetLineDesc();
            // Spline is a property of the component and not of the item, so each class writes over
            // the one before and the last class drawn decides it. No line description counts as 0.
            m_Component.SetProperty(4, VT_I2, static_cast<short>(lineDesc ? lineDesc->GetSpline() : 0));
            // Shape type 1 needs only the line; marker, fill and size do not apply.
            continue;
        }
        if (m_nShapeType == 0) {
            item.SetProperty(kSymbolKind, VT_I4, 0L);
            // The description's marker style is in the entity library's numbering and has to be
            // mapped to the component's code first.
            item.SetProperty(kSymbolMarkerStyle, VT_I4, static_cast<long>(MapMarkerStyle(marker.GetStyle())));
            const CFillDesc* fillDesc = marker.GetFillDesc();
            // Transparency is taken from the marker's fill, so a marker without a fill description
            // is written as 0.
            item.SetProperty(kSymbolTransparency, VT_I4, static_cast<long>(fillDesc ? fillDesc->GetTransparency() : 0));
        }
        COleDispatchDriver line = GetObject(item, kSymbolLine);
        // The order matters for colour: while no record colour is bound, SetRecordColor gives the
        // binding to the first plain colour that asks. Here a visible line asks before the fill;
        // swapping the two would move the binding to the fill.
        SetLineFromDesc(line, marker.GetLineDesc());
        COleDispatchDriver fill = GetObject(item, kSymbolFill);
        SetFillFromDesc(fill, marker.GetFillDesc());
        if (m_nShapeType == 0) {
            // The size is converted once, and the units are set on the symbol before the sizes are
            // written.
            const double size = ConvertSizeToDisplay(datum->size, desc.GetSizeUnits());
            SetSymbolSizeUnits(item, desc.GetSizeUnits());
            COleDispatchDriver sizeMap = GetObject(item, kSymbolSize);
            SetConstantNumber(sizeMap, size);
            COleDispatchDriver secondMap = GetObject(item, kSymbolSecondSize);
            // The second size gets the same value as the first, as a class has only one size.
            SetConstantNumber(secondMap, size);
        }
    }
    return 1;
}

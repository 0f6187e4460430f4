// CClassBreaksRenderer: the renderer of class breaks, one class item per break.
#include "renderers/ClassBreaksRenderer.h"

#include "platform/components/SymbolDispids.h"
#include "renderers/SymbolCalls.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/RenderDescs.h"

#include <memory>

using namespace symbol_calls;
using namespace symbol_dispids;

namespace {

// ProgID, then the DISPIDs of the data directory, the shape code, the render transform and the
// entity flag.
constexpr CComponentRenderer::Members kClassBreaks{"ClassBreaksRender.Renderer", 6, 3, 5, DISPID_UNKNOWN};

} // namespace

CClassBreaksRenderer::CClassBreaksRenderer() : CComponentRenderer(mpRenderClassBreaks, kClassBreaks) {}

BOOL CClassBreaksRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                                 CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                                 const CTCoordSys* storage, const CTCoordSys* display)
{
    // The copy step goes in as a member pointer, which leaves only the class-breaks part to this
    // class; the message text belongs to a description of another type.
    return SetupCopying(&CClassBreaksRenderer::CopyClassBreaks,
                        "The render description is not a class-breaks description.",
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

// Each drawn datum becomes one item of the component's class list: first its condition, then its
// symbol. Shape type 1 gets a line only, shape type 0 a marker with line, fill and size, and other
// shape types a line and a fill.
int CClassBreaksRenderer::CopyClassBreaks(const CRenderClassBreaks& desc)
{
    const int count = desc.GetDatumCount();
    // Datum 0 takes up one place, so a count of 1 means that there is no class to draw. That still
    // counts as success, and the class list is not touched.
    if (count < 2)
        return 1;
    COleDispatchDriver list = GetObject(m_Component, 2);
    const CString field = desc.GetField(true);
    // Datum 0 (missing values) is never drawn.
    for (int i = 1; i < count; ++i) {
        const CClassBreakDatum* datum = desc.GetDatumAt(i);
        // A skipped datum adds no item, so positions in the component's list can fall behind datum
        // indexes. Conditions therefore depend on i and not on the number of items added.
        if (!datum || (datum->hideOnPoints && m_nShapeType == 0))
            continue;
        COleDispatchDriver item = AddItem(list);
        COleDispatchDriver condition = GetObject(item, kSymbolCondition);
        // The position picks the condition. With a count of 5, datum 1 gets kBelowFirst, data 2
        // and 3 get kInRange and datum 4 gets kInLastRange. With a count of 2 the single class
        // takes this first branch, so no range is written.
        if (i == 1) {
            condition.SetProperty(kConditionCode, VT_I4, kBelowFirst);
            condition.SetProperty(kConditionField, VT_BSTR, field);
            // The variant's type follows the field type: a double for type 5, a long for the
            // others.
            const COleVariant first = desc.GetFieldType() == 5 ? COleVariant(-99999.0) : COleVariant(-99999L);
            condition.SetProperty(kConditionFirst, VT_VARIANT, first);
        } else {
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
            // This property sits on the renderer and not on the item, so all classes share one
            // spline setting and the last line class written decides it.
            m_Component.SetProperty(4, VT_I2, static_cast<short>(lineDesc ? lineDesc->GetSpline() : 0));
            // Lines have neither fill nor size, so the rest of the loop body is left out for them.
            continue;
        }
        if (m_nShapeType == 0) {
            item.SetProperty(kSymbolKind, VT_I4, 0L);
            item.SetProperty(kSymbolMarkerStyle, VT_I4, static_cast<long>(MapMarkerStyle(marker.GetStyle())));
            const CFillDesc* fillDesc = marker.GetFillDesc();
            item.SetProperty(kSymbolTransparency, VT_I4, static_cast<long>(fillDesc ? fillDesc->GetTransparency() : 0));
        }
        COleDispatchDriver line = GetObject(item, kSymbolLine);
        SetLineFromDesc(line, marker.GetLineDesc());
        COleDispatchDriver fill = GetObject(item, kSymbolFill);
        SetFillFromDesc(fill, marker.GetFillDesc());
        if (m_nShapeType == 0) {
            // The size is stored in the description's units and converted for display. Both size
            // maps get the same number.
            const double size = ConvertSizeToDisplay(datum->size, desc.GetSizeUnits());
            SetSymbolSizeUnits(item, desc.GetSizeUnits());
            COleDispatchDriver sizeMap = GetObject(item, kSymbolSize);
            SetConstantNumber(sizeMap, size);
            COleDispatchDriver secondMap = GetObject(item, kSymbolSecondSize);
            SetConstantNumber(secondMap, size);
        }
    }
    return 1;
}

namespace {

// The sheets make the renderers of the family through the registry of renderer classes.
const bool g_bRegistered = [] {
    CRenderer::RegisterRendererClass(mpRenderClassBreaks, [] { return std::make_unique<CClassBreaksRenderer>(); });
    return true;
}();

} // namespace

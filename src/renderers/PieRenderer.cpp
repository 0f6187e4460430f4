/*
 * Drives an automation component from a pie description through property and method calls. Setup
 * prepares the base renderer and calls CopyPie, which sets the pie-wide properties, adds one
 * symbol for each non-null wedge and has CopyWedge fill it. CopyWedge depends on the sizing mode,
 * size unit and fixed size that CopyPie has stored in members just before, and on m_pDesc, which
 * is set only while a copy runs. The component has to be created or attached before the setters
 * are used. The proportional variant registers itself during static initialisation, so sheets can
 * make it by render type.
 */
#include "renderers/PieRenderer.h"

#include "platform/components/SymbolDispids.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/RenderDescs.h"

#include <cfloat>

using namespace symbol_dispids;

namespace {

// Component members.
constexpr DISPID kSizingMode = 1;
constexpr DISPID kPieStyle = 2;
constexpr DISPID kSize = 3;
constexpr DISPID kStartAngle = 4;
constexpr DISPID kEndAngle = 5;
constexpr DISPID kRenderType = 6;
constexpr DISPID kShapeType = 7;
constexpr DISPID kSymbols = 8;
constexpr DISPID kFurtherFlag = 9;
constexpr DISPID kDataDirectory = 10;
constexpr DISPID kRenderTransform = 11;
// Collections and symbols.
constexpr DISPID kCollectionAdd = 2;
constexpr DISPID kCollectionItem = 0;
constexpr DISPID kSizeMap = 30;
constexpr DISPID kSizeLimits = 31;
constexpr DISPID kFieldLimits = 32;
constexpr DISPID kFurtherMap = 33;
constexpr DISPID kSymbolValue = 35;
constexpr long kWedgeKind = 8;
// Number maps.
constexpr DISPID kNumberField = 1;
constexpr DISPID kNumberMode = 3;
constexpr DISPID kNumberAdd = 5;
constexpr DISPID kNumberClear = 7;

void Clear(COleDispatchDriver& map)
{
    map.InvokeHelper<void>(kNumberClear, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

void Add(COleDispatchDriver& map, double key, double value)
{
    // The call returns a long, so it needs somewhere to put it; the callers here have no use for
    // the value.
    long index = 0;
    map.InvokeHelper(kNumberAdd, DISPATCH_METHOD, VT_I4, &index, VTS_R8 VTS_R8, key, value);
}

} // namespace

CPieRenderer::CPieRenderer() = default;

CPieRenderer::~CPieRenderer()
{
    ReleaseComponent(m_Component);
}

CProportionalPieRenderer::CProportionalPieRenderer()
{
    m_nRenderType = mpRenderPie;
}

short CPieRenderer::TranslateEnum(int value)
{
    return value == 0 ? 1 : value == 1 ? 2 : -1;
}

// The unnamed second parameter only selects this overload, which knows one more value: 2 gives 3
// here but -1 in the one-argument form. CopyPie sends the pie style through the short form and the
// sizing mode through this one.
short CPieRenderer::TranslateEnum(int value, int)
{
    return value == 0 ? 1 : value == 1 ? 2 : value == 2 ? 3 : -1;
}

BOOL CPieRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "Faldrin.PieRenderer");
}

void CPieRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Component);
    // FALSE keeps the driver from releasing the pointer by itself when it goes out of scope.
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CPieRenderer::GetInterface()
{
    // The pointer is lent: no reference is added for the caller.
    return m_Component.m_lpDispatch;
}

void CPieRenderer::SetDataDirectory(CString& directory)
{
    m_Component.InvokeHelper<void>(kDataDirectory, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, directory);
}

void CPieRenderer::SetRenderType()
{
    m_Component.SetProperty(kRenderType, VT_I2, static_cast<short>(m_nRenderType));
}

void CPieRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(kShapeType, VT_I4, static_cast<long>(shapeType));
}

long CPieRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1,
                                      LPCSTR display2, LPCSTR display3)
{
    long result = 0;
    m_Component.InvokeHelper(kRenderTransform, DISPATCH_METHOD, VT_I4, &result,
                             VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR, storage1, storage2, storage3,
                             display1, display2, display3);
    return result;
}

BOOL CPieRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                         CString& dataDirectory, int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage,
                         const CTCoordSys* display)
{
    // When preparation fails, nothing of the description reaches the component and the group is
    // left alone.
    if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
        return FALSE;
    // A description of another type, or a null one, gives a null pointer here and ends in FALSE.
    const auto* desc = dynamic_cast<const CRenderPie*>(renderDesc);
    const BOOL result = desc ? CopyPie(*desc) : FALSE;
    // Runs whether or not the copy succeeded; only joining the group depends on the result.
    SetPartialField();
    if (result)
        AddToGroup(group);
    return result;
}

BOOL CPieRenderer::CopyPie(const CRenderPie& desc)
{
    m_pDesc = &desc;
    m_nWedgeCount = desc.GetWedgeCount();
    // A pie without wedges is refused before any property is set, and m_pDesc is reset so that it
    // does not outlive the call.
    if (m_nWedgeCount <= 0) {
        m_pDesc = nullptr;
        return FALSE;
    }
    // These members have to be filled before the wedge loop, because CopyWedge reads the mode, the
    // unit and the converted size from them.
    m_nPieStyle = desc.GetPieStyle();
    m_nSizingMode = desc.GetSizingMode();
    m_nSizeUnit = desc.GetSizeUnits();
    m_dSize = ConvertLength(desc.GetSize(), desc.GetSizeUnits());

    m_Component.SetProperty(kPieStyle, VT_I2, TranslateEnum(m_nPieStyle));
    m_Component.SetProperty(kSizingMode, VT_I2, TranslateEnum(m_nSizingMode, 0));
    m_Component.SetProperty(kSize, VT_R8, m_dSize);
    m_Component.SetProperty(kStartAngle, VT_I2, static_cast<short>(desc.GetStartAngle()));
    m_Component.SetProperty(kEndAngle, VT_I2, static_cast<short>(desc.GetEndAngle()));
    m_Component.SetProperty(kFurtherFlag, VT_BOOL, desc.GetFurtherFlag());

    COleDispatchDriver symbols = GetObject(m_Component, kSymbols);
    for (int i = 0; i < m_nWedgeCount; ++i) {
        const CPieWedge* wedge = desc.GetWedge(i);
        if (!wedge)
            continue;
        // The position comes from the collection, not from i: a skipped null wedge makes the two
        // differ. With wedge 1 of three missing, i is 2 for the second symbol added.
        long index = 0;
        symbols.InvokeHelper(kCollectionAdd, DISPATCH_METHOD, VT_I4, &index, nullptr);
        IDispatch* item = nullptr;
        symbols.InvokeHelper(kCollectionItem, DISPATCH_METHOD | DISPATCH_PROPERTYGET, VT_DISPATCH, &item, VTS_I4,
                             index);
        // TRUE makes the driver own the reference just fetched, so it is released at the end of
        // each pass.
        COleDispatchDriver symbol(item, TRUE);
        symbol.SetProperty(kSymbolValue, VT_I4, static_cast<long>(desc.GetValue()));
        CopyWedge(*wedge, symbol);
    }
    m_pDesc = nullptr;
    return TRUE;
}

// Called outside CopyPie, m_pDesc is null and the wedge's own scale applies whatever the sizing
// mode is.
void CPieRenderer::CopyWedge(const CPieWedge& wedge, COleDispatchDriver& symbol)
{
    // The pie's common scale while the pie is copied; a wedge's own with sizing mode 2.
    const CPieScale& scale = m_pDesc && m_nSizingMode != 2 ? m_pDesc->GetScale() : wedge.GetScale();
    symbol.SetProperty(kSymbolKind, VT_I4, kWedgeKind);
    COleDispatchDriver line = GetObject(symbol, kSymbolLine);
    SetLineFromDesc(line, wedge.GetLineDesc());
    COleDispatchDriver fill = GetObject(symbol, kSymbolFill);
    SetFillFromDesc(fill, wedge.GetFillDesc());

    COleDispatchDriver sizes = GetObject(symbol, kSizeMap);
    COleDispatchDriver limits = GetObject(symbol, kSizeLimits);
    // Both maps are emptied first, so entries they already held cannot mix with the ones added
    // below.
    Clear(sizes);
    Clear(limits);
    if (m_nSizingMode == 1 || m_nSizingMode == 2) {
        sizes.SetProperty(kNumberField, VT_BSTR, wedge.GetFieldName().GetString());
        // Scale types 1, 2 and 3 become modes 6, 5 and 4; any other type becomes 2.
        const long mode = scale.type == 1 ? 6 : scale.type == 2 ? 5 : scale.type == 3 ? 4 : 2;
        sizes.SetProperty(kNumberMode, VT_I4, mode);
        // Two points define the scale: data values are the keys, converted sizes the values. A
        // lowValue of 10 with lowSize 2 is added as 10 and the converted 2.
        Add(sizes, scale.lowValue, ConvertLength(scale.lowSize, m_nSizeUnit));
        Add(sizes, scale.highValue, ConvertLength(scale.highSize, m_nSizeUnit));
        // Here the sizes themselves are the keys, smallest first, and the value is just 0.
        Add(limits, ConvertLength(scale.minSize, m_nSizeUnit), 0.0);
        Add(limits, ConvertLength(scale.maxSize, m_nSizeUnit), 0.0);
    } else {
        // With a fixed size the map needs no field: one entry carries m_dSize, already converted
        // by CopyPie, and the limits stay empty.
        sizes.SetProperty(kNumberMode, VT_I4, 1L);
        Add(sizes, 0.0, m_dSize);
    }

    COleDispatchDriver field = GetObject(symbol, kFieldLimits);
    Clear(field);
    field.SetProperty(kNumberField, VT_BSTR, wedge.GetFieldName().GetString());
    field.SetProperty(kNumberMode, VT_I4, wedge.GetFlag() ? 9L : static_cast<long>(kMapField));
    Add(field, wedge.GetFirstLimit(), DBL_MAX);
    Add(field, wedge.GetSecondLimit(), 0.0);

    COleDispatchDriver further = GetObject(symbol, kFurtherMap);
    Clear(further);
    Add(further, wedge.GetFurtherKey(), wedge.GetFurtherValue());
}

namespace {

// The sheets make pie renderers through the registry of renderer classes.
const bool g_bPieRenderersRegistered = [] {
    // Initialising the constant is what runs the registration; the stored true has no other use.
    // The registered function makes a new renderer on each call.
    CRenderer::RegisterRendererClass(mpRenderPie, [] { return std::make_unique<CProportionalPieRenderer>(); });
    return true;
}();

} // namespace

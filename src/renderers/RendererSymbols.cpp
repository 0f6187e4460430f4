// Symbol conversions of the renderer base: how lines, fills, markers, pictures, characters,
// text fonts and spectra of the entity symbology become the renderer components' symbol
// objects and value maps.
#include "renderers/Renderer.h"

#include "siblings/entivel/ColourRamp.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TextAttributes.h"

namespace {

// Line, paint and value-map members of the component objects.
constexpr DISPID kLineStyle = 1;
constexpr DISPID kLinePaint = 2;
constexpr DISPID kLineWidth = 4;
constexpr DISPID kLineCap = 5;
constexpr DISPID kLineJoin = 6;
constexpr DISPID kPaintKind = 2;
constexpr DISPID kPaintColor = 3;
constexpr DISPID kColorMode = 7;
constexpr DISPID kColorField = 1;
constexpr DISPID kColorAdd = 9;
constexpr DISPID kColorClear = 11;
constexpr DISPID kNumberMode = 3;
constexpr DISPID kNumberField = 1;
constexpr DISPID kNumberAdd = 5;
constexpr DISPID kNumberClear = 7;

void AddColor(COleDispatchDriver& map, double key, long color)
{
    long index = 0;
    map.InvokeHelper(kColorAdd, DISPATCH_METHOD, VT_I4, &index, VTS_R8 VTS_I4, key, color);
}

void AddNumber(COleDispatchDriver& map, double key, double value)
{
    long index = 0;
    map.InvokeHelper(kNumberAdd, DISPATCH_METHOD, VT_I4, &index, VTS_R8 VTS_R8, key, value);
}

} // namespace

void CRenderer::SetColorSource(COleDispatchDriver& paint, long color)
{
    paint.SetProperty(kPaintKind, VT_I4, 0L);
    COleDispatchDriver source = GetObject(paint, kPaintColor);
    source.InvokeHelper<void>(kColorClear, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    if (!m_bCustomColorBound && !m_bCustomColorSuppressed) {
        source.SetProperty(kColorMode, VT_I4, static_cast<long>(kMapField));
        source.SetProperty(kColorField, VT_BSTR, "CustomClr");
        AddColor(source, 0.0, color);
        m_bCustomColorBound = 1;
    } else {
        source.SetProperty(kColorMode, VT_I4, static_cast<long>(kMapConstant));
        AddColor(source, 0.0, color);
    }
}

void CRenderer::SetLineFillColor(COleDispatchDriver& fill, long color)
{
    SetColorSource(fill, color);
}

void CRenderer::SetLineSymbol(COleDispatchDriver& line, int style, int join, int cap, double width, long color)
{
    line.SetProperty(kLineStyle, VT_I4, static_cast<long>(style));
    line.SetProperty(kLineJoin, VT_I4, static_cast<long>(join));
    line.SetProperty(kLineCap, VT_I4, static_cast<long>(cap));
    COleDispatchDriver widthMap = GetObject(line, kLineWidth);
    widthMap.InvokeHelper<void>(kNumberClear, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    widthMap.SetProperty(kNumberMode, VT_I4, static_cast<long>(kMapConstantWidth));
    AddNumber(widthMap, 0.0, width);
    COleDispatchDriver paint = GetObject(line, kLinePaint);
    SetColorSource(paint, color);
}

void CRenderer::SetPatternLineSymbol(COleDispatchDriver& line, int style, int join, int cap, double width,
                                     const CFillDesc& fill)
{
    SetLineSymbol(line, style, join, cap, width, static_cast<long>(fill.GetForeColor()));
}

int CRenderer::SetLineFromDesc(COleDispatchDriver& line, const CLineDesc* desc)
{
    if (!desc || desc->GetStyle() == 5) {
        // No line: an invisible one that never takes the record colour.
        m_bCustomColorSuppressed = 1;
        SetLineSymbol(line, 5, 0, 0, 0.0, 0);
        m_bCustomColorSuppressed = 0;
        return 0;
    }
    SetLineSymbol(line, MapLineStyle(desc->GetStyle()), MapLineJoin(desc->GetJoin()), MapLineCap(desc->GetCap()),
                  static_cast<double>(desc->GetWeight()), static_cast<long>(desc->GetColor()));
    return 1;
}

void CRenderer::SetFillSymbol(COleDispatchDriver& fill, const CFillDesc& desc)
{
    SetColorSource(fill, static_cast<long>(desc.GetForeColor()));
}

int CRenderer::SetFillFromDesc(COleDispatchDriver& fill, const CFillDesc* desc)
{
    if (!desc || desc->GetType() == 0) {
        fill.SetProperty(kPaintKind, VT_I4, 1L);
        COleDispatchDriver source = GetObject(fill, kPaintColor);
        source.InvokeHelper<void>(kColorClear, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
        source.SetProperty(kColorMode, VT_I4, static_cast<long>(kMapConstant));
        AddColor(source, 0.0, kUnsetColor);
        return 0;
    }
    SetFillSymbol(fill, *desc);
    return 1;
}

void CRenderer::SetConstantSize(COleDispatchDriver& sizeMap, double size)
{
    SetConstantNumber(sizeMap, size);
}

void CRenderer::SetFieldSize(COleDispatchDriver& sizeMap, const char* field, double size)
{
    SetFieldNumber(sizeMap, field, size);
}

void CRenderer::SetConstantNumber(COleDispatchDriver& numberSource, double value)
{
    numberSource.InvokeHelper<void>(kNumberClear, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    numberSource.SetProperty(kNumberMode, VT_I4, static_cast<long>(kMapConstant));
    AddNumber(numberSource, 0.0, value);
}

void CRenderer::SetFieldNumber(COleDispatchDriver& numberSource, const char* field, double defaultValue)
{
    numberSource.InvokeHelper<void>(kNumberClear, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    numberSource.SetProperty(kNumberMode, VT_I4, static_cast<long>(kMapField));
    numberSource.SetProperty(kNumberField, VT_BSTR, field);
    AddNumber(numberSource, 0.0, defaultValue);
}

void CRenderer::SetMarkerSymbol(COleDispatchDriver& symbol, int markerCode, int placement, const CLineDesc* line,
                                const CFillDesc* fill, double size, double secondSize, int value9, int value10,
                                int value11)
{
    symbol.SetProperty(6, VT_I4, 0L);
    symbol.SetProperty(7, VT_I4, static_cast<long>(markerCode));
    symbol.SetProperty(8, VT_I4, static_cast<long>(placement));
    symbol.SetProperty(9, VT_I4, static_cast<long>(value9));
    symbol.SetProperty(10, VT_I4, static_cast<long>(value10));
    symbol.SetProperty(11, VT_I4, static_cast<long>(value11));
    COleDispatchDriver lineObject = GetObject(symbol, 19);
    SetLineFromDesc(lineObject, line);
    COleDispatchDriver fillObject = GetObject(symbol, 18);
    SetFillFromDesc(fillObject, fill);
    COleDispatchDriver sizeMap = GetObject(symbol, 16);
    SetConstantSize(sizeMap, size);
    if (secondSize != 0.0) {
        COleDispatchDriver secondMap = GetObject(symbol, 17);
        SetConstantSize(secondMap, secondSize);
    }
}

void CRenderer::SetPictureSymbol(COleDispatchDriver& symbol, const char* path, int placement, const CLineDesc*,
                                 const CFillDesc*, double size, double, int value9, int value10, int value11,
                                 long replacementColor, long)
{
    symbol.SetProperty(6, VT_I4, 4L);
    symbol.SetProperty(8, VT_I4, static_cast<long>(placement));
    symbol.SetProperty(9, VT_I4, static_cast<long>(value9));
    symbol.SetProperty(10, VT_I4, static_cast<long>(value10));
    symbol.SetProperty(11, VT_I4, static_cast<long>(value11));
    symbol.SetProperty(21, VT_BSTR, path);
    COleDispatchDriver colorMap = GetObject(symbol, 24);
    colorMap.InvokeHelper<void>(kColorClear, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    colorMap.SetProperty(kColorMode, VT_I4, static_cast<long>(kMapField));
    colorMap.SetProperty(kColorField, VT_BSTR, "CustomClr");
    AddColor(colorMap, 0.0, replacementColor);
    COleDispatchDriver sizeMap = GetObject(symbol, 16);
    SetConstantSize(sizeMap, size);
}

void CRenderer::SetTrueTypeSymbol(COleDispatchDriver& symbol, const char*, BOOL, int character, int placement,
                                  long color, double size, double secondSize, int value9, int value10, int value11)
{
    symbol.SetProperty(6, VT_I4, 1L);
    symbol.SetProperty(7, VT_I4, static_cast<long>(character));
    symbol.SetProperty(8, VT_I4, static_cast<long>(placement));
    symbol.SetProperty(9, VT_I4, static_cast<long>(value9));
    symbol.SetProperty(10, VT_I4, static_cast<long>(value10));
    symbol.SetProperty(11, VT_I4, static_cast<long>(value11));
    COleDispatchDriver colorMap = GetObject(symbol, 26);
    colorMap.InvokeHelper<void>(kColorClear, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    colorMap.SetProperty(kColorMode, VT_I4, static_cast<long>(kMapField));
    colorMap.SetProperty(kColorField, VT_BSTR, "CustomClr");
    AddColor(colorMap, 0.0, color);
    COleDispatchDriver sizeMap = GetObject(symbol, 16);
    SetConstantSize(sizeMap, size);
    if (secondSize != 0.0) {
        COleDispatchDriver secondMap = GetObject(symbol, 17);
        SetConstantSize(secondMap, secondSize);
    }
}

int CRenderer::SetPointSymbol(COleDispatchDriver& symbol, const CPtSymDesc* desc, int placement, int value9,
                              int value10, int value11)
{
    if (!desc)
        return 0;
    const double size = ConvertLength(desc->GetSize(), desc->GetSizeUnits());
    if (const auto* marker = dynamic_cast<const CMarkerDesc*>(desc)) {
        SetMarkerSymbol(symbol, MapMarkerStyle(marker->GetStyle()), placement, marker->GetLineDesc(),
                        marker->GetFillDesc(), size, size, value9, value10, value11);
        return 1;
    }
    if (const auto* picture = dynamic_cast<const CPicSymDesc*>(desc)) {
        SetPictureSymbol(symbol, picture->GetFileName(), placement, nullptr, nullptr, size, 0.0, value9, value10,
                         value11, 0, -1);
        return 1;
    }
    SetMarkerSymbol(symbol, 5, placement, nullptr, nullptr, size, size, value9, value10, value11);
    return 1;
}

BOOL CRenderer::SetDefaultSymbol(const CRenderDefault* desc, int geometryType)
{
    if (!desc)
        return FALSE;
    const CEntitySymDesc* symbol = desc->GetDefaultSymbol();
    COleDispatchDriver object = GetObject(m_Server, 5);
    if (geometryType == 0) {
        if (const CPtSymDesc* point = symbol->GetAllPtsSymDesc())
            SetPointSymbol(object, point, 4, 0, 0, 1);
        return TRUE;
    }
    COleDispatchDriver line = GetObject(object, 19);
    SetLineFromDesc(line, symbol->GetLineDesc());
    if (geometryType >= 2) {
        COleDispatchDriver fill = GetObject(object, 18);
        SetFillFromDesc(fill, symbol->GetFillDesc());
    }
    return TRUE;
}

void CRenderer::SetSpectrumColors(const CSpectrumAttributes& spectrum, COleDispatchDriver& colorMap)
{
    SetSpectrum(spectrum, colorMap);
}

void CRenderer::SetSpectrum(const CSpectrumAttributes& spectrum, COleDispatchDriver& colorSource)
{
    if (spectrum.GetDatumCount() < 2)
        return;
    colorSource.InvokeHelper<void>(kColorClear, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    colorSource.SetProperty(kColorMode, VT_I4,
                            static_cast<long>(spectrum.IsInterpolated() ? kMapSpectrumInterpolated : kMapSpectrum));
    CString field = spectrum.GetField();
    if (m_pEntityDesc) {
        const CString shortName = m_pEntityDesc->GetShortAttributeName(field, 1);
        if (!shortName.IsEmpty())
            field = shortName;
    }
    colorSource.SetProperty(kColorField, VT_BSTR, field);
    colorSource.SetProperty(4, VT_I4, static_cast<long>(spectrum.GetOption1()));
    colorSource.SetProperty(5, VT_I4, static_cast<long>(spectrum.GetOption2()));
    for (int i = 0; i < spectrum.GetDatumCount(); ++i) {
        const CSpectrumDatum* datum = spectrum.GetDatumAt(i);
        if (datum)
            AddColor(colorSource, datum->GetValue(), static_cast<long>(datum->GetColor()));
    }
}

void CRenderer::SetDefaultSpectrum(const CSpectrumAttributes& spectrum, const CSymbolDesc*)
{
    COleDispatchDriver symbol = GetObject(m_Server, 5);
    SetMarkerSpectrum(spectrum, symbol);
}

void CRenderer::SetMarkerSpectrum(const CSpectrumAttributes& spectrum, COleDispatchDriver& symbol)
{
    COleDispatchDriver fill = GetObject(symbol, 18);
    COleDispatchDriver colors = GetObject(fill, kPaintColor);
    SetSpectrum(spectrum, colors);
}

void CRenderer::InitTextFont(IDispatch*& font, double& height, double& rotation, long& textColor, long& borderColor,
                             long& fillColor, const CTextAttributes* text)
{
    font = nullptr;
    height = text ? ConvertLength(text->GetHeight(), text->GetUnits()) : 0.0;
    rotation = text ? static_cast<double>(text->GetAngle()) : 0.0;
    textColor = text ? static_cast<long>(text->GetTextColor()) : 0;
    borderColor = text ? static_cast<long>(text->GetBorderColor()) : -1;
    fillColor = text ? static_cast<long>(text->GetBackgroundColor()) : -1;
}

void CRenderer::SetTextFont(IDispatch*& font, double& height, int& angle, DWORD& color, DWORD& further1,
                            DWORD& further2, const CTextAttributes* text)
{
    font = nullptr;
    height = text ? ConvertLength(text->GetHeight(), text->GetUnits()) : 0.0;
    angle = text ? text->GetAngle() : 0;
    color = text ? static_cast<DWORD>(text->GetTextColor()) : 0;
    further1 = text ? static_cast<DWORD>(text->GetBorderColor()) : 0;
    further2 = text ? static_cast<DWORD>(text->GetBackgroundColor()) : 0;
}

int CRenderer::MapLineStyle(int style)
{
    return style;
}

int CRenderer::MapLineJoin(int join)
{
    return join;
}

int CRenderer::MapLineCap(int cap)
{
    return cap;
}

int CRenderer::MapMarkerStyle(int style)
{
    switch (style) {
    case 1: return 5;
    case 2: return 10;
    case 3: return 11;
    case 4: return 13;
    case 5: return 12;
    case 6: return 6;
    case 7: return 7;
    case 8: return 8;
    case 9: return 9;
    case 10: return 1;
    case 11: return 2;
    case 12: return 3;
    case 13: return 4;
    case 14: return 26;
    case 15: return 27;
    case 16: return 28;
    case 29: return 29;
    default:
        if (style >= 17 && style <= 28)
            return style - 3;
        return 0;
    }
}

int CRenderer::MapLibraryPlacement(int index, int& value9, int& value10, int& value11)
{
    value9 = 0;
    value10 = 0;
    value11 = 1;
    switch (index) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 16;
    default: return 4;
    }
}

/*
 * Turns a CRenderThematic into the properties of the "ThematicRender.Renderer" automation
 * component. Setup hands CopyThematic to the base class as the copying step. CopyThematic fills
 * the field spectrum if one is used, then adds a symbol and a value-map key per drawn class, and a
 * last symbol for the remaining values. CopyDatumSymbol writes the look of one symbol and reads
 * m_bFieldSpectrum, so that flag has to be set before the first symbol is copied. At load the
 * class enters itself in the registry of renderer classes.
 */
#include "renderers/ThematicRenderer.h"

#include "renderers/SymbolCalls.h"
#include "renderers/SymbolTables.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/RenderDescs.h"

#include <climits>
#include <cmath>
#include <memory>

using namespace symbol_calls;

namespace {

// ProgID, then the DISPIDs of the data directory, the shape code, the render transform and the
// entity flag.
constexpr CComponentRenderer::Members kThematic{"ThematicRender.Renderer", 8, 5, 7, DISPID_UNKNOWN};

// Component members.
constexpr DISPID kFieldSpectrum = 2;
constexpr DISPID kValueMap = 3;
constexpr DISPID kSymbols = 4;
constexpr DISPID kSpline = 6;

// Value-map method that enters a key that is not a whole 32-bit number (R8 key, I4 symbol
// index): such keys are not cut to integers, so 1.2 and 1.7 stay two classes.
constexpr DISPID kAddDoubleKey = 8;

// The field type whose keys go into the value map as strings; any other type takes the numeric
// branch in CopyThematic.
constexpr int kTextKeys = 8;
// Numeric key entered for datum 1 in place of its own value; with text keys an empty string takes
// that role.
constexpr long kMissingKey = -99999;

// Sets only the mode of a colour map, which then takes its colours from the field spectrum.
void UseFieldSpectrum(COleDispatchDriver& colorMap)
{
    PutLong(colorMap, 7, kMapFieldSpectrum);
}

} // namespace

CThematicRenderer::CThematicRenderer() : CComponentRenderer(mpRenderThematic, kThematic) {}

BOOL CThematicRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                              CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                              const CTCoordSys* storage, const CTCoordSys* display)
{
    return SetupCopying(&CThematicRenderer::CopyThematic, nullptr, renderDesc, entityDesc, dataDirectory, sheetType,
                        group, storage, display);
}

BOOL CThematicRenderer::CopyThematic(const CRenderThematic& desc)
{
    const CString field = desc.GetField(true);
    if (field.IsEmpty())
        return FALSE;
    const int count = desc.GetDatumCount();
    const int sizeUnits = desc.GetSizeUnits();
    const int keyType = desc.GetFieldType();
    m_bFieldSpectrum = desc.UsesFieldSpectrum() ? 1 : 0;
    if (m_bFieldSpectrum)
        CopyFieldSpectrum(desc.GetFieldSpectrum());

    COleDispatchDriver symbols = GetObject(m_Component, kSymbols);
    COleDispatchDriver valueMap = GetObject(m_Component, kValueMap);
    PutText(valueMap, 2, field);
    PutLong(valueMap, 1, keyType);
    Call(valueMap, 6);

    // Counts the symbols added, not the data read, because the value map refers to symbols by
    // position. With five data and none skipped, datum 1 gets index 0, datum 3 index 1 and datum 4
    // index 2; a skipped datum does not advance it.
    long symbolIndex = 0;
    for (int i = 0; i < count; ++i) {
        // Datum 0 is never drawn; datum 2 is the last symbol, for all other values.
        if (i == 0 || i == 2)
            continue;
        const CThematicDatum* datum = desc.GetDatumAt(i);
        // A datum left out here gets neither a symbol nor a key. The skip flag counts only for
        // shape type 0; other shape types keep the class.
        if (datum == nullptr || (datum->GetSkipForPoints() && m_nShapeType == 0))
            continue;
        COleDispatchDriver symbol = AddItem(symbols);
        if (keyType != kTextKeys) {
            const double key = i == 1 ? static_cast<double>(kMissingKey) : datum->GetNumericValue();
            long ignored = 0;
            // Whole keys in the 32-bit range go in as integers: 3.0 is entered as 3. A key of 1.5
            // or 3000000000 fails one of the tests and is entered as a double. The range is tested
            // before the cast, so the cast cannot overflow.
            if (key == std::trunc(key) && key >= INT_MIN && key <= INT_MAX)
                valueMap.InvokeHelper(5, DISPATCH_METHOD, VT_EMPTY, &ignored, VTS_I4 VTS_I4,
                                      static_cast<long>(key), symbolIndex);
            else
                valueMap.InvokeHelper(kAddDoubleKey, DISPATCH_METHOD, VT_EMPTY, &ignored, VTS_R8 VTS_I4, key,
                                      symbolIndex);
        } else {
            const CString key = i == 1 ? CString() : datum->GetValue();
            long ignored = 0;
            if (datum->GetFurtherValue() != 0)
                valueMap.InvokeHelper(7, DISPATCH_METHOD, VT_EMPTY, &ignored, VTS_BSTR VTS_I4 VTS_I4, key,
                                      symbolIndex, static_cast<long>(datum->GetFurtherValue()));
            else
                valueMap.InvokeHelper(4, DISPATCH_METHOD, VT_EMPTY, &ignored, VTS_BSTR VTS_I4, key, symbolIndex);
        }
        CopyDatumSymbol(*datum, symbol, sizeUnits);
        ++symbolIndex;
    }

    // Added even if datum 2 is null, and without a value-map entry, so the collection ends with
    // one symbol more than the keys entered above.
    COleDispatchDriver others = AddItem(symbols);
    if (const CThematicDatum* datum = desc.GetDatumAt(2))
        CopyDatumSymbol(*datum, others, sizeUnits);
    return TRUE;
}

void CThematicRenderer::CopyDatumSymbol(const CThematicDatum& datum, COleDispatchDriver& symbol, int sizeUnits)
{
    // A null description fails both casts below, so the symbol then gets its size units and
    // nothing else.
    const CPtSymDesc* desc = datum.GetPtSymDesc();
    const double size = ConvertLength(datum.GetSize(), sizeUnits);
    SetSymbolSizeUnits(symbol, sizeUnits);

    if (const auto* metafile = dynamic_cast<const CWMFSymDesc*>(desc)) {
        CString path;
        const bool inside =
            symbol_tables::JoinInsideFolder(m_strSymbolDirectory, metafile->GetFileName(), nullptr, path);
        // -1 marks that no colour is to be replaced, and the block that switches the replacement
        // on is then skipped.
        const long replacementColor =
            metafile->GetDoReplaceColor() ? static_cast<long>(static_cast<LONG>(metafile->GetReplacementColor())) : -1;
        PutLong(symbol, 6, 4);
        if (inside && symbol_tables::FileExists(path))
            PutText(symbol, 21, path);
        else
            AddSetupMessage(symbol_tables::NotFoundMessage(path));
        if (replacementColor != -1) {
            COleDispatchDriver colorSwitch = GetObject(symbol, 22);
            if (colorSwitch.m_lpDispatch) {
                PutLong(colorSwitch, 5, 0);
                COleDispatchDriver colors = GetObject(symbol, 24);
                SetColorMap(colors, kMapConstant, nullptr, replacementColor);
            }
        }
        COleDispatchDriver sizes = GetObject(symbol, 16);
        SetConstantSize(sizes, size);
        COleDispatchDriver line = GetObject(symbol, 19);
        SetLineFromDesc(line, nullptr);
        COleDispatchDriver fill = GetObject(symbol, 18);
        SetFillFromDesc(fill, nullptr);
        // This comes after the replacement colour because both use member 24: with a field
        // spectrum, its mode is the one written last.
        if (m_bFieldSpectrum) {
            COleDispatchDriver colors = GetObject(symbol, 24);
            UseFieldSpectrum(colors);
        }
        return;
    }

    const auto* marker = dynamic_cast<const CMarkerDesc*>(desc);
    if (marker == nullptr)
        return;
    const CLineDesc* lineDesc = marker->GetLineDesc();
    const CFillDesc* fillDesc = marker->GetFillDesc();
    switch (m_nShapeType) {
    case 2: {
        COleDispatchDriver line = GetObject(symbol, 19);
        SetLineFromDesc(line, lineDesc);
        COleDispatchDriver fill = GetObject(symbol, 18);
        SetFillFromDesc(fill, fillDesc);
        break;
    }
    case 1: {
        COleDispatchDriver line = GetObject(symbol, 19);
        SetLineFromDesc(line, lineDesc);
        // The spline setting belongs to the renderer, not to the symbol, so one value serves all
        // classes and each line symbol copied overwrites the one before.
        PutShort(m_Component, kSpline, static_cast<short>(lineDesc ? lineDesc->GetSpline() : 0));
        break;
    }
    case 0: {
        PutLong(symbol, 6, 0);
        PutLong(symbol, 7, MapMarkerStyle(marker->GetStyle()));
        COleDispatchDriver line = GetObject(symbol, 19);
        SetLineFromDesc(line, lineDesc);
        COleDispatchDriver fill = GetObject(symbol, 18);
        SetFillFromDesc(fill, fillDesc);
        COleDispatchDriver sizes = GetObject(symbol, 16);
        SetConstantSize(sizes, size);
        COleDispatchDriver secondSizes = GetObject(symbol, 17);
        SetConstantSize(secondSizes, size);
        break;
    }
    default:
        break;
    }

    if (!m_bFieldSpectrum)
        return;
    // Hand the symbol's colour to the field spectrum: outline markers and lines colour their
    // line, areas their fill.
    const int style = marker->GetStyle();
    const bool filled = fillDesc && fillDesc->GetType() != mpFillNone;
    // Shape type 0 with style 4 or 5 takes the line colour even when it has a fill. Shape type 2
    // takes the fill colour if it is filled, and the line colour if the fill description is null
    // or of type mpFillNone.
    const bool onLine =
        (m_nShapeType == 0 && (style == 4 || style == 5)) || m_nShapeType == 1 || (m_nShapeType <= 2 && !filled);
    COleDispatchDriver colors = onLine ? LineColors(symbol) : FillColors(symbol);
    UseFieldSpectrum(colors);
}

void CThematicRenderer::CopyFieldSpectrum(const CFieldSpectrum& spectrum)
{
    COleDispatchDriver target = GetObject(m_Component, kFieldSpectrum);
    Call(target, 6);
    PutBool(target, 2, spectrum.IsTextKeyed());
    CString field = spectrum.GetField(true);
    if (field.IsEmpty())
        field = spectrum.GetField(false);
    PutText(target, 1, field);

    const int count = spectrum.GetDatumCount();
    auto addRange = [&](const CFieldSpectrumDatum& datum) {
        long ignored = 0;
        target.InvokeHelper(3, DISPATCH_METHOD, VT_I4, &ignored, VTS_R8 VTS_R8 VTS_I4, datum.GetLow(),
                            datum.GetHigh(), static_cast<long>(static_cast<LONG>(datum.GetColor())));
    };
    auto addText = [&](const CFieldSpectrumDatum& datum, const CString& text) {
        long ignored = 0;
        target.InvokeHelper(4, DISPATCH_METHOD, VT_I4, &ignored, VTS_BSTR VTS_I4 VTS_I4, text,
                            static_cast<long>(static_cast<LONG>(datum.GetColor())),
                            static_cast<long>(datum.GetFurtherValue()));
    };
    // Numeric ranges go in by index, and datum 0 is then added once more at the end: three data
    // give the order 0, 1, 2, 0.
    if (!spectrum.IsTextKeyed()) {
        for (int i = 0; i < count; ++i)
            addRange(*spectrum.GetDatumAt(i));
        if (count > 0)
            addRange(*spectrum.GetDatumAt(0));
    } else {
        // Text entries hold datum 1 back to the end and give datum 0 an empty key: four data give
        // the order 0, 2, 3, 1.
        for (int i = 0; i < count; ++i)
            if (i != 1)
                addText(*spectrum.GetDatumAt(i), i == 0 ? CString() : spectrum.GetDatumAt(i)->GetValue());
        if (count > 1)
            addText(*spectrum.GetDatumAt(1), spectrum.GetDatumAt(1)->GetValue());
    }
}

namespace {

// The sheets make the renderers of the family through the registry of renderer classes.
const bool g_bRegistered = [] {
    // The factory makes a new renderer on each call and passes its ownership to the caller.
    CRenderer::RegisterRendererClass(mpRenderThematic, [] { return std::make_unique<CThematicRenderer>(); });
    return true;
}();

} // namespace

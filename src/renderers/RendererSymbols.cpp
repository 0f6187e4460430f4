// CRenderer's symbol conversions: the entity library's lines, fills, point symbols, texts and
// spectra written into the symbol, line, fill and value-map objects of a renderer component,
// and the default symbol of render type 1.
#include "renderers/Renderer.h"

#include "platform/com/OleFont.h"
#include "platform/components/SymbolDispids.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"
#include "renderers/SymbolCalls.h"
#include "renderers/SymbolTables.h"
#include "siblings/entivel/ColourRamp.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TextAttributes.h"
#include "siblings/kestrane/OVDirectoryInfo.h"

#include <cfloat>

using namespace symbol_calls;
using namespace symbol_dispids;

namespace {

// The component's code for a line that is not drawn, used for absent lines and for the outline of
// TrueType symbols.
constexpr long kNoLineStyle = 5;
// Record field that may hold a colour of the record's own; SetRecordColor, pictures and TrueType
// symbols all bind to it.
constexpr const char* kCustomColorField = "CustomClr";

// Colours as the components take them: a description's COLORREF as a signed 32-bit value.
long ColorValue(COLORREF color)
{
    // Goes through the 32-bit LONG so that 0xFFFFFFFF becomes -1. With a 64-bit long a direct cast
    // would give 4294967295, a different value to the component.
    return static_cast<long>(static_cast<LONG>(color));
}

// A colour that the descriptions give as -1 (none) stands for "no colour" in a spectrum.
long SpectrumColor(COLORREF color)
{
    // Tested before the conversion because ColorValue would pass the marker on as a plain -1
    // instead of kNoColor.
    return color == 0xFFFFFFFF ? kNoColor : ColorValue(color);
}

// Kind, placement code and the three placement options of a point symbol.
void PutPlacement(COleDispatchDriver& symbol, long kind, int placement, int value9, int value10, int value11)
{
    // Shared by the marker, picture and TrueType set-ups. The kind must be right, since
    // SetMarkerSpectrum later reads it back to decide which colours to replace.
    PutLong(symbol, kSymbolKind, kind);
    PutLong(symbol, kSymbolPlacement, placement);
    PutLong(symbol, 9, value9);
    PutLong(symbol, 10, value10);
    PutLong(symbol, 11, value11);
}

// A point symbol's size and, unless it is DBL_MAX (none), its second size, as constants.
void PutSizes(CRenderer& renderer, COleDispatchDriver& symbol, double size, double secondSize)
{
    COleDispatchDriver sizeMap = CRenderer::GetObject(symbol, kSymbolSize);
    renderer.SetConstantSize(sizeMap, size);
    // DBL_MAX is the agreed mark for no second size; the symbol's second size object is then
    // neither fetched nor changed.
    if (secondSize < DBL_MAX) {
        COleDispatchDriver secondMap = CRenderer::GetObject(symbol, kSymbolSecondSize);
        renderer.SetConstantSize(secondMap, secondSize);
    }
}

// Saves a flag, sets it, and restores what it was.
class CFlagScope
{
public:
    // Remembers the earlier value instead of assuming 0, so scopes may be nested: an inner one
    // ends by restoring the 1 of the outer.
    explicit CFlagScope(int& flag) : m_flag(flag), m_saved(flag) { m_flag = 1; }
    // Runs on every way out of the block, including an exception thrown by a component call, so
    // the flag cannot stay set by accident.
    ~CFlagScope() { m_flag = m_saved; }
    CFlagScope(const CFlagScope&) = delete;
    CFlagScope& operator=(const CFlagScope&) = delete;

private:
    // A reference to the caller's flag, which must outlive the scope.
    int& m_flag;
    int m_saved;
};

} // namespace

// --- Mappings ------------------------------------------------------------------------------

int CRenderer::MapLineStyle(int style)
{
    return symbol_tables::MapLineStyle(style);
}

int CRenderer::MapLineJoin(int join)
{
    return symbol_tables::MapLineJoin(join);
}

int CRenderer::MapLineCap(int cap)
{
    return symbol_tables::MapLineCap(cap);
}

int CRenderer::MapMarkerStyle(int style)
{
    return symbol_tables::MapMarkerStyle(style);
}

int CRenderer::MapLibraryPlacement(int index, int& value9, int& value10, int& value11)
{
    // The return value is the placement code; the three options come back through the reference
    // parameters, in the form PutPlacement writes them.
    return symbol_tables::MapLibraryPlacement(index, value9, value10, value11);
}

// --- Value maps ----------------------------------------------------------------------------

void CRenderer::SetConstantSize(COleDispatchDriver& sizeMap, double size)
{
    // A constant needs no field name, so null is passed.
    SetSizeMap(sizeMap, kMapConstant, nullptr, size);
}

void CRenderer::SetFieldSize(COleDispatchDriver& sizeMap, const char* field, double size)
{
    SetSizeMap(sizeMap, kMapField, field, size);
}

void CRenderer::SetConstantNumber(COleDispatchDriver& numberSource, double value)
{
    // Plain numbers and sizes share one kind of map object, so this only gives the call a clearer
    // name at places that set something other than a size.
    SetConstantSize(numberSource, value);
}

void CRenderer::SetFieldNumber(COleDispatchDriver& numberSource, const char* field, double defaultValue)
{
    SetFieldSize(numberSource, field, defaultValue);
}

void CRenderer::SetColorSource(COleDispatchDriver& paint, long color)
{
    SetLineFillColor(paint, color);
}

// --- Lines and fills -----------------------------------------------------------------------

void CRenderer::SetLineFillColor(COleDispatchDriver& fill, long color)
{
    // Used for fills and also for the body of a line, which the component models as a fill object
    // of its own.
    PutLong(fill, kFillStyle, symbol_tables::FillSolid);
    COleDispatchDriver fore = GetObject(fill, kFillFore);
    SetRecordColor(fore, color);
}

// Decides which one colour of a symbol can be overridden by the record. For a marker with a red
// fill and a blue outline, the fill comes first and is bound to "CustomClr" with red as its value;
// the outline then finds the flag set and is written as constant blue. Calling this in another
// order changes which part follows the record.
void CRenderer::SetRecordColor(COleDispatchDriver& colors, long color)
{
    // The first plain colour of a set-up follows the record's own colour when it has one.
    if (!m_bCustomColorBound && !m_bCustomColorSuppressed) {
        SetColorMap(colors, kMapField, kCustomColorField, color);
        // Later plain colours of the same set-up become constants. None of the symbol methods here
        // clears the flag again.
        m_bCustomColorBound = 1;
    } else {
        SetColorMap(colors, kMapConstant, nullptr, color);
    }
}

// Expects style, join and cap in the component's codes, already mapped; the library's own numbers
// must go through MapLineStyle, MapLineJoin and MapLineCap first, as SetLineFromDesc does.
void CRenderer::SetLineSymbol(COleDispatchDriver& line, int style, int join, int cap, double width, long color)
{
    PutLong(line, kLineStyle, style);
    PutLong(line, kLineJoin, join);
    PutLong(line, kLineCap, cap);
    COleDispatchDriver widthMap = GetObject(line, kLineWidth);
    SetSizeMap(widthMap, kMapConstantWidth, nullptr, width);
    COleDispatchDriver body = GetObject(line, kLineBody);
    SetLineFillColor(body, color);
}

// Differs from SetLineSymbol only in the body, which takes a whole fill description, so that a
// line can carry a pattern or a hatch.
void CRenderer::SetPatternLineSymbol(COleDispatchDriver& line, int style, int join, int cap, double width,
                                     const CFillDesc& fill)
{
    PutLong(line, kLineStyle, style);
    PutLong(line, kLineJoin, join);
    PutLong(line, kLineCap, cap);
    COleDispatchDriver widthMap = GetObject(line, kLineWidth);
    SetSizeMap(widthMap, kMapConstantWidth, nullptr, width);
    COleDispatchDriver body = GetObject(line, kLineBody);
    SetFillSymbol(body, fill);
}

int CRenderer::SetLineFromDesc(COleDispatchDriver& line, const CLineDesc* desc)
{
    if (desc == nullptr || desc->GetStyle() == mpLineNone) {
        // An invisible line never takes the record colour binding.
        CFlagScope suppressed(m_bCustomColorSuppressed);
        // The colour 0 passed here still runs through SetRecordColor. Without the scope above,
        // this undrawn line could use up the binding, and a visible part written later would no
        // longer follow the record.
        SetLineSymbol(line, kNoLineStyle, 0, 0, 0.0, 0);
        // 0 tells the caller that no line is drawn, 1 below that one is.
        return 0;
    }
    const int style = MapLineStyle(desc->GetStyle());
    const int join = MapLineJoin(desc->GetJoin());
    const int cap = MapLineCap(desc->GetCap());
    CFillDesc body;
    // GetLineFill both answers whether the line has a fill of its own and delivers it in body;
    // body is used only on that answer.
    if (desc->GetLineFill(body))
        SetPatternLineSymbol(line, style, join, cap, desc->GetWeight(), body);
    else
        SetLineSymbol(line, style, join, cap, desc->GetWeight(), ColorValue(desc->GetColor()));
    return 1;
}

int CRenderer::SetFillFromDesc(COleDispatchDriver& fill, const CFillDesc* desc)
{
    if (desc && desc->GetType() != mpFillNone) {
        SetFillSymbol(fill, *desc);
        return 1;
    }
    PutLong(fill, kFillStyle, symbol_tables::FillNone);
    COleDispatchDriver fore = GetObject(fill, kFillFore);
    // Written as a constant directly, past SetRecordColor, so an empty fill leaves the record
    // colour free for a line set afterwards.
    SetColorMap(fore, kMapConstant, nullptr, kUnsetColor);
    return 0;
}

void CRenderer::SetFillSymbol(COleDispatchDriver& fill, const CFillDesc& desc)
{
    // Fore colour by the record-colour rule (the body of a solid line does the same).
    COleDispatchDriver fore = GetObject(fill, kFillFore);
    SetRecordColor(fore, ColorValue(desc.GetForeColor()));

    COleDispatchDriver back = GetObject(fill, kFillBack);
    // The background never follows the record. A transparent one is written as kNoColor, not left
    // out, because the component could otherwise keep a colour set earlier.
    SetColorMap(back, kMapConstant, nullptr,
                desc.UseTransparentBackground() ? kNoColor : ColorValue(desc.GetBackColor()));

    if (desc.AsFrameOnly()) {
        COleDispatchDriver frame = GetObject(fill, kFillFrame);
        // The frame object is given only a width, and only for a frame-only fill.
        SetSizeMap(frame, kMapConstantWidth, nullptr, desc.GetFrameWeight());
    }

    int hatch = 0;
    // Returns the component's style and, through hatch, the hatch code, which matters only in the
    // FillHatch case below.
    const int style = symbol_tables::FillStyleOfType(desc.GetType(), hatch);
    PutLong(fill, kFillStyle, style);
    switch (style) {
    case symbol_tables::FillPattern:
        // A type with no rows in the table keeps the pattern style but has no bitmap sent for it.
        if (const symbol_tables::PatternRows* rows = symbol_tables::FindPatternRows(desc.GetType())) {
            // The size call returns a value that has to be received although nothing uses it.
            long ignored = 0;
            // The size of 8 by 8 is set before the rows, which are then put one at a time as an
            // indexed property: row number first, its value last.
            fill.InvokeHelper(kFillPatternSize, DISPATCH_METHOD, VT_I4, &ignored, VTS_I4 VTS_I4, 8L, 8L);
            for (int row = 0; row < 8; ++row)
                fill.InvokeHelper(kFillPatternRow, DISPATCH_PROPERTYPUT, VT_EMPTY, static_cast<void*>(nullptr),
                                  VTS_I4 VTS_I2, static_cast<long>(row), static_cast<short>((*rows)[row]));
        }
        break;
    case symbol_tables::FillHatch:
        PutLong(fill, kFillHatch, hatch);
        break;
    case symbol_tables::FillPicture: {
        // Fill pictures live in the product's data folder; a name that leaves it names no
        // picture of ours.
        CString path;
        // The name comes from the description, so it is joined to the folder by a function that
        // can refuse it. On refusal the picture property stays unset and a message is added, while
        // the set-up goes on.
        if (symbol_tables::JoinInsideFolder(COVDirectoryInfo::DataDirectory(2), desc.GetName(), "bmp", path))
            PutText(fill, kFillPicture, path);
        else
            AddSetupMessage(symbol_tables::NotFoundMessage(path));
        break;
    }
    // The remaining styles need no more than the colours and the style already written.
    default:
        break;
    }
}

// --- Point symbols -------------------------------------------------------------------------

int CRenderer::SetPointSymbol(COleDispatchDriver& symbol, const CPtSymDesc* desc, int placement, int value9,
                              int value10, int value11)
{
    // Null simply means no such symbol; the component's object is left alone.
    if (desc == nullptr)
        return 0;
    const double size = ConvertLength(desc->GetSize(), desc->GetSizeUnits());
    const double noSecondSize = DBL_MAX;
    // Units are set just for the three kinds that are handled below, so a description of another
    // kind changes nothing on the symbol before 0 is returned.
    if (dynamic_cast<const CPicSymDesc*>(desc) || dynamic_cast<const CMarkerDesc*>(desc) ||
        dynamic_cast<const CTTFSymDesc*>(desc))
        SetSymbolSizeUnits(symbol, desc->GetSizeUnits());

    if (const auto* picture = dynamic_cast<const CPicSymDesc*>(desc)) {
        CString path;
        // The result is not tested because SetPictureSymbol checks the path itself and reports it
        // when it is unusable.
        symbol_tables::JoinInsideFolder(m_strSymbolDirectory, picture->GetFileName(), nullptr, path);
        // -1 means that no replacement was asked for. Only metafile descriptions can change the
        // two values, and only for the options they have switched on.
        long replacementColor = -1;
        long replacementWidth = -1;
        if (const auto* metafile = dynamic_cast<const CWMFSymDesc*>(desc)) {
            if (metafile->GetDoReplaceColor())
                replacementColor = ColorValue(metafile->GetReplacementColor());
            if (metafile->GetDoReplaceWidths())
                replacementWidth = metafile->GetReplacementWidth();
        }
        // The null line and fill make SetPictureSymbol write an undrawn line and an empty fill.
        SetPictureSymbol(symbol, path, placement, nullptr, nullptr, size, noSecondSize, value9, value10, value11,
                         replacementColor, replacementWidth);
        return 1;
    }
    if (const auto* marker = dynamic_cast<const CMarkerDesc*>(desc)) {
        SetMarkerSymbol(symbol, MapMarkerStyle(marker->GetStyle()), placement, marker->GetLineDesc(),
                        marker->GetFillDesc(), size, noSecondSize, value9, value10, value11);
        return 1;
    }
    if (const auto* trueType = dynamic_cast<const CTTFSymDesc*>(desc)) {
        SetTrueTypeSymbol(symbol, trueType->GetFaceName(), trueType->GetBold(), trueType->GetCharIndex(), placement,
                          ColorValue(trueType->GetColor()), size, noSecondSize, value9, value10, value11);
        return 1;
    }
    // A description of some other kind: nothing was written to the symbol.
    return 0;
}

void CRenderer::SetMarkerSymbol(COleDispatchDriver& symbol, int markerCode, int placement, const CLineDesc* line,
                                const CFillDesc* fill, double size, double secondSize, int value9, int value10,
                                int value11)
{
    PutPlacement(symbol, kKindMarker, placement, value9, value10, value11);
    PutLong(symbol, kSymbolMarkerStyle, markerCode);
    PutSizes(*this, symbol, size, secondSize);
    COleDispatchDriver fillObject = GetObject(symbol, kSymbolFill);
    // Fill goes before line, so a filled marker's fore colour takes the free record colour binding
    // and its outline stays constant. With no fill the binding passes to the outline, since
    // SetFillFromDesc does not use it up in that case.
    SetFillFromDesc(fillObject, fill);
    COleDispatchDriver lineObject = GetObject(symbol, kSymbolLine);
    SetLineFromDesc(lineObject, line);
}

void CRenderer::SetPictureSymbol(COleDispatchDriver& symbol, const char* path, int placement, const CLineDesc* line,
                                 const CFillDesc* fill, double size, double secondSize, int value9, int value10,
                                 int value11, long replacementColor, long replacementWidth)
{
    // Set even when the picture turns out to be missing: the message reports the file, and the
    // rest of the symbol is still written.
    PutPlacement(symbol, kKindPicture, placement, value9, value10, value11);
    // Pictures come from the symbol folder only: a name that leads out of it is reported as
    // a file that is not there.
    if (symbol_tables::IsInsideFolder(m_strSymbolDirectory, path) && symbol_tables::FileExists(path))
        PutText(symbol, kSymbolPicture, path);
    else
        AddSetupMessage(symbol_tables::NotFoundMessage(path));

    // The map below needs a value even when no replacement was asked for, so -1 becomes 0.
    if (replacementColor == -1)
        replacementColor = 0;
    COleDispatchDriver colorSwitch = GetObject(symbol, kSymbolColorSwitch);
    // The switch object may be absent, in which case the driver holds no pointer and the colour is
    // left out.
    if (colorSwitch.m_lpDispatch) {
        PutLong(colorSwitch, 5, 0);
        COleDispatchDriver colorMap = GetObject(symbol, kSymbolReplacementColor);
        // Bound without asking SetRecordColor, so a picture follows the record even if the binding
        // has already been given away or is suppressed. The flag is set next, so that a line or
        // fill written afterwards stays constant.
        SetColorMap(colorMap, kMapField, kCustomColorField, replacementColor);
        m_bCustomColorBound = 1;
    }
    // Only negative values mean no replacement; a width of 0 is passed on.
    if (replacementWidth >= 0) {
        COleDispatchDriver widthSwitch = GetObject(symbol, kSymbolWidthSwitch);
        if (widthSwitch.m_lpDispatch) {
            PutLong(widthSwitch, 5, 0);
            COleDispatchDriver widthMap = GetObject(symbol, kSymbolReplacementWidth);
            SetIntegerMap(widthMap, kMapConstantWidth, nullptr, replacementWidth);
        }
    }

    PutSizes(*this, symbol, size, secondSize);
    COleDispatchDriver lineObject = GetObject(symbol, kSymbolLine);
    // The line comes before the fill here, unlike in SetMarkerSymbol. Once the colour has been
    // bound above, the order makes no difference to it.
    SetLineFromDesc(lineObject, line);
    COleDispatchDriver fillObject = GetObject(symbol, kSymbolFill);
    SetFillFromDesc(fillObject, fill);
}

void CRenderer::SetTrueTypeSymbol(COleDispatchDriver& symbol, const char* faceName, BOOL bold, int character,
                                  int placement, long color, double size, double secondSize, int value9, int value10,
                                  int value11)
{
    PutPlacement(symbol, kKindTrueType, placement, value9, value10, value11);

    FONTDESC desc;
    desc.lpstrName = faceName ? faceName : "";
    // The font size is an OLE currency value, which counts in ten-thousandths: 120000 stands for
    // 12 points. The symbol's own size is sent separately by PutSizes.
    desc.cySize.int64 = 12 * 10000;
    desc.sWeight = static_cast<SHORT>(bold ? FW_BOLD : FW_NORMAL);
    desc.sCharset = 0;
    IDispatch* font = OleCreateFontDispatch(&desc);
    symbol.SetProperty(kSymbolFont, VT_DISPATCH, font);
    // OleCreateFontDispatch hands over a reference that belongs to this method. It is dropped once
    // the property has been put; releasing it sooner would pass a dead object.
    font->Release();

    // The character index shares the property that holds the marker code for markers; the kind
    // written by PutPlacement tells which of the two it is.
    PutLong(symbol, kSymbolMarkerStyle, character);
    COleDispatchDriver colorMap = GetObject(symbol, kSymbolColor);
    // Binds the glyph to the record's colour directly and leaves the flag as it was, so a symbol
    // set up later can still take the binding through SetRecordColor.
    SetColorMap(colorMap, kMapField, kCustomColorField, color);
    PutSizes(*this, symbol, size, secondSize);
    COleDispatchDriver lineObject = GetObject(symbol, kSymbolLine);
    {
        // Same reason as in SetLineFromDesc: the undrawn outline must not take the record colour.
        // The inner block ends the suppression as soon as the line is written.
        CFlagScope suppressed(m_bCustomColorSuppressed);
        SetLineSymbol(lineObject, kNoLineStyle, 0, 0, 0.0, 0);
    }
    COleDispatchDriver fillObject = GetObject(symbol, kSymbolFill);
    PutLong(fillObject, kFillStyle, symbol_tables::FillNone);
}

// --- Spectra -------------------------------------------------------------------------------

void CRenderer::SetSpectrumColors(const CSpectrumAttributes& spectrum, COleDispatchDriver& colorMap)
{
    // One datum or none makes no spectrum, and the colours already in the map stay in force.
    if (spectrum.GetDatumCount() < 2)
        return;
    // Has to come before the AddColor calls below, which would otherwise add to the entries of an
    // earlier spectrum.
    ClearColors(colorMap);
    PutLong(colorMap, 7, spectrum.IsInterpolated() ? kMapSpectrumInterpolated : kMapSpectrum);
    // The component gets the field under the short name that the entity description yields, not
    // the name stored in the spectrum.
    const CString field = ShortFieldName(m_pEntityDesc, spectrum.GetField());
    PutText(colorMap, 1, field);
    PutLong(colorMap, 4, spectrum.GetOption1());
    PutLong(colorMap, 5, spectrum.GetOption2());
    for (int i = 0; i < spectrum.GetDatumCount(); ++i) {
        const CSpectrumDatum* datum = spectrum.GetDatumAt(i);
        const long color = SpectrumColor(datum->GetColor());
        // Two marker values stand for below and above the range and go to properties of their own;
        // every other datum becomes an entry of the map. Data of below, 10, 20, 30 and above give
        // one property put each for the two ends and three AddColor calls.
        if (datum->GetValue() == ENTIVEL_SPECTRUM_BELOW)
            PutLong(colorMap, 2, color);
        else if (datum->GetValue() == ENTIVEL_SPECTRUM_ABOVE)
            PutLong(colorMap, 3, color);
        else
            AddColor(colorMap, datum->GetValue(), color);
    }
}

void CRenderer::SetSpectrum(const CSpectrumAttributes& spectrum, COleDispatchDriver& colorSource)
{
    SetSpectrumColors(spectrum, colorSource);
}

void CRenderer::SetMarkerSpectrum(const CSpectrumAttributes& spectrum, COleDispatchDriver& symbol)
{
    // The two helpers fetch their colour object only when called, so a symbol kind that does not
    // use a part never touches it.
    auto lineBodyColors = [&] {
        COleDispatchDriver colors = LineColors(symbol);
        SetSpectrumColors(spectrum, colors);
    };
    auto fillColors = [&] {
        COleDispatchDriver colors = FillColors(symbol);
        SetSpectrumColors(spectrum, colors);
    };
    // The kind is read back from the component, so the symbol must have been set up before the
    // spectrum is applied.
    switch (GetLong(symbol, kSymbolKind)) {
    case kKindMarker: {
        // Markers drawn as outlines only take the spectrum on their line.
        const long code = GetLong(symbol, kSymbolMarkerStyle);
        // These are component codes, after MapMarkerStyle: 28 still colours the fill, 29 colours
        // the line.
        if (code == 12 || code == 13 || code > 28)
            lineBodyColors();
        else
            fillColors();
        break;
    }
    // Both parts get the spectrum, whichever of them is drawn.
    case kKindTrueType:
        lineBodyColors();
        fillColors();
        break;
    case kKindPicture: {
        COleDispatchDriver colors = GetObject(symbol, kSymbolReplacementColor);
        // As in SetPictureSymbol, the object may be absent; the picture then keeps its own
        // colours.
        if (colors.m_lpDispatch)
            SetSpectrumColors(spectrum, colors);
        break;
    }
    default:
        break;
    }
}

void CRenderer::SetDefaultSpectrum(const CSpectrumAttributes& spectrum, const CSymbolDesc* desc)
{
    // Applies to the default renderer and shape types below 5 only; anything else returns without
    // a change.
    if (desc == nullptr || desc->GetType() != mpRenderDefault || m_nShapeType >= 5)
        return;
    // FALSE because GetInterface lends its pointer; an automatic release here would take away a
    // reference that this method does not own.
    COleDispatchDriver component(GetInterface(), FALSE);
    COleDispatchDriver symbol = GetObject(component, 5);
    if (m_nShapeType == 0) {
        // Point shapes have their symbol under 7, apart from the main one under 5. It gets the
        // spectrum first, and the main symbol's line then gets it as well.
        COleDispatchDriver pointSymbol = GetObject(component, 7);
        SetMarkerSpectrum(spectrum, pointSymbol);
    }
    // Shape types 0 and 1 colour the line, 2 to 4 the fill.
    COleDispatchDriver colors = m_nShapeType <= 1 ? LineColors(symbol) : FillColors(symbol);
    SetSpectrumColors(spectrum, colors);
}

// --- Text ----------------------------------------------------------------------------------

void CRenderer::InitTextFont(IDispatch*& font, double& height, double& rotation, long& textColor, long& borderColor,
                             long& fillColor, const CTextAttributes* text)
{
    CString face;
    // The default face comes from the string resource, with Arial if that cannot be loaded. It
    // stays in use when the attributes are null or name no face.
    if (!face.LoadString(10056))
        face = "Arial";
    FONTDESC desc;
    desc.cySize.int64 = 12 * 10000;
    desc.sWeight = FW_NORMAL;
    desc.sCharset = 0;
    if (text == nullptr) {
        // Without attributes only height, border and fill are reset. rotation and textColor keep
        // what the caller put in, and SetTextFont relies on that.
        height = 0.0;
        borderColor = 0;
        fillColor = 0;
    } else {
        const CString own = text->GetFaceName();
        if (!own.IsEmpty())
            face = own;
        const int style = text->GetStyle();
        // The style is a set of bits, so several can hold at once. Bold is expressed as a weight,
        // the others as flags of the font description.
        if (style & CTextAttributes::Bold)
            desc.sWeight = FW_BOLD;
        desc.fItalic = (style & CTextAttributes::Italic) ? TRUE : FALSE;
        desc.fUnderline = (style & CTextAttributes::Underline) ? TRUE : FALSE;
        desc.fStrikethrough = (style & CTextAttributes::StrikeOut) ? TRUE : FALSE;
        textColor = ColorValue(text->GetTextColor());
        borderColor = ColorValue(text->GetBorderColor());
        fillColor = ColorValue(text->GetBackgroundColor());
        rotation = text->GetAngle();
        height = ConvertLength(text->GetHeight(), text->GetUnits());
    }
    // Taken only after the last assignment to face, since assigning could move the buffer; face
    // must also live until the font has been created.
    desc.lpstrName = face.GetString();
    // On entry font must be null or a reference the caller owns, because it is released here. The
    // new font replaces it and is the caller's to release.
    if (font)
        font->Release();
    font = OleCreateFontDispatch(&desc);
}

void CRenderer::SetTextFont(IDispatch*& font, double& height, int& angle, DWORD& color, DWORD& further1,
                            DWORD& further2, const CTextAttributes* text)
{
    // Seeded with the caller's angle, and the next variable with its colour, so that null
    // attributes hand both back unchanged.
    double rotation = angle;
    long textColor = static_cast<long>(static_cast<LONG>(color));
    long border = 0;
    long background = 0;
    InitTextFont(font, height, rotation, textColor, border, background, text);
    // The fraction is cut off, not rounded: 12.7 becomes 12.
    angle = static_cast<int>(rotation);
    color = static_cast<DWORD>(textColor);
    // The background goes out first and the border second, the reverse of the order in
    // InitTextFont's parameters.
    further1 = static_cast<DWORD>(background);
    further2 = static_cast<DWORD>(border);
}

// --- The default symbol --------------------------------------------------------------------

BOOL CRenderer::SetDefaultSymbol(const CRenderDefault* desc, int geometryType)
{
    if (desc == nullptr)
        return FALSE;
    COleDispatchDriver component(GetInterface(), FALSE);
    // The main symbol. Its line and fill are fetched here and written first; the point symbols may
    // then go onto the same object.
    COleDispatchDriver symbol = GetObject(component, 5);
    COleDispatchDriver line = GetObject(symbol, kSymbolLine);
    COleDispatchDriver fill = GetObject(symbol, kSymbolFill);

    const CEntitySymDesc* entitySymbol = desc->GetDefaultSymbol();
    const CLineDesc* lineDesc = entitySymbol->GetLineDesc();
    const CFillDesc* fillDesc = entitySymbol->GetFillDesc();
    // Fill before line, so the fill is first in turn for the record colour and the line gets it
    // only when there is no fill.
    SetFillFromDesc(fill, fillDesc);
    SetLineFromDesc(line, lineDesc);
    // Looks at the pointers only: a line description whose style is mpLineNone still counts as a
    // line.
    const bool hasLineOrFill = lineDesc != nullptr || fillDesc != nullptr;
    PutShort(component, 2, static_cast<short>(lineDesc ? lineDesc->GetSpline() : 0));

    struct PointSymbol
    {
        const CPtSymDesc* desc;
        int placement;
    };
    const CPtSymDesc* centre = entitySymbol->GetCenterPtSymDesc();
    // Each entry pairs a point symbol with its placement code. The centre symbol has two codes, 32
    // when its own placement is 4 and 16 otherwise; the null test comes first because the centre
    // may be missing.
    const PointSymbol points[] = {
        {entitySymbol->GetAllPtsSymDesc(), 4},
        {entitySymbol->GetFirstPtSymDesc(), 1},
        {centre, centre && centre->GetPlacement() == 4 ? 32 : 16},
        {entitySymbol->GetLastPtSymDesc(), 2},
    };
    // Point symbols of lines and areas that draw a line or fill of their own go on the
    // component's second symbol object; so do all point symbols of geometry type 5.
    const bool onPointObject = (geometryType != 0 && hasLineOrFill) || geometryType == 5;
    // All existing entries are written to one object, in table order, so properties set by a later
    // one replace those of an earlier one. With geometry type 1 and a line they go to object 7 and
    // leave the main symbol alone; with geometry type 0 they go onto the main symbol itself, fill
    // or not.
    for (const PointSymbol& point : points) {
        if (point.desc == nullptr)
            continue;
        if (onPointObject) {
            COleDispatchDriver pointSymbol = GetObject(component, 7);
            SetPointSymbol(pointSymbol, point.desc, point.placement, 0, 0, 1);
        } else {
            SetPointSymbol(symbol, point.desc, point.placement, 0, 0, 1);
        }
    }

    if (desc->UsesSpectrum()) {
        // Comes after the point symbols for two reasons: SetMarkerSpectrum reads their kind back,
        // and the spectrum has to replace the plain colours just written.
        SetDefaultSpectrum(*desc->GetSpectrumAttributes(), desc);
        PutBool(component, 1, TRUE);
    }
    return TRUE;
}

// The contour, fault, grid and symbol-library copies into their components.
#include "renderers/ContourRenderer.h"
#include "renderers/FaultRenderer.h"
#include "renderers/GridRenderer.h"
#include "renderers/SymbolLibraryRenderer.h"

#include "renderers/SymbolCalls.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/SymbolLibrary.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/kestrane/OVDirectoryInfo.h"
#include "siblings/sorvik/PathFunctions.h"

#include <cfloat>
#include <memory>

using namespace symbol_calls;

namespace {

// Members of the class lists and class symbols.
constexpr DISPID kClassCount = 1;
// These ids are dispatch member numbers, so they mean something only on a class symbol or text
// symbol object. Other objects reuse the same numbers for other members, which is why literal ids
// such as 5 or 3 stand beside these names below.
constexpr DISPID kSymbolKind = 6;
constexpr DISPID kSymbolFont = 12;
constexpr DISPID kSymbolTextField = 2;
constexpr DISPID kSymbolNumberFormat = 5;
constexpr DISPID kSymbolRectCondition = 15;
constexpr DISPID kSymbolSize = 16;
constexpr DISPID kSymbolFill = 18;
constexpr DISPID kSymbolLine = 19;
constexpr DISPID kSymbolCondition = 20;
constexpr DISPID kSymbolColor = 26;
constexpr DISPID kSymbolRotation = 27;

constexpr long kKindText = 2;
// The value is above the largest positive LONG, so it is written as unsigned and cast. The
// component receives a negative 32-bit number with the same bits.
constexpr LONG kLevelCondition = static_cast<LONG>(0x8000000Cu);
constexpr long kFaultTypeCondition = 0x20000002;

// A condition: comparison code, field and up to three values.
void SetCondition(COleDispatchDriver& condition, long code, const char* field, const COleVariant* first = nullptr,
                  const COleVariant* second = nullptr, const COleVariant* step = nullptr)
{
    // The code is put on every call, even when it is 0. The field and the three values are put
    // only when given, so a null argument leaves that member of the condition as it was.
    PutLong(condition, 5, code);
    if (field)
        PutText(condition, 1, field);
    if (first)
        condition.SetProperty(2, VT_VARIANT, *first);
    if (second)
        condition.SetProperty(3, VT_VARIANT, *second);
    if (step)
        condition.SetProperty(4, VT_VARIANT, *step);
}

// Selects the levels that start at from and repeat every step with no upper end, since DBL_MAX
// stands as the second value. With from 100 and step 50 that means 100, 150, 200 and so on.
void SetLevelCondition(COleDispatchDriver& symbol, const char* field, double from, double step)
{
    COleDispatchDriver condition = CRenderer::GetObject(symbol, kSymbolCondition);
    const COleVariant first(from);
    const COleVariant second(DBL_MAX);
    const COleVariant every(step);
    SetCondition(condition, kLevelCondition, field, &first, &second, &every);
}

// The look of a text symbol that PutFont gives back.
struct TextLook
{
    // The height needs no further conversion, so callers put it straight into the symbol's size.
    double height = 0.0; ///< display units
    int angle = 0;
    DWORD color = 0;
};

// Puts an OLE font made of attributes into a text symbol.
TextLook PutFont(CRenderer& renderer, COleDispatchDriver& text, const CTextAttributes* attributes)
{
    TextLook look;
    IDispatch* font = nullptr;
    DWORD further1 = 0;
    DWORD further2 = 0;
    // The font, the look and two further values come back through reference arguments. The two
    // further values are dropped here, because no caller in this group of renderers needs them.
    renderer.SetTextFont(font, look.height, look.angle, look.color, further1, further2, attributes);
    text.SetProperty(kSymbolFont, VT_DISPATCH, font);
    // SetTextFont hands over a reference, and this function owns it until the property has been
    // put. Releasing it earlier could destroy the font before the symbol has it, and a null font
    // has nothing to release.
    if (font)
        font->Release();
    return look;
}

// A distance in unit converted into the display length unit: only when there is a display
// unit, the distance's unit is a map length too, and the two differ.
double ConvertSpacing(const CTLengthUnit* display, double length, const CTLengthUnit* unit)
{
    // The null tests have to come first because the later terms dereference both units. Any
    // failing term returns the number untouched.
    if (!display || unit == nullptr || !unit->isMapLength() || !display->isMapLength() || *unit == *display)
        return length;
    // Goes through metres. A distance of 1000 feet with metres as the display unit becomes 304.8.
    return display->lengthInUnits(unit->lengthInMeters(length));
}

} // namespace

// --- Contours --------------------------------------------------------------------------------

namespace {

// What differs between the index labels and the regular labels, so that one lambda can write both.
// labelObject is the component member holding the label: 4 for index contours, 3 for regular ones.
struct ContourLabels
{
    DISPID labelObject;
    const CTextAttributes* font;
    int digits;
    double distance;
    double minZ;
    double step;
};

} // namespace

int CContourRenderer::CopyContours(const CRenderContour& desc)
{
    // The same short name feeds both the level conditions and the text field of the labels, so the
    // labels show the column that the classes are chosen by.
    const CString zField = ShortFieldName(m_pEntityDesc, desc.GetZColumnName());
    PutShort(m_Component, 6, static_cast<short>(desc.GetSpline()));

    COleDispatchDriver classes = GetObject(m_Component, 2);
    // Both classes are added before either is filled. Only the index class gets a level condition;
    // the regular class is left without one and so takes what remains.
    COleDispatchDriver index = AddItem(classes);
    COleDispatchDriver regular = AddItem(classes);

    // Labels of one class: a text symbol showing the level, every distance along the line.
    auto writeLabels = [&](const ContourLabels& labels) {
        COleDispatchDriver label = GetObject(m_Component, labels.labelObject);
        COleDispatchDriver text = GetObject(label, 2);
        PutLong(text, kSymbolKind, kKindText);
        PutText(text, kSymbolTextField, zField);
        const TextLook look = PutFont(*this, text, labels.font);
        CString format;
        // The doubled percent sign survives as a literal one, so 2 digits give the text "%.2f",
        // which the component then uses as its number format.
        format.Format("%%.%df", labels.digits);
        PutText(text, kSymbolNumberFormat, format);
        COleDispatchDriver heights = GetObject(text, kSymbolSize);
        SetConstantNumber(heights, look.height);
        COleDispatchDriver line = GetObject(text, kSymbolLine);
        // The line and the fill of the text both take the font's colour, so the whole label is
        // drawn in one colour whichever of the two the component uses.
        SetLineSymbol(line, 0, 0, 0, 0.0, static_cast<long>(look.color));
        COleDispatchDriver fill = GetObject(text, kSymbolFill);
        SetColorSource(fill, static_cast<long>(look.color));
        COleDispatchDriver spacing = GetObject(label, 3);
        // The label distance is a map length in the contour's own spacing units, unlike the text
        // height, which PutFont has already given in display units.
        SetConstantNumber(spacing, ConvertSpacing(m_pDisplayLengthUnit.get(), labels.distance, desc.GetSpacingUnits()));
        // The label has its own condition besides that of its class, so labels can be sparser than
        // the lines they sit on.
        SetLevelCondition(text, zField, labels.minZ, labels.step);
    };

    // Index contours: every index interval from the index base, the first colour of the set-up.
    SetLevelCondition(index, zField, desc.GetIndexMinZ(), desc.GetIndexDeltaZ());
    COleDispatchDriver indexFill = GetObject(index, kSymbolFill);
    SetFillFromDesc(indexFill, nullptr);
    COleDispatchDriver indexLine = GetObject(index, kSymbolLine);
    SetLineSymbol(indexLine, 0, 0, 0, desc.GetIndexWeight(), static_cast<long>(desc.GetIndexColor()));
    // A missing font is what switches index labels off. The label step is the index interval times
    // the multiplier: an interval of 50 with multiplier 2 labels every 100, starting at the index
    // base.
    if (desc.GetIndexLabelFont())
        writeLabels({4, desc.GetIndexLabelFont(), desc.GetIndexLabelDigits(), desc.GetIndexLabelDistance(),
                     desc.GetIndexMinZ(), desc.GetIndexDeltaZ() * desc.GetIndexLabelMultiplier()});

    // Regular contours: every other line; their colour binds the record colour again.
    m_bCustomColorBound = 0;
    COleDispatchDriver regularLine = GetObject(regular, kSymbolLine);
    SetLineSymbol(regularLine, 0, 0, 0, desc.GetRegularWeight(), static_cast<long>(desc.GetRegularColor()));
    COleDispatchDriver regularFill = GetObject(regular, kSymbolFill);
    SetFillFromDesc(regularFill, nullptr);
    // Regular labels need both the switch and a font, and they start from their own lowest level
    // instead of the index base.
    if (desc.LabelRegularContours() && desc.GetRegularLabelFontInfo())
        writeLabels({3, desc.GetRegularLabelFontInfo(), desc.GetRegularLabelDigits(), desc.GetRegularLabelDistance(),
                     desc.GetRegularLabelMinZ(), desc.GetRegularLabelDeltaZ() * desc.GetRegularLabelMultiplier()});

    // Runs last so that the spectrum goes in after the constant line colours put above. The count
    // is read from the list itself, so index and regular classes are both covered. The spectrum
    // attributes must exist whenever UsesSpectrum is true.
    if (desc.UsesSpectrum()) {
        const long count = GetLong(classes, kClassCount);
        for (long i = 0; i < count; ++i) {
            COleDispatchDriver symbol = Item(classes, i);
            COleDispatchDriver line = GetObject(symbol, kSymbolLine);
            COleDispatchDriver paint = GetObject(line, 2);
            COleDispatchDriver colors = GetObject(paint, 3);
            SetSpectrum(*desc.GetSpectrumAttributes(), colors);
        }
    }
    return 1;
}

// --- Faults ----------------------------------------------------------------------------------

int CFaultRenderer::CopyFaults(const CRenderFault& desc)
{
    const CLineDesc* lineDesc = desc.GetLineDesc();
    const CFillDesc* fillDesc = desc.GetFillDesc();
    // Either description may be null. Without a line description the faults are drawn without
    // spline smoothing.
    const short spline = static_cast<short>(lineDesc ? lineDesc->GetSpline() : 0);
    // Serves the base fault symbol and all three classes, so they share one line and fill. The
    // spline setting belongs to the component, not to the symbol; repeated calls write the same
    // value again.
    auto writeSymbol = [&](COleDispatchDriver& symbol) {
        COleDispatchDriver fill = GetObject(symbol, kSymbolFill);
        SetFillFromDesc(fill, fillDesc);
        COleDispatchDriver line = GetObject(symbol, kSymbolLine);
        SetLineFromDesc(line, lineDesc);
        PutShort(m_Component, 8, spline);
    };
    // The decorations draw with the fault's line; a fault without one decorates with a thin
    // solid black line.
    const CLineDesc thinBlack(mpLineSolid, 0, 1);
    auto decorationLine = [&](COleDispatchDriver& decoration, const CLineDesc& line) {
        COleDispatchDriver symbol = GetObject(decoration, 6);
        COleDispatchDriver target = GetObject(symbol, kSymbolLine);
        SetLineFromDesc(target, &line);
    };
    // Converts first and divides afterwards, so a spacing of 1000 with divisor 4 gives 250 in
    // display units. The name is used only in the message.
    auto spacingOf = [&](const CRenderFault::Decoration& side, const char* name) {
        double divisor = side.divisor;
        if (divisor == 0.0) {
            CString message;
            message.Format("The %s decoration spacing divisor is 0; 1 is used.", name);
            AddSetupMessage(message);
            divisor = 1.0;
        }
        return ConvertSpacing(m_pDisplayLengthUnit.get(), side.spacing, &side.spacingUnits) / divisor;
    };

    COleDispatchDriver faultSymbol = GetObject(m_Component, 2);
    writeSymbol(faultSymbol);
    m_bCustomColorBound = 0;

    // The plain name is the fallback when there is no entity, no table or no such column.
    // Otherwise the table's own name for the column is used, so that the conditions match the
    // data.
    CString typeField = "Type";
    if (const CTableDesc* table = m_pEntityDesc ? m_pEntityDesc->GetTableDesc() : nullptr) {
        const int found = table->GetFieldIndex("Type (Normal,Reverse)");
        if (found >= 0)
            typeField = table->GetFieldName(found, 0);
    }
    // The three classes are added in a fixed order and their conditions set before any symbol is
    // written. The blocks further down fill these same objects.
    COleDispatchDriver classes = GetObject(m_Component, 3);
    COleDispatchDriver normal = AddItem(classes);
    COleDispatchDriver reverse = AddItem(classes);
    COleDispatchDriver other = AddItem(classes);
    {
        COleDispatchDriver condition = GetObject(normal, kSymbolCondition);
        const COleVariant value("Normal");
        SetCondition(condition, kFaultTypeCondition, typeField, &value);
    }
    {
        COleDispatchDriver condition = GetObject(reverse, kSymbolCondition);
        const COleVariant value("Reverse");
        SetCondition(condition, kFaultTypeCondition, typeField, &value);
    }
    {
        // Code 0 with no field and no values compares nothing, which makes this the class for
        // faults that are neither normal nor reverse.
        COleDispatchDriver condition = GetObject(other, kSymbolCondition);
        SetCondition(condition, 0, nullptr);
    }

    // Normal faults: decorations with a label.
    {
        // Each kind of fault has its own decoration object on the component, 4, 5 and 6, and
        // stores its own number, 0, 1 or 2, in member 7.
        const CRenderFault::Decoration& side = desc.GetNormal();
        COleDispatchDriver decoration = GetObject(m_Component, 4);
        PutShort(decoration, 7, 0);
        writeSymbol(normal);
        PutLong(decoration, 1, side.option);
        COleDispatchDriver label = GetObject(decoration, 5);
        PutLong(label, kSymbolKind, kKindText);
        const TextLook look = PutFont(*this, label, desc.GetLabelFont());
        COleDispatchDriver heights = GetObject(label, kSymbolSize);
        SetConstantNumber(heights, look.height);
        COleDispatchDriver labelFill = GetObject(label, kSymbolFill);
        SetColorSource(labelFill, static_cast<long>(look.color));
        COleDispatchDriver size = GetObject(decoration, 3);
        SetConstantNumber(size, ConvertSizeToDisplay(side.size, side.sizeUnits));
        COleDispatchDriver spacing = GetObject(decoration, 4);
        SetConstantNumber(spacing, spacingOf(side, "normal"));
        // A copy, because the weight is changed below while the description is const and still
        // serves the other symbols.
        CLineDesc line = lineDesc ? *lineDesc : thinBlack;
        // Only a real line description takes the normal fault weight; the substitute keeps its
        // thin weight.
        if (lineDesc)
            line.SetWeight(desc.GetNormalLineWeight());
        decorationLine(decoration, line);
        m_bCustomColorBound = 0;
    }

    // Reverse faults.
    {
        const CRenderFault::Decoration& side = desc.GetReverse();
        COleDispatchDriver decoration = GetObject(m_Component, 5);
        PutShort(decoration, 7, 1);
        writeSymbol(reverse);
        CLineDesc line = lineDesc ? *lineDesc : thinBlack;
        // The reverse line style counts only for render type 6. For other render types the
        // decoration is solid even when the fault line itself is dashed. The weight stays that of
        // the fault line.
        if (lineDesc)
            line.SetStyle(m_nRenderType == 6 ? desc.GetReverseLineStyle() : mpLineSolid);
        decorationLine(decoration, line);
        COleDispatchDriver size = GetObject(decoration, 3);
        SetConstantNumber(size, ConvertSizeToDisplay(side.size, side.sizeUnits));
        COleDispatchDriver spacing = GetObject(decoration, 4);
        SetConstantNumber(spacing, spacingOf(side, "reverse"));
        PutBool(decoration, 2, desc.GetReverseFlag() != 0);
        m_bCustomColorBound = 0;
    }

    // Other faults.
    {
        // Only the number and the class symbol are set here. This kind gets no decoration line,
        // size or spacing.
        COleDispatchDriver decoration = GetObject(m_Component, 6);
        PutShort(decoration, 7, 2);
        writeSymbol(other);
    }
    return 1;
}

// --- Grids -----------------------------------------------------------------------------------

int CGridRenderer::CopyGrid(const CRenderGrid& desc)
{
    // Chooses between two separate paths. Without spectrum display the function returns early,
    // before the grid handle and the colours are put.
    const BOOL spectrumDisplay = desc.GetSpectrumDisplay();
    PutBool(m_Component, 9, spectrumDisplay);

    auto writeMarker = [&](bool withFill) {
        const CMarkerDesc* marker = desc.GetMarkerDesc();
        COleDispatchDriver symbol = GetObject(m_Component, 4);
        // With no marker description the component's symbol keeps what it has.
        if (marker == nullptr)
            return;
        // The marker style goes into the same member that text symbols fill with kKindText, so it
        // decides what kind of symbol this is.
        PutLong(symbol, kSymbolKind, marker->GetStyle());
        SetSymbolSizeUnits(symbol, marker->GetSizeUnits());
        COleDispatchDriver size = GetObject(symbol, kSymbolSize);
        SetConstantNumber(size, ConvertSizeToDisplay(marker->GetSize(), marker->GetSizeUnits()));
        // The marker takes its main colour from its line description. Without one, no colour is
        // put.
        if (const CLineDesc* line = marker->GetLineDesc()) {
            COleDispatchDriver colors = GetObject(symbol, kSymbolColor);
            SetColorMap(colors, kMapConstant, nullptr, static_cast<long>(line->GetColor()));
        }
        // The fill colour needs all three: a caller that wants it, marker fill 1 and a fill
        // description. The spectrum path passes false, so there a constant fill colour is not put
        // over the markers.
        if (withFill && desc.GetMarkerFill() == 1 && marker->GetFillDesc()) {
            COleDispatchDriver fill = GetObject(symbol, kSymbolFill);
            COleDispatchDriver colors = GetObject(fill, 3);
            SetColorMap(colors, kMapConstant, nullptr, static_cast<long>(marker->GetFillDesc()->GetForeColor()));
        }
    };
    // A text symbol of the grid: kind, font, colour, height and rotation from text attributes.
    auto writeText = [&](COleDispatchDriver& text, const CTextAttributes& attributes) {
        PutLong(text, kSymbolKind, kKindText);
        const TextLook look = PutFont(*this, text, &attributes);
        COleDispatchDriver colors = GetObject(text, kSymbolColor);
        SetColorMap(colors, kMapConstant, nullptr, static_cast<long>(look.color));
        COleDispatchDriver heights = GetObject(text, kSymbolSize);
        SetConstantNumber(heights, look.height);
        COleDispatchDriver rotations = GetObject(text, kSymbolRotation);
        SetConstantNumber(rotations, look.angle);
    };
    auto writeLabelFlag = [&] {
        PutBool(m_Component, 12, desc.GetLabelFlag());
        // The two label options are put only when the flag is off; when it is on, the component
        // keeps its own values for them.
        if (!desc.GetLabelFlag()) {
            PutLong(m_Component, 16, desc.GetLabelOption(0));
            PutLong(m_Component, 17, desc.GetLabelOption(1));
        }
    };

    const int mode = desc.GetDisplayMode();
    if (!spectrumDisplay) {
        PutBool(m_Component, 10, TRUE);
        if (mode == 2) {
            PutLong(m_Component, 15, 2);
            PutBool(m_Component, 22, desc.GetMarkerFill() == 0);
            writeMarker(true);
        } else if (mode == 1 || mode == 3) {
            COleDispatchDriver symbol = GetObject(m_Component, 3);
            // Worked out for both modes but used only in mode 3, where it goes both into the
            // symbol's size and into member 20 of the component.
            const double fixedSize = ConvertSizeToDisplay(desc.GetFixedSize(), desc.GetFixedSizeUnits());
            if (mode == 1) {
                PutLong(m_Component, 15, 1);
            } else {
                COleDispatchDriver size = GetObject(symbol, kSymbolSize);
                SetConstantNumber(size, fixedSize);
            }
            COleDispatchDriver line = GetObject(symbol, kSymbolLine);
            SetLineFromDesc(line, mode == 1 ? desc.GetLineDesc() : desc.GetFixedLineDesc());
            if (mode == 3) {
                PutLong(m_Component, 15, 3);
                PutDouble(m_Component, 20, fixedSize);
            }
        }
        writeLabelFlag();
        // The two label sets are independent. Set 0 uses text object 7 and switch 13, set 1 uses
        // text object 6 and switch 14; note that the object numbers run the opposite way to the
        // switches. A set that is off is not touched.
        for (int which = 0; which < 2; ++which) {
            if (!desc.GetLabelSwitch(which))
                continue;
            COleDispatchDriver text = GetObject(m_Component, which == 0 ? 7 : 6);
            writeText(text, desc.GetSwitchLabelFont(which));
            PutBool(m_Component, which == 0 ? 13 : 14, TRUE);
        }
        return 1;
    }

    if (mode == 1) {
        PutLong(m_Component, 15, 1);
        COleDispatchDriver symbol = GetObject(m_Component, 3);
        COleDispatchDriver line = GetObject(symbol, kSymbolLine);
        SetLineFromDesc(line, desc.GetLineDesc());
        COleDispatchDriver fill = GetObject(symbol, kSymbolFill);
        SetFillFromDesc(fill, nullptr);
    } else if (mode == 2) {
        PutLong(m_Component, 15, 2);
        writeMarker(false);
    } else if (mode == 0) {
        PutLong(m_Component, 15, 0);
        PutBool(m_Component, 10, FALSE);
    }
    if (mode != 0) {
        // Nothing drawn at the nodes means no labels either; the grid and its colours still go.
        PutBool(m_Component, 10, TRUE);
        writeLabelFlag();
        PutLong(m_Component, 18, desc.GetOption18());
        PutBool(m_Component, 23, desc.GetOption23());
        COleDispatchDriver valueLabel = GetObject(m_Component, 5);
        writeText(valueLabel, desc.GetValueLabelFont());
        COleDispatchDriver condition = GetObject(valueLabel, kSymbolRectCondition);
        PutLong(condition, 5, 1);
        PutLong(m_Component, 19, desc.GetValueLabelFont().GetPlacement());
    }

    // The grid goes by the handle that names it in this process, never by its address.
    m_Component.SetProperty(8, VT_VARIANT, COleVariant(static_cast<long>(m_pGrid ? m_pGrid->GetHandle() : 0)));
    // Spectrum display alone is not enough: the description must also say that it uses the
    // spectrum.
    PutBool(m_Component, 11, spectrumDisplay && desc.UsesSpectrum());

    // Dereferenced whether or not UsesSpectrum is true, so a description with spectrum display on
    // must carry spectrum attributes.
    const CSpectrumAttributes& spectrum = *desc.GetSpectrumAttributes();
    COleDispatchDriver colors = GetObject(m_Component, 2);
    // With 197 colours the spectrum is resampled to 200; with 198 or more, or when it is already
    // interpolated, it goes as it is.
    if (!spectrum.IsInterpolated() && spectrum.GetDatumCount() < 198) {
        // A short spectrum goes as 200 evenly spaced colours.
        CSpectrumAttributes interpolated(spectrum);
        // Works on a copy, so the spectrum held by the description keeps its own colours.
        interpolated.InterpolateSpectrum(200);
        SetSpectrum(interpolated, colors);
    } else {
        SetSpectrum(spectrum, colors);
    }
    PutLong(colors, 4, spectrum.GetOption1());
    PutBool(colors, 13, spectrum.GetFlag());
    return 1;
}

// --- Symbol libraries ------------------------------------------------------------------------

int CSymbolLibraryRenderer::CopySymbolLibrary(const CRenderDefault& desc)
{
    const CEntitySymDesc* entitySymbol = desc.GetDefaultSymbol();
    struct Candidate
    {
        const CPtSymDesc* symbol;
        int placement;
    };
    // The order is the order of preference: all points, then first, centre and last. The number
    // beside each is handed to SetPointSymbol as its placement.
    const Candidate candidates[] = {
        {entitySymbol->GetAllPtsSymDesc(), 4},
        {entitySymbol->GetFirstPtSymDesc(), 1},
        {entitySymbol->GetCenterPtSymDesc(), 16},
        {entitySymbol->GetLastPtSymDesc(), 2},
    };
    const CPtSymLibrary* point = nullptr;
    int placement = 0;
    // The first symbol present decides, and the search ends there. If it is not a library symbol
    // the cast gives null, and later candidates are not tried.
    for (const Candidate& candidate : candidates) {
        if (candidate.symbol) {
            point = dynamic_cast<const CPtSymLibrary*>(candidate.symbol);
            placement = candidate.placement;
            break;
        }
    }
    // Leaves before anything is put into the component, and without a set-up message.
    if (point == nullptr)
        return 0;

    // A library that does not load leaves the renderer without symbols: the set-up fails and
    // says which file it wanted.
    CSymbolLibrary library(0, 3);
    if (point->LoadLibrary(library) != CSymbolLibrary::LoadOk) {
        CString message;
        message.Format("Symbol library \"%s\" could not be loaded.",
                       BuildPathName(COVDirectoryInfo::DataDirectory(2), point->GetLibraryName(), "wlb").GetString());
        AddSetupMessage(message);
        return 0;
    }

    const CString keyField = ShortFieldName(m_pEntityDesc, point->GetKeyColumn());
    // A colour of 0 is put when replacement is off, so an unused replacement colour does not reach
    // the component.
    PutLong(m_Component, 3, point->GetDoReplaceColor() ? static_cast<long>(point->GetReplacementColor()) : 0);
    PutDouble(m_Component, 2, ConvertSizeToDisplay(point->GetSize(), point->GetSizeUnits()));

    // The key list gets its field and settings here, before the loop below adds the keys to it.
    COleDispatchDriver keys = GetObject(m_Component, 4);
    PutText(keys, 2, keyField);
    PutLong(keys, 1, 8);
    Call(keys, 6);
    PutBool(keys, 3, TRUE);

    COleDispatchDriver symbols = GetObject(m_Component, 5);
    // Appends an entry's symbol with the library symbol's size and replacements; the index
    // the list gave it, or -1 when the entry has no symbol.
    auto appendSymbol = [&](const CLibraryEntry& entry) -> long {
        // Returning before AddItem matters: otherwise the list would hold an empty symbol.
        const CPtSymDesc* own = entry.GetPointSymbolDesc();
        if (own == nullptr)
            return -1;
        // The entry and its symbol are const and belong to the library, so the changes go into a
        // clone. The clone is freed when the lambda returns; SetPointSymbol must be done with it
        // by then.
        std::unique_ptr<CPtSymDesc> copy(own->Clone());
        copy->SetSize(point->GetSize());
        copy->SetSizeUnits(point->GetSizeUnits());
        // Metafile symbols take the colour and width replacements directly. For TrueType symbols
        // the width replacement flag turns into bold, and the colour is set without asking the
        // replacement flag. Other kinds get only the size.
        if (auto* metafile = dynamic_cast<CWMFSymDesc*>(copy.get())) {
            metafile->SetDoReplaceColor(point->GetDoReplaceColor());
            metafile->SetReplacementColor(point->GetReplacementColor());
            metafile->SetDoReplaceWidths(point->GetDoReplaceWidths());
            metafile->SetReplacementWidth(point->GetReplacementWidth());
        } else if (auto* trueType = dynamic_cast<CTTFSymDesc*>(copy.get())) {
            trueType->SetBold(point->GetDoReplaceWidths());
            trueType->SetColor(point->GetReplacementColor());
        }
        long index = 0;
        COleDispatchDriver symbol = AddItem(symbols, &index);
        SetPointSymbol(symbol, copy.get(), placement, 0, 0, 1);
        return index;
    };

    // Keys name the symbol each entry actually got; an entry without a symbol gets no key and
    // its records fall to the default symbol.
    int pos = 0;
    // pos is the library's cursor: GetFirstEntry sets it and GetNextEntry moves it on, so nothing
    // else in the loop may change it.
    for (const CLibraryEntry* entry = library.GetFirstEntry(pos); entry; entry = library.GetNextEntry(pos)) {
        // The key must use the index from the list, not a count of entries. If the second of three
        // entries has no symbol and the first got 0, the third gets 1, not 2.
        const long index = appendSymbol(*entry);
        if (index < 0)
            continue;
        // InvokeHelper reads its trailing arguments as the VTS string says, without type checks by
        // the compiler. A string and then a long must follow, in that order.
        keys.InvokeHelper(4, DISPATCH_METHOD, VT_EMPTY, static_cast<void*>(nullptr), VTS_BSTR VTS_I4,
                          entry->GetKeyValue(), index);
    }
    // Appended after all keyed symbols and given no key. Its index is not needed, so the result is
    // dropped.
    if (const CLibraryEntry* fallback = library.GetDefaultSymbol())
        appendSymbol(*fallback);
    return 1;
}

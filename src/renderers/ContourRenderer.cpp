// CContourRenderer: the renderer of contours, their index and regular classes and labels.
#include "renderers/ContourRenderer.h"

#include "platform/components/SymbolDispids.h"
#include "renderers/SymbolCalls.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/SymbolLibrary.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/kestrane/OVDirectoryInfo.h"
#include "siblings/sorvik/PathFunctions.h"

#include <cfloat>
#include <memory>

using namespace symbol_calls;
using namespace symbol_dispids;

namespace {

// ProgID, then the DISPIDs of the data directory, the shape code, the render transform and the
// entity flag.
constexpr CComponentRenderer::Members kContour{"ContourRender.Renderer", 8, 5, 7, DISPID_UNKNOWN};

// A level condition on field: from, up to DBL_MAX, every step.
void SetLevelCondition(COleDispatchDriver& symbol, const char* field, double from, double step)
{
    // DBL_MAX leaves the upper end open. From 100 with a step of 50, the condition describes the
    // levels 100, 150, 200 and so on. The variants are named locals because SetCondition takes
    // their addresses.
    COleDispatchDriver condition = CRenderer::GetObject(symbol, kSymbolCondition);
    const COleVariant first(from);
    const COleVariant second(DBL_MAX);
    const COleVariant every(step);
    SetCondition(condition, kLevelCondition, field, &first, &second, &every);
}

// What differs between the labels of index and regular contours. labelObject is the DISPID of the
// label object on the component, 4 for index and 3 for regular contours; minZ and step choose the
// levels that carry a label.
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

CContourRenderer::CContourRenderer() : CComponentRenderer(mpRenderContour, kContour) {}

BOOL CContourRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                             CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                             const CTCoordSys* storage, const CTCoordSys* display)
{
    return SetupCopying(&CContourRenderer::CopyContours, "The render description is not a contour description.",
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

// Writes the two classes in turn, each with its optional labels, and applies the spectrum last,
// because it replaces line colours set before.
int CContourRenderer::CopyContours(const CRenderContour& desc)
{
    // One short name serves the level conditions and the label text, so a label shows the same
    // field that selects its line.
    const CString zField = ShortFieldName(m_pEntityDesc, desc.GetZColumnName());
    PutShort(m_Component, 6, static_cast<short>(desc.GetSpline()));

    COleDispatchDriver classes = GetObject(m_Component, 2);
    // The index class goes in first and gets a level condition. The regular class follows without
    // one, since it stands for the lines that are left.
    COleDispatchDriver index = AddItem(classes);
    COleDispatchDriver regular = AddItem(classes);

    // Labels of one class: a text symbol showing the level, every distance along the line.
    auto writeLabels = [&](const ContourLabels& labels) {
        COleDispatchDriver label = GetObject(m_Component, labels.labelObject);
        COleDispatchDriver text = GetObject(label, 2);
        PutLong(text, kSymbolKind, kKindText);
        PutText(text, kSymbolTextField, zField);
        // The font step also returns the height and colour, which the size, line and fill below
        // need.
        const TextLook look = PutFont(*this, text, labels.font);
        CString format;
        // The doubled percent sign survives formatting as a single one: 2 digits give "%.2f", and
        // 0 digits give "%.0f", a level without decimals.
        format.Format("%%.%df", labels.digits);
        PutText(text, kSymbolNumberFormat, format);
        COleDispatchDriver heights = GetObject(text, kSymbolSize);
        SetConstantNumber(heights, look.height);
        COleDispatchDriver line = GetObject(text, kSymbolLine);
        SetLineSymbol(line, 0, 0, 0, 0.0, static_cast<long>(look.color));
        COleDispatchDriver fill = GetObject(text, kSymbolFill);
        SetColorSource(fill, static_cast<long>(look.color));
        COleDispatchDriver spacing = GetObject(label, 3);
        // The distance is entered in the description's spacing units and converted to the
        // display's length unit before it is stored.
        SetConstantNumber(spacing, ConvertSpacing(m_pDisplayLengthUnit.get(), labels.distance, desc.GetSpacingUnits()));
        // The text has a condition of its own, apart from that of the lines, so labels can be
        // sparser than the contours they belong to.
        SetLevelCondition(text, zField, labels.minZ, labels.step);
    };

    // Index contours: every index interval from the index base, the first colour of the set-up.
    SetLevelCondition(index, zField, desc.GetIndexMinZ(), desc.GetIndexDeltaZ());
    COleDispatchDriver indexFill = GetObject(index, kSymbolFill);
    SetFillFromDesc(indexFill, nullptr);
    COleDispatchDriver indexLine = GetObject(index, kSymbolLine);
    SetLineSymbol(indexLine, 0, 0, 0, desc.GetIndexWeight(), static_cast<long>(desc.GetIndexColor()));
    // Without a font there are no index labels. The multiplier thins them out: with a base of 0,
    // an interval of 50 and a multiplier of 2, lines fall on 0, 50, 100 while labels fall on 0,
    // 100, 200.
    if (desc.GetIndexLabelFont())
        writeLabels({4, desc.GetIndexLabelFont(), desc.GetIndexLabelDigits(), desc.GetIndexLabelDistance(),
                     desc.GetIndexMinZ(), desc.GetIndexDeltaZ() * desc.GetIndexLabelMultiplier()});

    // Regular contours: every other line; their colour binds the record colour again.
    m_bCustomColorBound = 0;
    COleDispatchDriver regularLine = GetObject(regular, kSymbolLine);
    SetLineSymbol(regularLine, 0, 0, 0, desc.GetRegularWeight(), static_cast<long>(desc.GetRegularColor()));
    COleDispatchDriver regularFill = GetObject(regular, kSymbolFill);
    SetFillFromDesc(regularFill, nullptr);
    // Regular labels need both the switch and a font. Their levels start from a label base and
    // label interval of their own, not from those of the index contours.
    if (desc.LabelRegularContours() && desc.GetRegularLabelFontInfo())
        writeLabels({3, desc.GetRegularLabelFontInfo(), desc.GetRegularLabelDigits(), desc.GetRegularLabelDistance(),
                     desc.GetRegularLabelMinZ(), desc.GetRegularLabelDeltaZ() * desc.GetRegularLabelMultiplier()});

    // The spectrum covers index and regular lines alike, replacing the single colours given above;
    // label colours stay as they are. UsesSpectrum may be true only when the description holds
    // spectrum attributes, because the pointer is dereferenced here.
    if (desc.UsesSpectrum()) {
        const long count = GetLong(classes, kClassCount);
        for (long i = 0; i < count; ++i) {
            COleDispatchDriver symbol = Item(classes, i);
            COleDispatchDriver line = GetObject(symbol, kSymbolLine);
            // The colour map lies two levels below the line: line, then paint, then colours.
            COleDispatchDriver paint = GetObject(line, 2);
            COleDispatchDriver colors = GetObject(paint, 3);
            SetSpectrum(*desc.GetSpectrumAttributes(), colors);
        }
    }
    return 1;
}

namespace {

// The sheets make the renderers of the family through the registry of renderer classes.
const bool g_bRegistered = [] {
    CRenderer::RegisterRendererClass(mpRenderContour, [] { return std::make_unique<CContourRenderer>(); });
    return true;
}();

} // namespace

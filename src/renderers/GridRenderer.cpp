// CGridRenderer: the renderer of grids, its markers, mesh and spectrum.
#include "renderers/GridRenderer.h"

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
constexpr CComponentRenderer::Members kGrid{"GridRender.Renderer", 25, 24, DISPID_UNKNOWN, DISPID_UNKNOWN};

} // namespace

CGridRenderer::CGridRenderer() : CComponentRenderer(mpRenderGrid, kGrid)
{
    // Drops any display length unit the base has made, so a new grid renderer starts without one.
    m_pDisplayLengthUnit.reset();
}

// The record set is not used. CopyGrid does the copying through SetupCopying, and it reads m_pGrid
// at that time, so a grid assigned afterwards does not reach the component until the next Setup.
BOOL CGridRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                          CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                          const CTCoordSys* storage, const CTCoordSys* display)
{
    return SetupCopying(&CGridRenderer::CopyGrid, "The render description is not a grid description.",
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

// Takes one of two roads. Without the spectrum display it writes the mesh or markers and the
// switched labels, then returns before the grid handle and the colours. With it, the nodes and
// value labels are written first, then the handle and the spectrum. Both roads return 1.
int CGridRenderer::CopyGrid(const CRenderGrid& desc)
{
    const BOOL spectrumDisplay = desc.GetSpectrumDisplay();
    PutBool(m_Component, 9, spectrumDisplay);

    // Fills the marker symbol in member 4. Without a marker description the symbol is left as it
    // stands.
    auto writeMarker = [&](bool withFill) {
        const CMarkerDesc* marker = desc.GetMarkerDesc();
        COleDispatchDriver symbol = GetObject(m_Component, 4);
        if (marker == nullptr)
            return;
        PutLong(symbol, kSymbolKind, marker->GetStyle());
        SetSymbolSizeUnits(symbol, marker->GetSizeUnits());
        COleDispatchDriver size = GetObject(symbol, kSymbolSize);
        SetConstantNumber(size, ConvertSizeToDisplay(marker->GetSize(), marker->GetSizeUnits()));
        // The marker's outline colour comes from its line description, as one constant colour;
        // without a line the colour is not written.
        if (const CLineDesc* line = marker->GetLineDesc()) {
            COleDispatchDriver colors = GetObject(symbol, kSymbolColor);
            SetColorMap(colors, kMapConstant, nullptr, static_cast<long>(line->GetColor()));
        }
        // The fill colour needs three things at once: the caller's consent, a marker fill of
        // exactly 1 and a fill description.
        if (withFill && desc.GetMarkerFill() == 1 && marker->GetFillDesc()) {
            COleDispatchDriver fill = GetObject(symbol, kSymbolFill);
            COleDispatchDriver colors = GetObject(fill, 3);
            SetColorMap(colors, kMapConstant, nullptr, static_cast<long>(marker->GetFillDesc()->GetForeColor()));
        }
    };
    // A text symbol of the grid: kind, font, colour, height and rotation from text attributes.
    auto writeText = [&](COleDispatchDriver& text, const CTextAttributes& attributes) {
        PutLong(text, kSymbolKind, kKindText);
        // The look returned here supplies the colour, height and angle below, so the font has to
        // be written first.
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
        // The two label options are written only while the flag is off; with the flag on, members
        // 16 and 17 are not touched.
        if (!desc.GetLabelFlag()) {
            PutLong(m_Component, 16, desc.GetLabelOption(0));
            PutLong(m_Component, 17, desc.GetLabelOption(1));
        }
    };

    // The mode chooses what is drawn at the nodes: 1 uses the line of the description, 2 the
    // marker, 3 a symbol of fixed size with its own line. Mode 0 draws nothing there.
    const int mode = desc.GetDisplayMode();
    if (!spectrumDisplay) {
        PutBool(m_Component, 10, TRUE);
        if (mode == 2) {
            PutLong(m_Component, 15, 2);
            PutBool(m_Component, 22, desc.GetMarkerFill() == 0);
            writeMarker(true);
        } else if (mode == 1 || mode == 3) {
            // Modes 1 and 3 share the symbol in member 3 and differ in which line description
            // feeds it.
            COleDispatchDriver symbol = GetObject(m_Component, 3);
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
                // In mode 3 the fixed size goes to two places, the symbol's size above and this
                // member, both in display units.
                PutDouble(m_Component, 20, fixedSize);
            }
        }
        writeLabelFlag();
        // The pairs run in opposite directions: switch 0 uses text member 7 with flag 13, switch 1
        // uses text member 6 with flag 14. Text is written before its flag is turned on.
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
        // A null description is passed on purpose of this road: the mesh gets no fill from the
        // grid description.
        SetFillFromDesc(fill, nullptr);
    } else if (mode == 2) {
        PutLong(m_Component, 15, 2);
        // On this road the marker's fill colour is left out, even when the description asks for a
        // filled marker.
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
        PutLong(condition, kConditionCode, 1);
        // Placement is not part of what writeText copies, so it goes to the component separately.
        PutLong(m_Component, 19, desc.GetValueLabelFont().GetPlacement());
    }

    // The grid goes by the handle that names it in this process, never by its address.
    m_Component.SetProperty(8, VT_VARIANT, COleVariant(static_cast<long>(m_pGrid ? m_pGrid->GetHandle() : 0)));
    // The spectrum display is true whenever this point is reached, so the value rests on
    // UsesSpectrum.
    PutBool(m_Component, 11, spectrumDisplay && desc.UsesSpectrum());

    // On this road the description must hold spectrum attributes, since the reference is taken
    // without a test.
    const CSpectrumAttributes& spectrum = *desc.GetSpectrumAttributes();
    COleDispatchDriver colors = GetObject(m_Component, 2);
    // A spectrum of 12 data that is not interpolated is expanded to 200; one with 198 or more, or
    // one already interpolated, goes as it is. The expansion works on a copy, so the description
    // keeps its own data.
    if (!spectrum.IsInterpolated() && spectrum.GetDatumCount() < 198) {
        // A short spectrum goes as 200 evenly spaced colours.
        CSpectrumAttributes interpolated(spectrum);
        interpolated.InterpolateSpectrum(200);
        SetSpectrum(interpolated, colors);
    } else {
        SetSpectrum(spectrum, colors);
    }
    // These two settings are read from the description's spectrum, whichever of the two was sent.
    PutLong(colors, 4, spectrum.GetOption1());
    PutBool(colors, 13, spectrum.GetFlag());
    return 1;
}

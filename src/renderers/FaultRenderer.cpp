// CFaultRenderer: the renderer of faults, their line, classes and decorations.
#include "renderers/FaultRenderer.h"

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
constexpr CComponentRenderer::Members kFault{"FaultRender.Renderer", 11, 7, 10, 9};

} // namespace

// Both render types share one component and one copying routine; the type kept here matters later,
// when CopyFaults picks the line style of the reverse decorations.
CFaultRenderer::CFaultRenderer(int renderType) : CComponentRenderer(renderType, kFault) {}

void CFaultRenderer::AttachInterface(IDispatch* component)
{
    // The fault renderer keeps the base's attachment, to the base driver.
    CRenderer::AttachInterface(component);
}

// The record set is not used. SetupCopying gets CopyFaults as a member pointer and calls on it for
// the copying, so what is particular to faults stays in that one method.
BOOL CFaultRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                           CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                           const CTCoordSys* storage, const CTCoordSys* display)
{
    return SetupCopying(&CFaultRenderer::CopyFaults, "The render description is not a fault description.",
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

// Writes the symbol of the faults first, then adds the classes normal, reverse and other, and last
// fills the symbol and decoration of each class. The classes have to exist before the later
// blocks, which write into the drivers returned by AddItem. The result is 1 on every path.
int CFaultRenderer::CopyFaults(const CRenderFault& desc)
{
    const CLineDesc* lineDesc = desc.GetLineDesc();
    const CFillDesc* fillDesc = desc.GetFillDesc();
    // Without a line description the spline value is 0.
    const short spline = static_cast<short>(lineDesc ? lineDesc->GetSpline() : 0);
    // Gives a symbol the fill and line of the description; it serves the fault symbol and all
    // three classes, so they start out alike.
    auto writeSymbol = [&](COleDispatchDriver& symbol) {
        COleDispatchDriver fill = GetObject(symbol, kSymbolFill);
        SetFillFromDesc(fill, fillDesc);
        COleDispatchDriver line = GetObject(symbol, kSymbolLine);
        SetLineFromDesc(line, lineDesc);
        // The spline setting belongs to the component and not to the symbol, so each call writes
        // the same value again.
        PutShort(m_Component, 8, spline);
    };
    // The decorations draw with the fault's line; a fault without one decorates with a thin
    // solid black line.
    const CLineDesc thinBlack(mpLineSolid, 0, 1);
    // The line sits two levels down: member 6 of the decoration is a symbol, and that symbol holds
    // the line.
    auto decorationLine = [&](COleDispatchDriver& decoration, const CLineDesc& line) {
        COleDispatchDriver symbol = GetObject(decoration, 6);
        COleDispatchDriver target = GetObject(symbol, kSymbolLine);
        SetLineFromDesc(target, &line);
    };
    // Converts the spacing to the display unit and then divides it: a converted spacing of 100
    // with divisor 4 gives 25. A divisor of 0 is reported through the setup messages and replaced
    // by 1, so the spacing stays finite.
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

    // The class conditions compare this field. "Type" stands unless the entity's table knows the
    // longer name; a negative index means that it does not.
    CString typeField = "Type";
    if (const CTableDesc* table = m_pEntityDesc ? m_pEntityDesc->GetTableDesc() : nullptr) {
        const int found = table->GetFieldIndex("Type (Normal,Reverse)");
        if (found >= 0)
            typeField = table->GetFieldName(found, 0);
    }
    // The order of these calls counts: the decorations below write 0, 1 and 2 to their member 7,
    // in step with normal, reverse and other.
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
        COleDispatchDriver condition = GetObject(other, kSymbolCondition);
        // The third class has no field and no value to compare, unlike the two above.
        SetCondition(condition, 0, nullptr);
    }

    // Normal faults: decorations with a label.
    {
        const CRenderFault::Decoration& side = desc.GetNormal();
        COleDispatchDriver decoration = GetObject(m_Component, 4);
        PutShort(decoration, 7, 0);
        writeSymbol(normal);
        PutLong(decoration, 1, side.option);
        COleDispatchDriver label = GetObject(decoration, 5);
        PutLong(label, kSymbolKind, kKindText);
        // PutFont comes first because the height and colour written next are taken from the look
        // it returns.
        const TextLook look = PutFont(*this, label, desc.GetLabelFont());
        COleDispatchDriver heights = GetObject(label, kSymbolSize);
        SetConstantNumber(heights, look.height);
        COleDispatchDriver labelFill = GetObject(label, kSymbolFill);
        SetColorSource(labelFill, static_cast<long>(look.color));
        COleDispatchDriver size = GetObject(decoration, 3);
        SetConstantNumber(size, ConvertSizeToDisplay(side.size, side.sizeUnits));
        COleDispatchDriver spacing = GetObject(decoration, 4);
        SetConstantNumber(spacing, spacingOf(side, "normal"));
        CLineDesc line = lineDesc ? *lineDesc : thinBlack;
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
        // Only render type 6 takes the reverse line style from the description. With type 15 a
        // dashed fault line still gets a solid decoration line.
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
        // This decoration gets no size, spacing or line here, only its number; the class gets the
        // common symbol.
        COleDispatchDriver decoration = GetObject(m_Component, 6);
        PutShort(decoration, 7, 2);
        writeSymbol(other);
    }
    return 1;
}

namespace {

// The sheets make the renderers of the family through the registry of renderer classes.
const bool g_bRegistered = [] {
    // Runs while the program's static objects are initialised, so both types are known before main
    // starts. Each maker returns a new renderer that the caller owns.
    CRenderer::RegisterRendererClass(mpRenderFault, [] { return std::make_unique<CFaultRenderer>(mpRenderFault); });
    CRenderer::RegisterRendererClass(mpRenderFaultPolygon,
                                     [] { return std::make_unique<CFaultRenderer>(mpRenderFaultPolygon); });
    // The value only gives the constant something to be initialised with; the registration is the
    // side effect.
    return true;
}();

} // namespace

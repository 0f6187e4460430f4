// CSymbolLibraryRenderer: the renderer of symbol-library point symbols.
#include "renderers/SymbolLibraryRenderer.h"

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
constexpr CComponentRenderer::Members kSymbolLibrary{"SymbolLibraryRender.Renderer", 9, 6, 8, 7};

} // namespace

CSymbolLibraryRenderer::CSymbolLibraryRenderer() : CComponentRenderer(mpRenderSymbolLibrary, kSymbolLibrary) {}

BOOL CSymbolLibraryRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*,
                                   CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                                   const CTCoordSys* storage, const CTCoordSys* display)
{
    // 0 without a library point symbol, and for a library that does not load (with a message
    // naming its file): a renderer without symbols is not kept.
    return SetupCopying(&CSymbolLibraryRenderer::CopySymbolLibrary, nullptr,
                        renderDesc, entityDesc, dataDirectory, sheetType, group, storage, display);
}

int CSymbolLibraryRenderer::CopySymbolLibrary(const CRenderDefault& desc)
{
    const CEntitySymDesc* entitySymbol = desc.GetDefaultSymbol();
    struct Candidate
    {
        const CPtSymDesc* symbol;
        int placement;
    };
    const Candidate candidates[] = {
        {entitySymbol->GetAllPtsSymDesc(), 4},
        {entitySymbol->GetFirstPtSymDesc(), 1},
        {entitySymbol->GetCenterPtSymDesc(), 16},
        {entitySymbol->GetLastPtSymDesc(), 2},
    };
    const CPtSymLibrary* point = nullptr;
    int placement = 0;
    for (const Candidate& candidate : candidates) {
        if (candidate.symbol) {
            point = dynamic_cast<const CPtSymLibrary*>(candidate.symbol);
            placement = candidate.placement;
            break;
        }
    }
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
    PutLong(m_Component, 3, point->GetDoReplaceColor() ? static_cast<long>(point->GetReplacementColor()) : 0);
    PutDouble(m_Component, 2, ConvertSizeToDisplay(point->GetSize(), point->GetSizeUnits()));

    COleDispatchDriver keys = GetObject(m_Component, 4);
    PutText(keys, 2, keyField);
    PutLong(keys, 1, 8);
    Call(keys, 6);
    PutBool(keys, 3, TRUE);

    COleDispatchDriver symbols = GetObject(m_Component, 5);
    // Appends an entry's symbol with the library symbol's size and replacements; the index
    // the list gave it, or -1 when the entry has no symbol.
    auto appendSymbol = [&](const CLibraryEntry& entry) -> long {
        const CPtSymDesc* own = entry.GetPointSymbolDesc();
        if (own == nullptr)
            return -1;
        std::unique_ptr<CPtSymDesc> copy(own->Clone());
        copy->SetSize(point->GetSize());
        copy->SetSizeUnits(point->GetSizeUnits());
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
    for (const CLibraryEntry* entry = library.GetFirstEntry(pos); entry; entry = library.GetNextEntry(pos)) {
        const long index = appendSymbol(*entry);
        if (index < 0)
            continue;
        keys.InvokeHelper(4, DISPATCH_METHOD, VT_EMPTY, static_cast<void*>(nullptr), VTS_BSTR VTS_I4,
                          entry->GetKeyValue(), index);
    }
    if (const CLibraryEntry* fallback = library.GetDefaultSymbol())
        appendSymbol(*fallback);
    return 1;
}

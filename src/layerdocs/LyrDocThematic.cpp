// Automatic well thematics: well symbols by well status, and colours by operator for the ten
// operators with the most wells.
#include "layerdocs/LyrDoc.h"

#include "layerdocs/ObjectGroupData.h"
#include "platform/mfc/MapStringToString.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/dorvane/GeoPalette.h"
#include "siblings/entivel/ColourRamp.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/SymbolLibrary.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/kestrane/OVDirectoryInfo.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/wendrake/ORVUserDefaults.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <strings.h>
#include <vector>

namespace {

constexpr char kStatusField[] = "Well Status";
constexpr char kOperatorField[] = "Operator";
constexpr char kNull[] = "NULL";
constexpr char kOther[] = "Other";
constexpr char kApplyToAll[] = "Apply To All";
constexpr int kThematicType = 16;
constexpr int kTextField = 8;

// Colours of the ten ranked operators, largest first.
constexpr COLORREF kOperatorColors[10] = {0x0000FF, 0x0099FF, 0xC6D6EF, 0x00FFFF, 0x008000,
                                          0x00CC99, 0x99FF00, 0xFF00FF, 0xFFCCFF, 0xFFCCCC};

// Accepts a group only when its description has geometry type 0 and one of three type keys. A
// group without a description is refused here, so later steps may use the description of an
// accepted group unchecked.
bool IsWellGroup(const CObjectGroupData& group)
{
    const CEntityDesc* desc = group.GetEntityDesc();
    if (!desc || desc->GetGeometryType() != 0)
        return false;
    const DWORD key = desc->GetTypeKey();
    return key == MakeEntityTypeKey(2000, 4) || key == MakeEntityTypeKey(2000, 5) || key == MakeEntityTypeKey(2000, 10);
}

// A text field of the description's table by its column name.
bool IsTextField(const CEntityDesc& desc, const CString& column)
{
    // A missing table, an empty column name and an unknown column all end as null and give false.
    // The caller relies on this: it passes the operator column without testing it for empty first.
    const CTableDesc* table = desc.GetTableDesc();
    const CFieldDesc* field = table && !column.IsEmpty() ? table->GetField(column) : nullptr;
    return field && field->GetType() == kTextField;
}

// Makes one datum of the status thematic; false when the entry has no metafile symbol or the
// thematic does not take it.
bool MakeDatum(CRenderThematic& thematic, int index, const CLibraryEntry& entry, const CString& status, long count,
               double size)
{
    // NULL and Other are drawn with the library's default symbol, so they show their own names
    // instead of that symbol's legend text. A status whose entry is keyed "Unknown", in any case,
    // also keeps its own name, and "Apply To All" gets no text.
    CString legend;
    if (status == kApplyToAll)
        legend.Empty();
    else if (status == kNull || status == kOther)
        legend = status;
    else if (strcasecmp(entry.GetKeyValue().GetString(), "Unknown") == 0)
        legend = status;
    else
        legend = entry.GetLegendText();
    const auto* metafile = dynamic_cast<const CWMFSymDesc*>(entry.GetPointSymbolDesc());
    if (!metafile)
        return false;
    // The library entry is const and serves every group, so the recolouring is done on a copy.
    // Replacement colour 0 is black; line widths stay as the symbol has them.
    CWMFSymDesc symbol(*metafile);
    symbol.SetDoReplaceColor(TRUE);
    symbol.SetReplacementColor(0);
    symbol.SetDoReplaceWidths(FALSE);
    const CThematicDatum datum(status, size, legend, count, 0, 1, &symbol);
    return thematic.SetDatumAt(index, datum) != 0;
}

// Returns the file name without extension of the alphabetically first .pal file, or an empty
// string when the folder can't be opened or holds none. The caller takes empty to mean that the
// thematic's palette name is left alone.
CString PaletteName()
{
    std::error_code error;
    const std::filesystem::path folder(COVDirectoryInfo::DataDirectory(9).GetString());
    std::vector<std::filesystem::path> palettes;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        if (item.path().extension() == ".pal")
            palettes.push_back(item.path());
    // The directory's order is not fixed; take the first by name.
    std::sort(palettes.begin(), palettes.end());
    if (palettes.empty() || !std::filesystem::is_regular_file(palettes.front(), error))
        return CString();
    return CString(palettes.front().stem().string().c_str());
}

// The palette and the well symbol library (chosen by the project's coordinate system) of the
// status thematics.
struct WellSymbols
{
    CString palette;
    CSymbolLibrary library{0, 0};
};

WellSymbols LoadWellSymbols()
{
    WellSymbols symbols;
    symbols.palette = PaletteName();
    CString storage = COVProjectInfo::DatabaseCoordinateSystem().getStoragePath();
    storage.MakeUpper();
    // The storage path was made upper case above, so the search finds "Canada" in any spelling of
    // case; a path without it selects the default library.
    const char* libraryFile = storage.Find("CANADA") >= 0 ? "Canadian Well Symbols.wlb" : "Default.wlb";
    CString folder = COVDirectoryInfo::DataDirectory(2);
    // Trailing separators of either kind are cut, but one character is kept, so a folder that is
    // just "/" does not become empty.
    while (folder.GetLength() > 1 && (folder.Right(1) == "/" || folder.Right(1) == "\\"))
        folder = folder.Left(folder.GetLength() - 1);
    // The library is loaded by its bare name: "Default.wlb" is passed as "Default", with the
    // folder given separately.
    symbols.library.LoadLibraryA(std::filesystem::path(libraryFile).stem().string().c_str(), 0, folder);
    return symbols;
}

} // namespace

// Sorts by well count, largest first, and settles ties by name so that equal counts give the same
// order on every run. NULL and Other are left out because they have fixed slots of their own. For
// example {A: 5, B: 9, C: 5, NULL: 3} becomes B 9, A 5, C 5.
std::vector<std::pair<CString, long>> CLyrDoc::RankOperators(const std::map<CString, long>& wellsPerOperator)
{
    std::vector<std::pair<CString, long>> ranking;
    for (const auto& [name, wells] : wellsPerOperator)
        if (name != kNull && name != kOther)
            ranking.emplace_back(name, wells);
    std::stable_sort(ranking.begin(), ranking.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return std::strcmp(a.first.GetString(), b.first.GetString()) < 0;
    });
    return ranking;
}

// Works in three passes. The first collects the well groups; the second builds a status thematic
// for each and lets its sheet fill the status counts, the operator counts and the shared map from
// well to operator; the third ranks the operators over all groups and adds the result to each
// group's thematic. The third pass can't be merged into the second, since the ranking needs the
// wells of every group. Nothing happens when the document's level is below mpLayerVslWrite.
void CLyrDoc::SetupSpecialThematicRendering()
{
    if (m_nLevel < mpLayerVslWrite)
        return;
    CWaitCursor wait;

    // 1. The well groups, with map tips on.
    std::vector<CObjectGroupData*> wells;
    // Only groups that have a sheet are visited, which is why the second pass uses GetSheet()
    // without a null test.
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&wells](CObjectGroupData& group, CSheet&) {
        if (IsWellGroup(group)) {
            wells.push_back(&group);
            group.GetEntityDesc()->SetMapTipStatus(TRUE);
        }
    });

    // Shared by all groups and keyed by well, so a well that several groups report under the same
    // key is counted once in the ranking. The counts kept per group are separate from it.
    CMapStringToString wellToOperator;
    std::map<DWORD, CSheet::CountMap> operatorCountsByGroup;
    std::vector<CEntityDesc*> operatorDescs;
    CORVUnitsObjectImpl units;
    units.Load();
    const double datumSize = units.DepthProjectIsFeet() ? 350.0 : 125.0;
    // The palette and the well symbol library are the same for every group: read once, when a
    // group first needs them.
    std::optional<WellSymbols> loaded;
    // The reference returned stays valid for the whole method, because the optional is filled once
    // and not replaced afterwards.
    auto loadSymbols = [&loaded]() -> const WellSymbols& {
        if (!loaded)
            loaded.emplace(LoadWellSymbols());
        return *loaded;
    };

    // 2. The status thematic of each well group.
    for (CObjectGroupData* group : wells) {
        CEntityDesc* desc = group->GetEntityDesc();
        CSheet* sheet = group->GetSheet();
        // The old thematic is removed before support is added again, so the renderer read back
        // next does not carry over settings from an earlier run.
        desc->RemoveRenderDesc(kThematicType);
        desc->AddRendererSupport(kThematicType);
        const auto* fresh = dynamic_cast<const CRenderThematic*>(desc->GetRenderDesc(static_cast<mpRenderType>(kThematicType)));
        if (!fresh)
            continue;
        const CString statusColumn = desc->GetShortAttributeName(kStatusField, 1);
        const CString operatorColumn = desc->GetShortAttributeName(kOperatorField, 1);
        if (statusColumn.IsEmpty())
            continue;
        // The description hands out its renderer as const. Changes are made on this copy and take
        // effect only when SetRenderDesc is called with it.
        CRenderThematic thematic(*fresh);
        thematic.SetField(kStatusField, false);
        thematic.SetField(statusColumn, true);
        if (!IsTextField(*desc, statusColumn))
            continue;
        thematic.SetFieldType(kTextField);
        // The operator column is optional: without a text column for it the status thematic is
        // still built, but the sheet is told not to count operators and the group is left out of
        // the third pass.
        const bool useOperator = IsTextField(*desc, operatorColumn);

        CSheet::CountMap statusCounts{{kNull, 0}, {kOther, 0}};
        // Adding entries for later groups does not move this one, as std::map keeps its elements
        // in place. The third pass finds the counts again by the type key.
        CSheet::CountMap& operatorCounts = operatorCountsByGroup[desc->GetTypeKey()];
        operatorCounts = {{kNull, 0}, {kOther, 0}};
        sheet->SetupSpecialThematicRendering(statusColumn, &statusCounts, useOperator ? 1 : 0, operatorColumn,
                                             &operatorCounts, &wellToOperator);

        const WellSymbols& symbols = loadSymbols();
        if (!symbols.palette.IsEmpty())
            thematic.SetPaletteName(symbols.palette);
        thematic.GetDatums().RemoveAll();

        const CSymbolLibrary& library = symbols.library;
        bool failed = false;
        const CLibraryEntry* defaultSymbol = library.GetDefaultSymbol();
        if (defaultSymbol) {
            MakeDatum(thematic, 0, *defaultSymbol, kApplyToAll, 0, datumSize);
            MakeDatum(thematic, 1, *defaultSymbol, kNull, statusCounts[kNull], datumSize);
            // Slots 0 to 2 are fixed for Apply To All, NULL and Other, so statuses start at 3.
            // Statuses the library does not know are added to Other, which is why slot 2 is filled
            // after the loop. With Gas 7, Oil 12, Xyz 2 and Other 1, and Xyz not in the library,
            // Gas takes slot 3, Oil slot 4, and Other shows 1 + 2 = 3.
            long others = statusCounts[kOther];
            int index = 3;
            for (const auto& [status, count] : statusCounts) {
                if (status == kApplyToAll || status == kNull || status == kOther)
                    continue;
                const CLibraryEntry* entry = library.Find(status);
                if (!entry) {
                    others += count;
                    continue;
                }
                if (!MakeDatum(thematic, index++, *entry, status, count, datumSize))
                    failed = true;
            }
            MakeDatum(thematic, 2, *defaultSymbol, kOther, others, datumSize);
        }
        if (useOperator)
            operatorDescs.push_back(desc);
        // Without a default symbol, or when a status found in the library yields no datum, the
        // thematic built here is dropped and the switches between renderers are not touched.
        if (defaultSymbol && !failed) {
            desc->SetRenderDesc(thematic);
            desc->EnableRendering(1, false);
            desc->EnableRendering(kThematicType, true);
        }
    }

    // 3. The operator thematic.
    if (!operatorDescs.empty()) {
        CFieldSpectrum spectrum(kOperatorField, "Terrain");
        CGeoPalette terrain;
        if (!terrain.Create("Terrain"))
            terrain.CreateDefault();
        spectrum.RemoveAllDatums();

        std::map<CString, long> wellsPerOperator{{kNull, 0}, {kOther, 0}};
        POSITION pos = wellToOperator.GetStartPosition();
        while (pos) {
            CString well;
            CString name;
            wellToOperator.GetNextAssoc(pos, well, name);
            // An operator seen for the first time starts at 0 through operator[], so the increment
            // makes it 1.
            ++wellsPerOperator[name];
        }
        const std::vector<std::pair<CString, long>> ranking = RankOperators(wellsPerOperator);
        long lower = 0;
        // Ranks 0 to 9 go to slots 2 to 11, behind NULL and Other, with the colour of their rank.
        // COLORREF keeps red in the low byte, so the first colour, 0x0000FF, is red. Smaller
        // operators are only summed: with twelve operators whose last two have 3 and 2 wells,
        // lower ends as 5.
        for (size_t rank = 0; rank < ranking.size(); ++rank) {
            if (rank < 10)
                spectrum.SetDatumAt(static_cast<int>(rank) + 2,
                                    CFieldSpectrumDatum(ranking[rank].first, ranking[rank].first, kOperatorColors[rank],
                                                        ranking[rank].second, 0));
            else
                lower += ranking[rank].second;
        }
        spectrum.SetDatumAt(0, CFieldSpectrumDatum(kNull, kNull, 0, wellsPerOperator[kNull], 0));
        spectrum.SetDatumAt(1, CFieldSpectrumDatum(kOther, kOther, 0, wellsPerOperator[kOther] + lower, 0));

        // When wells have no operator besides NULL and Other there is nothing to rank, so no file
        // is written and the thematics stay without a field spectrum.
        if (!ranking.empty()) {
            // Without a project there is no data folder: nothing is written (never at the root).
            CString path = COVProjectInfo::DataDirectory(2, true);
            if (!path.IsEmpty()) {
                path += "/Top Ten Operators.fts";
                spectrum.WriteArchive(path); // a failed write does not keep the thematics back
            }
            for (CEntityDesc* desc : operatorDescs) {
                const auto* current =
                    dynamic_cast<const CRenderThematic*>(desc->GetRenderDesc(static_cast<mpRenderType>(kThematicType)));
                if (!current)
                    continue;
                CRenderThematic thematic(*current);
                // The ranking and colours are common to all groups, but the column name and the
                // counts belong to one description, so each gets its own copy. The file written
                // above holds the counts over all groups.
                CFieldSpectrum own(spectrum);
                own.SetField(desc->GetShortAttributeName(kOperatorField, 1), true);
                CSheet::CountMap left = operatorCountsByGroup[desc->GetTypeKey()];
                for (int i = 0; i < own.GetDatumCount(); ++i) {
                    CFieldSpectrumDatum* datum = own.GetDatumAt(i);
                    if (!datum)
                        continue;
                    auto found = left.find(datum->GetValue());
                    // A ranked operator without wells in this group keeps its slot and colour and
                    // shows 0, so colours mean the same in every group.
                    datum->SetCount(found == left.end() ? 0 : found->second);
                    if (found != left.end())
                        left.erase(found);
                }
                long others = 0;
                for (const auto& [name, count] : left)
                    others += count;
                if (CFieldSpectrumDatum* other = own.GetDatumAt(1))
                    other->SetCount(others);
                thematic.SetFieldSpectrum(own);
                thematic.SetUseFieldSpectrum(TRUE);
                desc->SetRenderDesc(thematic);
            }
        }
    }
}

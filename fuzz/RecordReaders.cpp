// Feeds arbitrary bytes to the readers of the library's smaller files and records, chosen by
// the first byte: the grid file of a grid mesh, the drawing-object store's file (.sdo), an
// entity description's record (both versions), a well-symbol library's record and its .wlb
// file, a palette's record and its .pal file, a pie definition with its wedges, and the
// ArcGIS layer descriptions. Nothing may crash, hang or leak; bad input ends in the reader's
// own failure (a false result or an archive exception).
//
// With LITHOSCAPE_FUZZ_WRITE_SEEDS=<folder> set, the target instead writes one valid input
// of each kind, made by the library itself, into that folder and exits (the seed corpus
// fuzz/corpus/RecordReaders/ was made that way).
#include "formats/ArcObjectsLayerInfo.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/Dialog.h"
#include "platform/win/UIService.h"
#include "renderers/PieFactory.h"
#include "renderers/PieWedge.h"
#include "siblings/dorvane/GeoPalette.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "siblings/entivel/SDOInterface.h"
#include "siblings/entivel/SymbolLibrary.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/trelloc/SDO.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The values are the first byte of every input, so they are part of the corpus format: a new
// reader goes just before kReaderCount. One inserted further up would shift the numbers after it,
// and existing seeds would then reach a different reader.
enum Reader : uint8_t
{
    kGridFile = 0,
    kSdoFile,
    kEntityDesc,
    kSymbolLibraryRecord,
    kSymbolLibraryFile,
    kPaletteRecord,
    kPaletteFile,
    kPieFactory,
    kArcObjectsLayerInfo,
    // Not a reader but the bound for the first byte: it is 9 here, so 0 to 8 choose a reader and
    // LLVMFuzzerTestOneInput turns down the rest.
    kReaderCount
};

// Answers every box with its default button and cancels every dialog, without output.
class SilentUserInterface final : public IUserInterface
{
public:
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override { return {request.defaultId}; }
    void RunModalDialog(CDialog& dialog) override { dialog.EndDialog(IDCANCEL); }
};

// Has static storage because LLVMFuzzerInitialize hands out its address once and it must stay
// valid for all the inputs that follow.
SilentUserInterface g_ui;

// A folder of this process for the readers that take a file, removed when the process ends.
char g_folder[] = "/tmp/lithoscape-fuzz-XXXXXX";

// Makes the folder on the first call and returns the same path afterwards; without a folder no
// file reader can work, so failure aborts.
const std::string& Folder()
{
    static const std::string folder = [] {
        if (!mkdtemp(g_folder))
            std::abort();
        // mkdtemp has by now replaced the X's in g_folder in place. The handler reads that array
        // and not the static string, because it was registered before the string's construction
        // finished and so runs after the string is destroyed.
        std::atexit([] { std::filesystem::remove_all(g_folder); });
        return std::string(g_folder);
    }();
    return folder;
}

// Truncates what is there, so a short input leaves no tail of a longer one written earlier under
// the same name.
void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new ArcGIS layer description of the kind selector picks.
std::unique_ptr<CArcObjectsLayerInfo> MakeLayerInfo(uint8_t selector)
{
    // The remainder lets all 256 selector bytes name a kind, so none is wasted: 7 gives 7 % 5 = 2,
    // the CAD layer. WriteSeeds lists its seed names in this same order.
    switch (selector % 5) {
    case 0: return std::make_unique<CAOFileLayerInfo>();
    case 1: return std::make_unique<CAORasterFileLayerInfo>();
    case 2: return std::make_unique<CAOCADFileLayerInfo>();
    case 3: return std::make_unique<CAOLYRFileLayerInfo>();
    default: return std::make_unique<CAOSDELayerInfo>();
    }
}

// Stores again what was read: a record that loads must store without any other failure.
void StoreAgain(const std::function<void(CArchive&)>& store)
{
    // The file is declared before the archive, so that it outlives it: the archive still writes
    // into it when it closes.
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    store(ar);
    ar.Close();
}

// Reads one record straight from the input's memory and stores it again through StoreAgain. If
// loading throws, the store is skipped and the exception goes on to LLVMFuzzerTestOneInput.
void ReadRecord(Reader reader, const uint8_t* data, size_t size)
{
    // The cast only satisfies the constructor, which takes a mutable buffer; the archive on top is
    // opened for loading, and libFuzzer requires the input to stay unchanged.
    CMemFile file(const_cast<BYTE*>(data), static_cast<UINT>(size));
    CArchive ar(&file, CArchive::load);
    switch (reader) {
    case kEntityDesc: {
        // Here the reader creates the object itself, so a unique_ptr takes it over and frees it
        // even when storing throws.
        std::unique_ptr<CEntityDesc> desc(CEntityDesc::Load(ar));
        StoreAgain([&](CArchive& out) { desc->Serialize(out); });
        break;
    }
    case kSymbolLibraryRecord: {
        CSymbolLibrary library;
        library.Serialize(ar);
        StoreAgain([&](CArchive& out) { library.Serialize(out); });
        break;
    }
    case kPaletteRecord: {
        CGeoPalette palette;
        palette.Serialize(ar);
        StoreAgain([&](CArchive& out) { palette.Serialize(out); });
        break;
    }
    case kPieFactory: {
        CPieFactory factory;
        factory.Serialize(ar);
        StoreAgain([&](CArchive& out) { factory.Serialize(out); });
        break;
    }
    case kArcObjectsLayerInfo: {
        if (size == 0)
            break;
        BYTE selector = 0;
        // Taking the selector through the archive leaves the read position on the byte after it,
        // where the layer's own record begins.
        ar >> selector;
        std::unique_ptr<CArcObjectsLayerInfo> info = MakeLayerInfo(selector);
        info->Serialize(ar);
        (void)info->GetDescriptiveName();
        StoreAgain([&](CArchive& out) { info->Serialize(out); });
        break;
    }
    default:
        break;
    }
}

// Puts the input on disk under a fixed name for readers that open a path. The next input of the
// same kind overwrites the file, and the last one goes with the folder. Results are ignored, since
// a refused file is an accepted outcome.
void ReadFileInput(Reader reader, const uint8_t* data, size_t size)
{
    const std::string& folder = Folder();
    switch (reader) {
    case kGridFile: {
        WriteFile(folder + "/mesh.grd", data, size);
        CGeoZGrid grid;
        grid.Load(folder.c_str(), "mesh.grd");
        break;
    }
    case kSdoFile: {
        // The path is built from the store's own constants so that it matches the one Open derives
        // from the folder and the storage name.
        WriteFile(folder + "/" + CSDOStructuredStorageInterface::kDefaultStorageName +
                      CSDOStructuredStorageInterface::kFileExtension,
                  data, size);
        CSDOStructuredStorageInterface store;
        store.Open(folder.c_str(), CSDOStructuredStorageInterface::kDefaultStorageName);
        break;
    }
    case kSymbolLibraryFile: {
        WriteFile(folder + "/wells.wlb", data, size);
        CSymbolLibrary library;
        library.LoadLibrary("wells", 0, folder.c_str());
        break;
    }
    case kPaletteFile: {
        WriteFile(folder + "/colours.pal", data, size);
        CGeoPalette palette;
        palette.CreateFromFile((folder + "/colours.pal").c_str());
        break;
    }
    default:
        break;
    }
}

// --- Seeds ---------------------------------------------------------------------------------

std::vector<uint8_t> Stored(const std::function<void(CArchive&)>& store)
{
    // The archive lives in an inner scope so that it is closed and gone before the bytes are
    // taken. They are copied because the buffer belongs to the file, which ends with this
    // function.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        store(ar);
        ar.Close();
    }
    const BYTE* bytes = file.GetData();
    return std::vector<uint8_t>(bytes, bytes + file.GetLength());
}

// Puts the reader's number in front of the body, the byte LLVMFuzzerTestOneInput strips off again:
// a 10-byte palette record becomes an 11-byte seed starting with 5.
void WriteSeed(const std::string& folder, const char* name, Reader reader, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> seed{static_cast<uint8_t>(reader)};
    seed.insert(seed.end(), body.begin(), body.end());
    WriteFile(folder + "/" + name, seed.data(), seed.size());
}

CSDEConnectionInfo SdeSettings()
{
    CSDEConnectionInfo sde;
    sde.SetServer("gisserver");
    sde.SetInstance("5151");
    sde.SetDatabase("wells");
    sde.SetUser("reader");
    sde.SetVersion("SDE.DEFAULT");
    return sde;
}

// Builds one small object per format and lets the library write it, so the fuzzer starts from
// inputs that get past the first checks. Formats that exist only as files on disk pass through
// Folder() and are deleted there once their bytes are taken.
void WriteSeeds(const std::string& out)
{
    std::filesystem::create_directories(out);
    const std::string& folder = Folder();

    CGeoZGrid grid;
    grid.Define(3, 2, 1000.0, 2000.0, 50.0, 25.0, 10.0);
    grid.SetValue(1, 1, 12.5);
    grid.SetValue(3, 2, -4.0);
    WriteSeed(out, "grid_file", kGridFile, grid.WriteBytes());

    {
        CSDOStructuredStorageInterface store;
        store.Create(folder.c_str(), CSDOStructuredStorageInterface::kDefaultStorageName, nullptr);
        // Tries the type numbers 0 to 15 and skips those for which no object is made, so the seed
        // holds one object of each type that can be created.
        for (int type = 0; type < 16; ++type)
            if (std::unique_ptr<CSDO> object(CSDO::CreateOfType(type)); object)
                store.Add(object.get());
        WriteSeed(out, "sdo_file", kSdoFile, store.WriteBytes());
        std::filesystem::remove(store.GetSDOFilePath().GetString());
    }

    CEntityDesc plain(0x0A000001, "Wells", "well heads", 1);
    WriteSeed(out, "entity_desc_v1", kEntityDesc, Stored([&](CArchive& ar) { plain.Serialize(ar); }));
    CEntityDesc withSde(0x0A000002, "Faults", "fault traces", 3);
    // Kept for the whole function because the SDE layer description further down uses the same
    // settings.
    const CSDEConnectionInfo sde = SdeSettings();
    withSde.SetSDEConnectionInfo(&sde);
    WriteSeed(out, "entity_desc_v2_sde", kEntityDesc, Stored([&](CArchive& ar) { withSde.Serialize(ar); }));

    CSymbolLibrary library;
    CMarkerDesc marker(2);
    marker.SetSize(8.0);
    library.AddEntry(CLibraryEntry("OIL", "Oil well", &marker));
    CPicSymDesc picture;
    picture.SetFileName("gas.png");
    library.AddEntry(CLibraryEntry("GAS", "Gas well", &picture));
    library.SetDefaultSymbol("OIL");
    WriteSeed(out, "symbol_library_record", kSymbolLibraryRecord,
              Stored([&](CArchive& ar) { library.Serialize(ar); }));
    // Saved to disk and read back because the file form is wanted here, as opposed to the record
    // stored just above; the copy in the work folder is then removed.
    library.SaveLibrary("seed", folder.c_str());
    WriteSeed(out, "symbol_library_file", kSymbolLibraryFile, ReadFile(folder + "/seed.wlb"));
    std::filesystem::remove(folder + "/seed.wlb");

    CGeoPalette palette;
    palette.CreateDefault();
    WriteSeed(out, "palette_record", kPaletteRecord, Stored([&](CArchive& ar) { palette.Serialize(ar); }));
    palette.Save((folder + "/seed.pal").c_str());
    WriteSeed(out, "palette_file", kPaletteFile, ReadFile(folder + "/seed.pal"));
    std::filesystem::remove(folder + "/seed.pal");

    CPieFactory factory;
    // Two wedges that differ in field and colour, so that the seed covers a list with more than
    // one entry.
    for (DWORD color : {0x0000FFu, 0x00FF00u}) {
        auto* wedge = new CWedgeInfo;
        wedge->SetFieldSerialized(color == 0x0000FFu ? "OIL" : "GAS");
        wedge->SetColor(color);
        wedge->SetOperator(">");
        wedge->SetFilter("0");
        factory.AddWedge(wedge);
    }
    WriteSeed(out, "pie_factory", kPieFactory, Stored([&](CArchive& ar) { factory.Serialize(ar); }));

    const char* names[] = {"layer_info_file", "layer_info_raster", "layer_info_cad", "layer_info_lyr",
                           "layer_info_sde"};
    for (uint8_t selector = 0; selector < 5; ++selector) {
        std::unique_ptr<CArcObjectsLayerInfo> info = MakeLayerInfo(selector);
        // The casts ask each object what it is, so a file name or connection settings are set only
        // on the kinds that have them, whatever the selector.
        if (auto* fileInfo = dynamic_cast<CAOFileLayerInfo*>(info.get()))
            fileInfo->FileName("/data/wells.shp");
        if (auto* sdeInfo = dynamic_cast<CAOSDELayerInfo*>(info.get())) {
            sdeInfo->SetConnectionInfo(&sde);
            sdeInfo->LayerName("GIS.WELLS");
        }
        // The selector goes in as one byte ahead of the record, as ReadRecord expects. The SDE
        // seed thus starts with 8 for the reader and 4 for the kind.
        WriteSeed(out, names[selector], kArcObjectsLayerInfo, Stored([&](CArchive& ar) {
                      ar << selector;
                      info->Serialize(ar);
                  }));
    }
}

} // namespace

// libFuzzer calls this once before the first input. The silent interface has to be in place by
// then, or a reader that shows a message could wait for an answer nobody gives.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    AfxSetUserInterface(&g_ui);
    if (const char* out = std::getenv("LITHOSCAPE_FUZZ_WRITE_SEEDS")) {
        WriteSeeds(out);
        // Ends the process before any fuzzing starts; std::exit still runs the handler that
        // removes the work folder.
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The empty check must come first, since data[0] is read in the same condition. The limit of
    // 262144 bytes includes the reader byte and keeps single runs short.
    if (size == 0 || size > (1u << 18) || data[0] >= kReaderCount)
        return 0;
    const auto reader = static_cast<Reader>(data[0]);
    try {
        switch (reader) {
        case kGridFile:
        case kSdoFile:
        case kSymbolLibraryFile:
        case kPaletteFile:
            ReadFileInput(reader, data + 1, size - 1);
            break;
        default:
            ReadRecord(reader, data + 1, size - 1);
            break;
        }
    } catch (CException* e) {
        // The exceptions are thrown by pointer, so the catcher has to free them. Other C++
        // exception types are not caught here and end the run as a finding.
        e->Delete();
    }
    return 0;
}

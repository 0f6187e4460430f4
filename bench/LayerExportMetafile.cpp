// Exports a layer of 1,000 lines of 1,000 points each (1,000,000 points) to the plotter
// metafile, against writing the same lines with fprintf from the coordinates in memory.
// Prints the time ratio (goal <= 1.5). Before timing, the two files are checked to be equal
// byte for byte.
//
// Making the layer is set-up and is not timed. The layer and the output share one coordinate
// system, so the export's time is reading, converting to plot units, formatting and writing.
#include "BestTimeReporter.h"

#include "formats/LayerExportQuendralMetafile.h"
#include "frame/ProcessObjects.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/kestrane/OVProjectInfo.h"

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// main makes a temporary folder, writes the layer into it with MakeLayer, and runs both writers
// once for the byte comparison before any benchmark is timed. The two sides take their coordinates
// from the same X and Y functions: one reads them back from the layer, the other calls them
// directly. They share g_root and g_layer, which must be set before anything else here runs. The
// fprintf benchmark also needs check.qmf from main, because it copies its header line from there.
constexpr int kLines = 1000;
constexpr int kVertices = 1000;
// The fprintf side writes this key as the literal 00450002, so the two must change together or the
// comparison in main fails.
constexpr DWORD kType = MakeEntityTypeKey(45, 2);
// The layer is in metres and the metafile in feet, so X(0, 0) = 400000 is written as 1312336.00.
constexpr double kFeetPerMetre = 3.28084;

fs::path g_root;
fs::path g_layer;

// X(1, 2) is 400000 + 20 + 0.25 = 400020.25 and Y(1, 9) is 6000000 + 10 + 2 * 0.5 = 6000011. Steps
// of 0.25 and 0.5 are exact in a double, so rounding starts only with the conversion to feet.
double X(int line, int vertex) { return 400000.0 + vertex * 10.0 + line * 0.25; }
double Y(int line, int vertex) { return 6000000.0 + line * 10.0 + (vertex % 7) * 0.5; }

// The using declarations make these base members public, so that MakeLayer can call them from
// outside the class.
class BenchDoc : public CLyrDoc
{
public:
    explicit BenchDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::SetLayerAccess;
};

// EPSG 32615 is WGS 84 / UTM zone 15N, in metres. MakeLayer and Export must both use it, since the
// fprintf side only scales the coordinates and does not reproject them.
CTCoordSys Utm15()
{
    CTCoordSys system;
    system.initFromEPSG(32615);
    return system;
}

// The layer of lines, written through the document's append writer.
void MakeLayer()
{
    g_layer = g_root / "Lines";
    fs::create_directories(g_layer);
    const std::string layerFile = (g_layer / "Layer.vsl").string();
    auto document = std::make_unique<BenchDoc>(layerFile);
    // The steps run from left to right and stop at the first failure; without a layer there is
    // nothing to measure, so the program aborts.
    if (!document->Create("Lines", layerFile.c_str(), nullptr, 3, Utm15()) ||
        !document->SetLayerAccess(mpLayerExclusive, true) || !document->FlushVsl())
        std::abort();
    CEntityDesc desc(kType, "Seismic Lines", "Seismic lines", mpLine);
    auto* table = new CTableDesc("Lines");
    table->AddField(CFieldDesc("Name", 8, 16));
    desc.SetTableDesc(table);
    if (!document->CreateObjectGroup(stDefault, &desc, nullptr, 1, true))
        std::abort();
    // The entities are made from the description held by the document, which exists only once the
    // object group has been created.
    const CEntityDesc* sheetDesc = document->FindObjectGroupData(kType)->GetEntityDesc();
    CEntities entities(1);
    CEntityMgr manager;
    for (int line = 0; line < kLines; ++line) {
        CEntity* entity = manager.NewEntity(sheetDesc);
        entity->PreAllocateNodes(kVertices);
        for (int vertex = 0; vertex < kVertices; ++vertex)
            entity->AddNode(X(line, vertex), Y(line, vertex), 0.0);
        entities.AddTail(entity);
    }
    if (document->AddEntities(entities) != kLines)
        std::abort();
    // Exclusive access is exchanged for read access and flushed while the document still exists,
    // before Export opens the layer.
    document->SetLayerAccess(mpLayerVslRead, true);
    document->FlushVsl();
    document.reset();
    CProcessObjects::DestroyAll();
}

bool Export(const fs::path& output)
{
    CLayerExportQuendralMetafile exporter;
    exporter.SetLayerPath(g_layer.c_str());
    exporter.SetOutputFilename(output.c_str());
    exporter.SetOutputCoordSys(Utm15());
    // The result is kept first, so that DestroyAll runs after a failed export too and its time
    // counts in each measured export.
    const bool done = exporter.Export();
    CProcessObjects::DestroyAll();
    return done;
}

// The same lines, written with fprintf from the coordinates in memory.
bool WriteWithFprintf(const fs::path& output, const std::string& header)
{
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (!file)
        return false;
    std::fputs(header.c_str(), file);
    std::fputs("IMAGE,00450002\r\n", file);
    for (int line = 0; line < kLines; ++line) {
        std::fputs("LINE,SOLID,0.0,0.0,2,BLACK\r\n", file);
        for (int vertex = 0; vertex < kVertices; ++vertex)
            std::fprintf(file, "XY,%.2lf,%.2lf\r\n", X(line, vertex) * kFeetPerMetre, Y(line, vertex) * kFeetPerMetre);
    }
    // fclose writes out what is still buffered, so a failure at that point also makes the function
    // return false.
    return std::fclose(file) == 0;
}

// A file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The + 2 keeps the line ending: "AB\r\nCD" gives "AB\r\n". As the header is copied from the
// export, the comparison in main really tests the lines after it.
std::string HeaderOf(const std::string& text)
{
    return text.substr(0, text.find("\r\n") + 2);
}

void BM_ExportMetafile(benchmark::State& state)
{
    for (auto _ : state) {
        if (!Export(g_root / "export.qmf")) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines * kVertices);
}

void BM_WriteWithFprintf(benchmark::State& state)
{
    // Read before the loop, so that it is not timed.
    const std::string header = HeaderOf(ReadAll(g_root / "check.qmf"));
    for (auto _ : state) {
        if (!WriteWithFprintf(g_root / "fprintf.qmf", header)) {
            state.SkipWithError("fprintf failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines * kVertices);
}

// Each repetition is one whole export, which gives the reporter five separate times. Real time is
// used so that waiting for the disk counts.
BENCHMARK(BM_ExportMetafile)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_WriteWithFprintf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (fs::temp_directory_path() / "export-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern becomes the folder's name only
    // after this call.
    if (!::mkdtemp(pattern.data()))
        return 1;
    g_root = pattern;
    ::setenv("LITHOSCAPE_CONFIG_HOME", (g_root / "config").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    GDALAllRegister();
    mo::RegisterMapObjects();
    COVProjectInfo::ClearProject();
    MakeLayer();

    // Both ways must write the same bytes.
    if (!Export(g_root / "check.qmf")) {
        std::fprintf(stderr, "the export failed\n");
        return 1;
    }
    const std::string exported = ReadAll(g_root / "check.qmf");
    // The file must be written before it is read back, which the order of the || operands ensures.
    // Returning here skips the clean-up, so both files stay for inspection.
    if (!WriteWithFprintf(g_root / "check-fprintf.qmf", HeaderOf(exported)) ||
        ReadAll(g_root / "check-fprintf.qmf") != exported) {
        std::fprintf(stderr, "the export and fprintf wrote different files (kept in %s)\n", g_root.c_str());
        return 1;
    }

    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.Times().find("BM_ExportMetafile");
    const auto reference = reporter.Times().find("BM_WriteWithFprintf");
    // A benchmark filter on the command line can leave out either side; then no ratio is printed.
    if (ours != reporter.Times().end() && reference != reporter.Times().end() && reference->second > 0)
        std::printf("export / fprintf time ratio: %.2f (goal <= 1.5)\n", ours->second / reference->second);
    benchmark::Shutdown();
    CProcessObjects::DestroyAll();
    // With an error code, a failed clean-up neither throws nor changes the exit status.
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}

// Appending records one at a time at write level. Two pairs, each measured in the same run:
//
// 1. 100,000 point entities with three fields (a Long, a Double and a String) added one
//    CLyrDoc::AddEntity each to a new group of a real layer held at write level, until the
//    layer lets go of write (the spatial index is brought up to date then), against
//    `ogr2ogr -append` of the same points from a shapefile into a copy of the group's empty
//    set. Goal: <= 1.5; and the time per record of the last 10,000 within 1.2 of the first
//    10,000 (appends cost the same however large the set).
// 2. The example host's `append` of a shapefile of points into a layer it made, against
//    `ogr2ogr -append` of the same file into a copy of the group's empty set, both run as
//    processes. Goal: <= 1.0. LITHOSCAPE_BENCH_HOST_POINTS sets the number of points
//    (200,000 unless set; the goal is stated for 1,000,000).
//
// Making the layers, the entities and the source files is set-up and is not timed.
#include "BestTimeReporter.h"

#include "frame/ProcessObjects.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/kestrane/OVProjectInfo.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kEntities = 100000;
constexpr int kSpan = 10000; // the first and the last records compared
constexpr DWORD kType = MakeEntityTypeKey(10, 1);
constexpr const char* kGroup = "BenchPoints";

fs::path g_root;
fs::path g_host; // the example host, built next to this program
int g_run = 0;
double g_firstSpan = 0.0; // seconds for the first and the last kSpan records of the best run
double g_lastSpan = 0.0;

double X(int i) { return 400000.0 + (i % 1000) * 10.0; }
double Y(int i) { return 6000000.0 + (i / 1000) * 10.0; }
void NameOf(int i, char (&text)[32]) { std::snprintf(text, sizeof text, "Well %d", i); }

int HostPoints()
{
    const char* text = std::getenv("LITHOSCAPE_BENCH_HOST_POINTS");
    const int points = text ? std::atoi(text) : 0;
    return points > 0 ? points : 200000;
}

int Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A document whose creation and access level the benchmark drives.
class BenchDoc : public CLyrDoc
{
public:
    explicit BenchDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::SetLayerAccess;
};

std::unique_ptr<CEntityDesc> PointDesc()
{
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(kType));
    auto* table = new CTableDesc("Point");
    table->AddField(CFieldDesc("Count", 3, 10));
    table->AddField(CFieldDesc("Value", 5, 19, 6));
    table->AddField(CFieldDesc("Name", 8, 16));
    desc->SetTableDesc(table);
    return desc;
}

// The main file of the only shapefile set in a folder.
fs::path SetIn(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".shp")
            return entry.path();
    return folder / "missing.shp";
}

void CopySet(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from))
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
}

// The number of records OGR reads in a set, and the number it finds through a spatial filter
// over the whole box (which uses the .qix when there is one); -1 when it cannot be opened.
std::pair<GIntBig, GIntBig> StoredRecords(const fs::path& path)
{
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    OGRLayer* layer = dataset ? dataset->GetLayer(0) : nullptr;
    if (!layer)
        return {-1, -1};
    const GIntBig all = layer->GetFeatureCount(TRUE);
    layer->SetSpatialFilterRect(X(0) - 1, Y(0) - 1, X(999) + 1, Y(kEntities - 1) + 1);
    GIntBig filtered = 0;
    for (auto& feature : *layer) {
        (void)feature;
        ++filtered;
    }
    return {all, filtered};
}

// A new layer at write level with an empty point group, and the entities to add to it.
struct Layer
{
    Layer()
    {
        folder = g_root / ("Layer" + std::to_string(++g_run));
        fs::create_directories(folder);
        const std::string layerFile = (folder / "Layer.vsl").string();
        document = std::make_unique<BenchDoc>(layerFile);
        CTCoordSys system;
        system.initFromEPSG(32615);
        if (!document->Create("Field", layerFile.c_str(), nullptr, 3, system) ||
            !document->SetLayerAccess(mpLayerWrite, true) || !document->FlushVsl())
            std::abort();
        std::unique_ptr<CEntityDesc> desc = PointDesc();
        if (!document->CreateObjectGroup(stDefault, desc.get(), kGroup, 1, true))
            std::abort();
        CObjectGroupData* group = document->FindObjectGroupData(kType);
        CSheet* sheet = group ? group->GetSheet() : nullptr;
        if (!sheet)
            std::abort();
        const CEntityDesc* sheetDesc = sheet->GetEntityDesc();
        CEntityMgr manager;
        char name[32];
        for (int i = 0; i < kEntities; ++i) {
            entities.emplace_back(manager.NewEntity(sheetDesc));
            CTableXchg* row = entities.back()->GetTableXchg();
            NameOf(i, name);
            if (row->SetFieldData("Count", static_cast<long>(i)) <= 0 || row->SetFieldData("Value", i * 0.125) <= 0 ||
                row->SetFieldData("Name", name) <= 0)
                std::abort();
        }
    }
    ~Layer()
    {
        document.reset();
        entities.clear();
        CProcessObjects::DestroyAll();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    fs::path folder;
    std::unique_ptr<BenchDoc> document;
    std::vector<std::unique_ptr<CEntity>> entities;
};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void BM_AddEntityEachWriteLevel(benchmark::State& state)
{
    for (auto _ : state) {
        auto layer = std::make_unique<Layer>();
        const Clock::time_point start = Clock::now();
        Clock::time_point firstEnd{}, lastStart{};
        for (int i = 0; i < kEntities; ++i) {
            if (i == kSpan)
                firstEnd = Clock::now();
            if (i == kEntities - kSpan)
                lastStart = Clock::now();
            const XYZPt point{X(i), Y(i), 0.0};
            if (layer->document->AddEntity(layer->entities[static_cast<size_t>(i)].get(), &point, 1) == 0) {
                state.SkipWithError("an entity was refused");
                return;
            }
        }
        const Clock::time_point lastEnd = Clock::now();
        // Letting go of write brings the spatial index up to date.
        if (!layer->document->SetLayerAccess(mpLayerRead, true))
            std::abort();
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
        const double first = Seconds(start, firstEnd), last = Seconds(lastStart, lastEnd);
        if (g_firstSpan == 0.0 || first + last < g_firstSpan + g_lastSpan) {
            g_firstSpan = first;
            g_lastSpan = last;
        }
        layer->document.reset();
        const auto [all, filtered] = StoredRecords(SetIn(layer->folder));
        if (all != kEntities || filtered != kEntities) {
            state.SkipWithError("not every entity was stored or found through the spatial index");
            return;
        }
    }
    state.counters["first_us_per_record"] = g_firstSpan / kSpan * 1e6;
    state.counters["last_us_per_record"] = g_lastSpan / kSpan * 1e6;
}

// The empty set of the group as the document makes it, and the same set filled with the
// points through OGR: the source of the ogr2ogr runs.
struct Sets
{
    fs::path empty;
    fs::path source;
};

const Sets& EntitySets()
{
    static const Sets sets = [] {
        Sets made{g_root / "Empty", g_root / "Source"};
        Layer layer;
        const fs::path set = SetIn(layer.folder);
        for (const fs::path& folder : {made.empty, made.source}) {
            fs::create_directories(folder);
            for (const char* extension : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
                fs::path file = set;
                file.replace_extension(extension);
                if (fs::exists(file))
                    fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
            }
        }
        std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(SetIn(made.source).c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
        OGRLayer* out = dataset ? dataset->GetLayer(0) : nullptr;
        if (!out)
            std::abort();
        OGRFeatureDefn* definition = out->GetLayerDefn();
        char name[32];
        for (int i = 0; i < kEntities; ++i) {
            OGRFeature feature(definition);
            feature.SetField("UniqueId", i + 1);
            feature.SetField("TypeId", static_cast<int>(kType));
            feature.SetField("Count", i);
            feature.SetField("Value", i * 0.125);
            NameOf(i, name);
            feature.SetField("Name", name);
            feature.SetGeometryDirectly(new OGRPoint(X(i), Y(i)));
            if (out->CreateFeature(&feature) != OGRERR_NONE)
                std::abort();
        }
        return made;
    }();
    return sets;
}

// ogr2ogr -append of a source set into a fresh copy of an empty set of the same name.
void AppendWithOgr2ogr(benchmark::State& state, const fs::path& empty, const fs::path& source)
{
    for (auto _ : state) {
        const fs::path folder = g_root / ("Ogr" + std::to_string(++g_run));
        CopySet(empty, folder);
        const fs::path target = folder / SetIn(source).filename();
        const Clock::time_point start = Clock::now();
        const int code = Run({"ogr2ogr", "-append", target.string(), SetIn(source).string()});
        state.SetIterationTime(Seconds(start, Clock::now()));
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (code != 0) {
            state.SkipWithError("ogr2ogr did not run");
            return;
        }
    }
}

void BM_Ogr2ogrAppend100k(benchmark::State& state)
{
    AppendWithOgr2ogr(state, EntitySets().empty, EntitySets().source);
}

// A layer made by the example host with its empty groups, and a shapefile of points with a
// name and a depth to append to its wells.
struct HostSets
{
    fs::path layers;  // the folder of the layer made by the host
    fs::path empty;   // a copy of the empty Wells set
    fs::path source;  // the points
};

const HostSets& HostInput()
{
    static const HostSets sets = [] {
        HostSets made{g_root / "HostLayers", g_root / "HostEmpty", g_root / "HostSource"};
        if (Run({g_host.string(), "create", "-q", made.layers.string(), "Field"}) != 0)
            std::abort();
        fs::path wells;
        for (const auto& entry : fs::recursive_directory_iterator(made.layers))
            if (entry.path().extension() == ".shp" && entry.path().stem().string().find("Wells") != std::string::npos)
                wells = entry.path();
        if (wells.empty())
            std::abort();
        fs::create_directories(made.empty);
        for (const char* extension : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
            fs::path file = wells;
            file.replace_extension(extension);
            if (fs::exists(file))
                fs::copy_file(file, made.empty / file.filename());
        }
        // The source carries the same base name, so that ogr2ogr appends into that set.
        fs::create_directories(made.source);
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        std::unique_ptr<GDALDataset> dataset(
            driver->Create((made.source / wells.filename()).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRSpatialReference system;
        system.importFromEPSG(32615);
        OGRLayer* out = dataset ? dataset->CreateLayer(wells.stem().c_str(), &system, wkbPoint, nullptr) : nullptr;
        if (!out)
            std::abort();
        OGRFieldDefn nameField("Name", OFTString);
        nameField.SetWidth(32);
        OGRFieldDefn depthField("Depth", OFTReal);
        depthField.SetWidth(12);
        depthField.SetPrecision(2);
        if (out->CreateField(&nameField) != OGRERR_NONE || out->CreateField(&depthField) != OGRERR_NONE)
            std::abort();
        char name[32];
        for (int i = 0, n = HostPoints(); i < n; ++i) {
            OGRFeature feature(out->GetLayerDefn());
            NameOf(i, name);
            feature.SetField("Name", name);
            feature.SetField("Depth", 1000.0 + i % 2000);
            feature.SetGeometryDirectly(new OGRPoint(X(i), Y(i)));
            if (out->CreateFeature(&feature) != OGRERR_NONE)
                std::abort();
        }
        return made;
    }();
    return sets;
}

void BM_HostAppend(benchmark::State& state)
{
    const HostSets& sets = HostInput();
    for (auto _ : state) {
        const fs::path folder = g_root / ("Host" + std::to_string(++g_run));
        fs::copy(sets.layers, folder, fs::copy_options::recursive);
        fs::path layer;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename() == "Layer.vsl")
                layer = entry.path().parent_path();
        const Clock::time_point start = Clock::now();
        const int code = Run({g_host.string(), "append", "-q", layer.string(), "Wells", SetIn(sets.source).string()});
        state.SetIterationTime(Seconds(start, Clock::now()));
        fs::path wells;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".shp" && entry.path().stem().string().find("Wells") != std::string::npos)
                wells = entry.path();
        std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(wells.c_str(), GDAL_OF_VECTOR));
        OGRLayer* stored = dataset ? dataset->GetLayer(0) : nullptr;
        const bool complete = stored && stored->GetFeatureCount(TRUE) == HostPoints();
        dataset.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (code != 0 || !complete) {
            state.SkipWithError("the example host did not append every point");
            return;
        }
    }
}

void BM_Ogr2ogrAppendHost(benchmark::State& state)
{
    AppendWithOgr2ogr(state, HostInput().empty, HostInput().source);
}

BENCHMARK(BM_AddEntityEachWriteLevel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Ogr2ogrAppend100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_HostAppend)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Ogr2ogrAppendHost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (fs::temp_directory_path() / "doc-append-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    g_root = pattern;
    g_host = fs::canonical("/proc/self/exe").parent_path() / "lithoscape_demo";
    // The benchmark and the host it runs never touch the user's own configuration.
    ::setenv("LITHOSCAPE_CONFIG_HOME", (g_root / "config").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    GDALAllRegister();
    mo::RegisterMapObjects();
    COVProjectInfo::ClearProject();

    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Ratio("BM_AddEntityEachWriteLevel", "BM_Ogr2ogrAppend100k"))
        std::printf("AddEntity each at write level / ogr2ogr -append time ratio (%d points): %.2f (goal <= 1.5)\n",
                    kEntities, *ratio);
    if (g_firstSpan > 0.0)
        std::printf("time per record, last %d / first %d: %.2f (goal <= 1.2)\n", kSpan, kSpan, g_lastSpan / g_firstSpan);
    if (const auto ratio = reporter.Ratio("BM_HostAppend", "BM_Ogr2ogrAppendHost"))
        std::printf("example host append / ogr2ogr -append time ratio (%d points): %.2f (goal <= 1.0 at 1,000,000)\n",
                    HostPoints(), *ratio);
    benchmark::Shutdown();
    CProcessObjects::DestroyAll();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}

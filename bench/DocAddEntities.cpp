// Adding 100,000 point entities with three fields (a Long, a Double and a String) through
// CLyrDoc::AddEntities into a new group of a real layer, at write level (records through the
// map-object record set, spatial index rebuilt after the batch) and at exclusive level
// (records through the append writer), against appending the same records to the same
// shapefile set with OGR directly. Prints the two time ratios (goals: <= 1.3 at write level,
// <= 0.4 at exclusive level).
//
// Making the layer, the group and the entities is set-up and is not timed; the OGR run starts
// from a copy of the empty set the document made, so both write the same fields.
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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kEntities = 100000;
constexpr DWORD kType = MakeEntityTypeKey(10, 1);
constexpr const char* kGroup = "BenchPoints";

fs::path g_root;
int g_run = 0;

double X(int i) { return 400000.0 + (i % 1000) * 10.0; }
double Y(int i) { return 6000000.0 + (i / 1000) * 10.0; }
void NameOf(int i, char (&text)[32]) { std::snprintf(text, sizeof text, "Well %d", i); }

// A document whose creation and access level the benchmark drives.
class BenchDoc : public CLyrDoc
{
public:
    explicit BenchDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::SetLayerAccess;
};

// The point type with a Long, a Double and a String field of its own.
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

// A new layer at a level with an empty point group, and the entities to add to it.
struct Layer
{
    explicit Layer(mpLayerAccess level)
    {
        folder = g_root / ("Layer" + std::to_string(++g_run));
        fs::create_directories(folder);
        const std::string layerFile = (folder / "Layer.vsl").string();
        document = std::make_unique<BenchDoc>(layerFile);
        CTCoordSys system;
        system.initFromEPSG(32615);
        if (!document->Create("Field", layerFile.c_str(), nullptr, 3, system) ||
            !document->SetLayerAccess(level, true) || !document->FlushVsl())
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
            CEntity* entity = manager.NewEntity(sheetDesc);
            entity->AddNode(X(i), Y(i), 0.0);
            CTableXchg* row = entity->GetTableXchg();
            NameOf(i, name);
            if (row->SetFieldData("Count", static_cast<long>(i)) <= 0 || row->SetFieldData("Value", i * 0.125) <= 0 ||
                row->SetFieldData("Name", name) <= 0)
                std::abort();
            entities.AddTail(entity);
        }
    }
    ~Layer()
    {
        document.reset();
        entities.Clear();
        CProcessObjects::DestroyAll();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    fs::path folder;
    std::unique_ptr<BenchDoc> document;
    CEntities entities{1};
};

// The main file of the group's shapefile set in a folder (the document names the files).
fs::path SetIn(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".shp")
            return entry.path();
    return folder / "missing.shp";
}

// The number of records OGR reads in a shapefile set; -1 when it cannot be opened.
GIntBig StoredRecords(const fs::path& path)
{
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    OGRLayer* layer = dataset ? dataset->GetLayer(0) : nullptr;
    return layer ? layer->GetFeatureCount(TRUE) : -1;
}

void AddThroughDocument(benchmark::State& state, mpLayerAccess level)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto layer = std::make_unique<Layer>(level);
        state.ResumeTiming();
        const long added = layer->document->AddEntities(layer->entities);
        state.PauseTiming();
        const LONG lastFeatureId = layer->entities.GetAt(kEntities - 1)->GetFeatureId();
        // The document lets go of the set first, so that its files are complete.
        layer->document.reset();
        const GIntBig stored = StoredRecords(SetIn(layer->folder));
        layer.reset();
        if (added != kEntities || lastFeatureId != kEntities || stored != kEntities) {
            state.SkipWithError("not every entity was added");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_AddEntitiesWriteLevel(benchmark::State& state) { AddThroughDocument(state, mpLayerWrite); }
void BM_AddEntitiesExclusiveLevel(benchmark::State& state) { AddThroughDocument(state, mpLayerExclusive); }

// The empty set of the group as the document makes it, kept for the OGR runs.
fs::path Template()
{
    static const fs::path folder = [] {
        Layer layer(mpLayerWrite);
        const fs::path kept = g_root / "Template";
        fs::create_directories(kept);
        const fs::path set = SetIn(layer.folder);
        for (const char* extension : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
            fs::path source = set;
            source.replace_extension(extension);
            if (fs::exists(source))
                fs::copy_file(source, kept / source.filename(), fs::copy_options::overwrite_existing);
        }
        return kept;
    }();
    return folder;
}

void BM_AppendWithOgr(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = g_root / ("Ogr" + std::to_string(++g_run));
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(Template()))
            fs::copy_file(entry.path(), folder / entry.path().filename());
        const std::string path = SetIn(folder).string();
        state.ResumeTiming();

        GDALDataset* dataset = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE);
        OGRLayer* layer = dataset ? dataset->GetLayer(0) : nullptr;
        if (!layer) {
            state.SkipWithError("the set cannot be opened with OGR");
            break;
        }
        OGRFeatureDefn* definition = layer->GetLayerDefn();
        const int uniqueId = definition->GetFieldIndex("UniqueId");
        const int typeId = definition->GetFieldIndex("TypeId");
        const int count = definition->GetFieldIndex("Count");
        const int value = definition->GetFieldIndex("Value");
        const int nameField = definition->GetFieldIndex("Name");
        char name[32];
        for (int i = 0; i < kEntities; ++i) {
            OGRFeature feature(definition);
            feature.SetField(uniqueId, i + 1);
            feature.SetField(typeId, static_cast<int>(kType));
            feature.SetField(count, i);
            feature.SetField(value, i * 0.125);
            NameOf(i, name);
            feature.SetField(nameField, name);
            feature.SetGeometryDirectly(new OGRPoint(X(i), Y(i)));
            if (layer->CreateFeature(&feature) != OGRERR_NONE)
                std::abort();
        }
        GDALClose(dataset);

        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(folder, ec);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

BENCHMARK(BM_AddEntitiesWriteLevel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_AddEntitiesExclusiveLevel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_AppendWithOgr)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (fs::temp_directory_path() / "doc-add-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    g_root = pattern;
    // The benchmark never touches the user's own configuration.
    ::setenv("LITHOSCAPE_CONFIG_HOME", (g_root / "config").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    GDALAllRegister();
    mo::RegisterMapObjects();
    COVProjectInfo::ClearProject();
    Template();

    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char*, const char*> ours[] = {{"BM_AddEntitiesWriteLevel", "goal <= 1.3"},
                                                         {"BM_AddEntitiesExclusiveLevel", "goal <= 0.4"}};
    for (const auto& [name, goal] : ours)
        if (const auto ratio = reporter.Ratio(name, "BM_AppendWithOgr"))
            std::printf("%s / OGR time ratio: %.2f (%s)\n", name, *ratio, goal);
    benchmark::Shutdown();
    CProcessObjects::DestroyAll();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}

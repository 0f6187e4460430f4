// Reading 1,000,000 point records with three fields through the map-object record set,
// against reading the same shapefile with OGR directly. Prints the ratios (goals: <= 1.5 for the
// record set, <= 1.0 through CMoRecordsetEx with fields by name).
#include "BestTimeReporter.h"

#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapLayer.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "sheets/MoRecordsetEx.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <map>
#include <string>

namespace {

// main writes one shapefile, and three benchmarks then walk all its records by different routes:
// the mo classes, the CMo wrappers over automation objects, and OGR itself. Each looks up the same
// three fields by name for every record and adds the number, the value and the length of the name
// to a sum, so the work compared is alike. Opening and connecting happen before the timed loops.
// main finally divides the time of the first two by that of OGR.
constexpr int kRecords = 1000000;

// A shapefile set of kRecords points with a Long, a Double and a String field, made once.
class Fixture
{
public:
    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mo-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data()) ? pattern : std::string(".");
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GDALDataset* dataset = driver->Create(Path().c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayer* layer = dataset->CreateLayer("Points", nullptr, wkbPoint, nullptr);
        OGRFieldDefn id("UniqueId", OFTInteger);
        // The widths hold the largest values written: 999999, 249999.75 and "Well 999999", which
        // has 11 characters.
        id.SetWidth(10);
        OGRFieldDefn value("Value", OFTReal);
        value.SetWidth(18);
        value.SetPrecision(6);
        OGRFieldDefn name("Name", OFTString);
        name.SetWidth(16);
        (void)layer->CreateField(&id);
        (void)layer->CreateField(&value);
        (void)layer->CreateField(&name);
        OGRFeature feature(layer->GetLayerDefn());
        char text[32];
        for (int i = 0; i < kRecords; ++i) {
            feature.SetFID(OGRNullFID);
            // The indexes 0, 1 and 2 follow the order in which the fields were created above.
            feature.SetField(0, i);
            feature.SetField(1, i * 0.25);
            std::snprintf(text, sizeof text, "Well %d", i);
            feature.SetField(2, text);
            // The points form a grid of 1000 by 1000; the integer division puts record 12345 at
            // (345, 12).
            OGRPoint point(i % 1000, i / 1000);
            feature.SetGeometry(&point);
            if (layer->CreateFeature(&feature) != OGRERR_NONE)
                std::abort();
        }
        // Closing completes the file on disk before a benchmark opens it.
        GDALClose(dataset);
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    const std::string& Folder() const { return m_folder; }
    std::string Path() const { return (std::filesystem::path(m_folder) / "Points.shp").string(); }

private:
    std::string m_folder;
};

// main calls this before the benchmarks, so that making the file is not timed.
Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void BM_ReadThroughRecordset(benchmark::State& state)
{
    mo::DataConnection connection;
    connection.SetDatabase(Data().Folder());
    connection.Connect();
    mo::MapLayer layer;
    layer.SetGeoDataset(connection.FindGeoDataset("Points"));
    auto records = layer.Records();
    for (auto _ : state) {
        double sum = 0;
        long count = 0;
        // MoveFirst takes the same record set back to its start, so it is opened once for all
        // iterations.
        for (records->MoveFirst(); !records->IsEOF(); records->MoveNext()) {
            // Fields are found by name for every record, as the library's readers do.
            const mo::Value id = records->GetValue(records->FieldIndex("UniqueId"));
            const mo::Value value = records->GetValue(records->FieldIndex("Value"));
            const mo::Value name = records->GetValue(records->FieldIndex("Name"));
            // std::get throws if a field comes back as another type, so these types must agree
            // with the field definitions in Fixture. Adding the length makes use of the string as
            // well.
            sum += std::get<std::int32_t>(id) + std::get<double>(value) + static_cast<double>(std::get<std::string>(name).size());
            ++count;
        }
        // A walk that ends early would look fast, so a wrong count is reported as an error.
        if (count != kRecords)
            state.SkipWithError("wrong record count");
        // Keeps the compiler from dropping the sum, and with it the work being measured.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The same walk through the library's record set over the automation objects, with the
// typed readers the sheets use.
void BM_ReadThroughMoRecordsetEx(benchmark::State& state)
{
    // CreateDispatch finds the classes by name, so they must be registered first; the benchmark
    // above uses the C++ classes directly and does not need this.
    mo::RegisterMapObjects();
    CMoDataConnection connection;
    connection.CreateDispatch("MapObjects2.DataConnection");
    connection.SetDatabase(Data().Folder().c_str());
    connection.Connect();
    CMoMapLayer layer;
    layer.CreateDispatch("MapObjects2.MapLayer");
    CMoGeoDataset set(connection.FindGeoDataset("Points"), TRUE);
    layer.SetGeoDataset(set);
    CMoRecordsetEx records(layer.GetRecords());
    for (auto _ : state) {
        double sum = 0;
        long count = 0;
        CString name;
        for (records.MoveFirst(); !records.GetEOF(); records.MoveNext()) {
            // The type of each variable selects the typed reader: long, double or CString. The
            // numbers start from 0 for each record, so no value is carried over from the one
            // before.
            long id = 0;
            double value = 0;
            records.GetValue("UniqueId", id);
            records.GetValue("Value", value);
            records.GetValue("Name", name);
            sum += id + value + name.GetLength();
            ++count;
        }
        if (count != kRecords)
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ReadWithOgr(benchmark::State& state)
{
    GDALDataset* dataset = GDALDataset::Open(Data().Path().c_str(), GDAL_OF_VECTOR);
    OGRLayer* layer = dataset->GetLayer(0);
    for (auto _ : state) {
        double sum = 0;
        long count = 0;
        // The previous iteration read to the end, so without the reset the next one would find no
        // records.
        layer->ResetReading();
        while (OGRFeature* feature = layer->GetNextFeature()) {
            // The index is looked up for every record, although it never changes, to match what
            // the other two benchmarks do.
            const int id = feature->GetFieldAsInteger(feature->GetFieldIndex("UniqueId"));
            const double value = feature->GetFieldAsDouble(feature->GetFieldIndex("Value"));
            // GetFieldAsString returns a pointer into storage owned by the feature. The copy stays
            // valid on its own and gives this side a string of its own per record, as the others
            // have.
            const std::string name = feature->GetFieldAsString(feature->GetFieldIndex("Name"));
            sum += id + value + static_cast<double>(name.size());
            ++count;
            // GetNextFeature hands over ownership, so each feature must be destroyed here, or a
            // million would pile up in every iteration.
            OGRFeature::DestroyFeature(feature);
        }
        if (count != kRecords)
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    GDALClose(dataset);
}

// No iteration count is fixed here, so the library chooses it for each of the three repetitions.
BENCHMARK(BM_ReadThroughRecordset)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ReadThroughMoRecordsetEx)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ReadWithOgr)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Data();
    // CPU time is compared here, in line with the registrations above, which do not ask for real
    // time.
    BestTimeReporter reporter(BestTimeReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each name must match its benchmark function, as it is used for the lookup and in the printed
    // line. A benchmark without a ratio, for example one filtered out, is passed over.
    const std::pair<const char*, double> goals[] = {{"BM_ReadThroughRecordset", 1.5}, {"BM_ReadThroughMoRecordsetEx", 1.0}};
    for (const auto& [name, goal] : goals)
        if (const auto ratio = reporter.Ratio(name, "BM_ReadWithOgr"))
            std::printf("%s / OGR time ratio: %.2f (goal <= %.1f)\n", name, *ratio, goal);
    benchmark::Shutdown();
    return 0;
}

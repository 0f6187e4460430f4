// Drainage ellipse computation of two layers over a project of 10,000 wells, against the
// same statements run with SQLite directly. Prints the ratio (goal <= 1.5).
#include "BestTimeReporter.h"
#include "SampleProjectDatabase.h"

#include "renderers/DrainageEllipse.h"
#include "renderers/DrainageEllipseDataHelper.h"
#include "renderers/DrainageEllipseFactory.h"

#include "platform/mfc/Database.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Times CDrainageEllipseFactory::Update against a replay of its SQL through the plain SQLite API.
// One shared Fixture builds the sample project, the well IDs, the two layer definitions and the
// statement texts, and all three benchmarks read from it. main creates the fixture before any
// benchmark runs, then divides the CPU times of the two full runs; the well-table benchmark stands
// outside that ratio.
constexpr int kWells = 10000;
using V = CDrainageEllipseVariant;
using D = CDrainageEllipseLayerDefinition;

D Layer(const char* value, V::eVarientType kind, const char* unit)
{
    D layer;
    layer.SetVariant(D::kZone, "<All Zones>", V::vtUserDefined);
    layer.SetVariant(D::kValue, value, kind);
    layer.SetVariant(D::kUnits, unit, V::vtUserDefined);
    const char* params[6] = {"10", "0.2", "0.4", "1", "1.5", "30"};
    // The texts go to six consecutive indices, so the enumerators from kNetThickness on must stay
    // contiguous and in this order: params[0], "10", goes to kNetThickness and params[5], "30", to
    // kNetThickness + 5.
    for (int i = 0; i < 6; ++i)
        layer.SetVariant(D::kNetThickness + i, params[i], V::vtUserDefined);
    return layer;
}

class Fixture
{
public:
    Fixture()
    {
        m_folder = MakeSampleProjectDatabase("de-bench", kWells);
        m_file = m_folder + "/" + CORVDataFactory::DatabaseFileName();
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT \"Well ID\" FROM WellHeader", -1, &stmt, nullptr);
        // SQLite's text pointer is valid only until the next step or finalize, so each ID is
        // handed to the array inside the loop.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            m_ids.Add(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);

        COVProjectSettings settings;
        settings.path = m_folder.c_str();
        settings.databaseCoordSys.initFromEPSG(4326);
        settings.displayCoordSys.initFromEPSG(4326);
        COVProjectInfo::SetProject(settings);
        CORVDataInitializer::Reset();
        m_layers.push_back(Layer("Cum Oil", V::vtDatabase, "Acres"));
        m_layers.push_back(Layer("1000", V::vtUserDefined, "Barrels"));

        // The statements the factory runs, for the direct run.
        CString table;
        // This table is made only to obtain a name to format into the statements. It is dropped
        // below, but m_table keeps the name so that the direct run can create its own table under
        // it and the stored SQL still resolves.
        CORVDataFactory::CreateTemporaryTable(table);
        m_table = table.str();
        CDrainageEllipseDataHelper* helper = CDrainageEllipseFactory::GetDataHelper(0);
        for (const D& layer : m_layers) {
            CORVDrainageRequest request;
            helper->BuildRequest(layer, table, request);
            m_statements.push_back(CORVDataFactory::FormatDrainageSQL(request).str());
        }
        CORVDataFactory::DropTemporaryTable(table);
    }
    ~Fixture()
    {
        CORVDataInitializer::Reset();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_folder, ec);
    }

    std::string m_folder;
    std::string m_file;
    std::string m_table;
    CStringArray m_ids;
    std::vector<D> m_layers;
    std::vector<std::string> m_statements;
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void BM_DrainageUpdate(benchmark::State& state)
{
    const CTCoordSys display = COVProjectInfo::DisplayCoordinateSystem();
    CDrainageEllipseFactory factory;
    factory.SetListOfWells(Data().m_ids);
    for (const D& layer : Data().m_layers)
        factory.AddEllipseLayer(layer);
    for (auto _ : state) {
        factory.Update(&display);
        benchmark::DoNotOptimize(factory.GetRenderedEllipseCount());
    }
    // Read once after the loop, so it is the ellipse count left by the last Update, not a sum over
    // the passes.
    state.counters["wells"] = factory.GetRenderedEllipseCount();
}

// The well table alone (made, filled and dropped), the share of Update before any query.
void BM_DrainageWellTable(benchmark::State& state)
{
    CDrainageEllipseFactory factory;
    factory.SetListOfWells(Data().m_ids);
    for (auto _ : state) {
        CString table;
        factory.CreateWellFilter(table);
        CORVDataFactory::DropTemporaryTable(table);
    }
}

// Each pass repeats the whole cycle: create the well table, fill it, run both statements, read
// their rows and drop the table. The drop lets the next pass create the same name again.
void BM_DrainageStatementsWithSqlite(benchmark::State& state)
{
    sqlite3* db = nullptr;
    // Read-write only so that the attached well-table schema takes tables; the project is not changed.
    sqlite3_open_v2(Data().m_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // An in-memory database belongs to its connection, so the table and the statements that use it
    // must share db.
    sqlite3_exec(db, "ATTACH ':memory:' AS dba", nullptr, nullptr, nullptr);
    size_t rows = 0;
    for (auto _ : state) {
        const std::string table = "dba.\"" + Data().m_table + "\"";
        sqlite3_exec(db, ("CREATE TABLE " + table + " (ID TEXT)").c_str(), nullptr, nullptr, nullptr);
        // One transaction around the inserts avoids a separate commit for each of the well IDs.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, ("INSERT INTO " + table + " VALUES (?)").c_str(), -1, &insert, nullptr);
        for (INT_PTR i = 0; i < Data().m_ids.GetSize(); ++i) {
            // SQLITE_STATIC makes SQLite use the string in place without copying, which holds
            // because the fixture's array is not changed during the run.
            sqlite3_bind_text(insert, 1, Data().m_ids[i].GetString(), -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // A stepped statement must be reset before it can take the next binding.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        for (const std::string& sql : Data().m_statements) {
            SqlMarker::Bound bound;
            std::string reason;
            SqlMarker::Expand(sql, bound, reason);
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, bound.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                state.SkipWithError(sqlite3_errmsg(db));
                break;
            }
            // SQLite numbers parameters from 1, so values[0] binds to parameter 1. An empty entry
            // is bound as NULL.
            for (size_t i = 0; i < bound.values.size(); ++i) {
                if (bound.values[i])
                    sqlite3_bind_text(stmt, static_cast<int>(i + 1), bound.values[i]->c_str(), -1, SQLITE_TRANSIENT);
                else
                    sqlite3_bind_null(stmt, static_cast<int>(i + 1));
            }
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                double sum = 0;
                // Columns 1 to 9 are fetched as text and converted, with NULL counting as 0.0. The
                // sum only keeps that reading work from being optimised away.
                for (int c = 1; c < 10; ++c) {
                    const unsigned char* text = sqlite3_column_text(stmt, c);
                    sum += text ? std::atof(reinterpret_cast<const char*>(text)) : 0.0;
                }
                benchmark::DoNotOptimize(sum);
                ++rows;
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_exec(db, ("DROP TABLE " + table).c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    // Rows per pass: 100,000 rows over 5 passes would show as 20,000.
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_DrainageUpdate)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_DrainageWellTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainageStatementsWithSqlite)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Must come before the benchmarks run: BM_DrainageUpdate reads the project's display
    // coordinate system before it first touches Data(), and it is the fixture that sets the
    // project.
    Data();
    BestTimeReporter reporter(BestTimeReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions, and the line is printed only when Ratio
    // yields a value.
    if (const auto ratio = reporter.Ratio("BM_DrainageUpdate", "BM_DrainageStatementsWithSqlite"))
        std::printf("Update / SQLite time ratio: %.2f (goal <= 1.5)\n", *ratio);
    benchmark::Shutdown();
    return 0;
}

// Twenty pie statements over a project of 10,000 wells, read through the data factory's
// recordsets, against the same statements run with SQLite directly. Prints the ratio
// (goal <= 1.3).
#include "BestTimeReporter.h"
#include "SampleProjectDatabase.h"

#include "platform/mfc/Database.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times one list of twenty statements along two paths, the recordset layer and prepared SQLite
// statements, over a database that both share. Data() builds the database and the statement texts
// once, and main calls it before the runs so that this work is not timed. Both loops read the same
// three columns as text and turn them into the same sum, so the difference between them is the
// cost of the layers above SQLite. The reporter then gives the ratio of the two by CPU time.
constexpr int kWells = 10000;

// The sample project of kWells wells in a fresh folder, made once, and the statements.
class Fixture
{
public:
    Fixture()
    {
        m_folder = MakeSampleProjectDatabase("db-bench", kWells);
        m_file = m_folder + "/" + CORVDataFactory::DatabaseFileName();

        // The recordsets below are created without a path, so the project folder is set here,
        // before the first statement is formatted.
        COVProjectSettings settings;
        settings.path = m_folder.c_str();
        COVProjectInfo::SetProject(settings);
        CORVDataInitializer::Reset();
        int n = 0;
        for (int id : {1025, 1053, 1054, 1055, 1026, 1029, 1030, 1031, 1032, 1034, 1035, 1036, 1033, 1039, 1072, 1073,
                       1087, 1088, 1077, 1509}) {
            // n is tested before it is incremented, so the conditions alternate: 1025 gets " = 1",
            // 1053 gets " is NULL", and so on, ten of each kind.
            const bool present = n++ % 2 == 0;
            m_statements.push_back(present ? CORVDataFactory::FormatSQL(id, " = ", "1")
                                           : CORVDataFactory::FormatSQL(id, " is ", "NULL"));
        }
    }
    ~Fixture()
    {
        CORVDataInitializer::Reset();
        // The error_code overload reports a failed removal instead of throwing, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    std::string m_folder;
    std::string m_file;
    std::vector<CString> m_statements;
};

Fixture& Data()
{
    // Built on the first call and destroyed at program exit.
    static Fixture fixture;
    return fixture;
}

// What pie creation reads of each row: the two coordinates and the well id, as text.
void BM_PieStatementsThroughRecordsets(benchmark::State& state)
{
    // Counts over all iterations; dividing by their number at the end gives the rows of one pass,
    // a figure that should be equal in both benchmarks.
    size_t rows = 0;
    for (auto _ : state) {
        for (const CString& sql : Data().m_statements) {
            // A null recordset skips the row loop, and the pointer deletes the recordset before
            // the next statement starts.
            std::unique_ptr<CRecordset> rs(CORVDataFactory::CreateDynamicRecordset(0, sql, 0));
            CString y, x, id;
            for (; rs && !rs->IsEOF(); rs->MoveNext()) {
                rs->GetFieldValue(short(1), y);
                rs->GetFieldValue(short(2), x);
                rs->GetFieldValue(short(3), id);
                // The conversions belong to the measured work; handing over their sum keeps the
                // optimizer from dropping them.
                benchmark::DoNotOptimize(std::atof(x) + std::atof(y) + id.GetLength());
                ++rows;
            }
        }
    }
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

void BM_PieStatementsWithSqlite(benchmark::State& state)
{
    // The connection is opened once, ahead of the timed loop.
    sqlite3* db = nullptr;
    sqlite3_open_v2(Data().m_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    size_t rows = 0;
    for (auto _ : state) {
        for (const CString& sql : Data().m_statements) {
            // The formatted text is split into SQL and a list of values to bind. This happens
            // inside the loop, so it counts towards the time.
            SqlMarker::Bound bound;
            std::string reason;
            SqlMarker::Expand(sql.view(), bound, reason);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, bound.sql.c_str(), -1, &stmt, nullptr);
            for (size_t i = 0; i < bound.values.size(); ++i) {
                // SQLite numbers parameters from 1, so values[0] goes to parameter 1. An empty
                // value is bound as NULL, and "1" as an integer, because SQLite does not treat
                // integer 1 and text '1' as equal unless a column's affinity converts one of them.
                const auto& v = bound.values[i];
                if (!v)
                    sqlite3_bind_null(stmt, static_cast<int>(i + 1));
                else if (*v == "1")
                    sqlite3_bind_int(stmt, static_cast<int>(i + 1), 1);
                else
                    sqlite3_bind_text(stmt, static_cast<int>(i + 1), v->c_str(), -1, SQLITE_TRANSIENT);
            }
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const char* y = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
                const char* x = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
                // Copied into a string, as the recordset loop copies the id into a CString.
                const std::string id(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
                benchmark::DoNotOptimize(std::atof(x) + std::atof(y) + id.size());
                ++rows;
            }
            // Must come before sqlite3_close, which refuses to close a connection that still has
            // unfinalized statements.
            sqlite3_finalize(stmt);
        }
    }
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_PieStatementsThroughRecordsets)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PieStatementsWithSqlite)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Builds the database now; otherwise the first benchmark to run would pay for it.
    Data();
    BestTimeReporter reporter(BestTimeReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Ratio("BM_PieStatementsThroughRecordsets", "BM_PieStatementsWithSqlite"))
        std::printf("recordsets / SQLite time ratio: %.2f (goal <= 1.3)\n", *ratio);
    benchmark::Shutdown();
    return 0;
}

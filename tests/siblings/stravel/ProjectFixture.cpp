/*
 * Builds a throwaway SQLite project and makes it the current one for the life of a
 * ScopedWellProject. Both constructors assemble one SQL script, from the schema plus either the
 * rows below or the sample data, and pass it to Build. Build runs the script on its own
 * connection, closes it, and then registers the folder with COVProjectInfo. The current project is
 * shared static state, so two instances should not overlap: destroying either one clears it for
 * both.
 */
#include "ProjectFixture.h"

#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataInitializer.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Twelve wells, W01..W12. Each kind of well data sits at wells the tests know.
const char* kFixture = R"SQL(
INSERT INTO WellHeader ("Well ID", "Well Name", "Operator", "Status", "Latitude", "Longitude", "Spud date", "TD", "Elevation", "Fm at TD", "Proposed", "Protected")
SELECT printf('W%02d', i), CASE WHEN i <= 2 THEN printf('Smith %d', i) WHEN i = 4 THEN 'O''Brien 4' ELSE printf('Jones %d', i) END,
       CASE WHEN i <= 4 THEN 'Acme' WHEN i <= 8 THEN 'Zenith' ELSE 'Other' END, 'Oil',
       5000.0 + i * 100, 2000.0 + i * 10, printf('%04d-06-01', 2000 + i), 500.0 * i, 800.0, 'Cardium', i = 12, i = 5
FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12) SELECT i FROM n);
INSERT INTO Production ("Well ID", "Name", "Zone", "Date", "Oil", "Gas", "Water", "Value") VALUES
 ('W01', 'Cardium', 'Upper', '2001-05-01', 100, 0, 5, 105),
 ('W02', 'Viking', 'Lower', '2010-03-15', 0, 500, 0, 500),
 ('W03', 'Cardium', 'Upper', '2015-07-01', 50, 20, 0, 70);
INSERT INTO DeviationSurveys VALUES ('W04', 0, 0, 0), ('W04', 1000, 0, 0), ('W04', 2000, 30, 60), ('W05', 0, 0, 0), ('W05', 1500, 0, 0);
INSERT INTO Completions ("Well ID", "Name", "Value") VALUES ('W01', 'Cardium', 1), ('W06', 'Viking', 2);
INSERT INTO Perforations ("Well ID", "Name", "Zone", "Top", "Base", "Value") VALUES ('W04', 'Cardium', 'Upper', 1500, 1510, 10), ('W07', 'Viking', 'Lower', 900, 950, 50);
INSERT INTO VelocitySurveys ("Well ID", "Name") VALUES ('W08', 'VSP');
INSERT INTO Cores ("Well ID", "Name", "Depth", "Value") VALUES ('W09', 'Cardium', 1400, 1400);
INSERT INTO Faults ("Well ID", "Name", "Value") VALUES ('W10', 'Main', -900);
INSERT INTO DSTs ("Well ID", "Name", "Value") VALUES ('W11', 'Viking', 1200);
INSERT INTO IPs ("Well ID", "Name", "Value") VALUES ('W12', 'Cardium', 30);
INSERT INTO Tops ("Well ID", "Name", "Depth", "Value") VALUES ('W01', 'Cardium', 1500, 700), ('W02', 'Viking', 1800, 1000), ('W04', 'Cardium', 1200, 400);
INSERT INTO FormationAliases VALUES ('Belly River Gp', 'Cardium'), ('Belly River Gp', 'Viking');
INSERT INTO Reserves ("Well ID", "Name", "Source", "Oil EUR", "Oil Reserves", "Gas EUR", "Gas Reserves") VALUES
 ('W06', 'Cardium', 'A', 1000, NULL, NULL, 300), ('W07', 'Viking', 'A', NULL, 50, 900, NULL);
INSERT INTO ProductionTests ("Well ID", "Name", "Value") VALUES ('W08', 'Cardium', 2.5);
INSERT INTO Logs ("Well ID", "Name", "Curve") VALUES ('W09', 'Gamma', 'GR');
INSERT INTO RasterLogs ("Well ID", "Name") VALUES ('W11', 'Scan');
INSERT INTO Microseismic ("Well ID", "Name") VALUES ('W12', 'Event');
INSERT INTO Zones VALUES ('Mannville', 'Porosity'), ('Mannville', 'Thickness');
INSERT INTO ZoneValues VALUES ('W10', 'Mannville', 'Porosity', 0.2);
INSERT INTO Workovers ("Well ID", "Kind") VALUES ('W01', 'Workover'), ('W02', 'Sidetrack'), ('W03', 'Subsequent');
INSERT INTO MechanicalData ("Well ID") VALUES ('W05');
INSERT INTO TubingData ("Well ID") VALUES ('W06');
INSERT INTO TubingEquipment ("Well ID") VALUES ('W07');
INSERT INTO ProductionZones VALUES ('Cardium', 'PUBLIC'), ('Viking', 'PUBLIC'), ('Private', 'ME');
INSERT INTO CurveAliases VALUES ('Gamma', 'GR', 1), ('Gamma', 'SGR', 2), ('Sonic', 'DT', 1);
INSERT INTO LandGrid VALUES (7, '12', 'W', '036', '45', '', 'N', 'W5', 'NE', '1');
INSERT INTO ProjectSettings VALUES ('Depth Unit', 'feet'), ('Workover Table', '1'), ('Depth Reference', 'TVDSS');
)SQL";

// Runs a whole script, stopping at the first statement that fails and turning its message into an
// exception.
void Run(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before the free, because SQLite owns the buffer; the pointer can also be null
        // when no message could be produced.
        const std::string text = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error("fixture: " + text);
    }
}

} // namespace

namespace {

std::string ReadData(const std::string& name)
{
    std::ifstream file(std::string(LITHOSCAPE_DATA_DIR) + "/sample-project/" + name);
    std::stringstream text;
    text << file.rdbuf();
    // A file that cannot be opened leaves the text empty, so this one check covers both a missing
    // and an empty file.
    if (text.str().empty())
        throw std::runtime_error("fixture: cannot read " + name);
    return text.str();
}

} // namespace

// Wells W01 to W04 belong to Acme, W05 to W08 to Zenith and the rest to Other, with a TD of 500
// times the well number, so W03 has 1500. If Build throws, the destructor does not run, but the
// finished member m_folder is still destroyed.
ScopedWellProject::ScopedWellProject(const std::string& extraSql) : m_folder("lsdb")
{
    // The order matters: the tables must exist before the fixture rows, and extraSql may refer to
    // both.
    Build(ReadData("schema.sql") + kFixture + extraSql);
}

ScopedWellProject::ScopedWellProject(SampleTag, int wells) : m_folder("lsdb")
{
    // The well count is handed to the script through a temporary table, which has to be created
    // before wells.sql runs. It lives on the connection, so it is gone from the finished project
    // once Build closes it.
    Build(ReadData("schema.sql") + "CREATE TEMP TABLE sample_size (size INTEGER); INSERT INTO temp.sample_size VALUES (" +
          std::to_string(wells) + ");" + ReadData("wells.sql"));
}

std::unique_ptr<ScopedWellProject> ScopedWellProject::Sample(int wells)
{
    // Uses new directly because std::make_unique could not reach the private constructor.
    return std::unique_ptr<ScopedWellProject>(new ScopedWellProject(SampleTag{}, wells));
}

void ScopedWellProject::Build(const std::string& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(DatabasePath().c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("fixture: cannot make the database");
    try {
        Run(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
        Run(db, sql);
        Run(db, "COMMIT");
    } catch (...) {
        // The connection is a plain C handle, so it has to be closed by hand before the exception
        // moves on. The project has not been registered yet at this point.
        sqlite3_close(db);
        throw;
    }
    // Closed before the project is announced, so the engine never shares the file with this
    // connection.
    sqlite3_close(db);
    COVProjectSettings settings;
    settings.path = m_folder.String().c_str();
    settings.name = "Fixture";
    COVProjectInfo::SetProject(settings);
    // Reset follows SetProject here, while the destructor calls it before ClearProject.
    CORVDataInitializer::Reset();
}

ScopedWellProject::~ScopedWellProject()
{
    // The body runs before m_folder is destroyed, so the reset happens while the project folder
    // still exists.
    CORVDataInitializer::Reset();
    COVProjectInfo::ClearProject();
}

std::string ScopedWellProject::DatabasePath() const
{
    return m_folder / "Project.sqlite";
}

// Returns the result as text, with columns separated by a bar and each row ended by a newline. A
// row of W06 and a null becomes "W06|NULL" plus the newline; no rows give an empty string.
std::string ScopedWellProject::Query(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    // Read-only, so a check can neither alter the project nor create a file at a wrong path.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    // Captures nothing, because only then does a lambda convert to the C function pointer SQLite
    // expects; the output string travels through the void pointer instead.
    auto collect = [](void* p, int n, char** values, char**) {
        auto& s = *static_cast<std::string*>(p);
        for (int i = 0; i < n; ++i)
            s += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
        s += "\n";
        // Zero tells SQLite to go on with the next row; any other value would abort the query.
        return 0;
    };
    sqlite3_exec(db, sql.c_str(), collect, &out, nullptr);
    sqlite3_close(db);
    return out;
}

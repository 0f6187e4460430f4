/*
 * Builds a temporary project around a small SQLite database and makes it the current project for
 * as long as the object lives. The constructor runs the schema, the caller's rows and the depth
 * unit in one transaction, closes the database and only then announces the project. The current
 * project is shared by the whole process, so two of these objects must not overlap. The destructor
 * closes the data layer's database and clears the project before the folder member is destroyed.
 */
#include "DrainageProject.h"

#include "renderers/DrainageEllipseFactory.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

// The two Cardium zones of A, 60 and 40, add up to its 100. The doubled quote is SQL's escape for
// the id O'Neil.
const char* const kDrainageRows = R"SQL(
INSERT INTO WellHeader ("Well ID", "Latitude", "Longitude", "BH Latitude", "BH Longitude") VALUES
 ('A', 5000, 2000, NULL, NULL), ('B', 5100, 2100, 5150, 2150), ('O''Neil', 5200, 2200, NULL, NULL),
 ('D', 6000, 3000, NULL, NULL), ('E', 7000, 4000, NULL, NULL);
INSERT INTO Production ("Well ID", "Name", "Zone", "Oil", "Gas") VALUES
 ('A', 'Cardium', 'Upper', 60, 0), ('A', 'Cardium', 'Lower', 40, 0), ('B', 'Cardium', 'Upper', 100.5, 0),
 ('O''Neil', 'Cardium', 'Upper', -5, 0);
INSERT INTO DeviationSurveys VALUES ('D', 0, 0, 0), ('D', 1000, 0, 0), ('D', 2000, 30, 60);
INSERT INTO Perforations ("Well ID", "Name", "Zone", "Top", "Base") VALUES
 ('D', 'Cardium', 'Upper', 1500, 1510), ('D', 'Viking', 'Upper', 1600, 1610), ('D', 'Cardium', 'Lower', 0, 1800);
)SQL";

namespace {

void Run(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before being freed and thrown.
        const std::string text = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error("drainage project: " + text);
    }
}

std::string Schema()
{
    std::ifstream file(std::string(LITHOSCAPE_DATA_DIR) + "/sample-project/schema.sql");
    std::stringstream text;
    text << file.rdbuf();
    // A file that cannot be opened also ends up as empty text, so this one check covers both
    // cases.
    if (text.str().empty())
        throw std::runtime_error("drainage project: no schema");
    return text.str();
}

} // namespace

ScopedDrainageProject::ScopedDrainageProject(const std::string& rows, bool depthInMeters) : m_folder("lsde")
{
    sqlite3* db = nullptr;
    if (sqlite3_open((m_folder / "Project.sqlite").c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("drainage project: cannot make the database");
    try {
        Run(db, "BEGIN");
        Run(db, Schema() + rows);
        Run(db, std::string("INSERT INTO ProjectSettings VALUES ('Depth Unit', '") + (depthInMeters ? "meters" : "feet") +
                    "')");
        Run(db, "COMMIT");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle has to be closed here;
        // closing also rolls back the open transaction.
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    COVProjectSettings settings;
    settings.path = m_folder.String().c_str();
    settings.name = "Drainage";
    settings.databaseCoordSys.initFromEPSG(26911);
    settings.displayCoordSys.initFromEPSG(26911);
    COVProjectInfo::SetProject(settings);
    CORVDataInitializer::Reset();
}

ScopedDrainageProject::~ScopedDrainageProject()
{
    CDrainageEllipseFactory::GetDataHelper(1);
    CORVDataFactory::CloseDatabase();
    CORVDataInitializer::Reset();
    COVProjectInfo::ClearProject();
}

// The sample project's database (data/sample-project) with a number of wells, written into a
// fresh folder for the benchmarks that query a project.
#pragma once

#include "siblings/stravel/ORVDataFactory.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

/// Makes a folder under the temporary folder (named from prefix) holding the project database
/// with wells wells; the folder, or "." when none could be made. The database file's path is
/// the folder and CORVDataFactory::DatabaseFileName().
inline std::string MakeSampleProjectDatabase(const char* prefix, int wells)
{
    const auto read = [](const char* name) {
        std::ifstream file(std::string(LITHOSCAPE_DATA_DIR) + "/sample-project/" + name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    const std::string folder = ::mkdtemp(pattern.data()) ? pattern : std::string(".");
    sqlite3* db = nullptr;
    sqlite3_open((folder + "/" + CORVDataFactory::DatabaseFileName()).c_str(), &db);
    const std::string sql = "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN;" + read("schema.sql") +
                            "CREATE TEMP TABLE sample_size (size INTEGER); INSERT INTO temp.sample_size VALUES (" +
                            std::to_string(wells) + ");" + read("wells.sql") + "COMMIT;";
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        std::fprintf(stderr, "bench: %s\n", error ? error : "cannot make the project");
    sqlite3_free(error);
    sqlite3_close(db);
    return folder;
}

// Warm-up of the map-object data access.
#include "sheets/MoInitializer.h"

#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoObjectFactory.h"

#include <cstdlib>
#include <filesystem>
#include <string>

void CMoInitializer::Initialize()
{
    mo::RegisterMapObjects();
    // A folder no one else can have made or predicted.
    std::string folder = (std::filesystem::temp_directory_path() / "lithoscape-mo-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        folder.clear();
    {
        CMoDataConnection connection;
        if (connection.CreateDispatch("MapObjects2.DataConnection")) {
            connection.SetDatabase(folder.c_str());
            connection.Connect();
            connection.Disconnect();
        }
    }
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

// Data connection of the map-object engine: a folder of shapefile sets.
#pragma once

#include "platform/mapobjects/GeoDataset.h"
#include "platform/mapobjects/TableDesc.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mo {

/// A connection to a folder ("Database") holding shapefile sets. Set names are file base
/// names; a name that would leave the folder (a path separator, "." or "..") finds nothing.
/// A database text that starts with "[CADArea]", "[CADLine]", "[CADPoint]" or "[CADText]"
/// names the CAD drawings of the folder after it instead: their sets are named by the
/// drawing's file name (site.dxf) and hold the drawing's features of that kind, read-only
/// (see CadDrawing.h).
class DataConnection
{
public:
    /// The folder of the connection.
    const std::string& Database() const { return m_database; }
    /// Sets the folder; a connected connection is disconnected first.
    void SetDatabase(const std::string& folder);
    /// Whether Connect succeeded and Disconnect has not been called since.
    bool Connected() const { return m_connected; }
    /// Connects to the folder: true when it exists and is a folder.
    bool Connect();
    void Disconnect();
    /// Why the last Connect failed (0 after a success).
    long ConnectError() const { return m_connectError; }

    /// ArcSDE settings. With a server set, Connect reaches that ArcSDE server (SDEServer.h)
    /// instead of a folder; each setting is its own value, never parsed out of another.
    const std::string& Server() const { return m_server; }
    void SetServer(const std::string& server) { m_server = server; }
    const std::string& Instance() const { return m_instance; }
    void SetInstance(const std::string& instance) { m_instance = instance; }
    const std::string& DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const std::string& database) { m_databaseName = database; }
    const std::string& User() const { return m_user; }
    void SetUser(const std::string& user) { m_user = user; }
    const std::string& Password() const { return m_password; }
    void SetPassword(const std::string& password) { m_password = password; }
    /// The GeoPackage of the ArcSDE server connected to; empty otherwise.
    const std::string& ServerDatabase() const { return m_serverDatabase; }

    /// The set of that name, or null when the connection is closed or there is no such set.
    /// Throws Error, naming the file, when the set's files are there but cannot be read.
    std::shared_ptr<GeoDataset> FindGeoDataset(const std::string& name) const;
    /// Creates a set; null when the connection is closed, the name is not valid, a set of
    /// that name exists, or the files cannot be made. The reason is in LastError.
    std::shared_ptr<GeoDataset> AddGeoDataset(const std::string& name, long shapeType, const TableDesc& table,
                                              bool hasZ, bool hasMeasure);
    /// Deletes every file of a set (name + "." + any extension); true when nothing of it is left.
    bool DeleteGeoDataset(const std::string& name);
    /// Names of the sets in the folder, sorted.
    std::vector<std::string> GeoDatasetNames() const;
    /// Text of the last failure of AddGeoDataset or DeleteGeoDataset.
    const std::string& LastError() const { return m_lastError; }

    /// Whether the database names CAD drawings.
    bool IsCadConnection() const;
    /// Whether a name can name a set of this folder.
    static bool IsValidName(const std::string& name);

private:
    std::string m_database;
    bool m_connected = false;
    long m_connectError = 0;
    std::string m_lastError;
    std::string m_server;
    std::string m_instance;
    std::string m_databaseName;
    std::string m_user;
    std::string m_password;
    std::string m_serverDatabase;
    bool m_driverReachesLayers = true;
};

/// Where the engine's own messages go (the data drivers' errors and warnings that no operation
/// reports itself): each is passed to sink as one line of text; without a sink they are
/// dropped. The process keeps one sink; an empty one drops them again.
void SetEngineMessageSink(std::function<void(const std::string&)> sink);

/// Where damage found in a shapefile set's files when it is opened goes (one line naming the
/// damaged file, or telling of a set repaired to its last whole record); without a sink such
/// lines go to the engine's message sink.
void SetDamageSink(std::function<void(const std::string&)> sink);

} // namespace mo

// Data connection of the map-object engine.
#include "platform/mapobjects/DataConnection.h"

#include "platform/mapobjects/CadDrawing.h"
#include "platform/mapobjects/SDEServer.h"
#include "platform/mapobjects/ShapeStore.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace mo {

// The new text is not checked here; a bad folder shows only at the next Connect, which must be
// called again after a change.
void DataConnection::SetDatabase(const std::string& folder)
{
    if (m_connected)
        Disconnect();
    m_database = folder;
}

// A server setting takes precedence: the database text is looked at only when no server is set.
bool DataConnection::Connect()
{
    if (!m_server.empty()) {
        m_connectError = ConnectSDE(m_server, m_instance, m_databaseName, m_user, m_password, m_serverDatabase);
        m_connected = m_connectError == kSDEOk;
        // Asked only after the server accepted the connection. When it is false the connection
        // still counts as open, but FindGeoDataset then returns null for every layer.
        m_driverReachesLayers = m_connected && SDEDriverReachesLayers(m_server, m_instance);
        return m_connected;
    }
    std::error_code ec;
    // Starts as the whole text because SplitCadDatabase leaves it untouched without a prefix:
    // "/data/shapes" stays as it is, while "[CADLine]/data/plans" becomes "/data/plans".
    std::string folder = m_database;
    SplitCadDatabase(m_database, folder);
    // The error_code overload makes a folder that cannot be examined a failed connect rather than
    // an exception.
    m_connected = !folder.empty() && fs::is_directory(folder, ec);
    m_connectError = m_connected ? 0 : 1;
    return m_connected;
}

void DataConnection::Disconnect()
{
    m_connected = false;
    // FindGeoDataset takes a non-empty value as the sign of a server connection, so one left here
    // would send later folder lookups to the old GeoPackage.
    m_serverDatabase.clear();
}

bool DataConnection::IsCadConnection() const
{
    std::string folder;
    return SplitCadDatabase(m_database, folder) != CadKind::None;
}

bool DataConnection::IsValidName(const std::string& name)
{
    // Backslashes are refused on every platform, and a zero byte because it would cut the name
    // short where it is passed on as a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Looks in one place only: the server's GeoPackage if there is one, else the CAD drawings, else
// the shapefile sets.
std::shared_ptr<GeoDataset> DataConnection::FindGeoDataset(const std::string& name) const
{
    if (!m_connected || !IsValidName(name))
        return nullptr;
    if (!m_serverDatabase.empty()) {
        if (!m_driverReachesLayers)
            return nullptr;
        auto layer = detail::ShapeStore::OpenGeoPackageLayer(m_serverDatabase, name);
        return layer ? std::make_shared<GeoDataset>(std::move(layer)) : nullptr;
    }
    std::string folder;
    if (const CadKind kind = SplitCadDatabase(m_database, folder); kind != CadKind::None)
        return IsCadDrawingName(name) ? OpenCadGeoDataset(kind, folder, name) : nullptr;
    auto store = detail::ShapeStore::Open(m_database, name);
    return store ? std::make_shared<GeoDataset>(std::move(store)) : nullptr;
}

// The first check that fails gives the message; LastError is emptied beforehand, so after a
// success it is empty.
std::shared_ptr<GeoDataset> DataConnection::AddGeoDataset(const std::string& name, long shapeType,
                                                          const TableDesc& table, bool hasZ, bool hasMeasure)
{
    m_lastError.clear();
    if (!m_connected) {
        m_lastError = "AddGeoDataset: the data connection is not connected";
        return nullptr;
    }
    if (IsCadConnection()) {
        m_lastError = "AddGeoDataset: a CAD drawing connection is read-only";
        return nullptr;
    }
    if (!IsValidName(name)) {
        m_lastError = "AddGeoDataset: '" + name + "' is not a valid name";
        return nullptr;
    }
    try {
        // An Error from Create becomes null plus its text; exceptions of other types pass through
        // to the caller.
        return std::make_shared<GeoDataset>(detail::ShapeStore::Create(m_database, name, shapeType, table, hasZ, hasMeasure));
    } catch (const Error& error) {
        m_lastError = error.what();
        return nullptr;
    }
}

bool DataConnection::DeleteGeoDataset(const std::string& name)
{
    m_lastError.clear();
    // Refused without a message: LastError stays empty here.
    if (!m_connected || !IsValidName(name))
        return false;
    if (IsCadConnection()) {
        m_lastError = "DeleteGeoDataset: a CAD drawing connection is read-only";
        return false;
    }
    std::error_code ec;
    bool ok = true;
    // The dot keeps "road" from taking "roads.shp" along, while "road.shp.xml" still matches.
    const std::string prefix = name + ".";
    for (const auto& entry : fs::directory_iterator(m_database, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0) {
            std::error_code removeError;
            // A false result without an error means the file was already gone, which counts as
            // deleted. A real failure does not stop the loop, so LastError names the last file
            // that failed.
            if (!fs::remove(entry.path(), removeError) && removeError) {
                ok = false;
                m_lastError = "DeleteGeoDataset: cannot delete " + entry.path().string() + ": " + removeError.message();
            }
        }
    }
    return ok;
}

std::vector<std::string> DataConnection::GeoDatasetNames() const
{
    std::vector<std::string> names;
    std::error_code ec;
    if (!m_connected)
        return names;
    std::string folder = m_database;
    if (SplitCadDatabase(m_database, folder) != CadKind::None) {
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.is_regular_file(ec) && IsCadDrawingName(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    for (const auto& entry : fs::directory_iterator(m_database, ec)) {
        const fs::path& path = entry.path();
        std::string extension = path.extension().string();
        // Lowered for the comparison only: "Roads.SHP" is listed as "Roads".
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".shp")
            names.push_back(path.stem().string());
    }
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace mo

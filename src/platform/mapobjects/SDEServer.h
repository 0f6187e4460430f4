// The ArcSDE servers that data connections reach on this machine: each server and instance is
// served from one GeoPackage database, which also keeps the logins the server accepts.
#pragma once

#include <string>

namespace mo {

/// Error codes a connection to an ArcSDE server gives (negative: the server's own).
enum SDEConnectCode : long
{
    kSDEOk = 0,
    kSDEFailure = -1,            ///< the database could not be read
    kSDENotStarted = -5,         ///< the server's database file is missing
    kSDEInvalidUser = -9,        ///< the user and password were not accepted
    kSDEServerNotFound = -100,   ///< no server of that name
    kSDENoInstance = -121,       ///< the server runs no such instance
    kSDEInvalidDatabase = -162,  ///< the database named is not the server's
};

/// The oldest client driver with which a server's layers can be reached.
enum class SDEDriver
{
    v8,   ///< every driver ("sde8:", "sde91:", ...)
    v91,  ///< not the 8.x driver: through it the server connects but finds none of its layers
};

/// Serves server (compared without its driver prefix, the text up to the last ":", and without
/// regard to case) and instance (exactly) from the GeoPackage file. A later call for the same
/// pair replaces it.
void RegisterSDEServer(const std::string& server, const std::string& instance, const std::string& geoPackage,
                       SDEDriver oldest = SDEDriver::v8);
/// Whether the driver named in server's prefix (an 8.x driver when it holds "sde8") reaches the
/// layers of the served pair; true for a pair that is not served.
bool SDEDriverReachesLayers(const std::string& server, const std::string& instance);
/// Stops serving a pair; nothing when it is not served.
void UnregisterSDEServer(const std::string& server, const std::string& instance);

/// Adds or replaces a login of the server kept in a GeoPackage. Only a random salt and the
/// salted SHA-256 digest of the password are stored. False when the file cannot be written.
bool AddSDEUser(const std::string& geoPackage, const std::string& user, const std::string& password);

/// Checks settings against the servers: kSDEOk and the GeoPackage file in geoPackage when the
/// server, instance and database (empty, or the file's base name without regard to case) are
/// served and the user (without regard to case) and password are one of its logins.
long ConnectSDE(const std::string& server, const std::string& instance, const std::string& database,
                const std::string& user, const std::string& password, std::string& geoPackage);

/// The lower-case hexadecimal SHA-256 digest of bytes.
std::string Sha256Hex(const std::string& bytes);

} // namespace mo

/*
 * Keeps a process-wide table from server and instance to GeoPackage file, and checks a
 * connection's settings against that table and the login table inside the file. A pair has to be
 * registered before ConnectSDE can find it, and a login has to be in the file before a password
 * can match. ConnectSDE tests host, instance, file, database name and credentials in that order,
 * so its code names the first test that failed. Storing and checking a password both hash the salt
 * followed by the password, and the two have to stay alike. One mutex guards the table; the SQLite
 * work runs without it.
 */
#include "platform/mapobjects/SDEServer.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <utility>

namespace mo {

namespace {

// Taking each byte as unsigned char keeps bytes above 127 from reaching std::tolower as negative
// numbers, which is undefined.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Registration and lookup both build their key here, so "sde91:Atlas" and "ATLAS" meet at "atlas".
std::string HostOf(const std::string& server)
{
    const auto colon = server.rfind(':');
    return Lower(colon == std::string::npos ? server : server.substr(colon + 1));
}

struct Servers
{
    std::mutex mutex;
    // Both maps use the pair of HostOf result and instance as key, and are filled and erased
    // together under the mutex.
    std::map<std::pair<std::string, std::string>, std::string> files;
    std::map<std::pair<std::string, std::string>, SDEDriver> oldestDrivers;
};

Servers& TheServers()
{
    static Servers servers;
    return servers;
}

// The SHA-256 round constants, used by index. Changing one changes the digests, and stored logins
// would stop matching.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
    0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
    0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
    0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// n has to lie between 1 and 31: with 0 the left shift would be by 32 bits, which is undefined.
std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Sixteen random bytes become 32 hexadecimal characters; the zero padding writes 7 as "07", so the
// length is fixed.
std::string RandomSalt()
{
    std::random_device device;
    std::string salt;
    for (int i = 0; i < 16; ++i)
    {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(device() & 0xff));
        salt += hex;
    }
    return salt;
}


} // namespace

std::string Sha256Hex(const std::string& bytes)
{
    std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string message = bytes;
    // The length in bits is taken before padding, since the padding must not count: "abc" gives
    // 24.
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    message += static_cast<char>(0x80);
    // Leaves eight bytes of the last block for the length. Three bytes plus the marker take 52
    // zeros to reach 56; a 56-byte message is already at 57 and runs on to 120, which costs a
    // second block.
    while (message.size() % 64 != 56)
        message += '\0';
    for (int i = 7; i >= 0; --i)
        message += static_cast<char>((bits >> (i * 8)) & 0xff);
    for (size_t block = 0; block < message.size(); block += 64)
    {
        std::array<std::uint32_t, 64> w{};
        // Words are read high byte first. The cast to unsigned char stops a byte above 127 from
        // being sign-extended over the bits already shifted in.
        for (int i = 0; i < 16; ++i)
            for (int b = 0; b < 4; ++b)
                w[i] = (w[i] << 8) | static_cast<unsigned char>(message[block + i * 4 + b]);
        for (int i = 16; i < 64; ++i)
        {
            const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        auto v = h;
        for (int i = 0; i < 64; ++i)
        {
            const std::uint32_t s1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
            const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + ch + kRound[i] + w[i];
            const std::uint32_t s0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
            const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            const std::uint32_t t2 = s0 + maj;
            // The new list is built from the old values before it is assigned, so the shift by one
            // place needs no temporary copies.
            v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
        }
        // Adding to the state from before the block chains the blocks together.
        for (int i = 0; i < 8; ++i)
            h[i] += v[i];
    }
    std::string hex;
    for (std::uint32_t word : h)
    {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", word);
        hex += part;
    }
    return hex;
}

void RegisterSDEServer(const std::string& server, const std::string& instance, const std::string& geoPackage,
                       SDEDriver oldest)
{
    Servers& servers = TheServers();
    std::lock_guard<std::mutex> lock(servers.mutex);
    servers.files[{HostOf(server), instance}] = geoPackage;
    servers.oldestDrivers[{HostOf(server), instance}] = oldest;
}

void UnregisterSDEServer(const std::string& server, const std::string& instance)
{
    Servers& servers = TheServers();
    std::lock_guard<std::mutex> lock(servers.mutex);
    servers.files.erase({HostOf(server), instance});
    servers.oldestDrivers.erase({HostOf(server), instance});
}

// For a pair registered with v91, "sde8:atlas" gives false and "sde91:atlas" true. A name without
// a prefix has an empty driver, which does not count as old.
bool SDEDriverReachesLayers(const std::string& server, const std::string& instance)
{
    const auto colon = server.rfind(':');
    const std::string driver = colon == std::string::npos ? std::string() : Lower(server.substr(0, colon));
    const bool oldDriver = driver.find("sde8") != std::string::npos;
    Servers& servers = TheServers();
    std::lock_guard<std::mutex> lock(servers.mutex);
    const auto found = servers.oldestDrivers.find({HostOf(server), instance});
    return found == servers.oldestDrivers.end() || !oldDriver || found->second == SDEDriver::v8;
}

bool AddSDEUser(const std::string& geoPackage, const std::string& user, const std::string& password)
{
    sqlite3* db = nullptr;
    // Without the create flag a missing file makes the open fail instead of leaving a new empty
    // database.
    if (sqlite3_open_v2(geoPackage.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    {
        // SQLite can hand back a handle even when the open fails, and it has to be closed; closing
        // null does nothing.
        sqlite3_close(db);
        return false;
    }
    // The NOCASE key makes "Anna" and "ANNA" one row, so the insert below replaces the login
    // instead of adding a second.
    bool ok = sqlite3_exec(db,
                           "CREATE TABLE IF NOT EXISTS sde_logins (user_name TEXT PRIMARY KEY COLLATE NOCASE, "
                           "salt TEXT NOT NULL, digest TEXT NOT NULL)",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* statement = nullptr;
    if (ok)
        ok = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO sde_logins (user_name, salt, digest) VALUES (?1, ?2, ?3)",
                                -1, &statement, nullptr) == SQLITE_OK;
    if (ok)
    {
        const std::string salt = RandomSalt();
        const std::string digest = Sha256Hex(salt + password);
        sqlite3_bind_text(statement, 1, user.c_str(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, salt.c_str(), static_cast<int>(salt.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, digest.c_str(), static_cast<int>(digest.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(statement) == SQLITE_DONE;
    }
    // The statement goes first because sqlite3_close refuses a connection with unfinalized
    // statements. Finalizing null is harmless, which covers the failed steps above.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

long ConnectSDE(const std::string& server, const std::string& instance, const std::string& database,
                const std::string& user, const std::string& password, std::string& geoPackage)
{
    // Cleared first, so the caller holds a path after kSDEOk and an empty string after the other
    // codes.
    geoPackage.clear();
    std::string file;
    {
        Servers& servers = TheServers();
        std::lock_guard<std::mutex> lock(servers.mutex);
        const std::string host = HostOf(server);
        auto found = servers.files.find({host, instance});
        if (found == servers.files.end())
        {
            // Separates a known host that lacks this instance from a host with no entry at all.
            const bool hostKnown = std::any_of(servers.files.begin(), servers.files.end(),
                                               [&](const auto& entry) { return entry.first.first == host; });
            return hostKnown ? kSDENoInstance : kSDEServerNotFound;
        }
        // The path is copied so that the lock is released before the file is touched.
        file = found->second;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return kSDENotStarted;
    if (!database.empty() && Lower(database) != Lower(std::filesystem::path(file).stem().string()))
        return kSDEInvalidDatabase;
    if (user.empty() || password.empty())
        return kSDEInvalidUser;

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        sqlite3_close(db);
        return kSDEFailure;
    }
    // A missing login table, an unknown user and a wrong password all leave this code standing, so
    // the caller cannot tell them apart.
    long code = kSDEInvalidUser;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT salt, digest FROM sde_logins WHERE user_name = ?1", -1, &statement, nullptr) ==
        SQLITE_OK)
    {
        sqlite3_bind_text(statement, 1, user.c_str(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
        {
            // Both pointers belong to the statement and end with it, so the comparison is made
            // before it is finalized.
            const auto* salt = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            const auto* digest = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            if (salt && digest && Sha256Hex(std::string(salt) + password) == digest)
                code = kSDEOk;
        }
    }
    // A database without a login table accepts nobody.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (code == kSDEOk)
        geoPackage = file;
    return code;
}

} // namespace mo

// The access manager's store in a SQLite file (write-ahead log, busy time-out). Clients of this
// machine are alive while their process runs; clients of other machines while they renew their
// lease.
#include "platform/components/NAAccessStore.h"

#include "platform/ScopeGuard.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Runs SQL text that returns no rows and turns a failure into COVNAStoreError. The error text
// belongs to SQLite, so it is copied into message before sqlite3_free; SQLite may leave it null,
// and then the handle's own last message is used.
void Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw COVNAStoreError(message);
    }
}

// A file that cannot be opened gives an empty string and no error; ProcessStartTicks then finds no
// ')' in it and answers -1.
std::string FirstLine(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

/// The start time of a process in clock ticks after boot (field 22 of its stat record); -1 when
/// there is no such process or it has ended.
long long ProcessStartTicks(long long pid)
{
    if (pid <= 0)
        return -1;
    const std::string text = FirstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
    // The command name stands in parentheses and may itself hold spaces or ')', so the fields are
    // counted from the last ')'. In "42 (a) b) S 1 ..." the rest begins at "S", which is field 3.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size())
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    if (!(rest >> field) || field == "Z" || field == "X")
        return -1; // an ended process that its parent has not reaped yet
    // Field 3, the state, is already read; the loop leaves field 22 in field, and a record that
    // ends sooner counts as no process.
    for (int index = 4; index <= 22; ++index)
        if (!(rest >> field))
            return -1;
    try {
        return std::stoll(field);
    } catch (const std::exception&) {
        return -1;
    }
}

/// What makes process ids comparable: the running kernel's boot and the process-id namespace.
std::string ThisHostKey()
{
    // The key has the form "<boot id>:pid:[4026531836]". BootOf cuts it at the first ':', so the
    // boot id must stay in front. When the link cannot be read, the key ends after the ':'.
    std::string key = FirstLine("/proc/sys/kernel/random/boot_id");
    char target[256] = {};
    // readlink writes no terminating zero, so the text is appended by its returned length.
    const ssize_t length = ::readlink("/proc/self/ns/pid", target, sizeof(target) - 1);
    key += ':';
    if (length > 0)
        key.append(target, static_cast<size_t>(length));
    return key;
}

std::string BootOf(const std::string& hostKey)
{
    return hostKey.substr(0, hostKey.find(':'));
}

// Heartbeats are compared between processes and machines, so they need the system clock; a steady
// clock's zero point means nothing outside its own machine.
long long WallSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every statement is IF NOT EXISTS, so the script can run at each opening. Deleting a client takes
// its connections and notices with it, and deleting a connection takes the asks on either side,
// but only while foreign_keys is on for the handle. AUTOINCREMENT keeps SQLite from handing out
// the number of a deleted row again.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS clients(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pid INTEGER NOT NULL,
    started INTEGER NOT NULL,
    host_key TEXT NOT NULL,
    user TEXT NOT NULL,
    machine TEXT NOT NULL,
    heartbeat INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS connections(
    cookie INTEGER PRIMARY KEY AUTOINCREMENT,
    client INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
    layer TEXT NOT NULL,
    mode INTEGER NOT NULL DEFAULT 0,
    unloaded INTEGER NOT NULL DEFAULT 0,
    read_denied INTEGER NOT NULL DEFAULT 0,
    block INTEGER NOT NULL DEFAULT 0,
    request INTEGER NOT NULL DEFAULT 0,
    requested INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS connections_layer ON connections(layer);
CREATE INDEX IF NOT EXISTS connections_client ON connections(client);
CREATE TABLE IF NOT EXISTS asks(
    requester INTEGER NOT NULL REFERENCES connections(cookie) ON DELETE CASCADE,
    holder INTEGER NOT NULL REFERENCES connections(cookie) ON DELETE CASCADE,
    PRIMARY KEY(requester, holder));
CREATE INDEX IF NOT EXISTS asks_holder ON asks(holder);
CREATE TABLE IF NOT EXISTS notices(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    client INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
    cookie INTEGER NOT NULL,
    message INTEGER NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    extra TEXT NOT NULL DEFAULT '',
    layer TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS notices_client ON notices(client);
)SQL";

class SqliteStatement final : public COVNAStoreStatement
{
public:
    SqliteStatement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            throw COVNAStoreError(sqlite3_errmsg(db));
    }
    ~SqliteStatement() override { sqlite3_finalize(m_statement); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void BindInt(int index, long long value) override { Check(sqlite3_bind_int64(m_statement, index, value)); }
    void BindText(int index, const std::string& value) override
    {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so value may be a temporary that is
        // gone before Step.
        Check(sqlite3_bind_text(m_statement, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    }
    bool Step() override
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw COVNAStoreError(sqlite3_errmsg(m_db));
    }
    long long Int(int column) override { return sqlite3_column_int64(m_statement, column); }
    std::string Text(int column) override
    {
        // The text is fetched before its byte count, because the fetch may convert the value and
        // so change its length. SQL NULL becomes an empty string.
        const unsigned char* text = sqlite3_column_text(m_statement, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(m_statement, column)))
                    : std::string();
    }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            throw COVNAStoreError(sqlite3_errmsg(m_db));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteStore final : public COVNAStoreDatabase
{
public:
    SqliteStore(const std::string& file, unsigned busyTimeout) : m_path(file), m_hostKey(ThisHostKey())
    {
        // NOMUTEX leaves out SQLite's own locking of the handle, so the store and its statements
        // must not be used by two threads at once.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
        if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            // A failed open usually still yields a handle that holds the message and must be
            // closed; it is null only when memory ran out.
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close_v2(m_db);
            throw COVNAStoreError(message);
        }
        // The destructor does not run for an object whose constructor throws, so a failure further
        // down has to close the handle here.
        const CUndoOnThrow closeOnThrow([this] { sqlite3_close_v2(m_db); });
        sqlite3_busy_timeout(m_db, static_cast<int>(busyTimeout));
        // Clients that open a new store at the same moment may find it busy even with the
        // busy time-out (the switch to the write-ahead log is not waited for): try again.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeout);
        for (;;) {
            try {
                MakeTables();
                break;
            } catch (const COVNAStoreError&) {
                // Only a busy store is tried again; any other error goes to the caller. The
                // deadline is looked at after a failure, so an attempt begun just before it still
                // runs its full course. Repeating is harmless because MakeTables creates only what
                // is missing.
                if (sqlite3_errcode(m_db) != SQLITE_BUSY || std::chrono::steady_clock::now() > end)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // The starting point for HasNews: what others committed before this is not reported as
        // news.
        m_dataVersion = DataVersion();
    }
    ~SqliteStore() override { sqlite3_close_v2(m_db); }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    std::string Describe() const override { return m_path; }
    std::unique_ptr<COVNAStoreStatement> Prepare(const char* sql) override
    {
        return std::make_unique<SqliteStatement>(m_db, sql);
    }
    // IMMEDIATE takes the write lock now, not at the first write. BeginOptimistic is not
    // overridden, so it does the same, and this store never throws COVNAStoreConflict.
    void Begin() override { Exec(m_db, "BEGIN IMMEDIATE"); }
    void Commit() override { Exec(m_db, "COMMIT"); }
    // The result is ignored on purpose: after some errors SQLite has already rolled back by
    // itself, and ROLLBACK then fails with nothing left to undo.
    void Rollback() noexcept override { sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); }

    long long AddClient(const std::string& user, const std::string& machine) override
    {
        // Kept for EndedClients, which compares it with the machine names of other clients.
        m_machine = machine;
        const long long pid = ::getpid();
        SqliteStatement insert(m_db, "INSERT INTO clients(pid, started, host_key, user, machine, heartbeat) "
                                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        insert.BindInt(1, pid);
        // A process id is reused in time; together with the start time it names one process.
        insert.BindInt(2, ProcessStartTicks(pid));
        insert.BindText(3, m_hostKey);
        insert.BindText(4, user);
        insert.BindText(5, machine);
        insert.BindInt(6, WallSeconds());
        while (insert.Step()) {
        }
        return sqlite3_last_insert_rowid(m_db);
    }

    void Heartbeat(long long client) override
    {
        SqliteStatement update(m_db, "UPDATE clients SET heartbeat = ?1 WHERE id = ?2");
        update.BindInt(1, WallSeconds());
        update.BindInt(2, client);
        while (update.Step()) {
        }
    }

    // Only reads and lists; removing the clients is left to the caller. A client with this host
    // key is judged by its process: stored as pid 42 started at 5000, it has ended if pid 42 is
    // gone (-1) or now shows 9000. Others, including those in another process-id namespace of the
    // same boot, are judged by their lease: with 120 seconds and a heartbeat at 1000, a client is
    // alive at 1120 and ended at 1121.
    std::vector<long long> EndedClients(long long self, long long leaseSeconds) override
    {
        std::vector<long long> dead;
        const long long now = WallSeconds();
        const std::string boot = BootOf(m_hostKey);
        SqliteStatement query(m_db, "SELECT id, pid, started, host_key, machine, heartbeat FROM clients WHERE id <> ?1");
        query.BindInt(1, self);
        while (query.Step()) {
            const std::string key = query.Text(3);
            bool alive;
            if (key == m_hostKey)
                alive = ProcessStartTicks(query.Int(1)) == query.Int(2);
            else if (query.Text(4) == m_machine && BootOf(key) != boot)
                alive = false; // this machine, before its last start
            else
                alive = now - query.Int(5) <= leaseSeconds;
            if (!alive)
                dead.push_back(query.Int(0));
        }
        return dead;
    }

    // data_version moves only when another connection commits, so this client's own writes are no
    // news. Each call makes the value it read the new baseline; several commits between two calls
    // count as one piece of news.
    bool HasNews() override
    {
        const long long version = DataVersion();
        const bool changed = version != m_dataVersion;
        m_dataVersion = version;
        return changed;
    }

    bool Broken() const override { return false; }

    // Counts the rows inserted, updated or deleted through this handle, cascades included. A
    // statement that matches no row leaves it unchanged, and so does a change by another client.
    long long WriteCount() const override { return sqlite3_total_changes64(m_db); }

private:
    /// Switches to the write-ahead log and makes the tables that are missing.
    void MakeTables()
    {
        // The three settings come before Begin because SQLite cannot switch to the write-ahead
        // log, and ignores foreign_keys, inside a transaction.
        Exec(m_db, "PRAGMA journal_mode=WAL");
        Exec(m_db, "PRAGMA synchronous=NORMAL");
        // Off by default in SQLite and set per connection, not stored in the file; without it the
        // cascades of the schema would not happen.
        Exec(m_db, "PRAGMA foreign_keys=ON");
        Begin();
        // Set up after Begin, so a Begin that fails is not rolled back and its error code is still
        // there for the constructor's retry check.
        const CUndoOnThrow rollBackOnThrow([this] { Rollback(); });
        Exec(m_db, kSchema);
        // A store made before write requests kept their place in line.
        bool hasOrder = false;
        {
            // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so the column is
            // looked for separately. The inner block ends the query before the table is altered.
            SqliteStatement column(m_db, "SELECT count(*) FROM pragma_table_info('connections') "
                                         "WHERE name = 'requested'");
            hasOrder = column.Step() && column.Int(0) > 0;
        }
        if (!hasOrder)
            Exec(m_db, "ALTER TABLE connections ADD COLUMN requested INTEGER NOT NULL DEFAULT 0");
        Commit();
    }

    long long DataVersion()
    {
        SqliteStatement version(m_db, "PRAGMA data_version");
        return version.Step() ? version.Int(0) : -1;
    }

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::string m_hostKey;
    std::string m_machine;
    long long m_dataVersion = -1;
};

} // namespace

// Never returns null: a failure to open or to make the tables is thrown as COVNAStoreError.
std::unique_ptr<COVNAStoreDatabase> OpenNASqliteStore(const std::string& file, unsigned busyTimeoutMilliseconds)
{
    return std::make_unique<SqliteStore>(file, busyTimeoutMilliseconds);
}

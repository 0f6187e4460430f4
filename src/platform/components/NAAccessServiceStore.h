// The access service's own side of the store: its statements and transactions, the connections
// as the arbitration sees them, and the store a client of the service keeps open. Private to the
// access service; its sources share it.
#pragma once

#include "platform/components/NAAccessService.h"
#include "platform/components/NAAccessStore.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace naaccess {

/// Cookies of connections that nothing is shared for (no project host) count from here, far
/// above the numbers the store hands out.
constexpr DWORD kFirstLocalCookie = 0xF0000001u;

// Connection state as stored.
constexpr int kModeNone = 0;
constexpr int kModeRead = 1;
constexpr int kModeWrite = 2;
constexpr int kBlockNone = 0;
constexpr int kBlockShared = 1;
constexpr int kBlockExclusive = 2;
constexpr int kRequestNone = 0;
constexpr int kRequestWaiting = 1;
constexpr int kRequestAsked = 2;

/// Sets a connection's write request; a request that starts takes its place in line after
/// every other.
constexpr const char* kStartRequest =
    "UPDATE connections SET request = ?2, requested = CASE request WHEN 0 THEN "
    "(SELECT coalesce(max(requested), 0) + 1 FROM connections) ELSE requested END WHERE cookie = ?1";

/// A layer name as a key: '/' between parts, no separator at either end, no "./" before it.
std::string NormalizeKey(const char* name);

using StoreError = COVNAStoreError;

// --- Statements ------------------------------------------------------------------------------

/// A statement of the store whose values are bound, never spliced into the text.
class Statement
{
public:
    Statement(COVNAStoreDatabase* db, const char* sql) : m_statement(db->Prepare(sql)) {}

    Statement& Bind(int index, long long value)
    {
        m_statement->BindInt(index, value);
        return *this;
    }
    Statement& Bind(int index, const std::string& value)
    {
        m_statement->BindText(index, value);
        return *this;
    }
    /// Sends the statement with the next one that must be answered (see COVNAStoreStatement).
    Statement& Send()
    {
        m_statement->Send();
        return *this;
    }
    /// True while a row is there.
    bool Step() { return m_statement->Step(); }
    void Run()
    {
        while (Step()) {
        }
    }
    long long Int(int column) { return m_statement->Int(column); }
    std::string Text(int column) { return m_statement->Text(column); }
    /// Runs the statement to its end; the first column of its first row, 0 when none.
    long long First()
    {
        const long long value = Step() ? Int(0) : 0;
        Run();
        return value;
    }

private:
    std::unique_ptr<COVNAStoreStatement> m_statement;
};

/// A write transaction: takes the store's write lock at once (waiting up to the busy time-out),
/// so that a check and the grant it decides cannot be split by another client. An optimistic
/// one reads without the lock where the store can, and fails with COVNAStoreConflict when
/// another client changed the store before it wrote: it is then run again.
class Transaction
{
public:
    explicit Transaction(COVNAStoreDatabase* db, bool optimistic = false) : m_db(db)
    {
        if (optimistic)
            m_db->BeginOptimistic();
        else
            m_db->Begin();
    }
    ~Transaction()
    {
        if (!m_done)
            m_db->Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit()
    {
        m_db->Commit();
        m_done = true;
    }

private:
    COVNAStoreDatabase* m_db;
    bool m_done = false;
};

/// How often a decision that read without the store's lock runs again when another client
/// changed the store meanwhile; its last run holds the lock from its start.
constexpr int kOptimisticRuns = 3;

/// Runs run(optimistic) until it is not in conflict with another client's change; the last run
/// is not optimistic, and its conflict is thrown.
template <typename Run>
auto RunUntilNoConflict(Run&& run)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return run(attempt < kOptimisticRuns);
        } catch (const COVNAStoreConflict&) {
            if (attempt >= kOptimisticRuns)
                throw;
        }
    }
}

/// A connection of any client as the arbitration sees it.
struct Holding
{
    long long cookie = 0;
    long long client = 0;
    int mode = kModeNone;
    bool unloaded = false;
    int block = kBlockNone;
    std::string user;
    std::string machine;
    /// Its write request, and its place in line (lower first).
    int request = kRequestNone;
    long long requested = 0;

    bool Loaded() const { return mode != kModeNone && !unloaded; }
    bool InUse() const { return Loaded() || block != kBlockNone; }
    bool StandsInWayOfWrite() const { return InUse(); }
    bool StandsInWayOfRead() const { return block == kBlockExclusive; }
    bool StandsInWayOfBlock(bool exclusive) const
    {
        return block != kBlockNone || (Loaded() && mode == kModeWrite) || (exclusive && Loaded());
    }
    /// Order in which holders are named: exclusive blocks, writers, blocks, readers.
    int Rank() const
    {
        if (block == kBlockExclusive)
            return 0;
        if (Loaded() && mode == kModeWrite)
            return 1;
        if (block != kBlockNone)
            return 2;
        return 3;
    }
};

/// This client's own record of one of its connections.
struct Own
{
    std::string layer;
    int mode = kModeNone;
    bool unloaded = false;
    bool readDenied = false;
    int block = kBlockNone;
    int request = kRequestNone;
};

void Report(const char* operation, const std::string& path, const std::string& what);

} // namespace naaccess

// --- The store ---------------------------------------------------------------------------------

struct COVNAAccessService::Store
{
    std::unique_ptr<COVNAStoreDatabase> database;
    COVNAStoreDatabase* db = nullptr;
    std::string path;
    /// The location it was opened at, as the settings resolved it.
    std::string location;
    long long clientId = 0;
    std::string machine;
    long long leaseSeconds = 120;
    std::chrono::steady_clock::time_point lastSweep{};
    std::chrono::steady_clock::time_point lastHeartbeat{};
    /// This client changed something that its own next look must act on.
    bool dirty = true;
    /// A connection of this client waits on others (a request, or read refused).
    bool watching = false;
    /// The number of the last notice this client took, and of the last one it deleted: taken
    /// notices are deleted with the next transaction of this client that writes anyway, so that
    /// taking news alone writes nothing (and waits for no one). Notices are numbered under the
    /// store's write lock, so none commits after one with a higher number.
    long long noticesSeen = 0;
    long long noticesDropped = 0;
    /// This client's connections and their layers.
    std::map<DWORD, std::string> cookies;

    /// What a decision read of its connection's layer, kept while nothing was written since.
    struct LayerView
    {
        long long cookie = 0;
        std::string layer;
        std::vector<naaccess::Holding> others;
        long long writeCount = 0;
    };
    std::optional<LayerView> view;

    /// Opens the store at location: a PostgreSQL connection string or a SQLite file.
    void Open(const std::string& location, UINT busyTimeout);

    void Register(const std::string& user, const std::string& machineName);

    /// Registers this client again when another client took it for ended (a process that was
    /// stopped or did not pump messages for longer than the lease): its grants are gone, and
    /// its connections are made again holding nothing. Returns the connections whose grants
    /// were taken (none when the client was still registered).
    std::map<DWORD, std::string> EnsureRegistered(const std::string& user);

    /// Makes this client's connections again under their numbers, holding nothing, once it is
    /// registered anew; a number the store cannot give back is forgotten (calls with it are
    /// refused). Returns the connections as they were.
    std::map<DWORD, std::string> Reconnect();

    /// Ends every connection of this client and removes the client.
    void Leave();

    void Heartbeat();

    /// Ends every connection of a client and removes it: the clients that waited on its
    /// connections hear that the holders went, and the layers it let go of are handed over.
    void RemoveClient(long long client);

    /// A connection's own record: layer, mode, unloaded, read_denied, block, request from column
    /// first on.
    static naaccess::Own ReadOwn(naaccess::Statement& query, int first);

    std::optional<naaccess::Own> Mine(DWORD cookie);

    /// A connection as On and kLayerOf read it (their first nine columns).
    static naaccess::Holding ReadHolding(naaccess::Statement& query);

    /// Every connection on the layer except one (0: none excepted), in cookie order.
    std::vector<naaccess::Holding> On(const std::string& layer, long long except);

    /// The connections on the layer that hold it (loaded or blocked), in naming order.
    std::vector<naaccess::Holding> InUse(const std::string& layer, long long except);

    void Notice(long long client, long long cookie, UINT message, const std::string& text, const std::string& extra,
                const std::string& layer);

    std::string HolderOf(long long cookie);

    /// Tells every client that asked this holder to unload that it went (message) and forgets
    /// the asks.
    void ReleaseAsHolder(long long holder, UINT message);

    /// Ends the connection's write request: the holders it asked hear that it was withdrawn.
    /// Starts reading the holders that a request asked (WithdrawRequest reads them).
    std::unique_ptr<naaccess::Statement> AskedBy(long long requester);

    /// asked: AskedBy(requester) started before, when not null.
    void WithdrawRequest(long long requester, std::unique_ptr<naaccess::Statement> asked = nullptr);

    /// The holders that a request asked to unload hear that it was withdrawn or met; its asks
    /// go. asked: AskedBy(requester) started before, when not null.
    void ForgetAsks(long long requester, std::unique_ptr<naaccess::Statement> asked = nullptr);

    /// Gives a connection write access; a request it had ends with it (a request that asked no
    /// holder to unload has nobody else to tell).
    void GrantWrite(long long cookie, int request, std::unique_ptr<naaccess::Statement> asked = nullptr);

    /// The holder keeps the layer: each requester that asked it is refused and its request
    /// ends (the other holders it asked hear so).
    void DeclineAsHolder(long long holder);

    /// True when a connection of a client that has not ended stands in the way of the
    /// connection's write, as the store was last committed (no lock is taken).
    bool SeemsTaken(DWORD cookie);

    /// Grants write to a waiting connection when no other stands in the way.
    bool TryGrantWrite(DWORD cookie, const naaccess::Own& own);

    /// Hands the layer to the write request first in line once nothing else stands in its way:
    /// the grant is decided in the transaction that lets go of the layer, so that no client
    /// asking later can take it before those already waiting. The requester's client hears of
    /// it as a notice. connections: every connection on the layer as this transaction leaves it.
    void HandOver(const std::string& layer, const std::vector<naaccess::Holding>& connections);

    /// HandOver on the layer as the store holds it now.
    void HandOver(const std::string& layer);

    /// Starts reading every connection on the layer of one of this client's connections, the
    /// connection itself included; sent with the transaction's start.
    static constexpr const char* kLayerOf =
        "SELECT c.cookie, c.client, c.mode, c.unloaded, c.block, k.\"user\", k.machine, c.request, c.requested, "
        "c.layer, c.read_denied FROM connections c JOIN clients k ON k.id = c.client "
        "WHERE c.layer = (SELECT layer FROM connections WHERE cookie = ?1 AND client = ?2) ORDER BY c.cookie";

    /// Reads what query (kLayerOf for cookie) found: the connection's own row, and the others
    /// on its layer kept for On until something is written.
    std::optional<naaccess::Own> TakeLayer(naaccess::Statement& query, DWORD cookie);

    /// Removes the clients whose process has ended; the clients that waited on their
    /// connections hear that the holders went. True when some were removed.
    bool Sweep();
};

namespace naaccess {

// One swept store transaction on behalf of connection cookie: body(own) runs with the
// connection's own row and what it wrote is committed when it returns. fallback when the store
// does not know the connection or fails; a failure is reported as what.
template <typename StoreT, typename Result, typename Body>
Result WithOwnRow(StoreT& store, DWORD cookie, const char* what, Result fallback, Body&& body)
{
    struct Forget
    {
        StoreT& store;
        ~Forget() { store.view.reset(); }
    } forget{store};
    try {
        return RunUntilNoConflict([&](bool optimistic) {
            store.view.reset();
            Transaction transaction(store.db, optimistic);
            // The connection's layer is read in the same round trip as the transaction starts.
            std::optional<Statement> layer(std::in_place, store.db, StoreT::kLayerOf);
            layer->Bind(1, static_cast<long long>(cookie)).Bind(2, store.clientId).Send();
            if (store.Sweep()) {
                layer.emplace(store.db, StoreT::kLayerOf); // read before the sweep changed it
                layer->Bind(1, static_cast<long long>(cookie)).Bind(2, store.clientId);
            }
            const std::optional<Own> own = store.TakeLayer(*layer, cookie);
            if (!own)
                return fallback;
            Result result = body(*own);
            transaction.Commit();
            return result;
        });
    } catch (const StoreError& error) {
        Report(what, store.path, error.what());
        return fallback;
    }
}

} // namespace naaccess

struct COVNAAccessService::Local
{
    struct Connection
    {
        std::string layer;
        int mode = naaccess::kModeNone;
        bool unloaded = false;
        int block = naaccess::kBlockNone;
    };
    std::map<DWORD, Connection> connections;
    DWORD next = naaccess::kFirstLocalCookie;

    /// Gives a local connection an access mode; false when the cookie is not a local one.
    bool Grant(DWORD cookie, int mode, bool unloaded)
    {
        auto it = connections.find(cookie);
        if (it == connections.end())
            return false;
        it->second.mode = mode;
        it->second.unloaded = unloaded;
        return true;
    }
};

#include "platform/components/NAAccessService.h"

#include "platform/components/NAAccessStore.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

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

/// What the hidden window hears when the store's socket has news.
constexpr UINT kNewsMessage = WM_APP + 0x4E41;

/// How often a client that waits on others looks whether a holder's process has ended.
constexpr auto kSweepInterval = std::chrono::seconds(1);

/// A layer name as a key: '/' between parts, no separator at either end, no "./" before it.
std::string NormalizeKey(const char* name)
{
    std::string key = name ? name : "";
    std::replace(key.begin(), key.end(), '\\', '/');
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    while (key.rfind("./", 0) == 0)
        key.erase(0, 2);
    if (key == ".")
        key.clear();
    return key;
}

CString HolderText(const std::string& user, const std::string& machine)
{
    return CString(user + " on " + machine);
}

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

std::mutex& TimerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::pair<std::thread::id, UINT_PTR>, COVNAAccessService*>& Timers()
{
    static auto* timers = new std::map<std::pair<std::thread::id, UINT_PTR>, COVNAAccessService*>;
    return *timers;
}

std::mutex& ProjectSourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

COVNAProjectSource& ProjectSource()
{
    static COVNAProjectSource source;
    return source;
}

void Report(const char* operation, const std::string& path, const std::string& what)
{
    std::cerr << "Access manager: " << operation << " failed on the store '" << path << "': " << what << "\n";
}

} // namespace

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
        std::vector<Holding> others;
        long long writeCount = 0;
    };
    std::optional<LayerView> view;

    /// Opens the store at location: a PostgreSQL connection string or a SQLite file.
    void Open(const std::string& location, UINT busyTimeout)
    {
        if (IsNAPostgresLocation(location)) {
            path = DescribeNAPostgresLocation(location);
            database = OpenNAPostgresStore(location, busyTimeout, static_cast<unsigned>(leaseSeconds));
        } else {
            path = location;
            database = OpenNASqliteStore(location, busyTimeout);
        }
        db = database.get();
        path = db->Describe();
    }

    void Register(const std::string& user, const std::string& machineName)
    {
        machine = machineName;
        Transaction transaction(db);
        clientId = db->AddClient(user, machine);
        transaction.Commit();
        noticesSeen = 0;
        noticesDropped = 0;
        lastHeartbeat = std::chrono::steady_clock::now();
    }

    /// Registers this client again when another client took it for ended (a process that was
    /// stopped or did not pump messages for longer than the lease): its grants are gone, and
    /// its connections are made again holding nothing. Returns the connections whose grants
    /// were taken (none when the client was still registered).
    std::map<DWORD, std::string> EnsureRegistered(const std::string& user)
    {
        Statement query(db, "SELECT 1 FROM clients WHERE id = ?1");
        query.Bind(1, clientId);
        if (query.Step())
            return {};
        Register(user, machine);
        return Reconnect();
    }

    /// Makes this client's connections again under their numbers, holding nothing, once it is
    /// registered anew; a number the store cannot give back is forgotten (calls with it are
    /// refused). Returns the connections as they were.
    std::map<DWORD, std::string> Reconnect()
    {
        std::map<DWORD, std::string> lost;
        lost.swap(cookies);
        Transaction transaction(db);
        std::map<DWORD, std::string> kept;
        for (const auto& [cookie, layer] : lost) {
            Statement insert(db, "INSERT INTO connections(cookie, client, layer) VALUES(?1, ?2, ?3) "
                                 "ON CONFLICT DO NOTHING RETURNING cookie");
            insert.Bind(1, static_cast<long long>(cookie)).Bind(2, clientId).Bind(3, layer);
            if (insert.First() == static_cast<long long>(cookie))
                kept.emplace(cookie, layer);
        }
        transaction.Commit();
        cookies = std::move(kept);
        return lost;
    }

    /// Ends every connection of this client and removes the client.
    void Leave()
    {
        Transaction transaction(db);
        RemoveClient(clientId);
        transaction.Commit();
        cookies.clear();
    }

    void Heartbeat()
    {
        db->Heartbeat(clientId);
        lastHeartbeat = std::chrono::steady_clock::now();
    }

    /// Ends every connection of a client and removes it: the clients that waited on its
    /// connections hear that the holders went, and the layers it let go of are handed over.
    void RemoveClient(long long client)
    {
        std::set<std::string> layers;
        std::vector<long long> cookies;
        {
            Statement query(db, "SELECT cookie, layer FROM connections WHERE client = ?1");
            query.Bind(1, client);
            while (query.Step()) {
                cookies.push_back(query.Int(0));
                layers.insert(query.Text(1));
            }
        }
        for (const long long cookie : cookies) {
            ReleaseAsHolder(cookie, MSG_HOLDER_REMOVED);
            WithdrawRequest(cookie);
        }
        Statement(db, "DELETE FROM clients WHERE id = ?1").Bind(1, client).Run();
        for (const std::string& layer : layers)
            HandOver(layer);
    }

    /// A connection's own record: layer, mode, unloaded, read_denied, block, request from column
    /// first on.
    static Own ReadOwn(Statement& query, int first)
    {
        Own own;
        own.layer = query.Text(first);
        own.mode = static_cast<int>(query.Int(first + 1));
        own.unloaded = query.Int(first + 2) != 0;
        own.readDenied = query.Int(first + 3) != 0;
        own.block = static_cast<int>(query.Int(first + 4));
        own.request = static_cast<int>(query.Int(first + 5));
        return own;
    }

    std::optional<Own> Mine(DWORD cookie)
    {
        Statement query(db, "SELECT layer, mode, unloaded, read_denied, block, request FROM connections "
                            "WHERE cookie = ?1 AND client = ?2");
        query.Bind(1, static_cast<long long>(cookie)).Bind(2, clientId);
        if (!query.Step())
            return std::nullopt;
        return ReadOwn(query, 0);
    }

    /// A connection as On and kLayerOf read it (their first nine columns).
    static Holding ReadHolding(Statement& query)
    {
        Holding holding;
        holding.cookie = query.Int(0);
        holding.client = query.Int(1);
        holding.mode = static_cast<int>(query.Int(2));
        holding.unloaded = query.Int(3) != 0;
        holding.block = static_cast<int>(query.Int(4));
        holding.user = query.Text(5);
        holding.machine = query.Text(6);
        holding.request = static_cast<int>(query.Int(7));
        holding.requested = query.Int(8);
        return holding;
    }

    /// Every connection on the layer except one (0: none excepted), in cookie order.
    std::vector<Holding> On(const std::string& layer, long long except)
    {
        if (view && view->layer == layer && view->cookie == except && view->writeCount == db->WriteCount())
            return view->others;
        std::vector<Holding> result;
        Statement query(db, "SELECT c.cookie, c.client, c.mode, c.unloaded, c.block, k.\"user\", k.machine, "
                            "c.request, c.requested FROM connections c JOIN clients k ON k.id = c.client "
                            "WHERE c.layer = ?1 AND c.cookie <> ?2 ORDER BY c.cookie");
        query.Bind(1, layer).Bind(2, except);
        while (query.Step())
            result.push_back(ReadHolding(query));
        return result;
    }

    /// The connections on the layer that hold it (loaded or blocked), in naming order.
    std::vector<Holding> InUse(const std::string& layer, long long except)
    {
        std::vector<Holding> result;
        for (Holding& holding : On(layer, except))
            if (holding.InUse())
                result.push_back(std::move(holding));
        std::stable_sort(result.begin(), result.end(),
                         [](const Holding& a, const Holding& b) { return a.Rank() < b.Rank(); });
        return result;
    }

    void Notice(long long client, long long cookie, UINT message, const std::string& text, const std::string& extra,
                const std::string& layer)
    {
        Statement insert(db, "INSERT INTO notices(client, cookie, message, text, extra, layer) "
                             "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        insert.Bind(1, client).Bind(2, cookie).Bind(3, static_cast<long long>(message)).Bind(4, text);
        insert.Bind(5, extra).Bind(6, layer).Run();
    }

    std::string HolderOf(long long cookie)
    {
        Statement query(db, "SELECT k.\"user\", k.machine FROM connections c JOIN clients k ON k.id = c.client "
                            "WHERE c.cookie = ?1");
        query.Bind(1, cookie);
        return query.Step() ? HolderText(query.Text(0), query.Text(1)).str() : std::string();
    }

    /// Tells every client that asked this holder to unload that it went (message) and forgets
    /// the asks.
    void ReleaseAsHolder(long long holder, UINT message)
    {
        const std::string text = HolderOf(holder);
        std::vector<std::pair<long long, long long>> requesters;
        std::string layer;
        {
            Statement query(db, "SELECT a.requester, c.client, c.layer FROM asks a "
                                "JOIN connections c ON c.cookie = a.requester WHERE a.holder = ?1");
            query.Bind(1, holder);
            while (query.Step()) {
                requesters.emplace_back(query.Int(0), query.Int(1));
                layer = query.Text(2);
            }
        }
        for (const auto& [requester, client] : requesters)
            Notice(client, requester, message, text, std::string(), layer);
        Statement(db, "DELETE FROM asks WHERE holder = ?1").Bind(1, holder).Run();
    }

    /// Ends the connection's write request: the holders it asked hear that it was withdrawn.
    /// Starts reading the holders that a request asked (WithdrawRequest reads them).
    std::unique_ptr<Statement> AskedBy(long long requester)
    {
        auto query = std::make_unique<Statement>(db, "SELECT a.holder, c.client, c.layer FROM asks a "
                                                     "JOIN connections c ON c.cookie = a.holder WHERE a.requester = ?1");
        query->Bind(1, requester).Send();
        return query;
    }

    /// asked: AskedBy(requester) started before, when not null.
    void WithdrawRequest(long long requester, std::unique_ptr<Statement> asked = nullptr)
    {
        ForgetAsks(requester, std::move(asked));
        Statement(db, "UPDATE connections SET request = 0 WHERE cookie = ?1").Bind(1, requester).Run();
    }

    /// The holders that a request asked to unload hear that it was withdrawn or met; its asks
    /// go. asked: AskedBy(requester) started before, when not null.
    void ForgetAsks(long long requester, std::unique_ptr<Statement> asked = nullptr)
    {
        std::vector<std::pair<long long, long long>> holders;
        std::string layer;
        {
            if (!asked)
                asked = AskedBy(requester);
            Statement& query = *asked;
            while (query.Step()) {
                holders.emplace_back(query.Int(0), query.Int(1));
                layer = query.Text(2);
            }
        }
        for (const auto& [holder, client] : holders)
            Notice(client, holder, MSG_UNLOAD_CANCELLED, std::string(), std::string(), layer);
        Statement(db, "DELETE FROM asks WHERE requester = ?1").Bind(1, requester).Run();
    }

    /// Gives a connection write access; a request it had ends with it (a request that asked no
    /// holder to unload has nobody else to tell).
    void GrantWrite(long long cookie, int request, std::unique_ptr<Statement> asked = nullptr)
    {
        if (request == kRequestAsked)
            ForgetAsks(cookie, std::move(asked));
        Statement(db, "UPDATE connections SET mode = ?2, unloaded = 0, read_denied = 0, request = 0 WHERE cookie = ?1")
            .Bind(1, cookie)
            .Bind(2, kModeWrite)
            .Run();
    }

    /// The holder keeps the layer: each requester that asked it is refused and its request
    /// ends (the other holders it asked hear so).
    void DeclineAsHolder(long long holder)
    {
        const std::string text = HolderOf(holder);
        std::vector<std::pair<long long, long long>> requesters;
        std::string layer;
        {
            Statement query(db, "SELECT a.requester, c.client, c.layer FROM asks a "
                                "JOIN connections c ON c.cookie = a.requester WHERE a.holder = ?1");
            query.Bind(1, holder);
            while (query.Step()) {
                requesters.emplace_back(query.Int(0), query.Int(1));
                layer = query.Text(2);
            }
        }
        Statement(db, "DELETE FROM asks WHERE holder = ?1").Bind(1, holder).Run();
        for (const auto& [requester, client] : requesters) {
            Notice(client, requester, MSG_UNLOAD_REFUSED, text, std::string(), layer);
            WithdrawRequest(requester);
        }
    }

    /// True when a connection of a client that has not ended stands in the way of the
    /// connection's write, as the store was last committed (no lock is taken).
    bool SeemsTaken(DWORD cookie)
    {
        std::vector<long long> inWay;
        {
            Statement query(db, "SELECT c.client, c.mode, c.unloaded, c.block FROM connections c "
                                "WHERE c.layer = (SELECT layer FROM connections WHERE cookie = ?1 AND client = ?2) "
                                "AND c.cookie <> ?1");
            query.Bind(1, static_cast<long long>(cookie)).Bind(2, clientId);
            while (query.Step()) {
                Holding holding;
                holding.client = query.Int(0);
                holding.mode = static_cast<int>(query.Int(1));
                holding.unloaded = query.Int(2) != 0;
                holding.block = static_cast<int>(query.Int(3));
                if (holding.StandsInWayOfWrite())
                    inWay.push_back(holding.client);
            }
        }
        if (inWay.empty())
            return false;
        const std::vector<long long> ended = db->EndedClients(clientId, leaseSeconds);
        return std::any_of(inWay.begin(), inWay.end(), [&](long long client) {
            return std::find(ended.begin(), ended.end(), client) == ended.end();
        });
    }

    /// Grants write to a waiting connection when no other stands in the way.
    bool TryGrantWrite(DWORD cookie, const Own& own)
    {
        // The holders the request asked are read with the layer.
        std::unique_ptr<Statement> asked = own.request == kRequestAsked ? AskedBy(cookie) : nullptr;
        for (const Holding& holding : On(own.layer, cookie))
            if (holding.StandsInWayOfWrite())
                return false;
        GrantWrite(cookie, own.request, std::move(asked));
        return true;
    }

    /// Hands the layer to the write request first in line once nothing else stands in its way:
    /// the grant is decided in the transaction that lets go of the layer, so that no client
    /// asking later can take it before those already waiting. The requester's client hears of
    /// it as a notice. connections: every connection on the layer as this transaction leaves it.
    void HandOver(const std::string& layer, const std::vector<Holding>& connections)
    {
        const Holding* first = nullptr;
        for (const Holding& holding : connections)
            if (holding.request != kRequestNone && (!first || holding.requested < first->requested))
                first = &holding;
        if (!first)
            return;
        for (const Holding& holding : connections)
            if (holding.cookie != first->cookie && holding.StandsInWayOfWrite())
                return;
        GrantWrite(first->cookie, first->request);
        Notice(first->client, first->cookie, MSG_ACCESS_GRANTED, std::string(), std::string(), layer);
        if (first->client == clientId)
            dirty = true; // a change of its own does not wake this client
    }

    /// HandOver on the layer as the store holds it now.
    void HandOver(const std::string& layer) { HandOver(layer, On(layer, 0)); }

    /// Starts reading every connection on the layer of one of this client's connections, the
    /// connection itself included; sent with the transaction's start.
    static constexpr const char* kLayerOf =
        "SELECT c.cookie, c.client, c.mode, c.unloaded, c.block, k.\"user\", k.machine, c.request, c.requested, "
        "c.layer, c.read_denied FROM connections c JOIN clients k ON k.id = c.client "
        "WHERE c.layer = (SELECT layer FROM connections WHERE cookie = ?1 AND client = ?2) ORDER BY c.cookie";

    /// Reads what query (kLayerOf for cookie) found: the connection's own row, and the others
    /// on its layer kept for On until something is written.
    std::optional<Own> TakeLayer(Statement& query, DWORD cookie)
    {
        std::optional<Own> own;
        LayerView found;
        found.cookie = cookie;
        while (query.Step()) {
            Holding holding = ReadHolding(query);
            found.layer = query.Text(9);
            if (holding.cookie == static_cast<long long>(cookie) && holding.client == clientId) {
                own.emplace();
                own->layer = found.layer;
                own->mode = holding.mode;
                own->unloaded = holding.unloaded;
                own->readDenied = query.Int(10) != 0;
                own->block = holding.block;
                own->request = holding.request;
            } else {
                found.others.push_back(std::move(holding));
            }
        }
        if (own) {
            found.writeCount = db->WriteCount();
            view = std::move(found);
        }
        return own;
    }

    /// Removes the clients whose process has ended; the clients that waited on their
    /// connections hear that the holders went. True when some were removed.
    bool Sweep()
    {
        const std::vector<long long> dead = db->EndedClients(clientId, leaseSeconds);
        for (const long long client : dead)
            RemoveClient(client);
        lastSweep = std::chrono::steady_clock::now();
        return !dead.empty();
    }
};

namespace {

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

} // namespace

struct COVNAAccessService::Local
{
    struct Connection
    {
        std::string layer;
        int mode = kModeNone;
        bool unloaded = false;
        int block = kBlockNone;
    };
    std::map<DWORD, Connection> connections;
    DWORD next = kFirstLocalCookie;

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

// --- COVNAAccessService ------------------------------------------------------------------------

COVNAAccessService::COVNAAccessService(COVNAAccessSettings settings)
    : m_settings(std::move(settings)), m_local(std::make_unique<Local>())
{
    m_userName = m_settings.userName.IsEmpty() ? AfxGetUserName() : m_settings.userName;
    m_machineName = m_settings.machineName.IsEmpty() ? AfxGetComputerName() : m_settings.machineName;
}

COVNAAccessService::~COVNAAccessService()
{
    StopTimer();
    if (m_store) {
        try {
            m_store->Leave();
        } catch (const StoreError& error) {
            Report("leaving", m_store->path, error.what());
        }
    }
}

void COVNAAccessService::SetProjectSource(COVNAProjectSource source)
{
    std::lock_guard<std::mutex> lock(ProjectSourceMutex());
    ProjectSource() = std::move(source);
}

COVNAProjectPlace COVNAAccessService::DefaultProjectPlace()
{
    COVNAProjectSource source;
    {
        std::lock_guard<std::mutex> lock(ProjectSourceMutex());
        source = ProjectSource();
    }
    return source ? source() : COVNAProjectPlace{};
}

COVNAProjectPlace COVNAAccessService::Project() const
{
    return m_settings.project ? m_settings.project() : DefaultProjectPlace();
}

CString COVNAAccessService::ResolveStoreFile() const
{
    const COVNAProjectPlace place = Project();
    if (place.host.IsEmpty())
        return CString();
    if (!m_settings.storeFile.IsEmpty())
        return m_settings.storeFile;
    CString fromEnvironment;
    if (AfxGetEnvironmentVariable("LITHOSCAPE_ACCESS_STORE", fromEnvironment) && !fromEnvironment.IsEmpty())
        return fromEnvironment;
    if (!place.folder.IsEmpty())
        return CString((fs::path(place.folder.str()) / kNAStoreFileName).string());
    return CString((fs::path(CRegistryStore::DefaultFilePath()).parent_path() / kNAStoreFileName).string());
}

CString COVNAAccessService::StoreFile() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_store ? CString(m_store->path) : CString();
}

CString COVNAAccessService::KeyOfPath(LPCSTR layerPath) const
{
    const std::string key = NormalizeKey(layerPath);
    if (key.empty() || key.front() != '/')
        return CString(key); // already a project-relative name
    std::error_code error;
    const fs::path path = fs::weakly_canonical(fs::path(key), error);
    if (error)
        return CString(key);
    const COVNAProjectPlace place = Project();
    if (!place.folder.IsEmpty()) {
        const fs::path folder = fs::weakly_canonical(fs::path(place.folder.str()), error);
        if (!error) {
            auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
            if (folderEnd == folder.end() && pathAt != path.end()) {
                fs::path relative;
                for (; pathAt != path.end(); ++pathAt)
                    relative /= *pathAt;
                return CString(NormalizeKey(relative.generic_string().c_str()));
            }
        }
    }
    return CString(NormalizeKey(path.generic_string().c_str()));
}

bool COVNAAccessService::IsShared(DWORD cookie) const
{
    return m_store && m_store->cookies.count(cookie) != 0;
}

bool COVNAAccessService::OpenStore()
{
    DropLostStore();
    if (m_store && !m_store->cookies.empty())
        return true;
    const CString location = ResolveStoreFile();
    if (m_store) {
        // A session kept while idle serves the store that is current now, else it is left.
        if (location.str() == m_store->location)
            return true;
        LeaveStore();
    }
    if (location.IsEmpty())
        return false;
    const bool onServer = IsNAPostgresLocation(location.str());
    auto store = std::make_unique<Store>();
    store->leaseSeconds = m_settings.leaseSeconds;
    store->location = location.str();
    try {
        if (!onServer) {
            std::error_code ignored;
            fs::create_directories(fs::path(location.str()).parent_path(), ignored);
        }
        store->Open(location.str(), m_settings.busyTimeoutMilliseconds);
        store->Register(m_userName.str(), m_machineName.str());
    } catch (const StoreError& error) {
        // Nothing is granted on a guess: without the store every request is refused.
        Report("opening", onServer ? DescribeNAPostgresLocation(location.str()) : location.str(),
               std::string(error.what()) + "; every request for a layer is refused until the store can be opened");
        return false;
    }
    m_store = std::move(store);
    StartTimer();
    return true;
}

void COVNAAccessService::DropLostStore()
{
    if (!m_store || !m_store->db->Broken())
        return;
    // The session ended on the server (it was cut off, the server restarted, the network went
    // away), and with it every grant of this client: the other clients already see them gone.
    // The connections are made again on a new session, holding nothing, when the store can be
    // reached; their windows and documents hear that their grants were taken.
    std::map<DWORD, std::string> lost;
    lost.swap(m_store->cookies);
    if (!lost.empty()) // an idle session held nothing
        Report("keeping the connection", m_store->path,
               "the store can no longer be reached; every grant of this client has ended");
    StopTimer();
    m_store.reset();
    if (!lost.empty() && OpenStore()) {
        try {
            m_store->cookies = lost;
            m_store->Reconnect();
        } catch (const StoreError& error) {
            Report("connecting again", m_store->path, error.what());
            m_store->cookies.clear();
            CloseStoreWhenIdle();
        }
    }
    TellTaken(lost);
}

void COVNAAccessService::TellTaken(const std::map<DWORD, std::string>& taken)
{
    if (taken.empty())
        return;
    for (const auto& [cookie, layer] : taken) {
        m_unheardGrants.erase(cookie);
        m_outbox.push_back(Notice{cookie, MSG_ACCESS_TAKEN, {}, {}, CString(layer)});
    }
    std::cerr << "Access manager: the grants of this client (" << m_userName.str() << " on " << m_machineName.str()
              << ") were taken by others while it did not answer; its " << taken.size()
              << " connection(s) hold nothing now\n";
}

void COVNAAccessService::CloseStoreWhenIdle()
{
    if (!m_store || !m_store->cookies.empty())
        return;
    // A server session is kept for the process's next connection, on any layer: its set-up
    // and the preparing of its statements cost more than all the decisions of a connection.
    // The client stays registered, holding nothing. A file is let go of.
    if (IsNAPostgresLocation(m_store->location))
        return;
    LeaveStore();
}

void COVNAAccessService::LeaveStore()
{
    if (!m_store)
        return;
    StopTimer();
    try {
        m_store->Leave();
    } catch (const StoreError& error) {
        Report("leaving", m_store->path, error.what());
    }
    m_store.reset();
}

void COVNAAccessService::StartTimer()
{
    WatchNews();
    if (m_timer)
        return;
    m_timer = ::SetTimer(nullptr, 0, std::max<UINT>(m_settings.pollMilliseconds, 1), &COVNAAccessService::OnPollTimer);
    if (m_timer) {
        std::lock_guard<std::mutex> lock(TimerMutex());
        Timers()[{std::this_thread::get_id(), m_timer}] = this;
    }
}

void COVNAAccessService::StopTimer()
{
    StopWatchingNews();
    if (!m_timer)
        return;
    {
        std::lock_guard<std::mutex> lock(TimerMutex());
        for (auto it = Timers().begin(); it != Timers().end(); ++it) {
            if (it->second == this) {
                Timers().erase(it);
                break;
            }
        }
    }
    ::KillTimer(nullptr, m_timer);
    m_timer = 0;
}

void COVNAAccessService::WatchNews()
{
    const int socket = m_store ? m_store->db->NewsHandle() : -1;
    if (socket < 0 || m_newsWindow)
        return;
    m_retiredNewsWindow.reset();
    auto window = std::make_unique<CHostWnd>([this](CHostWnd&, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == kNewsMessage)
            Look(false);
        return 0;
    });
    if (!window->CreateEx(0, "LithoscapeAccessNews", "", WS_POPUP, RECT{0, 0, 0, 0}, nullptr, 0))
        return; // the timer still looks
    if (::WSAAsyncSelect(socket, window->m_hWnd, kNewsMessage, FD_READ | FD_CLOSE) != 0) {
        window->DestroyWindow();
        return;
    }
    m_newsWindow = std::move(window);
    m_newsSocket = socket;
}

void COVNAAccessService::StopWatchingNews()
{
    if (!m_newsWindow)
        return;
    ::WSAAsyncSelect(m_newsSocket, m_newsWindow->m_hWnd, 0, 0);
    m_newsWindow->DestroyWindow();
    // The object goes later: this may run inside its own handler (a look that lost the store).
    m_retiredNewsWindow = std::move(m_newsWindow);
    m_newsSocket = -1;
}

void COVNAAccessService::OnPollTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    COVNAAccessService* service = nullptr;
    {
        std::lock_guard<std::mutex> lock(TimerMutex());
        auto it = Timers().find({std::this_thread::get_id(), id});
        if (it != Timers().end())
            service = it->second;
    }
    if (service)
        service->Look(false);
}

bool COVNAAccessService::HasListener(DWORD cookie, WORD bit) const
{
    return std::any_of(m_registrations.begin(), m_registrations.end(), [&](const Registration& registration) {
        return (registration.cookie == cookie || registration.cookie == 0) && (registration.mask & bit) &&
               ::IsWindow(registration.hWnd);
    });
}

// --- Connections ---------------------------------------------------------------------------

DWORD COVNAAccessService::Connect(LPCSTR layerName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string key = NormalizeKey(layerName);
    if (key.empty())
        return 0;
    if (Project().host.IsEmpty()) {
        const DWORD cookie = m_local->next++;
        m_local->connections[cookie].layer = key;
        return cookie;
    }
    if (!OpenStore())
        return 0;
    try {
        TellTaken(m_store->EnsureRegistered(m_userName.str()));
        Transaction transaction(m_store->db);
        const long long cookie =
            Statement(m_store->db, "INSERT INTO connections(client, layer) VALUES(?1, ?2) RETURNING cookie")
                .Bind(1, m_store->clientId)
                .Bind(2, key)
                .First();
        if (cookie <= 0 || cookie >= static_cast<long long>(kFirstLocalCookie))
            throw StoreError("the store has run out of connection numbers");
        transaction.Commit();
        m_store->cookies.emplace(static_cast<DWORD>(cookie), key);
        return static_cast<DWORD>(cookie);
    } catch (const StoreError& error) {
        Report("connecting", m_store->path, error.what());
        CloseStoreWhenIdle();
        return 0;
    }
}

void COVNAAccessService::Disconnect(DWORD cookie)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_unheardGrants.erase(cookie);
    const auto forget = [&] {
        std::erase_if(m_registrations, [&](const Registration& r) { return r.cookie == cookie; });
        std::erase_if(m_pathBlocks, [&](const auto& entry) { return entry.second == cookie; });
    };
    if (m_local->connections.erase(cookie)) {
        forget();
        return;
    }
    if (!IsShared(cookie))
        return;
    try {
        Transaction transaction(m_store->db);
        const std::optional<Own> own = m_store->Mine(cookie);
        m_store->ReleaseAsHolder(cookie, MSG_HOLDER_REMOVED);
        m_store->WithdrawRequest(cookie);
        Statement(m_store->db, "DELETE FROM connections WHERE cookie = ?1 AND client = ?2")
            .Bind(1, static_cast<long long>(cookie))
            .Bind(2, m_store->clientId)
            .Run();
        if (own)
            m_store->HandOver(own->layer);
        transaction.Commit();
    } catch (const StoreError& error) {
        Report("disconnecting", m_store->path, error.what());
    }
    m_store->cookies.erase(cookie);
    forget();
    CloseStoreWhenIdle();
}

// --- Grants ------------------------------------------------------------------------------------

BOOL COVNAAccessService::GetReadAccess(DWORD cookie, WSAEVENT)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_unheardGrants.erase(cookie);
    if (m_local->Grant(cookie, kModeRead, false))
        return TRUE;
    if (!IsShared(cookie))
        return FALSE;
    return WithOwnRow(*m_store, cookie, "asking for read access", FALSE, [&](const Own& own) {
        for (const Holding& holding : m_store->On(own.layer, cookie))
            if (holding.StandsInWayOfRead())
                return FALSE;
        if (own.request != kRequestNone)
            m_store->WithdrawRequest(cookie);
        Statement(m_store->db, "UPDATE connections SET mode = ?2, unloaded = 0, read_denied = 0 WHERE cookie = ?1")
            .Bind(1, static_cast<long long>(cookie))
            .Bind(2, kModeRead)
            .Run();
        return TRUE;
    });
}

BOOL COVNAAccessService::GetUnloadedReadAccess(DWORD cookie, WSAEVENT)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_unheardGrants.erase(cookie);
    if (m_local->Grant(cookie, kModeRead, true))
        return TRUE;
    if (!IsShared(cookie))
        return FALSE;
    bool readDenied = false;
    const BOOL granted =
        WithOwnRow(*m_store, cookie, "asking for unloaded read access", FALSE, [&](const Own& own) {
            readDenied = false;
            std::vector<Holding> connections = m_store->On(own.layer, cookie);
            for (const Holding& holding : connections)
                readDenied = readDenied || holding.StandsInWayOfRead();
            if (own.request != kRequestNone)
                m_store->WithdrawRequest(cookie);
            Statement(m_store->db, "UPDATE connections SET mode = ?3, unloaded = 1, read_denied = ?2 WHERE cookie = ?1")
                .Bind(1, static_cast<long long>(cookie))
                .Bind(2, readDenied ? 1 : 0)
                .Bind(3, kModeRead)
                .Run();
            // The layer as this decision leaves it: the others as read, this connection unloaded.
            Holding self;
            self.cookie = cookie;
            self.client = m_store->clientId;
            self.mode = kModeRead;
            self.unloaded = true;
            self.block = own.block;
            connections.push_back(std::move(self));
            m_store->HandOver(own.layer, connections);
            return TRUE;
        });
    if (granted && readDenied)
        m_store->watching = true;
    return granted;
}

BOOL COVNAAccessService::IsAccessUnloaded(DWORD cookie)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto it = m_local->connections.find(cookie); it != m_local->connections.end())
        return it->second.unloaded ? TRUE : FALSE;
    if (!IsShared(cookie))
        return FALSE;
    try {
        const std::optional<Own> own = m_store->Mine(cookie);
        return own && own->unloaded ? TRUE : FALSE;
    } catch (const StoreError& error) {
        Report("reading the access state", m_store->path, error.what());
        return FALSE;
    }
}

BOOL COVNAAccessService::GetWriteAccess(DWORD cookie, WSAEVENT)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_unheardGrants.erase(cookie);
    if (m_local->Grant(cookie, kModeWrite, false))
        return TRUE;
    if (!IsShared(cookie))
        return FALSE;
    // A refusal is decided from what the store held a moment ago, without its write lock, so
    // that clients asking again and again do not queue up before the holder that wants to let
    // go (a store that reads without the lock does so in the transaction itself). A grant is
    // only ever decided under the lock.
    try {
        if (!m_store->db->ReadsWithoutLock() && m_store->SeemsTaken(cookie))
            return FALSE;
    } catch (const StoreError& error) {
        Report("asking for write access", m_store->path, error.what());
        return FALSE;
    }
    return WithOwnRow(*m_store, cookie, "asking for write access", FALSE, [&](const Own& own) {
        return m_store->TryGrantWrite(cookie, own) ? TRUE : FALSE;
    });
}

BOOL COVNAAccessService::IsWriteRequestWaiting(DWORD cookie, int& holders)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    holders = 0;
    if (!IsShared(cookie))
        return FALSE;
    const int askable = WithOwnRow(*m_store, cookie, "looking for holders", 0, [&](const Own& own) {
        int count = 0;
        for (const Holding& holding : m_store->On(own.layer, cookie))
            if (holding.Loaded())
                ++count;
        if (count > 0) {
            if (own.request == kRequestNone)
                Statement(m_store->db, kStartRequest)
                    .Bind(1, static_cast<long long>(cookie))
                    .Bind(2, kRequestWaiting)
                    .Run();
        } else if (own.request != kRequestNone) {
            m_store->WithdrawRequest(cookie);
        }
        return count;
    });
    holders = askable;
    if (askable > 0)
        m_store->watching = true;
    return askable > 0 ? TRUE : FALSE;
}

BOOL COVNAAccessService::IsAccessWriteMode(DWORD cookie)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto it = m_local->connections.find(cookie); it != m_local->connections.end())
        return it->second.mode == kModeWrite && !it->second.unloaded ? TRUE : FALSE;
    if (!IsShared(cookie))
        return FALSE;
    try {
        const std::optional<Own> own = m_store->Mine(cookie);
        return own && own->mode == kModeWrite && !own->unloaded ? TRUE : FALSE;
    } catch (const StoreError& error) {
        Report("reading the access state", m_store->path, error.what());
        return FALSE;
    }
}

// --- Holders -----------------------------------------------------------------------------------

BOOL COVNAAccessService::GetMessageStrings(DWORD cookie, CString& user, CString& machine, bool raw)
{
    CStringArray holders;
    user.Empty();
    machine.Empty();
    if (!GetMessageStrings(cookie, holders, raw) || holders.GetSize() < 2)
        return FALSE;
    user = holders[0];
    machine = holders[1];
    return TRUE;
}

BOOL COVNAAccessService::GetMessageStrings(DWORD cookie, CStringArray& holders, bool)
{
    // The names are shown as they are stored: the shown and the compared forms are one.
    return GetLayerInUseNames(cookie, nullptr, holders, 0) > 0 ? TRUE : FALSE;
}

BOOL COVNAAccessService::IsLayerInUse(DWORD cookie, WSAEVENT event, int reserved)
{
    CStringArray names;
    return GetLayerInUseNames(cookie, event, names, reserved) > 0 ? TRUE : FALSE;
}

int COVNAAccessService::GetLayerInUseNames(DWORD cookie, WSAEVENT, CStringArray& names, int)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!IsShared(cookie))
        return 0;
    const std::vector<Holding> holders =
        WithOwnRow(*m_store, cookie, "listing holders", std::vector<Holding>{},
                   [&](const Own& own) { return m_store->InUse(own.layer, cookie); });
    for (const Holding& holding : holders) {
        names.Add(CString(holding.user));
        names.Add(CString(holding.machine));
    }
    return static_cast<int>(holders.size() * 2);
}

BOOL COVNAAccessService::IsLayerInUse(LPCSTR layerPath, CStringArray& holders, int)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const CString key = KeyOfPath(layerPath);
    if (key.IsEmpty() || Project().host.IsEmpty() || !OpenStore())
        return FALSE;
    BOOL inUse = FALSE;
    try {
        Transaction transaction(m_store->db);
        m_store->Sweep();
        const auto own = m_pathBlocks.find(key.str());
        const long long except = own != m_pathBlocks.end() ? own->second : 0;
        const std::vector<Holding> found = m_store->InUse(key.str(), except);
        transaction.Commit();
        for (const Holding& holding : found) {
            holders.Add(CString(holding.user));
            holders.Add(CString(holding.machine));
        }
        inUse = found.empty() ? FALSE : TRUE;
    } catch (const StoreError& error) {
        Report("looking for holders", m_store->path, error.what());
    }
    CloseStoreWhenIdle();
    return inUse;
}

BOOL COVNAAccessService::IsLayerInUseRelativeLayerName(LPCSTR layerName, int reserved)
{
    const std::string key = NormalizeKey(layerName);
    if (key.empty() || key.front() == '/')
        return FALSE;
    CStringArray holders;
    return IsLayerInUse(key.c_str(), holders, reserved);
}

// --- Requests and registrations --------------------------------------------------------------

BOOL COVNAAccessService::RequestToServer(DWORD cookie, DWORD request)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const bool known = request == REQUEST_UNLOAD || request == REQUEST_CANCEL_WAIT || request == REQUEST_NO_UNLOAD ||
                       request == REQUEST_UNLOAD_ACCEPTED || request == REQUEST_UNLOAD_DECLINED;
    if (!known)
        return FALSE;
    if (m_local->connections.count(cookie))
        return TRUE; // nothing is shared: there is no one to ask and no one asking
    if (!IsShared(cookie))
        return FALSE;
    const BOOL sent = WithOwnRow(*m_store, cookie, "sending a request", FALSE, [&](const Own& own) {
        switch (request) {
        case REQUEST_UNLOAD: {
            Statement(m_store->db, kStartRequest)
                .Bind(1, static_cast<long long>(cookie))
                .Bind(2, kRequestAsked)
                .Run();
            for (const Holding& holding : m_store->On(own.layer, cookie)) {
                if (!holding.Loaded())
                    continue;
                Statement ask(m_store->db, "INSERT INTO asks(requester, holder) VALUES(?1, ?2) "
                                           "ON CONFLICT DO NOTHING RETURNING holder");
                ask.Bind(1, static_cast<long long>(cookie)).Bind(2, holding.cookie);
                if (ask.First() != 0)
                    m_store->Notice(holding.client, holding.cookie, MSG_UNLOAD_REQUESTED, m_userName.str(),
                                    m_machineName.str(), own.layer);
            }
            m_store->watching = true;
            break;
        }
        case REQUEST_CANCEL_WAIT:
        case REQUEST_NO_UNLOAD:
            m_store->WithdrawRequest(cookie);
            break;
        case REQUEST_UNLOAD_ACCEPTED:
            // A connection without access keeps none; any other now reads.
            Statement(m_store->db, "UPDATE connections SET mode = CASE WHEN mode = ?2 THEN mode ELSE ?3 END, unloaded = 1 "
                                   "WHERE cookie = ?1")
                .Bind(1, static_cast<long long>(cookie))
                .Bind(2, kModeNone)
                .Bind(3, kModeRead)
                .Run();
            m_store->ReleaseAsHolder(cookie, MSG_HOLDER_UNLOADED);
            m_store->HandOver(own.layer);
            break;
        case REQUEST_UNLOAD_DECLINED:
            m_store->DeclineAsHolder(cookie);
            break;
        default:
            break;
        }
        return TRUE;
    });
    if (sent)
        m_store->dirty = true;
    return sent;
}

BOOL COVNAAccessService::RegisterWindowInterest(DWORD cookie, HWND hWnd, WORD mask, DWORD, DWORD)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!::IsWindow(hWnd))
        return FALSE;
    if (cookie != 0 && !m_local->connections.count(cookie) && !IsShared(cookie))
        return FALSE;
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [&](const Registration& r) { return r.cookie == cookie && r.hWnd == hWnd; });
    if (it != m_registrations.end())
        it->mask = mask;
    else
        m_registrations.push_back(Registration{cookie, hWnd, mask});
    if (mask & NA_INTEREST_ACCESS_GRANTED) {
        for (auto grant = m_unheardGrants.begin(); grant != m_unheardGrants.end();) {
            if (cookie == 0 || grant->first == cookie) {
                m_outbox.push_back(grant->second);
                grant = m_unheardGrants.erase(grant);
            } else {
                ++grant;
            }
        }
    }
    if (m_store)
        m_store->dirty = true; // a new listener may be waiting for a grant that can be given now
    return TRUE;
}

BOOL COVNAAccessService::UnRegisterWindowInterest(DWORD cookie, HWND hWnd)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [&](const Registration& r) { return r.cookie == cookie && r.hWnd == hWnd; });
    if (it == m_registrations.end())
        return FALSE;
    m_registrations.erase(it);
    if (IsShared(cookie) && !HasListener(cookie, NA_INTEREST_ACCESS_GRANTED)) {
        // No window waits for the grant any more: a request left behind would hand this
        // client write access that nobody asked for.
        try {
            Transaction transaction(m_store->db);
            const std::optional<Own> own = m_store->Mine(cookie);
            if (own && own->request != kRequestNone)
                m_store->WithdrawRequest(cookie);
            transaction.Commit();
        } catch (const StoreError& error) {
            Report("withdrawing a request", m_store->path, error.what());
        }
    }
    return TRUE;
}

// --- Blocks ------------------------------------------------------------------------------------

BOOL COVNAAccessService::BlockLayer(DWORD cookie, WSAEVENT, int exclusive)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto it = m_local->connections.find(cookie); it != m_local->connections.end()) {
        it->second.block = exclusive ? kBlockExclusive : kBlockShared;
        return TRUE;
    }
    if (!IsShared(cookie))
        return FALSE;
    return WithOwnRow(*m_store, cookie, "blocking a layer", FALSE, [&](const Own& own) {
        for (const Holding& holding : m_store->On(own.layer, cookie))
            if (holding.StandsInWayOfBlock(exclusive != 0))
                return FALSE;
        Statement(m_store->db, "UPDATE connections SET block = ?2 WHERE cookie = ?1")
            .Bind(1, static_cast<long long>(cookie))
            .Bind(2, exclusive ? kBlockExclusive : kBlockShared)
            .Run();
        return TRUE;
    });
}

void COVNAAccessService::UnblockLayer(DWORD cookie, WSAEVENT)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto it = m_local->connections.find(cookie); it != m_local->connections.end()) {
        it->second.block = kBlockNone;
        return;
    }
    if (!IsShared(cookie))
        return;
    try {
        Transaction transaction(m_store->db);
        Statement(m_store->db, "UPDATE connections SET block = 0 WHERE cookie = ?1 AND client = ?2")
            .Bind(1, static_cast<long long>(cookie))
            .Bind(2, m_store->clientId)
            .Run();
        if (const std::optional<Own> own = m_store->Mine(cookie))
            m_store->HandOver(own->layer);
        transaction.Commit();
    } catch (const StoreError& error) {
        Report("unblocking a layer", m_store->path, error.what());
    }
}

BOOL COVNAAccessService::BlockLayer(LPCSTR layerPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const CString key = KeyOfPath(layerPath);
    if (key.IsEmpty())
        return FALSE;
    if (Project().host.IsEmpty())
        return TRUE;
    if (m_pathBlocks.count(key.str()))
        return TRUE;
    const DWORD cookie = Connect(key);
    if (!cookie)
        return FALSE;
    if (!BlockLayer(cookie, nullptr, 1)) {
        Disconnect(cookie);
        return FALSE;
    }
    m_pathBlocks[key.str()] = cookie;
    return TRUE;
}

void COVNAAccessService::UnblockLayer(LPCSTR layerPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const CString key = KeyOfPath(layerPath);
    auto it = m_pathBlocks.find(key.str());
    if (it == m_pathBlocks.end())
        return;
    const DWORD cookie = it->second;
    m_pathBlocks.erase(it);
    Disconnect(cookie);
}

CString COVNAAccessService::GetUserName()
{
    return m_userName;
}

CString COVNAAccessService::GetMachineName()
{
    return m_machineName;
}

// --- The look at the store from the message pump ---------------------------------------------

int COVNAAccessService::Poll()
{
    return Look(true);
}

bool COVNAAccessService::ConcernsMe(bool& registered)
{
    // Another client's change may concern this one: it was taken for ended, a notice waits, a
    // refused read may be had now, or a waiting write request may be granted. Decided without
    // the store's write lock, so that the clients a change does not concern stay out of the
    // way of those it does.
    Statement self(m_store->db, "SELECT (SELECT count(*) FROM clients WHERE id = ?1), "
                                "(SELECT count(*) FROM notices WHERE client = ?1 AND seq > ?2)");
    self.Bind(1, m_store->clientId).Bind(2, m_store->noticesSeen).Send();
    // Each waiting connection, and whether its write request is first in line.
    Statement waits(m_store->db,
                    "SELECT me.cookie, me.read_denied, (SELECT count(*) FROM connections c WHERE c.layer = me.layer "
                    "AND c.cookie <> me.cookie AND c.request <> 0 AND c.requested < me.requested) "
                    "FROM connections me WHERE me.client = ?1 AND (me.request <> 0 OR me.read_denied <> 0)");
    waits.Bind(1, m_store->clientId).Send();
    if (!self.Step() || self.Int(0) == 0)
        return true;
    registered = true;
    if (self.Int(1) > 0)
        return true;
    struct Waiting
    {
        DWORD cookie;
        bool readDenied;
        bool first;
    };
    std::vector<Waiting> waiting;
    while (waits.Step())
        waiting.push_back(Waiting{static_cast<DWORD>(waits.Int(0)), waits.Int(1) != 0, waits.Int(2) == 0});
    for (const Waiting& wait : waiting)
        if (wait.readDenied ||
            (HasListener(wait.cookie, NA_INTEREST_ACCESS_GRANTED) && wait.first &&
             (m_store->db->ReadsWithoutLock() || !m_store->SeemsTaken(wait.cookie))))
            return true;
    // Requests further back in line are looked at when the pump's sweep is due.
    return false;
}

void COVNAAccessService::TakeNews(bool heartbeatDue, bool optimistic)
{
    std::vector<Notice> notices;
    Transaction transaction(m_store->db, optimistic);
    const long long writesAtStart = m_store->db->WriteCount();
    long long lastNotice = m_store->noticesSeen;
    if (heartbeatDue)
        m_store->Heartbeat();
    // Both go with the transaction's start and the look for ended clients; read again when the
    // sweep changed the store.
    const auto readNotices = [&] {
        auto query = std::make_unique<Statement>(
            m_store->db, "SELECT cookie, message, text, extra, layer, seq FROM notices WHERE client = ?1 AND seq > ?2 "
                         "ORDER BY seq");
        query->Bind(1, m_store->clientId).Bind(2, m_store->noticesSeen).Send();
        return query;
    };
    const auto readWaits = [&] {
        auto query = std::make_unique<Statement>(
            m_store->db, "SELECT cookie, layer, mode, unloaded, read_denied, block, request "
                         "FROM connections WHERE client = ?1 AND (request <> 0 OR read_denied <> 0) "
                         "ORDER BY cookie"); // the record's columns as ReadOwn reads them, after the cookie
        query->Bind(1, m_store->clientId).Send();
        return query;
    };
    std::unique_ptr<Statement> noticeQuery = readNotices();
    std::unique_ptr<Statement> waitQuery = readWaits();
    if (m_store->Sweep()) {
        noticeQuery = readNotices();
        waitQuery = readWaits();
    }
    while (noticeQuery->Step()) {
        Notice notice;
        notice.cookie = static_cast<DWORD>(noticeQuery->Int(0));
        notice.message = static_cast<UINT>(noticeQuery->Int(1));
        notice.text = CString(noticeQuery->Text(2));
        notice.extra = CString(noticeQuery->Text(3));
        notice.layer = CString(noticeQuery->Text(4));
        lastNotice = std::max(lastNotice, noticeQuery->Int(5));
        notices.push_back(std::move(notice));
    }
    // This client's connections that wait on others (a request, or read refused).
    const auto takeWaits = [&](Statement& query) {
        std::vector<std::pair<DWORD, Own>> waiting;
        while (query.Step()) {
            const DWORD cookie = static_cast<DWORD>(query.Int(0));
            if (!m_store->cookies.count(cookie))
                continue;
            waiting.emplace_back(cookie, Store::ReadOwn(query, 1));
        }
        return waiting;
    };
    std::vector<std::pair<DWORD, Own>> waiting = takeWaits(*waitQuery);

    // An unload request that no window of this process will show is declined at once, so that
    // the requestor does not wait for an answer that never comes.
    const long long writes = m_store->db->WriteCount();
    std::erase_if(notices, [&](const Notice& notice) {
        if (notice.message != MSG_UNLOAD_REQUESTED || HasListener(notice.cookie, NA_INTEREST_UNLOAD_REQUESTED))
            return false;
        m_store->DeclineAsHolder(notice.cookie);
        return true;
    });
    if (m_store->db->WriteCount() != writes)
        waiting = takeWaits(*readWaits()); // declining may have ended a request of this client

    bool watching = false;
    for (const auto& [cookie, own] : waiting) {
        if (own.request != kRequestNone && HasListener(cookie, NA_INTEREST_ACCESS_GRANTED) &&
            m_store->TryGrantWrite(cookie, own)) {
            notices.push_back(Notice{cookie, MSG_ACCESS_GRANTED, {}, {}, CString(own.layer)});
            continue;
        }
        if (own.readDenied) {
            bool stillDenied = false;
            for (const Holding& holding : m_store->On(own.layer, cookie))
                stillDenied = stillDenied || holding.StandsInWayOfRead();
            if (!stillDenied) {
                Statement(m_store->db, "UPDATE connections SET read_denied = 0 WHERE cookie = ?1")
                    .Bind(1, static_cast<long long>(cookie))
                    .Run();
                notices.push_back(Notice{cookie, MSG_READ_DENIED_CLEARED, {}, {}, CString(own.layer)});
                if (own.request == kRequestNone)
                    continue;
            }
        }
        watching = true;
    }
    // The notices taken go with a transaction that writes anyway (the heartbeat's at the latest).
    const bool dropNotices = m_store->db->WriteCount() != writesAtStart && lastNotice > m_store->noticesDropped;
    if (dropNotices)
        Statement(m_store->db, "DELETE FROM notices WHERE client = ?1 AND seq <= ?2")
            .Bind(1, m_store->clientId)
            .Bind(2, lastNotice)
            .Run();
    transaction.Commit();
    m_store->noticesSeen = lastNotice;
    if (dropNotices)
        m_store->noticesDropped = lastNotice;
    m_store->dirty = false;
    m_store->watching = watching;
    for (Notice& notice : notices)
        m_outbox.push_back(std::move(notice));
}

int COVNAAccessService::Look(bool force)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        DropLostStore();
        if (m_store) {
            try {
                const auto now = std::chrono::steady_clock::now();
                const bool changed = m_store->db->HasNews();
                const bool sweepDue = m_store->watching && now - m_store->lastSweep >= kSweepInterval;
                const auto heartbeatPeriod = std::chrono::seconds(std::max<long long>(1, m_store->leaseSeconds / 4));
                const bool heartbeatDue = now - m_store->lastHeartbeat >= heartbeatPeriod;
                const bool due = force || sweepDue || heartbeatDue || m_store->dirty;
                // News addressed to this client concerns it; a client whose record went hears
                // that too, and then looks for itself.
                bool registered = changed && m_store->db->NewsIsAddressed();
                if (due || (changed && (registered || ConcernsMe(registered)))) {
                    if (!registered)
                        TellTaken(m_store->EnsureRegistered(m_userName.str()));
                    RunUntilNoConflict([&](bool optimistic) { TakeNews(heartbeatDue, optimistic); });
                }
            } catch (const StoreError& error) {
                Report("reading news", m_store->path, error.what());
                m_store->dirty = true; // the news already taken is looked at again next time
            }
            DropLostStore();
        }
    }
    return DeliverPending();
}

int COVNAAccessService::DeliverPending()
{
    if (m_delivering)
        return 0; // a handler pumps messages; the outer delivery goes on after it returns
    m_delivering = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_delivering};

    int sent = 0;
    for (;;) {
        std::vector<Notice> batch;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (m_outbox.empty())
                break;
            batch.swap(m_outbox);
        }
        for (const Notice& notice : batch) {
            std::vector<HWND> receivers;
            {
                std::lock_guard<std::recursive_mutex> lock(m_mutex);
                const WORD bit = NAInterestBitOf(notice.message);
                for (const Registration& registration : m_registrations)
                    if ((registration.cookie == notice.cookie || registration.cookie == 0) && (registration.mask & bit))
                        receivers.push_back(registration.hWnd);
            }
            // The documents drop their level before any window hears of it.
            if (notice.message == MSG_ACCESS_TAKEN)
                COVNAAccessMgr::AccessTaken(notice.cookie);
            if (notice.message == MSG_ACCESS_GRANTED &&
                std::none_of(receivers.begin(), receivers.end(), [](HWND hWnd) { return ::IsWindow(hWnd); })) {
                // Kept for the window that registers for the grant next (a dialog about to open).
                std::lock_guard<std::recursive_mutex> lock(m_mutex);
                m_unheardGrants[notice.cookie] = notice;
                continue;
            }
            for (HWND hWnd : receivers) {
                if (!::IsWindow(hWnd))
                    continue;
                const bool textInLParam = notice.message == MSG_UNLOAD_REQUESTED;
                SendNAMessage(hWnd, notice.message, notice.cookie, notice.layer, &notice.text,
                              textInLParam ? &notice.extra : nullptr);
                ++sent;
            }
        }
    }
    return sent;
}

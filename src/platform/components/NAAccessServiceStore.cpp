/*
 * Carries out the access rules as SQL on the shared tables: a client owns connections to layers, a
 * write request that asked others has a row in asks for each holder, and notices carry messages to
 * clients. When a client is removed, those who asked it are told, and HandOver grants the layer to
 * the oldest request if nothing stands in its way. Register, Reconnect and Leave open their own
 * transactions; steps such as RemoveClient and GrantWrite open none, so their caller must group
 * them. TakeLayer leaves a view of the layer from which On can answer until the next write.
 */
#include "platform/components/NAAccessServiceStore.h"

#include <algorithm>
#include <iostream>
#include <set>

using namespace naaccess;

namespace {

CString HolderText(const std::string& user, const std::string& machine)
{
    return CString(user + " on " + machine);
}

} // namespace

void naaccess::Report(const char* operation, const std::string& path, const std::string& what)
{
    std::cerr << "Access manager: " << operation << " failed on the store '" << path << "': " << what << "\n";
}

void COVNAAccessService::Store::Open(const std::string& location, UINT busyTimeout)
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

void COVNAAccessService::Store::Register(const std::string& user, const std::string& machineName)
{
    machine = machineName;
    Transaction transaction(db);
    clientId = db->AddClient(user, machine);
    transaction.Commit();
    noticesSeen = 0;
    noticesDropped = 0;
    lastHeartbeat = std::chrono::steady_clock::now();
}

// Another client's Sweep may have removed this client's row. A new id is then registered first,
// because Reconnect inserts the connections under it. Returns the connections that lost their
// grants, empty when the row is still there.
std::map<DWORD, std::string> COVNAAccessService::Store::EnsureRegistered(const std::string& user)
{
    Statement query(db, "SELECT 1 FROM clients WHERE id = ?1");
    query.Bind(1, clientId);
    if (query.Step())
        return {};
    Register(user, machine);
    return Reconnect();
}

// Puts the connections back under their old cookies but without grants. A cookie that is in use by
// now conflicts, returns no row and is not kept: with 5 and 9 held and 9 taken, cookies ends as 5
// alone, while 5 and 9 are both returned because both lost their grants. If a statement throws,
// cookies stays empty.
std::map<DWORD, std::string> COVNAAccessService::Store::Reconnect()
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

void COVNAAccessService::Store::Leave()
{
    Transaction transaction(db);
    RemoveClient(clientId);
    transaction.Commit();
    cookies.clear();
}

void COVNAAccessService::Store::Heartbeat()
{
    db->Heartbeat(clientId);
    lastHeartbeat = std::chrono::steady_clock::now();
}

// Ends a client, this one or one that Sweep found ended. Its asks are settled while its rows still
// exist, since HolderOf needs them for the name. The layers are handed over only after the
// client's row is gone: On joins clients, so its connections then no longer count as obstacles.
void COVNAAccessService::Store::RemoveClient(long long client)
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

Own COVNAAccessService::Store::ReadOwn(Statement& query, int first)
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

// The client is part of the condition, so a cookie that belongs to someone else or was swept away
// gives nullopt.
std::optional<Own> COVNAAccessService::Store::Mine(DWORD cookie)
{
    Statement query(db, "SELECT layer, mode, unloaded, read_denied, block, request FROM connections "
                        "WHERE cookie = ?1 AND client = ?2");
    query.Bind(1, static_cast<long long>(cookie)).Bind(2, clientId);
    if (!query.Step())
        return std::nullopt;
    return ReadOwn(query, 0);
}

Holding COVNAAccessService::Store::ReadHolding(Statement& query)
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

std::vector<Holding> COVNAAccessService::Store::On(const std::string& layer, long long except)
{
    // The view answers only for the same layer and the same excluded cookie, and only while the
    // write count is unchanged; after a counted write the next call queries again.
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

std::vector<Holding> COVNAAccessService::Store::InUse(const std::string& layer, long long except)
{
    std::vector<Holding> result;
    for (Holding& holding : On(layer, except))
        if (holding.InUse())
            result.push_back(std::move(holding));
    std::stable_sort(result.begin(), result.end(),
                     [](const Holding& a, const Holding& b) { return a.Rank() < b.Rank(); });
    return result;
}

void COVNAAccessService::Store::Notice(long long client, long long cookie, UINT message, const std::string& text,
                                       const std::string& extra, const std::string& layer)
{
    Statement insert(db, "INSERT INTO notices(client, cookie, message, text, extra, layer) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    insert.Bind(1, client).Bind(2, cookie).Bind(3, static_cast<long long>(message)).Bind(4, text);
    insert.Bind(5, extra).Bind(6, layer).Run();
}

std::string COVNAAccessService::Store::HolderOf(long long cookie)
{
    Statement query(db, "SELECT k.\"user\", k.machine FROM connections c JOIN clients k ON k.id = c.client "
                        "WHERE c.cookie = ?1");
    query.Bind(1, cookie);
    return query.Step() ? HolderText(query.Text(0), query.Text(1)).str() : std::string();
}

// Answers everyone who asked this holder with the given message and deletes those asks. The
// requests themselves stay open, so a later HandOver can still grant them; DeclineAsHolder ends
// them instead.
void COVNAAccessService::Store::ReleaseAsHolder(long long holder, UINT message)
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

// Sends the query without reading it; ForgetAsks reads the rows later. That lets TryGrantWrite
// send it ahead of its read of the layer and pass it on if the grant succeeds.
std::unique_ptr<Statement> COVNAAccessService::Store::AskedBy(long long requester)
{
    auto query = std::make_unique<Statement>(db, "SELECT a.holder, c.client, c.layer FROM asks a "
                                                 "JOIN connections c ON c.cookie = a.holder WHERE a.requester = ?1");
    query->Bind(1, requester).Send();
    return query;
}

void COVNAAccessService::Store::WithdrawRequest(long long requester, std::unique_ptr<Statement> asked)
{
    ForgetAsks(requester, std::move(asked));
    Statement(db, "UPDATE connections SET request = 0 WHERE cookie = ?1").Bind(1, requester).Run();
}

// Tells every holder asked that the unload is cancelled, then deletes the asks; the request column
// is left to the caller. A query passed in must come from AskedBy for the same requester; without
// one it is made here.
void COVNAAccessService::Store::ForgetAsks(long long requester, std::unique_ptr<Statement> asked)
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

// Does not check for obstacles: TryGrantWrite and HandOver do that before calling. Asks are
// cleared only for a request in state kRequestAsked.
void COVNAAccessService::Store::GrantWrite(long long cookie, int request, std::unique_ptr<Statement> asked)
{
    if (request == kRequestAsked)
        ForgetAsks(cookie, std::move(asked));
    Statement(db, "UPDATE connections SET mode = ?2, unloaded = 0, read_denied = 0, request = 0 WHERE cookie = ?1")
        .Bind(1, cookie)
        .Bind(2, kModeWrite)
        .Run();
}

void COVNAAccessService::Store::DeclineAsHolder(long long holder)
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
    // Must come before the loop: WithdrawRequest sends a cancellation to every holder still in
    // asks, and the one that declined should get none. If a requester asked A and B and A
    // declines, the requester hears of A's refusal, B hears the cancellation and the whole request
    // ends.
    Statement(db, "DELETE FROM asks WHERE holder = ?1").Bind(1, holder).Run();
    for (const auto& [requester, client] : requesters) {
        Notice(client, requester, MSG_UNLOAD_REFUSED, text, std::string(), layer);
        WithdrawRequest(requester);
    }
}

// A look ahead that changes nothing: true when a holder in the way belongs to a client that has
// not ended. With clients 3 and 4 in the way, the result is true if only 3 has ended and false if
// both have. A cookie that is not this client's matches no layer and gives false.
bool COVNAAccessService::Store::SeemsTaken(DWORD cookie)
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

bool COVNAAccessService::Store::TryGrantWrite(DWORD cookie, const Own& own)
{
    // The holders the request asked are read with the layer.
    std::unique_ptr<Statement> asked = own.request == kRequestAsked ? AskedBy(cookie) : nullptr;
    for (const Holding& holding : On(own.layer, cookie))
        if (holding.StandsInWayOfWrite())
            return false;
    GrantWrite(cookie, own.request, std::move(asked));
    return true;
}

void COVNAAccessService::Store::HandOver(const std::string& layer, const std::vector<Holding>& connections)
{
    const Holding* first = nullptr;
    // The smallest requested value wins, and on a tie the one listed first. Requests at 10 by
    // cookie 7 and at 12 by cookie 4 make 7 the first.
    for (const Holding& holding : connections)
        if (holding.request != kRequestNone && (!first || holding.requested < first->requested))
            first = &holding;
    if (!first)
        return;
    // Only the oldest request is tried. If something stands in its way the younger ones wait as
    // well, so they cannot overtake it here.
    for (const Holding& holding : connections)
        if (holding.cookie != first->cookie && holding.StandsInWayOfWrite())
            return;
    GrantWrite(first->cookie, first->request);
    Notice(first->client, first->cookie, MSG_ACCESS_GRANTED, std::string(), std::string(), layer);
    if (first->client == clientId)
        dirty = true; // a change of its own does not wake this client
}

void COVNAAccessService::Store::HandOver(const std::string& layer)
{
    HandOver(layer, On(layer, 0));
}

// Reads a layer in one query and splits it into this client's connection and the others, which
// become the view; a following On for the same layer and cookie then needs no query. Columns 0 to
// 8 are those of ReadHolding, 9 is the layer and 10 is read_denied. If the cookie is not found as
// this client's, the former view stays.
std::optional<Own> COVNAAccessService::Store::TakeLayer(Statement& query, DWORD cookie)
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

// Returns true when at least one ended client was removed. The time is noted even when there was
// none, so an empty sweep counts as done too.
bool COVNAAccessService::Store::Sweep()
{
    const std::vector<long long> dead = db->EndedClients(clientId, leaseSeconds);
    for (const long long client : dead)
        RemoveClient(client);
    lastSweep = std::chrono::steady_clock::now();
    return !dead.empty();
}

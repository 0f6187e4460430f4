/*
 * Hands out connections to layers and decides which of them may read, write or block. Connect
 * returns a cookie that the other calls take until Disconnect ends it. Without a project host the
 * connection lives in m_local, inside this process; with one it is a row in a shared store, where
 * the rows of other connections on the same layer decide the answer. Steps that loosen a hold,
 * such as disconnecting, unloading or unblocking, call HandOver so that waiting requests can be
 * served. Calls by path keep a hidden connection in m_pathBlocks. The mutex is recursive because
 * these methods call one another while holding it.
 */
#include "platform/components/NAAccessService.h"

#include "platform/components/NAAccessServiceStore.h"
#include "platform/win/Window.h"

#include <algorithm>

using namespace naaccess;

// --- Connections ---------------------------------------------------------------------------

DWORD COVNAAccessService::Connect(LPCSTR layerName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string key = NormalizeKey(layerName);
    // 0 stands for "no connection" throughout: an empty key and a store failure both return it, so
    // callers must test for it before using the cookie.
    if (key.empty())
        return 0;
    // Without a host there is nobody to share with, so the connection is just an entry in memory
    // and the store is not opened.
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
        // Store numbers must stay below kFirstLocalCookie, because the other methods look a cookie
        // up in m_local first and would take an overlapping number for a local connection.
        // Throwing here leaves before Commit, so the inserted row is not kept.
        if (cookie <= 0 || cookie >= static_cast<long long>(kFirstLocalCookie))
            throw StoreError("the store has run out of connection numbers");
        transaction.Commit();
        // Remembered only after the commit, so a failed insert leaves no cookie behind in this
        // process.
        m_store->cookies.emplace(static_cast<DWORD>(cookie), key);
        return static_cast<DWORD>(cookie);
    } catch (const StoreError& error) {
        Report("connecting", m_store->path, error.what());
        CloseStoreWhenIdle();
        return 0;
    }
}

// Ends a connection of either kind. Whatever the connection held or asked for is given up, and the
// windows and path block tied to the cookie are forgotten. An unknown cookie is ignored apart from
// dropping its unheard grant.
void COVNAAccessService::Disconnect(DWORD cookie)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_unheardGrants.erase(cookie);
    // Shared by the local and the store branch. It also drops the path block carried by this
    // cookie, so a later BlockLayer for that path connects afresh instead of finding a stale
    // entry.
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
        // Read before the delete, since the layer is needed for HandOver once the row is gone.
        const std::optional<Own> own = m_store->Mine(cookie);
        m_store->ReleaseAsHolder(cookie, MSG_HOLDER_REMOVED);
        m_store->WithdrawRequest(cookie);
        Statement(m_store->db, "DELETE FROM connections WHERE cookie = ?1 AND client = ?2")
            .Bind(1, static_cast<long long>(cookie))
            .Bind(2, m_store->clientId)
            .Run();
        // Comes after the delete so that the layer is handed over as it stands without this
        // connection.
        if (own)
            m_store->HandOver(own->layer);
        transaction.Commit();
    } catch (const StoreError& error) {
        Report("disconnecting", m_store->path, error.what());
    }
    // Done even when the store reported an error: for this process the connection is over either
    // way. It has to precede CloseStoreWhenIdle, so that this cookie no longer counts as use of
    // the store.
    m_store->cookies.erase(cookie);
    forget();
    CloseStoreWhenIdle();
}

// --- Grants ------------------------------------------------------------------------------------

BOOL COVNAAccessService::GetReadAccess(DWORD cookie, WSAEVENT)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A new request for access replaces an older grant that no window has heard of; left in place,
    // it would be delivered to the next window that registers for grants.
    m_unheardGrants.erase(cookie);
    if (m_local->Grant(cookie, kModeRead, false))
        return TRUE;
    if (!IsShared(cookie))
        return FALSE;
    // Read access is all or nothing here: one other connection that stands in the way refuses it
    // and leaves the row as it was. When granted, a pending request is withdrawn first, as the
    // connection now settles for reading, and the unloaded and read_denied marks are cleared.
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
    // Unlike GetReadAccess, this does not refuse because of other holders. The connection gets
    // read mode marked as unloaded, and a conflict is only recorded in read_denied. With one other
    // connection in the way the result is still TRUE, with read_denied set to 1.
    const BOOL granted =
        WithOwnRow(*m_store, cookie, "asking for unloaded read access", FALSE, [&](const Own& own) {
            // Reset inside the lambda so that the answer rests on this pass over the holders
            // alone.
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
            // Going unloaded may free the layer for someone who waits. The list is passed in
            // because it was read before the update and then completed with this connection's new
            // state, which spares a second query.
            m_store->HandOver(own.layer, connections);
            return TRUE;
        });
    // Set only after the grant went through: a reader that was denied has a reason to keep an eye
    // on the store, the others have none from this call.
    if (granted && readDenied)
        m_store->watching = true;
    return granted;
}

BOOL COVNAAccessService::IsAccessUnloaded(DWORD cookie)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Local connections answer from memory. For shared ones the row in the store is read, and a
    // missing row or a store error counts as not unloaded.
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
    // The look above can only refuse. Passing it proves nothing, since another client may have
    // taken the layer in between, so TryGrantWrite decides again from the row read here.
    return WithOwnRow(*m_store, cookie, "asking for write access", FALSE, [&](const Own& own) {
        return m_store->TryGrantWrite(cookie, own) ? TRUE : FALSE;
    });
}

// More than a query: it also keeps the request in step with the holders. It counts the other
// connections that have the layer loaded, starts a waiting request when there are some, and
// withdraws a pending one when there are none. With two loaded holders and one unloaded, holders
// becomes 2 and the result is TRUE.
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
            // A request that already exists is left alone, so one made through REQUEST_UNLOAD is
            // not turned back from asked to waiting.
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
    // While holders remain, the request can only be met by a later change in the store, so the
    // store has to be watched.
    if (askable > 0)
        m_store->watching = true;
    return askable > 0 ? TRUE : FALSE;
}

BOOL COVNAAccessService::IsAccessWriteMode(DWORD cookie)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Write mode counts only while the layer is loaded; a connection marked unloaded answers FALSE
    // whatever its mode.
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
    // Emptied first, so that a FALSE result leaves no names from an earlier call in the caller's
    // strings.
    user.Empty();
    machine.Empty();
    // The list holds pairs of user and machine, so two entries are the least that describe one
    // holder. Only the first pair is returned; the array form gives them all.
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

// Appends a user and a machine name for each holder and returns the number of strings, not of
// holders: three holders give 6. The array is not cleared first. A cookie that is not shared gives
// 0, and so does a store error.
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

// Asks about a path without needing a connection. Holders are appended in pairs as above, and
// FALSE covers a free layer, a project without a host and a store that could not be read.
BOOL COVNAAccessService::IsLayerInUse(LPCSTR layerPath, CStringArray& holders, int)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const CString key = KeyOfPath(layerPath);
    if (key.IsEmpty() || Project().host.IsEmpty() || !OpenStore())
        return FALSE;
    BOOL inUse = FALSE;
    try {
        Transaction transaction(m_store->db);
        // Swept in the same transaction as the search, so that the holders found are those left
        // after the sweep.
        m_store->Sweep();
        const auto own = m_pathBlocks.find(key.str());
        // A block this process set on the path must not make the layer look used by others. 0
        // excludes nobody, as Connect never gives out 0 as a valid cookie.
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
    // The store may have been opened just for this question, so it is let go again if nothing else
    // uses it.
    CloseStoreWhenIdle();
    return inUse;
}

BOOL COVNAAccessService::IsLayerInUseRelativeLayerName(LPCSTR layerName, int reserved)
{
    const std::string key = NormalizeKey(layerName);
    // A key that starts with a slash is not a relative name and is turned down before the store is
    // asked.
    if (key.empty() || key.front() == '/')
        return FALSE;
    CStringArray holders;
    return IsLayerInUse(key.c_str(), holders, reserved);
}

// --- Requests and registrations --------------------------------------------------------------

BOOL COVNAAccessService::RequestToServer(DWORD cookie, DWORD request)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Unknown request codes are refused before the cookie is looked at, so even a local connection
    // gets FALSE for them.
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
        // Marks the request as asked and then notifies each loaded holder. Connections that are
        // already unloaded are skipped, having nothing left to give up.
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
                // On a conflict nothing is inserted and no row comes back, so a holder that was
                // already asked gets no second notice. Asking again after one new holder has
                // appeared sends a single notice, to that holder.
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
            // The row is already marked unloaded at this point. The askers are answered first,
            // then HandOver looks at the layer without this holder in the way. A writer that
            // accepts thus ends as an unloaded reader and has to ask again to write.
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
    // Each request that went through may have changed what others wait for, so the store is marked
    // for another look.
    if (sent)
        m_store->dirty = true;
    return sent;
}

BOOL COVNAAccessService::RegisterWindowInterest(DWORD cookie, HWND hWnd, WORD mask, DWORD, DWORD)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!::IsWindow(hWnd))
        return FALSE;
    // Cookie 0 is accepted without a connection and stands for all of them; any other number must
    // belong to a connection of this process.
    if (cookie != 0 && !m_local->connections.count(cookie) && !IsShared(cookie))
        return FALSE;
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [&](const Registration& r) { return r.cookie == cookie && r.hWnd == hWnd; });
    // One registration is kept per pair of cookie and window. Registering again replaces the mask
    // rather than adding to it, so a caller has to pass all the interests it still wants.
    if (it != m_registrations.end())
        it->mask = mask;
    else
        m_registrations.push_back(Registration{cookie, hWnd, mask});
    // A grant may have come before any window listened for it. Such grants move to the outbox now
    // and leave the unheard list, so each is passed on once. Cookie 0 collects those of every
    // connection.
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
    // Checked after the erase, so that only the remaining windows count. As long as another one
    // listens for the grant, the request stays.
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
        // A local connection has no rivals to check, so the block is simply noted. Calling again
        // with another value of exclusive changes the kind of block.
        it->second.block = exclusive ? kBlockExclusive : kBlockShared;
        return TRUE;
    }
    if (!IsShared(cookie))
        return FALSE;
    return WithOwnRow(*m_store, cookie, "blocking a layer", FALSE, [&](const Own& own) {
        // What stands in the way depends on the kind of block wanted, so exclusive is passed on to
        // the test. One such holder is enough to refuse, and any block set earlier then stays as
        // it was.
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
        // The block is lifted first and the layer handed over in the same transaction, so others
        // never see the one without the other.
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
    // Reported as blocked, but nothing is recorded: with no host no other client can reach the
    // layer, and UnblockLayer will find no entry and do nothing.
    if (Project().host.IsEmpty())
        return TRUE;
    // Blocks on a path are not counted. Two calls for one path make one block, and a single
    // UnblockLayer ends it.
    if (m_pathBlocks.count(key.str()))
        return TRUE;
    // The block needs a connection to belong to, so one is opened for it alone; it is closed again
    // if the block is refused, and otherwise lives until UnblockLayer.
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
    // The cookie is copied out because erasing the entry invalidates the iterator. Disconnect then
    // lifts the block along with the connection's row.
    const DWORD cookie = it->second;
    m_pathBlocks.erase(it);
    Disconnect(cookie);
}

// The same user name goes to the holders in the notice that RequestToServer sends.
CString COVNAAccessService::GetUserName()
{
    return m_userName;
}

CString COVNAAccessService::GetMachineName()
{
    return m_machineName;
}

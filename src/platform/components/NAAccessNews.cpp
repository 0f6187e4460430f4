#include "platform/components/NAAccessService.h"

#include "platform/components/NAAccessServiceStore.h"
#include "platform/win/Window.h"

#include <algorithm>

using namespace naaccess;

namespace {

/// How often a client that waits on others looks whether a holder's process has ended.
constexpr auto kSweepInterval = std::chrono::seconds(1);

} // namespace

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

// COVNAAccessService: the access manager of one process over a store shared by every process
// that opens layers of the same project.
#pragma once

#include "platform/components/NAAccessMgr.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// Where the current project lies and which machine holds it.
struct COVNAProjectPlace
{
    /// The project folder; empty without project.
    CString folder;
    /// The machine that holds the project; empty for a local project (then nothing is
    /// arbitrated: every request is granted).
    CString host;
};

using COVNAProjectSource = std::function<COVNAProjectPlace()>;

class CHostWnd;

/// Settings of one service. Empty fields take the defaults given.
struct COVNAAccessSettings
{
    /// The project; default: the process-wide source (SetProjectSource).
    COVNAProjectSource project;
    /// The store: a SQLite file, or a PostgreSQL server named by a postgresql:// connection
    /// string (without password: libpq takes it from the password file or PGPASSWORD). Default:
    /// $LITHOSCAPE_ACCESS_STORE, else "LayerAccess.db" in the project folder, else
    /// "LayerAccess.db" in the user's configuration folder.
    CString storeFile;
    /// The names this client reports itself under; default: the login and host names.
    CString userName;
    CString machineName;
    /// How often the message pump looks at the store for news, in milliseconds.
    UINT pollMilliseconds = 250;
    /// A client of another machine that has not shown life for this long has ended.
    UINT leaseSeconds = 120;
    /// How long a call waits for another process's write to finish, in milliseconds.
    UINT busyTimeoutMilliseconds = 10000;
};

/// The file name of the store in a project folder.
inline constexpr const char* kNAStoreFileName = "LayerAccess.db";

/// One client of the access manager: this process's connections, grants, blocks and requests,
/// kept in a store that all clients of the project share, so that two processes see each
/// other's grants at once: a SQLite file (write-ahead log, busy timeout) for the clients of one
/// machine, or a PostgreSQL server for clients on many machines. Requests to another client
/// become notices in the store; each client reads its notices when its thread's message pump
/// runs (a thread timer set by the first shared connection; Poll does the same at once) and
/// sends them to the windows registered for them. On the server the pump talks to it only
/// when another client announced a change. A client that has ended loses its connections at
/// the next look of any other client: on the SQLite file, by process id and start time on this
/// machine and by a lease renewed from the pump for other machines; on the server, when its
/// session ends or its lease runs out. When the store cannot be reached every request is
/// refused and the reason is written to the standard error stream.
///
/// Calls come from one thread (the user-interface thread of the process); a mutex guards
/// against others. Without a project host nothing is stored and every request is granted.
class COVNAAccessService final : public IOVNAAccessMgr
{
public:
    explicit COVNAAccessService(COVNAAccessSettings settings = {});
    /// Ends every connection of this client and leaves the store.
    ~COVNAAccessService() override;
    COVNAAccessService(const COVNAAccessService&) = delete;
    COVNAAccessService& operator=(const COVNAAccessService&) = delete;

    /// Sets the process-wide project source of services without a project setting.
    static void SetProjectSource(COVNAProjectSource source);
    /// The process-wide project source's answer now.
    static COVNAProjectPlace DefaultProjectPlace();

    DWORD Connect(LPCSTR layerName) override;
    void Disconnect(DWORD cookie) override;
    BOOL GetReadAccess(DWORD cookie, WSAEVENT event) override;
    BOOL GetUnloadedReadAccess(DWORD cookie, WSAEVENT event) override;
    BOOL IsAccessUnloaded(DWORD cookie) override;
    BOOL GetWriteAccess(DWORD cookie, WSAEVENT event) override;
    BOOL IsWriteRequestWaiting(DWORD cookie, int& holders) override;
    BOOL IsAccessWriteMode(DWORD cookie) override;
    BOOL GetMessageStrings(DWORD cookie, CString& user, CString& machine, bool raw) override;
    BOOL GetMessageStrings(DWORD cookie, CStringArray& holders, bool raw) override;
    BOOL RequestToServer(DWORD cookie, DWORD request) override;
    BOOL RegisterWindowInterest(DWORD cookie, HWND hWnd, WORD mask, DWORD reserved1, DWORD reserved2) override;
    BOOL UnRegisterWindowInterest(DWORD cookie, HWND hWnd) override;
    BOOL BlockLayer(DWORD cookie, WSAEVENT event, int exclusive) override;
    void UnblockLayer(DWORD cookie, WSAEVENT event) override;
    BOOL IsLayerInUse(DWORD cookie, WSAEVENT event, int reserved) override;
    int GetLayerInUseNames(DWORD cookie, WSAEVENT event, CStringArray& names, int reserved) override;
    BOOL IsLayerInUse(LPCSTR layerPath, CStringArray& holders, int reserved) override;
    BOOL IsLayerInUseRelativeLayerName(LPCSTR layerName, int reserved) override;
    BOOL BlockLayer(LPCSTR layerPath) override;
    void UnblockLayer(LPCSTR layerPath) override;
    CString GetUserName() override;
    CString GetMachineName() override;

    /// Reads this client's notices and news from the store now and sends them to the
    /// registered windows; grants write to a waiting request whose holders have gone. Returns
    /// the number of messages sent. (The pump's timer does the same, but only when another
    /// client announced a change, a sweep or a heartbeat is due.)
    int Poll();
    /// The store in use (a file, or the server without password); empty while no shared
    /// connection is open, except that a server's session is kept for the next one.
    CString StoreFile() const;
    /// The store that a connection made now would use (empty without project host).
    CString ResolveStoreFile() const;

private:
    struct Store;
    struct Local;
    struct Registration
    {
        DWORD cookie = 0;
        HWND hWnd = nullptr;
        WORD mask = 0;
    };
    struct Notice
    {
        DWORD cookie = 0;
        UINT message = 0;
        CString text;
        CString extra;
        CString layer;
    };

    COVNAProjectPlace Project() const;
    CString KeyOfPath(LPCSTR layerPath) const;
    bool IsShared(DWORD cookie) const;
    bool OpenStore();
    /// Poll; force: look at the store even when nothing announced a change.
    int Look(bool force);
    /// One transaction of Look: reads this client's notices, sweeps, grants what waits and
    /// can be had; throws COVNAStoreConflict when an optimistic run must be run again.
    void TakeNews(bool heartbeatDue, bool optimistic);
    /// registered: set when the look found this client still in the store.
    bool ConcernsMe(bool& registered);
    /// Leaves a store that no connection uses any more (a server session is kept).
    void CloseStoreWhenIdle();
    /// Ends this client's presence in the store and closes it.
    void LeaveStore();
    void DropLostStore();
    /// Tells the windows and documents of these connections (cookie, layer) that their grants
    /// were taken.
    void TellTaken(const std::map<DWORD, std::string>& taken);
    bool HasListener(DWORD cookie, WORD bit) const;
    int DeliverPending();
    void StartTimer();
    void StopTimer();
    /// A store that announces its news on a socket wakes this thread's pump at once.
    void WatchNews();
    void StopWatchingNews();
    static void OnPollTimer(HWND, UINT, UINT_PTR id, DWORD);

    COVNAAccessSettings m_settings;
    CString m_userName;
    CString m_machineName;
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Local> m_local;
    std::vector<Registration> m_registrations;
    std::map<std::string, DWORD> m_pathBlocks;
    std::vector<Notice> m_outbox;
    /// Grants that came while no window of the connection listened for them.
    std::map<DWORD, Notice> m_unheardGrants;
    UINT_PTR m_timer = 0;
    /// The hidden window that hears of the store's news, and the socket it watches.
    std::unique_ptr<CHostWnd> m_newsWindow;
    std::unique_ptr<CHostWnd> m_retiredNewsWindow;
    int m_newsSocket = -1;
    bool m_delivering = false;
};

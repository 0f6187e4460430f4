/*
 * Keeps this process's session with the shared store: it turns layer paths into common keys, finds
 * the store, opens it and registers the client, and gives the session up again. OpenStore first
 * lets DropLostStore replace a broken session, then reuses, leaves or opens a store and starts the
 * watching. A thread timer and, where the store has a socket, a hidden window both end in Look;
 * the timer callback finds its service through a process-wide map. Watching stops before the store
 * is destroyed, because the window is subscribed to the store's socket.
 */
#include "platform/components/NAAccessService.h"

#include "platform/components/NAAccessServiceStore.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;
using namespace naaccess;

namespace {

/// What the hidden window hears when the store's socket has news.
constexpr UINT kNewsMessage = WM_APP + 0x4E41;

std::mutex& TimerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::pair<std::thread::id, UINT_PTR>, COVNAAccessService*>& Timers()
{
    // Never deleted, so the map still exists when a service held in a static object stops its
    // timer at process exit.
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

} // namespace

// Gives different spellings of a layer name one key; null becomes the empty key. Backslashes turn
// first, so the later steps deal with one separator: ".\roads\main\" becomes "./roads/main/", then
// "./roads/main", then "roads/main". Letter case is kept.
std::string naaccess::NormalizeKey(const char* name)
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

// --- COVNAAccessService ------------------------------------------------------------------------

COVNAAccessService::COVNAAccessService(COVNAAccessSettings settings)
    : m_settings(std::move(settings)), m_local(std::make_unique<Local>())
{
    m_userName = m_settings.userName.IsEmpty() ? AfxGetUserName() : m_settings.userName;
    m_machineName = m_settings.machineName.IsEmpty() ? AfxGetComputerName() : m_settings.machineName;
}

COVNAAccessService::~COVNAAccessService()
{
    // The timer goes first so that no tick can find this service in the map while it is being
    // destroyed.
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
    // The source is copied under the lock and called after its release, since a source that itself
    // calls SetProjectSource would otherwise wait for a mutex its own thread holds.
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
    // The host decides before the settings do: a configured store file is not used for a project
    // without host, and OpenStore then returns false.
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

// Reduces an absolute path to a name relative to the project folder. With the folder /srv/map,
// /srv/map/layers/roads gives layers/roads. The comparison goes by path component, so
// /srv/map2/roads is not inside and keeps its full path, as does the folder itself.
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
    // Open connections pin the store: their cookies are rows in it, so a changed project or
    // setting takes effect only when none is left.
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
    // Held locally until it is open and registered, so a failure leaves m_store null and no timer
    // running.
    auto store = std::make_unique<Store>();
    // Set before Open, which passes the lease on to a server store.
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
    // With m_store null, the OpenStore below does not come back into this branch, although it
    // calls DropLostStore itself.
    m_store.reset();
    if (!lost.empty() && OpenStore()) {
        try {
            // A copy, because Reconnect empties and refills the store's map while TellTaken still
            // needs every lost connection, including those that are back without their grants.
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

// Only queues the messages, one for each connection. A grant not yet heard is dropped at the same
// time, or a window could later be told of access that is gone.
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
    // Must run while the store is open, as it ends the subscription on the store's socket. A
    // failing Leave is reported and the store is let go all the same.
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
    // FD_CLOSE is asked for as well, so that a dropped connection wakes Look at once and not at
    // the next tick.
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
        // Released before Look runs, because a look that loses the store reaches StopTimer, which
        // takes this same mutex. A tick still queued when its timer was stopped finds no entry and
        // does nothing.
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
    // A registration with cookie 0 listens for every connection. Windows already destroyed do not
    // count, even if nobody unregistered them.
    return std::any_of(m_registrations.begin(), m_registrations.end(), [&](const Registration& registration) {
        return (registration.cookie == cookie || registration.cookie == 0) && (registration.mask & bit) &&
               ::IsWindow(registration.hWnd);
    });
}

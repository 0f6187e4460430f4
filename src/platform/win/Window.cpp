// The headless window system: the window table, per-thread queues, sending, posting, timers.
#include "platform/win/Window.h"

#include "platform/win/Clock.h"
#include "platform/win/UIService.h"
#include "platform/win/WinSock.h"
#include "platform/win/WindowRecord.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

using win_detail::ControlKind;
using win_detail::ObjectOf;
using win_detail::WindowRecord;

namespace {

struct ThreadQueue;

/// A message sent from another thread, waiting for the owning thread to handle it.
struct SentMessage
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    // Written by FinishSend and read by SendMessage, both under the sender's mutex. Until it is
    // true the sender keeps waiting, which keeps this object alive.
    bool done = false;
    // Shared ownership, so the handling thread can still lock and notify the sender's queue.
    std::shared_ptr<ThreadQueue> sender;
};

// A timer of a window or, with a null hwnd, of the thread. It queues nothing when it expires:
// PeekMessage makes the WM_TIMER when it finds due reached, so a late reader gets one message and
// not a backlog.
struct Timer
{
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    ULONGLONG due = 0;
    // Travels in the lParam of WM_TIMER; DispatchMessage calls it instead of the window.
    TIMERPROC proc = nullptr;
};

/// A socket whose news the queue reports to a window as a message.
struct SocketWatch
{
    SOCKET socket = INVALID_SOCKET;
    HWND hwnd = nullptr;
    UINT message = 0;
    long events = 0; // FD_READ, FD_CLOSE
    std::uint64_t serial = 0; // tells this watch from a later one of the same socket
};

/// The message queue of one thread.
struct ThreadQueue
{
    ThreadQueue() = default;
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;
    ~ThreadQueue()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Guards the members below it down to the ones that belong to the owning thread alone, since
    // other threads post, send, set timers and add watches here.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<MSG> posted;
    // Points to objects on the senders' stacks. An entry that is taken out must be finished with
    // FinishSend, or its sender waits forever.
    std::deque<SentMessage*> sent;
    std::vector<Timer> timers;
    // A flag and not a queued message, so WM_QUIT comes only after the posted messages that pass
    // the filter.
    bool quit = false;
    int quitCode = 0;
    std::uint64_t wakeups = 0; // bumped by anything that may end a wait (see Bump)
    std::vector<SocketWatch> watches;
    int wakeFd = -1; // an eventfd signalled with every bump, made when the first socket is watched
    // Cleared when the thread ends. SendMessage, PostMessage and WatchSocket test it under the
    // mutex, because they may hold the queue longer than its thread lives.
    bool alive = true;
    UINT_PTR nextThreadTimer = 0x7F00;
    // Used only by the owning thread.
    CWnd* mainWnd = nullptr;
    HWND focus = nullptr;
};

/// The process-wide tables. Never destroyed: windows may still go away during exit.
struct WindowSystem
{
    // Guards the tables here and also the children, needsPaint and updateRect of the window
    // records. It is not recursive: code that holds it must not call FindWindowRecord, ObjectOf or
    // QueueOf for another thread.
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<WindowRecord>> windows;
    std::uintptr_t nextHandle = 0x10010;
    // QueueHolder removes a thread's entry at its end, so a thread id used again does not find the
    // old queue.
    std::unordered_map<std::thread::id, std::shared_ptr<ThreadQueue>> queues;
    std::unordered_map<std::string, UINT> registeredMessages;
    UINT nextRegistered = MAXINTATOM;
    HWND foreground = nullptr;
};

WindowSystem& Sys()
{
    static WindowSystem* system = new WindowSystem;
    return *system;
}

void CompletePendingSends(ThreadQueue& queue);

/// Holds the calling thread's queue and retires it when the thread ends.
struct QueueHolder
{
    std::shared_ptr<ThreadQueue> queue;
    // The order matters. First the table entry goes, so no new lookup finds the queue; then alive
    // is cleared, so a thread that already holds the queue can add no send; only then are the
    // remaining sends answered. Answering them earlier could let one more in, whose sender would
    // never wake.
    ~QueueHolder()
    {
        if (!queue)
            return;
        {
            std::lock_guard<std::mutex> lock(Sys().mutex);
            Sys().queues.erase(std::this_thread::get_id());
        }
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            queue->alive = false;
        }
        CompletePendingSends(*queue);
    }
};

thread_local QueueHolder t_queue;

// Makes the queue on the thread's first use and enters it in the table, so that other threads can
// reach it from then on.
const std::shared_ptr<ThreadQueue>& CurrentQueuePtr()
{
    if (!t_queue.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        std::lock_guard<std::mutex> lock(Sys().mutex);
        Sys().queues[std::this_thread::get_id()] = queue;
        t_queue.queue = queue;
    }
    return t_queue.queue;
}

ThreadQueue& CurrentQueue()
{
    return *CurrentQueuePtr();
}

// For another thread the result is null when it has no queue, whether it has ended or has not made
// one yet. Callers must handle that.
std::shared_ptr<ThreadQueue> QueueOf(std::thread::id thread)
{
    if (thread == std::this_thread::get_id())
        return CurrentQueuePtr();
    std::lock_guard<std::mutex> lock(Sys().mutex);
    auto it = Sys().queues.find(thread);
    return it == Sys().queues.end() ? nullptr : it->second;
}

/// Tells a waiter of the queue that something changed; the caller holds the queue's mutex and
/// notifies its condition after letting go. A waiter that also waits on sockets polls wakeFd.
void Bump(ThreadQueue& queue)
{
    // GetMessage compares this count before and after its look at the queue, which is how a change
    // between look and wait is noticed.
    ++queue.wakeups;
    if (queue.wakeFd >= 0)
        ::eventfd_write(queue.wakeFd, 1);
}

void Wake(ThreadQueue& queue)
{
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        Bump(queue);
    }
    queue.cv.notify_all();
}

void FinishSend(SentMessage& sent, LRESULT result)
{
    // Copied first, because the sender may return and destroy sent as soon as done is set and the
    // lock is released. Nothing after the block may touch sent.
    auto sender = sent.sender;
    {
        std::lock_guard<std::mutex> lock(sender->mutex);
        sent.result = result;
        sent.done = true;
        Bump(*sender);
    }
    sender->cv.notify_all();
}

/// Takes the oldest message another thread sent to the queue; null when there is none.
SentMessage* TakeSent(ThreadQueue& queue)
{
    // The lock covers only the removal, so the handler that follows can send and post without
    // finding the mutex held.
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.sent.empty())
        return nullptr;
    SentMessage* sent = queue.sent.front();
    queue.sent.pop_front();
    return sent;
}

void CompletePendingSends(ThreadQueue& queue)
{
    // The messages are not handled any more; each sender just gets 0 and can go on.
    while (SentMessage* sent = TakeSent(queue))
        FinishSend(*sent, 0);
}

// Runs the window's procedure on the calling thread, so callers first make sure that this is the
// window's own thread. No lock may be held here, as the procedure can call back into everything in
// this file.
LRESULT CallWindow(const std::shared_ptr<WindowRecord>& record, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* object = ObjectOf(record);
    return object ? object->WindowProc(message, wParam, lParam) : 0;
}

/// Handles the messages that other threads sent to the calling thread's windows.
void HandleIncomingSends(ThreadQueue& queue)
{
    while (SentMessage* sent = TakeSent(queue)) {
        // Looked up again, because the window may have been destroyed since the message was sent;
        // the sender then gets 0.
        auto record = win_detail::FindWindowRecord(sent->hwnd);
        LRESULT result = record ? CallWindow(record, sent->message, sent->wParam, sent->lParam) : 0;
        FinishSend(*sent, result);
    }
}

// The window must match exactly, so messages of its children do not pass. The number range
// includes both ends, and 0 with 0 means no limit.
bool PassesFilter(const MSG& msg, HWND hWnd, UINT filterMin, UINT filterMax)
{
    if (hWnd && msg.hwnd != hWnd)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// The time is that of this call. A posted message thus keeps its posting time, while paint, timer
// and socket messages show when they were retrieved.
MSG MakeMsg(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg;
    msg.hwnd = hWnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    return msg;
}

// --- Watched sockets ---

/// What a watched socket has to report, from the poll events it showed: FD_READ, FD_CLOSE,
/// or 0 when it never will again (the descriptor is no longer open and FD_CLOSE was not asked).
long SocketReport(const SocketWatch& watch, short revents)
{
    // POLLERR, POLLHUP and POLLNVAL are reported by poll even when not asked for, so a watch for
    // FD_READ alone gets here too.
    const bool ended = (revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0;
    if (!ended)
        return FD_READ; // POLLIN, asked only for FD_READ
    const bool open = (revents & POLLNVAL) == 0;
    if ((watch.events & FD_READ) && open) {
        // With FD_CLOSE asked too, the data still waiting is read before the close is told.
        int waiting = 0;
        // With both events asked, a closed peer and 12 unread bytes give FD_READ; once they are
        // read, FIONREAD gives 0 and the next look gives FD_CLOSE. With FD_READ alone the end is
        // told as FD_READ, and the handler then reads 0 bytes.
        if (!(watch.events & FD_CLOSE) || (::ioctl(watch.socket, FIONREAD, &waiting) == 0 && waiting > 0))
            return FD_READ;
    }
    return (watch.events & FD_CLOSE) ? FD_CLOSE : 0;
}

/// The one look at the sockets watched for the queue's windows whose window and message pass
/// the filter. Polls them for up to timeoutMs (0: only looks; -1: no limit), and while waiting
/// the queue's wake-up descriptor too. With msg, fills it with the report of the first socket
/// that has one; with remove, that watch goes to the back (so a busy socket starves no other)
/// and ends when it told FD_CLOSE. Without msg, only says whether anything stirred.
bool PollWatchedSockets(ThreadQueue& queue, HWND hWnd, UINT filterMin, UINT filterMax, int timeoutMs, MSG* msg,
                        bool remove)
{
    // A copy, so that poll runs without the queue's mutex; otherwise no other thread could post or
    // wake the queue during the wait.
    std::vector<SocketWatch> watches;
    int wakeFd = -1;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        for (const SocketWatch& watch : queue.watches)
            if ((!hWnd || watch.hwnd == hWnd) && ((filterMin == 0 && filterMax == 0) ||
                                                  (watch.message >= filterMin && watch.message <= filterMax)))
                watches.push_back(watch);
        // A mere look leaves the wake-up descriptor alone, so it cannot use up a signal meant for
        // a wait.
        if (timeoutMs != 0)
            wakeFd = queue.wakeFd;
    }
    if (watches.empty() && wakeFd < 0)
        return false;

    std::vector<pollfd> fds;
    // Entry i of fds belongs to watch i, and the wake-up descriptor, if there is one, comes last.
    // The loop over the results relies on this.
    for (const SocketWatch& watch : watches) {
        const short events = static_cast<short>(((watch.events & FD_READ) ? POLLIN : 0) |
                                                ((watch.events & FD_CLOSE) ? POLLRDHUP : 0));
        fds.push_back(pollfd{watch.socket, events, 0});
    }
    if (wakeFd >= 0)
        fds.push_back(pollfd{wakeFd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
        return false; // nothing, or a signal: the caller looks again
    // Reading sets the eventfd's count back to zero; left as it is, it would end each later poll
    // at once.
    if (wakeFd >= 0 && fds.back().revents) {
        eventfd_t count;
        ::eventfd_read(wakeFd, &count);
    }

    for (size_t i = 0; i < watches.size(); ++i) {
        if (!fds[i].revents)
            continue;
        const SocketWatch& watch = watches[i];
        const long event = SocketReport(watch, fds[i].revents);
        // A waiting caller needs only to know that something is there. The watch stays untouched,
        // and the next PeekMessage makes the message.
        if (event != 0 && !msg)
            return true;
        std::lock_guard<std::mutex> lock(queue.mutex);
        // The lock was released during the poll, so the watch may have been ended or replaced. The
        // serial tells them apart, where the socket number could match a newer watch.
        auto it = std::find_if(queue.watches.begin(), queue.watches.end(),
                               [&](const SocketWatch& w) { return w.serial == watch.serial; });
        if (it == queue.watches.end())
            continue; // ended meanwhile
        // A watch that can report nothing more goes even when the caller only peeks, since its
        // closed descriptor would end each poll at once.
        if (event == 0 || (remove && event == FD_CLOSE)) {
            queue.watches.erase(it);
        } else if (remove) {
            queue.watches.erase(it);
            queue.watches.push_back(watch);
        }
        if (event == 0)
            continue;
        *msg = MakeMsg(watch.hwnd, watch.message, static_cast<WPARAM>(watch.socket), WSAMAKESELECTREPLY(event, 0));
        return true;
    }
    return wakeFd >= 0 && fds.back().revents;
}

/// How long a wait that also watches sockets may poll before the next timer is due.
int PollTimeout(ULONGLONG due)
{
    // No timer is set, so poll waits without a limit until a socket or the wake-up descriptor
    // stirs.
    if (due == std::numeric_limits<ULONGLONG>::max())
        return -1;
    IClock& clock = AfxGetClock();
    const ULONGLONG now = clock.TickCount();
    if (due <= now)
        return 0;
    // Another clock than the system's (a test's) moves without telling the waiter: look again soon.
    if (!dynamic_cast<CSystemClock*>(&clock))
        return 2;
    // poll takes an int. A wait cut short at INT_MAX only sends GetMessage round its loop once
    // more.
    return static_cast<int>(std::min<ULONGLONG>(due - now, INT_MAX));
}

// Null gives an empty string. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char above 127 can be.
std::string LowerAscii(const char* text)
{
    std::string lower(text ? text : "");
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower;
}

// One count for the whole process, changed from several threads without a lock.
std::atomic<int> g_waitCursor{0};
std::array<std::atomic<bool>, 256> g_keys{};

} // namespace

// --- Records -----------------------------------------------------------------------

std::mutex& win_detail::WindowTableMutex()
{
    return Sys().mutex;
}

CWnd* win_detail::ObjectOf(const std::shared_ptr<WindowRecord>& record)
{
    std::lock_guard<std::mutex> lock(Sys().mutex);
    // The caller's own object comes first. Otherwise one wrapper is made on demand and kept in the
    // record, so repeated calls give the same pointer, valid as long as the record.
    if (record->object)
        return record->object;
    if (!record->wrapper) {
        // Runs with the table mutex held, so making a wrapper must not look up windows.
        record->wrapper = win_detail::MakeControlWrapper(record->control.kind);
        record->wrapper->m_hWnd = record->handle;
    }
    return record->wrapper.get();
}

// Shares ownership of the record, so it stays usable after the window has left the table. Holding
// it therefore does not prove that the window still exists; IsWindow tells that.
std::shared_ptr<WindowRecord> win_detail::FindWindowRecord(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    std::lock_guard<std::mutex> lock(Sys().mutex);
    auto it = Sys().windows.find(hWnd);
    return it == Sys().windows.end() ? nullptr : it->second;
}

// The pointer leads into the record but does not keep it alive, so it must not be used once the
// window is destroyed.
win_detail::ControlState* win_detail::FindControlState(HWND hWnd)
{
    auto record = FindWindowRecord(hWnd);
    return record ? &record->control : nullptr;
}

ControlKind win_detail::ControlKindOfClass(const CString& className)
{
    static const std::pair<const char*, ControlKind> kinds[] = {
        {"static", ControlKind::Static},
        {"edit", ControlKind::Edit},
        {"button", ControlKind::Button},
        {"listbox", ControlKind::ListBox},
        {"combobox", ControlKind::ComboBox},
        {"comboboxex32", ControlKind::ComboBox},
        {"syslistview32", ControlKind::ListCtrl},
        {"systreeview32", ControlKind::TreeCtrl},
        {"msctls_progress32", ControlKind::Progress},
        {"sysanimate32", ControlKind::Animate},
    };
    // The table holds lower-case names, so "Edit" and "EDIT" both give ControlKind::Edit. A class
    // that is not listed gives None.
    const std::string lower = LowerAscii(className.GetString());
    for (const auto& [name, kind] : kinds)
        if (lower == name)
            return kind;
    return ControlKind::None;
}

HWND win_detail::CreateWindowRecord(LPCSTR className, LPCSTR text, DWORD style, DWORD exStyle, const RECT& rect,
                                    HWND parent, UINT id, CWnd* object)
{
    auto record = std::make_shared<WindowRecord>();
    // The creating thread owns the window for good: its procedure runs there, and only that thread
    // can destroy it.
    record->thread = std::this_thread::get_id();
    record->className = className ? className : "";
    record->text = text ? text : "";
    record->style = style;
    record->exStyle = exStyle;
    record->rect = rect;
    record->id = id;
    record->object = object;
    record->control.kind = ControlKindOfClass(record->className);

    std::lock_guard<std::mutex> lock(Sys().mutex);
    // Looked up under the same lock as the insertion below, so the parent cannot vanish in
    // between. An unknown parent gives null, and no window is made.
    auto parentIt = parent ? Sys().windows.find(parent) : Sys().windows.end();
    if (parent && parentIt == Sys().windows.end())
        return nullptr;
    HWND handle = reinterpret_cast<HWND>(Sys().nextHandle);
    Sys().nextHandle += 4; // handles are never reused, so a stale one stays invalid
    record->handle = handle;
    if (parentIt != Sys().windows.end()) {
        record->parent = parent;
        // Added at the end, so children stand in order of creation; GetDlgItem and GetWindow
        // follow that order.
        parentIt->second->children.push_back(handle);
    }
    Sys().windows.emplace(handle, std::move(record));
    return handle;
}

// --- Sending and posting -------------------------------------------------------------

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window of the calling thread is called directly. For another thread's window the message
    // goes into that thread's queue, and the caller waits until it has been handled there, which
    // needs that thread to retrieve messages or to be sending itself.
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return 0;
    if (record->thread == std::this_thread::get_id())
        return CallWindow(record, message, wParam, lParam);

    auto target = QueueOf(record->thread);
    if (!target)
        return 0;
    const auto& mine = CurrentQueuePtr();
    // Lives on this stack while the other thread holds a pointer to it, so once it is queued the
    // function may not return before done is set.
    SentMessage sent;
    sent.hwnd = hWnd;
    sent.message = message;
    sent.wParam = wParam;
    sent.lParam = lParam;
    sent.sender = mine;
    {
        std::lock_guard<std::mutex> lock(target->mutex);
        // Tested under the same mutex that QueueHolder clears it under: the send is either refused
        // here or still answered when the thread ends.
        if (!target->alive)
            return 0;
        target->sent.push_back(&sent);
        Bump(*target);
    }
    target->cv.notify_all();
    for (;;) {
        // Sends to this thread's own windows are handled during the wait. Without that, two
        // threads sending to each other would block each other for good.
        HandleIncomingSends(*mine);
        std::unique_lock<std::mutex> lock(mine->mutex);
        // done and the sent list are tested under the mutex that wait then releases, so an answer
        // or a new send cannot slip by between test and wait.
        if (sent.done)
            break;
        if (!mine->sent.empty())
            continue;
        mine->cv.wait(lock);
    }
    return sent.result;
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> queue;
    if (!hWnd) {
        // Without a window the message goes to the calling thread itself. Its hwnd stays null, so
        // DispatchMessage finds no window for it; only the thread's own loop can act on it.
        queue = CurrentQueuePtr();
    } else {
        auto record = win_detail::FindWindowRecord(hWnd);
        if (!record)
            return FALSE;
        queue = QueueOf(record->thread);
    }
    if (!queue)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (!queue->alive)
            return FALSE;
        queue->posted.push_back(MakeMsg(hWnd, message, wParam, lParam));
        Bump(*queue);
    }
    queue->cv.notify_all();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.quit = true;
    queue.quitCode = exitCode;
    // No notification is needed: the queue's one reader is this thread, and it is running here.
    Bump(queue);
}

// --- Retrieving ------------------------------------------------------------------------

BOOL PeekMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    ThreadQueue& queue = CurrentQueue();
    // Sent messages are handled first and are not returned in msg. Their handlers run even when
    // the call ends with FALSE. After them come posted messages, WM_QUIT, sockets, painting and
    // timers, each only when nothing earlier was found.
    HandleIncomingSends(queue);
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    const auto passesNumber = [&](UINT number) {
        return (filterMin == 0 && filterMax == 0) || (number >= filterMin && number <= filterMax);
    };

    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
            if (!PassesFilter(*it, hWnd, filterMin, filterMax))
                continue;
            *msg = *it;
            if (remove)
                queue.posted.erase(it);
            return TRUE;
        }
        // WM_QUIT belongs to no window, so a call that asks for one window's messages does not see
        // it and the flag stays set.
        if (queue.quit && !hWnd && passesNumber(WM_QUIT)) {
            *msg = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
            // Cleared on removal, so one PostQuitMessage ends one message loop.
            if (remove)
                queue.quit = false;
            return TRUE;
        }
    }

    // Called with the queue's mutex released, because the function takes it itself.
    if (PollWatchedSockets(queue, hWnd, filterMin, filterMax, 0, msg, remove))
        return TRUE;

    if (passesNumber(WM_PAINT)) {
        std::lock_guard<std::mutex> lock(Sys().mutex);
        std::shared_ptr<WindowRecord> first;
        for (const auto& [handle, record] : Sys().windows) {
            if (!record->needsPaint || record->thread != std::this_thread::get_id() || (hWnd && handle != hWnd))
                continue;
            // The table has no order of its own. Taking the lowest handle paints the oldest window
            // first and keeps the result repeatable.
            if (!first || handle < first->handle)
                first = record;
        }
        if (first) {
            *msg = MakeMsg(first->handle, WM_PAINT, 0, 0);
            // Only the flag is cleared. updateRect stays for the handler to ask for, until
            // ValidateRect or the default WM_PAINT handling empties it.
            if (remove)
                first->needsPaint = false;
            return TRUE;
        }
    }

    if (passesNumber(WM_TIMER)) {
        const ULONGLONG now = AfxGetClock().TickCount();
        std::lock_guard<std::mutex> lock(queue.mutex);
        Timer* due = nullptr;
        for (Timer& timer : queue.timers) {
            if (timer.due > now || (hWnd && timer.hwnd != hWnd))
                continue;
            // Of several expired timers the one overdue longest goes first, so a short period
            // cannot crowd out a longer one.
            if (!due || timer.due < due->due)
                due = &timer;
        }
        if (due) {
            *msg = MakeMsg(due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc));
            // Counted from now and not from the old due time, so missed periods merge. With a
            // period of 100 due at 1000 and retrieved at 1350, one message comes and the next is
            // due at 1450.
            if (remove)
                due->due = now + due->elapse;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL GetMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax)
{
    ThreadQueue& queue = CurrentQueue();
    for (;;) {
        std::uint64_t wakeups;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            // Read before the look at the queue. Whatever arrives after the look changes the
            // count, and the test below then looks again instead of sleeping through it.
            wakeups = queue.wakeups;
        }
        if (PeekMessage(msg, hWnd, filterMin, filterMax, PM_REMOVE))
            return msg->message != WM_QUIT;

        std::unique_lock<std::mutex> lock(queue.mutex);
        if (queue.wakeups != wakeups || !queue.sent.empty())
            continue;
        ULONGLONG due = std::numeric_limits<ULONGLONG>::max();
        // Timers of other windows are left out, since this call could not return their messages
        // anyway.
        for (const Timer& timer : queue.timers)
            if (!hWnd || timer.hwnd == hWnd)
                due = std::min(due, timer.due);
        if (queue.watches.empty()) {
            // The wait goes through the clock that due is measured on. Its outcome does not matter
            // here, as the loop looks at everything again.
            AfxGetClock().WaitUntil(queue.cv, lock, due);
            continue;
        }
        // Sockets are watched: wait on them and on the queue's wake-up descriptor at once.
        lock.unlock();
        // A change made after the unlock is not lost: it signals the wake-up descriptor, which
        // WatchSocket creates before it adds the first watch.
        PollWatchedSockets(queue, hWnd, filterMin, filterMax, PollTimeout(due), nullptr, false);
    }
}

BOOL TranslateMessage(const MSG*)
{
    // No character messages are made from key messages here, so there is nothing to report as
    // translated.
    return FALSE;
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg)
        return 0;
    // A timer with a procedure of its own bypasses the window, and its hwnd may be null.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    auto record = win_detail::FindWindowRecord(msg->hwnd);
    // A window of another thread is not called from here, since its procedure may run only on its
    // own thread.
    if (!record || record->thread != std::this_thread::get_id())
        return 0;
    return CallWindow(record, msg->message, msg->wParam, msg->lParam);
}

namespace {

/// Lets the target window and its parents look at a message first; TRUE when one took it.
bool PreTranslate(MSG& msg)
{
    // Goes from the target up through its parents. A message without a window skips the loop and
    // is dispatched as usual.
    for (HWND hWnd = msg.hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
        if (wnd && wnd->PreTranslateMessage(&msg))
            return true;
    }
    return false;
}

} // namespace

BOOL AfxPumpMessage()
{
    MSG msg;
    // Waits until a message comes. FALSE means that WM_QUIT was retrieved and the caller's loop
    // should end.
    if (!GetMessage(&msg, nullptr, 0, 0))
        return FALSE;
    if (!PreTranslate(msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return TRUE;
}

int PumpWaitingMessages(int maxMessages)
{
    int count = 0;
    MSG msg;
    // Looks without removing first, so that WM_QUIT stays for the loop that is meant to end on it.
    // The limit keeps handlers that post new messages from holding the caller here.
    while (count < maxMessages && PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_QUIT)
            break;
        // This second look handles incoming sends again, and those may have taken the message
        // away; hence the test.
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            break;
        if (!PreTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        ++count;
    }
    return count;
}

void DiscardThreadMessages()
{
    ThreadQueue& queue = CurrentQueue();
    {
        // The sent list is left alone, because its senders are still waiting for an answer.
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.posted.clear();
        queue.timers.clear();
        queue.watches.clear();
        queue.quit = false;
    }
    std::lock_guard<std::mutex> lock(Sys().mutex);
    for (auto& [handle, record] : Sys().windows)
        if (record->thread == std::this_thread::get_id()) {
            record->needsPaint = false;
            record->updateRect = RECT{};
        }
}

BOOL GetUpdateRect(HWND hWnd, LPRECT rect, BOOL)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return FALSE;
    std::lock_guard<std::mutex> lock(Sys().mutex);
    const RECT u = record->updateRect;
    // An empty update area gives FALSE and a zeroed rectangle. needsPaint is not consulted and may
    // still be set.
    const bool any = u.right > u.left && u.bottom > u.top;
    if (rect)
        *rect = any ? u : RECT{};
    return any ? TRUE : FALSE;
}

BOOL ValidateRect(HWND hWnd, const RECT* rect)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return FALSE;
    std::lock_guard<std::mutex> lock(Sys().mutex);
    // With an update area of {0, 0, 100, 50}, validating {0, 0, 100, 20} changes nothing, while
    // {0, 0, 100, 50} or null empties it and cancels the pending WM_PAINT.
    RECT& u = record->updateRect;
    // Only a rectangle that covers the whole update area validates it; a part leaves the
    // bounding rectangle as it was.
    if (!rect || (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom)) {
        u = RECT{};
        record->needsPaint = false;
    }
    return TRUE;
}

// --- Registered messages and timers ------------------------------------------------

UINT RegisterWindowMessage(LPCSTR name)
{
    if (!name || !*name)
        return 0;
    // Names are compared without case, and the table serves the whole process, so each thread that
    // registers a name gets the same number.
    const std::string key = LowerAscii(name);
    std::lock_guard<std::mutex> lock(Sys().mutex);
    auto it = Sys().registeredMessages.find(key);
    if (it != Sys().registeredMessages.end())
        return it->second;
    // Numbers run from MAXINTATOM to 0xFFFF. When they are used up, new names get 0 while known
    // ones still get their number.
    if (Sys().nextRegistered > 0xFFFF)
        return 0;
    const UINT number = Sys().nextRegistered++;
    Sys().registeredMessages.emplace(key, number);
    return number;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    // A period of 0 becomes the minimum, so a timer cannot be due again at the moment it was
    // retrieved.
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::shared_ptr<ThreadQueue> queue;
    if (hWnd) {
        auto record = win_detail::FindWindowRecord(hWnd);
        if (!record)
            return 0;
        queue = QueueOf(record->thread);
    } else {
        queue = CurrentQueuePtr();
    }
    if (!queue)
        return 0;
    const ULONGLONG now = AfxGetClock().TickCount();
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (!hWnd) {
            // Without a window the given id counts only if it names a thread timer that is already
            // set. Otherwise a new number is given out, and the caller must keep the returned one
            // for KillTimer.
            auto known = std::find_if(queue->timers.begin(), queue->timers.end(),
                                      [&](const Timer& t) { return !t.hwnd && id != 0 && t.id == id; });
            if (known == queue->timers.end())
                id = queue->nextThreadTimer++;
        }
        // The same window and id mean the same timer: it is overwritten and its period starts
        // afresh.
        auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hWnd && t.id == id; });
        Timer timer{hWnd, id, elapse, now + elapse, proc};
        if (it != queue->timers.end())
            *it = timer;
        else
            queue->timers.push_back(timer);
        // A GetMessage already waiting must work out its due time again, as this timer may come
        // first.
        Bump(*queue);
    }
    queue->cv.notify_all();
    // 0 would mean failure, so a window timer with id 0 is answered with 1. It is still stored
    // under 0, and KillTimer needs that 0.
    return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id)
{
    std::shared_ptr<ThreadQueue> queue;
    if (hWnd) {
        auto record = win_detail::FindWindowRecord(hWnd);
        if (!record)
            return FALSE;
        queue = QueueOf(record->thread);
    } else {
        queue = CurrentQueuePtr();
    }
    if (!queue)
        return FALSE;
    // No wake-up is needed: a wait that counted on this timer ends early, finds nothing and waits
    // again.
    std::lock_guard<std::mutex> lock(queue->mutex);
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == id; });
    if (it == queue->timers.end())
        return FALSE;
    queue->timers.erase(it);
    // A WM_TIMER already retrieved is not taken back, but none is made any more.
    return TRUE;
}

// --- Socket notifications --------------------------------------------------------------

DWORD win_detail::WatchSocket(int s, HWND hWnd, UINT message, long events)
{
    static std::mutex serialize; // one change of watches at a time, so two never both stay
    static std::uint64_t nextSerial = 1;
    std::lock_guard<std::mutex> guard(serialize);

    auto record = FindWindowRecord(hWnd);
    // A window on its way out gets no watch. This holds for ending a watch too: the call needs a
    // window that still exists.
    if (!record || record->destroying)
        return WSAEINVAL;
    std::shared_ptr<ThreadQueue> target = QueueOf(record->thread);
    if (!target)
        return WSAEINVAL;

    // Whichever window watched the socket before, it does no more.
    std::vector<std::shared_ptr<ThreadQueue>> queues;
    {
        // The queues are copied first and then locked one by one, so the table's mutex and a
        // queue's mutex are not held together.
        std::lock_guard<std::mutex> lock(Sys().mutex);
        for (const auto& [thread, queue] : Sys().queues)
            queues.push_back(queue);
    }
    for (const auto& queue : queues) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->watches.erase(std::remove_if(queue->watches.begin(), queue->watches.end(),
                                            [&](const SocketWatch& w) { return w.socket == s; }),
                             queue->watches.end());
    }
    // With no events or no message the call only ends the watch, which the loop above has already
    // done.
    if (events == 0 || message == 0)
        return 0;

    {
        std::lock_guard<std::mutex> lock(target->mutex);
        // Looked at again under the lock that DestroyWindow drops watches under, so a window
        // destroyed meanwhile on its own thread keeps no watch.
        if (!target->alive || record->destroying)
            return WSAEINVAL;
        // Made before the watch is added, so a queue with watches has a wake-up descriptor for
        // GetMessage to poll. Non-blocking, because Bump writes to it under the mutex.
        if (target->wakeFd < 0) {
            target->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (target->wakeFd < 0)
                return WSAENOBUFS;
        }
        target->watches.push_back(SocketWatch{s, hWnd, message, events, nextSerial++});
        Bump(*target);
    }
    // The owner may be waiting on the condition, where it would not notice the socket. This sends
    // it round its loop and into the poll.
    target->cv.notify_all();
    return 0;
}

// --- Keyboard -------------------------------------------------------------------------

SHORT GetAsyncKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    // 0x8000 is the sign bit of a SHORT, so a key that is down gives a negative value. The low bit
    // is not used.
    return g_keys[static_cast<size_t>(virtualKey)].load() ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetKeyState(int virtualKey)
{
    return GetAsyncKeyState(virtualKey);
}

void SetHeadlessKeyState(int virtualKey, bool down)
{
    // Stands in for a keyboard: the two calls above report what is stored here, for all threads
    // alike. Codes outside 0 to 255 are ignored.
    if (virtualKey >= 0 && virtualKey <= 255)
        g_keys[static_cast<size_t>(virtualKey)].store(down);
}

// --- Window calls ------------------------------------------------------------------------

BOOL IsWindow(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    // A window being destroyed counts as gone, even though its record is still in the table and
    // still gets WM_DESTROY.
    return record && !record->destroying ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    // Only the owning thread may destroy a window, since WM_DESTROY and the cleanup of its queue
    // run right here.
    if (!record || record->thread != std::this_thread::get_id())
        return FALSE;
    // A handler of WM_DESTROY may call this again. The inner call reports success and leaves the
    // work to the outer one.
    if (record->destroying)
        return TRUE;
    record->destroying = true;

    ThreadQueue& queue = CurrentQueue();
    if (queue.focus == hWnd)
        queue.focus = nullptr;

    // Sent while the window and its children are still in the table, so the handler can still
    // reach them. The parent hears of it before its children do.
    CallWindow(record, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(Sys().mutex);
        // A copy, because each child takes itself out of record->children as it is destroyed.
        children = record->children;
    }
    for (HWND child : children)
        ::DestroyWindow(child);

    {
        std::lock_guard<std::mutex> lock(Sys().mutex);
        Sys().windows.erase(hWnd);
        if (record->parent) {
            auto parentIt = Sys().windows.find(record->parent);
            if (parentIt != Sys().windows.end()) {
                auto& siblings = parentIt->second->children;
                siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
            }
        }
        if (Sys().foreground == hWnd)
            Sys().foreground = nullptr;
    }
    {
        // Messages and timers of a destroyed window are dropped, as the system does.
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.timers.erase(std::remove_if(queue.timers.begin(), queue.timers.end(),
                                          [&](const Timer& t) { return t.hwnd == hWnd; }),
                           queue.timers.end());
        queue.posted.erase(std::remove_if(queue.posted.begin(), queue.posted.end(),
                                          [&](const MSG& m) { return m.hwnd == hWnd; }),
                           queue.posted.end());
        queue.watches.erase(std::remove_if(queue.watches.begin(), queue.watches.end(),
                                           [&](const SocketWatch& w) { return w.hwnd == hWnd; }),
                            queue.watches.end());
    }

    // The local record keeps itself and its wrapper alive to the end, although the table has
    // already let go of them.
    CWnd* object = record->object;
    if (queue.mainWnd && (queue.mainWnd == object || queue.mainWnd == record->wrapper.get()))
        queue.mainWnd = nullptr;
    if (record->wrapper)
        record->wrapper->m_hWnd = nullptr;
    if (object) {
        object->m_hWnd = nullptr;
        record->object = nullptr;
        // Comes last, because MFC objects commonly delete themselves here; object must not be used
        // afterwards.
        object->PostNcDestroy();
    }
    return TRUE;
}

BOOL ShowWindow(HWND hWnd, int command)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return FALSE;
    const bool wasVisible = (record->style & WS_VISIBLE) != 0;
    const bool show = command != SW_HIDE;
    if (show)
        record->style |= WS_VISIBLE;
    else
        record->style &= ~WS_VISIBLE;
    // The message is sent only on a change, after the style has been set. The return value is the
    // earlier visibility and not a sign of success.
    if (show != wasVisible)
        ::SendMessage(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd)
{
    // Visible only when it and every parent carry WS_VISIBLE.
    for (auto record = win_detail::FindWindowRecord(hWnd); record;
         record = win_detail::FindWindowRecord(record->parent)) {
        if (!(record->style & WS_VISIBLE))
            return FALSE;
        if (!record->parent)
            return TRUE;
    }
    // Reached when the window, or a parent on the way up, is not in the table.
    return FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL enable)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return FALSE;
    const bool wasDisabled = (record->style & WS_DISABLED) != 0;
    if (enable)
        record->style &= ~WS_DISABLED;
    else
        record->style |= WS_DISABLED;
    // Equal values mean a change: disabled before and enable now, or enabled before and disable
    // now. Enabling a window that is already enabled compares false with true and sends nothing.
    if (wasDisabled == static_cast<bool>(enable))
        ::SendMessage(hWnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    return record && !(record->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND GetParent(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    // The same field holds the parent of a child window and the owner of a top-level one.
    return record ? record->parent : nullptr;
}

HWND GetDlgItem(HWND hDlg, int id)
{
    auto record = win_detail::FindWindowRecord(hDlg);
    if (!record)
        return nullptr;
    std::lock_guard<std::mutex> lock(Sys().mutex);
    // Only direct children are searched, and of several with the same id the one created first is
    // found.
    for (HWND child : record->children) {
        auto it = Sys().windows.find(child);
        if (it != Sys().windows.end() && static_cast<int>(it->second->id) == id)
            return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    return record ? static_cast<int>(record->id) : 0;
}

HWND GetWindow(HWND hWnd, UINT relation)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return nullptr;
    std::lock_guard<std::mutex> lock(Sys().mutex);
    if (relation == GW_CHILD)
        return record->children.empty() ? nullptr : record->children.front();
    // WS_CHILD decides how the parent field is read: with it the window has a parent and no owner.
    if (relation == GW_OWNER)
        return (record->style & WS_CHILD) ? nullptr : record->parent;
    // Siblings are known only through the parent's list, so a window without a parent has none
    // here.
    if (!record->parent)
        return nullptr;
    auto parentIt = Sys().windows.find(record->parent);
    if (parentIt == Sys().windows.end())
        return nullptr;
    const auto& siblings = parentIt->second->children;
    // The order among siblings is the order of creation. At either end of the list the next or
    // previous window is null.
    auto self = std::find(siblings.begin(), siblings.end(), hWnd);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return self != siblings.end() && self + 1 != siblings.end() ? *(self + 1) : nullptr;
    case GW_HWNDPREV:
        return self != siblings.end() && self != siblings.begin() ? *(self - 1) : nullptr;
    default:
        return nullptr;
    }
}

BOOL InvalidateRect(HWND hWnd, LPCRECT rect, BOOL)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(Sys().mutex);
        record->needsPaint = true;
        // Client coordinates start at 0, 0: a window at {10, 20, 110, 70} has the client area {0,
        // 0, 100, 50}.
        const RECT client{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
        RECT add = rect ? *rect : client;
        RECT& u = record->updateRect;
        // The area kept is one bounding rectangle: {0, 0, 10, 10} and {20, 5, 30, 15} make {0, 0,
        // 30, 15}. An empty rectangle adds nothing, yet the window is still due for WM_PAINT.
        if (add.right > add.left && add.bottom > add.top) {
            if (u.right <= u.left || u.bottom <= u.top)
                u = add;
            else
                u = RECT{std::min(u.left, add.left), std::min(u.top, add.top), std::max(u.right, add.right),
                         std::max(u.bottom, add.bottom)};
        }
    }
    // Outside the block above, because QueueOf may take the table mutex that the block holds. The
    // owner has to wake, as WM_PAINT is made only when it looks.
    if (auto queue = QueueOf(record->thread))
        Wake(*queue);
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return FALSE;
    bool paint;
    {
        std::lock_guard<std::mutex> lock(Sys().mutex);
        paint = record->needsPaint;
        // Cleared before the send, so the queue does not deliver the same paint again. The send
        // itself must happen without the mutex, which it needs.
        record->needsPaint = false;
    }
    if (paint)
        ::SendMessage(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL SetWindowText(HWND hWnd, LPCSTR text)
{
    if (!IsWindow(hWnd))
        return FALSE;
    // The text is passed as a pointer even to another thread; that works because SendMessage
    // returns only after the handler is done with it.
    return ::SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextLength(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    return record ? record->text.GetLength() : 0;
}

BOOL GetClientRect(HWND hWnd, LPRECT rect)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record || !rect)
        return FALSE;
    *rect = RECT{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT rect)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record || !rect)
        return FALSE;
    // Kept in the parent's client area; answered on the screen.
    POINT origin{0, 0};
    // A child at {10, 10, 60, 30} whose parent's client area starts at 100, 200 on the screen
    // gives {110, 210, 160, 230}. Other windows are kept in screen coordinates already.
    if (record->parent && (record->style & WS_CHILD))
        ::ClientToScreen(record->parent, &origin);
    *rect = RECT{record->rect.left + origin.x, record->rect.top + origin.y, record->rect.right + origin.x,
                 record->rect.bottom + origin.y};
    return TRUE;
}

HWND SetFocus(HWND hWnd)
{
    ThreadQueue& queue = CurrentQueue();
    HWND previous = queue.focus;
    // A refused window leaves the focus where it was. Null is allowed and takes the focus away
    // from the thread's windows.
    if (hWnd && !IsWindow(hWnd))
        return nullptr;
    if (previous == hWnd)
        return previous;
    // Set before the messages go out, so GetFocus already gives the new window inside both
    // handlers.
    queue.focus = hWnd;
    if (previous)
        ::SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    if (hWnd)
        ::SendMessage(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus()
{
    ThreadQueue& queue = CurrentQueue();
    // Forgets a window that is gone, so no stale handle is returned.
    if (queue.focus && !IsWindow(queue.focus))
        queue.focus = nullptr;
    return queue.focus;
}

BOOL SetForegroundWindow(HWND hWnd)
{
    if (!IsWindow(hWnd))
        return FALSE;
    // One foreground window for the whole process, whichever thread owns it. No activation message
    // is sent.
    std::lock_guard<std::mutex> lock(Sys().mutex);
    Sys().foreground = hWnd;
    return TRUE;
}

HWND GetForegroundWindow()
{
    std::lock_guard<std::mutex> lock(Sys().mutex);
    return Sys().foreground;
}

LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return 0;
    switch (message) {
    case WM_SETTEXT:
        record->text = reinterpret_cast<LPCSTR>(lParam);
        return TRUE;
    case WM_GETTEXT: {
        if (wParam == 0 || lParam == 0)
            return 0;
        // wParam is the buffer's size with the terminator. With wParam 5 and the text "abcdefg", 4
        // characters are copied, the terminator goes to index 4 and 4 is returned.
        const size_t count = std::min(static_cast<size_t>(wParam) - 1, static_cast<size_t>(record->text.GetLength()));
        std::memcpy(reinterpret_cast<char*>(lParam), record->text.GetString(), count);
        reinterpret_cast<char*>(lParam)[count] = '\0';
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH:
        return record->text.GetLength();
    case WM_CLOSE:
        ::DestroyWindow(hWnd);
        return 0;
    case WM_PAINT: {
        // Draws nothing and only marks the window as painted, so a window without a paint handler
        // is not asked again and again.
        std::lock_guard<std::mutex> lock(Sys().mutex);
        record->needsPaint = false;
        record->updateRect = RECT{};
        return 0;
    }
    default:
        return 0;
    }
}

// --- Main window and wait cursor --------------------------------------------------------

CWnd* AfxGetMainWnd()
{
    // Kept per thread, so another thread gets its own main window or null. DestroyWindow clears it
    // when that window goes.
    return CurrentQueue().mainWnd;
}

CWnd* AfxSetMainWnd(CWnd* wnd)
{
    // Returned so that a caller can put the earlier main window back.
    CWnd* previous = CurrentQueue().mainWnd;
    CurrentQueue().mainWnd = wnd;
    return previous;
}

int AfxGetWaitCursorCount()
{
    return g_waitCursor.load();
}

void AfxBeginWaitCursor()
{
    ++g_waitCursor;
}

void AfxEndWaitCursor()
{
    int count = g_waitCursor.load();
    // Lowers the count by one unless it is already 0, so an end without a begin changes nothing. A
    // failed exchange reloads count, and the test for 0 is made again on the fresh value.
    while (count > 0 && !g_waitCursor.compare_exchange_weak(count, count - 1)) {
    }
}

// Tests of socket notifications by window message: what the queue reports, in which order,
// for how long, and that a waiting loop wakes for a socket, a post and a timer alike.
#include "platform/win/WinSock.h"
#include "platform/win/Window.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr UINT WM_SOCKET = WM_APP + 7;
constexpr UINT WM_OTHER_SOCKET = WM_APP + 8;
constexpr UINT WM_TEST_POST = WM_USER + 3;
constexpr UINT WM_WATCHDOG = WM_USER + 99;

/// A connected pair of sockets: the watched end and the peer that writes or closes.
class SocketSelectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DiscardThreadMessages();
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        watched = fds[0];
        peer = fds[1];
        wnd.CreateHost("socket host");
    }
    void TearDown() override
    {
        DiscardThreadMessages();
        ::close(watched);
        if (peer >= 0)
            ::close(peer);
    }

    void PeerWrites(const char* text = "x") { ASSERT_GT(::write(peer, text, std::strlen(text)), 0); }
    void PeerCloses()
    {
        ::close(peer);
        peer = -1;
    }
    /// Reads everything waiting; the number of bytes (0 at the end of the stream).
    ssize_t ReadAll()
    {
        char buffer[256];
        return ::recv(watched, buffer, sizeof buffer, MSG_DONTWAIT);
    }
    /// What the next retrieval for any window and number gives, as (message, event); (0, 0) for none.
    std::pair<UINT, WORD> Next(UINT flags = PM_REMOVE)
    {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, flags))
            return {0, 0};
        if (msg.message == WM_SOCKET || msg.message == WM_OTHER_SOCKET) {
            EXPECT_EQ(msg.wParam, static_cast<WPARAM>(watched));
            EXPECT_EQ(WSAGETSELECTERROR(msg.lParam), 0);
            EXPECT_EQ(msg.lParam, WSAMAKESELECTREPLY(WSAGETSELECTEVENT(msg.lParam), 0));
            return {msg.message, WSAGETSELECTEVENT(msg.lParam)};
        }
        return {msg.message, 0};
    }

    SOCKET watched = INVALID_SOCKET;
    int peer = -1;
    CHostWnd wnd;
};

using Report = std::pair<UINT, WORD>;
const Report kNothing{0, 0};
const Report kRead{WM_SOCKET, static_cast<WORD>(FD_READ)};
const Report kClose{WM_SOCKET, static_cast<WORD>(FD_CLOSE)};

/// Posts a message to hWnd unless disarmed first: keeps a loop that should have woken from
/// waiting for ever when it did not.
class Watchdog
{
public:
    explicit Watchdog(HWND hWnd)
        : m_thread([this, hWnd] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_disarmed; }))
                  ::PostMessage(hWnd, WM_WATCHDOG, 0, 0);
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_disarmed = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_disarmed = false;
    std::thread m_thread;
};

} // namespace

TEST_F(SocketSelectTest, ReportsDataWhileItWaitsUnreadOneMessageAtATime)
{
    ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_SOCKET, FD_READ | FD_CLOSE), 0);
    EXPECT_EQ(Next(), kNothing) << "no message before the peer sent anything";

    PeerWrites("hello");
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, wnd.m_hWnd);
    EXPECT_EQ(msg.message, WM_SOCKET);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(watched));
    EXPECT_EQ(msg.lParam, WSAMAKESELECTREPLY(FD_READ, 0));
    EXPECT_EQ(Next(PM_NOREMOVE), kRead) << "looking loses nothing";
    EXPECT_EQ(Next(), kRead);
    EXPECT_EQ(Next(), kRead) << "reported again while the data waits unread";
    EXPECT_EQ(Next(), kRead);

    EXPECT_EQ(ReadAll(), 5);
    EXPECT_EQ(Next(), kNothing) << "nothing once read";

    // The handler of a pump is called once per arrival when it reads.
    int handled = 0;
    wnd.SetHandler([&](CHostWnd& self, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_SOCKET && WSAGETSELECTEVENT(lParam) == FD_READ && static_cast<SOCKET>(wParam) == watched) {
            ++handled;
            ReadAll();
        }
        return 0;
    });
    PeerWrites("ab");
    EXPECT_EQ(PumpWaitingMessages(), 1);
    PeerWrites("cd");
    EXPECT_EQ(PumpWaitingMessages(), 1);
    EXPECT_EQ(handled, 2);
}

TEST_F(SocketSelectTest, ComesAfterPostedMessagesAndBeforePaintAndTimers)
{
    ScopedFakeClock clock;
    ASSERT_EQ(wnd.SetTimer(5, 100), 5u);
    clock.Advance(100);
    wnd.Invalidate();
    wnd.PostMessage(WM_TEST_POST);
    ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_SOCKET, FD_READ), 0);
    PeerWrites();

    // Filters: another window, or numbers that leave the socket's message out, do not see it.
    CHostWnd other;
    other.CreateHost("other");
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, other.m_hWnd, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    ASSERT_TRUE(PeekMessage(&msg, wnd.m_hWnd, WM_SOCKET, WM_SOCKET, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_SOCKET);

    EXPECT_EQ(Next(), Report(WM_TEST_POST, 0));
    EXPECT_EQ(Next(), kRead);
    ReadAll();
    EXPECT_EQ(Next(), Report(WM_PAINT, 0));
    EXPECT_EQ(Next(), Report(WM_TIMER, 0));
    EXPECT_EQ(Next(), kNothing);
}

TEST_F(SocketSelectTest, ClosedPeerIsToldAsTheEventsAsked)
{
    // Asked for both: the data left is reported first, then the close, once.
    ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_SOCKET, FD_READ | FD_CLOSE), 0);
    PeerWrites("last words");
    PeerCloses();
    EXPECT_EQ(Next(), kRead);
    EXPECT_EQ(Next(PM_NOREMOVE), kRead);
    EXPECT_EQ(ReadAll(), 10);
    EXPECT_EQ(Next(PM_NOREMOVE), kClose);
    EXPECT_EQ(Next(PM_NOREMOVE), kClose) << "looking does not use up the close";
    EXPECT_EQ(Next(), kClose);
    EXPECT_EQ(Next(), kNothing) << "the close is told once and ends the watch";

    // Asked for reading only: the end of the stream is reported as something to read.
    ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_SOCKET, FD_READ), 0);
    EXPECT_EQ(Next(), kRead);
    EXPECT_EQ(ReadAll(), 0);
    EXPECT_EQ(Next(), kRead) << "still at the end of the stream";

    // Asked for the close only.
    ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_SOCKET, FD_CLOSE), 0);
    EXPECT_EQ(Next(), kClose);
    EXPECT_EQ(Next(), kNothing);
}

TEST_F(SocketSelectTest, CloseOnlyWatchIgnoresData)
{
    ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_SOCKET, FD_CLOSE), 0);
    PeerWrites();
    EXPECT_EQ(Next(), kNothing);
    PeerCloses();
    EXPECT_EQ(Next(), kClose);
}

TEST_F(SocketSelectTest, WatchesEndAreReplacedAndGoWithTheirWindow)
{
    PeerWrites();

    // lEvent 0 and wMsg 0 both end the watch.
    for (const auto& [message, events] : {std::pair<UINT, long>{WM_SOCKET, 0}, {0, FD_READ}}) {
        ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_SOCKET, FD_READ), 0);
        ASSERT_EQ(Next(PM_NOREMOVE), kRead);
        ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, message, events), 0);
        EXPECT_EQ(Next(), kNothing) << "message " << message << ", events " << events;
    }

    // A second call replaces the first, for another message or another window.
    ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_SOCKET, FD_READ), 0);
    ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_OTHER_SOCKET, FD_READ), 0);
    EXPECT_EQ(Next(), Report(WM_OTHER_SOCKET, FD_READ));
    auto other = std::make_unique<CHostWnd>();
    other->CreateHost("other");
    const HWND otherHandle = other->m_hWnd;
    ASSERT_EQ(WSAAsyncSelect(watched, otherHandle, WM_SOCKET, FD_READ), 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, otherHandle);
    EXPECT_FALSE(PeekMessage(&msg, wnd.m_hWnd, 0, 0, PM_REMOVE)) << "the first window no longer hears of it";

    // Destroying the window ends its watch.
    other.reset();
    EXPECT_EQ(Next(), kNothing);
    EXPECT_EQ(WSAAsyncSelect(watched, otherHandle, WM_SOCKET, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(SocketSelectTest, RefusesWhatItCannotWatch)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const struct
    {
        SOCKET socket;
        HWND window;
        long events;
        int error;
    } cases[] = {
        {INVALID_SOCKET, wnd.m_hWnd, FD_READ, WSAENOTSOCK},
        {pipeFds[0], wnd.m_hWnd, FD_READ, WSAENOTSOCK},
        {watched, nullptr, FD_READ, WSAEINVAL},
        {watched, wnd.m_hWnd, FD_READ | 0x02 /* FD_WRITE, never reported here */, WSAEINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "socket " << c.socket << ", events " << c.events);
        EXPECT_EQ(WSAAsyncSelect(c.socket, c.window, WM_SOCKET, c.events), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), c.error);
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    PeerWrites();
    EXPECT_EQ(Next(), kNothing) << "a refused call watches nothing";
}

TEST_F(SocketSelectTest, WaitingLoopOfTheWindowsThreadWakesForPostsAndForTheSocket)
{
    // The window and its loop live on another thread; this thread asks for the watch and sends.
    std::promise<HWND> made;
    std::promise<std::vector<MSG>> got;
    std::thread owner([&] {
        CHostWnd hidden;
        hidden.CreateHost("hidden");
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue exists from here
        made.set_value(hidden.m_hWnd);
        std::vector<MSG> messages;
        while (messages.size() < 2 && GetMessage(&msg, nullptr, 0, 0)) {
            messages.push_back(msg);
            if (msg.message == WM_SOCKET)
                ReadAll();
        }
        got.set_value(messages);
    });
    const HWND hidden = made.get_future().get();
    auto result = got.get_future();
    {
        Watchdog watchdog(hidden);
        EXPECT_EQ(WSAAsyncSelect(watched, hidden, WM_SOCKET, FD_READ | FD_CLOSE), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the loop go to sleep
        ::PostMessage(hidden, WM_TEST_POST, 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PeerWrites();
        result.wait();
    }
    owner.join();
    const std::vector<MSG> messages = result.get();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, WM_TEST_POST);
    EXPECT_EQ(messages[1].message, WM_SOCKET) << "woken by the socket, not by the watchdog";
    EXPECT_EQ(messages[1].wParam, static_cast<WPARAM>(watched));
    EXPECT_EQ(messages[1].lParam, WSAMAKESELECTREPLY(FD_READ, 0));
    EXPECT_EQ(Next(), kNothing) << "nothing reaches the thread that asked for the watch";
}

TEST_F(SocketSelectTest, FakeClockTimersStillFireWhileASocketIsWatched)
{
    ScopedFakeClock clock;
    ASSERT_EQ(WSAAsyncSelect(watched, wnd.m_hWnd, WM_SOCKET, FD_READ | FD_CLOSE), 0);
    ASSERT_EQ(wnd.SetTimer(9, 60000), 9u);
    MSG msg;
    {
        Watchdog watchdog(wnd.m_hWnd);
        std::thread mover([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            clock.Advance(60000);
        });
        EXPECT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        mover.join();
    }
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER)) << "woken by the timer, not by the watchdog";
    EXPECT_EQ(msg.wParam, 9u);
}

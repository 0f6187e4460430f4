// Tests of the headless window system: sending, posting, the pump, timers, window life.
#include "platform/win/Window.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace window_test {

namespace {

// Exercises the headless window system from both ends: messages are sent or posted to host
// windows, and handlers record what arrives and in which order. A send runs the handler before it
// returns, while posts, timers and paints wait until the test pumps. The message queue belongs to
// the thread and is shared by the tests, so the fixture empties it around them. Timer and sleep
// tests install a fake clock first and move time by hand. Two tests start a second thread, one to
// check a blocking wait and one to check a send across threads.
constexpr UINT WM_TEST_OUTER = WM_USER + 1;
constexpr UINT WM_TEST_INNER = WM_USER + 2;
constexpr UINT WM_TEST_POST = WM_USER + 3;

struct Received
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

/// A host window that records every private message it gets.
class RecordingHost
{
public:
    // The handler captures this, so a host must stay at its address while the window lives. It is
    // set before CreateHost so that it is in place from the first message.
    RecordingHost()
    {
        wnd.SetHandler([this](CHostWnd& self, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // Creation and other system messages are left out, which lets tests expect an empty
            // record right after construction.
            if (message >= WM_USER || message == WM_TIMER || message == WM_DESTROY)
                received.push_back({self.m_hWnd, message, wParam, lParam});
            // When set, onMessage replaces the default processing completely and its result
            // becomes the answer of the send. The message has been recorded by then, so both views
            // can be used together.
            if (onMessage)
                return onMessage(message, wParam, lParam);
            return self.CWnd::WindowProc(message, wParam, lParam);
        });
        wnd.CreateHost("host");
    }
    std::vector<Received> received;
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;
    CHostWnd wnd; // last, so its WM_DESTROY still finds the members above
};

class WindowTest : public ::testing::Test
{
protected:
    // Messages left by an earlier test would be delivered by this test's pump and upset its
    // counts, so the queue is emptied before as well as after.
    void SetUp() override { DiscardThreadMessages(); }
    void TearDown() override { DiscardThreadMessages(); }
};

} // namespace

TEST_F(WindowTest, SendReturnsTheHandlersResultAndMayReenterFromTheHandler)
{
    RecordingHost host;
    std::vector<std::string> trace;
    // Assigned after the host was built, so the window's creation messages never reach this
    // lambda.
    host.onMessage = [&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == WM_TEST_OUTER) {
            trace.push_back("outer begins");
            // The handler sends to its own window again; the inner call completes first.
            const LRESULT inner = host.wnd.SendMessage(WM_TEST_INNER, wParam + 1);
            trace.push_back("outer ends");
            return inner * 10;
        }
        if (message == WM_TEST_INNER) {
            trace.push_back("inner");
            return static_cast<LRESULT>(wParam) + 100;
        }
        return 0;
    };

    // Traced: the outer call gets 7 and sends 8, the inner call answers 8 + 100 = 108, and the
    // outer one returns 108 * 10 = 1080.
    const LRESULT result = ::SendMessage(host.wnd.m_hWnd, WM_TEST_OUTER, 7, 0);

    EXPECT_EQ(result, (7 + 1 + 100) * 10);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
    EXPECT_EQ(::SendMessage(nullptr, WM_TEST_OUTER, 0, 0), 0) << "a send to no window answers 0";
}

TEST_F(WindowTest, PostsAreDeliveredInOrderByThePump)
{
    RecordingHost host;
    host.onMessage = [&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        // A post from inside a handler joins the end of the queue.
        if (message == WM_TEST_POST && wParam == 2)
            host.wnd.PostMessage(WM_TEST_POST, 99);
        return 0;
    };
    for (WPARAM i = 1; i <= 4; ++i)
        ASSERT_TRUE(::PostMessage(host.wnd.m_hWnd, WM_TEST_POST, i, static_cast<LPARAM>(i * 1000)));
    EXPECT_TRUE(host.received.empty()) << "posting does not call the handler";

    // Four posts plus the one made during pumping: the pump runs until the queue is empty instead
    // of stopping at the number it found at the start.
    EXPECT_EQ(PumpWaitingMessages(), 5);

    std::vector<WPARAM> order;
    for (const Received& r : host.received)
        order.push_back(r.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3, 4, 99}));
    EXPECT_EQ(host.received[2].lParam, 3000);
    EXPECT_EQ(PumpWaitingMessages(), 0);
}

TEST_F(WindowTest, WideParametersCarryPointersUnchanged)
{
    RecordingHost host;
    std::string payload = "pointer through lParam";
    const LPARAM lParam = reinterpret_cast<LPARAM>(&payload);
    // Both halves of the 64-bit value are non-zero, so passing it through a 32-bit type on the way
    // would change it.
    const WPARAM wParam = static_cast<WPARAM>(0x123456789ABCDEF0ull);
    host.onMessage = [&](UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message != WM_TEST_INNER)
            return 0;
        EXPECT_EQ(w, wParam);
        return reinterpret_cast<std::string*>(l)->size();
    };
    // The send is synchronous, so the handler has finished with the pointer to the local payload
    // when the call returns.
    EXPECT_EQ(host.wnd.SendMessage(WM_TEST_INNER, wParam, lParam), static_cast<LRESULT>(payload.size()));
}

TEST_F(WindowTest, TimerFiresOnlyAfterTheFakeClockHasAdvanced)
{
    // The fake clock must be in place before SetTimer, because the timer's period is measured from
    // the time at which it is set.
    ScopedFakeClock clock;
    RecordingHost host;
    ASSERT_EQ(host.wnd.SetTimer(123777, 30000), 123777u);

    PumpWaitingMessages();
    // One millisecond short of the 30000 period. The later step of 1 lands exactly on the due
    // time, which shows that a timer is due at its period and not just after it.
    clock.Advance(29999);
    PumpWaitingMessages();
    EXPECT_TRUE(host.received.empty()) << "no WM_TIMER before the period has passed";

    clock.Advance(1);
    PumpWaitingMessages();
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received[0].message, WM_TIMER);
    EXPECT_EQ(host.received[0].wParam, 123777u);

    // Periods that pass unseen give one message; the next period starts at retrieval.
    clock.Advance(90000);
    PumpWaitingMessages();
    EXPECT_EQ(host.received.size(), 2u);

    EXPECT_TRUE(host.wnd.KillTimer(123777));
    clock.Advance(60000);
    PumpWaitingMessages();
    EXPECT_EQ(host.received.size(), 2u) << "a killed timer stays quiet";
    // The first KillTimer removed the entry, so a second one finds nothing and reports failure.
    EXPECT_FALSE(host.wnd.KillTimer(123777));
}

TEST_F(WindowTest, SleepOnTheFakeClockAdvancesItWithoutWaiting)
{
    ScopedFakeClock clock;
    const ULONGLONG before = GetTickCount64();
    // Wall time counts whole seconds. Five sleeps of 200 ms add exactly 1000 ms, so it moves by
    // one whatever fraction of a second it started at.
    const std::time_t wallBefore = GetWallTime();
    for (int i = 0; i < 5; ++i)
        Sleep(200);
    EXPECT_EQ(GetTickCount64() - before, 1000u);
    EXPECT_EQ(GetWallTime() - wallBefore, 1);
    EXPECT_EQ(clock.Sleeps(), (std::vector<DWORD>{200, 200, 200, 200, 200}));
}

TEST_F(WindowTest, SystemClockWaitWithNoDueTickSleepsUntilNotified)
{
    // A wait with no timer due must block, not return at once and leave its caller spinning.
    CSystemClock clock;
    std::mutex mutex;
    std::condition_variable condition;
    bool stop = false;
    // Needs no atomic: the waiter changes it under the mutex, and the test reads it after join.
    int rounds = 0;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop) {
            ++rounds;
            // The maximum stands for no timer due. As milliseconds it is too large for a
            // nanosecond time point, so a plain conversion could overflow into the past and return
            // at once.
            clock.WaitUntil(condition, lock, std::numeric_limits<ULONGLONG>::max());
        }
    });
    // Long enough for a waiter that does not block to run far more than ten rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the change cannot fall between the waiter's test of stop and its
        // wait, where the notification would be lost.
        stop = true;
    }
    condition.notify_all();
    waiter.join();
    // Condition variables may wake spuriously, so a few extra rounds are accepted instead of
    // demanding exactly one.
    EXPECT_LT(rounds, 10) << "woke without being notified";
}

TEST_F(WindowTest, RegisteredMessagesAreStablePerName)
{
    const UINT first = RegisterWindowMessage("WM_ORV_NA_LAYER_SOCKET_CLOSED");
    // Registered messages take numbers from 0xC000 to 0xFFFF, which keeps them clear of the
    // private range that starts at WM_USER.
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage("WM_ORV_NA_LAYER_SOCKET_CLOSED"), first);
    EXPECT_EQ(RegisterWindowMessage("wm_orv_na_layer_socket_closed"), first) << "names ignore case";
    EXPECT_NE(RegisterWindowMessage("SomeOtherMessage"), first);
    // An empty name cannot be registered, and zero is the failure answer.
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildrenAndDropsTheirMessages)
{
    std::vector<std::string> destroyed;
    CHostWnd parent([&](CHostWnd& self, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_DESTROY)
            destroyed.push_back("parent");
        return self.CWnd::WindowProc(message, w, l);
    });
    ASSERT_TRUE(parent.CreateHost("parent"));
    CHostWnd child([&](CHostWnd& self, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_DESTROY)
            destroyed.push_back("child");
        // A late delivery would add a third entry to the same list, which the size check after the
        // pump would catch.
        if (message == WM_TEST_POST)
            destroyed.push_back("posted message reached a dead window");
        return self.CWnd::WindowProc(message, w, l);
    });
    ASSERT_TRUE(child.CreateHost("child", &parent, RECT{0, 0, 100, 50}));
    // Copied now because destruction resets m_hWnd to null, while the checks below still need the
    // old handle.
    const HWND childHandle = child.m_hWnd;
    EXPECT_EQ(::GetParent(childHandle), parent.m_hWnd);
    EXPECT_EQ(parent.GetWindow(GW_CHILD), &child);

    // Left in the queue on purpose: no pump runs before the destruction, so the message is still
    // pending when its window goes.
    child.PostMessage(WM_TEST_POST);
    ASSERT_TRUE(parent.DestroyWindow());

    // The parent hears WM_DESTROY while its children still exist; theirs follow.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"parent", "child"}));
    EXPECT_FALSE(::IsWindow(childHandle));
    EXPECT_EQ(child.m_hWnd, nullptr);
    PumpWaitingMessages();
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_FALSE(::PostMessage(childHandle, WM_TEST_POST, 0, 0));
}

TEST_F(WindowTest, SafeOwnerIsTheTopLevelWindowOrTheMainWindow)
{
    CHostWnd frame;
    ASSERT_TRUE(frame.CreateHost("frame"));
    CHostWnd view;
    ASSERT_TRUE(view.CreateHost("view", &frame));

    // The view is a child and cannot own a dialog, so the search climbs to its top-level parent.
    EXPECT_EQ(CWnd::GetSafeOwner(&view), &frame);
    EXPECT_EQ(CWnd::GetSafeOwner(nullptr), nullptr) << "no main window, no owner";

    CWnd* previous = AfxSetMainWnd(&frame);
    HWND top = nullptr;
    // With no window given, the main window is the starting point, and its handle comes back
    // through the second argument.
    EXPECT_EQ(CWnd::GetSafeOwner(nullptr, &top), &frame);
    EXPECT_EQ(top, frame.m_hWnd);
    frame.DestroyWindow();
    EXPECT_EQ(AfxGetMainWnd(), nullptr) << "a destroyed main window leaves the thread's entry";
    AfxSetMainWnd(previous);
}

TEST_F(WindowTest, ShowAndEnableStateAndText)
{
    CHostWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, "Frame", "Caption", WS_OVERLAPPEDWINDOW, RECT{0, 0, 640, 480}, nullptr, 0));
    EXPECT_FALSE(parent.IsWindowVisible());
    // WS_OVERLAPPEDWINDOW does not include WS_VISIBLE, so the window starts hidden and the first
    // ShowWindow answers false.
    EXPECT_FALSE(parent.ShowWindow(SW_SHOW)) << "returns the previous visibility";
    EXPECT_TRUE(parent.IsWindowVisible());

    CWnd child;
    ASSERT_TRUE(child.Create("BUTTON", "Press", WS_CHILD | WS_VISIBLE, RECT{1, 2, 11, 22}, &parent, 1001));
    EXPECT_TRUE(child.IsWindowVisible());
    // The child keeps its own WS_VISIBLE style; visibility is worked out from the window together
    // with its parents.
    parent.ShowWindow(SW_HIDE);
    EXPECT_FALSE(child.IsWindowVisible()) << "a child of a hidden window is hidden";
    EXPECT_EQ(parent.GetDlgItem(1001), &child);
    EXPECT_EQ(child.GetDlgCtrlID(), 1001);

    child.EnableWindow(FALSE);
    EXPECT_FALSE(child.IsWindowEnabled());
    CString text;
    child.GetWindowText(text);
    EXPECT_EQ(text, "Press");
    parent.SetDlgItemText(1001, "Pressed");
    char buffer[4];
    // Of the four bytes one goes to the terminator, so "Pressed" is cut to "Pre" and the result
    // counts three characters.
    EXPECT_EQ(child.GetWindowText(buffer, sizeof(buffer)), 3);
    EXPECT_STREQ(buffer, "Pre");

    RECT client;
    parent.GetClientRect(&client);
    // The client area equals the full 640 by 480 of the creation rectangle: a headless window
    // takes nothing off for caption or borders, even with this style.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

TEST_F(WindowTest, SendFromAnotherThreadIsHandledByTheOwnersPump)
{
    RecordingHost host;
    const std::thread::id owner = std::this_thread::get_id();
    std::thread::id handledOn;
    host.onMessage = [&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message != WM_TEST_INNER)
            return 0;
        // The handler runs on the owner's thread, the same one that later reads handledOn, so no
        // lock is needed.
        handledOn = std::this_thread::get_id();
        return static_cast<LRESULT>(wParam * 2);
    };

    LRESULT result = 0;
    std::thread worker([&] {
        // Blocks until the owner's loop has handled the message, so both posts below are queued
        // after the answer 21 * 2 = 42 is back.
        result = ::SendMessage(host.wnd.m_hWnd, WM_TEST_INNER, 21, 0);
        ::PostMessage(host.wnd.m_hWnd, WM_TEST_POST, 1, 0);
        ::PostMessage(host.wnd.m_hWnd, WM_QUIT, 0, 0);
    });
    // The owner's loop handles the send, then the posts until its stop message.
    MSG msg;
    bool stop = false;
    // The loop ends whether GetMessage answers zero for WM_QUIT or hands it over as an ordinary
    // message, in which case stop is set.
    while (!stop && GetMessage(&msg, nullptr, 0, 0)) {
        stop = msg.message == WM_QUIT;
        DispatchMessage(&msg);
    }
    // The join comes before result is read, since the worker writes it after its send returns.
    worker.join();

    EXPECT_EQ(result, 42);
    EXPECT_EQ(handledOn, owner);
}

TEST_F(WindowTest, GetMessageEndsTheLoopOnQuit)
{
    RecordingHost host;
    host.wnd.PostMessage(WM_TEST_POST, 1);
    PostQuitMessage(3);
    int dispatched = 0;
    // AfxPumpMessage answers false when it meets the quit, so the quit itself is not counted.
    while (AfxPumpMessage())
        ++dispatched;
    EXPECT_EQ(dispatched, 1) << "the posted message comes before the quit";
}

TEST_F(WindowTest, PaintIsDeliveredWhenNothingElseWaits)
{
    std::vector<UINT> order;
    CHostWnd wnd([&](CHostWnd& self, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_PAINT || message == WM_TEST_POST)
            order.push_back(message);
        return self.CWnd::WindowProc(message, w, l);
    });
    ASSERT_TRUE(wnd.CreateHost());
    // An invalidation only marks the window as needing paint, so a second one before the paint
    // adds nothing.
    wnd.Invalidate();
    wnd.Invalidate();
    wnd.PostMessage(WM_TEST_POST);
    PumpWaitingMessages();
    EXPECT_EQ(order, (std::vector<UINT>{WM_TEST_POST, WM_PAINT})) << "two invalidations, one paint, after posts";

    wnd.Invalidate();
    // The paint is handled inside the call and clears the mark, which is why the pump afterwards
    // finds nothing.
    wnd.UpdateWindow();
    EXPECT_EQ(order.size(), 3u) << "UpdateWindow paints at once";
    EXPECT_EQ(PumpWaitingMessages(), 0);
}

TEST(WaitCursor, CountsNestedScopes)
{
    // Counts are compared with the starting value, so a wait cursor already held elsewhere does
    // not disturb the test.
    const int base = AfxGetWaitCursorCount();
    {
        CWaitCursor outer;
        {
            CWaitCursor inner;
            EXPECT_EQ(AfxGetWaitCursorCount(), base + 2);
        }
        EXPECT_EQ(AfxGetWaitCursorCount(), base + 1);
    }
    EXPECT_EQ(AfxGetWaitCursorCount(), base);
}

TEST(HeadlessKeyboard, ReportsPressedKeys)
{
    // The high bit says that the key is down now. The mask hides the remaining bits, which do not
    // matter here.
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
    SetHeadlessKeyState(VK_ESCAPE, true);
    EXPECT_NE(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
    // The key state is not tied to this test's scope, so the key is released again for later
    // tests.
    SetHeadlessKeyState(VK_ESCAPE, false);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
}

} // namespace window_test

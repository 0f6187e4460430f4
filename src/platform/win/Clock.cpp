// The system clock and the process-wide clock switch.
#include "platform/win/Clock.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

CSystemClock& SystemClock()
{
    static CSystemClock clock;
    return clock;
}

std::atomic<IClock*> g_clock{nullptr};

} // namespace

ULONGLONG CSystemClock::TickCount()
{
    using namespace std::chrono;
    return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::chrono::system_clock::time_point CSystemClock::WallTime()
{
    return std::chrono::system_clock::now();
}

void CSystemClock::Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CSystemClock::WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                             ULONGLONG dueTick)
{
    const ULONGLONG now = TickCount();
    if (dueTick <= now)
        return;
    // Ticks are steady-clock milliseconds, so the wait maps one to one. A far (or no) due tick
    // waits a day at most: a longer span would overflow the wait's own arithmetic and not wait.
    constexpr ULONGLONG day = 24ULL * 60 * 60 * 1000;
    condition.wait_for(lock, std::chrono::milliseconds(std::min(dueTick - now, day)));
}

IClock& AfxGetClock()
{
    IClock* clock = g_clock.load();
    return clock ? *clock : SystemClock();
}

IClock* AfxSetClock(IClock* clock)
{
    return g_clock.exchange(clock);
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(AfxGetClock().TickCount());
}

ULONGLONG GetTickCount64()
{
    return AfxGetClock().TickCount();
}

void Sleep(DWORD milliseconds)
{
    AfxGetClock().Sleep(milliseconds);
}

std::time_t GetWallTime()
{
    return std::chrono::system_clock::to_time_t(AfxGetClock().WallTime());
}

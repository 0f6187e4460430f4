// The fake clock of the tests.
#include "support/FakeClock.h"

#include <numeric>

ScopedFakeClock::ScopedFakeClock(ULONGLONG startTick, std::time_t startWall)
    : m_ticks(startTick), m_wallStart(std::chrono::system_clock::from_time_t(startWall)), m_startTick(startTick)
{
    // The earlier clock is kept for the destructor, so nested fake clocks must end in reverse
    // order of creation.
    m_previous = AfxSetClock(this);
}

ScopedFakeClock::~ScopedFakeClock()
{
    AfxSetClock(m_previous);
}

void ScopedFakeClock::Advance(ULONGLONG milliseconds)
{
    m_ticks += milliseconds;
}

std::vector<DWORD> ScopedFakeClock::Sleeps() const
{
    // Sleep may be adding entries on another thread, so the list is copied under the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

ULONGLONG ScopedFakeClock::SleptMilliseconds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The ULONGLONG start value makes the sum 64 bits wide; a DWORD one could wrap.
    return std::accumulate(m_sleeps.begin(), m_sleeps.end(), ULONGLONG{0});
}

ULONGLONG ScopedFakeClock::TickCount()
{
    return m_ticks.load();
}

std::chrono::system_clock::time_point ScopedFakeClock::WallTime()
{
    // Wall time follows the ticks: from start tick 1000, a count of 1500 gives the start time plus
    // 500 ms.
    return m_wallStart + std::chrono::milliseconds(m_ticks.load() - m_startTick);
}

void ScopedFakeClock::Sleep(DWORD milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.push_back(milliseconds);
    }
    // Sleeping takes no real time; it only moves the clock on.
    Advance(milliseconds);
}

void ScopedFakeClock::WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                                ULONGLONG dueTick)
{
    // The wait below can end before dueTick, so the caller has to check again in a loop.
    if (dueTick <= TickCount())
        return;
    // Fake time moves from other threads without telling the waiter's condition, so the
    // waiter looks again after a short real pause.
    condition.wait_for(lock, std::chrono::milliseconds(2));
}

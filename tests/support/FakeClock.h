// A clock that moves only when the test says so, installed for the scope's lifetime.
#pragma once

#include "platform/win/Clock.h"

#include <atomic>
#include <mutex>
#include <vector>

/// Installs itself as the process clock and puts the previous one back on exit. Ticks and
/// wall time stand still until Advance or Sleep moves them; Sleep advances the clock at once
/// (so retry loops run without waiting) and is recorded.
class ScopedFakeClock final : public IClock
{
public:
    /// Starts at tick startTick and at the wall time startWall (seconds since 1970 UTC).
    explicit ScopedFakeClock(ULONGLONG startTick = 1000000, std::time_t startWall = 1700000000);
    ~ScopedFakeClock() override;
    ScopedFakeClock(const ScopedFakeClock&) = delete;
    ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

    /// Moves ticks and wall time on and wakes threads waiting for a time.
    void Advance(ULONGLONG milliseconds);
    /// Every Sleep made on this clock, in order.
    std::vector<DWORD> Sleeps() const;
    /// The sum of all sleeps.
    ULONGLONG SleptMilliseconds() const;

    ULONGLONG TickCount() override;
    std::chrono::system_clock::time_point WallTime() override;
    void Sleep(DWORD milliseconds) override;
    void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   ULONGLONG dueTick) override;

private:
    IClock* m_previous = nullptr;
    std::atomic<ULONGLONG> m_ticks;
    std::chrono::system_clock::time_point m_wallStart;
    ULONGLONG m_startTick;
    mutable std::mutex m_mutex;
    std::vector<DWORD> m_sleeps;
};

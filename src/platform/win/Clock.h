// The one source of time of the process: ticks, wall time and sleeping, replaceable for tests.
#pragma once

#include "platform/win/WinTypes.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

/// A source of time. Message timers, sleeps, retry loops and time stamps all ask the
/// installed clock, so a test that installs a fake one controls every one of them.
class IClock
{
public:
    virtual ~IClock() = default;

    /// Milliseconds since an arbitrary start; never goes back.
    virtual ULONGLONG TickCount() = 0;
    /// The current wall time (UTC).
    virtual std::chrono::system_clock::time_point WallTime() = 0;
    /// Blocks the calling thread for the given number of milliseconds.
    virtual void Sleep(DWORD milliseconds) = 0;
    /// Waits on condition until it is notified, or until the clock has passed dueTick
    /// (TickCount() >= dueTick). Returns when either happened or spuriously; the caller
    /// checks its own state again.
    virtual void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                           ULONGLONG dueTick) = 0;
};

/// The real clock: steady ticks, the system's wall time, real sleeping.
class CSystemClock final : public IClock
{
public:
    ULONGLONG TickCount() override;
    std::chrono::system_clock::time_point WallTime() override;
    void Sleep(DWORD milliseconds) override;
    void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   ULONGLONG dueTick) override;
};

/// The clock in use (the system clock unless one was installed).
IClock& AfxGetClock();
/// Installs a clock (not owned; null restores the system clock); returns the one it replaces,
/// or null when that was the system clock.
IClock* AfxSetClock(IClock* clock);

/// Milliseconds of the installed clock, truncated to 32 bits as the system call does.
DWORD GetTickCount();
/// Milliseconds of the installed clock.
ULONGLONG GetTickCount64();
/// Sleeps on the installed clock.
void Sleep(DWORD milliseconds);
/// The wall time of the installed clock as seconds since 1970 UTC.
std::time_t GetWallTime();

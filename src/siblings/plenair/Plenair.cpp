/*
 * Counts open starts in one atomic shared by all callers; an end takes back one start and stops at
 * zero.
 */
#include "siblings/plenair/Plenair.h"

#include <atomic>

namespace {
std::atomic<int> g_plenairStarts{0};
} // namespace

int InitPlenair()
{
    ++g_plenairStarts;
    return 0;
}

int TermPlenair()
{
    // The loop retries when another thread changes the count in between; a failed exchange reloads
    // current, so the zero test runs again.
    int current = g_plenairStarts.load();
    while (current > 0 && !g_plenairStarts.compare_exchange_weak(current, current - 1)) {
    }
    return 0;
}

int GetPlenairStartCount()
{
    return g_plenairStarts.load();
}

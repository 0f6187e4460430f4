/*
 * Counts open starts in one process-wide atomic.
 */
#include "siblings/penwick/Penwick.h"

#include <atomic>

namespace {
std::atomic<int> g_penwickStarts{0};
} // namespace

int InitPenwick()
{
    ++g_penwickStarts;
    return 0;
}

int TermPenwick()
{
    int current = g_penwickStarts.load();
    // A failed exchange reloads current, so racing calls repeat the zero test and cannot go
    // negative.
    while (current > 0 && !g_penwickStarts.compare_exchange_weak(current, current - 1)) {
    }
    return 0;
}

int GetPenwickStartCount()
{
    return g_penwickStarts.load();
}

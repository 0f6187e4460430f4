/*
 * Keeps one process-wide atomic count of open library starts.
 */
#include "siblings/dorvane/Dorvane.h"

#include <atomic>

namespace {
std::atomic<int> g_starts{0};
} // namespace

int InitDorvane()
{
    ++g_starts;
    return 0;
}

int TermDorvane()
{
    int current = g_starts.load();
    // A failed exchange reloads current, so the test against zero is repeated before each new try.
    while (current > 0 && !g_starts.compare_exchange_weak(current, current - 1)) {
    }
    return 0;
}

int GetDorvaneStartCount()
{
    return g_starts.load();
}

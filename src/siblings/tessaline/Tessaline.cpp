/*
 * Keeps a process-wide atomic count of open library starts; starting and ending change nothing
 * else.
 */
#include "siblings/tessaline/Tessaline.h"

#include <atomic>

namespace {
std::atomic<int> g_tessalineStarts{0};
} // namespace

int InitTessaline()
{
    ++g_tessalineStarts;
    return 0;
}

int TermTessaline()
{
    int current = g_tessalineStarts.load();
    // A failed exchange reloads current, so the test against zero is repeated and the count never
    // goes negative.
    while (current > 0 && !g_tessalineStarts.compare_exchange_weak(current, current - 1)) {
    }
    return 0;
}

int GetTessalineStartCount()
{
    return g_tessalineStarts.load();
}

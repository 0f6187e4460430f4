#include "siblings/penwick/Penwick.h"

#include <atomic>

namespace {
std::atomic<int> g_starts{0};
} // namespace

int InitPenwick()
{
    ++g_starts;
    return 0;
}

int TermPenwick()
{
    int current = g_starts.load();
    while (current > 0 && !g_starts.compare_exchange_weak(current, current - 1)) {
    }
    return 0;
}

int GetPenwickStartCount()
{
    return g_starts.load();
}

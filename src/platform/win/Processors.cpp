// The processors the process may run on.
#include "platform/win/Processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

// Counts the CPUs in the calling thread's affinity mask, falling back to the hardware count if
// that query fails.
int ProcessorsAvailable()
{
    int processors = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        processors = CPU_COUNT(&allowed);
    return std::max(processors, 1);
}

// Folder-private: the helpers the sources of the shapefile store share. Only the store's own
// sources include it.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mo::detail {

// dBASE field descriptors as stored in the table header.
struct DbfField
{
    std::string name;
    char kind = 'C';
    int width = 0;
    int decimals = 0;
};

bool ReadDbfHeader(const std::string& path, std::vector<DbfField>& fields);

// Holds back Ctrl-C and the other signals that end a process by default while the driver
// writes a set's headers and index: it writes a header before the entries it counts, and a
// process that ends in between leaves an index no program opens. A signal that comes in the
// meantime is delivered when the writes are done.
class DeferredInterrupts
{
public:
    DeferredInterrupts()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&held, signal);
        m_held = pthread_sigmask(SIG_BLOCK, &held, &m_previous) == 0;
    }
    ~DeferredInterrupts()
    {
        if (m_held)
            pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    DeferredInterrupts(const DeferredInterrupts&) = delete;
    DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;

private:
    sigset_t m_previous {};
    bool m_held = false;
};

// Tells of damage found in a set's files, or mended in them: to the damage sink when there is
// one, else as one of the engine's own lines. A set opened again and again (by each of the
// objects that reach it) is told of once for each damage.
void ReportDamage(const std::string& text);

// Reads size bytes at offset of a file; false when they are not all there.
bool ReadBytes(const std::string& path, std::uintmax_t offset, unsigned char* data, size_t size);

// Direct appends: records a batch appends through the driver before the store takes over,
// and how often a set may start direct appends that end early before it stays with the driver.
constexpr std::int64_t kSmallBatch = 64;
constexpr int kMostDirectRestarts = 16;

} // namespace mo::detail

#include "frame/ProcessObjects.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Entry
{
    ProcessObjectRank rank;
    long long sequence;
    std::function<void()> destroy;
};

struct Registry
{
    std::recursive_mutex mutex;
    std::vector<Entry> entries;
    long long nextSequence = 0;
};

// Never destroyed itself, so it is there for every static destructor.
Registry& TheRegistry()
{
    static auto* registry = new Registry;
    return *registry;
}

// Destroys the objects when the library is unloaded (or the process ends).
struct Unloader
{
    Unloader() { TheRegistry(); }
    ~Unloader() { CProcessObjects::DestroyAll(); }
};
const Unloader s_unloader;

} // namespace

void CProcessObjects::Lock()
{
    TheRegistry().mutex.lock();
}

void CProcessObjects::Unlock()
{
    TheRegistry().mutex.unlock();
}

void CProcessObjects::Register(ProcessObjectRank rank, std::function<void()> destroy)
{
    std::lock_guard<std::recursive_mutex> lock(TheRegistry().mutex);
    Registry& registry = TheRegistry();
    registry.entries.push_back(Entry{rank, registry.nextSequence++, std::move(destroy)});
}

int CProcessObjects::GetCount()
{
    std::lock_guard<std::recursive_mutex> lock(TheRegistry().mutex);
    return static_cast<int>(TheRegistry().entries.size());
}

void CProcessObjects::DestroyAll()
{
    std::lock_guard<std::recursive_mutex> lock(TheRegistry().mutex);
    Registry& registry = TheRegistry();
    // A destructor may make another object (a document that asks the pool while it closes);
    // that one is destroyed in a later round. A few rounds always end it.
    for (int round = 0; round < 8 && !registry.entries.empty(); ++round) {
        std::vector<Entry> entries = std::move(registry.entries);
        registry.entries.clear();
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.sequence > b.sequence;
        });
        for (Entry& entry : entries)
            entry.destroy();
    }
}

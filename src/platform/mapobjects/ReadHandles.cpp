// Read-only handles of shapefile sets kept between their uses.
#include "platform/mapobjects/ReadHandles.h"

#include <cpl_error.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace mo::detail {

namespace {

// Sets whose handles are kept, and the handles kept for one: a drawing and its readers.
constexpr size_t kMostKeptSets = 4;
// Also caps what one warm-up opens, and twice this number is the count of warm-up threads at which
// the earlier ones get joined. With both limits at 4, at most 4 x 4 = 16 idle handles remain after
// a give-back; leased ones are not counted.
constexpr size_t kMostKeptPerSet = 4;

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The stamps of a set's files now; settled tells whether every file was last changed before
// since (nanoseconds since 1970).
SetStamps StampsOf(const std::string& path, std::int64_t since, bool& settled)
{
    SetStamps stamps;
    settled = true;
    // Drops a four-character extension: "a/roads.shp" gives "a/roads", to which the other
    // extensions are added. A path of four characters or fewer is taken whole.
    const std::string base = path.size() > 4 ? path.substr(0, path.size() - 4) : path;
    const char* extensions[] = {".shp", ".shx", ".dbf", ".cpg", ".qix", ".sbn"};
    static_assert(std::size(extensions) == std::size(SetStamps{}.files));
    for (size_t i = 0; i < std::size(extensions); ++i) {
        struct stat info{};
        SetStamps::File& file = stamps.files[i];
        // The main file is looked up under the path as given. A file that is absent keeps its
        // zeroed entry and leaves settled alone, so one that appears or vanishes later still makes
        // the stamps differ.
        if (::stat(i == 0 ? path.c_str() : (base + extensions[i]).c_str(), &info) != 0)
            continue;
        file.exists = true;
        file.device = info.st_dev;
        file.inode = info.st_ino;
        file.size = static_cast<std::uint64_t>(info.st_size);
        file.modified = Nanoseconds(info.st_mtim);
        file.changed = Nanoseconds(info.st_ctim);
        // Both times must be older: a copy or a tool can set the modification time back, but the
        // change time still moves.
        settled = settled && file.changed < since && file.modified < since;
    }
    return stamps;
}

std::int64_t NowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

} // namespace

// ---------------------------------------------------------------------------
// Leases
// ---------------------------------------------------------------------------
ReadLease::ReadLease(ReadLease&& other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr)), m_key(std::move(other.m_key)),
      m_handle(std::exchange(other.m_handle, nullptr)), m_stamps(other.m_stamps), m_writes(other.m_writes),
      m_keepable(other.m_keepable), m_reused(other.m_reused)
{
}

ReadLease& ReadLease::operator=(ReadLease&& other) noexcept
{
    // The handle held so far goes back before the other's is taken over, or it would leak; moving
    // a lease onto itself must not give its handle away.
    if (this != &other) {
        GiveBack();
        m_pool = std::exchange(other.m_pool, nullptr);
        m_key = std::move(other.m_key);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_stamps = other.m_stamps;
        m_writes = other.m_writes;
        m_keepable = other.m_keepable;
        m_reused = other.m_reused;
    }
    return *this;
}

ReadLease::~ReadLease() { GiveBack(); }

void ReadLease::GiveBack()
{
    if (!m_handle)
        return;
    // Cleared first, so that a lease that has given back, or was moved from, does nothing when it
    // is destroyed.
    GDALDatasetH handle = std::exchange(m_handle, nullptr);
    if (!m_pool) {
        GDALClose(handle);
        return;
    }
    // The next user sets what it reads afresh.
    if (OGRLayerH layer = GDALDatasetGetLayer(handle, 0)) {
        // An empty, null-terminated list means that no field is ignored.
        const char* none[] = {nullptr};
        OGR_L_SetIgnoredFields(layer, none);
        OGR_L_SetSpatialFilter(layer, nullptr);
        OGR_L_SetAttributeFilter(layer, nullptr);
        OGR_L_ResetReading(layer);
    }
    std::exchange(m_pool, nullptr)->GiveBack(m_key, ReadHandles::Kept{handle, m_stamps, m_writes}, m_keepable);
}

// ---------------------------------------------------------------------------
// The pool
// ---------------------------------------------------------------------------
ReadHandles& ReadHandles::Process()
{
    static ReadHandles pool;
    return pool;
}

ReadHandles::~ReadHandles()
{
    // Joined before the kept handles are collected: a warm-up ends by giving its handle to this
    // pool and would otherwise touch members being destroyed.
    for (std::thread& thread : m_warming)
        thread.join();
    std::vector<GDALDatasetH> handles;
    for (auto& [key, entry] : m_entries)
        for (const Kept& kept : entry->idle)
            handles.push_back(kept.handle);
    Close(handles);
}

std::string ReadHandles::KeyOf(const std::string& path)
{
    // Different spellings of a path, links among them, come to one key and so share handles and
    // write count. The weak form also accepts a path whose last parts do not exist.
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path, error).string() : canonical.string();
}

ReadHandles::Entry& ReadHandles::EntryOf(const std::string& key)
{
    // Entries are held by pointer and never erased, so a reference to one stays good after the
    // mutex is released, which Lease, WarmUp and WritesOf rely on.
    std::unique_ptr<Entry>& entry = m_entries[key];
    if (!entry)
        entry = std::make_unique<Entry>();
    entry->lastUse = ++m_uses;
    return *entry;
}

std::atomic<std::uint64_t>& ReadHandles::WritesOf(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return EntryOf(KeyOf(path)).writes;
}

size_t ReadHandles::KeptFor(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Looked up without EntryOf, so that asking neither creates an entry nor makes the set look
    // recently used.
    const auto found = m_entries.find(KeyOf(path));
    return found == m_entries.end() ? 0 : found->second->idle.size();
}

ReadHandles::Kept ReadHandles::Open(const std::string& path, Entry& entry, bool& keepable)
{
    // Stamped before the files are opened: a change while the driver reads them shows later.
    Kept kept;
    // Read before the opening, so that a write counted while the driver reads the files makes the
    // numbers differ and the handle is not kept.
    kept.writes = entry.writes.load();
    bool settled = false;
    // With the default age of 2 seconds, a file changed 1.5 seconds ago leaves the set unsettled
    // and the handle serves this one use only.
    kept.stamps = StampsOf(path, NowNanoseconds() - std::chrono::nanoseconds(m_settledAge.load()).count(), settled);
    // A handle whose opening said anything (a damaged set) is not kept: each opening says it.
    const GUInt32 messages = CPLGetErrorCounter();
    kept.handle = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    keepable = settled && kept.handle && CPLGetErrorCounter() == messages;
    return kept;
}

ReadLease ReadHandles::Lease(const std::string& path)
{
    ReadLease lease;
    lease.m_key = KeyOf(path);
    std::vector<GDALDatasetH> stale;
    std::unique_lock<std::mutex> lock(m_mutex);
    Entry& entry = EntryOf(lease.m_key);
    // Idle handles are tried newest first and outdated ones set aside. Once none is left, the loop
    // ends if no background opening is running; otherwise it waits and looks again, since another
    // thread may have taken the new handle.
    for (;;) {
        if (!entry.idle.empty()) {
            Kept kept = entry.idle.back();
            entry.idle.pop_back();
            bool settled = false;
            // Only the comparison matters here, so since is 0 and settled goes unused: a handle
            // became idle only if its files were settled when it was opened.
            if (kept.writes == entry.writes.load() && StampsOf(lease.m_key, 0, settled) == kept.stamps) {
                lock.unlock();
                Close(stale);
                lease.m_pool = this;
                lease.m_handle = kept.handle;
                lease.m_stamps = kept.stamps;
                lease.m_writes = kept.writes;
                lease.m_keepable = true;
                lease.m_reused = true;
                return lease;
            }
            stale.push_back(kept.handle);
            continue;
        }
        if (entry.opening == 0)
            break;
        m_opened.wait(lock);
    }
    // Closing and opening can be slow and run without the mutex, so that users of other sets are
    // not held up.
    lock.unlock();
    Close(stale);
    // Opened with the caller's path, as a drawing names it in what it reports.
    Kept kept = Open(path, entry, lease.m_keepable);
    lease.m_pool = this;
    lease.m_handle = kept.handle;
    lease.m_stamps = kept.stamps;
    lease.m_writes = kept.writes;
    return lease;
}

void ReadHandles::WarmUp(const std::string& path, size_t handles)
{
    const std::string key = KeyOf(path);
    bool settled = false;
    StampsOf(key, NowNanoseconds() - std::chrono::nanoseconds(m_settledAge.load()).count(), settled);
    if (!settled)
        return; // a handle of files changed a moment ago is not kept
    // Warm-ups end soon after they start: those of earlier sets are joined now and then.
    std::vector<std::thread> earlier;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The threads are moved out under the mutex but joined without it: each needs the mutex to
        // give its handle back, and joining while holding it would deadlock.
        if (m_warming.size() >= 2 * kMostKeptPerSet)
            earlier.swap(m_warming);
    }
    for (std::thread& thread : earlier)
        thread.join();
    const std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = EntryOf(key);
    // Openings under way count as well, leased handles do not. With 3 asked for, 1 idle and 1
    // opening, one thread is started; with 10 asked for and none there, four are.
    const size_t have = entry.idle.size() + entry.opening;
    if (have >= handles)
        return;
    for (size_t i = have; i < std::min(handles, kMostKeptPerSet); ++i) {
        // Counted before the thread exists, so that a Lease coming next waits for this handle
        // instead of opening another.
        ++entry.opening;
        try {
            m_warming.emplace_back([this, key, &entry] {
                // Drivers as the drawing registers them; messages of an opening that fails
                // are told by the one that opens the set next.
                GDALAllRegister();
                CPLPushErrorHandler(CPLQuietErrorHandler);
                bool keepable = false;
                Kept kept = Open(key, entry, keepable);
                CPLPopErrorHandler();
                // Called even when the opening failed, since this is what lowers the opening count
                // and wakes the waiting leases.
                GiveBack(key, kept, keepable, true);
            });
        } catch (const std::system_error&) {
            --entry.opening; // no thread to be had: the drawing opens its own
        }
    }
}

void ReadHandles::GiveBack(const std::string& key, Kept kept, bool keepable, bool warmedUp)
{
    std::vector<GDALDatasetH> closed;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        Entry& entry = EntryOf(key);
        if (warmedUp)
            --entry.opening;
        // File stamps are not compared here; Lease does that before the handle is used again.
        if (keepable && kept.writes == entry.writes.load() && entry.idle.size() < kMostKeptPerSet)
            entry.idle.push_back(kept);
        else if (kept.handle)
            closed.push_back(kept.handle);
        // The least recently used sets let their handles go.
        for (;;) {
            // Each round counts the sets with idle handles and empties the one used longest ago.
            // With five such sets, one loses all its handles and four remain; its entry stays, and
            // with it the write count.
            size_t keeping = 0;
            Entry* oldest = nullptr;
            for (auto& [name, other] : m_entries)
                if (!other->idle.empty()) {
                    ++keeping;
                    if (!oldest || other->lastUse < oldest->lastUse)
                        oldest = other.get();
                }
            if (keeping <= kMostKeptSets)
                break;
            for (const Kept& gone : oldest->idle)
                closed.push_back(gone.handle);
            oldest->idle.clear();
        }
    }
    // All are woken because leases of different sets wait on the same condition, and each must
    // check its own entry.
    m_opened.notify_all();
    Close(closed);
}

void ReadHandles::Close(std::vector<GDALDatasetH>& handles)
{
    for (GDALDatasetH handle : handles)
        GDALClose(handle);
    handles.clear();
}

} // namespace mo::detail

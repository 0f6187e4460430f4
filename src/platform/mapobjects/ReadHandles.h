// Folder-private: read-only OGR handles of shapefile sets, kept open between the drawings and
// the readers that use them, so that a redraw opens nothing and the first drawing of a large
// set finds its handles opened while the set was being opened.
#pragma once

#include <gdal.h>
#include <ogr_api.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mo::detail {

class ReadHandles;

/// What tells whether a set's files are the ones a handle was opened on: identity, size and
/// times of the main file, the index, the table, the code-page file and the spatial indexes
/// (absent files count too).
struct SetStamps
{
    struct File
    {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0; // nanoseconds since 1970
        bool operator==(const File&) const = default;
    };
    File files[6];
    bool operator==(const SetStamps&) const = default;
};

/// One handle of a set, opened as GDALOpenEx opens it read-only with every driver, for the use
/// of one thread at a time. Given back to the pool when it goes; kept there only while it can
/// be trusted to read what the files hold.
class ReadLease
{
public:
    ReadLease() = default;
    ReadLease(ReadLease&& other) noexcept;
    ReadLease& operator=(ReadLease&& other) noexcept;
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    ~ReadLease();

    /// Null when the set could not be opened.
    GDALDatasetH Handle() const { return m_handle; }
    /// The set's layer; null when the set could not be opened or has none.
    OGRLayerH Layer() const { return m_handle ? GDALDatasetGetLayer(m_handle, 0) : nullptr; }
    /// Whether the handle was kept from an earlier use (for tests).
    bool Reused() const { return m_reused; }

private:
    friend class ReadHandles;
    void GiveBack();

    ReadHandles* m_pool = nullptr;
    std::string m_key;
    GDALDatasetH m_handle = nullptr;
    SetStamps m_stamps;
    std::uint64_t m_writes = 0; // the writes of this process counted when the handle was opened
    bool m_keepable = false;
    bool m_reused = false;
};

/// The handles of the process. A kept handle is leased again only when the set's files still
/// carry the stamps taken before it was opened, no store of this process wrote to the set
/// since, and the files had been left alone for a while when it was opened (file times tell
/// apart only changes a clock tick apart). A bounded number of handles is kept: a few per set,
/// for a few sets, the least recently used let go.
class ReadHandles
{
public:
    ReadHandles() = default;
    ReadHandles(const ReadHandles&) = delete;
    ReadHandles& operator=(const ReadHandles&) = delete;
    /// Waits for the handles being opened in the background and closes every kept one.
    ~ReadHandles();

    /// The pool of the process, made on first use (after the drivers are registered, so that
    /// it goes before GDAL unloads).
    static ReadHandles& Process();

    /// A handle of the shapefile set whose main file is path: a kept one, one being opened in
    /// the background (waited for), else one opened now on the calling thread.
    ReadLease Lease(const std::string& path);
    /// Opens handles of a set in the background until the pool keeps handles of it in all,
    /// for the drawing and readers to come. Nothing is opened for a set whose files changed a
    /// moment ago.
    void WarmUp(const std::string& path, size_t handles);
    /// The count of the writes of this process to a set, which its store raises after each
    /// write; it stays in place as long as the pool.
    std::atomic<std::uint64_t>& WritesOf(const std::string& path);
    /// Handles kept for a set, idle (for tests).
    size_t KeptFor(const std::string& path);
    /// How long a set's files must have been left alone before a handle of them is kept.
    void SetSettledAge(std::chrono::milliseconds age) { m_settledAge = age; }
    std::chrono::milliseconds SettledAge() const { return m_settledAge; }

private:
    friend class ReadLease;
    struct Kept
    {
        GDALDatasetH handle = nullptr;
        SetStamps stamps;
        std::uint64_t writes = 0;
    };
    struct Entry
    {
        std::vector<Kept> idle;
        size_t opening = 0;   // handles being opened in the background
        std::uint64_t lastUse = 0;
        std::atomic<std::uint64_t> writes{0};
    };

    static std::string KeyOf(const std::string& path);
    Entry& EntryOf(const std::string& key); // m_mutex held
    /// Opens a handle, stamping the set first; keepable tells whether it may be kept.
    Kept Open(const std::string& path, Entry& entry, bool& keepable);
    /// Keeps a handle or closes it; warmedUp: the end of a background opening (which may have
    /// failed, leaving no handle).
    void GiveBack(const std::string& key, Kept kept, bool keepable, bool warmedUp = false);
    void Close(std::vector<GDALDatasetH>& handles);

    std::mutex m_mutex;
    std::condition_variable m_opened;
    std::map<std::string, std::unique_ptr<Entry>> m_entries;
    std::vector<std::thread> m_warming;
    std::uint64_t m_uses = 0;
    std::atomic<std::chrono::milliseconds> m_settledAge{std::chrono::seconds(2)};
};

} // namespace mo::detail

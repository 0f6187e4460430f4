// Folder-private: the features of a map layer in the view, read once for every renderer object
// that draws them, with the values any of them reads; each object then draws them from memory
// in its turn. Threads of their own read them in chunks while the first object draws the
// chunks already read; nothing else touches the layer until Finish.
#pragma once

#include "platform/mapobjects/MoFeatureRenderer.h"
#include "platform/mapobjects/MoGeometry.h"

#include <ogr_api.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mo::draw {

/// The memory the chunks of a cache keep their points, values and texts in, given back all at
/// once with the cache: regions handed out one piece after the other, those after the first
/// of whole 2 MB pages asked for as huge pages, so that writing the rows of a large layer
/// costs a page fault for every 2 MB rather than for every 4 KB. Several readers may ask for
/// pieces at the same time.
class ChunkMemory
{
public:
    ChunkMemory() = default;
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;
    ~ChunkMemory();

    void* Allocate(size_t bytes);

private:
    struct Region
    {
        std::byte* start;
        size_t bytes;
    };
    std::mutex m_mutex;
    std::vector<Region> m_regions;
    size_t m_used = 0; // of the last region
};

/// Allocates from a cache's chunk memory; a piece given back stays taken until the memory goes.
template <class T>
struct ChunkAllocator
{
    using value_type = T;

    explicit ChunkAllocator(ChunkMemory* memory) : memory(memory) {}
    template <class U>
    ChunkAllocator(const ChunkAllocator<U>& other) : memory(other.memory)
    {
    }
    T* allocate(size_t count) { return static_cast<T*>(memory->Allocate(count * sizeof(T))); }
    void deallocate(T*, size_t) {}
    template <class U>
    bool operator==(const ChunkAllocator<U>& other) const
    {
        return memory == other.memory;
    }

    ChunkMemory* memory;
};

/// Features read in record order, with their values. A point layer's chunk keeps the vertex of
/// each feature (every one of them a single point); any other chunk keeps the shapes.
struct FeatureChunk
{
    explicit FeatureChunk(ChunkMemory* memory)
        : points(ChunkAllocator<Point>(memory)), values(ChunkAllocator<FeatureRecord::Cell>(memory)),
          texts(ChunkAllocator<char>(memory))
    {
    }

    std::vector<Point, ChunkAllocator<Point>> points;
    std::vector<Shape> shapes;
    std::vector<FeatureRecord::Cell, ChunkAllocator<FeatureRecord::Cell>> values; // one row of columns per feature
    std::vector<char, ChunkAllocator<char>> texts; // the texts of the values, each ended by a zero byte

    size_t Size() const { return shapes.empty() ? points.size() : shapes.size(); }
};

/// Where more readers of a layer read the whole of it: the layer's shapefile, a handle of which
/// each leases from the handles the process keeps, with the fields none of the renderers reads.
struct LayerSource
{
    std::string path;
    std::vector<std::string> ignored;
};

class FeatureCache
{
public:
    FeatureCache() = default;
    FeatureCache(const FeatureCache&) = delete;
    FeatureCache& operator=(const FeatureCache&) = delete;
    /// Stops every reader and waits for them.
    ~FeatureCache();

    std::vector<int> indexes; // the layer's field in each column
    std::vector<bool> isNumber;
    std::vector<bool> isInteger;

    /// The readers a whole layer of records records is read by, as many as suit the processors.
    static size_t ReadersFor(GIntBig records);
    /// The first record of each block; for tests.
    std::vector<GIntBig> BlockStarts() const;

    bool Started() const { return m_started; }
    /// The readers reading the features (0 before StartReading); for measuring and tests.
    size_t ReaderCount() const { return m_readers.size(); }
    /// The blocks of records the features are read in; for measuring and tests.
    size_t BlockCount() const { return m_blocks.size(); }
    /// Starts reading the layer's features (its filters already set) on threads of their own.
    /// With a source (the whole layer read, no filter) a larger layer is split into blocks of
    /// records that up to readers readers (0: as many as suit the processors) take in turn,
    /// each through a handle of its own leased on the source (the cache keeps a copy); the first
    /// reader reads through layer. Without a source layer is read by one reader. blockRecords
    /// sets the records of every block (0: the first block a few thousand records, each next
    /// one twice as large up to 65536, so that the drawing never follows one reader for long).
    void StartReading(OGRLayerH layer, long shapeType, const LayerSource* source = nullptr, size_t readers = 0,
                      GIntBig blockRecords = 0);
    /// The chunk at an index, once it is read: the chunks of the first block, then those of the
    /// next... Null past the last one, after the chunks read before a failure, and for a cache
    /// that reads nothing.
    const FeatureChunk* ChunkAt(size_t index);
    /// Waits for the readers to end (the layer is the caller's again); rethrows what stopped the
    /// first block that failed.
    void Finish();

private:
    struct Block
    {
        GIntBig first = 0; // the first record of the block
        GIntBig end = -1;  // the record after its last; -1: up to the end of the layer
        std::deque<FeatureChunk> chunks; // a deque keeps the chunks in place as it grows
        bool done = false;
        bool failed = false;
        std::exception_ptr failure; // rethrown once, by Finish
    };

    void Run(size_t reader, OGRLayerH layer, long shapeType);
    void Read(size_t block, OGRLayerH layer, long shapeType);
    void Publish(Block& block, FeatureChunk& chunk);

    ChunkMemory m_memory; // outlives the blocks' chunks
    bool m_started = false;
    LayerSource m_source; // where the readers after the first open the layer
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_nextBlock{0};          // the next block a reader takes
    std::atomic<size_t> m_firstFailed{SIZE_MAX}; // blocks after a failed one are not read
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Block> m_blocks;
    std::vector<std::thread> m_readers;
    // The chunks handed out so far in record order, and where the next one comes from.
    std::vector<const FeatureChunk*> m_order;
    size_t m_orderBlock = 0;
    size_t m_orderNext = 0;
};

} // namespace mo::draw

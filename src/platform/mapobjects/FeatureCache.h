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

/// Features read in record order, with their values. A point layer's chunk keeps the vertex of
/// each feature (every one of them a single point); any other chunk keeps the shapes.
struct FeatureChunk
{
    std::vector<Point> points;
    std::vector<Shape> shapes;
    std::vector<FeatureRecord::Value> values; // one row of columns per feature

    size_t Size() const { return shapes.empty() ? points.size() : shapes.size(); }
};

/// Where more readers of a layer read the whole of it: the layer's shapefile, opened anew by
/// each, with the fields none of the renderers reads.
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

    bool Started() const { return m_started; }
    /// The ranges the features are read in (0 before StartReading); for measuring and tests.
    size_t RangeCount() const { return m_ranges.size(); }
    /// Starts reading the layer's features (its filters already set) on threads of their own.
    /// With a source (the whole layer read, no filter) a larger layer is read in up to ranges
    /// ranges of records at once (0: as many as suit the processors), each on a handle of its
    /// own opened on the source (the cache keeps a copy); the first range is read through
    /// layer. Without a source layer is read by one reader.
    void StartReading(OGRLayerH layer, long shapeType, const LayerSource* source = nullptr, size_t ranges = 0);
    /// The chunk at an index, once it is read: the chunks of the first range, then those of the
    /// next... Null past the last one, after the chunks read before a failure, and for a cache
    /// that reads nothing.
    const FeatureChunk* ChunkAt(size_t index);
    /// Waits for the readers to end (the layer is the caller's again); rethrows what stopped the
    /// first range that failed.
    void Finish();

private:
    struct Range
    {
        GIntBig first = 0; // the first record of the range
        GIntBig end = -1;  // the record after its last; -1: up to the end of the layer
        std::thread reader;
        std::deque<FeatureChunk> chunks; // a deque keeps the chunks in place as it grows
        bool done = false;
        bool failed = false;
        std::exception_ptr failure; // rethrown once, by Finish
    };

    void Run(size_t range, OGRLayerH layer, long shapeType);
    void Read(size_t range, OGRLayerH layer, long shapeType);
    void Publish(Range& range, FeatureChunk& chunk);

    bool m_started = false;
    LayerSource m_source; // where the ranges after the first open the layer
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_firstFailed{SIZE_MAX}; // ranges after a failed one stop
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Range> m_ranges;
    // The chunks handed out so far in record order, and where the next one comes from.
    std::vector<const FeatureChunk*> m_order;
    size_t m_orderRange = 0;
    size_t m_orderNext = 0;
};

} // namespace mo::draw

// Reading a map layer's features for the renderer objects that draw them, in chunks, by one or
// several readers at once.
#include "platform/mapobjects/FeatureCache.h"

#include "platform/mapobjects/MoTypes.h"
#include "platform/mapobjects/OgrShapes.h"

#include <gdal.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace mo::draw {

namespace {

// Small first chunks let drawing start at once; later ones take fewer hand-overs and are large
// enough for huge pages.
constexpr size_t kFirstChunk = 256;
constexpr size_t kLargestChunk = 32768;
// Readers of a layer at once, and the fewest records worth a reader of their own (opening a
// handle and a thread costs about as much as reading a few hundred records).
constexpr size_t kMostRanges = 3;
constexpr GIntBig kLeastPerRange = 4096;

// Readers that suit the processors this process may run on (a container or taskset can allow
// fewer than the machine has): one fewer, leaving one for the drawing.
size_t ReadersForProcessors()
{
    int processors = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        processors = CPU_COUNT(&allowed);
    return static_cast<size_t>(std::clamp(processors - 1, 1, static_cast<int>(kMostRanges)));
}

// Memory first written page by page costs a fault per page; the whole 2 MB pages inside a
// large block are asked for as huge pages, one fault each.
void AdviseHugePages(void* start, size_t bytes)
{
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kHugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

struct RangeDataset
{
    GDALDatasetH handle = nullptr;
    RangeDataset() = default;
    RangeDataset(const RangeDataset&) = delete;
    RangeDataset& operator=(const RangeDataset&) = delete;
    ~RangeDataset()
    {
        if (handle)
            GDALClose(handle);
    }
};

} // namespace

FeatureCache::~FeatureCache()
{
    m_stop = true;
    for (Range& range : m_ranges)
        if (range.reader.joinable())
            range.reader.join();
}

void FeatureCache::StartReading(OGRLayerH layer, long shapeType, const LayerSource* source, size_t ranges)
{
    m_started = true;
    if (source)
        m_source = *source; // the readers may outlive the caller's copy when a drawing stops early
    size_t count = 1;
    GIntBig records = 0;
    // The shapefile driver starts a read at a record by its index, deleted records counted,
    // and counts them all when no filter is set: the ranges split the records by their ids.
    if (source && OGR_L_TestCapability(layer, OLCFastSetNextByIndex)) {
        records = OGR_L_GetFeatureCount(layer, FALSE);
        const GIntBig wanted = static_cast<GIntBig>(ranges ? ranges : ReadersForProcessors());
        count = static_cast<size_t>(std::clamp(records / kLeastPerRange, GIntBig{1}, wanted));
    }
    for (size_t i = 0; i < count; ++i) {
        Range& range = m_ranges.emplace_back();
        range.first = records * static_cast<GIntBig>(i) / static_cast<GIntBig>(count);
        // The last range reads on to the end, whatever the count said.
        range.end = i + 1 < count ? records * static_cast<GIntBig>(i + 1) / static_cast<GIntBig>(count) : -1;
    }
    for (size_t i = 0; i < count; ++i) {
        try {
            m_ranges[i].reader = std::thread([this, i, layer, shapeType] { Run(i, layer, shapeType); });
        } catch (const std::system_error&) {
            Run(i, layer, shapeType); // no thread to be had: the range is read before the drawing goes on
        }
    }
}

void FeatureCache::Run(size_t index, OGRLayerH layer, long shapeType)
{
    Range& range = m_ranges[index];
    std::exception_ptr failure;
    try {
        if (index == 0) {
            Read(index, layer, shapeType);
        } else {
            // OGR handles serve one thread: this range reads through a handle of its own.
            RangeDataset dataset;
            dataset.handle = GDALOpenEx(m_source.path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
            OGRLayerH own = dataset.handle ? GDALDatasetGetLayer(dataset.handle, 0) : nullptr;
            if (!own)
                throw std::runtime_error("\"" + m_source.path + "\" cannot be read");
            std::vector<const char*> ignored;
            for (const std::string& name : m_source.ignored)
                ignored.push_back(name.c_str());
            ignored.push_back(nullptr);
            OGR_L_SetIgnoredFields(own, ignored.data());
            Read(index, own, shapeType);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (failure) {
        range.failed = true;
        range.failure = failure;
        m_firstFailed = std::min(m_firstFailed.load(), index);
    }
    range.done = true;
    m_ready.notify_all();
}

void FeatureCache::Read(size_t index, OGRLayerH layer, long shapeType)
{
    Range& range = m_ranges[index];
    if (range.first == 0)
        OGR_L_ResetReading(layer);
    else if (OGR_L_SetNextByIndex(layer, range.first) != OGRERR_NONE)
        throw std::runtime_error("The records from " + std::to_string(range.first) + " on cannot be read");
    const bool pointLayer = shapeType == moShapeTypePoint;
    const size_t columns = indexes.size();
    // Only the first range's chunks are drawn as soon as they come.
    size_t chunkSize = index == 0 ? kFirstChunk : kLargestChunk;
    FeatureChunk chunk;
    // A chunk's rows are placed once, not moved as the chunk grows (pages never written to
    // are not taken).
    const auto reserve = [&] {
        chunk.values.reserve(chunkSize * columns);
        AdviseHugePages(chunk.values.data(), chunk.values.capacity() * sizeof(FeatureRecord::Value));
        if (pointLayer)
            chunk.points.reserve(chunkSize);
    };
    reserve();
    while (!m_stop && m_firstFailed.load() > index) {
        OGRFeatureH feature = OGR_L_GetNextFeature(layer);
        if (!feature)
            break;
        if (range.end >= 0 && OGR_F_GetFID(feature) >= range.end) {
            OGR_F_Destroy(feature); // the next range's first record
            break;
        }
        if (OGRGeometryH handle = OGR_F_GetGeometryRef(feature)) {
            const OGRGeometry* geometry = OGRGeometry::FromHandle(handle);
            Point point;
            bool kept = true;
            if (pointLayer && chunk.shapes.empty() && detail::PointFromOgr(geometry, point)) {
                chunk.points.push_back(point);
            } else {
                Shape shape = detail::FromOgr(geometry, shapeType);
                kept = !shape.IsEmpty();
                if (kept) {
                    // A feature that is not one point: the chunk keeps shapes from here on,
                    // the points before it made into the shapes FromOgr gives them.
                    for (const Point& vertex : chunk.points) {
                        Shape& made = chunk.shapes.emplace_back(shapeType);
                        made.Parts().push_back(Points{vertex});
                    }
                    chunk.points.clear();
                    chunk.shapes.push_back(std::move(shape));
                }
            }
            for (size_t c = 0; kept && c < columns; ++c) {
                const int field = indexes[c];
                FeatureRecord::Value& value = chunk.values.emplace_back();
                value.isNull = !OGR_F_IsFieldSetAndNotNull(feature, field);
                if (!value.isNull && isInteger[c]) {
                    // The driver's text of an integer is its plain decimal digits.
                    const GIntBig integer = OGR_F_GetFieldAsInteger64(feature, field);
                    char digits[24];
                    const auto end = std::to_chars(digits, digits + sizeof digits, integer).ptr;
                    value.isNumber = true;
                    value.number = static_cast<double>(integer);
                    value.text.assign(digits, end);
                } else if (!value.isNull) {
                    value.isNumber = isNumber[c];
                    value.number = value.isNumber ? OGR_F_GetFieldAsDouble(feature, field) : 0.0;
                    value.text = OGR_F_GetFieldAsString(feature, field);
                }
            }
        }
        OGR_F_Destroy(feature);
        if (chunk.Size() >= chunkSize) {
            Publish(range, chunk);
            chunkSize = std::min(chunkSize * 2, kLargestChunk);
            reserve();
        }
    }
    if (chunk.Size() > 0)
        Publish(range, chunk);
}

void FeatureCache::Publish(Range& range, FeatureChunk& chunk)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    range.chunks.push_back(std::move(chunk));
    chunk = FeatureChunk{};
    m_ready.notify_all();
}

const FeatureChunk* FeatureCache::ChunkAt(size_t index)
{
    if (!m_started)
        return nullptr; // nothing to read
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_order.size() <= index) {
        if (m_orderRange >= m_ranges.size())
            return nullptr;
        const Range& range = m_ranges[m_orderRange];
        if (m_orderNext < range.chunks.size()) {
            m_order.push_back(&range.chunks[m_orderNext++]);
        } else if (!range.done) {
            m_ready.wait(lock);
        } else if (range.failed) {
            m_orderRange = m_ranges.size(); // nothing after the records a failed range read
        } else {
            ++m_orderRange;
            m_orderNext = 0;
        }
    }
    return m_order[index];
}

void FeatureCache::Finish()
{
    for (Range& range : m_ranges)
        if (range.reader.joinable())
            range.reader.join();
    // What stopped the first range that failed is reported once; the ranges after it give
    // nothing anyway.
    std::exception_ptr failure;
    for (Range& range : m_ranges)
        if (range.failure && !failure)
            failure = std::exchange(range.failure, nullptr);
        else
            range.failure = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace mo::draw

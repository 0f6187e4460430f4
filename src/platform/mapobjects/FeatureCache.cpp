// Reading a map layer's features for the renderer objects that draw them, in chunks, by one or
// several readers at once.
#include "platform/mapobjects/FeatureCache.h"

#include "platform/mapobjects/MoTypes.h"
#include "platform/mapobjects/OgrShapes.h"
#include "platform/mapobjects/ReadHandles.h"
#include "platform/win/Processors.h"

#include <gdal.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace mo::draw {

namespace {

// Small first chunks let drawing start at once; later ones take fewer hand-overs.
constexpr size_t kFirstChunk = 256;
constexpr size_t kLargestChunk = 32768;
// The text bytes a chunk makes room for at first for each feature's text, and the most a
// chunk holds (a cell finds its text within 4 GB).
constexpr size_t kTextBytes = 16;
constexpr size_t kMostChunkTexts = size_t{1} << 30;
// Readers of a layer at once, and the fewest records worth a reader of their own (opening a
// handle and a thread costs about as much as reading a few hundred records).
constexpr size_t kMostReaders = 3;
constexpr GIntBig kLeastPerReader = 4096;
constexpr GIntBig kFirstBlockRecords = 4096;
constexpr GIntBig kBlockRecords = 65536;

// Readers that suit the processors this process may run on (a container or taskset can allow
// fewer than the machine has): one fewer, leaving one for the drawing.
size_t ReadersForProcessors()
{
    return static_cast<size_t>(std::clamp(ProcessorsAvailable() - 1, 1, static_cast<int>(kMostReaders)));
}

// The readers of a whole layer of records records, at most wanted.
size_t ReadersOf(GIntBig records, size_t wanted)
{
    return static_cast<size_t>(std::clamp(records / kLeastPerReader, GIntBig{1}, static_cast<GIntBig>(wanted)));
}

} // namespace

ChunkMemory::~ChunkMemory()
{
    for (const Region& region : m_regions)
        munmap(region.start, region.bytes);
}

void* ChunkMemory::Allocate(size_t bytes)
{
    constexpr size_t kHugePage = size_t{2} << 20;
    // A small layer's chunks fit in the first region, of pages taken one by one as they are
    // written; a larger layer's go on in regions of huge pages.
    constexpr size_t kFirstRegion = size_t{4} << 20;
    constexpr size_t kRegion = size_t{64} << 20;
    bytes = (bytes + 63) & ~size_t{63}; // every piece starts on a cache line of its own
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_regions.empty() || m_regions.back().bytes - m_used < bytes) {
        const bool huge = !m_regions.empty() || bytes > kFirstRegion;
        const size_t regionBytes = huge ? std::max(kRegion, (bytes + kHugePage - 1) & ~(kHugePage - 1)) : kFirstRegion;
        // Mapped with room to start on a 2 MB boundary; the rest is given back.
        const size_t mappedBytes = regionBytes + (huge ? kHugePage : 0);
        void* mapped = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        auto* const base = static_cast<std::byte*>(mapped);
        std::byte* start = base;
        if (huge) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(base);
            start += ((address + kHugePage - 1) & ~(kHugePage - 1)) - address;
            if (start > base)
                munmap(base, static_cast<size_t>(start - base));
            std::byte* const end = start + regionBytes;
            if (end < base + mappedBytes)
                munmap(end, static_cast<size_t>(base + mappedBytes - end));
            madvise(start, regionBytes, MADV_HUGEPAGE);
        }
        m_regions.push_back(Region{start, regionBytes});
        m_used = 0;
    }
    void* piece = m_regions.back().start + m_used;
    m_used += bytes;
    return piece;
}

size_t FeatureCache::ReadersFor(GIntBig records) { return ReadersOf(records, ReadersForProcessors()); }

std::vector<GIntBig> FeatureCache::BlockStarts() const
{
    std::vector<GIntBig> starts;
    for (const Block& block : m_blocks)
        starts.push_back(block.first);
    return starts;
}

FeatureCache::~FeatureCache()
{
    m_stop = true;
    for (std::thread& reader : m_readers)
        if (reader.joinable())
            reader.join();
}

void FeatureCache::StartReading(OGRLayerH layer, long shapeType, const LayerSource* source, size_t readers,
                                GIntBig blockRecords)
{
    m_started = true;
    if (source)
        m_source = *source; // the readers may outlive the caller's copy when a drawing stops early
    size_t count = 1;
    size_t blocks = 1;
    GIntBig records = 0;
    // The shapefile driver starts a read at a record by its index, deleted records counted,
    // and counts them all when no filter is set: the blocks split the records by their ids.
    if (source && OGR_L_TestCapability(layer, OLCFastSetNextByIndex)) {
        records = OGR_L_GetFeatureCount(layer, FALSE);
        count = ReadersOf(records, readers ? readers : ReadersForProcessors());
        // Blocks small enough that the readers, taking them in turn, keep ahead of the drawing
        // everywhere, not only in the first part of the layer.
        if (count > 1 && blockRecords > 0)
            blocks = std::max(count, static_cast<size_t>((records + blockRecords - 1) / blockRecords));
    }
    if (count > 1 && blockRecords <= 0) {
        // The drawing draws faster than a reader reads: it goes through the first block as the
        // first reader reads it, then finds the next ones (twice as large each, read at the
        // same time by the other readers) read further ahead.
        for (GIntBig first = 0, size = kFirstBlockRecords; first < records;
             first += size, size = std::min(size * 2, kBlockRecords)) {
            Block& block = m_blocks.emplace_back();
            block.first = first;
            block.end = first + size;
        }
        count = std::min(count, m_blocks.size());
    } else {
        for (size_t i = 0; i < blocks; ++i) {
            Block& block = m_blocks.emplace_back();
            block.first = records * static_cast<GIntBig>(i) / static_cast<GIntBig>(blocks);
            block.end = records * static_cast<GIntBig>(i + 1) / static_cast<GIntBig>(blocks);
        }
    }
    // The last block reads on to the end, whatever the count said.
    m_blocks.back().end = -1;
    m_readers.resize(count);
    for (size_t i = 0; i < count; ++i) {
        try {
            m_readers[i] = std::thread([this, i, layer, shapeType] { Run(i, layer, shapeType); });
        } catch (const std::system_error&) {
            Run(i, layer, shapeType); // no thread to be had: blocks are read before the drawing goes on
        }
    }
}

void FeatureCache::Run(size_t reader, OGRLayerH layer, long shapeType)
{
    detail::ReadLease dataset;
    if (reader > 0) {
        // OGR handles serve one thread: this reader reads through a handle of its own. One that
        // cannot be had leaves the blocks to the other readers (the first always reads).
        dataset = detail::ReadHandles::Process().Lease(m_source.path);
        layer = dataset.Layer();
        if (!layer)
            return;
        std::vector<const char*> ignored;
        for (const std::string& name : m_source.ignored)
            ignored.push_back(name.c_str());
        ignored.push_back(nullptr);
        OGR_L_SetIgnoredFields(layer, ignored.data());
    }
    // Blocks are taken in record order: the drawing, going through them in that order, finds
    // the next one read or being read.
    for (size_t index; !m_stop && (index = m_nextBlock.fetch_add(1)) < m_blocks.size();) {
        if (m_firstFailed.load() < index)
            break;
        std::exception_ptr failure;
        try {
            Read(index, layer, shapeType);
        } catch (...) {
            failure = std::current_exception();
        }
        Block& block = m_blocks[index];
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (failure) {
            block.failed = true;
            block.failure = failure;
            m_firstFailed = std::min(m_firstFailed.load(), index);
        }
        block.done = true;
        m_ready.notify_all();
    }
}

void FeatureCache::Read(size_t index, OGRLayerH layer, long shapeType)
{
    Block& block = m_blocks[index];
    if (block.first == 0)
        OGR_L_ResetReading(layer);
    else if (OGR_L_SetNextByIndex(layer, block.first) != OGRERR_NONE)
        throw std::runtime_error("The records from " + std::to_string(block.first) + " on cannot be read");
    const bool pointLayer = shapeType == moShapeTypePoint;
    const size_t columns = indexes.size();
    // How each column's value is had: straight from the feature's own field where the field's
    // type gives it as the driver's calls would (their texts of integers are plain decimal
    // digits, which a cell makes when asked for), through those calls otherwise.
    enum class Kind
    {
        kInteger,
        kInteger64,
        kAnyInteger,
        kReal,
        kAnyNumber,
        kString,
        kAnyText,
    };
    std::vector<Kind> kinds(columns);
    size_t textColumns = 0;
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (size_t c = 0; c < columns; ++c) {
        const OGRFieldType type = OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, indexes[c]));
        if (isInteger[c])
            kinds[c] = type == OFTInteger ? Kind::kInteger : type == OFTInteger64 ? Kind::kInteger64 : Kind::kAnyInteger;
        else if (isNumber[c])
            kinds[c] = type == OFTReal ? Kind::kReal : Kind::kAnyNumber;
        else
            kinds[c] = type == OFTString ? Kind::kString : Kind::kAnyText;
        textColumns += isInteger[c] ? 0 : 1;
    }
    // Only the first block's chunks start small: its first ones are drawn as soon as they come.
    size_t chunkSize = index == 0 ? kFirstChunk : kLargestChunk;
    FeatureChunk chunk(&m_memory);
    // A chunk's rows are placed once, not moved as the chunk grows (pages never written to
    // are not taken).
    const auto reserve = [&] {
        chunk.values.reserve(chunkSize * columns);
        chunk.texts.reserve(chunkSize * textColumns * kTextBytes);
        if (pointLayer)
            chunk.points.reserve(chunkSize);
    };
    const auto addText = [&chunk](FeatureRecord::Cell& cell, const char* text) {
        cell.text = static_cast<std::uint32_t>(chunk.texts.size());
        chunk.texts.insert(chunk.texts.end(), text, text + std::strlen(text) + 1);
    };
    reserve();
    while (!m_stop && m_firstFailed.load() > index) {
        OGRFeatureH feature = OGR_L_GetNextFeature(layer);
        if (!feature)
            break;
        if (block.end >= 0 && OGR_F_GetFID(feature) >= block.end) {
            OGR_F_Destroy(feature); // the next block's first record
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
                FeatureRecord::Cell& cell = chunk.values.emplace_back();
                const OGRField* raw = OGR_F_GetRawFieldRef(feature, field);
                if (OGR_RawField_IsUnset(raw) || OGR_RawField_IsNull(raw))
                    continue; // null
                switch (kinds[c]) {
                case Kind::kInteger:
                    cell.integer = raw->Integer;
                    break;
                case Kind::kInteger64:
                    cell.integer = raw->Integer64;
                    break;
                case Kind::kAnyInteger:
                    cell.integer = OGR_F_GetFieldAsInteger64(feature, field);
                    break;
                case Kind::kReal:
                case Kind::kAnyNumber:
                    cell.number = kinds[c] == Kind::kReal ? raw->Real : OGR_F_GetFieldAsDouble(feature, field);
                    addText(cell, OGR_F_GetFieldAsString(feature, field));
                    break;
                case Kind::kString:
                    addText(cell, raw->String ? raw->String : "");
                    break;
                case Kind::kAnyText:
                    addText(cell, OGR_F_GetFieldAsString(feature, field));
                    break;
                }
                cell.kind = isInteger[c]  ? FeatureRecord::Cell::kInteger
                            : isNumber[c] ? FeatureRecord::Cell::kNumber
                                          : FeatureRecord::Cell::kText;
            }
        }
        OGR_F_Destroy(feature);
        if (chunk.Size() >= chunkSize || chunk.texts.size() >= kMostChunkTexts) {
            Publish(block, chunk);
            chunkSize = std::min(chunkSize * 2, kLargestChunk);
            reserve();
        }
    }
    if (chunk.Size() > 0)
        Publish(block, chunk);
}

void FeatureCache::Publish(Block& block, FeatureChunk& chunk)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    block.chunks.push_back(std::move(chunk));
    chunk = FeatureChunk(&m_memory);
    m_ready.notify_all();
}

const FeatureChunk* FeatureCache::ChunkAt(size_t index)
{
    if (!m_started)
        return nullptr; // nothing to read
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_order.size() <= index) {
        if (m_orderBlock >= m_blocks.size())
            return nullptr;
        const Block& block = m_blocks[m_orderBlock];
        if (m_orderNext < block.chunks.size()) {
            m_order.push_back(&block.chunks[m_orderNext++]);
        } else if (!block.done) {
            m_ready.wait(lock);
        } else if (block.failed) {
            m_orderBlock = m_blocks.size(); // nothing after the records a failed block read
        } else {
            ++m_orderBlock;
            m_orderNext = 0;
        }
    }
    return m_order[index];
}

void FeatureCache::Finish()
{
    for (std::thread& reader : m_readers)
        if (reader.joinable())
            reader.join();
    // What stopped the first block that failed is reported once; the blocks after it give
    // nothing anyway.
    std::exception_ptr failure;
    for (Block& block : m_blocks)
        if (block.failure && !failure)
            failure = std::exchange(block.failure, nullptr);
        else
            block.failure = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace mo::draw

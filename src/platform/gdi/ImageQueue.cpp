// Records queued on images and drawn in batches by worker threads, each owning a band of rows.
//
// Every worker walks every batch in order and draws each record whose ink box meets its band,
// restricted to its rows. The pixels of a band then depend only on the records that touch them,
// in order, so the image comes out as drawing the records one by one makes it. While batches
// are drawn the image's pixels are lent to the workers (moved into the queue's canvas) and the
// producer goes on filling the next batch; anything that reads or writes the image's pixels
// takes them back first, and draws what is still queued.
//
// A metafile of shapes played onto an image waits as one entry (the metafile, where it goes and
// the clip); each worker moves its records into place as PlayEnhMetaFile would and draws those
// that meet its band, so the producer does not copy every record of every symbol it plays.
#include "platform/gdi/DeviceContext.h"
#include "platform/win/Processors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <thread>
#include <utility>

namespace gdi_detail {

namespace {

// A record, or the records of a played metafile, waiting to be drawn. A played metafile only
// reads the members before the record, which come first so that it reads fewer cache lines.
struct QueuedRecord
{
    explicit QueuedRecord(Record&& r) : record(std::move(r)) {}
    QueuedRecord(const MetafileData* data, const PlayMapping& m, const SharedClip* c) : played(data), mapping(m), clip(c)
    {
    }
    // A played metafile, held by the batch, moved by the mapping, its records clipped by clip
    // (held by the batch too).
    const MetafileData* played = nullptr;
    PlayMapping mapping;
    const SharedClip* clip = nullptr;
    Record record; // none for a played metafile
};

// Entries of one image, drawn together. The played metafiles and their clips are held here,
// each once for the entries near one another that share it: taking and letting go of one for
// each entry, on the producer and then on a worker, makes the two threads fight over its count.
struct Batch
{
    std::vector<QueuedRecord> entries;
    // The ink box of each entry (of all the records of a played metafile), worked out once by
    // the producer. Every worker looks through all of them, and only at the entries whose box
    // meets its band: kept apart from the entries, they take a fraction of the memory to read.
    std::vector<RECT> boxes;
    size_t records = 0; // the records of the entries, those of played metafiles each
    std::vector<std::shared_ptr<const MetafileData>> metafiles;
    std::deque<SharedClip> clips; // the entries point at them: a deque does not move them

    /// Adds an entry with its ink box; neither when either cannot be added (memory).
    template <typename... Made>
    void Add(const RECT& box, Made&&... made)
    {
        boxes.push_back(box);
        try {
            entries.emplace_back(std::forward<Made>(made)...);
        } catch (...) {
            boxes.pop_back();
            throw;
        }
    }

    void Clear()
    {
        entries.clear();
        boxes.clear();
        records = 0;
        metafiles.clear();
        clips.clear();
    }
};

// Fewer queued records than this are drawn on the thread that wants the pixels: handing them to
// the workers costs more than drawing them.
constexpr size_t kDrawnAtOnce = 64;
constexpr size_t kDefaultBatch = 4096;
constexpr int kMostThreads = 8;

// A whole number, at least `least`, given by an environment setting; nothing when it is unset or
// not such a number.
std::optional<long> CountSetting(const char* name, long least)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (!end || *end != '\0' || n < least)
        return std::nullopt;
    return n;
}

int DefaultThreads()
{
    if (const std::optional<long> n = CountSetting("LITHOSCAPE_RASTER_THREADS", 0))
        return static_cast<int>(std::min<long>(*n, 64));
    return std::clamp(ProcessorsAvailable() - 1, 0, kMostThreads);
}

// One batch of one image's records, drawn band by band.
struct Job
{
    PixelImage* canvas = nullptr;
    Batch* batch = nullptr;
};

// Draws the part of a record's ink box within rows [top, bottom).
void DrawRows(PixelImage& canvas, const Record& record, RECT box, LONG top, LONG bottom)
{
    box.top = std::max(box.top, top);
    box.bottom = std::min(box.bottom, bottom);
    if (box.top >= box.bottom)
        return;
    try {
        RenderOnImageIn(canvas, record, box);
    } catch (...) {
        // A record that cannot be drawn (memory) leaves its pixels as they were; the others
        // are still drawn.
    }
}

// A worker's record the records of played metafiles are moved into, with the box of its clip.
struct MovedRecord
{
    Record record; // only ever holds a shape: played metafiles hold shapes alone
    RECT clipBox{};
};

// Draws what a queued entry with ink box box puts on rows [top, bottom): its record, or each
// record of a played metafile moved as PlayEnhMetaFile moves it, with the ink box Draw would
// have queued it with. moved is the thread's record to move them into.
void DrawQueued(PixelImage& canvas, const QueuedRecord& queued, const RECT& box, LONG top, LONG bottom, MovedRecord& moved)
{
    if (!queued.played) {
        DrawRows(canvas, queued.record, box, top, bottom);
        return;
    }
    // Kept from one entry to the next: the entries of a drawing mostly share one clip, and
    // every worker taking and letting go of it each time costs more than drawing a symbol.
    // A clip never changes, so neither does its box.
    if (!moved.record.clip.Same(*queued.clip)) {
        moved.record.clip = *queued.clip;
        if (moved.record.clip)
            moved.clipBox = ClipBox(moved.record.clip);
    }
    const RECT* clipBox = moved.record.clip ? &moved.clipBox : nullptr;
    auto& shape = std::get<ShapeRecord>(moved.record.item);
    for (const Record& original : queued.played->records) {
        RECT bounds;
        try {
            bounds = queued.mapping.MoveShape(std::get<ShapeRecord>(original.item), shape);
        } catch (...) {
            continue; // as a record that cannot be drawn
        }
        RECT recordBox;
        if (ImageInkBox(canvas, bounds, clipBox, recordBox))
            DrawRows(canvas, moved.record, recordBox, top, bottom);
    }
}

// The thread's record to move played records into: the paths of the moved records take the
// memory of the ones before. A thread's own variable costs a call in a shared library, and
// where it is reached inline the compiler makes that call again for every use; reached through
// this function it is found once.
[[gnu::noinline]] MovedRecord& ThreadMovedRecord()
{
    thread_local MovedRecord moved;
    return moved;
}

// Draws what the entries of a batch put on rows [top, bottom).
void DrawQueued(PixelImage& canvas, const Batch& batch, LONG top, LONG bottom)
{
    MovedRecord& scratch = ThreadMovedRecord();
    const size_t count = batch.entries.size();
    auto meets = [&batch, top, bottom](size_t i) { return batch.boxes[i].top < bottom && batch.boxes[i].bottom > top; };
    size_t next = 0;
    while (next < count && !meets(next))
        ++next;
    while (next < count) {
        const size_t i = next;
        // The entries a band draws lie apart, and were written on the producer's processor:
        // the next one is asked for while this one is drawn.
        for (++next; next < count && !meets(next); ++next) {
        }
        if (next < count) {
            const char* const entry = reinterpret_cast<const char*>(&batch.entries[next]);
            for (size_t line = 0; line < sizeof(QueuedRecord); line += 64)
                __builtin_prefetch(entry + line);
        }
        DrawQueued(canvas, batch.entries[i], batch.boxes[i], top, bottom, scratch);
    }
}

void DrawBand(const Job& job, int band, int bands)
{
    PixelImage& canvas = *job.canvas;
    const LONG top = static_cast<LONG>(static_cast<long long>(canvas.height) * band / bands);
    const LONG bottom = static_cast<LONG>(static_cast<long long>(canvas.height) * (band + 1) / bands);
    if (top >= bottom)
        return;
    DrawQueued(canvas, *job.batch, top, bottom);
}

// The worker threads. Batches are drawn in the order they are handed over; each worker goes
// through them at its own pace, so a band with much to draw in one batch catches up in the
// next ones, and the producer waits only when too many batches are outstanding.
class Workers
{
public:
    static Workers& Get()
    {
        static Workers* workers = [] {
            auto* made = new Workers; // threads are left running when the process ends
            pthread_atfork(&Workers::BeforeFork, &Workers::AfterForkInParent, &Workers::AfterForkInChild);
            return made;
        }();
        return *workers;
    }

    int Count()
    {
        int count = m_count.load(std::memory_order_relaxed);
        if (count < 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_count < 0)
                m_count = DefaultThreads();
            count = m_count;
        }
        return count;
    }

    void SetCount(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_finished == m_submitted; });
        Stop(lock);
        m_count = count < 0 ? DefaultThreads() : count;
    }

    /// Hands a batch over; the ticket Wait takes. Batches are finished in the order of their
    /// tickets.
    std::uint64_t Submit(const Job& job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_submitted - m_finished < kMostBatches; });
        if (m_count < 0)
            m_count = DefaultThreads();
        if (static_cast<int>(m_threads.size()) != m_count) {
            // Bands are fixed while batches are outstanding.
            m_done.wait(lock, [this] { return m_finished == m_submitted; });
            Stop(lock);
            for (int band = 0; band < m_count; ++band)
                m_threads.emplace_back([this, band, next = m_submitted + 1] { Run(band, next); });
        }
        const std::uint64_t ticket = ++m_submitted;
        if (m_threads.empty()) {
            // No workers: the batch is drawn here.
            lock.unlock();
            DrawBand(job, 0, 1);
            job.batch->Clear();
            lock.lock();
            m_finished = ticket;
            return ticket;
        }
        m_jobs.push_back(Outstanding{job, static_cast<int>(m_threads.size()), static_cast<int>(m_threads.size())});
        m_wake.notify_all();
        return ticket;
    }

    void Wait(std::uint64_t ticket)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this, ticket] { return m_finished >= ticket; });
    }

    std::uint64_t Finished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }

    size_t settles = 0;

private:
    static constexpr std::uint64_t kMostBatches = 8;

    struct Outstanding
    {
        Job job;
        int bands = 0;
        int remaining = 0;
    };

    void Run(int band, std::uint64_t next)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || m_submitted >= next; });
            if (m_stopping)
                return;
            // The first outstanding batch has the ticket m_finished + 1.
            const Outstanding outstanding = m_jobs[static_cast<size_t>(next - m_finished - 1)];
            lock.unlock();
            DrawBand(outstanding.job, band, outstanding.bands);
            lock.lock();
            if (--m_jobs[static_cast<size_t>(next - m_finished - 1)].remaining == 0) {
                // Every worker finished the batches before this one first. The last one lets
                // the records go (the producer would otherwise, when it takes the vector back);
                // no other worker can finish a later batch meanwhile, as this one has not.
                lock.unlock();
                outstanding.job.batch->Clear();
                lock.lock();
                m_jobs.pop_front();
                m_finished = next;
                m_done.notify_all();
            }
            ++next;
        }
    }

    // A child process has none of the threads: it forks with nothing outstanding, and makes
    // threads of its own when it draws.
    static void BeforeFork()
    {
        Workers& w = Get();
        std::unique_lock<std::mutex> lock(w.m_mutex);
        w.m_done.wait(lock, [&w] { return w.m_finished == w.m_submitted; });
        lock.release();
    }
    static void AfterForkInParent() { Get().m_mutex.unlock(); }
    static void AfterForkInChild()
    {
        Workers& w = Get();
        // The threads are the parent's: their handles are let go, never joined.
        new std::vector<std::thread>(std::move(w.m_threads));
        w.m_threads.clear();
        // Made again without being destroyed: the parent's waiters are counted in them, and
        // destroying them would wait for those.
        new (&w.m_wake) std::condition_variable;
        new (&w.m_done) std::condition_variable;
        w.m_mutex.unlock();
    }

    void Stop(std::unique_lock<std::mutex>& lock)
    {
        m_stopping = true;
        m_wake.notify_all();
        std::vector<std::thread> threads = std::move(m_threads);
        m_threads.clear();
        lock.unlock();
        for (auto& t : threads)
            t.join();
        lock.lock();
        m_stopping = false;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_count{-1}; // -1: not read yet
    bool m_stopping = false;
    std::deque<Outstanding> m_jobs; // tickets m_finished + 1 to m_submitted
    std::uint64_t m_submitted = 0, m_finished = 0;
};

size_t& BatchSize()
{
    static size_t size = [] {
        const std::optional<long> n = CountSetting("LITHOSCAPE_RASTER_BATCH", 1);
        return n ? static_cast<size_t>(*n) : kDefaultBatch;
    }();
    return size;
}

} // namespace

// The records of one image waiting to be drawn, and the batches being drawn.
class ImageQueue
{
public:
    Batch waiting;
    PixelImage canvas; // the image's pixels while the workers draw on them

    /// Puts a record in the queue.
    void Queue(const PixelImage& image, Record&& record, const RECT& box)
    {
        waiting.Add(box, std::move(record));
        Queued(image, 1);
    }

    /// Puts a played metafile in the queue.
    void Queue(const PixelImage& image, const std::shared_ptr<const MetafileData>& data, const PlayMapping& mapping,
               const SharedClip& clip, const RECT& box)
    {
        // Symbols of a few kinds take turns: the last few held are looked through.
        const auto recent = waiting.metafiles.end() - std::min<std::ptrdiff_t>(8, std::ssize(waiting.metafiles));
        if (std::find(recent, waiting.metafiles.end(), data) == waiting.metafiles.end())
            waiting.metafiles.push_back(data);
        if (waiting.clips.empty() || !waiting.clips.back().Same(clip))
            waiting.clips.push_back(clip);
        waiting.Add(box, data.get(), mapping, &waiting.clips.back());
        Queued(image, data->records.size());
    }

    /// Waits for the batches being drawn and gives their pixels back to the image.
    void TakeBack(const PixelImage& image)
    {
        if (!m_lent)
            return;
        Workers::Get().Wait(m_last);
        m_lent = false;
        m_sent.clear();
        image.m_pixels.swap(canvas.m_pixels);
        // Only a single band covers a whole image, and a fill of all of it may leave it one colour.
        image.m_uniform = canvas.m_uniform;
        canvas.m_uniform.reset();
    }

    /// Hands what is waiting to the workers.
    void HandOver(const PixelImage& image)
    {
        if (!m_lent) {
            image.WriteOut();
            canvas.width = image.width;
            canvas.height = image.height;
            canvas.mono = image.mono;
            canvas.m_pixels.swap(image.m_pixels);
            m_lent = true;
        }
        // Batches drawn already are let go here, where their records were made.
        // The vector of one of them takes the next records, so that it is not grown again.
        const std::uint64_t finished = Workers::Get().Finished();
        std::unique_ptr<Batch> spare;
        while (!m_sent.empty() && m_sent.front().first <= finished) {
            spare = std::move(m_sent.front().second); // emptied by the workers
            m_sent.pop_front();
        }
        auto batch = std::make_unique<Batch>(std::move(waiting));
        waiting.Clear();
        if (spare) {
            std::swap(waiting, *spare);
        } else {
            waiting.entries.reserve(batch->entries.size());
            waiting.boxes.reserve(batch->boxes.size());
        }
        m_last = Workers::Get().Submit(Job{&canvas, batch.get()});
        m_sent.emplace_back(m_last, std::move(batch));
    }

private:
    void Queued(const PixelImage& image, size_t records)
    {
        waiting.records += records;
        image.m_queued = true;
        // A played metafile counts once: handing a batch over costs the producer about as
        // much as queueing a few thousand entries, whatever they draw.
        if (waiting.entries.size() >= std::max<size_t>(1, BatchSize()))
            HandOver(image);
    }

    bool m_lent = false;       // the canvas holds the pixels
    std::uint64_t m_last = 0;  // ticket of the last batch handed over
    std::deque<std::pair<std::uint64_t, std::unique_ptr<Batch>>> m_sent;
};

void PixelImage::Draw(Record&& record, const RECT* bounds)
{
    // A background covers everything before it: nothing queued needs drawing, and the image
    // may keep only its colour.
    if (FillsWholeImage(*this, record)) {
        if (m_queued)
            Drop();
        RenderOnImage(*this, record);
        return;
    }
    // An image still in one colour is drawn on at once, so that what leaves it so (a fill in
    // its colour) writes nothing; so is every record when there are no workers.
    if (!m_queued && (m_uniform || Workers::Get().Count() == 0)) {
        RenderOnImage(*this, record);
        return;
    }
    RECT box;
    if (!(bounds ? ImageInkBox(*this, *bounds, record.clip, box) : ImageInkBox(*this, record, box)))
        return;
    // Workers read the pixels a record carries at once: they are written out here.
    if (auto* blt = std::get_if<ImageRecord>(&record.item))
        blt->image.WriteOut();
    if (!m_queue)
        m_queue.reset(new ImageQueue);
    m_queue->Queue(*this, std::move(record), box);
}

bool PixelImage::DrawPlayed(const std::shared_ptr<const MetafileData>& data, const PlayMapping& mapping, const SharedClip& clip)
{
    // Draw would put the first record on at once.
    if (!data->hull || (!m_queued && (m_uniform || Workers::Get().Count() == 0)))
        return false;
    // The hull moved as the records are bounds them all (moving keeps the order of the
    // coordinates, and the widest pen stays the widest); a pixel more on every side is margin.
    thread_local Record hull;
    hull.item = *data->hull;
    mapping.Move(hull);
    auto& shape = std::get<ShapeRecord>(hull.item);
    if (shape.path.empty())
        return true; // nothing is drawn
    shape.path[0].x[0] -= 1;
    shape.path[0].y[0] -= 1;
    shape.path[1].x[0] += 1;
    shape.path[1].y[0] += 1;
    // A record may fill the whole image only where the hull covers it; Draw then forgets what
    // is queued and keeps the image in one colour, so such a play goes that road.
    const RECT bounds = RecordBounds(hull);
    if (bounds.left <= 0 && bounds.top <= 0 && bounds.right >= width - 1 && bounds.bottom >= height - 1)
        return false;
    if (!hull.clip.Same(clip))
        hull.clip = clip; // kept for the next play, most often under the same clip
    RECT box;
    if (!ImageInkBox(*this, bounds, hull.clip, box))
        return true; // no record touches the image
    if (!m_queue)
        m_queue.reset(new ImageQueue);
    m_queue->Queue(*this, data, mapping, clip, box);
    return true;
}

void PixelImage::Settle() const
{
    ImageQueue& queue = *m_queue;
    ++Workers::Get().settles;
    queue.TakeBack(*this);
    if (!queue.waiting.entries.empty()) {
        if (queue.waiting.records >= kDrawnAtOnce) {
            queue.HandOver(*this);
            queue.TakeBack(*this);
        } else {
            // Drawn here; the image must not come back to its queue while they are.
            Batch batch = std::move(queue.waiting);
            queue.waiting.Clear();
            m_queued = false;
            auto& image = const_cast<PixelImage&>(*this);
            DrawQueued(image, batch, 0, height);
            batch.Clear();
            std::swap(queue.waiting, batch); // keeps the memory for the next records
        }
    }
    m_queued = false;
}

void PixelImage::Drop() const
{
    m_queue->TakeBack(*this);
    m_queue->waiting.Clear();
    m_queued = false;
}

PixelImage::PixelImage(const PixelImage& other)
    : width(other.width), height(other.height), mono(other.mono), m_uniform(other.Uniform())
{
    if (!m_uniform)
        m_pixels = other.m_pixels;
}

PixelImage::PixelImage(PixelImage&& other) noexcept
{
    *this = std::move(other);
}

PixelImage& PixelImage::operator=(const PixelImage& other)
{
    if (this == &other)
        return *this;
    if (m_queued)
        Drop();
    width = other.width;
    height = other.height;
    mono = other.mono;
    m_uniform = other.Uniform();
    if (m_uniform)
        m_pixels.clear();
    else
        m_pixels = other.m_pixels;
    return *this;
}

PixelImage& PixelImage::operator=(PixelImage&& other) noexcept
{
    if (this == &other)
        return *this;
    if (m_queued)
        Drop();
    if (other.m_queued)
        other.Settle();
    width = other.width;
    height = other.height;
    mono = other.mono;
    m_uniform = other.m_uniform;
    m_pixels = std::move(other.m_pixels);
    return *this;
}

PixelImage::~PixelImage()
{
    // The workers may still be drawing on the pixels lent to them.
    if (m_queue)
        m_queue->TakeBack(*this);
}

void PixelImage::QueueDeleter::operator()(ImageQueue* queue) const { delete queue; }

void SetRasterThreads(int count) { Workers::Get().SetCount(count); }

int RasterThreads() { return Workers::Get().Count(); }

void SetRasterBatch(size_t records) { BatchSize() = std::max<size_t>(1, records); }

size_t RasterBatch() { return BatchSize(); }

size_t RasterSettles() { return Workers::Get().settles; }

} // namespace gdi_detail

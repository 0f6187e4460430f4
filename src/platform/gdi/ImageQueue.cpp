// Records queued on images and drawn in batches by worker threads, each owning a band of rows.
//
// A batch is drawn by every worker at once: each walks the whole batch in order and draws every
// record whose ink box meets its band, restricted to its rows. The pixels of a band then depend
// only on the records that touch them, in order, so the image comes out as drawing the records
// one by one makes it. While a batch is drawn its pixels are lent to the workers (moved into the
// queue's canvas) and the producer goes on filling the next batch; anything that reads or writes
// the image's pixels takes them back first, and draws what is still queued.
#include "platform/gdi/DeviceContext.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace gdi_detail {

namespace {

struct QueuedRecord
{
    Record record;
    RECT box; // the ink box, worked out once by the producer
};

// Fewer queued records than this are drawn on the thread that wants the pixels: handing them to
// the workers costs more than drawing them.
constexpr size_t kDrawnAtOnce = 64;
constexpr size_t kDefaultBatch = 4096;
constexpr int kMostThreads = 8;

int DefaultThreads()
{
    if (const char* value = std::getenv("LITHOSCAPE_RASTER_THREADS"); value && *value) {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end && *end == '\0' && n >= 0)
            return static_cast<int>(std::min<long>(n, 64));
    }
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors - 1, 0, kMostThreads);
}

// One batch of one image's records, drawn band by band.
struct Job
{
    PixelImage* canvas = nullptr;
    const std::vector<QueuedRecord>* records = nullptr;
};

void DrawBand(const Job& job, int band, int bands)
{
    PixelImage& canvas = *job.canvas;
    const LONG top = static_cast<LONG>(static_cast<long long>(canvas.height) * band / bands);
    const LONG bottom = static_cast<LONG>(static_cast<long long>(canvas.height) * (band + 1) / bands);
    if (top >= bottom)
        return;
    for (const QueuedRecord& queued : *job.records) {
        RECT box = queued.box;
        box.top = std::max(box.top, top);
        box.bottom = std::min(box.bottom, bottom);
        if (box.top >= box.bottom)
            continue;
        try {
            RenderOnImageIn(canvas, queued.record, box);
        } catch (...) {
            // A record that cannot be drawn (memory) leaves its pixels as they were; the
            // others are still drawn.
        }
    }
}

// The worker threads; one batch at a time, in the order they are handed over.
class Workers
{
public:
    static Workers& Get()
    {
        static Workers* workers = new Workers; // threads are left running when the process ends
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
        m_done.wait(lock, [this] { return m_remaining == 0; });
        m_stopping = true;
        m_wake.notify_all();
        std::vector<std::thread> threads = std::move(m_threads);
        lock.unlock();
        for (auto& t : threads)
            t.join();
        lock.lock();
        m_threads.clear();
        m_stopping = false;
        m_count = count < 0 ? DefaultThreads() : count;
    }

    /// Hands a batch over; the ticket Wait takes.
    std::uint64_t Submit(const Job& job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_remaining == 0; });
        if (m_count < 0)
            m_count = DefaultThreads();
        while (static_cast<int>(m_threads.size()) < m_count) {
            const int band = static_cast<int>(m_threads.size());
            const std::uint64_t seen = m_submitted;
            m_threads.emplace_back([this, band, seen] { Run(band, seen); });
        }
        ++m_submitted;
        if (m_threads.empty()) {
            // No workers (any more): the batch is drawn here.
            lock.unlock();
            DrawBand(job, 0, 1);
            lock.lock();
            m_finished = std::max(m_finished, m_submitted);
            return m_submitted;
        }
        m_job = job;
        m_bands = static_cast<int>(m_threads.size());
        m_remaining = m_bands;
        m_wake.notify_all();
        return m_submitted;
    }

    void Wait(std::uint64_t ticket)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this, ticket] { return m_finished >= ticket; });
    }

    size_t settles = 0;

private:
    void Run(int band, std::uint64_t seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || m_submitted != seen; });
            if (m_stopping)
                return;
            seen = m_submitted;
            const Job job = m_job;
            const int bands = m_bands;
            lock.unlock();
            DrawBand(job, band, bands);
            lock.lock();
            if (--m_remaining == 0) {
                m_finished = seen;
                m_done.notify_all();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_count{-1}; // -1: not read yet
    bool m_stopping = false;
    Job m_job;
    int m_bands = 0;
    int m_remaining = 0;
    std::uint64_t m_submitted = 0, m_finished = 0;
};

size_t& BatchSize()
{
    static size_t size = kDefaultBatch;
    return size;
}

} // namespace

// The records of one image waiting to be drawn, and the batch being drawn.
class ImageQueue
{
public:
    std::vector<QueuedRecord> waiting;
    std::vector<QueuedRecord> drawing;
    PixelImage canvas;       // the image's pixels while the workers draw on them
    std::uint64_t ticket = 0; // of the batch being drawn; 0 when none is

    /// Waits for the batch being drawn and gives its pixels back to the image.
    void TakeBack(const PixelImage& image)
    {
        if (!ticket)
            return;
        Workers::Get().Wait(ticket);
        ticket = 0;
        image.m_pixels.swap(canvas.m_pixels);
        // Only a single band covers a whole image, and a fill of all of it may leave it one colour.
        image.m_uniform = canvas.m_uniform;
        canvas.m_uniform.reset();
        drawing.clear();
    }

    /// Hands what is waiting to the workers.
    void HandOver(const PixelImage& image)
    {
        TakeBack(image);
        image.WriteOut();
        canvas.width = image.width;
        canvas.height = image.height;
        canvas.mono = image.mono;
        canvas.m_pixels.swap(image.m_pixels);
        drawing.swap(waiting);
        waiting.clear();
        ticket = Workers::Get().Submit(Job{&canvas, &drawing});
    }
};

void PixelImage::Draw(Record&& record)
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
    if (!ImageInkBox(*this, record, box))
        return;
    // Workers read the pixels a record carries at once: they are written out here.
    if (auto* blt = std::get_if<ImageRecord>(&record.item))
        blt->image.WriteOut();
    if (!m_queue)
        m_queue.reset(new ImageQueue);
    m_queue->waiting.push_back(QueuedRecord{std::move(record), box});
    m_queued = true;
    if (m_queue->waiting.size() >= std::max<size_t>(1, BatchSize()))
        m_queue->HandOver(*this);
}

void PixelImage::Settle() const
{
    ImageQueue& queue = *m_queue;
    queue.TakeBack(*this);
    if (!queue.waiting.empty()) {
        ++Workers::Get().settles;
        if (queue.waiting.size() >= kDrawnAtOnce) {
            queue.HandOver(*this);
            queue.TakeBack(*this);
        } else {
            // Drawn here; the image must not come back to its queue while they are.
            std::vector<QueuedRecord> records = std::move(queue.waiting);
            queue.waiting.clear();
            m_queued = false;
            auto& image = const_cast<PixelImage&>(*this);
            for (const QueuedRecord& queued : records)
                RenderOnImageIn(image, queued.record, queued.box);
            records.clear();
            queue.waiting.swap(records); // keeps the memory for the next records
        }
    }
    m_queued = false;
}

void PixelImage::Drop() const
{
    m_queue->TakeBack(*this);
    m_queue->waiting.clear();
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

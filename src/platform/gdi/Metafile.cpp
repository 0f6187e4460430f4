// Enhanced metafiles: recording contexts, our file format, playback onto any context.
//
// File layout (little-endian): the 8 bytes "LSEMF\0\1\0"; bounds (4 x int32, device pixels,
// inclusive), frame (4 x int32, 0.01 mm), dpi x and y, device width and height (int32 each);
// the record count (uint32); then each record: kind (uint8: 1 shape, 2 text, 3 image), a clip
// flag (uint8) with, when set, a rectangle count (uint32) and the rectangles, then the
// record's fields as WriteRecord lists them.
#include "platform/gdi/DeviceContext.h"
#include "platform/win/WholeFileReplace.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace gdi_detail {

namespace {

// Holds zero bytes, so it is written and compared by its size; string functions would stop at the
// first zero.
constexpr char kMagic[8] = {'L', 'S', 'E', 'M', 'F', '\0', '\1', '\0'};

// Maps handles to metafiles. The mutex guards both the map and the next number. The data is
// shared, so a metafile taken from here stays alive for its holder after its entry is erased.
struct MetafileTable
{
    std::mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<MetafileData>> files;
    // Starts above zero, so a null handle never names a metafile.
    std::uintptr_t next = 0x100;
};

MetafileTable& Metafiles()
{
    // Never destroyed, so code that runs while static objects are torn down can still look up or
    // delete metafiles.
    static MetafileTable* table = new MetafileTable; // lives until the process ends
    return *table;
}

// Builds the file's bytes in memory. Numbers are put down byte by byte, so the result does not
// depend on the machine's byte order. Each method has a counterpart in Reader that must take the
// same fields in the same order.
class Writer
{
public:
    std::vector<std::uint8_t> bytes;
    void U8(std::uint8_t v) { bytes.push_back(v); }
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    // Writes the bit pattern of the double, low half first, so finite values come back exactly.
    void F64(double v)
    {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        U32(static_cast<std::uint32_t>(u));
        U32(static_cast<std::uint32_t>(u >> 32));
    }
    void Rect(const RECT& r)
    {
        I32(r.left);
        I32(r.top);
        I32(r.right);
        I32(r.bottom);
    }
    // Takes 14 bytes: 4 + 1 + 4 + 1 + 4.
    void PaintOf(const Paint& p)
    {
        U32(p.color);
        U8(p.hatched);
        I32(p.hatch);
        U8(p.opaque);
        U32(p.background);
    }
};

// Reads what Writer wrote. A read past the end returns zero, moves nothing and clears ok, which is
// never set again; callers can therefore read a run of fields and check ok once afterwards. The
// bytes are only referred to and must outlive the reader.
class Reader
{
public:
    explicit Reader(const std::vector<std::uint8_t>& b) : m_bytes(b) {}
    bool ok = true;
    std::uint8_t U8()
    {
        if (m_pos + 1 > m_bytes.size()) {
            ok = false;
            return 0;
        }
        return m_bytes[m_pos++];
    }
    std::uint32_t U32()
    {
        if (m_pos + 4 > m_bytes.size()) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(m_bytes[m_pos++]) << (8 * i);
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    double F64()
    {
        // The declarators are initialised from left to right, so the low half is read first, as
        // F64 of Writer put it down.
        const std::uint64_t lo = U32(), hi = U32();
        const std::uint64_t u = lo | (hi << 32);
        double v;
        std::memcpy(&v, &u, 8);
        // Infinities and NaN from a file become 0, so coordinates and widths are finite from here
        // on, and the clamp on the pen width never sees a NaN.
        return std::isfinite(v) ? v : 0.0;
    }
    RECT Rect()
    {
        RECT r;
        r.left = I32();
        r.top = I32();
        r.right = I32();
        r.bottom = I32();
        return r;
    }
    Paint PaintOf()
    {
        Paint p;
        // Only the low 24 bits of a colour are kept, here and for the other colours read.
        p.color = U32() & 0xFFFFFF;
        p.hatched = U8() != 0;
        p.hatch = I32();
        p.opaque = U8() != 0;
        p.background = U32() & 0xFFFFFF;
        return p;
    }
    /// Whether n more items of the size can still be there (guards counts read from a file).
    bool Room(std::uint64_t n, std::uint64_t size) const { return n * size <= m_bytes.size() - m_pos; }
    // Copies all n bytes or none: on failure out is left as it was and the position does not move.
    bool Bytes(char* out, size_t n)
    {
        if (m_pos + n > m_bytes.size()) {
            ok = false;
            return false;
        }
        std::memcpy(out, m_bytes.data() + m_pos, n);
        m_pos += n;
        return true;
    }

private:
    const std::vector<std::uint8_t>& m_bytes;
    size_t m_pos = 0;
};

// Writes one record in the order ReadRecord takes it. There is no record length in the file, so a
// field added or moved on one side alone shifts everything read after it.
void WriteRecord(Writer& w, const Record& record)
{
    const std::uint8_t kind = std::holds_alternative<ShapeRecord>(record.item) ? 1
                              : std::holds_alternative<TextRecord>(record.item) ? 2
                                                                                : 3;
    w.U8(kind);
    // The flag keeps a record without a clip apart from one whose clip has no rectangles, which is
    // written as flag 1 and count 0.
    w.U8(record.clip ? 1 : 0);
    if (record.clip) {
        w.U32(static_cast<std::uint32_t>(record.clip->size()));
        for (const auto& r : *record.clip)
            w.Rect(r);
    }
    if (const auto* s = std::get_if<ShapeRecord>(&record.item)) {
        w.U32(static_cast<std::uint32_t>(s->path.size()));
        // All three points are written whatever the kind of the operation, so each takes 1 + 3 x 2
        // x 8 = 49 bytes, the size ReadRecord checks the count against.
        for (const auto& op : s->path) {
            w.U8(op.kind);
            for (int i = 0; i < 3; ++i) {
                w.F64(op.x[i]);
                w.F64(op.y[i]);
            }
        }
        w.U8(s->fill);
        w.I32(s->fillMode);
        w.PaintOf(s->fillPaint);
        w.U8(s->stroke);
        w.F64(s->style.width);
        w.I32(s->style.dash);
        w.I32(s->style.cap);
        w.I32(s->style.join);
        w.U8(s->style.gapsOpaque);
        w.U32(s->style.gapColor);
        w.PaintOf(s->strokePaint);
        w.I32(s->rop2);
    } else if (const auto* t = std::get_if<TextRecord>(&record.item)) {
        const LOGFONT& f = t->font;
        w.I32(f.lfHeight);
        w.I32(f.lfWidth);
        w.I32(f.lfEscapement);
        w.I32(f.lfOrientation);
        w.I32(f.lfWeight);
        w.U8(f.lfItalic);
        w.U8(f.lfUnderline);
        w.U8(f.lfStrikeOut);
        w.U8(f.lfCharSet);
        w.U8(f.lfPitchAndFamily);
        // The whole array is written, not just the name up to its end, so the field has a fixed
        // length and needs no count.
        for (char c : f.lfFaceName)
            w.U8(static_cast<std::uint8_t>(c));
        w.U32(static_cast<std::uint32_t>(t->text.size()));
        for (char c : t->text)
            w.U8(static_cast<std::uint8_t>(c));
        w.F64(t->x);
        w.F64(t->y);
        w.U32(t->color);
        w.U8(t->opaque);
        w.U32(t->background);
        w.I32(t->rop2);
    } else {
        const auto& i = std::get<ImageRecord>(record.item);
        w.Rect(i.dest);
        w.I32(i.image.width);
        w.I32(i.image.height);
        w.U8(i.image.mono);
        // No pixel count is written; the reader works it out as width times height.
        for (std::uint32_t p : i.image.Pixels())
            w.U32(p);
        w.U32(i.rop);
        w.U32(i.pattern);
    }
}

// Reads one record into a fresh Record. False means an unknown kind, a count the remaining bytes
// cannot hold, or bytes that ran out; the record may then be half filled and is to be thrown away.
bool ReadRecord(Reader& r, Record& record)
{
    const std::uint8_t kind = r.U8();
    if (r.U8()) {
        const std::uint32_t n = r.U32();
        // A rectangle is four 4-byte numbers. Checking the count before the loop keeps a damaged
        // one from growing the vector without end: a count of 1000 needs 16000 bytes still to be
        // there.
        if (!r.Room(n, 16))
            return false;
        std::vector<RECT> rects;
        for (std::uint32_t i = 0; i < n; ++i)
            rects.push_back(r.Rect());
        record.clip = SharedClip(std::move(rects));
    }
    if (kind == 1) {
        ShapeRecord s;
        const std::uint32_t n = r.U32();
        if (!r.Room(n, 49))
            return false;
        for (std::uint32_t k = 0; k < n; ++k) {
            PathOp op;
            const std::uint8_t opKind = r.U8();
            // Checked while it is still a plain number, so that no value outside the enumeration
            // is ever cast to PathOp::Kind.
            if (opKind > PathOp::Close)
                return false;
            op.kind = static_cast<PathOp::Kind>(opKind);
            for (int i = 0; i < 3; ++i) {
                op.x[i] = r.F64();
                op.y[i] = r.F64();
            }
            s.path.push_back(op);
        }
        s.fill = r.U8() != 0;
        s.fillMode = r.I32();
        s.fillPaint = r.PaintOf();
        s.stroke = r.U8() != 0;
        // Keeps the pen width from 0 to 1e6, whatever the file holds.
        s.style.width = std::clamp(r.F64(), 0.0, 1e6);
        s.style.dash = r.I32();
        s.style.cap = r.I32();
        s.style.join = r.I32();
        s.style.gapsOpaque = r.U8() != 0;
        s.style.gapColor = r.U32() & 0xFFFFFF;
        s.strokePaint = r.PaintOf();
        s.rop2 = r.I32();
        record.item = std::move(s);
    } else if (kind == 2) {
        TextRecord t;
        LOGFONT& f = t.font;
        f.lfHeight = std::clamp(r.I32(), -100000, 100000);
        f.lfWidth = r.I32();
        f.lfEscapement = r.I32();
        f.lfOrientation = r.I32();
        f.lfWeight = r.I32();
        f.lfItalic = r.U8();
        f.lfUnderline = r.U8();
        f.lfStrikeOut = r.U8();
        f.lfCharSet = r.U8();
        f.lfPitchAndFamily = r.U8();
        // The result is not looked at here: a short read clears ok, and the return at the end
        // reports it.
        r.Bytes(f.lfFaceName, LF_FACESIZE);
        // Ends the name even when the file fills all LF_FACESIZE bytes without a zero.
        f.lfFaceName[LF_FACESIZE - 1] = '\0';
        const std::uint32_t n = r.U32();
        if (!r.Room(n, 1))
            return false;
        t.text.resize(n);
        r.Bytes(t.text.data(), n);
        t.x = r.F64();
        t.y = r.F64();
        t.color = r.U32() & 0xFFFFFF;
        t.opaque = r.U8() != 0;
        t.background = r.U32() & 0xFFFFFF;
        t.rop2 = r.I32();
        record.item = std::move(t);
    } else if (kind == 3) {
        ImageRecord i;
        i.dest = r.Rect();
        const std::int32_t w = r.I32(), h = r.I32();
        const bool mono = r.U8() != 0;
        // Negative sizes are refused before the casts, which would make them huge. Two sizes below
        // 2^31 multiplied together and by 4 bytes stay under 2^64, so the check in Room does not
        // wrap.
        if (w < 0 || h < 0 || !r.Room(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), 4))
            return false;
        i.image = PixelImage(w, h, 0, mono);
        for (auto& p : i.image.Pixels())
            p = r.U32() & 0xFFFFFF;
        i.rop = r.U32();
        i.pattern = r.U32() & 0xFFFFFF;
        record.item = std::move(i);
    } else {
        return false;
    }
    // Short reads in the fields above surface here, since those reads gave zeros and went on.
    return r.ok;
}

} // namespace

// Gives the whole file as bytes. It is used for saving and also by GetEnhMetaFileHeader to find
// the size.
std::vector<std::uint8_t> WriteMetafileBytes(const MetafileData& data)
{
    Writer w;
    for (char c : kMagic)
        w.U8(static_cast<std::uint8_t>(c));
    w.Rect(data.bounds);
    w.Rect(data.frame);
    w.I32(data.dpiX);
    w.I32(data.dpiY);
    w.I32(data.device.cx);
    w.I32(data.device.cy);
    w.U32(static_cast<std::uint32_t>(data.records.size()));
    for (const auto& record : data.records)
        WriteRecord(w, record);
    // The move is spelled out because a member of a local variable is not moved by a plain return.
    return std::move(w.bytes);
}

// Gives null for a wrong magic, a resolution that is not positive, or records that are cut short
// or malformed. Bytes after the last record are ignored. The result has no hull and no handle
// until RegisterMetafile gets it.
std::shared_ptr<MetafileData> ReadMetafileBytes(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < sizeof(kMagic) || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0)
        return nullptr;
    Reader r(bytes);
    char magic[8];
    // Steps over the magic, already compared above.
    r.Bytes(magic, 8);
    auto data = std::make_shared<MetafileData>();
    data->bounds = r.Rect();
    data->frame = r.Rect();
    data->dpiX = r.I32();
    data->dpiY = r.I32();
    data->device.cx = r.I32();
    data->device.cy = r.I32();
    // The resolution is divided by later, when the header works out millimetres.
    if (data->dpiX <= 0 || data->dpiY <= 0)
        return nullptr;
    const std::uint32_t count = r.U32();
    // Even the smallest record has a kind and a clip flag, so a count of 500 needs at least 1000
    // more bytes.
    if (!r.ok || !r.Room(count, 2))
        return nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        Record record;
        if (!ReadRecord(r, record))
            return nullptr;
        data->records.push_back(std::move(record));
    }
    return data;
}

// The pointer is copied under the lock, so the caller can use the metafile after another thread
// deletes its handle. Null for an unknown handle.
std::shared_ptr<MetafileData> LookupMetafile(HENHMETAFILE handle)
{
    auto& t = Metafiles();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.files.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.files.end() ? nullptr : it->second;
}

namespace {

// The hull of MetafileData: the points its bounds are made of are those RecordBounds reads.
std::optional<ShapeRecord> ShapesHull(const std::vector<Record>& records)
{
    // The box starts inside out; if no path adds a point, x1 stays above x2, which is the test for
    // nothing drawn below.
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
    ShapeRecord hull;
    hull.style.width = 0;
    for (const Record& record : records) {
        const auto* shape = std::get_if<ShapeRecord>(&record.item);
        // One text, image or clipped record leaves the metafile without a hull. DrawPlayed then
        // refuses it and PlayEnhMetaFile emits its records one by one. The workers rely on this:
        // they take every record of a queued metafile as a shape and give it the target's clip.
        if (!shape || record.clip)
            return std::nullopt;
        TakeInPath(shape->path, x1, y1, x2, y2);
        // Only stroked shapes count towards the widest pen; a fill does not reach beyond its path
        // by a pen's width.
        if (shape->stroke) {
            hull.stroke = true;
            hull.style.width = std::max(hull.style.width, shape->style.width);
        }
    }
    if (x1 > x2)
        return hull; // nothing is drawn
    // The low corner goes first and the high one second. DrawPlayed depends on that order when it
    // widens the hull by moving path[0] down and path[1] up.
    PathOp from, to;
    from.x[0] = x1;
    from.y[0] = y1;
    to.kind = PathOp::Line;
    to.x[0] = x2;
    to.y[0] = y2;
    hull.path = {from, to};
    return hull;
}

} // namespace

// Moves a record in place. Its clip is left alone; PlayEnhMetaFile moves that separately.
void PlayMapping::Move(Record& record) const
{
    auto mapX = [this](double x) { return x1 + (x - left) * sx; };
    auto mapY = [this](double y) { return y1 + (y - top) * sy; };
    if (auto* s = std::get_if<ShapeRecord>(&record.item)) {
        MoveShape(*s, *s);
    } else if (auto* t = std::get_if<TextRecord>(&record.item)) {
        t->x = mapX(t->x);
        t->y = mapY(t->y);
        // The height follows the vertical scale and keeps its sign: -12 at a scale of 2 becomes
        // -24. The other font fields stay as recorded.
        t->font.lfHeight = static_cast<LONG>(std::lround(t->font.lfHeight * sy));
    } else {
        auto& i = std::get<ImageRecord>(record.item);
        i.dest = MoveRect(i.dest);
    }
}

// Writes the moved shape and returns its bounds. moved may be the recorded shape itself, as in
// Move, or a scratch shape kept by a worker, whose path memory is then used again.
RECT PlayMapping::MoveShape(const ShapeRecord& recorded, ShapeRecord& moved) const
{
    if (&moved != &recorded) {
        // Resizing, rather than building a new path, keeps the memory of the shape moved before.
        moved.path.resize(recorded.path.size());
        moved.fill = recorded.fill;
        moved.fillMode = recorded.fillMode;
        moved.fillPaint = recorded.fillPaint;
        moved.stroke = recorded.stroke;
        moved.style = recorded.style;
        moved.strokePaint = recorded.strokePaint;
        moved.rop2 = recorded.rop2;
    }
    auto mapX = [this](double x) { return x1 + (x - left) * sx; };
    auto mapY = [this](double y) { return y1 + (y - top) * sy; };
    // Recorded paths sit on pixel centres; move them with their pixels.
    double bx1 = 1e300, by1 = 1e300, bx2 = -1e300, by2 = -1e300;
    for (size_t k = 0; k < recorded.path.size(); ++k) {
        const PathOp& from = recorded.path[k];
        PathOp& to = moved.path[k];
        to.kind = from.kind;
        for (int i = 0; i < 3; ++i) {
            // With left 10, sx 2 and x1 100, the centre 12.5 of pixel 12 goes to 104 + 1 = 105,
            // the middle of the two pixels it now covers. Scaling 12.5 directly happens to agree,
            // but the pixel's edge and half width are kept apart here.
            to.x[i] = mapX(from.x[i] - 0.5) + 0.5 * sx;
            to.y[i] = mapY(from.y[i] - 0.5) + 0.5 * sy;
        }
        TakeInOp(to, bx1, by1, bx2, by2);
    }
    // The pen takes the mean of both scales, and never less than one pixel: width 3 at scales 2
    // and 1 becomes 4.5, width 1 at 0.25 stays 1. It is set before the bounds are worked out, so
    // they are given the final pen.
    moved.style.width = std::max(1.0, recorded.style.width * (sx + sy) / 2);
    return ShapeRecordBounds(moved, bx1, by1, bx2, by2);
}

// Rectangles lie on pixel edges, so there is no half-pixel shift. Each edge is rounded by itself,
// so two rectangles that share an edge still share it: an edge at 3 scaled by 1.5 from zero
// becomes 5 for both.
RECT PlayMapping::MoveRect(const RECT& r) const
{
    auto mapX = [this](double x) { return x1 + (x - left) * sx; };
    auto mapY = [this](double y) { return y1 + (y - top) * sy; };
    return RECT{static_cast<LONG>(std::lround(mapX(r.left))), static_cast<LONG>(std::lround(mapY(r.top))),
                static_cast<LONG>(std::lround(mapX(r.right))), static_cast<LONG>(std::lround(mapY(r.bottom)))};
}

// Takes metafiles that are recorded, read or copied, and gives each a new handle. The data must
// not be null. The hull is made before the table shows the data to other threads, which read it
// without a lock; nothing may change it afterwards.
HENHMETAFILE RegisterMetafile(std::shared_ptr<MetafileData> data)
{
    // The records are complete from here on.
    data->hull = ShapesHull(data->records);
    auto& t = Metafiles();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::uintptr_t h = t.next++;
    t.files[h] = std::move(data);
    return reinterpret_cast<HENHMETAFILE>(h);
}

} // namespace gdi_detail

using namespace gdi_detail;

namespace {

bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    return ReplaceFileWhole(CString(path.c_str()), bytes.data(), bytes.size());
}

// Symbols are played by the thousand, a few metafiles taking turns: every thread keeps the
// last few it played, and holds them. Handles are never given out twice, so they stay the
// right ones until a metafile is deleted, which every thread sees by the count (and then
// forgets what it keeps).
std::atomic<std::uint64_t> g_deletedMetafiles{0};
struct PlayedMetafiles
{
    static constexpr size_t kKept = 8;
    // Zero marks a free slot.
    std::uintptr_t handles[kKept] = {};
    std::shared_ptr<const MetafileData> data[kKept];
    // The count of deletions these entries were kept under.
    std::uint64_t deleted = 0;
    // Goes up with every metafile kept; its remainder picks the slot, so the ninth takes the place
    // of the first.
    size_t next = 0;
};
thread_local PlayedMetafiles t_played;

// The metafile of a handle, held by the thread until it plays other ones or one is deleted;
// null for an unknown handle.
const std::shared_ptr<const MetafileData>& PlayedMetafile(HENHMETAFILE handle)
{
    // The function returns a reference, so even the null result needs an object that outlives the
    // call.
    static const std::shared_ptr<const MetafileData> none;
    PlayedMetafiles& played = t_played;
    // Read before the lookup. If a metafile is deleted between the two, the older count is kept
    // and the next call empties the slots.
    const std::uint64_t deleted = g_deletedMetafiles.load(std::memory_order_acquire);
    if (played.deleted != deleted) {
        // The fresh object resets the count too, so the new one has to be stored after it.
        played = PlayedMetafiles{};
        played.deleted = deleted;
    }
    // A null handle must not be compared with the slots, as it would match a free one.
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    for (size_t i = 0; i < PlayedMetafiles::kKept; ++i)
        if (key && played.handles[i] == key)
            return played.data[i];
    // Only a handle not kept yet takes the table's lock.
    std::shared_ptr<const MetafileData> data = LookupMetafile(handle);
    if (!data)
        return none;
    const size_t slot = played.next++ % PlayedMetafiles::kKept;
    played.handles[slot] = key;
    played.data[slot] = std::move(data);
    return played.data[slot];
}

} // namespace

// Starts a recording with the resolution and size of the reference context, or a size of 1024 x
// 768 when there is none. The description is not used, and the file is written only by
// CloseEnhMetaFile.
HDC CreateEnhMetaFile(HDC reference, LPCSTR fileName, const RECT* bounds, LPCSTR)
{
    auto dc = std::make_unique<DeviceContext>();
    dc->target = DeviceContext::Target::Metafile;
    dc->technology = DT_METAFILE;
    dc->metafile = std::make_shared<MetafileData>();
    if (DeviceContext* ref = LookupDC(reference)) {
        dc->dpiX = ref->dpiX;
        dc->dpiY = ref->dpiY;
        dc->widthPx = ref->Width();
        dc->heightPx = ref->Height();
    } else {
        dc->widthPx = 1024;
        dc->heightPx = 768;
    }
    dc->metafile->dpiX = dc->dpiX;
    dc->metafile->dpiY = dc->dpiY;
    dc->metafile->device = SIZE{dc->widthPx, dc->heightPx};
    // A frame that is inside out stands for none given; CloseEnhMetaFile then works one out from
    // what was drawn.
    if (bounds)
        dc->metafile->frame = *bounds;
    else
        dc->metafile->frame = RECT{0, 0, -1, -1};
    if (fileName)
        dc->metafileName = fileName;
    return RegisterDC(std::move(dc));
}

HENHMETAFILE CloseEnhMetaFile(HDC hdc)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->target != DeviceContext::Target::Metafile)
        return nullptr;
    // The data and the name are taken out first, because dc is not to be used once its handle is
    // unregistered.
    auto data = dc->metafile;
    const std::string fileName = dc->metafileName;
    UnregisterDC(hdc);
    if (data->frame.right < data->frame.left) {
        const RECT& b = data->bounds;
        // Converts pixels to hundredths of a millimetre, 2540 to the inch. The bounds are
        // inclusive, hence the + 1: pixels 0 to 95 at 96 dpi give 0 to 2540, one inch. With
        // nothing drawn the frame is all zero.
        if (b.right >= b.left)
            data->frame = RECT{static_cast<LONG>(std::lround(b.left * 2540.0 / data->dpiX)),
                               static_cast<LONG>(std::lround(b.top * 2540.0 / data->dpiY)),
                               static_cast<LONG>(std::lround((b.right + 1) * 2540.0 / data->dpiX)),
                               static_cast<LONG>(std::lround((b.bottom + 1) * 2540.0 / data->dpiY))};
        else
            data->frame = RECT{};
    }
    // The recording context is gone by now, so when the file cannot be written the recording is
    // lost with it.
    if (!fileName.empty() && !WriteFileAtomically(fileName, WriteMetafileBytes(*data)))
        return nullptr;
    return RegisterMetafile(std::move(data));
}

HENHMETAFILE GetEnhMetaFile(LPCSTR fileName)
{
    if (!fileName)
        return nullptr;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return nullptr;
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto data = ReadMetafileBytes(bytes);
    return data ? RegisterMetafile(std::move(data)) : nullptr;
}

// The copy has its own data and handle, so either one can be deleted without the other. If a file
// name is given and writing fails, no handle is made.
HENHMETAFILE CopyEnhMetaFile(HENHMETAFILE metafile, LPCSTR fileName)
{
    auto data = LookupMetafile(metafile);
    if (!data)
        return nullptr;
    if (fileName && !WriteFileAtomically(fileName, WriteMetafileBytes(*data)))
        return nullptr;
    return RegisterMetafile(std::make_shared<MetafileData>(*data));
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile)
{
    auto& t = Metafiles();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.files.erase(reinterpret_cast<std::uintptr_t>(metafile)))
        return FALSE;
    // Raised after the entry is gone and only for a real deletion, so that a thread seeing the new
    // count cannot find the handle again, and a failed call does not make threads forget what they
    // keep.
    g_deletedMetafiles.fetch_add(1, std::memory_order_release);
    return TRUE;
}

// Without a header it returns the size needed; a size that is too small gives 0 and leaves the
// header untouched.
UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header)
{
    auto data = LookupMetafile(metafile);
    if (!data)
        return 0;
    if (!header)
        return sizeof(ENHMETAHEADER);
    if (size < sizeof(ENHMETAHEADER))
        return 0;
    *header = ENHMETAHEADER{};
    header->nSize = sizeof(ENHMETAHEADER);
    header->rclBounds = data->bounds;
    header->rclFrame = data->frame;
    header->nRecords = static_cast<DWORD>(data->records.size());
    // The size is that of our own file format, found by writing the whole metafile to memory, so
    // this call costs more for larger ones.
    header->nBytes = static_cast<DWORD>(WriteMetafileBytes(*data).size());
    header->szlDevice = data->device;
    // At 96 dpi, 1024 pixels are 270.93 mm and give 271.
    header->szlMillimeters = SIZE{static_cast<LONG>(std::lround(data->device.cx * 25.4 / data->dpiX)),
                                  static_cast<LONG>(std::lround(data->device.cy * 25.4 / data->dpiY))};
    return sizeof(ENHMETAHEADER);
}

UINT GetEnhMetaFileRecordCount(HENHMETAFILE metafile)
{
    auto data = LookupMetafile(metafile);
    return data ? static_cast<UINT>(data->records.size()) : 0;
}

BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE metafile, const RECT* bounds)
{
    DeviceContext* dc = LookupDC(hdc);
    // Held by the thread while it plays: nothing below plays another metafile.
    const std::shared_ptr<const MetafileData>& data = PlayedMetafile(metafile);
    if (!dc || !data || !bounds)
        return FALSE;
    const RECT& b = data->bounds;
    if (b.right < b.left || b.bottom < b.top)
        return TRUE; // nothing was recorded
    // The recorded bounds map onto the device rectangle of the logical one.
    double x1, y1, x2, y2;
    dc->ToDevice(bounds->left, bounds->top, x1, y1);
    dc->ToDevice(bounds->right, bounds->bottom, x2, y2);
    // A mapping mode may turn an axis round. Sorting the corners keeps both scales positive, so
    // the picture is placed in the rectangle but not mirrored.
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    // Rounded before the scales are worked out, so the recorded bounds fill whole device pixels
    // exactly.
    x1 = std::round(x1);
    y1 = std::round(y1);
    x2 = std::round(x2);
    y2 = std::round(y2);
    if (x2 <= x1 || y2 <= y1)
        return TRUE;
    PlayMapping mapping;
    mapping.x1 = x1;
    mapping.y1 = y1;
    // The recorded bounds include their last pixel: 0 to 99 is 100 pixels, and onto 200 device
    // pixels gives a scale of 2.
    mapping.sx = (x2 - x1) / (b.right - b.left + 1);
    mapping.sy = (y2 - y1) / (b.bottom - b.top + 1);
    mapping.left = b.left;
    mapping.top = b.top;
    // Playing changes nothing of the context's state: its clip is read where it stands.
    const std::optional<RegionData>& targetClip = dc->st.clip;
    const SharedClip& targetRects = dc->ClipRects();
    // On an image whose records wait for the workers, the whole metafile waits as one entry.
    if (dc->target == DeviceContext::Target::Image && dc->image && dc->image->DrawPlayed(data, mapping, targetRects))
        return TRUE;
    for (const Record& original : data->records) {
        // A copy, because the recorded data is shared with other threads and with later plays.
        Record record = original;
        mapping.Move(record);
        if (record.clip) {
            // The recorded rectangles are moved and joined first, then cut down to the target's
            // clip, so a record never draws outside either.
            RegionData recorded;
            for (const auto& r : *record.clip)
                recorded = RegionData::Combine(recorded, RegionData::FromRect(mapping.MoveRect(r)), RGN_OR);
            if (targetClip)
                recorded = RegionData::Combine(recorded, *targetClip, RGN_AND);
            record.clip = SharedClip(recorded.Rects());
        } else {
            // A record without a clip of its own takes the target's as it stands.
            record.clip = targetRects;
        }
        dc->Emit(std::move(record));
    }
    return TRUE;
}

BOOL CDC::PlayMetaFile(HENHMETAFILE metafile, LPCRECT bounds) { return ::PlayEnhMetaFile(m_hDC, metafile, bounds); }

// Fails when the object already holds a context, whose handle would otherwise be overwritten.
BOOL CMetaFileDC::CreateEnhanced(CDC* reference, LPCSTR fileName, LPCRECT bounds, LPCSTR description)
{
    if (m_hDC)
        return FALSE;
    m_hDC = m_hAttribDC = ::CreateEnhMetaFile(reference ? reference->GetSafeHdc() : nullptr, fileName, bounds, description);
    m_ownsDC = m_hDC != nullptr;
    return m_hDC != nullptr;
}

HENHMETAFILE CMetaFileDC::CloseEnhanced()
{
    if (!m_hDC)
        return nullptr;
    // Detached first, so the object no longer holds a context that closing ends. The caller gets
    // the metafile and has to delete it.
    HDC h = Detach();
    return ::CloseEnhMetaFile(h);
}

CMetaFileDC::~CMetaFileDC()
{
    if (m_hDC) {
        // A recording nobody closed is closed and its metafile deleted, but a file named at the
        // start is still written. A null handle from a failed close is harmless to
        // DeleteEnhMetaFile, as the table has no entry for zero.
        HENHMETAFILE h = CloseEnhanced();
        DeleteEnhMetaFile(h);
    }
}

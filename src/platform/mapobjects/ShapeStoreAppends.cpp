// Appends a shapefile set's records itself, flushes, repairs, packs and indexes its files.
#include "platform/mapobjects/ShapeStore.h"

#include "platform/mapobjects/ShapeStoreFiles.h"

#include <cpl_error.h>
#include <cpl_string.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;

namespace mo::detail {

namespace {

// The spatial index files of a set, as OGR and other programs write them.
constexpr const char* kIndexExtensions[] = {".qix", ".sbn", ".sbx"};

std::string QuoteName(const std::string& name)
{
    return "\"" + name + "\"";
}

// Collects the failures the driver reports while it is alive, instead of letting them reach
// the standard error stream one line per record.
class DriverFailures
{
public:
    DriverFailures() { CPLPushErrorHandlerEx(&Handler, this); }
    ~DriverFailures() { CPLPopErrorHandler(); }
    DriverFailures(const DriverFailures&) = delete;
    DriverFailures& operator=(const DriverFailures&) = delete;
    bool Failed() const { return !m_first.empty(); }
    const std::string& First() const { return m_first; }

private:
    static void CPL_STDCALL Handler(CPLErr type, CPLErrorNum, const char* message)
    {
        auto* self = static_cast<DriverFailures*>(CPLGetErrorHandlerUserData());
        if (self && type >= CE_Failure && self->m_first.empty())
            self->m_first = message && *message ? message : "write failed";
    }
    std::string m_first;
};

std::uintmax_t SizeOf(const std::string& path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

std::int64_t BigEndian32(const unsigned char* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                                     static_cast<std::uint32_t>(p[2]) << 8 | p[3]);
}

void PutBigEndian32(unsigned char* p, std::int64_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

bool WriteBytes(const std::string& path, std::uintmax_t offset, const unsigned char* data, size_t size)
{
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    return io.seekp(static_cast<std::streamoff>(offset)) && io.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)) &&
           io.flush();
}

// The depth of a quadtree index over count shapes: each level splits a node in four, and the
// leaves should hold about eight shapes. The driver's own choice grows the tree two levels
// per quadrupling of the records, which for points leaves one shape per node along chains of
// near-empty nodes: an index many times the size of its records that takes long to build.
int IndexDepth(std::int64_t count)
{
    constexpr int kShapesPerLeaf = 8;
    constexpr int kMaxDepth = 12;
    int depth = 1;
    for (std::int64_t leaves = 1; leaves * kShapesPerLeaf < count && depth < kMaxDepth; leaves *= 4)
        ++depth;
    return depth;
}

} // namespace

// ---------------------------------------------------------------------------
// Direct appends
// ---------------------------------------------------------------------------
// Within a batch, the records of a point set are appended by the store itself, byte for byte
// as the driver would write them: the driver's own appends seek and write three times per
// record. The records are kept back and written in blocks; the headers follow when the files
// are handed back to the driver, which every other call does first.
namespace {

constexpr size_t kDirectBlockBytes = size_t{4} << 20;


void PutLittleDouble(unsigned char* p, double value)
{
    std::memcpy(p, &value, 8);   // the platforms built for are little-endian
}

void PutLittle32(unsigned char* p, std::int32_t value)
{
    std::memcpy(p, &value, 4);
}

double LittleDouble(const unsigned char* p)
{
    double value = 0;
    std::memcpy(&value, p, 8);
    return value;
}

// Writes all of data at offset; false when any of it could not be written.
bool WriteAt(int fd, std::int64_t offset, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (done <= 0) {
            if (done < 0 && errno == EINTR)
                continue;
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
        offset += done;
    }
    return true;
}

bool WriteFileAt(const std::string& path, std::int64_t offset, const std::vector<unsigned char>& data)
{
    if (data.empty())
        return true;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = WriteAt(fd, offset, data.data(), data.size());
    return ::close(fd) == 0 && written;
}

// Writes data at offset through a file the store holds open, else through the file of the set
// with that extension.
bool WriteHeldAt(int fd, const std::string& folder, const std::string& name, const char* extension,
                 std::int64_t offset, const std::vector<unsigned char>& data)
{
    if (fd < 0)
        return WriteFileAt(ShapeStore::PathOf(folder, name, extension), offset, data);
    return data.empty() || WriteAt(fd, offset, data.data(), data.size());
}

// Maps the first size bytes of an open file for writing its header; mapped stays null when
// the system refuses (the header is then written through the file).
void MapHeader(int fd, size_t size, unsigned char*& mapped, size_t& mappedBytes)
{
    if (fd < 0)
        return;
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        return;
    mapped = static_cast<unsigned char*>(at);
    mappedBytes = size;
}

// Writes size bytes at the start of a file: into its mapped header when there is one, else
// as WriteHeldAt does.
bool WriteHeader(int fd, unsigned char* mapped, size_t mappedBytes, const std::string& folder, const std::string& name,
                 const char* extension, const unsigned char* data, size_t size)
{
    if (mapped && size <= mappedBytes) {
        std::memcpy(mapped, data, size);
        return true;
    }
    return WriteHeldAt(fd, folder, name, extension, 0, std::vector<unsigned char>(data, data + size));
}

// A number right-aligned in a field of width as the driver writes it ("%*.*f"); false when it
// does not fit.
bool PutNumber(unsigned char* field, int width, int decimals, double value)
{
    char text[400];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return false;
    const auto length = static_cast<int>(end - text);
    if (length > width)
        return false;
    std::memset(field, ' ', static_cast<size_t>(width - length));
    std::memcpy(field + (width - length), text, static_cast<size_t>(length));
    return true;
}

} // namespace

void ShapeStore::CheckDirectAppends()
{
    m_directAppends = false;
    unsigned char header[100];
    if (!ReadBytes(PathOf(m_folder, m_name, ".shp"), 0, header, sizeof header))
        return;
    m_fileShapeType = header[32] | (header[33] << 8) | (header[34] << 16) | (header[35] << 24);
    if (!m_updatable || !(m_fileShapeType == 1 || (m_fileShapeType == 11 && !m_hasM)))
        return;
    if (!m_encoding.empty() && !EQUAL(m_encoding.c_str(), CPL_ENC_UTF8))
        return;
    int recordLength = 1;
    for (const NativeField& field : m_native) {
        if (field.width <= 0)
            return;
        const bool fits = (field.kind == 'C' && field.ogrType == OFTString) ||
                          ((field.kind == 'N' || field.kind == 'F') &&
                           (field.ogrType == OFTInteger || field.ogrType == OFTInteger64 || field.ogrType == OFTReal)) ||
                          (field.kind == 'D' && field.ogrType == OFTDate);
        if (!fits)
            return;
        recordLength += field.width;
    }
    if (m_dbfHeader.size() < 32 || (m_dbfHeader[10] | (m_dbfHeader[11] << 8)) != recordLength)
        return;
    m_directAppends = true;
}

bool ShapeStore::BeginDirectAppends()
{
    if (m_writeFailed || !m_agreedAtOpen || m_skipsMarked)
        return false;
    // The driver's buffers go to the files first, so that they hold every record so far. A
    // driver that wrote since the files were opened lets go of them, so that it cannot write
    // its view of their ends over the records appended here; a set whose writes alternate
    // between the driver and the store soon stays with the driver.
    if (m_driverWrote) {
        if (++m_directRestarts > kMostDirectRestarts) {
            m_directAppends = false;
            return false;
        }
        {
            DriverFailures failures;
            DeferredInterrupts deferred;
            WriteIndexAhead();
            if (m_layer->SyncToDisk() != OGRERR_NONE || failures.Failed()) {
                m_writeFailed = true;
                return false;
            }
            delete m_dataset;
        }
        m_dataset = nullptr;
        m_layer = nullptr;
        std::string reason;
        if (!OpenDataset(m_updatable, reason))
            throw Error(kErrFail, "Update: the shapefile set " + PathOf(m_folder, m_name, ".shp") +
                                      " cannot be opened again: " + reason);
    }
    if (!FilesAgree())
        return false;
    DirectAppends direct;
    unsigned char table[32];
    if (!ReadBytes(PathOf(m_folder, m_name, ".shp"), 0, direct.shpHeader, 100) ||
        !ReadBytes(PathOf(m_folder, m_name, ".dbf"), 0, table, 32))
        return false;
    direct.base = m_layer->GetFeatureCount(TRUE);
    const std::uint32_t records = table[4] | (table[5] << 8) | (table[6] << 16) | (static_cast<std::uint32_t>(table[7]) << 24);
    if (direct.base != static_cast<std::int64_t>(records))
        return false;
    direct.headerLength = table[8] | (table[9] << 8);
    direct.recordLength = table[10] | (table[11] << 8);
    int fieldsLength = 1;
    for (const NativeField& field : m_native)
        fieldsLength += field.width;
    if (direct.recordLength != fieldsLength)
        return false;   // the table's fields changed since it was opened
    direct.shpEnd = direct.shpWrittenEnd = BigEndian32(direct.shpHeader + 24) * 2;
    for (int i = 0; i < 8; ++i)
        direct.bounds[i] = LittleDouble(direct.shpHeader + 36 + 8 * i);
    direct.record.assign(static_cast<size_t>(direct.recordLength), ' ');
    direct.active = true;
    // The files stay open for the appends: a record written alone costs no opens.
    direct.shpFile.fd = ::open(PathOf(m_folder, m_name, ".shp").c_str(), O_RDWR | O_CLOEXEC);
    direct.shxFile.fd = ::open(PathOf(m_folder, m_name, ".shx").c_str(), O_RDWR | O_CLOEXEC);
    direct.dbfFile.fd = ::open(PathOf(m_folder, m_name, ".dbf").c_str(), O_RDWR | O_CLOEXEC);
    MapHeader(direct.shpFile.fd, 100, direct.shpFile.header, direct.shpFile.headerBytes);
    MapHeader(direct.shxFile.fd, 100, direct.shxFile.header, direct.shxFile.headerBytes);
    MapHeader(direct.dbfFile.fd, 32, direct.dbfFile.header, direct.dbfFile.headerBytes);
    m_direct = std::move(direct);
    return true;
}

bool ShapeStore::AppendDirect(OGRFeature& feature)
{
    // The shape: a point with finite coordinates, else the driver writes the record.
    const OGRGeometry* geometry = feature.GetGeometryRef();
    if (!geometry || wkbFlatten(geometry->getGeometryType()) != wkbPoint || geometry->IsEmpty())
        return false;
    const auto* point = geometry->toPoint();
    const double x = point->getX();
    const double y = point->getY();
    const double z = m_fileShapeType == 11 ? point->getZ() : 0.0;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || (m_fileShapeType == 11 && !std::isfinite(point->getZ())))
        return false;
    if (!m_direct.active && !BeginDirectAppends())
        return false;
    DirectAppends& d = m_direct;
    const std::int32_t contentBytes = m_fileShapeType == 11 ? 28 : 20;
    if (d.shpEnd + 8 + contentBytes > std::int64_t{0x7FFFFFFF} * 2 || d.base + d.count >= 0x7FFFFFFF)
        return false;

    // The table record: every field written, blank ones with the driver's blank character.
    unsigned char* record = d.record.data();
    record[0] = ' ';
    int offset = 1;
    for (const NativeField& field : m_native) {
        unsigned char* at = record + offset;
        offset += field.width;
        const int i = field.ogrIndex;
        if (!feature.IsFieldSetAndNotNull(i)) {
            const char blank = field.kind == 'N' || field.kind == 'F' ? '*' : field.kind == 'D' ? '0' : ' ';
            std::memset(at, blank, static_cast<size_t>(field.width));
            continue;
        }
        switch (field.ogrType) {
        case OFTString: {
            const char* text = feature.GetFieldAsString(i);
            const size_t length = std::strlen(text);
            if (length > static_cast<size_t>(field.width))
                return false;   // the driver widens the field
            std::memcpy(at, text, length);
            std::memset(at + length, ' ', static_cast<size_t>(field.width) - length);
            break;
        }
        case OFTInteger:
        case OFTInteger64: {
            // The driver's "%*lld" at the field's width (at most 31), left in the field.
            char text[32];
            const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<long long>(feature.GetFieldAsInteger64(i)));
            const auto digits = static_cast<size_t>(end - text);
            const auto width = static_cast<size_t>(std::min(field.width, 31));
            if (ec != std::errc() || digits > static_cast<size_t>(field.width))
                return false;   // the driver widens the field
            const size_t length = std::max(width, digits);
            std::memset(at, ' ', length - digits);
            std::memcpy(at + (length - digits), text, digits);
            std::memset(at + length, ' ', static_cast<size_t>(field.width) - length);
            break;
        }
        case OFTReal: {
            const double value = feature.GetFieldAsDouble(i);
            if (!std::isfinite(value) || !PutNumber(at, field.width, field.decimals, value))
                return false;
            break;
        }
        case OFTDate: {
            int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
            float second = 0;
            if (!feature.GetFieldAsDateTime(i, &year, &month, &day, &hour, &minute, &second, &zone) || year < 0 ||
                year > 9999 || !PutNumber(at, field.width, field.decimals, year * 10000.0 + month * 100.0 + day))
                return false;
            break;
        }
        default:
            return false;
        }
    }

    // The shape record and its index entry.
    const std::int64_t fid = d.base + d.count;
    unsigned char shape[8 + 28];
    PutBigEndian32(shape, fid + 1);
    PutBigEndian32(shape + 4, contentBytes / 2);
    PutLittle32(shape + 8, m_fileShapeType);
    PutLittleDouble(shape + 12, x);
    PutLittleDouble(shape + 20, y);
    if (m_fileShapeType == 11)
        PutLittleDouble(shape + 28, z);
    unsigned char entry[8];
    PutBigEndian32(entry, d.shpEnd / 2);
    PutBigEndian32(entry + 4, contentBytes / 2);
    d.shp.insert(d.shp.end(), shape, shape + 8 + contentBytes);
    d.shx.insert(d.shx.end(), entry, entry + 8);
    d.dbf.insert(d.dbf.end(), d.record.begin(), d.record.end());
    d.shpEnd += 8 + contentBytes;

    // The set's box: the first record of a set starts it, the M range takes the 0 the driver
    // gives points without measures.
    const double values[4] = {x, y, z, 0.0};
    for (int axis = 0; axis < 4; ++axis) {
        double& low = d.bounds[axis < 2 ? axis : 2 * axis];
        double& high = d.bounds[axis < 2 ? axis + 2 : 2 * axis + 1];
        if (fid == 0) {
            low = high = values[axis];
        } else {
            low = std::min(low, values[axis]);
            high = std::max(high, values[axis]);
        }
    }
    ++d.count;
    feature.SetFID(fid);
    // A block that cannot be written fails the append that filled it; the set keeps the
    // records its files hold whole.
    if (d.shp.size() + d.dbf.size() >= kDirectBlockBytes && !WriteDirectBlock())
        RepairAfterFailedWrite("Update");
    return true;
}

bool ShapeStore::WriteDirectBlock()
{
    DirectAppends& d = m_direct;
    if (d.count == d.written)
        return true;
    const std::int64_t first = d.base + d.written;
    // Each file takes all it can: the records that reached all three are kept whole.
    bool written = WriteHeldAt(d.dbfFile.fd, m_folder, m_name, ".dbf", d.headerLength + first * d.recordLength, d.dbf);
    written = WriteHeldAt(d.shpFile.fd, m_folder, m_name, ".shp", d.shpWrittenEnd, d.shp) && written;
    written = WriteHeldAt(d.shxFile.fd, m_folder, m_name, ".shx", 100 + 8 * first, d.shx) && written;
    d.dbf.clear();
    d.shp.clear();
    d.shx.clear();
    d.written = d.count;
    d.shpWrittenEnd = d.shpEnd;
    return written;
}

void ShapeStore::Settle(const char* operation) const
{
    if (m_direct.active)
        const_cast<ShapeStore*>(this)->SettleNow(operation);
}

bool ShapeStore::WriteDirectRecords()
{
    DirectAppends& d = m_direct;
    // Nothing kept back and the headers count every record: a commit right after a flush.
    if (!m_writeFailed && d.written == d.count && d.published == d.base + d.count)
        return true;
    // Records, then headers, without a Ctrl-C in between. The table's end marker follows the
    // records kept back and goes to the file with them.
    DeferredInterrupts deferred;
    const bool markerWithRecords = !d.dbf.empty();
    if (markerWithRecords)
        d.dbf.push_back(0x1A);
    bool written = !m_writeFailed && WriteDirectBlock();
    if (written && d.published == d.base + d.count)
        return true;   // the headers already count every record
    if (written) {
        const std::int64_t records = d.base + d.count;
        unsigned char* header = d.shpHeader;
        for (int i = 0; i < 8; ++i)
            PutLittleDouble(header + 36 + 8 * i, d.bounds[i]);
        PutBigEndian32(header + 24, d.shpEnd / 2);
        unsigned char block[100];
        std::memcpy(block, header, 100);
        written = WriteHeader(d.shpFile.fd, d.shpFile.header, d.shpFile.headerBytes, m_folder, m_name, ".shp", block, 100);
        PutBigEndian32(block + 24, 50 + 4 * records);
        written = written &&
                  WriteHeader(d.shxFile.fd, d.shxFile.header, d.shxFile.headerBytes, m_folder, m_name, ".shx", block, 100);
        // The table: its record count and date of last change, and the end marker.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        unsigned char table[8];
        table[0] = m_dbfHeader.empty() ? 3 : m_dbfHeader[0];
        table[1] = static_cast<unsigned char>(local.tm_year % 256);
        table[2] = static_cast<unsigned char>(local.tm_mon + 1);
        table[3] = static_cast<unsigned char>(local.tm_mday);
        const auto count = static_cast<std::uint32_t>(records);
        for (int i = 0; i < 4; ++i)
            table[4 + i] = static_cast<unsigned char>(count >> (8 * i));
        written = written &&
                  WriteHeader(d.dbfFile.fd, d.dbfFile.header, d.dbfFile.headerBytes, m_folder, m_name, ".dbf", table, 8) &&
                  (markerWithRecords ||
                   WriteHeldAt(d.dbfFile.fd, m_folder, m_name, ".dbf", d.headerLength + records * d.recordLength, {0x1A}));
        if (written)
            d.published = records;
    }
    return written;
}

void ShapeStore::PublishDirect(const char* operation)
{
    // The files stay with the store: handing them back to the driver costs an open, and its
    // own flush rewrites the whole index file.
    if (m_direct.active && !WriteDirectRecords())
        RepairAfterFailedWrite(operation);
}

void ShapeStore::SettleNow(const char* operation)
{
    if (!m_direct.active)
        return;
    const NotedWrite noted(*this);
    // The driver lets go of the files first: it writes its own view of the headers as it
    // closes, which the headers below then replace.
    DeferredInterrupts deferred;
    WriteIndexAhead();
    delete m_dataset;
    m_dataset = nullptr;
    m_layer = nullptr;
    m_direct.published = -1;   // the driver may have written its own view of the headers
    const bool written = WriteDirectRecords();
    DirectAppends& d = m_direct;
    if (!written)
        RepairAfterFailedWrite(operation);
    // Handing the files back costs an open: a set whose batches keep being cut short by
    // other calls stays with the driver.
    if (d.count < kSmallBatch && ++m_directRestarts > kMostDirectRestarts)
        m_directAppends = false;
    m_direct = DirectAppends{};
    std::string reason;
    if (!OpenDataset(m_updatable, reason))
        throw Error(kErrFail, std::string(operation) + ": the shapefile set " + PathOf(m_folder, m_name, ".shp") +
                                  " cannot be opened again: " + reason);
}

void ShapeStore::NoteDriverFailure()
{
    // A write the driver only buffered reports its failure later, and some failures only
    // here, as the last error: the next flush checks the files then.
    if (CPLGetLastErrorType() >= CE_Failure)
        m_writeFailed = true;
}

void ShapeStore::Flush()
{
    m_batchDriverAppends = 0;
    if (!m_updatable || !m_dirty)
        return;
    const NotedWrite noted(*this);
    if (m_direct.active) {
        PublishDirect("Update");
        return;
    }
    SyncChecked("Update");
}

void ShapeStore::WriteIndexAhead() const
{
    if (!m_updatable || !m_layer)
        return;
    const std::string shp = PathOf(m_folder, m_name, ".shp");
    const std::string shx = PathOf(m_folder, m_name, ".shx");
    unsigned char shpHeader[100], shxHeader[100];
    if (!ReadBytes(shp, 0, shpHeader, 100) || !ReadBytes(shx, 0, shxHeader, 100))
        return;
    const std::int64_t onDisk = std::max<std::int64_t>(0, (BigEndian32(shxHeader + 24) - 50) / 4);
    const std::int64_t count = m_layer->GetFeatureCount(TRUE);
    if (count <= onDisk)
        return;
    // The driver keeps the last record it wrote in its stream's buffer; reading a record moves
    // the stream, which writes the buffer out.
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        OGRFeature::DestroyFeature(m_layer->GetFeature(count - 1));
    }
    // The records appended since the index was last written lie after the length the main
    // file's header gives, each with its number: their entries are found there.
    const std::uintmax_t size = SizeOf(shp);
    std::vector<unsigned char> entries(static_cast<size_t>(count - onDisk) * 8);
    std::vector<bool> found(static_cast<size_t>(count - onDisk), false);
    std::ifstream main(shp, std::ios::binary);
    for (std::int64_t position = BigEndian32(shpHeader + 24) * 2; position >= 100;) {
        unsigned char header[8];
        main.seekg(position);
        if (!main.read(reinterpret_cast<char*>(header), 8))
            break;
        const std::int64_t number = BigEndian32(header);
        const std::int64_t words = BigEndian32(header + 4);
        if (words < 0 || static_cast<std::uintmax_t>(position + 8 + 2 * words) > size)
            break;
        if (number > onDisk && number <= count) {
            const auto at = static_cast<size_t>(number - 1 - onDisk);
            PutBigEndian32(entries.data() + 8 * at, position / 2);
            PutBigEndian32(entries.data() + 8 * at + 4, words);
            found[at] = true;
        }
        position += 8 + 2 * words;
    }
    if (std::find(found.begin(), found.end(), false) == found.end())
        WriteFileAt(shx, 100 + 8 * onDisk, entries);
}

void ShapeStore::SyncChecked(const char* operation)
{
    {
        DriverFailures failures;
        DeferredInterrupts deferred;
        // The driver writes the index header before the entries it counts: a process killed
        // in between would leave an index that no program opens. The entries go first.
        WriteIndexAhead();
        if (m_layer->SyncToDisk() != OGRERR_NONE || failures.Failed())
            m_writeFailed = true;
    }
    // Files another program left disagreeing are not this store's to mend: only a failure
    // reported, or files that agreed before these writes and no longer do, start a repair.
    if (!m_writeFailed && (!m_agreedAtOpen || FilesAgree()))
        return;
    RepairAfterFailedWrite(operation);
}

void ShapeStore::RepairAfterFailedWrite(const char* operation)
{
    // Some bytes never reached the files: the set goes back to the records it holds whole,
    // so that its three files agree again and the records before keep their attributes.
    m_writeFailed = false;
    m_direct = DirectAppends{};
    delete m_dataset;
    m_dataset = nullptr;
    m_layer = nullptr;
    const std::int64_t kept = CutToCompleteRecords();
    std::string reason;
    const bool reopened = OpenDataset(m_updatable, reason);
    DropIndex();
    m_dirty = false;
    std::string text = std::string(operation) + ": writing the shapefile set " + PathOf(m_folder, m_name, ".shp") +
                       " failed; it keeps its first " + std::to_string(kept) + " records";
    if (!reopened)
        text += ", but cannot be opened again: " + reason;
    throw Error(kErrFail, text);
}

bool ShapeStore::FilesAgree() const
{
    const std::string shp = PathOf(m_folder, m_name, ".shp");
    const std::string shx = PathOf(m_folder, m_name, ".shx");
    const std::string dbf = PathOf(m_folder, m_name, ".dbf");
    unsigned char shpHeader[100], shxHeader[100], dbfHeader[32];
    if (!ReadBytes(shp, 0, shpHeader, 100) || !ReadBytes(shx, 0, shxHeader, 100) || !ReadBytes(dbf, 0, dbfHeader, 32))
        return false;
    if (m_dbfHeader.size() >= 32 && std::memcmp(dbfHeader + 8, m_dbfHeader.data() + 8, 4) != 0)
        return false;   // header and record lengths were lost
    const std::uintmax_t entries = (SizeOf(shx) - std::min<std::uintmax_t>(SizeOf(shx), 100)) / 8;
    const std::uint32_t records = dbfHeader[4] | (dbfHeader[5] << 8) | (dbfHeader[6] << 16) | (static_cast<std::uint32_t>(dbfHeader[7]) << 24);
    const std::uintmax_t headerLength = dbfHeader[8] | (dbfHeader[9] << 8);
    const std::uintmax_t recordLength = dbfHeader[10] | (dbfHeader[11] << 8);
    return static_cast<std::uintmax_t>(BigEndian32(shpHeader + 24)) * 2 == SizeOf(shp) &&
           static_cast<std::uintmax_t>(BigEndian32(shxHeader + 24)) * 2 == SizeOf(shx) && entries == records &&
           headerLength + records * recordLength <= SizeOf(dbf);
}

std::string ShapeStore::DamageFound() const
{
    const std::string shp = PathOf(m_folder, m_name, ".shp");
    const std::string shx = PathOf(m_folder, m_name, ".shx");
    const std::string dbf = PathOf(m_folder, m_name, ".dbf");
    unsigned char shpHeader[100], shxHeader[100], table[32];
    std::vector<std::string> found;
    if (!ReadBytes(shp, 0, shpHeader, 100))
        found.push_back("the header of " + shp + " is missing");
    else if (static_cast<std::uintmax_t>(std::max<std::int64_t>(BigEndian32(shpHeader + 24), 0)) * 2 > SizeOf(shp))
        found.push_back(shp + " is shorter than its header says");
    if (!ReadBytes(shx, 0, shxHeader, 100))
        found.push_back("the header of " + shx + " is missing");
    else if (static_cast<std::uintmax_t>(std::max<std::int64_t>(BigEndian32(shxHeader + 24), 0)) * 2 > SizeOf(shx))
        found.push_back(shx + " is shorter than its header says");
    const std::uintmax_t tableSize = SizeOf(dbf);
    if (!ReadBytes(dbf, 0, table, 32) || static_cast<std::uintmax_t>(table[8] | (table[9] << 8)) > tableSize)
        found.push_back("the header of " + dbf + " is missing");
    else {
        const std::uintmax_t records = table[4] | (table[5] << 8) | (table[6] << 16) | (static_cast<std::uintmax_t>(table[7]) << 24);
        const std::uintmax_t headerLength = table[8] | (table[9] << 8);
        const std::uintmax_t recordLength = table[10] | (table[11] << 8);
        if (recordLength == 0 || headerLength + records * recordLength > tableSize)
            found.push_back(dbf + " holds fewer records than its header counts");
    }
    if (found.empty())
        return "its main file, index and table do not agree";
    std::string text = found.front();
    for (size_t i = 1; i < found.size(); ++i)
        text += (i + 1 == found.size() ? " and " : ", ") + found[i];
    return text;
}

bool ShapeStore::OnlyLongerThanCounted() const
{
    const std::string shp = PathOf(m_folder, m_name, ".shp");
    const std::string shx = PathOf(m_folder, m_name, ".shx");
    const std::string dbf = PathOf(m_folder, m_name, ".dbf");
    unsigned char shpHeader[100], shxHeader[100], table[32];
    if (!ReadBytes(shp, 0, shpHeader, 100) || !ReadBytes(shx, 0, shxHeader, 100) || !ReadBytes(dbf, 0, table, 32))
        return false;
    const std::int64_t shpWords = BigEndian32(shpHeader + 24);
    const std::int64_t shxWords = BigEndian32(shxHeader + 24);
    const std::uintmax_t records = table[4] | (table[5] << 8) | (table[6] << 16) | (static_cast<std::uintmax_t>(table[7]) << 24);
    const std::uintmax_t headerLength = table[8] | (table[9] << 8);
    const std::uintmax_t recordLength = table[10] | (table[11] << 8);
    return shpWords >= 50 && shxWords >= 50 && static_cast<std::uintmax_t>(shpWords) * 2 <= SizeOf(shp) &&
           static_cast<std::uintmax_t>(shxWords) * 2 <= SizeOf(shx) &&
           static_cast<std::uintmax_t>(shxWords - 50) / 4 == records && recordLength > 0 &&
           headerLength + records * recordLength <= SizeOf(dbf);
}

void ShapeStore::RepairCutShortIndex()
{
    const std::string shp = PathOf(m_folder, m_name, ".shp");
    const std::string shx = PathOf(m_folder, m_name, ".shx");
    const std::string dbf = PathOf(m_folder, m_name, ".dbf");
    unsigned char shpHeader[100], shxHeader[100], table[32];
    if (!ReadBytes(shp, 0, shpHeader, 100) || !ReadBytes(shx, 0, shxHeader, 100) || !ReadBytes(dbf, 0, table, 32))
        return;
    // Only the index: the main file and the table get their records before their headers, so
    // an append cut short leaves them longer than their headers say, never shorter. A main
    // file or table that is short was damaged otherwise, and is reported, not cut.
    const std::uintmax_t counted = static_cast<std::uintmax_t>(std::max<std::int64_t>(BigEndian32(shxHeader + 24), 0)) * 2;
    if (counted <= SizeOf(shx) || DamageFound() != shx + " is shorter than its header says")
        return;
    const std::uintmax_t headerLength = table[8] | (table[9] << 8);
    m_dbfHeader.assign(std::max<std::uintmax_t>(32, headerLength), 0);
    if (!ReadBytes(dbf, 0, m_dbfHeader.data(), m_dbfHeader.size()))
        return;
    const NotedWrite noted(*this);
    const std::int64_t kept = CutToCompleteRecords(true);
    ReportDamage("The shapefile set " + shp + " was cut short while records were added: its index " + shx +
                 " counted records it does not hold. The set was repaired to its last whole record and holds " +
                 std::to_string(kept) + (kept == 1 ? " record." : " records."));
}

std::int64_t ShapeStore::CutToCompleteRecords(bool rebuildIndex)
{
    ForgetBoxes();
    const std::string shp = PathOf(m_folder, m_name, ".shp");
    const std::string shx = PathOf(m_folder, m_name, ".shx");
    const std::string dbf = PathOf(m_folder, m_name, ".dbf");
    std::vector<unsigned char> table = m_dbfHeader;
    if (table.size() < 32) {
        table.assign(32, 0);
        if (!ReadBytes(dbf, 0, table.data(), 32))
            return 0;
    }
    const std::uintmax_t headerLength = table[8] | (table[9] << 8);
    const std::uintmax_t recordLength = table[10] | (table[11] << 8);
    const std::uintmax_t shpSize = SizeOf(shp);
    const std::uintmax_t dbfSize = SizeOf(dbf);
    const auto entries = static_cast<std::int64_t>((SizeOf(shx) - std::min<std::uintmax_t>(SizeOf(shx), 100)) / 8);
    std::int64_t limit = rebuildIndex ? std::numeric_limits<std::int64_t>::max() : entries;
    if (recordLength > 0)
        limit = std::min<std::int64_t>(limit, static_cast<std::int64_t>((dbfSize - std::min(dbfSize, headerLength)) / recordLength));

    // A record counts when its index entry, its shape record and its table record are all there.
    // Past the index's last entry, with rebuildIndex, the main file's next record (the one right
    // after the furthest record so far) takes the place of the entry the index lacks.
    std::int64_t kept = 0;
    std::int64_t endWords = 50;
    std::vector<unsigned char> rebuilt;
    std::ifstream index(shx, std::ios::binary);
    std::ifstream main(shp, std::ios::binary);
    for (; kept < limit; ++kept) {
        unsigned char entry[8], header[8];
        std::int64_t offset = endWords;
        std::int64_t words = -1;
        if (kept < entries) {
            index.seekg(100 + 8 * kept);
            if (!index.read(reinterpret_cast<char*>(entry), 8))
                break;
            offset = BigEndian32(entry);
            words = BigEndian32(entry + 4);
        }
        if (offset < 50 || static_cast<std::uintmax_t>(offset + 4) * 2 > shpSize)
            break;
        main.seekg(offset * 2);
        if (!main.read(reinterpret_cast<char*>(header), 8) || BigEndian32(header) != kept + 1)
            break;
        if (kept >= entries) {
            words = BigEndian32(header + 4);
            PutBigEndian32(entry, offset);
            PutBigEndian32(entry + 4, words);
            rebuilt.insert(rebuilt.end(), entry, entry + 8);
        }
        if (words < 0 || BigEndian32(header + 4) != words || static_cast<std::uintmax_t>(offset + 4 + words) * 2 > shpSize)
            break;
        endWords = std::max(endWords, offset + 4 + words);
    }
    index.close();
    main.close();
    if (kept > entries) {
        rebuilt.resize(static_cast<size_t>(kept - entries) * 8);
        WriteFileAt(shx, 100 + 8 * entries, rebuilt);
    }

    std::error_code ec;
    unsigned char shpHeader[100];
    if (ReadBytes(shp, 0, shpHeader, 100)) {
        PutBigEndian32(shpHeader + 24, endWords);
        WriteBytes(shp, 0, shpHeader, 100);
        PutBigEndian32(shpHeader + 24, 50 + 4 * kept);
        WriteBytes(shx, 0, shpHeader, 100);
    }
    fs::resize_file(shp, static_cast<std::uintmax_t>(endWords) * 2, ec);
    fs::resize_file(shx, 100 + 8 * static_cast<std::uintmax_t>(kept), ec);
    const auto count = static_cast<std::uint32_t>(kept);
    table[4] = static_cast<unsigned char>(count);
    table[5] = static_cast<unsigned char>(count >> 8);
    table[6] = static_cast<unsigned char>(count >> 16);
    table[7] = static_cast<unsigned char>(count >> 24);
    WriteBytes(dbf, 0, table.data(), table.size());
    const std::uintmax_t recordsEnd = headerLength + static_cast<std::uintmax_t>(kept) * recordLength;
    fs::resize_file(dbf, recordsEnd, ec);
    const unsigned char end = 0x1A;
    WriteBytes(dbf, recordsEnd, &end, 1);   // the end marker, where the file may still grow
    return kept;
}

std::string ShapeStore::UnpackableDamage() const
{
    // The driver's packing trusts the files: a record whose shape type is neither null nor the
    // header's stops the whole process, and index entries pointing outside the main file or
    // disagreeing with its records make it write through bad memory. Such sets are found
    // before it is asked to pack them.
    const std::string shp = PathOf(m_folder, m_name, ".shp");
    const std::string shx = PathOf(m_folder, m_name, ".shx");
    if (!FilesAgree())
        return "its main file, index and table do not agree";
    // Packing also writes the table anew from its header: the field descriptors must end with
    // their terminator as the header's last byte (the driver's copy of a longer header is
    // unreadable to it, and it then writes through a null table), and the record length must
    // be the fields' widths.
    {
        const std::string dbf = PathOf(m_folder, m_name, ".dbf");
        std::ifstream table(dbf, std::ios::binary);
        unsigned char start[32];
        if (!table.read(reinterpret_cast<char*>(start), 32))
            return "the header of " + dbf + " cannot be read";
        const int headerLength = start[8] | (start[9] << 8);
        const int recordLength = start[10] | (start[11] << 8);
        int widths = 1; // the deletion flag
        bool ended = false;
        for (int at = 32; at + 1 <= headerLength && !ended; at += 32) {
            unsigned char field[32];
            if (!table.read(reinterpret_cast<char*>(field), 1))
                break;
            if (field[0] == 0x0D) {
                ended = at + 1 == headerLength;
                break;
            }
            if (at + 32 > headerLength || !table.read(reinterpret_cast<char*>(field + 1), 31))
                break;
            widths += field[16];
        }
        if (!ended || widths != recordLength)
            return "the header of " + dbf + " does not describe its records";
    }
    std::ifstream main(shp, std::ios::binary);
    std::ifstream index(shx, std::ios::binary);
    unsigned char header[100];
    if (!main.read(reinterpret_cast<char*>(header), 100))
        return "the header of " + shp + " cannot be read";
    const std::int32_t headerType = header[32] | (header[33] << 8) | (header[34] << 16) | (header[35] << 24);
    const std::uintmax_t mainSize = SizeOf(shp);
    index.seekg(100);
    unsigned char entry[8];
    for (std::int64_t n = 1; index.read(reinterpret_cast<char*>(entry), 8); ++n) {
        const std::int64_t offsetWords = BigEndian32(entry);
        const std::int64_t lengthWords = BigEndian32(entry + 4);
        if (offsetWords < 50 || lengthWords < 2 ||
            static_cast<std::uintmax_t>(offsetWords + 4 + lengthWords) * 2 > mainSize)
            return "the index entry of record " + std::to_string(n) + " points outside " + shp;
        unsigned char record[12];
        main.seekg(offsetWords * 2);
        if (!main.read(reinterpret_cast<char*>(record), 12))
            return "record " + std::to_string(n) + " of " + shp + " cannot be read";
        if (BigEndian32(record) != n || BigEndian32(record + 4) != lengthWords)
            return "record " + std::to_string(n) + " of " + shp + " does not match its index entry";
        const std::int32_t recordType = record[8] | (record[9] << 8) | (record[10] << 16) | (record[11] << 24);
        if (recordType != 0 && recordType != headerType)
            return "record " + std::to_string(n) + " of " + shp + " has shape type " + std::to_string(recordType) +
                   ", the file " + std::to_string(headerType);
    }
    return std::string();
}

void ShapeStore::Pack()
{
    ForgetBoxes();
    if (const std::string damage = UnpackableDamage(); !damage.empty())
        throw Error(kErrFail, "StopEditing: '" + m_name + "' cannot be packed: " + damage);
    const std::int64_t count = m_layer->GetFeatureCount(TRUE);
    std::vector<std::int64_t> remap(static_cast<size_t>(count), -1);
    std::int64_t next = 0;
    // Packing also removes the records other programs marked deleted.
    for (std::int64_t fid = 0; fid < count; ++fid)
        if (!m_deleted.count(fid) && PositionOfFid(fid) >= 1)
            remap[static_cast<size_t>(fid)] = next++;
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    CPLErrorReset();
    m_driverWrote = true;
    CloseRawTable();   // packing writes the table anew
    DeferredInterrupts deferred;   // the driver may write its headers here
    WriteIndexAhead();
    OGRLayer* result = m_dataset->ExecuteSQL(("REPACK " + m_name).c_str(), nullptr, nullptr);
    if (result)
        m_dataset->ReleaseResultSet(result);
    if (m_layer->GetFeatureCount(TRUE) != next)
        throw Error(kErrFail, "StopEditing: packing '" + m_name + "' failed: " + CPLGetLastErrorMsg());
    m_deleted.clear();
    m_liveFids.clear();
    m_skipsMarked = false;
    m_remaps.push_back(std::move(remap));
    m_geometryChanged = true;
}

void ShapeStore::Commit()
{
    if (!m_updatable)
        return;
    m_batchDriverAppends = 0;
    if (!m_direct.active && m_deleted.empty() && !m_dirty)
        return; // nothing written since the last commit
    const NotedWrite noted(*this);
    if (m_direct.active && m_deleted.empty() && !m_geometryChanged) {
        // Only appends since the last commit: they go to disk, counted by the headers, and
        // the files stay with the store for the next ones.
        PublishDirect("StopEditing");
        if (m_dirty && !m_direct.indexDropped) {
            DropIndex();
            m_direct.indexDropped = m_direct.active;
        }
        m_dirty = false;
        return;
    }
    SettleNow("StopEditing");
    if (!m_deleted.empty())
        Pack();
    if (!m_dirty)
        return;
    if (m_geometryChanged) {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        m_driverWrote = true;
        DeferredInterrupts deferred;   // the driver may write its headers here
        WriteIndexAhead();
        OGRLayer* result = m_dataset->ExecuteSQL(("RECOMPUTE EXTENT ON " + m_name).c_str(), nullptr, nullptr);
        if (result)
            m_dataset->ReleaseResultSet(result);
    }
    SyncChecked("StopEditing");
    // An index built before these writes no longer matches the records.
    DropIndex();
    m_dirty = false;
    m_geometryChanged = false;
}

std::int64_t ShapeStore::Remap(std::int64_t fid, int fromGeneration) const
{
    for (size_t g = static_cast<size_t>(std::max(fromGeneration, 0)); g < m_remaps.size() && fid >= 0; ++g)
        fid = fid < static_cast<std::int64_t>(m_remaps[g].size()) ? m_remaps[g][static_cast<size_t>(fid)] : -1;
    return fid;
}

std::int64_t ShapeStore::RemapForward(std::int64_t fid, int fromGeneration) const
{
    for (size_t g = static_cast<size_t>(std::max(fromGeneration, 0)); g < m_remaps.size(); ++g) {
        const std::vector<std::int64_t>& remap = m_remaps[g];
        std::int64_t next = -1;
        for (std::int64_t probe = std::max<std::int64_t>(fid, 0); probe < static_cast<std::int64_t>(remap.size()); ++probe) {
            if (remap[static_cast<size_t>(probe)] >= 0) {
                next = remap[static_cast<size_t>(probe)];
                break;
            }
        }
        if (next < 0) {
            next = 0;
            for (std::int64_t v : remap)
                if (v >= 0)
                    ++next;
        }
        fid = next;
    }
    return fid;
}

Rect ShapeStore::Extent() const
{
    Settle("Update");
    OGREnvelope envelope;
    if (RecordCount() == 0 || m_layer->GetExtent(&envelope, TRUE) != OGRERR_NONE)
        return Rect{0.0, -1.0, -1.0, 0.0};
    return Rect{envelope.MinX, envelope.MaxY, envelope.MaxX, envelope.MinY};
}

bool ShapeStore::BuildIndex(bool force)
{
    std::error_code ec;
    const std::string qix = PathOf(m_folder, m_name, ".qix");
    if (!force && fs::exists(qix, ec))
        return true;
    if (LiveCount() == 0)
        return false;
    const NotedWrite noted(*this);
    Flush();
    SettleNow("Update");
    // A forced build starts clean: index files of other programs cannot be rebuilt here
    // and would no longer match.
    if (force)
        DropIndex();
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    const std::string statement =
        "CREATE SPATIAL INDEX ON " + QuoteName(m_name) + " DEPTH " + std::to_string(IndexDepth(LiveCount()));
    DeferredInterrupts deferred;   // the driver may write its headers here
    WriteIndexAhead();
    OGRLayer* result = m_dataset->ExecuteSQL(statement.c_str(), nullptr, nullptr);
    if (result)
        m_dataset->ReleaseResultSet(result);
    return fs::exists(qix, ec);
}

void ShapeStore::DropIndex()
{
    std::error_code ec;
    if (std::none_of(std::begin(kIndexExtensions), std::end(kIndexExtensions),
                     [&](const char* extension) { return fs::exists(PathOf(m_folder, m_name, extension), ec); }))
        return;
    const NotedWrite noted(*this);
    if (fs::exists(PathOf(m_folder, m_name, ".qix"), ec) || fs::exists(PathOf(m_folder, m_name, ".sbn"), ec)) {
        SettleNow("Update");
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        DeferredInterrupts deferred;   // the driver may write its headers here
        WriteIndexAhead();
        OGRLayer* result = m_dataset->ExecuteSQL(("DROP SPATIAL INDEX ON " + QuoteName(m_name)).c_str(), nullptr, nullptr);
        if (result)
            m_dataset->ReleaseResultSet(result);
    }
    for (const char* extension : kIndexExtensions)
        fs::remove(PathOf(m_folder, m_name, extension), ec);
}

} // namespace mo::detail

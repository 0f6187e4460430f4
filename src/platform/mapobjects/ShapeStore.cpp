// One open shapefile set behind the map-object engine: opening and creating it, and where the
// drivers' messages go. The records, the store's own appends and the field values have sources
// of their own.
#include "platform/mapobjects/ShapeStore.h"

#include "platform/mapobjects/ShapeStoreFiles.h"

#include "platform/mapobjects/FeatureCache.h"
#include "platform/mapobjects/ReadHandles.h"

#include <cpl_error.h>
#include <cpl_string.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace mo::detail {

namespace {

// Guards Registry(). It is not recursive, and ~ShapeStore locks it, so the last reference to a
// store must not be dropped while it is held.
std::mutex g_registryMutex;
// Weak pointers let a set be shared while someone uses it without keeping its files open
// afterwards; the store's destructor removes the entry.
std::map<std::string, std::weak_ptr<ShapeStore>>& Registry()
{
    static std::map<std::string, std::weak_ptr<ShapeStore>> registry;
    return registry;
}

// Resolves links and dot segments, so that "data/../data/roads" and "data/roads" share one store.
// The weak form also accepts a path whose last parts do not exist; when it fails, the absolute
// path serves as key.
std::string KeyOf(const std::string& folder, const std::string& name)
{
    std::error_code ec;
    fs::path path = fs::weakly_canonical(fs::path(folder) / (name + ".shp"), ec);
    if (ec)
        path = fs::absolute(fs::path(folder) / (name + ".shp"));
    return path.string();
}

// Looks at the owner's write bit alone and opens nothing. A missing file counts as not writable,
// so a set without its .shx or .dbf is opened for reading.
bool Writable(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
}

// Create calls this before it makes a file, so an unsupported shape type throws with nothing left
// on disk.
OGRwkbGeometryType GeometryTypeOf(long shapeType, bool hasZ, bool hasM)
{
    OGRwkbGeometryType flat = wkbUnknown;
    switch (shapeType) {
    case moShapeTypePoint: flat = wkbPoint; break;
    case moShapeTypeLine: flat = wkbLineString; break;
    case moShapeTypePolygon: flat = wkbPolygon; break;
    default: throw Error(kErrInvalidArg, "AddGeoDataset: shape type " + std::to_string(shapeType) + " is not 21, 22 or 23");
    }
    return OGR_GT_SetModifier(flat, hasZ ? TRUE : FALSE, hasM ? TRUE : FALSE);
}

// Rewrites the type letter of table fields in a table that holds no record yet.
void PatchDbfKinds(const std::string& path, const std::vector<char>& kinds)
{
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the table.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Zero means that the driver's own letter is right and stays.
        if (kinds[i] == 0)
            continue;
        // The header and each field descriptor take 32 bytes, and the type letter is byte 11 of a
        // descriptor: field 2 has its letter at 32 + 64 + 11 = 107.
        io.seekp(static_cast<std::streamoff>(32 + 32 * i + 11));
        io.put(kinds[i]);
    }
    if (!io)
        throw Error(kErrFail, "AddGeoDataset: cannot write the table header of " + path);
}

// Guards both sinks and the set of damage texts already told.
std::mutex g_sinkMutex;
std::function<void(const std::string&)>& Sink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

// Where the drivers' messages go when no operation collects them: to the sink, never to the
// standard error stream, where a damaged file would leave a line per record read.
void CPL_STDCALL EngineMessages(CPLErr type, CPLErrorNum, const char* message)
{
    if (type < CE_Warning)
        return;
    // The sink is copied under the lock and called after it is released, so a sink that sets
    // another sink or reports something itself does not deadlock.
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = Sink();
    }
    if (sink)
        sink(std::string(type >= CE_Failure ? "Data access error: " : "Data access warning: ") + (message ? message : ""));
}

// Kept apart from the general sink so that damage can be sent elsewhere; while it is empty,
// ReportDamage falls back to the general one.
std::function<void(const std::string&)>& DamageSink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

// Passes one line of the engine's own to the sink.
void ReportOnce(const std::string& text)
{
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = Sink();
    }
    if (sink)
        sink(text);
}

// Runs its body once per process, whichever of opening, creating or setting a sink comes first.
// The handler it installs is the one in force wherever no quiet handler has been pushed over it.
void RegisterDrivers()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        GDALAllRegister();
        CPLSetErrorHandler(EngineMessages);
    });
}

// Whether a code-page file names UTF-8.
bool DeclaresUtf8(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char text[32] = {};
    // A missing file yields zero bytes and so an empty name, which compares unequal below.
    // Trimming both ends lets "utf-8" followed by a line break match.
    in.read(text, sizeof text - 1);
    std::string name(text, static_cast<size_t>(in.gcount()));
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    size_t start = 0;
    while (start < name.size() && std::isspace(static_cast<unsigned char>(name[start])))
        ++start;
    name.erase(0, start);
    return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

} // namespace

// Appends the field descriptors in table order. On false, fields may already hold those read
// before the file ended.
bool ReadDbfHeader(const std::string& path, std::vector<DbfField>& fields)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[32];
    if (!in.read(reinterpret_cast<char*>(header), 32))
        return false;
    // The length is stored low byte first. Bytes 0x61 and 0x01 give 97 + 256 = 353, which is 32
    // for the header, ten descriptors of 32, and the end mark.
    const int headerLength = header[8] | (header[9] << 8);
    for (int offset = 32; offset + 32 <= headerLength; offset += 32) {
        unsigned char d[32];
        // The first byte is read alone because the end mark may be the last byte of the file,
        // where a read of 32 would fail.
        if (!in.read(reinterpret_cast<char*>(d), 1))
            return false;
        if (d[0] == 0x0D)
            break;
        if (!in.read(reinterpret_cast<char*>(d) + 1, 31))
            return false;
        DbfField field;
        // A name that fills all 11 bytes has no terminating null, so the length is bounded.
        field.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        field.kind = static_cast<char>(d[11]);
        field.width = d[16];
        field.decimals = d[17];
        fields.push_back(field);
    }
    return true;
}

void ReportDamage(const std::string& text)
{
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        // A text is passed on once per process, so reopening a damaged set does not repeat its
        // message. The set is changed under the sink lock because stores may open on several
        // threads.
        static std::set<std::string> told;
        if (!told.insert(text).second)
            return;
        sink = DamageSink();
    }
    if (sink)
        sink(text);
    else
        ReportOnce(text);
}

// True means that all size bytes were read; a file that ends earlier counts as a failure even
// though part of data has been filled.
bool ReadBytes(const std::string& path, std::uintmax_t offset, unsigned char* data, size_t size)
{
    std::ifstream in(path, std::ios::binary);
    return in.seekg(static_cast<std::streamoff>(offset)) && in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
}

// ---------------------------------------------------------------------------
// Opening and creating
// ---------------------------------------------------------------------------
std::string ShapeStore::PathOf(const std::string& folder, const std::string& name, const char* extension)
{
    // The extension is appended, not substituted, so a set named "roads.v2" keeps its own dot.
    return (fs::path(folder) / (name + extension)).string();
}

// A table without shapes counts as existing too, which keeps Create from writing over a lone .dbf.
bool ShapeStore::Exists(const std::string& folder, const std::string& name)
{
    std::error_code ec;
    return fs::exists(PathOf(folder, name, ".shp"), ec) || fs::exists(PathOf(folder, name, ".dbf"), ec);
}

// Gives null when there is no .shp file and throws when there is one that cannot be read, so
// callers can tell absent from damaged. A set already open comes back as the same store.
std::shared_ptr<ShapeStore> ShapeStore::Open(const std::string& folder, const std::string& name)
{
    std::error_code ec;
    if (!fs::is_regular_file(PathOf(folder, name, ".shp"), ec))
        return nullptr;
    const std::string key = KeyOf(folder, name);
    // A store that fails to open is destroyed after the registry is unlocked: its destructor
    // takes the registry lock too.
    std::shared_ptr<ShapeStore> failed;
    std::string reason;
    {
        // Held during the whole open, so a second caller asking for the same set waits and then
        // finds the finished store instead of opening the files again.
        std::lock_guard<std::mutex> lock(g_registryMutex);
        // The lookup creates an empty entry for a new key. Success fills it; after a failure the
        // store's destructor finds it expired and erases it.
        if (auto found = Registry()[key].lock())
            return found;
        std::shared_ptr<ShapeStore> store(new ShapeStore());
        store->m_folder = folder;
        store->m_name = name;
        store->m_key = key;
        store->m_writes = &ReadHandles::Process().WritesOf(key);
        // Edits touch shapes, index and table together, so one read-only file makes the whole set
        // read-only.
        const bool update = Writable(PathOf(folder, name, ".shp")) && Writable(PathOf(folder, name, ".shx")) &&
                            Writable(PathOf(folder, name, ".dbf"));
        bool opened = false;
        try {
            opened = store->OpenFiles(update, reason);
        } catch (const Error& error) {
            reason = error.what();
        }
        if (opened) {
            Registry()[key] = store;
            return store;
        }
        failed = std::move(store);
    }
    // Runs the destructor now, with the registry unlocked, so the files and the registry entry are
    // gone before the caller sees the error.
    failed.reset();
    throw Error(kErrFail, "the shapefile set " + PathOf(folder, name, ".shp") + " cannot be read" +
                              (reason.empty() ? std::string() : ": " + reason));
}

// Overwrites m_dataset without deleting it, so a dataset opened earlier has to be closed before
// this is called. On false, m_dataset and m_layer are both null and reason holds the driver's
// message.
bool ShapeStore::OpenDataset(bool update, std::string& reason)
{
    CloseRawTable();
    RegisterDrivers();
    const std::string path = PathOf(m_folder, m_name, ".shp");
    const char* drivers[] = {"ESRI Shapefile", nullptr};
    // Deleted records are packed when an editing session ends, never behind the caller's back.
    // A table that declares its texts UTF-8 is read and written without the driver's recoding
    // of every text from UTF-8 to UTF-8.
    m_utf8Table = DeclaresUtf8(PathOf(m_folder, m_name, ".cpg"));
    // The list ends at its first null, so for a table that is not declared UTF-8 the second slot
    // closes it and the driver chooses the encoding.
    const char* options[] = {"AUTO_REPACK=NO", m_utf8Table ? "ENCODING=" : nullptr, nullptr};
    // Keeps a failed open out of the message sink; the text stays readable through
    // CPLGetLastErrorMsg. The reset after it prevents an older error from being given as the
    // reason.
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    CPLErrorReset();
    m_layer = nullptr;
    m_driverWrote = false;
    m_dataset = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | (update ? GDAL_OF_UPDATE : 0), drivers, options, nullptr);
    if (!m_dataset || m_dataset->GetLayerCount() < 1) {
        reason = CPLGetLastErrorMsg();
        delete m_dataset;
        m_dataset = nullptr;
        return false;
    }
    m_layer = m_dataset->GetLayer(0);
    return true;
}

// Order matters here: the index is repaired before the driver reads it, the deletion scan is
// finished before its result is used, and the field and encoding steps need the layer that
// OpenDataset sets.
bool ShapeStore::OpenFiles(bool update, std::string& reason)
{
    // An index whose header counts entries it does not hold is what an append cut short by a
    // kill leaves behind; the driver, and every other program, refuses such a set. One that
    // may be written goes back to its last whole record before the driver sees it.
    if (update)
        RepairCutShortIndex();
    // A set large enough for several readers has their handles opened while the store opens
    // it, ready for its first drawing.
    std::error_code indexError;
    const std::uintmax_t indexBytes = fs::file_size(PathOf(m_folder, m_name, ".shx"), indexError);
    // A .shx file has a 100-byte header and 8 bytes per record, so 900 bytes mean 100 records. An
    // unreadable or shorter file counts as none.
    const GIntBig records = indexError || indexBytes < 100 ? 0 : static_cast<GIntBig>((indexBytes - 100) / 8);
    const size_t readers = draw::FeatureCache::ReadersFor(records);
    if (readers > 1)
        ReadHandles::Process().WarmUp(PathOf(m_folder, m_name, ".shp"), readers);
    // Records another program marked deleted are skipped, never packed away on opening:
    // opening a set to read it leaves its files as they are. The flags of a large table are
    // read while the driver opens the set (it reads the whole index): the driver writes
    // nothing on opening, so both see the files as they are now.
    std::vector<std::int64_t> marked;
    std::error_code sizeError;
    const std::string dbf = PathOf(m_folder, m_name, ".dbf");
    // Below one mebibyte a thread is not worth starting, and the table is scanned after the open.
    constexpr std::uintmax_t kScanAsideBytes = std::uintmax_t{1} << 20;
    const std::uintmax_t dbfBytes = fs::file_size(dbf, sizeError);
    std::future<void> scan;
    if (!sizeError && dbfBytes >= kScanAsideBytes) {
        try {
            // The thread works on dbf and marked by reference. Both are declared before the
            // future, whose destructor waits for the thread, so they outlive it even if the open
            // throws.
            scan = std::async(std::launch::async, [&dbf, &marked] { ScanDeletedRecords(dbf, marked); });
        } catch (const std::system_error&) {
            // No thread to be had: the table is scanned after the open.
        }
    }
    const bool opened = OpenDataset(update, reason);
    // The result is collected even after a failed open, because the thread still uses these
    // locals. An invalid future means a small table or no thread, and then the scan runs here.
    if (scan.valid())
        scan.get();
    else if (opened)
        ScanDeletedRecords(dbf, marked);
    if (!opened)
        return false;
    m_updatable = update;
    // The table header as it was, to put back should a failed write leave it damaged.
    {
        unsigned char start[32];
        if (ReadBytes(dbf, 0, start, sizeof start)) {
            // The length comes from the header's own bytes 8 and 9, but at least 32. If the file
            // is shorter than it claims, the copy is emptied so that a partial header cannot be
            // put back.
            m_dbfHeader.resize(std::max<size_t>(32, start[8] | (start[9] << 8)));
            if (!ReadBytes(dbf, 0, m_dbfHeader.data(), m_dbfHeader.size()))
                m_dbfHeader.clear();
        }
    }
    m_agreedAtOpen = FilesAgree();
    if (!m_agreedAtOpen && !OnlyLongerThanCounted())
        ReportDamage("The shapefile set " + PathOf(m_folder, m_name, ".shp") + " is damaged: " + DamageFound() +
                     "; records past the damage may not read.");
    ReadGeometryType();
    ReadNativeFields();

    // The encoding OGR reads the table's texts in (its ".cpg", else its language-driver byte);
    // empty when the table names none and texts are taken as they stand.
    if (const char* encoding = m_layer->GetMetadataItem("SOURCE_ENCODING", "SHAPEFILE"))
        m_encoding = encoding;
    // OpenDataset passes an empty encoding for such a table to switch recoding off, so the name is
    // set here from the .cpg file instead of relying on the driver's answer.
    if (m_utf8Table)
        m_encoding = CPL_ENC_UTF8;
    CheckDirectAppends();

    if (!marked.empty()) {
        // With a count of 5 and records 1 and 3 marked, m_liveFids becomes 0, 2, 4. When nothing
        // is marked the list stays empty and m_skipsMarked is not set here.
        std::unordered_set<std::int64_t> skip(marked.begin(), marked.end());
        const std::int64_t count = m_layer->GetFeatureCount(TRUE);
        for (std::int64_t fid = 0; fid < count; ++fid)
            if (!skip.count(fid))
                m_liveFids.push_back(fid);
        m_skipsMarked = true;
    }
    return true;
}

// Flattening removes the Z and M parts, so a polygon with heights takes the polygon case; the two
// flags keep what was removed. Single and multi-part types map to one shape type.
void ShapeStore::ReadGeometryType()
{
    const OGRwkbGeometryType type = m_layer->GetGeomType();
    switch (wkbFlatten(type)) {
    case wkbPoint:
    case wkbMultiPoint: m_shapeType = moShapeTypePoint; break;
    case wkbLineString:
    case wkbMultiLineString: m_shapeType = moShapeTypeLine; break;
    case wkbPolygon:
    case wkbMultiPolygon: m_shapeType = moShapeTypePolygon; break;
    default: m_shapeType = moShapeTypeNull; break;
    }
    m_hasZ = OGR_GT_HasZ(type) != 0;
    m_hasM = OGR_GT_HasM(type) != 0;
}

// Throws when the database cannot be opened and gives null when it has no layer of that name,
// compared without regard to case. The layer is opened for reading, and m_updatable is not set
// here.
std::shared_ptr<ShapeStore> ShapeStore::OpenGeoPackageLayer(const std::string& path, const std::string& name)
{
    // The prefix keeps these keys apart from those of shapefile sets in the shared registry.
    const std::string key = "gpkg:" + KeyOf(path, name);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    if (auto found = Registry()[key].lock())
        return found;
    RegisterDrivers();
    const char* drivers[] = {"GPKG", nullptr};
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    CPLErrorReset();
    GDALDataset* dataset = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!dataset)
        throw Error(kErrFail, "the database " + path + " cannot be read: " + CPLGetLastErrorMsg());
    OGRLayer* layer = nullptr;
    for (int i = 0; i < dataset->GetLayerCount() && !layer; ++i)
        if (strcasecmp(dataset->GetLayer(i)->GetName(), name.c_str()) == 0)
            layer = dataset->GetLayer(i);
    if (!layer) {
        // Until the store takes the dataset over, it has to be deleted by hand; afterwards
        // ~ShapeStore does it.
        delete dataset;
        return nullptr;
    }
    std::shared_ptr<ShapeStore> store(new ShapeStore());
    store->m_folder = path;
    store->m_name = layer->GetName();
    store->m_key = key;
    store->m_dataset = dataset;
    store->m_layer = layer;
    store->m_agreedAtOpen = true;
    store->ReadGeometryType();
    store->ReadNativeFields();
    // Record ids of a database need not start at 0 or run without gaps.
    layer->ResetReading();
    // Each feature handed out belongs to the caller, so it is destroyed once its id is noted. The
    // whole layer is walked here, which makes opening take longer as the layer grows.
    while (OGRFeature* feature = layer->GetNextFeature()) {
        store->m_liveFids.push_back(feature->GetFID());
        OGRFeature::DestroyFeature(feature);
    }
    // The layer promises no order of ids, and sorting gives the records rising ids as in a
    // shapefile set.
    std::sort(store->m_liveFids.begin(), store->m_liveFids.end());
    store->m_skipsMarked = true;
    Registry()[key] = store;
    return store;
}

// Builds two parallel lists from one loop: m_table with the types callers see, and m_native with
// the stored letter and the driver's field index.
void ShapeStore::ReadNativeFields()
{
    OGRFeatureDefn* definition = m_layer->GetLayerDefn();
    std::vector<DbfField> dbf;
    ReadDbfHeader(PathOf(m_folder, m_name, ".dbf"), dbf);
    // The table header is trusted over the driver when both list the same number of fields, since
    // it keeps letters such as L. Otherwise, as for a GeoPackage layer with fields, which has no
    // .dbf beside it, the letter is derived from the driver's type.
    const bool aligned = static_cast<int>(dbf.size()) == definition->GetFieldCount();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const OGRFieldDefn* field = definition->GetFieldDefn(i);
        DbfField native;
        if (aligned) {
            native = dbf[i];
        } else {
            native.name = field->GetNameRef();
            native.width = field->GetWidth();
            native.decimals = field->GetPrecision();
            switch (field->GetType()) {
            case OFTInteger:
            case OFTInteger64: native.kind = 'N'; break;
            case OFTReal: native.kind = 'F'; break;
            case OFTDate: native.kind = 'D'; break;
            default: native.kind = 'C'; break;
            }
        }
        FieldDesc desc;
        desc.name = field->GetNameRef();
        switch (native.kind) {
        case 'N':
            // An N field of width 10 without decimals becomes Long with precision 10; one of width
            // 12 with 3 decimals becomes Double with precision 12 and scale 3.
            desc.type = native.decimals > 0 ? moDouble : moLong;
            desc.precision = native.width;
            desc.scale = native.decimals;
            break;
        case 'F':
            desc.type = moDouble;
            desc.precision = native.width;
            desc.scale = native.decimals;
            break;
        case 'D': desc.type = moDate; desc.length = native.width; break;
        case 'L': desc.type = moBoolean; break;
        case 'C': desc.type = moString; desc.length = native.width; break;
        default: desc.type = moNone; desc.length = native.width; break;
        }
        if (desc.type == moNone || (native.kind == 'C' && field->GetType() != OFTString))
            native.kind = 'C';
        m_table.Add(desc);
        m_native.push_back(NativeField{native.kind, i, field->GetType(), aligned ? native.width : 0, native.decimals});
    }
}

// Reads the deletion flags straight from the table and appends zero-based record ids in rising
// order. A missing or too short header adds nothing.
void ShapeStore::ScanDeletedRecords(const std::string& dbf, std::vector<std::int64_t>& deleted)
{
    std::ifstream in(dbf, std::ios::binary);
    unsigned char header[32];
    if (!in.read(reinterpret_cast<char*>(header), 32))
        return;
    // The top byte is widened before the shift so that it does not run into the sign bit of an
    // int.
    const std::uint32_t records = header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<std::uint32_t>(header[7]) << 24);
    const int headerLength = header[8] | (header[9] << 8);
    const int recordLength = header[10] | (header[11] << 8);
    // The length is a divisor below, so zero has to be turned away here.
    if (recordLength <= 0)
        return;
    in.seekg(headerLength);
    // Blocks of about a megabyte, whatever record length the header claims.
    constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;
    // Records of 200 bytes give 1048576 / 200 = 5242 per block.
    const std::int64_t perBlock = std::max<std::int64_t>(1, kBlockBytes / recordLength);
    // A small table gets a buffer of its own size: ten records of 200 bytes take 2000 bytes.
    std::vector<char> buffer(static_cast<size_t>(std::min<std::int64_t>(perBlock, std::max<std::int64_t>(records, 1)) * recordLength));
    std::int64_t fid = 0;
    while (fid < records) {
        const std::int64_t batch = std::min<std::int64_t>(perBlock, records - fid);
        in.read(buffer.data(), batch * recordLength);
        // Counts whole records. If the header promises more than the file holds, the short batch
        // is still examined and the loop then ends.
        const std::int64_t got = in.gcount() / recordLength;
        // The first byte of a record is its deletion flag, an asterisk when deleted.
        for (std::int64_t i = 0; i < got; ++i)
            if (buffer[static_cast<size_t>(i * recordLength)] == '*')
                deleted.push_back(fid + i);
        fid += got;
        if (got < batch)
            break;
    }
}

// Makes the files with the driver, closes them, corrects the type letters and then reopens the set
// through Open, so the new store is registered and set up like one opened from disk.
std::shared_ptr<ShapeStore> ShapeStore::Create(const std::string& folder, const std::string& name, long shapeType,
                                               const TableDesc& table, bool hasZ, bool hasM)
{
    if (Exists(folder, name))
        throw Error(kErrFail, "AddGeoDataset: a shapefile set named '" + name + "' already exists in " + folder);
    const OGRwkbGeometryType geometryType = GeometryTypeOf(shapeType, hasZ, hasM);
    RegisterDrivers();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (!driver)
        throw Error(kErrFail, "AddGeoDataset: the shapefile driver is not available");
    const std::string path = PathOf(folder, name, ".shp");
    std::vector<char> kinds;
    {
        // This block ends with the dataset closed and its header written, which has to happen
        // before PatchDbfKinds changes the same file.
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!dataset)
            throw Error(kErrFail, "AddGeoDataset: cannot create " + path + ": " + CPLGetLastErrorMsg());
        // The driver records the encoding in a .cpg file, which Open then reads back through
        // DeclaresUtf8.
        const char* layerOptions[] = {"ENCODING=UTF-8", nullptr};
        OGRLayer* layer = dataset->CreateLayer(name.c_str(), nullptr, geometryType, const_cast<char**>(layerOptions));
        bool ok = layer != nullptr;
        for (long i = 0; ok && i < table.FieldCount(); ++i) {
            const FieldDesc& desc = table.Field(i);
            OGRFieldDefn field(desc.name.c_str(), OFTString);
            char kind = 0;
            switch (desc.type) {
            case moLong:
                field.SetType(OFTInteger);
                // A precision of 0 gives width 10, and one of 25 is cut to 18.
                field.SetWidth(desc.precision > 0 ? static_cast<int>(std::min<long>(desc.precision, 18)) : 10);
                break;
            case moDouble:
                field.SetType(OFTReal);
                // Without a precision the scale is ignored too, and the field gets 24 characters
                // with 15 decimals.
                field.SetWidth(desc.precision > 0 ? static_cast<int>(std::min<long>(desc.precision, 32)) : 24);
                field.SetPrecision(desc.precision > 0 ? static_cast<int>(desc.scale) : 15);
                break;
            case moDate: field.SetType(OFTDate); break;
            // Created as a one-character text field; the noted L replaces its letter once the file
            // is closed.
            case moBoolean:
                field.SetWidth(1);
                kind = 'L';
                break;
            case moString:
            default:
                // A length of 0 becomes 1 and one of 300 becomes 254.
                field.SetWidth(static_cast<int>(std::clamp<long>(desc.length, 1, 254)));
                break;
            }
            ok = layer->CreateField(&field) == OGRERR_NONE;
            // One entry per field, zeros included, keeps the index equal to the descriptor's place
            // in the header.
            kinds.push_back(kind);
        }
        if (!ok) {
            // The message is copied first because closing and deleting may replace the last error.
            // The dataset is closed before its files are deleted.
            const std::string reason = CPLGetLastErrorMsg();
            dataset.reset();
            driver->Delete(path.c_str());
            throw Error(kErrFail, "AddGeoDataset: cannot create the table of " + path + ": " + reason);
        }
    }
    PatchDbfKinds(PathOf(folder, name, ".dbf"), kinds);
    auto store = Open(folder, name);
    if (!store)
        throw Error(kErrFail, "AddGeoDataset: cannot open the new set " + path);
    return store;
}

ShapeStore::~ShapeStore()
{
    // Declared first so that it is destroyed last, after the commit, the closing of the dataset
    // and the registry update.
    std::optional<NotedWrite> noted;
    if (m_dirty || !m_deleted.empty() || m_driverWrote || m_direct.active)
        noted.emplace(*this);
    try {
        if (m_dirty || !m_deleted.empty())
            Commit();
    } catch (...) {
        // Closing must not throw; the files keep what was flushed.
    }
    {
        // Covers the index write and the deletion of the dataset, during which the driver writes
        // out what it still holds.
        DeferredInterrupts deferred;
        WriteIndexAhead();
        delete m_dataset;
    }
    CloseRawTable();
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = Registry().find(m_key);
    // Another thread may have opened the same set after the last reference went. Its entry is then
    // alive under this key and has to stay.
    if (it != Registry().end() && it->second.expired())
        Registry().erase(it);
}

} // namespace mo::detail

namespace mo {

// Registers the drivers first so that the handler feeding the sink is in place. An empty function
// silences these messages.
void SetEngineMessageSink(std::function<void(const std::string&)> sink)
{
    detail::RegisterDrivers();
    std::lock_guard<std::mutex> lock(detail::g_sinkMutex);
    detail::Sink() = std::move(sink);
}

// An empty function sends damage back to the general sink. Texts already told are not repeated to
// a new sink.
void SetDamageSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(detail::g_sinkMutex);
    detail::DamageSink() = std::move(sink);
}

} // namespace mo

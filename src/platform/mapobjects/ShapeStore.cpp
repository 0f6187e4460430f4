// One open shapefile set behind the map-object engine.
#include "platform/mapobjects/ShapeStore.h"

#include "platform/ScopeGuard.h"
#include "platform/mapobjects/OgrShapes.h"
#include "platform/mfc/CivilDate.h"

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
#include <limits>
#include <map>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace mo::detail {

namespace {

std::mutex g_registryMutex;
std::map<std::string, std::weak_ptr<ShapeStore>>& Registry()
{
    static std::map<std::string, std::weak_ptr<ShapeStore>> registry;
    return registry;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string KeyOf(const std::string& folder, const std::string& name)
{
    std::error_code ec;
    fs::path path = fs::weakly_canonical(fs::path(folder) / (name + ".shp"), ec);
    if (ec)
        path = fs::absolute(fs::path(folder) / (name + ".shp"));
    return path.string();
}

bool Writable(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
}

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

// dBASE field descriptors as stored in the table header.
struct DbfField
{
    std::string name;
    char kind = 'C';
    int width = 0;
    int decimals = 0;
};

bool ReadDbfHeader(const std::string& path, std::vector<DbfField>& fields)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[32];
    if (!in.read(reinterpret_cast<char*>(header), 32))
        return false;
    const int headerLength = header[8] | (header[9] << 8);
    for (int offset = 32; offset + 32 <= headerLength; offset += 32) {
        unsigned char d[32];
        if (!in.read(reinterpret_cast<char*>(d), 1))
            return false;
        if (d[0] == 0x0D)
            break;
        if (!in.read(reinterpret_cast<char*>(d) + 1, 31))
            return false;
        DbfField field;
        field.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        field.kind = static_cast<char>(d[11]);
        field.width = d[16];
        field.decimals = d[17];
        fields.push_back(field);
    }
    return true;
}

// Rewrites the type letter of table fields in a table that holds no record yet.
void PatchDbfKinds(const std::string& path, const std::vector<char>& kinds)
{
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == 0)
            continue;
        io.seekp(static_cast<std::streamoff>(32 + 32 * i + 11));
        io.put(kinds[i]);
    }
    if (!io)
        throw Error(kErrFail, "AddGeoDataset: cannot write the table header of " + path);
}

// Parses "YYYY-MM-DD", "YYYY/MM/DD" or "YYYYMMDD".
bool ParseDateText(const std::string& text, int& y, int& m, int& d)
{
    auto digits = [&](size_t from, size_t count, int& out) {
        if (from + count > text.size())
            return false;
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    if (text.size() == 10 && (text[4] == '-' || text[4] == '/') && text[7] == text[4])
        return digits(0, 4, y) && digits(5, 2, m) && digits(8, 2, d) && m >= 1 && m <= 12 && d >= 1 && d <= 31;
    if (text.size() == 8)
        return digits(0, 4, y) && digits(4, 2, m) && digits(6, 2, d) && m >= 1 && m <= 12 && d >= 1 && d <= 31;
    return false;
}

bool ParseNumber(const std::string& text, double& out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    out = std::strtod(begin, &end);
    if (end == begin)
        return false;
    while (*end == ' ')
        ++end;
    return *end == '\0';
}

std::string QuoteName(const std::string& name)
{
    return "\"" + name + "\"";
}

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
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = Sink();
    }
    if (sink)
        sink(std::string(type >= CE_Failure ? "Data access error: " : "Data access warning: ") + (message ? message : ""));
}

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

// Holds back Ctrl-C and the other signals that end a process by default while the driver
// writes a set's headers and index: it writes a header before the entries it counts, and a
// process that ends in between leaves an index no program opens. A signal that comes in the
// meantime is delivered when the writes are done.
class DeferredInterrupts
{
public:
    DeferredInterrupts()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&held, signal);
        m_held = pthread_sigmask(SIG_BLOCK, &held, &m_previous) == 0;
    }
    ~DeferredInterrupts()
    {
        if (m_held)
            pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    DeferredInterrupts(const DeferredInterrupts&) = delete;
    DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;

private:
    sigset_t m_previous {};
    bool m_held = false;
};

// Tells of damage found in a set's files, or mended in them: to the damage sink when there is
// one, else as one of the engine's own lines. A set opened again and again (by each of the
// objects that reach it) is told of once for each damage.
void ReportDamage(const std::string& text)
{
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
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

void RegisterDrivers()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        GDALAllRegister();
        CPLSetErrorHandler(EngineMessages);
    });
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

bool ReadBytes(const std::string& path, std::uintmax_t offset, unsigned char* data, size_t size)
{
    std::ifstream in(path, std::ios::binary);
    return in.seekg(static_cast<std::streamoff>(offset)) && in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
}

bool WriteBytes(const std::string& path, std::uintmax_t offset, const unsigned char* data, size_t size)
{
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    return io.seekp(static_cast<std::streamoff>(offset)) && io.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)) &&
           io.flush();
}

// Direct appends: records a batch appends through the driver before the store takes over,
// and how often a set may start direct appends that end early before it stays with the driver.
constexpr std::int64_t kSmallBatch = 64;
constexpr int kMostDirectRestarts = 16;

// Whether a code-page file names UTF-8.
bool DeclaresUtf8(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char text[32] = {};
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
// Opening and creating
// ---------------------------------------------------------------------------
std::string ShapeStore::PathOf(const std::string& folder, const std::string& name, const char* extension)
{
    return (fs::path(folder) / (name + extension)).string();
}

bool ShapeStore::Exists(const std::string& folder, const std::string& name)
{
    std::error_code ec;
    return fs::exists(PathOf(folder, name, ".shp"), ec) || fs::exists(PathOf(folder, name, ".dbf"), ec);
}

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
        std::lock_guard<std::mutex> lock(g_registryMutex);
        if (auto found = Registry()[key].lock())
            return found;
        std::shared_ptr<ShapeStore> store(new ShapeStore());
        store->m_folder = folder;
        store->m_name = name;
        store->m_key = key;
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
    failed.reset();
    throw Error(kErrFail, "the shapefile set " + PathOf(folder, name, ".shp") + " cannot be read" +
                              (reason.empty() ? std::string() : ": " + reason));
}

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
    const char* options[] = {"AUTO_REPACK=NO", m_utf8Table ? "ENCODING=" : nullptr, nullptr};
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

bool ShapeStore::OpenFiles(bool update, std::string& reason)
{
    // An index whose header counts entries it does not hold is what an append cut short by a
    // kill leaves behind; the driver, and every other program, refuses such a set. One that
    // may be written goes back to its last whole record before the driver sees it.
    if (update)
        RepairCutShortIndex();
    if (!OpenDataset(update, reason))
        return false;
    m_updatable = update;
    // The table header as it was, to put back should a failed write leave it damaged.
    {
        unsigned char start[32];
        const std::string dbf = PathOf(m_folder, m_name, ".dbf");
        if (ReadBytes(dbf, 0, start, sizeof start)) {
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
    if (m_utf8Table)
        m_encoding = CPL_ENC_UTF8;
    CheckDirectAppends();

    // Records another program marked deleted are skipped, never packed away on opening:
    // opening a set to read it leaves its files as they are.
    std::vector<std::int64_t> marked;
    ScanDeletedRecords(marked);
    if (!marked.empty()) {
        std::unordered_set<std::int64_t> skip(marked.begin(), marked.end());
        const std::int64_t count = m_layer->GetFeatureCount(TRUE);
        for (std::int64_t fid = 0; fid < count; ++fid)
            if (!skip.count(fid))
                m_liveFids.push_back(fid);
        m_skipsMarked = true;
    }
    return true;
}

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

std::shared_ptr<ShapeStore> ShapeStore::OpenGeoPackageLayer(const std::string& path, const std::string& name)
{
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
    while (OGRFeature* feature = layer->GetNextFeature()) {
        store->m_liveFids.push_back(feature->GetFID());
        OGRFeature::DestroyFeature(feature);
    }
    std::sort(store->m_liveFids.begin(), store->m_liveFids.end());
    store->m_skipsMarked = true;
    Registry()[key] = store;
    return store;
}

void ShapeStore::ReadNativeFields()
{
    OGRFeatureDefn* definition = m_layer->GetLayerDefn();
    std::vector<DbfField> dbf;
    ReadDbfHeader(PathOf(m_folder, m_name, ".dbf"), dbf);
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

void ShapeStore::ScanDeletedRecords(std::vector<std::int64_t>& deleted) const
{
    std::ifstream in(PathOf(m_folder, m_name, ".dbf"), std::ios::binary);
    unsigned char header[32];
    if (!in.read(reinterpret_cast<char*>(header), 32))
        return;
    const std::uint32_t records = header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<std::uint32_t>(header[7]) << 24);
    const int headerLength = header[8] | (header[9] << 8);
    const int recordLength = header[10] | (header[11] << 8);
    if (recordLength <= 0)
        return;
    in.seekg(headerLength);
    // Blocks of about a megabyte, whatever record length the header claims.
    constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;
    const std::int64_t perBlock = std::max<std::int64_t>(1, kBlockBytes / recordLength);
    std::vector<char> buffer(static_cast<size_t>(std::min<std::int64_t>(perBlock, std::max<std::int64_t>(records, 1)) * recordLength));
    std::int64_t fid = 0;
    while (fid < records) {
        const std::int64_t batch = std::min<std::int64_t>(perBlock, records - fid);
        in.read(buffer.data(), batch * recordLength);
        const std::int64_t got = in.gcount() / recordLength;
        for (std::int64_t i = 0; i < got; ++i)
            if (buffer[static_cast<size_t>(i * recordLength)] == '*')
                deleted.push_back(fid + i);
        fid += got;
        if (got < batch)
            break;
    }
}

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
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!dataset)
            throw Error(kErrFail, "AddGeoDataset: cannot create " + path + ": " + CPLGetLastErrorMsg());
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
                field.SetWidth(desc.precision > 0 ? static_cast<int>(std::min<long>(desc.precision, 18)) : 10);
                break;
            case moDouble:
                field.SetType(OFTReal);
                field.SetWidth(desc.precision > 0 ? static_cast<int>(std::min<long>(desc.precision, 32)) : 24);
                field.SetPrecision(desc.precision > 0 ? static_cast<int>(desc.scale) : 15);
                break;
            case moDate: field.SetType(OFTDate); break;
            case moBoolean:
                field.SetWidth(1);
                kind = 'L';
                break;
            case moString:
            default:
                field.SetWidth(static_cast<int>(std::clamp<long>(desc.length, 1, 254)));
                break;
            }
            ok = layer->CreateField(&field) == OGRERR_NONE;
            kinds.push_back(kind);
        }
        if (!ok) {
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
    try {
        if (m_dirty || !m_deleted.empty())
            Commit();
    } catch (...) {
        // Closing must not throw; the files keep what was flushed.
    }
    {
        DeferredInterrupts deferred;
        WriteIndexAhead();
        delete m_dataset;
    }
    CloseRawTable();
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = Registry().find(m_key);
    if (it != Registry().end() && it->second.expired())
        Registry().erase(it);
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
int ShapeStore::FieldIndex(const std::string& name) const
{
    // Tables hold a few dozen fields at most: a scan without allocation beats hashing a
    // lowered copy of the name on every field access.
    const std::vector<FieldDesc>& fields = m_table.Fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (strcasecmp(fields[i].name.c_str(), name.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

std::int64_t ShapeStore::RecordCount() const
{
    if (m_skipsMarked)
        return static_cast<std::int64_t>(m_liveFids.size());
    return m_layer->GetFeatureCount(TRUE) + (m_direct.active ? m_direct.count : 0);
}

OGRLayer* ShapeStore::Layer() const
{
    Settle("Update");
    return m_layer;
}

std::int64_t ShapeStore::FidOfPosition(std::int64_t position) const
{
    if (position < 1)
        return -1;
    if (m_skipsMarked)
        return position <= static_cast<std::int64_t>(m_liveFids.size()) ? m_liveFids[position - 1] : -1;
    return position <= RecordCount() ? position - 1 : -1;
}

std::int64_t ShapeStore::PositionOfFid(std::int64_t fid) const
{
    if (m_skipsMarked) {
        auto it = std::lower_bound(m_liveFids.begin(), m_liveFids.end(), fid);
        return it != m_liveFids.end() && *it == fid ? (it - m_liveFids.begin()) + 1 : -1;
    }
    return fid + 1;
}

std::unique_ptr<OGRFeature> ShapeStore::Read(std::int64_t fid, bool withShape) const
{
    if (fid < 0 || IsDeleted(fid))
        return nullptr;
    Settle("Update");
    std::unique_ptr<OGRFeature> feature;
    OGRFeatureDefn* definition = m_layer->GetLayerDefn();
    if (withShape || definition->GetGeomFieldCount() < 1 || definition->IsGeometryIgnored()) {
        feature.reset(m_layer->GetFeature(fid));
    } else {
        // The driver skips the main file while the layer's geometry is ignored; the flag is the
        // layer's own, so it is set for this one read only and every other reader and writer of
        // the layer sees whole records.
        definition->SetGeometryIgnored(TRUE);
        const CScopeGuard restore([definition] { definition->SetGeometryIgnored(FALSE); });
        feature.reset(m_layer->GetFeature(fid));
    }
    if (feature)
        RestoreLeadingBlanks(*feature);
    return feature;
}

bool ShapeStore::ReadRawRecord(std::int64_t fid, std::vector<char>& record) const
{
    // Without table descriptors that match the driver's fields there is no layout to read by.
    if (fid < 0 || IsDeleted(fid) || m_native.empty() || m_native.front().width <= 0)
        return false;
    Settle("Update");
    const char* bytes = RawRecord(fid, m_layer->GetLayerDefn()->GetFieldCount());
    if (!bytes)
        return false;
    record.assign(bytes, bytes + m_raw.recordLength);
    return true;
}

void ShapeStore::CloseRawTable() const
{
    if (m_raw.fd >= 0)
        ::close(m_raw.fd);
    m_raw = RawTable{};
}

const char* ShapeStore::RawRecord(std::int64_t fid, int count) const
{
    if (fid < 0)
        return nullptr;
    // The shapefile driver numbers its fields as the table's descriptors stand.
    if (m_raw.fd < 0 && m_raw.failedFor == count)
        return nullptr;
    if (m_raw.fd < 0 || static_cast<int>(m_raw.textFields.size()) != count) {
        CloseRawTable();
        m_raw.failedFor = count; // until the table is read below
        const std::string path = PathOf(m_folder, m_name, ".dbf");
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        unsigned char start[32];
        std::vector<DbfField> fields;
        const bool read = ::pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
                          ReadDbfHeader(path, fields);
        RawTable raw;
        raw.fd = fd;
        raw.headerLength = start[8] | (start[9] << 8);
        raw.recordLength = start[10] | (start[11] << 8);
        int offset = 1; // after the deletion flag
        for (const DbfField& field : fields) {
            raw.textFields.emplace_back(offset, field.kind == 'C' ? field.width : 0);
            offset += field.width;
        }
        if (!read || static_cast<int>(raw.textFields.size()) != count || offset > raw.recordLength) {
            ::close(fd);
            return nullptr;
        }
        m_raw = std::move(raw);
    }

    if (m_raw.stale) {
        // The driver keeps the last record it wrote in its buffer until it moves on: the table
        // is brought up to date before its bytes are read.
        if (m_updatable && m_driverWrote) {
            CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
            DeferredInterrupts deferred;
            WriteIndexAhead();
            if (m_layer->SyncToDisk() != OGRERR_NONE)
                return nullptr;
        }
        m_raw.block.clear();
        m_raw.firstFid = 0;
        m_raw.fidCount = 0;
        m_raw.stale = false;
    }
    if (fid < m_raw.firstFid || fid >= m_raw.firstFid + m_raw.fidCount) {
        // Walks go forward: the records after this one are read with it.
        constexpr std::int64_t kReadAhead = 64 * 1024;
        const std::int64_t records = std::max<std::int64_t>(1, kReadAhead / m_raw.recordLength);
        m_raw.block.resize(static_cast<size_t>(records * m_raw.recordLength));
        const off_t position = static_cast<off_t>(m_raw.headerLength) + static_cast<off_t>(fid) * m_raw.recordLength;
        const ssize_t got = ::pread(m_raw.fd, m_raw.block.data(), m_raw.block.size(), position);
        m_raw.firstFid = fid;
        m_raw.fidCount = got > 0 ? got / m_raw.recordLength : 0;
        if (m_raw.fidCount == 0)
            return nullptr;
    }
    if (fid >= m_raw.firstFid + m_raw.fidCount)
        return nullptr;
    return m_raw.block.data() + static_cast<size_t>(fid - m_raw.firstFid) * m_raw.recordLength;
}

void ShapeStore::RestoreLeadingBlanks(OGRFeature& feature) const
{
    // Only a text value the driver gave out can have lost blanks.
    const int count = feature.GetFieldCount();
    bool anyText = false;
    for (int i = 0; i < count && !anyText; ++i)
        anyText = feature.GetFieldDefnRef(i)->GetType() == OFTString && feature.IsFieldSetAndNotNull(i) &&
                  *feature.GetFieldAsString(i) != '\0';
    if (!anyText)
        return;
    const char* record = RawRecord(feature.GetFID(), count);
    if (!record)
        return;
    for (int i = 0; i < count; ++i) {
        const auto [offset, width] = m_raw.textFields[static_cast<size_t>(i)];
        if (width == 0 || !feature.IsFieldSetAndNotNull(i))
            continue;
        const char* bytes = record + offset;
        size_t size = strnlen(bytes, static_cast<size_t>(width));
        size_t blanks = 0;
        while (blanks < size && bytes[blanks] == ' ')
            ++blanks;
        if (blanks == 0)
            continue;
        while (size > blanks && bytes[size - 1] == ' ')
            --size;
        // The rest must be the value the driver gave: bytes not yet written, or a table changed
        // behind the store, leave the value as the driver read it.
        std::string rest(bytes + blanks, size - blanks);
        const char* value = feature.GetFieldAsString(i);
        if (!m_encoding.empty() && !EQUAL(m_encoding.c_str(), CPL_ENC_UTF8)) {
            char* recoded = CPLRecode(rest.c_str(), m_encoding.c_str(), CPL_ENC_UTF8);
            rest = recoded;
            CPLFree(recoded);
        }
        if (rest.empty() || rest != value)
            continue;
        feature.SetField(i, (std::string(blanks, ' ') + rest).c_str());
    }
}

void ShapeStore::Rewrite(OGRFeature& feature)
{
    if (!m_updatable)
        throw Error(kErrAccessDenied, "Update: the shapefile set '" + m_name + "' is read-only");
    if (IsDeleted(feature.GetFID()))
        throw Error(kErrFail, "Update: the record was deleted");
    SettleNow("Update");
    CPLErrorReset();
    if (m_layer->SetFeature(&feature) != OGRERR_NONE)
        throw Error(kErrFail, "Update: cannot rewrite a record of '" + m_name + "': " + CPLGetLastErrorMsg());
    NoteDriverFailure();
    m_dirty = true;
    m_driverWrote = true;
    m_geometryChanged = true;
    m_raw.stale = true;
    NoteRewrittenBox(feature);
}

void ShapeStore::Append(OGRFeature& feature, bool batch)
{
    if (!m_updatable)
        throw Error(kErrAccessDenied, "Update: the shapefile set '" + m_name + "' is read-only");
    // The first records of a batch go through the driver: handing the files to the store and
    // back costs two opens, which only a longer batch repays. A record written alone goes to
    // the store at once: the driver would rewrite its whole index file to flush it.
    if (m_directAppends && (!batch || m_direct.active || ++m_batchDriverAppends > kSmallBatch) && AppendDirect(feature)) {
        m_dirty = true;
        m_raw.stale = true;
        return;
    }
    SettleNow("Update");
    feature.SetFID(OGRNullFID);
    CPLErrorReset();
    if (m_layer->CreateFeature(&feature) != OGRERR_NONE)
        throw Error(kErrFail, "Update: cannot append a record to '" + m_name + "': " + CPLGetLastErrorMsg());
    if (m_skipsMarked)
        m_liveFids.push_back(feature.GetFID());
    NoteDriverFailure();
    m_dirty = true;
    m_driverWrote = true;
    m_raw.stale = true;
}

void ShapeStore::Delete(std::int64_t fid)
{
    if (!m_updatable)
        throw Error(kErrAccessDenied, "Delete: the shapefile set '" + m_name + "' is read-only");
    SettleNow("Delete");
    if (fid < 0 || PositionOfFid(fid) < 1 || fid >= m_layer->GetFeatureCount(TRUE) || IsDeleted(fid))
        throw Error(kErrFail, "Delete: there is no current record");
    CPLErrorReset();
    if (m_layer->DeleteFeature(fid) != OGRERR_NONE)
        throw Error(kErrFail, "Delete: cannot delete a record of '" + m_name + "': " + CPLGetLastErrorMsg());
    NoteDriverFailure();
    m_deleted.insert(fid);
    m_dirty = true;
    m_driverWrote = true;
    m_raw.stale = true;
}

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
    direct.shpFile.fd = ::open(PathOf(m_folder, m_name, ".shp").c_str(), O_WRONLY | O_CLOEXEC);
    direct.shxFile.fd = ::open(PathOf(m_folder, m_name, ".shx").c_str(), O_WRONLY | O_CLOEXEC);
    direct.dbfFile.fd = ::open(PathOf(m_folder, m_name, ".dbf").c_str(), O_WRONLY | O_CLOEXEC);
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
    // Records, then headers, without a Ctrl-C in between.
    DeferredInterrupts deferred;
    bool written = !m_writeFailed && WriteDirectBlock();
    DirectAppends& d = m_direct;
    if (written && d.published == d.base + d.count)
        return true;   // the headers already count every record
    if (written) {
        const std::int64_t records = d.base + d.count;
        unsigned char* header = d.shpHeader;
        for (int i = 0; i < 8; ++i)
            PutLittleDouble(header + 36 + 8 * i, d.bounds[i]);
        PutBigEndian32(header + 24, d.shpEnd / 2);
        std::vector<unsigned char> block(header, header + 100);
        written = WriteHeldAt(d.shpFile.fd, m_folder, m_name, ".shp", 0, block);
        PutBigEndian32(block.data() + 24, 50 + 4 * records);
        written = written && WriteHeldAt(d.shxFile.fd, m_folder, m_name, ".shx", 0, block);
        // The table: its record count and date of last change, and the end marker.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::vector<unsigned char> table(8);
        table[0] = m_dbfHeader.empty() ? 3 : m_dbfHeader[0];
        table[1] = static_cast<unsigned char>(local.tm_year % 256);
        table[2] = static_cast<unsigned char>(local.tm_mon + 1);
        table[3] = static_cast<unsigned char>(local.tm_mday);
        const auto count = static_cast<std::uint32_t>(records);
        for (int i = 0; i < 4; ++i)
            table[4 + i] = static_cast<unsigned char>(count >> (8 * i));
        written = written && WriteHeldAt(d.dbfFile.fd, m_folder, m_name, ".dbf", 0, table) &&
                  WriteHeldAt(d.dbfFile.fd, m_folder, m_name, ".dbf", d.headerLength + records * d.recordLength, {0x1A});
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
    // their terminator inside the header, and the record length must be the fields' widths.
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
                ended = true;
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
    if (fs::exists(PathOf(m_folder, m_name, ".qix"), ec) || fs::exists(PathOf(m_folder, m_name, ".sbn"), ec)) {
        SettleNow("Update");
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        DeferredInterrupts deferred;   // the driver may write its headers here
        WriteIndexAhead();
        OGRLayer* result = m_dataset->ExecuteSQL(("DROP SPATIAL INDEX ON " + QuoteName(m_name)).c_str(), nullptr, nullptr);
        if (result)
            m_dataset->ReleaseResultSet(result);
    }
    for (const char* extension : {".qix", ".sbn", ".sbx"})
        fs::remove(PathOf(m_folder, m_name, extension), ec);
}

// ---------------------------------------------------------------------------
// Field values
// ---------------------------------------------------------------------------
Value ShapeStore::GetField(const OGRFeature& feature, int tableIndex) const
{
    const NativeField& native = m_native[static_cast<size_t>(tableIndex)];
    const int i = native.ogrIndex;
    const long type = m_table.Fields()[static_cast<size_t>(tableIndex)].type;
    const bool isNull = !feature.IsFieldSetAndNotNullUnsafe(i);
    // The value read straight from the feature when OGR holds it in the type the table
    // gives out (the usual case), else through OGR's conversions.
    switch (type) {
    case moLong: {
        // A blank number is a missing one: it reads as the stored missing value.
        if (isNull)
            return std::int32_t{-99999};
        if (native.ogrType == OFTInteger)
            return std::int32_t{feature.GetFieldAsIntegerUnsafe(i)};
        const GIntBig value = feature.GetFieldAsInteger64(i);
        if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(value);
        return static_cast<double>(value);
    }
    case moDouble:
        if (isNull)
            return -99999.0;
        return native.ogrType == OFTReal ? feature.GetFieldAsDoubleUnsafe(i) : feature.GetFieldAsDouble(i);
    case moDate: {
        if (isNull)
            return std::string();
        int y = 0, m = 0, d = 0, h = 0, mi = 0, tz = 0;
        float s = 0;
        if (!feature.GetFieldAsDateTime(i, &y, &m, &d, &h, &mi, &s, &tz))
            return std::string();
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        return std::string(text);
    }
    case moBoolean: {
        if (isNull)
            return std::monostate{};
        const char c = feature.GetFieldAsString(i)[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1')
            return true;
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n' || c == '0')
            return false;
        return std::monostate{};
    }
    default:
        if (isNull)
            return std::string();
        if (native.ogrType == OFTString) {
            const char* text = feature.GetFieldAsStringUnsafe(i);
            return std::string(text ? text : "");
        }
        return std::string(feature.GetFieldAsString(i));
    }
}

namespace {

// Whether the text is a plain decimal number: an optional minus, digits and at most one point,
// at least one digit; integral when it has no point. Every reader takes such a text alike.
bool IsPlainNumber(const char* first, const char* last, bool& integral)
{
    if (first < last && *first == '-')
        ++first;
    bool digits = false;
    integral = true;
    for (; first < last; ++first) {
        if (*first >= '0' && *first <= '9')
            digits = true;
        else if (*first == '.' && integral)
            integral = false;
        else
            return false;
    }
    return digits;
}

// Whether the table's encoding reads bytes below 0x80 as ASCII.
bool KeepsAscii(const std::string& encoding)
{
    if (encoding.empty() || EQUAL(encoding.c_str(), CPL_ENC_UTF8))
        return true;
    for (const char* prefix : {"ISO-8859-", "ISO8859-", "CP125", "WINDOWS-125", "LATIN"})
        if (EQUALN(encoding.c_str(), prefix, strlen(prefix)))
            return true;
    return EQUAL(encoding.c_str(), "CP437") || EQUAL(encoding.c_str(), "CP850");
}

} // namespace

bool ShapeStore::GetRawField(const std::vector<char>& record, int tableIndex, Value& value) const
{
    if (tableIndex < 0 || tableIndex >= static_cast<int>(m_native.size()))
        return false;
    const NativeField& native = m_native[static_cast<size_t>(tableIndex)];
    // The layout of the table the record came from: a width of 0 means the table's
    // descriptors did not match the driver's fields.
    if (native.width <= 0 || native.ogrIndex < 0 || native.ogrIndex >= static_cast<int>(m_raw.textFields.size()))
        return false;
    const size_t offset = static_cast<size_t>(m_raw.textFields[static_cast<size_t>(native.ogrIndex)].first);
    if (offset + static_cast<size_t>(native.width) > record.size())
        return false;
    const char* first = record.data() + offset;
    // A value ends at the field's end or at a NUL; blanks pad it on the right.
    const char* last = first + strnlen(first, static_cast<size_t>(native.width));
    while (last > first && last[-1] == ' ')
        --last;
    const long type = m_table.Fields()[static_cast<size_t>(tableIndex)].type;

    if (type == moString && native.kind == 'C' && native.ogrType == OFTString) {
        if (!KeepsAscii(m_encoding) ||
            std::any_of(first, last, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return false;
        // Leading blanks belong to the value (see RestoreLeadingBlanks); blanks only are empty.
        if (std::all_of(first, last, [](char c) { return c == ' '; }))
            value = std::string();
        else
            value = std::string(first, last);
        return true;
    }

    if ((type != moLong && type != moDouble) || (native.kind != 'N' && native.kind != 'F'))
        return false;
    while (first < last && *first == ' ')
        ++first;
    if (first == last) {
        // A blank number is a missing one: it reads as the stored missing value.
        if (type == moLong)
            value = std::int32_t{-99999};
        else
            value = -99999.0;
        return true;
    }
    bool integral = true;
    if (!IsPlainNumber(first, last, integral))
        return false;
    if (type == moLong && integral && (native.ogrType == OFTInteger || native.ogrType == OFTInteger64)) {
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last)
            return false;
        if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
            value = static_cast<std::int32_t>(number);
        else if (native.ogrType == OFTInteger)
            return false;
        else
            value = static_cast<double>(number);
        return true;
    }
    if (type == moDouble && native.ogrType == OFTReal) {
        double number = 0.0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last)
            return false;
        value = number;
        return true;
    }
    return false;
}

std::string ShapeStore::GetFieldText(const OGRFeature& feature, int tableIndex) const
{
    const Value value = GetField(feature, tableIndex);
    if (std::holds_alternative<bool>(value))
        return std::get<bool>(value) ? "T" : "F";
    if (std::holds_alternative<std::string>(value))
        return std::get<std::string>(value);
    const int i = m_native[static_cast<size_t>(tableIndex)].ogrIndex;
    if (!feature.IsFieldSetAndNotNull(i))
        return std::string();
    return feature.GetFieldAsString(i);
}

namespace {

/// A number must fit its field as the table writes it: the driver would otherwise widen the
/// field under every other record, which the store takes for a damaged set and cuts back.
void CheckNumberFits(const OGRFeature& feature, int ogrIndex, const FieldDesc& desc, double number)
{
    const OGRFieldDefn* field = feature.GetFieldDefnRef(ogrIndex);
    const int width = field ? field->GetWidth() : 0;
    if (width <= 0)
        return;
    // Most numbers are far from their field's width: they fit when their whole digits leave
    // room for a sign and the decimals. Only those near the edge are written out to be sure.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int decimals = field->GetType() == OFTReal ? field->GetPrecision() : 0;
    const int wholeDigits = width - 1 - (decimals > 0 ? decimals + 1 : 0);
    if (wholeDigits > 0 && wholeDigits < static_cast<int>(std::size(kPowersOfTen)) &&
        std::fabs(number) < kPowersOfTen[wholeDigits] - 1.0)
        return;
    char text[512];
    if (field->GetType() == OFTReal)
        std::snprintf(text, sizeof text, "%.*f", field->GetPrecision(), number);
    else
        std::snprintf(text, sizeof text, "%.0f", number);
    if (std::strlen(text) > static_cast<size_t>(width))
        throw Error(kErrInvalidArg, "Field '" + desc.name + "': the value " + text + " does not fit the field's width of " +
                                        std::to_string(width));
}

} // namespace

void ShapeStore::SetField(OGRFeature& feature, int tableIndex, const Value& value) const
{
    const NativeField& native = m_native[static_cast<size_t>(tableIndex)];
    const FieldDesc& desc = m_table.Fields()[static_cast<size_t>(tableIndex)];
    const int i = native.ogrIndex;
    if (std::holds_alternative<std::monostate>(value)) {
        // A logical field without a value is blank, which every reader takes as no value.
        if (desc.type == moBoolean && native.ogrType == OFTString)
            feature.SetField(i, " ");
        else
            feature.SetFieldNull(i);
        return;
    }
    if (std::holds_alternative<std::shared_ptr<Shape>>(value))
        throw Error(kErrTypeMismatch, "Field '" + desc.name + "': a shape cannot be stored in a table field");
    auto asNumber = [&](double& out) {
        if (auto* v = std::get_if<std::int32_t>(&value)) { out = *v; return true; }
        if (auto* v = std::get_if<double>(&value)) { out = *v; return true; }
        if (auto* v = std::get_if<bool>(&value)) { out = *v ? 1.0 : 0.0; return true; }
        return ParseNumber(std::get<std::string>(value), out);
    };
    switch (desc.type) {
    case moLong: {
        if (auto* v = std::get_if<std::int32_t>(&value)) {
            CheckNumberFits(feature, i, desc, static_cast<double>(*v));
            feature.SetField(i, *v);
            return;
        }
        double number = 0;
        if (!asNumber(number) || !std::isfinite(number))
            throw Error(kErrTypeMismatch, "Field '" + desc.name + "': the value is not a number");
        CheckNumberFits(feature, i, desc, static_cast<double>(std::llround(number)));
        feature.SetField(i, static_cast<GIntBig>(std::llround(number)));
        return;
    }
    case moDouble: {
        double number = 0;
        if (!asNumber(number))
            throw Error(kErrTypeMismatch, "Field '" + desc.name + "': the value is not a number");
        if (std::isfinite(number))
            CheckNumberFits(feature, i, desc, number);
        feature.SetField(i, number);
        return;
    }
    case moDate: {
        int y = 0, m = 0, d = 0;
        if (auto* text = std::get_if<std::string>(&value)) {
            if (text->empty() || *text == "00000000") {
                feature.SetFieldNull(i);   // stored as "00000000", the empty date
                return;
            }
            if (!ParseDateText(*text, y, m, d))
                throw Error(kErrTypeMismatch, "Field '" + desc.name + "': '" + *text + "' is not a date");
        } else if (auto* serial = std::get_if<double>(&value)) {
            // An automation date: days since 30 December 1899.
            if (*serial == 0.0) {
                feature.SetFieldNull(i);
                return;
            }
            CivilFromDays(static_cast<long long>(std::floor(*serial)) + DaysFromCivil(1899, 12, 30), y, m, d);
        } else {
            throw Error(kErrTypeMismatch, "Field '" + desc.name + "': the value is not a date");
        }
        feature.SetField(i, y, m, d, 0, 0, 0.0f, 0);
        return;
    }
    case moBoolean: {
        bool flag = false;
        if (auto* b = std::get_if<bool>(&value)) {
            flag = *b;
        } else if (auto* text = std::get_if<std::string>(&value)) {
            const std::string t = Lower(*text);
            if (t == "t" || t == "true" || t == "y" || t == "1")
                flag = true;
            else if (t == "f" || t == "false" || t == "n" || t == "0")
                flag = false;
            else
                throw Error(kErrTypeMismatch, "Field '" + desc.name + "': '" + *text + "' is not a boolean");
        } else {
            double number = 0;
            asNumber(number);
            flag = number != 0.0;
        }
        feature.SetField(i, flag ? "T" : "F");
        return;
    }
    default: {
        if (auto* text = std::get_if<std::string>(&value)) {
            // OGR would write what the table's encoding lacks as '?': such a text is refused.
            if (!m_encoding.empty() && !EQUAL(m_encoding.c_str(), CPL_ENC_UTF8) &&
                !CPLCanRecode(text->c_str(), CPL_ENC_UTF8, m_encoding.c_str()))
                throw Error(kErrInvalidArg, "Field '" + desc.name + "': the text cannot be written in the table's encoding " +
                                                m_encoding);
            // A write never changes the table: a text longer than its field is cut to it,
            // never in the middle of a character.
            if (desc.length > 0 && text->size() > static_cast<size_t>(desc.length)) {
                size_t cut = static_cast<size_t>(desc.length);
                while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80)
                    --cut;
                feature.SetField(i, text->substr(0, cut).c_str());
                return;
            }
            feature.SetField(i, text->c_str());
        } else if (auto* v = std::get_if<std::int32_t>(&value)) {
            feature.SetField(i, std::to_string(*v).c_str());
        } else if (auto* v = std::get_if<double>(&value)) {
            char text[32];
            std::snprintf(text, sizeof text, "%.15g", *v);
            feature.SetField(i, text);
        } else {
            feature.SetField(i, std::get<bool>(value) ? "True" : "False");
        }
        return;
    }
    }
}

} // namespace mo::detail

namespace mo {

void SetEngineMessageSink(std::function<void(const std::string&)> sink)
{
    detail::RegisterDrivers();
    std::lock_guard<std::mutex> lock(detail::g_sinkMutex);
    detail::Sink() = std::move(sink);
}

void SetDamageSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(detail::g_sinkMutex);
    detail::DamageSink() = std::move(sink);
}

} // namespace mo

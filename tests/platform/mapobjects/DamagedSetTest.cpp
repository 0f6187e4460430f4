// Shapefile sets and images that are damaged or hostile: truncated files reported once by name,
// an index cut short repaired, a table header claiming a huge record length, world files that
// place an image nowhere, and measures of 3D sets that hold no data.
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapLayer.h"
#include "platform/mapobjects/MoImageLayer.h"

#include "support/ForkedRun.h"
#include "support/TempFolder.h"

#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace mo;

namespace {

// Builds small shapefile sets and images in a temporary folder, damages them on disk, and checks
// what the map layer reports, repairs or refuses. Most tests take a Connected, fill it with
// MakeNumbered or the hand-written bytes of WriteNoDataMeasureSet, alter a file, then reopen the
// set by name through a new MapLayer. Messages reach the tests through the process-wide damage
// sink that DamageTold sets around an action. The memory test works in a forked child, because the
// limit it sets must not stay with the other tests.
struct Connected
{
    // Declared before the connection, so it is made first and destroyed last: the connection goes
    // while its files still exist.
    ScopedTempFolder folder;
    DataConnection connection;
    Connected()
    {
        connection.SetDatabase(folder.String());
        connection.Connect();
    }
};

// Writes n point records with "N" = 1..n at (i, i).
void MakeNumbered(DataConnection& connection, const std::string& name, int n)
{
    TableDesc table;
    table.Add({"N", moLong, 10, 0, 0});
    auto set = connection.AddGeoDataset(name, moShapeTypePoint, table, false, false);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    for (int i = 1; i <= n; ++i) {
        // Each record needs its own AddNew and Update around the values; StopEditing follows once,
        // before any test cuts the files.
        records->AddNew();
        records->SetValue(records->FieldIndex("N"), std::int32_t{i});
        // The shape is reached by name like any other field, though the table description above
        // adds only "N".
        records->SetValue(records->FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(i, i)));
        records->Update();
    }
    records->StopEditing();
}

// The lines of damage an action tells, through the damage sink.
std::vector<std::string> DamageTold(const std::function<void()>& action)
{
    std::vector<std::string> told;
    // The sink keeps a reference to the local list, so it is taken out again before the list is
    // returned.
    SetDamageSink([&](const std::string& text) { told.push_back(text); });
    action();
    SetDamageSink(nullptr);
    return told;
}

// The number of records a set shows through a new layer's records.
long CountRecords(DataConnection& connection, const std::string& name)
{
    // An unknown set gives -1, which a test can tell from a set that opens but holds no records.
    auto set = connection.FindGeoDataset(name);
    if (!set)
        return -1;
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    long count = 0;
    // Counts by walking to the end instead of asking for a total, so each record is really stepped
    // over.
    for (records->MoveFirst(); !records->IsEOF(); records->MoveNext())
        ++count;
    return count;
}

// Lets this (forked) process grow its address space by at most extra bytes from now on.
void LimitGrowth(size_t extra)
{
    // The first number in statm is the size of the address space in pages; times the page size,
    // plus extra, it becomes the new limit.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra;
    // Soft and hard limit are both set, so an ordinary process cannot raise the limit again.
    // Allocations past it fail, which C++ code sees as std::bad_alloc.
    const rlimit bound{limit, limit};
    ::setrlimit(RLIMIT_AS, &bound);
}

// Overwrites four bytes that must already exist, highest byte first: 9994 becomes 00 00 27 0A.
// Shapefiles keep the file code, lengths, offsets and record numbers in this order and the other
// values little-endian. The cast to unsigned keeps the shift well defined for negative values.
void PutBE(std::vector<unsigned char>& b, size_t at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (24 - 8 * i));
}

void Append(std::vector<unsigned char>& b, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    b.insert(b.end(), bytes, bytes + size);
}

// Appends the value as it lies in memory, which is little-endian on a little-endian host. The type
// of v sets how many bytes are written, so callers spell out std::int32_t where the format wants
// four.
template <typename T>
void AppendLE(std::vector<unsigned char>& b, T v)
{
    Append(b, &v, sizeof v);
}

// A 3D set as other programs write it (go-shp's polylinez.shp and polygonz.shp): every record
// has its measures, all "no data", and the header's measure range is 0..0.
void WriteNoDataMeasureSet(const std::string& folder, const std::string& name, std::int32_t type,
                           const std::vector<std::vector<std::array<double, 3>>>& records)
{
    // Both files begin with 100 zero bytes, filled in after the loop when the lengths are known.
    std::vector<unsigned char> shp(100, 0), shx(100, 0);
    // Offsets and lengths count 16-bit words, so the first record starts at 50, right after the
    // 100-byte header.
    std::int32_t offset = 50;
    for (size_t r = 0; r < records.size(); ++r) {
        const auto& points = records[r];
        std::vector<unsigned char> c;
        AppendLE(c, type);
        // Starts inside out, so that the first point sets both ends of each range.
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        double z[2] = {1e300, -1e300};
        for (const auto& p : points) {
            box[0] = std::min(box[0], p[0]), box[1] = std::min(box[1], p[1]);
            box[2] = std::max(box[2], p[0]), box[3] = std::max(box[3], p[1]);
            z[0] = std::min(z[0], p[2]), z[1] = std::max(z[1], p[2]);
        }
        for (double v : box)
            AppendLE(c, v);
        // One part, the number of points, and the index of the part's first point.
        AppendLE(c, std::int32_t{1});
        AppendLE(c, static_cast<std::int32_t>(points.size()));
        AppendLE(c, std::int32_t{0});
        for (const auto& p : points)
            AppendLE(c, p[0]), AppendLE(c, p[1]);
        AppendLE(c, z[0]), AppendLE(c, z[1]);
        for (const auto& p : points)
            AppendLE(c, p[2]);
        // The measure range is written as 0..0 although no measure lies in it; this contradiction
        // is what the test needs.
        AppendLE(c, 0.0), AppendLE(c, 0.0);
        // The format treats a measure below -1e38 as no data.
        for (size_t i = 0; i < points.size(); ++i)
            AppendLE(c, -1.0e39);
        // A record header holds the number, counted from 1, and the content length without these
        // eight bytes. Two points make 144 bytes of content, so 72 is written.
        std::vector<unsigned char> header(8);
        PutBE(header, 0, static_cast<std::int32_t>(r + 1));
        PutBE(header, 4, static_cast<std::int32_t>(c.size() / 2));
        shp.insert(shp.end(), header.begin(), header.end());
        shp.insert(shp.end(), c.begin(), c.end());
        // The index entry repeats the content length beside the offset at which the record's
        // header starts.
        std::vector<unsigned char> entry(8);
        PutBE(entry, 0, offset);
        PutBE(entry, 4, static_cast<std::int32_t>(c.size() / 2));
        shx.insert(shx.end(), entry.begin(), entry.end());
        // The 4 words are the record header: after a first record of two points the next one
        // starts at 50 + 4 + 72 = 126.
        offset += 4 + static_cast<std::int32_t>(c.size() / 2);
    }
    // The two files share one header layout and differ only in their own length, at byte 24.
    for (auto* file : {&shp, &shx}) {
        PutBE(*file, 0, 9994);
        PutBE(*file, 24, static_cast<std::int32_t>(file->size() / 2));
        const std::int32_t version = 1000;
        std::memcpy(file->data() + 28, &version, 4);
        std::memcpy(file->data() + 32, &type, 4);
        // Minimum x and y, maximum x and y, then the z range and the measure range. The fixed 0 to
        // 10 encloses all points the test passes in, and the last pair leaves the measure range
        // empty.
        const double range[8] = {0, 0, 10, 10, 0, 10, 0, 0};
        std::memcpy(file->data() + 36, range, sizeof range);
    }
    std::ofstream(folder + "/" + name + ".shp", std::ios::binary).write(reinterpret_cast<const char*>(shp.data()), shp.size());
    std::ofstream(folder + "/" + name + ".shx", std::ios::binary).write(reinterpret_cast<const char*>(shx.data()), shx.size());
    // A table of one numeric field "ID".
    std::vector<unsigned char> dbf(32, 0);
    dbf[0] = 3;
    const auto count = static_cast<std::uint32_t>(records.size());
    std::memcpy(dbf.data() + 4, &count, 4);
    // The header is 32 bytes, one 32-byte field description and its end mark; a record is the
    // deletion flag and ten digits.
    const std::uint16_t headerLength = 65, recordLength = 11;
    std::memcpy(dbf.data() + 8, &headerLength, 2);
    std::memcpy(dbf.data() + 10, &recordLength, 2);
    std::vector<unsigned char> field(32, 0);
    field[0] = 'I', field[1] = 'D', field[11] = 'N', field[16] = 10;
    dbf.insert(dbf.end(), field.begin(), field.end());
    dbf.push_back(0x0D);
    for (size_t r = 0; r < records.size(); ++r) {
        const std::string id = std::to_string(r + 1);
        // The leading blank marks the row as not deleted, and the number is set flush right in ten
        // places.
        const std::string row = " " + std::string(10 - id.size(), ' ') + id;
        dbf.insert(dbf.end(), row.begin(), row.end());
    }
    dbf.push_back(0x1A);
    std::ofstream(folder + "/" + name + ".dbf", std::ios::binary).write(reinterpret_cast<const char*>(dbf.data()), dbf.size());
}

// Flattens the parts in order, so that measures read before and after a rewrite can be compared as
// plain lists.
std::vector<double> MeasuresOf(const Shape& shape)
{
    std::vector<double> measures;
    for (const Points& part : shape.Parts())
        for (const Point& p : part)
            measures.push_back(p.m);
    return measures;
}

} // namespace

TEST(DataConnection, TruncatedFilesAreReportedOnceNamingTheFileAndLeftAsTheyAre)
{
    struct Case
    {
        const char* extension;
        long size;   // -1: half
        const char* before;   // the message holds before, the damaged file's path, after
        const char* after;
    };
    // At 0 bytes the table has no header at all and at 50 it ends inside the field description;
    // both must give the same message. Half a file keeps the header but loses records.
    for (const Case& c : {Case{".shp", -1, "", " is shorter than its header says"},
                          Case{".dbf", 0, "the header of ", " is missing"}, Case{".dbf", 50, "the header of ", " is missing"},
                          Case{".dbf", -1, "", " holds fewer records than its header counts"}}) {
        SCOPED_TRACE(std::string(c.extension) + " cut to " + std::to_string(c.size));
        // A new folder and connection for each case, so no damage carries over to the next.
        Connected set;
        MakeNumbered(set.connection, "wells", 40);
        const std::string damaged = set.folder / ("wells" + std::string(c.extension));
        const auto size = c.size >= 0 ? static_cast<std::uintmax_t>(c.size) : std::filesystem::file_size(damaged) / 2;
        std::filesystem::resize_file(damaged, size);
        std::vector<std::string> told;
        // Damage must be reported through the sink, not thrown, so an Error here is a failure in
        // itself.
        try {
            told = DamageTold([&] { CountRecords(set.connection, "wells"); });
        } catch (const Error& error) {
            ADD_FAILURE() << "the damaged set does not open: " << error.what();
        }
        ASSERT_EQ(told.size(), 1u) << "one message";
        EXPECT_NE(told[0].find(c.before + damaged + c.after), std::string::npos) << told[0];
        EXPECT_EQ(std::filesystem::file_size(damaged), size) << "a damaged file is not cut further";
    }
}

TEST(DataConnection, IndexCutShortIsRepairedFromTheMainFileWithOneMessage)
{
    // A whole index of three records is 124 bytes. These cuts end within the first entry, exactly
    // after the second, and five bytes into the third.
    for (const std::uintmax_t size : {104u, 100u + 8u * 2u, 100u + 8u * 2u + 5u}) {
        SCOPED_TRACE("index cut to " + std::to_string(size));
        Connected set;
        MakeNumbered(set.connection, "wells", 3);
        const std::string index = set.folder / "wells.shx";
        std::filesystem::resize_file(index, size);
        long count = -1;
        const std::vector<std::string> told = DamageTold([&] { count = CountRecords(set.connection, "wells"); });
        EXPECT_EQ(count, 3) << "the main file and the table hold every record whole";
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("repaired to its last whole record and holds 3 records"), std::string::npos) << told[0];
        EXPECT_EQ(std::filesystem::file_size(index), 100u + 3u * 8u);
        // Other programs open it again.
        GDALAllRegister();
        // A reader independent of the map layer must find all three records, which shows that the
        // repair was written to disk in a valid form.
        GDALDatasetH dataset = GDALOpenEx((set.folder / "wells.shp").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        ASSERT_NE(dataset, nullptr);
        EXPECT_EQ(OGR_L_GetFeatureCount(GDALDatasetGetLayer(dataset, 0), TRUE), 3);
        GDALClose(dataset);
    }
}

// A table of a few hundred bytes whose header claims records of 65535 bytes, as many as a
// 32-bit count holds: opening it never grows the process by more than a few megabytes.
TEST(DataConnection, TableClaimingHugeRecordsOpensWithinBoundedMemory)
{
    Connected set;
    MakeNumbered(set.connection, "wells", 3);
    const std::string dbf = set.folder / "wells.dbf";
    {
        // Opened for reading and writing so that the file is not emptied. The block closes the
        // stream, which puts the changed bytes on disk before the set is opened.
        std::fstream table(dbf, std::ios::in | std::ios::out | std::ios::binary);
        // The record count sits at byte 4 and the record length at byte 10, both little-endian:
        // 2147483647 records of 65535 bytes, about 128 TiB if the header were believed.
        const unsigned char count[4] = {0xFF, 0xFF, 0xFF, 0x7F};
        const unsigned char length[2] = {0xFF, 0xFF};
        table.seekp(4);
        table.write(reinterpret_cast<const char*>(count), 4);
        table.seekp(10);
        table.write(reinterpret_cast<const char*>(length), 2);
    }
    ASSERT_LT(std::filesystem::file_size(dbf), 500u);
    const ForkedResult result = RunForked([&] {
        // The limit is set in the child after the set is made, so the 64 MiB are there for the
        // opening alone.
        LimitGrowth(std::size_t{64} << 20);
        try {
            CountRecords(set.connection, "wells");
        } catch (const Error&) {
            // Refusing the set is an answer too; running out of memory is not.
        } catch (const std::bad_alloc&) {
            // Running out of memory gets its own exit code, apart from the 0 that stands for both
            // opening and refusing the set.
            return 3;
        }
        return 0;
    });
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0) << "3 or 254: the open ran out of memory";
}

TEST(CMoImageLayerObject, WorldFileThatPlacesTheImageNowhereIsRefused)
{
    ScopedTempFolder folder;
    GDALAllRegister();
    const std::string image = folder / "map.png";
    // The picture is made in memory and copied, as the PNG driver writes from an existing dataset.
    // Closing the copy finishes the file before a layer reads it.
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", 4, 3, 1, GDT_Byte, nullptr);
    GDALClose(GDALCreateCopy(GDALGetDriverByName("PNG"), image.c_str(), mem, FALSE, nullptr, nullptr, nullptr));
    GDALClose(mem);
    struct Case
    {
        const char* what;
        const char* world;
        bool valid;
    };
    // The six lines are the cell width, two rotation terms, the cell height, and the x and y of
    // the first cell's centre. The degrees case guards against too strict a lower bound: its cell
    // area is 1e-12, while 1e-300 squared underflows to 0 and 1e300 squared overflows.
    for (const Case& c : {Case{"metres", "10\n0\n0\n-10\n500000\n3000000\n", true},
                          Case{"small degrees", "0.000001\n0\n0\n-0.000001\n-95.5\n29.5\n", true},
                          Case{"zero cell", "0\n0\n0\n-10\n500000\n3000000\n", false},
                          Case{"zero row", "10\n0\n0\n0\n500000\n3000000\n", false},
                          Case{"tiny cell", "1e-300\n0\n0\n-1e-300\n500000\n3000000\n", false},
                          Case{"huge cell", "1e300\n0\n0\n-1e300\n0\n0\n", false},
                          Case{"huge origin", "1\n0\n0\n-1\n1e308\n1e308\n", false}}) {
        SCOPED_TRACE(c.what);
        // The world file is found by the image's name, so each case rewrites the same map.pgw
        // beside the unchanged picture.
        std::ofstream(folder / "map.pgw", std::ios::trunc) << c.world;
        // A new layer each time, so Valid cannot reflect an earlier case; it is given up through
        // Release, not delete.
        auto* layer = new CMoImageLayerObject();
        EXPECT_EQ(layer->SetFile(image), c.valid);
        EXPECT_EQ(layer->Valid(), c.valid);
        layer->Release();
    }
}

TEST(Recordset, NoDataMeasuresOf3DSetsWithAnEmptyMeasureRangeReadMissingAndStayMissing)
{
    Connected c;
    // Type 13 is a line with z and 15 a polygon with z. The ring repeats its first point at the
    // end, as the format requires.
    WriteNoDataMeasureSet(c.folder.String(), "polylinez", 13, {{{0, 0, 1}, {1, 1, 2}}, {{2, 2, 3}, {3, 3, 4}, {4, 2, 5}}});
    WriteNoDataMeasureSet(c.folder.String(), "polygonz", 15, {{{0, 0, 1}, {0, 1, 2}, {1, 1, 3}, {0, 0, 1}}});
    for (const char* name : {"polylinez", "polygonz"}) {
        SCOPED_TRACE(name);
        // Results go out through a parameter because ASSERT macros need a function returning void.
        // They leave only this lambda, so the caller checks separately that something was read.
        auto read = [&](std::vector<std::vector<double>>& measures) {
            auto set = c.connection.FindGeoDataset(name);
            ASSERT_TRUE(set);
            MapLayer layer;
            layer.SetGeoDataset(set);
            auto records = layer.Records();
            for (records->MoveFirst(); !records->IsEOF(); records->MoveNext()) {
                const Value value = records->GetValue(records->FieldIndex("Shape"));
                ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Shape>>(value));
                measures.push_back(MeasuresOf(*std::get<std::shared_ptr<Shape>>(value)));
            }
        };
        std::vector<std::vector<double>> before;
        read(before);
        ASSERT_FALSE(before.empty());
        for (const auto& record : before)
            for (double m : record)
                EXPECT_EQ(m, kMissingMeasure);

        // A rewrite of every record keeps them missing.
        {
            auto set = c.connection.FindGeoDataset(name);
            MapLayer layer;
            layer.SetGeoDataset(set);
            auto records = layer.Records();
            for (records->MoveFirst(); !records->IsEOF(); records->MoveNext()) {
                const Value shape = records->GetValue(records->FieldIndex("Shape"));
                records->Edit();
                records->SetValue(records->FieldIndex("Shape"), shape);
                // A table value changes along with the shape, so the rewrite passes through both
                // the geometry and the attributes.
                records->SetValue(records->FieldIndex("ID"), std::int32_t{7});
                records->Update();
            }
            records->StopEditing();
        }
        std::vector<std::vector<double>> after;
        // Read through a newly found set and layer after the editing ones are gone, so the
        // comparison does not rest on the records object that did the rewrite.
        read(after);
        EXPECT_EQ(after, before);
    }
}

// Renderer objects that draw a map layer's features themselves get them from a reader that
// runs beside the drawing and skips layers with nothing in the view: every object of a group
// must still get exactly what the set's files hold in the view, in record order, with the
// values it asked for (numbers with the driver's texts), whatever the set's size, view and pending appends or rewrites.
#include "platform/com/RecordingDispatch.h"
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/FeatureCache.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MapLayer.h"
#include "platform/mapobjects/MoDataObjects.h"
#include "platform/mapobjects/MoFeatureRenderer.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mapobjects/OgrShapes.h"
#include "platform/mapobjects/ReadHandles.h"
#include "platform/mapobjects/Recordset.h"
#include "platform/mapobjects/ShapeStore.h"
#include "platform/win/Window.h"

#include "support/TempFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <cstdint>
#include <thread>
#include <iterator>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

namespace feature_reading_test {

using namespace mo;
using mo::draw::FeatureCache;
using mo::draw::FeatureChunk;
using mo::draw::LayerSource;

namespace {

// A renderer object that writes down what it is handed.
class Recorder final : public CRecordingDispatch, public IMoFeatureRenderer
{
public:
    Recorder() : CRecordingDispatch("Recorder") {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object && riid == IID_IMoFeatureRenderer) {
            *object = static_cast<IMoFeatureRenderer*>(this);
            AddRef();
            return S_OK;
        }
        return CRecordingDispatch::QueryInterface(riid, object);
    }
    using CRecordingDispatch::QueryInterface;

    std::vector<std::string> FeatureFields() override { return {"N", "Name", "Missing", "Small", "Depth"}; }
    void BeginFeatures(CDC&, int kind, const FeatureView&) override { log.push_back("begin " + std::to_string(kind)); }
    void DrawFeature(CDC&, const Shape& shape, const FeatureRecord& record, const FeatureView&) override
    {
        double number = -1.0;
        record.Number("n", number); // names compare without regard to case
        const Point p = shape.GetPoint();
        char line[200];
        std::snprintf(line, sizeof line, "%.2f %.2f %.0f %s [%s] [%s] [%s]%s", p.x, p.y, number,
                      record.Text("Name").c_str(), record.Text("N").c_str(), record.Text("Small").c_str(),
                      record.Text("Depth").c_str(), record.Has("Missing") ? " missing?" : "");
        log.push_back(line);
    }
    void EndFeatures(CDC&) override { log.push_back("end"); }

    std::vector<std::string> log;

private:
    ~Recorder() override = default;
};

struct Releaser
{
    void operator()(IDispatch* object) const { object->Release(); }
};
using Held = std::unique_ptr<IDispatch, Releaser>;

// What reading the set's files through OGR gives in the window, as a recorder writes it: what
// a drawing in that view must hand every renderer object.
std::vector<std::string> FromTheFiles(const std::string& path, const Rect& window)
{
    std::vector<std::string> lines{"begin 0"};
    GDALDatasetH source = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    EXPECT_TRUE(source) << path;
    if (!source)
        return lines;
    OGRLayerH layer = GDALDatasetGetLayer(source, 0);
    OGR_L_SetSpatialFilterRect(layer, window.left, window.bottom, window.right, window.top);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature)) {
            // Texts of numbers as the driver gives them (in a buffer of its own that the next
            // call reuses), null fields empty.
            auto text = [feature](int field) {
                return std::string(OGR_F_IsFieldSetAndNotNull(feature, field) ? OGR_F_GetFieldAsString(feature, field) : "");
            };
            char line[200];
            std::snprintf(line, sizeof line, "%.2f %.2f %.0f %s [%s] [%s] [%s]", OGR_G_GetX(geometry, 0),
                          OGR_G_GetY(geometry, 0), OGR_F_GetFieldAsDouble(feature, 0), text(1).c_str(), text(0).c_str(),
                          text(2).c_str(), text(3).c_str());
            lines.push_back(line);
        }
        OGR_F_Destroy(feature);
    }
    GDALClose(source);
    lines.push_back("end");
    return lines;
}

void Add(Recordset& records, int number, double x, double y, bool withShape = true)
{
    records.AddNew();
    records.SetValue(records.FieldIndex("N"), std::int32_t{number});
    records.SetValue(records.FieldIndex("Name"), std::string("W") + std::to_string(number));
    // Numbers of both signs and every width the fields hold; some left null.
    if (number % 7 != 3)
        records.SetValue(records.FieldIndex("Small"), std::int32_t{number % 1999 - 999});
    if (number % 11 != 5)
        records.SetValue(records.FieldIndex("Depth"), (number % 2 ? -1.0 : 1.0) * number * 1.0625 / 3.0);
    if (withShape)
        records.SetValue(records.FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(x, y)));
    records.Update();
}

} // namespace

TEST(MapLayerFeatureReading, EveryRendererObjectGetsWhatTheFilesHoldInTheView)
{
    RegisterMapObjects();
    ScopedTempFolder folder;
    DataConnection connection;
    connection.SetDatabase(folder.String());
    ASSERT_TRUE(connection.Connect());
    TableDesc table;
    table.Add({"N", moLong, 10, 0, 0});
    table.Add({"Name", moString, 0, 12, 0});
    table.Add({"Small", moLong, 4, 0, 0});
    table.Add({"Depth", moDouble, 14, 0, 4});
    std::shared_ptr<GeoDataset> wells = connection.AddGeoDataset("Wells", moShapeTypePoint, table, false, false);
    std::shared_ptr<GeoDataset> empty = connection.AddGeoDataset("Empty", moShapeTypePoint, table, false, false);
    ASSERT_TRUE(wells && empty);
    // 12,000 points on a grid of 200 by 60 cells, off the cell edges: many chunks of reading.
    MapLayer writer;
    writer.SetGeoDataset(wells);
    auto records = writer.Records();
    records->SetAutoFlush(false);
    for (int i = 0; i < 12000; ++i)
        Add(*records, i, i % 200 + 0.5, i / 200 + 0.25);
    records->StopEditing();

    CHostWnd host;
    ASSERT_TRUE(host.CreateHost("Map host", nullptr, RECT{0, 0, 200, 100}));
    CMap1 map;
    ASSERT_TRUE(map.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 100}, &host, 1));
    // The wells drawn by three objects of one group (three passes over the features read
    // once), the empty set by one.
    std::vector<Recorder*> recorders;
    auto addLayer = [&](const std::shared_ptr<GeoDataset>& set, int objects) {
        Held layer(CreateMapObject("MapObjects2.MapLayer"));
        CMoDispatchObject::As<CMoMapLayerObject>(layer.get())->Engine().SetGeoDataset(set);
        Held group(CreateMapObject("MapObjects2.GroupRenderer"));
        for (int i = 0; i < objects; ++i) {
            auto* recorder = new Recorder;
            recorders.push_back(recorder);
            VARIANT arg, result;
            VariantInit(&arg);
            VariantInit(&result);
            arg.vt = VT_DISPATCH;
            arg.pdispVal = recorder;
            DISPPARAMS params{&arg, nullptr, 1, 0};
            EXCEPINFO info{};
            ASSERT_EQ(group->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr), S_OK);
            recorder->Release(); // the group holds it
        }
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_DISPATCH;
        value.pdispVal = group.get();
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        EXCEPINFO info{};
        ASSERT_EQ(layer->Invoke(10, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &info, nullptr), S_OK);
        ASSERT_TRUE(map.GetLayers().Add(layer.get()));
    };
    addLayer(wells, 3);
    addLayer(empty, 1);
    ASSERT_EQ(recorders.size(), 4u);

    struct Step
    {
        const char* name;
        std::function<void()> change;
        Rect view; // of the same shape as the window: drawn as it is
    };
    const Rect whole{0.0, 100.0, 200.0, 0.0};
    const Step steps[] = {
        {"the whole set", [] {}, whole},
        {"a part of it", [] {}, Rect{50.0, 60.0, 90.0, 40.0}},
        {"nothing of it", [] {}, Rect{500.0, 100.0, 700.0, 0.0}},
        {"appended in the view, kept back",
         [&] {
             for (int i = 0; i < 300; ++i)
                 Add(*records, 20000 + i, 100.5 + i % 10, 50.25 + i / 10 * 0.1);
         },
         whole},
        {"the appends written", [&] { records->StopEditing(); }, whole},
        {"appended beyond the view, kept back",
         [&] {
             for (int i = 0; i < 5000; ++i)
                 Add(*records, 30000 + i, 1000.5 + i % 100, 0.25 + i / 100);
         },
         Rect{1000.0, 100.0, 1200.0, 0.0}},
        {"those appends written", [&] { records->StopEditing(); }, Rect{1000.0, 100.0, 1200.0, 0.0}},
        {"a record moved from the view to far away, not yet committed",
         [&] {
             records->MoveFirst();
             records->Edit();
             records->SetValue(records->FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(5000.5, 5000.5)));
             records->Update();
         },
         Rect{4900.0, 5050.0, 5100.0, 4950.0}},
        {"the move committed", [&] { records->StopEditing(); }, Rect{4900.0, 5050.0, 5100.0, 4950.0}},
        {"the whole set again", [] {}, whole},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        map.SetExtentRect(step.view);
        for (Recorder* recorder : recorders)
            recorder->log.clear();
        map.Refresh();
        EXPECT_TRUE(map.DrawErrors().empty());
        const std::vector<std::string> expected =
            FromTheFiles((folder / "Wells.shp"), step.view);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(recorders[i]->log, expected) << "object " << i;
        EXPECT_EQ(recorders[3]->log, (std::vector<std::string>{"begin 0", "end"}));
    }
    map.DestroyWindow();
    host.DestroyWindow();
}

namespace {

// A feature as the drawing hands it to a renderer object: the whole shape and every value read.
std::string Describe(const Shape& shape, const std::vector<FeatureRecord::Value>& values)
{
    std::string line = std::to_string(shape.Type());
    char number[128];
    for (const Points& part : shape.Parts()) {
        line += " (";
        for (const Point& p : part) {
            std::snprintf(number, sizeof number, " %.17g %.17g %.17g %.17g", p.x, p.y, p.z, p.m);
            line += number;
        }
        line += ")";
    }
    for (const FeatureRecord::Value& value : values) {
        std::snprintf(number, sizeof number, " | %d %d %.17g ", value.isNull, value.isNumber, value.number);
        line += number + value.text;
    }
    return line;
}

struct Columns
{
    std::vector<std::string> names;
    std::vector<int> indexes;
    std::vector<bool> isNumber;
    std::vector<bool> isInteger;
};

// The fields N, Small, Depth and Name of a layer, as a drawing reads them.
Columns ColumnsOf(OGRLayerH layer)
{
    Columns columns;
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (const char* name : {"N", "Small", "Depth", "Name"}) {
        const int index = OGR_FD_GetFieldIndex(definition, name);
        const OGRFieldType type = OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, index));
        columns.names.push_back(name);
        columns.indexes.push_back(index);
        columns.isInteger.push_back(type == OFTInteger || type == OFTInteger64);
        columns.isNumber.push_back(type == OFTInteger || type == OFTInteger64 || type == OFTReal);
    }
    return columns;
}

// Every feature with a shape a layer reads from where it stands, in record order.
std::vector<std::string> ReadAll(OGRLayerH layer, long shapeType)
{
    std::vector<std::string> lines;
    const Columns columns = ColumnsOf(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        const Shape shape = detail::FromOgr(OGRGeometry::FromHandle(OGR_F_GetGeometryRef(feature)), shapeType);
        if (!shape.IsEmpty()) {
            std::vector<FeatureRecord::Value> values;
            for (size_t c = 0; c < columns.indexes.size(); ++c) {
                FeatureRecord::Value& value = values.emplace_back();
                const int index = columns.indexes[c];
                value.isNull = !OGR_F_IsFieldSetAndNotNull(feature, index);
                if (!value.isNull) {
                    value.isNumber = columns.isNumber[c];
                    value.number = value.isNumber ? OGR_F_GetFieldAsDouble(feature, index) : 0.0;
                    value.text = OGR_F_GetFieldAsString(feature, index);
                }
            }
            lines.push_back(Describe(shape, values));
        }
        OGR_F_Destroy(feature);
    }
    return lines;
}

// Every feature with a shape of a fresh OGR read of the whole file, in record order.
std::vector<std::string> ReadFresh(const std::string& path, long shapeType)
{
    GDALDatasetH source = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    EXPECT_TRUE(source) << path;
    if (!source)
        return {};
    std::vector<std::string> lines = ReadAll(GDALDatasetGetLayer(source, 0), shapeType);
    GDALClose(source);
    return lines;
}

// A cache reading a file the way a drawing of the whole layer does; with leased, through a
// handle leased as a drawing leases it.
struct CachedRead
{
    GDALDatasetH source = nullptr;
    detail::ReadLease lease;
    OGRLayerH layer = nullptr;
    LayerSource more;
    FeatureCache cache;

    CachedRead(const std::string& path, const std::string& sourcePath, bool leased = false)
    {
        if (leased)
            lease = detail::ReadHandles::Process().Lease(path);
        else
            source = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        EXPECT_TRUE(source || lease.Handle()) << path;
        if (!source && !lease.Handle())
            return;
        layer = source ? GDALDatasetGetLayer(source, 0) : lease.Layer();
        const Columns columns = ColumnsOf(layer);
        cache.indexes = columns.indexes;
        cache.isNumber = columns.isNumber;
        cache.isInteger = columns.isInteger;
        more.path = sourcePath;
        more.ignored = {"Unread"};
        const char* ignored[] = {"Unread", nullptr};
        OGR_L_SetIgnoredFields(layer, ignored);
    }
    CachedRead(const CachedRead&) = delete;
    CachedRead& operator=(const CachedRead&) = delete;
    ~CachedRead()
    {
        cache.Finish(); // readers end before the layer's handle closes
        if (source)
            GDALClose(source);
    }
    // Starts reading the whole layer with a source the caller drops (and spoils) at once, as a
    // drawing that stops early does.
    void Start(size_t readers, GIntBig blockRecords = 0)
    {
        LayerSource gone = more;
        cache.StartReading(layer, moShapeTypePoint, &gone, readers, blockRecords);
        gone.path.assign(gone.path.size(), 'x');
    }
    // What the renderer objects are handed, through the drawing's one reused point shape.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        Shape point(moShapeTypePoint);
        point.Parts().assign(1, Points(1));
        const size_t columns = cache.indexes.size();
        for (size_t c = 0; const FeatureChunk* chunk = cache.ChunkAt(c); ++c)
            for (size_t i = 0; i < chunk->Size(); ++i) {
                if (chunk->shapes.empty())
                    point.Parts()[0][0] = chunk->points[i];
                std::vector<FeatureRecord::Value> row;
                for (size_t c = 0; c < columns; ++c)
                    row.push_back(FeatureRecord::ValueOf(chunk->values[i * columns + c], chunk->texts.data()));
                lines.push_back(Describe(chunk->shapes.empty() ? point : chunk->shapes[i], row));
            }
        return lines;
    }
};

// Marks records deleted in a shapefile set's table, as a reader of the files sees records
// deleted and not yet packed away.
void MarkDeleted(const std::string& table, const std::set<int>& records)
{
    std::fstream file(table, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file) << table;
    unsigned char header[12];
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const long headerSize = header[8] | header[9] << 8;
    const long recordSize = header[10] | header[11] << 8;
    for (const int record : records) {
        file.seekp(headerSize + record * recordSize);
        file.put('*');
    }
    ASSERT_TRUE(file.good());
}

// A set of wells written through the engine: some without a shape, some deleted through the
// store (kept in the files, flagged), some flagged deleted in the table by another writer.
std::string MakeWells(DataConnection& connection, const std::string& name, int count)
{
    TableDesc table;
    table.Add({"N", moLong, 10, 0, 0});
    table.Add({"Unread", moString, 0, 8, 0});
    table.Add({"Name", moString, 0, 12, 0});
    table.Add({"Small", moLong, 4, 0, 0});
    table.Add({"Depth", moDouble, 14, 0, 4});
    std::shared_ptr<GeoDataset> wells = connection.AddGeoDataset(name, moShapeTypePoint, table, false, false);
    EXPECT_TRUE(wells);
    if (!wells)
        return {};
    MapLayer writer;
    writer.SetGeoDataset(wells);
    auto records = writer.Records();
    records->SetAutoFlush(false);
    for (int i = 0; i < count; ++i)
        Add(*records, i, i % 200 + 0.5, i / 200 + 0.25, i % 13 != 4);
    records->StopEditing();
    // Deleted in an editing session that is still open.
    records->MoveFirst();
    for (int i = 0; i < count && !records->IsEOF(); ++i) {
        if (i % 17 == 9)
            records->Delete();
        records->MoveNext();
    }
    records->Store()->Flush();
    return connection.Database() + "/" + name;
}

} // namespace

// The blocks a whole layer is read in, taken in turn by its readers, hand over exactly the
// features one reader finds, in record order, whatever the number of readers and blocks and
// where the deleted records and the records without a shape fall.
TEST(FeatureCache, BlocksGiveWhatOneReaderOfTheFilesGives)
{
    ScopedTempFolder folder;
    DataConnection connection;
    connection.SetDatabase(folder.String());
    ASSERT_TRUE(connection.Connect());
    struct Case
    {
        const char* name;
        int records;
        size_t readers;         // asked for
        GIntBig blockRecords;   // asked for (0: the default)
        size_t expectedReaders; // read by
        size_t expectedBlocks;  // read in
        std::set<int> deleted;  // flagged in the table besides those deleted through the store
    };
    const Case cases[] = {
        {"small", 300, 3, 0, 1, 1, {0, 299}},
        {"two readers", 9000, 2, 0, 2, 2, {}},
        // Records deleted on the block starts and around them (see below).
        {"three readers", 20000, 3, 0, 3, 3, {0, 19999}},
        {"one reader asked", 20000, 1, 0, 1, 1, {6666}},
        // More blocks than readers.
        {"blocks taken in turn", 20000, 3, 900, 3, 21, {}},
        // Blocks of 4096, 8192 and 16384 records, then the rest.
        {"blocks growing", 32000, 3, 0, 3, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = MakeWells(connection, std::string("Wells") + std::to_string(c.records) + "_" +
                                                           std::to_string(c.readers) + "_" +
                                                           std::to_string(c.blockRecords), c.records);
        ASSERT_FALSE(base.empty());
        std::set<int> deleted = c.deleted;
        if (c.expectedBlocks > 1) {
            // The records of the files split as the cache splits them (flags set in the table
            // leave the split as it is): each block's first record, and those on either side
            // of it, flagged deleted.
            CachedRead probe(base + ".shp", base + ".shp");
            probe.Start(c.readers, c.blockRecords);
            const std::vector<GIntBig> starts = probe.cache.BlockStarts();
            probe.cache.Finish();
            ASSERT_EQ(starts.size(), c.expectedBlocks);
            for (size_t b = 1; b < starts.size(); ++b) {
                const int first = static_cast<int>(starts[b]);
                deleted.insert({first - 1, first, first + 1});
            }
        }
        MarkDeleted(base + ".dbf", deleted);
        const std::vector<std::string> expected = ReadFresh(base + ".shp", moShapeTypePoint);
        ASSERT_LT(expected.size(), static_cast<size_t>(c.records) - deleted.size() - c.records / 13 + 1);
        CachedRead read(base + ".shp", base + ".shp");
        read.Start(c.readers, c.blockRecords);
        EXPECT_EQ(read.cache.ReaderCount(), c.expectedReaders);
        EXPECT_EQ(read.cache.BlockCount(), c.expectedBlocks);
        EXPECT_EQ(read.Lines(), expected);
        EXPECT_NO_THROW(read.cache.Finish());
    }
}

// A reader that cannot open the layer leaves its blocks to the others: every feature still
// comes out and nothing fails. A cache dropped while its readers run stops them.
TEST(FeatureCache, ReadersThatCannotOpenTheLayerLoseNothingAndStoppingEndsEveryReader)
{
    ScopedTempFolder folder;
    DataConnection connection;
    connection.SetDatabase(folder.String());
    ASSERT_TRUE(connection.Connect());
    const std::string base = MakeWells(connection, "Wells", 20000);
    ASSERT_FALSE(base.empty());
    const std::vector<std::string> expected = ReadFresh(base + ".shp", moShapeTypePoint);
    for (const GIntBig blockRecords : {GIntBig{0}, GIntBig{1000}}) {
        SCOPED_TRACE(blockRecords);
        // The first reader reads the layer's own handle; the others open a file that is gone.
        CachedRead read(base + ".shp", base + "-gone.shp");
        read.Start(3, blockRecords);
        ASSERT_EQ(read.cache.ReaderCount(), 3u);
        EXPECT_EQ(read.Lines(), expected);
        EXPECT_NO_THROW(read.cache.Finish());
    }
    for (const size_t taken : {0u, 1u}) {
        SCOPED_TRACE(taken);
        auto read = std::make_unique<CachedRead>(base + ".shp", base + ".shp");
        read->Start(3, 500);
        if (taken) {
            ASSERT_TRUE(read->cache.ChunkAt(0));
        }
        read.reset(); // every reader stops and is waited for
    }
}

// Without a source (a filtered read) one reader reads the layer, and a point layer whose
// features are not all single points keeps the shapes FromOgr makes of them.
TEST(FeatureCache, OneReaderKeepsTheShapesOfFeaturesThatAreNotSinglePoints)
{
    GDALAllRegister();
    ScopedTempFolder folder;
    const std::string path = folder / "mixed.geojson";
    {
        std::ofstream file(path);
        file << R"({"type": "FeatureCollection", "features": [)";
        const char* geometries[] = {
            R"({"type": "Point", "coordinates": [1, 2]})",
            R"({"type": "Point", "coordinates": [3, 4, 5]})",
            R"({"type": "MultiPoint", "coordinates": [[6, 7], [8, 9]]})",
            "null",
            R"({"type": "Point", "coordinates": [10, 11]})",
            R"({"type": "MultiPoint", "coordinates": []})",
        };
        for (int i = 0; i < 600; ++i)
            file << (i ? "," : "") << R"({"type": "Feature", "properties": {"N": )" << i
                 << R"(, "Small": -3, "Depth": 1.5, "Name": "W)" << i << R"("}, "geometry": )"
                 << geometries[i % 6] << "}";
        file << "]}";
    }
    const std::vector<std::string> expected = ReadFresh(path, moShapeTypePoint);
    ASSERT_EQ(expected.size(), 400u);
    CachedRead read(path, path);
    read.cache.StartReading(read.layer, moShapeTypePoint, nullptr, 3);
    EXPECT_EQ(read.cache.ReaderCount(), 1u);
    EXPECT_EQ(read.Lines(), expected);
}

// The values a drawing keeps for its renderer objects, read back through a record bound to
// the kept rows, are those the driver gives and those a record holding them itself gives:
// integers of both widths at their limits, reals, texts of every length around the short
// string's limit (some of two-byte letters, some that read as numbers), dates, null fields
// and fields not set.
TEST(FeatureCache, KeptValuesReadBackAsTheDriverGivesThem)
{
    GDALAllRegister();
    ScopedTempFolder folder;
    const std::string path = folder / "values.geojson";
    const char* bigs[] = {"0", "-1", "9007199254740993", "-9223372036854775808", "9223372036854775807", "null",
                          "123456789012"};
    const char* ints[] = {"-2147483648", "2147483647", "-5", "null", "0"};
    const char* reals[] = {"1.5", "-0.1", "1e300", "0", "null", "3.141592653589793", "-2.5e-7", "12345678.875"};
    const char* dates[] = {R"("2024-05-06")", "null", R"("1999-12-31")"};
    constexpr int kFeatures = 700;
    {
        std::ofstream file(path);
        file << R"({"type": "FeatureCollection", "features": [)";
        for (int i = 0; i < kFeatures; ++i) {
            std::string name;
            for (int k = 0; k < i % 41; ++k)
                name += i % 3 == 1 ? std::string("\xc3\xa9") : std::string(1, static_cast<char>('a' + k % 26));
            if (i % 17 == 0)
                name = std::to_string(i) + "e1";
            const std::string nameValue = i % 9 == 4 ? "null" : "\"" + name + "\"";
            file << (i ? "," : "") << R"({"type": "Feature", "properties": {"Big": )" << bigs[i % 7]
                 << R"(, "Int": )" << ints[i % 5] << R"(, "Real": )" << reals[i % 8] << R"(, "When": )"
                 << dates[i % 3];
            if (i % 13 != 6) // not set at all
                file << R"(, "Name": )" << nameValue;
            file << R"(}, "geometry": {"type": "Point", "coordinates": [)" << i << ", " << i << "]}}";
        }
        file << "]}";
    }
    const std::vector<std::string> fields = {"Big", "Int", "Real", "Name", "When"};
    // What the driver gives, feature by feature, field by field.
    std::vector<std::vector<FeatureRecord::Value>> expected;
    {
        GDALDatasetH source = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        ASSERT_TRUE(source);
        OGRLayerH layer = GDALDatasetGetLayer(source, 0);
        OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
        // The fields have the types wanted of them.
        const OGRFieldType types[] = {OFTInteger64, OFTInteger, OFTReal, OFTString, OFTDate};
        for (size_t f = 0; f < fields.size(); ++f)
            EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, OGR_FD_GetFieldIndex(definition, fields[f].c_str()))),
                      types[f])
                << fields[f];
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            std::vector<FeatureRecord::Value>& values = expected.emplace_back();
            for (size_t f = 0; f < fields.size(); ++f) {
                const int index = OGR_FD_GetFieldIndex(definition, fields[f].c_str());
                FeatureRecord::Value& value = values.emplace_back();
                value.isNull = !OGR_F_IsFieldSetAndNotNull(feature, index);
                if (!value.isNull) {
                    value.isNumber = f < 3;
                    value.number = value.isNumber ? OGR_F_GetFieldAsDouble(feature, index) : 0.0;
                    value.text = OGR_F_GetFieldAsString(feature, index);
                }
            }
            OGR_F_Destroy(feature);
        }
        GDALClose(source);
    }
    ASSERT_EQ(expected.size(), static_cast<size_t>(kFeatures));

    GDALDatasetH source = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_TRUE(source);
    OGRLayerH layer = GDALDatasetGetLayer(source, 0);
    auto cache = std::make_unique<FeatureCache>();
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (size_t f = 0; f < fields.size(); ++f) {
        cache->indexes.push_back(OGR_FD_GetFieldIndex(definition, fields[f].c_str()));
        cache->isNumber.push_back(f < 3);
        cache->isInteger.push_back(f < 2);
    }
    cache->StartReading(layer, moShapeTypePoint);
    const std::vector<int> columns = {0, 1, 2, 3, 4};
    // Names asked for as renderer objects ask: as the table has them, in other cases, missing.
    const char* asked[] = {"Big", "Int", "Real", "Name", "When", "name", "BIG", "Missing"};
    FeatureRecord bound;
    size_t feature = 0;
    for (size_t c = 0; const FeatureChunk* chunk = cache->ChunkAt(c); ++c)
        for (size_t i = 0; i < chunk->Size() && feature < expected.size(); ++i, ++feature) {
            SCOPED_TRACE(feature);
            const FeatureRecord::Cell* row = chunk->values.data() + i * fields.size();
            FeatureRecord own;
            for (size_t f = 0; f < fields.size(); ++f) {
                const FeatureRecord::Value& want = expected[feature][f];
                const FeatureRecord::Value kept = FeatureRecord::ValueOf(row[f], chunk->texts.data());
                EXPECT_EQ(kept.isNull, want.isNull) << fields[f];
                EXPECT_EQ(kept.isNumber, want.isNumber) << fields[f];
                EXPECT_EQ(kept.number, want.number) << fields[f];
                EXPECT_EQ(kept.text, want.text) << fields[f];
                own.Set(fields[f], want);
            }
            bound.Bind(fields, columns, row, chunk->texts.data());
            // A text stays as it is while other values of the row are read.
            const std::string& name = bound.Text("Name");
            for (const char* field : asked) {
                EXPECT_EQ(bound.Has(field), own.Has(field)) << field;
                EXPECT_EQ(bound.Text(field), own.Text(field)) << field;
                double boundNumber = -7.0, ownNumber = -7.0;
                EXPECT_EQ(bound.Number(field, boundNumber), own.Number(field, ownNumber)) << field;
                EXPECT_EQ(boundNumber, ownNumber) << field;
            }
            EXPECT_EQ(name, expected[feature][3].text);
        }
    EXPECT_EQ(feature, expected.size());
    EXPECT_NO_THROW(cache->Finish());
    cache.reset(); // before the layer's handle closes
    GDALClose(source);
}

namespace {

// Handles of sets written a moment ago are kept while a test runs (the files of a test are
// all new); the age a set must have is put back after.
class KeptAtOnce
{
public:
    KeptAtOnce() : m_age(detail::ReadHandles::Process().SettledAge())
    {
        detail::ReadHandles::Process().SetSettledAge(std::chrono::milliseconds(0));
    }
    ~KeptAtOnce() { detail::ReadHandles::Process().SetSettledAge(m_age); }
    KeptAtOnce(const KeptAtOnce&) = delete;
    KeptAtOnce& operator=(const KeptAtOnce&) = delete;

private:
    std::chrono::milliseconds m_age;
};

// Writes a copy of a file with the eight bytes at offset changed, and renames it over the
// file, as a program that replaces a set's files does.
void ReplaceWithChangedBytes(const std::string& path, std::streamoff offset)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), static_cast<size_t>(offset + 8));
    const double moved = 1234.5;
    std::memcpy(bytes.data() + offset, &moved, sizeof moved);
    {
        std::ofstream out(path + ".new", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

} // namespace

// A handle given back is leased again, with nothing its last user set (filters, fields left
// out, a read stopped half-way), only while the set's files are the ones it was opened on: a
// record appended through the store, or a file replaced by another program with one of the
// same size, makes the next lease read the files afresh.
TEST(ReadHandles, AKeptHandleReadsWhatTheFilesHoldNow)
{
    ScopedTempFolder folder;
    DataConnection connection;
    connection.SetDatabase(folder.String());
    ASSERT_TRUE(connection.Connect());
    const KeptAtOnce keptAtOnce;
    detail::ReadHandles& pool = detail::ReadHandles::Process();
    struct Case
    {
        const char* name; // of the set too
        std::function<void(const std::string& base)> change;
        bool reused;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, true},
        // A record appended through the store.
        {"appended",
         [&](const std::string&) {
             const std::shared_ptr<detail::ShapeStore> store = detail::ShapeStore::Open(folder.String(), "appended");
             ASSERT_TRUE(store);
             OGRFeature feature(store->Definition());
             OGRPoint point(7.5, 8.5);
             feature.SetGeometry(&point);
             feature.SetField(store->FieldIndex("N"), 4242);
             store->Append(feature);
             store->Flush();
         },
         false},
        // The first record's x changed, in a main file of the same size.
        {"replaced", [](const std::string& base) { ReplaceWithChangedBytes(base + ".shp", 100 + 8 + 4); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = MakeWells(connection, c.name, 300);
        ASSERT_FALSE(base.empty());
        const std::string path = base + ".shp";
        {
            const detail::ReadLease lease = pool.Lease(path);
            ASSERT_TRUE(lease.Layer());
            const char* ignored[] = {"Name", "Depth", nullptr};
            OGR_L_SetIgnoredFields(lease.Layer(), ignored);
            OGR_L_SetSpatialFilterRect(lease.Layer(), 10, 0, 20, 1);
            OGR_L_SetAttributeFilter(lease.Layer(), "N > 100");
            OGR_F_Destroy(OGR_L_GetNextFeature(lease.Layer()));
        }
        ASSERT_EQ(pool.KeptFor(path), 1u);
        c.change(base);
        const detail::ReadLease lease = pool.Lease(path);
        ASSERT_TRUE(lease.Layer());
        EXPECT_EQ(lease.Reused(), c.reused);
        const std::vector<std::string> lines = ReadAll(lease.Layer(), moShapeTypePoint);
        EXPECT_EQ(lines, ReadFresh(path, moShapeTypePoint));
        EXPECT_GT(lines.size(), 200u);
    }
}

// Handles opened in the background while drawings already lease them, and drawings at once on
// two threads, each with its readers: every drawing gets what the files hold, the drawings
// after the first open nothing, and the pool keeps a bounded number of handles.
TEST(ReadHandles, WarmUpsAndDrawingsAtOnceGiveEveryDrawingTheSameFeatures)
{
    ScopedTempFolder folder;
    DataConnection connection;
    connection.SetDatabase(folder.String());
    ASSERT_TRUE(connection.Connect());
    const KeptAtOnce keptAtOnce;
    detail::ReadHandles& pool = detail::ReadHandles::Process();
    const std::string base = MakeWells(connection, "Wells", 20000);
    ASSERT_FALSE(base.empty());
    const std::string path = base + ".shp";
    const std::vector<std::string> expected = ReadFresh(path, moShapeTypePoint);
    const auto draw = [&] {
        CachedRead read(path, path, true);
        read.Start(3);
        EXPECT_EQ(read.Lines(), expected);
        EXPECT_NO_THROW(read.cache.Finish());
        return read.lease.Reused();
    };
    // The drawing comes while the handles are being opened: it waits for one of them.
    pool.WarmUp(path, 3);
    EXPECT_TRUE(draw());
    EXPECT_EQ(pool.KeptFor(path), 3u);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        pool.WarmUp(path, 3); // nothing more to open
        bool reused[2] = {};
        std::thread other([&] { reused[1] = draw(); });
        reused[0] = draw();
        other.join();
        EXPECT_TRUE(reused[0] || reused[1]);
        EXPECT_LE(pool.KeptFor(path), 4u);
        EXPECT_GE(pool.KeptFor(path), 3u);
    }
}

} // namespace feature_reading_test

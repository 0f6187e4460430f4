// Renderer objects that draw a map layer's features themselves get them from a reader that
// runs beside the drawing and skips layers with nothing in the view: every object of a group
// must still get exactly what the set's files hold in the view, in record order, with the
// values it asked for (numbers with the driver's texts), whatever the set's size, view and pending appends or rewrites.
#include "platform/com/RecordingDispatch.h"
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MapLayer.h"
#include "platform/mapobjects/MoDataObjects.h"
#include "platform/mapobjects/MoFeatureRenderer.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mapobjects/Recordset.h"
#include "platform/win/Window.h"

#include "support/TempFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace feature_reading_test {

using namespace mo;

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
                      record.Text("Depth").c_str(), record.Find("Missing") ? " missing?" : "");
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

void Add(Recordset& records, int number, double x, double y)
{
    records.AddNew();
    records.SetValue(records.FieldIndex("N"), std::int32_t{number});
    records.SetValue(records.FieldIndex("Name"), std::string("W") + std::to_string(number));
    // Numbers of both signs and every width the fields hold; some left null.
    if (number % 7 != 3)
        records.SetValue(records.FieldIndex("Small"), std::int32_t{number % 1999 - 999});
    if (number % 11 != 5)
        records.SetValue(records.FieldIndex("Depth"), (number % 2 ? -1.0 : 1.0) * number * 1.0625 / 3.0);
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

} // namespace feature_reading_test

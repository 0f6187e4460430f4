// The map control drawing real shapefiles and images, its extents, track loops and output.
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

#include "support/Golden.h"
#include "support/PictureCompare.h"
#include "support/TempFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// --- Automation helpers ------------------------------------------------------------------
struct Obj
{
    // The single reference this wrapper owns. It is taken over without an AddRef, so wrap only a
    // reference that would otherwise have to be released by hand; borrowed pointers stay raw.
    IDispatch* p = nullptr;
    explicit Obj(IDispatch* object = nullptr) : p(object) {}
    ~Obj() { if (p) p->Release(); }
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    // Emptying the source keeps the count right: of the two wrappers, just the new one still has a
    // pointer to release. This is what lets helpers return an Obj by value.
    Obj(Obj&& o) noexcept : p(o.p) { o.p = nullptr; }
};

// Makes one late-bound call with at most a value and an index. For PutText(byKind.p, 4, "shale",
// 1) the argument array is {"shale", 1} with a count of 2, and the first entry is marked as the
// value being put.
HRESULT Invoke(IDispatch* object, DISPID dispid, WORD flags, VARIANT* value, long index, VARIANT* result)
{
    VARIANT args[2];
    UINT count = 0;
    // A shallow copy: a string or object inside the value still belongs to the caller, which has
    // to free it after the call.
    if (value)
        args[count++] = *value; // the put value comes first (reversed order)
    // Zero is a real index, so a negative number stands for "no index" and leaves the argument out
    // altogether.
    if (index >= 0) {
        VariantInit(&args[count]);
        args[count].vt = VT_I4;
        args[count].lVal = index;
        ++count;
    }
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = count ? args : nullptr;
    params.cArgs = count;
    // A property put has to name its new value with DISPID_PROPERTYPUT. Named arguments come first
    // in the array, which is why the value sits ahead of the index.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    return object->Invoke(dispid, IID_NULL, 0, flags, &params, result, &info, nullptr);
}

// The assertion ends just this helper when it fails; the calling test is marked as failed but runs
// on.
void PutLong(IDispatch* o, DISPID id, long v, long index = -1)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = v;
    ASSERT_EQ(Invoke(o, id, DISPATCH_PROPERTYPUT, &value, index, nullptr), S_OK) << id;
}
void PutDouble(IDispatch* o, DISPID id, double v, long index = -1)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = v;
    ASSERT_EQ(Invoke(o, id, DISPATCH_PROPERTYPUT, &value, index, nullptr), S_OK) << id;
}
// Uses EXPECT rather than ASSERT so that a failed put still reaches the VariantClear that frees
// the string.
void PutText(IDispatch* o, DISPID id, const std::string& v, long index = -1)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = TextToBSTR(v.c_str());
    EXPECT_EQ(Invoke(o, id, DISPATCH_PROPERTYPUT, &value, index, nullptr), S_OK) << id;
    VariantClear(&value);
}
// The variant merely borrows the pointer, so it is not cleared: clearing it would release a
// reference that the caller still holds.
void PutObject(IDispatch* o, DISPID id, IDispatch* v)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = v;
    EXPECT_EQ(Invoke(o, id, DISPATCH_PROPERTYPUT, &value, -1, nullptr), S_OK) << id;
}
// Asks for a property or a method in one call, so the same helper serves both kinds of member. A
// result that is not an object is cleared and comes back as an empty Obj.
Obj GetObject(IDispatch* o, DISPID id, long index = -1)
{
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Invoke(o, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, index, &result), S_OK) << id;
    if (result.vt != VT_DISPATCH) {
        VariantClear(&result);
        return Obj();
    }
    // The reference held by the result moves into the wrapper, so the variant must not be cleared
    // here as well.
    return Obj(result.pdispVal);
}
// Calls a method with one text argument and wraps the object it returns; a result of another type
// gives an empty Obj.
Obj CallWithText(IDispatch* o, DISPID id, const std::string& text)
{
    VARIANT arg, result;
    VariantInit(&arg);
    VariantInit(&result);
    arg.vt = VT_BSTR;
    arg.bstrVal = TextToBSTR(text.c_str());
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXCEPINFO info{};
    EXPECT_EQ(o->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr), S_OK) << id;
    // The text was allocated for this call alone and is freed once the call is over, whether or
    // not it succeeded.
    VariantClear(&arg);
    return Obj(result.vt == VT_DISPATCH ? result.pdispVal : nullptr);
}

// --- Fixture files ------------------------------------------------------------------------
// Writes a shapefile set through OGR: WKT geometries with one text attribute.
void WriteShapefile(const std::string& path, const char* field, const std::vector<std::pair<std::string, std::string>>& rows)
{
    // Drivers have to be registered before one can be found by name. Repeating the call for every
    // fixture file does no harm.
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_TRUE(ds);
    OGRGeometryH first = nullptr;
    // OGR moves the pointer it is given past the text it has parsed, so it gets a local pointer
    // and the row's string stays as it was. At least one row is required, because front() is read
    // here.
    char* wkt = const_cast<char*>(rows.front().first.c_str());
    OGR_G_CreateFromWkt(&wkt, nullptr, &first);
    // A shapefile holds one kind of geometry, and the first row decides it; the remaining rows
    // must be of the same kind.
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "layer", nullptr, OGR_G_GetGeometryType(first), nullptr);
    OGR_G_DestroyGeometry(first);
    OGRFieldDefnH fieldDefn = OGR_Fld_Create(field, OFTString);
    OGR_Fld_SetWidth(fieldDefn, 20);
    OGR_L_CreateField(layer, fieldDefn, TRUE);
    // The layer keeps its own copy of the field definition, so this one can go at once.
    OGR_Fld_Destroy(fieldDefn);
    for (const auto& [geometryText, value] : rows) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGRGeometryH geometry = nullptr;
        char* text = const_cast<char*>(geometryText.c_str());
        OGR_G_CreateFromWkt(&text, nullptr, &geometry);
        // The feature takes ownership of the geometry, and destroying the feature frees both. A
        // separate destroy of the geometry would free it twice.
        OGR_F_SetGeometryDirectly(feature, geometry);
        OGR_F_SetFieldString(feature, 0, value.c_str());
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    // Closing writes out what the driver still buffers; the map objects open these files by path
    // afterwards and need them complete.
    GDALClose(ds);
}

// A 40 x 30 RGB PNG placed by a world file at x 82..122, y 5..35 (one map unit per pixel):
// a red-to-blue ramp with a green block that the transparency tests key out.
void WriteImage(const std::string& path)
{
    GDALAllRegister();
    // The picture is built in memory first because GDAL's PNG driver writes a file by copying a
    // finished dataset, not by filling one band after band. The planes hold 40 x 30 = 1200 bytes.
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", 40, 30, 3, GDT_Byte, nullptr);
    std::vector<GByte> r(1200), g(1200), b(1200);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Rows follow one another from the top, so x 20, y 12 lands at 12 * 40 + 20 = 500.
            const size_t i = static_cast<size_t>(y * 40 + x);
            // Columns 15 to 24 and rows 10 to 19. With the world file below they cover map x
            // 97..107 and y 15..25, so the point (102, 20) that tests probe is the block's centre.
            const bool block = x >= 15 && x < 25 && y >= 10 && y < 20;
            // The ramp stays inside a byte: at the last column, x 39, red is 255 - 234 = 21 and
            // blue is 234.
            r[i] = block ? 0 : static_cast<GByte>(255 - x * 6);
            g[i] = block ? 255 : 64;
            b[i] = block ? 0 : static_cast<GByte>(x * 6);
        }
    GByte* planes[3] = {r.data(), g.data(), b.data()};
    // GDAL numbers bands from 1, the planes array from 0. The two zeros at the end say that the
    // bytes lie packed, without gaps between pixels or rows.
    for (int band = 0; band < 3; ++band)
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(mem, band + 1), GF_Write, 0, 0, 40, 30, planes[band], 40, 30, GDT_Byte, 0, 0), CE_None);
    // The copy has to be closed before the tests read the file, and the memory dataset has to stay
    // open until the copy has been made.
    GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), path.c_str(), mem, FALSE, nullptr, nullptr, nullptr);
    GDALClose(png);
    GDALClose(mem);
    std::ofstream world(std::filesystem::path(path).replace_extension(".pgw"));
    // The lines are pixel width, two rotation terms, pixel height, then x and y. The height is
    // negative because rows run downwards. The position is a pixel centre, so the edges lie half a
    // unit further out, at x 82 and y 35.
    world << "1.0\n0.0\n0.0\n-1.0\n82.5\n34.5\n"; // centre of the top-left pixel
}

std::string ArtefactPath(const std::string& name)
{
    // These pictures go below the test binaries and not into the fixture's own folder. Creating
    // the folder is repeated on each call and does nothing once it exists.
    const std::filesystem::path folder = std::filesystem::path(LITHOSCAPE_TEST_BINARY_DIR) / "test-artefacts";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// Records the drawing events in order.
struct EventLog : CMapControlEvents
{
    // Grows with every draw the control reports, including those during set-up, so a test clears
    // it right before the step whose events it checks.
    std::vector<std::string> events;
    void BeforeLayerDraw(short index, HDC) override { events.push_back("before " + std::to_string(index)); }
    // The canceled flag is dropped here; EventDispatchLog further down records it.
    void AfterLayerDraw(short index, bool, HDC) override { events.push_back("after " + std::to_string(index)); }
    void BeforeTrackingLayerDraw(HDC) override { events.push_back("before tracking"); }
    void AfterTrackingLayerDraw(HDC) override { events.push_back("after tracking"); }
};

// A 400 x 300 map with an image layer at the bottom, polygons by value in the middle and
// labelled points on top.
class MapFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come first: the tests create their map objects by name through this registration.
        mo::RegisterMapObjects();
        // Sand and shale share the lower half, x 0..40 and 40..80 with y 0..30. Lime fills y
        // 30..60 across both and has a hole at x 30..50, y 40..50. Tests pick their probe points
        // from these numbers.
        WriteShapefile((folder / "areas.shp"), "kind",
                       {{"POLYGON ((0 0,40 0,40 30,0 30,0 0))", "sand"},
                        {"POLYGON ((40 0,80 0,80 30,40 30,40 0))", "shale"},
                        {"POLYGON ((0 30,80 30,80 60,0 60,0 30),(30 40,50 40,50 50,30 50,30 40))", "lime"}});
        // A-1 and C-3 lie on lime, B-2 on shale. None of them is near (20, 10), the point used to
        // read the plain sand colour.
        WriteShapefile((folder / "wells.shp"), "name",
                       {{"POINT (15 45)", "A-1"}, {"POINT (60 15)", "B-2"}, {"POINT (65 50)", "C-3"}});
        WriteImage((folder / "photo.png"));

        // The host window must exist before the control, which is created as its child. Both
        // measure 400 x 300, so client pixels match the golden picture one to one.
        ASSERT_TRUE(host.CreateHost("Map host", nullptr, RECT{0, 0, 400, 300}));
        ASSERT_TRUE(map.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, &host, 1));
        map.SetEventSink(&log);
    }
    void TearDown() override
    {
        // The log is declared after the map and is therefore destroyed before it. Detaching it
        // first keeps the control from reporting to an object that is gone.
        map.SetEventSink(nullptr);
        // TearDown also runs when SetUp stopped at a failed assertion, so the control's window may
        // never have been made. The child goes before its host.
        if (map.GetSafeHwnd())
            map.DestroyWindow();
        host.DestroyWindow();
    }

    // Opens one shapefile set by name through automation: the folder goes into property 2, method
    // 11 runs, method 13 finds the set, and the layer takes it as property 7. The connection is
    // released on return, while the layer stays usable.
    Obj MapLayer(const std::string& name)
    {
        Obj connection(mo::CreateMapObject("MapObjects2.DataConnection"));
        PutText(connection.p, 2, folder.String());
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(Invoke(connection.p, 11, DISPATCH_METHOD, nullptr, -1, &result), S_OK);
        Obj dataset = CallWithText(connection.p, 13, name);
        Obj layer(mo::CreateMapObject("MapObjects2.MapLayer"));
        PutObject(layer.p, 7, dataset.p);
        return layer;
    }
    Obj ImageLayer()
    {
        Obj layer(mo::CreateMapObject("MapObjects2.ImageLayer"));
        PutText(layer.p, 6, (folder / "photo.png"));
        return layer;
    }
    // The three layers of the picture, added bottom first.
    void AddPictureLayers()
    {
        // Each added layer goes on top and takes index 0, pushing the others down. After the three
        // calls the wells are 0, the areas 1 and the image 2.
        Obj image = ImageLayer();
        ASSERT_TRUE(map.GetLayers().Add(image.p));

        Obj areas = MapLayer("areas");
        Obj byKind(mo::CreateMapObject("MapObjects2.ValueMapRenderer"));
        PutText(byKind.p, 1, "kind");
        // The count is set before slots 0 to 2 are filled in the loop below.
        PutLong(byKind.p, 7, 3);
        const char* kinds[] = {"sand", "shale", "lime"};
        const COLORREF colours[] = {RGB(240, 210, 120), RGB(110, 130, 110), RGB(150, 190, 230)};
        for (long i = 0; i < 3; ++i) {
            PutText(byKind.p, 4, kinds[i], i);
            // This is the renderer's own symbol, so changes to it take effect without putting it
            // back.
            Obj symbol = GetObject(byKind.p, 5, i);
            PutLong(symbol.p, 1, static_cast<long>(colours[i]));
            PutLong(symbol.p, 7, i == 1 ? 6 : 0); // shale cross-hatched
        }
        PutObject(areas.p, 10, byKind.p);
        ASSERT_TRUE(map.GetLayers().Add(areas.p));

        Obj wells = MapLayer("wells");
        // A group lets one layer draw the same points twice, first as markers and then as name
        // labels.
        Obj group(mo::CreateMapObject("MapObjects2.GroupRenderer"));
        Obj markers(mo::CreateMapObject("MapObjects2.Symbol"));
        PutLong(markers.p, 1, static_cast<long>(RGB(200, 0, 0)));
        PutLong(markers.p, 6, 9);
        Obj labels(mo::CreateMapObject("MapObjects2.LabelRenderer"));
        PutText(labels.p, 1, "name");
        Obj text = GetObject(labels.p, 17, 0);
        PutDouble(text.p, 3, 4.0);
        PutLong(text.p, 1, static_cast<long>(RGB(0, 0, 0)));
        PutLong(text.p, 7, 1); // text bottom at the point: labels above the markers
        VARIANT arg, result;
        VariantInit(&result);
        for (IDispatch* member : {markers.p, labels.p}) {
            VariantInit(&arg);
            arg.vt = VT_DISPATCH;
            // Borrowed from the Obj that owns it, so the argument is not cleared after the call.
            arg.pdispVal = member;
            DISPPARAMS params{&arg, nullptr, 1, 0};
            EXCEPINFO info{};
            ASSERT_EQ(group.p->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr), S_OK);
        }
        PutObject(wells.p, 10, group.p);
        ASSERT_TRUE(map.GetLayers().Add(wells.p));
    }
    // Reads one pixel of the control's window in client coordinates. Map positions have to go
    // through FromMapPoint first.
    COLORREF Pixel(int x, int y)
    {
        CDC* dc = map.GetDC();
        const COLORREF c = dc->GetPixel(x, y);
        map.ReleaseDC(dc);
        return c;
    }

    // Declared first so that it is destroyed last, after the control and the host whose layers
    // read files in it.
    ScopedTempFolder folder;
    CHostWnd host;
    CMap1 map;
    EventLog log;
};

} // namespace

TEST_F(MapFixture, GoldenPictureOfValueMapLabelsAndImage)
{
    AddPictureLayers();
    map.Refresh();
    // Checked before the comparison, so that a layer that failed to draw is reported as such and
    // not merely as a picture that differs.
    EXPECT_TRUE(map.DrawErrors().empty());
    const std::string actual = ArtefactPath("map-400x300.png");
    // Saved under the artefact folder so the picture that was made can be looked at beside the
    // golden one.
    ASSERT_TRUE(SaveWindowPng(map.GetSafeHwnd(), actual.c_str()));
    const std::string golden = std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/platform/mapobjects/golden/map-400x300.png";
    // Fewer pixels than the smallest marker or label may differ.
    EXPECT_TRUE(MatchesGoldenFile(golden, actual, [](const std::string& expected, const std::string& made) {
        return PicturesAgree(expected, made, kSmallFeatureTolerance, kPictureChannelDifference);
    }));
}

TEST_F(MapFixture, LayersDrawBottomFirstWithTheirEventsInOrder)
{
    AddPictureLayers();
    // Discards whatever adding the layers logged, leaving the one Refresh to be compared.
    log.events.clear();
    map.Refresh();
    // Layer indexes count from the top, so drawing bottom first runs from 2 down to 0. The
    // tracking layer follows once all layers are done.
    const std::vector<std::string> expected = {"before 2", "after 2", "before 1", "after 1", "before 0",
                                               "after 0",  "before tracking", "after tracking"};
    EXPECT_EQ(log.events, expected);
    long px = 0, py = 0;
    map.FromMapPoint(20.0, 10.0, px, py);
    EXPECT_EQ(Pixel(px, py), RGB(240, 210, 120));
    // The hole of the lime polygon shows the white background.
    map.FromMapPoint(40.0, 45.0, px, py);
    // The photo starts at x 82, so nothing lies beneath the hole at (40, 45) and the default
    // background is what shows.
    EXPECT_EQ(Pixel(px, py), RGB(255, 255, 255));
    // The well's marker lies over the lime polygon until the wells go to the bottom.
    map.FromMapPoint(15.0, 45.0, px, py);
    EXPECT_EQ(Pixel(px, py), RGB(200, 0, 0));
    // Sends the wells from index 0 to index 2, beneath the areas. The view does not change, so the
    // same pixel now shows lime where the red marker was, and no Refresh call is needed to see it.
    map.GetLayers().MoveToBottom(0);
    EXPECT_EQ(map.GetLayers().GetCount(), 3);
    EXPECT_EQ(Pixel(px, py), RGB(150, 190, 230));
}

// Checks the image layer in three steps: its extent comes from the world file, its pixels land at
// the right map place, and a keyed colour lets the background through.
TEST_F(MapFixture, ImageLayerPlacedByWorldFileAndKeyedTransparent)
{
    Obj image = ImageLayer();
    VARIANT valid;
    VariantInit(&valid);
    ASSERT_EQ(Invoke(image.p, 8, DISPATCH_PROPERTYGET, nullptr, -1, &valid), S_OK);
    EXPECT_EQ(valid.boolVal, VARIANT_TRUE);
    Obj extent = GetObject(image.p, 5);
    VARIANT edge;
    // Rectangles number their edges 1 to 4 in this order, so DISPID id belongs to entry id - 1.
    const double expected[4] = {82.0, 122.0, 35.0, 5.0}; // left, right, top, bottom
    for (DISPID id = 1; id <= 4; ++id) {
        VariantInit(&edge);
        ASSERT_EQ(Invoke(extent.p, id, DISPATCH_PROPERTYGET, nullptr, -1, &edge), S_OK);
        EXPECT_DOUBLE_EQ(edge.dblVal, expected[id - 1]) << id;
    }
    ASSERT_TRUE(map.GetLayers().Add(image.p));
    long px = 0, py = 0;
    map.FromMapPoint(102.0, 20.0, px, py); // inside the green block
    EXPECT_EQ(Pixel(px, py), RGB(0, 255, 0));

    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    // Property 9 turns the keying on and property 10 names the colour. The block is exactly RGB(0,
    // 255, 0), so it matches the key without any tolerance.
    ASSERT_EQ(Invoke(image.p, 9, DISPATCH_PROPERTYPUT, &on, -1, nullptr), S_OK);
    PutLong(image.p, 10, static_cast<long>(RGB(0, 255, 0)));
    // An unusual colour shows that the pixel is really the map's background and not the default
    // white or a shade from the image.
    map.SetBackColor(RGB(1, 2, 3));
    EXPECT_EQ(Pixel(px, py), RGB(1, 2, 3));

    // The put of a missing file passes; it is adding the layer to the map that is refused.
    Obj missing(mo::CreateMapObject("MapObjects2.ImageLayer"));
    PutText(missing.p, 6, (folder / "none.png"));
    EXPECT_FALSE(map.GetLayers().Add(missing.p));
}

TEST_F(MapFixture, LayerWhoseFilesDisappearIsSkippedWithItsError)
{
    AddPictureLayers();
    // The files go after the layers were accepted, so the failure has to be found while drawing.
    for (const char* ext : {".shp", ".shx", ".dbf"})
        std::filesystem::remove((folder / std::string("areas") + ext));
    map.Refresh();
    // An ASSERT, because the next line reads the first entry.
    ASSERT_EQ(map.DrawErrors().size(), 1u);
    EXPECT_NE(map.DrawErrors()[0].find("areas"), std::string::npos);
    // The other layers are still drawn.
    long px = 0, py = 0;
    map.FromMapPoint(102.0, 20.0, px, py);
    EXPECT_EQ(Pixel(px, py), RGB(0, 255, 0));
    map.FromMapPoint(15.0, 45.0, px, py);
    EXPECT_EQ(Pixel(px, py), RGB(200, 0, 0));
    map.FromMapPoint(20.0, 10.0, px, py);
    // The sand polygon is no longer drawn, so the background is seen at its place.
    EXPECT_EQ(Pixel(px, py), RGB(255, 255, 255));
}

TEST_F(MapFixture, ExtentsFullExtentCenterAtAndRefusedClassId)
{
    // A second control on the same host; creation has to fail because the class ID is not the
    // map's.
    CMap1 other;
    EXPECT_FALSE(other.CreateControl("{00000000-0000-0000-0000-000000000000}", nullptr, WS_CHILD, RECT{0, 0, 10, 10}, &host, 2));

    // A map without layers reports the unit square rather than an empty rectangle, which leaves a
    // width and height to divide by.
    const mo::Rect empty = map.FullExtentRect();
    EXPECT_EQ(empty.left, 0.0);
    EXPECT_EQ(empty.bottom, 0.0);
    EXPECT_EQ(empty.right, 1.0);
    EXPECT_EQ(empty.top, 1.0);

    AddPictureLayers();
    // The union of all layers: the photo reaches furthest right with 122, the areas highest with
    // 60, and both lower edges are 0.
    const mo::Rect full = map.FullExtentRect();
    EXPECT_EQ(full.left, 0.0);
    EXPECT_EQ(full.right, 122.0);
    EXPECT_EQ(full.bottom, 0.0);
    EXPECT_EQ(full.top, 60.0);
    // The first layers show the whole map, widened to the window's 4:3 aspect.
    const mo::Rect shown = map.ExtentRect();
    // The full extent of 122 x 60 is flatter than 4:3, so the height has to grow: a width of 122
    // needs at least 91.5 units.
    EXPECT_DOUBLE_EQ(shown.Width() / shown.Height(), 400.0 / 300.0);
    EXPECT_LE(shown.left, 0.0);
    EXPECT_GE(shown.right, 122.0);
    EXPECT_GE(shown.top, 60.0);
    EXPECT_LE(shown.bottom, 0.0);

    // The target lies below every layer, which shows that the view is moved without being held
    // inside the full extent. Its size stays as it was.
    map.CenterAt(100.0, -50.0);
    const mo::Rect centred = map.ExtentRect();
    EXPECT_DOUBLE_EQ((centred.left + centred.right) / 2.0, 100.0);
    EXPECT_DOUBLE_EQ((centred.top + centred.bottom) / 2.0, -50.0);
    EXPECT_NEAR(centred.Width(), shown.Width(), 1e-9);

    map.GetLayers().Clear();
    EXPECT_EQ(map.GetLayers().GetCount(), 0);
    EXPECT_EQ(map.FullExtentRect().right, 1.0);
}

TEST_F(MapFixture, PixelAndMapRoundTripAtSeveralClientSizes)
{
    AddPictureLayers();
    // Landscape, portrait, large, uneven and a single pixel, so that the scale and the rounding
    // are tried in both directions.
    const SIZE sizes[] = {{400, 300}, {300, 400}, {1920, 1080}, {37, 91}, {1, 1}};
    for (const SIZE& size : sizes) {
        // The size is changed before the extent is set, because the extent is widened to the
        // aspect of the window as it is then.
        map.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        // Rect takes left, top, right, bottom. This one is 5555.5 x 1042.75, flatter than any of
        // the windows, so the height grows each time; at 400 x 300 it becomes 4166.625.
        map.SetExtentRect(mo::Rect{-1234.5, 987.25, 4321.0, -55.5});
        const mo::Rect shown = map.ExtentRect();
        EXPECT_NEAR(shown.Width() / shown.Height(), static_cast<double>(size.cx) / size.cy, 1e-9);
        EXPECT_LE(shown.left, -1234.5);
        EXPECT_GE(shown.right, 4321.0 - 1e-9);
        // Besides the origin and an inner point, these include the far corner just past the last
        // pixel and a point outside the window. The way back must give the very same integers
        // there too.
        const POINT pixels[] = {{0, 0}, {size.cx, size.cy}, {size.cx / 2, size.cy / 3}, {-7, size.cy + 5}};
        for (const POINT& p : pixels) {
            double x = 0.0, y = 0.0;
            map.ToMapPoint(p.x, p.y, x, y);
            long px = 0, py = 0;
            map.FromMapPoint(x, y, px, py);
            EXPECT_EQ(px, p.x) << size.cx << "x" << size.cy;
            EXPECT_EQ(py, p.y) << size.cx << "x" << size.cy;
        }
        double x = 0.0, y = 0.0;
        // Pixel (0, 0) stands for the upper left corner of the extent, not for a point half a
        // pixel inside it.
        map.ToMapPoint(0, 0, x, y);
        EXPECT_DOUBLE_EQ(x, shown.left);
        EXPECT_DOUBLE_EQ(y, shown.top);
    }
}

// A control whose paints are only counted, as a host's window does while it defers redraws.
class CountingMap : public CMap1
{
public:
    // Tests set it back to zero before the step they measure, since creating the control may
    // already have painted.
    int swallowed = 0;

protected:
    // The base class is not called, so this control shows no map; tests look at its counter and
    // its geometry, not at its pixels.
    void OnPaint() override { ++swallowed; }
};

TEST_F(MapFixture, ScriptedTrackRectangleGivesTheDraggedRectangleAndLeavesNoTrace)
{
    AddPictureLayers();
    // With 400 x 300 units on 400 x 300 pixels, map x equals pixel x and map y is 300 minus pixel
    // y.
    map.SetExtentRect(mo::Rect{0.0, 300.0, 400.0, 0.0}); // one map unit per pixel
    // Taken after the extent change, so any difference found later comes from the tracking itself.
    const std::vector<DWORD> before = GetSurfacePixels(::GetDC(map.GetSafeHwnd()));

    // The press is sent and so handled at once. The moves and the release are posted and wait in
    // the queue until the loop inside TrackRectangle fetches them; if sent, they would be over
    // before the loop started.
    map.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    map.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, 60));
    map.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(110, 90));
    map.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(110, 90));
    Obj rectangle(map.TrackRectangle());
    ASSERT_TRUE(rectangle.p);
    VARIANT edge;
    // The drag runs from pixel (10, 20) to (110, 90), which is map (10, 280) to (110, 210).
    const double expected[4] = {10.0, 110.0, 280.0, 210.0}; // left, right, top, bottom
    for (DISPID id = 1; id <= 4; ++id) {
        VariantInit(&edge);
        ASSERT_EQ(Invoke(rectangle.p, id, DISPATCH_PROPERTYGET, nullptr, -1, &edge), S_OK);
        EXPECT_DOUBLE_EQ(edge.dblVal, expected[id - 1]) << id;
    }
    EXPECT_EQ(GetSurfacePixels(::GetDC(map.GetSafeHwnd())), before); // the rubber band is gone

    // A click without a drag gives no rectangle.
    map.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    map.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
    // The result is compared as a raw pointer, since there is no reference to release when it is
    // null.
    EXPECT_EQ(map.TrackRectangle(), nullptr);
}

TEST_F(MapFixture, TrackLoopsDeliverPaintsToTheWindowAndBuildShapes)
{
    CountingMap counting;
    ASSERT_TRUE(counting.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 100}, &host, 3));
    // One unit per pixel again, here with map y equal to 100 minus pixel y.
    counting.SetExtentRect(mo::Rect{0.0, 100.0, 200.0, 0.0});
    counting.swallowed = 0;
    // Leaves a paint pending, so that the loop below meets it while it waits for the mouse.
    counting.Invalidate(FALSE);
    // The sent press gives the first corner and the three posted presses give the others, making a
    // box from (10, 10) to (60, 50) in pixels.
    counting.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    counting.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 10));
    counting.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 50));
    counting.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 50));
    // No double click: the loop ends when the queue runs dry, after the window's paint.
    Obj polygon(counting.TrackPolygon());
    // Exactly one: the paint reached the window's own OnPaint and was not dropped or repeated by
    // the loop.
    EXPECT_EQ(counting.swallowed, 1);
    ASSERT_TRUE(polygon.p);
    VARIANT area;
    VariantInit(&area);
    ASSERT_EQ(Invoke(polygon.p, 4, DISPATCH_PROPERTYGET, nullptr, -1, &area), S_OK);
    // The sign of an area can depend on the direction the corners were clicked in, so the size
    // alone is compared: 50 x 40 = 2000.
    EXPECT_DOUBLE_EQ(std::fabs(area.dblVal), 50.0 * 40.0);

    counting.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
    counting.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(130, 50));
    // The release point decides the radius, not the last move. From (100, 50) to (130, 90) is 30
    // across and 40 down, so the radius is 50; the move alone would have given 30.
    counting.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(130, 90));
    Obj circle(counting.TrackCircle());
    ASSERT_TRUE(circle.p);
    VariantInit(&area);
    ASSERT_EQ(Invoke(circle.p, 4, DISPATCH_PROPERTYGET, nullptr, -1, &area), S_OK);
    // One percent of slack, about 79 of 7854 square units, leaves room for a circle built from
    // straight pieces.
    EXPECT_NEAR(std::fabs(area.dblVal), M_PI * 50.0 * 50.0, M_PI * 50.0 * 50.0 * 0.01);

    // Pan drags the map with the mouse.
    const mo::Rect before = counting.ExtentRect();
    counting.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
    // The mouse goes 20 pixels right and 10 up. The map follows it, so the left edge of the view
    // falls by 20, and the top edge falls by 10 because map y grows upwards.
    counting.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(120, 40));
    counting.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(120, 40));
    counting.Pan();
    EXPECT_DOUBLE_EQ(counting.ExtentRect().left, before.left - 20.0);
    EXPECT_DOUBLE_EQ(counting.ExtentRect().top, before.top - 10.0);
    // Destroyed here, while the host still exists and before the local object goes out of scope.
    counting.DestroyWindow();
}

TEST_F(MapFixture, TrackingLayerEventsDrawOverTheLayersAndGoAway)
{
    AddPictureLayers();
    map.SetExtentRect(mo::Rect{0.0, 300.0, 400.0, 0.0});
    long px = 0, py = 0;
    // A lime spot clear of the hole and the wells; at one unit per pixel it is pixel (70, 260).
    map.FromMapPoint(70.0, 40.0, px, py);
    const COLORREF under = Pixel(px, py);
    // A borrowed pointer, so it is not wrapped in an Obj, which would release it. Index 2 is the
    // symbol that the event below is drawn with.
    IDispatch* symbol = map.GetTrackingLayer().GetSymbol(2);
    PutLong(symbol, 1, static_cast<long>(RGB(255, 0, 255)));
    Obj rectangle(mo::CreateMapObject("MapObjects2.Rectangle"));
    PutDouble(rectangle.p, 1, 65.0);
    PutDouble(rectangle.p, 2, 75.0);
    PutDouble(rectangle.p, 3, 45.0);
    PutDouble(rectangle.p, 4, 35.0);
    log.events.clear();
    // Adding an event redraws just the tracking layer, so the log holds that pair of entries and
    // none for the map layers.
    const long event = map.GetTrackingLayer().AddEvent(rectangle.p, 2);
    EXPECT_EQ(Pixel(px, py), RGB(255, 0, 255));
    EXPECT_EQ(log.events, (std::vector<std::string>{"before tracking", "after tracking"}));
    // A full redraw has to bring the event back on top of the freshly drawn layers.
    map.Refresh();
    EXPECT_EQ(Pixel(px, py), RGB(255, 0, 255));
    map.GetTrackingLayer().RemoveEvent(event);
    EXPECT_EQ(map.GetTrackingLayer().GetEventCount(), 0);
    // The layers' own pixel is back without a Refresh call after the removal.
    EXPECT_EQ(Pixel(px, py), under);
}

TEST_F(MapFixture, ExportPrintAndOutputPutTheSameMapOut)
{
    AddPictureLayers();
    map.Refresh();
    const std::string window = (folder / "window.png");
    // The window's picture is the reference against which each output below is compared.
    ASSERT_TRUE(SaveWindowPng(map.GetSafeHwnd(), window.c_str()));

    const std::string png = (folder / "export.png");
    // Kind 1 writes a picture file, which has to match the window with no differing pixel beyond
    // the channel tolerance.
    ASSERT_TRUE(map.ExportMap(1, png.c_str(), 1.0));
    EXPECT_TRUE(PicturesAgree(window, png, 0, kPictureChannelDifference));

    const std::string emf = (folder / "export.emf");
    ASSERT_TRUE(map.ExportMap(0, emf.c_str(), 1.0));
    HENHMETAFILE metafile = GetEnhMetaFile(emf.c_str());
    ASSERT_TRUE(metafile);
    HDC played = CreateImageSurfaceDC(400, 300);
    const RECT bounds{0, 0, 400, 300};
    EXPECT_TRUE(PlayEnhMetaFile(played, metafile, &bounds));
    const std::string replay = (folder / "replay.png");
    ASSERT_TRUE(SaveSurfacePng(played, replay.c_str()));
    // The metafile is drawn anew from its records, so small features may fall slightly differently
    // and a few pixels are allowed to differ.
    EXPECT_TRUE(PicturesAgree(window, replay, kSmallFeatureTolerance, kPictureChannelDifference));
    DeleteEnhMetaFile(metafile);
    DeleteDC(played);
    // Kind 2 takes no file name; the control keeps the metafile and hands it out through
    // LastExportedMetafile.
    EXPECT_TRUE(map.ExportMap(2, nullptr, 1.0));
    EXPECT_TRUE(map.LastExportedMetafile());
    EXPECT_FALSE(map.ExportMap(0, "", 1.0));

    // Output into part of a larger page.
    HDC page = CreateImageSurfaceDC(600, 500);
    VARIANT flags;
    VariantInit(&flags);
    // The offsets are 13 * 8 and 19 * 8. Hatch patterns repeat every 8 device pixels, so the shale
    // hatching falls just as it does in the window and the cropped part can be compared exactly.
    ASSERT_TRUE(map.OutputMap(static_cast<long>(reinterpret_cast<intptr_t>(page)), 104, 152, 400, 300, flags));
    HDC crop = CreateImageSurfaceDC(400, 300);
    BitBlt(crop, 0, 0, 400, 300, page, 104, 152, SRCCOPY); // hatches align to the device every 8 pixels
    const std::string output = ArtefactPath("map-output.png");
    ASSERT_TRUE(SaveSurfacePng(crop, output.c_str()));
    EXPECT_TRUE(PicturesAgree(window, output, 0, kPictureChannelDifference));
    DeleteDC(crop);
    DeleteDC(page);

    // The same call makes either format according to the file's extension. The first four bytes
    // tell which one was really written.
    for (const char* name : {"print.pdf", "print.ps"}) {
        const std::string file = (folder / name);
        ASSERT_TRUE(map.PrintMap("Map", file.c_str(), TRUE)) << name;
        std::ifstream in(file, std::ios::binary);
        std::string head(4, '\0');
        in.read(head.data(), 4);
        EXPECT_EQ(head, std::string(name).ends_with(".pdf") ? "%PDF" : "%!PS") << name;
    }
}

TEST_F(MapFixture, ClassBreaksAndSingleSymbolRenderers)
{
    // The depths are stored as text. Compared as text, "5" would sort after "10" and "20", so the
    // expected colours also show that the renderer compares numbers.
    WriteShapefile((folder / "depths.shp"), "depth",
                   {{"POLYGON ((0 0,10 0,10 10,0 10,0 0))", "5"},
                    {"POLYGON ((10 0,20 0,20 10,10 10,10 0))", "10"},
                    {"POLYGON ((20 0,30 0,30 10,20 10,20 0))", "15"},
                    {"POLYGON ((30 0,40 0,40 10,30 10,30 0))", "99"}});
    // The line runs at y 15, above the polygons that end at y 10, so its pixels are not mixed with
    // theirs.
    WriteShapefile((folder / "faults.shp"), "name", {{"LINESTRING (0 15,40 15)", "F1"}});
    Obj depths = MapLayer("depths");
    Obj breaks(mo::CreateMapObject("MapObjects2.ClassBreaksRenderer"));
    PutText(breaks.p, 1, "depth");
    // Two breaks go with three symbols, the third being for values above the last break.
    PutLong(breaks.p, 2, 2);
    PutDouble(breaks.p, 3, 10.0, 0);
    PutDouble(breaks.p, 3, 20.0, 1);
    const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 128, 0), RGB(0, 0, 255)};
    for (long i = 0; i < 3; ++i) {
        Obj symbol = GetObject(breaks.p, 4, i);
        PutLong(symbol.p, 1, static_cast<long>(colours[i]));
    }
    PutObject(depths.p, 10, breaks.p);
    ASSERT_TRUE(map.GetLayers().Add(depths.p));
    Obj faults = MapLayer("faults");
    Obj line(mo::CreateMapObject("MapObjects2.Symbol"));
    PutLong(line.p, 2, 1);
    PutLong(line.p, 1, static_cast<long>(RGB(255, 0, 255)));
    PutLong(line.p, 6, 3);
    PutObject(faults.p, 10, line.p);
    ASSERT_TRUE(map.GetLayers().Add(faults.p));
    // The 40 units span 400 pixels, so a unit is ten pixels; the height grows from 20 to 30 units
    // to fit the window.
    map.SetExtentRect(mo::Rect{0.0, 20.0, 40.0, 0.0});

    // Values up to a break take that break's symbol; values above the last take the last.
    const struct
    {
        // The place where the polygon is probed, not its depth: x 5, 15, 25 and 35 meet the depths
        // 5, 10, 15 and 99. The second shows that a value equal to a break still belongs to it.
        double x;
        COLORREF expected;
    } cases[] = {{5.0, colours[0]}, {15.0, colours[0]}, {25.0, colours[1]}, {35.0, colours[2]}};
    long px = 0, py = 0;
    for (const auto& c : cases) {
        map.FromMapPoint(c.x, 5.0, px, py);
        EXPECT_EQ(Pixel(px, py), c.expected) << c.x;
    }
    map.FromMapPoint(20.0, 15.0, px, py);
    EXPECT_EQ(Pixel(px, py), RGB(255, 0, 255));
    EXPECT_EQ(Pixel(px, py - 1), RGB(255, 0, 255)); // three pixels wide
}

TEST_F(MapFixture, ClipShapeAndPartialRefresh)
{
    AddPictureLayers();
    // Already 4:3, so the extent is taken as given, at five pixels a unit.
    map.SetExtentRect(mo::Rect{0.0, 60.0, 80.0, 0.0});
    long inX = 0, inY = 0, outX = 0, outY = 0;
    map.FromMapPoint(20.0, 10.0, inX, inY);  // sand
    map.FromMapPoint(60.0, 50.0, outX, outY); // lime
    // Read before clipping, so the test can tell afterwards that the same colour has come back.
    const COLORREF lime = Pixel(outX, outY);

    // Drawing keeps inside the clip shape.
    Obj clip(mo::CreateMapObject("MapObjects2.Rectangle"));
    PutDouble(clip.p, 1, 0.0);
    PutDouble(clip.p, 2, 40.0);
    PutDouble(clip.p, 3, 30.0);
    PutDouble(clip.p, 4, 0.0);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = clip.p;
    // The clip covers x 0..40 and y 0..30: the sand point (20, 10) is inside and the lime point
    // (60, 50) outside.
    ASSERT_TRUE(map.SetProperty(16, value));
    EXPECT_EQ(Pixel(inX, inY), RGB(240, 210, 120));
    EXPECT_EQ(Pixel(outX, outY), RGB(255, 255, 255));
    // The variant only borrowed the pointer, so it is reset and not cleared. An empty value takes
    // the clip shape off again.
    VariantInit(&value);
    ASSERT_TRUE(map.SetProperty(16, value));
    EXPECT_EQ(Pixel(outX, outY), lime);
    value.vt = VT_I4;
    value.lVal = 3;
    // A number is no shape, so the put is refused.
    EXPECT_FALSE(map.SetProperty(16, value));

    // RefreshRect repaints only the map rectangle asked for.
    map.SetEventSink(nullptr);
    CDC* dc = map.GetDC();
    // Paints over the window behind the map's back. Whatever is still this grey afterwards was not
    // redrawn.
    dc->FillSolidRect(0, 0, 400, 300, RGB(9, 9, 9));
    map.ReleaseDC(dc);
    Obj part(mo::CreateMapObject("MapObjects2.Rectangle"));
    PutDouble(part.p, 1, 10.0);
    PutDouble(part.p, 2, 30.0);
    PutDouble(part.p, 3, 20.0);
    PutDouble(part.p, 4, 5.0);
    // The part spans x 10..30 and y 5..20, so it holds the sand point but not the lime one.
    map.RefreshRect(part.p);
    EXPECT_EQ(Pixel(inX, inY), RGB(240, 210, 120));
    EXPECT_EQ(Pixel(outX, outY), RGB(9, 9, 9));
}

// --- The control's automation face -----------------------------------------------------------
namespace {

// One call by DISPID with arguments in natural order; the result is left in result.
HRESULT Call(IDispatch* object, DISPID dispid, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr,
             std::string* error = nullptr)
{
    // Callers list arguments as they would write them, while Invoke wants the last one first. For
    // MoveTo, {0, 2} becomes {2, 0}; for a put, the value given last ends up in front, where a
    // named argument belongs.
    std::reverse(args.begin(), args.end());
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPPARAMS params{args.empty() ? nullptr : args.data(), put ? &named : nullptr, static_cast<UINT>(args.size()),
                      put ? 1u : 0u};
    // Takes the result when the caller did not ask for it, so that a returned string or object is
    // still released.
    VARIANT ignored;
    VariantInit(&ignored);
    EXCEPINFO info{};
    const HRESULT hr = object->Invoke(dispid, IID_NULL, 0, flags, &params, result ? result : &ignored, &info, nullptr);
    VariantClear(&ignored);
    if (error && info.bstrDescription)
        *error = BSTRToText(info.bstrDescription).str();
    // The caller of Invoke owns the strings in the exception record. Freeing a null string is
    // allowed, so this needs no test for success.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    return hr;
}

VARIANT I2(short v) { VARIANT r; VariantInit(&r); r.vt = VT_I2; r.iVal = v; return r; }
VARIANT I4(long v) { VARIANT r; VariantInit(&r); r.vt = VT_I4; r.lVal = static_cast<int>(v); return r; }
VARIANT R8(double v) { VARIANT r; VariantInit(&r); r.vt = VT_R8; r.dblVal = v; return r; }
// Automation's true is -1, not 1, which is also what CallLong gives for a true result.
VARIANT Bool(bool v) { VARIANT r; VariantInit(&r); r.vt = VT_BOOL; r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; return r; }
// Adds no reference: the object must outlive the call, and the variant must not be cleared.
VARIANT Disp(IDispatch* v) { VARIANT r; VariantInit(&r); r.vt = VT_DISPATCH; r.pdispVal = v; return r; }
// A 64-bit integer, so that the whole handle fits.
VARIANT Handle(HDC v) { VARIANT r; VariantInit(&r); r.vt = VT_I8; r.llVal = reinterpret_cast<intptr_t>(v); return r; }

// The counterpart of GetObject for calls with several arguments. A null object result also comes
// back as an empty Obj, which tests read as Nothing.
Obj CallObject(IDispatch* object, DISPID dispid, std::vector<VARIANT> args = {})
{
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(object, dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), &result), S_OK) << dispid;
    if (result.vt != VT_DISPATCH) {
        VariantClear(&result);
        return Obj();
    }
    return Obj(result.pdispVal);
}

// Converts whatever number type the member returns, so a short, a long and a Boolean can all be
// compared as one type.
long CallLong(IDispatch* object, DISPID dispid, std::vector<VARIANT> args = {})
{
    VARIANT result, converted;
    VariantInit(&result);
    VariantInit(&converted);
    EXPECT_EQ(Call(object, dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), &result), S_OK) << dispid;
    VariantChangeType(&converted, &result, 0, VT_I4);
    VariantClear(&result);
    return converted.lVal;
}

// The order is left, right, top, bottom, as the DISPIDs 1 to 4 run; mo::Rect differs, with top
// before right.
Obj Rectangle(double left, double right, double top, double bottom)
{
    Obj rectangle(mo::CreateMapObject("MapObjects2.Rectangle"));
    PutDouble(rectangle.p, 1, left);
    PutDouble(rectangle.p, 2, right);
    PutDouble(rectangle.p, 3, top);
    PutDouble(rectangle.p, 4, bottom);
    return rectangle;
}

// Gives the edges in the order that Rectangle takes them, so both can be compared with the same
// four numbers.
std::vector<double> Edges(IDispatch* rectangle)
{
    std::vector<double> edges;
    for (DISPID id = 1; id <= 4; ++id) {
        VARIANT edge;
        VariantInit(&edge);
        EXPECT_EQ(Invoke(rectangle, id, DISPATCH_PROPERTYGET, nullptr, -1, &edge), S_OK);
        edges.push_back(edge.dblVal);
    }
    return edges;
}

// A container's event interface that logs each event call with its arguments.
class EventDispatchLog final : public mo::CMoDispatchObject
{
public:
    const char* ClassName() const override { return "Events"; }
    std::vector<std::string> events;
    // One device context for each event call, kept in step with the events list.
    std::vector<HDC> dcs;

protected:
    // No names are needed, because the control calls its events by DISPID.
    const std::vector<mo::MemberName>& Names() const override
    {
        static const std::vector<mo::MemberName> names;
        return names;
    }
    void Call(DISPID dispid, WORD, const mo::Args& args, VARIANT*) override
    {
        // Relies on each event passing the device context as its last argument, after the layer
        // index and the canceled flag where there are any.
        const UINT handle = args.Count() - 1;
        dcs.push_back(reinterpret_cast<HDC>(static_cast<intptr_t>(args.Raw(handle).llVal)));
        switch (dispid) {
        case map_dispid::BeforeLayerDrawEvent: events.push_back("before " + std::to_string(args.At(0).iVal)); break;
        case map_dispid::AfterLayerDrawEvent:
            // The suffix makes a canceled draw differ from the plain "after 1" that tests expect,
            // so a match also proves the flag was false.
            events.push_back("after " + std::to_string(args.At(0).iVal) + (args.Bool(1) ? " canceled" : ""));
            break;
        case map_dispid::BeforeTrackingLayerDrawEvent: events.push_back("before tracking"); break;
        case map_dispid::AfterTrackingLayerDrawEvent: events.push_back("after tracking"); break;
        // An unexpected event is logged instead of ignored, so that it breaks the comparison of
        // the whole list.
        default: events.push_back("unknown " + std::to_string(dispid));
        }
    }
};

} // namespace

TEST_F(MapFixture, AutomationNamesGiveTheDispidsCallersUse)
{
    IDispatch* control = map.GetControlDispatch();
    Obj layers = CallObject(control, map_dispid::Layers);
    Obj tracking = CallObject(control, map_dispid::TrackingLayer);
    ASSERT_TRUE(layers.p && tracking.p);
    const struct
    {
        IDispatch* object;
        const char* name;
        DISPID dispid;
    } cases[] = {{control, "BackColor", -501},       {control, "ScrollBars", 2},      {control, "clipshape", 16},
                 {control, "Layers", 3},             {control, "Extent", 4},          {control, "FullExtent", 5},
                 {control, "TrackingLayer", 6},      {control, "Refresh", -550},      {control, "RefreshRect", 20},
                 {control, "CenterAt", 21},          {control, "Pan", 22},           {control, "TrackRectangle", 23},
                 {control, "TrackPolygon", 24},      {control, "TrackCircle", 25},    {control, "TrackLine", 26},
                 {control, "PrintMap", 31},          {control, "ExportMap", 32},      {control, "OutputMap", 33},
                 {layers.p, "Item", 0},              {layers.p, "Count", 1},          {layers.p, "Add", 2},
                 {layers.p, "Remove", 3},            {layers.p, "Clear", 4},          {layers.p, "MoveTo", 5},
                 {layers.p, "MoveToBottom", 6},      {tracking.p, "Refresh", 1},      {tracking.p, "AddEvent", 2},
                 {tracking.p, "RemoveEvent", 3}};
    for (const auto& c : cases) {
        // The interface takes names as writable UTF-16 text, so each is copied into a string of
        // its own; widening byte by byte is enough for ASCII. The lower case "clipshape" in the
        // table shows that case does not matter.
        std::u16string name(c.name, c.name + std::strlen(c.name));
        LPOLESTR names[] = {name.data()};
        // Preset to a number that no case expects, so an output left untouched is noticed.
        DISPID dispid = 12345;
        EXPECT_EQ(c.object->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK) << c.name;
        EXPECT_EQ(dispid, c.dispid) << c.name;
    }
    EXPECT_EQ(Call(control, 999, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
}

TEST_F(MapFixture, LayersCollectionByDispid)
{
    IDispatch* control = map.GetControlDispatch();
    Obj layers = CallObject(control, map_dispid::Layers);
    Obj image = ImageLayer(), areas = MapLayer("areas"), wells = MapLayer("wells");
    for (IDispatch* layer : {image.p, areas.p, wells.p})
        EXPECT_EQ(CallLong(layers.p, map_dispid::LayersAdd, {Disp(layer)}), -1); // True
    Obj empty(mo::CreateMapObject("MapObjects2.MapLayer"));
    EXPECT_EQ(CallLong(layers.p, map_dispid::LayersAdd, {Disp(empty.p)}), 0); // no data: refused
    EXPECT_EQ(CallLong(layers.p, map_dispid::LayersCount), 3);
    // The wells were added last and so are on top. Comparing pointers shows that the collection
    // gives back the same object and not a copy.
    EXPECT_EQ(CallObject(layers.p, map_dispid::LayersItem, {I2(0)}).p, wells.p);

    // The same order the C++ members see, after each change.
    auto order = [&] {
        // Raw pointers, because Item lends its objects without a reference to release.
        std::vector<IDispatch*> seen;
        for (short i = 0; i < map.GetLayers().GetCount(); ++i)
            seen.push_back(map.GetLayers().Item(i));
        return seen;
    };
    // Starts as wells, areas, image. Moving 0 to 2 gives areas, image, wells; sending the new top
    // to the bottom gives image, wells, areas; removing index 1 then takes the wells out.
    ASSERT_EQ(Call(layers.p, map_dispid::LayersMoveTo, DISPATCH_METHOD, {I2(0), I2(2)}), S_OK);
    EXPECT_EQ(order(), (std::vector<IDispatch*>{areas.p, image.p, wells.p}));
    ASSERT_EQ(Call(layers.p, map_dispid::LayersMoveToBottom, DISPATCH_METHOD, {I2(0)}), S_OK);
    EXPECT_EQ(order(), (std::vector<IDispatch*>{image.p, wells.p, areas.p}));
    ASSERT_EQ(Call(layers.p, map_dispid::LayersRemove, DISPATCH_METHOD, {I2(1)}), S_OK);
    EXPECT_EQ(order(), (std::vector<IDispatch*>{image.p, areas.p}));

    // Indexes outside the collection and wrong argument counts are refused, nothing changes.
    std::string error;
    EXPECT_EQ(Call(layers.p, map_dispid::LayersItem, DISPATCH_PROPERTYGET, {I2(5)}, nullptr, &error), DISP_E_EXCEPTION);
    // The message has to name the bad index, so that a script's author can find the faulty call.
    EXPECT_NE(error.find("index 5"), std::string::npos) << error;
    EXPECT_EQ(Call(layers.p, map_dispid::LayersMoveTo, DISPATCH_METHOD, {I2(0), I2(-1)}), DISP_E_EXCEPTION);
    EXPECT_EQ(Call(layers.p, map_dispid::LayersRemove, DISPATCH_METHOD, {}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(order(), (std::vector<IDispatch*>{image.p, areas.p}));
    ASSERT_EQ(Call(layers.p, map_dispid::LayersClear, DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(map.GetLayers().GetCount(), 0);
}

TEST_F(MapFixture, ViewAndAppearanceByDispid)
{
    AddPictureLayers();
    IDispatch* control = map.GetControlDispatch();
    EXPECT_EQ(Edges(CallObject(control, map_dispid::FullExtent).p), Edges(Obj(map.GetFullExtent()).p));

    Obj wanted = Rectangle(0.0, 400.0, 300.0, 0.0);
    ASSERT_EQ(Call(control, map_dispid::Extent, DISPATCH_PROPERTYPUT, {Disp(wanted.p)}), S_OK);
    EXPECT_EQ(Edges(CallObject(control, map_dispid::Extent).p), (std::vector<double>{0.0, 400.0, 300.0, 0.0}));
    // The view keeps its 400 x 300 units around (100, 50): x from -100 to 300 and y from -100 to
    // 200.
    ASSERT_EQ(Call(control, map_dispid::CenterAt, DISPATCH_METHOD, {R8(100.0), R8(50.0)}), S_OK);
    EXPECT_EQ(Edges(CallObject(control, map_dispid::Extent).p), (std::vector<double>{-100.0, 300.0, 200.0, -100.0}));
    // An extent cannot be null, whereas a null clip shape further down is accepted and means no
    // clipping.
    EXPECT_EQ(Call(control, map_dispid::Extent, DISPATCH_PROPERTYPUT, {Disp(nullptr)}), DISP_E_EXCEPTION);
    EXPECT_EQ(Call(control, map_dispid::CenterAt, DISPATCH_METHOD, {R8(1.0)}), DISP_E_BADPARAMCOUNT);

    // Back colour: the map's empty parts take it.
    ASSERT_EQ(Call(control, map_dispid::BackColor, DISPATCH_PROPERTYPUT, {I4(RGB(10, 20, 30))}), S_OK);
    EXPECT_EQ(CallLong(control, map_dispid::BackColor), static_cast<long>(RGB(10, 20, 30)));
    // In this view the pixel is map point (-98, 198), outside every layer, so just the background
    // is seen there.
    EXPECT_EQ(Pixel(2, 2), RGB(10, 20, 30));
    // The C++ property members reach the same properties by DISPID.
    VARIANT colour = I4(RGB(40, 50, 60));
    ASSERT_TRUE(map.SetProperty(map_dispid::BackColor, colour));
    VARIANT read = map.GetProperty(map_dispid::BackColor);
    EXPECT_EQ(read.lVal, static_cast<long>(RGB(40, 50, 60)));
    EXPECT_EQ(Pixel(2, 2), RGB(40, 50, 60));
    EXPECT_FALSE(map.SetProperty(map_dispid::Layers, colour)); // read-only
    EXPECT_FALSE(map.SetProperty(999, colour));
    VARIANT extent = map.GetProperty(map_dispid::Extent);
    ASSERT_EQ(extent.vt, VT_DISPATCH);
    EXPECT_EQ(Edges(extent.pdispVal), (std::vector<double>{-100.0, 300.0, 200.0, -100.0}));
    // GetProperty hands out a reference of its own, which this gives back.
    VariantClear(&extent);

    // The Boolean property 2 and the clip shape 16, as the display sets them.
    ASSERT_EQ(Call(control, map_dispid::ScrollBars, DISPATCH_PROPERTYPUT, {Bool(false)}), S_OK);
    EXPECT_EQ(CallLong(control, map_dispid::ScrollBars), 0);
    map.SetExtentRect(mo::Rect{0.0, 60.0, 80.0, 0.0});
    long outX = 0, outY = 0;
    map.FromMapPoint(60.0, 50.0, outX, outY); // lime
    const COLORREF lime = Pixel(outX, outY);
    Obj clip = Rectangle(0.0, 40.0, 30.0, 0.0);
    // Put by reference here and by plain put below: the property takes both forms.
    ASSERT_EQ(Call(control, map_dispid::ClipShape, DISPATCH_PROPERTYPUTREF, {Disp(clip.p)}), S_OK);
    EXPECT_EQ(CallObject(control, map_dispid::ClipShape).p, clip.p);
    // Outside the clip the map shows the back colour last set above, not white.
    EXPECT_EQ(Pixel(outX, outY), RGB(40, 50, 60));
    ASSERT_EQ(Call(control, map_dispid::ClipShape, DISPATCH_PROPERTYPUT, {Disp(nullptr)}), S_OK);
    EXPECT_EQ(Pixel(outX, outY), lime);
    // Through automation a wrong type has an error code of its own; SetProperty reports the same
    // case simply as false.
    EXPECT_EQ(Call(control, map_dispid::ClipShape, DISPATCH_PROPERTYPUT, {I4(3)}), DISP_E_TYPEMISMATCH);

    // Partial refresh by DISPID repaints only what it covers.
    CDC* dc = map.GetDC();
    dc->FillSolidRect(0, 0, 400, 300, RGB(9, 9, 9));
    map.ReleaseDC(dc);
    Obj part = Rectangle(10.0, 30.0, 20.0, 5.0);
    ASSERT_EQ(Call(control, map_dispid::RefreshRect, DISPATCH_METHOD, {Disp(part.p)}), S_OK);
    long inX = 0, inY = 0;
    map.FromMapPoint(20.0, 10.0, inX, inY);
    EXPECT_EQ(Pixel(inX, inY), RGB(240, 210, 120));
    EXPECT_EQ(Pixel(outX, outY), RGB(9, 9, 9));
    ASSERT_EQ(Call(control, map_dispid::Refresh, DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(Pixel(outX, outY), lime);
}

TEST_F(MapFixture, TrackingAndDrawingEventsByDispid)
{
    AddPictureLayers();
    map.SetExtentRect(mo::Rect{0.0, 300.0, 400.0, 0.0});
    IDispatch* control = map.GetControlDispatch();

    map.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    map.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(110, 90));
    map.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(110, 90));
    // The same drag as in the C++ test, so the rectangle has to be the same whichever way the loop
    // is started.
    Obj dragged = CallObject(control, map_dispid::TrackRectangle);
    ASSERT_TRUE(dragged.p);
    EXPECT_EQ(Edges(dragged.p), (std::vector<double>{10.0, 110.0, 280.0, 210.0}));
    map.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    map.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
    EXPECT_FALSE(CallObject(control, map_dispid::TrackRectangle).p); // a click gives Nothing

    // Tracking layer events, and the drawing events on the container's interface.
    auto* events = new EventDispatchLog;
    map.SetEventDispatch(events);
    Obj tracking = CallObject(control, map_dispid::TrackingLayer);
    Obj symbol = CallObject(tracking.p, map_dispid::TrackingSymbol, {I2(1)});
    PutLong(symbol.p, 1, static_cast<long>(RGB(255, 0, 255)));
    long px = 0, py = 0;
    map.FromMapPoint(70.0, 40.0, px, py);
    const COLORREF under = Pixel(px, py);
    Obj box = Rectangle(65.0, 75.0, 45.0, 35.0);
    const long event = CallLong(tracking.p, map_dispid::TrackingAddEvent, {Disp(box.p), I2(1)});
    EXPECT_EQ(Pixel(px, py), RGB(255, 0, 255));
    EXPECT_EQ(events->events, (std::vector<std::string>{"before tracking", "after tracking"}));
    events->events.clear();
    events->dcs.clear();
    // With true the map layers are redrawn as well, hence eight events where adding an event gave
    // two.
    ASSERT_EQ(Call(tracking.p, map_dispid::TrackingRefresh, DISPATCH_METHOD, {Bool(true)}), S_OK);
    EXPECT_EQ(events->events, (std::vector<std::string>{"before 2", "after 2", "before 1", "after 1", "before 0",
                                                        "after 0", "before tracking", "after tracking"}));
    ASSERT_GE(log.events.size(), 8u); // the C++ sink hears the same events
    // The sink has been listening since set-up, so just its last eight entries are compared.
    EXPECT_EQ(std::vector<std::string>(log.events.end() - 8, log.events.end()), events->events);
    // Needed before the next check, which would pass for an empty list without having looked at
    // anything.
    ASSERT_FALSE(events->dcs.empty());
    // All events of one redraw carry the same device context, and it is not null.
    EXPECT_TRUE(std::all_of(events->dcs.begin(), events->dcs.end(), [&](HDC dc) { return dc == events->dcs.front() && dc; }));
    // One past the only event's number, so no such event exists; the real one must survive the
    // failed removal.
    EXPECT_EQ(Call(tracking.p, map_dispid::TrackingRemoveEvent, DISPATCH_METHOD, {I4(event + 1)}), DISP_E_EXCEPTION);
    ASSERT_EQ(Call(tracking.p, map_dispid::TrackingRemoveEvent, DISPATCH_METHOD, {I4(event)}), S_OK);
    EXPECT_EQ(Pixel(px, py), under);
    std::string error;
    // A symbol has no geometry, so it cannot be placed as an event.
    EXPECT_EQ(Call(tracking.p, map_dispid::TrackingAddEvent, DISPATCH_METHOD, {Disp(symbol.p), I2(1)}, nullptr, &error),
              DISP_E_EXCEPTION);
    map.SetEventDispatch(nullptr);
    EXPECT_EQ(events->RefCount(), 1u); // the control let its reference go
    events->Release();
}

TEST_F(MapFixture, OutputByDispidAndTheControlGone)
{
    AddPictureLayers();
    map.Refresh();
    const std::string window = (folder / "window.png");
    ASSERT_TRUE(SaveWindowPng(map.GetSafeHwnd(), window.c_str()));
    IDispatch* control = map.GetControlDispatch();

    const std::string png = (folder / "by-dispid.png");
    VARIANT file;
    VariantInit(&file);
    file.vt = VT_BSTR;
    // The calls pass this variant by shallow copy, so the string is freed here after use. Clearing
    // also empties the variant, which is why type and text are set again for each later file.
    file.bstrVal = TextToBSTR(png.c_str());
    ASSERT_EQ(Call(control, map_dispid::ExportMap, DISPATCH_METHOD, {I2(1), file, R8(1.0)}), S_OK);
    EXPECT_TRUE(PicturesAgree(window, png, 0, kPictureChannelDifference));
    VariantClear(&file);

    // A file that cannot be written is an automation error naming it, not a quiet success.
    const std::string nowhere = (folder / "missing/map.png");
    file.vt = VT_BSTR;
    file.bstrVal = TextToBSTR(nowhere.c_str());
    std::string error;
    EXPECT_EQ(Call(control, map_dispid::ExportMap, DISPATCH_METHOD, {I2(1), file, R8(1.0), I4(0)}, nullptr, &error),
              DISP_E_EXCEPTION);
    EXPECT_NE(error.find(nowhere), std::string::npos) << error;
    VariantClear(&file);

    // OutputMap with the device context as a 64-bit handle and the draw flags the display passes.
    HDC page = CreateImageSurfaceDC(400, 300);
    ASSERT_EQ(Call(control, map_dispid::OutputMap, DISPATCH_METHOD, {Handle(page), I4(0), I4(0), I4(400), I4(300), I2(2)}),
              S_OK);
    const std::string output = (folder / "output.png");
    ASSERT_TRUE(SaveSurfacePng(page, output.c_str()));
    EXPECT_TRUE(PicturesAgree(window, output, 0, kPictureChannelDifference));
    DeleteDC(page);
    // The flags are left out here, yet the error is an exception and not a wrong count: they are
    // optional, and it is the null device context that is refused.
    EXPECT_EQ(Call(control, map_dispid::OutputMap, DISPATCH_METHOD, {Handle(nullptr), I4(0), I4(0), I4(400), I4(300)}),
              DISP_E_EXCEPTION);

    const std::string pdf = (folder / "print.pdf");
    file.vt = VT_BSTR;
    file.bstrVal = TextToBSTR(pdf.c_str());
    VARIANT doc;
    VariantInit(&doc);
    doc.vt = VT_BSTR;
    doc.bstrVal = TextToBSTR("Map");
    ASSERT_EQ(Call(control, map_dispid::PrintMap, DISPATCH_METHOD, {doc, file, Bool(false)}), S_OK);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    VariantClear(&file);
    VariantClear(&doc);

    // A caller that keeps the automation object past the control gets errors, not a crash.
    IDispatch* kept = nullptr;
    IDispatch* layers = nullptr;
    {
        CMap1 shortLived;
        ASSERT_TRUE(shortLived.CreateControl(CMap1::kClassId, nullptr, WS_CHILD, RECT{0, 0, 50, 50}, &host, 2));
        // With true the caller gets a reference of its own, released at the end; without it the
        // pointer is merely lent.
        kept = shortLived.GetControlDispatch(true);
        Obj made = CallObject(kept, map_dispid::Layers);
        // Takes the reference out of the wrapper, which then has nothing to release when the block
        // ends.
        std::swap(layers, made.p);
        shortLived.DestroyWindow();
    }
    EXPECT_EQ(Call(kept, map_dispid::Refresh, DISPATCH_METHOD, {}), DISP_E_EXCEPTION);
    ASSERT_TRUE(layers);
    // The collection was fetched from the control while it lived and has to notice its end as
    // well, not just the control's own object.
    EXPECT_EQ(Call(layers, map_dispid::LayersCount, DISPATCH_PROPERTYGET, {}), DISP_E_EXCEPTION);
    layers->Release();
    kept->Release();
}

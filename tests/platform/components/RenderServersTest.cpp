// The renderer components: created by ProgID, keeping and logging what they are given, and
// drawing a map layer's features from it when they sit in the layer's group renderer.
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/RecordingDispatch.h"
#include "platform/components/RenderServers.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/PictureCompare.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoFeatureRenderer.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/win/Window.h"

#include "support/Golden.h"
#include "support/TempFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <cpl_conv.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr long kField = 0x40000001;
constexpr long kConstant = 1;
constexpr long kLevels = static_cast<long>(static_cast<std::int32_t>(0x8000000Cu));
constexpr long kTextEquals = 0x20000002;
constexpr long kFieldSpectrum = 0x20000002;

// Rows of a shapefile: WKT and the values of the fields, in field order ("" leaves a field null).
struct Row
{
    std::string wkt;
    std::vector<std::string> values;
};

// Fields as name and kind ('s' text, 'n' number).
void WriteShapefile(const std::string& path, const std::vector<std::pair<std::string, char>>& fields,
                    const std::vector<Row>& rows)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_TRUE(ds);
    OGRGeometryH first = nullptr;
    char* wkt = const_cast<char*>(rows.front().wkt.c_str());
    OGR_G_CreateFromWkt(&wkt, nullptr, &first);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "layer", nullptr, OGR_G_GetGeometryType(first), nullptr);
    OGR_G_DestroyGeometry(first);
    for (const auto& [name, kind] : fields) {
        OGRFieldDefnH defn = OGR_Fld_Create(name.c_str(), kind == 's' ? OFTString : OFTReal);
        OGR_Fld_SetWidth(defn, 20);
        if (kind != 's')
            OGR_Fld_SetPrecision(defn, 3);
        OGR_L_CreateField(layer, defn, TRUE);
        OGR_Fld_Destroy(defn);
    }
    for (const Row& row : rows) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGRGeometryH geometry = nullptr;
        char* text = const_cast<char*>(row.wkt.c_str());
        OGR_G_CreateFromWkt(&text, nullptr, &geometry);
        OGR_F_SetGeometryDirectly(feature, geometry);
        for (size_t i = 0; i < row.values.size(); ++i)
            if (!row.values[i].empty())
                OGR_F_SetFieldString(feature, static_cast<int>(i), row.values[i].c_str());
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    GDALClose(ds);
}

// A driver over a sub-object: a property get, or Item(index) of a list.
COleDispatchDriver Sub(COleDispatchDriver& object, DISPID dispid)
{
    IDispatch* child = nullptr;
    object.GetProperty(dispid, VT_DISPATCH, &child);
    return COleDispatchDriver(child, TRUE);
}
COleDispatchDriver AddItem(COleDispatchDriver& list)
{
    long index = 0;
    list.InvokeHelper(2, DISPATCH_METHOD, VT_I4, &index, nullptr);
    IDispatch* item = nullptr;
    list.InvokeHelper(0, DISPATCH_METHOD, VT_DISPATCH, &item, VTS_I4, index);
    return COleDispatchDriver(item, TRUE);
}
void Colour(COleDispatchDriver& map, long mode, long colour, const char* field = nullptr)
{
    map.InvokeHelper<void>(11, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    map.SetProperty(7, VT_I4, mode);
    if (field)
        map.SetProperty(1, VT_BSTR, field);
    long index = 0;
    map.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &index, VTS_R8 VTS_I4, 0.0, colour);
}
void Number(COleDispatchDriver& map, double value)
{
    map.SetProperty(3, VT_I4, kConstant);
    long index = 0;
    map.InvokeHelper(5, DISPATCH_METHOD, VT_I4, &index, VTS_R8 VTS_R8, 0.0, value);
}

// Sets a posted-text component up to draw the records of value 1 in "RenderId" with one text
// symbol: the text of "Text", justified by "JustAlign", of the given height. The symbol is
// handed back for more set-up.
COleDispatchDriver PostedTextSymbol(COleDispatchDriver& posted, double height)
{
    COleDispatchDriver values = Sub(posted, 3);
    values.SetProperty(2, VT_BSTR, "RenderId");
    values.SetProperty(1, VT_I4, 3L);
    values.InvokeHelper<void>(5, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4 VTS_I4, 1L, 0L);
    COleDispatchDriver symbols = Sub(posted, 2);
    COleDispatchDriver text = AddItem(symbols);
    text.SetProperty(6, VT_I4, 2L);
    text.SetProperty(2, VT_BSTR, "Text");
    text.SetProperty(3, VT_BSTR, "JustAlign");
    COleDispatchDriver size = Sub(text, 16);
    Number(size, height);
    return text;
}
// A marker (or area) symbol filled with a colour, without outline.
void Filled(COleDispatchDriver& symbol, long colour, double size = 10.0)
{
    COleDispatchDriver fill = Sub(symbol, 18);
    fill.SetProperty(2, VT_I4, 0L);
    COleDispatchDriver fore = Sub(fill, 3);
    Colour(fore, kConstant, colour);
    COleDispatchDriver line = Sub(symbol, 19);
    line.SetProperty(1, VT_I4, 5L);
    COleDispatchDriver sizeMap = Sub(symbol, 16);
    Number(sizeMap, size);
}
// A line symbol of a colour and width.
void Stroked(COleDispatchDriver& symbol, long colour, double width = 3.0)
{
    COleDispatchDriver line = Sub(symbol, 19);
    line.SetProperty(1, VT_I4, 0L);
    COleDispatchDriver widthMap = Sub(line, 4);
    Number(widthMap, width);
    COleDispatchDriver paint = Sub(line, 2);
    COleDispatchDriver colours = Sub(paint, 3);
    Colour(colours, kConstant, colour);
}
void Condition(COleDispatchDriver& item, long code, const char* field, const COleVariant& first,
               const COleVariant& second = COleVariant(), const COleVariant& step = COleVariant())
{
    COleDispatchDriver condition = Sub(item, 20);
    condition.SetProperty(5, VT_I4, code);
    condition.SetProperty(1, VT_BSTR, field);
    condition.SetProperty(2, VT_VARIANT, first);
    if (second.vt != VT_EMPTY)
        condition.SetProperty(3, VT_VARIANT, second);
    if (step.vt != VT_EMPTY)
        condition.SetProperty(4, VT_VARIANT, step);
}

class RenderServersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mo::RegisterMapObjects();
        RegisterRenderServers();
        ASSERT_TRUE(host.CreateHost("Map host", nullptr, RECT{0, 0, 100, 100}));
        ASSERT_TRUE(map.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, &host, 1));
    }
    void TearDown() override
    {
        if (map.GetSafeHwnd())
            map.DestroyWindow();
        host.DestroyWindow();
    }
    COleDispatchDriver Component(const char* progId)
    {
        COleDispatchDriver component;
        EXPECT_TRUE(component.CreateDispatch(progId)) << progId;
        return component;
    }
    // Draws the shapefile "name" with the component in a group renderer.
    void Draw(const std::string& name, COleDispatchDriver& component) { Draw(name, std::vector{&component}); }
    // Draws the shapefile "name" with the components, in order, in one group renderer.
    void Draw(const std::string& name, const std::vector<COleDispatchDriver*>& components)
    {
        COleDispatchDriver connection;
        ASSERT_TRUE(connection.CreateDispatch("MapObjects2.DataConnection"));
        connection.SetProperty(2, VT_BSTR, folder.String().c_str());
        BOOL connected = FALSE;
        connection.InvokeHelper(11, DISPATCH_METHOD, VT_BOOL, &connected, nullptr);
        ASSERT_TRUE(connected);
        IDispatch* dataset = nullptr;
        connection.InvokeHelper(13, DISPATCH_METHOD, VT_DISPATCH, &dataset, VTS_BSTR, name.c_str());
        ASSERT_NE(dataset, nullptr);
        COleDispatchDriver datasetDriver(dataset, TRUE);
        COleDispatchDriver layer;
        ASSERT_TRUE(layer.CreateDispatch("MapObjects2.MapLayer"));
        layer.SetProperty(7, VT_DISPATCH, dataset);
        COleDispatchDriver group;
        ASSERT_TRUE(group.CreateDispatch("MapObjects2.GroupRenderer"));
        for (COleDispatchDriver* component : components) {
            short index = 0;
            group.InvokeHelper(3, DISPATCH_METHOD, VT_I2, &index, VTS_DISPATCH, component->m_lpDispatch);
        }
        layer.SetProperty(10, VT_DISPATCH, group.m_lpDispatch);
        ASSERT_TRUE(map.GetLayers().Add(layer.m_lpDispatch));
        map.SetExtentRect(mo::Rect{0.0, 100.0, 100.0, 0.0});
        map.Refresh();
        EXPECT_TRUE(map.DrawErrors().empty());
    }
    COLORREF Pixel(double x, double y)
    {
        long px = 0, py = 0;
        map.FromMapPoint(x, y, px, py);
        CDC* dc = map.GetDC();
        const COLORREF c = dc->GetPixel(static_cast<int>(px), static_cast<int>(py));
        map.ReleaseDC(dc);
        return c;
    }
    // Whether some pixel of the square around (x, y) has the colour.
    bool Near(double x, double y, COLORREF colour, int radius = 6)
    {
        long px = 0, py = 0;
        map.FromMapPoint(x, y, px, py);
        CDC* dc = map.GetDC();
        bool found = false;
        for (int dy = -radius; dy <= radius && !found; ++dy)
            for (int dx = -radius; dx <= radius && !found; ++dx)
                found = dc->GetPixel(static_cast<int>(px) + dx, static_cast<int>(py) + dy) == colour;
        map.ReleaseDC(dc);
        return found;
    }

    // Saves the map window as a PNG among the test artefacts and compares it with the golden
    // picture of the same name: fewer pixels than the smallest feature drawn may differ
    // (support/Golden.h says how golden pictures are rewritten).
    void ExpectGoldenPicture(const std::string& name, int maxPixels)
    {
        const std::filesystem::path artefacts = std::filesystem::path(LITHOSCAPE_TEST_BINARY_DIR) / "test-artefacts";
        std::filesystem::create_directories(artefacts);
        const std::string actual = (artefacts / name).string();
        ASSERT_TRUE(SaveWindowPng(map.GetSafeHwnd(), actual.c_str()));
        const std::string golden = std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/platform/components/golden/" + name;
        EXPECT_TRUE(MatchesGoldenFile(golden, actual, [&](const std::string& expected, const std::string& made) {
            return PicturesAgree(expected, made, maxPixels, kPictureChannelDifference);
        }));
    }

    // Rows of a layer's table as a drawing keeps them (cells and their texts) and as records
    // holding their own values; values of the text fields are never numbers.
    struct Records
    {
        Records(std::vector<std::string> fields, const std::vector<std::string>& textFields,
                const std::vector<std::vector<std::string>>& texts)
            : names(std::move(fields))
        {
            for (const std::vector<std::string>& row : texts) {
                rows.emplace_back();
                cells.emplace_back();
                for (size_t f = 0; f < row.size(); ++f) {
                    mo::FeatureRecord::Value value;
                    value.isNull = row[f].empty();
                    value.text = row[f];
                    char* end = nullptr;
                    value.number = std::strtod(value.text.c_str(), &end);
                    value.isNumber = !value.isNull && *end == '\0' &&
                                     std::find(textFields.begin(), textFields.end(), names[f]) == textFields.end();
                    rows.back().push_back(value);
                    cells.back().push_back(mo::FeatureRecord::CellOf(value, cellTexts));
                }
            }
            for (size_t f = 0; f < names.size(); ++f)
                columns.push_back(static_cast<int>(f));
        }
        std::vector<std::string> names;
        std::vector<std::vector<mo::FeatureRecord::Value>> rows;
        std::vector<std::vector<mo::FeatureRecord::Cell>> cells;
        std::string cellTexts;
        std::vector<int> columns;
    };

    // Draws the records at points along a diagonal with the component, all in one drawing and
    // each in a drawing of its own, and expects the same pixels (and some drawn): records bound
    // to the rows, as the map draws, or holding their own values, as grid nodes do.
    void ExpectOneDrawingAsEachAlone(CDC& screen, COleDispatchDriver& component, const Records& records, bool bound)
    {
        void* side = nullptr;
        ASSERT_EQ(component.m_lpDispatch->QueryInterface(mo::IID_IMoFeatureRenderer, &side), S_OK);
        auto* renderer = static_cast<mo::IMoFeatureRenderer*>(side);
        component.m_lpDispatch->Release(); // the component stays held by its driver
        const size_t count = records.rows.size();
        std::vector<mo::Shape> shapes;
        for (size_t r = 0; r < count; ++r) {
            const double step = 80.0 / static_cast<double>(count);
            shapes.push_back(mo::Shape::MakePoint(20.0 + step * static_cast<double>(r), 80.0 - step * static_cast<double>(r)));
        }
        constexpr int kWidth = 240, kHeight = 240;
        const mo::FeatureView view{0.0, 100.0, 2.4, 0.0, 0.0};
        auto draw = [&](bool oneDrawing) {
            CDC memory;
            memory.CreateCompatibleDC(&screen);
            CBitmap bitmap;
            bitmap.CreateCompatibleBitmap(&screen, kWidth, kHeight);
            CBitmap* old = memory.SelectObject(&bitmap);
            memory.FillSolidRect(0, 0, kWidth, kHeight, RGB(255, 255, 255));
            mo::FeatureRecord boundRecord;
            for (size_t r = 0; r < count; ++r) {
                mo::FeatureRecord ownRecord;
                for (size_t f = 0; f < records.names.size(); ++f)
                    ownRecord.Set(records.names[f], records.rows[r][f]);
                boundRecord.Bind(records.names, records.columns, records.cells[r].data(), records.cellTexts.data());
                if (!oneDrawing || r == 0)
                    renderer->BeginFeatures(memory, 0, view);
                renderer->DrawFeature(memory, shapes[r], bound ? boundRecord : ownRecord, view);
                if (!oneDrawing || r + 1 == count)
                    renderer->EndFeatures(memory);
            }
            std::vector<COLORREF> pixels;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    pixels.push_back(memory.GetPixel(x, y));
            memory.SelectObject(old);
            return pixels;
        };
        const std::vector<COLORREF> together = draw(true);
        const std::vector<COLORREF> alone = draw(false);
        EXPECT_GT(std::count_if(alone.begin(), alone.end(), [](COLORREF c) { return c != RGB(255, 255, 255); }), 40);
        EXPECT_EQ(std::count_if(together.begin(), together.end(),
                                [&, i = size_t{0}](COLORREF c) mutable { return c != alone[i++]; }),
                  0);
    }

    ScopedTempFolder folder;
    CHostWnd host;
    CMap1 map;
};

} // namespace

TEST(RenderServers, EveryProgIdMakesALoggingComponent)
{
    RegisterRenderServers();
    for (const std::string& progId : RenderServerProgIds()) {
        COleDispatchDriver component;
        ASSERT_TRUE(component.CreateDispatch(progId.c_str())) << progId;
        CRecordingDispatch* recording = CRecordingDispatch::FromIDispatch(component.m_lpDispatch);
        ASSERT_NE(recording, nullptr) << progId;
        component.SetProperty(40, VT_I2, short{7});
        short back = 0;
        component.GetProperty(40, VT_I2, &back);
        EXPECT_EQ(back, 7) << progId;
        EXPECT_EQ(recording->CountCalls(40), 2u) << progId;
    }
}

TEST(RenderServers, FactoryMakesComponentsForTheExtendedSetup)
{
    RegisterRenderServers();
    COleDispatchDriver factory;
    ASSERT_TRUE(factory.CreateDispatch("Faldrin.RendererFactory"));
    IDispatch* made = nullptr;
    factory.InvokeHelper(1, DISPATCH_METHOD, VT_DISPATCH, &made, VTS_DISPATCH VTS_I2, static_cast<IDispatch*>(nullptr),
                         short{21});
    ASSERT_NE(made, nullptr);
    COleDispatchDriver renderer(made, TRUE);
    long code = -1;
    renderer.InvokeHelper(12, DISPATCH_METHOD, VT_I4, &code, VTS_BSTR VTS_BSTR VTS_BSTR, "a", "b", "c");
    EXPECT_EQ(code, 0);
    BOOL ready = FALSE;
    renderer.InvokeHelper(11, DISPATCH_METHOD, VT_BOOL, &ready, VTS_DISPATCH VTS_I2, static_cast<IDispatch*>(nullptr),
                          short{21});
    EXPECT_TRUE(ready);
    for (const char16_t* name : {u"Type", u"ExtendedSetup", u"SetDisplayCoordSys", u"GetORVRenderer"}) {
        std::u16string text(name);
        LPOLESTR names[] = {text.data()};
        DISPID dispid = DISPID_UNKNOWN;
        EXPECT_EQ(made->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid), S_OK);
        if (std::u16string(name) == u"Type") {
            short type = 0;
            renderer.GetProperty(dispid, VT_I2, &type);
            EXPECT_EQ(type, 21);
        }
    }
}

TEST_F(RenderServersTest, ThematicClassesByTextWithAFieldSpectrum)
{
    WriteShapefile(folder / "wells.shp", {{"status", 's'}, {"op", 's'}},
                   {{"POINT (20 20)", {"OIL", "Acme"}}, {"POINT (50 50)", {"GAS", "Borealis"}},
                    {"POINT (80 80)", {"DRY", "Borealis"}}, {"POINT (20 80)", {"OIL", "Borealis"}}});
    COleDispatchDriver thematic = Component("ThematicRender.Renderer");
    thematic.SetProperty(5, VT_I4, 0L);
    COleDispatchDriver values = Sub(thematic, 3);
    values.SetProperty(2, VT_BSTR, "status");
    values.SetProperty(1, VT_I4, 8L);
    values.InvokeHelper<void>(6, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    values.InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4, "OIL", 0L);
    values.InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4, "GAS", 1L);
    COleDispatchDriver symbols = Sub(thematic, 4);
    COleDispatchDriver oil = AddItem(symbols);
    Filled(oil, RGB(200, 0, 0));
    COleDispatchDriver gas = AddItem(symbols);
    Filled(gas, RGB(0, 0, 200));
    COleDispatchDriver others = AddItem(symbols);
    Filled(others, RGB(0, 150, 0));
    // Oil wells of Acme take the spectrum's colour.
    COleDispatchDriver spectrum = Sub(thematic, 2);
    spectrum.SetProperty(1, VT_BSTR, "op");
    spectrum.SetProperty(2, VT_BOOL, TRUE);
    long index = 0;
    spectrum.InvokeHelper(4, DISPATCH_METHOD, VT_I4, &index, VTS_BSTR VTS_I4 VTS_I4, "Acme",
                          static_cast<long>(RGB(230, 230, 0)), 0L);
    COleDispatchDriver oilFill = Sub(oil, 18);
    COleDispatchDriver oilColour = Sub(oilFill, 3);
    oilColour.SetProperty(7, VT_I4, kFieldSpectrum);

    Draw("wells", thematic);
    EXPECT_EQ(Pixel(20, 20), RGB(230, 230, 0));
    EXPECT_EQ(Pixel(50, 50), RGB(0, 0, 200));
    EXPECT_EQ(Pixel(80, 80), RGB(0, 150, 0));
    EXPECT_EQ(Pixel(20, 80), RGB(200, 0, 0)); // an oil well outside the spectrum keeps its colour
}

TEST_F(RenderServersTest, PostedTextBySymbolOfItsRenderId)
{
    WriteShapefile(folder / "posts.shp", {{"Text", 's'}, {"RenderId", 'n'}, {"CustomClr", 'n'}},
                   {{"POINT (30 50)", {"WWW", "3", ""}}, {"POINT (70 50)", {"WWW", "4", ""}}});
    COleDispatchDriver posted = Component("PostedTextRender.Renderer");
    COleDispatchDriver values = Sub(posted, 3);
    values.SetProperty(2, VT_BSTR, "RenderId");
    values.SetProperty(1, VT_I4, 3L);
    values.InvokeHelper<void>(5, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4 VTS_I4, 3L, 0L);
    COleDispatchDriver symbols = Sub(posted, 2);
    COleDispatchDriver text = AddItem(symbols);
    text.SetProperty(6, VT_I4, 2L);
    text.SetProperty(2, VT_BSTR, "Text");
    COleDispatchDriver height = Sub(text, 16);
    Number(height, 20.0);
    COleDispatchDriver colour = Sub(text, 26);
    Colour(colour, kField, static_cast<long>(RGB(0, 0, 255)), "CustomClr");
    Draw("posts", posted);
    EXPECT_TRUE(Near(30, 53, RGB(0, 0, 255), 10));
    EXPECT_FALSE(Near(70, 53, RGB(0, 0, 255), 10)); // render id 4 has no symbol
}

// Number formats that printf must not see ("%s" read the double as a pointer, "%n" wrote through
// one, "%.999999999f" asked for gigabytes) draw the text as if there were no format, for a text
// symbol and a grid's labels alike, with one message per format however many labels use it.
TEST_F(RenderServersTest, RefusedNumberFormatsDrawTheDefaultWithOneMessage)
{
    WriteShapefile(folder / "posts.shp", {{"Text", 'n'}, {"RenderId", 'n'}},
                   {{"POINT (30 70)", {"3.25", "1"}}, {"POINT (60 30)", {"12.5", "1"}}});
    WriteShapefile(folder / "survey.shp",
                   {{"StartRow", 'n'}, {"StartCol", 'n'}, {"NumRows", 'n'}, {"NumCols", 'n'}, {"RowSpace", 'n'},
                    {"ColSpace", 'n'}, {"Rotation", 'n'}},
                   {{"POLYGON ((30 30,90 30,90 70,30 70,30 30))", {"101", "7", "3", "4", "20", "20", "0"}}});
    const auto pixels = [&] {
        std::vector<COLORREF> all;
        CDC* dc = map.GetDC();
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                all.push_back(dc->GetPixel(x, y));
        map.ReleaseDC(dc);
        return all;
    };
    const auto posted = [&](const char* format) {
        map.GetLayers().Clear();
        COleDispatchDriver component = Component("PostedTextRender.Renderer");
        COleDispatchDriver values = Sub(component, 3);
        values.SetProperty(2, VT_BSTR, "RenderId");
        values.SetProperty(1, VT_I4, 3L);
        values.InvokeHelper<void>(5, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4 VTS_I4, 1L, 0L);
        COleDispatchDriver symbols = Sub(component, 2);
        COleDispatchDriver text = AddItem(symbols);
        text.SetProperty(6, VT_I4, 2L);
        text.SetProperty(2, VT_BSTR, "Text");
        if (format)
            text.SetProperty(5, VT_BSTR, format);
        COleDispatchDriver height = Sub(text, 16);
        Number(height, 10.0);
        COleDispatchDriver colour = Sub(text, 26);
        Colour(colour, kConstant, static_cast<long>(RGB(0, 0, 255)));
        Draw("posts", component);
        return pixels();
    };
    const auto grid = [&](const char* format) {
        map.GetLayers().Clear();
        COleDispatchDriver component = Component("GridRender.Renderer");
        component.SetProperty(10, VT_BOOL, TRUE);
        component.SetProperty(12, VT_BOOL, TRUE);
        for (DISPID symbolId : {7, 6}) {
            COleDispatchDriver label = Sub(component, symbolId);
            label.SetProperty(6, VT_I4, 2L);
            if (format)
                label.SetProperty(5, VT_BSTR, format);
            COleDispatchDriver labelHeight = Sub(label, 16);
            Number(labelHeight, 8.0);
            COleDispatchDriver labelColour = Sub(label, 26);
            Colour(labelColour, kConstant, static_cast<long>(RGB(0, 0, 255)));
        }
        component.SetProperty(13, VT_BOOL, TRUE);
        component.SetProperty(14, VT_BOOL, TRUE);
        Draw("survey", component);
        return pixels();
    };

    const std::vector<COLORREF> plainText = posted(nullptr), plainGrid = grid(nullptr);
    ASSERT_GT(std::count(plainText.begin(), plainText.end(), RGB(0, 0, 255)), 20);
    ASSERT_GT(std::count(plainGrid.begin(), plainGrid.end(), RGB(0, 0, 255)), 20);
    EXPECT_NE(posted("%.1f"), plainText) << "an accepted format changes the text";
    EXPECT_NE(grid("%.1f"), plainGrid);
    for (const char* format : {"%s", "%n", "%.999999999f", "%d", "%f %f", "%%"}) {
        SCOPED_TRACE(format);
        testing::internal::CaptureStderr();
        EXPECT_EQ(posted(format), plainText);
        EXPECT_EQ(grid(format), plainGrid);
        const std::string errors = testing::internal::GetCapturedStderr();
        // One message for the text symbol and one for each of the grid's two label symbols.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3) << errors;
        EXPECT_NE(errors.find(std::string("\"") + format + "\" is not used"), std::string::npos) << errors;
    }
}

// Renderers name fields in any case, as OGR finds them: a field named in another case than the
// table's is read, not left undecoded.
TEST_F(RenderServersTest, FieldsNamedInAnotherCaseAreRead)
{
    WriteShapefile(folder / "posts.shp", {{"Text", 's'}, {"RenderId", 'n'}},
                   {{"POINT (30 50)", {"WWW", "3"}}, {"POINT (70 50)", {"WWW", "4"}}});
    COleDispatchDriver posted = Component("PostedTextRender.Renderer");
    COleDispatchDriver values = Sub(posted, 3);
    values.SetProperty(2, VT_BSTR, "RENDERID");
    values.SetProperty(1, VT_I4, 3L);
    values.InvokeHelper<void>(5, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4 VTS_I4, 3L, 0L);
    COleDispatchDriver symbols = Sub(posted, 2);
    COleDispatchDriver text = AddItem(symbols);
    text.SetProperty(6, VT_I4, 2L);
    text.SetProperty(2, VT_BSTR, "text");
    COleDispatchDriver height = Sub(text, 16);
    Number(height, 20.0);
    COleDispatchDriver colour = Sub(text, 26);
    Colour(colour, kConstant, static_cast<long>(RGB(0, 0, 255)));
    Draw("posts", posted);
    EXPECT_TRUE(Near(30, 53, RGB(0, 0, 255), 10));
    EXPECT_FALSE(Near(70, 53, RGB(0, 0, 255), 10)); // render id 4 has no symbol
}

// Pixels of a colour in the device box offset (left, top, right, bottom) from the map point.
int CountAround(CMap1& map, double x, double y, RECT offsets, COLORREF colour)
{
    long px = 0, py = 0;
    map.FromMapPoint(x, y, px, py);
    CDC* dc = map.GetDC();
    int count = 0;
    for (long dy = offsets.top; dy < offsets.bottom; ++dy)
        for (long dx = offsets.left; dx < offsets.right; ++dx)
            count += dc->GetPixel(static_cast<int>(px + dx), static_cast<int>(py + dy)) == colour ? 1 : 0;
    map.ReleaseDC(dc);
    return count;
}

// Posted texts sit at their point as their justification says: left and top edges, right and
// bottom edges, or the middle; a record without one is centred on its baseline.
TEST_F(RenderServersTest, PostedTextFollowsItsJustification)
{
    WriteShapefile(folder / "posts.shp", {{"Text", 's'}, {"RenderId", 'n'}, {"JustAlign", 'n'}},
                   {{"POINT (15 80)", {"WWW", "1", "0"}},
                    {"POINT (85 80)", {"WWW", "1", std::to_string(0x80002)}},
                    {"POINT (20 25)", {"WWW", "1", std::to_string(0x60006)}},
                    {"POINT (80 25)", {"WWW", "1", ""}}});
    COleDispatchDriver posted = Component("PostedTextRender.Renderer");
    COleDispatchDriver text = PostedTextSymbol(posted, 10.0);
    COleDispatchDriver colour = Sub(text, 26);
    Colour(colour, kConstant, static_cast<long>(RGB(0, 0, 255)));
    Draw("posts", posted);

    const COLORREF blue = RGB(0, 0, 255);
    auto quadrants = [&](double x, double y) {
        return std::vector<int>{CountAround(map, x, y, RECT{-24, -16, 0, 0}, blue),  // left above
                                CountAround(map, x, y, RECT{0, -16, 24, 0}, blue),   // right above
                                CountAround(map, x, y, RECT{-24, 0, 0, 16}, blue),   // left below
                                CountAround(map, x, y, RECT{0, 0, 24, 16}, blue)};   // right below
    };
    // Left and top: only right of and below the point.
    auto q = quadrants(15, 80);
    EXPECT_GT(q[3], 20);
    EXPECT_EQ(q[0] + q[1] + q[2], 0);
    // Right and bottom: only left of and above it.
    q = quadrants(85, 80);
    EXPECT_GT(q[0], 20);
    EXPECT_EQ(q[1] + q[2] + q[3], 0);
    // Centre and middle: all four sides.
    q = quadrants(20, 25);
    for (int count : q)
        EXPECT_GT(count, 5);
    // No justification: centred on the baseline, so above the point on both sides.
    q = quadrants(80, 25);
    EXPECT_GT(q[0], 10);
    EXPECT_GT(q[1], 10);
    EXPECT_LT(q[2] + q[3], q[0] + q[1]);
}

// A text set at the side of its point (left or right edge, middle) labels the point: it keeps a
// gap of one text height, so the point's symbol stays clear.
TEST_F(RenderServersTest, PointLabelsKeepClearOfTheirPoint)
{
    WriteShapefile(folder / "posts.shp", {{"Text", 's'}, {"RenderId", 'n'}, {"JustAlign", 'n'}},
                   {{"POINT (20 30)", {"WWW", "1", std::to_string(0x60000)}},
                    {"POINT (80 70)", {"WWW", "1", std::to_string(0x60002)}}});
    COleDispatchDriver posted = Component("PostedTextRender.Renderer");
    COleDispatchDriver text = PostedTextSymbol(posted, 10.0);
    std::u16string unitsName(u"SizeUnits");
    LPOLESTR names[] = {unitsName.data()};
    DISPID units = DISPID_UNKNOWN;
    ASSERT_EQ(text.m_lpDispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &units), S_OK);
    text.SetProperty(units, VT_I4, 7L); // the height in pixels
    COleDispatchDriver colour = Sub(text, 26);
    Colour(colour, kConstant, static_cast<long>(RGB(0, 0, 255)));
    Draw("posts", posted);

    const COLORREF blue = RGB(0, 0, 255);
    // Left edge: nothing within 9 pixels right of the point, the text beyond.
    EXPECT_EQ(CountAround(map, 20, 30, RECT{-20, -8, 9, 8}, blue), 0);
    EXPECT_GT(CountAround(map, 20, 30, RECT{9, -8, 40, 8}, blue), 20);
    // Right edge: the same to the left.
    EXPECT_EQ(CountAround(map, 80, 70, RECT{-9, -8, 20, 8}, blue), 0);
    EXPECT_GT(CountAround(map, 80, 70, RECT{-40, -8, -9, 8}, blue), 20);
}

// A drawing works out once what its texts share and keeps it; whatever part of a text's look
// comes from the record (colour, spectrum, fill colour, height, rotation, effects, face, a
// height in degrees, the rectangle), a row of labels drawn in one drawing is pixel for pixel the
// row of the same labels each drawn in a drawing of its own: with records bound to a layer's
// rows, as the map draws, and with records holding their own values, as grid nodes do.
TEST_F(RenderServersTest, TextsOfOneDrawingLookAsEachDrawnAlone)
{
    using SetUp = void (*)(COleDispatchDriver& text);
    const std::vector<std::pair<const char*, SetUp>> cases = {
        {"all constant", [](COleDispatchDriver&) {}},
        {"colour by field",
         [](COleDispatchDriver& text) {
             COleDispatchDriver colour = Sub(text, 26);
             Colour(colour, kField, static_cast<long>(RGB(0, 0, 255)), "Clr");
         }},
        {"colour by spectrum",
         [](COleDispatchDriver& text) {
             COleDispatchDriver colour = Sub(text, 26);
             Colour(colour, 0x1000002, static_cast<long>(RGB(255, 0, 0)), "Size");
             long index = 0;
             colour.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &index, VTS_R8 VTS_I4, 9.0, static_cast<long>(RGB(0, 160, 0)));
         }},
        {"fill colour by field",
         [](COleDispatchDriver& text) {
             COleDispatchDriver fill = Sub(text, 18);
             COleDispatchDriver fore = Sub(fill, 3);
             Colour(fore, kField, static_cast<long>(RGB(0, 0, 255)), "Clr");
         }},
        {"height by field",
         [](COleDispatchDriver& text) {
             COleDispatchDriver height = Sub(text, 16);
             height.SetProperty(3, VT_I4, kField);
             height.SetProperty(1, VT_BSTR, "Size");
         }},
        {"height field beside a constant height in pixels",
         [](COleDispatchDriver& text) {
             COleDispatchDriver height = Sub(text, 16);
             height.SetProperty(1, VT_BSTR, "Size");
             text.SetProperty(40, VT_I4, 7L);
         }},
        {"rotation by field",
         [](COleDispatchDriver& text) {
             COleDispatchDriver rotation = Sub(text, 27);
             rotation.SetProperty(3, VT_I4, kField);
             rotation.SetProperty(1, VT_BSTR, "Angle");
         }},
        {"effects by field",
         [](COleDispatchDriver& text) {
             COleDispatchDriver effects = Sub(text, 28);
             effects.SetProperty(3, VT_I4, kField);
             effects.SetProperty(1, VT_BSTR, "Style");
         }},
        {"face by field", [](COleDispatchDriver& text) { text.SetProperty(4, VT_BSTR, "Face"); }},
        {"height in degrees", [](COleDispatchDriver& text) { text.SetProperty(40, VT_I4, 0L); }},
        {"rectangle by field",
         [](COleDispatchDriver& text) {
             COleDispatchDriver colour = Sub(text, 26);
             Colour(colour, kConstant, static_cast<long>(RGB(0, 0, 255)));
             COleDispatchDriver rect = Sub(text, 15);
             rect.SetProperty(5, VT_I4, static_cast<long>(static_cast<std::int32_t>(0x80000007u)));
             rect.SetProperty(1, VT_BSTR, "Style");
             rect.SetProperty(2, VT_VARIANT, COleVariant(0L));
             COleDispatchDriver fill = Sub(text, 18);
             fill.SetProperty(2, VT_I4, 0L);
             COleDispatchDriver fore = Sub(fill, 3);
             Colour(fore, kConstant, static_cast<long>(RGB(255, 255, 0)));
         }},
        {"fields the layer lacks",
         [](COleDispatchDriver& text) {
             COleDispatchDriver colour = Sub(text, 26);
             Colour(colour, kField, static_cast<long>(RGB(0, 0, 255)), "CustomClr");
             COleDispatchDriver height = Sub(text, 16);
             height.SetProperty(3, VT_I4, kField);
             height.SetProperty(1, VT_BSTR, "Height");
             text.SetProperty(4, VT_BSTR, "FontName");
             COleDispatchDriver rect = Sub(text, 15);
             rect.SetProperty(5, VT_I4, static_cast<long>(static_cast<std::int32_t>(0x80000007u)));
             rect.SetProperty(1, VT_BSTR, "UseRect");
             rect.SetProperty(2, VT_VARIANT, COleVariant(0L));
         }},
    };
    // The layer's fields and rows: render id, text, justification (left or right edge and
    // middle, or none), colour, size, angle, effects, face.
    const Records records({"RenderId", "Text", "JustAlign", "Clr", "Size", "Angle", "Style", "Face"}, {"Text", "Face"},
                          {
                              {"1", "W1", std::to_string(0x60000), std::to_string(RGB(200, 0, 0)), "6", "0", "0", "DejaVu Sans"},
                              {"1", "W22", "", std::to_string(RGB(0, 120, 0)), "9", "30", "1", "DejaVu Serif"},
                              {"1", "W333", std::to_string(0x60002), std::to_string(RGB(0, 0, 200)), "12", "-45", "2", "DejaVu Sans Mono"},
                              {"1", "W4444", "", "", "", "90", "3", ""},
                          });
    CDC* screen = map.GetDC();
    for (const bool bound : {true, false})
        for (const auto& [name, setUp] : cases) {
            SCOPED_TRACE(std::string(name) + (bound ? ", bound records" : ", records of their own"));
            COleDispatchDriver posted = Component("PostedTextRender.Renderer");
            COleDispatchDriver text = PostedTextSymbol(posted, 6.0);
            setUp(text);
            ExpectOneDrawingAsEachAlone(*screen, posted, records, bound);
        }
    map.ReleaseDC(screen);
}

// Point symbols keep their picture and size for a drawing: whatever part of the size comes
// from the record (a size field, a height in degrees) or the output (points), and for pictures
// and markers alike, a row of wells drawn in one drawing is pixel for pixel the row of the
// same wells each drawn in a drawing of its own.
TEST_F(RenderServersTest, PointSymbolsOfOneDrawingLookAsEachDrawnAlone)
{
    const std::string picture = folder / "gas.emf";
    {
        CMetaFileDC recorder;
        const RECT bounds{0, 0, 100, 100};
        ASSERT_TRUE(recorder.CreateEnhanced(nullptr, picture.c_str(), &bounds, "gas"));
        CBrush red(RGB(200, 0, 0));
        recorder.FillRect(&bounds, &red);
        CBrush blue(RGB(0, 0, 200));
        const RECT inner{30, 30, 70, 70};
        recorder.FillRect(&inner, &blue);
        DeleteEnhMetaFile(recorder.CloseEnhanced());
    }
    using SetUp = void (*)(COleDispatchDriver& symbol);
    const std::vector<std::pair<const char*, SetUp>> sizes = {
        {"constant", [](COleDispatchDriver&) {}},
        {"by field",
         [](COleDispatchDriver& symbol) {
             COleDispatchDriver size = Sub(symbol, 16);
             size.SetProperty(3, VT_I4, kField);
             size.SetProperty(1, VT_BSTR, "Size");
         }},
        {"by a field the layer lacks",
         [](COleDispatchDriver& symbol) {
             COleDispatchDriver size = Sub(symbol, 16);
             size.SetProperty(3, VT_I4, kField);
             size.SetProperty(1, VT_BSTR, "Height");
         }},
        {"in degrees", [](COleDispatchDriver& symbol) { symbol.SetProperty(40, VT_I4, 0L); }},
        {"in points", [](COleDispatchDriver& symbol) { symbol.SetProperty(40, VT_I4, 6L); }},
        {"in pixels", [](COleDispatchDriver& symbol) { symbol.SetProperty(40, VT_I4, 7L); }},
    };
    const Records records({"Kind", "Size"}, {"Kind"},
                          {{"GAS", "6"}, {"GAS", "14"}, {"GAS", ""}, {"GAS", "30"}, {"DRY", "9"}, {"DRY", "20"}});
    CDC* screen = map.GetDC();
    for (const bool bound : {true, false})
        for (const bool pictures : {true, false})
            for (const auto& [name, setUp] : sizes) {
                SCOPED_TRACE(std::string(pictures ? "pictures" : "markers") + " sized " + name +
                             (bound ? ", bound records" : ", records of their own"));
                COleDispatchDriver library = Component("SymbolLibraryRender.Renderer");
                COleDispatchDriver keys = Sub(library, 4);
                keys.SetProperty(2, VT_BSTR, "Kind");
                keys.InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4, "GAS", 0L);
                COleDispatchDriver list = Sub(library, 5);
                for (const COLORREF colour : {RGB(0, 160, 0), RGB(120, 0, 120)}) {
                    COleDispatchDriver symbol = AddItem(list);
                    Filled(symbol, static_cast<long>(colour), 5.0);
                    if (pictures) {
                        symbol.SetProperty(6, VT_I4, 4L);
                        symbol.SetProperty(21, VT_BSTR, picture.c_str());
                    }
                    setUp(symbol);
                }
                ExpectOneDrawingAsEachAlone(*screen, library, records, bound);
            }
    map.ReleaseDC(screen);
}

// Record values beyond the range of an integer are no codes: a justification of 1e300 or -1e19
// is one outside the lists and centres the text on its baseline, like a record without one.
TEST_F(RenderServersTest, JustificationsBeyondTheIntegersAreNoCodes)
{
    WriteShapefile(folder / "posts.shp", {{"Text", 's'}, {"RenderId", 'n'}, {"JustAlign", 's'}},
                   {{"POINT (20 50)", {"WWW", "1", "1e300"}},
                    {"POINT (50 50)", {"WWW", "1", "-1e19"}},
                    {"POINT (80 50)", {"WWW", "1", ""}}});
    COleDispatchDriver posted = Component("PostedTextRender.Renderer");
    COleDispatchDriver text = PostedTextSymbol(posted, 8.0);
    COleDispatchDriver colour = Sub(text, 26);
    Colour(colour, kConstant, static_cast<long>(RGB(0, 0, 255)));
    Draw("posts", posted);

    const COLORREF blue = RGB(0, 0, 255);
    auto quadrants = [&](double x) {
        return std::vector<int>{CountAround(map, x, 50, RECT{-14, -12, 0, 0}, blue),
                                CountAround(map, x, 50, RECT{0, -12, 14, 0}, blue),
                                CountAround(map, x, 50, RECT{-14, 0, 0, 12}, blue),
                                CountAround(map, x, 50, RECT{0, 0, 14, 12}, blue)};
    };
    const std::vector<int> centred = quadrants(80);
    ASSERT_GT(centred[0] + centred[1], 10);
    EXPECT_EQ(quadrants(20), centred);
    EXPECT_EQ(quadrants(50), centred);
}

// A grid record defines its mesh by its fields (first node at the first vertex): markers at
// every node, row numbers beside the first column and column numbers below the first row.
TEST_F(RenderServersTest, GridMeshOfARecordWithNodesAndNumbers)
{
    WriteShapefile(folder / "survey.shp",
                   {{"StartRow", 'n'}, {"StartCol", 'n'}, {"NumRows", 'n'}, {"NumCols", 'n'}, {"RowSpace", 'n'},
                    {"ColSpace", 'n'}, {"Rotation", 'n'}},
                   {{"POLYGON ((30 30,90 30,90 70,30 70,30 30))", {"101", "7", "3", "4", "20", "20", "0"}}});
    COleDispatchDriver grid = Component("GridRender.Renderer");
    grid.SetProperty(10, VT_BOOL, TRUE);
    grid.SetProperty(15, VT_I4, 2L);
    COleDispatchDriver marker = Sub(grid, 4);
    marker.SetProperty(6, VT_I4, 0L);
    COleDispatchDriver markerSize = Sub(marker, 16);
    Number(markerSize, 6.0);
    COleDispatchDriver markerColour = Sub(marker, 26);
    Colour(markerColour, kConstant, static_cast<long>(RGB(200, 0, 0)));
    grid.SetProperty(12, VT_BOOL, TRUE);
    for (DISPID symbolId : {7, 6}) {
        COleDispatchDriver label = Sub(grid, symbolId);
        label.SetProperty(6, VT_I4, 2L);
        COleDispatchDriver labelHeight = Sub(label, 16);
        Number(labelHeight, 8.0);
        COleDispatchDriver labelColour = Sub(label, 26);
        Colour(labelColour, kConstant, static_cast<long>(RGB(0, 0, 255)));
    }
    grid.SetProperty(13, VT_BOOL, TRUE);
    grid.SetProperty(14, VT_BOOL, TRUE);
    Draw("survey", grid);

    for (double x : {30.0, 50.0, 70.0, 90.0})
        for (double y : {30.0, 50.0, 70.0})
            EXPECT_EQ(Pixel(x, y), RGB(200, 0, 0)) << x << "," << y;
    EXPECT_EQ(Pixel(40.0, 40.0), map.GetBackColor());
    // Row numbers (101 to 103) left of the first column, column numbers (7 to 10) below the first row.
    EXPECT_EQ(CountAround(map, 30, 50, RECT{-20, -5, -2, 5}, RGB(0, 0, 255)) > 5, true);
    EXPECT_EQ(CountAround(map, 30, 50, RECT{2, -5, 20, 5}, RGB(0, 0, 255)), 0);
    EXPECT_GT(CountAround(map, 70, 30, RECT{-5, 2, 5, 12}, RGB(0, 0, 255)), 3);
    EXPECT_EQ(CountAround(map, 70, 70, RECT{-5, 2, 5, 12}, RGB(0, 0, 255)), 0);

    // Display off draws nothing.
    map.GetLayers().Clear();
    grid.SetProperty(10, VT_BOOL, FALSE);
    Draw("survey", grid);
    EXPECT_EQ(Pixel(50.0, 50.0), map.GetBackColor());
}

TEST_F(RenderServersTest, SymbolLibraryByKey)
{
    // Keys repeat from record to record, in either case.
    WriteShapefile(folder / "wells.shp", {{"status", 's'}},
                   {{"POINT (20 20)", {"OIL"}},
                    {"POINT (60 60)", {"GAS"}},
                    {"POINT (40 80)", {"gas"}},
                    {"POINT (80 20)", {"OIL"}},
                    {"POINT (80 80)", {"GAS"}}});
    COleDispatchDriver library = Component("SymbolLibraryRender.Renderer");
    COleDispatchDriver keys = Sub(library, 4);
    keys.SetProperty(2, VT_BSTR, "status");
    keys.SetProperty(1, VT_I4, 8L);
    keys.InvokeHelper<void>(6, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    keys.SetProperty(3, VT_BOOL, TRUE);
    keys.InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4, "GAS", 0L);
    COleDispatchDriver list = Sub(library, 5);
    COleDispatchDriver gas = AddItem(list);
    gas.SetProperty(6, VT_I4, 0L);
    gas.SetProperty(7, VT_I4, 10L); // a square
    Filled(gas, RGB(0, 0, 200), 12.0);
    COleDispatchDriver fallback = AddItem(list); // the library's default symbol, without a key
    Filled(fallback, RGB(120, 120, 120), 12.0);
    Draw("wells", library);
    EXPECT_EQ(Pixel(60, 60), RGB(0, 0, 200));
    EXPECT_EQ(Pixel(64, 64), RGB(0, 0, 200)); // a square reaches its corners
    EXPECT_EQ(Pixel(40, 80), RGB(0, 0, 200));
    EXPECT_EQ(Pixel(80, 80), RGB(0, 0, 200));
    EXPECT_EQ(Pixel(20, 20), RGB(120, 120, 120));
    EXPECT_EQ(Pixel(80, 20), RGB(120, 120, 120));
    // A key added between two drawings is drawn with the second.
    keys.InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4, "oil", 0L);
    map.Refresh();
    EXPECT_EQ(Pixel(20, 20), RGB(0, 0, 200));
    EXPECT_EQ(Pixel(80, 20), RGB(0, 0, 200));
    EXPECT_EQ(Pixel(60, 60), RGB(0, 0, 200));
}

TEST_F(RenderServersTest, ContourIndexAndRegularLines)
{
    WriteShapefile(folder / "contours.shp", {{"Z", 'n'}},
                   {{"LINESTRING (0 20,100 20)", {"100"}}, {"LINESTRING (0 60,100 60)", {"120"}}});
    COleDispatchDriver contours = Component("ContourRender.Renderer");
    COleDispatchDriver classes = Sub(contours, 2);
    COleDispatchDriver index = AddItem(classes);
    Condition(index, kLevels, "Z", COleVariant(0.0), COleVariant(1.7976931348623157e308), COleVariant(100.0));
    Stroked(index, RGB(200, 0, 0));
    COleDispatchDriver regular = AddItem(classes);
    Stroked(regular, RGB(0, 0, 200), 1.0);
    Draw("contours", contours);
    EXPECT_TRUE(Near(50, 20, RGB(200, 0, 0), 2));
    EXPECT_TRUE(Near(50, 60, RGB(0, 0, 200), 2));
    EXPECT_FALSE(Near(50, 60, RGB(200, 0, 0), 2));
}

TEST_F(RenderServersTest, FaultClassesByType)
{
    WriteShapefile(folder / "faults.shp", {{"Type", 's'}},
                   {{"LINESTRING (0 20,100 20)", {"Normal"}}, {"LINESTRING (0 60,100 60)", {"Reverse"}},
                    {"LINESTRING (0 85,100 85)", {"Thrust"}}});
    COleDispatchDriver faults = Component("FaultRender.Renderer");
    COleDispatchDriver classes = Sub(faults, 3);
    COleDispatchDriver normal = AddItem(classes);
    Condition(normal, kTextEquals, "Type", COleVariant("Normal"));
    Stroked(normal, RGB(200, 0, 0));
    COleDispatchDriver reverse = AddItem(classes);
    Condition(reverse, kTextEquals, "Type", COleVariant("Reverse"));
    Stroked(reverse, RGB(0, 0, 200));
    COleDispatchDriver other = AddItem(classes);
    Condition(other, 0, "", COleVariant(0L));
    Stroked(other, RGB(0, 150, 0));
    // Ticks on normal faults and teeth on reverse faults, 8 long every 20.
    for (DISPID dispid : {4, 5}) {
        COleDispatchDriver decoration = Sub(faults, dispid);
        decoration.SetProperty(7, VT_I2, static_cast<short>(dispid - 4));
        COleDispatchDriver size = Sub(decoration, 3);
        Number(size, 8.0);
        COleDispatchDriver spacing = Sub(decoration, 4);
        Number(spacing, 20.0);
    }
    Draw("faults", faults);
    EXPECT_TRUE(Near(50, 20, RGB(200, 0, 0), 2));
    EXPECT_TRUE(Near(50, 60, RGB(0, 0, 200), 2));
    EXPECT_TRUE(Near(50, 85, RGB(0, 150, 0), 2));
    EXPECT_EQ(Pixel(30, 15), RGB(200, 0, 0));  // a tick below the normal fault
    EXPECT_NE(Pixel(40, 15), RGB(200, 0, 0));  // between two ticks
    EXPECT_EQ(Pixel(30, 56), RGB(0, 0, 200));  // a tooth below the reverse fault
    EXPECT_NE(Pixel(50, 80), RGB(0, 150, 0));  // the other class has no decoration
}

TEST_F(RenderServersTest, DefaultSymbolTakesTheRecordColour)
{
    WriteShapefile(folder / "areas.shp", {{"CustomClr", 'n'}},
                   {{"POLYGON ((0 0,40 0,40 40,0 40,0 0))", {""}},
                    {"POLYGON ((50 50,90 50,90 90,50 90,50 50))", {std::to_string(RGB(0, 150, 0))}}});
    COleDispatchDriver renderer = Component("Faldrin.Renderer");
    COleDispatchDriver symbol = Sub(renderer, 5);
    COleDispatchDriver fill = Sub(symbol, 18);
    fill.SetProperty(2, VT_I4, 0L);
    COleDispatchDriver fore = Sub(fill, 3);
    Colour(fore, kField, static_cast<long>(RGB(200, 0, 0)), "CustomClr");
    COleDispatchDriver line = Sub(symbol, 19);
    line.SetProperty(1, VT_I4, 5L);
    Draw("areas", renderer);
    EXPECT_EQ(Pixel(20, 20), RGB(200, 0, 0));
    EXPECT_EQ(Pixel(70, 70), RGB(0, 150, 0));
}

// The features of a layer are read once for all the components of its group: each still draws
// every feature, in its turn, with the fields it reads.
TEST_F(RenderServersTest, ComponentsOfOneGroupEachDrawEveryFeatureByTheirOwnFields)
{
    constexpr long kInRange = static_cast<long>(static_cast<std::int32_t>(0x80000012u));
    WriteShapefile(folder / "wells.shp", {{"status", 's'}, {"depth", 'n'}},
                   {{"POINT (20 20)", {"OIL", "100"}}, {"POINT (60 60)", {"GAS", "300"}}});
    COleDispatchDriver library = Component("SymbolLibraryRender.Renderer");
    COleDispatchDriver keys = Sub(library, 4);
    keys.SetProperty(2, VT_BSTR, "status");
    keys.SetProperty(1, VT_I4, 8L);
    keys.InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4, "GAS", 0L);
    COleDispatchDriver symbols = Sub(library, 5);
    COleDispatchDriver gas = AddItem(symbols);
    gas.SetProperty(7, VT_I4, 10L); // a square
    Filled(gas, RGB(0, 0, 200), 16.0);
    COleDispatchDriver fallback = AddItem(symbols);
    fallback.SetProperty(7, VT_I4, 10L);
    Filled(fallback, RGB(120, 120, 120), 16.0);
    // Small circles over the squares, classed by depth.
    COleDispatchDriver depths = Component("ClassBreaksRender.Renderer");
    COleDispatchDriver classes = Sub(depths, 2);
    COleDispatchDriver shallow = AddItem(classes);
    Condition(shallow, kInRange, "depth", COleVariant(0.0), COleVariant(200.0));
    Filled(shallow, RGB(200, 0, 0), 6.0);
    COleDispatchDriver deep = AddItem(classes);
    Condition(deep, kInRange, "depth", COleVariant(200.0), COleVariant(1000.0));
    Filled(deep, RGB(0, 150, 0), 6.0);
    Draw("wells", {&library, &depths});
    const struct
    {
        double x, y;
        COLORREF colour;
    } expected[] = {{20, 20, RGB(200, 0, 0)}, {25, 25, RGB(120, 120, 120)}, {60, 60, RGB(0, 150, 0)},
                    {65, 65, RGB(0, 0, 200)}};
    for (const auto& at : expected)
        EXPECT_EQ(Pixel(at.x, at.y), at.colour) << at.x << " " << at.y;
}

// Drawing keeps what it reads of the components only for one drawing: a colour changed
// between two drawings is drawn the second time.
TEST_F(RenderServersTest, AChangeBetweenTwoDrawingsIsDrawn)
{
    WriteShapefile(folder / "wells.shp", {{"status", 's'}}, {{"POINT (50 50)", {"OIL"}}});
    COleDispatchDriver renderer = Component("Faldrin.Renderer");
    COleDispatchDriver symbol = Sub(renderer, 5);
    Filled(symbol, RGB(200, 0, 0), 16.0);
    Draw("wells", renderer);
    EXPECT_EQ(Pixel(50, 50), RGB(200, 0, 0));
    EXPECT_NE(Pixel(57, 57), RGB(200, 0, 0)); // beyond the circle
    // A new colour (a method of the colour source) and a square (a property of the symbol).
    COleDispatchDriver fill = Sub(symbol, 18);
    COleDispatchDriver fore = Sub(fill, 3);
    Colour(fore, kConstant, RGB(0, 0, 200));
    symbol.SetProperty(7, VT_I4, 10L);
    map.Refresh();
    EXPECT_EQ(Pixel(50, 50), RGB(0, 0, 200));
    EXPECT_EQ(Pixel(57, 57), RGB(0, 0, 200)); // the square's corner
}

// One picture of several components drawing their layers: contour classes, fault classes,
// thematic wells and posted labels.
TEST_F(RenderServersTest, GoldenPictureOfTheComponents)
{
    WriteShapefile(folder / "contours.shp", {{"Z", 'n'}},
                   {{"LINESTRING (0 10,30 30,60 20,100 40)", {"100"}}, {"LINESTRING (0 30,40 50,100 60)", {"120"}}});
    COleDispatchDriver contours = Component("ContourRender.Renderer");
    COleDispatchDriver contourClasses = Sub(contours, 2);
    COleDispatchDriver index = AddItem(contourClasses);
    Condition(index, kLevels, "Z", COleVariant(0.0), COleVariant(1.7976931348623157e308), COleVariant(100.0));
    Stroked(index, RGB(150, 80, 0), 3.0);
    COleDispatchDriver regular = AddItem(contourClasses);
    Stroked(regular, RGB(200, 140, 60), 1.0);
    Draw("contours", contours);

    WriteShapefile(folder / "faults.shp", {{"Type", 's'}},
                   {{"LINESTRING (10 90,90 70)", {"Normal"}}, {"LINESTRING (20 5,80 15)", {"Reverse"}}});
    COleDispatchDriver faults = Component("FaultRender.Renderer");
    COleDispatchDriver faultClasses = Sub(faults, 3);
    COleDispatchDriver normal = AddItem(faultClasses);
    Condition(normal, kTextEquals, "Type", COleVariant("Normal"));
    Stroked(normal, RGB(200, 0, 0), 2.0);
    COleDispatchDriver reverse = AddItem(faultClasses);
    Condition(reverse, kTextEquals, "Type", COleVariant("Reverse"));
    Stroked(reverse, RGB(0, 0, 200), 2.0);
    Draw("faults", faults);

    WriteShapefile(folder / "wells.shp", {{"status", 's'}, {"Text", 's'}},
                   {{"POINT (25 65)", {"OIL", "A-1"}}, {"POINT (70 35)", {"GAS", "B-2"}}});
    COleDispatchDriver thematic = Component("ThematicRender.Renderer");
    COleDispatchDriver values = Sub(thematic, 3);
    values.SetProperty(2, VT_BSTR, "status");
    values.SetProperty(1, VT_I4, 8L);
    values.InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4, "OIL", 0L);
    COleDispatchDriver symbols = Sub(thematic, 4);
    COleDispatchDriver oil = AddItem(symbols);
    Filled(oil, RGB(0, 150, 0), 8.0);
    COleDispatchDriver others = AddItem(symbols);
    others.SetProperty(7, VT_I4, 11L); // a triangle
    Filled(others, RGB(200, 0, 200), 8.0);
    Draw("wells", thematic);

    COleDispatchDriver posted = Component("AnnotationTextRender.Renderer");
    COleDispatchDriver text = Sub(posted, 2);
    text.SetProperty(6, VT_I4, 2L);
    text.SetProperty(2, VT_BSTR, "Text");
    COleDispatchDriver height = Sub(text, 16);
    Number(height, 12.0);
    COleDispatchDriver colour = Sub(text, 26);
    Colour(colour, kConstant, 0L);
    Draw("wells", posted);

    // The smallest features are the 8-pixel markers and the labels.
    ExpectGoldenPicture("render-servers-100x100.png", kSmallFeatureTolerance);
}

// Record pies, a grid record's mesh with its numbers, and justified posted texts, against a
// golden picture.
TEST_F(RenderServersTest, GoldenPictureOfPiesGridsAndJustifiedTexts)
{
    WriteShapefile(folder / "survey.shp",
                   {{"StartRow", 'n'}, {"StartCol", 'n'}, {"NumRows", 'n'}, {"NumCols", 'n'}, {"RowSpace", 'n'},
                    {"ColSpace", 'n'}, {"Rotation", 'n'}},
                   {{"POLYGON ((15 10,95 10,95 40,15 40,15 10))", {"1", "1", "3", "5", "15", "20", "0"}}});
    COleDispatchDriver grid = Component("GridRender.Renderer");
    grid.SetProperty(15, VT_I4, 1L);
    COleDispatchDriver gridLine = Sub(grid, 3);
    Stroked(gridLine, RGB(160, 160, 160), 1.0);
    grid.SetProperty(12, VT_BOOL, TRUE);
    COleDispatchDriver rows = Sub(grid, 7);
    rows.SetProperty(6, VT_I4, 2L);
    COleDispatchDriver rowHeight = Sub(rows, 16);
    Number(rowHeight, 7.0);
    grid.SetProperty(13, VT_BOOL, TRUE);
    Draw("survey", grid);

    WriteShapefile(folder / "wells.shp", {{"OIL", 'n'}, {"GAS", 'n'}, {"WATER", 'n'}},
                   {{"POINT (25 75)", {"2", "1", "1"}}, {"POINT (70 75)", {"1", "", "3"}}});
    COleDispatchDriver pies = Component("Faldrin.PieRenderer");
    pies.SetProperty(1, VT_I2, static_cast<short>(1));
    pies.SetProperty(4, VT_I2, static_cast<short>(0));
    pies.SetProperty(5, VT_I2, static_cast<short>(360));
    COleDispatchDriver wedges = Sub(pies, 8);
    const std::pair<const char*, COLORREF> fields[] = {
        {"OIL", RGB(0, 150, 0)}, {"GAS", RGB(220, 0, 0)}, {"WATER", RGB(0, 80, 220)}};
    for (const auto& [field, colour] : fields) {
        COleDispatchDriver wedge = AddItem(wedges);
        wedge.SetProperty(6, VT_I4, 8L);
        COleDispatchDriver fill = Sub(wedge, 18);
        fill.SetProperty(2, VT_I4, 0L);
        COleDispatchDriver fore = Sub(fill, 3);
        Colour(fore, kConstant, static_cast<long>(colour));
        Stroked(wedge, RGB(0, 0, 0), 1.0);
        COleDispatchDriver size = Sub(wedge, 30);
        Number(size, 24.0);
        COleDispatchDriver value = Sub(wedge, 32);
        value.SetProperty(1, VT_BSTR, field);
        value.SetProperty(3, VT_I4, kField);
    }
    Draw("wells", pies);

    WriteShapefile(folder / "posts.shp", {{"Text", 's'}, {"JustAlign", 'n'}},
                   {{"POINT (50 55)", {"Left", "0"}}, {"POINT (50 55)", {"Right", std::to_string(0x80002)}}});
    COleDispatchDriver posted = Component("AnnotationTextRender.Renderer");
    COleDispatchDriver text = Sub(posted, 2);
    text.SetProperty(6, VT_I4, 2L);
    text.SetProperty(2, VT_BSTR, "Text");
    text.SetProperty(3, VT_BSTR, "JustAlign");
    COleDispatchDriver height = Sub(text, 16);
    Number(height, 9.0);
    Draw("posts", posted);

    // The smallest features are the grid's row numbers, one digit of height 7 each.
    ExpectGoldenPicture("render-servers-pies-grids-texts.png", kSmallFeatureTolerance);
}

// A picture symbol is the metafile played into the symbol's square at the point.
TEST_F(RenderServersTest, PictureSymbolsPlayTheirMetafile)
{
    const std::string picture = folder / "oil.emf";
    {
        CMetaFileDC recorder;
        const RECT bounds{0, 0, 100, 100};
        ASSERT_TRUE(recorder.CreateEnhanced(nullptr, picture.c_str(), &bounds, "oil"));
        CBrush green(RGB(0, 160, 0));
        recorder.FillRect(&bounds, &green);
        DeleteEnhMetaFile(recorder.CloseEnhanced());
    }
    WriteShapefile(folder / "wells.shp", {{"status", 's'}}, {{"POINT (40 40)", {"OIL"}}, {"POINT (80 80)", {"OIL"}}});
    COleDispatchDriver library = Component("SymbolLibraryRender.Renderer");
    COleDispatchDriver keys = Sub(library, 4);
    keys.SetProperty(2, VT_BSTR, "status");
    keys.InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_I4, "OIL", 0L);
    COleDispatchDriver list = Sub(library, 5);
    COleDispatchDriver oil = AddItem(list);
    oil.SetProperty(6, VT_I4, 4L);
    oil.SetProperty(21, VT_BSTR, picture.c_str());
    COleDispatchDriver size = Sub(oil, 16);
    Number(size, 10.0);
    Draw("wells", library);
    EXPECT_EQ(Pixel(40, 40), RGB(0, 160, 0));
    EXPECT_EQ(Pixel(44, 44), RGB(0, 160, 0));
    EXPECT_EQ(Pixel(47, 47), map.GetBackColor());
    EXPECT_EQ(Pixel(80, 80), RGB(0, 160, 0));
}

// A render-time transform moves the layer's features from their system into the display's:
// wells stored in latitude and longitude drawn on a UTM map.
TEST_F(RenderServersTest, RenderTimeTransformMovesTheFeatures)
{
    WriteShapefile(folder / "wells.shp", {{"name", 's'}}, {{"POINT (3.0 45.0)", {"A"}}});
    auto wkt = [](int epsg) {
        OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(system, epsg);
        char* text = nullptr;
        const char* options[] = {"FORMAT=WKT2_2019", nullptr};
        OSRExportToWktEx(system, &text, options);
        std::string result = text ? text : "";
        CPLFree(text);
        OSRDestroySpatialReference(system);
        return result;
    };
    COleDispatchDriver renderer = Component("Faldrin.Renderer");
    long code = -1;
    renderer.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &code, VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR,
                          "WGS 84", wkt(4326).c_str(), "0", "WGS 84 / UTM zone 31N", wkt(32631).c_str(), "2");
    EXPECT_EQ(code, 0);
    COleDispatchDriver symbol = Sub(renderer, 5);
    symbol.SetProperty(6, VT_I4, 0L);
    Filled(symbol, RGB(200, 0, 0), 20.0);

    // Longitude 3 is the zone's central meridian: x 500000; latitude 45 lies near y 4982950.
    const double north = 4982950.4;
    map.SetExtentRect(mo::Rect{499950.0, north + 50.0, 500050.0, north - 50.0});
    COleDispatchDriver connection;
    ASSERT_TRUE(connection.CreateDispatch("MapObjects2.DataConnection"));
    connection.SetProperty(2, VT_BSTR, folder.String().c_str());
    BOOL connected = FALSE;
    connection.InvokeHelper(11, DISPATCH_METHOD, VT_BOOL, &connected, nullptr);
    IDispatch* dataset = nullptr;
    connection.InvokeHelper(13, DISPATCH_METHOD, VT_DISPATCH, &dataset, VTS_BSTR, "wells");
    ASSERT_NE(dataset, nullptr);
    COleDispatchDriver datasetDriver(dataset, TRUE);
    COleDispatchDriver layer;
    ASSERT_TRUE(layer.CreateDispatch("MapObjects2.MapLayer"));
    layer.SetProperty(7, VT_DISPATCH, dataset);
    layer.SetProperty(10, VT_DISPATCH, renderer.m_lpDispatch);
    ASSERT_TRUE(map.GetLayers().Add(layer.m_lpDispatch));
    map.SetExtentRect(mo::Rect{499950.0, north + 50.0, 500050.0, north - 50.0});
    map.Refresh();
    EXPECT_TRUE(map.DrawErrors().empty());
    EXPECT_EQ(Pixel(500000.0, north), RGB(200, 0, 0));
    EXPECT_EQ(Pixel(500030.0, north + 30.0), map.GetBackColor());

    // Records that are not understood fail the method.
    renderer.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &code, VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR,
                          "a", "not a system", "0", "b", "neither", "0");
    EXPECT_NE(code, 0);
}

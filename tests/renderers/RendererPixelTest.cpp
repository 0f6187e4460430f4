// The renderers' components drawing real shapefiles on the map control.
#include "renderers/ContourRenderer.h"
#include "renderers/GridRenderer.h"
#include "renderers/PieRenderer.h"
#include "renderers/PostedTextRenderer.h"
#include "renderers/Renderer.h"
#include "renderers/ThematicRenderer.h"

#include "RendererTestSupport.h"
#include "platform/com/Bstr.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/win/Window.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/RenderDescs.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <string>
#include <vector>

namespace renderer_pixel_test {

using namespace renderer_test;

namespace {

// A column of the attribute table. The order of the fields must match the values in each row after
// its geometry.
struct Field
{
    const char* name;
    OGRFieldType type;
};

// Writes a shapefile set through OGR: one WKT geometry and its field values (as text) per row.
void WriteShapefile(const std::string& path, const std::vector<Field>& fields,
                    const std::vector<std::vector<std::string>>& rows)
{
    // Drivers have to be registered before one can be looked up by name. Repeating the call in
    // later tests does no harm.
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_TRUE(ds);
    OGRGeometryH first = nullptr;
    // OGR moves the pointer it is given past the text it has read, so it gets a local copy. The
    // cast only satisfies the signature. The first row must exist, because its geometry sets the
    // type of the whole layer.
    char* wkt = const_cast<char*>(rows.front().front().c_str());
    OGR_G_CreateFromWkt(&wkt, nullptr, &first);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "layer", nullptr, OGR_G_GetGeometryType(first), nullptr);
    OGR_G_DestroyGeometry(first);
    for (const Field& field : fields) {
        OGRFieldDefnH defn = OGR_Fld_Create(field.name, field.type);
        if (field.type == OFTString)
            OGR_Fld_SetWidth(defn, 20);
        OGR_L_CreateField(layer, defn, TRUE);
        OGR_Fld_Destroy(defn);
    }
    for (const auto& row : rows) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGRGeometryH geometry = nullptr;
        char* text = const_cast<char*>(row.front().c_str());
        OGR_G_CreateFromWkt(&text, nullptr, &geometry);
        // The feature takes ownership of the geometry here, so destroying the feature below frees
        // both. The geometry must not be destroyed separately.
        OGR_F_SetGeometryDirectly(feature, geometry);
        // Column 0 of a row is the geometry, so value i belongs to field i - 1. OGR converts the
        // text to the field's own type.
        for (size_t i = 1; i < row.size(); ++i)
            OGR_F_SetFieldString(feature, static_cast<int>(i - 1), row[i].c_str());
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    // Closing flushes the files to disk. Without it the map could open an incomplete set.
    GDALClose(ds);
}

// Calls a member of an automation object by its number. Arguments in rgvarg run last to first,
// which makes no difference here since no caller passes more than one.
HRESULT Call(IDispatch* object, DISPID dispid, WORD flags, VARIANT* args, UINT count, VARIANT* result)
{
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = count ? args : nullptr;
    params.cArgs = count;
    // COM requires the new value of a property put to be named DISPID_PROPERTYPUT; an object may
    // reject the call otherwise.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    return object->Invoke(dispid, IID_NULL, 0, flags, &params, result, &info, nullptr);
}

// A 400 x 300 map over x 0..40, y 0..30 (ten pixels a map unit).
class RendererPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come first: the control and the objects that Draw makes by name can be created only
        // once their classes are registered.
        mo::RegisterMapObjects();
        ASSERT_TRUE(host.CreateHost("Map host", nullptr, RECT{0, 0, 400, 300}));
        ASSERT_TRUE(map.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, &host, 1));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when the control may not exist. The map goes
        // before the host because it is the host's child window.
        if (map.GetSafeHwnd())
            map.DestroyWindow();
        host.DestroyWindow();
    }

    // Draws the shapefile set with the renderer's component.
    void Draw(const std::string& name, CRenderer& renderer)
    {
        // The connection receives the folder, is called once without arguments, and then returns
        // the named data set as an object. That object and the renderer's interface are put on a
        // new layer, which joins the map.
        IDispatch* connection = mo::CreateMapObject("MapObjects2.DataConnection");
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = TextToBSTR(folder.String().c_str());
        ASSERT_EQ(Call(connection, 2, DISPATCH_PROPERTYPUT, &arg, 1, nullptr), S_OK);
        // The caller of Invoke still owns its arguments, so the string is freed here. The same
        // variant is filled again further down.
        VariantClear(&arg);
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(Call(connection, 11, DISPATCH_METHOD, nullptr, 0, &result), S_OK);
        VariantClear(&result);
        arg.vt = VT_BSTR;
        arg.bstrVal = TextToBSTR(name.c_str());
        ASSERT_EQ(Call(connection, 13, DISPATCH_METHOD, &arg, 1, &result), S_OK);
        VariantClear(&arg);
        ASSERT_EQ(result.vt, VT_DISPATCH);
        IDispatch* layer = mo::CreateMapObject("MapObjects2.MapLayer");
        ASSERT_EQ(Call(layer, 7, DISPATCH_PROPERTYPUT, &result, 1, nullptr), S_OK);
        VariantClear(&result);
        arg.vt = VT_DISPATCH;
        // The pointer comes from the renderer and arg is not cleared afterwards, so Draw gives up
        // no reference to it.
        arg.pdispVal = renderer.GetInterface();
        ASSERT_EQ(Call(layer, 10, DISPATCH_PROPERTYPUT, &arg, 1, nullptr), S_OK);
        ASSERT_TRUE(map.GetLayers().Add(layer));
        // Drops the references Draw itself holds, after the map has taken the layer.
        layer->Release();
        connection->Release();
        // Top is 30 and bottom 0, as map y grows upwards. The 40 x 30 extent has the window's
        // proportions, so both directions get ten pixels a unit.
        map.SetExtentRect(mo::Rect{0.0, 30.0, 40.0, 0.0});
        map.Refresh();
    }

    // Reads what is actually on the window, so it is meaningful only after Draw has refreshed the
    // map.
    COLORREF Pixel(int x, int y)
    {
        CDC* dc = map.GetDC();
        const COLORREF c = dc->GetPixel(x, y);
        map.ReleaseDC(dc);
        return c;
    }
    // Flips the vertical direction: map point (10, 10) lands near pixel (100, 200), since y gives
    // (30 - 10) x 10. Tests therefore subtract from y to look above a point.
    POINT At(double x, double y)
    {
        long px = 0, py = 0;
        map.FromMapPoint(x, y, px, py);
        return POINT{static_cast<LONG>(px), static_cast<LONG>(py)};
    }
    // Right and bottom are exclusive, as usual for a RECT, and the colour must match exactly, so
    // blended edge pixels do not count.
    int Count(const RECT& box, COLORREF colour)
    {
        int count = 0;
        for (LONG y = box.top; y < box.bottom; ++y)
            for (LONG x = box.left; x < box.right; ++x)
                count += Pixel(x, y) == colour ? 1 : 0;
        return count;
    }

    // Declared first and so destroyed last, after the host and the map.
    ScopedTempFolder folder{"lspixels"};
    CHostWnd host;
    CMap1 map;
};

// The final null is the display system; the test that needs one calls Setup directly. The
// description's address is passed on, so callers keep it in a variable that lasts through Draw.
BOOL SetUpRenderer(CRenderer& renderer, const CSymbolDesc& desc, CEntityDesc& entity)
{
    CString data = "/nowhere";
    return renderer.Setup(&desc, &entity, nullptr, data, 3, nullptr, nullptr, nullptr);
}

CMarkerDesc FilledMarker(int style, COLORREF colour, double size)
{
    CMarkerDesc marker(style);
    CFillDesc fill(100, colour);
    marker.SetFillDesc(&fill);
    marker.SetSize(size);
    // Sizes with this unit are lengths on the map: 2.0 covers 20 pixels at ten pixels a unit.
    marker.SetSizeUnits(71);
    return marker;
}

} // namespace

TEST_F(RendererPixels, RedSquareMarkerAtEachPoint)
{
    WriteShapefile(folder / "wells.shp", {{"NAME", OFTString}},
                   {{"POINT (10 10)", "A"}, {"POINT (30 20)", "B"}});
    CRenderDefault desc;
    CEntitySymDesc symbol;
    const CMarkerDesc square = FilledMarker(2, RGB(255, 0, 0), 2.0); // 20 pixels
    symbol.SetAllPtsSymDesc(&square);
    desc.SetDefaultSymbol(symbol);
    CEntityDesc entity = MakeEntity(0, {"NAME"});
    CRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    Draw("wells", renderer);

    // The square reaches 10 pixels from its centre. The corner samples lie about 11.3 pixels out,
    // beyond a circle of that radius, and 14 pixels sideways is past the edge.
    for (const POINT p : {At(10, 10), At(30, 20)}) {
        EXPECT_EQ(Pixel(p.x, p.y), RGB(255, 0, 0));
        EXPECT_EQ(Pixel(p.x + 8, p.y + 8), RGB(255, 0, 0)); // a corner: a square, not a circle
        EXPECT_EQ(Pixel(p.x - 8, p.y - 8), RGB(255, 0, 0));
        EXPECT_EQ(Pixel(p.x + 14, p.y), RGB(255, 255, 255));
    }
    const POINT empty = At(20, 15);
    EXPECT_EQ(Pixel(empty.x, empty.y), RGB(255, 255, 255));
}

// A marker sized in points covers the same pixels on a projected and on a geographic display;
// one sized as a map length covers that length, on a geographic display measured north-south
// at the latitude the view shows (the map's 0..30 shows 15 degrees north at its centre).
TEST_F(RendererPixels, SymbolSizesHoldOnEveryDisplaySystem)
{
    WriteShapefile(folder / "wells.shp", {{"NAME", OFTString}}, {{"POINT (20 15)", "A"}});
    // Twelve points at 96 pixels an inch are 12 x 96 / 72 = 16 pixels. The two rows with 200000.0
    // / 110649.0 expect about 1.81 degrees, or 18 pixels, so their sizes must describe the same
    // length in different units.
    const struct
    {
        const char* display;
        double size;
        int unit;
        double side;   // pixels, or map units when onMap
        bool onMap;
    } cases[] = {
        {"EPSG:32615", 12.0, 6, 16.0, false},
        {"EPSG:4326", 12.0, 6, 16.0, false},
        {"EPSG:4326", 30.0, 7, 30.0, false},
        {"EPSG:4326", 200.0, 11, 200000.0 / 110649.0, true},
        {"EPSG:4326", 656168.0, 1, 200000.0 / 110649.0, true},
        {"EPSG:32615", 4.0, 71, 4.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.display << " size " << c.size << " unit " << c.unit);
        CRenderDefault desc;
        CEntitySymDesc symbol;
        CMarkerDesc square = FilledMarker(2, RGB(255, 0, 0), c.size);
        square.SetSizeUnits(c.unit);
        symbol.SetAllPtsSymDesc(&square);
        desc.SetDefaultSymbol(symbol);
        CEntityDesc entity = MakeEntity(0, {"NAME"});
        CTCoordSys display;
        ASSERT_EQ(display.init(c.display), 0);
        CRenderer renderer;
        CString data = "/nowhere";
        ASSERT_TRUE(renderer.Setup(&desc, &entity, nullptr, data, 3, nullptr, nullptr, &display));
        // Removes the layer of the previous case. Its marker would otherwise stay visible, and the
        // 30-pixel square would hide the following one of about 18 pixels.
        map.GetLayers().Clear();
        Draw("wells", renderer);
        const POINT p = At(20, 15);
        int side = 0;
        // Counts red along one row through the centre. The reach of 150 pixels each way leaves
        // room for an oversized marker to show up as a failure.
        for (LONG x = p.x - 150; x <= p.x + 150; ++x)
            side += Pixel(x, p.y) == RGB(255, 0, 0) ? 1 : 0;
        // The points are 20 units apart, about 200 pixels, which gives the scale from the map
        // itself. The tolerance below absorbs rounding at the two edges.
        const double pixelsPerUnit = (At(30, 15).x - At(10, 15).x) / 20.0;
        EXPECT_NEAR(side, c.onMap ? c.side * pixelsPerUnit : c.side, 1.5);
    }
}

TEST_F(RendererPixels, TwoThematicClassesInTwoColours)
{
    // 1.2 and 1.7 share the same whole part, so matching on truncated values would mix up the
    // classes. The 9 belongs to neither.
    WriteShapefile(folder / "rates.shp", {{"RATE", OFTReal}},
                   {{"POINT (10 10)", "1.2"}, {"POINT (30 20)", "1.7"}, {"POINT (20 5)", "9"}});
    CRenderThematic desc;
    desc.SetField("RATE", true);
    desc.SetFieldType(5);
    desc.SetSizeUnits(71);
    const CMarkerDesc red = FilledMarker(2, RGB(255, 0, 0), 0.0);
    const CMarkerDesc blue = FilledMarker(2, RGB(0, 0, 255), 0.0);
    const CMarkerDesc green = FilledMarker(2, RGB(0, 160, 0), 0.0);
    // The entry with the empty value catches records that match no other entry, here the rate 9.
    // The classes proper follow from index 3.
    desc.SetDatumAt(2, CThematicDatum("", 1.0, "others", 0, 0, 0, &green));
    desc.SetDatumAt(3, CThematicDatum("1.2", 1.0, "low", 0, 0, 0, &red));
    desc.SetDatumAt(4, CThematicDatum("1.7", 1.0, "high", 0, 0, 0, &blue));
    CEntityDesc entity = MakeEntity(0, {"RATE"});
    CThematicRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    Draw("rates", renderer);

    const POINT low = At(10, 10);
    const POINT high = At(30, 20);
    const POINT other = At(20, 5);
    EXPECT_EQ(Pixel(low.x, low.y), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(high.x, high.y), RGB(0, 0, 255));
    EXPECT_EQ(Pixel(other.x, other.y), RGB(0, 160, 0));
}

TEST_F(RendererPixels, PostedText)
{
    WriteShapefile(folder / "posts.shp",
                   {{"RenderId", OFTInteger}, {"Text", OFTString}, {"Height", OFTReal}},
                   {{"POINT (20 15)", "1", "WELL", "3"}, {"POINT (5 5)", "2", "HIDDEN", "3"}});
    CTextAttributes text;
    text.SetTextColor(RGB(255, 0, 0));
    CRenderPostText desc;
    // The id 1 links this style to records whose RenderId is 1. The second record has 2 and finds
    // none.
    CPostTextDesc post(1, "wells");
    post.SetTextAttributes(&text);
    desc.Add(post);
    CEntityDesc entity = MakeEntity(0, {"RenderId", "Text", "Height"});
    CPostedTextRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    Draw("posts", renderer);

    const POINT p = At(20, 15);
    // The box reaches mostly upwards from the point, where the text is expected. Only a minimum is
    // required because the exact number of pixels depends on the font.
    EXPECT_GT(Count(RECT{p.x - 60, p.y - 40, p.x + 60, p.y + 10}, RGB(255, 0, 0)), 20);
    // A record whose render id has no style is not drawn.
    const POINT q = At(5, 5);
    EXPECT_EQ(Count(RECT{q.x - 40, q.y - 40, q.x + 40, q.y + 10}, RGB(255, 0, 0)), 0);
}

TEST_F(RendererPixels, FiftyPercentPatternFill)
{
    WriteShapefile(folder / "areas.shp", {{"NAME", OFTString}}, {{"POLYGON ((5 5,25 5,25 25,5 25,5 5))", "A"}});
    CRenderDefault desc;
    CEntitySymDesc symbol;
    CFillDesc fill(50, RGB(0, 0, 255));
    symbol.SetFillDesc(&fill);
    desc.SetDefaultSymbol(symbol);
    CEntityDesc entity = MakeEntity(2, {"NAME"});
    CRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    Draw("areas", renderer);

    // Inside, every other pixel is blue in both directions; the background shows between.
    const POINT centre = At(15, 15);
    const RECT box{centre.x - 8, centre.y - 8, centre.x + 8, centre.y + 8};
    // The box holds 16 x 16 = 256 pixels, half of them 128. Stripes would give the same counts, so
    // the neighbour checks that follow are needed: side and lower neighbours differ, the diagonal
    // one agrees.
    EXPECT_EQ(Count(box, RGB(0, 0, 255)), 128);
    EXPECT_EQ(Count(box, RGB(255, 255, 255)), 128);
    EXPECT_NE(Pixel(centre.x, centre.y), Pixel(centre.x + 1, centre.y));
    EXPECT_NE(Pixel(centre.x, centre.y), Pixel(centre.x, centre.y + 1));
    EXPECT_EQ(Pixel(centre.x, centre.y), Pixel(centre.x + 1, centre.y + 1));
    const POINT outside = At(30, 15);
    EXPECT_EQ(Pixel(outside.x, outside.y), RGB(255, 255, 255));
}

TEST_F(RendererPixels, LabelledContour)
{
    WriteShapefile(folder / "contours.shp", {{"ELEV", OFTReal}},
                   {{"LINESTRING (2 15,20 15,38 15)", "100"}, {"LINESTRING (2 5,38 5)", "20"}});
    CRenderContour desc;
    desc.SetZColumnName("ELEV");
    // Index levels start at 0 and repeat every 100, so the line at 100 is an index contour and the
    // one at 20 a regular one.
    desc.SetIndexMinZ(0.0);
    desc.SetIndexDeltaZ(100.0);
    desc.SetIndexWeight(1);
    desc.SetIndexColor(RGB(0, 0, 255));
    desc.SetRegularColor(RGB(0, 160, 0));
    CTextAttributes font;
    font.SetTextColor(RGB(255, 0, 0));
    font.SetHeight(3.0);
    font.SetUnits(71);
    desc.SetIndexLabelFont(&font);
    CEntityDesc entity = MakeEntity(1, {"ELEV"});
    CContourRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    Draw("contours", renderer);

    // The index line in its colour with its level written at its middle; the regular line
    // in the other colour without a label.
    const POINT index = At(8, 15);
    // Sampled 120 pixels left of the middle, well clear of the label, which might cover the line
    // there.
    EXPECT_EQ(Pixel(index.x, index.y), RGB(0, 0, 255));
    const POINT middle = At(20, 15);
    EXPECT_GT(Count(RECT{middle.x - 40, middle.y - 35, middle.x + 40, middle.y + 10}, RGB(255, 0, 0)), 20);
    const POINT regular = At(8, 5);
    EXPECT_EQ(Pixel(regular.x, regular.y), RGB(0, 160, 0));
    const POINT regularMiddle = At(20, 5);
    EXPECT_EQ(Count(RECT{regularMiddle.x - 40, regularMiddle.y - 35, regularMiddle.x + 40, regularMiddle.y + 10},
                    RGB(255, 0, 0)),
              0);
}

// Record-based pies: one wedge per field, each its share of the record's total, clockwise from
// 12 o'clock; constant size, or a diameter from the total on the common scale.
TEST_F(RendererPixels, ProportionalPiesAtRecords)
{
    // Both records add up to 4 (1 + 1 + 2 and 0 + 3 + 1), and the second has a zero in its first
    // field to test an empty wedge.
    WriteShapefile(folder / "wells.shp", {{"OIL", OFTReal}, {"GAS", OFTReal}, {"WATER", OFTReal}},
                   {{"POINT (10 15)", "1", "1", "2"}, {"POINT (30 15)", "0", "3", "1"}});
    // Fills in both the constant size and the scale every time, so only the sizing mode decides
    // which applies. The scale maps a total of 4 to 4 / 8 x 16 = 8 units.
    auto describe = [](int sizingMode) {
        CRenderPie desc;
        desc.SetSizingMode(sizingMode);
        desc.SetSize(12.0, 71); // 120 pixels across
        CPieScale scale;
        scale.type = 1;
        scale.lowValue = 0.0;
        scale.highValue = 8.0;
        scale.lowSize = 0.0;
        scale.highSize = 16.0; // a total of 4 gives 8 map units, 80 pixels
        scale.minSize = 1.0;
        scale.maxSize = 20.0;
        desc.SetScale(scale);
        const std::pair<const char*, COLORREF> wedges[] = {
            {"OIL", RGB(255, 0, 0)}, {"GAS", RGB(0, 160, 0)}, {"WATER", RGB(0, 0, 255)}};
        // The order of adding is the order around the pie, starting at 12 o'clock.
        for (const auto& [field, colour] : wedges) {
            CPieWedge wedge(field);
            CFillDesc fill(100, colour);
            wedge.SetFillDesc(&fill);
            desc.AddWedge(wedge);
        }
        return desc;
    };
    CEntityDesc entity = MakeEntity(0, {"OIL", "GAS", "WATER"});

    const CRenderPie constant = describe(0);
    CProportionalPieRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, constant, entity));
    Draw("wells", renderer);
    // 1 : 1 : 2 -> oil 0-90 degrees, gas 90-180, water 180-360; radius 60 pixels.
    POINT c = At(10, 15);
    // Pixel y grows downwards, so (+20, -20) points to 45 degrees clockwise from the top, in the
    // middle of the oil wedge. The next samples sit at 135, 225 and 315 degrees.
    EXPECT_EQ(Pixel(c.x + 20, c.y - 20), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(c.x + 20, c.y + 20), RGB(0, 160, 0));
    EXPECT_EQ(Pixel(c.x - 20, c.y + 20), RGB(0, 0, 255));
    EXPECT_EQ(Pixel(c.x - 20, c.y - 20), RGB(0, 0, 255));
    // The offset of 3 keeps the sample off the dividing line at 12 o'clock, where red meets blue.
    EXPECT_EQ(Pixel(c.x + 3, c.y - 56), RGB(255, 0, 0)); // the rim is 60 pixels out
    EXPECT_EQ(Pixel(c.x + 3, c.y - 64), RGB(255, 255, 255));
    EXPECT_EQ(Pixel(c.x + 65, c.y), RGB(255, 255, 255));
    // No oil: gas 0-270 degrees, water 270-360; a zero wedge takes no room.
    c = At(30, 15);
    EXPECT_EQ(Pixel(c.x + 20, c.y - 20), RGB(0, 160, 0));
    EXPECT_EQ(Pixel(c.x - 20, c.y + 20), RGB(0, 160, 0));
    EXPECT_EQ(Pixel(c.x - 20, c.y - 20), RGB(0, 0, 255));
    // The box encloses the whole pie of radius 60, so even a thin sliver of the empty wedge would
    // be found.
    ASSERT_EQ(Count(RECT{c.x - 60, c.y - 60, c.x + 60, c.y + 60}, RGB(255, 0, 0)), 0);

    // The common scale: both totals are 4, so both pies are 80 pixels across.
    map.GetLayers().Clear();
    const CRenderPie scaled = describe(1);
    CProportionalPieRenderer proportional;
    ASSERT_TRUE(SetUpRenderer(proportional, scaled, entity));
    Draw("wells", proportional);
    c = At(10, 15);
    EXPECT_EQ(Pixel(c.x - 25, c.y - 25), RGB(0, 0, 255));
    // Samples at 36 and 45 pixels bracket the expected radius of 40. With the constant size the
    // second would still be blue.
    EXPECT_EQ(Pixel(c.x - 36, c.y), RGB(0, 0, 255));
    EXPECT_EQ(Pixel(c.x - 45, c.y), RGB(255, 255, 255));
}

// The grid handed to the grid renderer reaches its component, which draws a marker at every
// node that has a value, in the spectrum's colour of that value, with the value written beside
// it; a blank node gets neither.
TEST_F(RendererPixels, GridNodesInSpectrumColoursWithValueLabels)
{
    // The polygon spans the same area as the grid. The node values come from the grid object, not
    // from this file.
    WriteShapefile(folder / "mesh.shp", {{"NAME", OFTString}}, {{"POLYGON ((5 5,35 5,35 25,5 25,5 5))", "grid"}});
    CGeoZGrid grid;
    grid.Define(3, 2, 5.0, 5.0, 15.0, 20.0, 0.0); // nodes at x 5, 20, 35 and y 5, 25
    // Column and row count from 1. Five of the six nodes receive a value.
    grid.SetValue(1, 1, 0.0);
    grid.SetValue(2, 1, 5.0);
    grid.SetValue(3, 1, 10.0);
    grid.SetValue(1, 2, 10.0);
    grid.SetValue(3, 2, 0.0); // node (2, 2) stays blank

    CRenderGrid desc;
    desc.SetSpectrumDisplay(TRUE);
    desc.SetUsesSpectrum(TRUE);
    desc.SetDisplayMode(2);
    // Its black is not the expected node colour, as the spectrum supplies that. Black is left to
    // identify the labels.
    const CMarkerDesc marker = FilledMarker(0, RGB(0, 0, 0), 1.2); // 12 pixels
    desc.SetMarkerDesc(&marker);
    desc.SetLabelFlag(TRUE);
    CTextAttributes label;
    label.SetTextColor(RGB(0, 0, 0));
    label.SetHeight(1.2);
    label.SetUnits(71);
    label.SetPlacement(0); // left and top at the node
    desc.SetValueLabelFont(label);
    desc.GetSpectrumAttributes()->AddDatum(CSpectrumDatum(0.0, RGB(255, 0, 0)));
    desc.GetSpectrumAttributes()->AddDatum(CSpectrumDatum(10.0, RGB(0, 0, 255)));
    CEntityDesc entity = MakeEntity(2, {"NAME"});
    CGridRenderer renderer;
    // A plain pointer, set before Setup and Draw. The grid is declared ahead of the renderer and
    // so outlives it.
    renderer.m_pGrid = &grid;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    Draw("mesh", renderer);

    POINT p = At(5, 5);
    // Sampled up and left of the node: still inside the marker's radius of 6 pixels, yet away from
    // the label, which starts at the node and runs right and down.
    EXPECT_EQ(Pixel(p.x - 3, p.y - 3), RGB(255, 0, 0));
    p = At(35, 5);
    EXPECT_EQ(Pixel(p.x - 3, p.y - 3), RGB(0, 0, 255));
    p = At(20, 5);
    const COLORREF middle = Pixel(p.x - 3, p.y - 3);
    // Value 5 lies halfway between red at 0 and blue at 10, so both must be clearly present. The
    // low limit on green rules out a path through other hues.
    EXPECT_GT(GetRValue(middle), 60);
    EXPECT_GT(GetBValue(middle), 60);
    EXPECT_LT(GetGValue(middle), 30);
    // The value label right of and below its node.
    EXPECT_GT(Count(RECT{p.x, p.y + 1, p.x + 14, p.y + 14}, RGB(0, 0, 0)), 5);
    // Starts beyond the marker's left edge, so black here could only come from a label placed on
    // the wrong side.
    EXPECT_EQ(Count(RECT{p.x - 14, p.y - 14, p.x - 7, p.y + 14}, RGB(0, 0, 0)), 0);
    // The blank node: nothing.
    p = At(20, 25);
    // The box is 28 wide and 22 high and covers the places of both marker and label. All 616
    // pixels must be background.
    EXPECT_EQ(Count(RECT{p.x - 8, p.y - 8, p.x + 20, p.y + 14}, RGB(255, 255, 255)), 28 * 22);
}

} // namespace renderer_pixel_test

// The view component with files the test makes: a GeoTIFF with a world file and a DXF drawing
// written by GDAL, and an ArcSDE layer served from a GeoPackage. Layers are added through the
// client and the ArcGIS sheet, measured, drawn into image surfaces and removed.
#include "formats/ArcObjectsSheet.h"

#include "display/MapDisplay.h"
#include "renderers/QuickTrans.h"
#include "formats/ArcObjectsLayerInfo.h"
#include "formats/ArcObjectsView.h"
#include "formats/SDEConnecter.h"
#include "platform/components/ArcObjectsComponent.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mapobjects/SDEServer.h"
#include "sheets/SheetAccessException.h"
#include "siblings/entivel/RenderConfig.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Written as 0xRRGGBB to match the surface pixels. This is not COLORREF order, where RGB(255, 0,
// 0) has the value 0x0000FF, so these constants must not be passed to calls that take an RGB()
// value.
constexpr DWORD kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kYellow = 0xFFFF00;

/// An image surface of 200 x 100 pixels, deleted on exit.
struct Surface
{
    Surface() : dc(CreateImageSurfaceDC(200, 100)) {}
    ~Surface() { DeleteDC(dc); }
    // Pixels lie row by row, so (50, 20) is element 20 * 200 + 50 = 4050. The mask drops the top
    // byte, leaving only the colour, and at() throws for an index beyond the surface.
    DWORD At(int x, int y) const
    {
        int w = 0, h = 0;
        const std::vector<DWORD> pixels = GetSurfacePixels(dc, &w, &h);
        return pixels.at(static_cast<size_t>(y) * w + x) & 0xFFFFFF;
    }
    // Accepts the colour one row above or below y, as a line may be rounded to a neighbouring row.
    // Keep y within 1 to 98, or the search can step off the surface and At throws.
    bool RowHas(int y, int x, DWORD colour) const
    {
        for (int row = y - 1; row <= y + 1; ++row)
            if (At(x, row) == colour)
                return true;
        return false;
    }
    HDC dc;
};

// Each test gets its own files, but the view is a single instance shared by the whole process. It
// is shut down before and after each test so that no layer passes from one to the next.
class ArcObjectsComponentTest : public ::testing::Test
{
protected:
    ArcObjectsComponentTest()
    {
        // Drivers are looked up by name in MakeRaster and MakeDrawing, and GetDriverByName gives
        // null until they are registered.
        GDALAllRegister();
        CArcObjectsView::Instance().Shutdown();
        RegisterArcObjectsViewComponent();
        MakeRaster();
        MakeDrawing();
    }
    ~ArcObjectsComponentTest() override
    {
        CArcObjectsView::Instance().Shutdown();
        // Two tests switch this global on. Resetting it here also covers a test that an ASSERT
        // ended early.
        g_oRenderConfig.m_bOffScreen = false;
    }

    // A 20 x 10 GeoTIFF, left half red, right half blue, placed by its world file on
    // x 1000..1200, y 500..600 (10 map units a pixel).
    void MakeRaster()
    {
        m_raster = m_folder / "tile.tif";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        std::unique_ptr<GDALDataset> dataset(driver->Create(m_raster.c_str(), 20, 10, 3, GDT_Byte, nullptr));
        // One plane of 20 x 10 bytes, refilled for each of the three bands.
        std::vector<GByte> band(200);
        for (int b = 0; b < 3; ++b) {
            // Band 0 is 255 where x < 10, band 2 is 255 from x = 10 on, and band 1 stays 0, giving
            // (255, 0, 0) on the left and (0, 0, 255) on the right.
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 20; ++x)
                    band[static_cast<size_t>(y * 20 + x)] = x < 10 ? (b == 0 ? 255 : 0) : (b == 2 ? 255 : 0);
            // ASSERT macros need a function that returns void, so this work cannot stand directly
            // in the constructor.
            ASSERT_EQ(dataset->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, 20, 10, band.data(), 20, 10, GDT_Byte, 0, 0,
                                                               nullptr),
                      CE_None);
        }
        // Closing the dataset writes the image to disk before the view opens it.
        dataset.reset();
        // The lines are the x pixel size, two rotation terms, the y pixel size (negative, as rows
        // run downwards) and the centre of the top left pixel. That centre is half a pixel inside
        // the corner: 1000 + 5 = 1005 and 600 - 5 = 595.
        std::ofstream(m_folder / "tile.tfw") << "10\n0\n0\n-10\n1005\n595\n";
    }

    // A drawing with a green line on "Faults" at y = 550 and a red one on "Wells" at y = 520.
    void MakeDrawing()
    {
        m_drawing = m_folder / "plan.dxf";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("DXF");
        std::unique_ptr<GDALDataset> dataset(driver->Create(m_drawing.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        // The entities share this one OGR layer. The drawing layer they belong to comes from the
        // "Layer" field of each feature.
        OGRLayer* layer = dataset->CreateLayer("entities", nullptr, wkbLineString, nullptr);
        auto addLine = [&](const char* name, const char* style, double y) {
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField("Layer", name);
            feature.SetStyleString(style);
            OGRLineString line;
            line.addPoint(1000, y);
            line.addPoint(1200, y);
            feature.SetGeometry(&line);
            EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        };
        addLine("Faults", "PEN(c:#00ff00)", 550);
        addLine("Wells", "PEN(c:#ff0000)", 520);
        OGRFeature text(layer->GetLayerDefn());
        text.SetField("Layer", "Notes");
        // The g makes the text size 20 ground units, which is 20 pixels at the scale the tests
        // draw with.
        text.SetStyleString("LABEL(f:\"Arial\",t:\"NW\",s:20g,c:#0000ff)");
        // Lands on device pixel (1020 - 1000, 600 - 580) = (20, 20), over the red half, where blue
        // text stands out.
        OGRPoint at(1020, 580);
        text.SetGeometry(&at);
        // The file is completed when dataset is destroyed on return. The features were declared
        // after it and so go first, while the layer definition they refer to still exists.
        ASSERT_EQ(layer->CreateFeature(&text), OGRERR_NONE);
    }

    // Builds a description of the wanted class with the spatial reference switched off, so
    // coordinates stay as the files have them. The projection test switches it on again.
    template <class Info>
    Info FileInfo(const std::string& path)
    {
        Info info;
        info.FileName(path.c_str());
        info.SetUseSpatialReference(FALSE);
        return info;
    }

    // Asks the component itself, not a sheet, since a sheet may add its layer when asked for it.
    // The start value -1 keeps an unanswered call from passing as an empty map.
    LONGLONG LayerCount()
    {
        LONGLONG count = -1;
        CArcObjectsView::Instance().GetView()->GetLayerCount(&count);
        return count;
    }

    ScopedTempFolder m_folder;
    ScopedScriptedUI m_ui;
    std::string m_raster;
    std::string m_drawing;
    // With m_map this gives one map unit a pixel: device x is map x - 1000 and device y is 600 -
    // map y.
    const RECT m_device{0, 0, 200, 100};
    const CDRect m_map{1000, 1200, 600, 500};
};

TEST_F(ArcObjectsComponentTest, RasterAndDrawingAreAddedMeasuredDrawnAndRemoved)
{
    CArcObjectsView& view = CArcObjectsView::Instance();
    CArcObjectsLayer raster, drawing;
    ASSERT_TRUE(view.AddLayer(FileInfo<CAORasterFileLayerInfo>(m_raster), raster));
    ASSERT_TRUE(view.AddLayer(FileInfo<CAOCADFileLayerInfo>(m_drawing), drawing));
    EXPECT_EQ(view.GetLayerName(raster), "tile");
    EXPECT_TRUE(view.IsLayerFeatureLayer(drawing, ""));
    EXPECT_FALSE(view.IsLayerFeatureLayer(raster, ""));

    double a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(view.GetLayerExtents(raster, a, b, c, d, ""));
    // The order is lowest y, highest y, highest x, lowest x, so d and not c holds the left edge.
    EXPECT_EQ((std::vector<double>{a, b, c, d}), (std::vector<double>{500, 600, 1200, 1000}));
    ASSERT_TRUE(view.GetLayerExtents(drawing, a, b, c, d, "Wells"));
    // Naming the child limits the extents to the Wells line. The line is horizontal, so its lowest
    // and highest y are both 520.
    EXPECT_DOUBLE_EQ(a, 520);
    EXPECT_DOUBLE_EQ(b, 520);

    CStringArray children;
    ASSERT_TRUE(view.GetLayerChildren(drawing, "", children));
    // Faults, Wells and Notes.
    EXPECT_EQ(children.GetSize(), 3);

    Surface surface;
    view.Draw(surface.dc, &m_device, m_map);
    EXPECT_EQ(surface.At(50, 20), kRed);
    EXPECT_EQ(surface.At(150, 20), kBlue);
    EXPECT_TRUE(surface.RowHas(50, 150, kGreen)) << "the drawing's line lies over the image";
    // Wells lies at y = 520, hence row 600 - 520 = 80. It is looked for at x = 150, over the blue
    // half, because a red line could not be told from the red half.
    EXPECT_TRUE(surface.RowHas(80, 150, kRed));
    int textPixels = 0; // the text "NW", 20 units high, from (20, 20) up and to the right
    for (int y = 0; y <= 21; ++y)
        for (int x = 18; x < 60; ++x)
            textPixels += surface.At(x, y) == kBlue;
    // The image is red across these columns, so any blue pixel comes from the text. The exact
    // number depends on the font, so only a lower bound is checked.
    EXPECT_GT(textPixels, 10);

    // A hidden child is left out of the picture.
    EXPECT_TRUE(view.SetChildVisible(drawing, "Wells", false));
    // A fresh surface is needed, as the first one already carries the line.
    Surface second;
    view.Draw(second.dc, &m_device, m_map);
    EXPECT_FALSE(second.RowHas(80, 150, kRed));
    EXPECT_EQ(second.At(150, 80), kBlue);

    EXPECT_TRUE(view.RemoveLayer(raster));
    EXPECT_TRUE(view.RemoveLayer(drawing));
    EXPECT_EQ(LayerCount(), 0);
    EXPECT_TRUE(m_ui.Shown().empty());
}

TEST_F(ArcObjectsComponentTest, TransparentColourKeepsThePixelsBelow)
{
    CArcObjectsView& view = CArcObjectsView::Instance();
    CArcObjectsLayer raster;
    ASSERT_TRUE(view.AddLayer(FileInfo<CAORasterFileLayerInfo>(m_raster), raster));
    // The colour to leave out is given in COLORREF form, here the red of the left half.
    view.SetLayerRasterTransparency(raster, true, RGB(255, 0, 0));
    Surface surface;
    // Yellow occurs nowhere in the image, so finding it at a pixel shows that the pixel was left
    // alone.
    CDC::FromHandle(surface.dc)->FillSolidRect(0, 0, 200, 100, RGB(255, 255, 0));
    view.DrawLayer(surface.dc, &m_device, m_map, raster);
    EXPECT_EQ(surface.At(50, 50), kYellow);
    EXPECT_EQ(surface.At(150, 50), kBlue);

    // Half see-through: the blue mixes with the yellow below.
    view.SetLayerTransparency(raster, 50);
    Surface mixed;
    CDC::FromHandle(mixed.dc)->FillSolidRect(0, 0, 200, 100, RGB(255, 255, 0));
    view.DrawLayer(mixed.dc, &m_device, m_map, raster);
    // Each channel is half of 255 and half of 0, that is 127.5, rounded to 0x80. Blue and yellow
    // have no channel in common, so all three come out equal.
    EXPECT_EQ(mixed.At(150, 50), 0x808080u);
    // The left out colour stays fully clear under the layer transparency. Otherwise red would tint
    // the yellow here.
    EXPECT_EQ(mixed.At(50, 50), kYellow);
}

TEST_F(ArcObjectsComponentTest, SheetDrawsOffScreenAndDirectAlike)
{
    CArcObjectsSheet sheet;
    sheet.SetRecordFields(m_folder.String().c_str(), "tile", stArcObjects, nullptr);
    const CAORasterFileLayerInfo info = FileInfo<CAORasterFileLayerInfo>(m_raster);
    sheet.SetArcObjectsLayerInfo(&info);
    ASSERT_TRUE(sheet.AccessFiles(mpSheetRead, nullptr));
    ASSERT_FALSE(sheet.GetArcObjectsLayer()->IsUnset());

    XYZPt min{}, max{};
    ASSERT_EQ(sheet.GetExtents(min, max), 1);
    EXPECT_EQ(min.x, 1000);
    EXPECT_EQ(max.y, 600);

    CQuickTrans trans;
    trans.SetWorldRect(1000, 1200, 500, 600);
    // The bottom is 100 and the top is 0, which turns map y upwards into device y downwards at the
    // same one unit a pixel as m_map.
    trans.SetDeviceRect(0, 200, 100, 0);
    Surface direct, offScreen;
    sheet.Render(direct.dc, nullptr, &trans, mpMapSizeUnits{});
    g_oRenderConfig.m_bOffScreen = true;
    sheet.Render(offScreen.dc, nullptr, &trans, mpMapSizeUnits{});
    EXPECT_EQ(direct.At(50, 50), kRed);
    EXPECT_EQ(direct.At(150, 50), kBlue);
    // Compares all pixels. The two colour checks above are what rule out a match between two blank
    // surfaces.
    EXPECT_EQ(GetSurfacePixels(direct.dc), GetSurfacePixels(offScreen.dc));

    ASSERT_TRUE(sheet.AccessFiles(mpSheetNone, nullptr));
    // Asking a closed sheet for its layer opens it again for reading, so this line has a side
    // effect that the next count and the second closing depend on.
    EXPECT_TRUE(sheet.GetArcObjectsLayer() && true);
    EXPECT_EQ(LayerCount(), 1) << "GetArcObjectsLayer put it back at read access";
    ASSERT_TRUE(sheet.AccessFiles(mpSheetNone, nullptr));
    EXPECT_EQ(LayerCount(), 0);
}

// A rectangle too large for an off-screen bitmap: the sheet draws straight onto the target
// instead of copying pixels of a bitmap that was never made.
TEST_F(ArcObjectsComponentTest, SheetDrawsDirectlyWhenNoOffScreenBitmapCanBeMade)
{
    CArcObjectsSheet sheet;
    sheet.SetRecordFields(m_folder.String().c_str(), "tile", stArcObjects, nullptr);
    const CAORasterFileLayerInfo info = FileInfo<CAORasterFileLayerInfo>(m_raster);
    sheet.SetArcObjectsLayerInfo(&info);
    ASSERT_TRUE(sheet.AccessFiles(mpSheetRead, nullptr));

    // One map unit a pixel over 20000 x 20000 pixels, the image at the top left.
    CQuickTrans trans;
    // 1000 + 20000 = 21000 and 600 - 20000 = -19400. Pixel (50, 50) is still map point (1050, 550)
    // in the red half.
    trans.SetWorldRect(1000, 21000, -19400, 600);
    trans.SetDeviceRect(0, 20000, 20000, 0);
    // The surfaces remain 200 x 100. Only the rectangle handed to the sheet is huge, and just its
    // top left corner shows.
    Surface direct, offScreen;
    sheet.Render(direct.dc, nullptr, &trans, mpMapSizeUnits{});
    // An ASSERT, because the comparison below would mean nothing if the direct picture were blank.
    ASSERT_EQ(direct.At(50, 50), kRed);
    g_oRenderConfig.m_bOffScreen = true;
    sheet.Render(offScreen.dc, nullptr, &trans, mpMapSizeUnits{});
    EXPECT_EQ(GetSurfacePixels(direct.dc), GetSurfacePixels(offScreen.dc));
    ASSERT_TRUE(sheet.AccessFiles(mpSheetNone, nullptr));
}

TEST_F(ArcObjectsComponentTest, LayerFileIsAddedButInvalidAndLeavesNoLayer)
{
    CArcObjectsSheet sheet;
    sheet.SetRecordFields(m_folder.String().c_str(), "roads", stArcObjects, nullptr);
    // No roads.lyr is written to the folder. The description alone is enough to reach the failure.
    const CAOLYRFileLayerInfo info = FileInfo<CAOLYRFileLayerInfo>(m_folder / "roads.lyr");
    sheet.SetArcObjectsLayerInfo(&info);
    // Starts as saeNotSet so that saeNotAttached can only come from the failed opening.
    CSheetAccessException error(CSheetAccessException::saeNotSet, 0);
    EXPECT_FALSE(sheet.AccessFiles(mpSheetRead, &error));
    EXPECT_EQ(error.GetType(), CSheetAccessException::saeNotAttached);
    ASSERT_EQ(m_ui.Texts().size(), 1u);
    EXPECT_EQ(m_ui.Texts()[0], "The Data Source for the layer roads is invalid.\nThe layer will not be usable.");
    EXPECT_EQ(m_ui.Shown()[0].caption, "Add ESRI ArcGIS Layer");
    EXPECT_EQ(LayerCount(), 0) << "the failed layer left the map";
    // The sheet is still closed, so this call attempts the opening once more and raises the second
    // message counted below. The single message check has to come before it.
    EXPECT_TRUE(sheet.GetArcObjectsLayer()->IsUnset());
    EXPECT_EQ(sheet.GetSheetAccess(), mpSheetNone);
    EXPECT_EQ(m_ui.Texts().size(), 2u) << "the next opening tried again";

    // Writing a layer file is refused with the component's reason.
    CArcObjectsLayer kept;
    CArcObjectsView::Instance().AddLayer(info, kept);
    EXPECT_FALSE(CArcObjectsView::Instance().ExportLYR(kept, (m_folder / "out.lyr").c_str()));
    // Looks at the last message only, since the failed openings and the addition have left theirs
    // in the list.
    EXPECT_EQ(m_ui.Shown().back().caption, "ExportLYR");
}

TEST_F(ArcObjectsComponentTest, DrawingIsProjectedToTheMapsSpatialReference)
{
    CArcObjectsView& view = CArcObjectsView::Instance();
    CAOCADFileLayerInfo info = FileInfo<CAOCADFileLayerInfo>(m_drawing);
    // FileInfo switched this off. Without it the reference string set next would not be used to
    // project the drawing.
    info.SetUseSpatialReference(TRUE);
    info.SetSpatialReferenceString("EPSG:32631");
    CArcObjectsLayer drawing;
    ASSERT_TRUE(view.AddLayer(info, drawing));
    EXPECT_NE(view.GetLayerSpatialReferenceString(drawing).Find("UTM"), -1);
    // From here on extents are given in degrees instead of the drawing's metres.
    view.SetMapSpatialReferenceString(view.GetWGS84SpatialReferenceString());
    double a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(view.GetLayerExtents(drawing, a, b, c, d, ""));
    // 499 km west of 3 degrees east, just north of the equator.
    EXPECT_NEAR(d, -1.49, 0.02);
    EXPECT_GT(c, d);
    // The lowest line is at y = 520 metres, and a degree of latitude is about 110.6 km: 520 /
    // 110600 is roughly 0.0047.
    EXPECT_NEAR(a, 0.0047, 0.001);
    bool projected = true;
    // The unit is that of the drawing's own reference, so it remains metre although the map is now
    // in degrees.
    EXPECT_EQ(view.GetLayerLinearUnitName(drawing, "", projected), "metre");
    EXPECT_TRUE(projected);
}

// Adds a GeoPackage that plays the ArcSDE database, with a single well at the centre of m_map. The
// connection settings carry no password, so each test decides where it comes from.
class ArcObjectsSDELayerTest : public ArcObjectsComponentTest
{
protected:
    ArcObjectsSDELayerTest()
    {
        mo::RegisterMapObjects();
        m_geoPackage = m_folder / "gis.gpkg";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        std::unique_ptr<GDALDataset> dataset(driver->Create(m_geoPackage.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* layer = dataset->CreateLayer("WELLS", nullptr, wkbPoint, nullptr);
        OGRFieldDefn name("UWI", OFTString);
        layer->CreateField(&name);
        OGRFieldDefn depth("DEPTH", OFTReal);
        layer->CreateField(&depth);
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("UWI", "4711");
        feature.SetField("DEPTH", 1200.0);
        OGRPoint point(1100, 550);
        feature.SetGeometry(&point);
        EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        // Closed first, so that the table is on disk before AddSDEUser and the server use the same
        // file.
        dataset.reset();
        EXPECT_TRUE(mo::AddSDEUser(m_geoPackage, "scott", "tiger"));
        mo::RegisterSDEServer("gis1", "5151", m_geoPackage);
        // The password cache is shared by the process. It is emptied here and in the destructor so
        // that one test's entry cannot let another one log in.
        CSDEConnectionUNPasswordMap::Instance().RemoveAll();
        m_info.LayerName("WELLS");
        m_info.SetUseSpatialReference(FALSE);
        CSDEConnectionInfo settings;
        // The server is registered as plain gis1, while the settings name it with the sde91:
        // prefix.
        settings.SetServer("sde91:gis1");
        settings.SetInstance("5151");
        settings.SetUser("scott");
        m_info.SetConnectionInfo(&settings);
    }
    ~ArcObjectsSDELayerTest() override
    {
        mo::UnregisterSDEServer("gis1", "5151");
        CSDEConnectionUNPasswordMap::Instance().RemoveAll();
    }

    std::string m_geoPackage;
    CAOSDELayerInfo m_info;
};

TEST_F(ArcObjectsSDELayerTest, PasswordComesFromTheCacheAndTheLayerDrawsAndIdentifies)
{
    // The cache is keyed by the display name built from the connection, so the key is taken from
    // the very settings the layer will use.
    CSDEConnectionUNPasswordMap::Instance().SetAt(m_info.GetConnectionInfo()->GetDisplayName(0),
                                                  CSDEUserNamePassword("scott", "tiger"));
    CArcObjectsView& view = CArcObjectsView::Instance();
    CArcObjectsLayer wells;
    ASSERT_TRUE(view.AddLayer(m_info, wells));
    EXPECT_TRUE(m_ui.Shown().empty()) << "no prompt: the cache had the password";
    EXPECT_EQ(view.GetLayerName(wells), "WELLS");
    EXPECT_EQ(view.GetLayerPrimaryDisplayField(wells), "UWI");

    Surface surface;
    view.Draw(surface.dc, &m_device, m_map);
    // (100, 50) is the well at (1100, 550). Any colour but the white background will do, as the
    // marker's own colour is not fixed here.
    EXPECT_NE(surface.At(100, 50), 0xFFFFFFu) << "the well's marker";

    // A box reaching 10 units to each side of the well.
    ASSERT_TRUE(view.GenerateIdentifyResults(1090, 540, 1110, 560));
    CStringArray layers, features, names, values;
    ASSERT_TRUE(view.GetIdentifyLayerNames(layers));
    ASSERT_EQ(layers.GetSize(), 1);
    ASSERT_TRUE(view.GetIdentifyFeatureNames(features, layers[0]));
    ASSERT_EQ(features.GetSize(), 1);
    // The feature goes by the value of its primary display field, UWI, and that name is also the
    // key for reading its fields.
    EXPECT_EQ(features[0], "4711");
    ASSERT_TRUE(view.GetIdentifyFieldNameValues(names, values, layers[0], features[0]));
    EXPECT_EQ(names[1], "DEPTH");
    // Stored as the real number 1200.0 but shown without decimals.
    EXPECT_EQ(values[1], "1200");

    view.SetLayerMapTips(wells, true);
    // The point is one unit off the well in x and y, within the tolerance of 5. The next one is
    // 200 units away and finds nothing.
    EXPECT_EQ(view.GetLayerMapTipText(wells, 1101, 551, 5), "4711");
    EXPECT_EQ(view.GetMapTipText(1300, 551, 5), "");
}

TEST_F(ArcObjectsSDELayerTest, WrongPasswordLeavesAnInvalidLayer)
{
    // Works on a copy, which is then handed back through SetConnectionInfo. The cache is empty
    // here, so it offers no other password.
    CSDEConnectionInfo settings = *m_info.GetConnectionInfo();
    settings.SetPassword("wrong");
    m_info.SetConnectionInfo(&settings);
    CArcObjectsLayer wells;
    EXPECT_FALSE(CArcObjectsView::Instance().AddLayer(m_info, wells));
    EXPECT_EQ(m_ui.CountContaining("The Data Source for the layer WELLS is invalid."), 1u);
}

} // namespace

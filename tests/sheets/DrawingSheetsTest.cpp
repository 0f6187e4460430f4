// Image and CAD drawing sheets over fixtures the tests write with GDAL: a small DXF drawing and
// small rasters with world files.
#include "SheetFixture.h"

#include "formats/DataConnection.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoRendererObjects.h"
#include "platform/win/Window.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/FileDialog.h"
#include "sheets/CADFileInfo.h"
#include "sheets/CADTextSheet.h"
#include "sheets/ImageFileInfo.h"
#include "sheets/ImageSheet.h"
#include "siblings/entivel/Symbology.h"
#include "support/ScriptedUI.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// Key passed to CopyEntityDesc wherever a test needs an entity description. The same key serves
// line, area, point and text sheets, because the kind of sheet is chosen separately through the
// SheetType.
constexpr DWORD kLines = MakeEntityTypeKey(10, 2);

// A DXF drawing: two hatched areas, three lines, one point and three texts (one of them "id"),
// on the layers "Roads", "Wells" and "Notes".
void WriteDrawing(const std::string& path)
{
    // ASSERT macros return only from the function they stand in, so this writer must return void,
    // and a failure here marks the test failed while the caller still runs on.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("DXF");
    ASSERT_NE(driver, nullptr);
    // DXF is a vector format, hence the zero size, zero bands and unknown pixel type. The file is
    // finished when the unique_ptr closes the dataset at the end of the function, so nothing may
    // read the drawing before this returns.
    std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_NE(dataset, nullptr);
    // One layer of unknown geometry type takes polygons, lines and points side by side. The
    // drawing's own layer names are set per feature through the "Layer" field.
    OGRLayer* layer = dataset->CreateLayer("entities", nullptr, wkbUnknown, nullptr);
    ASSERT_NE(layer, nullptr);
    // Adds one entity from its WKT. An ASSERT failing in here leaves just the lambda, so the
    // entities after it are still attempted.
    auto add = [&](const char* wkt, const char* layerName, const char* style) {
        OGRFeature feature(layer->GetLayerDefn());
        OGRGeometry* geometry = nullptr;
        ASSERT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE);
        // The feature takes ownership of the geometry, so it must not be freed here.
        feature.SetGeometryDirectly(geometry);
        feature.SetField("Layer", layerName);
        if (style)
            feature.SetStyleString(style);
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    };
    // The coordinates in this list feed the expected extents and counts of the tests below. The
    // two polygons together span x 0 to 30 and y 0 to 40; changing a vertex means changing those
    // expectations too.
    add("POLYGON ((0 0,10 0,10 10,0 10,0 0))", "Roads", "BRUSH(fc:#ff0000)");
    add("POLYGON ((20 20,30 20,30 40,20 20))", "Roads", "BRUSH(fc:#00ff00)");
    // The three lines together span x -5 to 50 and y -5 to 60. The left and bottom edges come from
    // the line on "Wells", the right and top ones from the two on "Roads".
    add("LINESTRING (0 0,50 0)", "Roads", "PEN(c:#ff0000)");
    add("LINESTRING (0 5,0 60)", "Roads", nullptr);
    add("LINESTRING (-5 -5,5 5,8 2)", "Wells", nullptr);
    add("POINT (100 200)", "Wells", nullptr);
    // Texts are points carrying a LABEL style. The size "5g" is in ground units and comes back as
    // a Height of 5, and the order of the texts decides the order of the colours in the text
    // table.
    add("POINT (10 10)", "Notes", "LABEL(f:\"Arial\",t:\"ABCD\",s:5g,c:#0000ff)");
    add("POINT (20 30)", "Notes", "LABEL(f:\"Arial\",t:\"Well-7\",s:2g,c:#00ffff)");
    add("POINT (40 40)", "Notes", "LABEL(f:\"Arial\",t:\"id\",s:2g,c:#ff0000)");
}

// A grey GeoTIFF or PNG of width x height pixels, written without georeferencing of its own.
void WriteRaster(const std::string& path, const char* format, int width, int height)
{
    GDALAllRegister();
    // The raster is built in memory first and then copied, because the PNG driver can only write a
    // file by CreateCopy.
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    std::unique_ptr<GDALDataset> source(memory->Create("", width, height, 1, GDT_Byte, nullptr));
    // Widening before the multiplication keeps the byte count out of int arithmetic. The value 128
    // is what the map control test later expects to read back as RGB(128, 128, 128).
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height, 128);
    ASSERT_EQ(source->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, width, height, pixels.data(), width, height,
                                                  GDT_Byte, 0, 0, nullptr),
              CE_None);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format);
    // The baseline profile keeps GeoTIFF tags out of the file, so a position can come only from a
    // world file. The list must end with a null pointer, and it is passed only for GTiff because
    // it is an option of that driver.
    const char* options[] = {"PROFILE=BASELINE", nullptr};
    std::unique_ptr<GDALDataset> copy(driver->CreateCopy(path.c_str(), source.get(), FALSE,
                                                         std::string(format) == "GTiff" ? const_cast<char**>(options) : nullptr,
                                                         nullptr, nullptr));
    // The copy is flushed and closed when it is destroyed on return, so the image is complete once
    // this function has ended.
    ASSERT_NE(copy, nullptr);
}

// A world file putting the upper left pixel's centre at (x, y) with square pixels of size.
void WriteWorldFile(const std::string& path, double x, double y, double size)
{
    // The six lines are x size, two rotations, negative y size, then x and y of the centre. The
    // temporary stream closes at the end of the statement, so the file can be read at once.
    // Default precision is six significant digits: 2000.5 is kept, but 12000.55 would be rounded.
    std::ofstream(path) << size << "\n0\n0\n" << -size << "\n" << x << "\n" << y << "\n";
}

std::unique_ptr<CEntityDesc> LineDesc(int style)
{
    // The returned pointer owns the description, and the caller has to keep it for as long as it
    // passes the raw pointer to a sheet.
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(kLines));
    desc->AddRendererSupport(1);
    // Colours are COLORREF values, 0x00BBGGRR, so 0x0000FF is red. The width of 3 and this red are
    // checked again in the renderer test, where the red also turns up as the outline of areas.
    CLineDesc line(style, 0x0000FF, 3);
    desc->GetDefaultSymbol()->SetLineDesc(&line);
    return desc;
}

/// A layer document on a folder holding the drawing site.dxf.
struct Drawing
{
    // The folder is declared ahead of the document because the document is built from its path.
    // Destruction runs in reverse, so the document goes before its folder does.
    ScopedTempFolder folder;
    TestDoc doc{folder.String()};
    CString name = "site.dxf";
    Drawing()
    {
        // Registration comes first so that the map objects are available by the time a sheet is
        // opened.
        mo::RegisterMapObjects();
        WriteDrawing(folder / "site.dxf");
    }
    // Makes a sheet from a full path: the group name is derived first and then handed to Create.
    // The sheet is not opened yet; callers still run CreateFiles and AccessFiles. Its pointer to
    // the document means that the Drawing has to outlive it. The checks are EXPECT because ASSERT
    // needs a void function.
    template <class SheetT>
    std::unique_ptr<SheetT> Sheet(CEntityDesc* desc, SheetType type)
    {
        auto sheet = std::make_unique<SheetT>();
        sheet->SetDocument(&doc);
        const CString group = sheet->MakeObjectGroupName(type, desc, (folder / "site.dxf").c_str());
        EXPECT_EQ(group, "site.dxf");
        EXPECT_TRUE(sheet->Create(folder.String().c_str(), group, nullptr, type));
        return sheet;
    }
};

} // namespace

TEST(CADFileInfo, CountsAndExtentsPerKind)
{
    Drawing drawing;
    CCADFileInfo info;
    CString folder = drawing.folder.String().c_str();
    // Asking for a count before Connect is allowed and gives 0.
    EXPECT_EQ(info.GetRecordCount(stCADLine), 0);
    ASSERT_EQ(info.Connect(folder, drawing.name), 0);
    EXPECT_EQ(info.GetCADFile(), CString((drawing.folder / "site.dxf").c_str()));

    struct Case
    {
        SheetType type;
        long count;
    };
    // Any sheet type that names no other kind counts lines.
    for (const Case& c : {Case{stCADArea, 2}, Case{stCADLine, 3}, Case{stCADPoint, 1}, Case{stCADText, 3},
                          Case{stExternal, 3}})
        EXPECT_EQ(info.GetRecordCount(c.type), c.count) << c.type;

    struct Extent
    {
        int featureType;
        double top, bottom, right, left;
    };
    // Rows list top, bottom, right, left, in the argument order of GetExtents. A single point
    // gives a box of no size, (100, 200) on both corners, which shows that the texts at (10 10),
    // (20 30) and (40 40) are not taken as points. Feature type 7 answers with the same box as 0.
    for (const Extent& e : {Extent{0, 40, 0, 30, 0}, Extent{7, 40, 0, 30, 0}, Extent{1, 60, -5, 50, -5},
                            Extent{2, 200, 200, 100, 100}}) {
        // Reset for each row, so that a call that leaves its outputs alone can't pass on the
        // values of the row before.
        double top = 0, bottom = 0, right = 0, left = 0;
        ASSERT_EQ(info.GetExtents(top, bottom, right, left, e.featureType), 0) << e.featureType;
        EXPECT_DOUBLE_EQ(top, e.top) << e.featureType;
        EXPECT_DOUBLE_EQ(bottom, e.bottom) << e.featureType;
        EXPECT_DOUBLE_EQ(right, e.right) << e.featureType;
        EXPECT_DOUBLE_EQ(left, e.left) << e.featureType;
    }

    // A copy holds references of its own: both can disconnect and be destroyed.
    {
        // One copy is destroyed while still connected, the other is disconnected by hand. The
        // GetExtents call after this block then shows that the original's connection survived
        // both.
        CCADFileInfo copy(info);
        EXPECT_TRUE(copy.IsConnected());
        CCADFileInfo assigned;
        assigned = copy;
        EXPECT_EQ(assigned.Disconnect(), 0);
    }
    double top = 0, bottom = 0, right = 0, left = 0;
    EXPECT_EQ(info.GetExtents(top, bottom, right, left, 0), 0);
    EXPECT_EQ(info.Disconnect(), 0);
    // Disconnecting twice is harmless and also returns 0, so callers need not track whether they
    // have done it.
    EXPECT_EQ(info.Disconnect(), 0);
    EXPECT_EQ(info.GetExtents(top, bottom, right, left, 0), E_FAIL);
    // The counts of the last connection stay.
    EXPECT_EQ(info.GetRecordCount(stCADArea), 2);
}

TEST(CADFileInfo, Extensions)
{
    struct Case
    {
        const char* ext;
        bool cad;
    };
    // Case is ignored, but the extension must come without its dot: "Dwg" passes and ".dxf" does
    // not. An empty extension is not a drawing.
    for (const Case& c : {Case{"DXF", true}, Case{"dgn", true}, Case{"Dwg", true}, Case{".dxf", false},
                          Case{"shp", false}, Case{"", false}}) {
        CString ext = c.ext;
        EXPECT_EQ(CCADFileInfo::IsThisACADExtension(ext), c.cad) << c.ext;
    }
}

TEST(CADSheets, OpenExtentsAndSearches)
{
    Drawing drawing;
    auto desc = LineDesc(7);
    auto sheet = drawing.Sheet<CCADLineSheet>(desc.get(), stCADLine);
    // The order used throughout is Create, CreateFiles, AccessFiles. The extents below can be
    // computed only once the drawing is open.
    ASSERT_TRUE(sheet->CreateFiles(desc.get()));
    EXPECT_EQ(sheet->GetDrawingFolder(), CString(drawing.folder.String().c_str()));
    // The database string is the sheet kind's prefix in brackets followed directly by the folder;
    // the drawing's own name is not part of it.
    EXPECT_EQ(sheet->GetOwnConnection()->GetDatabase(), "[CADLine]" + CString(drawing.folder.String().c_str()));
    ASSERT_TRUE(sheet->AccessFiles(mpSheetRead, nullptr));
    ASSERT_TRUE(sheet->RecreateExtents());
    EXPECT_DOUBLE_EQ(sheet->GetMinPt().x, -5);
    // The min point is the upper left corner and the max point the lower right, so min y is 60 and
    // max y is -5. Code that assumes min y is the smaller value would get an inverted box.
    EXPECT_DOUBLE_EQ(sheet->GetMinPt().y, 60);
    EXPECT_DOUBLE_EQ(sheet->GetMaxPt().x, 50);
    EXPECT_DOUBLE_EQ(sheet->GetMaxPt().y, -5);
    // The drawing gives no z range, so min z keeps its huge starting value; either infinity or
    // DBL_MAX is accepted for it.
    EXPECT_TRUE(std::isinf(sheet->GetMinPt().z) || sheet->GetMinPt().z == DBL_MAX);

    // A changed open mode is only recorded.
    EXPECT_TRUE(sheet->AccessFiles(mpSheetWrite, nullptr));
    EXPECT_NE(sheet->GetMapLayerDispatch(), nullptr);

    // The search point (0, 0) lies exactly on the line from (0 0) to (50 0), well within the
    // distance of 100, and still nothing is found: these sheets yield no entities to a search.
    CEntities found;
    tagDPNT2D point{0, 0};
    EXPECT_EQ(sheet->SearchByDistance(nullptr, found, &point, 1, 100.0, ""), 0);
    EXPECT_EQ(sheet->SearchShape(nullptr, found, &point, 1, 5, ""), 0);
    EXPECT_EQ(found.GetCount(), 0);

    // The drawing is never written.
    EXPECT_EQ(fs::directory_iterator(drawing.folder.String()) == fs::directory_iterator(), false);
    // The folder must hold the drawing and nothing else, even after the sheet was opened for
    // reading and then asked for write access.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(drawing.folder.String()))
        ++files;
    EXPECT_EQ(files, 1u);

    // mpSheetNone closes the sheet and drops its map layer, so a layer pointer fetched earlier
    // must not be used after this.
    EXPECT_TRUE(sheet->AccessFiles(mpSheetNone, nullptr));
    EXPECT_EQ(sheet->GetMapLayerDispatch(), nullptr);
}

TEST(CADSheets, DrawingWithoutTheKindDoesNotOpen)
{
    ScopedTempFolder folder;
    TestDoc doc(folder.String());
    mo::RegisterMapObjects();
    {
        // The inner block closes the dataset, and with it completes the file, before a sheet opens
        // the drawing. It holds a single line and no area.
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("DXF");
        std::unique_ptr<GDALDataset> dataset(driver->Create((folder / "empty.dxf").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* layer = dataset->CreateLayer("entities", nullptr, wkbUnknown, nullptr);
        OGRFeature feature(layer->GetLayerDefn());
        // Ownership of the new line passes to the feature, which is why its points are added
        // through GetGeometryRef instead of a pointer kept here.
        feature.SetGeometryDirectly(new OGRLineString());
        feature.GetGeometryRef()->toLineString()->addPoint(0, 0);
        feature.GetGeometryRef()->toLineString()->addPoint(1, 1);
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    CCADAreaSheet areas;
    areas.SetDocument(&doc);
    ASSERT_TRUE(areas.Create(folder.String().c_str(), "empty.dxf", nullptr, stCADArea));
    // An area set with no records opens; a missing drawing does not.
    EXPECT_TRUE(areas.AccessFiles(mpSheetRead, nullptr));
    CCADPointSheet missing;
    missing.SetDocument(&doc);
    // Create accepts a drawing that does not exist, as it only sets up the sheet. The missing file
    // shows up when AccessFiles tries to open it.
    ASSERT_TRUE(missing.Create(folder.String().c_str(), "gone.dxf", nullptr, stCADPoint));
    EXPECT_FALSE(missing.AccessFiles(mpSheetRead, nullptr));
}

TEST(CADSheets, ValueMapRenderers)
{
    Drawing drawing;
    auto symbolOf = [](CSheet& sheet) {
        CMoMapLayer layer(sheet.GetMapLayerDispatch(), FALSE);
        auto* renderer = mo::CMoDispatchObject::As<mo::CMoPropertyBagObject>(layer.GetRenderer());
        return renderer;
    };
    // Line style 5 draws nothing of its own; 7 is drawn solid.
    for (const auto& [style, made, moStyle] : {std::tuple{5, false, 0}, std::tuple{7, true, 0}, std::tuple{2, true, 2}}) {
        auto desc = LineDesc(style);
        auto sheet = drawing.Sheet<CCADLineSheet>(desc.get(), stCADLine);
        ASSERT_TRUE(sheet->CreateFiles(desc.get()));
        // Renderers hang on the map layer, which exists only while the sheet is open, so the call
        // fails before AccessFiles.
        EXPECT_FALSE(sheet->SetupRenderers(nullptr)) << "closed";
        ASSERT_TRUE(sheet->AccessFiles(mpSheetRead, nullptr));
        EXPECT_EQ(sheet->SetupRenderers(nullptr) != 0, made) << style;
        if (!made)
            continue;
        CMoMapLayer layer(sheet->GetMapLayerDispatch(), FALSE);
        // TRUE makes the driver release the renderer's reference when it goes out of scope; the
        // same goes for the symbol drivers below.
        COleDispatchDriver renderer(layer.GetRenderer(), TRUE);
        CString field;
        renderer.GetProperty(1, VT_BSTR, &field);
        EXPECT_EQ(field, "LAYER");
        long symbolType = -1;
        renderer.GetProperty(8, VT_I4, &symbolType);
        EXPECT_EQ(symbolType, 1);
        LPDISPATCH symbolDispatch = nullptr;
        // Property numbers depend on the object. On the renderer, 6 is the symbol and 8 the symbol
        // type; on the symbol, 6 is the width or size and 7 the style.
        renderer.GetProperty(6, VT_DISPATCH, &symbolDispatch);
        COleDispatchDriver symbol(symbolDispatch, TRUE);
        short value = -1;
        symbol.GetProperty(7, VT_I2, &value);
        EXPECT_EQ(value, moStyle) << style;
        symbol.GetProperty(6, VT_I2, &value);
        EXPECT_EQ(value, 3);
    }
    (void)symbolOf;

    // Areas: the fill's style and colour with the line colour as outline; points: the marker.
    auto readSymbol = [](CSheet& sheet, long expectedType) {
        CMoMapLayer layer(sheet.GetMapLayerDispatch(), FALSE);
        COleDispatchDriver renderer(layer.GetRenderer(), TRUE);
        long symbolType = -1;
        renderer.GetProperty(8, VT_I4, &symbolType);
        EXPECT_EQ(symbolType, expectedType);
        LPDISPATCH symbolDispatch = nullptr;
        renderer.GetProperty(6, VT_DISPATCH, &symbolDispatch);
        return COleDispatchDriver(symbolDispatch, TRUE);
    };
    {
        auto desc = LineDesc(0);
        // Fill 40 becomes symbol style 9, as in the FillStyleOf table further down. The fill is
        // green and the line colour red, so a mix-up of fill and outline would show.
        CFillDesc fill(40, 0x00FF00);
        desc->GetDefaultSymbol()->SetFillDesc(&fill);
        auto sheet = drawing.Sheet<CCADAreaSheet>(desc.get(), stCADArea);
        ASSERT_TRUE(sheet->CreateFiles(desc.get()));
        ASSERT_TRUE(sheet->AccessFiles(mpSheetRead, nullptr));
        ASSERT_TRUE(sheet->SetupRenderers(nullptr));
        COleDispatchDriver symbol = readSymbol(*sheet, 2);
        short style = -1;
        long color = 0, outlineColor = 0;
        BOOL outline = FALSE;
        symbol.GetProperty(7, VT_I2, &style);
        symbol.GetProperty(1, VT_I4, &color);
        symbol.GetProperty(3, VT_I4, &outlineColor);
        symbol.GetProperty(4, VT_BOOL, &outline);
        EXPECT_EQ(style, 9);
        EXPECT_EQ(color, 0x00FF00);
        EXPECT_EQ(outlineColor, 0x0000FF);
        EXPECT_TRUE(outline);
    }
    {
        std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(kLines));
        desc->AddRendererSupport(1);
        CMarkerDesc marker(4);
        desc->GetDefaultSymbol()->SetCenterPtSymDesc(&marker);
        // All three bytes of this colour differ, so swapping red and blue, which would give
        // 0x563412, could not go unnoticed.
        desc->GetDefaultSymbol()->SetDefaultColor(0x123456);
        auto sheet = drawing.Sheet<CCADPointSheet>(desc.get(), stCADPoint);
        ASSERT_TRUE(sheet->CreateFiles(desc.get()));
        ASSERT_TRUE(sheet->AccessFiles(mpSheetRead, nullptr));
        ASSERT_TRUE(sheet->SetupRenderers(nullptr));
        COleDispatchDriver symbol = readSymbol(*sheet, 0);
        short style = -1, size = 0;
        long color = 0;
        symbol.GetProperty(7, VT_I2, &style);
        symbol.GetProperty(6, VT_I2, &size);
        symbol.GetProperty(1, VT_I4, &color);
        EXPECT_EQ(style, 3);
        // The test sets no size, so 6 is what a point symbol gets by itself.
        EXPECT_EQ(size, 6);
        EXPECT_EQ(color, 0x123456);
    }

    struct FillCase
    {
        int fill;
        short style;
    };
    // Fill 100 maps to 0, and the numbers above it go up in step: 101 gives 2 and 106 gives 7. The
    // values 0 and 202 both end up at 1, as 55 does.
    for (const FillCase& c : {FillCase{10, 8}, FillCase{40, 9}, FillCase{55, 1}, FillCase{90, 10}, FillCase{100, 0},
                              FillCase{101, 2}, FillCase{106, 7}, FillCase{0, 1}, FillCase{202, 1}})
        EXPECT_EQ(CCADBaseSheet::FillStyleOf(c.fill), c.style) << c.fill;
    struct MarkerCase
    {
        int marker;
        short style;
    };
    // The mapping is not one to one: markers 6 and 9 share style 2, and 0 and 5 come out as 0.
    for (const MarkerCase& c : {MarkerCase{1, 1}, MarkerCase{4, 3}, MarkerCase{6, 2}, MarkerCase{9, 2},
                                MarkerCase{0, 0}, MarkerCase{5, 0}})
        EXPECT_EQ(CCADBaseSheet::MarkerStyleOf(c.marker), c.style) << c.marker;
}

TEST(CADSheets, RebasedFolders)
{
    struct Case
    {
        const char* stored;
        const char* project;
        const char* rebased;
    };
    // The last two folder names are hung under the project: "/old/layers/roads" keeps
    // "/layers/roads" and becomes "/new/layers/roads". Backslashes turn into slashes, a slash at
    // the end of the project is not doubled, and one at the end of the stored folder is kept but
    // not counted as a separator.
    const Case cases[] = {
        {"/old/layers/roads", "/new", "/new/layers/roads"},
        {"\\old\\layers\\roads", "/new/", "/new/layers/roads"},
        {"roads", "/new", "/new/roads"},           // fewer than two separators: the whole folder
        {"/old/layers/roads", "", "/old/layers/roads"},  // no project: unchanged
        {"/layers/roads/", "/new", "/new/layers/roads/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCADBaseSheet::RebaseFolder(c.stored, c.project), CString(c.rebased)) << c.stored;
    // A folder read in its own project keeps its form.
    ScopedTempFolder project;
    fs::create_directories(project / "layers/roads");
    const CString inside = (project / "layers/roads").c_str();
    EXPECT_EQ(CCADBaseSheet::RebaseFolder(inside, project.String().c_str()), inside);
}

TEST(CADTextSheet, TextTableColoursAndHeights)
{
    Drawing drawing;
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(kLines));
    auto sheet = drawing.Sheet<CCADTextSheet>(desc.get(), stCADText);
    // Unlike the line sheet, which leaves the folder as it was, a text sheet writes a shapefile
    // beside the drawing here. Its name is the group name with the dot replaced by an underscore,
    // plus "_TLUT".
    ASSERT_TRUE(sheet->CreateFiles(desc.get()));
    EXPECT_EQ(sheet->GetTextTableName(), "site_dxf_TLUT");
    EXPECT_TRUE(fs::exists(drawing.folder / "site_dxf_TLUT.shp"));
    // Blue (5) then cyan (4); "id" is left out.
    ASSERT_EQ(sheet->GetColorTable().size(), 2u);
    EXPECT_EQ(sheet->GetColorTable()[0].color, 0xFF00FF);
    EXPECT_EQ(sheet->GetColorTable()[1].color, 0xFF0000);

    ASSERT_TRUE(sheet->AccessFiles(mpSheetRead, nullptr));
    CMoMapLayer layer(sheet->GetMapLayerDispatch(), FALSE);
    CMoRecordsetEx records(layer.GetRecords());
    // The drawing holds three texts, and CCADFileInfo counts all three, but the table has two rows
    // because "id" is dropped while it is built.
    EXPECT_EQ(records.GetCount(), 2);
    records.MoveFirst();
    std::vector<std::pair<std::string, long>> rows;
    while (!records.GetEOF()) {
        CString text;
        long height = 0, index = -1;
        records.GetValue("Text", text);
        records.GetValue("Height", height);
        records.GetValue("ColorIndex", index);
        rows.emplace_back(std::string(text) + "/" + std::to_string(height), index);
        records.MoveNext();
    }
    // Each row joins text and height, paired with an index into the colour table: "ABCD" points at
    // entry 0 and "Well-7" at entry 1. The comparison also fixes the order of the rows, which
    // follows the drawing.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, long>>{{"ABCD/5", 0}, {"Well-7/2", 1}}));

    ASSERT_TRUE(sheet->SetupRenderers(nullptr));
    COleDispatchDriver renderer(layer.GetRenderer(), TRUE);
    short count = 0;
    // One value per entry of the colour table. Property 17 takes an index, so asking for 1 gives
    // the second symbol, whose colour must equal the table's entry 1.
    renderer.GetProperty(16, VT_I2, &count);
    EXPECT_EQ(count, 2);
    LPDISPATCH symbolDispatch = nullptr;
    renderer.InvokeHelper(17, DISPATCH_PROPERTYGET, VT_DISPATCH, &symbolDispatch, VTS_I2, static_cast<short>(1));
    COleDispatchDriver symbol(symbolDispatch, TRUE);
    long color = 0;
    symbol.GetProperty(1, VT_I4, &color);
    EXPECT_EQ(color, 0xFF0000);

    // Building again replaces the table and keeps the palette's indices.
    EXPECT_TRUE(sheet->BuildTextTable());
    EXPECT_EQ(sheet->GetColorTable().size(), 2u);

    // A loaded group finds its table by name; a table deleted by hand does not open.
    ASSERT_TRUE(sheet->AccessFiles(mpSheetNone, nullptr));
    ASSERT_TRUE(sheet->AccessFiles(mpSheetRead, nullptr));
    EXPECT_NE(sheet->GetMapLayerDispatch(), nullptr);
    ASSERT_TRUE(sheet->AccessFiles(mpSheetNone, nullptr));
    // The three files make up one shapefile, so all have to go. AccessFiles does not rebuild a
    // missing table; CreateFiles or BuildTextTable has to do that.
    for (const char* extension : {".shp", ".shx", ".dbf"})
        fs::remove(drawing.folder / (std::string("site_dxf_TLUT") + extension));
    EXPECT_FALSE(sheet->AccessFiles(mpSheetRead, nullptr));
}

TEST(CADTextSheet, ColourTable)
{
    struct Case
    {
        long cad;
        COLORREF color;
    };
    // Values are 0x00BBGGRR, so CAD colour 1 is red and 2 is yellow. Numbers 4 and 6 give the same
    // colour, and 8 and 0 both give the grey 0x808080.
    for (const Case& c : {Case{1, 0x0000FF}, Case{2, 0x00FFFF}, Case{3, 0x00FF00}, Case{4, 0xFF0000}, Case{5, 0xFF00FF},
                          Case{6, 0xFF0000}, Case{7, 0x000000}, Case{10, 0x0080FF}, Case{8, 0x808080}, Case{0, 0x808080}})
        EXPECT_EQ(CCADTextSheet::ColorOfCADColor(c.cad), c.color) << c.cad;

    CCADTextSheet sheet;
    // Looking up an unknown colour appends it and returns its new index; a known one returns the
    // index it already has. An index depends on the order of first use, so the order of these
    // calls matters.
    EXPECT_EQ(sheet.IndexOfColor(0x00FF00), 0);
    EXPECT_EQ(sheet.IndexOfColor(0x0000FF), 1);
    EXPECT_EQ(sheet.IndexOfColor(0x00FF00), 0);
    EXPECT_EQ(sheet.ColorOfIndex(1), 0x0000FF);
    // An index past the end gives -1, which callers must check before using the result as a
    // colour.
    EXPECT_EQ(sheet.ColorOfIndex(2), -1);
}

TEST(CADTextSheet, RecordRoundTripAndUntaggedTable)
{
    ScopedTempFolder folder;
    CCADTextSheet sheet;
    sheet.Create(folder.String().c_str(), "a.dxf", nullptr, stCADText);
    // Two entries are added in a known order, so that the loaded sheet can be checked for both the
    // size of the table and the position of each colour.
    sheet.IndexOfColor(0x00FF00);
    sheet.IndexOfColor(0x0000FF);
    const std::string path = folder / "record.bin";
    {
        // The archive is declared after the file, so it is destroyed first and flushes into a file
        // that is still open. The block has to end before the same path is opened for reading.
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        ASSERT_TRUE(sheet.SerializeSheet(ar, nullptr, folder.String().c_str()));
    }
    CCADTextSheet loaded;
    {
        CFile file(path.c_str(), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        ASSERT_TRUE(loaded.SerializeSheet(ar, nullptr, folder.String().c_str()));
    }
    EXPECT_EQ(loaded.GetColorTable().size(), 2u);
    EXPECT_EQ(loaded.ColorOfIndex(1), 0x0000FF);
    EXPECT_EQ(loaded.GetPrefix(), "[CADText]");
    EXPECT_EQ(loaded.GetGroupName(), "a.dxf");

    // A table written without its tag: one word (the count) before the entries.
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        // Archives carry no field names, so the sequence must match what loading reads: the table
        // name, the count 1, then the entry's index 0 and its colour 0x123456.
        ar << 1 << CString("b_dxf_TLUT") << 1 << 0 << static_cast<int>(0x123456);
        ar << 1 << CString("/x/y/z") << CString("[CADText]") << CString("");
        CCADTextSheet plain;
        plain.Create(folder.String().c_str(), "b.dxf", nullptr, stCADText);
        // The qualified call bypasses the override and writes only the base sheet's part, after
        // the fields written by hand above.
        plain.CSheet::SerializeSheet(ar, nullptr, folder.String().c_str());
    }
    CCADTextSheet untagged;
    {
        CFile file(path.c_str(), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        ASSERT_TRUE(untagged.SerializeSheet(ar, nullptr, folder.String().c_str()));
    }
    EXPECT_EQ(untagged.GetTextTableName(), "b_dxf_TLUT");
    ASSERT_EQ(untagged.GetColorTable().size(), 1u);
    EXPECT_EQ(untagged.ColorOfIndex(0), 0x123456);
}

TEST(ImageFileInfo, WorldFileExtensions)
{
    struct Case
    {
        const char* ext;
        std::vector<const char*> candidates;
    };
    // The order of candidates counts, as the vectors are compared element by element. Results are
    // in lower case, and in most rows one candidate is the first and last letter plus "w": ".bil"
    // gives ".blw" and ".tiff" gives ".tfw".
    const Case cases[] = {
        {".bil", {".blw"}},          {".BMP", {".bpw", ".bmpw"}},  {".dib", {".bpw", ".bmpw"}},
        {".tiff", {".tfw"}},         {".gis", {".lnw", ".gsw"}},   {".jpg", {".jgw"}},
        {".jp2", {".j2w"}},          {".ras", {".rsw", ".snw"}},   {".svf", {".sfw"}},
        {".jpeg", {".jew", ".jgw"}}, {".img", {".imw", ".igw"}},   {".png", {".pnw", ".pgw"}},
    };
    for (const Case& c : cases) {
        // Converting to CString makes the comparison go by text; the raw pointers would compare by
        // address.
        std::vector<CString> expected(c.candidates.begin(), c.candidates.end());
        EXPECT_EQ(CImageFileInfo::WorldFileExtensionsOf(c.ext), expected) << c.ext;
    }
    struct ExtCase
    {
        const char* ext;
        bool image;
    };
    // This check takes the extension without its dot, whereas WorldFileExtensionsOf above takes it
    // with the dot.
    for (const ExtCase& c : {ExtCase{"TIF", true}, ExtCase{"l", true}, ExtCase{"jpeg", true}, ExtCase{"JPEG", true},
                             ExtCase{".tif", false}, ExtCase{"png", false}, ExtCase{"jp2", true}}) {
        CString ext = c.ext;
        EXPECT_EQ(CImageFileInfo::IsThisAnImageExtension(ext), c.image) << c.ext;
    }
    // The dialog filter: pairs of NUL-ended strings, then two more NULs.
    EXPECT_EQ(g_strImageFileFilter.Left(16), CString("All Image Files\0", 16));
    const std::string filter(g_strImageFileFilter.GetString(), g_strImageFileFilter.GetLength());
    // The 42 NULs are 20 pairs of label and pattern, each string with its own terminator, plus the
    // two at the end. Adding a file type to the filter raises this number by two.
    EXPECT_EQ(std::count(filter.begin(), filter.end(), '\0'), 42);
    EXPECT_EQ(filter.substr(filter.size() - 6), std::string("*.*\0\0\0", 6));
}

TEST(ImageFileInfo, WorldFilesAndExtent)
{
    ScopedTempFolder folder;
    mo::RegisterMapObjects();
    WriteRaster(folder / "a.png", "PNG", 20, 10);
    CString path = (folder / "a.png").c_str();
    {
        // Catches the message box, so that its text can be checked and the test does not wait for
        // a user.
        ScopedScriptedUI ui;
        CImageFileInfo info;
        // A required world file that is missing is reported as missing.
        EXPECT_FALSE(info.CreateFromFile(path));
        EXPECT_FALSE(info.IsThereACompanionWorldFile());
        ASSERT_EQ(ui.Texts().size(), 1u);
        EXPECT_NE(ui.Texts()[0].find("Expected to find a World File of type \".pnw\" or \".pgw\""), std::string::npos);
        EXPECT_NE(ui.Texts()[0].find(std::string(path)), std::string::npos);
    }
    WriteWorldFile(folder / "a.pgw", 1000.5, 2000.5, 1.0);
    CImageFileInfo info;
    // ".pgw" is the second candidate for a PNG; it is found because no "a.pnw" exists.
    ASSERT_TRUE(info.CreateFromFile(path));
    EXPECT_TRUE(info.IsThereACompanionWorldFile());
    EXPECT_EQ(info.GetCompanionWorldFilename(), "a.pgw");
    EXPECT_EQ(info.GetMainImageFile(), path);

    CString dir = folder.String().c_str();
    CString name = "a.png";
    double top = 0, bottom = 0, right = 0, left = 0;
    // CreateFromFile only settles the file names. The extent needs Connect as well, and until then
    // the call fails.
    EXPECT_EQ(info.GetExtents(top, bottom, right, left), E_FAIL);
    ASSERT_EQ(info.Connect(dir, name), 0);
    EXPECT_EQ(info.Connect(dir, name), 0);
    ASSERT_EQ(info.GetExtents(top, bottom, right, left), 0);
    // The world file gives the centre of the first pixel, so the edges lie half a pixel out: left
    // is 1000.5 - 0.5 = 1000 and top 2000.5 + 0.5 = 2001. With 20 x 10 pixels of size 1, right is
    // 1020 and bottom 1991.
    EXPECT_DOUBLE_EQ(left, 1000.0);
    EXPECT_DOUBLE_EQ(top, 2001.0);
    EXPECT_DOUBLE_EQ(right, 1020.0);
    EXPECT_DOUBLE_EQ(bottom, 1991.0);
    {
        // The copy is destroyed while connected; the GetExtents call after the block shows that
        // the original keeps its own connection.
        CImageFileInfo copy = info;
        EXPECT_TRUE(copy.IsConnected());
    }
    EXPECT_EQ(info.GetExtents(top, bottom, right, left), 0);
    EXPECT_EQ(info.Disconnect(), 0);
    EXPECT_EQ(info.Disconnect(), 0);

    // A .tif needs no world file; a damaged image is reported and not connected.
    WriteRaster(folder / "b.tif", "GTiff", 4, 4);
    CString tif = (folder / "b.tif").c_str();
    CImageFileInfo tiff;
    EXPECT_TRUE(tiff.CreateFromFile(tif));
    EXPECT_FALSE(tiff.IsThereACompanionWorldFile());
    std::ofstream(folder / "c.tif") << "not an image";
    ScopedScriptedUI ui;
    CImageFileInfo damaged;
    CString damagedName = "c.tif";
    EXPECT_EQ(damaged.Connect(dir, damagedName), E_FAIL);
    EXPECT_FALSE(damaged.IsConnected());
    EXPECT_EQ(ui.CountContaining("Unable to open image file, or file is damaged."), 1u);
}

TEST(ImageSheet, InsideOrOutsideTheDataFolder)
{
    ScopedTempFolder root;
    fs::create_directories(root / "layer/sub");
    fs::create_directories(root / "layer2");
    const std::string folder = root / "layer";
    struct Case
    {
        std::string image;
        bool external;
        std::string stored;
    };
    // Only an image directly in the data folder is internal and stored by its bare name; one in a
    // subfolder keeps its full path. "layer2" begins with the same letters as "layer", so
    // comparing path prefixes as plain text would wrongly take it as inside. None of the images
    // exist: the decision rests on the path alone.
    const Case cases[] = {
        {folder + "/photo.tif", false, "photo.tif"},
        {folder + "/./photo.tif", false, "photo.tif"},
        {folder + "/sub/photo.tif", true, folder + "/sub/photo.tif"},
        {root / "layer2/photo.tif", true, root / "layer2/photo.tif"},
        {root / "photo.tif", true, root / "photo.tif"},
    };
    for (const Case& c : cases) {
        // The result must not depend on whether the data folder ends in a slash.
        for (const std::string& dataFolder : {folder, folder + "/"}) {
            CImageSheet sheet;
            ASSERT_TRUE(sheet.SetImagePath(dataFolder.c_str(), c.image.c_str())) << c.image;
            EXPECT_EQ(sheet.IsExternal(), c.external) << c.image;
            EXPECT_EQ(sheet.GetImage(), CString(c.stored.c_str())) << c.image;
        }
    }
    CImageSheet empty;
    // A path that ends in a slash names no file, so Create refuses it.
    EXPECT_FALSE(empty.Create(folder.c_str(), (folder + "/").c_str(), nullptr, stImage));
}

TEST(ImageSheet, OpensDrawsBehindAndDeletesOnlyItsOwnFiles)
{
    ScopedTempFolder folder;
    TestDoc doc(folder.String());
    mo::RegisterMapObjects();
    WriteRaster(folder / "photo.tif", "GTiff", 8, 4);
    WriteWorldFile(folder / "photo.tfw", 10.5, 20.5, 1.0);
    std::ofstream(folder / "photo.txt") << "notes";

    CImageSheet sheet;
    sheet.SetDocument(&doc);
    const CString group = sheet.MakeObjectGroupName(stImage, nullptr, (folder / "photo.tif").c_str());
    ASSERT_TRUE(sheet.Create(folder.String().c_str(), group, nullptr, stImage));
    ASSERT_TRUE(sheet.CreateFiles(nullptr));
    EXPECT_FALSE(sheet.IsExternal());
    ASSERT_TRUE(sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_TRUE(sheet.DrawBehind());
    ASSERT_NE(sheet.GetMapLayerDispatch(), nullptr);
    ASSERT_TRUE(sheet.RecreateExtents());
    // The first pixel's centre is (10.5, 20.5), so the upper left corner is (10, 21). Eight pixels
    // across and four down lead to (18, 17), again with the larger y in the min point.
    EXPECT_DOUBLE_EQ(sheet.GetMinPt().x, 10.0);
    EXPECT_DOUBLE_EQ(sheet.GetMinPt().y, 21.0);
    EXPECT_DOUBLE_EQ(sheet.GetMaxPt().x, 18.0);
    EXPECT_DOUBLE_EQ(sheet.GetMaxPt().y, 17.0);
    // The image is closed before its files are deleted; Windows refuses to remove a file that is
    // held open without delete sharing.
    EXPECT_TRUE(sheet.AccessFiles(mpSheetNone, nullptr));

    // The image goes together with its world file. "photo.txt" shares the base name but is not
    // part of the image, so it must survive.
    ASSERT_TRUE(sheet.DeleteFiles());
    EXPECT_FALSE(fs::exists(folder / "photo.tif"));
    EXPECT_FALSE(fs::exists(folder / "photo.tfw"));
    EXPECT_TRUE(fs::exists(folder / "photo.txt"));

    // An external image is never deleted.
    ScopedTempFolder elsewhere;
    WriteRaster(elsewhere / "far.tif", "GTiff", 2, 2);
    CImageSheet external;
    ASSERT_TRUE(external.Create(folder.String().c_str(), (elsewhere / "far.tif").c_str(), nullptr, stImage));
    EXPECT_TRUE(external.IsExternal());
    // Leaving an external image alone counts as success, so the return value does not tell whether
    // a file was removed.
    EXPECT_TRUE(external.DeleteFiles());
    EXPECT_TRUE(fs::exists(elsewhere / "far.tif"));
}

TEST(ImageSheet, ReopenedAfterTheImageMoved)
{
    ScopedTempFolder folder;
    ScopedTempFolder images;
    mo::RegisterMapObjects();
    WriteRaster(images / "scan.png", "PNG", 4, 4);
    WriteWorldFile(images / "scan.pgw", 0.5, 3.5, 1.0);
    const std::string moved = folder / "scan.png";

    // Both passes share the same image, so each has to put the files back at its end. They differ
    // only in the document's access level.
    for (const mpLayerAccess level : {mpLayerWrite, mpLayerVslRead}) {
        TestDoc doc(folder.String(), level);
        CImageSheet sheet;
        sheet.SetDocument(&doc);
        ASSERT_TRUE(sheet.Create(folder.String().c_str(), (images / "scan.png").c_str(), nullptr, stImage));
        ASSERT_TRUE(sheet.AccessFiles(mpSheetRead, nullptr));
        ASSERT_TRUE(sheet.AccessFiles(mpSheetNone, nullptr));

        // The image moves into the data folder; the user browses for it.
        fs::rename(images / "scan.png", moved);
        // The world file has to move along, because a PNG without one is refused.
        fs::rename(images / "scan.pgw", folder / "scan.pgw");
        // Clears what an earlier step or pass may have left, so that the check on "Layer.vsl"
        // below sees only what this opening writes. Removing a file that does not exist is no
        // error here.
        fs::remove(folder / "Layer.vsl");
        ScopedScriptedUI ui;
        // The answers must be in place before AccessFiles, which runs the question and the file
        // dialog within that one call.
        ui.AnswerCaption("Image File Not Found", IDOK);
        ui.ScriptDialog("Browse for missing Image", [&](CDialog& dialog) {
            // Casting to a reference throws if some other kind of dialog appears under this
            // caption.
            auto& files = dynamic_cast<CFileDialog&>(dialog);
            EXPECT_EQ(files.m_ofn.lpstrTitle, "Browse for missing Image");
            files.SetFileName(moved.c_str());
            files.PressButton(IDOK);
        });
        ASSERT_TRUE(sheet.AccessFiles(mpSheetRead, nullptr));
        EXPECT_EQ(ui.CountContaining("Could not find the '"), 1u);
        // The image was external and now lies directly in the data folder, so the sheet switches
        // to the bare file name.
        EXPECT_FALSE(sheet.IsExternal());
        EXPECT_EQ(sheet.GetImage(), "scan.png");
        // The layer file is written only with write access to it.
        EXPECT_EQ(fs::exists(folder / "Layer.vsl"), level == mpLayerWrite) << level;
        doc.SetModifiedFlag(FALSE);
        // Puts the image and its world file back, so the next pass starts from the same state.
        fs::rename(moved, images / "scan.png");
        fs::rename(folder / "scan.pgw", images / "scan.pgw");
    }

    // Cancelled: the sheet does not open.
    TestDoc doc(folder.String());
    CImageSheet sheet;
    sheet.SetDocument(&doc);
    // Create succeeds though "none.png" does not exist; the question to the user comes up only
    // when the sheet is opened.
    ASSERT_TRUE(sheet.Create(folder.String().c_str(), (folder / "none.png").c_str(), nullptr, stImage));
    ScopedScriptedUI ui;
    ui.AnswerCaption("Image File Not Found", IDCANCEL);
    EXPECT_FALSE(sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(ui.CountContaining("Could not create Image Sheet"), 1u);
    EXPECT_EQ(sheet.GetMapLayerDispatch(), nullptr);
}

TEST(ImageSheet, RecordKeepsOnlyTheFileNameInsideTheFolder)
{
    ScopedTempFolder folder;
    const std::string path = folder / "record.bin";
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        // Not external, yet holding a full path.
        ar << CString("/somewhere/else/photo.tif") << CString("") << 0 << 0;
        CSheet plain;
        plain.Create(folder.String().c_str(), "photo", nullptr, stImage);
        plain.SerializeSheet(ar, nullptr, folder.String().c_str());
        // The second record's path ends in a slash, so no file name can be taken from it.
        ar << CString("/a/") << CString("") << 0 << 0;
        plain.SerializeSheet(ar, nullptr, folder.String().c_str());
        // A marker after both records. It reads back as 7 only if the failed load still consumed
        // its whole record; returning early would leave the archive in the middle of it and upset
        // whatever is read next.
        ar << 7;
    }
    CFile file(path.c_str(), CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    CImageSheet sheet;
    ASSERT_TRUE(sheet.SerializeSheet(ar, nullptr, folder.String().c_str()));
    EXPECT_EQ(sheet.GetImage(), "photo.tif");
    EXPECT_EQ(sheet.GetImageFilePath(), CString((folder / "photo.tif").c_str()));
    // No file name: the record fails, and the reader stays in step.
    CImageSheet nameless;
    EXPECT_FALSE(nameless.SerializeSheet(ar, nullptr, folder.String().c_str()));
    int last = 0;
    ar >> last;
    EXPECT_EQ(last, 7);
}

TEST(DrawingSheets, TheDocumentMakesThemByType)
{
    // The using-declarations take over the base's constructors and make CreateSheetObject callable
    // from the test.
    struct Doc : TestDoc
    {
        using TestDoc::TestDoc;
        using TestDoc::CreateSheetObject;
    };
    ScopedTempFolder folder;
    Doc doc(folder.String());
    struct Case
    {
        SheetType type;
        const char* className;
    };
    for (const Case& c : {Case{stImage, "CImageSheet"}, Case{stCADPoint, "CCADPointSheet"},
                          Case{stCADLine, "CCADLineSheet"}, Case{stCADArea, "CCADAreaSheet"},
                          Case{stCADText, "CCADTextSheet"}}) {
        // The caller owns the sheet returned, hence the unique_ptr.
        std::unique_ptr<CSheet> sheet(doc.CreateSheetObject(0, c.type, true, nullptr));
        EXPECT_STREQ(sheet->GetRuntimeClass()->m_lpszClassName, c.className);
        if (c.type != stImage) {
            EXPECT_TRUE(sheet->IsKindOf(RUNTIME_CLASS(CCADBaseSheet)));
        }
    }
}

TEST(DrawingSheets, DrawnByTheMapControlWithTheirRenderers)
{
    Drawing drawing;
    // A white 10 x 10 image over (100, 100) - (110, 110), behind the drawing.
    WriteRaster(drawing.folder / "under.png", "PNG", 10, 10);
    // The first pixel's centre at (100.5, 109.5) puts the upper left corner at (100, 110), and ten
    // pixels of size 1 reach down to (110, 100).
    WriteWorldFile(drawing.folder / "under.pgw", 100.5, 109.5, 1.0);

    auto areaDesc = LineDesc(0);
    CFillDesc solid(100, RGB(0, 160, 0));
    areaDesc->GetDefaultSymbol()->SetFillDesc(&solid);
    auto areas = drawing.Sheet<CCADAreaSheet>(areaDesc.get(), stCADArea);
    ASSERT_TRUE(areas->CreateFiles(areaDesc.get()));
    ASSERT_TRUE(areas->AccessFiles(mpSheetRead, nullptr));
    ASSERT_TRUE(areas->SetupRenderers(nullptr));

    CImageSheet image;
    image.SetDocument(&drawing.doc);
    ASSERT_TRUE(image.Create(drawing.folder.String().c_str(), (drawing.folder / "under.png").c_str(), nullptr, stImage));
    ASSERT_TRUE(image.AccessFiles(mpSheetRead, nullptr));

    CHostWnd host;
    ASSERT_TRUE(host.CreateHost("Map host", nullptr, RECT{0, 0, 240, 240}));
    CMap1 map;
    ASSERT_TRUE(map.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 240, 240}, &host, 1));
    // The image is added ahead of the areas. At the points sampled below the two do not overlap,
    // so each pixel shows one layer or the background.
    ASSERT_TRUE(map.GetLayers().Add(image.GetMapLayerDispatch()));
    ASSERT_TRUE(map.GetLayers().Add(areas->GetMapLayerDispatch()));
    // The rectangle is left, top, right, bottom. Its 130 x 130 units on 240 x 240 pixels give
    // about 1.8 pixels per unit, so the image is some 18 pixels wide and a sample at its centre
    // stays well clear of the edges.
    map.SetExtentRect(mo::Rect{-10.0, 120.0, 120.0, -10.0});
    map.Refresh();
    EXPECT_TRUE(map.DrawErrors().empty());
    // Converts map coordinates to a pixel and reads its colour, so the map must have been drawn by
    // Refresh first. Each GetDC is paired with a ReleaseDC.
    auto pixel = [&](double x, double y) {
        long px = 0, py = 0;
        map.FromMapPoint(x, y, px, py);
        CDC* dc = map.GetDC();
        const COLORREF c = dc->GetPixel(static_cast<int>(px), static_cast<int>(py));
        map.ReleaseDC(dc);
        return c;
    };
    EXPECT_EQ(pixel(5, 5), RGB(0, 160, 0));        // inside the first hatch: the solid fill
    EXPECT_EQ(pixel(60, 60), RGB(255, 255, 255));  // the background
    EXPECT_EQ(pixel(105, 105), RGB(128, 128, 128)); // the grey image
    // The map is a child window of the host and is destroyed before it, while the sheets that
    // supplied its layers are still alive.
    map.DestroyWindow();
    host.DestroyWindow();
}

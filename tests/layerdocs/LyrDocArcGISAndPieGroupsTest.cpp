// The document's ArcGIS group, made through the view component on files the test writes (a
// GeoTIFF with its world file, a DXF drawing), and its pies group, as the host reaches them.
#include "LyrDocFixture.h"

#include "formats/ArcObjectsLayerInfo.h"
#include "formats/ArcObjectsSheet.h"
#include "formats/ArcObjectsView.h"
#include "formats/SDEConnecter.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/components/ArcObjectsInterfaces.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mapobjects/SDEServer.h"
#include "renderers/PieFactory.h"
#include "renderers/PieFactoryHost.h"
#include "renderers/PiesSheet.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/SDEConnectionInfo.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Runs the document's ArcGIS and pies accessors against a fresh layer that the fixture creates,
// opens for writing and flushes to the temp folder. The helpers write small data sets with GDAL,
// wrap their paths in layer infos and fetch entity descriptions. The tests hand these to
// CreateArcObjectsObjectGroup and read the result back through the document. The CArcObjectsView
// singleton outlives a single test, so the fixture shuts it down on both sides. Reopen replaces
// the document, so a sheet or host pointer taken before it must be fetched again.
constexpr DWORD kArcGIS = MakeEntityTypeKey(10, 105);
constexpr DWORD kPies = MakeEntityTypeKey(10, 103);

// The using declarations put these members in the public section, so the tests can drive creation,
// loading, flushing and access levels themselves, whatever access CLyrDoc gives them.
class SpecialDoc : public CLyrDoc
{
public:
    explicit SpecialDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::Load;
    using CLyrDoc::SetLayerAccess;
};

class CLyrDocArcGISAndPieGroupsTest : public LyrDocTest
{
protected:
    // Failures are reported with EXPECT here because the ASSERT macros return from the function,
    // which a constructor does not allow.
    CLyrDocArcGISAndPieGroupsTest()
    {
        // GetDriverByName finds nothing until the drivers are registered, and MakeRaster and
        // MakeDrawing use its result unchecked.
        GDALAllRegister();
        mo::RegisterMapObjects();
        // The view is process-wide, so it is shut down first and cannot carry layers over from an
        // earlier test.
        CArcObjectsView::Instance().Shutdown();
        RegisterArcObjectsViewComponent();
        std::filesystem::create_directory(temp / "Layer");
        layerFile = temp / "Layer/Layer.vsl";
        document = std::make_unique<SpecialDoc>(layerFile);
        EXPECT_TRUE(document->Create("Layer", layerFile.c_str(), nullptr, 3, Utm15()));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
        // The flush leaves a layer file on disk, which Reopen later loads.
        EXPECT_TRUE(document->FlushVsl());
    }
    ~CLyrDocArcGISAndPieGroupsTest() override
    {
        // The document is torn down while the view still runs. Left to the member destructors, it
        // would go only after this body, with the view already shut down.
        document.reset();
        CArcObjectsView::Instance().Shutdown();
    }

    // A 20 x 10 GeoTIFF placed by its world file on x 1000..1200, y 500..600.
    std::string MakeRaster()
    {
        const std::string path = temp / "tile.tif";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 20, 10, 1, GDT_Byte, nullptr));
        // One byte for each pixel of the single band: 20 x 10 = 200.
        std::vector<GByte> band(200, 7);
        EXPECT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 20, 10, band.data(), 20, 10, GDT_Byte, 0, 0,
                                                      nullptr),
                  CE_None);
        // Closing the data set writes the image out. It must happen before the path is handed to a
        // reader.
        dataset.reset();
        // The lines are pixel width, two rotation terms, negative pixel height and the centre of
        // the upper left pixel. Half a pixel out from 1005, 595 gives the corner 1000, 600; 20
        // columns of 10 reach x 1200 and 10 rows of 10 go down to y 500.
        std::ofstream(temp / "tile.tfw") << "10\n0\n0\n-10\n1005\n595\n";
        return path;
    }

    // A drawing with one line on each of the drawing layers "Faults" and "Wells".
    std::string MakeDrawing()
    {
        const std::string path = temp / "plan.dxf";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("DXF");
        std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        // The DXF driver writes all entities through one OGR layer. The drawing layer a line
        // belongs to is chosen by the "Layer" field of its feature, so both names come from this
        // single layer.
        OGRLayer* layer = dataset->CreateLayer("entities", nullptr, wkbLineString, nullptr);
        for (const auto& [name, y] : {std::pair{"Faults", 550.0}, std::pair{"Wells", 520.0}}) {
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField("Layer", name);
            OGRLineString line;
            line.addPoint(1000, y);
            line.addPoint(1200, y);
            // SetGeometry copies the line, so the local object may go at the end of the pass.
            feature.SetGeometry(&line);
            EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        }
        // The data set is closed as this scope ends, which completes the drawing before the caller
        // can open it.
        return path;
    }

    // Serves the raster and the CAD description alike, since both have these two setters. The
    // files above are written without a projection, so the spatial reference is switched off.
    template <class Info>
    static Info FileInfo(const std::string& path)
    {
        Info info;
        info.FileName(path.c_str());
        info.SetUseSpatialReference(FALSE);
        return info;
    }

    // The caller owns the copy. The manager is a temporary that is gone after this statement, so
    // the description has to stand on its own.
    static std::unique_ptr<CEntityDesc> Desc(DWORD key)
    {
        return std::unique_ptr<CEntityDesc>(CEntityMgr().CopyEntityDesc(key));
    }

    // Null when there is no ArcGIS group or its sheet is of another class. The pointer belongs to
    // the document's group and is not to be deleted by the caller.
    CArcObjectsSheet* ArcSheet() const
    {
        CObjectGroupData* group = document->FindObjectGroupData(kArcGIS);
        return group ? dynamic_cast<CArcObjectsSheet*>(group->GetSheet()) : nullptr;
    }

    /// Closes the layer and opens it again for writing.
    void Reopen()
    {
        // The old document has to let go of the layer first: its destructor runs only after the
        // new SpecialDoc has been constructed. A failed ASSERT leaves this helper but not the
        // calling test.
        ASSERT_TRUE(document->SetLayerAccess(mpLayerClosed, true));
        document = std::make_unique<SpecialDoc>(layerFile);
        ASSERT_TRUE(document->Load(layerFile.c_str()));
        ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
    }

    std::string layerFile;
    std::unique_ptr<SpecialDoc> document;
};

} // namespace

TEST_F(CLyrDocArcGISAndPieGroupsTest, RasterGroupTakesItsExtentsFromTheFileAndKeepsThem)
{
    const auto info = FileInfo<CAORasterFileLayerInfo>(MakeRaster());
    auto desc = Desc(kArcGIS);
    ASSERT_NE(desc, nullptr);
    ASSERT_EQ(document->CreateArcObjectsObjectGroup(desc.get(), info, "Imagery", 1), 1);

    CArcObjectsSheet* sheet = ArcSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->GetArcObjectsLayerInfo(), &info) << "the sheet keeps a copy of its own";
    EXPECT_EQ(sheet->GetEntityDesc(), document->FindObjectGroupData(kArcGIS)->GetEntityDesc());
    EXPECT_TRUE(sheet->IsAOIIndependent()) << "a file layer";
    XYZPt min{}, max{};
    ASSERT_TRUE(document->GetExtentsObjectGroup(kArcGIS, min, max));
    EXPECT_EQ((std::vector<double>{min.x, min.y, max.x, max.y}), (std::vector<double>{1000, 500, 1200, 600}));
    // With a single group, the extents of the whole layer equal those of the group.
    ASSERT_EQ(document->GetExtents(min, max), 1);
    EXPECT_EQ((std::vector<double>{min.x, min.y, max.x, max.y}), (std::vector<double>{1000, 500, 1200, 600}));

    // The layer is named after its file without the extension: tile.tif becomes "tile".
    EXPECT_EQ(document->GetArcObjectsLayerName(), "tile");
    CStringArray children;
    // The old entry shows that the array is emptied even when the answer is false.
    children.Add("stale");
    EXPECT_FALSE(document->GetArcObjectsLayerChildren("", children)) << "an image has no children";
    EXPECT_EQ(children.GetSize(), 0);

    // The group, its description and its extents come back from the layer file.
    Reopen();
    // The earlier sheet went away with the old document.
    sheet = ArcSheet();
    ASSERT_NE(sheet, nullptr);
    // The cast checks that the class of the description survived the file, not just its path.
    auto* back = dynamic_cast<const CAORasterFileLayerInfo*>(sheet->GetArcObjectsLayerInfo());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->FileName(), info.FileName());
    ASSERT_TRUE(document->GetExtentsObjectGroup(kArcGIS, min, max));
    EXPECT_EQ((std::vector<double>{min.x, min.y, max.x, max.y}), (std::vector<double>{1000, 500, 1200, 600}));
    EXPECT_EQ(document->GetArcObjectsLayerName(), "tile");
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(CLyrDocArcGISAndPieGroupsTest, DrawingChildrenAreListedShownAndHidden)
{
    auto desc = Desc(kArcGIS);
    ASSERT_EQ(document->CreateArcObjectsObjectGroup(desc.get(), FileInfo<CAOCADFileLayerInfo>(MakeDrawing()), "Plan", 0),
              1);
    CStringArray children;
    ASSERT_TRUE(document->GetArcObjectsLayerChildren("", children));
    std::vector<std::string> names;
    for (const CString& name : children)
        names.push_back(name.GetString());
    // Sorted so that the test does not depend on the order in which the children are listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Faults", "Wells"}));

    EXPECT_TRUE(document->GetArcObjectsChildValid("Wells"));
    EXPECT_TRUE(document->GetArcObjectsChildVisible("Wells"));
    EXPECT_TRUE(document->SetArcObjectsChildVisible("Wells", false));
    EXPECT_FALSE(document->GetArcObjectsChildVisible("Wells"));
    EXPECT_TRUE(document->GetArcObjectsChildVisible("Faults")) << "only that child was hidden";
    EXPECT_TRUE(document->SetArcObjectsChildVisible("Wells", true));
    EXPECT_TRUE(document->GetArcObjectsChildVisible("Wells"));

    // A child the drawing does not have.
    EXPECT_FALSE(document->GetArcObjectsChildValid("Roads"));
    // A missing child and a hidden one both answer false here; only GetArcObjectsChildValid tells
    // them apart.
    EXPECT_FALSE(document->GetArcObjectsChildVisible("Roads"));
    EXPECT_FALSE(document->SetArcObjectsChildVisible("Roads", true));

    // A closed group puts its layer back into the map when it is asked about it.
    ASSERT_TRUE(ArcSheet()->AccessFiles(mpSheetNone, nullptr));
    EXPECT_EQ(document->GetArcObjectsLayerName(), "plan");
    EXPECT_TRUE(document->GetArcObjectsChildValid("Faults"));
}

TEST_F(CLyrDocArcGISAndPieGroupsTest, ArcGISAnswersWithoutGroupOrComponentAreEmpty)
{
    // No ArcGIS group: nothing is asked.
    CStringArray children;
    children.Add("kept");
    EXPECT_FALSE(document->GetArcObjectsLayerChildren("", children));
    EXPECT_EQ(children.GetSize(), 1) << "untouched without a group";
    EXPECT_EQ(document->GetArcObjectsLayerName(), "");
    EXPECT_FALSE(document->GetArcObjectsChildVisible("Wells"));
    EXPECT_FALSE(document->SetArcObjectsChildVisible("Wells", true));
    EXPECT_FALSE(document->GetArcObjectsChildValid("Wells"));

    // The component shut down under an open group: the layer's id names nothing any more, and
    // the document answers without raising the component's error.
    auto desc = Desc(kArcGIS);
    ASSERT_EQ(document->CreateArcObjectsObjectGroup(desc.get(), FileInfo<CAOCADFileLayerInfo>(MakeDrawing()), "Plan", 1),
              1);
    // The fixture's destructor shuts the view down again, so a second Shutdown has to be harmless.
    CArcObjectsView::Instance().Shutdown();
    EXPECT_EQ(document->GetArcObjectsLayerName(), "");
    EXPECT_FALSE(document->GetArcObjectsChildVisible("Wells"));
    EXPECT_FALSE(document->GetArcObjectsChildValid("Wells"));
    EXPECT_FALSE(document->GetArcObjectsLayerChildren("", children));
    // The array still held "kept" until this call. With a group present it is emptied although the
    // layer cannot be reached, unlike the case without a group above.
    EXPECT_EQ(children.GetSize(), 0);
}

TEST_F(CLyrDocArcGISAndPieGroupsTest, ArcGISGroupIsRefusedWhereItCouldNotBeReached)
{
    const auto drawing = FileInfo<CAOCADFileLayerInfo>(MakeDrawing());
    auto desc = Desc(kArcGIS);
    // Below level 3 no group is made.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, true));
    EXPECT_EQ(document->CreateArcObjectsObjectGroup(desc.get(), drawing, "Plan", 1), 0);
    // Write access is restored so that the next refusals come from the descriptions and not from
    // the access level.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
    // A description of another type would make a group the ArcGIS accessors never find.
    auto wells = Desc(MakeEntityTypeKey(2000, 4));
    ASSERT_NE(wells, nullptr);
    EXPECT_EQ(document->CreateArcObjectsObjectGroup(wells.get(), drawing, "Plan", 1), 0);
    EXPECT_EQ(document->CreateArcObjectsObjectGroup(nullptr, drawing, "Plan", 1), 0);
    // None of the three refusals may leave a half-made group behind.
    EXPECT_EQ(document->GetObjectGroupCount(), 0);

    ASSERT_EQ(document->CreateArcObjectsObjectGroup(desc.get(), drawing, "Plan", 1), 1);
    EXPECT_EQ(document->CreateArcObjectsObjectGroup(desc.get(), FileInfo<CAORasterFileLayerInfo>(MakeRaster()), "Image", 1),
              0)
        << "a second ArcGIS group";
    EXPECT_EQ(document->GetObjectGroupCount(), 1);
    // The refused raster must not have displaced the drawing of the first group.
    EXPECT_EQ(document->GetArcObjectsLayerName(), "plan");
}

TEST_F(CLyrDocArcGISAndPieGroupsTest, ArcSDELayerIsNotAFileLayer)
{
    // An ArcSDE layer served from a GeoPackage the test writes.
    const std::string geoPackage = temp / "gis.gpkg";
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        std::unique_ptr<GDALDataset> dataset(driver->Create(geoPackage.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* layer = dataset->CreateLayer("WELLS", nullptr, wkbPoint, nullptr);
        OGRFeature feature(layer->GetLayerDefn());
        OGRPoint point(1100, 550);
        feature.SetGeometry(&point);
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    ASSERT_TRUE(mo::AddSDEUser(geoPackage, "scott", "tiger"));
    mo::RegisterSDEServer("gis1", "5151", geoPackage);
    CSDEConnectionInfo settings;
    settings.SetServer("sde91:gis1");
    settings.SetInstance("5151");
    settings.SetUser("scott");
    CAOSDELayerInfo sde;
    sde.SetConnectionInfo(&settings);
    sde.LayerName("WELLS");
    sde.SetUseSpatialReference(FALSE);
    // The settings carry the user but no password; that is kept in this process-wide map under the
    // display name. The name is therefore taken only after server, instance and user are set.
    CSDEConnectionUNPasswordMap::Instance().SetAt(settings.GetDisplayName(0), CSDEUserNamePassword("scott", "tiger"));

    auto desc = Desc(kArcGIS);
    const int made = document->CreateArcObjectsObjectGroup(desc.get(), sde, "Wells", 1);
    // Server and password are removed before the result is asserted, because a failing ASSERT ends
    // the test at once and would leave them registered for later tests.
    mo::UnregisterSDEServer("gis1", "5151");
    CSDEConnectionUNPasswordMap::Instance().RemoveAll();
    ASSERT_EQ(made, 1);
    CArcObjectsSheet* sheet = ArcSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->IsAOIIndependent());
    XYZPt min{}, max{};
    EXPECT_FALSE(document->GetExtentsObjectGroup(kArcGIS, min, max)) << "a server layer keeps no extents";
    EXPECT_EQ(document->GetArcObjectsLayerName(), "WELLS");
}

TEST_F(CLyrDocArcGISAndPieGroupsTest, PieHostIsThePiesSheetOfItsGroup)
{
    EXPECT_EQ(document->GetPieFactoryHost(), nullptr);
    CEntityDesc desc(kPies, "Pies", "Pies", mpPoint);
    ASSERT_TRUE(document->CreateObjectGroup(stPies, &desc, "Pies", 1, true));
    CPieFactoryHost* host = document->GetPieFactoryHost();
    ASSERT_NE(host, nullptr);
    // The cast to the host base makes both sides pointers to the same subobject. A sheet of
    // another class would give null and fail against the host.
    EXPECT_EQ(host, static_cast<CPieFactoryHost*>(
                        dynamic_cast<CPiesSheet*>(document->FindObjectGroupData(kPies)->GetSheet())));

    // The host's definition is the sheet's: a change through the host reaches the layer file.
    CPieFactory definition;
    definition.SetFilter("Filters/cores.flt");
    host->SetPieFactory(&definition);
    // Nothing is flushed explicitly: the filter has to be in the file once Reopen has closed the
    // layer. The old host pointer is invalid from here on.
    Reopen();
    host = document->GetPieFactoryHost();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->GetPieFactory(), nullptr);
    EXPECT_EQ(host->GetPieFactory()->GetFilter(), "Filters/cores.flt");
}

TEST_F(CLyrDocArcGISAndPieGroupsTest, PieHostIsNullForAPlainSheet)
{
    // A group of the pies type whose sheet is of another class hands out no host.
    CEntityDesc desc(kPies, "Pies", "Pies", mpPoint);
    ASSERT_TRUE(document->CreateObjectGroup(stDefault, &desc, "Pies", 1, true));
    // Shows that the null host below comes from the class of the sheet and not from a missing
    // group.
    ASSERT_NE(document->FindObjectGroupData(kPies), nullptr);
    EXPECT_EQ(document->GetPieFactoryHost(), nullptr);
}

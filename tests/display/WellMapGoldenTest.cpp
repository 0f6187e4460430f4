// The example host's sample layer (data/samples: wells with their status, faults) built through
// the calls the host makes, drawn at 800 x 600 with standard well symbols and name labels, and
// drawn again after its reprojection to geographic coordinates.
#include "DisplayHost.h"

#include "platform/gdi/PictureCompare.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/entivel/TextAttributes.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SampleFeature
{
    std::vector<XYZPt> points;
    std::string name;
    std::string status;
};

// The points and lines of a sample file, read through GDAL as the host reads them.
std::vector<SampleFeature> ReadSamples(const std::string& path)
{
    const bool csv = path.ends_with(".csv");
    const char* options[] = {"X_POSSIBLE_NAMES=X", "Y_POSSIBLE_NAMES=Y", "KEEP_GEOM_COLUMNS=NO", nullptr};
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, csv ? options : nullptr, nullptr);
    std::vector<SampleFeature> features;
    if (!dataset)
        return features;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        SampleFeature f;
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        for (int i = 0; geometry && i < OGR_G_GetPointCount(geometry); ++i)
            f.points.push_back({OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i), 0.0});
        f.name = OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "Name"));
        const int status = OGR_F_GetFieldIndex(feature, "Status");
        if (status >= 0)
            f.status = OGR_F_GetFieldAsString(feature, status);
        features.push_back(std::move(f));
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return features;
}

// The well and fault groups as the example host describes them.
void AddSampleGroups(CLyrDoc& layer)
{
    for (const bool wells : {true, false}) {
        CEntityDesc desc(MakeEntityTypeKey(10, wells ? 1 : 2), wells ? "Wells" : "Faults",
                         wells ? "Well locations" : "Fault traces", wells ? mpPoint : mpLine);
        auto* table = new CTableDesc;
        table->AddField(CFieldDesc("Name", 8, 40));
        table->AddField(CFieldDesc("Depth", 5, 12, 2));
        if (wells) {
            table->AddField(CFieldDesc("Status", 8, 20));
            table->AddField(CFieldDesc("Text", 8, 40));
            table->AddField(CFieldDesc("RenderId", 3, 4));
            table->AddField(CFieldDesc("JustAlign", 3, 9));
        }
        desc.SetTableDesc(table);
        desc.AddRendererSupport(1);
        if (wells) {
            CPtSymLibrary symbols;
            symbols.SetLibraryName("Default");
            symbols.SetKeyColumn("Status");
            symbols.SetSize(12.0);
            symbols.SetSizeUnits(mpPoints);
            desc.GetDefaultSymbol()->SetCenterPtSymDesc(&symbols);
            CTextAttributes text;
            text.SetHeight(9.0);
            text.SetUnits(mpPoints);
            text.SetTextColor(0x303030);
            CPostTextDesc label(1, "Well names");
            label.SetTextAttributes(&text);
            CRenderPostText labels;
            labels.Add(label);
            desc.SetRenderDesc(labels);
        } else {
            CLineDesc line(0, 0x0000C0, 2);
            desc.GetDefaultSymbol()->SetLineDesc(&line);
        }
        ASSERT_TRUE(layer.CreateObjectGroup(stDefault, &desc, wells ? "Wells" : "Faults", 1, true));
    }
}

// The extent of every feature, widened by 5% on each side: left, right, bottom, top.
struct Box
{
    double left = 1e300, right = -1e300, bottom = 1e300, top = -1e300;
    void Add(double x, double y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    Box WithMargin() const
    {
        const double dx = (right - left) * 0.05, dy = (top - bottom) * 0.05;
        return Box{left - dx, right + dx, bottom - dy, top + dy};
    }
};

class WellMapTest : public DisplayTest
{
protected:
    // Draws the layer in system at 800 x 600 over box and saves the picture as name.
    std::string Draw(CLyrDoc& layer, const CTCoordSys& system, const Box& box, const std::string& name)
    {
        CDisplayHost host(800, 600);
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&system);
        display.SetBackColor(0xFFFFFF);
        display.InsertLayer(&layer, nullptr);
        CTExtents extents;
        extents.setExtents(box.top, box.bottom, box.right, box.left);
        display.SetExtents(&extents, &host.Scale(), false);
        display.RefreshAll(true);
        const std::string picture = temp / name;
        EXPECT_TRUE(::SaveWindowPng(display.GetMapWnd()->GetSafeHwnd(), picture.c_str()));
        display.RemoveLayer(&layer);
        return picture;
    }

    // Compares a picture with its golden copy (LITHOSCAPE_UPDATE_GOLDEN=1 rewrites the copy).
    static void ExpectGolden(const std::string& picture, const std::string& name)
    {
        const std::string golden = std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/display/golden/" + name;
        if (std::getenv("LITHOSCAPE_UPDATE_GOLDEN"))
            std::filesystem::copy_file(picture, golden, std::filesystem::copy_options::overwrite_existing);
        EXPECT_TRUE(PngFilesMatch(golden, picture, 8)) << name;
    }

    // Every symbol, label and fault lies inside the frame: the picture's outermost two pixels
    // on every side are background.
    static ::testing::AssertionResult BlankFrame(const std::string& picture)
    {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = ReadPng(picture, width, height);
        if (width != 800 || height != 600)
            return ::testing::AssertionFailure() << picture << " is not 800 x 600";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
                if (edge && pixels[static_cast<size_t>(y) * width + x] != 0xFFFFFFu)
                    return ::testing::AssertionFailure() << "drawn at " << x << ", " << y << " of " << picture;
            }
        return ::testing::AssertionSuccess();
    }

    // The pixels of the well symbols (pure black; labels are grey, faults red).
    static long SymbolPixels(const std::string& picture)
    {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = ReadPng(picture, width, height);
        return std::count(pixels.begin(), pixels.end(), 0u);
    }
};

TEST_F(WellMapTest, SampleLayerWithWellSymbolsAndLabelsLooksTheSameInDegrees)
{
    const std::string samples = std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/../data/samples/";
    const std::vector<SampleFeature> wells = ReadSamples(samples + "wells.csv");
    const std::vector<SampleFeature> faults = ReadSamples(samples + "faults.geojson");
    ASSERT_EQ(wells.size(), 300u);
    ASSERT_EQ(faults.size(), 40u);

    CDisplayTestDoc& layer = MakeLayer("Demo", {});
    AddSampleGroups(layer);
    Box utmBox;
    for (const SampleFeature& f : wells) {
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(SheetOf(layer, "Wells")->GetEntityDesc()));
        CTableXchg* row = entity->GetTableXchg();
        ASSERT_NE(row, nullptr);
        row->SetFieldData("Name", f.name.c_str());
        row->SetFieldData("Status", f.status.c_str());
        row->SetFieldData("Text", f.name.c_str());
        row->SetFieldData("RenderId", 1L);
        row->SetFieldData("JustAlign", static_cast<long>(6 << 16)); // left edge, middle
        ASSERT_NE(layer.AddEntity(entity.get(), f.points.data(), 1), 0u);
        utmBox.Add(f.points[0].x, f.points[0].y);
    }
    for (const SampleFeature& f : faults) {
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(SheetOf(layer, "Faults")->GetEntityDesc()));
        entity->GetTableXchg()->SetFieldData("Name", f.name.c_str());
        ASSERT_NE(layer.AddEntity(entity.get(), f.points.data(), static_cast<long>(f.points.size())), 0u);
        for (const XYZPt& p : f.points)
            utmBox.Add(p.x, p.y);
    }

    const std::string utm = Draw(layer, Utm15(), utmBox.WithMargin(), "wells-800x600.png");
    ExpectGolden(utm, "wells-800x600.png");
    EXPECT_TRUE(BlankFrame(utm));

    // The same layer in degrees: its extent is that of the transformed features (GDAL's own
    // transformation, not the library's).
    CTCoordSys geographic;
    ASSERT_EQ(geographic.initFromEPSG(4326), 0);
    ASSERT_EQ(layer.SetCoordSys(geographic), 0u);
    OGRSpatialReferenceH from = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH to = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(from, 32615);
    OSRImportFromEPSG(to, 4326);
    OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(from, to);
    Box degrees;
    for (const auto* group : {&wells, &faults})
        for (const SampleFeature& f : *group)
            for (XYZPt p : f.points) {
                ASSERT_TRUE(OCTTransform(transform, 1, &p.x, &p.y, nullptr));
                degrees.Add(p.x, p.y);
            }
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(from);
    OSRDestroySpatialReference(to);

    const std::string geo = Draw(layer, geographic, degrees.WithMargin(), "wells-800x600-4326.png");
    ExpectGolden(geo, "wells-800x600-4326.png");
    EXPECT_TRUE(BlankFrame(geo));
    // Symbols keep their size in pixels: the symbols' ink differs by less than 10% (overlaps
    // differ a little, as the map is stretched east-west in degrees).
    const long utmInk = SymbolPixels(utm);
    const long geoInk = SymbolPixels(geo);
    ASSERT_GT(utmInk, 300 * 20);
    EXPECT_NEAR(static_cast<double>(geoInk) / utmInk, 1.0, 0.10) << utmInk << " and " << geoInk;
}

} // namespace

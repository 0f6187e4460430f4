// Sets written by the library are read by GDAL's ogrinfo, and sets written by ogr2ogr are read
// by the library, with equal fields, values and geometries.
#include "formats/ShapeFile.h"

#include "formats/DBFRecord.h"
#include "formats/XYZMShape.h"
#include "RunProgram.h"
#include "ShapeFixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <sstream>

using namespace fixtures;

namespace {

// The features ogrinfo lists: for each, its "name (Type) = value" lines and its geometry text.
struct Feature
{
    // Keyed by the bare field name; the values stay as the text ogrinfo printed, so the decimals
    // of a number can be checked too.
    std::map<std::string, std::string> fields;
    std::string geometry;
};

// Each "OGRFeature(" line starts a new entry and the indented lines after it fill that entry.
// Indented lines ahead of the first feature are dropped, because there is no entry to hold them.
std::vector<Feature> ParseOgrinfo(const std::string& text)
{
    std::vector<Feature> features;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.rfind("OGRFeature(", 0) == 0)
            features.emplace_back();
        else if (!features.empty() && line.rfind("  ", 0) == 0)
        {
            const std::string body = line.substr(2);
            const size_t eq = body.find(" = ");
            // A field line has " (" ahead of " = ": "NAME (String) = Alpha-1" gives the key NAME
            // and the value Alpha-1. "POINT (500000.5 6200000.25)" has no " = ", so it is taken as
            // the geometry. When " (" is absent, find returns npos, which is not below eq, and the
            // line also counts as geometry.
            if (eq != std::string::npos && body.find(" (") < eq)
                features.back().fields[body.substr(0, body.find(" ("))] = body.substr(eq + 3);
            else if (!body.empty())
                features.back().geometry = body;
        }
    }
    return features;
}

} // namespace

TEST(CShapeFile, OgrinfoReadsWhatTheLibraryWrites)
{
    if (!HaveProgram("ogrinfo"))
        GTEST_SKIP() << "ogrinfo is not installed";
    TempDir dir;
    const std::vector<std::tuple<std::string, char, int, int>> fields = {{"NAME", 'C', 12, 0}, {"DEPTH", 'N', 12, 3}, {"COUNT", 'N', 8, 0}};
    MakeEmptySet(dir, "wells", 1, fields);
    MakeEmptySet(dir, "faults", 3, fields);
    MakeEmptySet(dir, "blocks", 5, fields);
    {
        // The three writers live in this inner block, so they are destroyed before ogrinfo opens
        // their files. The first argument is the library's own geometry number: 0, 1 and 2 here go
        // with the shapefile types 1, 3 and 5 given to MakeEmptySet.
        auto points = std::unique_ptr<CShapeFile>(CreateShapeFileForGeoType(0, dir.path().c_str(), "wells"));
        ASSERT_TRUE(points->OpenUpdate(true, false));
        const double a[] = {500000.5, 6200000.25, 0}, b[] = {-12.75, 3.5, 0};
        // The empty DEPTH of the second well checks how a number without a value is stored: it
        // comes out as -99999.000, not as blank or zero.
        CDBFValueList first({"Alpha-1", "1234.567", "7"}), second({"Beta", "", "-3"});
        ASSERT_TRUE(points->WritePoints(a, 1, &first, nullptr));
        ASSERT_TRUE(points->WritePoints(b, 1, &second, nullptr));

        auto lines = std::unique_ptr<CShapeFile>(CreateShapeFileForGeoType(1, dir.path().c_str(), "faults"));
        // The set was made as type 3, which has no Z, so the flag is raised before opening for the
        // heights 10 to 14 to be kept.
        lines->SetHasZ(true);
        ASSERT_TRUE(lines->OpenUpdate(true, false));
        CXYZMShape twoParts;
        // The points give x, y and z only. Their measure stays 0, which ogrinfo shows as the
        // fourth number of each point in the ZM text.
        twoParts.push_back(CXYZMPts{{0, 0, 10}, {1, 1, 11}});
        twoParts.push_back(CXYZMPts{{5, 5, 12}, {6, 5, 13}, {7, 4, 14}});
        ASSERT_TRUE(lines->WriteShape(twoParts));
        CDBFValueList fault({"F1", "0.5", "2"});
        // WriteShape is given no attribute values, unlike WritePoints above, so the row is
        // appended separately. A shapefile pairs shapes and table rows by position, so each shape
        // needs its own row.
        ASSERT_TRUE(lines->GetTable().AppendRecord(&fault));

        auto polygons = std::unique_ptr<CShapeFile>(CreateShapeFileForGeoType(2, dir.path().c_str(), "blocks"));
        ASSERT_TRUE(polygons->OpenUpdate(true, false));
        // The numbers are x, y, z triples: (0,0), (0,10), (10,10) and (10,0), all at height 0. The
        // ring is passed open with a count of 4; the closing (0,0) that ogrinfo prints is added
        // while writing.
        const double ring[] = {0, 0, 0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
        CDBFValueList block({"B", "1", "1"});
        ASSERT_TRUE(polygons->WritePoints(ring, 4, &block, nullptr));
    }

    // With -al ogrinfo lists the features of all layers, and -q leaves out the layer header, so
    // the parser sees little besides features.
    const RunResult wells = RunProgram({"ogrinfo", "-ro", "-al", "-q", dir.file("wells.shp")});
    ASSERT_EQ(0, wells.exitCode) << wells.out;
    const auto wellFeatures = ParseOgrinfo(wells.out);
    ASSERT_EQ(2u, wellFeatures.size()) << wells.out;
    EXPECT_EQ("Alpha-1", wellFeatures[0].fields.at("NAME"));
    EXPECT_EQ("1234.567", wellFeatures[0].fields.at("DEPTH"));
    EXPECT_EQ("7", wellFeatures[0].fields.at("COUNT"));
    EXPECT_EQ("POINT (500000.5 6200000.25)", wellFeatures[0].geometry);
    EXPECT_EQ("Beta", wellFeatures[1].fields.at("NAME"));
    EXPECT_EQ("-99999.000", wellFeatures[1].fields.at("DEPTH")); // the missing number
    EXPECT_EQ("-3", wellFeatures[1].fields.at("COUNT"));
    EXPECT_EQ("POINT (-12.75 3.5)", wellFeatures[1].geometry);

    const RunResult faults = RunProgram({"ogrinfo", "-ro", "-al", "-q", dir.file("faults.shp")});
    const auto faultFeatures = ParseOgrinfo(faults.out);
    ASSERT_EQ(1u, faultFeatures.size()) << faults.out;
    EXPECT_EQ("MULTILINESTRING ZM ((0 0 10 0,1 1 11 0),(5 5 12 0,6 5 13 0,7 4 14 0))", faultFeatures[0].geometry);
    EXPECT_EQ("0.500", faultFeatures[0].fields.at("DEPTH"));
    // The extent is part of the layer summary, which -q would suppress, hence a second run with
    // -so. The box has to cover both parts: x reaches 7 and y reaches 5 only through the second
    // one.
    const RunResult faultInfo = RunProgram({"ogrinfo", "-ro", "-so", "-al", dir.file("faults.shp")});
    EXPECT_NE(std::string::npos, faultInfo.out.find("Extent: (0.000000, 0.000000) - (7.000000, 5.000000)")) << faultInfo.out;

    const RunResult blocks = RunProgram({"ogrinfo", "-ro", "-al", "-q", dir.file("blocks.shp")});
    const auto blockFeatures = ParseOgrinfo(blocks.out);
    ASSERT_EQ(1u, blockFeatures.size()) << blocks.out;
    EXPECT_EQ("POLYGON ((0 0,0 10,10 10,10 0,0 0))", blockFeatures[0].geometry);
}

TEST(CShapeFile, ReadsWhatOgr2ogrWrites)
{
    if (!HaveProgram("ogr2ogr"))
        GTEST_SKIP() << "ogr2ogr is not installed";
    TempDir dir;
    {
        // Both streams close at the end of this block, which flushes them before ogr2ogr reads the
        // files.
        std::ofstream json(dir.file("in.geojson"));
        json << R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"north","val":12.25,"n":4},"geometry":{"type":"LineString","coordinates":[[1,2,3],[4,5,6],[7,8,9]]}},
{"type":"Feature","properties":{"name":"south","val":null,"n":-8},"geometry":{"type":"MultiLineString","coordinates":[[[0,0,1],[1,0,2]],[[2,2,3],[3,3,4]]]}}
]})";
        std::ofstream csv(dir.file("pts.csv"));
        csv << "name,x,y\nA,10.5,20.25\nB,-1,-2\n";
    }
    ASSERT_EQ(0, RunProgram({"ogr2ogr", "-f", "ESRI Shapefile", dir.file("lines.shp"), dir.file("in.geojson")}).exitCode);
    // The CSV columns are plain text to GDAL; these open options name the ones that hold
    // coordinates, and without them the output would have no points.
    ASSERT_EQ(0, RunProgram({"ogr2ogr", "-f", "ESRI Shapefile", dir.file("pts.shp"), dir.file("pts.csv"), "-oo", "X_POSSIBLE_NAMES=x",
                      "-oo", "Y_POSSIBLE_NAMES=y"}).exitCode);

    std::unique_ptr<CShapeFile> lines(CreateShapeFileForGeoType(1, dir.path().c_str(), "lines"));
    ASSERT_TRUE(lines->OpenRead(true, true)) << lines->GetLastError().GetString();
    EXPECT_TRUE(lines->HasZ());
    ASSERT_EQ(2, lines->GetRecordCount());
    CXYZMShape shape;
    CDBFRecord record(&lines->GetTable());
    // Record numbers start at 1. The LineString arrives as a shape of one part.
    ASSERT_TRUE(lines->ReadShape(1, shape, &record));
    ASSERT_EQ(1u, shape.size());
    // ogr2ogr leaves the M block of these 3D records out: their measures have no data.
    constexpr double kNone = 3.4028234663852886e38;
    EXPECT_EQ((CXYZMPts{{1, 2, 3, kNone}, {4, 5, 6, kNone}, {7, 8, 9, kNone}}), shape[0]);
    CString name;
    ASSERT_TRUE(record.GetString(record.FieldIndex("name"), name));
    EXPECT_EQ(CString("north"), name);
    double val = 0;
    long n = 0;
    // The field was written as "val" and is asked for as "VAL" here and as "val" below: the lookup
    // ignores case.
    EXPECT_TRUE(record.GetDouble("VAL", &val));
    EXPECT_EQ(12.25, val);
    EXPECT_TRUE(record.GetLong("n", &n));
    EXPECT_EQ(4, n);

    // The same shape and record are reused, so this also checks that a read replaces the old
    // contents: two parts are expected, not three.
    ASSERT_TRUE(lines->ReadShape(2, shape, &record));
    ASSERT_EQ(2u, shape.size());
    EXPECT_EQ((CXYZMPts{{0, 0, 1, kNone}, {1, 0, 2, kNone}}), shape[0]);
    EXPECT_EQ((CXYZMPts{{2, 2, 3, kNone}, {3, 3, 4, kNone}}), shape[1]);
    // GDAL marks a null number with asterisks; it reads as the missing number.
    EXPECT_TRUE(record.GetDouble("val", &val));
    // GetDouble returns true even for a missing number, so a caller has to compare the value with
    // FLT_MAX rather than rely on the result.
    EXPECT_EQ(static_cast<double>(FLT_MAX), val);
    EXPECT_TRUE(record.GetLong("n", &n));
    EXPECT_EQ(-8, n);

    std::unique_ptr<CShapeFile> points(CreateShapeFileForGeoType(0, dir.path().c_str(), "pts"));
    ASSERT_TRUE(points->OpenRead(true, true));
    ASSERT_EQ(2, points->GetRecordCount());
    double x = 0, y = 0;
    ASSERT_TRUE(points->ReadPointXY(1, x, y));
    EXPECT_EQ(10.5, x);
    EXPECT_EQ(20.25, y);
    ASSERT_TRUE(points->ReadShape(2, shape, &record));
    // A point record reads as one part holding one point.
    EXPECT_EQ(CXYZMPt(-1, -2), shape[0][0]);
    EXPECT_EQ(CString("B"), record[static_cast<size_t>(record.FieldIndex("name"))]);
    // The box runs smallest x, smallest y, largest x, largest y: entry 0 is the -1 of point B and
    // entry 3 the 20.25 of point A.
    const double* box = points->GetBox();
    EXPECT_EQ(-1, box[0]);
    EXPECT_EQ(20.25, box[3]);
}

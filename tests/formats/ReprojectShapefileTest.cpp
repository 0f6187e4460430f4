// Rewriting a shapefile set in another coordinate system: results checked against the worked
// examples of EPSG guidance note 7-2; failures and Cancel leave the set byte for byte as it was.
#include "formats/ReprojectShapefile.h"

#include "formats/DBFRecord.h"
#include "formats/ShapeFile.h"
#include "formats/XYZMShape.h"
#include "ShapeFixtures.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>

namespace reproject_shapefile_test {

using namespace fixtures;

namespace {

// Builds small point sets in temporary folders, runs the conversion over them and compares files,
// extents and progress calls with what is expected. MakePointSet writes a set and Reproject calls
// the function under test with fresh extents. SetBytes snapshots taken before and after a run show
// whether the three files changed, and FilesIn shows whether anything was left beside them. The
// order of this field list is shared state: MakePointSet fills values in this order and the tests
// read attributes back by the same index.
const std::vector<std::tuple<std::string, char, int, int>> kFields = {
    {"NAME", 'C', 8, 0}, {"Override", 'N', 10, 0}, {"DataPtX", 'N', 16, 3}, {"DataPtY", 'N', 16, 3}, {"Height", 'N', 12, 3}};

// The attributes are text, not numbers, so that a test can write an empty value as well as a
// figure with chosen decimals.
struct Row
{
    double x, y;
    const char* override;
    const char* dataX;
    const char* dataY;
    const char* height;
};

// A point set made with the library's own writer.
void MakePointSet(const TempDir& dir, const std::vector<Row>& rows)
{
    MakeEmptySet(dir, "wells", 1, kFields);
    // The unique_ptr destroys the set on return, so callers that read the bytes of the files do so
    // with no writer still around.
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(0, dir.path().c_str(), "wells"));
    ASSERT_TRUE(set->OpenUpdate(false, false));
    for (const Row& r : rows)
    {
        const double xyz[] = {r.x, r.y, 0};
        // One string per entry of kFields, in the same order; NAME is fixed to "W" because no test
        // looks at it.
        const CDBFValueList values({"W", r.override, r.dataX, r.dataY, r.height});
        // A failed ASSERT returns from this helper only; the calling test goes on with the set as
        // far as it was written.
        ASSERT_TRUE(set->WritePoints(xyz, 1, &values, nullptr)) << set->GetLastError();
    }
}

CTCoordSys Epsg(int code)
{
    CTCoordSys system;
    // EXPECT is used because the function returns a value, and ASSERT macros need a function
    // returning void.
    EXPECT_EQ(system.initFromEPSG(code), 0);
    return system;
}

struct Outcome
{
    long result;
    double minPt[3];
    double maxPt[3];
};

Outcome Reproject(const TempDir& dir, long count, int from, int to, IReprojectProgress* progress = nullptr,
                  const ReprojectFieldRoles* roles = nullptr)
{
    Outcome o{};
    // An inverted box, so that any real point replaces both ends. It also serves as a mark: a
    // minimum that is still DBL_MAX afterwards shows that no extents were given back.
    o.minPt[0] = o.minPt[1] = o.minPt[2] = DBL_MAX;
    o.maxPt[0] = o.maxPt[1] = o.maxPt[2] = -DBL_MAX;
    const CTCoordSys source = Epsg(from), target = Epsg(to);
    o.result = ReprojectShapefile(dir.path().c_str(), "wells", false, false, "", 0, "", "", "", o.minPt, o.maxPt, 0, count,
                                  &source, &target, progress, roles);
    return o;
}

// Holds complete copies of the three files, so equality means that not a single byte differs,
// headers included.
struct SetBytes
{
    explicit SetBytes(const TempDir& dir)
        : shp(ReadAll(dir.file("wells.shp"))), shx(ReadAll(dir.file("wells.shx"))), dbf(ReadAll(dir.file("wells.dbf")))
    {
    }
    bool operator==(const SetBytes& o) const { return shp == o.shp && shx == o.shx && dbf == o.dbf; }
    Bytes shp, shx, dbf;
};

// Counts every entry in the folder. A finished run must give 3 (shp, shx and dbf); a higher number
// means that working files were left behind.
size_t FilesIn(const TempDir& dir)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++count;
    return count;
}

class RecordingProgress final : public IReprojectProgress
{
public:
    // The default of 101 is above every percentage, so such a recorder does not cancel. With 40,
    // the calls for 10, 20 and 30 return true and the call for 40 returns false.
    explicit RecordingProgress(int cancelAt = 101) : m_cancelAt(cancelAt) {}
    bool SetProgress(int percent) override
    {
        // Recorded before the answer is worked out, so the percentage that cancels is in the list
        // too.
        shown.push_back(percent);
        return percent < m_cancelAt;
    }
    std::vector<int> shown;

private:
    int m_cancelAt;
};

// Easting and northing are in the unit of the projected system, which is feet for the Lambert
// example and metres for the other.
struct WorkedExample
{
    const char* name;
    int geographic;
    int projected;
    double longitude, latitude;
    double easting, northing;
};

// EPSG guidance note 7-2: Transverse Mercator (OSGB 1936 / British National Grid) and
// Lambert Conic Conformal 2SP (NAD27 / Texas South Central, US survey feet).
const WorkedExample kExamples[] = {
    {"TransverseMercator", 4277, 27700, 0.5, 50.5, 577274.99, 69740.50},
    {"LambertConic2SP", 4267, 32040, -96.0, 28.5, 2963503.91, 254759.80},
};

class ReprojectShapefileExample : public ::testing::TestWithParam<WorkedExample>
{};

} // namespace

TEST_P(ReprojectShapefileExample, PointsAndDataPointFieldsMatchThePublishedGridCoordinates)
{
    const WorkedExample& e = GetParam();
    TempDir dir;
    char lon[32], lat[32];
    // Three decimals match the DataPtX and DataPtY fields, so the text written here can later be
    // compared exactly with what an untouched record holds.
    std::snprintf(lon, sizeof lon, "%.3f", e.longitude);
    std::snprintf(lat, sizeof lat, "%.3f", e.latitude);
    // Record 2 is hidden (Override bit 4); record 3 carries the unset Override value; record
    // 4 has a data point on the zero meridian, which is a coordinate like any other.
    MakePointSet(dir, {{e.longitude, e.latitude, "0", lon, lat, "100"},
                       {e.longitude, e.latitude, "12", lon, lat, "100"},
                       {e.longitude, e.latitude, "999999", "", "", ""},
                       {e.longitude, e.latitude, "", "0.000", lat, "0"}});
    // Only the length of this copy is used, at the end of the test.
    const Bytes hiddenBefore = ReadAll(dir.file("wells.shp"));
    const ReprojectFieldRoles roles{true, false, false};
    RecordingProgress progress;
    const Outcome o = Reproject(dir, 4, e.geographic, e.projected, &progress, &roles);
    ASSERT_EQ(o.result, 0);
    // Four records give steps of 25, and the hidden record counts as a step although it is not
    // converted.
    EXPECT_EQ(progress.shown, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(FilesIn(dir), 3u);

    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(0, dir.path().c_str(), "wells"));
    ASSERT_TRUE(set->OpenRead(true, false));
    CXYZMShape shape;
    // Declared after the set, so it is destroyed before the table it was given.
    CDBFRecord record(&set->GetTable());
    // Record 2 is checked separately because it must not change: 12 is 8 + 4, so it has the hiding
    // bit. 999999 has that bit as well (its remainder by 8 is 7), yet record 3 must be converted,
    // so the unset value has to be recognised before the bit is tested.
    for (long n : {1L, 3L, 4L})
    {
        ASSERT_TRUE(set->ReadShape(n, shape, &record));
        EXPECT_NEAR(shape[0][0].x, e.easting, 0.01) << n;
        EXPECT_NEAR(shape[0][0].y, e.northing, 0.01) << n;
    }
    // The converted records share one position, so minimum and maximum coincide. Had the hidden
    // record been counted, its longitude of 0.5 or -96 would have become the minimum.
    EXPECT_NEAR(o.minPt[0], e.easting, 0.01);
    EXPECT_NEAR(o.maxPt[1], e.northing, 0.01);

    // The hidden record keeps its shape and attributes.
    ASSERT_TRUE(set->ReadShape(2, shape, &record));
    // Exact comparison is right here, because an untouched double comes back bit for bit.
    EXPECT_EQ(shape[0][0].x, e.longitude);
    // Index 2 is DataPtX, counted from zero in kFields.
    EXPECT_EQ(record[2], lon);

    ASSERT_TRUE(set->ReadShape(1, shape, &record));
    double x = 0, y = 0;
    record.GetDouble("DataPtX", &x);
    record.GetDouble("DataPtY", &y);
    EXPECT_NEAR(x, e.easting, 0.01);
    EXPECT_NEAR(y, e.northing, 0.01);

    ASSERT_TRUE(set->ReadShape(3, shape, &record));
    EXPECT_EQ(record[2], "-99999") << "a data point without value stays without";

    ASSERT_TRUE(set->ReadShape(4, shape, &record));
    // The guidance note has no figure for longitude 0, so the expected value is computed with the
    // same pair of systems. The tolerance of 0.001 leaves room for rounding to the field's three
    // decimals.
    CTTransform transform;
    transform.setSourceSystem(Epsg(e.geographic));
    transform.setTargetSystem(Epsg(e.projected));
    double zeroX = 0, zeroY = 0, z = 0;
    ASSERT_EQ(transform.forward(0.0, e.latitude, DBL_MAX, zeroX, zeroY, z), 0);
    record.GetDouble("DataPtX", &x);
    EXPECT_NEAR(x, zeroX, 0.001);

    // The header box is that of the converted records.
    const Bytes shp = ReadAll(dir.file("wells.shp"));
    // In a shapefile header the little-endian doubles at bytes 36 and 44 are the smallest x and y.
    EXPECT_NEAR(LEDouble(shp, 36), e.easting, 0.01);
    EXPECT_NEAR(LEDouble(shp, 44), e.northing, 0.01);
    // Point records have a fixed size, so new coordinates must not change the length of the main
    // file.
    EXPECT_EQ(shp.size(), hiddenBefore.size());
}

// The suffix comes from the example's name, which must therefore be unique and made of characters
// that a test name allows.
INSTANTIATE_TEST_SUITE_P(EpsgGuidanceNote, ReprojectShapefileExample, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReprojectShapefile, RecordThatFailsHalfwayLeavesTheSetAsItWas)
{
    TempDir dir;
    // The third point lies beyond the pole: it cannot be transformed.
    MakePointSet(dir, {{0.5, 50.5, "0", "", "", ""}, {0.6, 50.6, "0", "", "", ""}, {0.5, 95.0, "0", "", "", ""},
                       {0.7, 50.7, "0", "", "", ""}});
    // Two good points come before the bad one, so the failure arrives when work has already been
    // done and has to be dropped.
    const SetBytes before(dir);
    RecordingProgress progress;
    const Outcome o = Reproject(dir, 4, 4277, 27700, &progress);
    EXPECT_NE(o.result, 0);
    // The third step would be 75; it is missing because the record fails before its progress is
    // reported.
    EXPECT_EQ(progress.shown, (std::vector<int>{25, 50}));
    EXPECT_TRUE(SetBytes(dir) == before);
    EXPECT_EQ(FilesIn(dir), 3u);
    EXPECT_EQ(o.minPt[0], DBL_MAX) << "the extents are given back on success only";
}

TEST(ReprojectShapefile, DamagedRecordHalfwayLeavesTheSetAsItWas)
{
    TempDir dir;
    MakePointSet(dir, {{0.5, 50.5, "0", "", "", ""}, {0.6, 50.6, "0", "", "", ""}, {0.7, 50.7, "0", "", "", ""}});
    Bytes shx = ReadAll(dir.file("wells.shx"));
    // The index has a 100-byte header and 8-byte entries, so entry three starts at byte 116. Its
    // offset counts 16-bit words, which makes 100000 stand for byte 200000.
    PutBE32(shx, 100 + 8 * 2, 100000);  // the third index entry points past the main file
    WriteAll(dir.file("wells.shx"), shx);
    // Taken after the damage, since the set to be preserved is the damaged one.
    const SetBytes before(dir);
    EXPECT_EQ(Reproject(dir, 3, 4277, 27700).result, kReprojectFailed);
    EXPECT_TRUE(SetBytes(dir) == before);
    EXPECT_EQ(FilesIn(dir), 3u);
}

TEST(ReprojectShapefile, CancelLeavesTheSetAsItWas)
{
    TempDir dir;
    std::vector<Row> rows(10, Row{0.5, 50.5, "0", "0.5", "50.5", "1"});
    MakePointSet(dir, rows);
    const SetBytes before(dir);
    RecordingProgress progress(40);
    const ReprojectFieldRoles roles{true, true, true};
    EXPECT_EQ(Reproject(dir, 10, 4277, 27700, &progress, &roles).result, kReprojectCancelled);
    // Ten records give steps of 10; after the refusal at 40 no further step may be reported.
    EXPECT_EQ(progress.shown, (std::vector<int>{10, 20, 30, 40}));
    EXPECT_TRUE(SetBytes(dir) == before);
    EXPECT_EQ(FilesIn(dir), 3u);
}

TEST(ReprojectShapefile, CommitCutShortIsFinishedOrUndoneByTheNextRun)
{
    const std::vector<Row> rows = {{0.5, 50.5, "0", "", "", ""}, {0.6, 50.6, "0", "", "", ""}};
    TempDir done;
    MakePointSet(done, rows);
    const SetBytes old(done);
    ASSERT_EQ(Reproject(done, 2, 4277, 27700).result, 0);
    const SetBytes fresh(done);
    // Without this check, equal old and new bytes would let each case below pass whatever the run
    // did.
    ASSERT_FALSE(fresh == old);

    // What a run leaves when it is killed: its new files, the commit mark once they were
    // complete, links to (or the moved) old files, and the new files already put in place.
    struct Case
    {
        const char* name;
        bool marked;
        const char* inPlace;   // extensions whose new file already replaced the old one
        const char* movedAside; // extensions whose old file was moved aside instead of linked
        bool finished;
    };
    // The outcome depends on the mark alone: without it the old set must survive, with it the new
    // set must result, however far the moves had come.
    const Case cases[] = {
        {"written, not marked", false, "", "", false},
        {"marked, nothing moved", true, "", "", true},
        {"marked, main file in place", true, "p", "", true},
        {"marked, index moved aside", true, "p", "x", true},
        {"marked, all in place", true, "pxd", "", true},
    };
    const std::string base = "wells.~reproject0badf00d";
    const char* extensions[] = {"shp", "shx", "dbf"};
    const Bytes SetBytes::*members[] = {&SetBytes::shp, &SetBytes::shx, &SetBytes::dbf};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cut;
        MakePointSet(cut, rows);
        for (int i = 0; i < 3; ++i) {
            const std::string target = cut.file(std::string("wells.") + extensions[i]);
            const std::string backup = cut.file(base + "-old." + extensions[i]);
            const std::string newFile = cut.file(base + "." + extensions[i]);
            // Picks the letter by the third character: shp gives p, shx gives x, and dbf, ending
            // in f, falls through to d.
            const char letter = extensions[i][2] == 'p' ? 'p' : extensions[i][2] == 'x' ? 'x' : 'd';
            if (c.marked && std::strchr(c.movedAside, letter))
                std::filesystem::rename(target, backup);
            else if (c.marked)
                WriteAll(backup, old.*members[i]);
            // Must follow the rename above. Writing the new file to the target first would move
            // the new bytes aside as the backup and lose the old ones.
            WriteAll(std::strchr(c.inPlace, letter) ? target : newFile, fresh.*members[i]);
        }
        if (c.marked)
            WriteAll(cut.file(base + ".commit"), {});
        // With zero records there is nothing to convert, so a change in the set can only come from
        // settling the interrupted run.
        EXPECT_EQ(Reproject(cut, 0, 4277, 27700).result, 0);
        EXPECT_TRUE(SetBytes(cut) == (c.finished ? fresh : old));
        EXPECT_EQ(FilesIn(cut), 3u) << "no leftovers";
    }
}

TEST(ReprojectShapefile, NothingIsWrittenWithoutSystemsOrRecords)
{
    TempDir dir;
    MakePointSet(dir, {{0.5, 50.5, "0", "", "", ""}});
    const SetBytes before(dir);
    double minPt[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, maxPt[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    const CTCoordSys none, osgb = Epsg(27700);
    EXPECT_EQ(ReprojectShapefile(dir.path().c_str(), "wells", false, false, "", 0, "", "", "", minPt, maxPt, 0, 1, &none,
                                 &osgb, nullptr, nullptr),
              kReprojectNoCoordSys);
    EXPECT_EQ(Reproject(dir, 0, 4277, 27700).result, 0);
    EXPECT_EQ(Reproject(dir, 2, 4277, 27700).result, kReprojectFailed) << "more records than the set holds";
    EXPECT_EQ(ReprojectShapefile(dir.path().c_str(), "absent", false, false, "", 0, "", "", "", minPt, maxPt, 0, 1, &osgb,
                                 &osgb, nullptr, nullptr),
              kReprojectFailed);
    // One snapshot covers all the calls above, the successful one with zero records included.
    EXPECT_TRUE(SetBytes(dir) == before);
}

TEST(ReprojectShapefile, LengthFieldsFollowTheUnitOfTheTarget)
{
    TempDir dir;
    MakePointSet(dir, {{577274.99, 69740.50, "0", "577274.990", "69740.500", "30.48"}});
    // British National Grid (metres) to the same grid in US survey feet: a projected pair
    // whose units differ.
    CTCoordSys source = Epsg(27700), target;
    // Everything but the unit is kept the same, so coordinates change by a plain factor. PROJ
    // reads x_0 and y_0 in metres whatever +units says.
    ASSERT_EQ(target.init("+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy "
                          "+towgs84=446.448,-125.157,542.06,0.15,0.247,0.842,-20.489 +units=us-ft +no_defs"),
              0);
    double minPt[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, maxPt[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    const ReprojectFieldRoles roles{true, false, false};
    ASSERT_EQ(ReprojectShapefile(dir.path().c_str(), "wells", false, false, "", 0, "", "", "", minPt, maxPt, 0, 1, &source,
                                 &target, nullptr, &roles),
              0);
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(0, dir.path().c_str(), "wells"));
    ASSERT_TRUE(set->OpenRead(true, false));
    CXYZMShape shape;
    CDBFRecord record(&set->GetTable());
    ASSERT_TRUE(set->ReadShape(1, shape, &record));
    double height = 0;
    record.GetDouble("Height", &height);
    EXPECT_NEAR(height, 30.48 / 0.3048006096, 0.001);
    // This check tells the two kinds of foot apart: at this easting the international foot would
    // give a result almost 4 feet larger, whereas for the height the difference is only about
    // 0.0002.
    EXPECT_NEAR(shape[0][0].x, 577274.99 / 0.3048006096, 0.01);
}

} // namespace reproject_shapefile_test

// Measures that other programs wrote as "no data" (any value below -1e38): read as the library's
// missing value by every reader, and written back as "no data".
#include "formats/ShapeFile.h"

#include "formats/ReprojectShapefile.h"
#include "formats/XYZMShape.h"
#include "ShapeFixtures.h"
#include "siblings/cobrant/TCoordSys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <memory>

namespace no_data_measure_test {

using namespace fixtures;

namespace {

// Below the -1e38 limit and also beyond the range of a float, so it could not pass through a float
// unchanged.
constexpr double kNoData = -1.0e39;
// The largest finite float, held exactly in a double, which lets the tests compare with plain
// equality.
constexpr double kMissing = 3.4028234663852886e38;

// Appends the eight bytes in the machine's own order, which is little-endian only on a
// little-endian host. The old size is taken first, as it is where the new bytes start.
void PutLEDouble(Bytes& b, double v)
{
    const size_t at = b.size();
    b.resize(at + 8);
    std::memcpy(&b[at], &v, 8);
}

void PutLEInt(Bytes& b, std::int32_t v)
{
    const size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(&b[at], &v, 4);
}

// Writes a set whose main file holds the given record contents, as another program wrote it.
void WriteSet(const TempDir& dir, const std::string& name, int shapeType, const std::vector<Bytes>& contents)
{
    Bytes shp = EmptyShapeHeader(shapeType), shx = EmptyShapeHeader(shapeType);
    // Offsets and lengths count 16-bit words, so the 100-byte file header puts the first record at
    // 50.
    std::int32_t offset = 50;
    for (size_t i = 0; i < contents.size(); ++i)
    {
        // A PointM content of 28 bytes gives 14 words. The record header is not counted, and the
        // content must have an even number of bytes.
        const std::int32_t words = static_cast<std::int32_t>(contents[i].size() / 2);
        Bytes header(8);
        // Record numbers start at 1. These header fields are big-endian, while the contents are
        // little-endian.
        PutBE32(header, 0, static_cast<std::int32_t>(i + 1));
        PutBE32(header, 4, words);
        shp.insert(shp.end(), header.begin(), header.end());
        shp.insert(shp.end(), contents[i].begin(), contents[i].end());
        Bytes entry(8);
        PutBE32(entry, 0, offset);
        PutBE32(entry, 4, words);
        shx.insert(shx.end(), entry.begin(), entry.end());
        // The 4 is the record's own 8-byte header in words: after a PointM at 50 the next record
        // starts at 50 + 4 + 14 = 68.
        offset += 4 + words;
    }
    // The length includes the file header, so it can be set only when all records are in. Two
    // PointM records give 100 + 2 * 36 = 172 bytes, or 86 words.
    PutBE32(shp, 24, static_cast<std::int32_t>(shp.size() / 2));
    PutBE32(shx, 24, static_cast<std::int32_t>(shx.size() / 2));
    WriteAll(dir.file(name + ".shp"), shp);
    WriteAll(dir.file(name + ".shx"), shx);
    Bytes table = EmptyTable({{"ID", 'N', 4, 0}});
    // The table's last byte comes off so that the rows can follow the header; the end mark 0x1A is
    // put back after them.
    table.pop_back();
    PutLE32(table, 4, static_cast<std::int32_t>(contents.size()));
    for (size_t i = 0; i < contents.size(); ++i)
    {
        const std::string id = std::to_string(i + 1);
        // A row is a blank deletion flag and the number set right in four places, five bytes in
        // all. The padding needs numbers of at most four digits.
        const std::string row = " " + std::string(4 - id.size(), ' ') + id;
        table.insert(table.end(), row.begin(), row.end());
    }
    table.push_back(0x1A);
    WriteAll(dir.file(name + ".dbf"), table);
}

Bytes PointM(double x, double y, double m)
{
    Bytes c;
    PutLEInt(c, 21);
    PutLEDouble(c, x);
    PutLEDouble(c, y);
    PutLEDouble(c, m);
    return c;
}

// A one-part PolyLineM; the M range is written as GIS programs write it, over the values.
Bytes LineM(const std::vector<std::array<double, 3>>& points, double mMin, double mMax)
{
    Bytes c;
    PutLEInt(c, 23);
    // The box starts inside out, so the first point sets all four sides. With no points it would
    // be written that way.
    double box[4] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const auto& p : points)
    {
        box[0] = std::min(box[0], p[0]), box[1] = std::min(box[1], p[1]);
        box[2] = std::max(box[2], p[0]), box[3] = std::max(box[3], p[1]);
    }
    for (double v : box)
        PutLEDouble(c, v);
    PutLEInt(c, 1);
    PutLEInt(c, static_cast<std::int32_t>(points.size()));
    PutLEInt(c, 0);
    for (const auto& p : points)
        PutLEDouble(c, p[0]), PutLEDouble(c, p[1]);
    // The caller gives the range, so it can leave out "no data" values that are among the
    // measures.
    PutLEDouble(c, mMin);
    PutLEDouble(c, mMax);
    for (const auto& p : points)
        PutLEDouble(c, p[2]);
    return c;
}

// A one-part PolyLineZ (13); its M block holds the measures given, or is left out without them.
Bytes LineZ(const std::vector<std::array<double, 3>>& points, const std::vector<double>& measures)
{
    Bytes c;
    PutLEInt(c, 13);
    double box[4] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const auto& p : points)
    {
        box[0] = std::min(box[0], p[0]), box[1] = std::min(box[1], p[1]);
        box[2] = std::max(box[2], p[0]), box[3] = std::max(box[3], p[1]);
    }
    for (double v : box)
        PutLEDouble(c, v);
    PutLEInt(c, 1);
    PutLEInt(c, static_cast<std::int32_t>(points.size()));
    PutLEInt(c, 0);
    for (const auto& p : points)
        PutLEDouble(c, p[0]), PutLEDouble(c, p[1]);
    // The Z range is written as 0..0 whatever the heights are.
    PutLEDouble(c, 0.0);
    PutLEDouble(c, 0.0);
    for (const auto& p : points)
        PutLEDouble(c, p[2]);
    // Without measures the record just ends after the heights, so only its length tells a reader:
    // two points take 112 bytes without the M block and 144 with it. The number of measures is not
    // checked against the points.
    if (!measures.empty())
    {
        PutLEDouble(c, 0.0);
        PutLEDouble(c, 0.0);
        for (double m : measures)
            PutLEDouble(c, m);
    }
    return c;
}

// Returns the measures of record n, counted from 1, with all parts joined in order. EXPECT is used
// because ASSERT cannot stand in a function that returns a value. The reader is destroyed on
// return, before a test rewrites the set.
std::vector<double> MeasuresOf(const TempDir& dir, const std::string& name, int geometryType, long n)
{
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(geometryType, dir.path().c_str(), name.c_str()));
    EXPECT_TRUE(set->OpenRead(true, true));
    CXYZMShape shape;
    EXPECT_TRUE(set->ReadShape(n, shape, nullptr));
    std::vector<double> measures;
    for (const CXYZMPts& part : shape)
        for (const CXYZMPt& point : part)
            measures.push_back(point.m);
    return measures;
}

} // namespace

TEST(CShapeFile, NoDataMeasuresReadAsTheMissingValueForEveryShape)
{
    TempDir dir;
    WriteSet(dir, "wells", 21, {PointM(1, 2, kNoData), PointM(3, 4, 7.5)});
    // Two different values below the limit surround a real one: both must read as missing, and 5.0
    // must survive between them.
    WriteSet(dir, "faults", 23, {LineM({{0, 0, kNoData}, {1, 1, 5.0}, {2, 1, -1.0e300}}, 5.0, 5.0)});
    EXPECT_EQ((std::vector<double>{kMissing}), MeasuresOf(dir, "wells", 0, 1));
    EXPECT_EQ((std::vector<double>{7.5}), MeasuresOf(dir, "wells", 0, 2));
    EXPECT_EQ((std::vector<double>{kMissing, 5.0, kMissing}), MeasuresOf(dir, "faults", 1, 1));
}

TEST(ReprojectShapefile, NoDataMeasuresStayNoData)
{
    TempDir dir;
    WriteSet(dir, "faults", 23, {LineM({{-96, 28, kNoData}, {-95, 29, 5.0}}, 5.0, 5.0)});
    WriteSet(dir, "wells", 21, {PointM(-96, 28, kNoData)});
    CTCoordSys nad27, wgs84;
    ASSERT_EQ(0, nad27.initFromEPSG(4267));
    ASSERT_EQ(0, wgs84.initFromEPSG(4326));
    for (const auto& [name, geometry] : {std::pair<const char*, int>{"faults", 1}, {"wells", 0}})
    {
        // The extents start inside out and afresh for each set, so one set's coordinates cannot
        // leak into the next.
        double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
        ASSERT_EQ(0, ReprojectShapefile(dir.path().c_str(), name, false, true, "", 0, "", "", "", low, high, geometry, 1,
                                        &nad27, &wgs84, nullptr, nullptr))
            << name;
    }
    // The result is read under the name it was written with, as the set is rewritten in place.
    const Bytes line = ReadAll(dir.file("faults.shp"));
    // Record content from 108: type, box, parts, points, start, 2 points, M range, 2 measures.
    const size_t mRange = 108 + 4 + 32 + 4 + 4 + 4 + 32;
    // mRange is 188: 108 bytes of headers and 80 of content. Both ends of the range must stay 5.0,
    // so the "no data" measure at 204 does not widen it.
    EXPECT_EQ(5.0, LEDouble(line, mRange));
    EXPECT_EQ(5.0, LEDouble(line, mRange + 8));
    // Tested against the limit and not against kNoData, which leaves the writer free to choose its
    // value.
    EXPECT_LT(LEDouble(line, mRange + 16), -1e38);
    EXPECT_EQ(5.0, LEDouble(line, mRange + 24));
    EXPECT_EQ(5.0, LEDouble(line, 84));  // the header's M range
    const Bytes point = ReadAll(dir.file("wells.shp"));
    // The measure follows the 4-byte type and two 8-byte coordinates, hence 20.
    EXPECT_LT(LEDouble(point, 108 + 20), -1e38);
}

// 3D records whose measures are "no data" (the header's M range 0..0, as go-shp's polylinez.shp
// has it) or left out of the record: missing, never 0, and a rewrite keeps them "no data".
TEST(CShapeFile, MeasuresOf3DRecordsWithoutDataReadMissingAndStayNoData)
{
    TempDir dir;
    // Both records have the same points; the first holds an M block full of "no data" and the
    // second has no M block.
    WriteSet(dir, "faults", 13, {LineZ({{-96, 28, 1}, {-95, 29, 2}}, {kNoData, kNoData}), LineZ({{-96, 28, 1}, {-95, 29, 2}}, {})});
    EXPECT_EQ((std::vector<double>{kMissing, kMissing}), MeasuresOf(dir, "faults", 1, 1));
    EXPECT_EQ((std::vector<double>{kMissing, kMissing}), MeasuresOf(dir, "faults", 1, 2));

    CTCoordSys nad27, wgs84;
    ASSERT_EQ(0, nad27.initFromEPSG(4267));
    ASSERT_EQ(0, wgs84.initFromEPSG(4326));
    double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    ASSERT_EQ(0, ReprojectShapefile(dir.path().c_str(), "faults", true, false, "", 0, "", "", "", low, high, 1, 2, &nad27,
                                    &wgs84, nullptr, nullptr));
    // Each record is checked again after the rewrite, since they start from different forms and
    // must read alike.
    EXPECT_EQ((std::vector<double>{kMissing, kMissing}), MeasuresOf(dir, "faults", 1, 1));
    EXPECT_EQ((std::vector<double>{kMissing, kMissing}), MeasuresOf(dir, "faults", 1, 2));
}

} // namespace no_data_measure_test

/*
 * Exercises CShapeFile on point, polyline and polygon sets in temporary folders, comparing the raw
 * bytes on disk with values worked out by hand. A typical test lays down empty .shp, .shx and .dbf
 * files, opens them for update, writes records, and lets the set go out of scope so that the files
 * are complete before they are read. Lengths and offsets are stored big-endian in 16-bit words,
 * while shape types, counts and coordinates are little-endian, so the checks mix byte positions
 * with halved numbers. Record numbers start at one. Where a test needs records the class would not
 * write itself, helpers build the files directly, which must happen while no set has them open.
 */
#include "formats/ShapeFile.h"

#include "formats/DBFRecord.h"
#include "formats/XYZMShape.h"
#include "ShapeFixtures.h"
#include "support/ForkedRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace shape_file_test {

using namespace fixtures;

namespace {

// These widths fix the table layout that later tests index by hand: a row is 1 flag byte + 8 + 10
// = 19 bytes, and the header is 32 * 2 + 33 = 97 bytes.
const std::vector<std::tuple<std::string, char, int, int>> kFields = {{"NAME", 'C', 8, 0}, {"VALUE", 'N', 10, 2}};

// Describes the same two columns as kFields, with the same widths and decimals, in the form that
// Create takes. Keep the two in step, since tests open tables made from either one.
DbfSchema Schema() { return {Field("NAME", 8, 8), Field("VALUE", 5, 10, 2)}; }

// Opens an existing set for update. The Z and M flags are set before opening, and the tests show
// that they decide the type of the records written: a polyline set with M only writes type 23, one
// with Z writes type 13. A failed open is reported through EXPECT_TRUE, so the caller still gets
// the object back and carries on.
std::unique_ptr<CShapeFile> Open(int geometryType, const TempDir& dir, bool hasZ, bool hasM)
{
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(geometryType, dir.path().c_str(), "set"));
    set->SetHasZ(hasZ);
    set->SetHasM(hasM);
    EXPECT_TRUE(set->OpenUpdate(true, false)) << set->GetLastError().GetString();
    return set;
}

// Little-endian content of a hand-made record.
struct Content
{
    // Holds the record content only. The 8-byte record header with number and length is added by
    // AppendRawRecord.
    Bytes bytes;
    // The bytes are copied in the machine's own order, so the content is little-endian only on a
    // little-endian host. Returning the object lets a record be written as one chain of calls.
    Content& Int(std::int32_t v) { const auto* p = reinterpret_cast<const unsigned char*>(&v); bytes.insert(bytes.end(), p, p + 4); return *this; }
    Content& Dbl(double v) { const auto* p = reinterpret_cast<const unsigned char*>(&v); bytes.insert(bytes.end(), p, p + 8); return *this; }
};

// Appends a hand-made record and its index entry to an empty set's files (headers fixed up).
void AppendRawRecord(const TempDir& dir, const Content& content)
{
    Bytes shp = ReadAll(dir.file("set.shp"));
    Bytes shx = ReadAll(dir.file("set.shx"));
    // The offset is taken before anything is appended, so it points at the new record's header.
    // For an empty set it is 100 / 2 = 50 words.
    const auto offsetWords = static_cast<std::int32_t>(shp.size() / 2);
    const auto words = static_cast<std::int32_t>(content.bytes.size() / 2);
    // The record number follows from the index, which has 8 bytes per entry after its 100-byte
    // header: 100 bytes give number 1, 108 bytes give number 2.
    const auto number = static_cast<std::int32_t>((shx.size() - 100) / 8 + 1);
    Bytes header(8);
    PutBE32(header, 0, number);
    // The length counts the content alone, without the 8 header bytes. The index entry below
    // repeats the same value.
    PutBE32(header, 4, words);
    shp.insert(shp.end(), header.begin(), header.end());
    shp.insert(shp.end(), content.bytes.begin(), content.bytes.end());
    Bytes entry(8);
    PutBE32(entry, 0, offsetWords);
    PutBE32(entry, 4, words);
    shx.insert(shx.end(), entry.begin(), entry.end());
    // The length field at byte 24 covers the whole file including its header. The bounding box is
    // not touched and stays zero.
    PutBE32(shp, 24, static_cast<std::int32_t>(shp.size() / 2));
    PutBE32(shx, 24, static_cast<std::int32_t>(shx.size() / 2));
    WriteAll(dir.file("set.shp"), shp);
    WriteAll(dir.file("set.shx"), shx);
}

// Gives hand-made records their attribute rows, named "r1", "r2" and so on with the row number as
// value. The count must match the number of raw records. An ASSERT failing in here returns from
// this helper only, and the calling test goes on.
void AppendTableRows(const TempDir& dir, int count)
{
    CDBFFile table(dir.path().c_str(), "set");
    const DbfSchema schema = Schema();
    ASSERT_TRUE(table.Create(&schema));
    for (int i = 0; i < count; ++i)
    {
        CDBFValueList values({CString("r") + CString(std::to_string(i + 1)), CString(std::to_string(i + 1))});
        ASSERT_TRUE(table.AppendRecord(&values));
    }
}

} // namespace

TEST(CShapeFile, FactoryChoosesClassByGeometry)
{
    // Geometry 0 gives code 21, 1 gives 22, and 2 as well as 5 to 8 share 23. The values around
    // these ranges must give a null pointer, which the loop below checks. The folder does not
    // exist, so creating the object must not depend on it.
    struct Case { int geometry; int code; } cases[] = {{0, 21}, {1, 22}, {2, 23}, {5, 23}, {6, 23}, {7, 23}, {8, 23}};
    for (const Case& c : cases)
    {
        std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(c.geometry, "/nowhere", "x"));
        ASSERT_TRUE(set) << c.geometry;
        EXPECT_EQ(c.code, set->GetGeometryCode());
    }
    for (int geometry : {-1, 3, 4, 9})
        EXPECT_EQ(nullptr, CreateShapeFileForGeoType(geometry, "/nowhere", "x"));
}

TEST(CShapeFile, PolylineWithMeasuresOnly)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 3, kFields);
    {
        auto set = Open(1, dir, false, true);
        // Coordinates are passed as x, y, z triples even when the set has no Z. Measures come in a
        // separate array with one value per point.
        const double xyz[] = {1, 2, 0, 3, 5, 0, -1, 4, 0};
        const double m[] = {10, 20, 15};
        CDBFValueList values({"one", "1.5"});
        ASSERT_TRUE(set->WritePoints(xyz, 3, &values, m));
        const double xyz2[] = {7, 8, 0, 9, 1, 0};
        // Passing no measures to a set that has M still writes an M block, as the length check on
        // the second record shows.
        ASSERT_TRUE(set->WritePoints(xyz2, 2, &values, nullptr));
    }
    const Bytes shp = ReadAll(dir.file("set.shp"));
    const Bytes shx = ReadAll(dir.file("set.shx"));
    // Record 1: 22 + 2 + 8 * 3 words, then the M block of 8 + 4 * 3.
    Content expected;
    // Type 23, then the box as xmin, ymin, xmax, ymax, then one part, three points, and the part's
    // first point index 0. The box is taken over the three points: x from -1 to 3, y from 2 to 5.
    expected.Int(23).Dbl(-1).Dbl(2).Dbl(3).Dbl(5).Int(1).Int(3).Int(0);
    expected.Dbl(1).Dbl(2).Dbl(3).Dbl(5).Dbl(-1).Dbl(4);
    // The M block starts with its range, 10 to 20, followed by the three measures in point order.
    expected.Dbl(10).Dbl(20).Dbl(10).Dbl(20).Dbl(15);
    // Stops the test before the iterators below could run past the end of a file that is too
    // short.
    ASSERT_GE(shp.size(), 108 + expected.bytes.size());
    EXPECT_EQ(1, BE32(shp, 100));
    EXPECT_EQ(68, BE32(shp, 104));
    EXPECT_EQ(expected.bytes, Bytes(shp.begin() + 108, shp.begin() + 108 + 136));
    const size_t second = 108 + 136;
    EXPECT_EQ(2, BE32(shp, second));
    // 22 words of fixed fields, 2 for the part index, 16 for two points, 8 for the M range and 8
    // for two measures make 56 words, or 112 bytes.
    EXPECT_EQ(22 + 2 + 16 + 8 + 8, BE32(shp, second + 4));
    ASSERT_EQ(second + 8 + 112, shp.size());

    // The main file and the index carry the same header fields apart from the length. The box
    // spans both records: x from -1 to 9 and y from 1 to 8.
    for (const Bytes* header : {&shp, &shx})
    {
        EXPECT_EQ(9994, BE32(*header, 0));
        EXPECT_EQ(23, LE32(*header, 32));
        EXPECT_EQ(-1, LEDouble(*header, 36));
        EXPECT_EQ(1, LEDouble(*header, 44));
        EXPECT_EQ(9, LEDouble(*header, 52));
        EXPECT_EQ(8, LEDouble(*header, 60));
        EXPECT_EQ(Bytes(16, 0), Bytes(header->begin() + 68, header->begin() + 84)); // no Z range
        // The lower end is 0, below the first record's smallest measure of 10, while the upper end
        // is still that record's 20.
        EXPECT_EQ(0, LEDouble(*header, 84));
        EXPECT_EQ(20, LEDouble(*header, 92));
    }
    EXPECT_EQ(static_cast<std::int32_t>(shp.size() / 2), BE32(shp, 24));
    // An index entry is 8 bytes, or 4 words, so two entries after the 50-word header give 58.
    EXPECT_EQ(50 + 4 * 2, BE32(shx, 24));
    EXPECT_EQ(1000, LE32(shp, 28));
    EXPECT_EQ(50, BE32(shx, 100));
    EXPECT_EQ(68, BE32(shx, 104));
    // The first record takes 4 words of header and 68 of content, so the second starts at word
    // 122, which is byte 244.
    EXPECT_EQ(50 + 72, BE32(shx, 108));
}

TEST(CShapeFile, ConstantOneAtOffsetFourOfANewSet)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, {});
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(0, dir.path().c_str(), "set"));
    const DbfSchema schema = Schema();
    // Create runs over an existing set whose table has no fields. The two fields counted at the
    // end therefore come from this schema and not from the earlier file.
    ASSERT_TRUE(set->Create(&schema));
    const Bytes shp = ReadAll(dir.file("set.shp"));
    // The first four bytes are the file code 9994 (0x270A). The 1 in the next four must come from
    // Create, because the prepared header had zeros there; the index keeps its zeros.
    EXPECT_EQ(Bytes({0x00, 0x00, 0x27, 0x0A, 0x00, 0x00, 0x00, 0x01}), Bytes(shp.begin(), shp.begin() + 8));
    const Bytes shx = ReadAll(dir.file("set.shx"));
    EXPECT_EQ(Bytes(4, 0), Bytes(shx.begin() + 4, shx.begin() + 8));
    EXPECT_EQ(2, set->GetTable().GetFieldCount());
}

TEST(CShapeFile, PolylineWithZCarriesBothBlocksAndReadsBack)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 3, kFields);
    CXYZMShape shape;
    // Each point is x, y, z, m. The two parts have 2 and 3 points, so that part starts and the
    // running order of Z values across parts are both covered.
    shape.push_back(CXYZMPts{{0, 0, 5, 1}, {1, 1, 6, 2}});
    shape.push_back(CXYZMPts{{2, 2, -3, 3}, {3, 2, 9, 4}, {4, 0, 7, 5}});
    {
        auto set = Open(1, dir, true, false);
        ASSERT_TRUE(set->WriteShape(shape));
        // WriteShape takes geometry only, so the matching table row is appended separately.
        // Without it the attributes read back below would have no row to come from.
        CDBFValueList values({"z", "2"});
        ASSERT_TRUE(set->GetTable().AppendRecord(&values));
    }
    const Bytes shp = ReadAll(dir.file("set.shp"));
    EXPECT_EQ(13, LE32(shp, 32));
    EXPECT_EQ(13, LE32(shp, 108));
    // 22 + 2 * 2 + 8 * 5, + 8 + 4 * 5 (Z), + 8 + 4 * 5 (M).
    EXPECT_EQ(22 + 4 + 40 + 28 + 28, BE32(shp, 104));
    // The Z block follows 44 bytes of type, box and counts, 2 part indexes of 4 bytes, and 5
    // points of 16 bytes, which puts it at byte 240. It opens with its range, so the first value
    // is at + 16 and the fifth at + 48.
    const size_t zAt = 108 + 44 + 8 + 80;
    EXPECT_EQ(-3, LEDouble(shp, zAt));
    EXPECT_EQ(9, LEDouble(shp, zAt + 8));
    EXPECT_EQ(5, LEDouble(shp, zAt + 16));
    EXPECT_EQ(7, LEDouble(shp, zAt + 48));
    EXPECT_EQ(-3, LEDouble(shp, 68));
    EXPECT_EQ(9, LEDouble(shp, 76));

    std::unique_ptr<CShapeFile> reader(CreateShapeFileForGeoType(1, dir.path().c_str(), "set"));
    ASSERT_TRUE(reader->OpenRead(true, true));
    // No flags were set on the reader, so both come from the files. HasM is true although the set
    // was written with M switched off, because a type 13 record was given an M block as well.
    EXPECT_TRUE(reader->HasZ());
    EXPECT_TRUE(reader->HasM());
    CXYZMShape back;
    CDBFRecord record(&reader->GetTable());
    ASSERT_TRUE(reader->ReadShape(1, back, &record));
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(shape[0], back[0]);
    EXPECT_EQ(shape[1], back[1]);
    EXPECT_EQ(CString("z"), record[0]);
    long maxPoints = 0, totalPoints = 0;
    reader->GetMaxAndTotalPoints(maxPoints, totalPoints);
    // The maximum counts points per record and not per part: the larger part has 3 points, yet the
    // result is 5.
    EXPECT_EQ(5, maxPoints);
    EXPECT_EQ(5, totalPoints);
    EXPECT_FALSE(reader->ReadShape(2, back, nullptr));
}

TEST(CShapeFile, PolygonRingsAreClosed)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 5, kFields);
    {
        auto set = Open(2, dir, false, false);
        // An open ring of four corners. The writer has to add the first point again at the end,
        // giving five stored points.
        const double xyz[] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0};
        ASSERT_TRUE(set->WritePoints(xyz, 4, nullptr, nullptr));
        // This ring already ends on its first point, so it must stay at four points and not be
        // closed twice.
        const double closed[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
        ASSERT_TRUE(set->WritePoints(closed, 4, nullptr, nullptr));
    }
    const Bytes shp = ReadAll(dir.file("set.shp"));
    EXPECT_EQ(5, LE32(shp, 108));
    EXPECT_EQ(1, LE32(shp, 108 + 36));
    EXPECT_EQ(5, LE32(shp, 108 + 40));
    EXPECT_EQ(22 + 2 + 8 * 5, BE32(shp, 104));
    // The part index ends at content byte 48, and four points of 16 bytes come before the added
    // one, so its x is at + 64 and its y at + 72. Both repeat the first corner, 0, 0.
    EXPECT_EQ(0, LEDouble(shp, 108 + 48 + 64));
    EXPECT_EQ(0, LEDouble(shp, 108 + 48 + 72));
    // The first record has 64 words of content, or 128 bytes, so the second record's header starts
    // at byte 236. Its point count is then 8 + 40 bytes further on.
    const size_t second = 108 + 2 * (22 + 2 + 40);
    EXPECT_EQ(4, LE32(shp, second + 8 + 40));
    EXPECT_EQ(5, LE32(shp, 32)); // no M or Z: the type it was created with
}

TEST(CShapeFile, SetWithoutRecordsIsLeftUntouched)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 3, kFields);
    // The set is opened with Z and M on purpose: closing it must not turn the stored type 3 into
    // another type when nothing was written.
    const Bytes shp = ReadAll(dir.file("set.shp")), shx = ReadAll(dir.file("set.shx"));
    { auto set = Open(1, dir, true, true); }
    EXPECT_EQ(shp, ReadAll(dir.file("set.shp")));
    EXPECT_EQ(shx, ReadAll(dir.file("set.shx")));
}

TEST(CShapeFile, RewriteInPlaceKeepsOffsetsAndCount)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 3, kFields);
    {
        auto set = Open(1, dir, false, false);
        for (int i = 0; i < 10; ++i)
        {
            const double xyz[] = {double(i), 0, 0, double(i), 1, 0};
            CDBFValueList values({"r", CString(std::to_string(i))});
            ASSERT_TRUE(set->WritePoints(xyz, 2, &values, nullptr));
        }
    }
    const Bytes shpBefore = ReadAll(dir.file("set.shp")), shxBefore = ReadAll(dir.file("set.shx"));
    {
        auto set = Open(1, dir, false, false);
        CXYZMShape shape;
        CDBFRecord record(&set->GetTable());
        ASSERT_TRUE(set->ReadShape(3, shape, &record));
        shape[0][0].x = 100;
        record[0] = "moved";
        // WriteRecord takes no record number. It replaces the record that was last read, so the
        // ReadShape(3) above is what selects the target.
        ASSERT_TRUE(set->WriteRecord(&shape, &record));
        EXPECT_EQ(10, set->GetRecordCount());
        ASSERT_TRUE(set->ReadShape(3, shape, &record));
        EXPECT_EQ(100, shape[0][0].x);
        EXPECT_EQ(CString("moved"), record[0]);
    }
    const Bytes shp = ReadAll(dir.file("set.shp")), shx = ReadAll(dir.file("set.shx"));
    ASSERT_EQ(shpBefore.size(), shp.size());
    // The entries are compared from byte 100 on, leaving out the header, whose box is allowed to
    // change.
    EXPECT_EQ(Bytes(shxBefore.begin() + 100, shxBefore.end()), Bytes(shx.begin() + 100, shx.end()));
    EXPECT_EQ(10, (BE32(shx, 24) - 50) / 4);
    // A two-point line takes 8 + 2 * 40 = 88 bytes, so the third record covers bytes 276 to 363.
    // Bytes outside it, from the end of the file header on, must be unchanged.
    const size_t recordBytes = 8 + 2 * (22 + 2 + 16);
    const size_t third = 100 + 2 * recordBytes;
    for (size_t i = 100; i < shp.size(); ++i)
    {
        if (i < third || i >= third + recordBytes)
        {
            ASSERT_EQ(shpBefore[i], shp[i]) << i;
        }
    }
    EXPECT_EQ(100, LEDouble(shp, third + 8 + 4 + 16)); // box xmax
    // The largest x in the set was 9 before the rewrite, so the header has to take the new 100.
    EXPECT_EQ(100, LEDouble(shp, 52));                 // header box widened
}

TEST(CShapeFile, InPlaceRewriteNeverGrowsARecord)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 5, kFields);
    // A polygon stored with an open ring of four points, followed by another record.
    Content open;
    open.Int(5).Dbl(0).Dbl(0).Dbl(2).Dbl(2).Int(1).Int(4).Int(0);
    open.Dbl(0).Dbl(0).Dbl(2).Dbl(0).Dbl(2).Dbl(2).Dbl(0).Dbl(2);
    AppendRawRecord(dir, open);
    Content next;
    next.Int(5).Dbl(0).Dbl(0).Dbl(1).Dbl(1).Int(1).Int(4).Int(0);
    next.Dbl(0).Dbl(0).Dbl(1).Dbl(0).Dbl(0).Dbl(1).Dbl(0).Dbl(0);
    AppendRawRecord(dir, next);
    AppendTableRows(dir, 2);
    const Bytes shxBefore = ReadAll(dir.file("set.shx"));
    // The first record has 112 bytes of content, so the second starts at byte 220. One more point
    // would need 16 bytes and run into it.
    const size_t secondAt = 100 + 8 + open.bytes.size();
    {
        auto set = Open(2, dir, false, false);
        CXYZMShape shape;
        CDBFRecord record(&set->GetTable());
        ASSERT_TRUE(set->ReadShape(1, shape, &record));
        ASSERT_EQ(4u, shape[0].size());
        for (CXYZMPt& point : shape[0])
            point.x += 10;
        // Closing the ring would need a fifth point: it stays open within its bytes.
        ASSERT_TRUE(set->WriteRecord(&shape, &record));
        // Passing a null record reads the geometry alone. It also makes record 1 the current one
        // again for the refused write below.
        ASSERT_TRUE(set->ReadShape(1, shape, nullptr));
        EXPECT_EQ(4u, shape[0].size());
        EXPECT_EQ(10, shape[0][0].x);
        // A shape with more points is refused.
        shape[0].push_back(CXYZMPt(5, 5));
        shape[0].push_back(CXYZMPt(6, 5));
        EXPECT_FALSE(set->WriteRecord(&shape, &record));
    }
    const Bytes shp = ReadAll(dir.file("set.shp"));
    // Comparing up to the end of the file shows both that the neighbour is intact and that nothing
    // was appended behind it.
    EXPECT_EQ(next.bytes, Bytes(shp.begin() + static_cast<long>(secondAt) + 8, shp.end()));
    const Bytes shx = ReadAll(dir.file("set.shx"));
    EXPECT_EQ(Bytes(shxBefore.begin() + 100, shxBefore.end()), Bytes(shx.begin() + 100, shx.end()));
}

TEST(CShapeFile, RecordOfAnotherTypeKeepsItsGeometry)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 3, kFields);
    Content multipoint;
    // Type 8 has no part list: the box is followed by the point count and the points. A set opened
    // as polylines cannot turn this into a shape.
    multipoint.Int(8).Dbl(1).Dbl(1).Dbl(2).Dbl(2).Int(2).Dbl(1).Dbl(1).Dbl(2).Dbl(2);
    AppendRawRecord(dir, multipoint);
    // A null record is the type 0 alone, 4 bytes of content.
    AppendRawRecord(dir, Content().Int(0));
    AppendTableRows(dir, 2);
    const Bytes before = ReadAll(dir.file("set.shp"));
    {
        auto set = Open(1, dir, false, false);
        CXYZMShape shape;
        CDBFRecord record(&set->GetTable());
        ASSERT_TRUE(set->ReadShape(1, shape, &record));
        // An unsupported type is not a read error: the call succeeds with an empty shape and the
        // attributes filled in.
        EXPECT_TRUE(shape.empty());
        record[0] = "kept";
        // Writing the empty shape back updates the attributes only. If it were taken as new
        // geometry, the stored multipoint would be lost, which the byte comparison at the end
        // rules out.
        ASSERT_TRUE(set->WriteRecord(&shape, &record));
        // A null record reads as an empty shape with its attributes.
        ASSERT_TRUE(set->ReadShape(2, shape, &record));
        EXPECT_TRUE(shape.empty());
        EXPECT_EQ(CString("r2"), record[0]);
        ASSERT_TRUE(set->ReadShape(1, shape, &record));
        EXPECT_EQ(CString("kept"), record[0]);
    }
    const Bytes after = ReadAll(dir.file("set.shp"));
    EXPECT_EQ(Bytes(before.begin() + 100, before.end()), Bytes(after.begin() + 100, after.end()));
}

TEST(CShapeFile, DeletedTableRecordIsNotRead)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, kFields);
    {
        auto set = Open(0, dir, false, false);
        const double xyz[] = {1, 2, 0};
        CDBFValueList values({"a", "1"});
        ASSERT_TRUE(set->WritePoints(xyz, 1, &values, nullptr));
        ASSERT_TRUE(set->WritePoints(xyz, 1, &values, nullptr));
    }
    Bytes dbf = ReadAll(dir.file("set.dbf"));
    // The table header is 97 bytes and a row 19, so byte 116 is the deletion flag of row 2. An
    // asterisk there marks the row as deleted, while its point remains in the main file.
    dbf[32 * 2 + 33 + 19] = '*';
    WriteAll(dir.file("set.dbf"), dbf);
    auto set = Open(0, dir, false, false);
    CXYZMShape shape;
    CDBFRecord record(&set->GetTable());
    EXPECT_TRUE(set->ReadShape(1, shape, &record));
    EXPECT_TRUE(set->IsRecordDeleted(2));
    // The table's flag decides: the geometry of record 2 is still there, but reading it must fail.
    EXPECT_FALSE(set->ReadShape(2, shape, &record));
}

TEST(CShapeFile, PointsWithMeasures)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, kFields);
    {
        auto set = Open(0, dir, false, true);
        for (int i = 0; i < 3; ++i)
        {
            // The z of 7 is passed to a set without Z, so it must not be stored. The reader gets 0
            // for it further down.
            const double xyz[] = {double(i), double(-i), 7};
            const double m[] = {i * 10.0};
            ASSERT_TRUE(set->WritePoints(xyz, 1, nullptr, m));
        }
    }
    const Bytes shp = ReadAll(dir.file("set.shp")), shx = ReadAll(dir.file("set.shx"));
    ASSERT_EQ(100u + 3 * 36, shp.size());
    EXPECT_EQ(50 + 3 * 18, BE32(shp, 24));
    EXPECT_EQ(21, LE32(shp, 32));
    for (int n = 1; n <= 3; ++n)
    {
        // A point with a measure has 4 + 16 + 8 = 28 bytes of content, or 14 words, and takes 36
        // bytes with its header. The measure is at content byte 20, hence + 28 from the record
        // start.
        const size_t at = 100 + 36 * static_cast<size_t>(n - 1);
        EXPECT_EQ(n, BE32(shp, at));
        EXPECT_EQ(14, BE32(shp, at + 4));
        EXPECT_EQ(21, LE32(shp, at + 8));
        EXPECT_EQ((n - 1) * 10.0, LEDouble(shp, at + 28));
        EXPECT_EQ(50 + (n - 1) * 18, BE32(shx, 100 + 8 * static_cast<size_t>(n - 1)));
        EXPECT_EQ(14, BE32(shx, 104 + 8 * static_cast<size_t>(n - 1)));
    }
    EXPECT_EQ(0, LEDouble(shp, 36));
    EXPECT_EQ(-2, LEDouble(shp, 44));
    EXPECT_EQ(2, LEDouble(shp, 52));
    EXPECT_EQ(0, LEDouble(shp, 60));
    EXPECT_EQ(20, LEDouble(shp, 92));

    std::unique_ptr<CShapeFile> reader(CreateShapeFileForGeoType(0, dir.path().c_str(), "set"));
    ASSERT_TRUE(reader->OpenRead(true, true));
    double x = 0, y = 0;
    // Record 3 was written with i = 2, so it holds the point 2, -2.
    ASSERT_TRUE(reader->ReadPointXY(3, x, y));
    EXPECT_EQ(2, x);
    EXPECT_EQ(-2, y);
    CXYZMShape shape;
    ASSERT_TRUE(reader->ReadShape(2, shape, nullptr));
    EXPECT_EQ(CXYZMPt(1, -1, 0, 10), shape[0][0]);
    // The call allocates the buffer when given null and a size of 0. It returns the content
    // length, while size tells the room available, which may be larger. The caller releases the
    // buffer with free.
    unsigned char* buffer = nullptr;
    long size = 0;
    EXPECT_EQ(28, reader->ReadRecordContent(1, buffer, size));
    EXPECT_GE(size, 28);
    std::free(buffer);
}

TEST(CShapeFile, ZeroLengthInHeaderIsTakenFromTheFileSize)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, kFields);
    {
        auto set = Open(0, dir, false, false);
        const double xyz[] = {1, 2, 0};
        ASSERT_TRUE(set->WritePoints(xyz, 1, nullptr, nullptr));
    }
    Bytes shp = ReadAll(dir.file("set.shp"));
    // Taken literally, a length of 0 would give the next record a wrong place. The file is 128
    // bytes long at this point, so the new record has to start at byte 128.
    PutBE32(shp, 24, 0);
    WriteAll(dir.file("set.shp"), shp);
    {
        auto set = Open(0, dir, false, false);
        const double xyz[] = {3, 4, 0};
        ASSERT_TRUE(set->WritePoints(xyz, 1, nullptr, nullptr));
    }
    shp = ReadAll(dir.file("set.shp"));
    ASSERT_EQ(100u + 2 * 28, shp.size());
    EXPECT_EQ(2, BE32(shp, 128));
    // The 156 bytes of header and two records make 78 words, so closing the set also repairs the
    // stored length.
    EXPECT_EQ(78, BE32(shp, 24));
}

TEST(CShapeFile, OpenFailsCleanlyWithoutItsFiles)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, kFields);
    std::filesystem::remove(dir.file("set.shx"));
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(0, dir.path().c_str(), "set"));
    EXPECT_FALSE(set->OpenUpdate(true, false));
    EXPECT_FALSE(set->OpenRead(true, true));
    // After the failed opens the object must still be usable, with reads and writes returning
    // false.
    CXYZMShape shape;
    EXPECT_FALSE(set->ReadShape(1, shape, nullptr));
    EXPECT_FALSE(set->WriteShape(shape));
}

// Records are kept back and written in blocks; what the set shows must not depend on whether
// they reached the files yet.
TEST(CShapeFile, RecordsReadBackBeforeCloseAndRewrittenBetweenAppends)
{
    struct Case
    {
        int geometryType;
        int shapeType;
        int vertices;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{1, 3, 3}})
    {
        SCOPED_TRACE(c.geometryType);
        TempDir dir;
        MakeEmptySet(dir, "set", c.shapeType, kFields);
        // Vertex v of record i + 1 lies at x = i * 10 + v, y = -i. The first x of a record
        // therefore identifies it, as in 0, 10, 20.
        auto xyzOf = [&](int i, double* xyz) {
            for (int v = 0; v < c.vertices; ++v)
            {
                xyz[3 * v] = i * 10.0 + v;
                xyz[3 * v + 1] = -i;
                xyz[3 * v + 2] = 0;
            }
        };
        auto append = [&](CShapeFile& set, int i) {
            // Room for three vertices, the largest count in the cases above. A case with more
            // needs a larger array.
            double xyz[9];
            xyzOf(i, xyz);
            CDBFValueList values({CString("r") + CString(std::to_string(i)), CString(std::to_string(i))});
            return set.WritePoints(xyz, c.vertices, &values, nullptr);
        };
        // What record n must hold: its own values, record 2 the rewritten ones.
        auto check = [&](CShapeFile& set, int n) {
            CXYZMShape shape;
            CDBFRecord record(&set.GetTable());
            ASSERT_TRUE(set.ReadShape(n, shape, &record)) << n;
            ASSERT_EQ(1u, shape.size());
            ASSERT_EQ(static_cast<size_t>(c.vertices), shape[0].size());
            EXPECT_EQ(n == 2 ? 500.0 : (n - 1) * 10.0, shape[0][0].x) << n;
            EXPECT_EQ(n == 2 ? CString("moved") : CString("r") + CString(std::to_string(n - 1)), record[0]) << n;
        };
        Bytes shxWhileOpen;
        {
            auto set = Open(c.geometryType, dir, false, false);
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(append(*set, i));
            // Record 3 is read back from the open set, before anything forced it out.
            CXYZMShape shape;
            CDBFRecord record(&set->GetTable());
            ASSERT_TRUE(set->ReadShape(3, shape, &record));
            EXPECT_EQ(20.0, shape[0][0].x);
            EXPECT_EQ(CString("r2"), record[0]);
            // Record 2 is rewritten in place, then two more are appended after it.
            ASSERT_TRUE(set->ReadShape(2, shape, &record));
            shape[0][0].x = 500;
            record[0] = "moved";
            ASSERT_TRUE(set->WriteRecord(&shape, &record));
            for (int i = 3; i < 5; ++i)
                ASSERT_TRUE(append(*set, i));
            EXPECT_EQ(5, set->GetRecordCount());
            for (int n = 1; n <= 5; ++n)
                check(*set, n);
        }
        const Bytes shp = ReadAll(dir.file("set.shp")), shx = ReadAll(dir.file("set.shx"));
        const size_t recordBytes = c.vertices == 1 ? 28 : 8 + 2 * (22 + 2 + 8 * c.vertices);
        ASSERT_EQ(100 + 5 * recordBytes, shp.size());
        EXPECT_EQ(5, (BE32(shx, 24) - 50) / 4);
        // The offsets must be evenly spaced in spite of the rewrite between the appends. For the
        // line case, entry 3 is (100 + 208) / 2 = 154.
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(static_cast<std::int32_t>((100 + (n - 1) * recordBytes) / 2), BE32(shx, 100 + 8 * (n - 1)));
        std::unique_ptr<CShapeFile> reader(CreateShapeFileForGeoType(c.geometryType, dir.path().c_str(), "set"));
        ASSERT_TRUE(reader->OpenRead(true, true));
        EXPECT_EQ(5, reader->GetRecordCount());
        EXPECT_EQ(5u, reader->GetTable().GetRecordCount());
        for (int n = 1; n <= 5; ++n)
            check(*reader, n);
    }
}

// A write the file system refuses (here the process's file-size limit) fails the call that
// made it; the set then claims only the records wholly written before it.
TEST(CShapeFile, WriteStoppedByFileSizeLimitClaimsOnlyWholeRecords)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, kFields);
    // Room in the main file for five point records of 28 bytes and part of a sixth.
    constexpr long kLimit = 100 + 5 * 28 + 10;
    // The limit holds for the whole process, and a lowered hard limit cannot be raised again
    // without privileges, so the work runs in a child. The empty files are made before that.
    const ForkedResult result = RunForked([&] {
        // By default this signal ends the process when a write passes the limit. Ignoring it makes
        // the write return an error, which is what the test is about.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {kLimit, kLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 90;
        std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(0, dir.path().c_str(), "set"));
        if (!set->OpenUpdate(false, false))
            return 91;
        int written = 0;
        for (int i = 0; i < 8; ++i)
        {
            const double xyz[] = {double(i), double(i), 0};
            CDBFValueList values({"p", CString(std::to_string(i))});
            if (!set->WritePoints(xyz, 1, &values, nullptr))
                break;
            ++written;
        }
        // The failure must leave an error text, and the count must match the calls that succeeded.
        // Codes from 90 up cannot be confused with a number of written records, which is 8 at
        // most.
        if (set->GetLastError().IsEmpty() || set->GetRecordCount() != written)
            return 92;
        // A later write fails as well and changes nothing.
        const double xyz[] = {9, 9, 0};
        CDBFValueList values({"late", "9"});
        if (set->WritePoints(xyz, 1, &values, nullptr) || set->GetRecordCount() != written)
            return 93;
        // Returning destroys the set, so its files are closed before the parent reads them. The
        // count reaches the parent as the exit code.
        return written;
    });
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(5, result.exitCode);

    const Bytes shp = ReadAll(dir.file("set.shp")), shx = ReadAll(dir.file("set.shx")), dbf = ReadAll(dir.file("set.dbf"));
    // The file ends after the fifth record at byte 240, so no part of the sixth may remain
    // although the limit left 10 bytes of room for it.
    EXPECT_EQ(100u + 5 * 28, shp.size());
    EXPECT_EQ((100 + 5 * 28) / 2, BE32(shp, 24));
    EXPECT_EQ(100u + 5 * 8, shx.size());
    EXPECT_EQ(50 + 5 * 4, BE32(shx, 24));
    const size_t header = 32 * 2 + 33, length = 1 + 8 + 10;
    EXPECT_EQ(5, LE32(dbf, 4));
    // 97 bytes of header, five rows of 19 and the end marker make 193. The table must not keep a
    // row for the point that failed.
    ASSERT_EQ(header + 5 * length + 1, dbf.size());
    EXPECT_EQ(0x1A, dbf.back());
    std::unique_ptr<CShapeFile> reader(CreateShapeFileForGeoType(0, dir.path().c_str(), "set"));
    ASSERT_TRUE(reader->OpenRead(true, true));
    for (long n = 1; n <= 5; ++n)
    {
        CXYZMShape shape;
        CDBFRecord record(&reader->GetTable());
        ASSERT_TRUE(reader->ReadShape(n, shape, &record)) << n;
        EXPECT_EQ(n - 1.0, shape[0][0].x);
        // The column has two decimals, so the value written as "3" reads back as "3.00".
        EXPECT_EQ(CString(std::to_string(n - 1)) + ".00", record[1]);
    }
}

} // namespace shape_file_test

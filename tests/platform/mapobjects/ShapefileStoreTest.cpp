// The map-object engine over real shapefile sets: creation, writing, reading back, editing
// walks and record positions, searches and statistics.
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapLayer.h"

#include "support/ForkedRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace shapefile_store_test {

using namespace mo;

namespace {

// The tests address these fields by index, so their order matters. Numbers carry their width in
// the third value and their decimals in the last; texts carry their length in the fourth.
TableDesc EveryFieldType()
{
    TableDesc table;
    table.Add({"LongF", moLong, 10, 0, 0});
    table.Add({"DoubleF", moDouble, 18, 0, 6});
    table.Add({"DateF", moDate, 0, 15, 0});
    table.Add({"TextF", moString, 0, 40, 0});
    table.Add({"BoolF", moBoolean, 0, 0, 0});
    return table;
}

// Members are destroyed in reverse order, so the connection goes before the folder that holds its
// files.
struct Connected
{
    ScopedTempFolder folder;
    DataConnection connection;
    Connected()
    {
        connection.SetDatabase(folder.String());
        connection.Connect();
    }
};

std::shared_ptr<Shape> PointShape(double x, double y)
{
    return std::make_shared<Shape>(Shape::MakePoint(x, y));
}

// Writes n point records with "N" = 1..n at (i, i).
std::shared_ptr<GeoDataset> MakeNumbered(DataConnection& connection, const std::string& name, int n)
{
    // V is N times 1.5. With n = 0 the set is created and left empty. Unless the caller keeps the
    // returned pointer, nothing here holds the set after the call, and a later find opens its
    // files.
    TableDesc table;
    table.Add({"N", moLong, 10, 0, 0});
    table.Add({"V", moDouble, 12, 0, 3});
    auto set = connection.AddGeoDataset(name, moShapeTypePoint, table, false, false);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    for (int i = 1; i <= n; ++i) {
        records->AddNew();
        records->SetValue(records->FieldIndex("N"), std::int32_t{i});
        records->SetValue(records->FieldIndex("V"), i * 1.5);
        records->SetValue(records->FieldIndex("Shape"), PointShape(i, i));
        records->Update();
    }
    // Ends the editing session, so the files are complete before a test opens, damages or compares
    // them.
    records->StopEditing();
    return set;
}

// Returns N of each record in walking order and checks on the way that FeatureId runs 1, 2, 3
// without a gap, even where deleted records are skipped.
std::vector<int> NumbersByPosition(Recordset& records)
{
    std::vector<int> numbers;
    for (records.MoveFirst(); !records.IsEOF(); records.MoveNext()) {
        EXPECT_EQ(std::get<std::int32_t>(records.GetValue(records.FieldIndex("FeatureId"))),
                  static_cast<std::int32_t>(numbers.size() + 1));
        numbers.push_back(std::get<std::int32_t>(records.GetValue(records.FieldIndex("N"))));
    }
    return numbers;
}

// Runs the tool through the shell and returns what it printed, error output included. The
// arguments go into the command line as they are, so a caller quotes what the shell would split.
// An empty string comes back if the pipe cannot be opened.
std::string RunOgrinfo(const std::string& arguments)
{
    std::string output;
    FILE* pipe = ::popen(("ogrinfo " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> buffer{};
    // fread gives 0 at the end of the output, which ends the loop; a short last block is appended
    // at its own length.
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    ::pclose(pipe);
    return output;
}

bool HaveOgrinfo()
{
    // The shell gives a nonzero status if the program is missing, so tests can skip instead of
    // failing.
    return std::system("ogrinfo --version > /dev/null 2>&1") == 0;
}

// Appends little- or big-endian numbers to a byte string.
void PutLE(std::string& out, std::int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
// The type of the argument picks the width: 1 writes 4 bytes, 1.0 writes 8. The bytes are copied
// as the machine holds them, so they are little-endian on a little-endian machine.
void PutLE(std::string& out, double v) { out.append(reinterpret_cast<const char*>(&v), 8); }
// Shifts out the highest byte first, whatever the byte order of the machine: 50 becomes 00 00 00
// 32.
void PutBE(std::string& out, std::int32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A point set "mixed" whose second record is a multipoint and whose table marks the first
// record deleted.
void WriteMixedPointSet(const ScopedTempFolder& folder)
{
    // Each content starts with its shape type. The first and third are points of 4 + 16 = 20
    // bytes; the second is a multipoint with a box, a count and one point, 4 + 32 + 4 + 16 = 56
    // bytes.
    std::vector<std::string> contents(3);
    PutLE(contents[0], 1);
    PutLE(contents[0], 1.0);
    PutLE(contents[0], 1.0);
    PutLE(contents[1], 8);
    for (double v : {2.0, 2.0, 2.0, 2.0})
        PutLE(contents[1], v);
    PutLE(contents[1], 1);
    PutLE(contents[1], 2.0);
    PutLE(contents[1], 2.0);
    PutLE(contents[2], 1);
    PutLE(contents[2], 3.0);
    PutLE(contents[2], 3.0);
    std::string records, entries;
    // Shapefile offsets and lengths count 16-bit words, so the 100-byte header takes 50 and the
    // first record starts there.
    std::int32_t offset = 50;
    for (size_t i = 0; i < contents.size(); ++i) {
        // The length of a record leaves out its 8-byte header. A point counts 10 words, the
        // multipoint 28.
        const auto words = static_cast<std::int32_t>(contents[i].size() / 2);
        PutBE(records, static_cast<std::int32_t>(i + 1));
        PutBE(records, words);
        records += contents[i];
        PutBE(entries, offset);
        PutBE(entries, words);
        // The 4 words are the record header. The records start at words 50, 64 and 96, and the
        // offset ends at 110, which the main file's header then needs as the file length.
        offset += 4 + words;
    }
    // Main file and index have the same 100-byte header apart from the length: file code and
    // lengths are big-endian, version, shape type and box little-endian. The type says point,
    // which the second record contradicts.
    auto header = [](std::int32_t words) {
        std::string h;
        PutBE(h, 9994);
        for (int i = 0; i < 5; ++i)
            PutBE(h, 0);
        PutBE(h, words);
        PutLE(h, 1000);
        PutLE(h, 1);
        for (double v : {1.0, 1.0, 3.0, 3.0, 0.0, 0.0, 0.0, 0.0})
            PutLE(h, v);
        return h;
    };
    std::ofstream((folder / "mixed.shp"), std::ios::binary) << header(offset) << records;
    // An index entry is 8 bytes, or 4 words, for each of the three records.
    std::ofstream((folder / "mixed.shx"), std::ios::binary) << header(50 + 4 * 3) << entries;
    // Byte 4 counts 3 records. The header is 32 bytes, one 32-byte descriptor and a terminator, 65
    // in all; a record is a flag byte and 10 digits, 11 in all.
    std::string dbf(32, '\0');
    dbf[0] = 3;
    dbf[4] = 3;
    dbf[8] = 65;
    dbf[10] = 11;
    std::string field(32, '\0');
    field.replace(0, 1, "N");
    field[11] = 'N';
    field[16] = 10;
    dbf += field + "\r";
    // Each record opens with its deletion flag: the star marks the first one, while the other two
    // begin with a blank.
    dbf += "*         1          2          3\x1a";
    std::ofstream((folder / "mixed.dbf"), std::ios::binary) << dbf;
}

} // namespace

TEST(DataConnection, EveryFieldTypeRoundTripsThroughClosedFiles)
{
    Connected c;
    {
        // The last two arguments ask for Z and measures, which the reopened set must report.
        auto set = c.connection.AddGeoDataset("10-7-Every", moShapeTypePolygon, EveryFieldType(), true, true);
        ASSERT_TRUE(set) << c.connection.LastError();
        MapLayer layer;
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        auto polygon = std::make_shared<Shape>(moShapeTypePolygon);
        // The vertices are x, y, z and m. The ring is left open here and must come back with four
        // vertices, not five.
        polygon->Parts().push_back({{0, 0, 1, 10}, {0, 4, 2, 20}, {4, 4, 3, 30}, {4, 0, 4, 40}});
        records->AddNew();
        records->SetValue(records->FieldIndex("LongF"), std::int32_t{-99999});
        records->SetValue(records->FieldIndex("DoubleF"), 12.125);
        records->SetValue(records->FieldIndex("DateF"), std::string("2024-02-29"));
        records->SetValue(records->FieldIndex("TextF"), std::string("Grès – fault"));
        records->SetValue(records->FieldIndex("BoolF"), true);
        records->SetValue(records->FieldIndex("Shape"), polygon);
        records->Update();
        // This record sets neither DoubleF nor TextF nor a shape, to see how values that were
        // never written read back.
        records->AddNew();
        records->SetValue(records->FieldIndex("LongF"), std::int32_t{42});
        // Eight zeros stand for no date and read back as an empty text.
        records->SetValue(records->FieldIndex("DateF"), std::string("00000000"));
        records->SetValue(records->FieldIndex("BoolF"), false);
        records->Update();
        records->StopEditing();
    }
    // Everything released: the next find opens the files again.
    auto set = c.connection.FindGeoDataset("10-7-Every");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->ShapeType(), moShapeTypePolygon);
    EXPECT_TRUE(set->HasZ());
    EXPECT_TRUE(set->HasMeasure());
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    const TableDesc& table = records->GetTableDesc();
    ASSERT_EQ(table.FieldCount(), 5);
    const long types[] = {moLong, moDouble, moDate, moString, moBoolean};
    for (long i = 0; i < 5; ++i) {
        EXPECT_EQ(table.Field(i).name, EveryFieldType().Field(i).name);
        EXPECT_EQ(table.Field(i).type, types[i]) << table.Field(i).name;
    }
    EXPECT_EQ(table.Field(1).scale, 6);
    EXPECT_EQ(table.Field(3).length, 40);
    ASSERT_EQ(records->Count(), 2);

    records->MoveFirst();
    EXPECT_EQ(std::get<std::int32_t>(records->GetValue(0)), -99999);
    EXPECT_DOUBLE_EQ(std::get<double>(records->GetValue(1)), 12.125);
    EXPECT_EQ(std::get<std::string>(records->GetValue(2)), "2024-02-29");
    EXPECT_EQ(std::get<std::string>(records->GetValue(3)), "Grès – fault");
    EXPECT_EQ(std::get<bool>(records->GetValue(4)), true);
    // Field names are found whatever their case: the shape field was addressed as "Shape" when it
    // was written.
    auto shape = std::get<std::shared_ptr<Shape>>(records->GetValue(records->FieldIndex("SHAPE")));
    ASSERT_EQ(shape->Parts().size(), 1u);
    ASSERT_EQ(shape->Parts()[0].size(), 4u);   // ring back without its closing vertex
    EXPECT_DOUBLE_EQ(shape->Area(), 16.0);
    // Sums do not depend on the vertex the ring starts with or on its direction, so they check Z
    // and measures without fixing the order.
    double zSum = 0, mSum = 0;
    for (const Point& p : shape->Parts()[0]) {
        zSum += p.z;
        mSum += p.m;
    }
    EXPECT_DOUBLE_EQ(zSum, 10.0);
    EXPECT_DOUBLE_EQ(mSum, 100.0);

    records->MoveNext();
    EXPECT_EQ(std::get<std::int32_t>(records->GetValue(0)), 42);
    EXPECT_DOUBLE_EQ(std::get<double>(records->GetValue(1)), -99999.0);   // never written: missing
    EXPECT_EQ(std::get<std::string>(records->GetValue(2)), "");             // the empty date
    EXPECT_EQ(std::get<bool>(records->GetValue(4)), false);
    // A record without a shape gives an empty Value, not a null or empty Shape.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(records->GetValue(records->FieldIndex("Shape"))));
    records->MoveNext();
    EXPECT_TRUE(records->IsEOF());
}

TEST(DataConnection, FilesAreReadByOgrinfoWithTheSameValues)
{
    // This test compares with a second reader of the format, so it has nothing to check against
    // without the tool.
    if (!HaveOgrinfo())
        GTEST_SKIP() << "ogrinfo is not installed";
    Connected c;
    {
        auto set = c.connection.AddGeoDataset("Wells", moShapeTypePoint, EveryFieldType(), false, false);
        ASSERT_TRUE(set);
        MapLayer layer;
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        records->AddNew();
        records->SetValue(0, std::int32_t{-99999});
        records->SetValue(1, 2.5);
        records->SetValue(2, std::string("2023-12-31"));
        records->SetValue(3, std::string("Well A"));
        records->SetValue(4, true);
        records->SetValue(records->FieldIndex("Shape"), PointShape(100.5, 200.25));
        records->Update();
        records->StopEditing();
    }
    // The set was released at the end of the block above, so the tool reads closed files. The
    // quotes keep a folder name with blanks in one piece.
    const std::string output = RunOgrinfo("-ro -al \"" + (c.folder / "Wells.shp") + "\"");
    EXPECT_NE(output.find("Feature Count: 1"), std::string::npos) << output;
    EXPECT_NE(output.find("Geometry: Point"), std::string::npos) << output;
    // The type is matched by its beginning, so Integer64 passes as well as Integer.
    EXPECT_NE(output.find("LongF (Integer") , std::string::npos) << output;
    EXPECT_NE(output.find("DoubleF (Real) = 2.5"), std::string::npos) << output;
    EXPECT_NE(output.find("DateF (Date) = 2023/12/31"), std::string::npos) << output;
    EXPECT_NE(output.find("TextF (String) = Well A"), std::string::npos) << output;
    // Shapefile tables are read without a boolean type here: the value is the letter T in a text.
    EXPECT_NE(output.find("BoolF (String) = T"), std::string::npos) << output;
    EXPECT_NE(output.find("= -99999"), std::string::npos) << output;
    EXPECT_NE(output.find("POINT (100.5 200.25)"), std::string::npos) << output;
}

TEST(DataConnection, RefusesExistingSetsAndNamesOutsideTheFolder)
{
    Connected c;
    ASSERT_TRUE(MakeNumbered(c.connection, "10-7-Fault", 1));
    // A refusal is a null pointer with the reason in LastError, not an exception.
    EXPECT_FALSE(c.connection.AddGeoDataset("10-7-Fault", moShapeTypePoint, TableDesc(), false, false));
    EXPECT_NE(c.connection.LastError().find("already exists"), std::string::npos);
    EXPECT_FALSE(c.connection.AddGeoDataset("../escape", moShapeTypePoint, TableDesc(), false, false));
    EXPECT_FALSE(c.connection.FindGeoDataset("../10-7-Fault"));
    EXPECT_FALSE(c.connection.FindGeoDataset("missing"));

    // Naming the database is not enough: before Connect, even a set that exists is not found.
    DataConnection closed;
    closed.SetDatabase(c.folder.String());
    EXPECT_FALSE(closed.FindGeoDataset("10-7-Fault"));
    // Connect reports a missing folder by its result, without throwing.
    closed.SetDatabase((c.folder / "no-such-folder"));
    EXPECT_FALSE(closed.Connect());
}

TEST(DataConnection, SetsTheDriverRefusesFailWithTheirNameAndLeaveTheOthersOpen)
{
    struct Case
    {
        const char* extension;
        // Size 0 leaves an empty file, and 50 leaves half of the 100-byte header.
        std::uintmax_t size;
    };
    // An index whose entries alone were cut short is repaired as it opens (DamagedSetTest).
    for (const Case& c : {Case{".shp", 0}, Case{".shp", 50}, Case{".shx", 0}, Case{".shx", 50}}) {
        SCOPED_TRACE(std::string(c.extension) + " cut to " + std::to_string(c.size));
        // Each case gets a folder of its own, as the damage to the set is lasting. The second
        // set's name begins with the first one's, so mixing up the two would show.
        Connected set;
        MakeNumbered(set.connection, "10-7-Fault", 3);
        MakeNumbered(set.connection, "10-7-Faults", 2);
        std::filesystem::resize_file((set.folder / "10-7-Fault" + std::string(c.extension)), c.size);
        // Opening in a child: a failed open that never returns is caught by the time-out.
        const ForkedResult result = RunForked([&] {
            // The child tells by its exit code what went wrong: 1 the damaged set opened, 2 the
            // error did not name its main file, 3 the neighbour did not open, 4 the neighbour lost
            // records.
            std::string reason;
            try {
                if (set.connection.FindGeoDataset("10-7-Fault"))
                    return 1;
            } catch (const Error& error) {
                reason = error.what();
            }
            // A find that returns null without throwing leaves reason empty and also ends here: a
            // damaged set must raise an Error, unlike a missing one.
            if (reason.find((set.folder / "10-7-Fault.shp")) == std::string::npos)
                return 2;
            auto other = set.connection.FindGeoDataset("10-7-Faults");
            if (!other)
                return 3;
            MapLayer layer;
            layer.SetGeoDataset(other);
            return layer.Records()->Count() == 2 ? 0 : 4;
        }, std::chrono::seconds(20));
        EXPECT_TRUE(result.finished) << "the open hung";
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST(DataConnection, SetMixingShapeTypesNeverStopsTheProcess)
{
    Connected c;
    WriteMixedPointSet(c.folder);
    // A set the driver would stop the process on while packing it: opened and edited in a
    // child, which must end normally, with the packing refused by an error.
    const ForkedResult result = RunForked([&] {
        // Finding no set, finishing the edits and throwing an Error all count as normal ends. What
        // fails the test is a child that hangs or is stopped by a signal.
        try {
            auto set = c.connection.FindGeoDataset("mixed");
            if (!set)
                return 0;
            MapLayer layer;
            layer.SetGeoDataset(set);
            auto records = layer.Records();
            records->MoveFirst();
            // The flag already in the table does not by itself bring about a pack; a deletion made
            // in this session does, and StopEditing carries it out.
            records->Delete();
            records->StopEditing();
        } catch (const Error&) {
        }
        return 0;
    });
    EXPECT_TRUE(result.finished);
    // An abort inside the driver would show here as a signal number.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0);
}

TEST(DataConnection, DriverMessagesOfADamagedSetGoToTheSinkNotToStandardError)
{
    Connected c;
    MakeNumbered(c.connection, "10-7-Fault", 40);
    // The table loses its last records; the index still counts them.
    const std::string dbf = (c.folder / "10-7-Fault.dbf");
    // A record takes 1 + 10 + 12 = 23 bytes, so 200 bytes remove more than eight of the 40.
    std::filesystem::resize_file(dbf, std::filesystem::file_size(dbf) - 200);
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it is taken off below before lines goes out of
    // scope.
    SetEngineMessageSink([&](const std::string& text) { lines.push_back(text); });
    testing::internal::CaptureStderr();
    {
        // The block closes the set before the captured output is collected, so messages written
        // while closing are caught too.
        auto set = c.connection.FindGeoDataset("10-7-Fault");
        ASSERT_TRUE(set);
        MapLayer layer;
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        // The values are not wanted; reading each one makes the walk reach the records the table
        // has lost.
        for (records->MoveFirst(); !records->IsEOF(); records->MoveNext())
            (void)records->GetValueAsString(records->FieldIndex("N"));
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    SetEngineMessageSink(nullptr);
    EXPECT_EQ(printed, "");
    // Other messages may arrive as well, but the one naming the damaged set must come once, not
    // once for each lost record.
    const auto damaged = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find((c.folder / "10-7-Fault.shp") + " is damaged") != std::string::npos;
    });
    EXPECT_EQ(damaged, 1) << "one clear message";
}

TEST(DataConnection, DeleteGeoDatasetLeavesOtherGroupsAlone)
{
    Connected c;
    MakeNumbered(c.connection, "10-7-Fault", 1);
    // The longer name shares its beginning with the deleted one, so removing files by a plain
    // prefix would take this set too.
    MakeNumbered(c.connection, "10-7-Faults", 1);
    EXPECT_TRUE(c.connection.DeleteGeoDataset("10-7-Fault"));
    EXPECT_FALSE(std::filesystem::exists((c.folder / "10-7-Fault.shp")));
    EXPECT_FALSE(std::filesystem::exists((c.folder / "10-7-Fault.dbf")));
    EXPECT_TRUE(std::filesystem::exists((c.folder / "10-7-Faults.dbf")));
    EXPECT_EQ(c.connection.GeoDatasetNames(), std::vector<std::string>{"10-7-Faults"});
}

TEST(Recordset, DeletedRecordsKeepPositionsUntilStopEditingThenLaterOnesMoveUp)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Six", 6);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    ASSERT_EQ(records->Count(), 6);

    // The deletion walk: edit, then walk positions 1..n deleting 3 and 5.
    records->MoveFirst();
    records->Edit();
    // Taken before the walk because Count falls with each deletion: a loop that asked again would
    // stop at 4 and leave the last records unvisited.
    const long n = records->Count();
    for (long r = 1; r <= n; ++r, records->MoveNext()) {
        ASSERT_FALSE(records->IsEOF());
        EXPECT_EQ(records->Position(), r);   // positions do not shift during the walk
        if (r == 3 || r == 5)
            records->Delete();
    }
    EXPECT_TRUE(records->IsEOF());
    // The count leaves out deleted records at once, while their positions stay taken until
    // StopEditing.
    EXPECT_EQ(records->Count(), 4);
    records->StopEditing();

    auto fresh = layer.Records();
    EXPECT_EQ(NumbersByPosition(*fresh), (std::vector<int>{1, 2, 4, 6}));
    // The record set that did the deleting must see the new positions as well as a fresh one does:
    // 4 and 6 now stand at 3 and 4.
    EXPECT_EQ(NumbersByPosition(*records), (std::vector<int>{1, 2, 4, 6}));

    // The packing is in the files: reopened, the set has four records at 1..4.
    records.reset();
    fresh.reset();
    // The layer holds the set too. While any holder is left, the find below could return the open
    // set and prove nothing about the files.
    layer.SetGeoDataset(nullptr);
    set.reset();
    auto reopened = c.connection.FindGeoDataset("Six");
    layer.SetGeoDataset(reopened);
    EXPECT_EQ(NumbersByPosition(*layer.Records()), (std::vector<int>{1, 2, 4, 6}));
}

TEST(Recordset, EditUpdateAndCancelKeepPositionsAndAppendsTakeTheNextOne)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Three", 3);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    records->MoveFirst();
    records->MoveNext();
    records->Edit();
    records->SetValue(records->FieldIndex("N"), std::int32_t{20});
    // A larger shape than before still keeps the record's position.
    auto line = std::make_shared<Shape>(Shape::MakePoint(50, 60));
    records->SetValue(records->FieldIndex("Shape"), line);
    records->Update();
    records->MoveNext();
    records->Edit();
    records->SetValue(records->FieldIndex("N"), std::int32_t{99});
    // Drops the 99 that was set but not updated, so record 3 reads its stored number again.
    records->CancelUpdate();
    EXPECT_EQ(std::get<std::int32_t>(records->GetValue(records->FieldIndex("N"))), 3);
    records->AddNew();
    records->SetValue(records->FieldIndex("N"), std::int32_t{4});
    records->Update();
    // AddNew also moves the record set: after the update it stands on the new record.
    EXPECT_EQ(records->Position(), 4);
    records->StopEditing();
    EXPECT_EQ(NumbersByPosition(*layer.Records()), (std::vector<int>{1, 20, 3, 4}));
    EXPECT_EQ(records->Count(), 4);
}

// Walks that read fields only, then a shape, an edit of a field, a deletion: every record
// keeps its shape and every shape read is the record's own.
TEST(Recordset, ShapesFollowFieldReadsEditsAndDeletions)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Five", 5);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    const long n = records->FieldIndex("N");
    const long shape = records->FieldIndex("Shape");
    // Returns -1 for a record without a shape, which cannot be mistaken for a result because the
    // stored x values run from 1 to 5.
    auto xOf = [&] {
        auto value = records->GetValue(shape);
        auto* read = std::get_if<std::shared_ptr<Shape>>(&value);
        return read && *read && !(*read)->Parts().empty() ? (*read)->Parts()[0][0].x : -1.0;
    };

    // Fields first, the shape after, on records 1 and 3; record 2 by fields only.
    records->MoveFirst();
    EXPECT_EQ(std::get<std::int32_t>(records->GetValue(n)), 1);
    // As text, the shape field gives its name instead of coordinates. Asked between a field read
    // and a shape read, it must not disturb either.
    EXPECT_EQ(records->GetValueAsString(shape), "Shape");
    EXPECT_DOUBLE_EQ(xOf(), 1.0);
    records->MoveNext();
    records->MoveNext();
    EXPECT_EQ(std::get<std::int32_t>(records->GetValue(n)), 3);
    EXPECT_DOUBLE_EQ(xOf(), 3.0);

    // A field-only walk, then an edit of a field of record 2: its shape stays.
    std::vector<int> numbers;
    for (records->MoveFirst(); !records->IsEOF(); records->MoveNext())
        numbers.push_back(std::get<std::int32_t>(records->GetValue(n)));
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5}));
    // The shape of record 2 has not been read by this record set, so the update has to keep it
    // without having seen it.
    records->MoveFirst();
    records->MoveNext();
    records->Edit();
    records->SetValue(n, std::int32_t{20});
    records->Update();
    // Record 4 deleted after a field read still shows its shape until the walk moves on.
    records->MoveNext();
    records->MoveNext();
    EXPECT_EQ(std::get<std::int32_t>(records->GetValue(n)), 4);
    records->Delete();
    // The deletion is marked but not packed, so the current record still has its own shape,
    // neither the next one's nor none.
    EXPECT_DOUBLE_EQ(xOf(), 4.0);
    records->StopEditing();

    auto fresh = layer.Records();
    std::vector<std::pair<int, double>> stored;
    for (fresh->MoveFirst(); !fresh->IsEOF(); fresh->MoveNext()) {
        auto value = fresh->GetValue(shape);
        auto* read = std::get_if<std::shared_ptr<Shape>>(&value);
        ASSERT_TRUE(read && *read);
        stored.emplace_back(std::get<std::int32_t>(fresh->GetValue(n)), (*read)->Parts()[0][0].x);
    }
    // Record 4 is gone, and the record with the new number 20 still has the shape stored at x = 2.
    EXPECT_EQ(stored, (std::vector<std::pair<int, double>>{{1, 1.0}, {20, 2.0}, {3, 3.0}, {5, 5.0}}));
}

TEST(Recordset, WritesNeedEditAndAReadOnlySetRefusesThem)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Ro", 2);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    records->MoveFirst();
    // Standing on a record is not enough to write to it; Edit or AddNew has to come first.
    EXPECT_THROW(records->SetValue(0, std::int32_t{1}), Error);
    records->Edit();
    // The type is checked when the value is set, not when the record is updated, and the edit
    // stays open for the next attempt.
    EXPECT_THROW(records->SetValue(0, std::string("not a number")), Error);
    EXPECT_THROW(records->SetValue(records->FieldIndex("FeatureId"), std::int32_t{1}), Error);
    // An unknown field gives -1 here, while statistics over an unknown field throw.
    EXPECT_EQ(records->FieldIndex("NoSuchField"), -1);
    records->CancelUpdate();
    // The set is let go before its permissions change; an open one would keep the write access it
    // was opened with.
    records.reset();
    layer.SetGeoDataset(nullptr);
    set.reset();

    for (const char* extension : {".shp", ".shx", ".dbf"})
        std::filesystem::permissions((c.folder / std::string("Ro") + extension), std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::replace);
    // A set that cannot be written still opens: it can be walked, but Edit, AddNew and Delete
    // throw.
    auto readOnly = c.connection.FindGeoDataset("Ro");
    ASSERT_TRUE(readOnly);
    layer.SetGeoDataset(readOnly);
    auto walk = layer.Records();
    EXPECT_FALSE(walk->Updatable());
    walk->MoveFirst();
    EXPECT_THROW(walk->Edit(), Error);
    EXPECT_THROW(walk->AddNew(), Error);
    EXPECT_THROW(walk->Delete(), Error);
    EXPECT_EQ(NumbersByPosition(*walk), (std::vector<int>{1, 2}));
}

TEST(MapLayer, ExpressionSearchesSelectByAttributesAndKeepPositions)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Expr", 6);
    MapLayer layer;
    layer.SetGeoDataset(set);
    {
        auto records = layer.Records();
        records->MoveFirst();
        records->MoveNext();
        records->Edit();
        // -99999 is what a missing number reads as, so the second case below, which asks for any
        // other value, must leave out record 2.
        records->SetValue(records->FieldIndex("V"), -99999.0);
        records->Update();
        records->StopEditing();
    }
    struct Case { const char* expression; std::vector<long> positions; };
    // An empty expression selects every record.
    const Case cases[] = {
        {"N = 5", {5}},
        {"V < -99999 OR V > -99999", {1, 3, 4, 5, 6}},
        {"N >= 2 AND N <= 3", {2, 3}},
        {"", {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& test : cases) {
        auto found = layer.SearchExpression(test.expression);
        std::vector<long> positions;
        // FeatureId is the position in the whole set, not in the result: the one record found by
        // "N = 5" answers 5, not 1.
        for (found->MoveFirst(); !found->IsEOF(); found->MoveNext())
            positions.push_back(std::get<std::int32_t>(found->GetValue(found->FieldIndex("FeatureId"))));
        EXPECT_EQ(positions, test.positions) << test.expression;
        EXPECT_EQ(found->Count(), static_cast<long>(test.positions.size()));
    }
    // A malformed expression throws instead of finding nothing.
    EXPECT_THROW(layer.SearchExpression("N = = 2"), Error);
}

TEST(MapLayer, ShapeAndDistanceSearchesUseTheExactGeometry)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Spatial", 6);   // points (i, i), i = 1..6
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto count = [](const std::shared_ptr<Recordset>& records) { return records->Count(); };

    Shape square(moShapeTypePolygon);
    // The sides lie half a unit off the points, so no result here depends on how an edge is
    // treated.
    square.Parts().push_back({{1.5, 1.5}, {4.5, 1.5}, {4.5, 4.5}, {1.5, 4.5}});
    EXPECT_EQ(count(layer.SearchShape(square, moEdgeTouchOrAreaIntersect, "")), 3);   // 2, 3, 4
    EXPECT_EQ(count(layer.SearchShape(square, moAreaIntersect, "N <> 3")), 2);
    // A triangle whose box holds points 2 and 3 but whose area holds only 2.
    Shape triangle(moShapeTypePolygon);
    // The slanted side is x + y = 5. Point (2, 2) is below it and (3, 3) beyond it, though both
    // are within the box that ends at 3.5.
    triangle.Parts().push_back({{1.5, 1.5}, {3.5, 1.5}, {1.5, 3.5}});
    EXPECT_EQ(count(layer.SearchShape(triangle, moEdgeTouchOrAreaIntersect, "")), 1);

    const Shape origin = Shape::MakePoint(0, 0);
    // The next point is the root of 18, about 4.24, away and stays out.
    EXPECT_EQ(count(layer.SearchByDistance(origin, 2.9, "")), 2);   // sqrt(2), sqrt(8)
    EXPECT_EQ(count(layer.SearchByDistance(origin, 2.9, "N = 2")), 1);
    Shape line(moShapeTypeLine);
    line.Parts().push_back({{0, 6}, {6, 6}});
    // Point (5, 5) is exactly 1.0 from the line, so the bound must be inclusive; (6, 6) is the
    // line's own end.
    EXPECT_EQ(count(layer.SearchByDistance(line, 1.0, "")), 2);   // (5, 5) and (6, 6)

    // From here on the layer shows points 2, 3 and 4, and an expression search selects among
    // those: N > 3 leaves one record, not three.
    layer.SetFilterShape(square);
    layer.SetFilterOperator(moEdgeTouchOrAreaIntersect);
    EXPECT_EQ(layer.Records()->Count(), 3);
    EXPECT_EQ(count(layer.SearchExpression("N > 3")), 1);
}

TEST(MapLayer, BuildIndexOverManyRecordsIsCompactAndFindsWhatAScanFinds)
{
    Connected c;
    TableDesc table;
    table.Add({"N", moLong, 10, 0, 0});
    auto set = c.connection.AddGeoDataset("Grid", moShapeTypePoint, table, false, false);
    MapLayer layer;
    layer.SetGeoDataset(set);
    // 4,000 points on a grid of 100 by 40 cells of 10 units.
    constexpr int kColumns = 100, kRows = 40;
    auto records = layer.Records();
    for (int i = 0; i < kColumns * kRows; ++i) {
        records->AddNew();
        records->SetValue(records->FieldIndex("N"), std::int32_t{i});
        // The remainder gives the column and the quotient the row: i = 205 is column 5 of row 2,
        // at (50, 20).
        records->SetValue(records->FieldIndex("Shape"), PointShape((i % kColumns) * 10.0, (i / kColumns) * 10.0));
        records->Update();
    }
    records->StopEditing();

    // The bound checked below comes to 96,000 bytes for the 4,000 records.
    ASSERT_TRUE(layer.BuildIndex(false));
    // A tree no deeper than the records need: a few bytes of nodes per record besides its id.
    EXPECT_LT(std::filesystem::file_size((c.folder / "Grid.qix")), 24u * kColumns * kRows);
    struct Case
    {
        Rect area;
        int expected;
    };
    // The windows end 5 units off the points, so the counts do not depend on touching edges. The
    // fourth spans x 95 to 205, which holds the columns at 100 to 200, and y 85 to 125, which
    // holds the rows at 90 to 120.
    const Case cases[] = {
        {Rect{-5, 395, 995, -5}, kColumns * kRows},   // everything
        {Rect{-5, 5, 5, -5}, 1},                      // the corner point alone
        {Rect{495, 205, 505, 195}, 1},                // a point in the middle
        {Rect{95, 125, 205, 85}, 11 * 4},             // columns 10-20, rows 9-12
        {Rect{1000, 500, 1100, 400}, 0},              // beside the grid
    };
    for (const Case& test : cases)
        EXPECT_EQ(layer.SearchShape(Shape::MakeRectangle(test.area), moEdgeTouchOrAreaIntersect, "")->Count(),
                  test.expected)
            << test.area.left << " " << test.area.top;
}

TEST(Recordset, StatisticsLeaveOutBlanksAndReportNoValuesAsCountZero)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Stats", 4);   // V = 1.5, 3, 4.5, 6
    MapLayer layer;
    layer.SetGeoDataset(set);
    // The expected deviation divides by count less one: the squares add up to 11.25, a third of
    // that is 3.75, and its root is about 1.936.
    const Statistics all = layer.Records()->CalculateStatistics("V");
    EXPECT_EQ(all.count, 4);
    EXPECT_DOUBLE_EQ(all.minimum, 1.5);
    EXPECT_DOUBLE_EQ(all.maximum, 6.0);
    EXPECT_DOUBLE_EQ(all.sum, 15.0);
    EXPECT_DOUBLE_EQ(all.mean, 3.75);
    EXPECT_NEAR(all.stdDev, 1.9364916731037085, 1e-12);

    const Statistics none = layer.SearchExpression("N > 10")->CalculateStatistics("V");
    // With no values, count is what tells; the mean is 0 and not a missing value.
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.mean, 0.0);
    // FeatureId is no column of the table but can be used for statistics like one.
    EXPECT_EQ(layer.Records()->CalculateStatistics("FeatureId").maximum, 4.0);
    EXPECT_THROW(layer.Records()->CalculateStatistics("Nope"), Error);
}

TEST(MapLayer, BuildIndexMakesAnIndexAndEditsDropIt)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Idx", 3);
    MapLayer layer;
    layer.SetGeoDataset(set);
    EXPECT_TRUE(layer.BuildIndex(false));
    EXPECT_TRUE(std::filesystem::exists((c.folder / "Idx.qix")));
    auto records = layer.Records();
    records->MoveFirst();
    records->Delete();
    records->StopEditing();
    // The pack renumbers the records, so an index built before it would point at the wrong ones;
    // its file is removed.
    EXPECT_FALSE(std::filesystem::exists((c.folder / "Idx.qix")));
    EXPECT_TRUE(layer.BuildIndex(true));
    // The index built again covers the two records that are left.
    EXPECT_EQ(layer.SearchShape(Shape::MakeRectangle(Rect{0, 10, 10, 0}), moEdgeTouchOrAreaIntersect, "")->Count(), 2);

    // The remaining points are (2, 2) and (3, 3), so the extent must be computed from them instead
    // of keeping the old left edge at 1.
    Rect extent = layer.Extent();
    EXPECT_DOUBLE_EQ(extent.left, 2.0);   // the deleted first point no longer counts
    EXPECT_DOUBLE_EQ(extent.top, 3.0);
}

namespace {

std::string FileBytes(const std::string& path)
{
    // Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Recordset, RecordsDeletedByAnotherProgramAreSkippedAndOnlyPackedWithOwnDeletions)
{
    if (!HaveOgrinfo())
        GTEST_SKIP() << "ogrinfo is not installed";
    Connected c;
    MakeNumbered(c.connection, "Four", 4);
    // OGR marks the record deleted and, told not to pack, leaves that to whoever edits next.
    RunOgrinfo("-oo AUTO_REPACK=NO " + (c.folder / "Four.shp") + " -dialect SQLite -sql \"DELETE FROM Four WHERE N = 2\"");
    const std::string shp = FileBytes((c.folder / "Four.shp")), dbf = FileBytes((c.folder / "Four.dbf"));
    // Makes sure the tool marked the record and left it in place; otherwise the test would check
    // nothing.
    ASSERT_NE(std::string::npos, dbf.find('*'));
    {
        // The block closes the set again, so a write made on closing would also show in the
        // comparison below.
        MapLayer layer;
        layer.SetGeoDataset(c.connection.FindGeoDataset("Four"));
        auto records = layer.Records();
        EXPECT_EQ(records->Count(), 3);
        // The record with N = 3 gets position 2: a record flagged by another program takes no
        // position when the set is opened.
        EXPECT_EQ(NumbersByPosition(*records), (std::vector<int>{1, 3, 4}));
    }
    // Reading wrote nothing.
    EXPECT_EQ(shp, FileBytes((c.folder / "Four.shp")));
    EXPECT_EQ(dbf, FileBytes((c.folder / "Four.dbf")));

    // An editing session that deletes and appends packs the other program's deletion too.
    MapLayer layer;
    auto set = c.connection.FindGeoDataset("Four");
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    records->MoveFirst();
    // Leads from N = 1 to N = 3, as the flagged record between them is passed over.
    records->MoveNext();
    records->Edit();
    records->Delete();
    records->AddNew();
    records->SetValue(records->FieldIndex("N"), std::int32_t{5});
    records->SetValue(records->FieldIndex("Shape"), PointShape(5, 5));
    records->Update();
    // Three records were visible; one was deleted and one appended.
    EXPECT_EQ(records->Count(), 3);
    records->StopEditing();
    EXPECT_EQ(NumbersByPosition(*layer.Records()), (std::vector<int>{1, 4, 5}));
    records.reset();
    layer.SetGeoDataset(nullptr);
    set.reset();
    EXPECT_NE(std::string::npos, RunOgrinfo("-ro -so -al " + (c.folder / "Four.shp")).find("Feature Count: 3"));
    // The table is read as raw bytes because a flagged record would be hidden by both the engine
    // and the tool.
    const std::string packed = FileBytes((c.folder / "Four.dbf"));
    // Both lengths are little-endian 16-bit numbers. The bytes are made unsigned first, as a char
    // of 0x80 or more could be negative and spoil the sum.
    const size_t headerLength = static_cast<unsigned char>(packed[8]) | static_cast<unsigned char>(packed[9]) << 8;
    const size_t recordLength = static_cast<unsigned char>(packed[10]) | static_cast<unsigned char>(packed[11]) << 8;
    for (size_t r = 0; r < 3; ++r)
        EXPECT_EQ(' ', packed.at(headerLength + r * recordLength)) << "record " << r + 1;
}

// The deletion flags are found on opening whatever the size of the table: a large one is
// scanned while the driver opens the set. Flags on the first and last records, and on records
// that fall across the scan's blocks, are all seen; the files stay as they were.
TEST(Recordset, RecordsFlaggedDeletedAreSkippedInSmallAndLargeTables)
{
    struct Case
    {
        const char* name;
        int records;
        std::vector<int> flagged; // record positions from 0
    };
    // A record takes 1 + 10 + 254 = 265 bytes after a header of 97. Record 3956 starts at byte
    // 1,048,437 and so runs across the 1 MiB mark at 1,048,576, with 3955 just before it.
    const Case cases[] = {
        {"small", 5, {0, 4}},
        {"larger than the scan's block, read beside the driver", 4500, {0, 1, 3955, 3956, 4499}},
        {"large and nothing flagged", 4500, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Connected c;
        {
            TableDesc table;
            table.Add({"N", moLong, 10, 0, 0});
            table.Add({"Pad", moString, 0, 254, 0});
            auto set = c.connection.AddGeoDataset("Flagged", moShapeTypePoint, table, false, false);
            ASSERT_TRUE(set);
            MapLayer layer;
            layer.SetGeoDataset(set);
            auto records = layer.Records();
            // Keeps the appends back until StopEditing, so thousands of records are not flushed
            // one by one.
            records->SetAutoFlush(false);
            for (int i = 1; i <= test.records; ++i) {
                records->AddNew();
                records->SetValue(records->FieldIndex("N"), std::int32_t{i});
                records->SetValue(records->FieldIndex("Shape"), PointShape(i, i));
                records->Update();
            }
            records->StopEditing();
        }
        const std::string path = (c.folder / "Flagged.dbf");
        {
            // Opened for reading and writing together, which keeps the contents; for writing alone
            // the file would be emptied.
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            unsigned char header[12];
            file.read(reinterpret_cast<char*>(header), sizeof header);
            const long headerLength = header[8] | header[9] << 8;
            const long recordLength = header[10] | header[11] << 8;
            for (const int record : test.flagged) {
                // The flag is the first byte of a record, so the header length plus whole records
                // leads straight to it.
                file.seekp(headerLength + record * recordLength);
                file.put('*');
            }
            // One check covers the read, the seeks and the writes, because a failed stream stays
            // failed.
            ASSERT_TRUE(file.good());
        }
        const std::string dbf = FileBytes(path);
        // Guards the premise of the large cases: if the records were made shorter, the table could
        // drop under 1 MiB and no longer test the larger size.
        if (test.records > 1000) {
            ASSERT_GE(dbf.size(), size_t{1} << 20);
        }
        std::vector<int> expected;
        // N counts from 1 and the flagged positions from 0, hence i - 1.
        for (int i = 1; i <= test.records; ++i)
            if (std::find(test.flagged.begin(), test.flagged.end(), i - 1) == test.flagged.end())
                expected.push_back(i);
        // A connection of its own makes sure that the set is opened from the changed files.
        DataConnection fresh;
        fresh.SetDatabase(c.folder.String());
        ASSERT_TRUE(fresh.Connect());
        MapLayer layer;
        layer.SetGeoDataset(fresh.FindGeoDataset("Flagged"));
        auto records = layer.Records();
        ASSERT_TRUE(records);
        EXPECT_EQ(records->Count(), static_cast<long>(expected.size()));
        EXPECT_EQ(NumbersByPosition(*records), expected);
        EXPECT_EQ(dbf, FileBytes(path));
    }
}

TEST(Recordset, ATableWhoseHeaderRunsPastItsFieldsIsNotPackedAndKeepsItsRecords)
{
    Connected c;
    MakeNumbered(c.connection, "Padded", 4);
    // Two bytes more between the descriptors' terminator and the first record, counted by the
    // header length: readers skip them, but packing such a table crashed the driver.
    const std::string path = (c.folder / "Padded.dbf");
    std::string dbf = FileBytes(path);
    const size_t headerLength = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
    // The terminator must be the header's last byte, so that the padding goes between it and the
    // first record.
    ASSERT_EQ('\x0D', dbf[headerLength - 1]);
    dbf.insert(headerLength, 2, '\0');
    // The length is stored low byte first and must grow with the padding, here from 97 to 99, or
    // readers would start two bytes early.
    dbf[8] = static_cast<char>((headerLength + 2) & 0xFF);
    dbf[9] = static_cast<char>((headerLength + 2) >> 8);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << dbf;
    const std::string shp = FileBytes((c.folder / "Padded.shp"));

    MapLayer layer;
    layer.SetGeoDataset(c.connection.FindGeoDataset("Padded"));
    auto records = layer.Records();
    EXPECT_EQ(NumbersByPosition(*records), (std::vector<int>{1, 2, 3, 4}));
    records->MoveFirst();
    records->Edit();
    records->Delete();
    // The refusal comes from StopEditing, where packing takes place; marking the deletion goes
    // through.
    try {
        records->StopEditing();
        ADD_FAILURE() << "the table was packed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be packed"), std::string::npos) << e.what();
    }
    // The deletion stays marked in the table, as another program's would; nothing else moved.
    dbf[headerLength + 2] = '*';
    // The expected table is the padded one with a star on its first record, whose flag now lies
    // two bytes further on.
    EXPECT_EQ(dbf, FileBytes(path));
    EXPECT_EQ(shp, FileBytes((c.folder / "Padded.shp")));
}

TEST(Recordset, TextsAreReadAndWrittenInTheTablesCodePage)
{
    if (!HaveOgrinfo() || std::system("ogr2ogr --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ogrinfo or ogr2ogr is not installed";
    Connected c;
    {
        // The stream is closed at the end of this block, so the file is complete when the
        // converter reads it.
        std::ofstream json((c.folder / "in.geojson"));
        json << R"({"type":"FeatureCollection","features":[)"
             << R"({"type":"Feature","properties":{"NAME":"Café","N":1},"geometry":{"type":"Point","coordinates":[1,2]}}]})";
    }
    const std::string command = "ogr2ogr -lco ENCODING=ISO-8859-1 " + (c.folder / "Towns.shp") + " " + (c.folder / "in.geojson");
    ASSERT_EQ(0, std::system(command.c_str()));
    // The code page said by the header's language-driver byte (0x57) instead of a ".cpg".
    std::filesystem::remove((c.folder / "Towns.cpg"));
    std::string dbf = FileBytes((c.folder / "Towns.dbf"));
    // Byte 29 of a dBASE header names the code page. With the side file gone, it is the one sign
    // left of how the texts are stored.
    dbf[29] = '\x57';
    std::ofstream((c.folder / "Towns.dbf"), std::ios::binary | std::ios::trunc) << dbf;
    // In Latin-1 the letter is one byte, E9; in UTF-8 it would be two.
    ASSERT_NE(std::string::npos, dbf.find("Caf\xE9"));
    {
        MapLayer layer;
        auto set = c.connection.FindGeoDataset("Towns");
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        records->MoveFirst();
        const long name = records->FieldIndex("NAME");
        EXPECT_EQ(std::get<std::string>(records->GetValue(name)), "Café");
        records->Edit();
        try {
            // Omega has no place in Latin-1. The write is refused as a whole with an error naming
            // the code page, not stored with a substitute.
            records->SetValue(name, std::string("Ωmega"));
            ADD_FAILURE() << "a text without Latin-1 characters was taken";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("ISO-8859-1"), std::string::npos) << e.what();
        }
        // The refused text did not end the edit, so a valid one can follow.
        records->SetValue(name, std::string("Zoë"));
        records->Update();
        records->StopEditing();
    }
    // EB is the Latin-1 byte of the last letter, so the text was converted back on writing.
    EXPECT_NE(std::string::npos, FileBytes((c.folder / "Towns.dbf")).find("Zo\xEB"));
    EXPECT_NE(std::string::npos, RunOgrinfo("-ro -al -q " + (c.folder / "Towns.shp")).find("NAME (String) = Zoë"));
}

namespace {

// Copies the value as the machine holds it, which is little-endian on a little-endian machine. The
// caller gives the size in bytes.
void AppendLE(std::string& bytes, const void* value, size_t size)
{
    bytes.append(static_cast<const char*>(value), size);
}

void AppendBE32(std::string& bytes, std::int32_t value)
{
    // The shifts are done on an unsigned value, so a sign bit cannot spread into the upper bytes.
    const auto u = static_cast<std::uint32_t>(value);
    const char b[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
    bytes.append(b, 4);
}

// A one-record set of shapeType whose record content is given, with a one-field table.
void WriteOneRecordSet(const ScopedTempFolder& folder, const std::string& name, std::int32_t shapeType, const std::string& content)
{
    // The shape type is taken from the caller, so the header agrees with the record. The 20 zero
    // bytes are the format's unused fields, and the last 64 hold a box left at zero.
    auto header = [&](std::int32_t words) {
        std::string h;
        AppendBE32(h, 9994);
        h.append(20, '\0');
        AppendBE32(h, words);
        const std::int32_t version = 1000;
        AppendLE(h, &version, 4);
        AppendLE(h, &shapeType, 4);
        h.append(64, '\0');
        return h;
    };
    const auto words = static_cast<std::int32_t>(content.size() / 2);
    // The file length in words: 50 for the header, 4 for the record header, then the content.
    std::string shp = header(50 + 4 + words);
    AppendBE32(shp, 1);
    AppendBE32(shp, words);
    shp += content;
    // 54 words are the header and one 8-byte entry, which says that the record starts at word 50.
    std::string shx = header(54);
    AppendBE32(shx, 50);
    AppendBE32(shx, words);
    std::ofstream((folder / name + ".shp"), std::ios::binary) << shp;
    std::ofstream((folder / name + ".shx"), std::ios::binary) << shx;
    std::string dbf(32, '\0');
    // The header is 32 + 32 + 1 = 65 bytes and a record 1 + 4 = 5. Bytes 1 to 3 are a date, with
    // the year counted from 1900.
    dbf[0] = 3, dbf[1] = 124, dbf[2] = 1, dbf[3] = 1, dbf[4] = 1, dbf[8] = 65, dbf[10] = 5;
    std::string field(32, '\0');
    field.replace(0, 2, "ID");
    field[11] = 'N', field[16] = 4;
    std::ofstream((folder / name + ".dbf"), std::ios::binary) << dbf << field << '\r' << "    1" << '\x1A';
}

// Takes the measures of all parts in order. The first record must have a shape; std::get throws on
// a record without one.
std::vector<double> MeasuresOfFirstRecord(DataConnection& connection, const std::string& name)
{
    MapLayer layer;
    layer.SetGeoDataset(connection.FindGeoDataset(name));
    auto records = layer.Records();
    records->MoveFirst();
    std::vector<double> measures;
    const auto shape = std::get<std::shared_ptr<Shape>>(records->GetValue(records->FieldIndex("Shape")));
    for (const Points& part : shape->Parts())
        for (const Point& p : part)
            measures.push_back(p.m);
    return measures;
}

} // namespace

TEST(Recordset, NoDataMeasuresReadAsTheMissingValueForEveryShape)
{
    Connected c;
    // The shapefile format takes any measure below -1.0e38 as no data, so this value is one of
    // many that must read as missing.
    const double noData = -1.0e39;
    std::string point;
    // 21 is a point with a measure and 23 a polyline with measures. The counts are variables
    // because AppendLE copies from an address.
    const std::int32_t pointType = 21, lineType = 23, one = 1, two = 2, zero = 0;
    const double xy[2] = {1, 2};
    AppendLE(point, &pointType, 4);
    AppendLE(point, xy, 16);
    AppendLE(point, &noData, 8);
    WriteOneRecordSet(c.folder, "Wells", pointType, point);

    std::string line;
    // The range covers the real measure alone and leaves out the no-data value, so it gives no
    // hint that one is missing.
    const double box[4] = {0, 0, 1, 1}, points[4] = {0, 0, 1, 1}, range[2] = {5, 5}, measures[2] = {noData, 5};
    // The order is fixed by the format: type, box, number of parts, number of points, start of the
    // first part, points, measure range, measures.
    AppendLE(line, &lineType, 4);
    AppendLE(line, box, 32);
    AppendLE(line, &one, 4);
    AppendLE(line, &two, 4);
    AppendLE(line, &zero, 4);
    AppendLE(line, points, 32);
    AppendLE(line, range, 16);
    AppendLE(line, measures, 16);
    WriteOneRecordSet(c.folder, "Faults", lineType, line);

    EXPECT_EQ(MeasuresOfFirstRecord(c.connection, "Wells"), (std::vector<double>{kMissingMeasure}));
    // A real measure beside a missing one must come through unchanged.
    EXPECT_EQ(MeasuresOfFirstRecord(c.connection, "Faults"), (std::vector<double>{kMissingMeasure, 5.0}));
}

// A batch of appends (AutoFlush off) leaves the same files as records flushed one by one
// through the driver: same main file, index and table (the table's date of last change
// aside), with blank fields, values that fill their fields and a record rewritten between
// appends.
TEST(Recordset, BatchedAppendsWriteTheSameFilesAsSingleOnes)
{
    // Point records with Z are longer, so a batch has to build both layouts.
    for (const bool hasZ : {false, true}) {
        SCOPED_TRACE(hasZ ? "PointZ" : "Point");
        Connected c;
        TableDesc table;
        table.Add({"LongF", moLong, 6, 0, 0});
        table.Add({"DoubleF", moDouble, 12, 0, 3});
        table.Add({"DateF", moDate, 0, 8, 0});
        table.Add({"TextF", moString, 0, 8, 0});
        // Runs the same calls for both sets, with AutoFlush as the one difference, so a difference
        // in the files comes from the batching.
        auto write = [&](const std::string& name, bool autoFlush) {
            auto set = c.connection.AddGeoDataset(name, moShapeTypePoint, table, hasZ, false);
            MapLayer layer;
            layer.SetGeoDataset(set);
            auto records = layer.Records();
            records->SetAutoFlush(autoFlush);
            const long shape = records->FieldIndex("Shape");
            for (int i = 0; i < 200; ++i) {
                // With AutoFlush off, 100 appends may still be kept back here, and rewriting
                // record 2 must neither lose nor reorder them.
                if (i == 100) {
                    // A record rewritten by the driver between appends.
                    records->MoveFirst();
                    records->MoveNext();
                    records->Edit();
                    records->SetValue(3, std::string("Edited"));
                    records->Update();
                }
                records->AddNew();
                // Records 3, 10, 17 and so on get a shape but no values, so their fields must be
                // blank in both tables.
                if (i % 7 != 3) {
                    // The sign alternates, and the last value, -19900, fills the 6 places of the
                    // field.
                    records->SetValue(0, std::int32_t{i * (i % 2 ? -1 : 1) * 100});
                    records->SetValue(1, i * -12.3456);
                    records->SetValue(2, std::string(i % 5 ? "2024-02-29" : "19991231"));
                    // The accented text is eight characters but ten bytes in UTF-8, against a
                    // field of 8, so both paths must treat such a text alike.
                    records->SetValue(3, std::string(i % 3 ? "Well" : "\xC3\x89t\xC3\xA9 1234"));
                }
                records->SetValue(shape, std::make_shared<Shape>(Shape::MakePoint(i * 0.5 - 3, 100 - i, i * 2.0)));
                records->Update();
                EXPECT_EQ(records->Position(), i + 1);
            }
            // The kept-back records read as written before any flush.
            EXPECT_EQ(records->Count(), 200);
            // Thirty-five moves lead to the record made with i = 35: it has values, as 35 % 7 is
            // 0, and its name is "Well", as 35 % 3 is 2.
            records->MoveFirst();
            for (int i = 0; i < 35; ++i)
                records->MoveNext();
            EXPECT_EQ(std::get<std::string>(records->GetValue(3)), "Well");
            auto read = std::get<std::shared_ptr<Shape>>(records->GetValue(shape));
            EXPECT_DOUBLE_EQ(read->Parts()[0][0].x, 35 * 0.5 - 3);
            records->StopEditing();
        };
        write("Single", true);
        write("Batch", false);
        for (const char* extension : {".shp", ".shx", ".dbf"}) {
            std::string single = FileBytes(c.folder.String() + "/Single" + extension);
            std::string batch = FileBytes(c.folder.String() + "/Batch" + extension);
            // Rules out that two missing or empty files pass as equal.
            ASSERT_GT(single.size(), 100u);
            // Bytes 1 to 3 hold the date of the last change, which could differ if midnight fell
            // between the two writes.
            if (std::string(extension) == ".dbf")
                for (int i = 1; i <= 3; ++i)
                    single[i] = batch[i] = 0;
            EXPECT_TRUE(single == batch) << extension << " differs";
        }
    }
}

// A batch the file system stops (here the process's file-size limit) is reported by the
// call that writes it out, and the set keeps exactly the records it holds whole.
TEST(Recordset, BatchStoppedByFileSizeLimitKeepsOnlyWholeRecords)
{
    Connected c;
    MakeNumbered(c.connection, "Limited", 0);
    // Room in the main file for 150 point records and part of another; the table has room
    // for more.
    constexpr long kLimit = 100 + 150 * 28 + 10;
    const ForkedResult result = RunForked([&] {
        // Ignored, the signal no longer ends the process, and the write past the limit fails with
        // an error the engine can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for the child process, so the parent can read and check the files
        // afterwards.
        const rlimit limit{kLimit, kLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 90;
        MapLayer layer;
        layer.SetGeoDataset(c.connection.FindGeoDataset("Limited"));
        auto records = layer.Records();
        // The appends are accepted while they are kept back; the failure is expected from
        // StopEditing.
        records->SetAutoFlush(false);
        for (int i = 1; i <= 200; ++i) {
            records->AddNew();
            records->SetValue(0, std::int32_t{i});
            records->SetValue(records->FieldIndex("Shape"), PointShape(i, i));
            records->Update();
        }
        try {
            records->StopEditing();
        } catch (const Error& error) {
            // Exit code 0 needs the message to state how many records survived. Code 2 is another
            // error, 1 is no error at all and 90 means that the limit could not be set.
            return std::string(error.what()).find("keeps its first 150 records") != std::string::npos ? 0 : 2;
        }
        return 1;
    });
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0);

    MapLayer layer;
    layer.SetGeoDataset(c.connection.FindGeoDataset("Limited"));
    std::vector<int> expected(150);
    for (int i = 0; i < 150; ++i)
        expected[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(NumbersByPosition(*layer.Records()), expected);
    // The 10 bytes of the cut record are gone too, and the index has exactly 150 entries of 8
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(c.folder.String() + "/Limited.shp"), 100u + 150 * 28);
    EXPECT_EQ(std::filesystem::file_size(c.folder.String() + "/Limited.shx"), 100u + 150 * 8);
}

// A number wider than its field is refused by the write that sets it: the driver would widen
// the table's field under the other records, and the set would then be cut back as damaged.
TEST(Recordset, NumbersWiderThanTheirFieldAreRefusedAndNothingIsLost)
{
    Connected c;
    TableDesc table;
    // Four places hold -999 to 9999, as the sign takes one. V has six places, of which the point
    // and two decimals take three.
    table.Add({"N", moLong, 4, 0, 0});
    table.Add({"V", moDouble, 6, 0, 2});
    auto set = c.connection.AddGeoDataset("Narrow", moShapeTypePoint, table, false, false);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    for (int i = 1; i <= 3; ++i) {
        records->AddNew();
        records->SetValue(records->FieldIndex("N"), std::int32_t{i});
        records->SetValue(records->FieldIndex("V"), i * 1.5);
        records->SetValue(records->FieldIndex("Shape"), PointShape(i, i));
        records->Update();
    }
    records->StopEditing();

    records->MoveFirst();
    records->Edit();
    // Each refused number needs more places than its field has: 123456 takes six of four, and
    // 12345.25 takes eight of six.
    EXPECT_THROW(records->SetValue(records->FieldIndex("N"), std::int32_t{123456}), Error);
    EXPECT_THROW(records->SetValue(records->FieldIndex("V"), 12345.25), Error);
    // The edit goes on after the refusals. 9999 and -99.25 fill their fields exactly and must be
    // accepted, so the check may not be too strict.
    records->SetValue(records->FieldIndex("N"), std::int32_t{9999});
    records->SetValue(records->FieldIndex("V"), -99.25);
    records->Update();
    records->AddNew();
    // An appended record is checked in the same way as an edited one.
    EXPECT_THROW(records->SetValue(records->FieldIndex("N"), std::int32_t{-10000}), Error);
    records->SetValue(records->FieldIndex("N"), std::int32_t{-999});
    records->SetValue(records->FieldIndex("Shape"), PointShape(4, 4));
    records->Update();
    records->StopEditing();

    auto again = layer.Records();
    EXPECT_EQ(again->Count(), 4);
    std::vector<int> numbers;
    for (again->MoveFirst(); !again->IsEOF(); again->MoveNext())
        numbers.push_back(std::get<std::int32_t>(again->GetValue(again->FieldIndex("N"))));
    // Records 2 and 3 keep their numbers, which shows that the field was not widened under them.
    EXPECT_EQ(numbers, (std::vector<int>{9999, 2, 3, -999}));
}

} // namespace shapefile_store_test

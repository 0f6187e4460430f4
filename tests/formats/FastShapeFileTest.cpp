// The append-only shapefile writers: record numbers, index entries, header boxes, measures of
// fault nodes, failures reported to the caller, and sets that GDAL reads after the writer closed.
#include "formats/FastShapeFile.h"
#include "formats/ShapeFile.h"
#include "formats/ShapeRecordCodec.h"

#include "formats/TableDescList.h"
#include "RunProgram.h"
#include "ShapeFixtures.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/entivel/TableXchg.h"
#include "support/ForkedRun.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace fixtures;

namespace {

// Name, type, width and decimals of each column. With the deletion mark a table record takes 1 + 8
// + 12 = 21 bytes.
const std::vector<std::tuple<std::string, char, int, int>> kFields = {{"NAME", 'C', 8, 0}, {"DEPTH", 'N', 12, 3}};

// The table descriptions matching kFields, and rows over them.
struct Tables
{
    // The list receives the address of the member table, and so do the rows made by Row. A Tables
    // object must therefore stay in place and outlive the writers and rows that use it.
    Tables()
    {
        table.AddField(CFieldDesc("NAME", mpFieldString, 8));
        table.AddField(CFieldDesc("DEPTH", mpFieldDouble, 12, 3));
        list.AddTail(&table);
    }
    CTableXchg Row(const char* name, double depth) const
    {
        CTableXchg row(&table);
        row.SetFieldData("NAME", name);
        row.SetFieldData("DEPTH", depth);
        return row;
    }
    CTableDesc table{"WELLS"};
    CTableDescList list;
};

// Geometry 0 stands for points, 1 for lines and 2 for polygons. The set is called "set"
// everywhere, matching the files MakeEmptySet creates. A writer can be made before those files
// exist, and problems with them show at the first write.
std::unique_ptr<CFastShapeFile> Writer(const TempDir& dir, int geometry, const Tables& tables, bool hasM = false, bool hasZ = false,
                                       const char* measure = "")
{
    return std::unique_ptr<CFastShapeFile>(
        CreateFastShapeFileForGeoType(geometry, dir.path().c_str(), "set", tables.list, hasM, measure, hasZ));
}

// Table records counted in the header, and index entries counted by the index length.
std::pair<long, long> Counts(const TempDir& dir)
{
    const Bytes dbf = ReadAll(dir.file("set.dbf"));
    const Bytes shx = ReadAll(dir.file("set.shx"));
    // The index length is in 16-bit words: 50 for the header and 4 for each entry. A length of 98
    // therefore means (98 - 50) / 4 = 12 entries.
    return {LE32(dbf, 4), (BE32(shx, 24) - 50) / 4};
}

} // namespace

TEST(CFastShapeFile, AppendsAfterExistingRecordsAndWidensTheHeaderBox)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 3, kFields);
    Tables tables;
    {
        // The inner block destroys the writer, and so closes the files, before they are read back.
        // The other tests use blocks in the same way.
        auto writer = Writer(dir, 1, tables);
        for (int i = 0; i < 10; ++i)
        {
            // Coordinates come as x, y, z triples even for a set without z, and the count passed
            // to WritePoints is in points, not numbers.
            const double line[] = {10.0 + i, 20.0, 0, 11.0 + i, 21.0, 0};
            const CTableXchg row = tables.Row("old", i);
            ASSERT_TRUE(writer->WritePoints(line, 2, &row, nullptr)) << writer->GetLastError();
        }
        // The answer is about records found in the files, not about those this writer has
        // appended, so it stays false after ten writes.
        EXPECT_FALSE(writer->HadExistingRecords());
    }
    // A file length in words is also the offset at which the next record starts. Each two-point
    // line takes 4 words of record header and 40 of content, so this is 50 + 10 * 44 = 490.
    const long lengthAfterTen = BE32(ReadAll(dir.file("set.shp")), 24);
    {
        auto writer = Writer(dir, 1, tables);
        const double a[] = {-5.0, 100.0, 0, 0.0, 101.0, 0};
        const double b[] = {1.0, 2.0, 0, 3.0, 4.0, 0, 5.0, 6.0, 0};
        const CTableXchg row = tables.Row("new", 1.5);
        ASSERT_TRUE(writer->WritePoints(a, 2, &row, nullptr));
        ASSERT_TRUE(writer->WritePoints(b, 3, &row, nullptr));
        EXPECT_TRUE(writer->HadExistingRecords());
        EXPECT_EQ(writer->GetRecordCount(), 12);
    }
    const Bytes shp = ReadAll(dir.file("set.shp"));
    const Bytes shx = ReadAll(dir.file("set.shx"));
    EXPECT_EQ(BE32(shx, 24), 50 + 4 * 12);
    EXPECT_EQ(shx.size(), 100u + 8 * 12);
    // Entries 10 and 11, counted from zero, belong to records 11 and 12. Each entry is 8 bytes:
    // the offset, then the content length, both in words.
    const long first = BE32(shx, 100 + 8 * 10), second = BE32(shx, 100 + 8 * 11);
    EXPECT_EQ(first, lengthAfterTen);
    // The next record starts after this one's 4-word header and its content: 490 + 4 + 40 = 534.
    EXPECT_EQ(second, first + 4 + BE32(shx, 100 + 8 * 10 + 4));
    // Doubling the word offset gives the byte position, where the record header begins with the
    // record's number. Numbering goes on at 11 and does not restart with the new writer.
    EXPECT_EQ(BE32(shp, first * 2), 11);
    EXPECT_EQ(BE32(shp, second * 2), 12);
    EXPECT_EQ(BE32(shp, 24) * 2, static_cast<long>(shp.size()));
    EXPECT_EQ(LE32(shp, 32), 3);  // neither Z nor M: the header's type stays
    // The order is smallest x, smallest y, largest x, largest y. The old records contribute the
    // 20, and the new ones the -5, the 2 and the 101, so the box is merged and not replaced.
    const double box[4] = {LEDouble(shp, 36), LEDouble(shp, 44), LEDouble(shp, 52), LEDouble(shp, 60)};
    EXPECT_EQ(box[0], -5.0);
    EXPECT_EQ(box[1], 2.0);
    EXPECT_EQ(box[2], 20.0);
    EXPECT_EQ(box[3], 101.0);
    EXPECT_EQ(Counts(dir), std::make_pair(12L, 12L));
}

TEST(CFastShapeFile, FirstRecordOfAnEmptySetReplacesTheHeaderBox)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, kFields);  // the header box holds zeros
    Tables tables;
    {
        auto writer = Writer(dir, 0, tables);
        // Both coordinates lie well away from zero. Merging with the zeros in the header would
        // leave 0 as both minimums instead of 500 and 600.
        const double p[] = {500.0, 600.0, 0};
        ASSERT_TRUE(writer->WritePoints(p, 1, nullptr, nullptr));
    }
    const Bytes shp = ReadAll(dir.file("set.shp"));
    EXPECT_EQ(LEDouble(shp, 36), 500.0);
    EXPECT_EQ(LEDouble(shp, 44), 600.0);
    EXPECT_EQ(LEDouble(shp, 52), 500.0);
    EXPECT_EQ(LEDouble(shp, 60), 600.0);
    EXPECT_EQ(Counts(dir), std::make_pair(1L, 1L));  // a record without values keeps its place
}

TEST(CFastShapeFile, PointsWithMeasuresAreFourteenWordRecords)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 21, kFields);
    Tables tables;
    {
        auto writer = Writer(dir, 0, tables, true);
        for (int i = 0; i < 3; ++i)
        {
            // The z of 7 is passed but has no place in this record type. Measures come in an array
            // of their own, one for each point.
            const double p[] = {1.0 * i, 2.0 * i, 7.0}, m[] = {0.5 * i};
            ASSERT_TRUE(writer->WritePoints(p, 1, nullptr, m));
        }
    }
    const Bytes shp = ReadAll(dir.file("set.shp"));
    const Bytes shx = ReadAll(dir.file("set.shx"));
    for (int n = 1; n <= 3; ++n)
    {
        // Each record takes 4 words of header and 14 of content, so the three start at words 50,
        // 68 and 86.
        EXPECT_EQ(BE32(shx, 100 + 8 * (n - 1)), 50 + (n - 1) * 18);
        EXPECT_EQ(BE32(shx, 100 + 8 * (n - 1) + 4), 14);
        const size_t at = static_cast<size_t>(50 + (n - 1) * 18) * 2;
        EXPECT_EQ(LE32(shp, at + 8), 21);
        // The measure follows 8 bytes of record header, 4 of shape type and 16 of x and y, which
        // puts it at byte 28.
        EXPECT_EQ(LEDouble(shp, at + 28), 0.5 * (n - 1));
    }
    EXPECT_EQ(BE32(shp, 24), 50 + 3 * 18);
}

TEST(CFastShapeFile, OpenPolygonRingIsClosed)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 5, kFields);
    Tables tables;
    {
        auto writer = Writer(dir, 2, tables);
        // Three corners without a return to the first. The writer has to add the fourth point
        // itself.
        const double ring[] = {0, 0, 0, 10, 0, 0, 10, 10, 0};
        ASSERT_TRUE(writer->WritePoints(ring, 3, nullptr, nullptr));
    }
    const Bytes shp = ReadAll(dir.file("set.shp"));
    // The point count sits 40 bytes into the content, after the type, the box and the part count.
    // The points start at byte 48, behind the single part index, and the fourth one repeats the
    // first.
    EXPECT_EQ(LE32(shp, 100 + 8 + 40), 4);
    EXPECT_EQ(LEDouble(shp, 100 + 8 + 48 + 3 * 16), 0.0);
    // In words, the content is 22 for the fixed fields, 2 for one part index and 8 for each of the
    // four points, 56 in all.
    EXPECT_EQ(BE32(shp, 104), 22 + 2 + 4 * 8);
}

TEST(CFastShapeFile, FaultNodesCarryTheirKindAndInfluenceAsMeasure)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 23, kFields);
    Tables tables;
    CTableDesc nodeTable("NODES");
    nodeTable.AddField(CFieldDesc("DISP", "Displacement (U,D,X,T)", mpFieldString, 1));
    nodeTable.AddField(CFieldDesc("INFL", "Fault Influence", mpFieldDouble, 12, 3));
    CEntity fault;
    // FLT_MAX marks a node whose influence is left unset. The kinds cover a listed letter, a
    // listed letter in lower case and a letter outside the list.
    const struct { double x; const char* kind; double influence; } nodes[] = {{1, "D", 0.5}, {2, "t", FLT_MAX}, {3, "Q", 2.0}};
    for (const auto& n : nodes)
    {
        // AddNode returns the node stored inside the entity, so the attributes set through this
        // pointer end up on the fault itself.
        CNode* node = fault.GetNodes().AddNode(CNode(n.x, 5.0));
        node->SetTableXchg(new CTableXchg(&nodeTable));
        node->GetTableXchg()->SetFieldData("DISP", n.kind);
        if (n.influence != FLT_MAX)
            node->GetTableXchg()->SetFieldData("INFL", n.influence);
    }
    {
        auto writer = Writer(dir, 1, tables, true);
        const CTableXchg row = tables.Row("F1", 0);
        ASSERT_TRUE(writer->WriteEntity(fault, &row, true));
        ASSERT_TRUE(writer->WriteEntity(CEntity(), &row, true));  // no nodes: nothing
        EXPECT_EQ(writer->GetRecordCount(), 1);
    }
    const Bytes shp = ReadAll(dir.file("set.shp"));
    // The measures come after the file header, the record header, 44 bytes of fixed fields, one
    // part index, three points and the 16 bytes of the measure range, at byte 220.
    const size_t mValues = 100 + 8 + 44 + 4 + 3 * 16 + 16;
    // The kind adds its place in the list U, D, X, T times 1e10, and the influence is added to
    // that: D gives 2e10 + 0.5. The lower-case t counts as T and gives 4e10, with 1e9 for the
    // unset influence. An unlisted kind adds nothing, so Q leaves 2.0.
    EXPECT_EQ(LEDouble(shp, mValues), 2e10 + 0.5);
    EXPECT_EQ(LEDouble(shp, mValues + 8), 4e10 + 1e9);
    EXPECT_EQ(LEDouble(shp, mValues + 16), 2.0);
    EXPECT_EQ(LE32(shp, 32), 23);
}

TEST(CShapeFile, WriteEntityWritesWhatTheAppendWriterWrites)
{
    // Two parts: an anticlockwise square around a clockwise hole; the line and point sets take
    // the same nodes.
    CEntity entity;
    // The second argument of AddNode is the part. Both rings run against the direction a polygon
    // record needs, so the polygon cases also compare how the two writers turn them.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}})
        entity.GetNodes().AddNode(CNode(x, y, 1.0), 0);
    for (const auto& [x, y] : {std::pair{2.0, 2.0}, {2.0, 4.0}, {4.0, 4.0}, {4.0, 2.0}})
        entity.GetNodes().AddNode(CNode(x, y, 2.0), 1);
    struct Case
    {
        int geometry;
        int shapeType;
        bool hasM;
        bool fault;
    };
    for (const Case& c : {Case{0, 1, false, false}, Case{1, 23, true, true}, Case{2, 5, false, false}, Case{2, 25, true, false}}) {
        SCOPED_TRACE(c.geometry);
        TempDir fastDir, ownDir;
        MakeEmptySet(fastDir, "set", c.shapeType, kFields);
        MakeEmptySet(ownDir, "set", c.shapeType, kFields);
        Tables tables;
        const CTableXchg row = tables.Row("W1", 12.5);
        {
            // Both writers live in this block, so both sets are closed before the comparison.
            auto writer = Writer(fastDir, c.geometry, tables, c.hasM);
            ASSERT_TRUE(writer->WriteEntity(entity, &row, c.fault));
            std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(c.geometry, ownDir.path().c_str(), "set"));
            // The append writer learns about measures from its factory, but this class has to be
            // told before it opens the set.
            set->SetHasM(c.hasM);
            ASSERT_TRUE(set->OpenUpdate(true, false)) << set->GetLastError().GetString();
            ASSERT_TRUE(set->WriteEntity(entity, &row, c.fault)) << set->GetLastError().GetString();
            ASSERT_TRUE(set->WriteEntity(CEntity(), &row, c.fault)); // no nodes: nothing
            EXPECT_EQ(set->GetRecordCount(), 1);
        }
        for (const char* file : {"set.shp", "set.shx"}) {
            const Bytes fast = ReadAll(fastDir.file(file)), own = ReadAll(ownDir.file(file));
            ASSERT_EQ(fast.size(), own.size()) << file;
            // The comparison starts at byte 24 with the file length and takes in the shape type,
            // the header box and all records or index entries.
            EXPECT_TRUE(std::equal(fast.begin() + 24, fast.end(), own.begin() + 24)) << file;
        }
        const Bytes fastTable = ReadAll(fastDir.file("set.dbf")), ownTable = ReadAll(ownDir.file("set.dbf"));
        EXPECT_EQ(LE32(ownTable, 4), 1);
        // The first record starts after 32 bytes of table header, two 32-byte field descriptions
        // and one closing byte, at 97. Only this row and the record count are compared for the
        // table.
        EXPECT_EQ(TableText(ownTable, 32 * 3 + 1, 21), TableText(fastTable, 32 * 3 + 1, 21));
    }
}

TEST(CFastShapeFile, WriterDestroyedBeforeAnyAppendLeavesTheSetUntouched)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 3, kFields);
    const Bytes before[] = {ReadAll(dir.file("set.shp")), ReadAll(dir.file("set.shx")), ReadAll(dir.file("set.dbf"))};
    Tables tables;
    // The writer asks for measures and z on a set that has neither. Even the shape type in the
    // header must stay as it is when nothing is appended.
    Writer(dir, 1, tables, true, true).reset();
    EXPECT_EQ(ReadAll(dir.file("set.shp")), before[0]);
    EXPECT_EQ(ReadAll(dir.file("set.shx")), before[1]);
    EXPECT_EQ(ReadAll(dir.file("set.dbf")), before[2]);
}

TEST(CFastShapeFile, MissingMainFileIsShownAndReportedAndTriedAgain)
{
    ScopedScriptedUI ui;
    TempDir dir;
    Tables tables;
    auto writer = Writer(dir, 0, tables);
    const double p[] = {1, 2, 0};
    EXPECT_FALSE(writer->WritePoints(p, 1, nullptr, nullptr));
    EXPECT_EQ(ui.CountContaining("Unable to create SHP file."), 1u);
    MakeEmptySet(dir, "set", 1, kFields);
    // The other two files are in place, so the second attempt gets past the main file and stops at
    // the index.
    std::filesystem::remove(dir.file("set.shx"));
    EXPECT_FALSE(writer->WritePoints(p, 1, nullptr, nullptr));
    EXPECT_EQ(ui.CountContaining("Unable to create SHX file."), 1u);
    WriteAll(dir.file("set.shx"), EmptyShapeHeader(1));
    // The same writer succeeds once all its files exist. A failed opening must not leave it in a
    // state that blocks the next try.
    EXPECT_TRUE(writer->WritePoints(p, 1, nullptr, nullptr));
}

TEST(CFastShapeFile, FailedAppendsAreReportedAndCountsNeverDrift)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, kFields);
    Tables tables;
    {
        auto writer = Writer(dir, 0, tables);
        const double p[] = {1, 2, 0};
        // The second depth needs 16 digits before the decimal point and its field is 12 wide, so
        // this row has to be refused.
        const CTableXchg good = tables.Row("A", 1), tooLong = tables.Row("A", 1e15);  // wider than its field
        ASSERT_TRUE(writer->WritePoints(p, 1, &good, nullptr));
        EXPECT_FALSE(writer->WritePoints(p, 1, &tooLong, nullptr));
        EXPECT_FALSE(writer->GetLastError().IsEmpty());

        // The main file may not grow: the shape write fails after the table took its record.
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignoring it turns the event into a failed write that the writer can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = old;
        // Only the soft limit is lowered, which lets the process raise it again afterwards.
        tight.rlim_cur = std::filesystem::file_size(dir.file("set.shp"));
        setrlimit(RLIMIT_FSIZE, &tight);
        // The result is kept and checked later, so that the limit and the signal handler are back
        // in place before a failing check could print anything.
        const bool appended = writer->WritePoints(p, 1, &good, nullptr);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(appended);

        ASSERT_TRUE(writer->WritePoints(p, 1, &good, nullptr)) << writer->GetLastError();
        EXPECT_EQ(writer->GetRecordCount(), 2);
    }
    EXPECT_EQ(Counts(dir), std::make_pair(2L, 2L));
    // Each point record takes 28 bytes: 8 of header and 20 of content. The exact size shows that
    // the failed appends left no bytes between or behind the two good records.
    EXPECT_EQ(std::filesystem::file_size(dir.file("set.shp")), 100u + 2 * 28);
}

TEST(CFastShapeFile, BatchWritesWhatSingleRecordsWriteAndOnlyWhenItEnds)
{
    TempDir single, batched;
    MakeEmptySet(single, "set", 3, kFields);
    MakeEmptySet(batched, "set", 3, kFields);
    // These copies of the empty files show later that nothing reached the disk before its time.
    const Bytes empty[] = {ReadAll(batched.file("set.shp")), ReadAll(batched.file("set.shx")),
                           ReadAll(batched.file("set.dbf"))};
    Tables tables;
    const double a[] = {1.5, 2.5, 0, 3.5, 4.5, 0};
    const double b[] = {-10, 5, 0, 20, 40, 0, 30, 45, 0};
    const CTableXchg rows[] = {tables.Row("A", 1), tables.Row("B", 2.5), tables.Row("C", -3), tables.Row("D", 4)};
    // Even numbers write the two-point line and odd ones the three-point line, so records of
    // different lengths alternate and a wrong offset would show.
    auto write = [&](CFastShapeFile& writer, int i) {
        return writer.WritePoints(i % 2 ? b : a, i % 2 ? 3 : 2, &rows[i], nullptr);
    };
    {
        auto writer = Writer(single, 1, tables);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(write(*writer, i));
    }
    {
        auto writer = Writer(batched, 1, tables);
        // A batch that is given up leaves no trace, in the counts or the files.
        writer->BeginBatch();
        ASSERT_TRUE(write(*writer, 0));
        ASSERT_TRUE(write(*writer, 1));
        EXPECT_EQ(writer->GetBatchRecords(), 2);
        // Giving up a batch returns false although nothing went wrong, since no records were
        // written.
        EXPECT_FALSE(writer->EndBatch(false));
        EXPECT_EQ(writer->GetRecordCount(), 0);
        EXPECT_EQ(ReadAll(batched.file("set.shp")).size(), empty[0].size());
        EXPECT_EQ(ReadAll(batched.file("set.shx")), empty[1]);
        EXPECT_EQ(ReadAll(batched.file("set.dbf")).size(), empty[2].size());

        writer->BeginBatch();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(write(*writer, i));
        // The index is a bare header until EndBatch(true) writes the three records.
        EXPECT_EQ(ReadAll(batched.file("set.shx")).size(), empty[1].size()) << "nothing written before the end";
        EXPECT_TRUE(writer->EndBatch(true));
        EXPECT_EQ(writer->GetRecordCount(), 3);
        // A single record directly after a batch must continue its numbering and offsets. It is
        // the fourth here, as it is in the set written one by one.
        ASSERT_TRUE(write(*writer, 3));
        // Records kept by a batch the writer never ended do not count.
        writer->BeginBatch();
        // This record is still held when the writer is destroyed. It must be dropped, because the
        // other set has only four.
        ASSERT_TRUE(write(*writer, 0));
    }
    EXPECT_EQ(Counts(batched), std::make_pair(4L, 4L));
    // Whole files are compared byte for byte, so the abandoned batches may not have left anything
    // in headers or records either.
    for (const char* file : {"set.shp", "set.shx", "set.dbf"})
        EXPECT_EQ(ReadAll(batched.file(file)), ReadAll(single.file(file))) << file;
}

TEST(CFastShapeFile, ProcessKilledBetweenWritesKeepsEveryFinishedRecord)
{
    TempDir closed, killed;
    Tables tables;
    // This set takes z and measures, so the third number of each triple is stored here.
    const double a[] = {1.5, 2.5, 7, 3.5, 4.5, 8};
    const double b[] = {-10, 5, 1, 20, 40, 2, 30, 45, 3};
    const double m[] = {0.5, 1.5, 2.5};
    const CTableXchg rows[] = {tables.Row("A", 1), tables.Row("B", 2.5), tables.Row("C", -3), tables.Row("D", 4),
                               tables.Row("E", 5)};
    auto write = [&](CFastShapeFile& writer, int i) {
        // The measures are shared by both lines: the two-point line uses the first two values and
        // the three-point line all three.
        return writer.WritePoints(i % 2 ? b : a, i % 2 ? 3 : 2, &rows[i], m);
    };
    // A batch of three and a record on its own, by a writer that closes and by one whose
    // process is killed before it can.
    auto firstRun = [&](CFastShapeFile& writer) {
        writer.BeginBatch();
        for (int i = 0; i < 3; ++i)
            if (!write(writer, i))
                return false;
        return writer.EndBatch(true) && write(writer, 3);
    };
    for (TempDir* dir : {&closed, &killed})
        MakeEmptySet(*dir, "set", 13, kFields);
    {
        auto writer = Writer(closed, 1, tables, true, true);
        ASSERT_TRUE(firstRun(*writer));
    }
    // The exit codes tell the outcomes apart: 1 for a failed write, and 2 if the process were to
    // survive the signal.
    const ForkedResult result = RunForked([&] {
        auto writer = Writer(killed, 1, tables, true, true);
        if (!firstRun(*writer))
            return 1;
        // SIGKILL cannot be caught, so no destructor runs and no buffer held in the process gets
        // written. The files keep just what the finished writes had already handed over.
        std::raise(SIGKILL);
        return 2;
    });
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.signal, SIGKILL);
    for (const char* file : {"set.shp", "set.shx", "set.dbf"})
        EXPECT_EQ(ReadAll(killed.file(file)), ReadAll(closed.file(file))) << file;

    // The next run appends after those records instead of over them.
    for (TempDir* dir : {&closed, &killed}) {
        // A fresh writer has to find the end of the data from the files alone. Unfinished headers
        // or counts in the killed set would put its fifth record in the wrong place.
        auto writer = Writer(*dir, 1, tables, true, true);
        ASSERT_TRUE(write(*writer, 4));
    }
    EXPECT_EQ(Counts(killed), std::make_pair(5L, 5L));
    for (const char* file : {"set.shp", "set.shx", "set.dbf"})
        EXPECT_EQ(ReadAll(killed.file(file)), ReadAll(closed.file(file))) << file;
}

TEST(CFastShapeFile, BatchTheFilesCannotTakeIsTakenBackWhole)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, kFields);
    Tables tables;
    const Bytes before = ReadAll(dir.file("set.shp"));
    {
        auto writer = Writer(dir, 0, tables);
        const CTableXchg row = tables.Row("A", 1);
        const double p[] = {1, 2, 0};
        ASSERT_TRUE(writer->WritePoints(p, 1, &row, nullptr));
        writer->BeginBatch();
        // The batch uses coordinates larger than the first record's, so any trace of it would show
        // in the box.
        const double q[] = {5, 6, 0};
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer->WritePoints(q, 1, &row, nullptr));

        // The main file may grow by one record, not by three.
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = old;
        // From the empty 100 bytes this allows 156. One record is already there at 128, so one of
        // the three held records would fit before writing fails.
        tight.rlim_cur = before.size() + 2 * 28;
        setrlimit(RLIMIT_FSIZE, &tight);
        const bool written = writer->EndBatch(true);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_FALSE(written);
        EXPECT_FALSE(writer->GetLastError().IsEmpty());
        EXPECT_EQ(writer->GetRecordCount(), 1);
        // Index 2 is the largest x. It must be 1 from the record that was kept, not 5 from the
        // batch that was taken back.
        EXPECT_EQ(writer->GetBox()[2], 1.0) << "the box of the records that count";
        const double r[] = {3, 4, 0};
        // With the limit lifted, the same writer must carry on as record 2, directly after the one
        // that counted.
        ASSERT_TRUE(writer->WritePoints(r, 1, &row, nullptr)) << writer->GetLastError();
    }
    EXPECT_EQ(Counts(dir), std::make_pair(2L, 2L));
    EXPECT_EQ(std::filesystem::file_size(dir.file("set.shp")), 100u + 2 * 28);
    const Bytes shp = ReadAll(dir.file("set.shp"));
    // Past the file header and the first record, x follows 8 bytes of record header and 4 of shape
    // type. A remnant of the batch would read 5 here.
    EXPECT_EQ(LEDouble(shp, 100 + 28 + 12), 3.0) << "the second record is the one written after the batch";
}

TEST(CFastShapeFile, TableAndIndexOfDifferentLengthsTakeNoRecords)
{
    TempDir dir;
    MakeEmptySet(dir, "set", 1, kFields);
    Tables tables;
    {
        auto writer = Writer(dir, 0, tables);
        const double p[] = {1, 2, 0};
        const CTableXchg row = tables.Row("A", 1);
        ASSERT_TRUE(writer->WritePoints(p, 1, &row, nullptr));
    }
    // A bare header means no entries, while the table still counts one record. Appending to such a
    // set would pair shapes with the wrong rows.
    WriteAll(dir.file("set.shx"), EmptyShapeHeader(1));  // the index lost its entry
    // The check belongs to opening the files, so it takes a new writer to meet the mismatch.
    auto writer = Writer(dir, 0, tables);
    const double p[] = {3, 4, 0};
    EXPECT_FALSE(writer->WritePoints(p, 1, nullptr, nullptr));
    EXPECT_NE(writer->GetLastError().Find("holds 1 records"), -1);
}

TEST(CFastShapeFile, OgrinfoReadsTheAppendedRecordsAfterClose)
{
    // The check needs a program from outside the tests, so it is skipped, not failed, on machines
    // without it.
    if (!HaveProgram("ogrinfo"))
        GTEST_SKIP() << "ogrinfo is not installed";
    TempDir dir;
    MakeEmptySet(dir, "set", 3, kFields);
    Tables tables;
    {
        auto writer = Writer(dir, 1, tables);
        const double a[] = {1.5, 2.5, 0, 3.5, 4.5, 0};
        const CTableXchg row = tables.Row("Alpha", 12.25);
        ASSERT_TRUE(writer->WritePoints(a, 2, &row, nullptr));
        CEntity entity;
        entity.GetNodes().AddNode(CNode(10, 20));
        entity.GetNodes().AddNode(CNode(30, 40));
        // The last two nodes go to part 1, which makes this one record with two separate lines and
        // not a single line of four points.
        entity.GetNodes().AddNode(CNode(50, 60), 1);
        entity.GetNodes().AddNode(CNode(70, 80), 1);
        const CTableXchg second = tables.Row("Beta", -3);
        ASSERT_TRUE(writer->WriteEntity(entity, &second, false));
    }
    const RunResult run = RunProgram({"ogrinfo", "-ro", "-al", "-q", dir.file("set.shp")});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("NAME (String) = Alpha"), std::string::npos) << run.out;
    // The depth comes back with three decimals, as the field was declared.
    EXPECT_NE(run.out.find("DEPTH (Real) = 12.250"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("LINESTRING (1.5 2.5,3.5 4.5)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("NAME (String) = Beta"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("MULTILINESTRING ((10 20,30 40),(50 60,70 80))"), std::string::npos) << run.out;
    // The summary gives the feature count and the extent without listing features, which checks
    // the totals as another reader sees them.
    const RunResult summary = RunProgram({"ogrinfo", "-ro", "-so", "-al", dir.file("set.shp")});
    EXPECT_NE(summary.out.find("Feature Count: 2"), std::string::npos) << summary.out;
    // The extent covers both records: the lower corner comes from the first line and the upper one
    // from the second part of the entity.
    EXPECT_NE(summary.out.find("Extent: (1.500000, 2.500000) - (70.000000, 80.000000)"), std::string::npos) << summary.out;
}

namespace {

// Outer rings run clockwise and holes anticlockwise whichever way they were given; a turned
// ring keeps its first point.
TEST(ShapeRecord, OrientRingsTurnsOuterRingsClockwiseAndHolesAnticlockwise)
{
    const CXYZMPts outerCcw = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const CXYZMPts outerCw = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    // The holes are left open, without repeating the first point, so turning has to work for
    // closed and open rings alike.
    const CXYZMPts holeCw = {{2, 2}, {2, 4}, {4, 4}, {4, 2}};
    const CXYZMPts holeCcw = {{2, 2}, {4, 2}, {4, 4}, {2, 4}};
    // This ring lies beside the first one and not inside it. It counts as an outer ring although
    // it comes third, after a hole.
    const CXYZMPts apartCcw = {{20, 0}, {30, 0}, {30, 10}};
    const CXYZMPts apartCw = {{20, 0}, {30, 10}, {30, 0}};
    using Rings = std::vector<CXYZMPts>;
    struct Case
    {
        Rings given;
        Rings expected;
        bool turned;
    };
    // The cases cover nothing to turn, a single outer ring, an outer ring and its hole both
    // reversed, and a shape in which only the last ring is wrong. One turned ring is enough for
    // the answer to be true.
    const Case cases[] = {
        {{outerCw}, {outerCw}, false},
        {{outerCcw}, {outerCw}, true},
        {{outerCcw, holeCw}, {outerCw, holeCcw}, true},
        {{outerCw, holeCcw, apartCcw}, {outerCw, holeCcw, apartCw}, true},
    };
    for (const Case& c : cases) {
        CXYZMShape shape;
        for (const CXYZMPts& ring : c.given)
            shape.push_back(ring);
        // The rings are turned in place, so the same shape is compared with the expected rings
        // afterwards.
        EXPECT_EQ(ShapeRecord::OrientRings(shape), c.turned);
        ASSERT_EQ(shape.size(), c.expected.size());
        for (size_t r = 0; r < shape.size(); ++r) {
            ASSERT_EQ(shape[r].size(), c.expected[r].size());
            // Points are compared by position, because the same ring started at another corner
            // would not count. The open hole (2,2), (2,4), (4,4), (4,2) must become (2,2), (4,2),
            // (4,4), (2,4).
            for (size_t i = 0; i < shape[r].size(); ++i) {
                EXPECT_EQ(shape[r][i].x, c.expected[r][i].x) << "ring " << r << " point " << i;
                EXPECT_EQ(shape[r][i].y, c.expected[r][i].y) << "ring " << r << " point " << i;
            }
        }
    }
}

} // namespace

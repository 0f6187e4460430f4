/*
 * Checks dBASE tables written and read through CDBFFile, CDBFRecord and CFastDBFFile, largely by
 * comparing bytes on disk with images worked out by hand. Tests begin with a small table file in a
 * temporary folder, since the writers fill an existing file. Rows enter as texts, are formatted to
 * the field widths and come back trimmed. A file is a 32-byte header, 32 bytes per field, a 0x0D
 * byte, records made of one flag byte plus the field widths, and a closing 0x1A. Writers sit in
 * inner blocks or helpers where the file must be finished before its bytes are read.
 */
#include "formats/DBFFile.h"

#include "formats/DBFRecord.h"
#include "formats/DbfFormat.h"
#include "formats/FastDBFFile.h"
#include "ShapeFixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixtures;

namespace {

// Many tests rely on the sizes this layout gives: a record is 1 + 10 + 8 + 1 = 20 bytes and the
// header 32 * 3 + 33 = 129. Changing a width here breaks their literal record images and offsets.
DbfSchema ThreeFields()
{
    return {Field("NAME", 8, 10), Field("VALUE", 5, 8, 2), Field("FLAG", 11, 1)};
}

// Appends rows of texts to folder/name.dbf through a table opened for appending.
void AppendRows(const TempDir& dir, const char* name, const DbfSchema& schema,
                const std::vector<std::vector<CString>>& rows)
{
    // Create keeps records already present when the layout matches, so calling this helper twice
    // on one table continues it. The table is closed on return, and callers can read the file at
    // once. A failed ASSERT leaves just this helper, not the calling test.
    CDBFFile table(dir.path().c_str(), name);
    ASSERT_TRUE(table.Create(&schema)) << table.GetLastError().GetString();
    for (const auto& row : rows)
    {
        CDBFValueList values(row);
        ASSERT_TRUE(table.AppendRecord(&values)) << table.GetLastError().GetString();
    }
}

} // namespace

// The year is not reduced to two digits: 2010 is stored as 110, not 10, which keeps it apart from
// 1910. tm_year already counts from 1900 and needs no further offset.
TEST(CDBFFile, YearByteCountsFrom1900)
{
    struct Case { int year; int expected; } cases[] = {{2010, 110}, {1998, 98}, {2000, 100}, {1999, 99}, {2099, 199}};
    for (const Case& c : cases)
    {
        std::tm t {};
        t.tm_year = c.year - 1900;
        t.tm_mon = 0;
        t.tm_mday = 1;
        EXPECT_EQ(c.expected, DbfYearByte(t)) << c.year;
    }
}

TEST(CDBFFile, TypeLettersAndShareFlags)
{
    EXPECT_EQ('C', DbfTypeLetter(8));
    EXPECT_EQ('D', DbfTypeLetter(7));
    EXPECT_EQ('L', DbfTypeLetter(11));
    // Codes 3 and 5 share the letter N, so the letter in a table does not lead back to a single
    // code.
    EXPECT_EQ('N', DbfTypeLetter(3));
    EXPECT_EQ('N', DbfTypeLetter(5));
    EXPECT_EQ(0x10, DbfShareFlag(false, false));
    EXPECT_EQ(0x20, DbfShareFlag(true, false));
    EXPECT_EQ(0x30, DbfShareFlag(false, true));
    EXPECT_EQ(0x40, DbfShareFlag(true, true));
}

TEST(CDBFFile, CreateWritesHeaderAndDescriptors)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    // Each field probes one rule: a 14-character name is cut to 10, an empty name falls back to
    // the alternate, a logical field is 1 wide whatever the schema says, and a text width of 300
    // is capped at 255, the most its single length byte can hold.
    const DbfSchema schema = {Field("LONGFIELDNAME1", 8, 10), Field("", 5, 8, 3, "Alternate"), Field("Flag", 11, 40),
                              Field("WIDE", 8, 300)};
    {
        CDBFFile table(dir.path().c_str(), "t");
        ASSERT_TRUE(table.Create(&schema));
        // 161 is the 32-byte header, four 32-byte descriptors and the 0x0D terminator. The leading
        // 1 in the record length below is the deletion flag, which has no descriptor.
        EXPECT_EQ(4 * 32 + 33u, table.GetHeaderLength());
        EXPECT_EQ(1 + 10 + 8 + 1 + 255u, table.GetRecordLength());
    }
    const Bytes b = ReadAll(dir.file("t.dbf"));
    // The header date is the local date, so the expected one is taken with localtime_r and not in
    // UTC.
    const std::tm today = [] { std::time_t now = std::time(nullptr); std::tm t {}; localtime_r(&now, &t); return t; }();
    ASSERT_EQ(161u + 1u, b.size()); // header, descriptors, 0x0D, then 0x1A
    EXPECT_EQ(3, b[0]);
    EXPECT_EQ(today.tm_year, b[1]);
    EXPECT_EQ(today.tm_mon + 1, b[2]);
    EXPECT_EQ(today.tm_mday, b[3]);
    EXPECT_EQ(0, LE32(b, 4));
    // Both lengths are 16-bit values with the low byte first; the record length 275 is stored as
    // 19 and 1, since 19 + 1 * 256 = 275.
    EXPECT_EQ(161, b[8] | b[9] << 8);
    EXPECT_EQ(275, b[10] | b[11] << 8);
    EXPECT_EQ(Bytes(20, 0), Bytes(b.begin() + 12, b.begin() + 32));
    struct Desc { const char* name; char type; int length; int decimals; int offsetInRecord; } expected[] = {
        {"LONGFIELDN", 'C', 10, 0, 0}, {"Alternate", 'N', 8, 3, 10}, {"Flag", 'L', 1, 0, 18}, {"WIDE", 'C', 255, 0, 19}};
    for (int i = 0; i < 4; ++i)
    {
        const size_t at = 32 + 32 * static_cast<size_t>(i);
        // The expected name is padded with zeros to all 11 bytes, so leftovers behind a short name
        // such as "Flag" would be noticed.
        Bytes name(11, 0);
        std::memcpy(name.data(), expected[i].name, std::strlen(expected[i].name));
        EXPECT_EQ(name, Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 11)) << i;
        EXPECT_EQ(expected[i].type, b[at + 11]);
        EXPECT_EQ(expected[i].length, b[at + 16]);
        EXPECT_EQ(expected[i].decimals, b[at + 17]);
        EXPECT_EQ(Bytes(14, 0), Bytes(b.begin() + static_cast<long>(at) + 18, b.begin() + static_cast<long>(at) + 32));
    }
    EXPECT_EQ(0x0D, b[160]);
    EXPECT_EQ(0x1A, b[161]);
}

TEST(CDBFFile, FieldsAreFormattedAtTheirLengths)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    const DbfSchema schema = {Field("N", 5, 10, 2), Field("NARROW", 3, 4), Field("TEXT", 8, 5), Field("L", 11, 1),
                              Field("D", 7, 8)};
    // A missing number is written as -99999, or as stars where that does not fit, as in the 4-wide
    // NARROW field. Texts are cut at their width. Only the upper-case TRUE and FALSE become Y and
    // N; "true" just loses all but its first letter. The date field is filled from the right, so
    // "7" ends up behind seven blanks.
    struct Row { std::vector<CString> values; std::string bytes; } rows[] = {
        {{"12.5", "", "abcdefgh", "TRUE", "20240131"}, "     12.50****abcdeY20240131"},
        {{"", "17", "x", "FALSE", ""}, "    -99999  17x    N        "},
        {{"-99999", "-3", "", "true", "7"}, " -99999.00  -3     t       7"},
        // A value too wide for its decimals loses decimals, not its whole part.
        {{"12345678.125", "1", "", "", ""}, "12345678.1   1              "},
    };
    {
        CDBFFile table(dir.path().c_str(), "t");
        ASSERT_TRUE(table.Create(&schema));
        for (const Row& row : rows)
        {
            CDBFValueList values(row.values);
            ASSERT_TRUE(table.AppendRecord(&values)) << table.GetLastError().GetString();
        }
    }
    const Bytes b = ReadAll(dir.file("t.dbf"));
    // With five fields the header takes 193 bytes and a record 29, so four records and the end
    // marker make a file of 193 + 116 + 1 = 310 bytes.
    const size_t header = 32 * 5 + 33, length = 1 + 10 + 4 + 5 + 1 + 8;
    ASSERT_EQ(header + 4 * length + 1, b.size());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(" " + rows[i].bytes, TableText(b, header + i * length, length)) << i;
    EXPECT_EQ(4, LE32(b, 4));
    EXPECT_EQ(0x1A, b.back());
}

// Numbers reach the table exactly as printf's "%*.*f" writes them, halfway cases, negative
// zero and texts that are not plain decimals included.
TEST(CDBFFile, NumbersAreWrittenAsPrintfWritesThem)
{
    // The texts aim at places where a hand-written formatter tends to differ from printf: 0.125
    // lies exactly halfway at two decimals, 1.005 has no exact binary form, -0.0 keeps its sign,
    // and atof reads 3.14 from "3.14abc".
    const char* texts[] = {"0", "-0.0", "0.125", "1.005", "2.675", "-123.4565", "1e13", "1e-7", "99999.995",
                           " 42", "+7.5", "0x10", "3.14abc", "123456789012.5"};
    for (const unsigned decimals : {0u, 2u, 3u})
    {
        CDBFFieldInfoArray fields;
        fields.resize(1);
        fields[0].m_strName = "N";
        fields[0].m_cType = 'N';
        // Wide enough for every text at three decimals, so no decimals are dropped: 1e13 becomes
        // 10000000000000.000, exactly 18 characters.
        fields[0].m_nLength = 18;
        fields[0].m_nDecimals = decimals;
        for (const char* text : texts)
        {
            std::vector<char> image;
            CString error;
            // FormatRecord asks the callback for each field's value and builds the record in
            // memory, so no file is needed. The record length of 19 is the 18-wide field plus the
            // flag byte, which the comparison below skips.
            ASSERT_TRUE(DbfFormat::FormatRecord(
                fields, 19, [&](int, CString& value, bool& missing) { value = text; missing = false; }, image, error))
                << text;
            char expected[64];
            std::snprintf(expected, sizeof expected, "%*.*f", 18, static_cast<int>(decimals), std::atof(text));
            EXPECT_EQ(std::string(expected), std::string(image.data() + 1, 18)) << text << " " << decimals;
        }
    }
}

TEST(CDBFFile, NumberTooWideIsRefusedNotCut)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    const DbfSchema schema = {Field("N", 3, 4), Field("T", 8, 2)};
    CDBFFile table(dir.path().c_str(), "t");
    ASSERT_TRUE(table.Create(&schema));
    // With no decimals to give up, 123456 cannot fit into four places, and cutting it would store
    // a different number. The append fails and names the value, "nan" is refused too, and the
    // record count shows that neither left a record behind.
    CDBFValueList good({"12", "ab"}), tooWide({"123456", "ab"}), notANumber({"nan", "ab"});
    EXPECT_TRUE(table.AppendRecord(&good));
    EXPECT_FALSE(table.AppendRecord(&tooWide));
    EXPECT_NE(-1, table.GetLastError().Find("123456"));
    EXPECT_FALSE(table.AppendRecord(&notANumber));
    EXPECT_EQ(1u, table.GetRecordCount());

    // A rewrite that does not fit leaves the record as it was.
    ASSERT_TRUE(table.Close());
    ASSERT_TRUE(table.OpenUpdate(false, false));
    // The text "cd" would fit, but the number before it does not, and the record is refused as a
    // whole.
    EXPECT_FALSE(table.WriteRecord(1, {"99999", "cd"}));
    CString text;
    char type = 0;
    ASSERT_TRUE(table.ReadString(1, 0, text, type));
    EXPECT_EQ(CString("12"), text);
    EXPECT_EQ('N', type);
}

TEST(CDBFFile, ReadsFieldsByName)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    AppendRows(dir, "t", ThreeFields(), {{"first", "1.5", "TRUE"}, {"second", "", "FALSE"}});
    CDBFFile table(dir.path().c_str(), "t");
    ASSERT_TRUE(table.OpenRead(true, true));
    EXPECT_EQ(2u, table.GetRecordCount());
    EXPECT_EQ(1, table.FieldIndex("value"));
    EXPECT_EQ(1, table.FieldIndex("VaLuE"));
    EXPECT_EQ(-1, table.FieldIndex("nothing"));

    long value = 0;
    // -1 is what FieldIndex returns for an unknown name, so its result can be passed on unchecked:
    // the read returns false and sets the value to 2147483647, the marker for a missing long.
    EXPECT_FALSE(table.ReadLong(1, -1, value));
    EXPECT_EQ(2147483647, value);
    EXPECT_TRUE(table.ReadLong(1, 1, value));
    // The stored 1.50 is cut to 1, not rounded to 2.
    EXPECT_EQ(1, value);

    // Record numbers start at 1, while the fields inside a record start at 0. With two records in
    // the table, 0 and 3 are the nearest numbers outside the range, and both are refused below.
    CDBFRecord record(&table);
    ASSERT_TRUE(table.ReadRecord(2, record));
    ASSERT_EQ(3u, record.size());
    EXPECT_EQ(CString("second"), record[0]);
    // An empty number was written as missing, and through the text interface it comes back as the
    // stored marker, not as an empty string.
    EXPECT_EQ(CString("-99999"), record[1]);
    EXPECT_EQ(CString("N"), record[2]);
    EXPECT_FALSE(table.ReadRecord(3, record));
    EXPECT_FALSE(table.ReadRecord(0, record));
}

TEST(CDBFRecord, MissingNumberRule)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({{"N", 'N', 12, 1}}));
    CDBFFile table(dir.path().c_str(), "t");
    CDBFRecord record(&table);
    ASSERT_TRUE(table.OpenRead(true, true));
    // The two readers disagree on purpose-made values: 999999 is missing as a long but an ordinary
    // double, while 999999.9 is missing for both. Stars count as missing, an empty text reads as
    // 0, and 42.5 loses its fraction as a long.
    struct Case { const char* text; long asLong; double asDouble; } cases[] = {
        {"999999", 2147483647, 999999.0},
        {"-99999", 2147483647, FLT_MAX},
        {"999999.9", 2147483647, FLT_MAX},
        {"-99999.0", 2147483647, FLT_MAX},
        {"****", 2147483647, FLT_MAX},
        {"42.5", 42, 42.5},
        {"", 0, 0.0},
    };
    for (const Case& c : cases)
    {
        // The record is filled in memory; the table has no rows and just supplies the field names
        // and types.
        record.assign(1, CString(c.text));
        long l = -1;
        double d = -1;
        // A missing value still returns true, so callers must compare the output with the marker.
        // False means that the field does not exist, and the output is then 0.
        EXPECT_TRUE(record.GetLong("n", &l));
        EXPECT_TRUE(record.GetDouble("n", &d));
        EXPECT_EQ(c.asLong, l) << c.text;
        EXPECT_EQ(c.asDouble, d) << c.text;
    }
    long l = -1;
    double d = -1;
    EXPECT_FALSE(record.GetLong("none", &l));
    EXPECT_EQ(0, l);
    EXPECT_FALSE(record.GetDouble("none", &d));
    EXPECT_EQ(0.0, d);
    CString s("x");
    EXPECT_FALSE(record.GetString(3, s));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CDBFRecord, SetDoubleFormatsWithTheField)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({{"N", 'N', 10, 2}}));
    CDBFFile table(dir.path().c_str(), "t");
    ASSERT_TRUE(table.OpenRead(true, true));
    CDBFRecord record(&table);
    record.assign(1, CString());
    // Ordinary values take the field's two decimals. -99999 and FLT_MAX both mean missing and are
    // written as plain "-99999" without decimals, so the value that GetDouble reports for missing
    // can be handed straight back.
    const double values[] = {12.5, -99999.0, static_cast<double>(FLT_MAX)};
    const char* texts[] = {"12.50", "-99999", "-99999"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(record.SetDouble("N", &values[i]));
        EXPECT_EQ(CString(texts[i]), record[0]);
    }
    EXPECT_FALSE(record.SetDouble("none", &values[0]));
}

TEST(CDBFFile, RewriteInPlaceIsSeenByLaterReads)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    AppendRows(dir, "t", ThreeFields(), {{"a", "1", "TRUE"}, {"b", "2", "TRUE"}, {"c", "3", "TRUE"}});
    const Bytes before = ReadAll(dir.file("t.dbf"));
    {
        CDBFFile table(dir.path().c_str(), "t");
        ASSERT_TRUE(table.OpenUpdate(true, false));
        CDBFRecord record(&table);
        ASSERT_TRUE(table.ReadRecord(2, record));
        // The blanks around a changed text are dropped on writing: on disk it starts at the first
        // byte of the field and is padded to ten.
        record[0] = "  changed ";
        const double v = 7.25;
        ASSERT_TRUE(record.SetDouble("VALUE", &v));
        ASSERT_TRUE(table.WriteRecord(2, record));
        CString text;
        char type = 0;
        // Read through the same open table, so the rewrite must be visible before the file is
        // closed.
        ASSERT_TRUE(table.ReadString(2, 0, text, type));
        EXPECT_EQ(CString("changed"), text);
        ASSERT_TRUE(table.ReadRecord(2, record));
        EXPECT_EQ(CString("7.25"), record[1]);
        // WriteRecord replaces existing records and does not append: number 4 is just past the
        // three in the table.
        EXPECT_FALSE(table.WriteRecord(4, record));
    }
    const Bytes after = ReadAll(dir.file("t.dbf"));
    ASSERT_EQ(before.size(), after.size());
    const size_t header = 32 * 3 + 33, length = 20;
    // Record 2 starts one record length behind the header because record numbers begin at 1.
    EXPECT_EQ(" changed       7.25Y", TableText(after, header + length, length));
    // Only record 2 changed (the header date may not).
    EXPECT_EQ(TableText(before, header, length), TableText(after, header, length));
    // The extra byte takes in the 0x1A end marker, which a rewrite must leave alone too.
    EXPECT_EQ(TableText(before, header + 2 * length, length + 1), TableText(after, header + 2 * length, length + 1));
}

TEST(CDBFFile, DeletedRecordsAreNotReadAsLive)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    AppendRows(dir, "t", ThreeFields(), {{"a", "1", "TRUE"}, {"gone", "2", "TRUE"}});
    Bytes b = ReadAll(dir.file("t.dbf"));
    // Offset 149 is the flag byte of record 2: 129 bytes of header plus the 20 bytes of record 1.
    // A '*' there marks the record as deleted while its data stays in place.
    b[32 * 3 + 33 + 20] = '*';
    WriteAll(dir.file("t.dbf"), b);

    CDBFFile table(dir.path().c_str(), "t");
    ASSERT_TRUE(table.OpenUpdate(true, false));
    EXPECT_FALSE(table.IsDeleted(1));
    EXPECT_TRUE(table.IsDeleted(2));
    CDBFRecord record(&table);
    EXPECT_FALSE(table.ReadRecord(2, record));
    CString text;
    char type;
    EXPECT_FALSE(table.ReadString(2, 0, text, type));
    long value = 0;
    EXPECT_FALSE(table.ReadLong(2, 1, value));
    // Rewriting it would bring it back.
    EXPECT_FALSE(table.WriteRecord(2, {"back", "3", "TRUE"}));
    EXPECT_TRUE(table.ReadRecord(1, record));
}

TEST(CDBFFile, AppendToTableWithRecordsContinuesAfterThem)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    AppendRows(dir, "t", ThreeFields(), {{"a", "1", "TRUE"}, {"b", "2", "FALSE"}});
    const Bytes before = ReadAll(dir.file("t.dbf"));
    // The second run opens a table that already holds two records, so its rows must overwrite the
    // old end marker and leave a new one behind the fifth record.
    AppendRows(dir, "t", ThreeFields(), {{"c", "3", "TRUE"}, {"d", "4", "TRUE"}, {"e", "5", "TRUE"}});
    const Bytes after = ReadAll(dir.file("t.dbf"));
    const size_t header = 129, length = 20;
    ASSERT_EQ(header + 5 * length + 1, after.size());
    EXPECT_EQ(5, LE32(after, 4));
    EXPECT_EQ(0x1A, after.back());
    // Comparison starts at byte 8 because the bytes before it hold the date and the record count,
    // which an append changes. It ends at 129 + 40 = 169, behind the second old record.
    EXPECT_EQ(Bytes(before.begin() + 8, before.begin() + static_cast<long>(header + 2 * length)),
              Bytes(after.begin() + 8, after.begin() + static_cast<long>(header + 2 * length)));
    EXPECT_EQ(" e             5.00Y", TableText(after, header + 4 * length, length));

    // Records of another layout are refused.
    CDBFFile other(dir.path().c_str(), "t");
    const DbfSchema different = {Field("NAME", 8, 12)};
    // Accepting a 12-wide single field would make the 20-byte records unreadable, so Create fails
    // and the file stays byte for byte the same.
    EXPECT_FALSE(other.Create(&different));
    EXPECT_EQ(after, ReadAll(dir.file("t.dbf")));
}

TEST(CDBFFile, HeaderFromTablesCreatesOnFirstWrite)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    CDBFFile table(dir.path().c_str(), "t");
    EXPECT_TRUE(table.EnsureHeader());
    // Without a schema argument and with none set beforehand, there is no layout to write.
    EXPECT_FALSE(table.Create(nullptr));
    // Stores the layout for later use; the first AppendRecord then creates the header itself, with
    // no call to Create.
    ASSERT_TRUE(table.SetHeaderFromTables(ThreeFields()));
    CDBFValueList values({"x", "1", "TRUE"});
    ASSERT_TRUE(table.AppendRecord(&values));
    ASSERT_TRUE(table.Close());
    ASSERT_TRUE(table.OpenRead(true, true));
    EXPECT_EQ(1u, table.GetRecordCount());
    EXPECT_EQ(3, table.GetFieldCount());
}

TEST(CDBFFile, SecondWriterIsShutOut)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({{"A", 'C', 3, 0}}));
    CDBFFile reader(dir.path().c_str(), "t");
    ASSERT_TRUE(reader.OpenRead(true, false)); // others may read, not write
    // The refusal comes from the reader's share flags, although the writer itself would tolerate
    // others. A second reader still gets in, because it asks for nothing the first one denies.
    CDBFFile writer(dir.path().c_str(), "t");
    EXPECT_FALSE(writer.OpenUpdate(true, true));
    CDBFFile secondReader(dir.path().c_str(), "t");
    EXPECT_TRUE(secondReader.OpenRead(true, true));
    reader.Close();
    secondReader.Close();
    // The writer whose open failed is used again here, so a refused open must leave the object
    // ready for another try.
    EXPECT_TRUE(writer.OpenUpdate(true, true));
}

TEST(CDBFFile, FailedWriteIsReported)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    AppendRows(dir, "t", ThreeFields(), {{"a", "1", "TRUE"}});
    // The limit equals the present file size: bytes may be rewritten in place, but the 20 bytes of
    // a new record cannot be added. It is set in a child process because it would otherwise also
    // hit the test runner.
    const auto size = static_cast<rlim_t>(ReadAll(dir.file("t.dbf")).size());
    // In a child whose files may not grow, appends must fail and say so.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        // Going over the limit raises SIGXFSZ, which would end the child by default. Ignored, it
        // lets the write fail with an error that AppendRecord can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {size, size};
        setrlimit(RLIMIT_FSIZE, &limit);
        CDBFFile table(dir.path().c_str(), "t");
        const DbfSchema schema = ThreeFields();
        // The exit code carries the result to the parent: 0 when the append failed as it should, 1
        // when it claimed success, 10 when Create had already failed.
        int code = table.Create(&schema) ? 0 : 10;
        CDBFValueList values({"b", "2", "TRUE"});
        if (code == 0)
            code = table.AppendRecord(&values) ? 1 : 0;
        // _exit skips destructors and exit handlers, so the child neither runs the rest of the
        // test program nor flushes output buffers copied from the parent.
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code means something only after a normal exit; a child ended by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(CFastDBFFile, AppendsAndFinishesOnDestruction)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    const DbfSchema schema = ThreeFields();
    {
        CFastDBFFile writer(dir.path().c_str(), "t", &schema);
        CDBFValueList values({"one", "", "TRUE"});
        // Index 1 is VALUE. Marked as missing, it is stored as -99999, filled from the left with
        // blanks to its width of 8.
        values.SetMissing(1);
        ASSERT_TRUE(writer.AppendRecord(&values));
        CDBFValueList second({"two", "2", "FALSE"});
        ASSERT_TRUE(writer.AppendRecord(&second));
        EXPECT_FALSE(writer.HadExistingRecords());
    }
    Bytes b = ReadAll(dir.file("t.dbf"));
    // The closing brace above finishes the file. Its size is 129 for the header, 40 for two
    // records and 1 for the end marker, and the record count must be in the header by now.
    ASSERT_EQ(129u + 40 + 1, b.size());
    EXPECT_EQ(2, LE32(b, 4));
    EXPECT_EQ(" one         -99999Y", TableText(b, 129, 20));
    {
        CFastDBFFile writer(dir.path().c_str(), "t", &schema);
        CDBFValueList third({"three", "3", "TRUE"});
        ASSERT_TRUE(writer.AppendRecord(&third));
        // True because the table held two records before this writer came; in the first block the
        // writer's own appends did not count as existing ones.
        EXPECT_TRUE(writer.HadExistingRecords());
    }
    b = ReadAll(dir.file("t.dbf"));
    EXPECT_EQ(3, LE32(b, 4));
    EXPECT_EQ(" three         3.00Y", TableText(b, 129 + 40, 20));
    EXPECT_EQ(0x1A, b.back());

    // A writer that never appends leaves the table as it was.
    { CFastDBFFile idle(dir.path().c_str(), "t", &schema); }
    EXPECT_EQ(b, ReadAll(dir.file("t.dbf")));
    // A missing table is reported.
    CFastDBFFile missing(dir.path().c_str(), "none", &schema);
    // The constructor cannot return an error, so a missing table shows itself at the first append,
    // with the reason in GetLastError.
    CDBFValueList values({"x", "1", "TRUE"});
    EXPECT_FALSE(missing.AppendRecord(&values));
    EXPECT_EQ(CString("Unable to create DBF file"), missing.GetLastError());
}

TEST(CDBFFile, RewritingANumberKeepsTheLeadingBlankOfAnUntouchedText)
{
    TempDir dir;
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    // The leading blank is part of the stored text, but reading trims it away. Writing the record
    // back from its trimmed values alone would therefore shift "OIL" to the left although nobody
    // changed it.
    AppendRows(dir, "t", ThreeFields(), {{" OIL", "1", "TRUE"}});
    const size_t header = 32 * 3 + 33, length = 20;
    ASSERT_EQ(" OIL", TableText(ReadAll(dir.file("t.dbf")), header + 1, 4)) << "appends keep the blank";
    {
        CDBFFile table(dir.path().c_str(), "t");
        ASSERT_TRUE(table.OpenUpdate(true, false));
        CDBFRecord record(&table);
        ASSERT_TRUE(table.ReadRecord(1, record));
        EXPECT_EQ(CString("OIL"), record[0]) << "values are read trimmed";
        const double v = 2.5;
        ASSERT_TRUE(record.SetDouble("VALUE", &v));
        ASSERT_TRUE(table.WriteRecord(1, record));
    }
    // The first blank is the record flag and the second the one kept from " OIL". Only the number
    // differs from before, so a field whose value was not changed keeps its stored form.
    EXPECT_EQ("  OIL          2.50Y", TableText(ReadAll(dir.file("t.dbf")), header, length));
}

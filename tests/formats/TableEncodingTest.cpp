// Tables that other programs wrote: their code page (language-driver byte or ".cpg"), numbers
// they marked missing with '*', and projection files. The library's readers and writers keep
// them, and GDAL's ogrinfo reads the same texts after the library wrote to the set.
#include "formats/DBFFile.h"

#include "formats/DBFRecord.h"
#include "formats/DbfEncoding.h"
#include "formats/FastDBFFile.h"
#include "formats/ReprojectShapefile.h"
#include "formats/ShapeFile.h"
#include "RunProgram.h"
#include "ShapeFixtures.h"
#include "siblings/cobrant/TCoordSys.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

namespace table_encoding_test {

using namespace fixtures;

namespace {

using FieldList = std::vector<std::tuple<std::string, char, int, int>>;

// With the deletion flag a record takes 1 + 10 + 8 = 19 bytes: NAME starts at offset 1, VAL at 11.
const FieldList kFields = {{"NAME", 'C', 10, 0}, {"VAL", 'N', 8, 0}};

// A table as another program writes it: the given language-driver byte and records whose
// field bytes are given as they stand in the file (each padded to its field's length).
void WriteTable(const std::string& path, unsigned char languageDriver, const FieldList& fields,
                const std::vector<std::vector<std::string>>& rows)
{
    Bytes table = EmptyTable(fields);
    table.pop_back();  // the end marker, written again after the records
    // Byte 29 of a DBF header is the language driver; bytes 4 to 7 hold the record count, lowest
    // byte first.
    table[29] = languageDriver;
    PutLE32(table, 4, static_cast<std::int32_t>(rows.size()));
    for (const auto& row : rows)
    {
        // The blank is the deletion flag of a record in use. It counts towards the record length,
        // so leaving it out would shift every field.
        table.push_back(' ');
        for (size_t i = 0; i < fields.size(); ++i)
        {
            // A row with fewer texts than fields leaves the rest blank, and a text longer than its
            // field is cut, so that each record keeps the length its fields add up to.
            std::string text = i < row.size() ? row[i] : std::string();
            text.resize(static_cast<size_t>(std::get<2>(fields[i])), ' ');
            table.insert(table.end(), text.begin(), text.end());
        }
    }
    table.push_back(0x1A);
    WriteAll(path, table);
}

// The letter C becomes type 8 and any other letter type 5, which is enough for the C and N fields
// used here.
DbfSchema SchemaOf(const FieldList& fields)
{
    DbfSchema schema;
    for (const auto& [name, type, length, decimals] : fields)
        schema.push_back(Field(name.c_str(), type == 'C' ? 8 : 5, length, decimals));
    return schema;
}

// The bytes of field `field` of record n (from 1) of a table file.
std::string FieldBytes(const Bytes& table, const FieldList& fields, int n, size_t field)
{
    // Header and record length are read from the file itself, low byte first. For record 2, field
    // 1 of kFields the result starts at headerLength + 1 * 19 + 1 + 10, that is 30 bytes behind
    // the header; the first 1 skips the deletion flag.
    const size_t headerLength = static_cast<size_t>(table.at(8) | table.at(9) << 8);
    const size_t recordLength = static_cast<size_t>(table.at(10) | table.at(11) << 8);
    size_t offset = 1;
    for (size_t i = 0; i < field; ++i)
        offset += static_cast<size_t>(std::get<2>(fields[i]));
    return TableText(table, headerLength + static_cast<size_t>(n - 1) * recordLength + offset,
                     static_cast<size_t>(std::get<2>(fields[field])));
}

// Counts bytes, not characters: "Zo\xEB" has three bytes and gets seven blanks in a field of ten,
// while the same text in UTF-8 has four and gets six. A longer text is cut.
std::string Padded(std::string text, size_t length)
{
    text.resize(length, ' ');
    return text;
}

// The values ogrinfo reads for one field of a set, in record order.
std::vector<std::string> OgrValues(const std::string& shp, const std::string& field)
{
    std::vector<std::string> values;
    const RunResult run = RunProgram({"ogrinfo", "-ro", "-al", "-q", shp});
    // ogrinfo prints a line such as "  NAME (String) = Alpha". The blanks in front and the bracket
    // behind keep the search from stopping at a field whose name only contains this one.
    const std::string key = "  " + field + " (";
    size_t at = 0;
    while ((at = run.out.find(key, at)) != std::string::npos)
    {
        const size_t eq = run.out.find(" = ", at);
        // The value lies between " = ", three characters long, and the line end. The next search
        // starts at that line end, so each record adds one value.
        const size_t end = run.out.find('\n', eq);
        values.push_back(run.out.substr(eq + 3, end - eq - 3));
        at = end;
    }
    return values;
}

// A point set with one record per row, its table written as another program writes it; with
// extraShapes, that many shapes more whose rows a test appends.
void MakePointSet(const TempDir& dir, const std::string& name, unsigned char languageDriver, const FieldList& fields,
                  const std::vector<std::vector<std::string>>& rows, size_t extraShapes = 0)
{
    MakeEmptySet(dir, name, 1, fields);
    {
        // This scope closes the set before WriteTable replaces the .dbf. The shapes are written
        // without field values, since the rows come from WriteTable alone; with one row and
        // extraShapes 1 the set ends up with two shapes and one record.
        std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(0, dir.path().c_str(), name.c_str()));
        ASSERT_TRUE(set->OpenUpdate(false, false));
        for (size_t i = 0; i < rows.size() + extraShapes; ++i)
        {
            // Shape i lies at x = -96 + i and y = 28.5. The reprojection test below gives its
            // DataPtX and DataPtY texts the same places, so keep the two in step.
            const double xyz[] = {-96.0 + static_cast<double>(i), 28.5, 0};
            ASSERT_TRUE(set->WritePoints(xyz, 1, nullptr, nullptr)) << set->GetLastError();
        }
    }
    WriteTable(dir.file(name + ".dbf"), languageDriver, fields, rows);
}

// Each text is given twice: as UTF-8, which the library takes and returns, and as the bytes that
// must stand in the file. The two are equal only where the table itself is UTF-8.
struct AppendCase
{
    const char* name;
    unsigned char languageDriver;
    const char* cpg;       // text of the ".cpg" file, or null for none
    const char* text;      // UTF-8 text appended
    const char* bytes;     // its bytes in the table
    const char* oldText;   // UTF-8 text of the record already there
    const char* oldBytes;  // its bytes
};

// In the first case C3 AB, the UTF-8 form of one letter, becomes the single byte EB. In the last
// the euro sign E2 82 AC becomes 80, which Windows-1252 has and ISO-8859-1 has not, so the case
// tells these two pages apart. The literals are split before "5" because a hex escape would take
// the digit in.
const AppendCase kAppendCases[] = {
    {"Latin1ByLanguageDriver", 0x57, nullptr, "Zo\xC3\xAB", "Zo\xEB", "Caf\xC3\xA9", "Caf\xE9"},
    {"Utf8ByCpg", 0x00, "UTF-8", "Zo\xC3\xAB", "Zo\xC3\xAB", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    {"CpgWinsOverLanguageDriver", 0x57, "UTF-8\r\n", "Zo\xC3\xAB", "Zo\xC3\xAB", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    {"CyrillicByLanguageDriver", 0xC9, nullptr, "\xD0\x96\xD1\x83\xD0\xBA", "\xC6\xF3\xEA", "\xD0\x9C\xD0\xB8\xD1\x80", "\xCC\xE8\xF0"},
    {"WindowsCodePageByCpgNumber", 0x00, "1252", "\xE2\x82\xAC" "5", "\x80" "5", "Caf\xC3\xA9", "Caf\xE9"},
};

// Holds no state; each case builds its files in a fresh TempDir.
class TableEncodingAppend : public ::testing::TestWithParam<AppendCase>
{
};

} // namespace

// The set begins with two shapes and one record, whose text already stands in the table's own
// encoding. The appended record belongs to the second shape; the language-driver byte and the
// first record's bytes have to come through the append unchanged.
TEST_P(TableEncodingAppend, FastWriterKeepsTheCodePageAndWritesTheTablesEncoding)
{
    const AppendCase& c = GetParam();
    TempDir dir;
    MakePointSet(dir, "towns", c.languageDriver, kFields, {{c.oldBytes, "1"}}, 1);
    // Without a text no .cpg file is made and the language-driver byte alone decides. The range
    // ends at strlen, so the closing zero stays out of the file.
    if (c.cpg)
        WriteAll(dir.file("towns.cpg"), Bytes(c.cpg, c.cpg + std::strlen(c.cpg)));
    const DbfSchema schema = SchemaOf(kFields);
    {
        // The writer is gone before the bytes are read back, so the checks see what it leaves on
        // disk.
        CFastDBFFile writer(dir.path().c_str(), "towns", &schema);
        const CDBFValueList values({c.text, "2"});
        ASSERT_TRUE(writer.AppendRecord(&values)) << writer.GetLastError();
    }
    const Bytes table = ReadAll(dir.file("towns.dbf"));
    EXPECT_EQ(c.languageDriver, table.at(29));
    EXPECT_EQ(2, LE32(table, 4));
    EXPECT_EQ(Padded(c.oldBytes, 10), FieldBytes(table, kFields, 1, 0));
    EXPECT_EQ(Padded(c.bytes, 10), FieldBytes(table, kFields, 2, 0));

    // Both of the library's readers and GDAL read one text per record.
    CDBFFile reader(dir.path().c_str(), "towns");
    ASSERT_TRUE(reader.OpenRead(true, true));
    CString text;
    char type = 0;
    ASSERT_TRUE(reader.ReadString(1, 0, text, type));
    EXPECT_EQ(std::string(c.oldText), text.GetString());
    CDBFRecord record(&reader);
    ASSERT_TRUE(reader.ReadRecord(2, record));
    EXPECT_EQ(std::string(c.text), record[0].GetString());
    // Checked only where ogrinfo is installed. It opens the set by its .shp, which is why
    // MakePointSet was asked for an extra shape to go with the appended record.
    if (HaveProgram("ogrinfo")) {
        EXPECT_EQ((std::vector<std::string>{c.oldText, c.text}), OgrValues(dir.file("towns.shp"), "NAME"));
    }
}

// GoogleTest allows only letters, digits and underscores in these names and each name once, so the
// name of a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(CodePages, TableEncodingAppend, ::testing::ValuesIn(kAppendCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three ways of writing are tried with a text the table cannot hold: a rewrite of record 1 and an
// append through CDBFFile, then an append through the fast writer. Each has to refuse the record
// instead of putting in a replacement character.
TEST(CDBFFile, TextOutsideTheTablesEncodingIsRefusedAndNothingIsWritten)
{
    TempDir dir;
    WriteTable(dir.file("towns.dbf"), 0x57, kFields, {{"Caf\xE9", "1"}});
    const Bytes before = ReadAll(dir.file("towns.dbf"));
    const char* greek = "\xCE\xA9mega";  // an Omega: no Latin-1 character
    {
        CDBFFile table(dir.path().c_str(), "towns");
        ASSERT_TRUE(table.OpenUpdate(false, false));
        EXPECT_EQ(CString("ISO-8859-1"), table.GetEncodingName());
        EXPECT_FALSE(table.WriteRecord(1, {greek, "1"}));
        EXPECT_NE(std::string::npos, std::string(table.GetLastError().GetString()).find("ISO-8859-1")) << table.GetLastError();
        CDBFValueList values({greek, "2"});
        EXPECT_FALSE(table.AppendRecord(&values));
        EXPECT_EQ(1u, table.GetRecordCount());
    }
    // Compared whole and only after the table object is gone, so a write on closing would be
    // noticed too.
    EXPECT_EQ(before, ReadAll(dir.file("towns.dbf")));

    const DbfSchema schema = SchemaOf(kFields);
    {
        CFastDBFFile writer(dir.path().c_str(), "towns", &schema);
        const CDBFValueList values({greek, "2"});
        EXPECT_FALSE(writer.AppendRecord(&values));
        EXPECT_NE(std::string::npos, std::string(writer.GetLastError().GetString()).find("encoding")) << writer.GetLastError();
    }
    // After the fast writer the record count and the language driver are checked, not each byte as
    // above.
    const Bytes after = ReadAll(dir.file("towns.dbf"));
    EXPECT_EQ(1, LE32(after, 4));
    EXPECT_EQ(0x57, after.at(29));
}

// Record 1 is rewritten twice, first with a new DataPtX and then with a new NAME. Height and NOTE
// are not touched and must keep their exact bytes, though both would look different if they were
// written anew from the values read: the asterisks as a number, the accented letter as two UTF-8
// bytes.
TEST(CDBFFile, RewriteWritesTheTablesEncodingAndKeepsTheBytesOfUnchangedFields)
{
    TempDir dir;
    const FieldList fields = {{"NAME", 'C', 10, 0}, {"Height", 'N', 10, 3}, {"DataPtX", 'N', 12, 3}, {"NOTE", 'C', 6, 0}};
    // GDAL and R fill a number field with '*' for a missing value.
    WriteTable(dir.file("wells.dbf"), 0x57, fields, {{"Caf\xE9", "**********", "     100.000", "x\xE9"}});
    {
        CDBFFile table(dir.path().c_str(), "wells");
        ASSERT_TRUE(table.OpenUpdate(false, false));
        CDBFRecord record(&table);
        ASSERT_TRUE(table.ReadRecord(1, record));
        EXPECT_EQ(std::string("Caf\xC3\xA9"), record[0].GetString());
        double height = 0;
        // GetDouble succeeds on the asterisks as well, so a caller recognises a missing number by
        // the value FLT_MAX and not by the return value.
        ASSERT_TRUE(record.GetDouble("Height", &height));
        EXPECT_EQ(static_cast<double>(FLT_MAX), height);  // missing
        const double x = 200.5;
        ASSERT_TRUE(record.SetDouble("DataPtX", &x));
        ASSERT_TRUE(table.WriteRecord(1, record)) << table.GetLastError();
        // The new name takes three bytes in the table and the old one four, so the padding has to
        // blank out the old last letter.
        record[0] = "Zo\xC3\xAB";
        ASSERT_TRUE(table.WriteRecord(1, record)) << table.GetLastError();
    }
    const Bytes table = ReadAll(dir.file("wells.dbf"));
    EXPECT_EQ("Zo\xEB       ", FieldBytes(table, fields, 1, 0));
    EXPECT_EQ("**********", FieldBytes(table, fields, 1, 1));
    // 200.5 gets the three decimals of its field and is set to the right: five blanks and seven
    // characters fill the twelve.
    EXPECT_EQ("     200.500", FieldBytes(table, fields, 1, 2));
    EXPECT_EQ("x\xE9    ", FieldBytes(table, fields, 1, 3));
}

TEST(CDBFFile, AppendingToAnEmptyTableKeepsItsCodePage)
{
    TempDir dir;
    MakeEmptySet(dir, "towns", 1, kFields);
    Bytes empty = ReadAll(dir.file("towns.dbf"));
    // The language driver is put into a table that has no records yet. Create then runs over this
    // existing set, and the byte must outlast it, because it decides that the appended name is
    // stored with EB and not with C3 AB.
    empty[29] = 0x57;
    WriteAll(dir.file("towns.dbf"), empty);
    {
        std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(0, dir.path().c_str(), "towns"));
        const DbfSchema schema = SchemaOf(kFields);
        ASSERT_TRUE(set->Create(&schema)) << set->GetLastError();
        const double xyz[] = {1, 2, 0};
        const CDBFValueList values({"Zo\xC3\xAB", "1"});
        ASSERT_TRUE(set->WritePoints(xyz, 1, &values, nullptr)) << set->GetLastError();
    }
    const Bytes table = ReadAll(dir.file("towns.dbf"));
    EXPECT_EQ(0x57, table.at(29));
    EXPECT_EQ(Padded("Zo\xEB", 10), FieldBytes(table, kFields, 1, 0));
}

// Blanks, line ends and letter case do not matter, so " utf8\r\n" gives UTF-8. A bare Windows
// number gets the prefix CP, as 1252 gives CP1252, while 28595 and 65001 are the Windows numbers
// of ISO-8859-5 and UTF-8 and give those names. For the ISO family the hyphens may be left out or
// be underscores, as in 88591 and 8859_15.
TEST(DbfEncoding, CodePageNamesOfCpgFiles)
{
    const std::pair<const char*, const char*> cases[] = {
        {"UTF-8", "UTF-8"},       {" utf8\r\n", "UTF-8"},    {"1252", "CP1252"},        {"ANSI 1251", "CP1251"},
        {"88591", "ISO-8859-1"},  {"8859_15", "ISO-8859-15"}, {"ISO-8859-2", "ISO-8859-2"}, {"28595", "ISO-8859-5"},
        {"65001", "UTF-8"},       {"no such page", ""},       {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CString(expected), DbfEncoding::FromCodePageName(text)) << text;
}

TEST(ReprojectShapefile, KeepsMissingNumbersAndTextsAndWritesTheNewProjectionFile)
{
    TempDir dir;
    // Each of the two records lacks one number, the first its Height and the second its Override,
    // so missing values are tried in a field with decimals and in one without.
    const FieldList fields = {{"NAME", 'C', 10, 0}, {"Override", 'N', 10, 0}, {"DataPtX", 'N', 16, 6},
                              {"DataPtY", 'N', 16, 6}, {"Height", 'N', 12, 3}};
    MakePointSet(dir, "wells", 0x57, fields,
                 {{"Caf\xE9", "0", "-96.000000", "28.500000", "************"},
                  {"Zo\xEB", "**********", "-95.000000", "28.500000", "      12.500"}});
    // EPSG 4267 is NAD27 and 4326 is WGS 84. Both count in degrees, so the points move only by a
    // small datum shift, which the six decimals of DataPtX are fine enough to show.
    CTCoordSys nad27, wgs84;
    ASSERT_EQ(0, nad27.initFromEPSG(4267));
    ASSERT_EQ(0, wgs84.initFromEPSG(4326));
    CString nad27Text, wgs84Text;
    ASSERT_TRUE(nad27.createEBNFString(nad27Text));
    ASSERT_TRUE(wgs84.createEBNFString(wgs84Text));
    WriteAll(dir.file("wells.prj"), Bytes(nad27Text.GetString(), nad27Text.GetString() + nad27Text.GetLength()));

    // The bounds start inverted, low at the largest double and high at the smallest, so that the
    // first point grown into them would set both.
    double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    const ReprojectFieldRoles roles{true, false, false};
    // The two numbers in front of the coordinate systems are 0 and the count of records in the
    // set: 2 here, 1 and 0 in the next two tests.
    ASSERT_EQ(0, ReprojectShapefile(dir.path().c_str(), "wells", false, false, "", 0, "", "", "", low, high, 0, 2, &nad27,
                                    &wgs84, nullptr, &roles));

    const Bytes table = ReadAll(dir.file("wells.dbf"));
    EXPECT_EQ(0x57, table.at(29));
    // A missing number must stay a field full of asterisks; the FLT_MAX that the readers return
    // for it must not reach the file as digits.
    EXPECT_EQ("************", FieldBytes(table, fields, 1, 4));
    EXPECT_EQ("**********", FieldBytes(table, fields, 2, 1));
    EXPECT_EQ(Padded("Caf\xE9", 10), FieldBytes(table, fields, 1, 0));
    EXPECT_NE("      -96.000000", FieldBytes(table, fields, 1, 2));  // the data point moved
    const Bytes prj = ReadAll(dir.file("wells.prj"));
    EXPECT_EQ(std::string(wgs84Text.GetString()), std::string(prj.begin(), prj.end()));
    if (HaveProgram("ogrinfo"))
    {
        EXPECT_EQ((std::vector<std::string>{"Caf\xC3\xA9", "Zo\xC3\xAB"}), OgrValues(dir.file("wells.shp"), "NAME"));
        // The summary shows the coordinate system, so this checks that GDAL understands the new
        // projection text, not just that it equals the library's own.
        const RunResult info = RunProgram({"ogrinfo", "-ro", "-so", "-al", dir.file("wells.shp")});
        EXPECT_NE(std::string::npos, info.out.find("WGS 84")) << info.out;
    }
}

TEST(ReprojectShapefile, SetWithoutProjectionFileGetsNone)
{
    TempDir dir;
    MakePointSet(dir, "wells", 0, kFields, {{"A", "1"}});
    CTCoordSys nad27, wgs84;
    ASSERT_EQ(0, nad27.initFromEPSG(4267));
    ASSERT_EQ(0, wgs84.initFromEPSG(4326));
    double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    ASSERT_EQ(0, ReprojectShapefile(dir.path().c_str(), "wells", false, false, "", 0, "", "", "", low, high, 0, 1, &nad27,
                                    &wgs84, nullptr, nullptr));
    // The target system is known here as well, but a .prj is only replaced, not added to a set
    // that had none.
    EXPECT_FALSE(std::filesystem::exists(dir.file("wells.prj")));
}

TEST(ReprojectShapefile, SetWithoutRecordsGetsTheNewProjectionFileAndKeepsItsRecordsFiles)
{
    TempDir dir;
    MakeEmptySet(dir, "wells", 1, kFields);
    CTCoordSys nad27, wgs84;
    ASSERT_EQ(0, nad27.initFromEPSG(4267));
    ASSERT_EQ(0, wgs84.initFromEPSG(4326));
    CString nad27Text, wgs84Text;
    ASSERT_TRUE(nad27.createEBNFString(nad27Text));
    ASSERT_TRUE(wgs84.createEBNFString(wgs84Text));
    WriteAll(dir.file("wells.prj"), Bytes(nad27Text.GetString(), nad27Text.GetString() + nad27Text.GetLength()));
    // The three files are kept as bytes before the call and compared whole afterwards. With no
    // record to convert, only the .prj may change, so even a header written anew with other bytes
    // would fail.
    const Bytes shp = ReadAll(dir.file("wells.shp")), shx = ReadAll(dir.file("wells.shx")), dbf = ReadAll(dir.file("wells.dbf"));
    double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    ASSERT_EQ(0, ReprojectShapefile(dir.path().c_str(), "wells", false, false, "", 0, "", "", "", low, high, 0, 0, &nad27,
                                    &wgs84, nullptr, nullptr));
    const Bytes prj = ReadAll(dir.file("wells.prj"));
    EXPECT_EQ(std::string(wgs84Text.GetString()), std::string(prj.begin(), prj.end()));
    EXPECT_EQ(shp, ReadAll(dir.file("wells.shp")));
    EXPECT_EQ(shx, ReadAll(dir.file("wells.shx")));
    EXPECT_EQ(dbf, ReadAll(dir.file("wells.dbf")));
}

} // namespace table_encoding_test

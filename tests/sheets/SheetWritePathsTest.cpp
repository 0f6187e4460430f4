// The two ways a sheet writes entities (through its record set at write access, through the
// append writer at exclusive access) leave the same files, and each accepts the other's table.
#include "EntitySheetFixture.h"

#include "siblings/entivel/TableXchg.h"
#include "support/ScriptedUI.h"

#include <cfloat>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Small closed squares with text attributes go through a sheet whose access mode changes between
// writes, and the tests then compare raw file bytes or values read back. TextBox builds the
// entities, while Descriptors and FieldText parse the table from disk without the sheet's help.
// FieldText is called after an access change that follows the write. Tables are compared by their
// field descriptors and by record 1, shape files by what follows their header.
constexpr DWORD kPostedText = MakeEntityTypeKey(0, 402);
constexpr DWORD kAnnotationText = MakeEntityTypeKey(0, 403);

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error, so callers check the size where that matters.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// An anticlockwise square with a short text; booleans left unset.
CEntity* TextBox(const EntityGroup& group, const char* text)
{
    // The fifth node repeats the first to close the ring. The caller owns the entity, and
    // AddEntity leaves it with the caller, which is why the tests hold it in a unique_ptr.
    CEntity* entity = group.New({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
    entity->GetTableXchg()->SetFieldData("Text", text);
    entity->GetTableXchg()->SetFieldData("Height", 2.5);
    entity->GetTableXchg()->SetFieldData("Charset", 0.0);
    return entity;
}

// The field descriptors of a table, as they stand in its header.
std::string Descriptors(const std::string& dbf)
{
    const std::string bytes = Slurp(dbf);
    if (bytes.size() < 32)
        return {};
    // Bytes 8 and 9 hold the header length, low byte first: 0xC1 and 0x01 give 193 + 256 = 449, so
    // 417 bytes are returned, 13 descriptors of 32 and the end mark. The 32 bytes skipped hold the
    // record count, which changes with appends that leave the layout alone.
    const size_t headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    return bytes.substr(32, headerLength - 32);
}

// The text of a field of record 1.
std::string FieldText(const std::string& dbf, const char* field)
{
    // The table needs a complete header and one record. The result keeps the field's full width,
    // padding included.
    const std::string bytes = Slurp(dbf);
    const size_t headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    // A record starts with a one-byte deletion flag, so after fields of widths 10 and 4 the next
    // one begins at 1 + 10 + 4 = 15.
    size_t offset = 1;
    for (size_t d = 32; d + 32 <= headerLength && bytes[d] != 0x0D; d += 32) {
        // The unsigned cast keeps widths above 127 from turning negative.
        const size_t length = static_cast<unsigned char>(bytes[d + 16]);
        if (std::string(bytes.c_str() + d) == field)
            return bytes.substr(headerLength + offset, length);
        offset += length;
    }
    return "(no field)";
}

TEST(CSheetWritePaths, TextGroupsTakeAppendsOnRecordsOfTheOtherPath)
{
    ScopedScriptedUI ui;
    for (DWORD type : {kPostedText, kAnnotationText}) {
        SCOPED_TRACE(type);
        EntityGroup group(type, mpSheetWrite);
        const std::string layout = Descriptors(group.File(".dbf"));
        std::unique_ptr<CEntity> first(TextBox(group, "first"));
        ASSERT_EQ(group.sheet.AddEntity(first.get()), 1u);
        // The three writes alternate between record set, append writer and record set. Ids 1, 2
        // and 3 show that each path picks up the numbering where the other left it.
        ASSERT_TRUE(group.sheet.AccessFiles(mpSheetExclusive, nullptr));
        std::unique_ptr<CEntity> second(TextBox(group, "second"));
        EXPECT_EQ(group.sheet.AddEntity(second.get()), 2u);
        ASSERT_TRUE(group.sheet.AccessFiles(mpSheetWrite, nullptr));
        std::unique_ptr<CEntity> third(TextBox(group, "third"));
        EXPECT_EQ(group.sheet.AddEntity(third.get()), 3u);
        ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
        EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{1, 2, 3}));
        EXPECT_EQ(Descriptors(group.File(".dbf")), layout) << "no write changes the table's layout";
        EXPECT_TRUE(ui.Shown().empty());
    }
}

TEST(CSheetWritePaths, NumberFieldsWrittenAsFloatTakeAppends)
{
    // Other programs write dBASE numbers as 'F'; they hold the same values as 'N'.
    ScopedScriptedUI ui;
    EntityGroup group(kAnnotationText, mpSheetWrite);
    std::unique_ptr<CEntity> first(TextBox(group, "first"));
    ASSERT_EQ(group.sheet.AddEntity(first.get()), 1u);
    // The sheet gives up its files before the test patches the table by hand, and the stream
    // closes at the end of its block before the sheet opens them again.
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
    {
        std::fstream table(group.File(".dbf"), std::ios::binary | std::ios::in | std::ios::out);
        for (std::streamoff d = 32; table.seekg(d).peek() != 0x0D; d += 32) {
            // The type letter is byte 11 of a descriptor, so the first one stands at 43. Peeking
            // does not advance, and the seek before each put is what a file stream needs when it
            // turns from reading to writing.
            table.seekg(d + 11);
            if (table.peek() == 'N')
                table.seekp(d + 11).put('F');
        }
    }
    // Taken after the patch, so the comparison below fails if the append turns an 'F' back into
    // 'N'.
    const std::string layout = Descriptors(group.File(".dbf"));
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetExclusive, nullptr));
    std::unique_ptr<CEntity> second(TextBox(group, "second"));
    EXPECT_EQ(group.sheet.AddEntity(second.get()), 2u);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{1, 2}));
    EXPECT_EQ(Descriptors(group.File(".dbf")), layout) << "the table keeps its own letters";
}

TEST(CSheetWritePaths, LongTextIsCutToItsFieldAndTheLayoutStays)
{
    ScopedScriptedUI ui;
    EntityGroup group(kPostedText, mpSheetWrite);
    const std::string layout = Descriptors(group.File(".dbf"));
    const std::string id(60, 'x');
    std::unique_ptr<CEntity> entity(TextBox(group, "long"));
    entity->GetTableXchg()->SetFieldData("DataId", id.c_str());
    ASSERT_EQ(group.sheet.AddEntity(entity.get()), 1u);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetExclusive, nullptr));
    EXPECT_EQ(Descriptors(group.File(".dbf")), layout);
    // Sixty characters were set and exactly 40 come back. A field widened to fit would return more
    // here and also break the layout check above.
    EXPECT_EQ(FieldText(group.File(".dbf"), "DataId"), id.substr(0, 40));
    std::unique_ptr<CEntity> next(TextBox(group, "next"));
    EXPECT_EQ(group.sheet.AddEntity(next.get()), 2u) << "exclusive mode still takes the table";
}

TEST(CSheetWritePaths, OneEntityGivesTheSameRecordsEitherWay)
{
    ScopedScriptedUI ui;
    EntityGroup viaRecords(kPostedText, mpSheetWrite);
    EntityGroup viaWriter(kPostedText, mpSheetExclusive);
    std::unique_ptr<CEntity> a(TextBox(viaRecords, "North"));
    std::unique_ptr<CEntity> b(TextBox(viaWriter, "North"));
    ASSERT_NE(viaRecords.sheet.AddEntity(a.get()), 0u);
    ASSERT_NE(viaWriter.sheet.AddEntity(b.get()), 0u);
    ASSERT_TRUE(viaRecords.sheet.AccessFiles(mpSheetNone, nullptr));
    ASSERT_TRUE(viaWriter.sheet.AccessFiles(mpSheetNone, nullptr));

    EXPECT_EQ(Descriptors(viaRecords.File(".dbf")), Descriptors(viaWriter.File(".dbf")));
    // An unset Boolean is blank, which readers take as no value.
    EXPECT_EQ(FieldText(viaRecords.File(".dbf"), "UseRect"), " ");
    EXPECT_EQ(FieldText(viaWriter.File(".dbf"), "UseRect"), " ");
    // The shape records, the ring's order included, are the same.
    const std::string shpA = Slurp(viaRecords.File(".shp")), shpB = Slurp(viaWriter.File(".shp"));
    // The first 100 bytes are the file header. Without this check two files holding no records
    // would compare as equal.
    ASSERT_GT(shpA.size(), 100u);
    EXPECT_EQ(shpA.substr(100), shpB.substr(100));

    // Read back, the Boolean is still without value, so a rewrite keeps it blank.
    ASSERT_TRUE(viaWriter.sheet.AccessFiles(mpSheetWrite, nullptr));
    CEntities read(1);
    viaWriter.Collect(read);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_TRUE(read.GetAt(0)->GetTableXchg()->IsFieldNull("UseRect"));
    // This update goes through the record set on a table that the append writer made.
    ASSERT_EQ(viaWriter.sheet.UpdateEntities(&read), 1);
    ASSERT_TRUE(viaWriter.sheet.AccessFiles(mpSheetNone, nullptr));
    EXPECT_EQ(FieldText(viaWriter.File(".dbf"), "UseRect"), " ");
}

TEST(CSheetWritePaths, FieldValuesWrittenThroughTheRecordSetReadBackAsSet)
{
    // Texts beyond ASCII, missing and present numbers, set and unset Booleans.
    struct Case
    {
        const char* text;
        double height;
        int useRect;   // -1: left unset
    };
    const Case cases[] = {
        {"North", 2.5, -1},
        {"\xC3\x98rsted \xE2\x80\x94 s\xC3\xB8r", 10.25, 1},
        {"A", static_cast<double>(FLT_MAX), 0},
        {"it's \"quoted\"", -3.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScopedScriptedUI ui;
        EntityGroup group(kPostedText, mpSheetWrite);
        std::unique_ptr<CEntity> entity(TextBox(group, c.text));
        entity->GetTableXchg()->SetFieldData("Height", c.height);
        if (c.useRect >= 0)
            entity->GetTableXchg()->SetFieldData("UseRect", c.useRect == 1);
        ASSERT_NE(group.sheet.AddEntity(entity.get()), 0u);
        // Passing through no access first makes the values below come from reopened files.
        ASSERT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
        ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
        CEntities read(1);
        group.Collect(read);
        ASSERT_EQ(read.GetCount(), 1);
        const CTableXchg& row = *read.GetAt(0)->GetTableXchg();
        CString text;
        row.GetFieldData("Text", text);
        EXPECT_STREQ(text.GetString(), c.text);
        double height = 0;
        row.GetFieldData("Height", height);
        EXPECT_EQ(height, c.height);
        if (c.useRect < 0) {
            EXPECT_TRUE(row.IsFieldNull("UseRect"));
        } else {
            // Starts as the opposite of the expected value, so a read that leaves the variable
            // untouched fails the check below.
            bool useRect = c.useRect != 1;
            EXPECT_GT(row.GetFieldData("UseRect", useRect), 0);
            EXPECT_EQ(useRect, c.useRect == 1);
        }
        // The field is padded to its width, so only the leading part is compared. strlen counts
        // bytes, as the field does, not letters.
        EXPECT_EQ(FieldText(group.File(".dbf"), "Text").substr(0, std::strlen(c.text)), c.text);
    }
}

} // namespace

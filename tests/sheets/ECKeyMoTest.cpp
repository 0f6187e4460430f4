/*
 * Checks the text key that CECKeyMo builds from a sheet's current record: the values of the
 * requested attributes joined by a tilde, or a false result with empty text when a column, the
 * attribute list or the field set is missing.
 */
#include "SheetFixture.h"

#include "sheets/ECKeyMo.h"

namespace {

TEST(CECKeyMo, KeyOfTheCurrentRecord)
{
    TestGroup group(MakeEntityTypeKey(10, 1));
    group.AddPoint(1, 1, 1);
    CMoRecordsetEx* records = group.sheet.Records();
    records->Edit();
    records->SetValue("Name", "Well A");
    // This value holds a tilde itself, which the key keeps unescaped, so a key cannot be split
    // back into its values reliably.
    records->SetValue("Comment", "x~y");
    records->Update();
    group.Flush();
    records->MoveFirst();
    CMoFields* fields = records->GetFieldsEx();
    ASSERT_NE(fields, nullptr);

    struct Case
    {
        const char* name;
        std::vector<CString> attributes;
        bool withFields;
        bool found;
        const char* text;
    };
    const Case cases[] = {
        {"two attributes, one tilde each", {"Name", "Comment"}, true, true, "Well A~x~y"},
        {"one attribute", {"Comment"}, true, true, "x~y"},
        {"a column the table lacks", {"Name", "Depth"}, true, false, ""},
        {"no attributes", {}, true, false, ""},
        {"no fields", {"Name"}, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CECKeyMo key(CEntityCorrectionKey(c.attributes), c.withFields ? fields : nullptr, group.desc.get());
        // Starts filled so that the failing cases prove the call empties the text.
        CString text = "stale";
        EXPECT_EQ(key.GetKeyString(text), c.found);
        EXPECT_EQ(text, c.text);
    }
}

} // namespace

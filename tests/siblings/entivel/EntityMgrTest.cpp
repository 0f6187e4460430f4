/*
 * Checks the entity catalogue against the type keys, geometries and fields that other code looks
 * up by fixed number or name. CEntityMgr has its catalogue loaded once constructed; lookups return
 * descriptions that stay with the manager, while CopyEntityDesc returns one for the caller to
 * delete. The trait tests are static and take just a type key. ReadCatalogue is fed small faulty
 * files directly, and the last test collects distinct types and geometries from a list of
 * entities.
 */
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/ListEntityIDs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The major number goes into the high word, so a bare number such as 402 in the tables below is a
// key with major number 0.
DWORD Key(WORD major, WORD minor) { return MakeEntityTypeKey(major, minor); }

} // namespace

TEST(CEntityMgr, CatalogueHoldsEveryFixedRoleType)
{
    CEntityMgr mgr;
    ASSERT_TRUE(mgr.IsLoaded()) << mgr.GetLoadError();
    // A geometry of -1 means that it isn't checked; such a type only has to exist, report its own
    // key and have a name.
    struct Want { DWORD key; int geometry; };
    const Want wants[] = {
        {110, mpPolygon}, {402, mpText}, {403, mpText},
        {Key(2500, 100), -1}, {Key(2500, 101), -1}, {Key(2500, 102), -1}, {Key(2500, 103), -1},
        {Key(2500, 104), mpLine}, {Key(2500, 105), -1}, {Key(2500, 106), mpPolygon}, {Key(2500, 107), -1},
        {Key(2000, 100), mpImage}, {Key(2000, 101), mpImage},
        {Key(20, 400), -1}, {Key(2100, 100), -1}, {Key(20, 310), mpPoint}, {Key(2100, 301), mpPoint},
        {Key(2300, 100), mpPolygon},
        {Key(10, 102), -1}, {Key(10, 103), -1}, {Key(10, 104), -1}, {Key(10, 105), -1},
        {Key(2000, 1), mpPoint}, {Key(2000, 4), mpPoint}, {Key(2000, 5), mpPoint}, {Key(2000, 10), mpPoint},
        {Key(10, 1), mpPoint}, {Key(10, 2), mpLine}, {Key(10, 3), mpPolygon},
    };
    for (const Want& w : wants) {
        const CEntityDesc* desc = mgr.LookupEntityDesc(w.key);
        // An assertion that ends the test is needed here, since the lines after it use the
        // pointer.
        ASSERT_NE(desc, nullptr) << EntityTypeMajor(w.key) << "-" << EntityTypeMinor(w.key);
        EXPECT_EQ(desc->GetTypeKey(), w.key);
        EXPECT_FALSE(desc->GetName().IsEmpty());
        if (w.geometry >= 0) {
            EXPECT_EQ(desc->GetGeometryType(), w.geometry) << desc->GetName().GetString();
        }
    }
    EXPECT_EQ(mgr.LookupEntityDesc(Key(9999, 9999)), nullptr);
    // Copying an unknown type gives null like the lookup does, not an empty description.
    EXPECT_EQ(mgr.CopyEntityDesc(Key(9999, 9999)), nullptr);
}

TEST(CEntityMgr, FieldsTheLibraryReadsAreInTheCatalogue)
{
    CEntityMgr mgr;
    struct Want { DWORD key; const char* field; int type; };
    const Want wants[] = {
        {110, "Type", mpFieldString},
        {402, "DataId", mpFieldString}, {402, "RenderId", mpFieldLong}, {402, "PostId", mpFieldLong},
        {402, "Text", mpFieldString}, {402, "Height", mpFieldDouble}, {402, "Charset", mpFieldDouble},
        {402, "UseRect", mpFieldBoolean}, {402, "DataPtX", mpFieldDouble},
        {Key(2000, 100), "Well ID", mpFieldString}, {Key(2000, 100), "Insert Height", mpFieldDouble},
        {Key(2000, 100), "ImageFile", mpFieldString}, {Key(2000, 100), "JustPtY", mpFieldDouble},
        {Key(20, 310), "Row Number", mpFieldLong}, {Key(20, 310), "Elevation", mpFieldDouble},
        {Key(2100, 301), "Crossline Number", mpFieldLong}, {Key(2100, 100), "SurveyId", mpFieldString},
        {Key(2000, 1), "Well Status", mpFieldString}, {Key(2000, 1), "Deviated", mpFieldBoolean},
    };
    for (const Want& w : wants) {
        const CTableDesc* table = mgr.LookupEntityDesc(w.key)->GetTableDesc();
        ASSERT_NE(table, nullptr) << w.field;
        // A negative index means that the field is absent, so it has to be ruled out before the
        // index is used to ask for the type.
        const int at = table->GetFieldIndex(w.field);
        ASSERT_GE(at, 0) << w.field;
        EXPECT_EQ(table->GetFieldType(at), w.type) << w.field;
    }
    const CEntityDesc* posted = mgr.LookupEntityDesc(Key(2000, 100));
    // Insert Height has 13 characters and is stored with a shorter name. A name without a separate
    // short form, such as ImageFile, stands for itself, and an unknown attribute gives an empty
    // string. The faulty catalogue below shows the limit of 10 characters on a plain field name.
    EXPECT_EQ(posted->GetShortAttributeName("Insert Height"), CString("InsHeight"));
    EXPECT_EQ(posted->GetShortAttributeName("ImageFile"), CString("ImageFile"));
    EXPECT_EQ(posted->GetShortAttributeName("No Such Attribute"), CString());
    EXPECT_NE(mgr.LookupEntityDesc(402)->GetRenderDesc(mpRenderPostText), nullptr);
}

TEST(CEntityMgr, BaseTablesHoldTheSystemFields)
{
    // The base tables are static members and can be read without creating a manager.
    const CTableDesc& base = CEntityMgr::m_BaseObjectTable;
    ASSERT_EQ(base.GetFieldCount(), 4);
    // The order counts as well as the names, because each field is compared at its index.
    const char* names[] = {"UniqueId", "TypeId", "Override", "CustomClr"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(base.GetFieldName(i), CString(names[i]));
        EXPECT_EQ(base.GetFieldType(i), mpFieldLong);
    }
    EXPECT_EQ(CEntityMgr::m_BaseNodeTable.GetFieldCount(), 0);
}

TEST(CEntityMgr, CopyEntityDescIsOwnedAndIndependent)
{
    CEntityMgr mgr;
    CEntityDesc* copy = mgr.CopyEntityDesc(110);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy, *mgr.LookupEntityDesc(110));
    // Renaming the copy must not reach the manager's description, which the two checks below
    // confirm from both sides.
    copy->SetName("Changed");
    EXPECT_NE(*copy, *mgr.LookupEntityDesc(110));
    EXPECT_EQ(mgr.LookupEntityDesc(110)->GetName(), CString("Two Point Polygon"));
    // The copy belongs to the caller and is released through its own Delete().
    copy->Delete();
}

TEST(CEntityDesc, TypeTestsFollowTheCatalogue)
{
    CEntityMgr mgr;
    // The catalogue holds 10-3 as a polygon and 10-2 as a line, so these two keys cover both
    // answers of the closed test.
    EXPECT_TRUE(CEntityDesc::IsClosedType(Key(10, 3)));
    EXPECT_FALSE(CEntityDesc::IsClosedType(Key(10, 2)));
    EXPECT_TRUE(CEntityDesc::IsCorrectedType(402));
    EXPECT_TRUE(CEntityDesc::IsCorrectedType(Key(2000, 100)));
    EXPECT_FALSE(CEntityDesc::IsCorrectedType(Key(2000, 1)));
    EXPECT_TRUE(CEntityDesc::IsUniqueType(Key(10, 10)));
    EXPECT_FALSE(CEntityDesc::IsUniqueType(Key(10, 1)));
    EXPECT_TRUE(CEntityDesc::IsMultiSheetType(Key(10, 105)));
    EXPECT_TRUE(CEntityDesc::IsSearchableType(Key(2000, 1)));
    EXPECT_FALSE(CEntityDesc::IsSearchableType(Key(2500, 100)));
    EXPECT_TRUE(CEntityDesc::IsResizeType(Key(2000, 100)));
    EXPECT_TRUE(CEntityDesc::IsFixedAspectRatioType(Key(2000, 100)));
    EXPECT_TRUE(CEntityDesc::HasEditableNodes(Key(2300, 100)));
    EXPECT_TRUE(CEntityDesc::TypeNodeGeometryDependsOnDescriptor(Key(2000, 101)));
    // Static member functions convert to plain function pointers of one type, so they can share a
    // loop. A key that isn't in the catalogue must give false, not fail.
    for (auto test : {&CEntityDesc::IsClosedType, &CEntityDesc::IsCorrectedType, &CEntityDesc::IsUniqueType,
                      &CEntityDesc::IsMultiSheetType, &CEntityDesc::IsSearchableType})
        EXPECT_FALSE(test(Key(9999, 1))) << "an unknown type has no traits";
}

TEST(CEntityMgr, ReadCatalogueReportsFaultsWithTheFileName)
{
    ScopedTempFolder scratch;
    const std::filesystem::path& dir = scratch.Path();
    struct Case { const char* text; const char* expect; };
    // Each text breaks one rule, and the second string is a piece of the message expected for it.
    // ElevenChars is one character over the limit of 10 for a field name.
    const Case cases[] = {
        {"<EntityCatalogue><Entity key=\"x\" name=\"A\" geometry=\"0\"/></EntityCatalogue>", "bad type key"},
        {"<EntityCatalogue><Entity key=\"1-1\" name=\"A\" geometry=\"0\"/><Entity key=\"1-1\" name=\"B\" geometry=\"0\"/></EntityCatalogue>", "twice"},
        {"<EntityCatalogue><Entity key=\"1-1\" name=\"A\" geometry=\"12\"/></EntityCatalogue>", "geometry"},
        {"<EntityCatalogue><Entity key=\"1-1\" name=\"A\" geometry=\"0\" traits=\"round\"/></EntityCatalogue>", "round"},
        {"<EntityCatalogue><Entity key=\"1-1\" name=\"A\" geometry=\"0\"><ObjectTable><Field name=\"F\" type=\"4\"/></ObjectTable></Entity></EntityCatalogue>", "field type"},
        {"<EntityCatalogue><Entity key=\"1-1\" name=\"A\" geometry=\"0\"><ObjectTable><Field name=\"ElevenChars\" type=\"3\"/></ObjectTable></Entity></EntityCatalogue>", "10 characters"},
        {"<Other/>", "not an entity catalogue"},
        {"<EntityCatalogue><Entity", "Cannot read"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = dir / "bad.xml";
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before ReadCatalogue opens the file. Each case overwrites the previous one.
        std::ofstream(file) << c.text;
        std::vector<CEntityMgr::CatalogueEntry> entries;
        CString error;
        EXPECT_FALSE(CEntityMgr::ReadCatalogue(file.c_str(), entries, error)) << c.text;
        EXPECT_NE(error.Find(c.expect), -1) << error.GetString();
        EXPECT_NE(error.Find("bad.xml"), -1) << error.GetString();
        // A failed read hands over nothing, even where an earlier entity was fine, as in the case
        // with the same key twice.
        EXPECT_TRUE(entries.empty());
    }
    std::vector<CEntityMgr::CatalogueEntry> entries;
    CString error;
    EXPECT_FALSE(CEntityMgr::ReadCatalogue((dir / "missing.xml").c_str(), entries, error));
}

TEST(CEntityMgr, DataDirectoryFollowsTheEnvironment)
{
    const char* old = std::getenv("LITHOSCAPE_DATA_DIR");
    // The value is copied before the first setenv, because the pointer from getenv may no longer
    // be valid after the environment changes.
    const std::string saved = old ? old : "";
    setenv("LITHOSCAPE_DATA_DIR", "/somewhere/else", 1);
    EXPECT_EQ(CEntityMgr::GetDataDirectory(), CString("/somewhere/else"));
    // An empty variable counts as not set, so the directory built in through the macro of the same
    // name is used.
    setenv("LITHOSCAPE_DATA_DIR", "", 1);
    EXPECT_EQ(CEntityMgr::GetDataDirectory(), CString(LITHOSCAPE_DATA_DIR));
    // A variable that was missing before is removed again and not left behind as an empty one, so
    // later tests find the environment as it was.
    if (old)
        setenv("LITHOSCAPE_DATA_DIR", saved.c_str(), 1);
    else
        unsetenv("LITHOSCAPE_DATA_DIR");
}

TEST(CListEntityIDs, DistinctTypesAndTypesThatCannotChange)
{
    CEntityMgr mgr;
    CEntities list(1);
    // Key 10-1 appears twice to show that duplicates collapse and that the order of first
    // appearance is kept. The cast on 402 gives the braced list a single element type, without
    // which the loop wouldn't compile.
    for (DWORD key : {Key(10, 1), Key(10, 2), Key(10, 1), DWORD(402)})
        list.AddTail(mgr.NewEntity(mgr.LookupEntityDesc(key)));
    CListEntityIDs ids;
    ids.FillWithUniqueIds(list);
    EXPECT_EQ(ids, (std::vector<DWORD>{Key(10, 1), Key(10, 2), 402}));
    // This replaces the earlier contents: 10-1 was in the list a moment ago and is gone in the
    // check below.
    ids.FillWithInvalidIds(mgr);
    EXPECT_TRUE(ids.Contains(402));
    EXPECT_TRUE(ids.Contains(Key(2500, 107)));
    EXPECT_FALSE(ids.Contains(Key(10, 1)));
    CListGeometryTypes geometries;
    geometries.FillWithUniqueGeometryTypes(list);
    EXPECT_EQ(geometries, (std::vector<int>{mpPoint, mpLine, mpText}));
}

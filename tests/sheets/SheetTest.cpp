/*
 * Checks what a sheet does without opening a shapefile: its defaults, Create, its exception, its
 * stored record and its dealings with a document. The record tests work in both directions. Stored
 * bytes are compared with a record laid out by hand, and hand-made records of schemas 0 to 5 are
 * loaded through LoadSheet to see how absent, odd or cut-off data is taken. What is written
 * depends on the edition, schema 4 or 5, so expectations about stored records ask Edition first.
 */
#include "sheets/Sheet.h"

#include "frame/Edition.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "support/ArchiveBytes.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace {

// The shared record of schema 5 as a writer lays it out, for hand-built fixtures.
ByteWriter RecordHead(int schema, const std::string& folder, const std::string& name)
{
    ByteWriter w;
    // These three values open the record in each schema used here; a schema 0 record ends after
    // them.
    w.I32(schema).Str(folder).Str(name);
    return w;
}

void AddExtents(ByteWriter& w, double minX, double minY, double minZ, double maxX, double maxY, double maxZ)
{
    // Six doubles make 48 bytes, the whole minimum corner before the maximum.
    w.F64(minX).F64(minY).F64(minZ).F64(maxX).F64(maxY).F64(maxZ);
}

std::unique_ptr<CSheet> LoadSheet(const Bytes& bytes, const char* folder = "/data/now",
                                  CEntityDesc* desc = nullptr, SheetType creatorType = stDefault)
{
    auto sheet = std::make_unique<CSheet>();
    // The type is set before loading because a schema 0 record holds none, and the creator's type
    // then has to remain. The folder argument likewise takes precedence over the one in the
    // record.
    sheet->SetSheetType(creatorType);
    LoadFromBytes(bytes, [&](CArchive& ar) { EXPECT_EQ(sheet->SerializeSheet(ar, desc, folder), 1); });
    return sheet;
}

} // namespace

TEST(CSheet, NewSheetHasBaseDefaults)
{
    CSheet sheet;
    EXPECT_EQ(sheet.GetSheetAccess(), mpSheetNone);
    EXPECT_TRUE(sheet.IsMOSheet());
    EXPECT_FALSE(sheet.IsAutoProjected());
    EXPECT_TRUE(sheet.CheckMetadataChanges().IsEmpty());
    EXPECT_EQ(sheet.ApplyGeometryChanges(nullptr), 1);
    EXPECT_EQ(sheet.GetDisplayCoords(), nullptr);
    EXPECT_EQ(sheet.GetLastID(), 0);
    EXPECT_EQ(sheet.GetRecordSchema(), 5);
    EXPECT_TRUE(sheet.IsAOIIndependent());
    EXPECT_TRUE(sheet.GetRecomputeAfterLoad());
    // The corners start inverted, the minimum at the largest double and the maximum at its
    // negative, so any ordinary point would replace both.
    EXPECT_EQ(sheet.GetMinPt(), (XYZPt{DBL_MAX, DBL_MAX, DBL_MAX}));
    EXPECT_EQ(sheet.GetMaxPt(), (XYZPt{-DBL_MAX, -DBL_MAX, -DBL_MAX}));
    // Drawing a map-object sheet is the map control's work.
    sheet.Render(nullptr, nullptr, nullptr, mpMeters);
    // This is the schema number of the MFC class, which is separate from the record schema of 5
    // checked above.
    EXPECT_EQ(RUNTIME_CLASS(CSheet)->m_wSchema, 1u);
    std::unique_ptr<CObject> made(RUNTIME_CLASS(CSheet)->CreateObject());
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CSheet)));
}

TEST(CSheet, CreateKeepsCopyOfInitialisedSystemOnly)
{
    CSheet sheet;
    EXPECT_EQ(sheet.Create("/layers/a", "10-1-Wells", nullptr, stExternal), 1);
    EXPECT_EQ(sheet.GetCoordSys(), nullptr);
    EXPECT_EQ(sheet.GetSheetType(), stExternal);

    {
        CTCoordSys utm;
        ASSERT_EQ(utm.init("EPSG:32615"), 0);
        EXPECT_EQ(sheet.Create("/layers/b", "10-1-Wells", &utm, stDefault), 1);
    } // the caller's system is gone; the sheet keeps its own copy
    ASSERT_NE(sheet.GetCoordSys(), nullptr);
    EXPECT_TRUE(sheet.GetCoordSys()->isInitialized());

    CTCoordSys empty;
    // A system that exists but was not initialised makes Create return 0. The folder and name are
    // taken all the same, the copy of the UTM system is dropped, and stImage is not adopted.
    EXPECT_EQ(sheet.Create("/layers/c", "20-2-Faults", &empty, stImage), 0);
    EXPECT_EQ(sheet.GetDataFolder(), "/layers/c");
    EXPECT_EQ(sheet.GetGroupName(), "20-2-Faults");
    EXPECT_EQ(sheet.GetCoordSys(), nullptr);
    EXPECT_EQ(sheet.GetSheetType(), stDefault);
}

TEST(CSheet, MakeFilePathJoinsFolderAndName)
{
    CSheet sheet;
    sheet.Create("/layers/a", "10-1-Wells", nullptr, stDefault);
    CString path;
    sheet.MakeFilePath(path);
    EXPECT_EQ(path, "/layers/a/10-1-Wells");
    // With duplicates the first position is returned: 7 stands at 1 and 2, and the answer is 1. An
    // empty list gives -1.
    EXPECT_EQ(CSheet::IndexOfID({4, 7, 7}, 7), 1);
    EXPECT_EQ(CSheet::IndexOfID({}, 7), -1);
}

TEST(CSheetAccessException, ConstructorsAndMessages)
{
    CSheetAccessException none;
    EXPECT_EQ(none.GetType(), CSheetAccessException::saeNotSet);
    // The buffer and help id start with junk so the test can see that both are cleared even when
    // there is no message to return.
    char buffer[256] = "junk";
    UINT help = 99;
    EXPECT_FALSE(none.GetErrorMessage(buffer, sizeof buffer, &help));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(help, 0u);

    CSheetAccessException plain("abcdef", 12);
    EXPECT_EQ(plain.GetType(), CSheetAccessException::saeFailure);
    // The size counts the terminating zero, so 4 leaves room for three characters of "abcdef".
    EXPECT_TRUE(plain.GetErrorMessage(buffer, 4, &help));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(help, 12u);

    CSheetAccessException typed(CSheetAccessException::saeNotAttached, 5);
    EXPECT_EQ(typed.GetType(), CSheetAccessException::saeNotAttached);
    CSheetAccessException copy(typed);
    EXPECT_EQ(copy.GetType(), CSheetAccessException::saeNotAttached);
    EXPECT_EQ(copy.GetHelpId(), 5u);

    // A cut never splits a character: "é" is two bytes.
    CSheetAccessException accented("aé", CSheetAccessException::saeFailure, 0);
    // Three bytes leave two for text, which would be "a" and the first half of the accented
    // letter, so that letter is left out entirely.
    accented.GetErrorMessage(buffer, 3, nullptr);
    EXPECT_STREQ(buffer, "a");
}

TEST(CSheetAccessException, ReportErrorShowsNoErrorTextWhenEmpty)
{
    ScopedScriptedUI ui;
    CSheetAccessException none;
    // An exception without text still shows a message box, with some general wording in place of
    // an empty message.
    none.ReportError(MB_OK, 0);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Error");
    EXPECT_FALSE(ui.Shown()[0].text.IsEmpty());

    CSheetAccessException failed("The shapefile is locked.");
    failed.ReportError(MB_OK | MB_ICONSTOP, 0);
    EXPECT_EQ(ui.Shown()[1].text, "The shapefile is locked.");
    EXPECT_EQ(ui.Shown()[1].icon, MessageIcon::Error);
}

// --- The record -------------------------------------------------------------------------------

TEST(CSheetRecord, MinimalRecordIs78BytesPlusStrings)
{
    CSheet sheet;
    sheet.Create("/d", "g", nullptr, stDefault);
    // The folder argument matters when loading. When storing, the sheet's own "/d" is written, as
    // the expected bytes show.
    const Bytes bytes = StoreToBytes([&](CArchive& ar) { EXPECT_EQ(sheet.SerializeSheet(ar, nullptr, "ignored"), 1); });

    // The earlier edition writes schema 4, which ends before the area-of-interest flag.
    const int schema = Edition::SheetRecordSchema();
    ByteWriter expected = RecordHead(schema, "/d", "g");
    expected.I32(0);
    AddExtents(expected, DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX);
    // In order: sheet type, Z flag, measure flag and last id. No measure name follows its flag,
    // because the flag is 0.
    expected.I32(0).I32(0).I32(0).I32(0);
    if (schema >= 5)
        expected.I32(1);
    // The fixed part is 4 bytes of schema, 2 string length bytes, 4 for the next integer, 48 of
    // extents and 16 for four integers, 74 in all; schema 5 adds 4 for its flag. The strings "/d"
    // and "g" add 3 characters.
    EXPECT_EQ(bytes.size(), (schema >= 5 ? 78u : 74u) + 3u);
    EXPECT_EQ(bytes, expected.Get());
}

TEST(CSheetRecord, RoundTripKeepsFieldsAndTakesNewFolder)
{
    auto desc = std::make_unique<CEntityDesc>(MakeEntityTypeKey(10, 1), "Wells", "", mpPoint);
    CSheet sheet;
    CTCoordSys utm;
    ASSERT_EQ(utm.init("EPSG:32615"), 0);
    sheet.Create("/old/folder", "10-1-Wells", &utm, stExternal);
    // A loaded record supplies the rest of the fields.
    ByteWriter source = RecordHead(5, "/x", "10-1-Wells");
    source.I32(0);
    AddExtents(source, 1, 2, 3, 4, 5, 6);
    // Type, Z flag and measure flag, then the measure name, which is present because its flag is
    // 1, the last id 41 and an area-of-interest flag of 0.
    source.I32(1).I32(1).I32(1).Str("Depth").I32(41).I32(0);
    auto loaded = LoadSheet(source.Get(), "/old/folder");
    // The hand-made record brings no coordinate system, so Create supplies one before storing. It
    // leaves the Z and measure settings, the last id and the extents that came from the record.
    loaded->Create("/old/folder", "10-1-Wells", &utm, stExternal);

    const Bytes bytes = StoreToBytes([&](CArchive& ar) { loaded->SerializeSheet(ar, desc.get(), "x"); });
    auto back = LoadSheet(bytes, "/new/folder", desc.get());
    EXPECT_EQ(back->GetGroupName(), "10-1-Wells");
    EXPECT_EQ(back->GetDataFolder(), "/new/folder");
    EXPECT_EQ(back->GetSheetType(), stExternal);
    EXPECT_TRUE(back->HasZ());
    EXPECT_TRUE(back->HasMeasure());
    EXPECT_EQ(back->GetMeasureFieldName(), "Depth");
    EXPECT_EQ(back->GetLastID(), 41);
    // Schema 4 has no area-of-interest flag: a record without one is independent.
    EXPECT_EQ(back->IsAOIIndependent(), Edition::SheetRecordSchema() < 5);
    EXPECT_EQ(back->GetMinPt(), (XYZPt{1, 2, 3}));
    EXPECT_EQ(back->GetMaxPt(), (XYZPt{4, 5, 6}));
    ASSERT_NE(back->GetCoordSys(), nullptr);
    EXPECT_TRUE(*back->GetCoordSys() == utm);
    EXPECT_EQ(back->GetEntityDesc(), desc.get());
    EXPECT_EQ(back->GetNextFeatureID(), 1); // restarted at 0 by the load
    EXPECT_EQ(back->GetRecordSchema(), Edition::SheetRecordSchema());
}

TEST(CSheetRecord, OlderSchemasFillWhatIsAbsent)
{
    struct Case
    {
        int schema;
        bool hasExtents;
        bool hasFlags;
        bool hasUniqueId;
    };
    // Each schema adds to the one before: 1 brings the extents and sheet type, 2 the Z and measure
    // flags, 3 the last id. Schema 4 has the same layout as 3 for a record without a measure.
    for (const Case& c : {Case{0, false, false, false}, Case{1, true, false, false}, Case{2, true, true, false},
                          Case{3, true, true, true}, Case{4, true, true, true}}) {
        SCOPED_TRACE(c.schema);
        // The record ends right after the last field its schema has, so a reader that expected one
        // more would run out of data and throw.
        ByteWriter w = RecordHead(c.schema, "/stored", "10-1-Wells");
        if (c.hasExtents) {
            w.I32(0);
            AddExtents(w, 1, 2, 3, 4, 5, 6);
            w.I32(stImage);
        }
        if (c.hasFlags)
            w.I32(7).I32(0); // any non-zero value is true
        if (c.hasUniqueId)
            w.I32(17);
        // stCADLine differs from the stored stImage, so the check below shows which of the two the
        // sheet kept.
        auto sheet = LoadSheet(w.Get(), "/now", nullptr, stCADLine);
        EXPECT_EQ(sheet->GetRecordSchema(), c.schema);
        EXPECT_EQ(sheet->GetSheetType(), c.hasExtents ? stImage : stCADLine);
        EXPECT_EQ(sheet->GetMinPt(), c.hasExtents ? (XYZPt{1, 2, 3}) : (XYZPt{DBL_MAX, DBL_MAX, DBL_MAX}));
        EXPECT_EQ(sheet->HasZ(), c.hasFlags);
        EXPECT_FALSE(sheet->HasMeasure());
        EXPECT_EQ(sheet->GetLastID(), c.hasUniqueId ? 17 : 0);
        EXPECT_TRUE(sheet->IsAOIIndependent());
        EXPECT_EQ(sheet->GetDataFolder(), "/now");
        EXPECT_TRUE(sheet->GetRecomputeAfterLoad());
    }
}

TEST(CSheetRecord, Schema3RenamesOldAnnotationGroupOnly)
{
    // Both rounds write the same fields and differ in the schema number alone, so that number must
    // decide whether the group is renamed.
    for (int schema : {3, 4}) {
        ByteWriter w = RecordHead(schema, "/f", "10-102-Annotation Object");
        w.I32(0);
        AddExtents(w, 0, 0, 0, 1, 1, 1);
        w.I32(0).I32(0).I32(0).I32(5);
        auto sheet = LoadSheet(w.Get());
        EXPECT_EQ(sheet->GetGroupName(), schema == 3 ? "2500-100-Annotation Circle" : "10-102-Annotation Object");
    }
    // Only the exact spelling is renamed.
    ByteWriter w = RecordHead(0, "/f", "10-102-annotation object");
    EXPECT_EQ(LoadSheet(w.Get())->GetGroupName(), "10-102-annotation object");
}

TEST(CSheetRecord, SmallestNormalMaximaBecomeEmpty)
{
    ByteWriter w = RecordHead(1, "/f", "g");
    w.I32(0);
    // DBL_MIN is the smallest positive normal double, not the most negative one. As a maximum it
    // is read as an empty extent and becomes -DBL_MAX, each coordinate on its own: the 0.0 for z
    // stays, and so do the minima.
    AddExtents(w, 1, 2, 3, DBL_MIN, DBL_MIN, 0.0);
    w.I32(0);
    auto sheet = LoadSheet(w.Get());
    EXPECT_EQ(sheet->GetMaxPt(), (XYZPt{-DBL_MAX, -DBL_MAX, 0.0}));
    EXPECT_EQ(sheet->GetMinPt(), (XYZPt{1, 2, 3}));
}

TEST(CSheetRecord, MeasureNameOnlyWithMeasure)
{
    CSheet sheet;
    sheet.Create("/d", "g", nullptr, stDefault);
    const size_t plain = StoreToBytes([&](CArchive& ar) { sheet.SerializeSheet(ar, nullptr, ""); }).size();
    ByteWriter w = RecordHead(5, "/d", "g");
    w.I32(0);
    AddExtents(w, 0, 0, 0, 0, 0, 0);
    // Apart from the measure flag and its empty name, these values equal those of the new sheet
    // above, so the two stored sizes can differ just by the name.
    w.I32(0).I32(0).I32(1).Str("").I32(0).I32(1);
    auto measured = LoadSheet(w.Get(), "/d");
    EXPECT_TRUE(measured->HasMeasure());
    const size_t withMeasure = StoreToBytes([&](CArchive& ar) { measured->SerializeSheet(ar, nullptr, ""); }).size();
    EXPECT_EQ(withMeasure, plain + 1); // the empty name is a length byte
}

TEST(CSheetRecord, NamesThatLeaveTheFolderAreMadePlain)
{
    // The cases cover a climb out of the folder, a backslash, a control character and the bare
    // parent folder name. Loading still succeeds and changes the name, so a layer file with such a
    // name stays readable.
    for (const char* bad : {"../../etc/passwd", "a\\b", "x\ny", ".."}) {
        SCOPED_TRACE(bad);
        ByteWriter w = RecordHead(0, "/f", bad);
        const CString name = LoadSheet(w.Get())->GetGroupName();
        EXPECT_EQ(name.Find('/'), -1);
        EXPECT_EQ(name.Find('\\'), -1);
        EXPECT_EQ(name.Find('\n'), -1);
        EXPECT_NE(name, "..");
    }
}

TEST(CSheetRecord, ShortRecordThrowsEndOfFile)
{
    ByteWriter w = RecordHead(5, "/f", "g");
    // The data stops after the first of the six extents, so reading the second one meets the end
    // of the archive in the middle of the record.
    w.I32(0).F64(1.0);
    CSheet sheet;
    try {
        LoadFromBytes(w.Get(), [&](CArchive& ar) { sheet.SerializeSheet(ar, nullptr, "/f"); });
        FAIL() << "no exception";
    } catch (CArchiveException* e) {
        EXPECT_EQ(e->m_cause, CArchiveException::endOfFile);
        // MFC throws archive exceptions by pointer, and the handler that ends them has to delete
        // them.
        e->Delete();
    }
}

TEST(CSheetRecord, EditionWritesItsSchema)
{
    EXPECT_EQ(CSheet::CurrentRecordSchema(), Edition::IsEarlier() ? 4 : 5);
}

// --- The document -----------------------------------------------------------------------------

namespace {

// A document that is no layer document: all a sheet asks of its document.
class StandInDocument final : public ISheetDocument
{
public:
    CEntityCorrections* GetEntityCorrections(DWORD) override { return nullptr; }
    COverPostingCorrections* GetPostingCorrections() const override { return nullptr; }
    CDisplayReferences* GetDisplayReferences() const override { return nullptr; }
    CMapEntityIDs* GetEntityIDs(const CSheet*) override { return nullptr; }
    long GetLowestDelID(DWORD groupId) override
    {
        // Each question is noted, so the test can see which group id was asked for and how often.
        asked.push_back(groupId);
        return lowest;
    }
    bool HasDeviatedWells() const override { return false; }
    CString GetLayerPath() const override { return "/d"; }
    CString GetDisplayName() const override { return "Stand-in"; }
    CDataConnection* GetDataConnection() override { return nullptr; }
    bool GetAOIExtents(CTExtents&) const override { return false; }
    void StoreChangedSheetSettings() override {}

    long lowest = 0;
    std::vector<DWORD> asked;
};

} // namespace

TEST(CSheet, LowestDeletedIdOnlyFallsToTheDocuments)
{
    const DWORD key = MakeEntityTypeKey(10, 1);
    auto desc = std::make_unique<CEntityDesc>(key, "Wells", "", mpPoint);
    CSheet made;
    made.Create("/d", "10-1-Wells", nullptr, stDefault);
    // Create takes no entity description, so the sheet is stored and loaded again to receive one.
    // Its type key is what UpdateLowestDelID passes to the document.
    auto sheet = LoadSheet(StoreToBytes([&](CArchive& ar) { made.SerializeSheet(ar, nullptr, "/d"); }), "/d", desc.get());

    StandInDocument document;
    sheet->SetDocument(&document);
    EXPECT_EQ(sheet->GetDocument(), &document);
    document.lowest = -7;
    sheet->UpdateLowestDelID();
    EXPECT_EQ(sheet->GetLowestDeletedID(), -7);
    document.lowest = -2; // a higher one leaves the sheet's as it is
    sheet->UpdateLowestDelID();
    EXPECT_EQ(sheet->GetLowestDeletedID(), -7);
    // The document was asked both times, with the key of the entity type, even though the second
    // answer changed nothing.
    EXPECT_EQ(document.asked, (std::vector<DWORD>{key, key}));

    sheet->SetDocument(nullptr);
    sheet->UpdateLowestDelID();
    EXPECT_EQ(document.asked.size(), 2u);
}

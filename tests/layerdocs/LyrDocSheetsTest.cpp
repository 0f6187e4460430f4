/*
 * Tests how a layer document stores and loads its sheet list, which follows the attribute section
 * in the layer file, and how it picks a class for each sheet. TestDoc builds groups straight in
 * the document's attributes, StoreLayer turns them into bytes in memory, and LoadLayer reads those
 * into a second document for comparison. Two guards swap entries of the runtime class table, which
 * the whole process shares, so a guard has to live as long as the loads that depend on it.
 * Edition::IsEarlier() decides which format version and sheet classes some tests expect.
 */
#include "layerdocs/LyrDoc.h"

#include "frame/Edition.h"
#include "sheets/AnnotationObjectSheet.h"
#include "sheets/ExternalSheet.h"
#include "sheets/GridSheet.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "support/ArchiveBytes.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace lyrdoc_sheets_test {

namespace {

// A sheet whose record always fails to read after its shared part.
class CRefusingSheet : public CSheet
{
    DECLARE_SERIAL(CRefusingSheet)
public:
    // Storing writes a normal record and returns 1. Loading reads the shared part and then returns
    // 0, so the failure comes after bytes have been consumed, not at the start of the record.
    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override
    {
        CSheet::SerializeSheet(ar, desc, folder);
        return ar.IsStoring() ? 1 : 0;
    }
};
IMPLEMENT_SERIAL(CRefusingSheet, CSheet, 1)

// The refusing sheet under the name of the ArcSDE sheet, whose records start with a part of their
// own: the loader takes it for that class (a class both editions have).
extern CRuntimeClass g_RefusingSde;
class CRefusingSdeSheet : public CRefusingSheet
{
public:
    static CObject* CreateObject() { return new CRefusingSdeSheet; }
    // Returns the hand-built class, so an archive stores these sheets under the name "CSDESheet"
    // and not under their C++ type.
    CRuntimeClass* GetRuntimeClass() const override { return &g_RefusingSde; }
};
// Written out by hand because the registered name differs from the C++ class name. The base given
// is CSheet, so the refusing class in between does not show in the class chain.
CRuntimeClass g_RefusingSde{"CSDESheet", static_cast<int>(sizeof(CRefusingSdeSheet)), 1,
                             &CRefusingSdeSheet::CreateObject, RUNTIME_CLASS(CSheet)};

/// Puts the refusing sheet in the place of the library's for the life of the guard.
class ScopedRefusingSde
{
public:
    // Replace hands back the entry it displaced, which the destructor needs to undo the swap.
    ScopedRefusingSde() : m_previous(CRuntimeClass::Replace(&g_RefusingSde)) {}
    ~ScopedRefusingSde()
    {
        // The entry is put back only if there was one; a leftover replacement would reach every
        // later test in the process.
        if (m_previous)
            CRuntimeClass::Replace(m_previous);
    }
    // A copied guard would restore the entry twice, the first time while the other guard is still
    // in use.
    ScopedRefusingSde(const ScopedRefusingSde&) = delete;
    ScopedRefusingSde& operator=(const ScopedRefusingSde&) = delete;

private:
    CRuntimeClass* m_previous;
};

// The ArcGIS sheet's name with no class behind it, as in a library built without that sheet.
CRuntimeClass g_AbsentArcObjectsSheet{"CArcObjectsSheet", static_cast<int>(sizeof(CSheet)), 1, nullptr,
                                      RUNTIME_CLASS(CSheet)};

/// Takes the ArcGIS sheet out of the library for the life of the guard.
class ScopedAbsentArcObjectsSheet
{
public:
    // The replacement has the name but no function to create an object, so a lookup by name finds
    // a class that cannot be made.
    ScopedAbsentArcObjectsSheet() : m_previous(CRuntimeClass::Replace(&g_AbsentArcObjectsSheet)) {}
    ~ScopedAbsentArcObjectsSheet()
    {
        if (m_previous)
            CRuntimeClass::Replace(m_previous);
    }
    ScopedAbsentArcObjectsSheet(const ScopedAbsentArcObjectsSheet&) = delete;
    ScopedAbsentArcObjectsSheet& operator=(const ScopedAbsentArcObjectsSheet&) = delete;

private:
    CRuntimeClass* m_previous;
};

// Exposes the document's protected members to the tests.
class TestDoc : public CLyrDoc
{
public:
    // The default folder need not exist: most tests archive to memory and use the path only as
    // text.
    TestDoc() { SetFolder("/layers/L/"); }
    // The folder has to end in a slash, since the file name is joined straight onto it:
    // "/layers/L/" gives "/layers/L/Layer.vsl". The same folder serves for both folder paths.
    void SetFolder(const std::string& folder)
    {
        m_Attributes.SetPaths((folder + "Layer.vsl").c_str(), folder.c_str(), folder.c_str());
    }

    using CLyrDoc::CreateSheetObject;
    using CLyrDoc::SerializeSheets;
    using CLyrDoc::SetQuietLoad;
    using CLyrDoc::SheetClassName;

    // Puts the group directly into the attribute list, past CreateObjectGroup and its checks, so
    // no files or access level are needed. The group has no sheet until GiveSheets runs or a test
    // sets one.
    CObjectGroupData* AddGroup(const char* name, WORD major, WORD minor, SheetType type = stDefault)
    {
        auto* group = new CObjectGroupData;
        group->SetGroupName(name);
        group->SetSheetType(type);
        CEntityDesc desc(MakeEntityTypeKey(major, minor), name, "", mpPoint);
        group->SetEntityDesc(&desc, FALSE);
        m_Attributes.GetObjectGroups().AddTail(group);
        return group;
    }
    // Gives a new sheet to each group that is in the list at the time of the call; a group added
    // later stays without one.
    void GiveSheets()
    {
        CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
        for (POSITION pos = groups.GetHeadPosition(); pos;) {
            CObjectGroupData* group = groups.GetNext(pos);
            // The class comes from the document's own factory, so a class swapped in by a guard
            // has to be in place before this runs.
            CSheet* sheet = CreateSheetObject(group->GetEntityTypeKey(), group->GetSheetType(), true, nullptr);
            sheet->Create("/data", group->GetGroupName(), nullptr, group->GetSheetType());
            group->SetSheet(sheet);
        }
    }
    void SetLevel(mpLayerAccess level) { m_nLevel = level; }
};

// The layer file: attribute section, then the sheet list.
Bytes StoreLayer(TestDoc& doc, const char* path = "/layers/L/Layer.vsl")
{
    return StoreToBytes(
        [&](CArchive& ar) {
            // The attributes go first because they carry the groups; the sheet list that follows
            // is matched to them, and LoadLayer reads in the same order.
            doc.GetAttributes().Store(ar);
            EXPECT_EQ(doc.SerializeSheets(ar), 1);
        },
        path);
}

int LoadLayer(TestDoc& doc, const Bytes& bytes, const char* path = "/layers/L/Layer.vsl")
{
    // -1 means the loading callback never got to its result, which keeps that case apart from 0
    // for a failed record and 1 for success. Exceptions pass through to the test.
    int result = -1;
    LoadFromBytes(
        bytes,
        [&](CArchive& ar) {
            doc.GetAttributes().Load(ar, pfAll);
            result = doc.SerializeSheets(ar);
        },
        path);
    return result;
}

} // namespace

// An empty document shows the fixed frame of the list: 8 bytes of tag and version, then the status
// record if the version has one.
TEST(CLyrDoc, SheetListStartsWithTagAndVersion)
{
    TestDoc doc;
    const Bytes bytes = StoreToBytes([&](CArchive& ar) { EXPECT_EQ(doc.SerializeSheets(ar), 1); });
    const Bytes head(bytes.begin(), bytes.begin() + 8);
    // The tag 0xBEEFBEEF is stored low byte first, as EF BE EF BE. The version is 2 in the earlier
    // edition and 3 otherwise.
    if (Edition::IsEarlier())
        EXPECT_EQ(head, (Bytes{0xEF, 0xBE, 0xEF, 0xBE, 0x02, 0x00, 0x00, 0x00}));
    else
        EXPECT_EQ(head, (Bytes{0xEF, 0xBE, 0xEF, 0xBE, 0x03, 0x00, 0x00, 0x00}));
    // Then only the read-only status (reserved, flag, two empty strings, a zero time), which
    // lists before version 3 do not carry.
    ByteWriter status;
    if (!Edition::IsEarlier())
        status.U32(0).U8(0).Str("").Str("").I64(0);
    // For the earlier edition the expected rest is empty, so the list has to end right after byte
    // 8.
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()), status.Get());
}

TEST(CLyrDoc, StoreAndLoadKeepsGroupsWithTheirSheets)
{
    TestDoc doc;
    doc.AddGroup("10-1-Wells", 10, 1);
    doc.AddGroup("20-2-Faults", 20, 2);
    doc.GiveSheets();
    const Bytes bytes = StoreLayer(doc);

    TestDoc back;
    EXPECT_EQ(LoadLayer(back, bytes), 1);
    const CLayerAttributes& attributes = back.GetAttributes();
    ASSERT_EQ(attributes.GetObjectGroupCount(), 2);
    for (WORD i = 0; i < 2; ++i) {
        const CObjectGroupData* group = attributes.GetObjectGroup(i);
        ASSERT_NE(group->GetSheet(), nullptr);
        EXPECT_EQ(group->GetSheetName(), group->GetGroupName());
        // The sheet has to point at the document that loaded it, not at the one that stored it.
        EXPECT_EQ(group->GetSheet()->GetDocument(), &back);
        // Compares pointers: the sheet and its group share one description object.
        EXPECT_EQ(group->GetSheet()->GetEntityDesc(), group->GetEntityDesc());
        // GiveSheets created the sheets on "/data", so this shows that loading moves them to the
        // data path of the layer.
        EXPECT_EQ(group->GetSheet()->GetDataFolder(), attributes.GetDataPath());
    }
    EXPECT_TRUE(back.GetDroppedGroups().empty());
    EXPECT_FALSE(back.GetReadOnlyStatus().IsReadOnly());
}

// The connection settings travel with the entity description, and the password is left out when
// they are stored.
TEST(CLyrDoc, ArcSDEGroupKeepsItsServerButNeverThePassword)
{
    TestDoc doc;
    CObjectGroupData* group = doc.AddGroup("sde.WELLS", 10, 1, stSDE);
    CSDEConnectionInfo settings;
    settings.SetServer("sde91:gis1");
    settings.SetInstance("5151");
    settings.SetUser("scott");
    settings.SetPassword("tiger-secret");
    // Set on the group's own description before the sheets are made and the layer is stored.
    group->GetEntityDesc()->SetSDEConnectionInfo(&settings);
    doc.GiveSheets();
    const Bytes bytes = StoreLayer(doc);
    // The bytes are searched as one string built from iterators, so zero bytes do not cut the
    // search short.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("tiger-secret"), std::string::npos);

    TestDoc back;
    EXPECT_EQ(LoadLayer(back, bytes), 1);
    ASSERT_EQ(back.GetAttributes().GetObjectGroupCount(), 1);
    const CObjectGroupData* loaded = back.GetAttributes().GetObjectGroup(WORD{0});
    ASSERT_NE(loaded->GetEntityDesc(), nullptr);
    const CSDEConnectionInfo* read = loaded->GetEntityDesc()->GetSDEConnectionInfo();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetServer(), "sde91:gis1");
    EXPECT_EQ(read->GetUser(), "scott");
    // The field comes back empty, so a loaded group has no password to connect with.
    EXPECT_EQ(read->GetPassword(), "");
    ASSERT_NE(loaded->GetSheet(), nullptr);
    EXPECT_STREQ(loaded->GetSheet()->GetRuntimeClass()->m_lpszClassName, "CSDESheet");
}

TEST(CLyrDoc, GroupWithoutSheetStillWritesItsRecord)
{
    TestDoc doc;
    doc.AddGroup("10-1-Wells", 10, 1);
    doc.AddGroup("20-2-Faults", 20, 2); // never given a sheet
    doc.GiveSheets();
    // Added after GiveSheets, so this is the one group without a sheet when the layer is stored.
    doc.AddGroup("30-3-Tops", 30, 3);
    const Bytes bytes = StoreLayer(doc);
    TestDoc back;
    EXPECT_EQ(LoadLayer(back, bytes), 1);
    ASSERT_EQ(back.GetAttributes().GetObjectGroupCount(), 3);
    EXPECT_EQ(back.GetAttributes().GetObjectGroup(WORD(2))->GetSheetName(), "30-3-Tops");
    // The status record follows the sheet records. Had the third group written nothing, the
    // reading would be out of step by here.
    EXPECT_FALSE(back.GetReadOnlyStatus().IsReadOnly());
}

TEST(CLyrDoc, ReadOnlyStatusTravelsInVersion3Only)
{
    ByteWriter list;
    // Tag, version 3, the reserved value, then flag, user, reason and time. The flag is 7 and not
    // 1, so any nonzero value has to count as read-only.
    list.U32(0xBEEFBEEF).U32(3).U32(0).U8(7).Str("ann").Str("audit").I64(1700000000);
    TestDoc doc;
    LoadFromBytes(list.Get(), [&](CArchive& ar) { EXPECT_EQ(doc.SerializeSheets(ar), 1); });
    EXPECT_TRUE(doc.GetReadOnlyStatus().IsReadOnly());
    EXPECT_EQ(doc.GetReadOnlyStatus().GetUser(), "ann");
    EXPECT_EQ(doc.GetReadOnlyStatus().GetReason(), "audit");
    EXPECT_EQ(doc.GetReadOnlyStatus().GetDate().GetTime(), 1700000000);

    // Version 2 has no status record: the trailing bytes are not read.
    ByteWriter v2;
    v2.U32(0xBEEFBEEF).U32(2);
    TestDoc second;
    // Set beforehand so that the check below proves that loading a version 2 list resets the mark
    // instead of leaving it untouched.
    second.GetEntityCorrectionsMap().SetRead(true);
    LoadFromBytes(v2.Get(), [&](CArchive& ar) { EXPECT_EQ(second.SerializeSheets(ar), 1); });
    EXPECT_FALSE(second.GetReadOnlyStatus().IsReadOnly());
    EXPECT_FALSE(second.GetEntityCorrectionsMap().IsRead());
}

TEST(CLyrDoc, Version1ReadsInlineCorrections)
{
    ByteWriter v1;
    v1.U32(0xBEEFBEEF).U32(1).U32(1).U32(0);
    TestDoc doc;
    LoadFromBytes(v1.Get(), [&](CArchive& ar) { EXPECT_EQ(doc.SerializeSheets(ar), 1); });
    // Version 1 marks the corrections as read even though there are none, while a version 2 list
    // leaves the mark off.
    EXPECT_TRUE(doc.GetEntityCorrectionsMap().IsRead());
    EXPECT_EQ(doc.GetEntityCorrectionsMap().GetCount(), 0);
}

// The sheet type is considered before the entity key: key 2500-104 gives an annotation sheet under
// the default types but an external sheet under stExternal. An unknown type such as 42 falls back
// to CSheet.
TEST(CLyrDoc, SheetClassChoice)
{
    struct Case
    {
        DWORD key;
        SheetType type;
        const char* expected;
    };
    const Case cases[] = {
        {MakeEntityTypeKey(2500, 103), stDefault, "CSheet"},
        {MakeEntityTypeKey(2500, 104), stDefault, "CAnnotationObjectSheet"},
        {MakeEntityTypeKey(2500, 104), stDefaultAlt, "CAnnotationObjectSheet"},
        {MakeEntityTypeKey(2000, 101), stDefault, "CPostedImageSheet"},
        {MakeEntityTypeKey(20, 400), stDefault, "CGridSheet"},
        {MakeEntityTypeKey(2100, 100), stDefault, "CGridSheet"},
        {MakeEntityTypeKey(2500, 104), stExternal, "CExternalSheet"},
        {0, stImage, "CImageSheet"},
        {0, stCADText, "CCADTextSheet"},
        {0, stSDE, "CSDESheet"},
        {0, stArcObjects, "CArcObjectsSheet"},
        {0, static_cast<SheetType>(42), "CSheet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(TestDoc::SheetClassName(c.key, c.type), c.expected);
    }
    TestDoc doc;
    std::unique_ptr<CSheet> sheet(doc.CreateSheetObject(MakeEntityTypeKey(2500, 103), stDefault, false, nullptr));
    // The third argument of the factory comes back as IsAOIIndependent.
    EXPECT_FALSE(sheet->IsAOIIndependent());
    EXPECT_EQ(sheet->GetDocument(), &doc);
}

TEST(CLyrDoc, RecordOfMissingPrefixedClassFailsTheLoad)
{
    // An ArcGIS sheet's record starts with a part of its own that a plain sheet cannot read.
    TestDoc doc;
    doc.AddGroup("10-105-ArcGIS", 10, 105, stArcObjects);
    // A plain sheet is set by hand under the ArcGIS sheet type, past the factory, so that the
    // group has a record to store.
    CSheet* sheet = new CSheet;
    sheet->Create("/data", "10-105-ArcGIS", nullptr, stArcObjects);
    doc.GetAttributes().GetObjectGroup(WORD(0))->SetSheet(sheet);
    const Bytes bytes = StoreLayer(doc);
    // The class is taken away only after storing, so the bytes are written normally and just the
    // load meets the gap.
    ScopedAbsentArcObjectsSheet absent;
    TestDoc back;
    try {
        LoadLayer(back, bytes);
        FAIL() << "no exception";
    } catch (CArchiveException* e) {
        EXPECT_EQ(e->m_cause, CArchiveException::badClass);
        // An MFC exception caught by pointer has to be released with Delete, or it leaks.
        e->Delete();
    }
    EXPECT_EQ(back.GetAttributes().GetObjectGroupCount(), 1); // nothing lost from memory
}

// One unreadable record costs its own group and nothing more: the groups around it load, the file
// as read is kept beside the layer, and the user gets one message.
TEST(CLyrDoc, FailedRecordDropsGroupButKeepsTheFile)
{
    // Groups of sheet type 8 get the class registered as "CSDESheet"; the test puts one there
    // whose records never read back.
    ScopedRefusingSde refusing;

    ScopedTempFolder temp;
    const std::string layerFile = temp / "Layer.vsl";
    TestDoc doc;
    doc.SetFolder(temp.String() + "/");
    doc.AddGroup("10-1-Wells", 10, 1);
    // The refused group stands in the middle, so finding "30-3-Tops" afterwards proves that
    // reading resumes at the right place behind the failed record.
    doc.AddGroup("20-400-Grid", 20, 400, stSDE);
    doc.AddGroup("30-3-Tops", 30, 3);
    doc.GiveSheets();
    const Bytes bytes = StoreLayer(doc, layerFile.c_str());
    // The layer has to exist on disk here, because the kept copy is made from the file. The
    // unnamed stream closes with the statement, before the load.
    std::ofstream(layerFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    ScopedScriptedUI ui;
    TestDoc back;
    // 0 reports that something was dropped, although the other two groups are usable.
    EXPECT_EQ(LoadLayer(back, bytes, layerFile.c_str()), 0);
    ASSERT_EQ(back.GetAttributes().GetObjectGroupCount(), 2);
    EXPECT_EQ(back.GetAttributes().GetObjectGroup(WORD(0))->GetGroupName(), "10-1-Wells");
    EXPECT_EQ(back.GetAttributes().GetObjectGroup(WORD(1))->GetGroupName(), "30-3-Tops");
    ASSERT_EQ(back.GetDroppedGroups().size(), 1u);
    EXPECT_EQ(back.GetDroppedGroups()[0], "20-400-Grid");
    // Dropping a group while loading does not count as a change to the document.
    EXPECT_FALSE(back.IsModified());

    // The layer file as read is kept beside it, and the user is told where.
    EXPECT_EQ(back.GetKeptLayerFile(), (layerFile + ".kept").c_str());
    std::ifstream kept(layerFile + ".kept", std::ios::binary);
    const Bytes keptBytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(keptBytes, bytes);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_NE(ui.Shown()[0].text.Find("20-400-Grid"), -1);
    EXPECT_NE(ui.Shown()[0].text.Find(".kept"), -1);

    // A second load of the same file keeps a second copy; the first is never overwritten.
    TestDoc again;
    // Quiet loading holds back the message but not the copy, as the next two checks show.
    again.SetQuietLoad(true);
    LoadLayer(again, bytes, layerFile.c_str());
    EXPECT_EQ(again.GetKeptLayerFile(), (layerFile + ".kept2").c_str());
    EXPECT_EQ(ui.Shown().size(), 1u); // quiet

    // Storing the document stays possible: the dropped group lives on in the kept copy.
    StoreLayer(back, layerFile.c_str());
}

// With no copy to fall back on, storing would lose the dropped group for good, so the document
// throws instead of writing the sheet list.
TEST(CLyrDoc, NoKeptCopyRefusesTheStore)
{
    ScopedRefusingSde refusing;

    TestDoc doc;
    doc.AddGroup("20-400-Grid", 20, 400, stSDE);
    doc.GiveSheets();
    const Bytes bytes = StoreLayer(doc);

    // Read from memory: there is no file to keep, so the document refuses to store.
    ScopedScriptedUI ui;
    TestDoc back;
    // The null path means the archive has no file behind it, so there is nothing to copy.
    EXPECT_EQ(LoadLayer(back, bytes, nullptr), 0);
    EXPECT_TRUE(back.GetKeptLayerFile().IsEmpty());
    // The text is checked because the user has to learn about the refusal on loading, before
    // trying to save.
    EXPECT_EQ(ui.CountContaining("will not be saved"), 1u);
    try {
        StoreToBytes([&](CArchive& ar) { back.SerializeSheets(ar); });
        FAIL() << "the store went through";
    } catch (CArchiveException* e) {
        EXPECT_EQ(e->m_cause, CArchiveException::genericException);
        e->Delete();
    }
}

TEST(CLyrDoc, FactoryGivesAnnotationSheetsTheStoreAndGridsTheirKind)
{
    TestDoc doc;
    // Minor 103 is left out on purpose: key 2500-103 gets a plain sheet, as the test of class
    // choice shows.
    for (const WORD minor : {100, 101, 102, 104, 106, 107}) {
        std::unique_ptr<CSheet> sheet(doc.CreateSheetObject(MakeEntityTypeKey(2500, minor), stDefault, true, nullptr));
        auto* annotations = dynamic_cast<CAnnotationObjectSheet*>(sheet.get());
        ASSERT_NE(annotations, nullptr) << minor;
        // Each annotation sheet gets the document's own interface, the same pointer and not one
        // per sheet.
        EXPECT_EQ(annotations->GetSDOInterface(), doc.GetSDOInterface());
        EXPECT_NE(annotations->GetSDOInterface(), nullptr);
    }
    std::unique_ptr<CSheet> mesh(doc.CreateSheetObject(MakeEntityTypeKey(20, 400), stDefault, true, nullptr));
    std::unique_ptr<CSheet> survey(doc.CreateSheetObject(MakeEntityTypeKey(2100, 100), stDefaultAlt, true, nullptr));
    std::unique_ptr<CSheet> external(doc.CreateSheetObject(MakeEntityTypeKey(10, 1), stExternal, false, nullptr));
    ASSERT_NE(dynamic_cast<CGridSheet*>(mesh.get()), nullptr);
    ASSERT_NE(dynamic_cast<CGridSheet*>(survey.get()), nullptr);
    // Both keys give a CGridSheet and only the mesh flag tells them apart: set for 20-400, clear
    // for 2100-100. The second also shows that stDefaultAlt leads to the same class.
    EXPECT_TRUE(static_cast<CGridSheet*>(mesh.get())->IsGridMesh());
    EXPECT_FALSE(static_cast<CGridSheet*>(survey.get())->IsGridMesh());
    EXPECT_EQ(survey->GetDocument(), &doc);
    EXPECT_NE(dynamic_cast<CExternalSheet*>(external.get()), nullptr);
    EXPECT_FALSE(external->IsAOIIndependent());
}

// Runs each sheet type through the factory, group creation, loading and storing. The current
// edition supports all four steps; the earlier one falls back to a plain sheet in the factory and
// refuses the others.
TEST(CLyrDoc, PiesDrainageEllipsesAndArcGISGroupsAreTheCurrentEditionsOnly)
{
    struct Case
    {
        SheetType type;
        WORD minor;
        const char* className;
    };
    const Case cases[] = {
        {stPies, 103, "CPiesSheet"},
        {stDrainageEllipses, 104, "CDrainageEllipseSheet"},
        {stArcObjects, 105, "CArcObjectsSheet"},
    };
    const bool current = !Edition::IsEarlier();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(CLyrDoc::EditionHasSheetType(c.type), current);
        const DWORD key = MakeEntityTypeKey(10, c.minor);

        // The factory: the edition's own class, or a plain sheet.
        TestDoc doc;
        std::unique_ptr<CSheet> made(doc.CreateSheetObject(key, c.type, true, nullptr));
        EXPECT_STREQ(made->GetRuntimeClass()->m_lpszClassName, current ? c.className : "CSheet");

        // Making such a group is refused with a word to the user, before anything is made.
        {
            // The scripted UI lives in this block only, so its count covers the single call below
            // and starts afresh for each case.
            ScopedScriptedUI ui;
            CEntityDesc desc(key, "Group", "", mpPoint);
            if (!current) {
                EXPECT_EQ(doc.CreateObjectGroup(c.type, &desc, "Group", 1, true), 0);
            }
            EXPECT_EQ(ui.CountContaining("This edition of the library cannot make object groups of this kind"),
                      current ? 0u : 1u);
        }

        // A layer file holding such a group, as the current edition writes it: the earlier
        // edition refuses to load it and keeps what it had in memory.
        CRuntimeClass* runtimeClass = CRuntimeClass::FromName(c.className);
        ASSERT_NE(runtimeClass, nullptr);
        CObjectGroupData* group = doc.AddGroup("10-Special", 10, c.minor, c.type);
        // Made through the class table and not the factory, because the earlier edition's factory
        // would give a plain sheet and the bytes would not be those of the current edition.
        auto* sheet = static_cast<CSheet*>(runtimeClass->CreateObject());
        sheet->Create("/data", "10-Special", nullptr, c.type);
        group->SetSheet(sheet);
        const Bytes bytes = StoreLayer(doc);
        TestDoc back;
        if (current) {
            EXPECT_EQ(LoadLayer(back, bytes), 1);
            ASSERT_EQ(back.GetAttributes().GetObjectGroupCount(), 1);
            EXPECT_STREQ(back.GetAttributes().GetObjectGroup(WORD(0))->GetSheet()->GetRuntimeClass()->m_lpszClassName,
                         c.className);
        } else {
            try {
                LoadLayer(back, bytes);
                // Unlike FAIL, ADD_FAILURE does not leave the test, so the remaining sheet types
                // are still checked.
                ADD_FAILURE() << "no exception";
            } catch (CArchiveException* e) {
                EXPECT_EQ(e->m_cause, CArchiveException::badClass);
                e->Delete();
            }
            // The attributes were loaded before the sheet list was refused, so the group stays in
            // memory.
            EXPECT_EQ(back.GetAttributes().GetObjectGroupCount(), 1);

            // Nor does it write such a group as a plain sheet.
            TestDoc sheetless;
            // With no sheet on the group, the store would have to make one itself; the earlier
            // edition throws badClass there. The group stored above had a sheet of the right class
            // and went through.
            sheetless.AddGroup("10-Special", 10, c.minor, c.type);
            try {
                StoreToBytes([&](CArchive& ar) { sheetless.SerializeSheets(ar); });
                ADD_FAILURE() << "no exception";
            } catch (CArchiveException* e) {
                EXPECT_EQ(e->m_cause, CArchiveException::badClass);
                e->Delete();
            }
        }
    }
}

} // namespace lyrdoc_sheets_test

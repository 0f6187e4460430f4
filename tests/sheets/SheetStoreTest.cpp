// The shapefile store of a plain sheet on real folders: names, creation, each access mode,
// the exclusive append writer, deletion, the recomputation after a load and the ArcSDE driver
// upgrade.
#include "SheetFixture.h"

#include "formats/DataMgr.h"
#include "formats/FastShapeFile.h"
#include "layerdocs/PlainFileName.h"
#include "sheets/SDEDriverUpgrade.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "sheets/SheetAccessException.h"
#include "support/ForkedRun.h"
#include "support/ScriptedUI.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <fstream>

namespace {

// Creates the file or replaces its content. The default single byte is enough where a test checks
// just for the file's presence.
void Touch(const std::string& path, const std::string& content = "x")
{
    std::ofstream(path) << content;
}

} // namespace

TEST(CSheet, ObjectGroupNameIsClassTypeAndNameMadeValid)
{
    struct Case
    {
        WORD major, minor;
        const char* name;
        const char* expected;
    };
    // The expected names show the rule: both numbers in decimal, up to the WORD limit of 65535,
    // then the name with an underscore for each dot, slash, reserved file name character and
    // control character. Blanks stay, so "Pt. Data" becomes "Pt_ Data".
    const Case cases[] = {
        {10, 7, "A.B/C", "10-7-A_B_C"},
        {2500, 100, "Annotation Circle", "2500-100-Annotation Circle"},
        {20, 1, "Pt. Data", "20-1-Pt_ Data"},
        {65535, 65535, "a\\b:c*d?e\"f<g>h|i", "65535-65535-a_b_c_d_e_f_g_h_i"},
        {10, 8, "Tab\there\x7f\n", "10-8-Tab_here__"},
    };
    CSheet sheet;
    for (const Case& c : cases) {
        const CEntityDesc desc(MakeEntityTypeKey(c.major, c.minor), c.name, "", 0);
        // The last argument has no effect on the result when a description is given.
        const CString made = sheet.MakeObjectGroupName(stDefault, &desc, "ignored");
        EXPECT_EQ(made, c.expected) << c.name;
        // Reading the layer file back keeps the name as it was made.
        EXPECT_EQ(MakePlainFileName(made), made) << c.name;
    }
    // Without a description there is no class and type to build from, so the result is empty even
    // though a name is passed.
    EXPECT_TRUE(sheet.MakeObjectGroupName(stDefault, nullptr, "x").IsEmpty());
}

TEST(CSheet, CreateFilesMakesTheSetWithTheSystemFields)
{
    // With false the fixture creates the set but leaves the sheet closed, so the test opens it in
    // the mode it needs.
    TestGroup group(MakeEntityTypeKey(20, 113), false);
    for (const char* extension : {".shp", ".shx", ".dbf"})
        EXPECT_TRUE(group.Exists(extension)) << extension;
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    CMoTableDesc table(group.sheet.Records()->GetTableDesc(), TRUE);
    std::vector<std::string> names;
    for (short i = 0; i < table.GetFieldCount(); ++i)
        names.push_back(std::string(table.GetFieldName(i)));
    // The vectors are compared in order, so this fixes the positions of the fields as well as
    // their names. Index 4, whose type is checked next, is Area.
    const std::vector<std::string> expected = {"UniqueId", "TypeId", "Override", "CustomClr", "Area", "IsPartial"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(table.GetFieldType(4), 5);
}

TEST(CSheet, CreateFilesRefusesAnExistingSetAndLeavesItAlone)
{
    TestGroup group(MakeEntityTypeKey(10, 1));
    group.AddPoint(1, 2, 1);
    // Closing first makes the size taken below the final one on disk. A later difference could
    // then come just from the refused creation.
    group.sheet.CloseFiles();
    const auto size = std::filesystem::file_size(group.File(".dbf"));

    ScopedScriptedUI ui;
    TestSheet second;
    second.SetDocument(&group.doc);
    // The second sheet gets the same folder and name as the first, so its CreateFiles meets files
    // that already exist.
    second.Create(group.folder.String().c_str(), group.name, nullptr, stDefault);
    EXPECT_FALSE(second.CreateFiles(group.desc.get()));
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Entity Creation Problem");
    EXPECT_NE(std::string(ui.Shown()[0].text).find("Entity: '10-1-Point'"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(group.File(".dbf")), size);
}

TEST(CSheet, EachModeOnARealFolder)
{
    TestGroup group(MakeEntityTypeKey(10, 1), false);
    CSheet& sheet = group.sheet;
    EXPECT_EQ(sheet.GetSheetAccess(), mpSheetNone);

    ASSERT_TRUE(sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(sheet.GetSheetAccess(), mpSheetRead);
    EXPECT_EQ(sheet.GetWriteMode(), mpSheetRead);
    EXPECT_NE(group.sheet.Records(), nullptr);
    EXPECT_TRUE(sheet.AccessFiles(mpSheetRead, nullptr)); // the same mode again changes nothing

    // The mode changes straight from read to write, with no step through mpSheetNone by the
    // caller.
    ASSERT_TRUE(sheet.AccessFiles(mpSheetWrite, nullptr));
    EXPECT_EQ(sheet.GetSheetAccess(), mpSheetWrite);
    group.AddPoint(5, 6, 1);
    group.Flush();
    EXPECT_EQ(sheet.GetObjectCount(), 1);

    ASSERT_TRUE(sheet.AccessFiles(mpSheetExclusive, nullptr));
    EXPECT_EQ(sheet.GetSheetAccess(), mpSheetExclusive);
    EXPECT_EQ(sheet.GetWriteMode(), mpSheetExclusive);
    // The count follows the exclusive opens still in force: 1 here, and back to 0 once the sheet
    // returns to write mode.
    EXPECT_EQ(sheet.GetExclusiveOpenCount(), 1);
    EXPECT_EQ(group.sheet.Records(), nullptr); // the map objects let go of the files
    ASSERT_TRUE(group.sheet.HasWriter());
    // One x, y, z triple for one point, appended through the writer and not through the record
    // set, which is closed in this mode.
    const double xyz[] = {7.0, 8.0, 0.0};
    ASSERT_TRUE(group.sheet.Writer()->WritePoints(xyz, 1, nullptr, nullptr)) << group.sheet.Writer()->GetLastError();

    // Leaving exclusive mode closes the writer and reopens the record set. The count of 2 is the
    // point added by record plus the one appended by the writer, so the reopened set sees both.
    ASSERT_TRUE(sheet.AccessFiles(mpSheetWrite, nullptr));
    EXPECT_FALSE(group.sheet.HasWriter());
    EXPECT_EQ(sheet.GetExclusiveOpenCount(), 0);
    EXPECT_EQ(sheet.GetObjectCount(), 2);

    ASSERT_TRUE(sheet.AccessFiles(mpSheetNone, nullptr));
    EXPECT_EQ(sheet.GetSheetAccess(), mpSheetNone);
    EXPECT_EQ(group.sheet.Records(), nullptr);
    // A closed sheet answers -1, which keeps it apart from an open set with no records.
    EXPECT_EQ(sheet.GetObjectCount(), -1);
}

TEST(CSheet, LeavingExclusiveModeRenewsTheIndexOnlyAfterAppends)
{
    TestGroup group(MakeEntityTypeKey(10, 1));
    group.AddPoint(1, 1, 1);
    group.Flush();
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetExclusive, nullptr));
    // The placeholders are made after exclusive mode has begun, so what happens to them is decided
    // on the way out. Nothing is appended in this first round, and both must survive.
    Touch(group.File(".sbn"));
    Touch(group.File(".sbx"));
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetWrite, nullptr));
    EXPECT_TRUE(group.Exists(".sbn"));
    EXPECT_TRUE(group.Exists(".sbx"));

    // The second round appends one point. The old index files no longer cover the set, so they
    // have to go, here on the way to read mode where the first round went to write mode.
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetExclusive, nullptr));
    const double xyz[] = {2.0, 2.0, 0.0};
    ASSERT_TRUE(group.sheet.Writer()->WritePoints(xyz, 1, nullptr, nullptr)) << group.sheet.Writer()->GetLastError();
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_FALSE(group.Exists(".sbn"));
    EXPECT_FALSE(group.Exists(".sbx"));
    EXPECT_TRUE(group.Exists(".qix")); // the index this platform builds in their place
}

// Leaving exclusive mode straight for closed files, with the writer closed there or by the
// document before, still indexes what was appended: the set's next reader finds a spatial index
// that holds the new record.
TEST(CSheet, AppendsAreIndexedWhenExclusiveModeEndsInAClose)
{
    // The two rounds differ in who closes the writer. In the second it is already gone when
    // AccessFiles runs, so the knowledge that something was appended has to outlive the writer.
    for (const bool documentClosesWriter : {false, true}) {
        SCOPED_TRACE(documentClosesWriter ? "writer closed by the document" : "writer closed by the sheet");
        TestGroup group(MakeEntityTypeKey(10, 1));
        group.AddPoint(1, 1, 1);
        group.Flush();
        ASSERT_TRUE(group.sheet.AccessFiles(mpSheetExclusive, nullptr));
        // The new point lies far from the first one at (1, 1), so a filter rectangle can pick out
        // either record alone.
        const double xyz[] = {200.0, 300.0, 0.0};
        ASSERT_TRUE(group.sheet.Writer()->WritePoints(xyz, 1, nullptr, nullptr)) << group.sheet.Writer()->GetLastError();
        if (documentClosesWriter)
            group.sheet.CloseFastShapeFile();
        ASSERT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
        ASSERT_TRUE(group.Exists(".qix"));

        // GDAL opens the set directly, so the check depends on the files on disk and not on
        // anything the sheet still holds in memory.
        GDALDatasetUniquePtr set(GDALDataset::Open(group.File(".shp").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        ASSERT_TRUE(set);
        OGRLayer* layer = set->GetLayer(0);
        // A filtered read can go through the .qix file, and an index without the new record would
        // give 0 here. The second rectangle shows that the older record is still found too.
        layer->SetSpatialFilterRect(199.0, 299.0, 201.0, 301.0);
        EXPECT_EQ(layer->GetFeatureCount(TRUE), 1);
        layer->SetSpatialFilterRect(0.0, 0.0, 2.0, 2.0);
        EXPECT_EQ(layer->GetFeatureCount(TRUE), 1);
    }
}

TEST(CSheet, OpeningFinishesWhatAReprojectionCutShortLeftBehind)
{
    TestGroup group(MakeEntityTypeKey(10, 1), false);
    // A run killed before its commit: its new files are removed, the set stays as it was.
    const std::string base = std::string(group.name) + ".~reproject0badf00d";
    // The leftovers carry the group's name followed by a marker, and no sign of a commit is
    // written with them. Opening the set must therefore discard them and not put them in place of
    // the real files.
    for (const char* extension : {".shp", ".shx", ".dbf"})
        std::ofstream(group.folder / (base + extension)) << "partial";
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    for (const char* extension : {".shp", ".shx", ".dbf"})
        EXPECT_FALSE(std::filesystem::exists(group.folder / (base + extension)));
    EXPECT_TRUE(group.Exists(".shp"));
}

TEST(CSheet, SetTheEngineCannotReadFailsAloneWithItsFileName)
{
    TestGroup broken(MakeEntityTypeKey(10, 1), false);
    TestGroup fine(MakeEntityTypeKey(10, 3), false);
    // A shapefile header is 100 bytes long, so cutting the file to 50 leaves it without even a
    // complete header.
    std::filesystem::resize_file(broken.File(".shp"), 50);
    // In a child: an open that never returns is caught by the time-out.
    const ForkedResult result = RunForked([&] {
        CSheetAccessException error;
        if (broken.sheet.AccessFiles(mpSheetRead, &error))
            return 1;
        if (error.GetErrorMessage().Find(broken.File(".shp").c_str()) < 0)
            return 2;
        return fine.sheet.AccessFiles(mpSheetRead, nullptr) ? 0 : 3;
    });
    EXPECT_TRUE(result.finished) << "the open hung";
    EXPECT_EQ(result.exitCode, 0);
}

TEST(CSheet, AccessFilesNeedsAFolderAndASet)
{
    CSheet noFolder;
    // Asking for closed files succeeds on a sheet that has none open, even without a folder. Any
    // open mode needs the folder, and the null exception pointer just means that no details are
    // wanted.
    EXPECT_TRUE(noFolder.AccessFiles(mpSheetNone, nullptr));
    EXPECT_FALSE(noFolder.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(noFolder.GetSheetAccess(), mpSheetNone);

    ScopedTempFolder folder;
    TestDoc doc(folder.String());
    CSheet missing;
    missing.SetDocument(&doc);
    // Here the folder and the document exist but no set has this name, so the failure comes from
    // the missing files.
    missing.Create(folder.String().c_str(), "10-1-Nothing", nullptr, stDefault);
    CSheetAccessException error;
    EXPECT_FALSE(missing.AccessFiles(mpSheetWrite, &error));
    EXPECT_EQ(missing.GetSheetAccess(), mpSheetNone);

    // With no document set, the sheet has no source for a data connection, so a folder and name
    // alone are not enough to open.
    CSheet withoutDocument;
    withoutDocument.Create(folder.String().c_str(), "10-1-Nothing", nullptr, stDefault);
    EXPECT_EQ(withoutDocument.GetDataConnection(nullptr), nullptr);
    EXPECT_FALSE(withoutDocument.AccessFiles(mpSheetRead, nullptr));
}

TEST(CSheet, DeleteFilesDeletesOnlyTheGroupsOwnFiles)
{
    auto desc = std::make_unique<CEntityDesc>(MakeEntityTypeKey(10, 7), "Fault", "", 1);
    TestGroup group(std::move(desc), false);
    // The neighbouring file names below are built around this exact group name, so the test stops
    // if the fixture chose another.
    ASSERT_EQ(group.name, "10-7-Fault");
    Touch(group.File(".sbn"));
    Touch(group.File(".qix"));
    // These names begin with the group's name but belong to other groups. Deleting by the pattern
    // "10-7-Fault*" would take them along, so the whole name before the extension has to match.
    Touch(group.folder / "10-7-Faults.dbf");
    Touch(group.folder / "10-7-Faults.shp");
    Touch(group.folder / "10-7-Fault_2.shp");

    EXPECT_TRUE(group.sheet.CloseFiles());
    EXPECT_TRUE(group.sheet.DeleteFiles());
    for (const char* extension : {".shp", ".shx", ".dbf", ".sbn", ".qix"})
        EXPECT_FALSE(group.Exists(extension)) << extension;
    for (const char* other : {"10-7-Faults.dbf", "10-7-Faults.shp", "10-7-Fault_2.shp"})
        EXPECT_TRUE(std::filesystem::exists(group.folder / other)) << other;
    EXPECT_TRUE(group.sheet.DeleteFiles()); // nothing left to delete is no failure

    CSheet escaping;
    // The name would lead to the parent of the data folder, and the deletion is refused instead of
    // reporting success for finding nothing.
    escaping.Create(group.folder.String().c_str(), "../10-7-Faults", nullptr, stDefault);
    EXPECT_FALSE(escaping.DeleteFiles());
}

TEST(CSheet, FirstOpenAfterLoadRecomputesIdsAndExtents)
{
    TestGroup group(MakeEntityTypeKey(10, 1));
    // The highest id sits in the middle record, so neither the last id read (12) nor the number of
    // records (3) could pass for the right answer, 41.
    group.AddPoint(1, 2, 7);
    group.AddPoint(3, 4, 41);
    group.AddPoint(5, 6, 12);
    group.Flush();
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));

    // The sheet is put into the state of one just read from a layer file, with its extents
    // dropped, so the values checked next can come just from the records.
    group.sheet.MarkLoaded(2);
    group.sheet.ForgetExtents();
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(group.sheet.GetLastID(), 41);
    EXPECT_EQ(group.sheet.GetMinPt().x, 1.0);
    EXPECT_EQ(group.sheet.GetMaxPt().y, 6.0);
    EXPECT_FALSE(group.sheet.GetRecomputeAfterLoad());

    // An external sheet takes the high feature id; exclusive mode opens for reading first.
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
    group.sheet.SetSheetType(stExternal);
    group.sheet.MarkLoaded(2);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetExclusive, nullptr));
    // The set holds three records, so the highest feature id is 3, while the UniqueId field still
    // holds 41. The earlier opening for reading must not add to the exclusive count, which stays
    // at 1.
    EXPECT_EQ(group.sheet.GetLastID(), 3);
    EXPECT_EQ(group.sheet.GetSheetAccess(), mpSheetExclusive);
    EXPECT_EQ(group.sheet.GetExclusiveOpenCount(), 1);
    EXPECT_FALSE(group.sheet.GetRecomputeAfterLoad());
}

TEST(CSheet, FirstOpenOfAnEmptyLoadedSetStartsIdsAtZero)
{
    TestGroup group(MakeEntityTypeKey(10, 1), false);
    // A stale value is planted so that the 0 below shows a real reset and not a default left
    // untouched.
    group.sheet.SetNextUniqueID(99);
    group.sheet.MarkLoaded(2);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(group.sheet.GetLastID(), 0);
}

// --- The ArcSDE driver upgrade ----------------------------------------------------------------

namespace {

// An ArcSDE-like sheet whose "server" is a folder: the 8.x server names an empty folder, the
// 9.1 server the folder that holds the layer.
class UpgradingSheet : public CSheet, public CSDEDriverUpgrade
{
public:
    CSDEConnectionInfo settings;
    std::string emptyFolder, layerFolder;
    CString userSeen, passwordSeen;
    int disconnects = 0;

    CSDEConnectionInfo* GetSDEConnectionInfo() override { return &settings; }
    CString GetConnectionUser() const override { return "scott"; }
    CString GetConnectionPassword() const override { return "tiger"; }
    void Disconnect() override
    {
        // Counted before the check for a connection, so a call is seen even when there is nothing
        // to disconnect. The last test relies on this to show that no upgrade was tried.
        ++disconnects;
        if (m_connection)
            dataMgr().Disconnect(m_connection);
    }
    CDataConnection* GetDataConnection(CSheetAccessException*) override
    {
        // The settings are read at the moment of connecting, so the user and password seen are
        // those of the latest attempt. They have to be noted here because the settings are empty
        // again once AccessFiles returns. A server that begins with "sde91:" leads to the folder
        // with the layer, any other to the empty one.
        if (!m_connection) {
            userSeen = settings.GetUser();
            passwordSeen = settings.GetPassword();
            const bool upgraded = settings.GetServer().Find("sde91:") == 0;
            m_connection = dataMgr().Connect(upgraded ? layerFolder.c_str() : emptyFolder.c_str());
        }
        return m_connection;
    }
    ~UpgradingSheet() override
    {
        // The files are closed while their connection still stands; the connection goes
        // afterwards.
        CSheet::AccessFiles(mpSheetNone, nullptr);
        Disconnect();
    }

private:
    CDataConnection* m_connection = nullptr;
};

struct UpgradeCase
{
    ScopedTempFolder empty;
    TestGroup group{MakeEntityTypeKey(10, 1), false};
    // Declared last and so destroyed first: the sheet closes its files and connection while the
    // document and both folders still exist.
    UpgradingSheet sheet;

    explicit UpgradeCase(mpLayerAccess level)
    {
        group.doc.SetLevel(level);
        sheet.emptyFolder = empty.String();
        sheet.layerFolder = group.folder.String();
        sheet.settings.SetServer("sde8:gisserver");
        sheet.SetDocument(&group.doc);
        sheet.Create(group.folder.String().c_str(), group.name, nullptr, stSDE);
    }
};

} // namespace

TEST(CSheet, SDEUpgradeFindsTheLayerAndKeepsNoCredentials)
{
    ScopedScriptedUI ui;
    UpgradeCase upgrade(mpLayerRead);
    // The first connection reaches the empty folder and finds no set. The upgrade then changes
    // "sde8:" to "sde91:", connects again with the sheet's user and password, and finds the layer.
    ASSERT_TRUE(upgrade.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(upgrade.sheet.settings.GetServer(), "sde91:gisserver");
    EXPECT_EQ(upgrade.sheet.userSeen, "scott");
    EXPECT_EQ(upgrade.sheet.passwordSeen, "tiger");
    EXPECT_TRUE(upgrade.sheet.settings.GetUser().IsEmpty());
    EXPECT_TRUE(upgrade.sheet.settings.GetPassword().IsEmpty());
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Mapstead");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Information);
    // Without write access the layer file is not written; the change waits for a store.
    EXPECT_TRUE(upgrade.group.doc.IsModified());
    EXPECT_FALSE(std::filesystem::exists(upgrade.group.folder / "Layer.vsl"));
}

TEST(CSheet, SDEUpgradeThatMissesPutsTheSettingsBack)
{
    ScopedScriptedUI ui;
    UpgradeCase upgrade(mpLayerWrite);
    // Both servers now lead to the empty folder, so the upgraded attempt misses as well and the
    // server name has to return to its old value.
    upgrade.sheet.layerFolder = upgrade.empty.String();
    EXPECT_FALSE(upgrade.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(upgrade.sheet.settings.GetServer(), "sde8:gisserver");
    EXPECT_TRUE(upgrade.sheet.settings.GetUser().IsEmpty());
    EXPECT_TRUE(upgrade.sheet.settings.GetPassword().IsEmpty());
    EXPECT_TRUE(ui.Shown().empty());

    // A server other than an 8.x one, and a plain sheet, never try the upgrade.
    upgrade.sheet.settings.SetServer("sde10:gisserver");
    // An upgrade would have to drop the current connection before trying another server, so an
    // unchanged count shows that none was attempted.
    const int disconnects = upgrade.sheet.disconnects;
    EXPECT_FALSE(upgrade.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(upgrade.sheet.disconnects, disconnects);
}

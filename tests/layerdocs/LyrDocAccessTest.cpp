#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "formats/DataMgr.h"
#include "layerdocs/OverPostingCorrections.h"
#include "siblings/sorvik/MessageLogger.h"
#include "support/ScriptedAccessMgr.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

enum class File { None, Written, WrittenIfDirty };
enum class Ask { None, Read, Write };
enum class Disp { Same, Drop, TakeBack };
enum class Posts { Kept, Stored };        // the over-posting corrections file
enum class Writers { Open, Closed };      // append writers of exclusive sheets before the switch

struct Row
{
    int from;
    int to;
    File file;
    Posts posts;
    Writers writers;
    Ask ask;
    bool locked;
    int sheetMode;
    Disp displays;
};

constexpr auto N = File::None;
constexpr auto W = File::Written;
constexpr auto D = File::WrittenIfDirty;
constexpr auto Kept = Posts::Kept;
constexpr auto Stored = Posts::Stored;
constexpr auto Open = Writers::Open;
constexpr auto Closed = Writers::Closed;

// Every move between levels 0..5 (the moves from -1 are checked apart: a closed document has
// no sheets and is refused every asked change under a project host).
const Row kRows[] = {
    {0, -1, N, Kept, Open, Ask::None, false, 0, Disp::Drop},
    {0, 1, N, Kept, Open, Ask::Read, true, 0, Disp::Drop},
    {0, 2, N, Kept, Open, Ask::Read, true, 1, Disp::TakeBack},
    {0, 3, N, Kept, Open, Ask::Read, true, 1, Disp::TakeBack},
    {0, 4, N, Kept, Open, Ask::Write, true, 2, Disp::TakeBack},
    {0, 5, N, Kept, Open, Ask::Write, true, 3, Disp::Drop},
    {1, -1, N, Kept, Open, Ask::None, false, 0, Disp::Drop},
    {1, 0, N, Kept, Open, Ask::None, false, 0, Disp::Drop},
    {1, 2, N, Kept, Open, Ask::None, true, 1, Disp::TakeBack},
    {1, 3, N, Kept, Open, Ask::None, true, 1, Disp::TakeBack},
    {1, 4, N, Kept, Open, Ask::Write, true, 2, Disp::TakeBack},
    {1, 5, N, Kept, Open, Ask::Write, true, 3, Disp::Drop},
    {2, -1, N, Kept, Open, Ask::None, false, 0, Disp::Drop},
    {2, 0, N, Kept, Open, Ask::None, false, 0, Disp::Drop},
    {2, 1, N, Kept, Open, Ask::None, true, 0, Disp::Drop},
    {2, 3, N, Kept, Open, Ask::None, true, 1, Disp::Same},
    {2, 4, N, Kept, Open, Ask::Write, true, 2, Disp::Same},
    {2, 5, N, Kept, Open, Ask::Write, true, 3, Disp::Drop},
    {3, -1, W, Kept, Open, Ask::None, false, 0, Disp::Drop},
    {3, 0, W, Kept, Open, Ask::None, false, 0, Disp::Drop},
    {3, 1, W, Kept, Open, Ask::None, true, 0, Disp::Drop},
    {3, 2, W, Kept, Open, Ask::None, true, 1, Disp::Same},
    {3, 4, N, Kept, Open, Ask::Write, true, 2, Disp::Same},
    {3, 5, N, Kept, Open, Ask::Write, true, 3, Disp::Drop},
    {4, -1, W, Stored, Open, Ask::None, false, 0, Disp::Drop},
    {4, 0, W, Stored, Open, Ask::None, false, 0, Disp::Drop},
    {4, 1, W, Stored, Open, Ask::Read, true, 0, Disp::Drop},
    {4, 2, W, Stored, Open, Ask::Read, true, 1, Disp::Same},
    {4, 3, D, Stored, Open, Ask::Read, true, 1, Disp::Same},
    {4, 5, N, Kept, Open, Ask::None, true, 3, Disp::Drop},
    {5, -1, W, Stored, Closed, Ask::None, false, 0, Disp::Drop},
    {5, 0, W, Stored, Closed, Ask::None, false, 0, Disp::Drop},
    {5, 1, W, Stored, Closed, Ask::Read, true, 0, Disp::Drop},
    {5, 2, W, Stored, Closed, Ask::Read, true, 1, Disp::TakeBack},
    {5, 3, D, Stored, Closed, Ask::Read, true, 1, Disp::TakeBack},
    {5, 4, W, Kept, Open, Ask::None, true, 2, Disp::TakeBack},
};

class CLyrDocAccessTest : public LyrDocTest
{
protected:
    CLyrDocAccessTest() { CTestSheet::Behaviour() = {}; }
    ~CLyrDocAccessTest() override
    {
        document.reset();
        CTestSheet::Behaviour() = {};
    }

    /// A layer "Grid" with two groups of test sheets, written once, at level 5.
    void MakeDocument()
    {
        std::filesystem::create_directory(temp / "Grid");
        layerFile = temp / "Grid/Layer.vsl";
        document = std::make_unique<TestDoc>(layerFile);
        ASSERT_TRUE(document->Create("Grid", layerFile.c_str(), nullptr, 3, Utm15()));
        ASSERT_TRUE(document->SetLayerAccess(mpLayerExclusive, false));
        for (const char* name : {"A", "B"}) {
            CEntityDesc desc(MakeEntityTypeKey(9, name[0] == 'A' ? 1 : 2), name, name, mpPoint);
            ASSERT_TRUE(document->CreateObjectGroup(stDefault, &desc, name, 1, true));
        }
        ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, false)); // ends deferred stores: writes the layer file
        ASSERT_TRUE(std::filesystem::exists(layerFile));
    }

    std::vector<mpSheetAccess> SheetModes() const
    {
        std::vector<mpSheetAccess> modes;
        for (WORD i = 0; i < document->GetObjectGroupCount(); ++i)
            if (CSheet* sheet = document->GetObjectGroup(i)->GetSheet())
                modes.push_back(sheet->GetSheetAccess());
        return modes;
    }

    int SheetsWithWriter() const
    {
        int count = 0;
        for (WORD i = 0; i < document->GetObjectGroupCount(); ++i)
            if (auto* sheet = dynamic_cast<CTestSheet*>(document->GetObjectGroup(i)->GetSheet()))
                count += sheet->HasWriter() ? 1 : 0;
        return count;
    }

    static void UseHost()
    {
        COVProjectSettings settings;
        settings.name = "Gulf";
        settings.host = "server";
        COVProjectInfo::SetProject(settings);
    }

    std::string layerFile;
    std::unique_ptr<TestDoc> document;
};

std::string RowName(const Row& row)
{
    return std::to_string(row.from) + " to " + std::to_string(row.to);
}

TEST_F(CLyrDocAccessTest, EveryRowOfTheTransitionTable)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(RowName(row));
        CTestSheet::Behaviour() = {};
        MakeDocument();
        ASSERT_TRUE(document->SetLayerAccess(static_cast<mpLayerAccess>(row.from), false));
        const bool hadSheets = !SheetModes().empty();
        const bool referencedBefore = document->DisplaysReferenced();
        // One deleted post, so that a store of the corrections writes their file.
        document->LoadPostingCorrections();
        document->GetPostingCorrections()->AddDeletedPost("W-1~1");
        CTestSheet::Behaviour().writersHeldWhenLeavingExclusive = 0;
        if (row.from == 5) {
            ASSERT_EQ(SheetsWithWriter(), 2) << "exclusive sheets append through writers";
        }

        ScopedScriptedAccessMgr access;
        UseHost();
        const auto before = FolderSnapshot(temp / "Grid");
        ASSERT_TRUE(document->SetLayerAccess(static_cast<mpLayerAccess>(row.to), true));
        COVProjectInfo::ClearProject();

        EXPECT_EQ(document->GetLayerAccess(), row.to);
        const auto after = FolderSnapshot(temp / "Grid");
        const bool written = before.at("Layer.vsl") != after.at("Layer.vsl");
        EXPECT_EQ(written, row.file == File::Written) << "layer file";
        EXPECT_EQ(std::filesystem::exists(temp / "Grid/OverPostingCorrections.dat"), row.posts == Posts::Stored)
            << "posting corrections";
        // A writer the document closed first is gone when its sheet leaves exclusive mode.
        const int leaving = row.from == 5 && hadSheets ? 2 : 0;
        EXPECT_EQ(CTestSheet::Behaviour().writersHeldWhenLeavingExclusive, row.writers == Writers::Closed ? 0 : leaving)
            << "fast writers";

        const auto names = access.CallNames();
        const bool askedRead = std::count(names.begin(), names.end(), "GetReadAccess") > 0;
        const bool askedWrite = std::count(names.begin(), names.end(), "GetWriteAccess") > 0;
        EXPECT_EQ(askedRead, row.ask == Ask::Read) << "read permission";
        EXPECT_EQ(askedWrite, row.ask == Ask::Write) << "write permission";

        EXPECT_EQ(document->FolderLocked(), row.locked) << "folder lock";

        if (row.to <= 0) {
            EXPECT_TRUE(SheetModes().empty()) << "sheets deleted";
        } else if (hadSheets) {
            for (mpSheetAccess mode : SheetModes())
                EXPECT_EQ(mode, row.sheetMode) << "sheet mode";
        }
        const bool expectReferenced = row.displays == Disp::Same       ? referencedBefore
                                      : row.displays == Disp::TakeBack ? true
                                                                       : false;
        if (row.to != -1) { // closing takes the displays back after forgetting them
            EXPECT_EQ(document->DisplaysReferenced(), expectReferenced) << "displays";
        }
        document.reset();
        std::filesystem::remove_all(temp / "Grid");
    }
}

TEST_F(CLyrDocAccessTest, DropToThreeWritesTheLayerFileOnlyWhenDirty)
{
    for (int from : {4, 5}) {
        SCOPED_TRACE(from);
        MakeDocument();
        ASSERT_TRUE(document->SetLayerAccess(static_cast<mpLayerAccess>(from), false));
        document->SetModifiedFlag(TRUE);
        const auto before = FolderSnapshot(temp / "Grid");
        ASSERT_TRUE(document->SetLayerAccess(mpLayerVslWrite, true));
        EXPECT_NE(before.at("Layer.vsl"), FolderSnapshot(temp / "Grid").at("Layer.vsl"));
        document.reset();
        std::filesystem::remove_all(temp / "Grid");
    }
}

TEST_F(CLyrDocAccessTest, ClosedDocumentIsRefusedUnderAHostAndGrantedWithout)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerClosed, false));
    ScopedScriptedAccessMgr access;
    UseHost();
    EXPECT_FALSE(document->SetLayerAccess(mpLayerRead, true));
    EXPECT_EQ(document->GetLayerAccess(), mpLayerClosed);
    COVProjectInfo::ClearProject();
    EXPECT_TRUE(document->SetLayerAccess(mpLayerRead, true));
    EXPECT_EQ(document->GetLayerAccess(), mpLayerRead);
    EXPECT_TRUE(access.CallNames().empty()) << "no access-manager call without a host";
}

TEST_F(CLyrDocAccessTest, RefusedWriteLeavesLevelSheetsAndLock)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerVslWrite, false));
    ScopedScriptedAccessMgr access;
    access.Answer("GetWriteAccess", FALSE).Answer("IsAccessWriteMode", FALSE);
    UseHost();
    EXPECT_FALSE(document->SetLayerAccess(mpLayerWrite, true));
    COVProjectInfo::ClearProject();
    EXPECT_EQ(document->GetLayerAccess(), mpLayerVslWrite);
    for (mpSheetAccess mode : SheetModes())
        EXPECT_EQ(mode, mpSheetRead);
    EXPECT_TRUE(document->FolderLocked());
    EXPECT_EQ(ui.CountContaining("Could not get write access."), 1u);
}

TEST_F(CLyrDocAccessTest, RefusedDropFromExclusiveKeepsWritersButStoresCorrections)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerExclusive, false));
    document->LoadPostingCorrections();
    document->GetPostingCorrections()->AddDeletedPost("W-1~1");
    ScopedScriptedAccessMgr access;
    access.Answer("GetReadAccess", FALSE);
    UseHost();
    EXPECT_FALSE(document->SetLayerAccess(mpLayerVslWrite, true));
    COVProjectInfo::ClearProject();
    EXPECT_EQ(document->GetLayerAccess(), mpLayerExclusive);
    for (mpSheetAccess mode : SheetModes())
        EXPECT_EQ(mode, mpSheetExclusive);
    EXPECT_EQ(SheetsWithWriter(), 2) << "the exclusive sheets write again";
    EXPECT_TRUE(std::filesystem::exists(temp / "Grid/OverPostingCorrections.dat")) << "the store stands";
}

TEST_F(CLyrDocAccessTest, SuspendStoresCorrectionsAndClosesWriters)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerExclusive, false));
    document->LoadPostingCorrections();
    document->GetPostingCorrections()->AddDeletedPost("W-1~1");
    CTestSheet::Behaviour().writersHeldWhenLeavingExclusive = 0;
    document->Suspend();
    EXPECT_EQ(document->GetLayerAccess(), mpLayerVslRead);
    EXPECT_EQ(CTestSheet::Behaviour().writersHeldWhenLeavingExclusive, 0);
    EXPECT_EQ(SheetsWithWriter(), 0);
    EXPECT_TRUE(std::filesystem::exists(temp / "Grid/OverPostingCorrections.dat"));
    ASSERT_NE(document->GetPostingCorrections(), nullptr) << "kept in memory";
    EXPECT_EQ(document->GetPostingCorrections()->IsPostDeleted("W-1~1"), 1);
}

TEST_F(CLyrDocAccessTest, ReadOnlyStatusBarsWriteLevelsUnlessOverridden)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, false));
    document->SetReadOnlyStatus(true, "Under review");
    EXPECT_FALSE(document->SetLayerAccess(mpLayerWrite, false));
    EXPECT_EQ(document->GetLayerAccess(), mpLayerRead);
    ASSERT_EQ(ui.Texts().size(), 1u);
    const std::string text = ui.Texts()[0];
    EXPECT_NE(text.find("was set\nto read only by "), std::string::npos) << text;
    EXPECT_NE(text.find(".\n\nUnder review"), std::string::npos) << text;
    EXPECT_TRUE(document->FolderLocked()) << "the refused change keeps the lock";
    for (mpSheetAccess mode : SheetModes())
        EXPECT_EQ(mode, mpSheetRead);
}

TEST_F(CLyrDocAccessTest, ReadOnlyRefusalInBatchWorkIsLoggedNotShown)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, false));
    document->SetReadOnlyStatus(true, "");
    const std::string log = temp / "batch.log";
    CMessageLogger* logger = CMessageLogger::Instance(true);
    ASSERT_TRUE(logger->SetFile(log.c_str()));
    EXPECT_FALSE(document->SetLayerAccess(mpLayerExclusive, false));
    CMessageLogger::DeleteInstance();
    EXPECT_TRUE(ui.Shown().empty());
    EXPECT_NE(ReadWholeFile(log).find("to read only by"), std::string::npos);
}

TEST_F(CLyrDocAccessTest, FailedSheetIsKeptByDefaultAndOthersReturnToTheirMode)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, false));
    CTestSheet::Behaviour().failAccessOf = {"B"};
    EXPECT_FALSE(document->SetLayerAccess(mpLayerWrite, false)); // nobody answers: Cancel
    EXPECT_EQ(document->GetLayerAccess(), mpLayerRead);
    EXPECT_EQ(document->GetObjectGroupCount(), 2);
    EXPECT_EQ(document->GetObjectGroup("A")->GetSheet()->GetSheetAccess(), mpSheetRead);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_NE(std::string(ui.Shown()[0].text).find("B \t(locked by the test)\n"), std::string::npos);
    EXPECT_EQ(std::string(ui.Shown()[0].caption), "Error Accessing Layer Files");
}

TEST_F(CLyrDocAccessTest, AcceptedDeletionRemovesTheFailedGroupAndReachesTheLevel)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, false));
    CTestSheet::Behaviour().failAccessOf = {"B"};
    ScopedScriptedAccessMgr access;
    auto groupFiles = [this](const std::string& prefix) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temp / "Grid"))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                ++count;
        return count;
    };
    const std::string filesOfA = std::string(document->GetObjectGroup("A")->GetSheet()->GetGroupName());
    const std::string filesOfB = std::string(document->GetObjectGroup("B")->GetSheet()->GetGroupName());
    for (const std::string& base : {filesOfA, filesOfB})
        for (const char* extension : {".shp", ".shx", ".dbf"})
            std::ofstream(std::filesystem::path(temp / "Grid") / (base + extension)) << "data";
    ASSERT_EQ(groupFiles(filesOfB + "."), 3);
    ui.Answer(IDOK);
    EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, false));
    EXPECT_EQ(groupFiles(filesOfB + "."), 0) << "the deleted group's files went with it";
    EXPECT_GT(groupFiles(filesOfA + "."), 0);
    EXPECT_EQ(document->GetLayerAccess(), mpLayerWrite);
    EXPECT_EQ(document->GetObjectGroupCount(), 1);
    EXPECT_FALSE(document->GetObjectGroupExists("B"));
    EXPECT_EQ(document->GetBlockState(), 0);
    const auto names = access.CallNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "BlockLayer"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "UnblockLayer"), 1);
}

TEST_F(CLyrDocAccessTest, DeletedGroupsLeaveTheLayerFileOnceItMayBeWritten)
{
    // Rising from a level that may not write the layer file: the deletion is stored as soon
    // as the new level allows, and nothing asks the user to delete files that are gone.
    struct Case
    {
        mpLayerAccess from;
        mpLayerAccess to;
        bool storedAtOnce;
    };
    for (const Case& c : {Case{mpLayerRead, mpLayerWrite, true}, Case{mpLayerVslRead, mpLayerExclusive, true},
                          Case{mpLayerVslRead, mpLayerRead, false}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        document.reset();
        std::filesystem::remove_all(temp / "Grid");
        CTestSheet::Behaviour() = {};
        MakeDocument();
        ASSERT_TRUE(document->SetLayerAccess(c.from, false));
        CTestSheet::Behaviour().failAccessOf = {"B"};
        ui.Clear();
        ui.Answer(IDOK);
        EXPECT_TRUE(document->SetLayerAccess(c.to, false));
        EXPECT_EQ(ui.CountContaining("problem deleting the entity files"), 0u);
        EXPECT_EQ(document->GetObjectGroupCount(), 1);
        CLayerAttributes read;
        ASSERT_TRUE(CLyrDoc::LoadAttributes(layerFile.c_str(), read, pfGroups));
        EXPECT_EQ(read.GetObjectGroups().GetCount(), c.storedAtOnce ? 1 : 2);
        if (!c.storedAtOnce) {
            // Kept for the first level that writes the layer file.
            CTestSheet::Behaviour().failAccessOf.clear();
            ASSERT_TRUE(document->SetLayerAccess(mpLayerVslWrite, false));
            ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, false));
            CLayerAttributes again;
            ASSERT_TRUE(CLyrDoc::LoadAttributes(layerFile.c_str(), again, pfGroups));
            EXPECT_EQ(again.GetObjectGroups().GetCount(), 1);
        }
    }
}

TEST_F(CLyrDocAccessTest, SuspendAndResume)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerVslWrite, false));
    document->Suspend();
    EXPECT_TRUE(document->IsLayerFrozen());
    EXPECT_EQ(document->GetLayerAccess(), mpLayerVslRead);
    // While frozen, levels 2 and 3 are only remembered.
    EXPECT_TRUE(document->SetLayerAccess(mpLayerRead, true));
    EXPECT_EQ(document->GetLayerAccess(), mpLayerVslRead);
    EXPECT_TRUE(document->Resume());
    EXPECT_FALSE(document->IsLayerFrozen());
    EXPECT_EQ(document->GetLayerAccess(), mpLayerRead);
    EXPECT_EQ(document->GetObjectGroupCount(), 2);
    for (mpSheetAccess mode : SheetModes())
        EXPECT_EQ(mode, mpSheetRead);
    EXPECT_TRUE(document->Resume()) << "not frozen";
}

TEST_F(CLyrDocAccessTest, ResumeReportsAFailedReload)
{
    MakeDocument();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerVslWrite, false));
    document->Suspend();
    std::filesystem::remove(layerFile);
    EXPECT_FALSE(document->Resume());
    EXPECT_FALSE(document->IsLayerFrozen());
}

// An audit file of a check-out made on another machine and never finished.
void WriteForeignAuditFile(const std::string& folder)
{
    std::string text = "\r\n***** Orvanta Mapstead Layer Check Out Audit File *****\r\n"
                       "Do not edit or rename.  Delete only when manually copying layer to server\r\n\r\n";
    for (const char* line : {"Check Out Project: \tGulf", "Check Out Layer: \tGrid", "Check Out User: \tann",
                             "Check Out Machine: \tws-7", "Check Out Time/Date: \t10:15:00\t2024-03-01",
                             "Last Save Time/Date: \t", "Check Out Folder: \t/local/ORVCheckOut",
                             "Remote Path: \t/srv/Gulf/Grid", "Remote Machine: \tserver"})
        text += std::string(line) + "\r\n";
    std::ofstream(folder + "/Audit.txt", std::ios::binary) << text;
}

TEST_F(CLyrDocAccessTest, ResumeOffersRecoveryOfAnInterruptedCheckOut)
{
    struct Case
    {
        const char* name;
        int pressed; // radio pressed before OK; 0 keeps the pre-selected choice
        bool resumed;
    };
    const Case cases[] = {
        {"do not use the layer", 0, false},
        {"cancel the check-out on the server", 38741, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        MakeDocument();
        ASSERT_TRUE(document->SetLayerAccess(mpLayerVslWrite, false));
        document->Suspend();
        WriteForeignAuditFile(temp / "Grid");
        CString explanation;
        bool otherOptionsHidden = false;
        ui.ScriptDialog("Check Out Recovery", [&](CDialog& dialog) {
            dialog.GetDlgItemText(38744, explanation);
            otherOptionsHidden =
                !dialog.GetDlgItem(38742)->IsWindowVisible() && !dialog.GetDlgItem(38743)->IsWindowVisible();
            if (c.pressed)
                dialog.PressButton(c.pressed);
            dialog.PressButton(IDOK);
        });

        EXPECT_EQ(document->Resume(), c.resumed);
        EXPECT_NE(std::string(explanation).find("The following layer was checked out from another computer."),
                  std::string::npos);
        EXPECT_NE(std::string(explanation).find("Check Out Machine:\tws-7"), std::string::npos);
        EXPECT_TRUE(otherOptionsHidden);
        EXPECT_EQ(document->IsLayerFrozen(), !c.resumed);
        EXPECT_EQ(document->GetLayerAccess(), c.resumed ? mpLayerVslWrite : mpLayerVslRead);
        EXPECT_EQ(std::filesystem::exists(temp / "Grid/Audit.txt"), !c.resumed);
        EXPECT_EQ(ui.CountContaining("Resume Layer failed."), c.resumed ? 0u : 1u);
        document.reset();
        std::filesystem::remove_all(temp / "Grid");
    }
}

TEST(CLyrDocModes, MapLevelsToSheetAndManagerModes)
{
    struct Mode
    {
        int level;
        int sheet;
        int manager;
    };
    const Mode modes[] = {{-1, 0, 1}, {0, 0, 1}, {1, 0, 2}, {2, 1, 2}, {3, 1, 2}, {4, 2, 4}, {5, 3, 4}, {6, 0, 1}, {-7, 0, 1}};
    struct Open : TestDoc
    {
        using TestDoc::MakeNASrvAccessMode;
        using TestDoc::MakeSheetAccessMode;
    };
    for (const Mode& m : modes) {
        EXPECT_EQ(Open::MakeSheetAccessMode(static_cast<mpLayerAccess>(m.level)), m.sheet) << m.level;
        EXPECT_EQ(Open::MakeNASrvAccessMode(static_cast<mpLayerAccess>(m.level)), m.manager) << m.level;
    }
}

} // namespace

// Two documents whose sheets' data lie in one folder share the pooled connection; each gives
// back exactly the reference it took.
class CLyrDocConnectionTest : public LyrDocTest
{
protected:
    std::unique_ptr<TestDoc> MakeDoc(const char* name, const std::string& dataFolder)
    {
        std::filesystem::create_directory(temp / name);
        const std::string file = temp / (std::string(name) + "/Layer.vsl");
        auto doc = std::make_unique<TestDoc>(file);
        EXPECT_TRUE(doc->Create(name, file.c_str(), nullptr, 3, Utm15()));
        EXPECT_TRUE(doc->SetLayerAccess(mpLayerRead, false));
        UseDataFolder(*doc, dataFolder);
        return doc;
    }
    static void UseDataFolder(TestDoc& doc, const std::string& folder)
    {
        CLayerAttributes& attributes = doc.GetAttributes();
        attributes.SetPaths(attributes.GetArchivePath(), attributes.GetLayerPathServer(), folder.c_str());
    }
};

TEST_F(CLyrDocConnectionTest, SharedConnectionIsGivenBackOncePerHolder)
{
    const std::string data = temp / "Data";
    std::filesystem::create_directory(data);
    auto first = MakeDoc("A", data);
    auto second = MakeDoc("B", data);
    // Once the counts are wrong a document may hold a freed connection: let them leak then.
    struct LeakOnFailure
    {
        std::unique_ptr<TestDoc>& a;
        std::unique_ptr<TestDoc>& b;
        ~LeakOnFailure()
        {
            if (::testing::Test::HasFailure()) {
                (void)a.release();
                (void)b.release();
            }
        }
    } guard{first, second};

    CDataConnection* connection = first->GetDataConnection();
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(second->GetDataConnection(), connection);
    ASSERT_EQ(connection->GetRefCount(), 2u);

    // Dropping to level 1 gives the first document's reference back, and only that one.
    ASSERT_TRUE(first->SetLayerAccess(mpLayerVslRead, false));
    ASSERT_EQ(connection->GetRefCount(), 1u);
    // Asking again takes a new reference rather than using the one given back.
    ASSERT_EQ(first->GetDataConnection(), connection);
    ASSERT_EQ(connection->GetRefCount(), 2u);

    // Closing the first document leaves the second one's reference alone.
    first.reset();
    ASSERT_EQ(dataMgr().GetCount(), 1);
    ASSERT_EQ(connection->GetRefCount(), 1u);
    ASSERT_EQ(second->GetDataConnection(), connection);
    ASSERT_EQ(connection->GetRefCount(), 1u);
    second.reset();
    EXPECT_EQ(dataMgr().GetCount(), 0);
}

TEST_F(CLyrDocConnectionTest, DataFolderNamedInOtherLetterCaseGetsItsOwnConnection)
{
    const std::string upper = temp / "Data", lower = temp / "data";
    std::filesystem::create_directory(upper);
    std::filesystem::create_directory(lower);
    auto doc = MakeDoc("A", upper);
    CDataConnection* old = doc->GetDataConnection();
    ASSERT_NE(old, nullptr);
    // The same folder written with a trailing separator keeps the connection.
    UseDataFolder(*doc, upper + "/");
    EXPECT_EQ(doc->GetDataConnection(), old);
    UseDataFolder(*doc, lower);
    CDataConnection* now = doc->GetDataConnection();
    ASSERT_NE(now, nullptr);
    EXPECT_STREQ(now->GetDatabase().GetString(), lower.c_str());
    EXPECT_EQ(dataMgr().GetCount(), 1);
}

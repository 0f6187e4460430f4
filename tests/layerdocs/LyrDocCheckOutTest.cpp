#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "frame/Edition.h"
#include "layerdocs/AuditFileHandler.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/com/OleDateTime.h"
#include "platform/mfc/Time.h"
#include "platform/win/Registry.h"
#include "siblings/sorvik/MessageLogger.h"
#include "siblings/sorvik/OVHelp.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedAccessMgr.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lyrdoc_check_out_test {

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The lines of an audit file, CR LF cut off.
std::vector<std::string> AuditLines(const fs::path& path)
{
    const std::string text = ReadWholeFile(path.string());
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class CLyrDocCheckOutTest : public LyrDocTest
{
protected:
    CLyrDocCheckOutTest()
    {
        CTestSheet::Behaviour() = {};
        UseProject("Gulf");
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Orvanta\\Tools\\Mapstead", 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr);
        const std::string machineFolder = temp / "machine";
        RegSetValueEx(key, "LayerCheckOutFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(machineFolder.c_str()),
                      static_cast<DWORD>(machineFolder.size() + 1));
        RegCloseKey(key);
        server = temp / "Grid";
        local = temp / "machine/ORVCheckOut";
    }
    ~CLyrDocCheckOutTest() override
    {
        document.reset();
        CTestSheet::Behaviour() = {};
    }

    static void UseProject(const char* name)
    {
        COVProjectSettings settings;
        settings.name = name;
        settings.host = "server";
        COVProjectInfo::SetProject(settings);
    }

    /// The layer "Grid" with two groups of test sheets and a data file, open for writing.
    void MakeDocument()
    {
        fs::create_directories(server);
        const std::string layerFile = server / "Layer.vsl";
        document = std::make_unique<TestDoc>(layerFile);
        ASSERT_TRUE(document->Create("Grid", layerFile.c_str(), nullptr, 3, Utm15()));
        ASSERT_TRUE(document->SetLayerAccess(mpLayerExclusive, false));
        for (const char* name : {"A", "B"}) {
            CEntityDesc desc(MakeEntityTypeKey(9, name[0] == 'A' ? 1 : 2), name, name, mpPoint);
            ASSERT_TRUE(document->CreateObjectGroup(stDefault, &desc, name, 1, true));
        }
        ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, false));
        document->FlushVsl();
        ASSERT_TRUE(fs::exists(server / "Layer.vsl"));
        WriteFile(server / "Grid.dat", "server data");
    }

    /// Opens the layer again in a new document, as the next run of the application does.
    bool Reopen()
    {
        document.reset();
        const std::string layerFile = server / "Layer.vsl";
        document = std::make_unique<TestDoc>(layerFile);
        return document->Open(layerFile.c_str(), 0, 0);
    }

    /// Checks the layer out and leaves it there with an edit in the local copy, the document
    /// gone: an interrupted check-out.
    void InterruptedCheckOut()
    {
        MakeDocument();
        CString folder = local.c_str();
        ASSERT_TRUE(document->CheckOutLayer(folder));
        WriteFile(local / "Grid.dat", "local edits");
        document.reset();
        ASSERT_TRUE(fs::exists(server / "Audit.txt"));
        ASSERT_TRUE(fs::exists(local / "Audit.txt"));
    }

    std::vector<std::string> SheetFolders() const
    {
        std::vector<std::string> folders;
        document->GetAttributes().GetObjectGroups().ForEachGroupWithSheet(
            [&](CObjectGroupData&, CSheet& sheet) {
                std::string folder = sheet.GetDataFolder().GetString();
                if (folder.size() > 1 && folder.back() == '/')
                    folder.pop_back();
                folders.push_back(folder);
            });
        return folders;
    }

    fs::path server;
    fs::path local;
    ScopedScriptedAccessMgr access;
    ScopedMemoryRegistry registry;
    std::unique_ptr<TestDoc> document;
};

} // namespace

TEST_F(CLyrDocCheckOutTest, CheckOutEditSaveAndCheckIn)
{
    MakeDocument();
    CString folder = local.c_str();
    ASSERT_TRUE(document->CheckOutLayer(folder)) << (ui.Shown().empty() ? "" : ui.Shown().back().text.GetString());
    EXPECT_TRUE(document->IsCheckedOut());
    EXPECT_TRUE(document->IsLocal());
    EXPECT_EQ(ReadWholeFile(local / "Grid.dat"), "server data");
    EXPECT_TRUE(fs::exists(local / "Layer.vsl"));
    EXPECT_EQ(ReadWholeFile(local / "Audit.txt"), ReadWholeFile(server / "Audit.txt"));
    EXPECT_EQ(SheetFolders(), std::vector<std::string>(2, local.string())) << "the sheets work on the local copy";
    EXPECT_TRUE(document->CheckOutLayer(folder)) << "already checked out";

    // Edits reach the local copy only.
    const std::string serverLayerFile = ReadWholeFile(server / "Layer.vsl");
    document->SetLayerDescription("edited while checked out");
    WriteFile(local / "Grid.dat", "local edits");
    EXPECT_EQ(ReadWholeFile(server / "Layer.vsl"), serverLayerFile);
    EXPECT_NE(ReadWholeFile(local / "Layer.vsl"), serverLayerFile);

    access.Clear();
    ASSERT_TRUE(document->SaveLayerCheckOutEdits(folder));
    EXPECT_TRUE(document->IsCheckedOut());
    EXPECT_EQ(ReadWholeFile(server / "Grid.dat"), "local edits");
    EXPECT_EQ(ReadWholeFile(server / "Layer.vsl"), ReadWholeFile(local / "Layer.vsl"));
    const std::vector<std::string> saved = AuditLines(local / "Audit.txt");
    ASSERT_EQ(saved.size(), 13u);
    EXPECT_NE(saved[9], "Last Save Time/Date: \t") << "the save time is recorded";
    EXPECT_EQ(ReadWholeFile(local / "Audit.txt"), ReadWholeFile(server / "Audit.txt"));
    if (Edition::HasXmlCompanion()) {
        EXPECT_NE(ReadWholeFile(server / "Layer.vsl.xml").find("edited while checked out"), std::string::npos)
            << "the XML companion travels with the layer file";
    }
    EXPECT_EQ(access.Count("BlockLayer"), 1u) << "the server layer is blocked while it is overwritten";
    EXPECT_EQ(access.Count("UnblockLayer"), 1u);

    WriteFile(local / "Grid.dat", "more edits");
    ASSERT_TRUE(document->CheckInLayer(folder));
    EXPECT_FALSE(document->IsCheckedOut());
    EXPECT_EQ(ReadWholeFile(server / "Grid.dat"), "more edits");
    EXPECT_FALSE(fs::exists(server / "Audit.txt"));
    EXPECT_TRUE(fs::is_empty(local));
    EXPECT_EQ(SheetFolders(), std::vector<std::string>(2, server.string())) << "the sheets are back on the server";
    CLayerAttributes stored;
    ASSERT_TRUE(CLyrDoc::LoadAttributes((server / "Layer.vsl").c_str(), stored, pfAll));
    EXPECT_EQ(stored.GetLayerDescription(), CString("edited while checked out"));
    EXPECT_EQ(CString(stored.GetLayerPathServer()).Find("ORVCheckOut"), -1) << "the server file names the server";

    for (bool done : {document->CheckInLayer(folder), document->SaveLayerCheckOutEdits(folder),
                      document->CancelCheckOutLayer(folder, true)})
        EXPECT_TRUE(done) << "nothing to do for a layer that is not checked out";
    EXPECT_EQ(ui.Shown().size(), 0u) << ui.Shown().front().text.GetString();
}

TEST_F(CLyrDocCheckOutTest, CancelAsksThenThrowsTheLocalCopyAway)
{
    MakeDocument();
    CString folder = local.c_str();
    ASSERT_TRUE(document->CheckOutLayer(folder));
    document->SetLayerDescription("edit to lose");
    WriteFile(local / "Grid.dat", "local edits");

    ui.Answer(IDNO);
    EXPECT_FALSE(document->CancelCheckOutLayer(folder, true));
    EXPECT_TRUE(document->IsCheckedOut());
    EXPECT_EQ(ReadWholeFile(local / "Grid.dat"), "local edits");
    ASSERT_EQ(ui.Shown().size(), 1u) << ui.Shown()[0].text.GetString();
    EXPECT_EQ(std::string(ui.Shown()[0].text),
              "Cancel Check Out for layer: Grid?  All edits since last save will be lost.");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Question);

    ui.Answer(IDYES);
    ASSERT_TRUE(document->CancelCheckOutLayer(folder, true));
    EXPECT_FALSE(document->IsCheckedOut());
    EXPECT_TRUE(fs::is_empty(local));
    EXPECT_FALSE(fs::exists(server / "Audit.txt"));
    EXPECT_EQ(ReadWholeFile(server / "Grid.dat"), "server data");
    EXPECT_EQ(document->GetLayerDescription(), CString("")) << "reloaded from the server";
    EXPECT_EQ(document->GetObjectGroupCount(), 2);
    EXPECT_EQ(SheetFolders(), std::vector<std::string>(2, server.string()));
}

TEST_F(CLyrDocCheckOutTest, CancelReportsAStepThatFailed)
{
    MakeDocument();
    CString folder = local.c_str();
    ASSERT_TRUE(document->CheckOutLayer(folder));
    // The server's audit file cannot be deleted: a folder stands in its place.
    fs::remove(server / "Audit.txt");
    fs::create_directory(server / "Audit.txt");
    fs::create_directory(server / "Audit.txt/inside");
    EXPECT_FALSE(document->CancelCheckOutLayer(folder, false));
    EXPECT_EQ(ui.CountContaining("Error Deleting audit file: "), 1u);
    EXPECT_FALSE(document->IsCheckedOut()) << "the document is back on the server copy";
    EXPECT_TRUE(fs::is_empty(local));
}

TEST_F(CLyrDocCheckOutTest, ServerCopyIsAllOrNothing)
{
    MakeDocument();
    CString folder = local.c_str();
    ASSERT_TRUE(document->CheckOutLayer(folder));
    WriteFile(local / "Grid.dat", "local edits");
    WriteFile(local / "New.dat", "a new file");
    const auto before = FolderSnapshot(server);

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"another user holds the layer",
         [&] {
             access.AnswerNext("IsLayerInUse", TRUE);
             access.SetHolders({"bob", "ws-b", "carol", "ws-c"});
         },
         "The layer Grid in use by the following user(s): bob on ws-bcarol on ws-c \n\nCancelling Layer Check In."},
        {"the layer cannot be blocked", [&] { access.AnswerNext("BlockLayer", FALSE); },
         "Could not block layer before copying files to the server.  Cancelling Layer Check In."},
        // A folder in the server copy where the check-out has a file: that file cannot be
        // copied, whatever was copied before it.
        {"a file cannot be copied",
         [&] {
             WriteFile(local / "Zone.dat", "local zone");
             fs::create_directories(server / "Zone.dat/inside");
         },
         "Error copying layer files to server directory "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        c.arrange();
        auto expected = FolderSnapshot(server);
        EXPECT_FALSE(document->CheckInLayer(folder));
        EXPECT_TRUE(document->IsCheckedOut());
        EXPECT_EQ(SheetFolders(), std::vector<std::string>(2, local.string()));
        EXPECT_EQ(FolderSnapshot(server), expected) << "the server folder is as it was";
        EXPECT_EQ(ui.CountContaining(c.message), 1u) << (ui.Shown().empty() ? "" : ui.Shown()[0].text.GetString());
        access.SetHolders({});
    }
    (void)before;
}

TEST_F(CLyrDocCheckOutTest, SecondCheckOutNeverOverwritesAnUnfinishedOne)
{
    MakeDocument();
    fs::create_directories(local);
    WriteFile(local / "Audit.txt", "another layer's check-out");
    WriteFile(local / "Other.dat", "unsaved edits of another layer");
    CString folder = local.c_str();
    EXPECT_FALSE(document->CheckOutLayer(folder));
    EXPECT_FALSE(document->IsCheckedOut());
    EXPECT_EQ(ReadWholeFile(local / "Other.dat"), "unsaved edits of another layer");
    EXPECT_FALSE(fs::exists(server / "Audit.txt"));
    EXPECT_EQ(ui.CountContaining("still holds a layer that has not been checked in"), 1u);
    EXPECT_EQ(SheetFolders(), std::vector<std::string>(2, server.string()));
}

TEST_F(CLyrDocCheckOutTest, AuditFileBytes)
{
    fs::create_directories(local);
    fs::create_directories(server);
    CAuditFileHandler handler;
    ASSERT_TRUE(handler.CreateCheckOutAuditFile(local.c_str(), server.c_str(), "Grid"));
    const COleDateTime now(static_cast<std::time_t>(1700000000));
    const std::string time = std::string(now.Format(VAR_TIMEVALUEONLY)) + "\t" + now.Format(VAR_DATEVALUEONLY).GetString();
    const std::string head = "\r\n***** Orvanta Mapstead Layer Check Out Audit File *****\r\n"
                             "Do not edit or rename.  Delete only when manually copying layer to server\r\n\r\n"
                             "Check Out Project: \tGulf\r\nCheck Out Layer: \tGrid\r\nCheck Out User: \ttester\r\n"
                             "Check Out Machine: \ttestbench\r\nCheck Out Time/Date: \t" + time + "\r\n";
    const std::string tail = "Check Out Folder: \t" + local.string() + "\r\nRemote Layer Path: \t" + server.string() +
                             "\r\nRemote Machine: \tserver\r\n";
    EXPECT_EQ(ReadWholeFile(local / "Audit.txt"), head + "Last Save Time/Date: \t\r\n" + tail);
    EXPECT_EQ(ReadWholeFile(server / "Audit.txt"), ReadWholeFile(local / "Audit.txt"));

    clock.Advance(3600 * 1000);
    ASSERT_TRUE(handler.UpdateSaveTime(local.c_str(), server.c_str()));
    const COleDateTime later(static_cast<std::time_t>(1700003600));
    const std::string saved = std::string(later.Format(VAR_TIMEVALUEONLY)) + "\t" +
                              later.Format(VAR_DATEVALUEONLY).GetString();
    EXPECT_EQ(ReadWholeFile(local / "Audit.txt"), head + "Last Save Time/Date: \t" + saved + "\r\n" + tail);
    EXPECT_EQ(ReadWholeFile(server / "Audit.txt"), ReadWholeFile(local / "Audit.txt"));

    CString folder;
    ASSERT_TRUE(CAuditFileHandler::GetCheckOutDirectory(folder));
    EXPECT_EQ(std::string(folder), local.string());
}

TEST_F(CLyrDocCheckOutTest, InterruptedCheckOutIsRecoveredWhenTheLayerOpens)
{
    struct Case
    {
        const char* name;
        int pressed; // 0 keeps the pre-selected choice
        bool opened;
        const char* serverData; // Grid.dat on the server afterwards
        bool localKept;
        const char* copyFolder; // the copy under a new name, when one is made
        bool elsewhere;         // the audit file names another machine
    };
    const Case cases[] = {
        {"check in", 0, true, "local edits", false, nullptr, false},
        {"cancel the check-out", 38741, true, "server data", false, nullptr, false},
        {"check in under another name", 38742, true, "server data", false, "Grid-Copy of Layer Check Out", false},
        {"do not use the layer", 38743, false, "server data", true, nullptr, false},
        {"elsewhere: do not use the layer", 0, false, "server data", true, nullptr, true},
        {"elsewhere: cancel the check-out on the server", 38741, true, "server data", true, nullptr, true},
    };
    std::vector<DWORD> helpContexts;
    const COVHelp::Viewer previousViewer = COVHelp::SetViewer([&](HWND, DWORD context, UINT command) {
        helpContexts.push_back(command == 1 ? context : 0);
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        InterruptedCheckOut();
        CString explanation;
        ui.ScriptDialog("Check Out Recovery", [&](CDialog& dialog) {
            dialog.GetDlgItemText(38744, explanation);
            dialog.PressButton(ID_HELP);
            if (c.pressed)
                dialog.PressButton(c.pressed);
            dialog.PressButton(IDOK);
        });
        if (c.elsewhere)
            access.SetNames("tester", "ws-9");
        EXPECT_EQ(Reopen(), c.opened);
        access.SetNames("tester", "testbench");
        EXPECT_EQ(std::string(explanation).rfind(c.elsewhere ? "The following layer was checked out from another "
                                                               "computer."
                                                             : "The following layer was checked out on this computer.",
                                                 0),
                  0u);
        EXPECT_EQ(ReadWholeFile(server / "Grid.dat"), c.serverData);
        EXPECT_EQ(fs::exists(server / "Audit.txt"), !c.opened);
        EXPECT_EQ(fs::exists(local / "Grid.dat"), c.localKept);
        if (c.copyFolder) {
            EXPECT_EQ(ReadWholeFile(fs::path(temp / c.copyFolder) / "Grid.dat"), "local edits");
            EXPECT_FALSE(fs::exists(fs::path(temp / c.copyFolder) / "Audit.txt"));
            EXPECT_EQ(ui.CountContaining("Local layer copied to server as "), 1u);
        }
        EXPECT_EQ(ui.CountContaining("Open Layer failed."), c.opened ? 0u : 1u);
        document.reset();
        fs::remove_all(server);
        fs::remove_all(local);
        if (c.copyFolder)
            fs::remove_all(temp / c.copyFolder);
    }
    COVHelp::SetViewer(previousViewer);
    EXPECT_EQ(helpContexts, std::vector<DWORD>(std::size(cases), 16918320)) << "Help opens the recovery topic";
}

TEST_F(CLyrDocCheckOutTest, LocalRecoveryVariants)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        const char* heading;
        int pressed;
        bool repaired;
        bool localKept;
    };
    const Case cases[] = {
        {"server audit file gone: do nothing", [&] { fs::remove(server / "Audit.txt"); },
         "A layer pending check in was found on this computer.", 38742, true, true},
        {"server audit file gone: delete the local copy", [&] { fs::remove(server / "Audit.txt"); },
         "A layer pending check in was found on this computer.", 38741, true, false},
        {"another project: close", [&] { UseProject("Delta"); },
         "The following layer was checked out from a project that is not the current active project.", 0, false,
         true},
        {"another project: cancel", [&] { UseProject("Delta"); },
         "The following layer was checked out from a project that is not the current active project.", 38741, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseProject("Gulf");
        InterruptedCheckOut();
        c.arrange();
        CString explanation;
        ui.ScriptDialog("Check Out Recovery", [&](CDialog& dialog) {
            dialog.GetDlgItemText(38744, explanation);
            if (c.pressed)
                dialog.PressButton(c.pressed);
            dialog.PressButton(IDOK);
        });
        CAuditFileHandler handler;
        EXPECT_EQ(handler.HandleLocalRecovery(local.c_str(), true), c.repaired);
        EXPECT_EQ(std::string(explanation).rfind(c.heading, 0), 0u) << explanation.GetString();
        EXPECT_EQ(fs::exists(local / "Grid.dat"), c.localKept);
        EXPECT_EQ(ReadWholeFile(server / "Grid.dat"), "server data");
        fs::remove_all(server);
        fs::remove_all(local);
    }
}

TEST_F(CLyrDocCheckOutTest, RecoveryRefusesAuditFilesItCannotTrust)
{
    InterruptedCheckOut();
    const std::string original = ReadWholeFile(local / "Audit.txt");
    struct Case
    {
        const char* name;
        std::string from;
        std::string to;
        const char* error;
    };
    const Case cases[] = {
        {"remote folder of another layer", "Remote Layer Path: \t" + server.string(),
         "Remote Layer Path: \t" + (temp / "Faults"), "which is not the folder of layer Grid"},
        {"remote folder not absolute", "Remote Layer Path: \t" + server.string(), "Remote Layer Path: \tGrid",
         "which is not the folder of layer Grid"},
        {"user differs in case", "Check Out User: \ttester", "Check Out User: \tTESTER",
         "Local audit file information does not match remote audit file information."},
        {"short file", "Remote Machine: \tserver\r\n", "", "incomplete"},
    };
    fs::create_directories(temp / "Faults");
    WriteFile(temp / "Faults/keep.dat", "another layer");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = original;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        WriteFile(local / "Audit.txt", text);
        CAuditFileHandler handler;
        EXPECT_FALSE(handler.HandleLocalRecovery(local.c_str(), false));
        EXPECT_NE(std::string(handler.GetLastErrorText()).find(c.error), std::string::npos)
            << handler.GetLastErrorText().GetString();
        EXPECT_EQ(ReadWholeFile(local / "Grid.dat"), "local edits");
        EXPECT_EQ(ReadWholeFile(temp / "Faults/keep.dat"), "another layer");
        EXPECT_TRUE(fs::exists(server / "Audit.txt"));
    }
    EXPECT_EQ(ui.Shown().size(), 0u) << "no dialog for a file that cannot be trusted: " << ui.Shown()[0].text.GetString();
}

TEST_F(CLyrDocCheckOutTest, BatchWorkLogsAnInterruptedCheckOutInsteadOfAsking)
{
    InterruptedCheckOut();
    const std::string log = temp / "batch.log";
    // Batch work logs through the process's logger; the earlier edition knows only the
    // document's own.
    document.reset();
    const std::string layerFile = server / "Layer.vsl";
    document = std::make_unique<TestDoc>(layerFile);
    if (Edition::IsEarlier())
        ASSERT_TRUE(document->SetMessageLogger(new CMessageLogger(log.c_str())));
    else
        ASSERT_TRUE(CMessageLogger::Instance(true)->SetFile(log.c_str()));
    const bool opened = document->Open(layerFile.c_str(), 0, 0);
    CMessageLogger::DeleteInstance();
    EXPECT_FALSE(opened);
    EXPECT_NE(ReadWholeFile(log).find("The layer is checked out."), std::string::npos);
    EXPECT_TRUE(ui.Shown().empty()) << "nobody is there to answer";
    EXPECT_TRUE(fs::exists(server / "Audit.txt"));
    EXPECT_EQ(ReadWholeFile(local / "Grid.dat"), "local edits");

    // While someone holds the layer, the audit file is a check-out in progress: the layer opens.
    access.Answer("IsLayerInUseRelativeLayerName", TRUE);
    EXPECT_TRUE(Reopen());
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(CLyrDocCheckOutTest, TheReferencesLoggerLogsAnInterruptedCheckOut)
{
    InterruptedCheckOut();
    const std::string log = temp / "layer.log";
    {
        CLyrDocReference reference;
        ASSERT_TRUE(reference.SetMessageLogger(new CMessageLogger(log.c_str())));
        EXPECT_FALSE(reference.Open(server.c_str(), 0, nullptr, 0));
    }
    EXPECT_NE(ReadWholeFile(log).find("The layer is checked out."), std::string::npos);
    for (const auto& shown : ui.Shown())
        EXPECT_EQ(shown.text.Find("checked out"), -1) << "logged, not shown: " << shown.text.GetString();
    EXPECT_TRUE(fs::exists(server / "Audit.txt"));
}

TEST_F(CLyrDocCheckOutTest, OnlyTheCurrentEditionFallsBackToTheProcessLogger)
{
    InterruptedCheckOut();
    const std::string log = temp / "process.log";
    ASSERT_TRUE(CMessageLogger::Instance(true)->SetFile(log.c_str()));
    Reopen();
    CMessageLogger::DeleteInstance();
    const bool logged = ReadWholeFile(log).find("The layer is checked out.") != std::string::npos;
    EXPECT_EQ(logged, !Edition::IsEarlier());
}

} // namespace lyrdoc_check_out_test

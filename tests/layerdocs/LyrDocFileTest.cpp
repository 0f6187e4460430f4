/*
 * Exercises how a layer document reaches the disk: storing while another program holds the file,
 * failing part way, opening read-only, meeting symbolic links or damaged content, and being killed
 * in mid-store. The usual path is to build a layer, keep its bytes or a folder snapshot as a
 * baseline, act through a CLyrDocReference or a TestDoc, and compare the disk again. Messages are
 * checked on the fixture's scripted ui and waits on its fake clock. Two tests fork a child, since
 * a file size limit and a kill must not strike the test process itself.
 */
#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "platform/mfc/File.h"
#include "platform/win/UIService.h"
#include "support/ForkedRun.h"

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using CLyrDocFileTest = LyrDocTest;

TEST_F(CLyrDocFileTest, StoreWaitsForAFileAnotherProgramHoldsAndCancelLeavesIt)
{
    const std::string folder = MakeLayer();
    const std::string layerFile = folder + "/Layer.vsl";
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    ASSERT_TRUE(reference.MakeVslWrite());
    CLyrDoc* document = reference.GetLyrDoc();
    const std::string before = ReadWholeFile(layerFile);

    // The share mode denies writing to others but not reading, which is the conflict that Store
    // runs into.
    CFile holder;
    ASSERT_TRUE(holder.Open(layerFile.c_str(), CFile::modeRead | CFile::shareDenyWrite));
    // Id 2 is also the escape id checked below, so this answer declines the retry.
    ui.AnswerCaption("Error Opening Layer Document", 2);
    document->GetAttributes().SetLayerDescription("edited");
    EXPECT_FALSE(document->Store());
    // Five waits of 200 make 1000 in all before the user is asked. The declined question starts no
    // second round, or more entries would follow.
    EXPECT_EQ(clock.Sleeps(), (std::vector<DWORD>{200, 200, 200, 200, 200}));
    // The question comes first, then the report that the store failed.
    ASSERT_EQ(ui.Shown().size(), 2u);
    EXPECT_EQ(ui.Shown()[0].text, CString("Another user is writing to the file:\n'") + layerFile.c_str() +
                                      "'\n\nDo you wish to try again?");
    ASSERT_EQ(ui.Shown()[0].buttons.size(), 2u);
    EXPECT_EQ(ui.Shown()[0].buttons[0].id, 888);
    EXPECT_EQ(ui.Shown()[0].buttons[0].text, "&Retry");
    EXPECT_EQ(ui.Shown()[0].defaultId, 888);
    EXPECT_EQ(ui.Shown()[0].escapeId, 2);
    EXPECT_EQ(ui.Shown()[1].caption, "Error Opening Layer");
    // A result of 0 means the text begins with this string; what follows it is left open.
    EXPECT_EQ(ui.Shown()[1].text.Find(CString("Error Opening Layer Document\n'") + layerFile.c_str() + "'"), 0);
    EXPECT_EQ(ReadWholeFile(layerFile), before);

    // Retry once the other program has let go: the store goes through.
    {
        // Answers the retry question by letting go of the file the test held, then Retry.
        ScopedScriptedUI releasing;
        // The callback runs while Store waits for its answer, so the file is already free when
        // Store tries again.
        releasing.ScriptCaption("Error Opening Layer Document", [&](const MessageBoxRequest&) {
            holder.Close();
            return 888;
        });
        EXPECT_TRUE(document->Store());
        // One question is enough: the attempt after Retry gets through.
        EXPECT_EQ(releasing.Shown().size(), 1u);
    }
    EXPECT_NE(ReadWholeFile(layerFile), before);
    EXPECT_FALSE(document->IsModified());
    EXPECT_FALSE(std::filesystem::exists(layerFile + ".tmp"));
}

TEST_F(CLyrDocFileTest, FailedStoreLeavesTheOldFileReadable)
{
    std::filesystem::create_directory(temp / "Faults");
    const std::string layerFile = temp / "Faults/Layer.vsl";
    TestDoc document(layerFile);
    ASSERT_TRUE(document.Create("Faults", layerFile.c_str(), nullptr, 7, Utm15()));
    // Access moves from exclusive, for building the group, to read, which writes the file, and
    // then to write for the stores under test. The baseline has to be taken after the step to read
    // access.
    ASSERT_TRUE(document.SetLayerAccess(mpLayerExclusive, true));
    CEntityDesc desc(MakeEntityTypeKey(5, 1), "Fault", "Fault traces", mpLine);
    ASSERT_TRUE(document.CreateObjectGroup(stDefault, &desc, "Faults", 1, true));
    ASSERT_TRUE(document.SetLayerAccess(mpLayerRead, true)); // the deferred first store
    ASSERT_TRUE(document.SetLayerAccess(mpLayerWrite, true));
    const std::string before = ReadWholeFile(layerFile);
    // ReadWholeFile gives an empty string for a missing file too, so without this check the later
    // comparisons could pass with no file at all.
    ASSERT_FALSE(before.empty());

    // A failure while the new content is written.
    CTestSheet::Behaviour() = {};
    CTestSheet::Behaviour().throwWhileStoring = true;
    document.GetAttributes().SetLayerDescription("never written");
    document.SetModifiedFlag(TRUE);
    EXPECT_FALSE(document.Store());
    // Cleared before the next part, so that the failure there comes from the size limit alone.
    CTestSheet::Behaviour() = {};
    // The flag survives the failure, so the document still knows that it has something to store.
    EXPECT_TRUE(document.IsModified());
    EXPECT_EQ(ReadWholeFile(layerFile), before);
    EXPECT_FALSE(std::filesystem::exists(layerFile + ".tmp"));
    EXPECT_EQ(ui.CountContaining("Error Saving Layer Document\n'"), 1u);

    // New content the disk cannot take whole: the layer file is not written in place either,
    // and nothing is left beside it.
    const ForkedResult full = RunForked([&] {
        // By default this signal ends a process that writes past its file size limit. Ignored, it
        // lets the write fail with an error, which Store then has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight {};
        getrlimit(RLIMIT_FSIZE, &tight);
        // Files may grow to 64 bytes in the child. The limit dies with it, so the parent's later
        // store is not affected.
        tight.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &tight);
        return document.Store() ? 1 : 0;
    });
    // The child returns 1 for a successful store, so 0 means that Store reported the failure.
    EXPECT_EQ(full.exitCode, 0);
    EXPECT_EQ(ReadWholeFile(layerFile), before);
    for (const auto& entry : std::filesystem::directory_iterator(temp / "Faults"))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();

    // Equal bytes are not the whole promise: the old file must also load, with its one group and
    // without the new description.
    CLayerAttributes read;
    EXPECT_TRUE(CLyrDoc::LoadAttributes(layerFile.c_str(), read, pfAll));
    EXPECT_EQ(read.GetLayerDescription(), "");
    EXPECT_EQ(read.GetObjectGroupCount(), 1);

    // With both obstacles gone the same document stores. The description refused twice was still
    // held in memory, since the child worked on its own copy.
    EXPECT_TRUE(document.Store());
    EXPECT_FALSE(document.IsModified());
    EXPECT_TRUE(CLyrDoc::LoadAttributes(layerFile.c_str(), read, pfAll));
    EXPECT_EQ(read.GetLayerDescription(), "never written");
}

TEST_F(CLyrDocFileTest, ReadOnlyOpenWritesNothingIntoTheFolder)
{
    const std::string folder = MakeLayer();
    {
        CLyrDocReference first;
        ASSERT_TRUE(first.Open(folder.c_str(), 0, nullptr, 0)); // writes Layer.prj once
    }
    ASSERT_TRUE(std::filesystem::exists(folder + "/Layer.prj"));
    // The snapshot holds modification times as well as content, so rewriting a file with the same
    // bytes would show too.
    const auto before = FolderSnapshot(folder);
    {
        CLyrDocReference reference;
        ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 1));
        CLyrDoc* document = reference.GetLyrDoc();
        ASSERT_EQ(document->GetLayerAccess(), mpLayerRead);
        document->SetModifiedFlag(TRUE);
        XYZPt min, max;
        EXPECT_EQ(document->GetExtents(min, max), 0); // no groups: invalid, and not stored
        document->SetLayerDescription("not mine to write");
        EXPECT_FALSE(document->Store());
    }
    // Compared after the reference has gone, so a write made while closing would be caught as
    // well.
    EXPECT_EQ(FolderSnapshot(folder), before);
}

TEST_F(CLyrDocFileTest, LinksPlantedAtTemporaryNamesNeverRedirectAWrite)
{
    const std::string folder = MakeLayer();
    const std::string victim = temp / "victim.txt";
    {
        std::ofstream out(victim);
        out << "keep me";
    }
    // A write that opened one of these names and followed the link would overwrite the victim
    // file.
    for (const char* name : {"Layer.vsl.tmp", "Layer.prj.tmp", "OverPostingCorrections.dat.tmp"})
        std::filesystem::create_symlink(victim, folder + "/" + name);
    // Removed so that the writable open below has a projection file to write.
    std::filesystem::remove(folder + "/Layer.prj");

    // A read-only open writes nothing, not even the projection file.
    {
        CLyrDocReference reference;
        ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 1));
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/Layer.prj"));
    // A writable open writes the projection file, and a store the layer file.
    {
        CLyrDocReference reference;
        ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
        ASSERT_TRUE(reference.MakeVslWrite());
        CLyrDoc* document = reference.GetLyrDoc();
        document->GetAttributes().SetLayerDescription("stored");
        EXPECT_TRUE(document->Store());
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/Layer.prj"));
    EXPECT_EQ(ReadWholeFile(victim), "keep me");
    CLayerAttributes read;
    ASSERT_TRUE(CLyrDoc::LoadAttributes((folder + "/Layer.vsl").c_str(), read, pfAll));
    EXPECT_EQ(read.GetLayerDescription(), "stored");
    // This asks about the name itself without following it, so a planted link moved into the layer
    // file's place would be found.
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "/Layer.vsl"));
}

TEST_F(CLyrDocFileTest, ValidateFilesNamesReadOnlyFiles)
{
    const std::string folder = MakeLayer();
    int ok = 0;
    EXPECT_EQ(CLyrDoc::ValidateFiles(folder.c_str(), ok), "");
    EXPECT_EQ(ok, 1);

    ::chmod((folder + "/Layer.vsl").c_str(), 0444);
    const CString report = CLyrDoc::ValidateFiles(folder.c_str(), ok);
    // The first call left 1 here, so the 0 shows that the flag is also written on failure.
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(report, CString("File 'Layer.vsl' is read-only.\nEnsure that all files in the '") + folder.c_str() +
                          "' folder are not read-only.\n");

    // Opening such a layer is refused with the report.
    CLyrDocReference reference;
    EXPECT_FALSE(reference.Open(folder.c_str(), 0, nullptr, 0));
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Layer Access Error");
    EXPECT_EQ(ui.Shown()[0].text, CString("Access to the layer '") + folder.c_str() + "' was denied.\n\n" + report);
}

TEST_F(CLyrDocFileTest, DamagedLayerFilesAreReported)
{
    // The explicit length is needed because the text holds zero bytes; a plain C string would end
    // at the first one.
    temp.WriteFile("Short/Layer.vsl", std::string("\x0c\x00\x00\x00", 4));
    DWORD typeId = 0;
    EXPECT_FALSE(CLyrDoc::GetType((temp / "Short/Layer.vsl").c_str(), typeId));
    EXPECT_EQ(ui.CountContaining("Unable to read the layer type id from the file:\n'"), 1u);

    // An attribute schema older than any this library reads.
    temp.WriteFile("Old/Layer.vsl", std::string("\x09\x00\x00\x00\x02\x00\x00\x00\x00", 9));
    CLyrDocReference reference;
    CORVException error;
    EXPECT_FALSE(reference.Open((temp / "Old").c_str(), 0, &error, 0));
    EXPECT_EQ(error.GetCode(), orv::kNotOpened) << "the reason was shown; the error still tells of the failure";
    EXPECT_EQ(ui.CountContaining("Unknown Error Opening Layer Document\n'" + (temp / "Old/Layer.vsl") + "'"), 1u);
    // A failed open must not leave a document behind in the manager.
    EXPECT_EQ(g_LyrDocMgr->GetInstanceCount(), 0);
}

TEST_F(CLyrDocFileTest, KilledStoreLoopLeavesACompleteLayerFile)
{
    const std::string folder = MakeLayer();
    const std::string layerFile = folder + "/Layer.vsl";
    // Each round kills later than the one before: 20, 57, 94 and 131 milliseconds after the first
    // change is seen, so the kill falls at different points of a store. The wait for that change
    // is bounded at 2000 polls of 10 milliseconds.
    for (int round = 0; round < 4; ++round) {
        const std::string before = ReadWholeFile(layerFile);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never returns into the test: it loops until killed or leaves through _exit,
        // which skips the cleanup inherited from the parent.
        if (child == 0) {
            // Stores as fast as it can, each time a long description of one repeated digit.
            CLyrDocReference reference;
            if (!reference.Open(folder.c_str(), 0, nullptr, 0) || !reference.MakeVslWrite())
                ::_exit(2);
            for (int i = round;; ++i)
                reference.GetLyrDoc()->SetLayerDescription(std::string(200000, char('0' + i % 10)).c_str());
        }
        // Once the storing process has replaced the file, let it go on a little, then kill it
        // wherever it is.
        for (int wait = 0; wait < 2000 && ReadWholeFile(layerFile) == before; ++wait)
            ::usleep(10000);
        ::usleep(20000 + 37000 * round);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that could not open the layer exits with 2, which is no signal and fails here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the storing process ended on its own: " << status;

        CLyrDoc* read = CLyrDocMgr::LoadDocObjectQuiet(layerFile.c_str());
        ASSERT_NE(read, nullptr) << "round " << round;
        // Copied out first, because the next line deletes the document.
        const CString description = read->GetLayerDescription();
        CLyrDocMgr::DeleteDocObjectQuiet(read);
        // The length is settled first, so the next check can use the first character. Comparing
        // with that digit repeated 200000 times finds a file mixed from two stores.
        ASSERT_EQ(description.GetLength(), 200000) << "round " << round;
        EXPECT_EQ(description, CString(std::string(200000, description[0]).c_str()));
    }
}

} // namespace

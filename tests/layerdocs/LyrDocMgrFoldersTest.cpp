/*
 * Runs the layer manager's delete, move and copy on real folders below a temporary directory. A
 * scripted access manager records the connect, block, unblock and disconnect calls and can be told
 * to refuse them, while the fixture's user interface and clock record messages and waits. The
 * tests check the return value, the files left on disk and those recordings together, because a
 * failed operation must leave the folders as they were and give back whatever it had blocked.
 */
#include "LyrDocFixture.h"

#include "support/ScriptedAccessMgr.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lyrdoc_mgr_folders_test {

namespace {

namespace fs = std::filesystem;

// Creates the parent folders, so callers can name a deep path directly. The stream is a temporary
// that closes at the end of its statement, so the file is complete on return; an existing file is
// replaced.
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class CLyrDocMgrFoldersTest : public LyrDocTest
{
protected:
    // The environment belongs to the whole process, so the old value is saved before it is
    // replaced. It is copied into a string because the pointer from getenv may no longer be valid
    // after setenv.
    CLyrDocMgrFoldersTest()
    {
        // Deleted folders go to a trash of the test's own.
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            // Kept apart from the saved text because a variable set to an empty value and one not
            // set at all must be restored differently.
            m_hadDataHome = true;
            m_savedDataHome = old;
        }
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    }
    // Puts the variable back exactly as it was, or removes it if it was not set before.
    ~CLyrDocMgrFoldersTest() override
    {
        m_hadDataHome ? setenv("XDG_DATA_HOME", m_savedDataHome.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    }

    /// A layer folder with a layer file and two files named after the folder.
    fs::path MakeFolder(const std::string& name)
    {
        const fs::path folder = fs::path(temp.String()) / name;
        WriteFile(folder / "Layer.vsl", "layer file");
        WriteFile(folder / (name + ".wbd"), "wbd");
        WriteFile(folder / (name + ".xsl"), "xsl");
        return folder;
    }

    // Trashed items lie in Trash/files below the data home, which the constructor points at the
    // "data" folder.
    bool InTrash(const std::string& name) const { return fs::exists(fs::path(temp / "data") / "Trash/files" / name); }

    ScopedScriptedAccessMgr access;

private:
    bool m_hadDataHome = false;
    std::string m_savedDataHome;
};

} // namespace

// The recorded calls must come in exactly this order: the layer is blocked only once a connection
// exists and released before it ends. The connection carries the folder's name, and success shows
// no message.
TEST_F(CLyrDocMgrFoldersTest, DeleteBlocksTheLayerAndMovesItToTheTrash)
{
    const fs::path folder = MakeFolder("Wells");
    ASSERT_EQ(CLyrDocMgr::Delete(folder.c_str(), FALSE), 1);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(InTrash("Wells"));
    EXPECT_EQ(access.CallNames(),
              (std::vector<std::string>{"Connect", "BlockLayer", "UnblockLayer", "Disconnect"}));
    EXPECT_EQ(access.Calls()[0].text, "Wells");
    EXPECT_TRUE(ui.Shown().empty());
}

// Three different holders of a layer must each stop both Delete and Move, with every file left in
// place and no destination made.
TEST_F(CLyrDocMgrFoldersTest, DeleteAndMoveLeaveHeldLayersAlone)
{
    struct Case
    {
        const char* name;
        // Sets up the obstacle. It runs after the layer has been made, because one case opens that
        // layer.
        std::function<void()> arrange;
        bool message;
    };
    std::unique_ptr<CLyrDocReference> open;
    const Case cases[] = {
        {"another user holds the layer", [&] { access.Answer("BlockLayer", FALSE); }, false},
        {"the access manager refuses a connection", [&] { access.SetNextCookie(0); }, false},
        {"the layer is open in this process",
         [&] {
             // The reference is stored outside the lambda so that the layer stays open during the
             // calls under test.
             open = std::make_unique<CLyrDocReference>();
             CORVException error;
             ASSERT_TRUE(open->Open((temp / "Wells").c_str(), 0, &error, 0)) << error.GetMessageText().GetString();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeLayer("Wells");
        WriteFile(fs::path(temp / "Wells") / "Wells.wbd", "wbd");
        c.arrange();
        // Forgets calls and messages recorded while the case was set up, so the counts below
        // belong to Delete and Move alone.
        access.Clear();
        ui.Clear();
        EXPECT_EQ(CLyrDocMgr::Delete((temp / "Wells").c_str(), FALSE), 0);
        EXPECT_EQ(CLyrDocMgr::Move((temp / "Wells").c_str(), (temp / "Faults").c_str(), FALSE), 0);
        EXPECT_TRUE(fs::exists(fs::path(temp / "Wells") / "Layer.vsl"));
        EXPECT_TRUE(fs::exists(fs::path(temp / "Wells") / "Wells.wbd"));
        EXPECT_FALSE(fs::exists(temp / "Faults"));
        // The block was never obtained, so releasing it would free a layer that somebody else
        // holds.
        EXPECT_EQ(access.Count("UnblockLayer"), 0u);
        // Two messages are one from Delete and one from Move; the other two kinds of refusal stay
        // silent.
        EXPECT_EQ(ui.CountContaining("is open and cannot be"), c.message ? 2u : 0u);
        // The reference is closed before its folder is removed, and the scripted answers go back
        // to success, so the next case meets only its own obstacle.
        open.reset();
        access.SetNextCookie(100);
        access.Answer("BlockLayer", TRUE);
        fs::remove_all(temp / "Wells");
    }
}

// Files that carry the folder's name follow it to the new one, so Wells.wbd becomes Faults.wbd,
// while Layer.vsl keeps its name. If the names differ only in case, as with Wells and WELLS, the
// files are not renamed.
TEST_F(CLyrDocMgrFoldersTest, MoveAndCopyRenameFilesNamedAfterTheFolder)
{
    struct Case
    {
        const char* name;
        bool move;
        const char* destination;
        std::vector<std::string> files; // in the destination afterwards
    };
    const Case cases[] = {
        {"move to another name", true, "Faults", {"Faults.wbd", "Faults.xsl", "Layer.vsl"}},
        {"move to the same name in other case", true, "Other/WELLS", {"Layer.vsl", "Wells.wbd", "Wells.xsl"}},
        {"copy to another name", false, "Faults", {"Faults.wbd", "Faults.xsl", "Layer.vsl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = MakeFolder("Wells");
        const fs::path destination = fs::path(temp.String()) / c.destination;
        fs::create_directories(destination.parent_path());
        access.Clear();
        const int result = c.move ? CLyrDocMgr::Move(source.c_str(), destination.c_str(), FALSE)
                                  : CLyrDocMgr::Copy(source.c_str(), destination.c_str(), FALSE);
        EXPECT_EQ(result, 1);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(destination))
            files.push_back(entry.path().filename().string());
        // A directory iterator gives entries in no fixed order, so the names are sorted before
        // they are compared.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(fs::exists(source), !c.move);
        // Compares the calls in pairs instead of fixing a number, since move and copy need not
        // block equally often.
        EXPECT_EQ(access.Count("BlockLayer"), access.Count("UnblockLayer"));
        EXPECT_EQ(access.Count("Connect"), access.Count("Disconnect"));
        // Two cases use the destination Faults, so it must be gone before the next one. After a
        // move the source no longer exists, which remove_all accepts.
        fs::remove_all(source);
        fs::remove_all(destination);
    }
}

// Having nothing to copy counts as success, but it must not leave an empty destination behind.
TEST_F(CLyrDocMgrFoldersTest, CopyOfAnEmptyFolderCopiesNothing)
{
    fs::create_directories(temp / "Empty");
    EXPECT_EQ(CLyrDocMgr::Copy((temp / "Empty").c_str(), (temp / "Target").c_str(), FALSE), 1);
    EXPECT_FALSE(fs::exists(temp / "Target"));
    EXPECT_EQ(CLyrDocMgr::EnoughRoomToCopy((temp / "Empty").c_str(), (temp / "no/such/drive").c_str()), 1)
        << "free space that cannot be determined lets the copy go ahead";
}

TEST_F(CLyrDocMgrFoldersTest, FailedCopyRemovesOnlyWhatItMade)
{
    // An existing destination: the user declines to replace one of its files.
    const fs::path source = MakeFolder("Wells");
    WriteFile(source / "b.dat", "new b");
    const fs::path existing = fs::path(temp.String()) / "Existing";
    WriteFile(existing / "b.dat", "old b");
    WriteFile(existing / "keep.dat", "keep");
    // Taken before the copy, so the comparison covers names and contents: b.dat must still be the
    // old one, and files copied before the refusal must be gone again.
    const auto before = FolderSnapshot(existing);
    ui.Answer(IDNO);
    EXPECT_EQ(CLyrDocMgr::Copy(source.c_str(), existing.c_str(), TRUE), 0);
    EXPECT_EQ(FolderSnapshot(existing), before) << "what was there stays, what the copy made goes";
    EXPECT_GE(ui.CountContaining("already exists. Do you want to replace it?"), 1u);

    // A new destination: it goes as a whole.
    fs::create_directories(source / "sub");
    // The destination lies inside the source, so the copy cannot succeed. Cleaning up must remove
    // only "deeper" and leave the source around it untouched.
    const fs::path inside = source / "sub/deeper";
    EXPECT_EQ(CLyrDocMgr::Copy(source.c_str(), inside.c_str(), FALSE), 0);
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_EQ(ReadWholeFile((source / "b.dat").string()), "new b");
}

TEST_F(CLyrDocMgrFoldersTest, FailedDeleteIsTriedOnceMoreWithItsErrorShown)
{
    const fs::path folder = MakeFolder("Wells");
    // No trash can be made under a file.
    WriteFile(fs::path(temp / "data"), "not a folder");
    EXPECT_EQ(CLyrDocMgr::Delete(folder.c_str(), FALSE), 0);
    EXPECT_TRUE(fs::exists(folder / "Layer.vsl"));
    // One wait of 1000 stands between the two attempts; a third attempt would add another entry.
    EXPECT_EQ(clock.Sleeps(), std::vector<DWORD>{1000});
    EXPECT_EQ(ui.Shown().size(), 1u) << "only the second attempt shows its error";
    // Both attempts run under a single block and connection, and these are given back even though
    // the delete failed.
    EXPECT_EQ(access.Count("UnblockLayer"), 1u);
    EXPECT_EQ(access.Count("Disconnect"), 1u);
}

} // namespace lyrdoc_mgr_folders_test

/*
 * Covers the over-posting corrections of a layer, the record of deleted, moved and manually added
 * posts kept in a file beside the layer file. The set exists in memory only after it has been
 * loaded or handed in. Entity writes then update it by post key, and a store writes it back after
 * dropping what the document's options do not keep. The last test follows the same path through a
 * layer reference, where gaining write access loads the set and giving it up stores it.
 */
#include "LyrDocFixture.h"
#include "support/ForkedRun.h"
#include "TestSheet.h"

#include "layerdocs/OverPostingCorrections.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableXchg.h"

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>

namespace {

// Builds an entity with one node and, if its type has a table row, the three fields from which a
// post is recognised. DataId and RenderId form its key, so "W" and 1 give "W~1"; the parent code
// decides whether moving it counts as a move.
std::unique_ptr<CEntity> MakeEntity(DWORD type, const char* dataId, LONG renderId, const char* parentCode = "0")
{
    // One manager serves all calls and outlives every entity made here.
    static const CEntityMgr mgr;
    std::unique_ptr<CEntity> entity(mgr.NewEntity(mgr.LookupEntityDesc(type)));
    if (CTableXchg* row = entity->GetTableXchg()) {
        row->SetFieldData("DataId", dataId);
        row->SetFieldData("RenderId", renderId);
        row->SetFieldData("ParentCode", parentCode);
    }
    entity->AddNode(1.0, 2.0, 0.0);
    return entity;
}

class CLyrDocPostingTest : public LyrDocTest
{
protected:
    CLyrDocPostingTest() { CTestSheet::Behaviour() = {}; }
    ~CLyrDocPostingTest() override
    {
        document.reset();
        CTestSheet::Behaviour() = {};
    }

    /// A fresh document of the layer folder "Posts" at level 2 (nothing written yet).
    void MakeDocument()
    {
        document.reset();
        std::filesystem::create_directories(temp / "Posts");
        const std::string layerFile = temp / "Posts/Layer.vsl";
        document = std::make_unique<TestDoc>(layerFile);
        ASSERT_TRUE(document->Create("Posts", layerFile.c_str(), nullptr, 3, Utm15()));
    }

    std::string CorrectionsFile() const { return temp / "Posts/OverPostingCorrections.dat"; }

    void WriteCorrectionsFile(const std::string& bytes) const
    {
        std::ofstream(CorrectionsFile(), std::ios::binary) << bytes;
    }

    // Loads before it returns a reference. The pointer can be used without a check because a load
    // leaves a set in place even when there is no file. The reference ends with the document, so
    // it must not be used after MakeDocument.
    COverPostingCorrections& Corrections()
    {
        document->LoadPostingCorrections();
        return *document->GetPostingCorrections();
    }

    std::unique_ptr<TestDoc> document;
};

// Loading never fails visibly: a missing or empty file gives an empty set, and a damaged one gives
// as much as could be read before the data ran out.
TEST_F(CLyrDocPostingTest, LoadFindsAnEmptySetWhenTheFileIsMissingEmptyOrDamaged)
{
    struct Case
    {
        const char* name;
        bool write;
        std::string bytes;
        bool held;
        int deleted;
    };
    // The explicit length keeps the zero byte, which would otherwise end the string. The length
    // bytes are separate literals because in "\x03A" the letter A would be taken as a further hex
    // digit.
    const std::string twoKeys = std::string("\x03\x02\x00", 3) + "\x03" + "A~1" + "\x03" + "B~2";
    const Case cases[] = {
        {"missing", false, "", true, 0},
        {"empty", true, "", true, 0},
        {"short after the deleted posts", true, twoKeys, true, 2},   // keeps what was read
        {"short inside the deleted posts", true, twoKeys.substr(0, 8), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDocument();
        // The folder is shared by all cases, so the file of the previous one has to be removed.
        std::filesystem::remove(CorrectionsFile());
        if (c.write)
            WriteCorrectionsFile(c.bytes);
        EXPECT_EQ(document->GetPostingCorrections(), nullptr) << "nothing before the first load";
        document->LoadPostingCorrections();
        ASSERT_EQ(document->GetPostingCorrections() != nullptr, c.held);
        EXPECT_EQ(document->GetPostingCorrections()->GetDeletedPosts().GetCount(), c.deleted);
        EXPECT_EQ(document->GetPostingCorrections()->ExistMovedPosts(), 0);
        EXPECT_TRUE(ui.Shown().empty()) << "file problems are silent";
    }
}

// The name ending in ".tmp" beside the corrections file is already taken by a link to another
// file. The store must leave the link's target as it is and still produce a regular corrections
// file.
TEST_F(CLyrDocPostingTest, StoreNeverWritesThroughALinkPlantedBesideTheFile)
{
    MakeDocument();
    const std::string victim = temp / "victim.txt";
    std::ofstream(victim) << "keep me";
    std::filesystem::create_symlink(victim, CorrectionsFile() + ".tmp");
    EXPECT_EQ(document->SetPostingCorrections(std::make_unique<COverPostingCorrections>()), nullptr);
    document->GetPostingCorrections()->AddDeletedPost("W~9");
    // Needed for the store to write at all: without this option the deleted post would be dropped
    // and nothing would be left to save.
    document->SetRemoveDeletedPosts(1);
    document->StorePostingCorrections();
    std::ifstream in(victim);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep me");
    EXPECT_TRUE(std::filesystem::is_regular_file(CorrectionsFile()));
    // A new document reads the file back, which shows that the store really wrote the post and did
    // not just avoid the link.
    MakeDocument();
    EXPECT_EQ(Corrections().GetDeletedPosts().GetCount(), 1);
}

// Each option decides whether its kind of post survives a store. What is not kept goes from memory
// as well as from the file, and if nothing is left the file is deleted. Manually added posts do
// not depend on either option.
TEST_F(CLyrDocPostingTest, StoreKeepsWhatTheOptionsHonour)
{
    struct Case
    {
        const char* name;
        int removeDeleted;
        int retainMoved;
        bool deleted;
        bool moved;
        bool added;
        // Whether a corrections file is left after the store; the two counts after it hold for the
        // set in memory and, if there is a file, for the file too.
        bool fileAfter;
        int deletedAfter;
        int movedAfter;
    };
    const Case cases[] = {
        {"both honoured", 1, 1, true, true, false, true, 1, 1},
        {"neither honoured", 0, 0, true, true, false, false, 0, 0},
        {"moved only, not retained", 1, 0, false, true, false, false, 0, 0},
        {"deleted kept, moved dropped", 1, 0, true, true, false, true, 1, 0},
        {"added posts alone are kept", 1, 1, false, false, true, true, 0, 0},
        {"nothing left removes the file", 1, 1, false, false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDocument();
        WriteCorrectionsFile("old"); // a file that a store without content deletes
        std::unique_ptr<COverPostingCorrections> old = document->SetPostingCorrections(
            std::make_unique<COverPostingCorrections>());
        EXPECT_EQ(old, nullptr);
        // This reference is valid only until MakeDocument below replaces the document; from there
        // on the set read from disk is used.
        COverPostingCorrections& corrections = *document->GetPostingCorrections();
        auto post = MakeEntity(402, "W", 1, "5");
        if (c.deleted)
            corrections.AddDeletedPost("W~9");
        if (c.moved)
            corrections.AddMovedPost("W~1", post.get());
        if (c.added)
            corrections.GetManuallyAddedPosts().AddTail(*post);
        document->SetRemoveDeletedPosts(c.removeDeleted);
        document->SetRetainMovedPosts(c.retainMoved);

        document->StorePostingCorrections();
        EXPECT_EQ(std::filesystem::exists(CorrectionsFile()), c.fileAfter);
        EXPECT_EQ(corrections.GetDeletedPosts().GetCount(), c.deletedAfter) << "in memory too";
        EXPECT_EQ(corrections.GetMovedPosts().GetCount(), c.movedAfter);
        EXPECT_FALSE(std::filesystem::exists(CorrectionsFile() + ".tmp"));

        // A later document of the layer reads what the store left.
        MakeDocument();
        COverPostingCorrections& reread = Corrections();
        // Without a file the later document starts with an empty set, so zero is expected whatever
        // the store left in memory.
        EXPECT_EQ(reread.GetDeletedPosts().GetCount(), c.fileAfter ? c.deletedAfter : 0);
        EXPECT_EQ(reread.GetMovedPosts().GetCount(), c.fileAfter ? c.movedAfter : 0);
        EXPECT_EQ(reread.GetManuallyAddedPosts().GetCount(), c.added ? 1 : 0);
        EXPECT_EQ(reread.GetVersion(), 3);
    }
}

// A store that cannot finish must leave the previous file complete and remove its own partial one,
// so that an error does not cost the corrections saved earlier.
TEST_F(CLyrDocPostingTest, FailedStoreIsReportedAndKeepsTheOldFile)
{
    MakeDocument();
    WriteCorrectionsFile("old");
    (void)document->SetPostingCorrections(std::make_unique<COverPostingCorrections>());
    document->GetPostingCorrections()->AddDeletedPost("W~9");
    document->SetRemoveDeletedPosts(1);
    // The disk takes only a few bytes of the new file.
    const ForkedResult full = RunForked([&] {
        // Exceeding the limit raises a signal that ends the process by default. With the signal
        // ignored, the write returns an error instead, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight {};
        // The current limits are read first so that only the soft limit changes and the hard one
        // keeps its value.
        getrlimit(RLIMIT_FSIZE, &tight);
        tight.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &tight);
        document->StorePostingCorrections();
        // The message is recorded in the child's memory, which the parent cannot see, so it is
        // checked here and passed on as the exit code.
        if (ui.Shown().size() != 1u || ui.Shown()[0].caption != "Error Saving Corrections")
            return 1;
        return 0;
    });
    EXPECT_EQ(full.exitCode, 0) << "one message, captioned \"Error Saving Corrections\"";
    // The disk is shared with the child, so the files can be checked from the parent.
    EXPECT_EQ(ReadWholeFile(CorrectionsFile()), "old");
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(CorrectionsFile()).parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// Follows one post through move, deletion and re-adding. The list of deleted posts may hold the
// same key more than once, and adding a post back takes out a single entry.
TEST_F(CLyrDocPostingTest, EntityWritesFollowPostsByTheirKey)
{
    MakeDocument();
    COverPostingCorrections& corrections = Corrections();
    auto post = MakeEntity(402, "W-1", 12, "3");
    // The key is DataId and RenderId joined by "~", here "W-1" and 12.
    const CString key = "W-1~12";

    CEntities moved;
    // The list gets a plain pointer; the entity stays owned by the unique_ptr, which outlives the
    // list's use.
    moved.AddTail(post.get());
    document->AddMovedPostsToOverpostingCorrections(moved);
    EXPECT_EQ(corrections.IsPostMoved(key), 1);

    // Deleting a moved post forgets the move and records the deletion once; twice, twice.
    document->AddDeletedPostsToOverpostingCorrections(moved);
    EXPECT_EQ(corrections.IsPostMoved(key), 0);
    EXPECT_EQ(corrections.GetDeletedPosts().GetCount(), 1);
    document->AddDeletedPostsToOverpostingCorrections(moved);
    EXPECT_EQ(corrections.GetDeletedPosts().GetCount(), 2);

    // Adding the post back removes one recording.
    document->RemoveAddedPostFromDeletedPostOverpostingCorrections(post.get());
    EXPECT_EQ(corrections.GetDeletedPosts().GetCount(), 1);
    // Two recordings less one still leave the post marked as deleted.
    EXPECT_EQ(corrections.IsPostDeleted(key), 1);
    // A null entity is accepted and changes nothing.
    document->RemoveAddedPostFromDeletedPostOverpostingCorrections(nullptr);
}

// Only posted text counts as a post, and as moved only if its parent code is not "0"; deletion is
// recorded without regard to the parent code. Other text and other entities leave the corrections
// unchanged.
TEST_F(CLyrDocPostingTest, OnlyPostsAreRecorded)
{
    MakeDocument();
    COverPostingCorrections& corrections = Corrections();
    struct Case
    {
        const char* name;
        DWORD type;
        const char* parentCode;
        bool movedRecorded;
        bool deletedRecorded;
    };
    const Case cases[] = {
        {"posted text", 402, "7", true, true},
        {"post without a parent code is not a move", 402, "0", false, true},
        {"annotation text", 403, "7", false, false},
        {"line", MakeEntityTypeKey(10, 1), "7", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases work on one document, so both lists are emptied before each.
        corrections.RemoveAllDeletedPosts();
        corrections.RemoveAllMovedPosts();
        auto entity = MakeEntity(c.type, "D", 4, c.parentCode);
        CEntities list;
        list.AddTail(entity.get());
        document->AddMovedPostsToOverpostingCorrections(list);
        EXPECT_EQ(corrections.ExistMovedPosts(), c.movedRecorded ? 1 : 0);
        // Cleared so that the deletion is checked on its own, without a recorded move of the same
        // post.
        corrections.RemoveAllMovedPosts();
        document->AddDeletedPostsToOverpostingCorrections(list);
        EXPECT_EQ(corrections.ExistDeletedPosts(), c.deletedRecorded ? 1 : 0);
        if (c.deletedRecorded) {
            EXPECT_EQ(corrections.GetDeletedPosts().GetHead(), CString("D~4"));
        }
        // For a post the list now holds D~4 twice, and adding it back removes one. For any other
        // entity it holds D~4 once, and adding it back must not touch it. Either way one entry
        // remains.
        corrections.AddDeletedPost("D~4");
        document->RemoveAddedPostFromDeletedPostOverpostingCorrections(entity.get());
        EXPECT_EQ(corrections.IsPostDeleted("D~4"), 1) << "one recording always stays here";
    }
}

// Until a set is loaded, recording and storing do nothing: they neither create a set nor write a
// file.
TEST_F(CLyrDocPostingTest, WritesWithoutLoadedCorrectionsRecordNothing)
{
    MakeDocument();
    auto post = MakeEntity(402, "W", 1, "3");
    CEntities list;
    list.AddTail(post.get());
    document->AddDeletedPostsToOverpostingCorrections(list);
    document->AddMovedPostsToOverpostingCorrections(list);
    document->RemoveAddedPostFromDeletedPostOverpostingCorrections(post.get());
    document->StorePostingCorrections();
    EXPECT_EQ(document->GetPostingCorrections(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(CorrectionsFile()));
}

// The caller receives ownership of the replaced set. Here that also keeps the first set alive, so
// the new one cannot have the same address and the comparison of pointers is meaningful.
TEST_F(CLyrDocPostingTest, ReplacingTheCorrectionsHandsTheOldOnesBack)
{
    MakeDocument();
    COverPostingCorrections* first = &Corrections();
    auto old = document->SetPostingCorrections(std::make_unique<COverPostingCorrections>());
    EXPECT_EQ(old.get(), first);
    EXPECT_NE(document->GetPostingCorrections(), first);
    // Null is allowed and leaves the document without corrections, as before the first load.
    old = document->SetPostingCorrections(nullptr);
    EXPECT_EQ(document->GetPostingCorrections(), nullptr);
}

// Opening a layer does not read the corrections; the first grant of write access does, and the set
// then stays with the document through later changes of level.
TEST_F(CLyrDocPostingTest, WriteAccessThroughAReferenceLoadsTheCorrectionsOnce)
{
    const std::string folder = MakeLayer("Wells");
    // A file with one deleted post.
    std::ofstream(folder + "/OverPostingCorrections.dat", std::ios::binary)
        << std::string("\x03\x01\x00", 3) << "\x03" << "A~1" << std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10);

    CLyrDocReference reference;
    CORVException error;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, &error, 0));
    CLyrDoc* doc = reference.GetLyrDoc();
    EXPECT_EQ(doc->GetPostingCorrections(), nullptr);
    ASSERT_EQ(reference.MakeExclusive(0), 1);
    ASSERT_NE(doc->GetPostingCorrections(), nullptr);
    COverPostingCorrections* loaded = doc->GetPostingCorrections();
    EXPECT_EQ(loaded->IsPostDeleted("A~1"), 1);

    // Dropping write access stores the set and keeps it; the next grant does not read again.
    loaded->AddDeletedPost("B~2");
    ASSERT_TRUE(reference.MakeReadOnly());
    EXPECT_EQ(doc->GetPostingCorrections(), loaded);
    // With the file gone, a second read would give an empty set. The unchanged pointer and the
    // count of 2, for A~1 and B~2, therefore show that the set in memory was kept.
    std::filesystem::remove(folder + "/OverPostingCorrections.dat");
    ASSERT_EQ(reference.MakeExclusive(1), 1);
    EXPECT_EQ(doc->GetPostingCorrections(), loaded);
    EXPECT_EQ(loaded->GetDeletedPosts().GetCount(), 2);

    // The file was deleted above, so what is read next can only come from the store done when
    // write access is dropped here.
    ASSERT_TRUE(reference.MakeVslWrite());
    COverPostingCorrections reread;
    // Read directly, not through the document, whose set in memory would hide a missing store. The
    // archive is declared after the file and so is destroyed before it, as it still refers to it.
    CFile file(CString(folder.c_str()) + "/OverPostingCorrections.dat", CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    reread.Serialize(ar);
    EXPECT_EQ(reread.GetDeletedPosts().GetCount(), 2);
}

} // namespace

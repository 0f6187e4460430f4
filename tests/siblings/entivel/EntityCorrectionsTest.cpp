/*
 * Exercises the record of user changes to entities of type 402, which lets moves, resizes and
 * deletions be repeated when the same entities are written again. Entities are matched by a key
 * string built from their DataId and RenderId, not by pointer or unique id. The usual order is
 * EntityAdded, which stores the starting state, then EntityUpdated or EntityDeleted, and then
 * CorrectEntity or ShouldEntityBeRemoved on an entity with the same key. The last test feeds
 * Serialize hand-built records in a forked process with little memory to spare.
 */
#include "siblings/entivel/EntityCorrections.h"

#include "siblings/entivel/EntityMgr.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "support/ForkedRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A posted text with its key attributes and a box from (x, y) of the given size.
std::unique_ptr<CEntity> MakePost(const CEntityMgr& mgr, const char* dataId, LONG renderId, double x, double y,
                                  double w = 2.0, double h = 1.0, DWORD uniqueId = 1)
{
    std::unique_ptr<CEntity> post(mgr.NewEntity(mgr.LookupEntityDesc(402)));
    post->GetTableXchg()->SetFieldData("DataId", dataId);
    post->GetTableXchg()->SetFieldData("RenderId", renderId);
    // The corners run round the box from (x, y), so node 2 is the one diagonally opposite: a
    // default box at (10, 20) has node 2 at (12, 21).
    post->AddNode(x, y, 0);
    post->AddNode(x + w, y, 0);
    post->AddNode(x + w, y + h, 0);
    post->AddNode(x, y + h, 0);
    post->SetUniqueId(uniqueId);
    return post;
}

// Lets this (forked) process grow its address space by at most extra bytes from now on.
void LimitGrowth(size_t extra)
{
    // On Linux the first number in statm is the total size of the process's address space, counted
    // in pages.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra;
    // The soft and hard limits are both lowered, so the process can't simply raise its limit
    // again. That is why this belongs in a forked child and not in the test process itself.
    const rlimit bound{limit, limit};
    ::setrlimit(RLIMIT_AS, &bound);
}

// Writes the lowest byte first, as the archive reads it: 402 in four bytes becomes 92 01 00 00 in
// hex.
void PutLE(std::vector<BYTE>& bytes, unsigned long value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

} // namespace

TEST(CEntityCorrectionKey, JoinsKeyValuesWithTilde)
{
    CEntityMgr mgr;
    CEntityCorrections corrections(402);
    ASSERT_TRUE(corrections.HasKeyDefinition());
    // The DataId holds a tilde of its own, which goes into the key unescaped next to the
    // separator.
    auto post = MakePost(mgr, "W-1~A", 12, 0, 0);
    CString key;
    EXPECT_TRUE(corrections.GetKeyDefinition().GetKeyString(*post, key));
    EXPECT_EQ(key, CString("W-1~A~12"));
    // One key field without a value makes the whole key fail. The output string still holds the
    // earlier key at this point, so the check after the call shows that it is emptied and not left
    // stale.
    post->GetTableXchg()->SetFieldNonval("RenderId");
    EXPECT_FALSE(corrections.GetKeyDefinition().GetKeyString(*post, key));
    EXPECT_TRUE(key.IsEmpty());
    EXPECT_FALSE(CEntityCorrections(MakeEntityTypeKey(10, 1)).HasKeyDefinition());
}

TEST(CEntityCorrections, MovesAndResizesAreRepeatedOnRewrite)
{
    CEntityMgr mgr;
    CEntityCorrections corrections(402);
    auto written = MakePost(mgr, "W-1", 1, 10, 20);
    corrections.EntityAdded(written.get());
    // Adding an entity makes an entry at once, with value 0 for no change. The later update is
    // measured against it.
    ASSERT_NE(corrections.LookupCorrection("W-1~1"), nullptr);
    EXPECT_EQ(corrections.LookupCorrection("W-1~1")->GetCorrectionValue(), 0);

    auto moved = MakePost(mgr, "W-1", 1, 13, 24, 4.0, 1.0);   // moved by (3, 4) and twice as wide
    corrections.EntityUpdated(moved.get());
    const CEntityCorrection* correction = corrections.LookupCorrection(*moved);
    ASSERT_NE(correction, nullptr);
    EXPECT_EQ(correction->GetCorrectionValue(), CEntityCorrection::corrMoved | CEntityCorrection::corrResized);

    // The library writes the entity at its old place and size. Applying the correction must give
    // the same nodes as the user's edited version.
    auto rewritten = MakePost(mgr, "W-1", 1, 10, 20);
    EXPECT_FALSE(corrections.ShouldEntityBeRemoved(rewritten.get()));
    EXPECT_TRUE(corrections.CorrectEntity(rewritten.get()));
    EXPECT_EQ(rewritten->GetNodes(), moved->GetNodes());

    // With resizing no longer retained, only the shift applies: node 2 goes from (12, 21) by (3,
    // 4) to (15, 25), and the box keeps its width of 2.
    corrections.m_nRetainResized = 0;
    auto onlyMoved = MakePost(mgr, "W-1", 1, 10, 20);
    EXPECT_TRUE(corrections.CorrectEntity(onlyMoved.get()));
    EXPECT_EQ(onlyMoved->GetNode(2)->GetX(), 15.0);
    EXPECT_EQ(onlyMoved->GetNode(2)->GetY(), 25.0);

    corrections.m_nRetainMoved = 0;
    // No entry was ever added under the key W-2~1, and by now neither kind of change is retained,
    // so there is nothing to apply.
    auto other = MakePost(mgr, "W-2", 1, 0, 0);
    EXPECT_FALSE(corrections.CorrectEntity(other.get()));
    // The entry itself stays in the list and only its flags are dropped, so the lookup below still
    // gives a non-null result.
    corrections.ClearUnwanted();
    EXPECT_EQ(corrections.LookupCorrection("W-1~1")->GetCorrectionValue(), 0) << "unretained changes dropped";
}

TEST(CEntityCorrections, DeletionsOfLibraryEntitiesAreRemembered)
{
    CEntityMgr mgr;
    CEntityCorrections corrections(402);
    // The mark separates the library's entities from the user's by unique id: 5 lies below it and
    // counts as the library's, 11 lies above it and counts as the user's.
    corrections.SetUniqueIdMark(10);
    auto libraryPost = MakePost(mgr, "W-1", 1, 0, 0, 2, 1, 5);
    auto userPost = MakePost(mgr, "W-9", 1, 0, 0, 2, 1, 11);
    corrections.EntityAdded(libraryPost.get());
    corrections.EntityAdded(userPost.get());
    corrections.EntityDeleted(libraryPost.get());
    corrections.EntityDeleted(userPost.get());
    EXPECT_TRUE(corrections.ShouldEntityBeRemoved(libraryPost.get()));
    EXPECT_EQ(corrections.LookupCorrection("W-9~1"), nullptr) << "a user's own entity is simply forgotten";

    auto plain = MakePost(mgr, "W-2", 1, 0, 0);
    corrections.EntityAdded(plain.get());
    // Entries that don't record a deletion go with the group, while the deletion of W-1 made above
    // has to stay.
    corrections.ObjectGroupDeleted();
    EXPECT_EQ(corrections.LookupCorrection("W-2~1"), nullptr);
    EXPECT_TRUE(corrections.ShouldEntityBeRemoved(libraryPost.get())) << "deletions survive the group";
}

// A record of a couple of hundred bytes whose counts claim millions of names or corrections
// is refused as damaged before anything is made for them: the process never grows by more
// than a few megabytes reading it.
TEST(CEntityCorrections, CountsBeyondTheBytesLeftAreRefusedBeforeAnythingIsMade)
{
    struct Case
    {
        const char* what;
        unsigned long keyNames;
        unsigned long corrections;
    };
    for (const Case& c : {Case{"key names", 16777215, 0}, Case{"corrections", 0, 16777215},
                          Case{"key names just past the bytes", 190, 0}}) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> record;
        record.push_back(1);                 // version
        PutLE(record, 402, 4);               // type id
        PutLE(record, 0, 4);                 // retain moved
        PutLE(record, 0, 4);                 // retain resized
        PutLE(record, 0, 4);                 // unique-id mark
        PutLE(record, 0xFFFF, 2);            // key names: a 32-bit count follows
        PutLE(record, c.keyNames, 4);
        // A non-zero name count is expected to be refused where it stands, so a count of
        // corrections is written only when the reader gets past the names.
        if (c.keyNames == 0) {
            PutLE(record, 0xFFFF, 2);
            PutLE(record, c.corrections, 4);
        }
        // The fields up to the name count take 23 bytes, which leaves 180 of the 203. A count of
        // 190 is therefore too large even at one byte per name.
        record.resize(203, 0);
        const ForkedResult result = RunForked([&] {
            // 64 MiB is too little for 16777215 elements of even eight bytes each, about 128 MiB,
            // so reserving room by the claimed count would fail.
            LimitGrowth(std::size_t{64} << 20);
            CMemFile file(record.data(), static_cast<UINT>(record.size()));
            CArchive ar(&file, CArchive::load);
            CEntityCorrections corrections(402);
            try {
                corrections.Serialize(ar);
            } catch (CArchiveException* e) {
                // The exit code tells the outcomes apart: 0 for the expected archive exception, 2
                // for one with another cause, 3 for any other MFC exception and 1 for a record
                // that was accepted. The cause is read before Delete() because the exception
                // object is gone afterwards.
                const bool generic = e->m_cause == CArchiveException::genericException;
                e->Delete();
                return generic ? 0 : 2;
            } catch (CException* e) {
                e->Delete();
                return 3;
            }
            return 1;
        });
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 0) << "1: read as sound, 254: ran out of memory";
    }
}

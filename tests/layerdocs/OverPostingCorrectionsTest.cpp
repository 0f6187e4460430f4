/*
 * Checks the store of manual corrections to posted labels: posts deleted, moved or added by hand.
 * Deleted posts are a list of keys, moved posts a hash map from key to an entity copy, and added
 * posts a list of entities. The tests build archives from single bytes and compare them with what
 * Serialize writes, so both the current form and the older ones are pinned down. The order in
 * which the map is walked is part of that form, because entries are written and read back in
 * sequence.
 */
#include "layerdocs/OverPostingCorrections.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableXchg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace over_posting_corrections_test {

namespace {

// Builds a post from the description with key 402, with its ids in table fields and one node at
// the given place. A ParentId of 0 is the default for posts that are not tested as manually added.
std::unique_ptr<CEntity> MakePost(const char* dataId, LONG renderId, double x, double y, LONG parentId = 0)
{
    static const CEntityMgr mgr;
    std::unique_ptr<CEntity> post(mgr.NewEntity(mgr.LookupEntityDesc(402)));
    post->GetTableXchg()->SetFieldData("DataId", dataId);
    post->GetTableXchg()->SetFieldData("RenderId", renderId);
    post->GetTableXchg()->SetFieldData("ParentId", parentId);
    post->AddNode(x, y, 0);
    return post;
}

std::string Store(COverPostingCorrections& corrections)
{
    CMemFile file;
    {
        // The archive buffers its output, so it is closed before the file's bytes are read;
        // otherwise the end of the data could be absent.
        CArchive ar(&file, CArchive::store);
        corrections.Serialize(ar);
        ar.Close();
    }
    return std::string(reinterpret_cast<const char*>(file.GetData()), static_cast<size_t>(file.GetLength()));
}

std::string EntityBytes(const CEntity& entity)
{
    // Serialize is not available on a const entity, so a copy is written.
    CEntity copy(entity);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        copy.Serialize(ar);
        ar.Close();
    }
    return std::string(reinterpret_cast<const char*>(file.GetData()), static_cast<size_t>(file.GetLength()));
}

void Load(const std::string& bytes, COverPostingCorrections& corrections)
{
    // The memory file works directly on this buffer, so the buffer is declared first and outlives
    // both file and archive.
    std::vector<BYTE> buffer(bytes.begin(), bytes.end());
    CMemFile file(buffer.data(), static_cast<UINT>(buffer.size()));
    CArchive ar(&file, CArchive::load);
    corrections.Serialize(ar);
}

// Little helpers that spell out archive fields.
std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }
// Low byte first: Word(0x0102) gives the bytes 02 01. Dword puts the low word first in the same
// way.
std::string Word(unsigned w) { return Byte(w & 0xFF) + Byte((w >> 8) & 0xFF); }
std::string Dword(unsigned d) { return Word(d & 0xFFFF) + Word(d >> 16); }
// A single length byte is enough only for short strings, which covers the keys used here.
std::string Str(const std::string& s) { return Byte(static_cast<int>(s.size())) + s; }

} // namespace

TEST(COverPostingCorrections, StoresTheCurrentFormByteForByte)
{
    COverPostingCorrections corrections;
    corrections.AddDeletedPost("W-1~1");
    corrections.AddDeletedPost("W-2~7");
    auto moved = MakePost("W-3", 2, 10, 20);
    corrections.AddMovedPost("W-3~2", moved.get());
    auto added = MakePost("W-4", 3, 5, 6, 44);
    corrections.GetManuallyAddedPosts().AddTail(*added);

    // In order: version byte 3, a 16-bit count and the deleted keys, a 32-bit 1, a 32-bit count
    // and the moved posts as key and entity, then a 16-bit count and the added posts. The moved
    // entity's bytes are taken from the copy in the map, since that is what gets written.
    const std::string expected = Byte(3) + Word(2) + Str("W-1~1") + Str("W-2~7") + Dword(1) + Dword(1) + Str("W-3~2") +
                                 EntityBytes(*corrections.GetMovedPosts().Lookup("W-3~2")) + Word(1) +
                                 EntityBytes(*added);
    EXPECT_EQ(Store(corrections), expected);

    COverPostingCorrections back;
    Load(expected, back);
    EXPECT_EQ(back.GetVersion(), 3);
    EXPECT_FALSE(back.IsPreCalloutVersion());
    ASSERT_EQ(back.GetDeletedPosts().GetCount(), 2);
    EXPECT_EQ(back.GetDeletedPosts().GetHead(), CString("W-1~1"));
    CEntity movedBack;
    ASSERT_EQ(back.GetMovedPostInfo("W-3~2", movedBack), 1);
    EXPECT_EQ(movedBack, *moved);
    ASSERT_EQ(back.GetManuallyAddedPosts().GetCount(), 1);
    EXPECT_EQ(back.GetManuallyAddedPosts().GetHead(), *added);
    // Added posts are looked up by their ParentId, here 44, not by their RenderId of 3.
    EXPECT_EQ(back.IsPostManuallyAdded(44), 1);
    EXPECT_EQ(back.IsPostManuallyAdded(45), 0);
}

TEST(COverPostingCorrections, ReadsTheOldFormsOfMovedPosts)
{
    // "a" and "r" share a hash bucket, so their walking order shows how entries came in.
    auto a = MakePost("a", 0, 1, 1);
    auto r = MakePost("r", 0, 2, 2);
    const std::string entries = Str("a") + EntityBytes(*a) + Str("r") + EntityBytes(*r);
    struct Case
    {
        int version;
        std::string movedField;
        std::vector<CString> keys;
    };
    // A bucket puts its newest entry first. Version 2 inserts "a" then "r" straight into the map,
    // which walks as r, a. Versions 0 and 1 fill a separate map first; walking that gives r, a,
    // and inserting in this order turns it round to a, r.
    const Case cases[] = {
        // Versions 0 and 1: a count in the word form, entries copied over from a map of their own.
        {0, Word(2) + entries, {"a", "r"}},
        {1, Word(2) + entries, {"a", "r"}},
        // Version 2 has the current form: a leading word, a 32-bit count.
        {2, Dword(1) + Dword(2) + entries, {"r", "a"}},
        {2, Dword(1) + Dword(0xFFFFFFFF) + Word(0), {}}, // a negative count reads no entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        COverPostingCorrections corrections;
        // The two zero words are the counts of deleted and of added posts, so only the field
        // between them differs from case to case.
        Load(Byte(c.version) + Word(0) + c.movedField + Word(0), corrections);
        EXPECT_EQ(corrections.GetVersion(), c.version);
        EXPECT_TRUE(corrections.IsPreCalloutVersion());
        EXPECT_EQ(corrections.GetMovedPosts().GetKeys(), c.keys);
        CEntity post;
        if (!c.keys.empty()) {
            ASSERT_EQ(corrections.GetMovedPostInfo("r", post), 1);
            EXPECT_EQ(post, *r);
        }
        // A store writes version 3 in the current form.
        const std::string stored = Store(corrections);
        // The 11 bytes are the version (1), the deleted count (2), the leading 1 (4) and the moved
        // count (4).
        EXPECT_EQ(stored.substr(0, 11), Byte(3) + Word(0) + Dword(1) + Dword(static_cast<unsigned>(c.keys.size())));
        // Storing also raises the version held in memory, so an object loaded from an old form no
        // longer reports the old version afterwards.
        EXPECT_EQ(corrections.GetVersion(), 3);
    }
}

TEST(COverPostingCorrections, DeletedPostsCountEachRecording)
{
    COverPostingCorrections corrections;
    EXPECT_EQ(corrections.ExistDeletedPosts(), 0);
    corrections.AddDeletedPost("K~1");
    // The same key is listed twice, and each delete call takes out one occurrence, so two calls
    // are needed before the post counts as not deleted.
    corrections.AddDeletedPost("K~1");
    corrections.DeleteDeletedPost("K~1");
    EXPECT_EQ(corrections.IsPostDeleted("K~1"), 1) << "one occurrence goes";
    corrections.DeleteDeletedPost("K~1");
    EXPECT_EQ(corrections.IsPostDeleted("K~1"), 0);
    corrections.DeleteDeletedPost("absent");
    EXPECT_EQ(corrections.ExistDeletedPosts(), 0);
}

TEST(COverPostingCorrections, MovedPostsKeepOwnCopiesWithIdsOfTheirOwn)
{
    COverPostingCorrections corrections;
    auto post = MakePost("W", 1, 1, 1);
    post->SetUniqueId(7);
    corrections.AddMovedPost("W~1", post.get());
    corrections.AddMovedPost("W~1", nullptr); // nothing
    // Changing the live entity's id after the move must not reach the stored copy, which keeps 7.
    post->SetUniqueId(8);
    CEntity stored;
    ASSERT_EQ(corrections.GetMovedPostInfo("W~1", stored), 1);
    EXPECT_EQ(stored.GetUniqueId(), 7u) << "the copy no longer shares the live entity's id";

    post->GetNodes().Item(0, 0)->SetLocation(9, 9, 0);
    corrections.AddMovedPost("W~1", post.get()); // a second move replaces the copy's value
    // The key was already there, so its value is replaced and no second entry appears.
    EXPECT_EQ(corrections.GetMovedPosts().GetCount(), 1);
    ASSERT_EQ(corrections.GetMovedPostInfo("W~1", stored), 1);
    EXPECT_EQ(stored.GetNode(0, 0)->GetX(), 9.0);

    EXPECT_EQ(corrections.GetMovedPostInfo("other", stored), 0);
    // Deleting a key that is not there does nothing; the next call still finds and removes the
    // real entry.
    corrections.DeleteMovedPost("other");
    corrections.DeleteMovedPost("W~1");
    EXPECT_EQ(corrections.ExistMovedPosts(), 0);
}

TEST(COverPostingCorrections, WalkOrderFollowsHashBuckets)
{
    COverPostingCorrections::CMapMovedPosts map;
    // The buckets follow from the character codes: 97 for "a" and 114 for "r" both leave 12 when
    // divided by 17, and 98 for "b" leaves 13.
    for (const char* key : {"a", "b", "r"})
        map.SetAt(key, std::make_unique<CEntity>());
    // "a" and "r" hash to bucket 12, "b" to 13; a bucket holds its newest entry first.
    EXPECT_EQ(map.GetKeys(), (std::vector<CString>{"r", "a", "b"}));
    // The hash multiplies the value so far by 33 and adds the next character: 97 * 33 + 98 = 3299.
    // A different hash would change the walking order and with it the stored bytes.
    EXPECT_EQ(COverPostingCorrections::CMapMovedPosts::HashKey("ab"), 97u * 33u + 98u);
    EXPECT_EQ(COverPostingCorrections::CMapMovedPosts::HashKey("\xE9"), 0xFFFFFFE9u) << "characters are signed";
    EXPECT_TRUE(map.RemoveKey("a"));
    EXPECT_FALSE(map.RemoveKey("a"));
    EXPECT_EQ(map.GetKeys(), (std::vector<CString>{"r", "b"}));
}

// Transform returns 0 on success, also when there are no moved posts, and a nonzero value on
// failure. It changes the stored posts in place, so each step below starts from the coordinates
// the last successful one left.
TEST(COverPostingCorrections, TransformIsAllOrNothing)
{
    CTCoordSys wgs, utm;
    ASSERT_EQ(wgs.initFromEPSG(4326), 0);
    ASSERT_EQ(utm.initFromEPSG(32631), 0);
    CTTransform toUtm;
    ASSERT_EQ(toUtm.setSourceSystem(wgs), 0);
    ASSERT_EQ(toUtm.setTargetSystem(utm), 0);

    COverPostingCorrections corrections;
    EXPECT_EQ(corrections.Transform(&toUtm), 0u) << "nothing to transform";
    // Longitude 3 on the equator lies on the central meridian of UTM zone 31, where the easting is
    // 500000 by definition.
    auto good = MakePost("b", 0, 3, 0);
    corrections.AddMovedPost("b", good.get());
    EXPECT_EQ(corrections.Transform(&toUtm), 0u);
    CEntity moved;
    ASSERT_EQ(corrections.GetMovedPostInfo("b", moved), 1);
    EXPECT_NEAR(moved.GetNode(0, 0)->GetX(), 500000.0, 1e-3);

    EXPECT_EQ(corrections.Transform(nullptr), 1u);
    EXPECT_EQ(corrections.GetMovedPosts().GetCount(), 1) << "no transform changes nothing";

    // Neither a source nor a target system has been set, so the transform cannot convert a point.
    const CTTransform unusable;
    EXPECT_NE(corrections.Transform(&unusable), 0u);
    ASSERT_EQ(corrections.GetMovedPosts().GetCount(), 1) << "a post that fails is kept, not dropped";
    ASSERT_EQ(corrections.GetMovedPostInfo("b", moved), 1);
    EXPECT_NEAR(moved.GetNode(0, 0)->GetX(), 500000.0, 1e-3) << "and stays where it was";

    // One post beyond the system's area fails: the other is not moved either.
    CTCoordSys utm2;
    ASSERT_EQ(utm2.initFromEPSG(32632), 0);
    auto far = MakePost("c", 0, 1e30, 1e30);
    corrections.AddMovedPost("c", far.get());
    CTTransform toZone32;
    ASSERT_EQ(toZone32.setSourceSystem(utm), 0);
    ASSERT_EQ(toZone32.setTargetSystem(utm2), 0);
    EXPECT_NE(corrections.Transform(&toZone32), 0u);
    // Post "b" could be converted to zone 32 by itself, and its easting would then change. That it
    // still reads 500000 shows that results are applied only once all posts have succeeded.
    ASSERT_EQ(corrections.GetMovedPostInfo("b", moved), 1);
    EXPECT_NEAR(moved.GetNode(0, 0)->GetX(), 500000.0, 1e-3);
}

} // namespace over_posting_corrections_test

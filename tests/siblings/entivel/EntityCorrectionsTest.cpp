#include "siblings/entivel/EntityCorrections.h"

#include "siblings/entivel/EntityMgr.h"

#include <gtest/gtest.h>

namespace {

// A posted text with its key attributes and a box from (x, y) of the given size.
std::unique_ptr<CEntity> MakePost(const CEntityMgr& mgr, const char* dataId, LONG renderId, double x, double y,
                                  double w = 2.0, double h = 1.0, DWORD uniqueId = 1)
{
    std::unique_ptr<CEntity> post(mgr.NewEntity(mgr.LookupEntityDesc(402)));
    post->GetTableXchg()->SetFieldData("DataId", dataId);
    post->GetTableXchg()->SetFieldData("RenderId", renderId);
    post->AddNode(x, y, 0);
    post->AddNode(x + w, y, 0);
    post->AddNode(x + w, y + h, 0);
    post->AddNode(x, y + h, 0);
    post->SetUniqueId(uniqueId);
    return post;
}

} // namespace

TEST(CEntityCorrectionKey, JoinsKeyValuesWithTilde)
{
    CEntityMgr mgr;
    CEntityCorrections corrections(402);
    ASSERT_TRUE(corrections.HasKeyDefinition());
    auto post = MakePost(mgr, "W-1~A", 12, 0, 0);
    CString key;
    EXPECT_TRUE(corrections.GetKeyDefinition().GetKeyString(*post, key));
    EXPECT_EQ(key, CString("W-1~A~12"));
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
    ASSERT_NE(corrections.LookupCorrection("W-1~1"), nullptr);
    EXPECT_EQ(corrections.LookupCorrection("W-1~1")->GetCorrectionValue(), 0);

    auto moved = MakePost(mgr, "W-1", 1, 13, 24, 4.0, 1.0);   // moved by (3, 4) and twice as wide
    corrections.EntityUpdated(moved.get());
    const CEntityCorrection* correction = corrections.LookupCorrection(*moved);
    ASSERT_NE(correction, nullptr);
    EXPECT_EQ(correction->GetCorrectionValue(), CEntityCorrection::corrMoved | CEntityCorrection::corrResized);

    auto rewritten = MakePost(mgr, "W-1", 1, 10, 20);
    EXPECT_FALSE(corrections.ShouldEntityBeRemoved(rewritten.get()));
    EXPECT_TRUE(corrections.CorrectEntity(rewritten.get()));
    EXPECT_EQ(rewritten->GetNodes(), moved->GetNodes());

    corrections.m_nRetainResized = 0;
    auto onlyMoved = MakePost(mgr, "W-1", 1, 10, 20);
    EXPECT_TRUE(corrections.CorrectEntity(onlyMoved.get()));
    EXPECT_EQ(onlyMoved->GetNode(2)->GetX(), 15.0);
    EXPECT_EQ(onlyMoved->GetNode(2)->GetY(), 25.0);

    corrections.m_nRetainMoved = 0;
    auto other = MakePost(mgr, "W-2", 1, 0, 0);
    EXPECT_FALSE(corrections.CorrectEntity(other.get()));
    corrections.ClearUnwanted();
    EXPECT_EQ(corrections.LookupCorrection("W-1~1")->GetCorrectionValue(), 0) << "unretained changes dropped";
}

TEST(CEntityCorrections, DeletionsOfLibraryEntitiesAreRemembered)
{
    CEntityMgr mgr;
    CEntityCorrections corrections(402);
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
    corrections.ObjectGroupDeleted();
    EXPECT_EQ(corrections.LookupCorrection("W-2~1"), nullptr);
    EXPECT_TRUE(corrections.ShouldEntityBeRemoved(libraryPost.get())) << "deletions survive the group";
}

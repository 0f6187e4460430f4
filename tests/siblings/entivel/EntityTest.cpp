/*
 * Checks who owns and shares what among entities. Entities can share one counted id object:
 * copying an entity shares that id but duplicates its nodes, fields and drawing object. Most cases
 * get a description from a CEntityMgr and let it build a new entity, which the caller must delete
 * or hand to an owning list. Reference counts serve as evidence, because a holder kept outside an
 * entity outlives it and shows whether the entity still exists.
 */
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

#include <gtest/gtest.h>

TEST(CEIDShPtr, RenumberingThroughOneHolderIsSeenByAll)
{
    CEntityMgr mgr;
    const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(2000, 1));
    ASSERT_NE(desc, nullptr) << mgr.GetLoadError();
    std::unique_ptr<CEntity> original(mgr.NewEntity(desc));
    original->SetUniqueId(17);
    original->SetFeatureId(5);
    EXPECT_EQ(original->GetEntityID().GetObjRefs(), 1);

    CEntity copy(*original);
    CEntity assigned;
    // The default entity starts with an id of its own, and the assignment replaces it with the
    // shared one. The holders are then original, copy, assigned and held, which makes 4.
    assigned = copy;
    CEIDShPtr held = original->GetEntityID();
    EXPECT_EQ(held.GetObjRefs(), 4);

    held->SetFeatureID(3);
    EXPECT_EQ(original->GetFeatureId(), 3);
    EXPECT_EQ(copy.GetFeatureId(), 3);
    EXPECT_EQ(assigned.GetFeatureId(), 3);
    EXPECT_EQ(assigned.GetUniqueId(), 17u);

    // Detaching takes one holder away, 4 - 1 = 3, and gives assigned a private id that starts with
    // the shared values, so its feature id stays 3 when the shared one becomes 9.
    assigned.DereferenceEntityID();
    EXPECT_EQ(held.GetObjRefs(), 3);
    held->SetFeatureID(9);
    EXPECT_EQ(assigned.GetFeatureId(), 3) << "a dereferenced entity keeps its own id";
    EXPECT_EQ(copy.GetFeatureId(), 9);
}

TEST(CEntity, NewEntityCarriesTypeBaseFieldsAndNodes)
{
    CEntityMgr mgr;
    const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(2300, 100));
    ASSERT_NE(desc, nullptr);
    std::unique_ptr<CEntity> fault(mgr.NewEntity(desc));
    ASSERT_NE(fault->GetTableXchg(), nullptr);
    LONG typeId = 0;
    EXPECT_GT(fault->GetTableXchg()->GetFieldData("TypeId", typeId), 0);
    EXPECT_EQ(static_cast<DWORD>(typeId), MakeEntityTypeKey(2300, 100));
    for (const char* base : {"UniqueId", "Override", "CustomClr"})
        EXPECT_GE(fault->GetTableXchg()->GetFieldIndex(base), 0) << base;
    EXPECT_GE(fault->GetTableXchg()->GetFieldIndex("Fault Name"), 0);

    // The last argument is the part number. Adding to part 1 of an empty entity also brings a part
    // 0 without nodes, so there are 2 parts. GetNode takes the node index first and returns null
    // past the end of a part.
    CNode* node = fault->AddNode(1.0, 2.0, 3.0, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(fault->PartCount(), 2);
    EXPECT_EQ(fault->NodeCount(0), 0);
    EXPECT_EQ(fault->GetNode(0, 1), node);
    EXPECT_EQ(fault->GetNode(1, 1), nullptr);
    ASSERT_NE(node->GetTableXchg(), nullptr) << "fault nodes carry their displacement fields";
    EXPECT_GT(node->GetTableXchg()->SetFieldData("Displacement (U,D,X,T)", "D"), 0);
    EXPECT_GT(node->GetTableXchg()->SetFieldData("Fault Influence", 12.5), 0);
    EXPECT_EQ(mgr.NewEntity(nullptr), nullptr);
}

TEST(CEntity, CopyIsDeepAndEqual)
{
    CEntityMgr mgr;
    std::unique_ptr<CEntity> a(mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(10, 3))));
    ASSERT_TRUE(a);
    a->AddNode(0, 0, 0);
    a->AddNode(1, 0, 0);
    a->GetTableXchg()->SetFieldData("Name", "Block A");
    CEntity b(*a);
    EXPECT_EQ(b, *a);
    b.GetNode(1)->SetX(5);
    EXPECT_NE(b, *a);
    EXPECT_EQ(a->GetNode(1)->GetX(), 1.0);
    // Assigning first undoes the moved node, so the Name field alone can make the two differ
    // afterwards.
    b = *a;
    b.GetTableXchg()->SetFieldData("Name", "Block B");
    EXPECT_NE(b, *a);
}

TEST(CEntity, FirstLastNodesAndPartialRing)
{
    CEntityMgr mgr;
    std::unique_ptr<CEntity> poly(mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(10, 3))));
    EXPECT_FALSE(poly->AreFirstLastNodesEqual());
    poly->AddNode(0, 0, 0);
    poly->AddNode(1, 0, 0);
    poly->AddNode(1, 1, 0);
    EXPECT_FALSE(poly->AreFirstLastNodesEqual());
    // Closing is judged in plan: (0, 0, 7) matches the first node (0, 0, 0) although the heights
    // differ.
    poly->AddNode(0, 0, 7);
    EXPECT_TRUE(poly->AreFirstLastNodesEqual());
    EXPECT_FALSE(poly->IsPartial());
    poly->GetTableXchg()->SetFieldData("IsPartial", true);
    EXPECT_TRUE(poly->IsPartial());
    EXPECT_TRUE(poly->SupportsMultiPart());
}

TEST(CEntities, OrderByTypeThenFeatureId)
{
    CEntityMgr mgr;
    struct Spec { WORD major, minor; LONG feature; };
    const Spec specs[] = {{2000, 1, 7}, {10, 1, 3}, {2000, 1, -2}, {10, 1, 1}, {402, 0, 5}, {2000, 1, 2}};
    CEntities list(1);
    for (const Spec& s : specs) {
        // With a minor number of 0 the key is the bare major number, such as 402; the other keys
        // are packed from both numbers.
        DWORD key = s.minor == 0 ? s.major : MakeEntityTypeKey(s.major, s.minor);
        CEntity* e = mgr.NewEntity(mgr.LookupEntityDesc(key));
        ASSERT_NE(e, nullptr);
        e->SetFeatureId(s.feature);
        list.AddTail(e);
    }
    // Feature ids sort as signed numbers, so -2 comes before 2, and the bare key 402 comes before
    // both packed keys.
    list.OrderByTypeThenFeatureId();
    std::vector<std::pair<DWORD, LONG>> got;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CEntity* e = list.GetNext(pos);
        got.emplace_back(e->GetTypeID(), e->GetFeatureId());
    }
    const std::vector<std::pair<DWORD, LONG>> want = {
        {402, 5}, {MakeEntityTypeKey(10, 1), 1}, {MakeEntityTypeKey(10, 1), 3},
        {MakeEntityTypeKey(2000, 1), -2}, {MakeEntityTypeKey(2000, 1), 2}, {MakeEntityTypeKey(2000, 1), 7}};
    EXPECT_EQ(got, want);
}

TEST(CEntities, OwningFlagDecidesWhoDeletes)
{
    CEntityMgr mgr;
    const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(10, 1));
    std::unique_ptr<CEntity> kept(mgr.NewEntity(desc));
    // A second holder of the id: the count reads 2 while the entity lives and 1 once it is
    // deleted.
    CEIDShPtr watch = kept->GetEntityID();
    {
        CEntities borrowed(0);
        borrowed.AddTail(kept.get());
        borrowed.Clear();
    }
    EXPECT_EQ(watch.GetObjRefs(), 2) << "a non-owning list leaves its entities alone";

    CEntity* owned = mgr.NewEntity(desc);
    CEIDShPtr ownedId = owned->GetEntityID();
    {
        CEntities owning(1);
        owning.AddTail(owned);
        // RemoveAll empties the list without deleting, so the pointer stays valid and can be added
        // again; the end of the list's scope then deletes the entity.
        owning.RemoveAll();
        EXPECT_EQ(owning.GetCount(), 0);
        EXPECT_EQ(ownedId.GetObjRefs(), 2) << "RemoveAll releases nothing";
        owning.AddTail(owned);
    }
    EXPECT_EQ(ownedId.GetObjRefs(), 1) << "an owning list deletes its entities";
}

TEST(CEntities, PseudoUnDeleteOnlyForDeletedRecords)
{
    CEntityMgr mgr;
    const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(10, 1));
    CEntities list(1);
    EXPECT_FALSE(list.PseudoUnDelete());
    CEntity* deleted = mgr.NewEntity(desc);
    // A negative feature id marks a deleted record. The call returns false for an empty list and
    // for one that holds an entity with id 0.
    deleted->SetFeatureId(-3);
    list.AddTail(deleted);
    EXPECT_TRUE(list.PseudoUnDelete());
    list.AddTail(mgr.NewEntity(desc));   // a new entity, feature id 0
    EXPECT_FALSE(list.PseudoUnDelete());
}

TEST(CEntity, DrawingObjectIsCopiedStoredAndMirroredIntoNodes)
{
    CEntity entity;
    EXPECT_FALSE(entity.CopySDOToNode());
    // The entity must keep this very object alive, because the test reads it through polygon at
    // the end and never deletes it.
    auto* polygon = new CSDOPolygon;
    polygon->SetPointList({{0, 0}, {4, 0}, {4, 3}, {0, 0}});
    polygon->SetID(12);
    entity.SetSDO(polygon);
    ASSERT_TRUE(entity.CopySDOToNode());
    ASSERT_EQ(entity.NodeCount(0), 4);
    EXPECT_EQ(entity.GetNode(2)->GetX(), 4);
    EXPECT_EQ(entity.GetNode(2)->GetY(), 3);

    CEntity copy(entity);
    ASSERT_NE(copy.GetSDO(), nullptr);
    EXPECT_NE(copy.GetSDO(), entity.GetSDO()) << "a deep copy";
    EXPECT_TRUE(copy == entity);

    CMemFile file;
    {
        // The inner scope ends the storing archive, whose destructor flushes its buffer into the
        // file before the rewind and the load.
        CArchive ar(&file, CArchive::store);
        entity.Serialize(ar);
    }
    file.SeekToBegin();
    CEntity read;
    CArchive ar(&file, CArchive::load);
    read.Serialize(ar);
    ASSERT_NE(read.GetSDO(), nullptr);
    EXPECT_TRUE(*read.GetSDO() == *polygon);
    EXPECT_EQ(read.NodeCount(0), 4);
}

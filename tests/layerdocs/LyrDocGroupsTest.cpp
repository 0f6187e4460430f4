/*
 * Exercises the object groups of one layer document: how they are created and ordered, and how
 * extents, coordinate systems, visibility conditions and entity descriptions work across them. A
 * test starts from a newly created, empty layer at exclusive access and fills it through Add or
 * CreateObjectGroup. Where stored data or a lower level matters, it then steps the access level
 * down and checks the document in memory or reads the layer file back. The groups' sheets are test
 * sheets steered by one shared Behaviour record, so failures set there reach any sheet and must
 * not leak from one test into the next.
 */
#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "display/MapDisplay.h"
#include "layerdocs/DisplayReferences.h"
#include "siblings/entivel/TableDesc.h"

#include <vector>

namespace {

// A new layer of test sheets in the temporary folder, at level 5.
class CLyrDocGroupsTest : public LyrDocTest
{
protected:
    // The folder must exist before the document is created in it, and the sheet behaviour is
    // cleared first so that nothing left by another test affects creation. Failures are reported
    // with EXPECT because gtest's ASSERT macros cannot be used in a constructor.
    CLyrDocGroupsTest()
    {
        CTestSheet::Behaviour() = {};
        std::filesystem::create_directory(temp / "Grid");
        layerFile = temp / "Grid/Layer.vsl";
        document = std::make_unique<TestDoc>(layerFile);
        EXPECT_TRUE(document->Create("Grid", layerFile.c_str(), nullptr, 3, Utm15()));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerExclusive, true));
    }
    // The document goes first, so its sheets close under the behaviour the test set and while the
    // temporary folder of the base class still exists. Only then is the shared behaviour cleared.
    ~CLyrDocGroupsTest() override
    {
        document.reset();
        CTestSheet::Behaviour() = {};
    }

    // Adds a group of type major-minor and tells whether the document made it. Without a name the
    // group is called after its type, so Add(9, 1, 1) gives "9-1"; an explicit name allows a
    // second group of the same type, or one that a failure list can pick out.
    bool Add(WORD major, WORD minor, int atEnd, const char* name = nullptr)
    {
        CString text;
        text.Format("%u-%u", major, minor);
        CEntityDesc desc(MakeEntityTypeKey(major, minor), name ? name : text.GetString(), text, mpPoint);
        return document->CreateObjectGroup(stDefault, &desc, name ? name : text.GetString(), atEnd, true) != 0;
    }
    // Reads the names by index, so the result shows the document's own group order and not the
    // order of the Add calls.
    std::vector<std::string> Order() const
    {
        std::vector<std::string> names;
        for (WORD i = 0; i < document->GetObjectGroupCount(); ++i)
            names.push_back(document->GetObjectGroup(i)->GetGroupName().GetString());
        return names;
    }
    // The group must exist, since the lookup result is used unchecked. The static cast holds only
    // because the sheets in these tests are CTestSheet objects.
    CTestSheet* SheetOf(const char* name) const
    {
        return static_cast<CTestSheet*>(document->GetObjectGroup(name)->GetSheet());
    }

    std::string layerFile;
    std::unique_ptr<TestDoc> document;
};

// Text groups form a run at the head of the list, and the atEnd argument places a group only
// within the part it belongs to.
TEST_F(CLyrDocGroupsTest, NewGroupsKeepTheTextRunAtTheHead)
{
    ASSERT_TRUE(Add(0, 402, 1));
    ASSERT_TRUE(Add(2500, 107, 1));
    ASSERT_TRUE(Add(20, 400, 1));
    // 2500-107 was added at the end after 0-402, yet it comes out in front of it, because a text
    // group joins the head run. 20-400 is not part of that run and stays last.
    EXPECT_EQ(Order(), (std::vector<std::string>{"2500-107", "0-402", "20-400"}));

    // With atEnd 0 a group outside the text run goes to the start of its own part: behind 0-402,
    // but before 20-400.
    ASSERT_TRUE(Add(10, 105, 0));
    EXPECT_EQ(Order(), (std::vector<std::string>{"2500-107", "0-402", "10-105", "20-400"}));
    ASSERT_TRUE(Add(5, 1, 1));
    EXPECT_EQ(Order().back(), "5-1");
    // A text group with atEnd 0 does reach the very front. It needs its own name here because a
    // group 0-402 already exists.
    ASSERT_TRUE(Add(0, 402, 0, "More text"));
    EXPECT_EQ(Order().front(), "More text");

    // Each group has its sheet, opened in the mode of the level, pointing at the group's copy.
    CObjectGroupData* group = document->GetObjectGroup("10-105");
    ASSERT_NE(group->GetSheet(), nullptr);
    EXPECT_EQ(group->GetSheet()->GetSheetAccess(), mpSheetExclusive);
    EXPECT_EQ(group->GetSheet()->GetEntityDesc(), group->GetEntityDesc());
}

// Ids of deleted entities are negative, so a new sheet has to know the lowest one in use for its
// type or it could hand out the same id again.
TEST_F(CLyrDocGroupsTest, NewGroupsSheetStartsBelowTheDeletedIdsOfItsType)
{
    // Entities of a group deleted earlier still carry negative ids of the type.
    document->GetEntityIDs(MakeEntityTypeKey(9, 1))->Insert(-5, CEIDShPtr::Make(3, -5));
    // The id -5 was entered for type 9-1 alone. The group of type 9-2 is the control: its sheet
    // must report 0, which shows that the lookup goes by type and not over the whole layer.
    ASSERT_TRUE(Add(9, 1, 1, "Again"));
    ASSERT_TRUE(Add(9, 2, 1, "Other"));
    EXPECT_EQ(SheetOf("Again")->GetLowestDeletedID(), -5);
    EXPECT_EQ(SheetOf("Other")->GetLowestDeletedID(), 0);
}

// The description goes in with one field, and the group's copy comes out with five, so creating
// the group adds four to the table. Fill is checked in detail as one of those added.
TEST_F(CLyrDocGroupsTest, PostedTextTablesGetTheirFontFields)
{
    CEntityDesc desc(MakeEntityTypeKey(0, 402), "Posted text", "Posted text", mpPoint);
    auto* table = new CTableDesc;
    table->AddField(CFieldDesc("FontName", 8, 32));
    desc.SetTableDesc(table);
    ASSERT_TRUE(document->CreateObjectGroup(stDefault, &desc, "Posts", 1, true));

    const CTableDesc* made = document->GetObjectGroup("Posts")->GetEntityDesc()->GetTableDesc();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetFieldCount(), 5);
    const CFieldDesc* fill = made->GetField("Fill");
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->GetType(), 3);
    EXPECT_EQ(fill->GetWidth(), 12);
}

// A group whose table has attributes gets a thematic and a class-breaks rendering at creation.
// Both must be present but disabled, so that a new group does not start out drawn by its
// attributes.
TEST_F(CLyrDocGroupsTest, NewGroupsGetSwitchedOffRenderingByTheirAttributes)
{
    CEntityDesc desc(MakeEntityTypeKey(10, 1), "Point", "Points", mpPoint);
    auto* table = new CTableDesc;
    table->AddField(CFieldDesc("Name", 8, 64));
    table->AddField(CFieldDesc("Depth", 5, 19));
    desc.SetTableDesc(table);
    ASSERT_TRUE(document->CreateObjectGroup(stDefault, &desc, "Points", 1, true));

    const CEntityDesc* made = document->GetObjectGroup("Points")->GetEntityDesc();
    ASSERT_NE(made, nullptr);
    // The null check is an ASSERT because the next line uses the pointer; the streamed type tells
    // which of the two renderings failed.
    for (mpRenderType type : {mpRenderThematic, mpRenderClassBreaks}) {
        const CSymbolDesc* render = made->GetRenderDesc(type);
        ASSERT_NE(render, nullptr) << type;
        EXPECT_FALSE(render->IsEnabled()) << type;
    }
    // The renderings are added to the group's copy, so a caller can use the same description again
    // for another group.
    EXPECT_EQ(desc.GetRenderDescCount(), 0) << "the caller's description is not changed";
}

// Group creation can fail for two reasons, a sheet that does not get its access and a layer level
// too low for writing. In both cases no half-made group may remain in the list.
TEST_F(CLyrDocGroupsTest, GroupsNeedWriteLevelAndOpenFiles)
{
    // The failure list names only "Locked". The later groups are called "5-1", so when one of them
    // is refused, the layer's level is the cause and not this list.
    CTestSheet::Behaviour().failAccessOf = {"Locked"};
    EXPECT_FALSE(Add(5, 1, 1, "Locked"));
    EXPECT_EQ(document->GetObjectGroupCount(), 0);

    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, true));
    EXPECT_FALSE(Add(5, 1, 1));
    EXPECT_EQ(document->GetObjectGroupCount(), 0);

    // Below exclusive access a new group is stored at once.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
    ASSERT_TRUE(Add(5, 1, 1));
    // The attributes are read from the file into a separate object, so a count of 1 proves that
    // Add itself wrote the group and did not leave it in memory only.
    CLayerAttributes read;
    ASSERT_TRUE(CLyrDoc::LoadAttributes(layerFile.c_str(), read, pfGroups));
    EXPECT_EQ(read.GetObjectGroupCount(), 1);
}

TEST_F(CLyrDocGroupsTest, ExtentsComeFromTheSheetsAndSkipArcSDE)
{
    XYZPt min, max;
    // A layer without groups has no extents, which is reported as 0 and not as an empty box.
    EXPECT_EQ(document->GetExtents(min, max), 0);

    ASSERT_TRUE(Add(5, 1, 1, "A"));
    CEntityDesc sde(MakeEntityTypeKey(6, 1), "SDE", "SDE", mpPoint);
    ASSERT_TRUE(document->CreateObjectGroup(stSDE, &sde, "SDE", 1, true));
    SheetOf("A")->SetTestExtents({10, 20, 0}, {30, 40, 5});
    // These bounds enclose those of sheet A on every side. If the stSDE group were counted, min.x
    // would come out as -1000 instead of 10.
    SheetOf("SDE")->SetTestExtents({-1000, -1000, 0}, {1000, 1000, 0});
    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));

    ASSERT_EQ(document->GetExtents(min, max), 1);
    EXPECT_EQ(min.x, 10);
    EXPECT_EQ(max.y, 40);

    // Swapped bounds come out of the rectangle in order.
    document->GetAttributes().SetExtents({30, 40, 0}, {10, 20, 0});
    tagDRECT rect;
    ASSERT_TRUE(document->GetExtents(rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right, 30);
    // In this rectangle top takes the larger y, 40, and bottom the smaller, 20, although the
    // bounds were set the other way round.
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.bottom, 20);

    CTExtents extents;
    ASSERT_TRUE(document->GetExtents(extents));
    EXPECT_EQ(extents.getCoordSys(), Utm15());
    EXPECT_EQ(document->GetMapSizeUnit(), mpMeters);
}

// SetCoordSys has three outcomes here: 0xFFFFFFFF when it is refused before any work, 500 when a
// sheet fails on the way, and 0 when every sheet has moved. After the first two, the document, the
// sheets and the stored file must still agree on the old system.
TEST_F(CLyrDocGroupsTest, CoordinateSystemChangeIsAllOrNothing)
{
    ASSERT_TRUE(Add(5, 1, 1, "A"));
    ASSERT_TRUE(Add(5, 2, 1, "B"));
    SheetOf("A")->SetTestExtents({10, 20, 0}, {30, 40, 0});
    SheetOf("B")->SetTestExtents({50, 60, 0}, {70, 80, 0});
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, true)); // the new layer's first store
    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
    XYZPt min, max;
    ASSERT_EQ(document->GetExtents(min, max), 1);

    CTCoordSys other;
    other.initFromEPSG(32616);

    // Refused while a display shows the layer, and below level 4.
    CMapDisplay display;
    document->GetDisplayReferences()->AddTail(&display);
    EXPECT_EQ(document->SetCoordSys(other), 0xFFFFFFFFu);
    // The reference has to go before the next check, so that only the access level can cause that
    // refusal. It also points to a local object of this test.
    document->GetDisplayReferences()->RemoveAll();
    ASSERT_TRUE(document->SetLayerAccess(mpLayerVslWrite, true));
    EXPECT_EQ(document->SetCoordSys(other), 0xFFFFFFFFu);
    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
    // Neither refusal may have touched a sheet; the conditions are checked before the first
    // update.
    EXPECT_EQ(CTestSheet::Behaviour().updates, 0);

    // The second sheet fails: the first is moved back and the layer keeps its system.
    CTestSheet::Behaviour().failUpdateOf = {"B"};
    // A comes before B in the group order, so A has already moved when B fails. That makes this a
    // test of the way back and not just of an early stop.
    EXPECT_EQ(document->SetCoordSys(other), 500u);
    EXPECT_EQ(*document->GetCoordSys(), Utm15());
    EXPECT_EQ(SheetOf("A")->GetMinPt().x, 10);
    EXPECT_EQ(*SheetOf("A")->GetCoordSys(), Utm15());
    XYZPt after, afterMax;
    ASSERT_EQ(document->GetExtents(after, afterMax), 1);
    EXPECT_EQ(after.x, 10);
    // Memory and file are checked separately, because a rollback that restores only the document
    // would leave the wrong system on disk.
    CLayerAttributes stored;
    ASSERT_TRUE(CLyrDoc::LoadAttributes(layerFile.c_str(), stored, pfAll));
    EXPECT_EQ(*stored.GetCoordSys(), Utm15());

    // Without the failure every sheet moves and the extents follow them.
    CTestSheet::Behaviour().failUpdateOf.clear();
    EXPECT_EQ(document->SetCoordSys(other), 0u);
    EXPECT_EQ(*document->GetCoordSys(), other);
    ASSERT_EQ(document->GetExtents(after, afterMax), 1);
    // The sheets together span x from 10 to 70. The test sheets shift by 1000 when they are
    // updated, which gives 1010 and 1070 as the new extents.
    EXPECT_EQ(after.x, 1010);
    EXPECT_EQ(afterMax.x, 1070);
    ASSERT_TRUE(CLyrDoc::LoadAttributes(layerFile.c_str(), stored, pfAll));
    EXPECT_EQ(*stored.GetCoordSys(), other);
}

// The condition is set on the document but takes effect in the entity description of each group,
// so both groups are asked and not only the first.
TEST_F(CLyrDocGroupsTest, VisibilityConditionsReachEveryGroup)
{
    ASSERT_TRUE(Add(5, 1, 1, "A"));
    ASSERT_TRUE(Add(5, 2, 1, "B"));
    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
    const int set = document->SetMinVisibleCondition(static_cast<mpVisTarget>(1), static_cast<mpDisplayScale>(1), 50000);
    // The checks inside run only if the document accepts the condition. With the limit 50000 a
    // group is hidden at 10000 and visible at 100000; once the condition is removed, 10000 shows
    // it again.
    if (set) {
        for (const char* name : {"A", "B"}) {
            CEntityDesc* desc = document->GetObjectGroup(name)->GetEntityDesc();
            EXPECT_FALSE(desc->IsEntityVisible(10000)) << name;
            EXPECT_TRUE(desc->IsEntityVisible(100000)) << name;
        }
        document->RemoveMinVisibleCondition(static_cast<mpVisTarget>(1));
        EXPECT_TRUE(document->GetObjectGroup("A")->GetEntityDesc()->IsEntityVisible(10000));
    }
    // Setting and removing a condition must not mark the layer as modified, whether or not the
    // condition was accepted.
    EXPECT_FALSE(document->IsModified());
}

// A layer that is not auto-projected can be shown only in its own system, so its display system is
// the very object GetCoordSys returns. An auto-projected layer accepts a display system of its
// own.
TEST_F(CLyrDocGroupsTest, DisplaySystemOfAutoProjectedLayers)
{
    EXPECT_FALSE(document->SetDisplayCoordSys(nullptr)); // type 3 is not auto-projected
    EXPECT_EQ(document->GetDisplayCoordSys(), document->GetCoordSys());
    EXPECT_TRUE(document->CanDisplayInCoordSys(Utm15()));
    ASSERT_TRUE(Add(5, 1, 1, "A"));
    CTCoordSys other;
    other.initFromEPSG(4326);
    EXPECT_FALSE(document->CanDisplayInCoordSys(other));
    EXPECT_TRUE(document->CanDisplayInCoordSys(Utm15()));

    // This document is never created on disk. Setting the type id alone is enough to make it
    // auto-projected, and it has no coordinate system, which is the edge case checked below.
    TestDoc image(temp / "Image/Layer.vsl");
    image.SetLayerTypeId(15);
    EXPECT_TRUE(image.IsAutoProjected());
    EXPECT_FALSE(image.NotShapeFileBased());
    EXPECT_EQ(image.GetMapSizeUnit(), mpMapUnits); // no system
    EXPECT_EQ(image.GetDisplayCoordSys(), nullptr);
    EXPECT_TRUE(image.SetDisplayCoordSys(nullptr)); // the same (no) system
}

} // namespace

namespace {

// The list of descriptions follows the entities, not the groups: types appear in the order in
// which an entity first uses them, once each, and only if the layer has a group of that type.
TEST_F(CLyrDocGroupsTest, EntityListsGetOneDescriptionPerTypeWithAGroup)
{
    ASSERT_TRUE(Add(9, 1, 1));
    ASSERT_TRUE(Add(9, 2, 1));
    CEntityDesc first(MakeEntityTypeKey(9, 1), "9-1", "9-1", mpPoint);
    CEntityDesc second(MakeEntityTypeKey(9, 2), "9-2", "9-2", mpPoint);
    CEntityDesc stranger(MakeEntityTypeKey(9, 3), "9-3", "9-3", mpPoint);
    CEntities entities(1);
    // The order matters: 9-2 comes first although its group was added second, 9-3 has no group and
    // must be skipped, and the second 9-2 must not give a second entry.
    for (const CEntityDesc* desc : {&second, &first, &stranger, &second})
        entities.AddTail(new CEntity(*desc, nullptr, nullptr));
    // Reduces a list to its type keys in order, so that one comparison covers content, order and
    // duplicates.
    auto types = [](const CListEntityDescs& descs) {
        std::vector<DWORD> keys;
        for (const CEntityDesc* desc : descs)
            keys.push_back(desc->GetTypeKey());
        return keys;
    };
    const std::vector<DWORD> expected{MakeEntityTypeKey(9, 2), MakeEntityTypeKey(9, 1)};

    // Refilling starts from an empty list; adding again adds nothing.
    entities.GetEntityDescs().AddTail(new CEntityDesc(stranger));
    document->PopulateListEntityDescs(&entities);
    EXPECT_EQ(types(entities.GetEntityDescs()), expected);
    document->AddUniqueDescriptors(entities, entities.GetEntityDescs());
    EXPECT_EQ(types(entities.GetEntityDescs()), expected);
    ASSERT_NE(entities.GetEntityDescs().LookupEntityDesc(MakeEntityTypeKey(9, 1)), nullptr);
    EXPECT_NE(entities.GetEntityDescs().LookupEntityDesc(MakeEntityTypeKey(9, 1)),
              document->GetObjectGroup(MakeEntityTypeKey(9, 1))->GetEntityDesc())
        << "the list holds copies of its own";
    // A null list is accepted; the call only has to return.
    document->PopulateListEntityDescs(nullptr);
}

} // namespace

#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "layerdocs/ObjectGroupData.h"
#include "layerdocs/TwoPtPolyData.h"
#include "platform/win/Registry.h"
#include "platform/win/Window.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "support/MemoryRegistry.h"

#include <utility>
#include <vector>

namespace lyrdoc_entities_test {

namespace {

using Points = std::vector<std::pair<double, double>>;

constexpr DWORD kPoints = MakeEntityTypeKey(10, 1);
constexpr DWORD kLines = MakeEntityTypeKey(10, 2);
constexpr DWORD kPolygons = MakeEntityTypeKey(10, 3);
// Two-point polygons have a key of their own, so a polygon with two nodes is stored in another
// group than the polygons of 10-3.
constexpr DWORD kTwoPt = 110;
constexpr DWORD kPostedText = MakeEntityTypeKey(0, 402);
constexpr DWORD kGridMesh = MakeEntityTypeKey(20, 400);
constexpr DWORD kGridNode = MakeEntityTypeKey(20, 310);
constexpr DWORD kSeismicGridNode = MakeEntityTypeKey(2100, 301);
constexpr DWORD kPostedImage = MakeEntityTypeKey(2000, 100);

// A polygon type whose name is longer than the "Type" field of a two-point polygon takes.
constexpr const char* kLongPolygonName = "Exploration Licence Boundary Polygon";

// A layer of recording test sheets at write level (4).
class CLyrDocEntitiesTest : public LyrDocTest
{
protected:
    CLyrDocEntitiesTest()
    {
        CTestSheet::Behaviour() = {};
        CTestSheet::Behaviour().recordWrites = true;
        std::filesystem::create_directory(temp / "Wells");
        layerFile = temp / "Wells/Layer.vsl";
        document = std::make_unique<TestDoc>(layerFile);
        EXPECT_TRUE(document->Create("Wells", layerFile.c_str(), nullptr, 3, Utm15()));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
        EXPECT_TRUE(document->FlushVsl());
    }
    // Behaviour is reset last, when the document and the sheets that use it are gone.
    ~CLyrDocEntitiesTest() override
    {
        entities.Clear();
        document.reset();
        CTestSheet::Behaviour() = {};
    }

    // A group of the catalogue's type (or a description made here) named name.
    void AddGroup(DWORD key, const char* name, const char* typeName = nullptr, int geometry = -1)
    {
        // The copy is null for a type the catalogue lacks; a point description named after the
        // group then takes its place.
        std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(key));
        if (!desc)
            desc = std::make_unique<CEntityDesc>(key, name, name, mpPoint);
        if (typeName)
            desc->SetName(typeName);
        // The default of -1 keeps the description's geometry, which leaves 0 free as a value that
        // can be set.
        if (geometry >= 0)
            desc->SetGeometryType(geometry);
        // A failed ASSERT leaves this helper but not the calling test, which would go on without
        // the group.
        ASSERT_TRUE(document->CreateObjectGroup(stDefault, desc.get(), name, 1, true));
    }
    // Gives null once the group is gone. The cast is unchecked and relies on TestDoc making test
    // sheets for its groups.
    CTestSheet* Sheet(const char* name) const
    {
        CObjectGroupData* group = document->GetObjectGroup(name);
        return group ? static_cast<CTestSheet*>(group->GetSheet()) : nullptr;
    }
    // A new entity of the group's type with nodes in one part, held by the test's list.
    CEntity* Make(const char* group, const Points& nodes, LONG featureId = 0)
    {
        // The group must exist already, as the result of the lookup is used unchecked.
        CEntity* entity = CEntityMgr().NewEntity(document->GetObjectGroup(group)->GetEntityDesc());
        for (const auto& [x, y] : nodes)
            entity->AddNode(x, y, 0.0);
        // An id of 0 means not stored yet; a test passes another number to have an entity that
        // looks like a stored record.
        entity->SetFeatureId(featureId);
        entities.AddTail(entity);
        return entity;
    }
    // One count per group in list order, so a single comparison shows both the number of groups
    // and whether an edit scope stayed open.
    std::vector<short> OpenCounts() const
    {
        std::vector<short> counts;
        for (WORD i = 0; i < document->GetObjectGroupCount(); ++i)
            counts.push_back(document->GetObjectGroup(i)->GetSheet()->GetExclusiveOpenCount());
        return counts;
    }
    std::pair<XYZPt, XYZPt> LayerExtents() const
    {
        return {document->GetAttributes().GetMinPt(), document->GetAttributes().GetMaxPt()};
    }

    // Declared before the document and so destroyed after it: registry access by the document
    // stays in memory for its whole life.
    ScopedMemoryRegistry registry;
    std::string layerFile;
    std::unique_ptr<TestDoc> document;
    CEntities entities{1};
};

TEST_F(CLyrDocEntitiesTest, AddEntitiesWritesEachGroupInOneCallAndTwoPointPolygonsIntoTheirGroup)
{
    AddGroup(kPoints, "Points");
    AddGroup(kPolygons, "Licences", kLongPolygonName);
    // The types are mixed on purpose, so that two batches can only come from sorting and grouping
    // the list, not from its order.
    CEntities list(0);
    list.AddTail(Make("Licences", {{0, 0}, {10, 0}, {10, 10}}));
    list.AddTail(Make("Points", {{5, 5}}));
    list.AddTail(Make("Licences", {{-20, 3}, {-15, 40}}));
    list.AddTail(Make("Points", {{7, 8}}));

    // Two points, one polygon with three nodes and one with two: the entity that changes group is
    // counted as well.
    EXPECT_EQ(document->AddEntities(list), 4);

    const auto batches = CTestSheet::Behaviour().CallsOf("AddEntities");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].group, "Points");
    EXPECT_EQ(batches[0].types, (std::vector<DWORD>{kPoints, kPoints}));
    // The count is 1 while the batch is written, so the whole group is written within one edit
    // scope.
    EXPECT_EQ(batches[0].openCount, 1);
    EXPECT_EQ(batches[1].group, "Licences");
    // Of the two polygons only the one with three nodes is in this batch; the other is written by
    // a single AddEntity.
    EXPECT_EQ(batches[1].types.size(), 1u);

    // The two-point polygon went to group 110, made at the end, named by the first 25
    // characters of its own type's name.
    ASSERT_EQ(document->GetObjectGroupCount(), 3);
    EXPECT_EQ(document->GetObjectGroup(WORD(2))->GetEntityTypeKey(), kTwoPt);
    const auto singles = CTestSheet::Behaviour().CallsOf("AddEntity");
    ASSERT_EQ(singles.size(), 1u);
    EXPECT_EQ(singles[0].types, (std::vector<DWORD>{kTwoPt}));
    // The cut name is "Exploration Licence Bound".
    EXPECT_EQ(singles[0].typeFields, (std::vector<std::string>{std::string(kLongPolygonName, 25)}));

    // The layer extents took in every group written; every edit scope is closed again.
    const auto [min, max] = LayerExtents();
    // The two-point polygon gives the -20 and the 40, the triangle the 0 and the 10, so a group
    // left out would show in one of the four values.
    EXPECT_EQ(min.x, -20);
    EXPECT_EQ(min.y, 0);
    EXPECT_EQ(max.x, 10);
    EXPECT_EQ(max.y, 40);
    EXPECT_EQ(OpenCounts(), (std::vector<short>{0, 0, 0}));
    // The caller's list is ordered by type.
    EXPECT_EQ(list.GetAt(0)->GetTypeID(), kPoints);
}

TEST_F(CLyrDocEntitiesTest, FailedGroupWriteLeavesCountAndExtentsWhileOtherGroupsAreWritten)
{
    AddGroup(kPoints, "Points");
    AddGroup(kLines, "Lines");
    // A limit of 0 makes the Lines sheet accept no record, while Points has no limit.
    CTestSheet::Behaviour().writeLimitOf["Lines"] = 0;
    CEntities list(0);
    // Its nodes reach from -100 to 200, so extents that wrongly took in the failed line would be
    // easy to tell from those of the points.
    CEntity* line = Make("Lines", {{-100, -100}, {100, 100}, {200, -50}});
    list.AddTail(line);
    list.AddTail(Make("Points", {{1, 2}}));
    list.AddTail(Make("Points", {{3, 4}}));

    // A failed group lowers the count but does not stop the others or turn the result into -1.
    EXPECT_EQ(document->AddEntities(list), 2);
    EXPECT_EQ(Sheet("Points")->GetObjects(), 2);
    EXPECT_EQ(Sheet("Lines")->GetObjects(), 0);
    // Both ids stay 0, which marks the line as not stored, so a later call cannot take it for a
    // record.
    EXPECT_EQ(line->GetFeatureId(), 0);
    EXPECT_EQ(line->GetUniqueId(), 0u);
    const auto [min, max] = LayerExtents();
    EXPECT_EQ(min.x, 1);
    EXPECT_EQ(max.y, 4);
}

TEST_F(CLyrDocEntitiesTest, WritesBelowLayerFileWriteLevelChangeNothing)
{
    AddGroup(kPoints, "Points");
    // With a feature id of 1 the point looks stored, so update and delete have no other ground for
    // refusing it than the level.
    CEntity* point = Make("Points", {{1, 1}}, 1);
    // Lowered after AddGroup, because making a group needs write level itself.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, true));
    CEntities list(0);
    list.AddTail(point);
    const XYZPt at{1, 1, 0};

    // Single additions report refusal as 0, an invalid id, and list calls as -1, which differs
    // from 0 entities done. ClearCustomColors gives a plain 0.
    EXPECT_EQ(document->AddEntity(point, &at, 1), 0u);
    EXPECT_EQ(document->AddEntities(list), -1);
    EXPECT_EQ(document->AddObjectGroupEntity(kPoints, point), 0u);
    EXPECT_EQ(document->UpdateEntities(list, false), -1);
    EXPECT_EQ(document->DeleteEntities(list, false), -1);
    EXPECT_EQ(document->ClearCustomColors(), 0);
    // The refusal comes before a sheet is called, and no group was made on the way.
    EXPECT_TRUE(CTestSheet::Behaviour().calls.empty());
    EXPECT_EQ(document->GetObjectGroupCount(), 1);
}

TEST_F(CLyrDocEntitiesTest, AddEntityOfTypeWithoutGroupLeavesOpenCountsAsTheyWere)
{
    AddGroup(kPoints, "Points");
    AddGroup(kPolygons, "Licences", kLongPolygonName);
    // One scope is open beforehand, so a call that resets counts to 0 instead of undoing its own
    // step is caught.
    Sheet("Points")->RaiseExclusiveOpenCount();
    // Made from the catalogue, since the layer has no Lines group whose description could be used.
    CEntity* line = CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(kLines));
    entities.AddTail(line);
    const XYZPt points[2] = {{0, 0, 0}, {1, 1, 0}};

    EXPECT_EQ(document->AddEntity(line, points, 2), 0u);
    EXPECT_EQ(OpenCounts(), (std::vector<short>{1, 0}));

    // Two points for a polygon group make the two-point group, at the end of the list.
    CEntity* polygon = Make("Licences", {});
    // The entity has no nodes, so the choice of group rests on the two points in the array.
    document->AddEntity(polygon, points, 2);
    ASSERT_EQ(document->GetObjectGroupCount(), 3);
    EXPECT_EQ(document->GetObjectGroup(WORD(2))->GetEntityTypeKey(), kTwoPt);
    // The new group's scope is closed again too, and the 1 raised by the test is still there.
    EXPECT_EQ(OpenCounts(), (std::vector<short>{1, 0, 0}));
}

TEST_F(CLyrDocEntitiesTest, TwoPointPolygonsOfRecordsAndGroupWritesCarryTheirTypeName)
{
    AddGroup(kPolygons, "Licences", kLongPolygonName);
    CEntity* polygon = Make("Licences", {{0, 0}, {4, 4}});
    // The polygon group is named in the call, yet the two nodes send the entity to group 110, as
    // with AddEntities.
    EXPECT_NE(document->AddObjectGroupEntity(kPolygons, polygon), 0u);

    CTwoPtPolyDataList list;
    CTwoPtPolyData record("Short");
    const CNode a(1, 2, 3), b(4, 5, 6);
    record.SetNodes(&a, &b);
    list.AddTail(record);
    // This record has no nodes set and is written all the same, under its own name.
    list.AddTail(CTwoPtPolyData("Second"));
    document->AddTwoPtPolygonList(list);

    const auto singles = CTestSheet::Behaviour().CallsOf("AddEntity");
    ASSERT_EQ(singles.size(), 3u);
    // An entity takes the first 25 characters of its type's name, while the two records below
    // bring their names with them.
    EXPECT_EQ(singles[0].typeFields[0], std::string(kLongPolygonName, 25));
    EXPECT_EQ(singles[1].typeFields[0], "Short");
    EXPECT_EQ(singles[2].typeFields[0], "Second");
    EXPECT_EQ(Sheet("Licences")->GetObjects(), 0);
    // Three calls in all: the polygon group was not touched, not even by an empty batch.
    EXPECT_EQ(CTestSheet::Behaviour().calls.size(), 3u);
    EXPECT_EQ(record.GetSecondNode()->GetZ(), 6);
}

TEST_F(CLyrDocEntitiesTest, UpdateEntitiesTakesGridNodesThroughTheirMesh)
{
    AddGroup(kGridMesh, "Mesh");
    AddGroup(kPoints, "Points");
    CEntities list(0);
    list.AddTail(Make("Points", {{1, 1}}, 2));
    // The layer has no group for grid nodes; their mesh's sheet stores them, so the description
    // comes from the catalogue.
    CEntity* node = CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(kGridNode));
    node->AddNode(3, 3, 0);
    node->SetFeatureId(4);
    entities.AddTail(node);
    list.AddTail(node);
    list.AddTail(Make("Mesh", {{0, 0}, {9, 9}}, 1));

    // Two entities pass through the mesh and one through the points.
    EXPECT_EQ(document->UpdateEntities(list, false), 3);
    const auto updates = CTestSheet::Behaviour().CallsOf("UpdateEntities");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].group, "Mesh");
    // The node and its mesh share one call, with the node first although the mesh has a group of
    // its own.
    EXPECT_EQ(updates[0].types, (std::vector<DWORD>{kGridNode, kGridMesh}));
    EXPECT_EQ(updates[0].openCount, 1);
    EXPECT_EQ(updates[1].group, "Points");
}

TEST_F(CLyrDocEntitiesTest, DeletingTheLastEntityDeletesItsGroupAndStoresTheLayer)
{
    AddGroup(kPoints, "Points");
    AddGroup(kLines, "Lines");
    CEntities written(0);
    // The only entity with negative coordinates, so its group alone is responsible for the minimum
    // of -30.
    written.AddTail(Make("Points", {{-30, -30}}));
    written.AddTail(Make("Lines", {{0, 0}, {5, 5}}));
    written.AddTail(Make("Lines", {{50, 50}, {60, 60}}));
    ASSERT_EQ(document->AddEntities(written), 3);
    // Read after the additions, so a difference later comes from the deletion.
    const std::string before = ReadWholeFile(layerFile);

    CEntities gone(0);
    // AddEntities has sorted the list by type, which puts the point at 0 and the lines after it.
    // One line is left, so the Lines group must survive.
    gone.AddTail(written.GetAt(0));
    gone.AddTail(written.GetAt(1));
    EXPECT_EQ(document->DeleteEntities(gone, true), 2);

    EXPECT_EQ(document->FindObjectGroupData(kPoints), nullptr);
    ASSERT_NE(document->FindObjectGroupData(kLines), nullptr);
    EXPECT_NE(ReadWholeFile(layerFile), before);
    // The extents were recomputed from the groups that remain.
    const auto [min, max] = LayerExtents();
    // The -30 went with the Points group. The Lines sheet still reports 0 to 60, the span of both
    // lines it was given, although one of them is deleted.
    EXPECT_EQ(min.x, 0);
    EXPECT_EQ(max.x, 60);
}

TEST_F(CLyrDocEntitiesTest, PostedTextsAreHiddenAndGridNodesNeverDeleted)
{
    AddGroup(kPostedText, "Posts");
    AddGroup(kGridNode, "Nodes");
    AddGroup(kSeismicGridNode, "Seismic nodes");
    CEntities list(0);
    list.AddTail(Make("Posts", {{1, 1}}, 1));
    list.AddTail(Make("Nodes", {{2, 2}}, 1));
    list.AddTail(Make("Seismic nodes", {{3, 3}}, 1));

    // Three entities are passed but one is counted: the two kinds of grid nodes are skipped, and
    // the posted text counts as deleted by being hidden.
    EXPECT_EQ(document->DeleteEntities(list, false), 1);

    const auto& calls = CTestSheet::Behaviour().calls;
    // A single call in the log also shows that the node groups were not asked to delete.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "HideEntities");
    EXPECT_EQ(calls[0].group, "Posts");
    // The posted-text group stays although it holds no object.
    EXPECT_EQ(Sheet("Posts")->GetObjectCount(), 0);
    EXPECT_EQ(document->GetObjectGroupCount(), 3);
}

TEST_F(CLyrDocEntitiesTest, DeleteEntitiesCountsBeyondSixteenBits)
{
    AddGroup(kPoints, "Points");
    CEntities list(0);
    // Two points are stored and one is passed for deletion, so the group has no reason to go.
    list.AddTail(Make("Points", {{1, 1}}));
    list.AddTail(Make("Points", {{2, 2}}));
    ASSERT_EQ(document->AddEntities(list), 2);
    CEntities one(0);
    one.AddTail(list.GetAt(0));
    // A sheet that stops its 16-bit result at 32767 keeps the whole count; one that lets it
    // wrap reports 40000 as -25536.
    CTestSheet::Behaviour().deleteResultOf["Points"] = {32767, 40000};
    EXPECT_EQ(document->DeleteEntities(one, false), 40000);
    // The cast gives 40000 - 65536 = -25536. There is no whole count to ask for this time, so the
    // document has to add the 65536 back.
    CTestSheet::Behaviour().deleteResultOf["Points"] = {static_cast<short>(40000), 0};
    EXPECT_EQ(document->DeleteEntities(one, false), 40000);
    // A large reported count must not be mistaken for an emptied group.
    EXPECT_NE(document->FindObjectGroupData(kPoints), nullptr);
}

// One change of type: the source entity is built from sourceType and nodes, and result and
// problems are what the call must give for targetType.
struct PrepareCase
{
    const char* name;
    DWORD sourceType;
    Points nodes;
    DWORD targetType;
    bool result;
    // The complete list of messages in order; an empty list means that nothing may be reported.
    std::vector<std::string> problems;
};

TEST_F(CLyrDocEntitiesTest, PrepareToChangeEntitiesTypeNamesEveryProblem)
{
    // A closed line is one whose last node repeats the first. The same type gives false without a
    // message, as there is nothing to change, and two-point polygons are refused as a target even
    // for a closed line.
    const std::vector<PrepareCase> cases = {
        {"same type", kLines, {{0, 0}, {1, 1}}, kLines, false, {}},
        {"closed line to polygon", kLines, {{0, 0}, {1, 1}, {2, 0}, {0, 0}}, kPolygons, true, {}},
        {"open line to polygon",
         kLines,
         {{0, 0}, {1, 1}, {2, 0}},
         kPolygons,
         false,
         {"Unclosed shapes cannot be transformed into 'Polygon' type entities."}},
        {"point to line",
         kPoints,
         {{0, 0}},
         kLines,
         false,
         {"'Point' geometry cannot be transformed into 'Line' geometry."}},
        {"posted text to point",
         kPostedText,
         {{0, 0}},
         kPoints,
         false,
         {"'Posted Text' entities cannot be changed to another type."}},
        {"line to two-point polygon",
         kLines,
         {{0, 0}, {1, 0}, {0, 0}},
         kTwoPt,
         false,
         {"Entities cannot be changed to 'Two Point Polygon' type entities."}},
    };
    CEntityMgr mgr;
    for (const PrepareCase& c : cases) {
        // Adds the case's name to a failure message, which would otherwise not tell which pass of
        // the loop failed.
        SCOPED_TRACE(c.name);
        CEntities list(1);
        CEntity* entity = mgr.NewEntity(mgr.LookupEntityDesc(c.sourceType));
        for (const auto& [x, y] : c.nodes)
            entity->AddNode(x, y, 0.0);
        list.AddTail(entity);
        CStringList problems;
        // The call must empty the caller's list first; otherwise this text would turn up in the
        // comparison for each case.
        problems.AddTail("left over");
        EXPECT_EQ(document->PrepareToChangeEntitiesType(&list, mgr.LookupEntityDesc(c.targetType), problems),
                  c.result);
        std::vector<std::string> texts;
        for (POSITION pos = problems.GetHeadPosition(); pos;)
            texts.push_back(problems.GetNext(pos).GetString());
        EXPECT_EQ(texts, c.problems);
    }
}

TEST_F(CLyrDocEntitiesTest, ChangeEntitiesTypeDeletesOnlySourcesThatWereWritten)
{
    AddGroup(kLines, "Lines");
    CEntities sources(0);
    sources.AddTail(Make("Lines", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}));
    sources.AddTail(Make("Lines", {{20, 0}, {30, 0}, {30, 10}, {20, 0}}));
    sources.AddTail(Make("Lines", {{40, 0}, {50, 0}, {50, 10}, {40, 0}}));
    // An open line, but with two nodes: it is not refused as unclosed and becomes a two-point
    // polygon instead.
    sources.AddTail(Make("Lines", {{60, 0}, {70, 5}}));
    ASSERT_EQ(document->AddEntities(sources), 4);
    // Keeps the pointers by position, independent of what later calls do to the list. Stored in
    // this order, the lines have feature ids 1 to 4.
    std::vector<CEntity*> lines(sources.begin(), sources.end());
    // Drops the log of the additions above, so that what follows shows the change of type alone.
    CTestSheet::Behaviour().calls.clear();

    // The new polygon group is made (first in the list) and takes only two of three copies.
    CTestSheet::Behaviour().writeLimitOf["10-3-Polygon"] = 2;
    CEntities created(1);
    // False, although three of four lines were changed: one copy that was not written is enough.
    EXPECT_FALSE(document->ChangeEntitiesType(&sources, CEntityMgr().LookupEntityDesc(kPolygons), &created));

    EXPECT_EQ(document->GetObjectGroup(WORD(0))->GetEntityTypeKey(), kPolygons);
    // Holds a copy for each source, the unwritten one included, so its count does not tell how
    // many were stored.
    EXPECT_EQ(created.GetCount(), 4);
    EXPECT_EQ(ui.CountContaining("1 of the entities were transformed into 'Two-Point Polygons'."), 1u);
    const auto deletions = CTestSheet::Behaviour().CallsOf("DeleteEntities");
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].group, "Lines");
    // The polygon group took the copies of 1 and 2 and refused that of 3, while 4 went to the
    // two-point group. Deleting 3 as well would lose the line.
    EXPECT_EQ(deletions[0].featureIds, (std::vector<long>{1, 2, 4}));
    EXPECT_GT(lines[2]->GetFeatureId(), 0); // its copy was not written: the line stays
    // Four lines less the three deleted ones.
    EXPECT_EQ(Sheet("Lines")->GetObjects(), 1);

    // With every copy written the change succeeds and the emptied group goes.
    CTestSheet::Behaviour().writeLimitOf.clear();
    CEntities rest(0);
    rest.AddTail(lines[2]);
    CEntities more(1);
    EXPECT_TRUE(document->ChangeEntitiesType(&rest, CEntityMgr().LookupEntityDesc(kPolygons), &more));
    EXPECT_EQ(document->FindObjectGroupData(kLines), nullptr);
}

TEST_F(CLyrDocEntitiesTest, LayerCompleteWarnsOfPostedImagesOutsideTheProjectUnlessSwitchedOff)
{
    COVProjectSettings project;
    project.name = "Gulf";
    project.extents.initCoordSystem(Utm15());
    // The project is a square from 0 to 1000 in both directions.
    project.extents.setExtents(1000.0, 0.0, 1000.0, 0.0);
    COVProjectInfo::SetProject(project);
    AddGroup(kPostedImage, "Images");
    // The images reach x = 1500, beyond the project's 1000, while y from 900 to 950 lies inside:
    // one side outside is enough for the warning.
    Sheet("Images")->SetTestExtents({900, 900, 0}, {1500, 950, 0});

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Orvanta\\Tools\\Mapstead\\DontShowAgain", 0, nullptr, 0,
                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The value says whether to show the message, so 0 suppresses it and 1 allows it, although the
    // key is named for the opposite.
    const DWORD off = 0;
    RegSetValueEx(key, "ShowPostedImageOutsideExtents", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
    ui.Clear();
    document->LayerComplete();
    EXPECT_TRUE(ui.Shown().empty());

    const DWORD on = 1;
    RegSetValueEx(key, "ShowPostedImageOutsideExtents", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
    // The answer has to be waiting before the call, because the message is answered while
    // LayerComplete runs. The second argument ticks the box.
    ui.Answer(IDOK, true);
    document->LayerComplete();
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Posted Images");
    EXPECT_EQ(ui.Shown()[0].checkBoxText, "Don't show me this message again.");
    EXPECT_EQ(ui.CountContaining("'Posted Images' entities were placed outside the extents of the project."), 1u);

    // The ticked box switched the warning off.
    DWORD value = 1, type = 0, size = sizeof(value);
    RegQueryValueEx(key, "ShowPostedImageOutsideExtents", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    EXPECT_EQ(value, 0u);
}

TEST_F(CLyrDocEntitiesTest, LayerCompleteBringsEntityCorrectionsInStepWithTheGroups)
{
    AddGroup(kPoints, "Points");
    CEntities list(0);
    list.AddTail(Make("Points", {{1, 1}}));
    list.AddTail(Make("Points", {{2, 2}}));
    ASSERT_EQ(document->AddEntities(list), 2);
    // A reference to the document's own map, so the checks after LayerComplete see what it
    // changed.
    auto& corrections = document->GetEntityCorrectionsMap();
    // Three cases: a type with a group, a type that has neither a group nor corrections of its
    // own, and a corrected type without a group.
    corrections.SetAt(kPoints, std::make_unique<CEntityCorrections>(kPoints));
    corrections.SetAt(kLines, std::make_unique<CEntityCorrections>(kLines));
    auto stale = std::make_unique<CEntityCorrections>(kPostedText);
    // A mark of 77 tells the old object from a new one, which starts at 0.
    stale->SetUniqueIdMark(77);
    corrections.SetAt(kPostedText, std::move(stale));

    document->LayerComplete();

    ASSERT_NE(corrections.Lookup(kPoints), nullptr);
    // Two points were added, so the mark has followed the stored entities up to 2.
    EXPECT_EQ(corrections.Lookup(kPoints)->GetUniqueIdMark(), 2u);
    EXPECT_EQ(corrections.Lookup(kLines), nullptr);
    ASSERT_NE(corrections.Lookup(kPostedText), nullptr); // a corrected type starts again empty
    // With 0 instead of 77 the old entry was replaced, not kept.
    EXPECT_EQ(corrections.Lookup(kPostedText)->GetUniqueIdMark(), 0u);
}

TEST_F(CLyrDocEntitiesTest, DeleteObjectGroupResults)
{
    // A key of 0 stands for the whole list of groups; an empty list is a success too.
    EXPECT_EQ(document->DeleteObjectGroup(0), 0);
    AddGroup(kPoints, "Points");
    AddGroup(kLines, "Lines");
    // At write level, -3 says that the layer has no group of this type.
    EXPECT_EQ(document->DeleteObjectGroup(kPolygons), -3);
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, true));
    // This group does exist, so -2 tells of the access level.
    EXPECT_EQ(document->DeleteObjectGroup(kPoints), -2);
    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
    // Both groups go in one call.
    EXPECT_EQ(document->DeleteObjectGroup(0), 0);
    EXPECT_EQ(document->GetObjectGroupCount(), 0);
}

} // namespace

namespace {

// The data folder of a sheet comes from the layer file and may lie elsewhere, so deleting a group
// must check where a file is before removing it.
TEST_F(CLyrDocEntitiesTest, DeletingAGroupDeletesOnlyDataFilesInsideTheLayerFolder)
{
    AddGroup(kPoints, "Points");
    AddGroup(kLines, "Lines");
    std::filesystem::create_directory(temp / "Elsewhere");
    const std::filesystem::path outside = temp / "Elsewhere/Points.shp";
    const std::filesystem::path inside = temp / "Wells/Lines.shp";
    // Both streams are temporaries and close at once, so an open handle cannot be what keeps a
    // file from being deleted.
    std::ofstream(outside) << "not the layer's";
    std::ofstream(inside) << "the layer's";
    // A data folder read from a layer file may name any folder.
    CSheet* points = Sheet("Points");
    // From here on the Points sheet names the folder outside the layer, and its data file would be
    // the Points.shp written there.
    points->SetRecordFields((temp / "Elsewhere").c_str(), "Points", stDefault, points->GetEntityDesc());

    // Leaving the outside file alone is not an error: the group goes from the layer and the result
    // is 0, as for Lines.
    EXPECT_EQ(document->DeleteObjectGroup(kPoints), 0);
    EXPECT_EQ(document->DeleteObjectGroup(kLines), 0);
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(inside));
    EXPECT_EQ(document->GetObjectGroupCount(), 0);
}

} // namespace

} // namespace lyrdoc_entities_test

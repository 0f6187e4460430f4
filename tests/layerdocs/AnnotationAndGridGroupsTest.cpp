// Layers with annotation-object and grid-mesh groups: what the document writes through their
// sheets comes back when the layer is opened again.
#include "LyrDocFixture.h"

#include "layerdocs/ObjectGroupData.h"
#include "layerdocs/SDOInterfaceMO.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "sheets/AnnotationObjectSheet.h"
#include "sheets/GridSheet.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/GridEntity.h"
#include "siblings/entivel/TableXchg.h"

#include <filesystem>
#include <memory>

namespace {

// These tests write through one document, close it, load the same layer file into a second
// document and check what arrives there. Each test first adds object groups, since the sheet
// behind a group does the storing. The fixture owns the current document and the path that links
// the two. GroupsDoc republishes four CLyrDoc members as public, so the fixture can drive
// creation, access level, flushing and loading directly.
class GroupsDoc : public CLyrDoc
{
public:
    explicit GroupsDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::Load;
    using CLyrDoc::SetLayerAccess;
};

class CAnnotationAndGridGroupsTest : public LyrDocTest
{
protected:
    // The folder must exist before Create is given a file path inside it, and write access is
    // taken before the flush.
    CAnnotationAndGridGroupsTest()
    {
        mo::RegisterMapObjects();
        std::filesystem::create_directory(temp / "Layer");
        layerFile = temp / "Layer/Layer.vsl";
        document = std::make_unique<GroupsDoc>(layerFile);
        CTCoordSys system;
        EXPECT_EQ(system.initFromEPSG(32615), 0);
        EXPECT_TRUE(document->Create("Layer", layerFile.c_str(), nullptr, 3, system));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
        EXPECT_TRUE(document->FlushVsl());
    }

    // The descriptor is a private copy that is freed on return. The group is looked up by key
    // afterwards, so a creation that left no group gives null, and the callers' dynamic_cast then
    // yields null as well.
    CSheet* AddGroup(DWORD key)
    {
        std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(key));
        EXPECT_TRUE(document->CreateObjectGroup(stDefault, desc.get(), nullptr, 1, true));
        CObjectGroupData* group = document->FindObjectGroupData(key);
        return group ? group->GetSheet() : nullptr;
    }
    /// Closes the layer and opens it again for writing.
    void Reopen()
    {
        // Closing comes first because make_unique builds the new document before the assignment
        // destroys the old one, so both exist for a moment.
        ASSERT_TRUE(document->SetLayerAccess(mpLayerClosed, true));
        document = std::make_unique<GroupsDoc>(layerFile);
        ASSERT_TRUE(document->Load(layerFile.c_str()));
        ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
    }

    std::string layerFile;
    std::unique_ptr<GroupsDoc> document;
};

} // namespace

TEST_F(CAnnotationAndGridGroupsTest, AnnotationObjectsOfTwoKindsComeBackFromTheLayersStore)
{
    ASSERT_NE(dynamic_cast<CAnnotationObjectSheet*>(AddGroup(MakeEntityTypeKey(2500, 100))), nullptr);
    ASSERT_NE(dynamic_cast<CAnnotationObjectSheet*>(AddGroup(MakeEntityTypeKey(2500, 106))), nullptr);
    CEntities written(1);
    CEntity* circle = CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(MakeEntityTypeKey(2500, 100)));
    auto* circleObject = new CSDOCircle;
    circleObject->AddPoint(500000, 4000000);
    circleObject->SetRadius(100);
    circle->SetSDO(circleObject);
    written.AddTail(circle);
    CEntity* polygon = CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(MakeEntityTypeKey(2500, 106)));
    auto* polygonObject = new CSDOPolygon;
    // The first point is repeated at the end to close the ring.
    polygonObject->SetPointList({{500000, 4000000}, {500100, 4000000}, {500100, 4000100}, {500000, 4000000}});
    polygon->SetSDO(polygonObject);
    written.AddTail(polygon);
    EXPECT_EQ(document->AddEntities(written), 2);
    EXPECT_TRUE(std::filesystem::exists(temp / ("Layer/" + std::string(CAnnotationObjectSheet::kStoreFileName))));
    XYZPt min, max;
    ASSERT_TRUE(document->GetExtents(min, max));
    // The circle sets this edge: centre 500000 minus radius 100 gives 499900, while the polygon
    // starts at 500000.
    EXPECT_DOUBLE_EQ(min.x, 499900);

    Reopen();
    EXPECT_EQ(document->GetObjectCount(MakeEntityTypeKey(2500, 100)), 1);
    EXPECT_EQ(document->GetObjectCount(MakeEntityTypeKey(2500, 106)), 1);
    // Each kind counts one object in its own group, yet the interface reports both together.
    EXPECT_EQ(document->GetSDOInterface()->GetObjectCount(), 2);
}

TEST_F(CAnnotationAndGridGroupsTest, GridMeshesAndTheirNodeEditsComeBackFromTheGridFile)
{
    ASSERT_NE(dynamic_cast<CGridSheet*>(AddGroup(CGridSheet::kMeshType)), nullptr);
    std::unique_ptr<CGridEntity> entity(document->GetZGrid());
    ASSERT_NE(entity, nullptr);
    CGeoZGrid* grid = entity->GetGridPtr();
    // Three columns by two rows. Node calls take the column first, so (3, 2) below is the last
    // node.
    grid->Define(3, 2, 500000, 4000000, 50, 50, 0);
    grid->SetValue(1, 1, 10.0);
    grid->SetValue(3, 2, 30.0);
    EXPECT_TRUE(document->SetZGrid(*entity));

    // A node edit through the document is in the grid file at once.
    std::unique_ptr<CEntity> node(
        CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(CGridSheet::kMeshNodeType)));
    node->GetTableXchg()->SetFieldData("Row Number", 2L);
    node->GetTableXchg()->SetFieldData("Column Number", 1L);
    node->GetTableXchg()->SetFieldData("Elevation", 21.0);
    CEntities edits(0);
    // The unique_ptr keeps ownership of the node and, being declared earlier, outlives the list
    // that points to it.
    edits.AddTail(node.get());
    EXPECT_EQ(document->UpdateEntities(edits, false), 1);

    Reopen();
    std::unique_ptr<CGridEntity> back(document->GetZGrid());
    ASSERT_NE(back, nullptr);
    const CGeoZGrid* stored = back->GetGridPtr();
    ASSERT_EQ(stored->GetNumCols(), 3);
    EXPECT_DOUBLE_EQ(stored->GetValue(1, 1), 10.0);
    // Row 2, column 1 of the edit is read back as (1, 2).
    EXPECT_DOUBLE_EQ(stored->GetValue(1, 2), 21.0);
    // A node that was never given a value must come back unset, not as a zero elevation.
    EXPECT_FALSE(stored->IsSet(2, 1));
    long rows = 0;
    EXPECT_GT(back->GetTableXchg()->GetFieldData("NumRows", rows), 0);
    EXPECT_EQ(rows, 2);

    // Storing the grid again rewrites its one outline record.
    back->GetGridPtr()->SetValue(2, 1, 15.0);
    EXPECT_TRUE(document->SetZGrid(*back));
    EXPECT_EQ(document->GetObjectCount(CGridSheet::kMeshType), 1);
}

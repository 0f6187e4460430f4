/*
 * Checks that entity writes made through a layer document arrive in real shapefile sets, and when
 * the spatial index of a set is built or dropped. The fixture opens a new layer at write level,
 * makes groups in it and owns the entities, which the tests then hand to the document in lists
 * that only borrow them. Results are read back from the store, not from the entities in memory:
 * through the sheet, or through GDAL as another program would see the files. Lowering the access
 * level is part of several tests, because it closes stores, refuses writes or brings the index up
 * to date.
 */
#include "LyrDocFixture.h"

#include "layerdocs/ObjectGroupData.h"
#include "platform/gdi/Gdi.h"
#include "sheets/PostedImageSheet.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableXchg.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <map>

namespace {

// A document whose groups keep their entities in real shapefile sets.
class StoreDoc : public CLyrDoc
{
public:
    explicit StoreDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::SetLayerAccess;
};

class CLyrDocEntitiesStoreTest : public LyrDocTest
{
protected:
    // Create comes before the rise to write level, which the tests need for making groups, and
    // FlushVsl then puts the layer file on disk.
    CLyrDocEntitiesStoreTest()
    {
        mo::RegisterMapObjects();
        std::filesystem::create_directory(temp / "Field");
        layerFile = temp / "Field/Layer.vsl";
        document = std::make_unique<StoreDoc>(layerFile);
        EXPECT_TRUE(document->Create("Field", layerFile.c_str(), nullptr, 3, Utm15()));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
        EXPECT_TRUE(document->FlushVsl());
    }
    // The entities go before the document, and both before the base fixture and its temp folder,
    // so files are closed while their folder still exists.
    ~CLyrDocEntitiesStoreTest() override
    {
        entities.Clear();
        document.reset();
    }

    // Makes a group from a copy of the catalogue's description, which is freed here, and finds it
    // again by key. Gives null when there is no such group, so callers assert the result. The
    // sheet belongs to the group and goes with it.
    CSheet* AddGroup(DWORD key)
    {
        std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(key));
        EXPECT_TRUE(document->CreateObjectGroup(stDefault, desc.get(), nullptr, 1, true));
        CObjectGroupData* group = document->FindObjectGroupData(key);
        return group ? group->GetSheet() : nullptr;
    }
    // The fixture's list owns the new entity. A test may put it in further lists only if they are
    // made with 0; a second owning list would free it twice.
    CEntity* Point(double x, double y, const char* name)
    {
        CEntity* entity = CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(MakeEntityTypeKey(10, 1)));
        entity->AddNode(x, y, 0.0);
        entity->SetAttrValue("Name", name);
        entities.AddTail(entity);
        return entity;
    }
    // Name and x of every stored record of the sheet, by unique id.
    static std::map<DWORD, std::pair<std::string, double>> Stored(CSheet& sheet)
    {
        // Values are copied out because the owning list frees the collected entities on return.
        std::map<DWORD, std::pair<std::string, double>> stored;
        CEntities found(1);
        sheet.CollectEntities(found, nullptr);
        for (CEntity* entity : found) {
            CString name;
            entity->GetAttrValue("Name", name);
            // Keyed by unique id because feature ids are record positions and shift when an
            // earlier record is deleted.
            stored[entity->GetUniqueId()] = {name.GetString(), entity->GetNode(0)->GetX()};
        }
        return stored;
    }

    std::string layerFile;
    std::unique_ptr<StoreDoc> document;
    CEntities entities{1};
};

TEST_F(CLyrDocEntitiesStoreTest, AddUpdateAndDeleteReachTheShapefileSet)
{
    CSheet* sheet = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(sheet, nullptr);
    CEntities list(0);
    CEntity* a = Point(100, 200, "A");
    CEntity* b = Point(300, 400, "B");
    CEntity* c = Point(500, 600, "C");
    list.AddTail(a);
    list.AddTail(b);
    list.AddTail(c);

    ASSERT_EQ(document->AddEntities(list), 3);
    EXPECT_EQ(sheet->GetObjectCount(), 3);
    // Feature ids count from 1, so the second of the three points has 2.
    EXPECT_EQ(b->GetFeatureId(), 2);
    XYZPt min, max;
    ASSERT_TRUE(document->GetExtents(min, max));
    EXPECT_EQ(min.x, 100);
    EXPECT_EQ(max.y, 600);
    // The set is released once the batch is written; a count above 0 would mean an edit scope left
    // open.
    EXPECT_EQ(sheet->GetExclusiveOpenCount(), 0);

    // These changes stay in memory until UpdateEntities writes them, which is why the check below
    // reads the stored record.
    b->GetNode(0)->SetX(350);
    b->SetAttrValue("Name", "B moved");
    CEntities changed(0);
    changed.AddTail(b);
    EXPECT_EQ(document->UpdateEntities(changed, false), 1);
    auto stored = Stored(*sheet);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[b->GetUniqueId()], std::make_pair(std::string("B moved"), 350.0));

    CEntities gone(0);
    gone.AddTail(a);
    EXPECT_EQ(document->DeleteEntities(gone, false), 1);
    stored = Stored(*sheet);
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.count(a->GetUniqueId()), 0u);
    // The records after the deleted one moved up: the entities follow.
    EXPECT_EQ(b->GetFeatureId(), 1);
    // With its old id of 3, c would name a record that no longer exists in a set of two, and the
    // deletion below would miss it.
    EXPECT_EQ(c->GetFeatureId(), 2);

    // Deleting the last entities deletes the group with its files and stores the layer.
    CEntities rest(0);
    rest.AddTail(b);
    rest.AddTail(c);
    EXPECT_EQ(document->DeleteEntities(rest, false), 2);
    EXPECT_EQ(document->FindObjectGroupData(MakeEntityTypeKey(10, 1)), nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(temp / "Field"))
        EXPECT_NE(entry.path().extension(), ".shp") << entry.path();
}

TEST_F(CLyrDocEntitiesStoreTest, OwnColoursAreClearedOnSheetsThatDrawAndTheMapLayerIsHandedOut)
{
    CSheet* sheet = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->GetMapLayerDispatch(), nullptr) << "an open store has its map layer";
    EXPECT_TRUE(sheet->HasEnabledRenderDescs());
    CEntity* colored = Point(1, 1, "red");
    // Set before the entity is added, so that the own colour is part of the stored record that
    // ClearCustomColors has to change.
    colored->GetTableXchg()->SetFieldData("CustomClr", 255L);
    ASSERT_NE(sheet->AddEntity(colored), 0u);

    EXPECT_EQ(document->ClearCustomColors(), 1);
    CEntities found(1);
    // Collects afresh from the store, since colored is the test's object and would not prove what
    // was written.
    sheet->CollectEntities(found, nullptr);
    ASSERT_EQ(found.GetCount(), 1);
    // Starts at 0, not at the unset value, so a field that could not be read does not pass for a
    // cleared one.
    long color = 0;
    found.GetAt(0)->GetTableXchg()->GetFieldData("CustomClr", color);
    EXPECT_EQ(color, ENTIVEL_UNSET_LONG);

    // Lowering the level closes the store, while the group and its sheet object remain.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerVslRead, true));
    EXPECT_EQ(sheet->GetMapLayerDispatch(), nullptr) << "a closed store has none";
}

TEST_F(CLyrDocEntitiesStoreTest, TwoPointPolygonIsStoredInItsOwnGroupWithItsTypeName)
{
    ASSERT_NE(AddGroup(MakeEntityTypeKey(10, 3)), nullptr);
    // The entity has no nodes of its own; the shape comes from the points passed to AddEntity.
    CEntity* polygon = CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(MakeEntityTypeKey(10, 3)));
    entities.AddTail(polygon);
    const XYZPt points[2] = {{10, 20, 0}, {30, 40, 0}};

    // Two points cannot make an ordinary polygon, so the document sends the entity to group 110,
    // which it makes on demand, and writes the source type's name into the Type field.
    EXPECT_NE(document->AddEntity(polygon, points, 2), 0u);

    CObjectGroupData* group = document->FindObjectGroupData(110);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetSheet()->GetObjectCount(), 1);
    CEntities found(1);
    group->GetSheet()->CollectEntities(found, nullptr);
    ASSERT_EQ(found.GetCount(), 1);
    CString type;
    EXPECT_TRUE(found.GetAt(0)->GetAttrValue("Type", type));
    EXPECT_EQ(type, "Polygon");
    XYZPt min, max;
    ASSERT_TRUE(document->GetExtents(min, max));
    EXPECT_EQ(min.x, 10);
    EXPECT_EQ(max.y, 40);
}

TEST_F(CLyrDocEntitiesStoreTest, PostedImageGoesToItsGroupWithItsMetafile)
{
    const DWORD images = MakeEntityTypeKey(2000, 100);
    CSheet* sheet = AddGroup(images);
    ASSERT_NE(sheet, nullptr);
    // The type key alone decides the sheet class here, as AddGroup passes stDefault for each
    // group.
    ASSERT_NE(dynamic_cast<CPostedImageSheet*>(sheet), nullptr);
    ASSERT_NE(AddGroup(MakeEntityTypeKey(10, 1)), nullptr);
    const RECT frame{0, 0, 1000, 1000};
    // Closing the recording at once gives a valid but empty picture; the frame is in hundredths of
    // a millimetre, so 1000 is 10 mm. The test keeps the handle, passes it to several calls and
    // deletes it at the end.
    HENHMETAFILE picture = ::CloseEnhMetaFile(::CreateEnhMetaFile(nullptr, nullptr, &frame, nullptr));
    ASSERT_NE(picture, nullptr);

    EXPECT_NE(document->AddPostedImage(images, picture, XYZPt{500, 600, 0}, "42-001", 1, 1, 50), 0u);
    EXPECT_EQ(document->AddPostedImage(MakeEntityTypeKey(10, 1), picture, XYZPt{0, 0, 0}, "42-002", 1, 1, 50), 0u)
        << "not a posted-image group";
    EXPECT_EQ(sheet->GetObjectCount(), 1);
    // The metafile is stored in the sheet's data folder under a name built from the text passed
    // in, here 42-001.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::string(sheet->GetDataFolder())) / "orvpi_42-001.emf"));
    XYZPt min, max;
    ASSERT_TRUE(document->GetExtents(min, max));
    // The picture covers an area, so the extents need only contain the point (500, 600), not equal
    // it.
    EXPECT_LE(min.x, 500);
    EXPECT_GE(max.y, 600);

    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, true));
    // The group exists and fits, so the 0 comes from the read level.
    EXPECT_EQ(document->AddPostedImage(images, picture, XYZPt{0, 0, 0}, "42-003", 1, 1, 50), 0u);
    ::DeleteEnhMetaFile(picture);
}

// What another program sees of the point set in the layer folder: its record count, the
// records found through a spatial filter (which reads the .qix when there is one), and whether
// the set has a .qix. A count of -1 when the set cannot be opened.
struct Seen
{
    GIntBig records = -1;
    GIntBig inBox = -1;
    bool indexed = false;
};

// Expects one .shp in the folder; with more, the last one met would be taken. The dataset closes
// on return, so the files are free again for the document's next write.
Seen SeenByOgr(const std::filesystem::path& folder, double minX, double minY, double maxX, double maxY)
{
    Seen seen;
    std::filesystem::path set;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".shp")
            set = entry.path();
    seen.indexed = std::filesystem::exists(std::filesystem::path(set).replace_extension(".qix"));
    GDALAllRegister();
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(set.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    OGRLayer* layer = dataset ? dataset->GetLayer(0) : nullptr;
    if (!layer)
        return seen;
    // Counted before the filter is set, because a feature count respects an active spatial filter.
    seen.records = layer->GetFeatureCount(TRUE);
    layer->SetSpatialFilterRect(minX, minY, maxX, maxY);
    // Set to 0 once the layer is open, so that -1 keeps meaning that nothing could be read.
    seen.inBox = 0;
    for (auto& feature : *layer) {
        (void)feature;
        ++seen.inBox;
    }
    return seen;
}

TEST_F(CLyrDocEntitiesStoreTest, RecordsAddedOneAtATimeAreOnDiskAndTheIndexIsBuiltOncePerBatchOrAtTheEndOfWrite)
{
    CSheet* sheet = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(sheet, nullptr);
    const std::filesystem::path folder = temp / "Field";
    // The same position goes in twice, as the entity's node and as the point array that AddEntity
    // takes.
    const auto add = [&](double x, const char* name) {
        const XYZPt at{x, 5, 0};
        return document->AddEntity(Point(x, 5, name), &at, 1);
    };

    // Each acknowledged record is there for a reader at once; the set has no index meanwhile
    // rather than one that misses records.
    for (int i = 1; i <= 3; ++i) {
        // The points lie at x = 10, 20 and 30 with y = 5, all inside the box, so both counts must
        // equal i.
        ASSERT_NE(add(10.0 * i, "single"), 0u);
        const Seen seen = SeenByOgr(folder, 0, 0, 100, 10);
        EXPECT_EQ(seen.records, i);
        EXPECT_EQ(seen.inBox, i);
        EXPECT_FALSE(seen.indexed) << "no index is rebuilt for a record written alone";
        EXPECT_EQ(sheet->GetExclusiveOpenCount(), 0);
    }

    // A run of writes through the document: the index follows once, when the run ends.
    {
        // The end of this block is what ends the run: the destructor of the batch lets the index
        // be built. The checks inside the block must therefore see none.
        CLyrDoc::CWriteBatch run(*document);
        ASSERT_NE(add(40, "in run"), 0u);
        CEntities list(0);
        list.AddTail(Point(50, 5, "listed"));
        list.AddTail(Point(60, 5, "listed"));
        ASSERT_EQ(document->AddEntities(list), 2);
        const Seen seen = SeenByOgr(folder, 0, 0, 100, 10);
        // Three single records, one added in the run and two from the list make 6, all on disk
        // before the run ends.
        EXPECT_EQ(seen.records, 6);
        EXPECT_FALSE(seen.indexed) << "the batch's index waits for the end of the run";
    }
    EXPECT_EQ(sheet->GetExclusiveOpenCount(), 0);
    // The box from 35 to 55 takes in the points at 40 and 50 but not the one at 60.
    Seen seen = SeenByOgr(folder, 35, 0, 55, 10);
    EXPECT_TRUE(seen.indexed);
    EXPECT_EQ(seen.records, 6);
    EXPECT_EQ(seen.inBox, 2) << "the index holds the records of the run";

    // A record added after the index was built: the index goes (it would miss the record)
    // and comes back, whole, when the layer lets go of write.
    ASSERT_NE(add(70, "after"), 0u);
    seen = SeenByOgr(folder, 65, 0, 75, 10);
    EXPECT_FALSE(seen.indexed);
    EXPECT_EQ(seen.inBox, 1);
    // Leaving write level is the last moment to build the index, as no later write would do it.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, true));
    seen = SeenByOgr(folder, 0, 0, 100, 10);
    EXPECT_TRUE(seen.indexed);
    EXPECT_EQ(seen.records, 7);
    EXPECT_EQ(seen.inBox, 7);
    // Only the point at 70 lies in this box, and now it has to be found with the index present.
    EXPECT_EQ(SeenByOgr(folder, 65, 0, 75, 10).inBox, 1);
}

} // namespace

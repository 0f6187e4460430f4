// Layers whose groups keep their entities in shapefile sets: changing the coordinate system and
// bringing objects in from other sets.
#include "LyrDocFixture.h"

#include "layerdocs/ObjectGroupData.h"
#include "layerdocs/OverPostingCorrections.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace lyrdoc_shapefile_groups_test {

namespace {

// The using declarations make these CLyrDoc members callable from the tests, which can then
// create, flush and load a layer and change its access level step by step.
class ShapefileDoc : public CLyrDoc
{
public:
    explicit ShapefileDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::Load;
    using CLyrDoc::SetLayerAccess;
};

// Uses EXPECT rather than ASSERT because a fatal assertion needs a function that returns void.
// After a failed lookup the system is still returned, and the EPSG code in the message shows which
// one failed.
CTCoordSys System(int epsg)
{
    CTCoordSys system;
    EXPECT_EQ(system.initFromEPSG(epsg), 0) << epsg;
    return system;
}

// Gives each test a fresh layer "Grid" in a folder of its own, on EPSG 4277 and open for writing.
// Tests add groups and points through the helpers and compare the results in memory and on disk.
class CLyrDocShapefileGroupsTest : public LyrDocTest
{
protected:
    CLyrDocShapefileGroupsTest()
    {
        // The map objects are registered before any entity description is copied or looked up, as
        // AddGroup and AddPoint do.
        mo::RegisterMapObjects();
        std::filesystem::create_directory(temp / "Grid");
        layerFile = temp / "Grid/Layer.vsl";
        document = std::make_unique<ShapefileDoc>(layerFile);
        // Geographic coordinates on the OSGB 1936 datum, to go onto the British National Grid.
        EXPECT_TRUE(document->Create("Grid", layerFile.c_str(), nullptr, 3, System(4277)));
        // Once access is raised and the layer flushed, Layer.vsl holds the empty layer, so a test
        // can read it back or load it into another document.
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
        EXPECT_TRUE(document->FlushVsl());
    }
    ~CLyrDocShapefileGroupsTest() override
    {
        // This body runs before the members and the base part of the fixture are destroyed, so the
        // entities go first and the document closes while the rest still stands.
        entities.Clear();
        document.reset();
    }

    // Makes a group of the default sheet type from a copy of the registered description, which is
    // freed on return. The sheet returned belongs to the document's group and is null if the group
    // was not found, so callers assert on it before use.
    CSheet* AddGroup(DWORD key)
    {
        std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(key));
        EXPECT_TRUE(document->CreateObjectGroup(stDefault, desc.get(), nullptr, 1, true));
        CObjectGroupData* group = document->FindObjectGroupData(key);
        return group ? group->GetSheet() : nullptr;
    }
    // Adds one point of type 10-1, so the group for that key has to exist first. A failed
    // assertion here leaves only this helper, and the calling test runs on.
    void AddPoint(double x, double y, const char* name)
    {
        CEntity* entity = CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(MakeEntityTypeKey(10, 1)));
        // x is the longitude and y the latitude while the layer is geographic: 50°30'N 0°30'E goes
        // in as (0.5, 50.5).
        entity->AddNode(x, y, 0.0);
        entity->SetAttrValue("Name", name);
        entities.AddTail(entity);
        // The entity sits in two lists at once: this one ends with the call, while the fixture's
        // keeps it until the destructor.
        CEntities one(0);
        one.AddTail(entity);
        ASSERT_EQ(document->AddEntities(one), 1);
    }
    // Every stored point of the sheet by name.
    static std::map<std::string, std::pair<double, double>> Stored(CSheet& sheet)
    {
        // Points are keyed by name, so two records with the same name leave one entry. Tests that
        // store duplicates have to count through the sheet instead.
        std::map<std::string, std::pair<double, double>> stored;
        CEntities found(1);
        sheet.CollectEntities(found, nullptr);
        for (CEntity* entity : found) {
            CString name;
            entity->GetAttrValue("Name", name);
            // Reading a name that is not in the returned map through [] adds it at (0, 0), which
            // is why most tests check the size of the map first.
            stored[name.GetString()] = {entity->GetNode(0)->GetX(), entity->GetNode(0)->GetY()};
        }
        return stored;
    }
    // Returns the raw bytes of the set's main files by extension, so comparing two results shows a
    // change in even one byte. The spatial index is not among them.
    std::map<std::string, std::string> SetFiles(const CSheet& sheet) const
    {
        std::map<std::string, std::string> files;
        for (const char* extension : {".shp", ".shx", ".dbf"})
            files[extension] = ReadWholeFile(temp / ("Grid/" + std::string(sheet.GetGroupName().GetString()) + extension));
        return files;
    }

    std::string layerFile;
    // Held by pointer so that a test can put a new document in its place and load the layer from
    // disk again.
    std::unique_ptr<ShapefileDoc> document;
    // Keeps every entity AddPoint makes until the fixture is torn down.
    CEntities entities{1};
};

// Checks a successful move in each place that holds coordinates or the system: the records, the
// layer's extents, the header of the .shp file, the sheet and the layer file.
TEST_F(CLyrDocShapefileGroupsTest, GroupsMoveIntoTheNewSystem)
{
    CSheet* sheet = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(sheet, nullptr);
    // The transverse Mercator example of the EPSG guidance on coordinate conversions:
    // 50°30'N 0°30'E on OSGB 1936 is E 577274.99, N 69740.50 on the British National Grid.
    AddPoint(0.5, 50.5, "EPSG example");
    // The grid's true origin, 49°N 2°W: E 400000, N -100000.
    AddPoint(-2.0, 49.0, "true origin");

    // SetCoordSys returns 0 on success; the tests of failing moves expect another value and a
    // message.
    EXPECT_EQ(document->SetCoordSys(System(27700)), 0u);
    EXPECT_TRUE(ui.Shown().empty());
    EXPECT_EQ(*document->GetCoordSys(), System(27700));
    EXPECT_EQ(*sheet->GetCoordSys(), System(27700));
    auto stored = Stored(*sheet);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NEAR(stored["EPSG example"].first, 577274.99, 0.01);
    EXPECT_NEAR(stored["EPSG example"].second, 69740.50, 0.01);
    EXPECT_NEAR(stored["true origin"].first, 400000.0, 0.01);
    EXPECT_NEAR(stored["true origin"].second, -100000.0, 0.01);

    // The layer's extents and the set's header box follow the records.
    XYZPt min, max;
    // Each check takes its value from a different point: min.x is the easting of the true origin,
    // max.y the northing of the EPSG example. Extents left in degrees would fail both.
    ASSERT_TRUE(document->GetExtents(min, max));
    EXPECT_NEAR(min.x, 400000.0, 0.01);
    EXPECT_NEAR(max.y, 69740.50, 0.01);
    const std::string shp = SetFiles(*sheet)[".shp"];
    // The main header of a .shp file is 100 bytes long, so this guards the copy below against
    // reading past the end of a short file.
    ASSERT_GE(shp.size(), 100u);
    double box[4];
    // The box starts at byte 36 as four little-endian doubles: Xmin, Ymin, Xmax, Ymax. Copying the
    // bytes avoids a misaligned read but takes the host's byte order as it is.
    std::memcpy(box, shp.data() + 36, sizeof box);
    EXPECT_NEAR(box[0], 400000.0, 0.01);
    EXPECT_NEAR(box[1], -100000.0, 0.01);
    EXPECT_NEAR(box[2], 577274.99, 0.01);
    EXPECT_NEAR(box[3], 69740.50, 0.01);

    // The sheet stays open for writing and the stored system comes back with the layer file.
    EXPECT_EQ(sheet->GetSheetAccess(), mpSheetWrite);
    // New points are now given in metres on the National Grid, not in degrees.
    AddPoint(400100.0, -100000.0, "after");
    EXPECT_EQ(Stored(*sheet).size(), 3u);
    CLayerAttributes stored2;
    // Reads the attributes from disk into a separate object, so the check does not depend on what
    // the open document holds in memory.
    ASSERT_TRUE(CLyrDoc::LoadAttributes(layerFile.c_str(), stored2, pfAll));
    EXPECT_EQ(*stored2.GetCoordSys(), System(27700));
}

// The move has to work under exclusive access too, and leave that level as it was.
TEST_F(CLyrDocShapefileGroupsTest, ExclusiveLayersMoveToo)
{
    CSheet* sheet = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(sheet, nullptr);
    AddPoint(0.5, 50.5, "EPSG example");
    ASSERT_TRUE(document->SetLayerAccess(mpLayerExclusive, true));
    // The sheet follows the level set on the layer.
    ASSERT_EQ(sheet->GetSheetAccess(), mpSheetExclusive);
    EXPECT_EQ(document->SetCoordSys(System(27700)), 0u);
    EXPECT_TRUE(ui.Shown().empty());
    EXPECT_EQ(sheet->GetSheetAccess(), mpSheetExclusive);
    AddPoint(400000.0, -100000.0, "appended");
    // The layer goes back to write access before the records are read through the sheet.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
    auto stored = Stored(*sheet);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NEAR(stored["EPSG example"].first, 577274.99, 0.01);
    // Compared exactly, because this point was given in the new system and must be stored as it
    // is; only the point added before the move was calculated and needs a tolerance.
    EXPECT_EQ(stored["appended"].first, 400000.0);
}

// A move is all or nothing: one point that cannot be transformed keeps every point, file and
// system as it was.
TEST_F(CLyrDocShapefileGroupsTest, AFailedMoveLeavesTheFilesAsTheyWere)
{
    CSheet* sheet = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(sheet, nullptr);
    // The point that can be moved comes first, so a move that wrote records as it went would
    // already have changed it when the second one fails.
    AddPoint(0.5, 50.5, "good");
    AddPoint(0.5, 95.0, "beyond the pole"); // does not transform
    const auto before = SetFiles(*sheet);

    EXPECT_NE(document->SetCoordSys(System(27700)), 0u);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Problem");
    EXPECT_NE(ui.Shown()[0].text.Find("has not been completely updated"), -1);
    // Compares whole files, so a rewrite that changed even a header would show.
    EXPECT_EQ(SetFiles(*sheet), before);
    EXPECT_EQ(*document->GetCoordSys(), System(4277));
    EXPECT_EQ(*sheet->GetCoordSys(), System(4277));
    auto stored = Stored(*sheet);
    // Exact equality also rules out a point moved there and back, which could return with a
    // rounding difference.
    EXPECT_EQ(stored["good"], std::make_pair(0.5, 50.5));
    EXPECT_EQ(sheet->GetSheetAccess(), mpSheetWrite);
}

TEST_F(CLyrDocShapefileGroupsTest, ClosedSheetsDoNotMoveAndTheDisplaySystemIsACopy)
{
    CSheet sheet;
    sheet.Create(temp.String().c_str(), "none", nullptr, stDefault);
    const CTCoordSys utm = System(32615);
    // Closed: nothing moves.
    EXPECT_EQ(sheet.UpdateCoords(&utm, nullptr), 1u);
    // The same closed sheet gives 247 for a null system, so a missing system is told apart from a
    // sheet that cannot move.
    EXPECT_EQ(sheet.UpdateCoords(nullptr, nullptr), 247u);

    CSheet image;
    image.Create(temp.String().c_str(), "image", nullptr, stImage);
    EXPECT_EQ(image.UpdateCoords(&utm, nullptr), 1u) << "an image cannot move its records";

    EXPECT_EQ(sheet.SetDisplayCoords(&utm), 0u);
    ASSERT_NE(sheet.GetDisplayCoords(), nullptr);
    // The sheet keeps a copy at an address of its own, so the caller's system need not outlive it.
    EXPECT_NE(sheet.GetDisplayCoords(), &utm);
    EXPECT_EQ(*sheet.GetDisplayCoords(), utm);
    // Passing the sheet its own pointer must work, so the old copy may not be freed before the new
    // one is taken from it.
    EXPECT_EQ(sheet.SetDisplayCoords(sheet.GetDisplayCoords()), 0u);
    EXPECT_EQ(*sheet.GetDisplayCoords(), utm);
    // Null clears the display system and counts as success.
    EXPECT_EQ(sheet.SetDisplayCoords(nullptr), 0u);
    EXPECT_EQ(sheet.GetDisplayCoords(), nullptr);
}

// Moved posts belong to the same all-or-nothing step as the records. The first half has one post
// that cannot be transformed; the second removes it and repeats the call.
TEST_F(CLyrDocShapefileGroupsTest, MovedPostsFollowThePostedTextsOrStayWhenOneCannotMove)
{
    ASSERT_NE(AddGroup(MakeEntityTypeKey(0, 402)), nullptr);
    auto post = [](double x, double y) {
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(402)));
        entity->AddNode(x, y, 0.0);
        return entity;
    };
    (void)document->SetPostingCorrections(std::make_unique<COverPostingCorrections>());
    // The reference is used after both calls of SetCoordSys, so a move has to change the
    // corrections in place and not put another object there.
    COverPostingCorrections& corrections = *document->GetPostingCorrections();
    // The post made here is destroyed at the end of the statement, yet it is read back below, so
    // the corrections cannot rely on the object passed in.
    corrections.AddMovedPost("W~1", post(0.5, 50.5).get());
    corrections.AddMovedPost("W~2", post(0.5, 95.0).get()); // cannot move

    EXPECT_NE(document->SetCoordSys(System(27700)), 0u);
    ASSERT_EQ(ui.Shown().size(), 1u) << "the failure is reported";
    EXPECT_EQ(ui.Shown()[0].caption, "Problem");
    EXPECT_EQ(*document->GetCoordSys(), System(4277));
    CEntity kept;
    ASSERT_EQ(corrections.GetMovedPostInfo("W~1", kept), 1);
    EXPECT_EQ(kept.GetNode(0)->GetX(), 0.5) << "no post moved";
    EXPECT_EQ(corrections.GetMovedPosts().GetCount(), 2) << "no post dropped";

    corrections.DeleteMovedPost("W~2");
    // Clears the message of the failed attempt, so the empty check below speaks for the second
    // attempt alone.
    ui.Clear();
    EXPECT_EQ(document->SetCoordSys(System(27700)), 0u);
    EXPECT_TRUE(ui.Shown().empty());
    CEntity moved;
    ASSERT_EQ(corrections.GetMovedPostInfo("W~1", moved), 1);
    EXPECT_NEAR(moved.GetNode(0)->GetX(), 577274.99, 0.01);
    EXPECT_NEAR(moved.GetNode(0)->GetY(), 69740.50, 0.01);
}

// A second layer "Target" on the British National Grid, at an access level.
std::unique_ptr<ShapefileDoc> MakeTarget(const std::string& folder, mpLayerAccess level)
{
    // Makes one folder level only, so the parent has to exist; the tests pass a new folder inside
    // their temporary one.
    std::filesystem::create_directory(folder);
    auto target = std::make_unique<ShapefileDoc>(folder + "/Layer.vsl");
    EXPECT_TRUE(target->Create("Target", (folder + "/Layer.vsl").c_str(), nullptr, 3, System(27700)));
    EXPECT_TRUE(target->SetLayerAccess(level, true));
    EXPECT_TRUE(target->FlushVsl());
    return target;
}

// The set is named by its path and comes with its system, 4277, while the target is on 27700, so
// the points have to be transformed on the way in.
TEST_F(CLyrDocShapefileGroupsTest, CopyObjectsBringsASetIntoANewGroupOfTheLayersSystem)
{
    CSheet* source = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(source, nullptr);
    AddPoint(0.5, 50.5, "EPSG example");
    CString path;
    source->MakeFilePath(path);
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(MakeEntityTypeKey(10, 1)));

    // Below write access nothing happens.
    auto reader = MakeTarget(temp / "Reader", mpLayerVslWrite);
    EXPECT_FALSE(reader->CopyObjects(desc.get(), path, source->GetCoordSys(), nullptr, 0, nullptr));
    // The refused call leaves no empty group behind either.
    EXPECT_EQ(reader->GetAttributes().GetObjectGroupCount(), 0);

    auto target = MakeTarget(temp / "Target", mpLayerWrite);
    ASSERT_TRUE(target->CopyObjects(desc.get(), path, source->GetCoordSys(), nullptr, 0, nullptr));
    EXPECT_TRUE(ui.Shown().empty());
    CObjectGroupData* group = target->FindObjectGroupData(MakeEntityTypeKey(10, 1));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(*group->GetSheet()->GetCoordSys(), System(27700));
    auto stored = Stored(*group->GetSheet());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored["EPSG example"].first, 577274.99, 0.01);
    EXPECT_NEAR(stored["EPSG example"].second, 69740.50, 0.01);
    XYZPt min, max;
    ASSERT_TRUE(target->GetExtents(min, max));
    // The layer holds a single point, so its minimum is that point's easting.
    EXPECT_NEAR(min.x, 577274.99, 0.01);
    CLayerAttributes written;
    ASSERT_TRUE(CLyrDoc::LoadAttributes((temp / "Target/Layer.vsl").c_str(), written, pfAll))
        << (ui.Shown().empty() ? "" : ui.Shown().back().text.GetString());
    EXPECT_EQ(written.GetObjectGroupCount(), 1) << "the layer file names the new group";
}

// The refusal follows the system passed in: the same set copies well when given its real system,
// as the test before shows.
TEST_F(CLyrDocShapefileGroupsTest, CopyFromAnIncompatibleSystemLeavesNoGroup)
{
    CSheet* source = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(source, nullptr);
    AddPoint(0.5, 50.5, "a");
    CString path;
    source->MakeFilePath(path);
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(MakeEntityTypeKey(10, 1)));
    CTCoordSys local;
    ASSERT_EQ(local.initRelative(), 0);

    auto target = MakeTarget(temp / "Target", mpLayerWrite);
    EXPECT_FALSE(target->CopyObjects(desc.get(), path, &local, nullptr, 0, nullptr));
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, "Coordinate systems are not compatible!");
    EXPECT_EQ(ui.Shown()[0].caption, "Error!");
    EXPECT_EQ(target->FindObjectGroupData(MakeEntityTypeKey(10, 1)), nullptr);
    // The target folder is searched as well, because a set file could be left behind although the
    // group is gone from memory.
    for (const auto& entry : std::filesystem::directory_iterator(temp / "Target"))
        EXPECT_NE(entry.path().extension(), ".shp") << entry.path();
}

TEST_F(CLyrDocShapefileGroupsTest, CopyWhoseLayerFileCannotBeStoredIsReportedAndUndone)
{
    CSheet* source = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(source, nullptr);
    AddPoint(0.5, 50.5, "a");
    CString path;
    source->MakeFilePath(path);
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(MakeEntityTypeKey(10, 1)));

    auto target = MakeTarget(temp / "Target", mpLayerWrite);
    // The new layer file cannot take the old one's place: a folder that is not empty stands there.
    std::filesystem::rename(temp / "Target/Layer.vsl", temp / "Target/Layer.vsl.kept");
    std::filesystem::create_directory(temp / "Target/Layer.vsl");
    // The unnamed stream closes at the end of the statement, so the file is there before the copy
    // starts.
    std::ofstream(temp / "Target/Layer.vsl/inside") << "x";
    EXPECT_FALSE(target->CopyObjects(desc.get(), path, source->GetCoordSys(), nullptr, 0, nullptr));
    ASSERT_FALSE(ui.Shown().empty());
    // Checks the last message only, since others may come before it.
    EXPECT_EQ(ui.Shown().back().text, "The layer file could not be saved: the copied objects were removed again.");
    EXPECT_EQ(target->FindObjectGroupData(MakeEntityTypeKey(10, 1)), nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(temp / "Target"))
        EXPECT_NE(entry.path().extension(), ".shp") << entry.path();
    // The folder has to go before the real layer file can take its name back. Both happen while
    // the target is still open, so it finds its own file when it is destroyed.
    std::filesystem::remove_all(temp / "Target/Layer.vsl");
    std::filesystem::rename(temp / "Target/Layer.vsl.kept", temp / "Target/Layer.vsl");
}

// Appends from a group of another open document instead of a path. No source system is passed, yet
// the points must arrive converted.
TEST_F(CLyrDocShapefileGroupsTest, AppendObjectGroupAddsAnotherLayersObjects)
{
    CSheet* source = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(source, nullptr);
    AddPoint(0.5, 50.5, "first");
    AddPoint(-2.0, 49.0, "second");
    CObjectGroupData* sourceGroup = document->FindObjectGroupData(MakeEntityTypeKey(10, 1));
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(MakeEntityTypeKey(10, 1)));

    auto exclusive = MakeTarget(temp / "Exclusive", mpLayerExclusive);
    // Exclusive access is refused, although AddEntities works at that level.
    EXPECT_FALSE(exclusive->AppendObjectGroup(desc.get(), sourceGroup, nullptr, nullptr, 0, nullptr, nullptr));

    auto target = MakeTarget(temp / "Target", mpLayerWrite);
    ASSERT_TRUE(target->AppendObjectGroup(desc.get(), sourceGroup, nullptr, nullptr, 0, nullptr, nullptr));
    // The second call adds the same two points again: 2 + 2 = 4 records, with no merging of
    // duplicates.
    ASSERT_TRUE(target->AppendObjectGroup(desc.get(), sourceGroup, nullptr, nullptr, 0, nullptr, nullptr));
    CSheet* sheet = target->FindObjectGroupData(MakeEntityTypeKey(10, 1))->GetSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetObjectCount(), 4);
    // The map holds two names for the four records, so only a position is checked here; the count
    // comes from the sheet above.
    auto stored = Stored(*sheet);
    EXPECT_NEAR(stored["second"].first, 400000.0, 0.01);
    EXPECT_TRUE(ui.Shown().empty());
}

} // namespace

// Compares the set's files byte for byte after each change of access level, with no edit in
// between.
TEST_F(CLyrDocShapefileGroupsTest, WriteAccessWithoutChangesRewritesNoSetFile)
{
    CSheet* sheet = AddGroup(MakeEntityTypeKey(10, 1));
    ASSERT_NE(sheet, nullptr);
    AddPoint(0.5, 50.5, "one");
    AddPoint(-2.0, 49.0, "two");
    // The name is copied now because the sheet goes away with the first document below. The dot
    // keeps out files of a group whose name merely starts the same.
    const std::string prefix = sheet->GetGroupName().GetString() + std::string(".");
    // Closing the layer first lets the files reach their final state before the snapshot is taken.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerClosed, true));
    auto setFiles = [&] {
        auto files = FolderSnapshot(temp / "Grid");
        // rfind with position 0 matches only at the start of the name, so everything but the set's
        // own files is dropped, the layer file included.
        std::erase_if(files, [&](const auto& entry) { return entry.first.rfind(prefix, 0) != 0; });
        return files;
    };
    const auto before = setFiles();
    ASSERT_TRUE(before.count(prefix + "qix")) << "the set has its spatial index";

    // A layer opened for writing and let go without a change: the layer file and its companion
    // are stored on the way down, the set's shapes, table and index stay as they were.
    document = std::make_unique<ShapefileDoc>(layerFile);
    ASSERT_TRUE(document->Load(layerFile.c_str()));
    // Write access is entered twice, from read and from layer-file write, and left both downwards
    // and towards closed, so each kind of step is compared.
    for (mpLayerAccess level : {mpLayerRead, mpLayerWrite, mpLayerVslWrite, mpLayerWrite, mpLayerRead, mpLayerClosed}) {
        ASSERT_TRUE(document->SetLayerAccess(level, true)) << level;
        EXPECT_EQ(setFiles(), before) << level;
    }
    EXPECT_TRUE(ui.Shown().empty());
}

} // namespace lyrdoc_shapefile_groups_test

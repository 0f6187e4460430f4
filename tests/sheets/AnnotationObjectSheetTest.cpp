// The annotation-object sheet on a real drawing-object store and shapefile set in a temporary
// layer folder.
#include "SheetFixture.h"

#include "layerdocs/SDOInterfaceMO.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/win/Window.h"
#include "sheets/AnnotationObjectSheet.h"
#include "siblings/cobrant/TExtents.h"
#include "support/ArchiveBytes.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <memory>

namespace {

// The second number picks the drawing-object kind: 100 stands for circles and 102 for rectangles,
// as EntityTypeToSDOType maps them.
constexpr DWORD kCircles = MakeEntityTypeKey(2500, 100);
constexpr DWORD kRectangles = MakeEntityTypeKey(2500, 102);

/// One annotation-object group of the document's layer folder.
struct AnnotationGroup
{
    // Declared before the sheet and therefore destroyed after it, so the description outlives the
    // sheet that was set up with it.
    std::unique_ptr<CEntityDesc> desc;
    CAnnotationObjectSheet sheet;
    CString name;

    // The sheet gets its document and store before its name, and its files are created before
    // access is asked for. Groups built on one document use the same store object, the one from
    // GetSDOInterface. With mpSheetNone the files are created but no access is requested.
    AnnotationGroup(TestDoc& doc, const std::string& folder, DWORD key, mpSheetAccess mode)
    {
        mo::RegisterMapObjects();
        desc.reset(CEntityMgr().CopyEntityDesc(key));
        // A fatal ASSERT cannot be used in a constructor, so the checks here only record a failure
        // and construction goes on.
        EXPECT_NE(desc, nullptr);
        sheet.SetDocument(&doc);
        sheet.SetSDOInterface(doc.GetSDOInterface());
        name = sheet.MakeObjectGroupName(stDefault, desc.get(), nullptr);
        sheet.Create(folder.c_str(), name, nullptr, stDefault);
        EXPECT_TRUE(sheet.CreateFiles(desc.get()));
        if (mode != mpSheetNone) {
            EXPECT_TRUE(sheet.AccessFiles(mode, nullptr));
        }
    }

    /// A new entity carrying a circle (caller owns it).
    CEntity* Circle(double x, double y, double radius) const
    {
        CEntity* entity = CEntityMgr().NewEntity(desc.get());
        // A circle is one centre point plus a radius. Centre (10, 10) with radius 5 therefore has
        // extents from 5 to 15 on both axes.
        auto* circle = new CSDOCircle;
        circle->AddPoint(x, y);
        circle->SetRadius(radius);
        entity->SetSDO(circle);
        return entity;
    }
    /// A new entity carrying a rectangle centred on (x, y) (caller owns it).
    CEntity* Rectangle(double x, double y, double width, double height) const
    {
        CEntity* entity = CEntityMgr().NewEntity(desc.get());
        auto* rectangle = new CSDORectangle;
        rectangle->AddPoint(x, y);
        rectangle->SetWidth(width);
        rectangle->SetHeight(height);
        entity->SetSDO(rectangle);
        return entity;
    }
};

/// How many objects of a kind the store file on disk holds.
int StoredObjects(const std::string& folder, int kind)
{
    // A second, separate interface reads the file, so the count covers only what has been saved
    // and not what the document's own store still holds in memory. A store that cannot be opened
    // gives -1, which keeps it apart from an empty one with 0.
    CSDOInterfaceMO store;
    if (!store.Open(folder.c_str(), CAnnotationObjectSheet::kStorageName))
        return -1;
    return store.GetObjectCount(kind);
}

class CAnnotationObjectSheetTest : public ::testing::Test
{
protected:
    // The folder must come before the document: the document is built from its path, and in
    // reverse order of destruction it is gone before the folder is.
    ScopedTempFolder folder;
    TestDoc doc{folder.String()};
    std::string StoreFile() const { return folder / CAnnotationObjectSheet::kStoreFileName; }
};

} // namespace

TEST(CAnnotationObjectSheet, EntityTypesChooseDrawingObjectKinds)
{
    // Both parts of the key count. Subtype 103 has no drawing-object kind, and subtype 102 gives a
    // rectangle under 2500 but nothing under 10.
    const struct
    {
        DWORD key;
        int kind;
    } cases[] = {
        {MakeEntityTypeKey(2500, 100), sdoCircle},  {MakeEntityTypeKey(2500, 101), sdoEllipse},
        {MakeEntityTypeKey(2500, 102), sdoRectangle}, {MakeEntityTypeKey(2500, 104), sdoLine},
        {MakeEntityTypeKey(2500, 106), sdoPolygon}, {MakeEntityTypeKey(2500, 107), sdoText},
        {MakeEntityTypeKey(2500, 103), sdoNone},    {MakeEntityTypeKey(10, 102), sdoNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAnnotationObjectSheet::EntityTypeToSDOType(c.key), c.kind) << std::hex << c.key;
}

TEST(CAnnotationObjectSheet, RecordIsTheBaseRecordWithoutPrefix)
{
    CSheet plain;
    CAnnotationObjectSheet annotations;
    // Both sheets get the same arguments, so a difference in the bytes could come only from the
    // derived class.
    plain.Create("/data", "2500-100-Annotation Circle", nullptr, stDefault);
    annotations.Create("/data", "2500-100-Annotation Circle", nullptr, stDefault);
    const Bytes expected = StoreToBytes([&](CArchive& ar) { plain.SerializeSheet(ar, nullptr, "/data"); });
    const Bytes written = StoreToBytes([&](CArchive& ar) { annotations.SerializeSheet(ar, nullptr, "/data"); });
    EXPECT_EQ(written, expected);
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written[0], CSheet::CurrentRecordSchema()); // the base schema comes first
}

TEST_F(CAnnotationObjectSheetTest, TwoKindsShareOneStoreAndDeleteOnlyTheirOwnObjects)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetWrite);
    AnnotationGroup rectangles(doc, folder.String(), kRectangles, mpSheetWrite);
    // Lists made with 1 take new entities that nothing else here deletes. Lists made with 0 hold
    // entities that a unique_ptr or another list already owns; giving those 1 would risk a double
    // delete.
    CEntities written(1);
    CEntity* circle = circles.Circle(10, 10, 5);
    written.AddTail(circle);
    const unsigned long circleId = circles.sheet.AddEntity(circle);
    EXPECT_NE(circleId, 0u);
    // The new id is returned and also stored in the entity, which later updates and deletions rely
    // on to find the object. An id of 0 means that nothing was added.
    EXPECT_EQ(circle->GetUniqueId(), circleId);
    written.AddTail(rectangles.Rectangle(50, 50, 20, 10));
    EXPECT_NE(rectangles.sheet.AddEntity(written.GetAt(1)), 0u);

    // One file, each sheet counting its own kind; both saved at once outside exclusive mode.
    EXPECT_EQ(circles.sheet.GetObjectCount(), 1);
    EXPECT_EQ(rectangles.sheet.GetObjectCount(), 1);
    EXPECT_EQ(StoredObjects(folder.String(), sdoCircle), 1);
    EXPECT_EQ(StoredObjects(folder.String(), sdoRectangle), 1);
    XYZPt min, max;
    ASSERT_TRUE(circles.sheet.GetExtents(min, max));
    EXPECT_DOUBLE_EQ(min.x, 5);
    EXPECT_DOUBLE_EQ(max.y, 15);

    // The rectangle is still in the store, so the file has to survive; only the circles are taken
    // out.
    EXPECT_TRUE(circles.sheet.DeleteFiles());
    EXPECT_TRUE(std::filesystem::exists(StoreFile()));
    EXPECT_EQ(StoredObjects(folder.String(), sdoCircle), 0);
    EXPECT_EQ(StoredObjects(folder.String(), sdoRectangle), 1);

    // With the last object gone, no sheet needs the store any longer and the file itself is
    // removed.
    EXPECT_TRUE(rectangles.sheet.DeleteFiles());
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(CAnnotationObjectSheetTest, ExclusiveAdditionsAreSavedWhenLeavingExclusiveAccess)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetExclusive);
    std::unique_ptr<CEntity> circle(circles.Circle(0, 0, 1));
    EXPECT_NE(circles.sheet.AddEntity(circle.get()), 0u);
    // The result is 0 and not -1: the store file exists and opens, but the new circle is so far
    // held in memory only.
    EXPECT_EQ(StoredObjects(folder.String(), sdoCircle), 0);
    // Stepping down from exclusive to write access is what saves the pending additions.
    EXPECT_TRUE(circles.sheet.AccessFiles(mpSheetWrite, nullptr));
    EXPECT_EQ(StoredObjects(folder.String(), sdoCircle), 1);
}

TEST_F(CAnnotationObjectSheetTest, WritesThatCannotBeSavedFailAndLeaveNothingBehind)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetWrite);
    std::unique_ptr<CEntity> kept(circles.Circle(0, 0, 1));
    ASSERT_NE(circles.sheet.AddEntity(kept.get()), 0u);
    // A folder in place of the store's file: nothing can be renamed over it.
    std::filesystem::remove(StoreFile());
    std::filesystem::create_directory(StoreFile());
    // The file inside keeps the folder from being removed as an empty one, so saving stays blocked
    // until remove_all.
    folder.WriteFile(std::string(CAnnotationObjectSheet::kStoreFileName) + "/blocker", "x");

    ScopedScriptedUI ui;
    std::unique_ptr<CEntity> lost(circles.Circle(5, 5, 1));
    // A failed save is rolled back: the result is 0, the entity gets no id and the sheet still
    // counts only the first circle.
    EXPECT_EQ(circles.sheet.AddEntity(lost.get()), 0u);
    EXPECT_EQ(lost->GetUniqueId(), 0u);
    EXPECT_EQ(circles.sheet.GetObjectCount(), 1);

    CEntities batch(1);
    batch.AddTail(circles.Circle(7, 7, 1));
    // The result is the number of entities added, so a batch that cannot be saved gives 0.
    EXPECT_EQ(circles.sheet.AddEntities(&batch), 0);
    EXPECT_EQ(circles.sheet.GetObjectCount(), 1);

    // An update that cannot be kept leaves the stored object as it was.
    kept->GetNodes().ClearAllParts();
    // The entity's node moves to (100, 100) while the stored circle sits at (0, 0), so a
    // half-applied update would show in the lookup below.
    kept->AddNode(100, 100, 0, 0);
    CEntities updates(0);
    updates.AddTail(kept.get());
    EXPECT_EQ(circles.sheet.UpdateEntities(&updates), 0);
    // The lookup goes to the document's open store, because a folder now stands where its file
    // was. It shows that the copy in memory was put back too.
    const CSDO* stored = doc.GetSDOInterface()->Lookup(kept->GetUniqueId());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetPointList().front(), (SDOPt{0, 0}));
    // One message for each refused call: AddEntity, AddEntities and UpdateEntities.
    EXPECT_EQ(ui.CountContaining("could not be saved"), 3u);
    std::filesystem::remove_all(StoreFile()); // the store can close cleanly again
}

TEST_F(CAnnotationObjectSheetTest, UpdatesTakeTheNodesOfEveryPart)
{
    AnnotationGroup polygons(doc, folder.String(), MakeEntityTypeKey(2500, 106), mpSheetWrite);
    std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(polygons.desc.get()));
    auto* polygon = new CSDOPolygon;
    polygon->SetPointList({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    entity->SetSDO(polygon);
    ASSERT_NE(polygons.sheet.AddEntity(entity.get()), 0u);

    entity->GetNodes().ClearAllParts();
    // Three nodes in part 0 and two in part 1 replace the four points the polygon was added with.
    // The parts are joined in order, giving 3 + 2 = 5 points that end with (9, 8).
    for (const auto& [x, y, part] : {std::tuple{0.0, 0.0, 0}, {4.0, 0.0, 0}, {4.0, 4.0, 0}, {9.0, 9.0, 1}, {9.0, 8.0, 1}})
        entity->AddNode(x, y, 0.0, part);
    CEntities list(0);
    list.AddTail(entity.get());
    EXPECT_EQ(polygons.sheet.UpdateEntities(&list), 1);
    // Reading through a fresh interface proves that the update reached the file and not just the
    // open store.
    CSDOInterfaceMO reread;
    ASSERT_TRUE(reread.Open(folder.String().c_str(), CAnnotationObjectSheet::kStorageName));
    const CSDO* stored = reread.Lookup(entity->GetUniqueId());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetPointList().size(), 5u);
    EXPECT_EQ(stored->GetPointList().back(), (SDOPt{9, 8}));
}

TEST_F(CAnnotationObjectSheetTest, DeletionsNeedWriteAccessAndEntities)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetWrite);
    CEntities written(1);
    written.AddTail(circles.Circle(0, 0, 1));
    written.AddTail(circles.Circle(9, 9, 1));
    ASSERT_EQ(circles.sheet.AddEntities(&written), 2);
    CEntities none(0);
    // An empty list gives -1, the same answer as missing write access below, so the code alone
    // does not tell the two apart. A success returns the number deleted.
    EXPECT_EQ(circles.sheet.DeleteEntities(none), -1);

    // Read access refuses the whole deletion, and the count of 2 shows that neither circle was
    // touched.
    ASSERT_TRUE(circles.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(circles.sheet.DeleteEntities(written), -1);
    EXPECT_EQ(circles.sheet.GetObjectCount(), 2);

    ASSERT_TRUE(circles.sheet.AccessFiles(mpSheetWrite, nullptr));
    CEntities first(0);
    // The entity still belongs to the written list, so this second list is made with 0 and only
    // refers to it.
    first.AddTail(written.GetAt(0));
    EXPECT_EQ(circles.sheet.DeleteEntities(first), 1);
    EXPECT_EQ(StoredObjects(folder.String(), sdoCircle), 1);
}

TEST_F(CAnnotationObjectSheetTest, SearchesFindObjectsOfTheSheetsKindOnly)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetWrite);
    AnnotationGroup rectangles(doc, folder.String(), kRectangles, mpSheetWrite);
    // Both objects are centred on (10, 10), so position cannot separate them and only the sheet's
    // kind decides which one is found.
    std::unique_ptr<CEntity> circle(circles.Circle(10, 10, 2));
    std::unique_ptr<CEntity> rectangle(rectangles.Rectangle(10, 10, 4, 4));
    ASSERT_NE(circles.sheet.AddEntity(circle.get()), 0u);
    ASSERT_NE(rectangles.sheet.AddEntity(rectangle.get()), 0u);

    tagDPNT2D point{10, 10};
    CEntities found(1);
    EXPECT_EQ(circles.sheet.SearchByDistance(nullptr, found, &point, 1, 0.0, nullptr), 1);
    ASSERT_EQ(found.GetCount(), 1);
    // A hit is a complete entity: it has the id of the stored object, a drawing object of the
    // right type and nodes of its own.
    EXPECT_EQ(found.GetAt(0)->GetUniqueId(), circle->GetUniqueId());
    EXPECT_EQ(found.GetAt(0)->GetSDO()->GetType(), sdoCircle);
    EXPECT_GT(found.GetAt(0)->NodeCount(), 0);

    // The centre (10, 10) lies on the first ring's closing edge from (20, 20) to (0, 0), so a
    // circle that the edge cuts through still counts as a hit. The four corners of the second ring
    // are refused because the ring is not closed for the caller.
    const struct
    {
        std::vector<tagDPNT2D> ring;
        long expected;
    } shapes[] = {
        {{{0, 0}, {20, 0}, {20, 20}, {0, 0}}, 1},         // closed ring around the centre
        {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 0},        // last point is not the first
        {{{0, 0}, {20, 20}}, 0},                          // too few points
    };
    for (const auto& shape : shapes) {
        CEntities hits(1);
        // SearchShape takes a pointer to non-const points, while the table is const, so each ring
        // is copied first.
        auto ring = shape.ring;
        EXPECT_EQ(circles.sheet.SearchShape(nullptr, hits, ring.data(), static_cast<long>(ring.size()), 0, nullptr),
                  shape.expected);
    }
}

TEST_F(CAnnotationObjectSheetTest, CopiesObjectsOfItsKindFromAnotherLayer)
{
    ScopedTempFolder sourceFolder;
    {
        // The inner block ends the source store's life before the copy starts, so CopyObjects has
        // to open the saved file by itself.
        CSDOInterfaceMO source;
        ASSERT_TRUE(source.Create(sourceFolder.String().c_str(), CAnnotationObjectSheet::kStorageName, nullptr));
        CSDOCircle circle;
        circle.AddPoint(1, 1);
        circle.SetRadius(1);
        CSDORectangle rectangle;
        rectangle.AddPoint(5, 5);
        rectangle.SetWidth(2);
        rectangle.SetHeight(2);
        source.Add(&circle);
        source.Add(&rectangle);
        ASSERT_TRUE(source.Save());
    }
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetWrite);
    ScopedScriptedUI ui;
    // The source is given as a group path, but only a store was created in that folder. The folder
    // part leads to the store, and the sheet's own kind picks the objects.
    const CString path = CString((sourceFolder / "2500-100-Annotation Circle").c_str());
    EXPECT_TRUE(circles.sheet.CopyObjects(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(StoredObjects(folder.String(), sdoCircle), 1);
    EXPECT_EQ(StoredObjects(folder.String(), sdoRectangle), 0);

    // A path without a folder part cannot lead to a store, so the copy fails and tells the user.
    EXPECT_FALSE(circles.sheet.CopyObjects("nofolder", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                           nullptr));
    EXPECT_EQ(ui.CountContaining("Source file name invalid."), 1u);
}

TEST_F(CAnnotationObjectSheetTest, SetsUpTheFactoryRendererOfItsAnnotationDescription)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetWrite);
    CTCoordSys display;
    ASSERT_EQ(display.initRelative(), 0);
    // FALSE keeps the wrapper from releasing the pointer when it is destroyed, since the sheet
    // still holds it. The renderer read from the layer below is wrapped with TRUE because that
    // call hands over a reference.
    CMoGroupRenderer members(circles.sheet.GetGroupRendererDispatch(), FALSE);
    // The catalogue's annotation types carry the description; switched off, nothing is made.
    ASSERT_NE(circles.desc->GetRenderDesc(mpRenderAnnotationObject), nullptr);
    ASSERT_TRUE(circles.desc->EnableRendering(mpRenderAnnotationObject, false));
    // The result is 1 although the group stays empty, so it reports success and not the number of
    // renderers made.
    EXPECT_EQ(circles.sheet.SetupRenderers(&display), 1);
    EXPECT_EQ(members.GetCount(), 0);

    ASSERT_TRUE(circles.desc->EnableRendering(mpRenderAnnotationObject, true));
    EXPECT_EQ(circles.sheet.SetupRenderers(&display), 1);
    EXPECT_EQ(members.GetCount(), 1);
    EXPECT_TRUE(circles.sheet.GetRenderers().empty()); // factory components live in the group only
    CMoMapLayer layer(circles.sheet.GetMapLayerDispatch(), FALSE);
    COleDispatchDriver renderer(layer.GetRenderer(), TRUE);
    // The layer draws through the sheet's group renderer, so members added to the group take
    // effect without being set on the layer.
    EXPECT_EQ(renderer.m_lpDispatch, circles.sheet.GetGroupRendererDispatch());
}

// The annotation-object component draws the sheet's objects from the layer's store when the
// map control draws the sheet's layer; each sheet draws only the objects of its own kind.
TEST_F(CAnnotationObjectSheetTest, MapControlDrawsTheObjectsOfTheSheetsKind)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetWrite);
    AnnotationGroup rectangles(doc, folder.String(), kRectangles, mpSheetWrite);
    std::unique_ptr<CEntity> circle(circles.Circle(30, 30, 10));
    CSDOFillDesc red;
    red.m_nType = 1;
    red.m_ForeColor = RGB(255, 0, 0);
    // The fill is set before AddEntity, the call that puts the object into the store the renderer
    // draws from.
    circle->GetSDO()->SetFillDesc(&red);
    ASSERT_NE(circles.sheet.AddEntity(circle.get()), 0u);
    std::unique_ptr<CEntity> rectangle(rectangles.Rectangle(70, 70, 20, 10));
    CSDOFillDesc blue;
    blue.m_nType = 1;
    blue.m_ForeColor = RGB(0, 0, 255);
    rectangle->GetSDO()->SetFillDesc(&blue);
    ASSERT_NE(rectangles.sheet.AddEntity(rectangle.get()), 0u);

    CTCoordSys display;
    ASSERT_EQ(display.initRelative(), 0);
    // Only the circles' description is enabled and only their sheet is set up, which makes the
    // rectangles the counter-check.
    circles.desc->AddRendererSupport(mpRenderAnnotationObject);
    ASSERT_TRUE(circles.desc->EnableRendering(mpRenderAnnotationObject, true));
    ASSERT_EQ(circles.sheet.SetupRenderers(&display), 1);

    CHostWnd host;
    ASSERT_TRUE(host.CreateHost("Map host", nullptr, RECT{0, 0, 100, 100}));
    CMap1 map;
    ASSERT_TRUE(map.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, &host, 1));
    ASSERT_TRUE(map.GetLayers().Add(circles.sheet.GetMapLayerDispatch()));
    ASSERT_TRUE(map.GetLayers().Add(rectangles.sheet.GetMapLayerDispatch()));
    // The extent of 100 by 100 map units covers a control of 100 by 100 pixels, so one unit is
    // about one pixel.
    map.SetExtentRect(mo::Rect{0.0, 100.0, 100.0, 0.0});
    map.Refresh();
    // Checked before the pixels, so that background colour where nothing is expected cannot be the
    // result of a failed draw.
    EXPECT_TRUE(map.DrawErrors().empty());
    auto pixel = [&](double x, double y) {
        long px = 0, py = 0;
        map.FromMapPoint(x, y, px, py);
        CDC* dc = map.GetDC();
        const COLORREF c = dc->GetPixel(static_cast<int>(px), static_cast<int>(py));
        map.ReleaseDC(dc);
        return c;
    };
    // The circle reaches from x = 20 to x = 40: 30 and 36 fall inside it and 45 falls on the
    // background.
    EXPECT_EQ(pixel(30, 30), RGB(255, 0, 0));
    EXPECT_EQ(pixel(36, 30), RGB(255, 0, 0));
    EXPECT_EQ(pixel(45, 30), map.GetBackColor());
    // The rectangles' sheet has no annotation-object renderer: its objects are not drawn.
    EXPECT_EQ(pixel(70, 70), map.GetBackColor());

    // The control is a child of the host window, so it is destroyed first, while both sheets whose
    // layers it shows are still alive.
    map.DestroyWindow();
    host.DestroyWindow();
}

TEST_F(CAnnotationObjectSheetTest, ClippedCopiesTakeTheObjectsInsideTheClipExtents)
{
    CTCoordSys system;
    ASSERT_EQ(system.initRelative(), 0);
    ScopedTempFolder sourceFolder;
    {
        CSDOInterfaceMO source;
        ASSERT_TRUE(source.Create(sourceFolder.String().c_str(), CAnnotationObjectSheet::kStorageName, &system));
        // With radius 1 the circles cover 1 to 3 and 49 to 51 on both axes. Extents from 0 to 10
        // therefore take in the first one whole and miss the second.
        for (const double at : {2.0, 50.0}) {
            CSDOCircle circle;
            circle.AddPoint(at, at);
            circle.SetRadius(1);
            source.Add(&circle);
        }
        ASSERT_TRUE(source.Save());
    }
    const CString path = CString((sourceFolder / "2500-100-Annotation Circle").c_str());
    const struct
    {
        double top, bottom, right, left;
        int expected;
    } cases[] = {
        {100, -100, 100, -100, 2}, // wholly containing the source: no clip tests
        {10, 0, 10, 0, 1},         // the first circle only
        {300, 200, 300, 200, 0},   // disjoint: nothing to copy, and that is no failure
    };
    ScopedScriptedUI ui;
    for (const auto& c : cases) {
        // Each case copies into a new folder and document, so its count starts at zero and objects
        // from an earlier case cannot add to it.
        ScopedTempFolder target;
        TestDoc targetDoc(target.String());
        AnnotationGroup circles(targetDoc, target.String(), kCircles, mpSheetWrite);
        CTExtents clip;
        ASSERT_EQ(clip.initCoordSystem(system), 0);
        ASSERT_EQ(clip.setExtents(c.top, c.bottom, c.right, c.left), 0);
        EXPECT_TRUE(circles.sheet.CopyObjects(path, &system, nullptr, nullptr, 1, &clip, nullptr, nullptr, nullptr,
                                              nullptr));
        EXPECT_EQ(circles.sheet.GetObjectCount(), c.expected) << c.left;
    }
    // No message may appear in the three runs, not even when the extents miss the source and
    // nothing is copied.
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(CAnnotationObjectSheetTest, CoordinateUpdatesFailWithTheLibrarysCodes)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetWrite);
    std::unique_ptr<CEntity> circle(circles.Circle(3, 4, 1));
    ASSERT_NE(circles.sheet.AddEntity(circle.get()), 0u);
    CTCoordSys system;
    ASSERT_EQ(system.initRelative(), 0);

    EXPECT_EQ(circles.sheet.UpdateCoords(nullptr, nullptr), 247u); // the base's answer, passed on
    // Here 0 means success, unlike AddEntity, where 0 is the failure. The new system also reaches
    // the document's shared store.
    EXPECT_EQ(circles.sheet.UpdateCoords(&system, nullptr), 0u);
    EXPECT_TRUE(doc.GetSDOInterface()->GetCoordSys().isInitialized());

    // A store that cannot be written fails as a failure inside the library.
    std::filesystem::remove(StoreFile());
    std::filesystem::create_directory(StoreFile());
    folder.WriteFile(std::string(CAnnotationObjectSheet::kStoreFileName) + "/blocker", "x");
    ScopedScriptedUI ui;
    // The same system is passed again and the store is still written, which is why the blocked
    // file turns the call into code 1.
    EXPECT_EQ(circles.sheet.UpdateCoords(&system, nullptr), 1u);
    std::filesystem::remove_all(StoreFile());
}

TEST_F(CAnnotationObjectSheetTest, GroupsWithoutAStoreOpenEmptyAndDamagedStoresRefuse)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetNone);
    std::filesystem::remove(StoreFile());
    // Removing the file alone would leave the document's interface open on the old store; closing
    // it makes the next access look at the disk.
    doc.GetSDOInterface()->Close();

    // Read: nothing to show, no file made. Write: an empty store is started.
    EXPECT_TRUE(circles.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(circles.sheet.GetObjectCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
    EXPECT_TRUE(circles.sheet.AccessFiles(mpSheetWrite, nullptr));
    EXPECT_TRUE(std::filesystem::exists(StoreFile()));
    // Giving up access closes what was just opened, so the next request has to read the file again
    // and meets the damaged content.
    ASSERT_TRUE(circles.sheet.AccessFiles(mpSheetNone, nullptr));

    folder.WriteFile(CAnnotationObjectSheet::kStoreFileName, "not a store");
    // The caller's exception object is filled in with the reason, so the refusal comes with a text
    // as well as a false result.
    CSheetAccessException error;
    EXPECT_FALSE(circles.sheet.AccessFiles(mpSheetWrite, &error));
    char message[256] = "";
    error.GetErrorMessage(message, sizeof message);
    EXPECT_STRNE(message, "");
    std::ifstream kept(StoreFile());
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "not a store"); // left as it was
}

TEST_F(CAnnotationObjectSheetTest, ClosedFilesOpenTheStoreAgain)
{
    AnnotationGroup circles(doc, folder.String(), kCircles, mpSheetWrite);
    ASSERT_TRUE(circles.sheet.CloseFiles());
    // CloseFiles closes the store of the document and not a private one, so other sheets of the
    // same document need AccessFiles again too.
    EXPECT_FALSE(doc.GetSDOInterface()->IsOpen());
    ASSERT_TRUE(circles.sheet.AccessFiles(mpSheetWrite, nullptr));
    EXPECT_TRUE(doc.GetSDOInterface()->IsOpen());
    std::unique_ptr<CEntity> circle(circles.Circle(1, 1, 1));
    EXPECT_NE(circles.sheet.AddEntity(circle.get()), 0u);
}

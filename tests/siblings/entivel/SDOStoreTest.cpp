/*
 * Shapes are put into a store, given ids, saved to an .sdo file and read back, then changed,
 * searched, reprojected or refused. The tests that use StoreFixture rest on its exact coordinates
 * and on its ids 1 to 4. The fixture leaves its store unsaved, so a test that needs the file on
 * disk calls Save first. Failure cases check both the returned value and the state left behind:
 * whether the store is open, still modified, or has an error text.
 */
#include "siblings/entivel/SDOInterface.h"

#include "siblings/cobrant/TCoordSys.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace sdo_store_test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStorage = CSDOStructuredStorageInterface::kDefaultStorageName;

CSDOCircle Circle(double x, double y, double radius)
{
    CSDOCircle circle;
    circle.AddPoint(x, y);
    circle.SetRadius(radius);
    return circle;
}

CSDOPolygon Polygon(std::vector<SDOPt> points)
{
    CSDOPolygon polygon;
    polygon.SetPointList(points);
    return polygon;
}

// Keeps the order of the list, so comparing with an expected vector checks the order of the
// results as well as the ids.
std::vector<DWORD> Ids(const CSDOList& list)
{
    std::vector<DWORD> ids;
    for (const CSDO* object : list)
        ids.push_back(object->GetID());
    return ids;
}

// A store in a fresh folder with circles 1 (0,0 r 1) and 2 (10,0 r 2), polygon 3 (a square
// 20..30 x 0..10) and polygon 4 (a triangle near 50,50).
struct StoreFixture
{
    // Declared before the store because members are destroyed in reverse order: the folder has to
    // outlive the store that writes into it.
    ScopedTempFolder folder;
    CSDOStructuredStorageInterface store;

    // Ids follow the order of the Add calls, so a new shape belongs at the end, or the ids used
    // throughout the tests shift. The check is an EXPECT because the ASSERT macros do not compile
    // in a constructor. The shapes are locals that end here while the tests read them later, so
    // the fixture relies on the store keeping its own copies.
    StoreFixture()
    {
        CTCoordSys system;
        system.initFromEPSG(27700);
        EXPECT_TRUE(store.Create(folder.String().c_str(), kStorage, &system)) << store.GetErrorString().GetString();
        CSDOCircle a = Circle(0, 0, 1), b = Circle(10, 0, 2);
        // Rings are given closed, with the first point repeated as the last.
        CSDOPolygon square = Polygon({{20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0}});
        CSDOPolygon triangle = Polygon({{50, 50}, {52, 50}, {51, 52}, {50, 50}});
        store.Add(&a);
        store.Add(&b);
        store.Add(&square);
        store.Add(&triangle);
    }
};

} // namespace

TEST(CSDOStructuredStorageInterface, TwoKindsReadBackFromTheFile)
{
    StoreFixture f;
    ASSERT_TRUE(f.store.Save());
    EXPECT_FALSE(f.store.IsModified());
    EXPECT_TRUE(fs::exists(f.folder.Path() / "Annotation Object.sdo"));

    CSDOStructuredStorageInterface reread;
    ASSERT_TRUE(reread.Open(f.folder.String().c_str(), kStorage)) << reread.GetErrorString().GetString();
    ASSERT_EQ(reread.GetObjectCount(), 4);
    EXPECT_EQ(reread.GetObjectCount(sdoCircle), 2);
    EXPECT_EQ(reread.GetObjectCount(sdoPolygon), 2);
    // Objects are compared position by position, so their order has to survive the round trip
    // along with their contents.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(*reread.GetObjectAt(i) == *f.store.GetObjectAt(i)) << i;
    EXPECT_TRUE(reread.GetCoordSys() == f.store.GetCoordSys());

    // Ids go on from where the file left off, also after the newest object was deleted.
    CSDOList last(false);
    // The list is handed an object that belongs to the store, so it must not be a list that
    // deletes its entries.
    last.Add(const_cast<CSDO*>(reread.Lookup(4)));
    EXPECT_EQ(reread.Delete(last), 1);
    CSDOCircle c = Circle(5, 5, 1);
    // With object 4 deleted the highest id left is 3, yet the next id is 5, so the counter cannot
    // be worked out from the objects still present. Add also writes the new id into the caller's
    // circle.
    EXPECT_EQ(reread.Add(&c), 5u);
    EXPECT_EQ(c.GetID(), 5u);

    // The file starts with its signature, the format version and the storage name.
    const auto bytes = reread.WriteBytes();
    // The signature takes 8 bytes, up to and including 0x1A. The version 1 follows as four bytes,
    // lowest first, then one byte with the length of the name: "Annotation Object" has 10 + 1 + 6
    // = 17 characters.
    const std::vector<unsigned char> head = {'L', 'S', 'S', 'D', 'O', '\r', '\n', 0x1A, 1, 0, 0, 0, 17,
                                             'A', 'n', 'n', 'o', 't', 'a', 't', 'i', 'o', 'n', ' ',
                                             'O', 'b', 'j', 'e', 'c', 't'};
    // Has to stop the test on a short result, since the next line would otherwise read past the
    // end of the vector.
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + head.size()), head);
}

TEST(CSDOStructuredStorageInterface, UnchangedStoreIsWrittenWhereItIsPointed)
{
    StoreFixture f;
    ASSERT_TRUE(f.store.Save());
    fs::create_directory(f.folder.Path() / "copy");
    f.store.SetSDOFilePath((f.folder / "copy").c_str());
    // No object has changed since the Save; the new path alone has to count as a modification.
    EXPECT_TRUE(f.store.IsModified());
    ASSERT_TRUE(f.store.Save());
    EXPECT_TRUE(fs::exists(f.folder.Path() / "copy" / "Annotation Object.sdo"));

    // A file removed behind the store's back is written again.
    fs::remove(f.folder.Path() / "copy" / "Annotation Object.sdo");
    // The store has no changes at this point, so Save must notice the missing file rather than
    // rely on the modified state.
    ASSERT_TRUE(f.store.Save());
    EXPECT_TRUE(fs::exists(f.folder.Path() / "copy" / "Annotation Object.sdo"));
}

TEST(CSDOStructuredStorageInterface, DeleteAndUpdateWorkByIdAndKind)
{
    StoreFixture f;
    CSDOCircle moved = Circle(100, 100, 3);
    moved.SetID(2);
    CSDOCircle wrongKind = Circle(0, 0, 1);
    CSDOPolygon square = *static_cast<const CSDOPolygon*>(f.store.Lookup(3));
    square.SetID(1); // id of a circle, but a polygon: matches nothing
    CSDOList updates(false);
    updates.Add(&moved);
    updates.Add(&square);
    EXPECT_EQ(f.store.Update(updates), 1);
    EXPECT_TRUE(*f.store.Lookup(2) == moved);

    // The count also shows that the square replaced nothing: had it taken over id 1, only one
    // circle would be left to delete.
    EXPECT_EQ(f.store.DeleteAll(sdoCircle), 2);
    EXPECT_EQ(f.store.GetObjectCount(sdoCircle), 0);
    EXPECT_EQ(f.store.GetObjectCount(sdoPolygon), 2);
}

TEST(CSDOStructuredStorageInterface, SearchesByPointRectangleAndPolygon)
{
    StoreFixture f;
    // Distance is measured to the outline, is zero inside a shape, and the limit itself still
    // counts. From (6, 0) circle 1 is 6 - 1 = 5 away and circle 2 is 4 - 2 = 2 away, so a limit of
    // 5 finds both.
    struct PointCase { double x, y, distance; int kind; std::vector<DWORD> ids; };
    const PointCase points[] = {
        {0.5, 0.5, 0, sdoCircle, {1}},        // inside circle 1
        {0, 3, 1.5, sdoCircle, {}},           // 2 from the rim, farther than 1.5
        {0, 3, 2, sdoCircle, {1}},
        {6, 0, 5, sdoCircle, {1, 2}},
        {25, 5, 0, sdoPolygon, {3}},          // inside the square
        {25, 5, 0, sdoCircle, {}},            // kind filters
        {31, 5, 0.5, sdoPolygon, {}},
        {31, 5, 1, sdoPolygon, {3}},
    };
    for (const auto& c : points) {
        CSDOList found;
        EXPECT_EQ(f.store.SearchPoint(c.x, c.y, c.distance, c.kind, found), static_cast<int>(c.ids.size()));
        EXPECT_EQ(Ids(found), c.ids) << c.x << "," << c.y << " d " << c.distance;
    }

    // Touching is enough for a hit: the first rectangle ends at x = 11 while circle 2 reaches 12.
    // Bounding boxes are not enough: (0.9, 0.9) lies in the box of circle 1 but about 1.27 from
    // its centre, beyond the radius of 1.
    struct ShapeCase { std::vector<SDOPt> ring; int kind; bool rectangle; std::vector<DWORD> ids; };
    const ShapeCase shapes[] = {
        {{{-5, -5}, {11, -5}, {11, 5}, {-5, 5}, {-5, -5}}, sdoCircle, true, {1, 2}},
        {{{0.9, 0.9}, {2, 0.9}, {2, 2}, {0.9, 2}, {0.9, 0.9}}, sdoCircle, true, {}}, // box corner only
        {{{24, 4}, {26, 4}, {26, 6}, {24, 6}, {24, 4}}, sdoPolygon, true, {3}},      // inside the square
        {{{-100, -100}, {100, -100}, {100, 100}, {-100, 100}, {-100, -100}}, sdoPolygon, true, {3, 4}},
        // A thin triangle crossing the square's edge without holding a vertex of it.
        {{{15, 5}, {35, 4}, {35, 6}, {15, 5}}, sdoPolygon, false, {3}},
        {{{40, 40}, {45, 40}, {45, 45}, {40, 40}}, sdoPolygon, false, {}},
        {{{9, -10}, {12, 10}, {6, 10}, {9, -10}}, sdoCircle, false, {2}},
    };
    for (const auto& c : shapes) {
        CSDOList found;
        const int count = c.rectangle ? f.store.SearchRectangle(c.ring, c.kind, found)
                                      : f.store.SearchPolygon(c.ring, c.kind, found);
        EXPECT_EQ(count, static_cast<int>(c.ids.size()));
        EXPECT_EQ(Ids(found), c.ids) << "ring starting " << c.ring[0].x << "," << c.ring[0].y;
    }
}

TEST(CSDOStructuredStorageInterface, ExtentsGrowOverEveryObject)
{
    StoreFixture f;
    // The extents start inside out so that the first object replaces all four values. GrowExtents
    // takes them as maxY, minY, maxX, minX; all are doubles, so a swapped pair would still
    // compile.
    double maxY = -1e300, minY = 1e300, maxX = -1e300, minX = 1e300;
    ASSERT_TRUE(f.store.GrowExtents(maxY, minY, maxX, minX));
    EXPECT_DOUBLE_EQ(minX, -1);
    // The lowest point comes from circle 2 at y = 0 - 2, while the leftmost comes from circle 1 at
    // x = 0 - 1. Both upper limits come from the triangle.
    EXPECT_DOUBLE_EQ(minY, -2);
    EXPECT_DOUBLE_EQ(maxX, 52);
    EXPECT_DOUBLE_EQ(maxY, 52);
}

TEST(CSDOStructuredStorageInterface, CoordinateUpdateMovesEveryObject)
{
    StoreFixture f;
    CTCoordSys wgs84;
    wgs84.initFromEPSG(4326);
    ASSERT_TRUE(f.store.UpdateCoordinates(wgs84));
    EXPECT_TRUE(f.store.GetCoordSys() == wgs84);
    const auto* circle = static_cast<const CSDOCircle*>(f.store.Lookup(1));
    // The false origin of the British National Grid lies south-west of the Scilly Isles.
    EXPECT_NEAR(circle->GetCenterPoint().x, -7.557, 0.01);
    EXPECT_NEAR(circle->GetCenterPoint().y, 49.766, 0.01);
    // A metre is roughly 0.00001 degrees, so this loose limit is there to catch a radius left at 1
    // while the centre was converted.
    EXPECT_LT(circle->GetRadius(), 0.001) << "one metre in degrees";
    EXPECT_TRUE(f.store.IsModified());
}

TEST(CSDOStructuredStorageInterface, FailedWritesAreReportedAndNothingIsLost)
{
    StoreFixture f;
    ASSERT_TRUE(f.store.Save());
    // Taken before the extra circle is added, to compare with the contents of the later file.
    const auto saved = f.store.WriteBytes();
    CSDOCircle extra = Circle(7, 7, 1);
    f.store.Add(&extra);

    // The folder vanishes under the store: the save fails and says so, the changes are kept.
    f.store.SetSDOFilePath((f.folder / "gone").c_str());
    // The folder "gone" is never created, so there is nowhere to write. The modified state must
    // stay set, or the later Save could take the extra circle as already written.
    EXPECT_FALSE(f.store.Save());
    EXPECT_FALSE(f.store.GetErrorString().IsEmpty());
    EXPECT_TRUE(f.store.IsModified());
    EXPECT_FALSE(f.store.Save(TRUE)) << "forcing does not make it true";

    // Back in its folder the same changes are written, and the file holds them.
    f.store.SetSDOFilePath(f.folder.String().c_str());
    ASSERT_TRUE(f.store.Save());
    CSDOStructuredStorageInterface reread;
    ASSERT_TRUE(reread.Open(f.folder.String().c_str(), kStorage));
    EXPECT_EQ(reread.GetObjectCount(sdoCircle), 3);
    EXPECT_NE(reread.WriteBytes(), saved);

    // Creating where no file can be made, or over a store, fails and leaves no open store.
    CSDOStructuredStorageInterface other;
    // A storage of this name already exists in the folder, and Create must refuse rather than
    // overwrite it. The third store then proves that its three circles are still there.
    EXPECT_FALSE(other.Create(f.folder.String().c_str(), kStorage, nullptr));
    EXPECT_FALSE(other.IsOpen());
    CSDOStructuredStorageInterface third;
    ASSERT_TRUE(third.Open(f.folder.String().c_str(), kStorage)) << "the old store is untouched";
    EXPECT_EQ(third.GetObjectCount(sdoCircle), 3);
    EXPECT_FALSE(other.Create((f.folder / "no/such").c_str(), kStorage, nullptr));
    EXPECT_FALSE(other.IsOpen());
    // Zero means that nothing was added; the ids given out in these tests start at 1.
    EXPECT_EQ(other.Add(&extra), 0u);
    EXPECT_FALSE(other.Save());
}

TEST(CSDOStructuredStorageInterface, DamagedOrForeignFilesDoNotOpen)
{
    ScopedTempFolder folder;
    CSDOStructuredStorageInterface store;
    EXPECT_FALSE(store.Open(folder.String().c_str(), kStorage)) << "missing";

    ASSERT_TRUE(store.Create(folder.String().c_str(), "Other", nullptr));
    CSDOCircle circle = Circle(1, 1, 1);
    store.Add(&circle);
    ASSERT_TRUE(store.Save());
    auto bytes = store.WriteBytes();
    store.Close();
    // A file renamed to another storage's name holds the other storage.
    fs::rename(folder.Path() / "Other.sdo", folder.Path() / "Annotation Object.sdo");
    // The file name matches but the name stored inside is still "Other", so Open has to compare
    // the two.
    EXPECT_FALSE(store.Open(folder.String().c_str(), kStorage));
    EXPECT_FALSE(store.IsOpen());

    // Only the tail is lost. Signature, version and name stay intact, so the refusal has to come
    // from reading the objects themselves.
    bytes.resize(bytes.size() - 3);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Open reads the file.
    std::ofstream(folder.Path() / "Other.sdo", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                     static_cast<std::streamsize>(bytes.size()));
    EXPECT_FALSE(store.Open(folder.String().c_str(), "Other")) << "cut short";
    EXPECT_FALSE(store.GetErrorString().IsEmpty());
}

TEST(CSDOInterface, ObjectInRectangleWhollyOrTouching)
{
    // The circle covers 3 to 7 on both axes. Against a rectangle ending at 6 it sticks out by 1,
    // so it fails as wholly inside (true) but passes as touching (false).
    const CSDOCircle circle = Circle(5, 5, 2);
    EXPECT_TRUE(CSDOInterface::IsSDOObjectInRectangle(circle, 0, 0, 10, 10, true));
    EXPECT_FALSE(CSDOInterface::IsSDOObjectInRectangle(circle, 0, 0, 6, 6, true));
    EXPECT_TRUE(CSDOInterface::IsSDOObjectInRectangle(circle, 0, 0, 6, 6, false));
    EXPECT_FALSE(CSDOInterface::IsSDOObjectInRectangle(circle, 8, 8, 9, 9, false));
    CSDOInterface plain;
    POINT pixel{};
    EXPECT_FALSE(plain.MapToPixel(SDOPt{1, 1}, &pixel)) << "no window, no conversion";
}

} // namespace sdo_store_test

// Shapefile layer information: connection, geometry kind, extents, table, file sizes, contour
// intervals and reprojection in place.
#include "SheetFixture.h"

#include "sheets/ShapeFileInfo.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/entivel/TableDesc.h"
#include "support/ScriptedUI.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Binary mode keeps the bytes as they are on disk, so a position in the string is a file offset,
// which the header checks of the reprojection test depend on. A file that cannot be opened gives
// an empty string, not an error.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A point set of three points, flushed to its files.
struct Points : TestGroup
{
    // The points are added and flushed before the sheet's access is set to mpSheetNone, so a
    // CShapeFileInfo connects to files that already hold all three records. Their box runs from
    // -2.0 to 1.0 in x and from 49.0 to 51.0 in y.
    Points() : TestGroup(MakeEntityTypeKey(10, 1))
    {
        AddPoint(0.5, 50.5, 1);
        AddPoint(-2.0, 49.0, 2);
        AddPoint(1.0, 51.0, 3);
        Flush();
        sheet.AccessFiles(mpSheetNone, nullptr);
    }
};

TEST(CShapeFileInfo, ConnectsOnceAndDescribesTheSet)
{
    ScopedScriptedUI ui;
    Points set;
    CShapeFileInfo info;
    EXPECT_FALSE(info.IsConnected());
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Without a connection there is no header to answer from, so the call reports E_FAIL.
    EXPECT_EQ(info.GetExtents(minX, minY, maxX, maxY), E_FAIL);
    ASSERT_EQ(info.Connect(set.folder.String().c_str(), set.name), S_OK);
    EXPECT_EQ(info.Connect("/nowhere", "other"), S_OK) << "a second connect keeps the first data";
    EXPECT_EQ(info.GetFolder(), CString(set.folder.String().c_str()));
    EXPECT_EQ(info.GetGeoType(), 0);
    EXPECT_EQ(info.GetRecordCount(), 3);
    EXPECT_FALSE(info.GetHasZ());
    ASSERT_EQ(info.GetExtents(minX, minY, maxX, maxY), S_OK);
    EXPECT_EQ(minX, -2.0);
    EXPECT_EQ(maxY, 51.0);

    CTCoordSys system;
    system.initFromEPSG(4277);
    CTExtents near, far;
    near.initCoordSystem(system);
    // The arguments run top, bottom, right, left. This box spans x -1 to 0 and y 49.5 to 50: it
    // lies within the set's extents but holds none of the three points, so the answer rests on the
    // boxes alone.
    near.setExtents(50.0, 49.5, 0.0, -1.0);
    far.initCoordSystem(system);
    far.setExtents(10.0, 9.0, 10.0, 9.0);
    int answer = -1;
    EXPECT_EQ(info.ExtentsIntersects(near, answer), S_OK);
    EXPECT_NE(answer, 0);
    // The answer is still nonzero here, so a 0 afterwards shows that the call wrote it.
    EXPECT_EQ(info.ExtentsIntersects(far, answer), S_OK);
    EXPECT_EQ(answer, 0);

    CTableDesc* table = nullptr;
    ASSERT_EQ(info.GetTableDesc(table), S_OK);
    // The caller owns the table it is given; the pointer takes it before an ASSERT can leave the
    // test early.
    std::unique_ptr<CTableDesc> owned(table);
    EXPECT_EQ(owned->GetName(), "ShapeFile");
    const CFieldDesc* name = owned->GetField("Name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetType(), mpFieldString);
    EXPECT_EQ(name->GetWidth(), 65) << "a text field's width counts one more";
    const CFieldDesc* id = owned->GetField("UniqueId");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->GetType(), mpFieldLong);

    EXPECT_GT(info.GetFilesSize(), 0u);
    EXPECT_EQ(CShapeFileInfo::GetFilesSize(set.folder.String().c_str(), "absent"), 0u);
    EXPECT_EQ(info.Disconnect(), S_OK);
    EXPECT_FALSE(info.IsConnected());
    EXPECT_TRUE(ui.Shown().empty());
}

TEST(CShapeFileInfo, GeometryKinds)
{
    // The codes 21, 22 and 23 give the kinds 0, 1 and 2; 25 and 0, outside that run, give -1. The
    // point set above reports kind 0 through its connection.
    const std::pair<long, int> cases[] = {{21, 0}, {22, 1}, {23, 2}, {25, -1}, {0, -1}};
    for (const auto& [shapeType, kind] : cases)
        EXPECT_EQ(CShapeFileInfo::GetGeoType(shapeType), kind) << shapeType;
}

TEST(CShapeFileInfo, ContourIntervalFromTheFirstRecords)
{
    TestGroup lines(MakeEntityTypeKey(20, 200));
    // Line i lies at y = i with elevation 10 * i, giving 10, 20 up to 60. The expected interval of
    // 10 is the step between neighbours.
    for (long i = 1; i <= 6; ++i) {
        const tagDPNT2D path[2] = {{0.0, static_cast<double>(i)}, {10.0, static_cast<double>(i)}};
        short type = 0;
        std::unique_ptr<COleDispatchDriver> line(CLyrDoc::CreateSearchObject(path, 2, type));
        lines.Add(line->m_lpDispatch, i, 0, {{"Elevation", 10.0 * static_cast<double>(i)}});
    }
    lines.Flush();
    CShapeFileInfo info;
    ASSERT_EQ(info.Connect(lines.folder.String().c_str(), lines.name), S_OK);
    double minimum = -1, maximum = -1, interval = -1;
    EXPECT_TRUE(info.GetContourInfo("Elevation", minimum, maximum, interval));
    EXPECT_EQ(minimum, 10.0);
    EXPECT_EQ(maximum, 60.0);
    EXPECT_EQ(interval, 10.0);

    Points points;
    CShapeFileInfo other;
    ASSERT_EQ(other.Connect(points.folder.String().c_str(), points.name), S_OK);
    // The variables still hold 10, 60 and 10 from the lines, so the zeros below show that a failed
    // call resets them.
    EXPECT_FALSE(other.GetContourInfo("Elevation", minimum, maximum, interval));
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(interval, 0.0);
}

TEST(CShapeFileInfo, ReprojectsInPlaceOrLeavesTheSetAlone)
{
    ScopedScriptedUI ui;
    Points set;
    CTCoordSys from, to, invalid;
    ASSERT_EQ(from.initFromEPSG(4277), 0);
    ASSERT_EQ(to.initFromEPSG(27700), 0);

    CShapeFileInfo info;
    ASSERT_EQ(info.Connect(set.folder.String().c_str(), set.name), S_OK);
    const std::string shp = Bytes(set.File(".shp"));
    // The invalid system was never initialised. The failure must leave the .shp byte for byte as
    // it was, hence the copy taken just before.
    EXPECT_EQ(info.UpdateCoords(&from, &invalid), E_FAIL);
    ASSERT_EQ(ui.Shown().size(), 2u);
    EXPECT_NE(ui.Shown()[1].text.Find("Unable to complete coordinate transformation."), -1);
    EXPECT_EQ(Bytes(set.File(".shp")), shp);

    ui.Clear();
    ASSERT_EQ(info.UpdateCoords(&from, &to), S_OK);
    EXPECT_TRUE(ui.Shown().empty());
    EXPECT_TRUE(info.IsConnected());
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    ASSERT_EQ(info.GetExtents(minX, minY, maxX, maxY), S_OK);
    // The point (-2, 49) is the true origin of the British National Grid, whose false easting and
    // northing are 400000 and -100000. The other two points lie north and east of it, so it
    // supplies both minimums.
    EXPECT_NEAR(minX, 400000.0, 0.01);
    EXPECT_NEAR(minY, -100000.0, 0.01);
    const std::string moved = Bytes(set.File(".shp"));
    double box[4];
    // A shapefile header keeps its box at byte 36 as four little-endian doubles: min x, min y, max
    // x, max y. Copying the bytes avoids reading doubles through a pointer that may not be
    // aligned.
    std::memcpy(box, moved.data() + 36, sizeof box);
    EXPECT_NEAR(box[0], 400000.0, 0.01);
    EXPECT_NEAR(box[1], -100000.0, 0.01);
    // Both headers carry the box of the moved records, as the connection reports it.
    const std::string index = Bytes(set.File(".shx"));
    // The .shx header has the same layout as the .shp header, so the same offset applies and the
    // two boxes can be compared bit by bit.
    double indexBox[4];
    std::memcpy(indexBox, index.data() + 36, sizeof indexBox);
    EXPECT_EQ(std::memcmp(indexBox, box, sizeof box), 0);
    EXPECT_NEAR(box[2], maxX, 1e-6);
    EXPECT_NEAR(box[3], maxY, 1e-6);
}

} // namespace

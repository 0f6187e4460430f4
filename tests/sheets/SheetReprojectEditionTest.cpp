// Moving a shapefile group into another system: the current edition rewrites the set with its
// own shapefile code; the earlier edition moves the records one by one through the record set,
// and refuses to rewrite a set it only describes.
#include "SheetFixture.h"

#include "frame/Edition.h"
#include "sheets/ShapeFileInfo.h"
#include "siblings/cobrant/TCoordSys.h"
#include "support/ScriptedUI.h"

#include <fstream>
#include <sstream>

namespace {

// A test sheet that counts the records it moves one by one.
class CountingSheet : public TestSheet
{
public:
    // Counts the call and then lets the base class do the real move, so the result is unchanged
    // while the test can tell which path UpdateCoords took.
    unsigned long UpdateRecordCoords() override
    {
        ++byRecord;
        return TestSheet::UpdateRecordCoords();
    }
    int byRecord = 0;
};

} // namespace

TEST(CSheetReprojectEdition, EachEditionTakesItsOwnPathToTheSameResult)
{
    ScopedScriptedUI ui;
    SheetGroup<CountingSheet> group(MakeEntityTypeKey(10, 2), mpSheetWrite);
    CTCoordSys utm, geographic;
    ASSERT_EQ(utm.initFromEPSG(32615), 0);
    ASSERT_EQ(geographic.initFromEPSG(4326), 0);
    // UpdateCoords is later given the target system and a null pointer, so the system to move from
    // has to come from the sheet, which gets it here.
    group.sheet.Create(group.folder.String().c_str(), group.name, &utm, stDefault);

    CMoRecordsetEx* records = group.sheet.Records();
    ASSERT_NE(records, nullptr);
    // Each record is a line of one part with two points 1000 m apart. The northings are 4001000
    // for id 1 and 4002000 for id 2.
    for (long id = 1; id <= 2; ++id) {
        COleDispatchDriver line;
        ASSERT_TRUE(line.CreateDispatch("MapObjects2.Line"));
        // FALSE makes figure borrow the interface that line owns and releases. The parts wrapper
        // takes TRUE because GetParts hands over a reference of its own.
        CMoLine figure(line.m_lpDispatch, FALSE);
        CMoParts parts(figure.GetParts(), TRUE);
        CMoPoints points;
        ASSERT_TRUE(points.CreateDispatch("MapObjects2.Points"));
        for (double dx : {0.0, 1000.0}) {
            CMoPoint point;
            ASSERT_TRUE(point.CreateDispatch("MapObjects2.Point"));
            point.SetXYZM(500000.0 + dx, 4000000.0 + 1000.0 * id, 0, 0);
            points.Add(point.m_lpDispatch);
        }
        parts.Add(points.m_lpDispatch);
        records->AddNew();
        records->SetValue("SHAPE", line.m_lpDispatch);
        records->SetValue("UniqueId", id);
        records->SetValue("TypeId", static_cast<long>(group.desc->GetTypeKey()));
        records->SetValue("Override", 0L);
        records->Update();
    }
    records->StopEditing();

    EXPECT_EQ(group.sheet.UpdateCoords(&geographic, nullptr), 0u);
    EXPECT_TRUE(ui.Shown().empty());
    // Two records give two calls on the record path and none on the shapefile path.
    EXPECT_EQ(group.sheet.byRecord, Edition::IsEarlier() ? 2 : 0);
    ASSERT_NE(group.sheet.GetCoordSys(), nullptr);
    EXPECT_EQ(*group.sheet.GetCoordSys(), geographic);

    // UTM zone 15 is centred on 93 degrees west.
    std::unique_ptr<CMoRecordsetEx> after(group.sheet.GetNewRecordSet(nullptr));
    int count = 0;
    for (after->MoveFirst(); !after->GetEOF(); after->MoveNext()) {
        IDispatch* shape = nullptr;
        after->GetValue("SHAPE", shape);
        // The holder releases the reference that GetValue handed out, so the line wrapper below
        // must not release it again.
        COleDispatchDriver holder(shape, TRUE);
        CMoLine line(shape, FALSE);
        CMoParts parts(line.GetParts(), TRUE);
        CMoPoints points(parts.Item(COleVariant(0L)), TRUE);
        CMoPoint first(points.Item(COleVariant(0L)), TRUE);
        // The first point of each line has easting 500000, which lies on the central meridian. The
        // two northings differ by about 0.01 degrees of latitude, so one tolerance covers both
        // records.
        EXPECT_NEAR(first.GetX(), -93.0, 0.01);
        EXPECT_NEAR(first.GetY(), 36.15, 0.05);
        ++count;
    }
    EXPECT_EQ(count, 2);
}

TEST(CSheetReprojectEdition, DescribedSetIsRewrittenInPlaceByTheCurrentEditionOnly)
{
    ScopedScriptedUI ui;
    TestGroup set(MakeEntityTypeKey(10, 1));
    set.AddPoint(0.5, 50.5, 1);
    set.AddPoint(-2.0, 49.0, 2);
    set.Flush();
    // The sheet lets go of its files first, so the bytes compared are those on disk and the
    // rewrite meets no open handle of this sheet.
    set.sheet.AccessFiles(mpSheetNone, nullptr);
    auto bytes = [&set] {
        std::ifstream in(set.File(".shp"), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    };
    const std::string before = bytes();
    CTCoordSys from, to;
    // The points are in degrees of the British geographic system, and the target is the National
    // Grid in metres. The second point, 2 degrees west and 49 north, is the grid's true origin.
    ASSERT_EQ(from.initFromEPSG(4277), 0);
    ASSERT_EQ(to.initFromEPSG(27700), 0);

    CShapeFileInfo info;
    ASSERT_EQ(info.Connect(set.folder.String().c_str(), set.name), S_OK);
    if (Edition::IsEarlier()) {
        EXPECT_EQ(info.UpdateCoords(&from, &to), E_FAIL);
        ASSERT_EQ(ui.Shown().size(), 1u);
        EXPECT_NE(ui.Shown()[0].text.Find("cannot reproject the shapefile"), -1);
        EXPECT_EQ(bytes(), before);
    } else {
        EXPECT_EQ(info.UpdateCoords(&from, &to), S_OK);
        EXPECT_TRUE(ui.Shown().empty());
        EXPECT_NE(bytes(), before);
    }
    // Neither the refusal nor the rewrite drops the connection to the set.
    EXPECT_TRUE(info.IsConnected());
}

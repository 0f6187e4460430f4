// Queries of a plain sheet on real shapefile sets: searches, collections, counts, statistics,
// histograms, extents, the area of interest and the smallest-area collector.
#include "SheetFixture.h"

#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/trelloc/XYZPts.h"

#include <cfloat>

namespace sheet_queries_test {

namespace {

// The object types are chosen for their fields: plain points, points with the Long field RenderId
// and the text field DataId, and polygons with the Double field Area.
constexpr DWORD kPoints = MakeEntityTypeKey(10, 1);
constexpr DWORD kPostedSymbols = MakeEntityTypeKey(0, 401);
constexpr DWORD kAreaFills = MakeEntityTypeKey(20, 113);

// A search shape of the document, released on scope exit.
struct SearchShape
{
    // Must stay declared before the shape: members are initialised in this order, and the
    // constructor hands this one to CreateSearchObject by reference. Declared later, it would be
    // set back to 0 after the call had filled it.
    short type = 0;
    std::unique_ptr<COleDispatchDriver> shape;
    explicit SearchShape(std::vector<tagDPNT2D> points)
        : shape(CLyrDoc::CreateSearchObject(points.data(), static_cast<long>(points.size()), type)) {}
    // Lends the pointer without adding a reference, so it is good only as long as this object
    // lives.
    LPDISPATCH Dispatch() const { return shape->m_lpDispatch; }
};

// Runs counterclockwise from the lower left corner and repeats that corner at the end, since a
// ring has to be closed.
std::vector<tagDPNT2D> Box(double left, double bottom, double right, double top)
{
    return {{left, bottom}, {right, bottom}, {right, top}, {left, top}, {left, bottom}};
}

} // namespace

TEST(CSheet, HiddenRecordsAreLeftOutEverywhere)
{
    // Posted symbols: points with the Long fields RenderId and PostId. Records 1 to 3 are
    // visible (Override 0, 2 and unset); record 4 has the hiding bit 4 set.
    TestGroup group(kPostedSymbols);
    group.AddPoint(1, 1, 1, 0, {{"RenderId", 10}});
    group.AddPoint(2, 2, 2, 2, {{"RenderId", 20}});
    // An unset Override must count as no bits at all, whatever bits its number happens to contain.
    group.AddPoint(3, 3, 3, ENTIVEL_UNSET_LONG, {{"RenderId", 30}});
    // The value is 5, so the hiding bit has to be tested as a bit; comparing with 4 would let this
    // record through. Record 2 shows the opposite: another bit alone does not hide.
    group.AddPoint(9, 9, 4, 4 | 1, {{"RenderId", 90}});
    group.Flush();
    CSheet& sheet = group.sheet;

    EXPECT_EQ(sheet.GetObjectCount(), 3);
    {
        CEntities all(1);
        EXPECT_EQ(sheet.CollectEntities(all, nullptr), 3);
        EXPECT_EQ(Ids(all), (std::vector<long>{1, 2, 3}));
    }
    {
        CEntities found(1);
        // The hidden record has RenderId 90 and meets the expression too, so a count of 3 shows
        // that hiding is applied on top of the caller's condition.
        EXPECT_EQ(sheet.SearchExpression(found, "RenderId > 5"), 3);
        EXPECT_EQ(Ids(found), (std::vector<long>{1, 2, 3}));
    }
    {
        // The box also covers the hidden point at (9, 9), so position cannot be what leaves it
        // out.
        SearchShape area(Box(0, 0, 10, 10));
        CEntities found(1);
        EXPECT_EQ(sheet.SearchShape(area.Dispatch(), found, nullptr, 0, 6, nullptr), 3);
        EXPECT_EQ(Ids(found), (std::vector<long>{1, 2, 3}));
    }
    {
        SearchShape point({{9, 9}});
        CEntities found(1);
        EXPECT_EQ(sheet.SearchByDistance(point.Dispatch(), found, nullptr, 0, 100.0, ""), 3);
        CEntities near(1);
        // The hidden record lies exactly on the search point. The nearest visible one, at (3, 3),
        // is about 8.49 away, so a distance of 0.5 finds nothing.
        EXPECT_EQ(sheet.SearchByDistance(point.Dispatch(), near, nullptr, 0, 0.5, ""), 0);
    }
    {
        double min = 0, max = 0, deviation = 0;
        long count = 0;
        // The field name is written in lower case on purpose: case does not matter. The deviation
        // is that of a sample: 10, 20 and 30 differ from their mean by 10, 0 and 10, and 200 / (3
        // - 1) = 100 has the root 10. Dividing by 3 would give about 8.16.
        ASSERT_TRUE(sheet.GetStatistics("renderid", &min, &max, &count, &deviation));
        EXPECT_EQ(count, 3);
        EXPECT_EQ(min, 10.0);
        EXPECT_EQ(max, 30.0);
        EXPECT_DOUBLE_EQ(deviation, 10.0);
    }
    {
        int bins[2] = {0, 0};
        // Both counters start at 9 to show that the call sets them anew and does not add to them.
        unsigned missing = 9, outside = 9;
        // Each bin is 50 wide, so 10, 20 and 30 fall into the first. The hidden 90 would show up
        // in the second.
        EXPECT_EQ(sheet.GetHistogramData("RenderId", 0, 100, 2, bins, missing, outside), 1);
        EXPECT_EQ(bins[0], 3);
        EXPECT_EQ(bins[1], 0);
        EXPECT_EQ(missing, 0u);
        EXPECT_EQ(outside, 0u);
    }
    {
        CXYZPts points;
        EXPECT_EQ(sheet.CollectXYZField(points, "RenderId"), 3);
        ASSERT_EQ(points.GetSize(), 3);
        EXPECT_EQ(points.GetAt(2).z, 30.0);
    }
    {
        // Drops the extents the sheet holds, so that they have to come from the records. A maximum
        // of 9 would mean the hidden point had been measured.
        group.sheet.ForgetExtents();
        XYZPt min, max;
        ASSERT_EQ(sheet.GetExtents(min, max), 1);
        EXPECT_EQ(min.x, 1.0);
        EXPECT_EQ(max.x, 3.0);
        EXPECT_EQ(max.y, 3.0);
        EXPECT_EQ(sheet.RecreateExtents(), 3);
    }
    // The render-id question looks at every record, hidden ones too.
    EXPECT_TRUE(sheet.ExistEntitiesForThisRenderId(90));
    EXPECT_FALSE(sheet.ExistEntitiesForThisRenderId(91));
}

TEST(CSheet, StatisticsWithAllValuesMissing)
{
    TestGroup group(kPostedSymbols);
    group.AddPoint(1, 1, 1, 0, {{"RenderId", -99999}});
    group.AddPoint(2, 2, 2, 0, {{"RenderId", -99999}});
    group.AddPoint(3, 3, 3, 4, {{"RenderId", 5}}); // the only value is hidden
    group.Flush();
    // Odd starting values show that the outputs stay untouched. The call still succeeds because
    // the field is suitable, so a caller must look at the count before using the other results.
    double min = 123, max = 456, deviation = 789;
    long count = -1;
    EXPECT_TRUE(group.sheet.GetStatistics("RenderId", &min, &max, &count, &deviation));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(min, 123);
    EXPECT_EQ(max, 456);
    EXPECT_EQ(deviation, 789);

    // Fields that are no numbers, or not in the table, give no statistics.
    TestGroup points(kPoints);
    EXPECT_FALSE(points.sheet.GetStatistics("UniqueId", &min, &max, &count, nullptr)); // not an object field
    EXPECT_FALSE(group.sheet.GetStatistics("DataId", &min, &max, &count, nullptr));     // text
}

TEST(CSheet, HistogramBounds)
{
    TestGroup group(kPostedSymbols);
    // With bounds 0 to 10 and two bins the width is 5. The value 10 would work out as bin 2, past
    // the end, and belongs in the last bin instead. -1 and 11 are outside, while -99999 marks a
    // missing value and is counted as missing only.
    const double values[] = {0, 10, 4, 5, 9, -1, 11, -99999};
    long id = 0;
    for (double value : values)
        group.AddPoint(1, 1, ++id, 0, {{"RenderId", value}});
    group.Flush();

    int bins[2] = {0, 0};
    unsigned missing = 0, outside = 0;
    ASSERT_EQ(group.sheet.GetHistogramData("RenderId", 0, 10, 2, bins, missing, outside), 1);
    EXPECT_EQ(bins[0], 2);  // 0 (the lower bound) and 4
    EXPECT_EQ(bins[1], 3);  // 5, 9 and 10 (the upper bound)
    EXPECT_EQ(missing, 1u);
    EXPECT_EQ(outside, 2u);

    int one[1] = {0};
    ASSERT_EQ(group.sheet.GetHistogramData("RenderId", 0, 10, 1, one, missing, outside), 1);
    EXPECT_EQ(one[0], 5); // the lower and the upper bound both land in the only bin

    // No bins, no array and a text field are each refused with 0.
    EXPECT_EQ(group.sheet.GetHistogramData("RenderId", 0, 10, 0, bins, missing, outside), 0);
    EXPECT_EQ(group.sheet.GetHistogramData("RenderId", 0, 10, 2, nullptr, missing, outside), 0);
    EXPECT_EQ(group.sheet.GetHistogramData("DataId", 0, 10, 2, bins, missing, outside), 0);
}

TEST(CSheet, HistogramOfDoublesPutsTheBoundsInTheEndBins)
{
    TestGroup group(kAreaFills);
    long id = 0;
    // 4.999 must not be rounded to a whole number on its way to a bin: it stays below 5 and joins
    // 0 in the first, while 5 and 10 share the second.
    for (double area : {0.0, 10.0, 4.999, 5.0})
        group.AddSquare(0, 0, 1, ++id, 0, {{"Area", area}});
    group.Flush();
    int bins[2] = {0, 0};
    unsigned missing = 0, outside = 0;
    ASSERT_EQ(group.sheet.GetHistogramData("Area", 0, 10, 2, bins, missing, outside), 1);
    EXPECT_EQ(bins[0], 2);
    EXPECT_EQ(bins[1], 2);
}

TEST(CSheet, ExtentsOfAnEmptySheet)
{
    TestGroup group(kPoints);
    // Six different values make it visible if an empty sheet writes to either point.
    XYZPt min{1, 2, 3}, max{4, 5, 6};
    EXPECT_EQ(group.sheet.GetObjectCount(), 0);
    EXPECT_EQ(group.sheet.GetExtents(min, max), 0);
    EXPECT_EQ(min, (XYZPt{1, 2, 3}));
    EXPECT_EQ(max, (XYZPt{4, 5, 6}));
    // An empty sheet keeps its box inside out, so the first point compared with it becomes both
    // minimum and maximum.
    EXPECT_EQ(group.sheet.GetMinPt().x, DBL_MAX);
    EXPECT_EQ(group.sheet.GetMaxPt().x, -DBL_MAX);
    EXPECT_EQ(group.sheet.BuildIndex(TRUE, FALSE), 0);
    EXPECT_FALSE(group.Exists(".qix"));
    CEntities none(1);
    EXPECT_EQ(group.sheet.CollectEntities(none, nullptr), 0);
}

TEST(CSheet, AreaOfInterestLimitsRecordSetsAndHidesExtents)
{
    CTCoordSys utm;
    ASSERT_EQ(utm.init("EPSG:32615"), 0);
    COVProjectSettings project;
    project.path = "/projects/gulf";
    project.databaseCoordSys = utm;
    CTExtents area;
    area.initCoordSystem(utm);
    // The order is top, bottom, right, left, unlike Box above: y from 3000000 to 3000100 and x
    // from 500000 to 500100.
    area.setExtents(3000100.0, 3000000.0, 500100.0, 500000.0);
    project.areasOfInterest["North"] = area;
    // The project is shared beyond this test, so it is cleared at the end; otherwise later sheets
    // would see its area.
    COVProjectInfo::SetProject(project);

    TestGroup group(kPoints);
    // The part before the slash names the area of interest, matching the key "North" above.
    group.doc.GetAttributes().SetLayerName("North/Wells");
    ASSERT_EQ(group.doc.GetAttributes().SetCoordSys(utm), 0);
    group.AddPoint(500050, 3000050, 1);
    // Outside the area, as x is 500500 against a right edge of 500100. The third point lies inside
    // but is hidden, which leaves only the first.
    group.AddPoint(500500, 3000050, 2);
    group.AddPoint(500010, 3000090, 3, 4);
    group.Flush();
    group.sheet.SetAOIIndependent(false);

    CEntities found(1);
    EXPECT_EQ(group.sheet.CollectEntities(found, nullptr), 1);
    EXPECT_EQ(Ids(found), (std::vector<long>{1}));
    EXPECT_EQ(group.sheet.GetObjectCount(), 1);
    XYZPt min, max;
    EXPECT_EQ(group.sheet.GetExtents(min, max), 0);
    EXPECT_EQ(group.sheet.RecreateExtents(), 0);

    // Without the area the second point counts again; the third stays hidden.
    group.sheet.SetAOIIndependent(true);
    EXPECT_EQ(group.sheet.GetObjectCount(), 2);
    COVProjectInfo::ClearProject();
}

TEST(CSheet, SmallestAreaCollectorKeepsPolygonsUpToTheSmallestHoldingEveryPoint)
{
    TestGroup group(kAreaFills);
    // Nested squares in degrees-sized coordinates: the points lie within half a unit.
    group.AddSquare(0.0, 0.0, 1.0, 1, 0, {{"Area", 1.0}});
    group.AddSquare(0.2, 0.2, 0.5, 2, 0, {{"Area", 0.25}});
    group.AddSquare(0.25, 0.25, 0.1, 3, 0, {{"Area", 0.01}});
    // Smaller than all the others, so it would come first in every result below if hidden records
    // took part.
    group.AddSquare(0.3, 0.3, 0.05, 4, 4, {{"Area", 0.0025}}); // hidden
    group.Flush();
    SearchShape everywhere(Box(-1, -1, 2, 2));

    // Without points only the smallest polygon is kept.
    {
        CEntities found(1);
        EXPECT_EQ(group.sheet.SearchShape(everywhere.Dispatch(), found, nullptr, 0, 5, nullptr), 1);
        EXPECT_EQ(Ids(found), (std::vector<long>{3}));
    }
    // With points: smallest first, ending with the smallest that holds both points. The
    // points differ below a whole unit, so whole-number coordinates could not tell them apart.
    {
        // Square 3 ends at 0.35 and holds neither point; square 2 reaches from 0.2 to 0.7 and
        // holds both. The list ends there, so square 1 is left out.
        tagDPNT2D points[2] = {{0.6, 0.6}, {0.65, 0.62}};
        CEntities found(1);
        EXPECT_EQ(group.sheet.SearchShape(everywhere.Dispatch(), found, points, 2, 5, nullptr), 2);
        EXPECT_EQ(Ids(found), (std::vector<long>{3, 2}));
    }
    {
        // Only square 1 reaches as far as 0.9, so all three visible squares are kept.
        tagDPNT2D points[1] = {{0.9, 0.9}};
        CEntities found(1);
        EXPECT_EQ(group.sheet.SearchShape(everywhere.Dispatch(), found, points, 1, 5, nullptr), 3);
        EXPECT_EQ(Ids(found), (std::vector<long>{3, 2, 1}));
    }
}

TEST(CSheet, ThematicRecordsNeedATextOrLongField)
{
    TestGroup group(kPostedSymbols);
    group.AddPoint(1, 1, 1, 0, {{"RenderId", 3}});
    group.Flush();
    // The caller owns the returned record set. A field that is not in the table gives null instead
    // of an empty set.
    std::unique_ptr<CMoRecordsetEx> records(group.sheet.GetThematicRecords("RenderId"));
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->GetCount(), 1);
    EXPECT_NE(std::unique_ptr<CMoRecordsetEx>(group.sheet.GetThematicRecords("DataId")), nullptr);
    EXPECT_EQ(std::unique_ptr<CMoRecordsetEx>(group.sheet.GetThematicRecords("Missing")), nullptr);
}

} // namespace sheet_queries_test

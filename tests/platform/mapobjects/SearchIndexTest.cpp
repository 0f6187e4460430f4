// The shape and distance searches of a map layer read only the records whose boxes meet the
// search window: they must find exactly what a scan of every record finds, also after
// appends (kept back or written), rewrites, deletions and packs.
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapLayer.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace search_index_test {

using namespace mo;

namespace {

// The folder is declared before the connection, so it is destroyed after it: the connection is
// gone before its files are removed.
struct Connected
{
    ScopedTempFolder folder;
    DataConnection connection;
    Connected()
    {
        connection.SetDatabase(folder.String());
        connection.Connect();
    }
};

Shape Line(std::vector<Point> points)
{
    Shape line(moShapeTypeLine);
    line.Parts().push_back(std::move(points));
    return line;
}

// The ring is given without repeating its first vertex; a triangle is three points.
Shape Polygon(std::vector<Point> ring)
{
    Shape polygon(moShapeTypePolygon);
    polygon.Parts().push_back(std::move(ring));
    return polygon;
}

// One search of a table of cases; method -1 searches by distance.
struct Search
{
    const char* name;
    Shape shape;
    // A negative method makes both Found and Scanned compare distances, and distance is read in
    // that case alone.
    long method;
    double distance;
    const char* expression;
    // Left empty, it keeps every record. It must say the same as expression, because Found uses
    // the expression and Scanned uses this.
    std::function<bool(int)> keeps;   // what the expression keeps, by "N"
};

// Gives the FeatureId of each record found, in the order of the walk. Callers compare whole
// vectors, so the order of the results is tested along with their number.
std::vector<long> Found(const MapLayer& layer, const Search& search)
{
    auto found = search.method < 0 ? layer.SearchByDistance(search.shape, search.distance, search.expression)
                                   : layer.SearchShape(search.shape, search.method, search.expression);
    std::vector<long> positions;
    for (found->MoveFirst(); !found->IsEOF(); found->MoveNext())
        positions.push_back(std::get<std::int32_t>(found->GetValue(found->FieldIndex("FeatureId"))));
    return positions;
}

// What a scan of every record of the layer finds, record by record.
std::vector<long> Scanned(const MapLayer& layer, const Search& search)
{
    // These records already obey the layer's filter shape, so the scan stays comparable with a
    // search when a filter is set.
    auto records = layer.Records();
    const long shapeField = records->FieldIndex("Shape");
    const long numberField = records->FieldIndex("N");
    std::vector<long> positions;
    for (records->MoveFirst(); !records->IsEOF(); records->MoveNext()) {
        if (search.keeps && !search.keeps(std::get<std::int32_t>(records->GetValue(numberField))))
            continue;
        const Value value = records->GetValue(shapeField);
        // A record without a shape holds another alternative of Value, so get_if yields null here
        // and the record is passed over below.
        const auto* held = std::get_if<std::shared_ptr<Shape>>(&value);
        const Shape* shape = held ? held->get() : nullptr;
        if (!shape || shape->IsEmpty())
            continue;
        // The distance bound is inclusive: a shape at exactly the search distance counts as found.
        if (search.method < 0 ? shape->DistanceTo(search.shape) <= search.distance
                              : shape->Relates(search.shape, search.method))
            positions.push_back(records->Position());
    }
    return positions;
}

std::shared_ptr<GeoDataset> NewSet(Connected& c, const std::string& name, long shapeType)
{
    TableDesc table;
    table.Add({"N", moLong, 10, 0, 0});
    return c.connection.AddGeoDataset(name, shapeType, table, false, false);
}

void Add(Recordset& records, int number, const Shape& shape)
{
    records.AddNew();
    records.SetValue(records.FieldIndex("N"), std::int32_t{number});
    records.SetValue(records.FieldIndex("Shape"), std::make_shared<Shape>(shape));
    records.Update();
}

// Walks from the first record, since the position is reached by moving. A position that is not
// there ends the walk at EOF and fails the assertion, which leaves this helper but not the calling
// test.
void MoveTo(Recordset& records, long position)
{
    records.MoveFirst();
    while (records.Position() != position && !records.IsEOF())
        records.MoveNext();
    ASSERT_EQ(records.Position(), position);
}

} // namespace

TEST(MapLayerSearch, ShapeAndDistanceSearchesFindWhatAScanOfEveryRecordFinds)
{
    Connected c;
    MapLayer lines;
    lines.SetGeoDataset(NewSet(c, "Lines", moShapeTypeLine));
    {
        auto records = lines.Records();
        records->SetAutoFlush(false);
        // Long lines whose vertices lie far from the windows below, level and upright lines
        // (boxes without area), short diagonal ones, and a record without a shape.
        Add(*records, 1, Line({{0, 5}, {100, 5}}));
        // Its box has no width, as the box of record 1 has no height; a box test that asked for a
        // positive area would lose both.
        Add(*records, 2, Line({{50, -100}, {50, 100}}));
        Add(*records, 3, Line({{-40, -40}, {40, 40}}));
        for (int i = 0; i < 40; ++i)
            Add(*records, 10 + i, Line({{i * 3.0, 20.0 + i % 7}, {i * 3.0 + 2, 22.5 + i % 5}, {i * 3.0 + 4, 20.0}}));
        // Neither search nor scan may return this one, and it must not upset the positions of the
        // records after it.
        records->AddNew();
        records->SetValue(records->FieldIndex("N"), std::int32_t{99});
        records->Update();
        // Enough short lines further on that the boxes are sorted, not only scanned.
        for (int i = 0; i < 5000; ++i)
            Add(*records, 100 + i, Line({{1000.0 + i % 50, i / 50.0}, {1000.5 + i % 50, i / 50.0 + 0.5}}));
        // Writes out the appends that were kept back, so the searches below run over a finished
        // set.
        records->StopEditing();
    }
    MapLayer points;
    points.SetGeoDataset(NewSet(c, "Points", moShapeTypePoint));
    {
        auto records = points.Records();
        records->SetAutoFlush(false);
        // A grid of 20 by 20 points 5 units apart, with N counting along the rows: N = 45 lies in
        // column 5 of row 2, at (25, 10).
        for (int i = 0; i < 400; ++i)
            Add(*records, i, Shape::MakePoint((i % 20) * 5.0, (i / 20) * 5.0));
        records->StopEditing();
    }

    // A Rect is given as left, top, right, bottom, with top the larger y. The first window spans x
    // 20 to 22 and y 4 to 6, so it meets the line at y = 5 far from that line's ends at x = 0 and
    // 100.
    const Search cases[] = {
        {"a window on a long line between its vertices", Shape::MakeRectangle(Rect{20, 6, 22, 4}), moEdgeTouchOrAreaIntersect, 0, "", {}},
        {"a window touching a level line with its edge", Shape::MakeRectangle(Rect{60, 10, 62, 5}), moCommonPoint, 0, "", {}},
        {"a point on a level line, contained", Shape::MakePoint(30, 5), moContaining, 0, "", {}},
        {"a point on an upright line, contained", Shape::MakePoint(50, 70), moContainingNoEdgeTouch, 0, "", {}},
        {"near the middle of a diagonal", Shape::MakePoint(1, -1.5), -1, 2.0, "", {}},
        {"near a crossing", Shape::MakePoint(50, 5), -1, 0.5, "", {}},
        {"beside everything", Shape::MakePoint(500, 500), -1, 10.0, "", {}},
        {"lines within a polygon", Polygon({{-1, 15}, {60, 15}, {60, 30}, {-1, 30}}), moContainedBy, 0, "", {}},
        {"centroids in a triangle", Polygon({{0, 15}, {60, 15}, {0, 40}}), moCentroidInPolygon, 0, "", {}},
        {"extents over a window", Shape::MakeRectangle(Rect{10, 21, 12, 20.5}), moExtentOverlap, 0, "", {}},
        {"crossing a line, by attribute", Line({{-10, 21}, {200, 21}}), moLineCross, 0, "N > 20",
         [](int n) { return n > 20; }},
    };
    for (const Search& search : cases) {
        SCOPED_TRACE(search.name);
        const auto expected = Scanned(lines, search);
        EXPECT_EQ(Found(lines, search), expected);
    }
    // The second case stands in the middle of a grid cell: its four corners are 2.5 away in x and
    // y, and the root of 12.5 is the distance given, so an exclusive bound would find none.
    const Search pointCases[] = {
        {"a window whose edges pass through points", Shape::MakeRectangle(Rect{10, 20, 20, 10}), moEdgeTouchOrAreaIntersect, 0, "", {}},
        {"within a distance exactly reaching four points", Shape::MakePoint(12.5, 12.5), -1, 3.5355339059327378, "", {}},
        {"within a distance, by attribute", Shape::MakePoint(50, 50), -1, 12.0, "N < 200",
         [](int n) { return n < 200; }},
        {"a point on a point", Shape::MakePoint(35, 40), moIdentical, 0, "", {}},
        {"in a thin polygon", Polygon({{-1, -1}, {100, 94}, {100, 96}}), moPointInPolygon, 0, "", {}},
        {"a window off the grid", Shape::MakeRectangle(Rect{-30, -10, -20, -20}), moAreaIntersect, 0, "", {}},
    };
    for (const Search& search : pointCases) {
        SCOPED_TRACE(search.name);
        const auto expected = Scanned(points, search);
        EXPECT_EQ(Found(points, search), expected);
    }
    // Every case above finds something but the ones meant to find nothing.
    EXPECT_EQ(Found(lines, cases[0]), (std::vector<long>{1}));
    // Agreement alone would also hold if search and scan both found nothing, so known results are
    // asked for as well.
    EXPECT_EQ(Found(points, pointCases[1]).size(), 4u);

    // A filter shape limits the searches as it limits the scan.
    points.SetFilterShape(Shape::MakeRectangle(Rect{0, 50, 50, 0}));
    // The filter ends at 50 and the window starts at 40, so three columns and three rows are
    // common to both.
    const Search filtered{"filtered", Shape::MakeRectangle(Rect{40, 60, 60, 40}), moEdgeTouchOrAreaIntersect, 0, "", {}};
    EXPECT_EQ(Found(points, filtered), Scanned(points, filtered));
    EXPECT_EQ(Found(points, filtered).size(), 9u);   // x and y 40, 45, 50
    EXPECT_EQ(points.Records()->Count(), 11 * 11);
    // N from 380 up is the top row at y = 95, outside the filter. N below 20 is the row at y = 0,
    // of which x = 0 to 50 in steps of 5 is inside.
    EXPECT_EQ(points.SearchExpression("N >= 380")->Count(), 0);
    EXPECT_EQ(points.SearchExpression("N < 20")->Count(), 11);
    points.SetFilterShape(Polygon({{-1, -1}, {101, -1}, {-1, 101}}));
    // Points on the slanted edge count. In grid steps, 171 of the 400 points have column plus row
    // above 20, which leaves 229.
    EXPECT_EQ(points.Records()->Count(), 229);   // x + y <= 100 on the grid
    // From x = 40 to x = 60 the columns keep 5, 4, 3, 2 and 1 points under the slanted edge.
    EXPECT_EQ(Found(points, filtered).size(), 15u);   // of the 5 by 5 points at 40 to 60
}

TEST(MapLayerSearch, SearchesFindRecordsAppendedRewrittenAndRenumberedSinceTheLastSearch)
{
    Connected c;
    auto set = NewSet(c, "Wells", moShapeTypePoint);
    MapLayer layer;
    layer.SetGeoDataset(set);
    // A second layer over the same set writes; the first one searches.
    MapLayer writer;
    // Both layers share one GeoDataset, so what the searching layer knows of the boxes must follow
    // changes it did not make itself.
    writer.SetGeoDataset(set);
    auto records = writer.Records();
    records->SetAutoFlush(false);
    // 5,000 points 1 unit apart on rows of 100.
    for (int i = 0; i < 5000; ++i)
        Add(*records, i, Shape::MakePoint(i % 100, i / 100));
    // The point made with i is record i + 1, as positions count from 1.
    records->StopEditing();
    ASSERT_TRUE(layer.BuildIndex(false));   // an index file the appends below leave behind

    // The radius is a quarter of the spacing, so a search on a grid point cannot reach its
    // neighbours.
    auto near = [](double x, double y) { return Search{"", Shape::MakePoint(x, y), -1, 0.25, "", {}}; };
    // Search and scan are each held against positions worked out by hand, so an error common to
    // both would show.
    auto check = [&](const Search& search, std::vector<long> expected) {
        EXPECT_EQ(Found(layer, search), expected) << search.shape.GetPoint().x << " " << search.shape.GetPoint().y;
        EXPECT_EQ(Scanned(layer, search), expected);
    };
    // Column 10 of row 3 is i = 310, hence position 311.
    check(near(10, 3), {311});

    // The steps build on each other and must run in this order: each expected position counts the
    // appends and the pack of the steps before it.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        double x, y;                 // a search near here
        std::vector<long> expected;  // finds these positions
    };
    const Step steps[] = {
        {"appended, kept back",
         [&] { Add(*records, 5000, Shape::MakePoint(-50, -50)); }, -50, -50, {5001}},
        {"appended, written",
         [&] {
             Add(*records, 5001, Shape::MakePoint(-60, -50));
             records->StopEditing();
         },
         -60, -50, {5002}},
        {"moved far away", [&] {
             // Position 7 was made with i = 6 at (6, 0). The next step searches that old place and
             // must find nothing there.
             MoveTo(*records, 7);
             records->Edit();
             records->SetValue(records->FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(500, 500)));
             records->Update();
         },
         500, 500, {7}},
        {"moved, old place empty", [] {}, 6, 0, {}},
        {"many appended after the move",
         [&] {
             // These take positions 5003 to 10002. The point at (1010, 3) is the one with i = 310.
             for (int i = 0; i < 5000; ++i)
                 Add(*records, 6000 + i, Shape::MakePoint(1000 + i % 100, i / 100));
         },
         1010, 3, {5003 + 310}},
        {"the move still found among them", [] {}, 500, 500, {7}},
        {"moved again", [&] {
             MoveTo(*records, 7);
             records->Edit();
             records->SetValue(records->FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(-500, 500)));
             records->Update();
             records->StopEditing();
         },
         -500, 500, {7}},
        {"deleted and packed: later records move up", [&] {
             // The pack closes the gap at position 2, so each later record drops by one: 311
             // becomes 310, 7 becomes 6 and 5002 becomes 5001.
             MoveTo(*records, 2);
             records->Delete();
             records->StopEditing();
         },
         10, 3, {310}},
        {"the moved record after the pack", [] {}, -500, 500, {6}},
        {"the appended ones after the pack", [] {}, -60, -50, {5001}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        check(near(step.x, step.y), step.expected);
    }
    // The window holds every point, the moved one included: 5000 + 2 + 5000 appended, less the one
    // deleted.
    EXPECT_EQ(layer.SearchShape(Shape::MakeRectangle(Rect{-1000, 1000, 2000, -1000}), moEdgeTouchOrAreaIntersect, "")->Count(),
              10001);
}

} // namespace search_index_test

// The map-object engine over real shapefile sets: creation, writing, reading back, editing
// walks and record positions, searches and statistics.
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapLayer.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

using namespace mo;

namespace {

TableDesc EveryFieldType()
{
    TableDesc table;
    table.Add({"LongF", moLong, 10, 0, 0});
    table.Add({"DoubleF", moDouble, 18, 0, 6});
    table.Add({"DateF", moDate, 0, 15, 0});
    table.Add({"TextF", moString, 0, 40, 0});
    table.Add({"BoolF", moBoolean, 0, 0, 0});
    return table;
}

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

std::shared_ptr<Shape> PointShape(double x, double y)
{
    return std::make_shared<Shape>(Shape::MakePoint(x, y));
}

// Writes n point records with "N" = 1..n at (i, i).
std::shared_ptr<GeoDataset> MakeNumbered(DataConnection& connection, const std::string& name, int n)
{
    TableDesc table;
    table.Add({"N", moLong, 10, 0, 0});
    table.Add({"V", moDouble, 12, 0, 3});
    auto set = connection.AddGeoDataset(name, moShapeTypePoint, table, false, false);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    for (int i = 1; i <= n; ++i) {
        records->AddNew();
        records->SetValue(records->FieldIndex("N"), std::int32_t{i});
        records->SetValue(records->FieldIndex("V"), i * 1.5);
        records->SetValue(records->FieldIndex("Shape"), PointShape(i, i));
        records->Update();
    }
    records->StopEditing();
    return set;
}

std::vector<int> NumbersByPosition(Recordset& records)
{
    std::vector<int> numbers;
    for (records.MoveFirst(); !records.IsEOF(); records.MoveNext()) {
        EXPECT_EQ(std::get<std::int32_t>(records.GetValue(records.FieldIndex("FeatureId"))),
                  static_cast<std::int32_t>(numbers.size() + 1));
        numbers.push_back(std::get<std::int32_t>(records.GetValue(records.FieldIndex("N"))));
    }
    return numbers;
}

std::string RunOgrinfo(const std::string& arguments)
{
    std::string output;
    FILE* pipe = ::popen(("ogrinfo " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    ::pclose(pipe);
    return output;
}

bool HaveOgrinfo()
{
    return std::system("ogrinfo --version > /dev/null 2>&1") == 0;
}

} // namespace

TEST(DataConnection, EveryFieldTypeRoundTripsThroughClosedFiles)
{
    Connected c;
    {
        auto set = c.connection.AddGeoDataset("10-7-Every", moShapeTypePolygon, EveryFieldType(), true, true);
        ASSERT_TRUE(set) << c.connection.LastError();
        MapLayer layer;
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        auto polygon = std::make_shared<Shape>(moShapeTypePolygon);
        polygon->Parts().push_back({{0, 0, 1, 10}, {0, 4, 2, 20}, {4, 4, 3, 30}, {4, 0, 4, 40}});
        records->AddNew();
        records->SetValue(records->FieldIndex("LongF"), std::int32_t{-99999});
        records->SetValue(records->FieldIndex("DoubleF"), 12.125);
        records->SetValue(records->FieldIndex("DateF"), std::string("2024-02-29"));
        records->SetValue(records->FieldIndex("TextF"), std::string("Grès – fault"));
        records->SetValue(records->FieldIndex("BoolF"), true);
        records->SetValue(records->FieldIndex("Shape"), polygon);
        records->Update();
        records->AddNew();
        records->SetValue(records->FieldIndex("LongF"), std::int32_t{42});
        records->SetValue(records->FieldIndex("DateF"), std::string("00000000"));
        records->SetValue(records->FieldIndex("BoolF"), false);
        records->Update();
        records->StopEditing();
    }
    // Everything released: the next find opens the files again.
    auto set = c.connection.FindGeoDataset("10-7-Every");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->ShapeType(), moShapeTypePolygon);
    EXPECT_TRUE(set->HasZ());
    EXPECT_TRUE(set->HasMeasure());
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    const TableDesc& table = records->GetTableDesc();
    ASSERT_EQ(table.FieldCount(), 5);
    const long types[] = {moLong, moDouble, moDate, moString, moBoolean};
    for (long i = 0; i < 5; ++i) {
        EXPECT_EQ(table.Field(i).name, EveryFieldType().Field(i).name);
        EXPECT_EQ(table.Field(i).type, types[i]) << table.Field(i).name;
    }
    EXPECT_EQ(table.Field(1).scale, 6);
    EXPECT_EQ(table.Field(3).length, 40);
    ASSERT_EQ(records->Count(), 2);

    records->MoveFirst();
    EXPECT_EQ(std::get<std::int32_t>(records->GetValue(0)), -99999);
    EXPECT_DOUBLE_EQ(std::get<double>(records->GetValue(1)), 12.125);
    EXPECT_EQ(std::get<std::string>(records->GetValue(2)), "2024-02-29");
    EXPECT_EQ(std::get<std::string>(records->GetValue(3)), "Grès – fault");
    EXPECT_EQ(std::get<bool>(records->GetValue(4)), true);
    auto shape = std::get<std::shared_ptr<Shape>>(records->GetValue(records->FieldIndex("SHAPE")));
    ASSERT_EQ(shape->Parts().size(), 1u);
    ASSERT_EQ(shape->Parts()[0].size(), 4u);   // ring back without its closing vertex
    EXPECT_DOUBLE_EQ(shape->Area(), 16.0);
    double zSum = 0, mSum = 0;
    for (const Point& p : shape->Parts()[0]) {
        zSum += p.z;
        mSum += p.m;
    }
    EXPECT_DOUBLE_EQ(zSum, 10.0);
    EXPECT_DOUBLE_EQ(mSum, 100.0);

    records->MoveNext();
    EXPECT_EQ(std::get<std::int32_t>(records->GetValue(0)), 42);
    EXPECT_DOUBLE_EQ(std::get<double>(records->GetValue(1)), -99999.0);   // never written: missing
    EXPECT_EQ(std::get<std::string>(records->GetValue(2)), "");             // the empty date
    EXPECT_EQ(std::get<bool>(records->GetValue(4)), false);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(records->GetValue(records->FieldIndex("Shape"))));
    records->MoveNext();
    EXPECT_TRUE(records->IsEOF());
}

TEST(DataConnection, FilesAreReadByOgrinfoWithTheSameValues)
{
    if (!HaveOgrinfo())
        GTEST_SKIP() << "ogrinfo is not installed";
    Connected c;
    {
        auto set = c.connection.AddGeoDataset("Wells", moShapeTypePoint, EveryFieldType(), false, false);
        ASSERT_TRUE(set);
        MapLayer layer;
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        records->AddNew();
        records->SetValue(0, std::int32_t{-99999});
        records->SetValue(1, 2.5);
        records->SetValue(2, std::string("2023-12-31"));
        records->SetValue(3, std::string("Well A"));
        records->SetValue(4, true);
        records->SetValue(records->FieldIndex("Shape"), PointShape(100.5, 200.25));
        records->Update();
        records->StopEditing();
    }
    const std::string output = RunOgrinfo("-ro -al \"" + (c.folder / "Wells.shp") + "\"");
    EXPECT_NE(output.find("Feature Count: 1"), std::string::npos) << output;
    EXPECT_NE(output.find("Geometry: Point"), std::string::npos) << output;
    EXPECT_NE(output.find("LongF (Integer") , std::string::npos) << output;
    EXPECT_NE(output.find("DoubleF (Real) = 2.5"), std::string::npos) << output;
    EXPECT_NE(output.find("DateF (Date) = 2023/12/31"), std::string::npos) << output;
    EXPECT_NE(output.find("TextF (String) = Well A"), std::string::npos) << output;
    EXPECT_NE(output.find("BoolF (String) = T"), std::string::npos) << output;
    EXPECT_NE(output.find("= -99999"), std::string::npos) << output;
    EXPECT_NE(output.find("POINT (100.5 200.25)"), std::string::npos) << output;
}

TEST(DataConnection, RefusesExistingSetsAndNamesOutsideTheFolder)
{
    Connected c;
    ASSERT_TRUE(MakeNumbered(c.connection, "10-7-Fault", 1));
    EXPECT_FALSE(c.connection.AddGeoDataset("10-7-Fault", moShapeTypePoint, TableDesc(), false, false));
    EXPECT_NE(c.connection.LastError().find("already exists"), std::string::npos);
    EXPECT_FALSE(c.connection.AddGeoDataset("../escape", moShapeTypePoint, TableDesc(), false, false));
    EXPECT_FALSE(c.connection.FindGeoDataset("../10-7-Fault"));
    EXPECT_FALSE(c.connection.FindGeoDataset("missing"));

    DataConnection closed;
    closed.SetDatabase(c.folder.String());
    EXPECT_FALSE(closed.FindGeoDataset("10-7-Fault"));
    closed.SetDatabase((c.folder / "no-such-folder"));
    EXPECT_FALSE(closed.Connect());
}

TEST(DataConnection, DeleteGeoDatasetLeavesOtherGroupsAlone)
{
    Connected c;
    MakeNumbered(c.connection, "10-7-Fault", 1);
    MakeNumbered(c.connection, "10-7-Faults", 1);
    EXPECT_TRUE(c.connection.DeleteGeoDataset("10-7-Fault"));
    EXPECT_FALSE(std::filesystem::exists((c.folder / "10-7-Fault.shp")));
    EXPECT_FALSE(std::filesystem::exists((c.folder / "10-7-Fault.dbf")));
    EXPECT_TRUE(std::filesystem::exists((c.folder / "10-7-Faults.dbf")));
    EXPECT_EQ(c.connection.GeoDatasetNames(), std::vector<std::string>{"10-7-Faults"});
}

TEST(Recordset, DeletedRecordsKeepPositionsUntilStopEditingThenLaterOnesMoveUp)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Six", 6);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    ASSERT_EQ(records->Count(), 6);

    // The deletion walk: edit, then walk positions 1..n deleting 3 and 5.
    records->MoveFirst();
    records->Edit();
    const long n = records->Count();
    for (long r = 1; r <= n; ++r, records->MoveNext()) {
        ASSERT_FALSE(records->IsEOF());
        EXPECT_EQ(records->Position(), r);   // positions do not shift during the walk
        if (r == 3 || r == 5)
            records->Delete();
    }
    EXPECT_TRUE(records->IsEOF());
    EXPECT_EQ(records->Count(), 4);
    records->StopEditing();

    auto fresh = layer.Records();
    EXPECT_EQ(NumbersByPosition(*fresh), (std::vector<int>{1, 2, 4, 6}));
    EXPECT_EQ(NumbersByPosition(*records), (std::vector<int>{1, 2, 4, 6}));

    // The packing is in the files: reopened, the set has four records at 1..4.
    records.reset();
    fresh.reset();
    layer.SetGeoDataset(nullptr);
    set.reset();
    auto reopened = c.connection.FindGeoDataset("Six");
    layer.SetGeoDataset(reopened);
    EXPECT_EQ(NumbersByPosition(*layer.Records()), (std::vector<int>{1, 2, 4, 6}));
}

TEST(Recordset, EditUpdateAndCancelKeepPositionsAndAppendsTakeTheNextOne)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Three", 3);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    records->MoveFirst();
    records->MoveNext();
    records->Edit();
    records->SetValue(records->FieldIndex("N"), std::int32_t{20});
    // A larger shape than before still keeps the record's position.
    auto line = std::make_shared<Shape>(Shape::MakePoint(50, 60));
    records->SetValue(records->FieldIndex("Shape"), line);
    records->Update();
    records->MoveNext();
    records->Edit();
    records->SetValue(records->FieldIndex("N"), std::int32_t{99});
    records->CancelUpdate();
    EXPECT_EQ(std::get<std::int32_t>(records->GetValue(records->FieldIndex("N"))), 3);
    records->AddNew();
    records->SetValue(records->FieldIndex("N"), std::int32_t{4});
    records->Update();
    EXPECT_EQ(records->Position(), 4);
    records->StopEditing();
    EXPECT_EQ(NumbersByPosition(*layer.Records()), (std::vector<int>{1, 20, 3, 4}));
    EXPECT_EQ(records->Count(), 4);
}

TEST(Recordset, WritesNeedEditAndAReadOnlySetRefusesThem)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Ro", 2);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    records->MoveFirst();
    EXPECT_THROW(records->SetValue(0, std::int32_t{1}), Error);
    records->Edit();
    EXPECT_THROW(records->SetValue(0, std::string("not a number")), Error);
    EXPECT_THROW(records->SetValue(records->FieldIndex("FeatureId"), std::int32_t{1}), Error);
    EXPECT_EQ(records->FieldIndex("NoSuchField"), -1);
    records->CancelUpdate();
    records.reset();
    layer.SetGeoDataset(nullptr);
    set.reset();

    for (const char* extension : {".shp", ".shx", ".dbf"})
        std::filesystem::permissions((c.folder / std::string("Ro") + extension), std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::replace);
    auto readOnly = c.connection.FindGeoDataset("Ro");
    ASSERT_TRUE(readOnly);
    layer.SetGeoDataset(readOnly);
    auto walk = layer.Records();
    EXPECT_FALSE(walk->Updatable());
    walk->MoveFirst();
    EXPECT_THROW(walk->Edit(), Error);
    EXPECT_THROW(walk->AddNew(), Error);
    EXPECT_THROW(walk->Delete(), Error);
    EXPECT_EQ(NumbersByPosition(*walk), (std::vector<int>{1, 2}));
}

TEST(MapLayer, ExpressionSearchesSelectByAttributesAndKeepPositions)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Expr", 6);
    MapLayer layer;
    layer.SetGeoDataset(set);
    {
        auto records = layer.Records();
        records->MoveFirst();
        records->MoveNext();
        records->Edit();
        records->SetValue(records->FieldIndex("V"), -99999.0);
        records->Update();
        records->StopEditing();
    }
    struct Case { const char* expression; std::vector<long> positions; };
    const Case cases[] = {
        {"N = 5", {5}},
        {"V < -99999 OR V > -99999", {1, 3, 4, 5, 6}},
        {"N >= 2 AND N <= 3", {2, 3}},
        {"", {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& test : cases) {
        auto found = layer.SearchExpression(test.expression);
        std::vector<long> positions;
        for (found->MoveFirst(); !found->IsEOF(); found->MoveNext())
            positions.push_back(std::get<std::int32_t>(found->GetValue(found->FieldIndex("FeatureId"))));
        EXPECT_EQ(positions, test.positions) << test.expression;
        EXPECT_EQ(found->Count(), static_cast<long>(test.positions.size()));
    }
    EXPECT_THROW(layer.SearchExpression("N = = 2"), Error);
}

TEST(MapLayer, ShapeAndDistanceSearchesUseTheExactGeometry)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Spatial", 6);   // points (i, i), i = 1..6
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto count = [](const std::shared_ptr<Recordset>& records) { return records->Count(); };

    Shape square(moShapeTypePolygon);
    square.Parts().push_back({{1.5, 1.5}, {4.5, 1.5}, {4.5, 4.5}, {1.5, 4.5}});
    EXPECT_EQ(count(layer.SearchShape(square, moEdgeTouchOrAreaIntersect, "")), 3);   // 2, 3, 4
    EXPECT_EQ(count(layer.SearchShape(square, moAreaIntersect, "N <> 3")), 2);
    // A triangle whose box holds points 2 and 3 but whose area holds only 2.
    Shape triangle(moShapeTypePolygon);
    triangle.Parts().push_back({{1.5, 1.5}, {3.5, 1.5}, {1.5, 3.5}});
    EXPECT_EQ(count(layer.SearchShape(triangle, moEdgeTouchOrAreaIntersect, "")), 1);

    const Shape origin = Shape::MakePoint(0, 0);
    EXPECT_EQ(count(layer.SearchByDistance(origin, 2.9, "")), 2);   // sqrt(2), sqrt(8)
    EXPECT_EQ(count(layer.SearchByDistance(origin, 2.9, "N = 2")), 1);
    Shape line(moShapeTypeLine);
    line.Parts().push_back({{0, 6}, {6, 6}});
    EXPECT_EQ(count(layer.SearchByDistance(line, 1.0, "")), 2);   // (5, 5) and (6, 6)

    layer.SetFilterShape(square);
    layer.SetFilterOperator(moEdgeTouchOrAreaIntersect);
    EXPECT_EQ(layer.Records()->Count(), 3);
    EXPECT_EQ(count(layer.SearchExpression("N > 3")), 1);
}

TEST(MapLayer, BuildIndexOverManyRecordsIsCompactAndFindsWhatAScanFinds)
{
    Connected c;
    TableDesc table;
    table.Add({"N", moLong, 10, 0, 0});
    auto set = c.connection.AddGeoDataset("Grid", moShapeTypePoint, table, false, false);
    MapLayer layer;
    layer.SetGeoDataset(set);
    // 4,000 points on a grid of 100 by 40 cells of 10 units.
    constexpr int kColumns = 100, kRows = 40;
    auto records = layer.Records();
    for (int i = 0; i < kColumns * kRows; ++i) {
        records->AddNew();
        records->SetValue(records->FieldIndex("N"), std::int32_t{i});
        records->SetValue(records->FieldIndex("Shape"), PointShape((i % kColumns) * 10.0, (i / kColumns) * 10.0));
        records->Update();
    }
    records->StopEditing();

    ASSERT_TRUE(layer.BuildIndex(false));
    // A tree no deeper than the records need: a few bytes of nodes per record besides its id.
    EXPECT_LT(std::filesystem::file_size((c.folder / "Grid.qix")), 24u * kColumns * kRows);
    struct Case
    {
        Rect area;
        int expected;
    };
    const Case cases[] = {
        {Rect{-5, 395, 995, -5}, kColumns * kRows},   // everything
        {Rect{-5, 5, 5, -5}, 1},                      // the corner point alone
        {Rect{495, 205, 505, 195}, 1},                // a point in the middle
        {Rect{95, 125, 205, 85}, 11 * 4},             // columns 10-20, rows 9-12
        {Rect{1000, 500, 1100, 400}, 0},              // beside the grid
    };
    for (const Case& test : cases)
        EXPECT_EQ(layer.SearchShape(Shape::MakeRectangle(test.area), moEdgeTouchOrAreaIntersect, "")->Count(),
                  test.expected)
            << test.area.left << " " << test.area.top;
}

TEST(Recordset, StatisticsLeaveOutBlanksAndReportNoValuesAsCountZero)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Stats", 4);   // V = 1.5, 3, 4.5, 6
    MapLayer layer;
    layer.SetGeoDataset(set);
    const Statistics all = layer.Records()->CalculateStatistics("V");
    EXPECT_EQ(all.count, 4);
    EXPECT_DOUBLE_EQ(all.minimum, 1.5);
    EXPECT_DOUBLE_EQ(all.maximum, 6.0);
    EXPECT_DOUBLE_EQ(all.sum, 15.0);
    EXPECT_DOUBLE_EQ(all.mean, 3.75);
    EXPECT_NEAR(all.stdDev, 1.9364916731037085, 1e-12);

    const Statistics none = layer.SearchExpression("N > 10")->CalculateStatistics("V");
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.mean, 0.0);
    EXPECT_EQ(layer.Records()->CalculateStatistics("FeatureId").maximum, 4.0);
    EXPECT_THROW(layer.Records()->CalculateStatistics("Nope"), Error);
}

TEST(MapLayer, BuildIndexMakesAnIndexAndEditsDropIt)
{
    Connected c;
    auto set = MakeNumbered(c.connection, "Idx", 3);
    MapLayer layer;
    layer.SetGeoDataset(set);
    EXPECT_TRUE(layer.BuildIndex(false));
    EXPECT_TRUE(std::filesystem::exists((c.folder / "Idx.qix")));
    auto records = layer.Records();
    records->MoveFirst();
    records->Delete();
    records->StopEditing();
    EXPECT_FALSE(std::filesystem::exists((c.folder / "Idx.qix")));
    EXPECT_TRUE(layer.BuildIndex(true));
    EXPECT_EQ(layer.SearchShape(Shape::MakeRectangle(Rect{0, 10, 10, 0}), moEdgeTouchOrAreaIntersect, "")->Count(), 2);

    Rect extent = layer.Extent();
    EXPECT_DOUBLE_EQ(extent.left, 2.0);   // the deleted first point no longer counts
    EXPECT_DOUBLE_EQ(extent.top, 3.0);
}

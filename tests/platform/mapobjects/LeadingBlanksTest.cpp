// Text values that start with blanks: only trailing blanks pad a dBASE text field, so the
// leading ones are part of the value and survive reading and rewriting a record.
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapLayer.h"
#include "platform/mapobjects/ShapeStore.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace mo;

namespace {

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Statuses(DataConnection& connection, const char* name)
{
    MapLayer layer;
    layer.SetGeoDataset(connection.FindGeoDataset(name));
    auto records = layer.Records();
    std::vector<std::string> statuses;
    for (records->MoveFirst(); !records->IsEOF(); records->MoveNext())
        statuses.push_back(std::get<std::string>(records->GetValue(records->FieldIndex("STATUS"))));
    return statuses;
}

} // namespace

TEST(Recordset, LeadingBlanksOfTextsAreKeptThroughReadsAndRewrites)
{
    ScopedTempFolder folder;
    DataConnection connection;
    connection.SetDatabase(folder.String());
    connection.Connect();
    TableDesc table;
    table.Add({"N", moLong, 10, 0, 0});
    table.Add({"STATUS", moString, 0, 12, 0});
    const std::vector<std::string> written{" OIL", "GAS", "  U  ", "   "};
    {
        auto set = connection.AddGeoDataset("Wells", moShapeTypePoint, table, false, false);
        ASSERT_TRUE(set);
        MapLayer layer;
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        for (size_t i = 0; i < written.size(); ++i) {
            records->AddNew();
            records->SetValue(records->FieldIndex("N"), static_cast<std::int32_t>(i + 1));
            records->SetValue(records->FieldIndex("STATUS"), written[i]);
            records->SetValue(records->FieldIndex("Shape"),
                              std::make_shared<Shape>(Shape::MakePoint(static_cast<double>(i), 0.0)));
            records->Update();
        }
        records->StopEditing();
    }
    const std::string dbf = FileBytes(folder / "Wells.dbf");
    ASSERT_NE(dbf.find(" OIL        "), std::string::npos) << "the table holds the value as written";

    // Trailing blanks are padding; a value of blanks only is empty.
    const std::vector<std::string> expected{" OIL", "GAS", "  U", ""};
    EXPECT_EQ(Statuses(connection, "Wells"), expected);

    // Rewriting the record for another field keeps the blank in the table.
    {
        MapLayer layer;
        layer.SetGeoDataset(connection.FindGeoDataset("Wells"));
        auto records = layer.Records();
        records->MoveFirst();
        records->Edit();
        records->SetValue(records->FieldIndex("N"), std::int32_t{10});
        records->Update();
        records->StopEditing();
    }
    EXPECT_NE(FileBytes(folder / "Wells.dbf").find(" OIL        "), std::string::npos);
    EXPECT_EQ(Statuses(connection, "Wells"), expected);
}

// A value the user changed reads back as changed, even while the driver still holds the
// record in its buffer and the table's bytes are those of before; and the walk after it sees
// every record as it is now.
TEST(Recordset, ChangedTextsReadBackAsWrittenWhileTheDriverHoldsTheRecord)
{
    ScopedTempFolder folder;
    DataConnection connection;
    connection.SetDatabase(folder.String());
    connection.Connect();
    TableDesc table;
    table.Add({"STATUS", moString, 0, 12, 0});
    auto set = connection.AddGeoDataset("Wells", moShapeTypePoint, table, false, false);
    ASSERT_TRUE(set);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto records = layer.Records();
    for (const char* status : {" OIL", " GAS", "DRY"}) {
        records->AddNew();
        records->SetValue(records->FieldIndex("STATUS"), std::string(status));
        records->SetValue(records->FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(1.0, 2.0)));
        records->Update();
    }
    records->StopEditing();

    auto edit = layer.Records();
    edit->MoveFirst();
    EXPECT_EQ(std::get<std::string>(edit->GetValue(edit->FieldIndex("STATUS"))), " OIL");
    edit->Edit();
    edit->SetValue(edit->FieldIndex("STATUS"), std::string("OIL"));
    edit->Update();
    EXPECT_EQ(std::get<std::string>(edit->GetValue(edit->FieldIndex("STATUS"))), "OIL");
    edit->MoveNext();
    edit->Edit();
    edit->SetValue(edit->FieldIndex("STATUS"), std::string("  GAS"));
    edit->Update();
    edit->MoveFirst();
    EXPECT_EQ(std::get<std::string>(edit->GetValue(edit->FieldIndex("STATUS"))), "OIL");
    edit->StopEditing();
    EXPECT_EQ(Statuses(connection, "Wells"), (std::vector<std::string>{"OIL", "  GAS", "DRY"}));
}

// A table the blanks reader cannot open is not tried again at every read: a table put at its
// place afterwards is not read until the set is opened anew.
TEST(Recordset, ATableThatCannotBeOpenedForTheBlanksIsNotRetriedAtEveryRead)
{
    ScopedTempFolder folder;
    DataConnection connection;
    connection.SetDatabase(folder.String());
    connection.Connect();
    TableDesc table;
    table.Add({"STATUS", moString, 0, 12, 0});
    for (const auto& [name, second] : {std::pair<const char*, const char*>{"Wells", "GAS"}, {"Other", "  GAS"}}) {
        auto set = connection.AddGeoDataset(name, moShapeTypePoint, table, false, false);
        ASSERT_TRUE(set);
        MapLayer layer;
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        for (const char* status : {"OIL", second}) {
            records->AddNew();
            records->SetValue(records->FieldIndex("STATUS"), std::string(status));
            records->SetValue(records->FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(1.0, 2.0)));
            records->Update();
        }
        records->StopEditing();
    }
    std::shared_ptr<detail::ShapeStore> store = detail::ShapeStore::Open(folder.String(), "Wells");
    ASSERT_TRUE(store);
    const int status = store->Definition()->GetFieldIndex("STATUS");
    ASSERT_GE(status, 0);
    // The driver keeps its own handle on the table; the blanks reader finds no file.
    std::filesystem::rename(folder / "Wells.dbf", folder / "Away.dbf");
    std::unique_ptr<OGRFeature> first = store->Read(0, false);
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->GetFieldAsString(status), "OIL");
    // A table with a leading blank in the second record now stands in the set's place.
    std::filesystem::copy_file(folder / "Other.dbf", folder / "Wells.dbf");
    std::unique_ptr<OGRFeature> second = store->Read(1, false);
    ASSERT_TRUE(second);
    EXPECT_STREQ(second->GetFieldAsString(status), "GAS") << "the blanks reader opened the table again";
}

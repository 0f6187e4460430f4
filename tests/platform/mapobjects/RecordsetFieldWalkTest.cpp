// Walks that read fields only take them from the table's bytes without the driver: every value
// must be the one the driver gives, whatever the table holds.
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapLayer.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace recordset_field_walk_test {

using namespace mo;

namespace {

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts text, blank-padded to the field's width, into a field of a record of a dBASE table.
void PatchField(const std::string& path, int record, const std::string& field, const std::string& text)
{
    std::string bytes = FileBytes(path);
    ASSERT_GE(bytes.size(), 32u);
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const size_t headerLength = byteAt(8) | (byteAt(9) << 8);
    const size_t recordLength = byteAt(10) | (byteAt(11) << 8);
    size_t offset = 1;
    for (size_t descriptor = 32; descriptor + 32 <= headerLength && bytes[descriptor] != '\r'; descriptor += 32) {
        const std::string name(bytes.data() + descriptor, strnlen(bytes.data() + descriptor, 11));
        const size_t width = byteAt(descriptor + 16);
        if (name == field) {
            ASSERT_LE(text.size(), width);
            const size_t at = headerLength + static_cast<size_t>(record) * recordLength + offset;
            ASSERT_LE(at + width, bytes.size());
            bytes.replace(at, width, text + std::string(width - text.size(), ' '));
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            return;
        }
        offset += width;
    }
    FAIL() << "no field " << field;
}

// Every table value of every record; with shapes, the shape of each record is asked for
// first, which makes the walk read whole records through the driver.
std::vector<std::vector<Value>> Walk(DataConnection& connection, bool withShapes)
{
    MapLayer layer;
    layer.SetGeoDataset(connection.FindGeoDataset("Wells"));
    auto records = layer.Records();
    const long fields = static_cast<long>(records->GetTableDesc().FieldCount());
    const long shape = records->FieldIndex("Shape");
    std::vector<std::vector<Value>> rows;
    for (records->MoveFirst(); !records->IsEOF(); records->MoveNext()) {
        if (withShapes)
            records->GetValue(shape);
        std::vector<Value> row;
        for (long i = 0; i < fields; ++i)
            row.push_back(records->GetValue(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

TEST(Recordset, FieldWalkReadsWhatTheDriverReads)
{
    ScopedTempFolder folder;
    {
        DataConnection connection;
        connection.SetDatabase(folder.String());
        connection.Connect();
        TableDesc table;
        table.Add({"SHORT", moLong, 9, 0, 0});   // read as 32-bit integers
        table.Add({"LONG", moLong, 12, 0, 0});   // read as 64-bit integers
        table.Add({"VALUE", moDouble, 18, 0, 6});
        table.Add({"NAME", moString, 0, 12, 0});
        table.Add({"SPUD", moDate, 0, 8, 0});
        table.Add({"LIVE", moBoolean, 0, 0, 0});
        auto set = connection.AddGeoDataset("Wells", moShapeTypePoint, table, false, false);
        ASSERT_TRUE(set);
        MapLayer layer;
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        for (int i = 0; i < 12; ++i) {
            records->AddNew();
            records->SetValue(0, std::int32_t{i * 7 - 20});
            records->SetValue(1, std::int32_t{i * 100000});
            records->SetValue(2, i * 0.125 - 1.0);
            records->SetValue(3, std::string("Well ") + std::to_string(i));
            records->SetValue(4, std::string("2024-03-0") + std::to_string(1 + i % 9));
            records->SetValue(5, i % 2 == 0);
            records->SetValue(records->FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(i, -i)));
            records->Update();
        }
        records->StopEditing();
    }

    // What other programs leave in tables: blank and overflowed numbers, numbers with signs,
    // exponents or decimals where whole numbers belong, texts with blanks around them, texts
    // of blanks only, texts beyond ASCII and texts cut by a NUL.
    const std::string dbf = folder / "Wells.dbf";
    PatchField(dbf, 0, "SHORT", "");
    PatchField(dbf, 0, "VALUE", "");
    PatchField(dbf, 0, "NAME", "");
    PatchField(dbf, 1, "SHORT", "*********");
    PatchField(dbf, 1, "VALUE", "******************");
    PatchField(dbf, 1, "NAME", "  Two sides");
    PatchField(dbf, 2, "SHORT", "+42");
    PatchField(dbf, 2, "LONG", "12.5");
    PatchField(dbf, 2, "VALUE", "1.5e3");
    PatchField(dbf, 2, "NAME", "   ");
    PatchField(dbf, 3, "SHORT", "   -0");
    PatchField(dbf, 3, "LONG", "99999999999");
    PatchField(dbf, 3, "VALUE", "  -.5");
    PatchField(dbf, 3, "NAME", "Caf\xC3\xA9");
    PatchField(dbf, 4, "LONG", "-2147483649");
    PatchField(dbf, 4, "VALUE", "7.");
    PatchField(dbf, 4, "NAME", std::string("Cut\0off", 7));
    PatchField(dbf, 5, "SHORT", "12a");
    PatchField(dbf, 5, "VALUE", "0.1");
    PatchField(dbf, 5, "SPUD", "");
    PatchField(dbf, 5, "LIVE", "?");
    PatchField(dbf, 6, "VALUE", "-123456.000001");

    DataConnection connection;
    connection.SetDatabase(folder.String());
    connection.Connect();
    const auto fieldsOnly = Walk(connection, false);
    const auto throughDriver = Walk(connection, true);
    ASSERT_EQ(fieldsOnly.size(), 12u);
    ASSERT_EQ(throughDriver.size(), 12u);
    for (size_t row = 0; row < fieldsOnly.size(); ++row)
        for (size_t field = 0; field < fieldsOnly[row].size(); ++field)
            EXPECT_TRUE(fieldsOnly[row][field] == throughDriver[row][field]) << "record " << row << ", field " << field;

    // Values the walk must give whatever path reads them.
    EXPECT_EQ(std::get<std::int32_t>(fieldsOnly[0][0]), -99999);
    EXPECT_EQ(std::get<double>(fieldsOnly[0][2]), -99999.0);
    EXPECT_EQ(std::get<std::string>(fieldsOnly[1][3]), "  Two sides");
    EXPECT_EQ(std::get<std::string>(fieldsOnly[2][3]), "");
    EXPECT_EQ(std::get<double>(fieldsOnly[3][1]), 99999999999.0);
    EXPECT_EQ(std::get<double>(fieldsOnly[3][2]), -0.5);
    EXPECT_EQ(std::get<std::string>(fieldsOnly[4][3]), "Cut");
    EXPECT_EQ(std::get<double>(fieldsOnly[5][2]), 0.1);
    EXPECT_EQ(std::get<std::int32_t>(fieldsOnly[7][0]), 29);
    EXPECT_EQ(std::get<std::string>(fieldsOnly[11][3]), "Well 11");
}

// A record changed through one record set reads back changed through a field walk of another
// over the same set, before the change is flushed and after it.
TEST(Recordset, FieldWalkSeesRecordsAnotherRecordSetChanged)
{
    ScopedTempFolder folder;
    DataConnection connection;
    connection.SetDatabase(folder.String());
    connection.Connect();
    TableDesc table;
    table.Add({"N", moLong, 9, 0, 0});
    table.Add({"NAME", moString, 0, 12, 0});
    auto set = connection.AddGeoDataset("Wells", moShapeTypePoint, table, false, false);
    ASSERT_TRUE(set);
    MapLayer layer;
    layer.SetGeoDataset(set);
    auto writer = layer.Records();
    writer->SetAutoFlush(false);
    for (int i = 0; i < 3; ++i) {
        writer->AddNew();
        writer->SetValue(0, std::int32_t{i});
        writer->SetValue(1, std::string("Old"));
        writer->SetValue(writer->FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(i, i)));
        writer->Update();
    }
    auto reader = layer.Records();
    reader->MoveFirst();
    EXPECT_EQ(std::get<std::string>(reader->GetValue(1)), "Old");

    writer->MoveFirst();
    writer->MoveNext();
    writer->Edit();
    writer->SetValue(0, std::int32_t{41});
    writer->SetValue(1, std::string(" New"));
    writer->Update();
    reader->MoveNext();
    EXPECT_EQ(std::get<std::int32_t>(reader->GetValue(0)), 41);
    EXPECT_EQ(std::get<std::string>(reader->GetValue(1)), " New");

    // A record added after the walk began is read at its end.
    writer->AddNew();
    writer->SetValue(0, std::int32_t{7});
    writer->SetValue(1, std::string("Added"));
    writer->SetValue(writer->FieldIndex("Shape"), std::make_shared<Shape>(Shape::MakePoint(9, 9)));
    writer->Update();
    reader->MoveNext();
    reader->MoveNext();
    ASSERT_FALSE(reader->IsEOF());
    EXPECT_EQ(std::get<std::string>(reader->GetValue(1)), "Added");
    writer->StopEditing();
    reader->MoveNext();
    EXPECT_TRUE(reader->IsEOF());
}

} // namespace recordset_field_walk_test

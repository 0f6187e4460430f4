/*
 * Two table descriptions, a base and an own one, are flattened into one DBF schema, one row is
 * written through the fast writer, and the ordinary reader reads it back. Field numbers run on
 * across the two: 0 and 1 belong to the base, 2 to 4 to the own table, alike in schema, row and
 * record.
 */
#include "formats/TableDescList.h"

#include "formats/DBFRecord.h"
#include "formats/FastDBFFile.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/entivel/TableXchg.h"
#include "ShapeFixtures.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace fixtures;

TEST(CTableDescList, SchemaAndRowsOfTheEntityLibraryAreAppended)
{
    auto* base = new CTableDesc("Base");
    base->AddField(CFieldDesc("UniqueId", 3, 10));
    base->AddField(CFieldDesc("", "Depth Below Sea", 5, 12, 2));
    auto* own = new CTableDesc("Well");
    own->AddField(CFieldDesc("Name", 8, 16));
    own->AddField(CFieldDesc("Spud", 7, 8));
    own->AddField(CFieldDesc("Active", 11, 1));
    CTableDescList tables;
    tables.AddTail(base);
    tables.AddTail(own);

    const DbfSchema schema = DbfSchemaFromTables(tables);
    ASSERT_EQ(5u, schema.size());
    EXPECT_EQ(CString("Depth Below Sea"), schema[1].altName);
    EXPECT_EQ(7, schema[3].type);

    TempDir dir;
    // The file starts without fields; the five columns come from the schema given to the writer.
    WriteAll(dir.file("t.dbf"), EmptyTable({}));
    {
        CFastDBFFile writer(dir.path().c_str(), "t", &schema);
        CTableXchg row(base, own);
        row.SetFieldData(0, 42L);
        row.SetFieldData(2, "Alpha 1");
        row.SetFieldDataFromStr(3, "2024-01-31");
        row.SetFieldData(4, true);
        // The depth stays without value: a missing number.
        CTableXchgValues values(row);
        ASSERT_TRUE(writer.AppendRecord(&values)) << writer.GetLastError().GetString();
    }
    CDBFFile table(dir.path().c_str(), "t");
    ASSERT_TRUE(table.OpenRead(true, true));
    // DBF field names hold ten characters, so "Depth Below Sea" is found as "Depth Belo".
    EXPECT_EQ(1, table.FieldIndex("Depth Belo"));
    CDBFRecord record(&table);
    ASSERT_TRUE(table.ReadRecord(1, record));
    EXPECT_EQ(CString("42"), record[0]);
    double depth = 0;
    EXPECT_TRUE(record.GetDouble("Depth Belo", &depth));
    EXPECT_EQ(static_cast<double>(FLT_MAX), depth);
    EXPECT_EQ(CString("Alpha 1"), record[2]);
    EXPECT_EQ(CString("20240131"), record[3]);
    EXPECT_EQ(CString("Y"), record[4]);

    // Deleted last, because row was built from these two descriptions.
    tables.RemoveAndDeleteAll();
    EXPECT_EQ(0, tables.GetCount());
}

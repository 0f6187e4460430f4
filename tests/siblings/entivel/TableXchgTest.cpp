/*
 * Checks a table description, which is an ordered list of fields, and the rows that get their
 * layout from one or more such descriptions. Lookups go by name to an index, and values pass
 * through conversion between the stored form and the form the caller asks for. Row calls answer by
 * sign: positive for success, zero for a field that does not exist, negative for a null or a
 * refused value. A row keeps the layout it had when it was made, so the order of edits to a table
 * and row constructions matters.
 */
#include "siblings/entivel/TableXchg.h"

#include <gtest/gtest.h>

namespace {

// The order of the AddField calls fixes the indexes the tests rely on: Count 0, Depth 1, Spud 2,
// Name 3, Deviated 4. Only Depth and Spud have a long name that differs from the column name.
CTableDesc MakeTable()
{
    CTableDesc table("T");
    table.AddField(new CFieldDesc("Count", mpFieldLong, 10));
    table.AddField(new CFieldDesc("Depth", "Total Depth", mpFieldDouble, 19, 3));
    table.AddField(new CFieldDesc("Spud", "Spud Date", mpFieldDate, 8));
    table.AddField(new CFieldDesc("Name", mpFieldString, 40));
    table.AddField(new CFieldDesc("Deviated", mpFieldBoolean, 1));
    return table;
}

} // namespace

TEST(CTableDesc, GetFieldIndexFindsColumnAndLongNamesAndMissesGiveMinusOne)
{
    CTableDesc table = MakeTable();
    EXPECT_EQ(table.GetFieldIndex("Count"), 0);
    EXPECT_EQ(table.GetFieldIndex("DEPTH"), 1);
    EXPECT_EQ(table.GetFieldIndex("total depth"), 1);
    EXPECT_EQ(table.GetFieldIndex("Nope"), -1);
    EXPECT_EQ(table.GetFieldIndex(""), -1);
    EXPECT_EQ(table.GetFieldIndex(nullptr), -1);
    // Five fields give the indexes 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(table.GetField(5), nullptr);
    EXPECT_EQ(table.GetFieldName(1, 1), CString("Total Depth"));
    EXPECT_EQ(table.GetFieldName(0, 1), CString("Count"));   // no long name: the column name
}

TEST(CTableDesc, ColumnNameWinsOverAnotherFieldsLongName)
{
    CTableDesc table("T");
    table.AddField(new CFieldDesc("A", "Depth", mpFieldLong, 10, 0));
    table.AddField(new CFieldDesc("Depth", mpFieldDouble, 10, 0));
    // Field 0 has "Depth" as its long name and field 1 has it as its column name. A single pass
    // that tested both names of each field would stop at 0, so column names must be searched
    // first.
    EXPECT_EQ(table.GetFieldIndex("Depth"), 1);
}

TEST(CTableDesc, CopyIsDeepAndComparesEqual)
{
    CTableDesc table = MakeTable();
    CTableDesc copy(table);
    EXPECT_EQ(copy, table);
    // If the copy shared its field objects with the original, this change from 10 to 11 would show
    // in both tables and they would still compare equal.
    copy.GetField(0)->SetWidth(11);
    EXPECT_NE(copy, table);
    EXPECT_EQ(table.GetField(0)->GetWidth(), 10);
}

TEST(CTableXchg, ResultsArePositiveZeroOrNegative)
{
    CTableDesc table = MakeTable();
    CTableXchg row(&table);
    LONG count = 42;
    EXPECT_LT(row.GetFieldData("Count", count), 0) << "a new row holds no values";
    EXPECT_EQ(count, 42) << "null leaves the out argument alone";
    EXPECT_EQ(row.GetFieldData("Missing", count), 0);
    EXPECT_EQ(row.SetFieldData("Missing", 1), 0);
    EXPECT_GT(row.SetFieldData("Count", 7), 0);
    EXPECT_GT(row.GetFieldData("Count", count), 0);
    EXPECT_EQ(count, 7);
    EXPECT_GT(row.SetFieldNonval("Count"), 0);
    EXPECT_LT(row.GetFieldData("Count", count), 0);
    EXPECT_EQ(row.SetFieldNonval("Missing"), 0);
}

TEST(CTableXchg, ConvertsBetweenForms)
{
    CTableDesc table = MakeTable();
    CTableXchg row(&table);
    ASSERT_GT(row.SetFieldData("Total Depth", 1234.5678), 0);
    CString text;
    ASSERT_GT(row.GetFieldDataAsStr("Depth", text), 0);
    // Depth has 3 decimals, so 1234.5678 is rounded to 1234.568 in its text form.
    EXPECT_EQ(text, CString("1234.568"));
    LONG whole = 0;
    EXPECT_GT(row.GetFieldData("Depth", whole), 0);
    // Reading as a whole number cuts the fraction off; rounding would give 1235.
    EXPECT_EQ(whole, 1234);

    ASSERT_GT(row.SetFieldDataFromStr("Spud", "2001-02-03 04:05:06"), 0);
    ASSERT_GT(row.GetFieldDataAsStr("Spud", text), 0);
    EXPECT_EQ(text, CString("2001-02-03 04:05:06"));
    double date = 0;
    ASSERT_GT(row.GetFieldData("Spud", date), 0);
    // The whole part counts days, and 04:05:06 is 14706 of 86400 seconds, or 0.170208. The
    // tolerance of 1e-6 day is less than a tenth of a second.
    EXPECT_NEAR(date, 36925.170208, 1e-6);   // OLE date of that moment

    EXPECT_GT(row.SetFieldDataFromStr("Deviated", "yes"), 0);
    bool deviated = false;
    EXPECT_GT(row.GetFieldData("Deviated", deviated), 0);
    EXPECT_TRUE(deviated);

    ASSERT_GT(row.SetFieldData("Name", "12x"), 0);
    EXPECT_EQ(row.GetFieldData("Name", whole), -2) << "text that is no number cannot be read as one";
}

TEST(CTableXchg, RefusesValuesThatDoNotConvert)
{
    CTableDesc table = MakeTable();
    CTableXchg row(&table);
    struct Case { const char* field; const char* text; };
    // The cases cover text that is not a number, a number above the LONG maximum of 2147483647, a
    // malformed decimal, a day February does not have, and words that are no date or boolean. All
    // use one row, which works because a refused value leaves its field null.
    for (const Case& c : {Case{"Count", "abc"}, Case{"Count", "99999999999"}, Case{"Depth", "1.2.3"},
                          Case{"Spud", "2001-02-30"}, Case{"Spud", "yesterday"}, Case{"Deviated", "maybe"}}) {
        EXPECT_LT(row.SetFieldDataFromStr(c.field, c.text), 0) << c.field << " <- " << c.text;
        EXPECT_TRUE(row.IsFieldNull(c.field)) << c.field;
    }
    EXPECT_LT(row.SetFieldData("Count", 1e12), 0);
    EXPECT_GT(row.SetFieldDataFromStr("Count", ""), 0) << "empty text makes the field null";
    EXPECT_TRUE(row.IsFieldNull("Count"));
}

TEST(CTableXchg, CopiesCompareByValue)
{
    CTableDesc table = MakeTable();
    CTableXchg a(&table);
    a.SetFieldData("Name", "Alpha");
    CTableXchg b(a);
    EXPECT_EQ(a, b);
    b.SetFieldData("Name", "Beta");
    EXPECT_NE(a, b);
    CString name;
    a.GetFieldData("Name", name);
    EXPECT_EQ(name, CString("Alpha"));
}

TEST(CTableXchg, RowsTakeTheFieldsTheirTablesHoldWhenMade)
{
    // Rows made one after another from tables that change in place, at the same address, or
    // from two tables in turn: each row has the fields of its tables at the moment it was made.
    CTableDesc table = MakeTable();
    CTableDesc extra("X");
    extra.AddField(new CFieldDesc("Status", mpFieldString, 12));
    // Made before any edit, so it must go on showing Name and the double type after the table
    // changes below.
    CTableXchg before(&table);
    table.GetField(3)->SetName("WellName");
    table.GetField(1)->SetType(mpFieldLong);
    CTableXchg renamed(&table);
    // The fields of the second table follow those of the first, so Status lands at index 5, after
    // the five of table.
    CTableXchg both(&table, &extra);
    table.AddField(new CFieldDesc("Operator", mpFieldString, 20));
    CTableXchg grown(&table);
    // Removing Count moves the rest down by one: Depth 0, Spud 1, WellName 2, Deviated 3, Operator
    // 4. That is why the shrunk row expects Deviated at 3 and a date at 1.
    table.RemoveField(0);
    CTableXchg shrunk(&table);
    CTableXchg onlyExtra(&extra);

    struct Case
    {
        const char* label;
        const CTableXchg& row;
        int fields;
        const char* name3;    // the column name of the fourth field
        int type1;            // the type of the second field
    } cases[] = {
        {"before", before, 5, "Name", mpFieldDouble},
        {"renamed", renamed, 5, "WellName", mpFieldLong},
        {"both", both, 6, "WellName", mpFieldLong},
        {"grown", grown, 6, "WellName", mpFieldLong},
        {"shrunk", shrunk, 5, "Deviated", mpFieldDate},
        {"only extra", onlyExtra, 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.row.GetFieldCount(), c.fields);
        // The row made from extra alone has one field, so indexes 3 and 1 are out of range there
        // and give an empty name and type 0.
        EXPECT_EQ(c.row.GetFieldName(3, 0), CString(c.name3));
        EXPECT_EQ(c.row.GetFieldType(1), c.type1);
    }
    EXPECT_EQ(both.GetFieldIndex("Status"), 5);
    EXPECT_EQ(grown.GetFieldIndex("Operator"), 5);
    EXPECT_EQ(grown.GetFieldIndex("Status"), -1);
    EXPECT_EQ(onlyExtra.GetFieldIndex("Status"), 0);
    // A row's values belong to it alone, whatever layout it shares.
    CTableXchg again(&extra);
    ASSERT_GT(again.SetFieldData("Status", "Active"), 0);
    CString status;
    EXPECT_LT(onlyExtra.GetFieldData("Status", status), 0);
}

/*
 * Runs SQL against a small SQLite file through CDatabase and CRecordset and checks what comes
 * back. The fixture builds the file with three rows over a writable connection, and its tests then
 * reopen it read-only. Values enter the statements as SqlMarker text, and Column turns a result
 * into one string to compare. Errors arrive as CDBException pointers, which the catching code
 * frees with Delete.
 */
#include "platform/mfc/Database.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {


// Joins the first column of all rows with ';' after each value, so two rows read "O'Brien;Smith;"
// and an empty result is "". A failed Open throws out of here and fails the calling test.
std::string Column(CDatabase& db, const std::string& sql)
{
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, sql.c_str());
    std::string out;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        CString v;
        rs.GetFieldValue(short(0), v);
        out += v.str() + ";";
    }
    return out;
}

class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = m_folder / "t.sqlite";
        // sqlite makes the file only through a read-write open that may create it.
        FILE* f = std::fopen(m_path.c_str(), "wb");
        std::fclose(f);
        CDatabase db;
        db.OpenEx(m_path.c_str(), 0);
        db.ExecuteSQL("CREATE TABLE T (\"Name\" TEXT, \"Code\" TEXT, \"N\" REAL)");
        // The rows are picked for their traps: a quote inside a name, codes that differ just in
        // leading zeros, a NULL number, and a name that would make a filter true for any row if
        // pasted in as SQL.
        for (const char* row : {"('O''Brien', '0012', 1.5)", "('Smith', '12', NULL)", "('x'' OR ''1''=''1', '7', 3)"})
            db.ExecuteSQL((std::string("INSERT INTO T VALUES ") + row).c_str());
    }

    ScopedTempFolder m_folder;
    std::string m_path;
};

} // namespace

TEST_F(DatabaseTest, MarkersBindValuesOfEveryForm)
{
    CDatabase db;
    ASSERT_TRUE(db.OpenEx(m_path.c_str(), CDatabase::openReadOnly));
    struct Case
    {
        std::string where;
        std::string names;
    } cases[] = {
        {"\"Name\" = " + SqlMarker::Value("O'Brien"), "O'Brien;"},
        {"\"Name\" = '" + SqlMarker::Value("Smith") + "'", "Smith;"},     // quoted by a caller
        {"\"Code\" = " + SqlMarker::Value("0012"), "O'Brien;"},           // leading zeros stay text
        {"\"Code\" = " + SqlMarker::Value("12"), "Smith;"},
        {"\"N\" > " + SqlMarker::Value("2"), "x' OR '1'='1;"},             // numbers compare as numbers
        {"\"Name\" = " + SqlMarker::Value("x' OR '1'='1"), "x' OR '1'='1;"},
        {"\"Name\" = " + SqlMarker::Value("' OR 1=1 --"), ""},
        {"\"N\" IS " + SqlMarker::Null(), "Smith;"},
        {"\"Name\" IN (" + SqlMarker::Value("Smith") + "," + SqlMarker::Value("O'Brien") + ")", "O'Brien;Smith;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // ORDER BY 1 fixes the row order, so the IN case gives O'Brien before Smith although its
        // list names Smith first.
        EXPECT_EQ(Column(db, "SELECT \"Name\" FROM T WHERE " + c.where + " ORDER BY 1"), c.names);
    }
}

TEST_F(DatabaseTest, ReadOnlyConnectionRefusesChangesAndForeignStatements)
{
    CDatabase db;
    ASSERT_TRUE(db.OpenEx(("DATABASE=" + m_path + ";").c_str(), CDatabase::openReadOnly));
    EXPECT_FALSE(db.CanUpdate());
    const char* refused[] = {
        "DELETE FROM T",
        "SELECT 1; DELETE FROM T",
        "SELECT \"Name\" FROM T WHERE \"Name\" = ?",   // only markers bind
        "SELECT \"Name\" FROM T WHERE \"Name\" = \x1bvZZ\x1b",
        "SELECT * FROM Missing",
    };
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        CRecordset rs(&db);
        try {
            rs.Open(CRecordset::forwardOnly, sql);
            ADD_FAILURE() << "ran";
        } catch (CDBException* e) {
            EXPECT_FALSE(e->m_strError.IsEmpty());
            e->Delete();
        }
        EXPECT_FALSE(rs.IsOpen());
    }
    // The three rows are still there, so neither DELETE ran, not even the one behind a valid
    // SELECT.
    EXPECT_EQ(Column(db, "SELECT count(*) FROM T"), "3;");
}

TEST_F(DatabaseTest, RecordsetReadsRowsFieldsAndNulls)
{
    CDatabase db;
    db.OpenEx(m_path.c_str(), CDatabase::openReadOnly);
    CRecordset rs(&db);
    // The filter drops the row with code 7, and the sort puts O'Brien (1.5) before Smith (NULL);
    // the checks below rely on that order.
    rs.m_strFilter = "\"Code\" <> " + SqlMarker::Value("7");
    rs.m_strSort = "\"Name\"";
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, "SELECT \"Name\", \"N\" FROM T"));
    EXPECT_EQ(rs.GetODBCFieldCount(), 2);
    EXPECT_EQ(rs.GetFieldName(1), "N");
    CString name, n;
    rs.GetFieldValue(short(0), name);
    rs.GetFieldValue("N", n);
    EXPECT_EQ(name, "O'Brien");
    EXPECT_EQ(n, "1.5");
    EXPECT_FALSE(rs.IsFieldNull());
    rs.MoveNext();
    EXPECT_TRUE(rs.IsFieldNull());
    EXPECT_TRUE(rs.IsFieldNullByIndex(1));
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    // MoveNext past the end throws a heap object by pointer. The inner handler deletes it and
    // throws an int instead, because EXPECT_THROW would drop the pointer unfreed.
    EXPECT_THROW(
        {
            try {
                rs.MoveNext();
            } catch (CDBException* e) {
                e->Delete();
                throw 1;
            }
        },
        int);
    // Requery runs the query again and puts the recordset back on a row, although it stood at the
    // end.
    ASSERT_TRUE(rs.Requery());
    EXPECT_FALSE(rs.IsEOF());
}

TEST(CDatabase, MissingFileIsNotCreated)
{
    ScopedTempFolder folder;
    CDatabase db;
    EXPECT_THROW(
        {
            try {
                db.OpenEx((folder / "none.sqlite").c_str(), CDatabase::openReadOnly);
            } catch (CDBException* e) {
                e->Delete();
                throw 1;
            }
        },
        int);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(folder / "none.sqlite"));
}

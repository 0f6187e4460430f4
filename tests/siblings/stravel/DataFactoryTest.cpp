/*
 * Checks the factory that turns statement numbers and arguments into SQL and opens recordsets on
 * the project database. Most tests set up a small project of twelve wells, format a statement, run
 * it and compare the well ids it selects with a known list. Larger statements are put together
 * from pieces, either by passing one formatted text into another call or by appending conditions.
 * The factory works on the current project, so the project object must be made before the first
 * call and live until the last. A refused statement comes back as an empty text, with the reason
 * in GetLastError.
 */
#include "ProjectFixture.h"

#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/stravel/ORVTemporaryUWITable.h"
#include "siblings/wendrake/ORVSurveyPts.h"
#include "siblings/wendrake/ORVUserDefaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

namespace {

// Has the same sorted, comma-joined form that Ids gives, so the two can be compared directly.
const char* kAll = "W01,W02,W03,W04,W05,W06,W07,W08,W09,W10,W11,W12";

// The well ids a statement selects (column index col), sorted and joined by commas;
// "<none>" when the statement gives no recordset.
std::string Ids(const CString& sql, short col = 3)
{
    // The factory returns a plain pointer that the caller has to free, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<CRecordset> rs(CORVDataFactory::CreateDynamicRecordset(0, sql, 4));
    if (!rs)
        return "<none>";
    // The set sorts the ids and keeps each once, so a well that gives several rows, for example
    // one for each of its tops, is listed a single time.
    std::set<std::string> ids;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        CString id;
        rs->GetFieldValue(col, id);
        ids.insert(id.str());
    }
    std::string out;
    for (const auto& id : ids)
        out += (out.empty() ? "" : ",") + id;
    return out;
}

// The wells of kAll not in ids.
std::string Others(const std::string& ids)
{
    std::string out;
    for (int i = 1; i <= 12; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "W%02d", i);
        // A plain text search is enough because the ids all have the same length, so none can be
        // part of another.
        if (ids.find(id) == std::string::npos)
            out += (out.empty() ? "" : ",") + std::string(id);
    }
    return out;
}

} // namespace

// Every category of the pie queries, with and without the not-present words.
TEST(CORVDataFactory, CategoryStatementsSelectTheKnownWells)
{
    ScopedWellProject project;
    // Each case names the wells that have the data; the wells for the opposite question are
    // derived from it with Others.
    struct Case
    {
        int id;
        const char* present;
    } cases[] = {
        {1025, "W01,W02,W03"}, {1053, "W02,W03"}, {1054, "W01,W03"}, {1055, "W01"}, {1026, "W04,W05"},
        {1029, "W01,W06"},     {1030, "W04,W07"}, {1031, "W08"},     {1032, "W09"}, {1034, "W10"},
        {1035, "W11"},         {1036, "W12"},     {1033, "W01,W02,W04"}, {1039, "W05"}, {1072, "W06"},
        {1073, "W07"},         {1087, "W07"},     {1088, "W06"},     {1077, "W08"}, {1509, "W09"},
        {1732, "W10"},         {2033, "W11"},     {2034, "W12"},
    };
    // Both forms run for each number, and together they must split the twelve wells without
    // overlap or gap: 1055 gives W01 for "= 1" and the other eleven for "is NULL".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(c.id, " = ", "1")), c.present);
        EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(c.id, " is ", "NULL")), Others(c.present));
    }
    // Mechanical and tubing data compare with 0 and 1.
    for (auto [id, present] : std::vector<std::pair<int, std::string>>{{1828, "W05"}, {1829, "W06"}, {1830, "W07"}}) {
        EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(id, " = ", "1")), present);
        // The opposite here is the value 0, so a well without a row of this kind must still count
        // as 0.
        EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(id, " = ", "0")), Others(present));
    }
    // Workovers, sidetracks and subsequent work take the workover table.
    const CString table = CORVDataInitializer::GetUserDefaults()->GetWorkoverTableName();
    EXPECT_EQ(table, "Workovers");
    EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(1805, " = ", "1", table)), "W01");
    EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(1806, " = ", "1", table)), "W02");
    EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(1807, " is ", "NULL", table)), Others("W03"));
    // An empty table name is refused.
    EXPECT_EQ(CORVDataFactory::FormatSQL(1805, " = ", "1", ""), "");
    // A well-header column.
    EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(1027, "Operator")), kAll);
}

TEST(CORVDataFactory, ConditionStatements)
{
    ScopedWellProject project;
    using F = CORVDataFactory;
    // The statements are formatted while this array is being filled, so the project has to exist
    // before it. Pieces are nested from the inside out: 1089 makes a condition on depth and 1094
    // wraps it into a statement about wells; 1500 turns a column's name into an expression that
    // 1559 and 1580 compare.
    struct Case
    {
        const char* what;
        // Dates are made in two steps: 1477 turns year, month and day into text, and the caller
        // adds the quotes around it where the statement needs them.
        CString sql;
        // The lists also pin the limits. W02 is found by TD between 1000 and 2000 but not by
        // operator Acme with TD above 1000, although it is an Acme well. Its TD is therefore
        // exactly 1000: BETWEEN includes the limit and ">" does not.
        std::string ids;
    } cases[] = {
        {"tops by formation", F::FormatSQL(1045, "=", "'Cardium'"), "W01,W04"},
        {"tops, aliased", F::FormatSQL(1677, "IN", F::GetAliasFormationList("Belly River Gp")), "W01,W02,W04"},
        {"tops, first and second", F::FormatSQL(1045, "IN", "('Viking','Cardium')", "IN", "('Viking','Cardium')"),
         "W01,W02,W04"},
        {"tops deeper than", F::FormatSQL(1094, F::FormatSQL(1089, ">", "500", "TVDSS")), "W01,W02"},
        {"tops by measured depth", F::FormatSQL(1094, F::FormatSQL(1089, ">=", "1500", "MD")), "W01,W02"},
        {"gas production in a zone", F::FormatSQL(1059, "=", "1", "=", "Viking"), "W02"},
        {"without gas production there", F::FormatSQL(1059, " is ", "NULL", "=", "Viking"), Others("W02")},
        {"gas since a date", F::FormatSQL(1510, "=", "1", ">=", "'" + F::FormatSQL(1477, 2012, 1, 1) + "'"), "W03"},
        {"gas in a date range",
         F::FormatSQL(1512, "=", "1", " '2009-01-01' AND '2011-01-01' ", " '2009-01-01' AND '2011-01-01' ",
                      F::FormatSQL(1477, 2009, 1, 1), F::FormatSQL(1477, 2011, 1, 1)),
         "W02"},
        {"oil above a volume", F::FormatSQL(1095, ">", "60", "TVDSS"), "W01"},
        {"zone data", F::FormatSQL(1734, "Mannville", "Porosity"), "W10"},
        {"logs by curve list", F::FormatSQL2(1508, "IN", "'Gamma','GR'", "IN", "'Gamma','GR'"), "W09"},
        {"perfs, second condition", F::FormatSQL(1146, "BETWEEN", "5 AND 20"), "W04"},
        {"header IN", F::FormatSQL(1027, "Operator") + F::FormatSQL(1559, F::FormatSQL(1500, "Operator"), "IN", "('Zenith','Other')"),
         "W05,W06,W07,W08,W09,W10,W11,W12"},
        {"header IN, quotes not doubled",
         F::FormatSQL(1027, "Well Name") + F::FormatSQL(1559, F::FormatSQL(1500, "Well Name"), "IN", "('O'Brien 4','Smith 1')"),
         "W01,W04"},
        {"header BETWEEN", F::FormatSQL(1027, "TD") + F::FormatSQL(1580, F::FormatSQL(1500, "TD"), "BETWEEN", " 1000 AND 2000 "),
         "W02,W03,W04"},
        {"header date", F::FormatSQL(1027, "Spud date") +
                            F::FormatSQL2(1478, F::FormatSQL(1600, "Spud date"), ">=", "'" + F::FormatSQL(1477, 2010, 1, 1) + "'"),
         "W10,W11,W12"},
        {"header wildcard", F::FormatSQL(1027, "Well Name") + F::FormatSQL(1038, "Well Name", "Smith%"), "W01,W02"},
        {"header second condition",
         F::FormatSQL(1027, "Operator") + F::FormatSQL(1037, F::FormatSQL(1500, "Operator"), "=", "Acme") +
             F::FormatSQL(1052, " and", "TD", ">", "1000"),
         "W03,W04"},
        {"header not present", F::FormatSQL(1027, "Operator") + F::FormatSQL(1037, F::FormatSQL(1500, "Operator"), " IS ", "NULL"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty statement ends the test here with the factory's reason, which says more than
        // the missing recordset that would follow.
        ASSERT_FALSE(c.sql.IsEmpty()) << CORVDataFactory::GetLastError();
        EXPECT_EQ(Ids(c.sql), c.ids) << c.sql.GetString();
    }
}

TEST(CORVDataFactory, AreaOfInterestAndWellFilterRestrictStatements)
{
    ScopedWellProject project;
    // This is a copy. The changes below take effect only when it is handed back with SetProject.
    COVProjectSettings settings = COVProjectInfo::GetSettings();
    // Wells lie at x = 2000 + 10 i, y = 5000 + 100 i: the box holds W03 to W05.
    ASSERT_EQ(settings.databaseCoordSys.initFromEPSG(26715), 0);
    CTExtents box;
    // The box gets the coordinate system of the database, so its numbers compare with the wells'
    // coordinates as they stand.
    box.initCoordSystem(settings.databaseCoordSys);
    // The order is top, bottom, right, left. With y from 5250 to 5550 and x from 2025 to 2055, i
    // runs from 2.5 to 5.5, which leaves wells 3, 4 and 5.
    box.setExtents(5550, 5250, 2055, 2025);
    settings.areasOfInterest[CString("North")] = box;
    settings.areaOfInterest = "North";
    COVProjectInfo::SetProject(settings);
    const CString view = CORVDataFactory::TranslateAOIToViewName();
    ASSERT_FALSE(view.IsEmpty()) << CORVDataFactory::GetLastError();
    // Asking again must give the same view, not create a second one for the same area.
    EXPECT_EQ(CORVDataFactory::TranslateAOIToViewName(), view);
    // Wells 1 to 3 have this data, so the statement gives W04 to W12. It is the base that the
    // conditions below narrow down.
    const CString all = CORVDataFactory::FormatSQL(1025, " is ", "NULL");
    // W04 to W12 and the box with W03 to W05 have W04 and W05 in common.
    EXPECT_EQ(Ids(all + CORVDataFactory::FormatSQL(1499, "and", view)), "W04,W05");
    // This statement has the well id in its first column, hence the 0 for Ids.
    EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(1063) + CORVDataFactory::FormatSQL(1046, view), 0), "W04");

    CORVTemporaryUWITable table;
    ASSERT_TRUE(table.CreateTemporaryTable());
    ASSERT_TRUE(table.AddIDs({"W01", "W02", "W09"}));
    // The clause relies on the alias w, which the formatted statement gives to the well table.
    const CString clause = " AND w.\"Well ID\" in ( select \"ID\" from dba." + table.GetTableName() + ")";
    // Of the three wells in the table only W09 is also among W04 to W12.
    EXPECT_EQ(Ids(all + clause), "W09");
    // The KV form names the table without its schema.
    EXPECT_EQ(Ids(all + " AND w.\"Well ID\" in ( select \"ID\" from \"" + table.GetTableName() + "\")"), "W09");
}

// Hostile texts select nothing or are refused, and the database is unchanged.
TEST(CORVDataFactory, HostileArgumentsAreBoundOrRefused)
{
    ScopedWellProject project;
    // Keeps the names of all tables and views in a set order, to be compared with the same query
    // at the end.
    const std::string before = ScopedWellProject::Query(project.DatabasePath(), "SELECT type, name FROM sqlite_master ORDER BY 2");
    using F = CORVDataFactory;
    // "O'Brien 4" is the name of a real well in the project. It shows that a quote in a value is
    // kept as part of the text and not merely rejected.
    const char* values[] = {"'", "'); DROP TABLE WellHeader; --", "x' OR '1'='1", "1 OR 1=1", "O'Brien 4",
                            "\x1bvZZ\x1b"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        // The value is accepted in each case, so a statement comes back. Its text must act only as
        // something to compare with.
        const CString header = F::FormatSQL(1027, "Well Name") + F::FormatSQL(1037, F::FormatSQL(1500, "Well Name"), "=", v);
        ASSERT_FALSE(header.IsEmpty());
        // Only the real name finds its well; for the other values no well name is equal to the
        // whole text.
        EXPECT_EQ(Ids(header), std::string(v) == "O'Brien 4" ? "W04" : "");
        EXPECT_EQ(Ids(F::FormatSQL(1045, "=", v, "=", v)), "");
        EXPECT_EQ(Ids(F::FormatSQL(1045, "IN", v, "IN", v)), "");
    }
    struct Refused
    {
        // Unlike the values above, these arguments become part of the statement's structure or
        // have the wrong type or number, so the factory must give no statement at all.
        const char* what;
        CString sql;
    } refused[] = {
        {"operator with a condition", F::FormatSQL(1025, "= 1 OR 1=1", "1")},
        {"operator with a comment", F::FormatSQL(1025, "= --", "1")},
        {"unknown column", F::FormatSQL(1027, "\"Well ID\" FROM WellHeader; DROP TABLE WellHeader; --")},
        {"unknown table", F::FormatSQL(1805, "=", "1", "sqlite_master")},
        {"made-up nested statement", F::FormatSQL(1094, "1=1) OR (1=1")},
        {"conjunction", F::FormatSQL(1499, "or 1=1 or", "WellHeader")},
        {"text for an integer", F::FormatSQL(1477, "2010", 1, 1)},
        {"BETWEEN with three values", F::FormatSQL(1146, "BETWEEN", "1 AND 2 AND 3")},
        {"wrong count", F::FormatSQL(1025, "=")},
        {"unknown statement", F::FormatSQL(99999)},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.sql, "");
        // Callers tell a refusal by the empty text, and the reason has to be there for them to
        // show.
        EXPECT_FALSE(F::GetLastError().IsEmpty());
    }
    // Statement texts that do not prepare give no recordset and a reason.
    EXPECT_EQ(CORVDataFactory::CreateDynamicRecordset(0, "SELECT * FROM NoSuchTable", 0), nullptr);
    EXPECT_NE(F::GetLastError().Find("NoSuchTable"), -1);
    // The first statement would be valid alone; the second one after the semicolon makes the whole
    // text unacceptable.
    EXPECT_EQ(CORVDataFactory::CreateDynamicRecordset(0, "SELECT 1; DROP TABLE WellHeader", 0), nullptr);
    // Only statements that read are opened as recordsets.
    EXPECT_EQ(CORVDataFactory::CreateDynamicRecordset(0, "DELETE FROM WellHeader", 0), nullptr);
    CORVDataInitializer::Reset();
    EXPECT_EQ(ScopedWellProject::Query(project.DatabasePath(), "SELECT type, name FROM sqlite_master ORDER BY 2"), before);
    // Deleted rows would not show in the list of tables, so the wells are counted as well.
    EXPECT_EQ(ScopedWellProject::Query(project.DatabasePath(), "SELECT count(*) FROM WellHeader"), "12\n");
}

TEST(CORVDataFactory, StatementTableHasOneFormPerIdAndCount)
{
    // The key is the number together with the count of arguments. One number may have several
    // forms, as 1045 is called with two and with four arguments, but two forms with the same count
    // could not be told apart.
    std::set<std::pair<int, size_t>> seen;
    for (const auto& form : SqlStatements::All()) {
        if (form.text == "{date}")
            continue;
        // insert reports false when the pair is already there, which marks the second form of a
        // duplicate.
        EXPECT_TRUE(seen.insert({form.id, form.kinds.size()}).second) << form.id;
        // Every slot is used and no placeholder points past the arguments.
        for (size_t n = 1; n <= form.kinds.size(); ++n)
            EXPECT_NE(form.text.find("{" + std::to_string(n) + "}"), std::string::npos) << form.id;
    }
    // The numbers the pie and drainage queries name, each at least in one form.
    for (int id : {1025, 1027, 1037, 1038, 1046, 1052, 1089, 1104, 1152, 1191, 1477, 1478, 1499, 1500, 1508, 1537,
                   1558, 1559, 1580, 1600, 1677, 1678, 1731, 1733, 1734, 1814, 2030, 2039, 2040})
        EXPECT_TRUE(std::any_of(SqlStatements::All().begin(), SqlStatements::All().end(),
                                [id](const SqlStatementForm& f) { return f.id == id; }))
            << id;
}

TEST(CORVTemporaryUWITable, IsDroppedWhenItsOwnerThrows)
{
    ScopedWellProject project;
    // Declared outside the block because the table's name is still needed once its owner is gone.
    CString name;
    try {
        CORVTemporaryUWITable table;
        ASSERT_TRUE(table.CreateTemporaryTable());
        name = table.GetTableName();
        // An id with a quote is stored as it is and must come back unchanged in the query below.
        ASSERT_TRUE(table.AddIDs({"O'Brien", "W01"}));
        // The three zeros push the id to column index 3, where Ids reads it by default.
        EXPECT_EQ(Ids("SELECT 0, 0, 0, \"ID\" FROM dba.\"" + name + "\""), "O'Brien,W01");
        // Leaving the block by an exception runs the table's destructor before the handler is
        // entered, so the checks after it see the state following the drop.
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    // Two things must be gone: the factory's record of the name here, and the table in the
    // database with the query below.
    EXPECT_FALSE(CORVDataFactory::IsTemporaryObject(name));
    EXPECT_EQ(CORVDataFactory::CreateDynamicRecordset(0, "SELECT * FROM dba.\"" + name + "\"", 0), nullptr);
    // Names the factory did not make are not dropped.
    EXPECT_FALSE(CORVDataFactory::DropTemporaryTable("WellHeader"));
}

TEST(CORVDataFactory, ListsAndRecordsets)
{
    ScopedWellProject project;
    // Reads the first column row by row. Unlike Ids it neither sorts nor removes duplicates, so
    // the order and uniqueness of the lists must come from the statements.
    auto column = [](const CString& sql) {
        std::unique_ptr<CRecordset> rs(CORVDataFactory::CreateDynamicRecordset(0, sql, 4));
        std::string out;
        for (; rs && !rs->IsEOF(); rs->MoveNext()) {
            CString v;
            rs->GetFieldValue(short(0), v);
            out += v.str() + "\n";
        }
        return out;
    };
    EXPECT_EQ(column(CORVDataFactory::FormatSQL(1191, "PUBLIC")), "Cardium\nViking\n");
    EXPECT_EQ(column(CORVDataFactory::FormatSQL(1537)), "Cardium\nViking\n");
    // The list includes the alias "Belly River Gp" beside the two formations it stands for.
    EXPECT_EQ(column(CORVDataFactory::FormatSQL(1543, "TVDSS")), "Belly River Gp\nCardium\nViking\n");
    EXPECT_EQ(column(CORVDataFactory::FormatSQL(1557, "Operator", "Operator")), "Acme\nOther\nZenith\n");
    EXPECT_EQ(column(CORVDataFactory::FormatSQL(1731)), "Mannville\n");
    EXPECT_EQ(column(CORVDataFactory::FormatSQL(1152)), "12\n");
    EXPECT_TRUE(CORVDataFactory::GetIsAliasedFormation("Belly River Gp"));
    EXPECT_FALSE(CORVDataFactory::GetIsAliasedFormation("Cardium"));
    // The members come back quoted and separated by commas, ready for an IN condition; an unknown
    // name gives an empty text.
    EXPECT_EQ(CORVDataFactory::GetAliasFormationList("Belly River Gp"), "'Cardium','Viking'");
    EXPECT_EQ(CORVDataFactory::GetAliasFormationList("Nothing"), "");

    std::unique_ptr<CORVHeaderAndBlobSet> header(CORVDataFactory::CreateWellAndBlobRecordset());
    ASSERT_TRUE(header);
    // The filter has to be in place before the recordset is opened. The id goes through BindValue
    // instead of being written into the filter by hand.
    header->m_strFilter = "\"Well ID\" = " + CORVDataFactory::BindValue("W04");
    ASSERT_TRUE(CORVDataFactory::OpenWellAndBlobRecordset(header.get(), 0, nullptr, 0));
    ASSERT_FALSE(header->IsEOF());
    EXPECT_EQ(header->m_strWellName, "O'Brien 4");
    // Well 4 lies at x = 2000 + 10 * 4 = 2040 and y = 5000 + 100 * 4 = 5400.
    EXPECT_DOUBLE_EQ(header->m_dSurfaceX, 2040.0);
    EXPECT_DOUBLE_EQ(header->m_dSurfaceY, 5400.0);
    CORVSurveyPts survey;
    ASSERT_TRUE(header->GetSurveyPts(survey, 0));
    EXPECT_EQ(survey.GetSize(), 3);
    EXPECT_TRUE(survey.IsDeviated());

    std::unique_ptr<CORVPerforationSet> perfs(CORVDataFactory::CreatePerforationRecordset());
    perfs->m_strFilter = CORVDataFactory::FormatSQL(2039, "W04", "Cardium", "Upper");
    ASSERT_TRUE(CORVDataFactory::OpenPerforationRecordset(perfs.get(), 0, nullptr, 0));
    ASSERT_FALSE(perfs->IsEOF());
    EXPECT_EQ(perfs->m_strTopDepth, "1500.0");
    perfs->m_strFilter = CORVDataFactory::FormatSQL(2040, "W07", "Cardium");
    // A changed filter takes effect only with Requery. Finding no row is not a failure: the call
    // succeeds and the set stands at its end.
    ASSERT_TRUE(perfs->Requery());
    EXPECT_TRUE(perfs->IsEOF());
}

TEST(CORVDataFactory, WithoutProjectDatabaseNothingOpens)
{
    COVProjectInfo::ClearProject();
    // The initializer is reset together with the project, so that nothing obtained for an earlier
    // project is used here.
    CORVDataInitializer::Reset();
    EXPECT_EQ(CORVDataFactory::GetDatabase(), nullptr);
    EXPECT_EQ(CORVDataFactory::CreateDynamicRecordset(0, "SELECT 1", 0), nullptr);
    CString name;
    EXPECT_FALSE(CORVDataFactory::CreateTemporaryTable(name));
    // Statements still format: the schema's own names are known without a database.
    EXPECT_NE(CORVDataFactory::FormatSQL(1027, "Spud date"), "");
    // Without a project the defaults still exist and name workover table 1.
    EXPECT_EQ(CORVDataInitializer::GetUserDefaults()->m_nWorkoverTable, 1);
}

// Every form of the statement table formats and runs on the shipped sample project.
TEST(CORVDataFactory, EveryStatementRunsOnTheSampleProject)
{
    auto project = ScopedWellProject::Sample(60);
    // These two texts serve as arguments for the forms that take another statement; they come from
    // the factory because made-up text is refused in that place.
    const CString nested = CORVDataFactory::FormatSQL(1500, "TD");
    const CString inner = CORVDataFactory::FormatSQL(1089, ">", "100", "MD");
    int statements = 0;
    for (const auto& form : SqlStatements::All()) {
        SCOPED_TRACE(form.id);
        std::vector<CSQLArgument> args;
        for (size_t i = 0; i < form.kinds.size(); ++i) {
            // A value that follows the operator IN has to be a list in parentheses, while after
            // "=" it is a single text. The operator was added in the previous round, so it is the
            // last argument.
            const bool afterIn = i > 0 && form.kinds[i - 1] == 'O' && args.back().Text() == "IN";
            // Each form describes its arguments by one letter apiece, and the letter decides which
            // sample text fits. A new letter needs a case here, or the form gets too few arguments
            // and is refused.
            switch (form.kinds[i]) {
            // IN goes to the two-argument forms whose number divides by 3, so that both operators
            // are tried across the table: 1053 gets IN and 1054 gets "=".
            case 'O': args.emplace_back(i == 0 && form.kinds.size() == 2 && form.id % 3 == 0 ? "IN" : "="); break;
            case 'V': args.emplace_back(afterIn ? "('Cardium','Viking')" : "Cardium"); break;
            case 'R': args.emplace_back("'2000-01-01' AND '2020-12-31'"); break;
            case 'I': args.emplace_back("Spud date"); break;
            case 'T': args.emplace_back(form.id == 2030 ? "WellHeader" : "Workovers"); break;
            // The forms from 1090 to 1108 expect a condition on the tops' depth; the others get a
            // column expression.
            case 'S': args.emplace_back(form.id >= 1090 && form.id <= 1108 ? inner : nested); break;
            case 'C': args.emplace_back("and"); break;
            case 'N': args.emplace_back(2010 + static_cast<int>(i)); break;
            }
        }
        // The number of arguments is known only at run time, so they are passed as a vector.
        CString text = CORVDataFactory::FormatSQLArgs(form.id, args);
        ASSERT_FALSE(text.IsEmpty()) << CORVDataFactory::GetLastError();
        // Pieces are completed into statements the way their callers use them.
        if (text.Find(" WHERE ") == 0 || text.Find(" AND ") == 0 || form.id == 1052)
            text = "SELECT 1 FROM WellHeader w WHERE 1" + CString(text.Find(" WHERE ") == 0 ? " AND " + text.Mid(7) : text);
        else if (form.id == 1500 || form.id == 1600 || form.id == 1477)
            text = "SELECT " + text + " FROM WellHeader w";
        else if (form.id == 1089)
            text = "SELECT 1 FROM Tops d WHERE " + text;
        else if (form.id == 2039 || form.id == 2040)
            text = "SELECT 1 FROM Perforations WHERE " + text;
        std::unique_ptr<CRecordset> rs(CORVDataFactory::CreateDynamicRecordset(0, text, 4));
        // Opening the recordset is the real check, as it shows that the names and the syntax fit
        // the sample database. The result may well be empty.
        EXPECT_TRUE(rs) << text.GetString() << "\n" << CORVDataFactory::GetLastError();
        ++statements;
    }
    // With a table that had lost its forms the loop would pass without checking anything, so a
    // least number is asked for.
    EXPECT_GT(statements, 200);
}

TEST(CORVDataFactory, DrainageQueryReadsValuesAndParameters)
{
    // The added rows give W06 a second reserves figure from source B, define two priority lists
    // with opposite orders, and give W03 a bottom-hole position.
    ScopedWellProject project(
        "INSERT INTO Reserves (\"Well ID\", \"Name\", \"Source\", \"Oil EUR\") VALUES ('W06', 'Cardium', 'B', 2000);"
        "INSERT INTO SourcePriority VALUES ('Default', 1, 'B'), ('Default', 2, 'A'), ('A First', 1, 'A'), ('A First', 2, 'B');"
        "UPDATE WellHeader SET \"BH Latitude\" = 1, \"BH Longitude\" = 2 WHERE \"Well ID\" = 'W03';");
    CORVTemporaryUWITable table;
    ASSERT_TRUE(table.CreateTemporaryTable());
    // "O'Brien" is not a well of the project. It must neither break the query nor give a row,
    // which leaves five rows below.
    ASSERT_TRUE(table.AddIDs({"W01", "W02", "W03", "W06", "W10", "O'Brien"}));
    using S = CORVDrainageRequest::Source;
    CORVDrainageRequest r;
    r.wellTable = table.GetTableName();
    r.zone = "<All Zones>";
    r.value = "Cum Oil";
    r.parameterZone = "Mannville";
    r.parameters[0] = {S::Constant, "10", ""};
    // A zone attribute names the column to read and a fallback. W10 has a porosity of 0.2 for
    // Mannville; the other wells have none and get 0.15.
    r.parameters[1] = {S::ZoneAttribute, "Porosity", "0.15"};
    r.parameters[2] = {S::Constant, "0.4", ""};
    r.parameters[3] = {S::Constant, "1", ""};
    r.parameters[4] = {S::Constant, "2", ""};
    r.parameters[5] = {S::Constant, "45", ""};
    r.sourcePriorityList = "Default";
    // Puts each row on a line with its fields separated by bars. A null shows as nothing between
    // two bars and so differs from 0.0.
    auto rows = [](const CString& sql) {
        std::unique_ptr<CRecordset> rs(CORVDataFactory::CreateDynamicRecordset(0, sql, 4));
        std::string out;
        for (; rs && !rs->IsEOF(); rs->MoveNext()) {
            for (short i = 0; i < rs->GetODBCFieldCount(); ++i) {
                CString v;
                rs->GetFieldValue(i, v);
                out += (i ? "|" : "") + v.str();
            }
            out += "\n";
        }
        return rs ? out : "<none>";
    };
    CString sql = CORVDataFactory::FormatDrainageSQL(r);
    ASSERT_FALSE(sql.IsEmpty()) << CORVDataFactory::GetLastError();
    // The fields are the id, the two coordinates, the value and the six parameters. W03 shows its
    // bottom-hole position 1.0 and 2.0 instead of the surface 5300 and 2030. W02 has a volume of
    // 0.0, while W06 and W10 have no value at all.
    EXPECT_EQ(rows(sql + " ORDER BY 1"), "W01|5100.0|2010.0|100.0|10|0.15|0.4|1|2|45\n"
                                         "W02|5200.0|2020.0|0.0|10|0.15|0.4|1|2|45\n"
                                         "W03|1.0|2.0|50.0|10|0.15|0.4|1|2|45\n"
                                         "W06|5600.0|2060.0||10|0.15|0.4|1|2|45\n"
                                         "W10|6000.0|2100.0||10|0.2|0.4|1|2|45\n");
    // Reserves come from the first source of the list that has a value.
    r.value = "EUR Oil";
    r.zone = "<Cardium>";
    // The first 22 characters end right after the four digits of the value, so its decimals and
    // the parameters stay out of the comparison. "Default" puts source B first, which gives 2000.
    EXPECT_EQ(rows(CORVDataFactory::FormatDrainageSQL(r) + " AND w.\"Well ID\" = 'W06'").substr(0, 22), "W06|5600.0|2060.0|2000");
    r.sourcePriorityList = "A First";
    // Only the list has changed: source A now comes first, and the same well gives 1000.
    EXPECT_EQ(rows(CORVDataFactory::FormatDrainageSQL(r) + " AND w.\"Well ID\" = 'W06'").substr(0, 22), "W06|5600.0|2060.0|1000");
    // Texts that must be numbers are refused, not placed.
    r.valueSource = S::Constant;
    r.value = "1 OR 1=1";
    EXPECT_EQ(CORVDataFactory::FormatDrainageSQL(r), "");
    // Each bad entry is put right before the next is tried, so a refusal can come only from the
    // one under test.
    r.value = "3.5";
    r.parameters[4].text = "2); DROP TABLE WellHeader; --";
    EXPECT_EQ(CORVDataFactory::FormatDrainageSQL(r), "");
    r.parameters[4].text = "2";
    // The table exists in the database but was not made by the factory as a temporary one, and
    // that alone is enough to refuse it.
    r.wellTable = "WellHeader";
    EXPECT_EQ(CORVDataFactory::FormatDrainageSQL(r), "");
}

// Subsea depths of picks come from the surveys once they are computed.
TEST(CORVDataFactory, UpdatePickTVDsMovesDeviatedPicks)
{
    ScopedWellProject project;
    const CString deeper = CORVDataFactory::FormatSQL(1094, CORVDataFactory::FormatSQL(1089, ">", "399.7", "TVDSS"));
    // Taken as vertical, W04's pick lies at 1200 - 800 = 400, just deeper than 399.7.
    EXPECT_EQ(Ids(deeper), "W01,W02,W04");
    ASSERT_TRUE(CORVDataFactory::UpdatePickTVDs());
    // W04 reaches measured depth 1200 six degrees into its build: 1000 + 1909.859 sin 6 =
    // 1199.635 below the surface, 399.635 below sea level (elevation 800).
    EXPECT_EQ(Ids(deeper), "W01,W02");
    // The limits 399.6 and 399.7 enclose the computed 399.635, so W04 must pass one and miss the
    // other. The radius 1909.859 belongs to a build of 3 degrees per 100, which makes 6 degrees
    // over the 200 from 1000 to 1200.
    EXPECT_EQ(Ids(CORVDataFactory::FormatSQL(1094, CORVDataFactory::FormatSQL(1089, ">", "399.6", "TVDSS"))), "W01,W02,W04");
}

TEST(CORVDataInitializer, UserDefaultsAndUnitsComeFromTheProject)
{
    {
        // The inner block ends the first project before the second is made, so the values below
        // cannot come from settings read for the first.
        ScopedWellProject project;
        EXPECT_TRUE(CORVDataInitializer::GetUnitsObject()->DepthProjectIsFeet());
        EXPECT_EQ(GetProjectDepthUnit(), mpFeet);
        EXPECT_EQ(CORVDataInitializer::GetUserDefaults()->m_strDepthReference, "TVDSS");
    }
    ScopedWellProject project("UPDATE ProjectSettings SET \"Value\" = 'meters' WHERE \"Name\" = 'Depth Unit';"
                              "UPDATE ProjectSettings SET \"Value\" = '4' WHERE \"Name\" = 'Workover Table';"
                              "INSERT INTO ProjectSettings VALUES ('Source Priority List', 'A First');");
    EXPECT_FALSE(CORVDataInitializer::GetUnitsObject()->DepthProjectIsFeet());
    EXPECT_EQ(GetProjectDepthUnit(), mpMeters);
    CORVUserDefaultsImpl* defaults = CORVDataInitializer::GetUserDefaults();
    EXPECT_EQ(defaults->m_nWorkoverTable, 4);
    // Table number 4 has no name, unlike number 1, which is "Workovers". FormatSQL refuses an
    // empty table name, so such a project gets no workover statements.
    EXPECT_EQ(defaults->GetWorkoverTableName(), "");
    EXPECT_EQ(defaults->m_strSourcePriorityList, "A First");
}

TEST(CORVDataFactory, WellInternalStatusProposedIsTheHeaderFlagOthersTheStatusText)
{
    // This comes before the project is made on purpose: without a database the answer is false,
    // not an error.
    EXPECT_FALSE(CORVDataFactory::IsWellInternalStatus("W12", "Proposed")) << "no project";
    ScopedWellProject project;
    // The case of the status does not matter, for the flag as well as for the text. An unknown
    // well such as W99 has no status, and a well id containing quotes is compared as a whole, so
    // it matches no well.
    struct Case
    {
        const char* well;
        const char* status;
        bool is;
    } cases[] = {
        {"W12", "Proposed", true}, {"W12", "PROPOSED", true}, {"W11", "Proposed", false},
        {"W01", "oil", true},      {"W01", "Gas", false},     {"W99", "Oil", false},
        {"W01' OR '1'='1", "Oil", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CORVDataFactory::IsWellInternalStatus(c.well, c.status), c.is) << c.well << " " << c.status;
}

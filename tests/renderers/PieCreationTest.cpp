// Pie statements and creation on a small project database: wedges of every kind, the area of
// interest, the well filter, value lists and hostile values.
#include "DrainageProject.h"

#include "renderers/ConditionalPie.h"
#include "renderers/PieFactory.h"
#include "renderers/SQLParser.h"

#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Wells in the database system (x = Longitude, y = Latitude). D has no position and E one
// that is not a number.
const char* const kPieRows = R"SQL(
INSERT INTO WellHeader ("Well ID", "Latitude", "Longitude", "Operator", "Status", "Spud date", "Fm at TD", "TD") VALUES
 ('A', 5000, 1000, 'Acme', 'Oil', '2001-05-01', 'Cardium', 2000),
 ('B', 5100, 1100, 'Beta', 'Gas', '2010-03-15', 'Viking', 3000),
 ('C', 5200, 1200, 'Acme Oil', NULL, NULL, NULL, 1500),
 ('D', -9.123e+19, 1300, 'O''Neil', 'Oil', NULL, NULL, 100),
 ('E', 'north', 1400, 'Beta', 'Oil', NULL, NULL, 100);
INSERT INTO Production ("Well ID", "Name", "Zone", "Oil", "Gas") VALUES
 ('A', 'Cardium', 'Upper', 100, 0), ('B', 'Viking', 'Lower', 0, 50), ('D', 'Viking', 'Lower', 5, 0),
 ('E', 'Viking', 'Lower', 5, 0);
INSERT INTO Perforations ("Well ID", "Name", "Zone", "Top", "Base") VALUES ('A', 'Cardium', 'Upper', 1500, 1510);
INSERT INTO Cores ("Well ID", "Name", "Zone", "Value") VALUES ('B', 'Viking', 'Lower', 10);
INSERT INTO Tops ("Well ID", "Name", "Depth", "Value") VALUES ('A', 'Cardium', 1000, -1500), ('B', 'Viking', 2000, -2500);
INSERT INTO FormationAliases VALUES ('Upper Cretaceous', 'Cardium');
)SQL";

// One wedge as a test writes it: a field label and up to two conditions. Parts left out of the
// braces are empty strings, so {"Operator"} is a wedge with no condition at all.
struct Wedge
{
    const char* label;
    const char* op = "";
    const char* value = "";
    const char* op2 = "";
    const char* value2 = "";
};

// The caller gets a new object and passes it straight on to AddWedge; none of the tests deletes
// one.
CWedgeInfo* Make(const Wedge& w, DWORD color = 0)
{
    auto* wedge = new CWedgeInfo;
    wedge->SetFieldSerialized(w.label);
    wedge->SetColor(color);
    wedge->SetOperator(w.op);
    wedge->SetFilter(w.value);
    wedge->SetOperator2(w.op2);
    wedge->SetFilter2(w.value2);
    return wedge;
}

// Well id -> the wedge indexes of its sections, in order.
using Pies = std::map<std::string, std::vector<int>>;

// Runs the factory in the project's display system and reduces the result to what the tests
// compare. Pies with the same well id would be merged into one entry, and a pie without sections
// would still appear with an empty list, so neither can pass unnoticed.
Pies Create(CPieFactory& factory)
{
    CConditionalPieList list;
    factory.CreatePies(&list, COVProjectInfo::DisplayCoordinateSystem());
    Pies pies;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CConditionalPie* pie = list.GetNext(pos);
        auto& sections = pies[pie->GetWellID().str()];
        for (POSITION s = pie->m_pSections->GetHeadPosition(); s;)
            sections.push_back(pie->m_pSections->GetNext(s)->GetWedgeIndex());
    }
    return pies;
}

// The position of a wedge in the list is the index its sections are expected to carry.
Pies Create(std::initializer_list<Wedge> wedges)
{
    CPieFactory factory;
    for (const Wedge& w : wedges)
        factory.AddWedge(Make(w));
    return Create(factory);
}

// The expected result of a test with a single wedge: each named well has one section, of wedge 0.
// The order of the names does not matter, since the map sorts them.
Pies Only(std::initializer_list<const char*> wells)
{
    Pies pies;
    for (const char* id : wells)
        pies[id] = {0};
    return pies;
}

class PieProject : public ::testing::Test
{
protected:
    PieProject() : project(kPieRows) {}
    ~PieProject() override
    {
        COVProjectInfo::ClearProject();
        CORVDataInitializer::Reset();
    }
    // The box is in the database system, where x is the longitude column and y the latitude. Note
    // that setExtents takes its sides in another order than this method.
    void SetAoi(double left, double bottom, double right, double top)
    {
        // This is a copy of the settings, so nothing changes until SetProject puts it back. The
        // box is stored under a name and then selected by that same name; both entries are needed.
        COVProjectSettings settings = COVProjectInfo::GetSettings();
        CTExtents extents;
        extents.initCoordSystem(settings.databaseCoordSys);
        extents.setExtents(top, bottom, right, left);
        settings.areasOfInterest[CString("North")] = extents;
        settings.areaOfInterest = "North";
        COVProjectInfo::SetProject(settings);
    }
    // Filters are accepted from the project's Filters folder alone, so the folder is made here and
    // the full path is returned for SetFilter.
    std::string WriteFilter(const std::string& name, const std::string& text)
    {
        const std::string folder = project.Path() + "/Filters";
        std::filesystem::create_directories(folder);
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before a factory reads it.
        std::ofstream(folder + "/" + name) << text;
        return folder + "/" + name;
    }

    // Declared before the project, so it is in place when the project is built and still there
    // when it is taken down.
    ScopedScriptedUI ui;
    ScopedDrainageProject project;
};

} // namespace

TEST_F(PieProject, EachKindOfWedgeSelectsItsWells)
{
    struct Case
    {
        Wedge wedge;
        Pies expected;
    };
    // Wells D and E have production yet appear in no expected result, because neither has a usable
    // position. BETWEEN 1000 AND 2500 finds A (TD 2000) and C (1500) but not B (3000). Tops deeper
    // than 1500 find just B, because its pick of -2500 counts as a depth of 2500 while A's is
    // exactly 1500. Two conditions on Operator must both hold for the one value, so Beta and Oil
    // together find nothing.
    const Case cases[] = {
        // Categories without and with conditions.
        {{"Wells with production"}, Only({"A", "B"})},
        {{"Wells with production", "", "<Not Present>"}, Only({"C"})},
        {{"Wells with perfs", "=", "Cardium"}, Only({"A"})},
        {{"Wells with perfs", "=", "Viking"}, {}},
        {{"Wells with cores", "IN", "Viking,Cardium"}, Only({"B"})},
        {{"Wells with production", "=", "Card*"}, Only({"A"})},
        {{"Wells with tops", ">", "1500"}, Only({"B"})}, // subsea depths from the picks
        {{"Wells with tops", "=", "Upper Cretaceous"}, Only({"A"})}, // an aliased formation
        {{"Wells with oil production", "=", "<ANY>", ">", "50"}, Only({"A"})},
        // Header columns.
        {{"Operator"}, Only({"A", "B", "C"})},
        {{"Operator", "=", "Acme"}, Only({"A"})},
        {{"Operator", "=", "Acme*"}, Only({"A", "C"})},
        {{"Operator", "IN", "Acme,Beta"}, Only({"A", "B"})},
        {{"Operator", "=", "Beta", "=", "Oil"}, {}},
        {{"Status", "", "<Not Present>"}, Only({"A", "B", "C"})}, // no operator: no condition
        {{"Status", "=", "<Not Present>"}, Only({"C"})},
        {{"TD", "BETWEEN", "1000 AND 2500"}, Only({"A", "C"})},
        {{"TD", "BETWEEN", "1000 2500"}, Only({"A", "C"})},
        {{"Spud date", ">", "2005-01-01"}, Only({"B"})},
        {{"Spud date", "IN", "2001-05-01,2010-03-15"}, Only({"A", "B"})},
        {{"Fm at TD", ">", "2500"}, Only({"B"})},
        // Hostile values and operators select nothing and break nothing.
        {{"Operator", "=", "x' OR '1'='1"}, {}},
        {{"Operator", "IN", "a') OR 1=1 --"}, {}},
        {{"Operator", "= 1 OR 1=1 --", "Acme"}, {}},
        {{"Wells with perfs", "=", "Cardium' OR 'a'='a"}, {}},
        {{"Wells with cores", "IN", "x'),('y"}, {}},
        {{"TD", "BETWEEN", "1 AND 2 AND 3"}, {}},
        // Labels the column map does not hold build nothing.
        {{"Scout Field", "=", "x"}, {}},
        {{""}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Create({c.wedge}), c.expected) << c.wedge.label << " " << c.wedge.op << " " << c.wedge.value;
    // Unknown labels, malformed ranges and quoted input are passed over quietly: not one of the
    // cases may bring up a message.
    EXPECT_EQ(ui.Shown().size(), 0u);
}

TEST_F(PieProject, SectionsHoldTheirWedgesPlace)
{
    // The unknown label builds nothing, yet the wedges after it keep their colours.
    const Pies pies = Create({{"Nothing"}, {"Wells with production"}, {"Wells with perfs", "=", "Cardium"},
                              {"Wells with production", "=", "Cardium"}});
    // Index 0 belongs to the unknown label and stays unused. A meets all three remaining wedges; B
    // has production but neither the perforations nor the Cardium, so it gets wedge 1 alone.
    EXPECT_EQ(pies, (Pies{{"A", {1, 2, 3}}, {"B", {1}}}));

    // A category wedge with only a second condition and no <ANY> queues nothing, with or
    // without an area of interest.
    SetAoi(900, 4900, 1150, 5150);
    // B has a core value of 10, which is above 5, and still gets no section 0: the second
    // condition is not applied on its own. The production wedge keeps index 1.
    EXPECT_EQ(Create({{"Wells with cores", "", "", ">", "5"}, {"Wells with production"}}), (Pies{{"A", {1}}, {"B", {1}}}));
}

TEST_F(PieProject, AreaOfInterestAndWellFilterNarrowTheWells)
{
    // C at x 1200, y 5200 lies beyond the right and top sides at 1150 and 5150.
    SetAoi(900, 4900, 1150, 5150); // A and B
    EXPECT_EQ(Create({{"Operator", "=", "Acme*"}}), Only({"A"}));
    EXPECT_EQ(Create({{"Operator"}}), Only({"A", "B"}));
    // B is inside the box too, but its oil is 0, and a production row without oil does not count
    // as oil production.
    EXPECT_EQ(Create({{"Wells with oil production"}}), Only({"A"}));

    // The file is one heading line followed by conditions whose parts are separated by tabs.
    const std::string filter = WriteFilter("beta.flt", "LITHOSCAPE WELL FILTER 1\nCONDITION\tOperator\t=\tBeta\n");
    CPieFactory factory;
    factory.AddWedge(Make({"Wells with production"}));
    factory.AddWedge(Make({"Operator"}));
    factory.SetFilter(filter.c_str());
    // The filter removes wells, not wedges: B keeps both sections with their indexes, and A is
    // gone although it is in the area.
    EXPECT_EQ(Create(factory), (Pies{{"B", {0, 1}}}));
    EXPECT_EQ(ui.Shown().size(), 0u);

    // A filter outside the project's filter folder is refused; the pies come without it.
    const std::string outside = project.Path() + "/outside.flt";
    std::ofstream(outside) << "LITHOSCAPE WELL FILTER 1\nCONDITION\tOperator\t=\tBeta\n";
    factory.SetFilter(outside.c_str());
    // The refused file has the same text as the accepted one, so its place alone decides. The area
    // of interest still applies, hence A and B without C, and the two wedges together bring one
    // message.
    EXPECT_EQ(Create(factory), (Pies{{"A", {0, 1}}, {"B", {0, 1}}}));
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, "This file is not valid.  Filter Definition cannot be loaded.");
}

TEST_F(PieProject, ValueListsAndAutomaticWedges)
{
    CPieFactory factory;
    EXPECT_TRUE(factory.FillSpyListSer("Scout Field").IsEmpty());
    // A date column offers just the two fixed entries, although the rows hold two dates. An
    // unknown label gives empty text, without even these.
    EXPECT_EQ(factory.FillSpyListSer("Spud date"), "<ANY>\n<Not Present>\n");
    // Values are distinct and sorted, so Beta is listed once for B and E. O'Neil comes from D, so
    // the list is not limited to wells that can be drawn.
    EXPECT_EQ(factory.FillSpyListSer("Operator"), "<ANY>\n<Not Present>\nAcme\nAcme Oil\nBeta\nO'Neil\n");
    EXPECT_EQ(factory.FillSpyListSer("Wells with perfs"), "<ANY>\n<Not Present>\nCardium\n");
    EXPECT_EQ(factory.FillSpyListSer("Wells with oil EUR"), "<ANY>\n<Not Present>\n<ALL>\n");
    EXPECT_EQ(factory.FillSpyListSer("Wells with Zone Data").Left(6), "<ANY>\n");
    // FillSpyList knows this category by the label with the depth note, and the bare label gives
    // it nothing; the Ser variant is the one called with plain labels. Upper Cretaceous is no pick
    // in the rows but comes from the alias table.
    EXPECT_EQ(factory.FillSpyList("Wells with tops (d = TVDSS)"),
              "<ANY>\n<Not Present>\nCardium\nUpper Cretaceous\nViking\n");
    EXPECT_TRUE(factory.FillSpyList("Wells with tops").IsEmpty());

    // Creating the pies builds one wedge for each distinct operator in list order: Acme, Acme Oil,
    // Beta, O'Neil. That gives A wedge 0, C wedge 1 and B wedge 2. Wedge 3 exists with no pie, as
    // D has no position.
    factory.SetAutoFieldSerializedName("Operator");
    factory.AddWedge(Make({"Wells with perfs"}));
    const Pies pies = Create(factory); // the automatic wedges replace the others
    ASSERT_EQ(factory.GetNumWedges(), 4);
    const CWedgeInfoList* wedges = factory.GetWedgeInfoList();
    // Read as COLORREF values, with red in the lowest byte, these are red, green, blue and
    // magenta.
    const DWORD colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF};
    int i = 0;
    for (POSITION pos = wedges->GetHeadPosition(); pos; ++i) {
        const CWedgeInfo* w = wedges->GetNext(pos);
        EXPECT_EQ(w->GetColor(), colours[i]);
        EXPECT_EQ(w->GetOperator(), "=");
    }
    EXPECT_EQ(pies, (Pies{{"A", {0}}, {"B", {2}}, {"C", {1}}}));
}

TEST_F(PieProject, HighlightsAreWellEntities)
{
    CPieFactory factory;
    CEntities found(1);
    factory.GetProduction(found);
    EXPECT_EQ(found.GetCount(), 2); // D has no position, E none that is a number
    for (const CEntity* entity : found) {
        CString id;
        // An entity may come without an attribute table, and then there is no id to ask for; one
        // that has a table must carry its well id.
        EXPECT_TRUE(entity->GetAttrValue("Well ID", id) || entity->GetTableXchg() == nullptr);
        EXPECT_EQ(entity->NodeCount(), 1);
    }
}

TEST(CSQLParser, ValueListsAreBoundValues)
{
    const CSQLParser parser;
    // The flag starts as true so that the false expected after the call must have been written by
    // it.
    bool dates = true;
    const CString list = parser.GetInList("a,,b c", &dates);
    // The empty item between the commas is dropped and the blank inside "b c" is kept, which
    // leaves two values.
    EXPECT_FALSE(dates);
    EXPECT_EQ(list, "(" + CORVDataFactory::BindValue("a") + "," + CORVDataFactory::BindValue("b c") + ")");
    // An empty list still gives a pair of brackets, and it does not count as a list of dates.
    EXPECT_EQ(parser.GetInList("", &dates), "()");
    EXPECT_FALSE(dates);
    parser.GetInList("2001-05-01,2010-03-15", &dates);
    EXPECT_TRUE(dates);
    // One item that is not a date is enough to clear the flag for the whole list.
    parser.GetInList("2001-05-01,x", &dates);
    EXPECT_FALSE(dates);

    // Both spellings, with AND and with just a blank, give this same text, blanks at either end
    // included. One value, three values or a lower-case "and" give empty text instead.
    const CString between = " " + CORVDataFactory::BindValue("10") + " AND " + CORVDataFactory::BindValue("20") + " ";
    EXPECT_EQ(parser.GetBetweenValues("10 AND 20"), between);
    EXPECT_EQ(parser.GetBetweenValues("10 20"), between);
    EXPECT_TRUE(parser.GetBetweenValues("10").IsEmpty());
    EXPECT_TRUE(parser.GetBetweenValues("10 AND 20 AND 30").IsEmpty());
    EXPECT_TRUE(parser.GetBetweenValues("10 and 20").IsEmpty());

    CString range;
    // The range is filled even when the result is false, so a caller has to go by the result and
    // not by whether there is text.
    EXPECT_FALSE(parser.GetDateRange("2001-01-01 AND 2002-01-01 AND 2003-01-01", &range));
    EXPECT_GE(range.Find(CORVDataFactory::FormatSQL(1477, 2003, 1, 1)), 0); // all three were appended
    // With a single date the second is the same as the first, and a date counts only at the start
    // of the text.
    EXPECT_EQ(parser.GetSecondDate("2001-01-01"), parser.GetFirstDate("2001-01-01"));
    EXPECT_TRUE(parser.GetFirstDate("x 2001-01-01").IsEmpty());
}

TEST(CPieFactoryStatements, BuildersChooseTheirStatements)
{
    // Without a project the statements are still formed from the built-in schema.
    EXPECT_EQ(CPieFactory::GetSQL("Operator", false), CORVDataFactory::FormatSQL(1027, "Operator"));
    // The flag decides what the statement compares with: true gives 0 and false, as for the cores
    // below, gives 1. Texts are compared exactly, so the blanks around this equals sign matter.
    EXPECT_EQ(CPieFactory::GetSQL("Wells with mechanical data", true), CORVDataFactory::FormatSQL(1828, " = ", "0"));
    EXPECT_EQ(CPieFactory::GetSQL("Wells with cores", false), CORVDataFactory::FormatSQL(1032, "=", "1"));
    EXPECT_TRUE(CPieFactory::GetGreaterThanLessThanFilter("Wells with faults", ">", "1").IsEmpty());
    // The inner statement is the condition and is put into the outer one as its argument. A label
    // the builder has no case for gives empty text, as with the faults above.
    EXPECT_EQ(CPieFactory::GetGreaterThanLessThanFilter("Fm at TD", ">", "1"),
              CORVDataFactory::FormatSQL(1105, CORVDataFactory::FormatSQL(1089, ">", "1", "TVDSS")));
    EXPECT_TRUE(CPieFactory::GetSpecialFilter2("Wells with tops", "=", "1").IsEmpty());
    EXPECT_EQ(CPieFactory::GetSpecialFilter("Wells with tops", "=", "Cardium"),
              CORVDataFactory::FormatSQL(1045, "=", "Cardium"));

    CPieFactory factory;
    const CString empty;
    EXPECT_TRUE(factory.GetProportionalGreaterThanLessThanFilter("Wells with Zone Data", ">", "1", false, empty, empty)
                    .IsEmpty());
    // An empty first condition becomes = 1, and the date is taken apart into year, month and day
    // before it is formatted.
    EXPECT_EQ(factory.GetProportionalSpecialFilter("Wells with gas production", "", "", false, ">=", "2001-02-03"),
              CORVDataFactory::FormatSQL(1510, "=", "1", ">=", CORVDataFactory::FormatSQL(1477, 2001, 2, 3)));

    // ParseFilter rewrites both arguments in place. The asterisk turns into SQL's percent sign and
    // forces LIKE, with a trailing blank, whatever operator was given; without a wildcard an empty
    // operator becomes an equals sign.
    CString value = "Card*", op = "IN";
    EXPECT_TRUE(factory.ParseFilter(value, op, "Wells with perfs"));
    EXPECT_EQ(value, "Card%");
    EXPECT_EQ(op, "LIKE ");
    value = "Cardium";
    op = "";
    EXPECT_TRUE(factory.ParseFilter(value, op, "Wells with perfs"));
    EXPECT_EQ(op, "=");
}

TEST_F(PieProject, AreaOfInterestGoesBeforeGroupByInAnyCase)
{
    CPieFactory factory;
    CString query = "SELECT 1";
    factory.AddAOI(query, true, true);
    EXPECT_EQ(query, "SELECT 1"); // no area of interest
    SetAoi(900, 4900, 1150, 5150);
    const CString clause = CORVDataFactory::FormatSQL(1499, "and", CORVDataFactory::TranslateAOIToViewName());
    query = "SELECT x FROM t WHERE a GROUP BY x";
    factory.AddAOI(query, false, true);
    // The clause goes between the condition and the grouping, with a blank on either side. A query
    // without a grouping gets it directly at the end, with no blank added.
    EXPECT_EQ(query, "SELECT x FROM t WHERE a " + clause + " GROUP BY x"); // nothing dropped
    query = "SELECT x FROM t WHERE a";
    factory.AddAOI(query, false, true);
    EXPECT_EQ(query, "SELECT x FROM t WHERE a" + clause);
}

TEST_F(PieProject, SystemsThatDoNotJoinMakeNoPies)
{
    CPieFactory factory;
    factory.AddWedge(Make({"Wells with production"}));
    CConditionalPieList list;
    // A default coordinate system describes nothing to convert to, so creation stops with one
    // message and leaves the list empty, although the wedge would find wells.
    factory.CreatePies(&list, CTCoordSys());
    EXPECT_EQ(list.GetCount(), 0);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, "Could not set Coordinate Systems for well transfer!");

    // Nothing to query: no statement, no message.
    CPieFactory empty;
    // The target system is valid this time and the factory has no wedges. The message count stays
    // at the 1 from above.
    empty.CreatePies(&list, COVProjectInfo::DisplayCoordinateSystem());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(ui.Shown().size(), 1u);
}

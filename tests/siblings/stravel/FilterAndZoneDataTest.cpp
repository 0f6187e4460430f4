/*
 * Drives the well filter, the zone data, the default curves and the land grid through their public
 * calls and compares the results with rows the fixture is known to hold. Each test first builds a
 * ScopedWellProject, since the static factories work on whatever project is current. The filter
 * tests then create a temporary id table, have the filter fill it by name and read it back through
 * TableIds. The expected values are derived from the SQL in ProjectFixture.cpp, so a change to
 * those rows has to be matched here.
 */
#include "ProjectFixture.h"

#include "siblings/ebbrel/MainFilterObject.h"
#include "siblings/halvorn/ORVCurveDataFactory.h"
#include "siblings/murrow/TwCongressGridSet.h"
#include "siblings/norvel/DataInterface.h"
#include "siblings/quillet/DWMProject.h"
#include "siblings/quintor/ORVSLManagerInitializer.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVTemporaryUWITable.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

std::string TableIds(const CString& table)
{
    std::unique_ptr<CRecordset> rs(
        CORVDataFactory::CreateDynamicRecordset(0, "SELECT \"ID\" FROM dba.\"" + table + "\" ORDER BY 1", 0));
    std::string out;
    for (; rs && !rs->IsEOF(); rs->MoveNext()) {
        CString id;
        rs->GetFieldValue(short(0), id);
        out += (out.empty() ? "" : ",") + id.str();
    }
    return rs ? out : "<none>";
}

} // namespace

TEST(CMainFilterObject, IdFileFillsAWellTableThatGoesWithItsOwner)
{
    ScopedWellProject project;
    // Covers an inner quote, a blank line and a CRLF ending in one file. The three ids must come
    // out without the blank line or a trailing carriage return.
    project.Folder().WriteFile("Layers/Wells/Wells.txt", "'O'Brien'\n'W01'\n\n'W02'\r\n");
    // Declared outside the try block so the name outlives the table and can be looked up after the
    // unwinding.
    CString name;
    try {
        CORVTemporaryUWITable table;
        ASSERT_TRUE(table.CreateTemporaryTable());
        name = table.GetTableName();
        CMainFilterObject filter;
        filter.SetModuleID(7);
        // Written by the Windows product: a leading and inner backslash.
        ASSERT_TRUE(filter.ExecuteFilterFromASCII(name, "\\Layers\\Wells\\Wells.txt")) << filter.GetLastError();
        EXPECT_EQ(TableIds(name), "O'Brien,W01,W02");
        // Leaves the block by exception: the table's destructor runs before the handler is
        // entered, so the checks below see what an interrupted caller would leave behind.
        throw std::runtime_error("the caller stops");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(CORVDataFactory::IsTemporaryObject(name));
    EXPECT_EQ(TableIds(name), "<none>");
}

// The library writes a well-id file with every quote inside an id doubled; reading it gives the
// ids back as they were.
TEST(CMainFilterObject, IdFileQuotesWrittenTwiceAreReadOnce)
{
    ScopedWellProject project;
    // The outer pair of quotes is stripped first, then each doubled quote becomes one. So 'A''''B'
    // gives A''B, and the line of four quotes gives a single quote. The lone quote in 'O'Brien'
    // has no partner and stays as it is.
    project.Folder().WriteFile("Wells.txt", "'O''Neil'\n'A''''B'\n''''\n'O'Brien'\n'W01'\n");
    std::vector<CString> ids;
    CString reason;
    ASSERT_TRUE(CMainFilterObject::ReadIdFile((project.Folder() / "Wells.txt").c_str(), ids, reason)) << reason;
    const std::vector<CString> expected = {"O'Neil", "A''B", "'", "O'Brien", "W01"};
    EXPECT_EQ(ids, expected);
}

TEST(CMainFilterObject, RefusesFilesOutsideTheirFolderAndBadLines)
{
    ScopedWellProject project;
    // The first line is well formed and the second lacks its quotes, so W01 would show up in the
    // table if lines were inserted before the whole file had been accepted.
    project.Folder().WriteFile("Bad.txt", "'W01'\nW02\n");
    project.Folder().WriteFile("Filters/Outside.flt", "LITHOSCAPE WELL FILTER 1\nIDS\t../Bad.txt\n");
    project.Folder().WriteFile("Filters/Garbage.flt", "LITHOSCAPE WELL FILTER 1\nDROP TABLE WellHeader\n");
    CORVTemporaryUWITable table;
    ASSERT_TRUE(table.CreateTemporaryTable());
    CMainFilterObject filter;
    // The calls run in order while the array is initialised, before the loop looks at any result.
    // They share one filter and, but for the last, one target table, so a case added here must
    // also leave that table empty.
    struct Case
    {
        const char* what;
        BOOL ok;
    } cases[] = {
        {"a bad id line", filter.ExecuteFilterFromASCII(table.GetTableName(), "Bad.txt")},
        {"an id file outside the project", filter.ExecuteFilterFromASCII(table.GetTableName(), "../../etc/passwd")},
        {"a definition outside the filter folder", filter.LoadFilterDefinition((project.Folder() / "Bad.txt").c_str())},
        {"an id file outside the filter folder", filter.LoadFilterDefinition((project.Folder() / "Filters/Outside.flt").c_str())},
        {"a line of another kind", filter.LoadFilterDefinition((project.Folder() / "Filters/Garbage.flt").c_str())},
        {"a table the factory did not make", filter.ExecuteFilterFromASCII("WellHeader", "Bad.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.ok);
    }
    EXPECT_EQ(TableIds(table.GetTableName()), "");
}

// The parts of a definition narrow each other. Operator Acme matches W01 to W04, a TD of 1000 to
// 5000 matches W02 to W10 (TD is 500 times the well number), and the id file lists W03, W04 and
// W09. W03 and W04 meet all three; W09 drops out because its operator is Other.
TEST(CMainFilterObject, DefinitionSelectsWells)
{
    ScopedWellProject project;
    project.Folder().WriteFile("Filters/Ids.txt", "'W03'\n'W04'\n'W09'\n");
    // Fields are separated by tabs, and Ids.txt is named relative to the folder of the definition,
    // not the project folder.
    const std::string path = project.Folder().WriteFile(
        "Filters/Acme.flt", "LITHOSCAPE WELL FILTER 1\n# wells of Acme\nCONDITION\tOperator\t=\tAcme\n"
                            "CONDITION\tTD\tBETWEEN\t1000 AND 5000\nIDS\tIds.txt\n");
    CORVTemporaryUWITable table;
    ASSERT_TRUE(table.CreateTemporaryTable());
    CMainFilterObject filter;
    filter.SetModuleID(1);
    ASSERT_TRUE(filter.LoadFilterDefinition(path.c_str())) << filter.GetLastError();
    filter.SetCached(TRUE);
    ASSERT_TRUE(filter.ExecuteFilterFromASCII(table.GetTableName())) << filter.GetLastError();
    EXPECT_EQ(TableIds(table.GetTableName()), "W03,W04");

    // A hostile operator in a definition is refused, not run.
    const std::string hostile = project.Folder().WriteFile(
        "Filters/Hostile.flt", "LITHOSCAPE WELL FILTER 1\nCONDITION\tOperator\t= 'x' OR 1=1 --\tAcme\n");
    // A second table is needed because the first already holds W03 and W04, which would hide
    // whether this run added anything.
    CORVTemporaryUWITable other;
    ASSERT_TRUE(other.CreateTemporaryTable());
    // Loading succeeds even with this operator; the refusal comes when the filter is executed.
    ASSERT_TRUE(filter.LoadFilterDefinition(hostile.c_str()));
    EXPECT_FALSE(filter.ExecuteFilterFromASCII(other.GetTableName()));
    EXPECT_EQ(TableIds(other.GetTableName()), "");
}

TEST(CDataInterface, ZonesAttributesAndValues)
{
    ScopedWellProject project;
    CDataInterface* zones = CORVSLManagerInitializer::GetZoneDataInterface();
    ASSERT_NE(zones, nullptr);
    // Repeated calls must hand back the same object, so what is loaded through one pointer is
    // visible through the other.
    EXPECT_EQ(CORVSLManagerInitializer::GetZoneDataInterface(), zones);
    ASSERT_TRUE(zones->LoadZonesAndAttributes());
    CStringArray names;
    zones->GetAllZones(names);
    // The fixture has two Zones rows, both for Mannville, so zones are listed without duplicates.
    ASSERT_EQ(names.GetSize(), 1);
    EXPECT_EQ(names[0], "Mannville");
    zones->GetAttributeObject()->GetAttributeArray("Mannville", names);
    // The array still held the zone name from before; a size of 2 shows that the call replaces the
    // contents instead of appending.
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[1], "Thickness");
    // Values are loaded for one attribute and zone at a time, and FindWell then supplies the row
    // index that GetValue expects.
    ASSERT_TRUE(zones->LoadAttributeValues("Porosity", "Mannville"));
    int index = -1;
    ASSERT_TRUE(zones->FindWell("W10", index));
    EXPECT_DOUBLE_EQ(zones->GetWAZTable()->GetValue("Porosity", "Mannville", index), 0.2);
    // W01 is a real well but has no zone value, so it is not found here.
    EXPECT_FALSE(zones->FindWell("W01", index));
}

TEST(DWMProject, DefaultCurvesOfTheProject)
{
    ScopedWellProject project;
    // Zero means success. The project has to be initialised before GetDWMProject is asked for it.
    EXPECT_EQ(CORVCurveDataFactory::InitProject(true, true, 0), 0);
    DWMProject* dwm = CORVCurveDataFactory::GetDWMProject();
    ASSERT_NE(dwm, nullptr);
    const CDWMDefaultCurve* gamma = dwm->GetDefaultCurve("Gamma");
    ASSERT_NE(gamma, nullptr);
    // Gamma has two alias rows, GR numbered 1 and SGR numbered 2, and the names follow that
    // numbering.
    ASSERT_EQ(gamma->GetCurveNames().GetSize(), 2);
    EXPECT_EQ(gamma->GetCurveNames()[1], "SGR");
    // Curve names are matched case-sensitively.
    EXPECT_EQ(dwm->GetDefaultCurve("gamma"), nullptr);
    CStringArray names;
    dwm->GetDefaultCurveNames(names);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[0], "Gamma");
}

TEST(CTwCongressGridSet, FindsAPolygonByItsFilter)
{
    ScopedWellProject project;
    CTwCongressGridSet grid(CORVDataFactory::GetDatabase());
    // The column name contains a space, so it needs double quotes inside the filter.
    grid.m_strFilter.Format("\"POLYGON ID\" = %d", 7);
    ASSERT_TRUE(grid.Open());
    ASSERT_FALSE(grid.IsEOF());
    EXPECT_EQ(grid.m_strMeridian, "W5");
    EXPECT_EQ(grid.m_strTownship, "45");
    EXPECT_EQ(grid.m_lPolygonID, 7);
    grid.m_strFilter.Format("\"POLYGON ID\" = %d", 8);
    // Requery runs the select again with the changed filter. Finding no row is not a failure: the
    // call returns true and the set is at its end.
    ASSERT_TRUE(grid.Requery());
    EXPECT_TRUE(grid.IsEOF());
}

/*
 * Checks the process-wide record of the current project and the lookup of the data folder. A host
 * fills a settings object and hands it over; static calls then answer from it, converting extents
 * to the coordinate system asked for. With no project set, the same calls give empty or
 * uninitialised results instead of failing. The data folder test stands apart: it depends on an
 * environment variable and has to put it back.
 */
#include "siblings/kestrane/OVDirectoryInfo.h"
#include "siblings/kestrane/OVProjectInfo.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// A project in the test's folder: database system NAD27 geographic, display UTM 15N.
class ProjectInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so no test works with a
        // half-made coordinate system.
        ASSERT_EQ(m_settings.databaseCoordSys.initFromEPSG(4267), 0);
        ASSERT_EQ(m_settings.displayCoordSys.initFromEPSG(26715), 0);
        m_settings.path = m_folder.String().c_str();
        m_settings.name = "Gulf Coast";
        m_settings.host = "geoserver";
        m_settings.kvProject = true;
        m_settings.extents.initCoordSystem(m_settings.databaseCoordSys);
        // The order is top, bottom, right, left, the same as getExtents uses. The area of interest
        // below lies inside these limits.
        m_settings.extents.setExtents(31.0, 29.0, -93.0, -95.0);
        CTExtents aoi;
        aoi.initCoordSystem(m_settings.databaseCoordSys);
        aoi.setExtents(30.5, 30.0, -94.0, -94.5);
        m_settings.areasOfInterest["Galveston"] = aoi;
        m_settings.areaOfInterest = "Galveston";
    }
    // Runs after a failed test too, so the static project does not reach the next one.
    void TearDown() override { COVProjectInfo::ClearProject(); }

    ScopedTempFolder m_folder;
    COVProjectSettings m_settings;
};

} // namespace

TEST_F(ProjectInfoTest, NoProjectIsAValidState)
{
    COVProjectInfo::ClearProject();
    EXPECT_FALSE(COVProjectInfo::HasProject());
    EXPECT_TRUE(COVProjectInfo::Path().IsEmpty());
    EXPECT_TRUE(COVProjectInfo::Host().IsEmpty());
    EXPECT_FALSE(COVProjectInfo::IsKVProject());
    EXPECT_FALSE(COVProjectInfo::ExtentsJr(2).isInitialized());
    EXPECT_FALSE(COVProjectInfo::DatabaseCoordinateSystem().isInitialized());
    EXPECT_EQ(COVProjectInfo::Aoi("Galveston"), nullptr);
    EXPECT_TRUE(COVProjectInfo::DataDirectory(2, true).IsEmpty());
    EXPECT_FALSE(COVProjectInfo::ExpandExtents(1, 0, 1, 0, true));
}

TEST_F(ProjectInfoTest, SettingsOfTheHostAreAnswered)
{
    COVProjectInfo::SetProject(m_settings);
    EXPECT_EQ(COVProjectInfo::Path(), m_settings.path);
    EXPECT_EQ(COVProjectInfo::Name(), "Gulf Coast");
    EXPECT_EQ(COVProjectInfo::Host(), "geoserver");
    EXPECT_TRUE(COVProjectInfo::IsKVProject());
    EXPECT_TRUE(COVProjectInfo::DisplayCoordinateSystem() == m_settings.displayCoordSys);

    const CString data = COVProjectInfo::DataDirectory(2, true);
    EXPECT_EQ(data, m_settings.path + "/Data");
    // The fixture makes no Data folder, so the call above must have created it.
    EXPECT_TRUE(std::filesystem::is_directory(data.str()));
}

TEST_F(ProjectInfoTest, ExtentsInTheSystemAsked)
{
    COVProjectInfo::SetProject(m_settings);
    EXPECT_TRUE(COVProjectInfo::ExtentsJr(COVProjectInfo::kDatabaseSystem) == m_settings.extents);
    const CTExtents display = COVProjectInfo::ExtentsJr(COVProjectInfo::kDisplaySystem);
    ASSERT_TRUE(display.isInitialized());
    EXPECT_TRUE(display.getCoordSys() == m_settings.displayCoordSys);
    // Two degrees of longitude near 30 degrees north are roughly 190 km, whereas a width left in
    // degrees would be 2.
    EXPECT_GT(display.getWidth(), 100000.0) << "metres, not degrees";
    EXPECT_TRUE(COVProjectInfo::LogicalExtents(COVProjectInfo::kStoredSystem) == m_settings.extents)
        << "the extents stand in for missing logical extents";

    // The result is the union of old and new limits. Top grows from 31 to 32 and right from -93 to
    // -92, while 29.5 and -94 lie inside, so bottom stays 29 and left stays -95.
    ASSERT_TRUE(COVProjectInfo::ExpandExtents(32.0, 29.5, -92.0, -94.0, true));
    double top, bottom, right, left;
    COVProjectInfo::ExtentsJr(COVProjectInfo::kDatabaseSystem).getExtents(top, bottom, right, left);
    EXPECT_EQ(top, 32.0);
    EXPECT_EQ(bottom, 29.0);
    EXPECT_EQ(right, -92.0);
    EXPECT_EQ(left, -95.0);
}

TEST_F(ProjectInfoTest, AreasOfInterestByName)
{
    COVProjectInfo::SetProject(m_settings);
    // The caller owns the returned object, hence the unique_ptr. The name is found although its
    // case differs from the stored "Galveston".
    std::unique_ptr<COVAoiItemData> aoi(COVProjectInfo::Aoi("galveston"));
    ASSERT_NE(aoi, nullptr);
    EXPECT_TRUE(aoi->Extents() == m_settings.areasOfInterest["Galveston"]);
    EXPECT_EQ(COVProjectInfo::Aoi("Houston"), nullptr);
    EXPECT_EQ(COVProjectInfo::AoiName(), "Galveston");
    EXPECT_TRUE(COVProjectInfo::ExtentsAoi(COVProjectInfo::kStoredSystem).isInitialized());
    EXPECT_TRUE(COVProjectInfo::AoiCoordinateSystem() == m_settings.databaseCoordSys);

    // "Global" is still reported as the chosen area, but it stands for no particular one, so both
    // the name and the extents of an area come back empty.
    m_settings.areaOfInterest = "Global";
    COVProjectInfo::SetProject(m_settings);
    EXPECT_EQ(COVProjectInfo::AreaOfInterest(), "Global");
    EXPECT_TRUE(COVProjectInfo::AoiName().IsEmpty()) << "Global is no area of interest";
    EXPECT_FALSE(COVProjectInfo::ExtentsAoi(0).isInitialized());
}

TEST(COVDirectoryInfo, DataFolderFromTheEnvironmentOrTheBuild)
{
    const char* old = std::getenv("LITHOSCAPE_DATA_DIR");
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = old ? old : "";
    // The trailing slash is there to show that it is removed from the answer.
    setenv("LITHOSCAPE_DATA_DIR", "/opt/lithoscape/data/", 1);
    EXPECT_EQ(COVDirectoryInfo::DataDirectory(0), "/opt/lithoscape/data");
    // An empty variable counts as not set, and the folder compiled in through the macro of the
    // same name is used.
    setenv("LITHOSCAPE_DATA_DIR", "", 1);
    EXPECT_EQ(COVDirectoryInfo::DataDirectory(9), CString(LITHOSCAPE_DATA_DIR));
    // A variable that did not exist before must be removed, not set to empty, to restore the
    // environment exactly.
    if (old)
        setenv("LITHOSCAPE_DATA_DIR", saved.c_str(), 1);
    else
        unsetenv("LITHOSCAPE_DATA_DIR");
}

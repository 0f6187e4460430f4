/*
 * Tests the process-wide table of layer types that is filled from LayerTypes.txt in the data
 * folder. The fixture redirects that folder through an environment variable and destroys the
 * process objects around each test, so a test decides what the first load finds. The tests then
 * rewrite the file and watch which calls read it again.
 */
#include "frame/StatLayerTypes.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Points the product's data folder at a folder of the test and starts from no table.
class StatLayerTypesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        if (const char* old = std::getenv("LITHOSCAPE_DATA_DIR"))
            m_old = old, m_hadOld = true;
        setenv("LITHOSCAPE_DATA_DIR", m_folder.String().c_str(), 1);
        CProcessObjects::DestroyAll();
    }
    void TearDown() override
    {
        // Drops a table filled from this test's folder, so later tests do not see it.
        CProcessObjects::DestroyAll();
        if (m_hadOld)
            setenv("LITHOSCAPE_DATA_DIR", m_old.c_str(), 1);
        else
            unsetenv("LITHOSCAPE_DATA_DIR");
    }
    void WriteTypes(const std::string& content) { m_folder.WriteFile("LayerTypes.txt", content); }

    ScopedTempFolder m_folder;
    std::string m_old;
    bool m_hadOld = false;
};

} // namespace

TEST_F(StatLayerTypesTest, TableIsEmptyUntilFirstUse)
{
    EXPECT_FALSE(CStatLayerTypes::m_LayerTypes.IsCreated());
    EXPECT_EQ(CStatLayerTypes::m_LayerTypes->GetSize(), 0);
}

TEST_F(StatLayerTypesTest, GetLayerTypesLoadsOnceAndLoadReloads)
{
    WriteTypes("1\tCulture\n2\tWell Data\n");
    EXPECT_EQ(CStatLayerTypes::GetLayerTypes().GetSize(), 2);

    WriteTypes("1\tCulture\n2\tWell Data\n3\tLand Grid\n");
    EXPECT_EQ(CStatLayerTypes::GetLayerTypes().GetSize(), 2) << "a filled table is not read again";
    EXPECT_FALSE(CStatLayerTypes::GetLayerTypes().IsExistingName("Land Grid"));

    EXPECT_EQ(CStatLayerTypes::Load(), TRUE);
    EXPECT_EQ(CStatLayerTypes::GetLayerTypes().GetIdFromName("land grid"), 3u);

    CStatLayerTypes::Unload();
    // Going through the holder does not load: the file has three rows, yet the size is 0.
    // GetLayerTypes on the next line reads them.
    EXPECT_EQ(CStatLayerTypes::m_LayerTypes->GetSize(), 0);
    EXPECT_EQ(CStatLayerTypes::GetLayerTypes().GetSize(), 3) << "an empty table is read on the next use";
}

TEST_F(StatLayerTypesTest, FailedLoadGivesAnEmptyTableAndIsTriedAgain)
{
    CGeoLayerTypes& types = CStatLayerTypes::GetLayerTypes();
    EXPECT_EQ(types.GetSize(), 0);
    EXPECT_FALSE(types.IsExistingName("Culture")) << "every name is invalid in an empty table";
    EXPECT_EQ(CStatLayerTypes::Load(), FALSE);

    // The failed load left the table empty, so the next GetLayerTypes tries the file again.
    WriteTypes("7\tFaults\n");
    EXPECT_TRUE(CStatLayerTypes::GetLayerTypes().IsExistingName("Faults"));
}

TEST_F(StatLayerTypesTest, ShippedTableLoadsFromTheProductDataFolder)
{
    unsetenv("LITHOSCAPE_DATA_DIR");
    const CGeoLayerTypes& types = CStatLayerTypes::GetLayerTypes();
    ASSERT_GT(types.GetSize(), 0);
    EXPECT_EQ(types.GetIdFromName("Land Grid"), 3u);
    EXPECT_EQ(types.GetIdFromName("ArcGIS Layer"), 4u);
}

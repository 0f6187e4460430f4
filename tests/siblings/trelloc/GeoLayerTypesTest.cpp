/*
 * Tests the table of layer type names and ids and its loading from a text file with one id and
 * name per line. Load either fills the table or leaves it empty with a message from GetLastError,
 * which the bad-file cases match by a fragment. The table itself refuses repeats and empty entries
 * through Add.
 */
#include "siblings/trelloc/GeoLayerTypes.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <set>

TEST(CGeoLayerTypes, ShippedFileHasUniqueNamesAndIds)
{
    CGeoLayerTypes types;
    types.SetFileName(LITHOSCAPE_DATA_DIR "/LayerTypes.txt");
    ASSERT_EQ(types.Load(), TRUE) << types.GetLastError();
    // The set drops repeated ids, so equal sizes prove that each id occurs once.
    std::set<UINT> ids;
    for (int i = 0; i < types.GetSize(); ++i)
        ids.insert(types.GetIdAt(i));
    EXPECT_EQ(static_cast<int>(ids.size()), types.GetSize());
    for (UINT autoProjected : {4u, 15u, 17u, 25u, 26u, 29u})
        EXPECT_TRUE(types.IsExistingId(autoProjected)) << autoProjected;
}

TEST(CGeoLayerTypes, ReadsCommentsBlanksTabsAndCarriageReturns)
{
    ScopedTempFolder folder;
    CGeoLayerTypes types;
    // Mixes both line ends, a tab and runs of spaces as separators, and blanks around an entry;
    // only two of the four lines are entries.
    types.SetFileName(folder.WriteFile("types.txt", "# types\r\n\r\n1\tCulture\r\n  12   Well  Data  \n").c_str());
    ASSERT_EQ(types.Load(), TRUE) << types.GetLastError();
    EXPECT_EQ(types.GetSize(), 2);
    EXPECT_EQ(types.GetIdFromName("WELL  DATA"), 12u);
    EXPECT_EQ(types.GetNameFromId(1), "Culture");
    // 0 can stand for an unknown name because Add accepts no entry with that id.
    EXPECT_EQ(types.GetIdFromName("Faults"), 0u);
    EXPECT_TRUE(types.GetNameFromId(99).IsEmpty());
}

TEST(CGeoLayerTypes, BadFilesLeaveTheTableEmpty)
{
    ScopedTempFolder folder;
    const struct
    {
        const char* content;
        const char* reasonFragment;
    } cases[] = {
        {"1\tCulture\n2\n", "line 2"},
        {"0\tNothing\n", "line 1"},
        {"x1\tCulture\n", "line 1"},
        {"-3\tCulture\n", "line 1"},
        {"1\tCulture\n1\tFaults\n", "twice"},
        {"1\tCulture\n2\tCULTURE\n", "twice"},
        {"# only a comment\n", "no layer types"},
    };
    for (const auto& c : cases) {
        CGeoLayerTypes types;
        // Without an entry from before, a size of 0 would not show that a failed Load clears the
        // table.
        types.Add("Stale", 5);
        types.SetFileName(folder.WriteFile("types.txt", c.content).c_str());
        EXPECT_EQ(types.Load(), FALSE) << c.content;
        EXPECT_EQ(types.GetSize(), 0) << c.content;
        // Line numbers in messages count from 1.
        EXPECT_NE(types.GetLastError().Find(c.reasonFragment), -1) << types.GetLastError();
    }
    CGeoLayerTypes missing;
    missing.SetFileName((folder / "none.txt").c_str());
    EXPECT_EQ(missing.Load(), FALSE);
    EXPECT_NE(missing.GetLastError().Find("none.txt"), -1);
}

TEST(CGeoNamesAndIds, AddRefusesRepeatsAndEmptyEntries)
{
    CGeoNamesAndIds table;
    EXPECT_TRUE(table.Add("Faults", 7));
    // Names are compared without regard to case, so this repeats Faults although the id is new.
    EXPECT_FALSE(table.Add("faults", 8));
    EXPECT_FALSE(table.Add("Leases", 7));
    EXPECT_FALSE(table.Add("", 9));
    EXPECT_FALSE(table.Add("Zero", 0));
    EXPECT_EQ(table.GetSize(), 1);
    table.Unload();
    EXPECT_EQ(table.GetSize(), 0);
    EXPECT_FALSE(table.IsExistingName("Faults"));
}

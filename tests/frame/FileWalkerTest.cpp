/*
 * Real folders are walked by pattern. A walker stands on its first match as soon as it is built,
 * so callers read the entry first and call Next afterwards, as long as IsValid holds.
 */
#include "frame/FileWalker.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

TEST(CFileWalker, WalksTheMatchingEntriesAndEndsReset)
{
    ScopedTempFolder folder;
    folder.WriteFile("Layer.vsl", "");
    folder.WriteFile("b.vsl", "");
    folder.WriteFile("notes.txt", "");
    const CString pattern = CString(folder.String()) + "/*.vsl";

    Sorvik::CFileWalker walker(pattern);
    std::vector<CString> paths;
    for (; walker.IsValid(); walker.Next()) {
        EXPECT_TRUE(walker.IsFile());
        EXPECT_EQ(walker.GetPattern(), pattern);
        paths.push_back(walker.GetFilePath());
    }
    // The order is checked too: "Layer" comes before "b" because capitals sort first when bytes
    // are compared.
    EXPECT_EQ(paths, (std::vector<CString>{CString(folder / "Layer.vsl"), CString(folder / "b.vsl")}));
    EXPECT_TRUE(walker.IsDone());
    EXPECT_TRUE(walker.GetPattern().IsEmpty()) << "the end of the walk resets it";
}

TEST(CFileWalker, PatternWithoutMatchIsDoneAtOnce)
{
    ScopedTempFolder folder;
    Sorvik::CFileWalker walker(CString(folder.String()) + "/*.vsl");
    EXPECT_TRUE(walker.IsDone());
    // A folder that does not exist behaves like one without a match.
    Sorvik::CFileWalker missing("/no/such/folder/*.*");
    EXPECT_FALSE(missing.IsValid());
}

TEST(CFileWalker, FoldersAndPathsWithOneSeparator)
{
    ScopedTempFolder folder;
    std::filesystem::create_directory(folder.Path() / "Wells");
    // The backslash in the pattern counts as a separator, yet the path comes back joined with a
    // single slash.
    Sorvik::CFileWalker walker(CString(folder.String()) + "\\Well*");
    ASSERT_TRUE(walker.IsValid());
    EXPECT_TRUE(walker.IsDirectory());
    EXPECT_EQ(walker.GetFolder(), CString(folder.String()));
    EXPECT_EQ(walker.GetFilePath(), CString(folder / "Wells"));

    Sorvik::CFileWalker root("/tm*");
    // This relies on /tmp being the first match in the root.
    ASSERT_TRUE(root.IsValid());
    EXPECT_EQ(root.GetFilePath(), "/tmp") << "no doubled separator after the root";
    root.Close();
    EXPECT_TRUE(root.IsDone());
}

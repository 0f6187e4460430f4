/*
 * Checks the helpers that split, join and normalise paths, and the path class built for the same
 * work. Most tests compare text only, with backslashes coming back as forward slashes.
 * MakeAbsolutePath also looks at the disk, so its tests build real folders and links in a
 * temporary folder. The case without a current folder runs in a forked process, because the
 * current folder belongs to the whole process.
 */
#include "siblings/sorvik/PathFunctions.h"
#include "siblings/sorvik/PathName.h"
#include "support/ForkedRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

TEST(GetPathParent, FolderWithOrWithoutTrailingSeparator)
{
    // A trailing separator marks the path as a folder, and the answer is then the folder above it:
    // "/data/Gulf/Wells/" gives "/data/Gulf". The second argument decides whether the result ends
    // in a separator. The root stays "/" in both forms, and a bare file name has an empty parent
    // with no separator added.
    const struct
    {
        const char* path;
        const char* parent0;
        const char* parent1;
        const char* ownName;
    } cases[] = {
        {"/data/Gulf/Wells/Layer.vsl", "/data/Gulf/Wells", "/data/Gulf/Wells/", "Wells"},
        {"/data/Gulf/Wells/", "/data/Gulf", "/data/Gulf/", "Gulf"},
        {"C:\\Data\\Wells\\Layer.vsl", "C:/Data/Wells", "C:/Data/Wells/", "Wells"},
        {"/Layer.vsl", "/", "/", ""},
        {"Layer.vsl", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPathParent(c.path, 0), c.parent0) << c.path;
        EXPECT_EQ(GetPathParent(c.path, 1), c.parent1) << c.path;
        // This gives only the last part of the parent, so it is empty for a file in the root and
        // for a bare name.
        EXPECT_EQ(GetPathParentWithoutPath(c.path, 0), c.ownName) << c.path;
    }
}

TEST(BuildPathName, FolderNameAndExtensionJoinedOnce)
{
    EXPECT_EQ(BuildPathName("/data/Wells", "Wells", "wbd"), "/data/Wells/Wells.wbd");
    // The separator and the dot are added only where they are not there yet, so both spellings
    // lead to one result.
    EXPECT_EQ(BuildPathName("/data/Wells/", "Wells", ".shp"), "/data/Wells/Wells.shp");
    EXPECT_EQ(BuildPathName("/data/Wells", "2000-3-Wells"), "/data/Wells/2000-3-Wells");
    // An empty folder adds no separator; otherwise the relative name would turn into a path from
    // the root.
    EXPECT_EQ(BuildPathName("", "Wells", "dbf"), "Wells.dbf");
    EXPECT_EQ(BuildPathName("/", "Wells", "dbf"), "/Wells.dbf");
    EXPECT_EQ(MakeVslFileName("/data/Gulf/Wells/"), "/data/Gulf/Wells/Layer.vsl");
}

TEST(CPathName, PartsOfAPath)
{
    const Sorvik::CPathName image("D:\\images\\Base Map.tif");
    EXPECT_EQ(image.GetPath(), "D:/images/Base Map.tif");
    EXPECT_EQ(image.GetFileName(), "Base Map.tif");
    EXPECT_EQ(image.GetBaseName(), "Base Map");
    EXPECT_EQ(image.GetExtension(), "tif");
    // The object is const, so the new extension can only come back in another path object.
    EXPECT_EQ(image.ReplaceExtension("tfw").GetPath(), "D:/images/Base Map.tfw");
    EXPECT_EQ(image.Parent().GetPath(), "D:/images");
    // Both sides bring a separator here and just one may remain.
    EXPECT_EQ(Sorvik::CPathName("/data/").Append("/Wells").GetPath(), "/data/Wells");
    EXPECT_TRUE(Sorvik::CPathName("/").IsDirectory());
    EXPECT_TRUE(Sorvik::CPathName("Wells").Parent().IsEmpty());
    const CString text = Sorvik::CPathName("/a/b");
    EXPECT_EQ(text, "/a/b");
}

TEST(MakeAbsolutePath, ResolvesWhatExistsAndNormalisesTheRest)
{
    namespace fs = std::filesystem;
    const ScopedTempFolder folder;
    fs::create_directories(folder.Path() / "Gulf" / "Wells");
    fs::create_directory_symlink(folder.Path() / "Gulf", folder.Path() / "Linked");
    // The link points to its own name, so resolving it can never end.
    fs::create_symlink("Loop", folder.Path() / "Loop");
    const std::string given = folder.String();
    // The temporary folder may itself be reached through a link, so the expected paths start from
    // its resolved form. The loop case is the exception: it keeps the path as given.
    const std::string real = fs::canonical(folder.Path()).string();
    const std::string cwd = fs::canonical(fs::current_path()).string();

    const struct
    {
        std::string path;
        std::string absolute;
    } cases[] = {
        {"", ""},
        {"/", "/"},
        {"/..", "/"},
        {given + "/Gulf/Wells/Layer.vsl", real + "/Gulf/Wells/Layer.vsl"},
        {given + "/Gulf/./Wells/../Wells/", real + "/Gulf/Wells"},
        // Layer files written on their first home use backslashes.
        {given + "\\Gulf\\Wells\\Layer.vsl", real + "/Gulf/Wells/Layer.vsl"},
        // A link is resolved, so two spellings of one folder meet.
        {given + "/Linked/Wells", real + "/Gulf/Wells"},
        // Past what exists the path is only normalised; no trailing separator is left.
        {given + "/Gulf/Missing/Deeper/../Layer.vsl", real + "/Gulf/Missing/Layer.vsl"},
        {given + "/Gulf/Missing/..", real + "/Gulf"},
        // A relative path is taken from the current folder.
        {"Wells/../Layer.vsl", cwd + "/Layer.vsl"},
        // A link loop cannot be resolved: the absolute path as given, normalised.
        {given + "/Loop/Wells/../Layer.vsl", given + "/Loop/Layer.vsl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeAbsolutePath(c.path.c_str()), c.absolute.c_str()) << c.path;
    // A null path is treated like an empty one.
    EXPECT_EQ(MakeAbsolutePath(nullptr), "");
}

TEST(MakeAbsolutePath, WithoutACurrentFolderNormalisesThePathAsGiven)
{
    // The current folder is removed under the process, in a forked copy so the test run keeps its own.
    const ScopedTempFolder folder;
    const std::string gone = folder / "Gone";
    std::filesystem::create_directory(gone);
    const ForkedResult run = RunForked([&] {
        // Entering the folder and then removing it leaves the process without a valid current
        // folder. Exit code 2 marks a failed setup, so that it is not mistaken for a wrong path,
        // which gives 1.
        if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0)
            return 2;
        // With nothing to put in front, a relative path stays relative, but its dots and its
        // trailing separator are still removed.
        const bool relative = MakeAbsolutePath("Wells/../Gulf/Layer.vsl/") == "Gulf/Layer.vsl";
        const bool absolute = MakeAbsolutePath("/data/./Gulf/Layer.vsl") == "/data/Gulf/Layer.vsl";
        return relative && absolute ? 0 : 1;
    });
    // The exit code means something only if the child ran to its end, so this is asked first.
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
}

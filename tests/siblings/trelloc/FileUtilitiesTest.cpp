/*
 * Tests folder copying and deletion on real files in a temporary folder. Copying and
 * ShellDeleteAllFiles work on the files directly in a folder and pass over its subfolders, while
 * DeleteDir takes the whole tree. A lock held anywhere inside the tree stops a deletion, so the
 * second test locks, tries, unlocks and then deletes for good.
 */
#include "siblings/trelloc/FileUtilities.h"

#include "siblings/sorvik/DirectoryLocker.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CFileUtilities, CopiesTheFilesNotTheSubfolders)
{
    ScopedTempFolder folder;
    folder.WriteFile("layer/Layer.vsl", "layer");
    folder.WriteFile("layer/Wells.shp", "shapes");
    folder.WriteFile("layer/sub/inner.txt", "inner");
    folder.WriteFile("checkout/Layer.vsl", "old");

    CFileUtilities utilities;
    // Neither new nor new/copy exists yet, so the copy has to create both levels.
    ASSERT_TRUE(utilities.ShellCopyAllFiles((folder / "layer").c_str(), (folder / "new/copy").c_str(), false))
        << utilities.GetErrorString();
    EXPECT_EQ(Read(folder.Path() / "new/copy/Wells.shp"), "shapes");
    EXPECT_FALSE(fs::exists(folder.Path() / "new/copy/sub"));

    // The target already holds a Layer.vsl with other text, which this copy must replace.
    ASSERT_TRUE(utilities.ShellCopyAllFiles((folder / "layer").c_str(), (folder / "checkout").c_str(), true));
    EXPECT_EQ(Read(folder.Path() / "checkout/Layer.vsl"), "layer");
    // No partial file may stay beside the finished copy.
    EXPECT_FALSE(fs::exists(folder.Path() / "checkout/Layer.vsl.partial"));

    EXPECT_FALSE(utilities.ShellCopyAllFiles((folder / "missing").c_str(), (folder / "x").c_str(), false));
    // The error text names the path that failed, so a caller can show it as it is.
    EXPECT_NE(utilities.GetErrorString().Find("missing"), -1);
}

TEST(CFileUtilities, DeletesFilesAndFoldersButNoLockedFolder)
{
    ScopedTempFolder folder;
    folder.WriteFile("layer/Layer.vsl", "x");
    folder.WriteFile("layer/sub/keep.txt", "x");
    EXPECT_TRUE(CFileUtilities::ShellDeleteAllFiles((folder / "layer").c_str()));
    EXPECT_FALSE(fs::exists(folder.Path() / "layer/Layer.vsl"));
    EXPECT_TRUE(fs::exists(folder.Path() / "layer/sub/keep.txt"));

    CDirectoryLocker locker;
    ASSERT_TRUE(locker.Lock((folder / "layer/sub").c_str()));
    // The lock is one level below the folder being deleted, so the refusal depends on looking
    // through the subfolders first.
    EXPECT_FALSE(CFileUtilities::DeleteDir((folder / "layer").c_str(), FALSE)) << "a locked folder inside";
    EXPECT_FALSE(CFileUtilities::ShellDeleteFiles((folder / "layer").c_str()));
    EXPECT_TRUE(fs::exists(folder.Path() / "layer/sub/keep.txt"));
    locker.UnLock();

    // TRUE empties the folder but keeps it; FALSE removes the folder too, and so fails when called
    // again.
    EXPECT_TRUE(CFileUtilities::DeleteDir((folder / "layer").c_str(), TRUE));
    EXPECT_TRUE(fs::is_empty(folder.Path() / "layer"));
    EXPECT_TRUE(CFileUtilities::DeleteDir((folder / "layer").c_str(), FALSE));
    EXPECT_FALSE(fs::exists(folder.Path() / "layer"));
    EXPECT_FALSE(CFileUtilities::DeleteDir((folder / "layer").c_str(), FALSE));

    const std::string file = folder.WriteFile("single.txt", "x");
    EXPECT_TRUE(CFileUtilities::ShellDeleteFiles(file.c_str()));
    EXPECT_FALSE(CFileUtilities::ShellDeleteFiles(file.c_str()));
}

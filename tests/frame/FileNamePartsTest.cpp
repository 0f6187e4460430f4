/*
 * Paths are split into directory, name and base name, then joined, renamed and made unique. The
 * first two tests run tables of cases on text alone, while the last needs real files in a
 * temporary folder, because a unique name depends on what exists there.
 */
#include "frame/FileNameParts.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase
{
    const char* directory; // null: build from the full path
    const char* name;
    const char* expectedDirectory;
    const char* expectedName;
    const char* expectedFullPath;
};

} // namespace

TEST(CFileNameParts, SplitsAndJoinsWithOneSeparator)
{
    const SplitCase cases[] = {
        {nullptr, "/maps/Wells.emf", "/maps/", "Wells.emf", "/maps/Wells.emf"},
        {"/maps", "Wells.emf", "/maps", "Wells.emf", "/maps/Wells.emf"},
        {"/maps/", "Wells.emf", "/maps/", "Wells.emf", "/maps/Wells.emf"},
        {nullptr, "C:\\Maps\\Wells.emf", "C:\\Maps\\", "Wells.emf", "C:\\Maps\\Wells.emf"},
        {nullptr, "Wells.emf", "", "Wells.emf", "Wells.emf"},
        {nullptr, "/Wells.emf", "/", "Wells.emf", "/Wells.emf"},
    };
    for (const SplitCase& c : cases) {
        // A full path is split behind its last slash or backslash, which stays with the directory.
        // A directory given on its own is kept as it is, and the full path adds a separator only
        // if one is lacking: "/maps" and "/maps/" both lead to "/maps/Wells.emf".
        const CFileNameParts parts = c.directory ? CFileNameParts(c.directory, c.name) : CFileNameParts(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parts.GetDirectory(), c.expectedDirectory);
        EXPECT_EQ(parts.GetName(), c.expectedName);
        EXPECT_EQ(parts.GetFullPath(), c.expectedFullPath);
    }
    EXPECT_EQ(CFileNameParts("/maps", "a").GetDirectoryWithBackslash(), "/maps/");
}

TEST(CFileNameParts, BaseNameAndItsReplacement)
{
    // The base name ends at the last dot, so "archive.tar.gz" keeps "archive.tar" and becomes
    // "New.gz". In ".hidden" that dot comes first, which leaves an empty base.
    const struct
    {
        const char* name;
        const char* base;
        const char* replaced; // after ReplaceBaseName("New")
    } cases[] = {
        {"archive.tar.gz", "archive.tar", "New.gz"},
        {"README", "README", "New"},
        {"Map.emf", "Map", "New.emf"},
        {".hidden", "", "New.hidden"},
    };
    for (const auto& c : cases) {
        CFileNameParts parts("/data", c.name);
        EXPECT_EQ(parts.GetBaseName(), c.base) << c.name;
        parts.ReplaceBaseName("New");
        EXPECT_EQ(parts.GetName(), c.replaced) << c.name;
    }
}

TEST(CFileNameParts, MakeUniqueCountsFromTheFirstBaseName)
{
    ScopedTempFolder folder;
    folder.WriteFile("Wells.emf", "");
    folder.WriteFile("Wells (1).emf", "");
    folder.WriteFile("README", "");

    CFileNameParts wells(folder.String().c_str(), "Wells.emf");
    // True means that the name had to change, false that it was free already.
    EXPECT_TRUE(wells.MakeUnique());
    EXPECT_EQ(wells.GetName(), "Wells (2).emf") << "never Wells (1) (2).emf";

    CFileNameParts readme(folder.String().c_str(), "README");
    EXPECT_TRUE(readme.MakeUnique());
    EXPECT_EQ(readme.GetName(), "README (1)");

    CFileNameParts fresh(folder.String().c_str(), "Faults.emf");
    EXPECT_FALSE(fresh.MakeUnique());
    EXPECT_EQ(fresh.GetName(), "Faults.emf");

    EXPECT_TRUE(CFileNameParts::Exists((folder / "README").c_str()));
    // MakeUnique picked this name but created no file, so the name is not reserved.
    EXPECT_FALSE(CFileNameParts::Exists((folder / "README (1)").c_str()));
}

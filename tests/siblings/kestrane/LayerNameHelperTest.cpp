/*
 * Checks the conversions between full layer paths, names relative to the project folder and the
 * names shown to users, together with the rules for a legal layer name. The path tests run against
 * a real temporary folder set as the current project, because resolving a path consults the file
 * system. The name checks need no project: one call reports problems as flags with a reason, the
 * other corrects the name in place or rejects it.
 */
#include "siblings/kestrane/LayerNameHelper.h"

#include "siblings/kestrane/OVProjectInfo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class LayerNameHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Gulf/Wells is the one layer folder that exists on disk; other paths in the tests name
        // folders that were never made.
        std::filesystem::create_directories(m_folder.Path() / "project" / "Gulf" / "Wells");
        m_project = (m_folder / "project").c_str();
        COVProjectSettings settings;
        settings.path = m_project;
        COVProjectInfo::SetProject(settings);
    }
    // The project is static, so it must be cleared or the next test would start with a folder that
    // is gone.
    void TearDown() override { COVProjectInfo::ClearProject(); }

    ScopedTempFolder m_folder;
    CString m_project;
};

} // namespace

TEST_F(LayerNameHelperTest, RelativePathsInsideTheProjectOnly)
{
    EXPECT_EQ(CLayerNameHelper::GetRelativePath(m_project + "/Gulf/Wells"), "Gulf/Wells");
    EXPECT_EQ(CLayerNameHelper::GetRelativePath(m_project + "/Gulf/../Gulf/Wells/"), "Gulf/Wells");
    EXPECT_EQ(CLayerNameHelper::GetRelativePath(m_project + "\\Gulf\\New Layer"), "Gulf/New Layer")
        << "a folder not made yet";
    EXPECT_EQ(CLayerNameHelper::GetRelativePath(m_project), "");
    EXPECT_EQ(CLayerNameHelper::GetRelativePath((m_folder / "elsewhere").c_str()), "");
    // After resolving, this path begins with the same text as the project folder but names a
    // sibling. Comparing plain text prefixes would accept it; the match has to end at a folder
    // boundary.
    EXPECT_EQ(CLayerNameHelper::GetRelativePath(m_project + "/../project-copy/Wells"), "");

    // The link leads to the project from outside it, so its text shares no prefix with the project
    // path and it matches only once resolved.
    std::filesystem::create_directory_symlink(m_project.str(), m_folder.Path() / "link");
    EXPECT_EQ(CLayerNameHelper::GetRelativePath((m_folder / "link/Gulf/Wells").c_str()), "Gulf/Wells")
        << "the file system decides which folder a path names";

    EXPECT_TRUE(CLayerNameHelper::IsPathValid(m_project + "/Gulf/Wells"));
    EXPECT_FALSE(CLayerNameHelper::IsPathValid((m_folder / "elsewhere").c_str()));
    COVProjectInfo::ClearProject();
    EXPECT_EQ(CLayerNameHelper::GetRelativePath(m_project + "/Gulf/Wells"), "");
}

TEST_F(LayerNameHelperTest, DisplayNames)
{
    EXPECT_EQ(CLayerNameHelper::GetDisplayName("Gulf/Wells"), "Wells (Gulf)");
    EXPECT_EQ(CLayerNameHelper::GetDisplayName("Gulf\\Shelf\\Wells"), "Wells (Gulf/Shelf)");
    EXPECT_EQ(CLayerNameHelper::GetDisplayName("Wells"), "Wells");
    EXPECT_EQ(CLayerNameHelper::GetDisplayName(m_project + "/Gulf/Wells"), "Wells (Gulf)");
    // A full path outside the project has no relative form and is returned unchanged.
    EXPECT_EQ(CLayerNameHelper::GetDisplayName((m_folder / "elsewhere/Wells").c_str()),
              CString(m_folder / "elsewhere/Wells"));
}

TEST_F(LayerNameHelperTest, RelativeNamesJoinSplitAndLeadBackToTheProject)
{
    EXPECT_EQ(CLayerNameHelper::MakeRelativePath("Gulf", "Wells"), "Gulf/Wells");
    EXPECT_EQ(CLayerNameHelper::MakeRelativePath("", "Wells"), "Wells");
    CString aoi, rest;
    // The split is at the first slash, so the rest may itself contain slashes.
    EXPECT_TRUE(CLayerNameHelper::SplitRelativePath("Gulf/Shelf/Wells", aoi, rest));
    EXPECT_EQ(aoi, "Gulf");
    EXPECT_EQ(rest, "Shelf/Wells");
    // Without a slash the whole name goes to rest, and aoi, which still holds "Gulf" from the call
    // before, must be emptied.
    EXPECT_FALSE(CLayerNameHelper::SplitRelativePath("Wells", aoi, rest));
    EXPECT_EQ(aoi, "");
    EXPECT_EQ(rest, "Wells");
    // The relative name is taken off the end of the full path. If the path does not end with it,
    // as in the next case, the result is empty.
    EXPECT_EQ(CLayerNameHelper::GetProjectPath("/data/proj/Gulf/Wells", "Gulf/Wells"), "/data/proj");
    EXPECT_EQ(CLayerNameHelper::GetProjectPath("/data/proj/Gulf/Wells", "Shelf/Wells"), "");
}

TEST(CLayerNameHelper, CheckNameGivesTheFirstReasonAndAllProblems)
{
    // Problems are bit flags that can add up: "W?lls." has both a bad character and a bad end.
    const struct
    {
        const char* name;
        DWORD problems;
    } cases[] = {
        {"Wells 2024", 0},
        {"", CLayerNameHelper::kEmpty},
        {"Wells:2024", CLayerNameHelper::kBadCharacter},
        {"Gulf/Wells", CLayerNameHelper::kBadCharacter},
        {" Wells", CLayerNameHelper::kBadEnds},
        {"Wells.", CLayerNameHelper::kBadEnds},
        {"W?lls.", CLayerNameHelper::kBadCharacter | CLayerNameHelper::kBadEnds},
        {"wells", CLayerNameHelper::kSameAsOther},
    };
    for (const auto& c : cases) {
        DWORD flags = 0;
        // "Wells" is the other name to compare with. Case is ignored, so "wells" clashes with it.
        const CString reason = CLayerNameHelper::CheckName(c.name, flags, 1, "Wells");
        EXPECT_EQ(flags, c.problems) << c.name;
        EXPECT_EQ(reason.IsEmpty(), c.problems == 0) << c.name;
    }
    DWORD flags = 0;
    EXPECT_FALSE(CLayerNameHelper::CheckName(CString('x', 81), flags, 1).IsEmpty());
    EXPECT_EQ(flags, CLayerNameHelper::kTooLong);
    flags = 0;
    // The last argument allows a slash between parts, but an empty part, as in "Gulf//Wells", is
    // still refused.
    EXPECT_TRUE(CLayerNameHelper::CheckName("Gulf/Wells", flags, 1, nullptr, true).IsEmpty());
    EXPECT_FALSE(CLayerNameHelper::CheckName("Gulf//Wells", flags, 1, nullptr, true).IsEmpty());
}

TEST(CLayerNameHelper, ValidateNameCorrectsOrRejects)
{
    // Spaces and the dot at the ends are dropped, which leaves "Well <A12>: North"; then <, > and
    // : each become an underscore.
    CString name = " Well <A12>: North. ";
    EXPECT_TRUE(CLayerNameHelper::ValidateName(name, 0));
    EXPECT_EQ(name, "Well _A12__ North");
    CString kept = "Well?";
    // With the last argument true the name is rejected instead of corrected, and the caller's text
    // stays as it was.
    EXPECT_FALSE(CLayerNameHelper::ValidateName(kept, 0, nullptr, false, true));
    EXPECT_EQ(kept, "Well?");
    // Trimming the dots leaves nothing, so there is no name to correct.
    CString dots = "...";
    EXPECT_FALSE(CLayerNameHelper::ValidateName(dots, 0));
    CString extra = "A-1";
    // The third argument adds characters to the forbidden ones, here the hyphen.
    EXPECT_TRUE(CLayerNameHelper::ValidateName(extra, 0, "-"));
    EXPECT_EQ(extra, "A_1");
}

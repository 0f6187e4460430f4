// The rule of every test program's main function: under CI a test that skips for want of a
// server or a tool fails the program; elsewhere it shows its one line and the program passes.
#include "support/CiRun.h"
#include "support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// The exit code of this test program run on one test with extra variables ("NAME=value", or
// "-u NAME" to remove one); -1 when it did not end normally.
int RunThisProgram(const std::string& filter, const std::string& variables)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "env " + variables + " '" + self + "' --gtest_filter=" + filter + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(UnderCi, TheCiVariableOrTheScriptsFlag)
{
    struct Case
    {
        std::optional<std::string> ci;
        std::optional<std::string> flag;
        bool under;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false}, {"true", std::nullopt, true}, {"1", std::nullopt, true},
        {"", std::nullopt, false},           {"0", std::nullopt, false},   {"false", std::nullopt, false},
        {std::nullopt, "1", true},           {"false", "1", true},
    };
    for (const Case& c : cases) {
        ScopedVariable ci("CI", c.ci);
        ScopedVariable flag("LITHOSCAPE_CI", c.flag);
        EXPECT_EQ(UnderCi(), c.under) << c.ci.value_or("(unset)") << " " << c.flag.value_or("(unset)");
    }
}

// Skips only when the test below asks it to; otherwise passes.
TEST(UnderCiProbe, SkipsWhenAsked)
{
    if (std::getenv("LITHOSCAPE_TEST_SKIP_PROBE"))
        GTEST_SKIP() << "no such tool: asked to skip";
}

TEST(UnderCi, ASkippedTestFailsTheProgramOnlyUnderCi)
{
    const std::string probe = "UnderCiProbe.SkipsWhenAsked";
    EXPECT_EQ(RunThisProgram(probe, "-u CI -u LITHOSCAPE_CI"), 0);
    EXPECT_EQ(RunThisProgram(probe, "-u CI -u LITHOSCAPE_CI LITHOSCAPE_TEST_SKIP_PROBE=1"), 0);
    EXPECT_EQ(RunThisProgram(probe, "-u LITHOSCAPE_CI CI=true LITHOSCAPE_TEST_SKIP_PROBE=1"), 1);
    EXPECT_EQ(RunThisProgram(probe, "-u CI LITHOSCAPE_CI=1 LITHOSCAPE_TEST_SKIP_PROBE=1"), 1);
    EXPECT_EQ(RunThisProgram(probe, "-u LITHOSCAPE_CI CI=true"), 0);
}

/*
 * Chooses between rewriting a golden file and comparing against it. The rewrite branch returns a
 * failure on each of its paths, so compare runs only when the variable is unset and the golden
 * file exists.
 */
#include "support/Golden.h"

#include "support/CiRun.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

::testing::AssertionResult MatchesGoldenFile(
    const std::string& golden, const std::string& actual,
    const std::function<::testing::AssertionResult(const std::string& golden, const std::string& actual)>& compare)
{
    // Only the presence of the variable counts: an empty value or "0" turns rewriting on as well.
    if (std::getenv("LITHOSCAPE_UPDATE_GOLDEN")) {
        if (UnderCi())
            return ::testing::AssertionFailure()
                   << "LITHOSCAPE_UPDATE_GOLDEN is set under CI: golden files are never rewritten there (" << golden
                   << " was left as it is)";
        // An error from creating the folder is not examined here; copy_file then fails for the
        // missing folder and reports its own error.
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path(), error);
        if (!std::filesystem::copy_file(actual, golden, std::filesystem::copy_options::overwrite_existing, error))
            return ::testing::AssertionFailure() << "cannot rewrite " << golden << " from " << actual << ": "
                                                 << error.message();
        return ::testing::AssertionFailure() << "rewrote " << golden << " from " << actual
                                             << " (LITHOSCAPE_UPDATE_GOLDEN is set); look at it, commit it, and run "
                                                "the test again without the variable";
    }
    if (!std::filesystem::exists(golden))
        return ::testing::AssertionFailure() << "no golden file " << golden
                                             << " (scripts/update-goldens.sh writes the golden files)";
    return compare(golden, actual);
}

// Comparing what a test made with a golden file kept beside the tests.
//
// Golden files are rewritten only on purpose: scripts/update-goldens.sh runs the golden tests
// with LITHOSCAPE_UPDATE_GOLDEN set. A test that rewrites its golden file then fails, saying so,
// since comparing a file with itself proves nothing; under CI (support/CiRun.h) the variable is
// refused and nothing is rewritten.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

/// Compares the file actual with the golden file golden through compare (which gets the golden
/// path first), or rewrites the golden file and fails when LITHOSCAPE_UPDATE_GOLDEN is set.
::testing::AssertionResult MatchesGoldenFile(
    const std::string& golden, const std::string& actual,
    const std::function<::testing::AssertionResult(const std::string& golden, const std::string& actual)>& compare);

/*
 * Checks a logger that writes time-stamped entries to a file, and the shared instance that is made
 * on demand. The entries are read back from disk while the logger still exists, so they must have
 * reached the file when LogMessage returns. Without a file, logging fails and the message is
 * dropped.
 */
#include "siblings/sorvik/MessageLogger.h"

#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CMessageLogger, WritesTimeStampedEntriesOnlyWithAFile)
{
    ScopedTempFolder folder;
    ScopedFakeClock clock;
    CMessageLogger logger;
    EXPECT_FALSE(logger.HasFile());
    EXPECT_FALSE(logger.LogMessage("lost"));

    const std::string log = folder / "batch.log";
    ASSERT_TRUE(logger.SetFile(log.c_str()));
    EXPECT_TRUE(logger.HasFile());
    EXPECT_TRUE(logger.LogMessage("The layer Wells was set\r\nto read only."));
    EXPECT_TRUE(logger.LogMessage("Could not get write access."));

    // The pattern must match the whole file, so the message logged before a file was set may not
    // turn up later. It also shows that a carriage return with line feed is written as a plain
    // line feed.
    const std::regex expected("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  The layer Wells was set\nto read only\\.\n"
                              "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  Could not get write access\\.\n");
    EXPECT_TRUE(std::regex_match(Read(log), expected)) << Read(log);

    // A second logger opens the same path while the first still has it; the earlier entries must
    // survive.
    CMessageLogger again(log.c_str());
    EXPECT_TRUE(again.LogMessage("third"));
    EXPECT_NE(Read(log).find("write access.\n"), std::string::npos) << "entries are appended";
}

TEST(CMessageLogger, UnwritableFileLeavesTheLoggerWithoutFile)
{
    ScopedTempFolder folder;
    CMessageLogger logger(folder.String().c_str()); // a folder cannot be the log file
    EXPECT_FALSE(logger.HasFile());
    EXPECT_FALSE(logger.SetFile((folder / "missing/batch.log").c_str()));
    // A null path is a valid request for no file, so it succeeds where the bad path above fails.
    EXPECT_TRUE(logger.SetFile(nullptr));
    EXPECT_FALSE(logger.HasFile());
}

TEST(CMessageLogger, InstanceIsMadeOnlyWhenAsked)
{
    // An instance left by other code in the process would spoil the first check, so it is removed
    // beforehand.
    CMessageLogger::DeleteInstance();
    EXPECT_EQ(CMessageLogger::Instance(false), nullptr);
    CMessageLogger* made = CMessageLogger::Instance(true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CMessageLogger::Instance(false), made);
    EXPECT_FALSE(made->HasFile());
    CMessageLogger::DeleteInstance();
    EXPECT_EQ(CMessageLogger::Instance(false), nullptr);
}

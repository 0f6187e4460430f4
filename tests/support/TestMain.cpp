// The main function of every test program. Under continuous integration a skipped test fails the
// program: tests skip only for want of a server or a tool (a PostgreSQL cluster, ogrinfo), and CI
// must have them all. Elsewhere a skipped test shows its one line and the program passes.
#include "support/CiRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class SkipRecorder : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const ::testing::TestResult* result = test.result();
        if (!result || !result->Skipped())
            return;
        std::string reason;
        for (int i = 0; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).skipped())
                reason = result->GetTestPartResult(i).message();
        skipped.push_back(std::string(test.test_suite_name()) + "." + test.name() + ": " + reason);
    }

    std::vector<std::string> skipped;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    auto* recorder = new SkipRecorder; // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(recorder);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && UnderCi() && !recorder->skipped.empty()) {
        for (const std::string& line : recorder->skipped)
            std::fprintf(stderr, "[ REQUIRED ] %s\n", line.c_str());
        std::fprintf(stderr, "%zu test(s) skipped under CI, where every server and tool they need must be there\n",
                     recorder->skipped.size());
        return 1;
    }
    return result;
}

#include "frame/Edition.h"

#include <gtest/gtest.h>

TEST(Edition, CurrentEditionWritesNewestRecords)
{
    EXPECT_STREQ(Edition::EditionName(), "current");
    EXPECT_EQ(Edition::kSheetRecordSchema, 5);
    EXPECT_EQ(Edition::kSheetListVersion, 3);
    EXPECT_TRUE(Edition::kHasPies);
}

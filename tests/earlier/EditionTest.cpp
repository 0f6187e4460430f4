#include "frame/Edition.h"

#include <gtest/gtest.h>

TEST(Edition, EarlierEditionWritesOlderRecords)
{
    EXPECT_STREQ(Edition::EditionName(), "earlier");
    EXPECT_EQ(Edition::kSheetRecordSchema, 4);
    EXPECT_EQ(Edition::kSheetListVersion, 2);
    EXPECT_FALSE(Edition::kHasPies);
}

/*
 * Pins the name, sheet record schema and sheet list version that this edition reports.
 */
#include "frame/Edition.h"

#include <gtest/gtest.h>

TEST(Edition, EarlierEditionWritesOlderRecords)
{
    EXPECT_STREQ(Edition::EditionName(), "earlier");
    EXPECT_EQ(Edition::SheetRecordSchema(), 4);
    EXPECT_EQ(Edition::SheetListVersion(), 2);
    EXPECT_TRUE(Edition::IsEarlier());
}

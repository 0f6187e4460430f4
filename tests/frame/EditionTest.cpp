#include "frame/Edition.h"

#include <gtest/gtest.h>

// Built against both libraries: each edition writes its own record schema and list version.
TEST(Edition, EachEditionWritesItsOwnRecords)
{
    if (Edition::IsEarlier())
    {
        EXPECT_STREQ(Edition::EditionName(), "earlier");
        EXPECT_EQ(Edition::SheetRecordSchema(), 4);
        EXPECT_EQ(Edition::SheetListVersion(), 2);
    }
    else
    {
        EXPECT_STREQ(Edition::EditionName(), "current");
        EXPECT_EQ(Edition::SheetRecordSchema(), 5);
        EXPECT_EQ(Edition::SheetListVersion(), 3);
    }
    EXPECT_STREQ(Edition::kModuleName, "Lithoscape.dll");
}

/*
 * Looks up strings by id through CString::LoadString and StringTable::Find; for an unknown id the
 * first fails and keeps the old text, the second returns null.
 */
#include "resources/StringTable.h"

#include <gtest/gtest.h>

TEST(StringTable, LoadedLibraryServesLoadString)
{
    CString text;
    ASSERT_TRUE(text.LoadString(38066));
    EXPECT_EQ(text, "Zoom in centered on the point where the right click occurred");
    CString untouched("keep");
    EXPECT_FALSE(untouched.LoadString(1));
    EXPECT_EQ(untouched, "keep");
}

TEST(StringTable, FindAnswersNullForUnknownIds)
{
    EXPECT_STREQ(StringTable::Find(38068), "Zoom out centered on the point where the right click occurred");
    EXPECT_EQ(StringTable::Find(38067), nullptr);
}

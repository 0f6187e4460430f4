// The two text-keyed maps are usable side by side: one definition of the text-to-text map
// serves the callers of either header.
#include "platform/mfc/MapStringToOb.h"
#include "platform/mfc/MapStringToString.h"

#include <gtest/gtest.h>

TEST(MapStringMaps, BothHeadersGiveTheSameTextMapWithItsWalkInKeyOrder)
{
    CMapStringToString texts;
    texts.SetAt("b", "2");
    texts.SetAt("a", "1");
    texts.SetAt("B", "3");
    CMapStringToString copy(texts);

    CString value;
    ASSERT_TRUE(copy.Lookup("a", value));
    EXPECT_EQ(value, "1");
    EXPECT_FALSE(copy.Lookup("A", value));

    std::string walked;
    CString key;
    for (POSITION pos = copy.GetStartPosition(); pos;) {
        copy.GetNextAssoc(pos, key, value);
        walked += std::string(static_cast<const char*>(key)) + "=" + static_cast<const char*>(value) + ";";
    }
    EXPECT_EQ(walked, "B=3;a=1;b=2;");

    struct Item : CObject
    {
    } object;
    CMapStringToOb objects;
    objects.SetAt("x", &object);
    CObject* found = nullptr;
    ASSERT_TRUE(objects.Lookup("x", found));
    EXPECT_EQ(found, &object);
    objects.RemoveAll(); // does not own: the object lives on
}

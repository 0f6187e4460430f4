#include "siblings/sorvik/PathFunctions.h"
#include "siblings/sorvik/PathName.h"

#include <gtest/gtest.h>

TEST(GetPathParent, FolderWithOrWithoutTrailingSeparator)
{
    const struct
    {
        const char* path;
        const char* parent0;
        const char* parent1;
        const char* ownName;
    } cases[] = {
        {"/data/Gulf/Wells/Layer.vsl", "/data/Gulf/Wells", "/data/Gulf/Wells/", "Wells"},
        {"/data/Gulf/Wells/", "/data/Gulf", "/data/Gulf/", "Gulf"},
        {"C:\\Data\\Wells\\Layer.vsl", "C:/Data/Wells", "C:/Data/Wells/", "Wells"},
        {"/Layer.vsl", "/", "/", ""},
        {"Layer.vsl", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPathParent(c.path, 0), c.parent0) << c.path;
        EXPECT_EQ(GetPathParent(c.path, 1), c.parent1) << c.path;
        EXPECT_EQ(GetPathParentWithoutPath(c.path, 0), c.ownName) << c.path;
    }
}

TEST(BuildPathName, FolderNameAndExtensionJoinedOnce)
{
    EXPECT_EQ(BuildPathName("/data/Wells", "Wells", "wbd"), "/data/Wells/Wells.wbd");
    EXPECT_EQ(BuildPathName("/data/Wells/", "Wells", ".shp"), "/data/Wells/Wells.shp");
    EXPECT_EQ(BuildPathName("/data/Wells", "2000-3-Wells"), "/data/Wells/2000-3-Wells");
    EXPECT_EQ(BuildPathName("", "Wells", "dbf"), "Wells.dbf");
    EXPECT_EQ(BuildPathName("/", "Wells", "dbf"), "/Wells.dbf");
    EXPECT_EQ(MakeVslFileName("/data/Gulf/Wells/"), "/data/Gulf/Wells/Layer.vsl");
}

TEST(CPathName, PartsOfAPath)
{
    const Sorvik::CPathName image("D:\\images\\Base Map.tif");
    EXPECT_EQ(image.GetPath(), "D:/images/Base Map.tif");
    EXPECT_EQ(image.GetFileName(), "Base Map.tif");
    EXPECT_EQ(image.GetBaseName(), "Base Map");
    EXPECT_EQ(image.GetExtension(), "tif");
    EXPECT_EQ(image.ReplaceExtension("tfw").GetPath(), "D:/images/Base Map.tfw");
    EXPECT_EQ(image.Parent().GetPath(), "D:/images");
    EXPECT_EQ(Sorvik::CPathName("/data/").Append("/Wells").GetPath(), "/data/Wells");
    EXPECT_TRUE(Sorvik::CPathName("/").IsDirectory());
    EXPECT_TRUE(Sorvik::CPathName("Wells").Parent().IsEmpty());
    const CString text = Sorvik::CPathName("/a/b");
    EXPECT_EQ(text, "/a/b");
}

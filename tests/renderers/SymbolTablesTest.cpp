// Code tables of the renderer components and the folder rule of symbol and picture files.
#include "renderers/SymbolTables.h"

#include <gtest/gtest.h>

using namespace symbol_tables;

TEST(SymbolTables, MarkerStylesMapToComponentCodes)
{
    // The last three rows, styles 0, 30 and -1, lie outside the mapped styles and give code 0, so
    // 0 is the answer for a style without a marker.
    const struct
    {
        int style;
        int code;
    } cases[] = {{1, 5},   {2, 10},  {3, 11},  {4, 13},  {5, 12},  {6, 6},   {9, 9},  {10, 1}, {13, 4},
                 {14, 26}, {16, 28}, {17, 14}, {22, 19}, {28, 25}, {29, 29}, {0, 0}, {30, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MapMarkerStyle(c.style), c.code) << "style " << c.style;
}

TEST(SymbolTables, LineStylesJoinsAndCapsKeepOnlyKnownCodes)
{
    for (int style = 0; style <= 4; ++style)
        EXPECT_EQ(MapLineStyle(style), style);
    // Code 5 is the fallback as well as a value of its own: 5, -1 and 77 end there, while 0 to 4
    // map to themselves.
    EXPECT_EQ(MapLineStyle(5), 5);
    EXPECT_EQ(MapLineStyle(-1), 5);
    EXPECT_EQ(MapLineStyle(77), 5);
    for (int join : {0, 4096, 8192})
        EXPECT_EQ(MapLineJoin(join), join);
    // 256 is a known cap and 4096 a known join. Each is refused by the other function and becomes
    // 0, so the two sets must not be mixed.
    EXPECT_EQ(MapLineJoin(256), 0);
    for (int cap : {0, 256, 512})
        EXPECT_EQ(MapLineCap(cap), cap);
    EXPECT_EQ(MapLineCap(4096), 0);
}

TEST(SymbolTables, LibraryPlacementsAndTheirFurtherValues)
{
    // Index 5 is past the last placement and falls back to 1, the same value as index 0.
    const int expected[] = {1, 2, 4, 16, 32, 1};
    for (int index = 0; index <= 5; ++index) {
        // The odd start value -7 shows that the call writes the three outputs each time, for the
        // fallback index too.
        int v9 = -7, v10 = -7, v11 = -7;
        EXPECT_EQ(MapLibraryPlacement(index, v9, v10, v11), expected[index]) << index;
        EXPECT_EQ(v9, 0);
        EXPECT_EQ(v10, 0);
        EXPECT_EQ(v11, 1);
    }
}

TEST(SymbolTables, PatternRowsOfTheGreyFills)
{
    const PatternRows fifty = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    ASSERT_NE(FindPatternRows(50), nullptr);
    EXPECT_EQ(*FindPatternRows(50), fifty);
    // These rows have 13 of 64 bits set against 32 of 64 in the fifty pattern, so set bits grow
    // fewer as the fill type rises.
    const PatternRows eighty = {0x52, 0x00, 0x8A, 0x20, 0x8A, 0x00, 0xA4, 0x00};
    ASSERT_NE(FindPatternRows(80), nullptr);
    EXPECT_EQ(*FindPatternRows(80), eighty);
    EXPECT_EQ((*FindPatternRows(10))[0], 0x77);
    EXPECT_EQ((*FindPatternRows(90))[7], 0x00);
    // Types between two tens, such as 55, are not rounded to a neighbour. They get no rows, like
    // those outside 10 to 90.
    for (int type : {0, 5, 55, 100, 110})
        EXPECT_EQ(FindPatternRows(type), nullptr) << type;
}

TEST(SymbolTables, FillStylesByFillType)
{
    // Hatch types run from 101 to 106 and give type minus 101, so 106 gives 5 and 107 is no fill.
    // Type 0 counts as a pattern although FindPatternRows(0) is null, so callers must check the
    // rows.
    const struct
    {
        int type;
        int style;
        int hatch;
    } cases[] = {{0, FillPattern, -1},  {10, FillPattern, -1}, {90, FillPattern, -1}, {100, FillSolid, -1},
                 {101, FillHatch, 0},   {106, FillHatch, 5},   {202, FillPicture, -1}, {107, FillNone, -1},
                 {55, FillNone, -1},    {-3, FillNone, -1}};
    for (const auto& c : cases) {
        int hatch = -1;
        EXPECT_EQ(FillStyleOfType(c.type, hatch), c.style) << c.type;
        EXPECT_EQ(hatch, c.hatch) << c.type;
    }
}

TEST(SymbolTables, FileNamesStayInsideTheirFolder)
{
    // Depth decides: "a/../b.emf" goes down, up and down and stays inside, while "a/../../b.emf"
    // climbs above the folder. A refused name can still leave a joined path behind, so the return
    // value must be checked before the path is used.
    const struct
    {
        const char* name;
        bool inside;
        const char* path;
    } cases[] = {
        {"oil.emf", true, "/data/Symbols/oil.emf"},
        {"wells\\gas.emf", true, "/data/Symbols/wells/gas.emf"},
        {"a/../b.emf", true, "/data/Symbols/a/../b.emf"},
        {"../secret.emf", false, "/data/Symbols/../secret.emf"},
        {"..\\..\\etc\\passwd", false, "/data/Symbols/../../etc/passwd"},
        {"a/../../b.emf", false, "/data/Symbols/a/../../b.emf"},
        {"/etc/passwd", false, nullptr},
        {"", false, nullptr},
        {".", false, nullptr},
    };
    for (const auto& c : cases) {
        CString path;
        EXPECT_EQ(JoinInsideFolder("/data/Symbols", c.name, nullptr, path), c.inside) << c.name;
        if (c.path) {
            EXPECT_EQ(path, c.path) << c.name;
            EXPECT_EQ(IsInsideFolder("/data/Symbols", path), c.inside) << c.name;
        }
    }

    CString path;
    // The default extension is added only to a name that has none, so "brick.png" keeps its own.
    EXPECT_TRUE(JoinInsideFolder("/data", "brick", "bmp", path));
    EXPECT_EQ(path, "/data/brick.bmp");
    EXPECT_TRUE(JoinInsideFolder("/data", "brick.png", "bmp", path));
    EXPECT_EQ(path, "/data/brick.png");
    // A shared text prefix is not enough: the folder name must end where a path separator follows.
    EXPECT_FALSE(IsInsideFolder("/data/Symbols", "/data/Symbols2/x.emf"));
    EXPECT_TRUE(IsInsideFolder("", "x.emf"));
    EXPECT_FALSE(IsInsideFolder("", "/x.emf"));
}

// Palettes from the shipped files and from files of the user; font attributes records.
#include "platform/mfc/Archive.h"
#include "siblings/dorvane/FontAttributes.h"
#include "siblings/dorvane/GeoPalette.h"
#include "support/ArchiveBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

TEST(CGeoPalette, ShippedTerrainPalette)
{
    CGeoPalette palette;
    ASSERT_TRUE(palette.Create("Terrain"));
    EXPECT_EQ(palette.GetName(), CString("Terrain"));
    ASSERT_EQ(palette.GetColorCount(), 32);
    // COLORREF keeps red in the low byte, then green, then blue, so this is red 20, green 70, blue
    // 140.
    EXPECT_EQ(palette.GetColor(0), COLORREF(20 | (70 << 8) | (140 << 16)));
    EXPECT_EQ(palette.GetColor(31), COLORREF(245 | (245 << 8) | (245 << 16)));
    // An index one past the last colour gives 0 instead of failing.
    EXPECT_EQ(palette.GetColor(32), 0u);
    // Positions run from 0 to 1 along the palette, and those outside are held at the first or last
    // colour.
    EXPECT_EQ(palette.GetColorAt(-1.0), palette.GetColor(0));
    EXPECT_EQ(palette.GetColorAt(2.0), palette.GetColor(31));
    for (const char* name : {"Rainbow", "Greys"})
        EXPECT_TRUE(CGeoPalette().Create(name)) << name;
}

TEST(CGeoPalette, RefusedFilesLeaveThePaletteAsItWas)
{
    ScopedTempFolder folder;
    struct Case { const char* what; const char* content; };
    const Case cases[] = {
        {"no header", "name X\ncolor 1 2 3\n"},
        {"other version", "LithoscapePalette 2\ncolor 1 2 3\n"},
        {"channel out of range", "LithoscapePalette 1\ncolor 1 256 3\n"},
        {"missing channel", "LithoscapePalette 1\ncolor 1 2\n"},
        {"extra value", "LithoscapePalette 1\ncolor 1 2 3 4\n"},
        {"unknown line", "LithoscapePalette 1\nshade 1\ncolor 1 2 3\n"},
        {"no colours", "LithoscapePalette 1\nname Empty\n"},
    };
    CGeoPalette palette;
    palette.CreateDefault();
    const CGeoPalette before = palette;
    ASSERT_EQ(before.GetColorCount(), 16);
    // The same palette object goes through all the refused files, so a partial load by one of them
    // would show in the comparison after the loop.
    for (const Case& c : cases) {
        const std::string path = folder.WriteFile("p.pal", c.content);
        EXPECT_FALSE(palette.CreateFromFile(path.c_str())) << c.what;
    }
    // A name with a path in it is refused, just like a name that has no palette.
    EXPECT_FALSE(palette.Create("../data/Terrain"));
    EXPECT_FALSE(palette.Create("No Such Palette"));
    EXPECT_EQ(palette, before);

    // Comments, blank lines and Windows line ends are fine.
    const std::string good = folder.WriteFile("g.pal", "# mine\r\nLithoscapePalette 1\r\n\r\nname Two Tone\r\ncolor 0 0 0\r\ncolor 255 255 255\r\n");
    ASSERT_TRUE(palette.CreateFromFile(good.c_str()));
    EXPECT_EQ(palette.GetName(), CString("Two Tone"));
    // Halfway between 0 and 255 is 127.5, which rounds up to 128 in the three channels.
    EXPECT_EQ(palette.GetColorAt(0.5), COLORREF(128 | (128 << 8) | (128 << 16)));

    const std::string saved = folder / "saved.pal";
    // Save must write the text form that CreateFromFile reads, so the 16 default colours come back
    // as an equal palette.
    ASSERT_TRUE(before.Save(saved.c_str()));
    CGeoPalette read;
    ASSERT_TRUE(read.CreateFromFile(saved.c_str()));
    EXPECT_EQ(read, before);
}

TEST(CGeoPalette, RecordReadsBackEqual)
{
    CGeoPalette palette;
    ASSERT_TRUE(palette.Create("Rainbow"));
    const Bytes bytes = StoreToBytes([&](CArchive& ar) { palette.Serialize(ar); });
    CGeoPalette read;
    LoadFromBytes(bytes, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read, palette);
}

TEST(CFontAttributes, RecordReadsBackEqual)
{
    // A property added to the record should be given a value here that differs from its default.
    // Left at the default, it would compare equal even if Serialize skipped it.
    CFontAttributes font;
    font.SetHorzAlignment(2);
    font.SetVertAlignment(1);
    font.SetBold(1);
    font.SetUnderline(1);
    font.SetTextColor(0x0000FF);
    font.SetBorderColor(0x00FF00);
    font.SetFontName("Courier New");
    // The negative height, which LOGFONT uses for character height, must keep its sign in the
    // record.
    font.SetLogicalHeight(-17);
    font.SetCharSet(0);
    font.SetSize(3.5);
    font.SetSizeUnits(2);
    font.SetTextRect(10, 20, 110, 45);
    font.SetWidth(100);
    font.SetHeight(25);
    font.SetUseRect(1);
    font.SetAngle(45);
    font.SetPosition(10, 20);
    font.SetAnchor(60, 32);
    const Bytes bytes = StoreToBytes([&](CArchive& ar) { font.Serialize(ar); });
    CFontAttributes read;
    // Guards the test itself: if a fresh object already equalled the filled one, the comparison
    // after loading would prove nothing.
    ASSERT_NE(read, font);
    LoadFromBytes(bytes, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read, font);

    // Bold and underline were 1 before, so a sum of 0 shows that SetNormal clears them. The object
    // then differs from the original again.
    read.SetNormal();
    EXPECT_EQ(read.GetBold() + read.GetItalic() + read.GetUnderline(), 0);
    EXPECT_NE(read, font);
}

// Font objects that renderer components receive: made from a description, read back by DISPID.
#include "platform/com/DispatchDriver.h"
#include "platform/com/OleFont.h"

#include <gtest/gtest.h>

TEST(OleFont, DescriptionReadsBackThroughDispatch)
{
    FONTDESC desc;
    desc.lpstrName = "Courier New";
    desc.cySize.int64 = 120000;
    desc.sWeight = 700;
    desc.sCharset = 2;
    desc.fItalic = TRUE;
    desc.fStrikethrough = TRUE;
    IDispatch* font = OleCreateFontDispatch(&desc);
    ASSERT_NE(font, nullptr);

    OleFontInfo info;
    ASSERT_TRUE(ReadOleFont(font, info));
    EXPECT_EQ(info.face, "Courier New");
    EXPECT_DOUBLE_EQ(info.points, 12.0);
    EXPECT_EQ(info.weight, 700);
    EXPECT_EQ(info.charset, 2);
    EXPECT_TRUE(info.italic);
    EXPECT_FALSE(info.underline);
    EXPECT_TRUE(info.strikethrough);

    // Members answer by name too, as a script would reach them.
    COleDispatchDriver driver(font, FALSE);
    BOOL bold = FALSE;
    driver.GetProperty(DISPID_FONT_BOLD, VT_BOOL, &bold);
    EXPECT_TRUE(bold);
    font->Release();
}

TEST(OleFont, HolderMakesDefaultOrCopiesAmbientAndCountsReferences)
{
    CFontHolder holder;
    EXPECT_EQ(holder.GetFontDispatch(), nullptr);
    holder.InitializeFont();
    OleFontInfo info;
    ASSERT_TRUE(ReadOleFont(holder.m_pFont, info));
    EXPECT_EQ(info.face, "Arial");
    EXPECT_DOUBLE_EQ(info.points, 12.0);
    EXPECT_EQ(info.weight, 400);

    FONTDESC desc;
    desc.lpstrName = "Times";
    desc.cySize.int64 = 85000;
    IDispatch* ambient = OleCreateFontDispatch(&desc);
    CFontHolder copy;
    copy.InitializeFont(nullptr, ambient);
    ambient->Release();
    ASSERT_TRUE(ReadOleFont(copy.m_pFont, info));
    EXPECT_EQ(info.face, "Times");
    EXPECT_DOUBLE_EQ(info.points, 8.5);

    IDispatch* handed = copy.GetFontDispatch();
    ASSERT_EQ(handed, copy.m_pFont);
    copy.ReleaseFont();
    // The caller's reference keeps the font alive after the holder let go.
    EXPECT_TRUE(ReadOleFont(handed, info));
    handed->Release();
    EXPECT_FALSE(ReadOleFont(nullptr, info));
}

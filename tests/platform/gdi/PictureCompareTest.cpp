// The picture comparison and the golden-file rule that the tests of every folder use: a picture
// missing its smallest label or marker never agrees with the full one, and a golden file is never
// compared with itself.
#include "platform/gdi/Gdi.h"

#include "PictureCompare.h"
#include "support/Golden.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace {

// A 100 x 100 map-like picture: two lines and a filled polygon, and, when asked, one small
// feature drawn over them.
std::string DrawScene(const ScopedTempFolder& folder, const std::string& name, const std::function<void(CDC&)>& feature)
{
    ScopedSurface surface(100, 100);
    CDC& dc = surface.dc();
    CPen brown(PS_SOLID, 3, RGB(150, 80, 0));
    CPen* oldPen = dc.SelectObject(&brown);
    dc.MoveTo(0, 90);
    dc.LineTo(30, 70);
    dc.LineTo(100, 60);
    CPen red(PS_SOLID, 2, RGB(200, 0, 0));
    dc.SelectObject(&red);
    dc.MoveTo(10, 10);
    dc.LineTo(90, 30);
    dc.SelectObject(oldPen);
    CBrush sand(RGB(230, 210, 150));
    const RECT block{60, 70, 95, 95};
    dc.FillRect(&block, &sand);
    if (feature)
        feature(dc);
    const std::string path = folder / name;
    EXPECT_TRUE(SaveSurfacePng(surface.hdc(), path.c_str()));
    return path;
}

// Text of the given height in the sans-serif face the renderers use.
void Label(CDC& dc, int x, int y, int height, const char* text)
{
    CFont font;
    font.CreateFont(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, "Arial");
    CFont* old = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.TextOut(x, y, text, static_cast<int>(std::char_traits<char>::length(text)));
    dc.SelectObject(old);
}

// A filled marker of the given size centred on (x, y).
void Marker(CDC& dc, int x, int y, int size)
{
    CBrush green(RGB(0, 150, 0));
    CBrush* oldBrush = dc.SelectObject(&green);
    CPen outline(PS_SOLID, 1, RGB(0, 150, 0));
    CPen* oldPen = dc.SelectObject(&outline);
    dc.Ellipse(x - size / 2, y - size / 2, x + size - size / 2, y + size - size / 2);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace

// The smallest features the golden pictures draw: a picture without one of them does not agree
// with the picture that has it, at the tolerance the golden tests use. (A tolerance of 1% of a
// 100 x 100 picture, 100 pixels, let every one of these vanish.)
TEST(PicturesAgree, APictureMissingItsSmallestLabelOrMarkerFails)
{
    ScopedTempFolder folder;
    const std::string without = DrawScene(folder, "without.png", {});
    EXPECT_TRUE(PicturesAgree(without, DrawScene(folder, "again.png", {}), 0, kPictureChannelDifference));

    struct Case
    {
        const char* feature;
        std::function<void(CDC&)> draw;
    };
    const Case cases[] = {
        {"one digit of height 7", [](CDC& dc) { Label(dc, 20, 40, 7, "1"); }},
        {"a label of height 12", [](CDC& dc) { Label(dc, 20, 40, 12, "A-1"); }},
        {"a marker of 8 pixels", [](CDC& dc) { Marker(dc, 40, 45, 8); }},
        {"a marker of 6 pixels", [](CDC& dc) { Marker(dc, 40, 45, 6); }},
    };
    for (const Case& c : cases) {
        const std::string with = DrawScene(folder, "with.png", c.draw);
        const ::testing::AssertionResult agree =
            PicturesAgree(with, without, kSmallFeatureTolerance, kPictureChannelDifference);
        EXPECT_FALSE(agree) << c.feature;
        EXPECT_FALSE(PicturesAgree(without, with, kSmallFeatureTolerance, kPictureChannelDifference)) << c.feature;
        // The failure says how much differs and where.
        EXPECT_NE(std::string(agree.message()).find("pixels differ"), std::string::npos) << agree.message();
    }
}

TEST(PicturesAgree, CountsPixelsAboveTheChannelDifference)
{
    Picture a{3, 2, {0x000000, 0xFFFFFF, 0x808080, 0x102030, 0x102030, 0x102030}};
    Picture b = a;
    EXPECT_TRUE(PicturesAgree(a, b, 0, 0));
    b.pixels[1] = 0xFFFF00;   // blue off by 255
    b.pixels[2] = 0x8080B0;   // blue off by 48: not above the difference
    b.pixels[3] = 0x10204F;   // off by 31
    EXPECT_FALSE(PicturesAgree(a, b, 0, 48));
    EXPECT_TRUE(PicturesAgree(a, b, 1, 48));
    EXPECT_FALSE(PicturesAgree(a, b, 2, 30)); // three pixels now differ
    EXPECT_TRUE(PicturesAgree(a, b, 3, 30));

    Picture wide{2, 3, a.pixels};
    EXPECT_FALSE(PicturesAgree(a, wide, 1000, 255)); // sizes differ
    ScopedTempFolder folder;
    const std::string png = DrawScene(folder, "scene.png", {});
    EXPECT_FALSE(PicturesAgree(png, folder / "missing.png", 1000, 255));
    EXPECT_FALSE(PicturesAgree(folder.WriteFile("not.png", "not a picture"), png, 1000, 255));
}

// A golden file is compared, never overwritten, unless LITHOSCAPE_UPDATE_GOLDEN asks for it; then
// the test fails all the same, and under CI nothing is rewritten.
TEST(MatchesGoldenFile, RewritesOnlyWhenAskedAndThenFails)
{
    ScopedTempFolder folder;
    const std::string golden = folder.WriteFile("golden/file.txt", "golden");
    const std::string actual = folder.WriteFile("made.txt", "made");
    int compared = 0;
    const auto sameBytes = [&](const std::string& g, const std::string& a) {
        ++compared;
        return ReadBytes(g) == ReadBytes(a) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    };
    ScopedVariable noCi("CI", std::nullopt);
    ScopedVariable noCiFlag("LITHOSCAPE_CI", std::nullopt);
    {
        ScopedVariable noUpdate("LITHOSCAPE_UPDATE_GOLDEN", std::nullopt);
        EXPECT_FALSE(MatchesGoldenFile(golden, actual, sameBytes));
        EXPECT_EQ(compared, 1);
        EXPECT_EQ(ReadBytes(golden), "golden");
        WriteBytes(actual, "golden");
        EXPECT_TRUE(MatchesGoldenFile(golden, actual, sameBytes));
        const ::testing::AssertionResult missing = MatchesGoldenFile(folder / "golden/none.txt", actual, sameBytes);
        EXPECT_FALSE(missing);
        EXPECT_NE(std::string(missing.message()).find("no golden file"), std::string::npos) << missing.message();
    }
    WriteBytes(actual, "made");
    compared = 0;
    {
        ScopedVariable update("LITHOSCAPE_UPDATE_GOLDEN", "1");
        ScopedVariable ci("CI", "true");
        const ::testing::AssertionResult refused = MatchesGoldenFile(golden, actual, sameBytes);
        EXPECT_FALSE(refused);
        EXPECT_NE(std::string(refused.message()).find("under CI"), std::string::npos) << refused.message();
        EXPECT_EQ(ReadBytes(golden), "golden");
    }
    {
        ScopedVariable update("LITHOSCAPE_UPDATE_GOLDEN", "1");
        ScopedVariable ciFlag("LITHOSCAPE_CI", "1");
        EXPECT_FALSE(MatchesGoldenFile(golden, actual, sameBytes));
        EXPECT_EQ(ReadBytes(golden), "golden");
    }
    {
        ScopedVariable update("LITHOSCAPE_UPDATE_GOLDEN", "1");
        const ::testing::AssertionResult rewritten = MatchesGoldenFile(golden, actual, sameBytes);
        EXPECT_FALSE(rewritten);
        EXPECT_NE(std::string(rewritten.message()).find("rewrote"), std::string::npos) << rewritten.message();
        EXPECT_EQ(ReadBytes(golden), "made");
        // A golden file that did not exist yet is written too, with its folder.
        EXPECT_FALSE(MatchesGoldenFile(folder / "new/golden.txt", actual, sameBytes));
        EXPECT_EQ(ReadBytes(folder / "new/golden.txt"), "made");
    }
    EXPECT_EQ(compared, 0); // a golden file is never compared with the file it was just copied from
}

// Text filled from cached glyph outlines against Cairo's fill of the whole text path, and text
// measured from glyph tables against Cairo's own measure: both must agree exactly.
#include "platform/gdi/DeviceContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using gdi_detail::TextRecord;

// Draws text records through two independent paths and requires the same answer from both. A test
// builds a TextRecord from the shared font and text tables, takes its box from BoxOf, fills one
// mask with GlyphRunMask and one with CairoTextMask, and lets Differences compare them as ink or
// no ink. GlyphRunMask may decline by returning false; its mask is then not read, and tests that
// skip such boxes also count the compared ones, so that they cannot pass by comparing nothing. The
// remaining tests hold MeasureTextWidth to Cairo's width and check the pixels that RenderOnImage
// leaves on a white image.
LOGFONT Font(const char* face, LONG height, LONG weight = FW_NORMAL, BYTE italic = 0)
{
    // Zeroed first, so that copying at most LF_FACESIZE - 1 characters leaves the name terminated
    // however long the face is.
    LOGFONT font{};
    std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfItalic = italic;
    return font;
}

// The box a text record is drawn in (its bounds with a pixel more on each side).
RECT BoxOf(const TextRecord& text)
{
    // RecordBounds takes a whole record, so the text is wrapped in one without a clip.
    gdi_detail::Record record{text, std::nullopt};
    RECT b = gdi_detail::RecordBounds(record);
    // Right and bottom are exclusive in a box, hence 2 there and 1 at left and top: bounds 10 to
    // 20 give 9 to 22, whose last column is 21.
    return RECT{b.left - 1, b.top - 1, b.right + 2, b.bottom + 2};
}

// Where two masks of one box differ, as "(x,y)" of the first few pixels.
std::string Differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w)
{
    // A pixel counts as inked from 128 up, so 130 and 255 agree while 127 and 128 differ. The
    // count takes in every differing pixel, though only eight are listed, and an empty string
    // means agreement. Masks are stored row by row: with w = 10, index 23 is (3,2).
    std::string out;
    int count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if ((a[i] >= 128) != (b[i] >= 128) && count++ < 8)
            out += "(" + std::to_string(static_cast<int>(i) % w) + "," + std::to_string(static_cast<int>(i) / w) + ")";
    return count ? std::to_string(count) + " pixels differ: " + out : std::string();
}

const std::vector<LOGFONT>& Fonts()
{
    // Negative heights ask for a character height, positive ones for a cell height and 0 for the
    // default size, so all three ways of choosing a size are covered.
    static const std::vector<LOGFONT> fonts = {
        Font("Arial", -8),
        Font("Arial", -11),
        Font("DejaVu Sans", -13, FW_BOLD),
        Font("DejaVu Serif", -9, FW_NORMAL, 1),
        Font("DejaVu Serif", 16),
        Font("DejaVu Sans Mono", -7, FW_BOLD, 1),
        Font("Times New Roman", -24),
        Font("DejaVu Sans", -5),
        Font("DejaVu Sans", 0),
        Font("DejaVu Serif", -40, FW_BOLD, 1),
        Font("DejaVu Sans", -64),
    };
    return fonts;
}

const std::vector<std::string>& Texts()
{
    // Besides plain labels the table holds blanks alone, single strokes, pairs that kern or may
    // join, and the same accented letter both as one Latin-1 byte and as two UTF-8 bytes.
    static const std::vector<std::string> texts = {
        "Oil and Gas", "W1", "W123456", "W999999", "0123456789", "a", "i", "l", "ill", "Il1|",
        "HELL", "I", "-", "  ", " x ", "Wy,;:'\"!?", "mmmwwwWWW", "\xE9t\xE9 caf\xE9 \xC6\xD8\xC5", // Latin-1 bytes
        "\xC3\xA9t\xC3\xA9",                                                                     // UTF-8
        "\xE2\x82\xAC 5", "AVAWAT fi fl", "iiiiiiii", "||||", ".,.,.,", "rn rn rn", "%&@#"};
    return texts;
}

} // namespace

TEST(GlyphRunMask, CoversTheSamePixelsAsCairosFillOfTheWholeText)
{
    // The fixed seed repeats the same positions on every run, so a failure can be reproduced.
    std::mt19937 random(59);
    std::uniform_real_distribution<double> whole(20, 400), fraction(0, 1);
    int compared = 0, leftToCairo = 0;
    std::vector<std::uint8_t> fast, cairo;
    for (const LOGFONT& font : Fonts()) {
        for (const std::string& s : Texts()) {
            for (int place = 0; place < 6; ++place) {
                TextRecord text;
                text.font = font;
                text.text = s;
                // Whole pixels, halves, 256ths and arbitrary fractions.
                const double fx = place == 0 ? 0 : place == 1 ? 0.5 : place == 2 ? 3.0 / 256 : fraction(random);
                // Place 2 differs from fx on purpose: 129/256 lies just past the half pixel, where
                // rounding down the page may tip the other way.
                const double fy = place == 0 ? 0 : place == 1 ? 0.5 : place == 2 ? 129.0 / 256 : fraction(random);
                text.x = std::floor(whole(random)) + fx;
                text.y = std::floor(whole(random)) + fy;
                const RECT full = BoxOf(text);
                // The whole box, and bands of its rows as a drawing split in bands gives them.
                std::vector<RECT> boxes{full};
                // Bands start one row below the top and the last may be shorter: rows 10 to 18
                // give 11-14, 14-17 and 17-18. A band must match Cairo although glyphs are cut at
                // its top and bottom.
                for (LONG band = full.top + 1; band < full.bottom; band += 3)
                    boxes.push_back(RECT{full.left, band, full.right, std::min(band + 3, full.bottom)});
                for (const RECT& box : boxes) {
                    gdi_detail::CairoTextMask(text, box, cairo);
                    // A refusal is a valid answer here, but it is counted and weighed against the
                    // comparisons at the end.
                    if (!gdi_detail::GlyphRunMask(text, box, fast)) {
                        ++leftToCairo;
                        continue;
                    }
                    ++compared;
                    // Comparing with an empty string, rather than testing a flag, makes a failure
                    // print the differing pixels.
                    EXPECT_EQ(Differences(fast, cairo, box.right - box.left), "")
                        << "\"" << s << "\" in " << font.lfFaceName << " " << font.lfHeight << " at (" << text.x << ", "
                        << text.y << ") in rows " << box.top << "-" << box.bottom;
                }
            }
        }
    }
    // Texts drawn of axis-aligned lines alone ("i", "HELL", "||||") and glyphs reaching past the
    // box's sides go to Cairo; most of the table is compared.
    EXPECT_GT(compared, 2 * leftToCairo);
}

// Labels of digits, whose glyphs lie a pixel or two apart: at every 1/32 of a pixel across and
// down, some of their glyphs lie apart on all rows and some meet on a row, and the pixel between
// two glyphs is filled on some rows only.
TEST(GlyphRunMask, FillsLabelsOfCloseGlyphsAtEveryFractionAsCairoDoes)
{
    const std::vector<LOGFONT> fonts = {Font("Arial", -12), Font("Arial", -12, FW_BOLD), Font("DejaVu Sans", -10)};
    const std::vector<std::string> labels = {"W85475", "W262863", "1111", "0123456789", "W1 7"};
    std::vector<std::uint8_t> fast, cairo;
    int compared = 0;
    for (const LOGFONT& font : fonts)
        for (const std::string& label : labels)
            for (int step = 0; step < 32; ++step) {
                TextRecord text;
                text.font = font;
                text.text = label;
                text.x = 100 + step / 32.0;
                // As 7 and 32 share no factor, y also takes each of the 32 fractions once, but in
                // another order than x: step 1 pairs 1/32 with 7/32, and step 5 pairs 5/32 with
                // 3/32.
                text.y = 50 + (step * 7 % 32) / 32.0;
                const RECT full = BoxOf(text);
                std::vector<RECT> boxes{full};
                for (LONG band = full.top + 2; band < full.bottom; band += 5)
                    boxes.push_back(RECT{full.left, band, full.right, std::min(band + 5, full.bottom)});
                for (const RECT& box : boxes) {
                    // Cairo's mask is made only for boxes that the glyph path accepts.
                    if (!gdi_detail::GlyphRunMask(text, box, fast))
                        continue;
                    ++compared;
                    gdi_detail::CairoTextMask(text, box, cairo);
                    EXPECT_EQ(Differences(fast, cairo, box.right - box.left), "")
                        << "\"" << label << "\" in " << font.lfFaceName << " " << font.lfWeight << " at (" << text.x << ", "
                        << text.y << ") in rows " << box.top << "-" << box.bottom;
                }
            }
    // The three fonts, five labels and 32 steps make 480 placements, each with a whole box and its
    // bands; this floor fails the test if too many are declined.
    EXPECT_GT(compared, 400);
}

TEST(GlyphRunMask, LeavesToCairoWhatItCannotFillExactly)
{
    struct Case
    {
        const char* name;
        std::string text;
        LONG escapement;
        bool cutAtLeft;
    };
    // An escapement of 900 is in tenths of a degree, a quarter turn. The last text is the
    // three-byte form of a surrogate code point, which UTF-8 does not allow.
    const Case cases[] = {
        {"rotated", "W12", 900, false},
        {"only axis-aligned lines", "HELL", 0, false},
        {"cut by the box's side", "W12", 0, true},
        {"malformed UTF-8 after conversion", std::string("\xED\xA0\x80", 3), 0, false},
    };
    std::vector<std::uint8_t> mask;
    for (const Case& c : cases) {
        TextRecord text;
        text.font = Font("DejaVu Sans", -12);
        text.font.lfEscapement = c.escapement;
        text.text = c.text;
        text.x = 50.3;
        text.y = 40.7;
        RECT box = BoxOf(text);
        // The box has one spare pixel at the left, so moving its side by 3 cuts two pixels into
        // the text's bounds.
        if (c.cutAtLeft)
            box.left += 3;
        EXPECT_FALSE(gdi_detail::GlyphRunMask(text, box, mask)) << c.name;
    }
}

TEST(MeasureTextWidth, EqualsCairosMeasureOfTheWholeText)
{
    for (const LOGFONT& font : Fonts()) {
        for (const std::string& s : Texts())
            EXPECT_EQ(gdi_detail::MeasureTextWidth(font, s), gdi_detail::MeasureTextWidthByCairo(font, s))
                << "\"" << s << "\" in " << font.lfFaceName << " " << font.lfHeight;
        // Runs through 1, 10, 73, 514, 3601, 25210, 176473 and 1235314, so labels of one to seven
        // digits are measured.
        for (int n = 1; n < 2000000; n = n * 7 + 3) {
            const std::string label = "W" + std::to_string(n);
            EXPECT_EQ(gdi_detail::MeasureTextWidth(font, label), gdi_detail::MeasureTextWidthByCairo(font, label)) << label;
        }
        EXPECT_EQ(gdi_detail::MeasureTextWidth(font, ""), 0);
    }
}

TEST(RenderOnImage, TextPutsEachCoveredPixelOnceWithItsRasterOperation)
{
    struct Case
    {
        int rop2;
        bool clipped; // a clip rectangle that holds the whole image
    };
    // The clip holds the whole image, so it must not change the result. XOR and NOT undo
    // themselves when applied twice: a pixel that two glyphs both touch would return to white and
    // be counted as wrong.
    const Case cases[] = {{R2_COPYPEN, false}, {R2_XORPEN, false}, {R2_NOT, true}, {R2_XORPEN, true}};
    const std::uint32_t white = 0xFFFFFF;
    std::vector<std::uint8_t> expected;
    for (const Case& c : cases) {
        for (const std::string& s : {std::string("W123456"), std::string("Oil and Gas"), std::string("rn rn mm")}) {
            TextRecord text;
            text.font = Font("Arial", -8);
            text.text = s;
            text.x = 20.0 + c.rop2 % 3 * 0.25;
            text.y = 30.0;
            text.color = RGB(255, 0, 0);
            text.rop2 = c.rop2;
            gdi_detail::PixelImage image(160, 60, white);
            gdi_detail::Record record{text, std::nullopt};
            if (c.clipped)
                record.clip = gdi_detail::SharedClip(std::vector<RECT>{RECT{0, 0, 160, 60}});
            gdi_detail::RenderOnImage(image, record);

            const RECT box = BoxOf(text);
            gdi_detail::CairoTextMask(text, box, expected);
            // The expected colour over white: the text colour when copied, black when inverted,
            // and white with the text colour's bits flipped under XOR.
            const std::uint32_t ink =
                c.rop2 == R2_COPYPEN ? gdi_detail::PixelOf(text.color)
                : c.rop2 == R2_NOT   ? 0u
                                     : white ^ gdi_detail::PixelOf(text.color);
            int wrong = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    // The mask covers the box alone, so this test guards the index below and also
                    // makes any ink outside the box an error.
                    const bool inBox = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                    const bool covered =
                        inBox && expected[static_cast<size_t>(y - box.top) * static_cast<size_t>(box.right - box.left) +
                                          static_cast<size_t>(x - box.left)] >= 128;
                    // Only the low 24 bits are compared, so the top byte of a pixel plays no part.
                    wrong += (image.Row(y)[x] & 0xFFFFFF) != (covered ? ink : white);
                }
            EXPECT_EQ(wrong, 0) << "\"" << s << "\" with raster operation " << c.rop2;
        }
    }
}

// Colour lookup of the 3D spectrum list, spectrum interpolation and field spectrum files.
#include "siblings/entivel/ColourRamp.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>

namespace {

// Red goes into the top byte and alpha, fixed at 0xFF, into the lowest, so Rgba(255, 0, 0) is
// 0xFF0000FF. The casts to DWORD come before the shifts because 255 << 24 doesn't fit a signed
// int.
constexpr DWORD Rgba(int r, int g, int b) { return (DWORD(r) << 24) | (DWORD(g) << 16) | (DWORD(b) << 8) | 0xFF; }

} // namespace

TEST(CSpectrum, LookupBelowInsideAndAboveTheRange)
{
    CSpectrum spectrum;
    spectrum.Append(0.0, 0x0000FF);   // red (COLORREF: red in the low byte)
    spectrum.Append(10.0, 0xFF0000);  // blue
    spectrum.Append(20.0, 0x00FF00);  // green

    struct Case { float value; DWORD expected; const char* what; };
    // Each channel moves by its signed difference times the fraction, truncated toward zero. A
    // falling channel therefore ends one higher than a rising one at a half: at 15, green is
    // trunc(127.5) = 127 and blue is 255 + trunc(-127.5) = 128, so the two still add up to 255.
    const Case cases[] = {
        {-3.0f, Rgba(255, 0, 0), "below the first value: the first colour"},
        {0.0f, Rgba(255, 0, 0), "at the first value"},
        {5.0f, Rgba(128, 0, 127), "halfway: 255 + trunc(-127.5) red, trunc(127.5) blue"},
        {10.0f, Rgba(0, 0, 255), "an exact hit on an inner entry"},
        {15.0f, Rgba(0, 127, 128), "second interval, halfway"},
        {20.0f, Rgba(0, 255, 0), "at the last value"},
        {1e30f, Rgba(0, 255, 0), "above the range: the last colour"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spectrum.LookupColor(c.value), c.expected) << c.what;
}

TEST(CSpectrum, EmptyListGivesNoColour)
{
    CSpectrum spectrum;
    EXPECT_TRUE(spectrum.IsEmpty());
    // Opaque black is 0x000000FF here, so 0 can be told apart from a black entry, as the next
    // lookup shows.
    EXPECT_EQ(spectrum.LookupColor(1.0f), 0u) << "no alpha: not a colour any entry can have";
    // A single entry is enough for a colour at any distance: 1.0 lies below 4.0 and takes the
    // first colour.
    spectrum.Append(4.0, 0x000000);
    EXPECT_EQ(spectrum.LookupColor(1.0f), Rgba(0, 0, 0));
    spectrum.Reset();
    EXPECT_EQ(spectrum.LookupColor(1.0f), 0u);
}

TEST(CSpectrum, StoredValuesAndColours)
{
    // Doubles outside the float range are clamped to the largest finite float of the same sign. A
    // plain cast of such a value would be undefined.
    EXPECT_EQ(CSpectrum::ToStoredValue(-1.5e308), -FLT_MAX);
    EXPECT_EQ(CSpectrum::ToStoredValue(1.5e308), FLT_MAX);
    EXPECT_EQ(CSpectrum::ToStoredValue(0.1), 0.1f);
    // The low byte 0x99 of the COLORREF is red, so the bytes come out reversed, with alpha added:
    // 0x996633FF.
    EXPECT_EQ(CSpectrum::ToRGBA(0x00336699), Rgba(0x99, 0x66, 0x33));
}

TEST(CSpectrumAttributes, InterpolationKeepsEndsAndRangeMarkers)
{
    CSpectrumAttributes spectrum;
    EXPECT_FALSE(spectrum.InterpolateSpectrum(200)) << "nothing to interpolate";
    spectrum.AddDatum(CSpectrumDatum(ENTIVEL_SPECTRUM_BELOW, 0x111111));
    spectrum.AddDatum(CSpectrumDatum(0.0, 0x000000));
    spectrum.AddDatum(CSpectrumDatum(10.0, 0x0000FF));
    spectrum.AddDatum(CSpectrumDatum(30.0, 0x00FF00));
    // The seven samples span 0 to 30 with both ends included, so the step is 30 / 6 = 5. The
    // marker for values below the range isn't sampled; it stays in front and makes the count 8.
    ASSERT_TRUE(spectrum.InterpolateSpectrum(7));  // steps of 5
    EXPECT_TRUE(spectrum.IsInterpolated());
    ASSERT_EQ(spectrum.GetDatumCount(), 8);
    EXPECT_EQ(spectrum.GetDatumAt(0)->GetValue(), ENTIVEL_SPECTRUM_BELOW);
    EXPECT_EQ(spectrum.GetDatumAt(1)->GetColor(), 0x000000u);
    // Halfway from 0 to 255 is 127.5, which is rounded up to 0x80 here, while LookupColor
    // truncates the same half to 127.
    EXPECT_EQ(spectrum.GetDatumAt(2)->GetColor(), 0x000080u) << "5: halfway to red";
    EXPECT_EQ(spectrum.GetDatumAt(3)->GetColor(), 0x0000FFu) << "10: the datum's own colour";
    // 15 lies a quarter of the way from 10 to 30: red is 255 * 0.75 = 191.25, stored as 0xBF, and
    // green is 63.75, stored as 0x40.
    EXPECT_EQ(spectrum.GetDatumAt(4)->GetColor(), 0x0040BFu) << "15: a quarter from red to green";
    EXPECT_DOUBLE_EQ(spectrum.GetDatumAt(7)->GetValue(), 30.0);
    EXPECT_EQ(spectrum.GetDatumAt(7)->GetColor(), 0x00FF00u);
}

TEST(CFieldSpectrum, FileWrittenAndReadBack)
{
    ScopedTempFolder folder;
    CFieldSpectrum spectrum("Operator", "Terrain");
    spectrum.SetField("OPER", true);
    spectrum.SetDatumAt(0, CFieldSpectrumDatum("NULL", "NULL", 0, 3, 0));
    // Setting index 3 when only index 0 exists extends the list, so indices 1 and 2 become empty
    // datums and must survive the file round trip too.
    spectrum.SetDatumAt(3, CFieldSpectrumDatum("Acme Oil", "Acme Oil", 0x0099FF, 12, 0));
    ASSERT_EQ(spectrum.GetDatumCount(), 4) << "gaps are filled with empty datums";
    const std::string path = folder / "Top Ten Operators.fts";
    ASSERT_TRUE(spectrum.WriteArchive(path.c_str()));

    CFieldSpectrum read;
    ASSERT_TRUE(read.ReadArchive(path.c_str()));
    EXPECT_EQ(read, spectrum);
    EXPECT_EQ(read.GetField(true), CString("OPER"));

    // Not a spectrum file, a missing file, or an unwritable place: refused, nothing changed.
    const std::string other = folder.WriteFile("other.fts", "LithoscapePalette 1\ncolor 1 2 3\n");
    EXPECT_FALSE(read.ReadArchive(other.c_str()));
    EXPECT_FALSE(read.ReadArchive((folder / "missing.fts").c_str()));
    // The comparison comes after both refused reads, so it proves that neither of them cleared or
    // half-filled the spectrum loaded before.
    EXPECT_EQ(read, spectrum);
    // Writing doesn't create the folders missing from the path.
    EXPECT_FALSE(spectrum.WriteArchive((folder / "no/such/folder/x.fts").c_str()));
    EXPECT_FALSE(spectrum.SetDatumAt(-1, CFieldSpectrumDatum()));
}

// Comparing pictures (PNG files or pixel rows) for the tests of every folder.
//
// Two pictures agree when they have the same size and at most maxPixels pixels differ by more
// than maxChannelDifference in one of their red, green or blue channels. Tolerances are stated
// in pixels, never as a share of the picture: a caller picks a count below the smallest feature
// its picture draws (a marker, a short label), so that a feature that vanishes always fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

/// A pixel differs when one of its channels differs by more than this: anti-aliased edges and
/// text move by less from one Cairo, Pango or font version to the next.
constexpr int kPictureChannelDifference = 48;

/// The most differing pixels a picture of map features may show: fewer than the smallest feature
/// the tests draw covers (the digit "1" of height 7 covers 8 pixels, a marker of 6 pixels about
/// 30), so that no label or marker can vanish unnoticed (PictureCompareTest shows it).
constexpr int kSmallFeatureTolerance = 6;

/// A decoded picture: pixels 0x00RRGGBB, row by row.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

/// Reads a PNG file; an empty picture when it cannot be read.
Picture ReadPicture(const std::string& path);

/// The pixels of a PNG file (0x00RRGGBB), row by row; empty when it cannot be read.
std::vector<std::uint32_t> ReadPng(const std::string& path, int& width, int& height);

/// Whether two decoded pictures agree (see above); the failure names how many pixels differ
/// and the box around them.
::testing::AssertionResult PicturesAgree(const Picture& expected, const Picture& actual, int maxPixels,
                                         int maxChannelDifference);

/// Whether two PNG files agree (see above).
::testing::AssertionResult PicturesAgree(const std::string& expected, const std::string& actual, int maxPixels,
                                         int maxChannelDifference);

/// A share of the picture is no tolerance: state it in pixels.
::testing::AssertionResult PicturesAgree(const std::string&, const std::string&, double, int) = delete;
::testing::AssertionResult PicturesAgree(const Picture&, const Picture&, double, int) = delete;

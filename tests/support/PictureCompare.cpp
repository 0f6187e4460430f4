/*
 * Decodes PNG files through Cairo into tightly packed pixel rows and compares two such pictures
 * channel by channel. The overload taking paths reads both files and hands them to the overload
 * taking pictures, which does the counting. A failed read travels as a picture without pixels, so
 * callers test for that and get no exception or error code.
 */
#include "support/PictureCompare.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>

Picture ReadPicture(const std::string& path)
{
    Picture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        // The stride is in bytes and may exceed four times the width, so each row starts at y *
        // stride. The mask drops the top byte, which keeps alpha out of the comparison.
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        picture.pixels.reserve(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    }
    // Cairo returns a surface object even when loading fails, so it is released on both paths.
    cairo_surface_destroy(surface);
    return picture;
}

std::vector<std::uint32_t> ReadPng(const std::string& path, int& width, int& height)
{
    Picture picture = ReadPicture(path);
    // On a failed read width and height keep the values the caller gave them.
    if (!picture.pixels.empty()) {
        width = picture.width;
        height = picture.height;
    }
    return std::move(picture.pixels);
}

::testing::AssertionResult PicturesAgree(const Picture& expected, const Picture& actual, int maxPixels,
                                         int maxChannelDifference)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << "sizes differ: " << expected.width << "x" << expected.height << " and "
                                             << actual.width << "x" << actual.height;
    // Picture is a plain struct that a test can fill by hand; this check keeps the indexing below
    // within both vectors.
    if (expected.pixels.size() != static_cast<size_t>(expected.width) * static_cast<size_t>(expected.height) ||
        actual.pixels.size() != expected.pixels.size())
        return ::testing::AssertionFailure() << "a picture does not hold width x height pixels";
    int differing = 0;
    // The box starts inside out, so the first differing pixel sets all four edges.
    int left = expected.width, top = expected.height, right = -1, bottom = -1;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(expected.width) + static_cast<size_t>(x);
            for (int shift : {0, 8, 16}) {
                const int a = static_cast<int>((expected.pixels[i] >> shift) & 0xFF);
                const int b = static_cast<int>((actual.pixels[i] >> shift) & 0xFF);
                // The break counts a pixel once however many channels differ. With a limit of 48,
                // green 32 against 80 passes (48 is not more than 48), while 32 against 81 counts.
                if (std::abs(a - b) > maxChannelDifference) {
                    ++differing;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    break;
                }
            }
        }
    if (differing > maxPixels)
        return ::testing::AssertionFailure() << differing << " pixels differ by more than " << maxChannelDifference
                                             << " in a channel (at most " << maxPixels << " may), within x " << left
                                             << ".." << right << ", y " << top << ".." << bottom;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PicturesAgree(const std::string& expected, const std::string& actual, int maxPixels,
                                         int maxChannelDifference)
{
    const Picture a = ReadPicture(expected);
    const Picture b = ReadPicture(actual);
    // When neither file can be read, the message names the expected one.
    if (a.pixels.empty() || b.pixels.empty())
        return ::testing::AssertionFailure() << "cannot read " << (a.pixels.empty() ? expected : actual);
    return PicturesAgree(a, b, maxPixels, maxChannelDifference);
}

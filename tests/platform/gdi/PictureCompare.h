// Comparing pictures as PNG files: decoded pixels must match within a small tolerance.
#pragma once

#include "platform/gdi/Gdi.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

/// Decodes two PNG files and checks that they have the same size and that no channel of
/// any pixel differs by more than tolerance.
inline ::testing::AssertionResult PngFilesMatch(const std::string& a, const std::string& b, int tolerance = 2)
{
    cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
    auto done = [&](::testing::AssertionResult r) {
        cairo_surface_destroy(sa);
        cairo_surface_destroy(sb);
        return r;
    };
    if (cairo_surface_status(sa) || cairo_surface_status(sb))
        return done(::testing::AssertionFailure() << "cannot read " << a << " or " << b);
    const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
    if (w != cairo_image_surface_get_width(sb) || h != cairo_image_surface_get_height(sb))
        return done(::testing::AssertionFailure() << "sizes differ");
    const unsigned char* da = cairo_image_surface_get_data(sa);
    const unsigned char* db = cairo_image_surface_get_data(sb);
    const int stride = cairo_image_surface_get_stride(sa);
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x)
            if (std::abs(da[y * stride + x] - db[y * stride + x]) > tolerance)
                ++differing;
    if (differing)
        return done(::testing::AssertionFailure() << differing << " channel values differ");
    return done(::testing::AssertionSuccess());
}

/// The pixels of a PNG file (0x00RRGGBB), row by row; empty when it cannot be read.
inline std::vector<std::uint32_t> ReadPng(const std::string& path, int& width, int& height)
{
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    std::vector<std::uint32_t> pixels;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        width = cairo_image_surface_get_width(surface);
        height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(surface);
    return pixels;
}

/// Whether two pictures agree: the same size, and at most maxShare of the pixels differ by more
/// than 48 in a channel (text rasterisation and rounding may move single pixels).
inline ::testing::AssertionResult PicturesAgree(const std::string& expected, const std::string& actual, double maxShare)
{
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const auto a = ReadPng(expected, w1, h1);
    const auto b = ReadPng(actual, w2, h2);
    if (a.empty() || b.empty())
        return ::testing::AssertionFailure() << "cannot read " << (a.empty() ? expected : actual);
    if (w1 != w2 || h1 != h2)
        return ::testing::AssertionFailure() << "sizes differ: " << w1 << "x" << h1 << " and " << w2 << "x" << h2;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)) > 48) {
                ++differing;
                break;
            }
    const double share = static_cast<double>(differing) / static_cast<double>(a.size());
    if (share > maxShare)
        return ::testing::AssertionFailure() << differing << " pixels differ (" << share * 100.0 << "%)";
    return ::testing::AssertionSuccess();
}

/// A white image context deleted at the end of the scope.
class ScopedSurface
{
public:
    ScopedSurface(int width, int height, int dpi = 96) : m_hdc(CreateImageSurfaceDC(width, height, dpi))
    {
        m_dc.Attach(m_hdc);
    }
    ~ScopedSurface()
    {
        m_dc.Detach();
        DeleteDC(m_hdc);
    }
    ScopedSurface(const ScopedSurface&) = delete;
    ScopedSurface& operator=(const ScopedSurface&) = delete;
    CDC& dc() { return m_dc; }
    HDC hdc() const { return m_hdc; }
    std::vector<DWORD> Pixels() const { return GetSurfacePixels(m_hdc); }

private:
    HDC m_hdc;
    CDC m_dc;
};

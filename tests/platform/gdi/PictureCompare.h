// Comparing pictures as PNG files: decoded pixels must match within a small tolerance.
#pragma once

#include "platform/gdi/Gdi.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

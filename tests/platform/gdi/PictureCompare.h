// Pictures drawn by the platform layer: white image contexts, and the picture comparison of
// support/PictureCompare.h.
#pragma once

#include "platform/gdi/Gdi.h"
#include "support/PictureCompare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

/// Whether two PNG files match exactly: no pixel differs by more than tolerance in a channel.
inline ::testing::AssertionResult PngFilesMatch(const std::string& a, const std::string& b, int tolerance = 2)
{
    return PicturesAgree(a, b, 0, tolerance);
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

// Process-wide drawing settings shared by the renderers of the entity library's users.
#pragma once

/// Settings that every drawing of the process follows. What one drawing needs (its device,
/// transform, scale and output rectangles) travels with the drawing, not here.
struct CRenderConfig
{
    /// Layers drawn by outside components are drawn into an off-screen picture first and
    /// copied to the target in one step.
    bool m_bOffScreen = false;
    /// The resolution drawings are made for, in pixels per inch.
    int m_nPixelsPerInch = 96;

    /// The device capabilities drawings assume: the resolution for LOGPIXELSX (88) and
    /// LOGPIXELSY (90), 0 for any other index.
    int GetDeviceCaps(int index) const { return index == 88 || index == 90 ? m_nPixelsPerInch : 0; }
};

/// The one configuration of the process; starts with every setting off.
extern CRenderConfig g_oRenderConfig;

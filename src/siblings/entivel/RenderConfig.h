// Process-wide drawing settings shared by the renderers of the entity library's users.
#pragma once

#include "platform/win/WinTypes.h"

class CMapScale;

/// Settings that every drawing of the process follows.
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

    /// The map rectangle of a drawing into another device (printing, export), as top,
    /// bottom, right, left; false when the drawing goes to the screen.
    bool GetDisplayRect(double& top, double& bottom, double& right, double& left) const;
    /// The device rectangle of such a drawing; empty (all zero) for the screen.
    RECT GetDeviceRect() const { return m_DeviceRect; }
    /// Starts a drawing into another device: its map rectangle and device rectangle.
    void SetOutputRects(double top, double bottom, double right, double left, const RECT& device);
    /// Ends a drawing: the next one goes to the screen again, and the scale is forgotten.
    void RenderDone();

    /// The scale of the drawing under way (not owned), null when none was given.
    const CMapScale* GetRenderScale() const { return m_pRenderScale; }
    void SetRenderScale(const CMapScale* scale) { m_pRenderScale = scale; }
    /// How many drawings ended with RenderDone (for hosts and tests).
    int GetRenderDoneCount() const { return m_nRenderDone; }

private:
    bool m_bHasDisplayRect = false;
    double m_dTop = 0.0, m_dBottom = 0.0, m_dRight = 0.0, m_dLeft = 0.0;
    RECT m_DeviceRect{0, 0, 0, 0};
    const CMapScale* m_pRenderScale = nullptr;
    int m_nRenderDone = 0;
};

/// The one configuration of the process; starts with every setting off.
extern CRenderConfig g_oRenderConfig;

/// The scale of one drawing, handed to the process's configuration for as long as the context
/// lives.
class CRenderContext
{
public:
    CRenderContext() = default;
    ~CRenderContext();
    CRenderContext(const CRenderContext&) = delete;
    CRenderContext& operator=(const CRenderContext&) = delete;

    /// The map scale of the drawing (not owned; null: none).
    void SetMapScale(const CMapScale* scale);
    const CMapScale* GetMapScale() const { return m_pScale; }

private:
    const CMapScale* m_pScale = nullptr;
    const CMapScale* m_pPrevious = nullptr;
    bool m_bSet = false;
};

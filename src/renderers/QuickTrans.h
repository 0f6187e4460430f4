// CQuickTrans: a fast linear mapping between a world rectangle and a device rectangle.
#pragma once

#include "platform/win/WinTypes.h"

/// Eight doubles: world x1, x2, y1, y2, then device x1, x2, y1, y2. World x1 maps to device
/// x1 and y1 to device y1; the display fills world (left, right, bottom, top) and device
/// (left, right, bottom, top), so world bottom lands on the device bottom.
class CQuickTrans
{
public:
    CQuickTrans() = default;

    void SetWorldRect(double x1, double x2, double y1, double y2);
    void SetDeviceRect(double x1, double x2, double y1, double y2);
    void GetWorldRect(double& x1, double& x2, double& y1, double& y2) const;
    void GetDeviceRect(double& x1, double& x2, double& y1, double& y2) const;

    /// Whether both rectangles have extent in x and y, so that the mapping divides by no zero.
    bool IsValid() const { return m_wx1 != m_wx2 && m_wy1 != m_wy2 && m_dx1 != m_dx2 && m_dy1 != m_dy2; }

    /// Maps a world point to device coordinates (unrounded).
    void WorldToDevice(double x, double y, double& dx, double& dy) const;

    /// left = x1, right = x2, top = y2, bottom = y1, each truncated toward zero; nothing for null.
    void GetDeviceIntRect(RECT* rect) const;
    void GetWorldIntRect(RECT* rect) const;

private:
    double m_wx1 = 0.0, m_wx2 = 0.0, m_wy1 = 0.0, m_wy2 = 0.0;
    double m_dx1 = 0.0, m_dx2 = 0.0, m_dy1 = 0.0, m_dy2 = 0.0;
};

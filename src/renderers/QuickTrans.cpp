/*
 * Keeps a world and a device rectangle and interpolates linearly between them, x and y
 * independently. Corners are stored as given, unsorted, so a reversed pair flips its axis.
 */
#include "renderers/QuickTrans.h"

void CQuickTrans::SetWorldRect(double x1, double x2, double y1, double y2)
{
    m_wx1 = x1;
    m_wx2 = x2;
    m_wy1 = y1;
    m_wy2 = y2;
}

void CQuickTrans::SetDeviceRect(double x1, double x2, double y1, double y2)
{
    m_dx1 = x1;
    m_dx2 = x2;
    m_dy1 = y1;
    m_dy2 = y2;
}

void CQuickTrans::GetWorldRect(double& x1, double& x2, double& y1, double& y2) const
{
    x1 = m_wx1;
    x2 = m_wx2;
    y1 = m_wy1;
    y2 = m_wy2;
}

void CQuickTrans::GetDeviceRect(double& x1, double& x2, double& y1, double& y2) const
{
    x1 = m_dx1;
    x2 = m_dx2;
    y1 = m_dy1;
    y2 = m_dy2;
}

// With world x from 0 to 10 and device x from 100 to 300, x = 5 gives 200 * 5 / 10 + 100 = 200.
// Points outside the rectangle are extrapolated. The world extents must not be zero, which IsValid
// checks.
void CQuickTrans::WorldToDevice(double x, double y, double& dx, double& dy) const
{
    dx = (m_dx2 - m_dx1) * (x - m_wx1) / (m_wx2 - m_wx1) + m_dx1;
    dy = (m_dy2 - m_dy1) * (y - m_wy1) / (m_wy2 - m_wy1) + m_dy1;
}

void CQuickTrans::GetDeviceIntRect(RECT* rect) const
{
    if (!rect)
        return;
    rect->left = static_cast<LONG>(m_dx1);
    rect->right = static_cast<LONG>(m_dx2);
    rect->top = static_cast<LONG>(m_dy2);
    rect->bottom = static_cast<LONG>(m_dy1);
}

void CQuickTrans::GetWorldIntRect(RECT* rect) const
{
    if (!rect)
        return;
    rect->left = static_cast<LONG>(m_wx1);
    rect->right = static_cast<LONG>(m_wx2);
    rect->top = static_cast<LONG>(m_wy2);
    rect->bottom = static_cast<LONG>(m_wy1);
}

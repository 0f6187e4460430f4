// Helpers the device context sources share; private to the drawing stand-in.
#pragma once

#include "platform/gdi/DeviceContext.h"

#include <memory>
#include <numbers>

namespace gdi_detail {

inline constexpr double kPi = std::numbers::pi;

/// The surface a window's contexts paint on (the screen's for no window), made or resized to
/// the window's client area; null when the window does not exist.
std::shared_ptr<PixelImage> WindowSurface(HWND hWnd);

/// A logical box to device pixels, rounded and normalised.
CRect DeviceRect(const DeviceContext& dc, int left, int top, int right, int bottom);

/// The context's clipping region, or one that holds every pixel when it has none.
RegionData CurrentClip(const DeviceContext& dc);

/// Fills device pixels [l, r) x [t, b) with a paint, outside any path bracket.
void FillDeviceRect(DeviceContext& dc, const CRect& r, const Paint& paint, int rop2);

/// Selects a pen, brush, font or palette into a context and sets previous to the wrapper of the
/// object it replaced (null for an unknown handle, which selects nothing); false for any other
/// object, which SelectObject itself handles.
bool SelectDrawingObject(DeviceContext& dc, HGDIOBJ object, CGdiObject*& previous);

} // namespace gdi_detail

// The map tools' resources: the default context menu, the commands the tools add to it, and
// the tool cursors (32 x 32, one bit per pixel, with their hot spots).
#pragma once

#include "platform/win/WinTypes.h"

#include <array>
#include <cstdint>

/// The map's default context menu.
inline constexpr UINT IDR_MAP_CONTEXT_MENU = 10018;

/// Commands of the map's context menus; the host handles every one of them.
namespace MapMenuCommand {
inline constexpr UINT MapProperties = 37889;
inline constexpr UINT ZoomIn = 38066;
inline constexpr UINT ZoomOut = 38068;
inline constexpr UINT RemoveHighlights = 38075;
inline constexpr UINT DataAttributes = 38079;
inline constexpr UINT SelectLayers = 38088;
inline constexpr UINT EditLayerDisplay = 38113;
inline constexpr UINT UpdateActiveLayer = 38114;
inline constexpr UINT QuitTool = 38169;
inline constexpr UINT NodeSpacingOptions = 38180;
inline constexpr UINT End = 38181;
inline constexpr UINT Close = 38182;
inline constexpr UINT SnapTarget = 38189;
inline constexpr UINT SetSnapRadius = 38190;
inline constexpr UINT SnapOff = 38191;
inline constexpr UINT SnapToNode = 38192;
inline constexpr UINT SnapToLine = 38193;
inline constexpr UINT JoinToEndpoint = 38194;
inline constexpr UINT TextBackground = 38205;
inline constexpr UINT TextBorder = 38206;
inline constexpr UINT DeselectAll = 38283;
inline constexpr UINT EntityValueNone = 38292;
inline constexpr UINT ClearTextBackground = 38375;
inline constexpr UINT ClearTextBorder = 38376;
inline constexpr UINT CheckOut = 38437;
inline constexpr UINT CheckIn = 38438;
inline constexpr UINT CancelCheckOut = 38439;
inline constexpr UINT SaveEditsToServer = 38441;
inline constexpr UINT ActivateEntityAndLayer = 38590;
} // namespace MapMenuCommand

/// Cursor resources of the map tools.
namespace ToolCursor {
inline constexpr UINT Pan = 9984;
inline constexpr UINT ZoomIn = 9985;
inline constexpr UINT ZoomOut = 9986;
inline constexpr UINT BreakNone = 9987;
inline constexpr UINT BreakSegment = 9988;
inline constexpr UINT BreakNode = 9989;
inline constexpr UINT EraseNone = 9990;
inline constexpr UINT EraseSegment = 9991;
inline constexpr UINT EraseNode = 9992;
inline constexpr UINT Circle = 9997;
inline constexpr UINT CircleSnap = 9998;
inline constexpr UINT Rectangle = 9999;
inline constexpr UINT RectangleSnap = 10000;
inline constexpr UINT Ellipse = 10072;
inline constexpr UINT EllipseSnap = 10073;
inline constexpr UINT Polyline = 10074;
inline constexpr UINT PolylineSnap = 10075;
inline constexpr UINT Polygon = 10076;
inline constexpr UINT PolygonSnap = 10077;
inline constexpr UINT Identify = 10086;
} // namespace ToolCursor

/// A monochrome cursor picture: per row, bit 31 is the leftmost pixel. Where the AND mask has
/// a 0 the pixel is painted (XOR 1 white, XOR 0 black); where it has a 1 the screen shows
/// through (XOR 1 inverts it).
struct CursorResource
{
    UINT id = 0;
    int hotX = 0;
    int hotY = 0;
    std::array<std::uint32_t, 32> andMask{};
    std::array<std::uint32_t, 32> xorMask{};
};

namespace ToolResources {

/// The cursor picture of a resource id; null when the library has no such cursor.
const CursorResource* FindCursor(UINT id);

/// Registers the menu resources with the window system (done when the library loads).
void RegisterMenus();

} // namespace ToolResources

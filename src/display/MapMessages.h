// The private window messages of the map display to its host, with what their parameters
// carry. The display, the tools and the node commands send them; the host handles them.
// Whatever a parameter points to is valid only while the handler runs, unless its line says
// that ownership passes to the host.
#pragma once

#include "platform/win/WinTypes.h"

class CMapScale;

inline constexpr UINT WM_MAP_TOOL_TERMINATED = 3526;
/// Posted: a repaint is wanted (one post stands for every request until the next drawing).
inline constexpr UINT WM_MAP_DEFERRED_REFRESH = 3528;
/// wParam: the layer name (const char*); reply 1 when it is the active layer.
inline constexpr UINT WM_MAP_IS_LAYER_ACTIVE = 3530;
/// lParam: the map window's device context (HDC) to draw the selection into.
inline constexpr UINT WM_MAP_DRAW_SELECTION = 3531;
/// Reply: the CMapScale to paint with (the host's; not owned by the display), or 0.
inline constexpr UINT WM_MAP_GET_PAINT_SCALE = 3532;
inline constexpr UINT WM_MAP_ENTITY_CREATING = 3534;
inline constexpr UINT WM_MAP_TEXT_BOX_OPEN = 3535;
/// The map control took a new extent.
inline constexpr UINT WM_MAP_EXTENTS_CHANGED = 3559;
inline constexpr UINT WM_MAP_SELECTION_EMPTIED = 3564;
inline constexpr UINT WM_MAP_SELECTION_CHANGED = 3565;
inline constexpr UINT WM_MAP_NODES_SELECTED = 3567;
inline constexpr UINT WM_MAP_ENTITIES_CHANGED = 3568;
inline constexpr UINT WM_MAP_DELETE_ENTITIES = 3569;
inline constexpr UINT WM_MAP_ADD_ENTITY = 3570;
inline constexpr UINT WM_MAP_ENTITIES_JOINED = 3571;
inline constexpr UINT WM_MAP_CONTOUR_EDITED = 3577;
inline constexpr UINT WM_MAP_OPEN_DATA_ATTRIBUTES = 3579;
/// From the layer documents to the message window: stop editing the layer in wParam.
inline constexpr UINT WM_MAP_STOP_EDITING = 3590;
/// lParam: a CMPCommand that executed; ownership passes to the host.
inline constexpr UINT WM_MAP_COMMAND_EXECUTED = 3594;
/// From the layer documents to the host window: entities of an active layer were deleted.
inline constexpr UINT WM_MAP_ENTITIES_DELETED = 3599;
inline constexpr UINT WM_MAP_EXPAND_MAP_EXTENTS = 3608;
inline constexpr UINT WM_MAP_DIGITIZED_EXTENTS = 3609;
inline constexpr UINT WM_MAP_ROUND_SHAPE_ADDED = 3654;
inline constexpr UINT WM_MAP_QUERY_CHECKOUT_ENABLED = 3738;
inline constexpr UINT WM_MAP_QUERY_LAYER_CHECKED_OUT = 3739;

/// Typed views of the parameters, for senders and handlers alike.
namespace MapMessage {
inline WPARAM LayerNameParam(const char* name) { return reinterpret_cast<WPARAM>(name); }
inline const char* LayerNameOf(WPARAM wParam) { return reinterpret_cast<const char*>(wParam); }
inline LPARAM DCParam(HDC hdc) { return reinterpret_cast<LPARAM>(hdc); }
inline HDC DCOf(LPARAM lParam) { return reinterpret_cast<HDC>(lParam); }
inline LRESULT ScaleReply(const CMapScale* scale) { return reinterpret_cast<LRESULT>(scale); }
inline const CMapScale* ScaleOf(LRESULT reply) { return reinterpret_cast<const CMapScale*>(reply); }
} // namespace MapMessage

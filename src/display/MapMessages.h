// The private window messages of the map display to its host, with what their parameters
// carry. The display, the tools and the node commands send them; the host handles them.
// Whatever a parameter points to is valid only while the handler runs, unless its line says
// that ownership passes to the host.
#pragma once

#include "platform/win/WinTypes.h"
#include "siblings/plenair/MPCommand.h"

#include <memory>

class CEntities;
class CEntity;
class CEntityDesc;
class CMapScale;
class CTExtents;
class CTXYZPts;

/// A tool mode ended; the host ends the tool.
inline constexpr UINT WM_MAP_TOOL_TERMINATED = 3526;
/// Posted: a repaint is wanted (one post stands for every request until the next drawing).
inline constexpr UINT WM_MAP_DEFERRED_REFRESH = 3528;
/// wParam: the layer name (const char*); reply 1 when it is the active layer.
inline constexpr UINT WM_MAP_IS_LAYER_ACTIVE = 3530;
/// lParam: the map window's device context (HDC) to draw the selection into.
inline constexpr UINT WM_MAP_DRAW_SELECTION = 3531;
/// Reply: the CMapScale to paint with (the host's; not owned by the display), or 0.
inline constexpr UINT WM_MAP_GET_PAINT_SCALE = 3532;
/// wParam: the CEntityDesc an annotation shape will get (null for pencil entities); a
/// non-zero reply cancels the creation.
inline constexpr UINT WM_MAP_ENTITY_CREATING = 3534;
/// A text box is open already; no new one is opened.
inline constexpr UINT WM_MAP_TEXT_BOX_OPEN = 3535;
/// The map control took a new extent.
inline constexpr UINT WM_MAP_EXTENTS_CHANGED = 3559;
/// The selection had entries and has none now.
inline constexpr UINT WM_MAP_SELECTION_EMPTIED = 3564;
/// The selection changed. wParam 1 and lParam 1: the pick entity was set; wParam 1 and
/// lParam 0: entities were added, updated or removed; otherwise wParam is the notify flag of
/// a new selection list.
inline constexpr UINT WM_MAP_SELECTION_CHANGED = 3565;
/// Nodes of selected entities were selected.
inline constexpr UINT WM_MAP_NODES_SELECTED = 3567;
/// lParam: a CEntities list of the changed entities.
inline constexpr UINT WM_MAP_ENTITIES_CHANGED = 3568;
/// wParam 0x1000; lParam: a CEntities list of the entities to remove from their layer.
inline constexpr UINT WM_MAP_DELETE_ENTITIES = 3569;
/// wParam 0 (the display) or 0x1000 (a node command); lParam: the CEntity to add to the
/// active layer. Reply non-zero when it was added.
inline constexpr UINT WM_MAP_ADD_ENTITY = 3570;
/// wParam: the CTXYZPts of the joined line; lParam: a CEntities list of the joined entities.
inline constexpr UINT WM_MAP_ENTITIES_JOINED = 3571;
/// lParam: the one selected CEntity after the contour dialog.
inline constexpr UINT WM_MAP_CONTOUR_EDITED = 3577;
/// The host opens the data attributes of the selected pencil entities.
inline constexpr UINT WM_MAP_OPEN_DATA_ATTRIBUTES = 3579;
/// From the layer documents to the message window: stop editing the layer in wParam.
inline constexpr UINT WM_MAP_STOP_EDITING = 3590;
/// lParam: a CMPCommand that executed; ownership passes to the host.
inline constexpr UINT WM_MAP_COMMAND_EXECUTED = 3594;
/// From the layer documents to the host window: entities of an active layer were deleted.
inline constexpr UINT WM_MAP_ENTITIES_DELETED = 3599;
/// wParam: the digitizer's map extents (CTExtents), already united with what was digitized.
inline constexpr UINT WM_MAP_EXPAND_MAP_EXTENTS = 3608;
/// wParam: the extent of what was digitized (CTExtents) grown by the current view; lParam 1.
inline constexpr UINT WM_MAP_DIGITIZED_EXTENTS = 3609;
/// wParam 1: a circle or ellipse annotation was handed over with 3570.
inline constexpr UINT WM_MAP_ROUND_SHAPE_ADDED = 3654;
/// Reply 1: the layer check-out entries belong in the context menu.
inline constexpr UINT WM_MAP_QUERY_CHECKOUT_ENABLED = 3738;
/// Reply non-zero: the active layer is checked out.
inline constexpr UINT WM_MAP_QUERY_LAYER_CHECKED_OUT = 3739;

/// Typed views of the parameters, for senders and handlers alike.
namespace MapMessage {
inline WPARAM LayerNameParam(const char* name) { return reinterpret_cast<WPARAM>(name); }
inline const char* LayerNameOf(WPARAM wParam) { return reinterpret_cast<const char*>(wParam); }
inline LPARAM DCParam(HDC hdc) { return reinterpret_cast<LPARAM>(hdc); }
inline HDC DCOf(LPARAM lParam) { return reinterpret_cast<HDC>(lParam); }
inline LRESULT ScaleReply(const CMapScale* scale) { return reinterpret_cast<LRESULT>(scale); }
inline const CMapScale* ScaleOf(LRESULT reply) { return reinterpret_cast<const CMapScale*>(reply); }
/// wParam of 3569 and 3570 from a node command.
inline constexpr WPARAM kFromNodeCommand = 0x1000;
/// wParam of WM_COMMAND: the host's add-well command.
inline constexpr WPARAM kAddWellCommand = 38138;
/// wParam of WM_COMMAND: the framework's "clear" command.
inline constexpr WPARAM kClearCommand = 0xE120;
inline WPARAM EntityDescParam(const CEntityDesc* desc) { return reinterpret_cast<WPARAM>(desc); }
inline const CEntityDesc* EntityDescOf(WPARAM wParam) { return reinterpret_cast<const CEntityDesc*>(wParam); }
inline LPARAM EntityParam(const CEntity* entity) { return reinterpret_cast<LPARAM>(entity); }
inline const CEntity* EntityOf(LPARAM lParam) { return reinterpret_cast<const CEntity*>(lParam); }
inline LPARAM EntitiesParam(const CEntities* entities) { return reinterpret_cast<LPARAM>(entities); }
inline const CEntities* EntitiesOf(LPARAM lParam) { return reinterpret_cast<const CEntities*>(lParam); }
inline WPARAM PointsParam(const CTXYZPts* points) { return reinterpret_cast<WPARAM>(points); }
inline const CTXYZPts* PointsOf(WPARAM wParam) { return reinterpret_cast<const CTXYZPts*>(wParam); }
inline WPARAM ExtentsParam(const CTExtents* extents) { return reinterpret_cast<WPARAM>(extents); }
inline const CTExtents* ExtentsOf(WPARAM wParam) { return reinterpret_cast<const CTExtents*>(wParam); }
/// 3594 carries the command as an owning pointer: the handler takes it with TakeCommand.
inline LPARAM CommandParam(CMPCommand* command) { return reinterpret_cast<LPARAM>(command); }
inline std::unique_ptr<CMPCommand> TakeCommand(LPARAM lParam)
{
    return std::unique_ptr<CMPCommand>(reinterpret_cast<CMPCommand*>(lParam));
}
} // namespace MapMessage

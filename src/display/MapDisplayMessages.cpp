// The map display's messages to its host window, each with its parameters typed as the host
// reads them (MapMessages.h).
#include "display/MapDisplay.h"

#include "display/MapMessages.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "siblings/plenair/MPCommand.h"

// Without a host window the answer is 0, which the yes-or-no senders below read as no. SendMessage
// returns only after the host has handled the message, so callers may pass pointers to objects
// that live just for the call.
LRESULT CMapDisplay::SendToHost(UINT message, WPARAM wParam, LPARAM lParam) const
{
    CWnd* host = GetWnd();
    if (!host || !host->GetSafeHwnd())
        return 0;
    return host->SendMessage(message, wParam, lParam);
}

void CMapDisplay::SendToolTerminated() const
{
    SendToHost(WM_MAP_TOOL_TERMINATED);
}

bool CMapDisplay::SendEntityCreating(const CEntityDesc* desc) const
{
    // Any reply but 0 lets the creation go on, so a missing host refuses it.
    return SendToHost(WM_MAP_ENTITY_CREATING, MapMessage::EntityDescParam(desc)) != 0;
}

void CMapDisplay::SendTextBoxOpen() const
{
    SendToHost(WM_MAP_TEXT_BOX_OPEN);
}

void CMapDisplay::SendSelectionEmptied() const
{
    SendToHost(WM_MAP_SELECTION_EMPTIED);
}

void CMapDisplay::SendSelectionChanged(WPARAM wParam, LPARAM lParam) const
{
    SendToHost(WM_MAP_SELECTION_CHANGED, wParam, lParam);
}

void CMapDisplay::SendNodesSelected() const
{
    SendToHost(WM_MAP_NODES_SELECTED);
}

void CMapDisplay::SendEntitiesChanged(const CEntities& changed) const
{
    SendToHost(WM_MAP_ENTITIES_CHANGED, 0, MapMessage::EntitiesParam(&changed));
}

void CMapDisplay::SendDeleteEntities(const CEntities& entities) const
{
    // The first parameter tells the host that the deletion comes from a node command.
    SendToHost(WM_MAP_DELETE_ENTITIES, MapMessage::kFromNodeCommand, MapMessage::EntitiesParam(&entities));
}

bool CMapDisplay::SendAddEntity(const CEntity& entity, WPARAM source) const
{
    return SendToHost(WM_MAP_ADD_ENTITY, source, MapMessage::EntityParam(&entity)) != 0;
}

void CMapDisplay::SendEntitiesJoined(const CTXYZPts& points, const CEntities& joined) const
{
    SendToHost(WM_MAP_ENTITIES_JOINED, MapMessage::PointsParam(&points), MapMessage::EntitiesParam(&joined));
}

void CMapDisplay::SendContourEdited(const CEntity& entity) const
{
    SendToHost(WM_MAP_CONTOUR_EDITED, 0, MapMessage::EntityParam(&entity));
}

void CMapDisplay::SendOpenDataAttributes() const
{
    SendToHost(WM_MAP_OPEN_DATA_ATTRIBUTES);
}

// Ownership passes to the host with the message.
void CMapDisplay::SendCommandExecuted(std::unique_ptr<CMPCommand> command) const
{
    if (!command)
        return;
    // The window is checked here and not left to SendToHost, because the command may be released
    // only when someone is there to receive it; after the release nothing on this side deletes it.
    CWnd* host = GetWnd();
    if (!host || !host->GetSafeHwnd())
        return; // nobody to take it: it goes with the unique_ptr
    host->SendMessage(WM_MAP_COMMAND_EXECUTED, 0, MapMessage::CommandParam(command.release()));
}

void CMapDisplay::SendExpandMapExtents(const CTExtents& mapExtents) const
{
    SendToHost(WM_MAP_EXPAND_MAP_EXTENTS, MapMessage::ExtentsParam(&mapExtents));
}

void CMapDisplay::SendDigitizedExtents(const CTExtents& digitized) const
{
    SendToHost(WM_MAP_DIGITIZED_EXTENTS, MapMessage::ExtentsParam(&digitized), 1);
}

void CMapDisplay::SendRoundShapeAdded() const
{
    SendToHost(WM_MAP_ROUND_SHAPE_ADDED, 1);
}

bool CMapDisplay::QueryCheckOutEnabled() const
{
    // Only exactly 1 counts as enabled, whereas QueryLayerCheckedOut takes any reply but 0 as yes.
    return SendToHost(WM_MAP_QUERY_CHECKOUT_ENABLED) == 1;
}

bool CMapDisplay::QueryLayerCheckedOut() const
{
    return SendToHost(WM_MAP_QUERY_LAYER_CHECKED_OUT) != 0;
}

void CMapDisplay::SendAddWellCommand() const
{
    SendToHost(WM_COMMAND, MapMessage::kAddWellCommand);
}

void CMapDisplay::SendInitMenuPopup(HMENU menu)
{
    // This goes to the application's main window, not to the map's host, so the menu's items are
    // updated where the application handles its commands. The final 0 stands for menu position 0
    // and says it is not the window menu.
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
        main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
}

/*
 * Gives the map tools their shared behaviour: key handling, the end of a mode, measurements,
 * cursors and the default context menu. Tools talk to the host window by messages, and the calls
 * that send them first check that the window exists. Measurements come from the strategies of the
 * display's list, which the constructor attaches. A context menu is built by LoadDefaultMenu and
 * can be shown afterwards by ShowToolMenu, so a tool may add its own items in between.
 */
#include "tools/MVDrawTool.h"

#include "display/MapDisplay.h"
#include "display/MapMessages.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Menu.h"
#include "platform/win/Messages.h"
#include "platform/win/ModuleState.h"
#include "platform/win/Window.h"
#include "resources/ToolResources.h"
#include "sheets/SheetTypes.h"
#include "tools/PointToolStrategies.h"

namespace {

// The framework's "clear" command, which the host answers by deleting the selection.
constexpr WPARAM kClearCommand = 0xE120;

} // namespace

// ---------------------------------------------------------------------------
// CMVDrawTool
// ---------------------------------------------------------------------------
CMVDrawTool::CMVDrawTool(CMapDisplay* display) : m_pDisplay(display)
{
    SetDrawToolMode(MVToolMode::None);
    SetStrategiesList(display ? &display->GetPTSListManager() : nullptr);
    // Starts with no strategy types of interest; a derived tool registers its own list.
    RegisterStrategyInterest(nullptr, 0);
}

CMVDrawTool::~CMVDrawTool() = default;

void CMVDrawTool::OnKeyDown(UINT key, UINT, UINT)
{
    CWnd* host = m_pDisplay ? m_pDisplay->GetWnd() : nullptr;
    switch (key) {
    case VK_ESCAPE:
        // Mode 0 ends the mode without being the quit that CMVDigitTool reacts to, which is 2.
        TerminateMode(0, CPoint(0, 0));
        break;
    case VK_DELETE:
        // With nothing selected no command is sent, so the host is not asked to delete an empty
        // selection.
        if (m_pDisplay && m_pDisplay->IsAnySelected() && host && host->GetSafeHwnd())
            host->SendMessage(WM_COMMAND, kClearCommand, 0);
        break;
    case VK_ADD:
    case VK_SUBTRACT: {
        if (!m_pDisplay)
            break;
        POINT cursor{};
        ::GetCursorPos(&cursor);
        // GetCursorPos reports screen coordinates, so they are converted to the host's client area
        // before being used as the zoom centre.
        if (host && host->GetSafeHwnd())
            host->ScreenToClient(&cursor);
        if (key == VK_ADD)
            m_pDisplay->ZoomIncrementally(CPoint(cursor.x, cursor.y), 1);
        else
            m_pDisplay->ZoomDecrementally(CPoint(cursor.x, cursor.y), 1);
        break;
    }
    default:
        break;
    }
}

void CMVDrawTool::OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second)
{
    CMVDrawToolMenu::LoadDefaultMenu(m_pDisplay, view, menu, point, second);
}

void CMVDrawTool::TerminateMode(int, CPoint)
{
    CWnd* host = m_pDisplay ? m_pDisplay->GetWnd() : nullptr;
    // SendMessage returns only after the host has handled the message, so whatever an override
    // does after this call happens after the host's reaction.
    if (host && host->GetSafeHwnd())
        host->SendMessage(WM_MAP_TOOL_TERMINATED, 0, 0);
}

double CMVDrawTool::GetCurrentAngle() const
{
    // The cast gives null both for a missing strategy and for one of another class, so either case
    // ends in 0.0.
    auto* angle = dynamic_cast<CPTSMVAngle*>(GetPTStrategy(PTSType::Angle));
    if (!angle)
        return 0.0;
    // The strategy is brought up to date first, since GetAngle is read straight afterwards.
    // Distance and cumulative distance follow the same order.
    angle->CalcCurrentPointStatus(0);
    return angle->GetAngle();
}

double CMVDrawTool::GetCurrentDistance() const
{
    auto* distance = dynamic_cast<CPTSMVDistance*>(GetPTStrategy(PTSType::Distance));
    if (!distance)
        return 0.0;
    distance->CalcCurrentPointStatus(0);
    return distance->GetDistance();
}

double CMVDrawTool::GetCurrentCumulativeDistance() const
{
    auto* cumulative = dynamic_cast<CPTSMVCumulative*>(GetPTStrategy(PTSType::Cumulative));
    if (!cumulative)
        return 0.0;
    cumulative->CalcCurrentPointStatus(0);
    return cumulative->GetCumDistance();
}

void CMVDrawTool::GetCurrentOffsets(tagDPNT2D* out) const
{
    if (auto* offsets = dynamic_cast<CPTSMVOffsets*>(GetPTStrategy(PTSType::Offsets)); offsets && out)
        offsets->GetCurrentPointOffsets(out);
}

BOOL CMVDrawTool::SetToolCursor(UINT resourceId)
{
    CLithoscapeDLLState resources;
    // The module state object above must exist before this lookup, as it governs which module
    // AfxGetResourceHandle refers to.
    m_hCursor = ::LoadCursor(AfxGetResourceHandle(), resourceId);
    ::SetCursor(m_hCursor);
    return TRUE;
}

BOOL CMVDrawTool::SetKeptCursor(UINT resourceId)
{
    CLithoscapeDLLState resources;
    // Once a cursor is held, resourceId is ignored, even if it differs from the first one. A
    // failed load leaves the handle null and is tried again on the next call.
    if (!m_hCursor)
        m_hCursor = ::LoadCursor(AfxGetResourceHandle(), resourceId);
    ::SetCursor(m_hCursor);
    return TRUE;
}

// ---------------------------------------------------------------------------
// CMVDrawToolMenu
// ---------------------------------------------------------------------------
void CMVDrawToolMenu::LoadDefaultMenu(CMapDisplay* display, CWnd*, CMenu* menu, CPoint, CPoint)
{
    using namespace MapMenuCommand;
    if (!menu)
        return;
    CLithoscapeDLLState resources;
    if (!menu->LoadMenu(IDR_MAP_CONTEXT_MENU))
        return;
    CMenu* popup = menu->GetSubMenu(0);
    if (!popup)
        return;
    // Null when the first item of the popup is not itself a submenu, hence the test before its
    // message is sent.
    CMenu* snap = popup->GetSubMenu(0);

    // The host sets the check marks and enabled states as for any menu it shows.
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) {
        // Sent before the text and check-out items are added, so this pass covers only the items
        // of the loaded resource.
        main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup->GetSafeHmenu()), 0);
        if (snap)
            main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(snap->GetSafeHmenu()), 0);
    }

    // The text items go directly before Select Layers in the order written, with the separator
    // closing the group.
    if (display && display->SelectedText()) {
        popup->InsertMenu(SelectLayers, MF_BYCOMMAND | MF_STRING, TextBackground, "Text Background color...");
        popup->InsertMenu(SelectLayers, MF_BYCOMMAND | MF_STRING, ClearTextBackground, "Clear Text Background color");
        popup->InsertMenu(SelectLayers, MF_BYCOMMAND | MF_STRING, TextBorder, "Text Border color...");
        popup->InsertMenu(SelectLayers, MF_BYCOMMAND | MF_STRING, ClearTextBorder, "Clear Text Border color");
        popup->InsertMenu(SelectLayers, MF_BYCOMMAND | MF_SEPARATOR);
    }

    CWnd* host = display ? display->GetWnd() : nullptr;
    if (!host || !host->GetSafeHwnd())
        return;
    // Only an answer of exactly 1 enables the check-out items; 0, which is also what an unhandled
    // message usually gives, leaves the menu as it is.
    if (host->SendMessage(WM_MAP_QUERY_CHECKOUT_ENABLED, 0, 0) != 1)
        return;
    popup->AppendMenu(MF_SEPARATOR);
    // Here any nonzero answer counts as checked out. The two branches exclude each other, so Check
    // Out never appears beside Check In.
    if (host->SendMessage(WM_MAP_QUERY_LAYER_CHECKED_OUT, 0, 0) != 0) {
        popup->AppendMenu(MF_STRING, CheckIn, "Check In the Active Layer");
        popup->AppendMenu(MF_STRING, CancelCheckOut, "Cancel Check Out");
        popup->AppendMenu(MF_STRING, SaveEditsToServer, "Save Edits to Server");
    } else {
        popup->AppendMenu(MF_STRING, CheckOut, "Check Out the Active Layer");
    }
}

void ShowToolMenu(CMapDisplay* display, CWnd* view, CMenu& menu, CPoint point)
{
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    // Works on a copy, and without a view window the point is used as screen coordinates
    // unchanged.
    POINT screen{point.x, point.y};
    if (view && view->GetSafeHwnd())
        view->ClientToScreen(&screen);
    CWnd* host = display ? display->GetWnd() : nullptr;
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, host);
}

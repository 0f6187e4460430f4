/*
 * Turns mouse input on the map into panning, zooming, an ArcGIS identify query or a text tool
 * menu. The pan, zoom and identify tools do their work inside OnLButtonDown, so they report no
 * drawing in progress, and a right click ends them through TerminateMode. The draw tool mode set
 * in each constructor is the state that later picks the zoom direction and the cursor. Identify
 * builds on the zoom tool but replaces its handlers, and passes a tracked rectangle to the shared
 * ArcObjects view, whose results go to the display's dialog.
 */
#include "tools/MVViewTools.h"

#include "display/MapDisplay.h"
#include "formats/AOIdentifyDlg.h"
#include "formats/ArcObjectsView.h"
#include "platform/com/ComError.h"
#include "platform/win/Menu.h"
#include "platform/win/Window.h"
#include "resources/ToolResources.h"

#include <cmath>

// ---------------------------------------------------------------------------
// CMVPanTool
// ---------------------------------------------------------------------------
CMVPanTool::CMVPanTool(CMapDisplay* display) : CMVDrawTool(display)
{
    SetDrawToolMode(MVToolMode::Pan);
}

void CMVPanTool::OnLButtonDown(UINT, CPoint, CPoint)
{
    if (m_pDisplay)
        m_pDisplay->Pan();
}

BOOL CMVPanTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    return SetKeptCursor(ToolCursor::Pan);
}

void CMVPanTool::OnContextMenu(CWnd*, CMenu*, CPoint, CPoint)
{
    TerminateMode(0, CPoint(0, 0));
}

// ---------------------------------------------------------------------------
// CMVZoomTool
// ---------------------------------------------------------------------------
CMVZoomTool::CMVZoomTool(CMapDisplay* display, int zoomIn) : CMVDrawTool(display)
{
    // The direction is kept in the mode alone; the click and the cursor read it back through
    // GetDrawToolMode.
    SetDrawToolMode(zoomIn ? MVToolMode::ZoomIn : MVToolMode::ZoomOut);
}

void CMVZoomTool::OnLButtonDown(UINT flags, CPoint point, CPoint)
{
    if (!m_pDisplay)
        return;
    const bool zoomIn = GetDrawToolMode() == MVToolMode::ZoomIn;
    const tagDRECT rect = m_pDisplay->TrackRectangle(flags, point);
    // A drag below the display's minimum counts as a click: its rectangle is dropped and the zoom
    // takes one step about the pressed point.
    if (!m_pDisplay->LessThanMin(rect)) {
        if (zoomIn)
            m_pDisplay->ZoomIn(rect, 1);
        else
            m_pDisplay->ZoomOut(rect, 1);
    } else if (zoomIn) {
        m_pDisplay->ZoomIncrementally(point, 1);
    } else {
        m_pDisplay->ZoomDecrementally(point, 1);
    }
}

BOOL CMVZoomTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    return SetKeptCursor(GetDrawToolMode() == MVToolMode::ZoomIn ? ToolCursor::ZoomIn : ToolCursor::ZoomOut);
}

void CMVZoomTool::OnContextMenu(CWnd*, CMenu*, CPoint, CPoint)
{
    TerminateMode(0, CPoint(0, 0));
}

void CMVZoomTool::TerminateMode(int mode, CPoint point)
{
    // The identify tool's override calls CMVDrawTool directly, so work added here would not reach
    // it.
    CMVDrawTool::TerminateMode(mode, point);
}

// ---------------------------------------------------------------------------
// CAOIdentifyTool
// ---------------------------------------------------------------------------
CAOIdentifyTool::CAOIdentifyTool(CMapDisplay* display, CWnd* parent) : CMVZoomTool(display, 1), m_pParentWnd(parent)
{
    // Replaces the ZoomIn mode that the base constructor has just set from its argument 1.
    SetDrawToolMode(MVToolMode::Identify);
}

void CAOIdentifyTool::OnLButtonDown(UINT flags, CPoint point, CPoint)
{
    if (!m_pDisplay)
        return;
    tagDRECT rect = m_pDisplay->TrackRectangle(flags, point);
    // Declared after the tracking, so the wait cursor covers the search and not the drag; it ends
    // when the function returns.
    CWaitCursor wait;
    // A click (or a drag straight up or down) has no width: identify what lies within three
    // pixels of it.
    if (std::fabs(rect.right - rect.left) == 0.0) {
        // Map y grows upward, so top is raised and bottom lowered. With 2 map units to a pixel, d
        // is 6, and a click at (100, 50) becomes 94 to 106 in x and 44 to 56 in y. A vertical drag
        // gains d at both ends as well.
        const double d = m_pDisplay->PixelToMapLength(3);
        rect.left -= d;
        rect.right += d;
        rect.top += d;
        rect.bottom -= d;
    }
    CAOIdentifyDlg* dialog = m_pDisplay->GetAOIdentifyDlg(m_pParentWnd);
    if (!dialog)
        return;
    dialog->ShowWindow(SW_SHOW);
    // Old results go before the view is tried, so a failure below leaves an empty dialog instead
    // of the previous answer.
    dialog->ClearResults();
    // The view component comes up on its first use.
    CArcObjectsView& view = CArcObjectsView::Instance();
    if (!view.CreateView())
        return;
    try {
        if (view.GenerateIdentifyResults(rect.left, rect.bottom, rect.right, rect.top))
            dialog->ShowResults(&view);
    } catch (const _com_error&) {
        // The view could not identify: the cleared dialog shows that nothing was found.
    }
}

BOOL CAOIdentifyTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    if (!m_hCursor && GetDrawToolMode() == MVToolMode::Identify)
        return SetKeptCursor(ToolCursor::Identify);
    ::SetCursor(m_hCursor);
    // TRUE tells Windows that the cursor has been set, so default handling does not replace it.
    return TRUE;
}

void CAOIdentifyTool::OnContextMenu(CWnd*, CMenu*, CPoint, CPoint)
{
    TerminateMode(0, CPoint(0, 0));
}

void CAOIdentifyTool::TerminateMode(int mode, CPoint point)
{
    // The dialog is hidden first, and the base class ends the mode as the last step.
    if (m_pDisplay) {
        if (CAOIdentifyDlg* dialog = m_pDisplay->GetAOIdentifyDlg(m_pParentWnd))
            dialog->ShowWindow(SW_HIDE);
    }
    CMVDrawTool::TerminateMode(mode, point);
}

// ---------------------------------------------------------------------------
// CMVTextTool
// ---------------------------------------------------------------------------
CMVTextTool::CMVTextTool(CDisplayInterface* display, int mode) : CTextTool(display, mode) {}

void CMVTextTool::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint second)
{
    auto* display = dynamic_cast<CMapDisplay*>(GetDisplay());
    if (!display)
        return;
    CMenu menu;
    CMVDrawToolMenu::LoadDefaultMenu(display, view, &menu, point, second);
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    // Both inserts go directly before the DeselectAll command, so the separator lands between
    // "Quit Text Tool" and that command.
    popup->InsertMenu(MapMenuCommand::DeselectAll, MF_BYCOMMAND | MF_STRING, MapMenuCommand::QuitTool, "Quit Text Tool");
    popup->InsertMenu(MapMenuCommand::DeselectAll, MF_BYCOMMAND | MF_SEPARATOR);
    // Position 0 is meant as the entry that led the default menu, so new items must go in below it
    // before this deletion.
    popup->DeleteMenu(0, MF_BYPOSITION);
    ShowToolMenu(display, view, menu, point);
}

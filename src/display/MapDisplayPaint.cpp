// The display's paint road: repaint requests, and its answers to the control's drawing events
// that the host forwards (visibility before each layer, self-drawing sheets after it).
#include "display/MapDisplay.h"

#include "display/MapMessages.h"
#include "display/MapWnd.h"
#include "renderers/DrawContext.h"
#include "renderers/QuickTrans.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoImageLayer.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"

namespace {

HDC ToHDC(long hDC)
{
    return reinterpret_cast<HDC>(static_cast<intptr_t>(hDC));
}

bool IsImageLayer(IDispatch* layer)
{
    return mo::CMoDispatchObject::As<mo::CMoImageLayerObject>(layer) != nullptr;
}

} // namespace

void CMapDisplay::RefreshAll(bool now)
{
    if (now) {
        if (m_pMapWnd && m_pMapWnd->GetSafeHwnd())
            m_pMapWnd->Refresh();
        return;
    }
    if (m_bRefreshPosted)
        return;
    m_bRefreshPosted = true;
    if (CWnd* message = GetMapWndMessageWnd(); message && message->GetSafeHwnd())
        message->PostMessage(WM_MAP_DEFERRED_REFRESH, 0, 0);
}

void CMapDisplay::RefreshRectangle(double top, double bottom, double right, double left)
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return;
    COleDispatchDriver rectangle;
    if (!CDRect(left, right, top, bottom).NewRectangle(rectangle))
        return;
    m_pMapWnd->RefreshRect(rectangle.m_lpDispatch);
}

IDispatch* CMapDisplay::ControlLayer(short index) const
{
    if (index < 0 || !m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return nullptr;
    return m_pMapWnd->GetLayers().Item(index);
}

void CMapDisplay::OnBeforeLayerDraw(short index, long, CMapScale* scale)
{
    if (index < 0)
        return;
    m_bRefreshPosted = false;
    IDispatch* layer = ControlLayer(index);
    CSheet* sheet = layer ? FindSheetOfLayer(layer) : nullptr;
    if (!sheet)
        return;
    const bool visible = GetVisible(sheet, scale);
    // Image layers and map layers both carry Visible as their third member.
    COleDispatchDriver driver(layer, FALSE);
    driver.SetProperty(3, VT_BOOL, visible ? TRUE : FALSE);
}

void CMapDisplay::RenderNonMoSheets(short index, long hDC, CMapScale* scale)
{
    IDispatch* layer = ControlLayer(index);
    CSheet* sheet = layer ? FindSheetOfLayer(layer) : nullptr;
    if (!sheet)
        return;
    int start = m_SheetDisplayArray.Find(sheet);
    if (start < 0)
        return;
    // After a map layer come the sheets above it; the null layer stands for its own sheet.
    if (sheet->IsMOSheet())
        --start;
    for (int position = start; position >= 0; --position) {
        CSheet* above = m_SheetDisplayArray.GetAt(position);
        if (!above || above->IsMOSheet())
            break;
        if (!GetVisible(above, scale))
            continue;
        CQuickTrans trans;
        GetQuickTransSafe(trans);
        // A view without area has no mapping to draw through.
        if (!trans.IsValid())
            continue;
        // The drawing under way brings its output rectangles; the rest is this step's.
        CDrawContext context = m_pMapWnd ? m_pMapWnd->GetDrawing() : CDrawContext();
        context.dc = ToHDC(hDC);
        context.trans = &trans;
        context.units = GetDrawingUnits();
        context.scale = scale;
        above->Render(context);
    }
}

void CMapDisplay::OnAfterLayerDraw(short index, int canceled, long, CMapScale*)
{
    if (canceled || index < 0)
        return;
    IDispatch* layer = ControlLayer(index);
    if (!layer || IsImageLayer(layer))
        return;
    if (CSheet* sheet = FindSheetOfLayer(layer))
        sheet->SetChangedSinceDrawn(false);
}

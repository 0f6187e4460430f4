// The display's own pies and drainage ellipses, drawn over the map when the control draws its
// tracking layer.
#include "display/MapDisplay.h"

#include "display/MapWnd.h"
#include "renderers/QuickTrans.h"
#include "frame/Edition.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Exception.h"
#include "renderers/DrawContext.h"
#include "renderers/DrainageEllipseFactory.h"

#include "renderers/ConditionalPie.h"
#include "renderers/PieFactory.h"

#include <exception>
#include <string>

namespace {

// Draws one of the display's overlays (named what, for its failure) over the tracking layer's
// drawing; a view without area has no mapping to draw through. A failing overlay is noted in
// the map window's draw errors and leaves the map drawing to go on.
void DrawOverlay(const CMapOverlay& overlay, const char* what, CMapWnd* mapWnd, HDC hDC, const CQuickTrans& trans,
                 mpMapSizeUnits units, bool draw)
{
    if (!hDC || !overlay.IsOverlayShown() || !trans.IsValid())
        return;
    CDrawContext context;
    context.dc = hDC;
    context.trans = &trans;
    context.units = units;
    std::string failure;
    try {
        overlay.DrawOverlay(context, draw);
    } catch (CException* e) {
        failure = e->GetErrorMessage().str();
        e->Delete();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "an unknown failure";
    }
    if (!failure.empty() && mapWnd)
        mapWnd->AddDrawError(std::string("The ") + what + " could not be drawn: " + failure);
}

} // namespace

void CMapDisplay::MakeTrackingTransform(CQuickTrans& trans) const
{
    const CDRect extent = GetCurExtent();
    RECT client{0, 0, 0, 0};
    if (m_pMapWnd && m_pMapWnd->GetSafeHwnd())
        m_pMapWnd->GetClientRect(&client);
    trans.SetWorldRect(extent.Left(), extent.Right(), extent.Bottom(), extent.Top());
    trans.SetDeviceRect(client.left, client.right, client.bottom, client.top);
}

void CMapDisplay::OnBeforeTrackingLayerDraw(HDC hDC, int draw)
{
    DrawDisplayEllipses(hDC, draw);
    DrawDisplayPies(hDC);
}

void CMapDisplay::DrawDisplayEllipses(HDC hDC, int draw)
{
    const CDrainageEllipseFactory* factory = m_pVirtualDrainageEllipseFactory.get();
    if (!factory)
        return;
    CQuickTrans trans;
    MakeTrackingTransform(trans);
    DrawOverlay(*factory, "drainage ellipses", m_pMapWnd.get(), hDC, trans, GetDrawingUnits(), draw != 0);
}

// An edition without pies or drainage ellipses leaves the display without their factories:
// it then computes and draws none.
void CMapDisplay::ResetLCDrainageEllipseFactory()
{
    m_pLCDrainageEllipseFactory.reset();
    if (Edition::HasDrainageEllipses())
        m_pLCDrainageEllipseFactory = std::make_unique<CDrainageEllipseFactory>();
}

void CMapDisplay::ResetVirtualDrainageEllipseFactory()
{
    m_pVirtualDrainageEllipseFactory.reset();
    if (!Edition::HasDrainageEllipses())
        return;
    auto factory = std::make_unique<CDrainageEllipseFactory>();
    factory->SetVirtualMode(false);
    m_pVirtualDrainageEllipseFactory = std::move(factory);
}

void CMapDisplay::DrawDisplayPies(HDC hDC)
{
    if (!m_pPieFactory)
        return;
    CQuickTrans trans;
    MakeTrackingTransform(trans);
    DrawOverlay(CPieOverlay(*m_pPieFactory, m_pPieList.get()), "pies", m_pMapWnd.get(), hDC, trans, GetDrawingUnits(),
                true);
}

void CMapDisplay::ResetPieFactory()
{
    m_pPieFactory.reset();
    if (Edition::HasPies())
        m_pPieFactory = std::make_unique<CPieFactory>();
}

void CMapDisplay::DeleteDisplayPies()
{
    m_pPieFactory.reset();
    m_pPieList.reset();
}

void CMapDisplay::UpdatePies()
{
    if (!m_pPieFactory)
        return;
    // Pies are computed in the display's system; a display without one computes none.
    if (!m_pDisplaySystem)
        return;
    if (!m_pPieList)
        m_pPieList = std::make_unique<CConditionalPieList>();
    else
        m_pPieList->RemoveAll();
    m_pPieFactory->CreatePies(m_pPieList.get(), *m_pDisplaySystem);
}

void CMapDisplay::UpdatePieLocation(const CString& wellId, double x, double y)
{
    if (!m_pPieList)
        return;
    for (POSITION pos = m_pPieList->GetHeadPosition(); pos;) {
        CConditionalPie* pie = m_pPieList->GetNext(pos);
        if (pie && pie->GetWellID() == wellId)
            pie->SetLocation(x, y);
    }
}

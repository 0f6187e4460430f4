#include "display/MapDisplayEvents.h"

#include "display/MapDisplay.h"
#include "display/MapWnd.h"

#include <cstdint>

namespace {

// The display's drawing hooks take the device context as the control's events carry it.
long DCHandle(HDC hDC)
{
    return static_cast<long>(reinterpret_cast<intptr_t>(hDC));
}

} // namespace

CMapDisplayEvents::CMapDisplayEvents(CMapDisplay& display, CMapScale* scale) : m_Display(display), m_pScale(scale) {}

CMapDisplayEvents::~CMapDisplayEvents()
{
    // A map window that outlives the forwarder must not call into it.
    CMapWnd* map = m_bInstalled ? m_Display.GetMapWnd() : nullptr;
    if (map && map->GetEventSink() == this)
        map->SetEventSink(nullptr);
}

void CMapDisplayEvents::Install()
{
    if (CMapWnd* map = m_Display.GetMapWnd()) {
        map->SetEventSink(this);
        m_bInstalled = true;
    }
}

void CMapDisplayEvents::BeforeLayerDraw(short index, HDC hDC)
{
    m_Display.OnBeforeLayerDraw(index, DCHandle(hDC), m_pScale);
}

void CMapDisplayEvents::AfterLayerDraw(short index, bool canceled, HDC hDC)
{
    m_Display.OnAfterLayerDraw(index, canceled ? 1 : 0, DCHandle(hDC), m_pScale);
    m_Display.RenderNonMoSheets(index, DCHandle(hDC), m_pScale);
}

void CMapDisplayEvents::BeforeTrackingLayerDraw(HDC hDC)
{
    m_Display.OnBeforeTrackingLayerDraw(hDC, m_nTrackingDraw);
}

void CMapDisplayEvents::AfterTrackingLayerDraw(HDC hDC)
{
    m_Display.OnAfterTrackingLayerDraw(hDC);
}

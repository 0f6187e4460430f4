/*
 * Ties one map display to a plain host window and turns its map into a PNG. MakeDisplay replaces
 * the display and its event object together, and both work with m_Scale, which also answers the
 * window's paint scale message. SavePicture repaints at once, then captures the map window, so
 * layers must be inserted before it is called.
 */
#include "display/MapDisplayHost.h"

#include "display/MapDisplay.h"
#include "display/MapMessages.h"
#include "display/MapWnd.h"
#include "platform/gdi/Gdi.h"

namespace {

constexpr UINT kMapWindowId = 1;
constexpr DWORD kWhite = 0xFFFFFF;

} // namespace

CMapDisplayHost::CMapDisplayHost(int width, int height)
{
    m_Window.SetHandler([this](CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_MAP_GET_PAINT_SCALE)
            return MapMessage::ScaleReply(&m_Scale);
        // Without a display the message falls through to the default handling.
        if (message == WM_MAP_DEFERRED_REFRESH && m_pDisplay) {
            m_pDisplay->RefreshAll(true);
            return 0;
        }
        return wnd.DefWindowProc(message, wParam, lParam);
    });
    m_Window.CreateHost("Map", nullptr, RECT{0, 0, width, height});
    m_View.SetHostWnd(&m_Window);
}

CMapDisplayHost::~CMapDisplayHost()
{
    DropDisplay();
    m_Window.DestroyWindow();
}

CMapDisplay& CMapDisplayHost::MakeDisplay(const CTCoordSys* system)
{
    DropDisplay();
    m_pDisplay = std::make_unique<CMapDisplay>(&m_View, &m_Window, kMapWindowId, WS_CHILD | WS_VISIBLE);
    if (system) {
        m_pDisplay->SetDisplaySystem(system);
        m_Scale.IdMapCoordSys(*system);
    }
    m_pDisplay->SetBackColor(kWhite);
    m_pEvents = std::make_unique<CMapDisplayEvents>(*m_pDisplay, &m_Scale);
    m_pEvents->Install();
    return *m_pDisplay;
}

void CMapDisplayHost::DropDisplay()
{
    // The event object was built on the display, so it goes while the display still exists.
    m_pEvents.reset();
    m_pDisplay.reset();
}

bool CMapDisplayHost::SavePicture(const char* pngFile)
{
    CMapWnd* map = m_pDisplay ? m_pDisplay->GetMapWnd() : nullptr;
    if (!map || !map->GetSafeHwnd())
        return false;
    m_pDisplay->RefreshAll(true);
    return ::SaveWindowPng(map->GetSafeHwnd(), pngFile) != FALSE;
}

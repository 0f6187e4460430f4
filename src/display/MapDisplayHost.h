// CMapDisplayHost: a headless host of one map display, for programs that draw layers without
// an application around them.
#pragma once

#include "display/MapDisplayEvents.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/plenair/DisplayInterface.h"

#include <memory>

class CMapDisplay;
class CTCoordSys;

/// Owns a host window of the given size and the display made in it. The window answers what a
/// display asks of its host (the scale of a paint; a deferred repaint is made at once) and the
/// control's drawing events reach the display. A layer drawn into a picture:
///
///     CMapDisplayHost host(800, 600);
///     CMapDisplay& display = host.MakeDisplay(layer.GetCoordSys());
///     display.InsertLayer(&layer, nullptr);
///     host.SavePicture("map.png");
class CMapDisplayHost
{
public:
    CMapDisplayHost(int width, int height);
    ~CMapDisplayHost();
    CMapDisplayHost(const CMapDisplayHost&) = delete;
    CMapDisplayHost& operator=(const CMapDisplayHost&) = delete;

    /// A new display filling the window (the one before is deleted), with a white background;
    /// system (may be null) becomes its coordinate system and that of the paint scale.
    CMapDisplay& MakeDisplay(const CTCoordSys* system);
    /// Deletes the display.
    void DropDisplay();
    /// The display, null when none.
    CMapDisplay* GetDisplay() const { return m_pDisplay.get(); }
    CHostWnd& GetWindow() { return m_Window; }
    CMapScale& GetScale() { return m_Scale; }

    /// Draws the display's map now and writes the map window as a PNG file; false without a
    /// display or when the file cannot be written.
    bool SavePicture(const char* pngFile);

private:
    CHostWnd m_Window;
    CPagePlenairView m_View;
    CMapScale m_Scale;
    std::unique_ptr<CMapDisplay> m_pDisplay;
    std::unique_ptr<CMapDisplayEvents> m_pEvents;
};

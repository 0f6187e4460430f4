// CMapDisplayEvents: the map control's drawing events, handed to the map display that owns the
// control, as every host of a display must do.
#pragma once

#include "platform/mapobjects/MapControl.h"

class CMapDisplay;
class CMapScale;

/// Forwards the control's drawing events to a display: its visibility answer before each
/// layer, its self-drawing sheets after each layer, and its overlays around the tracking layer.
/// Install it with CMapWnd::SetEventSink; it must outlive that installation.
class CMapDisplayEvents : public CMapControlEvents
{
public:
    /// display is not owned; scale (not owned, null: none) is the host's scale of the
    /// drawings, handed to the display's visibility decisions.
    CMapDisplayEvents(CMapDisplay& display, CMapScale* scale);
    ~CMapDisplayEvents() override;
    CMapDisplayEvents(const CMapDisplayEvents&) = delete;
    CMapDisplayEvents& operator=(const CMapDisplayEvents&) = delete;

    /// Makes this the sink of the display's map window; nothing without a map window.
    void Install();

    /// The draw argument handed to the display's tracking-layer drawing (1, draw, by default).
    void SetTrackingDraw(int draw) { m_nTrackingDraw = draw; }
    int GetTrackingDraw() const { return m_nTrackingDraw; }
    CMapDisplay& GetDisplay() const { return m_Display; }

    void BeforeLayerDraw(short index, HDC hDC) override;
    void AfterLayerDraw(short index, bool canceled, HDC hDC) override;
    void BeforeTrackingLayerDraw(HDC hDC) override;
    void AfterTrackingLayerDraw(HDC hDC) override;

private:
    CMapDisplay& m_Display;
    CMapScale* m_pScale;
    int m_nTrackingDraw = 1;
    bool m_bInstalled = false;
};

// CDrawContext: what one drawing needs, handed down the paint road from the display to the
// sheets and renderers that draw themselves.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinTypes.h"
#include "renderers/DRect.h"
#include "siblings/cobrant/MapSizeUnits.h"

class CMapScale;
class CQuickTrans;

/// One drawing: the device, the mapping from map to device, the unit of drawn sizes, the map
/// scale and, for a drawing into another device (printing, export), its output rectangles.
/// Made for one drawing and passed by reference; it owns nothing and is not kept.
struct CDrawContext
{
    /// The device drawn on (not owned).
    HDC dc = nullptr;
    /// Map to device (not owned); null: the drawing has no mapping and draws nothing.
    const CQuickTrans* trans = nullptr;
    /// The unit that map lengths and drawn sizes are given in.
    mpMapSizeUnits units = mpMapUnits;
    /// The scale of the drawing (not owned), null when none was given.
    const CMapScale* scale = nullptr;

    /// Starts a drawing into another device: the map rectangle it shows and the device
    /// rectangle it fills.
    void SetOutputRects(const CDRect& map, const RECT& device)
    {
        m_bHasOutputRects = true;
        m_OutputMap = map;
        m_OutputDevice = device;
    }
    /// False for a drawing onto the screen, whose rectangles come from the view.
    bool HasOutputRects() const { return m_bHasOutputRects; }
    /// The map rectangle of a drawing into another device.
    const CDRect& GetOutputMapRect() const { return m_OutputMap; }
    /// The device rectangle of a drawing into another device; empty for the screen.
    RECT GetOutputDeviceRect() const { return m_bHasOutputRects ? m_OutputDevice : RECT{0, 0, 0, 0}; }

private:
    bool m_bHasOutputRects = false;
    CDRect m_OutputMap;
    RECT m_OutputDevice{0, 0, 0, 0};
};

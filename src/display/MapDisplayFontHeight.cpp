// The font height of a text size on the map window.
#include "display/MapDisplay.h"

#include "platform/gdi/Gdi.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/cobrant/TCoordSys.h"

int CMapDisplay::GetFontHeightLogical(double height, mpMapSizeUnits units)
{
    CDC* dc = GetOcxDC();
    if (!dc)
        return 0;
    CMapScale scale;
    if (!m_pDisplaySystem || scale.IdMapCoordSys(*m_pDisplaySystem) != 0) {
        ReleaseOcxDC(dc);
        return 0;
    }
    scale.SetScale(GetZoomScale(&scale), 0);
    const double points = scale.WorldToPoints(height, units);
    // Points to pixels at the context's vertical resolution, in whole pixels.
    const int result = static_cast<int>(points * dc->GetDeviceCaps(LOGPIXELSY)) / 72;
    ReleaseOcxDC(dc);
    return result;
}

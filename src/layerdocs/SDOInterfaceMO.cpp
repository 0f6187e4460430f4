// The drawing-object store of a layer with the map window's conversion into pixels.
#include "layerdocs/SDOInterfaceMO.h"

#include "platform/win/Window.h"

namespace {

LONG RoundHalfAway(double value)
{
    return static_cast<LONG>(value >= 0.0 ? value + 0.5 : value - 0.5);
}

} // namespace

bool CSDOInterfaceMO::ConvertMapToPixel(SDOPt point, double left, double top, double mapWidth, double mapHeight,
                                        int pixelWidth, int pixelHeight, POINT* pixel)
{
    // A map of no size has no pixels to map to; dividing by it would give infinities.
    if (!pixel || mapWidth == 0.0 || mapHeight == 0.0 || pixelWidth == 0 || pixelHeight == 0)
        return false;
    pixel->x = RoundHalfAway((point.x - left) * pixelWidth / mapWidth);
    pixel->y = RoundHalfAway((top - point.y) * pixelHeight / mapHeight);
    return true;
}

bool CSDOInterfaceMO::MapToPixel(SDOPt point, POINT* pixel)
{
    auto* cache = dynamic_cast<CMapPixelCache*>(m_pWnd);
    double left = 0.0, top = 0.0, mapWidth = 0.0, mapHeight = 0.0;
    int pixelWidth = 0, pixelHeight = 0;
    if (!cache || !cache->GetMapPixelCache(left, top, mapWidth, mapHeight, pixelWidth, pixelHeight))
        return false;
    return ConvertMapToPixel(point, left, top, mapWidth, mapHeight, pixelWidth, pixelHeight, pixel);
}

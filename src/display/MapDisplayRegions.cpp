// CMapDisplay: hit regions built while entities are drawn, and the control's layer collection.
#include "display/MapDisplay.h"

#include "display/MapWnd.h"
#include "layerdocs/LyrDoc.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MapControl.h"
#include "sheets/Sheet.h"

#include <cstdint>
#include <vector>

namespace {

/// Replaces region by an empty one (a failed build leaves nothing to hit).
void MakeEmpty(CRgn* region)
{
    region->DeleteObject();
    region->CreateRectRgn(0, 0, 0, 0);
}

/// The first point, every later one at least a third of width away from the last one kept,
/// and always the last point. Distances are squared in 64 bits: device points far apart would
/// overflow an int.
std::vector<POINT> ThinPoints(const POINT* points, int count, unsigned int width)
{
    std::vector<POINT> kept;
    kept.reserve(count);
    const std::int64_t threshold = static_cast<std::int64_t>(width) * width / 9;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i < count - 1) {
            const std::int64_t dx = static_cast<std::int64_t>(points[i].x) - kept.back().x;
            const std::int64_t dy = static_cast<std::int64_t>(points[i].y) - kept.back().y;
            if (dx * dx + dy * dy < threshold)
                continue;
        }
        kept.push_back(points[i]);
    }
    return kept;
}

} // namespace

int CMapDisplay::CreateExpandedRegion(CDC* dc, const POINT* points, int count, unsigned int width, CRgn* region)
{
    if (!region)
        return 0;
    if (!dc || !points || count <= 0) {
        MakeEmpty(region);
        return 0;
    }
    const bool closed = points[0].x == points[count - 1].x && points[0].y == points[count - 1].y;
    const std::vector<POINT> kept = ThinPoints(points, count, width);
    const int keptCount = static_cast<int>(kept.size());

    CRgn inside;
    if (closed)
        inside.CreatePolygonRgn(kept.data(), keptCount, ALTERNATE);

    const BOOL begun = dc->BeginPath();
    if (!begun) {
        dc->EndPath();
        MakeEmpty(region);
        return 0;
    }
    // The pen only gives the path its width; nothing is painted.
    LOGBRUSH ink{BS_SOLID, RGB(255, 0, 255), 0};
    CPen pen(PS_GEOMETRIC | PS_SOLID, static_cast<int>(width), &ink);
    CPen* previous = dc->SelectObject(&pen);
    dc->Polyline(kept.data(), keptCount);
    dc->EndPath();
    CRgn widened;
    bool made = false;
    if (dc->WidenPath()) {
        const int total = dc->GetPath(nullptr, nullptr, 0);
        if (total > 0) {
            std::vector<POINT> outline(total);
            std::vector<BYTE> kinds(total);
            if (dc->GetPath(outline.data(), kinds.data(), total) == total)
                made = widened.CreatePolygonRgn(outline.data(), total, WINDING) != FALSE;
        }
    }
    dc->SelectObject(previous);
    pen.DeleteObject();
    if (!made) {
        MakeEmpty(region);
        return 0;
    }
    if (!region->GetSafeHandle())
        region->CreateRectRgn(0, 0, 0, 0);
    if (closed && inside.GetSafeHandle())
        region->CombineRgn(&inside, &widened, RGN_OR);
    else
        region->CombineRgn(&widened, nullptr, RGN_COPY);
    return begun;
}

int CMapDisplay::CreateCircleExpandedRegion(CDC*, POINT centre, int radius, CRgn* region, unsigned int)
{
    if (!region)
        return 1;
    CRgn disc;
    disc.CreateEllipticRgn(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius);
    if (!region->GetSafeHandle())
        region->CreateRectRgn(0, 0, 0, 0);
    region->CombineRgn(&disc, nullptr, RGN_COPY);
    return 1;
}

CMoLayers CMapDisplay::GetLayers() const
{
    return CMoLayers(*GetOcx());
}

CString CMapDisplay::GetSheetNameFor3DSystem(IDispatch* layer) const
{
    const CSheet* sheet = FindSheetOfLayer(layer);
    return sheet ? CLyrDoc::MakeObjectGroupNameFor3DSystem(sheet->GetEntityDesc()) : CString();
}

// CMapDisplay: the project's area of interest on the map, outlined and as the control's clip.
#include "display/MapDisplay.h"

#include "display/MapWnd.h"
#include "platform/gdi/Gdi.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/trelloc/XYZPts.h"

namespace {

// The project's area of interest among its logical extents.
constexpr int kAOIExtents = 2;

// Dispatch ids of the map objects the clip polygon is made of.
constexpr DISPID kPolygonParts = 2;
// Dispatch ids belong to the interface they are called on, so the same number 2 can mean a
// property on the polygon and a method on its parts.
constexpr DISPID kPartsAdd = 2;
constexpr DISPID kPointsAdd = 5;
constexpr DISPID kPointSetXYZM = 14;

} // namespace

void CMapDisplay::SetDrawActiveAOI(int draw)
{
    // Any nonzero value switches the outline on. The flag is stored before the refresh so that
    // drawing set off by it already sees the new state.
    m_bDrawActiveAOI = draw != 0;
    RefreshTrackLayer(false);
}

// Outlines the extents in the display's coordinate system. Every path returns 1, so the result
// does not tell whether anything was drawn.
int CMapDisplay::DrawActiveAOI()
{
    if (!m_bDrawActiveAOI || !m_pDisplaySystem)
        return 1;
    CTExtents extents = COVProjectInfo::LogicalExtents(kAOIExtents);
    switch (m_pDisplaySystem->howCompatible(extents.getCoordSys())) {
    case cobrant::kEquivalent:
        if (!extents.isInitialized())
            return 1;
        break;
    case cobrant::kTransformable:
        // The extents are converted in place, so the corners read below are already in the
        // display's system. A nonzero result means failure and nothing is drawn.
        if (extents.transform(*m_pDisplaySystem) != 0)
            return 1;
        break;
    default:
        return 1;
    }
    double top = 0, bottom = 0, right = 0, left = 0;
    if (!extents.getExtents(top, bottom, right, left))
        return 1;
    CDC* dc = GetOcxDC();
    if (!dc)
        return 1;
    // GDI draws the dash-dot style only with pens at most one pixel wide, and width 0 gives one
    // pixel at any mapping.
    CPen pen(PS_DASHDOT, 0, COLORREF(0xC0C0C0));
    CPen* oldPen = dc->SelectObject(&pen);
    POINT outline[5];
    // Polyline does not close a figure by itself, so the left top corner is listed twice: four
    // corners make five points.
    const double corners[5][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    for (int i = 0; i < 5; ++i) {
        long x = 0, y = 0;
        MapToPixel(corners[i][0], corners[i][1], x, y);
        outline[i] = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    }
    dc->Polyline(outline, 5);
    // The old pen goes back before the DC is released and before pen is destroyed at the end of
    // the scope, because a GDI object must not be deleted while selected.
    dc->SelectObject(oldPen);
    ReleaseOcxDC(dc);
    return 1;
}

bool CMapDisplay::SetAOIClipPolygon(const CXYZPts& points)
{
    if (!m_pMapWnd)
        return false;
    try {
        COleDispatchDriver polygon;
        if (!polygon.CreateDispatch("MapObjects2.Polygon"))
            return false;
        LPDISPATCH partsDispatch = nullptr;
        polygon.InvokeHelper(kPolygonParts, DISPATCH_PROPERTYGET, VT_DISPATCH, &partsDispatch, nullptr);
        if (!partsDispatch)
            return false;
        // The driver takes over the reference returned by the property call and releases it on
        // leaving the scope.
        COleDispatchDriver parts(partsDispatch);
        COleDispatchDriver ring;
        if (!ring.CreateDispatch("MapObjects2.Points"))
            return false;
        // The last point is not sent: a sequence A B C D A goes over as A B C D. With fewer than
        // two points the ring stays empty.
        for (int i = 0; i + 1 < points.GetSize(); ++i) {
            COleDispatchDriver point;
            if (!point.CreateDispatch("MapObjects2.Point"))
                continue;
            const XYZPt& p = points.GetAt(i);
            point.InvokeHelper<void>(kPointSetXYZM, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_R8 VTS_R8 VTS_R8 VTS_R8,
                                     p.x, p.y, 0.0, 0.0);
            ring.InvokeHelper<void>(kPointsAdd, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_DISPATCH,
                                    point.m_lpDispatch);
        }
        parts.InvokeHelper<void>(kPartsAdd, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_DISPATCH, ring.m_lpDispatch);
        m_pMapWnd->SetClipShape(polygon.m_lpDispatch);
    } catch (CException* e) {
        // MFC exceptions are caught by pointer and must be freed with Delete. The drivers have
        // already released their objects while the stack unwound.
        e->Delete();
        return false;
    }
    return true;
}

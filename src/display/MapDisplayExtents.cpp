// The display's view geometry: conversions, extents, the view history, zooming with its
// maximum-zoom test, the scale, and the fixed full extent that keeps the map's aspect by
// resizing and centring the control window in the host window.
#include "display/MapDisplay.h"

#include "display/MapMessages.h"
#include "display/MapWnd.h"
#include "renderers/QuickTrans.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"

#include <cmath>
#include <cstdio>

namespace {

// Rounds half away from zero to an integer.
long RoundAway(double value)
{
    // The cast truncates toward zero, so the half is added with the value's own sign: 5.5 becomes
    // 6 and -2.5 becomes -3.
    return static_cast<long>(value >= 0.0 ? value + 0.5 : value - 0.5);
}


// Client width in pixels as HIMETRIC (0.01 mm) through a device context.
long ClientWidthHimetric(CWnd* wnd, int pixels)
{
    // Zero stands for "could not measure". CheckMaxZoomOk refuses a zoom on it, so the early
    // returns here must stay zero or below.
    if (!wnd || !wnd->GetSafeHwnd())
        return 0;
    CDC* dc = wnd->GetDC();
    if (!dc)
        return 0;
    // Only cx is filled and read back; the height plays no part in the scale. The context must be
    // released before returning, as GetDC handed it out.
    SIZE size{pixels, 0};
    dc->DPtoHIMETRIC(&size);
    wnd->ReleaseDC(dc);
    return size.cx;
}

int ClientWidth(CWnd* wnd)
{
    RECT client{0, 0, 0, 0};
    if (wnd && wnd->GetSafeHwnd())
        wnd->GetClientRect(&client);
    return client.right - client.left;
}

} // namespace

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------
bool CMapDisplay::PixelToMap(long x, long y, double& mx, double& my) const
{
    if (m_pMapWnd)
        m_pMapWnd->PixelToMapCached(x, y, mx, my);
    return true;
}

bool CMapDisplay::PixelToMap(const CRect& rect, tagDRECT* out) const
{
    if (!out)
        return false;
    PixelToMap(rect.left, rect.top, out->left, out->top);
    PixelToMap(rect.right, rect.bottom, out->right, out->bottom);
    return true;
}

void CMapDisplay::MapToPixel(double x, double y, long& px, long& py) const
{
    // Zeroed first, so a display without a map window yields pixel (0, 0) instead of leaving the
    // outputs unset.
    px = py = 0;
    if (m_pMapWnd)
        m_pMapWnd->MapToPixelCached(x, y, px, py);
}

void CMapDisplay::MapToPixel(const tagDRECT* rect, CRect& out) const
{
    // A null rectangle leaves out as the caller had it.
    if (!rect)
        return;
    long l = 0, t = 0, r = 0, b = 0;
    MapToPixel(rect->left, rect->top, l, t);
    MapToPixel(rect->right, rect->bottom, r, b);
    out.left = l;
    out.top = t;
    out.right = r;
    out.bottom = b;
}

double CMapDisplay::PixelToMapLength(UINT pixels) const
{
    return m_pMapWnd ? m_pMapWnd->PixelToMapLengthCached(pixels) : 0.0;
}

double CMapDisplay::PixelToMapLengthD(double pixels) const
{
    return m_pMapWnd ? m_pMapWnd->PixelToMapLengthCached(pixels) : 0.0;
}

void CMapDisplay::GetCurExtentAndClientRectSafe(CDRect& rect, CRect& client) const
{
    // A drawing into another device brings its own rectangles; the screen's come from the view.
    const CDrawContext drawing = m_pMapWnd ? m_pMapWnd->GetDrawing() : CDrawContext();
    // The map rectangle and the device rectangle are chosen separately: a drawing may bring the
    // first while its device rectangle has no area, and then the client size below is derived from
    // that same map rectangle.
    if (drawing.HasOutputRects())
        rect = drawing.GetOutputMapRect();
    else
        rect = GetCurExtent();
    const RECT device = drawing.GetOutputDeviceRect();
    if (device.right - device.left != 0 && device.bottom - device.top != 0) {
        client = CRect(device);
        return;
    }
    // Only the size of the converted rectangle is kept, anchored at (0, 0). Corners at pixels (10,
    // 5) and (810, 405) give a client of 800 by 400.
    long l = 0, t = 0, r = 0, b = 0;
    MapToPixel(rect.Left(), rect.Top(), l, t);
    MapToPixel(rect.Right(), rect.Bottom(), r, b);
    client = CRect(0, 0, static_cast<int>(r - l), static_cast<int>(b - t));
}

void CMapDisplay::GetQuickTransSafe(CQuickTrans& trans) const
{
    CDRect rect;
    CRect client;
    // Both rectangles come from one call, so the transform matches whichever device is being drawn
    // to. World and device edges are passed in the same order, left, right, bottom, top, which
    // pairs each map edge with its pixel edge.
    GetCurExtentAndClientRectSafe(rect, client);
    trans.SetWorldRect(rect.Left(), rect.Right(), rect.Bottom(), rect.Top());
    trans.SetDeviceRect(client.left, client.right, client.bottom, client.top);
}

// ---------------------------------------------------------------------------
// Extents
// ---------------------------------------------------------------------------
bool CMapDisplay::ReadExtent(COleDispatchDriver& rectangle) const
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return false;
    IDispatch* extent = m_pMapWnd->GetExtent();
    if (!extent)
        return false;
    // TRUE hands the reference to the driver, which releases it when it goes out of scope in the
    // caller. On false the driver is left as it was passed in.
    rectangle.AttachDispatch(extent, TRUE);
    return true;
}

void CMapDisplay::GetExtent(double& width, double& height) const
{
    width = height = 0.0;
    if (m_pMapWnd && m_pMapWnd->GetSafeHwnd()) {
        const mo::Rect extent = m_pMapWnd->ExtentRect();
        width = extent.Width();
        height = extent.Height();
    }
}

void CMapDisplay::GetFullExtent(double& width, double& height) const
{
    width = height = 0.0;
    if (m_pMapWnd && m_pMapWnd->GetSafeHwnd()) {
        const mo::Rect full = m_pMapWnd->FullExtentRect();
        width = full.Width();
        height = full.Height();
    }
}

CDRect CMapDisplay::GetCurExtent() const
{
    // Without a live control window the result is a default CDRect, so callers get a value rather
    // than a failure.
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return CDRect();
    const mo::Rect extent = m_pMapWnd->ExtentRect();
    return CDRect(extent.left, extent.right, extent.top, extent.bottom);
}

CDRect CMapDisplay::GetFullExtent() const
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return CDRect();
    const mo::Rect full = m_pMapWnd->FullExtentRect();
    return CDRect(full.left, full.right, full.top, full.bottom);
}

IDispatch* CMapDisplay::GetFullExtentMO() const
{
    // The caller takes over the returned reference; SetExtentsToFixedFullExtent does so by
    // attaching it to a driver with TRUE. Null when there is no control window.
    return m_pMapWnd && m_pMapWnd->GetSafeHwnd() ? m_pMapWnd->GetFullExtent() : nullptr;
}

void CMapDisplay::SetExtents(COleDispatchDriver& rectangle, CMapScale* scale, bool push)
{
    // The order matters: the old view has to be stored before ShowExtent replaces it, and the
    // scale is measured afterwards because GetZoomScale reads the control's extent and client
    // width, both of which ShowExtent can change.
    if (push)
        PushCurrentExtent();
    ShowExtent(rectangle);
    m_dCurrentScale = GetZoomScale(scale);
}

void CMapDisplay::SetExtents(const CTExtents* extents, CMapScale* scale, bool push)
{
    double top = 0, bottom = 0, right = 0, left = 0;
    // Nothing is pushed or shown when the extents are null or cannot be read, so the view and its
    // history stay in step.
    if (!extents || !extents->getExtents(top, bottom, right, left))
        return;
    COleDispatchDriver rectangle;
    if (!CDRect(left, right, top, bottom).NewRectangle(rectangle))
        return;
    SetExtents(rectangle, scale, push);
}

void CMapDisplay::SetExtentsToFixedFullExtent(CMapScale* scale)
{
    m_bFullExtent = TRUE;
    IDispatch* full = GetFullExtentMO();
    if (!full)
        return;
    COleDispatchDriver rectangle(full, TRUE);
    // No push here: FullExtent has already stored the view, and a second entry would make
    // PreviousView return to an intermediate one.
    SetExtents(rectangle, scale, false);
}

void CMapDisplay::FullExtent(double top, double bottom, double right, double left, CMapScale* scale)
{
    // Stored before anything else, since SetFixedFullExtent already moves the control and sets its
    // extent.
    PushCurrentExtent();
    SetFixedFullExtent(top, bottom, right, left);
    SetExtentsToFixedFullExtent(scale);
}

void CMapDisplay::SetFixedFullExtent(double top, double bottom, double right, double left)
{
    m_FixedFullExtent = CDRect(left, right, top, bottom);
    // The flag must be set before the fitting call below, because the CDRect overload of
    // SetOCXPositionAndExtents returns at once without it.
    m_bFixedFullExtent = true;
    COleDispatchDriver rectangle;
    if (!m_FixedFullExtent.NewRectangle(rectangle))
        return;
    // Fitting writes the adjusted rectangle back through the pointer, so a copy is passed to keep
    // m_FixedFullExtent as the caller gave it. The control's full extent is likewise set from the
    // unfitted rectangle.
    CDRect fitted(m_FixedFullExtent);
    SetOCXPositionAndExtents(&fitted, false);
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return;
    m_pMapWnd->SetFullExtent(rectangle.m_lpDispatch);
    if (m_pMapWnd->GetLayers().GetCount() == 0)
        m_ControlFullExtent = m_FixedFullExtent;
}

void CMapDisplay::SetOCXPositionAndExtents(CDRect* rect, bool redraw)
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd() || !m_bFixedFullExtent)
        return;
    // A null rect means refit the current view, as OnSize does. Otherwise rect is both input and
    // output and receives the extent really applied.
    CDRect r = rect ? *rect : GetCurExtent();
    // False means the host has no area to fill; the control's extent is then left alone.
    if (!DoSetOCXPositionAndExtents(r, redraw))
        return;
    if (rect && r != *rect)
        *rect = r;
    COleDispatchDriver rectangle;
    if (!r.NewRectangle(rectangle))
        return;
    m_pMapWnd->SetExtent(rectangle.m_lpDispatch);
}

void CMapDisplay::SetOCXPositionAndExtents(COleDispatchDriver& rectangle, bool redraw)
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd() || !rectangle.m_lpDispatch)
        return;
    // Unlike the CDRect overload, this one also works without a fixed full extent: the control
    // fills the host and the extent is applied as given. The copy lets the rectangle object be
    // rewritten only if fitting changed it.
    const CDRect given(rectangle);
    CDRect r = given;
    if (!DoSetOCXPositionAndExtents(r, redraw))
        return;
    if (r != given)
        r.GetRectangle(rectangle);
    m_pMapWnd->SetExtent(rectangle.m_lpDispatch);
}

bool CMapDisplay::IntersectWithFixedExtents(CDRect& r) const
{
    // Map y grows upward, so the top is the larger value and the comparisons for top and bottom
    // run opposite to those for pixels. Each edge is clipped on its own; the view is not shifted
    // to keep its size.
    bool changed = false;
    const CDRect& f = m_FixedFullExtent;
    if (r.Left() < f.Left()) {
        r.Left(f.Left());
        changed = true;
    }
    if (r.Right() > f.Right()) {
        r.Right(f.Right());
        changed = true;
    }
    if (r.Top() > f.Top()) {
        r.Top(f.Top());
        changed = true;
    }
    if (r.Bottom() < f.Bottom()) {
        r.Bottom(f.Bottom());
        changed = true;
    }
    return changed;
}

SIZE CMapDisplay::HostClientSize() const
{
    RECT client{0, 0, 0, 0};
    if (CWnd* host = GetWnd(); host && host->GetSafeHwnd())
        host->GetClientRect(&client);
    return SIZE{client.right - client.left, client.bottom - client.top};
}

// Computes the control's place in the host and the extent to show there, so that one map unit
// covers the same number of pixels in both directions, up to rounding. r is clipped and grown in
// place; the caller must still apply it to the control. Where the fixed extent is too small to
// fill the host, the control shrinks and is centred instead.
bool CMapDisplay::DoSetOCXPositionAndExtents(CDRect& r, bool redraw)
{
    // 1. The host window's client area is the place to fill; a window without area has
    // no aspect to keep, and the view stays as it is.
    const SIZE host = HostClientSize();
    const int W = host.cx;
    const int H = host.cy;
    if (W <= 0 || H <= 0)
        return false;
    RECT P{0, 0, W, H};
    if (!m_bFixedFullExtent) {
        SetOCXPos(P, redraw);
        return true;
    }

    // 2. and 3. The request, inside the fixed extent.
    IntersectWithFixedExtents(r);
    const double w = r.Width();
    const double h = r.Height();
    // Guards the divisions by w and by a below. The control fills the host and r keeps its clipped
    // value.
    if (w == 0.0 || h == 0.0) {
        SetOCXPos(P, redraw);
        return true;
    }
    // a is the height-to-width ratio of the request, A that of the host. A host of 800 by 400 has
    // A = 0.5; a request of 100 by 100 has a = 1, so pw = 800 and ph = 400.
    const double a = h / w;
    const double A = static_cast<double>(H) / W;
    const CDRect& F = m_FixedFullExtent;

    // 4. The pixel height the map needs at the full width, the width it needs at full height.
    const int pw = static_cast<int>(W * a + 0.5);
    const int ph = static_cast<int>(H / a + 0.5);
    CDRect R = r;

    // With pw = 800 against H = 400 the request would overflow the height, so the height fills the
    // host and the width is adjusted.
    if (pw > H) {
        // 5. Relatively taller than the window: the map width grows.
        const double nw = h / A;
        const double ex = nw - w;
        int pixelWidth = W;
        if (ex > 0.0) {
            bool fixedPath = false;
            // The fixed extent is narrower than the width needed, so all of it is shown and the
            // control becomes narrower than the host.
            if (F.Width() < nw) {
                R.Left(F.Left());
                R.Right(F.Right());
                fixedPath = true;
            } else {
                const double half = ex / 2.0;
                const double roomL = r.Left() - F.Left();
                const double roomR = F.Right() - r.Right();
                // There is room on both sides, so the centre of the view is kept.
                if (roomL >= half && roomR >= half) {
                    R.Left(r.Left() - half);
                    // Since the two rooms add up to F.Width() - w and F.Width() is at least nw
                    // here, both can fall short of half only through rounding.
                    R.Right(r.Right() + half);
                } else if (roomL < half && roomR < half) {
                    R.Left(F.Left());
                    R.Right(F.Right());
                } else if (roomR < half) {
                    // The right side is short of room: that edge stops at the fixed extent and the
                    // left takes the rest. With F from 0 to 1000, a request from 880 to 980 and nw
                    // = 200, the view becomes 800 to 1000.
                    R.Right(F.Right());
                    R.Left(F.Right() - nw);
                } else {
                    R.Left(F.Left());
                    R.Right(F.Left() + nw);
                }
            }
            // The control gets the share of the host width that the map fills. With F only 150
            // wide and nw = 200, that is 150 * 800 / 200 = 600 pixels, or 4 per map unit, matching
            // 400 pixels for a height of 100.
            if (R.Width() != w)
                pixelWidth = static_cast<int>(R.Width() * W / nw);
            else
                pixelWidth = fixedPath ? ph : W;
        }
        // Centred with equal bars: 600 of 800 pixels leaves 100 on each side. An odd remainder
        // puts the extra pixel on the right.
        const int left = (W - pixelWidth) / 2;
        P = RECT{left, 0, left + pixelWidth, H};
    } else {
        // 6. Relatively wider: the map height grows.
        const double nh = w * A;
        const double ex = nh - h;
        int pixelHeight = H;
        // This branch also takes requests whose pixel height rounds to H, so ex can be zero or
        // slightly negative; the request then stays as it is at full host height.
        if (ex > 0.0) {
            bool fixedPath = false;
            if (F.Height() < nh) {
                R.Top(F.Top());
                R.Bottom(F.Bottom());
                fixedPath = true;
            } else {
                const double half = ex / 2.0;
                const double roomT = F.Top() - r.Top();
                const double roomB = r.Bottom() - F.Bottom();
                if (roomT >= half && roomB >= half) {
                    // Growing upward adds to the top and growing downward subtracts from the
                    // bottom, as map y points up.
                    R.Top(r.Top() + half);
                    R.Bottom(r.Bottom() - half);
                } else if (roomT < half && roomB < half) {
                    R.Top(F.Top());
                    R.Bottom(F.Bottom());
                } else if (roomB < half) {
                    R.Bottom(F.Bottom());
                    R.Top(F.Bottom() + nh);
                } else {
                    R.Top(F.Top());
                    R.Bottom(F.Top() - nh);
                }
            }
            // With F only 40 high and nh = 50, the control gets 40 * 400 / 50 = 320 pixels, and
            // the centring below puts its top at 40.
            if (R.Height() != h)
                pixelHeight = static_cast<int>(R.Height() * H / nh);
            else
                pixelHeight = fixedPath ? pw : H;
        }
        const int top = (H - pixelHeight) / 2;
        P = RECT{0, top, W, top + pixelHeight};
    }

    // 7.
    SetOCXPos(P, redraw);
    r = R;
    return true;
}

bool CMapDisplay::SetOCXPos(const RECT& rect, bool redraw)
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return false;
    RECT current{0, 0, 0, 0};
    m_pMapWnd->GetWindowRect(&current);
    // GetWindowRect answers in screen coordinates while rect is in the parent's client
    // coordinates, so the two can be compared only after this conversion.
    if (CWnd* parent = m_pMapWnd->GetParent())
        parent->ScreenToClient(&current);
    // An unchanged position skips SetWindowPos and so the sizing work it would cause.
    if (current.left == rect.left && current.top == rect.top && current.right == rect.right &&
        current.bottom == rect.bottom)
        return false;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!redraw)
        flags |= SWP_NOREDRAW;
    m_pMapWnd->SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, flags);
    return true;
}

void CMapDisplay::OnSize()
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return;
    if (!m_bFixedFullExtent) {
        const SIZE host = HostClientSize();
        m_pMapWnd->SetWindowPos(nullptr, 0, 0, host.cx, host.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // The current view is fitted again to the new host size; it may grow, or the control may
        // be centred with bars.
        SetOCXPositionAndExtents(static_cast<CDRect*>(nullptr), true);
    }
    // Comes after the resize, because the cached pixel conversions depend on the control's size
    // and extent.
    m_pMapWnd->RefreshExtentCache(true);
}

// ---------------------------------------------------------------------------
// History and zoom
// ---------------------------------------------------------------------------
bool CMapDisplay::PushCurrentExtent()
{
    COleDispatchDriver extent;
    if (!ReadExtent(extent))
        return false;
    const CDRect current(extent);
    // An empty control extent is no view to return to, so it is not stored.
    if (IsEmptyControlExtent(current.Left(), current.Top(), current.Right(), current.Bottom()))
        return false;
    m_ExtentHistory.AddHead(current);
    return true;
}

void CMapDisplay::PreviousView()
{
    std::unique_ptr<CDRect> previous = m_ExtentHistory.RemoveHead();
    // An empty history gives null, and the view stays.
    if (!previous)
        return;
    // The stored entry is consumed, not swapped with the present view, so there is no way forward
    // again. The CDRect overload does nothing without a fixed full extent, hence the second route
    // below.
    if (m_bFixedFullExtent) {
        SetOCXPositionAndExtents(previous.get(), false);
        return;
    }
    // Without a fixed full extent the previous view is applied as it was stored.
    COleDispatchDriver rectangle;
    if (!previous->NewRectangle(rectangle))
        return;
    SetOCXPositionAndExtents(rectangle, false);
}

void CMapDisplay::ShowExtent(COleDispatchDriver& extent)
{
    SetOCXPositionAndExtents(extent, false);
    // SendMessage returns only after the host has handled the message, so its handler runs before
    // SetExtents has updated m_dCurrentScale.
    if (CWnd* host = GetWnd(); host && host->GetSafeHwnd())
        host->SendMessage(WM_MAP_EXTENTS_CHANGED, 0, 0);
}

namespace {

/// The extent scaled about its centre by factor, then moved to be centred on centre.
void CentreScaledExtent(COleDispatchDriver& extent, CMoPoint& centre, double factor)
{
    // FALSE leaves ownership with extent; this is only a second view of the same rectangle object.
    CMoRectangle rectangle(extent.m_lpDispatch, FALSE);
    rectangle.ScaleRectangle(factor);
    const double width = rectangle.GetWidth();
    const double height = rectangle.GetHeight();
    const double x = centre.GetX();
    const double y = centre.GetY();
    // Only the scaled size is used; the position comes from centre. A view 100 by 80 with factor
    // 0.75 and centre (500, 300) becomes 462.5 to 537.5 by 270 to 330.
    CDRect(x - width / 2.0, x + width / 2.0, y + height / 2.0, y - height / 2.0).GetRectangle(extent);
}

} // namespace

void CMapDisplay::ZoomIn(tagDRECT rect, int)
{
    COleDispatchDriver extent;
    if (!ReadExtent(extent))
        return;
    // The old view is stored before extent is overwritten with the requested rectangle, and taken
    // off again if the zoom limit refuses the request.
    m_ExtentHistory.AddHead(CDRect(extent));
    CDRect(rect.left, rect.right, rect.top, rect.bottom).GetRectangle(extent);
    m_bFullExtent = FALSE;
    if (CheckMaxZoomOk(extent))
        ShowExtent(extent);
    else
        m_ExtentHistory.RemoveHead().reset();
}

void CMapDisplay::ZoomOut(tagDRECT rect, int)
{
    COleDispatchDriver extent;
    if (!ReadExtent(extent))
        return;
    // Shares extent's rectangle object without owning it, so scaling current below changes what
    // ShowExtent receives. The old size must be read before the object is overwritten.
    CMoRectangle current(extent.m_lpDispatch, FALSE);
    const double oldWidth = current.GetWidth();
    const double oldHeight = current.GetHeight();
    m_ExtentHistory.AddHead(CDRect(extent));
    CDRect(rect.left, rect.right, rect.top, rect.bottom).GetRectangle(extent);
    m_bFullExtent = FALSE;
    current.ScaleRectangle(2.0);
    // Doubling goes on until either side reaches its old size. A box of 10 by 8 drawn in a view of
    // 100 by 80 grows through 20, 40 and 80 to 160 wide. The count bounds the loop for a box
    // without size, which doubling cannot enlarge.
    for (int scalings = 0; current.GetWidth() < oldWidth && current.GetHeight() < oldHeight && scalings < 100; ++scalings)
        current.ScaleRectangle(2.0);
    ShowExtent(extent);
}

void CMapDisplay::ZoomIncrementally(CPoint point, int)
{
    COleDispatchDriver extent;
    if (!ReadExtent(extent))
        return;
    m_ExtentHistory.AddHead(CDRect(extent));
    m_bFullExtent = FALSE;
    COleDispatchDriver mapPoint(m_pMapWnd->MakeMapPoint(point), TRUE);
    if (!mapPoint.m_lpDispatch)
        return;
    CMoPoint centre(mapPoint.m_lpDispatch, FALSE);
    // Three quarters of the size around the clicked point; ZoomDecrementally uses the inverse, so
    // 100 becomes 75 and then 100 again.
    CentreScaledExtent(extent, centre, 0.75);
    if (CheckMaxZoomOk(extent))
        ShowExtent(extent);
    else
        m_ExtentHistory.RemoveHead().reset();
}

void CMapDisplay::ZoomDecrementally(CPoint point, int)
{
    COleDispatchDriver extent;
    if (!ReadExtent(extent))
        return;
    COleDispatchDriver mapPoint(m_pMapWnd->MakeMapPoint(point), TRUE);
    if (!mapPoint.m_lpDispatch)
        return;
    // Stored only once the map point exists, so a failed conversion leaves the history untouched.
    // No limit test is needed, as a larger extent moves away from the maximum zoom.
    m_ExtentHistory.AddHead(CDRect(extent));
    m_bFullExtent = FALSE;
    CMoPoint centre(mapPoint.m_lpDispatch, FALSE);
    CentreScaledExtent(extent, centre, 1.3333333333333333);
    ShowExtent(extent);
}

void CMapDisplay::Pan()
{
    COleDispatchDriver extent;
    if (!ReadExtent(extent))
        return;
    // Stored first, since the control's own panning changes the extent.
    m_ExtentHistory.AddHead(CDRect(extent));
    m_pMapWnd->Pan();
}

bool CMapDisplay::CheckMaxZoomOk(COleDispatchDriver& rectangle)
{
    const bool relative = m_pDisplaySystem && m_pDisplaySystem->isRelative();
    const int limit = relative ? 10 : 25;
    const double mapWidth = CMoRectangle(rectangle.m_lpDispatch, FALSE).GetWidth();
    // HIMETRIC is 0.01 mm, so dividing by 100 gives millimetres; the integer division turns a
    // client narrower than 1 mm into 0, which is refused below.
    const long millimetres = ClientWidthHimetric(m_pMapWnd.get(), ClientWidth(m_pMapWnd.get())) / 100;
    // Without a window there is nothing to measure the zoom on: refused, the view unchanged.
    if (millimetres <= 0)
        return false;
    const CTLengthUnit* unit = m_pDisplaySystem ? m_pDisplaySystem->getUnitLengthPtr() : nullptr;
    // Without a length unit, map units count as metres.
    const double metresPerUnit = unit ? unit->getMetersPerUnit() : 1.0;
    // The scale denominator, map millimetres per screen millimetre. A width of 5 m on a 400 mm
    // client gives 12.5: refused under the limit of 25, accepted under the relative limit of 10.
    const double scale = metresPerUnit * mapWidth * 1000.0 / millimetres;
    if (scale >= limit)
        return true;
    char text[128];
    std::snprintf(text, sizeof text, "Zoom operation will exceed maximum zoom limit (1:%d).\nOperation Aborted.", limit);
    CWnd* owner = AfxGetMainWnd();
    ::MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, "Maximum Zoom", MB_ICONEXCLAMATION | MB_OK);
    return false;
}

BOOL CMapDisplay::LessThanMin(tagDRECT rect)
{
    // The shorter side decides, so a long thin box counts as too small.
    const double d = std::min(std::fabs(rect.right - rect.left), std::fabs(rect.bottom - rect.top));
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return TRUE;
    // The control's extent width and client width, read directly.
    const double width = m_pMapWnd->ExtentRect().Width();
    if (width <= 0.0)
        return TRUE;
    // Converts the side to pixels by the control's width. With 800 pixels for 400 map units, a
    // side of 2 is 4 pixels and too small, while 3 is 6 pixels and enough.
    const long pixels = RoundAway(ClientWidth(m_pMapWnd.get()) * d / width);
    return pixels < 6 ? TRUE : FALSE;
}

double CMapDisplay::GetZoomScale(CMapScale* scale)
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return 0.0;
    // Measured through the map window, which has the display window's resolution and whose
    // pixels exist already: a context of the display window would make a surface of its own.
    const double millimetres = ClientWidthHimetric(m_pMapWnd.get(), ClientWidth(m_pMapWnd.get())) / 100.0;
    const double mapWidth = m_pMapWnd->ExtentRect().Width();
    // Stands in when the host gives no scale, so it must live as long as the pointer set to it.
    CMapScale own;
    if (!scale) {
        if (m_pDisplaySystem)
            own.IdMapCoordSys(*m_pDisplaySystem);
        scale = &own;
    }
    double result = 0.0;
    // A nonzero result means the calculation failed; callers see 0.0, the same as without a
    // window.
    if (scale->CalculateScale(millimetres, mapWidth, result) != 0)
        return 0.0;
    return result;
}

double CMapDisplay::ViewToWorld(double mm, CMapScale* scale)
{
    const double denominator = GetZoomScale(scale);
    // SetScale works on a copy, so the caller's scale keeps its own setting.
    CMapScale copy;
    if (scale)
        copy = *scale;
    else if (m_pDisplaySystem)
        copy.IdMapCoordSys(*m_pDisplaySystem);
    if (copy.SetScale(denominator, 0) != 0)
        return 0.0;
    return copy.MMtoWorld(mm);
}

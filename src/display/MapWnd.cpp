/*
 * Puts a layer over the map control's window that decides when it paints, keeps its extent at hand
 * and turns pixels into map coordinates and back. Guards count into two shared trackers, one for
 * the control and one for the selection; while a count is open, paints are skipped and counted,
 * and the last guard to end makes up for them. Calls that move the map reload the extent cache,
 * which the conversions read instead of asking the control for each point. Paints, prints and
 * exports run with a scale fetched from the host by a synchronous message. A pan spans both parts:
 * it leaves a selection deferral and a flag behind, which the next completed paint clears.
 */
#include "display/MapWnd.h"

#include "display/MapDisplay.h"
#include "display/MapMessages.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoShapeObjects.h"
#include "platform/mfc/Exception.h"
#include "platform/win/UIService.h"

#include <cmath>
#include <exception>
#include <string>

namespace {

// One drawing of the window: the host's scale is the drawing's while it lasts; at its end the
// drawing is forgotten, with the output rectangles given for it.
class CDrawingUnderWay
{
public:
    CDrawingUnderWay(CDrawContext& drawing, const CMapScale* scale) : m_drawing(drawing) { m_drawing.scale = scale; }
    // Two of these must not overlap on one window, since the inner one's end would clear the scale
    // that the outer one still draws with.
    ~CDrawingUnderWay() { m_drawing = CDrawContext(); }
    CDrawingUnderWay(const CDrawingUnderWay&) = delete;
    CDrawingUnderWay& operator=(const CDrawingUnderWay&) = delete;

private:
    CDrawContext& m_drawing;
};

// Key codes that the map window takes over: numeric-pad plus and minus, arrows, page keys.
constexpr UINT kKeyAdd = 107;
constexpr UINT kKeySubtract = 109;
constexpr UINT kKeyPageUp = 33;
constexpr UINT kKeyPageDown = 34;
constexpr UINT kKeyLeft = 37;
constexpr UINT kKeyDown = 40;

// Half a pixel away from zero.
double AwayFromZero(double value)
{
    // Prepares a value for a cast to long, which cuts toward zero: 2.6 becomes 3.1 and then 3,
    // -2.6 becomes -3.1 and then -3. Zero counts as positive and becomes 0.5.
    return value >= 0.0 ? value + 0.5 : value - 0.5;
}

} // namespace

// ---------------------------------------------------------------------------
// Redraw trackers and guards
// ---------------------------------------------------------------------------
bool CMapWnd::CRedrawDeferrals::EndDeferral()
{
    // Deferrals nest: with three registered, the first two ends return false and only the third
    // returns true. The flag is cleared before the caller repaints, and a surplus end leaves the
    // count at zero, not below it.
    if (--m_nDeferCount > 0)
        return false;
    m_nDeferCount = 0;
    m_bDefer = false;
    return true;
}

void CMapWnd::CTrackControlRedraw::UnRegisterDeferInstance()
{
    if (!EndDeferral())
        return;
    if (GetPaintCount() > 0 && m_pWnd && m_pWnd->GetSafeHwnd()) {
        // A synchronous repaint of what was skipped.
        m_pWnd->SendMessage(WM_PAINT, 0, 0);
        // The repaint may have moved the control's extent, so the cache is read again after it.
        m_pWnd->RefreshExtentCache(true);
    }
    // Cleared even when nothing was repainted, so that paints skipped in this deferral do not
    // cause a repaint at the end of the next one.
    ResetPaintCount();
}

// When guards nest, the redraw argument of the one that brings the count to zero decides; the
// values from the earlier ends are not kept. With false, the skipped drawings are dropped.
void CMapWnd::CTrackSelectionRedraw::UnRegisterDeferInstance(bool redraw)
{
    if (!EndDeferral())
        return;
    if (GetPaintCount() > 0 && redraw && m_pWnd && m_pWnd->GetSafeHwnd()) {
        if (CWnd* message = m_pWnd->GetMessageWnd(); message && message->GetSafeHwnd()) {
            // SendMessage returns only when the host has handled the message, so the device
            // context can be released right after it. If none could be had, the host gets a null
            // handle and must cope with it.
            CDC* dc = m_pWnd->GetDC();
            message->SendMessage(WM_MAP_DRAW_SELECTION, 0, MapMessage::DCParam(dc ? dc->GetSafeHdc() : nullptr));
            if (dc)
                m_pWnd->ReleaseDC(dc);
        }
    }
    ResetPaintCount();
}

// The guard keeps a plain pointer to the tracker, so it must end before the window is destroyed. A
// null window gives a guard that does nothing.
CMapWnd::CDeferSelectionRedraw::CDeferSelectionRedraw(const CMapWnd* wnd)
    : m_pTracker(wnd ? wnd->m_pSelectionRedraw.get() : nullptr)
{
    if (m_pTracker)
        m_pTracker->RegisterDeferInstance();
}

CMapWnd::CDeferSelectionRedraw::CDeferSelectionRedraw(const CDeferSelectionRedraw& other)
    : m_pTracker(other.m_pTracker), m_bRedrawOnExit(other.m_bRedrawOnExit)
{
    // A copy is one more deferral, ended by its own destructor.
    if (m_pTracker)
        m_pTracker->RegisterDeferInstance();
}

CMapWnd::CDeferSelectionRedraw::~CDeferSelectionRedraw()
{
    if (m_pTracker)
        m_pTracker->UnRegisterDeferInstance(m_bRedrawOnExit);
}

CMapWnd::CTrackControlRedraw* CMapWnd::CDeferControlRedraw::TrackerOf(const CMapWnd* wnd)
{
    return wnd ? wnd->m_pControlRedraw.get() : nullptr;
}

// The embedded selection guard is built before this body runs and destroyed after the destructor's
// body, so the selection's deferral encloses the control's. The selection is thus drawn on top of
// the repainted map and not covered by it.
CMapWnd::CDeferControlRedraw::CDeferControlRedraw(const CMapWnd* wnd) : m_pTracker(TrackerOf(wnd)), m_Selection(wnd)
{
    if (m_pTracker)
        m_pTracker->RegisterDeferInstance();
}

// Copying m_Selection registers with the selection tracker, and the body registers with the
// control tracker, so both counts stay balanced when the copy ends.
CMapWnd::CDeferControlRedraw::CDeferControlRedraw(const CDeferControlRedraw& other)
    : m_pTracker(other.m_pTracker), m_Selection(other.m_Selection)
{
    if (m_pTracker)
        m_pTracker->RegisterDeferInstance();
}

CMapWnd::CDeferControlRedraw::~CDeferControlRedraw()
{
    // The control repaints first; the embedded selection guard ends after this body.
    if (m_pTracker)
        m_pTracker->UnRegisterDeferInstance();
}

// ---------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------
CMapWnd::CMapWnd(CWnd* messageWnd)
    : m_pMessageWnd(messageWnd), m_pControlRedraw(std::make_unique<CTrackControlRedraw>(this)),
      m_pSelectionRedraw(std::make_unique<CTrackSelectionRedraw>(this))
{
}

CMapWnd::~CMapWnd()
{
    // A pan's deferral ends as the next paint would have ended it.
    m_pPendingSelectionDefer.reset();
    // The trackers go only after the pending deferral, which points into one of them. Messages
    // that arrive during DestroyWindow then find null trackers, which OnPaint and the guards test
    // for.
    m_pControlRedraw.reset();
    m_pSelectionRedraw.reset();
    DestroyWindow();
}

void CMapWnd::SetDisplaySystem(const CTCoordSys* system)
{
    if (!system)
        return;
    m_FullExtents.initCoordSystem(*system);
    m_CurExtents.initCoordSystem(*system);
}

// Null means that there is no host window or that it replied 0; the drawing then starts with a
// null scale. The scale stays the host's and must not be deleted here.
const CMapScale* CMapWnd::GetMapScaleFromHost() const
{
    if (!m_pMessageWnd || !m_pMessageWnd->GetSafeHwnd())
        return nullptr;
    return MapMessage::ScaleOf(m_pMessageWnd->SendMessage(WM_MAP_GET_PAINT_SCALE, 0, 0));
}

LRESULT CMapWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CMap1::WindowProc(message, wParam, lParam);
}

void CMapWnd::OnPaint()
{
    CWaitCursor wait;
    // A skipped paint still has to validate the window: Windows would otherwise keep generating
    // WM_PAINT for as long as the area stays invalid.
    if (m_pControlRedraw && m_pControlRedraw->ShouldDeferRedraw()) {
        m_pControlRedraw->PaintCalled();
        ::ValidateRect(GetSafeHwnd(), nullptr);
        return;
    }
    {
        CDrawingUnderWay drawing(m_Drawing, GetMapScaleFromHost());
        if (m_pDisplay)
            m_pDisplay->HideCursorSprite(); // the paint would corrupt its saved background
        // Whatever stops the paint, the clean-up below runs; the failure joins the paint's
        // draw errors.
        try {
            CMap1::OnPaint();
        } catch (CException* e) {
            AddDrawError("The map drawing stopped: " + e->GetErrorMessage().str());
            // MFC exceptions are caught by pointer and have to be freed with Delete, after their
            // message has been read.
            e->Delete();
        } catch (const std::exception& e) {
            AddDrawError(std::string("The map drawing stopped: ") + e.what());
        } catch (...) {
            AddDrawError("The map drawing stopped on an unknown failure.");
        }
        // The cache takes the panned extent before the deferral ends, so a selection drawn at that
        // point can use the new position. Both steps are still inside the drawing's scope, with
        // the host's scale set.
        if (m_bPanPending) {
            RefreshExtentCache(true);
            m_bPanPending = false;
        }
        // Ending the pan's deferral may ask the host to draw the selection.
        m_pPendingSelectionDefer.reset();
    }
}

void CMapWnd::OnSize(UINT type, int cx, int cy)
{
    CMap1::OnSize(type, cx, cy);
    RefreshExtentCache(true);
}

void CMapWnd::OnKeyDown(UINT ch, UINT repeat, UINT flags)
{
    // The range 37 to 40 also covers 38 (up) and 39 (right).
    const bool arrowOrPage = (ch >= kKeyLeft && ch <= kKeyDown) || ch == kKeyPageUp || ch == kKeyPageDown;
    if (!arrowOrPage && ch != kKeyAdd && ch != kKeySubtract) {
        CMap1::OnKeyDown(ch, repeat, flags);
        return;
    }
    if (m_pDisplay)
        m_pDisplay->EraseTrackLine();
    if (arrowOrPage) {
        // The guard outlives the cache reload, so when its end has the selection drawn, the cache
        // already holds the scrolled extent.
        CDeferSelectionRedraw guard(this);
        CMap1::OnKeyDown(ch, repeat, flags);
        RefreshExtentCache(true);
        return;
    }
    CMap1::OnKeyDown(ch, repeat, flags);
}

// Shared frame for printing and exporting: the host's scale is set around the call, and an MFC
// exception is shown to the user and turned into FALSE. Other exception types pass on to the
// caller, with the drawing still ended by its destructor.
template <class Call>
BOOL CMapWnd::RenderOutput(Call call)
{
    CDrawingUnderWay drawing(m_Drawing, GetMapScaleFromHost());
    BOOL result = FALSE;
    try {
        result = call();
    } catch (CException* e) {
        e->ReportError(MB_OK);
        e->Delete();
        result = FALSE;
    }
    return result;
}

BOOL CMapWnd::PrintMap(LPCSTR docName, LPCSTR outputFile, BOOL landscape)
{
    return RenderOutput([&] { return CMap1::PrintMap(docName, outputFile, landscape); });
}

BOOL CMapWnd::ExportMap(short exportType, LPCSTR fileName, double scaleFactor)
{
    return RenderOutput([&] { return CMap1::ExportMap(exportType, fileName, scaleFactor); });
}

BOOL CMapWnd::ExportMap(short exportType, LPCSTR fileName, double scaleFactor, const VARIANT& useSourceDepth)
{
    return RenderOutput([&] { return CMap1::ExportMap(exportType, fileName, scaleFactor, useSourceDepth); });
}

BOOL CMapWnd::OutputMap(long hDC, long x, long y, long width, long height, const VARIANT& drawFlags)
{
    return RenderOutput([&] { return CMap1::OutputMap(hDC, x, y, width, height, drawFlags); });
}

// ---------------------------------------------------------------------------
// Extents
// ---------------------------------------------------------------------------
void CMapWnd::RefreshExtentCache(bool refresh)
{
    // False only marks the cache as stale; the next EnsureCache reloads it. Use it when several
    // changes follow each other and no conversion comes between them.
    if (!refresh) {
        m_bCacheValid = false;
        return;
    }
    // Without a window the client size stays 0, which the conversions test before they divide.
    RECT client{0, 0, 0, 0};
    if (GetSafeHwnd())
        GetClientRect(&client);
    const mo::Rect extent = ExtentRect();
    m_dCacheLeft = extent.left;
    m_dCacheTop = extent.top;
    m_dCacheWidth = extent.Width();
    m_dCacheHeight = extent.Height();
    // CTExtents takes top, bottom, right, left, while mo::Rect is filled as left, top, right,
    // bottom; swapping them would compile without complaint.
    m_CurExtents.setExtents(extent.top, extent.bottom, extent.right, extent.left);
    m_nCacheClientWidth = client.right - client.left;
    m_nCacheClientHeight = client.bottom - client.top;
    m_bCacheValid = true;
}

void CMapWnd::EnsureCache()
{
    if (!m_bCacheValid)
        RefreshExtentCache(true);
}

// The caller gets a reference of its own and must release it, as RefreshTrackLayer does.
IDispatch* CMapWnd::GetExtent()
{
    EnsureCache();
    return CMap1::GetExtent();
}

void CMapWnd::SetExtent(IDispatch* rectangle)
{
    CMap1::SetExtent(rectangle);
    RefreshExtentCache(true);
}

IDispatch* CMapWnd::GetFullExtent()
{
    EnsureCache();
    return CMap1::GetFullExtent();
}

void CMapWnd::SetFullExtent(IDispatch* rectangle)
{
    CMap1::SetFullExtent(rectangle);
    RefreshExtentCache(true);
    // The full extent is read back from the control instead of from the argument, so m_FullExtents
    // holds what the control really uses. ForceExtentInsideFull measures against it.
    const mo::Rect full = FullExtentRect();
    m_FullExtents.setExtents(full.top, full.bottom, full.right, full.left);
}

// The reference is to the member that the next cache reload overwrites; copy it to keep an extent
// across a move.
const CTExtents& CMapWnd::GetCurExtents()
{
    EnsureCache();
    return m_CurExtents;
}

void CMapWnd::CenterAt(double x, double y)
{
    CMap1::CenterAt(x, y);
    RefreshExtentCache(true);
}

void CMapWnd::SetClipShape(IDispatch* shape)
{
    // The variant only borrows the shape: it takes no reference and is not cleared, so the
    // caller's reference count is left as it was.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = shape;
    SetProperty(16, value);
    RefreshExtentCache(true);
}

void CMapWnd::SetExtentsFromCTExtents(const CTExtents& extents)
{
    double top = 0, bottom = 0, right = 0, left = 0;
    if (!extents.getExtents(top, bottom, right, left))
        return;
    // The new rectangle object belongs to this method and is released once the control has been
    // given it.
    IDispatch* rectangle = mo::NewShapeObject(std::make_shared<mo::Shape>(mo::Shape::MakeRectangle(mo::Rect{left, top, right, bottom})));
    SetExtent(rectangle);
    if (rectangle)
        rectangle->Release();
}

// Works on a copy, so m_CurExtents changes only through SetExtent, together with the control. True
// means that a new extent was set; a non-zero result from ForceInside or an unchanged extent gives
// false and leaves the map alone.
bool CMapWnd::ForceExtentInsideFull()
{
    EnsureCache();
    CTExtents moved = m_CurExtents;
    bool changed = false;
    if (moved.ForceInside(m_FullExtents, &changed) != 0 || !changed)
        return false;
    SetExtentsFromCTExtents(moved);
    return true;
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------
void CMapWnd::PixelToMapCached(double px, double py, double& x, double& y)
{
    EnsureCache();
    // With left 1000, width 200 and a client 400 pixels wide, pixel 100 gives 200 * 100 / 400 +
    // 1000 = 1050. A client size of 0 gives the left or top edge.
    x = m_nCacheClientWidth ? m_dCacheWidth * px / m_nCacheClientWidth + m_dCacheLeft : m_dCacheLeft;
    // Pixels count downward and map y upward, hence the subtraction: top 500, height 100 and 200
    // client pixels put pixel 50 at 475.
    y = m_nCacheClientHeight ? m_dCacheTop - m_dCacheHeight * py / m_nCacheClientHeight : m_dCacheTop;
}

// The results already carry the half pixel, so they are meant for cutting to whole pixels: x 1050
// in the example above gives 100.5, and the long overload makes it 100.
void CMapWnd::MapToPixelCached(double x, double y, double& px, double& py)
{
    EnsureCache();
    const double qx = m_dCacheWidth != 0.0 ? (x - m_dCacheLeft) * m_nCacheClientWidth / m_dCacheWidth : 0.0;
    const double qy = m_dCacheHeight != 0.0 ? (m_dCacheTop - y) * m_nCacheClientHeight / m_dCacheHeight : 0.0;
    px = AwayFromZero(qx);
    py = AwayFromZero(qy);
}

void CMapWnd::MapToPixelCached(double x, double y, long& px, long& py)
{
    double dx = 0.0, dy = 0.0;
    MapToPixelCached(x, y, dx, dy);
    px = static_cast<long>(dx);
    py = static_cast<long>(dy);
}

double CMapWnd::PixelToMapLengthCached(double pixels)
{
    EnsureCache();
    return m_nCacheClientWidth ? m_dCacheWidth * pixels / m_nCacheClientWidth : 0.0;
}

// Uses the horizontal scale alone and adds the half pixel too: 25 map units at 400 pixels for 200
// units give 50.5.
double CMapWnd::MapToPixelLengthCached(double length)
{
    EnsureCache();
    return m_dCacheWidth != 0.0 ? AwayFromZero(m_nCacheClientWidth * length / m_dCacheWidth) : 0.0;
}

IDispatch* CMapWnd::MakeMapPoint(const POINT& pixel)
{
    double x = 0.0, y = 0.0;
    PixelToMapCached(pixel.x, pixel.y, x, y);
    return mo::NewShapeObject(std::make_shared<mo::Shape>(mo::Shape::MakePoint(x, y)));
}

POINT CMapWnd::PointToPixel(double x, double y)
{
    long px = 0, py = 0;
    MapToPixelCached(x, y, px, py);
    return POINT{static_cast<LONG>(px), static_cast<LONG>(py)};
}

// ---------------------------------------------------------------------------
// Interaction
// ---------------------------------------------------------------------------
void CMapWnd::Pan()
{
    CDeferControlRedraw guard(this);
    // One pending deferral at a time: a second pan before a paint keeps the first one's.
    if (!m_pPendingSelectionDefer)
        m_pPendingSelectionDefer = std::make_unique<CDeferSelectionRedraw>(this);
    CMap1::Pan();
    // Set before the guard ends, because its end can repaint at once, and that paint has to see
    // the flag to reload the cache and drop the pending deferral.
    m_bPanPending = true;
}

// In this and the other Track methods the result is ready before the guard ends, so skipped paints
// are made up before the caller receives the shape.
IDispatch* CMapWnd::TrackRectangle()
{
    CDeferControlRedraw guard(this);
    return CMap1::TrackRectangle();
}

IDispatch* CMapWnd::TrackPolygon()
{
    CDeferControlRedraw guard(this);
    return CMap1::TrackPolygon();
}

IDispatch* CMapWnd::TrackCircle()
{
    CDeferControlRedraw guard(this);
    return CMap1::TrackCircle();
}

IDispatch* CMapWnd::TrackLine()
{
    CDeferControlRedraw guard(this);
    return CMap1::TrackLine();
}

void CMapWnd::RefreshTrackRectangle(IDispatch* rectangle)
{
    GetTrackingLayer().Refresh(true, rectangle);
}

void CMapWnd::RefreshTrackLayer()
{
    // Asks the base class directly, since only the control's own rectangle object is needed and
    // not the cache.
    IDispatch* extent = CMap1::GetExtent();
    GetTrackingLayer().Refresh(true, extent);
    if (extent)
        extent->Release();
}

// The map display's ground for the tools: its strategies, sprites and tracking objects, the
// rubber-band redraws, the track line, the selection members and the tool-facing operations.
#include "display/MapDisplay.h"

#include "display/MapMessages.h"
#include "display/MapWnd.h"
#include "display/PermanentEntitiesList.h"
#include "formats/AOIdentifyDlg.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/win/Menu.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/TXYZPts.h"
#include "siblings/entivel/MapTipLayerStatus.h"
#include "siblings/plenair/MPTextControl.h"
#include "siblings/plenair/PointToolStrategy.h"
#include "siblings/trelloc/RotatedEllipse.h"
#include "siblings/trelloc/XYZPt.h"
#include "tools/MapTip.h"
#include "tools/ORVSprite.h"
#include "tools/PointToolStrategies.h"
#include "tools/TrackingObjects.h"

#include <cmath>
#include <vector>

namespace {

// Control points of a rotated ellipse outline (a start point and four Bezier arcs).
constexpr int kEllipsePoints = 13;
// The Extent property of a map-object shape.
constexpr DISPID kShapeExtent = 1;

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction of the tool members
// ---------------------------------------------------------------------------
void CMapDisplay::CreateToolMembers()
{
    // CreateToolMembers has to run before AddStrategiesAndSprites, which hands the sprites' raw
    // pointers to m_pTrackingObjects without testing either for null.
    m_pTrackingObjects = std::make_unique<CTrackingObjectStack>(this);
    m_pSelection = std::make_unique<CPermanentEntitiesList>(this);
    m_pHighlights = std::make_unique<CPermanentEntitiesList>(this);
    m_pMoreHighlights = std::make_unique<CEntities>(TRUE);
    m_pSnapSprite = std::make_unique<CORVSprite>();
    m_pTipSprite = std::make_unique<CORVSprite>();
    m_pCursorSprite = std::make_unique<CORVSprite>();
}

// Registers the tool strategies, then gives each of the three sprites a tracking object on the
// stack. The tracking objects only borrow the sprites; the display's unique_ptr members own them.
void CMapDisplay::AddStrategiesAndSprites()
{
    CPTSListManager& strategies = GetPTSListManager();
    strategies.AddStrategy(std::make_unique<CPTSNodeSpacing>(PTSType::NodeSpacing));
    auto selected = std::make_unique<CPTSMVSelEntity>(this);
    // The radius is in pixels. GetProximityRadius reads the radius of the strategy found under the
    // SelEntity type.
    selected->SetRadius(8);
    strategies.AddStrategy(std::move(selected));
    strategies.AddStrategy(std::make_unique<CPTSMVSnap>(this));
    strategies.AddStrategy(std::make_unique<CPTSMVOffsets>(this));
    strategies.AddStrategy(std::make_unique<CPTSMVDistance>(this));
    strategies.AddStrategy(std::make_unique<CPTSMVCumulative>(this));
    strategies.AddStrategy(std::make_unique<CPTSMVAngle>(this));
    auto tip = std::make_unique<CPTSMVMapTip>(this);
    CWnd* parent = GetParentWnd();
    // The tip strategy gets the topmost child window of the parent, or null while there is no
    // parent with a live window handle.
    tip->SetParentWnd(parent && parent->GetSafeHwnd() ? parent->GetWindow(GW_CHILD) : nullptr);
    strategies.AddStrategy(std::move(tip));

    for (CORVSprite* sprite : {m_pSnapSprite.get(), m_pTipSprite.get(), m_pCursorSprite.get()})
        m_pTrackingObjects->AddTail(std::make_unique<CMDTrackingObject>(this, sprite, true));
    // The sprites are initialised after the stack is filled. ReplaceBlankSprite looks up the
    // tracking object of the sprite it replaces, so it could not redirect an object that is added
    // later.
    InitializeSnapSprite();
    InitializeTipSprite(100, 100);
    InitializeCursorSprite(100, 100);
}

// Undoes CreateToolMembers. Afterwards the move, hide and unhide helpers find no stack: they do
// nothing, and those with a result return false.
void CMapDisplay::DestroySpritesAndLists()
{
    // The stack goes first because its tracking objects still hold raw pointers to the sprites
    // destroyed below.
    m_pTrackingObjects.reset();
    m_pSnapSprite.reset();
    m_pTipSprite.reset();
    m_pCursorSprite.reset();
    m_pSelection.reset();
    m_pHighlights.reset();
    m_pMoreHighlights.reset();
    m_pMoreHighlightEntity.reset();
    // m_pPickEntity is a plain pointer and is only cleared here, not deleted.
    m_pPickEntity = nullptr;
}

// Looks a strategy up by its type code and casts it to the class the caller needs. The result is
// null when none is registered or when it is of another class, so each caller tests it and the
// getters supply a fallback value.
template <class Strategy>
Strategy* CMapDisplay::StrategyOf(WORD type) const
{
    return dynamic_cast<Strategy*>(GetPTStrategy(type));
}

// ---------------------------------------------------------------------------
// Sprites
// ---------------------------------------------------------------------------
void CMapDisplay::InitializeSnapSprite()
{
    if (!m_pSnapSprite)
        return;
    m_pSnapSprite->LoadBitmaps(IDB_SNAP_SPRITE, 0);
    // The sprite starts outside the client area, so nothing shows until a tool moves it. The
    // background is saved afterwards, for that position.
    m_pSnapSprite->SetPosition(-100, -100);
    if (CDC* dc = GetOcxDC()) {
        m_pSnapSprite->SaveBackground(dc);
        ReleaseOcxDC(dc);
    }
}

// Replaces a sprite by a new blank one of the given size while its tracking object stays on the
// stack. Any raw pointer to the old sprite kept elsewhere dangles after this call; the return
// value is the new one.
CORVSprite* CMapDisplay::ReplaceBlankSprite(std::unique_ptr<CORVSprite>& sprite, bool (CMapDisplay::*hide)(),
                                            int width, int height)
{
    // The lookup needs the old pointer, so it has to come before the sprite is replaced.
    CMDTrackingObject* object = m_pTrackingObjects ? m_pTrackingObjects->FindSprite(sprite.get()) : nullptr;
    // Hiding also goes through the stack with the old pointer. After the replacement the old image
    // could no longer be hidden that way.
    if (sprite && !sprite->IsHidden())
        (this->*hide)();
    // This assignment destroys the old sprite, so the tracking object has to be pointed at the new
    // one straight away.
    sprite = std::make_unique<CORVSprite>();
    if (object)
        object->SetSprite(sprite.get());
    sprite->CreateBlank(width, height);
    // One full size up and to the left: a 100 by 100 sprite at (-100, -100) ends where the client
    // area begins and covers none of it.
    sprite->SetPosition(-width, -height);
    if (CDC* dc = GetOcxDC()) {
        sprite->SaveBackground(dc);
        ReleaseOcxDC(dc);
    }
    return sprite.get();
}

void CMapDisplay::InitializeCursorSprite(int width, int height)
{
    ReplaceBlankSprite(m_pCursorSprite, &CMapDisplay::HideCursorSprite, width, height);
}

void CMapDisplay::InitializeTipSprite(int width, int height)
{
    ReplaceBlankSprite(m_pTipSprite, &CMapDisplay::HideTipSprite, width, height);
}

void CMapDisplay::MoveSnapSpriteTo(POINT* point)
{
    if (m_pTrackingObjects)
        m_pTrackingObjects->MoveSprite(m_pSnapSprite.get(), point);
}

void CMapDisplay::MoveCursorSpriteTo(POINT* point)
{
    if (m_pTrackingObjects)
        m_pTrackingObjects->MoveSprite(m_pCursorSprite.get(), point);
}

void CMapDisplay::MoveTipSpriteTo(POINT* point)
{
    if (m_pTrackingObjects)
        m_pTrackingObjects->MoveSprite(m_pTipSprite.get(), point);
}

// The redraw methods keep this result and call UnHideSnapSprite only after true, so a sprite they
// did not hide themselves is not brought up by a redraw.
bool CMapDisplay::HideSnapSprite()
{
    return m_pTrackingObjects && m_pTrackingObjects->HideSprite(m_pSnapSprite.get());
}

bool CMapDisplay::HideCursorSprite()
{
    return m_pTrackingObjects && m_pTrackingObjects->HideSprite(m_pCursorSprite.get());
}

bool CMapDisplay::HideTipSprite()
{
    return m_pTrackingObjects && m_pTrackingObjects->HideSprite(m_pTipSprite.get());
}

bool CMapDisplay::UnHideSnapSprite()
{
    return m_pTrackingObjects && m_pTrackingObjects->UnHideSprite(m_pSnapSprite.get());
}

bool CMapDisplay::UnHideCursorSprite()
{
    return m_pTrackingObjects && m_pTrackingObjects->UnHideSprite(m_pCursorSprite.get());
}

bool CMapDisplay::UnHideTipSprite()
{
    return m_pTrackingObjects && m_pTrackingObjects->UnHideSprite(m_pTipSprite.get());
}

// ---------------------------------------------------------------------------
// Rubber bands
// ---------------------------------------------------------------------------
void CMapDisplay::RedrawPolyline(const CTXYZPts& points)
{
    // All points are converted to pixels before the sprite is hidden and the context taken, which
    // keeps the time without the sprite short.
    std::vector<POINT> pixels(static_cast<size_t>(points.GetSize()));
    for (int i = 0; i < points.GetSize(); ++i) {
        long x = 0, y = 0;
        MapToPixel(points.GetAt(i).x, points.GetAt(i).y, x, y);
        pixels[static_cast<size_t>(i)] = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    }
    // The snap sprite is taken off first so that the line is not drawn over its image, and comes
    // back only if this call hid it.
    const bool hid = HideSnapSprite();
    if (CDC* dc = GetOcxDC()) {
        // An empty point list draws nothing, but the context is still released and the sprite
        // restored. The line uses the pen and drawing mode the context already has, so this method
        // does not erase by a second draw.
        if (!pixels.empty())
            dc->Polyline(pixels.data(), static_cast<int>(pixels.size()));
        ReleaseOcxDC(dc);
    }
    if (hid)
        UnHideSnapSprite();
}

// Moves the free end of a rubber line: the line from the anchor to previousEnd is inverted away,
// then the one to end is drawn. All three points are in map coordinates.
void CMapDisplay::RedrawAnchoredLine(const CXYZPt& anchor, const CXYZPt& end, const CXYZPt& previousEnd)
{
    long ax = 0, ay = 0, ex = 0, ey = 0, px = 0, py = 0;
    MapToPixel(anchor.x, anchor.y, ax, ay);
    MapToPixel(end.x, end.y, ex, ey);
    MapToPixel(previousEnd.x, previousEnd.y, px, py);
    CDC* dc = GetOcxDC();
    if (!dc)
        return;
    // R2_NOT inverts the pixels under the line whatever the pen colour, so the same line drawn
    // again restores them.
    const int oldRop = dc->SetROP2(R2_NOT);
    // A previous end with -1 in a coordinate stands for no line drawn yet. Without this test the
    // first call would leave a stray line on the map.
    if (previousEnd.x != -1.0 && previousEnd.y != -1.0) {
        dc->MoveTo(static_cast<int>(ax), static_cast<int>(ay));
        dc->LineTo(static_cast<int>(px), static_cast<int>(py));
    }
    dc->MoveTo(static_cast<int>(ax), static_cast<int>(ay));
    dc->LineTo(static_cast<int>(ex), static_cast<int>(ey));
    // The new end is kept in pixels as the last mouse point. Without a device context the method
    // has returned earlier and the old point stays.
    SetLastMousePoint(CPoint(static_cast<int>(ex), static_cast<int>(ey)));
    dc->SetROP2(oldRop);
    ReleaseOcxDC(dc);
}

// Runs draw with a white pen in exclusive-or mode, with the snap sprite off. White flips every
// colour bit: 0x00FF80 becomes 0xFF007F, and a second identical draw turns it back. Callers
// therefore erase a shape by repeating it with exactly the same coordinates.
template <class Draw>
void CMapDisplay::XorRedraw(Draw draw)
{
    const bool hid = HideSnapSprite();
    if (CDC* dc = GetOcxDC()) {
        CPen pen;
        pen.CreatePen(PS_SOLID, 1, 0xFFFFFF);
        CPen* oldPen = dc->SelectObject(&pen);
        const int oldRop = dc->SetROP2(R2_XORPEN);
        // The hollow brush limits the inversion to the outline; a filled shape would invert the
        // map inside it as well.
        CGdiObject* oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
        draw(*dc);
        // The old objects go back before pen is destroyed at the end of the block, since GDI does
        // not delete a pen that is still selected into a context.
        dc->SelectObject(oldBrush);
        dc->SetROP2(oldRop);
        dc->SelectObject(oldPen);
        ReleaseOcxDC(dc);
    }
    if (hid)
        UnHideSnapSprite();
}

// Inverts the circle of previousRadius and, unless eraseOnly is set, the one of radius. Both radii
// are pixels around the same centre.
void CMapDisplay::RedrawCircle(CPoint centre, int radius, int previousRadius, bool eraseOnly)
{
    XorRedraw([&](CDC& dc) {
        dc.Ellipse(centre.x - previousRadius, centre.y - previousRadius, centre.x + previousRadius,
                   centre.y + previousRadius);
        if (!eraseOnly)
            dc.Ellipse(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius);
    });
}

void CMapDisplay::RedrawCircle(CPoint centre, double radius, double previousRadius, bool eraseOnly)
{
    // The map window rounds half away from zero.
    const int pixels = m_pMapWnd ? static_cast<int>(m_pMapWnd->MapToPixelLengthCached(radius)) : 0;
    // Both radii come from map units through the same conversion, so a radius passed again at the
    // same scale gives the same pixels and cancels its earlier outline. Without a map window both
    // are 0.
    const int previousPixels = m_pMapWnd ? static_cast<int>(m_pMapWnd->MapToPixelLengthCached(previousRadius)) : 0;
    RedrawCircle(centre, pixels, previousPixels, eraseOnly);
}

namespace {

void DrawEllipseShape(CDC& dc, const CRect& rect, int angle, CPoint& centre, bool alwaysRotated)
{
    // An upright ellipse can use the plain GDI call. alwaysRotated forces the Bezier outline at
    // angle 0 too, so that a rotation drag uses one kind of outline at each angle.
    if (angle == 0 && !alwaysRotated) {
        dc.Ellipse(&rect);
        return;
    }
    POINT points[kEllipsePoints];
    CreateRotatedEllipse(angle, rect, points, kEllipsePoints, centre);
    dc.PolyBezier(points, kEllipsePoints);
}

} // namespace

// Both outlines share one angle: this serves a resize, where the rectangle changes and the
// rotation does not. RedrawRotatedEllipse is the reverse case, with one rectangle and two angles.
void CMapDisplay::RedrawEllipse(CRect rect, CRect previousRect, int angle, CPoint& centre, bool drawPrevious,
                                bool drawRect)
{
    XorRedraw([&](CDC& dc) {
        if (drawPrevious)
            DrawEllipseShape(dc, previousRect, angle, centre, false);
        if (drawRect)
            DrawEllipseShape(dc, rect, angle, centre, false);
    });
}

void CMapDisplay::RedrawRotatedEllipse(int previousAngle, int angle, CRect rect, CPoint& centre, bool drawPrevious,
                                       bool drawCurrent)
{
    XorRedraw([&](CDC& dc) {
        if (drawPrevious)
            DrawEllipseShape(dc, rect, previousAngle, centre, true);
        if (drawCurrent)
            DrawEllipseShape(dc, rect, angle, centre, true);
    });
}

void CMapDisplay::RedrawRectangle(CRect rect, CRect previousRect, bool drawPrevious, bool drawRect)
{
    XorRedraw([&](CDC& dc) {
        if (drawPrevious)
            dc.Rectangle(&previousRect);
        if (drawRect)
            dc.Rectangle(&rect);
    });
}

// Redraws the tracked line from its stored pixels to its new place. m_TrackLine holds x1, y1, x2,
// y2 of the line on the screen, and start forgets an earlier one without erasing it.
void CMapDisplay::TrackLine(bool start, const CXYZPt& from, const CXYZPt& to)
{
    if (start)
        std::fill(std::begin(m_TrackLine), std::end(m_TrackLine), -1);
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    MapToPixel(from.x, from.y, x1, y1);
    MapToPixel(to.x, to.y, x2, y2);
    const bool hid = HideSnapSprite();
    if (CDC* dc = GetOcxDC()) {
        const int oldRop = dc->SetROP2(R2_NOT);
        // After a reset this runs from (-1, -1) to (-1, -1). LineTo leaves out its end point, so a
        // line of no length draws nothing and the first call needs no special case.
        dc->MoveTo(m_TrackLine[0], m_TrackLine[1]);
        dc->LineTo(m_TrackLine[2], m_TrackLine[3]);
        dc->MoveTo(static_cast<int>(x1), static_cast<int>(y1));
        dc->LineTo(static_cast<int>(x2), static_cast<int>(y2));
        dc->SetROP2(oldRop);
        ReleaseOcxDC(dc);
    }
    // Pixels are stored rather than map points, so the next erase hits the same pixels even if the
    // map scale has changed in between.
    m_TrackLine[0] = static_cast<int>(x1);
    m_TrackLine[1] = static_cast<int>(y1);
    m_TrackLine[2] = static_cast<int>(x2);
    m_TrackLine[3] = static_cast<int>(y2);
    if (hid)
        UnHideSnapSprite();
}

void CMapDisplay::EraseTrackLine()
{
    if (CDC* dc = GetOcxDC()) {
        const int oldRop = dc->SetROP2(R2_NOT);
        dc->MoveTo(m_TrackLine[0], m_TrackLine[1]);
        dc->LineTo(m_TrackLine[2], m_TrackLine[3]);
        dc->SetROP2(oldRop);
        ReleaseOcxDC(dc);
    }
    // With the coordinates back at -1 a second call draws nothing, instead of inverting the line
    // back onto the map.
    std::fill(std::begin(m_TrackLine), std::end(m_TrackLine), -1);
}

// ---------------------------------------------------------------------------
// Tool-facing operations
// ---------------------------------------------------------------------------
double CMapDisplay::TrackRadiusCircle(UINT radius)
{
    // Shows a dotted circle of the present radius at the cursor, then lets the user drag a new
    // circle in the map control. The result is the width of that circle, its diameter in map
    // units, or 0.0 when there is no window or no circle.
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return 0.0;
    POINT mouse{0, 0};
    ::GetCursorPos(&mouse);
    m_pMapWnd->ScreenToClient(&mouse);
    const int r = static_cast<int>(radius);
    // The same rectangle bounds the dotted circle and the area invalidated at the end.
    const CRect shown(mouse.x - r, mouse.y - r, mouse.x + r, mouse.y + r);
    if (CDC* dc = GetOcxDC()) {
        CPen dotted;
        dotted.CreatePen(PS_DOT, 1, 0xC0C0C0);
        CPen* oldPen = dc->SelectObject(&dotted);
        CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
        // This circle is drawn in the context's own mode, not by inversion, so a second draw would
        // not remove it. The InvalidateRect below makes the map repaint the area instead.
        dc->Ellipse(&shown);
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
        ReleaseOcxDC(dc);
    }
    double size = 0.0;
    if (IDispatch* tracked = m_pMapWnd->TrackCircle()) {
        // The driver takes over the reference to the tracked circle and releases it when it goes
        // out of scope.
        COleDispatchDriver circle(tracked);
        LPDISPATCH extent = nullptr;
        circle.InvokeHelper(kShapeExtent, DISPATCH_PROPERTYGET, VT_DISPATCH, &extent, nullptr);
        if (extent)
            size = CMoRectangle(extent).GetWidth();
    }
    ::InvalidateRect(m_pMapWnd->GetSafeHwnd(), &shown, TRUE);
    return size;
}

void CMapDisplay::SetInteractiveSnapRadius()
{
    const double half = TrackRadiusCircle(GetSnapRadius()) / 2.0;
    // Written as a negated test so that a NaN is refused as well as zero and negative values.
    if (!(half > 0.0) || !m_pMapWnd)
        return;
    // A circle too small to give a pixel keeps the radius (a snap radius of 0 finds nothing).
    if (const auto pixels = static_cast<UINT>(m_pMapWnd->MapToPixelLengthCached(half)); pixels != 0)
        SetSnapRadius(pixels);
}

void CMapDisplay::SetSnapRadius(UINT pixels)
{
    if (auto* snap = StrategyOf<CPTSRadius>(PTSType::Snap))
        snap->SetRadius(pixels);
}

UINT CMapDisplay::GetSnapRadius() const
{
    const auto* snap = StrategyOf<CPTSRadius>(PTSType::Snap);
    return snap ? snap->GetRadius() : 0;
}

void CMapDisplay::SetSnapMode(SnapMode mode)
{
    if (auto* snap = StrategyOf<CPTSMVEntities>(PTSType::Snap))
        snap->SetSnapMode(mode);
}

// An inactive snap strategy reports snapOff although it keeps its own mode, so this can differ
// from what SetSnapMode was given.
SnapMode CMapDisplay::GetSnapMode() const
{
    const auto* snap = StrategyOf<CPTSMVEntities>(PTSType::Snap);
    return snap && snap->GetActive() ? snap->GetSnapMode() : snapOff;
}

void CMapDisplay::SetSamplingRadius()
{
    const double size = TrackRadiusCircle(GetSamplingRadius());
    if (size <= 0.0 || !m_pMapWnd)
        return;
    // The diameter is converted to pixels first and then halved and truncated: 7 pixels give a
    // radius of 3, and 1 pixel gives 0, which leaves the old radius in place.
    const auto radius = static_cast<UINT>(m_pMapWnd->MapToPixelLengthCached(size) / 2.0);
    if (radius != 0)
        SetSamplingRadius(radius);
}

void CMapDisplay::SetSamplingRadius(UINT pixels)
{
    if (auto* spacing = StrategyOf<CPTSRadius>(PTSType::NodeSpacing))
        spacing->SetRadius(pixels);
}

UINT CMapDisplay::GetSamplingRadius() const
{
    const auto* spacing = StrategyOf<CPTSRadius>(PTSType::NodeSpacing);
    return spacing ? spacing->GetRadius() : 0;
}

// The fallback of 5 pixels applies only when no strategy with a radius is registered for the
// selected entity.
UINT CMapDisplay::GetProximityRadius() const
{
    const auto* selected = StrategyOf<CPTSRadius>(PTSType::SelEntity);
    return selected ? selected->GetRadius() : 5;
}

void CMapDisplay::SetSmoothing(bool on)
{
    if (auto* spacing = StrategyOf<CPTSNodeSpacing>(PTSType::NodeSpacing))
        spacing->Smoothing(on);
}

bool CMapDisplay::GetSmoothing() const
{
    const auto* spacing = StrategyOf<CPTSNodeSpacing>(PTSType::NodeSpacing);
    return spacing && spacing->Smoothing();
}

void CMapDisplay::SetSmoothingTolerance(double pixels)
{
    if (auto* spacing = StrategyOf<CPTSNodeSpacing>(PTSType::NodeSpacing))
        spacing->SmoothingTolerancePixels(pixels);
}

double CMapDisplay::GetSmoothingTolerance() const
{
    const auto* spacing = StrategyOf<CPTSNodeSpacing>(PTSType::NodeSpacing);
    return spacing ? spacing->SmoothingTolerancePixels() : 0.0;
}

void CMapDisplay::SetSmoothingLookAhead(int nodes)
{
    if (auto* spacing = StrategyOf<CPTSNodeSpacing>(PTSType::NodeSpacing))
        spacing->LookAhead(nodes);
}

int CMapDisplay::GetSmoothingLookAhead() const
{
    const auto* spacing = StrategyOf<CPTSNodeSpacing>(PTSType::NodeSpacing);
    return spacing ? spacing->LookAhead() : 0;
}

// The tolerance is kept in pixels and converted to map units on each call, so the same setting
// smooths more coarsely in map units when the map is zoomed out.
void CMapDisplay::SmoothPoints(CTXYZPts& points)
{
    if (const auto* spacing = StrategyOf<CPTSNodeSpacing>(PTSType::NodeSpacing))
        spacing->SmoothLine(points, PixelToMapLengthD(spacing->SmoothingTolerancePixels()), false);
}

// Tells whether Escape is waiting in the thread's message queue and removes it. Both its key and
// character messages carry 27 in wParam, so one press is swallowed whole.
int CMapDisplay::HitEscKey()
{
    constexpr WPARAM kEscape = 27;
    // The other messages are collected and posted only after the loop. Posting them inside it
    // would let PeekMessage find them again without end.
    std::vector<MSG> others;
    bool escape = false;
    MSG msg;
    while (::PeekMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        if (msg.wParam == kEscape)
            escape = true;
        else
            others.push_back(msg);
    }
    // The queue has no way to take out one message in the middle: the others go back in
    // their order.
    for (const MSG& kept : others)
        ::PostMessage(kept.hwnd, kept.message, kept.wParam, kept.lParam);
    return escape ? 1 : 0;
}

BOOL CMapDisplay::IsAnySelected()
{
    return m_pSelection && !m_pSelection->IsEmpty() ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Selection members, map tips
// ---------------------------------------------------------------------------
CAOIdentifyDlg* CMapDisplay::GetAOIdentifyDlg(CWnd* parent)
{
    // The dialog is made on the first request and kept by the display, so parent matters only
    // then. The caller gets a borrowed pointer.
    if (!m_pAOIdentifyDlg) {
        m_pAOIdentifyDlg = std::make_unique<CAOIdentifyDlg>(parent);
        // The state object has to be in scope while Create loads the dialog template.
        CLithoscapeDLLState resources;
        m_pAOIdentifyDlg->Create(IDD_AO_IDENTIFY, parent);
    }
    return m_pAOIdentifyDlg.get();
}

bool CMapDisplay::IsMapTipsCurrentOnly() const
{
    return m_pMapTipLayerStatus && m_pMapTipLayerStatus->IsCurrentOnly();
}

bool CMapDisplay::IsMapTipsOn() const
{
    return m_pMapTipLayerStatus && m_pMapTipLayerStatus->IsTipsOn();
}

// Without a layer status object no layer qualifies, in line with IsMapTipsOn, which then reports
// false too.
bool CMapDisplay::IsMapTipsLayerOk(const char* layerName) const
{
    return m_pMapTipLayerStatus && m_pMapTipLayerStatus->IsLayerOk(layerName);
}

// The map display's interactive tracking: rubber bands through the map control's track loops,
// movement of the selection, resizes by a handle and about a centre, rotation, node drag and
// the tracking-layer refreshes. Everything drawn directly is drawn by inversion, so that a
// second draw at the same place erases it.
#include "display/MapDisplay.h"

#include "display/MapWnd.h"
#include "display/RefreshExtents.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoShapeObjects.h"
#include "platform/win/Window.h"
#include "sheets/SheetTypes.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityCorrections.h"
#include "tools/NodeCommands.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

constexpr UINT kShiftKey = 0x4;   // MK_SHIFT in the mouse flags
constexpr UINT kControlKey = 0x8; // MK_CONTROL
constexpr int kNodeCircleRadius = 3;
constexpr int kBoundingMargin = 4;

// A corner handle moves two edges at once. Only with such a handle do Shift and Control tie the
// two half sizes of a centred resize together.
bool IsCorner(mpResizeHandle handle)
{
    return handle == mpResizeTopRight || handle == mpResizeBottomRight || handle == mpResizeBottomLeft ||
           handle == mpResizeTopLeft;
}

/// Draws a dotted frame by exclusive or: drawn twice it is gone.
void DrawFocusFrame(CDC* dc, const CRect& rect)
{
    CPen dotted(PS_DOT, 1, COLORREF(0xFFFFFF));
    CPen* oldPen = dc->SelectObject(&dotted);
    CGdiObject* oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
    const int oldRop = dc->SetROP2(R2_XORPEN);
    dc->Rectangle(&rect);
    dc->SetROP2(oldRop);
    // The stock brush and the old pen are put back before dotted is destroyed, as GDI does not
    // delete a pen that is still selected.
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

// Only x is tested: a node at the end of a line has no neighbour on one side, and DrawNodeDrag
// then leaves that segment out.
bool IsNoLocus(const CPoint& p)
{
    return p.x == -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Rubber bands through the map control
// ---------------------------------------------------------------------------
tagDRECT CMapDisplay::TrackRectangle(UINT, CPoint point)
{
    // A click (no rectangle from the control) is the zero-size rectangle at the press point.
    tagDRECT result{};
    // If the pixel cannot be converted, the result stays all zeros. A caller recognises a click by
    // left equal to right and top equal to bottom.
    double x = 0.0, y = 0.0;
    if (PixelToMap(point.x, point.y, x, y))
        result = tagDRECT{x, y, x, y};
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return result;
    IDispatch* tracked = m_pMapWnd->TrackRectangle();
    if (!tracked)
        return result;
    CMoRectangle rectangle(tracked);
    result.left = rectangle.GetLeft();
    result.right = rectangle.GetRight();
    result.top = rectangle.GetTop();
    result.bottom = rectangle.GetBottom();
    return result;
}

tagDPNT2D* CMapDisplay::TrackPolygon(UINT, CPoint, long& count)
{
    // Returns the first part of the drawn polygon as a closed ring in a new array, which the
    // caller has to free with delete[]. On a null return count is left untouched.
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return nullptr;
    IDispatch* tracked = m_pMapWnd->TrackPolygon();
    if (!tracked)
        return nullptr;
    const std::shared_ptr<mo::Shape> shape = mo::ShapeOf(tracked);
    // The shape has been read out into mo::Shape, so the control's reference is released here,
    // before the early returns below.
    tracked->Release();
    if (!shape || shape->Parts().empty() || shape->Parts().front().empty())
        return nullptr;
    mo::Points part = shape->Parts().front();
    // The control may hand the ring closed already: its closing point is the first again.
    if (part.size() > 1 && part.back().x == part.front().x && part.back().y == part.front().y)
        part.pop_back();
    // The ring always gets exactly one closing point. A, B, C, A from the control is cut to three
    // points above, and so is A, B, C left as it is; both come back as A, B, C, A with a count of
    // 4.
    const size_t n = part.size();
    auto* points = new tagDPNT2D[n + 1];
    for (size_t i = 0; i < n; ++i)
        points[i] = tagDPNT2D{part[i].x, part[i].y};
    points[n] = points[0];
    count = static_cast<long>(n + 1);
    return points;
}

// ---------------------------------------------------------------------------
// Movement of the selection
// ---------------------------------------------------------------------------
void CMapDisplay::CalculateBoundingRect(const CEntities* entities, CRect& rect)
{
    // The rectangle stays empty for a null list or when the entities yield no extents.
    rect = CRect(0, 0, 0, 0);
    if (!entities)
        return;
    CRefreshExtents extents(GetDrawingUnits());
    // The margin is four pixels on the screen, turned into map units because the extents are
    // gathered in map coordinates.
    const double margin = PixelToMapLength(kBoundingMargin);
    extents.ExpandExtents(entities, margin, margin, 0);
    double top = 0.0, bottom = 0.0, right = 0.0, left = 0.0;
    if (!extents.GetExtents(top, bottom, right, left))
        return;
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    MapToPixel(left, top, x1, y1);
    MapToPixel(right, bottom, x2, y2);
    rect = CRect(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2));
}

// Starts a move. Several selected entities are represented by one dotted frame around them all;
// otherwise the entities themselves are drawn at the pointer. ContinueTrackMovement and
// EndTrackMovement make the same choice from the count, so the selection must not change during a
// move, or the wrong shape would be erased.
void CMapDisplay::TrackMovement(UINT, CPoint point)
{
    const CEntities* selection = GetSelectedEntities();
    if (selection && selection->GetCount() > 1) {
        CRect rect;
        CalculateBoundingRect(selection, rect);
        SetMovementRect(rect);
        if (CDC* dc = GetOcxDC()) {
            DrawFocusFrame(dc, rect);
            ReleaseOcxDC(dc);
        }
    } else {
        DrawMovedEntities(point);
    }
    // The next step erases the drawing made at this point and measures its offset from it.
    SetLastMousePoint(point);
    m_ptAnchor = point;
    SetMovingObject(true);
}

// Handles a mouse move for whichever drag is running. Rotation comes first and excludes the
// others; with no resize mode set, the closing DragResize does nothing.
void CMapDisplay::ContinueTrackMovement(UINT flags, CPoint point)
{
    if (m_bRotatingObject) {
        ContinueRotate(flags, point);
        return;
    }
    if (IsMovingObject()) {
        const CEntities* selection = GetSelectedEntities();
        const CPoint last = GetLastMousePoint();
        if (selection && selection->GetCount() > 1) {
            CRect rect(GetMovementRect());
            if (CDC* dc = GetOcxDC()) {
                // The frame is drawn at its old place to erase it, shifted by the mouse movement
                // since the last call, and drawn again. From (50, 50) to (53, 48) it moves 3 right
                // and 2 up.
                DrawFocusFrame(dc, rect);
                rect.OffsetRect(point.x - last.x, point.y - last.y);
                DrawFocusFrame(dc, rect);
                ReleaseOcxDC(dc);
            }
            SetMovementRect(rect);
        } else {
            // Drawing at the last point takes the old image away, and drawing at the new point
            // shows it there. The last mouse point may therefore only be updated afterwards.
            DrawMovedEntities(last);
            DrawMovedEntities(point);
        }
        SetLastMousePoint(point);
    }
    DragResize(flags, point, false);
}

// Ends the running drag in the order rotation, resize, move. Each takes its own outline off the
// screen, and nothing happens when no drag is active.
void CMapDisplay::EndTrackMovement(UINT flags, CPoint point)
{
    if (m_bRotatingObject) {
        EndRotate(flags, point);
        return;
    }
    if (m_ResizeMode != mpResizeModeNone) {
        DragResize(flags, point, true);
        return;
    }
    if (!IsMovingObject())
        return;
    // What is on the screen is the drawing at the last mouse point.
    const CEntities* selection = GetSelectedEntities();
    if (selection && selection->GetCount() > 1) {
        if (CDC* dc = GetOcxDC()) {
            DrawFocusFrame(dc, CRect(GetMovementRect()));
            ReleaseOcxDC(dc);
        }
    } else {
        DrawMovedEntities(GetLastMousePoint());
    }
    SetMovingObject(false);
}

// Turns the pointer position into the measure the current resize mode needs and passes it to the
// matching continue or end method. The centred modes measure from m_ptAnchor, the fixed centre;
// the handle mode uses the point itself.
void CMapDisplay::DragResize(UINT flags, CPoint point, bool end)
{
    const int dx = point.x - m_ptAnchor.x;
    const int dy = point.y - m_ptAnchor.y;
    switch (m_ResizeMode) {
    case mpResizeModeCenteredCircle: {
        // The radius is the distance from the centre, truncated to whole pixels: an offset of (30,
        // 40) gives 50. The products are formed as doubles, so they cannot overflow an int.
        const auto radius = static_cast<int>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
        end ? EndCenteredResize(flags, radius) : ContinueCenteredResize(flags, radius);
        break;
    }
    case mpResizeModeCenteredRectangle:
        // The sign is dropped, since the outline is symmetric about the centre and it does not
        // matter on which side the pointer is.
        end ? EndCenteredResize(flags, std::abs(dy), std::abs(dx), sdoRectangle)
            : ContinueCenteredResize(flags, std::abs(dy), std::abs(dx), sdoRectangle);
        break;
    case mpResizeModeCenteredEllipse: {
        // The mouse offset along the ellipse's own axes.
        const double theta = m_nResizeEllipseRotation * std::numbers::pi / 180.0;
        // With a rotation of 90 degrees an offset of (30, 10) lies 30 along the ellipse's vertical
        // axis and 10 along its horizontal one, before truncation. GetCenteredResizeCornerShown
        // reverses this calculation and has to be changed with it.
        const auto halfHeight = static_cast<int>(std::fabs(dx * std::sin(theta) + dy * std::cos(theta)));
        const auto halfWidth = static_cast<int>(std::fabs(dx * std::cos(theta) - dy * std::sin(theta)));
        end ? EndCenteredResize(flags, halfHeight, halfWidth, sdoEllipse)
            : ContinueCenteredResize(flags, halfHeight, halfWidth, sdoEllipse);
        break;
    }
    case mpResizeModeHandle:
        end ? EndResize(flags, point) : ContinueResize(flags, point);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Resize by a handle
// ---------------------------------------------------------------------------
void CMapDisplay::StartResize(UINT, CRect rect, mpResizeHandle handle, double aspect, bool allowInvert,
                              bool allowEmpty, bool keepAspect)
{
    m_ResizeHandle = handle;
    m_bResizeAllowInvert = allowInvert;
    m_bResizeAllowEmpty = allowEmpty;
    m_bResizeKeepAspect = keepAspect;
    m_rcResize = rect;
    m_rcResizeStart = rect;
    // The aspect is width divided by height. A zero, infinite or NaN argument is replaced by the
    // rectangle's own quotient, 2.0 for 200 by 100, and by 1.0 if that is zero, so later divisions
    // by the aspect do not divide by zero.
    if (aspect != 0.0 && std::isfinite(aspect)) {
        m_dResizeAspect = aspect;
    } else {
        const double quotient = rect.Height() != 0 ? static_cast<double>(rect.Width()) / rect.Height() : 0.0;
        m_dResizeAspect = quotient != 0.0 ? quotient : 1.0;
    }
    RedrawRectangle(rect, rect, true, true);
    m_ResizeMode = mpResizeModeHandle;
}

// Puts the edges that belong to the handle at the pointer and leaves the opposite ones alone.
// Nothing is clamped, so the rectangle can come out inverted or empty; the overload with the mouse
// flags deals with that.
void CMapDisplay::UpdateResizeRect(CPoint point, mpResizeHandle handle, CRect& rect)
{
    switch (handle) {
    case mpResizeTop: rect.top = point.y; break;
    case mpResizeTopRight: rect.top = point.y; rect.right = point.x; break;
    case mpResizeRight: rect.right = point.x; break;
    case mpResizeBottomRight: rect.bottom = point.y; rect.right = point.x; break;
    case mpResizeBottom: rect.bottom = point.y; break;
    case mpResizeBottomLeft: rect.bottom = point.y; rect.left = point.x; break;
    case mpResizeLeft: rect.left = point.x; break;
    case mpResizeTopLeft: rect.left = point.x; rect.top = point.y; break;
    default: break;
    }
}

// Gives the rectangle a size by moving only the handle's edges, so the opposite edge or corner
// stays fixed. With the top handle, a bottom of 100 and a height of 30, top becomes 70.
void CMapDisplay::UpdateResizeRect(CSize size, mpResizeHandle handle, CRect& rect)
{
    switch (handle) {
    case mpResizeTop: rect.top = rect.bottom - size.cy; break;
    case mpResizeTopRight: rect.top = rect.bottom - size.cy; rect.right = rect.left + size.cx; break;
    case mpResizeRight: rect.right = rect.left + size.cx; break;
    case mpResizeBottomRight: rect.bottom = rect.top + size.cy; rect.right = rect.left + size.cx; break;
    case mpResizeBottom: rect.bottom = rect.top + size.cy; break;
    case mpResizeBottomLeft: rect.bottom = rect.top + size.cy; rect.left = rect.right - size.cx; break;
    case mpResizeLeft: rect.left = rect.right - size.cx; break;
    case mpResizeTopLeft: rect.top = rect.bottom - size.cy; rect.left = rect.right - size.cx; break;
    default: break;
    }
}

// Computes the new m_rcResize in three steps: follow the pointer, with or without the fixed
// aspect, then remove an inversion, then remove an empty side. The last step comes after the
// second because that one can collapse a side to zero.
void CMapDisplay::UpdateResizeRect(UINT flags, CPoint point)
{
    const bool locked = (flags & kShiftKey) != 0 || m_bResizeKeepAspect;
    if (!locked) {
        UpdateResizeRect(point, m_ResizeHandle, m_rcResize);
    } else {
        // The pointer is first applied to a copy, which only serves to measure the size wanted.
        CRect moved = m_rcResize;
        UpdateResizeRect(point, m_ResizeHandle, moved);
        const int dx = moved.Width();
        const int dy = moved.Height();
        const int startWidth = m_rcResizeStart.Width();
        const int startHeight = m_rcResizeStart.Height();
        // Growth is measured against the starting rectangle. A starting side of zero counts as
        // unchanged, which avoids a division by zero.
        const double sx = startWidth != 0 ? static_cast<double>(dx) / startWidth : 1.0;
        const double sy = startHeight != 0 ? static_cast<double>(dy) / startHeight : 1.0;
        // The side that has grown more decides. From 100 by 50 with aspect 2, a corner dragged to
        // 120 by 80 gives factors 1.2 and 1.6, so the height leads and the size becomes 160 by 80.
        const CSize size = sx > sy ? CSize(dx, static_cast<int>(dx / m_dResizeAspect))
                                   : CSize(static_cast<int>(dy * m_dResizeAspect), dy);
        UpdateResizeRect(size, m_ResizeHandle, m_rcResize);
    }
    if (!m_bResizeAllowInvert) {
        // An edge dragged past its opposite makes the rectangle zero wide or high instead of
        // turning it over.
        m_rcResize.right = std::max(m_rcResize.right, m_rcResize.left);
        m_rcResize.bottom = std::max(m_rcResize.bottom, m_rcResize.top);
    }
    if (!m_bResizeAllowEmpty) {
        int w = m_rcResize.Width();
        int h = m_rcResize.Height();
        if (locked) {
            bool ran = false;
            // Looks for the smallest steps that make both sides nonzero at the fixed aspect. With
            // aspect 3 and no width, n = 1 gives 1 by 0 because a third truncates to 0; n = 2 then
            // sets the height to 2 and the width to 6.
            for (int n = 1; w == 0 || h == 0; ++n) {
                ran = true;
                if (w == 0) {
                    w = n;
                    h = static_cast<int>(n / m_dResizeAspect);
                } else {
                    h = n;
                    w = static_cast<int>(n * m_dResizeAspect);
                }
            }
            // The rectangle is touched only if a side was zero, and again through the handle, so
            // the opposite corner stays where it is.
            if (ran)
                UpdateResizeRect(CSize(w, h), m_ResizeHandle, m_rcResize);
        } else if (w == 0 || h == 0) {
            UpdateResizeRect(CSize(w == 0 ? 1 : w, h == 0 ? 1 : h), m_ResizeHandle, m_rcResize);
        }
    }
}

void CMapDisplay::ContinueResize(UINT flags, CPoint point)
{
    if (m_ResizeMode != mpResizeModeHandle)
        return;
    // The old rectangle has to be copied before the update, since it is the outline to erase.
    const CRect old = m_rcResize;
    UpdateResizeRect(flags, point);
    RedrawRectangle(m_rcResize, old, true, true);
}

void CMapDisplay::EndResize(UINT flags, CPoint point)
{
    if (m_ResizeMode != mpResizeModeHandle)
        return;
    const CRect old = m_rcResize;
    UpdateResizeRect(flags, point);
    // Only the old outline is drawn, which erases it. m_rcResize keeps the final rectangle for
    // GetResizeInfo.
    RedrawRectangle(m_rcResize, old, true, false);
    m_ResizeMode = mpResizeModeNone;
}

// Converts the resize rectangle to map coordinates and returns it with the handle. The caller owns
// the new object and gets null if the conversion fails.
CInfoResize* CMapDisplay::GetResizeInfo() const
{
    tagDRECT rect{};
    if (!PixelToMap(m_rcResize, &rect))
        return nullptr;
    return new CInfoResize(rect, m_ResizeHandle);
}

// ---------------------------------------------------------------------------
// Centred resize
// ---------------------------------------------------------------------------
void CMapDisplay::StartCenteredResize(UINT, CPoint centre, double radius)
{
    // The radius arrives in map units and is kept in pixels from here on; without a map window it
    // is 0.
    const int pixels = m_pMapWnd ? static_cast<int>(m_pMapWnd->MapToPixelLengthCached(radius)) : 0;
    m_nCircleRadius = pixels;
    m_nPrevCircleRadius = pixels;
    m_ptAnchor = centre;
    RedrawCircle(centre, pixels, pixels, false);
    m_ResizeMode = mpResizeModeCenteredCircle;
}

void CMapDisplay::ContinueCenteredResize(UINT, int radius)
{
    if (m_ResizeMode != mpResizeModeCenteredCircle)
        return;
    // The radius on the screen has to be saved before it is overwritten, or the old circle could
    // not be erased.
    m_nPrevCircleRadius = m_nCircleRadius;
    m_nCircleRadius = radius;
    RedrawCircle(m_ptAnchor, m_nCircleRadius, m_nPrevCircleRadius, false);
}

void CMapDisplay::EndCenteredResize(UINT, int radius)
{
    if (m_ResizeMode != mpResizeModeCenteredCircle)
        return;
    // The circle on the screen is the one of the last continue.
    const int shown = m_nCircleRadius;
    // The final radius stays in the members after the mode is cleared, so it can still be read
    // once the drag is over.
    m_nCircleRadius = radius;
    m_nPrevCircleRadius = radius;
    RedrawCircle(m_ptAnchor, shown, shown, true);
    m_ResizeMode = mpResizeModeNone;
}

CRect CMapDisplay::CenteredOutline(int halfHeight, int halfWidth) const
{
    CRect rect(m_ptAnchor.x - halfWidth, m_ptAnchor.y + halfHeight, m_ptAnchor.x + halfWidth,
               m_ptAnchor.y - halfHeight);
    // The top is built from the larger y, so the rectangle starts upside down. Centre (100, 100)
    // with half sizes 20 high and 30 wide gives (70, 120, 130, 80), normalised to (70, 80, 130,
    // 120).
    rect.NormalizeRect();
    return rect;
}

// Starts a rectangle or ellipse resize about a fixed centre. The sizes are full lengths in map
// units and are stored as half sizes in pixels. For another type nothing is drawn and the resize
// mode stays as it was.
void CMapDisplay::StartCenteredResize(UINT flags, CPoint centre, double verticalSize, double horizontalSize,
                                      SDOType type, mpResizeHandle handle, int rotation)
{
    const auto toPixels = [this](double length) {
        return m_pMapWnd ? static_cast<int>(m_pMapWnd->MapToPixelLengthCached(length)) : 0;
    };
    m_nHalfHeight = toPixels(verticalSize / 2.0);
    m_nHalfWidth = toPixels(horizontalSize / 2.0);
    m_ResizeHandle = handle;
    m_nResizeEllipseRotation = rotation;
    m_ptAnchor = centre;
    if ((flags & kShiftKey) && IsCorner(handle) && type == sdoRectangle) {
        // Shift on a corner of a rectangle makes it a square right away, with the larger half
        // size.
        m_nHalfHeight = m_nHalfWidth = std::max(m_nHalfHeight, m_nHalfWidth);
    } else if ((flags & kControlKey) && IsCorner(handle)) {
        // Control on a corner keeps the proportions of the start, recorded here as width over
        // height. With a zero half size the aspect is 1.0.
        const double quotient =
            m_nHalfWidth != 0 && m_nHalfHeight != 0 ? static_cast<double>(m_nHalfWidth) / m_nHalfHeight : 0.0;
        m_dResizeAspect = quotient != 0.0 ? quotient : 1.0;
    }
    m_nPrevHalfHeight = m_nHalfHeight;
    m_nPrevHalfWidth = m_nHalfWidth;
    const CRect outline = CenteredOutline(m_nHalfHeight, m_nHalfWidth);
    if (type == sdoRectangle) {
        // Nothing is on the screen yet, so only the current outline is drawn and the previous one
        // is left out.
        RedrawRectangle(outline, outline, false, true);
        m_ResizeMode = mpResizeModeCenteredRectangle;
    } else if (type == sdoEllipse) {
        RedrawEllipse(outline, outline, rotation, m_ptAnchor, false, true);
        m_ResizeMode = mpResizeModeCenteredEllipse;
    }
}

// Works out the new half sizes from the pointer, the handle and the keys, and moves the current
// ones to the previous members. Continue and end both call this before they draw, and then erase
// with the previous sizes.
void CMapDisplay::UpdateCenteredHalfSizes(UINT flags, int halfHeight, int halfWidth, SDOType type)
{
    // A side handle changes one dimension only; the other keeps the value taken here.
    int height = m_nHalfHeight;
    int width = m_nHalfWidth;
    const bool corner = IsCorner(m_ResizeHandle);
    if ((flags & kShiftKey) && corner && type == sdoRectangle) {
        height = width = std::max(halfHeight, halfWidth);
    } else if ((flags & kControlKey) && corner) {
        const double rx = m_nHalfWidth != 0 ? static_cast<double>(halfWidth) / m_nHalfWidth : 1.0;
        const double ry = m_nHalfHeight != 0 ? static_cast<double>(halfHeight) / m_nHalfHeight : 1.0;
        // The dimension that has grown more since the last step leads. From 40 wide and 20 high at
        // aspect 2, a pointer at 60 and 50 gives factors 1.5 and 2.5, so the height becomes 50 and
        // the width 100.
        if (rx > ry) {
            width = halfWidth;
            height = static_cast<int>(halfWidth / m_dResizeAspect);
        } else {
            height = halfHeight;
            width = static_cast<int>(halfHeight * m_dResizeAspect);
        }
    } else if (m_ResizeHandle == mpResizeTop || m_ResizeHandle == mpResizeBottom) {
        height = halfHeight;
    } else if (m_ResizeHandle == mpResizeLeft || m_ResizeHandle == mpResizeRight) {
        width = halfWidth;
    } else {
        height = halfHeight;
        width = halfWidth;
    }
    // The previous sizes are those of the outline on the screen.
    m_nPrevHalfHeight = m_nHalfHeight;
    m_nPrevHalfWidth = m_nHalfWidth;
    m_nHalfHeight = height;
    m_nHalfWidth = width;
}

void CMapDisplay::ContinueCenteredResize(UINT flags, int halfHeight, int halfWidth, SDOType type)
{
    if (m_ResizeMode != mpResizeModeCenteredRectangle && m_ResizeMode != mpResizeModeCenteredEllipse)
        return;
    // The update has to come first: it puts the half sizes of the shown outline into the previous
    // members, from which old is built.
    UpdateCenteredHalfSizes(flags, halfHeight, halfWidth, type);
    const CRect old = CenteredOutline(m_nPrevHalfHeight, m_nPrevHalfWidth);
    const CRect now = CenteredOutline(m_nHalfHeight, m_nHalfWidth);
    if (type == sdoRectangle)
        RedrawRectangle(now, old, true, true);
    else
        RedrawEllipse(now, old, m_nResizeEllipseRotation, m_ptAnchor, true, true);
}

void CMapDisplay::EndCenteredResize(UINT flags, int halfHeight, int halfWidth, SDOType type)
{
    if (m_ResizeMode != mpResizeModeCenteredRectangle && m_ResizeMode != mpResizeModeCenteredEllipse)
        return;
    // The current half sizes become the final result and are not drawn; the previous ones describe
    // what is still visible.
    UpdateCenteredHalfSizes(flags, halfHeight, halfWidth, type);
    // Erases the outline the last continue left on the screen.
    const CRect shown = CenteredOutline(m_nPrevHalfHeight, m_nPrevHalfWidth);
    if (type == sdoRectangle)
        RedrawRectangle(shown, shown, true, false);
    else
        RedrawEllipse(shown, shown, m_nResizeEllipseRotation, m_ptAnchor, true, false);
    m_ResizeMode = mpResizeModeNone;
}

// Returns the pixel at which a pointer would give the sizes now held, so that DragResize applied
// to it reproduces them. Without a centred resize the answer is the anchor.
CPoint CMapDisplay::GetCenteredResizeCornerShown() const
{
    switch (m_ResizeMode) {
    case mpResizeModeCenteredCircle:
        // For a circle only the distance from the centre counts, so the point straight to the
        // right serves.
        return CPoint(m_ptAnchor.x + m_nCircleRadius, m_ptAnchor.y);
    case mpResizeModeCenteredRectangle:
        return CPoint(m_ptAnchor.x + m_nHalfWidth, m_ptAnchor.y + m_nHalfHeight);
    case mpResizeModeCenteredEllipse: {
        // The corner of the ellipse's own axes turned back by its rotation.
        const double theta = m_nResizeEllipseRotation * std::numbers::pi / 180.0;
        const auto dx = static_cast<int>(std::lround(m_nHalfWidth * std::cos(theta) + m_nHalfHeight * std::sin(theta)));
        const auto dy = static_cast<int>(std::lround(m_nHalfHeight * std::cos(theta) - m_nHalfWidth * std::sin(theta)));
        // Whole pixels: the neighbour whose truncated axes give the sizes shown, when one does.
        for (int ox = -1; ox <= 1; ++ox) {
            for (int oy = -1; oy <= 1; ++oy) {
                const int x = dx + ox, y = dy + oy;
                if (static_cast<int>(std::fabs(x * std::sin(theta) + y * std::cos(theta))) == m_nHalfHeight &&
                    static_cast<int>(std::fabs(x * std::cos(theta) - y * std::sin(theta))) == m_nHalfWidth)
                    return CPoint(m_ptAnchor.x + x, m_ptAnchor.y + y);
            }
        }
        return CPoint(m_ptAnchor.x + dx, m_ptAnchor.y + dy);
    }
    default:
        return m_ptAnchor;
    }
}

// ---------------------------------------------------------------------------
// Rotation
// ---------------------------------------------------------------------------
void CMapDisplay::StartRotate(UINT, CPoint& centre, CPoint& grip, int angle, double verticalSize,
                              double horizontalSize)
{
    // The sizes are full lengths in map units, halved for a rectangle around the centre. That
    // rectangle describes the unrotated ellipse and stays the same during the whole drag; only the
    // angle changes.
    const int halfVertical = m_pMapWnd ? static_cast<int>(m_pMapWnd->MapToPixelLengthCached(verticalSize / 2.0)) : 0;
    const int halfHorizontal =
        m_pMapWnd ? static_cast<int>(m_pMapWnd->MapToPixelLengthCached(horizontalSize / 2.0)) : 0;
    m_ptAnchor = centre;
    m_ptRotateGrip = grip;
    m_rcRotate = CRect(centre.x - halfHorizontal, centre.y - halfVertical, centre.x + halfHorizontal,
                       centre.y + halfVertical);
    m_nStartingRotation = angle;
    // The ending rotation doubles as the angle of the ellipse on the screen. It starts at the
    // given angle so that the first continue erases the outline drawn here.
    m_nEndingRotation = angle;
    RedrawRotatedEllipse(angle, angle, m_rcRotate, m_ptAnchor, false, true);
    m_bRotatingObject = true;
}

// Gives the rotation in whole degrees for a pointer position. The angle swept at the centre from
// the grip to the pointer comes from the three squared distances by the law of cosines, and is
// then added to the starting rotation.
int CMapDisplay::RotationAt(const CPoint& point) const
{
    const auto squared = [](const CPoint& a, const CPoint& b) {
        // The squares are formed as long long, so distant points do not overflow.
        const long long dx = a.x - b.x, dy = a.y - b.y;
        return static_cast<double>(dx * dx + dy * dy);
    };
    const double a = squared(m_ptRotateGrip, m_ptAnchor);
    const double b = squared(point, m_ptAnchor);
    const double c = squared(point, m_ptRotateGrip);
    // With the pointer or the grip on the centre there is no angle: the rotation stays.
    if (a == 0.0 || b == 0.0)
        return m_nEndingRotation;
    // Rounding can push the quotient slightly beyond 1 or -1, where acos would return NaN; the
    // clamp prevents that.
    const double quotient = std::clamp((a + b - c) / (2.0 * std::sqrt(a) * std::sqrt(b)), -1.0, 1.0);
    const double swept = std::acos(quotient) * 180.0 / std::numbers::pi;
    const double start = m_nStartingRotation * std::numbers::pi / 180.0;
    // acos gives only 0 to 180 degrees, so the side of the pointer has to decide the direction.
    // This is its offset along the ellipse's horizontal axis, with y growing downwards.
    const auto side =
        static_cast<int>((point.x - m_ptAnchor.x) * std::cos(start) - (point.y - m_ptAnchor.y) * std::sin(start));
    // With the grip straight above the centre, rotation 0 and the pointer straight to the right,
    // swept is 90 and side is positive, so the step is 270: angles grow counterclockwise on the
    // screen.
    const double step = side > 0 ? 360.0 - swept : swept;
    int angle = static_cast<int>(step) + m_nStartingRotation;
    // The step is at most 360, so one subtraction is enough for a starting rotation from 0 to 359:
    // 100 plus 270 gives 370 and becomes 10.
    if (angle >= 360)
        angle -= 360;
    return angle;
}

void CMapDisplay::ContinueRotate(UINT, CPoint& point)
{
    if (!m_bRotatingObject)
        return;
    const int angle = RotationAt(point);
    // The old and the new outline share the rectangle and differ only in angle. m_nEndingRotation
    // may change only after this draw, because it still names the ellipse to erase.
    RedrawRotatedEllipse(m_nEndingRotation, angle, m_rcRotate, m_ptAnchor, true, true);
    m_nEndingRotation = angle;
}

void CMapDisplay::EndRotate(UINT, CPoint& point)
{
    if (!m_bRotatingObject)
        return;
    // Erases the ellipse the last continue left on the screen.
    const int shown = m_nEndingRotation;
    m_nEndingRotation = RotationAt(point);
    RedrawRotatedEllipse(shown, shown, m_rcRotate, m_ptAnchor, true, false);
    m_bRotatingObject = false;
}

// ---------------------------------------------------------------------------
// Node drag
// ---------------------------------------------------------------------------
bool CMapDisplay::NodeDragShown(const CEntity& entity)
{
    const int kind = entity.GetGeometryType();
    if (kind == 0 || kind == 1 || kind == 2 || kind == 8)
        return true;
    // The remaining kinds are shown only when they are degenerate lines. The test also draws the
    // point of such a line on the map; its pixel position is not needed here.
    long x = 0, y = 0;
    return DegenerateLine(&entity, x, y) != 0;
}

// Draws the dragged node at p as lines to its neighbours and, on request, a small circle. The same
// call at the same point erases it again under R2_NOT.
void CMapDisplay::DrawNodeDrag(CDC* dc, CMPCommand* command, CPoint p, bool circle) const
{
    // A static cast is enough here because the three callers have already checked the command with
    // a dynamic cast.
    auto* move = static_cast<CMPNMoveCommand*>(command);
    if (circle)
        dc->Ellipse(p.x - kNodeCircleRadius, p.y - kNodeCircleRadius, p.x + kNodeCircleRadius,
                    p.y + kNodeCircleRadius);
    if (const CPoint previous = move->GetPrevNodeLocus(); !IsNoLocus(previous)) {
        dc->MoveTo(previous.x, previous.y);
        dc->LineTo(p.x, p.y);
    }
    if (const CPoint next = move->GetNextNodeLocus(); !IsNoLocus(next)) {
        dc->MoveTo(p.x, p.y);
        dc->LineTo(next.x, next.y);
    }
}

namespace {

/// Runs draw on the map window's context with R2_NOT and a hollow brush, the snap sprite off.
template <class Draw>
void InvertOnMapWindow(CMapDisplay& display, Draw draw)
{
    const bool hid = display.HideSnapSprite();
    if (CDC* dc = display.GetOcxDC()) {
        const int oldRop = dc->SetROP2(R2_NOT);
        CGdiObject* oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
        draw(dc);
        dc->SelectObject(oldBrush);
        dc->SetROP2(oldRop);
        display.ReleaseOcxDC(dc);
    }
    if (hid)
        display.UnHideSnapSprite();
}

} // namespace

void CMapDisplay::TrackNodeMovement(CMPCommand* command)
{
    auto* move = dynamic_cast<CMPNMoveCommand*>(command);
    // Commands other than a node move are ignored, as are entities whose drag is not shown. The
    // continue and end steps apply the same test, so they do not erase something that was never
    // drawn.
    if (!move || !NodeDragShown(move->GetEntity()))
        return;
    long x = 0, y = 0;
    MapToPixel(move->GetStartPos().x, move->GetStartPos().y, x, y);
    const CPoint p(static_cast<int>(x), static_cast<int>(y));
    InvertOnMapWindow(*this, [&](CDC* dc) { DrawNodeDrag(dc, command, p, true); });
    // Remembered in the command itself, so that the next step knows where to erase.
    move->SetPreviousPoint(p);
}

void CMapDisplay::ContinueTrackNodeMovement(CMPCommand* command)
{
    auto* move = dynamic_cast<CMPNMoveCommand*>(command);
    if (!move || !NodeDragShown(move->GetEntity()))
        return;
    const CPoint current = move->GetCurrentPoint();
    InvertOnMapWindow(*this, [&](CDC* dc) {
        // Erase and redraw happen in one pass over the context, with the snap sprite hidden once
        // for both.
        DrawNodeDrag(dc, command, move->GetPreviousPoint(), true);
        DrawNodeDrag(dc, command, current, true);
    });
    move->SetPreviousPoint(current);
}

void CMapDisplay::EndTrackNodeMovement(CMPCommand* command)
{
    auto* move = dynamic_cast<CMPNMoveCommand*>(command);
    if (!move || !NodeDragShown(move->GetEntity()))
        return;
    // The segments on the screen are those drawn at the previous point.
    InvertOnMapWindow(*this, [&](CDC* dc) { DrawNodeDrag(dc, command, move->GetPreviousPoint(), false); });
    const CPoint current = move->GetCurrentPoint();
    double x = 0.0, y = 0.0;
    // If the release point has no map position, the drag ends here and the command is not
    // executed.
    if (!PixelToMap(current.x, current.y, x, y))
        return;
    // DBL_MAX in both coordinates marks an end position that nobody has set. Only then is the
    // pointer position used, with the height of the start point; an end set earlier is kept.
    if (move->GetEndPos().x == DBL_MAX && move->GetEndPos().y == DBL_MAX)
        move->SetEndPos(CXYZPt(x, y, move->GetStartPos().z));
    CWaitCursor wait;
    move->Execute();
}

// ---------------------------------------------------------------------------
// Tracking-layer refreshes
// ---------------------------------------------------------------------------
void CMapDisplay::RefreshTrackRectangle(double top, double bottom, double right, double left, bool erase)
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return;
    const CDRect bounds(left, right, top, bottom);
    // The rectangle object is created once and reused by later calls, which only set its four
    // sides again.
    if (!m_pRefreshRect.m_lpDispatch && !bounds.NewRectangle(m_pRefreshRect))
        return;
    // FALSE stops this wrapper from releasing the object at the end of the call; m_pRefreshRect
    // keeps the reference.
    CMoRectangle rectangle(m_pRefreshRect.m_lpDispatch, FALSE);
    rectangle.SetLeft(left);
    rectangle.SetRight(right);
    rectangle.SetTop(top);
    rectangle.SetBottom(bottom);
    CMoTrackingLayer tracking = m_pMapWnd->GetTrackingLayer();
    if (erase) {
        tracking.Refresh(true, m_pRefreshRect.m_lpDispatch);
        return;
    }
    // An event added and removed at once makes the control draw its tracking layer again over
    // the rectangle, without the layers below.
    COleDispatchDriver event;
    if (!bounds.NewRectangle(event))
        return;
    const long index = tracking.AddEvent(event.m_lpDispatch, 0);
    // A negative index means that no event was added, so there is none to remove.
    if (index >= 0)
        tracking.RemoveEvent(index);
}

// Refreshes over the whole current extent. whole is passed on as the erase flag, so it chooses the
// kind of refresh and not the area.
void CMapDisplay::RefreshTrackLayer(bool whole)
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd())
        return;
    const CDRect extent = GetCurExtent();
    RefreshTrackRectangle(extent.Top(), extent.Bottom(), extent.Right(), extent.Left(), whole);
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------
int CMapDisplay::DegenerateLine(const CEntity* entity, long& x, long& y)
{
    // For a null entity or an ordinary line the result is 0, and x and y are left unset. Otherwise
    // they receive the pixel of the first node, and a point is drawn there as a side effect.
    if (!entity || !DegenerateLine(*entity))
        return 0;
    const CNode* node = entity->GetNode(0);
    MapToPixel(node->GetX(), node->GetY(), x, y);
    DrawPoint(x, y, 0x00C800);
    return 1;
}

// Drops a perpendicular from p onto the segment from a to b, all in pixels, and returns 1 if its
// foot lies on the segment. For a (0, 0), b (10, 0) and p (4, 3), t is 0.4, the foot is (4, 0) and
// the squared distance is 9.
int CMapDisplay::FindPerpendicular(CPoint a, CPoint b, CPoint p, CPoint& foot, long& distanceSquared) const
{
    // Two equal ends have no direction, and the division below would be by zero.
    if (a.x == b.x && a.y == b.y)
        return 0;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    foot = CPoint(static_cast<int>(a.x + t * dx), static_cast<int>(a.y + t * dy));
    // A foot beyond either end is refused: p (12, 3) in the same example gives (12, 0). By then
    // foot has already been written, so the caller may use it only when the result is 1.
    if (foot.x < std::min(a.x, b.x) || foot.x > std::max(a.x, b.x) || foot.y < std::min(a.y, b.y) ||
        foot.y > std::max(a.y, b.y))
        return 0;
    const long fx = p.x - foot.x;
    const long fy = p.y - foot.y;
    distanceSquared = fx * fx + fy * fy;
    return 1;
}

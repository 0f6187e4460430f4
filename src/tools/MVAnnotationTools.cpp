/*
 * Turns mouse and key events into annotation shapes. A press starts the point strategies, moves
 * redraw a rubber shape from them, and EndDrawing converts pixels to map units, hands the shape to
 * the display and calls Init for the next one. The base class holds the shared steps and reaches
 * the shape through the virtual EndDrawing, Cleanup and ShownPoint. Circle, ellipse and rectangle
 * take their start from the node-spacing strategy, so they must read it before that strategy is
 * ended or reset. The polygon and line tools collect map nodes in m_Points instead, and Init
 * empties that list through Cleanup.
 */
#include "tools/MVAnnotationTools.h"

#include "display/MapDisplay.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Menu.h"
#include "platform/win/Messages.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "resources/ToolResources.h"
#include "siblings/plenair/PointToolStrategy.h"
#include "siblings/trelloc/XYZPt.h"
#include "tools/PointToolStrategies.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

// The measuring strategies, in the order they follow the pointer.
constexpr WORD kMeasuring[] = {PTSType::Angle, PTSType::Offsets, PTSType::Distance, PTSType::Cumulative};

// Stands for "no rubber shape drawn yet" in m_ptLast; the redraw calls turn it into a flag saying
// whether the previous box counts.
constexpr CPoint kNoCorner{INT_MAX, INT_MAX};

bool IsNoCorner(CPoint point) { return point.x == kNoCorner.x && point.y == kNoCorner.y; }

// The box centred on centre with corner as one of its corners.
CRect CentredBox(CPoint centre, CPoint corner)
{
    // Mirrors the corner through the centre and does not sort the sides: centre (100, 80) with
    // corner (130, 100) gives left 130, top 60, right 70, bottom 100, so left can exceed right.
    return CRect(corner.x, 2 * centre.y - corner.y, 2 * centre.x - corner.x, corner.y);
}

} // namespace

// ---------------------------------------------------------------------------
// CMVAnnotationTool
// ---------------------------------------------------------------------------
CMVAnnotationTool::CMVAnnotationTool(CMapDisplay* display) : CMVDrawTool(display)
{
    // The state object is built before DeselectAll and destroyed at the end of this block, so it
    // spans just that call.
    if (m_pDisplay) {
        CLithoscapeDLLState resources;
        m_pDisplay->DeselectAll(false);
    }
    RegisterStrategyInterest(MVStrategyInterest::Annotation, static_cast<int>(std::size(MVStrategyInterest::Annotation)));
    // The derived part does not exist yet, so the Cleanup call inside Init reaches the empty base
    // version and not CMVPolygonTool's, whose node list is still unconstructed.
    Init();
}

// Runs at construction, at the end of each EndDrawing and when Escape drops a shape. It knows
// nothing of the drag state kept by the derived tools (last radius, last corner); their EndDrawing
// resets that.
void CMVAnnotationTool::Init()
{
    for (WORD type : {PTSType::Angle, PTSType::Distance, PTSType::Cumulative, PTSType::Offsets, PTSType::NodeSpacing})
        if (CPointToolStrategy* strategy = GetPTStrategy(type))
            strategy->Init();
    // Snapping is not re-initialised like the others; only its anchor moves away, so the anchor of
    // the last press does not carry over into the next shape.
    if (CPointToolStrategy* snap = GetPTStrategy(PTSType::Snap))
        snap->SetAnchorPoint(CPoint(-1, -1));
    SetMouseDown(FALSE);
    // Destroys the nodes of the polygon tools, so a shape must have been handed to the display
    // before Init is called.
    Cleanup();
}

// Node spacing is deliberately absent from this set: the drag tools go on reading the shape's
// start from it while the measuring strategies follow the pointer.
void CMVAnnotationTool::UpdatePointToolStrategies(CPoint point)
{
    for (WORD type : kMeasuring)
        if (CPointToolStrategy* strategy = GetPTStrategy(type))
            strategy->DoMovement(point);
}

bool CMVAnnotationTool::SnapPoint(CPoint& snapped) const
{
    CPointToolStrategy* snap = GetPTStrategy(PTSType::Snap);
    if (!snap || !snap->GetActive())
        return false;
    // Judges the position the snap strategy was last moved to, since this method takes no pointer
    // position of its own. The status has to be recalculated before it is read.
    snap->CalcCurrentPointStatus(0);
    if (!snap->StatusHasAll(PTSStatus::Snapped))
        return false;
    snapped = snap->GetStatusPoint();
    return true;
}

void CMVAnnotationTool::MoveSnapSprite(CPoint point)
{
    CPointToolStrategy* snap = GetPTStrategy(PTSType::Snap);
    if (!snap || !snap->GetActive() || !m_pDisplay)
        return;
    // Unlike SnapPoint, this moves the strategy first, so a later press or release finds the snap
    // state of the latest move.
    snap->DoMovement(point);
    snap->CalcCurrentPointStatus(0);
    if (snap->StatusHasAll(PTSStatus::Snapped)) {
        POINT at = snap->GetStatusPoint();
        m_pDisplay->MoveSnapSpriteTo(&at);
    } else {
        m_pDisplay->HideSnapSprite();
    }
}

// Supplies the circle's and ellipse's centre and the rectangle's fixed corner.
void CMVAnnotationTool::GetNodeSpacingStart(CPoint& out) const
{
    if (CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing)) {
        spacing->CalcCurrentPointStatus(0);
        out = spacing->GetStatusPoint();
    }
}

// Without a display the result is (0, 0).
CXYZPt CMVAnnotationTool::ToMap(CPoint point) const
{
    double x = 0.0, y = 0.0;
    if (m_pDisplay)
        m_pDisplay->PixelToMap(point.x, point.y, x, y);
    return CXYZPt(x, y, kUnsetZ);
}

CPoint CMVAnnotationTool::ShownPoint() const
{
    // Any measuring strategy would do, as UpdatePointToolStrategies gives them all the same point;
    // distance stands for the set, with (0, 0) when it is absent.
    const CPointToolStrategy* distance = GetPTStrategy(PTSType::Distance);
    return distance ? distance->GetCurrentPoint() : CPoint(0, 0);
}

void CMVAnnotationTool::OnLButtonDown(UINT flags, CPoint point, CPoint second)
{
    if (m_pDisplay)
        m_pDisplay->DeselectAll(false);
    // Must precede the OnMouseMove call at the end, because the drag tools draw only while the
    // button counts as down.
    SetMouseDown(TRUE);
    CPoint start = point;
    CPoint snapped;
    const bool onSnap = SnapPoint(snapped);
    if (onSnap) {
        start = snapped;
        // The lookup needs no null test here: SnapPoint returns true only when the snap strategy
        // exists and is active.
        GetPTStrategy(PTSType::Snap)->SetAnchorPoint(snapped);
    }
    for (WORD type : kMeasuring)
        if (CPointToolStrategy* strategy = GetPTStrategy(type))
            strategy->StartMovement(start);
    // A movement still active from an earlier press is ended before the new one starts, so the
    // start point is that of this press.
    if (CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing)) {
        if (spacing->GetActive())
            spacing->EndMovement(start);
        spacing->StartMovement(start);
    }
    // The rubber shape and the sprite appear at once on a snap point.
    if (onSnap)
        OnMouseMove(flags, point, second);
}

void CMVAnnotationTool::OnLButtonUp(UINT, CPoint point, CPoint)
{
    SetMouseDown(FALSE);
    EndDrawing(point, 0);
}

void CMVAnnotationTool::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (key != VK_ESCAPE) {
        CMVDrawTool::OnKeyDown(key, repeat, flags);
        return;
    }
    const CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing);
    // An active node-spacing strategy marks a shape under way, not the mouse button, because a
    // polygon between two clicks has the button up.
    if (spacing && spacing->GetActive() &&
        AfxMessageBox("Do you want to keep the object you are currently drawing?", MB_YESNO) == IDYES) {
        // A key press carries no pointer position, so the shape is finished at the point last
        // shown on screen.
        TerminateMode(0, ShownPoint());
        return;
    }
    // Reached when the answer is No or nothing is being drawn. Init runs first, so the later
    // TerminateMode finds no collected nodes, and mode 2 creates no entity.
    Init();
    if (m_pDisplay)
        m_pDisplay->RefreshTrackLayer(false);
    TerminateMode(2, CPoint(0, 0));
}

void CMVAnnotationTool::TerminateMode(int mode, CPoint point)
{
    // Only a shape under way is finished: an idle tool has nothing to hand over.
    const CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing);
    // The entity is created before the base class ends the mode. Any mode other than 0 skips
    // creation even with a shape under way.
    if (mode == 0 && spacing && spacing->GetActive())
        EndDrawing(point, 0);
    CMVDrawTool::TerminateMode(mode, point);
}

void CMVAnnotationTool::OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second)
{
    // Tests the held button only, so a polygon waiting for its next click still gets its menu.
    if (DrawInProgress() || !menu)
        return;
    CMVDrawTool::OnContextMenu(view, menu, point, second);
    CMenu* popup = menu->GetSubMenu(0);
    if (!popup)
        return;
    using namespace MapMenuCommand;
    // Each insertion lands directly before DeselectAll, so the items appear in call order:
    // options, quit, separator. Items a derived tool inserts later in the same way follow that
    // separator.
    popup->InsertMenu(DeselectAll, MF_BYCOMMAND | MF_STRING, NodeSpacingOptions, "Node Spacing Options...");
    popup->InsertMenu(DeselectAll, MF_BYCOMMAND | MF_STRING, QuitTool, "Quit Annotation Tool");
    popup->InsertMenu(DeselectAll, MF_BYCOMMAND | MF_SEPARATOR);
}

void CMVAnnotationTool::ShowMenu(CWnd* view, CMenu& menu, CPoint point)
{
    ShowToolMenu(m_pDisplay, view, menu, point);
}

BOOL CMVAnnotationTool::SetSnapCursor(UINT off, UINT on)
{
    const CPointToolStrategy* snap = GetPTStrategy(PTSType::Snap);
    return SetToolCursor(snap && snap->GetActive() ? on : off);
}

// ---------------------------------------------------------------------------
// CMVCircleTool
// ---------------------------------------------------------------------------
CMVCircleTool::CMVCircleTool(CMapDisplay* display) : CMVAnnotationTool(display)
{
    SetDrawToolMode(MVToolMode::Circle);
}

void CMVCircleTool::OnMouseMove(UINT, CPoint point, CPoint)
{
    if (GetMouseDown() && m_pDisplay) {
        // The strategies must move before the radius is read, or the circle would lag one move
        // behind the pointer.
        UpdatePointToolStrategies(point);
        CPoint centre;
        GetCurrentCenterPoint(centre);
        const double radius = GetCurrentDistance();
        m_pDisplay->RedrawCircle(centre, radius, m_dLastRadius, false);
        // Stored after the redraw, which needs both the new radius and the one it drew last.
        m_dLastRadius = radius;
    }
    MoveSnapSprite(point);
}

BOOL CMVCircleTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    return SetSnapCursor(ToolCursor::Circle, ToolCursor::CircleSnap);
}

void CMVCircleTool::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint second)
{
    // The caller's menu is ignored and a local one is filled. During a drag the base leaves it
    // without a handle, and then nothing is shown.
    CMenu menu;
    CMVAnnotationTool::OnContextMenu(view, &menu, point, second);
    if (menu.GetSafeHmenu())
        ShowMenu(view, menu, point);
}

void CMVCircleTool::EndDrawing(CPoint point, int)
{
    if (!m_pDisplay)
        return;
    m_pDisplay->RefreshTrackLayer(true);
    CPoint snapped;
    if (SnapPoint(snapped)) {
        point = snapped;
        // The radius comes from the strategies and not from point, so they must be moved to the
        // snap point for the circle to pass through it.
        UpdatePointToolStrategies(snapped);
    }
    CPoint start;
    GetCurrentCenterPoint(start);
    CXYZPt centre = ToMap(start);
    m_pDisplay->CreateCircleAnnotationEntity(centre, GetCurrentDistance());
    // Init does not touch this; without the reset the next circle's first redraw would be given
    // the finished circle's radius as its previous one.
    m_dLastRadius = 0.0;
    if (CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing))
        spacing->EndMovement(point);
    Init();
}

// ---------------------------------------------------------------------------
// CMVEllipseTool
// ---------------------------------------------------------------------------
CMVEllipseTool::CMVEllipseTool(CMapDisplay* display, CMapScale* scale) : CMVAnnotationTool(display), m_pMapScale(scale)
{
    SetDrawToolMode(MVToolMode::Ellipse);
}

void CMVEllipseTool::OnMouseMove(UINT, CPoint point, CPoint)
{
    if (GetMouseDown() && m_pDisplay) {
        UpdatePointToolStrategies(point);
        CPoint centre;
        GetStartPoint(centre);
        // The first move after a press has no earlier corner, so the flag is false and the second
        // box carries no real shape.
        m_pDisplay->RedrawEllipse(CentredBox(centre, point), CentredBox(centre, m_ptLast), 0, centre,
                                  !IsNoCorner(m_ptLast), true);
        m_ptLast = point;
    }
    MoveSnapSprite(point);
}

BOOL CMVEllipseTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    return SetSnapCursor(ToolCursor::Ellipse, ToolCursor::EllipseSnap);
}

void CMVEllipseTool::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint second)
{
    CMenu menu;
    CMVAnnotationTool::OnContextMenu(view, &menu, point, second);
    if (menu.GetSafeHmenu())
        ShowMenu(view, menu, point);
}

CPoint CMVEllipseTool::ShownPoint() const
{
    // A press without a move leaves no corner, in which case the measuring strategies supply the
    // point.
    return IsNoCorner(m_ptLast) ? CMVAnnotationTool::ShownPoint() : m_ptLast;
}

void CMVEllipseTool::EndDrawing(CPoint point, int)
{
    if (!m_pDisplay)
        return;
    m_pDisplay->RefreshTrackLayer(true);
    CPoint snapped;
    if (SnapPoint(snapped)) {
        point = snapped;
        UpdatePointToolStrategies(snapped);
    }
    CPoint start;
    GetStartPoint(start);
    CXYZPt centre = ToMap(start);
    const CXYZPt corner = ToMap(point);
    // The corner gives half extents, hence the doubling: centre (10, 20) and corner (13, 18) in
    // map units make height 4 and width 6.
    const double height = 2.0 * std::fabs(centre.y - corner.y);
    const double width = 2.0 * std::fabs(centre.x - corner.x);
    m_pDisplay->CreateEllipseAnnotationEntity(centre, height, width, m_pMapScale);
    m_ptLast = kNoCorner;
    if (CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing))
        spacing->EndMovement(point);
    Init();
}

// ---------------------------------------------------------------------------
// CMVRectangleTool
// ---------------------------------------------------------------------------
CMVRectangleTool::CMVRectangleTool(CMapDisplay* display) : CMVAnnotationTool(display)
{
    SetDrawToolMode(MVToolMode::Rectangle);
}

void CMVRectangleTool::OnMouseMove(UINT flags, CPoint point, CPoint)
{
    // Kept on every move, button down or not, because EndDrawing receives no key flags and takes
    // the Shift state from here.
    m_nLastFlags = flags;
    if (GetMouseDown() && m_pDisplay) {
        UpdatePointToolStrategies(point);
        CPoint start;
        GetStartPoint(start);
        if (flags & MK_SHIFT) {
            // The longer side wins and each axis keeps its direction: from (100, 100) to (130, 90)
            // the side is 30 and the corner becomes (130, 70).
            const int side = std::max(std::abs(start.x - point.x), std::abs(start.y - point.y));
            point.x = start.x < point.x ? start.x + side : start.x - side;
            point.y = start.y < point.y ? start.y + side : start.y - side;
        }
        m_pDisplay->RedrawRectangle(CRect(start.x, start.y, point.x, point.y),
                                    CRect(start.x, start.y, m_ptLast.x, m_ptLast.y), !IsNoCorner(m_ptLast), true);
        // Holds the squared corner when Shift is down, so the next redraw is given the box really
        // shown.
        m_ptLast = point;
    }
    MoveSnapSprite(point);
}

BOOL CMVRectangleTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    return SetSnapCursor(ToolCursor::Rectangle, ToolCursor::RectangleSnap);
}

void CMVRectangleTool::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint second)
{
    CMenu menu;
    CMVAnnotationTool::OnContextMenu(view, &menu, point, second);
    if (menu.GetSafeHmenu())
        ShowMenu(view, menu, point);
}

CPoint CMVRectangleTool::ShownPoint() const
{
    return IsNoCorner(m_ptLast) ? CMVAnnotationTool::ShownPoint() : m_ptLast;
}

void CMVRectangleTool::EndDrawing(CPoint point, int)
{
    if (!m_pDisplay)
        return;
    m_pDisplay->RefreshTrackLayer(true);
    CPoint snapped;
    if (SnapPoint(snapped)) {
        point = snapped;
        UpdatePointToolStrategies(snapped);
    }
    CPoint start;
    GetStartPoint(start);
    const CXYZPt from = ToMap(start);
    CXYZPt to = ToMap(point);
    double height = std::fabs(from.y - to.y);
    double width = std::fabs(from.x - to.x);
    if (m_nLastFlags & MK_SHIFT) {
        // Square in map units as well: the pixels of the map need not be square.
        const double side = std::max(width, height);
        // Moves the far corner before the centre is taken from it: from (0, 0) to (5, -3) the side
        // is 5, the corner becomes (5, -5) and the centre (2.5, -2.5).
        to.x = to.x >= from.x ? from.x + side : from.x - side;
        to.y = to.y >= from.y ? from.y + side : from.y - side;
        width = height = side;
    }
    CXYZPt centre((from.x + to.x) * 0.5, (from.y + to.y) * 0.5, kUnsetZ);
    m_pDisplay->CreateRectangleAnnotationEntity(centre, height, width);
    m_ptLast = kNoCorner;
    if (CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing))
        spacing->EndMovement(point);
    Init();
}

// ---------------------------------------------------------------------------
// CMVPolygonTool
// ---------------------------------------------------------------------------
CMVPolygonTool::CMVPolygonTool(CMapDisplay* display) : CMVAnnotationTool(display)
{
    SetDrawToolMode(MVToolMode::Polygon);
}

void CMVPolygonTool::Cleanup()
{
    m_Points.RemoveAll();
}

bool CMVPolygonTool::GetFirstPt(CPoint& out) const
{
    if (m_Points.IsEmpty() || !m_pDisplay)
        return false;
    long x = 0, y = 0;
    // The node is kept in map units and converted at each call, so the pixel matches the current
    // view even if the map has moved since the click.
    m_pDisplay->MapToPixel(m_Points.GetAt(0).x, m_Points.GetAt(0).y, x, y);
    out = CPoint(x, y);
    return true;
}

int CMVPolygonTool::GetSqDistToFirstPt(CPoint point) const
{
    CPoint first;
    if (!GetFirstPt(first))
        return -1;
    const int dx = point.x - first.x, dy = point.y - first.y;
    return dx * dx + dy * dy;
}

bool CMVPolygonTool::DoubleClickNearFirst(CPoint point)
{
    const auto* snap = dynamic_cast<const CPTSRadius*>(GetPTStrategy(PTSType::Snap));
    // Without a strategy that has a radius this is 0, and only a click on the first node's exact
    // pixel counts as near. The fraction of a radius is cut off.
    const int radius = snap ? static_cast<int>(snap->GetRadius()) : 0;
    const int distance = GetSqDistToFirstPt(point);
    // The -1 for "no nodes" must be excluded explicitly, as it would pass the comparison. With
    // radius 8, an offset of (5, 6) gives 61 against 64 and is near; (6, 6) gives 72 and is not.
    const bool near = distance != -1 && distance <= radius * radius;
    // The first press of the double click has already added a node beside the first one; dropping
    // it avoids a near duplicate at the closing point. A sole node is kept.
    if (near && m_Points.GetSize() > 1)
        m_Points.RemoveAt(m_Points.GetSize() - 1);
    return near;
}

void CMVPolygonTool::OnLButtonDblClk(UINT, CPoint point, CPoint)
{
    // Called for its removal of the extra node; the result does not matter because a polygon
    // closes either way.
    DoubleClickNearFirst(point);
    EndDrawing(point, 1);
}

void CMVPolygonTool::OnLButtonDown(UINT, CPoint point, CPoint)
{
    if (!m_pDisplay)
        return;
    // Only the first node clears the selection; later clicks continue the same shape.
    if (m_Points.IsEmpty())
        m_pDisplay->DeselectAll(false);
    SetMouseDown(TRUE);
    CXYZPt node;
    CPoint snapped;
    if (SnapPoint(snapped)) {
        // The node takes the exact snap point, not its pixel.
        if (auto* snap = dynamic_cast<CPTSMVSnap*>(GetPTStrategy(PTSType::Snap)))
            snap->GetCurrentMapPoint(node);
        point = snapped;
        GetPTStrategy(PTSType::Snap)->SetAnchorPoint(snapped);
    } else {
        node = ToMap(point);
    }
    // Restarted at every node, so here the strategy's start is the latest node rather than the
    // start of the shape.
    if (CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing)) {
        if (spacing->GetActive())
            spacing->EndMovement(point);
        spacing->StartMovement(point);
    }
    for (WORD type : kMeasuring)
        if (CPointToolStrategy* strategy = GetPTStrategy(type))
            strategy->StartMovement(point);
    // The rubber line still hangs from the previous node, so it is erased before the new node
    // becomes the last one.
    if (!m_Points.IsEmpty())
        m_pDisplay->EraseTrackLine();
    m_Points.Add(node);
    m_pDisplay->RedrawPolyline(m_Points);
    // Makes the next move begin a fresh rubber line from this node.
    m_bNewTrack = true;
}

void CMVPolygonTool::OnMouseMove(UINT flags, CPoint point, CPoint second)
{
    if (!m_pDisplay)
        return;
    // The release happened outside the window.
    if (GetMouseDown() && !(flags & MK_LBUTTON))
        OnLButtonUp(flags, point, second);
    const CXYZPt here = ToMap(point);
    UpdatePointToolStrategies(point);
    if (CPointToolStrategy* snap = GetPTStrategy(PTSType::Snap); snap && snap->GetActive()) {
        snap->DoMovement(point);
        snap->CalcCurrentPointStatus(0);
        // The sprite shows only while the button is up; during streaming it stays hidden.
        if (snap->StatusHasAll(PTSStatus::Snapped) && !GetMouseDown()) {
            POINT at = snap->GetStatusPoint();
            m_pDisplay->MoveSnapSpriteTo(&at);
        } else {
            m_pDisplay->HideSnapSprite();
        }
    }
    auto* spacing = dynamic_cast<CPTSNodeSpacing*>(GetPTStrategy(PTSType::NodeSpacing));
    if (!spacing || !spacing->GetActive() || m_Points.IsEmpty())
        return;
    spacing->DoMovement(point);
    if (!GetMouseDown()) {
        m_pDisplay->TrackLine(m_bNewTrack, CXYZPt(m_Points.GetAt(m_Points.GetSize() - 1)), here);
        m_bNewTrack = false;
        return;
    }
    // Stream digitizing: a node at every spacing while the button is held, smoothed.
    spacing->CalcCurrentPointStatus(0);
    // Leaves without moving the anchor, so small moves add up until the pointer is far enough from
    // the last node.
    if (spacing->StatusHasAll(CPTSNodeSpacing::kTooClose))
        return;
    // Tells OnLButtonUp that this press streamed nodes and may need a closing one.
    m_bDragNodesAdded = TRUE;
    m_Points.Add(here);
    // The strategy gives its tolerance in pixels while the nodes are in map units.
    const double tolerance = m_pDisplay->PixelToMapLengthD(spacing->SmoothingTolerancePixels());
    if (spacing->SmoothLine(m_Points, tolerance, true))
        m_pDisplay->RefreshTrackLayer(false);
    m_pDisplay->RedrawPolyline(m_Points);
    // The spacing to the next node is judged from the one just added.
    spacing->SetAnchorPoint(point);
}

void CMVPolygonTool::OnLButtonUp(UINT, CPoint point, CPoint)
{
    // A double click ends the shape and clears the button through Init, so the release that
    // follows it stops here.
    if (!GetMouseDown())
        return;
    SetMouseDown(FALSE);
    // A plain click already placed its node at the press; only a stream may add one more, at the
    // release point, if the spacing allows.
    if (m_bDragNodesAdded && m_pDisplay) {
        CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing);
        if (spacing) {
            spacing->CalcCurrentPointStatus(0);
            if (spacing->StatusHasAll(CPTSNodeSpacing::kMayAdd)) {
                m_Points.Add(ToMap(point));
                m_pDisplay->RedrawPolyline(m_Points);
            }
        }
    }
    m_bDragNodesAdded = FALSE;
}

BOOL CMVPolygonTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    // The line tool inherits this method, so the mode and not the class picks the cursor pair.
    if (GetDrawToolMode() == MVToolMode::Polygon)
        return SetSnapCursor(ToolCursor::Polygon, ToolCursor::PolygonSnap);
    return SetSnapCursor(ToolCursor::Polyline, ToolCursor::PolylineSnap);
}

void CMVPolygonTool::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint second)
{
    CMenu menu;
    CMVAnnotationTool::OnContextMenu(view, &menu, point, second);
    CMenu* popup = menu.GetSafeHmenu() ? menu.GetSubMenu(0) : nullptr;
    if (!popup)
        return;
    using namespace MapMenuCommand;
    popup->InsertMenu(DeselectAll, MF_BYCOMMAND | MF_STRING, End, "End");
    popup->InsertMenu(DeselectAll, MF_BYCOMMAND | MF_STRING, Close, "Close");
    if (m_Points.IsEmpty()) {
        popup->EnableMenuItem(End, MF_BYCOMMAND | MF_GRAYED);
        popup->EnableMenuItem(Close, MF_BYCOMMAND | MF_GRAYED);
    } else {
        // Joining end nodes leaves nothing to close.
        const auto* snap = dynamic_cast<const CPTSMVEntities*>(GetPTStrategy(PTSType::Snap));
        if (snap && snap->GetActive() && snap->GetSnapMode() == snapNearestEndNode)
            popup->EnableMenuItem(Close, MF_BYCOMMAND | MF_GRAYED);
    }
    ShowMenu(view, menu, point);
}

void CMVPolygonTool::EndDrawing(CPoint point, int close)
{
    if (!m_pDisplay)
        return;
    m_pDisplay->RefreshTrackLayer(true);
    CPoint snapped;
    if (SnapPoint(snapped)) {
        point = snapped;
        UpdatePointToolStrategies(snapped);
    }
    // The line tool shares this code too. The point passed in never becomes a node; it only ends
    // the movements, and the entity is built from m_Points alone.
    if (GetDrawToolMode() == MVToolMode::Polygon)
        m_pDisplay->CreatePolygonAnnotationEntity(m_Points, close);
    else
        m_pDisplay->CreateLineAnnotationEntity(m_Points, close);
    if (CPointToolStrategy* spacing = GetPTStrategy(PTSType::NodeSpacing))
        spacing->EndMovement(point);
    Init();
}

// ---------------------------------------------------------------------------
// CMVLineTool
// ---------------------------------------------------------------------------
CMVLineTool::CMVLineTool(CMapDisplay* display) : CMVPolygonTool(display)
{
    // Overrides the Polygon mode the base constructor has just set; the shared cursor and creation
    // code depend on it.
    SetDrawToolMode(MVToolMode::Polyline);
}

void CMVLineTool::OnLButtonDblClk(UINT, CPoint point, CPoint)
{
    // Must run before EndDrawing, which empties the nodes the test needs.
    const bool near = DoubleClickNearFirst(point);
    EndDrawing(point, near ? 1 : 0);
}

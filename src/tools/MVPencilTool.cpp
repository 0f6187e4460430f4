/*
 * Collects the nodes of a hand-drawn stroke and hands them to the display as a polyline, a polygon
 * or a join to existing entities. The mouse handlers convert the pixel to a map point and pass
 * both to PencilDown, PencilMove and PencilUp, which ask the snap and node spacing strategies
 * where and when a node may be added. m_Points is the stroke itself, and its being non-empty is
 * what counts as drawing in progress. The ways of finishing a stroke meet in EndDrawing, which
 * builds the entity first and then calls Init to return to idle. Point descriptions bypass the
 * stroke and make an entity on the press.
 */
#include "tools/MVPencilTool.h"

#include "display/MapDisplay.h"
#include "frame/Edition.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Menu.h"
#include "platform/win/Messages.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/plenair/PointToolStrategy.h"
#include "siblings/trelloc/XYZPt.h"
#include "resources/ToolResources.h"
#include "tools/DigitizeContoursDlg.h"
#include "tools/PointToolStrategies.h"

#include <cfloat>
#include <cmath>
#include <iterator>

namespace {

// Menu commands the pencil adds; the host answers them.
constexpr UINT kPencilCmdNodeSpacing = MapMenuCommand::NodeSpacingOptions;
constexpr UINT kPencilCmdEnd = MapMenuCommand::End;
constexpr UINT kPencilCmdClose = MapMenuCommand::Close;
constexpr UINT kPencilCmdQuit = MapMenuCommand::QuitTool;
constexpr UINT kPencilCmdDeselectAll = MapMenuCommand::DeselectAll;

// Cursors: snapping off, snapping on, joining to an end node.
constexpr UINT kPencilCursorNoSnap = 9994;
constexpr UINT kPencilCursorSnap = 9995;
constexpr UINT kCursorJoin = 9996;

// Join flags of JoinEntities: the stroke joins at its end, or at both ends; closed.
constexpr WORD kJoinAtEnd = 0x0122;
constexpr WORD kJoinAtBothEnds = 0x0222;
constexpr WORD kJoinClosed = 0x0004;

// The left button in a mouse message's flags; Shift.
constexpr UINT kLeftButton = 0x0001;
constexpr UINT kShift = 0x0004;

constexpr DWORD kContourType = MakeEntityTypeKey(20, 200);

// Types whose new entities the host asks data attributes for.
bool HasDataAttributes(DWORD type)
{
    return type == MakeEntityTypeKey(2300, 200) || type == MakeEntityTypeKey(2300, 100) ||
           type == MakeEntityTypeKey(2300, 201) || type == MakeEntityTypeKey(20, 300);
}

// The truncated integer root of a squared pixel distance.
int PixelDistance(int squared)
{
    // Truncation matters at the edge of a radius: a squared distance of 99 gives 9, and 100 gives
    // 10.
    return static_cast<int>(std::sqrt(static_cast<double>(squared)));
}

} // namespace

CMVPencilTool::CMVPencilTool(CMapDisplay* display) : CMVDrawTool(display)
{
    CLithoscapeDLLState resources;
    SetDrawToolMode(MVToolMode::Pencil);
    if (m_pDisplay)
        m_pDisplay->DeselectAll(false);
    RegisterStrategyInterest(MVStrategyInterest::Pencil, static_cast<int>(std::size(MVStrategyInterest::Pencil)));
    // Virtual calls in a constructor do not reach a derived class, so a derived Init has to be run
    // by that class itself.
    CMVPencilTool::Init();
}

CMVPencilTool::~CMVPencilTool()
{
    CMVPencilTool::Cleanup();
    // The dialog was given a pointer to this tool, so its window has to go before the tool does.
    CloseDigitContoursDialog();
}

CPTSMVSnap* CMVPencilTool::GetSnapStrategy() const
{
    return dynamic_cast<CPTSMVSnap*>(GetPTStrategy(PTSType::Snap));
}

CPTSNodeSpacing* CMVPencilTool::GetNodeSpacingStrategy() const
{
    return dynamic_cast<CPTSNodeSpacing*>(GetPTStrategy(PTSType::NodeSpacing));
}

CXYZPt CMVPencilTool::MapPointOf(CPoint point) const
{
    // Without a display the result stays at the map origin.
    double x = 0.0, y = 0.0;
    if (m_pDisplay)
        m_pDisplay->PixelToMap(point.x, point.y, x, y);
    return CXYZPt(x, y, DBL_MAX);
}

void CMVPencilTool::Init()
{
    for (WORD type : {PTSType::NodeSpacing, PTSType::Angle, PTSType::Distance, PTSType::Cumulative, PTSType::Offsets})
        if (CPointToolStrategy* strategy = GetPTStrategy(type))
            strategy->Init();
    // Replaces the anchor that a snapped press left behind in PencilDown.
    if (CPTSMVSnap* snap = GetSnapStrategy())
        snap->SetAnchorPoint(CPoint(-1, -1));
    m_bNewTrack = true;
    m_bDragNodesAdded = FALSE;
    SetMouseDown(FALSE);
    // The joined entities and their indexes belong together: the entities are deleted here and the
    // indexes reset just below.
    Cleanup();
    m_nFirstIndex = -1;
    m_nSecondIndex = -1;
    m_bStartedOnEntity = false;
}

void CMVPencilTool::Cleanup()
{
    m_Points = CTXYZPts();
    m_pFirstEntity.reset();
    m_pSecondEntity.reset();
}

void CMVPencilTool::CreatePointEntity(const CXYZPt& point)
{
    // Without a pencil description there is nothing to make.
    if (m_pDisplay && GetPencilEntityDesc())
        m_pDisplay->CreatePointEntity(point);
}

int CMVPencilTool::GetObjectType() const
{
    // Without a display this reads as a point, so code that goes on to use the display has to test
    // it separately.
    return m_pDisplay ? m_pDisplay->GetPencilObjectKind() : 0;
}

CEntityDesc* CMVPencilTool::GetPencilEntityDesc() const
{
    return m_pDisplay ? m_pDisplay->GetPencilEntityDesc() : nullptr;
}

bool CMVPencilTool::DrawInProgress() const
{
    return !m_Points.IsEmpty();
}

bool CMVPencilTool::GetFirstPt(CPoint& point) const
{
    if (m_Points.IsEmpty() || !m_pDisplay)
        return false;
    long x = 0, y = 0;
    m_pDisplay->MapToPixel(m_Points.GetAt(0).x, m_Points.GetAt(0).y, x, y);
    point = CPoint(x, y);
    return true;
}

int CMVPencilTool::GetSqDistToFirstPt(CPoint point) const
{
    CPoint first;
    // -1 cannot be mistaken for a distance, since a sum of squares is not negative.
    if (!GetFirstPt(first))
        return -1;
    const int dx = point.x - first.x;
    const int dy = point.y - first.y;
    return dx * dx + dy * dy;
}

bool CMVPencilTool::WithinRadius(int squaredPixels, UINT radius)
{
    // With a radius of 10, a squared distance of 99 is inside (root 9) and 100 is outside (root
    // 10). The first test turns away the -1 of an empty stroke before the root is taken.
    return squaredPixels >= 0 && PixelDistance(squaredPixels) < static_cast<int>(radius);
}

bool CMVPencilTool::NearFirstNode(CPoint point) const
{
    const CPTSMVSnap* snap = GetSnapStrategy();
    // A stroke needs at least three nodes before a press near its start can close it.
    if (!snap || m_Points.GetSize() <= 2)
        return false;
    return WithinRadius(GetSqDistToFirstPt(point), snap->GetRadius());
}

void CMVPencilTool::Smooth()
{
    CPTSNodeSpacing* spacing = GetNodeSpacingStrategy();
    if (!spacing || !m_pDisplay)
        return;
    // The tolerance is set in pixels but the nodes are in map units, so it is converted at the
    // display's current scale.
    const double tolerance = m_pDisplay->PixelToMapLengthD(spacing->SmoothingTolerancePixels());
    if (spacing->SmoothLine(m_Points, tolerance, true))
        m_pDisplay->RefreshTrackLayer(false);
}

// --- Press, move, release ------------------------------------------------------------------

void CMVPencilTool::OnLButtonDown(UINT, CPoint point, CPoint)
{
    PencilDown(point, MapPointOf(point), false);
}

void CMVPencilTool::PencilDown(CPoint point, CXYZPt mapPoint, bool tablet)
{
    if (!m_pDisplay)
        return;
    // Only the first press of a stroke clears the selection; later presses add to the stroke and
    // leave it alone.
    if (!DrawInProgress())
        m_pDisplay->DeselectAll(false);
    SetMouseDown(TRUE);

    CPTSMVSnap* snap = GetSnapStrategy();
    const bool snapModeOn = snap && snap->GetSnapMode() != snapOff;
    // Tested before snapping, so a closing press adds no node of its own. Once the stroke has
    // ended, Init has cleared the mouse-down flag and the release that follows does nothing.
    if ((tablet || snapModeOn) && NearFirstNode(point)) {
        EndDrawing(point, 1);
        return;
    }

    // Keeps the unsnapped pixel, because snapping overwrites point and the digitizer starts its
    // strategies from the original.
    const CPoint given = point;
    if (snap && snap->GetActive()) {
        snap->CalcCurrentPointStatus(0);
        if (snap->StatusHasAll(PTSStatus::Snapped)) {
            point = snap->GetStatusPoint();
            // The node takes the map position of the snap target, but not its z, which is set back
            // to unset.
            snap->GetCurrentMapPoint(mapPoint);
            mapPoint.z = DBL_MAX;
            snap->SetAnchorPoint(point);
            if (snap->GetSnapMode() == snapNearestEndNode) {
                m_pDisplay->HideSnapSprite();
                if (DrawInProgress()) {
                    // The end entity takes the first free slot. A stroke that began on A and ends
                    // on B holds A first and B second; one that began in free space and ends on B
                    // holds B as the first entity and no second. EndDrawing joins whenever the
                    // first slot is filled.
                    if (!m_pFirstEntity) {
                        m_pFirstEntity.reset(snap->GetNewEntity());
                        m_nFirstIndex = static_cast<int>(snap->GetIndex());
                    } else if (!m_pSecondEntity) {
                        m_pSecondEntity.reset(snap->GetNewEntity());
                        m_nSecondIndex = static_cast<int>(snap->GetIndex());
                    }
                    // The joining node has to be in the stroke before EndDrawing passes the nodes
                    // on.
                    m_Points.Add(mapPoint);
                    EndDrawing(point, 0);
                    return;
                }
                // A start on an end node does not return: the code below adds the snapped point as
                // the stroke's first node.
                m_bStartedOnEntity = true;
                m_pFirstEntity.reset(snap->GetNewEntity());
                m_nFirstIndex = static_cast<int>(snap->GetIndex());
            }
        }
    }

    switch (GetObjectType()) {
    // A point adds no node, so the stroke stays empty and DrawInProgress stays false.
    case 0:
        if (tablet) {
            if (GetPencilEntityDesc()) {
                m_pDisplay->CreatePointEntity(mapPoint);
                PointEntityMade();
            }
        } else {
            CreatePointEntity(mapPoint);
        }
        break;
    case 1:
    case 2: {
        const CPoint start = tablet ? given : point;
        if (CPTSNodeSpacing* spacing = GetNodeSpacingStrategy()) {
            // Spacing may still be running from the previous node of this stroke, so it is ended
            // before it starts again here.
            if (spacing->GetActive())
                spacing->EndMovement(start);
            spacing->StartMovement(start);
        }
        for (WORD type : {PTSType::Angle, PTSType::Offsets, PTSType::Distance, PTSType::Cumulative})
            if (CPointToolStrategy* strategy = GetPTStrategy(type))
                strategy->StartMovement(start);
        // The track line runs from the last node to the cursor, so it is erased before a new node
        // takes that place.
        if (DrawInProgress())
            m_pDisplay->EraseTrackLine();
        m_Points.Add(mapPoint);
        m_pDisplay->RedrawPolyline(m_Points);
        break;
    }
    default:
        break;
    }
    // Tells the next TrackLine call to begin a fresh line instead of continuing the one drawn
    // before this press.
    m_bNewTrack = true;
}

void CMVPencilTool::OnMouseMove(UINT flags, CPoint point, CPoint second)
{
    // The button was released outside the window. Handling the release first makes PencilMove
    // treat this as a move with the button up, which tracks and adds no drag node.
    if (GetMouseDown() && !(flags & kLeftButton))
        OnLButtonUp(flags, point, second);
    PencilMove(point, MapPointOf(point), false);
}

void CMVPencilTool::PencilMove(CPoint point, CXYZPt mapPoint, bool tablet)
{
    if (!m_pDisplay)
        return;
    // These strategies follow the cursor itself, before any snapping is applied.
    for (WORD type : {PTSType::Angle, PTSType::Offsets, PTSType::Distance, PTSType::Cumulative})
        if (CPointToolStrategy* strategy = GetPTStrategy(type))
            strategy->DoMovement(point);

    CPTSMVSnap* snap = GetSnapStrategy();
    bool snapped = false;
    bool onSnapPoint = false;
    if (snap && snap->GetActive()) {
        snap->DoMovement(point);
        snap->CalcCurrentPointStatus(0);
        if (snap->StatusHasAll(PTSStatus::Snapped)) {
            // From here on the snapped position is used both for the track line and for a node
            // added by a drag.
            snap->GetCurrentMapPoint(mapPoint);
            mapPoint.z = DBL_MAX;
            POINT at = snap->GetStatusPoint();
            m_pDisplay->MoveSnapSpriteTo(&at);
            snapped = onSnapPoint = true;
        }
    }
    if (!snapped) {
        const bool snapModeOn = snap && snap->GetSnapMode() != snapOff;
        CPoint first;
        // The same condition as in PencilDown, so the sprite sits on the first node exactly when a
        // press there would close the stroke.
        if ((tablet || snapModeOn) && NearFirstNode(point) && GetFirstPt(first)) {
            POINT at = first;
            m_pDisplay->MoveSnapSpriteTo(&at);
            snapped = true;
        } else {
            m_pDisplay->HideSnapSprite();
        }
    }

    const int kind = GetObjectType();
    CPTSNodeSpacing* spacing = GetNodeSpacingStrategy();
    if ((kind != 1 && kind != 2) || !spacing || !spacing->GetActive())
        return;
    // Near the first node only the sprite shows it: the spacing follows the cursor.
    spacing->DoMovement(onSnapPoint ? snap->GetStatusPoint() : point);
    // With the button up no node is added: a line is tracked from the last node to the cursor. The
    // new-track flag is true for the first such call only, then cleared until a press or a redraw
    // sets it again.
    if (!GetMouseDown()) {
        if (!m_Points.IsEmpty()) {
            m_pDisplay->TrackLine(m_bNewTrack, CXYZPt(m_Points.GetAt(m_Points.GetSize() - 1)), mapPoint);
            m_bNewTrack = false;
        }
        return;
    }
    spacing->CalcCurrentPointStatus(0);
    // A drag adds a node only once the spacing strategy no longer reports the cursor as too close.
    // Smoothing runs before the redraw, so the drawn line shows the nodes as moved.
    if (!spacing->StatusHasAll(CPTSNodeSpacing::kTooClose)) {
        m_bDragNodesAdded = TRUE;
        m_Points.Add(mapPoint);
        Smooth();
        m_pDisplay->RedrawPolyline(m_Points);
        // The anchor moves along with each node laid down; left behind, it would no longer mark
        // the latest one.
        spacing->SetAnchorPoint(point);
    }
}

void CMVPencilTool::OnLButtonUp(UINT, CPoint point, CPoint)
{
    PencilUp(point, MapPointOf(point));
}

void CMVPencilTool::PencilUp(CPoint, CXYZPt mapPoint)
{
    // A release may arrive after the flag is already clear, as when the press itself ended the
    // stroke.
    if (!GetMouseDown())
        return;
    SetMouseDown(FALSE);
    const int kind = GetObjectType();
    if (kind != 1 && kind != 2)
        return;
    if (CPTSNodeSpacing* spacing = GetNodeSpacingStrategy()) {
        spacing->CalcCurrentPointStatus(0);
        // Only a drag that laid down nodes gets a final one at the release. A plain click already
        // added its node in PencilDown and would otherwise get a second at nearly the same place.
        if (m_bDragNodesAdded && spacing->StatusHasAll(CPTSNodeSpacing::kMayAdd)) {
            m_Points.Add(mapPoint);
            Smooth();
            if (m_pDisplay)
                m_pDisplay->RedrawPolyline(m_Points);
        }
    }
    // Cleared per release, so the next click is not taken for a drag.
    m_bDragNodesAdded = FALSE;
}

void CMVPencilTool::OnLButtonDblClk(UINT flags, CPoint point, CPoint)
{
    if (!DrawInProgress())
        return;
    // Polygons close unless Shift is held. Polylines stay open unless the double click lands near
    // the first node, which closes either kind even with Shift.
    int close = GetObjectType() == 2 && !(flags & kShift);
    const CPTSMVSnap* snap = GetSnapStrategy();
    if (snap && snap->GetActive() && snap->GetSnapMode() != snapOff) {
        const int radius = static_cast<int>(snap->GetRadius());
        const int squared = GetSqDistToFirstPt(point);
        // Squares are compared here and the limit is included: with a radius of 10, a squared
        // distance of 100 closes the stroke, while WithinRadius turns it down. -1 means there is
        // no first node to compare with.
        if (squared != -1 && squared <= radius * radius) {
            // The last node lies where the user clicked to finish, so it is dropped in favour of
            // the first node. A single node is kept, so the stroke is not emptied.
            if (m_Points.GetSize() > 1)
                m_Points.RemoveAt(m_Points.GetSize() - 1);
            close = 1;
        }
    }
    EndDrawing(point, close);
}

// --- Ending ----------------------------------------------------------------------------------

void CMVPencilTool::EndDrawing(CPoint point, int close)
{
    if (!m_pDisplay)
        return;
    const int kind = GetObjectType();
    // Points have no stroke to end, and the state is left untouched.
    if (kind == 0)
        return;
    // Worked values: a stroke begun in free space gives 0x0122 and one begun on an entity 0x0222.
    // Closing adds 4, which makes them 0x0126 and 0x0226.
    WORD flags = m_bStartedOnEntity ? kJoinAtBothEnds : kJoinAtEnd;
    if (close)
        flags |= kJoinClosed;

    const CEntityDesc* desc = GetPencilEntityDesc();
    // A remembered entity takes precedence: the stroke is joined to it even when there is no
    // pencil description. The display gets plain pointers here, and the tool deletes the entities
    // in Init below.
    if ((kind == 1 || kind == 2) && m_pFirstEntity) {
        m_pDisplay->JoinEntities(m_pFirstEntity.get(), m_nFirstIndex, m_pSecondEntity.get(), m_nSecondIndex, flags,
                                 &m_Points);
    } else if (!desc) {
        // Without a pencil description there is nothing to make: the stroke is dropped.
    } else if (kind == 1) {
        // Without an open dialog object a contour is made like other polylines, with no elevation.
        if (desc->GetTypeKey() == kContourType && m_pContoursDlg) {
            double elevation = CDigitizeContoursDlg::kNoElevation;
            int closed = 0;
            const ElevationText read = m_pContoursDlg->ReadContourValues(&elevation, &closed);
            // An elevation that is no number has been reported: the user mends it and ends
            // the stroke again; nothing is made and the elevation is not stepped.
            if (read == ElevationText::Invalid)
                return;
            // Either the way the stroke ended or the dialog's own setting is enough to close the
            // contour.
            m_pDisplay->CreatePolylineEntity(m_Points, close || closed, elevation);
            // Stepped after the entity is made, so this contour gets the elevation that was read
            // and the next one gets the following value.
            m_pContoursDlg->StepElevation(true);
            if (read == ElevationText::Number)
                m_pDisplay->DeselectAll(false);
        } else {
            m_pDisplay->CreatePolylineEntity(m_Points, close, CDigitizeContoursDlg::kNoElevation);
        }
    } else if (kind == 2) {
        m_pDisplay->CreatePolygonEntity(m_Points, close);
    }

    if (CPTSNodeSpacing* spacing = GetNodeSpacingStrategy())
        spacing->EndMovement(point);
    // Has to come after the entity is built, since it empties the nodes and deletes the entities
    // that the calls above read.
    Init();
    m_pDisplay->RefreshTrackLayer(true);
    // Works from the display's selection, not from the stroke, so it can run after the reset.
    OpenDataAttrDlg();
}

void CMVPencilTool::TerminateMode(int mode, CPoint point)
{
    switch (mode) {
    case 0:
    case 1:
        // Mode doubles as the close argument: 0 leaves the stroke open and 1 closes it.
        EndDrawing(point, mode);
        break;
    case 2:
        // The question is asked only when there is a stroke to lose; otherwise quitting goes
        // straight on.
        if (DrawInProgress() &&
            AfxMessageBox("Do you want to keep the entity you are currently drawing?", MB_YESNO) == IDYES) {
            // A kept polygon is closed and a kept polyline left open. Returning here skips the
            // base class call, so the tool is not quit.
            EndDrawing(point, GetObjectType() == 2);
            return;
        }
        // The answer was no, or nothing was drawn: the nodes are discarded and the base class
        // finishes the quit.
        Init();
        if (m_pDisplay)
            m_pDisplay->RefreshTrackLayer(false);
        break;
    default:
        break;
    }
    CMVDrawTool::TerminateMode(mode, point);
}

void CMVPencilTool::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (key == VK_ESCAPE) {
        TerminateMode(2, CPoint(0, 0));
        return;
    }
    CMVDrawTool::OnKeyDown(key, repeat, flags);
}

void CMVPencilTool::DoToolDrawing()
{
    if (m_pDisplay)
        m_pDisplay->RedrawPolyline(m_Points);
    // After a redraw the next move has to start a new track line instead of continuing the
    // previous one.
    m_bNewTrack = true;
}

void CMVPencilTool::OpenDataAttrDlg()
{
    const CEntities* selected = m_pDisplay ? m_pDisplay->GetSelectedEntities() : nullptr;
    if (!selected)
        return;
    // Stops at the first match, so one message is sent however many selected entities qualify.
    for (const CEntity* entity : *selected)
        if (entity && HasDataAttributes(entity->GetTypeKey())) {
            m_pDisplay->SendOpenDataAttributes();
            return;
        }
}

// --- Menu and cursor -------------------------------------------------------------------------

void CMVPencilTool::GrayEndAndClose(CMenu& popup) const
{
    const int kind = GetObjectType();
    const bool drawing = DrawInProgress();
    // "Close" needs a polyline or polygon with at least one node.
    if (!((kind == 1 || kind == 2) && drawing))
        popup.EnableMenuItem(kPencilCmdClose, MF_BYCOMMAND | MF_GRAYED);
    const CEntityDesc* desc = GetPencilEntityDesc();
    const DWORD type = desc ? desc->GetTypeKey() : 0;
    // "End" would leave the stroke open, so it is grayed for closed types as well as when nothing
    // is drawn.
    if (!drawing || CEntityDesc::IsClosedType(type))
        popup.EnableMenuItem(kPencilCmdEnd, MF_BYCOMMAND | MF_GRAYED);
}

void CMVPencilTool::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint second)
{
    CMenu menu;
    // The base class fills the local menu; the additions below rely on its first submenu holding
    // "Deselect All".
    CMVDrawTool::OnContextMenu(view, &menu, point, second);
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    const char* spacingText = Edition::IsEarlier() ? "Sampling Radius" : "Node Spacing Options...";
    // Each insert lands directly above "Deselect All", so the items appear in the order of these
    // calls: spacing, separator, "End", "Close", quit, separator.
    popup->InsertMenu(kPencilCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kPencilCmdNodeSpacing, spacingText);
    popup->InsertMenu(kPencilCmdDeselectAll, MF_BYCOMMAND | MF_SEPARATOR);
    popup->InsertMenu(kPencilCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kPencilCmdEnd, "End");
    popup->InsertMenu(kPencilCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kPencilCmdClose, "Close");
    popup->InsertMenu(kPencilCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kPencilCmdQuit, "Quit Pencil Tool");
    popup->InsertMenu(kPencilCmdDeselectAll, MF_BYCOMMAND | MF_SEPARATOR);
    GrayEndAndClose(*popup);
    // TrackPopupMenu expects screen coordinates, while the point is relative to the view.
    if (view)
        view->ClientToScreen(&point);
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, m_pDisplay ? m_pDisplay->GetWnd() : nullptr);
}

BOOL CMVPencilTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    const CPTSMVSnap* snap = GetSnapStrategy();
    UINT id = kPencilCursorNoSnap;
    // An inactive snap strategy shows the no-snap cursor whatever its mode.
    if (snap && snap->GetActive())
        id = snap->GetSnapMode() == snapNearestEndNode ? kCursorJoin : kPencilCursorSnap;
    return SetToolCursor(id);
}

// --- Contour dialog --------------------------------------------------------------------------

void CMVPencilTool::OpenDigitContoursDialog(UINT)
{
    // The dialog is created once and kept; later calls only show it again.
    if (!m_pContoursDlg) {
        CLithoscapeDLLState resources;
        auto dialog = std::make_unique<CDigitizeContoursDlg>();
        dialog->SetTool(this, m_pDisplay);
        // On failure the local pointer deletes the dialog and the member stays null, so the next
        // call tries again.
        if (!dialog->Create(CDigitizeContoursDlg::IDD, m_pDisplay ? m_pDisplay->GetWnd() : nullptr))
            return;
        m_pContoursDlg = std::move(dialog);
    }
    m_pContoursDlg->ShowWindow(SW_SHOW);
}

void CMVPencilTool::CloseDigitContoursDialog()
{
    if (!m_pContoursDlg)
        return;
    // The window is destroyed while its object still exists; only then is the object deleted.
    m_pContoursDlg->DestroyWindow();
    m_pContoursDlg.reset();
}

bool CMVPencilTool::IsDigitContoursDialogOpen() const
{
    // A dialog that exists but is hidden does not count as open.
    return m_pContoursDlg && m_pContoursDlg->m_hWnd && m_pContoursDlg->IsWindowVisible();
}

bool CMVPencilTool::DrawingContours() const
{
    const CEntityDesc* desc = GetPencilEntityDesc();
    return desc && desc->GetTypeKey() == kContourType;
}

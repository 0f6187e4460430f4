/*
 * Feeds points read from a tablet into the same press, move and release handling that draws with
 * the pencil, and checks a finished stroke before the pencil's EndDrawing receives it. A tablet
 * message enters through GetDigitizedPoint or OnMoveDigitizeCursor, is transformed to map units,
 * and is passed on with the matching pixel point. ConnectDigitizer has to succeed before
 * EndDrawing checks anything, since the transformations and extents it needs are set up there and
 * guarded by m_bConnected. The two agreed flags outlive a stroke: a Yes holds for later strokes,
 * and the project flag also decides whether the destructor writes extents.
 */
#include "tools/MVDigitTool.h"

#include "display/MapDisplay.h"
#include "frame/Edition.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Menu.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "renderers/DRect.h"
#include "resources/ToolResources.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/penwick/MapPenwickerface.h"
#include "siblings/trelloc/XYZPt.h"
#include "tools/PointToolStrategies.h"

#include <cfloat>
#include <vector>

namespace {

constexpr UINT kCmdEnd = MapMenuCommand::End;
constexpr UINT kCmdClose = MapMenuCommand::Close;
constexpr UINT kCmdQuit = MapMenuCommand::QuitTool;
constexpr UINT kCmdPointMode = 38380;
constexpr UINT kCmdStreamMode = 38381;
constexpr UINT kCmdSampling = 38382;
constexpr UINT kCmdNodeSpacing = MapMenuCommand::NodeSpacingOptions;
constexpr UINT kCmdDeselectAll = MapMenuCommand::DeselectAll;
constexpr UINT kCmdSelectLayers = MapMenuCommand::SelectLayers;
constexpr UINT kCmdAddSelectedWell = 38138;
constexpr UINT kCmdAddNewWell = 38198;

// The cursors: without a tablet, and of the tablet's point and stream modes, with the snap
// strategy active or not.
constexpr UINT kCursorNoDigitizer = 10071;
constexpr UINT kCursorPoint = 10001;
constexpr UINT kCursorStream = 10002;
constexpr UINT kCursorPointSnap = 10003;
constexpr UINT kCursorStreamSnap = 10004;

// Well types the project database can take from the map.
bool IsWellTypeKey(DWORD type)
{
    return type == MakeEntityTypeKey(2000, 200) || type == MakeEntityTypeKey(2000, 3) ||
           type == MakeEntityTypeKey(2000, 4) || type == MakeEntityTypeKey(2000, 10) ||
           type == MakeEntityTypeKey(2000, 20);
}

// Sets up a transformation; the message (with the error's text) when it fails.
bool SetUpTransform(CTTransform& transform, const CTCoordSys& source, const CTCoordSys& target, const char* message)
{
    // Starting from a fresh object keeps the systems and error state of an earlier connection out
    // of this one.
    transform = CTTransform();
    transform.setSourceSystem(source);
    transform.setTargetSystem(target);
    // The error is read only after both systems are set, because it concerns the pair.
    if (transform.getInitError() == 0)
        return true;
    CString text;
    // message serves as the format string, so it must hold exactly one %s.
    text.Format(message, CTErrorMsg::GetMessageText(transform.getInitError()).GetString());
    MessageBox(nullptr, text.GetString(), nullptr, MB_OK);
    return false;
}

} // namespace

CMVDigitTool::CMVDigitTool(CMapDisplay* display) : CMVPencilTool(display)
{
    // Base constructors run first and CMVDrawTool's sets mode None, so the digitizer mode has to
    // be set here to be the one that stays.
    SetDrawToolMode(MVToolMode::Digitizer);
}

CMVDigitTool::~CMVDigitTool()
{
    CMVPencilTool::Cleanup();
    // Growth agreed to during strokes lives only in m_ProjectExtents until this point. Extents
    // that cannot be read back write nothing.
    if (m_bExpandProjectAgreed) {
        double north = 0.0, south = 0.0, east = 0.0, west = 0.0;
        if (m_ProjectExtents.getExtents(north, south, east, west))
            COVProjectInfo::ExpandExtents(north, south, east, west, true);
    }
}

int CMVDigitTool::ConnectDigitizer(CMapPenwickerface* digitizer, const CTCoordSys& mapSystem)
{
    // Cleared before anything can fail, so that each early return leaves EndDrawing on its
    // unchecked path instead of using half-built transformations.
    m_bConnected = false;
    m_pDigitizer = digitizer;
    if (!digitizer)
        return 0;
    if (!SetUpTransform(m_DigitizerToMap, digitizer->GetCoordSys(CMapPenwickerface::kReportedSystem), mapSystem,
                        "Error setting up coordinate tranformation for digitizer to map:\n%s"))
        return 0;
    return ConnectMap(mapSystem);
}

int CMVDigitTool::ConnectMap(const CTCoordSys& mapSystem)
{
    // Cleared here too, and set again only at the end, once every transformation below has been
    // set up.
    m_bConnected = false;
    const CTCoordSys* display = m_pDisplay ? m_pDisplay->GetDisplaySystem() : nullptr;
    // Without a display, or with one that has no system yet, the map's own system stands in for
    // it.
    const CTCoordSys displaySystem = display ? *display : mapSystem;
    const CDRect full = m_pDisplay ? m_pDisplay->GetFullExtent() : CDRect();
    m_MapExtents = CTExtents();
    int result = m_MapExtents.initCoordSystem(displaySystem);
    // The order is north, south, east, west, which is why right comes before left.
    if (result == 0)
        result = m_MapExtents.setExtents(full.Top(), full.Bottom(), full.Right(), full.Left());
    if (result != 0) {
        CString text;
        text.Format("Error setting up map extents tracking for digitizer tool:\n%s",
                    CTErrorMsg::GetMessageText(result).GetString());
        MessageBox(nullptr, text.GetString(), nullptr, MB_OK);
        return 0;
    }
    m_DigitizedExtents = CTExtents();
    m_DigitizedExtents.initCoordSystem(displaySystem);

    const CString aoi = COVProjectInfo::AreaOfInterest();
    // An area named "GLOBAL" or "global" compares equal and switches the check off; any other name
    // that is not empty switches it on.
    m_bAoiActive = !aoi.IsEmpty() && aoi.CompareNoCase("Global") != 0;
    if (m_bAoiActive) {
        m_AoiExtents = COVProjectInfo::ExtentsAoi(COVProjectInfo::kDatabaseSystem);
        if (!SetUpTransform(m_MapToAoi, mapSystem, COVProjectInfo::AoiCoordinateSystem(),
                            "Error setting up coordinate tranformation for map to AOI:\n%s"))
            return 0;
    }
    m_ProjectExtents = COVProjectInfo::ExtentsJr(COVProjectInfo::kDatabaseSystem);
    if (!SetUpTransform(m_MapToDatabase, mapSystem, COVProjectInfo::DatabaseCoordinateSystem(),
                        "Error setting up coordinate tranformation for map to project extents:\n%s"))
        return 0;
    m_bConnected = true;
    return 1;
}

bool CMVDigitTool::IsButtonPressed() const
{
    return m_pDigitizer && m_pDigitizer->IsButtonPressed() != 0;
}

CMVDigitTool::TabletRead CMVDigitTool::ReadDigitizedPoint(UINT parameter, double& x, double& y, int& error) const
{
    double tx = 0.0, ty = 0.0;
    // A nonzero result from the tablet means failure. error is not written on this path, so
    // callers may use it only after NotTransformed.
    if (!m_pDigitizer || m_pDigitizer->GetDigitizedCoordinates(parameter, &tx, &ty) != 0)
        return TabletRead::NotRead;
    double z = 0.0;
    // The tablet gives two coordinates, so height goes in as 0.0 and the transformed height is
    // dropped.
    error = m_DigitizerToMap.forward(tx, ty, 0.0, x, y, z);
    return error == 0 ? TabletRead::Read : TabletRead::NotTransformed;
}

bool CMVDigitTool::OnMapControl(CPoint pixel, POINT& screen) const
{
    CWnd* control = m_pDisplay ? m_pDisplay->GetOcxWnd() : nullptr;
    if (!control)
        return false;
    // screen is filled in even when the answer turns out false. It is compared in screen
    // coordinates because GetWindowRect reports the window that way.
    screen = pixel;
    control->ClientToScreen(&screen);
    RECT window{};
    control->GetWindowRect(&window);
    return PtInRect(&window, screen) != FALSE;
}

int CMVDigitTool::GetDigitizedPoint(UINT parameter)
{
    double x = 0.0, y = 0.0;
    int error = 0;
    // Both failures raise a message box here, while OnMoveDigitizeCursor passes over the same
    // failures in silence.
    switch (ReadDigitizedPoint(parameter, x, y, error)) {
    case TabletRead::NotRead:
        MessageBox(nullptr, "Error retrieving coordinate from digitizer.", nullptr, MB_OK);
        return 0;
    case TabletRead::NotTransformed:
        CTErrorMsg::MsgBox(error);
        return 0;
    case TabletRead::Read:
        break;
    }
    OnDigitizedPoint(x, y);
    return 1;
}

int CMVDigitTool::OnMoveDigitizeCursor(UINT parameter)
{
    double x = 0.0, y = 0.0;
    int error = 0;
    if (!m_pDisplay || ReadDigitizedPoint(parameter, x, y, error) != TabletRead::Read)
        return 0;
    long px = 0, py = 0;
    m_pDisplay->MapToPixel(x, y, px, py);
    const CPoint pixel(px, py);
    POINT screen{};
    if (!OnMapControl(pixel, screen))
        return 0;
    ::SetCursorPos(screen.x, screen.y);
    const CXYZPt mapPoint(x, y, DBL_MAX);
    // The button was let go since the last message, so the press is closed at this point first.
    // The move that follows then counts as plain cursor movement and not as part of the stroke.
    if (GetMouseDown() && !IsButtonPressed())
        HandleLButtonUp(pixel, mapPoint);
    HandleMouseMove(pixel, mapPoint);
    return 1;
}

void CMVDigitTool::OnDigitizedPoint(double x, double y)
{
    if (!m_pDisplay)
        return;
    long px = 0, py = 0;
    m_pDisplay->MapToPixel(x, y, px, py);
    const CPoint pixel(px, py);
    const CXYZPt mapPoint(x, y, DBL_MAX);
    // One reading of the button decides the whole call. When idle, a button that is up gives a
    // press and release at the same point, a single click, while a held button leaves the press
    // open for the points that follow.
    const bool pressed = IsButtonPressed();
    if (!GetMouseDown()) {
        HandleLButtonDown(pixel, mapPoint);
        if (!pressed)
            HandleLButtonUp(pixel, mapPoint);
        return;
    }
    if (!pressed) {
        HandleLButtonUp(pixel, mapPoint);
        return;
    }
    // Only moves are tested against the control. A press or release outside it has been handled
    // above, so a stroke can still be ended there.
    POINT screen{};
    if (!OnMapControl(pixel, screen))
        return;
    HandleMouseMove(pixel, mapPoint);
    ::SetCursorPos(screen.x, screen.y);
}

int CMVDigitTool::OnFinishDigitizeObject()
{
    if (!DrawInProgress())
        TerminateMode(2, CPoint(0, 0));
    else
        EndDrawing(CPoint(0, 0), GetObjectType() == 2);
    return 1;
}

void CMVDigitTool::Init()
{
    CMVPencilTool::Init();
    // The pencil has finished its reset by now, so the tablet hears of it only when the tool is
    // ready for a new stroke.
    if (m_pDigitizer)
        m_pDigitizer->NotifyToolReset();
}

void CMVDigitTool::TerminateMode(int mode, CPoint point)
{
    // Only mode 2 is announced to the tablet. Escape, as handled in CMVDrawTool::OnKeyDown, passes
    // 0 and so sends no quit notice from here.
    if (mode == 2 && m_pDigitizer)
        m_pDigitizer->NotifyToolQuit(0);
    CMVPencilTool::TerminateMode(mode, point);
}

void CMVDigitTool::HandleLButtonDown(CPoint point, CXYZPt mapPoint)
{
    PencilDown(point, mapPoint, true);
}

void CMVDigitTool::HandleMouseMove(CPoint point, CXYZPt mapPoint)
{
    PencilMove(point, mapPoint, true);
}

void CMVDigitTool::HandleLButtonUp(CPoint point, CXYZPt mapPoint)
{
    PencilUp(point, mapPoint);
}

void CMVDigitTool::OnMouseMove(UINT flags, CPoint point, CPoint second)
{
    // Setting the screen cursor makes Windows report a mouse move as well. While the tablet button
    // is held that report is dropped, because the tablet handlers pass the position to
    // HandleMouseMove themselves and it would otherwise count twice.
    if (m_pDigitizer && IsButtonPressed())
        return;
    CMVPencilTool::OnMouseMove(flags, point, second);
}

void CMVDigitTool::RefuseStroke(const CString& message, UINT type)
{
    MessageBox(nullptr, message.GetString(), nullptr, type);
    if (m_pDisplay)
        m_pDisplay->RefreshTrackLayer(true);
    // Discards the refused stroke by resetting the pencil and telling the tablet; EndDrawing
    // returns right after, so the pencil's own EndDrawing is not reached.
    Init();
}

// Works in three stages: transform and check all nodes, ask about and record growth, then let the
// pencil finish and send the new extents to the display. The first stage may return early; the
// second never refuses a stroke, since a No only leaves the extents as they are.
void CMVDigitTool::EndDrawing(CPoint point, int close)
{
    if (!m_bConnected) {
        CMVPencilTool::EndDrawing(point, close);
        return;
    }
    // Every refusal comes first, so that a refused stroke has asked nothing and grown nothing.
    std::vector<XYZPt> inDatabase;
    inDatabase.reserve(static_cast<size_t>(m_Points.GetSize()));
    for (int i = 0; i < m_Points.GetSize(); ++i) {
        const XYZPt& node = m_Points.GetAt(i);
        double tx = 0.0, ty = 0.0, tz = 0.0;
        if (m_bAoiActive) {
            const int result = m_MapToAoi.forward(node.x, node.y, 0.0, tx, ty, tz);
            if (result != 0) {
                CString text;
                text.Format("Error testing point for AOI extents:\n%s\nThe object will not be saved to the layer.",
                            CTErrorMsg::GetMessageText(result).GetString());
                RefuseStroke(text, MB_OK);
                return;
            }
            if (!m_AoiExtents.isWithin(tx, ty)) {
                RefuseStroke("The digitized object extends beyond the active AOI extents and cannot be saved to "
                             "the layer.\nTo digitize objects beyond the AOI, the layer should be part of the "
                             "\"Global\" AOI.",
                             MB_ICONEXCLAMATION);
                return;
            }
        }
        const int result = m_MapToDatabase.forward(node.x, node.y, 0.0, tx, ty, tz);
        if (result != 0) {
            CString text;
            text.Format("Error testing point for project extents:\n%s\nThe object will not be saved to the layer.",
                        CTErrorMsg::GetMessageText(result).GetString());
            RefuseStroke(text, MB_OK);
            return;
        }
        // Any failure has returned by now, so this list stays in step with m_Points and index i
        // means the same node in both.
        inDatabase.push_back(XYZPt{tx, ty, 0.0});
    }

    // These two limit the questions to one each per stroke. If nodes 2 and 4 of five lie outside
    // the map and the user answers No at node 2, askMap is false at node 4 and nothing more is
    // asked. After a Yes the agreed flag suppresses the question in later strokes as well.
    bool askMap = true;
    bool askProject = true;
    bool expandMap = false;
    for (int i = 0; i < m_Points.GetSize(); ++i) {
        const XYZPt& node = m_Points.GetAt(i);
        // Takes in every node, inside the map or not, and keeps them until an expansion resets it.
        m_DigitizedExtents.growByPoint(node.x, node.y);
        if (!m_MapExtents.isWithin(node.x, node.y)) {
            if (askMap && !m_bExpandMapAgreed &&
                MessageBox(nullptr,
                           "Expand the map extents to include digitized objects that fall outside of the current "
                           "map extents?",
                           nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES)
                m_bExpandMapAgreed = true;
            if (m_bExpandMapAgreed)
                expandMap = true;
            askMap = false;
        }
        const XYZPt& db = inDatabase[static_cast<size_t>(i)];
        if (!m_ProjectExtents.isWithin(db.x, db.y)) {
            if (askProject && !m_bExpandProjectAgreed &&
                MessageBox(nullptr,
                           "Expand the project extents to include digitized objects that fall outside of the "
                           "current project extents?",
                           nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES)
                m_bExpandProjectAgreed = true;
            // Grows at once, so later nodes are tested against the larger area: with an east edge
            // of 100, a node at 120 moves the edge to 120 and a following node at 110 is already
            // inside.
            if (m_bExpandProjectAgreed)
                m_ProjectExtents.growByPoint(db.x, db.y);
            askProject = false;
        }
    }

    CMVPencilTool::EndDrawing(point, close);

    if (!expandMap || !m_pDisplay)
        return;
    // The visible extent is read before the display is told to expand, so that it is the view the
    // stroke was drawn in.
    const CDRect current = m_pDisplay->GetCurExtent();
    double top = 0.0, bottom = 0.0, right = 0.0, left = 0.0;
    if (m_DigitizedExtents.getExtents(top, bottom, right, left)) {
        // Two opposite corners are enough to take in the whole box: for left 10, right 30, top 50
        // and bottom 20 they are (10, 50) and (30, 20).
        m_MapExtents.growByPoint(left, top);
        m_MapExtents.growByPoint(right, bottom);
    }
    m_pDisplay->SendExpandMapExtents(m_MapExtents);
    // The current view is added only after m_MapExtents has been grown and sent, so it widens the
    // digitized extents but not the map's.
    m_DigitizedExtents.growByPoint(current.Left(), current.Top());
    m_DigitizedExtents.growByPoint(current.Right(), current.Bottom());
    m_pDisplay->SendDigitizedExtents(m_DigitizedExtents);
    m_DigitizedExtents.reset();
}

bool CMVDigitTool::OkayToAddWellToDB() const
{
    const CEntities* selected = m_pDisplay ? m_pDisplay->GetSelectedEntities() : nullptr;
    const bool allowed = COVProjectInfo::AllowedToAddWell();
    // Exactly one entity must be selected; none, several or a null entry all give false before the
    // type is looked at.
    if (!selected || selected->GetCount() != 1 || !selected->GetAt(0))
        return false;
    return allowed && IsWellTypeKey(selected->GetAt(0)->GetTypeKey());
}

void CMVDigitTool::PointEntityCreated()
{
    // Judges by the display's selection, so a new point counts only if it is the one selected
    // entity.
    if (OkayToAddWellToDB() && m_pDisplay)
        m_pDisplay->SendAddWellCommand();
}

void CMVDigitTool::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint second)
{
    CLithoscapeDLLState resources;
    CMenu menu;
    // Calls the base tool's version directly, so this menu starts from the default one without
    // anything the pencil's override might add.
    CMVDrawTool::OnContextMenu(view, &menu, point, second);
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    const bool earlier = Edition::IsEarlier();
    // Each insertion goes directly before Deselect All, so the items appear in the order they are
    // written here.
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kCmdEnd, "End");
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kCmdClose, "Close");
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kCmdQuit, "Quit Digitize Tool");
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_SEPARATOR);
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kCmdPointMode, "Point Mode");
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kCmdStreamMode, "Stream Mode");
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kCmdSampling, "Sampling Options...");
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_SEPARATOR);
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_STRING, kCmdNodeSpacing,
                      earlier ? "Sampling Radius" : "Node Spacing Options...");
    popup->InsertMenu(kCmdDeselectAll, MF_BYCOMMAND | MF_SEPARATOR);
    GrayEndAndClose(*popup);
    // Without a tablet neither mode is checked.
    if (m_pDigitizer)
        popup->CheckMenuItem(m_pDigitizer->IsPointMode() ? kCmdPointMode : kCmdStreamMode,
                             MF_BYCOMMAND | MF_CHECKED);
    if (earlier) {
        popup->InsertMenu(kCmdSelectLayers, MF_BYCOMMAND | MF_STRING, kCmdAddNewWell, "Add Well to Database...");
    } else {
        // The item for the selected well appears only when the selection qualifies, while adding a
        // new well is always offered.
        if (OkayToAddWellToDB())
            popup->InsertMenu(kCmdSelectLayers, MF_BYCOMMAND | MF_STRING, kCmdAddSelectedWell,
                              "Add Selected Well to Database...");
        popup->InsertMenu(kCmdSelectLayers, MF_BYCOMMAND | MF_STRING, kCmdAddNewWell, "Add New Well to Database...");
    }
    popup->InsertMenu(kCmdSelectLayers, MF_BYCOMMAND | MF_SEPARATOR);
    if (view)
        view->ClientToScreen(&point);
    // The call returns once the menu is closed, so the local menu lives as long as it is shown.
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, m_pDisplay ? m_pDisplay->GetWnd() : nullptr);
}

BOOL CMVDigitTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    UINT cursor = kCursorNoDigitizer;
    if (m_pDigitizer) {
        const CPTSMVSnap* snap = GetSnapStrategy();
        const bool snapping = snap && snap->GetActive();
        if (m_pDigitizer->IsPointMode())
            cursor = snapping ? kCursorPointSnap : kCursorPoint;
        else
            cursor = snapping ? kCursorStreamSnap : kCursorStream;
    }
    // Recorded before loading, so GetCursorId gives the choice even if the resource fails to load.
    m_nCursorId = static_cast<int>(cursor);
    // Loads anew on each call because the choice changes with the tablet mode and snapping;
    // SetKeptCursor would hold on to the first cursor loaded.
    return SetToolCursor(cursor);
}

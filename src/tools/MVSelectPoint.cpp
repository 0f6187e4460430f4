/*
 * Hands one picked map point to an automation client and then ends the tool. The constructor sets
 * the mode, registers the point strategies and resets the pick state; mouse moves then feed the
 * snap strategy, which the cursor, the snap sprite and the click consult too. A left click
 * converts the pixel to map coordinates, prefers a snapped point and calls the client by method
 * name. SetCallback has to come before the click: without a client the delivery fails and the
 * error dialog opens instead.
 */
#include "tools/MVSelectPoint.h"

#include "display/MapDisplay.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/com/Bstr.h"
#include "platform/mfc/Exception.h"
#include "platform/win/Menu.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "siblings/trelloc/XYZPt.h"
#include "tools/PointToolStrategies.h"
#include "tools/RegistrationPtErrorDlg.h"

#include <cfloat>
#include <exception>
#include <iterator>
#include <string>

namespace {

constexpr UINT kCursorNoSnap = 10001;
constexpr UINT kCursorSnap = 10003;

// Menu 10019: the snap menu, the quit command, zooms and the layer commands.
void BuildSelectPointMenu(CMenu& menu)
{
    // The order of items matters: OnContextMenu reaches this popup, and the snap menu inside it,
    // through GetSubMenu(0), so both must stay at position 0.
    HMENU popup = ::CreatePopupMenu();
    HMENU snap = ::CreatePopupMenu();
    ::AppendMenu(snap, MF_STRING, 38189, "Snap Target...\tCtrl+Shift+T");
    ::AppendMenu(snap, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(snap, MF_STRING, 38191, "Snap Off\tCtrl+Shift+O");
    ::AppendMenu(snap, MF_STRING, 38192, "Snap to Node\tCtrl+Shift+N");
    ::AppendMenu(snap, MF_STRING, 38193, "Snap to Line\tCtrl+Shift+L");
    ::AppendMenu(snap, MF_STRING, 38194, "Join to Endpoint\tCtrl+Shift+J");
    ::AppendMenu(snap, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(snap, MF_STRING, 38190, "Set Snap Radius");
    ::AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(snap), "Snap");
    ::AppendMenu(popup, MF_STRING, 38169, "Quit Select Digitizer Registration Point");
    ::AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(popup, MF_STRING, 38066, "Zoom In");
    ::AppendMenu(popup, MF_STRING, 38068, "Zoom Out");
    ::AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(popup, MF_STRING, 38088, "Select Layers...");
    ::AppendMenu(popup, MF_STRING, 38113, "Edit Layer Display Attributes...");
    // A submenu appended with MF_POPUP is destroyed with its parent menu, so neither handle is
    // freed here.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "SelectPoint");
}

void RegisterMenu()
{
    // The initializer of a local static runs once, so the constructor and OnContextMenu can both
    // call this function.
    static const bool registered = [] {
        RegisterMenuResource(CMVSelectPoint::IDR_MENU, BuildSelectPointMenu);
        return true;
    }();
    (void)registered;
}

} // namespace

CMVSelectPoint::CMVSelectPoint(CMapDisplay* display) : CMVPencilTool(display)
{
    CLithoscapeDLLState resources;
    RegisterMenu();
    SetDrawToolMode(MVToolMode::SelectPoint);
    if (m_pDisplay)
        m_pDisplay->DeselectAll(false);
    RegisterStrategyInterest(MVStrategyInterest::SelectPoint,
                             static_cast<int>(std::size(MVStrategyInterest::SelectPoint)));
    m_pFirstEntity.reset();
    m_pSecondEntity.reset();
    CMVSelectPoint::Init();
    if (IsRegistrationPointHintWanted())
        ShowRegistrationPointHint();
}

CMVSelectPoint::~CMVSelectPoint()
{
    CMVPencilTool::Cleanup();
    m_Callback.ReleaseDispatch();
}

void CMVSelectPoint::SetCallback(IDispatch* callback)
{
    // The driver releases what is attached (TRUE), so it needs a reference besides the caller's.
    // Adding it first matters when the same interface is set again: a count of 1 goes to 2 and
    // back to 1, not to 0.
    if (callback)
        callback->AddRef();
    m_Callback.AttachDispatch(callback, TRUE);
}

void CMVSelectPoint::Init()
{
    if (CPTSMVSnap* snap = GetSnapStrategy())
        snap->SetAnchorPoint(CPoint(-1, -1));
    m_nFirstIndex = -1;
    m_nSecondIndex = -1;
    m_bStartedOnEntity = false;
}

bool CMVSelectPoint::InvokeOnSelectPoint(double x, double y)
{
    IDispatch* client = m_Callback.m_lpDispatch;
    if (!client)
        return false;
    std::u16string name = Utf8ToUtf16("OnSelectPoint");
    LPOLESTR names[] = {name.data()};
    DISPID dispid = 0;
    if (FAILED(client->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid)))
        return false;
    try {
        // The two VTS_R8 literals join into one parameter description, which must match x and y in
        // number and type.
        m_Callback.InvokeHelper<void>(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_R8 VTS_R8, x, y);
        return true;
    } catch (CException* e) {
        // MFC exceptions arrive as pointers and are freed with Delete. The user sees this report
        // first and then the caller's error dialog, since control falls through to return false.
        e->ReportError();
        e->Delete();
    } catch (const std::exception&) {
    } catch (...) {
    }
    return false;
}

void CMVSelectPoint::OnLButtonDown(UINT, CPoint point, CPoint)
{
    if (!m_pDisplay)
        return;
    if (!DrawInProgress())
        m_pDisplay->DeselectAll(false);
    SetMouseDown(TRUE);
    CXYZPt mapPoint = MapPointOf(point);
    if (CPTSMVSnap* snap = GetSnapStrategy(); snap && snap->GetActive()) {
        // The status has to be computed before it is read. Without a snap, mapPoint keeps the
        // plain conversion of the clicked pixel.
        snap->CalcCurrentPointStatus(0);
        if (snap->StatusHasAll(PTSStatus::Snapped))
            snap->GetCurrentMapPoint(mapPoint);
        m_pDisplay->HideSnapSprite();
    }
    if (!InvokeOnSelectPoint(mapPoint.x, mapPoint.y)) {
        CLithoscapeDLLState resources;
        CRegistrationPtErrorDlg dialog;
        dialog.SetPoint(m_pDisplay->GetDisplaySystem(), mapPoint.x, mapPoint.y);
        dialog.DoModal();
    }
    // Reached after a delivery and after the error dialog alike, so one click ends the tool in
    // both cases.
    TerminateMode(2, CPoint(0, 0));
}

void CMVSelectPoint::OnMouseMove(UINT, CPoint point, CPoint)
{
    CPTSMVSnap* snap = GetSnapStrategy();
    if (!snap || !snap->GetActive() || !m_pDisplay)
        return;
    // The strategy needs the new position before its status is computed. While the button is down
    // the sprite stays hidden, even over a snapped point.
    snap->DoMovement(point);
    snap->CalcCurrentPointStatus(0);
    if (snap->StatusHasAll(PTSStatus::Snapped) && !GetMouseDown()) {
        POINT at = snap->GetStatusPoint();
        m_pDisplay->MoveSnapSpriteTo(&at);
    } else {
        m_pDisplay->HideSnapSprite();
    }
}

BOOL CMVSelectPoint::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    const CPTSMVSnap* snap = GetSnapStrategy();
    return SetToolCursor(snap && snap->GetActive() ? kCursorSnap : kCursorNoSnap);
}

void CMVSelectPoint::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint)
{
    CLithoscapeDLLState resources;
    RegisterMenu();
    CMenu menu;
    if (!menu.LoadMenu(IDR_MENU))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    CMapDisplay::SendInitMenuPopup(popup->GetSafeHmenu());
    if (CMenu* snap = popup->GetSubMenu(0))
        CMapDisplay::SendInitMenuPopup(snap->GetSafeHmenu());
    // TrackPopupMenu takes screen coordinates; without a view the point is used as it came.
    if (view)
        view->ClientToScreen(&point);
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, m_pDisplay ? m_pDisplay->GetWnd() : nullptr);
}

/*
 * Shows a small text window once the mouse has rested over the map. DoMovement records each cursor
 * point and starts the tip window's timer; OnTimer polls the real cursor and counts the ticks it
 * stays at that point. When the delay is reached, SearchEntities walks the layers for a text, and
 * ShowTip measures, places and shows it. The recorded point and the tick count live in the window
 * but are shared by both classes. SetParentWnd has to succeed first, since without a window the
 * timer does not start.
 */
#include "tools/MapTip.h"

#include "display/MapDisplay.h"
#include "formats/ArcObjectsSheet.h"
#include "formats/ArcObjectsView.h"
#include "frame/LithoscapeDLLState.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/ObjectGroupData.h"
#include "layerdocs/VisibilityMap.h"
#include "platform/win/Menu.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/plenair/MPTextControl.h"
#include "siblings/trelloc/XYZPt.h"
#include "tools/SearchTargets.h"

#include <algorithm>

namespace {

// The tip window's creation: control id, first rectangle and the string naming its face.
constexpr UINT kTipWindowId = 1234;
constexpr UINT kTipFaceString = 10056;
// Pixels around the text, and around the point where the tip was raised.
constexpr int kTextMargin = 3;
constexpr int kTipRectHalf = 10;
// The tip opens this far below the cursor, or this far above it near the bottom edge.
constexpr int kBelowCursor = 20;
constexpr int kAboveCursor = 10;
// The search distance in pixels.
constexpr UINT kSearchPixels = 6;

constexpr DWORD kArcGISGroupType = MakeEntityTypeKey(10, 105);
// Grid nodes take the tip text of their grid's description.
constexpr DWORD kGridNodeKey = MakeEntityTypeKey(20, 310);
constexpr DWORD kGrid = MakeEntityTypeKey(20, 400);

bool SamePoint(const POINT& a, const POINT& b)
{
    return a.x == b.x && a.y == b.y;
}

} // namespace

// ---------------------------------------------------------------------------
// CMapTipPopupWnd
// ---------------------------------------------------------------------------
CMapTipPopupWnd::~CMapTipPopupWnd()
{
    // Destroyed here, while the object is still a CMapTipPopupWnd, so messages sent during
    // destruction meet intact members.
    if (GetSafeHwnd())
        DestroyWindow();
}

void CMapTipPopupWnd::Hide()
{
    if (GetSafeHwnd())
        ShowWindow(SW_HIDE);
    // Set even when no window exists, because IsMapTipOn is answered from this flag and not from
    // the window.
    m_bHidden = true;
}

int CMapTipPopupWnd::OnCreate()
{
    CString face;
    {
        CLithoscapeDLLState resources;
        face.LoadString(kTipFaceString);
    }
    m_pFont = std::make_unique<CFont>();
    // The negative height asks for characters 10 units high, without the internal leading a
    // positive cell height would include.
    m_pFont->CreateFont(-10, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, face);
    return 0;
}

void CMapTipPopupWnd::SetTipText(const CString& text)
{
    // Cleared before the test for empty text, so ShowNearCursor finds no old lines and hides the
    // window as well.
    m_Lines.RemoveAll();
    if (text.IsEmpty()) {
        Hide();
        return;
    }
    CClientDC dc(this);
    // Measuring uses the font that OnPaint draws with; a change to one needs the same change in
    // the other, or the text will not fit the window.
    CFont* oldFont = m_pFont ? dc.SelectObject(m_pFont.get()) : nullptr;
    m_nWidth = 0;
    m_nHeight = 0;
    // Heights add up while the width is that of the widest line. Lines of 40 by 12 and 60 by 12
    // pixels give 60 by 24, and 66 by 30 once the margins are added.
    const auto addLine = [&](const CString& line) {
        m_Lines.Add(line);
        const CSize size = dc.GetTextExtent(line);
        m_nHeight += size.cy;
        m_nWidth = std::max<int>(m_nWidth, size.cx);
    };
    CString rest = text;
    // "A\nB" gives two lines, and "A\n\nB" keeps the empty one between them. "A\n\n" gives just
    // "A": the first feed ends that line and the second is left alone. A text of one line feed
    // gives no lines, so the tip is hidden.
    for (int feed = rest.Find('\n'); feed >= 0; feed = rest.Find('\n')) {
        if (feed == 0 && rest.GetLength() < 2) {
            // A lone line feed at the end adds no line.
            rest.Empty();
            break;
        }
        addLine(rest.Left(feed));
        rest = rest.Mid(feed + 1);
    }
    if (!rest.IsEmpty())
        addLine(rest);
    if (oldFont)
        dc.SelectObject(oldFont);
    m_nWidth += 2 * kTextMargin;
    m_nHeight += 2 * kTextMargin;
}

void CMapTipPopupWnd::ShowNearCursor()
{
    if (m_Lines.IsEmpty() || !GetSafeHwnd() || !m_pParentWnd) {
        Hide();
        return;
    }
    CRect client;
    m_pParentWnd->GetClientRect(&client);
    // Positions are client pixels of the parent, as the tip is its child window. In a client area
    // of 800 by 600, a tip of 66 by 30 for the point (780, 580) would reach 846 and 630, so it
    // opens at left 714 and top 540.
    int left = m_ptLast.x;
    if (m_ptLast.x + m_nWidth > client.right)
        left -= m_nWidth;
    int top = m_ptLast.y + kBelowCursor;
    if (m_ptLast.y + m_nHeight + kBelowCursor > client.bottom)
        top = m_ptLast.y - m_nHeight - kAboveCursor;
    SetWindowPos(&wndTop, left, top, m_nWidth, m_nHeight, SWP_SHOWWINDOW);
    // A new text may need the same size and place as the old one, and then the move alone would
    // not cause a repaint.
    Invalidate();
    m_bHidden = false;
}

void CMapTipPopupWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, m_crBackground);
    CFont* oldFont = m_pFont ? dc.SelectObject(m_pFont.get()) : nullptr;
    CGdiObject* oldPen = dc.SelectStockObject(BLACK_PEN);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    // The same margin and line heights as in SetTipText, so the lines fill exactly the height
    // measured there.
    int y = kTextMargin;
    for (INT_PTR i = 0; i < m_Lines.GetSize(); ++i) {
        const CString& line = m_Lines[i];
        dc.TextOut(kTextMargin, y, line);
        y += dc.GetTextExtent(line).cy;
    }
    if (oldPen)
        dc.SelectObject(oldPen);
    if (oldFont)
        dc.SelectObject(oldFont);
}

void CMapTipPopupWnd::OnTimer(UINT_PTR)
{
    // A search that pumps messages must not see this handler again.
    if (m_bTimerBusy || !m_pOwner)
        return;
    m_bTimerBusy = true;
    CPoint cursor;
    ::GetCursorPos(&cursor);
    CRect client;
    if (m_pParentWnd) {
        // Brings the screen position into the coordinates of m_ptLast; the comparison below
        // depends on it.
        m_pParentWnd->ScreenToClient(&cursor);
        m_pParentWnd->GetClientRect(&client);
    }
    // The mouse has left the parent, so polling stops until DoMovement starts it again.
    if (!m_pParentWnd || !client.PtInRect(cursor)) {
        m_pOwner->DisableTimer();
        m_bTimerBusy = false;
        return;
    }
    if (SamePoint(cursor, m_ptLast)) {
        // The count is raised before the test, so a delay of 75 fires on the 75th tick. Windows
        // lengthens the 1 ms period to at least 10 ms, which makes that a rest of 750 ms or more.
        if (++m_nTicks >= m_pOwner->GetDelay()) {
            // Timer and busy flag are settled before the search, so nothing is left to do here
            // after it and one rest raises one search.
            m_pOwner->DisableTimer();
            m_bTimerBusy = false;
            m_pOwner->SearchEntities();
            return;
        }
    } else {
        // The recorded point is left alone here; counting resumes when the cursor is back on it or
        // DoMovement records a new one.
        m_nTicks = 0;
    }
    m_bTimerBusy = false;
}

// ---------------------------------------------------------------------------
// CPTSMVMapTip
// ---------------------------------------------------------------------------
CPTSMVMapTip::CPTSMVMapTip(CMapDisplay* display) : CPTSMVUnSelEntity(display, PTSType::MapTip, 8)
{
    SetActive(true);
    m_TipWnd.SetOwner(this);
}

CPTSMVMapTip::~CPTSMVMapTip()
{
    // Runs while m_TipWnd still exists, as members are destroyed after this body.
    DisableTimer();
}

void CPTSMVMapTip::SetParentWnd(CWnd* parent)
{
    if (m_bWindowCreated || !parent || !parent->GetSafeHwnd())
        return;
    m_TipWnd.SetParentWnd(parent);
    // Created without WS_VISIBLE, and with a provisional size that ShowNearCursor replaces. If
    // creation fails the flag stays false, so a later call tries again.
    m_bWindowCreated =
        m_TipWnd.Create(nullptr, "", WS_CHILD | WS_BORDER, CRect(0, 0, 50, 25), parent, kTipWindowId) != FALSE;
}

void CPTSMVMapTip::EnableTimer()
{
    // A running timer is left as it is, because DoMovement calls this on each move and must not
    // restart it.
    if (!m_bTimerOff || !m_TipWnd.GetSafeHwnd())
        return;
    m_TipWnd.SetTickCount(0);
    m_nTimerId = m_TipWnd.SetTimer(kTimerId, kTimerPeriod);
    m_bTimerOff = false;
}

void CPTSMVMapTip::DisableTimer()
{
    if (m_bTimerOff)
        return;
    if (m_TipWnd.GetSafeHwnd())
        m_TipWnd.KillTimer(m_nTimerId);
    m_TipWnd.SetTickCount(0);
    m_bTimerOff = true;
}

void CPTSMVMapTip::DoMovement(const CPoint& point)
{
    SetCurrentPoint(point);
    if (!GetDisplay() || !GetDisplay()->IsMapTipsOn()) {
        if (IsMapTipOn())
            m_TipWnd.Hide();
        DisableTimer();
        return;
    }
    // Small movements within the rectangle around the raising point leave the tip standing.
    if (IsMapTipOn() && !CRect(m_TipRect).PtInRect(point))
        m_TipWnd.Hide();
    // A move, even of one pixel, starts the dwell again: the mouse message may come before any
    // tick of the timer has seen the cursor away from the point recorded.
    if (!SamePoint(point, m_TipWnd.GetLastPoint()))
        m_TipWnd.SetTickCount(0);
    // Stored after the comparison above, which would otherwise always find equal points, and
    // before the timer starts counting against it.
    m_TipWnd.SetLastPoint(point);
    EnableTimer();
}

void CPTSMVMapTip::SearchEntities()
{
    CMapDisplay* display = GetDisplay();
    if (!display || display->IsMovingObject())
        return;
    // An open text box holds the user's attention: no tip over it.
    if (const CMPTextControl* text = display->GetTextControl(); text && text->IsVisible())
        return;

    const CPoint at = m_TipWnd.GetLastPoint();
    double x = 0.0, y = 0.0;
    if (!display->PixelToMap(at.x, at.y, x, y))
        return;
    const double distance = display->PixelToMapLength(kSearchPixels);
    const CVisibilityMap* visibility = display->GetLayerVisibilityMap();

    // Layers are tried in the display's order, and the first one that yields a result ends the
    // search, even if a later layer has something nearer.
    for (POSITION pos = display->GetFirstLayer(); pos;) {
        CLyrDoc* layer = display->GetNextLayer(pos);
        if (!layer)
            continue;
        const CString name = layer->GetLayerName();
        // Without a visibility map every layer counts as shown.
        if (visibility && !visibility->GetVisible(name))
            continue;
        const CObjectGroupDataList& groups = layer->GetAttributes().GetObjectGroups();

        // A layer with an ArcGIS group is answered by the view alone and skips the entity search
        // below. Its layer filter applies just in current-only mode, and an empty text moves on to
        // the next layer.
        if (CObjectGroupData* arcgis = groups.FindObjectGroup(kArcGISGroupType)) {
            auto* sheet = dynamic_cast<CArcObjectsSheet*>(arcgis->GetSheet());
            if (!sheet)
                continue;
            if (display->IsMapTipsCurrentOnly() && !display->IsMapTipsLayerOk(name))
                continue;
            CArcObjectsLayer* arcLayer = sheet->GetArcObjectsLayer();
            CArcObjectsView& view = CArcObjectsView::Instance();
            if (!arcLayer || !view.GetLayerMapTips(*arcLayer))
                continue;
            const CString text = view.GetLayerMapTipText(*arcLayer, x, y, distance);
            if (!text.IsEmpty()) {
                ShowTip(text);
                return;
            }
            continue;
        }

        if (!display->IsMapTipsLayerOk(name))
            continue;
        CSearchEntities found;
        tagDPNT2D point{x, y};
        // Hits from all tip-enabled groups of the layer are gathered first, so the nearest is
        // chosen across types.
        for (POSITION g = groups.GetHeadPosition(); g;) {
            const CObjectGroupData* group = groups.GetNext(g);
            const CEntityDesc* desc = group ? group->GetEntityDesc() : nullptr;
            if (!desc || !desc->IsMapTipOn())
                continue;
            layer->SearchByDistanceByEntityID(desc->GetTypeKey(), found, &point, 1, distance, nullptr);
        }
        // The limit is passed squared: with 2 map units to a pixel the distance is 12 and the
        // limit 144.
        found.MoveNearestToHead(CXYZPt(x, y, 0.0), distance * distance, display);
        if (found.IsEmpty())
            continue;
        const CEntity* nearest = found.GetAt(0);
        DWORD type = nearest->GetTypeKey();
        if (type == kGridNodeKey)
            type = kGrid;
        // An entity with an empty text still ends the search, and ShowTip then hides the tip.
        ShowTip(nearest->GetMapTipText(layer->GetConstEntityDesc(type), 0, 0, 0));
        return;
    }
}

void CPTSMVMapTip::ShowTip(const CString& text)
{
    const CPoint at = m_TipWnd.GetLastPoint();
    // For a point at (100, 100) this spans 90 to 110. PtInRect leaves out the right and bottom
    // edges, so 109 is inside and 110 is not.
    m_TipRect = RECT{at.x - kTipRectHalf, at.y - kTipRectHalf, at.x + kTipRectHalf, at.y + kTipRectHalf};
    // The text comes first, since ShowNearCursor places the window by the size measured here.
    m_TipWnd.SetTipText(text);
    m_TipWnd.ShowNearCursor();
}

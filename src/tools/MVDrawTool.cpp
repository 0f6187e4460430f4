#include "tools/MVDrawTool.h"

#include "display/MapDisplay.h"
#include "display/MapMessages.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Menu.h"
#include "platform/win/Messages.h"
#include "platform/win/ModuleState.h"
#include "platform/win/Window.h"
#include "sheets/SheetTypes.h"
#include "tools/PointToolStrategies.h"

namespace {

// The framework's "clear" command, which the host answers by deleting the selection.
constexpr WPARAM kClearCommand = 0xE120;

} // namespace

// ---------------------------------------------------------------------------
// CMVDrawTool
// ---------------------------------------------------------------------------
CMVDrawTool::CMVDrawTool(CMapDisplay* display) : m_pDisplay(display)
{
    SetDrawToolMode(MVToolMode::None);
    SetStrategiesList(display ? &display->GetPTSListManager() : nullptr);
    RegisterStrategyInterest(nullptr, 0);
}

CMVDrawTool::~CMVDrawTool() = default;

void CMVDrawTool::OnKeyDown(UINT key, UINT, UINT)
{
    CWnd* host = m_pDisplay ? m_pDisplay->GetWnd() : nullptr;
    switch (key) {
    case VK_ESCAPE:
        TerminateMode(0, CPoint(0, 0));
        break;
    case VK_DELETE:
        if (m_pDisplay && m_pDisplay->IsAnySelected() && host && host->GetSafeHwnd())
            host->SendMessage(WM_COMMAND, kClearCommand, 0);
        break;
    case VK_ADD:
    case VK_SUBTRACT: {
        if (!m_pDisplay)
            break;
        POINT cursor{};
        ::GetCursorPos(&cursor);
        if (host && host->GetSafeHwnd())
            host->ScreenToClient(&cursor);
        if (key == VK_ADD)
            m_pDisplay->ZoomIncrementally(CPoint(cursor.x, cursor.y), 1);
        else
            m_pDisplay->ZoomDecrementally(CPoint(cursor.x, cursor.y), 1);
        break;
    }
    default:
        break;
    }
}

void CMVDrawTool::OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second)
{
    CMVDrawToolMenu::LoadDefaultMenu(m_pDisplay, view, menu, point, second);
}

void CMVDrawTool::TerminateMode(int, CPoint)
{
    CWnd* host = m_pDisplay ? m_pDisplay->GetWnd() : nullptr;
    if (host && host->GetSafeHwnd())
        host->SendMessage(WM_MAP_TOOL_TERMINATED, 0, 0);
}

double CMVDrawTool::GetCurrentAngle() const
{
    auto* angle = dynamic_cast<CPTSMVAngle*>(GetPTStrategy(PTSType::Angle));
    if (!angle)
        return 0.0;
    angle->CalcCurrentPointStatus(0);
    return angle->GetAngle();
}

double CMVDrawTool::GetCurrentDistance() const
{
    auto* distance = dynamic_cast<CPTSMVDistance*>(GetPTStrategy(PTSType::Distance));
    if (!distance)
        return 0.0;
    distance->CalcCurrentPointStatus(0);
    return distance->GetDistance();
}

double CMVDrawTool::GetCurrentCumulativeDistance() const
{
    auto* cumulative = dynamic_cast<CPTSMVCumulative*>(GetPTStrategy(PTSType::Cumulative));
    if (!cumulative)
        return 0.0;
    cumulative->CalcCurrentPointStatus(0);
    return cumulative->GetCumDistance();
}

void CMVDrawTool::GetCurrentOffsets(tagDPNT2D* out) const
{
    if (auto* offsets = dynamic_cast<CPTSMVOffsets*>(GetPTStrategy(PTSType::Offsets)); offsets && out)
        offsets->GetCurrentPointOffsets(out);
}

BOOL CMVDrawTool::SetToolCursor(UINT resourceId)
{
    CLithoscapeDLLState resources;
    m_hCursor = ::LoadCursor(AfxGetResourceHandle(), resourceId);
    ::SetCursor(m_hCursor);
    return TRUE;
}

BOOL CMVDrawTool::SetKeptCursor(UINT resourceId)
{
    CLithoscapeDLLState resources;
    if (!m_hCursor)
        m_hCursor = ::LoadCursor(AfxGetResourceHandle(), resourceId);
    ::SetCursor(m_hCursor);
    return TRUE;
}

// ---------------------------------------------------------------------------
// CMVDrawToolMenu
// ---------------------------------------------------------------------------
void CMVDrawToolMenu::LoadDefaultMenu(CMapDisplay*, CWnd*, CMenu*, CPoint, CPoint)
{
}

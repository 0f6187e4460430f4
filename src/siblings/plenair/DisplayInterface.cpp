/*
 * Holds what a display shares with its tools: a list with one strategy per type, the choice of
 * host window, and the open text control. Tools look strategies up by type, while commands and
 * text entry go through the window and control kept here.
 */
#include "siblings/plenair/DisplayInterface.h"

#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "siblings/dorvane/FontAttributes.h"
#include "siblings/plenair/MPTextControl.h"
#include "siblings/plenair/PointToolStrategy.h"

namespace {
// The framework's standard "clear" command.
constexpr WPARAM kClearCommand = 0xE120;
} // namespace

CDisplayInterface::CPTSListManager::CPTSListManager() = default;
CDisplayInterface::CPTSListManager::~CPTSListManager() = default;

CPointToolStrategy* CDisplayInterface::CPTSListManager::AddStrategy(std::unique_ptr<CPointToolStrategy> strategy)
{
    if (!strategy)
        return nullptr;
    // Taken before the move empties strategy; the type comparison and both returns need the
    // address.
    CPointToolStrategy* held = strategy.get();
    for (auto& existing : m_Strategies)
        if (existing->GetType() == held->GetType()) {
            // Replacing in place keeps the order: adding types 1, 2, 1 leaves 1, 2. Pointers
            // handed out for the first strategy dangle from here on.
            existing = std::move(strategy);
            return held;
        }
    m_Strategies.push_back(std::move(strategy));
    return held;
}

CPointToolStrategy* CDisplayInterface::CPTSListManager::GetPTStrategy(WORD type) const
{
    for (const auto& strategy : m_Strategies)
        if (strategy->GetType() == type)
            return strategy.get();
    return nullptr;
}

CDisplayInterface::CDisplayInterface(CPagePlenairView* view, CWnd* parent)
    : m_pView(view), m_pParentWnd(parent), m_pFontAttributes(std::make_unique<CFontAttributes>())
{
}

CDisplayInterface::~CDisplayInterface() = default;

CWnd* CDisplayInterface::GetWnd() const
{
    if (m_pWnd)
        return m_pWnd;
    if (m_pView && m_pView->GetHostWnd())
        return m_pView->GetHostWnd();
    return m_pParentWnd;
}

void CDisplayInterface::DeleteSelected()
{
    // SendMessage returns only after the host window has processed the command; without a live
    // window the request is dropped.
    if (CWnd* host = GetWnd(); host && host->GetSafeHwnd())
        host->SendMessage(WM_COMMAND, kClearCommand, 0);
}

void CDisplayInterface::UpdateTextControl(CFontAttributes* attributes)
{
    if (m_pTextControl && attributes)
        m_pTextControl->SetFontAttributes(*attributes);
}

void CDisplayInterface::SetTextControl(std::unique_ptr<CMPTextControl> control)
{
    if (m_pTextControl)
        m_pTextControl->HideControl();
    m_pTextControl = std::move(control);
}

#include "display/MapDisplay.h"

#include "platform/win/Window.h"
#include "siblings/cobrant/TCoordSys.h"

namespace {
// Asks the host whether a layer is its active one.
constexpr UINT kIsLayerActiveMessage = 3530;
} // namespace

CMapDisplay::CMapDisplay() = default;
CMapDisplay::~CMapDisplay() = default;

void CMapDisplay::SetCoordSys(const CTCoordSys* system)
{
    m_pCoordSys = system ? std::make_unique<CTCoordSys>(*system) : nullptr;
}

void CMapDisplay::LayerAccessChanged(CLyrDoc*)
{
    ++m_nAccessChanges;
}

bool CMapDisplay::RefreshMOLayers()
{
    ++m_nRefreshes;
    RefreshAll(false);
    return true;
}

void CMapDisplay::RefreshAll(bool now)
{
    m_bRefreshPending = !now;
}

void CMapDisplay::DeselectAll(bool) {}

int CMapDisplay::IsLayerActive(const char* layerName) const
{
    if (!m_pParentWnd || !m_pParentWnd->GetSafeHwnd())
        return 0;
    const LRESULT reply = ::SendMessage(m_pParentWnd->GetSafeHwnd(), kIsLayerActiveMessage,
                                        reinterpret_cast<WPARAM>(layerName), 0);
    return reply == 1 ? 1 : 0;
}

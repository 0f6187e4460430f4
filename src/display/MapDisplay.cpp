#include "display/MapDisplay.h"

#include "display/MapUniqueIds.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"

namespace {
// Asks the host whether a layer is its active one.
constexpr UINT kIsLayerActiveMessage = 3530;
// Tells the display's own window that its selection changed.
constexpr UINT kSelectionChangedMessage = 3565;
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

void CMapDisplay::DeselectAll(bool)
{
    m_Selection.clear();
}

int CMapDisplay::IsLayerActive(const char* layerName) const
{
    if (!m_pParentWnd || !m_pParentWnd->GetSafeHwnd())
        return 0;
    const LRESULT reply = ::SendMessage(m_pParentWnd->GetSafeHwnd(), kIsLayerActiveMessage,
                                        reinterpret_cast<WPARAM>(layerName), 0);
    return reply == 1 ? 1 : 0;
}

int CMapDisplay::FindSelected(const CEntity& entity) const
{
    for (size_t i = 0; i < m_Selection.size(); ++i) {
        const CEntity& selected = *m_Selection[i];
        if (selected.GetTypeKey() == entity.GetTypeKey() && selected.GetEntityID() == entity.GetEntityID())
            return static_cast<int>(i);
    }
    return -1;
}

void CMapDisplay::NotifySelectionChanged()
{
    if (CWnd* wnd = GetWnd(); wnd && wnd->GetSafeHwnd())
        wnd->SendMessage(kSelectionChangedMessage, 1, 0);
}

long CMapDisplay::AddSelectedIDs(DWORD sheetKey, CMapUniqueIds& ids) const
{
    long added = 0;
    for (const auto& selected : m_Selection)
        if (selected->GetTypeKey() == sheetKey && ids.Add(selected->GetFeatureId()))
            ++added;
    return added;
}

void CMapDisplay::AddEntitiesToSelection(const CEntities* entities, bool)
{
    if (!entities)
        return;
    for (const CEntity* entity : *entities)
        if (entity && FindSelected(*entity) < 0)
            m_Selection.push_back(std::make_unique<CEntity>(*entity));
    NotifySelectionChanged();
}

void CMapDisplay::UpdateEntitiesInSelection(const CEntities* entities, bool)
{
    if (!entities)
        return;
    for (const CEntity* entity : *entities)
        if (const int index = entity ? FindSelected(*entity) : -1; index >= 0)
            *m_Selection[static_cast<size_t>(index)] = *entity;
    NotifySelectionChanged();
}

void CMapDisplay::RemoveEntitiesFromSelection(const CEntities* entities, bool)
{
    if (!entities)
        return;
    for (const CEntity* entity : *entities)
        if (const int index = entity ? FindSelected(*entity) : -1; index >= 0)
            m_Selection.erase(m_Selection.begin() + index);
    NotifySelectionChanged();
}

#include "layerdocs/DisplayReferences.h"

#include "display/MapDisplay.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"

namespace {
// Sent to a display's own window when entities of an active layer were deleted.
constexpr UINT kEntitiesDeletedMessage = 3599;
} // namespace

CDisplayReferences::CDisplayReferences(CLyrDoc* document)
    : CTypedPtrList<CPtrList, CMapDisplay*>(10), m_pDocument(document)
{
}

void CDisplayReferences::NotifyLayerAccessChanged()
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CMapDisplay* display = GetNext(pos))
            display->LayerAccessChanged(m_pDocument);
}

void CDisplayReferences::RefreshMOLayers()
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CMapDisplay* display = GetNext(pos))
            display->RefreshMOLayers();
}

void CDisplayReferences::RefreshAll()
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CMapDisplay* display = GetNext(pos))
            display->RefreshAll(false);
}

void CDisplayReferences::DeselectAll()
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CMapDisplay* display = GetNext(pos);
        if (display && display->IsLayerActive(m_pDocument->GetLayerName()))
            display->DeselectAll(false);
    }
}

void CDisplayReferences::NotifyEntitiesDeleted()
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CMapDisplay* display = GetNext(pos);
        if (!display || !display->IsLayerActive(m_pDocument->GetLayerName()))
            continue;
        if (CWnd* wnd = display->GetWnd(); wnd && wnd->GetSafeHwnd())
            wnd->SendMessage(kEntitiesDeletedMessage, 0, 0);
    }
}

CMapDisplay* CDisplayReferences::RendererDisplay() const
{
    if (!m_pDocument || m_pDocument->IsLayerFrozen() || !m_pDocument->IsLayerReferenced())
        return nullptr;
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CMapDisplay* display = GetNext(pos))
            return display;
    return nullptr;
}

void CDisplayReferences::SetupSheetRenderers(CSheet* sheet)
{
    if (!sheet)
        return;
    if (CMapDisplay* display = RendererDisplay())
        sheet->SetupRenderers(display->GetCoordSys());
}

void CDisplayReferences::SetupRenderers()
{
    CMapDisplay* display = RendererDisplay();
    if (!display)
        return;
    CObjectGroupDataList& groups = m_pDocument->GetAttributes().GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        if (group && group->GetSheet())
            group->GetSheet()->SetupRenderers(display->GetCoordSys());
    }
}

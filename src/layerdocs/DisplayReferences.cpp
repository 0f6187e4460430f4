/*
 * Passes events of one layer document on to the displays in the list, and answers questions from
 * the first usable display. Each broadcast walks the list from its head and skips null entries.
 * Selection changes and renderer setup happen only while the document is referenced and not
 * frozen; the other calls have no such gate. Calls that concern a selection or deleted entities
 * also leave out displays on which the layer is not active, comparing by layer name.
 */
#include "layerdocs/DisplayReferences.h"

#include "layerdocs/LayerDisplay.h"
#include "layerdocs/MapUniqueIds.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"

namespace {
// Sent to a display's own window when entities of an active layer were deleted.
constexpr UINT kEntitiesDeletedMessage = 3599;
// Sent to a display's map message window: stop editing the layer given as first parameter.
constexpr UINT kStopEditingMessage = 3590;
// Code of an extents request without a coordinate system, and of extents left uninitialised.
constexpr DWORD kNoCoordSys = 247;
constexpr DWORD kExtentsNotInitialised = 314;
} // namespace

// The 10 is the block size in which the list allocates its nodes, not a limit on the number of
// displays.
CDisplayReferences::CDisplayReferences(CLyrDoc* document)
    : CTypedPtrList<CPtrList, CLayerDisplay*>(10), m_pDocument(document)
{
}

void CDisplayReferences::NotifyLayerAccessChanged()
{
    // GetNext moves pos on before the display is called, so the loop does not return to the
    // current node afterwards.
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CLayerDisplay* display = GetNext(pos))
            display->LayerAccessChanged(m_pDocument);
}

void CDisplayReferences::RefreshMOLayers()
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CLayerDisplay* display = GetNext(pos))
            display->RefreshMOLayers();
}

void CDisplayReferences::RefreshAll()
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CLayerDisplay* display = GetNext(pos))
            display->RefreshAll(false);
}

void CDisplayReferences::DeselectAll()
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CLayerDisplay* display = GetNext(pos);
        if (display && display->IsLayerActive(m_pDocument->GetLayerName()))
            display->DeselectAll(false);
    }
}

void CDisplayReferences::NotifyEntitiesDeleted()
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CLayerDisplay* display = GetNext(pos);
        if (!display || !display->IsLayerActive(m_pDocument->GetLayerName()))
            continue;
        // A display may have no window, or a window object without a handle; both are skipped.
        // SendMessage returns only after the window has handled the message, so the deletion is
        // known to the display when this method ends.
        if (CWnd* wnd = display->GetWnd(); wnd && wnd->GetSafeHwnd())
            wnd->SendMessage(kEntitiesDeletedMessage, 0, 0);
    }
}

CLayerDisplay* CDisplayReferences::RendererDisplay() const
{
    // The same three conditions as in SelectionOpen; a change to one usually belongs in the other
    // too.
    if (!m_pDocument || m_pDocument->IsLayerFrozen() || !m_pDocument->IsLayerReferenced())
        return nullptr;
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CLayerDisplay* display = GetNext(pos))
            return display;
    return nullptr;
}

void CDisplayReferences::SetupSheetRenderers(CSheet* sheet)
{
    if (!sheet)
        return;
    if (CLayerDisplay* display = RendererDisplay())
        sheet->SetupRenderers(display->GetCoordSys());
}

void CDisplayReferences::SetupRenderers()
{
    // Asked once before the loop. A non-null answer also proves that m_pDocument is set, which the
    // next step relies on.
    CLayerDisplay* display = RendererDisplay();
    if (!display)
        return;
    CObjectGroupDataList& groups = m_pDocument->GetAttributes().GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        // Groups without a sheet are passed over; the others all get the same display's coordinate
        // system.
        CObjectGroupData* group = groups.GetNext(pos);
        if (group && group->GetSheet())
            group->GetSheet()->SetupRenderers(display->GetCoordSys());
    }
}

void CDisplayReferences::StopEditing()
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CLayerDisplay* display = GetNext(pos);
        if (!display)
            continue;
        // Sent whether or not the layer is active on the display, unlike the deletion message. The
        // document pointer travels as a number, and the receiver has to turn it back into a
        // CLyrDoc pointer.
        if (CWnd* wnd = display->GetMapWndMessageWnd(); wnd && wnd->GetSafeHwnd())
            wnd->SendMessage(kStopEditingMessage, reinterpret_cast<WPARAM>(m_pDocument), 0);
    }
}

// Sums what the displays report into one shared id map: displays reporting 3 and 2 give 5. A
// frozen document is still asked, since SelectionOpen is not consulted here.
long CDisplayReferences::AddSelectedIDs(DWORD sheetKey, CMapUniqueIds& ids)
{
    long added = 0;
    for (POSITION pos = GetHeadPosition(); pos;) {
        CLayerDisplay* display = GetNext(pos);
        if (display && display->IsLayerActive(m_pDocument->GetLayerName()))
            added += display->AddSelectedIDs(sheetKey, ids);
    }
    return added;
}

bool CDisplayReferences::SelectionOpen() const
{
    return m_pDocument && !m_pDocument->IsLayerFrozen() && m_pDocument->IsLayerReferenced();
}

// The shared loop behind the three selection methods, which differ only in the member function
// they pass as change. Keeping the gate and the active-layer test here makes them behave alike.
void CDisplayReferences::ChangeSelection(void (CLayerDisplay::*change)(const CEntities*, bool), const CEntities* entities,
                                         bool flag)
{
    if (!SelectionOpen())
        return;
    for (POSITION pos = GetHeadPosition(); pos;) {
        CLayerDisplay* display = GetNext(pos);
        if (display && display->IsLayerActive(m_pDocument->GetLayerName()))
            (display->*change)(entities, flag);
    }
}

void CDisplayReferences::AddEntitiesToSelection(const CEntities* entities, bool flag)
{
    ChangeSelection(&CLayerDisplay::AddEntitiesToSelection, entities, flag);
}

void CDisplayReferences::UpdateEntitiesInSelection(const CEntities* entities, bool flag)
{
    ChangeSelection(&CLayerDisplay::UpdateEntitiesInSelection, entities, flag);
}

void CDisplayReferences::RemoveEntitiesFromSelection(const CEntities* entities, bool flag)
{
    ChangeSelection(&CLayerDisplay::RemoveEntitiesFromSelection, entities, flag);
}

DWORD CDisplayReferences::GetDisplayExtents(CTExtents& extents) const
{
    CLayerDisplay* display = nullptr;
    // Stops at the first non-null entry, so leading null entries do not count as a missing
    // display. A frozen or dereferenced document still gets an answer, unlike with
    // RendererDisplay.
    for (POSITION pos = GetHeadPosition(); pos && !display;)
        display = GetNext(pos);
    if (!display)
        return 0;
    const CDRect full = display->GetFullExtent();
    const CTCoordSys* system = display->GetCoordSys();
    if (!system)
        return kNoCoordSys;
    // The coordinate system goes in before the extents. A non-zero code ends the method at once,
    // so a failure here means that setExtents is not called.
    if (const DWORD code = extents.initCoordSystem(*system))
        return code;
    // The order is top, bottom, right, left: a rectangle with left 20, right 80, bottom 10 and top
    // 50 is passed as 50, 10, 80, 20.
    if (const DWORD code = extents.setExtents(full.Top(), full.Bottom(), full.Right(), full.Left()))
        return code;
    // Both calls returning 0 is not taken as enough; the object itself must also report that it is
    // initialised.
    return extents.isInitialized() ? 0 : kExtentsNotInitialised;
}

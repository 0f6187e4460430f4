// The map display's selection, pick, node selection and highlights, and the queries the
// host's toolbars and menus read.
#include "display/MapDisplay.h"

#include "display/DialogSelectWell.h"
#include "layerdocs/MapUniqueIds.h"
#include "display/PermanentEntitiesList.h"
#include "display/RefreshExtents.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/VisibilityMap.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Menu.h"
#include "platform/win/UIService.h"
#include "sheets/SheetTypes.h"
#include "siblings/entivel/EntityDesc.h"
#include "tools/SearchTargets.h"

#include <algorithm>
#include <vector>

namespace {

// Keeps the display's selection as a list of entity copies, with a pick that points at one entry
// of that list, and two separate sets of highlights. A search by click, rectangle or polygon in
// SelectEntitiesCAD passes its finds to SelectEntities, which narrows them, has
// AddEntitiesToSelection copy them in and then sets the pick. The changing methods also keep the
// toolbar flags, refresh the area concerned and send the host its selection events. Because the
// pick points into the selection, an entry must be added before it can be picked. Node selection
// marks nodes on the selection's own entries, and the queries at the end read those same entries.
constexpr DWORD Key(WORD major, WORD minor)
{
    return MakeEntityTypeKey(major, minor);
}

bool IsFaultType(DWORD key)
{
    return key == Key(2300, 200) || key == Key(2300, 100) || key == Key(2300, 201);
}

bool IsWellType(DWORD key)
{
    return key == Key(2000, 4) || key == Key(2000, 10);
}

// Entities the user may not clear, cut or copy.
bool IsFixedType(DWORD key)
{
    return key == Key(20, 310) || key == Key(2100, 301);
}

bool IsTextType(DWORD key)
{
    return key == Key(0, 402) || key == Key(2500, 107);
}

} // namespace

CEntities* CMapDisplay::GetSelectedEntities()
{
    return m_pSelection ? m_pSelection->GetEntities() : nullptr;
}

const CEntities* CMapDisplay::GetSelectedEntities() const
{
    return m_pSelection ? m_pSelection->GetEntities() : nullptr;
}

const CEntities* CMapDisplay::GetHighlightedEntities() const
{
    return m_pHighlights ? m_pHighlights->GetEntities() : nullptr;
}

// Does nothing without an active layer or a list. The methods that add, update or remove entries
// call it after their change, so that it works on the list as it now stands.
void CMapDisplay::PopulateListEntityDescsFromActiveLayer(CEntities* entities)
{
    if (CLyrDoc* active = GetActiveLayer(); active && entities)
        active->PopulateListEntityDescs(entities);
}

// Leaves m_bOnlyAnnotationObjectsSelected alone: AddEntitiesToSelection sets that one afresh when
// the first entity enters an empty selection.
void CMapDisplay::ClearSelectionFlags()
{
    m_bEnableAnnotationLineToolbar = false;
    m_bEnableAnnotationFillToolbar = false;
    m_bEnableAnnotationArrowToolbar = false;
    m_bEnableBreakToolbar = false;
    m_bEnableEraseToolbar = false;
    m_bFaultSelected = false;
}

void CMapDisplay::RefreshEntitiesRect(const CEntities* entities, bool trackingLayer, bool flag)
{
    CRefreshExtents extents(GetDrawingUnits());
    // The margin is ten pixels turned into map units, so it covers the same width on screen at any
    // scale. Handles and outlines are painted some pixels beyond the nodes themselves.
    extents.ExpandExtents(entities, PixelToMapLength(10), 0.0, 1);
    extents.RefreshDisplay(this, trackingLayer, flag);
}

// ---------------------------------------------------------------------------
// Selection lists
// ---------------------------------------------------------------------------
void CMapDisplay::SetSelectionList(const CEntities* list, bool notify)
{
    ClearSelectionFlags();
    CRefreshExtents extents(GetDrawingUnits());
    // Measured before SetEntities replaces the entries, since afterwards the area the old ones
    // covered could no longer be worked out.
    extents.ExpandExtents(GetSelectedEntities(), PixelToMapLength(10), 0.0, 1);
    const int oldCount = m_pSelection->GetCount();
    const int newCount = list ? list->GetCount() : 0;
    m_pSelection->SetEntities(list);
    extents.RefreshDisplay(this, true, true);
    // The emptied event marks the step from some entries to none. Clearing a selection that was
    // already empty sends only the change event below.
    if (oldCount > 0 && newCount == 0)
        SendSelectionEmptied();
    // Sent whatever notify says; notify only becomes the event's first argument.
    SendSelectionChanged(notify ? 1 : 0, 0);
}

void CMapDisplay::DeselectAll(bool notify)
{
    // With neither a pick nor an entry there is nothing to undo, so no refresh and no event
    // follow. A pick alone is enough to go on.
    if (!m_pSelection || (!m_pPickEntity && m_pSelection->IsEmpty()))
        return;
    // The pick points at an entry that is about to be replaced, so it goes first.
    m_pPickEntity = nullptr;
    SetSelectionList(nullptr, notify);
}

// Works in two passes: the first picks out the entities that are really new, the second sets the
// flags and copies them in. Testing while adding would compare later entities with a selection
// already grown by this call. The refresh and the change event follow even when nothing new was
// found.
void CMapDisplay::AddEntitiesToSelection(const CEntities* entities, bool onMap)
{
    if (!entities || !m_pSelection)
        return;
    // Against the selection as it was, and each equal entity of the list once.
    std::vector<const CEntity*> added;
    for (const CEntity* entity : *entities) {
        if (!entity || m_pSelection->Find(*entity))
            continue;
        // Catches an entity listed twice in one call, which the selection cannot show yet because
        // nothing has been copied in.
        const bool repeated = std::any_of(added.begin(), added.end(), [&](const CEntity* earlier) {
            return CPermanentEntitiesList::IsSameEntity(*earlier, *entity);
        });
        if (!repeated)
            added.push_back(entity);
    }
    for (const CEntity* entity : added) {
        const DWORD key = entity->GetTypeKey();
        if (const CSDO* sdo = entity->GetSDO()) {
            // The flag turns true only on an empty selection and turns false with the first entity
            // that has no annotation object. Adding annotation, other, annotation to an empty
            // selection gives true, false, false. AddCopy comes last in the loop so that this test
            // sees the state before the current entity.
            if (m_pSelection->IsEmpty())
                m_bOnlyAnnotationObjectsSelected = true;
            m_bEnableAnnotationLineToolbar = true;
            if (sdo->SupportFill())
                m_bEnableAnnotationFillToolbar = true;
            if (sdo->SupportArrowhead())
                m_bEnableAnnotationArrowToolbar = true;
        } else {
            m_bOnlyAnnotationObjectsSelected = false;
        }
        if (IsFaultType(key))
            m_bFaultSelected = true;
        // Erasing a node is offered for types with editable nodes, breaking only for those among
        // them that are not closed.
        if (CEntityDesc::HasEditableNodes(key)) {
            m_bEnableEraseToolbar = true;
            if (!CEntityDesc::IsClosedType(key))
                m_bEnableBreakToolbar = true;
        }
        m_pSelection->AddCopy(*entity);
    }
    PopulateListEntityDescsFromActiveLayer(GetSelectedEntities());
    RefreshEntitiesRect(GetSelectedEntities(), !onMap, false);
    SendSelectionChanged(1, 0);
}

void CMapDisplay::UpdateEntitiesInSelection(const CEntities* entities, bool onMap)
{
    if (!entities || !m_pSelection)
        return;
    const double margin = PixelToMapLength(10);
    CRefreshExtents extents(GetDrawingUnits());
    // Takes in the entries as they were before the update. The given entities are added after it,
    // so one refresh covers both the old and the new places.
    extents.ExpandExtents(GetSelectedEntities(), margin, 0.0, 1);
    for (const CEntity* entity : *entities)
        m_pSelection->UpdateEntities(entity);
    PopulateListEntityDescsFromActiveLayer(GetSelectedEntities());
    extents.ExpandExtents(entities, margin, 0.0, 1);
    extents.RefreshDisplay(this, !onMap, false);
    SendSelectionChanged(1, 0);
}

void CMapDisplay::RemoveEntitiesFromSelection(const CEntities* entities, bool onMap)
{
    if (!entities || !m_pSelection)
        return;
    // RemoveEntity's result is only compared with the pick, never followed, as the entry may be
    // gone by then.
    for (const CEntity* entity : *entities) {
        // The pick is an entry: once that entry goes, there is no pick.
        if (m_pSelection->RemoveEntity(entity) == m_pPickEntity && m_pPickEntity && entity)
            m_pPickEntity = nullptr;
    }
    PopulateListEntityDescsFromActiveLayer(GetSelectedEntities());
    CRefreshExtents extents(GetDrawingUnits());
    extents.ExpandExtents(GetSelectedEntities(), PixelToMapLength(10), 0.0, 1);
    extents.RefreshDisplay(this, !onMap, false);
    SendSelectionChanged(1, 0);
}

// Stores the selection's own matching entry, not the caller's pointer, so the caller's entity need
// not outlive the call. An entity that is not selected leaves the present pick as it is and sends
// no event; null clears the pick.
void CMapDisplay::SetPickEntity(const CEntity* entity, bool notify)
{
    if (!entity) {
        m_pPickEntity = nullptr;
        if (notify)
            SendSelectionChanged(1, 1);
        return;
    }
    CEntity* entry = m_pSelection ? m_pSelection->Find(*entity) : nullptr;
    if (!entry)
        return;
    m_pPickEntity = entry;
    if (notify)
        SendSelectionChanged(1, 1);
}

bool CMapDisplay::SelectEntities(CEntities* found, bool single, bool add, bool askWell)
{
    if (!add)
        ClearSelectionFlags();
    if (!found || found->IsEmpty())
        return true;
    // Only borrows pointers for the length of this call; AddEntitiesToSelection puts copies into
    // the selection.
    CEntities chosen(FALSE);
    // An area search, or a find of one, takes everything. A click that found several must come
    // down to one entity at most.
    if (!single || found->GetCount() < 2) {
        for (CEntity* entity : *found)
            chosen.AddTail(entity);
    } else {
        m_pPickEntity = nullptr;
        if (askWell) {
            CDialogSelectWell dialog(GetWnd());
            dialog.SetSelectedEntities(GetSelectedEntities());
            dialog.SetCandidates(found);
            const int wells = dialog.CountWells();
            // No well among the finds: the user hears a beep and chosen stays empty, so nothing is
            // added and no pick is set. One well is taken without asking.
            if (wells == 0) {
                MessageBeep(MB_ICONEXCLAMATION);
            } else if (wells == 1) {
                chosen.AddTail(dialog.GetChosenEntity());
            } else if (dialog.DoModal() == IDCANCEL) {
                // Cancelling still selects: the first find is taken, which SelectEntitiesCAD has
                // made the nearest.
                chosen.AddTail(found->GetAt(0));
            } else {
                chosen.AddTail(dialog.GetChosenEntity());
            }
        } else {
            chosen.AddTail(found->GetAt(0));
        }
    }
    AddEntitiesToSelection(&chosen, false);
    // Must follow the adding, because SetPickEntity looks the entity up in the selection. An
    // entity that was already selected is found there too and becomes the pick.
    if (!chosen.IsEmpty())
        SetPickEntity(chosen.GetAt(0), true);
    return true;
}

// Chooses the search by its arguments: a polygon goes first, then a rectangle of zero width counts
// as a click at point, and other rectangles search their area. The result is 1 when the search
// found something, even if SelectEntities then took nothing.
int CMapDisplay::SelectEntitiesCAD(CPoint point, tagDRECT* rectangle, tagDPNT2D* polygon, int polygonCount, int add,
                                   const CLyrDoc* layer, CMapScale* scale, int searchMode, bool askWell)
{
    CSearchEntities found;
    bool pointSearch = false;
    long count = 0;
    // Comes before the search, so a hidden layer or an empty find still clears the old selection.
    if (add == 0)
        DeselectAll(false);
    const bool hidden = layer && m_pVisibilityMap && !m_pVisibilityMap->GetVisible(layer->GetLayerName());
    // The searches read the layer; they are not const only because they fill their caches.
    CLyrDoc* doc = const_cast<CLyrDoc*>(layer);
    if (doc && !hidden) {
        if (polygon) {
            count = doc->SearchShape(found, polygon, polygonCount, static_cast<short>(searchMode), nullptr, false);
        } else if (rectangle && rectangle->left - rectangle->right == 0.0) {
            tagDPNT2D at;
            if (PixelToMap(point.x, point.y, at.x, at.y)) {
                const double tolerance = ViewToWorld(2.0, scale);
                pointSearch = true;
                count = doc->SearchByDistance(found, &at, 1, tolerance, nullptr);
                // SelectEntities takes element 0 when it need not ask, so the nearest find has to
                // stand first. The limit is passed squared.
                if (count > 1)
                    found.MoveNearestToHead(CXYZPt(at.x, at.y, 0.0), tolerance * tolerance, this);
            }
        } else if (rectangle) {
            // Puts the caller's own rectangle in order, with top the larger value as map y grows
            // upwards.
            if (rectangle->left > rectangle->right)
                std::swap(rectangle->left, rectangle->right);
            if (rectangle->top < rectangle->bottom)
                std::swap(rectangle->top, rectangle->bottom);
            // The first corner is repeated at the end to close the ring, hence five points for
            // four corners.
            tagDPNT2D ring[5] = {{rectangle->left, rectangle->bottom},
                                 {rectangle->left, rectangle->top},
                                 {rectangle->right, rectangle->top},
                                 {rectangle->right, rectangle->bottom},
                                 {rectangle->left, rectangle->bottom}};
            count = doc->SearchShape(found, ring, 5, static_cast<short>(searchMode), nullptr, true);
        }
    }
    SelectEntities(&found, pointSearch, add != 0, askWell);
    return count > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Node selection
// ---------------------------------------------------------------------------
template <class Inside>
int CMapDisplay::MarkNodes(Inside inside, bool keep, CEntity*& first)
{
    first = nullptr;
    int selected = 0;
    for (CEntity* entity : *GetSelectedEntities()) {
        if (!entity)
            continue;
        for (int i = 0; i < entity->NodeCount(0); ++i) {
            CNode* node = entity->GetNode(i, 0);
            long px = 0, py = 0;
            // Nodes are tested in window pixels, so the test follows what the user sees at the
            // present scale.
            MapToPixel(node->GetX(), node->GetY(), px, py);
            if (inside(CPoint(px, py))) {
                node->SetSelected(true);
                if (!first)
                    first = entity;
            } else if (!keep) {
                node->SetSelected(false);
            }
            // Counts the nodes selected after this pass, not just those inside. With keep, three
            // nodes marked earlier and two others inside give 5.
            if (node->IsSelected())
                ++selected;
        }
    }
    return selected;
}

// Turns the polygon into pixels and marks the nodes inside it. Without a polygon no node counts as
// inside, so all are unmarked unless keep is set. The nodes event goes out in either case.
int CMapDisplay::SelectNodes(CPoint, tagDPNT2D* polygon, long count, const CLyrDoc*, CMapScale*, bool keep)
{
    std::vector<POINT> pixels;
    for (long i = 0; polygon && i < count; ++i) {
        long px = 0, py = 0;
        MapToPixel(polygon[i].x, polygon[i].y, px, py);
        pixels.push_back(POINT{static_cast<LONG>(px), static_cast<LONG>(py)});
    }
    CRgn region;
    if (!pixels.empty())
        region.CreatePolygonRgn(pixels.data(), static_cast<int>(pixels.size()), WINDING);
    CEntity* first = nullptr;
    const int selected = MarkNodes(
        [&](CPoint p) { return !pixels.empty() && region.PtInRegion(p) != FALSE; }, keep, first);
    if (first)
        SetPickEntity(first, false);
    SendNodesSelected();
    return selected;
}

int CMapDisplay::SelectNodes(CPoint point, tagDRECT* rectangle, const CLyrDoc*, CMapScale*, bool keep)
{
    CRect pixels;
    if (rectangle) {
        // Top must end up as the larger map value, so that it becomes the smaller pixel value:
        // PtInRect finds nothing in a rectangle that is upside down.
        if (rectangle->left > rectangle->right)
            std::swap(rectangle->left, rectangle->right);
        if (rectangle->top < rectangle->bottom)
            std::swap(rectangle->top, rectangle->bottom);
    }
    if (rectangle && rectangle->left - rectangle->right != 0.0) {
        MapToPixel(rectangle, pixels);
    } else {
        // A click: a square of 1 mm either side, measured on the host window's screen.
        SIZE mm{100, 100};
        CWnd* wnd = GetWnd();
        CClientDC dc(wnd);
        dc.HIMETRICtoDP(&mm);
        const long d = mm.cx;
        // PtInRect leaves out the right and bottom edges. With d at 4, a click at x 200 covers 196
        // to 203.
        pixels = CRect(point.x - d, point.y - d, point.x + d, point.y + d);
    }
    CEntity* first = nullptr;
    const int selected = MarkNodes([&](CPoint p) { return pixels.PtInRect(p) != FALSE; }, keep, first);
    if (first)
        SetPickEntity(first, true);
    SendNodesSelected();
    return selected;
}

// ---------------------------------------------------------------------------
// Highlights
// ---------------------------------------------------------------------------
void CMapDisplay::HighlightEntities(const CEntities* entities, bool zoom)
{
    if (!m_pHighlights)
        return;
    if (entities && !entities->IsEmpty()) {
        // The margin of 20 pixels is worked out at the scale before any zoom.
        CRefreshExtents extents(GetDrawingUnits());
        extents.ExpandExtents(entities, PixelToMapLength(20), 0.0, 1);
        tagDRECT rect;
        // Nothing to zoom to when none of the entities has an extent.
        if (zoom && entities->GetCount() > 1 && extents.GetExtents(rect))
            ZoomIn(rect, 1);
        m_pHighlights->SetEntities(entities);
    } else {
        m_pHighlights->SetEntities(nullptr);
    }
    RefreshTrackLayer(true);
}

void CMapDisplay::HighlightMoreEntities(const CEntities* entities, const CEntity* focus)
{
    // Both the focus and the list are copied, so the caller keeps its own entities and may drop
    // them afterwards.
    m_pMoreHighlightEntity.reset(focus ? new CEntity(*focus) : nullptr);
    m_pMoreHighlights->Clear();
    if (entities)
        for (const CEntity* entity : *entities)
            if (entity)
                m_pMoreHighlights->AddTail(new CEntity(*entity));
    RefreshTrackLayer(true);
}

// ---------------------------------------------------------------------------
// Ids and queries
// ---------------------------------------------------------------------------
long CMapDisplay::AddSelectedIDs(DWORD typeKey, CMapUniqueIds& ids) const
{
    long counted = 0;
    if (const CEntities* selection = GetSelectedEntities())
        for (const CEntity* entry : *selection)
            if (entry && entry->GetTypeKey() == typeKey) {
                ids.Add(entry->GetFeatureId());
                ++counted;
            }
    // The number of matching entries met, whether or not two of them share an id.
    return counted;
}

int CMapDisplay::IsSingleWellSelected() const
{
    int wells = 0;
    for (const CEntity* entry : *GetSelectedEntities())
        if (entry && IsWellType(entry->GetTypeKey()))
            ++wells;
    return wells == 1 ? 1 : 0;
}

// Returns how many entries may be cleared, not just yes or no; entries of a fixed type are left
// out.
int CMapDisplay::CanClearEntities() const
{
    int count = 0;
    for (const CEntity* entry : *GetSelectedEntities())
        if (entry && !IsFixedType(entry->GetTypeKey()))
            ++count;
    return count;
}

int CMapDisplay::EntityTypeInSelectedEntities(DWORD typeKey) const
{
    for (const CEntity* entry : *GetSelectedEntities())
        if (entry && entry->GetTypeKey() == typeKey)
            return 1;
    return 0;
}

// Compares each entity with the first. An empty list, or a null entry anywhere in it, counts as
// not uniform.
int CMapDisplay::CheckForEntityTypeUniformity(const CEntities* entities)
{
    if (!entities || entities->IsEmpty() || !entities->GetAt(0))
        return 0;
    const DWORD key = entities->GetAt(0)->GetTypeKey();
    for (const CEntity* entity : *entities)
        if (!entity || entity->GetTypeKey() != key)
            return 0;
    return 1;
}

bool CMapDisplay::SelectedText() const
{
    for (const CEntity* entry : *GetSelectedEntities())
        if (entry && IsTextType(entry->GetTypeKey()))
            return true;
    return false;
}

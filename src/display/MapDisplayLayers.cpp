// The display's layer order: the layers it shows, the sheets they place, the control's layer
// collection kept in that order, and the visibility of each sheet at a scale.
#include "display/MapDisplay.h"

#include "display/MapMessages.h"
#include "display/MapWnd.h"
#include "layerdocs/LayerAttributes.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/VisibilityMap.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/EntityDesc.h"

#include <algorithm>

namespace {

bool IsEmptyControlExtent(const mo::Rect& rect)
{
    // The leading :: picks the global function that takes four edges; without it the call would
    // look for a match in this helper itself.
    return ::IsEmptyControlExtent(rect.left, rect.top, rect.right, rect.bottom);
}

bool SameEdges(const mo::Rect& a, const mo::Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The caller owns the reference it gets and has to release it; null means no rectangle could be
// made.
IDispatch* NewRectangle(const mo::Rect& rect)
{
    COleDispatchDriver driver;
    if (!CDRect(rect.left, rect.right, rect.top, rect.bottom).NewRectangle(driver))
        return nullptr;
    return driver.DetachDispatch();
}

} // namespace

POSITION CMapDisplay::InsertLayer(const CLyrDoc* layer, const CLyrDoc* before)
{
    return m_pLayerReferences->InsertLayer(layer, before);
}

void CMapDisplay::RemoveLayer(const CLyrDoc* layer)
{
    m_pLayerReferences->RemoveLayer(layer);
}

void CMapDisplay::ForgetLayer(const CLyrDoc* layer)
{
    // A null or unlisted layer changes nothing. A listed one leaves the list before the rebuild,
    // so its sheets are no longer among those placed; while updates are deferred the rebuild waits
    // for DeferUpdateMOLayers(false).
    POSITION pos = layer && m_pLayerReferences ? m_pLayerReferences->Find(const_cast<CLyrDoc*>(layer)) : nullptr;
    if (!pos)
        return;
    m_pLayerReferences->RemoveAt(pos);
    if (!m_bDeferUpdateMOLayers)
        RefreshMOLayers();
}

POSITION CMapDisplay::GetFirstLayer() const
{
    return m_pLayerReferences ? m_pLayerReferences->GetFirstLayer(true) : nullptr;
}

CLyrDoc* CMapDisplay::GetNextLayer(POSITION& pos) const
{
    return m_pLayerReferences ? m_pLayerReferences->GetNextLayer(pos, true) : nullptr;
}

BOOL CMapDisplay::IsLayerActive(const char* layerName) const
{
    CWnd* parent = GetParentWnd();
    if (!parent || !parent->GetSafeHwnd())
        return FALSE;
    // Only a reply of exactly 1 means active; other replies count as no.
    const LRESULT reply = parent->SendMessage(WM_MAP_IS_LAYER_ACTIVE, MapMessage::LayerNameParam(layerName), 0);
    return reply == 1 ? TRUE : FALSE;
}

CLyrDoc* CMapDisplay::GetActiveLayer() const
{
    return m_pLayerReferences ? m_pLayerReferences->GetActiveLayer() : nullptr;
}

// Searches by value, since the map is keyed by layer. The result can be the null layer, and it
// carries no added reference, so the caller must not release it.
IDispatch* CMapDisplay::FindLayerOfSheet(const CSheet* sheet) const
{
    for (const auto& [layer, placed] : m_MapLayerToSheet)
        if (placed == sheet)
            return layer;
    return nullptr;
}

CSheet* CMapDisplay::FindSheetOfLayer(IDispatch* layer) const
{
    const auto found = m_MapLayerToSheet.find(layer);
    return found == m_MapLayerToSheet.end() ? nullptr : found->second;
}

// Brings the control's layers into the order of the sheets with as few moves as it finds, then
// records the placement in m_SheetDisplayArray. The three flags tell what changed; the return
// value tells whether the control already redraws by itself.
bool CMapDisplay::UpdateMOLayers(bool* addedOut, bool* movedOut, bool* removedOut)
{
    bool added = false;
    bool moved = false;
    bool removed = false;

    // 1. The sheets in order, the extents as they stand, the control's layers.
    CSheetArray sheets;
    m_pLayerReferences->GetOrderedSheets(sheets);
    const int count = static_cast<int>(sheets.size());
    CMapWnd* map = m_pMapWnd && m_pMapWnd->GetSafeHwnd() ? m_pMapWnd.get() : nullptr;
    bool extentApplied = false;

    if (map) {
        // Both extents are read before a layer is touched, because step 7 compares against them
        // and puts them back.
        const mo::Rect oldFull = map->FullExtentRect();
        const mo::Rect oldCurrent = map->ExtentRect();
        CMoLayers layers = map->GetLayers();

        // 2. The last sheet goes while the control still holds layers.
        if (layers.GetCount() > 0 && count == 0)
            m_ControlFullExtent = CDRect(oldFull.left, oldFull.right, oldFull.top, oldFull.bottom);

        // 3. The bottom-most self-drawing sheet is drawn with the null layer.
        int lastSelf = -1;
        // The last match wins: with sheets map, self, map, self the index ends at 3, and that
        // sheet alone is paired with the null layer. RenderNonMoSheets reaches the self-drawing
        // sheets directly above it by walking up from there.
        for (int i = 0; i < count; ++i)
            if (sheets[static_cast<size_t>(i)] && !sheets[static_cast<size_t>(i)]->IsMOSheet())
                lastSelf = i;

        // 4. Placement.
        short pos = 0;
        CSheet* nullLayerSheet = nullptr;
        for (int i = 0; i < count; ++i) {
            CSheet* sheet = sheets[static_cast<size_t>(i)];
            if (!sheet)
                continue;
            if (!sheet->IsMOSheet()) {
                if (i == lastSelf)
                    nullLayerSheet = sheet;
                continue;
            }
            IDispatch* mapLayer = sheet->GetMapLayerDispatch();
            if (pos < layers.GetCount()) {
                // Slots before pos are settled, so the search runs only below it. With the control
                // at A, B, C and the sheets in order C, A, B, C is found at 2 and moved to 0; A
                // and B then already stand right and need no move.
                if (FindSheetOfLayer(layers.Item(pos)) != sheet) {
                    short found = -1;
                    for (short j = static_cast<short>(pos + 1); j < layers.GetCount(); ++j)
                        if (FindSheetOfLayer(layers.Item(j)) == sheet) {
                            found = j;
                            break;
                        }
                    if (found >= 0) {
                        layers.MoveTo(found, pos);
                        moved = true;
                    } else if (mapLayer) {
                        // A refused layer skips the increment of pos, so the next sheet takes this
                        // slot and no gap is left.
                        if (!layers.Add(mapLayer))
                            continue;
                        m_MapLayerToSheet[mapLayer] = sheet;
                        added = true;
                        // A new layer enters at index 0 and pushes the settled ones down. With A,
                        // B settled and pos 2, adding C gives C, A, B, and moving 0 to 2 restores
                        // A, B, C.
                        if (pos != 0)
                            layers.MoveTo(0, pos);
                    }
                }
            } else if (mapLayer) {
                if (!layers.Add(mapLayer))
                    continue;
                m_MapLayerToSheet[mapLayer] = sheet;
                added = true;
                layers.MoveToBottom(0);
            }
            // A map-object sheet without a map layer still takes its position.
            ++pos;
        }

        // 5. Layers beyond the placed ones go, the null layer of an earlier rebuild with them.
        if (pos == 0) {
            // No map-object sheet took a position, so all the control holds is stale and the whole
            // layer map can be emptied with it.
            if (layers.GetCount() > 0) {
                layers.Clear();
                m_MapLayerToSheet.clear();
                removed = true;
            }
        } else if (layers.GetCount() > pos) {
            removed = true;
            while (layers.GetCount() > pos) {
                const short last = static_cast<short>(layers.GetCount() - 1);
                // The map entry is erased first, while the control can still hand out the layer
                // that is its key. Working from the end keeps the remaining indices valid.
                m_MapLayerToSheet.erase(layers.Item(last));
                layers.Remove(last);
            }
        }

        // 6. The null layer at the bottom, for the self-drawing sheets.
        if (nullLayerSheet && m_pNullLayer.m_lpDispatch && layers.Add(m_pNullLayer.m_lpDispatch)) {
            // Step 5 may just have removed this same layer: a control holding A and the null
            // layer, with one map sheet placed, drops the null layer and gets it back here. That
            // sets added, and so the result, although the order is unchanged.
            m_MapLayerToSheet[m_pNullLayer.m_lpDispatch] = nullLayerSheet;
            added = true;
            layers.MoveToBottom(0);
        }

        // 7. New layers must not move the view the user had.
        const mo::Rect newFull = map->FullExtentRect();
        const mo::Rect newCurrent = map->ExtentRect();
        // An empty control's full extent is no extent to keep: the new layers give theirs.
        if (!SameEdges(newFull, oldFull) && !IsEmptyControlExtent(oldFull)) {
            // The reference made for the call belongs to this method and is released after it; if
            // none can be made, the control keeps its new extent.
            if (IDispatch* rectangle = NewRectangle(oldFull)) {
                map->SetFullExtent(rectangle);
                rectangle->Release();
                extentApplied = true;
            }
        }
        if (!SameEdges(newCurrent, oldCurrent) && !IsEmptyControlExtent(oldCurrent)) {
            if (IDispatch* rectangle = NewRectangle(oldCurrent)) {
                map->SetExtent(rectangle);
                rectangle->Release();
                extentApplied = true;
            }
        }
    }

    // 8. The control redrew itself when layers came or an extent was applied again.
    const bool result = added || extentApplied;

    // 9. Comparison with the previous placement.
    for (int i = 0; i < m_SheetDisplayArray.GetCount(); ++i) {
        // This comparison also works without a map window, where nothing above has set a flag. Old
        // A, B against new B, A counts as moved. Old A, B against new B counts as removed only,
        // because after a removal a shifted index no longer proves a move.
        CSheet* previous = m_SheetDisplayArray.GetAt(i);
        const auto at = std::find(sheets.begin(), sheets.end(), previous);
        if (at == sheets.end())
            removed = true;
        else if (!removed && i < count && sheets[static_cast<size_t>(i)] != previous)
            moved = true;
    }
    for (CSheet* sheet : sheets)
        if (m_SheetDisplayArray.Find(sheet) < 0)
            added = true;

    // 10. The new placement, every sheet drawn.
    m_SheetDisplayArray.RemoveAll();
    m_SheetDisplayArray.SetSize(count);
    for (int i = 0; i < count; ++i)
        m_SheetDisplayArray.SetAt(i, sheets[static_cast<size_t>(i)]);

    // 11.
    if (addedOut)
        *addedOut = added;
    if (movedOut)
        *movedOut = moved;
    if (removedOut)
        *removedOut = removed;
    // Moves and removals alone give false, and so do additions first noticed in step 9, since the
    // result was fixed before it. The caller must then ask for the repaint, as RefreshMOLayers
    // does.
    return result;
}

bool CMapDisplay::RefreshMOLayers()
{
    bool added = false, moved = false, removed = false;
    // True here means the control is redrawing already, so a second repaint is spared.
    if (UpdateMOLayers(&added, &moved, &removed))
        return true;
    if (added || moved || removed) {
        RefreshAll(false);
        return true;
    }
    return false;
}

void CMapDisplay::DeferUpdateMOLayers(bool defer)
{
    // Only the change from deferred to not deferred rebuilds. Calls do not nest: one false ends
    // the deferral however often true was passed.
    if (m_bDeferUpdateMOLayers && !defer)
        RefreshMOLayers();
    m_bDeferUpdateMOLayers = defer;
}

void CMapDisplay::ReorderLayersAccordingToList(const CPtrList* list)
{
    m_pLayerReferences->ReorderAccordingToList(list);
    // Rebuilds at once, even while updates are deferred.
    RefreshMOLayers();
}

// The checks run from the layer down to the entity type, and the first that fails hides the sheet.
// Once the scale check is reached, m_dCurrentScale is overwritten with the zoom scale, so the call
// is not a pure query.
bool CMapDisplay::GetVisible(CSheet* sheet, CMapScale* scale)
{
    if (!sheet)
        return false;
    // 1. and 2. The sheet's layer, shown by the host's visibility map.
    CLyrDoc* document = dynamic_cast<CLyrDoc*>(sheet->GetDocument());
    if (!document)
        return false;
    if (m_pVisibilityMap && !m_pVisibilityMap->GetVisible(document->GetLayerName()))
        return false;
    // 3. A self-drawing sheet hidden until the next rebuild.
    if (!sheet->IsMOSheet()) {
        // A sheet not yet in the array has no flag to hide it and goes on to the scale checks.
        const short index = m_SheetDisplayArray.Find(sheet);
        if (index >= 0 && !m_SheetDisplayArray.GetVisible(index))
            return false;
    }
    // 4. and 5. The layer's conditions at the display's scale.
    m_dCurrentScale = GetZoomScale(scale);
    const CLayerAttributes& attributes = document->GetAttributes();
    if (!attributes.IsVisible(mpVisLayer, m_dCurrentScale))
        return false;
    // 6. to 8. The type's conditions.
    const CEntityDesc* desc = sheet->GetEntityDesc();
    // Without a type there are no further conditions, so the layer's own decide.
    if (!desc)
        return true;
    // Text has to pass the layer's text condition as well as its general one, then the type's text
    // range instead of its entity range.
    const bool text = desc->GetGeometryType() == mpText;
    if (text && !attributes.IsVisible(mpVisText, m_dCurrentScale))
        return false;
    if (desc->GetVisibleSwitch() == 0)
        return false;
    return (text ? desc->IsTextVisible(m_dCurrentScale) : desc->IsEntityVisible(m_dCurrentScale)) != 0;
}

void CMapDisplay::SetVisible(int index, bool visible)
{
    if (index < 0 || index >= m_SheetDisplayArray.GetCount())
        return;
    CSheet* sheet = m_SheetDisplayArray.GetAt(index);
    if (!sheet)
        return;
    // The null layer is excluded because several self-drawing sheets can depend on it; such a
    // sheet is hidden through its own flag in the array, which GetVisible reads.
    if (IDispatch* layer = FindLayerOfSheet(sheet); layer && layer != m_pNullLayer.m_lpDispatch) {
        // FALSE keeps the driver from releasing a layer it only borrows.
        COleDispatchDriver driver(layer, FALSE);
        driver.SetProperty(3, VT_BOOL, visible ? TRUE : FALSE);
        return;
    }
    m_SheetDisplayArray.SetVisible(index, visible);
}

void CMapDisplay::SetExtentsFor3DSystem(IDispatch* rectangle)
{
    if (!m_pMapWnd || !m_pMapWnd->GetSafeHwnd() || !rectangle)
        return;
    m_pMapWnd->SetFullExtent(rectangle);
    m_pMapWnd->SetExtent(rectangle);
    m_pMapWnd->Refresh();
}

bool CMapDisplay::GetNextSheetNameFor3DSystem(int& position, CString& groupName, CString& sheetName) const
{
    // The caller starts at 0 and passes position back unchanged. With two sheets it goes 0, 1, 2,
    // and the call at 2 sets -1 and ends the walk. An empty slot also returns false but has moved
    // position on, so only -1 marks the end.
    if (position == -1)
        return false;
    if (position < 0 || position >= m_SheetDisplayArray.GetCount()) {
        position = -1;
        return false;
    }
    CSheet* sheet = m_SheetDisplayArray.GetAt(position);
    ++position;
    if (!sheet)
        return false;
    sheetName = sheet->GetDataFolder();
    groupName = CLyrDoc::MakeObjectGroupNameFor3DSystem(sheet->GetEntityDesc());
    return true;
}

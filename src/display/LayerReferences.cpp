/*
 * Keeps a map display's layers in draw order and ties list membership to registration: a document
 * is registered on entry and unregistered when RemoveLayer or UnregisterAll takes it out.
 * Inserting a referenced layer or removing a layer makes the display rebuild its map layers unless
 * it defers, so a caller with many changes can switch deferral on first. The searches and walks
 * only read the list, and GetOrderedSheets turns it into the sheets to draw.
 */
#include "display/LayerReferences.h"

#include "display/MapDisplay.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/VisibilityMap.h"
#include "sheets/Sheet.h"

#include <algorithm>

// A held layer returns early, so it is registered once. With A, B held, inserting C before B gives
// A, C, B; before null gives A, B, C; before kInsertAtTop gives C, A, B.
POSITION CLayerReferences::InsertLayer(const CLyrDoc* layer, const CLyrDoc* before)
{
    if (!layer)
        return nullptr;
    CLyrDoc* document = const_cast<CLyrDoc*>(layer);
    if (POSITION held = Find(document))
        return held;
    document->RegisterDisplay(m_pDisplay);

    POSITION pos = nullptr;
    if (!before) {
        pos = AddTail(document);
    } else if (before == kInsertAtTop) {
        pos = AddHead(document);
    } else if (POSITION at = Find(const_cast<CLyrDoc*>(before))) {
        pos = InsertBefore(at, document);
    } else {
        pos = AddTail(document);
    }
    if (document->IsLayerReferenced() && m_pDisplay && !m_pDisplay->GetDeferUpdateMOLayers())
        m_pDisplay->RefreshMOLayers();
    return pos;
}

void CLayerReferences::RemoveLayer(const CLyrDoc* layer)
{
    CLyrDoc* document = const_cast<CLyrDoc*>(layer);
    POSITION pos = layer ? Find(document) : nullptr;
    if (!pos)
        return;
    // The layer leaves the list before the rebuild, so the rebuild no longer finds it there; the
    // display is unregistered last.
    RemoveAt(pos);
    if (m_pDisplay && !m_pDisplay->GetDeferUpdateMOLayers())
        m_pDisplay->RefreshMOLayers();
    document->UnregisterDisplay(m_pDisplay);
}

CLyrDoc* CLayerReferences::FindLayer(const char* name) const
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CLyrDoc* document = GetNext(pos);
        if (document && name && document->GetLayerName().CompareNoCase(name) == 0)
            return document;
    }
    return nullptr;
}

// Unlisted layers keep their order above the listed ones: A, B, C, D with list C, A becomes B, D,
// C, A. Entries not held are skipped, and no rebuild is asked for here.
void CLayerReferences::ReorderAccordingToList(const CPtrList* list)
{
    if (!list)
        return;
    for (POSITION pos = list->GetHeadPosition(); pos;) {
        CLyrDoc* document = static_cast<CLyrDoc*>(list->GetNext(pos));
        if (POSITION held = document ? Find(document) : nullptr) {
            RemoveAt(held);
            AddTail(document);
        }
    }
}

void CLayerReferences::GetOrderedSheets(CSheetArray& sheets) const
{
    sheets.clear();
    sheets.reserve(8);
    const CVisibilityMap* visibility = m_pDisplay ? m_pDisplay->GetLayerVisibilityMap() : nullptr;
    for (POSITION pos = GetHeadPosition(); pos;) {
        CLyrDoc* document = GetNext(pos);
        if (!document)
            continue;
        if (!visibility || visibility->GetVisible(document->GetLayerName()))
            document->AddLayerOrderedSheets(sheets);
    }
    // The partition is stable, so both groups keep their draw order: S1, X, S2 with X drawn behind
    // becomes S1, S2, X.
    std::stable_partition(sheets.begin(), sheets.end(), [](CSheet* sheet) { return !sheet || !sheet->DrawBehind(); });
}

POSITION CLayerReferences::GetFirstLayer(bool referenced) const
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        POSITION here = pos;
        CLyrDoc* document = GetNext(pos);
        // Comparing with FALSE turns any non-zero BOOL into true before it meets the bool.
        if (document && (document->IsLayerReferenced() != FALSE) == referenced)
            return here;
    }
    return nullptr;
}

// The position ends on the next match or null, so a loop started with GetFirstLayer can run while
// it is set and never receives a null layer.
CLyrDoc* CLayerReferences::GetNextLayer(POSITION& pos, bool referenced) const
{
    CLyrDoc* found = nullptr;
    while (pos && !found) {
        CLyrDoc* document = GetNext(pos);
        if (document && (document->IsLayerReferenced() != FALSE) == referenced)
            found = document;
    }
    // Leave the position on the next matching layer.
    while (pos) {
        POSITION here = pos;
        CLyrDoc* document = GetNext(pos);
        if (document && (document->IsLayerReferenced() != FALSE) == referenced) {
            pos = here;
            break;
        }
    }
    return found;
}

CLyrDoc* CLayerReferences::GetActiveLayer() const
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CLyrDoc* document = GetNext(pos);
        if (document && m_pDisplay && m_pDisplay->IsLayerActive(document->GetLayerName()))
            return document;
    }
    return nullptr;
}

void CLayerReferences::UnregisterAll()
{
    while (!IsEmpty()) {
        CLyrDoc* document = RemoveHead();
        if (document)
            document->UnregisterDisplay(m_pDisplay);
    }
}

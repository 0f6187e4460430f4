// CLayerReferences: the layers a map display shows, in draw order, the first on top.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

#include <vector>

class CLyrDoc;
class CMapDisplay;
class CSheet;

/// The sheets of a display's layers in draw order (not owned).
using CSheetArray = std::vector<CSheet*>;

/// "Insert at the top" for CLayerReferences::InsertLayer's before argument.
inline const CLyrDoc* const kInsertAtTop = reinterpret_cast<const CLyrDoc*>(~static_cast<uintptr_t>(0));

/// The display's layers. It holds the documents without owning them; each document in it has
/// the display registered while it is in the list, and a layer is held at most once.
class CLayerReferences : public CTypedPtrList<CPtrList, CLyrDoc*>
{
public:
    explicit CLayerReferences(CMapDisplay* display) : CTypedPtrList<CPtrList, CLyrDoc*>(10), m_pDisplay(display) {}
    CLayerReferences(const CLayerReferences&) = delete;
    CLayerReferences& operator=(const CLayerReferences&) = delete;

    /// Registers the display with layer and inserts it above before (null: at the bottom;
    /// kInsertAtTop: at the top; a layer not held: at the bottom), then lets the display
    /// rebuild its map layers unless it defers. A layer held already keeps its place. Returns
    /// the layer's position.
    POSITION InsertLayer(const CLyrDoc* layer, const CLyrDoc* before);
    /// Takes layer out, lets the display rebuild unless it defers, then unregisters the
    /// display. A layer not held is ignored.
    void RemoveLayer(const CLyrDoc* layer);
    /// The first layer whose name equals name without regard to case, or null.
    CLyrDoc* FindLayer(const char* name) const;
    /// Moves each layer of list (CLyrDoc pointers), in the list's order, to the bottom.
    void ReorderAccordingToList(const CPtrList* list);
    /// The sheets of the layers the visibility map shows, in draw order, the sheets that ask
    /// to be drawn behind moved to the end.
    void GetOrderedSheets(CSheetArray& sheets) const;
    /// Walks the layers whose IsLayerReferenced equals referenced.
    POSITION GetFirstLayer(bool referenced) const;
    CLyrDoc* GetNextLayer(POSITION& pos, bool referenced) const;
    /// The first layer the host reports active, or null.
    CLyrDoc* GetActiveLayer() const;
    /// Unregisters the display from every layer held and empties the list.
    void UnregisterAll();

private:
    CMapDisplay* m_pDisplay;
};

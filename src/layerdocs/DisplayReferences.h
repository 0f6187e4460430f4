// CDisplayReferences: the map displays that show one layer document.
#pragma once

#include "platform/mfc/Collections.h"

#include "platform/win/WinTypes.h"

class CEntities;
class CLyrDoc;
class CLayerDisplay;
class CMapUniqueIds;
class CSheet;
class CTExtents;

/// The displays of a document in registration order (not owned). The first display is the
/// one whose coordinate system the renderers use.
class CDisplayReferences : public CTypedPtrList<CPtrList, CLayerDisplay*>
{
public:
    /// A list of the displays of document (not owned).
    explicit CDisplayReferences(CLyrDoc* document);

    /// The owning document.
    CLyrDoc* GetDocument() const { return m_pDocument; }

    /// Asks every display's map window (message 3590, the document as first parameter) to stop
    /// editing the layer.
    void StopEditing();
    /// Adds the feature ids selected in the group sheetKey on every display where the layer is
    /// active; returns how many were added.
    long AddSelectedIDs(DWORD sheetKey, CMapUniqueIds& ids);
    /// The displays where the layer is active select the entities (flag passed on). Nothing
    /// while the document is frozen or its displays have let go of the layer.
    void AddEntitiesToSelection(const CEntities* entities, bool flag);
    /// As AddEntitiesToSelection, replacing the selected copies.
    void UpdateEntitiesInSelection(const CEntities* entities, bool flag);
    /// As AddEntitiesToSelection, removing the entities from the selection.
    void RemoveEntitiesFromSelection(const CEntities* entities, bool flag);
    /// Fills extents with the first display's full extent in its coordinate system. 0 on
    /// success and when there is no display (extents untouched); 247 when that display has no
    /// coordinate system; otherwise the code of the failing extents call, or 314 when the
    /// extents did not become initialised.
    DWORD GetDisplayExtents(CTExtents& extents) const;
    /// Tells every display that the document's access level changed.
    void NotifyLayerAccessChanged();
    /// Every display rebuilds its map layers.
    void RefreshMOLayers();
    /// Every display redraws (a pending redraw).
    void RefreshAll();
    /// Every display on which the layer is the active one clears its selection.
    void DeselectAll();
    /// Every display on which the layer is the active one is told (message 3599, sent to the
    /// display's own window) that entities of the layer were deleted.
    void NotifyEntitiesDeleted();
    /// sheet sets up its renderers for the first display's coordinate system. Nothing without
    /// displays, while the document is frozen or while the displays have let go of the layer.
    void SetupSheetRenderers(CSheet* sheet);
    /// Every sheet of the document sets up its renderers for the first display's coordinate
    /// system; gated as SetupSheetRenderers.
    void SetupRenderers();

private:
    /// True unless the document is frozen or its displays have let go of the layer.
    bool SelectionOpen() const;
    /// Applies change to the displays where the layer is active, unless the selection is closed.
    void ChangeSelection(void (CLayerDisplay::*change)(const CEntities*, bool), const CEntities* entities, bool flag);
    /// The first display, or null when none or when the document is frozen or dereferenced.
    CLayerDisplay* RendererDisplay() const;
    CLyrDoc* m_pDocument;
};

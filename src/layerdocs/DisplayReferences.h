// CDisplayReferences: the map displays that show one layer document.
#pragma once

#include "platform/mfc/Collections.h"

class CLyrDoc;
class CMapDisplay;
class CSheet;

/// The displays of a document in registration order (not owned). The first display is the
/// one whose coordinate system the renderers use.
class CDisplayReferences : public CTypedPtrList<CPtrList, CMapDisplay*>
{
public:
    /// A list of the displays of document (not owned).
    explicit CDisplayReferences(CLyrDoc* document);

    /// The owning document.
    CLyrDoc* GetDocument() const { return m_pDocument; }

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
    /// The first display, or null when none or when the document is frozen or dereferenced.
    CMapDisplay* RendererDisplay() const;
    CLyrDoc* m_pDocument;
};

// CDisplayReferences: the map displays that show one layer document.
#pragma once

#include "platform/mfc/Collections.h"

class CLyrDoc;
class CMapDisplay;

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

private:
    CLyrDoc* m_pDocument;
};

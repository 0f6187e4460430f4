// CLayerDisplay: a map display as the layer documents it shows see it.
#pragma once

#include "renderers/DRect.h"
#include "platform/win/WinTypes.h"

class CEntities;
class CLyrDoc;
class CMapUniqueIds;
class CTCoordSys;
class CWnd;

/// What a layer document asks of a display that shows it: the display's coordinate system and
/// extent, its windows, redraws, and the selection the document keeps in step. The map display
/// implements it; the documents hold such displays without owning them.
class CLayerDisplay
{
public:
    virtual ~CLayerDisplay() = default;

    /// The display coordinate system (owned by the display), null when none.
    virtual const CTCoordSys* GetCoordSys() const = 0;
    /// The display's full extent in its coordinate system.
    virtual CDRect GetFullExtent() const = 0;
    /// The display's own window, null when none.
    virtual CWnd* GetWnd() const = 0;
    /// The message window of the display's map window, null when none.
    virtual CWnd* GetMapWndMessageWnd() const = 0;
    /// Whether the host reports the layer as its active one.
    virtual BOOL IsLayerActive(const char* layerName) const = 0;

    /// Told when the access level of a shown document changed.
    virtual void LayerAccessChanged(CLyrDoc* document) = 0;
    /// Rebuilds the map layers and redraws when anything changed; true when it did.
    virtual bool RefreshMOLayers() = 0;
    /// now: repaints at once; otherwise one deferred repaint.
    virtual void RefreshAll(bool now) = 0;
    /// Told by a layer that closes and forgets its displays: stop showing it.
    virtual void ForgetLayer(const CLyrDoc* layer) = 0;

    virtual void DeselectAll(bool notify) = 0;
    /// Adds to ids the feature id of every selected entity of the group sheetKey; returns how
    /// many it added.
    virtual long AddSelectedIDs(DWORD sheetKey, CMapUniqueIds& ids) const = 0;
    virtual void AddEntitiesToSelection(const CEntities* entities, bool notify) = 0;
    virtual void UpdateEntitiesInSelection(const CEntities* entities, bool notify) = 0;
    virtual void RemoveEntitiesFromSelection(const CEntities* entities, bool notify) = 0;

protected:
    CLayerDisplay() = default;
    CLayerDisplay(const CLayerDisplay&) = default;
    CLayerDisplay& operator=(const CLayerDisplay&) = default;
};

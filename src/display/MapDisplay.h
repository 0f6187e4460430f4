// CMapDisplay: the map display as the layer documents see it. The display proper (map window,
// drawing, selection, tools) grows from here; this is the part documents and sheets call.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <memory>
#include <vector>

class CEntities;
class CEntity;
class CLyrDoc;
class CMapUniqueIds;
class CTCoordSys;
class CWnd;

/// The double-precision rectangle of the display interfaces: top is the larger y and bottom
/// the smaller.
struct tagDRECT
{
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

/// tagDRECT with a constructor.
class CDRect : public tagDRECT
{
public:
    CDRect() = default;
    CDRect(double l, double t, double r, double b) : tagDRECT{l, t, r, b} {}
};

/// Base of the displays of the display and tool frame.
class CDisplayInterface
{
public:
    virtual ~CDisplayInterface() = default;
    /// The display's own window (not owned), null when it has none.
    virtual CWnd* GetWnd() const { return m_pWnd; }
    /// Gives the display its window (not owned; null: none).
    void SetWnd(CWnd* wnd) { m_pWnd = wnd; }

private:
    CWnd* m_pWnd = nullptr;
};

/// A map display. Layer documents keep plain pointers to the displays that show them and never
/// own them.
class CMapDisplay : public CDisplayInterface
{
public:
    CMapDisplay();
    ~CMapDisplay() override;
    CMapDisplay(const CMapDisplay&) = delete;
    CMapDisplay& operator=(const CMapDisplay&) = delete;

    /// The display's coordinate system (owned by the display), null when it has none.
    const CTCoordSys* GetCoordSys() const { return m_pCoordSys.get(); }
    /// Gives the display a copy of system; null removes it.
    void SetCoordSys(const CTCoordSys* system);

    /// Told when the access level of a document the display shows changed; nothing to do yet.
    void LayerAccessChanged(CLyrDoc* document);
    /// Brings the display's map layers in line with its documents; true when it redrew.
    bool RefreshMOLayers();
    /// Redraws at once (now) or marks one redraw as pending.
    virtual void RefreshAll(bool now);
    /// Clears the selection.
    virtual void DeselectAll(bool notify);
    /// Whether the host reports the layer as its active one: asks the parent window with
    /// message 3530 (name as first parameter); 0 without a parent window.
    int IsLayerActive(const char* layerName) const;
    void SetParentWnd(CWnd* parent) { m_pParentWnd = parent; }

    // --- Selection --------------------------------------------------------------------------
    /// Adds to ids the feature id of every selected entity of the group sheetKey; returns how
    /// many it added.
    virtual long AddSelectedIDs(DWORD sheetKey, CMapUniqueIds& ids) const;
    /// Selects the entities not selected yet (copies sharing their entity ids) and tells the
    /// display's window (message 3565, first parameter 1). Nothing for a null list.
    virtual void AddEntitiesToSelection(const CEntities* entities, bool notify);
    /// Replaces the selected copies of the entities by the given ones; told as above.
    virtual void UpdateEntitiesInSelection(const CEntities* entities, bool notify);
    /// Removes the entities from the selection; told as above.
    virtual void RemoveEntitiesFromSelection(const CEntities* entities, bool notify);
    /// The selected entities (owned by the display).
    const std::vector<std::unique_ptr<CEntity>>& GetSelection() const { return m_Selection; }

    // --- Map window -----------------------------------------------------------------------------
    /// The message window of the display's map window (not owned), null when none.
    virtual CWnd* GetMapWndMessageWnd() const { return m_pMapMessageWnd; }
    void SetMapWndMessageWnd(CWnd* wnd) { m_pMapMessageWnd = wnd; }
    /// The full extent of the display's map in the display's coordinate system.
    virtual CDRect GetFullExtent() const { return m_FullExtent; }
    void SetFullExtent(const CDRect& extent) { m_FullExtent = extent; }

    /// How many times RefreshMOLayers and the access notice ran (for the host's checks).
    int GetRefreshCount() const { return m_nRefreshes; }
    int GetAccessChangeCount() const { return m_nAccessChanges; }
    bool IsRefreshPending() const { return m_bRefreshPending; }

private:
    /// Position of the selected copy of entity in m_Selection; -1 when not selected.
    int FindSelected(const CEntity& entity) const;
    /// Message 3565 to the display's own window after a selection change.
    void NotifySelectionChanged();

    std::unique_ptr<CTCoordSys> m_pCoordSys;
    CWnd* m_pParentWnd = nullptr;
    CWnd* m_pMapMessageWnd = nullptr;
    CDRect m_FullExtent;
    std::vector<std::unique_ptr<CEntity>> m_Selection;
    int m_nRefreshes = 0;
    int m_nAccessChanges = 0;
    bool m_bRefreshPending = false;
};

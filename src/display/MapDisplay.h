// CMapDisplay: the map display as the layer documents see it. The display proper (map window,
// drawing, selection, tools) grows from here; this is the part documents and sheets call.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <memory>

class CLyrDoc;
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
    /// Clears the selection; nothing is selected yet in this display.
    virtual void DeselectAll(bool notify);
    /// Whether the host reports the layer as its active one: asks the parent window with
    /// message 3530 (name as first parameter); 0 without a parent window.
    int IsLayerActive(const char* layerName) const;
    void SetParentWnd(CWnd* parent) { m_pParentWnd = parent; }

    /// How many times RefreshMOLayers and the access notice ran (for the host's checks).
    int GetRefreshCount() const { return m_nRefreshes; }
    int GetAccessChangeCount() const { return m_nAccessChanges; }
    bool IsRefreshPending() const { return m_bRefreshPending; }

private:
    std::unique_ptr<CTCoordSys> m_pCoordSys;
    CWnd* m_pParentWnd = nullptr;
    int m_nRefreshes = 0;
    int m_nAccessChanges = 0;
    bool m_bRefreshPending = false;
};

// The display and tool frame's side of a display: the page view a display belongs to and the
// base class of every display the frame drives.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinTypes.h"
#include "siblings/plenair/MPTextControl.h"
#include "siblings/plenair/PointToolStrategy.h"
#include "siblings/trelloc/DRectType.h"

#include <memory>
#include <vector>

class CFontAttributes;
class CWnd;

/// The frame's page view that holds a display. It names the host window: the window that
/// receives the display's messages to the host (not owned; null: none).
class CPagePlenairView
{
public:
    CPagePlenairView() = default;
    explicit CPagePlenairView(CWnd* hostWnd) : m_pHostWnd(hostWnd) {}
    virtual ~CPagePlenairView() = default;

    CWnd* GetHostWnd() const { return m_pHostWnd; }
    void SetHostWnd(CWnd* wnd) { m_pHostWnd = wnd; }

private:
    CWnd* m_pHostWnd = nullptr;
};

/// Base of the displays the frame drives. It keeps the page view, the parent window, the host
/// window, the point-tool strategies, the font attributes and the text control of text entry,
/// the state of a movement and the current zoom of the view.
class CDisplayInterface
{
public:
    /// The display's point-tool strategies, one per type, owned by the list.
    class CPTSListManager
    {
    public:
        CPTSListManager();
        ~CPTSListManager();
        CPTSListManager(const CPTSListManager&) = delete;
        CPTSListManager& operator=(const CPTSListManager&) = delete;

        /// Takes strategy (null is ignored). A strategy of a type listed already replaces the
        /// old one, which is deleted, so each type is held once. Returns the strategy held.
        CPointToolStrategy* AddStrategy(std::unique_ptr<CPointToolStrategy> strategy);
        /// The strategy of that type (owned by the list), null when there is none.
        CPointToolStrategy* GetPTStrategy(WORD type) const;
        /// The strategies in the order they were added.
        const std::vector<std::unique_ptr<CPointToolStrategy>>& GetPTStrategies() const { return m_Strategies; }
        void RemoveAll() { m_Strategies.clear(); }

    private:
        std::vector<std::unique_ptr<CPointToolStrategy>> m_Strategies;
    };

    /// view and parent are not owned; either may be null.
    CDisplayInterface(CPagePlenairView* view, CWnd* parent);
    virtual ~CDisplayInterface();
    CDisplayInterface(const CDisplayInterface&) = delete;
    CDisplayInterface& operator=(const CDisplayInterface&) = delete;

    // The frame's calls, in the order of its table. The base's versions do what a display
    // without a map does: nothing.
    virtual void ZoomIn(tagDRECT rect, int unused) {}
    virtual void ZoomOut(tagDRECT rect, int unused) {}
    virtual void ZoomIncrementally(CPoint point, int unused) {}
    virtual void ZoomDecrementally(CPoint point, int unused) {}
    virtual void PreviousView() {}
    /// The current zoom (a scale denominator as the frame's zoom box shows it).
    virtual double GetCurrentZoom() const { return m_dCurrentZoom; }
    virtual void SetCurrentZoom(double zoom) { m_dCurrentZoom = zoom; }
    /// Remembers the full view for the frame; the base keeps nothing more.
    virtual void CacheFullView() {}
    /// Asks the host to delete the selected objects: the standard "clear" command to the
    /// host window.
    virtual void DeleteSelected();
    /// Clears the selection; the base has none.
    virtual void DeselectAll(bool notify) {}
    /// Adds a rectangle to the region the frame repaints; the base repaints nothing itself.
    virtual void AddToClipRegion(const RECT& rect) {}
    /// The polygon around the selection; the base has none (0 points).
    virtual int GetBoundingPolygon(POINT* points, int maxPoints) const { return 0; }
    /// The host window: the window given with SetWnd, else the page view's host window, else
    /// the parent window. Not owned; null when there is none.
    virtual CWnd* GetWnd() const;
    /// Applies the font bar's attributes to the open text control; nothing without one.
    virtual void UpdateTextControl(CFontAttributes* attributes);
    /// Lets the user drag out a text box; the base has no map to drag on.
    virtual void TrackTextBox(UINT flags, CPoint point) {}
    /// Lets the user drag out a rectangle (map units); the base answers an empty one.
    virtual tagDRECT TrackRectangle(UINT flags, CPoint point) { return tagDRECT{}; }
    /// Whether a rectangle is too small to zoom into; the base never refuses.
    virtual BOOL LessThanMin(tagDRECT rect) { return FALSE; }
    /// Puts the font bar back to the text attributes; the base has no font bar.
    virtual void ResetFontBar() {}

    /// Gives the display its host window (not owned; null: fall back to the view's).
    void SetWnd(CWnd* wnd) { m_pWnd = wnd; }
    /// The parent window the display was built in (not owned), null when none.
    CWnd* GetParentWnd() const { return m_pParentWnd; }
    void SetParentWnd(CWnd* parent) { m_pParentWnd = parent; }
    CPagePlenairView* GetView() const { return m_pView; }

    // --- Strategies -----------------------------------------------------------------------
    CPTSListManager& GetPTSListManager() { return m_Strategies; }
    const CPTSListManager& GetPTSListManager() const { return m_Strategies; }
    /// The strategy of that type (owned by the display), null when there is none.
    CPointToolStrategy* GetPTStrategy(WORD type) const { return m_Strategies.GetPTStrategy(type); }

    // --- Text entry -------------------------------------------------------------------------
    /// The font attributes of text entry (owned by the base; never null).
    CFontAttributes* GetFontAttributes() const { return m_pFontAttributes.get(); }
    /// The open text control (owned by the base), null when none is open.
    CMPTextControl* GetTextControl() const { return m_pTextControl.get(); }
    /// Keeps control as the open text control, closing one open before (null closes).
    void SetTextControl(std::unique_ptr<CMPTextControl> control);
    /// Closes the text control: hides it and deletes it.
    void CloseTextControl() { SetTextControl(nullptr); }

    // --- Movement ---------------------------------------------------------------------------
    bool IsMovingObject() const { return m_bMovingObject; }
    void SetMovingObject(bool moving) { m_bMovingObject = moving; }
    /// Where a movement started (pixels), (-1, -1) when none.
    CPoint GetMoveAnchor() const { return m_ptMoveAnchor; }
    void SetMoveAnchor(const CPoint& point) { m_ptMoveAnchor = point; }
    /// The last mouse point of a movement or a rubber line (pixels).
    CPoint GetLastMousePoint() const { return m_ptLastMouse; }
    void SetLastMousePoint(const CPoint& point) { m_ptLastMouse = point; }
    /// The rectangle being moved (pixels).
    const RECT& GetMovementRect() const { return m_MovementRect; }
    void SetMovementRect(const RECT& rect) { m_MovementRect = rect; }
    /// What the pencil draws: 0 point, 1 line, 2 polygon.
    int GetPencilObjectKind() const { return m_nPencilObjectKind; }
    void SetPencilObjectKind(int kind) { m_nPencilObjectKind = kind; }

private:
    CPagePlenairView* m_pView = nullptr;
    CWnd* m_pParentWnd = nullptr;
    CWnd* m_pWnd = nullptr;
    CPTSListManager m_Strategies;
    std::unique_ptr<CFontAttributes> m_pFontAttributes;
    std::unique_ptr<CMPTextControl> m_pTextControl;
    double m_dCurrentZoom = 0.0;
    bool m_bMovingObject = false;
    CPoint m_ptMoveAnchor{-1, -1};
    CPoint m_ptLastMouse{-1, -1};
    RECT m_MovementRect{0, 0, 0, 0};
    int m_nPencilObjectKind = 2;
};

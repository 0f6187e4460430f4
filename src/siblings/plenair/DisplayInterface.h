// The display and tool frame's side of a display: the page view a display belongs to and the
// base class of every display the frame drives.
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>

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
/// window, the font attributes of text entry and the current zoom of the view.
class CDisplayInterface
{
public:
    /// view and parent are not owned; either may be null.
    CDisplayInterface(CPagePlenairView* view, CWnd* parent);
    virtual ~CDisplayInterface();
    CDisplayInterface(const CDisplayInterface&) = delete;
    CDisplayInterface& operator=(const CDisplayInterface&) = delete;

    /// The current zoom (a scale denominator as the frame's zoom box shows it).
    virtual double GetCurrentZoom() const { return m_dCurrentZoom; }
    virtual void SetCurrentZoom(double zoom) { m_dCurrentZoom = zoom; }
    /// Remembers the full view for the frame; the base keeps nothing more.
    virtual void CacheFullView() {}
    /// Deletes the selected objects; the base has none.
    virtual void DeleteSelected() {}
    /// Clears the selection; the base has none.
    virtual void DeselectAll(bool notify) {}
    /// Adds a rectangle to the region the frame repaints; the base repaints nothing itself.
    virtual void AddToClipRegion(const RECT& rect) {}
    /// The polygon around the selection; the base has none (0 points).
    virtual int GetBoundingPolygon(POINT* points, int maxPoints) const { return 0; }
    /// The host window: the window given with SetWnd, else the page view's host window, else
    /// the parent window. Not owned; null when there is none.
    virtual CWnd* GetWnd() const;
    /// Puts the font bar back to the text attributes; the base has no font bar.
    virtual void ResetFontBar() {}

    /// Gives the display its host window (not owned; null: fall back to the view's).
    void SetWnd(CWnd* wnd) { m_pWnd = wnd; }
    /// The parent window the display was built in (not owned), null when none.
    CWnd* GetParentWnd() const { return m_pParentWnd; }
    void SetParentWnd(CWnd* parent) { m_pParentWnd = parent; }
    CPagePlenairView* GetView() const { return m_pView; }
    /// The font attributes of text entry (owned by the base; never null).
    CFontAttributes* GetFontAttributes() const { return m_pFontAttributes.get(); }
    bool IsMovingObject() const { return m_bMovingObject; }
    void SetMovingObject(bool moving) { m_bMovingObject = moving; }

private:
    CPagePlenairView* m_pView = nullptr;
    CWnd* m_pParentWnd = nullptr;
    CWnd* m_pWnd = nullptr;
    std::unique_ptr<CFontAttributes> m_pFontAttributes;
    double m_dCurrentZoom = 0.0;
    bool m_bMovingObject = false;
};

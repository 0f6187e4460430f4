// Map tips: the strategy that watches a resting mouse over the map (type 11) and the small
// bordered window that shows the tip text of the entity under it.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Collections.h"
#include "platform/win/Window.h"
#include "tools/PointToolStrategies.h"

#include <memory>

class CPTSMVMapTip;

/// The tip window: a child of the map control's window, hidden until a tip is shown. Its
/// timer counts the ticks the cursor rests at the last recorded point.
class CMapTipPopupWnd : public CWnd
{
public:
    /// The tip's background: a pale yellow.
    static constexpr COLORREF kBackground = RGB(252, 251, 209);

    CMapTipPopupWnd() = default;
    ~CMapTipPopupWnd() override;

    /// Hides the window; the hidden flag becomes true.
    void Hide();
    /// Breaks text into lines at its line feeds and measures them with the tip font; an empty
    /// text hides the window.
    void SetTipText(const CString& text);
    /// Shows the lines next to the recorded point, flipped left or above where the tip would
    /// pass the parent's right or bottom edge; hides the window when there are no lines.
    void ShowNearCursor();

    bool IsHidden() const { return m_bHidden; }
    const CStringArray& GetLines() const { return m_Lines; }
    /// The size the lines need, 6 pixels wider and taller than the text.
    int GetTipWidth() const { return m_nWidth; }
    int GetTipHeight() const { return m_nHeight; }
    COLORREF GetBackgroundColor() const { return m_crBackground; }

    // --- State the strategy keeps here -------------------------------------------------------
    void SetOwner(CPTSMVMapTip* owner) { m_pOwner = owner; }
    void SetParentWnd(CWnd* parent) { m_pParentWnd = parent; }
    CWnd* GetParentWnd() const { return m_pParentWnd; }
    /// The last cursor point the strategy recorded (client pixels of the parent).
    CPoint GetLastPoint() const { return m_ptLast; }
    void SetLastPoint(const CPoint& point) { m_ptLast = point; }
    int GetTickCount() const { return m_nTicks; }
    void SetTickCount(int ticks) { m_nTicks = ticks; }

protected:
    int OnCreate() override;
    void OnPaint() override;
    void OnTimer(UINT_PTR id) override;

private:
    CPoint m_ptLast{0, 0};
    int m_nTicks = 0;
    COLORREF m_crBackground = kBackground;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::unique_ptr<CFont> m_pFont;
    CStringArray m_Lines;
    bool m_bHidden = true;
    CPTSMVMapTip* m_pOwner = nullptr;
    CWnd* m_pParentWnd = nullptr;
    bool m_bTimerBusy = false;
};

/// Type 11: map tips. The display hands it the mouse positions over the map (DoMovement);
/// once the cursor has rested delay ticks of the tip window's timer at one point, it searches
/// the display's layers for the tip text there and shows it.
class CPTSMVMapTip : public CPTSMVUnSelEntity
{
public:
    /// The timer of the tip window and its period: 1 millisecond, which the window system
    /// paces at its shortest period.
    static constexpr UINT_PTR kTimerId = 1;
    static constexpr UINT kTimerPeriod = 1;
    static constexpr int kDefaultDelay = 75;

    explicit CPTSMVMapTip(CMapDisplay* display);
    ~CPTSMVMapTip() override;
    CPTSMVMapTip(const CPTSMVMapTip&) = delete;
    CPTSMVMapTip& operator=(const CPTSMVMapTip&) = delete;

    /// The first call makes the tip window a hidden child of parent (not owned); later calls do
    /// nothing. A null parent makes no window.
    void SetParentWnd(CWnd* parent);
    CWnd* GetParentWnd() const { return m_TipWnd.GetParentWnd(); }
    /// Whether the tip is shown.
    bool IsMapTipOn() const { return !m_TipWnd.IsHidden(); }
    void SetDelay(int ticks) { m_nDelay = ticks; }
    int GetDelay() const { return m_nDelay; }
    /// Starts the dwell count (when it is not running already).
    void EnableTimer();
    void DisableTimer();
    bool IsTimerOn() const { return !m_bTimerOff; }

    /// The mouse moved to point over the map.
    void DoMovement(const CPoint& point) override;
    /// The tip keeps no point status.
    void CalcCurrentPointStatus(DWORD) override {}
    using CPTSMVUnSelEntity::SearchEntities;
    /// Finds the tip text at the recorded point and shows it.
    void SearchEntities();

    CMapTipPopupWnd& GetTipWnd() { return m_TipWnd; }
    /// Where the tip was raised, 10 pixels around the point (pixels of the parent).
    const RECT& GetTipRect() const { return m_TipRect; }

private:
    /// Shows text for the point raised at; an empty text hides the tip.
    void ShowTip(const CString& text);

    CMapTipPopupWnd m_TipWnd;
    bool m_bTimerOff = true;
    bool m_bWindowCreated = false;
    int m_nDelay = kDefaultDelay;
    UINT_PTR m_nTimerId = 0;
    RECT m_TipRect{0, 0, 0, 0};
};

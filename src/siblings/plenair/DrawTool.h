// The frame's tools: CDrawTool, the base of every tool the frame feeds with mouse and
// keyboard input, and CTextTool, the tool that opens text boxes on a display.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinTypes.h"
#include "siblings/plenair/DisplayInterface.h"

#include <vector>

class CMenu;
class CPointToolStrategy;
class CWnd;

/// A tool. The frame calls the handlers of the active tool; the hooks do nothing by default.
/// A tool reads the strategies of its display's list, and only the types it registered.
class CDrawTool
{
public:
    CDrawTool() = default;
    virtual ~CDrawTool();
    CDrawTool(const CDrawTool&) = delete;
    CDrawTool& operator=(const CDrawTool&) = delete;

    // Mouse handlers take the flags, the point (pixels of the drawing window) and a second
    // point that the frame passes on unchanged.
    virtual void OnRButtonDblClk(UINT flags, CPoint point, CPoint second) {}
    virtual void OnLButtonDblClk(UINT flags, CPoint point, CPoint second) {}
    virtual void OnLButtonDown(UINT flags, CPoint point, CPoint second) = 0;
    virtual void OnLButtonUp(UINT flags, CPoint point, CPoint second) {}
    virtual void OnMouseMove(UINT flags, CPoint point, CPoint second) {}
    virtual void OnRButtonDown(UINT flags, CPoint point, CPoint second) {}
    virtual void OnRButtonUp(UINT flags, CPoint point, CPoint second) {}
    /// TRUE when the tool set the cursor.
    virtual BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) { return FALSE; }
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags) {}
    virtual void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) {}
    /// Finishes what is being drawn; close asks for a closed shape.
    virtual void EndDrawing(CPoint point, int close) {}
    /// Ends the tool's mode.
    virtual void TerminateMode(int mode, CPoint point) {}
    virtual void DoToolDrawing() {}
    virtual void ResetTool() {}
    virtual void StartMovement(UINT flags, CPoint point) {}
    virtual void EndMovement(UINT flags, CPoint point) {}
    virtual void DoMovement(UINT flags, CPoint point) {}

    void SetDrawToolMode(int mode) { m_nDrawToolMode = mode; }
    int GetDrawToolMode() const { return m_nDrawToolMode; }
    /// Whether the left button went down on the tool and has not come up.
    BOOL GetMouseDown() const { return m_bMouseDown; }
    void SetMouseDown(BOOL down) { m_bMouseDown = down; }
    /// Adds the types to the strategies the tool reads (each once, in order).
    void RegisterStrategyInterest(const WORD* types, int count);
    bool IsInterestedIn(WORD type) const;
    const std::vector<WORD>& GetStrategyInterest() const { return m_Interest; }
    /// The display's strategy list (not owned; null: none).
    void SetStrategiesList(const CDisplayInterface::CPTSListManager* list) { m_pStrategies = list; }
    /// The strategy of a registered type from the list; null when the type is not registered,
    /// there is no list or the list has none.
    CPointToolStrategy* GetPTStrategy(WORD type) const;

private:
    int m_nDrawToolMode = 0;
    BOOL m_bMouseDown = FALSE;
    std::vector<WORD> m_Interest;
    const CDisplayInterface::CPTSListManager* m_pStrategies = nullptr;
};

/// The text tool: a click or a drag opens a text box on the display; Escape ends the mode and
/// closes the box.
class CTextTool : public CDrawTool
{
public:
    /// display is not owned and may be null (a tool without a display does nothing).
    CTextTool(CDisplayInterface* display, int mode);

    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void TerminateMode(int mode, CPoint point) override;

    CDisplayInterface* GetDisplay() const { return m_pDisplayInterface; }

private:
    CDisplayInterface* m_pDisplayInterface = nullptr;
};

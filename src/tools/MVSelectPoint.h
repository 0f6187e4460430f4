// CMVSelectPoint: the tool with which the user picks one map point for an automation client
// (the host's digitizer registration wizard), which receives it through "OnSelectPoint".
#pragma once

#include "platform/com/DispatchDriver.h"
#include "tools/MVPencilTool.h"

/// The select-point tool (mode 44). One left click, snapped when the snap strategy finds a
/// point, hands the point's map coordinates to the client's method "OnSelectPoint" (x, y) and
/// ends the tool; when the point cannot be delivered the registration-point error dialog
/// shows it. On construction the tool shows a hint about snapping unless the user turned it
/// off.
class CMVSelectPoint : public CMVPencilTool
{
public:
    /// The library's menu resource of the tool.
    static constexpr UINT IDR_MENU = 10019;

    /// display is not owned.
    explicit CMVSelectPoint(CMapDisplay* display);
    ~CMVSelectPoint() override;

    /// Holds the client's interface (a reference of its own; a previous one is released).
    void SetCallback(IDispatch* callback);

    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    void OnLButtonUp(UINT flags, CPoint point, CPoint second) override {}
    void OnMouseMove(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;

protected:
    void Init() override;

private:
    /// Calls the client's "OnSelectPoint" (x, y); false without a client, without that member
    /// or when the call threw.
    bool InvokeOnSelectPoint(double x, double y);

    COleDispatchDriver m_Callback;
};

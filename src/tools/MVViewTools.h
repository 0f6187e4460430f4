// The view tools, which change no data: pan, zoom in or out, and identify on ArcGIS layers;
// and the map's text tool.
#pragma once

#include "tools/MVDrawTool.h"

/// Pans the map with the left button; a right click ends the tool.
class CMVPanTool : public CMVDrawTool
{
public:
    explicit CMVPanTool(CMapDisplay* display);

    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
    bool DrawInProgress() const override { return false; }
};

/// Zooms in (zoomIn non-zero) or out: a click about the point, a drag to its rectangle; a
/// right click ends the tool.
class CMVZoomTool : public CMVDrawTool
{
public:
    CMVZoomTool(CMapDisplay* display, int zoomIn);

    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
    void TerminateMode(int mode, CPoint point) override;
    bool DrawInProgress() const override { return false; }
};

/// Identifies the features of the ArcGIS layers under a click or a drag into the display's
/// identify dialog; a right click ends the tool and hides the dialog.
class CAOIdentifyTool : public CMVZoomTool
{
public:
    /// parent: the identify dialog's parent window (not owned; may be null).
    CAOIdentifyTool(CMapDisplay* display, CWnd* parent);

    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
    void TerminateMode(int mode, CPoint point) override;
    bool DrawInProgress() const override { return false; }

protected:
    CWnd* m_pParentWnd = nullptr;
};

/// The frame's text tool on a map display, with the map's context menu.
class CMVTextTool : public CTextTool
{
public:
    CMVTextTool(CDisplayInterface* display, int mode);

    /// Shows the default menu without "Snap", led by "Quit Text Tool"; the menu argument is
    /// not used. Nothing on a display that is not a map display.
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
};

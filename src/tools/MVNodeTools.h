// The erase and break tools: each edit of a selected entity's nodes is a node command that
// the tool executes and hands to the host for its undo list.
#pragma once

#include "tools/MVDrawTool.h"

class CMPCommand;
class CPTSMVSelEntity;

/// Erases the node under the cursor, or the segment of a line that is not closed; with the
/// button held it erases every node the cursor passes.
class CMVEraseTool : public CMVDrawTool
{
public:
    explicit CMVEraseTool(CMapDisplay* display);

    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    void OnLButtonUp(UINT flags, CPoint point, CPoint second) override;
    void OnMouseMove(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    /// The default menu led by "Quit Erase Tool"; the menu argument is not used.
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;

protected:
    void EraseNode(const CPTSMVSelEntity* strategy);
    void EraseLine(const CPTSMVSelEntity* strategy);
};

/// Breaks a selected line that is not closed in two, at the node or the segment point under
/// the cursor.
class CMVBreakTool : public CMVDrawTool
{
public:
    explicit CMVBreakTool(CMapDisplay* display);

    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    void OnLButtonUp(UINT flags, CPoint point, CPoint second) override;
    void OnMouseMove(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    /// The default menu led by "Quit Break Tool"; the menu argument is not used.
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
};

/*
 * Turns mouse input on a selected entity into node commands. A press moves the selected-entity
 * strategy to the cursor, has it work out its status under a filter, and picks the command from
 * the status bits. ExecuteAndHandOver then runs the command and passes its ownership to the host
 * window. The cursor handlers repeat the tests of the press without moving the strategy, so they
 * depend on OnMouseMove having kept its position current. The mouse-down flag lets the erase tool
 * go on erasing during a drag, while the break tool acts on the press alone.
 */
#include "tools/MVNodeTools.h"

#include "display/MapDisplay.h"
#include "display/MapMessages.h"
#include "platform/win/Menu.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "resources/ToolResources.h"
#include "siblings/entivel/EntityDesc.h"
#include "tools/NodeCommands.h"
#include "tools/PointToolStrategies.h"

#include <iterator>
#include <memory>

namespace {

// Strategy filters: types with editable nodes; and of those, no closed types.
constexpr DWORD kEditableNodes = 1;
// 5 is 4 | 1: it keeps the bit of the first filter and adds one more.
constexpr DWORD kEditableOpenLines = 5;
constexpr WORD kAtNode = PTSStatus::FoundSelected | PTSStatus::Node;
constexpr WORD kOnSegment = PTSStatus::FoundSelected | PTSStatus::Segment;

CPTSMVSelEntity* SelEntityStrategy(const CDrawTool& tool)
{
    // Null when the strategy is absent or of another class, so callers test the result before use.
    return dynamic_cast<CPTSMVSelEntity*>(tool.GetPTStrategy(PTSType::SelEntity));
}

bool FoundClosedType(const CPTSMVSelEntity& strategy)
{
    const CEntity* entity = strategy.GetSelEntity();
    // With no entity found the answer is false, and a caller's segment branch stays open.
    return entity && CEntityDesc::IsClosedType(entity->GetTypeKey());
}

/// Executes command and hands it to the host (which owns it from then on); a command that
/// fails is deleted here. True when it executed.
bool ExecuteAndHandOver(CMapDisplay* display, std::unique_ptr<CMPCommand> command)
{
    if (!command->Execute())
        return false;
    CWnd* host = display ? display->GetWnd() : nullptr;
    // The window object can exist without a window handle, and then there is nothing to send to.
    if (!host || !host->GetSafeHwnd())
        return true;  // nobody to keep it: the command goes with this scope
    // release() gives up ownership before the message is sent, so this scope no longer deletes the
    // command. SendMessage returns only after the host has handled it.
    host->SendMessage(WM_MAP_COMMAND_EXECUTED, 0, reinterpret_cast<LPARAM>(command.release()));
    return true;
}

/// The default menu with "Quit ... Tool" and a separator above "Deselect All", shown at point.
void ShowQuitMenu(CMVDrawTool& tool, CWnd* view, CPoint point, CPoint second, const char* quitText)
{
    CMenu menu;
    // The qualified call runs the base version. A virtual call would reach the tool's own
    // OnContextMenu, which calls this function, and recurse without end.
    tool.CMVDrawTool::OnContextMenu(view, &menu, point, second);
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    // Both inserts go directly above "Deselect All", so the later separator ends up below the quit
    // item.
    popup->InsertMenu(MapMenuCommand::DeselectAll, MF_BYCOMMAND | MF_STRING, MapMenuCommand::QuitTool, quitText);
    popup->InsertMenu(MapMenuCommand::DeselectAll, MF_BYCOMMAND | MF_SEPARATOR);
    ShowToolMenu(tool.GetDisplay(), view, menu, point);
}

} // namespace

// ---------------------------------------------------------------------------
// CMVEraseTool
// ---------------------------------------------------------------------------
CMVEraseTool::CMVEraseTool(CMapDisplay* display) : CMVDrawTool(display)
{
    SetDrawToolMode(MVToolMode::Erase);
    RegisterStrategyInterest(MVStrategyInterest::NodeEdit, static_cast<int>(std::size(MVStrategyInterest::NodeEdit)));
}

void CMVEraseTool::OnLButtonDown(UINT, CPoint point, CPoint)
{
    SetMouseDown(TRUE);
    CPTSMVSelEntity* strategy = SelEntityStrategy(*this);
    if (!strategy)
        return;
    // CalcCurrentPointStatus takes no point, so the strategy has to be moved before its status is
    // asked for.
    strategy->DoMovement(point);
    strategy->CalcCurrentPointStatus(kEditableNodes);
    // The node test comes first: where both a node and a segment are reported, the node is erased.
    if (strategy->StatusHasAll(kAtNode))
        EraseNode(strategy);
    else if (strategy->StatusHasAll(kOnSegment) && !FoundClosedType(*strategy))
        EraseLine(strategy);
}

void CMVEraseTool::OnLButtonUp(UINT, CPoint, CPoint)
{
    SetMouseDown(FALSE);
}

void CMVEraseTool::OnMouseMove(UINT flags, CPoint point, CPoint second)
{
    CPTSMVSelEntity* strategy = SelEntityStrategy(*this);
    // Done with the button up as well, because OnSetCursor reads the status at this position.
    if (strategy)
        strategy->DoMovement(point);
    // The release happened outside the window.
    if (GetMouseDown() && !(flags & MK_LBUTTON))
        OnLButtonUp(flags, point, second);
    // After a release made up above, the flag is already clear and this move erases nothing.
    if (!GetMouseDown() || !strategy)
        return;
    // Dragging erases nodes only.
    strategy->CalcCurrentPointStatus(kEditableNodes);
    if (strategy->StatusHasAll(kAtNode))
        EraseNode(strategy);
}

BOOL CMVEraseTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    UINT cursor = ToolCursor::EraseNone;
    if (CPTSMVSelEntity* strategy = SelEntityStrategy(*this)) {
        strategy->CalcCurrentPointStatus(kEditableNodes);
        // Same tests in the same order as OnLButtonDown, so the cursor shows what a press would
        // erase.
        if (strategy->StatusHasAll(kAtNode))
            cursor = ToolCursor::EraseNode;
        else if (strategy->StatusHasAll(kOnSegment) && !FoundClosedType(*strategy))
            cursor = ToolCursor::EraseSegment;
    }
    return SetToolCursor(cursor);
}

void CMVEraseTool::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint second)
{
    ShowQuitMenu(*this, view, point, second, "Quit Erase Tool");
}

void CMVEraseTool::EraseNode(const CPTSMVSelEntity* strategy)
{
    CWaitCursor wait;
    if (!ExecuteAndHandOver(m_pDisplay, std::make_unique<CMPNEraseCommand>(m_pDisplay, strategy)))
        OnLButtonUp(0, CPoint(0, 0), CPoint(0, 0));  // a failed erase ends the drag
}

void CMVEraseTool::EraseLine(const CPTSMVSelEntity* strategy)
{
    CWaitCursor wait;
    // A failure clears the mouse-down flag here too; otherwise further moves with the button held
    // would go on to erase nodes.
    if (!ExecuteAndHandOver(m_pDisplay, std::make_unique<CMPNEraseSegmentCommand>(m_pDisplay, strategy)))
        OnLButtonUp(0, CPoint(0, 0), CPoint(0, 0));
}

// ---------------------------------------------------------------------------
// CMVBreakTool
// ---------------------------------------------------------------------------
CMVBreakTool::CMVBreakTool(CMapDisplay* display) : CMVDrawTool(display)
{
    SetDrawToolMode(MVToolMode::Break);
    RegisterStrategyInterest(MVStrategyInterest::NodeEdit, static_cast<int>(std::size(MVStrategyInterest::NodeEdit)));
}

void CMVBreakTool::OnLButtonDown(UINT, CPoint point, CPoint)
{
    SetMouseDown(TRUE);
    CPTSMVSelEntity* strategy = SelEntityStrategy(*this);
    if (!strategy)
        return;
    strategy->DoMovement(point);
    // This filter already leaves out closed types, so the segment branch needs no FoundClosedType
    // test as in the erase tool.
    strategy->CalcCurrentPointStatus(kEditableOpenLines);
    if (strategy->StatusHasAll(kAtNode))
        ExecuteAndHandOver(m_pDisplay, std::make_unique<CMPNBreakSegmentCommand>(m_pDisplay, strategy, true));
    else if (strategy->StatusHasAll(kOnSegment))
        ExecuteAndHandOver(m_pDisplay, std::make_unique<CMPNBreakSegmentCommand>(m_pDisplay, strategy, false));
}

void CMVBreakTool::OnLButtonUp(UINT, CPoint, CPoint)
{
    SetMouseDown(FALSE);
}

void CMVBreakTool::OnMouseMove(UINT, CPoint point, CPoint)
{
    // Moves only keep the position current for OnSetCursor; a drag breaks nothing.
    if (CPTSMVSelEntity* strategy = SelEntityStrategy(*this))
        strategy->DoMovement(point);
}

BOOL CMVBreakTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    UINT cursor = ToolCursor::BreakNone;
    if (CPTSMVSelEntity* strategy = SelEntityStrategy(*this)) {
        // Has to be the filter of OnLButtonDown, or the cursor would promise a break that the
        // press does not make.
        strategy->CalcCurrentPointStatus(kEditableOpenLines);
        if (strategy->StatusHasAll(kAtNode))
            cursor = ToolCursor::BreakNode;
        else if (strategy->StatusHasAll(kOnSegment))
            cursor = ToolCursor::BreakSegment;
    }
    return SetToolCursor(cursor);
}

void CMVBreakTool::OnContextMenu(CWnd* view, CMenu*, CPoint point, CPoint second)
{
    ShowQuitMenu(*this, view, point, second, "Quit Break Tool");
}

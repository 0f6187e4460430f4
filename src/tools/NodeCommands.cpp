/*
 * Applies node edits to a private copy of the selected entity and tells the host about them by
 * message, so that each edit can be undone and redone. A command copies the entity and the hit
 * index from the strategy when it is built; Execute and Unexecute then change only that copy. The
 * area to repaint is collected before a change, and for a move also after it, and RefreshAndEmpty
 * repaints it once the host has the new shape. The code that ChangeShape leaves in m_nCode links
 * the two directions: it decides how an erased node is put back and how an undone addition is
 * redone. Erasing a segment and breaking share one base that keeps an untouched second copy for
 * rollback and undo.
 */
#include "tools/NodeCommands.h"

#include "display/MapDisplay.h"
#include "display/RefreshExtents.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "display/MapMessages.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "tools/PointToolStrategies.h"

namespace {

constexpr DWORD kAnnotationLine = MakeEntityTypeKey(2500, 104);
constexpr DWORD kAnnotationPolygon = MakeEntityTypeKey(2500, 106);

// Needs at least two nodes, so an empty or one-node entity counts as open and GetNode is not
// dereferenced for it.
bool FirstLastCoincide(const CEntity& entity)
{
    const int n = entity.NodeCount();
    return n >= 2 && entity.GetNode(0)->IsCoincident(*entity.GetNode(n - 1));
}

// Lines are closed when their ends meet, polygons unless partial.
bool IsClosedOutline(const CEntity& entity, bool byTypeToo)
{
    // With byTypeToo the two annotation types count as line and polygon by their type key,
    // whatever geometry type they report. Any other kind is open.
    const int kind = entity.GetGeometryType();
    const DWORD key = entity.GetTypeKey();
    if (kind == mpLine || (byTypeToo && key == kAnnotationLine))
        return FirstLastCoincide(entity);
    if (kind == mpPolygon || (byTypeToo && key == kAnnotationPolygon))
        return !entity.IsPartial();
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// CMPNodeCommand
// ---------------------------------------------------------------------------
CMPNodeCommand::CMPNodeCommand(CMapDisplay* display)
    : m_pDisplay(display),
      m_pRefresh(std::make_unique<CRefreshExtents>(display ? display->GetDrawingUnits()
                                                           : static_cast<mpMapSizeUnits>(0)))
{
}

CMPNodeCommand::~CMPNodeCommand() = default;

// Measures the entity alone in a temporary accumulator and adds only the resulting box to
// m_pRefresh. Calling it before and after a change makes the repaint cover the old and the new
// shape.
void CMPNodeCommand::GrowAccumulator(const CEntity& entity)
{
    if (!m_pDisplay)
        return;
    CEntities list(FALSE);
    // The list takes non-const pointers, hence the cast; the entity is only measured here. It is
    // taken off again below because the list merely borrows it.
    list.AddTail(const_cast<CEntity*>(&entity));
    // The entity's own box gets the margin, so that growing by the entity before and after a
    // change covers both shapes with one margin rather than widening the whole box twice.
    CRefreshExtents grown(m_pRefresh->GetUnits());
    grown.ExpandExtents(&list, m_pDisplay->PixelToMapLength(10), m_pDisplay->PixelToMapLength(25), 1);
    list.RemoveAll();
    double top = 0, bottom = 0, right = 0, left = 0;
    if (grown.GetExtents(top, bottom, right, left)) {
        // Two opposite corners are enough to carry the box over: left 10, right 30, bottom 5 and
        // top 20 become the points (10, 5) and (30, 20). When there are no extents, nothing is
        // added.
        const double xs[2] = {left, right};
        const double ys[2] = {bottom, top};
        m_pRefresh->ExpandExtents(xs, ys, 2);
    }
}

void CMPNodeCommand::RefreshAndEmpty()
{
    m_pRefresh->RefreshDisplay(m_pDisplay, false, false);
    // Emptied so that the next change does not repaint this area again.
    m_pRefresh->InitExtents();
}

void CMPNodeCommand::SendChanged(CEntity& entity) const
{
    CEntities list(FALSE);
    list.AddTail(&entity);
    if (m_pDisplay)
        m_pDisplay->SendEntitiesChanged(list);
    list.RemoveAll();
}

void CMPNodeCommand::SendDeleted(CEntity& entity) const
{
    CEntities list(FALSE);
    list.AddTail(&entity);
    if (m_pDisplay)
        m_pDisplay->SendDeleteEntities(list);
    list.RemoveAll();
}

// Without a display the answer is false, the same as a refusal by the host; Apply takes either as
// a reason to roll back.
bool CMPNodeCommand::SendAdd(const CEntity& entity) const
{
    return m_pDisplay && m_pDisplay->SendAddEntity(entity, MapMessage::kFromNodeCommand);
}

void CMPNodeCommand::ShowShapeError(UINT code)
{
    AfxMessageBox(CEntity::ErrorDescription(code), MB_OK | MB_ICONERROR);
}

CXYZPt CMPNodeCommand::ToMap(const CPoint& pixel) const
{
    double x = 0.0, y = 0.0;
    if (m_pDisplay)
        m_pDisplay->PixelToMap(pixel.x, pixel.y, x, y);
    return CXYZPt(x, y, 0.0);
}

// ---------------------------------------------------------------------------
// Move
// ---------------------------------------------------------------------------
CMPNMoveCommand::CMPNMoveCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy) : CMPNodeCommand(display)
{
    // A full copy, so that dragging and undoing never write through the strategy's pointer.
    if (strategy && strategy->GetSelEntity())
        m_Entity = *strategy->GetSelEntity();
    m_nNodeIndex = strategy ? strategy->GetIndex() : 0;
    // With no node at the index the start position stays unset; MoveTo finds no node either and
    // fails, so the unset position is never applied.
    if (const CNode* node = m_Entity.GetNode(static_cast<int>(m_nNodeIndex)))
        m_StartPos = CXYZPt(node->GetX(), node->GetY(), node->GetZ());
    // Remembered now because the test compares the ends, and moving one of them would change the
    // answer. Polygons are not covered by this flag; MoveTo tests them itself.
    m_bClosed = m_Entity.GetGeometryType() == mpLine && FirstLastCoincide(m_Entity);

    auto locus = [&](int index) {
        const CNode* node = m_Entity.GetNode(index);
        long x = -1, y = -1;
        if (node && display)
            display->MapToPixel(node->GetX(), node->GetY(), x, y);
        return CPoint(x, y);
    };
    const int n = m_Entity.NodeCount();
    const int i = static_cast<int>(m_nNodeIndex);
    if (n < 2)
        return;
    // The neighbours of an end node depend on closure. In a closed line of 5 nodes, node 4 repeats
    // node 0: moving node 0 gives the neighbours 1 and 3, moving node 4 gives 3 and 1. In an open
    // line an end has one neighbour and the previous locus stays (-1, -1).
    if (i == 0) {
        m_ptNextLocus = locus(1);
        if (m_bClosed)
            m_ptPrevLocus = locus(n - 2);
    } else if (i == n - 1) {
        m_ptNextLocus = locus(i - 1);
        if (m_bClosed)
            m_ptPrevLocus = locus(1);
    } else {
        m_ptNextLocus = locus(i + 1);
        m_ptPrevLocus = locus(i - 1);
    }
}

// Serves both directions: Execute passes the end position and Unexecute the start position. The
// result is false, with nothing sent, when the node does not exist.
bool CMPNMoveCommand::MoveTo(const CXYZPt& position)
{
    GrowAccumulator(m_Entity);
    const int n = m_Entity.NodeCount();
    const int i = static_cast<int>(m_nNodeIndex);
    CNode* node = m_Entity.GetNode(i);
    if (!node)
        return false;
    node->SetLocation(position.x, position.y, position.z);
    // A partial polygon is treated as open, so its ends move independently.
    const bool polygon = (m_Entity.GetGeometryType() == mpPolygon || m_Entity.GetTypeKey() == kAnnotationPolygon) &&
                         !m_Entity.IsPartial();
    // A closed outline stores its meeting point twice, as the first and the last node. With 5
    // nodes, moving node 0 must also move node 4 and the other way round, or the outline would
    // come apart.
    if ((polygon || m_bClosed) && n >= 2) {
        if (i == 0)
            m_Entity.GetNode(n - 1)->SetLocation(position.x, position.y, position.z);
        else if (i == n - 1)
            m_Entity.GetNode(0)->SetLocation(position.x, position.y, position.z);
    }
    // The second growth takes in the new shape; the first, before SetLocation, took in the old
    // one. Both must precede the repaint, which empties the area.
    GrowAccumulator(m_Entity);
    SendChanged(m_Entity);
    RefreshAndEmpty();
    return true;
}

bool CMPNMoveCommand::Execute()
{
    // The base class is told only after the move succeeded; a failed move ends the expression with
    // false.
    return MoveTo(m_EndPos) && CMPNodeCommand::Execute();
}

bool CMPNMoveCommand::Unexecute()
{
    return MoveTo(m_StartPos) && CMPNodeCommand::Unexecute();
}

// ---------------------------------------------------------------------------
// Add
// ---------------------------------------------------------------------------
CMPNAddCommand::CMPNAddCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy)
    : CMPNodeCommand(display), m_pEntity(std::make_unique<CEntity>())
{
    if (strategy && strategy->GetSelEntity())
        *m_pEntity = *strategy->GetSelEntity();
    m_nSegmentIndex = strategy ? static_cast<UINT>(strategy->GetSegmentIndex()) : 0;
    m_ptClick = strategy ? strategy->GetStatusPoint() : CPoint(0, 0);
}

// Also serves as redo. m_nCode is 0 before the first undo and afterwards holds what ChangeShape
// reported when Unexecute took the node out, which decides how the host is told.
bool CMPNAddCommand::Execute()
{
    if (m_nCode == 0 || m_nCode == CEntity::kShapeChanged || m_nCode == CEntity::kShapeOpened ||
        m_nCode == CEntity::kShapeGone) {
        CNode node = m_pEntity->MakeNode();
        const CXYZPt at = ToMap(m_ptClick);
        node.SetLocation(at.x, at.y, 0.0);
        // Segment 2 runs from node 2 to node 3, so the new node takes index 3. Unexecute removes
        // the node at that same index, and the two must stay in step.
        m_pEntity->GetNodes().InsertNode(node, static_cast<int>(m_nSegmentIndex) + 1);
        // If the undo left no shape, the entity has to be added to the host again; otherwise it is
        // reported as changed.
        if (m_nCode == CEntity::kShapeGone)
            SendAdd(*m_pEntity);
        else
            SendChanged(*m_pEntity);
    }
    return CMPNodeCommand::Execute();
}

bool CMPNAddCommand::Unexecute()
{
    // Grown while the added node is still in the shape, so that the part about to vanish is
    // repainted.
    GrowAccumulator(*m_pEntity);
    CEntity* splitOff = nullptr;
    const bool ok = m_pEntity->ChangeShape(m_nSegmentIndex + 1, false, false, 0.0, m_nCode, splitOff);
    // Takes ownership of whatever entity ChangeShape hands back, so that it is freed on both ways
    // out.
    std::unique_ptr<CEntity> unused(splitOff);
    if (!ok) {
        ShowShapeError(m_nCode);
        return false;
    }
    SendChanged(*m_pEntity);
    RefreshAndEmpty();
    return CMPNodeCommand::Unexecute();
}

// ---------------------------------------------------------------------------
// Erase
// ---------------------------------------------------------------------------
CMPNEraseCommand::CMPNEraseCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy)
    : CMPNodeCommand(display), m_pEntity(std::make_unique<CEntity>())
{
    if (strategy && strategy->GetSelEntity())
        *m_pEntity = *strategy->GetSelEntity();
    m_nNodeIndex = strategy ? strategy->GetIndex() : 0;
    m_ptClick = strategy ? strategy->GetStatusPoint() : CPoint(0, 0);
    m_bClosed = IsClosedOutline(*m_pEntity, true);
}

// Saves the node, lets ChangeShape remove it, and keeps the resulting code for Unexecute. On an
// error the user sees the text and neither the host nor the base class is told.
bool CMPNEraseCommand::Execute()
{
    GrowAccumulator(*m_pEntity);
    // Must be saved before ChangeShape, since Unexecute puts back exactly this node.
    if (const CNode* node = m_pEntity->GetNode(static_cast<int>(m_nNodeIndex)))
        m_Removed = *node;
    CEntity* splitOff = nullptr;
    const bool ok = m_pEntity->ChangeShape(m_nNodeIndex, false, false, 0.0, m_nCode, splitOff);
    std::unique_ptr<CEntity> unused(splitOff);
    if (!ok) {
        ShowShapeError(m_nCode);
        return false;
    }
    // The outline has lost its closure; Unexecute restores both the closing node and this flag.
    if (m_nCode == CEntity::kShapeOpened)
        m_bClosed = false;
    SendChanged(*m_pEntity);
    RefreshAndEmpty();
    return CMPNodeCommand::Execute();
}

// Reverses Execute according to the code it left: a shape that still exists is sent as changed,
// one that was gone is added again.
bool CMPNEraseCommand::Unexecute()
{
    CNodes& nodes = m_pEntity->GetNodes();
    const int index = static_cast<int>(m_nNodeIndex);
    // The very node comes back, with its z and attributes.
    auto putBack = [&] {
        // A node erased from the end has no successor to go in front of. With node 4 of nodes 0 to
        // 4 erased, 4 remain, and index 4 means appending.
        if (index >= nodes.NodeCount(0))
            nodes.AddNode(m_Removed, 0);
        else
            nodes.InsertNode(m_Removed, index, 0);
    };
    switch (m_nCode) {
    case CEntity::kShapeChanged:
    case CEntity::kShapeOpened: {
        // Only node 0 of a closed outline matters here, because the last node has to match it.
        const bool wasClosedAtStart = m_bClosed && index == 0;
        putBack();
        if (m_nCode == CEntity::kShapeOpened) {
            // Opening the outline cost it its closing node too, so a copy of the first node is
            // appended. This has to follow putBack, because the erased node may itself be node 0.
            nodes.AddNode(*nodes.Item(0, 0), 0);
            m_bClosed = true;
        } else if (wasClosedAtStart) {
            // The first node is back at its old place, and the last must take its values so that
            // the ends meet again.
            nodes.Item(nodes.NodeCount(0) - 1, 0)->CopyNonTable(*nodes.Item(0, 0));
        }
        SendChanged(*m_pEntity);
        return CMPNodeCommand::Unexecute();
    }
    case CEntity::kShapeGone:
        putBack();
        SendAdd(*m_pEntity);
        return CMPNodeCommand::Unexecute();
    // Other codes describe no erasure that could be reversed, so the base class is not told of an
    // undo.
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Erase segment and break
// ---------------------------------------------------------------------------
CMPNSplittingCommand::CMPNSplittingCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy)
    : CMPNodeCommand(display), m_pEntity(std::make_unique<CEntity>())
{
    if (strategy && strategy->GetSelEntity())
        *m_pEntity = *strategy->GetSelEntity();
    // The second copy is never edited. A failed Apply and every Restore go back to it, which also
    // makes a redo start from the same shape.
    m_pOriginal = std::make_unique<CEntity>(*m_pEntity);
    m_nIndex = strategy ? strategy->GetIndex() : 0;
}

// Callers must grow the accumulator first, as Apply repaints but does not add to the area. The
// host hears of the change only after ChangeShape and the uniqueness check have succeeded.
bool CMPNSplittingCommand::Apply(UINT index, bool eraseSegment, bool breakAt, double tolerance, const char* verb,
                                 const char* caption)
{
    CEntity* splitOff = nullptr;
    const bool ok = m_pEntity->ChangeShape(index, eraseSegment, breakAt, tolerance, m_nCode, splitOff);
    m_pSplitOff.reset(splitOff);
    // Undoes the local work only. That is enough because at each failure the host has accepted
    // nothing yet.
    auto fail = [&] {
        *m_pEntity = *m_pOriginal;
        m_pSplitOff.reset();
        return false;
    };
    if (!ok) {
        ShowShapeError(m_nCode);
        return fail();
    }
    if (m_pSplitOff) {
        // The split-off part would be a second entity of its type on the layer, which such a type
        // does not allow.
        if (CEntityDesc::IsUniqueType(m_pSplitOff->GetTypeKey())) {
            CEntityMgr mgr;
            const CEntityDesc* desc = mgr.LookupEntityDesc(m_pSplitOff->GetTypeKey());
            const CString name = desc ? desc->GetDescription() : CString();
            CString text;
            text.Format("There can only be one \"%s\" per layer.\n\n%s segment would cause there to be more than one %s "
                        "on the layer.",
                        name.GetString(), verb, name.GetString());
            CWnd* main = AfxGetMainWnd();
            ::MessageBox(main ? main->GetSafeHwnd() : nullptr, text, caption, MB_OK | MB_ICONERROR);
            return fail();
        }
        // The new part goes first: if the host refuses it, the host still holds the undivided
        // entity and the copy can simply be rolled back.
        if (!SendAdd(*m_pSplitOff))
            return fail();
    }
    SendChanged(*m_pEntity);
    RefreshAndEmpty();
    return true;
}

// The split-off part is deleted from the host but stays in m_pSplitOff until the next Apply
// replaces it.
void CMPNSplittingCommand::Restore(bool refresh)
{
    *m_pEntity = *m_pOriginal;
    if (refresh)
        GrowAccumulator(*m_pEntity);
    SendChanged(*m_pEntity);
    if (m_pSplitOff)
        SendDeleted(*m_pSplitOff);
    if (refresh)
        RefreshAndEmpty();
}

CMPNEraseSegmentCommand::CMPNEraseSegmentCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy)
    : CMPNSplittingCommand(display, strategy)
{
}

bool CMPNEraseSegmentCommand::Execute()
{
    GrowAccumulator(Edited());
    return Apply(m_nIndex, true, false, 0.0, "Erasing", "Cannot Erase Segment") && CMPNodeCommand::Execute();
}

bool CMPNEraseSegmentCommand::Unexecute()
{
    // Sends the messages without a repaint by the command itself.
    Restore(false);
    return CMPNodeCommand::Unexecute();
}

CMPNBreakSegmentCommand::CMPNBreakSegmentCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy,
                                                 bool breakAtNode)
    : CMPNSplittingCommand(display, strategy), m_bAtNode(breakAtNode)
{
    m_ptClick = strategy ? strategy->GetStatusPoint() : CPoint(0, 0);
    // The foot is the point on the line nearest to the click, so the break lies on the line even
    // when the click was beside it.
    m_Foot = strategy ? strategy->GetPtNearestLineMap() : CXYZPt();
}

bool CMPNBreakSegmentCommand::Execute()
{
    CWaitCursor wait;
    GrowAccumulator(Edited());
    UINT at = m_nIndex;
    // Breaking always happens at a node. Away from one, a node is first inserted at the foot: on
    // segment 2 it becomes node 3, and the break goes there. If Apply then fails, its rollback
    // removes this node as well.
    if (!m_bAtNode) {
        if (Edited().NodeCount() > 0) {
            CNode foot = Edited().MakeNode();
            foot.SetLocation(m_Foot.x, m_Foot.y, 0.0);
            Edited().GetNodes().InsertNode(foot, static_cast<int>(m_nIndex) + 1);
        }
        at = m_nIndex + 1;
    }
    // Without a display the tolerance is 0.
    const double tolerance = GetDisplay() ? static_cast<double>(GetDisplay()->GetSnapRadius()) : 0.0;
    return Apply(at, false, true, tolerance, "Breaking", "Cannot Break Segment") && CMPNodeCommand::Execute();
}

bool CMPNBreakSegmentCommand::Unexecute()
{
    Restore(true);
    return CMPNodeCommand::Unexecute();
}

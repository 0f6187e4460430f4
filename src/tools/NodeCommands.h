// Undoable node commands: moving, adding and erasing a node, erasing a segment and breaking a
// line. Each works on its own copy of the entity and hands the change to the host by message.
#pragma once

#include "siblings/entivel/Entity.h"
#include "siblings/plenair/MPCommand.h"
#include "siblings/trelloc/XYZPt.h"
#include "platform/gdi/GdiTypes.h"

#include <memory>

class CMapDisplay;
class CPTSMVSelEntity;
class CRefreshExtents;

/// Ids of the node commands.
namespace NodeCommandID {
inline constexpr DWORD Move = 0x10002;
inline constexpr DWORD Add = 0x20002;
inline constexpr DWORD Erase = 0x40002;
inline constexpr DWORD EraseSegment = 0x100002;
inline constexpr DWORD BreakSegment = 0x200002;
} // namespace NodeCommandID

/// The base of the node commands: the display and the area the changes repaint.
class CMPNodeCommand : public CMPMapViewCommand
{
public:
    explicit CMPNodeCommand(CMapDisplay* display);
    ~CMPNodeCommand() override;
    CMapDisplay* GetDisplay() const { return m_pDisplay; }

protected:
    /// Adds the entity's area to what the next refresh repaints (10 pixels around, 25 around
    /// a point).
    void GrowAccumulator(const CEntity& entity);
    /// Repaints the accumulated area and empties it.
    void RefreshAndEmpty();
    /// 3568 with the entity (a list that never owns it).
    void SendChanged(CEntity& entity) const;
    /// 3569 with the entity.
    void SendDeleted(CEntity& entity) const;
    /// 3570 from a node command; true when the host added the entity.
    bool SendAdd(const CEntity& entity) const;
    /// Shows the text of a shape-change error.
    static void ShowShapeError(UINT code);
    /// The map position of a pixel point (0, 0 when it cannot be converted).
    CXYZPt ToMap(const CPoint& pixel) const;

private:
    CMapDisplay* m_pDisplay = nullptr;
    std::unique_ptr<CRefreshExtents> m_pRefresh;
};

/// Moves node GetNodeIndex of the selected entity from its start to its end position (set by
/// the display's node drag); the other end of a closed outline goes along.
class CMPNMoveCommand : public CMPNodeCommand
{
public:
    /// strategy: its last calculation found the selected entity and node.
    CMPNMoveCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy);
    bool Execute() override;
    bool Unexecute() override;
    CString GetCommandText() const override { return "Move Node"; }
    DWORD GetID() const override { return NodeCommandID::Move; }
    DWORD GetEntityType() const override { return m_Entity.GetTypeKey(); }

    CEntity& GetEntity() { return m_Entity; }
    const CXYZPt& GetStartPos() const { return m_StartPos; }
    void SetStartPos(const CXYZPt& position) { m_StartPos = position; }
    const CXYZPt& GetEndPos() const { return m_EndPos; }
    void SetEndPos(const CXYZPt& position) { m_EndPos = position; }
    CPoint GetPreviousPoint() const { return m_ptPrevious; }
    void SetPreviousPoint(const CPoint& point) { m_ptPrevious = point; }
    CPoint GetCurrentPoint() const { return m_ptCurrent; }
    void SetCurrentPoint(const CPoint& point) { m_ptCurrent = point; }
    UINT GetNodeIndex() const { return m_nNodeIndex; }
    /// The pixel positions of the neighbouring nodes, (-1, -1) when none.
    CPoint GetPrevNodeLocus() const { return m_ptPrevLocus; }
    CPoint GetNextNodeLocus() const { return m_ptNextLocus; }

private:
    bool MoveTo(const CXYZPt& position);

    CPoint m_ptPrevious{0, 0};
    CPoint m_ptCurrent{0, 0};
    CPoint m_ptPrevLocus{-1, -1};
    CPoint m_ptNextLocus{-1, -1};
    CEntity m_Entity;
    CXYZPt m_StartPos{kUnsetZ, kUnsetZ, kUnsetZ};
    CXYZPt m_EndPos{kUnsetZ, kUnsetZ, kUnsetZ};
    UINT m_nNodeIndex = 0;
    bool m_bClosed = false;
};

/// Adds a node after node GetSegmentIndex at the clicked point.
class CMPNAddCommand : public CMPNodeCommand
{
public:
    CMPNAddCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy);
    bool Execute() override;
    bool Unexecute() override;
    CString GetCommandText() const override { return "Add Node"; }
    DWORD GetID() const override { return NodeCommandID::Add; }
    DWORD GetEntityType() const override { return m_pEntity->GetTypeKey(); }
    const CEntity& GetEntity() const { return *m_pEntity; }

private:
    std::unique_ptr<CEntity> m_pEntity;
    UINT m_nSegmentIndex = 0;
    UINT m_nCode = 0;
    CPoint m_ptClick{0, 0};
};

/// Erases node GetIndex. Undoing puts the very node back (position, z and attributes).
class CMPNEraseCommand : public CMPNodeCommand
{
public:
    CMPNEraseCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy);
    bool Execute() override;
    bool Unexecute() override;
    CString GetCommandText() const override { return "Erase Node"; }
    DWORD GetID() const override { return NodeCommandID::Erase; }
    DWORD GetEntityType() const override { return m_pEntity->GetTypeKey(); }
    const CEntity& GetEntity() const { return *m_pEntity; }
    bool IsClosed() const { return m_bClosed; }

private:
    std::unique_ptr<CEntity> m_pEntity;
    CNode m_Removed;
    UINT m_nCode = 0;
    UINT m_nNodeIndex = 0;
    CPoint m_ptClick{0, 0};
    bool m_bClosed = false;
};

/// Erases or breaks at a segment or node; a line divided in two gives the host a new entity.
/// A failed Execute leaves the copy as it was.
class CMPNSplittingCommand : public CMPNodeCommand
{
public:
    CMPNSplittingCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy);
    DWORD GetEntityType() const override { return m_pEntity->GetTypeKey(); }
    const CEntity& GetEntity() const { return *m_pEntity; }
    const CEntity* GetSplitOff() const { return m_pSplitOff.get(); }

protected:
    /// Changes the copy; on success hands a split-off entity to the host (a type unique per
    /// layer refuses it with the verb's message) and then the changed entity.
    bool Apply(UINT index, bool eraseSegment, bool breakAt, double tolerance, const char* verb, const char* caption);
    /// Brings back the copy as it was and tells the host.
    void Restore(bool refresh);
    CEntity& Edited() { return *m_pEntity; }

    UINT m_nIndex = 0;

private:
    std::unique_ptr<CEntity> m_pEntity;
    std::unique_ptr<CEntity> m_pSplitOff;
    std::unique_ptr<CEntity> m_pOriginal;
    UINT m_nCode = 0;
};

class CMPNEraseSegmentCommand : public CMPNSplittingCommand
{
public:
    CMPNEraseSegmentCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy);
    bool Execute() override;
    bool Unexecute() override;
    CString GetCommandText() const override { return "Erase Segment"; }
    DWORD GetID() const override { return NodeCommandID::EraseSegment; }
};

class CMPNBreakSegmentCommand : public CMPNSplittingCommand
{
public:
    CMPNBreakSegmentCommand(CMapDisplay* display, const CPTSMVSelEntity* strategy, bool breakAtNode);
    bool Execute() override;
    bool Unexecute() override;
    CString GetCommandText() const override { return m_bAtNode ? "Break Entity on Node" : "Break Segment"; }
    DWORD GetID() const override { return NodeCommandID::BreakSegment; }

private:
    bool m_bAtNode = false;
    CPoint m_ptClick{0, 0};
    CXYZPt m_Foot;
};

// The frame's undoable commands: the host keeps them in its undo list.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

/// An undoable command. Execute does it, Unexecute undoes it; overrides end by calling the
/// base's, which counts how often the command is in force.
class CMPCommand
{
public:
    CMPCommand() = default;
    virtual ~CMPCommand() = default;
    CMPCommand(const CMPCommand&) = delete;
    CMPCommand& operator=(const CMPCommand&) = delete;

    /// True when the command is now in force.
    virtual bool Execute()
    {
        m_bExecuted = true;
        return true;
    }
    /// True when the command is now undone.
    virtual bool Unexecute()
    {
        m_bExecuted = false;
        return true;
    }
    /// The text of the undo and redo menu items.
    virtual CString GetCommandText() const { return CString(); }
    virtual DWORD GetID() const { return 0; }
    /// The type key of the entity the command changes, 0 when none.
    virtual DWORD GetEntityType() const { return 0; }

    /// Whether the last Execute or Unexecute left the command in force.
    bool IsExecuted() const { return m_bExecuted; }

private:
    bool m_bExecuted = false;
};

/// A command on a map view; the base of the node commands.
class CMPMapViewCommand : public CMPCommand
{
};

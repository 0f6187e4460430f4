// CAuditFileHandler: the check-out audit file of a layer folder ("Audit.txt") and the recovery
// after a check-out that was interrupted on another machine.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

/// Reads audit files and repairs an interrupted check-out. Made on the stack for one use.
///
/// An audit file is text of 13 lines, each ending with CR LF: an empty line, the banner, the
/// warning not to edit it, an empty line, then "label \tvalue" lines for the project (4), the
/// layer (5), the user (6), the machine (7), the check-out time and date (8, time TAB date), the
/// last save (9), the local check-out folder (10), the layer folder on the server (11) and the
/// project's host (12).
class CAuditFileHandler
{
public:
    /// Lines of the parsed file.
    enum Line : int
    {
        kProject = 4,
        kLayer = 5,
        kUser = 6,
        kMachine = 7,
        kCheckOutTime = 8,
        kLastSave = 9,
        kLocalFolder = 10,
        kRemotePath = 11,
        kRemoteMachine = 12,
        kLineCount = 13,
    };

    CAuditFileHandler();
    virtual ~CAuditFileHandler() = default;

    /// True when folder holds an audit file.
    bool CheckForAuditFile(const CString& folder) const;
    /// The recovery of a layer found checked out on another machine: shows the audit
    /// information and offers to leave the layer alone or to cancel the check-out on the
    /// server (deleting the server's audit file). True only when the check-out was cancelled;
    /// otherwise GetLastErrorText tells why, when there is a reason to tell.
    bool HandleRemoteRecovery(const CString& serverFolder);
    /// Shows the last error and "Error during Layer Check Out recovery.", then the context
    /// (may be empty), with the stop icon.
    void ShowRecoveryError(const CString& context) const;

    const CString& GetLastErrorText() const { return m_strLastError; }
    const CString& GetAuditFileName() const { return m_strAuditFileName; }
    const CStringArray& GetRemoteLines() const { return m_RemoteLines; }

    /// Parses the audit file at path into lines (13 entries, values only for lines 4 to 12).
    /// False with the last error set when it cannot be read or has fewer than 13 lines.
    bool ParseAuditFile(const CString& path, CStringArray& lines);
    /// The audit information text shown to the user, from parsed lines; the remote path is
    /// broken after every 56 characters.
    static CString GetAuditInfoString(const CStringArray& lines);

protected:
    /// Deletes the server's audit file (serverFolder ends with a separator). False with the
    /// last error set when it exists and cannot be deleted.
    bool RemoteCancelCheckOut(const CString& serverFolder);
    /// The audit file's path in folder.
    CString AuditFilePath(const CString& folder) const;

private:
    CStringArray m_RemoteLines;
    CString m_strAuditFileName;
    CString m_strLastError;
};

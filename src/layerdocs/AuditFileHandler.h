// CAuditFileHandler: the check-out audit file of a layer folder ("Audit.txt") and the recovery
// of a check-out that was interrupted, on this machine or another.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

/// Writes and reads audit files and repairs an interrupted check-out. Made on the stack for one
/// use.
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

    // --- Writing --------------------------------------------------------------------------
    /// Writes the audit file of a new check-out into both folders: the current project, the
    /// layer's name, the access manager's user and machine, the time now, no last save, the
    /// two folders and the project's host. A file error is shown; false then.
    bool CreateCheckOutAuditFile(const CString& localFolder, const CString& remoteFolder, const CString& layerName);
    /// Rewrites both audit files from the local one with the time now as the last save. False,
    /// after telling the user, when the local file cannot be read or a file cannot be written.
    bool UpdateSaveTime(const CString& localFolder, const CString& remoteFolder);

    // --- Reading ----------------------------------------------------------------------------
    /// True when folder holds an audit file.
    bool CheckForAuditFile(const CString& folder) const;
    /// Parses the audit file of folder into the local lines; on failure shows why and answers
    /// false.
    bool Parse(const CString& folder);
    /// Whether the access manager reports the layer that folder's audit file names as in use.
    /// False (after telling why) when the file cannot be read.
    bool IsLayerAssociatedWithAuditFileInUse(const CString& folder);
    /// Whether the parsed local lines record this machine (the access manager's) as the one
    /// that checked the layer out.
    bool IsLayerCheckOutLocal() const;
    /// Lines of the parsed local file: the layer's name, the check-out folder and the layer
    /// folder on the server. Empty before a successful parse.
    CString GetLayerName() const { return LocalLine(kLayer); }
    CString GetLocalLayerPath() const { return LocalLine(kLocalFolder); }
    CString GetRemoteLayerPath() const { return LocalLine(kRemotePath); }
    /// The machine's check-out folder: the registry value "LayerCheckOutFolder" of
    /// HKEY_CURRENT_USER "Software\Orvanta\Tools\Mapstead" followed by "ORVCheckOut".
    /// False when the value cannot be read.
    static bool GetCheckOutDirectory(CString& folder);

    // --- Recovery -------------------------------------------------------------------------------
    /// The recovery of a check-out of this machine whose local copy lies in localFolder: the
    /// audit files are compared, the user chooses a repair (closing the application is offered
    /// when allowClosing, else leaving the layer unused) and it is carried out. True when the
    /// repair worked or the user chose to go on with the local copy as it is; otherwise
    /// GetLastErrorText tells why, when there is a reason to tell.
    bool HandleLocalRecovery(const CString& localFolder, bool allowClosing);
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
    const CStringArray& GetLocalLines() const { return m_LocalLines; }
    const CStringArray& GetRemoteLines() const { return m_RemoteLines; }

    /// Parses the audit file at path into lines (13 entries, values only for lines 4 to 12).
    /// False with the last error set when it cannot be read or has fewer than 13 lines.
    bool ParseAuditFile(const CString& path, CStringArray& lines);
    /// The audit information text shown to the user, from parsed lines; the remote path is
    /// broken after every 56 characters.
    static CString GetAuditInfoString(const CStringArray& lines);

protected:
    bool HandleLocalRecoveryWithNoAuditFile(const CString& localFolder, const CString& remoteFolder,
                                            bool allowClosing);
    bool HandleLocalRecoveryDifferentProject(const CString& localFolder, const CString& remoteFolder);
    /// Copies the local copy to the server under a block and removes the local copy and the
    /// server's audit file.
    bool CheckIn(const CString& localFolder, const CString& remoteFolder);
    /// Removes the local copy and the server's audit file.
    bool CancelCheckOut(const CString& localFolder, const CString& remoteFolder);
    /// Deletes the server's audit file (serverFolder ends with a separator). False with the
    /// last error set when it exists and cannot be deleted.
    bool RemoteCancelCheckOut(const CString& serverFolder);
    /// Copies the local copy beside the layer on the server under a new folder name
    /// ("<layer>-Copy of Layer Check Out", numbered when taken) and removes the local copy.
    bool CopyLayerNewName(const CString& localFolder, const CString& remotePath);
    /// The audit file's path in folder.
    CString AuditFilePath(const CString& folder) const;

private:
    CString LocalLine(int line) const { return m_LocalLines.GetSize() > line ? m_LocalLines[line] : CString(); }
    /// Whether the layer folder recorded in the local lines is the folder of the layer they
    /// name; sets the last error when not.
    bool RemotePathBelongsToLayer(const CString& localFolder);
    /// Writes text to the audit file of both folders, each replaced whole.
    bool WriteBoth(const CString& localFolder, const CString& remoteFolder, const CString& text);

    CStringArray m_LocalLines;
    CStringArray m_RemoteLines;
    CString m_strAuditFileName;
    CString m_strLastError;
};

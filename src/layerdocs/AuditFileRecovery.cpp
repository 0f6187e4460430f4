// Writing check-out audit files and the recovery of a check-out interrupted on this machine.
#include "layerdocs/AuditFileHandler.h"

#include "frame/LithoscapeDLLState.h"
#include "layerdocs/CheckOutLocalRecoveryDlg.h"
#include "layerdocs/LayerDocsHelpers.h"
#include "layerdocs/LayerFolderFiles.h"
#include "platform/com/OleDateTime.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Time.h"
#include "platform/win/Registry.h"
#include "platform/win/UIService.h"
#include "platform/win/WholeFileReplace.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/trelloc/FileUtilities.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kBanner = "***** Orvanta Mapstead Layer Check Out Audit File *****";
const char* const kWarning = "Do not edit or rename.  Delete only when manually copying layer to server";
const char* const kLabels[] = {"Check Out Project:",  "Check Out Layer:",     "Check Out User:",
                               "Check Out Machine:",  "Check Out Time/Date:", "Last Save Time/Date:",
                               "Check Out Folder:",   "Remote Layer Path:",   "Remote Machine:"};

CString Label(int line)
{
    return kLabels[line - CAuditFileHandler::kProject];
}

CString WithoutSeparator(CString folder)
{
    while (folder.GetLength() > 1 && (folder[folder.GetLength() - 1] == '/' || folder[folder.GetLength() - 1] == '\\'))
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

// True when the file is gone afterwards (or was never there).
bool DeleteIfPresent(const CString& path)
{
    return !RegularFileExists(path) || ::unlink(path) == 0 || errno == ENOENT;
}

bool FolderExists(const CString& path)
{
    struct stat status{};
    return ::stat(path, &status) == 0;
}

// "%s \t%s\r\n": label, a space, a TAB, the value.
CString ValueLine(int line, const CString& value)
{
    CString text;
    text.Format("%s \t%s\r\n", Label(line), value);
    return text;
}

// "%s \t%s\t%s\r\n": label, time, date, the time being now.
CString TimeLineNow(int line)
{
    // The time comes from the process's clock, which tests may fix.
    const COleDateTime now(static_cast<std::time_t>(CTime::GetCurrentTime().GetTime()));
    CString text;
    text.Format("%s \t%s\t%s\r\n", Label(line), now.Format(VAR_TIMEVALUEONLY, LOCALE_USER_DEFAULT),
                now.Format(VAR_DATEVALUEONLY, LOCALE_USER_DEFAULT));
    return text;
}

CString Heading()
{
    return CString("\r\n") + kBanner + "\r\n" + kWarning + "\r\n\r\n";
}

int RunRecoveryDialog(const CString& info, bool remoteAudit, bool allowClosing, bool sameProject, bool elsewhere)
{
    CLithoscapeDLLState resources;
    CCheckOutLocalRecoveryDlg dialog(info);
    dialog.m_bRemoteAuditPresent = remoteAudit;
    dialog.m_bAllowClose = allowClosing;
    dialog.m_bSameProject = sameProject;
    dialog.m_bCheckedOutElsewhere = elsewhere;
    dialog.DoModal();
    return dialog.GetOption();
}

} // namespace

// --- Writing ---------------------------------------------------------------------------------

bool CAuditFileHandler::WriteBoth(const CString& localFolder, const CString& remoteFolder, const CString& text)
{
    // Each file is written beside its place and renamed over it, so a failure leaves the
    // earlier audit file whole.
    for (const CString& folder : {localFolder, remoteFolder}) {
        const CString path = AuditFilePath(NativeFolderPath(folder));
        int errorNumber = 0;
        if (!ReplaceFileWhole(path, text.GetString(), static_cast<size_t>(text.GetLength()), &errorNumber)) {
            CFileException failed(CFileException::ErrnoToException(errorNumber), CFileException::ErrnoToOsError(errorNumber),
                                  path);
            failed.ReportError();
            return false;
        }
    }
    return true;
}

bool CAuditFileHandler::CreateCheckOutAuditFile(const CString& localFolder, const CString& remoteFolder,
                                                const CString& layerName)
{
    CString text = Heading();
    text += ValueLine(kProject, COVProjectInfo::Name());
    text += ValueLine(kLayer, layerName);
    text += ValueLine(kUser, g_AccessManager.GetUserName());
    text += ValueLine(kMachine, g_AccessManager.GetMachineName());
    text += TimeLineNow(kCheckOutTime);
    text += ValueLine(kLastSave, CString());
    text += ValueLine(kLocalFolder, localFolder);
    text += ValueLine(kRemotePath, remoteFolder);
    text += ValueLine(kRemoteMachine, COVProjectInfo::Host());
    return WriteBoth(localFolder, remoteFolder, text);
}

bool CAuditFileHandler::UpdateSaveTime(const CString& localFolder, const CString& remoteFolder)
{
    if (!ParseAuditFile(AuditFilePath(NativeFolderPath(localFolder)), m_LocalLines)) {
        AfxMessageBox(m_strLastError);
        return false;
    }
    CString text = Heading();
    for (int line = kProject; line < kLineCount; ++line)
        text += line == kLastSave ? TimeLineNow(kLastSave) : ValueLine(line, m_LocalLines[line]);
    return WriteBoth(localFolder, remoteFolder, text);
}

// --- Reading ---------------------------------------------------------------------------------

bool CAuditFileHandler::Parse(const CString& folder)
{
    if (ParseAuditFile(AuditFilePath(folder), m_LocalLines))
        return true;
    AfxMessageBox(m_strLastError);
    return false;
}

bool CAuditFileHandler::IsLayerAssociatedWithAuditFileInUse(const CString& folder)
{
    if (!Parse(folder))
        return false;
    return g_AccessManager.IsLayerInUseRelativeLayerName(m_LocalLines[kLayer], 0) != 0;
}

bool CAuditFileHandler::IsLayerCheckOutLocal() const
{
    return m_LocalLines.GetSize() == kLineCount &&
           m_LocalLines[kMachine].CompareNoCase(g_AccessManager.GetMachineName()) == 0;
}

bool CAuditFileHandler::GetCheckOutDirectory(CString& folder)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Orvanta\\Tools\\Mapstead", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    BYTE value[260] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG result = RegQueryValueEx(key, "LayerCheckOutFolder", nullptr, &type, value, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return false;
    std::string text(reinterpret_cast<const char*>(value), size);
    text = text.substr(0, text.find('\0'));
    folder = WithSeparator(WithoutSeparator(NativeFolderPath(text.c_str()))) + "ORVCheckOut";
    return true;
}

// --- Local recovery ---------------------------------------------------------------------------

bool CAuditFileHandler::RemotePathBelongsToLayer(const CString& localFolder)
{
    // The recorded layer folder is where the repairs copy and delete files: it must be the
    // folder of the layer the file names, inside the current project when the check-out was
    // made from it.
    const CString remote = WithoutSeparator(NativeFolderPath(m_LocalLines[kRemotePath]));
    const CString layer = m_LocalLines[kLayer];
    bool belongs = !remote.IsEmpty() && remote[0] == '/' && !layer.IsEmpty() &&
                   !CLayerNameHelper::GetProjectPath(remote, layer).IsEmpty();
    const bool currentProject = m_LocalLines[kRemoteMachine].CompareNoCase(COVProjectInfo::Host()) == 0 &&
                                m_LocalLines[kProject].CompareNoCase(COVProjectInfo::Name()) == 0;
    if (belongs && currentProject && !COVProjectInfo::Path().IsEmpty())
        belongs = CLayerNameHelper::GetRelativePath(remote) == layer;
    if (!belongs)
        m_strLastError.Format("The audit file %s names the layer folder %s, which is not the folder of layer %s.",
                              AuditFilePath(localFolder), m_LocalLines[kRemotePath], layer);
    return belongs;
}

bool CAuditFileHandler::HandleLocalRecovery(const CString& localFolder, bool allowClosing)
{
    m_strLastError.Empty();
    if (!ParseAuditFile(AuditFilePath(localFolder), m_LocalLines))
        return false;
    if (!RemotePathBelongsToLayer(localFolder))
        return false;
    const CString info = GetAuditInfoString(m_LocalLines);
    const CString remoteFolder = WithSeparator(NativeFolderPath(m_LocalLines[kRemotePath]));
    const CString remoteAudit = remoteFolder + m_strAuditFileName;

    if (m_LocalLines[kRemoteMachine].CompareNoCase(COVProjectInfo::Host()) != 0 ||
        m_LocalLines[kProject].CompareNoCase(COVProjectInfo::Name()) != 0)
        return HandleLocalRecoveryDifferentProject(localFolder, remoteFolder);
    if (!RegularFileExists(remoteAudit))
        return HandleLocalRecoveryWithNoAuditFile(localFolder, remoteFolder, allowClosing);
    if (!ParseAuditFile(remoteAudit, m_RemoteLines))
        return false;
    for (int line : {kProject, kLayer, kUser, kMachine, kRemotePath, kRemoteMachine}) {
        if (m_LocalLines[line] != m_RemoteLines[line]) {
            m_strLastError.Format("Local audit file information does not match remote audit file information.\n"
                                  "Local Audit File:%s\nRemote Audit File:%s.",
                                  AuditFilePath(localFolder), remoteAudit);
            return false;
        }
    }
    switch (RunRecoveryDialog(info, true, allowClosing, true, false)) {
    case CCheckOutLocalRecoveryDlg::kCheckIn:
        return CheckIn(localFolder, remoteFolder);
    case CCheckOutLocalRecoveryDlg::kCancelCheckOut:
        return CancelCheckOut(localFolder, remoteFolder);
    case CCheckOutLocalRecoveryDlg::kCheckInNewName:
        return CopyLayerNewName(localFolder, NativeFolderPath(m_LocalLines[kRemotePath]));
    default:
        return false;
    }
}

bool CAuditFileHandler::HandleLocalRecoveryWithNoAuditFile(const CString& localFolder, const CString& remoteFolder,
                                                           bool allowClosing)
{
    const CString info = GetAuditInfoString(m_LocalLines);
    switch (RunRecoveryDialog(info, false, allowClosing, true, false)) {
    case CCheckOutLocalRecoveryDlg::kDoNothing:
        return true;
    case CCheckOutLocalRecoveryDlg::kDeleteLocalCopy:
        return CancelCheckOut(localFolder, remoteFolder);
    case CCheckOutLocalRecoveryDlg::kCheckInNewName:
        return CopyLayerNewName(localFolder, NativeFolderPath(m_LocalLines[kRemotePath]));
    default:
        return false;
    }
}

bool CAuditFileHandler::HandleLocalRecoveryDifferentProject(const CString& localFolder, const CString& remoteFolder)
{
    const CString info = GetAuditInfoString(m_LocalLines);
    if (RunRecoveryDialog(info, true, true, false, false) == CCheckOutLocalRecoveryDlg::kCancelCheckOut)
        return CancelCheckOut(localFolder, remoteFolder);
    return false;
}

// --- Repairs -----------------------------------------------------------------------------------

bool CAuditFileHandler::CheckIn(const CString& localFolder, const CString& remoteFolder)
{
    const CString layerPath = m_LocalLines[kRemotePath];
    CStringArray holders;
    if (g_AccessManager.IsLayerInUse(NativeFolderPath(layerPath), holders, 0)) {
        CString names;
        for (int i = 0; i + 1 < holders.GetSize(); i += 2) {
            CString holder;
            holder.Format("%s on %s", holders[i], holders[i + 1]);
            names += holder;
        }
        CLithoscapeDLLState resources;
        m_strLastError.Format(38664u, m_LocalLines[kLayer], names);
        return false;
    }
    if (!g_AccessManager.BlockLayer(NativeFolderPath(layerPath))) {
        m_strLastError = "Could not block layer before Checking In.  Check In failed.";
        return false;
    }
    CString copyError;
    const bool copied = CopyAllFilesOrNothing(localFolder, remoteFolder, copyError);
    g_AccessManager.UnblockLayer(NativeFolderPath(layerPath));
    if (!copied) {
        m_strLastError.Format("Error copying layer files to server directory %s.  Check In failed.\n\n%s", layerPath,
                              copyError);
        return false;
    }
    if (!CFileUtilities::ShellDeleteAllFiles(localFolder)) {
        m_strLastError.Format("Error Deleting temporary files from Check Out Directory: %s.  Check In failed.",
                              localFolder);
        return false;
    }
    const CString remoteAudit = remoteFolder + m_strAuditFileName;
    if (!DeleteIfPresent(remoteAudit)) {
        CString text;
        text.Format("Error Deleting audit file %s from server.  Please manually delete file to complete Check In.",
                    remoteAudit);
        AfxMessageBox(text);
    }
    return true;
}

bool CAuditFileHandler::CancelCheckOut(const CString& localFolder, const CString& remoteFolder)
{
    if (!CFileUtilities::ShellDeleteAllFiles(localFolder)) {
        m_strLastError.Format("Error Deleting temporary files from Check Out Directory: %s.  Cancel Check Out failed.",
                              localFolder);
        return false;
    }
    const CString remoteAudit = remoteFolder + m_strAuditFileName;
    if (!DeleteIfPresent(remoteAudit)) {
        m_strLastError.Format("Error Deleting audit file %s from server.  Cancel Check Out failed.", remoteAudit);
        return false;
    }
    return true;
}

bool CAuditFileHandler::CopyLayerNewName(const CString& localFolder, const CString& remotePath)
{
    const CString base = WithoutSeparator(remotePath);
    CString newFolder = base + "-Copy of Layer Check Out";
    for (int number = 2; FolderExists(newFolder); ++number)
        newFolder.Format("%s-Copy(%d) of Layer Check Out", base, number);

    CFileUtilities files;
    if (!files.ShellCopyAllFiles(localFolder, newFolder, false)) {
        m_strLastError.Format("Error copying layer files to server directory %s.  Copy layer failed.\n\n%s", newFolder,
                              files.GetErrorString());
        return false;
    }
    for (const CString& audit : {AuditFilePath(newFolder), WithSeparator(base) + m_strAuditFileName}) {
        if (!DeleteIfPresent(audit)) {
            m_strLastError.Format("Error Deleting audit file %s from server.  Copy layer failed.", audit);
            return false;
        }
    }
    if (!CFileUtilities::ShellDeleteAllFiles(localFolder)) {
        m_strLastError.Format("Error deleting local copy of layer in folder %s.  Copy layer failed.", localFolder);
        return false;
    }
    CString text;
    text.Format("Local layer copied to server as %s", newFolder);
    AfxMessageBox(text, MB_ICONINFORMATION);
    return true;
}

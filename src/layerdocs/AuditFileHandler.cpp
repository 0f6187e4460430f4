// Reading check-out audit files and the recovery of a check-out interrupted elsewhere.
#include "layerdocs/AuditFileHandler.h"

#include "frame/LithoscapeDLLState.h"
#include "layerdocs/CheckOutLocalRecoveryDlg.h"
#include "layerdocs/LayerDocsHelpers.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/UIService.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// Characters of the server path shown per row: a path of 120 characters becomes rows of 56, 56 and
// 8.
constexpr int kRemotePathWrap = 56;

} // namespace

CAuditFileHandler::CAuditFileHandler()
{
    CLithoscapeDLLState resources;
    m_strAuditFileName.LoadString(38660);
}

CString CAuditFileHandler::AuditFilePath(const CString& folder) const
{
    return WithSeparator(folder) + m_strAuditFileName;
}

bool CAuditFileHandler::CheckForAuditFile(const CString& folder) const
{
    return RegularFileExists(AuditFilePath(folder));
}

// Reads the whole file first and splits it afterwards. The output is emptied at the start and
// again when too few lines are found, so a failed parse never leaves partial lines behind.
bool CAuditFileHandler::ParseAuditFile(const CString& path, CStringArray& lines)
{
    lines.RemoveAll();
    std::string text;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
        m_strLastError.Format("Could not open audit file %s.", path);
        return false;
    }
    try {
        char buffer[4096];
        for (UINT read; (read = file.Read(buffer, sizeof buffer)) > 0;)
            text.append(buffer, read);
        file.Close();
    } catch (CException* e) {
        // MFC exceptions are caught by pointer and must be deleted here. Abort then closes the
        // file without throwing, unlike Close.
        e->Delete();
        file.Abort();
        m_strLastError.Format("Could not open audit file %s.", path);
        return false;
    }

    // Lines end with CR LF; text after the last line end is not a line.
    for (size_t start = 0; lines.GetSize() < kLineCount;) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(start, end - start);
        // Only the first TAB separates label from value. The check-out time line holds time TAB
        // date, and that second TAB stays in the value. A line without a TAB, such as the banner,
        // is kept whole.
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            line = line.substr(tab + 1);
        lines.Add(CString(line.c_str()));
        // Skips both the CR and the LF.
        start = end + 2;
    }
    // Every reader looks at all 13 lines: a shorter file cannot be trusted.
    if (lines.GetSize() < kLineCount) {
        lines.RemoveAll();
        m_strLastError.Format("Could not read audit file %s: it is incomplete.", path);
        return false;
    }
    return true;
}

CString CAuditFileHandler::GetAuditInfoString(const CStringArray& lines)
{
    if (lines.GetSize() < kLineCount)
        return CString();
    const std::string remote = lines[kRemotePath].GetString();
    std::string wrapped;
    for (size_t start = 0; start < remote.size(); start += kRemotePathWrap) {
        // The break goes between pieces only, so a path of up to 56 characters stays on one row.
        if (start > 0)
            wrapped += "\n\t\t\t";
        wrapped += remote.substr(start, kRemotePathWrap);
    }
    CLithoscapeDLLState resources;
    CString text;
    // A new check-out has no last save, so its value parses as empty. Each of the two format
    // strings has its own inserts, seven here and six below, and the arguments must keep their
    // order.
    if (!lines[kLastSave].IsEmpty())
        text.Format(38673u, lines[kLayer], lines[kProject], lines[kUser], lines[kMachine], lines[kCheckOutTime],
                    lines[kLastSave], wrapped);
    else
        text.Format(38682u, lines[kLayer], lines[kProject], lines[kUser], lines[kMachine], lines[kCheckOutTime],
                    wrapped);
    return text;
}

bool CAuditFileHandler::HandleRemoteRecovery(const CString& serverFolder)
{
    // Cleared first so that false with an empty error means the user chose to leave the check-out
    // alone, not that something failed.
    m_strLastError.Empty();
    if (!ParseAuditFile(AuditFilePath(serverFolder), m_RemoteLines))
        return false;
    // Has to outlive the dialog, so it is declared before it.
    CLithoscapeDLLState resources;
    CCheckOutLocalRecoveryDlg dialog(GetAuditInfoString(m_RemoteLines));
    dialog.m_bRemoteAuditPresent = true;
    dialog.m_bAllowClose = true;
    dialog.m_bSameProject = true;
    dialog.m_bCheckedOutElsewhere = true;
    dialog.DoModal();
    // Cancelling is the only choice that touches the server; any other result falls through to
    // false.
    if (dialog.GetOption() == CCheckOutLocalRecoveryDlg::kCancelCheckOut)
        return RemoteCancelCheckOut(WithSeparator(serverFolder));
    return false;
}

bool CAuditFileHandler::RemoteCancelCheckOut(const CString& serverFolder)
{
    const CString path = serverFolder + m_strAuditFileName;
    // ENOENT counts as success, because the file may vanish between the check and the removal. A
    // file that was absent from the start also gives true.
    if (RegularFileExists(path) && std::remove(path) != 0 && errno != ENOENT) {
        m_strLastError.Format("Error Deleting audit file %s from server.  Cancel Check Out failed.", path);
        return false;
    }
    return true;
}

void CAuditFileHandler::ShowRecoveryError(const CString& context) const
{
    CString text;
    if (!m_strLastError.IsEmpty())
        text = m_strLastError + "\n" + "Error during Layer Check Out recovery.";
    // The blank line is added only when an error text precedes the context, so a context alone
    // starts at the top of the box.
    if (!context.IsEmpty()) {
        if (!text.IsEmpty())
            text += "\n\n";
        text += context;
    }
    AfxMessageBox(text, MB_ICONSTOP);
}

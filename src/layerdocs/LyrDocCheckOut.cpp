// Checking a layer out to a local folder, saving its edits to the server, checking it in and
// cancelling the check-out; and the recovery of an interrupted check-out when a layer opens.
#include "layerdocs/LyrDoc.h"

#include "frame/LithoscapeDLLState.h"
#include "layerdocs/AuditFileHandler.h"
#include "layerdocs/LayerFolderFiles.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"
#include "siblings/sorvik/MessageLogger.h"
#include "siblings/sorvik/PathFunctions.h"
#include "siblings/trelloc/FileUtilities.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CString WithTrailingSlash(const CString& folder)
{
    // An empty folder stays empty, so that a lone slash never turns it into the root directory.
    // "srv/a" becomes "srv/a/", and "srv/a/" comes back as it is.
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] == '/')
        return folder;
    return folder + "/";
}

// True when the file is gone afterwards (or was never there).
bool RemoveIfPresent(const CString& path)
{
    struct stat status{};
    // ENOENT after a failed unlink covers a file that vanished between the stat and the unlink,
    // which is the wanted result all the same.
    return ::stat(path, &status) != 0 || ::unlink(path) == 0 || errno == ENOENT;
}

void Show(const CString& text)
{
    AfxMessageBox(text);
}

} // namespace

// Compares the summed entries of source with the free space at destination. Check-out and check-in
// both pass move as false, so they ask for the full sum; with move set, a sum of 101 would ask for
// 50.
bool CLyrDoc::EnoughRoomToCopyLayer(const char* source, const char* destination, bool move)
{
    ULONGLONG needed = SumOfFolderEntries(source);
    if (move)
        needed /= 2;
    return FreeSpaceExceeds(destination, needed);
}

// Judges by the data folder of the first group alone, and by its text only: two leading
// backslashes, as in \\srv\data, mean a network share, while C:\data counts as local. A document
// without groups, or whose first group has no sheet, also counts as local.
bool CLyrDoc::IsLocal() const
{
    if (GetObjectGroupCount() == 0)
        return true;
    const CSheet* sheet = GetObjectGroup(static_cast<WORD>(0))->GetSheet();
    if (!sheet)
        return true;
    return sheet->GetDataFolder().Left(2) != "\\\\";
}

bool CLyrDoc::CloseSheetFiles()
{
    bool ok = true;
    // A failure does not stop the loop: the remaining sheets are still closed, and one failure is
    // enough to make the result false. Callers must then point the sheets at a folder again,
    // because some may already be closed.
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        if (!sheet.CloseFiles())
            ok = false;
    });
    return ok;
}

bool CLyrDoc::ReferenceSheetDataFiles(const CString& folder)
{
    bool ok = true;
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        // Each sheet gets a fresh copy of the path, so whatever a call does to its argument cannot
        // reach the next sheet.
        CString path = folder;
        if (!sheet.ReferenceDataFiles(path))
            ok = false;
    });
    return ok;
}

// Shared by saving edits and checking in. The callers close the sheets' files first and reference
// them again afterwards, whatever the result. Failures are shown here, with the caller's text in
// cancelled added to say what was given up, so callers need not report them again.
bool CLyrDoc::CopyCheckOutToServer(const CString& checkOutFolder, const char* cancelled)
{
    const CString server = m_Attributes.GetLayerPathServer();
    // The server copy is only overwritten while nobody else holds the layer and nobody can
    // take it; a layer outside arbitration (no connection) has nobody else to wait for.
    const bool arbitrated = m_dwCookie != 0 && m_nBlockState == 0;
    if (arbitrated) {
        if (IsLayerInUse()) {
            CStringArray names;
            GetLayerInUseNames(names, 0);
            CString holders;
            // The names come in pairs that fill "%s on %s", hence the step of two. The bound i + 1
            // drops an unpaired last entry: five names give two holders.
            for (int i = 0; i + 1 < names.GetSize(); i += 2) {
                CString holder;
                holder.Format("%s on %s", names[i], names[i + 1]);
                holders += holder;
            }
            CString inUse;
            {
                // The text is loaded from the string resources by number, so the state object must
                // be alive during Format. The braces end its life before the message box opens.
                CLithoscapeDLLState resources;
                inUse.Format(38664u, GetLayerName(), holders);
            }
            Show(inUse + "\n\n" + cancelled);
            return false;
        }
        if (!BlockLayer(true)) {
            Show(CString("Could not block layer before copying files to the server.  ") + cancelled);
            return false;
        }
    }
    CString error;
    const bool copied = CopyAllFilesOrNothing(checkOutFolder, server, error);
    // Only a block taken above is released. This comes before any error message, so that others
    // are not kept out while the box waits for an answer.
    if (arbitrated)
        UnblockLayer();
    if (!copied) {
        CString text;
        text.Format("Error copying layer files to server directory %s.  %s\n\n%s", server, cancelled, error);
        Show(text);
    }
    return copied;
}

// --- Check-out ------------------------------------------------------------------------------

bool CLyrDoc::CheckOutLayer(CString& folder)
{
    if (IsCheckedOut())
        return true;
    CWaitCursor wait;
    const CString server = m_Attributes.GetLayerPathServer();
    // The native form is for file operations and the audit files; messages show folder as the
    // caller gave it.
    const CString local = NativeFolderPath(folder);
    CString text;
    if (!EnoughRoomToCopyLayer(server, local, false)) {
        text.Format("Not enough disk space in Layer Check Out folder %s to copy layer. Cancelling Check Out", folder);
        Show(text);
        return false;
    }
    std::error_code error;
    // The return value is no use as a test, since it is also false when the directory already
    // exists. The check that follows decides, and the error_code overloads keep both calls from
    // throwing.
    std::filesystem::create_directories(std::filesystem::path(local.str()), error);
    if (!std::filesystem::is_directory(std::filesystem::path(local.str()), error)) {
        text.Format("Could not create the directory %s.  Cancelling Check Out", folder);
        Show(text);
        return false;
    }
    // A new check-out empties the folder: an earlier check-out still recorded there holds
    // edits that were never saved to the server, and a layer recorded as checked out on the
    // server would have two working copies.
    CAuditFileHandler audit;
    if (audit.CheckForAuditFile(local)) {
        text.Format("The Layer Check Out folder %s still holds a layer that has not been checked in.  Check that "
                    "layer in or cancel its Check Out first.  Cancelling Check Out",
                    folder);
        Show(text);
        return false;
    }
    if (audit.CheckForAuditFile(server)) {
        text.Format("The layer %s is already checked out.  Cancelling Check Out", GetLayerName());
        Show(text);
        return false;
    }

    // The checks above change neither the display nor the checked-out state, so they can simply
    // return. From here on every path must run to the end, where the sheets and the display layers
    // are referenced again.
    DereferenceDisplayLayers();
    m_Attributes.SetCheckedOut(true, local);
    // This stays the sheets' folder unless both the copy and the audit files succeed; only then
    // does local replace it.
    CString dataFolder = m_Attributes.GetStoredDataPath();
    bool ok = CloseSheetFiles();
    if (!ok) {
        Show("Error in removing layers from display before copying files.  Cancelling Layer Check Out.");
        m_Attributes.SetCheckedOut(false, nullptr);
    } else {
        if (!CFileUtilities::ShellDeleteAllFiles(local)) {
            text.Format("Error Deleting temporary files from Check Out Directory: %s. Layer Check Out proceeding but "
                        "files should be deleted manually.",
                        folder);
            Show(text);
        }
        // An empty text means success. Both failures below fill it, so the message and the
        // resetting of the checked-out state are done in one place.
        CString failure;
        CFileUtilities files;
        if (files.ShellCopyAllFiles(server, local, false)) {
            if (audit.CreateCheckOutAuditFile(local, server, GetLayerName())) {
                dataFolder = local;
            } else {
                failure = "Error creating the local and remote audit files. Cancelling Layer Check Out.";
                // Neither half of a check-out that did not happen may be taken for one later.
                RemoveIfPresent(BuildPathName(local, audit.GetAuditFileName()));
                RemoveIfPresent(BuildPathName(server, audit.GetAuditFileName()));
            }
        } else {
            failure.Format("Error copying files to Layer Check Out directory: %s.  Cancelling Layer Check Out.\n\n%s",
                           folder, files.GetErrorString());
        }
        if (!failure.IsEmpty()) {
            Show(failure);
            m_Attributes.SetCheckedOut(false, nullptr);
            ok = false;
        }
    }
    if (!ReferenceSheetDataFiles(dataFolder))
        Show("Error in setting display after successfully copying files.  Layer Check Out otherwise successful.");
    ReferenceDisplayLayers();
    return ok;
}

bool CLyrDoc::SaveLayerCheckOutEdits(CString folder)
{
    // Nothing to save counts as success. Otherwise the layer stays checked out on every path,
    // which is why the sheets go back to the local folder even after a successful copy.
    if (!IsCheckedOut())
        return true;
    CWaitCursor wait;
    DereferenceDisplayLayers();
    const CString local = NativeFolderPath(folder);
    bool ok = CloseSheetFiles();
    if (!ok)
        Show("Error in removing layers from display before copying files.  Cancelling Save Edits.");
    else
        ok = CopyCheckOutToServer(local, "Cancelling Save Edits.");
    if (!ReferenceSheetDataFiles(local))
        Show("Error in setting display after copying files.");
    ReferenceDisplayLayers();
    // The save time is changed only once the edits are on the server. Failing to record it is
    // reported but leaves the result true, because the copy itself succeeded.
    if (ok) {
        CAuditFileHandler audit;
        if (!audit.UpdateSaveTime(local, m_Attributes.GetLayerPathServer()))
            Show("Could not update the save time in the local and remote audit files.");
    }
    return ok;
}

bool CLyrDoc::CheckInLayer(CString& folder)
{
    if (!IsCheckedOut())
        return true;
    CWaitCursor wait;
    const CString server = m_Attributes.GetLayerPathServer();
    const CString local = NativeFolderPath(folder);
    CString text;
    // The direction is the reverse of a check-out: the local folder is measured against the space
    // on the server.
    if (!EnoughRoomToCopyLayer(local, server, false)) {
        text.Format("Not enough disk space in server directory %s to copy layer. Cancelling Check In.", server);
        Show(text);
        return false;
    }
    DereferenceDisplayLayers();
    // The sheets return to the local copy unless the server copy succeeds.
    CString dataFolder = local;
    bool ok = CloseSheetFiles();
    if (!ok)
        Show("Error in removing layers from display before copying files.  Cancelling Layer Check In.");
    else
        ok = CopyCheckOutToServer(local, "Cancelling Layer Check In.");
    if (ok) {
        // The order matters: the local files hold the edits, so they are deleted only after the
        // copy has succeeded. The data path is read after the checked-out state is cleared, as the
        // sheets must now work on the server.
        m_Attributes.SetCheckedOut(false, nullptr);
        dataFolder = m_Attributes.GetDataPath();
        if (!CFileUtilities::ShellDeleteAllFiles(local)) {
            text.Format("Error Deleting temporary files from Check Out Directory: %s.  Layer Check In proceeding but "
                        "files should be deleted manually.",
                        folder);
            Show(text);
        }
        CAuditFileHandler audit;
        const CString auditFile = WithTrailingSlash(server) + audit.GetAuditFileName();
        // Without a file name the path would be the server folder itself, so no removal is tried.
        // An audit file left behind would make the next check-out refuse the layer as already
        // checked out.
        if (audit.GetAuditFileName().IsEmpty() || !RemoveIfPresent(auditFile)) {
            text.Format("Error Deleting audit file: %s. Layer Check In proceeding but file should be deleted manually.",
                        auditFile);
            Show(text);
        }
    }
    if (!ReferenceSheetDataFiles(dataFolder))
        Show("Error in setting display after successfully copying files.  Layer Check In otherwise successful.");
    ReferenceDisplayLayers();
    return ok;
}

bool CLyrDoc::CancelCheckOutLayer(CString& folder, bool ask)
{
    if (!IsCheckedOut())
        return true;
    CString text;
    // Callers that pass ask as false get no question. Declining returns false before anything has
    // changed.
    if (ask) {
        text.Format("Cancel Check Out for layer: %s?  All edits since last save will be lost.", GetLayerName());
        if (AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    CWaitCursor wait;
    DereferenceDisplayLayers();
    const CString server = m_Attributes.GetLayerPathServer();
    const CString local = NativeFolderPath(folder);
    bool ok = CloseSheetFiles();
    if (!ok) {
        Show("Error in preparing display before deleting local copy of layer.  Layer still Checked Out.");
    } else {
        if (!CFileUtilities::ShellDeleteAllFiles(local)) {
            text.Format("Error Deleting temporary files from Check Out Directory: %s. Cancel Layer Check Out "
                        "proceeding but files should be deleted manually.",
                        folder);
            Show(text);
            // False does not mean that the layer is still checked out: after a failed deletion the
            // cancelling goes on and the state is cleared below. Only a failure to close the
            // sheets leaves it checked out.
            ok = false;
        } else {
            CAuditFileHandler audit;
            const CString auditFile = WithTrailingSlash(server) + audit.GetAuditFileName();
            if (audit.GetAuditFileName().IsEmpty() || !RemoveIfPresent(auditFile)) {
                text.Format("Error Deleting audit file: %s. Cancel Layer Check Out proceeding but file should be "
                            "deleted manually.",
                            auditFile);
                Show(text);
                ok = false;
            }
        }
        // The edits are thrown away and the layer is read again from the server: from here on
        // the document works on the server folder, whatever was left behind locally.
        m_Attributes.SetCheckedOut(false, nullptr);
    }

    // The access mode and the archive path are both taken before Reinitialize and used after it.
    // The sheets give up their access for the reload and ask for the same mode again afterwards,
    // even when loading failed.
    const mpSheetAccess mode = MakeSheetAccessMode(m_nLevel);
    SetSheetAccess(mode, mpSheetNone);
    const CString layerFile = m_Attributes.GetArchivePath();
    Reinitialize();
    if (!Load(layerFile)) {
        Show("Error in reloading layer after successfully deleting local copy of layer.  Cancel Layer Check Out "
             "continuing.");
        ok = false;
    }
    if (!SetSheetAccess(mpSheetNone, mode)) {
        Show("Error in getting exclusive access to remote layer after successfully deleting local copy of layer.  "
             "Cancel Layer Check Out continuing.");
        ok = false;
    }
    ReferenceDisplayLayers();
    return ok;
}

// --- Recovery when opening ------------------------------------------------------------------

bool CLyrDoc::RecoverInterruptedCheckOut(const CString& folder)
{
    CAuditFileHandler audit;
    // True lets the opening go on, false stops it. Without an audit file, or while somebody holds
    // the layer, there is nothing to recover.
    if (!audit.CheckForAuditFile(folder) || audit.IsLayerAssociatedWithAuditFileInUse(folder))
        return true;
    // An audit file while nobody holds the layer: a check-out was interrupted.
    if (CMessageLogger* logger = LogFile()) {
        // With a log file the state is only logged and the opening refused; no recovery is tried
        // and no message box is shown from here.
        logger->LogMessage("The layer is checked out.");
        return false;
    }
    // A local check-out is recovered from the check-out directory, which has to be looked up
    // first; any other is recovered from the folder being opened.
    if (audit.IsLayerCheckOutLocal()) {
        CString local;
        if (!CAuditFileHandler::GetCheckOutDirectory(local)) {
            AfxMessageBox("\nCould not get local Check Out directory.  Error during Layer Check Out recovery.  Open "
                          "Layer failed.",
                          MB_ICONSTOP);
            return false;
        }
        if (!audit.HandleLocalRecovery(local, false)) {
            audit.ShowRecoveryError("Open Layer failed.");
            return false;
        }
        return true;
    }
    if (!audit.HandleRemoteRecovery(folder)) {
        audit.ShowRecoveryError("Open Layer failed.");
        return false;
    }
    return true;
}

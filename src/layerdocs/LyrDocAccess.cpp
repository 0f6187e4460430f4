// Access levels of a document: the moves between levels 1 to 5 that opening, creating and the
// references need, the access manager's read and write grants, the layer-folder lock and the
// switching of the sheets' files.
#include "layerdocs/LyrDoc.h"

#include "formats/DataMgr.h"
#include "frame/Edition.h"
#include "frame/LithoscapeDLLState.h"
#include "frame/Utilities.h"
#include "layerdocs/AccessDialogTemplates.h"
#include "layerdocs/AuditFileHandler.h"
#include "layerdocs/DisplayReferences.h"
#include "layerdocs/FailedList.h"
#include "layerdocs/LayerBusyDialog.h"
#include "layerdocs/UserWaitDialog.h"
#include "layerdocs/LayerDisplay.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mfc/Exception.h"
#include "platform/win/Shell.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"
#include "sheets/SheetAccessException.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/sorvik/DirectoryLocker.h"
#include "siblings/sorvik/MessageLogger.h"

#include <vector>

namespace {

// Access-manager modes of the levels.
constexpr WORD kNASrvNone = 1;
constexpr WORD kNASrvRead = 2;
constexpr WORD kNASrvWrite = 4;

// An empty host in the project info makes GetAccessPermission grant every level without asking the
// access manager.
bool HostKnown()
{
    return !COVProjectInfo::Host().IsEmpty();
}

} // namespace

bool CLyrDoc::SetMessageLogger(CMessageLogger* logger)
{
    return m_MessageLogger.Reset(logger);
}

void CLyrDoc::ClearMessageLogger()
{
    m_MessageLogger.Reset();
}

// The result also decides how failures are reported: with a logger the callers write to it and
// open no box, with null they talk to the user. A logger without a file counts as none, and the
// document's own logger comes before the process-wide one.
CMessageLogger* CLyrDoc::LogFile() const
{
    if (CMessageLogger* own = m_MessageLogger.Get(); own && own->HasFile())
        return own;
    // The earlier edition knows only the document's own logger.
    if (Edition::IsEarlier())
        return nullptr;
    CMessageLogger* process = CMessageLogger::Instance(false);
    return process && process->HasFile() ? process : nullptr;
}

// Several levels share one sheet mode. mpLayerVslWrite may write the layer file but still opens
// the sheets for reading only, and mpLayerVslRead falls to the default, so its sheets are closed.
mpSheetAccess CLyrDoc::MakeSheetAccessMode(mpLayerAccess level)
{
    switch (level) {
    case mpLayerRead:
    case mpLayerVslWrite:
        return mpSheetRead;
    case mpLayerWrite:
        return mpSheetWrite;
    case mpLayerExclusive:
        return mpSheetExclusive;
    default:
        return mpSheetNone;
    }
}

// The manager knows fewer steps than the document, so some moves need no new grant: mpLayerRead to
// mpLayerVslWrite is 2 to 2, and mpLayerWrite to mpLayerExclusive is 4 to 4. mpLayerVslRead
// already needs the read grant although MakeSheetAccessMode gives it no sheets.
WORD CLyrDoc::MakeNASrvAccessMode(mpLayerAccess level)
{
    switch (level) {
    case mpLayerVslRead:
    case mpLayerRead:
    case mpLayerVslWrite:
        return kNASrvRead;
    case mpLayerWrite:
    case mpLayerExclusive:
        return kNASrvWrite;
    default:
        return kNASrvNone;
    }
}

// The order matters: pending changes are stored while the old rights still hold, then come the
// permission, the folder lock and the sheets, and m_nLevel changes only after the last step that
// can refuse. On false the old level stands, but stores made on the way down are not undone.
bool CLyrDoc::SetLayerAccess(mpLayerAccess level, bool askPermission)
{
    const mpLayerAccess current = m_nLevel;
    if (level == current)
        return true;
    // While the layer is frozen, a change within the same manager mode is only noted, and Resume
    // applies it. With m_nLevel at mpLayerVslRead, a wish for mpLayerRead (2 and 2) is noted,
    // while mpLayerWrite (4 and 2) runs the full change. The lower bound on the level lets Suspend
    // itself get through to mpLayerVslRead.
    if (IsLayerFrozen() && level >= mpLayerRead && MakeNASrvAccessMode(level) == MakeNASrvAccessMode(current)) {
        m_nFrozenLevel = level;
        return true;
    }
    CLithoscapeDLLState guard;

    // The layer file is written when write access ends. A layer made with deferred stores is
    // written for the first time here. Not when the grant was taken: another client may be
    // writing the layer by now.
    if (level < current && current >= mpLayerVslWrite && !m_bAccessTaken) {
        // This stays false when a store fails and also when there was nothing to store, so the
        // check further down covers both cases.
        bool flushed = false;
        if (m_bStoreDeferred && level < mpLayerVslWrite)
            flushed = FlushVsl() != FALSE;
        else if (m_bModified)
            flushed = Store() != FALSE;
        // An unmodified layer is stored here too when it drops to mpLayerRead or lower, or from
        // mpLayerExclusive to mpLayerWrite. Going from mpLayerExclusive to mpLayerVslWrite without
        // changes stores nothing. The result is not used, so a failed store does not stop the
        // level change.
        if (!flushed && (level <= mpLayerRead || (level == mpLayerWrite && current == mpLayerExclusive)))
            Store();
    }

    // Leaving write access stores what the user did to the posts.
    if (level <= mpLayerVslWrite && current >= mpLayerWrite && !m_bAccessTaken)
        StorePostingCorrections();

    // Leaving exclusive access for a level without write access finishes the append writers.
    const bool writersClosed = MakeNASrvAccessMode(level) != kNASrvWrite && current == mpLayerExclusive;
    // The writers are closed before the permission is asked and before the sheets leave exclusive
    // mode. The flag is kept so that both refusal paths below can open them again.
    if (writersClosed)
        CloseFastShapeFiles();

    if (askPermission && !GetAccessPermission(level)) {
        // A refused change leaves the document as it was: exclusive sheets write again.
        if (writersClosed)
            ReopenFastShapeFiles();
        return false;
    }

    // The earlier lock state is noted because the sheets may still refuse after the lock has been
    // changed. A folder that was unlocked before must not stay locked after a refusal.
    const bool wasLocked = m_pDirectoryLocker->IsLocked() != FALSE;
    if (MakeNASrvAccessMode(level) == kNASrvNone)
        m_pDirectoryLocker->UnLock();
    else
        LockLayerDir();

    // This runs even if both levels give the same sheet mode: from mpLayerRead to mpLayerVslWrite
    // each sheet is asked for read mode again. On success it has also detached or attached the
    // displays as the new mode needs.
    if (!SetSheetAccess(MakeSheetAccessMode(current), MakeSheetAccessMode(level))) {
        // A refused change leaves the document as it was: the folder lock goes back too.
        if (wasLocked)
            LockLayerDir();
        else
            m_pDirectoryLocker->UnLock();
        if (writersClosed)
            ReopenFastShapeFiles();
        return false;
    }

    // The sheets have already been switched to mpSheetNone here, so the connection goes only after
    // their files were given up. The pointer is cleared so that GetDataConnection connects afresh
    // later.
    if (level <= mpLayerVslRead) {
        // The pool keeps a connection that others still use; this document's reference is gone.
        if (m_pDataConnection)
            dataMgr().Disconnect(m_pDataConnection);
        m_pDataConnection = nullptr;
        DisconnectSheets();
    }
    if (level <= mpLayerNone)
        DeleteSheets();

    // From here on nothing can refuse the change. The delayed store below must come after this
    // line, because it depends on the rights of the new level.
    m_nLevel = level;
    if (m_bStoreAfterLevelChange) {
        // The flag was set by DeleteFailedGroups during SetSheetAccess. It is cleared even if the
        // new level may not write; m_bModified then carries the need to store.
        m_bStoreAfterLevelChange = false;
        // Below level 3 the layer file stays dirty for the first level that may write it.
        if (HaveVslWriteAccess())
            Store();
    }
    m_pDisplayReferences->NotifyLayerAccessChanged();

    if (level == mpLayerClosed) {
        if (!m_pDisplayReferences->IsEmpty()) {
            DereferenceDisplayLayers();
            // The displays forget the closed layer too, so none keeps a pointer to it.
            for (POSITION pos = m_pDisplayReferences->GetHeadPosition(); pos;)
                if (CLayerDisplay* display = m_pDisplayReferences->GetNext(pos))
                    display->ForgetLayer(this);
            m_pDisplayReferences->RemoveAll();
            // The list is empty by now, so this sets up no renderers. It drops the saved extents
            // and marks the displays as referenced again, which undoes the detaching done for
            // mpSheetNone.
            ReferenceDisplayLayers();
        }
        Reinitialize();
    }
    return true;
}

// Drops the document to mpLayerVslRead after its grant has gone to someone else. No permission is
// asked, and the layer file and posting corrections are not stored on the way.
void CLyrDoc::AccessTaken()
{
    // Without this cap, Resume would climb back to a level whose grant is gone: a frozen
    // mpLayerWrite becomes mpLayerVslRead.
    if (IsLayerFrozen() && m_nFrozenLevel > mpLayerVslRead)
        m_nFrozenLevel = mpLayerVslRead;
    if (m_nLevel <= mpLayerVslRead)
        return;
    // The destructor clears the flag even if the level change throws. A flag left set would keep
    // later, ordinary level changes from storing the layer.
    struct Taken
    {
        bool& flag;
        explicit Taken(bool& f) : flag(f) { flag = true; }
        ~Taken() { flag = false; }
    } taken{m_bAccessTaken};
    SetLayerAccess(mpLayerVslRead, false);
}

void CLyrDoc::CloseFastShapeFiles()
{
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;)
        if (CObjectGroupData* group = groups.GetNext(pos); group && group->GetSheet())
            group->GetSheet()->CloseFastShapeFile();
}

void CLyrDoc::ReopenFastShapeFiles()
{
    // A sheet attaches its writer when it enters exclusive mode, so a sheet that is still
    // exclusive passes through read mode and back.
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        CSheet* sheet = group ? group->GetSheet() : nullptr;
        // Exclusive mode is asked for again only if the step to read mode succeeded. The null
        // argument means that no error details are collected.
        if (sheet && sheet->GetSheetAccess() == mpSheetExclusive && sheet->AccessFiles(mpSheetRead, nullptr))
            sheet->AccessFiles(mpSheetExclusive, nullptr);
    }
}

// Compares manager modes, not levels. From mpLayerWrite down to mpLayerRead (4 to 2) the read
// grant is asked for, from mpLayerRead to mpLayerVslWrite (2 to 2) nothing is asked, and giving up
// access altogether needs no permission. A closed document is refused once a host is known.
bool CLyrDoc::GetAccessPermission(mpLayerAccess level)
{
    CLithoscapeDLLState guard;
    if (!HostKnown())
        return true;
    if (m_nLevel == mpLayerClosed)
        return false;
    const WORD wanted = MakeNASrvAccessMode(level);
    if (wanted == MakeNASrvAccessMode(m_nLevel) || wanted == kNASrvNone)
        return true;
    // With canGoOn at 0 a refusal appears as a modal box, and showNotice has no effect.
    if (wanted == kNASrvRead)
        return GetReadAccess(0, 1);
    if (wanted == kNASrvWrite)
        return GetWriteAccess();
    return false;
}

// Any refusal returns false; the arguments only choose how the user hears of it. With a logger the
// text goes there and no window opens. Otherwise canGoOn at 0 gives a modal box, and a nonzero
// value gives at most the modeless notice.
bool CLyrDoc::GetReadAccess(int canGoOn, int showNotice)
{
    const BOOL granted = g_AccessManager.GetReadAccess(m_dwCookie, m_hAccessEvent);
    if (granted)
        return true;
    CString user, machine;
    g_AccessManager.GetMessageStrings(m_dwCookie, user, machine, false);
    CString holder;
    holder.Format("%s on %s", user, machine);
    CString text;
    {
        CLithoscapeDLLState resources;
        CString format;
        format.LoadString(10063);
        text.FormatMessage(format, CLayerNameHelper::GetDisplayName(GetLayerName()), holder);
    }
    if (CMessageLogger* logger = LogFile()) {
        logger->LogMessage(text);
        return false;
    }
    // A notice from an earlier refusal is removed first, also when this one ends in a box or is
    // not shown at all.
    DestroyReadAccessDeniedDialog();
    if (!canGoOn)
        AfxMessageBox(text);
    else if (showNotice)
        ShowReadAccessDeniedDialog(text);
    return false;
}

bool CLyrDoc::GetWriteAccess()
{
    // Asks the manager afresh at each call. Every exit of this method returns this answer, so
    // neither a dialog result nor the return value of the request counts as the grant.
    auto writeMode = [this] { return g_AccessManager.IsAccessWriteMode(m_dwCookie) != FALSE; };
    if (g_AccessManager.GetWriteAccess(m_dwCookie, m_hAccessEvent))
        return writeMode();
    const CString layerName = CLayerNameHelper::GetDisplayName(GetLayerName());
    // The holder is looked up when the text is needed, so the message names whoever has the layer
    // at that moment.
    auto refusalText = [&] {
        CString user, machine;
        g_AccessManager.GetMessageStrings(m_dwCookie, user, machine, false);
        CString text;
        text.Format("Could not get write access.  Layer \"%s\" in use by %s.", layerName,
                    MakeHolderText(user, machine));
        return text;
    };
    if (CMessageLogger* logger = LogFile()) {
        logger->LogMessage(refusalText());
        return writeMode();
    }
    int holders = 0;
    if (!g_AccessManager.IsWriteRequestWaiting(m_dwCookie, holders)) {
        AfxMessageBox(refusalText());
        return writeMode();
    }
    // The request is waiting but no holder is left to ask, so the dialogs are skipped and only the
    // manager's state counts.
    if (holders <= 0)
        return writeMode();
    if (!Edition::HasUnloadOnRequest()) {
        // This edition cannot ask the holders to unload: it tells the user who holds the layer
        // and withdraws the waiting request.
        AfxMessageBox(refusalText());
        g_AccessManager.RequestToServer(m_dwCookie, REQUEST_NO_UNLOAD);
        return writeMode();
    }

    // The holders can be asked to unload: the busy dialog asks the user whether to, the wait
    // dialog carries the request. Whatever they end with, the manager has the last word.
    CStringArray shown, raw;
    g_AccessManager.GetMessageStrings(m_dwCookie, shown, false);
    g_AccessManager.GetMessageStrings(m_dwCookie, raw, true);
    CLayerBusyDialog busy(nullptr);
    busy.SetHolders(&shown, &raw);
    busy.SetLayerName(layerName);
    busy.SetLayerCookie(m_dwCookie);
    const INT_PTR answer = busy.DoModal();
    // There are three outcomes: IDOK goes on to the wait dialog, DLG_RESULT_GRANTED needs nothing
    // more, and any other answer withdraws the waiting request.
    if (answer == IDOK) {
        CUserWaitDialog wait(nullptr);
        wait.SetHolders(&shown);
        wait.SetLayerName(layerName);
        wait.SetLayerCookie(m_dwCookie);
        wait.DoModal();
    } else if (answer != DLG_RESULT_GRANTED) {
        g_AccessManager.RequestToServer(m_dwCookie, REQUEST_NO_UNLOAD);
    }
    return writeMode();
}

// Switches all sheets or none: when one fails, those already switched go back to oldMode, unless
// the user agrees to delete the failed groups. oldMode is used only for that return and for the
// display step at the end.
bool CLyrDoc::SetSheetAccess(mpSheetAccess oldMode, mpSheetAccess newMode)
{
    CLithoscapeDLLState guard;
    // Checked before any sheet is touched, so a refusal has nothing to give back. mpLayerVslWrite
    // passes because its sheet mode is read, and a nonzero m_nReadOnlyOverride skips the check.
    if ((newMode == mpSheetWrite || newMode == mpSheetExclusive) && m_nReadOnlyOverride == 0 &&
        m_ReadOnlyStatus.IsReadOnly()) {
        CString text;
        text.Format("The layer %s was set\nto read only by %s on %s", CLayerNameHelper::GetDisplayName(GetLayerName()),
                    m_ReadOnlyStatus.GetUser(), m_ReadOnlyStatus.GetDate().Format("%B %d, %Y"));
        if (!m_ReadOnlyStatus.GetReason().IsEmpty())
            text += CString(".\n\n") + m_ReadOnlyStatus.GetReason();
        // Batch work has no one to answer a box: the refusal goes to the log only.
        if (CMessageLogger* logger = LogFile()) {
            logger->LogMessage(text);
        } else {
            AfxMessageBox(text);
            // LogFile gave nothing here, but a process-wide logger may still exist, either without
            // a file or passed over in the earlier edition. It gets the text as well as the user.
            if (CMessageLogger* quiet = CMessageLogger::Instance(false))
                quiet->LogMessage(text);
        }
        return false;
    }

    CFailedList failed;
    std::vector<POSITION> switched;
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        // GetNext moves pos on, so the group's own position is kept first. giveBack and
        // DeleteFailedGroups find the group again by it.
        const POSITION here = pos;
        CObjectGroupData* group = groups.GetNext(pos);
        if (!group || !group->GetSheet())
            continue;
        CSheetAccessException error;
        try {
            // A failure arrives in one of three forms: false with the details in error, a thrown
            // MFC exception, or something else thrown, which is listed with a null exception. The
            // loop goes on after each, so the message can name every group that failed.
            if (group->GetSheet()->AccessFiles(newMode, &error))
                switched.push_back(here);
            else
                failed.AddTail(here, new CSheetAccessException(error));
        } catch (CException* e) {
            // The exception is not deleted here, because its text and type are still read when the
            // message is built.
            failed.AddTail(here, e);
        } catch (...) {
            failed.AddTail(here, nullptr);
        }
    }

    // Returns false so that a failing path can undo the switch and leave in one statement. The
    // results of switching back are not checked.
    auto giveBack = [&] {
        for (POSITION pos : switched)
            if (CObjectGroupData* group = groups.GetAt(pos); group && group->GetSheet())
                group->GetSheet()->AccessFiles(oldMode, nullptr);
        return false;
    };

    if (!failed.IsEmpty()) {
        CString list;
        bool reportOnly = false;
        for (const CFailedList::Entry& entry : failed.Entries()) {
            const CObjectGroupData* group = groups.GetAt(entry.position);
            const CEntityDesc* desc = group ? group->GetEntityDesc() : nullptr;
            list += desc ? desc->GetDescription() : CString("[Missing Entity Descriptor]");
            if (entry.exception) {
                char message[255] = {};
                if (entry.exception->GetErrorMessage(message, sizeof message) && message[0])
                    list += CString(" \t(") + message + ")";
                if (auto* access = dynamic_cast<CSheetAccessException*>(entry.exception)) {
                    const int type = access->GetType();
                    // One entry of these types is enough to turn the whole report into a plain
                    // notice: deletion is then not offered for the other failed groups either.
                    if (type == 1 || type == 2)
                        reportOnly = true;
                }
            }
            list += "\n";
        }
        CString text;
        text.Format("Could not set required access for all Entities in the '%s' layer.\n"
                    "The following Entities could not be accessed.\n\n%s",
                    CLayerNameHelper::GetDisplayName(GetLayerName()), list);
        // With a logger no one can agree to a deletion, so the groups are kept and the change is
        // refused.
        if (CMessageLogger* logger = LogFile()) {
            logger->LogMessage(text);
            return giveBack();
        }
        if (reportOnly) {
            SafeMessageBox(text, "Error Accessing Layer Files", MB_OK | MB_ICONEXCLAMATION);
            return giveBack();
        }
        text += "\nIt may be possible to continue using other entities on this layer if these entities are deleted."
                "\nHowever, this problem may only be temporary, due to another application using the files."
                "\nWould you like to delete them?";
        // Deleting groups loses data: an unanswered box keeps them (Cancel is the default).
        if (SafeMessageBox(text, "Error Accessing Layer Files",
                           MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDOK)
            return giveBack();
        // This is false only if the layer could not be blocked, and then no group has been
        // deleted. Otherwise the change goes on with the remaining groups.
        if (!DeleteFailedGroups(failed))
            return giveBack();
    }

    // Displays are attached only while the sheets are in read or write mode. From read to write
    // neither branch runs, from exclusive to write they are attached again, and from read to
    // exclusive they are detached.
    if (newMode == mpSheetNone || newMode == mpSheetExclusive)
        DereferenceDisplayLayers();
    else if (oldMode == mpSheetNone || oldMode == mpSheetExclusive)
        ReferenceDisplayLayers();
    return true;
}

// True means that the deletion was carried out, not that it went without trouble: problems with
// single groups are shown to the user and the level change still continues.
bool CLyrDoc::DeleteFailedGroups(const CFailedList& failed)
{
    if (!BlockLayer(false)) {
        SafeMessageBox("There was an error deleting the entities from the layer.\nThe layer was in use.",
                       "Error", MB_OK);
        return false;
    }
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    bool deleted = false;
    bool problem = false;
    try {
        for (const CFailedList::Entry& entry : failed.Entries()) {
            CObjectGroupData* group = groups.GetAt(entry.position);
            if (!group)
                continue;
            if (!DoDeleteObjectGroup(group))
                problem = true;
            // Set even when DoDeleteObjectGroup reported a problem, so that the layer is marked as
            // modified in that case too.
            deleted = true;
        }
    } catch (CException* e) {
        e->Delete();
        problem = true;
    }
    // Placed after the try block so that the block is also released when an MFC exception ended
    // the loop early.
    UnblockLayer();
    if (deleted) {
        // The level is still the old one, which may not write the layer file: the change
        // stores it when it is done.
        m_bModified = TRUE;
        m_bStoreAfterLevelChange = true;
    }
    if (problem)
        SafeMessageBox("There was a problem deleting the entity files from the layer.\nYou may need to delete them "
                       "manually.\nPlease contact customer support for details.\n",
                       "Error", MB_OK);
    return true;
}

// Does nothing if the folder is already locked or the path is empty, so SetLayerAccess can call it
// at each change.
void CLyrDoc::LockLayerDir()
{
    if (m_pDirectoryLocker->IsLocked())
        return;
    const CString folder = m_Attributes.GetLayerPathServer();
    // Others may still read and write, but FILE_SHARE_DELETE is left out: while such a handle is
    // open, Windows refuses to delete or rename the folder.
    if (!folder.IsEmpty())
        m_pDirectoryLocker->Lock(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

// The flag makes this and ReferenceDisplayLayers a pair that can be called repeatedly. A second
// call in a row returns early and does not overwrite the saved extents.
void CLyrDoc::DereferenceDisplayLayers()
{
    if (!m_bDisplaysReferenced)
        return;
    if (!m_pSavedExtents)
        m_pSavedExtents = std::make_unique<CTExtents>();
    // The extents are taken before the flag is cleared and the displays are refreshed.
    GetExtents(*m_pSavedExtents);
    m_bDisplaysReferenced = false;
    m_pDisplayReferences->DeselectAll();
    m_pDisplayReferences->RefreshMOLayers();
}

void CLyrDoc::ReferenceDisplayLayers()
{
    if (m_bDisplaysReferenced)
        return;
    m_pSavedExtents.reset();
    m_bDisplaysReferenced = true;
    // A frozen layer gets no renderers, but its displays are still refreshed.
    if (!IsLayerFrozen() && !m_pDisplayReferences->IsEmpty())
        m_pDisplayReferences->SetupRenderers();
    m_pDisplayReferences->RefreshMOLayers();
}

// m_nBlockState becomes 2 for an exclusive block and 1 for a shared one, and stays as it was if
// the manager refuses. A successful call must be matched by UnblockLayer, which sets it back to 0.
bool CLyrDoc::BlockLayer(bool exclusive)
{
    if (!g_AccessManager.BlockLayer(m_dwCookie, m_hAccessEvent, exclusive ? 1 : 0))
        return false;
    m_nBlockState = exclusive ? 2 : 1;
    return true;
}

void CLyrDoc::UnblockLayer()
{
    g_AccessManager.UnblockLayer(m_dwCookie, m_hAccessEvent);
    m_nBlockState = 0;
}

// The level is noted before the change because SetLayerAccess overwrites m_nLevel. From
// mpLayerWrite, m_nFrozenLevel holds mpLayerWrite while m_nLevel falls to mpLayerVslRead. A second
// call returns early, since it would otherwise note the lowered level.
void CLyrDoc::Suspend()
{
    if (IsLayerFrozen())
        return;
    m_nFrozenLevel = m_nLevel;
    SetLayerAccess(mpLayerVslRead, false);
}

// Loads the layer file again instead of going on with the data in memory, then returns to the
// level noted by Suspend or changed since. A layer that is not frozen counts as resumed.
bool CLyrDoc::Resume()
{
    if (!IsLayerFrozen())
        return true;
    // An audit file left in the folder by a check-out that nobody finished must be dealt with
    // before the layer is used again. A layer this document has checked out keeps its own
    // audit file, which is no sign of an interrupted check-out.
    if (!m_Attributes.IsCheckedOut()) {
        CAuditFileHandler audit;
        const CString folder = m_Attributes.GetLayerPath();
        // Recovery runs only if an audit file was found. If it fails, the method leaves before
        // anything was reset, so the layer stays frozen.
        if (audit.CheckForAuditFile(folder) && !audit.HandleRemoteRecovery(folder)) {
            audit.ShowRecoveryError("Resume Layer failed.");
            return false;
        }
    }
    // The path is taken before Reinitialize because Load needs it afterwards.
    const CString layerFile = m_Attributes.GetArchivePath();
    Reinitialize();
    const mpLayerAccess wanted = m_nFrozenLevel;
    // Cleared before the level change, because SetLayerAccess would otherwise take the layer as
    // frozen and might only note the level instead of moving to it.
    m_nFrozenLevel = mpLayerClosed;
    // The load and the level change report their own failures; the caller still learns of them.
    if (!Load(layerFile))
        return false;
    return SetLayerAccess(wanted, false);
}

BOOL CLyrDoc::IsLayerInUse() const
{
    return g_AccessManager.IsLayerInUse(m_dwCookie, m_hAccessEvent, 0);
}

int CLyrDoc::GetLayerInUseNames(CStringArray& names, int reserved)
{
    return g_AccessManager.GetLayerInUseNames(m_dwCookie, m_hAccessEvent, names, reserved);
}

void CLyrDoc::SetReadOnlyStatus(bool readOnly, const CString& reason)
{
    char user[64] = {};
    DWORD size = sizeof user;
    // The call also fails if the name and its terminator do not fit into 64 bytes; the status then
    // carries an empty user name.
    if (!GetUserNameA(user, &size))
        user[0] = '\0';
    m_ReadOnlyStatus = CReadOnlyLayerStatus(readOnly, user, reason, CTime::GetCurrentTime());
}

// Connects on first use and keeps the connection while the data path names the same folder. Both
// paths go through CorrectPath before they are compared. If the folder has changed, the old
// connection is given back before the new one is made.
CDataConnection* CLyrDoc::GetDataConnection()
{
    mo::RegisterMapObjects();
    CString dataPath = m_Attributes.GetDataPath();
    CDataMgr::CorrectPath(dataPath);
    if (m_pDataConnection) {
        CString folder = m_pDataConnection->GetDatabase();
        CDataMgr::CorrectPath(folder);
        if (CDataMgr::IsSameFolder(folder, dataPath))
            return m_pDataConnection;
        dataMgr().Disconnect(m_pDataConnection);
        m_pDataConnection = nullptr;
    }
    m_pDataConnection = dataMgr().Connect(dataPath);
    return m_pDataConnection;
}

// The notice is modeless, so the caller goes on while it is open. It moves into the member only
// after Create succeeded; on failure the local pointer frees it and the member stays empty.
void CLyrDoc::ShowReadAccessDeniedDialog(const CString& text)
{
    CLithoscapeDLLState guard;
    DestroyReadAccessDeniedDialog();
    auto notice = std::make_unique<CReadAccessDeniedDlg>(nullptr);
    notice->SetLayerCookie(m_dwCookie);
    notice->SetMessage(text);
    if (!notice->Create(CReadAccessDeniedDlg::IDD, nullptr))
        return;
    notice->ShowWindow(SW_SHOW);
    m_pReadAccessDeniedDlg = std::move(notice);
}

// Works like the read-denied notice, with its own member, so both can be open at once. A newer
// warning replaces the older one.
void CLyrDoc::ShowAutoUnloadWarningDialog(const CString& text)
{
    CLithoscapeDLLState guard;
    DestroyAutoUnloadWarningDialog();
    auto notice = std::make_unique<CAutoUnloadWarningDialog>(nullptr);
    notice->SetMessage(text);
    if (!notice->Create(CAutoUnloadWarningDialog::IDD, nullptr))
        return;
    notice->ShowWindow(SW_SHOW);
    m_pAutoUnloadWarningDlg = std::move(notice);
}

void CLyrDoc::DestroyReadAccessDeniedDialog()
{
    if (!m_pReadAccessDeniedDlg)
        return;
    // The window is destroyed before the object that serves it is freed. Without a dialog the
    // method returns early, so it can be called at any time.
    m_pReadAccessDeniedDlg->DestroyWindow();
    m_pReadAccessDeniedDlg.reset();
}

void CLyrDoc::DestroyAutoUnloadWarningDialog()
{
    if (!m_pAutoUnloadWarningDlg)
        return;
    m_pAutoUnloadWarningDlg->DestroyWindow();
    m_pAutoUnloadWarningDlg.reset();
}

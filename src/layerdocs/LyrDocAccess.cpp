// Access levels of a document: the moves between levels 1 to 5 that opening, creating and the
// references need, the access manager's read and write grants, the layer-folder lock and the
// switching of the sheets' files.
#include "layerdocs/LyrDoc.h"

#include "formats/DataMgr.h"
#include "frame/LithoscapeDLLState.h"
#include "layerdocs/DisplayReferences.h"
#include "display/MapDisplay.h"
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

bool HostKnown()
{
    return !COVProjectInfo::Host().IsEmpty();
}

CMessageLogger* LogFile()
{
    CMessageLogger* logger = CMessageLogger::Instance(false);
    return logger && logger->HasFile() ? logger : nullptr;
}

HWND SafeOwnerHandle()
{
    CWnd* owner = CWnd::GetSafeOwner();
    return owner ? owner->GetSafeHwnd() : nullptr;
}

} // namespace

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

bool CLyrDoc::SetLayerAccess(mpLayerAccess level, bool askPermission)
{
    const mpLayerAccess current = m_nLevel;
    if (level == current)
        return true;
    if (IsLayerFrozen() && level >= mpLayerRead && MakeNASrvAccessMode(level) == MakeNASrvAccessMode(current)) {
        m_nFrozenLevel = level;
        return true;
    }
    CLithoscapeDLLState guard;

    // The layer file is written when write access ends. A layer made with deferred stores is
    // written for the first time here.
    if (level < current && current >= mpLayerVslWrite) {
        bool flushed = false;
        if (m_bStoreDeferred && level < mpLayerVslWrite)
            flushed = FlushVsl() != FALSE;
        else if (m_bModified)
            flushed = Store() != FALSE;
        if (!flushed && (level <= mpLayerRead || (level == mpLayerWrite && current == mpLayerExclusive)))
            Store();
    }

    if (askPermission && !GetAccessPermission(level))
        return false;

    if (MakeNASrvAccessMode(level) == kNASrvNone)
        m_pDirectoryLocker->UnLock();
    else
        LockLayerDir();

    if (!SetSheetAccess(MakeSheetAccessMode(current), MakeSheetAccessMode(level)))
        return false;

    if (level <= mpLayerVslRead) {
        if (m_pDataConnection)
            dataMgr().Disconnect(m_pDataConnection);
        DisconnectSheets();
    }
    if (level <= mpLayerNone)
        DeleteSheets();

    m_nLevel = level;
    m_pDisplayReferences->NotifyLayerAccessChanged();

    if (level == mpLayerClosed) {
        if (!m_pDisplayReferences->IsEmpty()) {
            DereferenceDisplayLayers();
            m_pDisplayReferences->RemoveAll();
            ReferenceDisplayLayers();
        }
        Reinitialize();
    }
    return true;
}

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
    if (wanted == kNASrvRead)
        return GetReadAccess(0, 1);
    if (wanted == kNASrvWrite)
        return GetWriteAccess();
    return false;
}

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
    if (CMessageLogger* logger = LogFile())
        logger->LogMessage(text);
    else if (!canGoOn)
        AfxMessageBox(text);
    // With showNotice the refusal goes to the modeless read-denied notice, which the host
    // shows; until it exists the refusal is only reported through the result.
    (void)showNotice;
    return false;
}

bool CLyrDoc::GetWriteAccess()
{
    if (g_AccessManager.GetWriteAccess(m_dwCookie, m_hAccessEvent))
        return g_AccessManager.IsAccessWriteMode(m_dwCookie) != FALSE;
    CString user, machine;
    g_AccessManager.GetMessageStrings(m_dwCookie, user, machine, false);
    CString holder;
    holder.Format("%s on %s", user, machine);
    CString text;
    text.Format("Could not get write access.  Layer \"%s\" in use by %s.",
                CLayerNameHelper::GetDisplayName(GetLayerName()), holder);
    if (CMessageLogger* logger = LogFile())
        logger->LogMessage(text);
    else
        AfxMessageBox(text);
    return g_AccessManager.IsAccessWriteMode(m_dwCookie) != FALSE;
}

bool CLyrDoc::SetSheetAccess(mpSheetAccess oldMode, mpSheetAccess newMode)
{
    CLithoscapeDLLState guard;
    if ((newMode == mpSheetWrite || newMode == mpSheetExclusive) && m_nReadOnlyOverride == 0 &&
        m_ReadOnlyStatus.IsReadOnly()) {
        CString text;
        text.Format("The layer %s was set\nto read only by %s on %s", CLayerNameHelper::GetDisplayName(GetLayerName()),
                    m_ReadOnlyStatus.GetUser(), m_ReadOnlyStatus.GetDate().Format("%B %d, %Y"));
        if (!m_ReadOnlyStatus.GetReason().IsEmpty())
            text += CString(".\n\n") + m_ReadOnlyStatus.GetReason();
        AfxMessageBox(text);
        if (CMessageLogger* logger = CMessageLogger::Instance(false))
            logger->LogMessage(text);
        return false;
    }

    struct Failure
    {
        CObjectGroupData* group;
        CString reason;
    };
    std::vector<Failure> failed;
    std::vector<CSheet*> switched;
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        if (!group || !group->GetSheet())
            continue;
        CSheetAccessException error;
        try {
            if (group->GetSheet()->AccessFiles(newMode, &error))
                switched.push_back(group->GetSheet());
            else
                failed.push_back({group, error.GetErrorMessage()});
        } catch (CException* e) {
            failed.push_back({group, e->GetErrorMessage()});
            e->Delete();
        } catch (...) {
            failed.push_back({group, CString()});
        }
    }

    if (!failed.empty()) {
        CString list;
        for (const Failure& failure : failed) {
            const CEntityDesc* desc = failure.group->GetEntityDesc();
            list += desc ? desc->GetDescription() : CString("[Missing Entity Descriptor]");
            if (!failure.reason.IsEmpty())
                list += CString(" \t(") + failure.reason + ")";
            list += "\n";
        }
        CString text;
        text.Format("Could not set required access for all Entities in the '%s' layer.\n"
                    "The following Entities could not be accessed.\n\n%s",
                    CLayerNameHelper::GetDisplayName(GetLayerName()), list);
        if (CMessageLogger* logger = LogFile())
            logger->LogMessage(text);
        else
            ::MessageBox(SafeOwnerHandle(), text, "Error Accessing Layer Files", MB_OK | MB_ICONEXCLAMATION);
        for (CSheet* sheet : switched)
            sheet->AccessFiles(oldMode, nullptr);
        return false;
    }

    if (newMode == mpSheetNone || newMode == mpSheetExclusive)
        DereferenceDisplayLayers();
    else if (oldMode == mpSheetNone || oldMode == mpSheetExclusive)
        ReferenceDisplayLayers();
    return true;
}

void CLyrDoc::LockLayerDir()
{
    if (m_pDirectoryLocker->IsLocked())
        return;
    const CString folder = m_Attributes.GetLayerPathServer();
    if (!folder.IsEmpty())
        m_pDirectoryLocker->Lock(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

void CLyrDoc::DereferenceDisplayLayers()
{
    if (!m_bDisplaysReferenced)
        return;
    if (!m_pSavedExtents)
        m_pSavedExtents = std::make_unique<CTExtents>();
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
    m_pDisplayReferences->RefreshMOLayers();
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
    if (!GetUserNameA(user, &size))
        user[0] = '\0';
    m_ReadOnlyStatus = CReadOnlyLayerStatus(readOnly, user, reason, CTime::GetCurrentTime());
}

CDataConnection* CLyrDoc::GetDataConnection()
{
    mo::RegisterMapObjects();
    CString dataPath = m_Attributes.GetDataPath();
    CDataMgr::CorrectPath(dataPath);
    if (m_pDataConnection) {
        CString folder = m_pDataConnection->GetDatabase();
        CDataMgr::CorrectPath(folder);
        if (folder.CompareNoCase(dataPath) == 0)
            return m_pDataConnection;
        dataMgr().Disconnect(m_pDataConnection);
    }
    m_pDataConnection = dataMgr().Connect(dataPath);
    return m_pDataConnection;
}

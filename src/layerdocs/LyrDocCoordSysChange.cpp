// Settling a change of a layer's coordinate system that a crash cut short: the journal in the
// folder of the layer file and the system the layer file names decide whether the object
// groups go back to the old system or the change is finished.
#include "layerdocs/LyrDoc.h"

#include "frame/Utilities.h"
#include "layerdocs/CoordSysChangeJournal.h"
#include "platform/win/UIService.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/sorvik/MessageLogger.h"
#include "siblings/sorvik/PathFunctions.h"

namespace {

// Batch work writes to its log what the user would otherwise be shown.
void Tell(const CString& text, const char* caption, UINT style)
{
    CMessageLogger* logger = CMessageLogger::Instance(false);
    if (logger && logger->HasFile())
        logger->LogMessage(text);
    else
        SafeMessageBox(text, caption, style);
}

} // namespace

CString CLyrDoc::GetLayerFileFolder() const
{
    return GetPathParent(m_Attributes.GetArchivePath(), 0);
}

bool CLyrDoc::SettleCoordSysChange()
{
    const CString folder = GetLayerFileFolder();
    if (folder.IsEmpty() || !CCoordSysChangeJournal::Exists(folder))
        return true;
    const CString layer = CLayerNameHelper::GetDisplayName(GetLayerName());
    CCoordSysChangeJournal journal(folder);
    CString why;
    CString text;
    switch (journal.Open(why)) {
    case CCoordSysChangeJournal::Found::None:
        return true;
    case CCoordSysChangeJournal::Found::Busy:
        text.Format("The coordinate system of the '%s' layer is being changed.\nTry again when the change is "
                    "finished.",
                    layer.GetString());
        Tell(text, "Layer Open Error", MB_OK | MB_ICONSTOP);
        return false;
    case CCoordSysChangeJournal::Found::Unreadable:
        // Not ours to settle: it is left as it is, and so are the files it may name.
        text.Format("An interrupted change of the coordinate system of the '%s' layer could not be checked:\n%s",
                    layer.GetString(), why.GetString());
        Tell(text, "Warning!", MB_OK | MB_ICONEXCLAMATION);
        return true;
    case CCoordSysChangeJournal::Found::Unprepared:
        // Cut short before any group moved: only the copies made so far go.
        WriteProjectionFile(folder);
        journal.Finish();
        text.Format("The change of the coordinate system of the '%s' layer was interrupted before any object "
                    "group had moved.\nThe layer is still in its former coordinate system.",
                    layer.GetString());
        Tell(text, "Warning!", MB_OK | MB_ICONEXCLAMATION);
        return true;
    case CCoordSysChangeJournal::Found::Prepared:
        break;
    }

    // In a session the document may be ahead of its layer file (a store that failed at the end
    // of the change): the layer file is brought up to it first, as it decides what is kept.
    // A layer whose stores are deferred is written all the same: what is on disk must agree.
    const bool sheetsOpen = MakeSheetAccessMode(m_nLevel) != mpSheetNone;
    if (HaveVslWriteAccess()) {
        const bool deferred = m_bStoreDeferred;
        m_bStoreDeferred = false;
        const BOOL stored = Store();
        m_bStoreDeferred = deferred;
        if (!stored)
            return false;
    }

    const CTCoordSys* current = GetCoordSys();
    const bool finished = current && *current == journal.GetTo() && !(*current == journal.GetFrom());
    if (finished) {
        WriteProjectionFile(folder);
        journal.Finish();
        text.Format("The change of the coordinate system of the '%s' layer to '%s' was interrupted after every "
                    "object group had moved.\nThe change has been completed: the layer and all its object groups "
                    "are in '%s'.",
                    layer.GetString(), journal.GetTo().getName().GetString(), journal.GetTo().getName().GetString());
        Tell(text, "Information", MB_OK | MB_ICONINFORMATION);
        return true;
    }

    // The layer file still names the old system: every group goes back to it.
    const mpSheetAccess mode = MakeSheetAccessMode(m_nLevel);
    if (sheetsOpen && !SetSheetAccess(mode, mpSheetNone))
        return false;
    const bool restored = journal.Restore(why);
    if (sheetsOpen)
        SetSheetAccess(mpSheetNone, mode);
    if (!restored) {
        text.Format("The interrupted change of the coordinate system of the '%s' layer could not be undone:\n%s\n\n"
                    "The layer cannot be used until the file can be restored.",
                    layer.GetString(), why.GetString());
        Tell(text, "Layer Open Error", MB_OK | MB_ICONSTOP);
        return false;
    }
    WriteProjectionFile(folder);
    journal.Finish();
    text.Format("The change of the coordinate system of the '%s' layer to '%s' was interrupted.\nThe change has "
                "been undone: the layer and all its object groups are in '%s' again.",
                layer.GetString(), journal.GetTo().getName().GetString(), journal.GetFrom().getName().GetString());
    Tell(text, "Warning!", MB_OK | MB_ICONEXCLAMATION);
    return true;
}

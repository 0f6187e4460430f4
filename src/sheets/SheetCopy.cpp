// Copying objects into a sheet and reprojecting its own objects. Both read and write the
// open store; a closed sheet copies nothing and reports the failure.
#include "sheets/Sheet.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "formats/ReprojectShapefile.h"
#include "formats/ShapeFile.h"
#include "frame/Edition.h"
#include "frame/Utilities.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/OverPostingCorrections.h"
#include "platform/mfc/Exception.h"
#include "platform/win/UIService.h"
#include "sheets/MoBounds.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/PostedImageSheet.h"
#include "sheets/ShapefileHeaderBox.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/sorvik/PathFunctions.h"

#include <memory>
#include <utility>
#include <vector>

namespace {

// Status code of a failure inside the library.
constexpr unsigned long kFailure = 1;
constexpr unsigned long kNoCoordSys = cobrant::kNoCoordSys;
// Only a sheet whose entity type has this key takes the document's moved posts along when it is
// reprojected.
constexpr DWORD kPostedTextType = MakeEntityTypeKey(0, 402);

// Passes the rewrite's progress to the dialog. A started reprojection runs to the end of the
// set: stopping half-way would leave nothing to gain, so Cancel is not consulted.
class DialogProgress final : public IReprojectProgress
{
public:
    explicit DialogProgress(CUpdateCoordsysDlg* dialog) : m_dialog(dialog) {}
    bool SetProgress(int percent) override
    {
        if (m_dialog)
            m_dialog->SetProgress(percent);
        return true;
    }

private:
    CUpdateCoordsysDlg* m_dialog;
};

// The moved posts as they were, to put back when the reprojection that moved them fails.
using MovedPostsSnapshot = std::vector<std::pair<CString, std::unique_ptr<CEntity>>>;

// Makes deep copies, because the transform that follows changes the posts held by the corrections.
// Keys without a post are skipped.
MovedPostsSnapshot TakeSnapshot(const COverPostingCorrections& corrections)
{
    MovedPostsSnapshot snapshot;
    const auto& moved = corrections.GetMovedPosts();
    for (const CString& key : moved.GetKeys())
        if (const CEntity* post = moved.Lookup(key))
            snapshot.emplace_back(key, std::make_unique<CEntity>(*post));
    return snapshot;
}

// Hands the saved entities over by move, so a snapshot can be restored only once.
void RestoreSnapshot(COverPostingCorrections& corrections, MovedPostsSnapshot& snapshot)
{
    for (auto& [key, post] : snapshot)
        corrections.GetMovedPosts().SetAt(key, std::move(post));
}

// The number of records in the set's index; -1 when the set does not open.
long CountSetRecords(int geometry, const CString& folder, const CString& name)
{
    // An empty set gives 0, which callers must keep apart from -1: the first is still rewritten,
    // the second ends the update as a failure.
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(geometry, folder, name));
    if (!set || !set->OpenRead(true, true))
        return -1;
    return set->GetRecordCount();
}

} // namespace

// --- Coordinate systems ------------------------------------------------------------------------

unsigned long CSheet::SetDisplayCoords(const CTCoordSys* display)
{
    if (display == m_pDisplayCoordSys.get())
        return 0;
    // The sheet keeps its own copy, so the caller's object need not outlive the call; null clears
    // the display system.
    m_pDisplayCoordSys = display ? std::make_unique<CTCoordSys>(*display) : nullptr;
    return 0;
}

bool CSheet::CanTransformSheetType(SheetType type)
{
    return type == stDefault || type == stExternal;
}

bool CSheet::CanTransformCoords() const
{
    return CanTransformSheetType(m_SheetType);
}

// Returns 0 or the first failing code. The transform is set up even when the systems match; differ
// alone tells whether coordinates have to change. Two systems that compare unequal but are rated
// kEquivalent therefore give differ false and a transform that is still initialised.
unsigned long CSheet::SetupTransform(const CTCoordSys* source, const CTCoordSys* target, CTTransform& transform,
                                     bool& differ)
{
    differ = false;
    if (!source || !target || !source->isInitialized() || !target->isInitialized())
        return kNoCoordSys;
    if (*source != *target) {
        differ = true;
        const int compatible = source->howCompatible(*target);
        if (compatible == cobrant::kEquivalent) {
            differ = false;
        } else if (compatible != cobrant::kTransformable) {
            SafeMessageBox("Coordinate systems are not compatible!", "Setup Transform", MB_OK | MB_ICONSTOP);
            return static_cast<unsigned long>(compatible);
        }
    }
    if (const int code = transform.setSourceSystem(*source))
        return static_cast<unsigned long>(code);
    if (const int code = transform.setTargetSystem(*target))
        return static_cast<unsigned long>(code);
    return static_cast<unsigned long>(transform.getInitError());
}

// Prepares the shared copy state for one conversion. The state keeps plain pointers to both
// systems, so they must stay alive until EndCoordUpdate, which has to run after a failure too
// because the entity corrections are set before the systems are checked.
unsigned long CSheet::BeginCoordUpdate(const CTCoordSys* oldSys, const CTCoordSys* newSys)
{
    SetupFieldRoles();
    if (m_pLyrDoc && m_pEntityDesc)
        m_pEntityCorrections = m_pLyrDoc->GetEntityCorrections(m_pEntityDesc->GetTypeKey());
    if (!oldSys || !newSys)
        return kNoCoordSys;
    m_Copy.transform = std::make_unique<CTTransform>();
    bool differ = false;
    const unsigned long code = SetupTransform(oldSys, newSys, *m_Copy.transform, differ);
    m_Copy.transformNeeded = differ;
    const CTLengthUnit* oldUnit = oldSys->getUnitLengthPtr();
    const CTLengthUnit* newUnit = newSys->getUnitLengthPtr();
    m_Copy.unitsDiffer = oldUnit && newUnit && *oldUnit != *newUnit;
    // The state is marked as converting only once the transform is usable.
    if (code == 0) {
        m_Copy.oldSys = oldSys;
        m_Copy.newSys = newSys;
        m_Copy.operation = 2;
    }
    return code;
}

// Drops the borrowed pointers before the caller's local copy of the old system goes out of scope.
// The transform and its flags stay until the next BeginCoordUpdate replaces them.
void CSheet::EndCoordUpdate()
{
    m_pEntityCorrections = nullptr;
    m_Copy.operation = 0;
    m_Copy.oldSys = nullptr;
    m_Copy.newSys = nullptr;
}

bool CSheet::WriteExtentsToHeaders()
{
    if (m_OpenMode < mpSheetWrite)
        return false;
    // Without a visible record the rewrite's own header box stands.
    if (m_MinPt.x > m_MaxPt.x || m_MinPt.y > m_MaxPt.y)
        return true;
    // The headers are patched on disk through separate access, so the sheet's own files are closed
    // first and the mode is kept to reopen them the same way.
    const mpSheetAccess mode = m_OpenMode;
    OpenObjectFiles(mpSheetNone, nullptr);
    CString base;
    MakeFilePath(base);
    bool written = true;
    for (const char* extension : {".shp", ".shx"}) {
        const CString path = base + extension;
        CString error;
        bool opened = false;
        if (!WriteShapefileHeaderBox(path, m_MinPt.x, m_MinPt.y, m_MaxPt.x, m_MaxPt.y, error, &opened)) {
            CString text;
            if (opened)
                text.Format("Error updating extents in file %s!", path.GetString());
            else
                text.Format("%s could not be opened!\n%s", path.GetString(), error.GetString());
            SafeMessageBox(text, "Error!", MB_OK | MB_ICONEXCLAMATION);
            written = false;
            // Leaves the loop instead of returning, so that the files are still reopened below
            // after a failed write.
            break;
        }
    }
    DeleteSpatialIndexFiles(m_strDataFolder, m_strObjectGroupName);
    const bool reopened = OpenObjectFiles(mode, nullptr);
    return written && reopened;
}

// Converts the stored records from the sheet's present system to newSys and returns 0 or an error
// code. The files are either rewritten as a whole while closed or, in UpdateCoordsByRecord,
// changed through the open recordset. m_pCoordSys changes only after success, so until then it
// still names the system converted from.
unsigned long CSheet::UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg* dialog)
{
    if (!CanTransformCoords())
        return kFailure;
    if (dialog && m_pEntityDesc)
        dialog->SetEntityName(m_pEntityDesc->GetName());
    if (!newSys || !newSys->isInitialized())
        return kNoCoordSys;
    if (m_OpenMode < mpSheetWrite)
        return kFailure;
    if (!m_pCoordSys) {
        // Nothing was ever placed in a system: the records are taken to be in the new one.
        m_pCoordSys = std::make_unique<CTCoordSys>(*newSys);
        return 0;
    }
    SetupFieldRoles();
    // The earlier edition has no shapefile rewriting of its own: it converts record by record.
    if ((m_nShapeType != 21 && m_nShapeType != 22 && m_nShapeType != 23) || !Edition::HasOwnShapefileIO())
        return UpdateCoordsByRecord(newSys, dialog);

    // The old system is copied: the storage system is replaced only at the end.
    const CTCoordSys oldSys(*m_pCoordSys);
    // From here the copy state points at the local oldSys, so every path below runs through
    // EndCoordUpdate before returning.
    unsigned long code = BeginCoordUpdate(&oldSys, newSys);

    // Moved posts follow the posted texts; they are put back when the set does not move.
    COverPostingCorrections* posts = nullptr;
    MovedPostsSnapshot snapshot;
    if (code == 0 && m_pEntityDesc && m_pEntityDesc->GetTypeKey() == kPostedTextType && m_pLyrDoc &&
        m_pLyrDoc->GetPostingCorrections()) {
        posts = m_pLyrDoc->GetPostingCorrections();
        // The snapshot must be taken before Transform, which works on the live posts.
        snapshot = TakeSnapshot(*posts);
        code = posts->Transform(m_Copy.transform.get());
        if (code != 0)
            posts = nullptr; // nothing moved
    }

    bool anyRecords = false;
    if (code == 0) {
        // The extents are emptied so that the old box, given in old coordinates, does not mix with
        // the new one. The saved corners are put back if the rewrite fails.
        const XYZPt oldMin = m_MinPt, oldMax = m_MaxPt;
        EmptyExtents();
        const mpSheetAccess mode = m_OpenMode;
        OpenObjectFiles(mpSheetNone, nullptr);
        const int geometry = m_pEntityDesc ? m_pEntityDesc->GetGeometryType() : -1;
        const long count = CountSetRecords(geometry, m_strDataFolder, m_strObjectGroupName);
        anyRecords = count > 0;
        if (count < 0) {
            code = kFailure;
        } else {
            // These arrays carry the box in and out: they start as the emptied extents and are
            // copied back to the sheet only when the rewrite succeeds.
            double low[3] = {m_MinPt.x, m_MinPt.y, m_MinPt.z};
            double high[3] = {m_MaxPt.x, m_MaxPt.y, m_MaxPt.z};
            ReprojectFieldRoles roles;
            roles.hasDataPtFields = m_bDataPtFields;
            roles.hasJustPtFields = m_bJustPtFields;
            roles.hasFaultDragField = m_bFaultDragField;
            roles.hasGridFields = m_bGridFields;
            roles.hasOriginFields = m_bOriginFields;
            roles.postedImage = dynamic_cast<const CPostedImageSheet*>(this) != nullptr;
            roles.entityDesc = m_pEntityDesc;
            roles.corrections = m_pEntityCorrections;
            DialogProgress progress(dialog);
            const long result = ReprojectShapefile(m_strDataFolder, m_strObjectGroupName, m_bHasZ, m_bHasMeasure,
                                                   m_strMeasureField, static_cast<int>(m_nZType), m_strZShortName1,
                                                   m_strZShortName2, m_strZShortName4, low, high, geometry, count,
                                                   &oldSys, newSys, &progress, &roles);
            // A cancelled rewrite is turned into an ordinary failure, so the message below uses
            // its general text instead of looking up a library code.
            code = result == kReprojectCancelled ? kFailure : static_cast<unsigned long>(result);
            if (code == 0) {
                m_MinPt = XYZPt{low[0], low[1], low[2]};
                m_MaxPt = XYZPt{high[0], high[1], high[2]};
                DeleteSpatialIndexFiles(m_strDataFolder, m_strObjectGroupName);
            }
        }
        if (code != 0) {
            m_MinPt = oldMin;
            m_MaxPt = oldMax;
        }
        // The files are reopened after a failure as well. The test of code comes second so that an
        // earlier error is not replaced by the reopening one.
        if (!OpenObjectFiles(mode, nullptr) && code == 0)
            code = kFailure;
    }
    EndCoordUpdate();

    // Runs after the reopening because it refuses a sheet that is not open for writing, and it
    // closes and reopens the files itself.
    if (code == 0 && !WriteExtentsToHeaders())
        code = kFailure;
    if (code == 0) {
        m_pCoordSys = std::make_unique<CTCoordSys>(*newSys);
        // An empty set, or a sheet without a map layer, gets no index here.
        if (anyRecords && m_pMapLayer)
            BuildIndex(TRUE, FALSE);
        return 0;
    }

    // posts is still set only if the moved posts were transformed, so this undoes exactly that
    // step.
    if (posts)
        RestoreSnapshot(*posts, snapshot);
    CString text;
    text.Format("Unable to complete coordinate transformation:\n%s\n\n\nThe \"%s\" shapefile has not been "
                "completely updated to the new coordinate system.\nYou should probably restore your backup of "
                "this shapefile.",
                code == kFailure ? "An unexpected error was encountered"
                                 : CTErrorMsg::GetMessageText(static_cast<int>(code)).GetString(),
                m_strObjectGroupName.GetString());
    SafeMessageBox(text, "Problem", MB_OK | MB_ICONSTOP);
    return code;
}

// Converts each record through the open recordset, using the transform that BeginCoordUpdate
// leaves in m_Copy. It stops at the first failing record, and records already converted are not
// turned back, which is why the message speaks of a partial update.
unsigned long CSheet::UpdateCoordsByRecord(const CTCoordSys* newSys, CUpdateCoordsysDlg* dialog)
{
    const CTCoordSys oldSys(*m_pCoordSys);
    unsigned long code = BeginCoordUpdate(&oldSys, newSys);
    if (code == 0 && m_pRecordset) {
        EmptyExtents();
        const long count = m_pRecordset->GetCount();
        const BOOL autoFlush = m_pRecordset->GetAutoFlush();
        // Flushing is held off during the loop, and the former setting is put back below even when
        // an exception ends it.
        m_pRecordset->SetAutoFlush(FALSE);
        try {
            long done = 0;
            int lastPercent = -1;
            for (m_pRecordset->MoveFirst(); code == 0 && !m_pRecordset->GetEOF(); m_pRecordset->MoveNext()) {
                // Hidden records keep their coordinates but still count as done, so the progress
                // can reach 100.
                if (!IsHiddenRecord(*m_pRecordset))
                    code = UpdateRecordCoords();
                if (code == 0)
                    ++done;
                // With 200 records, the first gives 0, the second 1 and the third 1 again, which
                // is not reported. A count of 0 gives 100 and avoids the division.
                const int percent = count > 0 ? static_cast<int>(static_cast<double>(done) / count * 100.0) : 100;
                if (dialog && percent != lastPercent)
                    dialog->SetProgress(percent);
                lastPercent = percent;
            }
        } catch (CException* e) {
            // An exception caught by pointer has to be released with Delete; the failure goes on
            // as a code so that the clean-up below still runs.
            e->Delete();
            code = kFailure;
        }
        m_pRecordset->SetAutoFlush(autoFlush);
        m_pRecordset->StopEditing();
        // Set after a failure too, since records before the failing one may already have changed.
        m_bRecordsChanged = 1;
    } else if (code == 0) {
        // The transform was ready but there is no recordset to work through.
        code = kFailure;
    }
    EndCoordUpdate();
    if (code == 0) {
        // The new system is stored before the index is rebuilt, so the rebuild sees records and
        // system in agreement.
        m_pCoordSys = std::make_unique<CTCoordSys>(*newSys);
        RebuildIndexIfDirty();
        return 0;
    }
    CString text;
    text.Format("Unable to complete coordinate transformation:\n%s\n\n\nThe \"%s\" shapefile has not been "
                "completely updated to the new coordinate system.\nYou should probably restore your backup of "
                "this shapefile.",
                code == kFailure ? "An unexpected error was encountered"
                                 : CTErrorMsg::GetMessageText(static_cast<int>(code)).GetString(),
                m_strObjectGroupName.GetString());
    SafeMessageBox(text, "Problem", MB_OK | MB_ICONSTOP);
    return code;
}

/*
 * Stores posted well images as records with a four-cornered polygon, a justification point, an
 * insert height and the name of a metafile in the sheet's data folder. AddPostedImage writes the
 * metafile first and the record second, and UpdateGeometry later recomputes the rectangles from
 * the stored point, new settings and the layer's corrections. In a copy, CopyToDestination
 * duplicates the metafile and passes its new name to CopyFields through m_CopiedImage, which in
 * turn reports there whether the fields were written. A coordinate update needs BeginCoordUpdate
 * before the UpdateRecordCoords calls, since it builds the key that finds a record's correction,
 * and EndCoordUpdate after them. Records and metafiles are kept in step: a file whose record fails
 * is removed again.
 */
#include "sheets/PostedImageSheet.h"

#include "frame/FileNameParts.h"
#include "frame/Utilities.h"
#include "layerdocs/MapUniqueIds.h"
#include "sheets/UpdateCoordsysDlg.h"
#include "frame/LithoscapeDLLState.h"
#include "layerdocs/DisplayReferences.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/Exception.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/ECKeyMo.h"
#include "sheets/MoBounds.h"
#include "sheets/MoFieldAccess.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "sheets/SheetCopyWork.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/PostedImage.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/kestrane/LayerNameHelper.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

IMPLEMENT_SERIAL(CPostedImageSheet, CSheet, 1)

namespace {

constexpr const char* kImagePrefix = "orvpi_";

// The points of the first part of a polygon shape, without a closing point repeating the first.
std::vector<XYZPt> FirstPartPoints(IDispatch* shape)
{
    std::vector<XYZPt> points;
    if (!shape)
        return points;
    // The polygon is read through the line driver, for its parts only; FALSE leaves the reference
    // with the caller.
    CMoLine figure(shape, FALSE);
    CMoParts parts(figure.GetParts(), TRUE);
    if (!parts.m_lpDispatch || parts.GetCount() < 1)
        return points;
    CMoPoints part(parts.Item(COleVariant(0L)), TRUE);
    for (long k = 0; k < part.GetCount(); ++k) {
        CMoPoint point(part.Item(COleVariant(k)), TRUE);
        points.push_back(XYZPt{point.GetX(), point.GetY(), 0.0});
    }
    // A closed rectangle comes as five points with the last equal to the first; dropping it gives
    // the four corners that the callers test for.
    if (points.size() > 1 && points.front().x == points.back().x && points.front().y == points.back().y)
        points.pop_back();
    return points;
}

double TextAsNumber(CMoFields& fields, const char* name)
{
    // An absent column counts as 0.0, the same as an empty column name.
    if (!name || !*name || !HasField(fields, name))
        return 0.0;
    double value = 0.0;
    GetValue(fields, name, value);
    return value;
}

} // namespace

CPostedImageSheet::CPostedImageSheet() = default;

CPostedImageSheet::~CPostedImageSheet() = default;

bool CPostedImageSheet::IsPlainImageFileName(const CString& name)
{
    const std::string text = name.str();
    if (text.empty() || text == "." || text == "..")
        return false;
    // A separator or a drive colon would lead out of the data folder once the name is joined to
    // it: "orvpi_A.emf" passes, "sub/a.emf" and "C:a.emf" do not.
    return text.find_first_of("/\\:") == std::string::npos;
}

CString CPostedImageSheet::MakeImageFileName(const char* wellId) const
{
    CString validated = wellId ? wellId : "";
    // An id that cannot serve as a name gives "orvpi_Invalid.emf"; a null id is checked as empty
    // text.
    if (!CLayerNameHelper::ValidateName(validated, 0, nullptr, false, false))
        validated = "Invalid";
    CString name;
    name.Format("%s%s.emf", kImagePrefix, static_cast<const char*>(validated));
    // The checked name may still be one a file name cannot hold.
    if (!IsPlainImageFileName(name))
        name.Format("%sInvalid.emf", kImagePrefix);
    CFileNameParts parts(m_strDataFolder, name);
    // Several wells can end up with the same name, so a free variant is taken. Nothing reserves it
    // until the picture is written.
    parts.MakeUnique();
    return parts.GetName();
}

// --- Record ------------------------------------------------------------------------------------

int CPostedImageSheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    if (ar.IsStoring()) {
        ar << static_cast<int>(1);
    } else {
        int schema = 0;
        // The number has to be consumed although its value is not looked at, or the base sheet
        // would start reading at the wrong place.
        ar >> schema;
    }
    return CSheet::SerializeSheet(ar, desc, folder);
}

bool CPostedImageSheet::MakeEntityFromRecord(CMoShapeExt& shape, CMoFields& fields, CEntity* entity)
{
    return CSheet::MakeEntityFromRecord(shape, fields, entity);
}

// --- Writing -----------------------------------------------------------------------------------

unsigned long CPostedImageSheet::AddPostedImage(HENHMETAFILE metafile, XYZPt justPt, const char* wellId,
                                                double imageWidth, double imageHeight, double insertHeight,
                                                const CStringArray* names, const CStringArray* values)
{
    const CString fileName = MakeImageFileName(wellId);
    if (!m_pEntityDesc)
        return 0;
    const CRenderPostedImage* settings = m_pEntityDesc->GetPostedImageRenderDesc();
    if (!settings)
        return 0;
    double offset = settings->GetOffset();
    const int postLoc = settings->GetPostingLocation();
    // Only the offset is converted, and only when the units differ. Width and height go into the
    // rectangle as passed in, so the caller must supply them in map units.
    if (m_pCoordSys && static_cast<int>(m_pCoordSys->getUnitsType()) != settings->GetSizeUnits())
        offset = m_pCoordSys->calcLengthInMapUnits(
            offset, CTLengthUnit(static_cast<mpMapSizeUnits>(settings->GetSizeUnits())));

    std::unique_ptr<CEntity> entity(CEntityMgr(0).NewEntity(m_pEntityDesc));
    if (!entity || !entity->GetTableXchg())
        return 0;
    CTableXchg* row = entity->GetTableXchg();
    row->SetFieldData("Well ID", wellId ? wellId : "");
    row->SetFieldData("JustPtX", justPt.x);
    row->SetFieldData("JustPtY", justPt.y);
    row->SetFieldData("ImageFile", static_cast<const char*>(fileName));
    row->SetFieldData("Insert Height", insertHeight);
    // Extra columns need both lists. With 3 names and 2 values the third column is written as
    // empty text.
    if (names && values)
        for (INT_PTR i = 0; i < names->GetSize(); ++i)
            row->SetFieldDataFromStr(names->GetAt(i), i < values->GetSize() ? static_cast<const char*>(values->GetAt(i)) : "");

    // The picture is stored first: a record never names a file that is not there.
    const CString path = CFileNameParts(m_strDataFolder, fileName).GetFullPath();
    // A null metafile takes the same way out as a failed copy. The returned handle is only needed
    // as proof of success; deleting it leaves the file on disk.
    HENHMETAFILE copy = metafile ? ::CopyEnhMetaFile(metafile, path) : nullptr;
    if (!copy) {
        CString text;
        text.Format("The posted image of well '%s' could not be stored in the file '%s'.", wellId ? wellId : "",
                    static_cast<const char*>(path));
        SafeMessageBox(text, "Posted Images", MB_OK | MB_ICONSTOP);
        return 0;
    }
    ::DeleteEnhMetaFile(copy);

    CPostedImage image(postLoc, justPt, offset, insertHeight, imageWidth, imageHeight);
    // The record's shape is this computed rectangle; the picture itself stays in the metafile.
    XYZPt corners[4];
    image.GetBoundingRect(corners);
    const unsigned long id = AddEntityXYZ(entity.get(), corners, 4, nullptr);
    // An id of 0 means no record was added, so the file just written would belong to nobody.
    if (id == 0)
        std::remove(path);
    return id;
}

// --- Geometry settings ---------------------------------------------------------------------------

int CPostedImageSheet::UpdateGeometry(double width, double offset, int postingLocation)
{
    // Both the sheet's write mode and the mode it was opened in must allow writing.
    if (!m_pEntityDesc || !m_pRecordset || !m_pFields || m_WriteMode < mpSheetWrite || m_OpenMode < mpSheetWrite)
        return 0;
    CMoFields& fields = *m_pFields;
    const CString justX = m_pEntityDesc->GetShortAttributeName("JustPtX", 1);
    const CString justY = m_pEntityDesc->GetShortAttributeName("JustPtY", 1);
    const CString insert = m_pEntityDesc->GetShortAttributeName("Insert Height", 1);
    // The insert height column is not required: without it TextAsNumber supplies 0.0 for each
    // record.
    if (!HasField(fields, "SHAPE") || !HasField(fields, justX) || !HasField(fields, justY) ||
        !HasField(fields, "UniqueId") || !HasField(fields, "FeatureId"))
        return 0;

    CEntityCorrections* corrections =
        m_pLyrDoc ? m_pLyrDoc->GetEntityCorrections(m_pEntityDesc->GetTypeKey()) : nullptr;
    // Without a key definition the key stays null and each record is handled as having no
    // correction.
    std::unique_ptr<CECKeyMo> key;
    if (corrections && corrections->HasKeyDefinition())
        key = std::make_unique<CECKeyMo>(corrections->GetKeyDefinition(), m_pFields.get(), m_pEntityDesc);
    // One entity serves the whole walk as the pattern for MakeMOShapeXYZ; it is never added to the
    // sheet.
    std::unique_ptr<CEntity> scratch(CEntityMgr(0).NewEntity(m_pEntityDesc));
    if (!scratch)
        return 0;
    CMoShapeExt wrapper;
    // The wrapper needs its type but no object yet, hence false; it is later passed to
    // MakeEntityFromRecord.
    if (!wrapper.Create(static_cast<int>(m_nShapeType), false))
        return 0;

    // The selected images of the displays get their new rectangles too.
    CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr;
    CMapUniqueIds selected;
    if (displays)
        displays->AddSelectedIDs(m_pEntityDesc->GetTypeKey(), selected);
    // Collects rebuilt entities for the selected records, which the displays receive in one go
    // after the walk.
    CEntities changed(1);
    const char* idField = m_SheetType == 1 ? "FeatureId" : "UniqueId";

    // The walk cannot be cancelled: the main window waits while the progress shows.
    CWnd* owner = CWnd::GetSafeOwner(nullptr);
    // The window is enabled again below. Both catch branches fall through to that point, so a
    // return added inside the walk would leave the application blocked.
    if (owner)
        owner->EnableWindow(FALSE);
    CUpdateCoordsysDlg progress;
    {
        CLithoscapeDLLState resources;
        progress.Create(CUpdateCoordsysDlg::IDD, owner);
    }
    progress.ShowWindow(SW_SHOW);
    progress.SetWindowText("Updating Geometry...");
    progress.SetLayer(m_pLyrDoc ? m_pLyrDoc->GetDisplayName() : CString());
    progress.SetEntityName(m_pEntityDesc->GetName());

    bool walked = true;
    try {
        const long count = m_pRecordset->GetCount();
        int lastPercent = -1;
        m_pRecordset->MoveFirst();
        // Both limits apply, the count taken beforehand and the end of the records. MoveNext
        // stands in the loop header so that each continue below still advances.
        for (long i = 0; i < count && !m_pRecordset->GetEOF(); ++i, m_pRecordset->MoveNext()) {
            const int percent = static_cast<int>(static_cast<double>(i) * 100.0 / count);
            // The dialog is only touched when the whole percentage changes: with 1000 records, the
            // first ten all give 0 and cause one update. The division is reached only with a count
            // above zero.
            if (percent != lastPercent)
                progress.SetProgress(percent);
            lastPercent = percent;
            CEntityCorrection* correction = nullptr;
            CString keyText;
            if (key && corrections && key->GetKeyString(keyText) && !keyText.IsEmpty())
                correction = corrections->LookupCorrection(keyText);
            const double jx = TextAsNumber(fields, justX);
            const double jy = TextAsNumber(fields, justY);
            const double insertHeight = TextAsNumber(fields, insert);
            IDispatch* shape = nullptr;
            GetValue(fields, "SHAPE", shape);
            if (!shape)
                continue;
            // Takes over the reference GetValue delivered and releases it at the end of this pass,
            // on the continue paths as well.
            COleDispatchDriver holder(shape, TRUE);
            const std::vector<XYZPt> points = FirstPartPoints(shape);
            // A shape without exactly four corners is left as it is. The test comes before Edit,
            // so there is no open edit to cancel.
            if (points.size() != 4)
                continue;

            m_pRecordset->Edit();
            // Points 0 and 2 are opposite corners and define the old rectangle; 1 and 3 add
            // nothing. The new settings are then applied to that image.
            CPostedImage image(points[0].x, points[0].y, points[2].x, points[2].y, insertHeight, jx, jy);
            image.SetOffset(offset);
            image.SetWidth(width);
            image.SetPostLoc(postingLocation);
            if (correction && correction->GetMove()) {
                long override = 0;
                GetValue(fields, "Override", override);
                // These two values are replaced by 0 before the bit work, since setting or
                // clearing one bit in them would leave the remaining bits as false flags.
                if (override == 2147483647L || override == -99999L)
                    override = 0;
                // Bit value 2 records that a move is in effect: an Override of 5 becomes 7 when
                // moves are applied, and 7 goes back to 5 when they are not. The other bits are
                // kept.
                if (corrections->ApplyMoves()) {
                    override |= 2;
                    image.Move(*correction->GetMove());
                } else {
                    override &= ~2L;
                }
                SetValue(fields, "Override", override);
            }
            // The resize works on the image as already moved, and unlike the move it leaves no
            // mark in Override.
            if (correction && correction->GetResize() && corrections->ApplyResizes())
                image.Resize(*correction->GetResize());
            // Runs last so that it sees the final rectangle, and also when moves and resizes are
            // switched off.
            if (correction && correction->HasAddInfo())
                correction->UpdateAddInfo(image);

            XYZPt corners[4];
            image.GetBoundingRect(corners);
            std::unique_ptr<CMoShapeExt> rebuilt = MakeMOShapeXYZ(scratch.get(), corners, 4, nullptr);
            // The edit begun above must be closed before going on. Cancelling it also drops the
            // Override value set in this pass.
            if (!rebuilt) {
                m_pRecordset->CancelUpdate();
                continue;
            }
            SetValue(fields, "SHAPE", rebuilt->GetDispatch());
            m_pRecordset->Update();

            long id = 0;
            // The id is looked up after Update, so an entity made for a selected record is read
            // with its new shape.
            GetValue(fields, idField, id);
            if (selected.Contains(id)) {
                CEntity* entity = CEntityMgr(0).NewEntity(m_pEntityDesc);
                // The list takes the entity only on success; otherwise it is deleted here. The
                // delete also covers a null entity.
                if (entity && MakeEntityFromRecord(wrapper, fields, entity))
                    changed.AddTail(entity);
                else
                    delete entity;
            }
        }
        m_pRecordset->StopEditing();
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
        walked = false;
    } catch (...) {
        SafeMessageBox("Unknown Exception caught in CPostedImageSheet::UpdateGeometry", nullptr, MB_OK);
        walked = false;
    }
    if (owner)
        owner->EnableWindow(TRUE);
    progress.DestroyWindow();
    // These steps also follow a walk that broke off, because the records before the failure have
    // already been updated.
    RefreshRecordset();
    m_bRecordsChanged = 1;
    RebuildIndexIfDirty();
    if (displays) {
        displays->UpdateEntitiesInSelection(&changed, true);
        displays->RefreshAll();
    }
    // A result of 0 after an exception does not mean that nothing changed: there is no rollback of
    // records already written.
    return walked ? 1 : 0;
}

int CPostedImageSheet::ApplyGeometryChanges(CEntityDesc* newDesc)
{
    if (m_OpenMode < mpSheetWrite)
        return 0;
    // A description without posted-image settings asks for no change, which returns 1 as success;
    // 0 is kept for a sheet that is not writable or a failed update.
    const CRenderPostedImage* settings = newDesc ? newDesc->GetPostedImageRenderDesc() : nullptr;
    if (!m_pEntityDesc || !settings)
        return 1;
    double width = settings->GetWidth();
    double offset = settings->GetOffset();
    // The lengths are given in the settings' own size unit and UpdateGeometry expects map units.
    // Without a coordinate system they are used as they stand.
    if (m_pCoordSys) {
        const CTLengthUnit unit(static_cast<mpMapSizeUnits>(settings->GetSizeUnits()));
        width = m_pCoordSys->calcLengthInMapUnits(width, unit);
        offset = m_pCoordSys->calcLengthInMapUnits(offset, unit);
    }
    return UpdateGeometry(width, offset, settings->GetPostingLocation());
}

void CPostedImageSheet::RetainGeometrySettings(CEntityDesc* newDesc)
{
    const CRenderPostedImage* current = m_pEntityDesc ? m_pEntityDesc->GetPostedImageRenderDesc() : nullptr;
    const CRenderPostedImage* wanted = newDesc ? newDesc->GetPostedImageRenderDesc() : nullptr;
    if (!current || !wanted)
        return;
    // The wanted settings are const, so a copy is altered and set. Width, offset and posting
    // location come from the current description; everything else stays as wanted. This is the
    // counterpart of ApplyGeometryChanges, for when the existing rectangles are to remain valid.
    std::unique_ptr<CRenderPostedImage> copy(static_cast<CRenderPostedImage*>(wanted->CopyVirtual()));
    copy->SetWidth(current->GetWidth());
    copy->SetOffset(current->GetOffset());
    copy->SetPostingLocation(current->GetPostingLocation());
    newDesc->SetRenderDesc(*copy);
}

// --- Files -------------------------------------------------------------------------------------------

std::set<std::string> CPostedImageSheet::CollectImageFiles()
{
    // A set, so a file named by several records is listed once.
    std::set<std::string> files;
    if (!m_pEntityDesc)
        return files;
    const CString column = m_pEntityDesc->GetShortAttributeName("ImageFile", 1);
    std::unique_ptr<CMoRecordsetEx> records(GetNewRecordSet(nullptr));
    if (!records || !records->m_lpDispatch)
        return files;
    try {
        for (records->MoveFirst(); !records->GetEOF(); records->MoveNext()) {
            CString name;
            records->GetValue(column, name);
            // DeleteFiles removes whatever is returned here, so a name with a path in it is left
            // out.
            if (IsPlainImageFileName(name))
                files.insert(name.str());
        }
    } catch (CException* e) {
        // An error ends the walk quietly, and the names found up to then are still returned.
        e->Delete();
    }
    return files;
}

bool CPostedImageSheet::DeleteFiles()
{
    // Only the metafiles this group's records name: other posted-image groups of the layer
    // keep theirs in the same folder.
    if (!m_strDataFolder.IsEmpty()) {
        // Records still held by the append writer name metafiles too.
        if (m_pFastShapeFile)
            CloseFastShapeFile();
        // A closed sheet is opened for reading just to gather the names and is then put back into
        // its former mode.
        const bool wasOpen = m_pRecordset != nullptr;
        const mpSheetAccess mode = m_OpenMode;
        if (!wasOpen)
            AccessFiles(mpSheetRead, nullptr);
        // The names must be collected before CSheet::DeleteFiles runs, as the records are their
        // only source.
        const std::set<std::string> files = CollectImageFiles();
        if (!wasOpen)
            AccessFiles(mode, nullptr);
        for (const std::string& name : files)
            std::remove(CFileNameParts(m_strDataFolder, name.c_str()).GetFullPath());
    }
    return CSheet::DeleteFiles();
}

bool CPostedImageSheet::CloseObjectFiles()
{
    // The key was built on a pointer to m_pFields, so it goes before the base closes the files.
    m_pECKey.reset();
    return CSheet::CloseObjectFiles();
}

void CPostedImageSheet::PrepareCopyObjects()
{
    // The set of copied wells is valid for one copy run; one left over would make the next run
    // pass over the same wells.
    m_CopiedWells.clear();
}

void CPostedImageSheet::EndCopyObjects()
{
    m_CopiedWells.clear();
}

bool CPostedImageSheet::CopyToDestination(IDispatch* shape, bool systemsDiffer, bool clipNeeded, int clipMode,
                                          CMapStringToOb* fieldMap, CMapFieldToValueMap* valueMap,
                                          CTwoPtPolyDataList* twoPointPolys, CSheet* sourceSheet)
{
    if (!m_pEntityDesc || !sourceSheet || !sourceSheet->GetEntityDesc() || !m_pCopyWork)
        return false;
    // A record without a shape is passed over and counts as success, so it does not stop the copy.
    if (!shape)
        return true;
    CEntityDesc* sourceDesc = sourceSheet->GetEntityDesc();
    CString well;
    const CString wellColumn = sourceDesc->GetShortAttributeName("Well ID", 1);
    if (HasField(m_pCopyWork->sourceFields, wellColumn))
        GetValue(m_pCopyWork->sourceFields, wellColumn, well);
    // insert reports false for a well already seen, so just the first record of each well is
    // copied in a run and later ones return success.
    if (!m_CopiedWells.insert(well.str()).second)
        return true;

    // The metafile goes along under a name that is free in this folder. A name read from the
    // record is only opened when it is a plain name inside the source's data folder.
    CString sourceName;
    const CString imageColumn = sourceDesc->GetShortAttributeName("ImageFile", 1);
    if (HasField(m_pCopyWork->sourceFields, imageColumn))
        GetValue(m_pCopyWork->sourceFields, imageColumn, sourceName);
    // Both stay empty when the source name is not plain or its metafile cannot be opened or
    // copied. The record is still copied then, but with an empty image name.
    CString newName;
    CString newPath;
    if (IsPlainImageFileName(sourceName)) {
        const CString sourcePath = CFileNameParts(sourceSheet->GetDataFolder(), sourceName).GetFullPath();
        if (HENHMETAFILE source = ::GetEnhMetaFile(sourcePath)) {
            CFileNameParts target(m_strDataFolder, sourceName);
            // If the source's file name is already taken in this folder, the copy gets another;
            // CopyFields then has to write that one into the record.
            target.MakeUnique();
            HENHMETAFILE copy = ::CopyEnhMetaFile(source, target.GetFullPath());
            if (copy) {
                ::DeleteEnhMetaFile(copy);
                newName = target.GetName();
                newPath = target.GetFullPath();
            } else {
                CString text;
                text.Format("The posted image '%s' could not be copied to '%s'.", static_cast<const char*>(sourcePath),
                            static_cast<const char*>(target.GetFullPath()));
                SafeMessageBox(text, "Copy", MB_OK | MB_ICONSTOP);
            }
            ::DeleteEnhMetaFile(source);
        }
    }

    // Set before the base call because CopyFields picks it up from the member. Names that differ
    // only in case do not count as a rename.
    m_CopiedImage = CopiedImage{true, newName.CompareNoCase(sourceName) != 0, newName, false, systemsDiffer};
    // An image is never cut: one the clip crosses is kept whole without clipping, else dropped.
    const bool result = CSheet::CopyToDestination(shape, systemsDiffer, clipNeeded, clipMode > 0 ? 1 : 0, fieldMap,
                                                  valueMap, twoPointPolys, sourceSheet);
    // The base can succeed without writing a record, for instance when the clip drops the image,
    // so its result alone cannot decide about the file. The flag is read before the reset, which
    // returns CopyFields to its plain behaviour.
    const bool written = m_CopiedImage.fieldsWritten;
    m_CopiedImage = CopiedImage{};
    // A record that was not written leaves no metafile behind.
    if ((!result || !written) && !newPath.IsEmpty())
        std::remove(newPath);
    return result;
}

void CPostedImageSheet::ReadSourceFields(CMapEntityData& values)
{
    // Cleared first, so without copy work the caller gets an empty map and not old values.
    values.clear();
    if (!m_pCopyWork)
        return;
    const short count = m_pCopyWork->sourceTable.GetFieldCount();
    for (short i = 0; i < count; ++i) {
        const CString name = m_pCopyWork->sourceTable.GetFieldName(i);
        COleVariant value;
        GetValue(m_pCopyWork->sourceFields, name, value);
        values[name.str()] = value;
    }
}

void CPostedImageSheet::MapFieldValues(const CMapEntityData& source, CMapEntityData& destination,
                                       CMapStringToOb* fieldMap, CMapFieldToValueMap* valueMap)
{
    destination.clear();
    for (const auto& [name, sourceValue] : source) {
        // MapCopyValue works on a copy, which leaves the source map unchanged. A field it turns
        // down is left out, and when two fields lead to one target the one visited later wins.
        COleVariant value(sourceValue);
        CString target;
        if (MapCopyValue(CString(name.c_str()), value, fieldMap, valueMap, target))
            destination[target.str()] = value;
    }
}

bool CPostedImageSheet::WriteFieldValues(const CMapEntityData& values)
{
    if (!m_pFields)
        return false;
    bool result = true;
    for (const auto& [name, value] : values) {
        if (name.empty())
            continue;
        // An unknown column is reported and makes the result false, but the remaining values are
        // still written.
        if (!HasField(*m_pFields, name.c_str())) {
            SafeMessageBox("Could not copy mapped field data.", "Error", MB_OK | MB_ICONSTOP);
            result = false;
            continue;
        }
        // The setter wants a VARIANT it may modify, while the map entry is const.
        COleVariant copy(value);
        SetValue(*m_pFields, name.c_str(), static_cast<VARIANT&>(copy));
    }
    return result;
}

bool CPostedImageSheet::CopyFields(CMapStringToOb* fieldMap, CMapFieldToValueMap* valueMap)
{
    if (!m_pCopyWork || !m_pFields)
        return false;
    PresetCopyFields();
    CMapEntityData source, destination;
    ReadSourceFields(source);
    MapFieldValues(source, destination, fieldMap, valueMap);
    // Within a record copy the record names its own copy of the metafile.
    if (m_CopiedImage.active && m_CopiedImage.rename && m_pEntityDesc) {
        // Done after the mapping, so that the new name replaces the source's image name under the
        // same column.
        const CString column = m_pEntityDesc->GetShortAttributeName("ImageFile", 1);
        if (!column.IsEmpty())
            destination[column.str()] = COleVariant(static_cast<const char*>(m_CopiedImage.fileName));
    }
    const bool result = WriteFieldValues(destination);
    // These three follow the mapped values on purpose: the source's own id, type and override
    // would otherwise end up in the new record.
    SetValue(*m_pFields, "UniqueId", m_pCopyWork->uniqueId);
    SetValue(*m_pFields, "TypeId", m_pCopyWork->typeId);
    SetValue(*m_pFields, "Override", m_pCopyWork->override);
    if (!m_CopiedImage.active || !m_pEntityDesc)
        return result;
    if (m_CopiedImage.transformed) {
        // The moved corners no longer lie along the axes: the image takes the box around them.
        IDispatch* shape = nullptr;
        GetValue(*m_pFields, "SHAPE", shape);
        COleDispatchDriver holder(shape, TRUE);
        const std::vector<XYZPt> points = FirstPartPoints(shape);
        if (points.size() == 4) {
            // Corners (0,0), (10,2), (8,12) and (-2,10) give left -2, right 10, bottom 0 and top
            // 12.
            double left = points[0].x, right = points[0].x, bottom = points[0].y, top = points[0].y;
            for (const XYZPt& p : points) {
                left = std::min(left, p.x);
                right = std::max(right, p.x);
                bottom = std::min(bottom, p.y);
                top = std::max(top, p.y);
            }
            // The order runs round the box from the top left, which keeps points 0 and 2 opposite
            // each other, as the readers of the shape rely on.
            const XYZPt corners[4] = {{left, top, 0}, {right, top, 0}, {right, bottom, 0}, {left, bottom, 0}};
            std::unique_ptr<CEntity> scratch(CEntityMgr(0).NewEntity(m_pEntityDesc));
            std::unique_ptr<CMoShapeExt> box = scratch ? MakeMOShapeXYZ(scratch.get(), corners, 4, nullptr) : nullptr;
            if (box)
                SetValue(*m_pFields, "SHAPE", box->GetDispatch());
        }
    }
    // Tells CopyToDestination whether its metafile now has a record; if this stays false, the file
    // is deleted.
    m_CopiedImage.fieldsWritten = result;
    return result;
}

// --- Coordinate updates ------------------------------------------------------------------------------

unsigned long CPostedImageSheet::BeginCoordUpdate(const CTCoordSys* oldSys, const CTCoordSys* newSys)
{
    const unsigned long code = CSheet::BeginCoordUpdate(oldSys, newSys);
    m_pECKey.reset();
    // The old key is dropped first and a new one bound to the current fields. Without it, records
    // are transformed but no correction is.
    if (m_pEntityCorrections && m_pEntityCorrections->HasKeyDefinition() && m_pFields)
        m_pECKey = std::make_unique<CECKeyMo>(m_pEntityCorrections->GetKeyDefinition(), m_pFields.get(), m_pEntityDesc);
    return code;
}

void CPostedImageSheet::EndCoordUpdate()
{
    // The key outlives the base's closing work and is dropped afterwards.
    CSheet::EndCoordUpdate();
    m_pECKey.reset();
}

unsigned long CPostedImageSheet::UpdateRecordCoords()
{
    if (!m_Copy.transform || !m_Copy.oldSys || !m_Copy.newSys)
        return cobrant::kNoCoordSys;
    if (!m_pRecordset || !m_pFields)
        return 1;
    try {
        CEntityCorrection* correction = nullptr;
        CString keyText;
        if (m_pECKey && m_pEntityCorrections && m_pECKey->GetKeyString(keyText) && !keyText.IsEmpty())
            correction = m_pEntityCorrections->LookupCorrection(keyText);
        // From here each way out without an exception has to close the edit with Update or
        // CancelUpdate.
        m_pRecordset->Edit();
        IDispatch* shape = nullptr;
        GetValue(*m_pFields, "SHAPE", shape);
        // A record without a shape is not an error: it returns 0 and stays unchanged.
        if (!shape) {
            m_pRecordset->CancelUpdate();
            return 0;
        }
        COleDispatchDriver holder(shape, TRUE);
        const unsigned long code = TransformRecordGeometry(shape, correction);
        // The record is saved only when the whole geometry was transformed. Otherwise the edit is
        // cancelled, provided one is still open.
        if (code == 0)
            m_pRecordset->Update();
        else if (m_pRecordset->GetEditMode() > 0)
            m_pRecordset->CancelUpdate();
        return code;
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
        return 1;
    }
}

unsigned long CPostedImageSheet::TransformRecordGeometry(IDispatch* shape, CEntityCorrection* correction)
{
    if (!shape || !m_Copy.transform || !m_pFields || !m_pEntityDesc)
        return 1;
    // During a copy the values come from the source record.
    CMoFields& from = (m_Copy.operation == 1 && m_pCopyWork) ? m_pCopyWork->sourceFields : *m_pFields;
    const double jx = TextAsNumber(from, m_pEntityDesc->GetShortAttributeName("JustPtX", 1));
    const double jy = TextAsNumber(from, m_pEntityDesc->GetShortAttributeName("JustPtY", 1));
    const double insertHeight = TextAsNumber(from, m_pEntityDesc->GetShortAttributeName("Insert Height", 1));
    const std::vector<XYZPt> points = FirstPartPoints(shape);
    // Unlike UpdateGeometry, which skips such a shape, this reports it with code 1.
    if (points.size() != 4)
        return 1;
    CPostedImage image(points[0].x, points[0].y, points[2].x, points[2].y, insertHeight, jx, jy);
    // A failing transformation returns its own code before any field has been written.
    if (const int code = image.Transform(*m_Copy.transform))
        return static_cast<unsigned long>(code);
    // The correction follows only after the image has been transformed, so a failure above leaves
    // it in the old system.
    if (correction)
        correction->Transform(*m_Copy.transform);

    XYZPt corners[4];
    image.GetBoundingRect(corners);
    std::unique_ptr<CEntity> scratch(CEntityMgr(0).NewEntity(m_pEntityDesc));
    std::unique_ptr<CMoShapeExt> rebuilt = scratch ? MakeMOShapeXYZ(scratch.get(), corners, 4, nullptr) : nullptr;
    // Building the shape is the last step that can return an error code, and it comes before the
    // first write.
    if (!rebuilt)
        return 1;
    // Rectangle and justification point are written together, since UpdateGeometry later combines
    // them and both must be in the same system. The insert height is not written back.
    SetValue(*m_pFields, "SHAPE", rebuilt->GetDispatch());
    SetValue(*m_pFields, m_pEntityDesc->GetShortAttributeName("JustPtX", 1), image.GetJustPt().x);
    SetValue(*m_pFields, m_pEntityDesc->GetShortAttributeName("JustPtY", 1), image.GetJustPt().y);
    return 0;
}

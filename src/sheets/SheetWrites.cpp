// Entity writes of a plain sheet and the identifiers it hands out. Writes need the store open
// for writing (mode 2) or exclusively (mode 3, where records go through the append writer).
//
// Identifiers are handed out only for what was written: an entity whose record could not be
// written keeps the ids it came with, the sheet's counters stay where they were and the
// document's entity-id map gets no entry for it.
#include "sheets/Sheet.h"

#include "formats/FastShapeFile.h"
#include "formats/GeoCode.h"
#include "frame/Utilities.h"
#include "layerdocs/DisplayReferences.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/MapEntityIDs.h"
#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDataObjects.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoShapeObjects.h"
#include "platform/mapobjects/Recordset.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/MapChangedIDs.h"
#include "sheets/MoBounds.h"
#include "sheets/FieldExchangePlan.h"
#include "sheets/MoFieldAccess.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityDesc.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// AppendThroughWriter compares a polygon's type key with this one and passes the answer to the
// writer as the last argument of WriteEntity.
constexpr DWORD kFaultPolygons = MakeEntityTypeKey(2300, 100);
// Bits of "Override": 4 hides the record; 2 tells that the entity carries a correction.
constexpr long kHiddenBit = 4;
// The bits are independent: a hidden record with a correction holds 6, and dropping the correction
// leaves 4.
constexpr long kCorrectedBit = 2;

constexpr const char* kDeleteCaption = "Delete operation Aborted.";
// Shown before any record is touched, when the sheet has no document.
constexpr const char* kNoDocumentText =
    "Unable to synchronize deletion with undo/redo list\nand selection of view(s).\n\nSave the current document "
    "and reopen to prevent corruption.";
// Shown after the deletion, when some of the given entities had no matching record.
constexpr const char* kUnmatchedText =
    "Unable to synchronize deletion with undo/redo list\nand selection of view(s).\n\nYour undo/redo and selection "
    "have been cleared to prevent corruption.\n\nPlease save the current document and reopen to prevent corruption.";

// What a write changes on an entity and its sheet before it knows whether the record was
// written; Restore puts it all back.
class TentativeIds
{
public:
    // Build this before AssignUniqueId, which may raise the counter and write the row's
    // "UniqueId"; built later, it would save the changed values. Both referenced objects must
    // outlive it.
    TentativeIds(long& nextUniqueId, CEntity& entity) : m_next(nextUniqueId), m_savedNext(nextUniqueId), m_entity(entity)
    {
        if (const CTableXchg* row = entity.GetTableXchg()) {
            m_hadRow = true;
            m_hadValue = row->GetFieldData("UniqueId", m_savedValue) > 0;
        }
    }
    // Sets the counter to its value at construction, so several pending objects must be restored
    // newest first. With snapshots 10, 11 and 12, the reverse order ends at 10; the forward order
    // would end at 12 and leave two ids used up.
    void Restore()
    {
        m_next = m_savedNext;
        CTableXchg* row = m_entity.GetTableXchg();
        if (!m_hadRow || !row)
            return;
        // A row that had no value goes back to unset, not to 0, so the two cases stay distinct.
        if (m_hadValue)
            row->SetFieldData("UniqueId", m_savedValue);
        else
            row->SetFieldNonval("UniqueId");
    }

private:
    // Refers to the sheet's own counter. The reference members allow copying but not assignment,
    // which is enough for vectors that only append, read and clear.
    long& m_next;
    long m_savedNext;
    CEntity& m_entity;
    bool m_hadRow = false;
    bool m_hadValue = false;
    long m_savedValue = 0;
};

// Whether a polygon entity's first ring is open (its last node does not repeat its first).
bool FirstRingOpen(const CEntity& entity)
{
    // Looks at part 0 alone. Fewer than two nodes count as not open, while a node that cannot be
    // fetched makes the ring count as open.
    const int n = entity.NodeCount(0);
    if (n < 2)
        return false;
    const CNode* first = entity.GetNode(0, 0);
    const CNode* last = entity.GetNode(n - 1, 0);
    return !(first && last && first->IsCoincident(*last));
}

// Ends an edit scope that a failure interrupted; a failure here changes nothing more.
void AbandonEdit(CMoRecordsetEx& records, bool stopEditing)
{
    // Runs inside handlers of an earlier error, so its own exception is swallowed and the first
    // one remains the one reported.
    try {
        // A record still being edited is cancelled before the session ends, so that the
        // half-filled record is not left pending.
        if (records.GetEditMode() != 0)
            records.CancelUpdate();
        if (stopEditing)
            records.StopEditing();
    } catch (CException* e) {
        e->Delete();
    }
}

// The "Override" value of a row, an unset one counting as 0.
long OverrideOf(const CTableXchg& row)
{
    long value = 0;
    // The unset marker is turned into 0 before callers combine bits with it; otherwise its own
    // bits would be stored as flags.
    if (row.GetFieldData("Override", value) <= 0 || value == ENTIVEL_UNSET_LONG)
        return 0;
    return value;
}

} // namespace

// --- Identifiers ------------------------------------------------------------------------------

long CSheet::GetNextID()
{
    // The counter holds the last id handed out, not the next one: at 41 this returns 42 and leaves
    // 42.
    return ++m_nNextUniqueID;
}

long CSheet::GetNextFeatureID()
{
    // Outside exclusive mode the record count is the authority and is read again each time. In
    // exclusive mode the record set has been released, so the counter set on opening has to carry
    // on by itself.
    if (m_OpenMode != mpSheetExclusive)
        m_nNextFeatureID = GetHighFeatureID();
    return ++m_nNextFeatureID;
}

// Tells the id the next record will get without using it up. The add methods store it in the
// counter after the write succeeded, so a failed write leaves no gap. With 12 records the answer
// is 13.
long CSheet::PeekNextFeatureID()
{
    return (m_OpenMode != mpSheetExclusive ? GetHighFeatureID() : m_nNextFeatureID) + 1;
}

// Gives 0 without a record set. OpenObjectFiles therefore calls it before it releases the map
// objects for exclusive mode.
long CSheet::GetHighFeatureID()
{
    // Feature ids are record positions: the highest is the record count.
    return m_pRecordset ? m_pRecordset->GetCount() : 0;
}

void CSheet::MapEntityID(const CEIDShPtr& id, long oldFeatureId)
{
    // Without a document, its id map or an entity id there is nothing to record, and the write
    // itself still stands.
    CMapEntityIDs* ids = m_pLyrDoc ? m_pLyrDoc->GetEntityIDs(this) : nullptr;
    if (!ids || !id)
        return;
    // An entity that comes back from a deletion leaves its negative key.
    if (oldFeatureId < 0)
        ids->Erase(oldFeatureId);
    // The key is read from the id object, so the entity must have its new feature id before this
    // call.
    ids->Insert(id->GetFeatureID(), id);
}

void CSheet::RenumberFeatureIDs(CMapChangedIDs& changed)
{
    // The document's map holds the feature ids as keys; the sheet keeps no list of its own that
    // would need the change.
    if (CMapEntityIDs* ids = m_pLyrDoc ? m_pLyrDoc->GetEntityIDs(this) : nullptr)
        ids->RenumberFeatureIDs(changed);
}

void CSheet::UpdateLowestDelID()
{
    if (!m_pEntityDesc || !m_pLyrDoc)
        return;
    const long lowest = m_pLyrDoc->GetLowestDelID(m_pEntityDesc->GetTypeKey());
    // The value only moves down. With -3 here and -7 in the document it becomes -7, and the next
    // deletion hands out -8.
    if (lowest < m_nLowestDelID)
        m_nLowestDelID = lowest;
}

// --- Shared steps of the writes ---------------------------------------------------------------

void CSheet::RefreshRecordset()
{
    // The plan and the fields belong to the old record set, so they are dropped before it.
    // Pointers to either that were taken earlier are invalid after this call.
    m_pFieldPlan.reset();
    m_pFields.reset();
    m_pRecordset.reset();
    if (!m_pMapLayer)
        return;
    // A failure is not reported: what could not be made stays null. SetupMOObjects tests m_pFields
    // for this, and the write methods test the record set.
    try {
        m_pRecordset = std::make_unique<CMoRecordsetEx>(m_pMapLayer->GetRecords());
        if (LPDISPATCH fields = m_pRecordset->m_lpDispatch ? m_pRecordset->GetFields() : nullptr)
            m_pFields = std::make_unique<CMoFields>(fields, TRUE);
    } catch (CException* e) {
        e->Delete();
    }
}

void CSheet::WidenZRange(const CEntity* entity)
{
    const CTableXchg* row = entity ? entity->GetTableXchg() : nullptr;
    if (!row)
        return;
    // An empty field name or a row without a value leaves the range as it is.
    auto widen = [&](const CString& name) {
        double z = 0.0;
        if (!name.IsEmpty() && row->GetFieldData(name, z) > 0)
            UpdateMinMax(z, m_MinPt.z, m_MaxPt.z);
    };
    if (m_nZType == 1)
        widen(m_strZName1);
    // Type 6 passes this test and the next one, so one row can widen the range by two fields.
    if (m_nZType == 2 || m_nZType == 6)
        widen(m_strZName2);
    if (m_nZType == 4 || m_nZType == 6)
        widen(m_strZName4);
}

// Appends one record in a fixed order: new record, shape, fields, update. Failures leave as
// exceptions with the edit possibly still open, so callers go through AppendRecordReported, which
// cleans up. The record set must exist.
void CSheet::AppendRecord(CMoShapeExt& shape, CEntity* entity)
{
    CMoFields* fields = m_pRecordset->GetFieldsEx();
    if (!fields)
        AfxThrowOleException(E_FAIL);
    // A record set this library made is written through its engine, with no call through the
    // record set's objects per record; failures arrive as the same exceptions.
    if (const std::shared_ptr<mo::Recordset> engine = mo::RecordsetBehind(m_pRecordset->m_lpDispatch)) {
        mo::CallAsMember("Recordset", [&] { engine->AddNew(); });
        mo::CallAsMember("Field", [&] {
            // The shape's dispatch pointer must lead to a shape of the same library; anything else
            // ends as a type mismatch, before the fields are written.
            const std::shared_ptr<mo::Shape> made = mo::ShapeOf(shape.GetDispatch());
            if (!made)
                throw mo::InvokeFailure{DISP_E_TYPEMISMATCH};
            engine->SetValue(engine->FieldIndex("SHAPE"), made);
        });
        // The last argument 1 moves values from the row to the record, as in the other writes
        // here.
        ExchangeFields(*fields, entity->GetTableXchg(), 1);
        mo::CallAsMember("Recordset", [&] { engine->Update(); });
        return;
    }
    // With no engine behind the record set, the same steps go through its dispatch interface.
    m_pRecordset->AddNew();
    ::SetValue(*fields, "SHAPE", shape.GetDispatch());
    ExchangeFields(*fields, entity->GetTableXchg(), 1);
    m_pRecordset->Update();
}

// Turns an exception of AppendRecord into a message and false. With stopEditing the session ends
// at once, and a failure to end it also counts as not written.
bool CSheet::AppendRecordReported(CMoShapeExt& shape, CEntity* entity, bool stopEditing)
{
    try {
        AppendRecord(shape, entity);
        if (stopEditing)
            m_pRecordset->StopEditing();
        return true;
    } catch (CException* e) {
        // The test uses m_WriteMode and not stopEditing, so a failure inside a batch ends the
        // session as well. AddEntities relies on this and does not stop it a second time.
        AbandonEdit(*m_pRecordset, m_WriteMode != mpSheetExclusive);
        e->ReportError();
        e->Delete();
        return false;
    }
}

// Keeps an id the entity already has and draws a new one for 0. The id goes into the row before
// the write, because the record is filled from the row; the entity itself gets it in
// TakeWrittenEntity, once the record exists.
DWORD CSheet::AssignUniqueId(CEntity& entity)
{
    DWORD uniqueId = entity.GetUniqueId();
    if (uniqueId == 0)
        uniqueId = static_cast<DWORD>(GetNextID());
    // Other kinds of sheet keep whatever their row holds in "UniqueId".
    if (CTableXchg* row = entity.GetTableXchg(); row && m_SheetType == stDefault)
        row->SetFieldData("UniqueId", static_cast<long>(uniqueId));
    return uniqueId;
}

void CSheet::GrowExtentsByWriterBox()
{
    // Elements 0 and 1 are the lower x and y, 2 and 3 the upper ones, 4 and 5 the lower and upper
    // z. Without Z values DBL_MAX is passed in the place of z. The writer must exist.
    const double* box = m_pFastShapeFile->GetBox();
    UpdateBounds(XYZPt{box[0], box[1], m_bHasZ ? box[4] : DBL_MAX}, m_MinPt, m_MaxPt);
    UpdateBounds(XYZPt{box[2], box[3], m_bHasZ ? box[5] : DBL_MAX}, m_MinPt, m_MaxPt);
}

// Decides whether an entity of a one-per-layer type may be added. True with a filled list means
// that the user agreed to replace what is there; false cancels the add.
bool CSheet::CheckUniqueType(CEntities& existing)
{
    if (!m_pEntityDesc)
        return false;
    // With the append writer open no question is asked and the list stays empty, so nothing will
    // be replaced.
    if (m_pFastShapeFile)
        return true;
    if (!m_pRecordset || !m_pRecordset->m_lpDispatch)
        return false;
    if (m_pRecordset->GetCount() < 1)
        return true;
    CString text;
    text.Format("There can only be one \"%s\" per layer.\n\nWould you like to overwrite the existing %s?",
                m_pEntityDesc->GetDescription(), m_pEntityDesc->GetDescription());
    if (SafeMessageBox(text, "Overwrite?", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    // The old entities are only collected here. The caller deletes them after the new record is
    // written, so a failed add does not cost the user the old one.
    CollectEntities(existing, nullptr);
    return true;
}

void CSheet::DeleteReplaced(CEntities& replaced)
{
    // DeleteEntities answers -1 for an empty list, so the usual case with nothing to replace is
    // kept away from it.
    if (!replaced.IsEmpty())
        DeleteEntities(replaced);
}

namespace {

// Marks the description when a written row carries its own colour.
void NoteCustomColor(CEntityDesc* desc, const CTableXchg* row)
{
    long color = 0;
    // Only ever raises the mark; a row without its own colour says nothing about the other
    // records. ClearCustomColors takes the mark away.
    if (desc && row && row->GetFieldData("CustomClr", color) > 0 && color != ENTIVEL_UNSET_LONG)
        desc->SetCustomColors(true);
}

// Writes an entity through the append writer; true when its record was appended.
bool AppendThroughWriter(CFastShapeFile& writer, CEntity& entity, long shapeType)
{
    CTableXchg* row = entity.GetTableXchg();
    // The row is completed before WriteEntity, which takes the record's fields from it. An open
    // first ring marks the polygon as partial.
    if (shapeType == GeoCode::kPolygon && row)
        row->SetFieldData("IsPartial", FirstRingOpen(entity));
    const long before = writer.GetRecordCount();
    if (!writer.WriteEntity(entity, row, shapeType == GeoCode::kPolygon && entity.GetTypeKey() == kFaultPolygons))
        return false;
    // Success alone is not taken as proof of a record: the count has to have grown, since the
    // feature id given out next depends on it.
    return writer.GetRecordCount() > before;
}

} // namespace

// Completes an entity whose record is written: ids, document map, colour mark, corrections and z
// range. Calling it before the write is confirmed would leave ids without a record behind them.
void CSheet::TakeWrittenEntity(CEntity& entity, long featureId, DWORD uniqueId, CEntityCorrections* corrections,
                               bool mapId)
{
    // The old id is read before it is overwritten, because MapEntityID needs it: an entity
    // restored from -5 to 13 must lose the key -5.
    const LONG oldFeatureId = entity.GetFeatureId();
    entity.SetFeatureId(featureId);
    if (mapId)
        MapEntityID(entity.GetEntityID(), oldFeatureId);
    entity.SetUniqueId(uniqueId);
    entity.OnExternalShapefile(m_SheetType == stExternal);
    NoteCustomColor(m_pEntityDesc, entity.GetTableXchg());
    if (corrections)
        corrections->EntityAdded(&entity);
    WidenZRange(&entity);
}

// --- Adding -----------------------------------------------------------------------------------

unsigned long CSheet::AddEntity(CEntity* entity)
{
    // Returns the unique id, or 0 when nothing was written.
    if (m_OpenMode < mpSheetWrite || !entity)
        return 0;
    CEntities replaced(1);
    // The user is asked before any id is assigned, so a refusal leaves nothing to undo.
    if (CEntityDesc::IsUniqueType(entity->GetTypeKey()) && !CheckUniqueType(replaced))
        return 0;
    const long shapeType = ShapeTypeOfGeometry(entity->GetGeometryType());

    // The order matters: snapshot first, then the unique id, then a look at the feature id without
    // using it up.
    TentativeIds tentative(m_nNextUniqueID, *entity);
    const DWORD uniqueId = AssignUniqueId(*entity);
    const long featureId = PeekNextFeatureID();

    bool written = false;
    // The writer exists in exclusive mode, where the map objects are released; otherwise the
    // record set takes the record.
    if (m_pFastShapeFile) {
        written = AppendThroughWriter(*m_pFastShapeFile, *entity, shapeType);
        if (written)
            GrowExtentsByWriterBox();
    } else if (m_pRecordset && m_pRecordset->m_lpDispatch) {
        const std::unique_ptr<CMoShapeExt> shape = MakeMOShape(entity);
        // A single add ends its own edit session unless m_WriteMode is exclusive. That field can
        // differ from m_OpenMode: AccessFiles keeps its earlier value for a description with a
        // node table.
        written = shape && AppendRecordReported(*shape, entity, m_WriteMode != mpSheetExclusive);
    }
    if (!written) {
        tentative.Restore();
        return 0;
    }

    m_nNextFeatureID = featureId;
    TakeWrittenEntity(*entity, featureId, uniqueId,
                      m_pLyrDoc ? m_pLyrDoc->GetEntityCorrections(entity->GetTypeKey()) : nullptr, true);
    // The record is on disk and the stale index gone (the edit stopped); the index waits for
    // the end of the batch or of write access, not rebuilt for every record.
    m_bRecordsChanged = 1;
    m_bChangedSinceDrawn = true;
    DeleteReplaced(replaced);

    // The new entity is handed to the displays after the replaced ones are gone from records and
    // selection.
    if (CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr) {
        CEntities one(0);
        one.AddTail(entity);
        displays->AddEntitiesToSelection(&one, true);
    }
    return entity->GetUniqueId();
}

// Writes a record from the given coordinates, with the entity supplying the type, the row and the
// ids. In contrast to AddEntity, it makes no entry in the document's id map, reports nothing to
// the corrections and leaves the selection alone. The values are used as measures when the append
// writer is open and the set has measures.
unsigned long CSheet::AddEntityXYZ(CEntity* entity, const XYZPt* points, long count, const double* values)
{
    if (m_OpenMode < mpSheetWrite || !entity || !points || count < 1)
        return 0;
    CEntities replaced(1);
    if (CEntityDesc::IsUniqueType(entity->GetTypeKey()) && !CheckUniqueType(replaced))
        return 0;

    // Corrections the user made to entities of the type apply to the given coordinates too.
    std::vector<XYZPt> coordinates(points, points + count);
    if (CEntityCorrections* corrections = m_pLyrDoc ? m_pLyrDoc->GetEntityCorrections(entity->GetTypeKey()) : nullptr) {
        // An entity the corrections remove is refused before any id is assigned.
        if (corrections->ShouldEntityBeRemoved(entity))
            return 0;
        corrections->CorrectEntity(entity);
        // A scratch copy takes the given points as its nodes, so that the correction can be
        // applied to them as to any entity; the points are then read back from it.
        CEntity located(*entity);
        located.DereferenceEntityID();
        located.GetNodes().ClearAllParts();
        for (const XYZPt& p : coordinates)
            located.AddNode(p.x, p.y, p.z, 0);
        // The coordinates change only if the correction reports a change, and a node that is
        // missing afterwards leaves its given point in place.
        if (corrections->CorrectEntity(&located))
            for (long i = 0; i < count; ++i)
                if (const CNode* node = located.GetNode(static_cast<int>(i), 0))
                    coordinates[static_cast<size_t>(i)] = XYZPt{node->GetX(), node->GetY(), node->GetZ()};
    }

    TentativeIds tentative(m_nNextUniqueID, *entity);
    const DWORD uniqueId = AssignUniqueId(*entity);
    const long featureId = PeekNextFeatureID();
    CTableXchg* row = entity->GetTableXchg();

    const long shapeType = ShapeTypeOfGeometry(entity->GetGeometryType());
    bool written = false;
    if (m_pFastShapeFile) {
        // The append writer takes the given coordinates, not the entity's nodes.
        if (shapeType == GeoCode::kPolygon && row && count > 1)
            row->SetFieldData("IsPartial", !CNode(coordinates.front().x, coordinates.front().y)
                                                .IsCoincident(CNode(coordinates.back().x, coordinates.back().y)));
        // The writer takes one flat array of x, y, z triples, so two points become six doubles. Z
        // is always in it, whether or not the set has Z values.
        std::vector<double> xyz;
        xyz.reserve(static_cast<size_t>(count) * 3);
        for (const XYZPt& p : coordinates) {
            xyz.push_back(p.x);
            xyz.push_back(p.y);
            xyz.push_back(p.z);
        }
        const long before = m_pFastShapeFile->GetRecordCount();
        // Both a success answer and a grown record count are needed. Measures are withheld when
        // the set has no measure values.
        written = m_pFastShapeFile->WritePoints(xyz.data(), count, row, m_bHasMeasure ? values : nullptr) &&
                  m_pFastShapeFile->GetRecordCount() > before;
        if (written)
            GrowExtentsByWriterBox();
    } else if (m_pRecordset && m_pRecordset->m_lpDispatch) {
        const std::unique_ptr<CMoShapeExt> shape = MakeMOShapeXYZ(entity, coordinates.data(), count, values);
        written = shape && AppendRecordReported(*shape, entity, m_WriteMode != mpSheetExclusive);
    }
    if (!written) {
        tentative.Restore();
        return 0;
    }

    m_nNextFeatureID = featureId;
    // Null corrections and false for mapId: the corrections were applied above, and this entity
    // gets no entry in the document's map.
    TakeWrittenEntity(*entity, featureId, uniqueId, nullptr, false);
    // The record is on disk and the stale index gone (the edit stopped); the index waits for
    // the end of the batch or of write access, not rebuilt for every record.
    m_bRecordsChanged = 1;
    m_bChangedSinceDrawn = true;
    DeleteReplaced(replaced);
    return entity->GetUniqueId();
}

// Adds a batch and returns how many records were written, which may be fewer than given. Ids are
// assigned before each write and taken back for records that did not reach the files.
long CSheet::AddEntities(CEntities* entities)
{
    if (m_OpenMode < mpSheetWrite || !entities || !m_pEntityDesc)
        return 0;
    // Exclusively open, the batch goes through the append writer; otherwise through the record set.
    const bool throughWriter = m_pFastShapeFile != nullptr;
    if (!throughWriter && (!m_pRecordset || !m_pRecordset->m_lpDispatch))
        return 0;
    CEntities replaced(1);
    if (CEntityDesc::IsUniqueType(m_pEntityDesc->GetTypeKey()) && !CheckUniqueType(replaced))
        return 0;

    // Advances once for each confirmed entity, so entities must be confirmed in the order of their
    // records. Starting at 11, with the second of three entities failing, the others get 11 and
    // 12.
    long nextFeatureId = PeekNextFeatureID();
    const long shapeType = m_nShapeType;
    BOOL autoFlush = TRUE;
    // Auto flush is off for the length of the batch. If it cannot be read or switched, the call
    // ends before any entity is touched.
    if (!throughWriter) {
        try {
            autoFlush = m_pRecordset->GetAutoFlush();
            m_pRecordset->SetAutoFlush(FALSE);
        } catch (CException* e) {
            e->ReportError();
            e->Delete();
            return 0;
        }
    }
    CEntityCorrections* corrections = m_pLyrDoc ? m_pLyrDoc->GetEntityCorrections(m_pEntityDesc->GetTypeKey()) : nullptr;

    long count = 0;
    // Set when an append ends in an exception; its handler has then already closed the edit
    // session.
    bool stopped = false;
    CEntities written(0);
    // Gives an entity the ids it gets when its record is written.
    auto assignIds = [&](CEntity& entity) {
        const DWORD uniqueId = AssignUniqueId(entity);
        entity.PasteFromClipboard(m_strDataFolder);
        return uniqueId;
    };
    // Takes over an entity whose record was written.
    auto confirm = [&](CEntity& entity, DWORD uniqueId) {
        TakeWrittenEntity(entity, nextFeatureId, uniqueId, corrections, true);
        written.AddTail(&entity);
        ++count;
        ++nextFeatureId;
    };

    if (throughWriter) {
        // Records go to the append writer in batches that reach the files in one write each.
        // An entity counts as written only once its batch is in the files.
        struct Pending
        {
            CEntity* entity;
            DWORD uniqueId;
            TentativeIds tentative;
        };
        // A batch ends at 4096 records or 1048576 bytes, whichever comes first, which bounds both
        // the memory held and the work repeated after a failed batch.
        constexpr size_t kBatchRecords = 4096;
        constexpr size_t kBatchBytes = size_t{1} << 20;
        CFastShapeFile& writer = *m_pFastShapeFile;
        std::vector<Pending> pending;
        pending.reserve(kBatchRecords);
        // Writes one record outside a batch, so its result is final when it returns. It takes a
        // new snapshot because the ids from the failed batch were given back.
        auto writeOne = [&](CEntity& entity) {
            TentativeIds tentative(m_nNextUniqueID, entity);
            const DWORD uniqueId = assignIds(entity);
            if (!AppendThroughWriter(writer, entity, shapeType)) {
                tentative.Restore();
                return;
            }
            GrowExtentsByWriterBox();
            confirm(entity, uniqueId);
        };
        auto endBatch = [&] {
            // Extents and feature ids follow only after the files took the batch. On failure the
            // unique ids are returned from the last entity to the first, which brings the counter
            // back to its value before the batch.
            if (writer.EndBatch(true)) {
                if (!pending.empty())
                    GrowExtentsByWriterBox();
                for (Pending& p : pending)
                    confirm(*p.entity, p.uniqueId);
            } else {
                // None of the batch reached the files: its entities get their own attempts,
                // one record at a time, and their own answers.
                for (auto it = pending.rbegin(); it != pending.rend(); ++it)
                    it->tentative.Restore();
                for (Pending& p : pending)
                    writeOne(*p.entity);
            }
            pending.clear();
        };
        // Should anything throw, the records kept by an unfinished batch do not count.
        struct BatchGuard
        {
            CFastShapeFile& writer;
            // Runs on the normal way out as well, after the last endBatch has finished the open
            // batch.
            ~BatchGuard() { writer.EndBatch(false); }
        } guard{writer};
        writer.BeginBatch();
        for (CEntity* entity : *entities) {
            if (!entity)
                continue;
            // The snapshot is taken before assignIds changes the counter and the row.
            Pending p{entity, 0, TentativeIds(m_nNextUniqueID, *entity)};
            p.uniqueId = assignIds(*entity);
            if (!AppendThroughWriter(writer, *entity, shapeType)) {
                // This entity is the newest to draw an id, so restoring it at once does not
                // disturb the pending ones. The batch goes on with the next entity.
                p.tentative.Restore();
                continue;
            }
            pending.push_back(p);
            if (pending.size() >= kBatchRecords || writer.GetBatchBytes() >= kBatchBytes) {
                endBatch();
                writer.BeginBatch();
            }
        }
        // Writes the remainder that reached neither limit; it may be empty.
        endBatch();
    } else {
        // Outside exclusive mode the batch ends its edit session, and only then are its records
        // in the files: an entity counts as written once the session ended with its record in
        // the set. A session the files could not take whole keeps its first records only.
        struct Pending
        {
            CEntity* entity;
            DWORD uniqueId;
            TentativeIds tentative;
        };
        // In exclusive write mode the session stays open for later calls, so records are confirmed
        // one by one. Otherwise this call closes the session and confirms afterwards.
        const bool endsSession = m_WriteMode != mpSheetExclusive;
        std::vector<Pending> pending;
        long before = 0;
        if (endsSession) {
            try {
                // The count before the batch is the base for finding out later how many records
                // stayed. If it cannot be read, nothing is written.
                before = m_pRecordset->GetCount();
            } catch (CException* e) {
                e->ReportError();
                e->Delete();
                m_pRecordset->SetAutoFlush(autoFlush);
                return 0;
            }
        }
        for (CEntity* entity : *entities) {
            if (!entity)
                continue;
            Pending p{entity, 0, TentativeIds(m_nNextUniqueID, *entity)};
            p.uniqueId = assignIds(*entity);
            bool ok = false;
            std::unique_ptr<CMoShapeExt> shape = MakeMOShape(entity);
            if (shape) {
                ok = AppendRecordReported(*shape, entity, false);
                // An entity without a shape is skipped and the batch goes on; a failed append ends
                // it.
                stopped = !ok;
            }
            if (!ok) {
                p.tentative.Restore();
                if (stopped)
                    break;
                continue;
            }
            if (endsSession)
                pending.push_back(p);
            else
                confirm(*entity, p.uniqueId);
        }
        try {
            m_pRecordset->SetAutoFlush(autoFlush);
            // After a failed append the session is already closed, so it is not ended again.
            if (!stopped && endsSession)
                m_pRecordset->StopEditing();
        } catch (CException* e) {
            e->ReportError();
            e->Delete();
        }
        if (endsSession) {
            size_t kept = pending.size();
            try {
                const long now = m_pRecordset->GetCount();
                // Example: 100 records before, five pending and 103 now give kept = 3. The first
                // three are confirmed as 101 to 103 and the last two get their old ids back,
                // newest first. The clamp keeps the result within the pending list.
                kept = static_cast<size_t>(std::clamp<long>(now - before, 0, static_cast<long>(pending.size())));
            } catch (CException* e) {
                e->Delete();
                // Without a readable count no record can be shown to exist, so none is confirmed.
                kept = 0;
            }
            for (size_t i = pending.size(); i > kept; --i)
                pending[i - 1].tentative.Restore();
            for (size_t i = 0; i < kept; ++i)
                confirm(*pending[i].entity, pending[i].uniqueId);
        }
    }
    if (count > 0) {
        // nextFeatureId is the next free id, while the field holds the last one used.
        m_nNextFeatureID = nextFeatureId - 1;
        // Records were written even when the batch stopped: the spatial index must follow them.
        m_bRecordsChanged = 1;
        m_bChangedSinceDrawn = true;
    }
    // The writer's records are left out here, as their index is built when the sheet leaves
    // exclusive mode. After a stopped batch m_bRecordsChanged stays set, so a later call can
    // rebuild.
    if (!throughWriter && !stopped && m_WriteMode != mpSheetExclusive)
        RebuildIndexIfDirty();
    // The replaced entities go only if at least one new record took their place.
    if (count > 0)
        DeleteReplaced(replaced);
    if (!stopped)
        if (CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr)
            displays->AddEntitiesToSelection(&written, true);
    return count;
}

// --- Updating and hiding ----------------------------------------------------------------------

int CSheet::UpdateEntities(CEntities* entities)
{
    if (m_OpenMode < mpSheetWrite || !entities || !m_pRecordset || !m_pRecordset->m_lpDispatch || !m_pEntityDesc)
        return 0;
    CMoFields* fields = m_pRecordset->GetFieldsEx();
    if (!fields)
        return 0;
    CEntityCorrections* corrections = m_pLyrDoc ? m_pLyrDoc->GetEntityCorrections(m_pEntityDesc->GetTypeKey()) : nullptr;
    const bool correctedImages = m_pEntityDesc->GetGeometryType() == mpImage;

    int count = 0;
    CMapChangedIDs changed;
    BOOL autoFlush = TRUE;
    // Tells the handler below whether autoFlush holds the real setting or just its initial value.
    bool autoFlushTaken = false;
    try {
        autoFlush = m_pRecordset->GetAutoFlush();
        autoFlushTaken = true;
        m_pRecordset->SetAutoFlush(FALSE);
        m_pRecordset->MoveFirst();
        // The count is fixed before the walk, so records appended by an update are not visited.
        const long n = m_pRecordset->GetCount();
        POSITION pos = entities->GetHeadPosition();
        CEntity* current = nullptr;
        for (long r = 1; r <= n; ++r) {
            // Null entries and ids of 0 or below have no record to update and are passed over.
            while (!current && pos) {
                CEntity* next = entities->GetNext(pos);
                if (next && next->GetFeatureId() > 0)
                    current = next;
            }
            if (!current)
                break;
            if (r == current->GetFeatureId()) {
                current->OnExternalShapefile(m_SheetType == stExternal);
                CTableXchg* row = current->GetTableXchg();
                if (m_SheetType == stDefault && row)
                    row->SetFieldData("UniqueId", static_cast<long>(current->GetUniqueId()));
                std::unique_ptr<CMoShapeExt> shape = MakeMOShape(current);
                if (!shape) {
                    // Without map-object shapes nothing more can be written; what was is kept.
                    m_pRecordset->SetAutoFlush(autoFlush);
                    if (m_WriteMode != mpSheetExclusive)
                        m_pRecordset->StopEditing();
                    return count;
                }
                // Has to run while the cursor is on this record and before SHAPE is set, since the
                // stored parts are read from the old shape.
                KeepStoredParts(*shape, *current, *fields);
                if (corrections) {
                    corrections->EntityUpdated(current);
                    if (correctedImages && row) {
                        // Looked up after EntityUpdated, so the bit reflects the correction as it
                        // stands after this update. An "Override" of 4 becomes 6 with a non-zero
                        // correction and stays 4 without one.
                        const CEntityCorrection* correction = corrections->LookupCorrection(*current);
                        long value = OverrideOf(*row);
                        if (correction && correction->GetCorrectionValue() != 0)
                            value |= kCorrectedBit;
                        else
                            value &= ~kCorrectedBit;
                        row->SetFieldData("Override", value);
                    }
                }
                try {
                    m_pRecordset->Edit();
                    ::SetValue(*fields, "SHAPE", shape->GetDispatch());
                    ExchangeFields(*fields, row, 1);
                    m_pRecordset->Update();
                } catch (CException* e) {
                    // The walk ends at the first record that cannot be written; the returned count
                    // covers those updated before it.
                    AbandonEdit(*m_pRecordset, m_WriteMode != mpSheetExclusive);
                    e->ReportError();
                    e->Delete();
                    m_pRecordset->SetAutoFlush(autoFlush);
                    return count;
                }
                if (m_pRecordset->GetCount() > n) {
                    // The store appended the rewritten record.
                    changed.RemoveAll();
                    changed.SetAt(r, n);
                }
                ++count;
                NoteCustomColor(m_pEntityDesc, row);
                WidenZRange(current);
                m_bRecordsChanged = 1;
                m_bChangedSinceDrawn = true;
                current = nullptr;
            }
            m_pRecordset->MoveNext();
        }
        m_pRecordset->SetAutoFlush(autoFlush);
        if (m_WriteMode != mpSheetExclusive)
            m_pRecordset->StopEditing();
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
        // The open edit is closed first and auto flush is put back last, each with its own
        // handler, so that one failing does not prevent the other.
        AbandonEdit(*m_pRecordset, m_WriteMode != mpSheetExclusive);
        if (autoFlushTaken) {
            try {
                m_pRecordset->SetAutoFlush(autoFlush);
            } catch (CException* again) {
                again->Delete();
            }
        }
        return count;
    }

    // An appended record changes the positions, so the record set is read anew before the
    // document's ids are renumbered.
    if (!changed.IsEmpty())
        RefreshRecordset();
    RenumberFeatureIDs(changed);
    if (m_WriteMode != mpSheetExclusive)
        RebuildIndexIfDirty();
    if (CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr)
        displays->UpdateEntitiesInSelection(entities, true);
    return count;
}

void CSheet::KeepStoredParts(CMoShapeExt& shape, const CEntity& entity, CMoFields& fields)
{
    // An entity that cannot hold several parts was read with the first part of its record
    // only; the other parts stay in the record.
    if (entity.SupportsMultiPart() || (shape.GetType() != GeoCode::kLine && shape.GetType() != GeoCode::kPolygon))
        return;
    IDispatch* stored = nullptr;
    ::GetValue(fields, "SHAPE", stored);
    if (!stored)
        return;
    // Takes over the reference that GetValue returned and releases it on every way out.
    COleDispatchDriver holder(stored, TRUE);
    const long storedType = CMoShapeExt::GetShapeType(stored);
    // Parts are carried over only between shapes of one type.
    if (storedType != shape.GetType())
        return;
    // Does not release the pointer, which the holder owns. Polygons go through this line wrapper
    // too, for access to their parts.
    CMoLine storedFigure(stored, FALSE);
    CMoParts storedParts(storedFigure.GetParts(), TRUE);
    const long storedCount = storedParts.m_lpDispatch ? storedParts.GetCount() : 0;
    if (storedCount < 2)
        return;
    CMoLine figure(shape.GetDispatch(), FALSE);
    CMoParts parts(figure.GetParts(), TRUE);
    // Starts at 1 because part 0 is the one the entity brings itself. Of three stored parts, the
    // second and third are added behind it.
    for (long p = 1; p < storedCount; ++p) {
        CMoPoints points(storedParts.Item(COleVariant(p)), TRUE);
        parts.Add(points.m_lpDispatch);
    }
}

// Hiding sets a bit in "Override" and writes the rows through UpdateEntities; the records stay in
// the set. The list therefore needs the same ascending order. Returns -1 for no entities,
// otherwise the number updated.
int CSheet::HideEntities(CEntities* entities)
{
    if (!entities || entities->IsEmpty())
        return -1;
    for (CEntity* entity : *entities) {
        CTableXchg* row = entity ? entity->GetTableXchg() : nullptr;
        if (!row)
            continue;
        const long value = OverrideOf(*row);
        if ((value & kHiddenBit) == 0)
            row->SetFieldData("Override", value | kHiddenBit);
    }
    const int result = UpdateEntities(entities);
    if (CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr)
        displays->RemoveEntitiesFromSelection(entities, true);
    return result;
}

// --- Deleting ---------------------------------------------------------------------------------

short CSheet::DeleteEntities(CEntities& entities)
{
    m_nLastDeleteCount = 0;
    if (m_OpenMode < mpSheetWrite || entities.IsEmpty() || !m_pRecordset || !m_pRecordset->m_lpDispatch)
        return -1;
    // The walk below goes forward once, so the entities must follow the order of the records.
    entities.OrderByTypeThenFeatureId();
    if (!m_pLyrDoc) {
        SafeMessageBox(kNoDocumentText, kDeleteCaption, MB_OK);
        return 0;
    }
    if (m_pEntityDesc)
        if (CEntityCorrections* corrections = m_pLyrDoc->GetEntityCorrections(m_pEntityDesc->GetTypeKey()))
            for (CEntity* entity : entities)
                if (entity)
                    corrections->EntityDeleted(entity);
    // Negative ids already held by entities of the document are not handed out again.
    UpdateLowestDelID();

    long count = 0;
    CMapChangedIDs changed;
    CEntities unmatched(0);
    POSITION pos = entities.GetHeadPosition();
    CEntity* current = nullptr;
    BOOL autoFlush = TRUE;
    try {
        autoFlush = m_pRecordset->GetAutoFlush();
        m_pRecordset->MoveFirst();
        const long n = m_pRecordset->GetCount();
        if (n > 0) {
            // One edit scope covers the whole walk and ends in StopEditing further down.
            m_pRecordset->Edit();
            m_pRecordset->SetAutoFlush(FALSE);
            for (long r = 1; r <= n; ++r) {
                while (!current && pos) {
                    CEntity* next = entities.GetNext(pos);
                    if (!next)
                        continue;
                    // An entity without a positive id has no record here; it is kept for the
                    // message at the end.
                    if (next->GetFeatureId() <= 0)
                        unmatched.AddTail(next);
                    else
                        current = next;
                }
                if (!current)
                    break;
                if (r == current->GetFeatureId()) {
                    m_pRecordset->Delete();
                    // Lowered before use: at -3 the first deletion gets -4 and the next -5, so no
                    // two deleted entities share a key.
                    --m_nLowestDelID;
                    changed.SetAt(r, m_nLowestDelID);
                    ++count;
                    current = nullptr;
                }
                // r counts positions as they were before the walk, so a deletion does not shift
                // the ids still to be compared.
                m_pRecordset->MoveNext();
            }
        }
    } catch (CException* e) {
        // The error does not end the method: records already deleted still need their renumbering,
        // index and selection brought up to date.
        e->ReportError();
        e->Delete();
    }
    // Whatever the walk did not reach was not deleted either.
    if (current)
        unmatched.AddTail(current);
    while (pos)
        if (CEntity* rest = entities.GetNext(pos))
            unmatched.AddTail(rest);

    try {
        m_pRecordset->StopEditing();
        m_pRecordset->SetAutoFlush(autoFlush);
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
    // The old record set still describes the positions before the deletion. It is replaced before
    // ids are renumbered and the index is rebuilt.
    RefreshRecordset();
    RenumberFeatureIDs(changed);
    m_bRecordsChanged = 1;
    m_bChangedSinceDrawn = true;
    RebuildIndexIfDirty();

    CDisplayReferences* displays = m_pLyrDoc->GetDisplayReferences();
    if (!unmatched.IsEmpty()) {
        if (displays) {
            // With unmatched entities the selection can no longer be brought in line entry by
            // entry, so it is cleared as a whole before the message appears.
            displays->DeselectAll();
            displays->NotifyEntitiesDeleted();
        }
        SafeMessageBox(kUnmatchedText, kDeleteCaption, MB_OK);
    }
    if (displays)
        displays->RemoveEntitiesFromSelection(&entities, true);
    // Keeps the full count that the return value may cut: 40000 deletions are stored as 40000 but
    // returned as 32767.
    m_nLastDeleteCount = count;
    // The 16-bit result stops at its largest value instead of wrapping to a negative count.
    return static_cast<short>(count > SHRT_MAX ? SHRT_MAX : count);
}

// --- Own colours --------------------------------------------------------------------------------

int CSheet::ClearCustomColors()
{
    if (m_OpenMode < mpSheetWrite || !m_pEntityDesc || !m_pEntityDesc->HasCustomColors() || !m_pRecordset ||
        !m_pRecordset->m_lpDispatch)
        return 0;
    bool changed = false;
    try {
        const bool updatable = m_pRecordset->GetUpdatable() != FALSE;
        for (m_pRecordset->MoveFirst(); !m_pRecordset->GetEOF(); m_pRecordset->MoveNext()) {
            // Starts as unset for each record, so a colour from the previous one cannot carry
            // over.
            long color = ENTIVEL_UNSET_LONG;
            m_pRecordset->GetValue("CustomClr", color);
            if (color == ENTIVEL_UNSET_LONG || !updatable)
                continue;
            m_pRecordset->Edit();
            m_pRecordset->SetValue("CustomClr", static_cast<long>(ENTIVEL_UNSET_LONG));
            m_pRecordset->Update();
            changed = true;
        }
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
    if (!changed)
        return 0;
    m_pEntityDesc->SetCustomColors(false);
    try {
        // The edits were made record by record; ending the session here closes them together.
        m_pRecordset->StopEditing();
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
    return 1;
}

/*
 * Walks the groups of a layer and gathers the exported text in m_output, which replaces the target
 * file in one step once the walk has ended without a cancel. Export calls BeginExport to open the
 * layer and set up the transform, writes the headers, sends the records, automatic labels and
 * annotation objects of the groups, and leaves the commit or discard to FinishExport. Entities are
 * bracketed by BeginEntity and EndEntity, so that one whose coordinates cannot be transformed is
 * cut out of the buffer again and counted. The cancel flag, the buffer mark and the counters are
 * members because these steps share them.
 */
#include "formats/LayerExport.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "formats/LayerExportShapes.h"
#include "frame/Edition.h"
#include "frame/LithoscapeDLLState.h"
#include "frame/Utilities.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocReference.h"
#include "layerdocs/ObjectGroupData.h"
#include "layerdocs/SDOInterfaceMO.h"
#include "platform/com/DispatchDriver.h"
#include "platform/mfc/Exception.h"
#include "platform/win/Shell.h"
#include "platform/win/UIService.h"
#include "platform/win/WholeFileReplace.h"
#include "platform/win/Window.h"
#include "sheets/MoFieldAccess.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TextAttributes.h"
#include "siblings/trelloc/SDO.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

// Stands for a value that was not set, both in "Override" and in "CustomClr"; it has to be tested
// before the number is used.
constexpr long kUnsetLong = 2147483647;
constexpr unsigned long kNoColour = 0xFFFFFFFF;
constexpr long kHiddenBit = 4;

constexpr DWORD ExportTypeKey(WORD major, WORD minor) { return MakeEntityTypeKey(major, minor); }

// The records of a sheet in one walk: counts them first (for the progress steps), then
// moves through them from the first.
class RecordWalk
{
public:
    // The walk owns its record set, which goes away with it. The set may be null, so Start has to
    // succeed before the other methods are used.
    explicit RecordWalk(CSheet& sheet) : m_records(sheet.GetNewRecordSet(nullptr)) {}
    CMoRecordsetEx* operator->() { return m_records.get(); }
    /// False when there is no record set or it holds no record.
    bool Start()
    {
        if (!m_records || !m_records->m_lpDispatch)
            return false;
        m_records->MoveFirst();
        if (m_records->GetEOF())
            return false;
        // Counting runs to the end of the records, so the second MoveFirst is needed before the
        // caller's loop.
        long count = 0;
        for (; !m_records->GetEOF(); m_records->MoveNext())
            ++count;
        m_count = count;
        m_records->MoveFirst();
        return true;
    }
    long Count() const { return m_count; }
    bool AtEnd() { return m_records->GetEOF(); }
    void Next() { m_records->MoveNext(); }

    /// Reads a field of the current record; a field the records do not have gives the
    /// reader's empty value (0, 0.0, false, an empty text, no shape).
    template <class T>
    void Read(const char* name, T& value)
    {
        // Cleared first, so that a missing field cannot leave the value of the previous record in
        // a variable the caller reuses.
        value = T();
        if (Has(name))
            m_records->GetValue(name, value);
    }

    /// Whether the current record is hidden: its "Override" holds the hidden bit (an unset
    /// value counts as none).
    bool Hidden()
    {
        long override = 0;
        Read("Override", override);
        // The unset value 2147483647 has the hidden bit set too; without the first test a record
        // with no override would count as hidden.
        return override != kUnsetLong && (override & kHiddenBit) != 0;
    }

    /// Whether the records have a field of that name (asked once per name).
    bool Has(const char* name)
    {
        // The answers are kept for the whole walk and compared without regard to case, so the
        // field list is searched once for a name and not again for every record.
        for (const auto& [known, present] : m_fields)
            if (known.CompareNoCase(name) == 0)
                return present;
        CMoFields* fields = m_records->GetFieldsEx();
        const bool present = fields && HasField(*fields, name);
        m_fields.emplace_back(CString(name), present);
        return present;
    }

private:
    std::unique_ptr<CMoRecordsetEx> m_records;
    long m_count = 0;
    std::vector<std::pair<CString, bool>> m_fields;
};

// The progress of one walk: the dialog moves once every step + 1 items, at most about 100
// times, and is asked at each move whether to go on.
class WalkProgress
{
public:
    // 1000 records give a step of 10: ten ticks just count, the eleventh moves the dialog, which
    // makes 90 moves. Up to 199 records the step is 1 and every second tick moves it.
    WalkProgress(CUpdateCoordsysDlg& dialog, long count) : m_dialog(dialog), m_step(count > 100 ? count / 100 : 1) {}
    /// False once the user confirmed Cancel.
    bool Tick()
    {
        // The dialog is asked about Cancel at a move and not in between, so a cancel can take up
        // to a full step of records to be noticed.
        if (m_counter == m_step) {
            const bool go = m_dialog.SetProgress(m_value);
            ++m_value;
            m_counter = 0;
            return go;
        }
        ++m_counter;
        return true;
    }

private:
    CUpdateCoordsysDlg& m_dialog;
    long m_step;
    long m_counter = 0;
    int m_value = 1;
};

// The automatic labels of a description: its posted-text description of render type 13; null
// when it has none.
const CRenderPostText* AutoLabels(const CEntityDesc& desc)
{
    // The cast gives null both for a missing description and for one of another class, so callers
    // have one case to test.
    return dynamic_cast<const CRenderPostText*>(desc.GetRenderDesc(static_cast<mpRenderType>(13)));
}

void RefreshNow(CUpdateCoordsysDlg& dialog)
{
    dialog.Invalidate(TRUE);
    // Paints at once. The walk that follows keeps the thread busy, and the new name would
    // otherwise wait for the next paint message.
    dialog.UpdateWindow();
}

// A text height in the text attributes' unit, in the layer system's length unit.
double HeightInLayerUnits(const CTextAttributes& attributes, const CTCoordSys& layerSystem)
{
    // Converts by way of metres, since the two units need not be related. A layer system without a
    // length unit gets the height in metres.
    double metres = CTLengthUnit(static_cast<mpMapSizeUnits>(attributes.GetUnits())).lengthInMeters(attributes.GetHeight());
    if (const CTLengthUnit* unit = layerSystem.getUnitLengthPtr())
        return unit->lengthInUnits(metres);
    return metres;
}

// A new file beside path can be made: the folder exists and takes new files.
bool CanCreateBeside(const CString& path)
{
    std::error_code error;
    // A folder of that name cannot be replaced by a file. The error code overload keeps a bad path
    // from throwing.
    if (std::filesystem::is_directory(path.GetString(), error))
        return false;
    // A bare file name has no parent path and stands for the current folder.
    std::filesystem::path folder = std::filesystem::path(path.GetString()).parent_path();
    if (folder.empty())
        folder = ".";
    // Tries it out by making a file and removing it again, so the existing target is not touched
    // and a folder that refuses new files is found before the long walk.
    const CString probe = MakeUniqueTempFile(folder.string().c_str(), ".lsexport");
    if (probe.IsEmpty())
        return false;
    std::filesystem::remove(probe.GetString(), error);
    return true;
}

} // namespace

// Export uses this to decide whether a group has annotation objects at all, and ExportAnnotation
// to pick the objects of that kind from the store; sdoNone means there are none to look for.
int AnnotationObjectKind(DWORD typeKey)
{
    switch (typeKey) {
    case ExportTypeKey(2500, 100): return sdoCircle;
    case ExportTypeKey(2500, 101): return sdoEllipse;
    case ExportTypeKey(2500, 102): return sdoRectangle;
    case ExportTypeKey(2500, 104): return sdoLine;
    case ExportTypeKey(2500, 106): return sdoPolygon;
    case ExportTypeKey(2500, 107): return sdoText;
    default: return sdoNone;
    }
}

int JustificationCell(long justification)
{
    // Turns a code into its position 0, 1 or 2, or -1 for a code that is not listed.
    auto index = [](unsigned long code, unsigned long second, unsigned long third) {
        return code == 0 ? 0 : code == second ? 1 : code == third ? 2 : -1;
    };
    const int horizontal = index(static_cast<unsigned long>(justification) & 0xFFFF, 2, 6);
    const int vertical = index((static_cast<unsigned long>(justification) >> 16) & 0xFFFF, 6, 8);
    // The result is a cell from 0 to 8 in a three by three grid. 0x00080002 has horizontal code 2
    // (position 1) and vertical code 8 (position 2), which gives 1 * 3 + 2 = 5. One unknown code
    // makes the whole result -1.
    return horizontal < 0 || vertical < 0 ? -1 : horizontal * 3 + vertical;
}

// Shows the failure to the user itself, so callers just pass the false on without a second
// message.
bool ReplaceExportFile(const CString& path, const std::string& content)
{
    int error = 0;
    if (ReplaceFileWhole(path, content.data(), content.size(), &error))
        return true;
    CFileException exception(CFileException::ErrnoToException(error), CFileException::ErrnoToOsError(error), path);
    exception.ReportError();
    return false;
}

// --- Construction and settings ------------------------------------------------------------------

CLayerExport::CLayerExport() = default;

// An object destroyed with its layer still open unblocks and closes it here.
CLayerExport::~CLayerExport()
{
    CloseLyrDoc();
}

// The three path setters take null as an empty path. BeginExport refuses an empty layer or output
// path, while an empty metadata path just means that no metadata is written.
void CLayerExport::SetLayerPath(const char* path) { m_strLayerPath = path ? path : ""; }
void CLayerExport::SetOutputFilename(const char* path) { m_strOutputFilename = path ? path : ""; }
void CLayerExport::SetMetadataFilename(const char* path) { m_strMetadataFilename = path ? path : ""; }
void CLayerExport::SetOutputCoordSys(const CTCoordSys& system) { m_OutputCoordSys = system; }

// Null until a layer is open, so callers test the result.
CLyrDoc* CLayerExport::GetLyrDoc() { return m_pLyrDocRef ? m_pLyrDocRef->GetLyrDoc() : nullptr; }
const CLyrDoc* CLayerExport::GetLyrDoc() const { return m_pLyrDocRef ? m_pLyrDocRef->GetLyrDoc() : nullptr; }

CString CLayerExport::GetLayerPath() const
{
    // This is the path of the open document, not the one given to SetLayerPath; it is empty while
    // nothing is open.
    const CLyrDoc* doc = GetLyrDoc();
    return doc ? doc->GetLayerPath() : CString();
}

// --- The layer --------------------------------------------------------------------------------------

bool CLayerExport::OpenLyrDoc()
{
    return OpenLyrDoc(m_strLayerPath);
}

// A failed open or block leaves the reference in place, so the caller has to call CloseLyrDoc
// afterwards, as BeginExport does.
bool CLayerExport::OpenLyrDoc(const char* path)
{
    CWaitCursor wait;
    // The layer that is already open is kept, with its block; paths are compared without regard to
    // case. Another layer is closed before the new one is opened.
    if (CLyrDoc* doc = GetLyrDoc())
        if (doc->GetLayerPath().CompareNoCase(path) == 0)
            return true;
    CloseLyrDoc();
    m_pLyrDocRef = std::make_unique<CLyrDocReference>();
    if (!m_pLyrDocRef->Open(path, 0, nullptr, 1))
        return false;
    if (CLyrDoc* doc = m_pLyrDocRef->GetLyrDoc())
        if (!doc->BlockLayer(true))
            return false;
    return true;
}

void CLayerExport::CloseLyrDoc()
{
    if (!m_pLyrDocRef)
        return;
    // Unblocking comes first because the document is reached through the reference, which is
    // dropped last. A second call finds no reference and does nothing.
    if (CLyrDoc* doc = m_pLyrDocRef->GetLyrDoc())
        doc->UnblockLayer();
    m_pLyrDocRef->SetLayerStatus(mpLayerClosed);
    m_pLyrDocRef.reset();
}

// Turns down descriptions without a table, those of major type 10, the listed types and geometry
// type 7. The other types pass.
bool CLayerExport::ExportableEntity(const CEntityDesc& desc)
{
    if (!desc.GetTableDesc())
        return false;
    const DWORD key = desc.GetTypeKey();
    if (EntityTypeMajor(key) == 10)
        return false;
    switch (key) {
    case ExportTypeKey(20, 400):
    case ExportTypeKey(20, 110):
    case ExportTypeKey(20, 111):
    case ExportTypeKey(20, 112):
    case ExportTypeKey(20, 113):
    case ExportTypeKey(2100, 100):
        return false;
    default:
        break;
    }
    return desc.GetGeometryType() != 7;
}

// The test Export applies to a group; the names of groups it turns down go into the list given to
// WriteNotExportedList.
bool CLayerExport::CanExportEntity(const CEntityDesc& desc)
{
    return ExportableEntity(desc);
}

void CLayerExport::WriteNotExportedList(CStringArray&) {}

bool CLayerExport::IsFormatInEdition() const
{
    return true;
}

// --- The export -----------------------------------------------------------------------------------

bool CLayerExport::Export()
{
    // Tested before the dialog and the layer are opened, so there is nothing to undo on this
    // return.
    if (!IsFormatInEdition()) {
        SafeMessageBox("This edition of the library cannot export layers in this format.", "Export Layer",
                       MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The earlier edition writes the entities' own shapes and texts only: no automatic labels,
    // annotation graphics, metadata file or list of the groups left out.
    const bool extras = Edition::HasExportExtras();
    CStringArray notExported;
    CUpdateCoordsysDlg dialog;
    {
        // The block ends the resource state as soon as the dialog is created, so the rest of the
        // export runs without it.
        CLithoscapeDLLState resources;
        dialog.Create(CUpdateCoordsysDlg::IDD);
    }
    dialog.SetWindowText("Export Layer Progress");
    dialog.EnableCancel(true, "Cancel layer export?");
    dialog.ShowWindow(SW_SHOWNORMAL);

    // m_pDialog points to a local variable, so it has to be cleared on every way out of Export.
    // Being declared after the dialog, the scope ends first and destroys the window while the
    // dialog object still exists.
    struct DialogScope
    {
        CLayerExport& self;
        CUpdateCoordsysDlg& dialog;
        DialogScope(CLayerExport& s, CUpdateCoordsysDlg& d) : self(s), dialog(d) { self.m_pDialog = &d; }
        ~DialogScope()
        {
            self.m_pDialog = nullptr;
            dialog.DestroyWindow();
        }
    } scope(*this, dialog);

    // The results belong to one run; without the reset a second export with the same object would
    // report the failures of the first. Zero in m_nFirstTransformError means that no error was met
    // yet.
    m_bCancelled = false;
    m_nUntransformed = 0;
    m_nUnwritableTexts = 0;
    m_nFirstTransformError = 0;
    m_nPolygonId = -1;

    // BeginExport has closed what it opened when it fails, so a plain return is enough.
    if (!BeginExport())
        return false;
    CLyrDoc* doc = GetLyrDoc();
    if (!doc) {
        FinishExport(false);
        return false;
    }

    // A file whose header could not be made is no file of the format: nothing is put in place.
    BeginEntity();
    // No EndEntity follows the mark set above: a header that fails ends the export instead of
    // being cut out and counted as a lost entity.
    if (!WriteFileHeader()) {
        CString text = "The layer was not exported: the header of the output file could not be made.";
        if (m_nFirstTransformError != 0)
            text += "\n\n" + CTErrorMsg::GetMessageText(m_nFirstTransformError);
        SafeMessageBox(text, "Export Layer", MB_OK | MB_ICONEXCLAMATION);
        FinishExport(false);
        return false;
    }
    WriteLayerHeader();

    const WORD groups = doc->GetObjectGroupCount();
    for (WORD index = 0; index < groups && !m_bCancelled; ++index) {
        CObjectGroupData* group = doc->GetObjectGroup(index);
        CSheet* sheet = group ? group->GetSheet() : nullptr;
        // Groups without a sheet, a description or a map layer hold nothing to walk and are passed
        // over without being listed.
        if (!sheet || !sheet->GetEntityDesc() || !sheet->GetMapLayerDispatch())
            continue;
        dialog.SetLayer(group->GetGroupName());
        // Other sheet types are skipped before the entity test, so their names do not get into the
        // list of groups left out.
        if (sheet->GetSheetType() != stDefault && sheet->GetSheetType() != stExternal)
            continue;
        const CEntityDesc& desc = *sheet->GetEntityDesc();
        if (!CanExportEntity(desc)) {
            notExported.Add(group->GetGroupName());
            continue;
        }
        ExportMapObjects(sheet, dialog);
        // The walks return nothing and report a cancel through this flag, so it is tested after a
        // walk before the next one starts.
        if (m_bCancelled)
            break;
        // One enabled posting is enough; the loop stops at the first it finds. ExportAutoLabel
        // collects the enabled ones itself.
        bool postings = false;
        if (const CRenderPostText* posted = AutoLabels(desc)) {
            int pos = 0;
            for (const CPostTextDesc* post = posted->GetFirst(pos); post && !postings; post = posted->GetNext(pos))
                postings = post->IsEnabled() != FALSE;
        }
        if (postings && extras)
            ExportAutoLabel(sheet, dialog);
        if (m_bCancelled)
            break;
        if (extras && AnnotationObjectKind(desc.GetTypeKey()) != sdoNone)
            ExportAnnotation(sheet, dialog);
    }

    // The buffer is dropped unwritten, so an existing output file stays as it was.
    if (m_bCancelled) {
        FinishExport(false);
        return false;
    }
    // ReplaceExportFile has already shown the reason of a failed write.
    if (!FinishExport(true))
        return false;
    if (extras) {
        // Written once the export file is in place. A failure here shows its own message and does
        // not change the result of the export.
        WriteMetadata();
        WriteNotExportedList(notExported);
    }
    // Entities left out do not make the export fail: the file is already written, and the user is
    // told the count and the first error. For one entity the text reads "1 entity was not
    // exported: its coordinates".
    if (m_nUntransformed > 0) {
        CString text;
        text.Format("%d %s not exported: %s coordinates could not be transformed into the output coordinate "
                    "system.\n\n%s",
                    m_nUntransformed, m_nUntransformed == 1 ? "entity was" : "entities were",
                    m_nUntransformed == 1 ? "its" : "their",
                    CTErrorMsg::GetMessageText(m_nFirstTransformError).GetString());
        SafeMessageBox(text, "Export Layer", MB_OK | MB_ICONEXCLAMATION);
    }
    if (m_nUnwritableTexts > 0) {
        CString text;
        text.Format("%d %s not exported: %s height or rotation is not a number the output format can hold.",
                    m_nUnwritableTexts, m_nUnwritableTexts == 1 ? "text was" : "texts were",
                    m_nUnwritableTexts == 1 ? "its" : "their");
        SafeMessageBox(text, "Export Layer", MB_OK | MB_ICONEXCLAMATION);
    }
    return true;
}

// The order matters: the transform needs the coordinate system of the open layer, and the buffer
// is opened last, so that m_bOutputOpen is set only after everything before it succeeded.
bool CLayerExport::BeginExport()
{
    if (m_bOutputOpen) {
        m_output.clear();
        m_bOutputOpen = 0;
    }
    // Returns without a message; nothing has been opened yet.
    if (m_strLayerPath.IsEmpty() || m_strOutputFilename.IsEmpty())
        return false;
    if (!OpenLyrDoc(m_strLayerPath) || !GetLyrDoc()) {
        AfxMessageBox("Could not open Layer for export.");
        CloseLyrDoc();
        return false;
    }

    CLyrDoc* doc = GetLyrDoc();
    // A copy, with a default system for a layer that has none, so later steps need not ask the
    // document again.
    m_LayerCoordSys = doc->GetCoordSys() ? *doc->GetCoordSys() : CTCoordSys();
    // Starts from a new transform, so nothing of an earlier export is carried over.
    m_Transform = CTTransform();
    if (!SetupCoordinateTransform()) {
        CloseLyrDoc();
        return false;
    }

    if (!CanCreateBeside(m_strOutputFilename)) {
        AfxMessageBox("Could open/create target output file.");
        // The buffer is not open yet, so this only closes the layer.
        FinishExport(false);
        return false;
    }
    m_output.clear();
    m_bOutputOpen = 1;
    return true;
}

bool CLayerExport::SetupCoordinateTransform()
{
    m_Transform.setSourceSystem(m_LayerCoordSys);
    m_Transform.setTargetSystem(m_OutputCoordSys);
    // The error is asked for after both systems are set, since it concerns the pair.
    if (const int error = m_Transform.getInitError()) {
        CTErrorMsg::MsgBox(error);
        return false;
    }
    // Taken again at each setup, because SetOutputCoordSys may have replaced the system it comes
    // from.
    m_pOutputLengthUnit = m_OutputCoordSys.getUnitLengthPtr();
    m_bLatLongOutput = m_OutputCoordSys.isLatLong();
    return true;
}

// Prepares the transform and an empty buffer from a given system, without opening a layer or
// testing the output path. The caller can then use the writing methods directly.
bool CLayerExport::OpenOutputBuffer(const CTCoordSys& layerSystem)
{
    m_LayerCoordSys = layerSystem;
    if (!SetupCoordinateTransform())
        return false;
    m_output.clear();
    m_bOutputOpen = 1;
    return true;
}

// Without commit the buffer is thrown away and the result is true. The layer is closed in either
// case, also when the write failed.
bool CLayerExport::FinishExport(bool commit)
{
    bool written = true;
    if (m_bOutputOpen) {
        if (commit)
            written = ReplaceExportFile(m_strOutputFilename, m_output);
        m_output.clear();
        // Clearing alone keeps the capacity, and the buffer held the whole file.
        m_output.shrink_to_fit();
        m_bOutputOpen = 0;
    }
    CloseLyrDoc();
    return written;
}

// --- Entities ----------------------------------------------------------------------------------------

void CLayerExport::BeginEntity()
{
    // The mark is a length and not a pointer, because appending can move the buffer. There is a
    // single mark, so entities must not be nested.
    m_nEntityMark = m_output.size();
    m_bEntityFailed = false;
}

void CLayerExport::EndEntity()
{
    if (!m_bEntityFailed)
        return;
    // Cuts off everything written since BeginEntity, so no half entity stays in the file. An
    // entity counts once, however many of its points failed.
    m_output.resize(m_nEntityMark);
    ++m_nUntransformed;
    m_bEntityFailed = false;
}

bool CLayerExport::IsWellEntity(const CEntityDesc* desc, CString& field)
{
    // Emptied before any return, so the caller has no stale field name when the answer is false.
    field.Empty();
    if (!desc)
        return false;
    switch (desc->GetTypeKey()) {
    case ExportTypeKey(2000, 3):
    case ExportTypeKey(2000, 4):
    case ExportTypeKey(2000, 10):
    case ExportTypeKey(2000, 20):
        field = desc->GetShortAttributeName("Well Status", 1);
        return true;
    default:
        return false;
    }
}

void CLayerExport::ExportMapObjects(CSheet* sheet, CUpdateCoordsysDlg& dialog)
{
    RecordWalk walk(*sheet);
    // A group without records returns here, before its type header is written.
    if (!walk.Start())
        return;
    const CEntityDesc& desc = *sheet->GetEntityDesc();
    dialog.SetEntityName(desc.GetName());
    RefreshNow(dialog);
    // The type's header describes the group by its first record (the land-grid polygon of
    // the exchange format), not by whatever record another group exported last.
    if (walk.Has("PolygonId")) {
        long polygonId = 0;
        walk.Read("PolygonId", polygonId);
        // Has to be set before WriteEntityTypeHeader, which gets the description alone and finds
        // the polygon number in the member.
        m_nPolygonId = polygonId;
    }
    WriteEntityTypeHeader(desc);

    CEntitySymDesc symbology;
    // Works on a copy, so the fault line and fill set below do not change the description of the
    // layer.
    if (const CEntitySymDesc* defaults = desc.GetDefaultSymbol())
        symbology = *defaults;
    const CSymbolDesc* faultDesc = nullptr;
    if (desc.GetTypeKey() == ExportTypeKey(2300, 100))
        faultDesc = desc.GetRenderDesc(mpRenderFault);
    else if (desc.GetTypeKey() == ExportTypeKey(2300, 200))
        faultDesc = desc.GetRenderDesc(mpRenderFaultPolygon);
    // For types other than the two above the pointer is null, the cast gives null too, and the
    // default symbol stays.
    if (const auto* fault = dynamic_cast<const CRenderFault*>(faultDesc)) {
        symbology.SetLineDesc(fault->GetLineDesc());
        symbology.SetFillDesc(fault->GetFillDesc());
    }

    CString wellField;
    const bool well = IsWellEntity(&desc, wellField);
    const bool customColours = desc.HasCustomColors();
    const bool postedTexts = desc.GetTypeKey() == ExportTypeKey(0, 402);
    const auto geometry = static_cast<mpGeometryTypes>(desc.GetGeometryType());
    ExportShapeParts parts;
    WalkProgress progress(dialog, walk.Count());
    // Records without fields have nothing to export.
    CMoFields* fields = walk->GetFieldsEx();
    if (!fields || fields->GetCount() < 1)
        return;

    for (; !walk.AtEnd(); walk.Next()) {
        // Leaving the loop is enough: Export sees the flag and discards the whole buffer.
        if (!progress.Tick()) {
            m_bCancelled = true;
            break;
        }

        const bool hidden = walk.Hidden();
        IDispatch* shape = nullptr;
        walk.Read("Shape", shape);
        // Made before the skip test below, so the shape of a hidden record is released as well.
        COleDispatchDriver shapeHolder(shape, TRUE); // releases the record's shape
        if (!shape || hidden)
            continue;

        CString wellStatus;
        if (well)
            walk.Read(wellField, wellStatus);
        unsigned long colour = kNoColour;
        if (customColours) {
            long custom = 0;
            walk.Read("CustomClr", custom);
            // An unset colour becomes kNoColour, which lets a text take the colour of its posting
            // further down.
            colour = custom == kUnsetLong ? kNoColour : static_cast<unsigned long>(custom);
        }

        BeginEntity();
        if (geometry == mpText) {
            CString text;
            long justification = 0, renderId = 0, parentCode = 0;
            double height = 0.0, rotation = 0.0;
            walk.Read("Text", text);
            walk.Read("JustAlign", justification);
            walk.Read("Height", height);
            walk.Read("Rotation", rotation);
            walk.Read("RenderId", renderId);
            // Texts of other types have no posting to ask and are written in any case.
            int posted = 1;
            if (postedTexts) {
                unsigned long postColour = kNoColour;
                // Height and rotation go in as the record has them and come back filled where they
                // were zero. The result is 0 when the posting is missing or switched off, and the
                // text is then left out.
                posted = GetPostTextHeight(&desc, static_cast<unsigned short>(renderId), height, rotation, postColour);
                // A colour of the record's own goes before that of the posting.
                if (colour == kNoColour)
                    colour = postColour;
                walk.Read("ParentCode", parentCode);
            }
            if (posted && ReadExportShape(shape, parts) && parts.count > 0 && parts.Points(0) > 0) {
                // A text stands at the first point of the first part; further points are not used.
                const std::vector<double>& first = parts.Part(0);
                WriteTextEntity(first[0], first[1], text, justification, height, rotation, colour,
                                static_cast<unsigned long>(parentCode));
            }
        } else {
            bool partial = false;
            long polygonId = 0;
            walk.Read("IsPartial", partial);
            walk.Read("PolygonId", polygonId);
            // Set for every record, 0 where there is no such field, so WriteEntity does not see
            // the number of the record before.
            m_nPolygonId = polygonId;
            WriteEntity(shape, symbology, wellStatus, geometry, colour, partial);
        }
        // Closes the bracket for texts and shapes alike, including a text that was left out and
        // wrote nothing.
        EndEntity();
    }
}

// Walks the sheet a second time and writes a text for every enabled posting of a visible record:
// 200 records with two postings give up to 400 texts.
void CLayerExport::ExportAutoLabel(CSheet* sheet, CUpdateCoordsysDlg& dialog)
{
    const CEntityDesc& desc = *sheet->GetEntityDesc();
    const CRenderPostText* posted = AutoLabels(desc);
    if (!posted)
        return;
    CString line;
    line.Format("%s AutoLabel", desc.GetName().GetString());
    dialog.SetEntityName(line);
    RefreshNow(dialog);
    RecordWalk walk(*sheet);
    if (!walk.Start())
        return;
    WriteEntityTypeHeader(desc);
    WalkProgress progress(dialog, walk.Count());

    // The postings that are on, with their fields, found once.
    struct Label
    {
        CString field;
        // Points into the posting description, which the sheet's entity description keeps; it is
        // null for a posting without attributes.
        const CTextAttributes* attributes;
    };
    std::vector<Label> labels;
    int pos = 0;
    for (const CPostTextDesc* post = posted->GetFirst(pos); post; post = posted->GetNext(pos))
        if (post->IsEnabled())
            labels.push_back({desc.GetShortAttributeName(post->GetPostingName(), 1), post->GetTextAttributes()});

    for (; !walk.AtEnd(); walk.Next()) {
        if (!progress.Tick()) {
            m_bCancelled = true;
            break;
        }
        const bool hidden = walk.Hidden();
        IDispatch* shape = nullptr;
        walk.Read("Shape", shape);
        if (!shape)
            continue;
        CMoShapeExt holder;
        if (!holder.Attach(shape, TRUE)) {
            // A failed Attach leaves the reference with the caller, so it is released by hand;
            // otherwise the holder does it.
            shape->Release();
            continue;
        }
        // Tested after Attach, so that the holder releases the shape of a hidden record.
        if (hidden)
            continue;
        double x = 0.0, y = 0.0;
        if (!holder.GetReferencePoint(x, y))
            continue;
        for (const Label& label : labels) {
            CString text;
            walk.Read(label.field, text);
            // A posting without attributes is still written, with these zeros.
            unsigned long colour = 0;
            double height = 0.0;
            long justification = 0;
            double angle = 0.0;
            if (label.attributes) {
                colour = label.attributes->GetTextColor();
                height = HeightInLayerUnits(*label.attributes, m_LayerCoordSys);
                justification = static_cast<long>(label.attributes->GetAlignment());
                angle = label.attributes->GetAngle();
            }
            // The bracket is set for one label, so a label that fails does not take the others of
            // its record with it.
            BeginEntity();
            WriteTextEntity(x, y, text, justification, height, angle, colour, 0);
            EndEntity();
        }
    }
}

void CLayerExport::ExportAnnotation(CSheet* sheet, CUpdateCoordsysDlg& dialog)
{
    const CEntityDesc& desc = *sheet->GetEntityDesc();
    CLyrDoc* doc = GetLyrDoc();
    CSDOInterfaceMO* store = doc ? doc->GetSDOInterface() : nullptr;
    if (!store)
        return;
    // The document opens its drawing-object store only for drawing; the export reads it
    // from the layer folder when nobody has it open, and closes it again.
    bool opened = false;
    // Stays false when the store was already open, so a store somebody else opened is not closed
    // here.
    if (!store->IsOpen())
        opened = store->Open(GetLayerPath(), CSDOStructuredStorageInterface::kDefaultStorageName) != FALSE;
    // Closes the store on every return below, also when it holds no object of the kind.
    struct CloseAfter
    {
        CSDOInterfaceMO* store;
        bool close;
        ~CloseAfter()
        {
            if (close)
                store->Close();
        }
    } closeAfter{store, opened};

    const int kind = AnnotationObjectKind(desc.GetTypeKey());
    // A store that could not be opened counts as empty.
    const int count = store->IsOpen() ? store->GetObjectCount(kind) : 0;
    if (count == 0)
        return;
    CString line;
    line.Format("%s AutoLabel", desc.GetName().GetString());
    dialog.SetEntityName(line);
    RefreshNow(dialog);
    WalkProgress progress(dialog, count);

    // The loop runs over the objects of all kinds, while the progress was set up for those of one
    // kind. Ticks therefore come after the kind test, or the dialog would move too often.
    const int total = store->GetObjectCount();
    for (int index = 0; index < total; ++index) {
        const CSDO* object = store->GetObjectAt(index);
        if (!object || object->GetType() != kind)
            continue;
        if (!progress.Tick()) {
            m_bCancelled = true;
            break;
        }
        BeginEntity();
        // Written inside the bracket, so every object has its own type header and both are cut out
        // together when the object fails.
        WriteEntityTypeHeader(desc);
        if (kind == sdoText) {
            // The cast rests on the kind test above, which let only text objects through.
            const auto* text = static_cast<const CSDOText*>(object);
            if (text->GetPointCount() > 0) {
                const SDOPt& at = text->GetPointList().front();
                const CSDOFontDesc& font = text->GetFontDesc();
                WriteTextEntity(at.x, at.y, text->GetText(), static_cast<long>(font.m_dwAlignment), text->GetHeight(),
                                text->GetRotation(), font.m_Color, 0);
            }
        } else {
            WriteEntity(object);
        }
        EndEntity();
    }
}

// Fills in what a posted text lacks from its posting. The result is 0, with the arguments
// unchanged, when there is no such posting or it is switched off.
int CLayerExport::GetPostTextHeight(const CEntityDesc* desc, unsigned short renderId, double& height, double& rotation,
                                    unsigned long& colour) const
{
    if (!desc)
        return 0;
    const auto* posted = dynamic_cast<const CRenderPostText*>(desc->GetRenderDesc(mpRenderPostText));
    if (!posted)
        return 0;
    const CPostTextDesc* post = posted->Find(renderId);
    if (!post || !post->IsEnabled())
        return 0;
    if (const CTextAttributes* attributes = post->GetTextAttributes()) {
        // Zero means that the record gives no height of its own; one that is set is kept. The
        // rotation follows the same rule.
        if (height == 0.0)
            height = HeightInLayerUnits(*attributes, m_LayerCoordSys);
        if (rotation == 0.0 && attributes->GetAngle() != 0)
            rotation = attributes->GetAngle();
        colour = attributes->GetTextColor();
    }
    return 1;
}

// --- Coordinates ---------------------------------------------------------------------------------------

bool CLayerExport::TransformPoints(double* xy, std::size_t count) const
{
    // Stops at the first point that fails. The points before it are already changed in place, so
    // the array is of no use then and the caller has to drop the entity.
    for (std::size_t i = 0; i < count; ++i) {
        double z = 0.0;
        const int code = m_Transform.forward(xy[2 * i], xy[2 * i + 1], 0.0, xy[2 * i], xy[2 * i + 1], z);
        if (code != 0) {
            // Keeps the first code of the run for the message at the end; later ones are just
            // counted through their entities.
            if (m_nFirstTransformError == 0)
                m_nFirstTransformError = code;
            MarkUntransformed();
            return false;
        }
    }
    return true;
}

void AppendFixed(std::string& text, double value, int decimals)
{
    // to_chars does not depend on the process's locale and is much faster than printf.
    char buffer[400];
    // A fixed number can have 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, well within the buffer.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        const int length = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
        text.append(buffer, static_cast<std::size_t>(std::max(length, 0)));
        return;
    }
    text.append(buffer, result.ptr);
}

// Brings negative angles into one turn: -90 gives 270, -450 leaves a rest of -90 and gives 270
// too, and -720 gives 0. Positive angles stay as they are, also above 360. Infinite or undefined
// input gives NaN, which callers can test for.
double NonNegativeRotation(double rotation)
{
    if (!std::isfinite(rotation))
        return std::numeric_limits<double>::quiet_NaN();
    if (rotation >= 0.0)
        return rotation;
    // fmod is exact; for a whole number of turns it gives -0.0, which adding turns makes 0.
    const double rest = std::fmod(rotation, 360.0);
    return rest < 0.0 ? rest + 360.0 : 0.0;
}

void CLayerExport::AppendCoordinate(std::string& text, double value) const
{
    // Degrees need more decimals than lengths: 12.3456789 is written as 12.345679 in a latitude
    // and longitude system and as 12.35 in others.
    AppendFixed(text, value, m_bLatLongOutput ? 6 : 2);
}

bool CLayerExport::ToOutputCoordinates(double* xy, std::size_t count) const
{
    return TransformPoints(xy, count);
}

bool CLayerExport::TransformCoordinates(double x, double y, CString& xText, CString& yText) const
{
    // Both texts are emptied first, so they are empty and not stale when the transform fails.
    xText.Empty();
    yText.Empty();
    double xy[2] = {x, y};
    if (!ToOutputCoordinates(xy, 1))
        return false;
    std::string text;
    AppendCoordinate(text, xy[0]);
    xText = text.c_str();
    text.clear();
    AppendCoordinate(text, xy[1]);
    yText = text.c_str();
    return true;
}

// --- Output -------------------------------------------------------------------------------------------------

bool CLayerExport::WriteString(const char* text)
{
    // An empty text is refused, so this method cannot write a blank line; WriteRaw can.
    if (!text || !*text || !m_bOutputOpen)
        return false;
    m_output.append(text);
    m_output.append("\r\n", 2);
    return true;
}

bool CLayerExport::WriteRaw(const char* text, std::size_t length)
{
    if (!m_bOutputOpen)
        return false;
    // Takes the length as given and adds no line end, so the caller supplies its own.
    m_output.append(text, length);
    return true;
}

bool CLayerExport::WriteMetadata()
{
    if (m_strMetadataFilename.IsEmpty())
        return true;
    std::vector<CString> names;
    m_OutputCoordSys.getParameterNames(names, 1);
    // The longest name sets the column width, counting also names whose value is skipped below.
    size_t width = 0;
    for (const CString& name : names)
        width = std::max(width, static_cast<size_t>(name.GetLength()));
    CString pattern;
    // Builds a format for the lines: a width of 12 gives a tab, %12s, a colon, two spaces and %s.
    // The doubled percent signs survive this first pass as single ones, and names come out
    // right-aligned.
    pattern.Format("\t%%%ds:  %%s\r\n", static_cast<int>(width));
    std::string content;
    for (const CString& name : names) {
        CString value;
        // A parameter without a readable value is left out and the rest still written.
        if (m_OutputCoordSys.getParameterValue(name, value, 32, 4) != 0)
            continue;
        CString line;
        line.Format(pattern.GetString(), name.GetString(), value.GetString());
        content += line.GetString();
    }
    int error = 0;
    if (!ReplaceFileWhole(m_strMetadataFilename, content.data(), content.size(), &error)) {
        CString text;
        text.Format("Error writing metadata file to %s", m_strMetadataFilename.GetString());
        ::MessageBox(nullptr, text, "Error!", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

// Gives the outline as x, y pairs in layer coordinates, not yet transformed. True with an empty
// list means a known kind without points; false means a kind that has no outline here, such as a
// text.
bool CLayerExport::DrawingObjectOutline(const CSDO& object, std::vector<double>& points)
{
    points.clear();
    switch (object.GetType()) {
    case sdoLine:
    case sdoPolygon:
        for (const SDOPt& p : object.GetPointList()) {
            points.push_back(p.x);
            points.push_back(p.y);
        }
        return true;
    case sdoCircle:
    case sdoEllipse:
        // Steps of 3 degrees from 0 to 357 give at most 120 points. The first is not repeated at
        // the end, so closing the ring is left to the caller.
        for (int degrees = 0; degrees < 360; degrees += 3) {
            SDOPt p;
            if (object.GetPointOnLocus(degrees, p)) {
                points.push_back(p.x);
                points.push_back(p.y);
            }
        }
        return true;
    case sdoRectangle: {
        const auto& rectangle = static_cast<const CSDORectangle&>(object);
        if (rectangle.GetPointCount() == 0)
            return true;
        const SDOPt c = rectangle.GetCenterPoint();
        const double w = rectangle.GetWidth() / 2.0, h = rectangle.GetHeight() / 2.0;
        // The corners run round the rectangle without repeating the first. Centre (10, 5), width 4
        // and height 2 give (12, 6), (8, 6), (8, 4), (12, 4).
        points = {c.x + w, c.y + h, c.x - w, c.y + h, c.x - w, c.y - h, c.x + w, c.y - h};
        return true;
    }
    default:
        return false;
    }
}

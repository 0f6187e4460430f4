// Copying the objects of another shapefile set into a sheet: each visible source record
// becomes a new record, its shape transformed into the storage system and, when asked, cut by
// clip extents; its fields mapped by name and value.
#include "sheets/Sheet.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "frame/Utilities.h"
#include "layerdocs/TwoPtPolyData.h"
#include "platform/com/OleVariant.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/MapStringToOb.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/MapFieldToValueMap.h"
#include "sheets/MoFieldAccess.h"
#include "sheets/MoBounds.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "sheets/ShapeFileInfo.h"
#include "sheets/SheetCopyWork.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/Node.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/tessaline/Polygon.h"

#include <cfloat>
#include <exception>
#include <vector>

namespace {

// The shape types a source record or the sheet itself can have; m_nShapeType and the result of
// CMoShapeExt::GetShapeType are compared with these values.
constexpr long kPoint = 21;
constexpr long kLine = 22;
constexpr long kPolygon = 23;
constexpr UINT kCopyProgressMessage = 3634;
constexpr DWORD kSeismicGrid = MakeEntityTypeKey(2100, 100);
// Stands for "no value" in number fields: PresetCopyFields writes it to long and double fields,
// and it is also the custom colour given to each copied record. Values read back are tested
// against FLT_MAX instead.
constexpr long kMissing = -99999;
constexpr unsigned long kNoCoordSys = cobrant::kNoCoordSys;

// Result codes of CSheet::Copy.
enum : short
{
    // CopyToDestination acts on these codes: a failure cancels the new record and ends the walk,
    // the two outside codes drop the record but let the walk go on, and a two-point polygon leaves
    // the recordset for a separate list. With the other codes the shape is written to the record.
    kCopyFailed = 0,
    kCopyNewShape = 1,
    kCopyPartlyOutside = 2,
    kCopyInside = 3,
    kCopyOutside = 4,
    kCopyUnchanged = 5,
    kCopyTwoPointPolygon = 6,
};

// Returns false so that a caller can report and give up in one return statement.
bool CopyMessage(const char* text)
{
    SafeMessageBox(text, "Copy Objects", MB_OK | MB_ICONSTOP);
    return false;
}

// One vertex, held apart from the map objects so that it can be transformed and cut. A z of
// kUnsetZ means the shape has no height, which is not the same as a height of zero.
struct Vertex
{
    XYZPt point;
    double measure = 0.0;
};
using Part = std::vector<Vertex>;

// The vertices of a shape, part by part; a point is one part of one vertex.
std::vector<Part> ReadParts(LPDISPATCH shape, long type, bool hasZ, bool hasMeasure)
{
    std::vector<Part> parts;
    // The flags decide what is kept: without Z the height becomes kUnsetZ, without measures the
    // measure becomes 0, whatever GetXYZM delivers.
    auto vertex = [&](CMoPoint& point) {
        double x = 0, y = 0, z = 0, m = 0;
        point.GetXYZM(&x, &y, &z, &m);
        return Vertex{XYZPt{x, y, hasZ ? z : kUnsetZ}, hasMeasure ? m : 0.0};
    };
    if (type == kPoint) {
        // FALSE leaves the reference with the caller; this wrapper must not release a shape it was
        // only lent.
        CMoPoint point(shape, FALSE);
        parts.push_back(Part{vertex(point)});
        return parts;
    }
    CMoLine figure(shape, FALSE); // lines and polygons keep their Parts at the same member
    // Objects got from the shape, here and in the loops below, come with a reference of their own,
    // so these wrappers take TRUE and release them.
    CMoParts shapeParts(figure.GetParts(), TRUE);
    for (long p = 0; p < shapeParts.GetCount(); ++p) {
        CMoPoints points(shapeParts.Item(COleVariant(p)), TRUE);
        Part part;
        for (long i = 0; i < points.GetCount(); ++i) {
            CMoPoint point(points.Item(COleVariant(i)), TRUE);
            part.push_back(vertex(point));
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// Transforms every vertex; 0 or the transform's code.
int TransformParts(std::vector<Part>& parts, const CTTransform& transform)
{
    // Vertices are changed in place and the first failure stops the loop, so after a nonzero code
    // the parts are half old, half new. The callers then abandon them.
    for (Part& part : parts)
        for (Vertex& v : part) {
            double x = 0, y = 0, z = 0;
            if (const int code = transform.forward(v.point.x, v.point.y, v.point.z, x, y, z))
                return code;
            // An unset height stays unset whatever the transform returns for it; otherwise later
            // tests against kUnsetZ would take the result for a real height.
            v.point = XYZPt{x, y, v.point.z == kUnsetZ ? kUnsetZ : z};
        }
    return 0;
}

// A new map-object shape of type from the parts; null when none can be made. Caller owns it.
LPDISPATCH BuildShape(long type, const std::vector<Part>& parts, bool hasZ, bool hasMeasure)
{
    // A map-object point has no notion of kUnsetZ, so an unset height is written as 0. This
    // happens when the sheet has Z but the source does not.
    auto zOf = [&](const Vertex& v) { return hasZ && v.point.z != kUnsetZ ? v.point.z : 0.0; };
    auto mOf = [&](const Vertex& v) { return hasMeasure ? v.measure : 0.0; };
    if (type == kPoint) {
        CMoPoint point;
        if (parts.empty() || parts[0].empty() || !point.CreateDispatch("MapObjects2.Point"))
            return nullptr;
        const Vertex& v = parts[0][0];
        point.SetXYZM(v.point.x, v.point.y, zOf(v), mOf(v));
        // Detaching passes the reference to the caller; without it the wrapper's destructor would
        // release the new shape on return.
        return point.DetachDispatch();
    }
    COleDispatchDriver figure;
    // Any type other than a polygon is built as a line here, points having been dealt with above.
    if (!figure.CreateDispatch(type == kPolygon ? "MapObjects2.Polygon" : "MapObjects2.Line"))
        return nullptr;
    // A second wrapper on the same object, used just to reach its parts. It does not own the
    // object, so figure remains the one owner and frees it on the early returns below.
    CMoLine asLine(figure.m_lpDispatch, FALSE);
    CMoParts shapeParts(asLine.GetParts(), TRUE);
    for (const Part& part : parts) {
        CMoPoints points;
        if (!points.CreateDispatch("MapObjects2.Points"))
            return nullptr;
        for (const Vertex& v : part) {
            CMoPoint point;
            if (!point.CreateDispatch("MapObjects2.Point"))
                return nullptr;
            point.SetXYZM(v.point.x, v.point.y, zOf(v), mOf(v));
            points.Add(point.m_lpDispatch);
        }
        shapeParts.Add(points.m_lpDispatch);
    }
    return figure.DetachDispatch();
}

// The text of a value, for the value map; false for values without a text form.
bool ValueText(const VARIANT& value, CString& text)
{
    VARIANT converted;
    VariantInit(&converted);
    // The conversion goes into a variant of its own, so the caller's value keeps its type when the
    // text is not wanted after all.
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_BSTR)))
        return false;
    text = BSTRToText(converted.bstrVal);
    VariantClear(&converted);
    return true;
}

// Cuts a text to at most width bytes without splitting a character.
void CutToWidth(CString& text, int width)
{
    // A negative width sets no limit, and a text that fits is left alone. Past this test the text
    // is longer than width, so text[cut] is a valid index.
    if (width < 0 || text.GetLength() <= width)
        return;
    int cut = width;
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte (binary
    // 10xxxxxx). For the bytes 61 C3 A9 and width 2, byte 2 is A9, so cut falls to 1; byte 1 is
    // C3, which starts a character, and the result is the single byte 61.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text = text.Left(cut);
}

} // namespace

// --- Copying a source set -------------------------------------------------------------------------

bool CSheet::CopyObjects(const CString& source, const CTCoordSys* sourceSys, CMapStringToOb* fieldMap,
                         CMapFieldToValueMap* valueMap, int clipMode, const CTExtents* clip,
                         CUpdateCoordsysDlg* dialog, CWnd* progress, CTwoPtPolyDataList* twoPointPolys,
                         CSheet* sourceSheet)
{
    // Either kind of slash may part folder and name, and the last one counts: "C:/data/wells"
    // gives folder "C:/data" and name "wells". A source without a folder, or ending in a slash, is
    // refused.
    const int slash = std::max(source.ReverseFind('/'), source.ReverseFind('\\'));
    if (slash < 0 || slash == source.GetLength() - 1)
        return CopyMessage("Source file name invalid.");
    const CString folder = source.Left(slash);
    const CString name = source.Mid(slash + 1);
    if (!m_pEntityDesc)
        return CopyMessage("Cannot copy into an external shapefile.");
    if (!m_pRecordset || m_OpenMode < mpSheetWrite)
        return CopyMessage("Could not edit destination file.");
    // Closed entity types are not cut. Mode 1 copies a record whole or not at all, so a record
    // crossing the clip edge is dropped instead of being trimmed.
    if (clipMode > 1 && CEntityDesc::IsClosedType(m_pEntityDesc->GetTypeKey()))
        clipMode = 1;
    if (clipMode >= 1 && !clip)
        return false;

    try {
        // Whether the clip cuts anything at all: the source's extents against the clip.
        bool clipNeeded = false;
        if (clipMode >= 1) {
            CShapeFileInfo info;
            if (info.Connect(folder, name) != S_OK)
                return CopyMessage("Could not connect to source shape file.");
            // An empty source is a success with nothing to copy, and it must be caught before its
            // extents are asked for.
            if (info.GetRecordCount() == 0)
                return true;
            double minX = 0, minY = 0, maxX = 0, maxY = 0;
            if (info.GetExtents(minX, minY, maxX, maxY) != S_OK)
                return CopyMessage("Could not get shape file extents.");
            CTExtents sourceExtents;
            if (!sourceSys || sourceExtents.initCoordSystem(*sourceSys) != 0)
                return CopyMessage("Could not initialise shape file extents.");
            // The order here is top, bottom, right, left, unlike the minimums-first order of
            // GetExtents above.
            if (sourceExtents.setExtents(maxY, minY, maxX, minX) != 0)
                return CopyMessage("Could not set shape file extents object.");
            // Both rectangles must be in the clip's system before they can be intersected or
            // compared.
            if (sourceExtents.transform(clip->getCoordSys()) != 0)
                return CopyMessage("Could transform to clipping coordinates.");
            // The intersection is made in a copy, since the untouched source extents are needed
            // for the comparison below.
            CTExtents common(sourceExtents);
            bool overlap = false;
            if (!common.IntersectExtents(*clip, overlap))
                return CopyMessage("Could not get shape file clip intersection.");
            if (!overlap)
                return true;
            // If the intersection equals the source extents, the clip holds the whole source. With
            // the source spanning 0 to 100 and the clip 20 to 150, the common part is 20 to 100
            // and clipping is needed; with a clip of -10 to 110 it is not.
            clipNeeded = common != sourceExtents;
        }

        // The source set.
        CMoDataConnection connection;
        if (!connection.CreateDispatch("MapObjects2.DataConnection"))
            return CopyMessage("Could not open source data.");
        connection.SetDatabase(folder);
        CMoGeoDataset set;
        if (connection.Connect())
            set.AttachDispatch(connection.FindGeoDataset(name), TRUE);
        // Catches both a failed connection and a name the folder does not have, since set stays
        // empty in either case.
        if (!set.m_lpDispatch)
            return CopyMessage("Could not open source data.");
        CMoMapLayer layer;
        if (!layer.CreateDispatch("MapObjects2.MapLayer"))
            return CopyMessage("Could not connect to source data.");
        layer.SetGeoDataset(set.m_lpDispatch);
        if (!layer.GetValid())
            return CopyMessage("Could not connect to source data.");
        CMoRecordsetEx records(layer.GetRecords());
        BOOL hasZ = FALSE, hasMeasure = FALSE;
        // Properties 2 and 3 of the dataset tell whether its shapes carry heights and measures.
        // They describe the source; the sheet has its own flags, m_bHasZ and m_bHasMeasure, which
        // rule what is written.
        set.GetProperty(2, VT_BOOL, &hasZ);
        set.GetProperty(3, VT_BOOL, &hasMeasure);

        // Transforms: source to storage, and through the clip's system when clipping.
        SetupFieldRoles();
        // The transform is kept in m_Copy because Copy and UpdateDependentFields both use it for
        // each record, so shape and coordinate fields move by the same rule.
        m_Copy.transform = std::make_unique<CTTransform>();
        bool differ = false;
        if (SetupTransform(sourceSys, m_pCoordSys.get(), *m_Copy.transform, differ) != 0)
            return false;
        m_Copy.transformNeeded = differ;
        const CTLengthUnit* sourceUnit = sourceSys->getUnitLengthPtr();
        const CTLengthUnit* storeUnit = m_pCoordSys->getUnitLengthPtr();
        // Kept apart from the transform test because lengths such as Height need converting when
        // the units differ, while points go through the transform.
        m_Copy.unitsDiffer = sourceUnit && storeUnit && *sourceUnit != *storeUnit;
        m_Copy.oldSys = sourceSys;
        m_Copy.newSys = m_pCoordSys.get();
        // When the clip would cut nothing, mode 0 spares each record the classification and sends
        // it straight from source to storage.
        if (!clipNeeded)
            clipMode = 0;
        // Built locally and handed to m_pCopyWork after the clip transforms have succeeded, so the
        // early returns below do not leave a half-filled state in the sheet.
        auto work = std::make_unique<SheetCopyWork>();
        if (clipMode > 0) {
            if (!clip->isInitialized())
                return false;
            // Clipping takes two steps, source to clip system and clip system to storage, because
            // the cut must happen in the system in which the clip rectangle is straight.
            if (SetupTransform(sourceSys, &clip->getCoordSys(), work->toClip, work->toClipDiffers) != 0 ||
                SetupTransform(&clip->getCoordSys(), m_pCoordSys.get(), work->clipToStore, work->clipToStoreDiffers) !=
                    0)
                return false;
            work->clip = clip;
        }
        m_pCopyWork = std::move(work);
        if (!PrepareCopy(records, hasZ != FALSE, hasMeasure != FALSE)) {
            m_pCopyWork.reset();
            return false;
        }

        // The walk.
        const long count = records.GetCount();
        if (dialog) {
            dialog->SetEntityName(m_pEntityDesc->GetName());
            dialog->SetProgress(0);
            dialog->ShowWindow(SW_SHOW);
        }
        // Flushing is turned off for the length of the walk and the old setting is put back
        // afterwards.
        const BOOL autoFlush = m_pRecordset->GetAutoFlush();
        m_pRecordset->SetAutoFlush(FALSE);
        bool go = true;
        // This inner try catches everything, so that the restoring steps after the walk run on
        // success, on cancel and on error alike.
        try {
            records.MoveFirst();
            // Starting at -1 makes the first percentage count as a change, even when it is 0.
            int lastPercent = -1;
            for (long n = 1; go && !records.GetEOF(); ++n) {
                // The percentage is cut to a whole number and sent on change only. With 200
                // records, record 1 gives 0, and records 2 and 3 both give 1, so the third sends
                // nothing. Hidden records count too, as n follows the walk. A count of 0 gives 100
                // and avoids the division.
                const int percent = count > 0 ? static_cast<int>(static_cast<double>(n) / count * 100.0) : 100;
                if (percent != lastPercent) {
                    lastPercent = percent;
                    if (dialog)
                        go = dialog->SetProgress(percent);
                    else if (progress)
                        go = progress->SendMessage(kCopyProgressMessage, static_cast<WPARAM>(percent), 0) != 0;
                }
                // A cancel stops after the record in hand.
                if (!IsHiddenRecord(records)) {
                    IDispatch* shape = nullptr;
                    records.GetValue("SHAPE", shape);
                    // Takes over the reference GetValue delivered and releases it at the end of
                    // the round, also when the copy throws.
                    COleDispatchDriver holder(shape, TRUE);
                    if (!CopyToDestination(shape, differ, clipNeeded, clipMode, fieldMap, valueMap, twoPointPolys,
                                           sourceSheet))
                        go = false;
                }
                records.MoveNext();
            }
        } catch (CException* e) {
            e->ReportError(MB_ICONSTOP);
            e->Delete();
            go = false;
        } catch (const std::exception& e) {
            CString text;
            text.Format("'%s' Exception during Object copy.", e.what());
            SafeMessageBox(text, "Copy Objects", MB_OK | MB_ICONSTOP);
            go = false;
        } catch (...) {
            SafeMessageBox("Unknown Exception during Object copy.", "Copy Objects", MB_OK | MB_ICONSTOP);
            go = false;
        }
        // Runs after every outcome of the walk. Records updated before a cancel or an error are
        // not taken back here.
        m_pRecordset->SetAutoFlush(autoFlush);
        m_pCopyWork.reset();
        m_Copy.operation = 0;
        // These point to coordinate systems the copy does not own, the old one being the caller's.
        // Once they are null, UpdateRecordCoords answers kNoCoordSys, although the transform
        // itself is still held.
        m_Copy.oldSys = nullptr;
        m_Copy.newSys = nullptr;
        m_pRecordset->StopEditing();
        m_bRecordsChanged = 1;
        RebuildIndexIfDirty();
        return go;
    } catch (CException* e) {
        e->ReportError(MB_ICONSTOP);
        e->Delete();
        m_pCopyWork.reset();
        return false;
    }
}

// Fills the state that all records of one copy share. It extends the work object CopyObjects has
// already given its clip transforms, and makes an empty one if there is none.
bool CSheet::PrepareCopy(CMoRecordset& source, bool sourceHasZ, bool sourceHasMeasure)
{
    auto fail = [](const char* text) {
        SafeMessageBox(text, "CSheet::PrepareCopy", MB_OK | MB_ICONSTOP);
        return false;
    };
    if (!m_pCopyWork)
        m_pCopyWork = std::make_unique<SheetCopyWork>();
    SheetCopyWork& work = *m_pCopyWork;
    // Each copied record takes the next unique id in turn.
    work.uniqueId = m_nNextUniqueID;
    work.typeId = m_pEntityDesc ? static_cast<long>(m_pEntityDesc->GetTypeKey()) : 0;
    work.override = 0;
    work.customColor = kMissing;
    if (!m_pFields)
        return fail("Could not get system fields.");
    // Checked once up front, because PresetCopyFields and CopyFields later write these four
    // without asking whether they exist.
    for (const char* field : {"UniqueId", "TypeId", "Override", "CustomClr"})
        if (!HasField(*m_pFields, field))
            return fail("Could not get system fields.");
    // Attached once and read again for each record: the fields object gives the values of the
    // record the walk stands on.
    work.sourceFields.AttachDispatch(source.GetFields(), TRUE);
    if (!work.sourceFields.m_lpDispatch)
        return fail("Could not get fields.");
    work.sourceTable.AttachDispatch(source.GetTableDesc(), TRUE);
    if (!work.sourceTable.m_lpDispatch)
        return fail("Could not get source table descriptor.");
    work.sourceHasZ = sourceHasZ;
    work.sourceHasMeasure = sourceHasMeasure;
    m_Copy.operation = 1;
    return true;
}

// Adds one record for the source record in hand. False ends the whole walk; true lets it go on,
// also when the record was deliberately left out. Since AddNew comes first, each way out that
// keeps no record must call CancelUpdate.
bool CSheet::CopyToDestination(IDispatch* shape, bool systemsDiffer, bool clipNeeded, int clipMode,
                               CMapStringToOb* fieldMap, CMapFieldToValueMap* valueMap,
                               CTwoPtPolyDataList* twoPointPolys, CSheet*)
{
    // A record without a shape is skipped and does not count as an error.
    if (!shape)
        return true;
    if (!m_pRecordset || !m_pFields || !m_pCopyWork)
        return false;
    bool result = true;
    m_pRecordset->AddNew();
    if (m_pRecordset->GetEditMode() != 2) {
        SafeMessageBox("Could not edit destination file.", "Copy", MB_OK | MB_ICONSTOP);
        result = false;
    }
    // Reset for each record; Copy sets it when it has really cut the shape, and CopyFields reads
    // it to mark partial polygons.
    m_pCopyWork->clipped = false;

    CMoShapeExt holder;
    // The walk's own holder releases the shape too, so this second owner needs a reference of its
    // own.
    shape->AddRef();
    if (!holder.Attach(shape, TRUE)) {
        m_pRecordset->CancelUpdate();
        return false;
    }
    // The grid's first node of the source record, before it moves.
    double originX = 0.0, originY = 0.0;
    // Must come before Copy, which replaces the shape in the holder with the moved one. The grid
    // calculation needs the old position. When the systems are equal the zeros are not used.
    if (systemsDiffer)
        GetReferencePoint(shape, m_pCopyWork->sourceFields, originX, originY);
    // With equal systems and no cutting, the source shape goes into the new record as it is.
    if (systemsDiffer || (clipMode > 0 && clipNeeded)) {
        const short code = Copy(holder, clipMode);
        if (code == kCopyFailed) {
            m_pRecordset->CancelUpdate();
            return false;
        }
        if (code == kCopyPartlyOutside || code == kCopyOutside) {
            m_pRecordset->CancelUpdate();
            return result;
        }
        if (code == kCopyTwoPointPolygon) {
            // A polygon of two points goes to the layer's two-point polygons instead.
            m_pRecordset->CancelUpdate();
            // Without a list to receive it, such a polygon is dropped and the walk goes on.
            if (twoPointPolys) {
                // By now the holder has the cut shape in the storage system, built with the
                // sheet's own Z and measure flags, so it is read back with those. Copy gives this
                // code only for a single part of two vertices, which is why both indexes are used
                // directly.
                const std::vector<Part> parts = ReadParts(holder.GetDispatch(), kPolygon, m_bHasZ, m_bHasMeasure);
                CTwoPtPolyData polygon(m_pEntityDesc->GetName());
                const Vertex& a = parts[0][0];
                const Vertex& b = parts[0][1];
                CNode first(a.point.x, a.point.y, a.point.z == kUnsetZ ? 0.0 : a.point.z);
                CNode second(b.point.x, b.point.y, b.point.z == kUnsetZ ? 0.0 : b.point.z);
                polygon.SetNodes(&first, &second);
                twoPointPolys->AddTail(polygon);
            }
            return result;
        }
    }
    GrowExtentsByShape(holder.GetDispatch(), static_cast<short>(m_nShapeType));
    m_pRecordset->SetValue("SHAPE", holder.GetDispatch());
    // Fields come before the dependent ones: CopyFields puts the source's coordinates and lengths
    // into the new record, and UpdateDependentFields then converts them in place. The other way
    // round, the old values would overwrite the converted ones.
    if (!CopyFields(fieldMap, valueMap)) {
        m_pRecordset->CancelUpdate();
        return false;
    }
    if (systemsDiffer && UpdateDependentFields(originX, originY) != 0) {
        m_pRecordset->CancelUpdate();
        return false;
    }
    // The Z range also covers the record's Z attribute.
    const CString zField = m_nZType == 1                     ? m_strZShortName1
                           : (m_nZType == 2 || m_nZType == 6) ? m_strZShortName2
                           : m_nZType == 4                    ? m_strZShortName4
                                                              : CString();
    // For the other Z types the name is empty and the Z range rests on the shape alone. FLT_MAX
    // marks a missing height and must stay out, or it would become the maximum.
    if (!zField.IsEmpty() && HasField(*m_pFields, zField)) {
        double z = 0;
        GetValue(*m_pFields, zField, z);
        if (z != static_cast<double>(FLT_MAX))
            UpdateMinMax(z, m_MinPt.z, m_MaxPt.z);
    }
    m_pRecordset->Update();
    return result;
}

// Moves the current record of this sheet in place, from the old system to the new one. Returns 0
// on success, kNoCoordSys when no transform is set up, the transform's own code when a point
// fails, and 1 for other failures.
unsigned long CSheet::UpdateRecordCoords()
{
    if (!m_Copy.transform || !m_Copy.oldSys || !m_Copy.newSys)
        return kNoCoordSys;
    if (!m_pRecordset || !m_pFields)
        return 1;
    try {
        IDispatch* shape = nullptr;
        GetValue(*m_pFields, "SHAPE", shape);
        COleDispatchDriver holder(shape, TRUE);
        const long type = CMoShapeExt::GetShapeType(shape);
        if (type != kPoint && type != kLine && type != kPolygon)
            return 1;
        double originX = 0.0, originY = 0.0;
        // Read before anything is written, since the mesh calculation in UpdateDependentFields
        // starts from the position in the old system.
        GetReferencePoint(shape, *m_pFields, originX, originY);
        std::vector<Part> parts = ReadParts(shape, type, m_bHasZ, m_bHasMeasure);
        if (const int code = TransformParts(parts, *m_Copy.transform))
            return static_cast<unsigned long>(code);
        // The bounds grow by the moved vertices, so they are in the new system. Without Z the
        // height is passed as unset.
        for (const Part& part : parts)
            for (const Vertex& v : part)
                UpdateBounds(XYZPt{v.point.x, v.point.y, m_bHasZ ? v.point.z : kUnsetZ}, m_MinPt, m_MaxPt);
        COleDispatchDriver moved(BuildShape(type, parts, m_bHasZ, m_bHasMeasure), TRUE);
        if (!moved.m_lpDispatch)
            return 1;
        // Shape and dependent fields are changed within one edit, so a failure in the fields
        // cancels the shape as well and the record does not end up half moved.
        m_pRecordset->Edit();
        SetValue(*m_pFields, "SHAPE", moved.m_lpDispatch);
        const unsigned long code = UpdateDependentFields(originX, originY);
        if (code == 0)
            m_pRecordset->Update();
        else if (m_pRecordset->GetEditMode() != 0)
            m_pRecordset->CancelUpdate();
        return code;
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
        return 1;
    }
}

// Finds the first node of a grid in whichever system the given fields and shape are in. For sheets
// without grid or origin fields it gives 0, 0.
void CSheet::GetReferencePoint(IDispatch* shape, CMoFields& fields, double& x0, double& y0) const
{
    x0 = 0.0;
    y0 = 0.0;
    // The grid's own origin fields, or for a table without them the first vertex of its outline.
    if (m_bOriginFields && HasField(fields, "OriginX") && HasField(fields, "OriginY")) {
        GetValue(fields, "OriginX", x0);
        GetValue(fields, "OriginY", y0);
    } else if (m_bGridFields && shape) {
        const std::vector<Part> parts = ReadParts(shape, kPolygon, false, false);
        if (!parts.empty() && !parts[0].empty()) {
            x0 = parts[0][0].point.x;
            y0 = parts[0][0].point.y;
        }
    }
}

// Converts the fields of the record being edited that depend on position or unit of length. x0 and
// y0 are the grid's first node in the old system. It neither updates nor cancels: on a nonzero
// code the caller must cancel, as some fields may already be changed.
unsigned long CSheet::UpdateDependentFields(double x0, double y0)
{
    if (!m_Copy.transform || !m_pFields)
        return kNoCoordSys;
    CMoFields& fields = *m_pFields;
    auto movePoint = [&](const char* xField, const char* yField) -> int {
        // A sheet without these fields has nothing to move, which is no failure.
        if (!HasField(fields, xField) || !HasField(fields, yField))
            return 0;
        double x = 0, y = 0;
        GetValue(fields, xField, x);
        GetValue(fields, yField, y);
        // Missing numbers stay missing; a point on an axis moves like any other.
        if (x == static_cast<double>(FLT_MAX) || y == static_cast<double>(FLT_MAX))
            return 0;
        double outX = x, outY = y, outZ = 0;
        // The height goes in as unset and its result is ignored, as the fields hold a plan
        // position. Both fields are written after the transform has succeeded, so a pair is not
        // left half moved.
        if (const int code = m_Copy.transform->forward(x, y, kUnsetZ, outX, outY, outZ))
            return code;
        SetValue(fields, xField, outX);
        SetValue(fields, yField, outY);
        return 0;
    };
    if (m_bDataPtFields)
        if (const int code = movePoint("DataPtX", "DataPtY"))
            return static_cast<unsigned long>(code);
    if (m_bJustPtFields)
        if (const int code = movePoint("JustPtX", "JustPtY"))
            return static_cast<unsigned long>(code);
    const CTLengthUnit* from = m_Copy.oldSys ? m_Copy.oldSys->getUnitLengthPtr() : nullptr;
    const CTLengthUnit* to = m_Copy.newSys ? m_Copy.newSys->getUnitLengthPtr() : nullptr;
    if (m_Copy.unitsDiffer && from && to) {
        auto convert = [&](const char* field) {
            if (!HasField(fields, field))
                return;
            double value = 0;
            GetValue(fields, field, value);
            // Zero needs no conversion, and the two large values are left as they are, since
            // scaling them would make them look like real lengths.
            if (value == 0.0 || value == static_cast<double>(FLT_MAX) || value == 999999.9)
                return;
            // Converts by way of metres: 100 international feet become 30.48 metres, which is the
            // stored value if the new system uses metres.
            SetValue(fields, field, to->lengthInUnits(from->lengthInMeters(value)));
        };
        convert("Height");
        if (m_bFaultDragField)
            convert("FaultDragR");
    }
    if (m_bGridFields) {
        // The mesh is measured again in the new system from its first node; a mesh that cannot
        // be leaves its fields as they were and fails the record.
        long rows = 0, columns = 0;
        double rowSpace = 0, colSpace = 0, rotation = 0;
        // All five are required before any is read; a grid sheet lacking one of them fails the
        // record.
        for (const char* name : {"NumRows", "NumCols", "RowSpace", "ColSpace", "Rotation"})
            if (!HasField(fields, name))
                return 1;
        GetValue(fields, "NumRows", rows);
        GetValue(fields, "NumCols", columns);
        GetValue(fields, "RowSpace", rowSpace);
        GetValue(fields, "ColSpace", colSpace);
        GetValue(fields, "Rotation", rotation);
        if (!m_Copy.oldSys || !m_Copy.newSys ||
            !CGeoZGrid::CalcParamsForCoordSys(x0, y0, rows, columns, rowSpace, colSpace, rotation, *m_Copy.oldSys,
                                              *m_Copy.newSys))
            return 1;
        if (m_bOriginFields && HasField(fields, "OriginX") && HasField(fields, "OriginY")) {
            SetValue(fields, "OriginX", x0);
            SetValue(fields, "OriginY", y0);
        }
        SetValue(fields, "RowSpace", rowSpace);
        SetValue(fields, "ColSpace", colSpace);
        SetValue(fields, "Rotation", rotation);
    }
    return 0;
}

// Transforms the shape in the holder and, if asked, holds it against the clip; the recordset is
// not touched. Mode 0 just transforms, mode 1 accepts a shape wholly inside or not at all, and
// higher modes cut it at the clip's edge.
short CSheet::Copy(CMoShapeExt& shape, int clipMode)
{
    if (!m_pCopyWork || !m_Copy.transform)
        return kCopyFailed;
    SheetCopyWork& work = *m_pCopyWork;
    const bool differ = m_Copy.transformNeeded;
    const long type = shape.GetType();
    try {
        std::vector<Part> parts = ReadParts(shape.GetDispatch(), type, work.sourceHasZ, work.sourceHasMeasure);
        if (parts.empty() || parts[0].empty())
            return kCopyFailed;
        // Puts a new shape into the holder. It is built first, so if building fails the old shape
        // is still there. Vertices were read with the source's flags but are written with the
        // sheet's: a height the sheet cannot hold is dropped, and one the source lacked becomes 0.
        auto replace = [&](const std::vector<Part>& newParts, long newType) {
            LPDISPATCH made = BuildShape(newType, newParts, m_bHasZ, m_bHasMeasure);
            if (!made)
                return false;
            shape.Release();
            return shape.Attach(made, TRUE) != FALSE;
        };

        if (clipMode == 0) {
            if (!differ)
                return kCopyUnchanged;
            if (TransformParts(parts, *m_Copy.transform) != 0)
                return kCopyFailed;
            // A point stays a point, while lines and polygons take on the sheet's shape type.
            if (!replace(parts, type == kPoint ? kPoint : m_nShapeType))
                return kCopyFailed;
            return type == kPoint ? kCopyInside : kCopyNewShape;
        }
        if (!work.clip)
            return kCopyFailed;

        // Into the clip's system, to classify and to cut.
        std::vector<Part> inClip = parts;
        if (work.toClipDiffers && TransformParts(inClip, work.toClip) != 0)
            return kCopyFailed;

        if (type == kPoint) {
            // A point is either in or out, so the mode makes no difference. One that is kept goes
            // on from the clip's system to storage.
            const XYZPt& p = inClip[0][0].point;
            if (!work.clip->isWithin(p.x, p.y))
                return kCopyOutside;
            if (work.clipToStoreDiffers && TransformParts(inClip, work.clipToStore) != 0)
                return kCopyFailed;
            return replace(inClip, kPoint) ? kCopyInside : kCopyFailed;
        }

        CTExtents box;
        box.initCoordSystem(work.clip->getCoordSys());
        // The record's own bounding box in the clip's system, which decides between inside,
        // outside and crossing before any real cutting.
        for (const Part& part : inClip)
            for (const Vertex& v : part)
                box.growByPoint(v.point.x, v.point.y);
        CTExtents common(box);
        bool overlap = false;
        if (!common.IntersectExtents(*work.clip, overlap))
            return kCopyFailed;
        if (!overlap)
            return kCopyOutside;
        // The intersection equals the box when the shape lies wholly within the clip: a box of 10
        // to 20 in a clip of 0 to 50 gives 10 to 20 again.
        if (common == box) {
            if (!differ)
                return kCopyInside;
            // Goes directly from source to storage, starting from the untouched parts, which
            // spares the detour through the clip's system.
            if (TransformParts(parts, *m_Copy.transform) != 0 || !replace(parts, m_nShapeType))
                return kCopyFailed;
            return kCopyNewShape;
        }
        // Mode 1 does not cut, and a record of this grid type is not cut in any mode; both are
        // reported as crossing the edge and left out by the caller.
        if (clipMode == 1 || (m_pEntityDesc && m_pEntityDesc->GetTypeKey() == kSeismicGrid))
            return kCopyPartlyOutside;

        // Cut every part; rings stay rings for a polygon destination.
        const bool rings = m_nShapeType == kPolygon;
        std::vector<Part> cut;
        for (const Part& part : inClip) {
            // Each part is cut on its own and may give no piece, one or several. The flag tells
            // the figure whether it is a closed ring or an open line.
            CPolygon figure(rings);
            figure.SetCoordSys(work.clip->getCoordSys());
            for (const Vertex& v : part)
                figure.Add(v.point);
            std::vector<CPolygon> pieces;
            if (figure.Clip(*work.clip, pieces) != 0)
                return kCopyFailed;
            for (const CPolygon& piece : pieces) {
                Part out;
                // The cut works on points alone, so measures are not carried through and each
                // vertex of a cut shape gets 0.
                for (int i = 0; i < piece.GetSize(); ++i)
                    out.push_back(Vertex{piece.GetAt(i), 0.0});
                cut.push_back(std::move(out));
            }
        }
        // Overlapping boxes do not mean the shape itself touches the clip. A line from (0, 10) to
        // (10, 0) has a box that overlaps a clip of 0 to 4 both ways, yet the line passes outside
        // it.
        if (cut.empty())
            return kCopyOutside;
        if (work.clipToStoreDiffers && TransformParts(cut, work.clipToStore) != 0)
            return kCopyFailed;
        if (!replace(cut, m_nShapeType))
            return kCopyFailed;
        work.clipped = true;
        // A polygon reduced to a single piece of two vertices encloses no area, so it gets its own
        // code and the caller treats it separately.
        return rings && cut.size() == 1 && cut[0].size() == 2 ? kCopyTwoPointPolygon : kCopyNewShape;
    } catch (CException* e) {
        e->Delete();
        SafeMessageBox("Error during CopyShape", "CopyShape Error", MB_OK | MB_ICONSTOP);
        return kCopyFailed;
    }
}

// Gives the new record its id and its empty values. It relies on CopyFields having checked the
// work object and the fields, and must run before the source values are written, or it would wipe
// them.
void CSheet::PresetCopyFields()
{
    SheetCopyWork& work = *m_pCopyWork;
    CMoFields& target = *m_pFields;
    // The counter is raised first and then used: with 41 to start from, the first copied record
    // gets 42 and the sheet's counter is 42 too. A record cancelled later has still used up its
    // number.
    m_nNextUniqueID = ++work.uniqueId;

    // The destination's own fields start out empty.
    if (const CTableDesc* table = m_pEntityDesc ? m_pEntityDesc->GetTableDesc() : nullptr) {
        for (int i = 0; i < table->GetFieldCount(); ++i) {
            const CFieldDesc* field = table->GetField(i);
            const CString name = field->GetName(0);
            if (!HasField(target, name))
                continue;
            // A double field without decimals is treated as a whole number and gets the long form
            // of the value. Fields of types not named here, such as texts, are left as they are.
            if (field->GetType() == mpFieldLong || (field->GetType() == mpFieldDouble && field->GetDecimals() == 0))
                SetValue(target, name, kMissing);
            else if (field->GetType() == mpFieldDouble)
                SetValue(target, name, static_cast<double>(kMissing));
            else if (field->GetType() == mpFieldBoolean)
                SetValue(target, name, false);
        }
    }
    // Written after the loop, which may have touched the same field, but before the source fields,
    // so a colour that comes from the source replaces it.
    SetValue(target, "CustomClr", work.customColor);
}

// Works out what is written for one source field, and where. False means the field is to be
// skipped, which is not an error.
bool CSheet::MapCopyValue(const CString& name, COleVariant& value, CMapStringToOb* fieldMap,
                          CMapFieldToValueMap* valueMap, CString& destination)
{
    CString mapped;
    CString text;
    // The lookup uses the source field's name and the value as text. A hit turns the value into
    // text whatever its type was; without one the value keeps its type.
    if (valueMap && ValueText(value, text) && valueMap->MapValue(name, text, mapped))
        value = COleVariant(mapped);

    // A field the map does not mention goes to the field of the same name.
    destination = name;
    const CFieldDesc* mappedField = nullptr;
    if (fieldMap) {
        CObject* entry = nullptr;
        if (fieldMap->Lookup(name, entry)) {
            mappedField = dynamic_cast<const CFieldDesc*>(entry);
            if (!mappedField)
                return false; // the map sends this field nowhere
            destination = mappedField->GetName(0);
        }
    }
    if (mappedField && value.vt == VT_BSTR) {
        // A text keeps every character its field can hold.
        CString cut = BSTRToText(value.bstrVal);
        // Cutting applies to fields sent through the map, since the width is known from the mapped
        // description.
        CutToWidth(cut, mappedField->GetWidth());
        value = COleVariant(cut);
    }
    // A variant's true is -1, so it is stored as the number 1. False is passed on unchanged.
    if (value.vt == VT_BOOL && value.boolVal == VARIANT_TRUE)
        value = COleVariant(1L, VT_I4);
    return true;
}

// Fills the new record in three layers, each overriding the one before: empty values, then the
// mapped source values, then the system fields of this sheet.
bool CSheet::CopyFields(CMapStringToOb* fieldMap, CMapFieldToValueMap* valueMap)
{
    if (!m_pCopyWork || !m_pFields)
        return false;
    SheetCopyWork& work = *m_pCopyWork;
    CMoFields& target = *m_pFields;
    PresetCopyFields();

    bool result = true;
    const short count = work.sourceTable.GetFieldCount();
    for (short i = 0; i < count; ++i) {
        const CString name = work.sourceTable.GetFieldName(i);
        COleVariant value;
        GetValue(work.sourceFields, name, value);
        CString destination;
        if (!MapCopyValue(name, value, fieldMap, valueMap, destination))
            continue;
        // One unknown destination does not stop the loop, so each such field is reported. The
        // false result then makes CopyToDestination cancel the record and ends the walk.
        if (!HasField(target, destination)) {
            SafeMessageBox("Could not copy mapped field data.", "CSheet::CopyFields", MB_OK | MB_ICONSTOP);
            result = false;
            continue;
        }
        SetValue(target, destination, static_cast<VARIANT&>(value));
    }

    // Written last on purpose: the source set may have fields with the same names, and its ids and
    // type must not end up in this sheet.
    SetValue(target, "UniqueId", work.uniqueId);
    SetValue(target, "TypeId", work.typeId);
    SetValue(target, "Override", work.override);
    // Marks a polygon that was really cut at the clip's edge. One copied whole does not get the
    // mark here.
    if (m_nShapeType == kPolygon && work.clipped && HasField(target, "IsPartial"))
        SetValue(target, "IsPartial", true);
    return result;
}

/*
 * Runs a sheet that shows a regular grid: a mesh whose node values sit in a grid object with a
 * file of its own, or a grid defined by its records alone. Opening loads the grid file, node edits
 * change the grid in memory and raise a modified flag, and a successful save clears it. Searches
 * get candidate records from the map layer, work out which nodes lie near the search shape and
 * test them one at a time, making entities for mesh nodes on the fly. The same grid supplies the
 * renderers, the extents and the 3D vertices.
 */
#include "sheets/GridSheet.h"

#include "frame/LithoscapeDLLState.h"
#include "layerdocs/DisplayReferences.h"
#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "sheets/IVRenderData.h"
#include "sheets/MoBounds.h"
#include "sheets/MoGroupRendererEx.h"
#include "renderers/GridRenderer.h"
#include "frame/Utilities.h"
#include "platform/com/ComError.h"
#include "platform/win/UIService.h"
#include "sheets/MoFieldAccess.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/ColourRamp.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/GridEntity.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/SymbolDesc.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/trelloc/XYZPts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <vector>

IMPLEMENT_SERIAL(CGridSheet, CSheet, 1)

namespace {

constexpr UINT kGridFileNameString = 10052;
constexpr DWORD kColouredAreaType = MakeEntityTypeKey(20, 110);

// The search shape's kind from its points: one point, a closed ring of more than two points
// (exact comparison) or a line.
short SearchShapeKind(const tagDPNT2D* points, long count)
{
    if (count == 1)
        return 21;
    // With exact comparison (0,0), (5,0), (5,5), (0,0) is a ring, while the same points ending at
    // (0,0.001) are a line. Two equal points are a line as well, because a ring needs more than
    // two.
    if (count > 2 && points[0].x == points[count - 1].x && points[0].y == points[count - 1].y)
        return 23;
    return 22;
}

} // namespace

CGridSheet::CGridSheet() : CGridSheet(true) {}

CGridSheet::CGridSheet(bool gridMesh) : m_bGridMesh(gridMesh)
{
    // On a sheet without a mesh the pointer stays null, and the methods that read or change the
    // grid test for that first.
    if (gridMesh)
        m_pZGrid = std::make_unique<CGeoZGrid>();
}

CGridSheet::~CGridSheet()
{
    // Closing has to happen here: once the base destructor runs, the overrides of this class are
    // no longer reached and the grid is already destroyed.
    AccessFiles(mpSheetNone, nullptr);
    m_pCoordSys.reset();
}

CString CGridSheet::GetGridFileName()
{
    CLithoscapeDLLState resources;
    CString name;
    name.LoadString(kGridFileNameString);
    return name;
}

CString CGridSheet::GetGridFilePath() const
{
    CString path = m_strDataFolder;
    // A separator is added only where one is missing: "data" becomes "data/" before the name is
    // appended, and a folder already ending in either kind of slash is left alone. An empty folder
    // gives the bare file name.
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/' && path[path.GetLength() - 1] != '\\')
        path += "/";
    return path + GetGridFileName();
}

// --- Grid file --------------------------------------------------------------------------------

bool CGridSheet::OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error)
{
    if (mode == m_OpenMode)
        return true;
    // Read before the base call, which may change m_OpenMode; the test below needs the mode the
    // sheet is leaving.
    const mpSheetAccess previous = m_OpenMode;
    if (!CSheet::OpenObjectFiles(mode, error))
        return false;
    // The grid is loaded only on the step from closed to open. A change between two open modes
    // keeps the grid in memory, so node edits that are not saved yet are not replaced by the
    // file's older values.
    if (m_pEntityDesc && m_pEntityDesc->GetTypeKey() == kMeshType && m_pZGrid && previous == mpSheetNone &&
        mode != mpSheetNone) {
        m_pZGrid->Purge();
        m_bGridModified = false;
        // A missing file is no error: the sheet opens with the purged grid. With the error code
        // argument a failed check is not thrown but counts as "not there". A file that exists but
        // does not load makes the opening fail.
        std::error_code missing;
        if (std::filesystem::exists(GetGridFilePath().GetString(), missing))
            return m_pZGrid->Load(m_strDataFolder, GetGridFileName(), lscAll) == 1;
    }
    return true;
}

bool CGridSheet::SaveGridIfModified()
{
    if (!m_bGridModified)
        return true;
    if (!m_pZGrid)
        return false;
    const bool saved = m_pZGrid->Save(m_strDataFolder, GetGridFileName(), lscAll) != 0;
    // A grid whose file could not be written keeps its changes for the next try.
    if (saved)
        m_bGridModified = false;
    return saved;
}

int CGridSheet::Create(const char* folder, const char* groupName, const CTCoordSys* const coordSys, SheetType type)
{
    const int created = CSheet::Create(folder, groupName, coordSys, type);
    // For a mesh the base's success is not enough, since the grid must take the coordinate system
    // too. Without a coordinate system or a grid the base's result is passed on as it is.
    if (created && coordSys && m_pZGrid)
        return m_pZGrid->UpdateCoords(*coordSys) == 1 ? 1 : 0;
    return created;
}

// --- Entities -----------------------------------------------------------------------------------

long CGridSheet::CollectEntities(CEntities& entities, CMoRecordsetEx* records)
{
    // The nodes of a mesh are not records, so there is nothing to collect here. They become
    // entities only in a search, and the grid as a whole is handed out by GetZGrid.
    if (m_pEntityDesc && m_pEntityDesc->GetTypeKey() == kMeshType)
        return 0;
    return CSheet::CollectEntities(entities, records);
}

// Carries the elevation of one node entity into the grid in memory. The file is not written here;
// the flag raised at the end is what makes SaveGridIfModified write it later.
bool CGridSheet::UpdateNode(const CEntity& entity)
{
    const CTableXchg* row = entity.GetTableXchg();
    if (!m_pZGrid || !row)
        return false;
    long rowNumber = -1, columnNumber = -1;
    // A read that returns less than 1 leaves the number at -1, which the test below refuses. A
    // node whose field really holds -1 is refused for the same reason.
    if (row->GetFieldData("Row Number", rowNumber) < 1)
        rowNumber = -1;
    if (row->GetFieldData("Column Number", columnNumber) < 1)
        columnNumber = -1;
    if (rowNumber == -1 || columnNumber == -1)
        return false;
    double value = 0.0;
    // There are three outcomes: above 0 the value is stored, -1 blanks the node, and any other
    // result, such as 0, leaves the grid alone and the method returns false.
    const int read = row->GetFieldData("Elevation", value);
    bool stored = false;
    if (read > 0)
        stored = m_pZGrid->SetValue(columnNumber, rowNumber, value);
    else if (read == -1)
        stored = m_pZGrid->SetBlank(columnNumber, rowNumber); // an elevation without value blanks the node
    if (stored)
        m_bGridModified = true;
    return stored;
}

// Splits the list by type: mesh nodes go into the grid one at a time, and everything else goes to
// the base in a single call. The result is the sum of both counts, and null entries are skipped.
int CGridSheet::UpdateEntities(CEntities* entities)
{
    if (!entities)
        return 0;
    CEntities nodes(0), others(0);
    for (CEntity* entity : *entities) {
        if (!entity)
            continue;
        if (entity->GetTypeID() == kMeshNodeType)
            nodes.AddTail(entity);
        else
            others.AddTail(entity);
    }
    int updated = 0;
    for (CEntity* node : nodes)
        if (UpdateNode(*node))
            ++updated;
    if (!others.IsEmpty())
        updated += CSheet::UpdateEntities(&others);
    // The refresh gets the whole node list, including nodes whose update was refused. It is left
    // out when the sheet has no layer document or the document has no display references.
    if (!nodes.IsEmpty())
        if (CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr)
            displays->UpdateEntitiesInSelection(&nodes, true);
    return updated;
}

bool CGridSheet::UpdateGridNode(CEntity* entity)
{
    if (!entity)
        return false;
    if (entity->GetTypeID() == kMeshNodeType) {
        UpdateNode(*entity);
        return true;
    }
    // The base updates lists, so a single entity is wrapped in one, and success means that exactly
    // one was updated.
    CEntities one(0);
    one.AddTail(entity);
    return CSheet::UpdateEntities(&one) == 1;
}

// CollectXYZField, MakeGridNodeEntity and FillIVGeometry all read nodes through this method, so
// they agree on which ones are blank. When it returns false, value keeps what the caller put in
// it.
bool CGridSheet::NodeValue(long column, long row, double& value) const
{
    if (!m_pZGrid || !m_pZGrid->IsSet(column, row))
        return false;
    const double stored = m_pZGrid->GetValue(column, row);
    // Blank markers stored as values (a largest float or double) are no values.
    if (std::fabs(stored) >= kNoValue || std::isnan(stored))
        return false;
    value = stored;
    return true;
}

long CGridSheet::CollectXYZField(CXYZPts& points, const char*)
{
    if (!m_pZGrid)
        return 0;
    long added = 0;
    // Rows and columns count from 1, and blank nodes are passed over: a grid of 3 rows and 4
    // columns with two blanks adds 10 points.
    for (long row = 1; row <= m_pZGrid->GetNumRows(); ++row)
        for (long column = 1; column <= m_pZGrid->GetNumCols(); ++column) {
            double value = 0.0;
            if (!NodeValue(column, row, value))
                continue;
            double x = 0.0, y = 0.0;
            m_pZGrid->ConvertGridToXY(column, row, x, y);
            points.Add(x, y, value);
            ++added;
        }
    return added;
}

CGridEntity* CGridSheet::GetZGrid()
{
    if (!m_pEntityDesc || m_pEntityDesc->GetTypeKey() != kMeshType || !m_pZGrid)
        return nullptr;
    auto entity = std::make_unique<CGridEntity>(*m_pEntityDesc);
    // The entity points at the sheet's own grid, not at a copy, so it must not be used once the
    // sheet is gone. SetZGrid accepts only an entity that carries this same pointer.
    entity->SetGridPtr(m_pZGrid.get());
    // In exclusive mode the entity goes out with its grid but without attributes, before any
    // record is touched.
    if (m_OpenMode == mpSheetExclusive)
        return entity.release();
    SetupFieldRoles();
    if (!m_pRecordset || !m_pFields)
        return nullptr;
    CMoShapeExt holder;
    if (!holder.Create(static_cast<short>(m_nShapeType), false))
        return nullptr;
    // An MFC exception thrown by the record calls has to be freed with Delete. The unique_ptr
    // destroys the partly filled entity on that path.
    try {
        m_pRecordset->MoveFirst();
        // A mesh not stored yet has no record: its entity starts without attributes, so that the
        // first grid of a layer can be stored through it.
        if (m_pRecordset->GetEOF())
            return entity.release();
        if (!MakeEntityFromRecord(holder, *m_pFields, entity.get()))
            return nullptr;
    } catch (CException* e) {
        e->Delete();
        return nullptr;
    }
    return entity.release();
}

bool CGridSheet::SetZGrid(CGridEntity* entity)
{
    // The last test relies on the order of the access modes: every mode that ranks below
    // mpSheetWrite is refused.
    if (!m_pEntityDesc || m_pEntityDesc->GetTypeKey() != kMeshType || !m_pZGrid || !entity ||
        entity->GetGridPtr() != m_pZGrid.get() || m_OpenMode < mpSheetWrite)
        return false;
    m_bRecordsChanged = 1;
    // The file is written before the outline record. When the write fails, the method leaves with
    // the record as it was and m_bGridModified unchanged.
    if (!m_pZGrid->Save(m_strDataFolder, GetGridFileName(), lscAll))
        return false;
    m_bGridModified = false;
    entity->InitFromZGrid();
    // The grid's outline record is rewritten when the entity came from it; a second record of
    // the same grid would answer every search twice.
    const long featureId = entity->GetFeatureId();
    // If the highest id is 1, an entity with feature id 1 is updated in place, while one with 0 or
    // 2 goes to AddEntity as a new record.
    if (featureId > 0 && featureId <= GetHighFeatureID()) {
        CEntities one(0);
        one.AddTail(entity);
        if (CSheet::UpdateEntities(&one) != 1)
            return false;
    } else if (AddEntity(entity) == 0) {
        return false;
    }
    return RecreateExtents() != 0;
}

CEntity* CGridSheet::MakeGridNodeEntity(const CEntityMgr& manager, const CEntityDesc& desc, long row, long column,
                                        double x, double y, long columns)
{
    const DWORD type = desc.GetTypeKey();
    // Two types can be made: mesh nodes, which need the grid for their value, and survey nodes,
    // which do not. Any other type gives null.
    if (!((type == kMeshNodeType && m_pZGrid) || type == kSurveyNodeType))
        return nullptr;
    CEntity* entity = manager.NewEntity(&desc);
    if (!entity)
        return nullptr;
    entity->AddNode(x, y, 0.0, 0);
    CTableXchg* fields = entity->GetTableXchg();
    // The same id goes into the "UniqueId" field and into the entity itself, so the two agree.
    const DWORD id = GridNodeID(row, column, columns);
    if (fields) {
        if (type == kMeshNodeType) {
            fields->SetFieldData("Row Number", row);
            fields->SetFieldData("Column Number", column);
            // A blank node gets an elevation marked as having no value. Storing the 0.0 that value
            // still holds would make it look like a real height.
            double value = 0.0;
            if (NodeValue(column, row, value))
                fields->SetFieldData("Elevation", value);
            else
                fields->SetFieldNonval("Elevation");
        } else {
            fields->SetFieldData("Crossline Number", row);
            fields->SetFieldData("Inline Number", column);
            CString survey;
            // The survey id is not among the arguments, so the sheet's records are collected and
            // the first one of the survey grid type supplies it. When there is none, an empty text
            // is stored.
            CEntities records(1);
            CSheet::CollectEntities(records, nullptr);
            for (CEntity* record : records)
                if (record->GetTypeID() == kSurveyGridType) {
                    record->GetAttrValue("SurveyId", survey);
                    break;
                }
            fields->SetFieldData("SurveyId", survey.GetString());
        }
        fields->SetFieldData("UniqueId", static_cast<long>(id));
    }
    entity->SetUniqueId(id);
    return entity;
}

// --- Searches ---------------------------------------------------------------------------------

bool CGridSheet::MakeIdentifyDesc()
{
    // Cleared first, so that a failure further down does not leave the description of an earlier
    // search in place.
    m_pIdentifyDesc.reset();
    if (!m_pEntityDesc)
        return false;
    const DWORD nodeType = m_pEntityDesc->GetTypeKey() == kMeshType ? kMeshNodeType : kSurveyNodeType;
    // Works on a copy because the sheet's own tip settings are written into it below; the
    // manager's description of the node type stays as it was.
    std::unique_ptr<CEntityDesc> copy(CEntityMgr(0).CopyEntityDesc(nodeType));
    if (!copy)
        return false;
    copy->SetMapTipStatus(m_pEntityDesc->IsMapTipOn());
    const CTableDesc* own = m_pEntityDesc->GetTableDesc();
    if (CTableDesc* table = copy->GetTableDesc(); table && own) {
        for (int i = 0; i < table->GetFieldCount(); ++i) {
            CFieldDesc* field = table->GetField(i);
            // Fields are paired by name. A node field that the sheet's table lacks keeps the tip
            // settings that came with the copy.
            const CFieldDesc* match = field ? own->GetField(field->GetName()) : nullptr;
            if (!match)
                continue;
            field->SetTipFlags(match->GetTipFlags());
            field->SetTipPrefix(match->GetTipPrefix());
            field->SetTipSuffix(match->GetTipSuffix());
        }
    }
    m_pIdentifyDesc = std::move(copy);
    return true;
}

bool CGridSheet::ReadGridDefinition(CMoRecordsetEx& records, CGridHelper& helper)
{
    if (m_nShapeType != 23)
        return false;
    CMoFields* fields = records.GetFieldsEx();
    if (!fields)
        return false;
    IDispatch* shape = nullptr;
    GetValue(*fields, "SHAPE", shape);
    if (!shape)
        return true; // a record without a shape keeps the defaults
    // This holder owns the shape's reference and releases it on every way out. The polygon below
    // is attached with FALSE, so that the same reference is not released twice.
    COleDispatchDriver holder(shape, TRUE);
    {
        CMoPolygon polygon(shape, FALSE);
        CMoParts parts(polygon.GetParts(), TRUE);
        if (!parts.m_lpDispatch || parts.GetCount() < 1)
            return false;
        CMoPoints first(parts.Item(COleVariant(0L)), TRUE);
        if (!first.m_lpDispatch || first.GetCount() < 1)
            return false;
        // The first point of the first part serves as the grid's origin, so the point order of the
        // stored outline matters: a ring that starts at another corner would shift every node.
        CMoPoint origin(first.Item(COleVariant(0L)), TRUE);
        helper.SetOrigin(origin.GetX(), origin.GetY());
    }
    // All the columns are checked before the first one is read, so a table that lacks one is
    // refused instead of mixing its numbers with defaults.
    for (const char* name : {"StartRow", "StartCol", "NumRows", "NumCols", "RowSpace", "ColSpace", "Rotation"})
        if (!HasField(*fields, name))
            return false;
    long startRow = 0, startCol = 0, rows = 0, columns = 0;
    double rowSpace = 0.0, colSpace = 0.0, rotation = 0.0;
    GetValue(*fields, "StartRow", startRow);
    GetValue(*fields, "StartCol", startCol);
    GetValue(*fields, "NumRows", rows);
    GetValue(*fields, "NumCols", columns);
    GetValue(*fields, "RowSpace", rowSpace);
    GetValue(*fields, "ColSpace", colSpace);
    GetValue(*fields, "Rotation", rotation);
    helper.SetStartRow(startRow);
    helper.SetStartCol(startCol);
    helper.SetNumRows(rows);
    helper.SetNumCols(columns);
    helper.SetRowSpace(rowSpace);
    helper.SetColSpace(colSpace);
    helper.SetRotation(rotation);
    return true;
}

// Needs m_pEntityDesc and m_pIdentifyDesc to be set, since neither is tested here; both callers
// see to that first. Each record supplies one grid definition, and only the nodes in a range
// around the search points are tested against the shape.
long CGridSheet::SearchNodes(CMoRecordsetEx& records, CEntities& found, tagDPNT2D* points, long count,
                             double distance, IDispatch* searchShape, bool inside)
{
    const bool mesh = m_pEntityDesc->GetTypeKey() == kMeshType;
    const short kind = inside ? 23 : SearchShapeKind(points, count);
    CEntityMgr manager(0);
    long taken = 0;
    bool collected = false; // a record-defined grid's records are in the result
    records.MoveFirst();
    while (!records.GetEOF()) {
        CGridHelper helper;
        // A record whose definition cannot be read ends the whole walk, and what was found before
        // it is still returned.
        if (!ReadGridDefinition(records, helper))
            break;
        // The distance search divides by the smaller spacing below, so a zero in either direction
        // stops it here. The inside search uses a fixed reach of 1 and needs no such test.
        if (!inside && (helper.GetRowSpace() == 0.0 || helper.GetColSpace() == 0.0))
            break;
        // The node range around the search points.
        double minColumn = DBL_MAX, maxColumn = -DBL_MAX, minRow = DBL_MAX, maxRow = -DBL_MAX;
        for (long i = 0; i < count; ++i) {
            double column = 0.0, row = 0.0;
            helper.ConvertXYToGrid(points[i].x, points[i].y, column, row);
            minColumn = std::min(minColumn, column);
            maxColumn = std::max(maxColumn, column);
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, row);
        }
        double reach = 1.0;
        if (!inside) {
            // The smaller spacing gives the larger number of nodes, which is enough in both
            // directions. With spacings 25 and 10 and a distance of 32, reach is floor(3.2) + 1 =
            // 4.
            const double spacing = std::min(std::fabs(helper.GetRowSpace()), std::fabs(helper.GetColSpace()));
            reach = std::floor(distance / spacing) + 1.0;
        }
        // A definition read from the table can put the search anywhere: positions that are not
        // numbers find nothing, and the others are held within what a grid can number.
        if (!std::isfinite(minRow + maxRow + minColumn + maxColumn + reach)) {
            records.MoveNext();
            continue;
        }
        // The cast drops the fraction, and widening by at least one node makes up for it: position
        // 4.7 becomes 4, and with a reach of 1 the range still ends at 5.
        const auto node = [](double position) {
            constexpr double kFarthest = 1e15;
            return static_cast<long>(std::clamp(position, -kFarthest, kFarthest));
        };
        const long widen = node(reach);
        // The range is cut to the nodes the grid has. With start row 1, 50 rows and a reach of 4,
        // a search at row position 49.3 asks for 45 to 53 and gets 45 to 50. A search well outside
        // the grid ends with first above last, and the loops do not run.
        const long firstRow = std::max(node(minRow) - widen, helper.GetStartRow());
        const long lastRow = std::min(node(maxRow) + widen, helper.GetStartRow() + helper.GetNumRows() - 1);
        const long firstColumn = std::max(node(minColumn) - widen, helper.GetStartCol());
        const long lastColumn = std::min(node(maxColumn) + widen, helper.GetStartCol() + helper.GetNumCols() - 1);

        bool recordDone = false;
        for (long row = firstRow; row <= lastRow && !recordDone; ++row) {
            for (long column = firstColumn; column <= lastColumn && !recordDone; ++column) {
                double x = 0.0, y = 0.0;
                helper.ConvertGridToXY(column, row, x, y);
                // Every node tested gets a map point of its own. If the point object cannot be
                // created, the search ends with what it has found so far.
                CMoPoint node;
                if (!node.CreateDispatch("MapObjects2.Point"))
                    return taken;
                node.SetXYZM(x, y, 0.0, 0.0);
                bool take = false;
                // The wrappers around searchShape are made with FALSE: they come and go once per
                // node and must not release the caller's reference.
                if (inside) {
                    take = CMoPolygon(searchShape, FALSE).IsPointIn(node.m_lpDispatch) != FALSE;
                } else if (kind == 21) {
                    take = CMoPoint(searchShape, FALSE).DistanceTo(node.m_lpDispatch) <= distance;
                } else if (kind == 22) {
                    take = CMoLine(searchShape, FALSE).DistanceTo(node.m_lpDispatch) <= distance;
                } else {
                    // A node within the ring is a hit whatever its distance, so containment is
                    // asked first and the distance matters only for nodes outside.
                    CMoPolygon polygon(searchShape, FALSE);
                    take = polygon.IsPointIn(node.m_lpDispatch) || polygon.DistanceTo(node.m_lpDispatch) <= distance;
                }
                if (!take)
                    continue;
                if (mesh) {
                    if (CEntity* entity =
                            MakeGridNodeEntity(manager, *m_pIdentifyDesc, row, column, x, y, helper.GetNumCols())) {
                        found.AddTail(entity);
                        ++taken;
                    }
                } else {
                    // A record-defined grid answers with its own records, the first naming the
                    // first node found; the records are collected once, however many of them
                    // hold a node near the search.
                    if (!collected) {
                        CEntities records2(0);
                        // Setting taken instead of adding to it loses nothing, because on a sheet
                        // that is no mesh this is the only place that changes it, and collected
                        // lets it run once.
                        taken = CSheet::CollectEntities(records2, nullptr);
                        if (CEntity* first = records2.GetAt(0)) {
                            if (CTableXchg* fields = first->GetTableXchg()) {
                                fields->SetFieldData("Crossline Number", row);
                                fields->SetFieldData("Inline Number", column);
                            }
                        }
                        for (CEntity* entity : records2)
                            found.AddTail(entity);
                        collected = true;
                    }
                    // Ends both node loops, since one hit is enough for a record of this kind; the
                    // walk then goes on to the next record.
                    recordDone = true;
                }
            }
        }
        records.MoveNext();
    }
    return taken;
}

long CGridSheet::SearchByDistance(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count,
                                  double distance, const char* expression)
{
    if (!m_pMapLayer || !m_pEntityDesc || !m_pEntityDesc->IsSearchOn() || !searchShape || !points || count < 1)
        return 0;
    LPDISPATCH result = m_pMapLayer->SearchByDistance(searchShape, distance, expression ? expression : "");
    if (!result)
        return 0;
    CMoRecordsetEx records(result);
    // MakeIdentifyDesc has to succeed before SearchNodes runs, which uses the description without
    // testing it.
    if (!records.GetFieldsEx() || !MakeIdentifyDesc())
        return 0;
    return SearchNodes(records, found, points, count, distance, searchShape, false);
}

long CGridSheet::SearchShape(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, short,
                             const char* expression)
{
    if (!m_pMapLayer || !m_pEntityDesc || !m_pEntityDesc->IsSearchOn() || !searchShape || !points)
        return 0;
    // Only a closed ring is searched: at least three points, the last exactly equal to the first.
    // An open outline finds nothing and is not closed here.
    if (count < 3 || points[0].x != points[count - 1].x || points[0].y != points[count - 1].y)
        return 0;
    LPDISPATCH result = m_pMapLayer->SearchShape(searchShape, 6, expression ? expression : "");
    if (!result)
        return 0;
    CMoRecordsetEx records(result);
    records.GetCount();
    if (!records.GetFieldsEx() || !MakeIdentifyDesc())
        return 0;
    return SearchNodes(records, found, points, count, 0.0, searchShape, true);
}

// --- Drawing, extents and coordinates ---------------------------------------------------------------

int CGridSheet::SetupRenderers(const CTCoordSys* const display)
{
    if (!m_pMapLayer)
        return 0;
    m_Renderers.clear();
    CMoGroupRendererEx group(m_pGroupRenderer, FALSE);
    // Member 0 is removed as many times as there were members, because the rest move up after each
    // removal.
    for (short count = group.GetCount(); count > 0; --count)
        group.Remove(0);

    const int descCount = m_pEntityDesc ? m_pEntityDesc->GetRenderDescCount() : 0;
    for (int i = 0; i < descCount; ++i) {
        const CSymbolDesc* desc = m_pEntityDesc->GetRenderDesc(i);
        // Only enabled grid symbols get a renderer here; a description of any other type is passed
        // over.
        if (!desc || !desc->IsEnabled() || m_pEntityDesc->GetRenderDescType(i) != mpRenderGrid)
            continue;
        auto renderer = std::make_unique<CGridRenderer>();
        // A plain pointer to the sheet's grid, null on a sheet without one, so the renderer must
        // not outlive the grid.
        renderer->m_pGrid = m_pZGrid.get();
        // Setup may add members to the group before it fails; this count marks where the removal
        // below has to stop.
        const short membersBefore = group.GetCount();
        BOOL result = FALSE;
        // A failure is reported to the user and costs only this one renderer: result turns FALSE
        // and the loop goes on with the next description.
        try {
            CString folder = m_strDataFolder;
            result = renderer->Setup(desc, m_pEntityDesc, m_pRecordset.get(), folder, m_SheetType, &group,
                                     m_pCoordSys.get(), display);
            ExtendedRendererSetup(desc, m_pEntityDesc, renderer->GetRenderType(), display);
        } catch (CException* e) {
            e->ReportError(MB_ICONEXCLAMATION);
            e->Delete();
            result = FALSE;
        } catch (const _com_error& e) {
            CString text;
            text.Format("Com Error: %x\n%s", static_cast<unsigned>(e.Error()), e.ErrorMessage());
            SafeMessageBox(text, "Renderer Setup", MB_OK | MB_ICONEXCLAMATION);
            result = FALSE;
        }
        if (!result || !renderer->GetInterface()) {
            // Nothing of a renderer that is dropped stays in the group.
            for (short count = group.GetCount(); count > membersBefore; --count)
                group.Remove(static_cast<short>(count - 1));
            continue;
        }
        m_Renderers.push_back(std::move(renderer));
    }
    m_pMapLayer->SetRenderer(m_pGroupRenderer);
    return 1;
}

long CGridSheet::RecreateExtents()
{
    if (!m_pEntityDesc || m_pEntityDesc->GetTypeKey() != kMeshType || !m_pZGrid)
        return CSheet::RecreateExtents();
    double left = 0, bottom = 0, right = 0, top = 0, minimum = 0, maximum = 0;
    // Both questions are asked before the old extents are emptied, so a grid that cannot answer
    // returns 0 and leaves them as they were.
    if (m_pZGrid->GetExtents(left, bottom, right, top) != 1 || m_pZGrid->GetExtremeValues(minimum, maximum) != 1)
        return 0;
    EmptyExtents();
    // Two opposite corners span the whole box. Extents from (0,0) to (100,50) with values from -3
    // to 12 give the corners (0,0,-3) and (100,50,12).
    UpdateBounds(XYZPt{left, bottom, minimum}, m_MinPt, m_MaxPt);
    UpdateBounds(XYZPt{right, top, maximum}, m_MinPt, m_MaxPt);
    return 1;
}

unsigned long CGridSheet::UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg* dialog)
{
    const unsigned long base = CSheet::UpdateCoords(newSys, dialog);
    // Here 0 means success; any other result goes back to the caller before the grid is touched.
    if (base != 0)
        return base;
    if (m_pEntityDesc && m_pEntityDesc->GetTypeKey() == kMeshType && m_pZGrid) {
        if (!newSys || m_pZGrid->UpdateCoords(*newSys) != 1 ||
            !m_pZGrid->Save(m_strDataFolder, GetGridFileName(), lscAll))
            return cobrant::kFailure;
        m_bGridModified = false;
        double minimum = 0.0, maximum = 0.0;
        // Asked after the conversion, so the z range takes in the values of the converted grid.
        if (m_pZGrid->GetExtremeValues(minimum, maximum) == 1) {
            UpdateMinMax(minimum, m_MinPt.z, m_MaxPt.z);
            UpdateMinMax(maximum, m_MinPt.z, m_MaxPt.z);
        }
    }
    return base;
}

// --- 3D render data ---------------------------------------------------------------------------------

void CGridSheet::DetermineIVGeometryType(SIVRenderData* data)
{
    if (!m_pEntityDesc || !data)
        return;
    switch (m_pEntityDesc->GetGeometryType()) {
    case 2:
    case 3:
        data->geometryType = 0;
        // The result depends on vertexCount: a coloured area becomes geometry 5 only while no
        // vertices are filled in, and stays 0 afterwards.
        if (m_pEntityDesc->GetTypeKey() == kColouredAreaType && data->vertexCount == 0) {
            data->geometryType = 5;
            data->flatFlag = 1;
            ResetIVSpectrum();
        }
        break;
    case 6: {
        data->geometryType = 4;
        const CSymbolDesc* grid = m_pEntityDesc->GetRenderDescCount() > 0 ? m_pEntityDesc->GetRenderDesc(mpRenderGrid)
                                                                           : nullptr;
        if (grid && grid->IsEnabled() && grid->GetSpectrumFlag() && grid->UsesSpectrum())
            ResetIVSpectrum();
        break;
    }
    default:
        data->geometryType = 0;
        break;
    }
}

void CGridSheet::FillIVSymbolData(SIVRenderData* data)
{
    if (!m_pEntityDesc || !data)
        return;
    for (int i = 0; i < m_pEntityDesc->GetRenderDescCount(); ++i) {
        const CSymbolDesc* desc = m_pEntityDesc->GetRenderDesc(i);
        // The default symbol is let through even when disabled, because it supplies the single
        // colour used when there is no spectrum.
        if (!desc || (!desc->IsEnabled() && desc->GetType() != mpRenderDefault))
            continue;
        switch (desc->GetType()) {
        case mpRenderDefault: {
            if (!HasIVSpectrum(true)) {
                // The single colour comes from the line of the default symbol, or is made from
                // colour value 0 when the symbol or its line is missing.
                const CEntitySymDesc* symbol = static_cast<const CRenderDefault*>(desc)->GetDefaultSymbol();
                const CLineDesc* line = symbol ? symbol->GetLineDesc() : nullptr;
                SetOneColor(data, CSpectrum::ToRGBA(line ? line->GetColor() : 0));
            }
            if (desc->GetSpectrumFlag() && HasIVSpectrum()) {
                DropColors(data);
                AppendIVSpectrum(*desc);
            }
            break;
        }
        case mpRenderSpectrum:
        case mpRenderGrid:
            if (desc->GetType() == mpRenderGrid && !desc->UsesSpectrum())
                break;
            if (HasIVSpectrum()) {
                // Colours set earlier in the loop are dropped before the spectrum is added, so the
                // spectrum takes the place of the single colour.
                DropColors(data);
                AppendIVSpectrum(*desc);
            }
            break;
        default:
            break;
        }
    }
}

void CGridSheet::FillIVGeometry(SIVRenderData* data, CMoRecordsetEx*)
{
    if (!m_pZGrid || !data)
        return;
    const long rows = m_pZGrid->GetNumRows(), columns = m_pZGrid->GetNumCols();
    double left = 0, bottom = 0, right = 0, top = 0;
    m_pZGrid->GetExtents(left, bottom, right, top);
    data->bounds[0] = left;
    data->bounds[1] = bottom;
    data->bounds[2] = right;
    data->bounds[3] = top;
    data->columnCount = static_cast<int32_t>(columns);
    data->rowCount = static_cast<int32_t>(rows);
    data->vertexCount = static_cast<int32_t>(rows * columns);
    // The earlier array is freed and replaced, so vertices must be null or come from new[] when
    // this is called.
    delete[] data->vertices;
    // Each node takes three floats: 3 rows of 4 columns make 12 vertices and 36 floats.
    data->vertices = new float[static_cast<size_t>(rows * columns) * 3];
    float* out = data->vertices;
    // Nodes are written row by row, so a node's place in the array follows from its numbers: with
    // 4 columns, row 3, column 2 is vertex 2 * 4 + 1 = 9 and starts at float 27.
    for (long row = 1; row <= rows; ++row)
        for (long column = 1; column <= columns; ++column) {
            double x = 0.0, y = 0.0, value = 0.0;
            m_pZGrid->ConvertGridToXY(column, row, x, y);
            *out++ = static_cast<float>(x);
            *out++ = static_cast<float>(y);
            // A blank node still writes its three floats, with the blank mark as z. Leaving it out
            // would shift every later vertex away from its row and column.
            if (NodeValue(column, row, value)) {
                *out++ = static_cast<float>(value);
            } else {
                *out++ = data->blank;
                data->missingValues = 1;
            }
        }
}

// Conversions between a plain sheet's records and entities: attribute rows both ways, an
// entity's nodes into a map-object shape and back, whole entities made from records with their
// shared ids, and the posted numbers of a post.
#include "sheets/Sheet.h"

#include "formats/GeoCode.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/MapEntityIDs.h"
#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDataObjects.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoShapeObjects.h"
#include "platform/mapobjects/Recordset.h"
#include "formats/FaultKindValue.h"
#include "sheets/FieldExchangePlan.h"
#include "sheets/MoBounds.h"
#include "sheets/MoFieldAccess.h"
#include "sheets/MoPointsExt.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/sorvik/StrToNum.h"
#include "siblings/trelloc/XYZPts.h"

#include <optional>
#include <vector>

namespace {

// Nodes of this entity type have their shape measure computed by FaultNodeMeasure, and
// ShapeToNodes decodes it back into the two fields named below.
constexpr DWORD kFaultPolygons = MakeEntityTypeKey(2300, 100);
// ShapeToNodes closes long rings of this type in its own way, by moving a vertex instead of adding
// one.
constexpr DWORD kPostedTexts = MakeEntityTypeKey(0, 402);

// Node fields of faults whose kind and influence travel in the measure value.
constexpr const char* kFaultInfluence = "Fault Influence";
constexpr const char* kDisplacement = "Displacement (U,D,X,T)";


// A node's number in a field of its row; fallback when the node has no row, no such field or no value.
double NodeNumber(const CNode& node, const char* field, double fallback)
{
    // GetFieldData reports a value by a positive result. On any other result the fallback itself
    // is returned, so whatever a failed read left in the local variable cannot leak out.
    const CTableXchg* row = node.GetTableXchg();
    double value = fallback;
    if (!row || !field || !*field || row->GetFieldData(field, value) <= 0)
        return fallback;
    return value;
}

// Holds a shape in a wrapper for the length of a scope and lets go of it without releasing it.
class AttachedShape
{
public:
    // The wrapper belongs to the caller and has to outlive this guard, which keeps only a
    // reference to it. Check IsAttached before using the wrapper, as the attach can fail.
    AttachedShape(CMoShapeExt& wrapper, IDispatch* shape) : m_wrapper(wrapper)
    {
        m_attached = wrapper.Attach(shape, FALSE) != FALSE;
    }
    // The shape's reference belongs to someone else, for records the holder in
    // MakeEntityFromRecord. Detaching leaves that count alone and keeps the reusable wrapper from
    // pointing at a shape that its owner is about to release. A failed attach leaves nothing to
    // undo.
    ~AttachedShape()
    {
        if (m_attached && m_wrapper.GetWrapper())
            (void)m_wrapper.GetWrapper()->DetachDispatch();
    }
    AttachedShape(const AttachedShape&) = delete;
    AttachedShape& operator=(const AttachedShape&) = delete;
    bool IsAttached() const { return m_attached; }

private:
    CMoShapeExt& m_wrapper;
    bool m_attached = false;
};

} // namespace

// --- Attribute rows ---------------------------------------------------------------------------

bool FieldExchangePlan::Fits(const CMoFields& collection, const CTableDesc* objectTable, const CTableXchg& row) const
{
    // Comparing the collection by address is enough because the plan holds a reference on it:
    // while the plan lives, no other collection can turn up at the same address.
    if (collection.m_lpDispatch != fields || objectTable != table || static_cast<size_t>(row.GetFieldCount()) != entries.size())
        return false;
    // Fields are compared position by position, since the plan's entries are later used by the
    // row's index. A row with the same fields in another order therefore does not fit and gets a
    // new plan.
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const int index = static_cast<int>(i);
        if (row.GetFieldType(index) != entry.type || row.GetFieldName(index, 0) != entry.name ||
            row.GetFieldName(index, 1) != entry.longName)
            return false;
    }
    return true;
}

// A nonzero toRecord writes the row into the current record; 0 reads the record into the row. Row
// fields with no matching column in the record are passed over in both directions, and a null row
// makes the call do nothing.
void CSheet::ExchangeFields(CMoFields& fields, CTableXchg* row, int toRecord)
{
    if (!row)
        return;
    const CTableDesc* table = m_pEntityDesc ? m_pEntityDesc->GetTableDesc() : nullptr;
    // The record's fields are found by name once for rows of one layout, not for every record.
    // A plan is kept only for the sheet's own record set, which the sheet closes with it;
    // another collection gets one for this call.
    const CMoFields* own = m_pRecordset ? m_pRecordset->GetTakenFields() : nullptr;
    const bool ownFields = fields.m_lpDispatch &&
                           ((own && own->m_lpDispatch == fields.m_lpDispatch) ||
                            (m_pFields && m_pFields->m_lpDispatch == fields.m_lpDispatch));
    std::unique_ptr<FieldExchangePlan> callPlan;
    // A reference to either the member or the local pointer lets the code below treat both alike.
    // A plan built for a foreign collection ends with this call, while one for the sheet's own
    // fields stays for the next record.
    std::unique_ptr<FieldExchangePlan>& kept = ownFields ? m_pFieldPlan : callPlan;
    if (!kept || !kept->Fits(fields, table, *row)) {
        auto plan = std::make_unique<FieldExchangePlan>();
        plan->fields = fields.m_lpDispatch;
        // This reference is what keeps the address comparison in Fits meaningful for as long as
        // the plan is kept.
        if (plan->fields)
            plan->fields->AddRef();
        plan->table = table;
        // The result can be null. Writing then goes through the field objects in the loop below
        // instead of WriteFieldsDirect.
        plan->engine = mo::RecordsetBehind(plan->fields);
        plan->entries.resize(static_cast<size_t>(row->GetFieldCount()));
        for (int i = 0; i < row->GetFieldCount(); ++i) {
            FieldExchangePlan::Entry& entry = plan->entries[static_cast<size_t>(i)];
            entry.name = row->GetFieldName(i, 0);
            entry.longName = row->GetFieldName(i, 1);
            entry.type = row->GetFieldType(i);
            // The record's column: the object table's column of the row's field, else the row's own.
            if (table)
                if (const CFieldDesc* field = table->GetField(entry.longName))
                    entry.column = field->GetName(0);
            if (entry.column.IsEmpty())
                entry.column = entry.name;
            if (!entry.column.IsEmpty())
                if (LPDISPATCH found = FindField(fields, entry.column)) {
                    // An entry whose column is not found keeps a null field, and that null is the
                    // mark by which both this method and WriteFieldsDirect skip it.
                    entry.field = std::make_unique<CMoField>(found);
                    if (plan->engine)
                        entry.engineIndex = plan->engine->FieldIndex(entry.column.GetString());
                }
        }
        // The plan is stored only once it is complete. If a lookup above throws, the earlier plan
        // stays in place, and Fits turns it down again at the next call.
        kept = std::move(plan);
    }
    // The direct way is for writing only; reading goes through the field objects even when the
    // engine is known.
    if (toRecord && kept->engine) {
        WriteFieldsDirect(*kept, fields, *row);
        return;
    }
    // Entry i belongs to row field i: either Fits has just confirmed it or the plan was built from
    // this very row.
    for (int i = 0; i < row->GetFieldCount(); ++i) {
        FieldExchangePlan::Entry& entry = kept->entries[static_cast<size_t>(i)];
        if (!entry.field)
            continue;
        const CString& name = entry.column;
        CMoField& field = *entry.field;

        switch (row->GetFieldType(i)) {
        case mpFieldLong:
            if (toRecord) {
                // The result of the read is not tested here, so the starting value matters: it is
                // what goes to the record if the row puts nothing into it. For numbers that is the
                // missing number, not 0.
                long value = ENTIVEL_UNSET_LONG;
                row->GetFieldData(i, value);
                ::SetValue(field, value);
            } else {
                long value = 0;
                ::GetValue(field, value);
                row->SetFieldData(i, value);
            }
            break;
        case mpFieldDouble:
            if (toRecord) {
                double value = ENTIVEL_UNSET_DOUBLE;
                row->GetFieldData(i, value);
                ::SetValue(field, value);
            } else {
                double value = 0.0;
                ::GetValue(field, value);
                row->SetFieldData(i, value);
            }
            break;
        case mpFieldDate:
            if (toRecord) {
                double value = 0.0;
                // A row without a date writes a default COleDateTime, whose day number is 0, and
                // the reading branch turns that 0 back into "no value". A real date travels as its
                // day number: 2.5 is noon on 1 January 1900.
                const COleDateTime date = row->GetFieldData(i, value) > 0 ? COleDateTime(value) : COleDateTime();
                SetDateValue(fields, name, date);
            } else {
                COleDateTime date;
                GetDateValue(fields, name, date);
                // The zero date is how tables store "no date".
                if (date.GetStatus() == COleDateTime::valid && date.m_dt != 0.0)
                    row->SetFieldData(i, static_cast<double>(date.m_dt));
                else
                    row->SetFieldNonval(i);
            }
            break;
        case mpFieldString:
            if (toRecord) {
                CString value;
                row->GetFieldData(i, value);
                ::SetValue(field, static_cast<const char*>(value));
            } else {
                CString value;
                ::GetValue(field, value);
                row->SetFieldData(i, static_cast<const char*>(value));
            }
            break;
        case mpFieldBoolean:
            if (toRecord) {
                bool value = false;
                if (row->GetFieldData(i, value) > 0) {
                    ::SetValue(field, value);
                } else {
                    // No value: the field stays blank, as the append writer leaves it.
                    VARIANT none;
                    VariantInit(&none);
                    none.vt = VT_NULL;
                    ::SetValue(field, none);
                }
            } else {
                // A blank field has no value, and keeps none when the row is written back.
                VARIANT stored;
                VariantInit(&stored);
                ::GetValue(field, stored);
                // The raw VARIANT is looked at first because a plain bool could not tell a blank
                // field from a stored false. Only when something is stored is the field read a
                // second time, as a bool.
                if (stored.vt == VT_EMPTY || stored.vt == VT_NULL) {
                    row->SetFieldNonval(i);
                } else {
                    bool value = false;
                    ::GetValue(field, value);
                    row->SetFieldData(i, value);
                }
                // Frees whatever the first read put into the VARIANT, in the blank case as well as
                // the other.
                VariantClear(&stored);
            }
            break;
        default:
            break;
        }
    }
}

namespace {

// Whether a text holds nothing but ASCII characters, which reach the engine unchanged
// whichever way they go.
bool IsAscii(const CString& text)
{
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and would
    // pass the comparison as if it were ASCII. An empty text counts as ASCII.
    for (const char* p = text.GetString(); *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

} // namespace

// Needs a plan with an engine and with entries that match the row. ExchangeFields makes sure of
// both before it calls; neither is checked again here.
void CSheet::WriteFieldsDirect(FieldExchangePlan& plan, CMoFields& fields, const CTableXchg& row)
{
    // The values are the ones the field objects would hand the engine for the same VARIANTs;
    // dates, and texts that a VARIANT would carry in another form, still go through them.
    mo::Recordset& engine = *plan.engine;
    for (int i = 0; i < row.GetFieldCount(); ++i) {
        FieldExchangePlan::Entry& entry = plan.entries[static_cast<size_t>(i)];
        if (!entry.field)
            continue;
        const int type = row.GetFieldType(i);
        mo::Value value;
        // While this stays true, the engine call at the end of the loop does the writing. A case
        // that has already written through a field object, or a type that is not handled, sets it
        // to false so that nothing is written there.
        bool direct = entry.engineIndex >= 0;
        switch (type) {
        case mpFieldLong: {
            long number = ENTIVEL_UNSET_LONG;
            row.GetFieldData(i, number);
            // The engine's value has a fixed 32-bit integer type, so the number is narrowed
            // explicitly after StoredNumber has dealt with it.
            value = static_cast<std::int32_t>(static_cast<LONG>(StoredNumber(number)));
            break;
        }
        case mpFieldDouble: {
            double number = ENTIVEL_UNSET_DOUBLE;
            row.GetFieldData(i, number);
            value = StoredNumber(number);
            break;
        }
        case mpFieldString: {
            CString text;
            row.GetFieldData(i, text);
            // "Well 7" goes straight to the engine; a text with an accented letter takes the field
            // object's way, which then also has to switch off the direct write.
            if (direct && IsAscii(text)) {
                value = std::string(text.GetString());
            } else {
                ::SetValue(*entry.field, static_cast<const char*>(text));
                direct = false;
            }
            break;
        }
        case mpFieldBoolean: {
            bool flag = false;
            if (row.GetFieldData(i, flag) > 0)
                value = flag;   // no value leaves the field blank, as the append writer does
            break;
        }
        case mpFieldDate: {
            double day = 0.0;
            const COleDateTime date = row.GetFieldData(i, day) > 0 ? COleDateTime(day) : COleDateTime();
            // The same zero-date convention as in ExchangeFields applies: a row without a value
            // stores day 0.
            SetDateValue(fields, entry.column, date);
            direct = false;
            break;
        }
        default:
            direct = false;
            break;
        }
        if (direct)
            mo::CallAsMember("Field", [&] { engine.SetValue(entry.engineIndex, value); });
    }
}

void CSheet::GetDateValue(CMoFields& fields, const char* field, COleDateTime& value)
{
    ::GetValue(fields, field, value);
}

void CSheet::SetDateValue(CMoFields& fields, const char* field, const COleDateTime& value)
{
    ::SetValue(fields, field, value);
}

// --- Shapes from entities ---------------------------------------------------------------------

long CSheet::ShapeTypeOfGeometry(int geometry)
{
    // Several geometries share one shape type: 3 gives a line and 7 a polygon. An unlisted one,
    // such as 9, gives 0.
    switch (geometry) {
    case 0: return GeoCode::kPoint;
    case 1: case 3: case 4: return GeoCode::kLine;
    case 2: case 5: case 6: case 7: case 8: return GeoCode::kPolygon;
    default: return 0;
    }
}

// The caller owns the returned shape; null means that none could be made. Besides building it, the
// call widens the sheet's bounds and, for polygons, writes "IsPartial" into the entity's row, so
// the entity is not left untouched.
std::unique_ptr<CMoShapeExt> CSheet::MakeMOShape(CEntity* entity)
{
    if (!entity)
        return nullptr;
    const short type = static_cast<short>(ShapeTypeOfGeometry(entity->GetGeometryType()));
    auto shape = std::make_unique<CMoShapeExt>();
    // A point's object is made below with its coordinates.
    if (!CreateMOShape(*shape, type, type == GeoCode::kPoint ? 0 : 1))
        return nullptr;
    const bool fault = entity->GetTypeKey() == kFaultPolygons;

    if (type == GeoCode::kPoint) {
        const CNode* node = entity->GetNode(0, 0);
        if (!node) {
            ReleaseMOShape(*shape, type);
            return nullptr;
        }
        const double x = node->GetX(), y = node->GetY();
        // Without Z in the sheet, the bounds are handed the missing number as height while the
        // point itself gets 0.0. This keeps the filler 0 from being reported to the bounds as a
        // real height.
        const double z = m_bHasZ ? node->GetZ() : ENTIVEL_UNSET_DOUBLE;
        UpdateBounds(XYZPt{x, y, z}, m_MinPt, m_MaxPt);
        const double m = m_bHasMeasure ? NodeNumber(*node, m_strMeasureField, 0.0) : 0.0;
        // The same point a Point object takes from SetXYZM, without a call through it.
        IDispatch* point =
            mo::NewShapeObject(std::make_shared<mo::Shape>(mo::Shape::MakePoint(x, y, m_bHasZ ? z : 0.0, m)));
        // The new point comes with a reference of its own. Until the wrapper takes it over, each
        // way out has to release it by hand.
        if (!point || !shape->GetWrapper()) {
            if (point)
                point->Release();
            ReleaseMOShape(*shape, type);
            return nullptr;
        }
        // TRUE hands the reference to the wrapper, which from here on releases the point, so there
        // must be no Release after this line.
        shape->GetWrapper()->AttachDispatch(point, TRUE);
        return shape;
    }

    // Lines and polygons keep their Parts at the same member.
    CMoLine figure(shape->GetDispatch(), FALSE);
    CMoParts parts(figure.GetParts(), TRUE);
    bool open = false;
    for (int p = 0; p < entity->PartCount(); ++p) {
        CMoPoints points;
        if (!points.CreateDispatch("MapObjects2.Points")) {
            ReleaseMOShape(*shape, type);
            return nullptr;
        }
        // Counts the nodes to be stored, which can be one fewer than the entity has. A ring A B C
        // D A has 5 nodes, stores 4 and is closed; A B C D stores all 4 and is marked open.
        int n = entity->NodeCount(p);
        if (type == GeoCode::kPolygon && n >= 2) {
            // Stored rings do not repeat their first vertex.
            const CNode* first = entity->GetNode(0, p);
            const CNode* last = entity->GetNode(n - 1, p);
            if (first && last && first->IsCoincident(*last))
                --n;
            else
                open = true;
        }
        // The flag comes from the first part alone, in step with ShapeToNodes, which restores a
        // closing vertex only on part 0.
        if (p == 0 && type == GeoCode::kPolygon)
            if (CTableXchg* row = entity->GetTableXchg())
                row->SetFieldData("IsPartial", open);

        bool havePrevious = false;
        double px = 0, py = 0, pz = 0;
        for (int k = 0; k < n; ++k) {
            const CNode* node = entity->GetNode(k, p);
            if (!node)
                continue;
            const double x = node->GetX(), y = node->GetY(), z = m_bHasZ ? node->GetZ() : 0.0;
            // Only exact repeats of the preceding node are dropped: (1,1) (1,1) (2,1) (1,1) keeps
            // three points. Without Z every z is 0.0 here, so x and y decide. The measure is not
            // compared, so a run keeps that of its first node.
            const bool repeated = havePrevious && x == px && y == py && z == pz;
            px = x;
            py = y;
            pz = z;
            havePrevious = true;
            if (repeated)
                continue;
            CMoPoint point;
            if (!point.CreateDispatch("MapObjects2.Point"))
                continue;
            UpdateBounds(XYZPt{x, y, m_bHasZ ? z : ENTIVEL_UNSET_DOUBLE}, m_MinPt, m_MaxPt);
            // Fault polygons get their packed measure whether or not the sheet has a measure
            // field; other entities get one only if it has, with 0.0 for nodes that lack a value.
            double m = 0.0;
            if (fault)
                m = FaultNodeMeasure(*node);
            else if (m_bHasMeasure)
                m = NodeNumber(*node, m_strMeasureField, 0.0);
            point.SetXYZM(x, y, z, m);
            points.Add(point.m_lpDispatch);
        }
        // The part is added even if it received no points, so the parts of the shape keep the
        // numbering of the entity's parts.
        parts.Add(points.m_lpDispatch);
    }
    return shape;
}

// Builds a one-part shape from coordinates instead of the entity's nodes; the entity supplies the
// geometry type and takes the "IsPartial" flag. The values may be null, but if given and the sheet
// has measures they must hold one number for each of the count points.
std::unique_ptr<CMoShapeExt> CSheet::MakeMOShapeXYZ(CEntity* entity, const XYZPt* points, long count,
                                                    const double* values)
{
    if (!entity || !points || count < 1)
        return nullptr;
    const short type = static_cast<short>(ShapeTypeOfGeometry(entity->GetGeometryType()));
    auto shape = std::make_unique<CMoShapeExt>();
    if (!CreateMOShape(*shape, type, 1))
        return nullptr;
    const bool useMeasure = m_bHasMeasure && values;

    if (type == GeoCode::kPoint) {
        const XYZPt& p = points[0];
        UpdateBounds(XYZPt{p.x, p.y, m_bHasZ ? p.z : ENTIVEL_UNSET_DOUBLE}, m_MinPt, m_MaxPt);
        // Here the point object already exists, because CreateMOShape was asked for it with 1, so
        // its coordinates are set in place through a borrowed driver. MakeMOShape passes 0 for
        // points and attaches its own.
        CMoPoint point(shape->GetDispatch(), FALSE);
        point.SetXYZM(p.x, p.y, m_bHasZ ? p.z : 0.0, useMeasure ? values[0] : 0.0);
        return shape;
    }

    long n = count;
    if (type == GeoCode::kPolygon && count > 1) {
        // Only x and y reach the comparison, so a ring whose ends differ just in height still
        // counts as closed and loses its last point.
        const bool closed = CNode(points[0].x, points[0].y).IsCoincident(CNode(points[count - 1].x, points[count - 1].y));
        if (closed)
            --n;
        if (CTableXchg* row = entity->GetTableXchg())
            row->SetFieldData("IsPartial", !closed);
    }
    CMoLine figure(shape->GetDispatch(), FALSE);
    CMoParts parts(figure.GetParts(), TRUE);
    CMoPoints part;
    if (!part.CreateDispatch("MapObjects2.Points")) {
        ReleaseMOShape(*shape, type);
        return nullptr;
    }
    for (long i = 0; i < n; ++i) {
        const XYZPt& p = points[i];
        const double z = m_bHasZ ? p.z : 0.0;
        // Comparing with the neighbour in the input is enough even when that one was dropped too,
        // since exact equality carries along a run. Three equal points in a row leave the first,
        // with its measure.
        if (i > 0 && p.x == points[i - 1].x && p.y == points[i - 1].y && (!m_bHasZ || p.z == points[i - 1].z))
            continue;
        CMoPoint point;
        if (!point.CreateDispatch("MapObjects2.Point"))
            continue;
        UpdateBounds(XYZPt{p.x, p.y, m_bHasZ ? p.z : ENTIVEL_UNSET_DOUBLE}, m_MinPt, m_MaxPt);
        point.SetXYZM(p.x, p.y, z, useMeasure ? values[i] : 0.0);
        part.Add(point.m_lpDispatch);
    }
    parts.Add(part.m_lpDispatch);
    return shape;
}

// --- Entities from shapes ---------------------------------------------------------------------

long CSheet::ShapeToNodes(CMoShapeExt& shape, CEntity* entity, double zValue)
{
    // Returns the number of nodes added, a restored closing vertex included: a closed ring stored
    // with 4 vertices gives 5. MakeEntityFromShape takes 0 as failure.
    if (!entity || !shape.GetDispatch())
        return 0;
    const int type = shape.GetType();
    const bool fault = entity->GetTypeKey() == kFaultPolygons;
    const CString zName = m_pEntityDesc ? m_pEntityDesc->GetZName(1) : CString();

    // Fills one node and its row. Height comes from the shape when the sheet has Z, otherwise from
    // zValue when the Z type is 1; in other cases the node's height is left alone.
    auto fill = [&](CNode& node, double x, double y, double z, double m, bool decodeFault) {
        node.SetX(x);
        node.SetY(y);
        CTableXchg* row = node.GetTableXchg();
        if (m_bHasZ) {
            node.SetZ(z);
            // The node keeps the "no Z" number as it is, but the table has its own missing number,
            // so the value is translated on its way into the row.
            if (row && !zName.IsEmpty())
                row->SetFieldData(zName, z == ENTIVEL_NO_Z ? ENTIVEL_UNSET_DOUBLE : z);
        } else if (m_nZType == 1) {
            node.SetZ(zValue);
        }
        if (!row)
            return;
        // The fault test comes before the measure test, so the packed number of a fault is split
        // into its two fields and does not land in the measure field.
        if (decodeFault) {
            CString kind;
            double influence = 0.0;
            DecodeKindValue(m, kind, influence);
            row->SetFieldData(kFaultInfluence, influence);
            row->SetFieldData(kDisplacement, static_cast<const char*>(kind));
        } else if (m_bHasMeasure && !m_strMeasureField.IsEmpty()) {
            row->SetFieldData(m_strMeasureField, m);
        }
    };

    if (type == GeoCode::kPoint) {
        CMoPoint point(shape.GetDispatch(), FALSE);
        double x = 0, y = 0, z = 0, m = 0;
        point.GetXYZM(&x, &y, &z, &m);
        CNode* node = entity->AddNode(0);
        if (!node)
            return 0;
        fill(*node, x, y, z, m, false);
        return 1;
    }
    if (type != GeoCode::kLine && type != GeoCode::kPolygon)
        return 0;

    const bool polygon = type == GeoCode::kPolygon;
    // A polygon without a row stays partial and is not closed. With a row, a missing "IsPartial"
    // counts as false, so its ring is closed. The flag must already be in the row when this runs,
    // which is why MakeEntityFromShape exchanges the fields first.
    bool partial = true;
    if (polygon)
        if (const CTableXchg* row = entity->GetTableXchg()) {
            bool stored = false;
            partial = row->GetFieldData("IsPartial", stored) > 0 && stored;
        }

    CMoLine figure(shape.GetDispatch(), FALSE);
    CMoParts parts(figure.GetParts(), TRUE);
    long partCount = parts.m_lpDispatch ? parts.GetCount() : 0;
    // An entity that cannot hold several parts takes the first one only; the others are left
    // unread.
    if (partCount > 1 && !entity->SupportsMultiPart())
        partCount = 1;
    long added = 0;
    std::optional<CNode> firstNode;
    for (long p = 0; p < partCount; ++p) {
        CMoPointsExt points;
        points.Attach(parts.Item(COleVariant(p)));
        const long n = points.GetCount();
        const int part = static_cast<int>(p);
        entity->PreAllocateNodes(static_cast<int>(n), part);
        for (long k = 0; k < n; ++k) {
            CNode* node = entity->AddNode(part);
            if (!node)
                continue;
            fill(*node, points.m_pX[k], points.m_pY[k], points.m_pZ[k], points.m_pM[k], fault);
            ++added;
            // Copied after fill, so that the closing vertex added later carries the coordinates
            // just set.
            if (polygon && !partial && p == 0 && k == 0)
                firstNode = *node;
        }
        // This branch changes the last vertex and leaves the node count as it was, while the one
        // below appends a vertex. Being alternatives, they cannot both act on the same part.
        if (!entity->AreFirstLastNodesEqual() && n >= 7 && entity->GetTypeKey() == kPostedTexts) {
            // Long rings of posted texts are closed by moving their last vertex.
            const CNode* first = entity->GetNode(0, part);
            CNode* last = entity->GetNode(entity->NodeCount(part) - 1, part);
            if (first && last)
                last->SetLocation(first->GetX(), first->GetY(), first->GetZ());
        } else if (polygon && !partial && p == 0 && firstNode) {
            // The stored ring leaves out its closing vertex.
            entity->GetNodes().AddNode(*firstNode, 0);
            ++added;
        }
    }
    return added;
}

bool CSheet::MakeEntityFromShape(IDispatch* shape, CMoShapeExt& wrapper, CMoFields& fields, CEntity* entity)
{
    if (!shape || !entity)
        return false;
    // The wrapper holds the shape until this function returns, by whichever way, and can then
    // serve the next record.
    AttachedShape attached(wrapper, shape);
    if (!attached.IsAttached())
        return false;

    CTableXchg* row = entity->GetTableXchg();
    // Comes before everything that reads the row: the unique id and Z value below, and the
    // "IsPartial" flag in ShapeToNodes.
    ExchangeFields(fields, row, 0);

    // The position is read as it stands: the missing-number rule of the readers is for table values.
    long featureId = 0;
    VARIANT position;
    ::GetValue(fields, "FeatureId", position);
    // The position is converted in place to a 32-bit integer; if that fails, the feature id
    // remains 0.
    if (SUCCEEDED(VariantChangeType(&position, &position, 0, VT_I4)))
        featureId = position.lVal;
    VariantClear(&position);
    long uniqueId = 0;
    if (row)
        row->GetFieldData("UniqueId", uniqueId);
    // For these sheet types the feature id doubles as the unique id: with position 12 and a
    // "UniqueId" of 700, the entity gets 12 here and 700 in other sheets.
    const bool external = m_SheetType == stExternal || m_SheetType == stSDE;

    CMapEntityIDs* ids = m_pLyrDoc ? m_pLyrDoc->GetEntityIDs(this) : nullptr;
    CEIDShPtr shared;
    // Entities made from the same record share one id object. On a hit the entity adopts it and
    // the row's "UniqueId" is not applied; on a miss its own id is filled in first and then
    // entered in the map for later entities.
    if (ids && ids->Lookup(featureId, shared)) {
        entity->SetEntityID(shared);
    } else {
        entity->SetFeatureId(featureId);
        entity->SetUniqueId(static_cast<DWORD>(external ? featureId : uniqueId));
        entity->OnExternalShapefile(external);
        if (ids)
            ids->Insert(featureId, entity->GetEntityID());
    }

    // One height for the whole entity, taken from its row. It stays at "no Z" when the sheet's Z
    // type is different, or the row has no such value.
    double zValue = ENTIVEL_NO_Z;
    if (m_nZType == 1 && row && !m_strZName1.IsEmpty()) {
        double z = 0.0;
        if (row->GetFieldData(m_strZName1, z) > 0)
            zValue = z;
    }
    const bool made = ShapeToNodes(wrapper, entity, zValue) != 0;

    // The lookup is given the entity itself, so it waits until fields, id and nodes have been set.
    if (m_pEntityCorrections)
        if (const CEntityCorrection* correction = m_pEntityCorrections->LookupCorrection(*entity))
            entity->SetEntityCorrection(correction);
    // False means that no node was made. By then the row has been filled and the id may already be
    // in the map.
    return made;
}

bool CSheet::MakeEntityFromRecord(CMoShapeExt& shape, CMoFields& fields, CEntity* entity)
{
    if (!entity)
        return false;
    IDispatch* object = nullptr;
    ::GetValue(fields, "SHAPE", object);
    if (!object)
        return false;
    // The guard inside MakeEntityFromShape has let go of the shape before this holder releases it,
    // so the order of the two scopes matters.
    COleDispatchDriver holder(object, TRUE); // releases the record's shape on every path
    return MakeEntityFromShape(object, shape, fields, entity);
}

// --- Posted numbers ---------------------------------------------------------------------------

long CSheet::CollectXYZPosting(CXYZPts& points, long postId)
{
    // The record set is owned here and deleted on return. If none can be had, the points are left
    // as they came.
    std::unique_ptr<CMoRecordsetEx> records(GetNewRecordSet(nullptr));
    if (records && records->m_lpDispatch) {
        try {
            for (records->MoveFirst(); !records->GetEOF(); records->MoveNext()) {
                if (IsHiddenRecord(*records))
                    continue;
                long post = 0;
                records->GetValue("PostId", post);
                if (post != postId)
                    continue;
                CString text;
                records->GetValue("Text", text);
                double value = 0.0;
                // An empty text, or one for which StrToNum does not answer 1, posts no number and
                // is skipped.
                if (text.IsEmpty() || StrToNum(text, value, 0, nullptr) != 1)
                    continue;
                // Starting from 0.0 makes a coordinate that the read leaves unfilled count as not
                // set in the test below.
                double x = 0.0, y = 0.0;
                records->GetValue("DataPtX", x);
                records->GetValue("DataPtY", y);
                // A data point that is not set (0, or the missing number) places nothing.
                if (x != 0.0 && y != 0.0 && x != ENTIVEL_UNSET_DOUBLE && y != ENTIVEL_UNSET_DOUBLE)
                    points.Add(x, y, value);
            }
        } catch (CException* e) {
            // An MFC exception caught by pointer has to be freed by its handler. Reading stops
            // there, but the points gathered up to then are kept.
            e->Delete();
        }
    }
    // This is the size of the whole collection, so points that the caller had put in beforehand
    // are counted too.
    return points.GetSize();
}

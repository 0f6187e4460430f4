// Queries of a plain sheet: record sets (limited to the area of interest when the sheet
// follows it), searches and collections, statistics and histograms, extents and the spatial
// index. Every walk over records leaves hidden records out ("Override" with the bit of value 4).
#include "sheets/Sheet.h"

#include "formats/GeoCode.h"
#include "frame/Utilities.h"
#include "layerdocs/LyrDoc.h"
#include "platform/com/OleException.h"
#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/MoBounds.h"
#include "sheets/MoDispatchSupport.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/trelloc/XYZPts.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The stored "empty" number of attribute tables.
constexpr double kStoredMissing = -99999.0;
// Bit of "Override" that hides a record.
constexpr long kHiddenBit = 4;

// These type keys choose the special cases below: posted numbers are filtered by their post, area
// fills are thinned out by area, of the wells just the deviated ones are collected, and well
// markers give one point per closed part.
constexpr DWORD kPostedNumbers = MakeEntityTypeKey(0, 402);
constexpr DWORD kAreaFills = MakeEntityTypeKey(20, 113);
constexpr DWORD kWells = MakeEntityTypeKey(2000, 1);
constexpr DWORD kWellMarkers = MakeEntityTypeKey(2000, 200);

// A search shape of the document, released on scope exit.
class ScopedSearchShape
{
public:
    ScopedSearchShape(const tagDPNT2D* points, long count) : m_shape(CLyrDoc::CreateSearchObject(points, count, m_type)) {}
    ~ScopedSearchShape() { CLyrDoc::ClearSearchObject(m_shape, m_type); }
    // A copy would clear the same search shape a second time when it goes out of scope, so copying
    // is ruled out.
    ScopedSearchShape(const ScopedSearchShape&) = delete;
    ScopedSearchShape& operator=(const ScopedSearchShape&) = delete;
    // The pointer is borrowed: it may be used while this object lives and must not be released by
    // the caller. Null means that no shape could be made, which callers have to check.
    LPDISPATCH Dispatch() const { return m_shape ? m_shape->m_lpDispatch : nullptr; }

private:
    // Must stay declared before m_shape. Members are initialised in order of declaration, and
    // m_type is an argument of the call that initialises m_shape; the other way round the call
    // would use it too early and the 0 here would then overwrite it.
    short m_type = 0;
    COleDispatchDriver* m_shape = nullptr;
};

// The bounding box of a shape object: a point's location, else its extent rectangle.
bool ShapeBounds(LPDISPATCH shape, double& left, double& bottom, double& right, double& top)
{
    // The four outputs are written only on success, so after a false result the caller's numbers
    // are as they were.
    const long type = CMoShapeExt::GetShapeType(shape);
    if (type == GeoCode::kPoint) {
        // FALSE keeps the wrapper from releasing the shape, whose reference stays with the caller.
        CMoPoint point(shape, FALSE);
        left = right = point.GetX();
        bottom = top = point.GetY();
        return true;
    }
    CMoRectangle extent;
    if (!GetShapeExtent(shape, extent, static_cast<int>(type)))
        return false;
    left = extent.GetLeft();
    right = extent.GetRight();
    bottom = extent.GetBottom();
    top = extent.GetTop();
    return true;
}

// A field value as a double; false for a value that is no number (null, empty, text).
bool NumberOf(const VARIANT& value, double& number)
{
    // The number is left alone when the result is false, so callers must test the result and not
    // the number: a stored 0 and a missing value would otherwise look the same.
    switch (value.vt) {
    case VT_I4: number = value.lVal; return true;
    case VT_I2: number = value.iVal; return true;
    case VT_R8: number = value.dblVal; return true;
    case VT_R4: number = value.fltVal; return true;
    default: return false;
    }
}

// Whether (x, y) lies inside the rings of an entity's nodes (even-odd rule, so holes stay out).
bool EntityContains(const CEntity& entity, double x, double y)
{
    // One flag runs through all parts. A point in a hole is inside the outer ring and inside the
    // hole's ring, so it is flipped twice and ends as outside.
    bool inside = false;
    for (int part = 0; part < entity.PartCount(); ++part) {
        const int n = entity.NodeCount(part);
        // j trails i by one node and starts at the last, so the edge from last to first is tested
        // too and the ring need not repeat its first node. A part without nodes is passed over.
        for (int i = 0, j = n - 1; i < n; j = i++) {
            const CNode* a = entity.GetNode(i, part);
            const CNode* b = entity.GetNode(j, part);
            if (!a || !b)
                continue;
            const double ax = a->GetX(), ay = a->GetY(), bx = b->GetX(), by = b->GetY();
            // Counts the edges crossed by a ray going right from the point. For (5, 5) in the
            // square (0, 0) to (10, 10), the left edge gives 5 < 0, no flip, and the right edge 5
            // < 10, one flip: inside. The first test also keeps the division sound, since it fails
            // for a horizontal edge, where by - ay is 0.
            if ((ay > y) != (by > y) && x < (bx - ax) * (y - ay) / (by - ay) + ax)
                inside = !inside;
        }
    }
    return inside;
}

// Puts entities at the head of a list, first of them first.
void InsertAtHead(CEntities& list, const std::vector<CEntity*>& head)
{
    // The old content is copied first because the list is emptied and refilled: [c, d] with head
    // [a, b] becomes [a, b, c, d]. The entities themselves are not touched, only the order of the
    // pointers.
    std::vector<CEntity*> rest(list.begin(), list.end());
    list.RemoveAll();
    for (CEntity* entity : head)
        list.AddTail(entity);
    for (CEntity* entity : rest)
        list.AddTail(entity);
}

// Removes the given entities from a list and deletes them.
void RemoveAndDelete(CEntities& list, const std::vector<CEntity*>& doomed)
{
    // The survivors keep their order. Entities are matched by pointer, not by content.
    std::vector<CEntity*> kept;
    for (CEntity* entity : list) {
        bool drop = false;
        for (CEntity* d : doomed)
            drop = drop || d == entity;
        if (!drop)
            kept.push_back(entity);
    }
    list.RemoveAll();
    for (CEntity* entity : kept)
        list.AddTail(entity);
    // Deleting comes last, when the list no longer holds these pointers. An entity in doomed that
    // was not in the list is deleted as well.
    for (CEntity* d : doomed)
        d->Delete();
}

} // namespace

// --- Record sets ---------------------------------------------------------------------------

bool CSheet::IsHiddenRecord(CMoRecordsetEx& records)
{
    // Reads the record the cursor stands on and does not move it, so it can be called in the
    // middle of any walk.
    long override = 0;
    try {
        records.GetValue("Override", override);
    } catch (CException* e) {
        // A table without the system field hides nothing.
        e->Delete();
        return false;
    }
    // The marker for an unset number is not a set of flags; without this step its bits could be
    // taken for the hidden bit.
    if (override == ENTIVEL_UNSET_LONG)
        override = 0;
    // Other bits do not matter: 5 (4 + 1) hides the record, 3 (2 + 1) does not.
    return (override & kHiddenBit) != 0;
}

// The caller owns the result and has two failures to check: a null pointer (no layer, or the query
// threw) and a set whose m_lpDispatch is null (nothing to walk). That is why callers in this file
// test both before moving the cursor.
CMoRecordsetEx* CSheet::GetNewRecordSet(const char* expression) const
{
    if (!m_pMapLayer)
        return nullptr;
    // The limit applies only when the document gives an area with usable extents; otherwise the
    // query goes on to the whole layer below.
    if (!m_bAOIIndependent && m_pLyrDoc) {
        CTExtents aoi;
        double top = 0, bottom = 0, right = 0, left = 0;
        if (m_pLyrDoc->GetAOIExtents(aoi) && aoi.getExtents(top, bottom, right, left)) {
            // The ring is closed by repeating the first corner, hence five points for four
            // corners.
            const tagDPNT2D ring[5] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}, {left, bottom}};
            ScopedSearchShape area(ring, 5);
            // Without a shape of the area nothing may be seen: the area hides the rest.
            if (!area.Dispatch())
                return new CMoRecordsetEx();
            // The search runs before the area shape goes out of scope, so the shape is still valid
            // while it is used.
            return SearchClipped(area.Dispatch(), 5, expression);
        }
    }
    try {
        LPDISPATCH records =
            expression && *expression ? m_pMapLayer->SearchExpression(expression) : m_pMapLayer->GetRecords();
        return new CMoRecordsetEx(records);
    } catch (CException* e) {
        e->Delete();
        return nullptr;
    }
}

// Unlike GetNewRecordSet this never returns null: each failure gives a record set without a
// dispatch, which the caller owns and must test through m_lpDispatch.
CMoRecordsetEx* CSheet::SearchClipped(IDispatch* searchShape, short method, const char* expression) const
{
    if (!m_pMapLayer || !searchShape)
        return new CMoRecordsetEx();
    // Method 6 is carried out as method 5, here and in SearchShape alike; the two places have to
    // stay in step.
    if (method == 6)
        method = 5;
    try {
        CMoRectangle extent(m_pMapLayer->GetExtent(), TRUE);
        if (!extent.m_lpDispatch)
            return new CMoRecordsetEx();
        // The precision rectangle: the layer's extent widened by the shape's, and 10% more.
        double left = extent.GetLeft(), right = extent.GetRight(), top = extent.GetTop(), bottom = extent.GetBottom();
        double sl = 0, sb = 0, sr = 0, st = 0;
        // When the shape has no bounds to offer, the layer's extent alone makes up the rectangle.
        if (ShapeBounds(searchShape, sl, sb, sr, st)) {
            left = std::min(left, sl);
            bottom = std::min(bottom, sb);
            right = std::max(right, sr);
            top = std::max(top, st);
        }
        CMoRectangle precision;
        if (!precision.CreateDispatch("MapObjects2.Rectangle"))
            return new CMoRecordsetEx();
        // All four sides must be set before the scaling, which works on the finished rectangle: a
        // width of 100 becomes 110.
        precision.SetLeft(left);
        precision.SetRight(right);
        precision.SetTop(top);
        precision.SetBottom(bottom);
        precision.ScaleRectangle(1.1);
        // The variant only borrows the rectangle's pointer, so it is not cleared afterwards.
        // Clearing it would release a reference that belongs to the precision object.
        VARIANT precisionArg;
        VariantInit(&precisionArg);
        precisionArg.vt = VT_DISPATCH;
        precisionArg.pdispVal = precision.m_lpDispatch;
        // The search uses the part of the shape that lies within the layer's extent, not the shape
        // itself. No common part means no records, and the answer is an empty set.
        COleDispatchDriver common(extent.Intersect(searchShape, precisionArg), TRUE);
        if (!common.m_lpDispatch)
            return new CMoRecordsetEx();
        return new CMoRecordsetEx(m_pMapLayer->SearchShape(common.m_lpDispatch, method, expression ? expression : ""));
    } catch (CException* e) {
        e->Delete();
        return new CMoRecordsetEx();
    }
}

// Returns -1 when the records can't be read, which keeps a failure apart from a readable layer
// with 0 visible records. As the set comes from GetNewRecordSet, a sheet that follows the area of
// interest counts only what lies in it.
long CSheet::GetObjectCount() const
{
    std::unique_ptr<CMoRecordsetEx> records(GetNewRecordSet(nullptr));
    if (!records || !records->m_lpDispatch)
        return -1;
    // Hidden records are no objects of the layer.
    long count = 0;
    try {
        records->MoveFirst();
        while (!records->GetEOF()) {
            if (!IsHiddenRecord(*records))
                ++count;
            records->MoveNext();
        }
    } catch (CException* e) {
        // A count broken off halfway would pass for a real one, so it is given up.
        e->Delete();
        return -1;
    }
    return count;
}

// Only string and long fields are accepted; a double or an unknown field gives null. The probe
// just shows that records can be had at all and is freed on return; the caller gets a second set
// of its own, with a fresh cursor, and must delete it.
CMoRecordsetEx* CSheet::GetThematicRecords(const char* field)
{
    std::unique_ptr<CMoRecordsetEx> probe(GetNewRecordSet(nullptr));
    if (!probe || !probe->m_lpDispatch)
        return nullptr;
    const int type = ObjectFieldType(field);
    if (type != mpFieldString && type != mpFieldLong)
        return nullptr;
    return GetNewRecordSet(nullptr);
}

// Looks the field up without regard to case. 0 means that there is no such field or no table
// description, so a caller that got one of the field types it accepts may use m_pEntityDesc and
// its table description without further null checks.
int CSheet::ObjectFieldType(const char* field) const
{
    if (!m_pEntityDesc || !field || !m_pEntityDesc->GetTableDesc())
        return 0;
    const CTableDesc* table = m_pEntityDesc->GetTableDesc();
    for (int i = 0; i < table->GetFieldCount(); ++i)
        if (table->GetFieldName(i).CompareNoCase(field) == 0)
            return table->GetFieldType(i);
    return 0;
}

// --- Collections ---------------------------------------------------------------------------

int CSheet::CreateMOShape(CMoShapeExt& holder, short shapeType, int create)
{
    // Whatever the holder had is let go first, even when the shape type is then refused, so after
    // a result of 0 the old shape is gone too.
    holder.Release();
    if (shapeType != GeoCode::kPoint && shapeType != GeoCode::kLine && shapeType != GeoCode::kPolygon)
        return 0;
    return holder.Create(shapeType, create != 0) ? 1 : 0;
}

void CSheet::ReleaseMOShape(CMoShapeExt& holder, short)
{
    holder.Release();
}

// Appends an entity for each visible record that can be turned into one and returns how many were
// appended; what the list held before stays in front. A record set passed in remains the caller's,
// and its cursor is moved. Without one, the method makes its own through GetNewRecordSet and frees
// it.
long CSheet::CollectEntities(CEntities& entities, CMoRecordsetEx* records)
{
    if (!m_pEntityDesc)
        return 0;
    std::unique_ptr<CMoRecordsetEx> own;
    if (!records) {
        own.reset(GetNewRecordSet(nullptr));
        records = own.get();
    }
    if (!records || !records->m_lpDispatch)
        return 0;
    const DWORD type = m_pEntityDesc->GetTypeKey();
    CString deviatedField;
    // For wells the column name is fetched here; for other types it stays empty, which switches
    // off the test for deviation in the loop.
    if (type == kWells)
        deviatedField = m_pEntityDesc->GetShortAttributeName("Deviated", 1);

    TakeEntityDesc(m_pEntityDesc);
    // The corrections for this type are in force only during the walk. The former pointer must
    // come back on each way out from here on, so a new early return has to restore it as the one
    // below does.
    CEntityCorrections* const previousCorrections = m_pEntityCorrections;
    m_pEntityCorrections = m_pLyrDoc ? m_pLyrDoc->GetEntityCorrections(type) : nullptr;
    CMoShapeExt holder;
    if (!CreateMOShape(holder, static_cast<short>(m_nShapeType), 0)) {
        m_pEntityCorrections = previousCorrections;
        return 0;
    }
    CEntityMgr manager(0);
    long count = 0;
    try {
        // Fetched once for the whole walk: the same fields object serves each record as the cursor
        // moves on.
        CMoFields* fields = records->GetFieldsEx();
        records->MoveFirst();
        while (fields && !records->GetEOF()) {
            bool take = !IsHiddenRecord(*records);
            if (take && !deviatedField.IsEmpty()) {
                bool deviated = false;
                records->GetValue(deviatedField, deviated);
                take = deviated;
            }
            if (take) {
                CEntity* entity = manager.NewEntity(m_pEntityDesc);
                // A new entity goes to the list only when the record filled it. One that could not
                // be filled has no owner yet and must be deleted here.
                if (entity && MakeEntityFromRecord(holder, *fields, entity)) {
                    entities.AddTail(entity);
                    ++count;
                } else if (entity) {
                    entity->Delete();
                }
            }
            // Outside the test, so that records left out are stepped over as well; otherwise the
            // loop would never end.
            records->MoveNext();
        }
    } catch (CException* e) {
        // An error ends the walk, but the entities collected so far stay in the list and in the
        // count. The clean-up below runs in either case.
        e->Delete();
    }
    ReleaseMOShape(holder, static_cast<short>(m_nShapeType));
    m_pEntityCorrections = previousCorrections;
    return count;
}

// Goes through GetNewRecordSet, so the expression finds only what lies in the area of interest
// when the sheet follows it. Results are appended to found.
long CSheet::SearchExpression(CEntities& found, const char* expression)
{
    if (!m_pMapLayer)
        return 0;
    std::unique_ptr<CMoRecordsetEx> records(GetNewRecordSet(expression));
    if (!records || !records->m_lpDispatch)
        return 0;
    return CollectEntities(found, records.get());
}

// The gate for the shape and distance searches. A true result also guarantees the layer and the
// entity description, which those searches and CollectSearchResult use without checking again.
bool CSheet::IsSearchable() const
{
    if (!m_pMapLayer || !m_pEntityDesc || !m_pEntityDesc->IsSearchOn())
        return false;
    const DWORD type = m_pEntityDesc->GetTypeKey();
    if (!CEntityDesc::IsSearchableType(type))
        return false;
    // CollectEntities drops wells that are not deviated, so a document without deviated wells has
    // nothing to find here.
    return type != kWells || (m_pLyrDoc && m_pLyrDoc->HasDeviatedWells());
}

// The points don't steer the search itself; they are handed on to CollectSearchResult, where they
// help to pick among overlapping area fills.
long CSheet::SearchShape(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, short method,
                         const char* expression)
{
    if (!IsSearchable() || !searchShape)
        return 0;
    if (method == 6)
        method = 5;
    try {
        LPDISPATCH result = m_pMapLayer->SearchShape(searchShape, method, expression ? expression : "");
        if (!result)
            return 0;
        CMoRecordsetEx records(result);
        return CollectSearchResult(found, records, points, count);
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

long CSheet::SearchByDistance(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count,
                              double distance, const char* expression)
{
    if (!IsSearchable() || !searchShape)
        return 0;
    try {
        if (m_bHasZ && count == 1 && points) {
            // Shapes with Z values are searched inside a square of side distance.
            const double h = distance / 2, x = points[0].x, y = points[0].y;
            // Half the distance goes to each side: the point (100, 200) with distance 10 gives x
            // from 95 to 105 and y from 195 to 205.
            const tagDPNT2D square[5] = {{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}, {x - h, y - h}};
            ScopedSearchShape polygon(square, 5);
            if (!polygon.Dispatch())
                return 0;
            LPDISPATCH result = m_pMapLayer->SearchShape(polygon.Dispatch(), 5, expression ? expression : "");
            if (!result)
                return 0;
            CMoRecordsetEx records(result);
            // No points are passed on, so for area fills CollectSmallestArea keeps just the
            // smallest one, as it also does after the plain distance search below.
            return CollectSearchResult(found, records, nullptr, 0);
        }
        LPDISPATCH result = m_pMapLayer->SearchByDistance(searchShape, distance, expression ? expression : "");
        if (!result)
            return 0;
        CMoRecordsetEx records(result);
        return CollectSearchResult(found, records, nullptr, 0);
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

// Both kinds of search end here, and the type of the sheet decides how records become results.
// Callers must have passed IsSearchable, since the description is used unchecked. Area fills
// without an "Area" field can't be compared by size and are collected like other entities.
long CSheet::CollectSearchResult(CEntities& found, CMoRecordsetEx& records, tagDPNT2D* points, long count)
{
    const DWORD type = m_pEntityDesc->GetTypeKey();
    if (type == kPostedNumbers)
        return CollectPostedNumbers(found, records);
    if (type == kAreaFills && ObjectFieldType("Area") != 0)
        return CollectSmallestArea(found, records, points, count);
    return CollectEntities(found, &records);
}

long CSheet::CollectPostedNumbers(CEntities& found, CMoRecordsetEx& records)
{
    // Posts whose post-text description is switched off are not shown, so not found either.
    std::vector<long> disabledPosts;
    for (int i = 0; i < m_pEntityDesc->GetRenderDescCount(); ++i) {
        const CSymbolDesc* desc = m_pEntityDesc->GetRenderDesc(i);
        // The position in the list of descriptions is what the entity's "PostId" is compared with
        // below, so the index is stored and not the description.
        if (desc && desc->GetType() == mpRenderPostText && !desc->IsEnabled())
            disabledPosts.push_back(i);
    }
    // A list of its own, so that the filter sees only this call's entities and not what found
    // already held.
    CEntities collected(0);
    CollectEntities(collected, &records);
    std::vector<CEntity*> head;
    for (CEntity* entity : collected) {
        CString post;
        bool disabled = false;
        // An entity without a "PostId" can't be matched to a description and is kept.
        if (!disabledPosts.empty() && entity->GetAttrValue("PostId", post)) {
            const long id = std::atol(post);
            for (long d : disabledPosts)
                disabled = disabled || d == id;
        }
        // Each kept entity goes in front of the one before, which turns the order round: records
        // A, B, C end up as C, B, A at the head of found.
        if (disabled)
            entity->Delete();
        else
            head.insert(head.begin(), entity);
    }
    // Emptied before the entities are handed over: some pointers are already deleted, and the
    // others now belong to found.
    collected.RemoveAll();
    InsertAtHead(found, head);
    return static_cast<long>(head.size());
}

// Keeps a record only if its area is smaller than that of the last one kept. Areas 50, 80, 20 with
// points given leave 20, 50 at the head of found, and 80 is passed over. Without points just 20
// remains. The result is the number of entities that this call added and that are still in the
// list.
long CSheet::CollectSmallestArea(CEntities& found, CMoRecordsetEx& records, tagDPNT2D* points, long count)
{
    const CString areaField = m_pEntityDesc->GetShortAttributeName("Area", 1);
    const DWORD type = m_pEntityDesc->GetTypeKey();
    // Starts so high that the first visible record with an ordinary area gets through.
    double threshold = 1.7e308;
    // The entities this call added, smallest first.
    std::vector<CEntity*> added;

    TakeEntityDesc(m_pEntityDesc);
    CMoShapeExt holder;
    if (!CreateMOShape(holder, static_cast<short>(m_nShapeType), 0))
        return 0;
    CEntityMgr manager(0);
    try {
        CMoFields* fields = records.GetFieldsEx();
        records.MoveFirst();
        while (fields && !records.GetEOF()) {
            double area = 0.0;
            if (!IsHiddenRecord(records)) {
                records.GetValue(areaField, area);
                // Strictly smaller, so of two equal areas the one met first stays.
                if (area < threshold) {
                    CEntity* entity = manager.NewEntity(m_pEntityDesc);
                    if (entity && MakeEntityFromRecord(holder, *fields, entity)) {
                        // Lowered only after the entity was made: a small record whose shape can't
                        // be read must not shut out larger ones that follow.
                        threshold = area;
                        if (count <= 0 || !points) {
                            // Without points only the smallest is kept.
                            std::vector<CEntity*> doomed;
                            // This also takes out entities of the same type that were in found
                            // before the call; entities of other types are left.
                            for (CEntity* old : found)
                                if (old->GetTypeID() == type)
                                    doomed.push_back(old);
                            RemoveAndDelete(found, doomed);
                            added.clear();
                        }
                        InsertAtHead(found, {entity});
                        // Kept in step with the head of found. As each accepted area is smaller
                        // than the last, putting it in front keeps the vector sorted without a
                        // sort.
                        added.insert(added.begin(), entity);
                    } else if (entity) {
                        entity->Delete();
                    }
                }
            }
            records.MoveNext();
        }
    } catch (CException* e) {
        e->Delete();
    }
    ReleaseMOShape(holder, static_cast<short>(m_nShapeType));

    if (points && count > 0) {
        // Smallest first: the first polygon holding every point ends the result.
        for (size_t i = 0; i < added.size(); ++i) {
            const CEntity* entity = added[i];
            CString area;
            // Without an area value or with fewer than three nodes in its first part the entity
            // can't serve as the enclosing polygon. It is only passed over here and stays in the
            // result.
            if (!entity->GetAttrValue("Area", area) || entity->NodeCount(0) < 3)
                continue;
            bool holdsAll = true;
            for (long p = 0; p < count && holdsAll; ++p)
                holdsAll = EntityContains(*entity, points[p].x, points[p].y);
            if (holdsAll) {
                // Copied out before the deletion, since added itself is cut afterwards so that it
                // holds no deleted entities. If no polygon holds all points, nothing is removed.
                const std::vector<CEntity*> larger(added.begin() + static_cast<std::ptrdiff_t>(i) + 1, added.end());
                RemoveAndDelete(found, larger);
                added.resize(i + 1);
                break;
            }
        }
    }
    return static_cast<long>(added.size());
}

// Appends x, y and the field's value for each visible record that has both a value and a shape,
// and returns the number of points appended. A point gives one, a line one per vertex with the
// same value, so the result can exceed the number of records.
long CSheet::CollectXYZField(CXYZPts& points, const char* field)
{
    const int type = ObjectFieldType(field);
    if (type != mpFieldLong && type != mpFieldDouble && type != mpFieldString)
        return 0;
    const int geometry = m_pEntityDesc->GetGeometryType();
    if (geometry != mpPoint && geometry != mpLine)
        return 0;
    // The lookups are not checked for null because the accepted field type above already proves
    // that description, table and field exist.
    const CString column = m_pEntityDesc->GetTableDesc()->GetField(field)->GetName(0);
    const bool closedMarkers = m_pEntityDesc->GetTypeKey() == kWellMarkers;
    std::unique_ptr<CMoRecordsetEx> records(GetNewRecordSet(nullptr));
    if (!records || !records->m_lpDispatch)
        return 0;
    long appended = 0;
    try {
        records->MoveFirst();
        // MoveNext stands in the loop header, so each continue in the body still goes on to the
        // next record.
        for (; !records->GetEOF(); records->MoveNext()) {
            if (IsHiddenRecord(*records))
                continue;
            double value = 0.0;
            if (type == mpFieldLong) {
                long number = 0;
                records->GetValue(column, number);
                if (number == ENTIVEL_UNSET_LONG)
                    continue;
                value = number;
            } else if (type == mpFieldDouble) {
                records->GetValue(column, value);
                if (value == ENTIVEL_UNSET_DOUBLE)
                    continue;
            } else {
                CString text;
                records->GetValue(column, text);
                if (text.IsEmpty())
                    continue;
                // strtod gives 0 for text that is no number, so a 0 counts only if the text begins
                // with the digit: "0.0" is taken, "dry" is skipped. Trailing text is ignored, and
                // "12 m" gives 12.
                value = std::strtod(text, nullptr);
                if (value == 0.0 && text[0] != '0')
                    continue;
            }
            IDispatch* shape = nullptr;
            records->GetValue("SHAPE", shape);
            if (!shape)
                continue;
            // Takes over the reference that came with the value and releases it at the end of this
            // turn, on each way out. The point and line wrappers below therefore borrow the shape
            // with FALSE.
            COleDispatchDriver holder(shape, TRUE);
            if (geometry == mpPoint) {
                CMoPoint point(shape, FALSE);
                points.Add(point.GetX(), point.GetY(), value);
                ++appended;
                continue;
            }
            CMoLine line(shape, FALSE);
            CMoParts parts(line.GetParts(), TRUE);
            const long partCount = parts.m_lpDispatch ? parts.GetCount() : 0;
            for (long p = 0; p < partCount; ++p) {
                CMoPoints vertices(parts.Item(COleVariant(p)), TRUE);
                const long n = vertices.m_lpDispatch ? vertices.GetCount() : 0;
                if (closedMarkers) {
                    // A marker is a closed part standing for its first vertex.
                    if (n < 1)
                        continue;
                    // Item counts from 0, so the last vertex is n - 1. A part that is not closed
                    // adds nothing; a part of one vertex counts as closed, being its own first and
                    // last.
                    CMoPoint first(vertices.Item(COleVariant(0L)), TRUE);
                    CMoPoint last(vertices.Item(COleVariant(n - 1)), TRUE);
                    if (first.GetX() == last.GetX() && first.GetY() == last.GetY()) {
                        points.Add(first.GetX(), first.GetY(), value);
                        ++appended;
                    }
                    continue;
                }
                for (long k = 0; k < n; ++k) {
                    CMoPoint vertex(vertices.Item(COleVariant(k)), TRUE);
                    points.Add(vertex.GetX(), vertex.GetY(), value);
                    ++appended;
                }
            }
        }
    } catch (CException* e) {
        // Points added before the error stay in the list and are included in the result.
        e->Delete();
    }
    return appended;
}

// --- Statistics and histograms ----------------------------------------------------------------

void CSheet::ReportQueryException(const char* text)
{
    SafeMessageBox(text, "Error", MB_OK | MB_ICONERROR);
}

// Each output pointer may be null. With no values only the count is written, as 0, and the result
// is still true, so callers must look at the count before they use min, max or stdDev. False means
// that the field is not numeric or the query failed.
bool CSheet::GetStatistics(const char* field, double* min, double* max, long* count, double* stdDev)
{
    const int type = ObjectFieldType(field);
    if (type != mpFieldDouble && type != mpFieldLong)
        return false;
    // The table's own spelling of the field: the caller's text never reaches the expression.
    const CString column = m_pEntityDesc->GetTableDesc()->GetField(field)->GetName(0);
    CString missing;
    if (type == mpFieldDouble)
        missing.Format("%.7g", kStoredMissing);
    else
        missing = "-99999";
    CString expression;
    // Selects what is not equal to the stored empty number; for a column DEPTH it reads "DEPTH <
    // -99999 OR DEPTH > -99999".
    expression.Format("%s < %s OR %s > %s", column, missing, column, missing);
    try {
        std::unique_ptr<CMoRecordsetEx> records(GetNewRecordSet(expression));
        if (!records || !records->m_lpDispatch)
            return false;
        // Walked here rather than by the map objects' statistics, which would count hidden
        // records too. No values at all is an answer, not a failure: count 0, true.
        std::vector<double> values;
        CMoFields* fields = records->GetFieldsEx();
        records->MoveFirst();
        while (fields && !records->GetEOF()) {
            if (!IsHiddenRecord(*records)) {
                VARIANT value;
                ::GetValue(*fields, column, value);
                double number = 0.0;
                // Passes over null fields, which have no numeric type and must not enter the sum
                // as 0.
                if (NumberOf(value, number))
                    values.push_back(number);
                VariantClear(&value);
            }
            records->MoveNext();
        }
        if (count)
            *count = static_cast<long>(values.size());
        if (values.empty())
            return true;
        // Start values from the wrong ends, so that the first value replaces both.
        double low = DBL_MAX, high = -DBL_MAX, sum = 0.0;
        for (double v : values) {
            low = std::min(low, v);
            high = std::max(high, v);
            sum += v;
        }
        const double mean = sum / static_cast<double>(values.size());
        double squares = 0.0;
        for (double v : values)
            squares += (v - mean) * (v - mean);
        if (min)
            *min = low;
        if (max)
            *max = high;
        // The sample deviation, divided by n - 1: for 2, 4, 6 the mean is 4, the squares add up to
        // 8, and the root of 8 / 2 is 2. A single value would divide by 0 and gives 0 instead.
        if (stdDev)
            *stdDev = values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) : 0.0;
        return true;
    } catch (CException* e) {
        // Unlike the searches, which fail silently, the statistics and the histogram tell the user
        // about the error.
        e->ReportError();
        e->Delete();
        return false;
    } catch (...) {
        ReportQueryException("Unknown Exception in CSheet::GetStatistics()");
        return false;
    }
}

int CSheet::GetHistogramData(const char* field, double lower, double upper, unsigned binCount, int* bins,
                             unsigned& missing, unsigned& outOfRange)
{
    // The two counters are reset here, but the bins are only added to: the caller must pass
    // binCount entries already set to 0, unless counts are to build up over several calls.
    missing = 0;
    outOfRange = 0;
    // A histogram needs at least one bin to count into.
    if (!bins || binCount == 0)
        return 0;
    const int type = ObjectFieldType(field);
    if (type != mpFieldDouble && type != mpFieldLong)
        return 0;
    const CString column = m_pEntityDesc->GetTableDesc()->GetField(field)->GetName(0);
    try {
        std::unique_ptr<CMoRecordsetEx> records(GetNewRecordSet(nullptr));
        if (!records || !records->m_lpDispatch)
            return 0;
        const double width = (upper - lower) / binCount;
        CMoFields* fields = records->GetFieldsEx();
        records->MoveFirst();
        while (fields && !records->GetEOF()) {
            if (!IsHiddenRecord(*records)) {
                VARIANT stored;
                ::GetValue(*fields, column, stored);
                double value = 0.0;
                const bool number = NumberOf(stored, value);
                VariantClear(&stored);
                // Tested before the range, so the stored empty number counts as missing and not as
                // out of range. Null and text count as missing too.
                if (!number || value == kStoredMissing) {
                    ++missing;
                } else if (value < lower || value > upper) {
                    ++outOfRange;
                } else {
                    // With 10 bins from 0 to 100 the width is 10: 35 goes to bin 3, and 100 gives
                    // 10, which the next line brings back to the last bin, 9. Equal bounds make
                    // the width 0, and the values that match them go to bin 0.
                    long bin = width > 0.0 ? static_cast<long>(std::floor((value - lower) / width)) : 0;
                    bin = std::max(0L, std::min(bin, static_cast<long>(binCount) - 1));
                    ++bins[bin];
                }
            }
            records->MoveNext();
        }
        return 1;
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
        return 0;
    } catch (...) {
        ReportQueryException("Unknown Exception in CSheet::GetHistogramData()");
        return 0;
    }
}

// Asks the layer directly, not through GetNewRecordSet, so the area of interest doesn't narrow the
// answer. No entities are built: a count over "UniqueId" is enough. A failed query gives the same
// false as no match.
bool CSheet::ExistEntitiesForThisRenderId(WORD renderId)
{
    if (!m_pMapLayer)
        return false;
    CString expression;
    expression.Format("%s = %d", "RenderId", static_cast<int>(renderId));
    try {
        CMoRecordsetEx records(m_pMapLayer->SearchExpression(expression));
        if (!records.m_lpDispatch)
            return false;
        CORVStatistics statistics;
        records.CalculateStatistics("UniqueId", statistics);
        return statistics.m_count != 0;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

// --- Extents and index ------------------------------------------------------------------------

int CSheet::GetExtents(XYZPt& min, XYZPt& max)
{
    // Extents of a sheet that follows the area of interest would not be the stored ones.
    if (!m_bAOIIndependent)
        return 0;
    // Stays 1 when the stored extents can be used as they are, so that this case counts as success
    // below.
    long recreated = 1;
    // Minimum above maximum is the state before any shape was added. Only x and y are compared; z
    // plays no part in the decision.
    const bool empty = m_MinPt.x == DBL_MAX && m_MinPt.y == DBL_MAX && m_MaxPt.x == -DBL_MAX && m_MaxPt.y == -DBL_MAX;
    if (empty) {
        recreated = RecreateExtents();
        // No shape contributed, so there are no extents to give, and min and max are left as the
        // caller had them.
        if (recreated == 0)
            return 0;
    }
    min = m_MinPt;
    max = m_MaxPt;
    return recreated < 0 ? 0 : 1;
}

// Rebuilds the stored extents from the sheet's own record set and returns the number of shapes
// that contributed. The old extents are dropped only after the checks, so a call refused there
// changes nothing. The walk moves the cursor of m_pRecordset, and callers must not count on its
// position afterwards.
long CSheet::RecreateExtents()
{
    if (!m_bAOIIndependent)
        return 0;
    CWaitCursor wait;
    if (!m_pRecordset || m_OpenMode < mpSheetRead)
        return 0;
    EmptyExtents();
    std::vector<CString> zFields;
    // The type selects the columns that hold Z values: 1, 2 and 4 name one column each, and 6
    // stands for those of 2 and 4 together. Other types leave the list empty, and no column is
    // read for Z.
    if (m_nZType == 1)
        zFields.push_back(m_strZShortName1);
    if (m_nZType == 2 || m_nZType == 6)
        zFields.push_back(m_strZShortName2);
    if (m_nZType == 4 || m_nZType == 6)
        zFields.push_back(m_strZShortName4);

    long shapes = 0;
    BOOL autoFlush = TRUE;
    try {
        // The former setting is remembered so that it can be put back after the walk. Flushing is
        // switched on before StopEditing and before any record is read.
        autoFlush = m_pRecordset->GetAutoFlush();
        if (!autoFlush)
            m_pRecordset->SetAutoFlush(TRUE);
        m_pRecordset->StopEditing();
        m_pRecordset->MoveFirst();
        for (; !m_pRecordset->GetEOF(); m_pRecordset->MoveNext()) {
            IDispatch* shape = nullptr;
            m_pRecordset->GetValue("SHAPE", shape);
            if (!shape)
                continue;
            // Set up before the test for hidden records, so that the shape of a skipped record is
            // released too.
            COleDispatchDriver holder(shape, TRUE);
            if (IsHiddenRecord(*m_pRecordset))
                continue;
            for (const CString& zField : zFields) {
                if (zField.IsEmpty())
                    continue;
                double z = 0.0;
                m_pRecordset->GetValue(zField, z);
                UpdateMinMax(z, m_MinPt.z, m_MaxPt.z);
            }
            // A shape without vertices gives 0 and is not counted, so a set of nothing but such
            // shapes is reported as having no extents.
            if (GrowExtentsByShape(shape, static_cast<short>(m_nShapeType)) > 0)
                ++shapes;
        }
        if (!autoFlush)
            m_pRecordset->SetAutoFlush(FALSE);
    } catch (CException* e) {
        e->Delete();
    }
    return shapes;
}

// Widens the stored extents by each vertex and returns the number of vertices, 1 for a point and 0
// for a null shape or another type. It never shrinks them, so a fresh start needs EmptyExtents
// first, as in RecreateExtents. The shape stays the caller's.
long CSheet::GrowExtentsByShape(IDispatch* shape, short shapeType)
{
    if (!shape)
        return 0;
    auto grow = [this](CMoPoint& point) {
        // Z is read from the point only when the sheet has Z values; otherwise DBL_MAX is passed
        // in its place.
        const XYZPt p{point.GetX(), point.GetY(), m_bHasZ ? point.GetZ() : DBL_MAX};
        UpdateBounds(p, m_MinPt, m_MaxPt);
    };
    if (shapeType == GeoCode::kPoint) {
        CMoPoint point(shape, FALSE);
        grow(point);
        return 1;
    }
    if (shapeType != GeoCode::kLine && shapeType != GeoCode::kPolygon)
        return 0;
    CMoLine figure(shape, FALSE); // lines and polygons keep their Parts at the same member
    CMoParts parts(figure.GetParts(), TRUE);
    const long partCount = parts.m_lpDispatch ? parts.GetCount() : 0;
    long vertices = 0;
    for (long p = 0; p < partCount; ++p) {
        CMoPoints part(parts.Item(COleVariant(p)), TRUE);
        const long n = part.m_lpDispatch ? part.GetCount() : 0;
        for (long k = 0; k < n; ++k) {
            CMoPoint point(part.Item(COleVariant(k)), TRUE);
            grow(point);
            ++vertices;
        }
    }
    return vertices;
}

// A result of 0 can mean an empty record set or an error; in other cases it is what
// BuildSpatialIndex returns. A missing record set is not taken for an empty one, and the call then
// goes ahead with the layer.
int CSheet::BuildIndex(int force, int deleteFirst)
{
    try {
        // An empty set has nothing to index.
        if (m_pRecordset && m_pRecordset->m_lpDispatch && m_pRecordset->GetCount() == 0)
            return 0;
        return BuildSpatialIndex(force != 0, m_pMapLayer.get(), deleteFirst != 0);
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

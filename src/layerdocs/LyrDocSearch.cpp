// Searches, collections, statistics and 3D render data through the document: the questions
// are routed to the sheets of the object groups concerned and their answers added up.
#include "layerdocs/LyrDoc.h"

#include "formats/GeoCode.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/win/UIService.h"
#include "sheets/IVRenderData.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/ColourRamp.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/trelloc/XYZPts.h"

#include <memory>

namespace {

constexpr DWORD kPostedTextType = 402;
constexpr DWORD kWellSummaryType = MakeEntityTypeKey(2000, 200);

// Releases a search shape on every way out.
struct SearchShapeHolder
{
    // Owned by the holder; stays null when the shape could not be built, and the destructor then
    // passes on that null.
    COleDispatchDriver* shape = nullptr;
    // Filled in by CreateSearchObject and handed back with the shape when it is released.
    short type = 0;
    ~SearchShapeHolder() { CLyrDoc::ClearSearchObject(shape, type); }
};

// Builds the search shape of an outline and asks every sheet with something drawn; the answers are
// added up.
template <class Ask>
long AskSheetsWithShape(const CObjectGroupDataList& groups, const tagDPNT2D* points, long count, Ask ask)
{
    // Declared ahead of the loop because all sheets are asked with the same shape, which must
    // outlive the last call.
    SearchShapeHolder search;
    search.shape = CLyrDoc::CreateSearchObject(points, count, search.type);
    if (!search.shape)
        return 0;
    long total = 0;
    groups.ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        // A sheet with no enabled render description adds nothing, so objects that are not drawn
        // are not found this way.
        if (sheet.HasEnabledRenderDescs())
            total += ask(sheet, search.shape->m_lpDispatch);
    });
    return total;
}

} // namespace

// Chooses point, line or polygon from the outline and returns a new shape that the caller owns and
// releases through ClearSearchObject with the same type. Null means no points or a failed
// creation; with no points, type is left as it was.
COleDispatchDriver* CLyrDoc::CreateSearchObject(const tagDPNT3D* points, long count, short& type)
{
    if (!points || count < 1)
        return nullptr;
    mo::RegisterMapObjects();
    const tagDPNT3D& first = points[0];
    const tagDPNT3D& last = points[count - 1];
    // Closed needs more than two points and exact equality in all three coordinates. (0,0,0),
    // (4,0,0), (4,3,0), (0,0,0) becomes a polygon of three vertices; if the last z were 1, it
    // would be a line of four. Two equal points are still a line.
    const bool closed = count > 2 && last.x == first.x && last.y == first.y && last.z == first.z;
    type = count == 1 ? GeoCode::kPoint : closed ? GeoCode::kPolygon : GeoCode::kLine;
    if (type == GeoCode::kPoint) {
        auto point = std::make_unique<CMoPoint>();
        if (!point->CreateDispatch("MapObjects2.Point"))
            return nullptr;
        point->SetXYZM(first.x, first.y, first.z, 0.0);
        return point.release();
    }
    std::unique_ptr<COleDispatchDriver> shape;
    // Stays null when the line or polygon could not be created, which the test on parts below
    // catches for both kinds.
    LPDISPATCH partsDispatch = nullptr;
    if (type == GeoCode::kLine) {
        auto line = std::make_unique<CMoLine>();
        if (line->CreateDispatch("MapObjects2.Line"))
            partsDispatch = line->GetParts();
        shape = std::move(line);
    } else {
        auto polygon = std::make_unique<CMoPolygon>();
        if (polygon->CreateDispatch("MapObjects2.Polygon"))
            partsDispatch = polygon->GetParts();
        shape = std::move(polygon);
    }
    // TRUE makes the wrapper release the parts interface when the function ends.
    CMoParts parts(partsDispatch, TRUE);
    CMoPoints vertices;
    // On this return the unique_ptr frees the shape begun above.
    if (!parts.m_lpDispatch || !vertices.CreateDispatch("MapObjects2.Points"))
        return nullptr;
    const long used = type == GeoCode::kPolygon ? count - 1 : count; // a polygon's ring closes by itself
    for (long i = 0; i < used; ++i) {
        CMoPoint point;
        if (!point.CreateDispatch("MapObjects2.Point"))
            continue;
        point.SetXYZM(points[i].x, points[i].y, points[i].z, 0.0);
        vertices.Add(point.m_lpDispatch);
    }
    // The vertices go in as one part, so the shape is a single line or a single ring.
    parts.Add(vertices.m_lpDispatch);
    return shape.release();
}

long CLyrDoc::SearchByDistance(CEntities& found, tagDPNT2D* points, long count, double distance,
                               const char* expression)
{
    // Too low a level gives 0, which the caller cannot tell from a search without hits.
    if (m_nLevel < mpLayerRead || m_Attributes.GetObjectGroups().IsEmpty())
        return 0;
    // The sheets get the original points along with the shape, and all add to the same list. The
    // list is not cleared here, unlike in CollectByType.
    return AskSheetsWithShape(m_Attributes.GetObjectGroups(), points, count, [&](CSheet& sheet, LPDISPATCH shape) {
        return sheet.SearchByDistance(shape, found, points, count, distance, expression);
    });
}

// The unnamed last argument has no effect on the search.
long CLyrDoc::SearchShape(CEntities& found, tagDPNT2D* points, long count, short method, const char* expression,
                          bool)
{
    if (m_nLevel < mpLayerRead || m_Attributes.GetObjectGroups().IsEmpty())
        return 0;
    return AskSheetsWithShape(m_Attributes.GetObjectGroups(), points, count, [&](CSheet& sheet, LPDISPATCH shape) {
        return sheet.SearchShape(shape, found, points, count, method, expression);
    });
}

long CLyrDoc::SearchByDistanceByEntityID(DWORD groupId, CEntities& found, tagDPNT2D* points, long count,
                                         double distance, const char* expression)
{
    if (m_nLevel < mpLayerRead)
        return 0;
    CSheet* sheet = FindObjectGroup(groupId);
    // Like the search over all groups, this one leaves out a group with nothing enabled for
    // drawing.
    if (!sheet || !sheet->HasEnabledRenderDescs())
        return 0;
    SearchShapeHolder search;
    search.shape = CreateSearchObject(points, count, search.type);
    if (!search.shape)
        return 0;
    return sheet->SearchByDistance(search.shape->m_lpDispatch, found, points, count, distance, expression);
}

long CLyrDoc::SearchShapeByEntityID(DWORD groupId, CEntities& found, tagDPNT2D* points, long count, short method,
                                    const char* expression)
{
    if (m_nLevel < mpLayerRead)
        return 0;
    CSheet* sheet = FindObjectGroup(groupId);
    // Only the group's existence is tested, so unlike SearchByDistanceByEntityID this also
    // searches a group whose render descriptions are all disabled.
    if (!sheet)
        return 0;
    SearchShapeHolder search;
    search.shape = CreateSearchObject(points, count, search.type);
    if (!search.shape)
        return 0;
    return sheet->SearchShape(search.shape->m_lpDispatch, found, points, count, method, expression);
}

long CLyrDoc::SearchExpressionByEntityID(DWORD groupId, CEntities& found, const char* expression)
{
    if (m_nLevel < mpLayerRead)
        return 0;
    CSheet* sheet = FindObjectGroup(groupId);
    return sheet ? sheet->SearchExpression(found, expression) : 0;
}

long CLyrDoc::CollectByType(CEntities& found, DWORD groupId)
{
    if (m_nLevel < mpLayerRead)
        return 0;
    // Comes after the level check: a refused call leaves the caller's list alone, while an unknown
    // group leaves it empty.
    found.Clear();
    CSheet* sheet = FindObjectGroup(groupId);
    return sheet ? sheet->CollectEntities(found, nullptr) : 0;
}

// Converts the points in place from the layer's system to target. True means that the points can
// be used, also when nothing had to be done because a system is missing or both are equal.
bool CLyrDoc::ReprojectCollected(CXYZPts& points, const CTCoordSys* target) const
{
    const CTCoordSys* own = GetCoordSys();
    if (!target || !own || *target == *own)
        return true;
    CTTransform transform;
    // Zero is success for all three calls, and the chain stops at the first failure, so forward
    // runs only with both systems set.
    if (transform.setSourceSystem(*own) != 0 || transform.setTargetSystem(*target) != 0 ||
        transform.forward(points) != 0) {
        // Points in an uncertain system are of no use to the caller, so the list is emptied to
        // match the 0 that the collecting methods then return.
        points.RemoveAll();
        return false;
    }
    return true;
}

long CLyrDoc::CollectXYZPosting(CXYZPts& points, long postId, const CTCoordSys* target)
{
    if (m_nLevel < mpLayerRead)
        return 0;
    CSheet* sheet = FindObjectGroup(kPostedTextType);
    if (!sheet)
        return 0;
    const long found = sheet->CollectXYZPosting(points, postId);
    if (found > 0 && !ReprojectCollected(points, target))
        return 0;
    return found;
}

long CLyrDoc::CollectXYZPosting(CXYZPts& points, CEntity& entity, const CTCoordSys* target)
{
    // An entity without a table row is searched for as posting 0.
    long postId = 0;
    if (const CTableXchg* values = entity.GetTableXchg())
        values->GetFieldData("PostId", postId);
    return CollectXYZPosting(points, postId, target);
}

long CLyrDoc::CollectXYZField(CXYZPts& points, DWORD groupId, CString field, const CTCoordSys* target, int choice)
{
    if (m_nLevel < mpLayerRead)
        return 0;
    CSheet* sheet = FindObjectGroup(groupId);
    // The well summary goes on without a sheet of its own, because the other groups may still have
    // wells.
    if (!sheet && groupId != kWellSummaryType)
        return 0;
    // Cleared once, before the first group, since the groups add their points one after another.
    points.RemoveAll();
    long total = sheet ? sheet->CollectXYZField(points, field) : 0;
    // With choice 0 the second parts of the keys asked are 200, 1, 4 and 10; with any other choice
    // 3 takes the place of 4. Groups the document lacks are passed over.
    if (groupId == kWellSummaryType) {
        // The well summary also gathers the wells of the well-path, survey and point groups.
        const DWORD more[] = {MakeEntityTypeKey(2000, 1), MakeEntityTypeKey(2000, choice ? 3 : 4),
                              MakeEntityTypeKey(2000, 10)};
        for (DWORD id : more)
            if (CSheet* other = FindObjectGroup(id))
                total += other->CollectXYZField(points, field);
    }
    // Converted once, after the last group. Doing it group by group would convert the earlier
    // points again each time.
    if (total > 0 && target && !ReprojectCollected(points, target))
        return 0;
    return total;
}

int CLyrDoc::GetHistogramData(DWORD groupId, const char* field, double lower, double upper, unsigned binCount,
                              int* bins, unsigned& missing, unsigned& outOfRange)
{
    // Unlike the searches, this tells the user why it gives up. Neither early return writes to
    // bins, missing or outOfRange, so the caller must not read them after such a 0.
    if (m_nLevel < mpLayerRead) {
        AfxMessageBox("GetHistogramData failed because of accessmode");
        return 0;
    }
    CSheet* sheet = FindObjectGroup(groupId);
    if (!sheet) {
        AfxMessageBox("GetHistogramData failed because Entity does not exist");
        return 0;
    }
    return sheet->GetHistogramData(field, lower, upper, binCount, bins, missing, outOfRange);
}

int CLyrDoc::GetStatistics(DWORD groupId, const char* field, double* min, double* max, long* count, double* stdDev)
{
    // The two early returns leave min, max, count and stdDev unwritten.
    if (m_nLevel < mpLayerRead) {
        AfxMessageBox("getstatistics failed because accessmode");
        return 0;
    }
    CSheet* sheet = FindObjectGroup(groupId);
    if (!sheet) {
        AfxMessageBox("getstatistics failed because findobject group");
        return 0;
    }
    return sheet->GetStatistics(field, min, max, count, stdDev) ? 1 : 0;
}

CMoRecordsetEx* CLyrDoc::GetThematicRecords(DWORD groupId, const char* field)
{
    if (m_nLevel < mpLayerRead)
        return nullptr;
    CSheet* sheet = FindObjectGroup(groupId);
    return sheet ? sheet->GetThematicRecords(field) : nullptr;
}

SIVRenderData* CLyrDoc::NewIVRenderData()
{
    // The empty braces initialise the whole struct, so DeleteIVRenderData can be called on it even
    // if it is never filled.
    auto* data = new SIVRenderData{};
    data->blank = kIVBlank;
    return data;
}

void CLyrDoc::DeleteIVRenderData(SIVRenderData* data)
{
    if (!data)
        return;
    // The count decides whether the array is owned. Code that fills spectrum must allocate it with
    // new[] and set a count other than 0, or it is not freed here.
    if (data->spectrumCount != 0)
        delete[] data->spectrum;
    delete data;
}

void CLyrDoc::DetermineIVGeometryType(DWORD groupId, SIVRenderData* data)
{
    // The caller gets no sign of a refusal or an unknown group; data then simply stays as it was.
    if (m_nLevel < mpLayerRead || !data)
        return;
    if (CSheet* sheet = FindObjectGroup(groupId))
        sheet->DetermineIVGeometryType(data);
}

void CLyrDoc::FillIVRenderData(DWORD groupId, SIVRenderData* data)
{
    if (m_nLevel < mpLayerRead || !data)
        return;
    if (CSheet* sheet = FindObjectGroup(groupId))
        sheet->FillIVRenderData(data);
}

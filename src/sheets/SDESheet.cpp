/*
 * Gives the rest of the program the records of a map layer on an ArcSDE server and converts shapes
 * between the layer's storage coordinates and the display system. SetDisplayCoords builds the two
 * transforms behind the conversions, so it has to run before shapes are drawn, added to extents or
 * used for a search. A search moves its shape into storage coordinates, queries the layer and
 * passes the record set on for collecting. Reading runs the other way: a record's shape is
 * converted in place, then the base class makes an entity or drawing data of it. The connection
 * comes from a shared pool and goes back to it in Disconnect.
 */
#include "sheets/SDESheet.h"

#include "formats/DataConnection.h"
#include "formats/DataMgr.h"
#include "frame/ORVStatistics.h"
#include "frame/Utilities.h"
#include "layerdocs/DisplayReferences.h"
#include "layerdocs/LyrDoc.h"
#include "platform/com/Bstr.h"
#include "platform/com/OleDateTime.h"
#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Collections.h"
#include "platform/win/UIService.h"
#include "sheets/MoFieldAccess.h"
#include "sheets/MoPointsExt.h"
#include "sheets/MoShapeExt.h"
#include "sheets/SDERecordset.h"
#include "sheets/ShapeFileInfo.h"
#include "sheets/SheetAccessException.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityDescImportInfo.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "siblings/entivel/TableDesc.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>

IMPLEMENT_SERIAL(CSDESheet, CSheet, 1)

namespace {

// Shape type codes as CMoShapeExt::GetShapeType reports them; ReprojectShape handles these three.
constexpr long kPoint = 21;
constexpr long kLine = 22;
constexpr long kPolygon = 23;
// Field type codes that ObjectFieldType's answer is compared with, to decide which fields allow
// statistics or a thematic display.
constexpr int kFieldLong = 3;
constexpr int kFieldDouble = 5;
constexpr int kFieldString = 8;

// Reprojects a map-object shape in place: a point by its coordinates, a line or polygon
// vertex by vertex through every part. 1 for another shape type, else the transform's code.
unsigned long ReprojectShape(IDispatch* shape, const CTTransform& transform, bool hasZ)
{
    const long type = CMoShapeExt::GetShapeType(shape);
    // Converts one point object. Without heights the transform is given DBL_MAX as z and the point
    // keeps the z it had; the measure is written back as it was read. A failing transform returns
    // before SetXYZM, so the point stays unchanged.
    auto move = [&](CMoPoint& point) -> unsigned long {
        double x = 0, y = 0, z = 0, m = 0;
        point.GetXYZM(&x, &y, &z, &m);
        double outX = 0, outY = 0, outZ = 0;
        if (const int code = transform.forward(x, y, hasZ ? z : DBL_MAX, outX, outY, outZ))
            return static_cast<unsigned long>(code);
        point.SetXYZM(outX, outY, hasZ ? outZ : z, m);
        return 0;
    };
    if (type == kPoint)
    {
        // FALSE keeps the wrapper from releasing the shape, which still belongs to the caller.
        CMoPoint point(shape, FALSE);
        return move(point);
    }
    if (type != kLine && type != kPolygon)
        return 1;
    CMoLine figure(shape, FALSE); // lines and polygons keep their Parts at the same member
    // GetParts hands out a reference of its own, so this wrapper is built with TRUE and releases
    // it.
    CMoParts parts(figure.GetParts(), TRUE);
    for (long p = 0; p < parts.GetCount(); ++p)
    {
        // The loop works on the coordinate arrays of one part, and Flush follows once all its
        // points are converted. A part whose arrays did not load skips the loop.
        CMoPointsExt points;
        points.Attach(parts.Item(COleVariant(p)));
        const long count = points.GetCount();
        for (long i = 0; points.m_loaded && i < count; ++i)
        {
            double x = 0, y = 0, z = 0;
            const double sourceZ = hasZ && points.m_pZ ? points.m_pZ[i] : DBL_MAX;
            // A failure leaves before this part's Flush, while earlier parts may already be
            // converted. Callers therefore have to drop the shape on a nonzero code.
            if (const int code = transform.forward(points.m_pX[i], points.m_pY[i], sourceZ, x, y, z))
                return static_cast<unsigned long>(code);
            points.m_pX[i] = x;
            points.m_pY[i] = y;
            if (hasZ && points.m_pZ)
                points.m_pZ[i] = z;
        }
        points.Flush();
    }
    return 0;
}

// Reads a C decimal integer from count characters of text at start (sign and leading digits).
int DecimalAt(const CString& text, int start, int count)
{
    // Mid cuts at the end of the text, so a position behind it gives an empty part and the result
    // 0. For "20240315", start 4 and count 2 give "03" and thus 3; the explicit base 10 keeps "08"
    // from being read as octal.
    const CString part = text.Mid(start, count);
    return static_cast<int>(std::strtol(part, nullptr, 10));
}

} // namespace

CSDESheet::CSDESheet() = default;

CSDESheet::~CSDESheet()
{
    // Gives the pooled connection back before the members are destroyed; without a connection the
    // call does nothing.
    CSDESheet::Disconnect();
    m_strPassword.Empty();
}

int CSDESheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    if (ar.IsStoring())
    {
        // The version and the group name go in front of the base class's data. The reading branch
        // takes them in this same order, so a change on one side needs the same change on the
        // other.
        ar << static_cast<int>(1) << m_strObjectGroupName;
    }
    else
    {
        int version = 0;
        ar >> version; // every version carries the same prefix
        ar >> m_strObjectGroupName;
    }
    return CSheet::SerializeSheet(ar, desc, folder);
}

// The group is named by the given name alone; type and description play no part, and a null name
// gives an empty string.
CString CSDESheet::MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name)
{
    return CString(name ? name : "");
}

// --- connection ----------------------------------------------------------------------

CSDEConnectionInfo* CSDESheet::GetSDEConnectionInfo()
{
    // A sheet without a description has no settings, which GetDataConnection answers with null.
    return m_pEntityDesc ? m_pEntityDesc->GetSDEConnectionInfo() : nullptr;
}

// Connects on the first call and returns the same connection until Disconnect. A failed attempt
// leaves m_pConnection null, so the next call tries again. Null is returned both for missing
// settings and for a refused connection; just the second case goes through the pool and can fill
// error.
CDataConnection* CSDESheet::GetDataConnection(CSheetAccessException* error)
{
    if (m_pConnection)
        return m_pConnection;
    CSDEConnectionInfo* settings = GetSDEConnectionInfo();
    if (!settings)
        return nullptr;
    m_pConnection = dataMgr().Connect(settings, error);
    if (!m_pConnection)
        return nullptr;
    // Copies let GetConnectionUser and GetConnectionPassword answer without going back to the
    // connection.
    m_strUser = m_pConnection->GetUser();
    m_strPassword = m_pConnection->GetPassword();
    return m_pConnection;
}

void CSDESheet::Disconnect()
{
    if (!m_pConnection)
        return;
    CDataMgr& pool = dataMgr();
    // Other sheets may share the connection. A result of 0 is taken as the last use: the
    // connection then leaves the pool before it is deleted, so that the pool keeps no pointer to a
    // destroyed object.
    if (pool.DisconnectPtr(m_pConnection) == 0)
    {
        pool.RemoveConnection(m_pConnection);
        delete m_pConnection;
    }
    // Cleared in either case, which makes a repeated call, such as the one from the destructor, a
    // no-op.
    m_pConnection = nullptr;
}

// --- what the sheet does not keep -------------------------------------------------------

int CSDESheet::GetExtents(XYZPt&, XYZPt&) { return 0; }
// Does no work, as the sheet keeps no extents that could be rebuilt.
long CSDESheet::RecreateExtents() { return 0; }
int CSDESheet::BuildIndex(int, int) { return 1; }
bool CSDESheet::IsAutoProjected() const { return true; }
// Succeeds at once: the records live on the server, so there is no file to create.
bool CSDESheet::CreateObjectFiles() { return true; }
long CSDESheet::GetHighFeatureID() { return 0; }

// --- coordinates -----------------------------------------------------------------------

unsigned long CSDESheet::SetDisplayCoords(const CTCoordSys* display)
{
    // Compares the pointers, not the contents: passing the object already in use keeps the
    // existing transforms.
    if (display == GetDisplayCoords())
        return 0;
    CSheet::SetDisplayCoords(display);
    // The old transforms go before any of the exits below, so neither a null display nor a missing
    // system can leave conversions to the previous display in place.
    m_pToDisplay.reset();
    m_pToStorage.reset();
    if (!display)
        return 0;
    const CTCoordSys* storage = GetCoordSys();
    const CTCoordSys* shown = GetDisplayCoords();
    if (!storage || !shown)
        return 1;
    m_pToDisplay = std::make_unique<CTTransform>();
    // The setters and getInitError return nonzero on failure. The chain stops at the first such
    // code, and the caller sees 1 whichever step it was.
    if (m_pToDisplay->setSourceSystem(*storage) || m_pToDisplay->setTargetSystem(*shown) || m_pToDisplay->getInitError())
        return 1;
    // The same pair of systems the other way round, for search shapes, points and distances.
    m_pToStorage = std::make_unique<CTTransform>();
    if (m_pToStorage->setSourceSystem(*shown) || m_pToStorage->setTargetSystem(*storage) || m_pToStorage->getInitError())
        return 1;
    return 0;
}

// Converts the caller's object itself, not a copy, so a second call on the same shape would
// convert it twice.
unsigned long CSDESheet::ShapeToDisplay(IDispatch* shape)
{
    if (!m_pToDisplay)
        return kNoTransform;
    return ReprojectShape(shape, *m_pToDisplay, HasZ());
}

// The counterpart of ShapeToDisplay, with the same in-place effect; the searches apply it to the
// shape they are given.
unsigned long CSDESheet::ShapeToStorage(IDispatch* shape)
{
    if (!m_pToStorage)
        return kNoTransform;
    return ReprojectShape(shape, *m_pToStorage, HasZ());
}

unsigned long CSDESheet::PointsToStorage(tagDPNT2D* points, long count)
{
    // No points counts as success even without a transform, so a search that brings no points is
    // not stopped here.
    if (count < 1)
        return 0;
    if (!m_pToStorage)
        return kNoTransform;
    for (long i = 0; i < count; ++i)
    {
        double x = 0, y = 0, z = 0;
        // The points are flat: DBL_MAX goes in as z and the resulting z is dropped. A failure
        // leaves the points before this one converted, which is why the searches pass a copy.
        if (const int code = m_pToStorage->forward(points[i].x, points[i].y, DBL_MAX, x, y, z))
            return static_cast<unsigned long>(code);
        points[i].x = x;
        points[i].y = y;
    }
    return 0;
}

CMoMapLayer* CSDESheet::GetNewMapLayer() const
{
    // Held by a smart pointer until one of the exits releases it to the caller, who owns the
    // layer.
    std::unique_ptr<CMoMapLayer> layer(CSheet::GetNewMapLayer());
    if (!layer || !m_pLyrDoc)
        return layer.release();
    CTExtents aoi;
    double top = 0, bottom = 0, right = 0, left = 0;
    // Without a readable area of interest the base's layer is returned as it is.
    if (!m_pLyrDoc->GetAOIExtents(aoi) || !aoi.getExtents(top, bottom, right, left))
        return layer.release();
    // A closed ring of four corners, so the first corner is repeated as the fifth point.
    const tagDPNT2D ring[5] = {{right, top}, {right, bottom}, {left, bottom}, {left, top}, {right, top}};
    short type = 0;
    // CreateSearchObject fills in type, and ClearSearchObject below needs that same value together
    // with the object.
    COleDispatchDriver* area = CLyrDoc::CreateSearchObject(ring, 5, type);
    if (!area)
        return layer.release();
    try
    {
        CMoRectangle extent(layer->GetExtent(), TRUE);
        CMoRectangle precision;
        if (extent.m_lpDispatch && precision.CreateDispatch("MapObjects2.Rectangle"))
        {
            // The rectangle covers the layer and the area together, then grows by a tenth. A layer
            // from 0 to 100 and an area from 80 to 200 in x give 0 to 200, and the width of 200
            // becomes 220.
            precision.SetLeft(std::min(extent.GetLeft(), left));
            precision.SetRight(std::max(extent.GetRight(), right));
            precision.SetTop(std::max(extent.GetTop(), top));
            precision.SetBottom(std::min(extent.GetBottom(), bottom));
            precision.ScaleRectangle(1.1);
            VARIANT precisionArg;
            VariantInit(&precisionArg);
            precisionArg.vt = VT_DISPATCH;
            // The variant borrows the pointer without adding a reference, because precision stays
            // the owner. Calling VariantClear on it would release the object once too often; the
            // same goes for shape below.
            precisionArg.pdispVal = precision.m_lpDispatch;
            COleDispatchDriver common(extent.Intersect(area->m_lpDispatch, precisionArg), TRUE);
            // The filter is set just when the intersection returned an object.
            if (common.m_lpDispatch)
            {
                layer->SetFilterOperator(5);
                layer->SetFilterMode(3);
                VARIANT shape;
                VariantInit(&shape);
                shape.vt = VT_DISPATCH;
                shape.pdispVal = common.m_lpDispatch;
                layer->SetFilterShape(shape);
            }
        }
    }
    catch (CException* e)
    {
        // A map object failure is shown, but does not cost the caller the layer, which is still
        // returned below.
        e->ReportError(MB_OK);
        e->Delete();
    }
    catch (...)
    {
    }
    // Placed behind the handlers so that the search object is cleared after success and after an
    // exception alike.
    CLyrDoc::ClearSearchObject(area, type);
    return layer.release();
}

// Replaces distance by its storage value on success and leaves it alone on failure. The scale is
// measured at the middle of the display because a projection's scale can change from place to
// place.
unsigned long CSDESheet::DistanceToStorage(double& distance)
{
    const CTCoordSys* display = GetDisplayCoords();
    if (!display || !m_pToStorage)
        return kNoTransform;
    CTExtents extents;
    if (m_pLyrDoc && m_pLyrDoc->GetDisplayReferences())
        if (const DWORD code = m_pLyrDoc->GetDisplayReferences()->GetDisplayExtents(extents))
            return code;
    // Brings the bounds into the display system, the source system of m_pToStorage.
    if (const int code = extents.transform(*display))
        return static_cast<unsigned long>(code);
    double top = 0, bottom = 0, right = 0, left = 0;
    if (!extents.getExtents(top, bottom, right, left))
        return 314;
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    double centreX = 0, centreY = 0, pointX = 0, pointY = 0, z = 0;
    if (const int code = m_pToStorage->forward(cx, cy, DBL_MAX, centreX, centreY, z))
        return static_cast<unsigned long>(code);
    // The second point lies one distance to the right of the centre. With a display from 0 to 1000
    // and a distance of 50, x = 500 and x = 550 are converted; if they land at 1640 and 1804, the
    // storage distance is 164.
    if (const int code = m_pToStorage->forward(cx + distance, cy, DBL_MAX, pointX, pointY, z))
        return static_cast<unsigned long>(code);
    // The absolute value keeps the distance positive where x runs the other way in storage.
    distance = std::fabs(pointX - centreX);
    return 0;
}

long CSDESheet::GrowExtentsByShape(IDispatch* shape, short shapeType)
{
    // Extents are kept in display coordinates, so the shape is converted first; one that cannot be
    // converted adds nothing and gives 0.
    if (ShapeToDisplay(shape) != 0)
        return 0;
    return CSheet::GrowExtentsByShape(shape, shapeType);
}

void CSDESheet::FillIVGeometry(SIVRenderData* data, CMoRecordsetEx* records)
{
    if (records)
        CSheet::FillIVGeometry(data, records);
    if (!m_pMapLayer || !GetDisplayCoords())
        return;
    // An empty expression makes GetNewRecordSet take all the layer's records. The set is owned
    // here and freed after the fill.
    std::unique_ptr<CMoRecordsetEx> all(GetNewRecordSet(""));
    if (all && all->m_lpDispatch)
        CSheet::FillIVGeometry(data, all.get());
}

long CSDESheet::FillIVShapeData(IDispatch* shape, short shapeType, bool partial, long recordId, CNode* scratch,
                                double z, double top, double bottom, SIVRenderData* data)
{
    // The conversion has to come first, since the base class builds its drawing data from the
    // shape's coordinates as it finds them.
    if (ShapeToDisplay(shape) != 0)
        return 0;
    return CSheet::FillIVShapeData(shape, shapeType, partial, recordId, scratch, z, top, bottom, data);
}

bool CSDESheet::MakeEntityFromRecord(CMoShapeExt& wrapper, CMoFields& fields, CEntity* entity)
{
    if (!entity)
        return false;
    IDispatch* shape = nullptr;
    ::GetValue(fields, "SHAPE", shape);
    if (!shape)
        return false;
    // Takes over the reference read from the field, so the shape is released on both exits below.
    COleDispatchDriver holder(shape, TRUE);
    // Converted before the entity is made, so that the entity gets display coordinates; a failure
    // makes no entity.
    if (ShapeToDisplay(shape) != 0)
        return false;
    return MakeEntityFromShape(shape, wrapper, fields, entity);
}

// --- records ---------------------------------------------------------------------------

CMoRecordsetEx* CSDESheet::GetNewRecordSet(const char* expression) const
{
    if (!m_pMapLayer)
        return nullptr;
    // A null or empty expression skips the search and takes the full record list.
    LPDISPATCH records =
        expression && *expression ? m_pMapLayer->SearchExpression(expression) : m_pMapLayer->GetRecords();
    // An object is returned even when the search gave no records, so callers test m_lpDispatch as
    // well as the pointer. The caller owns the set.
    return new CSDERecordset(records, *m_pMapLayer);
}

CSDERecordset* CSDESheet::MakeSearchRecordset(IDispatch* searchShape, short method, const char* expression)
{
    std::unique_ptr<CMoRecordsetEx> clipped(SearchClipped(searchShape, method == 6 ? 5 : method, expression));
    // Detaching moves the reference out of clipped, whose destructor would otherwise release
    // records that the new set goes on using.
    LPDISPATCH records = clipped && clipped->m_lpDispatch ? clipped->DetachDispatch() : nullptr;
    // The result is not null: a search without records gives a set whose m_lpDispatch the callers
    // check. m_pMapLayer is dereferenced here, so they must have checked it before.
    return records ? new CSDERecordset(records, *m_pMapLayer) : new CSDERecordset(*m_pMapLayer);
}

long CSDESheet::SearchExpression(CEntities& found, const char* expression)
{
    if (!m_pMapLayer)
        return 0;
    // A null expression is passed on as an empty one. The result 0 stands for a missing layer, a
    // failed search and no match alike.
    CSDERecordset records(m_pMapLayer->SearchExpression(expression ? expression : ""), *m_pMapLayer);
    return records.m_lpDispatch ? CollectEntities(found, &records) : 0;
}

long CSDESheet::SearchShape(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, short method,
                            const char* expression)
{
    // The caller's shape is converted in place and is in storage coordinates after the call.
    if (!searchShape || ShapeToStorage(searchShape) != 0)
        return 0;
    // The points are copied, so unlike the shape the caller's array stays in display coordinates.
    // Null points or a count below 1 give an empty vector.
    std::vector<tagDPNT2D> stored(points && count > 0 ? points : nullptr, points && count > 0 ? points + count : nullptr);
    if (PointsToStorage(stored.data(), static_cast<long>(stored.size())) != 0)
        return 0;
    if (!m_pMapLayer || !IsSearchable())
        return 0;
    std::unique_ptr<CSDERecordset> records(MakeSearchRecordset(searchShape, method, expression));
    if (!records->m_lpDispatch)
        return 0;
    return CollectSearchResult(found, *records, stored.data(), static_cast<long>(stored.size()));
}

long CSDESheet::SearchByDistance(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count,
                                 double distance, const char* expression)
{
    // The shape and the distance must both be in storage units before the search. distance is a
    // parameter by value, so the caller's number is not touched.
    if (!searchShape || ShapeToStorage(searchShape) != 0 || DistanceToStorage(distance) != 0)
        return 0;
    std::vector<tagDPNT2D> stored(points && count > 0 ? points : nullptr, points && count > 0 ? points + count : nullptr);
    if (PointsToStorage(stored.data(), static_cast<long>(stored.size())) != 0)
        return 0;
    if (!m_pMapLayer || !IsSearchable())
        return 0;
    // Anything but a single point goes to the layer's own distance search, and no points are
    // handed on for collecting.
    if (count != 1 || stored.empty())
    {
        CSDERecordset records(m_pMapLayer->SearchByDistance(searchShape, distance, expression ? expression : ""),
                              *m_pMapLayer);
        return records.m_lpDispatch ? CollectSearchResult(found, records, nullptr, 0) : 0;
    }
    // One point: the square of the distance's width around it, searched as a shape.
    CMoShapeExt polygon;
    // From here on each exit has to release the polygon, the failing ones included.
    if (!CreateMOShape(polygon, kPolygon, 1))
        return 0;
    // Half the distance goes to each side: a distance of 10 around (100, 200) gives h = 5 and a
    // square from (95, 195) to (105, 205).
    const double h = distance / 2, x = stored[0].x, y = stored[0].y;
    const tagDPNT2D corners[4] = {{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}};
    CMoPoints ring;
    if (!ring.CreateDispatch("MapObjects2.Points"))
    {
        ReleaseMOShape(polygon, kPolygon);
        return 0;
    }
    for (const tagDPNT2D& corner : corners)
    {
        CMoPoint point;
        if (!point.CreateDispatch("MapObjects2.Point"))
        {
            ReleaseMOShape(polygon, kPolygon);
            return 0;
        }
        point.SetXYZM(corner.x, corner.y, 0.0, 0.0);
        ring.Add(point.m_lpDispatch);
    }
    // FALSE because polygon keeps the reference, which ReleaseMOShape gives up later.
    CMoPolygon figure(polygon.GetDispatch(), FALSE);
    CMoParts parts(figure.GetParts(), TRUE);
    parts.Add(ring.m_lpDispatch);
    std::unique_ptr<CSDERecordset> records(MakeSearchRecordset(polygon.GetDispatch(), 5, expression));
    // Released after the search has run, since MakeSearchRecordset works on the polygon's
    // dispatch.
    ReleaseMOShape(polygon, kPolygon);
    return records->m_lpDispatch ? CollectSearchResult(found, *records, nullptr, 0) : 0;
}

bool CSDESheet::GetStatistics(const char* field, double* min, double* max, long* count, double* stdDev)
{
    if (!m_pRecordset || !m_pRecordset->m_lpDispatch || !m_pMapLayer)
        return false;
    const int type = ObjectFieldType(field);
    // Statistics need numbers, so text, dates and other types are refused.
    if (type != kFieldDouble && type != kFieldLong)
        return false;
    // The table's own spelling of the field: the caller's text never reaches the expression.
    const CString column = m_pEntityDesc->GetTableDesc()->GetField(field)->GetName(0);
    CString missing;
    if (type == kFieldDouble)
        missing.Format("%#.7g", -99999.0);
    else
        missing = "-99999";
    CString expression;
    // Leaves out records holding the missing value: for a whole-number field DEPTH the text is
    // "DEPTH < -99999 OR DEPTH > -99999". For a double the # flag keeps the zeros and the literal
    // becomes -99999.00.
    expression.Format("%s < %s OR %s > %s", static_cast<const char*>(column), static_cast<const char*>(missing),
                      static_cast<const char*>(column), static_cast<const char*>(missing));
    try
    {
        CSDERecordset records(m_pMapLayer->SearchExpression(expression), *m_pMapLayer);
        if (!records.m_lpDispatch)
            return false;
        CORVStatistics statistics;
        if (!records.CalculateStatistics(column, statistics))
            return false;
        // count is written even when it is 0, while minimum, maximum and deviation are then left
        // as the caller had them. A true result therefore does not mean that they were set; check
        // count first.
        if (count)
            *count = statistics.GetCount();
        if (statistics.GetCount() != 0)
        {
            if (min)
                *min = statistics.GetMinimum();
            if (max)
                *max = statistics.GetMaximum();
            if (stdDev)
                *stdDev = statistics.GetStdDeviation();
        }
        return true;
    }
    catch (CException* e)
    {
        e->Delete();
        return false;
    }
    catch (...)
    {
        SafeMessageBox("Unknown Exception in CSDESheet::GetStatistics()", "Error", MB_OK | MB_ICONERROR);
        return false;
    }
}

CMoRecordsetEx* CSDESheet::GetThematicRecords(const char* field)
{
    if (!m_pRecordset || !m_pRecordset->m_lpDispatch)
        return nullptr;
    const int type = ObjectFieldType(field);
    // Thematic display takes whole numbers and texts. The field just decides whether there is a
    // set at all; the set itself holds all the records.
    if (type != kFieldLong && type != kFieldString)
        return nullptr;
    return GetNewRecordSet("");
}

// --- attributes ------------------------------------------------------------------------

CString CSDESheet::CheckMetadataChanges()
{
    // No open record set gives the same empty text as no change.
    if (!m_pRecordset || !m_pRecordset->m_lpDispatch)
        return CString();
    CTableDesc* converted = nullptr;
    // Starts as a failure, so an exception thrown before the assignment ends in the error message
    // below.
    HRESULT result = -1;
    try
    {
        CMoTableDesc table(m_pRecordset->GetTableDesc(), TRUE);
        result = CShapeFileInfo::GetTableDesc(converted, table, 1);
    }
    catch (CException* e)
    {
        e->Delete();
    }
    // GetTableDesc hands over a new table, which is freed here on each way out.
    std::unique_ptr<CTableDesc> owned(converted);
    if (result < 0 || !owned)
    {
        CString text;
        text.Format("There was a problem getting data attribute information from the '%s' SDE Entity of the '%s' layer.",
                    static_cast<const char*>(m_pEntityDesc ? m_pEntityDesc->GetDescription() : CString()),
                    static_cast<const char*>(m_pLyrDoc ? m_pLyrDoc->GetDisplayName() : CString()));
        SafeMessageBox(text, "Error", MB_OK | MB_ICONSTOP);
        return CString();
    }
    if (!m_pEntityDesc)
        return CString();

    // What the description had before it takes the server's table.
    auto longNames = [this](CStringList& names) {
        for (const CString& name : m_pEntityDesc->GetFieldLongNameList())
            names.AddTail(name);
    };
    CEntityDescImportInfoMap imports;
    imports.FillWithDefaultImportInfo();
    const CEntityDescImportInfo* import = imports.GetAt(m_pEntityDesc->GetTypeKey());
    CStringList mappedBefore, mappedAfter;
    // The mapped fields and the long names must be read now: UpdateFieldsFromTableDesc changes the
    // description, and the earlier state is then gone.
    if (import)
        import->GetMappedFields(m_pEntityDesc, mappedBefore);
    CStringList before, after;
    longNames(before);

    if (!m_pEntityDesc->UpdateFieldsFromTableDesc(*owned))
        return CString();

    longNames(after);
    CString mappedTail;
    if (import)
    {
        import->GetMappedFields(m_pEntityDesc, mappedAfter);
        CStringList mappedDeleted;
        // Fields mapped before the update but no longer after it.
        SubtractStringList(mappedBefore, mappedAfter, mappedDeleted);
        if (!mappedDeleted.IsEmpty())
            mappedTail.Format("\n\tThe '%s' mapped attributes were deleted.  These attributes cannot be re-mapped - "
                              "you will have to create a new layer based on the same SDE source instead.",
                              static_cast<const char*>(JoinStringList(mappedDeleted, ", ")));
    }
    CStringList deleted, added;
    // Two differences in opposite directions. With A, B, C before and A, C, D after, B is deleted
    // and D is added, and a description 'Wells' gives "'Wells': The 'B' attributes were deleted,
    // and the 'D' attributes were added."
    SubtractStringList(before, after, deleted);
    SubtractStringList(after, before, added);
    if (deleted.IsEmpty() && added.IsEmpty())
        return CString();
    CString text;
    text.Format("'%s': The '", static_cast<const char*>(m_pEntityDesc->GetDescription()));
    if (!deleted.IsEmpty())
        text += JoinStringList(deleted, ", ") + "' attributes were deleted";
    if (!added.IsEmpty())
        text += (deleted.IsEmpty() ? CString() : CString(", and the '")) + JoinStringList(added, ", ") +
                "' attributes were added";
    text += ".";
    // Asked after the update, so the rendering settings are checked against the new fields.
    if (!m_pEntityDesc->ValidateRenderingFields(nullptr))
        text += " Rendering configuration(s) depended on these attributes.";
    return text + mappedTail;
}

// --- dates -----------------------------------------------------------------------------

COleDateTime CSDESheet::DateFromText(const CString& text)
{
    // The zero date has status valid and the value 0.0. It stands for "no date", and TextFromDate
    // recognises it by exactly these two.
    COleDateTime zero;
    zero.m_dt = 0.0;
    zero.SetStatus(COleDateTime::valid);
    if (text.IsEmpty())
        return zero;
    // "20240315" splits into 2024, 3 and 15. Text without digits gives three zeros and ends as the
    // zero date, just as "00000000" does.
    const int year = DecimalAt(text, 0, 4), month = DecimalAt(text, 4, 2), day = DecimalAt(text, 6, 2);
    if (year == 0 && month == 0 && day == 0)
        return zero;
    COleDateTime date;
    // Catches dates that do not exist: "20230230" parses to 2023, 2 and 30, is refused here and
    // becomes the zero date.
    if (date.SetDate(year, month, day) != 0 || date.GetStatus() != COleDateTime::valid)
        return zero;
    return date;
}

CString CSDESheet::TextFromDate(const COleDateTime& value)
{
    // Must come before Format: the OLE date 0.0 is 30 December 1899 and would be written as
    // "18991230".
    if (value.GetStatus() == COleDateTime::valid && value.m_dt == 0.0)
        return CString("00000000");
    return value.Format("%Y%m%d");
}

void CSDESheet::GetDateValue(CMoFields& fields, const char* field, COleDateTime& value)
{
    VARIANT stored;
    VariantInit(&stored);
    ::GetValue(fields, field, stored);
    // A field that holds no text, or could not be read, takes the zero date by way of the empty
    // string.
    value = stored.vt == VT_BSTR ? DateFromText(BSTRToText(stored.bstrVal)) : DateFromText(CString());
    // Frees the string, so it has to follow the conversion above.
    VariantClear(&stored);
}

void CSDESheet::SetDateValue(CMoFields& fields, const char* field, const COleDateTime& value)
{
    // The layer stores dates as eight-digit text, so the field gets a string and not a date
    // variant.
    COleVariant text(TextFromDate(value));
    ::SetValue(fields, field, text);
}

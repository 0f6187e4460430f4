// Entity creation and joining: the display turns what a tool drew into an entity, asks the
// host whether it may create it (3534), hands it over (3570) and discards its own copy; a
// join is handed over as the joined point sequence and the entities concerned (3571).
#include "display/MapDisplay.h"

#include "display/MapWnd.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/cobrant/TXYZPts.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/trelloc/SDO.h"
#include "siblings/trelloc/XYZPt.h"

#include <cfloat>
#include <memory>

namespace {

constexpr WORD kAnnotationMajor = 2500;
constexpr WORD kCircleMinor = 100;
constexpr WORD kEllipseMinor = 101;
constexpr WORD kRectangleMinor = 102;
constexpr WORD kLineMinor = 104;
constexpr WORD kPolygonMinor = 106;
/// Pencil descriptions that get more than their nodes.
constexpr DWORD kContourKey = MakeEntityTypeKey(20, 200);
constexpr DWORD kWellMarkerKey = MakeEntityTypeKey(2000, 200);
/// The contour "no elevation": the largest single-precision value.
constexpr double kNoElevation = static_cast<double>(FLT_MAX);
/// The ellipse's handle length in view units.
constexpr double kEllipseHandleLength = 5.0;
/// Arrowhead settings after its length: angle and the two widths.
constexpr int kArrowheadAngle = 30;
constexpr int kArrowheadWidth = 5;

// Entities are freed through their own Delete, not the delete operator. As a unique_ptr deleter
// this also covers the early returns.
struct EntityDeleter
{
    void operator()(CEntity* entity) const { entity->Delete(); }
};
struct DescDeleter
{
    void operator()(CEntityDesc* desc) const { desc->Delete(); }
};

// Adds the points to the drawing object, and the first again when the shape is closed.
template <class Shape>
void AddPoints(Shape* shape, const CTXYZPts& points, int close)
{
    // Only x and y are passed on; z is dropped. Closing reads point 0, so the list must not be
    // empty, which the callers ensure by checking the count first.
    for (int i = 0; i < points.GetSize(); ++i)
        shape->AddPoint(points.GetAt(i).x, points.GetAt(i).y);
    if (close)
        shape->AddPoint(points.GetAt(0).x, points.GetAt(0).y);
}

} // namespace

void CMapDisplay::ShowCreationError(const char* text)
{
    // Without a main window the box is shown with no owner.
    CWnd* main = AfxGetMainWnd();
    ::MessageBox(main ? main->GetSafeHwnd() : nullptr, text, "Error", MB_OK | MB_ICONSTOP);
}

// ---------------------------------------------------------------------------
// Annotation shapes
// ---------------------------------------------------------------------------
void CMapDisplay::CreateAnnotationEntity(WORD minor, CSDO* shape, bool roundShape)
{
    // Ownership of the shape passes to this method on entry, so a refusal by the host or a failed
    // NewEntity frees it on return. Callers must not touch the shape afterwards.
    std::unique_ptr<CSDO> owned(shape);
    CEntityMgr mgr(0);
    // The description is a private copy, released through its Delete when the method ends.
    const std::unique_ptr<CEntityDesc, DescDeleter> desc(mgr.CopyEntityDesc(MakeEntityTypeKey(kAnnotationMajor, minor)));
    // A nonzero answer means the host refuses the creation.
    if (SendEntityCreating(desc.get()))
        return;
    std::unique_ptr<CEntity, EntityDeleter> entity(mgr.NewEntity(desc.get()));
    if (!entity)
        return;
    // release() ends the ownership held here, so the shape is not deleted a second time when owned
    // goes out of scope. The shape must be set before CopySDOToNode can work from it.
    entity->SetSDO(owned.release());
    entity->CopySDOToNode();
    SendAddEntity(*entity, 0);
    // The display's copy is gone before the host gets the round-shape notice and the focus moves.
    // Circles and ellipses take this further step; rectangles, polygons and lines return below.
    entity.reset();
    if (!roundShape)
        return;
    SendRoundShapeAdded();
    if (CWnd* message = GetMapWndMessageWnd(); message && message->GetSafeHwnd())
        message->SetFocus();
}

void CMapDisplay::CreateCircleAnnotationEntity(CXYZPt& centre, double radius)
{
    // The test comes before the allocation, so this return has nothing to free.
    if (radius == 0.0) {
        ShowCreationError("Circles must have a radius greater than zero.\nCircle creation cancelled.");
        return;
    }
    auto* circle = new CSDOCircle;
    circle->SetLineDesc(m_DefaultSDOLine);
    circle->SetFillDesc(&m_DefaultSDOFill);
    circle->SetRadiusUnits(m_DefaultRadiusUnits);
    circle->SetAreaUnits(m_DefaultCircleAreaUnits);
    circle->AddPoint(centre.x, centre.y);
    circle->SetRadius(radius);
    // The raw pointer is handed over here, and CreateAnnotationEntity frees it if the creation
    // stops.
    CreateAnnotationEntity(kCircleMinor, circle, true);
}

void CMapDisplay::CreateRectangleAnnotationEntity(CXYZPt& centre, double height, double width)
{
    if (height == 0.0 || width == 0.0) {
        ShowCreationError("Rectangles must have a height and width greater than zero.\nRectangle creation cancelled.");
        return;
    }
    auto* rectangle = new CSDORectangle;
    rectangle->SetLineDesc(m_DefaultSDOLine);
    rectangle->SetFillDesc(&m_DefaultSDOFill);
    rectangle->SetHeightWidthUnits(m_DefaultHeightWidthUnits);
    rectangle->SetAreaUnits(m_DefaultRectangleAreaUnits);
    rectangle->AddPoint(centre.x, centre.y);
    rectangle->SetHeight(height);
    rectangle->SetWidth(width);
    CreateAnnotationEntity(kRectangleMinor, rectangle, false);
}

void CMapDisplay::CreateEllipseAnnotationEntity(CXYZPt& centre, double height, double width, CMapScale* scale)
{
    if (height == 0.0 || width == 0.0) {
        ShowCreationError("Ellipses must have a height and width greater than zero.\nEllipse creation cancelled.");
        return;
    }
    auto* ellipse = new CSDOEllipse;
    ellipse->SetLineDesc(m_DefaultSDOLine);
    ellipse->SetFillDesc(&m_DefaultSDOFill);
    ellipse->SetHeightUnits(m_DefaultEllipseHeightUnits);
    ellipse->SetWidthUnits(m_DefaultEllipseWidthUnits);
    ellipse->SetAreaUnits(m_DefaultEllipseAreaUnits);
    ellipse->AddPoint(centre.x, centre.y);
    ellipse->SetHeight(height);
    ellipse->SetWidth(width);
    // The handle is given in view units and converted at the scale passed in, so its world length
    // depends on the scale at creation time.
    ellipse->SetHandleLength(ViewToWorld(kEllipseHandleLength, scale));
    ellipse->SetRotation(m_nDefaultEllipseRotation);
    CreateAnnotationEntity(kEllipseMinor, ellipse, true);
}

void CMapDisplay::CreatePolygonAnnotationEntity(CTXYZPts& points, int close)
{
    // Smoothing works on a copy and leaves the caller's points as they were.
    CTXYZPts smoothed(points);
    SmoothPoints(smoothed);
    // The count is taken after smoothing and before any closing point is added: three points pass,
    // two are refused.
    if (smoothed.GetSize() <= 2) {
        ShowCreationError("Polygons must have more than 2 points.\nPolygon creation cancelled.");
        return;
    }
    auto* polygon = new CSDOPolygon;
    polygon->SetLineDesc(m_DefaultSDOLine);
    polygon->SetFillDesc(&m_DefaultSDOFill);
    // With close set, A B C becomes A B C A. The bounding box is calculated after this, since it
    // depends on the points.
    AddPoints(polygon, smoothed, close);
    polygon->SetClosed(close != 0);
    polygon->CalculateBoundingBox();
    CreateAnnotationEntity(kPolygonMinor, polygon, false);
}

void CMapDisplay::FillDefaultArrowhead(const CEntityDesc& lineDesc)
{
    // The head's length is the default symbol size of the line's type on the project's map,
    // in the display's length unit.
    CEntityDesc desc(lineDesc);
    // CalculateDefaultSizes works on the local copy, so the caller's description stays unchanged.
    const CTExtents extents = COVProjectInfo::ExtentsJr(COVProjectInfo::kDisplaySystem);
    const CString path = COVProjectInfo::Path();
    desc.CalculateDefaultSizes(path, extents);
    double size = 0.0;
    int units = 0;
    bool sized = false;
    if (const CEntitySymDesc* symbol = desc.GetDefaultSymbol()) {
        size = symbol->GetSize();
        units = symbol->GetSizeUnits();
        sized = true;
    } else {
        // A type drawn without a default symbol takes the size its symbol would get.
        CMapScale scale;
        double mapSize = 0.0, textHeight = 0.0;
        int mapUnits = 0;
        // Zero from GetDefaultSizeParameters means success. The size and its units then replace
        // those a symbol would have supplied.
        sized = CEntityDesc::GetDefaultSizeParameters(path, extents, scale, units, size, mapSize, textHeight,
                                                      mapUnits) == 0;
    }
    // Without a usable size the length keeps its former value, while the angle and widths below
    // are set in any case.
    if (sized && size > 0.0) {
        // Before a display system is set, the project's display coordinate system supplies the
        // unit.
        const CTCoordSys system = m_pDisplaySystem ? *m_pDisplaySystem : COVProjectInfo::DisplayCoordinateSystem();
        // The conversion goes through metres, so any symbol unit can meet any map unit: 250
        // centimetres become 2.5 metres, then 0.0025 in a system measured in kilometres.
        const double meters = CTLengthUnit(static_cast<mpMapSizeUnits>(units)).lengthInMeters(size);
        m_DefaultArrowheadDesc.m_dLength = CTLengthUnit(system.getUnitsType()).lengthInUnits(meters);
    }
    m_DefaultArrowheadDesc.m_nAngle = kArrowheadAngle;
    m_DefaultArrowheadDesc.m_nStartWidth = kArrowheadWidth;
    m_DefaultArrowheadDesc.m_nEndWidth = kArrowheadWidth;
}

void CMapDisplay::CreateLineAnnotationEntity(CTXYZPts& points, int close)
{
    CTXYZPts smoothed(points);
    SmoothPoints(smoothed);
    // One point is refused and two pass, again counted after smoothing.
    if (smoothed.GetSize() <= 1) {
        ShowCreationError("Lines must have at least 2 points.\nLine creation cancelled.");
        return;
    }
    auto* line = new CSDOLine;
    line->SetLineDesc(m_DefaultSDOLine);
    line->SetArrowheadStyle(m_DefaultArrowheadStyle);
    // The defaults are worked out only while no length is set, so a length set earlier is kept.
    // The result is stored in the member and serves later lines too. If the lookup finds no
    // description, the settings are used as they stand.
    if (!m_DefaultArrowheadDesc.IsLengthSet()) {
        CEntityMgr mgr(0);
        if (const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(kAnnotationMajor, kLineMinor)))
            FillDefaultArrowhead(*desc);
    }
    line->SetArrowheadDesc(m_DefaultArrowheadDesc);
    AddPoints(line, smoothed, close);
    line->CalculateBoundingBox();
    CreateAnnotationEntity(kLineMinor, line, false);
}

// ---------------------------------------------------------------------------
// Pencil entities
// ---------------------------------------------------------------------------
void CMapDisplay::CreatePencilLine(const CTXYZPts& points, int close, int minimum, const char* message,
                                   double elevation)
{
    // The pointer is borrowed from the member, which keeps ownership. It is used until the type
    // key is compared below, so the member must hold the same description until then.
    const CEntityDesc* desc = m_pPencilEntityDesc.get();
    if (!desc)
        return; // the tools set the pencil's description before they draw
    CTXYZPts smoothed(points);
    SmoothPoints(smoothed);
    // The caller supplies the minimum, 3 for polygons and 2 for lines, together with the matching
    // message. The closing node does not count towards it.
    if (smoothed.GetSize() < minimum) {
        ShowCreationError(message);
        return;
    }
    CEntityMgr mgr(0);
    if (SendEntityCreating(nullptr))
        return;
    std::unique_ptr<CEntity, EntityDeleter> entity(mgr.NewEntity(desc));
    if (!entity)
        return;
    entity->PreAllocateNodes(smoothed.GetSize(), 0);
    for (int i = 0; i < smoothed.GetSize(); ++i) {
        const XYZPt& p = smoothed.GetAt(i);
        entity->AddNode(p.x, p.y, p.z, 0);
    }
    // Closing repeats the first node: three points give four nodes. Reading point 0 is valid
    // because the minimum passed by both callers is above zero.
    if (close) {
        const XYZPt& first = smoothed.GetAt(0);
        entity->AddNode(first.x, first.y, first.z, 0);
    }
    // The exact comparison works because a float converts to double without loss and the marker is
    // passed on unchanged. Only contours with a real elevation get the field, and only if the
    // entity has a record.
    if (desc->GetTypeKey() == kContourKey && elevation != kNoElevation) {
        if (CTableXchg* record = entity->GetTableXchg())
            record->SetFieldData("Elevation", elevation);
    }
    // The answer is kept because the entity is freed before the refresh.
    const bool added = SendAddEntity(*entity, 0);
    entity.reset();
    // If the host did not take the entity, the track layer is redrawn.
    if (!added)
        RefreshTrackLayer(false);
}

void CMapDisplay::CreatePolygonEntity(const CTXYZPts& points, int close)
{
    // The marker value keeps the elevation step from running, even when the pencil is set to the
    // contour type.
    CreatePencilLine(points, close, 3, "Polygons must have at least 3 points.\nPolygon creation aborted.", kNoElevation);
}

void CMapDisplay::CreatePolylineEntity(const CTXYZPts& points, int close, double elevation)
{
    CreatePencilLine(points, close, 2, "Lines must have at least 2 points.\nLine creation aborted.", elevation);
}

void CMapDisplay::CreatePointEntity(const CXYZPt& point)
{
    // As with pencil lines, nothing happens without a pencil description. There is no smoothing
    // and no minimum count, since one point is enough.
    const CEntityDesc* desc = m_pPencilEntityDesc.get();
    if (!desc)
        return;
    CEntityMgr mgr(0);
    if (SendEntityCreating(nullptr))
        return;
    std::unique_ptr<CEntity, EntityDeleter> entity(mgr.NewEntity(desc));
    if (!entity)
        return;
    entity->AddNode(point.x, point.y, point.z, 0);
    // This type gets two nodes at the same position.
    if (desc->GetTypeKey() == kWellMarkerKey)
        entity->AddNode(point.x, point.y, point.z, 0);
    // The answer is not used, and the display's copy is freed on return.
    SendAddEntity(*entity, 0);
}

// ---------------------------------------------------------------------------
// Joining
// ---------------------------------------------------------------------------
void CMapDisplay::JoinEntities(CEntity* first, int firstEnd, CEntity* second, int secondEnd, WORD flags,
                               const CTXYZPts* between)
{
    // Builds one point sequence running through the first entity, the optional points between and
    // the second entity, then sends it to the host. The entities themselves are only read here. An
    // end value of 0 means an entity joins at its first node, any other value at its last.
    if (!first)
        return;
    constexpr WORD kSelfSameEndNoJoin = 0x0001;
    constexpr WORD kInsertBetween = 0x0002;
    constexpr WORD kCloseResult = 0x0004;
    constexpr WORD kSelfCloses = 0x0010;
    constexpr WORD kKeepFirstJoinNode = 0x0020;
    constexpr WORD kBetweenForward = 0x0200;

    // Compared by value through the entities' operator, so two different pointers can still count
    // as the same entity. A missing second entity gives false.
    const bool same = second && *second == *first;
    // An end joined to itself yields no new line, so with either flag set the join is dropped and
    // only the track layer is refreshed.
    if (same && firstEnd == secondEnd && (flags & (kSelfSameEndNoJoin | kSelfCloses))) {
        RefreshTrackLayer(true);
        return;
    }
    CTXYZPts joined;
    const auto append = [&joined](const CNode* node) { joined.Add(node->GetX(), node->GetY(), node->GetZ()); };
    // One of the two join nodes is left out. With A B C joined at A to D E at D, the flag gives C
    // B A E; without it the result is C B D E.
    const bool keepFirst = (flags & kKeepFirstJoinNode) != 0;

    // The first entity so that its join end comes last.
    const int firstCount = first->NodeCount(0);
    // Joining at the first node means walking backwards, so A B C yields C B A, or C B when the
    // join node is dropped.
    if (firstEnd == 0) {
        for (int i = firstCount - 1; i >= (keepFirst ? 0 : 1); --i)
            append(first->GetNode(i, 0));
    } else {
        for (int i = 0; i < firstCount - (keepFirst ? 0 : 1); ++i)
            append(first->GetNode(i, 0));
    }
    // An entity joined to itself at its last node ends with its own first node: A B C becomes A B
    // C A when the join node is kept, A B A when it is not.
    if (firstEnd != 0 && (flags & kSelfCloses) && same && firstCount > 0)
        append(first->GetNode(0, 0));

    // The point at which the walk would begin is skipped. Of P Q R, forward adds Q R and backward
    // adds Q P; an empty or one-point list adds nothing.
    if ((flags & kInsertBetween) && between) {
        if (flags & kBetweenForward) {
            for (int i = 1; i < between->GetSize(); ++i)
                joined.Add(between->GetAt(i));
        } else {
            for (int i = between->GetSize() - 2; i >= 0; --i)
                joined.Add(between->GetAt(i));
        }
    }

    // The second entity so that its join end comes first.
    if (second && !same) {
        // Joining at the first node keeps the stored order, and joining at the last reverses it.
        // The join node is skipped here exactly when the first entity kept its own.
        const int secondCount = second->NodeCount(0);
        if (secondEnd == 0) {
            for (int i = keepFirst ? 1 : 0; i < secondCount; ++i)
                append(second->GetNode(i, 0));
        } else {
            for (int i = secondCount - 1 - (keepFirst ? 1 : 0); i >= 0; --i)
                append(second->GetNode(i, 0));
        }
    }

    // Closing needs at least three points and compares only x and y, so ends that differ in z
    // alone count as closed already.
    if ((flags & kCloseResult) && joined.GetSize() > 2) {
        const XYZPt& head = joined.GetAt(0);
        const XYZPt& tail = joined.GetAt(joined.GetSize() - 1);
        if (head.x != tail.x || head.y != tail.y) {
            // head refers into the list that Add is about to extend, so the point is copied first
            // in case the storage moves.
            const XYZPt again = head;
            joined.Add(again);
        }
    }

    CEntities entities(FALSE);
    entities.AddTail(first);
    // An entity joined to itself is listed once.
    if (second && !same)
        entities.AddTail(second);
    SendEntitiesJoined(joined, entities);
    entities.RemoveAll();
}

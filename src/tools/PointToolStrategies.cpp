/*
 * Works out what a pixel position means on the map: which node, segment or handle lies near it, or
 * how far and at what angle it is from an anchor. The search classes build on each other: one
 * picks the nearest parts in a list of entities, the next feeds it the display's selection,
 * another falls back to entities found in target layers, and the snapping class turns the hit into
 * a snap point. The measuring classes need only the anchor and the current point. In both families
 * the current point is set first, then CalcCurrentPointStatus runs, and only then are status,
 * index, entity or distance meaningful.
 */
#include "tools/PointToolStrategies.h"

#include "display/MapDisplay.h"
#include "frame/Edition.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/VisibilityMap.h"
#include "sheets/SheetTypes.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"

#include <cmath>

namespace {

constexpr DWORD EntityKey(WORD major, WORD minor)
{
    return MakeEntityTypeKey(major, minor);
}

// Filter bits of the nearest search.
constexpr DWORD kFilterEditableNodes = 1;
// The bits can be combined; CPTSMVSnap adds this one to whatever filter its caller passes.
constexpr DWORD kFilterSnapTargets = 2;
constexpr DWORD kFilterNoClosed = 4;

// Each set bit is a condition that can reject the type. Filter 3 demands editable nodes and a
// valid snap target, and filter 0 lets every type through.
bool PassesFilter(DWORD typeKey, DWORD filter)
{
    if ((filter & kFilterEditableNodes) && !CEntityDesc::HasEditableNodes(typeKey))
        return false;
    if ((filter & kFilterSnapTargets) && !CEntityDesc::IsValidSnapTarget(typeKey))
        return false;
    if ((filter & kFilterNoClosed) && CEntityDesc::IsClosedType(typeKey))
        return false;
    return true;
}

// Without a display the result is (0, 0).
CPoint ToPixel(const CMapDisplay* display, const CXYZPt& point)
{
    long x = 0, y = 0;
    if (display)
        display->MapToPixel(point.x, point.y, x, y);
    return CPoint(x, y);
}

// Entities that have no ends to snap to: posted and annotation symbols, texts and shapes.
bool HasNoEndNodes(const CEntity& entity)
{
    const DWORD key = entity.GetTypeKey();
    for (DWORD k : {EntityKey(0, 401), EntityKey(0, 402), EntityKey(0, 403), EntityKey(2500, 100), EntityKey(2500, 101), EntityKey(2500, 102),
                    EntityKey(2500, 107)})
        if (key == k)
            return true;
    const int kind = entity.GetGeometryType();
    return kind == mpPoint || kind == mpText || kind == mpRectangle;
}

} // namespace

// ---------------------------------------------------------------------------
// CPTSMVEntities
// ---------------------------------------------------------------------------
CPTSMVEntities::CPTSMVEntities(CMapDisplay* display, WORD type, UINT radius)
    : CPTSRadius(type, radius), m_pDisplay(display)
{
    SetActive(true);
}

// The index becomes 0xFFFFFFFF because 0 is a valid node or segment index. The nearest parts of
// the last search are cleared separately, by ResetNearestSegmentAndPoint.
void CPTSMVEntities::ResetCurrentPointStatus()
{
    CPTSRadius::ResetCurrentPointStatus();
    m_dwIndex = static_cast<DWORD>(-1);
}

// The entity pointers are borrowed from the list last searched, so they are dropped before a new
// list is looked at.
void CPTSMVEntities::ResetNearestSegmentAndPoint()
{
    m_Nearest.Reset();
    m_ptLine = m_ptNode = CPoint(0, 0);
    m_pSegmentEntity = m_pNodeEntity = m_pResizeEntity = m_pRotateEntity = m_pResultEntity = nullptr;
    m_wBuilt = 0;
}

// Adapts the search that reports through separate output parameters to a CNearestResult. The
// indexes and the handle go through locals because their types differ from those of the result's
// fields.
void CPTSMVEntities::SearchEntity(CEntity* entity, const CXYZPt& point, double tolerance, bool endsOnly,
                                  DWORD filter, CNearestResult& r)
{
    unsigned long segment = 0, node = 0;
    mpResizeHandle handle = mpResizeTop;
    FindNearestSegmentAndPoint(entity, point, tolerance, endsOnly, segment, r.m_dSegmentDistance, r.m_SegmentPoint,
                               node, r.m_dNodeDistance, r.m_NodePoint, handle, r.m_dHandleDistance, r.m_HandlePoint,
                               r.m_HandleRect, r.m_wCursor, r.m_wStatus, filter);
    r.m_nSegmentIndex = static_cast<long>(segment);
    r.m_nNodeIndex = static_cast<long>(node);
    r.m_nHandleCode = handle;
}

// Keeps separate winners for segment, node and handle, which may come from different entities, and
// then lets the snap mode decide between segment and node. Callers pass the square of a map length
// as tolerance: a radius worth 50 map units arrives as 2500.
bool CPTSMVEntities::FindNearestSegmentAndPoint(const CEntities* entities, const CXYZPt& point, double tolerance,
                                                DWORD filter)
{
    // Done before the null check, so that a call without a list cannot leave the previous hit in
    // place.
    ResetNearestSegmentAndPoint();
    if (!entities)
        return false;
    for (const CEntity* entity : *entities) {
        if (!entity || !PassesFilter(entity->GetTypeKey(), filter))
            continue;
        CNearestResult r;
        const bool endsOnly = m_SnapMode == snapNearestEndNode;
        // Both routes fill the same result, so the merging below does not depend on which one ran.
        if (Edition::IsEarlier())
            SearchEntity(const_cast<CEntity*>(entity), point, tolerance, endsOnly, filter, r);
        else
            entity->FindNearest(point, tolerance, endsOnly, r);
        // Status bits add up over the whole list, while the rotate entity is the last one that
        // reported any.
        if (r.m_wStatus != 0) {
            m_wBuilt |= r.m_wStatus;
            m_pRotateEntity = entity;
        }
        bool improved = false;
        // The comparison is strict, so at equal distances the entity earlier in the list stays.
        // With distances 4, 4 and 1, the first is kept over the second and the third replaces it.
        if (r.HasSegment() && (!m_Nearest.HasSegment() || r.m_dSegmentDistance < m_Nearest.m_dSegmentDistance)) {
            m_Nearest.m_nSegmentIndex = r.m_nSegmentIndex;
            m_Nearest.m_dSegmentDistance = r.m_dSegmentDistance;
            m_Nearest.m_SegmentPoint = r.m_SegmentPoint;
            m_pSegmentEntity = entity;
            improved = true;
        }
        if (r.HasNode() && (!m_Nearest.HasNode() || r.m_dNodeDistance < m_Nearest.m_dNodeDistance)) {
            m_Nearest.m_nNodeIndex = r.m_nNodeIndex;
            m_Nearest.m_dNodeDistance = r.m_dNodeDistance;
            m_Nearest.m_NodePoint = r.m_NodePoint;
            m_pNodeEntity = entity;
            improved = true;
        }
        // A handle does not count as a hit for the return value. Its cursor bits replace those of
        // a farther handle instead of being added, since only one cursor can apply.
        if (r.HasHandle() && (!m_Nearest.HasHandle() || r.m_dHandleDistance < m_Nearest.m_dHandleDistance)) {
            m_Nearest.m_nHandleCode = r.m_nHandleCode;
            m_Nearest.m_dHandleDistance = r.m_dHandleDistance;
            m_Nearest.m_HandlePoint = r.m_HandlePoint;
            m_Nearest.m_HandleRect = r.m_HandleRect;
            m_pResizeEntity = entity;
            m_wBuilt = static_cast<WORD>((m_wBuilt & ~PTSStatus::ResizeCursor) | r.m_wCursor);
        }
        if (improved)
            m_pResultEntity = entity;
    }
    // The pixel positions are worked out once, for the final winners, and stay (0, 0) where
    // nothing was found.
    if (m_Nearest.HasSegment())
        m_ptLine = ToPixel(m_pDisplay, m_Nearest.m_SegmentPoint);
    if (m_Nearest.HasNode())
        m_ptNode = ToPixel(m_pDisplay, m_Nearest.m_NodePoint);

    // In nearest-point mode a segment wins whenever there is one. In the other modes a node wins
    // and a segment is only the fallback: with both in range, snapNearestNode reports the node and
    // its index.
    const bool segmentFirst = m_SnapMode == snapNearestPoint;
    const bool takeSegment = segmentFirst ? m_pSegmentEntity != nullptr : !m_pNodeEntity && m_pSegmentEntity;
    const bool takeNode = !takeSegment && m_pNodeEntity != nullptr;
    if (takeSegment) {
        m_wBuilt |= PTSStatus::Segment;
        m_pResultEntity = m_pSegmentEntity;
        m_dwIndex = static_cast<DWORD>(m_Nearest.m_nSegmentIndex);
    } else if (takeNode) {
        // The centre of a circle is no resize handle.
        const CSDO* sdo = m_pNodeEntity->GetSDO();
        if (m_pResizeEntity == m_pNodeEntity && sdo && sdo->GetType() == sdoCircle)
            m_wBuilt &= static_cast<WORD>(~PTSStatus::ResizeCursor);
        m_wBuilt |= PTSStatus::Node;
        m_pResultEntity = m_pNodeEntity;
        m_dwIndex = static_cast<DWORD>(m_Nearest.m_nNodeIndex);
    } else {
        // No segment and no node means no result, yet m_wBuilt may still carry handle or rotation
        // bits, which callers read separately.
        m_pResultEntity = nullptr;
    }
    return m_pResultEntity != nullptr;
}

// ---------------------------------------------------------------------------
// CPTSMVSelEntity
// ---------------------------------------------------------------------------
CPTSMVSelEntity::CPTSMVSelEntity(CMapDisplay* display, WORD type, UINT radius) : CPTSMVEntities(display, type, radius)
{
    CPTSMVSelEntity::Init();
}

void CPTSMVSelEntity::Init()
{
    CPTSMVEntities::Init();
    SetActive(true);
    // Types whose entities the tools may not change at all (255) or only partly (6).
    const DWORD types[] = {EntityKey(20, 310), EntityKey(20, 110), EntityKey(20, 111), EntityKey(20, 112), EntityKey(20, 113),
                           EntityKey(2100, 301), EntityKey(3000, 110), EntityKey(2100, 100), EntityKey(2000, 6)};
    const DWORD flags[] = {255, 6, 6, 6, 6, 255, 6, 255, 255};
    // The two arrays are parallel: entry 0 pairs type (20, 310) with 255 and entry 1 pairs (20,
    // 110) with 6. The count must match the length of both, as it bounds the copying from each.
    SetEntityRestrictions(types, flags, 9);
}

// Replaces the whole table. Null types leave it empty; null flags give every type the flag 0,
// which GetEntityTypeRestricted never treats as restricted.
void CPTSMVSelEntity::SetEntityRestrictions(const DWORD* types, const DWORD* flags, DWORD count)
{
    m_RestrictedTypes.clear();
    m_RestrictedFlags.clear();
    if (!types)
        return;
    m_RestrictedTypes.assign(types, types + count);
    if (flags)
        m_RestrictedFlags.assign(flags, flags + count);
    else
        m_RestrictedFlags.assign(count, 0);
}

bool CPTSMVSelEntity::CheckSpecialRestrictions(DWORD type, DWORD, UINT count) const
{
    // Several well pads at once cannot be edited together.
    if (count >= 2 && type == EntityKey(2000, 102))
        return true;
    // A deviated well still proposed in the project database keeps its path.
    if (type != EntityKey(2000, 5) || !m_pSelEntity)
        return false;
    CString wellId;
    const CTableXchg* xchg = m_pSelEntity->GetTableXchg();
    // An entity without table data or a well ID cannot be looked up and is not restricted here.
    // The same holds below when there is no data factory.
    if (!xchg || xchg->GetFieldData("Well ID", wellId) <= 0)
        return false;
    CORVDataFactory* factory = CORVDataInitializer::GetDataFactory();
    return factory && factory->IsWellInternalStatus(wellId, "Proposed");
}

// The special rules come first and apply whatever flag is passed; the table is consulted only when
// they do not restrict the type.
bool CPTSMVSelEntity::GetEntityTypeRestricted(DWORD type, DWORD flag, UINT count) const
{
    if (CheckSpecialRestrictions(type, flag, count))
        return true;
    for (size_t i = 0; i < m_RestrictedTypes.size(); ++i)
        if (m_RestrictedTypes[i] == type && flag != 0 && m_RestrictedFlags[i] != 0)
            return true;
    return false;
}

// Leaves the point untouched and returns false when there is no display or the pixel cannot be
// converted. The z is marked unset because a pixel carries no height.
bool CPTSMVSelEntity::CurrentMapPoint(CXYZPt& point) const
{
    double x = 0.0, y = 0.0;
    const CPoint current = GetCurrentPoint();
    if (!GetDisplay() || !GetDisplay()->PixelToMap(current.x, current.y, x, y))
        return false;
    point = CXYZPt(x, y, kUnsetZ);
    return true;
}

void CPTSMVSelEntity::CalcCurrentPointStatus(DWORD filter)
{
    // Status and entity are cleared before the early returns, so a position without a selection
    // does not keep the last hit.
    ResetCurrentPointStatus();
    m_pSelEntity = nullptr;
    const CEntities* selection = GetDisplay() ? GetDisplay()->GetSelectedEntities() : nullptr;
    if (!selection || selection->IsEmpty())
        return;
    SetStatusPoint(GetCurrentPoint());
    CXYZPt point;
    if (!CurrentMapPoint(point))
        return;
    // The pixel radius becomes a map length at the present scale and is then squared, as the
    // search expects.
    const double length = GetDisplay()->PixelToMapLength(GetRadius());
    const bool found = FindNearestSegmentAndPoint(selection, point, length * length, filter);
    // The built bits are kept even without a hit, so a handle or rotation status can stand alone.
    // FoundSelected is added only when a node or segment was found.
    WORD status = GetBuiltStatus();
    if (found)
        status |= PTSStatus::FoundSelected;
    m_pSelEntity = GetEntity();
    SetStatus(status);
}

void CPTSMVSelEntity::StartMovement(const CPoint& point)
{
    SetCurrentPoint(point);
    SetAnchorPoint(point);
}

void CPTSMVSelEntity::EndMovement(const CPoint& point)
{
    SetCurrentPoint(point);
}

void CPTSMVSelEntity::DoMovement(const CPoint& point)
{
    SetCurrentPoint(point);
}

// Returns a fresh copy that the caller must delete, or null when the last calculation found
// nothing in the selection.
CEntity* CPTSMVSelEntity::GetNewEntity() const
{
    if (StatusHasAll(PTSStatus::FoundSelected) && m_pSelEntity)
        return new CEntity(*m_pSelEntity);
    return nullptr;
}

// ---------------------------------------------------------------------------
// CPTSMVUnSelEntity
// ---------------------------------------------------------------------------
CPTSMVUnSelEntity::CPTSMVUnSelEntity(CMapDisplay* display, WORD type, UINT radius)
    : CPTSMVSelEntity(display, type, radius)
{
}

// The target entity is owned through a unique_ptr, so the copy gets its own clone rather than
// sharing the pointer.
CPTSMVUnSelEntity::CPTSMVUnSelEntity(const CPTSMVUnSelEntity& other)
    : CPTSMVSelEntity(other),
      m_pTargetEntity(other.m_pTargetEntity ? std::make_unique<CEntity>(*other.m_pTargetEntity) : nullptr),
      m_Targets(other.m_Targets)
{
}

CPTSMVUnSelEntity& CPTSMVUnSelEntity::operator=(const CPTSMVUnSelEntity& other)
{
    if (this != &other) {
        CPTSMVSelEntity::operator=(other);
        m_pTargetEntity.reset(other.m_pTargetEntity ? new CEntity(*other.m_pTargetEntity) : nullptr);
        m_Targets = other.m_Targets;
    }
    return *this;
}

CPTSMVUnSelEntity::~CPTSMVUnSelEntity() = default;

// Tries the selection first and searches the target layers only if that gave no status at all. The
// entity found there is kept in m_pTargetEntity, so it outlives the list of candidates.
void CPTSMVUnSelEntity::CalcCurrentPointStatus(DWORD filter)
{
    ResetCurrentPointStatus();
    m_pTargetEntity.reset();
    SetStatus(0);
    CPTSMVSelEntity::CalcCurrentPointStatus(filter);
    if (GetStatus() != 0)
        return; // selected entities win
    SetStatusPoint(GetCurrentPoint());
    CXYZPt point;
    if (!GetDisplay() || !CurrentMapPoint(point))
        return;
    // Target layers are searched with one pixel less than the radius: 10 becomes 9. The test for 0
    // keeps the subtraction from going below zero.
    const double distance = GetDisplay()->PixelToMapLength(GetRadius() > 0 ? GetRadius() - 1 : 0);
    // This list owns its entities, and those that are not chosen are freed with it.
    CEntities candidates(TRUE);
    SearchEntities(point, distance, candidates);
    // As with the selection, the built bits survive a search without a hit, but FoundTarget is set
    // only for a real one.
    WORD status = 0;
    if (FindNearestSegmentAndPoint(&candidates, point, distance * distance, filter))
        status = GetBuiltStatus() | PTSStatus::FoundTarget;
    else
        status = GetBuiltStatus();
    if (const CEntity* result = GetEntity()) {
        // The strategy keeps the entity found; the others go with the list.
        std::vector<CEntity*> rest;
        for (CEntity* candidate : candidates) {
            if (candidate == result && !m_pTargetEntity)
                m_pTargetEntity.reset(candidate);
            else
                rest.push_back(candidate);
        }
        // The list is rebuilt without the chosen entity. If that stayed in, the list would free it
        // at the end of this method while m_pTargetEntity still owned it.
        candidates.RemoveAll();
        for (CEntity* candidate : rest)
            candidates.AddTail(candidate);
        if (!m_pTargetEntity)
            m_pTargetEntity = std::make_unique<CEntity>(*result);
    }
    SetStatus(status);
}

// Follows the same priority as the calculation: selection first, then target. The caller owns the
// copy.
CEntity* CPTSMVUnSelEntity::GetNewEntity() const
{
    if (CEntity* selected = CPTSMVSelEntity::GetNewEntity())
        return selected;
    if (StatusHasAll(PTSStatus::FoundTarget) && m_pTargetEntity)
        return new CEntity(*m_pTargetEntity);
    return nullptr;
}

// Appends to out, which takes over the entities, and returns the sum of the counts reported by the
// documents. Layers that are hidden, have no document or have no target types are passed over.
long CPTSMVUnSelEntity::SearchEntities(const CXYZPt& point, double distance, CEntities& out)
{
    long total = 0;
    const CVisibilityMap* visibility = GetDisplay() ? GetDisplay()->GetLayerVisibilityMap() : nullptr;
    for (int i = 0; i < m_Targets.GetSize(); ++i) {
        CSearchTargetLayer* entry = m_Targets.GetAt(i);
        CLyrDoc* document = entry ? entry->GetLyrDoc() : nullptr;
        if (!document || entry->GetNumTargets() == 0)
            continue;
        // Without a visibility map every layer counts as shown.
        if (visibility && !visibility->GetVisible(entry->GetLayerName()))
            continue;
        for (DWORD type : entry->GetTargets()) {
            // Types for which the document holds no group data are not searched.
            if (!document->FindObjectGroupData(type))
                continue;
            // This list does not own what it receives, so its destruction at the end of each pass
            // leaves the entities to out.
            CEntities found(FALSE);
            tagDPNT2D at{point.x, point.y};
            total += document->SearchByDistanceByEntityID(type, found, &at, 1, distance, nullptr);
            for (CEntity* entity : found)
                out.AddTail(entity);
        }
    }
    return total;
}

// Matches by document pointer, not by layer name, and returns null when the document has no entry.
CSearchTargetLayer* CPTSMVUnSelEntity::FindEntry(const CLyrDoc* document) const
{
    for (int i = 0; i < m_Targets.GetSize(); ++i)
        if (CSearchTargetLayer* entry = m_Targets.GetAt(i); entry && entry->GetLyrDoc() == document)
            return entry;
    return nullptr;
}

// A document gets one entry, and later calls extend it. Null types still create the entry, but
// SearchEntities skips it until it has a target.
void CPTSMVUnSelEntity::AddTargetLayer(const CLyrDoc* document, const DWORD* types, UINT count)
{
    if (!document)
        return;
    CSearchTargetLayer* entry = FindEntry(document);
    if (!entry) {
        auto made = std::make_unique<CSearchTargetLayer>(document->GetLayerName(), const_cast<CLyrDoc*>(document));
        // The plain pointer is taken before the move, because made is empty afterwards and
        // m_Targets owns the entry.
        entry = made.get();
        m_Targets.Add(std::move(made));
    }
    for (UINT i = 0; types && i < count; ++i)
        entry->AddTarget(types[i]);
}

void CPTSMVUnSelEntity::AddTarget(const CLyrDoc* document, DWORD type)
{
    AddTargetLayer(document, &type, 1);
}

void CPTSMVUnSelEntity::RemoveTargetLayer(const CLyrDoc* document)
{
    for (int i = 0; i < m_Targets.GetSize(); ++i)
        if (CSearchTargetLayer* entry = m_Targets.GetAt(i); entry && entry->GetLyrDoc() == document) {
            m_Targets.RemoveAt(i);
            // Leaving at once avoids going on with shifted indexes. One removal is enough, as
            // AddTargetLayer does not make a second entry for a document.
            return;
        }
}

bool CPTSMVUnSelEntity::IsTarget(const CLyrDoc* document, DWORD type) const
{
    const CSearchTargetLayer* entry = FindEntry(document);
    return entry && entry->IsTarget(type);
}

// The return value tells a document without an entry (false) from one whose entry has no types
// (true with an empty list).
bool CPTSMVUnSelEntity::GetTargetEntities(const CLyrDoc* document, std::vector<DWORD>& types) const
{
    types.clear();
    bool matched = false;
    for (int i = 0; i < m_Targets.GetSize(); ++i)
        if (const CSearchTargetLayer* entry = m_Targets.GetAt(i); entry && entry->GetLyrDoc() == document) {
            types.insert(types.end(), entry->GetTargets().begin(), entry->GetTargets().end());
            matched = true;
        }
    return matched;
}

// Entries of different documents can carry the same layer name, so the types of all matches are
// joined and may repeat.
bool CPTSMVUnSelEntity::GetTargetEntities(const CString& layerName, std::vector<DWORD>& types) const
{
    types.clear();
    bool matched = false;
    for (int i = 0; i < m_Targets.GetSize(); ++i)
        if (const CSearchTargetLayer* entry = m_Targets.GetAt(i); entry && entry->GetLayerName() == layerName) {
            types.insert(types.end(), entry->GetTargets().begin(), entry->GetTargets().end());
            matched = true;
        }
    return matched;
}

// ---------------------------------------------------------------------------
// CPTSMVSnap
// ---------------------------------------------------------------------------
CPTSMVSnap::CPTSMVSnap(CMapDisplay* display) : CPTSMVUnSelEntity(display, PTSType::Snap, 10)
{
    SetRadius(10);
    CPTSMVSelEntity::Init();
}

// Worked out from the snap mode and the targets at each call, so switching either takes effect at
// once.
bool CPTSMVSnap::GetActive() const
{
    return GetSnapMode() != snapOff && HasTargets();
}

// Uses the inherited search and then turns its hit into a snap point according to the mode. The
// status ends as 0 for no hit, or with either Snapped or NoSnapPoint, except where an entity
// without end nodes resets it.
void CPTSMVSnap::CalcCurrentPointStatus(DWORD filter)
{
    // Clears the earlier result even when snapping is inactive.
    ResetCurrentPointStatus();
    if (!GetActive())
        return;
    CPTSMVUnSelEntity::CalcCurrentPointStatus(filter | kFilterSnapTargets);
    WORD status = GetStatus();
    if (status == 0) {
        SetStatus(0);
        return;
    }
    // Only the low byte of the search status is kept before the snap bits are added: 0x0312 would
    // become 0x0012.
    status &= 0x00FF;
    const CNearestResult& nearest = GetNearest();
    // Records the hit twice: the status point in pixels and m_SnapPoint in map units, so that the
    // exact map position is not lost to pixel rounding.
    auto snapToNode = [&] {
        if (!nearest.HasNode())
            return;
        status |= PTSStatus::Snapped;
        SetStatusPoint(GetPtNearestNode());
        SetIndex(static_cast<DWORD>(nearest.m_nNodeIndex));
        m_SnapPoint = nearest.m_NodePoint;
    };
    switch (GetSnapMode()) {
    case snapNearestNode:
        snapToNode();
        break;
    case snapNearestPoint:
        if (nearest.HasSegment()) {
            status |= PTSStatus::Snapped;
            SetStatusPoint(GetPtNearestLine());
            SetIndex(static_cast<DWORD>(nearest.m_nSegmentIndex));
            m_SnapPoint = nearest.m_SegmentPoint;
        }
        break;
    case snapNearestEndNode:
        if (nearest.HasNode()) {
            // The selected entity is preferred, in the same order as the search that produced the
            // node.
            const CEntity* entity = GetSelEntity() ? GetSelEntity() : GetTargetEntity();
            if (entity && HasNoEndNodes(*entity)) {
                // A node of such an entity is no line end, so the whole hit is dropped instead of
                // being reported as NoSnapPoint.
                ResetCurrentPointStatus();
                return;
            }
            snapToNode();
        }
        break;
    default:
        break;
    }
    // Something lay within reach but offered no point for this mode, which callers can tell from a
    // status of 0.
    if (!(status & PTSStatus::Snapped))
        status |= PTSStatus::NoSnapPoint;
    SetStatus(status);
}

// m_SnapPoint changes only on a successful snap and otherwise keeps the earlier position, so the
// Snapped bit should be checked first. The z is always given as unset.
void CPTSMVSnap::GetCurrentMapPoint(CXYZPt& point) const
{
    point = CXYZPt(m_SnapPoint.x, m_SnapPoint.y, kUnsetZ);
}

CPTSMVMapPoints::CPTSMVMapPoints(const CMapDisplay* display, WORD type) : CPointToolStrategy(type), m_pDisplay(display)
{
    CPTSMVMapPoints::Init();
}

void CPTSMVMapPoints::Init()
{
    CPointToolStrategy::Init();
    SetActive(true);
}

// The anchor moves to the start of the new leg, and the current point starts on it, so the
// measured distance begins at 0.
void CPTSMVMapPoints::StartMovement(const CPoint& point)
{
    SetCurrentPoint(point);
    SetAnchorPoint(point);
}

void CPTSMVMapPoints::EndMovement(const CPoint& point)
{
    SetCurrentPoint(point);
}

// A value of -1 in either coordinate means that no anchor is set.
bool CPTSMVMapPoints::HasAnchor() const
{
    const CPoint anchor = GetAnchorPoint();
    return anchor.x != -1 && anchor.y != -1;
}

bool CPTSMVMapPoints::ToMap(const CPoint& pixel, double& x, double& y) const
{
    return m_pDisplay && m_pDisplay->PixelToMap(pixel.x, pixel.y, x, y);
}

// Both pixels are converted before measuring, so the result is in map units. Map offsets of 3 and
// 4 give 5. A missing anchor or a failed conversion gives 0.
double CPTSMVMapPoints::MapDistance() const
{
    double ax = 0.0, ay = 0.0, cx = 0.0, cy = 0.0;
    if (!HasAnchor() || !ToMap(GetAnchorPoint(), ax, ay) || !ToMap(GetCurrentPoint(), cx, cy))
        return 0.0;
    return std::sqrt((cx - ax) * (cx - ax) + (cy - ay) * (cy - ay));
}

void CPTSMVOffsets::CalcCurrentPointStatus(DWORD)
{
    ResetCurrentPointStatus();
    SetStatus(0);
}

// The offsets are signed, current minus anchor: from (100, 50) to (97, 54) they are -3 and 4. They
// stay 0 without an anchor or when a conversion fails.
void CPTSMVOffsets::GetCurrentPointOffsets(tagDPNT2D* out) const
{
    if (!out)
        return;
    *out = tagDPNT2D{0.0, 0.0};
    double ax = 0.0, ay = 0.0, cx = 0.0, cy = 0.0;
    if (HasAnchor() && ToMap(GetAnchorPoint(), ax, ay) && ToMap(GetCurrentPoint(), cx, cy))
        *out = tagDPNT2D{cx - ax, cy - ay};
}

void CPTSMVDistance::CalcCurrentPointStatus(DWORD)
{
    ResetCurrentPointStatus();
    SetStatus(0);
    SetStatusPoint(GetCurrentPoint());
    m_dDistance = MapDistance();
}

void CPTSMVCumulative::Init()
{
    CPTSMVMapPoints::Init();
    m_dSum = 0.0;
    m_dTotal = 0.0;
}

// The total is the finished legs plus the one being drawn: with a sum of 30 and a current leg of
// 12 it is 42. The sum itself does not change here, so repeated calls while the pointer moves do
// not add up.
void CPTSMVCumulative::CalcCurrentPointStatus(DWORD filter)
{
    CPTSMVDistance::CalcCurrentPointStatus(filter);
    m_dTotal = m_dSum + GetDistance();
}

// Closes the current leg and starts the next. The leg must be measured before the base call puts
// the anchor and the current point on the same spot, which would make it 0. It ends at the current
// point last set, and the first start adds 0 because there is no anchor yet.
void CPTSMVCumulative::StartMovement(const CPoint& point)
{
    SetStatus(0);
    SetDistance(MapDistance());
    m_dSum += GetDistance();
    CPTSMVMapPoints::StartMovement(point);
}

void CPTSMVAngle::CalcCurrentPointStatus(DWORD)
{
    ResetCurrentPointStatus();
    SetStatus(0);
    SetStatusPoint(GetCurrentPoint());
    m_dAngle = 0.0;
    if (!HasAnchor())
        return;
    const CPoint a = GetAnchorPoint(), c = GetCurrentPoint();
    // Absolute differences keep the angle between 0 and 90 degrees, so all four directions give
    // the same value: 3 right and 3 up is 45, and so is 3 left and 3 down. The angle is taken from
    // pixels, not map units.
    const double dx = std::abs(c.x - a.x), dy = std::abs(c.y - a.y);
    // A vertical leg is 90 degrees; a point on the anchor has no direction and gives 0.
    if (dx == 0.0)
        m_dAngle = dy == 0.0 ? 0.0 : 90.0;
    else
        m_dAngle = std::atan(dy / dx) * 180.0 / 3.141592653589793;
}

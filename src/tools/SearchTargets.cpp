/*
 * Keeps, per layer, the entity type keys a search may use, stores them in archives, and reorders
 * search results by distance to a point. A set owns its layer entries and writes each one as an
 * object, which in turn writes its own name and keys. Loading checks each count against the bytes
 * left before allocating, and fills local variables that replace the members at the end, so an
 * exception leaves the old contents in place. The geometry works in squared distances throughout,
 * so a tolerance has to be squared too.
 */
#include "tools/SearchTargets.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "siblings/entivel/Node.h"
#include "siblings/trelloc/XYZPt.h"

#include <algorithm>
#include <limits>

// The class name and schema number go into the archives, so renaming a class or changing the
// number affects reading what was stored before.
IMPLEMENT_SERIAL(CSearchTargetLayer, CObject, 1)
IMPLEMENT_SERIAL(CSearchTargetLayers, CObject, 1)

namespace {

constexpr DWORD kRecordVersion = 1;

// Bytes a loading archive has left (its buffer and the rest of its file).
ULONGLONG BytesLeft(CArchive& ar)
{
    ar.Flush(); // puts the file back at the reading position
    CFile* file = ar.GetFile();
    // With 0 bytes reported, CheckCount refuses any count above zero.
    if (!file)
        return 0;
    const ULONGLONG length = file->GetLength();
    const ULONGLONG position = file->GetPosition();
    // The comparison keeps the unsigned subtraction from wrapping to a huge value when the
    // position lies past the end.
    return length > position ? length - position : 0;
}

// A stored count the rest of the record cannot hold (each item takes at least itemBytes).
void CheckCount(CArchive& ar, DWORD_PTR count, ULONGLONG itemBytes)
{
    // Dividing avoids the overflow that count * itemBytes could hit. With 10 bytes left and 4-byte
    // items the limit is 10 / 4 = 2, so a count of 3 throws.
    if (count > BytesLeft(ar) / itemBytes)
        AfxThrowArchiveException(CArchiveException::badIndex);
}

} // namespace

// ---------------------------------------------------------------------------
// One layer's entry
// ---------------------------------------------------------------------------
CSearchTargetLayer::CSearchTargetLayer(const CString& layerName, CLyrDoc* document)
    : m_strLayerName(layerName), m_pLyrDoc(document)
{
}

// The copy points to the same document and continues an iteration where the source stands.
CSearchTargetLayer::CSearchTargetLayer(const CSearchTargetLayer& other)
    : CObject(), m_strLayerName(other.m_strLayerName), m_pLyrDoc(other.m_pLyrDoc), m_Targets(other.m_Targets),
      m_nCursor(other.m_nCursor)
{
}

CSearchTargetLayer& CSearchTargetLayer::operator=(const CSearchTargetLayer& other)
{
    if (this != &other) {
        m_strLayerName = other.m_strLayerName;
        m_pLyrDoc = other.m_pLyrDoc;
        m_nCursor = other.m_nCursor;
        m_Targets = other.m_Targets;
    }
    return *this;
}

// Keeps the type keys but resets the cursor to -1, so the next GetNextTarget call returns the
// first key.
void CSearchTargetLayer::SetLayer(const CString& layerName, CLyrDoc* document)
{
    m_strLayerName = layerName;
    m_pLyrDoc = document;
    m_nCursor = -1;
}

DWORD CSearchTargetLayer::GetFirstTarget()
{
    m_nCursor = 0;
    return m_Targets.empty() ? 0 : m_Targets.front();
}

DWORD CSearchTargetLayer::GetNextTarget()
{
    // The cursor stops at the count. With keys 5 and 9, GetFirstTarget gives 5, then this gives 9,
    // then 0 with the cursor at 2, where it stays.
    if (m_nCursor < GetNumTargets())
        ++m_nCursor;
    return m_nCursor >= 0 && m_nCursor < GetNumTargets() ? m_Targets[static_cast<size_t>(m_nCursor)] : 0;
}

bool CSearchTargetLayer::IsTarget(DWORD type) const
{
    return std::find(m_Targets.begin(), m_Targets.end(), type) != m_Targets.end();
}

void CSearchTargetLayer::AddTarget(DWORD type)
{
    if (type != 0 && !IsTarget(type))
        m_Targets.push_back(type);
}

void CSearchTargetLayer::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << kRecordVersion;
        ar << m_strLayerName;
        ar.WriteCount(m_Targets.size());
        for (DWORD type : m_Targets)
            ar << type;
        return;
    }
    DWORD version = 0;
    ar >> version;
    CString name;
    ar >> name;
    const DWORD_PTR count = ar.ReadCount();
    // Has to come before the vector is sized, or a damaged count could ask for a huge allocation.
    CheckCount(ar, count, sizeof(DWORD));
    std::vector<DWORD> targets(count);
    for (DWORD& type : targets)
        ar >> type;
    m_strLayerName = name;
    m_Targets = std::move(targets);
    // The document is not in the record, so a loaded entry has none until SetLayer supplies it.
    m_pLyrDoc = nullptr;
    m_nCursor = -1;
}

// ---------------------------------------------------------------------------
// The set
// ---------------------------------------------------------------------------
CSearchTargetLayers::CSearchTargetLayers(const CSearchTargetLayers& other) : CObject()
{
    *this = other;
}

CSearchTargetLayers& CSearchTargetLayers::operator=(const CSearchTargetLayers& other)
{
    // Without this test, RemoveAll would empty the source of a self-assignment before it is
    // copied.
    if (this == &other)
        return *this;
    RemoveAll();
    // Null entries are dropped, so indexes may shift: a copy of A, null, B has B at 1 instead of
    // 2.
    for (const auto& entry : other.m_Layers)
        if (entry)
            m_Layers.push_back(std::make_unique<CSearchTargetLayer>(*entry));
    return *this;
}

CSearchTargetLayers::~CSearchTargetLayers()
{
    RemoveAll();
}

int CSearchTargetLayers::Add(std::unique_ptr<CSearchTargetLayer> entry)
{
    m_Layers.push_back(std::move(entry));
    return GetSize() - 1;
}

void CSearchTargetLayers::RemoveAt(int index)
{
    // An index out of range is ignored here, whereas GetAt throws for one. Entries behind the
    // removed one move down by one.
    if (index >= 0 && index < GetSize())
        m_Layers.erase(m_Layers.begin() + index);
}

void CSearchTargetLayers::RemoveAll()
{
    m_Layers.clear();
}

// The set keeps ownership, so the pointer holds only until that entry is removed or the set is
// reassigned or reloaded.
CSearchTargetLayer* CSearchTargetLayers::FindLayer(const CString& layerName) const
{
    for (const auto& entry : m_Layers)
        if (entry && entry->GetLayerName() == layerName)
            return entry.get();
    return nullptr;
}

bool CSearchTargetLayers::HasTargetEntities() const
{
    return std::any_of(m_Layers.begin(), m_Layers.end(),
                       [](const auto& entry) { return entry && entry->GetNumTargets() > 0; });
}

void CSearchTargetLayers::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(m_Layers.size());
        // Null entries are written too, which keeps the count and the positions right on loading.
        for (const auto& entry : m_Layers)
            ar.WriteObject(entry.get());
        return;
    }
    const DWORD_PTR count = ar.ReadCount();
    CheckCount(ar, count, sizeof(WORD)); // every entry takes at least its tag
    std::vector<std::unique_ptr<CSearchTargetLayer>> layers;
    // With the room reserved, emplace_back cannot reallocate and throw while the entry just read
    // is still a raw pointer.
    layers.reserve(count);
    for (DWORD_PTR i = 0; i < count; ++i) {
        CSearchTargetLayer* entry = nullptr;
        ar >> entry;
        layers.emplace_back(entry);
    }
    m_Layers = std::move(layers);
}

// ---------------------------------------------------------------------------
// Search results
// ---------------------------------------------------------------------------
namespace {

// The squared distance from p to the segment a-b.
double SquaredDistanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax;
    const double dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    // t is the place of p's projection along the segment, 0 at a and 1 at b; a segment of zero
    // length takes t = 0, which avoids dividing by zero. For p (3, 4), a (0, 0), b (2, 0), t = 6 /
    // 4 = 1.5 is clamped to 1, and the result is 1 + 16 = 17.
    double t = length2 > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double fx = ax + t * dx - px;
    const double fy = ay + t * dy - py;
    return fx * fx + fy * fy;
}

// The squared distance from point to the nearest node or segment of the entity; the largest
// double when it has no node.
double SquaredDistanceTo(const CEntity& entity, const CXYZPt& point)
{
    double best = std::numeric_limits<double>::max();
    // Part 0 is looked at even when the entity reports no parts.
    for (int part = 0; part < std::max(1, entity.PartCount()); ++part) {
        const int count = entity.NodeCount(part);
        for (int i = 0; i < count; ++i) {
            const CNode* node = entity.GetNode(i, part);
            if (!node)
                continue;
            // The last node has no successor and is measured as a segment from itself to itself,
            // which also covers entities of a single node.
            const CNode* next = i + 1 < count ? entity.GetNode(i + 1, part) : nullptr;
            const double distance =
                next ? SquaredDistanceToSegment(point.x, point.y, node->GetX(), node->GetY(), next->GetX(), next->GetY())
                     : SquaredDistanceToSegment(point.x, point.y, node->GetX(), node->GetY(), node->GetX(),
                                                node->GetY());
            best = std::min(best, distance);
        }
    }
    return best;
}

} // namespace

void CSearchEntities::MoveNearestToHead(const CXYZPt& point, double squaredTolerance, CMapDisplay* display)
{
    if (!display || GetCount() < 2)
        return;
    int nearest = -1;
    double best = squaredTolerance;
    for (int i = 0; i < GetCount(); ++i) {
        const CEntity* entity = GetAt(i);
        if (!entity)
            continue;
        const double distance = SquaredDistanceTo(*entity, point);
        // The tolerance itself still counts for the first match; after that only a strictly
        // smaller distance wins, so ties go to the earlier entity. With tolerance 25 and distances
        // 30, 25, 25, 16, nearest becomes 1, then 3.
        if (distance <= best && (nearest < 0 || distance < best)) {
            best = distance;
            nearest = i;
        }
    }
    // Covers both no match (-1) and a match that is already the head (0).
    if (nearest <= 0)
        return;

    // Trade places with the head: the list is rebuilt in the new order without deleting.
    std::vector<CEntity*> order(begin(), end());
    // Only two places change; the entities between them keep theirs.
    std::swap(order[0], order[static_cast<size_t>(nearest)]);
    RemoveAll();
    for (CEntity* entity : order)
        AddTail(entity);
}

/*
 * Remembers, per entity key, how a user moved, resized or deleted entities that get written again,
 * and puts those changes back onto the new ones. A key is the text of chosen field values, so a
 * record outlives the entity object it was made from. EntityAdded stores the extents as written
 * (the base), EntityUpdated expresses later edits as differences from that base, and EntityDeleted
 * flags or drops the record. On the next write, ShouldEntityBeRemoved and CorrectEntity look up
 * the same key and answer from the record. Transform carries the records into another coordinate
 * system, and Serialize stores them with their key definition.
 */
#include "siblings/entivel/EntityCorrections.h"

#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/EntivelArchive.h"
#include "siblings/entivel/PostedImage.h"
#include "siblings/cobrant/TTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Relative tolerance below which a size or position counts as unchanged.
bool Same(double a, double b)
{
    // The floor of 1.0 makes the tolerance absolute for small values: 0 and 1e-10 count as equal.
    // At a coordinate of 5,000,000 it allows a difference of 0.005.
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

} // namespace

// ---------------------------------------------------------------------------
// CEntityCorrectionKey
// ---------------------------------------------------------------------------

bool CEntityCorrectionKey::GetKeyString(const CEntity& entity, CString& text) const
{
    // Emptied first, so a caller that gets false never sees an old key.
    text.Empty();
    const CTableXchg* row = entity.GetTableXchg();
    if (m_Attributes.empty() || !row)
        return false;
    CString key;
    for (size_t i = 0; i < m_Attributes.size(); ++i) {
        CString value;
        // One attribute without a usable value fails the whole key, because a shortened key could
        // match a different entity. Values "12" and "A" give "12~A".
        if (row->GetFieldDataAsStr(m_Attributes[i], value) <= 0)
            return false;
        if (i > 0)
            key += "~";
        key += value;
    }
    text = key;
    return true;
}

// ---------------------------------------------------------------------------
// CEntityCorrection
// ---------------------------------------------------------------------------

CEntityCorrection::CEntityCorrection(const CEntityCorrection& other)
{
    *this = other;
}

// The copy constructor runs through here as well, so a new member has to be added here, in
// operator== and in Serialize to survive copying, comparing and storing.
CEntityCorrection& CEntityCorrection::operator=(const CEntityCorrection& other)
{
    if (this != &other) {
        m_strKey = other.m_strKey;
        m_dwUniqueId = other.m_dwUniqueId;
        m_bHasBase = other.m_bHasBase;
        std::copy(std::begin(other.m_Base), std::end(other.m_Base), std::begin(m_Base));
        SetMove(other.m_pMove.get());
        SetResize(other.m_pResize.get());
        m_bDeleted = other.m_bDeleted;
        m_bAddInfo = other.m_bAddInfo;
        m_strAddInfo = other.m_strAddInfo;
    }
    return *this;
}

// Combines the kinds of correction as bits. 0 means the record holds at most a base, which is what
// EntityAdded, ObjectGroupDeleted and ClearUnwanted test for.
int CEntityCorrection::GetCorrectionValue() const
{
    return (m_pMove ? corrMoved : 0) | (m_pResize ? corrResized : 0) | (m_bDeleted ? corrDeleted : 0) |
           (m_bAddInfo ? corrAddInfo : 0);
}

bool CEntityCorrection::GetBase(double& minX, double& minY, double& maxX, double& maxY) const
{
    // On false the four outputs keep what the caller put in them.
    if (!m_bHasBase)
        return false;
    minX = m_Base[0];
    minY = m_Base[1];
    maxX = m_Base[2];
    maxY = m_Base[3];
    return true;
}

void CEntityCorrection::SetBase(double minX, double minY, double maxX, double maxY)
{
    m_bHasBase = true;
    m_Base[0] = minX;
    m_Base[1] = minY;
    m_Base[2] = maxX;
    m_Base[3] = maxY;
}

// Scales the nodes about the lower left corner of the entity's present extents, then shifts them.
// With x from 10 to 30, a resize width of 40 and a move of 5, the factor is 2: x 10 becomes 15 and
// x 30 becomes 10 + 20 * 2 + 5 = 55. z is untouched, and an entity without nodes stays as it is.
void CEntityCorrection::Apply(CEntity& entity, bool applyMove, bool applyResize) const
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!entity.GetExtents(minX, minY, maxX, maxY))
        return;
    // A factor of 1 leaves a direction unscaled when the resize is absent or not asked for.
    double sx = 1.0, sy = 1.0;
    if (applyResize && m_pResize) {
        const double width = maxX - minX, height = maxY - minY;
        // A flat side cannot be scaled; it keeps its size.
        if (width > 0.0 && m_pResize->GetWidth() > 0.0)
            sx = m_pResize->GetWidth() / width;
        if (height > 0.0 && m_pResize->GetHeight() > 0.0)
            sy = m_pResize->GetHeight() / height;
    }
    const double dx = applyMove && m_pMove ? m_pMove->GetDX() : 0.0;
    const double dy = applyMove && m_pMove ? m_pMove->GetDY() : 0.0;
    // All parts share the corner and factors measured before the loop, so they keep their
    // arrangement; measuring again inside would mix old and new positions.
    CNodes& nodes = entity.GetNodes();
    for (int p = 0; p < nodes.PartCount(); ++p) {
        for (int i = 0; i < nodes.NodeCount(p); ++i) {
            CNode* node = nodes.Item(i, p);
            node->SetX(minX + (node->GetX() - minX) * sx + dx);
            node->SetY(minY + (node->GetY() - minY) * sy + dy);
        }
    }
}

void CEntityCorrection::UpdateAddInfo(const CPostedImage& image)
{
    XYZPt corners[4];
    image.GetBoundingRect(corners);
    // The corners may come in any order, as in a rotated image, so the box is taken over all four.
    double left = corners[0].x, right = corners[0].x, bottom = corners[0].y, top = corners[0].y;
    for (const XYZPt& p : corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        bottom = std::min(bottom, p.y);
        top = std::max(top, p.y);
    }
    char text[256];
    // GetAddInfoPlacement parses this exact layout, so both formats must change together. 17
    // significant digits bring each finite double back unchanged, and the longest such text, under
    // 160 characters, fits the buffer.
    std::snprintf(text, sizeof text, "PostLoc=%d;Offset=%.17g;Rect=%.17g,%.17g,%.17g,%.17g", image.GetPostLoc(),
                  image.GetOffset(), left, bottom, right, top);
    SetAddInfo(text);
}

bool CEntityCorrection::GetAddInfoPlacement(int& postLoc, double& offset, double rect[4]) const
{
    int loc = 0;
    double values[5] = {};
    // All six values must convert, so additional information in another form gives false and
    // leaves the outputs alone. "PostLoc=2;Offset=0.5;Rect=1,2,3,4" gives 2, 0.5 and the rectangle
    // 1, 2, 3, 4 as left, bottom, right, top.
    if (!m_bAddInfo || std::sscanf(m_strAddInfo.GetString(), "PostLoc=%d;Offset=%lg;Rect=%lg,%lg,%lg,%lg", &loc,
                                   &values[0], &values[1], &values[2], &values[3], &values[4]) != 6)
        return false;
    postLoc = loc;
    offset = values[0];
    std::copy(values + 1, values + 5, rect);
    return true;
}

bool CEntityCorrection::operator==(const CEntityCorrection& other) const
{
    // Equal means both absent, or both present with equal contents; comparing the pointers
    // themselves would make every copy differ.
    auto sameMove = (!m_pMove && !other.m_pMove) || (m_pMove && other.m_pMove && *m_pMove == *other.m_pMove);
    auto sameResize =
        (!m_pResize && !other.m_pResize) || (m_pResize && other.m_pResize && *m_pResize == *other.m_pResize);
    // Bases are compared exactly, without the tolerance of Same, and only when present, since the
    // array may hold leftover numbers otherwise.
    return m_strKey == other.m_strKey && m_dwUniqueId == other.m_dwUniqueId && m_bHasBase == other.m_bHasBase &&
           (!m_bHasBase || std::equal(std::begin(m_Base), std::end(m_Base), std::begin(other.m_Base))) && sameMove &&
           sameResize && m_bDeleted == other.m_bDeleted && m_bAddInfo == other.m_bAddInfo &&
           m_strAddInfo == other.m_strAddInfo;
}

// ---------------------------------------------------------------------------
// CEntityCorrections
// ---------------------------------------------------------------------------

CEntityCorrections::CEntityCorrections(DWORD typeKey)
    : m_TypeKey(typeKey), m_Key(CEntityMgr::GetCorrectionKeyAttributes(typeKey))
{
}

CEntityCorrections::CEntityCorrections(const CEntityCorrections& other)
{
    *this = other;
}

// Each record is duplicated because the map owns its corrections. Pointers obtained earlier from
// this object's lookups are invalid afterwards.
CEntityCorrections& CEntityCorrections::operator=(const CEntityCorrections& other)
{
    if (this != &other) {
        m_TypeKey = other.m_TypeKey;
        m_Key = other.m_Key;
        m_nRetainMoved = other.m_nRetainMoved;
        m_nRetainResized = other.m_nRetainResized;
        m_dwUniqueIdMark = other.m_dwUniqueIdMark;
        m_Corrections.clear();
        for (const auto& [key, correction] : other.m_Corrections)
            m_Corrections.emplace(key, std::make_unique<CEntityCorrection>(*correction));
    }
    return *this;
}

// Null means either that no key could be built or that no record has the key. keyOut tells them
// apart: it is written only when the key was built. The result stays owned by the map and is valid
// until its record is erased.
CEntityCorrection* CEntityCorrections::Find(const CEntity* entity, CString* keyOut) const
{
    CString key;
    if (!entity || !m_Key.GetKeyString(*entity, key))
        return nullptr;
    if (keyOut)
        *keyOut = key;
    return LookupCorrection(key);
}

CEntityCorrection* CEntityCorrections::LookupCorrection(const char* key) const
{
    // An empty key stands for no key and never matches a record.
    if (!key || !*key)
        return nullptr;
    auto it = m_Corrections.find(CString(key));
    return it == m_Corrections.end() ? nullptr : it->second.get();
}

CEntityCorrection* CEntityCorrections::LookupCorrection(const CEntity& entity) const
{
    return Find(&entity);
}

void CEntityCorrections::EntityAdded(const CEntity* entity)
{
    CString key;
    if (!entity || !m_Key.GetKeyString(*entity, key))
        return;
    CEntityCorrection* correction = LookupCorrection(key);
    if (!correction) {
        auto made = std::make_unique<CEntityCorrection>(key);
        correction = made.get();
        m_Corrections.emplace(key, std::move(made));
    }
    // Records are matched by key text, so the id is refreshed on each write to follow the entity
    // now carrying the key.
    correction->SetUniqueId(entity->GetUniqueId());
    // An entity that has been written again exists again; its earlier move and resize stay in the
    // record.
    correction->SetDeleted(false);
    // The base is what the library wrote before any correction; an entity written already
    // corrected keeps the base it had.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Taking a corrected position as base, say 15 instead of 10, would make the next EntityUpdated
    // measure a move of 0 and lose the shift of 5.
    if (!(correction->GetCorrectionValue() & (CEntityCorrection::corrMoved | CEntityCorrection::corrResized)) &&
        entity->GetExtents(minX, minY, maxX, maxY))
        correction->SetBase(minX, minY, maxX, maxY);
}

// Measures against the base, not against the previous edit, so repeated edits do not add up and
// moving an entity back removes its move. A base from x 10 to 30 and an entity now from 15 to 55
// give a width of 40 and a move of 5, which Apply turns back into 15 to 55.
void CEntityCorrections::EntityUpdated(const CEntity* entity)
{
    CString key;
    CEntityCorrection* correction = Find(entity, &key);
    // Find returns null for a new key as well as for no key; only the latter ends here.
    if (!entity || key.IsEmpty())
        return;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!entity->GetExtents(minX, minY, maxX, maxY))
        return;
    if (!correction) {
        // Updated before it was ever reported as written: what it is now becomes the base.
        EntityAdded(entity);
        return;
    }
    double bMinX = 0, bMinY = 0, bMaxX = 0, bMaxY = 0;
    // A record made by EntityDeleted has no base. There is nothing to measure against, so the
    // present extents become the base and no change is recorded.
    if (!correction->GetBase(bMinX, bMinY, bMaxX, bMaxY)) {
        correction->SetBase(minX, minY, maxX, maxY);
        return;
    }
    // Size is compared apart from position, so a plain shift is no resize. Position means the
    // lower left corner, the point Apply keeps fixed while scaling.
    const bool resized = !Same(maxX - minX, bMaxX - bMinX) || !Same(maxY - minY, bMaxY - bMinY);
    const bool moved = !Same(minX, bMinX) || !Same(minY, bMinY);
    // A resize holds the new absolute size, a move the difference from the base.
    CInfoResize resize(maxX - minX, maxY - minY);
    CInfoMove move(minX - bMinX, minY - bMinY);
    // Null clears an earlier resize or move that no longer applies.
    correction->SetResize(resized ? &resize : nullptr);
    correction->SetMove(moved ? &move : nullptr);
}

void CEntityCorrections::EntityDeleted(const CEntity* entity)
{
    CString key;
    CEntityCorrection* correction = Find(entity, &key);
    // A null entity also leaves the key empty, so it never reaches the calls below.
    if (key.IsEmpty())
        return;
    const DWORD uniqueId = entity->GetUniqueId();
    // Ids above the mark belong to entities added after the library's own. With a mark of 100,
    // deleting id 120 drops its record, while id 80 is flagged as deleted. An id or mark of 0 says
    // nothing about origin and leads to the flag.
    if (uniqueId != 0 && m_dwUniqueIdMark != 0 && uniqueId > m_dwUniqueIdMark) {
        // The user's own entity: nothing will write it again.
        m_Corrections.erase(key);
        return;
    }
    // Even an entity never reported as written needs a record, or ShouldEntityBeRemoved could not
    // recognise it on the next write.
    if (!correction) {
        auto made = std::make_unique<CEntityCorrection>(key);
        correction = made.get();
        m_Corrections.emplace(key, std::move(made));
    }
    correction->SetUniqueId(uniqueId);
    // Base, move and resize are kept, so they count again if EntityAdded later clears the flag.
    correction->SetDeleted(true);
}

bool CEntityCorrections::ShouldEntityBeRemoved(const CEntity* entity) const
{
    const CEntityCorrection* correction = Find(entity);
    return correction && correction->IsDeleted();
}

// Returns true only when nodes were to be changed. A deleted record gives false just like a
// missing one, so callers learn of deletions from ShouldEntityBeRemoved.
bool CEntityCorrections::CorrectEntity(CEntity* entity) const
{
    const CEntityCorrection* correction = Find(entity);
    if (!correction || correction->IsDeleted())
        return false;
    const bool move = ApplyMoves() && correction->GetMove();
    const bool resize = ApplyResizes() && correction->GetResize();
    if (!move && !resize)
        return false;
    // The shift is added to where the entity stands now, so a second call on the same entity would
    // move it twice.
    correction->Apply(*entity, move, resize);
    return true;
}

void CEntityCorrections::ObjectGroupDeleted()
{
    // erase returns the following iterator, so the loop advances itself only when a record stays.
    for (auto it = m_Corrections.begin(); it != m_Corrections.end();) {
        CEntityCorrection& correction = *it->second;
        // Without its entities a base-only record means nothing; corrected ones keep their
        // base so that the next write is measured against the same geometry.
        if (correction.GetCorrectionValue() == 0)
            it = m_Corrections.erase(it);
        else
            ++it;
    }
    // With the mark at 0, EntityDeleted treats no id as the user's own until a new mark is set.
    m_dwUniqueIdMark = 0;
}

// Drops the moves and resizes that the retain settings no longer apply. Unlike ObjectGroupDeleted
// it keeps records that have only a base, because later edits are still measured against it.
void CEntityCorrections::ClearUnwanted()
{
    for (auto it = m_Corrections.begin(); it != m_Corrections.end();) {
        CEntityCorrection& correction = *it->second;
        if (!ApplyMoves())
            correction.SetMove(nullptr);
        if (!ApplyResizes())
            correction.SetResize(nullptr);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (correction.GetCorrectionValue() == 0 && !correction.GetBase(x0, y0, x1, y1))
            it = m_Corrections.erase(it);
        else
            ++it;
    }
}

bool CEntityCorrections::operator==(const CEntityCorrections& other) const
{
    if (m_TypeKey != other.m_TypeKey || !(m_Key == other.m_Key) || m_nRetainMoved != other.m_nRetainMoved ||
        m_nRetainResized != other.m_nRetainResized || m_dwUniqueIdMark != other.m_dwUniqueIdMark ||
        m_Corrections.size() != other.m_Corrections.size())
        return false;
    // The sizes are equal by now, so one end test serves both iterators. The walk in step relies
    // on both maps listing equal keys in the same order.
    for (auto a = m_Corrections.begin(), b = other.m_Corrections.begin(); a != m_Corrections.end(); ++a, ++b)
        if (a->first != b->first || !(*a->second == *b->second))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Reprojection
// ---------------------------------------------------------------------------

int CEntityCorrection::Transform(const CTTransform& transform)
{
    // Without a base there is no box to carry over, for instance in a record made only by
    // EntityDeleted; this counts as success.
    if (!m_bHasBase)
        return 0;
    // The size the user left is the resize if there is one, else that of the base. A base from x
    // 10 to 30 with a move of 5 and a width of 40 gives a user box from 15 to 55.
    const double w = m_pResize ? m_pResize->GetWidth() : m_Base[2] - m_Base[0];
    const double h = m_pResize ? m_pResize->GetHeight() : m_Base[3] - m_Base[1];
    const double dx = m_pMove ? m_pMove->GetDX() : 0.0;
    const double dy = m_pMove ? m_pMove->GetDY() : 0.0;
    // The four corners of the base, then those of the box the user left. Each box becomes the
    // box around its moved corners, as a moved posted image does, so that a correction still
    // matches the entity written again in the new system.
    const double ux = m_Base[0] + dx, uy = m_Base[1] + dy;
    XYZPt points[8] = {{m_Base[0], m_Base[1], kUnsetZ}, {m_Base[2], m_Base[1], kUnsetZ},
                       {m_Base[2], m_Base[3], kUnsetZ}, {m_Base[0], m_Base[3], kUnsetZ},
                       {ux, uy, kUnsetZ},               {ux + w, uy, kUnsetZ},
                       {ux + w, uy + h, kUnsetZ},       {ux, uy + h, kUnsetZ}};
    // Only the local points have been touched so far, so on an error the correction keeps its old
    // values.
    if (const int error = transform.forward(points, 8))
        return error;
    double box[2][4];
    for (int b = 0; b < 2; ++b) {
        const XYZPt* p = points + 4 * b;
        // A transform may rotate or skew the box, so any corner can end up lowest or highest.
        box[b][0] = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
        box[b][1] = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
        box[b][2] = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
        box[b][3] = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
    }
    SetBase(box[0][0], box[0][1], box[0][2], box[0][3]);
    // The move is measured again between the two new boxes, since scale and direction may differ
    // in the new system. A correction without a move gets none here.
    if (m_pMove)
        m_pMove = std::make_unique<CInfoMove>(box[1][0] - box[0][0], box[1][1] - box[0][1]);
    if (m_pResize)
        m_pResize = std::make_unique<CInfoResize>(box[1][2] - box[1][0], box[1][3] - box[1][1]);
    return 0;
}

// Continues past a failing correction, which keeps its old coordinates while the others are
// converted. With several failures the last code is returned.
int CEntityCorrections::Transform(const CTTransform& transform)
{
    int result = 0;
    for (auto& [key, correction] : m_Corrections)
        if (const int error = correction->Transform(transform))
            result = error;
    return result;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Key record: count, then the attribute names.
void CEntityCorrectionKey::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(m_Attributes.size());
        for (const CString& name : m_Attributes)
            ar << name;
        return;
    }
    // A name takes at least its length byte.
    std::vector<CString> names(entivel_detail::ReadCheckedCount(ar, 1));
    for (CString& name : names)
        ar >> name;
    // Replaced only once every name has been read, so an exception on the way leaves the old
    // attributes in place.
    m_Attributes = std::move(names);
}

// The record has no presence flag of its own; CEntityCorrection::Serialize writes one in front of
// it.
void CInfoMove::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_dX << m_dY;
    else
        ar >> m_dX >> m_dY;
}

void CInfoResize::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_dWidth << m_dHeight;
    else
        ar >> m_dWidth >> m_dHeight;
}

// Correction record: key text; unique id (32-bit); base flag (byte) and four doubles; move
// flag and record; resize flag and record; deleted flag; additional-information flag and text.
void CEntityCorrection::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    if (ar.IsStoring()) {
        ar << m_strKey << m_dwUniqueId << m_bHasBase;
        if (m_bHasBase)
            ar << m_Base[0] << m_Base[1] << m_Base[2] << m_Base[3];
        // The flag tells the reader whether a move record follows; without it the rest of the
        // stream would be read out of step.
        ar << (m_pMove != nullptr);
        if (m_pMove)
            m_pMove->Serialize(ar);
        ar << (m_pResize != nullptr);
        if (m_pResize)
            m_pResize->Serialize(ar);
        // The text is written even when its flag is off, so the reader takes it without a test.
        ar << m_bDeleted << m_bAddInfo << m_strAddInfo;
        return;
    }
    ar >> m_strKey >> m_dwUniqueId;
    m_bHasBase = ReadFlag(ar);
    if (m_bHasBase)
        ar >> m_Base[0] >> m_Base[1] >> m_Base[2] >> m_Base[3];
    // Cleared before the flag is read, so that reading into a used object does not keep its former
    // move.
    m_pMove.reset();
    if (ReadFlag(ar)) {
        m_pMove = std::make_unique<CInfoMove>();
        m_pMove->Serialize(ar);
    }
    m_pResize.reset();
    if (ReadFlag(ar)) {
        m_pResize = std::make_unique<CInfoResize>();
        m_pResize->Serialize(ar);
    }
    m_bDeleted = ReadFlag(ar);
    m_bAddInfo = ReadFlag(ar);
    ar >> m_strAddInfo;
}

// Corrections record: version byte (1); type id (32-bit); retain-moved and retain-resized
// (32-bit); unique-id mark (32-bit); key record; count and correction records.
void CEntityCorrections::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    // Comes before the branch because the version byte leads the record in both directions.
    SerializeVersion(ar, 1);
    if (ar.IsStoring()) {
        ar << m_TypeKey << static_cast<LONG>(m_nRetainMoved) << static_cast<LONG>(m_nRetainResized)
           << m_dwUniqueIdMark;
        m_Key.Serialize(ar);
        ar.WriteCount(m_Corrections.size());
        for (const auto& [key, correction] : m_Corrections)
            correction->Serialize(ar);
        return;
    }
    // Everything is read into a separate object first, so an exception part way leaves this one as
    // it was.
    CEntityCorrections read;
    LONG retainMoved = 0, retainResized = 0;
    ar >> read.m_TypeKey >> retainMoved >> retainResized >> read.m_dwUniqueIdMark;
    read.m_nRetainMoved = retainMoved;
    read.m_nRetainResized = retainResized;
    read.m_Key.Serialize(ar);
    // A correction takes at least its key's length byte, its id and six flags.
    for (DWORD_PTR i = 0, n = ReadCheckedCount(ar, 11); i < n; ++i) {
        auto correction = std::make_unique<CEntityCorrection>();
        correction->Serialize(ar);
        // The map key is taken from the record itself, before the record is handed over. If a key
        // occurs twice, the later record replaces the earlier one.
        const CString key = correction->GetKey();
        read.m_Corrections[key] = std::move(correction);
    }
    // The owner made these corrections for its type; a record of another type keeps the owner's.
    if (m_TypeKey != 0)
        read.m_TypeKey = m_TypeKey;
    // An object whose type key is 0 takes the stored type; the retain settings, mark, key
    // attributes and corrections come from the record in either case.
    m_TypeKey = read.m_TypeKey;
    m_nRetainMoved = read.m_nRetainMoved;
    m_nRetainResized = read.m_nRetainResized;
    m_dwUniqueIdMark = read.m_dwUniqueIdMark;
    m_Key = read.m_Key;
    m_Corrections = std::move(read.m_Corrections);
}

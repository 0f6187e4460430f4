/*
 * Holds one map entity as a type id, nodes in parts, an attribute row, an id handle and an
 * optional drawing object, and keeps lists of such entities. Copies get their own row and drawing
 * object, while the hit-test region is left behind and made again on request. Loading and
 * transforming work on local data and commit at the end, so an error leaves the entity as it was.
 * The id handle is followed without a null check in several methods, so it has to stay set. Lists
 * store plain pointers and hand out positions that are really indexes.
 */
#include "siblings/entivel/Entity.h"

#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntivelArchive.h"
#include "siblings/cobrant/TTransform.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cstdint>

// ---------------------------------------------------------------------------
// CEntity
// ---------------------------------------------------------------------------

CEntity::CEntity(const CEntityDesc& desc, const CTableDesc* baseObjectTable, const CTableDesc* baseNodeTable)
    : m_TypeID(desc.GetTypeKey()), m_nGeometry(desc.GetGeometryType()),
      m_bMultiPart((desc.GetTraits() & etMultiPart) != 0 &&
                   (CEntityDesc::IsLineGeometry(desc.GetGeometryType()) ||
                    CEntityDesc::IsPolygonGeometry(desc.GetGeometryType()))),
      m_NodeTemplate(baseNodeTable, desc.GetNodeTableDesc()),
      m_pXchg(std::make_unique<CTableXchg>(baseObjectTable, desc.GetTableDesc()))
{
    // "TypeId" holds the type key as the store's signed 32-bit Long.
    m_pXchg->SetFieldData("TypeId", static_cast<LONG>(m_TypeID));
}

// The region is not copied; the new entity starts without one.
CEntity::CEntity(const CEntity& other)
    : m_TypeID(other.m_TypeID), m_nGeometry(other.m_nGeometry), m_bMultiPart(other.m_bMultiPart),
      m_bExternalShapefile(other.m_bExternalShapefile), m_Nodes(other.m_Nodes), m_NodeTemplate(other.m_NodeTemplate),
      m_pXchg(other.m_pXchg ? std::make_unique<CTableXchg>(*other.m_pXchg) : nullptr), m_EID(other.m_EID),
      m_pCorrection(other.m_pCorrection), m_pSDO(other.m_pSDO ? other.m_pSDO->Clone() : nullptr)
{
}

CEntity::CEntity() = default;
CEntity::~CEntity() = default;

CEntity& CEntity::operator=(const CEntity& other)
{
    if (this != &other) {
        // Drops the old region, which described the contents being replaced.
        m_pRegion.reset();
        m_TypeID = other.m_TypeID;
        m_nGeometry = other.m_nGeometry;
        m_bMultiPart = other.m_bMultiPart;
        m_bExternalShapefile = other.m_bExternalShapefile;
        m_Nodes = other.m_Nodes;
        m_NodeTemplate = other.m_NodeTemplate;
        m_pXchg = other.m_pXchg ? std::make_unique<CTableXchg>(*other.m_pXchg) : nullptr;
        m_EID = other.m_EID;
        m_pCorrection = other.m_pCorrection;
        m_pSDO.reset(other.m_pSDO ? other.m_pSDO->Clone() : nullptr);
    }
    return *this;
}

CNode* CEntity::AddNode(int part)
{
    // The template gives the new node its row layout. The result is passed on as it comes, null
    // included.
    return m_Nodes.AddNode(m_NodeTemplate, part);
}

CNode* CEntity::AddNode(double x, double y, double z, int part)
{
    CNode* node = AddNode(part);
    if (node)
        node->SetLocation(x, y, z);
    return node;
}

// Compares the first node of part 0 with the last node of the last part, so with several parts the
// two come from different parts. With parts of 4 and 3 nodes these are node 0 of part 0 and node 2
// of part 1.
bool CEntity::AreFirstLastNodesEqual() const
{
    const int lastPart = m_Nodes.PartCount() - 1;
    const CNode* first = m_Nodes.Item(0, 0);
    const CNode* last = lastPart >= 0 ? m_Nodes.Item(m_Nodes.NodeCount(lastPart) - 1, lastPart) : nullptr;
    return first && last && first->IsCoincident(*last);
}

bool CEntity::IsPartial() const
{
    if (!CEntityDesc::IsPolygonGeometry(m_nGeometry) || !m_pXchg)
        return false;
    bool partial = false;
    // A result of zero or less means the column gave no value, which counts as not partial.
    return m_pXchg->GetFieldData("IsPartial", partial) > 0 && partial;
}

// Without nodes it returns false and leaves the four outputs untouched, so callers must test the
// result. The drawing object plays no part.
bool CEntity::GetExtents(double& minX, double& minY, double& maxX, double& maxY) const
{
    bool any = false;
    for (int p = 0; p < m_Nodes.PartCount(); ++p) {
        for (int i = 0; i < m_Nodes.NodeCount(p); ++i) {
            const CNode* node = m_Nodes.Item(i, p);
            // The first node sets both ends of each range, so no artificial start values are
            // needed.
            if (!any) {
                minX = maxX = node->GetX();
                minY = maxY = node->GetY();
                any = true;
                continue;
            }
            minX = std::min(minX, node->GetX());
            maxX = std::max(maxX, node->GetX());
            minY = std::min(minY, node->GetY());
            maxY = std::max(maxY, node->GetY());
        }
    }
    return any;
}

bool CEntity::GetAttrValue(const char* name, CString& value) const
{
    return m_pXchg && m_pXchg->GetFieldDataAsStr(name, value) > 0;
}

bool CEntity::SetAttrValue(const char* name, const char* value)
{
    return m_pXchg && m_pXchg->SetFieldDataFromStr(name, value) > 0;
}

// The description supplies names and their order, the row supplies the values. The three integers
// are unused.
CString CEntity::GetMapTipText(const CEntityDesc* desc, int, int, int) const
{
    CString text;
    const CTableDesc* table = desc ? desc->GetTableDesc() : nullptr;
    if (!table || !m_pXchg)
        return text;
    for (int i = 0; i < table->GetFieldCount(); ++i) {
        const CString column = table->GetFieldName(i, 0);
        CString value;
        // Fields the row cannot deliver are left out rather than shown empty.
        if (m_pXchg->GetFieldDataAsStr(column, value) <= 0)
            continue;
        CString label = table->GetFieldName(i, 1);
        if (label.IsEmpty())
            label = column;
        // The break goes before each line but the first, so the text has no trailing newline.
        if (!text.IsEmpty())
            text += "\n";
        text += label + ": " + value;
    }
    return text;
}

void CEntity::SetEntityID(const CEIDShPtr& id)
{
    // A null id is ignored because other methods follow the handle without checking it.
    if (!id.IsNull())
        m_EID = id;
}

void CEntity::DereferenceEntityID()
{
    // Makes a fresh handle from the same two numbers, so this entity lets go of the id object it
    // held before.
    m_EID = CEIDShPtr::Make(m_EID->GetUniqueID(), m_EID->GetFeatureID());
}

// Ids, drawing objects and rows are compared by content, not by pointer. The part and shapefile
// flags, the node template, the correction and the region are left out.
bool CEntity::operator==(const CEntity& other) const
{
    if (m_TypeID != other.m_TypeID || m_nGeometry != other.m_nGeometry || !(*m_EID == *other.m_EID) ||
        m_Nodes != other.m_Nodes)
        return false;
    // The negations compare presence: exactly one drawing object means unequal. After that, either
    // both are set or neither is.
    if (!m_pSDO != !other.m_pSDO || (m_pSDO && *m_pSDO != *other.m_pSDO))
        return false;
    if (!m_pXchg || !other.m_pXchg)
        return !m_pXchg == !other.m_pXchg;
    return *m_pXchg == *other.m_pXchg;
}

bool CEntity::CopySDOToNode()
{
    if (!m_pSDO)
        return false;
    // Empties part 0 only, from its end; other parts keep their nodes. The new nodes get z = 0.
    while (m_Nodes.NodeCount(0) > 0)
        m_Nodes.RemoveNode(m_Nodes.NodeCount(0) - 1, 0);
    for (const SDOPt& p : m_pSDO->GetPointList())
        AddNode(p.x, p.y, 0.0, 0);
    return true;
}

// Record: version byte (1, or 2 for an entity with a drawing object); type id (32-bit);
// geometry (32-bit); multi-part and external flags (bytes); unique id (32-bit) and feature id
// (32-bit); row flag (byte) and row record; the nodes record; the node template (the layout of
// new node rows); version 2 then has the drawing object's kind (32-bit) and record.
void CEntity::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    // An entity without a drawing object is still written as version 1, so the newer layout
    // appears only where it is needed.
    BYTE version = m_pSDO ? 2 : 1;
    if (ar.IsStoring())
        ar << version;
    else
        version = SerializeVersion(ar, 2);
    if (ar.IsStoring()) {
        ar << m_TypeID << static_cast<LONG>(m_nGeometry) << m_bMultiPart << m_bExternalShapefile;
        ar << m_EID->GetUniqueID() << m_EID->GetFeatureID();
        ar << (m_pXchg != nullptr);
        if (m_pXchg)
            m_pXchg->Serialize(ar);
        m_Nodes.Serialize(ar);
        m_NodeTemplate.Serialize(ar);
        if (m_pSDO) {
            ar << static_cast<LONG>(m_pSDO->GetType());
            m_pSDO->Serialize(ar);
        }
        return;
    }
    // Everything is read into locals first, as any of these reads may throw.
    DWORD typeId = 0, uniqueId = 0;
    LONG geometry = 0, featureId = 0;
    ar >> typeId >> geometry;
    const bool multiPart = ReadFlag(ar);
    const bool external = ReadFlag(ar);
    ar >> uniqueId >> featureId;
    std::unique_ptr<CTableXchg> row;
    if (ReadFlag(ar)) {
        row = std::make_unique<CTableXchg>();
        row->Serialize(ar);
    }
    CNodes nodes;
    nodes.Serialize(ar);
    CNode nodeTemplate;
    nodeTemplate.Serialize(ar);
    std::unique_ptr<CSDO> sdo;
    if (version >= 2) {
        LONG kind = 0;
        ar >> kind;
        sdo.reset(CSDO::CreateOfType(kind));
        // The kind decides how the following record is laid out, so an unknown kind cannot be
        // skipped and loading stops.
        if (!sdo)
            AfxThrowArchiveException(CArchiveException::badClass, ar.m_strFileName);
        sdo->Serialize(ar);
    }

    m_TypeID = typeId;
    m_nGeometry = geometry;
    m_bMultiPart = multiPart;
    m_bExternalShapefile = external;
    m_EID = CEIDShPtr::Make(uniqueId, featureId);
    m_pXchg = std::move(row);
    m_Nodes = nodes;
    m_NodeTemplate = nodeTemplate;
    // The correction is not part of the record, so a loaded entity starts without one.
    m_pCorrection = nullptr;
    m_pSDO = std::move(sdo);
}

// Returns 0 on success, otherwise the first error code met.
int CEntity::Transform(const CTTransform& transform)
{
    if (const int error = transform.getInitError())
        return error;
    // Transform copies first, so that a point that fails leaves the entity as it was.
    std::vector<XYZPt> points;
    points.reserve(static_cast<size_t>(m_Nodes.Count()));
    for (int p = 0; p < m_Nodes.PartCount(); ++p)
        for (int i = 0; i < m_Nodes.NodeCount(p); ++i) {
            const CNode* node = m_Nodes.Item(i, p);
            points.push_back({node->GetX(), node->GetY(), node->GetZ()});
        }
    // The drawing object is transformed as a clone, which is dropped if it or the later point step
    // fails.
    std::unique_ptr<CSDO> sdo(m_pSDO ? m_pSDO->Clone() : nullptr);
    if (sdo) {
        const CTLengthUnit from(transform.getSourceSystem().getUnitsType());
        const CTLengthUnit to(transform.getTargetSystem().getUnitsType());
        if (const int error = sdo->Transform(transform, from, to))
            return error;
    }
    // With no nodes there is nothing to pass to the transform, but the drawing object's result
    // must still be kept.
    if (points.empty()) {
        m_pSDO = std::move(sdo);
        return 0;
    }
    if (const int error = transform.forward(points.data(), points.size()))
        return error;
    m_pSDO = std::move(sdo);
    // Writes back in the same part and node order as the points were gathered. With parts of 2 and
    // 3 nodes, points[3] is node 1 of part 1.
    size_t k = 0;
    for (int p = 0; p < m_Nodes.PartCount(); ++p)
        for (int i = 0; i < m_Nodes.NodeCount(p); ++i, ++k)
            m_Nodes.Item(i, p)->SetLocation(points[k].x, points[k].y, points[k].z);
    return 0;
}

// ---------------------------------------------------------------------------
// CEntities
// ---------------------------------------------------------------------------

// Positions are the index plus one, so that the null position ends a walk.
static POSITION ToPosition(size_t index)
{
    return reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(index + 1));
}

static size_t FromPosition(POSITION pos)
{
    // Must not be given the null position: 0 - 1 would wrap to the largest index.
    return static_cast<size_t>(reinterpret_cast<std::uintptr_t>(pos)) - 1;
}

POSITION CEntities::AddTail(CEntity* entity)
{
    if (!entity)
        return nullptr;
    m_Entities.push_back(entity);
    return ToPosition(m_Entities.size() - 1);
}

POSITION CEntities::GetHeadPosition() const
{
    return m_Entities.empty() ? nullptr : ToPosition(0);
}

// Returns the entity at pos and moves pos on. With two entities pos goes 1, 2, null. A position
// past the end, as after the list was cleared, ends the walk.
CEntity* CEntities::GetNext(POSITION& pos) const
{
    if (!pos)
        return nullptr;
    const size_t index = FromPosition(pos);
    if (index >= m_Entities.size()) {
        pos = nullptr;
        return nullptr;
    }
    pos = index + 1 < m_Entities.size() ? ToPosition(index + 1) : nullptr;
    return m_Entities[index];
}

CEntity* CEntities::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_Entities[static_cast<size_t>(index)];
}

// Deletes the entities only when the list owns them; otherwise it just forgets the pointers.
void CEntities::Clear()
{
    if (m_bOwning)
        for (CEntity* entity : m_Entities)
            delete entity;
    m_Entities.clear();
}

// Deletes the entities whether or not the list owns them, so no other holder may use them
// afterwards.
void CEntities::Delete()
{
    for (CEntity* entity : m_Entities)
        delete entity;
    m_Entities.clear();
}

// Entities equal in both keys keep their order. Positions taken before the sort may then name a
// different entity.
void CEntities::OrderByTypeThenFeatureId()
{
    std::stable_sort(m_Entities.begin(), m_Entities.end(), [](const CEntity* a, const CEntity* b) {
        if (a->GetTypeID() != b->GetTypeID())
            return a->GetTypeID() < b->GetTypeID();
        return a->GetFeatureId() < b->GetFeatureId();
    });
}

bool CEntities::PseudoUnDelete() const
{
    // Needed because all_of is true for an empty range.
    if (m_Entities.empty())
        return false;
    return std::all_of(m_Entities.begin(), m_Entities.end(), [](const CEntity* e) { return e->GetFeatureId() < 0; });
}

// Created empty on first use and owned by the entity; assigning to the entity destroys it.
CRgn* CEntity::GetRegion()
{
    if (!m_pRegion) {
        m_pRegion = std::make_unique<CRgn>();
        m_pRegion->CreateRectRgn(0, 0, 0, 0);
    }
    return m_pRegion.get();
}

void CEntity::PurgeRegions()
{
    // Empties the region but keeps the object, so pointers from GetRegion stay valid.
    if (m_pRegion)
        m_pRegion->SetRectRgn(0, 0, 0, 0);
}

bool CEntity::IsInRegion(int x, int y) const
{
    // False until GetRegion has been called, and also while the region is empty.
    return m_pRegion && m_pRegion->GetSafeHandle() && m_pRegion->PtInRegion(x, y);
}

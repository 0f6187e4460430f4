/*
 * Stores an entity's nodes in parts and reads, writes, copies and compares them by value. A CNodes
 * holds parts, each a list of owned CNode pointers, and a CNode in turn owns its optional
 * attribute row, so a copy at either level duplicates all it owns. The held pointers are made from
 * real nodes and are never null, which lets the loops here dereference them unchecked. Reading
 * fills temporaries first and moves them in at the end, so an exception partway leaves the object
 * as it was.
 */
#include "siblings/entivel/Node.h"

#include "siblings/entivel/EntivelArchive.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// CNode
// ---------------------------------------------------------------------------

CNode::CNode(const CTableDesc* baseTable, const CTableDesc* typeTable)
{
    // A null table counts as having no fields. With an empty base table and three type fields a
    // row is made; with neither there is none, and GetTableXchg gives null.
    const bool hasFields = (baseTable && baseTable->GetFieldCount() > 0) || (typeTable && typeTable->GetFieldCount() > 0);
    if (hasFields)
        m_pXchg = std::make_unique<CTableXchg>(baseTable, typeTable);
}

// The row is owned through a unique_ptr, so it is duplicated; the two nodes never share one.
CNode::CNode(const CNode& other)
    : m_X(other.m_X), m_Y(other.m_Y), m_Z(other.m_Z), m_bSelected(other.m_bSelected),
      m_pXchg(other.m_pXchg ? std::make_unique<CTableXchg>(*other.m_pXchg) : nullptr)
{
}

CNode& CNode::operator=(const CNode& other)
{
    if (this != &other) {
        CopyNonTable(other);
        // This node's former row is destroyed, so pointers taken from GetTableXchg before the
        // assignment no longer hold.
        m_pXchg = other.m_pXchg ? std::make_unique<CTableXchg>(*other.m_pXchg) : nullptr;
    }
    return *this;
}

// Tests each axis separately and includes the limit: with tolerance 1, nodes 1 apart in both x and
// y match although their distance is about 1.41. z is ignored.
bool CNode::IsCoincident(const CNode& other, double tolerance) const
{
    return std::fabs(m_X - other.m_X) <= tolerance && std::fabs(m_Y - other.m_Y) <= tolerance;
}

void CNode::CopyNonTable(const CNode& other)
{
    m_X = other.m_X;
    m_Y = other.m_Y;
    m_Z = other.m_Z;
    m_bSelected = other.m_bSelected;
}

bool CNode::operator==(const CNode& other) const
{
    if (m_X != other.m_X || m_Y != other.m_Y || m_Z != other.m_Z || m_bSelected != other.m_bSelected)
        return false;
    // With at least one row missing, the nodes are equal only when both are missing; past this
    // point both can be dereferenced.
    if (!m_pXchg || !other.m_pXchg)
        return !m_pXchg == !other.m_pXchg;
    return *m_pXchg == *other.m_pXchg;
}

// ---------------------------------------------------------------------------
// CNodes
// ---------------------------------------------------------------------------

CNodes::CNodes(const CNodes& other)
{
    *this = other;
}

CNodes& CNodes::operator=(const CNodes& other)
{
    if (this == &other)
        return *this;
    // The copies are built aside, so a failed allocation leaves the present nodes untouched. On
    // success the old nodes, and pointers to them, are gone.
    std::vector<std::vector<std::unique_ptr<CNode>>> parts(other.m_Parts.size());
    for (size_t p = 0; p < other.m_Parts.size(); ++p) {
        parts[p].reserve(other.m_Parts[p].size());
        for (const auto& node : other.m_Parts[p])
            parts[p].push_back(std::make_unique<CNode>(*node));
    }
    m_Parts = std::move(parts);
    return *this;
}

// The 0 for a bad part also guards Item and RemoveNode: no index is below 0 nodes, so they refuse
// before touching m_Parts.
int CNodes::NodeCount(int part) const
{
    if (part < 0 || part >= PartCount())
        return 0;
    return static_cast<int>(m_Parts[static_cast<size_t>(part)].size());
}

int CNodes::Count() const
{
    size_t total = 0;
    for (const auto& part : m_Parts)
        total += part.size();
    return static_cast<int>(total);
}

CNode* CNodes::Item(int index, int part)
{
    return const_cast<CNode*>(static_cast<const CNodes*>(this)->Item(index, part));
}

const CNode* CNodes::Item(int index, int part) const
{
    if (index < 0 || index >= NodeCount(part))
        return nullptr;
    return m_Parts[static_cast<size_t>(part)][static_cast<size_t>(index)].get();
}

CNode* CNodes::AddNode(const CNode& node, int part)
{
    if (part < 0)
        return nullptr;
    // With one part held, adding to part 3 creates parts 1, 2 and 3 and leaves the first two
    // empty.
    if (part >= PartCount())
        m_Parts.resize(static_cast<size_t>(part) + 1);
    auto& nodes = m_Parts[static_cast<size_t>(part)];
    nodes.push_back(std::make_unique<CNode>(node));
    return nodes.back().get();
}

CNode* CNodes::InsertNode(const CNode& node, int index, int part)
{
    if (part < 0 || part >= PartCount())
        return nullptr;
    auto& nodes = m_Parts[static_cast<size_t>(part)];
    // In a part of three nodes, index -2 inserts at the front and index 9 becomes 3, the end.
    const size_t at = static_cast<size_t>(std::clamp(index, 0, static_cast<int>(nodes.size())));
    auto it = nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<CNode>(node));
    return it->get();
}

// Destroys the node and moves later ones down an index. A part emptied this way stays and still
// counts.
bool CNodes::RemoveNode(int index, int part)
{
    if (index < 0 || index >= NodeCount(part))
        return false;
    auto& nodes = m_Parts[static_cast<size_t>(part)];
    nodes.erase(nodes.begin() + index);
    return true;
}

void CNodes::PreAllocate(int count, int part)
{
    if (part < 0)
        return;
    // The part is made even when count is zero or negative, so PartCount can grow while NodeCount
    // stays the same.
    if (part >= PartCount())
        m_Parts.resize(static_cast<size_t>(part) + 1);
    if (count > 0)
        m_Parts[static_cast<size_t>(part)].reserve(static_cast<size_t>(count));
}

bool CNodes::RemovePart(int part)
{
    if (part < 0 || part >= PartCount())
        return false;
    // Later parts move down: after part 1 goes, the former part 2 answers to 1.
    m_Parts.erase(m_Parts.begin() + part);
    return true;
}

// Order and grouping matter: the same nodes split differently, or one extra empty part, make two
// sets unequal.
bool CNodes::operator==(const CNodes& other) const
{
    if (m_Parts.size() != other.m_Parts.size())
        return false;
    for (size_t p = 0; p < m_Parts.size(); ++p) {
        if (m_Parts[p].size() != other.m_Parts[p].size())
            return false;
        for (size_t i = 0; i < m_Parts[p].size(); ++i)
            if (*m_Parts[p][i] != *other.m_Parts[p][i])
                return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Node record: x, y, z (doubles), selected flag (byte), row flag (byte), then the row.
void CNode::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    if (ar.IsStoring()) {
        ar << m_X << m_Y << m_Z << m_bSelected << (m_pXchg != nullptr);
        if (m_pXchg)
            m_pXchg->Serialize(ar);
        return;
    }
    double x = 0, y = 0, z = 0;
    ar >> x >> y >> z;
    const bool selected = ReadFlag(ar);
    std::unique_ptr<CTableXchg> row;
    if (ReadFlag(ar)) {
        row = std::make_unique<CTableXchg>();
        row->Serialize(ar);
    }
    SetLocation(x, y, z);
    m_bSelected = selected;
    m_pXchg = std::move(row);
}

// Nodes record: part count, then per part its node count and node records.
void CNodes::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    if (ar.IsStoring()) {
        ar.WriteCount(m_Parts.size());
        for (const auto& part : m_Parts) {
            ar.WriteCount(part.size());
            for (const auto& node : part)
                node->Serialize(ar);
        }
        return;
    }
    std::vector<std::vector<std::unique_ptr<CNode>>> parts(ReadCheckedCount(ar));
    for (auto& part : parts) {
        const DWORD_PTR count = ReadCheckedCount(ar);
        for (DWORD_PTR i = 0; i < count; ++i) {
            auto node = std::make_unique<CNode>();
            node->Serialize(ar);
            // Nodes are added as they are read, without reserving for the stored count.
            part.push_back(std::move(node));
        }
    }
    m_Parts = std::move(parts);
}

// CEntity::ChangeShape and GrowExtents: node edits of part 0 and the extent an entity covers.
#include "siblings/entivel/Entity.h"

#include <algorithm>
#include <vector>

namespace {

// Failure codes of ChangeShape (the success codes 3, 10 and 15 are CEntity's).
constexpr UINT kBadIndex = 1;
constexpr UINT kBreakAtEnd = 2;
constexpr UINT kNoNodes = 4;
constexpr UINT kTwoChanges = 5;

// Both ends are included, and from greater than to gives an empty list, which the ring cases below
// rely on. The nodes are copies, so they outlive the emptying of the part in ReplacePart0.
std::vector<CNode> CopyNodes(const CNodes& nodes, int from, int to)
{
    std::vector<CNode> out;
    for (int i = from; i <= to; ++i)
        out.push_back(*nodes.Item(i, 0));
    return out;
}

void ReplacePart0(CNodes& nodes, const std::vector<CNode>& with)
{
    while (nodes.NodeCount(0) > 0)
        nodes.RemoveNode(nodes.NodeCount(0) - 1, 0);
    for (const CNode& node : with)
        nodes.AddNode(node, 0);
}

} // namespace

// Covers the failure codes only; a success code passed here gets the unknown-error text.
CString CEntity::ErrorDescription(UINT code)
{
    switch (code) {
    case kBadIndex:
        return "The node or segment to change does not exist.";
    case kBreakAtEnd:
        return "A line cannot be broken at its first or last node.";
    case kNoNodes:
        return "The entity has no nodes to change.";
    case kTwoChanges:
        return "A segment cannot be erased and broken in one change.";
    default: {
        CString text;
        text.Format("Unknown shape change error %u.", code);
        return text;
    }
    }
}

// With both flags false the node at index is deleted; eraseSegment removes the segment from that
// node to the next, and breakAt cuts at the node. False means the nodes are untouched and code
// holds the reason. True can still come with kShapeGone, when too few nodes remain. A non-null
// splitOff is a new entity the caller must take over.
bool CEntity::ChangeShape(UINT index, bool eraseSegment, bool breakAt, double, UINT& code, CEntity*& splitOff)
{
    splitOff = nullptr;
    const int n = NodeCount(0);
    if (n == 0) {
        code = kNoNodes;
        return false;
    }
    if (eraseSegment && breakAt) {
        code = kTwoChanges;
        return false;
    }
    const int i = static_cast<int>(index);
    // A ring repeats its first node at the end, so n stored nodes hold n - 1 corners.
    const bool closed = n >= 3 && GetNode(0, 0)->IsCoincident(*GetNode(n - 1, 0));
    const int minimum = m_nGeometry == mpPoint ? 1 : 2;

    if (!eraseSegment && !breakAt) {
        if (index >= static_cast<UINT>(n)) {
            code = kBadIndex;
            return false;
        }
        std::vector<CNode> kept = CopyNodes(m_Nodes, 0, n - 1);
        if (closed) {
            // The closing node stands for node 0.
            const int at = i == n - 1 ? 0 : i;
            kept.erase(kept.begin() + at);
            // n - 2 corners remain. Deleting A from A, B, C, D, A leaves B, C, D, A, and the last
            // node is then made to match B. Deleting B from A, B, C, A leaves A, C, A, which is
            // cut to the open line A, C.
            if (n - 2 >= 3) {
                kept.back().CopyNonTable(kept.front());
                code = kShapeChanged;
            } else {
                // Too few nodes left for a ring: the closing node goes too.
                kept.pop_back();
                code = static_cast<int>(kept.size()) >= minimum ? kShapeOpened : kShapeGone;
            }
        } else {
            kept.erase(kept.begin() + i);
            code = static_cast<int>(kept.size()) >= minimum ? kShapeChanged : kShapeGone;
        }
        ReplacePart0(m_Nodes, kept);
        return true;
    }

    if (eraseSegment) {
        if (i + 1 >= n) {
            code = kBadIndex;
            return false;
        }
        if (closed) {
            // Open the ring at the segment: it now runs from node i + 1 round to node i.
            std::vector<CNode> ring = CopyNodes(m_Nodes, i + 1, n - 1);
            // Starts at node 1 because the closing node, already in ring, stands for node 0.
            // Erasing segment 1 of A, B, C, D, A gives C, D, A and then B.
            std::vector<CNode> tail = CopyNodes(m_Nodes, 1, i);
            ring.insert(ring.end(), tail.begin(), tail.end());
            ReplacePart0(m_Nodes, ring);
            code = kShapeOpened;
            return true;
        }
        std::vector<CNode> first = CopyNodes(m_Nodes, 0, i);
        std::vector<CNode> second = CopyNodes(m_Nodes, i + 1, n - 1);
        // A side left with a single node is dropped. Erasing segment 0 of A, B, C keeps B, C in
        // this entity; erasing segment 1 of A, B, C, D keeps A, B here and splits off C, D.
        const bool firstKept = static_cast<int>(first.size()) >= 2;
        const bool secondKept = static_cast<int>(second.size()) >= 2;
        if (!firstKept && !secondKept) {
            ReplacePart0(m_Nodes, {});
            code = kShapeGone;
            return true;
        }
        if (firstKept && secondKept) {
            auto piece = std::make_unique<CEntity>(*this);
            // The piece starts as a full copy, so its ids are cleared to keep two entities from
            // carrying the same ones.
            piece->DereferenceEntityID();
            piece->SetFeatureId(0);
            piece->SetUniqueId(0);
            ReplacePart0(piece->m_Nodes, second);
            splitOff = piece.release();
        }
        ReplacePart0(m_Nodes, firstKept ? first : second);
        code = kShapeChanged;
        return true;
    }

    // Break at node i.
    if (index >= static_cast<UINT>(n)) {
        code = kBadIndex;
        return false;
    }
    if (closed) {
        const int at = i == n - 1 ? 0 : i;
        // The broken node ends up at both ends: A, B, C, D, A broken at node 2 becomes C, D, A, B,
        // C.
        std::vector<CNode> ring = CopyNodes(m_Nodes, at, n - 1);
        std::vector<CNode> tail = CopyNodes(m_Nodes, 1, at);
        ring.insert(ring.end(), tail.begin(), tail.end());
        ReplacePart0(m_Nodes, ring);
        code = kShapeOpened;
        return true;
    }
    if (i == 0 || i == n - 1) {
        code = kBreakAtEnd;
        return false;
    }
    auto piece = std::make_unique<CEntity>(*this);
    piece->DereferenceEntityID();
    piece->SetFeatureId(0);
    piece->SetUniqueId(0);
    // The piece must take its nodes before this entity is cut down on the next line. Node i goes
    // to both: A, B, C, D broken at node 2 gives A, B, C and C, D.
    ReplacePart0(piece->m_Nodes, CopyNodes(m_Nodes, i, n - 1));
    ReplacePart0(m_Nodes, CopyNodes(m_Nodes, 0, i));
    splitOff = piece.release();
    code = kShapeChanged;
    return true;
}

// Only widens the box passed in, so the caller must set all four values beforehand. False leaves
// them as they were.
bool CEntity::GrowExtents(double& top, double& bottom, double& right, double& left, int, const CEntityDesc*,
                          int) const
{
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bool any = false;
    // A drawing object's own box takes precedence; the entity's extents serve when there is no
    // such object or its box is empty.
    if (m_pSDO && !m_pSDO->GetBoundingBox().IsEmpty()) {
        m_pSDO->GetBoundingBox(minX, minY, maxX, maxY);
        any = true;
    } else {
        any = GetExtents(minX, minY, maxX, maxY);
    }
    if (!any)
        return false;
    left = std::min(left, minX);
    right = std::max(right, maxX);
    bottom = std::min(bottom, minY);
    top = std::max(top, maxY);
    return true;
}

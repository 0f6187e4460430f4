// Nodes of an entity: located points with a selected flag and an optional attribute row,
// grouped in parts.
#pragma once

#include "siblings/entivel/TableXchg.h"

#include <memory>
#include <vector>

class CArchive;

/// One node: x, y, z, a selected flag and, when the entity type has node attributes, a row
/// of node field values (measure, Z attribute, fault fields ...).
class CNode
{
public:
    CNode() = default;
    /// A node whose row holds the fields of the base node table then the type's node table.
    CNode(const CTableDesc* baseTable, const CTableDesc* typeTable);
    CNode(double x, double y, double z = 0.0) : m_X(x), m_Y(y), m_Z(z) {}
    CNode(const CNode& other);
    CNode& operator=(const CNode& other);
    virtual ~CNode() = default;

    double GetX() const { return m_X; }
    double GetY() const { return m_Y; }
    double GetZ() const { return m_Z; }
    void SetX(double x) { m_X = x; }
    void SetY(double y) { m_Y = y; }
    void SetZ(double z) { m_Z = z; }
    void SetLocation(double x, double y, double z) { m_X = x; m_Y = y; m_Z = z; }
    void GetLocation(double& x, double& y, double& z) const { x = m_X; y = m_Y; z = m_Z; }
    bool IsSelected() const { return m_bSelected; }
    void SetSelected(bool selected) { m_bSelected = selected; }

    /// The node's attribute row; null when the node has none. Owned by the node.
    CTableXchg* GetTableXchg() { return m_pXchg.get(); }
    const CTableXchg* GetTableXchg() const { return m_pXchg.get(); }
    /// Gives the node a row (the node takes ownership) or removes it (null).
    void SetTableXchg(CTableXchg* row) { m_pXchg.reset(row); }

    /// True when x and y of the two nodes lie within tolerance of each other.
    bool IsCoincident(const CNode& other, double tolerance = 0.0) const;
    /// Copies location and selected flag, leaving this node's row as it is.
    void CopyNonTable(const CNode& other);

    void Serialize(CArchive& ar);

    /// Same location, selected flag and row values.
    bool operator==(const CNode& other) const;
    bool operator!=(const CNode& other) const { return !(*this == other); }

private:
    double m_X = 0.0;
    double m_Y = 0.0;
    double m_Z = 0.0;
    bool m_bSelected = false;
    std::unique_ptr<CTableXchg> m_pXchg;
};

/// The nodes of an entity in parts. Nodes are held by pointer so that a node pointer stays
/// valid while other nodes are added.
class CNodes
{
public:
    CNodes() = default;
    CNodes(const CNodes& other);
    CNodes& operator=(const CNodes& other);
    virtual ~CNodes() = default;

    int PartCount() const { return static_cast<int>(m_Parts.size()); }
    /// Nodes in the part; 0 for a part that does not exist.
    int NodeCount(int part = 0) const;
    /// Nodes in all parts.
    int Count() const;
    /// The node at index in part; null past the end. Not owned.
    CNode* Item(int index, int part = 0);
    const CNode* Item(int index, int part = 0) const;
    /// Appends a copy of node to part (parts up to it are made as needed); returns the stored node.
    /// A negative part gives null.
    CNode* AddNode(const CNode& node, int part = 0);
    /// Inserts a copy at index of part (index clamped to the part); null for a missing part.
    CNode* InsertNode(const CNode& node, int index, int part = 0);
    /// Removes the node at index of part; false when there is none.
    bool RemoveNode(int index, int part = 0);
    /// Reserves room for count nodes in part, making the part when needed.
    void PreAllocate(int count, int part = 0);
    /// Removes every part and node.
    void ClearAllParts() { m_Parts.clear(); }
    /// Removes one part; false when there is none.
    bool RemovePart(int part);

    void Serialize(CArchive& ar);

    bool operator==(const CNodes& other) const;
    bool operator!=(const CNodes& other) const { return !(*this == other); }

private:
    std::vector<std::vector<std::unique_ptr<CNode>>> m_Parts;
};

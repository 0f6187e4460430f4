// Polygons that have only two points, waiting to be written into the layer's group of
// two-point polygons (entity type 110).
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"
#include "siblings/entivel/Node.h"

/// One two-point polygon: the name of the entity type it stands for and its two nodes.
class CTwoPtPolyData
{
public:
    /// An empty name and two nodes at the origin.
    CTwoPtPolyData() = default;
    /// A record for the entity type of that name (null: empty) with nodes at the origin.
    explicit CTwoPtPolyData(const char* name);
    CTwoPtPolyData(const CTwoPtPolyData& other);
    CTwoPtPolyData& operator=(const CTwoPtPolyData& other);
    virtual ~CTwoPtPolyData() = default;

    void SetName(const char* name) { m_strName = name ? name : ""; }
    CString GetName() const { return m_strName; }
    /// Assigns both nodes (location, selected flag and row); a null pointer leaves its node.
    void SetNodes(const CNode* first, const CNode* second);
    /// The stored nodes (owned by the record).
    const CNode* GetFirstNode() const { return &m_FirstNode; }
    const CNode* GetSecondNode() const { return &m_SecondNode; }

private:
    CString m_strName;
    CNode m_FirstNode;
    CNode m_SecondNode;
};

/// Two-point polygons held by value, in the order they were added.
class CTwoPtPolyDataList : public CPositionList<CTwoPtPolyData>
{
public:
    CTwoPtPolyDataList() : CPositionList<CTwoPtPolyData>(10) {}
    virtual ~CTwoPtPolyDataList() { RemoveAll(); }
    CTwoPtPolyDataList(const CTwoPtPolyDataList&) = default;
    CTwoPtPolyDataList& operator=(const CTwoPtPolyDataList&) = default;
};

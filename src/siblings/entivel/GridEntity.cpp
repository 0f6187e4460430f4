/*
 * Copies a linked grid's shape and statistics into an entity's nodes and table fields. The result
 * is a snapshot, so InitFromZGrid must run again after the grid changes.
 */
#include "siblings/entivel/GridEntity.h"

#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/GeoZGrid.h"

CGridEntity::CGridEntity(const CEntityDesc& desc)
    : CEntity(desc, &CEntityMgr::m_BaseObjectTable, &CEntityMgr::m_BaseNodeTable)
{
}

bool CGridEntity::InitFromZGrid()
{
    if (!m_pGrid || m_pGrid->GetNumCols() == 0 || m_pGrid->GetNumRows() == 0)
        return false;
    const long columns = m_pGrid->GetNumCols(), rows = m_pGrid->GetNumRows();
    CNodes& nodes = GetNodes();
    // Clearing comes after the grid check, so a failed call keeps the old outline, and a repeated
    // call does not add to it.
    nodes.ClearAllParts();
    // For 4 columns and 3 rows the ring runs (1,1), (4,1), (4,3), (1,3), (1,1).
    const long corners[5][2] = {{1, 1}, {columns, 1}, {columns, rows}, {1, rows}, {1, 1}};
    for (const auto& corner : corners) {
        double x = 0, y = 0;
        m_pGrid->ConvertGridToXY(corner[0], corner[1], x, y);
        AddNode(x, y, 0.0, 0);
    }
    if (CTableXchg* row = GetTableXchg()) {
        // The grid's first node is column 1, row 1.
        row->SetFieldData("StartRow", static_cast<LONG>(1));
        row->SetFieldData("StartCol", static_cast<LONG>(1));
        row->SetFieldData("NumRows", static_cast<LONG>(rows));
        row->SetFieldData("NumCols", static_cast<LONG>(columns));
        row->SetFieldData("RowSpace", m_pGrid->GetRowSpace());
        row->SetFieldData("ColSpace", m_pGrid->GetColSpace());
        row->SetFieldData("Rotation", m_pGrid->GetRotation());
        double minimum = 0, maximum = 0;
        // With every node blank this gives 0, and both fields keep their earlier contents.
        if (m_pGrid->GetExtremeValues(minimum, maximum)) {
            row->SetFieldData("MinValue", minimum);
            row->SetFieldData("MaxValue", maximum);
        }
    }
    return true;
}

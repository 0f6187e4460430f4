// CGridEntity: the entity of a grid mesh's outline, linked to the mesh it describes.
#pragma once

#include "siblings/entivel/Entity.h"

class CGeoZGrid;

/// An entity whose nodes are the outline of a Z-grid and whose fields describe it. The grid
/// is not owned.
class CGridEntity : public CEntity
{
public:
    CGridEntity() = default;
    /// An entity of the description's type (with the library's base tables).
    explicit CGridEntity(const CEntityDesc& desc);

    CGeoZGrid* GetGridPtr() const { return m_pGrid; }
    void SetGridPtr(CGeoZGrid* grid) { m_pGrid = grid; }

    /// Makes part 0 the closed outline of the linked grid (corner nodes (1, 1), (columns, 1),
    /// (columns, rows), (1, rows) and the first again, z 0) and sets the fields the type has of
    /// "StartRow" and "StartCol" (1), "NumRows", "NumCols", "RowSpace", "ColSpace", "Rotation", "MinValue" and "MaxValue".
    /// False without a grid or for a grid without nodes.
    bool InitFromZGrid();

private:
    CGeoZGrid* m_pGrid = nullptr;
};

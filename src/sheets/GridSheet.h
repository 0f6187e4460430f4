// CGridSheet: the sheet of gridded surfaces, surface grid meshes with their ".z" grid file and
// grids defined by the attributes of their records alone.
#pragma once

#include "sheets/Sheet.h"
#include "siblings/entivel/EntivelTypes.h"

#include <memory>

class CEntityMgr;
class CGeoZGrid;
class CGridEntity;
class CGridHelper;

/// Serves two entity types: 20-400 (the surface grid mesh: a Z-grid owned by the sheet, kept in
/// the data folder as "20-400-Contoria Surface Grid Mesh.z" next to the shapefile record of the
/// grid's outline) and 2100-100 (a grid defined by its records' fields, without a grid file).
/// Searches find grid nodes. The sheet record is the base record alone.
class CGridSheet : public CSheet
{
    DECLARE_SERIAL(CGridSheet)
public:
    /// Node entities of surface grid meshes and of record-defined grids.
    static constexpr DWORD kMeshType = MakeEntityTypeKey(20, 400);
    static constexpr DWORD kMeshNodeType = MakeEntityTypeKey(20, 310);
    static constexpr DWORD kSurveyGridType = MakeEntityTypeKey(2100, 100);
    static constexpr DWORD kSurveyNodeType = MakeEntityTypeKey(2100, 301);
    /// Node values of this size and above are "no value" markers, never values.
    static constexpr double kNoValue = 3.4028234663852886e38;

    /// A sheet with its mesh flag set: it owns an empty Z-grid.
    CGridSheet();
    /// With gridMesh set the sheet owns an empty Z-grid (20-400); clear, it has none (2100-100).
    explicit CGridSheet(bool gridMesh);
    ~CGridSheet() override;

    bool IsGridMesh() const { return m_bGridMesh; }
    /// The sheet's Z-grid (owned by the sheet), null for record-defined grids.
    CGeoZGrid* GetGeoZGrid() const { return m_pZGrid.get(); }
    bool IsGridModified() const { return m_bGridModified; }
    /// The grid file's path: the data folder and "20-400-Contoria Surface Grid Mesh.z".
    CString GetGridFilePath() const;
    /// The grid file's name (the library's string 10052).
    static CString GetGridFileName();

    // --- CSheet ----------------------------------------------------------------------------
    /// The base creation; then a Z-grid moves into coordSys. 1 when both succeeded.
    int Create(const char* folder, const char* groupName, const CTCoordSys* const coordSys, SheetType type) override;
    /// Nothing for meshes (0); the base collection for record-defined grids.
    long CollectEntities(CEntities& entities, CMoRecordsetEx* records) override;
    /// Node entities (20-310) set their node's value; all others go to the base update. The
    /// number of nodes updated plus the base's result.
    int UpdateEntities(CEntities* entities) override;
    /// The grid nodes near the search shape (see the class comment of each grid type).
    long SearchByDistance(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, double distance,
                          const char* expression) override;
    /// The grid nodes inside the closed search polygon (at least 3 points, last equal to first).
    long SearchShape(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, short method,
                     const char* expression) override;
    /// (x, y, value) of every node holding a value, rows outer and columns inner; field is not
    /// used. The number added.
    long CollectXYZField(CXYZPts& points, const char* field) override;
    int SetupRenderers(const CTCoordSys* const display) override;
    /// Meshes: the grid's box with the z range of its values; 0 when the grid has no nodes or
    /// no value. Record-defined grids: the base.
    long RecreateExtents() override;
    /// The base update, then the Z-grid moves into newSys and its file is saved. 0 on success;
    /// the base's code when it failed; 1 when the grid could not be moved or saved.
    unsigned long UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg* dialog) override;
    /// The base; a mesh opened from the closed state reads its grid file (a missing file
    /// leaves an empty grid).
    bool OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error) override;
    void DetermineIVGeometryType(SIVRenderData* data) override;
    void FillIVSymbolData(SIVRenderData* data) override;
    void FillIVGeometry(SIVRenderData* data, CMoRecordsetEx* records) override;
    const CEntityDesc* GetGridNodeEntityDesc() const override { return m_pIdentifyDesc.get(); }

    // --- Own operations --------------------------------------------------------------------------
    /// One entity: a node entity sets its node's value, any other goes through the base update.
    /// True unless the base update did not write it.
    virtual bool UpdateGridNode(CEntity* entity);
    /// A new grid entity linked to the sheet's Z-grid with the attributes of the sheet's first
    /// record (none while the mesh has no record yet); caller owns it. Null unless a mesh with a
    /// grid, or when the record cannot be read.
    [[nodiscard]] CGridEntity* GetZGrid();
    /// Stores the sheet's own Z-grid through an entity linked to it: the grid file, then the
    /// record of its outline (rewritten when the entity was read from it, else added), then the
    /// extents. Needs write access.
    bool SetZGrid(CGridEntity* entity);
    /// Writes the grid file when node values changed; true when nothing needed writing or the
    /// file was written.
    bool SaveGridIfModified();

    /// A node entity of the identify description (20-310 of a mesh, 2100-301 of a record-
    /// defined grid) at (x, y) for node (column, row); its unique id is row x columns + column.
    /// Caller owns the result; null for other descriptions.
    [[nodiscard]] CEntity* MakeGridNodeEntity(const CEntityMgr& manager, const CEntityDesc& desc, long row,
                                              long column, double x, double y, long columns);
    /// The unique id of node (column, row) of a grid of columns columns.
    static DWORD GridNodeID(long row, long column, long columns)
    {
        return static_cast<DWORD>(row * columns + column);
    }

private:
    /// Builds the description of the node entities that searches return, taking the sheet's
    /// map-tip settings; false when the copy could not be made.
    bool MakeIdentifyDesc();
    /// Reads the grid definition of the current record into helper; false when the sheet's
    /// shapes are not polygons or a field is missing.
    bool ReadGridDefinition(CMoRecordsetEx& records, CGridHelper& helper);
    /// Applies one node entity to the grid; true when a node took its value.
    bool UpdateNode(const CEntity& entity);
    /// The node's value when it holds one (set and not a "no value" marker).
    bool NodeValue(long column, long row, double& value) const;
    /// The walk of both searches over the records found.
    long SearchNodes(CMoRecordsetEx& records, CEntities& found, tagDPNT2D* points, long count, double distance,
                     IDispatch* searchShape, bool inside);

    bool m_bGridMesh = true;
    std::unique_ptr<CGeoZGrid> m_pZGrid;
    bool m_bGridModified = false;
    std::unique_ptr<CEntityDesc> m_pIdentifyDesc;
};

// Grid meshes: regular, possibly rotated meshes of nodes with values, their conversions
// between node numbers and map positions, and the ".z" grid file.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/cobrant/TCoordSys.h"

#include <cstdint>
#include <vector>

/// The geometry of a regular mesh: the map position of its first node (start column, start
/// row), the spacing between columns and between rows, and a rotation in degrees
/// counter-clockwise from east of the column direction. Columns run along the rotated x axis,
/// rows along the rotated y axis. Node numbers are whole numbers; positions between nodes give
/// fractional numbers.
class CGridHelper
{
public:
    CGridHelper() = default;
    virtual ~CGridHelper() = default;

    void SetOrigin(double x, double y) { m_dOriginX = x; m_dOriginY = y; }
    double GetOriginX() const { return m_dOriginX; }
    double GetOriginY() const { return m_dOriginY; }
    void SetStartRow(long row) { m_nStartRow = row; }
    void SetStartCol(long column) { m_nStartCol = column; }
    void SetNumRows(long rows) { m_nNumRows = rows; }
    void SetNumCols(long columns) { m_nNumCols = columns; }
    void SetRowSpace(double spacing) { m_dRowSpace = spacing; }
    void SetColSpace(double spacing) { m_dColSpace = spacing; }
    void SetRotation(double degrees) { m_dRotation = degrees; }
    long GetStartRow() const { return m_nStartRow; }
    long GetStartCol() const { return m_nStartCol; }
    long GetNumRows() const { return m_nNumRows; }
    long GetNumCols() const { return m_nNumCols; }
    double GetRowSpace() const { return m_dRowSpace; }
    double GetColSpace() const { return m_dColSpace; }
    double GetRotation() const { return m_dRotation; }

    /// The map position of a node (fractional numbers allowed).
    void ConvertGridToXY(double column, double row, double& x, double& y) const;
    /// The (fractional) node numbers of a map position. False, with the outputs untouched,
    /// when a spacing is 0.
    bool ConvertXYToGrid(double x, double y, double& column, double& row) const;

    bool operator==(const CGridHelper&) const = default;

private:
    double m_dOriginX = 0.0;
    double m_dOriginY = 0.0;
    long m_nStartRow = 1;
    long m_nStartCol = 1;
    long m_nNumRows = 0;
    long m_nNumCols = 0;
    double m_dRowSpace = 0.0;
    double m_dColSpace = 0.0;
    double m_dRotation = 0.0;
};

/// Values at the nodes of a mesh of columns x rows, numbered from 1. A node is set or blank.
class CGeoBoundedDataSurface
{
public:
    CGeoBoundedDataSurface() = default;
    virtual ~CGeoBoundedDataSurface() = default;

    long GetNumCols() const { return m_nCols; }
    long GetNumRows() const { return m_nRows; }
    /// Gives the surface columns x rows blank nodes (negative counts give none).
    void SetSize(long columns, long rows);
    /// True when the node exists and has a value.
    bool IsSet(long column, long row) const;
    /// The node's value; 0 for a blank or missing node.
    double GetValue(long column, long row) const;
    /// Sets the node's value (any double, the "no value" markers included). False for a node
    /// outside the mesh.
    bool SetValue(long column, long row, double value);
    /// Makes the node blank; false outside the mesh.
    bool SetBlank(long column, long row);
    /// The number of blank nodes.
    long GetBlankCount() const;
    /// The smallest and largest value of the set nodes, leaving out the "no value" markers
    /// (3.4028234663852886e38 and above in size). 1 when there is such a value, else 0.
    int GetExtremeValues(double& minimum, double& maximum) const;

    bool operator==(const CGeoBoundedDataSurface& other) const;

protected:
    bool IsInside(long column, long row) const
    {
        return column >= 1 && column <= m_nCols && row >= 1 && row <= m_nRows;
    }
    size_t IndexOf(long column, long row) const
    {
        return static_cast<size_t>(row - 1) * static_cast<size_t>(m_nCols) + static_cast<size_t>(column - 1);
    }

    long m_nCols = 0;
    long m_nRows = 0;
    std::vector<double> m_Values;
    std::vector<std::uint8_t> m_Set;
};

/// Parts of a grid file that Load and Save handle.
enum LoadSaveComponent : int
{
    lscDefinition = 1,  ///< the mesh geometry and coordinate system
    lscValues = 2,      ///< the node values
    lscAll = 3,
};

/// A Z-grid: a surface over a regular mesh (first node at column 1, row 1) in a coordinate
/// system, kept in a ".z" file of this library's own making.
class CGeoZGrid : public CGeoBoundedDataSurface
{
public:
    CGeoZGrid() = default;
    ~CGeoZGrid() override;
    CGeoZGrid(const CGeoZGrid&) = default;
    CGeoZGrid& operator=(const CGeoZGrid&) = default;

    /// Defines the mesh; every node becomes blank.
    void Define(long columns, long rows, double originX, double originY, double colSpace, double rowSpace,
                double rotation);
    /// Empties the grid: no nodes, default geometry, no coordinate system.
    void Purge();

    double GetOriginX() const { return m_Helper.GetOriginX(); }
    double GetOriginY() const { return m_Helper.GetOriginY(); }
    double GetColSpace() const { return m_Helper.GetColSpace(); }
    double GetRowSpace() const { return m_Helper.GetRowSpace(); }
    double GetRotation() const { return m_Helper.GetRotation(); }
    const CGridHelper& GetHelper() const { return m_Helper; }
    const CTCoordSys& GetCoordSys() const { return m_CoordSys; }
    void SetCoordSys(const CTCoordSys& system) { m_CoordSys = system; }

    /// The map position of a node (fractional numbers allowed).
    void ConvertGridToXY(double column, double row, double& x, double& y) const;
    /// The fractional node numbers of a map position; false for a mesh without spacing.
    bool ConvertXYToGrid(double x, double y, double& column, double& row) const;
    /// The box of the four corner nodes. 1 for a grid with nodes, else 0.
    int GetExtents(double& left, double& bottom, double& right, double& top) const;

    /// Moves the mesh into another coordinate system: the first node, spacings and rotation
    /// are measured again from the transformed positions of the first node and its two
    /// neighbours. A grid without a system takes the new one as it stands. 1 on success; 0
    /// (grid unchanged) when the positions do not transform.
    int UpdateCoords(const CTCoordSys& newSystem);

    /// The geometry of a mesh of rows x columns nodes in another coordinate system. The first
    /// node (originX, originY) and the last nodes of its row and of its column are transformed
    /// from source to target; the new origin is the first node's position, each spacing the
    /// transformed length of its side over the number of steps along it (one step for a side
    /// of one node), and the rotation the direction of the transformed row side in degrees
    /// counter-clockwise from east. Spacings keep their signs. 1 on success; 0, with every
    /// argument untouched, when a count is below 1, a spacing is 0 or not a number, or a
    /// position does not transform.
    static int CalcParamsForCoordSys(double& originX, double& originY, long rows, long columns, double& rowSpace,
                                     double& colSpace, double& rotation, const CTCoordSys& source,
                                     const CTCoordSys& target);

    /// Reads the parts of the file "folder/fileName" that component names. Non-zero on
    /// success; 0, with the grid unchanged and GetErrorString telling why, for a missing or
    /// damaged file.
    int Load(const char* folder, const char* fileName, int component = lscAll);
    /// Writes the whole grid to "folder/fileName", replacing the file whole (a file of
    /// another grid is never half overwritten). component is accepted for symmetry: the file
    /// always holds every part. Non-zero on success; 0 when it could not be written.
    int Save(const char* folder, const char* fileName, int component = lscAll) const;
    const CString& GetErrorString() const { return m_strError; }

    /// The bytes of the grid's file.
    std::vector<unsigned char> WriteBytes() const;

    bool operator==(const CGeoZGrid& other) const;

    /// A number that names this grid to the renderer components of this process: never 0,
    /// the same for the grid's whole life, never given to another grid. A copy of a grid gets
    /// a number of its own.
    LONG GetHandle() const;
    /// The living grid of a handle; null for 0, for an unknown handle and for the handle of a
    /// grid that has been destroyed.
    static const CGeoZGrid* FromHandle(LONG handle);

private:
    // The handle is the grid's own: copies and assignments leave it alone.
    struct HandleSlot
    {
        LONG value = 0;
        HandleSlot() = default;
        HandleSlot(const HandleSlot&) {}
        HandleSlot& operator=(const HandleSlot&) { return *this; }
    };

    CGridHelper m_Helper;
    CTCoordSys m_CoordSys;
    mutable CString m_strError;
    mutable HandleSlot m_Handle;
};

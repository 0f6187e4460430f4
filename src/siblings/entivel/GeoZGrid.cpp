/*
 * Keeps a rectangular mesh of values that may be blank node by node, places it on the map and
 * stores it in a binary file. The surface base holds values and set flags in parallel arrays,
 * while the helper holds origin, spacing and rotation and converts between mesh and map positions.
 * Changing the coordinate system alters only this geometry, not the values. Saving goes through an
 * in-memory archive, and loading fills a separate grid that is taken over only once it has been
 * read without error. A process-wide table ties number handles to live grids so that renderer
 * components can find them.
 */
#include "siblings/entivel/GeoZGrid.h"

#include "platform/components/RenderServers.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/WholeFileReplace.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntivelFiles.h"
#include "siblings/entivel/EntivelTypes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace {

// File layout: the 8 bytes "LSZGRID\x1a", a DWORD format version, then the definition
// (columns, rows as LONG; origin x, y, column and row spacing, rotation as doubles; the
// coordinate-system block), then one byte per node (1 set, 0 blank) rows outer, columns inner,
// and the doubles of the set nodes in the same order.
constexpr char kMagic[8] = {'L', 'S', 'Z', 'G', 'R', 'I', 'D', '\x1a'};
// Load accepts versions from 1 up to this one.
constexpr DWORD kFormatVersion = 1;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// Larger meshes are taken as a damaged file rather than allocated.
constexpr long long kMaxNodes = 256LL * 1024 * 1024;

// Only the folder's backslashes are turned; the name is appended as it is. "a\b" and "c" give
// "a/b/c", and an empty or null folder gives the bare name without a leading slash.
CString JoinPath(const char* folder, const char* name)
{
    CString path = folder ? folder : "";
    path.Replace('\\', '/');
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/')
        path += "/";
    return path + (name ? name : "");
}

} // namespace

// --- CGridHelper -----------------------------------------------------------------------------

void CGridHelper::ConvertGridToXY(double column, double row, double& x, double& y) const
{
    // Spacing scales the offset from the start node, and the rotation, counterclockwise in
    // degrees, then turns it about the origin. With start column and row 1, origin (100, 200),
    // spacing 10 and rotation 90, column 3 of row 1 has u = 20, v = 0 and lands at (100, 220).
    const double u = (column - m_nStartCol) * m_dColSpace;
    const double v = (row - m_nStartRow) * m_dRowSpace;
    const double r = m_dRotation * kRadiansPerDegree;
    x = m_dOriginX + u * std::cos(r) - v * std::sin(r);
    y = m_dOriginY + u * std::sin(r) + v * std::cos(r);
}

bool CGridHelper::ConvertXYToGrid(double x, double y, double& column, double& row) const
{
    // A zero spacing cannot be divided by, so the conversion fails and leaves column and row
    // unset.
    if (m_dColSpace == 0.0 || m_dRowSpace == 0.0)
        return false;
    const double dx = x - m_dOriginX, dy = y - m_dOriginY, r = m_dRotation * kRadiansPerDegree;
    // Turns the offset back by the same angle, undoing ConvertGridToXY. The answer may be
    // fractional or lie outside the mesh, so callers needing a node must round and check it.
    const double u = dx * std::cos(r) + dy * std::sin(r);
    const double v = -dx * std::sin(r) + dy * std::cos(r);
    column = m_nStartCol + u / m_dColSpace;
    row = m_nStartRow + v / m_dRowSpace;
    return true;
}

// --- CGeoBoundedDataSurface ------------------------------------------------------------------

void CGeoBoundedDataSurface::SetSize(long columns, long rows)
{
    // Negative sizes count as 0, and one zero side makes both zero, so an empty mesh has a single
    // form. Earlier values are dropped, even when the size stays the same, and every node starts
    // blank.
    m_nCols = std::max(0L, columns);
    m_nRows = std::max(0L, rows);
    if (m_nCols == 0 || m_nRows == 0)
        m_nCols = m_nRows = 0;
    // Widened before multiplying, so the product is not formed in long, which is 32 bits on some
    // platforms.
    const size_t count = static_cast<size_t>(m_nCols) * static_cast<size_t>(m_nRows);
    m_Values.assign(count, 0.0);
    m_Set.assign(count, 0);
}

bool CGeoBoundedDataSurface::IsSet(long column, long row) const
{
    // The inside test must come first, as it guards the array index.
    return IsInside(column, row) && m_Set[IndexOf(column, row)] != 0;
}

double CGeoBoundedDataSurface::GetValue(long column, long row) const
{
    // Blank nodes and positions outside the mesh both give 0.0, so callers must ask IsSet to tell
    // them from a stored zero.
    return IsSet(column, row) ? m_Values[IndexOf(column, row)] : 0.0;
}

bool CGeoBoundedDataSurface::SetValue(long column, long row, double value)
{
    if (!IsInside(column, row))
        return false;
    m_Values[IndexOf(column, row)] = value;
    m_Set[IndexOf(column, row)] = 1;
    return true;
}

bool CGeoBoundedDataSurface::SetBlank(long column, long row)
{
    if (!IsInside(column, row))
        return false;
    m_Values[IndexOf(column, row)] = 0.0;
    m_Set[IndexOf(column, row)] = 0;
    return true;
}

long CGeoBoundedDataSurface::GetBlankCount() const
{
    return static_cast<long>(std::count(m_Set.begin(), m_Set.end(), 0));
}

// Blank nodes, NaN and values at or beyond the unset marker in either direction are left out. When
// nothing remains it returns 0 and leaves both outputs alone.
int CGeoBoundedDataSurface::GetExtremeValues(double& minimum, double& maximum) const
{
    bool any = false;
    double low = 0.0, high = 0.0;
    for (size_t i = 0; i < m_Values.size(); ++i) {
        const double value = m_Values[i];
        if (!m_Set[i] || std::fabs(value) >= ENTIVEL_UNSET_DOUBLE || std::isnan(value))
            continue;
        // The first usable value replaces the starting 0.0, which would otherwise become the
        // minimum of an all-positive mesh.
        low = any ? std::min(low, value) : value;
        high = any ? std::max(high, value) : value;
        any = true;
    }
    if (!any)
        return 0;
    minimum = low;
    maximum = high;
    return 1;
}

// Set flags must match node for node, but values are compared only where set. A set NaN makes two
// grids unequal, since NaN never equals itself.
bool CGeoBoundedDataSurface::operator==(const CGeoBoundedDataSurface& other) const
{
    if (m_nCols != other.m_nCols || m_nRows != other.m_nRows || m_Set != other.m_Set)
        return false;
    for (size_t i = 0; i < m_Values.size(); ++i)
        if (m_Set[i] && m_Values[i] != other.m_Values[i])
            return false;
    return true;
}

// --- CGeoZGrid -------------------------------------------------------------------------------

void CGeoZGrid::Define(long columns, long rows, double originX, double originY, double colSpace, double rowSpace,
                       double rotation)
{
    // Sizing comes first because the helper is given the adjusted counts, not the arguments. All
    // values become blank; the coordinate system is kept, which UpdateCoords and Load deal with
    // separately.
    SetSize(columns, rows);
    m_Helper = CGridHelper();
    m_Helper.SetOrigin(originX, originY);
    m_Helper.SetNumCols(m_nCols);
    m_Helper.SetNumRows(m_nRows);
    m_Helper.SetColSpace(colSpace);
    m_Helper.SetRowSpace(rowSpace);
    m_Helper.SetRotation(rotation);
}

void CGeoZGrid::Purge()
{
    SetSize(0, 0);
    m_Helper = CGridHelper();
    m_CoordSys.clear();
}

void CGeoZGrid::ConvertGridToXY(double column, double row, double& x, double& y) const
{
    m_Helper.ConvertGridToXY(column, row, x, y);
}

bool CGeoZGrid::ConvertXYToGrid(double x, double y, double& column, double& row) const
{
    return m_Helper.ConvertXYToGrid(x, y, column, row);
}

int CGeoZGrid::GetExtents(double& left, double& bottom, double& right, double& top) const
{
    if (m_nCols == 0 || m_nRows == 0)
        return 0;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    // All four corners are needed because under rotation any of them may be the outermost. The
    // extent runs from node to node: 3 columns at spacing 10, unrotated, are 20 wide.
    for (long column : {1L, m_nCols})
        for (long row : {1L, m_nRows}) {
            double x = 0, y = 0;
            ConvertGridToXY(column, row, x, y);
            minX = first ? x : std::min(minX, x);
            maxX = first ? x : std::max(maxX, x);
            minY = first ? y : std::min(minY, y);
            maxY = first ? y : std::max(maxY, y);
            first = false;
        }
    left = minX;
    bottom = minY;
    right = maxX;
    top = maxY;
    return 1;
}

int CGeoZGrid::UpdateCoords(const CTCoordSys& newSystem)
{
    // Without a system to convert from, or with an equal one, the new system is simply recorded
    // and the geometry stays as it is.
    if (!m_CoordSys.isInitialized() || m_CoordSys == newSystem) {
        m_CoordSys = newSystem;
        return 1;
    }
    CTTransform transform;
    transform.setSourceSystem(m_CoordSys);
    transform.setTargetSystem(newSystem);
    if (transform.getInitError() != 0)
        return 0;
    // The first node and its neighbours along a column and a row (one spacing away, or one map
    // unit for a mesh without spacing) give the new geometry.
    const double colStep = GetColSpace() != 0.0 ? 1.0 : 0.0;
    // A zero spacing gives a step of 0, so the neighbour falls on the first node and the new
    // spacing stays 0 too.
    const double rowStep = GetRowSpace() != 0.0 ? 1.0 : 0.0;
    XYZPt points[3];
    ConvertGridToXY(1, 1, points[0].x, points[0].y);
    ConvertGridToXY(1 + colStep, 1, points[1].x, points[1].y);
    ConvertGridToXY(1, 1 + rowStep, points[2].x, points[2].y);
    for (auto& p : points)
        p.z = kUnsetZ;
    if (transform.forward(points, 3) != 0)
        return 0;
    const double colSpace = std::hypot(points[1].x - points[0].x, points[1].y - points[0].y);
    const double rowSpace = std::hypot(points[2].x - points[0].x, points[2].y - points[0].y);
    // The old angle is kept when the two column points coincide, as they then give no direction.
    // Otherwise the column direction alone sets the rotation.
    double rotation = GetRotation();
    if (colSpace > 0.0)
        rotation = std::atan2(points[1].y - points[0].y, points[1].x - points[0].x) / kRadiansPerDegree;
    // Nothing in the grid has changed up to here, so a failed transform leaves the old geometry
    // and system in place.
    m_Helper.SetOrigin(points[0].x, points[0].y);
    m_Helper.SetColSpace(colSpace);
    m_Helper.SetRowSpace(rowSpace);
    m_Helper.SetRotation(rotation);
    m_CoordSys = newSystem;
    return 1;
}

// The origin, spacings and rotation are read as the source mesh and overwritten with the target
// mesh. They are written only after every check has passed, so a return of 0 leaves them as given.
int CGeoZGrid::CalcParamsForCoordSys(double& originX, double& originY, long rows, long columns, double& rowSpace,
                                     double& colSpace, double& rotation, const CTCoordSys& source,
                                     const CTCoordSys& target)
{
    if (rows < 1 || columns < 1 || !std::isfinite(rowSpace) || !std::isfinite(colSpace) || rowSpace == 0.0 ||
        colSpace == 0.0 || !std::isfinite(originX) || !std::isfinite(originY) || !std::isfinite(rotation))
        return 0;
    CTTransform transform;
    if (transform.setSourceSystem(source) != 0 || transform.setTargetSystem(target) != 0 ||
        transform.getInitError() != 0)
        return 0;
    // The far corners measure the mesh over its whole size, so that the spacings are the mean
    // spacings of the moved mesh rather than those of its first cell.
    CGridHelper helper;
    helper.SetOrigin(originX, originY);
    helper.SetColSpace(colSpace);
    helper.SetRowSpace(rowSpace);
    helper.SetRotation(rotation);
    // A single column or row is still measured over one step, which avoids a division by zero
    // below. With 11 columns at spacing 10 the corner lies 10 steps or 100 units away; if that
    // becomes 105 in the target, the new spacing is 10.5.
    const long colSteps = std::max(columns - 1, 1L);
    const long rowSteps = std::max(rows - 1, 1L);
    XYZPt points[3];
    helper.ConvertGridToXY(1.0, 1.0, points[0].x, points[0].y);
    helper.ConvertGridToXY(1.0 + colSteps, 1.0, points[1].x, points[1].y);
    helper.ConvertGridToXY(1.0, 1.0 + rowSteps, points[2].x, points[2].y);
    for (auto& p : points)
        p.z = kUnsetZ;
    if (transform.forward(points, 3) != 0)
        return 0;
    const double colLength = std::hypot(points[1].x - points[0].x, points[1].y - points[0].y);
    const double rowLength = std::hypot(points[2].x - points[0].x, points[2].y - points[0].y);
    // Written as a negated comparison so that NaN is refused along with zero.
    if (!(colLength > 0.0) || !(rowLength > 0.0) || !std::isfinite(colLength) || !std::isfinite(rowLength))
        return 0;
    // A negative column spacing runs the row side against the rotation's direction.
    const double sign = colSpace < 0.0 ? -1.0 : 1.0;
    // With spacing -10 and rotation 0 the far column lies to the left, which alone would read as
    // 180 degrees; the sign turns the direction round and gives 0 again.
    double newRotation =
        std::atan2(sign * (points[1].y - points[0].y), sign * (points[1].x - points[0].x)) / kRadiansPerDegree;
    // atan2 yields -180 for a negative zero in y, so one direction does not get two different
    // angles.
    if (newRotation == -180.0)
        newRotation = 180.0;
    originX = points[0].x;
    originY = points[0].y;
    // A length has no sign, so copysign gives each spacing back the direction it had.
    colSpace = std::copysign(colLength / static_cast<double>(colSteps), colSpace);
    rowSpace = std::copysign(rowLength / static_cast<double>(rowSteps), rowSpace);
    rotation = newRotation;
    return 1;
}

std::vector<unsigned char> CGeoZGrid::WriteBytes() const
{
    // The archive lives in the inner block so that it is closed, and its buffer written out,
    // before the bytes are taken from the file.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar.Write(kMagic, sizeof kMagic);
        ar << kFormatVersion << static_cast<LONG>(m_nCols) << static_cast<LONG>(m_nRows);
        ar << GetOriginX() << GetOriginY() << GetColSpace() << GetRowSpace() << GetRotation();
        // This method is const while Serialize is called on a non-const object, hence the cast.
        const_cast<CTCoordSys&>(m_CoordSys).Serialize(ar);
        // All flags go before the values, since a reader needs them to know which nodes have a
        // double. A mesh of 2 by 2 with one blank node takes 4 flag bytes and 3 doubles, 28 bytes
        // in all.
        for (auto set : m_Set)
            ar << static_cast<BYTE>(set ? 1 : 0);
        for (size_t i = 0; i < m_Values.size(); ++i)
            if (m_Set[i])
                ar << m_Values[i];
        ar.Close();
    }
    const BYTE* data = file.GetData();
    return std::vector<unsigned char>(data, data + file.GetLength());
}

int CGeoZGrid::Save(const char* folder, const char* fileName, int) const
{
    const CString path = JoinPath(folder, fileName);
    // Both names are required, although JoinPath itself accepts null. A failure leaves its text in
    // m_strError, and a success clears it.
    if (!folder || !*folder || !fileName || !*fileName) {
        m_strError = "No grid file was named.";
        return 0;
    }
    const std::vector<unsigned char> bytes = WriteBytes();
    int error = 0;
    if (!ReplaceFileWhole(path, bytes.data(), bytes.size(), &error)) {
        m_strError.Format("The grid file \"%s\" cannot be written: %s", path.GetString(), std::strerror(error));
        return 0;
    }
    m_strError.Empty();
    return 1;
}

// The lscValues bit of component decides whether the values are taken over or just the definition.
// On failure only m_strError changes in this grid.
int CGeoZGrid::Load(const char* folder, const char* fileName, int component)
{
    const CString path = JoinPath(folder, fileName);
    std::vector<unsigned char> bytes;
    if (!entivel_detail::ReadWholeFile(path.GetString(), bytes)) {
        m_strError.Format("The grid file \"%s\" cannot be read.", path.GetString());
        return 0;
    }
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CGeoZGrid read;
    try {
        CArchive ar(&file, CArchive::load);
        char magic[sizeof kMagic] = {};
        DWORD version = 0;
        LONG columns = 0, rows = 0;
        double originX = 0, originY = 0, colSpace = 0, rowSpace = 0, rotation = 0;
        // A file too short for the mark fails the length test before the bytes are compared.
        bool sound = ar.Read(magic, sizeof magic) == sizeof magic && std::memcmp(magic, kMagic, sizeof magic) == 0;
        if (sound) {
            ar >> version;
            sound = version >= 1 && version <= kFormatVersion;
        }
        if (sound) {
            ar >> columns >> rows >> originX >> originY >> colSpace >> rowSpace >> rotation;
            // Each node takes at least one flag byte, so a mesh with more nodes than the file has
            // bytes is refused before memory is set aside for it. The product of two 32-bit counts
            // fits in long long.
            sound = columns >= 0 && rows >= 0 && static_cast<long long>(columns) * rows <= kMaxNodes &&
                    static_cast<long long>(columns) * rows <= static_cast<long long>(bytes.size());
        }
        if (!sound) {
            m_strError.Format("The grid file \"%s\" is damaged.", path.GetString());
            return 0;
        }
        // Must come before the flags and values are read, because it sizes the arrays that the
        // loops below run over.
        read.Define(columns, rows, originX, originY, colSpace, rowSpace, rotation);
        read.m_CoordSys.Serialize(ar);
        if (component & lscValues) {
            for (auto& set : read.m_Set) {
                BYTE flag = 0;
                ar >> flag;
                set = flag ? 1 : 0;
            }
            for (size_t i = 0; i < read.m_Values.size(); ++i)
                if (read.m_Set[i])
                    ar >> read.m_Values[i];
        }
        ar.Close();
    } catch (CException* e) {
        // A file that ends early makes the archive throw. These exceptions are thrown by pointer
        // and are released with Delete.
        e->Delete();
        m_strError.Format("The grid file \"%s\" is damaged.", path.GetString());
        return 0;
    }
    if (component & lscValues) {
        *this = read;
    } else {
        // Only the definition: the values stay when the mesh keeps its size.
        const bool sameSize = read.m_nCols == m_nCols && read.m_nRows == m_nRows;
        m_Helper = read.m_Helper;
        m_CoordSys = read.m_CoordSys;
        // A new size makes every node blank, since the old values no longer fit the mesh.
        if (!sameSize)
            SetSize(read.m_nCols, read.m_nRows);
    }
    m_strError.Empty();
    return 1;
}

bool CGeoZGrid::operator==(const CGeoZGrid& other) const
{
    // The handle and the last error text take no part in the comparison.
    return CGeoBoundedDataSurface::operator==(other) && m_Helper == other.m_Helper && m_CoordSys == other.m_CoordSys;
}

namespace {

// Grids that handed out a handle, by handle. Handles count up and are never reused, so a
// component holding the handle of a destroyed grid finds nothing rather than another grid.
struct GridHandles
{
    // Guards both the map and the counter.
    std::mutex lock;
    std::unordered_map<LONG, const CGeoZGrid*> grids;
    LONG last = 0;
};

GridHandles& Handles()
{
    static GridHandles* handles = new GridHandles; // outlives grids destroyed at exit
    return *handles;
}

} // namespace

CGeoZGrid::~CGeoZGrid()
{
    // A grid that never gave out a handle has no entry and skips the lock. For the others the
    // entry must go, or FromHandle would return a pointer to a destroyed grid.
    if (m_Handle.value != 0) {
        GridHandles& handles = Handles();
        std::lock_guard<std::mutex> guard(handles.lock);
        handles.grids.erase(m_Handle.value);
    }
}

// The first call gives the grid its number and enters it in the table; later calls return the same
// number.
LONG CGeoZGrid::GetHandle() const
{
    // The renderer components find the grid of a handle through this library.
    static std::once_flag resolverSet;
    // Registered once per process, on the first request for any handle, so the resolver is in
    // place before a renderer can be given one.
    std::call_once(resolverSet, [] {
        SetRenderGridResolver([](long handle, RenderGridMesh& mesh) {
            const CGeoZGrid* grid = FromHandle(static_cast<LONG>(handle));
            // An unknown handle and an empty mesh are both refused, leaving mesh unfilled.
            if (!grid || grid->GetNumCols() <= 0 || grid->GetNumRows() <= 0)
                return false;
            mesh.columns = grid->GetNumCols();
            mesh.rows = grid->GetNumRows();
            // Both callbacks hold the bare grid pointer, so the mesh may be used only while the
            // grid lives.
            mesh.position = [grid](double column, double row, double& x, double& y) {
                grid->ConvertGridToXY(column, row, x, y);
            };
            mesh.value = [grid](long column, long row, double& value) {
                // A blank node reports false instead of passing on the 0.0 that GetValue would
                // give.
                if (!grid->IsSet(column, row))
                    return false;
                value = grid->GetValue(column, row);
                return true;
            };
            return true;
        });
    });
    GridHandles& handles = Handles();
    std::lock_guard<std::mutex> guard(handles.lock);
    // Tested under the lock, so two threads asking at once get one handle. The counter starts at
    // 0, which makes the first handle 1 and leaves 0 to mean none.
    if (m_Handle.value == 0) {
        // Wrapping past the largest LONG would take billions of grids; skip 0 and negatives.
        handles.last = handles.last == 0x7FFFFFFF ? 1 : handles.last + 1;
        m_Handle.value = handles.last;
        handles.grids[m_Handle.value] = this;
    }
    return m_Handle.value;
}

// The lock covers the lookup alone. The pointer is borrowed, so the caller must make sure the grid
// is not destroyed while using it.
const CGeoZGrid* CGeoZGrid::FromHandle(LONG handle)
{
    if (handle == 0)
        return nullptr;
    GridHandles& handles = Handles();
    std::lock_guard<std::mutex> guard(handles.lock);
    auto found = handles.grids.find(handle);
    return found == handles.grids.end() ? nullptr : found->second;
}

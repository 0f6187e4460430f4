// CShapeFileInfo: what a shapefile set (or an ArcSDE layer) holds, read through the map objects,
// and the in-place reprojection of a shapefile set.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <memory>

class CDataConnection;
class CMoFields;
class CMoGeoDataset;
class CMoMapLayer;
class CMoRecordsetEx;
class CMoRectangle;
class CMoTableDesc;
class CSDEConnectionInfo;
class CTCoordSys;
class CTExtents;
class CTableDesc;

/// One shapefile set or ArcSDE layer, open through the map objects while connected. Results
/// are 0 (S_OK) or 0x80004005 (E_FAIL) unless a member says otherwise.
class CShapeFileInfo
{
public:
    /// Disconnected, everything empty.
    CShapeFileInfo();
    ~CShapeFileInfo();
    CShapeFileInfo(const CShapeFileInfo&) = delete;
    CShapeFileInfo& operator=(const CShapeFileInfo&) = delete;

    /// Opens the set name in folder. Already connected: 0 and nothing changes.
    HRESULT Connect(const char* folder, const char* name);
    /// Opens the ArcSDE layer name with the connection settings; the folder stays empty.
    HRESULT Connect(const CSDEConnectionInfo* settings, const char* name);
    /// Lets go of every map object; 0.
    HRESULT Disconnect();
    bool IsConnected() const { return m_bConnected; }

    /// 0 point (21), 1 line (22), 2 polygon (23), -1 any other shape type.
    static int GetGeoType(long shapeType);
    int GetGeoType() const { return GetGeoType(m_nShapeType); }
    long GetShapeType() const { return m_nShapeType; }
    long GetRecordCount() const { return m_nRecordCount; }
    bool GetHasZ() const { return m_bHasZ; }
    bool GetHasMeasure() const { return m_bHasMeasure; }
    CString GetFolder() const { return m_strFolder; }
    CString GetName() const { return m_strName; }

    /// The layer's extent; E_FAIL when not connected.
    HRESULT GetExtents(double& minX, double& minY, double& maxX, double& maxY);
    /// answer receives non-zero when the layer's extent and the extents' rectangle meet (the
    /// rectangle's coordinates taken as they are). E_FAIL when not connected or the extents
    /// hold no rectangle.
    HRESULT ExtentsIntersects(const CTExtents& extents, int& answer);

    /// A new entity-library description of the table's fields, named "SDE" with sdeNaming and
    /// "ShapeFile" otherwise; the caller owns it. E_FAIL without a table or without fields.
    static HRESULT GetTableDesc(CTableDesc*& result, CMoTableDesc& table, int sdeNaming);
    HRESULT GetTableDesc(CTableDesc*& result);

    /// The total size of the files <name>.* in folder; 0 when there are none.
    static std::uint64_t GetFilesSize(const char* folder, const char* name);
    std::uint64_t GetFilesSize() const { return GetFilesSize(m_strFolder, m_strName); }

    /// For line sets of contours: the field's range and the smallest step between successive
    /// values of the first records (at most half of them, at most 1000), rounded to the values'
    /// decimals plus two. False (outputs 0, or the range alone when no step was found) for
    /// another set or when nothing tells the step.
    bool GetContourInfo(const char* field, double& minimum, double& maximum, double& interval);

    /// Reprojects the set in place from one system into another, with a progress dialog; the
    /// set is replaced only when every record moved. 0 or E_FAIL (after telling the user).
    HRESULT UpdateCoords(const CTCoordSys* from, const CTCoordSys* to);

private:
    HRESULT FinishConnect(const char* name);
    /// Writes the stored extents into the .shp and .shx headers, reconnecting afterwards.
    bool UpdateShapefileHeaders();
    bool UpdateShapefileHeader(const char* path);

    std::unique_ptr<CMoRectangle> m_pExtent;
    std::unique_ptr<CDataConnection> m_pConnection;
    std::unique_ptr<CMoGeoDataset> m_pGeoDataset;
    std::unique_ptr<CMoMapLayer> m_pMapLayer;
    std::unique_ptr<CMoRecordsetEx> m_pRecordset;
    std::unique_ptr<CMoTableDesc> m_pTableDesc;
    std::unique_ptr<CMoFields> m_pFields;
    long m_nShapeType = 0;
    long m_nRecordCount = 0;
    bool m_bConnected = false;
    CString m_strFolder;
    CString m_strName;
    double m_MinPt[3] = {0, 0, 0};
    double m_MaxPt[3] = {0, 0, 0};
    bool m_bHasZ = false;
    bool m_bHasMeasure = false;
};

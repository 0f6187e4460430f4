// CCADFileInfo: what the host learns about a CAD drawing before importing it: the number of
// records and the extent of each kind of feature (areas, lines, points, texts).
#pragma once

#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/String.h"
#include "sheets/SheetTypes.h"

#include <array>
#include <memory>

class CMoRecordsetEx;

/// The CAD extension patterns: "*.dxf;*.dwg;*.dgn".
extern const CString g_strCADExtensions;

class CCADFileInfo
{
public:
    CCADFileInfo() = default;
    /// A copy takes the source's counts, folder and name and its own references to the
    /// source's map objects, so that each reference is released exactly once.
    CCADFileInfo(const CCADFileInfo& other);
    CCADFileInfo& operator=(const CCADFileInfo& other);
    virtual ~CCADFileInfo();

    /// True when ext (without a dot) is the extension of a CAD pattern, in any case.
    static bool IsThisACADExtension(CString& ext);
    /// Opens the four kinds of folder/name; 0, or E_FAIL after telling the user.
    long Connect(CString& folder, CString& name);
    /// Releases every map object; 0.
    long Disconnect();
    /// Records of the kind a sheet type names: 4 points, 6 areas, 7 texts, any other lines.
    long GetRecordCount(SheetType type) const;
    /// Edges of the kind a feature type names (1 lines, 2 points, 3 texts, any other areas);
    /// E_FAIL when not connected.
    long GetExtents(double& top, double& bottom, double& right, double& left, int featureType);
    CString GetCADFile() const;
    bool IsConnected() const { return m_bConnected; }

private:
    struct Kind
    {
        std::unique_ptr<COleDispatchDriver> connection;
        std::unique_ptr<COleDispatchDriver> geoDataset;
        std::unique_ptr<CMoMapLayer> layer;
        std::unique_ptr<CMoRecordsetEx> records;
        long count = 0;
        std::unique_ptr<COleDispatchDriver> tableDesc;
        std::unique_ptr<COleDispatchDriver> fields;
        std::unique_ptr<CMoRectangle> extent;
    };
    enum { kArea, kLine, kPoint, kText, kKinds };
    void CopyFrom(const CCADFileInfo& other);

    std::array<Kind, kKinds> m_Kinds;
    bool m_bConnected = false;
    CString m_strFolder;
    CString m_strName;
};

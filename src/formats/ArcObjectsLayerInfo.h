// The descriptions of ArcGIS layers: what a layer is (raster file, CAD drawing, layer file,
// ArcSDE layer), where its source lies, which spatial reference it gets, and how it is put
// into the ArcObjects view's map.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#include <memory>

class CArcObjectsLayer;
class CArcObjectsView;
class CSDEConnectionInfo;

/// The layer type; stored as a 32-bit integer.
enum aoLayerType : int
{
    aoLayerNone = 0,
    aoLayerRasterFile = 1,
    aoLayerCADFile = 2,
    aoLayerSDE = 3,
    aoLayerLYRFile = 4,
};

/// What a layer file holds; stored as a 32-bit integer.
enum aoLYRContentsType : int
{
    aoLYRUnknown = 0,
    aoLYRWebMapService = 1,
    aoLYRRasterImage = 2,
    aoLYRCADLayer = 3,
    aoLYRServerConnection = 4,
    aoLYRODBCConnection = 5,
    aoLYRSDEConnection = 6,
    aoLYRShapeFileWrapper = 7,
};

/// The base description: nothing to add to the map.
class CArcObjectsLayerInfo : public CObject
{
    DECLARE_SERIAL(CArcObjectsLayerInfo)
public:
    CArcObjectsLayerInfo();
    CArcObjectsLayerInfo(const CArcObjectsLayerInfo& other);
    CArcObjectsLayerInfo& operator=(const CArcObjectsLayerInfo&) = delete;
    ~CArcObjectsLayerInfo() override;

    void Serialize(CArchive& ar) override;

    /// Copies the fields of source this class knows; derived classes copy only from a source
    /// of their own class (or derived from it) and nothing from any other.
    virtual void AssignVirtual(const CArcObjectsLayerInfo& source);
    /// A display name of the kind of layer.
    virtual CString GetDescriptiveName() const;
    /// Puts the layer into the view's map and stores its id in the handle; false when the
    /// component failed (the handle is left as it was).
    virtual bool AddToView(CArcObjectsView* view, CArcObjectsLayer& layer);
    /// Makes the component read the layer's source again and stores the id it answers.
    virtual bool ReloadLayer(CArcObjectsView* view, CArcObjectsLayer& layer);

    /// A new description of source's own class with its fields; null when none can be made.
    /// The caller owns the result.
    [[nodiscard]] static CArcObjectsLayerInfo* CopyVirtual(const CArcObjectsLayerInfo& source);

    void SetPathToSheet(const CString& path) { m_strPathToSheet = path; }
    const CString& GetPathToSheet() const { return m_strPathToSheet; }
    aoLayerType GetLayerType() const { return m_eLayerType; }
    void SetFileCopied(BOOL copied) { m_bFileCopied = copied; }
    BOOL GetFileCopied() const { return m_bFileCopied; }
    void SetSpatialReferenceString(const CString& text) { m_strSpatialReference = text; }
    const CString& GetSpatialReferenceString() const { return m_strSpatialReference; }
    void SetUseSpatialReference(BOOL use) { m_bUseSpatialReference = use; }
    BOOL GetUseSpatialReference() const { return m_bUseSpatialReference; }

protected:
    explicit CArcObjectsLayerInfo(aoLayerType type);
    void Copy(const CArcObjectsLayerInfo& source);

    CString m_strPathToSheet;            // not stored
    aoLayerType m_eLayerType = aoLayerNone;
    BOOL m_bFileCopied = FALSE;          // new descriptions start as not copied
    CString m_strSpatialReference;
    BOOL m_bUseSpatialReference = TRUE;
};

/// A layer read from a file.
class CAOFileLayerInfo : public CArcObjectsLayerInfo
{
    DECLARE_SERIAL(CAOFileLayerInfo)
public:
    CAOFileLayerInfo();
    CAOFileLayerInfo(const CAOFileLayerInfo& other);
    ~CAOFileLayerInfo() override;

    void Serialize(CArchive& ar) override;
    void AssignVirtual(const CArcObjectsLayerInfo& source) override;
    CString GetDescriptiveName() const override;
    /// Works out the current full path; the component is not called.
    bool AddToView(CArcObjectsView* view, CArcObjectsLayer& layer) override;
    /// false: a plain file description cannot be reloaded.
    bool ReloadLayer(CArcObjectsView* view, CArcObjectsLayer& layer) override;

    const CString& FileName() const { return m_strFileName; }
    void FileName(const CString& name) { m_strFileName = name; }
    /// The path last handed to the component (not stored).
    const CString& GetCurrentFullPath() const { return m_strCurrentFullPath; }

protected:
    explicit CAOFileLayerInfo(aoLayerType type);
    void Copy(const CAOFileLayerInfo& source);
    /// The file part of the archive followed by the version of a kind that stores nothing
    /// more (raster files, CAD drawings).
    void SerializeWithKindVersion(CArchive& ar);
    /// Adds (or reloads) the file as the component's kind; the file step runs first when
    /// adding.
    bool AddFile(CArcObjectsView* view, CArcObjectsLayer& layer, long kind);
    bool ReloadFile(CArcObjectsView* view, CArcObjectsLayer& layer, long kind);

    CString m_strCurrentFullPath; // not stored
    CString m_strFileName;
};

/// A raster file with its world file.
class CAORasterFileLayerInfo : public CAOFileLayerInfo
{
    DECLARE_SERIAL(CAORasterFileLayerInfo)
public:
    CAORasterFileLayerInfo();
    CAORasterFileLayerInfo(const CAORasterFileLayerInfo& other);
    /// Takes over every field of a plain file description, its layer type included.
    explicit CAORasterFileLayerInfo(const CAOFileLayerInfo& file);
    ~CAORasterFileLayerInfo() override;

    void Serialize(CArchive& ar) override;
    void AssignVirtual(const CArcObjectsLayerInfo& source) override;
    CString GetDescriptiveName() const override;
    bool AddToView(CArcObjectsView* view, CArcObjectsLayer& layer) override;
    bool ReloadLayer(CArcObjectsView* view, CArcObjectsLayer& layer) override;
};

/// A CAD drawing.
class CAOCADFileLayerInfo : public CAOFileLayerInfo
{
    DECLARE_SERIAL(CAOCADFileLayerInfo)
public:
    CAOCADFileLayerInfo();
    CAOCADFileLayerInfo(const CAOCADFileLayerInfo& other);
    explicit CAOCADFileLayerInfo(const CAOFileLayerInfo& file);
    ~CAOCADFileLayerInfo() override;

    void Serialize(CArchive& ar) override;
    void AssignVirtual(const CArcObjectsLayerInfo& source) override;
    CString GetDescriptiveName() const override;
    bool AddToView(CArcObjectsView* view, CArcObjectsLayer& layer) override;
    bool ReloadLayer(CArcObjectsView* view, CArcObjectsLayer& layer) override;
};

/// An ArcGIS layer file.
class CAOLYRFileLayerInfo : public CAOFileLayerInfo
{
    DECLARE_SERIAL(CAOLYRFileLayerInfo)
public:
    CAOLYRFileLayerInfo();
    CAOLYRFileLayerInfo(const CAOLYRFileLayerInfo& other);
    /// Takes over every field of a plain file description; contents type 0.
    explicit CAOLYRFileLayerInfo(const CAOFileLayerInfo& file);
    ~CAOLYRFileLayerInfo() override;

    void Serialize(CArchive& ar) override;
    void AssignVirtual(const CArcObjectsLayerInfo& source) override;
    CString GetDescriptiveName() const override;
    bool AddToView(CArcObjectsView* view, CArcObjectsLayer& layer) override;
    bool ReloadLayer(CArcObjectsView* view, CArcObjectsLayer& layer) override;

    aoLYRContentsType GetContentsType() const { return m_eContentsType; }
    void SetContentsType(aoLYRContentsType type) { m_eContentsType = type; }

protected:
    void Copy(const CAOLYRFileLayerInfo& source);

    aoLYRContentsType m_eContentsType = aoLYRUnknown;
};

/// An ArcSDE layer.
class CAOSDELayerInfo : public CArcObjectsLayerInfo
{
    DECLARE_SERIAL(CAOSDELayerInfo)
public:
    CAOSDELayerInfo();
    CAOSDELayerInfo(const CAOSDELayerInfo& other);
    ~CAOSDELayerInfo() override;

    void Serialize(CArchive& ar) override;
    void AssignVirtual(const CArcObjectsLayerInfo& source) override;
    CString GetDescriptiveName() const override;
    /// Adds the layer with the settings; a password that is not held (settings read from a
    /// layer file hold none) comes from the process's credential cache or the user.
    bool AddToView(CArcObjectsView* view, CArcObjectsLayer& layer) override;
    /// Nothing; true.
    bool ReloadLayer(CArcObjectsView* view, CArcObjectsLayer& layer) override;

    /// The connection settings (owned); never null.
    const CSDEConnectionInfo* GetConnectionInfo() const { return m_pConnectionInfo.get(); }
    /// Replaces the settings' contents; the object's own pointer changes nothing; null empties
    /// them.
    void SetConnectionInfo(const CSDEConnectionInfo* settings);
    const CString& LayerName() const { return m_strLayerName; }
    void LayerName(const CString& name) { m_strLayerName = name; }

protected:
    void Copy(const CAOSDELayerInfo& source);

    std::unique_ptr<CSDEConnectionInfo> m_pConnectionInfo;
    CString m_strLayerName;
};

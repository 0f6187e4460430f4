// CImageFileInfo: what the host learns about a raster image before importing it as an image
// layer: whether its extension is an image extension, its companion world file and its extent.
#pragma once

#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/String.h"

#include <memory>
#include <vector>

class CStringList;

/// Image extension patterns, one text with ";" between them (shared with the image sheet).
extern const CString g_strImageExtensions;
/// The image file-dialog filter: description and pattern pairs, each string ended by a NUL,
/// the whole followed by two more NULs.
extern const CString g_strImageFileFilter;
/// The same filter in the "text|pattern|...||" form the file dialog takes.
CString ImageFileDialogFilter();

/// An image layer of the map-object engine.
class CMoImageLayer : public COleDispatchDriver
{
public:
    CMoImageLayer() = default;
    explicit CMoImageLayer(LPDISPATCH dispatch, BOOL autoRelease = TRUE) : COleDispatchDriver(dispatch, autoRelease) {}
    LPDISPATCH GetExtent() { LPDISPATCH v = nullptr; GetProperty(5, VT_DISPATCH, &v); return v; }
    void SetFile(LPCTSTR file) { SetProperty(6, VT_BSTR, file); }
    CString GetFile() { CString v; GetProperty(6, VT_BSTR, &v); return v; }
    BOOL GetValid() { BOOL v = FALSE; GetProperty(8, VT_BOOL, &v); return v; }
    void SetTransparent(BOOL on) { SetProperty(9, VT_BOOL, on); }
    void SetTransparentColor(long color) { SetProperty(10, VT_I4, color); }
};

class CImageFileInfo
{
public:
    CImageFileInfo() = default;
    /// A copy takes the source's folder, name and world file, and its own references to the
    /// source's map objects, so that each reference is released exactly once.
    CImageFileInfo(const CImageFileInfo& other);
    CImageFileInfo& operator=(const CImageFileInfo& other);
    virtual ~CImageFileInfo();

    /// The world-file extensions tried for an image extension (with its dot), in order; a
    /// ".tif" also has its optional ".tfw".
    static std::vector<CString> WorldFileExtensionsOf(const CString& ext);

    /// True when ext (without a dot) is the extension of one image pattern, in any case.
    static bool IsThisAnImageExtension(CString& ext);

    /// Takes a full image path: fills folder (with its separator), name and world file. False
    /// only when a required world file is missing (after telling the user).
    bool CreateFromFile(CString& path);
    /// Opens folder/name through the map objects; 0, or E_FAIL after telling the user.
    long Connect(CString& folder, CString& name);
    /// Releases the map objects; 0.
    long Disconnect();
    /// The edges of the image's extent; E_FAIL when not connected.
    long GetExtents(double& top, double& bottom, double& right, double& left);
    bool IsConnected() const { return m_bConnected; }
    bool IsThereACompanionWorldFile() const { return m_bHasWorldFile; }
    CString GetCompanionWorldFile() const { return m_strWorldFile; }
    CString GetCompanionWorldFilename() const;
    CString GetMainImageFile() const;

protected:
    /// False for ".tif" and ".adf" (any case), true for any other text.
    static bool DoesThisExtensionNeedAWorldFile(CString ext);
    /// The world-file extensions to try for ext (with its dot), in order.
    void GetPossibleWFExtensions(CStringList& list, CString& ext);

private:
    /// Looks for the world file of path; false when a required one is missing.
    bool FindWorldFile(const CString& path);
    void CopyFrom(const CImageFileInfo& other);

    std::unique_ptr<COleDispatchDriver> m_pDataConnection;
    std::unique_ptr<COleDispatchDriver> m_pGeoDataset;
    std::unique_ptr<CMoImageLayer> m_pImageLayer;
    std::unique_ptr<CMoRectangle> m_pExtent;
    bool m_bConnected = false;
    CString m_strFolder;
    CString m_strName;
    CString m_strWorldFile;
    bool m_bHasWorldFile = false;
};

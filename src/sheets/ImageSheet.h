// CImageSheet: the sheet of an object group that shows one raster image, drawn by the map
// objects as an image layer behind the other layers.
#pragma once

#include "sheets/ImageFileInfo.h"
#include "sheets/Sheet.h"

#include <memory>

class CImageSheet : public CSheet
{
    DECLARE_SERIAL(CImageSheet)
public:
    CImageSheet() = default;
    ~CImageSheet() override;

    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name) override;
    int Create(const char* folder, const char* groupName, const CTCoordSys* const coordSys, SheetType type) override;
    bool CreateFiles(CEntityDesc* desc) override;
    bool DeleteFiles() override;
    bool OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error) override;
    bool CloseObjectFiles() override;
    IDispatch* GetMapLayerDispatch() override;
    int SetupRenderers(const CTCoordSys* const display) override;
    bool DrawBehind() override;
    long RecreateExtents() override;

    /// Takes the image path: an image whose folder is the data folder itself is kept by its
    /// file name, any other by its full path. False when a name inside the folder has no file
    /// name part.
    bool SetImagePath(const char* dataFolder, const char* imagePath);

    bool IsExternal() const { return m_bExternal; }
    /// The file name (inside the data folder) or the full path (external).
    CString GetImage() const { return m_strImage; }
    /// The image's full path as the sheet opens it.
    CString GetImageFilePath() const;

private:
    bool m_bExternal = true;
    CString m_strImage;
    CString m_strSecond;
    bool m_bSecond = false;
    std::unique_ptr<CMoImageLayer> m_pImageLayer;
};

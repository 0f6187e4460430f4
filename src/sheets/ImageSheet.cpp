// CImageSheet: an image in the layer's data folder moves and is deleted with the folder; an
// image elsewhere is referred to by its full path and never deleted.
#include "sheets/ImageSheet.h"

#include "platform/win/LastError.h"

#include "layerdocs/LyrDoc.h"
#include "platform/mfc/Archive.h"
#include "platform/win/FileDialog.h"
#include "platform/win/UIService.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/sorvik/PathName.h"

#include <filesystem>

namespace fs = std::filesystem;

// Presents one raster image as a sheet of a layer. SetImagePath decides whether the image lies in
// the data folder and stores a bare name or a full path accordingly; GetImageFilePath turns that
// back into a path, and SerializeSheet keeps both the text and the flag in the layer file.
// OpenObjectFiles loads the image into a CMoImageLayer, letting the user browse for a file that is
// gone. SetupRenderers, GetMapLayerDispatch and RecreateExtents work on that layer, so they have
// an effect only between opening and closing.
IMPLEMENT_SERIAL(CImageSheet, CSheet, 1)

namespace {

// The file name of a path written with either separator.
CString FileNameOf(const CString& path)
{
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    return path.Mid(slash + 1);
}

CString Joined(const CString& folder, const CString& name)
{
    CString path = folder;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/' && path[path.GetLength() - 1] != '\\')
        path += "/";
    return path + name;
}

// Whether two folders are one folder, as the file system decides.
bool SameFolder(const CString& a, const CString& b)
{
    // The error-code overloads keep file system failures from throwing; a path that cannot be
    // resolved simply compares as different or by its text.
    std::error_code ec;
    const fs::path first = fs::weakly_canonical(fs::absolute(Sorvik::NativeSeparators(a).GetString(), ec), ec);
    const fs::path second = fs::weakly_canonical(fs::absolute(Sorvik::NativeSeparators(b).GetString(), ec), ec);
    // When both folders exist the file system compares their identity, so a link and its target
    // count as one folder. Otherwise only the normalised texts can be compared.
    if (fs::exists(first, ec) && fs::exists(second, ec))
        return fs::equivalent(first, second, ec);
    return first.lexically_normal() == second.lexically_normal();
}

} // namespace

CImageSheet::~CImageSheet()
{
    m_pImageLayer.reset();
}

CString CImageSheet::GetImageFilePath() const
{
    // An image in the data folder is joined to the current m_strDataFolder on each call, so the
    // stored name stays right after the folder moves.
    return m_bExternal ? Sorvik::NativeSeparators(m_strImage) : Joined(m_strDataFolder, m_strImage);
}

bool CImageSheet::SetImagePath(const char* dataFolder, const char* imagePath)
{
    // Null arguments count as empty texts. The separators are converted first because the search
    // below looks for "/" alone.
    const CString path = Sorvik::NativeSeparators(imagePath ? imagePath : "");
    const CString folder = Sorvik::NativeSeparators(dataFolder ? dataFolder : "");
    const int slash = path.ReverseFind('/');
    // In the folder only when the image's own folder is the data folder: an image in a
    // sub-folder, or in a folder whose name merely contains the data folder's, is external.
    const CString imageFolder = slash >= 0 ? path.Left(slash) : CString(".");
    // Without a data folder there is nothing to be relative to, so the image counts as external. A
    // path with no separator was given the folder ".", which SameFolder resolves against the
    // current directory.
    m_bExternal = folder.IsEmpty() || !SameFolder(imageFolder, folder);
    if (m_bExternal) {
        m_strImage = path;
        return true;
    }
    // With data folder "D:/maps", "D:/maps/a.tif" is stored as "a.tif". A path that ends in a
    // separator leaves no name and is refused.
    m_strImage = FileNameOf(path);
    return !m_strImage.IsEmpty();
}

int CImageSheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    if (ar.IsStoring()) {
        // The reading branch must take these four values in this same order and as the same types,
        // ahead of the base part; changing one side alone makes existing layer files unreadable.
        ar << m_strImage << m_strSecond << static_cast<int>(m_bExternal ? 1 : 0) << static_cast<int>(m_bSecond ? 1 : 0);
        return CSheet::SerializeSheet(ar, desc, folder);
    }
    int external = 0, second = 0;
    ar >> m_strImage >> m_strSecond >> external >> second;
    m_bExternal = external != 0;
    m_bSecond = second != 0;
    bool named = true;
    if (!m_bExternal) {
        // Any folder saved with the name is dropped, so the image is looked for in the present
        // data folder. An empty name makes the result 0.
        m_strImage = FileNameOf(m_strImage);
        named = !m_strImage.IsEmpty();
    }
    // The shared part is read even when the record fails, so the layer file stays in step.
    const int result = CSheet::SerializeSheet(ar, desc, folder);
    return named ? result : 0;
}

CString CImageSheet::MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name)
{
    // Paths here have no network form to convert to.
    return CString(name ? name : "");
}

int CImageSheet::Create(const char* folder, const char* groupName, const CTCoordSys* const coordSys, SheetType type)
{
    // groupName carries the image path here. It is settled before the base creation, so a path
    // without a file name fails before anything else is done.
    if (!SetImagePath(folder, groupName))
        return 0;
    return CSheet::Create(folder, groupName, coordSys, type);
}

bool CImageSheet::CreateFiles(CEntityDesc* desc)
{
    // No file is written, as the image already exists; only the description is taken.
    TakeEntityDesc(desc);
    return true;
}

bool CImageSheet::DeleteFiles()
{
    if (m_bExternal)
        return true;
    // Only the image and its own companions: other files that share its stem stay.
    const CString image = Joined(m_strDataFolder, m_strImage);
    // For "photo.jpg" the list is the image, "photo.jpg.aux.xml" and "photo.jgw". World files come
    // from the same rule that FindWorldFile uses.
    CStringList names;
    names.AddTail(image);
    names.AddTail(image + ".aux.xml");
    const int dot = m_strImage.ReverseFind('.');
    // A name without a dot, or with only a leading one, has no stem to put a world-file extension
    // on.
    if (dot > 0) {
        const CString base = Joined(m_strDataFolder, m_strImage.Left(dot));
        for (const CString& extension : CImageFileInfo::WorldFileExtensionsOf(m_strImage.Mid(dot)))
            names.AddTail(base + extension);
    }
    bool deleted = true;
    for (POSITION pos = names.GetHeadPosition(); pos;) {
        const CString path = names.GetNext(pos);
        std::error_code ec;
        // remove also returns false for a file that was not there, but then leaves the error code
        // clear, so absent companions do not count as failures. The loop goes on after an error to
        // delete what it can.
        if (!fs::remove(path.GetString(), ec) && ec)
            deleted = false;
    }
    return deleted;
}

bool CImageSheet::OpenObjectFiles(mpSheetAccess mode, CSheetAccessException*)
{
    // A sheet that is already open keeps its loaded layer and only changes its mode; the image is
    // not read again.
    if (mode > mpSheetNone && m_OpenMode > mpSheetNone) {
        m_OpenMode = mode;
        return true;
    }
    if (mode == mpSheetNone) {
        CloseObjectFiles();
        m_OpenMode = mpSheetNone;
        return true;
    }
    CWnd* owner = AfxGetMainWnd();
    // The layer stays local until it proves valid, so a failed open leaves m_pImageLayer and
    // m_OpenMode unchanged.
    auto layer = std::make_unique<CMoImageLayer>();
    if (!layer->CreateDispatch("MapObjects2.ImageLayer"))
        layer.reset();

    CString path = GetImageFilePath();
    if (!Sorvik::CPathName(path).Exists()) {
        CString text;
        text.Format("Could not find the '%s' image file.\n\nClick Ok to Browse for it.", path.GetString());
        if (MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, "Image File Not Found",
                       MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK) {
            try {
                const int slash = path.ReverseFind('/');
                const CString oldFolder = path.Left(slash + 1);
                const CString oldFile = path.Mid(slash + 1);
                // OFN_NOCHANGEDIR keeps browsing from changing the current directory, against
                // which SetImagePath resolves relative paths.
                CFileDialog dialog(TRUE, "*.img", oldFile, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                                   OFN_FILEMUSTEXIST, ImageFileDialogFilter(), owner);
                dialog.m_ofn.lpstrTitle = "Browse for missing Image";
                dialog.m_ofn.lpstrInitialDir =
                    !oldFolder.IsEmpty() && Sorvik::CPathName(oldFolder).IsDirectory() ? oldFolder : COVProjectInfo::Path();
                if (dialog.DoModal() == IDOK) {
                    path = dialog.GetPathName();
                    // The chosen file is classified afresh, so an image that was in the data
                    // folder may become external or the reverse. The path is then read back in its
                    // stored form.
                    SetImagePath(m_strDataFolder, path);
                    path = GetImageFilePath();
                    // The new place reaches the layer file only when the layer may be written.
                    if (m_pLyrDoc)
                        m_pLyrDoc->StoreChangedSheetSettings();
                }
            } catch (CException* e) {
                e->ReportError();
                e->Delete();
            } catch (...) {
                MessageBox(owner ? owner->GetSafeHwnd() : nullptr, "Unknown Exception", "Error", MB_OK | MB_ICONSTOP);
            }
        }
    }
    if (layer) {
        ::SetLastError(ERROR_SUCCESS);
        // The last error was cleared just before, so the text shown for an unknown exception
        // cannot come from an earlier call. Neither handler returns: the validity test below
        // decides the outcome.
        try {
            layer->SetFile(path);
        } catch (CException* e) {
            e->ReportError();
            e->Delete();
        } catch (...) {
            CString text;
            text.Format("Unknown Exception\n\nGetLastError Returned:\n%s", GetSystemErrorText(::GetLastError()));
            MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, "Create Image Sheet Error", MB_OK | MB_ICONSTOP);
        }
    }
    // Every failure ends at this test: no layer object, browsing cancelled, or a file the engine
    // refuses.
    if (layer && layer->GetValid()) {
        m_pImageLayer = std::move(layer);
        m_OpenMode = mode;
        return true;
    }
    MessageBox(owner ? owner->GetSafeHwnd() : nullptr, "Could not create Image Sheet", "Error", MB_OK | MB_ICONSTOP);
    return false;
}

bool CImageSheet::CloseObjectFiles()
{
    m_pImageLayer.reset();
    return CSheet::CloseObjectFiles();
}

IDispatch* CImageSheet::GetMapLayerDispatch()
{
    // The pointer is lent without adding a reference and is good only until the layer is closed or
    // replaced.
    return m_pImageLayer ? m_pImageLayer->m_lpDispatch : nullptr;
}

int CImageSheet::SetupRenderers(const CTCoordSys* const)
{
    if (m_pEntityDesc && m_pImageLayer) {
        // The see-through colour of an image is the background of the group's fill.
        const CEntitySymDesc* symbol = m_pEntityDesc->GetDefaultSymbol();
        // Without a symbol or a fill, transparency is switched off and the colour set to 0. The
        // result depends on the layer alone, so an open image without a description still gives 1.
        const CFillDesc* fill = symbol ? symbol->GetFillDesc() : nullptr;
        m_pImageLayer->SetTransparent(fill && fill->UseTransparentBackground());
        m_pImageLayer->SetTransparentColor(fill ? static_cast<long>(fill->GetBackColor()) : 0);
    }
    return m_pImageLayer ? 1 : 0;
}

bool CImageSheet::DrawBehind()
{
    return true;
}

long CImageSheet::RecreateExtents()
{
    // The old extents are emptied only after these tests, so a closed or invalid image keeps the
    // ones it had.
    if (!IsAOIIndependent() || !m_pImageLayer || !m_pImageLayer->GetValid())
        return 0;
    EmptyExtents();
    return TakeExtentsOf(m_pImageLayer->GetExtent());
}

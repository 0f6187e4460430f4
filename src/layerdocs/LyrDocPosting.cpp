// The document's over-posting corrections and their file "OverPostingCorrections.dat".
// Reading is silent about damaged files; a store that fails is reported and leaves the old file.
#include "layerdocs/LyrDoc.h"

#include "frame/Utilities.h"
#include "layerdocs/LayerDocsHelpers.h"
#include "layerdocs/OverPostingCorrections.h"
#include "platform/win/WholeFileReplace.h"
#include "platform/mfc/Archive.h"
#include "platform/win/UIService.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/sorvik/PathFunctions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

constexpr const char* kCorrectionsFileName = "OverPostingCorrections.dat";

// The corrections file of a layer folder; empty for a document without folder.
CString CorrectionsPath(const CString& layerFolder)
{
    if (layerFolder.IsEmpty())
        return CString();
    return BuildPathName(layerFolder, kCorrectionsFileName);
}

// Writes the corrections to path, replacing the old file whole once complete: a failed store
// leaves the old file as it was. False when not written.
bool WriteCorrectionsFile(COverPostingCorrections& corrections, const CString& path)
{
    CMemFile file(16 * 1024);
    try {
        CArchive ar(&file, CArchive::store, kArchiveBufferSize);
        corrections.Serialize(ar);
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ReplaceFileWhole(path, file.GetData(), static_cast<size_t>(file.GetLength()));
}

// The user would otherwise lose the corrections without knowing: the old file stays.
void ReportStoreFailure(const CString& path)
{
    CString text;
    text.Format("The over-posting corrections could not be saved in\n\"%s\".\n%s", path.GetString(),
                std::strerror(errno));
    SafeMessageBox(text, "Error Saving Corrections", MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

std::unique_ptr<COverPostingCorrections>
CLyrDoc::SetPostingCorrections(std::unique_ptr<COverPostingCorrections> corrections)
{
    std::swap(m_pPostingCorrections, corrections);
    return corrections;
}

void CLyrDoc::LoadPostingCorrections()
{
    if (m_pPostingCorrections)
        return;
    m_pPostingCorrections = std::make_unique<COverPostingCorrections>();

    const CString path = CorrectionsPath(GetLayerPath());
    if (path.IsEmpty())
        return;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone))
        return; // no file: an empty set
    try {
        if (file.GetLength() > 0) {
            CArchive ar(&file, CArchive::load, kArchiveBufferSize);
            m_pPostingCorrections->Serialize(ar);
            ar.Close();
        }
        file.Close();
    } catch (CFileException* e) {
        // The file could not be read: nothing of it is trusted.
        e->Delete();
        file.Abort();
        m_pPostingCorrections.reset();
    } catch (CException* e) {
        // Damaged or short data: what was read before stays.
        e->Delete();
        file.Abort();
    } catch (const std::bad_alloc&) {
        file.Abort();
    }
}

void CLyrDoc::StorePostingCorrections()
{
    if (!m_pPostingCorrections)
        return;
    COverPostingCorrections& corrections = *m_pPostingCorrections;
    if (m_nRetainMovedPosts == 0)
        corrections.RemoveAllMovedPosts();
    if (m_nRemoveDeletedPosts == 0)
        corrections.RemoveAllDeletedPosts();

    const CString path = CorrectionsPath(GetLayerPath());
    if (path.IsEmpty())
        return;
    // Nothing left to keep: the file goes (a missing file is no error). Manually added posts
    // count as something to keep.
    if (!corrections.ExistMovedPosts() && !corrections.ExistDeletedPosts() &&
        !corrections.ExistManuallyAddedPosts()) {
        if (std::remove(path) != 0 && errno != ENOENT)
            ReportStoreFailure(path);
        return;
    }
    if (!WriteCorrectionsFile(corrections, path))
        ReportStoreFailure(path);
}

void CLyrDoc::AddDeletedPostsToOverpostingCorrections(CEntities& entities)
{
    if (!m_pPostingCorrections)
        return;
    for (POSITION pos = entities.GetHeadPosition(); pos;) {
        const CEntity* entity = entities.GetNext(pos);
        if (!entity || !COverPostingCorrections::IsPost(*entity))
            continue;
        const CString key = COverPostingCorrections::MakePostKey(*entity);
        m_pPostingCorrections->AddDeletedPost(key);
        // A deleted post no longer stands where it was moved to.
        if (m_pPostingCorrections->ExistMovedPosts() && m_pPostingCorrections->IsPostMoved(key))
            m_pPostingCorrections->DeleteMovedPost(key);
    }
}

void CLyrDoc::AddMovedPostsToOverpostingCorrections(CEntities& entities)
{
    if (!m_pPostingCorrections)
        return;
    for (POSITION pos = entities.GetHeadPosition(); pos;) {
        const CEntity* entity = entities.GetNext(pos);
        if (!entity || !COverPostingCorrections::IsPost(*entity))
            continue;
        LONG parentCode = 0;
        if (const CTableXchg* row = entity->GetTableXchg())
            row->GetFieldData("ParentCode", parentCode);
        if (parentCode == 0)
            continue;
        m_pPostingCorrections->AddMovedPost(COverPostingCorrections::MakePostKey(*entity), entity);
    }
}

void CLyrDoc::RemoveAddedPostFromDeletedPostOverpostingCorrections(const CEntity* entity)
{
    if (!m_pPostingCorrections || !entity || !m_pPostingCorrections->ExistDeletedPosts() ||
        !COverPostingCorrections::IsPost(*entity))
        return;
    const CString key = COverPostingCorrections::MakePostKey(*entity);
    if (m_pPostingCorrections->IsPostDeleted(key))
        m_pPostingCorrections->DeleteDeletedPost(key);
}

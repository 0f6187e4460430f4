// The document's entity corrections: one set per corrected entity type, kept in
// "EntityCorrections.dat" of the layer folder.
#include "layerdocs/LyrDoc.h"

#include "frame/Utilities.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/UIService.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/sorvik/PathFunctions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

constexpr const char* kEntityCorrectionsFileName = "EntityCorrections.dat";
constexpr UINT kArchiveBufferSize = 4096;
constexpr const char* kLostContext = "Your corrections may be lost.";

CString EntityCorrectionsPath(const CString& layerFolder)
{
    if (layerFolder.IsEmpty())
        return CString();
    return BuildPathName(layerFolder, kEntityCorrectionsFileName);
}

void SyncFolderOf(const CString& path)
{
    const CString folder = GetPathParent(path, 0);
    const int fd = ::open(folder.IsEmpty() ? "." : folder.GetString(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool IsKnownFileFailure(CException* e)
{
    return e->IsKindOf(RUNTIME_CLASS(CMemoryException)) || e->IsKindOf(RUNTIME_CLASS(CArchiveException)) ||
           e->IsKindOf(RUNTIME_CLASS(CFileException));
}

} // namespace

void CLyrDoc::SetEntityCorrections(CEntityCorrections* corrections)
{
    if (!corrections)
        return;
    const DWORD typeId = corrections->GetEntityTypeID();
    CEntityCorrections* current = GetEntityCorrections(typeId);
    if (current == corrections)
        return;
    // The document owns the given set from here on; the one it replaces goes.
    m_EntityCorrections.SetAt(typeId, std::unique_ptr<CEntityCorrections>(corrections));
}

void CLyrDoc::ClearUnwantedCorrections()
{
    for (DWORD typeId : m_EntityCorrections.GetTypeIds())
        if (CEntityCorrections* corrections = m_EntityCorrections.Lookup(typeId))
            corrections->ClearUnwanted();
}

void CLyrDoc::LoadEntityCorrections()
{
    const CString path = EntityCorrectionsPath(GetLayerPath());
    m_EntityCorrections.RemoveAll();
    m_EntityCorrections.SetRead(false);
    if (path.IsEmpty())
        return;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return; // no corrections yet
    try {
        CArchive ar(&file, CArchive::load, kArchiveBufferSize);
        m_EntityCorrections.Serialize(ar);
        ar.Close();
        file.Close();
    } catch (CException* e) {
        // The sets read whole before the failure stay; the one being read is lost.
        DisplayExceptionMessage(IsKnownFileFailure(e) ? e : nullptr, "Error Loading Corrections", kLostContext, path);
        e->Delete();
        file.Abort();
        m_EntityCorrections.SetRead(false);
    } catch (const std::bad_alloc&) {
        DisplayExceptionMessage(nullptr, "Error Loading Corrections", kLostContext, path);
        file.Abort();
        m_EntityCorrections.SetRead(false);
    }
}

void CLyrDoc::SaveEntityCorrections()
{
    const CString path = EntityCorrectionsPath(GetLayerPath());
    if (path.IsEmpty())
        return;
    if (m_EntityCorrections.GetCount() == 0) {
        std::remove(path); // no file is as good as an empty one
        return;
    }
    // The new content goes to a file beside the old one and replaces it only when complete: a
    // failed store leaves the corrections stored before.
    const CString temporary = path + ".tmp";
    CFile file;
    CFileException error;
    if (!file.Open(temporary, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &error)) {
        DisplayExceptionMessage(&error, "Error Saving Corrections", kLostContext, path);
        return;
    }
    try {
        CArchive ar(&file, CArchive::store, kArchiveBufferSize);
        m_EntityCorrections.Serialize(ar);
        ar.Close();
        file.Flush();
        file.Close();
    } catch (CException* e) {
        DisplayExceptionMessage(IsKnownFileFailure(e) ? e : nullptr, "Error Saving Corrections", kLostContext, path);
        e->Delete();
        file.Abort();
        ::unlink(temporary);
        return;
    } catch (const std::bad_alloc&) {
        DisplayExceptionMessage(nullptr, "Error Saving Corrections", kLostContext, path);
        file.Abort();
        ::unlink(temporary);
        return;
    }
    if (::rename(temporary, path) != 0) {
        CFileException failed(CFileException::accessDenied, errno, path);
        DisplayExceptionMessage(&failed, "Error Saving Corrections", kLostContext, path);
        ::unlink(temporary);
        return;
    }
    SyncFolderOf(path);
}

// The document's entity corrections: one set per corrected entity type, kept in
// "EntityCorrections.dat" of the layer folder.
#include "layerdocs/LyrDoc.h"

#include "frame/Utilities.h"
#include "layerdocs/LayerDocsHelpers.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/UIService.h"
#include "platform/win/WholeFileReplace.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/sorvik/PathFunctions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr const char* kEntityCorrectionsFileName = "EntityCorrections.dat";
constexpr const char* kLostContext = "Your corrections may be lost.";

CString EntityCorrectionsPath(const CString& layerFolder)
{
    if (layerFolder.IsEmpty())
        return CString();
    return BuildPathName(layerFolder, kEntityCorrectionsFileName);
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
    // The new content is made in memory and replaces the file whole: a failed store leaves the
    // corrections stored before.
    CMemFile file(4096);
    try {
        CArchive ar(&file, CArchive::store, kArchiveBufferSize);
        m_EntityCorrections.Serialize(ar);
        ar.Close();
    } catch (CException* e) {
        DisplayExceptionMessage(IsKnownFileFailure(e) ? e : nullptr, "Error Saving Corrections", kLostContext, path);
        e->Delete();
        return;
    } catch (const std::bad_alloc&) {
        DisplayExceptionMessage(nullptr, "Error Saving Corrections", kLostContext, path);
        return;
    }
    int errorNumber = 0;
    if (!ReplaceFileWhole(path, file.GetData(), static_cast<size_t>(file.GetLength()), &errorNumber)) {
        CFileException failed(CFileException::ErrnoToException(errorNumber), CFileException::ErrnoToOsError(errorNumber),
                              path);
        DisplayExceptionMessage(&failed, "Error Saving Corrections", kLostContext, path);
    }
}

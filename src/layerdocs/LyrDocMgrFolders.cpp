// Deleting, moving and copying whole layer folders under blocks at the access manager.
#include "layerdocs/LyrDocMgr.h"

#include "frame/LithoscapeDLLState.h"
#include "layerdocs/LayerDocsHelpers.h"
#include "layerdocs/LayerFolderFiles.h"
#include "layerdocs/LyrDoc.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/win/Clock.h"
#include "platform/win/Shell.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/sorvik/PathFunctions.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

CString WithoutTrailingSlash(CString folder)
{
    while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == '/')
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

// A list of paths in the shell's form: each ended by a NUL, the list by a second NUL.
std::string ShellList(const std::vector<CString>& paths)
{
    std::string list;
    for (const CString& path : paths) {
        list += path.GetString();
        list += '\0';
    }
    list += '\0';
    return list;
}

int RunShell(UINT operation, const std::vector<CString>& from, const CString& to, FILEOP_FLAGS flags)
{
    const std::string fromList = ShellList(from);
    const std::string toList = to.IsEmpty() ? std::string(2, '\0') : ShellList({to});
    SHFILEOPSTRUCTA op;
    op.hwnd = MainWindowHandle();
    op.wFunc = operation;
    op.pFrom = fromList.c_str();
    op.pTo = operation == FO_DELETE ? nullptr : toList.c_str();
    op.fFlags = flags;
    return SHFileOperation(&op);
}

// A connection to a layer at the access manager with a block on it, both released when the
// object goes (or earlier with Unblock and Release).
class CLayerFolderBlock
{
public:
    CLayerFolderBlock() = default;
    ~CLayerFolderBlock() { Release(); }
    CLayerFolderBlock(const CLayerFolderBlock&) = delete;
    CLayerFolderBlock& operator=(const CLayerFolderBlock&) = delete;

    /// Connects to the layer of folder and blocks it; false (holding nothing) when refused.
    bool Take(const CString& folder, bool exclusive)
    {
        // The key every document of the layer connects under: its project-relative folder, or
        // the folder's own name outside a project.
        CString key = CLayerNameHelper::GetRelativePath(folder);
        if (key.IsEmpty())
            key = GetPathParentWithoutPath(BuildPathName(folder, kLayerFileName), 0);
        m_cookie = g_AccessManager.Connect(key);
        if (!m_cookie)
            return false;
        if (!g_AccessManager.BlockLayer(m_cookie, nullptr, exclusive ? 1 : 0)) {
            Release();
            return false;
        }
        m_bBlocked = true;
        return true;
    }
    void Unblock()
    {
        if (m_bBlocked)
            g_AccessManager.UnblockLayer(m_cookie, nullptr);
        m_bBlocked = false;
    }
    void Release()
    {
        Unblock();
        if (m_cookie)
            g_AccessManager.Disconnect(m_cookie);
        m_cookie = 0;
    }

private:
    DWORD m_cookie = 0;
    bool m_bBlocked = false;
};

// A layer open in this process keeps its files open and its document in memory: its folder is
// not removed or replaced under it. Tells the user and answers true when that is the case.
bool RefuseOpenLayer(const CString& folder, const char* what)
{
    if (!g_LyrDocMgr->FindInstance(MakeVslFileName(folder)))
        return false;
    CString text;
    text.Format("The layer \"%s\" is open and cannot be %s.\nClose the layer and try again.",
                CLayerNameHelper::GetDisplayName(folder), what);
    AfxMessageBox(text, MB_ICONSTOP);
    return true;
}

void ShowNoRoom(UINT format, const CString& source, const CString& destination)
{
    CLithoscapeDLLState resources;
    CString pattern;
    pattern.LoadString(format);
    CString text;
    text.FormatMessage(pattern, source, destination);
    AfxMessageBox(text);
}

// Renames, inside destination, the files named after the source folder to the destination
// folder's name. False when a rename failed (the others still run).
bool RenameFolderNamedFiles(const CString& source, const CString& destination)
{
    const CString from = GetPathParentWithoutPath(BuildPathName(WithoutTrailingSlash(source), "x"), 0);
    const CString to = GetPathParentWithoutPath(BuildPathName(WithoutTrailingSlash(destination), "x"), 0);
    if (from.CompareNoCase(to) == 0)
        return true;
    CLithoscapeDLLState resources;
    bool ok = true;
    for (UINT id : {10075u, 10072u, 10073u, 10074u}) {
        CString extension;
        extension.LoadString(id);
        const CString oldPath = BuildPathName(destination, from, extension);
        std::error_code error;
        if (!fs::exists(fs::path(oldPath.str()), error))
            continue;
        fs::rename(fs::path(oldPath.str()), fs::path(BuildPathName(destination, to, extension).str()), error);
        if (error)
            ok = false;
    }
    return ok;
}

std::set<std::string> EntryNames(const CString& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(fs::path(folder.str()), error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

} // namespace

int CLyrDocMgr::EnoughRoomToCopy(const char* source, const char* destination)
{
    return FreeSpaceExceeds(destination, SumOfFolderEntries(source)) ? 1 : 0;
}

int CLyrDocMgr::Delete(const char* folder, int confirm)
{
    const CString path = NativeFolderPath(folder);
    if (RefuseOpenLayer(path, "deleted"))
        return 0;
    CLayerFolderBlock block;
    if (!block.Take(path, true))
        return 0;
    FILEOP_FLAGS flags = FOF_SILENT | FOF_ALLOWUNDO | FOF_NOERRORUI;
    if (!confirm)
        flags |= FOF_NOCONFIRMATION;
    bool deleted = RunShell(FO_DELETE, {path}, CString(), flags) == 0;
    if (!deleted) {
        // Another program may have held a file for a moment; the second attempt shows its error.
        Sleep(1000);
        deleted = RunShell(FO_DELETE, {path}, CString(), flags & ~FOF_NOERRORUI) == 0;
    }
    return deleted ? 1 : 0;
}

int CLyrDocMgr::Move(const char* source, const char* destination, int confirm)
{
    const CString from = NativeFolderPath(source);
    const CString to = NativeFolderPath(destination);
    if (!EnoughRoomToCopy(from, to)) {
        ShowNoRoom(10077, from, to);
        return 0;
    }
    if (RefuseOpenLayer(from, "moved") || RefuseOpenLayer(to, "replaced"))
        return 0;
    CLayerFolderBlock sourceBlock, destinationBlock;
    if (!sourceBlock.Take(from, true))
        return 0;
    if (CLyrDoc::IsLayer(to) && !destinationBlock.Take(to, true))
        return 0;
    FILEOP_FLAGS flags = FOF_NOCONFIRMMKDIR;
    if (!confirm)
        flags |= FOF_NOCONFIRMATION;
    int result = RunShell(FO_MOVE, {from}, to, flags) == 0 ? 1 : 0;
    if (result && !RenameFolderNamedFiles(from, to))
        result = 0;
    destinationBlock.Release();
    sourceBlock.Release();
    return result;
}

int CLyrDocMgr::Copy(const char* source, const char* destination, int confirm)
{
    const CString from = NativeFolderPath(source);
    const CString to = NativeFolderPath(destination);
    if (!EnoughRoomToCopy(from, to)) {
        ShowNoRoom(10076, from, to);
        return 0;
    }
    if (RefuseOpenLayer(to, "replaced"))
        return 0;
    CLayerFolderBlock sourceBlock, destinationBlock;
    if (!sourceBlock.Take(from, false))
        return 0;
    if (CLyrDoc::IsLayer(to) && !destinationBlock.Take(to, true))
        return 0;

    std::vector<CString> entries;
    for (const std::string& name : EntryNames(from))
        entries.push_back(BuildPathName(from, name.c_str()));
    if (entries.empty())
        return 1;

    // What stood in the destination before the copy is never removed when the copy fails.
    std::error_code error;
    const bool existed = fs::exists(fs::path(to.str()), error);
    const std::set<std::string> before = existed ? EntryNames(to) : std::set<std::string>();

    const FILEOP_FLAGS flags = confirm ? 0 : FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;
    int result = RunShell(FO_COPY, entries, to, flags) == 0 ? 1 : 0;
    if (result && !RenameFolderNamedFiles(from, to))
        result = 0;

    sourceBlock.Unblock();
    destinationBlock.Unblock();
    if (!result) {
        if (!existed) {
            Delete(to, FALSE);
        } else {
            std::vector<CString> made;
            for (const std::string& name : EntryNames(to))
                if (!before.count(name))
                    made.push_back(BuildPathName(to, name.c_str()));
            if (!made.empty())
                RunShell(FO_DELETE, made, CString(),
                         FOF_SILENT | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_NOCONFIRMATION);
        }
    }
    return result;
}

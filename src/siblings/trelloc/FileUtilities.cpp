/*
 * Copies and deletes the files of folders through std::filesystem, after NativePath has turned the
 * caller's path into a native one. Copying works on the top level only and records the reason for
 * a failure in m_strError; the static deleting functions report just TRUE or FALSE.
 * ShellDeleteFiles and DeleteDir ask AnyFolderLocked about the whole tree before they remove a
 * folder.
 */
#include "siblings/trelloc/FileUtilities.h"

#include "siblings/sorvik/DirectoryLocker.h"
#include "siblings/sorvik/PathName.h"

#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path NativePath(LPCSTR path)
{
    return fs::path(Sorvik::CPathName(path).GetPath().str());
}

// True when the folder or a folder below it is held by a locker.
bool AnyFolderLocked(const fs::path& folder)
{
    if (CDirectoryLocker::IsFolderLocked(folder.c_str()))
        return true;
    std::error_code error;
    // Links to folders are passed over, because deleting the tree removes the link and not the
    // folder it points to.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error) && CDirectoryLocker::IsFolderLocked(it->path().c_str()))
            return true;
    return false;
}

// Forces the file's data to disk. ShellCopyAllFiles needs this before its rename, so that the
// final name does not come to stand for data still unwritten.
bool SyncFile(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

} // namespace

BOOL CFileUtilities::ShellCopyAllFiles(LPCSTR source, LPCSTR destination, bool intoExistingCopy)
{
    m_strError.Empty();
    const fs::path from = NativePath(source);
    const fs::path to = NativePath(destination);
    std::error_code error;
    if (!fs::is_directory(from, error)) {
        m_strError = CString("The folder \"") + from.c_str() + "\" does not exist.";
        return FALSE;
    }
    // The result of create_directories is not used, since it is also false when the folder already
    // exists; the error code and the folder test decide.
    fs::create_directories(to, error);
    if (error || !fs::is_directory(to)) {
        m_strError = CString("The folder \"") + to.c_str() + "\" cannot be made: " + error.message().c_str();
        return FALSE;
    }
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        const fs::path target = to / it->path().filename();
        std::error_code copyError;
        if (intoExistingCopy) {
            // The partial file lies in the destination folder, so the rename stays within one
            // folder and replaces the target in one step. For "a.dat" the data goes to
            // "a.dat.partial" first, and until the rename the old "a.dat" stays whole.
            const fs::path partial = to / (it->path().filename().string() + ".partial");
            fs::copy_file(it->path(), partial, fs::copy_options::overwrite_existing, copyError);
            if (!copyError && !SyncFile(partial))
                copyError = std::error_code(errno, std::generic_category());
            if (!copyError)
                fs::rename(partial, target, copyError);
            if (copyError)
                fs::remove(partial);
        } else {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, copyError);
        }
        // The first failure ends the copy; files copied before it stay in the destination.
        if (copyError) {
            m_strError = CString("The file \"") + it->path().c_str() + "\" could not be copied to \"" + to.c_str() +
                         "\": " + copyError.message().c_str();
            return FALSE;
        }
    }
    if (error) {
        m_strError = CString("The folder \"") + from.c_str() + "\" cannot be read: " + error.message().c_str();
        return FALSE;
    }
    return TRUE;
}

BOOL CFileUtilities::ShellDeleteAllFiles(LPCSTR folder)
{
    const fs::path path = NativePath(folder);
    std::error_code error;
    if (!fs::is_directory(path, error))
        return FALSE;
    bool ok = true;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        // Real subfolders are kept, but a link to a folder counts as a file and is removed.
        if (it->is_directory(entryError) && !it->is_symlink(entryError))
            continue;
        // A file that cannot be deleted does not stop the loop; the rest are still tried and the
        // result is FALSE.
        if (!fs::remove(it->path(), entryError))
            ok = false;
    }
    return ok && !error ? TRUE : FALSE;
}

BOOL CFileUtilities::ShellDeleteFiles(LPCSTR path)
{
    const fs::path target = NativePath(path);
    std::error_code error;
    // The status is that of the link itself, so a link whose target is gone can still be deleted.
    const fs::file_status status = fs::symlink_status(target, error);
    if (error || !fs::exists(status))
        return FALSE;
    if (fs::is_directory(status)) {
        if (AnyFolderLocked(target))
            return FALSE;
        fs::remove_all(target, error);
    } else {
        fs::remove(target, error);
    }
    return error ? FALSE : TRUE;
}

BOOL CFileUtilities::DeleteDir(LPCSTR folder, BOOL contentsOnly)
{
    const fs::path target = NativePath(folder);
    std::error_code error;
    // A link to a folder is refused here, because its own status is not that of a directory.
    if (!fs::is_directory(fs::symlink_status(target, error)) || AnyFolderLocked(target))
        return FALSE;
    if (!contentsOnly) {
        fs::remove_all(target, error);
        return error ? FALSE : TRUE;
    }
    // Unlike ShellDeleteAllFiles, this removes subfolders too and stops at the first entry that
    // fails.
    for (fs::directory_iterator it(target, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        fs::remove_all(it->path(), entryError);
        if (entryError)
            return FALSE;
    }
    return error ? FALSE : TRUE;
}

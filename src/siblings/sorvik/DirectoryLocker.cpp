/*
 * Locks a folder by holding an open descriptor with a flock on it; the lock lasts as long as that
 * descriptor. The mutex guards the descriptor and the folder name that goes with it. The static
 * query needs no locker: it opens the folder afresh and tries for an exclusive lock.
 */
#include "siblings/sorvik/DirectoryLocker.h"

#include "siblings/sorvik/PathName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int OpenFolder(LPCSTR folder)
{
    const CString path = Sorvik::CPathName(folder).GetPath();
    if (path.IsEmpty())
        return -1;
    // O_DIRECTORY refuses plain files, and O_CLOEXEC keeps a program started by exec from
    // inheriting the descriptor and with it the lock.
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DWORD ErrnoToError(int error)
{
    switch (error) {
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

} // namespace

CDirectoryLocker::CDirectoryLocker() = default;

CDirectoryLocker::~CDirectoryLocker()
{
    UnLock();
}

BOOL CDirectoryLocker::Lock(LPCSTR folder, DWORD access, DWORD shareMode)
{
    // Must run before the guard below, since UnLock takes the same non-recursive mutex. A failed
    // Lock therefore also ends the earlier lock.
    UnLock();
    std::lock_guard<std::mutex> lock(m_mutex);
    const int fd = OpenFolder(folder);
    if (fd < 0) {
        m_lastError = ErrnoToError(errno);
        return FALSE;
    }
    // Either share flag alone is enough for a shared lock.
    const bool shared = (shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) != 0;
    int result;
    do {
        // LOCK_NB makes a conflict fail at once with EWOULDBLOCK; only an interrupting signal
        // leads to another try.
        result = flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Read errno before close, which may overwrite it.
        m_lastError = ErrnoToError(errno);
        close(fd);
        return FALSE;
    }
    m_fd = fd;
    m_folder = Sorvik::CPathName(folder).GetPath();
    m_access = access;
    m_lastError = 0;
    return TRUE;
}

void CDirectoryLocker::UnLock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0) {
        // Closing the only descriptor of the open file description lets the lock go.
        close(m_fd);
        m_fd = -1;
    }
    m_folder.Empty();
    m_access = 0;
}

BOOL CDirectoryLocker::IsLocked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

CString CDirectoryLocker::GetFolder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_folder;
}

BOOL CDirectoryLocker::IsFolderLocked(LPCSTR folder)
{
    const int fd = OpenFolder(folder);
    if (fd < 0)
        return FALSE;
    int result;
    do {
        // An exclusive request conflicts with shared and exclusive holders alike, including
        // lockers of this process, because the fresh open has its own file description.
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool locked = result != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked ? TRUE : FALSE;
}

// CDirectoryLocker: a lock on a folder that other processes and other lockers see.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <mutex>

/// Holds a folder against removal and against exclusive use by others while locked.
///
/// The lock is an advisory lock (flock) on the folder itself, so it follows the folder when
/// it is renamed, leaves no file behind and ends when the holder closes it or its process
/// ends. A lock whose share mode lets others read or write is shared: any number of such
/// lockers, in this process or others, hold the folder together. A lock with share mode 0
/// is exclusive. Every locker is independent, also two in one process. Whoever removes or
/// moves a folder asks IsFolderLocked first.
class CDirectoryLocker
{
public:
    CDirectoryLocker();
    /// Unlocks.
    virtual ~CDirectoryLocker();
    CDirectoryLocker(const CDirectoryLocker&) = delete;
    CDirectoryLocker& operator=(const CDirectoryLocker&) = delete;

    /// Locks folder (a lock held before is let go first). access is kept for the record
    /// (GENERIC_READ ...); shareMode (FILE_SHARE_READ | FILE_SHARE_WRITE ...) decides between
    /// a shared and an exclusive lock (above). Fails at once, without waiting, when the folder
    /// does not exist or another locker holds it in a conflicting way. TRUE on success.
    BOOL Lock(LPCSTR folder, DWORD access = GENERIC_READ, DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE);
    /// Lets the lock go; nothing when none is held.
    void UnLock();
    /// True while a lock is held.
    BOOL IsLocked() const;
    /// The locked folder; empty while unlocked.
    CString GetFolder() const;
    /// The system error of the last failed Lock (ERROR_SHARING_VIOLATION,
    /// ERROR_PATH_NOT_FOUND ...); 0 after a success.
    DWORD GetLastError() const { return m_lastError; }

    /// True when some locker (of any process) holds the folder.
    static BOOL IsFolderLocked(LPCSTR folder);

private:
    mutable std::mutex m_mutex;
    int m_fd = -1;
    CString m_folder;
    DWORD m_access = 0;
    DWORD m_lastError = 0;
};

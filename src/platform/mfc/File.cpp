/*
 * Implements one file interface over disk descriptors, stdio streams and a memory block, with
 * Windows-style sharing rules kept on top of POSIX calls. A disk open resolves the path, opens a
 * descriptor, checks its rights against a process-wide table and then against lock bytes visible
 * to other processes, and truncates last. Close, Abort or destruction gives the table entry and
 * locks back. The stream class lays buffering and line-end translation over that same descriptor,
 * so it must shut down before its base. Open reports failure by its return value, while reads,
 * writes and seeks throw.
 */
#include "platform/mfc/File.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {

// --- Share modes ------------------------------------------------------------------------
//
// Within the process every open CFile is listed by device and inode with what it accesses
// and what it denies. Across processes the same facts are open-file-description locks: each
// open holds a read lock on one byte per access right it has and per right it denies, far
// beyond any real file content (advisory locks do not hinder reading or writing). An open
// conflicts when another holds a byte this open would contradict; a test with F_OFD_GETLK
// for a write lock finds any such holder. Locks are set before the test, so of two racing
// opens at least one sees the other (at worst both fail, as a retry resolves).

constexpr off_t kLockBase = 0x7FFF000000000000LL;
// The four bytes must stay adjacent and start at kLockBase, because IsOpenAnywhere tests them all
// with a single range of length 4.
constexpr off_t kAccessRead = kLockBase + 0;
constexpr off_t kAccessWrite = kLockBase + 1;
constexpr off_t kDenyRead = kLockBase + 2;
constexpr off_t kDenyWrite = kLockBase + 3;

struct ShareRights
{
    bool read = false;
    bool write = false;
    bool denyRead = false;
    bool denyWrite = false;

    // The test is symmetric, so it does not matter which open came first. For example, a reader
    // that denies writing conflicts with a writer that denies nothing, through write &&
    // other.denyWrite on one side and denyWrite && other.write on the other.
    bool ConflictsWith(const ShareRights& other) const
    {
        return (read && other.denyRead) || (write && other.denyWrite) || (denyRead && other.read) ||
               (denyWrite && other.write);
    }
};

// The file pointer serves only as an identity by which ReleaseShare finds its own record; it is
// not dereferenced here.
struct OpenRecord
{
    const CFile* file;
    ShareRights rights;
};

// Keying by device and inode makes two paths to one file, such as hard links, meet in the same
// list. The mutex guards the map and the lists in it, and a key is dropped once its list is empty.
struct ShareTable
{
    std::mutex mutex;
    std::map<std::pair<unsigned long long, unsigned long long>, std::vector<OpenRecord>> opens;
};

// Declared ahead of its body because the fork handlers below call it, while the body in turn
// registers those handlers.
ShareTable& Shares();

// A forked child is another program: the opens listed here belong to the parent, and the
// locks the child inherits with the parent's descriptors still speak for them.
void LockSharesBeforeFork() { Shares().mutex.lock(); }
// The mutex is held across fork so that the child's copy of the table cannot be caught halfway
// through a change by another thread.
void UnlockSharesInParent() { Shares().mutex.unlock(); }
// CFile objects copied into the child still believe they are registered; ReleaseShare copes with
// finding no record for them.
void ForgetSharesInChild()
{
    ShareTable& table = Shares();
    table.opens.clear();
    table.mutex.unlock();
}

ShareTable& Shares()
{
    // The static initializer runs once even with several threads, so the fork handlers are
    // registered once, together with the table they lock.
    static ShareTable* table = [] {
        auto* t = new ShareTable; // never destroyed: CFile objects may outlive static destruction
        pthread_atfork(LockSharesBeforeFork, UnlockSharesInParent, ForgetSharesInChild);
        return t;
    }();
    return *table;
}

// Splits the open flags into an access field (mask 3) and a share field (mask 0x70). An access
// value of 3 would give neither right, which is why Open rejects it first.
ShareRights RightsFor(UINT flags)
{
    ShareRights r;
    UINT access = flags & 3;
    r.read = access == CFile::modeRead || access == CFile::modeReadWrite;
    r.write = access == CFile::modeWrite || access == CFile::modeReadWrite;
    switch (flags & 0x70) {
    case CFile::shareDenyWrite: r.denyWrite = true; break;
    case CFile::shareDenyRead: r.denyRead = true; break;
    case CFile::shareDenyNone: break;
    default: r.denyRead = r.denyWrite = true; break; // shareCompat, shareExclusive
    }
    return r;
}

// Result of a lock call: done, conflict, or locks not available on this file system.
enum class LockResult { ok, held, unsupported };

// Open-file-description locks belong to the description rather than the process, so closing some
// other descriptor of the same file does not drop them. Read locks coexist, which lets many opens
// hold the same byte. The struct is zeroed because these commands require l_pid to be 0.
LockResult SetReadLock(int fd, off_t at)
{
    struct flock fl{};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return LockResult::ok;
    return (errno == EAGAIN || errno == EACCES) ? LockResult::held : LockResult::unsupported;
}

// Only asks whether a write lock would be possible and places none. The kernel sets l_type to
// F_UNLCK when nothing stands in the way; locks held through fd's own description do not count.
LockResult TestHeld(int fd, off_t at, off_t length)
{
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = length;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return LockResult::unsupported;
    return fl.l_type == F_UNLCK ? LockResult::ok : LockResult::held;
}

// Opens a second description of the same file to carry the locks (the data descriptor may
// be write-only, and read locks need a readable one).
int OpenLockDescriptor(int fd, const char* path)
{
    // Reopening through /proc reaches the file already open as fd and yields a new description
    // with its own access mode; dup would share the old one.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int lockFd = ::open(self, O_RDONLY | O_CLOEXEC);
    if (lockFd < 0 && path)
        lockFd = ::open(path, O_RDONLY | O_CLOEXEC);
    // A negative result is not treated as a failure by Open, which then relies on the in-process
    // table alone.
    return lockFd;
}

// Takes the cross-process locks for rights on lockFd; false on a sharing conflict.
bool AcquireProcessLocks(int lockFd, const ShareRights& rights)
{
    // First announces this open's own rights, then looks for contradicting ones. A reader that
    // denies writing locks kAccessRead and kDenyWrite, then tests kDenyRead and kAccessWrite.
    const std::pair<bool, off_t> mine[] = {{rights.read, kAccessRead},
                                           {rights.write, kAccessWrite},
                                           {rights.denyRead, kDenyRead},
                                           {rights.denyWrite, kDenyWrite}};
    for (auto [wanted, at] : mine) {
        if (!wanted)
            continue;
        LockResult r = SetReadLock(lockFd, at);
        // A file system without such locks must not make files impossible to open, so the
        // cross-process check is given up here.
        if (r == LockResult::unsupported)
            return true;
        // Locks already taken in this loop are not undone here; the caller must close lockFd on
        // false, which drops them.
        if (r == LockResult::held)
            return false;
    }
    const std::pair<bool, off_t> against[] = {{rights.read, kDenyRead},
                                              {rights.write, kDenyWrite},
                                              {rights.denyRead, kAccessRead},
                                              {rights.denyWrite, kAccessWrite}};
    for (auto [check, at] : against) {
        if (check && TestHeld(lockFd, at, 1) == LockResult::held)
            return false;
    }
    return true;
}

// True when a CFile of this or another process has the file open.
bool IsOpenAnywhere(const char* path, const struct stat& st)
{
    {
        // The table is asked first because it answers without opening the file. The inner block
        // releases the mutex before the file system calls below.
        ShareTable& table = Shares();
        std::lock_guard lock(table.mutex);
        auto it = table.opens.find({static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)});
        if (it != table.opens.end() && !it->second.empty())
            return true;
    }
    // Open places locks on regular files only, so for other kinds the table is the whole answer.
    if (!S_ISREG(st.st_mode))
        return false;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // An accepted open has at least one access right, so where locks were taken at least one of
    // the four bytes is held, even when it denies nothing.
    bool held = TestHeld(fd, kLockBase, 4) == LockResult::held;
    ::close(fd);
    return held;
}

// The clean-up is textual and does not look at the disk or follow links: "/tmp/a/../b.txt" becomes
// "/tmp/b.txt". If no absolute path can be formed, the text is returned as given.
CString AbsolutePath(const char* path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec)
        return CString(path);
    return CString(p.lexically_normal().string());
}

// ENOENT for a path whose folder is missing is a bad path, not a missing file.
LONG OsErrorForOpen(int error, const char* path)
{
    // With no folder "/tmp/none", opening "/tmp/none/a.txt" gives a bad path, while a missing
    // "/tmp/a.txt" gives file not found. An empty parent means the current folder and is not
    // tested.
    if (error == ENOENT) {
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        std::error_code ec;
        if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
            return ERROR_PATH_NOT_FOUND;
    }
    return CFileException::ErrnoToOsError(error);
}

// Looks at the mode bits alone, not at who is asking: 0444 is read-only, while 0464 is not,
// because one class may still write.
bool IsReadOnlyMode(mode_t mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Accepts a null error, so the callers need not test for a caller who wants no details.
void FillError(CFileException* error, LONG osError, const CString& path)
{
    if (error == nullptr)
        return;
    error->m_cause = CFileException::OsErrorToException(osError);
    error->m_lOsError = osError;
    error->m_strFileName = path;
}

// Translates a stat result into attribute bits. Archive is set only when no other bit applies: a
// file ".notes" with mode 0444 gets readOnly and hidden, a plain "notes.txt" with mode 0644 gets
// archive.
void FillStatus(const struct stat& st, const CString& fullPath, CFileStatus& status)
{
    status.m_ctime = CTime::FromSeconds(st.st_ctim.tv_sec);
    status.m_mtime = CTime::FromSeconds(st.st_mtim.tv_sec);
    status.m_atime = CTime::FromSeconds(st.st_atim.tv_sec);
    status.m_size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    status.m_attribute = 0;
    if (IsReadOnlyMode(st.st_mode))
        status.m_attribute |= CFile::readOnly;
    if (S_ISDIR(st.st_mode))
        status.m_attribute |= CFile::directory;
    std::string name = std::filesystem::path(fullPath.str()).filename().string();
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        status.m_attribute |= CFile::hidden;
    if (status.m_attribute == 0)
        status.m_attribute = CFile::archive;
    // A path longer than the array is cut to fit and still ends with a terminator.
    std::snprintf(status.m_szFullName, sizeof status.m_szFullName, "%s", fullPath.GetString());
}

} // namespace

// --- CFile ------------------------------------------------------------------------------

CFile::CFile() = default;

// A throwing constructor skips this class's destructor, so this depends on Open having released
// the descriptor and share records before it returns FALSE.
CFile::CFile(const char* fileName, UINT openFlags)
{
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

// Inside this destructor any derived part is already gone, so a derived class must close its own
// resources first.
CFile::~CFile()
{
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        Abort();
    // The table holds this object's address, so the record has to go even when m_bCloseOnDelete
    // leaves the descriptor open.
    ReleaseShare();
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error)
{
    // Reopening drops the current file first, and it stays closed even if the new open fails.
    if (m_hFile != hFileNull)
        Abort();
    if (error)
        *error = CFileException();
    const CString path = AbsolutePath(fileName ? fileName : "");
    m_strFileName = path;
    if (fileName == nullptr || *fileName == '\0' || (openFlags & 3) == 3) {
        FillError(error, ERROR_INVALID_PARAMETER, path);
        return FALSE;
    }

    const ShareRights rights = RightsFor(openFlags);
    int flags = O_CLOEXEC;
    flags |= rights.read && rights.write ? O_RDWR : (rights.write ? O_WRONLY : O_RDONLY);
    if (openFlags & modeCreate)
        flags |= O_CREAT;
    // Truncation waits until the share check has passed: a refused open changes nothing.
    int fd = ::open(path.GetString(), flags, 0666);
    if (fd < 0) {
        FillError(error, OsErrorForOpen(errno, path.GetString()), path);
        return FALSE;
    }
    // The checks use fstat on the descriptor, so they describe the file that was really opened.
    // The folder test is needed because a read-only open of a folder succeeds.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (rights.write && IsReadOnlyMode(st.st_mode))) {
        // A folder cannot be opened as a file, and a read-only file refuses writers even
        // to a user whom the system would let write.
        ::close(fd);
        FillError(error, ERROR_ACCESS_DENIED, path);
        return FALSE;
    }

    {
        // The mutex stays held from the check until the record is added; otherwise two threads
        // could both find no conflict and both register.
        ShareTable& table = Shares();
        std::lock_guard lock(table.mutex);
        auto key = std::make_pair(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
        // Indexing creates an empty list for a file not yet listed, which the conflict path below
        // has to remove again.
        auto& list = table.opens[key];
        bool conflict = std::any_of(list.begin(), list.end(),
                                    [&](const OpenRecord& r) { return rights.ConflictsWith(r.rights); });
        int lockFd = -1;
        if (!conflict && S_ISREG(st.st_mode)) {
            lockFd = OpenLockDescriptor(fd, path.GetString());
            if (lockFd >= 0 && !AcquireProcessLocks(lockFd, rights)) {
                conflict = true;
                ::close(lockFd);
                lockFd = -1;
            }
        }
        if (conflict) {
            // The list can be empty here only when another process caused the conflict; a conflict
            // inside this process means that it has a record.
            if (list.empty())
                table.opens.erase(key);
            ::close(fd);
            FillError(error, ERROR_SHARING_VIOLATION, path);
            return FALSE;
        }
        // From here on ReleaseShare must undo the registration. Device and inode are kept in the
        // object so that it can find the list without the descriptor.
        list.push_back({this, rights});
        m_lockFd = lockFd;
        m_dev = key.first;
        m_ino = key.second;
        m_registered = true;
    }
    m_hFile = fd;

    // An empty file needs no truncation. Since the share is already registered, a failure here has
    // to go through Abort and not a bare close.
    if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && st.st_size != 0) {
        if (::ftruncate(fd, 0) != 0) {
            // Saved first, because the calls made by Abort may overwrite errno.
            int e = errno;
            Abort();
            FillError(error, CFileException::ErrnoToOsError(e), path);
            return FALSE;
        }
    }
    return TRUE;
}

// Can be called repeatedly: the flag and the lock descriptor are reset once handled, so Close
// followed by the destructor does no harm.
void CFile::ReleaseShare()
{
    if (m_registered) {
        ShareTable& table = Shares();
        std::lock_guard lock(table.mutex);
        auto it = table.opens.find({m_dev, m_ino});
        if (it != table.opens.end()) {
            auto& list = it->second;
            list.erase(std::remove_if(list.begin(), list.end(), [this](const OpenRecord& r) { return r.file == this; }),
                       list.end());
            if (list.empty())
                table.opens.erase(it);
        }
        m_registered = false;
    }
    // The locks need no explicit unlock; they vanish when the last descriptor of that description
    // is closed.
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

// Does not return, so the callers carry on without a return statement after it.
void CFile::ThrowErrno(int error) const
{
    LONG osError = CFileException::ErrnoToOsError(error);
    AfxThrowFileException(CFileException::OsErrorToException(osError), osError, m_strFileName);
}

// Repeats short reads until count is reached, so a result below count means end of file. If 10
// bytes are wanted and the system delivers 4, the next pass asks for 6. An interrupted call is
// simply retried.
UINT CFile::Read(void* buffer, UINT count)
{
    if (m_hFile == hFileNull)
        ThrowErrno(EBADF);
    auto* out = static_cast<char*>(buffer);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::read(m_hFile, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
    }
    return done;
}

// Either writes all count bytes or throws; on a throw, part of the data may already be in the
// file.
void CFile::Write(const void* buffer, UINT count)
{
    if (m_hFile == hFileNull)
        ThrowErrno(EBADF);
    const auto* in = static_cast<const char*>(buffer);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::write(m_hFile, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        // Zero progress would repeat this loop forever, so it is reported as a full disk.
        if (n == 0)
            ThrowErrno(ENOSPC);
        done += static_cast<UINT>(n);
    }
}

// An origin other than current or end counts from the start. Seeking beyond the end is allowed and
// does not lengthen the file by itself.
ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    if (m_hFile == hFileNull)
        ThrowErrno(EBADF);
    int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
    off_t pos = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        if (errno == EINVAL)
            AfxThrowFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK, m_strFileName);
        ThrowErrno(errno);
    }
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const
{
    struct stat st{};
    // The handle is tested again for the throw because errno holds nothing useful when fstat was
    // not called.
    if (m_hFile == hFileNull || ::fstat(m_hFile, &st) != 0)
        ThrowErrno(m_hFile == hFileNull ? EBADF : errno);
    return static_cast<ULONGLONG>(st.st_size);
}

// Added length reads as zeros. The file position is left alone, even when it ends up beyond a
// shortened end.
void CFile::SetLength(ULONGLONG newLength)
{
    if (m_hFile == hFileNull)
        ThrowErrno(EBADF);
    if (::ftruncate(m_hFile, static_cast<off_t>(newLength)) != 0)
        ThrowErrno(errno);
}

ULONGLONG CFile::GetPosition() const
{
    if (m_hFile == hFileNull)
        ThrowErrno(EBADF);
    off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(pos);
}

void CFile::Flush()
{
    if (m_hFile == hFileNull)
        return;
    // Descriptors that cannot be synchronised, such as pipes, answer EINVAL; that and a read-only
    // file system are not counted as failures.
    if (::fdatasync(m_hFile) != 0 && errno != EINVAL && errno != EROFS)
        ThrowErrno(errno);
}

// The handle is cleared before anything can throw, so the object counts as closed even on failure
// and the destructor will not close a number the system may have reused. EINTR is not retried for
// the same reason.
void CFile::Close()
{
    int fd = m_hFile;
    m_hFile = hFileNull;
    ReleaseShare();
    if (fd != hFileNull && ::close(fd) != 0 && errno != EINTR)
        ThrowErrno(errno);
}

// Does the work of Close but ignores errors, which makes it usable in the destructor and on
// failure paths.
void CFile::Abort()
{
    int fd = m_hFile;
    m_hFile = hFileNull;
    ReleaseShare();
    if (fd != hFileNull)
        ::close(fd);
}

// A disk file has no memory to lend, so the answer is 0 with null pointers whatever the command.
UINT CFile::GetBufferPtr(UINT, UINT, void** bufferStart, void** bufferMax)
{
    if (bufferStart)
        *bufferStart = nullptr;
    if (bufferMax)
        *bufferMax = nullptr;
    return 0;
}

CString CFile::GetFileName() const
{
    int slash = m_strFileName.ReverseFind('/');
    return slash < 0 ? m_strFileName : m_strFileName.Mid(slash + 1);
}

// Only the last extension goes: "/tmp/a.tar.gz" gives "a.tar". A dot in first place is not an
// extension, so ".profile" stays whole.
CString CFile::GetFileTitle() const
{
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot <= 0 ? name : name.Left(dot);
}

BOOL CFile::GetStatus(CFileStatus& status) const
{
    struct stat st{};
    if (m_hFile == hFileNull || ::fstat(m_hFile, &st) != 0)
        return FALSE;
    FillStatus(st, m_strFileName, status);
    return TRUE;
}

// Follows symbolic links to describe their target, whereas Remove and Rename examine the link
// itself.
BOOL CFile::GetStatus(const char* fileName, CFileStatus& status)
{
    if (fileName == nullptr || *fileName == '\0')
        return FALSE;
    struct stat st{};
    if (::stat(fileName, &st) != 0)
        return FALSE;
    FillStatus(st, AbsolutePath(fileName), status);
    return TRUE;
}

void CFile::Remove(const char* fileName)
{
    const CString path = AbsolutePath(fileName ? fileName : "");
    struct stat st{};
    if (fileName == nullptr || ::lstat(path.GetString(), &st) != 0) {
        LONG osError = OsErrorForOpen(fileName ? errno : ENOENT, path.GetString());
        AfxThrowFileException(CFileException::OsErrorToException(osError), osError, path);
    }
    // unlink is governed by the folder's permissions and would delete a read-only file, so the
    // refusal has to be made here.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)))
        AfxThrowFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, path);
    if (IsOpenAnywhere(path.GetString(), st))
        AfxThrowFileException(CFileException::sharingViolation, ERROR_SHARING_VIOLATION, path);
    if (::unlink(path.GetString()) != 0)
        CFileException::ThrowErrno(errno, path);
}

// Unlike Remove, this accepts folders and read-only files. Giving the same path twice fails, since
// the target then exists.
void CFile::Rename(const char* oldName, const char* newName)
{
    const CString from = AbsolutePath(oldName ? oldName : "");
    const CString to = AbsolutePath(newName ? newName : "");
    struct stat st{};
    if (oldName == nullptr || ::lstat(from.GetString(), &st) != 0) {
        LONG osError = OsErrorForOpen(oldName ? errno : ENOENT, from.GetString());
        AfxThrowFileException(CFileException::OsErrorToException(osError), osError, from);
    }
    if (newName == nullptr || *newName == '\0')
        AfxThrowFileException(CFileException::badPath, ERROR_PATH_NOT_FOUND, to);
    if (IsOpenAnywhere(from.GetString(), st))
        AfxThrowFileException(CFileException::sharingViolation, ERROR_SHARING_VIOLATION, from);
    // A move never replaces an existing file.
    struct stat target{};
    // rename would silently replace the target. lstat also counts a link whose own target is
    // missing as existing.
    if (::lstat(to.GetString(), &target) == 0)
        AfxThrowFileException(CFileException::accessDenied, ERROR_ALREADY_EXISTS, to);
    if (::rename(from.GetString(), to.GetString()) != 0) {
        // The source was found above, so a missing folder is looked for on the target's side,
        // though the exception names the source.
        LONG osError = OsErrorForOpen(errno, to.GetString());
        AfxThrowFileException(CFileException::OsErrorToException(osError), osError, from);
    }
}

// --- CStdioFile -------------------------------------------------------------------------

CStdioFile::CStdioFile(const char* fileName, UINT openFlags)
{
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

// Must run before the base destructor, which would otherwise close the descriptor beneath a live
// stream. Abort clears m_hFile, leaving the base nothing to close.
CStdioFile::~CStdioFile()
{
    if (m_pStream && m_bCloseOnDelete)
        Abort();
}

BOOL CStdioFile::Open(const char* fileName, UINT openFlags, CFileException* error)
{
    if (m_pStream)
        Abort();
    if (!CFile::Open(fileName, openFlags, error))
        return FALSE;
    UINT access = openFlags & 3;
    // Unlike fopen, fdopen does not truncate for "wb", so modeNoTruncate still holds. Binary modes
    // are used because this class translates line ends itself.
    const char* mode = access == modeRead ? "rb" : (access == modeWrite ? "wb" : "r+b");
    m_pStream = ::fdopen(m_hFile, mode);
    if (m_pStream == nullptr) {
        int e = errno;
        CFile::Abort();
        FillError(error, CFileException::ErrnoToOsError(e), m_strFileName);
        return FALSE;
    }
    m_text = (openFlags & typeBinary) == 0;
    return TRUE;
}

// In text mode a CR LF pair becomes one '\n', while a lone CR is kept: "a\r\nb\rc" is delivered as
// a, \n, b, \r, c. The character after a lone CR is pushed back, so the next call returns it.
int CStdioFile::GetChar()
{
    int c = std::getc(m_pStream);
    // getc returns EOF both at the end and on failure; ferror tells them apart.
    if (c == EOF && std::ferror(m_pStream))
        ThrowErrno(errno ? errno : EIO);
    if (c == '\r' && m_text) {
        int next = std::getc(m_pStream);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            std::ungetc(next, m_pStream);
    }
    return c;
}

void CStdioFile::PutBytes(const char* data, size_t size)
{
    if (size > 0 && std::fwrite(data, 1, size, m_pStream) != size)
        ThrowErrno(errno ? errno : EIO);
}

// Removes the newline and returns FALSE only when the end comes before any character. "a\n\nb"
// yields "a", "", "b" and then FALSE, so an empty line is not mistaken for the end.
BOOL CStdioFile::ReadString(CString& line)
{
    if (m_pStream == nullptr)
        ThrowErrno(EBADF);
    line.Empty();
    int c = GetChar();
    if (c == EOF)
        return FALSE;
    std::string text;
    while (c != EOF && c != '\n') {
        text += static_cast<char>(c);
        c = GetChar();
    }
    line = std::move(text);
    return TRUE;
}

// Works like fgets and keeps the newline. maxChars includes the terminator: with 4, "hello\n"
// arrives as "hel" and then "lo\n". With 1 nothing can be read and the result is null.
char* CStdioFile::ReadString(char* buffer, UINT maxChars)
{
    if (m_pStream == nullptr)
        ThrowErrno(EBADF);
    if (buffer == nullptr || maxChars == 0)
        return nullptr;
    UINT n = 0;
    while (n + 1 < maxChars) {
        int c = GetChar();
        if (c == EOF)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return n == 0 ? nullptr : buffer;
}

// Goes through Write, so newlines are expanded in text mode; the terminator is not written.
void CStdioFile::WriteString(const char* text)
{
    if (text == nullptr)
        AfxThrowInvalidArgException();
    Write(text, static_cast<UINT>(std::strlen(text)));
}

// In text mode count means translated characters, so the stream may advance further than the
// result says: reading 3 from "a\r\nb" consumes 4 bytes.
UINT CStdioFile::Read(void* buffer, UINT count)
{
    if (m_pStream == nullptr)
        ThrowErrno(EBADF);
    auto* out = static_cast<char*>(buffer);
    if (!m_text) {
        size_t n = std::fread(out, 1, count, m_pStream);
        if (n < count && std::ferror(m_pStream))
            ThrowErrno(errno ? errno : EIO);
        return static_cast<UINT>(n);
    }
    UINT n = 0;
    while (n < count) {
        int c = GetChar();
        if (c == EOF)
            break;
        out[n++] = static_cast<char>(c);
    }
    return n;
}

void CStdioFile::Write(const void* buffer, UINT count)
{
    if (m_pStream == nullptr)
        ThrowErrno(EBADF);
    const auto* in = static_cast<const char*>(buffer);
    if (!m_text) {
        PutBytes(in, count);
        return;
    }
    // Writes the runs between newlines whole: "ab\ncd" goes out as "ab", "\r\n", "cd". A CR
    // already in the data is kept, so "a\r\n" is stored as "a\r\r\n" and GetChar turns it back
    // into "a\r\n".
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        if (in[i] == '\n') {
            PutBytes(in + start, i - start);
            PutBytes("\r\n", 2);
            start = i + 1;
        }
    }
    PutBytes(in + start, count - start);
}

// Offsets count bytes in the file, including the CRs that text mode hides. The C library also
// requires a seek or flush when a stream opened for both directions switches from writing to
// reading.
ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from)
{
    if (m_pStream == nullptr)
        ThrowErrno(EBADF);
    int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
    if (::fseeko(m_pStream, static_cast<off_t>(offset), whence) != 0) {
        if (errno == EINVAL)
            AfxThrowFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK, m_strFileName);
        ThrowErrno(errno);
    }
    return GetPosition();
}

ULONGLONG CStdioFile::GetLength() const
{
    if (m_pStream == nullptr)
        ThrowErrno(EBADF);
    // Bytes still in the stream buffer are unknown to fstat, so they are pushed out first.
    std::fflush(m_pStream);
    return CFile::GetLength();
}

void CStdioFile::SetLength(ULONGLONG newLength)
{
    if (m_pStream == nullptr)
        ThrowErrno(EBADF);
    // Without this, buffered data could be written after the cut and lengthen the file again.
    std::fflush(m_pStream);
    CFile::SetLength(newLength);
}

ULONGLONG CStdioFile::GetPosition() const
{
    if (m_pStream == nullptr)
        ThrowErrno(EBADF);
    // The descriptor's own position is no use here, since buffering puts it ahead while reading
    // and behind while writing.
    off_t pos = ::ftello(m_pStream);
    if (pos < 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(pos);
}

// Hands the buffer to the operating system only; it does not wait for the disk as CFile::Flush
// does.
void CStdioFile::Flush()
{
    if (m_pStream && std::fflush(m_pStream) != 0)
        ThrowErrno(errno ? errno : EIO);
}

void CStdioFile::Close()
{
    FILE* stream = m_pStream;
    m_pStream = nullptr;
    if (stream == nullptr) {
        CFile::Close();
        return;
    }
    // fclose closes the descriptor as well.
    m_hFile = hFileNull;
    ReleaseShare();
    // fclose writes out what is still buffered, so a full disk may show up only here. The object
    // already counts as closed by then.
    if (std::fclose(stream) != 0)
        ThrowErrno(errno ? errno : EIO);
}

void CStdioFile::Abort()
{
    FILE* stream = m_pStream;
    m_pStream = nullptr;
    if (stream == nullptr) {
        CFile::Abort();
        return;
    }
    m_hFile = hFileNull;
    ReleaseShare();
    // Buffered data is still written; only the outcome is ignored.
    std::fclose(stream);
}

// --- CMemFile ---------------------------------------------------------------------------

CMemFile::CMemFile(UINT growBytes) : m_nGrowBytes(growBytes == 0 ? 1024 : growBytes)
{
}

// Here a growBytes of 0 is kept and means a fixed size, while the other constructor replaces 0
// with 1024.
CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes) : m_nGrowBytes(growBytes)
{
    Attach(buffer, bufferSize, growBytes);
}

CMemFile::~CMemFile()
{
    FreeBuffer();
}

// Frees only a block this object owns. Ownership is switched back on because the next block will
// come from GrowFile.
void CMemFile::FreeBuffer()
{
    if (m_lpBuffer && m_bAutoDelete)
        std::free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = true;
}

// With growBytes 0 the buffer's bytes become the file's content; otherwise the file starts empty
// and overwrites them. The caller keeps ownership. A growable buffer must come from malloc,
// because GrowFile passes it to realloc and may move it; Detach returns the current address.
void CMemFile::Attach(BYTE* buffer, UINT bufferSize, UINT growBytes)
{
    FreeBuffer();
    m_lpBuffer = buffer;
    m_nBufferSize = buffer ? bufferSize : 0;
    m_nGrowBytes = growBytes;
    m_nFileSize = growBytes == 0 ? m_nBufferSize : 0;
    m_nPosition = 0;
    m_bAutoDelete = false;
}

BYTE* CMemFile::Detach()
{
    BYTE* buffer = m_lpBuffer;
    // Cleared first so that FreeBuffer resets the state without freeing the block, which the
    // caller now has to release with free. The length is reset too, so it must be asked for
    // beforehand.
    m_lpBuffer = nullptr;
    FreeBuffer();
    return buffer;
}

BOOL CMemFile::Open(const char*, UINT, CFileException* error)
{
    FillError(error, static_cast<LONG>(ERROR_INVALID_PARAMETER), CString());
    return FALSE;
}

// Each step adds the larger of m_nGrowBytes and half the size, so many small writes cause few
// reallocations. With 1024, growing from 0 to hold 5000 bytes goes 1024, 2048, 3072, 4608, 6912.
void CMemFile::GrowFile(size_t newLength)
{
    if (newLength <= m_nBufferSize)
        return;
    if (m_nGrowBytes == 0)
        AfxThrowMemoryException();
    size_t size = m_nBufferSize;
    while (size < newLength) {
        size_t next = size + std::max<size_t>(m_nGrowBytes, size / 2);
        // The sum did not increase, so it wrapped around; without this test the loop might not
        // end.
        if (next <= size)
            AfxThrowMemoryException();
        size = next;
    }
    // When realloc fails the old block stays valid, so m_lpBuffer is replaced only on success. The
    // added bytes are not cleared here.
    void* grown = std::realloc(m_lpBuffer, size);
    if (grown == nullptr)
        AfxThrowMemoryException();
    m_lpBuffer = static_cast<BYTE*>(grown);
    m_nBufferSize = size;
}

UINT CMemFile::Read(void* buffer, UINT count)
{
    // Seek may leave the position beyond the end; returning here also keeps the subtraction below
    // from wrapping.
    if (m_nPosition >= m_nFileSize || count == 0)
        return 0;
    size_t n = std::min<size_t>(count, m_nFileSize - m_nPosition);
    std::memcpy(buffer, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return;
    size_t endPos = m_nPosition + count;
    GrowFile(endPos);
    // With length 10, a Seek to 15 and a write of 3 bytes, bytes 10 to 14 are cleared and the
    // length becomes 18.
    if (m_nPosition > m_nFileSize)
        std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize); // a gap left by Seek reads as zeros
    std::memcpy(m_lpBuffer + m_nPosition, buffer, count);
    m_nPosition = endPos;
    m_nFileSize = std::max(m_nFileSize, endPos);
}

// A position beyond the end allocates nothing until something is written. A negative result throws
// and leaves the position as it was.
ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from)
{
    LONGLONG base = from == current ? static_cast<LONGLONG>(m_nPosition)
                                    : (from == end ? static_cast<LONGLONG>(m_nFileSize) : 0);
    LONGLONG pos = base + offset;
    if (pos < 0)
        AfxThrowFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK, m_strFileName);
    m_nPosition = static_cast<size_t>(pos);
    return static_cast<ULONGLONG>(pos);
}

void CMemFile::SetLength(ULONGLONG newLength)
{
    // Grows first, so a failure throws before the length or position changes. Shortening keeps the
    // block's capacity.
    GrowFile(static_cast<size_t>(newLength));
    if (newLength > m_nFileSize)
        std::memset(m_lpBuffer + m_nFileSize, 0, static_cast<size_t>(newLength) - m_nFileSize);
    m_nFileSize = static_cast<size_t>(newLength);
    // Cutting a file from 100 to 50 bytes with the position at 80 moves the position to 50, unlike
    // CFile::SetLength.
    m_nPosition = std::min(m_nPosition, m_nFileSize);
}

// Discards the content; a caller who wants to keep a block owned by this object must call Detach
// first.
void CMemFile::Close()
{
    FreeBuffer();
}

// Lends the caller the memory itself. Writing takes two calls: bufferWrite returns room at the
// position, the caller fills it, and bufferCommit with the number of bytes used moves the position
// and length. The pointers are good only until the block next grows or is freed.
UINT CMemFile::GetBufferPtr(UINT command, UINT count, void** bufferStart, void** bufferMax)
{
    switch (command) {
    case bufferCheck:
        return bufferDirect;
    case bufferCommit:
        m_nPosition += count;
        m_nFileSize = std::max(m_nFileSize, m_nPosition);
        return 0;
    case bufferWrite:
        GrowFile(m_nPosition + count);
        [[fallthrough]];
    case bufferRead:
    default: {
        // Writing may use the whole capacity, reading only the file's length. With length 100 and
        // position 90, a bufferRead of 20 returns 10 and moves the position to 100.
        size_t limit = command == bufferWrite ? m_nBufferSize : m_nFileSize;
        size_t available = m_nPosition < limit ? limit - m_nPosition : 0;
        size_t n = std::min<size_t>(count, available);
        if (bufferStart)
            *bufferStart = m_lpBuffer ? m_lpBuffer + m_nPosition : nullptr;
        if (bufferMax)
            *bufferMax = m_lpBuffer ? m_lpBuffer + m_nPosition + n : nullptr;
        // A read is complete at once, whereas a write waits for bufferCommit to move the position.
        if (command == bufferRead)
            m_nPosition += n;
        return static_cast<UINT>(n);
    }
    }
}

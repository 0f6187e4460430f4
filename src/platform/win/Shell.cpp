// Directory search, temporary names, disk space, folder operations, names, environment and
// the address opener.
#include "platform/win/Shell.h"

#include "platform/win/LastError.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

// Answers Win32-style file, environment and shell calls with POSIX calls and std::filesystem.
// Failed system calls are turned into Win32 codes by ErrorOfErrno and left in SetLastError or in a
// FileOperationResult. A search lives on the heap as a FindState from FindFirstFile until
// FindClose. SHFileOperation unpacks its lists for RunFileOperation, which expands wildcards
// through that same search and works through a FileOperation until the first failure or refusal.
// Web addresses and documents go to replaceable callbacks guarded by one mutex; while none is
// installed, the request is refused.
extern char** environ;

namespace fs = std::filesystem;

namespace {

FILETIME ToFileTime(const timespec& time)
{
    // 100-ns intervals between 1601-01-01 and 1970-01-01.
    constexpr ULONGLONG epochDifference = 116444736000000000ULL;
    // The unsigned arithmetic wraps, so times before 1970 come out right too: tv_sec = -1 with no
    // nanoseconds gives 116444735990000000, one second below the offset.
    const ULONGLONG value = static_cast<ULONGLONG>(time.tv_sec) * 10000000ULL +
                            static_cast<ULONGLONG>(time.tv_nsec) / 100ULL + epochDifference;
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

// Read-only reflects the owner's write bit, not whether this process may write.
// FILE_ATTRIBUTE_NORMAL stands in for "no other attribute" and is not combined with the others.
DWORD AttributesOf(const struct stat& info)
{
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(info.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// The object behind a search handle: a snapshot of the matches taken by FindFirstFile, so files
// added or removed later do not change a running search. next is the index of the entry
// FindNextFile hands out next.
struct FindState
{
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

// Also receives the values of std::error_code from std::filesystem, which are errno numbers on
// POSIX. Anything not listed, 0 included, becomes ERROR_INVALID_FUNCTION, so a new case is needed
// before callers can tell another error apart.
DWORD ErrorOfErrno(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

bool HasWildcard(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

CString CopyToCString(const std::string& text)
{
    return CString(text);
}

} // namespace

// --- Directory search -------------------------------------------------------------------

bool MatchesWildcard(const char* pattern, const char* name)
{
    // Iterative match with one backtrack point for the last '*'.
    const char* star = nullptr;
    // Where in the name to try again when the text after the last '*' fails to match. With "*.tmp"
    // and "a.b.tmp", the '.' at index 1 matches but 't' against 'b' does not, so the search
    // resumes at index 2, then at 3, where ".tmp" fits to the end.
    const char* resume = nullptr;
    while (*name) {
        const unsigned char p = static_cast<unsigned char>(*pattern);
        const unsigned char n = static_cast<unsigned char>(*name);
        // Tested before the literal comparison so that a '*' in the pattern acts as a wildcard
        // even when the name has a '*' at that place.
        if (p == '*') {
            star = pattern++;
            resume = name;
        } else if (p == '?' || (p && std::tolower(p) == std::tolower(n))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Lets the last '*' swallow one more byte. Earlier stars need no second try, since
            // whatever they could give up the last one can take over.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; what remains of the pattern may still match if it is nothing but stars,
    // each standing for no text.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// Null gives an empty path. Every backslash becomes a separator, so a file whose name really
// contains a backslash cannot be reached through this.
CString NativePath(LPCSTR path)
{
    CString native(path ? path : "");
    native.Replace('\\', '/');
    return native;
}

DWORD GetFileAttributes(LPCSTR path)
{
    // Follows symbolic links: the attributes are those of the target, and a link to nothing fails.
    // INVALID_FILE_ATTRIBUTES is the failure mark, with the reason in the last error.
    struct stat info{};
    if (!path || ::stat(NativePath(path).GetString(), &info) != 0) {
        SetLastError(ErrorOfErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(info);
}

// Reads the whole folder at once, sorts and describes the matches, and returns the first. The
// handle is owned by the caller, who must give it to FindClose. When nothing matches there is no
// handle to close.
HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATAA* data)
{
    const std::string native = NativePath(pattern).str();
    const size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    const std::string namePattern = slash == std::string::npos ? native : native.substr(slash + 1);
    if (!data || namePattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // "name.*" also matches "name" without an extension, as the system's matching does.
    const bool dotStar = namePattern.size() >= 2 && namePattern.compare(namePattern.size() - 2, 2, ".*") == 0;
    // For "*.*" this is "*", which lets "README" match although it has no dot; for "make*.*" it is
    // "make*". Without dotStar it stays empty and is not used.
    const std::string bare = dotStar ? namePattern.substr(0, namePattern.size() - 2) : std::string();

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (MatchesWildcard(namePattern.c_str(), name) || (dotStar && MatchesWildcard(bare.c_str(), name)))
            names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir gives no particular order; sorting makes results repeatable. The order is by byte,
    // so capitals come before small letters.
    std::sort(names.begin(), names.end());

    auto state = std::make_unique<FindState>();
    for (const std::string& name : names) {
        // cFileName holds MAX_PATH characters with the terminator, so a longer name could not be
        // copied whole and is left out of the results.
        if (name.size() >= MAX_PATH)
            continue;
        struct stat info{};
        const std::string full = folder == "/" ? "/" + name : folder + "/" + name;
        // stat describes a link's target. When that fails, lstat describes the link itself, so a
        // dangling link is still listed; an entry that vanished since the folder was read fails
        // both and is dropped.
        if (::stat(full.c_str(), &info) != 0 && ::lstat(full.c_str(), &info) != 0)
            continue;
        WIN32_FIND_DATAA found;
        found.dwFileAttributes = AttributesOf(info);
        // st_ctim is the time of the last status change, so this field moves when, for example,
        // the permissions of the file change.
        found.ftCreationTime = ToFileTime(info.st_ctim);
        found.ftLastAccessTime = ToFileTime(info.st_atim);
        found.ftLastWriteTime = ToFileTime(info.st_mtim);
        // Folders report size 0. Larger sizes are split in two halves: 5368709120 bytes become
        // high 1 and low 1073741824.
        const ULONGLONG size = S_ISDIR(info.st_mode) ? 0 : static_cast<ULONGLONG>(info.st_size);
        found.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        found.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
        std::memcpy(found.cFileName, name.c_str(), name.size() + 1);
        state->entries.push_back(found);
    }
    if (state->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = state->entries[0];
    // Entry 0 has just been handed out, so FindNextFile goes on with entry 1.
    state->next = 1;
    return state.release();
}

BOOL FindNextFile(HANDLE search, WIN32_FIND_DATAA* data)
{
    if (!search || search == INVALID_HANDLE_VALUE || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* state = static_cast<FindState*>(search);
    // ERROR_NO_MORE_FILES marks the normal end of a search. data is left as it was, and the handle
    // stays open until FindClose.
    if (state->next >= state->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = state->entries[state->next++];
    return TRUE;
}

BOOL FindClose(HANDLE search)
{
    // INVALID_HANDLE_VALUE is what a failed FindFirstFile returns, not a pointer to a FindState,
    // so it must not reach the delete.
    if (!search || search == INVALID_HANDLE_VALUE)
        return FALSE;
    delete static_cast<FindState*>(search);
    return TRUE;
}

// --- Temporary names -------------------------------------------------------------------------

DWORD GetTempPath(DWORD size, LPSTR buffer)
{
    std::string folder;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        folder = tmp;
    else
        folder = "/tmp";
    if (folder.back() != '/')
        folder += '/';
    // The result has two meanings: on success the length without the terminator, otherwise the
    // size needed with it, and the buffer is untouched. "/tmp/" has length 5, so a size of 5
    // returns 6 and a size of 6 returns 5. Callers tell the cases apart by comparing with the size
    // they passed.
    if (!buffer || size <= folder.size())
        return static_cast<DWORD>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

namespace {

std::string TempFolder()
{
    char buffer[MAX_PATH];
    const DWORD length = GetTempPath(sizeof(buffer), buffer);
    // A length not below the buffer size means the path did not fit and nothing was written, so
    // the fixed folder is used instead.
    return length > 0 && length < sizeof(buffer) ? std::string(buffer, length) : std::string("/tmp/");
}

/// mkstemps on "<folder>/<prefix>XXXXXX<suffix>"; returns the path, empty on failure.
std::string MakeTempFile(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::string base = folder.empty() ? TempFolder() : folder;
    if (base.back() != '/')
        base += '/';
    // mkstemps replaces the six X characters, which must stand directly before the suffix; the
    // suffix length passed below tells it where they end. It writes into its argument, hence the
    // mutable, terminated copy.
    std::string pattern = base + prefix + "XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Picks the name and creates the file in one step, so two processes cannot get the same one.
    // The file still exists, empty, after the descriptor is closed; removing it is up to the
    // caller.
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        SetLastError(ErrorOfErrno(errno));
        return std::string();
    }
    ::close(fd);
    return buffer.data();
}

} // namespace

UINT GetTempFileName(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR buffer)
{
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string path = MakeTempFile(NativePath(folder).str(), prefix ? prefix : "", ".tmp");
    // The copy below takes up to MAX_PATH bytes with the terminator, so the caller's buffer must
    // have that room. A path that is too long cannot be returned, and its file is removed rather
    // than left behind.
    if (path.empty() || path.size() >= MAX_PATH) {
        if (!path.empty())
            ::unlink(path.c_str());
        return 0;
    }
    if (unique != 0)
        ::unlink(path.c_str()); // the name only: random, so no one could have taken it ahead
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    // A nonzero result means success. unique does not become part of the name: 0 leaves the new
    // file in place and returns 1, while 7 returns 7 with a name whose file has been removed
    // again.
    return unique != 0 ? unique : 1;
}

CString MakeUniqueTempFile(LPCSTR folder, LPCSTR prefix, LPCSTR suffix)
{
    return CopyToCString(MakeTempFile(NativePath(folder).str(), prefix ? prefix : "", suffix ? suffix : ""));
}

// The folder exists on return and is accessible to its owner alone, as mkdtemp makes it. An empty
// string means failure, with the reason in the last error.
CString MakeUniqueTempFolder(LPCSTR folder, LPCSTR prefix)
{
    std::string base = folder && *folder ? NativePath(folder).str() : TempFolder();
    if (base.back() != '/')
        base += '/';
    std::string pattern = base + (prefix ? prefix : "") + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        SetLastError(ErrorOfErrno(errno));
        return CString();
    }
    return CString(buffer.data());
}

// --- Disk space ----------------------------------------------------------------------------

BOOL GetDiskFreeSpaceEx(LPCSTR path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree)
{
    struct statvfs info{};
    const CString native = NativePath(path && *path ? path : ".");
    if (::statvfs(native.GetString(), &info) != 0) {
        SetLastError(ErrorOfErrno(errno));
        return FALSE;
    }
    // The block counts are in units of f_frsize; f_bsize serves only when that is 0. With a unit
    // of 4096, 1000 available blocks give 4096000 bytes. The counts are widened to 64 bits before
    // multiplying so that large disks do not overflow.
    const ULONGLONG unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    if (freeToCaller)
        freeToCaller->QuadPart = static_cast<ULONGLONG>(info.f_bavail) * unit;
    if (total)
        total->QuadPart = static_cast<ULONGLONG>(info.f_blocks) * unit;
    // f_bfree includes blocks reserved for privileged users and f_bavail does not, so the total
    // free space can exceed what the caller may use.
    if (totalFree)
        totalFree->QuadPart = static_cast<ULONGLONG>(info.f_bfree) * unit;
    return TRUE;
}

// --- Folder operations -----------------------------------------------------------------------

namespace {

// One run of a folder operation: its flags, the owner of its message boxes and the result it
// builds up. Ask and Fail record the outcome and return false, so a step can end with "return
// Fail(...)" and the caller hands back result at once.
class FileOperation
{
public:
    FileOperation(FILEOP_FLAGS flags, HWND owner) : m_flags(flags), m_owner(owner) {}

    FileOperationResult result;

    // A refusal sets aborted as well as ERROR_CANCELLED. SHFileOperation relies on aborted to keep
    // quiet, since the user already knows why nothing more happened.
    bool Ask(const CString& question)
    {
        const int answer = ::MessageBox(m_owner, question, "Confirm", MB_YESNO | MB_ICONQUESTION);
        if (answer == IDYES)
            return true;
        result.aborted = true;
        result.code = static_cast<int>(ERROR_CANCELLED);
        return false;
    }

    bool Fail(const char* verb, const fs::path& path, const std::error_code& error)
    {
        result.code = static_cast<int>(ErrorOfErrno(error.value()));
        result.errorText.Format("Cannot %s '%s': %s", verb, path.string().c_str(), error.message().c_str());
        return false;
    }

    bool Fail(DWORD code, const CString& text)
    {
        result.code = static_cast<int>(code);
        result.errorText = text;
        return false;
    }

    bool Confirms() const { return !(m_flags & FOF_NOCONFIRMATION); }
    // FOF_NOCONFIRMMKDIR silences the question about making a folder and leaves the ones about
    // deleting and replacing, which go by Confirms.
    bool ConfirmsMkdir() const { return !(m_flags & (FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR)); }
    bool ToTrash() const { return (m_flags & FOF_ALLOWUNDO) != 0; }

    /// The sources, wildcards expanded; false (with the error set) when one is missing.
    bool Expand(const std::vector<CString>& from, std::vector<fs::path>& sources)
    {
        for (const CString& item : from) {
            const fs::path path(NativePath(item).str());
            if (HasWildcard(path.filename().string())) {
                WIN32_FIND_DATAA data;
                HANDLE search = FindFirstFile(path.string().c_str(), &data);
                // A wildcard that matches nothing adds no source and is not an error, unlike a
                // plain name that is missing.
                if (search == INVALID_HANDLE_VALUE)
                    continue;
                do {
                    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0)
                        sources.push_back(path.parent_path() / data.cFileName);
                } while (FindNextFile(search, &data));
                FindClose(search);
                continue;
            }
            std::error_code error;
            // symlink_status looks at the link and not its target, so a dangling link counts as
            // present and can be moved or deleted.
            if (!fs::exists(fs::symlink_status(path, error))) {
                CString text;
                text.Format("Cannot find '%s'.", path.string().c_str());
                return Fail(ERROR_FILE_NOT_FOUND, text);
            }
            sources.push_back(path);
        }
        return true;
    }

    bool MoveToTrash(const fs::path& path)
    {
        // The trash follows the desktop layout: the item goes to "files", and a note of its origin
        // goes to "info" under the same name plus ".trashinfo". The two names must agree, which is
        // why the loop below looks for one that is free in both folders.
        std::string dataHome;
        if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
            dataHome = xdg;
        else
            dataHome = AfxGetEnvironmentHome() + "/.local/share";
        const fs::path trash = fs::path(dataHome) / "Trash";
        std::error_code error;
        fs::create_directories(trash / "files", error);
        fs::create_directories(trash / "info", error);
        if (error)
            return Fail("move to the trash", path, error);

        // A name not used yet in the trash: "name", "name.2", "name.3" ...
        const std::string name = path.filename().string();
        std::string trashName = name;
        for (int n = 2; fs::exists(fs::symlink_status(trash / "files" / trashName, error)) ||
                        fs::exists(trash / "info" / (trashName + ".trashinfo"), error);
             ++n)
            trashName = name + "." + std::to_string(n);

        char date[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
        {
            // The inner block closes the stream, and so writes the note out, before the item is
            // moved. The path is made absolute because a relative one would not say where to
            // restore the item.
            std::ofstream info(trash / "info" / (trashName + ".trashinfo"));
            info << "[Trash Info]\nPath=" << NormalizeTrashPath(fs::absolute(path).string()) << "\nDeletionDate=" << date
                 << "\n";
        }
        return MoveItem(path, trash / "files" / trashName, "move to the trash");
    }

    /// Renames, or copies and then removes the source across file systems.
    bool MoveItem(const fs::path& source, const fs::path& target, const char* verb)
    {
        std::error_code error;
        fs::rename(source, target, error);
        if (!error)
            return true;
        // EXDEV means the target is on another file system. EEXIST and ENOTEMPTY mean a target
        // folder with contents; the copy then merges into it, replacing files of the same name and
        // keeping the others. Other errors end the move here.
        if (error.value() != EXDEV && !(error.value() == EEXIST || error.value() == ENOTEMPTY))
            return Fail(verb, source, error);
        // The source is removed only after the whole copy succeeded. A copy that fails halfway
        // leaves the source complete, and possibly a partial target.
        if (!CopyItem(source, target, verb))
            return false;
        fs::remove_all(source, error);
        return error ? Fail(verb, source, error) : true;
    }

    bool CopyItem(const fs::path& source, const fs::path& target, const char* verb)
    {
        std::error_code error;
        // Links are copied as links, so their targets are not duplicated and a link to a parent
        // folder cannot make the recursion endless.
        fs::copy(source, target,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
                 error);
        return error ? Fail(verb, source, error) : true;
    }

private:
    static std::string AfxGetEnvironmentHome()
    {
        if (const char* home = std::getenv("HOME"); home && *home)
            return home;
        const passwd* entry = getpwuid(getuid());
        return entry && entry->pw_dir ? entry->pw_dir : "/tmp";
    }

    static std::string NormalizeTrashPath(const std::string& path)
    {
        static const char hex[] = "0123456789ABCDEF";
        std::string encoded;
        // Percent-encodes byte by byte and keeps slashes: "/my file" becomes "/my%20file", the
        // space 0x20 giving the digits 2 and 0. The loop variable must be unsigned, or bytes from
        // 0x80 up would index hex with a negative number.
        for (unsigned char ch : path) {
            if (std::isalnum(ch) || std::strchr("/-._~", ch))
                encoded += static_cast<char>(ch);
            else {
                encoded += '%';
                encoded += hex[ch >> 4];
                encoded += hex[ch & 0xF];
            }
        }
        return encoded;
    }

    FILEOP_FLAGS m_flags;
    HWND m_owner;
};

bool IsInside(const fs::path& inner, const fs::path& outer)
{
    std::error_code error;
    // weakly_canonical resolves links and ".." in the part that exists and accepts a rest that
    // does not, as a copy target usually does not exist yet.
    const fs::path a = fs::weakly_canonical(inner, error);
    const fs::path b = fs::weakly_canonical(outer, error);
    auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    // True when all parts of outer begin inner, so a path counts as inside itself. Comparing parts
    // rather than text keeps "/a/bc" from counting as inside "/a/b".
    return mismatch.first == b.end();
}

} // namespace

// Checks the sources first, then handles delete and rename on their own, and gives copy and move a
// shared path that first pairs sources with targets. Items are processed in order and nothing is
// rolled back: after a failure or a refusal, those already done stay done.
FileOperationResult RunFileOperation(UINT operation, const std::vector<CString>& from, const CString& to,
                                     FILEOP_FLAGS flags, HWND owner)
{
    FileOperation op(flags, owner);
    std::vector<fs::path> sources;
    if (!op.Expand(from, sources))
        return op.result;
    if (sources.empty())
        return op.result;

    if (operation == FO_DELETE) {
        if (op.Confirms()) {
            CString question;
            const char* how = op.ToTrash() ? "move to the trash" : "permanently delete";
            if (sources.size() == 1)
                question.Format("Are you sure you want to %s '%s'?", how, sources[0].string().c_str());
            else
                question.Format("Are you sure you want to %s these %d items?", how, static_cast<int>(sources.size()));
            if (!op.Ask(question))
                return op.result;
        }
        for (const fs::path& source : sources) {
            if (op.ToTrash()) {
                if (!op.MoveToTrash(source))
                    return op.result;
                continue;
            }
            std::error_code error;
            // Removes a link itself and not what it points to. An item that has disappeared in the
            // meantime is not an error.
            fs::remove_all(source, error);
            if (error) {
                op.Fail("delete", source, error);
                return op.result;
            }
        }
        return op.result;
    }

    const fs::path destination(NativePath(to).str());
    if (destination.empty()) {
        op.Fail(ERROR_INVALID_PARAMETER, "No destination was given.");
        return op.result;
    }

    if (operation == FO_RENAME) {
        std::error_code error;
        if (sources.size() != 1) {
            // A rename on POSIX silently replaces an existing file, so the destination is tested
            // first. It is taken as the full new path, not as a folder to move into.
            op.Fail(ERROR_INVALID_PARAMETER, "Only one item can be renamed at a time.");
        } else if (fs::exists(fs::symlink_status(destination, error))) {
            CString text;
            text.Format("Cannot rename '%s': '%s' already exists.", sources[0].string().c_str(),
                        destination.string().c_str());
            op.Fail(ERROR_ALREADY_EXISTS, text);
        } else {
            fs::rename(sources[0], destination, error);
            if (error)
                op.Fail("rename", sources[0], error);
        }
        return op.result;
    }

    if (operation != FO_COPY && operation != FO_MOVE) {
        op.Fail(ERROR_INVALID_PARAMETER, "Unknown file operation.");
        return op.result;
    }
    const bool move = operation == FO_MOVE;
    const char* verb = move ? "move" : "copy";
    std::error_code error;
    const bool destinationIsFolder = fs::is_directory(destination, error);

    // One source onto a path that does not exist becomes that path; otherwise the sources
    // go into the destination folder.
    std::vector<std::pair<fs::path, fs::path>> pairs;
    // Copying "a.txt" to a missing "out/b.txt" makes "out" and writes "b.txt" in it; with an
    // existing folder "out" as destination the target is "out/a.txt". A parent that cannot be made
    // shows up as the failure of the copy or move below.
    if (sources.size() == 1 && !fs::exists(fs::symlink_status(destination, error))) {
        fs::create_directories(destination.parent_path(), error);
        pairs.emplace_back(sources[0], destination);
    } else {
        if (!destinationIsFolder) {
            // Reached with a single source too: copying one file onto an existing file is refused
            // here, not treated as a replacement.
            if (fs::exists(destination, error)) {
                CString text;
                text.Format("Cannot %s into '%s': it is not a folder.", verb, destination.string().c_str());
                op.Fail(ERROR_PATH_NOT_FOUND, text);
                return op.result;
            }
            if (op.ConfirmsMkdir()) {
                CString question;
                question.Format("The folder '%s' does not exist. Do you want to create it?",
                                destination.string().c_str());
                if (!op.Ask(question))
                    return op.result;
            }
            fs::create_directories(destination, error);
            if (error) {
                op.Fail("create", destination, error);
                return op.result;
            }
        }
        for (const fs::path& source : sources)
            pairs.emplace_back(source, destination / source.filename());
    }

    for (const auto& [source, target] : pairs) {
        // Copying "a" into "a/b" would keep finding its own output, and moving it there is
        // impossible. Copying a folder onto itself is caught as well, since IsInside accepts equal
        // paths.
        if (fs::is_directory(source, error) && IsInside(target, source)) {
            CString text;
            text.Format("Cannot %s '%s': the destination folder is inside the source folder.", verb,
                        source.string().c_str());
            op.Fail(ERROR_INVALID_PARAMETER, text);
            return op.result;
        }
        // Asked for each target that exists. A "No" ends the whole operation, not just this item.
        if (fs::exists(fs::symlink_status(target, error)) && op.Confirms()) {
            CString question;
            question.Format("'%s' already exists. Do you want to replace it?", target.string().c_str());
            if (!op.Ask(question))
                return op.result;
        }
        const bool ok = move ? op.MoveItem(source, target, verb) : op.CopyItem(source, target, verb);
        if (!ok)
            return op.result;
    }
    return op.result;
}

int SHFileOperation(SHFILEOPSTRUCTA* operation)
{
    if (!operation)
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    // The lists are strings laid end to end and closed by an empty one: "a\0b\0\0" yields "a" and
    // "b". A list without that second terminator would be read past its end. Null gives an empty
    // list.
    const auto readList = [](LPCSTR list) {
        std::vector<CString> items;
        for (LPCSTR item = list; item && *item; item += std::strlen(item) + 1)
            items.emplace_back(item);
        return items;
    };
    const std::vector<CString> from = readList(operation->pFrom);
    const std::vector<CString> to = readList(operation->pTo);
    const FileOperationResult result =
        RunFileOperation(operation->wFunc, from, to.empty() ? CString() : to.front(), operation->fFlags, operation->hwnd);
    operation->fAnyOperationsAborted = result.aborted ? TRUE : FALSE;
    if (result.code != 0 && !result.aborted && !(operation->fFlags & FOF_NOERRORUI)) {
        static const char* const captions[] = {"Error", "Error Moving File or Folder", "Error Copying File or Folder",
                                               "Error Deleting File or Folder", "Error Renaming File or Folder"};
        // The captions are in the order of the FO_ values, move to rename being 1 to 4. The bound
        // keeps an unknown operation from indexing past the table.
        const char* caption = operation->wFunc <= FO_RENAME ? captions[operation->wFunc] : captions[0];
        ::MessageBox(operation->hwnd, result.errorText, caption, MB_OK | MB_ICONERROR);
    }
    return result.code;
}

// --- User, machine, environment ----------------------------------------------------------

namespace {

// On entry *size is the room in the buffer, on return the length used or needed. "anna" with *size
// 4 fails and sets 5; with 5 it succeeds and sets 5 if countNul, else 4. GetUserName counts the
// terminator and GetComputerName does not, as in Win32.
BOOL CopyName(const std::string& name, LPSTR buffer, DWORD* size, bool countNul)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!buffer || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size() + (countNul ? 1 : 0));
    return TRUE;
}

} // namespace

CString AfxGetUserName()
{
    // The effective user's entry in the user database comes first; the environment, which can be
    // changed freely, is asked only when that gives no name.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return CString(entry->pw_name);
    for (const char* variable : {"USER", "LOGNAME"})
        if (const char* value = std::getenv(variable); value && *value)
            return CString(value);
    return CString();
}

CString AfxGetComputerName()
{
    // gethostname may leave a truncated name unterminated. The zeroed array and the one byte held
    // back guarantee an end.
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return CString();
    return CString(name);
}

BOOL GetUserName(LPSTR buffer, DWORD* size)
{
    return CopyName(AfxGetUserName().str(), buffer, size, true);
}

BOOL GetComputerName(LPSTR buffer, DWORD* size)
{
    return CopyName(AfxGetComputerName().str(), buffer, size, false);
}

namespace {
// Held by the functions below while they read or change the environment. setenv and unsetenv can
// invalidate the pointer getenv returned, so a value has to be copied out before the lock is
// released.
std::mutex g_environmentMutex;
}

DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size)
{
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // Returns the length, or the size needed with the terminator when the buffer is too small. A
    // variable set to an empty text also returns 0 if it fits, without ERROR_ENVVAR_NOT_FOUND
    // being set; AfxGetEnvironmentVariable tells the two cases apart by its result.
    const size_t length = std::strlen(value);
    if (!buffer || size <= length)
        return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
}

BOOL SetEnvironmentVariable(LPCSTR name, LPCSTR value)
{
    if (!name || !*name || std::strchr(name, '=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    // A null value removes the variable, while an empty one keeps it set to nothing. Removing one
    // that does not exist succeeds.
    const int result = value ? ::setenv(name, value, 1) : ::unsetenv(name);
    return result == 0 ? TRUE : FALSE;
}

bool AfxGetEnvironmentVariable(LPCSTR name, CString& value)
{
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    const char* text = name ? std::getenv(name) : nullptr;
    if (!text)
        return false;
    value = text;
    return true;
}

// --- Opening addresses ---------------------------------------------------------------------

namespace {

std::mutex g_openerMutex;
// A static inside the function is built on first use, so an opener can be installed even during
// the initialization of other globals. Callers must hold g_openerMutex while they use the
// reference.
AddressOpener& Opener()
{
    static AddressOpener opener;
    return opener;
}

} // namespace

void AfxSetAddressOpener(AddressOpener opener)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    Opener() = std::move(opener);
}

static AddressOpener& DocumentOpener()
{
    static AddressOpener opener;
    return opener;
}

void AfxSetDocumentOpener(AddressOpener opener)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    DocumentOpener() = std::move(opener);
}

AddressOpener AfxDesktopDocumentOpener()
{
    return AfxDesktopAddressOpener();
}

HINSTANCE ShellOpenDocument(HWND, LPCSTR path, int)
{
    const auto result = [](INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); };
    std::error_code error;
    // Only regular files pass; folders and missing paths report SE_ERR_FNF. The path is used as
    // given, without NativePath, so backslashes are not separators here.
    if (!path || !*path || !std::filesystem::is_regular_file(path, error))
        return result(SE_ERR_FNF);
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    AddressOpener opener;
    {
        // The opener is copied under the lock and called after it is released, so it may take its
        // time or install another opener without a deadlock.
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = DocumentOpener();
    }
    if (!opener)
        return result(SE_ERR_ACCESSDENIED);
    // By the ShellExecute convention a value above 32 means success and the smaller ones are error
    // codes, so callers should compare with 32 and not with 42.
    return opener(CString(absolute.string().c_str())) ? result(42) : result(SE_ERR_FNF);
}

AddressOpener AfxDesktopAddressOpener()
{
    return [](const CString& address) {
        std::string program = "xdg-open";
        std::string argument = address.str();
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t child = 0;
        // The address is passed as one argument with no shell in between, so its characters have
        // no special meaning. True tells that the program was started, not that it could open the
        // address.
        if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0)
            return false;
        // Somebody has to wait for the child or it stays behind as a zombie when it ends. The
        // detached thread does so without holding up the caller; it captures the process id by
        // value because this function returns first.
        std::thread([child] {
            int status = 0;
            ::waitpid(child, &status, 0);
        }).detach();
        return true;
    };
}

// Trims the text, accepts http and https alone, checks the host and percent-encodes the rest. An
// empty result means the address was not accepted.
CString NormalizeWebAddress(LPCSTR address)
{
    std::string text(address ? address : "");
    const auto notSpace = [](unsigned char ch) { return !std::isspace(ch); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());

    std::string scheme;
    for (const char* candidate : {"https://", "http://"}) {
        const size_t length = std::strlen(candidate);
        if (text.size() >= length && CString(text.substr(0, length).c_str()).CompareNoCase(candidate) == 0) {
            scheme = candidate;
            break;
        }
    }
    if (scheme.empty())
        return CString();
    const std::string rest = text.substr(scheme.size());
    // Without any of these characters the whole rest is the host. It may include a port, and must
    // not be empty or contain the characters listed below, which are refused here but encoded when
    // they come later.
    const size_t hostEnd = rest.find_first_of("/?#");
    const std::string host = rest.substr(0, hostEnd);
    if (host.empty() || host.find_first_of(" \t\r\n\\\"<>`{}|^") != std::string::npos)
        return CString();

    static const char hex[] = "0123456789ABCDEF";
    std::string encoded = scheme;
    for (size_t i = 0; i < rest.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(rest[i]);
        const bool keep = std::isalnum(ch) || std::strchr("-._~:/?#[]@!$&'()*+,;=", ch);
        // An existing escape is kept so that it is not encoded twice: "%20" stays, while the '%'
        // of "%zz" becomes "%25".
        const bool escape = ch == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
                            std::isxdigit(static_cast<unsigned char>(rest[i + 2]));
        // strchr also finds the terminator of its list, so a zero byte would count as kept without
        // the extra test.
        if ((keep && ch != 0) || escape) {
            encoded += static_cast<char>(ch);
        } else {
            encoded += '%';
            encoded += hex[ch >> 4];
            encoded += hex[ch & 0xF];
        }
    }
    return CString(encoded);
}

HINSTANCE ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int)
{
    const auto result = [](INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); };
    // A null or empty verb means "open"; other verbs are not supported. A file path gets the same
    // SE_ERR_NOASSOC just below, since only web addresses are accepted; documents go through
    // ShellOpenDocument.
    if (verb && *verb && CString(verb).CompareNoCase("open") != 0)
        return result(SE_ERR_NOASSOC);
    const CString address = NormalizeWebAddress(file);
    if (address.IsEmpty())
        return result(SE_ERR_NOASSOC);
    AddressOpener opener;
    {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = Opener();
    }
    if (!opener)
        return result(SE_ERR_ACCESSDENIED);
    return opener(address) ? result(42) : result(SE_ERR_FNF);
}

// Files and the shell: directory search, temporary names, free space, folder operations,
// user and machine names, environment variables and the address opener.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <vector>

// --- File attributes and directory search ------------------------------------------

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;

/// One entry that a directory search found.
struct WIN32_FIND_DATAA
{
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    DWORD dwReserved0 = 0;
    DWORD dwReserved1 = 0;
    CHAR cFileName[MAX_PATH] = {};
    CHAR cAlternateFileName[14] = {};
};
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;

/// Starts a search of the folder named in pattern for names matching its last part, with
/// '*' and '?' wildcards compared ignoring case ("*.*" matches every name, "." and ".."
/// included, as the system does). Backslashes count as separators. Entries come in name
/// order. INVALID_HANDLE_VALUE when nothing matches (last error ERROR_FILE_NOT_FOUND) or the
/// folder cannot be read (ERROR_PATH_NOT_FOUND).
HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATAA* data);
/// The next entry; FALSE at the end (last error ERROR_NO_MORE_FILES).
BOOL FindNextFile(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);
inline HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) { return FindFirstFile(pattern, data); }
inline BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) { return FindNextFile(search, data); }

/// Whether name matches a pattern of '*' and '?' wildcards, ignoring ASCII case.
bool MatchesWildcard(const char* pattern, const char* name);
/// The attributes of a file or folder; INVALID_FILE_ATTRIBUTES when it does not exist.
/// A file without the owner's write bit is read-only.
DWORD GetFileAttributes(LPCSTR path);
inline DWORD GetFileAttributesA(LPCSTR path) { return GetFileAttributes(path); }
/// A path with backslashes turned into the native separator.
CString NativePath(LPCSTR path);

// --- Temporary names -----------------------------------------------------------------

/// The temporary folder ($TMPDIR, else /tmp) with a trailing separator. Returns the length;
/// when size is too small, the size needed (with the NUL) and nothing copied.
DWORD GetTempPath(DWORD size, LPSTR buffer);
inline DWORD GetTempPathA(DWORD size, LPSTR buffer) { return GetTempPath(size, buffer); }
/// A temporary file name "<folder>/<prefix>XXXXXX.tmp" whose random part no one can predict.
/// unique 0: the empty file is made (mode 0600) so the name is taken; otherwise the name is
/// one that did not exist when checked and no file is made. The buffer holds MAX_PATH
/// characters. Returns non-zero on success, 0 on failure.
UINT GetTempFileName(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR buffer);
inline UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR buffer)
{
    return GetTempFileName(folder, prefix, unique, buffer);
}
/// Makes an empty file (mode 0600) with a fresh unpredictable name in folder (empty: the
/// temporary folder); returns its path, empty on failure.
CString MakeUniqueTempFile(LPCSTR folder, LPCSTR prefix, LPCSTR suffix = "");
/// Makes a folder (mode 0700) with a fresh unpredictable name; returns its path, empty on
/// failure.
CString MakeUniqueTempFolder(LPCSTR folder, LPCSTR prefix);

// --- Disk space --------------------------------------------------------------------------

struct ULARGE_INTEGER
{
    ULONGLONG QuadPart = 0;
};

/// Free bytes for the caller, total bytes and free bytes of the file system holding path.
/// Any out pointer may be null. FALSE when the path cannot be examined.
BOOL GetDiskFreeSpaceEx(LPCSTR path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                        ULARGE_INTEGER* totalFree);
inline BOOL GetDiskFreeSpaceExA(LPCSTR p, ULARGE_INTEGER* a, ULARGE_INTEGER* b, ULARGE_INTEGER* c)
{
    return GetDiskFreeSpaceEx(p, a, b, c);
}

// --- Folder operations ---------------------------------------------------------------------

inline constexpr UINT FO_MOVE = 0x0001;
inline constexpr UINT FO_COPY = 0x0002;
inline constexpr UINT FO_DELETE = 0x0003;
inline constexpr UINT FO_RENAME = 0x0004;
typedef WORD FILEOP_FLAGS;
inline constexpr FILEOP_FLAGS FOF_MULTIDESTFILES = 0x0001;
inline constexpr FILEOP_FLAGS FOF_SILENT = 0x0004;
inline constexpr FILEOP_FLAGS FOF_RENAMEONCOLLISION = 0x0008;
inline constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x0010;
inline constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;
inline constexpr FILEOP_FLAGS FOF_FILESONLY = 0x0080;
inline constexpr FILEOP_FLAGS FOF_SIMPLEPROGRESS = 0x0100;
inline constexpr FILEOP_FLAGS FOF_NOCONFIRMMKDIR = 0x0200;
inline constexpr FILEOP_FLAGS FOF_NOERRORUI = 0x0400;

struct SHFILEOPSTRUCTA
{
    HWND hwnd = nullptr;
    UINT wFunc = 0;
    LPCSTR pFrom = nullptr; // paths, each NUL-ended, the list ended by a second NUL
    LPCSTR pTo = nullptr;   // the same form; one destination
    FILEOP_FLAGS fFlags = 0;
    BOOL fAnyOperationsAborted = FALSE;
    LPVOID hNameMappings = nullptr;
    LPCSTR lpszProgressTitle = nullptr;
};
typedef SHFILEOPSTRUCTA SHFILEOPSTRUCT;

/// What a folder operation did.
struct FileOperationResult
{
    /// 0 on success, else an error code (ERROR_CANCELLED when the user said no).
    int code = 0;
    /// The reason, naming the path, when it failed.
    CString errorText;
    /// The user declined a question.
    bool aborted = false;
};

/// Deletes, moves, copies or renames files and folders (folders with their contents).
/// Moving or copying several sources, or one source onto an existing folder, puts them into
/// the destination folder (made when missing); one source onto a path that does not exist
/// becomes that path. Deleting with FOF_ALLOWUNDO moves the items to the user's trash folder
/// instead. Questions (delete?, replace?, make the folder?) go to the user-interface service
/// unless the flags suppress them; no error is shown: the text is returned.
FileOperationResult RunFileOperation(UINT operation, const std::vector<CString>& from, const CString& to,
                                     FILEOP_FLAGS flags, HWND owner = nullptr);
/// The operation in the system's form: lists ended by two NULs. Returns 0 on success; on
/// failure shows the error text in a message box unless FOF_NOERRORUI or FOF_SILENT is set.
int SHFileOperation(SHFILEOPSTRUCTA* operation);
inline int SHFileOperationA(SHFILEOPSTRUCTA* operation) { return SHFileOperation(operation); }

// --- User, machine, environment ------------------------------------------------------------

/// The login name of the user. *size holds the buffer size in, the characters written with
/// the NUL out; FALSE with ERROR_INSUFFICIENT_BUFFER and the size needed when too small.
BOOL GetUserName(LPSTR buffer, DWORD* size);
inline BOOL GetUserNameA(LPSTR buffer, DWORD* size) { return GetUserName(buffer, size); }
/// The machine's host name; *size as for GetUserName, but the NUL is not counted out.
BOOL GetComputerName(LPSTR buffer, DWORD* size);
inline BOOL GetComputerNameA(LPSTR buffer, DWORD* size) { return GetComputerName(buffer, size); }
CString AfxGetUserName();
CString AfxGetComputerName();

/// The value of an environment variable: its length when it fits (with the NUL), else the
/// size needed; 0 when unset (last error ERROR_ENVVAR_NOT_FOUND).
DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size);
inline DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    return GetEnvironmentVariable(name, buffer, size);
}
/// Sets a variable for this process; a null value removes it.
BOOL SetEnvironmentVariable(LPCSTR name, LPCSTR value);
/// Whether the variable is set; value receives it.
bool AfxGetEnvironmentVariable(LPCSTR name, CString& value);

// --- Opening addresses -----------------------------------------------------------------------

inline constexpr INT_PTR SE_ERR_FNF = 2;
inline constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;

/// Opens an address for the user; true when it was handed on.
using AddressOpener = std::function<bool(const CString& address)>;
/// Enables the opener of addresses (null: disabled, as at start-up). Only a host that shows
/// a browser should enable it.
void AfxSetAddressOpener(AddressOpener opener);
/// An opener that starts the desktop's "xdg-open" with the address as its one argument (no
/// shell is involved).
AddressOpener AfxDesktopAddressOpener();
/// The http or https address in a safe form: characters outside the URL set are
/// percent-encoded, existing %XX escapes kept. Empty when the text is not an http or https
/// address with a host.
CString NormalizeWebAddress(LPCSTR address);
/// Opens an address with the verb "open" (or none): only http and https addresses, and only
/// when an opener is enabled. Returns a value above 32 on success, else SE_ERR_ACCESSDENIED
/// (no opener), SE_ERR_NOASSOC (not a web address) or SE_ERR_FNF (the opener failed).
HINSTANCE ShellExecute(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int showCommand);
/// Opens a local file for the user in the desktop's viewer for it. The path goes to the viewer
/// as one argument; no command line is built. Returns a value above 32 on success, else
/// SE_ERR_FNF (no such file, or the viewer failed) or SE_ERR_ACCESSDENIED (no opener enabled).
HINSTANCE ShellOpenDocument(HWND hwnd, LPCSTR path, int showCommand);
/// Enables the opener of local files (null: disabled, as at start-up). It receives the
/// file's absolute path.
void AfxSetDocumentOpener(AddressOpener opener);
/// An opener that starts "xdg-open" with the path as its one argument (no shell is involved).
AddressOpener AfxDesktopDocumentOpener();
inline HINSTANCE ShellExecuteA(HWND h, LPCSTR v, LPCSTR f, LPCSTR p, LPCSTR d, int s)
{
    return ShellExecute(h, v, f, p, d, s);
}

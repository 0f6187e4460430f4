/*
 * Gives the MFC-style exception classes their message texts, turns system error codes into file
 * exceptions, and throws and reports them. An errno value goes through ErrnoToOsError to a Win32
 * code and then through OsErrorToException to a cause; the exception is created with both the
 * cause and the Win32 code. GetErrorMessage later turns the cause into a sentence about the file.
 * ReportError shows that sentence through a replaceable hook, or a message box when no hook is
 * set. Exceptions are thrown as heap pointers, so a handler finishes by calling Delete.
 */
#include "platform/mfc/Exception.h"

#include "platform/win/UIService.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)

namespace {

// Win32 codes that WinTypes.h does not carry.
constexpr LONG kErrorInvalidDrive = 15;
constexpr LONG kErrorCurrentDirectory = 16;
constexpr LONG kErrorNotSameDevice = 17;
constexpr LONG kErrorSeek = 25;
constexpr LONG kErrorReadFault = 30;
constexpr LONG kErrorWriteFault = 29;
constexpr LONG kErrorDirectory = 267;
constexpr LONG kErrorNotSupported = 50;
constexpr LONG kErrorBadNetpath = 53;
constexpr LONG kErrorNoMoreFiles = 18;

int DefaultReport(const CString& text, UINT type)
{
    // Shown like every other message: through the user-interface service.
    return AfxMessageBox(text, type);
}

// Null means that DefaultReport is used. Atomic, so one thread can replace the hook while another
// reports.
std::atomic<ExceptionReportHook> g_reportHook{nullptr};

BOOL CopyMessage(const CString& text, char* buffer, UINT maxChars, UINT* helpContext)
{
    if (helpContext)
        *helpContext = 0;
    if (buffer == nullptr || maxChars == 0)
        return FALSE;
    // One character is kept for the terminator: with maxChars 4, "Out of memory." is cut to "Out".
    // A cut text still returns TRUE, so callers cannot tell from the result that it was shortened.
    size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), maxChars - 1);
    std::memcpy(buffer, text.GetString(), n);
    buffer[n] = '\0';
    return TRUE;
}

// The file's name for a message, or a neutral phrase when it is not known.
CString Subject(const CString& fileName)
{
    return fileName.IsEmpty() ? CString("the file") : CString("'") + fileName + "'";
}

} // namespace

// --- CException -----------------------------------------------------------------------

BOOL CException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (buffer && maxChars > 0)
        buffer[0] = '\0';
    return FALSE;
}

CString CException::GetErrorMessage() const
{
    char buffer[1024];
    // The three-argument form is virtual, so this picks up the derived class's message. Anything
    // over 1023 characters is cut.
    if (!GetErrorMessage(buffer, sizeof buffer, nullptr))
        return CString();
    return CString(buffer);
}

int CException::ReportError(UINT type, UINT messageId)
{
    CString text = GetErrorMessage();
    if (text.IsEmpty()) {
        // Falls back in order: the exception's own message, the string resource messageId, then
        // this fixed sentence. An id of 0 skips the resource lookup.
        if (messageId == 0 || !text.LoadString(messageId))
            text = "An unsupported operation was attempted.";
    }
    // Loaded once, so the test and the call below use the same hook even if it is replaced in
    // between.
    ExceptionReportHook hook = g_reportHook.load();
    return (hook ? hook : DefaultReport)(text, type);
}

void CException::Delete()
{
    // Only an object made with new may reach the delete; a false m_bAutoDelete leaves the object
    // to another owner. After the delete the exception must not be used again.
    if (m_bAutoDelete)
        delete this;
}

void AfxSetExceptionReportHook(ExceptionReportHook hook)
{
    g_reportHook.store(hook);
}

// --- CFileException -------------------------------------------------------------------

BOOL CFileException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    const CString file = Subject(m_strFileName);
    CString text;
    // The cause picks the sentence: accessDenied with the file name a.txt gives "Access to 'a.txt'
    // was denied." Causes without a case of their own take the default.
    switch (m_cause) {
    case none: text = "No error occurred."; break;
    case fileNotFound: text.Format("%s was not found.", file); break;
    case badPath: text.Format("All or part of the path of %s is not valid.", file); break;
    case tooManyOpenFiles: text.Format("%s could not be opened because too many files are open.", file); break;
    case accessDenied: text.Format("Access to %s was denied.", file); break;
    case invalidFile: text.Format("An invalid file handle was used with %s.", file); break;
    case removeCurrentDir: text.Format("%s is the current folder and cannot be removed.", file); break;
    case directoryFull: text.Format("There is no more room in the folder of %s.", file); break;
    case badSeek: text.Format("A seek in %s failed.", file); break;
    case hardIO: text.Format("A hardware error occurred while accessing %s.", file); break;
    case sharingViolation: text.Format("A sharing violation occurred while accessing %s: another program has it open.", file); break;
    case lockViolation: text.Format("A locking violation occurred while accessing %s.", file); break;
    case diskFull: text.Format("The disk is full while accessing %s.", file); break;
    case endOfFile: text.Format("An attempt was made to read past the end of %s.", file); break;
    default: text.Format("An unexpected error occurred while accessing %s.", file); break;
    }
    return CopyMessage(text, buffer, maxChars, helpContext);
}

// Many Win32 codes share one cause, so the mapping cannot be reversed; ThrowOsError therefore
// passes the original code along with the cause.
int CFileException::OsErrorToException(LONG osError)
{
    switch (osError) {
    case static_cast<LONG>(ERROR_SUCCESS): return none;
    case static_cast<LONG>(ERROR_FILE_NOT_FOUND): return fileNotFound;
    case static_cast<LONG>(ERROR_PATH_NOT_FOUND):
    case static_cast<LONG>(ERROR_INVALID_NAME):
    case static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE):
    case kErrorInvalidDrive:
    case kErrorBadNetpath:
    case kErrorNotSameDevice:
    case kErrorDirectory:
        return badPath;
    case static_cast<LONG>(ERROR_TOO_MANY_OPEN_FILES): return tooManyOpenFiles;
    // Existing targets and non-empty folders are grouped with denied access, so the message alone
    // does not tell them apart, but the Win32 code does.
    case static_cast<LONG>(ERROR_ACCESS_DENIED):
    case static_cast<LONG>(ERROR_WRITE_PROTECT):
    case static_cast<LONG>(ERROR_FILE_EXISTS):
    case static_cast<LONG>(ERROR_ALREADY_EXISTS):
    case static_cast<LONG>(ERROR_DIR_NOT_EMPTY):
        return accessDenied;
    case static_cast<LONG>(ERROR_INVALID_HANDLE): return invalidFile;
    case kErrorCurrentDirectory: return removeCurrentDir;
    case kErrorNoMoreFiles: return directoryFull;
    case kErrorSeek:
    case static_cast<LONG>(ERROR_NEGATIVE_SEEK):
        return badSeek;
    case kErrorReadFault:
    case kErrorWriteFault:
        return hardIO;
    case static_cast<LONG>(ERROR_SHARING_VIOLATION): return sharingViolation;
    case static_cast<LONG>(ERROR_LOCK_VIOLATION): return lockViolation;
    case static_cast<LONG>(ERROR_HANDLE_DISK_FULL):
    case static_cast<LONG>(ERROR_DISK_FULL):
        return diskFull;
    case static_cast<LONG>(ERROR_HANDLE_EOF): return endOfFile;
    // Takes the codes without a case, such as ERROR_INVALID_PARAMETER and ERROR_NOT_ENOUGH_MEMORY,
    // both of which ErrnoToOsError can return.
    default: return genericException;
    }
}

// Going through Win32 codes lets errno failures share the classification above: ENOSPC becomes
// ERROR_DISK_FULL and then diskFull. Only 0 maps to ERROR_SUCCESS, and ThrowErrno depends on that,
// because ThrowOsError would silently drop a nonzero errno that was mapped to success.
LONG CFileException::ErrnoToOsError(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    // Windows refuses to open a folder as a file with access denied, so EISDIR joins the
    // permission errors.
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // errno does not say whether a read or a write failed; both fault codes end as hardIO.
    case EIO: return kErrorReadFault;
    case ESPIPE: return kErrorSeek;
    case EXDEV: return kErrorNotSameDevice;
    case EBUSY: return kErrorCurrentDirectory;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case ENOTSUP: return kErrorNotSupported;
    default: return ERROR_INVALID_PARAMETER;
    }
}

void CFileException::ThrowOsError(LONG osError, const char* fileName)
{
    // A zero code returns normally, so the call can follow an operation without a test of its own.
    if (osError != 0)
        AfxThrowFileException(OsErrorToException(osError), osError, fileName);
}

void CFileException::ThrowErrno(int error, const char* fileName)
{
    if (error != 0)
        ThrowOsError(ErrnoToOsError(error), fileName);
}

// --- CArchiveException ----------------------------------------------------------------

BOOL CArchiveException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    const CString file = Subject(m_strFileName);
    CString text;
    // These are CArchiveException's own enumerators. Names such as endOfFile also exist in
    // CFileException but belong to a separate set, so causes must not be passed between the two
    // classes.
    switch (m_cause) {
    case none: text = "No error occurred."; break;
    case readOnly: text.Format("An attempt was made to write to %s while reading it.", file); break;
    case endOfFile: text.Format("Unexpected end of %s: the file is truncated or damaged.", file); break;
    case writeOnly: text.Format("An attempt was made to read from %s while writing it.", file); break;
    case badIndex: text.Format("%s has an invalid format: an object reference is out of range.", file); break;
    case badClass: text.Format("%s holds an object of an unexpected or unknown class.", file); break;
    case badSchema: text.Format("%s holds an object of an incompatible version.", file); break;
    default: text.Format("An unexpected error occurred while reading or writing %s.", file); break;
    }
    return CopyMessage(text, buffer, maxChars, helpContext);
}

// --- Others ---------------------------------------------------------------------------

BOOL CMemoryException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    return CopyMessage("Out of memory.", buffer, maxChars, helpContext);
}

BOOL CInvalidArgException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    return CopyMessage("An invalid argument was encountered.", buffer, maxChars, helpContext);
}

BOOL CNotSupportedException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    return CopyMessage("An unsupported operation was attempted.", buffer, maxChars, helpContext);
}

void AfxThrowArchiveException(int cause, const char* archiveName)
{
    // Thrown as a pointer to a heap object: a handler has to catch CArchiveException* or a base
    // class pointer, since a catch by reference to the class does not match.
    throw new CArchiveException(cause, archiveName);
}

void AfxThrowFileException(int cause, LONG osError, const char* fileName)
{
    throw new CFileException(cause, osError, fileName);
}

void AfxThrowMemoryException()
{
    throw new CMemoryException;
}

void AfxThrowInvalidArgException()
{
    throw new CInvalidArgException;
}

void AfxThrowNotSupportedException()
{
    throw new CNotSupportedException;
}

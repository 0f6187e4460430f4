// The exception family: thrown as pointers (`throw new CFileException(...)`), caught as
// `CException*` and released with Delete().
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

/// Base of the platform's exceptions.
class CException : public CObject
{
    DECLARE_DYNAMIC(CException)
public:
    /// autoDelete: Delete() frees the object (TRUE for exceptions made with new).
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    ~CException() override = default;

    /// Copies the message text (truncated to maxChars - 1 characters) into buffer.
    /// helpContext, when not null, receives 0. FALSE when there is no text.
    virtual BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const;
    /// The message text, or an empty string when there is none.
    CString GetErrorMessage() const;
    /// Shows the message through the report hook (stderr by default); when the exception
    /// has no text, the string-table text messageId is shown instead. Returns the hook's answer.
    virtual int ReportError(UINT type = 0, UINT messageId = 0);
    /// Frees an exception made with new; a no-op for one made on the stack.
    void Delete();

    BOOL m_bAutoDelete;
};

/// Shows an exception's text; type is the message-box style. Returns the pressed button's id.
using ExceptionReportHook = int (*)(const CString& text, UINT type);
/// Installs the hook ReportError uses (the user-interface service does); null restores the
/// default, which writes the text to stderr and answers 1 (OK).
void AfxSetExceptionReportHook(ExceptionReportHook hook);

/// A failure of a file operation, with the cause, the operating system's error code
/// (Win32 numbering) and the file's name.
class CFileException : public CException
{
    DECLARE_DYNAMIC(CFileException)
public:
    enum
    {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG osError = -1, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;

    /// The cause for a Win32 error code.
    static int OsErrorToException(LONG osError);
    /// The Win32 error code for a C library errno value.
    static LONG ErrnoToOsError(int error);
    /// The cause for a C library errno value.
    static int ErrnoToException(int error) { return OsErrorToException(ErrnoToOsError(error)); }
    /// Throws a CFileException for a Win32 error code (nothing when it is 0).
    static void ThrowOsError(LONG osError, const char* fileName = nullptr);
    /// Throws a CFileException for an errno value (nothing when it is 0).
    static void ThrowErrno(int error, const char* fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

/// A failure while reading or writing an archive.
class CArchiveException : public CException
{
    DECLARE_DYNAMIC(CArchiveException)
public:
    enum
    {
        none,
        genericException,
        readOnly,
        endOfFile,
        writeOnly,
        badIndex,
        badClass,
        badSchema
    };

    explicit CArchiveException(int cause = none, const char* archiveName = nullptr)
        : m_cause(cause), m_strFileName(archiveName) {}

    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;

    int m_cause;
    CString m_strFileName;
};

/// Memory could not be allocated.
class CMemoryException : public CException
{
    DECLARE_DYNAMIC(CMemoryException)
public:
    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;
};

/// An argument was not valid.
class CInvalidArgException : public CException
{
    DECLARE_DYNAMIC(CInvalidArgException)
public:
    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;
};

/// An operation is not supported.
class CNotSupportedException : public CException
{
    DECLARE_DYNAMIC(CNotSupportedException)
public:
    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;
};

[[noreturn]] void AfxThrowArchiveException(int cause, const char* archiveName = nullptr);
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, const char* fileName = nullptr);
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowNotSupportedException();

// The per-thread last error.
#include "platform/win/LastError.h"

#include <cstdio>

namespace {
// Each thread has its own copy, starting at 0, so a failure on one thread cannot overwrite the
// code another is about to read.
thread_local DWORD t_lastError = 0;
}

// Reading leaves the code in place; it stays until this thread's next SetLastError.
DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

// Known codes return string literals, which stay valid for the whole run. The fallback returns a
// buffer that this thread's next unknown code overwrites, so copy that text if it must outlast
// another call.
const char* GetSystemErrorText(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_WRITE_PROTECT: return "The media is write protected.";
    case ERROR_SHARING_VIOLATION:
        return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
        return "The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    default: break;
    }
    // The longest result, "Unknown error 4294967295.", takes 25 characters and the terminator, so
    // 40 bytes hold any 32-bit code. Being per thread, the buffer needs no lock.
    thread_local char text[40];
    std::snprintf(text, sizeof text, "Unknown error %lu.", static_cast<unsigned long>(error));
    return text;
}

// The calling thread's last error code, as the system calls of the stand-ins set it.
#pragma once

#include "platform/win/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

/// The system's message text for an error code (as FormatMessage gives it for the system's
/// own codes), for the codes the stand-ins set; "Unknown error <code>." for any other.
const char* GetSystemErrorText(DWORD error);

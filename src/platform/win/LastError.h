// The calling thread's last error code, as the system calls of the stand-ins set it.
#pragma once

#include "platform/win/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

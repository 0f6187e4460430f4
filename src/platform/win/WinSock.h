// Windows Sockets event objects: handles that a caller creates and hands to services that wait.
#pragma once

#include "platform/win/WinTypes.h"

/// An event object of Windows Sockets. A token of this stand-in, never an address to follow.
typedef HANDLE WSAEVENT;

/// The handle that no event object has.
inline const WSAEVENT WSA_INVALID_EVENT = nullptr;

/// Makes a new event object; WSA_INVALID_EVENT when none can be made.
WSAEVENT WSACreateEvent();
/// Closes an event object; FALSE when the handle names none.
BOOL WSACloseEvent(WSAEVENT event);
/// Whether the handle names an event object that is still open.
BOOL WSAIsEvent(WSAEVENT event);

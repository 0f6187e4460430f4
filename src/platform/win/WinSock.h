// Windows Sockets: event objects that a caller creates and hands to services that wait, and
// window messages that tell a window when a socket has something to read.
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

// --- Socket notifications by window message -------------------------------------

/// A socket is a file descriptor here.
typedef int SOCKET;

inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// What WSAAsyncSelect can be asked to report.
inline constexpr long FD_READ = 0x01;
inline constexpr long FD_CLOSE = 0x20;

// Error codes of the calls below, as WSAGetLastError gives them.
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAENOBUFS = 10055;

/// The lParam of a socket notification: the event in the low word, the error in the high word.
inline constexpr LPARAM WSAMAKESELECTREPLY(long event, int error)
{
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(event), static_cast<WORD>(error)));
}
inline constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) { return LOWORD(static_cast<DWORD_PTR>(lParam)); }
inline constexpr WORD WSAGETSELECTERROR(LPARAM lParam) { return HIWORD(static_cast<DWORD_PTR>(lParam)); }

/// Asks for message wMsg to come to hWnd, through the queue of the window's thread, whenever
/// socket s has something the events lEvent (FD_READ, FD_CLOSE) ask for: wParam is the socket,
/// lParam WSAMAKESELECTREPLY(FD_READ or FD_CLOSE, 0). The report is made when the message is
/// retrieved (after the posted messages, before WM_PAINT and WM_TIMER) and repeats at every
/// retrieval while unread data waits, so the handler should read; one message is made per
/// retrieval, none piles up. FD_READ is reported while data waits; FD_CLOSE once, when the peer
/// has closed (or the socket failed) and no data is left to read for an FD_READ watch, and the
/// watch ends with it. Without FD_CLOSE a closed peer reports FD_READ (reading then gives 0).
/// A new call for the same socket replaces the earlier one; lEvent 0 or wMsg 0 ends the watch;
/// destroying the window ends its watches. Stop watching before closing the descriptor.
/// The descriptor's blocking mode is left as it is. Returns 0, or SOCKET_ERROR (see
/// WSAGetLastError) for a descriptor that is no socket, a window that is not there, or events
/// other than FD_READ and FD_CLOSE.
int WSAAsyncSelect(SOCKET s, HWND hWnd, unsigned int wMsg, long lEvent);

/// The error of the calling thread's last failed Windows Sockets call.
int WSAGetLastError();

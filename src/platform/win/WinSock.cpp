/*
 * Provides socket event handles and the entry point for socket messages to windows. An event here
 * is just a number in a table under a mutex: it can be made, closed and tested, but carries no
 * signalled state. WSAAsyncSelect checks its arguments and leaves the watching itself to
 * win_detail::WatchSocket.
 */
#include "platform/win/WinSock.h"

#include "platform/win/LastError.h"
#include "platform/win/WindowRecord.h"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <set>

namespace {

struct EventTable
{
    std::mutex mutex;
    std::set<std::uintptr_t> open;
    // Goes up by 4 per event and is not wound back, so a closed handle does not come to name a
    // later event.
    std::uintptr_t next = 0x5E000000;
};

EventTable& Events()
{
    static EventTable* table = new EventTable; // never destroyed: handles may be closed during exit
    return *table;
}

} // namespace

WSAEVENT WSACreateEvent()
{
    EventTable& table = Events();
    std::lock_guard<std::mutex> lock(table.mutex);
    const std::uintptr_t token = table.next;
    table.next += 4;
    table.open.insert(token);
    return reinterpret_cast<WSAEVENT>(token);
}

BOOL WSACloseEvent(WSAEVENT event)
{
    EventTable& table = Events();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Erasing an unknown token removes nothing, so a second close gives FALSE.
    return table.open.erase(reinterpret_cast<std::uintptr_t>(event)) ? TRUE : FALSE;
}

BOOL WSAIsEvent(WSAEVENT event)
{
    EventTable& table = Events();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.open.count(reinterpret_cast<std::uintptr_t>(event)) ? TRUE : FALSE;
}

int WSAAsyncSelect(SOCKET s, HWND hWnd, unsigned int wMsg, long lEvent)
{
    struct stat info;
    if (s < 0 || ::fstat(s, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        SetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    // The allowed mask is 0x01 | 0x20 = 0x21; a single bit outside it refuses the whole call.
    if ((lEvent & ~(FD_READ | FD_CLOSE)) != 0) {
        SetLastError(WSAEINVAL); // no other event is ever reported here
        return SOCKET_ERROR;
    }
    const DWORD error = win_detail::WatchSocket(s, hWnd, wMsg, lEvent);
    if (error != 0) {
        SetLastError(error);
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAGetLastError()
{
    return static_cast<int>(GetLastError());
}

#include "platform/win/WinSock.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace {

struct EventTable
{
    std::mutex mutex;
    std::set<std::uintptr_t> open;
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
    return table.open.erase(reinterpret_cast<std::uintptr_t>(event)) ? TRUE : FALSE;
}

BOOL WSAIsEvent(WSAEVENT event)
{
    EventTable& table = Events();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.open.count(reinterpret_cast<std::uintptr_t>(event)) ? TRUE : FALSE;
}

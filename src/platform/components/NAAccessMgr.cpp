/*
 * Holds the process-wide state behind the access manager: which implementation is in force, the
 * handler run when grants are taken, and the set of notification payloads being sent. Calls on the
 * manager go through Current, which picks the installed implementation or the lazily made default
 * service. Notifications go out through SendNAMessage, whose payloads enter the live set when
 * constructed and leave it when destroyed, so the receiving side can check a raw message parameter
 * against that set before reading it.
 */
#include "platform/components/NAAccessMgr.h"

#include "platform/components/NAAccessService.h"
#include "platform/win/Window.h"

#include <array>
#include <cstring>
#include <mutex>
#include <set>

COVNAAccessMgr g_AccessManager;

namespace {

// Guards both the installed pointer and the access-taken handler. It is not recursive, so code
// holding it must not call back into Install, Current or SetAccessTakenHandler.
std::mutex& ImplementationMutex()
{
    static std::mutex mutex;
    return mutex;
}

IOVNAAccessMgr*& InstalledImplementation()
{
    static IOVNAAccessMgr* installed = nullptr;
    return installed;
}

std::function<void(DWORD)>& AccessTakenHandler()
{
    static auto* handler = new std::function<void(DWORD)>; // documents may be told while the process ends
    return *handler;
}

/// The payloads being sent now, so that a parameter is only followed when it names one.
struct PayloadTable
{
    std::mutex mutex;
    std::set<const COVNAMessageText*> live;
};

PayloadTable& Payloads()
{
    static PayloadTable* table = new PayloadTable; // never destroyed: messages may be sent during exit
    return *table;
}

std::array<DWORD, 256> MakeCrcTable()
{
    std::array<DWORD, 256> table{};
    for (DWORD n = 0; n < 256; ++n) {
        DWORD c = n;
        // Eight shift steps, one per bit of the index. For n = 128 the first seven only shift it
        // down to 1, and the eighth yields 0xEDB88320, which becomes table[128].
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

} // namespace

WORD NAInterestBitOf(UINT message)
{
    switch (message) {
    case MSG_ACCESS_GRANTED: return NA_INTEREST_ACCESS_GRANTED;
    case MSG_UNLOAD_REFUSED: return NA_INTEREST_UNLOAD_REFUSED;
    case MSG_UNLOAD_REQUESTED: return NA_INTEREST_UNLOAD_REQUESTED;
    case MSG_HOLDER_REMOVED: return NA_INTEREST_HOLDER_REMOVED;
    case MSG_ACCESS_TAKEN: return NA_INTEREST_ACCESS_TAKEN;
    case MSG_HOLDER_UNLOADED: return NA_INTEREST_HOLDER_UNLOADED;
    case MSG_READ_DENIED_CLEARED: return NA_INTEREST_READ_DENIED_CLEARED;
    case MSG_UNLOAD_CANCELLED: return NA_INTEREST_UNLOAD_CANCELLED;
    // A zero bit matches no registration mask, so DeliverPending finds no receiver for such a
    // message.
    default: return 0;
    }
}

// --- COVNAMessageText ------------------------------------------------------------------------

COVNAMessageText::COVNAMessageText(CString text, DWORD cookie, CString layer)
    : m_text(std::move(text)), m_cookie(cookie), m_layer(std::move(layer))
{
    PayloadTable& table = Payloads();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.live.insert(this);
}

COVNAMessageText::~COVNAMessageText()
{
    // Runs before the members are destroyed, so an address leaves the set while its strings are
    // still intact.
    PayloadTable& table = Payloads();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.live.erase(this);
}

const COVNAMessageText* COVNAMessageText::FromParam(UINT_PTR param)
{
    if (param == 0)
        return nullptr;
    const auto* payload = reinterpret_cast<const COVNAMessageText*>(param);
    PayloadTable& table = Payloads();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Only the address is compared; an unknown value is never dereferenced. The lock ends here, so
    // the result stays valid only while the sender is still inside its send.
    return table.live.count(payload) ? payload : nullptr;
}

LRESULT SendNAMessage(HWND hWnd, UINT message, DWORD cookie, const CString& layer, const CString* wText,
                      const CString* lText)
{
    // Built even without a wText, so the receiver can still read cookie and layer. Both payloads
    // must outlive the synchronous SendMessage call.
    const COVNAMessageText wPayload(wText ? *wText : CString(), cookie, layer);
    if (lText) {
        const COVNAMessageText lPayload(*lText, cookie, layer);
        return ::SendMessage(hWnd, message, wPayload.AsParam(), static_cast<LPARAM>(lPayload.AsParam()));
    }
    return ::SendMessage(hWnd, message, wPayload.AsParam(), 0);
}

// --- COVNAAccessMgr ----------------------------------------------------------------------------

IOVNAAccessMgr* COVNAAccessMgr::Install(IOVNAAccessMgr* implementation)
{
    std::lock_guard<std::mutex> lock(ImplementationMutex());
    IOVNAAccessMgr* previous = InstalledImplementation();
    InstalledImplementation() = implementation;
    return previous;
}

IOVNAAccessMgr& COVNAAccessMgr::Current()
{
    {
        std::lock_guard<std::mutex> lock(ImplementationMutex());
        // The lock covers the lookup, not the use of the returned reference, so an installed
        // implementation must outlive calls already under way when it is replaced.
        if (IOVNAAccessMgr* installed = InstalledImplementation())
            return *installed;
    }
    // Made on first use and never destroyed: documents may disconnect while the process ends.
    static COVNAAccessService* service = new COVNAAccessService;
    return *service;
}

void COVNAAccessMgr::SetAccessTakenHandler(std::function<void(DWORD cookie)> handler)
{
    std::lock_guard<std::mutex> lock(ImplementationMutex());
    AccessTakenHandler() = std::move(handler);
}

void COVNAAccessMgr::AccessTaken(DWORD cookie)
{
    // Copied under the lock and called outside it, so the handler may itself use the manager
    // without deadlocking.
    std::function<void(DWORD)> handler;
    {
        std::lock_guard<std::mutex> lock(ImplementationMutex());
        handler = AccessTakenHandler();
    }
    if (handler)
        handler(cookie);
}

DWORD COVNAAccessMgr::GetCRC32(LPCSTR text, int length)
{
    static const std::array<DWORD, 256> table = MakeCrcTable();
    if (!text)
        return 0;
    // An explicit length is not checked against the text's NUL, so the buffer must hold that many
    // bytes. Length 0 skips the loop and gives 0, the same as a null text.
    const size_t count = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    DWORD crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i)
        crc = table[(crc ^ static_cast<unsigned char>(text[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

CString COVNAAccessMgr::MessageText(UINT_PTR param)
{
    const COVNAMessageText* payload = COVNAMessageText::FromParam(param);
    return payload ? payload->Text() : CString();
}

DWORD COVNAAccessMgr::MessageCookie(UINT_PTR param)
{
    const COVNAMessageText* payload = COVNAMessageText::FromParam(param);
    return payload ? payload->Cookie() : 0;
}

CString COVNAAccessMgr::MessageLayer(UINT_PTR param)
{
    const COVNAMessageText* payload = COVNAMessageText::FromParam(param);
    return payload ? payload->Layer() : CString();
}

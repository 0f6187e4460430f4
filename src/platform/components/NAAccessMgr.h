// The access manager: per-layer read, write and block grants shared between users and processes,
// the requests between them and the notifications to the windows that registered for a layer.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"
#include "platform/win/WinSock.h"
#include "platform/win/WinTypes.h"

#include <functional>

// --- Notifications to registered windows -------------------------------------------------
// Every notification is sent (SendMessage) to each window that registered interest in its
// bit for the layer's cookie. wParam and lParam are 0 or a COVNAMessageText the manager owns
// for the duration of the call: a handler reads it with COVNAAccessMgr::MessageText (and
// MessageCookie, MessageLayer), copies what it keeps and never frees it.

/// Write access was granted to the waiting client (wParam: the cookie's notice, no text).
inline constexpr UINT MSG_ACCESS_GRANTED = 0x246D; // 9325
/// A holder refuses to unload (wParam: "user on machine" of the holder).
inline constexpr UINT MSG_UNLOAD_REFUSED = 0x246E; // 9326
/// Another client asks this holder to unload (wParam: the requestor's user, lParam: the
/// requestor's machine). Answer with RequestToServer and REQUEST_UNLOAD_ACCEPTED or
/// REQUEST_UNLOAD_DECLINED; a process that has no window for it declines at once.
inline constexpr UINT MSG_UNLOAD_REQUESTED = 0x246F; // 9327
/// A holder let go of the layer without answering (it closed it or its process ended)
/// (wParam: "user on machine" of the holder).
inline constexpr UINT MSG_HOLDER_REMOVED = 0x2470; // 9328
/// A holder unloaded the layer on request (wParam: "user on machine" of the holder; lParam 0).
inline constexpr UINT MSG_HOLDER_UNLOADED = 0x2471; // 9329
/// The connection's grants were taken while this client did not answer (its process was stopped
/// or hung for longer than the lease, or the server ended a transaction it left open): it holds
/// nothing now, and the layer document has dropped to a level without write. wParam: no text.
inline constexpr UINT MSG_ACCESS_TAKEN = 0x2473; // 9331
/// Read access, refused when the layer was opened unloaded, can now be had.
inline constexpr UINT MSG_READ_DENIED_CLEARED = 0x2474; // 9332
/// The client that asked for an unload withdrew the request.
inline constexpr UINT MSG_UNLOAD_CANCELLED = 0x2475; // 9333

// Interest bits of RegisterWindowInterest: which of the messages above a window receives.
inline constexpr WORD NA_INTEREST_UNLOAD_REQUESTED = 0x0001;
inline constexpr WORD NA_INTEREST_READ_DENIED_CLEARED = 0x0002;
inline constexpr WORD NA_INTEREST_UNLOAD_CANCELLED = 0x0004;
inline constexpr WORD NA_INTEREST_ACCESS_GRANTED = 0x0008;
inline constexpr WORD NA_INTEREST_UNLOAD_REFUSED = 0x0010;
inline constexpr WORD NA_INTEREST_HOLDER_REMOVED = 0x0020;
inline constexpr WORD NA_INTEREST_ACCESS_TAKEN = 0x0080;
inline constexpr WORD NA_INTEREST_HOLDER_UNLOADED = 0x0200;

/// The interest bit that selects the receivers of a notification message; 0 for other numbers.
WORD NAInterestBitOf(UINT message);

// --- Requests (RequestToServer) -----------------------------------------------------------
/// Ask every client that holds the layer loaded to unload it (sends MSG_UNLOAD_REQUESTED).
inline constexpr DWORD REQUEST_UNLOAD = 0x600; // 1536
/// The waiting client gave up: the request is withdrawn (MSG_UNLOAD_CANCELLED to the asked).
inline constexpr DWORD REQUEST_CANCEL_WAIT = 0x500; // 1280
/// The write request ends without asking anyone.
inline constexpr DWORD REQUEST_NO_UNLOAD = 0x700; // 1792
/// The holder's answer: it has unloaded the layer (its grant becomes an unloaded read).
inline constexpr DWORD REQUEST_UNLOAD_ACCEPTED = 0x800; // 2048
/// The holder's answer: it keeps the layer (the requestors get MSG_UNLOAD_REFUSED).
inline constexpr DWORD REQUEST_UNLOAD_DECLINED = 0x900; // 2304

// Results of the dialogs that wait on the manager, beyond IDOK and IDCANCEL.
inline constexpr int DLG_RESULT_GRANTED = 777;
inline constexpr int DLG_RESULT_REFUSED = 888;
inline constexpr int DLG_RESULT_WITHDRAWN = 999;

/// The payload of a notification: a text with the cookie and the layer it concerns. Lives on
/// the sender's stack while the message is sent; it cannot be deleted through a pointer.
class COVNAMessageText
{
public:
    COVNAMessageText(CString text, DWORD cookie, CString layer);
    ~COVNAMessageText();
    COVNAMessageText(const COVNAMessageText&) = delete;
    COVNAMessageText& operator=(const COVNAMessageText&) = delete;
    static void operator delete(void*) = delete;
    static void operator delete[](void*) = delete;

    const CString& Text() const { return m_text; }
    DWORD Cookie() const { return m_cookie; }
    const CString& Layer() const { return m_layer; }

    /// The payload a message parameter names; null for 0 and for any value that is not a
    /// payload being sent now.
    static const COVNAMessageText* FromParam(UINT_PTR param);
    /// The value to pass as a message parameter.
    WPARAM AsParam() const { return reinterpret_cast<WPARAM>(this); }

private:
    CString m_text;
    DWORD m_cookie = 0;
    CString m_layer;
};

/// Sends a notification to one window: the texts travel as payloads owned by this call.
/// Returns the handler's result (0 for a window that is gone).
LRESULT SendNAMessage(HWND hWnd, UINT message, DWORD cookie, const CString& layer, const CString* wText,
                      const CString* lText);

/// Everything the access manager answers. The process's manager (g_AccessManager) forwards
/// every call to the installed implementation: the shared store of COVNAAccessService, or a
/// scripted one in tests. A layer is named by the cookie that Connect returned for it.
class IOVNAAccessMgr
{
public:
    virtual ~IOVNAAccessMgr() = default;

    virtual DWORD Connect(LPCSTR layerName) = 0;
    virtual void Disconnect(DWORD cookie) = 0;
    virtual BOOL GetReadAccess(DWORD cookie, WSAEVENT event) = 0;
    virtual BOOL GetUnloadedReadAccess(DWORD cookie, WSAEVENT event) = 0;
    virtual BOOL IsAccessUnloaded(DWORD cookie) = 0;
    virtual BOOL GetWriteAccess(DWORD cookie, WSAEVENT event) = 0;
    virtual BOOL IsWriteRequestWaiting(DWORD cookie, int& holders) = 0;
    virtual BOOL IsAccessWriteMode(DWORD cookie) = 0;
    virtual BOOL GetMessageStrings(DWORD cookie, CString& user, CString& machine, bool raw) = 0;
    virtual BOOL GetMessageStrings(DWORD cookie, CStringArray& holders, bool raw) = 0;
    virtual BOOL RequestToServer(DWORD cookie, DWORD request) = 0;
    virtual BOOL RegisterWindowInterest(DWORD cookie, HWND hWnd, WORD mask, DWORD reserved1, DWORD reserved2) = 0;
    virtual BOOL UnRegisterWindowInterest(DWORD cookie, HWND hWnd) = 0;
    virtual BOOL BlockLayer(DWORD cookie, WSAEVENT event, int exclusive) = 0;
    virtual void UnblockLayer(DWORD cookie, WSAEVENT event) = 0;
    virtual BOOL IsLayerInUse(DWORD cookie, WSAEVENT event, int reserved) = 0;
    virtual int GetLayerInUseNames(DWORD cookie, WSAEVENT event, CStringArray& names, int reserved) = 0;
    virtual BOOL IsLayerInUse(LPCSTR layerPath, CStringArray& holders, int reserved) = 0;
    virtual BOOL IsLayerInUseRelativeLayerName(LPCSTR layerName, int reserved) = 0;
    virtual BOOL BlockLayer(LPCSTR layerPath) = 0;
    virtual void UnblockLayer(LPCSTR layerPath) = 0;
    virtual CString GetUserName() = 0;
    virtual CString GetMachineName() = 0;
};

/// The access manager as the layer code calls it. Each call forwards to the installed
/// implementation (by default the process's COVNAAccessService, made on first use).
///
/// Grants, per connection (cookie) of a layer:
/// - read: refused only while another connection blocks the layer exclusively;
/// - unloaded read (a layer opened frozen): always granted;
/// - write: refused while another connection holds the layer loaded (read or write) or
///   blocks it;
/// - block: a shared block (0) is refused while another connection writes or blocks; an
///   exclusive block (1) also while another holds it loaded for reading.
/// Without a project host every request is granted and nothing is shared.
class COVNAAccessMgr
{
public:
    COVNAAccessMgr() = default;
    COVNAAccessMgr(const COVNAAccessMgr&) = delete;
    COVNAAccessMgr& operator=(const COVNAAccessMgr&) = delete;

    /// Installs an implementation (not owned; null restores the default); returns the one it
    /// replaced, null when that was the default.
    static IOVNAAccessMgr* Install(IOVNAAccessMgr* implementation);
    /// The implementation calls go to now.
    static IOVNAAccessMgr& Current();

    /// A connection to the layer of that project-relative name; 0 when none can be made
    /// (an empty name, or a store that cannot be opened).
    DWORD Connect(LPCSTR layerName) { return Current().Connect(layerName); }
    /// Ends a connection: its grants, block and requests go; the holders it asked are told.
    void Disconnect(DWORD cookie) { Current().Disconnect(cookie); }
    /// Read access (a loaded read); true when granted.
    BOOL GetReadAccess(DWORD cookie, WSAEVENT event) { return Current().GetReadAccess(cookie, event); }
    /// Read access for a layer opened frozen; true when granted.
    BOOL GetUnloadedReadAccess(DWORD cookie, WSAEVENT event) { return Current().GetUnloadedReadAccess(cookie, event); }
    /// True while the connection's grant is an unloaded read.
    BOOL IsAccessUnloaded(DWORD cookie) { return Current().IsAccessUnloaded(cookie); }
    /// Write access at once; true when granted. A refusal changes nothing.
    BOOL GetWriteAccess(DWORD cookie, WSAEVENT event) { return Current().GetWriteAccess(cookie, event); }
    /// Whether a write request may wait on the holders: true with holders set to the number of
    /// connections that can be asked to unload; false (holders 0) when no request is possible.
    BOOL IsWriteRequestWaiting(DWORD cookie, int& holders) { return Current().IsWriteRequestWaiting(cookie, holders); }
    /// True while the connection holds the layer for writing.
    BOOL IsAccessWriteMode(DWORD cookie) { return Current().IsAccessWriteMode(cookie); }
    /// The first holder that stands in the connection's way: user and machine. raw selects
    /// the form compared with GetUserName and GetMachineName (the same texts here). False,
    /// with both empty, when no one holds the layer.
    BOOL GetMessageStrings(DWORD cookie, CString& user, CString& machine, bool raw)
    {
        return Current().GetMessageStrings(cookie, user, machine, raw);
    }
    /// Every other holder as pairs user, machine; false when there is none.
    BOOL GetMessageStrings(DWORD cookie, CStringArray& holders, bool raw)
    {
        return Current().GetMessageStrings(cookie, holders, raw);
    }
    /// Sends a request (REQUEST_...) for the connection; true when it went out.
    BOOL RequestToServer(DWORD cookie, DWORD request) { return Current().RequestToServer(cookie, request); }
    /// Registers a window for the notifications of the mask's bits (NA_INTEREST_...) about the
    /// connection; cookie 0 registers for every connection of this process. A second
    /// registration of the same window and cookie replaces the mask. The last two arguments
    /// are reserved (0). False for an unknown cookie or an invalid window.
    BOOL RegisterWindowInterest(DWORD cookie, HWND hWnd, WORD mask, DWORD reserved1 = 0, DWORD reserved2 = 0)
    {
        return Current().RegisterWindowInterest(cookie, hWnd, mask, reserved1, reserved2);
    }
    /// Removes a registration; false when there was none. A write request that no window
    /// waits on any more is withdrawn.
    BOOL UnRegisterWindowInterest(DWORD cookie, HWND hWnd) { return Current().UnRegisterWindowInterest(cookie, hWnd); }
    /// Blocks the layer for others (exclusive 1, shared 0); true when the layer is now blocked.
    BOOL BlockLayer(DWORD cookie, WSAEVENT event, int exclusive) { return Current().BlockLayer(cookie, event, exclusive); }
    /// Lifts the connection's block.
    void UnblockLayer(DWORD cookie, WSAEVENT event) { Current().UnblockLayer(cookie, event); }
    /// True when another connection holds the layer (loaded or blocked). reserved: 0.
    BOOL IsLayerInUse(DWORD cookie, WSAEVENT event, int reserved) { return Current().IsLayerInUse(cookie, event, reserved); }
    /// Puts the other holders into names as pairs user, machine; returns the number of
    /// entries added. reserved: 0.
    int GetLayerInUseNames(DWORD cookie, WSAEVENT event, CStringArray& names, int reserved)
    {
        return Current().GetLayerInUseNames(cookie, event, names, reserved);
    }
    /// By the layer's folder: true when any connection (of any process, this one included)
    /// holds the layer loaded or blocked; holders receives them as pairs user, machine.
    BOOL IsLayerInUse(LPCSTR layerPath, CStringArray& holders, int reserved)
    {
        return Current().IsLayerInUse(layerPath, holders, reserved);
    }
    /// By the layer's project-relative name: true when any connection holds it.
    BOOL IsLayerInUseRelativeLayerName(LPCSTR layerName, int reserved)
    {
        return Current().IsLayerInUseRelativeLayerName(layerName, reserved);
    }
    /// By the layer's folder: blocks it exclusively for this process (a connection of its
    /// own); true when blocked (also when this process had already blocked it by path).
    BOOL BlockLayer(LPCSTR layerPath) { return Current().BlockLayer(layerPath); }
    /// Lifts the block that BlockLayer by path set.
    void UnblockLayer(LPCSTR layerPath) { Current().UnblockLayer(layerPath); }

    /// The user name this manager reports itself under.
    CString GetUserName() { return Current().GetUserName(); }
    /// The machine name this manager reports itself under.
    CString GetMachineName() { return Current().GetMachineName(); }

    /// Sets what runs, for each connection whose grants were taken, before its windows hear
    /// MSG_ACCESS_TAKEN (the layer documents drop their level there); an empty one removes it.
    static void SetAccessTakenHandler(std::function<void(DWORD cookie)> handler);
    /// Runs the handler for a connection whose grants were taken (implementations call it).
    static void AccessTaken(DWORD cookie);

    /// The CRC-32 (the polynomial of zlib and PNG) of length bytes of text; equal texts give
    /// equal values. A negative length takes the text up to its NUL.
    static DWORD GetCRC32(LPCSTR text, int length);

    /// The text a notification parameter carries; empty for 0 or anything else.
    static CString MessageText(UINT_PTR param);
    /// The cookie a notification parameter concerns; 0 when none.
    static DWORD MessageCookie(UINT_PTR param);
    /// The layer a notification parameter concerns; empty when none.
    static CString MessageLayer(UINT_PTR param);
};

/// The process's access manager.
extern COVNAAccessMgr g_AccessManager;

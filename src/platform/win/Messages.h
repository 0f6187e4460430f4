// Window messages, their constants, and the per-thread queue calls of the headless window system.
#pragma once

#include "platform/win/WinTypes.h"

// --- Standard messages -------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSEFIRST = WM_MOUSEMOVE;
inline constexpr UINT WM_MOUSELAST = WM_MOUSEWHEEL;
inline constexpr UINT WM_KEYFIRST = WM_KEYDOWN;
inline constexpr UINT WM_KEYLAST = 0x0109;
/// First number of private window messages of a window class.
inline constexpr UINT WM_USER = 0x0400;
/// First number of private messages of an application.
inline constexpr UINT WM_APP = 0x8000;
/// First number that RegisterWindowMessage hands out.
inline constexpr UINT MAXINTATOM = 0xC000;

// Mouse-message key flags (wParam).
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// Virtual keys.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_F1 = 0x70;

// Notification codes carried in the high word of WM_COMMAND's wParam.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD BN_DOUBLECLICKED = 5;
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD LBN_DBLCLK = 2;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_EDITCHANGE = 5;
inline constexpr WORD EN_CHANGE = 0x0300;

// PeekMessage removal flags.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
/// Signed x of a mouse message's lParam.
inline constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp))); }
/// Signed y of a mouse message's lParam.
inline constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp))); }

/// A message as a queue holds it.
struct MSG
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};
typedef MSG* LPMSG;

/// Called for WM_TIMER of a timer set with a procedure: window, WM_TIMER, timer id, tick count.
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// --- Sending and posting -------------------------------------------------------

/// Calls the window's handler at once and returns its result. From another thread than the
/// window's own, the call waits until the owning thread's pump has handled it (while waiting,
/// messages sent to the caller's own windows are still handled). 0 for an invalid window.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
/// Queues the message on the queue of the window's thread; with a null window, on the calling
/// thread's queue. FALSE for an invalid window.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
/// Asks the calling thread's loop to end: the next GetMessage returns WM_QUIT.
void PostQuitMessage(int exitCode);

// --- Retrieving ----------------------------------------------------------------

/// Looks at the calling thread's queue: messages sent from other threads are handled first,
/// then the oldest posted message that passes the filter, WM_QUIT, the message of a watched
/// socket that has something to report (see WSAAsyncSelect), WM_PAINT for a window that needs
/// painting, and last WM_TIMER for a timer whose time on the installed clock has come.
/// filterMin = filterMax = 0 passes every number; a null window passes every window.
BOOL PeekMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeFlags);
/// Like PeekMessage with PM_REMOVE, but waits until a message is there (or a watched socket
/// has something to report). FALSE for WM_QUIT.
BOOL GetMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax);
/// Keyboard translation; nothing to do here, kept for the loop's shape. Always FALSE.
BOOL TranslateMessage(const MSG* msg);
/// Delivers a retrieved message to its window's handler (or its timer procedure).
LRESULT DispatchMessage(const MSG* msg);

/// One turn of a message loop: waits for a message, lets the target's PreTranslateMessage
/// see it, then dispatches it. FALSE when the message was WM_QUIT.
BOOL AfxPumpMessage();
/// Handles every message that is waiting now (sent, posted, paints and due timers) without
/// waiting for more; messages posted by the handlers are handled too. Stops at WM_QUIT (which
/// stays queued) or after maxMessages. Returns the number of messages dispatched.
int PumpWaitingMessages(int maxMessages = 100000);
/// Drops every message and timer of the calling thread's queue (for a clean start in tests).
void DiscardThreadMessages();

// --- Registered messages and timers --------------------------------------------

/// The number of a message by name: the same name (ignoring case) always gives the same
/// number, from 0xC000 up. 0 for an empty name or when the numbers are used up.
UINT RegisterWindowMessage(LPCSTR name);
inline UINT RegisterWindowMessageA(LPCSTR name) { return RegisterWindowMessage(name); }

/// The shortest and longest timer periods: shorter periods run at the shortest, longer ones at
/// the longest, as on the platform the library was first written for.
inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

/// Starts or restarts a timer of the window: WM_TIMER with wParam = id is retrieved by the
/// window's thread once the installed clock has moved on by elapse milliseconds (kept within
/// USER_TIMER_MINIMUM and USER_TIMER_MAXIMUM) since the
/// timer was set or last retrieved (several periods that pass unseen give one message).
/// With a null window the timer belongs to the thread and a fresh id is returned.
/// Returns the id, 0 on failure.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
/// Stops a timer; FALSE when there is none of that window and id.
BOOL KillTimer(HWND hWnd, UINT_PTR id);

// --- Keyboard state ------------------------------------------------------------

/// The state of a key as the headless keyboard reports it: bit 15 set while it is down.
SHORT GetAsyncKeyState(int virtualKey);
SHORT GetKeyState(int virtualKey);
/// Presses or releases a key of the headless keyboard (the host or a test plays the user).
void SetHeadlessKeyState(int virtualKey, bool down);

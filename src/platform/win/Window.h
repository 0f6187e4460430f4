// Headless windows: handles, parents and children, visibility, text, timers and message handlers.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Messages.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <map>

// --- Window styles ---------------------------------------------------------------
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// GetWindow relations.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// Dialog answers and standard command ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;
/// The framework's Help command.
inline constexpr int ID_HELP = 0xE146;
/// The framework's "clear" (delete) command.
inline constexpr int ID_EDIT_CLEAR = 0xE120;

// WM_SIZE kinds.
inline constexpr UINT SIZE_RESTORED = 0;

class CWnd;
class CDC;

/// Whether the handle names a live window.
BOOL IsWindow(HWND hWnd);
/// Destroys a window of the calling thread and its children (WM_DESTROY to each).
BOOL DestroyWindow(HWND hWnd);
/// Shows or hides a window; returns whether it was visible before.
BOOL ShowWindow(HWND hWnd, int command);
BOOL IsWindowVisible(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL enable);
BOOL IsWindowEnabled(HWND hWnd);
HWND GetParent(HWND hWnd);
HWND GetDlgItem(HWND hDlg, int id);
int GetDlgCtrlID(HWND hWnd);
HWND GetWindow(HWND hWnd, UINT relation);
/// Marks the window as needing WM_PAINT; the pump delivers it when no posted message waits.
BOOL InvalidateRect(HWND hWnd, LPCRECT rect, BOOL erase);
/// The client rectangle still to paint (the union of what was invalidated since the last
/// paint); FALSE, with an empty rectangle, when nothing is.
BOOL GetUpdateRect(HWND hWnd, LPRECT rect, BOOL erase);
/// Marks the rectangle (null: the whole update area) as painted.
BOOL ValidateRect(HWND hWnd, const RECT* rect);
/// Sends WM_PAINT at once when the window needs painting.
BOOL UpdateWindow(HWND hWnd);
BOOL SetWindowText(HWND hWnd, LPCSTR text);
int GetWindowTextLength(HWND hWnd);
BOOL GetClientRect(HWND hWnd, LPRECT rect);
BOOL GetWindowRect(HWND hWnd, LPRECT rect);
HWND SetFocus(HWND hWnd);
HWND GetFocus();
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow();
// SetWindowPos flags and places in the sibling order.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

/// Moves, sizes, shows or hides a window and places it in its siblings' order (first = top).
/// Coordinates are in the parent's client area (the screen for top-level windows). WM_SIZE
/// follows a change of size; a change of size or place asks for a repaint.
BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
/// Converts a point between a window's client area and the screen.
BOOL ScreenToClient(HWND hWnd, LPPOINT point);
BOOL ClientToScreen(HWND hWnd, LPPOINT point);
/// Converts points from one window's client area to another's (null: the screen).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);

/// Default handling of a message: text messages, WM_CLOSE destroys the window, the rest 0.
LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

/// A window. A CWnd object becomes a window with Create or CreateEx (or Attach to an existing
/// handle); messages to the handle reach WindowProc, which calls the handlers mapped with
/// MapMessage and MapCommand first, then the virtual On... handlers, then DefWindowProc.
/// A window belongs to the thread that created it; its handlers run on that thread.
class CWnd
{
public:
    CWnd();
    /// Destroys the window when it still exists.
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    /// The window handle; null while the object has no window.
    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    /// The object of a window: the attached object, else a wrapper that lives as long as the
    /// window (for controls, a wrapper of the control's class). Null for an invalid handle.
    static CWnd* FromHandle(HWND hWnd);
    /// The attached object only; null when none is attached.
    static CWnd* FromHandlePermanent(HWND hWnd);

    /// Makes a window of the calling thread. className selects a control kind for the standard
    /// control classes ("BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX", "SysListView32",
    /// "SysTreeView32", "msctls_progress32", "SysAnimate32"); other names make a plain window.
    /// WM_CREATE is sent; a handler answering -1 makes creation fail.
    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id);
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id);
    /// Destroys the window (WM_DESTROY to it, then its children); the object stays.
    virtual BOOL DestroyWindow();
    /// Places in the sibling order for SetWindowPos.
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    /// Binds the object to an existing window that has no object yet.
    BOOL Attach(HWND hWnd);
    /// Unbinds the object from its window and returns the handle.
    HWND Detach();
    /// Attach under another name (the object takes over the window's messages).
    BOOL SubclassWindow(HWND hWnd) { return Attach(hWnd); }
    /// Attaches the object to the dialog item id of parent.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // --- State ------------------------------------------------------------------
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    void SetWindowText(LPCSTR text) { ::SetWindowText(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    int GetWindowText(LPSTR buffer, int maxCount) const;
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : HWND_TOP, x, y, cx, cy, flags);
    }
    void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
    void ScreenToClient(LPRECT rect) const
    {
        ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect));
        ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
    }
    void ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
    void ClientToScreen(LPRECT rect) const
    {
        ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect));
        ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
    }
    /// A device context of the client area's surface (a temporary object, valid until
    /// ReleaseDC); null when the object has no window.
    CDC* GetDC();
    CDC* GetWindowDC() { return GetDC(); }
    /// Gives back a context of GetDC; 1 on success.
    int ReleaseDC(CDC* dc);
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    CWnd* SetFocus();
    static CWnd* GetFocus();
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    static CWnd* GetForegroundWindow();

    // --- Relations ----------------------------------------------------------------
    CWnd* GetParent() const;
    /// The owner window to use for a message box or dialog: the top-level window of parent,
    /// or of the calling thread's main window when parent is null; null when there is none.
    /// pWndTop, when given, receives the same handle.
    static CWnd* GetSafeOwner(CWnd* parent = nullptr, HWND* pWndTop = nullptr);
    CWnd* GetTopLevelParent() const;
    CWnd* GetWindow(UINT relation) const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    void SetDlgItemText(int id, LPCSTR text);
    int GetDlgItemText(int id, CString& text) const;
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    /// Checks the radio button checkId and clears the others from firstId to lastId.
    void CheckRadioButton(int firstId, int lastId, int checkId);
    /// The checked radio button between firstId and lastId, 0 when none.
    int GetCheckedRadioButton(int firstId, int lastId) const;

    // --- Messages -----------------------------------------------------------------
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessage(m_hWnd, message, wParam, lParam);
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    /// A message box owned by this window, through the user-interface service.
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = 0);

    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    /// Maps a message number to a handler of this object (replacing an earlier one).
    void MapMessage(UINT message, MessageHandler handler);
    /// Maps a WM_COMMAND id (any notification code) to a handler of this object.
    void MapCommand(UINT id, std::function<void()> handler);

    /// Entry of every message: mapped handlers, OnWndMsg, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// Calls the virtual handler of a standard message; FALSE when it has none.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return ::DefWindowProc(m_hWnd, message, wParam, lParam);
    }
    /// Sees a message before AfxPumpMessage dispatches it; TRUE swallows it.
    virtual BOOL PreTranslateMessage(MSG* msg);
    /// WM_COMMAND that no mapped command took; TRUE when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    /// Called after the window is gone (the handle is null again).
    virtual void PostNcDestroy() {}

    // --- Wait cursor ----------------------------------------------------------------
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor() {}

protected:
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    /// Default: destroys the window.
    virtual void OnClose();
    /// Default: nothing to paint.
    virtual void OnPaint() {}
    virtual void OnTimer(UINT_PTR id) {}
    virtual void OnSize(UINT type, int cx, int cy) {}
    virtual void OnKeyDown(UINT ch, UINT repeat, UINT flags) {}
    virtual void OnKeyUp(UINT ch, UINT repeat, UINT flags) {}
    virtual void OnChar(UINT ch, UINT repeat, UINT flags) {}
    virtual void OnShowWindow(BOOL show, UINT status) {}

private:
    /// An object that names a place in the sibling order (wndTop, wndBottom and the like).
    explicit CWnd(HWND place) : m_hWnd(place) {}

    std::map<UINT, MessageHandler> m_messageMap;
    std::map<UINT, std::function<void()>> m_commandMap;
};

/// A window whose messages go to a function that a host program or a test supplies; the
/// function's result is the message's result. Used as the application's host window.
class CHostWnd : public CWnd
{
public:
    using Handler = std::function<LRESULT(CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam)>;

    CHostWnd() = default;
    explicit CHostWnd(Handler handler) : m_handler(std::move(handler)) {}
    ~CHostWnd() override;

    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    /// Makes a visible top-level window (or a child window when parent is given).
    BOOL CreateHost(LPCSTR caption = "", CWnd* parent = nullptr, const RECT& rect = RECT{0, 0, 800, 600});

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    Handler m_handler;
};

/// The calling thread's main window (the application's frame); null when none is set.
CWnd* AfxGetMainWnd();
/// Sets the calling thread's main window (not owned); returns the previous one. The entry
/// clears itself when that window is destroyed.
CWnd* AfxSetMainWnd(CWnd* wnd);

/// The number of wait cursors shown now (process-wide).
int AfxGetWaitCursorCount();
/// Shows the wait cursor (one more level).
void AfxBeginWaitCursor();
/// Takes one level of the wait cursor away; never goes below zero.
void AfxEndWaitCursor();

/// Shows the wait cursor for its lifetime.
class CWaitCursor
{
public:
    CWaitCursor() { AfxBeginWaitCursor(); }
    ~CWaitCursor() { AfxEndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore() {}
};

// CWnd, the object side of a window of the headless window system, and CHostWnd.
#include "platform/win/Window.h"

#include "platform/win/UIService.h"
#include "platform/win/WindowRecord.h"

// --- CWnd --------------------------------------------------------------------------------

CWnd::CWnd() = default;

// Only the attached object destroys the window; a wrapper or a place constant such as wndBottom
// leaves it alone. When ::DestroyWindow refuses, Detach clears the record's pointer, which would
// otherwise outlive this object. Virtual calls made from here no longer reach a derived class, so
// its handlers miss this WM_DESTROY unless its own destructor destroys the window.
CWnd::~CWnd()
{
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this && !::DestroyWindow(m_hWnd))
        Detach();
}

// May create a wrapper as a side effect. The window record owns that wrapper, so callers must not
// delete it or keep it beyond the window's life.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    return record ? win_detail::ObjectOf(record) : nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    return record ? record->object : nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id)
{
    if (m_hWnd)
        return FALSE;
    HWND hWnd = win_detail::CreateWindowRecord(className, windowName, style, exStyle, rect,
                                               parent ? parent->m_hWnd : nullptr, id, this);
    if (!hWnd)
        return FALSE;
    // Set before WM_CREATE is sent, so that OnCreate can already use the handle, for instance to
    // make child windows.
    m_hWnd = hWnd;
    // Both parameters are 0, so a mapped WM_CREATE handler gets no creation data.
    if (::SendMessage(hWnd, WM_CREATE, 0, 0) == -1) {
        ::DestroyWindow(hWnd);
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Goes through the virtual CreateEx, so an override of CreateEx also covers windows made here.
    return CreateEx(0, className, windowName, style, rect, parent, id);
}

BOOL CWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

BOOL CWnd::Attach(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record || m_hWnd)
        return FALSE;
    std::lock_guard<std::mutex> lock(win_detail::WindowTableMutex());
    // Checked and set under one lock, so two threads cannot both attach to the same window. Only
    // an attached object blocks this; a wrapper made earlier by FromHandle does not.
    if (record->object)
        return FALSE;
    record->object = this;
    m_hWnd = hWnd;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    if (auto record = win_detail::FindWindowRecord(hWnd)) {
        std::lock_guard<std::mutex> lock(win_detail::WindowTableMutex());
        // A wrapper, or an object that is not the attached one, must not undo another object's
        // binding. The window itself lives on.
        if (record->object == this)
            record->object = nullptr;
    }
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent)
        return FALSE;
    return Attach(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

DWORD CWnd::GetStyle() const
{
    auto record = win_detail::FindWindowRecord(m_hWnd);
    return record ? record->style : 0;
}

DWORD CWnd::GetExStyle() const
{
    auto record = win_detail::FindWindowRecord(m_hWnd);
    return record ? record->exStyle : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT)
{
    auto record = win_detail::FindWindowRecord(m_hWnd);
    if (!record)
        return FALSE;
    // Removal comes first, so a bit named in both arguments ends up set. Style 0x50000000 with
    // WS_VISIBLE removed and WS_DISABLED added becomes 0x48000000. Only the stored bits change;
    // nothing is sent to the window.
    const DWORD style = (record->style & ~remove) | add;
    if (style == record->style)
        return FALSE;
    record->style = style;
    return TRUE;
}

void CWnd::GetWindowText(CString& text) const
{
    // Reads the record directly, so a WM_GETTEXT handler is not consulted here, while the buffer
    // overload below does send that message.
    auto record = win_detail::FindWindowRecord(m_hWnd);
    text = record ? record->text : CString();
}

int CWnd::GetWindowText(LPSTR buffer, int maxCount) const
{
    if (!buffer || maxCount <= 0)
        return 0;
    return static_cast<int>(::SendMessage(m_hWnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                          reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL)
{
    // Turns a size into edges: (10, 20) with width 100 and height 50 gives {10, 20, 110, 70}.
    RECT rect{x, y, x + width, y + height};
    MoveWindow(&rect);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL)
{
    auto record = win_detail::FindWindowRecord(m_hWnd);
    if (!record || !rect)
        return;
    // Stored before WM_SIZE, so a handler that lays out children reads the new rectangle.
    record->rect = *rect;
    SendMessage(WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<WORD>(rect->right - rect->left), static_cast<WORD>(rect->bottom - rect->top)));
}

CWnd* CWnd::SetFocus()
{
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}

CWnd* CWnd::GetForegroundWindow()
{
    return FromHandle(::GetForegroundWindow());
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::GetTopLevelParent() const
{
    HWND hWnd = m_hWnd;
    while (hWnd) {
        auto record = win_detail::FindWindowRecord(hWnd);
        // Stops at the first window that is not a child, so a popup counts as top-level even when
        // it has a parent. A button in a panel in a frame yields the frame.
        if (!record || !(record->style & WS_CHILD) || !record->parent)
            break;
        hWnd = record->parent;
    }
    return FromHandle(hWnd);
}

CWnd* CWnd::GetSafeOwner(CWnd* parent, HWND* pWndTop)
{
    // A parent object whose window is gone is treated like a null parent and falls back to the
    // main window.
    CWnd* start = parent && ::IsWindow(parent->m_hWnd) ? parent : AfxGetMainWnd();
    CWnd* owner = start && ::IsWindow(start->m_hWnd) ? start->GetTopLevelParent() : nullptr;
    if (pWndTop)
        *pWndTop = owner ? owner->m_hWnd : nullptr;
    return owner;
}

CWnd* CWnd::GetWindow(UINT relation) const
{
    return FromHandle(::GetWindow(m_hWnd, relation));
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

void CWnd::SetDlgItemText(int id, LPCSTR text)
{
    ::SetWindowText(::GetDlgItem(m_hWnd, id), text);
}

int CWnd::GetDlgItemText(int id, CString& text) const
{
    auto record = win_detail::FindWindowRecord(::GetDlgItem(m_hWnd, id));
    text = record ? record->text : CString();
    return text.GetLength();
}

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const
{
    CString text;
    GetDlgItemText(id, text);
    // Blanks left after the number would stop the parse before the end of the text and make it
    // fail.
    text.Trim();
    const std::string digits = text.str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would be
    // taken for a new one.
    errno = 0;
    long long value = digits.empty() ? 0 : std::strtoll(digits.c_str(), &end, 10);
    // The whole text must be a number in range: "42" passes and "12ab" fails. "-1" passes only
    // when signed, returning 0xFFFFFFFF, and "4294967295" only when unsigned. Failure returns 0,
    // which translated tells apart from a real 0.
    const bool ok = !digits.empty() && end && *end == '\0' && errno == 0 &&
                    (isSigned ? value >= INT32_MIN && value <= INT32_MAX : value >= 0 && value <= UINT32_MAX);
    if (translated)
        *translated = ok ? TRUE : FALSE;
    return ok ? static_cast<UINT>(value) : 0;
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned)
{
    CString text;
    // The same bits read differently: 0xFFFFFFFF is written as "-1" here and as "4294967295"
    // below.
    if (isSigned)
        text.Format("%d", static_cast<int>(value));
    else
        text.Format("%u", value);
    SetDlgItemText(id, text);
}

void CWnd::CheckDlgButton(int id, UINT check)
{
    if (auto* state = win_detail::FindControlState(::GetDlgItem(m_hWnd, id)))
        state->check = static_cast<int>(check);
}

UINT CWnd::IsDlgButtonChecked(int id) const
{
    auto* state = win_detail::FindControlState(::GetDlgItem(m_hWnd, id));
    return state ? static_cast<UINT>(state->check) : 0;
}

void CWnd::CheckRadioButton(int firstId, int lastId, int checkId)
{
    // Ids without a control are skipped, and a checkId outside the range clears the whole group.
    for (int id = firstId; id <= lastId; ++id)
        if (auto* state = win_detail::FindControlState(::GetDlgItem(m_hWnd, id)))
            state->check = id == checkId ? 1 : 0;
}

int CWnd::GetCheckedRadioButton(int firstId, int lastId) const
{
    for (int id = firstId; id <= lastId; ++id)
        if (IsDlgButtonChecked(id))
            return id;
    return 0;
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    return ::MessageBox(m_hWnd, text, caption, type);
}

void CWnd::MapMessage(UINT message, MessageHandler handler)
{
    // An empty handler removes the mapping, which brings back the default path; storing it would
    // make WindowProc call an empty function.
    if (handler)
        m_messageMap[message] = std::move(handler);
    else
        m_messageMap.erase(message);
}

void CWnd::MapCommand(UINT id, std::function<void()> handler)
{
    if (handler)
        m_commandMap[id] = std::move(handler);
    else
        m_commandMap.erase(id);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A mapped handler replaces everything below. One for WM_PAINT must therefore validate the
    // window itself, one for WM_CLOSE prevents OnClose, and one for WM_COMMAND hides the command
    // map.
    if (auto it = m_messageMap.find(message); it != m_messageMap.end()) {
        MessageHandler handler = it->second; // the handler may change the map
        return handler(wParam, lParam);
    }
    if (message == WM_COMMAND) {
        // The low word is the command id and the high word the notification code, so wParam
        // 0x00010005 looks up id 5.
        if (auto it = m_commandMap.find(LOWORD(wParam)); it != m_commandMap.end()) {
            std::function<void()> handler = it->second;
            handler();
            return 0;
        }
        if (OnCommand(wParam, lParam))
            return 0;
    }
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result))
        return result;
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    switch (message) {
    case WM_CREATE:
        *result = OnCreate();
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_PAINT:
        // Runs before validation, so the update area is still there to query while painting.
        // Without the validation the window would stay marked and get WM_PAINT again.
        OnPaint();
        DefWindowProc(WM_PAINT, 0, 0); // the paint validates the window
        return TRUE;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return TRUE;
    case WM_SIZE:
        // Width is in the low word and height in the high word: 0x00640140 gives 320 by 100.
        OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_KEYUP:
        OnKeyUp(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_CHAR:
        OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_SHOWWINDOW:
        OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM, LPARAM)
{
    return FALSE;
}

void CWnd::OnClose()
{
    // An override that does not call this keeps the window open.
    DestroyWindow();
}

void CWnd::BeginWaitCursor()
{
    // The count is shared by the whole process, not kept per window, so each call needs a matching
    // EndWaitCursor.
    AfxBeginWaitCursor();
}

void CWnd::EndWaitCursor()
{
    AfxEndWaitCursor();
}

// --- Host window ------------------------------------------------------------------------

CHostWnd::~CHostWnd()
{
    // Destroy while still a host window, so the handler sees WM_DESTROY.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CHostWnd::CreateHost(LPCSTR caption, CWnd* parent, const RECT& rect)
{
    // With a parent, rect is measured in the parent's client area, otherwise on the screen.
    const DWORD style = (parent ? WS_CHILD : WS_OVERLAPPEDWINDOW) | WS_VISIBLE;
    return CreateEx(0, "LithoscapeHostWindow", caption, style, rect, parent, 0);
}

LRESULT CHostWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A handler gets every message, WM_CREATE included, where answering -1 makes CreateHost fail.
    // Mapped handlers and the On... methods are then bypassed; to reach them it must call
    // CWnd::WindowProc by its qualified name, since a plain WindowProc call would come back here.
    if (m_handler) {
        Handler handler = m_handler; // the handler may replace itself
        return handler(*this, message, wParam, lParam);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// The standard controls over the state the window system keeps for each control window.
#include "platform/win/Controls.h"

#include "platform/win/WindowRecord.h"

#include <algorithm>
#include <cstdio>
#include <climits>

using win_detail::ControlKind;
using win_detail::ControlState;
using win_detail::ListItem;
using win_detail::TreeItem;

namespace {

// Looks the state up from the window handle on each call. Null means there is none for this
// handle, and the callers turn that into their own error or default value.
ControlState* StateOf(HWND hWnd)
{
    return win_detail::FindControlState(hWnd);
}

// Covers the null state as well, so a caller that gets true may index items at once. -1, the "no
// selection" value, is rejected.
bool ValidIndex(const ControlState* state, int index)
{
    return state && index >= 0 && index < static_cast<int>(state->items.size());
}

/// Where a new line goes: sorted (ignoring case, after equal lines) or at the end.
int AddLine(HWND hWnd, LPCSTR text, DWORD sortStyle)
{
    // Shared by the list box and the combo box. LB_ERR serves both because it has the same value,
    // -1, as CB_ERR.
    ControlState* state = StateOf(hWnd);
    if (!state)
        return LB_ERR;
    ListItem item;
    item.text = text ? text : "";
    size_t index = state->items.size();
    // The caller passes its own sort bit, LBS_SORT or CBS_SORT. The scan stops at the first line
    // that compares greater, so adding "APPLE" to "apple", "Pear" gives index 1. It relies on the
    // lines already being in order.
    if (CWnd::FromHandle(hWnd)->GetStyle() & sortStyle) {
        index = 0;
        while (index < state->items.size() && state->items[index].text.CompareNoCase(item.text) <= 0)
            ++index;
    }
    state->items.insert(state->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    if (state->curSel >= static_cast<int>(index))
        ++state->curSel;
    return static_cast<int>(index);
}

// Puts the line exactly where asked, whatever the sort style says. An index of -1 appends, and so
// does one equal to the line count; larger ones are refused. Returns the index actually used.
int InsertLine(HWND hWnd, int index, LPCSTR text)
{
    ControlState* state = StateOf(hWnd);
    if (!state || index < -1 || index > static_cast<int>(state->items.size()))
        return LB_ERR;
    if (index == -1)
        index = static_cast<int>(state->items.size());
    ListItem item;
    item.text = text ? text : "";
    state->items.insert(state->items.begin() + index, std::move(item));
    if (state->curSel >= index)
        ++state->curSel;
    return index;
}

// Returns the number of lines left, not the index. An unsigned index too large for int turns
// negative in the cast and is refused by ValidIndex.
int DeleteLine(HWND hWnd, UINT index)
{
    ControlState* state = StateOf(hWnd);
    if (!ValidIndex(state, static_cast<int>(index)))
        return LB_ERR;
    state->items.erase(state->items.begin() + static_cast<std::ptrdiff_t>(index));
    // Deleting the selected line leaves nothing selected, while a selection further down moves up
    // by one to stay on its line. Without this, curSel could name another line or one past the
    // end.
    if (state->curSel == static_cast<int>(index))
        state->curSel = -1;
    else if (state->curSel > static_cast<int>(index))
        --state->curSel;
    return static_cast<int>(state->items.size());
}

// Circular search, ignoring case, that begins after start and wraps to the top. With exact false,
// a line matches when it begins with the text, so an empty text matches the first line looked at.
int FindLine(HWND hWnd, int start, LPCSTR text, bool exact)
{
    const ControlState* state = StateOf(hWnd);
    if (!state || state->items.empty())
        return LB_ERR;
    const CString wanted(text ? text : "");
    const int count = static_cast<int>(state->items.size());
    const int first = start < 0 || start >= count ? 0 : start + 1;
    for (int n = 0; n < count; ++n) {
        const int index = (first + n) % count;
        const CString& line = state->items[static_cast<size_t>(index)].text;
        // The length test comes first because Left on a shorter line could not yield the full text
        // being sought.
        const bool match = exact ? line.CompareNoCase(wanted) == 0
                                 : line.GetLength() >= wanted.GetLength() &&
                                       line.Left(wanted.GetLength()).CompareNoCase(wanted) == 0;
        if (match)
            return index;
    }
    return LB_ERR;
}

// Sends WM_COMMAND with the control id in the low word and the code in the high word. The type of
// code picks the overload: a WORD comes here, a UINT goes to the WM_NOTIFY version below, and a
// plain int would be ambiguous. A control without a parent stays silent.
void NotifyParent(HWND hWnd, WORD code)
{
    HWND parent = ::GetParent(hWnd);
    if (parent)
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(::GetDlgCtrlID(hWnd)), code),
                      reinterpret_cast<LPARAM>(hWnd));
}

// A tree handle is a number used as key into the state's tree, merely carried in a pointer type.
// It is not an address and must not be dereferenced.
HTREEITEM ToItem(std::uintptr_t handle)
{
    return reinterpret_cast<HTREEITEM>(handle);
}

std::uintptr_t FromItem(HTREEITEM item)
{
    return reinterpret_cast<std::uintptr_t>(item);
}

// Accepts a null state, so callers can pass the result of StateOf directly. The returned pointer
// refers to the node inside the state, so changes through it are changes to the control.
TreeItem* FindTreeItem(ControlState* state, HTREEITEM item)
{
    if (!state)
        return nullptr;
    auto it = state->tree.find(FromItem(item));
    return it == state->tree.end() ? nullptr : &it->second;
}

// Parent 0 stands for the top level, whose order is kept in roots because there is no root node.
// Null means the parent is unknown. The state itself must not be null.
std::vector<std::uintptr_t>* SiblingsOf(ControlState* state, std::uintptr_t parent)
{
    if (parent == 0)
        return &state->roots;
    auto it = state->tree.find(parent);
    return it == state->tree.end() ? nullptr : &it->second.children;
}

// Removes a node and everything below it, children first. It leaves the handle in the parent's
// child list, so the caller has to unlink it there. A selection inside the subtree is dropped
// without notifying the parent window.
void EraseSubtree(ControlState* state, std::uintptr_t handle)
{
    auto it = state->tree.find(handle);
    if (it == state->tree.end())
        return;
    // Iterates over a copy of the child list, so the loop does not depend on node storage while
    // the recursion erases from the same tree.
    for (std::uintptr_t child : std::vector<std::uintptr_t>(it->second.children))
        EraseSubtree(state, child);
    if (state->treeSelection == handle)
        state->treeSelection = 0;
    state->tree.erase(handle);
}

// Tells the control's parent, when it has one, of a plain notification (WM_NOTIFY with an NMHDR).
void NotifyParent(HWND control, UINT code)
{
    HWND parent = ::GetParent(control);
    if (!parent)
        return;
    // The header lives on the stack, so a receiver may use the pointer during the message but must
    // not keep it.
    NMHDR header;
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(control));
    header.code = code;
    ::SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

} // namespace

// Gives the caller ownership of a new wrapper of the class that fits the control kind. The wrapper
// is not attached to a window here.
std::unique_ptr<CWnd> win_detail::MakeControlWrapper(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Static:
        return std::make_unique<CStatic>();
    case ControlKind::Edit:
        return std::make_unique<CEdit>();
    case ControlKind::Button:
        return std::make_unique<CButton>();
    case ControlKind::ListBox:
        return std::make_unique<CListBox>();
    case ControlKind::ComboBox:
        return std::make_unique<CComboBox>();
    case ControlKind::ListCtrl:
        return std::make_unique<CListCtrl>();
    case ControlKind::TreeCtrl:
        return std::make_unique<CTreeCtrl>();
    case ControlKind::Progress:
        return std::make_unique<CProgressCtrl>();
    case ControlKind::Animate:
        return std::make_unique<CAnimateCtrl>();
    // A kind without its own case gets a plain CWnd, so the generic window calls still work but
    // the control-specific ones are not available.
    default:
        return std::make_unique<CWnd>();
    }
}

// --- Static and button ----------------------------------------------------------------------

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "STATIC", text, style, rect, parent, id);
}

BOOL CButton::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "BUTTON", text, style, rect, parent, id);
}

// Without control state the button reads as unchecked, which a caller cannot tell from a real
// unchecked button.
int CButton::GetCheck() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? state->check : BST_UNCHECKED;
}

// Stores the value as given and sends nothing to the parent; the same holds when code sets a check
// that is already set.
void CButton::SetCheck(int check)
{
    if (ControlState* state = StateOf(m_hWnd))
        state->check = check;
}

void CButton::SetButtonStyle(UINT style)
{
    // The low 16 bits hold the button's own style and the high 16 the general window styles, so
    // only the low half is exchanged. For example, 0x50010009 with style 0x3 becomes 0x50010003.
    ModifyStyle(0xFFFF, style & 0xFFFF);
}

// --- Edit -------------------------------------------------------------------------------------

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "EDIT", "", style, rect, parent, id);
}

void CEdit::SetLimitText(UINT maxChars)
{
    // The limit is stored as int, so larger values are capped at INT_MAX; uncapped they would turn
    // negative and read as "no limit". Setting 0 removes the limit.
    if (ControlState* state = StateOf(m_hWnd))
        state->limit = static_cast<int>(std::min<UINT>(maxChars, INT_MAX));
}

UINT CEdit::GetLimitText() const
{
    const ControlState* state = StateOf(m_hWnd);
    // 30000 is the answer when no positive limit is set. TypeText cuts the text only for a
    // positive limit, so this default is reported but not applied there.
    return state && state->limit > 0 ? static_cast<UINT>(state->limit) : 30000;
}

BOOL CEdit::SetReadOnly(BOOL readOnly)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return FALSE;
    // TypeText checks this flag and ignores input while it is set.
    state->readOnly = readOnly;
    return TRUE;
}

BOOL CEdit::GetModify() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? state->modified : FALSE;
}

void CEdit::SetModify(BOOL modified)
{
    if (ControlState* state = StateOf(m_hWnd))
        state->modified = modified;
}

// Acts as a user's input would: it respects the read-only flag and the limit, marks the text as
// modified and tells the parent. The given text replaces the whole content rather than being added
// to it.
void CEdit::TypeText(LPCSTR text)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state || state->readOnly)
        return;
    CString typed(text ? text : "");
    // The limit is counted in bytes, as CString lengths are.
    if (state->limit > 0 && typed.GetLength() > state->limit)
        typed = typed.Left(state->limit);
    SetWindowText(typed);
    // Text and flag are both in place before the parent hears of the change, so a handler that
    // reads them back sees the new values.
    state->modified = TRUE;
    NotifyParent(m_hWnd, EN_CHANGE);
}

// --- List box ---------------------------------------------------------------------------------

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "LISTBOX", "", style, rect, parent, id);
}

int CListBox::AddString(LPCSTR text)
{
    return AddLine(m_hWnd, text, LBS_SORT);
}

// The index is taken literally even in a list with LBS_SORT; AddString is the call that honours
// sorting.
int CListBox::InsertString(int index, LPCSTR text)
{
    return InsertLine(m_hWnd, index, text);
}

int CListBox::DeleteString(UINT index)
{
    return DeleteLine(m_hWnd, index);
}

void CListBox::ResetContent()
{
    if (ControlState* state = StateOf(m_hWnd)) {
        // Lines and selection are reset together, since a kept curSel would point into an empty
        // list. The parent is not notified.
        state->items.clear();
        state->curSel = -1;
    }
}

int CListBox::GetCount() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? static_cast<int>(state->items.size()) : LB_ERR;
}

// Returns the length in bytes. On a bad index the caller's text is left untouched, so the result
// has to be checked before the text is used.
int CListBox::GetText(int index, CString& text) const
{
    const ControlState* state = StateOf(m_hWnd);
    if (!ValidIndex(state, index))
        return LB_ERR;
    text = state->items[static_cast<size_t>(index)].text;
    return text.GetLength();
}

int CListBox::GetTextLen(int index) const
{
    CString text;
    return GetText(index, text);
}

// Matches lines that begin with the text; FindStringExact compares the whole line. Both ignore
// case and wrap around.
int CListBox::FindString(int start, LPCSTR text) const
{
    return FindLine(m_hWnd, start, text, false);
}

int CListBox::FindStringExact(int start, LPCSTR text) const
{
    return FindLine(m_hWnd, start, text, true);
}

// Selects the first line that begins with the text. When nothing matches, the existing selection
// stays.
int CListBox::SelectString(int start, LPCSTR text)
{
    const int index = FindString(start, text);
    if (index != LB_ERR)
        SetCurSel(index);
    return index;
}

int CListBox::GetCurSel() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? state->curSel : LB_ERR;
}

int CListBox::SetCurSel(int index)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return LB_ERR;
    // -1 is a valid request that clears the selection. An index out of range is refused and leaves
    // the selection as it was.
    if (index != -1 && !ValidIndex(state, index))
        return LB_ERR;
    state->curSel = index;
    return index == -1 ? LB_ERR : index; // the system answers LB_ERR for "none" too
}

DWORD_PTR CListBox::GetItemData(int index) const
{
    const ControlState* state = StateOf(m_hWnd);
    // The error value is -1 converted to an unsigned type, so stored data with that same value
    // looks like a failure.
    return ValidIndex(state, index) ? state->items[static_cast<size_t>(index)].data : static_cast<DWORD_PTR>(LB_ERR);
}

int CListBox::SetItemData(int index, DWORD_PTR data)
{
    ControlState* state = StateOf(m_hWnd);
    if (!ValidIndex(state, index))
        return LB_ERR;
    state->items[static_cast<size_t>(index)].data = data;
    return LB_OKAY;
}

// Simulates a user's click: unlike SetCurSel, it tells the parent.
void CListBox::ClickItem(int index)
{
    // The selection is made before the style is tested, so a list without LBS_NOTIFY still changes
    // its selection, just silently. An index of -1 clears the selection and also ends here,
    // because SetCurSel answers LB_ERR for it.
    if (SetCurSel(index) == LB_ERR || !(GetStyle() & LBS_NOTIFY))
        return;
    NotifyParent(m_hWnd, LBN_SELCHANGE);
}

// --- Combo box --------------------------------------------------------------------------------

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "COMBOBOX", "", style, rect, parent, id);
}

int CComboBox::AddString(LPCSTR text)
{
    return AddLine(m_hWnd, text, CBS_SORT);
}

int CComboBox::InsertString(int index, LPCSTR text)
{
    return InsertLine(m_hWnd, index, text);
}

// Works on the list lines and curSel. The window text is not touched, so after the selected line
// is deleted its text remains in the control.
int CComboBox::DeleteString(UINT index)
{
    return DeleteLine(m_hWnd, index);
}

// Empties the list, the selection and the text shown in the control.
void CComboBox::ResetContent()
{
    if (ControlState* state = StateOf(m_hWnd)) {
        state->items.clear();
        state->curSel = -1;
    }
    SetWindowText("");
}

int CComboBox::GetCount() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? static_cast<int>(state->items.size()) : CB_ERR;
}

int CComboBox::GetLBText(int index, CString& text) const
{
    const ControlState* state = StateOf(m_hWnd);
    if (!ValidIndex(state, index))
        return CB_ERR;
    text = state->items[static_cast<size_t>(index)].text;
    return text.GetLength();
}

// Returns the length in bytes, or CB_ERR for a bad index, by fetching the line through GetLBText.
int CComboBox::GetLBTextLen(int index) const
{
    CString text;
    return GetLBText(index, text);
}

int CComboBox::FindString(int start, LPCSTR text) const
{
    return FindLine(m_hWnd, start, text, false);
}

int CComboBox::FindStringExact(int start, LPCSTR text) const
{
    return FindLine(m_hWnd, start, text, true);
}

// Going through SetCurSel also puts the matched line's full text into the control. Searching for
// "ap" with a line "apple" therefore shows "apple".
int CComboBox::SelectString(int start, LPCSTR text)
{
    const int index = FindString(start, text);
    if (index != CB_ERR)
        SetCurSel(index);
    return index;
}

int CComboBox::GetCurSel() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? state->curSel : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state || (index != -1 && !ValidIndex(state, index)))
        return CB_ERR;
    state->curSel = index;
    // The window text mirrors the selection: the chosen line's text, or nothing for -1. A list box
    // has no such second copy to keep in step. Selecting from code sends no CBN_SELCHANGE;
    // ClickItem does that.
    SetWindowText(index >= 0 ? state->items[static_cast<size_t>(index)].text.GetString() : "");
    return index == -1 ? CB_ERR : index;
}

DWORD_PTR CComboBox::GetItemData(int index) const
{
    const ControlState* state = StateOf(m_hWnd);
    return ValidIndex(state, index) ? state->items[static_cast<size_t>(index)].data : static_cast<DWORD_PTR>(CB_ERR);
}

int CComboBox::SetItemData(int index, DWORD_PTR data)
{
    ControlState* state = StateOf(m_hWnd);
    if (!ValidIndex(state, index))
        return CB_ERR;
    state->items[static_cast<size_t>(index)].data = data;
    return CB_OKAY;
}

// Selection and text are updated before the parent is told. No style bit is needed for the
// notification, but an index of -1 clears the selection without one.
void CComboBox::ClickItem(int index)
{
    if (SetCurSel(index) != CB_ERR)
        NotifyParent(m_hWnd, CBN_SELCHANGE);
}

// --- ComboBoxEx -------------------------------------------------------------------------------

BOOL CComboBoxEx::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "ComboBoxEx32", "", style, rect, parent, id);
}

int CComboBoxEx::InsertItem(int index, LPCSTR text, DWORD_PTR data)
{
    // InsertString returns the real position, which differs from index when -1 asks for the end.
    // The data has to go to that position.
    const int at = InsertString(index, text);
    if (at >= 0)
        SetItemData(at, data);
    return at;
}

// Changes the line in the list. The window text stays as it is, even when this line is the
// selected one.
BOOL CComboBoxEx::SetItemText(int index, LPCSTR text)
{
    ControlState* state = StateOf(m_hWnd);
    if (!ValidIndex(state, index))
        return FALSE;
    state->items[static_cast<size_t>(index)].text = text ? text : "";
    return TRUE;
}

// Replaces the edit text and tells the parent. The list selection is left alone, so GetCurSel can
// still name a line that differs from the typed text.
void CComboBoxEx::TypeText(LPCSTR text)
{
    SetWindowText(text ? text : "");
    NotifyParent(m_hWnd, CBN_EDITCHANGE);
}

// Reports the end of editing to the parent with the current selection, the text and the reason. It
// changes nothing in the control itself.
void CComboBoxEx::EndEdit(int why)
{
    HWND parent = ::GetParent(m_hWnd);
    if (!parent)
        return;
    NMCBEENDEDIT info;
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd));
    info.hdr.code = CBEN_ENDEDIT;
    info.fChanged = TRUE;
    // -1 when no line is selected.
    info.iNewSelection = GetCurSel();
    CString text;
    GetWindowText(text);
    // szText is a fixed array, so longer text is cut to fit and still ends with a NUL.
    std::snprintf(info.szText, sizeof info.szText, "%s", text.GetString());
    info.iWhy = why;
    ::SendMessage(parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
}

// --- List view --------------------------------------------------------------------------------

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "SysListView32", "", style, rect, parent, id);
}

int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state || column < 0)
        return -1;
    // A position past the end becomes an append: with 3 columns, 10 becomes 3. The caller must use
    // the returned index, not the one it passed in.
    column = std::min(column, static_cast<int>(state->columns.size()));
    state->columns.insert(state->columns.begin() + column, win_detail::ListColumn{heading ? heading : "", format, width});
    // Column 0 is the item text; a column inserted further left shifts the sub-item texts.
    if (column > 0)
        for (ListItem& item : state->items)
            if (static_cast<int>(item.subItems.size()) >= column)
                item.subItems.insert(item.subItems.begin() + (column - 1), CString());
    return column;
}

BOOL CListCtrl::DeleteColumn(int column)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state || column < 0 || column >= static_cast<int>(state->columns.size()))
        return FALSE;
    state->columns.erase(state->columns.begin() + column);
    // Column n above 0 keeps its text in subItems[n - 1], so that entry goes too and later texts
    // move left. For a row A, B, C, deleting column 2 erases entry 1 and leaves A, B. Rows that
    // have no text stored that far right are skipped.
    if (column > 0)
        for (ListItem& item : state->items)
            if (static_cast<int>(item.subItems.size()) >= column)
                item.subItems.erase(item.subItems.begin() + (column - 1));
    return TRUE;
}

int CListCtrl::GetColumnCount() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? static_cast<int>(state->columns.size()) : 0;
}

// A bad column gives an empty string, the same as a column with an empty heading.
CString CListCtrl::GetColumnHeading(int column) const
{
    const ControlState* state = StateOf(m_hWnd);
    if (!state || column < 0 || column >= static_cast<int>(state->columns.size()))
        return CString();
    return state->columns[static_cast<size_t>(column)].heading;
}

// An index past the end appends, and a negative one is refused, so -1 does not mean "at the end"
// here. Selection and focus are bits in the rows themselves and move along with them, so no index
// has to be adjusted.
int CListCtrl::InsertItem(int index, LPCSTR text)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state || index < 0)
        return -1;
    index = std::min(index, static_cast<int>(state->items.size()));
    ListItem item;
    item.text = text ? text : "";
    state->items.insert(state->items.begin() + index, std::move(item));
    return index;
}

BOOL CListCtrl::DeleteItem(int index)
{
    ControlState* state = StateOf(m_hWnd);
    if (!ValidIndex(state, index))
        return FALSE;
    state->items.erase(state->items.begin() + index);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems()
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return FALSE;
    // The columns remain; this removes rows only.
    state->items.clear();
    return TRUE;
}

int CListCtrl::GetItemCount() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? static_cast<int>(state->items.size()) : 0;
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text)
{
    ControlState* state = StateOf(m_hWnd);
    if (!ValidIndex(state, item) || subItem < 0)
        return FALSE;
    ListItem& row = state->items[static_cast<size_t>(item)];
    if (subItem == 0) {
        row.text = text ? text : "";
        return TRUE;
    }
    // Sub-item texts are stored as far right as one has been set. Setting sub-item 3 on a row with
    // none grows the list to 3 entries and fills entry 2; sub-items 1 and 2 then read as empty.
    // The number of columns is not consulted.
    if (static_cast<int>(row.subItems.size()) < subItem)
        row.subItems.resize(static_cast<size_t>(subItem));
    row.subItems[static_cast<size_t>(subItem - 1)] = text ? text : "";
    return TRUE;
}

CString CListCtrl::GetItemText(int item, int subItem) const
{
    const ControlState* state = StateOf(m_hWnd);
    if (!ValidIndex(state, item) || subItem < 0)
        return CString();
    const ListItem& row = state->items[static_cast<size_t>(item)];
    if (subItem == 0)
        return row.text;
    // A sub-item beyond the stored ones is one that was not set, so it reads as empty rather than
    // as an error.
    return subItem <= static_cast<int>(row.subItems.size()) ? row.subItems[static_cast<size_t>(subItem - 1)] : CString();
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    ControlState* state = StateOf(m_hWnd);
    if (!ValidIndex(state, item))
        return FALSE;
    state->items[static_cast<size_t>(item)].data = data;
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const
{
    const ControlState* state = StateOf(m_hWnd);
    // A bad row gives 0, whereas the list box and combo box give their error value.
    return ValidIndex(state, item) ? state->items[static_cast<size_t>(item)].data : 0;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    ControlState* control = StateOf(m_hWnd);
    if (!control)
        return FALSE;
    // Bits outside the mask keep their value. With row state 3, mask 2 and state 0, the result is
    // 1. Bits of state that lie outside the mask are ignored.
    const auto apply = [&](ListItem& row) { row.state = (row.state & ~mask) | (state & mask); };
    if (item == -1) { // every row
        for (ListItem& row : control->items)
            apply(row);
        return TRUE;
    }
    if (!ValidIndex(control, item))
        return FALSE;
    apply(control->items[static_cast<size_t>(item)]);
    return TRUE;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    const ControlState* state = StateOf(m_hWnd);
    return ValidIndex(state, item) ? state->items[static_cast<size_t>(item)].state & mask : 0;
}

// Searches downwards from the row after start without wrapping. Begin with -1 and pass each result
// back in to walk through the matches; -1 marks the end.
int CListCtrl::GetNextItem(int start, UINT flags) const
{
    const ControlState* state = StateOf(m_hWnd);
    if (!state)
        return -1;
    // When both flags are given, a row must be selected and focused to match. With neither, wanted
    // is 0 and the very next row matches.
    const UINT wanted = (flags & LVNI_SELECTED ? LVIS_SELECTED : 0) | (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0);
    for (int i = start + 1; i < static_cast<int>(state->items.size()); ++i)
        if ((state->items[static_cast<size_t>(i)].state & wanted) == wanted)
            return i;
    return -1;
}

UINT CListCtrl::GetSelectedCount() const
{
    const ControlState* state = StateOf(m_hWnd);
    if (!state)
        return 0;
    return static_cast<UINT>(std::count_if(state->items.begin(), state->items.end(),
                                           [](const ListItem& row) { return (row.state & LVIS_SELECTED) != 0; }));
}

// Replaces the whole extended style instead of merging bits. To add one, combine it with
// GetExtendedStyle first.
DWORD CListCtrl::SetExtendedStyle(DWORD style)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return 0;
    const DWORD previous = state->extendedStyle;
    state->extendedStyle = style;
    return previous;
}

DWORD CListCtrl::GetExtendedStyle() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? state->extendedStyle : 0;
}

// Acts as a plain click: the clicked row becomes the single selected and focused one. An index
// that names no row clears both bits everywhere, and NM_CLICK is still sent, like a click on empty
// space.
void CListCtrl::ClickItem(int index)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return;
    for (size_t i = 0; i < state->items.size(); ++i) {
        UINT& itemState = state->items[i].state;
        itemState &= ~(LVIS_SELECTED | LVIS_FOCUSED);
        if (static_cast<int>(i) == index)
            itemState |= LVIS_SELECTED | LVIS_FOCUSED;
    }
    NotifyParent(m_hWnd, NM_CLICK);
}

// --- Tree -------------------------------------------------------------------------------------

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "SysTreeView32", "", style, rect, parent, id);
}

// Adds a node below parent and returns its handle, or null when the parent or the insertAfter item
// is not found. A null insertAfter appends, just as TVI_LAST does.
HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, HTREEITEM parent, HTREEITEM insertAfter)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return nullptr;
    // TVI_ROOT and null both mean the top level, stored as parent 0.
    const std::uintptr_t parentHandle = parent == TVI_ROOT || parent == nullptr ? 0 : FromItem(parent);
    std::vector<std::uintptr_t>* siblings = SiblingsOf(state, parentHandle);
    if (!siblings)
        return nullptr;

    TreeItem item;
    // The counter moves forward with each insertion and DeleteItem does not reset it, so a handle
    // kept from a deleted item does not come to name a newer one.
    item.handle = state->nextTreeHandle++;
    item.parent = parentHandle;
    item.text = text ? text : "";
    size_t position = siblings->size();
    if (insertAfter == TVI_FIRST) {
        position = 0;
    } else if (insertAfter == TVI_SORT) {
        // Finds the place after siblings that compare less or equal, ignoring case. This gives a
        // sorted level when its siblings were themselves inserted in order.
        position = 0;
        while (position < siblings->size() &&
               state->tree[(*siblings)[position]].text.CompareNoCase(item.text) <= 0)
            ++position;
    } else if (insertAfter != TVI_LAST && insertAfter != nullptr) {
        // The item must be a child of the same parent. If it is not, the call ends before anything
        // has been linked, so the tree is unchanged.
        auto it = std::find(siblings->begin(), siblings->end(), FromItem(insertAfter));
        if (it == siblings->end())
            return nullptr;
        position = static_cast<size_t>(it - siblings->begin()) + 1;
    }
    // An item exists in two places: its handle in the parent's ordered list and its node in the
    // tree. Both have to be written, since walking uses the list and lookups use the tree.
    const std::uintptr_t handle = item.handle;
    siblings->insert(siblings->begin() + static_cast<std::ptrdiff_t>(position), handle);
    state->tree.emplace(handle, std::move(item));
    return ToItem(handle);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return FALSE;
    // TVI_ROOT has no node of its own and stands for the whole content. Nodes, top-level order and
    // selection are cleared together so that no handle outlives its item.
    if (item == TVI_ROOT) {
        state->tree.clear();
        state->roots.clear();
        state->treeSelection = 0;
        return TRUE;
    }
    TreeItem* node = FindTreeItem(state, item);
    if (!node)
        return FALSE;
    // Unlinking comes first because it needs the node's parent and handle, and node is no longer
    // valid after EraseSubtree.
    if (std::vector<std::uintptr_t>* siblings = SiblingsOf(state, node->parent))
        siblings->erase(std::remove(siblings->begin(), siblings->end(), node->handle), siblings->end());
    EraseSubtree(state, FromItem(item));
    return TRUE;
}

// Counts the nodes on all levels, collapsed branches included.
UINT CTreeCtrl::GetCount() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? static_cast<UINT>(state->tree.size()) : 0;
}

HTREEITEM CTreeCtrl::GetRootItem() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state && !state->roots.empty() ? ToItem(state->roots.front()) : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const
{
    ControlState* state = StateOf(m_hWnd);
    // Null and TVI_ROOT ask for the first top-level item, so a walk over the tree can start with
    // either.
    if (item == TVI_ROOT || item == nullptr)
        return GetRootItem();
    const TreeItem* node = FindTreeItem(state, item);
    return node && !node->children.empty() ? ToItem(node->children.front()) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    ControlState* state = StateOf(m_hWnd);
    const TreeItem* node = FindTreeItem(state, item);
    if (!node)
        return nullptr;
    // The parent's list is there as long as the item is, because deleting a parent takes its whole
    // subtree along.
    const std::vector<std::uintptr_t>* siblings = SiblingsOf(state, node->parent);
    auto it = std::find(siblings->begin(), siblings->end(), node->handle);
    // The last sibling has no successor and gives null, which ends a walk along the level.
    return it != siblings->end() && it + 1 != siblings->end() ? ToItem(*(it + 1)) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const
{
    ControlState* state = StateOf(m_hWnd);
    const TreeItem* node = FindTreeItem(state, item);
    if (!node)
        return nullptr;
    const std::vector<std::uintptr_t>* siblings = SiblingsOf(state, node->parent);
    auto it = std::find(siblings->begin(), siblings->end(), node->handle);
    return it != siblings->end() && it != siblings->begin() ? ToItem(*(it - 1)) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const
{
    const TreeItem* node = FindTreeItem(StateOf(m_hWnd), item);
    // A top-level item has parent 0 and gives null, the same answer as an unknown item.
    return node && node->parent ? ToItem(node->parent) : nullptr;
}

// For null or TVI_ROOT this tells whether the tree has a top-level item.
BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const
{
    return GetChildItem(item) != nullptr;
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const
{
    const TreeItem* node = FindTreeItem(StateOf(m_hWnd), item);
    return node ? node->text : CString();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCSTR text)
{
    TreeItem* node = FindTreeItem(StateOf(m_hWnd), item);
    if (!node)
        return FALSE;
    node->text = text ? text : "";
    return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const
{
    const TreeItem* node = FindTreeItem(StateOf(m_hWnd), item);
    return node ? node->data : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data)
{
    TreeItem* node = FindTreeItem(StateOf(m_hWnd), item);
    if (!node)
        return FALSE;
    node->data = data;
    return TRUE;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item)
{
    ControlState* state = StateOf(m_hWnd);
    // Null is accepted and clears the selection; a handle without a node is refused.
    if (!state || (item && !FindTreeItem(state, item)))
        return FALSE;
    const auto selected = FromItem(item);
    // Selecting the current item again succeeds without a notification, so a handler that
    // reselects it does not set off another round.
    if (state->treeSelection == selected)
        return TRUE;
    // Stored before the parent is told. The notification is a bare NMHDR without old or new item,
    // so a handler has to call GetSelectedItem and must find the new one there.
    state->treeSelection = selected;
    NotifyParent(m_hWnd, TVN_SELCHANGED);
    return TRUE;
}

HTREEITEM CTreeCtrl::GetSelectedItem() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state && state->treeSelection ? ToItem(state->treeSelection) : nullptr;
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code)
{
    TreeItem* node = FindTreeItem(StateOf(m_hWnd), item);
    if (!node)
        return FALSE;
    // The low two bits hold the action; other flag bits in code are ignored. An action of 0 is
    // refused. The state changes even for an item without children, and no notification is sent.
    switch (code & 0x3) {
    case TVE_EXPAND:
        node->state |= TVIS_EXPANDED;
        break;
    case TVE_COLLAPSE:
        node->state &= ~TVIS_EXPANDED;
        break;
    case TVE_TOGGLE:
        node->state ^= TVIS_EXPANDED;
        break;
    default:
        return FALSE;
    }
    return TRUE;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const
{
    ControlState* state = StateOf(m_hWnd);
    const TreeItem* node = FindTreeItem(state, item);
    if (!node)
        return 0;
    UINT bits = node->state;
    // Selection is stored once, as a handle for the whole tree, and the bit is worked out here.
    // Two items therefore cannot both report as selected.
    if (state->treeSelection == node->handle)
        bits |= TVIS_SELECTED;
    return bits & mask;
}

BOOL CTreeCtrl::GetCheck(HTREEITEM item) const
{
    const TreeItem* node = FindTreeItem(StateOf(m_hWnd), item);
    return node ? node->checked : FALSE;
}

BOOL CTreeCtrl::SetCheck(HTREEITEM item, BOOL check)
{
    TreeItem* node = FindTreeItem(StateOf(m_hWnd), item);
    if (!node)
        return FALSE;
    // Any nonzero value becomes TRUE, so GetCheck can be compared with TRUE directly.
    node->checked = check ? TRUE : FALSE;
    return TRUE;
}

// --- Progress ---------------------------------------------------------------------------------

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "msctls_progress32", "", style, rect, parent, id);
}

void CProgressCtrl::SetRange32(int lower, int upper)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return;
    state->rangeLower = lower;
    state->rangeUpper = upper;
    // Pulls the old position into the new range: position 80 with range 0 to 50 becomes 50. Taking
    // min and max first allows the limits to be given in reverse order, which std::clamp itself
    // does not accept.
    state->pos = std::clamp(state->pos, std::min(lower, upper), std::max(lower, upper));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    const ControlState* state = StateOf(m_hWnd);
    lower = state ? state->rangeLower : 0;
    upper = state ? state->rangeUpper : 0;
}

// Returns the position before the call. The new one is clamped, so in a range of 0 to 100 a
// request for 130 stores 100; use GetPos to learn the result.
int CProgressCtrl::SetPos(int pos)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return 0;
    const int previous = state->pos;
    state->pos = std::clamp(pos, std::min(state->rangeLower, state->rangeUpper),
                            std::max(state->rangeLower, state->rangeUpper));
    return previous;
}

int CProgressCtrl::GetPos() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? state->pos : 0;
}

// Returns the previous position, as SetPos does, and stops at the ends of the range instead of
// wrapping like StepIt.
int CProgressCtrl::OffsetPos(int delta)
{
    return SetPos(GetPos() + delta);
}

int CProgressCtrl::SetStep(int step)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return 0;
    const int previous = state->step;
    state->step = step;
    return previous;
}

int CProgressCtrl::StepIt()
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return 0;
    const int previous = state->pos;
    int next = state->pos + state->step;
    // Passing the upper end wraps round and carries the excess: in a range of 0 to 100, position
    // 95 with step 10 gives 105 and then 5.
    if (next > state->rangeUpper)
        next = state->rangeLower + (next - state->rangeUpper);
    // Catches what the wrap does not handle: an excess larger than the range, and a negative step,
    // which stops at the lower end. From 5 with step -10 in 0 to 100 the result is 0.
    state->pos = std::clamp(next, std::min(state->rangeLower, state->rangeUpper),
                            std::max(state->rangeLower, state->rangeUpper));
    return previous;
}

// --- Animation --------------------------------------------------------------------------------

BOOL CAnimateCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "SysAnimate32", "", style, rect, parent, id);
}

// Opens a clip by resource id. An id of 0 is refused and leaves a clip that is already open as it
// was.
BOOL CAnimateCtrl::Open(UINT resourceId)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state || resourceId == 0)
        return FALSE;
    // The id and the file name exclude each other, so setting one clears the other. Opening also
    // stops playback; the new clip waits for Play.
    state->clipId = resourceId;
    state->clipFile.Empty();
    state->open = TRUE;
    state->playing = FALSE;
    return TRUE;
}

BOOL CAnimateCtrl::Open(LPCSTR fileName)
{
    ControlState* state = StateOf(m_hWnd);
    // Checks that there is a name, not that the file exists.
    if (!state || !fileName || !*fileName)
        return FALSE;
    state->clipId = 0;
    state->clipFile = fileName;
    state->open = TRUE;
    state->playing = FALSE;
    return TRUE;
}

BOOL CAnimateCtrl::Play(UINT from, UINT to, UINT repeat)
{
    ControlState* state = StateOf(m_hWnd);
    if (!state || !state->open)
        return FALSE;
    // Records the request and marks the clip as playing; no frames are advanced here. A second
    // call while playing replaces the earlier range and repeat count.
    state->playFrom = from;
    state->playTo = to;
    state->playRepeat = repeat;
    state->playing = TRUE;
    return TRUE;
}

// The clip stays open, so Play can follow without another Open. Stopping a clip that is not
// playing also succeeds.
BOOL CAnimateCtrl::Stop()
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return FALSE;
    state->playing = FALSE;
    return TRUE;
}

BOOL CAnimateCtrl::Close()
{
    ControlState* state = StateOf(m_hWnd);
    if (!state)
        return FALSE;
    // Clears both sources along with the flags, so GetClipId answers 0 and Play is refused until
    // the next Open.
    state->open = FALSE;
    state->playing = FALSE;
    state->clipId = 0;
    state->clipFile.Empty();
    return TRUE;
}

BOOL CAnimateCtrl::IsOpen() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? state->open : FALSE;
}

BOOL CAnimateCtrl::IsPlaying() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? state->playing : FALSE;
}

// 0 when the clip was opened from a file, when none is open, or when there is no control state.
UINT CAnimateCtrl::GetClipId() const
{
    const ControlState* state = StateOf(m_hWnd);
    return state ? state->clipId : 0;
}

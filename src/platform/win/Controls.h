// Standard controls as small state holders: the state lives with the window, so a control
// made from a dialog template and a member object bound to it later see the same state.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Window.h"

// List box and combo box styles and results.
inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr DWORD LBS_STANDARD = 0x00A00003;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr int LB_OKAY = 0;
inline constexpr int LB_ERR = -1;
inline constexpr int CB_OKAY = 0;
inline constexpr int CB_ERR = -1;

// Check states.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

// List view.
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;

inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;

// Notifications that controls send to their parent through WM_NOTIFY.
struct NMHDR
{
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);
/// A tree's selected item changed (TVN_SELCHANGED).
inline constexpr UINT TVN_SELCHANGED = static_cast<UINT>(-402);
/// A ComboBoxEx's edit field lost the focus or took Enter or Escape (CBEN_ENDEDIT).
inline constexpr UINT CBEN_ENDEDIT = static_cast<UINT>(-805);
inline constexpr int CBENF_KILLFOCUS = 1;
inline constexpr int CBENF_RETURN = 2;
inline constexpr int CBENF_ESCAPE = 3;
inline constexpr int CBENF_DROPDOWN = 4;
struct NMCBEENDEDIT
{
    NMHDR hdr;
    BOOL fChanged = FALSE;
    int iNewSelection = -1;
    char szText[260] = {};
    int iWhy = 0;
};

// Tree view.
typedef struct _TREEITEM* HTREEITEM;
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFD));
inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
inline constexpr UINT TVE_TOGGLE = 0x0003;

/// A text label.
class CStatic : public CWnd
{
public:
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    using CWnd::Create;
};

/// A push button, check box or radio button (the kind is the BS_ style).
class CButton : public CWnd
{
public:
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    /// BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT style);
};

/// A text entry field.
class CEdit : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    /// Limits the text to maxChars characters (0: no limit); longer texts set later are cut.
    void SetLimitText(UINT maxChars);
    void LimitText(int maxChars = 0) { SetLimitText(static_cast<UINT>(maxChars)); }
    UINT GetLimitText() const;
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    BOOL GetModify() const;
    void SetModify(BOOL modified = TRUE);
    /// Replaces the text as the user would: the limit applies, the text counts as modified and
    /// the parent gets EN_CHANGE.
    void TypeText(LPCSTR text);
};

/// A list of text lines, sorted when the window has LBS_SORT.
class CListBox : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    /// Adds a line (in sorted place with LBS_SORT, else at the end); returns its index.
    int AddString(LPCSTR text);
    /// Inserts a line at index (-1: at the end), never sorting; returns its index or LB_ERR.
    int InsertString(int index, LPCSTR text);
    /// Removes a line; returns the number of lines left, or LB_ERR.
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    /// The text of a line; LB_ERR for a bad index, else its length.
    int GetText(int index, CString& text) const;
    int GetTextLen(int index) const;
    /// The first line after start (wrapping; -1 searches from the top) that begins with the
    /// text, ignoring case; LB_ERR when none.
    int FindString(int start, LPCSTR text) const;
    /// The same for a line equal to the text, ignoring case.
    int FindStringExact(int start, LPCSTR text) const;
    /// Selects the line FindString finds; returns its index or LB_ERR.
    int SelectString(int start, LPCSTR text);
    int GetCurSel() const;
    /// Selects a line (-1: none); LB_ERR for a bad index.
    int SetCurSel(int index);
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    /// Selects a line as the user would: the parent gets LBN_SELCHANGE when it has LBS_NOTIFY.
    void ClickItem(int index);
};

/// An edit field with a drop-down list.
class CComboBox : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    int AddString(LPCSTR text);
    int InsertString(int index, LPCSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const;
    int FindString(int start, LPCSTR text) const;
    int FindStringExact(int start, LPCSTR text) const;
    int SelectString(int start, LPCSTR text);
    int GetCurSel() const;
    /// Selects a line (-1: none) and shows its text in the edit field.
    int SetCurSel(int index);
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    /// Selects a line as the user would: the parent gets CBN_SELCHANGE.
    void ClickItem(int index);
};

/// A combo box whose edit field reports the end of an edit (CBEN_ENDEDIT through WM_NOTIFY).
/// Items are lines of the combo box.
class CComboBoxEx : public CComboBox
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    /// Inserts a line with its data at index (-1: at the end); returns its index.
    int InsertItem(int index, LPCSTR text, DWORD_PTR data);
    /// Replaces the text of a line; FALSE for an index outside the box.
    BOOL SetItemText(int index, LPCSTR text);
    int DeleteItem(int index) { return DeleteString(static_cast<UINT>(index)); }
    /// Types into the edit field as the user would: the parent gets CBN_EDITCHANGE.
    void TypeText(LPCSTR text);
    /// Ends an edit as the user would (Enter by default): the parent gets WM_NOTIFY with
    /// CBEN_ENDEDIT and the edit field's text.
    void EndEdit(int why = CBENF_RETURN);
};

/// A list view in report form: rows of texts under columns.
class CListCtrl : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    int InsertColumn(int column, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    BOOL DeleteColumn(int column);
    int GetColumnCount() const;
    CString GetColumnHeading(int column) const;
    /// Inserts a row at index (past the end: appended); returns its index.
    int InsertItem(int index, LPCSTR text);
    BOOL DeleteItem(int index);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    BOOL SetItemText(int item, int subItem, LPCSTR text);
    CString GetItemText(int item, int subItem) const;
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    /// The next row after start (-1: from the top) with the LVNI_ flags; -1 when none.
    int GetNextItem(int start, UINT flags) const;
    UINT GetSelectedCount() const;
    BOOL EnsureVisible(int item, BOOL partialOk) { return item >= 0 && item < GetItemCount(); }
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
    /// Clicks a row as the user would (-1: below the rows): the row alone is selected (none
    /// for -1) and the parent gets WM_NOTIFY with NM_CLICK.
    void ClickItem(int index);
};

/// A tree of text items.
class CTreeCtrl : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    /// Inserts an item under parent (TVI_ROOT) after insertAfter (TVI_FIRST, TVI_LAST,
    /// TVI_SORT or a sibling); null on failure.
    HTREEITEM InsertItem(LPCSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM insertAfter = TVI_LAST);
    /// Deletes an item with its children (TVI_ROOT: everything).
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    UINT GetCount() const;
    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    BOOL ItemHasChildren(HTREEITEM item) const;
    CString GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCSTR text);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    /// Makes item (null: none) the selected item; when the selection changes the parent gets
    /// WM_NOTIFY with TVN_SELCHANGED, as for a click.
    BOOL SelectItem(HTREEITEM item);
    HTREEITEM GetSelectedItem() const;
    BOOL Expand(HTREEITEM item, UINT code);
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    BOOL GetCheck(HTREEITEM item) const;
    BOOL SetCheck(HTREEITEM item, BOOL check = TRUE);
};

/// A progress bar.
class CProgressCtrl : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    void SetRange(short lower, short upper) { SetRange32(lower, upper); }
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    /// Sets the position (kept inside the range); returns the old one.
    int SetPos(int pos);
    int GetPos() const;
    int OffsetPos(int delta);
    int SetStep(int step);
    /// Advances by the step, starting again at the lower end past the upper end; returns the
    /// old position.
    int StepIt();
};

/// An animation (AVI clip) player.
class CAnimateCtrl : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    /// Opens a clip of the resources by id.
    BOOL Open(UINT resourceId);
    /// Opens a clip file.
    BOOL Open(LPCSTR fileName);
    /// Plays frames from..to (0xFFFF: the last), repeat times (-1: for ever); FALSE when no
    /// clip is open.
    BOOL Play(UINT from, UINT to, UINT repeat);
    BOOL Stop();
    BOOL Close();
    BOOL Seek(UINT frame) { return Play(frame, frame, 1); }
    BOOL IsOpen() const;
    BOOL IsPlaying() const;
    UINT GetClipId() const;
};

// Private to src/platform/win: the record the window system keeps for each window handle.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CWnd;

namespace win_detail {

/// Which standard control a window is (chosen from its class name when it is made).
enum class ControlKind
{
    None,
    Static,
    Edit,
    Button,
    ListBox,
    ComboBox,
    ListCtrl,
    TreeCtrl,
    Progress,
    Animate,
};

/// A line of a list box, combo box or list view.
struct ListItem
{
    CString text;
    std::vector<CString> subItems; // list view columns 1..n
    DWORD_PTR data = 0;
    UINT state = 0; // list view item state bits
};

/// A node of a tree control; children are kept in order by handle.
struct TreeItem
{
    std::uintptr_t handle = 0;
    std::uintptr_t parent = 0;
    CString text;
    DWORD_PTR data = 0;
    UINT state = 0;
    BOOL checked = FALSE;
    std::vector<std::uintptr_t> children;
};

struct ListColumn
{
    CString heading;
    int format = 0;
    int width = 0;
};

/// Everything a standard control remembers. Only the part of its kind is used.
struct ControlState
{
    ControlKind kind = ControlKind::None;
    // Button
    int check = 0;
    // List box, combo box, list view
    std::vector<ListItem> items;
    int curSel = -1;
    std::vector<ListColumn> columns;
    DWORD extendedStyle = 0;
    // Edit
    int limit = 0;
    BOOL readOnly = FALSE;
    BOOL modified = FALSE;
    // Tree
    std::map<std::uintptr_t, TreeItem> tree; // by item handle
    std::vector<std::uintptr_t> roots;
    std::uintptr_t nextTreeHandle = 1;
    std::uintptr_t treeSelection = 0;
    // Progress
    int rangeLower = 0;
    int rangeUpper = 100;
    int pos = 0;
    int step = 10;
    // Animation
    UINT clipId = 0;
    CString clipFile;
    BOOL open = FALSE;
    BOOL playing = FALSE;
    UINT playFrom = 0;
    UINT playTo = 0;
    UINT playRepeat = 0;
};

/// The system's record of one window.
struct WindowRecord
{
    HWND handle = nullptr;
    std::thread::id thread;
    HWND parent = nullptr;
    std::vector<HWND> children; // in creation order
    UINT id = 0;
    CString className;
    CString text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect;
    CWnd* object = nullptr;           // attached object, not owned
    std::unique_ptr<CWnd> wrapper;    // made by FromHandle for windows without an object
    bool needsPaint = false;
    RECT updateRect;                  // client area still to paint; empty when none
    bool destroying = false;
    ControlState control;
};

/// The record of a live window; null for an invalid handle. The record stays valid while
/// the shared pointer is held, even when the window is destroyed meanwhile.
std::shared_ptr<WindowRecord> FindWindowRecord(HWND hWnd);
/// Control state of a window (null for an invalid handle). Use on the window's thread.
ControlState* FindControlState(HWND hWnd);
/// Held while a window record's object is changed.
std::mutex& WindowTableMutex();
/// The object that handles a window's messages: the attached one, else its wrapper (made now
/// when the window has none).
CWnd* ObjectOf(const std::shared_ptr<WindowRecord>& record);

} // namespace win_detail

namespace win_detail {

/// Makes a window record for the calling thread and returns its handle; object may be null
/// (a control made from a dialog template). Sends nothing.
HWND CreateWindowRecord(LPCSTR className, LPCSTR text, DWORD style, DWORD exStyle, const RECT& rect, HWND parent,
                        UINT id, CWnd* object);
/// The control kind of a standard window class name (None for other names).
ControlKind ControlKindOfClass(const CString& className);
/// A wrapper object of the control class of kind (a plain CWnd for None). Defined with the
/// controls.
std::unique_ptr<CWnd> MakeControlWrapper(ControlKind kind);

/// Makes the queue of hWnd's thread report socket descriptor s to hWnd as message, for the
/// events asked (FD_READ, FD_CLOSE), in place of any earlier watch of the socket; events or
/// message 0 only ends the earlier watch. 0, or the socket error code for a window that is
/// not there (or whose thread has no queue) or a queue that cannot wait on sockets.
DWORD WatchSocket(int s, HWND hWnd, UINT message, long events);

} // namespace win_detail

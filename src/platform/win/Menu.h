// Popup menus, cursors, the cursor position and the message beep of the headless desktop.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <vector>

class CWnd;

// --- Menu flags --------------------------------------------------------------------------
inline constexpr UINT MF_INSERT = 0x0000;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;
inline constexpr UINT MENU_ITEM_NOT_FOUND = 0xFFFFFFFF;

HMENU CreatePopupMenu();
HMENU CreateMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
/// Like RemoveMenu, and destroys a popup it removes.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
/// Returns the previous MF_GRAYED/MF_DISABLED bits, or -1 when there is no such item.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
/// Returns the previous MF_CHECKED bit, or -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
/// The item's flags (MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR), -1 when none.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
/// The command of the item at a position; 0 for a separator, -1 for a popup or no item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuString(HMENU menu, UINT item, LPSTR text, int maxCount, UINT flags);
/// Shows a popup menu through the user-interface service. The chosen command (an enabled
/// item only) is returned with TPM_RETURNCMD, otherwise sent to the owner as WM_COMMAND and
/// the result is TRUE. 0 when the user chose nothing.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
/// The command of the first enabled or disabled item whose text (ampersands ignored) equals
/// text, searched through the submenus; 0 when none. For scripted users.
UINT FindMenuCommand(HMENU menu, LPCSTR text);

/// A menu handle holder; destroys a menu it made or attached when it ends.
class CMenu
{
public:
    CMenu() = default;
    virtual ~CMenu() { DestroyMenu(); }
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }

    /// A wrapper of a handle that never destroys it, kept in a process-wide table.
    static CMenu* FromHandle(HMENU menu);
    BOOL Attach(HMENU menu);
    HMENU Detach();
    BOOL CreatePopupMenu();
    BOOL CreateMenu();
    BOOL DestroyMenu();
    /// Builds the menu of a registered menu resource (RegisterMenuResource).
    BOOL LoadMenu(UINT resourceId);

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) { return ::AppendMenu(m_hMenu, flags, id, text); }
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr)
    {
        return ::InsertMenu(m_hMenu, position, flags, id, text);
    }
    BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
    BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
    UINT EnableMenuItem(UINT item, UINT flags) { return ::EnableMenuItem(m_hMenu, item, flags); }
    UINT CheckMenuItem(UINT item, UINT flags) { return ::CheckMenuItem(m_hMenu, item, flags); }
    UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
    UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

private:
    bool m_owned = false;
};

/// Registers how to build the menu resource id (for CMenu::LoadMenu); replaces an earlier one.
void RegisterMenuResource(UINT resourceId, void (*build)(CMenu& menu));

// --- Cursors --------------------------------------------------------------------------------
/// Resource names of the system cursors.
inline LPCSTR MAKEINTRESOURCE(UINT_PTR id) { return reinterpret_cast<LPCSTR>(id); }
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCSTR IDC_CROSS = MAKEINTRESOURCE(32515);
inline const LPCSTR IDC_SIZEALL = MAKEINTRESOURCE(32646);
inline const LPCSTR IDC_HAND = MAKEINTRESOURCE(32649);

/// A cursor handle for a resource: the same resource always gives the same handle. Names
/// that are not numbers are kept by their text. Null for an empty name.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
inline HCURSOR LoadCursor(HINSTANCE instance, UINT id) { return LoadCursor(instance, MAKEINTRESOURCE(id)); }
/// The resource id a cursor handle was loaded from (0 for names and unknown handles).
UINT GetCursorResourceId(HCURSOR cursor);
/// Makes the cursor current; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL DestroyCursor(HCURSOR cursor);
/// Where the headless pointer is, in screen coordinates.
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
/// Shows (+1) or hides (-1) the cursor; returns the new display count.
int ShowCursor(BOOL show);

// --- Sounds ---------------------------------------------------------------------------------
/// Records a beep of the type (MB_OK, MB_ICONHAND, ..., 0xFFFFFFFF for the simple beep).
BOOL MessageBeep(UINT type);
/// The beeps recorded so far, oldest first.
std::vector<UINT> GetMessageBeeps();
void ClearMessageBeeps();

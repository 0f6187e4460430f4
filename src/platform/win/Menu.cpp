// Popup menus answered through the user-interface service; cursors, pointer and beeps.
#include "platform/win/Menu.h"

#include "platform/win/UIService.h"
#include "platform/win/Window.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// One entry of a menu. A submenu is named by its handle rather than held here, so it is a menu in
// its own right in Desktop::menus and has to be destroyed separately from the entry.
struct MenuItem
{
    UINT flags = 0;     // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
    // Stays 0 for a popup entry, whose value goes into popup instead.
    UINT id = 0;
    HMENU popup = nullptr;
    CString text;
};

struct MenuData
{
    bool popup = false;
    std::vector<MenuItem> items;
};

// The state behind the free functions here, guarded by the one mutex. Menu and cursor handles are
// not addresses but counter values cast to the handle type; the counters start above zero and only
// go up, so a new handle is never null and never repeats that of a destroyed menu.
struct Desktop
{
    std::mutex mutex;
    std::map<HMENU, MenuData> menus;
    std::uintptr_t nextMenu = 0x100;
    // Filled by CMenu::FromHandle; an entry goes away together with its menu, and a pointer
    // obtained from FromHandle ends with it.
    std::map<HMENU, std::unique_ptr<CMenu>> wrappers;
    std::map<UINT, void (*)(CMenu&)> resources;
    std::map<std::string, HCURSOR> cursorsByName;
    // Holds 0 for a cursor loaded by a text name.
    std::map<HCURSOR, UINT> cursorIds;
    std::uintptr_t nextCursor = 0x100;
    HCURSOR current = nullptr;
    POINT pointer{0, 0};
    int showCount = 0;
    std::vector<UINT> beeps;
};

Desktop& Desk()
{
    // Never deleted, so a CMenu with static lifetime can still destroy its menu while the process
    // is shutting down.
    static Desktop* desktop = new Desktop; // lives until the process ends
    return *desktop;
}

// The item of a menu by command (searched through the submenus) or by position.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, MenuData** owner = nullptr, size_t* index = nullptr)
{
    // The caller must hold the mutex. The returned pointer, owner and index point into the live
    // item vector and hold only until that vector changes.
    auto& d = Desk();
    auto it = d.menus.find(menu);
    if (it == d.menus.end())
        return nullptr;
    auto& items = it->second.items;
    // A position counts within this menu alone; submenus are not entered.
    if (flags & MF_BYPOSITION) {
        if (item >= items.size())
            return nullptr;
        if (owner)
            *owner = &it->second;
        if (index)
            *index = item;
        return &items[item];
    }
    for (size_t i = 0; i < items.size(); ++i) {
        // Popups and separators are passed over here, so a command search cannot return one; they
        // are reached by position only.
        if (!(items[i].flags & (MF_POPUP | MF_SEPARATOR)) && items[i].id == item) {
            if (owner)
                *owner = &it->second;
            if (index)
                *index = i;
            return &items[i];
        }
        // The search is depth first in item order, and owner becomes the menu that directly holds
        // the match. With command 10 followed by a popup holding 20, a search for 20 yields the
        // popup's data and index 0.
        if (items[i].flags & MF_POPUP)
            if (MenuItem* found = FindItem(items[i].popup, item, flags, owner, index))
                return found;
    }
    return nullptr;
}

HMENU NewMenu(bool popup)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    HMENU h = reinterpret_cast<HMENU>(d.nextMenu++);
    d.menus[h].popup = popup;
    return h;
}

MenuItem MakeItem(UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    MenuItem item;
    // Only these five state bits are stored, so lookup bits such as MF_BYPOSITION never show up in
    // GetMenuState.
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP)
        item.popup = reinterpret_cast<HMENU>(idOrPopup);
    else
        item.id = static_cast<UINT>(idOrPopup);
    if (text && !(flags & MF_SEPARATOR))
        item.text = text;
    return item;
}

// Removes a menu, its wrapper and, recursively, its submenus. The caller must already hold the
// mutex, which is not recursive, so nothing called from here may lock it.
void DestroyLocked(Desktop& d, HMENU menu)
{
    auto it = d.menus.find(menu);
    if (it == d.menus.end())
        return;
    // The submenu handles are copied out first because erasing the menu destroys the items that
    // hold them.
    std::vector<HMENU> popups;
    for (const auto& item : it->second.items)
        if (item.flags & MF_POPUP)
            popups.push_back(item.popup);
    d.menus.erase(it);
    auto w = d.wrappers.find(menu);
    if (w != d.wrappers.end()) {
        // With a null handle, the wrapper's destructor returns from DestroyMenu before reaching
        // the mutex that this thread already holds.
        w->second->m_hMenu = nullptr;
        d.wrappers.erase(w);
    }
    for (HMENU p : popups)
        DestroyLocked(d, p);
}

// Gives the text as a user reads it: single ampersands go, a double one becomes one, and
// everything from the first tab on is dropped. "&Save && E&xit\tCtrl+X" becomes "Save & Exit".
CString WithoutAmpersands(const CString& text)
{
    std::string out;
    const char* s = text.GetString();
    for (int i = 0; s[i]; ++i) {
        if (s[i] == '&') {
            if (s[i + 1] == '&')
                out += s[++i];
            continue;
        }
        if (s[i] == '\t')
            break;
        out += s[i];
    }
    return CString(out.c_str());
}

// Depth-first search in item order, with the mutex held by the caller. Only the item's text is
// stripped, so the text sought must be given without mnemonics or shortcut. Popup titles are not
// matched, only the entries inside them.
UINT FindCommandLocked(Desktop& d, HMENU menu, const CString& text)
{
    auto it = d.menus.find(menu);
    if (it == d.menus.end())
        return 0;
    for (const auto& item : it->second.items) {
        if (item.flags & MF_POPUP) {
            // A result of 0 means the submenu had no match, and the search goes on with the next
            // item.
            if (UINT id = FindCommandLocked(d, item.popup, text))
                return id;
        } else if (!(item.flags & MF_SEPARATOR) && WithoutAmpersands(item.text) == text) {
            return item.id;
        }
    }
    return 0;
}

} // namespace

HMENU CreatePopupMenu() { return NewMenu(true); }
HMENU CreateMenu() { return NewMenu(false); }

BOOL DestroyMenu(HMENU menu)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.menus.count(menu))
        return FALSE;
    // Submenus go too, so their handles are invalid from here on.
    DestroyLocked(d, menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.menus.count(menu) ? TRUE : FALSE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.menus.find(menu);
    if (it == d.menus.end())
        return FALSE;
    it->second.items.push_back(MakeItem(flags, idOrPopup, text));
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.menus.find(menu);
    if (it == d.menus.end())
        return FALSE;
    MenuData* owner = &it->second;
    size_t index = owner->items.size(); // a position past the end appends
    // By position the new item lands in this menu. By command it goes directly before the item
    // found, and owner may then have moved to a submenu: inserting at command 20 in a menu of 10
    // and 20 gives index 1, hence 10, new, 20.
    if (flags & MF_BYPOSITION) {
        if (position < owner->items.size())
            index = position;
    } else if (!FindItem(menu, position, MF_BYCOMMAND, &owner, &index)) {
        return FALSE;
    }
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index),
                        MakeItem(flags & ~MF_BYPOSITION, idOrPopup, text));
    return TRUE;
}

// Takes out the entry only. A popup it pointed to stays in the table under its own handle, for the
// caller to reuse or destroy.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    MenuData* owner = nullptr;
    size_t index = 0;
    if (!FindItem(menu, position, flags, &owner, &index))
        return FALSE;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    MenuData* owner = nullptr;
    size_t index = 0;
    MenuItem* item = FindItem(menu, position, flags, &owner, &index);
    if (!item)
        return FALSE;
    // The handle is read before the erase, after which item no longer points to this entry.
    const HMENU popup = item->flags & MF_POPUP ? item->popup : nullptr;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    if (popup)
        DestroyLocked(d, popup);
    return TRUE;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    MenuItem* found = FindItem(menu, item, flags);
    if (!found)
        return static_cast<UINT>(-1);
    const UINT previous = found->flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together; since MF_ENABLED is 0, passing it clears them. Other bits
    // in flags, such as MF_BYPOSITION, are masked out.
    found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    MenuItem* found = FindItem(menu, item, flags);
    // -1 keeps a missing item apart from 0, which means the item was unchecked.
    if (!found)
        return static_cast<DWORD>(-1);
    const DWORD previous = found->flags & MF_CHECKED;
    found->flags = (found->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    MenuItem* found = FindItem(menu, item, flags);
    return found ? found->flags : static_cast<UINT>(-1);
}

int GetMenuItemCount(HMENU menu)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.menus.find(menu);
    // An unknown handle gives -1, an empty menu 0.
    return it == d.menus.end() ? -1 : static_cast<int>(it->second.items.size());
}

UINT GetMenuItemID(HMENU menu, int position)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    MenuItem* found = position >= 0 ? FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION) : nullptr;
    if (!found || (found->flags & MF_POPUP))
        return static_cast<UINT>(-1);
    return found->flags & MF_SEPARATOR ? 0 : found->id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    MenuItem* found = position >= 0 ? FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION) : nullptr;
    return found && (found->flags & MF_POPUP) ? found->popup : nullptr;
}

// Returns the stored text, ampersands and shortcut included.
int GetMenuString(HMENU menu, UINT item, LPSTR text, int maxCount, UINT flags)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    MenuItem* found = FindItem(menu, item, flags);
    if (!found)
        return 0;
    if (text && maxCount > 0) {
        // One place is kept for the terminator: "Save" with maxCount 3 is copied as "Sa" and
        // returns 2. Without a buffer the full length is returned instead, so a caller can measure
        // first.
        const int n = std::min(maxCount - 1, found->text.GetLength());
        std::memcpy(text, found->text.GetString(), static_cast<size_t>(n));
        text[n] = '\0';
        return n;
    }
    return found->text.GetLength();
}

UINT FindMenuCommand(HMENU menu, LPCSTR text)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    return text ? FindCommandLocked(d, menu, CString(text)) : 0;
}

// The mutex is taken only inside IsMenu and GetMenuState, not across the whole call, so the
// user-interface service and the owner's WM_COMMAND handler may themselves call the menu
// functions.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!IsMenu(menu))
        return FALSE;
    PopupMenuRequest request;
    request.menu = menu;
    request.owner = owner;
    request.x = x;
    request.y = y;
    request.flags = flags;
    const UINT chosen = AfxGetUserInterface().ChoosePopupMenuCommand(request);
    if (!chosen)
        return 0;
    // A grayed or disabled item cannot be chosen.
    const UINT state = GetMenuState(menu, chosen, MF_BYCOMMAND);
    // The answer must be a command found in this menu or its submenus; otherwise it counts as no
    // choice.
    if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR)))
        return 0;
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    // Only the low 16 bits of the command fit in the message, and the high word is 0. SendMessage
    // returns after the owner has handled it. Without an owner, or with TPM_NONOTIFY, nothing is
    // sent and the result is still TRUE.
    if (owner && !(flags & TPM_NONOTIFY))
        ::SendMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}

// --- CMenu ---------------------------------------------------------------------------------

CMenu* CMenu::FromHandle(HMENU menu)
{
    // IsMenu locks and releases the mutex itself, so it has to run before the lock below.
    if (!IsMenu(menu))
        return nullptr;
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto& w = d.wrappers[menu];
    if (!w) {
        w = std::make_unique<CMenu>();
        // The handle is set directly instead of through Attach, which leaves m_owned false; the
        // wrapper therefore never destroys the menu.
        w->m_hMenu = menu;
    }
    return w.get();
}

// Takes over the handle, which the destructor will then destroy. Refused while another handle is
// held, or when the handle names no menu.
BOOL CMenu::Attach(HMENU menu)
{
    if (m_hMenu || !IsMenu(menu))
        return FALSE;
    m_hMenu = menu;
    m_owned = true;
    return TRUE;
}

// Gives up the handle without destroying it; from here on the caller is responsible for the menu.
HMENU CMenu::Detach()
{
    m_owned = false;
    return std::exchange(m_hMenu, nullptr);
}

BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu || !m_owned)
        return FALSE;
    // Detach clears the handle first, so a later call, the destructor's included, finds nothing
    // left to destroy.
    return ::DestroyMenu(Detach());
}

BOOL CMenu::LoadMenu(UINT resourceId)
{
    // The builder is copied out under the lock and run after its release, because CreateMenu and
    // the builder's own AppendMenu calls lock the same mutex.
    void (*build)(CMenu&) = nullptr;
    {
        auto& d = Desk();
        std::lock_guard<std::mutex> lock(d.mutex);
        auto it = d.resources.find(resourceId);
        if (it != d.resources.end())
            build = it->second;
    }
    // The lookup is tested first, so an unregistered id leaves this object without a menu.
    // CreateMenu fails if one is already held.
    if (!build || !CreateMenu())
        return FALSE;
    build(*this);
    return TRUE;
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    // Texts longer than 511 characters are cut to fit.
    char buffer[512];
    const int n = ::GetMenuString(m_hMenu, item, buffer, sizeof(buffer), flags);
    text = n > 0 ? CString(buffer) : CString();
    return n;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect)
{
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->GetSafeHwnd() : nullptr, rect);
}

// Only stores the function; it runs anew at each LoadMenu of this id.
void RegisterMenuResource(UINT resourceId, void (*build)(CMenu& menu))
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.resources[resourceId] = build;
}

// --- Cursors, pointer, beeps ------------------------------------------------------------------

HCURSOR LoadCursor(HINSTANCE, LPCSTR name)
{
    if (!name)
        return nullptr;
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    // MAKEINTRESOURCE puts a number into the pointer itself. Values up to 0xFFFF are such numbers
    // and must not be dereferenced, so this test comes before the first look at *name.
    const bool isId = value <= 0xFFFF;
    if (!isId && !*name)
        return nullptr;
    std::string key;
    if (isId) {
        // Id 32512 gets the key "#32512", so the text name "#32512" leads to the same cursor.
        key = "#";
        key += std::to_string(value);
    } else {
        key = name;
    }
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Adds a null entry for a new key, which the branch below replaces with a fresh handle.
    auto& cursor = d.cursorsByName[key];
    if (!cursor) {
        cursor = reinterpret_cast<HCURSOR>(d.nextCursor++);
        d.cursorIds[cursor] = isId ? static_cast<UINT>(value) : 0;
    }
    return cursor;
}

UINT GetCursorResourceId(HCURSOR cursor)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.cursorIds.find(cursor);
    return it == d.cursorIds.end() ? 0 : it->second;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    return std::exchange(d.current, cursor);
}

HCURSOR GetCursor()
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.current;
}

// The tables stay as they are, because one handle is shared by all loads of the same resource; a
// later LoadCursor returns it again.
BOOL DestroyCursor(HCURSOR cursor) { return cursor ? TRUE : FALSE; }

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    *point = d.pointer;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    // The position is stored as given, with no limit to a screen size.
    d.pointer = POINT{x, y};
    return TRUE;
}

int ShowCursor(BOOL show)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    // The count starts at 0 and has no bounds: a first hide gives -1, and it takes one show for
    // each hide to return to 0.
    return d.showCount += show ? 1 : -1;
}

BOOL MessageBeep(UINT type)
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    // The list grows until ClearMessageBeeps empties it.
    d.beeps.push_back(type);
    return TRUE;
}

std::vector<UINT> GetMessageBeeps()
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Returns a copy, which the caller can read without the lock while other threads go on
    // beeping.
    return d.beeps;
}

void ClearMessageBeeps()
{
    auto& d = Desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.beeps.clear();
}

// Window places on the headless screen: SetWindowPos and conversions between client areas
// and the screen.
#include "platform/win/Window.h"
#include "platform/win/WindowRecord.h"

#include <algorithm>

// Keeps window rectangles and sibling order up to date and converts points between client areas
// and the screen. The conversions share ClientOrigin, which adds up rectangles along the parent
// chain, so moving a parent shifts its children without touching their records. SetWindowPos
// stores the new rectangle first, then reorders, shows or hides, and last sends WM_SIZE and asks
// for a repaint, so handlers see the new place.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

namespace {

// The screen position of a window's client origin. Child windows keep their place in the
// parent's client area; other windows keep it on the screen. Client areas have no frame.
bool ClientOrigin(HWND hWnd, POINT& origin)
{
    origin = POINT{0, 0};
    // A null handle skips the loop and leaves (0, 0), the screen's own origin.
    for (HWND h = hWnd; h;) {
        auto record = win_detail::FindWindowRecord(h);
        if (!record)
            return false;
        origin.x += record->rect.left;
        origin.y += record->rect.top;
        // A window without WS_CHILD is already placed on the screen, so its parent must not be
        // added. A child at (10, 20) in a top-level window at (100, 50) gives (110, 70).
        if (!(record->style & WS_CHILD))
            break;
        h = record->parent;
    }
    return true;
}

} // namespace

BOOL ClientToScreen(HWND hWnd, LPPOINT point)
{
    POINT origin;
    if (!point || !ClientOrigin(hWnd, origin))
        return FALSE;
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT point)
{
    POINT origin;
    if (!point || !ClientOrigin(hWnd, origin))
        return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    POINT a{0, 0}, b{0, 0};
    if ((from && !ClientOrigin(from, a)) || (to && !ClientOrigin(to, b)) || !points)
        return 0;
    // With origins (100, 50) and (30, 20) each point moves by (70, 30). The result packs 70 in the
    // low word and 30 in the high word; 0 can mean failure or no offset.
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record)
        return FALSE;
    const RECT old = record->rect;
    RECT rect = old;
    if (!(flags & SWP_NOMOVE)) {
        rect.right = x + (old.right - old.left);
        rect.bottom = y + (old.bottom - old.top);
        rect.left = x;
        rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        // Measured from the left and top set by the move above, so both changes combine; a
        // negative size becomes 0.
        rect.right = rect.left + std::max(0, cx);
        rect.bottom = rect.top + std::max(0, cy);
    }
    record->rect = rect;
    if (!(flags & SWP_NOZORDER) && record->parent) {
        if (auto parent = win_detail::FindWindowRecord(record->parent)) {
            auto& siblings = parent->children;
            // Taking the window out first keeps it from being listed twice. Placing A after B in
            // [A, B, C] goes through [B, C] to [B, A, C].
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
            if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
                siblings.insert(siblings.begin(), hWnd);
            } else if (insertAfter == HWND_BOTTOM) {
                siblings.push_back(hWnd);
            } else {
                auto it = std::find(siblings.begin(), siblings.end(), insertAfter);
                siblings.insert(it == siblings.end() ? siblings.end() : it + 1, hWnd);
            }
        }
    }
    if (flags & SWP_SHOWWINDOW)
        ::ShowWindow(hWnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW)
        ::ShowWindow(hWnd, SW_HIDE);
    const bool sized = rect.right - rect.left != old.right - old.left || rect.bottom - rect.top != old.bottom - old.top;
    if (sized)
        ::SendMessage(hWnd, WM_SIZE, SIZE_RESTORED,
                      MAKELPARAM(static_cast<WORD>(rect.right - rect.left), static_cast<WORD>(rect.bottom - rect.top)));
    if ((sized || rect.left != old.left || rect.top != old.top) && !(flags & SWP_NOREDRAW))
        ::InvalidateRect(hWnd, nullptr, TRUE);
    return TRUE;
}

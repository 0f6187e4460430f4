// Tests of the desktop services: popup menus, cursors, beeps, window places and the paint cycle.
#include "platform/win/Menu.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

/// A user who picks a menu item by its text.
class MenuPickingUser : public CDefaultUserInterface
{
public:
    // Installs itself as the user interface and keeps the one it replaced. The service then refers
    // to this object, so the destructor must put the old one back, and nested users must end in
    // reverse order.
    explicit MenuPickingUser(const char* choice) : m_choice(choice) { m_previous = AfxSetUserInterface(this); }
    ~MenuPickingUser() override { AfxSetUserInterface(m_previous); }
    // Records the request first, so a test can see that a menu was shown even when the choice
    // fails. The choice is looked up by item text without the mnemonic mark: "End" is meant for
    // "&End".
    UINT ChoosePopupMenuCommand(const PopupMenuRequest& request) override
    {
        shown.push_back(request);
        return FindMenuCommand(request.menu, m_choice);
    }
    std::vector<PopupMenuRequest> shown;

private:
    // Only the pointer is kept, so the text must outlive this object; the tests pass literals.
    const char* m_choice;
    IUserInterface* m_previous = nullptr;
};

} // namespace

TEST(CMenu, ChosenCommandsReturnOrReachTheOwnerAndGrayedOnesCannotBeChosen)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 38283, "Deselect All");
    // With MF_BYCOMMAND the first argument names the item to insert before. This and the next call
    // both go before 38283, giving End, separator, Deselect All; the submenu is then appended as
    // the fourth item.
    menu.InsertMenu(38283, MF_BYCOMMAND | MF_STRING, 38181, "&End");
    menu.InsertMenu(38283, MF_BYCOMMAND | MF_SEPARATOR);
    CMenu sub;
    sub.CreatePopupMenu();
    sub.AppendMenu(MF_STRING, 500, "Check &Out");
    // Detach gives the handle up to the parent menu, so the destructor of sub does not destroy a
    // menu that is still in use.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), "Layer");
    ASSERT_EQ(menu.GetMenuItemCount(), 4u);
    EXPECT_EQ(menu.GetMenuItemID(0), 38181u);
    // The separator was inserted without an id and reports 0.
    EXPECT_EQ(menu.GetMenuItemID(1), 0u);

    // Enabling and checking return the state before the change, so MF_ENABLED here means the item
    // was not gray until now.
    EXPECT_EQ(menu.EnableMenuItem(38181, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    // Item 500 sits in the submenu: a search by command goes down into popups.
    EXPECT_EQ(menu.CheckMenuItem(500, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(menu.GetMenuState(500, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(menu.GetMenuState(12345, MF_BYCOMMAND), static_cast<UINT>(-1));

    {
        MenuPickingUser user("End");
        // End is gray, so picking it yields 0 although the menu was shown, as the recorded request
        // proves.
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, nullptr), FALSE);
        ASSERT_EQ(user.shown.size(), 1u);
        EXPECT_EQ(user.shown[0].menu, menu.GetSafeHmenu());
    }
    {
        MenuPickingUser user("Check Out");
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, nullptr), 500);
    }
    {
        UINT received = 0;
        CHostWnd owner([&](CHostWnd& self, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_COMMAND)
                received = LOWORD(wParam);
            // Naming CWnd explicitly skips virtual dispatch, so the default handling runs and this
            // handler is not entered again.
            return self.CWnd::WindowProc(message, wParam, lParam);
        });
        owner.CreateHost("owner");
        MenuPickingUser user("Deselect All");
        // Without TPM_RETURNCMD the choice goes to the owner as WM_COMMAND and the result only
        // tells success. The id is checked with no pumping in between, so the command must have
        // arrived before the call returns.
        EXPECT_TRUE(menu.TrackPopupMenu(0, 0, 0, &owner));
        EXPECT_EQ(received, 38283u);
    }
    // The default user dismisses menus.
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr), FALSE);
}

TEST(Desktop, CursorsPointerAndBeeps)
{
    HCURSOR a = LoadCursor(nullptr, 9994u);
    // Loading the same id twice gives the same handle, so handles can be compared to tell cursors
    // apart.
    EXPECT_EQ(LoadCursor(nullptr, 9994u), a);
    HCURSOR b = LoadCursor(nullptr, IDC_WAIT);
    EXPECT_NE(a, b);
    EXPECT_EQ(GetCursorResourceId(a), 9994u);
    HCURSOR previous = SetCursor(a);
    EXPECT_EQ(GetCursor(), a);
    // SetCursor returns the cursor it replaces, so this line both checks a and restores the
    // earlier one.
    EXPECT_EQ(SetCursor(previous), a);
    SetCursorPos(120, 45);
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, 45);
    // Beeps are collected in a list that outlives a single test, so it is emptied before counting.
    ClearMessageBeeps();
    MessageBeep(MB_ICONEXCLAMATION);
    MessageBeep(0xFFFFFFFF);
    EXPECT_EQ(GetMessageBeeps(), (std::vector<UINT>{MB_ICONEXCLAMATION, 0xFFFFFFFF}));
}

TEST(Desktop, ChildWindowPlacesConvertBetweenClientAndScreen)
{
    DiscardThreadMessages();
    CHostWnd top;
    top.CreateHost("top", nullptr, RECT{100, 50, 500, 350});
    CWnd child, other;
    ASSERT_TRUE(child.Create("STATIC", "", WS_CHILD | WS_VISIBLE, RECT{10, 20, 110, 70}, &top, 1));
    ASSERT_TRUE(other.Create("STATIC", "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 5, 5}, &top, 2));
    POINT p{3, 4};
    child.ClientToScreen(&p);
    // Parent origin, child origin and point add up: 100 + 10 + 3 = 113 and 50 + 20 + 4 = 74.
    EXPECT_EQ(p.x, 113);
    EXPECT_EQ(p.y, 74);
    child.ScreenToClient(&p);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
    CRect window;
    child.GetWindowRect(&window);
    EXPECT_EQ(window, CRect(110, 70, 210, 120));

    // The place is relative to the parent's client area: 100 + 30 = 130 and 50 + 40 = 90 on the
    // screen, with the far corner 200 and 100 further on.
    ASSERT_TRUE(child.SetWindowPos(nullptr, 30, 40, 200, 100, SWP_NOZORDER));
    CRect client;
    child.GetClientRect(&client);
    EXPECT_EQ(client, CRect(0, 0, 200, 100));
    child.GetWindowRect(&window);
    EXPECT_EQ(window, CRect(130, 90, 330, 190));
    // Among siblings the child created first is on top until the order is changed.
    EXPECT_EQ(top.GetWindow(GW_CHILD)->GetSafeHwnd(), child.GetSafeHwnd());
    // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the stacking order changes.
    other.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(top.GetWindow(GW_CHILD)->GetSafeHwnd(), other.GetSafeHwnd());
    child.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
    EXPECT_FALSE(child.IsWindowVisible());
    DiscardThreadMessages();
}

TEST(Desktop, InvalidatedAreaIsPaintedFromThePumpOntoTheWindowsSurface)
{
    DiscardThreadMessages();
    int paints = 0;
    COLORREF colour = RGB(0, 128, 0);
    RECT painted{};
    // The handler captures the locals above by reference. They are declared before the window so
    // that they still exist while it is being destroyed.
    CHostWnd wnd([&](CHostWnd& self, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_PAINT) {
            ++paints;
            CPaintDC dc(&self);
            // Taken from the paint context, whose construction also validates the window's update
            // area. Without a CPaintDC the area would stay invalid and WM_PAINT would keep coming.
            painted = dc.m_ps.rcPaint;
            RECT all{0, 0, 40, 30};
            dc.FillSolidRect(&all, colour); // the context keeps it to the area to paint
        }
        return self.CWnd::WindowProc(message, wParam, lParam);
    });
    wnd.CreateHost("painted", nullptr, RECT{0, 0, 40, 30});
    wnd.Invalidate();
    PumpWaitingMessages();
    ASSERT_GE(paints, 1);
    EXPECT_EQ(CRect(painted), CRect(0, 0, 40, 30));
    // The number of first paints is not fixed, so later paints are counted from here.
    const int before = paints;
    colour = RGB(200, 0, 0);
    RECT a{20, 10, 25, 15}, b{22, 12, 30, 20};
    wnd.InvalidateRect(&a);
    wnd.InvalidateRect(&b); // two requests, one paint of both
    RECT update;
    ASSERT_TRUE(GetUpdateRect(wnd.m_hWnd, &update, FALSE));
    // The smallest rectangle around both requests: left 20 and top 10 from a, right 30 and bottom
    // 20 from b.
    EXPECT_EQ(CRect(update), CRect(20, 10, 30, 20));
    PumpWaitingMessages();
    EXPECT_EQ(paints, before + 1);
    EXPECT_EQ(CRect(painted), CRect(20, 10, 30, 20));
    EXPECT_FALSE(GetUpdateRect(wnd.m_hWnd, &update, FALSE));

    CDC* dc = wnd.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->GetDeviceCaps(HORZRES), 40);
    // Right and bottom edges are exclusive, so (25, 15) is outside a but inside b and has the new
    // colour. (10, 10) is outside both and keeps the first one.
    EXPECT_EQ(dc->GetPixel(25, 15), RGB(200, 0, 0));
    EXPECT_EQ(dc->GetPixel(10, 10), RGB(0, 128, 0));
    EXPECT_EQ(wnd.ReleaseDC(dc), 1);
    ScopedTempFolder folder;
    ASSERT_TRUE(SaveWindowPng(wnd.m_hWnd, (folder / "window.png").c_str()));
    EXPECT_GT(std::filesystem::file_size(folder / "window.png"), 50u);
    DiscardThreadMessages();
}

// A window's surface that changes size keeps its pixels where the old and the new size meet
// and is white beyond: whether it was painted, filled whole in one colour or never drawn on.
TEST(Desktop, ResizedWindowsKeepTheirPixelsAndAreWhiteBeyond)
{
    struct Case
    {
        const char* name;
        COLORREF fill;    // filled whole with this first
        bool spot;        // then one pixel painted black at (2, 3)
        int width, height; // the new size
    };
    const Case cases[] = {
        {"white, grown", RGB(255, 255, 255), false, 60, 50},
        {"white, shrunk", RGB(255, 255, 255), false, 20, 10},
        {"coloured, grown", RGB(10, 200, 30), false, 60, 50},
        {"coloured, shrunk", RGB(10, 200, 30), false, 20, 10},
        {"coloured, wider and lower", RGB(10, 200, 30), false, 60, 10},
        {"painted, grown", RGB(10, 200, 30), true, 60, 50},
        {"painted, shrunk", RGB(10, 200, 30), true, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHostWnd window;
        ASSERT_TRUE(window.CreateHost("surface", nullptr, RECT{0, 0, 40, 30}));
        CRect client;
        window.GetClientRect(&client);
        // The client area is measured rather than taken as 40 by 30, since a frame would make it
        // smaller.
        const int oldWidth = client.Width(), oldHeight = client.Height();
        {
            CClientDC dc(&window);
            dc.FillSolidRect(0, 0, oldWidth, oldHeight, c.fill);
            if (c.spot)
                dc.SetPixel(2, 3, RGB(0, 0, 0));
        }
        // SetWindowPos takes the outer size, so the frame's share is added back. With a client
        // width of 40 the addition is 0 and c.width is passed as it is.
        ASSERT_TRUE(window.SetWindowPos(nullptr, 0, 0, c.width + (40 - oldWidth), c.height + (30 - oldHeight),
                                        SWP_NOZORDER | SWP_NOMOVE));
        window.GetClientRect(&client);
        ASSERT_EQ(client.Width(), c.width);
        ASSERT_EQ(client.Height(), c.height);
        CClientDC dc(&window);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // The loops cover the new size, so testing against the old size leaves the
                // overlap. At 60 by 10 with an old client of 40 by 30, columns 0 to 39 are kept
                // and 40 to 59 are white.
                const bool kept = x < oldWidth && y < oldHeight;
                const COLORREF expected = !kept ? RGB(255, 255, 255) : c.spot && x == 2 && y == 3 ? RGB(0, 0, 0) : c.fill;
                // An assertion rather than an expectation, so one wrong surface reports a single
                // pixel and not thousands.
                ASSERT_EQ(dc.GetPixel(x, y), expected) << x << ", " << y;
            }
        window.DestroyWindow();
    }
}

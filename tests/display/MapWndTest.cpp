/*
 * Checks how a map window put up by a test host defers and merges its repaints, and what the
 * display keeps in its settings. The fixture makes the display, pumps the queue and then forgets
 * the recorded messages, so a test body starts from a quiet host. Guard objects opened on the map
 * raise a deferral in their constructor and settle it in their destructor, which is why the inner
 * braces mark the moments being tested. Results are read in two ways: the map's own paint count,
 * and the list of messages the host received. The last test drives a drag through the real message
 * queue and joins panning, deferral and coordinate conversion.
 */
#include "DisplayHost.h"

#include "platform/gdi/GdiPlus.h"
#include "platform/win/Registry.h"
#include "support/MemoryRegistry.h"

#include <filesystem>

namespace {

class MapWndTest : public DisplayTest
{
protected:
    MapWndTest()
    {
        host.MakeDisplay();
        // Pumping lets the messages of the window's creation run before Clear drops their record;
        // in the other order they would show up in the tests' message lists.
        host.Pump();
        host.Clear();
    }
    CMapWnd& Map() { return *host.Display().GetMapWnd(); }
    int Paints() { return Map().PaintCount(); }
    // Filters the host's record down to the requests to draw the selection, so a test can count
    // them whatever else was sent in between.
    std::vector<UINT> SelectionDraws() const
    {
        std::vector<UINT> draws;
        for (const HostMessage& m : host.messages)
            if (m.message == WM_MAP_DRAW_SELECTION)
                draws.push_back(m.message);
        return draws;
    }

    CDisplayHost host;
};

TEST_F(MapWndTest, NestedControlDeferralsRepaintOnceWhenTheOuterOneEnds)
{
    // Paint counts are compared with this starting value because making and pumping the display
    // may already have painted.
    const int before = Paints();
    {
        CMapWnd::CDeferControlRedraw outer(&Map());
        {
            CMapWnd::CDeferControlRedraw inner(&Map());
            host.Display().RefreshAll(true); // counted, not painted
            host.Display().RefreshAll(true);
            EXPECT_EQ(Paints(), before);
            // The skipped count belongs to the map and not to a guard: both refreshes were made
            // under the inner guard, yet the outer one acts on them after the inner one is gone.
            EXPECT_EQ(Map().GetControlRedraw().GetPaintCount(), 2);
        }
        EXPECT_EQ(Paints(), before) << "the inner end does not repaint";
    }
    // Two skipped refreshes are merged into one repaint, so the count rises by 1 and not by 2.
    EXPECT_EQ(Paints(), before + 1);
    EXPECT_FALSE(Map().GetControlRedraw().ShouldDeferRedraw());
    EXPECT_EQ(Map().GetControlRedraw().GetPaintCount(), 0);

    // A deferral without skipped paints ends without a repaint.
    { CMapWnd::CDeferControlRedraw quiet(&Map()); }
    EXPECT_EQ(Paints(), before + 1);
}

TEST_F(MapWndTest, SelectionDeferralAsksTheHostToDrawOnlyWhenADrawWasSkipped)
{
    { CMapWnd::CDeferSelectionRedraw nothingSkipped(&Map()); }
    EXPECT_TRUE(SelectionDraws().empty());

    {
        CMapWnd::CDeferSelectionRedraw guard(&Map());
        // While the guard lives the display answers that the selection should not be drawn; the
        // call below reports such a skipped draw, which gives the guard something to make up for
        // on exit.
        EXPECT_FALSE(host.Display().ShouldDrawSelection());
        host.Display().SelectionDrawCalled();
    }
    ASSERT_EQ(SelectionDraws().size(), 1u);
    EXPECT_NE(host.messages.back().lParam, 0) << "the map window's device context";
    EXPECT_TRUE(host.Display().ShouldDrawSelection());

    host.Clear();
    {
        CMapWnd::CDeferSelectionRedraw guard(&Map());
        host.Display().SelectionDrawCalled();
        // Cancels the draw request of this guard although a draw was skipped; the deferral itself
        // still ends normally.
        guard.PreventRedrawOnExit();
    }
    EXPECT_TRUE(SelectionDraws().empty());
    EXPECT_EQ(Map().GetSelectionRedraw().GetPaintCount(), 0) << "the skipped count is reset all the same";

    // A guard for no window registers nowhere.
    { CMapWnd::CDeferSelectionRedraw none(nullptr); }
    EXPECT_TRUE(host.Display().ShouldDrawSelection());
}

TEST_F(MapWndTest, ScaleOfThePaintComesFromTheHost)
{
    host.Display().RefreshAll(true);
    ASSERT_FALSE(host.messages.empty());
    // The scale request has to come first, since the paint that follows depends on the host's
    // answer.
    EXPECT_EQ(host.messages.front().message, WM_MAP_GET_PAINT_SCALE);
    EXPECT_EQ(Map().GetMapScaleFromHost(), &host.Scale());
    // A map window without a display has no host to ask and must answer null instead of failing.
    CMapWnd orphan(nullptr);
    EXPECT_EQ(orphan.GetMapScaleFromHost(), nullptr);
}

TEST_F(MapWndTest, ConstructionAndDestructionLeaveNothingBehind)
{
    std::string folder;
    // The start-up count is shared by the whole process and the fixture's own display has already
    // raised it, so the test compares with this value and not with 0.
    const int gdiplus = Gdiplus::GdiplusStartupCount();
    {
        CDisplayHost other;
        CMapDisplay& display = other.MakeDisplay();
        // The path is copied into a string that outlives the block, because the display it came
        // from is destroyed before the folder's removal is checked.
        folder = display.GetTempFolder().GetString();
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_NE(display.GetNullLayer(), nullptr);
        EXPECT_NE(display.GetMapWnd()->GetSafeHwnd(), nullptr);
        EXPECT_EQ(display.GetMapWndMessageWnd(), &other.Window());
        EXPECT_EQ(display.GetWnd(), &other.Window());
        EXPECT_EQ(CMapDisplay::NodeEditMode(), 0);
        EXPECT_EQ(Gdiplus::GdiplusStartupCount(), gdiplus + 1);
        RECT client{0, 0, 0, 0};
        display.GetMapWnd()->GetClientRect(&client);
        EXPECT_EQ(client.right, 400);
        EXPECT_EQ(client.bottom, 300);
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), gdiplus);
}

TEST_F(MapWndTest, DisplaySystemIsACopyAndTheSamePointerChangesNothing)
{
    CMapDisplay& display = host.Display();
    EXPECT_EQ(display.GetDrawingUnits(), 71);
    const CTCoordSys utm = Utm15();
    display.SetDisplaySystem(&utm);
    const CTCoordSys* held = display.GetDisplaySystem();
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, &utm);
    // Handing the display its own pointer back must leave that copy in place. A setter that freed
    // the old copy before reading its argument would read freed memory here.
    display.SetDisplaySystem(held);
    EXPECT_EQ(display.GetDisplaySystem(), held);
    EXPECT_EQ(display.GetDrawingUnits(), utm.getUnitsType());
    display.SetDisplaySystem(nullptr);
    EXPECT_EQ(display.GetDisplaySystem(), nullptr);
}

TEST_F(MapWndTest, SavedSettingsRestoreTheSameExtent)
{
    CMapDisplay& display = host.Display();
    const CDRect start = display.GetCurExtent();
    display.RestoreSettings(); // nothing saved: nothing happens
    EXPECT_EQ(display.GetCurExtent(), start);

    COleDispatchDriver rectangle;
    ASSERT_TRUE(rectangle.CreateDispatch("MapObjects2.Rectangle"));
    CDRect(10, 50, 40, 10).GetRectangle(rectangle);
    display.SetOCXPositionAndExtents(rectangle, false);
    display.CacheSettings(TRUE);
    // The extent is read back from the display and not taken from the rectangle passed in, so the
    // comparison below covers saving and restoring alone.
    const CDRect saved = display.GetCurExtent();
    CDRect(100, 500, 400, 100).GetRectangle(rectangle);
    display.SetOCXPositionAndExtents(rectangle, false);
    // TRUE saves and FALSE restores. The second round shows that restoring does not use up the
    // saved settings.
    for (int i = 0; i < 2; ++i) {
        display.CacheSettings(FALSE);
        EXPECT_EQ(display.GetCurExtent(), saved);
    }
}

TEST_F(MapWndTest, ColoursAndPanelsComeFromTheRegistryWithDefaults)
{
    // Must stand before the first getter: it puts an empty registry in place for this test, so the
    // values below are the defaults and the user's real settings are neither read nor changed.
    ScopedMemoryRegistry registry;
    // Colours are COLORREF values with blue in the high byte: 0xFF0000 is blue and 0x0000C8 a dark
    // red.
    EXPECT_EQ(CMapDisplay::GetEntityPickColor(), 0xFF0000u);
    EXPECT_EQ(CMapDisplay::GetEntitySelColor(), 0xFFFF00u);
    EXPECT_EQ(CMapDisplay::GetNodeActiveColor(), 0x0000C8u);
    EXPECT_EQ(CMapDisplay::GetHighlightColor(), 0x00FFFFu);
    EXPECT_EQ(CMapDisplay::GetPersistentSectrixColor(), 0x008000u);
    EXPECT_EQ(CMapDisplay::GetActivePersistentSectrixColor(), 0xFF00FFu);
    EXPECT_TRUE(CMapDisplay::IsCursorPosPanelOn());
    EXPECT_FALSE(CMapDisplay::IsAnglePanelOn());
    EXPECT_TRUE(CMapDisplay::IsLayerCheckOutPanelOn());

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Orvanta\\Tools\\Mapstead\\MapColors", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD green = 0x00FF00;
    ASSERT_EQ(RegSetValueEx(key, "Highlight", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&green), sizeof green),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Orvanta\\Tools\\Mapstead\\StatusBarInfo", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD off = 0;
    ASSERT_EQ(RegSetValueEx(key, "Position", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The same getter returned its default a moment ago, so the registry is read again at the call
    // and a changed setting works without a restart.
    EXPECT_EQ(CMapDisplay::GetHighlightColor(), 0x00FF00u);
    EXPECT_FALSE(CMapDisplay::IsCursorPosPanelOn());
}

} // namespace

namespace {

TEST_F(MapWndTest, PanMovesTheMapAndDrawsTheSelectionOnceAfterTheNextPaint)
{
    CMapDisplay& display = host.Display();
    COleDispatchDriver rectangle;
    ASSERT_TRUE(rectangle.CreateDispatch("MapObjects2.Rectangle"));
    // The expected shifts below, 40.0 and 10.0 map units for 40 and 10 pixels, rely on this
    // rectangle giving one map unit per pixel.
    CDRect(0, 400, 300, 0).GetRectangle(rectangle);
    display.SetOCXPositionAndExtents(rectangle, false);
    const CDRect before = display.GetCurExtent();
    host.Clear();

    // The user drags the map 40 pixels right and 10 down.
    HWND map = Map().GetSafeHwnd();
    ::PostMessage(map, WM_LBUTTONDOWN, 1, MAKELPARAM(100, 100));
    ::PostMessage(map, WM_MOUSEMOVE, 1, MAKELPARAM(120, 105));
    ::PostMessage(map, WM_LBUTTONUP, 0, MAKELPARAM(140, 110));
    MSG msg;
    // The filter takes just the button press out of the queue. The move and the release stay there
    // for Pan, which has to find them itself to follow the drag to its end.
    ASSERT_TRUE(::PeekMessage(&msg, map, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    ::DispatchMessage(&msg);
    display.SelectionDrawCalled(); // nothing deferred yet: not counted for the pan
    display.Pan();

    const CDRect after = display.GetCurExtent();
    // Dragging the map right uncovers what lies to its left, so the left edge falls by 40;
    // dragging it down uncovers what lies above, so the top rises by 10. The distance runs from
    // the press at (100, 100) to the release at (140, 110).
    EXPECT_NEAR(after.Left(), before.Left() - 40.0, 1e-6);
    EXPECT_NEAR(after.Top(), before.Top() + 10.0, 1e-6);
    EXPECT_EQ(display.GetExtentHistory().GetCount(), 1);
    EXPECT_FALSE(Map().HasPendingSelectionDefer()) << "the repaint after the pan ended it";
    EXPECT_TRUE(display.ShouldDrawSelection());
    double x = 0, y = 0;
    // Pixel (0, 0) is the top left corner, so a conversion still using the extent from before the
    // pan would be 40 units off.
    display.PixelToMap(0, 0, x, y);
    EXPECT_NEAR(x, after.Left(), 1e-6) << "the cache follows the pan";
}

} // namespace

// The map tools on a display: keys, the end of a tool mode, zoom and identify, the context
// menus, the erase and break tools' node commands handed to the host, and the annotation shape
// tools.
#include "DisplayHost.h"

#include "../formats/RecordingArcObjectsView.h"
#include "formats/AOIdentifyDlg.h"
#include "platform/win/Menu.h"
#include "platform/win/UIService.h"
#include "resources/ToolResources.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/trelloc/SDO.h"
#include "tools/MVAnnotationTools.h"
#include "tools/MVDrawTool.h"
#include "tools/MVNodeTools.h"
#include "tools/MVViewTools.h"
#include "tools/NodeCommands.h"
#include "tools/PointToolStrategies.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace map_tools_test {

namespace {

// The id that the Delete test expects in the wParam of the WM_COMMAND sent to the host.
constexpr UINT kClearCommand = 0xE120;

/// A display whose rubber-band rectangle is scripted: the drag the user would make.
class CTrackedDisplay : public CMapDisplay
{
public:
    using CMapDisplay::CMapDisplay;
    // Stands in for the interactive tracking, so a tool's button handler returns at once with the
    // rectangle the test chose.
    tagDRECT TrackRectangle(UINT, CPoint point) override
    {
        if (track)
            return *track;
        // A click: the zero-size rectangle at the press point.
        double x = 0.0, y = 0.0;
        PixelToMap(point.x, point.y, x, y);
        return tagDRECT{x, y, x, y};
    }
    // Empty means a click. A value stays in force for later calls, since TrackRectangle does not
    // clear it, so a test sets it anew for each case.
    std::optional<tagDRECT> track;
};

/// A user who looks at each popup menu, writes its items down and picks nothing.
class MenuReadingUser : public CDefaultUserInterface
{
public:
    // Takes over as the user interface for its own lifetime and puts the previous one back at the
    // end. Nested instances must therefore end in reverse order, as locals do.
    MenuReadingUser() { m_previous = AfxSetUserInterface(this); }
    ~MenuReadingUser() override { AfxSetUserInterface(m_previous); }
    UINT ChoosePopupMenuCommand(const PopupMenuRequest& request) override
    {
        std::vector<std::string> items;
        // Items are read by position, because separators and submenus have no command id of their
        // own to ask by.
        for (int i = 0; i < ::GetMenuItemCount(request.menu); ++i) {
            char text[256] = {};
            ::GetMenuString(request.menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            const UINT state = ::GetMenuState(request.menu, static_cast<UINT>(i), MF_BYPOSITION);
            // A separator is written as "-" and a disabled item gets " (grayed)" after its text;
            // the expected lists in the tests use the same spelling.
            std::string item = state & MF_SEPARATOR ? "-" : text;
            if (state & MF_GRAYED)
                item += " (grayed)";
            items.push_back(item);
        }
        menus.push_back(items);
        owners.push_back(request.owner);
        // 0 is the answer for a menu closed without a choice, so no command follows.
        return 0;
    }
    // One list of items for each menu shown, at the same index as its owner window in owners.
    std::vector<std::vector<std::string>> menus;
    std::vector<HWND> owners;

private:
    IUserInterface* m_previous = nullptr;
};

struct Sent
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Fixture with a real map display inside a host window that writes down what the tools tell it.
// The handler keeps commands and map messages in the order they come, lets the test look on
// through onMessage while the send is still running, takes over handed commands, and answers from
// replies. Tools are built on the display by the tests and driven by calling their mouse and key
// handlers directly.
class MapToolsTest : public DisplayTest
{
protected:
    MapToolsTest()
    {
        // The client area is 400 by 300 with its corner at screen point (50, 40); the keypad test
        // subtracts that corner by hand.
        m_Host.CreateHost("Host", nullptr, RECT{50, 40, 450, 340});
        m_Host.SetHandler([this](CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // Anything but WM_COMMAND and the numbers 3500 to 3800 goes to the default handling
            // and is not recorded, so painting and focus traffic cannot upset the exact message
            // lists.
            if (message != WM_COMMAND && (message < 3500 || message > 3800))
                return wnd.DefWindowProc(message, wParam, lParam);
            sent.push_back({message, wParam, lParam});
            // The callback runs before the reply goes back, which lets a test see the state the
            // sender is in at that very moment.
            if (onMessage)
                onMessage(sent.back());
            // This message passes the command object itself in lParam, and the host becomes its
            // owner. Wrapping it here deletes it when commands is cleared.
            if (message == WM_MAP_COMMAND_EXECUTED)
                commands.emplace_back(reinterpret_cast<CMPCommand*>(lParam));
            // A message without an entry is answered with 0.
            const auto reply = replies.find(message);
            return reply == replies.end() ? 0 : reply->second;
        });
        m_View.SetHostWnd(&m_Host);
        layer = &MakeLayer("A", {"lines AL"});
        // The layer's line runs diagonally and gives the map its extent. It passes x = 399000 at y
        // = 3299000, so the test shapes, which start at (x0, y0), begin 2000 units above it.
        AddLine(*layer, "AL", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        display = std::make_unique<CTrackedDisplay>(&m_View, &m_Host, 100, WS_CHILD | WS_VISIBLE);
        display->SetDisplaySystem(&utm);
        display->InsertLayer(layer, nullptr);
        Pump();
        // The map length of one pixel, read after the pump and the layer, when the view has its
        // extent. It is not read again, so a test that zooms must go back before it uses Pixel or
        // Select.
        s = display->PixelToMapLength(1);
        // The host accepts an entity offered to it by answering 1; the failing erase test changes
        // this to 0.
        replies[WM_MAP_ADD_ENTITY] = 1;
        // Drops what the display sent while being set up, so each test starts with an empty
        // record.
        sent.clear();
    }
    // The order matters: the commands go while the display still exists, and the display goes
    // before the host window, which is its parent and would otherwise take the child window down
    // with it.
    ~MapToolsTest() override
    {
        commands.clear();
        display.reset();
        m_Host.DestroyWindow();
    }

    static void Pump()
    {
        MSG msg;
        // At most 1000 messages, so a window that keeps posting to itself cannot hang the test.
        for (int i = 0; i < 1000 && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
            ::DispatchMessage(&msg);
    }
    std::vector<UINT> Numbers(bool withCommands = true) const
    {
        std::vector<UINT> out;
        for (const Sent& m : sent)
            if (withCommands || m.message != WM_COMMAND)
                out.push_back(m.message);
        return out;
    }
    CPTSMVSelEntity& Selected() { return *dynamic_cast<CPTSMVSelEntity*>(display->GetPTStrategy(PTSType::SelEntity)); }
    /// The pixel point of (x0 + x·s, y0 + y·s).
    CPoint Pixel(double x, double y) const
    {
        long px = 0, py = 0;
        // Offsets are counted in pixels of the starting view, so {40, 0} is 40 pixels to the
        // right. A positive y points up on the map and thus to a smaller pixel y.
        display->MapToPixel(x0 + x * s, y0 + y * s, px, py);
        return CPoint(px, py);
    }
    /// Selects a new entity of the type with nodes (x0 + x·s, y0 + y·s).
    void Select(WORD major, WORD minor, const std::vector<std::array<double, 2>>& nodes)
    {
        display->DeselectAll(false);
        CEntities list(TRUE);
        CEntityMgr mgr;
        CEntity* e = mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(major, minor)));
        for (auto [x, y] : nodes)
            e->AddNode(x0 + x * s, y0 + y * s, 0.0);
        list.AddTail(e);
        display->AddEntitiesToSelection(&list, false);
        // Selecting may itself notify the host; with the record cleared, what a test finds
        // afterwards comes from the tool.
        sent.clear();
    }
    CDRect Extent() const { return display->GetCurExtent(); }
    /// The extent that the display's own zoom gives from the current one; the view is put back.
    CDRect ExtentAfter(const std::function<void()>& zoom)
    {
        // The zoom passed in has to store exactly one previous view, because a single PreviousView
        // takes it back. The result serves as the expected value for the same zoom made through a
        // tool.
        zoom();
        const CDRect after = Extent();
        display->PreviousView();
        sent.clear();
        return after;
    }
    static void ExpectSameExtent(const CDRect& a, const CDRect& b)
    {
        EXPECT_NEAR(a.Left(), b.Left(), 1e-6);
        EXPECT_NEAR(a.Right(), b.Right(), 1e-6);
        EXPECT_NEAR(a.Top(), b.Top(), 1e-6);
        EXPECT_NEAR(a.Bottom(), b.Bottom(), 1e-6);
    }

    CTCoordSys utm = Utm15();
    CHostWnd m_Host;
    CPagePlenairView m_View;
    CDisplayTestDoc* layer = nullptr;
    std::unique_ptr<CTrackedDisplay> display;
    std::vector<Sent> sent;
    // The answer for each message number; a test may change one between steps.
    std::map<UINT, LRESULT> replies;
    // Called for each recorded message while it is being sent. A callback that captures a test's
    // locals must be taken out before they go.
    std::function<void(const Sent&)> onMessage;
    std::vector<std::unique_ptr<CMPCommand>> commands;  // handed over with 3594
    double s = 0.0;
    const double x0 = 399000.0, y0 = 3301000.0;
};

} // namespace

TEST_F(MapToolsTest, EscapeEndsEveryToolWithOneNoticeAndIdentifyHidesItsDialogFirst)
{
    ScopedRecordingView recording;
    CAOIdentifyDlg* dialog = display->GetAOIdentifyDlg(&m_Host);
    ASSERT_NE(dialog, nullptr);
    std::vector<std::unique_ptr<CMVDrawTool>> tools;
    tools.push_back(std::make_unique<CMVPanTool>(display.get()));
    tools.push_back(std::make_unique<CMVZoomTool>(display.get(), 1));
    tools.push_back(std::make_unique<CMVZoomTool>(display.get(), 0));
    tools.push_back(std::make_unique<CAOIdentifyTool>(display.get(), &m_Host));
    tools.push_back(std::make_unique<CMVEraseTool>(display.get()));
    tools.push_back(std::make_unique<CMVBreakTool>(display.get()));
    // Starts as true, so a notice that never came would fail the check below just as a dialog
    // still visible would.
    bool visibleAtNotice = true;
    onMessage = [&](const Sent& m) {
        if (m.message == WM_MAP_TOOL_TERMINATED)
            visibleAtNotice = dialog->IsWindowVisible();
    };
    for (auto& tool : tools) {
        SCOPED_TRACE(tool->GetDrawToolMode());
        // Shown again for each tool, because the identify tool has to find it open to hide it.
        dialog->ShowWindow(SW_SHOW);
        sent.clear();
        tool->OnKeyDown(VK_ESCAPE, 1, 0);
        // The whole record is compared: one notice and nothing besides.
        EXPECT_EQ(Numbers(), std::vector<UINT>{WM_MAP_TOOL_TERMINATED});
        if (tool->GetDrawToolMode() == MVToolMode::Identify) {
            EXPECT_FALSE(visibleAtNotice) << "the identify dialog is hidden before the notice";
        }
        // Pan, zoom and identify end on a right click as well, without a menu.
        if (!tool->DrawInProgress()) {
            MenuReadingUser user;
            sent.clear();
            CMenu menu;
            tool->OnContextMenu(&m_Host, &menu, CPoint(10, 10), CPoint(10, 10));
            EXPECT_EQ(Numbers(), std::vector<UINT>{WM_MAP_TOOL_TERMINATED});
            EXPECT_TRUE(user.menus.empty());
            // The menu passed in was not even loaded, so the right click ended the tool without
            // building anything.
            EXPECT_EQ(menu.GetSafeHmenu(), nullptr);
        }
    }
    // The callback refers to locals of this test, while the fixture goes on receiving messages
    // when it is torn down.
    onMessage = nullptr;
}

TEST_F(MapToolsTest, DeleteAsksTheHostToClearOnlyWithASelection)
{
    CMVEraseTool erase(display.get());
    CMVZoomTool zoom(display.get(), 1);
    // One tool with DrawInProgress true and one with it false: Delete must act alike in both.
    for (CMVDrawTool* tool : std::initializer_list<CMVDrawTool*>{&erase, &zoom}) {
        display->DeselectAll(false);
        sent.clear();
        tool->OnKeyDown(VK_DELETE, 1, 0);
        EXPECT_TRUE(sent.empty());

        // Select clears the record, so the single message counted next can only come from the key.
        Select(10, 2, {{0, 0}, {20, 0}});
        tool->OnKeyDown(VK_DELETE, 1, 0);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].message, static_cast<UINT>(WM_COMMAND));
        EXPECT_EQ(sent[0].wParam, kClearCommand);
        EXPECT_EQ(sent[0].lParam, 0);
    }
}

TEST_F(MapToolsTest, KeypadPlusAndMinusZoomAboutTheCursorInTheHostsClientCoordinates)
{
    CMVPanTool pan(display.get());
    struct Case
    {
        const char* name;
        UINT key;
        POINT screen;
    } const cases[] = {
        {"plus inside", VK_ADD, {150, 120}},
        {"minus inside", VK_SUBTRACT, {300, 200}},
        {"plus outside the window", VK_ADD, {600, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host window starts at (50, 40) on the screen.
        const CPoint client(c.screen.x - 50, c.screen.y - 40);
        // The expected view comes from the display's own zoom about the client point. For the
        // first case the screen point (150, 120) is client point (100, 80); for the last, (600,
        // 500) is (550, 460), beyond the 400 by 300 window and still used as it is.
        const CDRect expected = ExtentAfter([&] {
            if (c.key == VK_ADD)
                display->ZoomIncrementally(client, 1);
            else
                display->ZoomDecrementally(client, 1);
        });
        const CDRect before = Extent();
        ::SetCursorPos(c.screen.x, c.screen.y);
        pan.OnKeyDown(c.key, 1, 0);
        ExpectSameExtent(Extent(), expected);
        // Without this check a key that did nothing, next to a zoom that did nothing, would pass.
        EXPECT_NE(Extent().Width(), before.Width());
        // Back to the starting view, so that each case begins from the same extent.
        display->PreviousView();
    }
    // Other keys do nothing.
    const CDRect before = Extent();
    sent.clear();
    pan.OnKeyDown('A', 1, 0);
    ExpectSameExtent(Extent(), before);
    EXPECT_TRUE(sent.empty());
}

TEST_F(MapToolsTest, PanDragsTheMapAlongWithThePointer)
{
    CMVPanTool pan(display.get());
    const CDRect before = Extent();
    // The user presses at (100, 100), drags to (140, 130) and lets go.
    CMapWnd& map = *display->GetMapWnd();
    map.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
    // The moves and the release are posted before the tool is called, because OnLButtonDown
    // follows the drag to its end itself and takes them from the queue before it returns.
    map.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(120, 115));
    map.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(140, 130));
    map.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(140, 130));
    pan.OnLButtonDown(MK_LBUTTON, CPoint(100, 100), CPoint(100, 100));
    const CDRect after = Extent();
    // The map follows the pointer, so the view goes the other way: 40 pixels to the right lower
    // the left edge by 40 * s, and 30 pixels down raise the top by 30 * s. The width must stay, as
    // a pan does not zoom.
    EXPECT_NEAR(after.Left(), before.Left() - 40 * s, 0.01 * s);
    EXPECT_NEAR(after.Top(), before.Top() + 30 * s, 0.01 * s);
    EXPECT_NEAR(after.Width(), before.Width(), 0.01 * s);
    EXPECT_TRUE(display->HasPreviousView());
}

TEST_F(MapToolsTest, ZoomClickZoomsIncrementallyAndADragZoomsToItsRectangle)
{
    const CPoint click(120, 90);
    // From a view zoomed in, so that zooming out has room.
    const CDRect full = Extent();
    // Zooms to the part from 20 to 70 percent each way, half the full width.
    display->ZoomIn(tagDRECT{full.Left() + full.Width() * 0.2, full.Top() - full.Height() * 0.2,
                             full.Left() + full.Width() * 0.7, full.Top() - full.Height() * 0.7}, 1);
    const CDRect view = Extent();
    ASSERT_LT(view.Width(), full.Width());
    const tagDRECT drag{view.Left() + view.Width() * 0.25, view.Top() - view.Height() * 0.25,
                        view.Left() + view.Width() * 0.5, view.Top() - view.Height() * 0.5};
    // The drag must be large enough not to count as below the display's minimum, or the drag cases
    // would not test a zoom to a rectangle.
    ASSERT_FALSE(display->LessThanMin(drag));
    struct Case
    {
        const char* name;
        int zoomIn;
        bool dragged;
        // The display call that the tool should amount to. It runs first and is undone, and the
        // tool's result is compared with it.
        std::function<void()> expected;
    } const cases[] = {
        {"zoom in, click", 1, false, [&] { display->ZoomIncrementally(click, 1); }},
        {"zoom out, click", 0, false, [&] { display->ZoomDecrementally(click, 1); }},
        {"zoom in, drag", 1, true, [&] { display->ZoomIn(drag, 1); }},
        {"zoom out, drag", 0, true, [&] { display->ZoomOut(drag, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CDRect expected = ExtentAfter(c.expected);
        CMVZoomTool zoom(display.get(), c.zoomIn);
        EXPECT_EQ(zoom.GetDrawToolMode(), c.zoomIn ? MVToolMode::ZoomIn : MVToolMode::ZoomOut);
        // No value makes TrackRectangle return a zero-size rectangle at the press point, which the
        // tool takes as a click.
        display->track = c.dragged ? std::optional<tagDRECT>(drag) : std::nullopt;
        zoom.OnLButtonDown(MK_LBUTTON, click, click);
        ExpectSameExtent(Extent(), expected);
        // Both extents could agree because neither zoom did anything, so the view must also have
        // moved or changed width by more than one unit.
        EXPECT_GT(std::fabs(Extent().Left() - view.Left()) + std::fabs(Extent().Width() - view.Width()), 1.0)
            << "the view changed";
        display->PreviousView();
    }
}

TEST_F(MapToolsTest, IdentifyWidensAClickByThreePixelsAndTakesADragAsItIs)
{
    ScopedRecordingView recording;
    CAOIdentifyTool identify(display.get(), &m_Host);
    EXPECT_EQ(identify.GetDrawToolMode(), MVToolMode::Identify);
    // Three pixels as a map length at the present scale; the view does not change during this
    // test, so one value serves all cases.
    const double d = display->PixelToMapLength(3);
    ASSERT_GT(d, 0.0);
    struct Case
    {
        const char* name;
        tagDRECT track;  // left, top, right, bottom
        // The order differs from track: bottom comes before top here. What decides is the width: a
        // track of zero width grows by d on all four sides, even when it is 500 high, while one of
        // zero height but 400 wide is passed on unchanged.
        std::array<double, 4> asked;  // left, bottom, right, top
    } const cases[] = {
        {"click", {1000, 2000, 1000, 2000}, {1000 - d, 2000 - d, 1000 + d, 2000 + d}},
        {"drag straight down", {1000, 2500, 1000, 2000}, {1000 - d, 2000 - d, 1000 + d, 2500 + d}},
        {"horizontal drag", {1000, 2000, 1400, 2000}, {1000, 2000, 1400, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording.script.log.clear();
        display->track = c.track;
        identify.OnLButtonDown(MK_LBUTTON, CPoint(5, 5), CPoint(5, 5));
        // The scripted view logs each call as text, the method name first, then the layer id and
        // the four numbers of the rectangle.
        const auto call = std::find_if(recording.script.log.begin(), recording.script.log.end(),
                                       [](const std::string& l) { return l.rfind("GenerateIdentifyResults", 0) == 0; });
        // Must hold before the iterator is read; it is the end of the log when the view was not
        // asked at all.
        ASSERT_NE(call, recording.script.log.end());
        std::istringstream line(*call);
        std::string name, layerId;
        // Set to zero, so a log line that ends too early gives values that fail the comparison.
        std::array<double, 4> asked{};
        line >> name >> layerId >> asked[0] >> asked[1] >> asked[2] >> asked[3];
        EXPECT_EQ(name, "GenerateIdentifyResults");
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(asked[i], c.asked[i], 0.01) << i;
        EXPECT_TRUE(display->GetAOIdentifyDlg(&m_Host)->IsWindowVisible());
    }
    EXPECT_TRUE(sent.empty()) << "the tool stays active";
}

TEST_F(MapToolsTest, DefaultMenuAddsTextColoursAboveSelectLayersAndCheckOutItemsAtTheEnd)
{
    const std::vector<std::string> defaultItems = {
        "Snap", "Deselect All", "Remove Highlights", "-", "Data Attributes...", "Activate Entity and Layer",
        "Set Entity Value", "-", "Zoom In", "Zoom Out", "-", "Select Layers...", "Edit Layer Display Attributes...",
        "Map Properties...", "-", "Update Active Layer..."};
    const auto read = [](CMenu& menu) {
        std::vector<std::string> items;
        // The items sit in the first popup of the loaded menu and not at its top level. Without a
        // popup the loop does not start and the list stays empty, which fails against the expected
        // one.
        CMenu* popup = menu.GetSubMenu(0);
        for (UINT i = 0; popup && i < popup->GetMenuItemCount(); ++i) {
            CString text;
            popup->GetMenuString(i, text, MF_BYPOSITION);
            items.push_back(popup->GetMenuState(i, MF_BYPOSITION) & MF_SEPARATOR ? "-" : std::string(text));
        }
        return items;
    };
    struct Case
    {
        const char* name;
        bool text;
        // Just the answer 1 turns the check-out items on; with 2 nothing is added, even though the
        // layer query would answer 1.
        LRESULT enabled;
        // Any answer other than 0 counts as checked out, which is why the case uses 7.
        LRESULT checkedOut;
        std::vector<std::string> added;  // after "Update Active Layer..."
    } const cases[] = {
        {"plain, check-out off", false, 0, 0, {}},
        {"host answers 2", false, 2, 1, {}},
        {"not checked out", false, 1, 0, {"-", "Check Out the Active Layer"}},
        {"checked out", false, 1, 7, {"-", "Check In the Active Layer", "Cancel Check Out", "Save Edits to Server"}},
        {"text selected", true, 0, 0, {}},
    };
    // The popup's initialising message goes to the application's main window, so the test puts a
    // recording window in that place for a while.
    CHostWnd main;
    main.CreateHost("Main");
    std::vector<UINT> initialised;
    main.SetHandler([&](CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Notes how many items the popup has at that moment, not how many it ends up with.
        if (message == WM_INITMENUPOPUP)
            initialised.push_back(::GetMenuItemCount(reinterpret_cast<HMENU>(wParam)));
        return wnd.DefWindowProc(message, wParam, lParam);
    });
    CWnd* previousMain = AfxSetMainWnd(&main);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text)
            Select(0, 402, {{0, 0}});
        else
            display->DeselectAll(false);
        replies[WM_MAP_QUERY_CHECKOUT_ENABLED] = c.enabled;
        replies[WM_MAP_QUERY_LAYER_CHECKED_OUT] = c.checkedOut;
        sent.clear();
        initialised.clear();
        CMenu menu;
        CMVDrawToolMenu::LoadDefaultMenu(display.get(), &m_Host, &menu, CPoint(0, 0), CPoint(0, 0));
        std::vector<std::string> expected = defaultItems;
        // Index 11 is "Select Layers...", so the four colour items and their separator land
        // directly above it.
        if (c.text)
            expected.insert(expected.begin() + 11, {"Text Background color...", "Clear Text Background color",
                                                    "Text Border color...", "Clear Text Border color", "-"});
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(read(menu), expected);
        // 16 is the length of the default list, in the text and check-out cases too: the extra
        // items are added after the popup has been initialised.
        EXPECT_EQ(initialised, (std::vector<UINT>{16u, 8u})) << "the host initialises the popup, then the Snap menu";
        std::vector<UINT> queries = {WM_MAP_QUERY_CHECKOUT_ENABLED};
        // The second question is asked just when the first was answered with 1; otherwise the host
        // hears a single query.
        if (c.enabled == 1)
            queries.push_back(WM_MAP_QUERY_LAYER_CHECKED_OUT);
        EXPECT_EQ(Numbers(), queries);
    }
    // The recording window is a local of this test and must not remain the main window after it.
    AfxSetMainWnd(previousMain);
    replies[WM_MAP_QUERY_CHECKOUT_ENABLED] = 0;

    // Nothing to fill, nothing done.
    sent.clear();
    CMVDrawToolMenu::LoadDefaultMenu(display.get(), &m_Host, nullptr, CPoint(0, 0), CPoint(0, 0));
    // A null menu ends the call before the host is asked anything.
    EXPECT_TRUE(sent.empty());
}

TEST_F(MapToolsTest, ToolMenusLeadWithTheirQuitItem)
{
    MenuReadingUser user;
    CMVTextTool text(display.get(), 1);
    CMVEraseTool erase(display.get());
    CMVBreakTool breaker(display.get());
    text.OnContextMenu(&m_Host, nullptr, CPoint(20, 30), CPoint(20, 30));
    erase.OnContextMenu(&m_Host, nullptr, CPoint(20, 30), CPoint(20, 30));
    breaker.OnContextMenu(&m_Host, nullptr, CPoint(20, 30), CPoint(20, 30));
    ASSERT_EQ(user.menus.size(), 3u);
    const std::vector<std::string> head[] = {
        {"Quit Text Tool", "-", "Deselect All", "Remove Highlights"},
        {"Snap", "Quit Erase Tool", "-", "Deselect All"},
        {"Snap", "Quit Break Tool", "-", "Deselect All"},
    };
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_GE(user.menus[i].size(), head[i].size());
        // Just the first items are compared, enough to show where the quit item stands; the full
        // default menu has its own test.
        EXPECT_EQ(std::vector<std::string>(user.menus[i].begin(), user.menus[i].begin() + head[i].size()), head[i]);
        // Windows sends a chosen command to the menu's owner, so an owner other than the host
        // would leave it without the choice.
        EXPECT_EQ(user.owners[i], m_Host.GetSafeHwnd()) << "the host receives the chosen command";
    }
    // The default items follow the text tool's own and keep their usual end.
    EXPECT_EQ(user.menus[0].back(), "Update Active Layer...");

    // The text tool on a display that is not a map display shows nothing.
    CDisplayInterface plain(nullptr, &m_Host);
    CMVTextTool other(&plain, 1);
    other.OnContextMenu(&m_Host, nullptr, CPoint(0, 0), CPoint(0, 0));
    // Still the three menus from above, so the call added none.
    EXPECT_EQ(user.menus.size(), 3u);
}

TEST_F(MapToolsTest, ViewToolsKeepTheirCursorAndDrawNothing)
{
    CMVPanTool pan(display.get());
    CMVZoomTool in(display.get(), 1);
    CMVZoomTool out(display.get(), 0);
    CAOIdentifyTool identify(display.get(), &m_Host);
    const std::pair<CMVDrawTool*, UINT> cases[] = {
        {&pan, ToolCursor::Pan}, {&in, ToolCursor::ZoomIn}, {&out, ToolCursor::ZoomOut}, {&identify, ToolCursor::Identify}};
    for (const auto& [tool, cursor] : cases) {
        SCOPED_TRACE(cursor);
        // Hit code 1 is HTCLIENT, the window's client area. TRUE tells the caller that the cursor
        // has been set and should not be replaced by the default one.
        EXPECT_TRUE(tool->OnSetCursor(&m_Host, 1, 0, CPoint(0, 0)));
        EXPECT_EQ(GetCursorResourceId(::GetCursor()), cursor);
        EXPECT_FALSE(tool->DrawInProgress());
        // No strategies are asked for, so these tools do without the display's searching, snapping
        // and measuring.
        EXPECT_TRUE(tool->GetStrategyInterest().empty());
    }
    EXPECT_EQ(pan.GetDrawToolMode(), MVToolMode::Pan);
}

TEST_F(MapToolsTest, EraseToolErasesTheNodeOrTheSegmentOfAnOpenLineOnly)
{
    CMVEraseTool erase(display.get());
    EXPECT_EQ(erase.GetDrawToolMode(), MVToolMode::Erase);
    // The tool finds its target through the selected-entity search, which is why the cases set
    // that strategy's snap mode and not something on the tool.
    EXPECT_EQ(erase.GetStrategyInterest(), std::vector<WORD>{PTSType::SelEntity});
    EXPECT_TRUE(erase.DrawInProgress());
    struct Case
    {
        const char* name;
        WORD minor;
        std::vector<std::array<double, 2>> nodes;
        std::array<double, 2> at;
        // With snapping off the cases hit a node; with the nearest point they hit a place between
        // two nodes, which makes it a segment.
        SnapMode mode;
        UINT cursor;
        // The expected command text, also used to tell a node from a segment. A polygon repeats
        // its first node at the end, and its segments are refused.
        const char* command;  // null: none
    } const cases[] = {
        {"node of a line", 2, {{0, 0}, {40, 0}, {80, 0}}, {40, 0}, snapOff, ToolCursor::EraseNode, "Erase Node"},
        {"segment of a line", 2, {{0, 0}, {40, 0}, {80, 0}, {120, 0}}, {60, 0}, snapNearestPoint,
         ToolCursor::EraseSegment, "Erase Segment"},
        {"segment of a polygon", 3, {{0, 0}, {80, 0}, {80, 80}, {0, 80}, {0, 0}}, {40, 0}, snapNearestPoint,
         ToolCursor::EraseNone, nullptr},
        {"nothing there", 2, {{0, 0}, {40, 0}}, {20, 60}, snapOff, ToolCursor::EraseNone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(10, c.minor, c.nodes);
        Selected().SetSnapMode(c.mode);
        commands.clear();
        const CPoint point = Pixel(c.at[0], c.at[1]);
        // The move comes first because it runs the search; OnSetCursor then shows the cursor for
        // what that search found.
        erase.OnMouseMove(0, point, point);
        erase.OnSetCursor(&m_Host, 1, 0, point);
        EXPECT_EQ(GetCursorResourceId(::GetCursor()), c.cursor);
        erase.OnLButtonDown(MK_LBUTTON, point, point);
        erase.OnLButtonUp(0, point, point);
        if (!c.command) {
            EXPECT_TRUE(commands.empty());
            // A refusal is silent: the host gets no message of any kind, not even an attempt.
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(std::string(commands[0]->GetCommandText()), c.command);
        EXPECT_EQ(sent.back().message, static_cast<UINT>(WM_MAP_COMMAND_EXECUTED));
        EXPECT_EQ(sent.back().wParam, 0u);
    }
}

TEST_F(MapToolsTest, DraggingTheEraserOverThreeNodesGivesThreeCommandsAndNoSegment)
{
    CMVEraseTool erase(display.get());
    // The nodes are 40 pixels apart on one straight line, so taking one out leaves the line where
    // it was and the following steps still pass over it.
    Select(10, 2, {{0, 0}, {40, 0}, {80, 0}, {120, 0}, {160, 0}});
    // Press between nodes (a segment: not erased while dragging), then pass over three nodes.
    erase.OnLButtonDown(MK_LBUTTON, Pixel(140, 60), Pixel(140, 60));
    EXPECT_TRUE(commands.empty());
    // Steps of 20 fall in turn between nodes and on one: 40, 80 and 120 give a command, while 20,
    // 60, 100 and 140 touch segments and give none.
    for (double x : {20.0, 40.0, 60.0, 80.0, 100.0, 120.0, 140.0}) {
        const CPoint point = Pixel(x, 0);
        erase.OnMouseMove(MK_LBUTTON, point, point);
    }
    ASSERT_EQ(commands.size(), 3u);
    for (const auto& command : commands)
        EXPECT_EQ(std::string(command->GetCommandText()), "Erase Node");

    // After the release (missed: the move comes without the button) nothing more is erased.
    const size_t before = commands.size();
    // A move without the button flag is how the tool learns that the drag is over. The next move
    // has the flag again and lands on the node at 160, but no press came before it.
    erase.OnMouseMove(0, Pixel(0, 0), Pixel(0, 0));
    erase.OnMouseMove(MK_LBUTTON, Pixel(160, 0), Pixel(160, 0));
    EXPECT_EQ(commands.size(), before);
}

TEST_F(MapToolsTest, BreakToolBreaksOpenLinesAtANodeOrASegment)
{
    CMVBreakTool breaker(display.get());
    EXPECT_EQ(breaker.GetDrawToolMode(), MVToolMode::Break);
    struct Case
    {
        const char* name;
        WORD minor;
        std::vector<std::array<double, 2>> nodes;
        std::array<double, 2> at;
        // As with the eraser, the snap mode decides whether the point counts as a node or as a
        // place on a segment.
        SnapMode mode;
        UINT cursor;
        // Null where the break is refused: closed shapes can be broken neither at a node nor on a
        // segment.
        const char* command;
    } const cases[] = {
        {"node of a line", 2, {{0, 0}, {40, 0}, {80, 0}}, {40, 0}, snapOff, ToolCursor::BreakNode,
         "Break Entity on Node"},
        {"segment of a line", 2, {{0, 0}, {40, 0}, {80, 0}}, {60, 0}, snapNearestPoint, ToolCursor::BreakSegment,
         "Break Segment"},
        {"node of a polygon", 3, {{0, 0}, {80, 0}, {80, 80}, {0, 80}, {0, 0}}, {80, 0}, snapOff, ToolCursor::BreakNone,
         nullptr},
        {"segment of a polygon", 3, {{0, 0}, {80, 0}, {80, 80}, {0, 80}, {0, 0}}, {40, 0}, snapNearestPoint,
         ToolCursor::BreakNone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(10, c.minor, c.nodes);
        Selected().SetSnapMode(c.mode);
        commands.clear();
        const CPoint point = Pixel(c.at[0], c.at[1]);
        // The search has to run on a move before the cursor is asked for.
        breaker.OnMouseMove(0, point, point);
        breaker.OnSetCursor(&m_Host, 1, 0, point);
        EXPECT_EQ(GetCursorResourceId(::GetCursor()), c.cursor);
        breaker.OnLButtonDown(MK_LBUTTON, point, point);
        breaker.OnLButtonUp(0, point, point);
        if (!c.command) {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(std::string(commands[0]->GetCommandText()), c.command);
    }
}

TEST_F(MapToolsTest, FailedEraseIsDeletedUnsentAndEndsTheDrag)
{
    CMVEraseTool erase(display.get());
    // The host refuses the part split off: the segment erase fails.
    replies[WM_MAP_ADD_ENTITY] = 0;
    // The press at 60 hits the middle segment, from 40 to 80. Taking it out would leave two parts,
    // 0 to 40 and 80 to 120, so a new entity has to be offered to the host.
    Select(10, 2, {{0, 0}, {40, 0}, {80, 0}, {120, 0}});
    Selected().SetSnapMode(snapNearestPoint);
    erase.OnLButtonDown(MK_LBUTTON, Pixel(60, 0), Pixel(60, 0));
    EXPECT_TRUE(commands.empty());
    const std::vector<UINT> numbers = Numbers();
    // A command that failed is not announced, so the host cannot put it among the commands it
    // holds.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), WM_MAP_COMMAND_EXECUTED), 0);
    EXPECT_FALSE(erase.GetMouseDown()) << "a failed erase ends the drag";
    // This point is a node, which a drag still running would erase; that nothing comes shows the
    // drag has really ended.
    erase.OnMouseMove(MK_LBUTTON, Pixel(40, 0), Pixel(40, 0));
    EXPECT_TRUE(commands.empty());
}

TEST_F(MapToolsTest, MeasurementsComeFromTheDisplaysStrategiesAndAreZeroWithout)
{
    CMVEraseTool erase(display.get());  // registers the selected-entity search only
    EXPECT_EQ(erase.GetCurrentAngle(), 0.0);
    EXPECT_EQ(erase.GetCurrentDistance(), 0.0);
    EXPECT_EQ(erase.GetCurrentCumulativeDistance(), 0.0);
    // Starts with values other than zero, to show that the offsets are left as they were, while
    // the three other measurements answer 0.
    tagDPNT2D offsets{12.5, -3.0};
    erase.GetCurrentOffsets(&offsets);
    EXPECT_EQ(offsets.x, 12.5);
    EXPECT_EQ(offsets.y, -3.0);
}

TEST_F(MapToolsTest, MeasurementsReadTheRunningLegOfTheRegisteredStrategies)
{
    // A drawing tool that reads the measuring strategies, as the annotation tools do.
    class CMeasuringTool : public CMVDrawTool
    {
    public:
        explicit CMeasuringTool(CMapDisplay* display) : CMVDrawTool(display)
        {
            // Registering the interest is what lets the tool read these strategies; without it the
            // getters fall back as in the test before.
            RegisterStrategyInterest(MVStrategyInterest::Annotation, 7);
        }
        void OnLButtonDown(UINT, CPoint, CPoint) override {}
    } tool(display.get());
    const CPoint anchor(100, 200), current(130, 160);  // 30 right, 40 up: 50 pixels
    // The strategies belong to the display and are driven here directly, so the test needs no
    // drawing: the tool merely reads what they hold.
    for (WORD type : {PTSType::Offsets, PTSType::Distance, PTSType::Cumulative, PTSType::Angle}) {
        CPointToolStrategy* strategy = display->GetPTStrategy(type);
        ASSERT_NE(strategy, nullptr) << type;
        strategy->Init();
        // The anchor is set before the move, since the leg is measured from it to the current
        // point.
        strategy->StartMovement(anchor);
        strategy->DoMovement(current);
    }
    const double unit = display->PixelToMapLengthD(1.0);
    EXPECT_NEAR(tool.GetCurrentDistance(), 50 * unit, 1e-6 * unit);
    EXPECT_NEAR(tool.GetCurrentCumulativeDistance(), 50 * unit, 1e-6 * unit);
    // The arc tangent of 40 / 30 is about 53.13 degrees, counted upwards from the horizontal.
    EXPECT_NEAR(tool.GetCurrentAngle(), std::atan(40.0 / 30.0) * 180.0 / 3.141592653589793, 1e-9);
    tagDPNT2D offsets{};
    tool.GetCurrentOffsets(&offsets);
    EXPECT_NEAR(offsets.x, 30 * unit, 0.01 * unit);
    // Positive although the pixel y fell from 200 to 160: offsets follow the map, where up is
    // positive.
    EXPECT_NEAR(offsets.y, 40 * unit, 0.01 * unit);
}

// --- Annotation shape tools ----------------------------------------------------------------

namespace {

/// What the host saw of the entity handed over with 3570, read during the send.
struct Handed
{
    // Starts as a type that none of the shape tests expects, so a value that was not filled in
    // stands out.
    SDOType type = sdoText;
    SDOPt centre{};
    double radius = 0.0, width = 0.0, height = 0.0;
    int points = 0;
};

} // namespace

// Adds a look at the shape inside each entity offered to the host. It is copied into handed during
// the send, so the tests do not depend on how long the entity lives, and the drawing helpers work
// in pixels and leave the conversion to the display.
class AnnotationToolsTest : public MapToolsTest
{
protected:
    AnnotationToolsTest()
    {
        onMessage = [this](const Sent& m) {
            if (m.message != WM_MAP_ADD_ENTITY)
                return;
            const CEntity* entity = MapMessage::EntityOf(m.lParam);
            // An entity may come without a shape; it is then not recorded, and the tests' count of
            // handed shapes shows it.
            const CSDO* shape = entity ? entity->GetSDO() : nullptr;
            if (!shape)
                return;
            Handed h;
            h.type = shape->GetType();
            h.points = shape->GetPointCount();
            // A cast that does not fit gives null and leaves its fields at 0, so a circle has a
            // radius and no width or height.
            if (auto* circle = dynamic_cast<const CSDOCircle*>(shape))
                h.centre = circle->GetCenterPoint(), h.radius = circle->GetRadius();
            if (auto* ellipse = dynamic_cast<const CSDOEllipse*>(shape))
                h.centre = ellipse->GetCenterPoint(), h.width = ellipse->GetWidth(), h.height = ellipse->GetHeight();
            if (auto* rectangle = dynamic_cast<const CSDORectangle*>(shape))
                h.centre = rectangle->GetCenterPoint(), h.width = rectangle->GetWidth(), h.height = rectangle->GetHeight();
            handed.push_back(h);
        };
    }
    /// The messages of a creation, in order: asked (3534), handed over (3570), round (3654).
    std::vector<UINT> Creation() const
    {
        std::vector<UINT> out;
        // Other messages are left out, so a test can check the order of these three without
        // knowing what else the host is told.
        for (const Sent& m : sent)
            if (m.message == WM_MAP_ENTITY_CREATING || m.message == WM_MAP_ADD_ENTITY || m.message == WM_MAP_ROUND_SHAPE_ADDED)
                out.push_back(m.message);
        return out;
    }
    // The opposite of Pixel: the expected centres are worked out from the pixel where the press
    // was made.
    CXYZPt Map(CPoint p) const
    {
        double x = 0.0, y = 0.0;
        display->PixelToMap(p.x, p.y, x, y);
        return CXYZPt(x, y);
    }
    /// Press at a, drag to b with the flags, release at b.
    static void Drag(CMVDrawTool& tool, CPoint a, CPoint b, UINT flags = 0)
    {
        // A real mouse reaches the point before it presses there, so the tool gets a move first.
        tool.OnMouseMove(flags, a, a);
        tool.OnLButtonDown(MK_LBUTTON | flags, a, a);
        const CPoint half((a.x + b.x) / 2, (a.y + b.y) / 2);
        // A stop halfway shows that the result depends on the last point and not on the first move
        // of the drag.
        tool.OnMouseMove(MK_LBUTTON | flags, half, half);
        tool.OnMouseMove(MK_LBUTTON | flags, b, b);
        // The flags go with the release as well, so Shift can be held to the very end.
        tool.OnLButtonUp(flags, b, b);
    }

    std::vector<Handed> handed;
};

TEST_F(AnnotationToolsTest, CircleIsCentredOnThePressWithTheRadiusToTheRelease)
{
    CMVCircleTool circle(display.get());
    EXPECT_EQ(circle.GetDrawToolMode(), MVToolMode::Circle);
    EXPECT_EQ(circle.GetStrategyInterest(), (std::vector<WORD>{2, 12, 5, 7, 8, 9, 10}));
    const CPoint a(100, 120), b(130, 80);  // 30 right, 40 up: 50 pixels
    Drag(circle, a, b);
    EXPECT_EQ(Creation(), (std::vector<UINT>{WM_MAP_ENTITY_CREATING, WM_MAP_ADD_ENTITY, WM_MAP_ROUND_SHAPE_ADDED}));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].type, sdoCircle);
    EXPECT_NEAR(handed[0].centre.x, Map(a).x, 1e-6);
    EXPECT_NEAR(handed[0].centre.y, Map(a).y, 1e-6);
    // The drag is 30 by 40 pixels, so its length is the root of 900 + 1600, which is 50; the
    // radius is that many pixels in map units.
    EXPECT_NEAR(handed[0].radius, 50 * s, 1e-6 * s);
    EXPECT_FALSE(circle.DrawInProgress()) << "ready for the next shape";
}

TEST_F(AnnotationToolsTest, ShiftSquaresTheRubberRectangleOnScreen)
{
    // A rectangle's outline runs inside its right and bottom edges.
    const CPoint a(100, 100), b(140, 125);
    // Reads the screen through the display's own device context and gives it back after each
    // reading.
    const auto pixel = [&](int x, int y) {
        CDC* dc = display->GetOcxDC();
        const COLORREF c = dc->GetPixel(x, y);
        display->ReleaseOcxDC(dc);
        return c;
    };
    CMVRectangleTool rectangle(display.get());
    EXPECT_EQ(rectangle.GetDrawToolMode(), MVToolMode::Rectangle);
    // The square ends at y = 140 and the free rectangle at 125, so their lower outlines run at 139
    // and 124. x = 120 is halfway along both. The colours are read before anything is drawn, as a
    // baseline.
    const COLORREF bottomOfSquare = pixel(120, 139), bottomOfFree = pixel(120, 124);
    rectangle.OnLButtonDown(MK_LBUTTON | MK_SHIFT, a, a);
    rectangle.OnMouseMove(MK_LBUTTON | MK_SHIFT, b, b);
    EXPECT_NE(pixel(120, 139), bottomOfSquare) << "the rubber square reaches 40 pixels down";
    EXPECT_EQ(pixel(120, 124), bottomOfFree);
    // Shift let go: the free rectangle replaces the square.
    rectangle.OnMouseMove(MK_LBUTTON, b, b);
    // The old outline has to be taken away completely, so its pixel is back to the baseline
    // colour.
    EXPECT_EQ(pixel(120, 139), bottomOfSquare);
    EXPECT_NE(pixel(120, 124), bottomOfFree);
    EXPECT_TRUE(rectangle.DrawInProgress());
    rectangle.OnLButtonUp(0, b, b);
    EXPECT_FALSE(rectangle.DrawInProgress());
}

TEST_F(AnnotationToolsTest, ShiftSquaresTheRectangleInMapUnits)
{
    const CPoint a(100, 100), b(140, 125);
    CMVRectangleTool rectangle(display.get());
    rectangle.OnLButtonDown(MK_LBUTTON | MK_SHIFT, a, a);
    rectangle.OnMouseMove(MK_LBUTTON | MK_SHIFT, b, b);
    rectangle.OnLButtonUp(MK_SHIFT, b, b);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].type, sdoRectangle);
    // The drag is 40 by 25 pixels. Shift makes both sides as long as the longer one, so the height
    // grows from 25 to 40.
    EXPECT_NEAR(handed[0].width, 40 * s, 1e-6 * s);
    EXPECT_NEAR(handed[0].height, 40 * s, 1e-6 * s);
    EXPECT_NEAR(handed[0].centre.x, Map(a).x + 20 * s, 1e-6 * s);
    // Half of 40 below the press: the drag went down, which lowers the map's y.
    EXPECT_NEAR(handed[0].centre.y, Map(a).y - 20 * s, 1e-6 * s);
    EXPECT_EQ(Creation(), (std::vector<UINT>{WM_MAP_ENTITY_CREATING, WM_MAP_ADD_ENTITY})) << "no round shape";

    // Shift let go before the release: a free rectangle again.
    handed.clear();
    rectangle.OnLButtonDown(MK_LBUTTON | MK_SHIFT, a, a);
    rectangle.OnMouseMove(MK_LBUTTON | MK_SHIFT, b, b);
    // The last move comes without Shift, and so does the release; the height is then the 25 pixels
    // that were dragged.
    rectangle.OnMouseMove(MK_LBUTTON, b, b);
    rectangle.OnLButtonUp(0, b, b);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_NEAR(handed[0].width, 40 * s, 1e-6 * s);
    EXPECT_NEAR(handed[0].height, 25 * s, 1e-6 * s);
}

TEST_F(AnnotationToolsTest, EllipseIsTwiceTheDragWideAndHighAboutThePress)
{
    CMVEllipseTool ellipse(display.get(), nullptr);
    EXPECT_EQ(ellipse.GetDrawToolMode(), MVToolMode::Ellipse);
    const CPoint a(150, 110), b(120, 150);  // 30 left, 40 down
    Drag(ellipse, a, b);
    EXPECT_EQ(Creation(), (std::vector<UINT>{WM_MAP_ENTITY_CREATING, WM_MAP_ADD_ENTITY, WM_MAP_ROUND_SHAPE_ADDED}));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].type, sdoEllipse);
    // The press is the centre and the drag gives the half axes, so 30 left and 40 down make 60 by
    // 80, whatever the direction.
    EXPECT_NEAR(handed[0].width, 60 * s, 1e-6 * s);
    EXPECT_NEAR(handed[0].height, 80 * s, 1e-6 * s);
    EXPECT_NEAR(handed[0].centre.x, Map(a).x, 1e-6);
    EXPECT_NEAR(handed[0].centre.y, Map(a).y, 1e-6);
}

TEST_F(AnnotationToolsTest, DoubleClickNearTheFirstNodeDropsTheNodeItsPressAdded)
{
    struct Case
    {
        const char* name;
        bool polygon;
        CPoint last;  // where the double click lands
        // Four presses add four nodes. When the last is near the first, one pixel off each way
        // here, that node is dropped: 3 remain, and closing makes 4 points. Elsewhere all 4 stay
        // and the line is left open.
        int nodes;     // nodes of the shape handed over
        bool closed;
    } const cases[] = {
        {"polygon, near the first node", true, CPoint(101, 101), 3, true},
        {"polyline, near the first node", false, CPoint(101, 101), 3, true},
        {"polyline, elsewhere", false, CPoint(60, 170), 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handed.clear();
        // The line tool is held as a polygon tool, its base, so both go through the same steps.
        std::unique_ptr<CMVPolygonTool> tool = c.polygon ? std::make_unique<CMVPolygonTool>(display.get())
                                                         : std::make_unique<CMVLineTool>(display.get());
        // Windows delivers the first click of a double click as an ordinary press and release, so
        // the last point is pressed here as well before the double click is reported.
        for (CPoint p : {CPoint(100, 100), CPoint(160, 100), CPoint(160, 160), c.last}) {
            tool->OnLButtonDown(MK_LBUTTON, p, p);
            tool->OnLButtonUp(0, p, p);
        }
        EXPECT_EQ(tool->GetPoints().GetSize(), 4);
        tool->OnLButtonDblClk(MK_LBUTTON, c.last, c.last);
        // The tool has to be empty again, or the next shape would begin with these nodes.
        EXPECT_TRUE(tool->GetPoints().IsEmpty());
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].type, c.polygon ? sdoPolygon : sdoLine);
        // A closed shape repeats its first node at the end.
        EXPECT_EQ(handed[0].points, c.nodes + (c.closed ? 1 : 0));
    }
}

TEST_F(AnnotationToolsTest, OneNodePolygonIsRefused)
{
    CMVPolygonTool polygon(display.get());
    const CPoint p(100, 100);
    polygon.OnLButtonDown(MK_LBUTTON, p, p);
    polygon.OnLButtonUp(0, p, p);
    polygon.OnLButtonDblClk(MK_LBUTTON, p, p);
    EXPECT_TRUE(handed.empty());
    // The refusal is not silent: the user is shown a message, and the host is offered nothing.
    EXPECT_FALSE(ui.Shown().empty()) << "the creation says why";
}

TEST_F(AnnotationToolsTest, MenusOfferEndAndCloseOnlyWithNodesAndNothingWhileDragging)
{
    MenuReadingUser user;
    CMVPolygonTool polygon(display.get());
    polygon.OnContextMenu(&m_Host, nullptr, CPoint(5, 5), CPoint(5, 5));
    ASSERT_EQ(user.menus.size(), 1u);
    const std::vector<std::string> head = {"Snap", "Node Spacing Options...", "Quit Annotation Tool", "-",
                                           "End (grayed)", "Close (grayed)", "Deselect All"};
    // Seven items are compared, up to the first one of the default menu; End and Close stand at 4
    // and 5.
    EXPECT_EQ(std::vector<std::string>(user.menus[0].begin(), user.menus[0].begin() + 7), head);

    polygon.OnLButtonDown(MK_LBUTTON, CPoint(50, 50), CPoint(50, 50));
    polygon.OnLButtonUp(0, CPoint(50, 50), CPoint(50, 50));
    polygon.OnContextMenu(&m_Host, nullptr, CPoint(5, 5), CPoint(5, 5));
    ASSERT_EQ(user.menus.size(), 2u);
    // The text without " (grayed)" shows that one node is enough to enable the item.
    EXPECT_EQ(user.menus[1][4], "End");
    EXPECT_EQ(user.menus[1][5], "Close");

    CMVCircleTool circle(display.get());
    circle.OnLButtonDown(MK_LBUTTON, CPoint(50, 50), CPoint(50, 50));
    circle.OnMouseMove(MK_LBUTTON, CPoint(70, 50), CPoint(70, 50));
    circle.OnContextMenu(&m_Host, nullptr, CPoint(70, 50), CPoint(70, 50));
    // The count is still 2 although the right click reached the tool with the button down.
    EXPECT_EQ(user.menus.size(), 2u) << "no menu while dragging";
}

TEST_F(AnnotationToolsTest, EscapeAsksWhileDrawingAndAlwaysEndsTheMode)
{
    const auto terminated = [this] {
        const std::vector<UINT> numbers = Numbers();
        // Counts the notices alone, because drawing may send the host other messages in between.
        return std::count(numbers.begin(), numbers.end(), WM_MAP_TOOL_TERMINATED);
    };
    CMVCircleTool circle(display.get());
    circle.OnKeyDown(VK_ESCAPE, 1, 0);
    EXPECT_EQ(terminated(), 1) << "idle: the notice only";
    EXPECT_EQ(Creation(), std::vector<UINT>{});
    EXPECT_TRUE(ui.Shown().empty());

    // Answered No: the rubber circle goes, nothing is made, the mode ends.
    sent.clear();
    circle.OnLButtonDown(MK_LBUTTON, CPoint(100, 100), CPoint(100, 100));
    circle.OnMouseMove(MK_LBUTTON, CPoint(130, 140), CPoint(130, 140));
    // The answer is laid ready before the key, since the question is put and answered inside
    // OnKeyDown.
    ui.Answer(IDNO);
    circle.OnKeyDown(VK_ESCAPE, 1, 0);
    // A single text in the list also shows that the idle Escape above asked nothing.
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Do you want to keep the object you are currently drawing?"});
    EXPECT_EQ(Creation(), std::vector<UINT>{});
    EXPECT_EQ(terminated(), 1);
    // The unfinished drag is given up too, so a later move does not go on drawing the circle.
    EXPECT_FALSE(circle.DrawInProgress());

    // Other keys are the map tools': Delete with nothing selected sends nothing.
    sent.clear();
    circle.OnKeyDown(VK_DELETE, 1, 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(AnnotationToolsTest, EscapeAnsweredYesKeepsTheShapeAsShown)
{
    CMVCircleTool circle(display.get());
    circle.OnLButtonDown(MK_LBUTTON, CPoint(100, 100), CPoint(100, 100));
    circle.OnMouseMove(MK_LBUTTON, CPoint(130, 140), CPoint(130, 140));
    ui.Answer(IDYES);
    circle.OnKeyDown(VK_ESCAPE, 1, 0);
    ASSERT_EQ(handed.size(), 1u);
    // No release was sent. The end is the last point moved to, 30 right and 40 down from the
    // press, which gives 50 pixels.
    EXPECT_NEAR(handed[0].radius, 50 * s, 1e-6 * s) << "the circle as far as it was dragged";
    // The shape is handed over first and the notice comes last, so the host still has the tool
    // active when it receives the entity.
    EXPECT_EQ(Numbers().back(), WM_MAP_TOOL_TERMINATED);

    // An ellipse ends at the corner shown, not at the window's origin.
    CMVEllipseTool ellipse(display.get(), nullptr);
    handed.clear();
    ellipse.OnLButtonDown(MK_LBUTTON, CPoint(100, 100), CPoint(100, 100));
    ellipse.OnMouseMove(MK_LBUTTON, CPoint(130, 140), CPoint(130, 140));
    ui.Answer(IDYES);
    ellipse.OnKeyDown(VK_ESCAPE, 1, 0);
    ASSERT_EQ(handed.size(), 1u);
    // Twice the 30 by 40 pixels dragged. An end at (0, 0) would have given 200 by 200 from the
    // press at (100, 100).
    EXPECT_NEAR(handed[0].width, 60 * s, 1e-6 * s);
    EXPECT_NEAR(handed[0].height, 80 * s, 1e-6 * s);
}

TEST_F(AnnotationToolsTest, CursorsFollowSnapping)
{
    CMVCircleTool circle(display.get());
    CMVEllipseTool ellipse(display.get(), nullptr);
    CMVRectangleTool rectangle(display.get());
    CMVPolygonTool polygon(display.get());
    CMVLineTool line(display.get());
    const std::pair<CMVDrawTool*, UINT> cases[] = {{&circle, 9997}, {&ellipse, 10072}, {&rectangle, 9999},
                                                   {&polygon, 10076}, {&line, 10074}};
    for (const auto& [tool, cursor] : cases) {
        SCOPED_TRACE(cursor);
        // Asked without any move before, so no search result can influence the cursor.
        tool->OnSetCursor(&m_Host, 1, 0, CPoint(0, 0));
        EXPECT_EQ(GetCursorResourceId(::GetCursor()), cursor) << "snapping off";
    }
}

} // namespace map_tools_test

// The display's ground for the tools: its members as built, every message it and its tools
// send to the host, the sprites and the rubber-band redraws.
#include "DisplayHost.h"

#include "display/PermanentEntitiesList.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Messages.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TXYZPts.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/MapTipLayerStatus.h"
#include "siblings/plenair/MPTextControl.h"
#include "tools/MapTip.h"
#include "tools/ORVSprite.h"
#include "tools/PointToolStrategies.h"
#include "tools/TrackingObjects.h"

#include <map>

namespace {

/// A message the recording host received, with what its parameters pointed to, read during
/// the send (the only time they are valid).
struct Received
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // The counts start at -1 so that a message without a list differs from one with an empty list,
    // which records 0.
    int count = -1;   // entries of a CEntities or CTXYZPts parameter
    int count2 = -1;  // entries of the second list of 3571
    DWORD typeKey = 0; // of a CEntity parameter
    double value = 0; // width of a CTExtents parameter
};

/// A host window that records every message of the display and its tools, answers with the
/// replies set for them and takes the commands of 3594.
class CRecordingHost
{
public:
    // The order of the steps matters: the handler is set before the window exists, and the window
    // and view are ready before the display is built, so messages sent during its construction are
    // recorded too. The handler captures this, so the object must stay at its address.
    CRecordingHost()
    {
        m_Window.SetHandler([this](CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // Everything outside the display's range and the two standard messages goes to the
            // default procedure unrecorded, so window housekeeping does not disturb the counts.
            const bool ours = (message >= 3500 && message <= 3800) || message == WM_COMMAND ||
                              message == WM_INITMENUPOPUP;
            if (!ours)
                return wnd.DefWindowProc(message, wParam, lParam);
            // Only the first three fields are filled here; the others keep their defaults until a
            // case below reads what the parameters point to.
            Received r{message, wParam, lParam};
            switch (message) {
            case WM_MAP_ENTITIES_CHANGED:
            case WM_MAP_DELETE_ENTITIES:
                r.count = MapMessage::EntitiesOf(lParam)->GetCount();
                break;
            case WM_MAP_ADD_ENTITY:
            case WM_MAP_CONTOUR_EDITED:
                r.typeKey = MapMessage::EntityOf(lParam)->GetTypeKey();
                break;
            case WM_MAP_ENTITIES_JOINED:
                r.count = MapMessage::PointsOf(wParam)->GetSize();
                r.count2 = MapMessage::EntitiesOf(lParam)->GetCount();
                break;
            case WM_MAP_EXPAND_MAP_EXTENTS:
            case WM_MAP_DIGITIZED_EXTENTS:
                r.value = MapMessage::ExtentsOf(wParam)->getWidth();
                break;
            case WM_MAP_COMMAND_EXECUTED:
                // Ownership passes to the host at this point, so the command lives on after the
                // send until the commands vector is cleared. The message itself is still recorded
                // below.
                commands.push_back(MapMessage::TakeCommand(lParam));
                break;
            case WM_MAP_GET_PAINT_SCALE:
                // This case returns by itself, so it has to record the message first. A reply set
                // for this message in the map has no effect; the answer is built from the scale
                // member, which outlives the send.
                received.push_back(r);
                return MapMessage::ScaleReply(&scale);
            default:
                break;
            }
            received.push_back(r);
            // A message with no reply set is answered with 0. A reply stays in force until a test
            // overwrites it, so later sends of the same number get it again.
            const auto reply = replies.find(message);
            return reply == replies.end() ? 0 : reply->second;
        });
        m_Window.CreateHost("Host", nullptr, RECT{0, 0, 320, 240});
        m_View.SetHostWnd(&m_Window);
        display = std::make_unique<CMapDisplay>(&m_View, &m_Window, 100, WS_CHILD | WS_VISIBLE);
    }
    ~CRecordingHost()
    {
        // Members are destroyed in reverse order of declaration, which would end the window and
        // the view before the display that was given pointers to them. The explicit reset ends the
        // display first.
        display.reset();
        m_Window.DestroyWindow();
    }

    /// The messages of that number received since the last Clear.
    std::vector<Received> Of(UINT message) const
    {
        // The result is a copy, so it remains usable after received is cleared. The pointers
        // inside wParam and lParam may be stale by then and are fit only for comparison.
        std::vector<Received> found;
        for (const Received& r : received)
            if (r.message == message)
                found.push_back(r);
        return found;
    }
    void Pump()
    {
        // The loop takes messages for every window of the thread and stops when the queue is
        // empty, or after 1000 of them, so messages that keep renewing themselves cannot hang a
        // test.
        MSG msg;
        for (int i = 0; i < 1000 && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
            ::DispatchMessage(&msg);
    }
    CHostWnd& Window() { return m_Window; }

    std::vector<Received> received;
    std::map<UINT, LRESULT> replies;
    std::vector<std::unique_ptr<CMPCommand>> commands;
    CMapScale scale;
    std::unique_ptr<CMapDisplay> display;

private:
    CHostWnd m_Window;
    CPagePlenairView m_View;
};

/// A command that counts how many of its kind are alive.
class CCountedCommand : public CMPMapViewCommand
{
public:
    CCountedCommand() { ++alive; }
    ~CCountedCommand() override { --alive; }
    // The counter is shared by all tests in the process, so they compare it with a value read
    // beforehand instead of with 0.
    static inline int alive = 0;
};

// The test framework builds a new fixture for each test, so each one starts with a new display, an
// empty reply map and the default radii.
class DisplayToolsTest : public DisplayTest
{
protected:
    CMapDisplay& Display() { return *host.display; }
    CRecordingHost host;
};

} // namespace

TEST_F(DisplayToolsTest, ConstructionMakesTheToolMembersInOrder)
{
    CMapDisplay& display = Display();
    const auto& strategies = display.GetPTSListManager().GetPTStrategies();
    std::vector<WORD> types;
    for (const auto& strategy : strategies)
        types.push_back(strategy->GetType());
    // Comparing whole vectors checks the order as well as the contents, so a strategy added,
    // dropped or moved fails here.
    EXPECT_EQ(types, (std::vector<WORD>{12, 2, 5, 7, 8, 9, 10, 11}));
    EXPECT_EQ(display.GetProximityRadius(), 8u);
    EXPECT_EQ(display.GetSnapRadius(), 10u);
    EXPECT_EQ(display.GetSnapMode(), snapOff);
    display.SetSnapMode(snapNearestNode);
    EXPECT_EQ(display.GetSnapMode(), snapOff); // no target type: the snap is not active
    auto* snap = dynamic_cast<CPTSMVSnap*>(display.GetPTStrategy(PTSType::Snap));
    ASSERT_NE(snap, nullptr);
    CSearchTargetLayers targets;
    auto entry = std::make_unique<CSearchTargetLayer>("Wells", nullptr);
    entry->AddTarget(0x07D00004);
    targets.Add(std::move(entry));
    snap->SetTargets(targets);
    // The mode was set before there were targets and is not set again. It was stored then and
    // merely reported as off; giving the snap a target makes it show.
    EXPECT_EQ(display.GetSnapMode(), snapNearestNode);
    display.SetSamplingRadius(7u);
    EXPECT_EQ(display.GetSamplingRadius(), 7u);
    auto* tip = dynamic_cast<CPTSMVMapTip*>(display.GetPTStrategy(PTSType::MapTip));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetParentWnd(), host.Window().GetWindow(GW_CHILD));
    // Needed beside the line above, because two null pointers would also compare equal.
    EXPECT_NE(tip->GetParentWnd(), nullptr);

    ASSERT_NE(display.GetTrackingObjects(), nullptr);
    EXPECT_EQ(display.GetTrackingObjects()->GetCount(), 3);
    for (CORVSprite* sprite : {display.GetSnapSprite(), display.GetTipSprite(), display.GetCursorSprite()})
        EXPECT_NE(display.GetTrackingObjects()->FindSprite(sprite), nullptr);
    // The sprites begin outside the client area. The snap sprite is -92 - (-100) = 8 pixels wide;
    // the other two are 100 wide and end at 0, and since a rectangle's right and bottom edges are
    // exclusive, not one pixel of them falls inside.
    EXPECT_EQ(CRect(display.GetSnapSprite()->GetRect()), CRect(-100, -100, -92, -92));
    EXPECT_EQ(CRect(display.GetCursorSprite()->GetRect()), CRect(-100, -100, 0, 0));
    EXPECT_EQ(CRect(display.GetTipSprite()->GetRect()), CRect(-100, -100, 0, 0));

    ASSERT_NE(display.GetSelectionList(), nullptr);
    EXPECT_TRUE(display.GetSelectionList()->IsEmpty());
    EXPECT_EQ(display.GetSelectionList()->GetSpareCount(), CPermanentEntitiesList::kInitialSpares);
    ASSERT_NE(display.GetHighlightList(), nullptr);
    ASSERT_NE(display.GetMoreHighlights(), nullptr);
    EXPECT_TRUE(display.GetMoreHighlights()->IsOwning());
    EXPECT_EQ(display.GetPickEntity(), nullptr);
    EXPECT_EQ(display.GetMoreHighlightEntity(), nullptr);
    EXPECT_EQ(display.GetResizeMode(), mpResizeModeNone);
    EXPECT_FALSE(display.IsFaultSelected());
    EXPECT_FALSE(display.IsAnySelected());
    // Four times -1 stands for no tracked line; the navigation key test below relies on the same
    // state after an erase.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(display.GetTrackLine()[i], -1);

    EXPECT_FALSE(display.IsMapTipsOn());
    CMapTipLayerStatus status;
    status.SetTipsOn(true);
    status.SetLayerOk("B", false);
    display.SetMapTipLayerStatusMap(&status);
    EXPECT_TRUE(display.IsMapTipsOn());
    EXPECT_FALSE(display.IsMapTipsCurrentOnly());
    // Layer A was never entered in the status, so a layer counts as allowed until it is switched
    // off by name, as B is.
    EXPECT_TRUE(display.IsMapTipsLayerOk("A"));
    EXPECT_FALSE(display.IsMapTipsLayerOk("B"));
    // The status is a local that ends with this test body, while the display lives on in the
    // fixture, so the display is detached from it first.
    display.SetMapTipLayerStatusMap(nullptr);
}

TEST_F(DisplayToolsTest, EveryMessageReachesTheHostWithItsParameters)
{
    CMapDisplay& display = Display();
    CDisplayTestDoc& layer = MakeLayer("A", {"points AW"});
    AddPoint(layer, "AW", 400000.0, 3300000.0);
    const CTCoordSys utm = Utm15();
    display.SetDisplaySystem(&utm);
    display.InsertLayer(&layer, nullptr);
    host.Pump();
    // Setting the system and inserting the layer cause messages of their own. They are delivered
    // by the pump and then dropped, so the counts below belong to the calls made here.
    host.received.clear();

    // 3526, the end of a tool mode.
    display.SendToolTerminated();
    EXPECT_EQ(host.Of(WM_MAP_TOOL_TERMINATED).size(), 1u);

    // 3528: two deferred refreshes before the next drawing post one message.
    display.RefreshAll(false);
    display.RefreshAll(false);
    host.Pump();
    EXPECT_EQ(host.Of(WM_MAP_DEFERRED_REFRESH).size(), 1u);

    // 3530: only a reply of 1 means active.
    host.replies[WM_MAP_IS_LAYER_ACTIVE] = 2;
    EXPECT_FALSE(display.IsLayerActive("A"));
    host.replies[WM_MAP_IS_LAYER_ACTIVE] = 1;
    EXPECT_TRUE(display.IsLayerActive("A"));
    EXPECT_EQ(host.Of(WM_MAP_IS_LAYER_ACTIVE).size(), 2u);

    // 3531 with the map window's device context when a deferral that skipped a drawing ends.
    {
        // The message goes out when the guard is destroyed, so the inner braces are essential: the
        // checks have to come after them. Without the SelectionDrawCalled inside the scope no
        // drawing would have been skipped.
        CMapWnd::CDeferSelectionRedraw guard(display.GetMapWnd());
        display.SelectionDrawCalled();
    }
    ASSERT_EQ(host.Of(WM_MAP_DRAW_SELECTION).size(), 1u);
    EXPECT_NE(host.Of(WM_MAP_DRAW_SELECTION)[0].lParam, 0);

    // 3532 from the map window's paint; 3559 from a zoom.
    host.received.clear();
    display.ZoomIn(tagDRECT{395000, 3302000, 399000, 3299000}, 0);
    host.Pump();
    EXPECT_EQ(host.Of(WM_MAP_EXTENTS_CHANGED).size(), 1u);
    // Sending the paint runs the window procedure at once, so no pump is needed. The check asks
    // for at least one scale request, since the pump above may have painted already.
    display.GetMapWnd()->SendMessage(WM_PAINT);
    EXPECT_FALSE(host.Of(WM_MAP_GET_PAINT_SCALE).empty());

    // 3534: the description travels in wParam; a non-zero reply cancels.
    CEntityDesc desc;
    host.replies[WM_MAP_ENTITY_CREATING] = 1;
    EXPECT_TRUE(display.SendEntityCreating(&desc));
    host.replies[WM_MAP_ENTITY_CREATING] = 0;
    EXPECT_FALSE(display.SendEntityCreating(nullptr));
    ASSERT_EQ(host.Of(WM_MAP_ENTITY_CREATING).size(), 2u);
    // The host gets the address of the caller's own object and not of a copy; the null description
    // of the second call arrives as 0.
    EXPECT_EQ(MapMessage::EntityDescOf(host.Of(WM_MAP_ENTITY_CREATING)[0].wParam), &desc);
    EXPECT_EQ(host.Of(WM_MAP_ENTITY_CREATING)[1].wParam, 0u);

    // 3535: a second text box while one is open opens nothing.
    display.TrackTextBox(0, CPoint(10, 10));
    EXPECT_TRUE(host.Of(WM_MAP_TEXT_BOX_OPEN).empty());
    // The call above had no open control and sent nothing. Here the test puts a control in place
    // itself, so the same call now takes the other branch and reports the open box.
    display.SetTextControl(std::make_unique<CMPTextControl>());
    // The display owns the control by now; this plain pointer serves to show that the second call
    // did not replace it.
    CMPTextControl* open = display.GetTextControl();
    display.TrackTextBox(0, CPoint(10, 10));
    EXPECT_EQ(host.Of(WM_MAP_TEXT_BOX_OPEN).size(), 1u);
    EXPECT_EQ(display.GetTextControl(), open);

    // 3564, 3565 (both forms), 3567.
    display.SendSelectionEmptied();
    display.SendSelectionChanged(1, 1);
    CEntities added(TRUE);
    CEntity* well = new CEntity;
    added.AddTail(well);
    display.AddEntitiesToSelection(&added, false);
    EXPECT_TRUE(display.IsAnySelected());
    display.SendNodesSelected();
    EXPECT_EQ(host.Of(WM_MAP_SELECTION_EMPTIED).size(), 1u);
    // The two notices come from different senders and are checked in order: the direct call gives
    // (1, 1), and adding a list of one entity to the selection gives (1, 0).
    const std::vector<Received> changed = host.Of(WM_MAP_SELECTION_CHANGED);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].wParam, 1u);
    EXPECT_EQ(changed[0].lParam, 1);
    EXPECT_EQ(changed[1].wParam, 1u);
    EXPECT_EQ(changed[1].lParam, 0);
    EXPECT_EQ(host.Of(WM_MAP_NODES_SELECTED).size(), 1u);

    // 3568, 3569 (wParam 0x1000), 3570 (its reply), 3571, 3577, 3579.
    CEntities two;
    CEntity first, second;
    two.AddTail(&first);
    two.AddTail(&second);
    display.SendEntitiesChanged(two);
    display.SendDeleteEntities(two);
    host.replies[WM_MAP_ADD_ENTITY] = 0;
    EXPECT_FALSE(display.SendAddEntity(first, 0));
    host.replies[WM_MAP_ADD_ENTITY] = 1;
    EXPECT_TRUE(display.SendAddEntity(first, MapMessage::kFromNodeCommand));
    // Three points against two entities: with different counts, a mix-up of the two lists in the
    // message would show.
    CTXYZPts joined;
    joined.Add(1, 2);
    joined.Add(3, 4);
    joined.Add(5, 6);
    display.SendEntitiesJoined(joined, two);
    display.SendContourEdited(first);
    display.SendOpenDataAttributes();
    ASSERT_EQ(host.Of(WM_MAP_ENTITIES_CHANGED).size(), 1u);
    EXPECT_EQ(host.Of(WM_MAP_ENTITIES_CHANGED)[0].count, 2);
    ASSERT_EQ(host.Of(WM_MAP_DELETE_ENTITIES).size(), 1u);
    EXPECT_EQ(host.Of(WM_MAP_DELETE_ENTITIES)[0].wParam, 0x1000u);
    EXPECT_EQ(host.Of(WM_MAP_DELETE_ENTITIES)[0].count, 2);
    // The flag given to SendAddEntity arrives unchanged in wParam, first 0 and then
    // kFromNodeCommand as 0x1000. The host's reply decides only the return value; both messages
    // were sent.
    const std::vector<Received> adds = host.Of(WM_MAP_ADD_ENTITY);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].wParam, 0u);
    EXPECT_EQ(adds[1].wParam, 0x1000u);
    EXPECT_EQ(adds[0].typeKey, first.GetTypeKey());
    ASSERT_EQ(host.Of(WM_MAP_ENTITIES_JOINED).size(), 1u);
    EXPECT_EQ(host.Of(WM_MAP_ENTITIES_JOINED)[0].count, 3);
    EXPECT_EQ(host.Of(WM_MAP_ENTITIES_JOINED)[0].count2, 2);
    EXPECT_EQ(host.Of(WM_MAP_CONTOUR_EDITED).size(), 1u);
    EXPECT_EQ(host.Of(WM_MAP_OPEN_DATA_ATTRIBUTES).size(), 1u);
    // The two entities were declared after the list and so are destroyed before it. Emptying the
    // list keeps it from holding pointers to dead objects when its own destructor runs.
    two.RemoveAll();

    // 3594: the host takes the command.
    const int aliveBefore = CCountedCommand::alive;
    display.SendCommandExecuted(std::make_unique<CCountedCommand>());
    ASSERT_EQ(host.commands.size(), 1u);
    // Exactly one more alive means the command was neither copied nor deleted on its way through
    // the message; clearing the host's vector then brings the count back.
    EXPECT_EQ(CCountedCommand::alive, aliveBefore + 1);
    host.commands.clear();
    EXPECT_EQ(CCountedCommand::alive, aliveBefore);

    // 3608 and 3609 (lParam 1), 3654 (wParam 1).
    CTExtents digitized;
    // The arguments run top, bottom, right, left, so the width that the handler records is 40 - 30
    // = 10.
    digitized.setExtents(20.0, 10.0, 40.0, 30.0);
    display.SendExpandMapExtents(digitized);
    display.SendDigitizedExtents(digitized);
    display.SendRoundShapeAdded();
    ASSERT_EQ(host.Of(WM_MAP_EXPAND_MAP_EXTENTS).size(), 1u);
    EXPECT_EQ(host.Of(WM_MAP_EXPAND_MAP_EXTENTS)[0].value, 10.0);
    ASSERT_EQ(host.Of(WM_MAP_DIGITIZED_EXTENTS).size(), 1u);
    EXPECT_EQ(host.Of(WM_MAP_DIGITIZED_EXTENTS)[0].lParam, 1);
    ASSERT_EQ(host.Of(WM_MAP_ROUND_SHAPE_ADDED).size(), 1u);
    EXPECT_EQ(host.Of(WM_MAP_ROUND_SHAPE_ADDED)[0].wParam, 1u);

    // 3738 (only 1 means yes) and 3739 (any non-zero).
    host.replies[WM_MAP_QUERY_CHECKOUT_ENABLED] = 2;
    EXPECT_FALSE(display.QueryCheckOutEnabled());
    host.replies[WM_MAP_QUERY_CHECKOUT_ENABLED] = 1;
    EXPECT_TRUE(display.QueryCheckOutEnabled());
    host.replies[WM_MAP_QUERY_LAYER_CHECKED_OUT] = 5;
    EXPECT_TRUE(display.QueryLayerCheckedOut());

    // The standard commands: "clear" and the host's add-well command to the host, the popup
    // notice to the application's main window.
    display.DeleteSelected();
    display.SendAddWellCommand();
    const std::vector<Received> commands = host.Of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].wParam, 0xE120u);
    EXPECT_EQ(commands[1].wParam, 38138u);
    // The main window is state of the whole process. It is changed for this one call and put back,
    // or later tests would find a window that ended with this fixture.
    CWnd* oldMain = AfxSetMainWnd(&host.Window());
    display.SendInitMenuPopup(reinterpret_cast<HMENU>(0x1234));
    AfxSetMainWnd(oldMain);
    ASSERT_EQ(host.Of(WM_INITMENUPOPUP).size(), 1u);
    EXPECT_EQ(host.Of(WM_INITMENUPOPUP)[0].wParam, 0x1234u);
}

TEST_F(DisplayToolsTest, WithoutAHostWindowNothingIsSentAndRepliesAreZero)
{
    CMapDisplay lonely;
    EXPECT_EQ(lonely.GetWnd(), nullptr);
    // With no window to ask, the reply is 0, and each caller reads it in its own way: the creation
    // is not cancelled, the check-out is not enabled and the entity is not added.
    EXPECT_EQ(lonely.SendToHost(WM_MAP_ENTITY_CREATING), 0);
    EXPECT_FALSE(lonely.SendEntityCreating(nullptr));
    EXPECT_FALSE(lonely.QueryCheckOutEnabled());
    CEntity entity;
    EXPECT_FALSE(lonely.SendAddEntity(entity, 0));
    const int aliveBefore = CCountedCommand::alive;
    lonely.SendCommandExecuted(std::make_unique<CCountedCommand>());
    EXPECT_EQ(CCountedCommand::alive, aliveBefore); // deleted, not lost
}

TEST_F(DisplayToolsTest, PaintHidesTheCursorSpriteAndNavigationKeysEraseTheTrackLine)
{
    CMapDisplay& display = Display();
    CMapWnd& map = *display.GetMapWnd();
    POINT at{60, 60};
    display.MoveCursorSpriteTo(&at);
    EXPECT_FALSE(display.GetCursorSprite()->IsHidden());
    map.SendMessage(WM_PAINT);
    EXPECT_TRUE(display.GetCursorSprite()->IsHidden());

    display.TrackLine(true, CXYZPt(0.2, 0.2), CXYZPt(0.8, 0.8));
    // One changed coordinate is enough to show that a line is tracked, while the erase below has
    // to reset all four.
    EXPECT_NE(display.GetTrackLine()[0], -1);
    map.SendMessage(WM_KEYDOWN, 65 /* A: not a navigation key */);
    EXPECT_NE(display.GetTrackLine()[0], -1);
    map.SendMessage(WM_KEYDOWN, 37 /* left arrow */);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(display.GetTrackLine()[i], -1);
}

TEST_F(DisplayToolsTest, RadiiSetByDraggingACircleAreHalfItsSize)
{
    CMapDisplay& display = Display();
    CMapWnd& map = *display.GetMapWnd();
    // Older messages are taken out first, so the tracking calls find the drag's own messages at
    // the head of the queue.
    host.Pump();
    const auto drag = [&](int fromX, int toX) {
        // The press is sent and handled at once, but the move and the release are posted. They are
        // still waiting when the radius call runs, and that call takes them from the queue itself,
        // so drag has to come before it, with no pump between.
        map.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fromX, 100));
        map.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(toX, 100));
        map.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(toX, 100));
    };
    drag(100, 130); // a circle of radius 30 pixels, 60 across
    display.SetInteractiveSnapRadius();
    EXPECT_EQ(display.GetSnapRadius(), 30u);

    // The drag is horizontal, so the radius is simply the difference in x: 124 - 100 = 24.
    drag(100, 124);
    display.SetSamplingRadius();
    EXPECT_EQ(display.GetSamplingRadius(), 24u);

    // A click without a drag leaves both as they were.
    drag(100, 100);
    display.SetSamplingRadius();
    EXPECT_EQ(display.GetSamplingRadius(), 24u);
    drag(100, 100);
    display.SetInteractiveSnapRadius();
    EXPECT_EQ(display.GetSnapRadius(), 30u);
}

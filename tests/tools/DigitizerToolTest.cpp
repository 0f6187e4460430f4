// The digitizer: tablet points through the host's queue, the tablet button and modes, tablet
// clicks, the area of interest, and the map and project extents it offers to grow.
#include "tools/MVDigitTool.h"

#include "ToolsHost.h"
#include "display/MapMessages.h"
#include "platform/win/Menu.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/penwick/MapPenwickerface.h"
#include "tools/PointToolStrategies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Drives the digitizer tool in two ways: some tests call OnDigitizedPoint with map coordinates,
// others make tablet events that pass through the host's message queue and Route into the tool.
// The fixture supplies the grid, pencil, project and registered tablet; the project is global
// state, set by SetProject and cleared at the end. A test that uses the queue must call Route
// before pumping and PumpWaitingMessages before it looks at the outcome. Results are read from the
// host, which records created objects, questions and messages. These two texts are looked up among
// the questions.
constexpr const char* kMapQuestion =
    "Expand the map extents to include digitized objects that fall outside of the current map extents?";
constexpr const char* kProjectQuestion =
    "Expand the project extents to include digitized objects that fall outside of the current project extents?";

// The order is top, bottom, right, left: (150, 0, 500, 0) spans y from 0 to 150 and x from 0 to
// 500.
CTExtents Extents(const CTCoordSys& system, double top, double bottom, double right, double left)
{
    CTExtents extents;
    extents.initCoordSystem(system);
    extents.setExtents(top, bottom, right, left);
    return extents;
}

/// A snap strategy of radius 10 that never snaps, active or not.
class CIdleSnap : public CPTSMVSnap
{
public:
    // Takes part as a strategy without ever moving a point, so the nodes stay where the tests put
    // them.
    explicit CIdleSnap(CMapDisplay* display) : CPTSMVSnap(display) { SetRadius(10); }
    bool GetActive() const override { return active; }
    void CalcCurrentPointStatus(DWORD) override { SetStatus(0); }

    bool active = false;
};

/// A project in British National Grid (map, display and database alike) whose extents cover
/// (0, 0) to (200, 200), with an area of interest "North" over (0, 0) to (500, 150). The
/// tablet, registered on the grid at half a map unit per tablet unit, posts to the host.
class DigitizerToolTest : public ::testing::Test
{
protected:
    DigitizerToolTest()
    {
        grid.initFromEPSG(27700);
        host.Display().SetDisplaySystem(&grid);
        // The map reaches 300 while the project ends at 200. A node at x = 250 is therefore
        // outside the project alone, and one at x = 400 outside both.
        host.Display().SetFixedFullExtent(300, 0, 300, 0);
        host.SetPencil(MakeEntityTypeKey(20, 100), mpLine);
        SetProject("Global");
        // The first three numbers give X as offset, x factor and y factor, the last three give Y.
        // Tablet (100, 200) becomes map (50, 100).
        const double half[6] = {0, 0.5, 0, 0, 0, 0.5};
        // Here 0 means success, whereas ConnectDigitizer returns 1 for it.
        EXPECT_EQ(tablet.SetRegistration(grid, half), 0);
        tablet.SetHostWnd(host.Window().m_hWnd);
    }
    ~DigitizerToolTest() override
    {
        // A handler set by Route refers to a tool that is gone by now, so it is dropped before
        // anything else can deliver a message to it.
        host.onMessage = nullptr;
        DiscardThreadMessages();
        // The project outlives the fixture and would otherwise carry over into the next test.
        COVProjectInfo::ClearProject();
    }
    /// The host hands the tablet's messages to tool: points to GetDigitizedPoint, cursor moves
    /// to OnMoveDigitizeCursor, noting each result.
    void Route(CMVDigitTool& tool)
    {
        // The tool is held by reference: it must live as long as messages are pumped, or the
        // handler must be reset first.
        host.onMessage = [this, &tool](const ToolMessage& m) {
            if (m.message != CMapPenwickerface::GetDigitizerMessage())
                return;
            // This is not a coordinate but the key under which the tablet keeps the point; the
            // tool fetches the point with it.
            const UINT parameter = static_cast<UINT>(m.lParam);
            results.push_back(m.wParam == CMapPenwickerface::kPointEvent ? tool.GetDigitizedPoint(parameter)
                                                                          : tool.OnMoveDigitizeCursor(parameter));
        };
    }
    /// The pixels of the stroke's nodes.
    std::vector<CPoint> NodePixels(const CMVDigitTool& tool)
    {
        std::vector<CPoint> pixels;
        for (int i = 0; i < tool.GetPoints().GetSize(); ++i)
            pixels.push_back(host.Pixel(tool.GetPoints().GetAt(i).x, tool.GetPoints().GetAt(i).y));
        return pixels;
    }

    // "North" is defined whatever the argument; areaOfInterest merely names the area in force. A
    // tool already made can keep what it read before, so tests set the project first or connect
    // again.
    void SetProject(const char* areaOfInterest)
    {
        COVProjectSettings settings;
        settings.path = "/nowhere";
        settings.displayCoordSys = grid;
        settings.databaseCoordSys = grid;
        settings.extents = Extents(grid, 200, 0, 200, 0);
        settings.areasOfInterest["North"] = Extents(grid, 150, 0, 500, 0);
        settings.areaOfInterest = areaOfInterest;
        COVProjectInfo::SetProject(settings);
    }
    // Connects after the test has chosen its project and registration. A failure is noted but the
    // tool is still returned.
    std::unique_ptr<CMVDigitTool> Connected()
    {
        auto tool = std::make_unique<CMVDigitTool>(&host.Display());
        EXPECT_EQ(tool->ConnectDigitizer(&tablet, grid), 1);
        return tool;
    }
    /// A stroke of tablet clicks, ended open.
    static void Stroke(CMVDigitTool& tool, std::initializer_list<std::pair<double, double>> nodes)
    {
        for (const auto& [x, y] : nodes)
            tool.OnDigitizedPoint(x, y);
        tool.OnFinishDigitizeObject();
    }
    // Asks the project itself and not the tool's GetProjectExtents, so a test can tell growth the
    // tool has in mind from growth that has taken place.
    static double ProjectRight()
    {
        double top = 0, bottom = 0, right = 0, left = 0;
        COVProjectInfo::ExtentsJr(COVProjectInfo::kDatabaseSystem).getExtents(top, bottom, right, left);
        return right;
    }

    ToolsHost host;
    CTCoordSys grid;
    CMapPenwickerface tablet;
    // One entry for each tablet event that reached the tool, in order of arrival: 1 when it was
    // handled, 0 when not.
    std::vector<int> results;
};

} // namespace

TEST_F(DigitizerToolTest, ATabletPointWithoutTheButtonIsAClick)
{
    auto tool = Connected();
    EXPECT_EQ(tool->GetDrawToolMode(), 41);
    // No button state comes with the point, so press and release both happen within this call: one
    // node is laid and the button is up afterwards.
    tool->OnDigitizedPoint(50, 60);
    EXPECT_EQ(tool->GetPoints().GetSize(), 1);
    EXPECT_FALSE(tool->GetMouseDown());
    EXPECT_DOUBLE_EQ(tool->GetPoints().GetAt(0).x, 50.0);
    EXPECT_DOUBLE_EQ(tool->GetPoints().GetAt(0).y, 60.0);

    // A point description: each click makes a well, which the host selects; the tool then
    // offers it to the project database.
    host.SetPencil(MakeEntityTypeKey(2000, 200), mpLine);
    // Made after the pencil changed and without a tablet: OnDigitizedPoint works with none
    // connected.
    CMVDigitTool pointTool(&host.Display());
    const CEntityDesc wellDesc(MakeEntityTypeKey(2000, 200), "Well", "", mpPoint);
    CEntity well(wellDesc, nullptr, nullptr);
    // Takes the host's part of selecting the new well while the tool is still handling the click;
    // without a selected well there would be nothing to offer.
    host.Display().onCreated = [&](const Creation&) {
        CEntities list;
        list.AddTail(&well);
        host.Display().AddEntitiesToSelection(&list, false);
    };
    pointTool.OnDigitizedPoint(70, 80);
    ASSERT_EQ(host.Display().created.size(), 1u);
    EXPECT_EQ(host.Display().created[0].kind, "point");
    ASSERT_EQ(host.Count(WM_COMMAND), 1u);
    EXPECT_EQ(host.messages.back().wParam, 38138u);

    // Finishing with no node quits the tool.
    CMVDigitTool idle(&host.Display());
    EXPECT_EQ(idle.OnFinishDigitizeObject(), 1);
    EXPECT_EQ(host.Count(WM_MAP_TOOL_TERMINATED), 1u);
    // The callback refers to locals of this test and must not outlive them.
    host.Display().onCreated = nullptr;
}

TEST_F(DigitizerToolTest, GlobalInAnyCaseMeansNoAreaCheck)
{
    for (const char* name : {"GLOBAL", "global", "Global", ""}) {
        SCOPED_TRACE(name);
        SetProject(name);
        // The host is shared by the passes, so the record is emptied to let the count of 1 stand
        // for this pass.
        host.Display().created.clear();
        auto tool = Connected();
        // y = 170 and 180 lie above the area's top of 150 but below the project's 200, so nothing
        // but the area could refuse the stroke.
        Stroke(*tool, {{100, 170}, {120, 180}}); // north of the area "North"
        EXPECT_EQ(host.Display().created.size(), 1u);
    }
    SetProject("North");
    host.Display().created.clear();
    auto tool = Connected();
    Stroke(*tool, {{100, 170}, {120, 180}});
    EXPECT_TRUE(host.Display().created.empty());
    // The count covers the whole test, so it also shows that the passes before drew no such
    // message.
    EXPECT_EQ(host.ui.CountContaining("the layer should be part of the \"Global\" AOI."), 1u);
}

TEST_F(DigitizerToolTest, AStrokeRefusedByTheAreaAsksNothingAndGrowsNothing)
{
    SetProject("North");
    auto tool = Connected();
    const CTExtents map = tool->GetMapExtents();
    const CTExtents project = tool->GetProjectExtents();
    // The first node lies outside the map and the project but inside the area; the second
    // outside the area.
    host.ui.Answer(IDYES).Answer(IDYES);
    Stroke(*tool, {{400, 50}, {50, 250}});
    // Two yes answers were waiting, yet the refusal is the single text shown: the area is checked
    // before either question about growing is asked.
    ASSERT_EQ(host.ui.Texts().size(), 1u);
    EXPECT_EQ(host.ui.Texts()[0].rfind("The digitized object extends beyond the active AOI extents", 0), 0u);
    EXPECT_TRUE(host.Display().created.empty());
    EXPECT_FALSE(tool->DrawInProgress());
    EXPECT_TRUE(tool->GetMapExtents() == map);
    EXPECT_TRUE(tool->GetProjectExtents() == project);
    EXPECT_EQ(host.Count(WM_MAP_EXPAND_MAP_EXTENTS), 0u);
    // The project would grow when the tool goes, so its extents are read after that.
    tool.reset();
    EXPECT_DOUBLE_EQ(ProjectRight(), 200.0);
}

TEST_F(DigitizerToolTest, TheMapQuestionComesOncePerStrokeUntilAgreed)
{
    SetProject("Global");
    COVProjectSettings settings = COVProjectInfo::GetSettings();
    // A project reaching 1000 holds the strokes below, which leaves the map's 300 as the one limit
    // they cross.
    settings.extents = Extents(grid, 1000, 0, 1000, 0);
    COVProjectInfo::SetProject(settings);
    auto tool = Connected();

    host.ui.Answer(IDNO);
    // Both nodes are outside the map but one question comes. A no keeps the map as it is and does
    // not cost the stroke.
    Stroke(*tool, {{400, 50}, {450, 60}});
    EXPECT_EQ(host.ui.CountContaining(kMapQuestion), 1u);
    EXPECT_EQ(host.Count(WM_MAP_EXPAND_MAP_EXTENTS), 0u);
    EXPECT_EQ(host.Display().created.size(), 1u);

    host.ui.Answer(IDYES);
    Stroke(*tool, {{400, 50}, {450, 60}});
    // The counts add up over the test: one question from the refused stroke and one from this.
    EXPECT_EQ(host.ui.CountContaining(kMapQuestion), 2u);
    EXPECT_EQ(host.Count(WM_MAP_EXPAND_MAP_EXTENTS), 1u);
    EXPECT_EQ(host.Count(WM_MAP_DIGITIZED_EXTENTS), 1u);
    EXPECT_TRUE(tool->GetMapExtents().isWithin(450, 60));

    // Beyond the map again, which the last stroke took to 450. After the yes the tool grows it
    // without asking, so the messages rise to two and the questions do not.
    Stroke(*tool, {{500, 50}, {550, 60}});
    EXPECT_EQ(host.ui.CountContaining(kMapQuestion), 2u);
    EXPECT_EQ(host.Count(WM_MAP_EXPAND_MAP_EXTENTS), 2u);
    EXPECT_EQ(host.ui.CountContaining(kProjectQuestion), 0u);
}

TEST_F(DigitizerToolTest, TheProjectGrowsOnlyWhenTheToolGoesAfterAYes)
{
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        SetProject("Global");
        auto tool = Connected();
        // One answer for each stroke, should the tool ask both times. The strokes stay inside the
        // map's 300, so the map question uses up neither.
        host.ui.Answer(answer).Answer(answer);
        Stroke(*tool, {{250, 50}, {260, 60}});
        Stroke(*tool, {{270, 50}, {280, 60}});
        // Still 200 even after a yes: the answer is remembered, not carried out yet.
        EXPECT_DOUBLE_EQ(ProjectRight(), 200.0);
        tool.reset();
        // 280 is the right end of the second stroke, so the growth takes in both strokes and not
        // just the first.
        EXPECT_DOUBLE_EQ(ProjectRight(), answer == IDYES ? 280.0 : 200.0);
    }
}

TEST_F(DigitizerToolTest, MenuOffersTheTabletModesAndTheWellCommands)
{
    CMVDigitTool tool(&host.Display());
    // Has to exist before the menu opens, since it collects the entries of menus shown while it
    // lives.
    ScopedMenuCapture capture;
    tool.OnContextMenu(&host.Window(), nullptr, CPoint(5, 5), CPoint(5, 5));
    ASSERT_EQ(capture.menus.size(), 1u);
    using Items = std::vector<std::string>;
    const Items& menu = capture.menus[0];
    const auto end = std::find(menu.begin(), menu.end(), "End [grayed]");
    ASSERT_NE(end, menu.end());
    // Compared as one run, so that the order and the separators count too. End and Close are
    // grayed because no stroke has been started.
    EXPECT_EQ(Items(end, end + 11),
              (Items{"End [grayed]", "Close [grayed]", "Quit Digitize Tool", "-", "Point Mode", "Stream Mode",
                     "Sampling Options...", "-", "Node Spacing Options...", "-", "Deselect All"}));
    // Nothing selected: only the new-well command, before "Select Layers...".
    const auto layers = std::find(menu.begin(), menu.end(), "Select Layers...");
    ASSERT_NE(layers, menu.end());
    EXPECT_EQ(Items(layers - 2, layers + 1), (Items{"Add New Well to Database...", "-", "Select Layers..."}));
    EXPECT_EQ(std::find(menu.begin(), menu.end(), "Add Selected Well to Database..."), menu.end());
}

TEST_F(DigitizerToolTest, TabletPointsReachTheToolInMapUnitsThroughTheHostsQueue)
{
    // A registration turned a quarter, with an offset: X = 100 - y / 2, Y = 50 + x / 2.
    const double turned[6] = {100, 0, -0.5, 50, 0.5, 0};
    ASSERT_EQ(tablet.SetRegistration(grid, turned), 0);
    auto tool = Connected();
    Route(*tool);
    // (40, 60) gives X = 100 - 30 = 70 and Y = 50 + 20 = 70; (100, 20) gives X = 100 - 10 = 90 and
    // Y = 50 + 50 = 100.
    ASSERT_TRUE(tablet.TabletClick(40, 60));
    ASSERT_TRUE(tablet.TabletClick(100, 20));
    PumpWaitingMessages();
    // Four results from two clicks: a click reaches the tool as two events, press and release,
    // though it lays one node.
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1}));
    ASSERT_EQ(tool->GetPoints().GetSize(), 2);
    EXPECT_DOUBLE_EQ(tool->GetPoints().GetAt(0).x, 70.0);
    EXPECT_DOUBLE_EQ(tool->GetPoints().GetAt(0).y, 70.0);
    EXPECT_DOUBLE_EQ(tool->GetPoints().GetAt(1).x, 90.0);
    EXPECT_DOUBLE_EQ(tool->GetPoints().GetAt(1).y, 100.0);
    EXPECT_FALSE(tool->GetMouseDown());
    tool->OnFinishDigitizeObject();
    ASSERT_EQ(host.Display().created.size(), 1u);
    EXPECT_EQ(host.Display().created[0].points.GetSize(), 2);

    // A parameter the tablet has no point for is reported by the point reader and passed over
    // silently by the cursor's.
    EXPECT_EQ(tool->GetDigitizedPoint(999), 0);
    EXPECT_EQ(host.ui.CountContaining("Error retrieving coordinate from digitizer."), 1u);
    EXPECT_EQ(tool->OnMoveDigitizeCursor(999), 0);
    // Still the one text from the point reader, so the cursor's failure added none.
    EXPECT_EQ(host.ui.Texts().size(), 1u);
    EXPECT_TRUE(tool->GetPoints().IsEmpty());
}

TEST_F(DigitizerToolTest, AnUnregisteredTabletCannotBeConnectedToTheMap)
{
    CMapPenwickerface unregistered; // reports tablet units, which no transformation joins to the grid
    CMVDigitTool tool(&host.Display());
    EXPECT_EQ(tool.ConnectDigitizer(&unregistered, grid), 0);
    ASSERT_EQ(host.ui.Texts().size(), 1u);
    EXPECT_EQ(host.ui.Texts()[0].rfind("Error setting up coordinate tranformation for digitizer to map:\n", 0), 0u);
    EXPECT_EQ(tool.GetDigitizer(), &unregistered); // kept, and told of resets
    tool.OnDigitizedPoint(10, 10);
    tool.OnFinishDigitizeObject();
    EXPECT_EQ(unregistered.GetResetCount(), 1);
    // Returns 0 like the failed connection, but this time the tablet is let go.
    EXPECT_EQ(tool.ConnectDigitizer(nullptr, grid), 0);
    EXPECT_EQ(tool.GetDigitizer(), nullptr);
}

TEST_F(DigitizerToolTest, DragsWithTheButtonHeldLayNodesAtTheSpacingInEitherMode)
{
    host.Display().SetSamplingRadius(5);
    // While the button is held the tablet's mode makes no difference, so both passes expect the
    // same nodes.
    for (const bool pointMode : {true, false}) {
        SCOPED_TRACE(pointMode ? "point mode" : "stream mode");
        tablet.SetPointMode(pointMode);
        auto tool = Connected();
        Route(*tool);
        // Tablet units are half map units: the drag of the mouse's pencil test.
        tablet.TabletPoint(20, 20, true);
        // In map units the drag starts at 10 and goes to 12, 20, 30 and 31, released at 33. With a
        // spacing of 5, the points at 12 and 31 are too near the node before them and are skipped;
        // the release at 33 is laid although it is just 3 from 30.
        for (double x : {24, 40, 60, 62})
            tablet.TabletMove(x, 20);
        PumpWaitingMessages();
        EXPECT_TRUE(tool->GetMouseDown());
        EXPECT_EQ(tablet.IsButtonPressed(), 1);
        // Mouse moves wait while the tablet's button is held: a move without the mouse
        // button would otherwise end the press.
        tool->OnMouseMove(0, CPoint(200, 200), CPoint(200, 200));
        EXPECT_TRUE(tool->GetMouseDown());
        tablet.TabletPoint(66, 20, false);
        PumpWaitingMessages();
        EXPECT_FALSE(tool->GetMouseDown());
        // Used for its y alone, the row of map y = 10.
        const CPoint row = host.Pixel(0, 10);
        EXPECT_EQ(NodePixels(*tool), (std::vector<CPoint>{CPoint(10, row.y), CPoint(20, row.y), CPoint(30, row.y),
                                                          CPoint(33, row.y)}));
        // The tool dies at the end of this pass while the host stays.
        host.onMessage = nullptr;
    }
}

TEST_F(DigitizerToolTest, TheTabletCursorMovesTheScreenCursorOnlyOverTheMap)
{
    auto tool = Connected();
    Route(*tool);
    CWnd* control = host.Display().GetOcxWnd();
    ASSERT_NE(control, nullptr);
    ::SetCursorPos(-1, -1);
    tablet.TabletMove(100, 200); // map (50, 100)
    PumpWaitingMessages();
    // Pixel counts from the control's corner and GetCursorPos from the screen's, so the point is
    // converted before the two are compared.
    POINT expected = host.Pixel(50, 100);
    control->ClientToScreen(&expected);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    EXPECT_EQ(CPoint(cursor), CPoint(expected));

    tablet.TabletMove(800, 200); // map (400, 100): beyond the control's right edge
    PumpWaitingMessages();
    ::GetCursorPos(&cursor);
    // The cursor stays where the earlier move left it instead of stopping at the edge.
    EXPECT_EQ(CPoint(cursor), CPoint(expected));
    EXPECT_EQ(results, (std::vector<int>{1, 0}));
    EXPECT_TRUE(tool->GetPoints().IsEmpty());
}

TEST_F(DigitizerToolTest, APressOnTheFirstNodeClosesTheStrokeAndItsReleaseStartsNothing)
{
    host.SetPencil(MakeEntityTypeKey(20, 100), mpPolygon);
    host.Display().GetPTSListManager().AddStrategy(std::make_unique<CIdleSnap>(&host.Display()));
    auto tool = Connected();
    Route(*tool);
    // The last click is map (12, 11), about 2.2 units from the first node at (10, 10). That is
    // near enough to close the polygon, and it adds no node: three points are created.
    for (const auto& [x, y] : {std::pair{20.0, 20.0}, {200.0, 20.0}, {200.0, 200.0}, {24.0, 22.0}})
        tablet.TabletClick(x, y);
    PumpWaitingMessages();
    ASSERT_EQ(host.Display().created.size(), 1u);
    EXPECT_EQ(host.Display().created[0].kind, "polygon");
    EXPECT_EQ(host.Display().created[0].close, 1);
    EXPECT_EQ(host.Display().created[0].points.GetSize(), 3);
    // The release of the closing click arrives when the stroke is already done; it must not begin
    // a new one.
    EXPECT_FALSE(tool->DrawInProgress());
    EXPECT_TRUE(host.ui.Texts().empty());
    // The tool has fetched the points of all the events, that late release included; none is left
    // waiting in the tablet.
    EXPECT_EQ(tablet.GetPendingCount(), 0);
}

TEST_F(DigitizerToolTest, TheTabletHearsOfEachResetAndOfQuitting)
{
    auto tool = Connected();
    EXPECT_EQ(tablet.GetResetCount(), 0);
    Stroke(*tool, {{10, 10}, {20, 20}}); // ends with a reset
    EXPECT_EQ(tablet.GetResetCount(), 1);
    SetProject("North");
    // Connects again under the new area. This is no reset: the count goes from 1 to 2 by the
    // refused stroke alone.
    EXPECT_EQ(tool->ConnectDigitizer(&tablet, grid), 1);
    Stroke(*tool, {{10, 10}, {20, 200}}); // refused by the area, and reset
    EXPECT_EQ(tablet.GetResetCount(), 2);
    EXPECT_EQ(tablet.GetQuitCount(), 0);

    // Leaves a stroke open, so that Escape has something to ask about before it quits.
    tool->OnDigitizedPoint(30, 30);
    host.ui.Answer(IDNO); // do not keep the stroke
    tool->OnKeyDown(VK_ESCAPE, 1, 0);
    EXPECT_EQ(tablet.GetQuitCount(), 1);
    EXPECT_EQ(host.Count(WM_MAP_TOOL_TERMINATED), 1u);
    tool->TerminateMode(0, CPoint(0, 0)); // ending a stroke is no quitting
    EXPECT_EQ(tablet.GetQuitCount(), 1);

    // A tool without a tablet tells nobody.
    CMVDigitTool alone(&host.Display());
    alone.OnDigitizedPoint(10, 10);
    alone.TerminateMode(2, CPoint(0, 0));
    EXPECT_EQ(tablet.GetQuitCount(), 1);
}

TEST_F(DigitizerToolTest, MenuChecksTheTabletsModeAndTheCursorFollowsIt)
{
    // The list owns the strategy; this pointer just lets the cases switch it on and off, and the
    // cast holds because a CIdleSnap was put in.
    auto* snap = static_cast<CIdleSnap*>(
        host.Display().GetPTSListManager().AddStrategy(std::make_unique<CIdleSnap>(&host.Display())));
    struct Case
    {
        bool tablet;
        bool pointMode;
        bool snapping;
        const char* point;
        const char* stream;
        int cursor;
    };
    // Mode and snapping together choose the cursor, one for each of the four pairs. The last case
    // has no tablet: neither mode is checked, and the cursor is another one, although pointMode
    // and snapping are both true.
    const Case cases[] = {
        {true, true, false, "Point Mode [checked]", "Stream Mode", 10001},
        {true, false, false, "Point Mode", "Stream Mode [checked]", 10002},
        {true, true, true, "Point Mode [checked]", "Stream Mode", 10003},
        {true, false, true, "Point Mode", "Stream Mode [checked]", 10004},
        {false, true, true, "Point Mode", "Stream Mode", 10071},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        // The mode belongs to the tablet and not to the tool, so a tool made afterwards finds it
        // there.
        tablet.SetPointMode(c.pointMode);
        snap->active = c.snapping;
        CMVDigitTool tool(&host.Display());
        if (c.tablet) {
            ASSERT_EQ(tool.ConnectDigitizer(&tablet, grid), 1);
        }
        ScopedMenuCapture capture;
        tool.OnContextMenu(&host.Window(), nullptr, CPoint(5, 5), CPoint(5, 5));
        ASSERT_EQ(capture.menus.size(), 1u);
        const std::vector<std::string>& menu = capture.menus[0];
        const auto quit = std::find(menu.begin(), menu.end(), "Quit Digitize Tool");
        // The modes follow a separator, so they are read at quit[2] and quit[3], which must lie
        // within the menu.
        ASSERT_LT(quit + 3, menu.end());
        EXPECT_EQ(quit[2], c.point);
        EXPECT_EQ(quit[3], c.stream);
        // The cursor is chosen in this call, so GetCursorId is asked after it.
        tool.OnSetCursor(&host.Window(), 1, 0, CPoint(5, 5));
        EXPECT_EQ(tool.GetCursorId(), c.cursor);
    }
}

// The digitizer: tablet clicks, the area of interest, and the map and project extents it
// offers to grow.
#include "tools/MVDigitTool.h"

#include "ToolsHost.h"
#include "display/MapMessages.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/kestrane/OVProjectInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char* kMapQuestion =
    "Expand the map extents to include digitized objects that fall outside of the current map extents?";
constexpr const char* kProjectQuestion =
    "Expand the project extents to include digitized objects that fall outside of the current project extents?";

CTExtents Extents(const CTCoordSys& system, double top, double bottom, double right, double left)
{
    CTExtents extents;
    extents.initCoordSystem(system);
    extents.setExtents(top, bottom, right, left);
    return extents;
}

/// A project in British National Grid (map, display and database alike) whose extents cover
/// (0, 0) to (200, 200), with an area of interest "North" over (0, 0) to (500, 150).
class DigitizerToolTest : public ::testing::Test
{
protected:
    DigitizerToolTest()
    {
        grid.initFromEPSG(27700);
        host.Display().SetDisplaySystem(&grid);
        host.Display().SetFixedFullExtent(300, 0, 300, 0);
        host.SetPencil(MakeEntityTypeKey(20, 100), mpLine);
        SetProject("Global");
    }
    ~DigitizerToolTest() override { COVProjectInfo::ClearProject(); }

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
    std::unique_ptr<CMVDigitTool> Connected()
    {
        auto tool = std::make_unique<CMVDigitTool>(&host.Display());
        EXPECT_EQ(tool->ConnectMap(grid), 1);
        return tool;
    }
    /// A stroke of tablet clicks, ended open.
    static void Stroke(CMVDigitTool& tool, std::initializer_list<std::pair<double, double>> nodes)
    {
        for (const auto& [x, y] : nodes)
            tool.OnDigitizedPoint(x, y);
        tool.OnFinishDigitizeObject();
    }
    static double ProjectRight()
    {
        double top = 0, bottom = 0, right = 0, left = 0;
        COVProjectInfo::ExtentsJr(COVProjectInfo::kDatabaseSystem).getExtents(top, bottom, right, left);
        return right;
    }

    ToolsHost host;
    CTCoordSys grid;
};

} // namespace

TEST_F(DigitizerToolTest, ATabletPointWithoutTheButtonIsAClick)
{
    auto tool = Connected();
    EXPECT_EQ(tool->GetDrawToolMode(), 41);
    tool->OnDigitizedPoint(50, 60);
    EXPECT_EQ(tool->GetPoints().GetSize(), 1);
    EXPECT_FALSE(tool->GetMouseDown());
    EXPECT_DOUBLE_EQ(tool->GetPoints().GetAt(0).x, 50.0);
    EXPECT_DOUBLE_EQ(tool->GetPoints().GetAt(0).y, 60.0);

    // A point description: each click makes a well, which the host selects; the tool then
    // offers it to the project database.
    host.SetPencil(MakeEntityTypeKey(2000, 200), mpLine);
    CMVDigitTool pointTool(&host.Display());
    const CEntityDesc wellDesc(MakeEntityTypeKey(2000, 200), "Well", "", mpPoint);
    CEntity well(wellDesc, nullptr, nullptr);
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
    host.Display().onCreated = nullptr;
}

TEST_F(DigitizerToolTest, GlobalInAnyCaseMeansNoAreaCheck)
{
    for (const char* name : {"GLOBAL", "global", "Global", ""}) {
        SCOPED_TRACE(name);
        SetProject(name);
        host.Display().created.clear();
        auto tool = Connected();
        Stroke(*tool, {{100, 170}, {120, 180}}); // north of the area "North"
        EXPECT_EQ(host.Display().created.size(), 1u);
    }
    SetProject("North");
    host.Display().created.clear();
    auto tool = Connected();
    Stroke(*tool, {{100, 170}, {120, 180}});
    EXPECT_TRUE(host.Display().created.empty());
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
    ASSERT_EQ(host.ui.Texts().size(), 1u);
    EXPECT_EQ(host.ui.Texts()[0].rfind("The digitized object extends beyond the active AOI extents", 0), 0u);
    EXPECT_TRUE(host.Display().created.empty());
    EXPECT_FALSE(tool->DrawInProgress());
    EXPECT_TRUE(tool->GetMapExtents() == map);
    EXPECT_TRUE(tool->GetProjectExtents() == project);
    EXPECT_EQ(host.Count(WM_MAP_EXPAND_MAP_EXTENTS), 0u);
    tool.reset();
    EXPECT_DOUBLE_EQ(ProjectRight(), 200.0);
}

TEST_F(DigitizerToolTest, TheMapQuestionComesOncePerStrokeUntilAgreed)
{
    SetProject("Global");
    COVProjectSettings settings = COVProjectInfo::GetSettings();
    settings.extents = Extents(grid, 1000, 0, 1000, 0);
    COVProjectInfo::SetProject(settings);
    auto tool = Connected();

    host.ui.Answer(IDNO);
    Stroke(*tool, {{400, 50}, {450, 60}});
    EXPECT_EQ(host.ui.CountContaining(kMapQuestion), 1u);
    EXPECT_EQ(host.Count(WM_MAP_EXPAND_MAP_EXTENTS), 0u);
    EXPECT_EQ(host.Display().created.size(), 1u);

    host.ui.Answer(IDYES);
    Stroke(*tool, {{400, 50}, {450, 60}});
    EXPECT_EQ(host.ui.CountContaining(kMapQuestion), 2u);
    EXPECT_EQ(host.Count(WM_MAP_EXPAND_MAP_EXTENTS), 1u);
    EXPECT_EQ(host.Count(WM_MAP_DIGITIZED_EXTENTS), 1u);
    EXPECT_TRUE(tool->GetMapExtents().isWithin(450, 60));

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
        host.ui.Answer(answer).Answer(answer);
        Stroke(*tool, {{250, 50}, {260, 60}});
        Stroke(*tool, {{270, 50}, {280, 60}});
        EXPECT_DOUBLE_EQ(ProjectRight(), 200.0);
        tool.reset();
        EXPECT_DOUBLE_EQ(ProjectRight(), answer == IDYES ? 280.0 : 200.0);
    }
}

TEST_F(DigitizerToolTest, MenuOffersTheTabletModesAndTheWellCommands)
{
    CMVDigitTool tool(&host.Display());
    ScopedMenuCapture capture;
    tool.OnContextMenu(&host.Window(), nullptr, CPoint(5, 5), CPoint(5, 5));
    ASSERT_EQ(capture.menus.size(), 1u);
    using Items = std::vector<std::string>;
    const Items& menu = capture.menus[0];
    const auto end = std::find(menu.begin(), menu.end(), "End [grayed]");
    ASSERT_NE(end, menu.end());
    EXPECT_EQ(Items(end, end + 11),
              (Items{"End [grayed]", "Close [grayed]", "Quit Digitize Tool", "-", "Point Mode", "Stream Mode",
                     "Sampling Options...", "-", "Node Spacing Options...", "-", "Deselect All"}));
    // Nothing selected: only the new-well command, before "Select Layers...".
    const auto layers = std::find(menu.begin(), menu.end(), "Select Layers...");
    ASSERT_NE(layers, menu.end());
    EXPECT_EQ(Items(layers - 2, layers + 1), (Items{"Add New Well to Database...", "-", "Select Layers..."}));
    EXPECT_EQ(std::find(menu.begin(), menu.end(), "Add Selected Well to Database..."), menu.end());
}

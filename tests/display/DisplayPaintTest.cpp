/*
 * Draws two layers, or one small layer, through a display in a real host window and checks what
 * the drawing left behind: the order of events in DrawLog, the visible flags of the control's
 * layers, the draw errors, and PNG pictures of the window. RefreshAll(true) has drawn by the time
 * it returns, so its results can be read at once, while RefreshAll(false) posts a message that
 * arrives with Pump. DrawLog is shared and keeps growing, so a test clears it just before the
 * drawing it wants to read. The last test checks the world-to-device mapping without a window.
 */
#include "DisplayHost.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PictureCompare.h"
#include "renderers/QuickTrans.h"
#include "platform/mapobjects/MoDrivers.h"
#include "renderers/DrainageEllipseFactory.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/EntityDesc.h"
#include "support/Golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class DisplayPaintTest : public DisplayTest
{
protected:
    // The queue is emptied at the end, so that paints and refreshes still waiting from the set-up
    // are not delivered in the middle of a test.
    DisplayPaintTest()
    {
        MakeLayersAB();
        CMapDisplay& display = host.MakeDisplay();
        const CTCoordSys utm = Utm15();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(a, nullptr);
        display.InsertLayer(b, nullptr);
        host.Pump();
    }

    // The draw log with the self-drawing sheets named by their layer only.
    static CallLog Log()
    {
        CallLog log;
        for (const std::string& entry : DrawLog()) {
            // Group names carry a type prefix, so "render 10-104-A self" becomes "render A". A
            // render entry without "A self" counts as B's, which holds for these two layers alone.
            if (entry.rfind("render ", 0) == 0)
                log.push_back(entry.find("A self") != std::string::npos ? "render A" : "render B");
            else
                log.push_back(entry);
        }
        return log;
    }

    bool LayerVisible(const char* group, CLyrDoc& layer)
    {
        IDispatch* mapLayer = host.Display().FindLayerOfSheet(SheetOf(layer, group));
        // A sheet without a layer in the control counts as not visible. FALSE keeps the temporary
        // wrapper from releasing the control's layer when it goes.
        return mapLayer && CMoMapLayer(mapLayer, FALSE).GetVisible();
    }

    std::string WindowPicture(const char* name)
    {
        // The result is the file's bytes, so comparing two pictures is an exact comparison. A
        // failed save marks the test as failed but does not stop it.
        const std::string file = temp / name;
        EXPECT_TRUE(::SaveWindowPng(host.Display().GetMapWnd()->GetSafeHwnd(), file.c_str()));
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Destroyed before the base fixture's layers, so the display can still unregister from them.
    CDisplayHost host;
};

TEST_F(DisplayPaintTest, SelfDrawingSheetsAreDrawnAtTheirPlaceInTheOrder)
{
    DrawLog().clear();
    // The control draws from the highest index down to 0, bottom layer first, so the log reads in
    // the reverse of the display order.
    host.Display().RefreshAll(true);
    // Control: AW 0, AF 1, BW 2, BF 3, null 4. B's sheet lies below BF: the null layer draws
    // it; A's lies between AF and BW: drawn right after BW, before AF.
    EXPECT_EQ(Log(), (CallLog{"before 4", "render B", "before 3", "before 2", "render A", "before 1", "before 0",
                              "tracking"}));
}

TEST_F(DisplayPaintTest, APaintCutShortEndsItsCleanUpAndKeepsTheFailureInTheDrawErrors)
{
    auto* sheet = dynamic_cast<CRecordingSelfSheet*>(SheetOf(*b, "B self"));
    ASSERT_NE(sheet, nullptr);
    // The sheet records itself before it throws, which is why "render B" is still in the log of
    // the failed drawing.
    sheet->fail = true;
    DrawLog().clear();
    host.Display().RefreshAll(true);
    EXPECT_EQ(Log(), (CallLog{"before 4", "render B"})) << "the rest of the paint is skipped";
    const std::vector<std::string>& errors = host.Display().GetMapWnd()->DrawErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The map drawing stopped: the sheet could not draw");

    sheet->fail = false;
    DrawLog().clear();
    // The errors belong to the latest drawing: one that runs through to the tracking layer leaves
    // the list empty.
    host.Display().RefreshAll(true);
    EXPECT_EQ(DrawLog().back(), "tracking");
    EXPECT_TRUE(host.Display().GetMapWnd()->DrawErrors().empty());
}

TEST_F(DisplayPaintTest, GroupHiddenByScaleIsNotDrawnAndSelfDrawingSheetsCanBeHidden)
{
    ASSERT_TRUE(SheetOf(*b, "BF")->GetEntityDesc()->SetMaxVisibleParms(1000.0, mpScaleRatio));
    host.Display().RefreshAll(true);
    EXPECT_FALSE(LayerVisible("BF", *b)) << "1:1000 at most, the view is far smaller";
    EXPECT_TRUE(LayerVisible("BW", *b));
    // Makes sure that the 1:1000 limit really is exceeded in this view; otherwise the checks above
    // would prove nothing.
    EXPECT_GT(host.Display().GetCurrentScale(), 1000.0);

    // The layer's own conditions count too.
    ASSERT_TRUE(a->SetMaxVisibleCondition(mpVisLayer, mpScaleRatio, 1000.0));
    DrawLog().clear();
    host.Display().RefreshAll(true);
    EXPECT_FALSE(LayerVisible("AW", *a));
    EXPECT_EQ(std::count(DrawLog().begin(), DrawLog().end(), "render 10-104-A self"), 0);
    // One render entry remains, B's: the condition on layer a hides its self-drawing sheet as well
    // as its map layers.
    EXPECT_EQ(std::count_if(DrawLog().begin(), DrawLog().end(), [](const std::string& e) { return e.rfind("render", 0) == 0; }), 1);

    // A self-drawing sheet hidden by index stays hidden until the next rebuild.
    ASSERT_TRUE(a->SetMaxVisibleCondition(mpVisLayer, mpScaleRatio, 1e12));
    // This index counts the display's sheets, self-drawing ones included, and is not the index of
    // the control's layers.
    const short bSelf = host.Display().GetSheetDisplayArray().Find(SheetOf(*b, "B self"));
    ASSERT_GE(bSelf, 0);
    host.Display().SetVisible(bSelf, false);
    DrawLog().clear();
    host.Display().RefreshAll(true);
    // BF still has its 1:1000 limit, yet "before 3" is logged: the event comes for a hidden layer
    // too.
    EXPECT_EQ(Log(), (CallLog{"before 4", "before 3", "before 2", "render A", "before 1", "before 0", "tracking"}));
    host.Display().RefreshMOLayers();
    // The three result flags may be null when the caller does not need them.
    host.Display().UpdateMOLayers(nullptr, nullptr, nullptr);
    DrawLog().clear();
    host.Display().RefreshAll(true);
    EXPECT_EQ(Log().at(1), "render B");
}

TEST_F(DisplayPaintTest, DeferredRefreshPostsOnceUntilTheNextDrawing)
{
    // If the host repainted on the message, that drawing would clear the posted flag before the
    // test could look at it.
    host.repaintOnDeferredRefresh = false;
    host.Clear();
    host.Display().RefreshAll(false);
    host.Display().RefreshAll(false);
    host.Pump();
    const std::vector<UINT> numbers = host.Numbers();
    // Two requests give one message: while the flag is set, a further request posts nothing.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), WM_MAP_DEFERRED_REFRESH), 1);
    EXPECT_TRUE(host.Display().IsRefreshPosted());

    host.Display().OnBeforeLayerDraw(-1, 0, &host.Scale());
    EXPECT_TRUE(host.Display().IsRefreshPosted()) << "a negative index does nothing";
    host.Display().RefreshAll(true); // the drawing clears the flag
    EXPECT_FALSE(host.Display().IsRefreshPosted());
    host.Clear();
    // With the flag cleared by the drawing, a new request posts again.
    host.Display().RefreshAll(false);
    host.Pump();
    EXPECT_EQ(host.Numbers(), std::vector<UINT>{WM_MAP_DEFERRED_REFRESH});
}

TEST_F(DisplayPaintTest, DrawnMapLayerClearsItsSheetsChangedFlag)
{
    CSheet* wells = SheetOf(*a, "AW");
    AddPoint(*a, "AW", 401000.0, 3301000.0);
    // Writing the point sets the flag, so the check after the drawing shows that the drawing
    // cleared it.
    EXPECT_TRUE(wells->IsChangedSinceDrawn());
    host.Display().RefreshAll(true);
    EXPECT_FALSE(wells->IsChangedSinceDrawn());
}

TEST_F(DisplayPaintTest, DisplayEllipsesAndTheirLegendAreDrawnInTheTrackingLayer)
{
    CDrainageEllipseFactory* ellipses = host.Display().GetVirtualDrainageEllipseFactory();
    ASSERT_NE(ellipses, nullptr);
    EXPECT_TRUE(ellipses->GetVirtualMode());
    EXPECT_FALSE(host.Display().GetLCDrainageEllipseFactory()->GetVirtualMode());
    host.Display().RefreshAll(true);
    // The reference picture, taken before an ellipse layer or legend is set.
    const std::string plain = WindowPicture("plain.png");

    CDrainageEllipseLayerDefinition definition;
    ellipses->AddEllipseLayer(definition);
    ellipses->SetShowLegend(true);
    ellipses->SetIsDrawing(true);
    host.trackingDraw = 0; // the legend is drawn all the same
    host.Display().RefreshAll(true);
    EXPECT_NE(WindowPicture("legend.png"), plain);

    // The legend stays switched on, but with drawing off the window must return to exactly the
    // same bytes as before.
    ellipses->SetIsDrawing(false);
    host.Display().RefreshAll(true);
    EXPECT_EQ(WindowPicture("off.png"), plain);

    host.Display().ResetVirtualDrainageEllipseFactory();
    // The factory is asked for again instead of using the pointer from before the reset.
    EXPECT_FALSE(host.Display().GetVirtualDrainageEllipseFactory()->GetVirtualMode());
}

} // namespace

namespace {

// A small layer of wells and faults drawn through a display, against the stored picture.
TEST_F(DisplayTest, GoldenPictureOfWellsAndFaultsThroughTheDisplay)
{
    CDisplayTestDoc& layer = MakeLayer("Field", {"points Wells", "lines Faults"});
    const std::vector<std::pair<double, double>> wells = {
        {401000, 3301000}, {404500, 3302500}, {407200, 3299000}, {402300, 3296500}, {409000, 3305000}};
    for (const auto& [x, y] : wells)
        AddPoint(layer, "Wells", x, y);
    AddLine(layer, "Faults", {{400000, 3295000}, {403000, 3299000}, {406000, 3300500}, {410000, 3306000}});
    AddLine(layer, "Faults", {{405000, 3295500}, {408500, 3298000}});

    // The window size must be that of the stored picture. The host is local, so it goes before the
    // layer, which the fixture owns.
    CDisplayHost host(320, 240);
    CMapDisplay& display = host.MakeDisplay();
    const CTCoordSys utm = Utm15();
    display.SetDisplaySystem(&utm);
    display.InsertLayer(&layer, nullptr);
    display.RefreshAll(true);

    const std::string actual = temp / "field-320x240.png";
    ASSERT_TRUE(::SaveWindowPng(display.GetMapWnd()->GetSafeHwnd(), actual.c_str()));
    const std::string golden = std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/display/golden/field-320x240.png";
    EXPECT_TRUE(MatchesGoldenFile(golden, actual, [](const std::string& expected, const std::string& made) {
        return PngFilesMatch(expected, made);
    }));
}

} // namespace

namespace {

TEST(CQuickTrans, RectanglesWithoutAreaAreNoMapping)
{
    CQuickTrans trans;
    EXPECT_FALSE(trans.IsValid());
    trans.SetWorldRect(0, 100, 0, 50);
    // World 100 by 50 goes to device 200 by 100, a factor of 2 both ways. Bottom is 100 and top 0
    // because device y grows downwards.
    trans.SetDeviceRect(0, 200, 100, 0);
    EXPECT_TRUE(trans.IsValid());
    // Left and right are both 5: a width of zero gives no factor to scale by, although the device
    // rectangle is still good.
    trans.SetWorldRect(5, 5, 0, 50);
    EXPECT_FALSE(trans.IsValid());
}

} // namespace

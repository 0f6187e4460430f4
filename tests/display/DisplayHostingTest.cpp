#include "DisplayHost.h"

#include "display/MapDisplayHost.h"
#include "platform/gdi/PictureCompare.h"
#include "renderers/DRect.h"
#include "renderers/DrawContext.h"
#include "renderers/QuickTrans.h"

#include <string>

namespace {

// A program draws a layer into a picture with the display's own host: the picture is the one
// the display's tests keep for that layer.
TEST_F(DisplayTest, DisplayHostDrawsALayerIntoAPicture)
{
    CDisplayTestDoc& layer = MakeLayer("Field", {"points Wells", "lines Faults"});
    const std::vector<std::pair<double, double>> wells = {
        {401000, 3301000}, {404500, 3302500}, {407200, 3299000}, {402300, 3296500}, {409000, 3305000}};
    for (const auto& [x, y] : wells)
        AddPoint(layer, "Wells", x, y);
    AddLine(layer, "Faults", {{400000, 3295000}, {403000, 3299000}, {406000, 3300500}, {410000, 3306000}});
    AddLine(layer, "Faults", {{405000, 3295500}, {408500, 3298000}});

    const CTCoordSys utm = Utm15();
    CMapDisplayHost host(320, 240);
    CMapDisplay& display = host.MakeDisplay(&utm);
    display.InsertLayer(&layer, nullptr);
    const std::string actual = temp / "hosted.png";
    ASSERT_TRUE(host.SavePicture(actual.c_str()));
    EXPECT_TRUE(PngFilesMatch(std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/display/golden/field-320x240.png", actual));
    display.RemoveLayer(&layer);

    host.DropDisplay();
    EXPECT_EQ(host.GetDisplay(), nullptr);
    EXPECT_FALSE(host.SavePicture(actual.c_str())) << "no display, no picture";
}

TEST_F(DisplayTest, ForwarderLetsGoOfTheMapWindowWhenItGoes)
{
    CDisplayHost host;
    CMapDisplay& display = host.MakeDisplay();
    CMapWnd* map = display.GetMapWnd();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->GetEventSink(), nullptr);
    {
        CMapDisplayEvents events(display, &host.Scale());
        events.Install();
        EXPECT_EQ(map->GetEventSink(), &events);
    }
    EXPECT_EQ(map->GetEventSink(), nullptr) << "a forwarder that is gone is not called";
}

class DrawContextTest : public DisplayTest
{
protected:
    DrawContextTest()
    {
        a = &MakeLayer("A", {"self"});
        CMapDisplay& display = host.MakeDisplay();
        const CTCoordSys utm = Utm15();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(a, nullptr);
        host.Pump();
        sheet = dynamic_cast<CRecordingSelfSheet*>(SheetOf(*a, "A self"));
    }
    CDisplayHost host;
    CRecordingSelfSheet* sheet = nullptr;
};

// The self-drawing sheets get the drawing's scale, and the output rectangles of a drawing into
// another device in place of the view's; both end with the drawing.
TEST_F(DrawContextTest, SheetsDrawWithTheDrawingsScaleAndOutputRectangles)
{
    ASSERT_NE(sheet, nullptr);
    CMapWnd& map = *host.Display().GetMapWnd();

    host.Display().RefreshAll(true);
    EXPECT_EQ(sheet->lastScale, &host.Scale());
    EXPECT_FALSE(sheet->lastHadOutputRects);
    const double viewWorld[4] = {sheet->lastWorld[0], sheet->lastWorld[1], sheet->lastWorld[2], sheet->lastWorld[3]};

    map.SetOutputRects(CDRect(390000.0, 410000.0, 3310000.0, 3290000.0), RECT{10, 20, 210, 170});
    EXPECT_TRUE(map.GetDrawing().HasOutputRects());
    host.Display().RefreshAll(true);
    EXPECT_TRUE(sheet->lastHadOutputRects);
    // World left, right, bottom, top; device left, right, bottom, top.
    EXPECT_DOUBLE_EQ(sheet->lastWorld[0], 390000.0);
    EXPECT_DOUBLE_EQ(sheet->lastWorld[1], 410000.0);
    EXPECT_DOUBLE_EQ(sheet->lastWorld[2], 3290000.0);
    EXPECT_DOUBLE_EQ(sheet->lastWorld[3], 3310000.0);
    EXPECT_DOUBLE_EQ(sheet->lastDevice[0], 10.0);
    EXPECT_DOUBLE_EQ(sheet->lastDevice[1], 210.0);
    EXPECT_DOUBLE_EQ(sheet->lastDevice[2], 170.0);
    EXPECT_DOUBLE_EQ(sheet->lastDevice[3], 20.0);

    // The drawing is over: its rectangles and scale are forgotten, the next one shows the view.
    EXPECT_FALSE(map.GetDrawing().HasOutputRects());
    EXPECT_EQ(map.GetDrawing().scale, nullptr);
    host.Display().RefreshAll(true);
    EXPECT_FALSE(sheet->lastHadOutputRects);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(sheet->lastWorld[i], viewWorld[i]) << i;
}

// The sheet's drawing given as its parts reaches the same drawing as a context.
TEST_F(DrawContextTest, PartsOfADrawingReachTheSheetAsOneContext)
{
    ASSERT_NE(sheet, nullptr);
    CQuickTrans trans;
    trans.SetWorldRect(0, 100, 0, 50);
    trans.SetDeviceRect(0, 200, 100, 0);
    ScopedSurface surface(200, 100);
    sheet->Render(surface.hdc(), &host.Display(), &trans, mpMeters);
    EXPECT_DOUBLE_EQ(sheet->lastWorld[1], 100.0);
    EXPECT_DOUBLE_EQ(sheet->lastDevice[1], 200.0);
    EXPECT_EQ(sheet->lastScale, nullptr);
    EXPECT_FALSE(sheet->lastHadOutputRects);
}

} // namespace

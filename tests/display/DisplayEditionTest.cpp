// The display's own pies and drainage ellipses are the current edition's: the earlier edition's
// display has no factories for them, computes no pies and keeps none after a reset.
#include "DisplayHost.h"

#include "frame/Edition.h"
#include "siblings/entivel/EntityDesc.h"
#include "tools/PointToolStrategies.h"

namespace {

class DisplayEditionTest : public DisplayTest
{
protected:
    // Node edit mode, proximity radius and hit regions aside, the only state this fixture adds is
    // the coordinate system and the host; declaring the host last destroys it, and the display
    // that was given the address of utm, first.
    CTCoordSys utm = Utm15();
    CDisplayHost host;
};

TEST_F(DisplayEditionTest, PieAndEllipseFactoriesAreTheCurrentEditionsOnly)
{
    CMapDisplay& display = host.MakeDisplay();
    // Each check compares presence with this flag, so one test body serves both editions. Round
    // one looks at a freshly made display; the resets that end it set up round two.
    const bool current = !Edition::IsEarlier();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "made" : "reset");
        EXPECT_EQ(display.GetPieFactory() != nullptr, current);
        EXPECT_EQ(display.GetLCDrainageEllipseFactory() != nullptr, current);
        EXPECT_EQ(display.GetVirtualDrainageEllipseFactory() != nullptr, current);
        display.ResetPieFactory();
        display.ResetLCDrainageEllipseFactory();
        display.ResetVirtualDrainageEllipseFactory();
    }
    // Both rounds have ended with resets, so a pie list found now has to come from this update.
    display.SetDisplaySystem(&utm);
    display.UpdatePies();
    EXPECT_EQ(display.GetPieList() != nullptr, current);
}

} // namespace

namespace {

class HitRegionTest : public DisplayTest
{
protected:
    HitRegionTest()
    {
        layer = &MakeLayer("A", {"lines AL"});
        AddLine(*layer, "AL", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layer, nullptr);
        host.Pump();
        // Read last, because the map length of one pixel depends on the extent on show once the
        // layer is in and messages have run.
        s = display.PixelToMapLength(1);
    }
    // The mode is static, so it would outlive the display and reach later tests. Resetting it here
    // also covers an early return from an ASSERT.
    ~HitRegionTest() override { CMapDisplay::NodeEditMode(0); }

    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CDisplayTestDoc* layer = nullptr;
    double s = 0.0;
    // Midpoint of the line AL, halfway between 390000 and 410000 and between 3290000 and 3310000.
    const double x0 = 400000.0, y0 = 3300000.0;
};

} // namespace

// The earlier edition builds an entity's hit region as it paints it: the outline widened to the
// proximity radius. The current edition hit-tests by the nearest search and builds none.
TEST_F(HitRegionTest, SelectedPolylineAtProximityFiveHoldsTwoPixelsOffNotTen)
{
    CMapDisplay& display = host.Display();
    // The radius is set on the selection strategy and read back through the display, which ties
    // the probes below to 5 pixels.
    dynamic_cast<CPTSRadius*>(display.GetPTStrategy(PTSType::SelEntity))->SetRadius(5);
    ASSERT_EQ(display.GetProximityRadius(), 5u);
    CEntityDesc desc(MakeEntityTypeKey(10, 2), "t", "t", mpLine);
    CEntities list(TRUE);
    auto* line = new CEntity(desc, nullptr, nullptr);
    // Offsets are in pixels and s turns them into map units. The first segment is level, so above
    // or below its middle the vertical offset is the distance to the line.
    for (auto [x, y] : {std::pair{-40.0, 0.0}, {0.0, 0.0}, {40.0, 20.0}})
        line->AddNode(x0 + x * s, y0 + y * s, 0.0);
    list.AddTail(line);
    display.AddEntitiesToSelection(&list, false);
    CEntity* drawn = display.GetSelectedEntities()->GetAt(0);
    ASSERT_NE(drawn, nullptr);

    const bool earlier = Edition::IsEarlier();
    struct Painter
    {
        const char* name;
        int nodeMode;
    } const painters[] = {{"entities", 0}, {"nodes", 1}};
    for (const Painter& p : painters) {
        SCOPED_TRACE(p.name);
        CMapDisplay::NodeEditMode(p.nodeMode);
        // Without the purge, the second pass could find the region left by the first and pass
        // without building its own.
        drawn->PurgeRegions();
        ASSERT_EQ(display.DrawSelection(), 1);
        long px = 0, py = 0;
        // Halfway along the level segment, 20 pixels from the bend, so the rising segment is
        // farther off than any probe's distance from the level one.
        display.MapToPixel(x0 - 20 * s, y0, px, py);
        const struct
        {
            int dy;
            bool inside;
        } probes[] = {{0, earlier}, {2, earlier}, {-2, earlier}, {10, false}, {-10, false}};
        // With a radius of 5, offsets 0 and 2 fall inside and 10 falls outside, on either side of
        // the line. The current edition expects false throughout.
        for (const auto& probe : probes)
            EXPECT_EQ(drawn->IsInRegion(px, py + probe.dy), probe.inside) << probe.dy << " pixels off";
    }
}

// Hit regions that the display builds for entities while it draws them, probed by points, and
// the control's layer collection with the 3D group names of its layers.
#include "DisplayHost.h"

#include "platform/gdi/Gdi.h"
#include "siblings/entivel/Entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// An image context for the region builders (they only draw a path on it).
class ImageDC
{
public:
    ImageDC() : m_hdc(CreateImageSurfaceDC(200, 200)) { m_dc.Attach(m_hdc); }
    ~ImageDC()
    {
        // The wrapper must let go first: a CDC deletes the handle it still holds when it is
        // destroyed, and DeleteDC would then get it a second time.
        m_dc.Detach();
        DeleteDC(m_hdc);
    }
    // A copy would delete the same handle again.
    ImageDC(const ImageDC&) = delete;
    ImageDC& operator=(const ImageDC&) = delete;
    CDC* operator->() { return &m_dc; }
    CDC* get() { return &m_dc; }

private:
    HDC m_hdc;
    CDC m_dc;
};

TEST(CMapDisplayRegions, AClosedOutlineHoldsItsInsideAnOpenOneOnlyItsWidenedLine)
{
    ImageDC dc;
    const std::vector<POINT> closed{{20, 20}, {120, 20}, {120, 120}, {20, 120}, {20, 20}};
    CRgn region;
    region.CreateRectRgn(0, 0, 0, 0);
    // The outline counts as closed because its first and last points are equal. Width 6 reaches 3
    // pixels to each side, so x = 17 is still in and x = 10 is not.
    EXPECT_NE(CMapDisplay::CreateExpandedRegion(dc.get(), closed.data(), 5, 6, &region), 0);
    EXPECT_TRUE(region.PtInRegion(70, 70)) << "inside";
    EXPECT_TRUE(region.PtInRegion(20, 70)) << "on the outline";
    EXPECT_TRUE(region.PtInRegion(17, 70)) << "within half the width outside";
    EXPECT_FALSE(region.PtInRegion(10, 70));

    std::vector<POINT> open = closed;
    // The line now ends at (20, 30), 10 pixels short of its start.
    open.back() = {20, 30};
    // The same region is passed again and its old content is replaced, or (70, 70) would still be
    // inside.
    EXPECT_NE(CMapDisplay::CreateExpandedRegion(dc.get(), open.data(), 5, 6, &region), 0);
    EXPECT_FALSE(region.PtInRegion(70, 70)) << "an open outline has no inside";
    EXPECT_TRUE(region.PtInRegion(120, 70));
    EXPECT_TRUE(region.PtInRegion(20, 29)) << "the last point stays";
}

TEST(CMapDisplayRegions, ThinningDropsNearPointsButKeepsTheLast)
{
    ImageDC dc;
    // Width 30: points nearer than 10 pixels to the last kept one are dropped. The detour
    // through (55, 40) is 8 pixels from (50, 46): dropped, so the region does not reach it.
    const std::vector<POINT> points{{10, 50}, {50, 46}, {55, 40}, {90, 50}, {95, 50}};
    CRgn region;
    ASSERT_NE(CMapDisplay::CreateExpandedRegion(dc.get(), points.data(), 5, 30, &region), 0);
    EXPECT_TRUE(region.PtInRegion(100, 50)) << "the last point stays even when near";
    // The point is about 14 pixels from (55, 40), within the half width of 15, so it would be
    // covered had the detour been kept. The line from (50, 46) to (90, 50) passes about 20 pixels
    // away.
    EXPECT_FALSE(region.PtInRegion(57, 26)) << "the dropped detour widens nothing";

    // Widths 0 to 2 drop nothing.
    CRgn thin;
    ASSERT_NE(CMapDisplay::CreateExpandedRegion(dc.get(), points.data(), 5, 2, &thin), 0);
    // At width 2 the band reaches 1 pixel, just enough from (55, 40), so the detour must have been
    // kept.
    EXPECT_TRUE(thin.PtInRegion(55, 41));
}

TEST(CMapDisplayRegions, ACircleIsItsDiscAtAnyWidth)
{
    for (unsigned int width : {0u, 5u, 50u}) {
        CRgn region;
        // No device context is needed for a circle. Its radius of 20 is not widened: at width 50 a
        // widened disc would take in x = 123, which is 23 pixels from the centre.
        EXPECT_EQ(CMapDisplay::CreateCircleExpandedRegion(nullptr, POINT{100, 100}, 20, &region, width), 1);
        EXPECT_TRUE(region.PtInRegion(100, 100));
        EXPECT_TRUE(region.PtInRegion(118, 100));
        EXPECT_FALSE(region.PtInRegion(123, 100)) << "width " << width;
    }
}

TEST(CMapDisplayRegions, AFailedBuildLeavesAnEmptyRegion)
{
    // A device context that cannot hold a path.
    CDC none;
    const std::vector<POINT> points{{10, 10}, {50, 10}};
    CRgn region;
    // The region starts out holding both probed points, so the checks below show that a failed
    // build empties it but keeps a valid handle.
    region.CreateRectRgn(0, 0, 100, 100);
    EXPECT_EQ(CMapDisplay::CreateExpandedRegion(&none, points.data(), 2, 5, &region), 0);
    ASSERT_NE(region.GetSafeHandle(), nullptr);
    EXPECT_FALSE(region.PtInRegion(30, 10));
    EXPECT_FALSE(region.PtInRegion(50, 50));
}

TEST(CMapDisplayRegions, AnEntityKeepsItsRegionUntilPurged)
{
    ImageDC dc;
    CEntity entity;
    EXPECT_FALSE(entity.IsInRegion(30, 10));
    const std::vector<POINT> points{{10, 10}, {50, 10}};
    // The builder fills the entity's own region in place through the pointer.
    ASSERT_NE(CMapDisplay::CreateExpandedRegion(dc.get(), points.data(), 2, 5, entity.GetRegion()), 0);
    EXPECT_TRUE(entity.IsInRegion(30, 11));
    CEntity copy(entity);
    EXPECT_FALSE(copy.IsInRegion(30, 11)) << "a copy starts without a region";
    entity.PurgeRegions();
    EXPECT_FALSE(entity.IsInRegion(30, 11));
}

class DisplayLayerCollection : public DisplayTest
{
protected:
    DisplayLayerCollection()
    {
        MakeLayersAB();
        host.MakeDisplay();
    }
    CDisplayHost host;
};

TEST_F(DisplayLayerCollection, CountsTheControlsLayersAndNamesTheirGroups)
{
    CMapDisplay& display = host.Display();
    // With layer a alone the control holds AW, AF and the display's null layer. The null layer,
    // last in the list, answers with the name "10-104-Drainage".
    display.InsertLayer(a, nullptr);
    CMoLayers layers = display.GetLayers();
    std::vector<std::string> names;
    for (short i = 0; i < layers.GetCount(); ++i)
        names.push_back(display.GetSheetNameFor3DSystem(layers.Item(i)).GetString());
    EXPECT_EQ(names, (std::vector<std::string>{"11-1-AW", "11-2-AF", "10-104-Drainage"})) << "top first";
    // A null layer pointer gives an empty name.
    EXPECT_TRUE(display.GetSheetNameFor3DSystem(nullptr).IsEmpty());
}

} // namespace

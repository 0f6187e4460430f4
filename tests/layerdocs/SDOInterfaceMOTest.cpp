// The layer's drawing-object store: map points into pixels of the map window.
#include "layerdocs/SDOInterfaceMO.h"

#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A map window showing x 100..300 and y 0..50 (top edge 50) in a client of 400 by 100 pixels.
class FakeMapWnd : public CWnd, public CMapPixelCache
{
public:
    double mapWidth = 200.0;
    bool GetMapPixelCache(double& left, double& top, double& width, double& height, int& pixelWidth,
                          int& pixelHeight) override
    {
        left = 100.0;
        top = 50.0;
        width = mapWidth;
        height = 50.0;
        pixelWidth = 400;
        pixelHeight = 100;
        return true;
    }
};

TEST(CSDOInterfaceMO, MapsPointsIntoTheWindowRoundingHalfAwayFromZero)
{
    struct Case
    {
        SDOPt point;
        LONG x, y;
    };
    const std::vector<Case> cases = {
        {{100.0, 50.0}, 0, 0},
        {{300.0, 0.0}, 400, 100},
        {{100.25, 49.75}, 1, 1},   // 0.5 pixels each: away from zero
        {{99.75, 50.25}, -1, -1},  // -0.5 pixels each: away from zero
        {{100.2, 50.0}, 0, 0},
    };
    CSDOInterfaceMO store;
    FakeMapWnd window;
    store.m_pWnd = &window;
    for (const Case& c : cases) {
        POINT pixel{-99, -99};
        ASSERT_TRUE(store.MapToPixel(c.point, &pixel));
        EXPECT_EQ(pixel.x, c.x) << c.point.x;
        EXPECT_EQ(pixel.y, c.y) << c.point.y;
    }
}

TEST(CSDOInterfaceMO, RefusesWithoutAWindowOrForAZeroSizedMap)
{
    CSDOInterfaceMO store;
    POINT pixel{-99, -99};
    EXPECT_FALSE(store.MapToPixel(SDOPt{1, 1}, &pixel));
    FakeMapWnd window;
    window.mapWidth = 0.0;
    store.m_pWnd = &window;
    EXPECT_FALSE(store.MapToPixel(SDOPt{1, 1}, &pixel));
    EXPECT_EQ(pixel.x, -99);
    CWnd plain;
    store.m_pWnd = &plain;
    EXPECT_FALSE(store.MapToPixel(SDOPt{1, 1}, &pixel));
}

} // namespace

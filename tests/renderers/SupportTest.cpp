// The pieces drainage ellipses draw and place with: the quick transform, offsets in a
// coordinate system and the turned ellipse outline.
#include "renderers/QuickTrans.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/trelloc/RotatedEllipse.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CQuickTrans, MapsWorldBottomToTheDeviceBottom)
{
    CQuickTrans trans;
    trans.SetWorldRect(1000, 2000, 500, 1000);
    trans.SetDeviceRect(0, 400, 300, 0);
    double x, y;
    trans.WorldToDevice(1000, 500, x, y);
    EXPECT_DOUBLE_EQ(x, 0);
    EXPECT_DOUBLE_EQ(y, 300);
    trans.WorldToDevice(1500, 750, x, y);
    EXPECT_DOUBLE_EQ(x, 200);
    EXPECT_DOUBLE_EQ(y, 150);
    trans.SetDeviceRect(-0.5, 399.9, 299.7, 0.2);
    RECT r{};
    trans.GetDeviceIntRect(&r);
    EXPECT_EQ(r.left, 0); // truncated toward zero
    EXPECT_EQ(r.right, 399);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 299);
    trans.GetWorldIntRect(&r);
    EXPECT_EQ(r.top, 1000);
    EXPECT_EQ(r.bottom, 500);
    trans.GetDeviceIntRect(nullptr);
}

TEST(CTCoordSys, OffsetMovesByLengthsInAnyUnit)
{
    CTCoordSys utm;
    ASSERT_EQ(utm.initFromEPSG(26911), 0);
    double x = 0, y = 0;
    EXPECT_EQ(utm.offset(6000, 3000, 100, -50, CTLengthUnit(mpFeet), x, y), 0);
    EXPECT_NEAR(x, 3000 - 50 * 0.3048, 1e-9);
    EXPECT_NEAR(y, 6000 + 100 * 0.3048, 1e-9);

    CTCoordSys geographic;
    ASSERT_EQ(geographic.initFromEPSG(4326), 0);
    EXPECT_EQ(geographic.offset(60.0, -110.0, 1000, 1000, CTLengthUnit(mpMeters), x, y), 0);
    const double degree = 6378137.0 * M_PI / 180.0; // metres per degree on the sphere
    EXPECT_NEAR(y, 60.0 + 1000 / degree, 1e-9);
    EXPECT_NEAR(x, -110.0 + 1000 / (degree * 0.5), 1e-9); // cos 60 = 0.5

    CTCoordSys none;
    EXPECT_NE(none.offset(1, 2, 3, 4, CTLengthUnit(mpMeters), x, y), 0);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
}

TEST(CreateRotatedEllipse, ClosedOutlineTurnedAboutTheCentre)
{
    const RECT box{0, 0, 40, 80};
    POINT points[13];
    EXPECT_EQ(CreateRotatedEllipse(0, box, points, 12, POINT{20, 40}), 0);
    ASSERT_EQ(CreateRotatedEllipse(0, box, points, 13, POINT{20, 40}), 13);
    EXPECT_EQ(points[0].x, 40);
    EXPECT_EQ(points[0].y, 40);
    EXPECT_EQ(points[3].y, 0); // top of the box
    EXPECT_EQ(points[12].x, points[0].x);
    EXPECT_EQ(points[12].y, points[0].y);
    // A quarter turn counter-clockwise on the screen: the right end goes to the top.
    ASSERT_EQ(CreateRotatedEllipse(90, box, points, 13, POINT{20, 40}), 13);
    EXPECT_EQ(points[0].x, 20);
    EXPECT_EQ(points[0].y, 20);
}

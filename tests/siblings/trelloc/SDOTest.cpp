/*
 * Tests the geometry and the archive records of drawing objects: circles, ellipses, rectangles,
 * lines, polygons and text. The geometry tests set up a shape whose answer can be worked out by
 * hand and compare boxes, handles, nearest points and arrowheads with it. RoundTrip stores an
 * object and loads it into a new one of the same type, so that equality covers what Serialize
 * writes and reads. The last test turns screen points about a centre.
 */
#include "siblings/trelloc/SDO.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The single point is the centre; width and height are full lengths, and the rotation is in
// degrees.
CSDOEllipse MakeEllipse(double x, double y, double width, double height, int rotation)
{
    CSDOEllipse ellipse;
    ellipse.AddPoint(x, y);
    ellipse.SetWidth(width);
    ellipse.SetHeight(height);
    ellipse.SetRotation(rotation);
    return ellipse;
}

std::unique_ptr<CSDO> RoundTrip(const CSDO& object)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // Serialize both stores and loads, so it is not const; storing is what happens here.
        const_cast<CSDO&>(object).Serialize(ar);
    }
    file.SeekToBegin();
    // The type is taken from the object itself, so the reader has to be created before the record
    // is loaded.
    std::unique_ptr<CSDO> read(CSDO::CreateOfType(object.GetType()));
    CArchive ar(&file, CArchive::load);
    read->Serialize(ar);
    return read;
}

} // namespace

TEST(CSDO, BoundingBoxesFollowTheShapes)
{
    CSDOCircle circle;
    circle.AddPoint(10, 20);
    circle.SetRadius(5);
    const CSDOEllipse flat = MakeEllipse(0, 0, 10, 4, 0);
    const CSDOEllipse upright = MakeEllipse(0, 0, 10, 4, 90);
    CSDORectangle rectangle;
    rectangle.AddPoint(1, 1);
    rectangle.SetWidth(4);
    rectangle.SetHeight(2);

    struct Case { const CSDO* object; SDOBox box; };
    // The point is the centre of each shape: the circle spans 10 ± 5 by 20 ± 5 and the rectangle 1
    // ± 2 by 1 ± 1. A quarter turn swaps the ellipse's half sizes 5 and 2.
    const Case cases[] = {
        {&circle, {5, 15, 15, 25}},
        {&flat, {-5, -2, 5, 2}},
        {&upright, {-2, -5, 2, 5}},
        {&rectangle, {-1, 0, 3, 2}},
    };
    for (const auto& c : cases) {
        const SDOBox& box = c.object->GetBoundingBox();
        EXPECT_NEAR(box.minX, c.box.minX, 1e-9) << c.object->GetType();
        EXPECT_NEAR(box.minY, c.box.minY, 1e-9) << c.object->GetType();
        EXPECT_NEAR(box.maxX, c.box.maxX, 1e-9) << c.object->GetType();
        EXPECT_NEAR(box.maxY, c.box.maxY, 1e-9) << c.object->GetType();
    }
}

TEST(CSDOEllipse, RotateHandleAndLocusTurnWithTheEllipse)
{
    CSDOEllipse ellipse = MakeEllipse(100, 200, 10, 4, 90);
    SDOPt handle;
    EXPECT_FALSE(ellipse.GetRotateHandlePoint(handle)) << "no handle length yet";
    ellipse.SetHandleLength(3);
    ASSERT_TRUE(ellipse.GetRotateHandlePoint(handle));
    // At 90 degrees the top side faces west: half the height plus the handle to the left.
    EXPECT_NEAR(handle.x, 100 - 5, 1e-9);
    EXPECT_NEAR(handle.y, 200, 1e-9);

    SDOPt point;
    // Angle 0 is the end of the width axis, 5 from the centre; the 90 degree turn carries it from
    // the right to straight up, at 200 + 5.
    ASSERT_TRUE(ellipse.GetPointOnLocus(0, point));
    EXPECT_NEAR(point.x, 100, 1e-9);
    EXPECT_NEAR(point.y, 205, 1e-9);

    SDOPt closest;
    double distance = 0;
    // The point lies on the turned long axis, so the nearest outline point is its end, 220 - 205 =
    // 15 away.
    ellipse.GetClosestPointAndDistance(SDOPt{100, 220}, closest, distance);
    EXPECT_NEAR(closest.x, 100, 1e-6);
    EXPECT_NEAR(closest.y, 205, 1e-6);
    EXPECT_NEAR(distance, 15, 1e-6);
    // A point within the outline has distance 0, not its distance to the outline.
    EXPECT_EQ(ellipse.DistanceTo(101, 201), 0.0) << "inside";
}

TEST(CSDOCircle, ClosestPointAndDistance)
{
    CSDOCircle circle;
    circle.AddPoint(0, 0);
    circle.SetRadius(2);
    const SDOPt closest = circle.GetClosestPoint(SDOPt{0, 10});
    EXPECT_DOUBLE_EQ(closest.x, 0);
    EXPECT_DOUBLE_EQ(closest.y, 2);
    // 10 from the centre less the radius 2; the point (1, 1) is only 1.41 away and so inside.
    EXPECT_DOUBLE_EQ(circle.DistanceTo(0, 10), 8);
    EXPECT_DOUBLE_EQ(circle.DistanceTo(1, 1), 0);
}

TEST(CSDOLine, ArrowheadPointsOnlyWhereAsked)
{
    CSDOLine line;
    line.AddPoint(0, 0);
    line.AddPoint(10, 0);
    line.SetArrowheadStyle(sdoArrowEnd);
    SDOPt head[3];
    EXPECT_FALSE(line.GetArrowheadPoints(true, head)) << "length unset";
    // The style alone draws nothing: a head also needs a length.
    CSDOArrowheadDesc desc;
    desc.m_dLength = 2;
    desc.m_nAngle = 30;
    line.SetArrowheadDesc(desc);
    // The first argument picks the end of the line, and the style asks for a head at the last
    // point only.
    EXPECT_FALSE(line.GetArrowheadPoints(false, head));
    ASSERT_TRUE(line.GetArrowheadPoints(true, head));
    // The middle point is the tip. The outer two lie 2 back from it at 30 degrees to the line, at
    // x = 10 - 1.73 and 1 to either side; which side comes first is left open.
    EXPECT_EQ(head[1], (SDOPt{10, 0}));
    EXPECT_NEAR(head[0].x, 10 - 2 * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(std::fabs(head[0].y), 1.0, 1e-9);
    EXPECT_NEAR(head[0].y, -head[2].y, 1e-9);
}

TEST(CSDO, RecordsReadBackEqualForEveryKind)
{
    // Values differ from plain zeros where possible, so that a field lost in the record shows up
    // as a difference.
    CSDOFillDesc fill;
    fill.m_nType = 1;
    fill.m_ForeColor = 0x123456;
    CSDOEllipse ellipse = MakeEllipse(3, 4, 6, 2, 45);
    ellipse.SetHandleLength(1.5);
    ellipse.SetFillDesc(&fill);
    ellipse.SetID(7);
    CSDOPolygon polygon;
    polygon.SetPointList({{0, 0}, {4, 0}, {4, 3}, {0, 0}});
    polygon.SetClosed(false);
    CSDOLine line;
    line.SetPointList({{0, 0}, {5, 5}});
    line.SetArrowheadStyle(sdoArrowBoth);
    CSDOText text;
    text.AddPoint(1, 1);
    text.SetText("Fault zone");
    text.SetHeight(2);
    text.SetRotation(-30);
    CSDOFontDesc font;
    font.m_strFaceName = "Courier";
    font.m_nStyle = 3;
    font.m_dwAlignment = 0x20001;
    font.m_nCharSet = 0;
    font.m_Color = 0x00AA00;
    font.m_nPlacement = 1;
    text.SetFontDesc(font);

    for (const CSDO* object : std::initializer_list<const CSDO*>{&ellipse, &polygon, &line, &text}) {
        const auto read = RoundTrip(*object);
        EXPECT_TRUE(*read == *object) << object->GetType();
        // The box follows from the loaded fields, so it must come out the same without being set.
        EXPECT_EQ(read->GetBoundingBox(), object->GetBoundingBox()) << object->GetType();
    }
}

TEST(CreateRotatedEllipse, TurnsTheBezierPointsAboutTheCentre)
{
    const RECT box{0, 0, 20, 10};
    // Four Bezier curves that share their end points need 1 + 4 * 3 = 13 points; the last repeats
    // the first.
    POINT flat[13], turned[13];
    CreateRotatedEllipse(box, 0, POINT{10, 5}, flat);
    EXPECT_EQ(flat[0].x, 20);
    EXPECT_EQ(flat[0].y, 5);
    EXPECT_EQ(flat[12].x, flat[0].x);
    EXPECT_EQ(flat[3].x, 10);
    // Point 3 ends the first quarter, at the top of the box, since screen y grows downward.
    EXPECT_EQ(flat[3].y, 0);
    // A quarter turn on the map: the right end goes to the top of the screen.
    CreateRotatedEllipse(box, 90, POINT{10, 5}, turned);
    // The right end is 10 from the centre (10, 5), so turned to the top it lies at y = 5 - 10.
    EXPECT_EQ(turned[0].x, 10);
    EXPECT_EQ(turned[0].y, -5);
}

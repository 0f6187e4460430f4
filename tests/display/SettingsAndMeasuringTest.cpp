// Snap, sampling and smoothing settings forwarded to the strategies, the Escape check, and the
// measuring strategies.
#include "DisplayHost.h"

#include "platform/win/Messages.h"
#include "siblings/cobrant/TXYZPts.h"
#include "siblings/entivel/EntityDesc.h"
#include "tools/PointToolStrategies.h"

#include <cmath>

namespace {

// The tests set values through the display and read them back from the strategy objects that do
// the work, which shows that each setting arrives where it is used. The measuring test drives the
// strategies directly, in the order start, move, calculate, read. The layer holds a single line,
// there to give the view an extent and so a pixel a length on the map.
class SettingsTest : public DisplayTest
{
protected:
    SettingsTest()
    {
        layer = &MakeLayer("A", {"lines AL"});
        AddLine(*layer, "AL", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layer, nullptr);
        host.Pump();
        host.Clear();
    }
    CMapDisplay& Display() { return host.Display(); }
    template <class T>
    T& Strategy(WORD type)
    {
        // T has to be the class of the strategy kept under this type, since the cast is
        // dereferenced without a null test.
        return *dynamic_cast<T*>(Display().GetPTStrategy(type));
    }

    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CDisplayTestDoc* layer = nullptr;
};

} // namespace

TEST_F(SettingsTest, PencilKindFollowsTheDescriptionAndNullKeepsTheLastType)
{
    // Geometry alone does not decide the kind: two of the rows are lines, but 2000-200 gives 0 and
    // 10-2 gives 1.
    struct Case
    {
        WORD major, minor;
        int geometry;
        int kind;
    } const cases[] = {{2000, 200, mpLine, 0}, {10, 2, mpLine, 1}, {10, 1, mpPoint, 0}, {10, 3, mpPolygon, 2}};
    for (const Case& c : cases) {
        CEntityDesc desc(MakeEntityTypeKey(c.major, c.minor), "d", "d", c.geometry);
        Display().SetPencilEntityDesc(&desc);
        EXPECT_EQ(Display().GetPencilObjectKind(), c.kind) << c.major << "-" << c.minor;
        EXPECT_EQ(Display().GetLastEntityType(), MakeEntityTypeKey(c.major, c.minor));
        ASSERT_NE(Display().GetPencilEntityDesc(), nullptr);
        // The display holds a description of its own, so desc may go out of scope at the end of
        // each pass.
        EXPECT_NE(Display().GetPencilEntityDesc(), &desc);
    }
    CEntityDesc line(MakeEntityTypeKey(10, 2), "d", "d", mpLine);
    // A line is set first so that the effect of null can be seen: the kind goes from 1 to 2 while
    // the last type stays 10-2.
    Display().SetPencilEntityDesc(&line);
    Display().SetPencilEntityDesc(nullptr);
    EXPECT_EQ(Display().GetPencilEntityDesc(), nullptr);
    EXPECT_EQ(Display().GetPencilObjectKind(), 2);
    EXPECT_EQ(Display().GetLastEntityType(), MakeEntityTypeKey(10, 2));
}

TEST_F(SettingsTest, SettingsReachTheStrategies)
{
    Display().SetSnapMode(snapNearestNode);
    EXPECT_EQ(Display().GetSnapMode(), snapOff) << "no snap targets";
    // The strategy stores the mode even while the display reports off, so the two getters can
    // differ: one gives the setting, the other what is in effect.
    EXPECT_EQ(Strategy<CPTSMVSnap>(PTSType::Snap).GetSnapMode(), snapNearestNode);
    Display().SetSnapRadius(14);
    EXPECT_EQ(Strategy<CPTSMVSnap>(PTSType::Snap).GetRadius(), 14u);
    // The proximity radius is separate and does not follow the snap radius of 14.
    EXPECT_EQ(Display().GetProximityRadius(), 8u);

    Display().SetSmoothing(true);
    Display().SetSmoothingTolerance(3.5);
    Display().SetSmoothingLookAhead(4);
    // All three smoothing settings end up in this one strategy, and the getters of the display
    // must agree with it.
    auto& spacing = Strategy<CPTSNodeSpacing>(PTSType::NodeSpacing);
    EXPECT_TRUE(spacing.Smoothing());
    EXPECT_EQ(spacing.SmoothingTolerancePixels(), 3.5);
    EXPECT_EQ(spacing.LookAhead(), 4);
    EXPECT_TRUE(Display().GetSmoothing());
    EXPECT_EQ(Display().GetSmoothingTolerance(), 3.5);
    EXPECT_EQ(Display().GetSmoothingLookAhead(), 4);

    // A jittered straight line loses its jitter; switched off it stays.
    const double px = Display().PixelToMapLength(1);
    CTXYZPts points;
    // The points are 10 pixels apart and those with an odd index are lifted by one pixel, well
    // within the tolerance of 3.5 pixels set above.
    for (int i = 0; i < 9; ++i)
        points.Add(400000.0 + i * 10 * px, 3300000.0 + (i % 2 ? px : 0.0), 0.0);
    // SmoothPoints changes the points in place, so a copy is taken before the first call.
    CTXYZPts untouched = points;
    Display().SmoothPoints(points);
    // Index 3 is odd and away from both ends, so it is one of the lifted points that smoothing has
    // to move.
    EXPECT_NE(points.GetAt(3).y, untouched.GetAt(3).y);
    Display().SetSmoothing(false);
    Display().SmoothPoints(untouched);
    // Exact equality is right here: with smoothing off the value must be the very sum that the
    // loop stored.
    EXPECT_EQ(untouched.GetAt(3).y, 3300000.0 + px);
}

TEST_F(SettingsTest, EscapeIsTakenOutAndTheLettersStayQueued)
{
    HWND wnd = host.Window().GetSafeHwnd();
    // The queue is emptied first, so that a key left from set-up cannot be taken for the Escape
    // posted below.
    host.Pump();
    EXPECT_EQ(CMapDisplay::HitEscKey(), 0);
    ::PostMessage(wnd, WM_KEYDOWN, 'A', 0);
    ::PostMessage(wnd, WM_KEYDOWN, 27, 0);
    ::PostMessage(wnd, WM_KEYDOWN, 'B', 0);
    // Escape (27) waits between two letters, so the check has to look past A to find it and must
    // take out that one message only.
    EXPECT_EQ(CMapDisplay::HitEscKey(), 1);
    std::vector<WPARAM> left;
    MSG msg;
    // Draining the keys shows both that Escape is gone and that A still comes before B.
    while (::PeekMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        left.push_back(msg.wParam);
    EXPECT_EQ(left, (std::vector<WPARAM>{'A', 'B'}));
    EXPECT_EQ(CMapDisplay::HitEscKey(), 0);
}

TEST_F(SettingsTest, MeasuringAgainstTheAnchor)
{
    auto& offsets = Strategy<CPTSMVOffsets>(PTSType::Offsets);
    auto& distance = Strategy<CPTSMVDistance>(PTSType::Distance);
    auto& cumulative = Strategy<CPTSMVCumulative>(PTSType::Cumulative);
    auto& angle = Strategy<CPTSMVAngle>(PTSType::Angle);

    // No anchor: everything 0.
    for (CPointToolStrategy* s : std::initializer_list<CPointToolStrategy*>{&offsets, &distance, &angle}) {
        // Setting the current point does not set an anchor; that takes StartMovement.
        s->SetCurrentPoint(CPoint(50, 60));
        s->CalcCurrentPointStatus(0);
        EXPECT_EQ(s->GetStatus(), 0);
    }
    // Starting from 9 shows that the call writes zeros and does not just leave the values alone.
    tagDPNT2D d{9, 9};
    offsets.GetCurrentPointOffsets(&d);
    EXPECT_EQ(d.x, 0.0);
    EXPECT_EQ(d.y, 0.0);
    EXPECT_EQ(distance.GetDistance(), 0.0);
    EXPECT_EQ(angle.GetAngle(), 0.0);

    // The angle is that of the line through both points against the horizontal, without a
    // direction: (10, 10) and (-10, -10) both give 45. The row with equal x, where a plain dy / dx
    // would divide by zero, gives 90.
    struct AngleCase
    {
        CPoint current;
        double degrees;
    } const angles[] = {{{0, 10}, 90.0}, {{10, 10}, 45.0}, {{-10, -10}, 45.0}, {{10, 0}, 0.0}};
    for (const AngleCase& c : angles) {
        // Each row starts a new movement, so the anchor is (0, 0) again whatever the row before
        // did.
        angle.StartMovement(CPoint(0, 0));
        angle.DoMovement(c.current);
        angle.CalcCurrentPointStatus(0);
        EXPECT_NEAR(angle.GetAngle(), c.degrees, 1e-9) << c.current.x << "," << c.current.y;
    }

    const double px = Display().PixelToMapLength(1);
    offsets.StartMovement(CPoint(100, 100));
    offsets.DoMovement(CPoint(130, 60));
    // The offsets can be read right after the move; distance and angle are read after
    // CalcCurrentPointStatus.
    offsets.GetCurrentPointOffsets(&d);
    EXPECT_NEAR(d.x, 30 * px, 1e-6);
    // On the screen y goes from 100 to 60, which is upwards, so the map offset is +40 pixels and
    // not -40.
    EXPECT_NEAR(d.y, 40 * px, 1e-6) << "map y grows upwards";
    distance.StartMovement(CPoint(100, 100));
    distance.DoMovement(CPoint(130, 60));
    distance.CalcCurrentPointStatus(0);
    // The offsets of 30 and 40 pixels give a distance of 50.
    EXPECT_NEAR(distance.GetDistance(), 50 * px, 1e-6);

    // Clicks at A and B, the mouse at C: |AB| + |BC|.
    cumulative.Init();
    cumulative.StartMovement(CPoint(0, 0));
    cumulative.DoMovement(CPoint(30, 40));
    // The second start closes the leg from A to B and makes B the new anchor. AB is 50 pixels (30,
    // 40) and BC is 12, so the sum is 62.
    cumulative.StartMovement(CPoint(30, 40));
    cumulative.DoMovement(CPoint(30, 52));
    cumulative.CalcCurrentPointStatus(0);
    EXPECT_NEAR(cumulative.GetCumDistance(), 62 * px, 1e-6);
    // The status stays 0 even with a distance measured, so it cannot be used to tell whether there
    // is one.
    EXPECT_EQ(cumulative.GetStatus(), 0);
}

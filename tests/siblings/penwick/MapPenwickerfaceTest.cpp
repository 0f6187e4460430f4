// The tablet interface: registration on a map, events posted to the host's queue and read back
// by their parameter, the button state and the point and stream modes.
#include "platform/win/Window.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/penwick/MapPenwickerface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Received
{
    WPARAM kind;
    double x;
    double y;
    int button;
};

/// A host window that reads every digitizer event as the map tools do.
class TabletHost
{
public:
    explicit TabletHost(CMapPenwickerface& tablet) : m_tablet(tablet)
    {
        m_wnd.SetHandler([this](CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message != CMapPenwickerface::GetDigitizerMessage())
                return ::DefWindowProc(wnd.m_hWnd, message, wParam, lParam);
            double x = 0.0, y = 0.0;
            if (m_tablet.GetDigitizedCoordinates(static_cast<UINT>(lParam), &x, &y) == 0)
                received.push_back(Received{wParam, x, y, m_tablet.IsButtonPressed()});
            return 0;
        });
        m_wnd.CreateHost("tablet host");
        m_tablet.SetHostWnd(m_wnd.m_hWnd);
    }
    void Pump() { PumpWaitingMessages(); }
    std::vector<Received> received;

private:
    CMapPenwickerface& m_tablet;
    CHostWnd m_wnd;
};

CTCoordSys Utm15()
{
    CTCoordSys system;
    EXPECT_EQ(system.initFromEPSG(26915), 0);
    return system;
}

} // namespace

TEST(CMapPenwickerface, RegistrationMapsTabletUnitsAffinely)
{
    // A tablet of 0.1 mm counts, turned a quarter, on a map in metres at 1:1000.
    CMapPenwickerface tablet;
    TabletHost host(tablet);
    const double affine[6] = {500000.0, 0.0, -0.1, 4000000.0, 0.1, 0.0};
    ASSERT_EQ(tablet.SetRegistration(Utm15(), affine), 0);
    EXPECT_TRUE(tablet.GetCoordSys(CMapPenwickerface::kReportedSystem) == Utm15());
    EXPECT_TRUE(tablet.GetCoordSys(CMapPenwickerface::kTabletSystem).isRelative());

    struct Case
    {
        double tx, ty, x, y;
    } cases[] = {{0, 0, 500000.0, 4000000.0}, {1000, 0, 500000.0, 4000100.0}, {0, 2000, 499800.0, 4000000.0},
                 {-50, 30, 499997.0, 3999995.0}};
    for (const Case& c : cases)
        ASSERT_TRUE(tablet.TabletMove(c.tx, c.ty));
    host.Pump();
    ASSERT_EQ(host.received.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_DOUBLE_EQ(host.received[i].x, cases[i].x) << i;
        EXPECT_DOUBLE_EQ(host.received[i].y, cases[i].y) << i;
    }
}

TEST(CMapPenwickerface, ControlPointsGiveTheRegistrationAndFlatOnesAreRefused)
{
    CMapPenwickerface tablet;
    const double tabletPoints[3][2] = {{0, 0}, {100, 0}, {0, 100}};
    const double mapPoints[3][2] = {{10, 20}, {10, 70}, {-40, 20}};
    ASSERT_EQ(tablet.RegisterFromControlPoints(Utm15(), tabletPoints, mapPoints), 0);
    const double* a = tablet.GetRegistration();
    const double expected[6] = {10, 0, -0.5, 20, 0.5, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(a[i], expected[i], 1e-12) << i;

    const double inLine[3][2] = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_EQ(tablet.RegisterFromControlPoints(Utm15(), inLine, mapPoints), 2);
    const double flat[6] = {0, 1, 2, 0, 2, 4};
    EXPECT_EQ(tablet.SetRegistration(Utm15(), flat), 2);
    const double identity[6] = {0, 1, 0, 0, 0, 1};
    EXPECT_EQ(tablet.SetRegistration(CTCoordSys(), identity), cobrant::kNoCoordSys);
    EXPECT_NEAR(tablet.GetRegistration()[2], -0.5, 1e-12); // the refusals changed nothing
}

TEST(CMapPenwickerface, ButtonChangesArePointsAndMovesFollowTheMode)
{
    CMapPenwickerface tablet;
    TabletHost host(tablet);
    EXPECT_EQ(tablet.IsPointMode(), 1);
    tablet.TabletMove(1, 1);         // move, button up
    tablet.TabletPoint(2, 2, true);  // press: a point
    tablet.TabletMove(3, 3);         // drag in point mode: a move
    tablet.SetPointMode(false);
    tablet.TabletMove(4, 4);         // drag in stream mode: a point
    tablet.TabletPoint(5, 5, false); // release: a point
    tablet.TabletMove(6, 6);         // move, button up, even in stream mode
    host.Pump();
    const WPARAM P = CMapPenwickerface::kPointEvent, M = CMapPenwickerface::kMoveEvent;
    const std::vector<std::pair<WPARAM, int>> expected = {{M, 0}, {P, 1}, {M, 1}, {P, 1}, {P, 0}, {M, 0}};
    ASSERT_EQ(host.received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.received[i].kind, expected[i].first) << i;
        EXPECT_EQ(host.received[i].button, expected[i].second) << i;
        EXPECT_EQ(host.received[i].x, static_cast<double>(i + 1)); // unregistered: tablet units
    }
}

TEST(CMapPenwickerface, EventsAreReadOnceAndDroppedByResetAndQuit)
{
    CMapPenwickerface tablet;
    double x = -1, y = -1;
    EXPECT_FALSE(tablet.TabletClick(1, 1)); // no host: nothing posted
    EXPECT_EQ(tablet.GetPendingCount(), 0);

    CHostWnd silent; // a host that reads nothing
    silent.CreateHost("silent");
    tablet.SetHostWnd(silent.m_hWnd);
    ASSERT_TRUE(tablet.TabletClick(7, 8));
    EXPECT_EQ(tablet.GetPendingCount(), 2);
    MSG msg;
    ASSERT_TRUE(::PeekMessage(&msg, silent.m_hWnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(tablet.GetDigitizedCoordinates(static_cast<UINT>(msg.lParam), &x, &y), 0);
    EXPECT_EQ(x, 7.0);
    EXPECT_EQ(tablet.IsButtonPressed(), 1);
    EXPECT_EQ(tablet.GetDigitizedCoordinates(static_cast<UINT>(msg.lParam), &x, &y),
              CMapPenwickerface::kNoSuchEvent);

    // The dropped events' messages leave the queue; the host's other messages, and another
    // tablet's, stay in their order.
    CMapPenwickerface other;
    other.SetHostWnd(silent.m_hWnd);
    ::PostMessage(silent.m_hWnd, WM_USER + 1, 0, 0);
    ASSERT_TRUE(other.TabletMove(3, 4));
    tablet.NotifyToolReset();
    EXPECT_EQ(tablet.GetPendingCount(), 0);
    const auto remaining = [&] {
        std::vector<UINT> numbers;
        while (::PeekMessage(&msg, silent.m_hWnd, 0, 0, PM_REMOVE))
            numbers.push_back(msg.message);
        return numbers;
    };
    const UINT digitizer = CMapPenwickerface::GetDigitizerMessage();
    EXPECT_EQ(remaining(), (std::vector<UINT>{WM_USER + 1, digitizer}));
    EXPECT_EQ(other.GetDigitizedCoordinates(static_cast<UINT>(msg.lParam), &x, &y), 0);
    EXPECT_EQ(y, 4.0);
    tablet.TabletMove(1, 1);
    EXPECT_EQ(tablet.NotifyToolQuit(0), 0);
    EXPECT_EQ(tablet.GetPendingCount(), 0);
    EXPECT_TRUE(remaining().empty());
    EXPECT_EQ(tablet.GetResetCount(), 1);
    EXPECT_EQ(tablet.GetQuitCount(), 1);
    DiscardThreadMessages();
}

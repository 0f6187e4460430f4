/*
 * Turns tablet input into window messages for a host and hands out the points in map coordinates.
 * TabletPoint queues an event under a unique number and posts a message carrying that number; the
 * host passes it to GetDigitizedCoordinates, which applies the affine registration and forgets the
 * event. A tool reset or quit drops the events not yet read together with their messages.
 * Registration is set directly or worked out from three control points.
 */
#include "siblings/penwick/MapPenwickerface.h"

#include "platform/win/Messages.h"
#include "siblings/cobrant/Cobrant.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace {

constexpr int kFlatRegistration = 2;

CTCoordSys TabletUnits()
{
    CTCoordSys system;
    system.initRelative();
    return system;
}

} // namespace

UINT CMapPenwickerface::GetDigitizerMessage()
{
    // Registering the same string gives the same number throughout the session, so host and tablet
    // agree on it; the static keeps it after the first call.
    static const UINT message = ::RegisterWindowMessage("Penwick.DigitizerEvent");
    return message;
}

// Both systems start as tablet units, so points are reported in those until a registration
// succeeds.
CMapPenwickerface::CMapPenwickerface() : m_TabletSystem(TabletUnits()), m_ReportedSystem(m_TabletSystem) {}

CMapPenwickerface::~CMapPenwickerface() = default;

int CMapPenwickerface::SetRegistration(const CTCoordSys& system, const double affine[6])
{
    if (!system.isInitialized())
        return cobrant::kNoCoordSys;
    // A zero determinant would squash the tablet onto a line or a point. The test comes before
    // anything is stored, so a refused registration leaves the previous one in force.
    const double determinant = affine[1] * affine[5] - affine[2] * affine[4];
    if (!std::isfinite(determinant) || determinant == 0.0)
        return kFlatRegistration;
    m_ReportedSystem = system;
    for (int i = 0; i < 6; ++i)
        m_Affine[i] = affine[i];
    return 0;
}

// Tablet points (0,0), (10,0), (0,10) with map points (100,200), (120,200), (100,220) give d = 100
// and the coefficients 100, 2, 0 and 200, 0, 2. Tablet (5,5) then reads as map (110,210).
int CMapPenwickerface::RegisterFromControlPoints(const CTCoordSys& system, const double tablet[3][2],
                                                 const double map[3][2])
{
    // Solves [1 x y] (a0 a1 a2) = X and the same for Y by Cramer's rule.
    const auto det3 = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double base[3][3] = {{1.0, tablet[0][0], tablet[0][1]},
                               {1.0, tablet[1][0], tablet[1][1]},
                               {1.0, tablet[2][0], tablet[2][1]}};
    const double d = det3(base);
    // The determinant is zero when the three tablet points lie on one line, which leaves the
    // system without a single solution.
    if (d == 0.0 || !std::isfinite(d))
        return kFlatRegistration;
    double affine[6];
    for (int axis = 0; axis < 2; ++axis) {
        for (int column = 0; column < 3; ++column) {
            double m[3][3];
            // Cramer's rule: the column of the wanted coefficient is replaced by the map values of
            // this axis, and the determinant is divided by d.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    m[r][c] = c == column ? map[r][axis] : base[r][c];
            affine[axis * 3 + column] = det3(m) / d;
        }
    }
    return SetRegistration(system, affine);
}

const CTCoordSys& CMapPenwickerface::GetCoordSys(int type) const
{
    return type == kReportedSystem ? m_ReportedSystem : m_TabletSystem;
}

void CMapPenwickerface::NotifyToolReset()
{
    ++m_nResets;
    DropPending();
}

void CMapPenwickerface::DropPending()
{
    // The messages of the dropped events leave the host's queue too: a host that read them
    // later would find no point (an error) or, had they stayed, take the release of a press
    // that ended the tool's stroke for a click starting the next one.
    if (m_hHost && !m_Pending.empty()) {
        const UINT number = GetDigitizerMessage();
        std::vector<MSG> others;
        MSG msg;
        // The loop takes every digitizer message of the host off the queue, including those of
        // other tablets; a message whose number is pending here is dropped.
        while (::PeekMessage(&msg, m_hHost, number, number, PM_REMOVE))
            if (!m_Pending.contains(static_cast<UINT>(msg.lParam)))
                others.push_back(msg);
        // The others go back in their old order, and only after the loop, which would otherwise
        // keep fetching them again.
        for (const MSG& other : others)
            ::PostMessage(other.hwnd, other.message, other.wParam, other.lParam);
    }
    m_Pending.clear();
}

int CMapPenwickerface::IsPointMode()
{
    return m_bPointMode ? 1 : 0;
}

int CMapPenwickerface::GetDigitizedCoordinates(UINT parameter, double* x, double* y)
{
    const auto found = m_Pending.find(parameter);
    // A null x or y is refused before the event is erased, so it can still be read by a correct
    // call.
    if (found == m_Pending.end() || !x || !y)
        return kNoSuchEvent;
    // Copied first, because erasing the entry invalidates found. Each event can be read only once.
    const Event event = found->second;
    m_Pending.erase(found);
    *x = m_Affine[0] + m_Affine[1] * event.x + m_Affine[2] * event.y;
    *y = m_Affine[3] + m_Affine[4] * event.x + m_Affine[5] * event.y;
    SetButtonPressed(event.button);
    return 0;
}

int CMapPenwickerface::NotifyToolQuit(int)
{
    ++m_nQuits;
    DropPending();
    return 0;
}

BOOL CMapPenwickerface::TabletPoint(double x, double y, bool button)
{
    const bool change = button != m_bTabletButton;
    m_bTabletButton = button;
    // A press or release is always a point. Movement with the button held is a point only outside
    // point mode, so press, drag, release gives point, move, point in point mode and three points
    // otherwise.
    const bool point = change || (button && !m_bPointMode);
    return Post(point ? kPointEvent : kMoveEvent, Event{x, y, button});
}

BOOL CMapPenwickerface::TabletClick(double x, double y)
{
    // The release is sent even if the press could not be posted, so the remembered button state
    // ends as up.
    const BOOL pressed = TabletPoint(x, y, true);
    const BOOL released = TabletPoint(x, y, false);
    return pressed && released ? TRUE : FALSE;
}

BOOL CMapPenwickerface::Post(WPARAM kind, const Event& event)
{
    if (!m_hHost)
        return FALSE;
    // Parameters are unique across interfaces, so that tablets sharing a host never read or
    // drop each other's events.
    static std::atomic<UINT> next{1};
    const UINT parameter = next++;
    // The event is stored before the message goes out, so the host can find it as soon as the
    // message arrives; a failed post takes it back.
    m_Pending[parameter] = event;
    if (!::PostMessage(m_hHost, GetDigitizerMessage(), kind, static_cast<LPARAM>(parameter))) {
        m_Pending.erase(parameter);
        return FALSE;
    }
    return TRUE;
}

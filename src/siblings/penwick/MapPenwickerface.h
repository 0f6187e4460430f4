// CMapPenwickerface: the digitizing tablet as the map tools see it. A tablet (here one that a
// host or a test scripts) reports points in its own units with the state of its button; the
// interface registers the tablet on a map (an affine transform from tablet units to a
// coordinate system) and posts one message per event to the host window's queue. The host
// hands each message's parameter back to read the point.
#pragma once

#include "platform/win/WinTypes.h"
#include "siblings/cobrant/TCoordSys.h"

#include <map>

/// The base of the tablet interfaces: the state of the tablet's button.
class CDigitizerInterface
{
public:
    CDigitizerInterface() = default;
    virtual ~CDigitizerInterface() = default;
    CDigitizerInterface(const CDigitizerInterface&) = delete;
    CDigitizerInterface& operator=(const CDigitizerInterface&) = delete;

    /// Non-zero while the tablet button is held, as of the last point read.
    int IsButtonPressed() const { return m_bButtonPressed ? 1 : 0; }

protected:
    void SetButtonPressed(bool pressed) { m_bButtonPressed = pressed; }

private:
    bool m_bButtonPressed = false;
};

/// The map tools' tablet interface over a scripted tablet.
///
/// Messages: the message number of GetDigitizerMessage goes to the host window, wParam one of
/// the event kinds below, lParam the parameter to hand to GetDigitizedCoordinates (each event
/// is read once). A button press or release is a point event. A move with the button held is
/// a point event in stream mode (each one a node) and a move event in point mode; a move
/// with the button up is always a move event.
class CMapPenwickerface : public CDigitizerInterface
{
public:
    /// wParam of the digitizer message: a point to take (the tools' GetDigitizedPoint).
    static constexpr WPARAM kPointEvent = 0;
    /// wParam of the digitizer message: the tablet cursor moved (OnMoveDigitizeCursor).
    static constexpr WPARAM kMoveEvent = 1;
    /// What GetCoordSys answers: 0 the system points are reported in (the registered map
    /// system), 1 the tablet's own units (a relative system).
    static constexpr int kReportedSystem = 0;
    static constexpr int kTabletSystem = 1;
    /// GetDigitizedCoordinates' failure: no event waits under that parameter.
    static constexpr int kNoSuchEvent = 1;

    /// The message number of the tablet's events (the same in every process run).
    static UINT GetDigitizerMessage();

    /// Unregistered: points are reported in tablet units. In point mode.
    CMapPenwickerface();
    ~CMapPenwickerface() override;

    // --- Registration ------------------------------------------------------------------------
    /// Registers the tablet on system: X = a[0] + a[1] x + a[2] y, Y = a[3] + a[4] x + a[5] y
    /// for a tablet point (x, y). Returns 0; kNoCoordSys for a system that is not initialised and
    /// 2 for a transform that flattens the tablet (determinant 0); both leave it as it was.
    int SetRegistration(const CTCoordSys& system, const double affine[6]);
    /// Registers from three tablet points and the map points they lie on; same results.
    int RegisterFromControlPoints(const CTCoordSys& system, const double tablet[3][2], const double map[3][2]);
    /// The six coefficients of the registration (the identity while unregistered).
    const double* GetRegistration() const { return m_Affine; }
    /// The system of the kind asked (see kReportedSystem); any other kind gives the tablet's.
    const CTCoordSys& GetCoordSys(int type) const;

    // --- The host -----------------------------------------------------------------------------
    /// The window that receives the events (null: the events are dropped).
    void SetHostWnd(HWND host) { m_hHost = host; }
    HWND GetHostWnd() const { return m_hHost; }

    // --- The tools' calls, in slot order -----------------------------------------------------
    /// A tool started over: events not yet read are dropped, their messages taken from the
    /// host's queue.
    virtual void NotifyToolReset();
    /// Non-zero in point mode, 0 in stream mode.
    virtual int IsPointMode();
    /// The point of the event posted with parameter, in the reported system: 0, with x and y
    /// set and the button state taken; kNoSuchEvent (x and y untouched) otherwise.
    virtual int GetDigitizedCoordinates(UINT parameter, double* x, double* y);
    /// The tool quit: events not yet read are dropped as by NotifyToolReset. Always 0.
    virtual int NotifyToolQuit(int reason);

    void SetPointMode(bool pointMode) { m_bPointMode = pointMode; }
    int GetResetCount() const { return m_nResets; }
    int GetQuitCount() const { return m_nQuits; }

    // --- The scripted tablet --------------------------------------------------------------------
    /// The cursor at (x, y) tablet units with the button held or not. A change of the button
    /// is a point event; otherwise a move (see the class comment). FALSE when no host takes it.
    BOOL TabletPoint(double x, double y, bool button);
    /// The cursor moved with the button as it is.
    BOOL TabletMove(double x, double y) { return TabletPoint(x, y, m_bTabletButton); }
    /// The button pressed and released at (x, y): a click.
    BOOL TabletClick(double x, double y);
    /// Events posted and not yet read.
    int GetPendingCount() const { return static_cast<int>(m_Pending.size()); }

private:
    struct Event
    {
        double x = 0.0;
        double y = 0.0;
        bool button = false;
    };
    BOOL Post(WPARAM kind, const Event& event);
    /// Drops the events not yet read and their messages.
    void DropPending();

    CTCoordSys m_TabletSystem;
    CTCoordSys m_ReportedSystem;
    double m_Affine[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    HWND m_hHost = nullptr;
    bool m_bPointMode = true;
    bool m_bTabletButton = false;
    std::map<UINT, Event> m_Pending;
    int m_nResets = 0;
    int m_nQuits = 0;
};

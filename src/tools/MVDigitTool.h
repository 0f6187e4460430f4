// CMVDigitTool: the pencil driven by a digitizing tablet as well as by the mouse, which keeps
// what it digitizes inside the area of interest and offers to grow the map and project
// extents to take it in.
#pragma once

#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TTransform.h"
#include "tools/MVPencilTool.h"

class CMapPenwickerface;
class CTCoordSys;

/// The digitizer tool (mode 41). Before a stroke becomes an entity every node is checked
/// against the project's area of interest (a node outside refuses the whole stroke, before
/// any extent is asked about or grown), then against the map's full extent and the
/// project's extents, with one question each per stroke while the user has not agreed.
/// The map grows at each stroke after a Yes; the project's extents only when the tool is
/// destroyed.
class CMVDigitTool : public CMVPencilTool
{
public:
    /// display is not owned.
    explicit CMVDigitTool(CMapDisplay* display);
    /// Writes the grown project extents to the project when the user agreed.
    ~CMVDigitTool() override;

    /// Connects the tablet (not owned) for a map in mapSystem: the transformation from the
    /// system the tablet reports in to the map's, then the checks of strokes (the map's full
    /// extent, the area of interest, none for "Global" in any case, and the project's extents
    /// with their transformations). 0, after a message box naming the failure, when one cannot
    /// be set up; the tablet stays connected, and until a connection succeeds strokes are made
    /// without checks. A null tablet disconnects it and gives 0.
    int ConnectDigitizer(CMapPenwickerface* digitizer, const CTCoordSys& mapSystem);
    /// The connected tablet (not owned), null when none.
    CMapPenwickerface* GetDigitizer() const { return m_pDigitizer; }

    /// A tablet point in map units: a press (and, without the tablet button, its release) when
    /// idle; while pressed, a move with the button held, else the release.
    void OnDigitizedPoint(double x, double y);
    /// Reads the tablet point of a digitizer message's parameter and takes it as
    /// OnDigitizedPoint does. 0, after a message box, when it cannot be read or transformed.
    int GetDigitizedPoint(UINT parameter);
    /// Follows the tablet cursor of a digitizer message's parameter: moves the screen cursor
    /// there and, with the button held during a press, lays down nodes as a drag does (a
    /// released button ends the press first). 0, silently, when the point cannot be read or
    /// transformed or lies outside the map control.
    int OnMoveDigitizeCursor(UINT parameter);
    /// Ends the object being digitized: with no node the tool quits, else the stroke ends
    /// (closed for the polygon kind). Always 1.
    int OnFinishDigitizeObject();

    void OnMouseMove(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
    void EndDrawing(CPoint point, int close) override;
    /// Quitting (2) tells the tablet first.
    void TerminateMode(int mode, CPoint point) override;

    /// The cursor resource the last OnSetCursor chose.
    int GetCursorId() const { return m_nCursorId; }
    /// The project's extents as grown by agreed strokes (database system).
    const CTExtents& GetProjectExtents() const { return m_ProjectExtents; }
    /// The map's extent as grown by agreed strokes (display system).
    const CTExtents& GetMapExtents() const { return m_MapExtents; }

protected:
    /// The pencil's reset, then the tablet is told.
    void Init() override;
    void HandleLButtonDown(CPoint point, CXYZPt mapPoint);
    void HandleMouseMove(CPoint point, CXYZPt mapPoint);
    void HandleLButtonUp(CPoint point, CXYZPt mapPoint);
    /// After a point entity was made from a press: sends the host's add-well command (38138)
    /// when the one selected entity is a well the project may add.
    virtual void PointEntityCreated();
    void PointEntityMade() override { PointEntityCreated(); }

private:
    /// The checks of strokes for the map system (see ConnectDigitizer).
    int ConnectMap(const CTCoordSys& mapSystem);
    enum class TabletRead { Read, NotRead, NotTransformed };
    /// The tablet point of a digitizer message in map units. NotRead without a tablet or
    /// when the tablet has no such point; NotTransformed with the transformation's error.
    TabletRead ReadDigitizedPoint(UINT parameter, double& x, double& y, int& error) const;
    /// Whether the pixel point lies on the map control's window; its screen point.
    bool OnMapControl(CPoint pixel, POINT& screen) const;
    bool OkayToAddWellToDB() const;
    /// Whether the tablet button is held; false without a tablet.
    bool IsButtonPressed() const;
    /// Refuses the stroke: shows the message, refreshes the track layer and resets the tool.
    void RefuseStroke(const CString& message, UINT type);

    CMapPenwickerface* m_pDigitizer = nullptr; // not owned
    CTTransform m_DigitizerToMap;
    bool m_bConnected = false; // the checks of strokes are set up
    CTExtents m_DigitizedExtents;
    bool m_bExpandMapAgreed = false;
    CTExtents m_MapExtents;
    bool m_bAoiActive = false;
    CTExtents m_AoiExtents;
    CTTransform m_MapToAoi;
    bool m_bExpandProjectAgreed = false;
    CTExtents m_ProjectExtents;
    CTTransform m_MapToDatabase;
    int m_nCursorId = 0;
};

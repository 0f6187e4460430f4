// The annotation shape tools: circles, ellipses and rectangles drawn with one drag, polygons
// and polylines node by node (or streamed while the button is held). Each finished shape goes
// to the display's annotation creation, which asks the host and hands the entity over.
#pragma once

#include "siblings/cobrant/TXYZPts.h"
#include "tools/MVDrawTool.h"

#include <climits>

class CMapScale;
class CXYZPt;

/// The base of the shape tools: the press, the release, Escape, the menu and the reset of the
/// strategies between shapes.
class CMVAnnotationTool : public CMVDrawTool
{
public:
    explicit CMVAnnotationTool(CMapDisplay* display);

    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    void OnLButtonUp(UINT flags, CPoint point, CPoint second) override;
    /// Escape asks whether to keep the shape under way; every other key is the map tools'.
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    /// Fills menu with the default menu and the tool's items; a shape being dragged leaves it
    /// untouched.
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
    /// Mode 0 finishes the shape under way first; every mode tells the host the mode ended.
    void TerminateMode(int mode, CPoint point) override;
    /// Whether the left button is down on a shape.
    bool DrawInProgress() const override { return GetMouseDown() == 1; }

protected:
    /// Resets the measuring and node-spacing strategies, the snap anchor and the button.
    void Init();
    /// Moves the measuring strategies to point.
    void UpdatePointToolStrategies(CPoint point);
    /// Empties what the tool collected; the polygon tools drop their nodes.
    virtual void Cleanup() {}
    /// The snapped pixel point, false without one (snapping off or nothing near).
    bool SnapPoint(CPoint& snapped) const;
    /// Moves the snap sprite to the snap point of point, or hides it; nothing with snapping off.
    void MoveSnapSprite(CPoint point);
    /// The node-spacing strategy's start point (the shape's start); out untouched without one.
    void GetNodeSpacingStart(CPoint& out) const;
    /// Shows menu's first popup at point and destroys the menu.
    void ShowMenu(CWnd* view, CMenu& menu, CPoint point);
    /// The map point of a pixel, without z.
    CXYZPt ToMap(CPoint point) const;
    /// Sets the cursor: off without snapping, on with it.
    BOOL SetSnapCursor(UINT off, UINT on);
    /// Where the shape on screen ends, for Escape answered Yes: the pointer as the measuring
    /// strategies last saw it.
    virtual CPoint ShownPoint() const;
};

/// A circle about the press point through the release point.
class CMVCircleTool : public CMVAnnotationTool
{
public:
    explicit CMVCircleTool(CMapDisplay* display);
    void OnMouseMove(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
    void GetCurrentCenterPoint(CPoint& out) const { GetNodeSpacingStart(out); }

protected:
    void EndDrawing(CPoint point, int close) override;

private:
    double m_dLastRadius = 0.0;
};

/// An ellipse centred on the press point with a corner of its box at the release point.
class CMVEllipseTool : public CMVAnnotationTool
{
public:
    /// scale is handed to the creation (not owned; may be null).
    CMVEllipseTool(CMapDisplay* display, CMapScale* scale);
    void OnMouseMove(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;

protected:
    void EndDrawing(CPoint point, int close) override;
    void GetStartPoint(CPoint& out) const { GetNodeSpacingStart(out); }
    /// The corner of the rubber shape on screen.
    CPoint ShownPoint() const override;

private:
    CPoint m_ptLast{INT_MAX, INT_MAX};
    CMapScale* m_pMapScale = nullptr;
};

/// A rectangle from the press point to the release point; Shift squares it.
class CMVRectangleTool : public CMVAnnotationTool
{
public:
    explicit CMVRectangleTool(CMapDisplay* display);
    void OnMouseMove(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;

protected:
    void EndDrawing(CPoint point, int close) override;
    void GetStartPoint(CPoint& out) const { GetNodeSpacingStart(out); }
    /// The corner of the rubber shape on screen.
    CPoint ShownPoint() const override;

private:
    CPoint m_ptLast{INT_MAX, INT_MAX};
    UINT m_nLastFlags = 0;
};

/// A polygon placed node by node; a double click ends it closed.
class CMVPolygonTool : public CMVAnnotationTool
{
public:
    explicit CMVPolygonTool(CMapDisplay* display);
    void OnLButtonDblClk(UINT flags, CPoint point, CPoint second) override;
    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    void OnLButtonUp(UINT flags, CPoint point, CPoint second) override;
    void OnMouseMove(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
    /// Finishes the shape open (close 0) or closed (1); the host calls it for "End" and "Close".
    void EndDrawing(CPoint point, int close) override;
    /// The nodes placed so far, in map units.
    const CTXYZPts& GetPoints() const { return m_Points; }

protected:
    void Cleanup() override;
    bool GetFirstPt(CPoint& out) const;
    /// The squared pixel distance to the first node, -1 without nodes.
    int GetSqDistToFirstPt(CPoint point) const;
    /// Whether a double click at point is near the first node (within the snap radius); a
    /// double click near it drops the node its first press added.
    bool DoubleClickNearFirst(CPoint point);

    CTXYZPts m_Points;
    bool m_bNewTrack = true;
    BOOL m_bDragNodesAdded = FALSE;
};

/// A polyline placed node by node; a double click near the first node ends it closed.
class CMVLineTool : public CMVPolygonTool
{
public:
    explicit CMVLineTool(CMapDisplay* display);
    void OnLButtonDblClk(UINT flags, CPoint point, CPoint second) override;
};

// CMVPencilTool: the pencil, with which the user draws a new entity of the display's pencil
// description by hand: drags lay down nodes at the node spacing, clicks add single nodes.
#pragma once

#include "siblings/cobrant/TXYZPts.h"
#include "tools/MVDrawTool.h"

#include <memory>

class CDigitizeContoursDlg;
class CEntity;
class CEntityDesc;
class CPTSMVSnap;
class CPTSNodeSpacing;
class CXYZPt;

/// The pencil tool (mode 20). A stroke ends open or closed (menu, double click, Escape, a
/// click near the first node, or a click on another entity's end node under join snapping)
/// and its nodes go to the display, which builds the entity and offers it to the host. With
/// a point description each click makes one point entity; with a contour description the
/// contour dialog gives each contour its elevation and type.
class CMVPencilTool : public CMVDrawTool
{
public:
    /// display is not owned.
    explicit CMVPencilTool(CMapDisplay* display);
    ~CMVPencilTool() override;

    void OnLButtonDblClk(UINT flags, CPoint point, CPoint second) override;
    void OnLButtonDown(UINT flags, CPoint point, CPoint second) override;
    void OnLButtonUp(UINT flags, CPoint point, CPoint second) override;
    void OnMouseMove(UINT flags, CPoint point, CPoint second) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message, CPoint point) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
    /// Ends the stroke: joins it to the remembered entities, or has the display build the
    /// entity (close asks for a closed one); the tool is idle afterwards. With a contour
    /// description and an elevation that is no number the stroke stays as it is.
    void EndDrawing(CPoint point, int close) override;
    /// 0 ends the stroke open, 1 closed; 2 quits, asking whether to keep a stroke in progress
    /// (keeping it leaves the tool active).
    void TerminateMode(int mode, CPoint point) override;
    void DoToolDrawing() override;
    void ResetTool() override {}
    /// True while the stroke holds a node.
    bool DrawInProgress() const override;

    // The contour dialog; the host opens and closes it.
    void OpenDigitContoursDialog(UINT unused = 0);
    void CloseDigitContoursDialog();
    bool IsDigitContoursDialogOpen() const;
    /// True when the pencil description is a contour (20-200).
    bool DrawingContours() const;
    /// The contour dialog (owned by the tool), null until opened.
    CDigitizeContoursDlg* GetDigitContoursDialog() const { return m_pContoursDlg.get(); }

    /// The closing rule of a press near the first node: the squared pixel distance's
    /// truncated root is below the snap radius.
    static bool WithinRadius(int squaredPixels, UINT radius);

    /// The stroke's nodes in map units.
    const CTXYZPts& GetPoints() const { return m_Points; }

protected:
    /// Back to idle between strokes.
    virtual void Init();
    /// Empties the stroke and deletes the joined-entity copies.
    virtual void Cleanup();
    virtual void CreatePointEntity(const CXYZPt& point);
    /// The display's pencil object kind: 0 point, 1 polyline, 2 polygon.
    virtual int GetObjectType() const;
    /// The display's pencil description (not owned), null when none.
    virtual CEntityDesc* GetPencilEntityDesc() const;

    /// The first node as a pixel point; false when the stroke is empty.
    bool GetFirstPt(CPoint& point) const;
    /// Squared pixel distance from point to the first node; -1 when the stroke is empty.
    int GetSqDistToFirstPt(CPoint point) const;
    /// Sends 3579 when a selected entity is of a type with data attributes to fill in.
    void OpenDataAttrDlg();

    // The press, move and release of a point whose map position is known; the mouse
    // handlers and the digitizer run them. Under the digitizer's rules (tablet) the tests
    // against the first node need no snap mode, the strategies start at the given point
    // even when it snapped, and a point entity is made by the display directly and then
    // reported to PointEntityMade.
    void PencilDown(CPoint point, CXYZPt mapPoint, bool tablet);
    void PencilMove(CPoint point, CXYZPt mapPoint, bool tablet);
    void PencilUp(CPoint point, CXYZPt mapPoint);
    /// A press of the digitizer's rules made a point entity.
    virtual void PointEntityMade() {}

    CPTSMVSnap* GetSnapStrategy() const;
    CPTSNodeSpacing* GetNodeSpacingStrategy() const;
    /// A map point of a pixel point, z unset.
    CXYZPt MapPointOf(CPoint point) const;
    /// Grays "End" and "Close" of a tool menu as the stroke allows.
    void GrayEndAndClose(CMenu& popup) const;

    bool m_bNewTrack = true;
    BOOL m_bDragNodesAdded = FALSE;
    CTXYZPts m_Points;
    int m_nFirstIndex = -1;
    int m_nSecondIndex = -1;
    std::unique_ptr<CEntity> m_pFirstEntity;
    std::unique_ptr<CEntity> m_pSecondEntity;
    bool m_bStartedOnEntity = false;
    std::unique_ptr<CDigitizeContoursDlg> m_pContoursDlg;

private:
    /// The truncated pixel distance from point to the first node is below the snap radius.
    bool NearFirstNode(CPoint point) const;
    /// Smooths the stroke's tail, refreshing the track layer when nodes moved.
    void Smooth();
};

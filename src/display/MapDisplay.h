// CMapDisplay: the interactive map view. It owns the map control's window, keeps its layers in
// draw order, puts the map-object layers of their sheets into the control, draws the sheets
// that draw themselves at their place in that order, and keeps the view's extents and history.
#pragma once

#include "renderers/DRect.h"
#include "display/LayerReferences.h"
#include "display/TrackingTypes.h"
#include "layerdocs/LayerDisplay.h"
#include "platform/com/DispatchDriver.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"
#include "siblings/cobrant/MapSizeUnits.h"
#include "siblings/plenair/DisplayInterface.h"
#include "siblings/trelloc/SDO.h"

#include <map>
#include <memory>
#include <vector>

class CAOIdentifyDlg;
class CInfoResize;
class CArbitraryLineOfSectionList;
class CConditionalPieList;
class CMapTipLayerStatus;
class CMPCommand;
class CORVSprite;
class CPermanentEntitiesList;
class CTXYZPts;
class CTLengthUnit;
class CXYZLines;
class CXYZPts;
class CXYZPt;
class CTExtents;
struct tagDPNT2D;
class CBrush;
class CDC;
class CRgn;
class CSDOEllipse;
struct SDOPt;
class CDrainageEllipseFactory;
class CEntities;
class CEntityDesc;
class CEntity;
class CLyrDoc;
class CMap1;
class CMapScale;
class CMapUniqueIds;
class CMapWnd;
class CMoLayers;
class CRgn;
class CPieFactory;
class CQuickTrans;
class CRect;
class CSheet;
class CTCoordSys;
class CTExtents;
class CVisibilityMap;
class CWnd;

/// Process-wide node edit mode, one value for every display.
extern int g_nNodeEditMode;

/// A map display. The host creates one per map view and deletes it; layer documents keep
/// plain pointers to the displays that show them and never own them.
class CMapDisplay : public CDisplayInterface, public CLayerDisplay
{
public:
    /// The sheets as last placed, index 0 on top, with a drawn flag per index that only the
    /// self-drawing sheets use.
    class CSheetDisplayArray
    {
    public:
        int GetCount() const { return static_cast<int>(m_pSheets.size()); }
        /// Index of sheet (16-bit), -1 when absent.
        short Find(const CSheet* sheet) const;
        /// Throw CInvalidArgException* for an index outside the array.
        CSheet* GetAt(int index) const;
        void SetAt(int index, CSheet* sheet);
        bool GetVisible(int index) const;
        void SetVisible(int index, bool visible);
        void SetSize(int count);
        void RemoveAll();

    private:
        void Check(int index) const;
        std::vector<CSheet*> m_pSheets;
        std::vector<bool> m_Visible;
    };

    /// Builds the display in parent (not owned): the map control fills the parent's client
    /// area with the window id and style. view (not owned) names the host window. Without a
    /// parent the display has no working control.
    explicit CMapDisplay(CPagePlenairView* view = nullptr, CWnd* parent = nullptr, UINT id = 0,
                         DWORD style = 0x50000000 /* WS_CHILD | WS_VISIBLE */);
    ~CMapDisplay() override;
    CMapDisplay(const CMapDisplay&) = delete;
    CMapDisplay& operator=(const CMapDisplay&) = delete;

    // --- Map window ----------------------------------------------------------------------
    CMap1* GetOcx() const;
    CWnd* GetOcxWnd() const;
    /// The display's own window (the one the host gave it).
    CWnd* GetWnd() const override { return CDisplayInterface::GetWnd(); }
    CMapWnd* GetMapWnd() const { return m_pMapWnd.get(); }
    virtual CWnd* GetDrawingWnd() const;
    /// The message window of the map window (not owned): the parent window given at
    /// construction, null when none.
    CWnd* GetMapWndMessageWnd() const override;
    void SetBackColor(const DWORD& colour);
    void Show();
    void Hide();
    virtual void SetFocus();
    /// The map window's device context; give it back with ReleaseOcxDC. Null without window.
    CDC* GetOcxDC() const;
    int ReleaseOcxDC(CDC* dc) const;

    // --- Coordinate system and settings ------------------------------------------------------
    /// Keeps a copy of system (null: none); the pointer already held changes nothing.
    void SetDisplaySystem(const CTCoordSys* system);
    /// The display coordinate system (owned by the display), null when none.
    const CTCoordSys* GetDisplaySystem() const { return m_pDisplaySystem.get(); }
    /// The same two under the names the layer documents use.
    const CTCoordSys* GetCoordSys() const override { return GetDisplaySystem(); }
    void SetCoordSys(const CTCoordSys* system) { SetDisplaySystem(system); }
    void UpdateCurrentScale(double scale) { m_dCurrentScale = scale; }
    double GetCurrentScale() const { return m_dCurrentScale; }
    void SaveSettings();
    void RestoreSettings();
    void ClearSettings();
    void CacheSettings(BOOL save);
    mpMapSizeUnits GetTextUnits() const { return m_TextUnits; }
    /// The units handed to every drawing call: the display system's unit, 71 without one.
    mpMapSizeUnits GetDrawingUnits() const;

    static DWORD GetEntityPickColor();
    static DWORD GetEntitySelColor();
    static DWORD GetNodeSelColor();
    static DWORD GetNodeActiveColor();
    static DWORD GetHighlightColor();
    static DWORD GetPersistentSectrixColor();
    static DWORD GetActivePersistentSectrixColor();
    static BOOL IsAnglePanelOn();
    static BOOL IsCumulativeDistPanelOn();
    static BOOL IsCursorPosPanelOn();
    static BOOL IsDistancePanelOn();
    static BOOL IsMapModePanelOn();
    static BOOL IsOffsetsPanelOn();
    static BOOL IsSnapModePanelOn();
    static BOOL IsLayerCheckOutPanelOn();

    static int NodeEditMode() { return g_nNodeEditMode; }
    static void NodeEditMode(int mode) { g_nNodeEditMode = mode; }
    DWORD GetLastEntityType() const { return m_dwLastEntityType; }
    void SetLastEntityType(DWORD type) { m_dwLastEntityType = type; }
    /// The host's visibility map (not owned; null: every layer shown).
    CVisibilityMap* GetLayerVisibilityMap() const { return m_pVisibilityMap; }
    void SetLayerVisibilityMap(CVisibilityMap* map) { m_pVisibilityMap = map; }
    BOOL FullExtentFlag() const { return m_bFullExtent; }
    void FullExtentFlag(BOOL full) { m_bFullExtent = full; }
    bool GetMapPlenairMode() const { return m_bMapPlenairMode; }
    void SetMapPlenairMode(bool mode) { m_bMapPlenairMode = mode; }
    bool GetIsRenderingMO() const { return m_bIsRenderingMO; }
    void SetIsRenderingMO(bool rendering) { m_bIsRenderingMO = rendering; }
    BOOL GetDrawActiveAOI() const { return m_bDrawActiveAOI; }
    bool IsRotatingObject() const { return m_bRotatingObject; }

    /// The description of new text (not owned; null: none).
    void SetTextEntityDesc(CEntityDesc* desc) { m_pTextEntityDesc = desc; }
    CEntityDesc* GetTextEntityDesc() const { return m_pTextEntityDesc; }
    /// Keeps a copy of the pencil's description (null frees it).
    void SetPencilEntityDesc(const CEntityDesc* desc);
    /// The pencil's description (owned by the display), null when none.
    CEntityDesc* GetPencilEntityDesc() const { return m_pPencilEntityDesc.get(); }

    // --- Defaults of new annotation objects ---------------------------------------------------
    const CSDOLineDesc& GetDefaultSDOLine() const { return m_DefaultSDOLine; }
    const CSDOFillDesc& GetDefaultSDOFill() const { return m_DefaultSDOFill; }
    const CSDOLineDesc& GetDefaultSDOLineText() const { return m_DefaultSDOLineText; }
    const CSDOFillDesc& GetDefaultSDOFillText() const { return m_DefaultSDOFillText; }
    void SetDefaultSDO(const CSDOLineDesc& line, const CSDOFillDesc& fill);
    void SetDefaultSDOText(const CSDOLineDesc& line, const CSDOFillDesc& fill);
    const CSDOArrowheadDesc& GetDefaultSDOArrowheadDesc() const { return m_DefaultArrowheadDesc; }
    void SetDefaultArrowheadDesc(const CSDOArrowheadDesc& desc) { m_DefaultArrowheadDesc = desc; }
    /// Units shown for circles, rectangles and ellipses (size units mpMapSizeUnits, area units
    /// as the sibling's area-unit codes): 0 without a project length unit, else 2 for a project
    /// in metres and 1 for one in feet.
    mpMapSizeUnits GetDefaultRadiusUnits() const { return m_DefaultRadiusUnits; }
    void SetDefaultRadiusUnits(mpMapSizeUnits units) { m_DefaultRadiusUnits = units; }
    int GetDefaultCircleAreaUnits() const { return m_DefaultCircleAreaUnits; }
    void SetDefaultCircleAreaUnits(int units) { m_DefaultCircleAreaUnits = units; }
    mpMapSizeUnits GetDefaultHeightWidthUnits() const { return m_DefaultHeightWidthUnits; }
    void SetDefaultHeightWidthUnits(mpMapSizeUnits units) { m_DefaultHeightWidthUnits = units; }
    int GetDefaultRectangleAreaUnits() const { return m_DefaultRectangleAreaUnits; }
    void SetDefaultRectangleAreaUnits(int units) { m_DefaultRectangleAreaUnits = units; }
    SDOArrowheadStyle GetDefaultArrowheadStyle() const { return m_DefaultArrowheadStyle; }
    void SetDefaultArrowheadStyle(SDOArrowheadStyle style) { m_DefaultArrowheadStyle = style; }
    mpMapSizeUnits GetDefaultEllipseHeightUnits() const { return m_DefaultEllipseHeightUnits; }
    void SetDefaultEllipseHeightUnits(mpMapSizeUnits units) { m_DefaultEllipseHeightUnits = units; }
    mpMapSizeUnits GetDefaultEllipseWidthUnits() const { return m_DefaultEllipseWidthUnits; }
    void SetDefaultEllipseWidthUnits(mpMapSizeUnits units) { m_DefaultEllipseWidthUnits = units; }
    int GetDefaultEllipseRotation() const { return m_nDefaultEllipseRotation; }
    void SetDefaultEllipseRotation(int degrees) { m_nDefaultEllipseRotation = degrees; }
    int GetDefaultEllipseAreaUnits() const { return m_DefaultEllipseAreaUnits; }
    void SetDefaultEllipseAreaUnits(int units) { m_DefaultEllipseAreaUnits = units; }

    // --- Redraw guards -------------------------------------------------------------------------
    /// Whether the host may draw the selection now (no selection deferral under way).
    bool ShouldDrawSelection() const;
    /// Counts a selection drawing skipped during a deferral.
    void SelectionDrawCalled();

    // --- Hit regions and the control's layers -----------------------------------------------
    /// Makes region (not owned) the device points widened to width pixels and, when the first
    /// and last point agree, their inside too. Non-zero on success; 0 leaves region empty.
    static int CreateExpandedRegion(CDC* dc, const POINT* points, int count, unsigned int width, CRgn* region);
    /// Makes region the disc of radius pixels around centre; width is not used. Always 1.
    static int CreateCircleExpandedRegion(CDC* dc, POINT centre, int radius, CRgn* region, unsigned int width);
    /// The map control's layer collection.
    CMoLayers GetLayers() const;
    /// The 3D object-group name of the sheet that supplies the map-component layer, empty for
    /// a layer the display does not know.
    CString GetSheetNameFor3DSystem(IDispatch* layer) const;

    // --- Layers ------------------------------------------------------------------------------
    /// Shows layer (not owned) above before (null: at the bottom; kInsertAtTop: at the top);
    /// returns the layer's position. A layer shown already keeps its place.
    POSITION InsertLayer(const CLyrDoc* layer, const CLyrDoc* before);
    /// Stops showing layer; one it does not show is ignored.
    void RemoveLayer(const CLyrDoc* layer);
    /// Told by a layer that closes and forgets its displays: the display stops showing it
    /// without unregistering (the layer's list is emptied by the layer itself).
    void ForgetLayer(const CLyrDoc* layer) override;
    CLayerReferences* GetLayerReferences() const { return m_pLayerReferences.get(); }
    /// Walks the referenced layers in draw order.
    POSITION GetFirstLayer() const;
    CLyrDoc* GetNextLayer(POSITION& pos) const;
    /// The number of sheets placed.
    int GetLayerCount() const { return m_SheetDisplayArray.GetCount(); }
    int GetHeadSheetPosition() const { return m_SheetDisplayArray.GetCount() ? 0 : -1; }
    const CSheetDisplayArray& GetSheetDisplayArray() const { return m_SheetDisplayArray; }
    /// Whether the host reports the layer as its active one: message 3530 to the parent
    /// window; FALSE without a parent window.
    BOOL IsLayerActive(const char* layerName) const override;
    CLyrDoc* GetActiveLayer() const;
    /// Rebuilds the control's layer collection in the display's order. The flags (may be null)
    /// tell whether sheets were added, moved or removed; true when the control redrew itself.
    bool UpdateMOLayers(bool* added, bool* moved, bool* removed);
    /// Rebuilds and redraws when anything changed; true when it did.
    bool RefreshMOLayers() override;
    /// While deferred, inserting and removing layers leaves the control alone; ending the
    /// deferral rebuilds once.
    void DeferUpdateMOLayers(bool defer);
    bool GetDeferUpdateMOLayers() const { return m_bDeferUpdateMOLayers; }
    /// Moves the layers named in list (CLyrDoc pointers) to the bottom in the list's order.
    void ReorderLayersAccordingToList(const CPtrList* list);
    /// Whether sheet is drawn at the scale (the layer's and the type's conditions).
    bool GetVisible(CSheet* sheet, CMapScale* scale);
    /// Hides or shows the sheet placed at index until the next rebuild.
    void SetVisible(int index, bool visible);
    void SetExtentsFor3DSystem(IDispatch* rectangle);
    bool GetNextSheetNameFor3DSystem(int& position, CString& groupName, CString& sheetName) const;
    /// The map layer placed for sheet (not AddRef'd), null when none.
    IDispatch* FindLayerOfSheet(const CSheet* sheet) const;
    /// The sheet of a map layer placed in the control, null when none.
    CSheet* FindSheetOfLayer(IDispatch* layer) const;
    /// The display's own empty layer (not AddRef'd).
    IDispatch* GetNullLayer() const { return m_pNullLayer.m_lpDispatch; }
    const CString& GetTempFolder() const { return m_strTempFolder; }

    // --- Paint road -----------------------------------------------------------------------
    /// now: the control repaints at once; otherwise one deferred repaint is asked of the host.
    void RefreshAll(bool now) override;
    /// The control repaints that map rectangle.
    virtual void RefreshRectangle(double top, double bottom, double right, double left);
    virtual void OnBeforeLayerDraw(short index, long hDC, CMapScale* scale);
    void RenderNonMoSheets(short index, long hDC, CMapScale* scale);
    virtual void OnAfterLayerDraw(short index, int canceled, long hDC, CMapScale* scale);
    virtual void OnBeforeTrackingLayerDraw(HDC hDC, int draw);
    virtual void OnAfterTrackingLayerDraw(HDC hDC) {}
    void MaskLayerOutput(short, short) {}
    void UnMaskLayerOutput() {}
    bool IsRefreshPosted() const { return m_bRefreshPosted; }

    // --- Extents and conversions --------------------------------------------------------------
    bool PixelToMap(long x, long y, double& mx, double& my) const;
    bool PixelToMap(const CRect& rect, tagDRECT* out) const;
    void MapToPixel(double x, double y, long& px, long& py) const;
    void MapToPixel(const tagDRECT* rect, CRect& out) const;
    double PixelToMapLength(UINT pixels) const;
    double PixelToMapLengthD(double pixels) const;
    void GetQuickTransSafe(CQuickTrans& trans) const;
    void GetCurExtentAndClientRectSafe(CDRect& rect, CRect& client) const;
    void GetExtent(double& width, double& height) const;
    void GetFullExtent(double& width, double& height) const;
    CDRect GetCurExtent() const;
    /// The control's full extent in the display coordinate system.
    CDRect GetFullExtent() const override;
    /// A new Rectangle of the control's full extent (caller owns), null without control.
    [[nodiscard]] IDispatch* GetFullExtentMO() const;
    void SetExtents(COleDispatchDriver& rectangle, CMapScale* scale, bool push);
    void SetExtents(const CTExtents* extents, CMapScale* scale, bool push);
    void SetFixedFullExtent(double top, double bottom, double right, double left);
    bool HasFixedFullExtent() const { return m_bFixedFullExtent; }
    const CDRect& GetFixedFullExtent() const { return m_FixedFullExtent; }
    const CDRect& GetControlFullExtent() const { return m_ControlFullExtent; }
    void SetExtentsToFixedFullExtent(CMapScale* scale);
    void FullExtent(double top, double bottom, double right, double left, CMapScale* scale);
    void SetOCXPositionAndExtents(CDRect* rect, bool redraw);
    void SetOCXPositionAndExtents(COleDispatchDriver& rectangle, bool redraw);
    /// The host calls it when its window changed size.
    void OnSize();

    // --- History and zoom -----------------------------------------------------------------
    bool PushCurrentExtent();
    bool HasPreviousView() const { return !m_ExtentHistory.IsEmpty(); }
    const CDRectList& GetExtentHistory() const { return m_ExtentHistory; }
    void PreviousView() override;
    void ZoomIn(tagDRECT rect, int unused) override;
    void ZoomOut(tagDRECT rect, int unused) override;
    void ZoomIncrementally(CPoint point, int unused) override;
    void ZoomDecrementally(CPoint point, int unused) override;
    virtual void Pan();
    /// False, after telling the user, when the rectangle would pass the maximum zoom.
    bool CheckMaxZoomOk(COleDispatchDriver& rectangle);
    /// TRUE for a rectangle too small on screen to zoom into (under 6 pixels).
    BOOL LessThanMin(tagDRECT rect) override;
    virtual double GetZoomScale(CMapScale* scale);
    double ViewToWorld(double mm, CMapScale* scale);

    // --- Map output: printing, metafile export, graticule and neatline ---------------------
    // The drawing operations map through extent into the page rectangle (pixels of the
    // context; every pixel is offset by its left and top); without a page they map through
    // the current extent into the map window's client rectangle. The rectangle also decides
    // which points count as inside.
    /// Prints the map as the document "ORV-ScreenPrint", portrait.
    void QuickPrint();
    /// Draws the map into the context hDC (a handle of pointer width) at x, y, width x height
    /// with the control's draw flags. Failures are shown to the user.
    void OutputMap2(LONG_PTR hDC, long x, long y, long width, long height, const VARIANT& drawFlags);
    /// Draws the map into rect of dc (null: no context) with draw flag 2.
    void DrawMapOutput(CDC* dc, CRect rect);
    /// Exports the map as a metafile: to fileName, or into memory when it is empty (export
    /// type 2), at the scale factor.
    void ExportMapToEMF(CString fileName, double scale);
    /// The pixel of a map point on page (relative to its top-left corner) through extent,
    /// rounded half away from zero; an axis on which extent has no size gives 0.
    void MapToPagePixel(double x, double y, const tagDRECT& extent, const CRect& page, long& px, long& py) const;
    /// The full extent's width and height in millimetres at the scale.
    void FullWorldToMM(double& width, double& height, CMapScale* scale);
    /// Draws each line with a pen of style penStyle in colour; a line is drawn where its points
    /// are inside the page and from or to the outside point next to a crossing. FALSE when an
    /// Escape in the queue cancelled the drawing (what is drawn stays).
    BOOL DrawGraticuleLines(HDC hdc, tagDRECT& extent, RECT* page, const CXYZLines* lines, DWORD colour,
                            int penStyle);
    /// Draws a tick cross of tickLength (in tickUnits) at each point inside the page, turned
    /// by the point's Z (radians); ticks of a pixel or less are single pixels. FALSE when
    /// cancelled by Escape.
    BOOL DrawGraticuleInsideTicks(HDC hdc, tagDRECT& extent, RECT* page, const CXYZPts& points, DWORD colour,
                                  double tickLength, const CTLengthUnit& tickUnits);
    /// Outlines the neatline's rectangle (map units) with a solid pen of width and colour.
    /// Always TRUE.
    BOOL DrawNeatline(HDC hdc, tagDRECT& neatline, RECT* page, DWORD colour, int width);
    /// A text height (in units) as a logical font height in pixels on the map window at the
    /// current zoom; 0 when it cannot be had.
    int GetFontHeightLogical(double height, mpMapSizeUnits units);

    // --- Display-owned pies and drainage ellipses --------------------------------------------
    /// The pie definition (owned by the display).
    CPieFactory* GetPieFactory() const { return m_pPieFactory.get(); }
    CDrainageEllipseFactory* GetLCDrainageEllipseFactory() const { return m_pLCDrainageEllipseFactory.get(); }
    CDrainageEllipseFactory* GetVirtualDrainageEllipseFactory() const { return m_pVirtualDrainageEllipseFactory.get(); }
    /// The pies computed for the display (owned by it), null before the first UpdatePies.
    CConditionalPieList* GetPieList() const { return m_pPieList.get(); }
    void ResetPieFactory();
    void ResetLCDrainageEllipseFactory();
    void ResetVirtualDrainageEllipseFactory();
    void UpdatePies();
    void UpdatePieLocation(const CString& wellId, double x, double y);

    // --- Notices from the layer documents -------------------------------------------------
    /// Told when the access level of a shown document changed; nothing to do.
    void LayerAccessChanged(CLyrDoc* document) override {}
    virtual void OnMapKeyPress(short key) {}
    virtual void OnMapKeyDown(short key, short shift) {}
    virtual void HideAllTrackingObjects() {}
    virtual void ShowAllTrackingObjects() {}

    // --- Painting of the selection and highlights on the map window -------------------------
    // Each painter returns 1 when complete and 0 when the user pressed Escape (asked after
    // each entity); it leaves the map window's context with its own pen and brush, released.
    /// The selected nodes in node-editing mode, else the selected entities.
    int DrawSelection();
    /// The selection in the selection colour, the pick in the pick colour, handles of shapes,
    /// and a dotted green frame round two or more painted entities.
    int DrawSelectedEntities();
    /// Circles on the nodes of the selected entities (selected fault nodes in the active-node
    /// colour) and a dotted red frame round the selection.
    int DrawSelectedNodes();
    /// A dotted line through the first nodes of the selected entities.
    int DrawEntitiesConnected();
    int DrawHighlightedEntities();
    /// The additional highlights, their focus entity with a magenta pen.
    int DrawMoreHighlights();
    int DrawOneHighlight(CDC* dc, CEntity* entity, CBrush& pointBrush);
    /// The selection moved by the map length from the anchor to point, drawn by exclusive
    /// or, so that drawing the same offset twice erases it.
    int DrawMovedEntities(CPoint point);
    /// A circle of radius 3 pixels at (x, y) in the colour, with the context's pen.
    void DrawPoint(long x, long y, DWORD colour);

    // --- Frozen layers ---------------------------------------------------------------------
    /// 1 when the document is frozen (holds a suspended access level), else 0.
    int IsLayerFrozen(const CLyrDoc* layer) const;
    /// As above for the display's layer of that name (any case); 0 when it holds none.
    int IsLayerFrozen(CString& name) const;
    /// Marks every shown layer that is not referenced with a grey hatched frame and its name,
    /// names kept apart; on the map window, on a context handle, or on a context. Always 1.
    int DrawFrozenLayers();
    int DrawFrozenLayers(HDC hdc);
    int DrawFrozenLayers(CDC* dc);
    /// One layer's frame and name; 0 when the layer has no extents.
    int DrawFrozenLayer(CDC* dc, CQuickTrans* trans, CLyrDoc* layer, CRgn& labels);

    // --- Area of interest --------------------------------------------------------------------
    /// Whether the tracking layer's drawing outlines the project's area of interest; the
    /// tracking layer is refreshed.
    void SetDrawActiveAOI(int draw);
    /// Outlines the project's area of interest (its logical extents of kind 2) in light grey
    /// dash-dot on the map window, when that is asked for and the extents can be brought into
    /// the display's system. Always 1.
    int DrawActiveAOI();
    /// Hands the map control a polygon of points (a closed ring: the last point, which repeats
    /// the first, is left out) as its clip shape. False, with the clip shape unchanged, when a
    /// map object cannot be made.
    bool SetAOIClipPolygon(const CXYZPts& points);

    // --- Selection, as the layer documents keep it in step ------------------------------------
    /// Clears the pick and empties the selection (3564 when it had entries, then 3565 with
    /// wParam notify); nothing at all when neither was set.
    void DeselectAll(bool notify) override;
    /// Inserts the feature id of every selected entry of the type typeKey into ids; returns
    /// the number of such entries (entries with equal ids count each time).
    long AddSelectedIDs(DWORD typeKey, CMapUniqueIds& ids) const override;
    /// Selects copies of the listed entities not selected yet (equal entities within the list
    /// once), raises the summary flags, redraws their area (the tracking layer unless onMap)
    /// and tells the host (3565, wParam 1). A null list does nothing.
    void AddEntitiesToSelection(const CEntities* entities, bool onMap) override;
    /// Replaces the selected copies of the listed entities; refreshed and told as above.
    void UpdateEntitiesInSelection(const CEntities* entities, bool onMap) override;
    /// Removes the listed entities from the selection (a removed pick clears the pick);
    /// refreshed and told as above.
    void RemoveEntitiesFromSelection(const CEntities* entities, bool onMap) override;
    /// The selected entities (owned by the display).
    CEntities* GetSelectedEntities();
    const CEntities* GetSelectedEntities() const;
    /// The highlighted entities (owned by the display).
    const CEntities* GetHighlightedEntities() const;
    /// The entry of the selection equal to entity becomes the pick (3565 (1, 1) when notify);
    /// null clears the pick. An entity not selected changes nothing and sends nothing.
    void SetPickEntity(const CEntity* entity, bool notify);
    /// Selects from found: the first (or the well the user picks, with askWell) when single
    /// and found holds two or more, else all; the first added becomes the pick. Always true.
    bool SelectEntities(CEntities* found, bool single, bool add, bool askWell);
    /// Selects what the layer holds at the click (a rectangle of no width: the nearest within
    /// 2 mm), in the rectangle (map units, normalised in place) or in the polygon. Without add
    /// everything is deselected first. Non-zero when the search found entities.
    int SelectEntitiesCAD(CPoint point, tagDRECT* rectangle, tagDPNT2D* polygon, int polygonCount, int add,
                          const CLyrDoc* layer, CMapScale* scale, int searchMode, bool askWell);
    /// Marks the nodes of the selected entities inside the polygon (map units) as selected;
    /// the others are unmarked unless keep. Returns the number of selected nodes.
    int SelectNodes(CPoint point, tagDPNT2D* polygon, long count, const CLyrDoc* layer, CMapScale* scale,
                    bool keep);
    /// As above for the rectangle (map units, normalised in place), or a 1 mm square around
    /// point when it is null or has no width.
    int SelectNodes(CPoint point, tagDRECT* rectangle, const CLyrDoc* layer, CMapScale* scale, bool keep);
    /// Highlights copies of the list (null: none); with zoom and two or more entities the view
    /// zooms to them.
    void HighlightEntities(const CEntities* entities, bool zoom);
    /// The additional highlights and their focus entity (copies; null: none).
    void HighlightMoreEntities(const CEntities* entities, const CEntity* focus);
    /// Gives the list the entity descriptions of the active layer; nothing without one.
    void PopulateListEntityDescsFromActiveLayer(CEntities* entities);
    /// Exactly one selected well (2000-4 or 2000-10).
    int IsSingleWellSelected() const;
    /// The number of selected entries that may be cleared, cut or copied.
    int CanClearEntities() const;
    int CanCutEntities() const { return CanClearEntities(); }
    int CanCopyEntities() const { return CanClearEntities(); }
    /// 1 when a selected entry has the type key, else 0.
    int EntityTypeInSelectedEntities(DWORD typeKey) const;
    /// 1 when every entity of the list has the type of the first; 0 for a null or empty list.
    static int CheckForEntityTypeUniformity(const CEntities* entities);
    /// A text entity (0-402 or 2500-107) is selected.
    bool SelectedText() const;
    /// Redraws the area of the entities grown by 10 pixels: the tracking layer (erasing
    /// unless flag) or the map.
    virtual void RefreshEntitiesRect(const CEntities* entities, bool trackingLayer, bool flag);

    // --- Sprites and tracking objects ---------------------------------------------------
    class CMDTrackingObject;
    class CTrackingObjectStack;
    /// The snap marker: the library's 8 x 8 bitmap, placed outside the window.
    void InitializeSnapSprite();
    /// A new blank cursor (tip) sprite of the size, placed outside the window.
    void InitializeCursorSprite(int width, int height);
    void InitializeTipSprite(int width, int height);
    /// Centres the sprite on point (null: nothing) and shows it.
    void MoveSnapSpriteTo(POINT* point);
    void MoveCursorSpriteTo(POINT* point);
    void MoveTipSpriteTo(POINT* point);
    /// Takes the sprite off the screen; false when it was off already.
    bool HideSnapSprite();
    bool HideCursorSprite();
    bool HideTipSprite();
    /// Puts the sprite back on the screen; false when it was on it already.
    bool UnHideSnapSprite();
    bool UnHideCursorSprite();
    bool UnHideTipSprite();
    /// The sprites (owned by the display).
    CORVSprite* GetSnapSprite() const { return m_pSnapSprite.get(); }
    CORVSprite* GetCursorSprite() const { return m_pCursorSprite.get(); }
    CORVSprite* GetTipSprite() const { return m_pTipSprite.get(); }
    CTrackingObjectStack* GetTrackingObjects() const { return m_pTrackingObjects.get(); }

    // --- Rubber bands: drawn by inversion, so that drawing twice erases -------------------
    /// The stroke of a line being drawn, with the context's own pen (not inverted).
    virtual void RedrawPolyline(const CTXYZPts& points);
    /// Erases the line anchor-previousEnd (unless previousEnd is (-1, -1)) and draws
    /// anchor-end, inverting the screen; end becomes the last mouse point.
    virtual void RedrawAnchoredLine(const CXYZPt& anchor, const CXYZPt& end, const CXYZPt& previousEnd);
    /// Circles with map-length radii.
    void RedrawCircle(CPoint centre, double radius, double previousRadius, bool eraseOnly);
    void RedrawEllipse(CRect rect, CRect previousRect, int angle, CPoint& centre, bool drawPrevious, bool drawRect);
    void RedrawRotatedEllipse(int previousAngle, int angle, CRect rect, CPoint& centre, bool drawPrevious,
                              bool drawCurrent);
    void RedrawRectangle(CRect rect, CRect previousRect, bool drawPrevious, bool drawRect);
    /// The rubber line from a node to the cursor: start forgets the old line; the old line is
    /// erased and the new one drawn by inversion.
    void TrackLine(bool start, const CXYZPt& from, const CXYZPt& to);
    /// Erases the rubber line, if any.
    void EraseTrackLine();
    /// The rubber line's pixel ends x1, y1, x2, y2; all -1 when there is none.
    const int* GetTrackLine() const { return m_TrackLine; }

    // --- Tool-facing operations -----------------------------------------------------------
    /// Deselects everything; with a text control open, tells the host (3535) and opens none;
    /// otherwise opens a text control over the rectangle the user drags: point text when it is
    /// 5 pixels wide or less, a word-wrapping box otherwise.
    void TrackTextBox(UINT flags, CPoint point) override;
    /// Redraws the tracking layer over the map rectangle.
    virtual void RefreshTrackRectangle(double top, double bottom, double right, double left, bool erase);
    /// Redraws the tracking layer over the current extent.
    virtual void RefreshTrackLayer(bool whole);
    /// The snap radius becomes half the circle the user drags (in pixels).
    virtual void SetInteractiveSnapRadius();
    virtual void SetSnapRadius(UINT pixels);
    virtual UINT GetSnapRadius() const;
    virtual void SetSnapMode(SnapMode mode);
    virtual SnapMode GetSnapMode() const;
    /// The sampling radius becomes half the circle the user drags (in pixels); a circle of
    /// under two pixels changes nothing.
    virtual void SetSamplingRadius();
    void SetSamplingRadius(UINT pixels);
    UINT GetSamplingRadius() const;
    /// The selected-entity strategy's radius, 5 without that strategy.
    UINT GetProximityRadius() const;
    /// The node-spacing strategy's smoothing switch, tolerance (pixels) and look-ahead.
    void SetSmoothing(bool on);
    bool GetSmoothing() const;
    void SetSmoothingTolerance(double pixels);
    double GetSmoothingTolerance() const;
    void SetSmoothingLookAhead(int nodes);
    int GetSmoothingLookAhead() const;
    /// Smooths the points (map units) in place by the node-spacing strategy's settings.
    void SmoothPoints(CTXYZPts& points);
    /// 1 when an Escape key waits in the thread's input queue: it is taken out (its key
    /// messages), and the other keyboard messages stay queued in their order. Else 0.
    static int HitEscKey();
    /// The polygon the user drags (caller owns, array new), null when none; count gets the
    /// number of points.
    [[nodiscard]] virtual tagDPNT2D* TrackPolygon(UINT flags, CPoint point, long& count);
    virtual void TrackNodeMovement(CMPCommand* command);
    virtual void ContinueTrackNodeMovement(CMPCommand* command);
    virtual void EndTrackNodeMovement(CMPCommand* command);
    virtual void ContinueTrackMovement(UINT flags, CPoint point);
    virtual void EndTrackMovement(UINT flags, CPoint point);

    // --- Interactive tracking (pixel positions in the map window's client area) -------------
    /// The rectangle the user drags from the press (map units); a click gives the zero-size
    /// rectangle at the press point.
    tagDRECT TrackRectangle(UINT flags, CPoint point) override;
    /// Starts moving the selection: its outline (one entity) or a dotted frame round it.
    void TrackMovement(UINT flags, CPoint point);
    /// The pixel rectangle round the entities grown by 4 pixels; (0, 0, 0, 0) for null.
    void CalculateBoundingRect(const CEntities* entities, CRect& rect);
    /// A resize of rect by handle: aspect 0 takes the rectangle's own; the flags allow
    /// turning inside out, zero sizes, and lock the aspect without Shift.
    void StartResize(UINT flags, CRect rect, mpResizeHandle handle, double aspect, bool allowInvert, bool allowEmpty,
                     bool keepAspect);
    /// Moves the current outline to point (Shift, flag 0x4, or keepAspect locks the aspect).
    void UpdateResizeRect(UINT flags, CPoint point);
    /// The edges that handle names go to point.
    static void UpdateResizeRect(CPoint point, mpResizeHandle handle, CRect& rect);
    /// The edges opposite handle stay, the others give the rectangle size.
    static void UpdateResizeRect(CSize size, mpResizeHandle handle, CRect& rect);
    void ContinueResize(UINT flags, CPoint point);
    void EndResize(UINT flags, CPoint point);
    /// The outline of the handle resize in map units with its handle (caller owns), null
    /// when it cannot be converted.
    [[nodiscard]] CInfoResize* GetResizeInfo() const;
    /// A circle resized about centre; radius in map units.
    void StartCenteredResize(UINT flags, CPoint centre, double radius);
    /// A rectangle (type 4) or ellipse (type 1) resized about centre; sizes in map units,
    /// rotation in whole degrees.
    void StartCenteredResize(UINT flags, CPoint centre, double verticalSize, double horizontalSize, SDOType type,
                             mpResizeHandle handle, int rotation);
    /// The mouse point at which a centred resize ends with the outline now on the screen (the
    /// anchor when none is in progress): what a tool passes to EndTrackMovement when the user
    /// ends the shape without a mouse position.
    CPoint GetCenteredResizeCornerShown() const;
    void ContinueCenteredResize(UINT flags, int radius);
    void EndCenteredResize(UINT flags, int radius);
    void ContinueCenteredResize(UINT flags, int halfHeight, int halfWidth, SDOType type);
    void EndCenteredResize(UINT flags, int halfHeight, int halfWidth, SDOType type);
    /// Rotation of an ellipse about centre from the grip; angles in whole degrees, sizes in
    /// map units.
    void StartRotate(UINT flags, CPoint& centre, CPoint& grip, int angle, double verticalSize, double horizontalSize);
    void ContinueRotate(UINT flags, CPoint& point);
    void EndRotate(UINT flags, CPoint& point);
    /// 1 when the entity is a line of 2 to 4 nodes on one pixel: the pixel is drawn as a green
    /// point and given in x and y. Else 0.
    int DegenerateLine(const CEntity* entity, long& x, long& y);
    /// 1 when the foot of the perpendicular from p to the line ab lies between a and b, with
    /// the squared distance; 0 otherwise (the foot is still written unless a equals b).
    int FindPerpendicular(CPoint a, CPoint b, CPoint p, CPoint& foot, long& distanceSquared) const;
    virtual void CreatePolylineEntity(const CTXYZPts& points, int close, double elevation);
    virtual void CreatePolygonEntity(const CTXYZPts& points, int close);
    virtual void CreatePointEntity(const CXYZPt& point);
    virtual void JoinEntities(CEntity* first, int firstEnd, CEntity* second, int secondEnd, WORD flags,
                              const CTXYZPts* between);
    // Annotation shapes from the display's defaults (map units); checks refused with a message.
    void CreateCircleAnnotationEntity(CXYZPt& centre, double radius);
    void CreateRectangleAnnotationEntity(CXYZPt& centre, double height, double width);
    void CreateEllipseAnnotationEntity(CXYZPt& centre, double height, double width, CMapScale* scale);
    void CreatePolygonAnnotationEntity(CTXYZPts& points, int close);
    void CreateLineAnnotationEntity(CTXYZPts& points, int close);
    virtual BOOL IsAnySelected();

    // --- Selection, pick, highlights and their summary ---------------------------------------
    CPermanentEntitiesList* GetSelectionList() const { return m_pSelection.get(); }
    CPermanentEntitiesList* GetHighlightList() const { return m_pHighlights.get(); }
    CEntities* GetMoreHighlights() const { return m_pMoreHighlights.get(); }
    CEntity* GetMoreHighlightEntity() const { return m_pMoreHighlightEntity.get(); }
    /// The pick entity (an entry of the selection, not owned), null when none.
    CEntity* GetPickEntity() const { return m_pPickEntity; }
    bool OnlyAnnotationObjectsSelected() const { return m_bOnlyAnnotationObjectsSelected; }
    bool EnableAnnotationLineToolbar() const { return m_bEnableAnnotationLineToolbar; }
    bool EnableAnnotationFillToolbar() const { return m_bEnableAnnotationFillToolbar; }
    bool EnableAnnotationArrowToolbar() const { return m_bEnableAnnotationArrowToolbar; }
    bool EnableBreakToolbar() const { return m_bEnableBreakToolbar; }
    bool EnableEraseToolbar() const { return m_bEnableEraseToolbar; }
    bool IsFaultSelected() const { return m_bFaultSelected; }
    /// The identify dialog of ArcGIS layers (owned by the display), made on first use.
    CAOIdentifyDlg* GetAOIdentifyDlg(CWnd* parent);

    // --- Map tips, lines of section, resize and rotate state -----------------------------------
    /// The host's map-tip settings (not owned; null: none).
    void SetMapTipLayerStatusMap(CMapTipLayerStatus* status) { m_pMapTipLayerStatus = status; }
    bool IsMapTipsCurrentOnly() const;
    bool IsMapTipsOn() const;
    bool IsMapTipsLayerOk(const char* layerName) const;
    /// The host's lines of section (not owned; null: none).
    void SetArbitraryLineOfSectionList(CArbitraryLineOfSectionList* list) { m_pLineOfSectionList = list; }
    CArbitraryLineOfSectionList* GetArbitraryLineOfSectionList() const { return m_pLineOfSectionList; }
    /// Draws the host's lines of section on the map window (nothing without a list). Always 1.
    int DrawArbitraryLinesOfSection();
    mpResizeMode GetResizeMode() const { return m_ResizeMode; }
    int GetStartingRotation() const { return m_nStartingRotation; }
    int GetEndingRotation() const { return m_nEndingRotation; }
    double GetMoveOffsetX() const { return m_dMoveOffsetX; }
    double GetMoveOffsetY() const { return m_dMoveOffsetY; }

    // --- Text box and text attributes ------------------------------------------------------
    /// Applies the font bar's attributes (not owned) to the open text control: style, colours,
    /// face and character set; a new height reflows the text; a new horizontal alignment opens
    /// the control again at its position. Nothing without a control or attributes.
    void UpdateTextControl(CFontAttributes* attributes) override;
    /// Reads the text (with a line break at every wrap) and the attributes back from the open
    /// text control, with the text's rectangle on the map window, its size, position and, for
    /// point text, its anchor; the display's own attributes become a copy. Without a control
    /// nothing changes.
    void GetTextControlInformation(CString& text, CFontAttributes& attributes);
    /// The font attributes of a posted (402) or drawn annotation (2500-107) text as the
    /// document (not owned; null: none) gives them, its size in feet or metres as the project
    /// wants, and its rectangle and position on the map window. Other entities get the
    /// defaults.
    void ExtractFontFromEntity(const CLyrDoc* document, const CEntity* entity, CFontAttributes& attributes);
    /// Opens a text control over the text entity (not owned) for editing, closing an open
    /// one first; nothing for an entity that is not a text. scale is not used.
    void ActivateEntity(CEntity* entity, const CLyrDoc* document, CMapScale* scale);
    /// 1 when the list (not owned) holds only texts that share one font, whose attributes are
    /// then in attributes; anyBox tells whether one of them fills a box. 0 for a null or empty
    /// list, for any other entity and for differing fonts.
    int CheckForTextUniformity(const CEntities* entities, const CLyrDoc* document, CFontAttributes& attributes,
                               bool& anyBox);
    /// Shows the selection's shapes on the application's drawing-attributes bar (the main
    /// window, a CPlenairFrame; nothing without one) and makes the last one the template of
    /// new shapes; a sample polygon of the default line and fill when nothing has a shape.
    void UpdateDrawingAttributesDialog();

    // --- Messages to the host ---------------------------------------------------------------
    /// Sends message to the host window and returns the reply; without a host window nothing
    /// is sent and the reply is 0.
    LRESULT SendToHost(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    /// 3526: the tool mode ended.
    void SendToolTerminated() const;
    /// 3534 before an entity is built (desc: the description of an annotation shape, null for
    /// pencil entities); true when the host cancels the creation.
    bool SendEntityCreating(const CEntityDesc* desc) const;
    /// 3535: a text box is open already.
    void SendTextBoxOpen() const;
    /// 3564: the selection became empty.
    void SendSelectionEmptied() const;
    /// 3565 with its two parameters (see MapMessages.h).
    void SendSelectionChanged(WPARAM wParam, LPARAM lParam) const;
    /// 3567: nodes were selected.
    void SendNodesSelected() const;
    /// 3568: these entities changed (the list and the entities stay the caller's).
    void SendEntitiesChanged(const CEntities& changed) const;
    /// 3569 (wParam 0x1000): the host removes these entities from their layer.
    void SendDeleteEntities(const CEntities& entities) const;
    /// 3570: the host adds entity to the active layer (wParam 0 from the display, 0x1000 from
    /// a node command); true when it did.
    bool SendAddEntity(const CEntity& entity, WPARAM source) const;
    /// 3571: the joined point sequence and the entities joined.
    void SendEntitiesJoined(const CTXYZPts& points, const CEntities& joined) const;
    /// 3577: the one selected entity after the contour dialog.
    void SendContourEdited(const CEntity& entity) const;
    /// 3579: open the data attributes of the selected pencil entities.
    void SendOpenDataAttributes() const;
    /// 3594: a command that executed; the host takes it. Without a host it is deleted here.
    void SendCommandExecuted(std::unique_ptr<CMPCommand> command) const;
    /// 3608: the digitizer's map extents, already united with what was digitized.
    void SendExpandMapExtents(const CTExtents& mapExtents) const;
    /// 3609 (lParam 1): the extent of what was digitized, grown by the current view.
    void SendDigitizedExtents(const CTExtents& digitized) const;
    /// 3654 (wParam 1): a circle or ellipse annotation was handed over.
    void SendRoundShapeAdded() const;
    /// 3738: whether the layer check-out entries belong in the context menu (reply 1).
    bool QueryCheckOutEnabled() const;
    /// 3739: whether the active layer is checked out (a non-zero reply).
    bool QueryLayerCheckedOut() const;
    /// WM_COMMAND 38138: the host's add-well command.
    void SendAddWellCommand() const;
    /// WM_INITMENUPOPUP to the application's main window for menu (a popup handle).
    static void SendInitMenuPopup(HMENU menu);

protected:
    /// Pixel circles; previousRadius is always drawn, radius unless eraseOnly.
    void RedrawCircle(CPoint centre, int radius, int previousRadius, bool eraseOnly);

    /// Fits rect to the fixed full extent and places the control window; false, changing
    /// nothing, when the host window has no area.
    bool DoSetOCXPositionAndExtents(CDRect& rect, bool redraw);
    /// Shows the extent in the control and tells the host its extents changed.
    void ShowExtent(COleDispatchDriver& extent);
    bool IntersectWithFixedExtents(CDRect& rect) const;
    bool SetOCXPos(const RECT& rect, bool redraw);

private:
    void BuildNullLayer();
    void DrawDisplayEllipses(HDC hDC, int draw);
    void DrawDisplayPies(HDC hDC);
    void DeleteDisplayPies();
    /// A fresh transform of the current extent onto the map window's client area.
    void MakeTrackingTransform(CQuickTrans& trans) const;
    /// Reads the control's current extent into a new Rectangle driver; false without one.
    bool ReadExtent(COleDispatchDriver& rectangle) const;
    /// The layer at index of the control and its sheet.
    IDispatch* ControlLayer(short index) const;
    // Painting primitives: one entity each, with the pen and brush selected in dc.
    int DrawEntity_Point(CDC* dc, CEntity* entity, int extraRadius);
    int DrawEntity_Line(CDC* dc, CEntity* entity);
    int DrawEntity_Polygon(CDC* dc, CEntity* entity);
    int DrawEntity_Text(CDC* dc, CEntity* entity);
    int DrawEntity_AnnotationObjectCircle(CDC* dc, CEntity* entity, bool moving);
    int DrawEntity_AnnotationObjectEllipse(CDC* dc, CEntity* entity, bool moving);
    int DrawEntity_AnnotationObjectRectangle(CDC* dc, CEntity* entity, bool moving);
    int DrawEntity_AnnotationObjectLine(CDC* dc, CEntity* entity);
    int DrawEntity_AnnotationObjectPolygon(CDC* dc, CEntity* entity);
    void DrawEntity_Handles(CDC* dc, const tagDRECT& rectangle, DWORD fillColour, bool fixedAspect);
    void DrawEntity_HandlesRotated(CDC* dc, const tagDRECT& rectangle, DWORD fillColour, bool fixedAspect, int angle,
                                   SDOPt* centre);
    void DrawMoveHandle(CDC* dc, SDOPt& point);
    void DrawMoveHandleRotated(CDC* dc, SDOPt& point, int angle);
    void DrawRotateHandle(CDC* dc, CSDOEllipse* ellipse);
    /// The painter of the entity's kind: 1 painted, 0 Escape... see the source; painted tells
    /// whether the kind is one that is painted.
    int DrawByKind(CDC* dc, CEntity* entity, bool moving, bool& painted);
    /// A map point as a pixel, moved by the movement offset while an object moves.
    CPoint EntityPixel(double x, double y) const;
    // The device points of part 0's nodes, inner nodes on the pixel of the point before left out.
    std::vector<POINT> EntityPixels(const CEntity& entity) const;
    /// A line of 2 to 4 nodes all on one pixel.
    bool DegenerateLine(const CEntity& entity) const;
    /// The pixel rectangle round the selection.
    CRect SelectionPixelRect() const;
    // Tracking helpers.
    /// The continue (end false) or end of the resize in progress at point.
    void DragResize(UINT flags, CPoint point, bool end);
    /// The half sizes of a centred rectangle or ellipse after the size rules.
    void UpdateCenteredHalfSizes(UINT flags, int halfHeight, int halfWidth, SDOType type);
    /// The centred outline of the half sizes given.
    CRect CenteredOutline(int halfHeight, int halfWidth) const;
    /// The rotation reached with the pointer at point.
    int RotationAt(const CPoint& point) const;
    /// The node-drag feedback at p: circle (when asked) and the segments to the neighbours.
    void DrawNodeDrag(CDC* dc, CMPCommand* command, CPoint p, bool circle) const;
    /// The node drag draws for this entity.
    bool NodeDragShown(const CEntity& entity);
    // Creation helpers.
    /// Shows the creation error text in a stop box captioned "Error".
    static void ShowCreationError(const char* text);
    /// The annotation entity of key with shape (taken over), handed to the host.
    void CreateAnnotationEntity(WORD minor, CSDO* shape, bool roundShape);
    /// A pencil polygon or polyline of at least minimum points (after smoothing).
    void CreatePencilLine(const CTXYZPts& points, int close, int minimum, const char* message, double elevation);
    /// Fills the default arrowhead for the project once (its length unset).
    void FillDefaultArrowhead(const CEntityDesc& lineDesc);

    /// Replaces the selection by copies of list (null: empty) and tells the host.
    void SetSelectionList(const CEntities* list, bool notify);
    void ClearSelectionFlags();
    /// Marks nodes of the selected entities whose pixel passes inside; returns the count of
    /// selected nodes and the first entity with a node inside.
    template <class Inside>
    int MarkNodes(Inside inside, bool keep, CEntity*& first);
    /// The host window's client size; 0 without one.
    SIZE HostClientSize() const;

    CSDOLineDesc m_DefaultSDOLine;
    CSDOFillDesc m_DefaultSDOFill;
    CSDOLineDesc m_DefaultSDOLineText;
    CSDOFillDesc m_DefaultSDOFillText;
    mpMapSizeUnits m_DefaultRadiusUnits = static_cast<mpMapSizeUnits>(0);
    int m_DefaultCircleAreaUnits = 0;
    mpMapSizeUnits m_DefaultHeightWidthUnits = static_cast<mpMapSizeUnits>(0);
    int m_DefaultRectangleAreaUnits = 0;
    SDOArrowheadStyle m_DefaultArrowheadStyle = sdoArrowNone;
    CSDOArrowheadDesc m_DefaultArrowheadDesc;
    mpMapSizeUnits m_DefaultEllipseHeightUnits = static_cast<mpMapSizeUnits>(0);
    mpMapSizeUnits m_DefaultEllipseWidthUnits = static_cast<mpMapSizeUnits>(0);
    int m_nDefaultEllipseRotation = 0;
    int m_DefaultEllipseAreaUnits = 0;
    CWnd* m_pMessageParent = nullptr;
    std::unique_ptr<CMapWnd> m_pMapWnd;
    COleDispatchDriver m_pNullLayer;
    CString m_strTempFolder;
    CDRectList m_ExtentHistory;
    std::unique_ptr<CDRect> m_pSavedExtent;
    bool m_bRefreshPosted = false;
    double m_dCurrentScale = 0.0;
    BOOL m_bFullExtent = FALSE;
    bool m_bFixedFullExtent = false;
    CDRect m_FixedFullExtent;
    CDRect m_ControlFullExtent;
    bool m_bDeferUpdateMOLayers = false;
    CVisibilityMap* m_pVisibilityMap = nullptr;
    std::unique_ptr<CPieFactory> m_pPieFactory;
    std::unique_ptr<CDrainageEllipseFactory> m_pLCDrainageEllipseFactory;
    std::unique_ptr<CDrainageEllipseFactory> m_pVirtualDrainageEllipseFactory;
    std::unique_ptr<CConditionalPieList> m_pPieList;
    DWORD m_dwLastEntityType = 0;
    CEntityDesc* m_pTextEntityDesc = nullptr;
    std::unique_ptr<CEntityDesc> m_pPencilEntityDesc;
    std::unique_ptr<CLayerReferences> m_pLayerReferences;
    std::map<IDispatch*, CSheet*> m_MapLayerToSheet;
    CSheetDisplayArray m_SheetDisplayArray;
    std::unique_ptr<CTCoordSys> m_pDisplaySystem;
    mpMapSizeUnits m_TextUnits = static_cast<mpMapSizeUnits>(1);
    BOOL m_bDrawActiveAOI = FALSE;
    bool m_bRotatingObject = false;
    bool m_bMapPlenairMode = true;
    bool m_bIsRenderingMO = false;
    ULONG_PTR m_GdiplusToken = 0;

    // Tool members (made by CreateToolMembers and AddStrategiesAndSprites; the destructor
    // ends them in its own order through DestroyToolMembers).
    void CreateToolMembers();
    void AddStrategiesAndSprites();
    void DestroySpritesAndLists();
    /// The strategy of that type, of the class the display made for it; null when absent.
    template <class Strategy>
    Strategy* StrategyOf(WORD type) const;
    /// The frame of the inverting redraws: the snap sprite off, a white XOR pen and a hollow
    /// brush on the map window's context, draw, everything restored.
    template <class Draw>
    void XorRedraw(Draw draw);
    /// Shows radius (pixels) as a dotted circle around the mouse and lets the user drag a
    /// circle; the tracked circle's width in map units, 0 when none.
    double TrackRadiusCircle(UINT radius);
    CORVSprite* ReplaceBlankSprite(std::unique_ptr<CORVSprite>& sprite, bool (CMapDisplay::*hide)(), int width,
                                   int height);

    std::unique_ptr<CTrackingObjectStack> m_pTrackingObjects;
    std::unique_ptr<CORVSprite> m_pSnapSprite;
    std::unique_ptr<CORVSprite> m_pCursorSprite;
    std::unique_ptr<CORVSprite> m_pTipSprite;
    std::unique_ptr<CPermanentEntitiesList> m_pSelection;
    std::unique_ptr<CPermanentEntitiesList> m_pHighlights;
    std::unique_ptr<CEntities> m_pMoreHighlights;
    std::unique_ptr<CEntity> m_pMoreHighlightEntity;
    CEntity* m_pPickEntity = nullptr;
    bool m_bOnlyAnnotationObjectsSelected = false;
    bool m_bEnableAnnotationLineToolbar = false;
    bool m_bEnableAnnotationFillToolbar = false;
    bool m_bEnableAnnotationArrowToolbar = false;
    bool m_bEnableBreakToolbar = false;
    bool m_bEnableEraseToolbar = false;
    bool m_bFaultSelected = false;
    CMapTipLayerStatus* m_pMapTipLayerStatus = nullptr;
    CArbitraryLineOfSectionList* m_pLineOfSectionList = nullptr;
    const CEntities* m_pMovedEntities = nullptr; // not owned: what a movement drags
    CMPCommand* m_pNodeCommand = nullptr;        // not owned: the node move being tracked
    int m_TrackLine[4] = {-1, -1, -1, -1};
    // Tracking state of the drags (resizes, rotation, movement), kept between mouse-down,
    // mouse moves and mouse-up; pixel sizes unless said otherwise.
    mpResizeMode m_ResizeMode = mpResizeModeNone;
    mpResizeHandle m_ResizeHandle = mpResizeTop;
    CRect m_rcResize;
    CRect m_rcResizeStart;
    double m_dResizeAspect = 1.0;
    bool m_bResizeAllowInvert = true;
    bool m_bResizeAllowEmpty = true;
    bool m_bResizeKeepAspect = false;
    CPoint m_ptAnchor{0, 0};
    int m_nCircleRadius = 0;
    int m_nPrevCircleRadius = 0;
    int m_nHalfHeight = 0;
    int m_nPrevHalfHeight = 0;
    int m_nHalfWidth = 0;
    int m_nPrevHalfWidth = 0;
    int m_nResizeEllipseRotation = 0;
    CPoint m_ptRotateGrip{0, 0};
    CRect m_rcRotate;
    int m_nStartingRotation = 0;
    int m_nEndingRotation = 0;
    COleDispatchDriver m_pRefreshRect; // a map-control rectangle reused for tracking-layer refreshes
    double m_dMoveOffsetX = 0.0;
    double m_dMoveOffsetY = 0.0;
    std::unique_ptr<CAOIdentifyDlg> m_pAOIdentifyDlg;
};

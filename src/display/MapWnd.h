// CMapWnd: the window of the map control inside a map display, with its extent cache and the
// redraw guards that keep the control from repainting in the middle of interactive work.
#pragma once

#include "platform/mapobjects/MapControl.h"
#include "renderers/DrawContext.h"
#include "siblings/cobrant/TExtents.h"

#include <memory>

class CMapDisplay;
class CMapScale;
class CTCoordSys;

/// The map control window of a display. The display owns it; the message window is the
/// display's parent window (not owned).
class CMapWnd : public CMap1
{
public:
    class CDeferSelectionRedraw;

    /// The deferrals under way and the paints skipped meanwhile, for the trackers below.
    class CRedrawDeferrals
    {
    public:
        void RegisterDeferInstance()
        {
            ++m_nDeferCount;
            m_bDefer = true;
        }
        bool ShouldDeferRedraw() const { return m_bDefer; }
        void PaintCalled() { ++m_nPaintCount; }
        int GetPaintCount() const { return m_nPaintCount; }
        int GetDeferCount() const { return m_nDeferCount; }

    protected:
        /// Ends one deferral; true when it was the last.
        bool EndDeferral();
        void ResetPaintCount() { m_nPaintCount = 0; }

    private:
        bool m_bDefer = false;
        int m_nPaintCount = 0;
        int m_nDeferCount = 0;
    };

    /// Counts the paints of the control skipped while interactive work defers them; the
    /// last end of a deferral repaints once when any was skipped.
    class CTrackControlRedraw : public CRedrawDeferrals
    {
    public:
        explicit CTrackControlRedraw(CMapWnd* wnd) : m_pWnd(wnd) {}
        void UnRegisterDeferInstance();

    private:
        CMapWnd* m_pWnd;
    };

    /// The same for the host's drawing of the selection: the last end of a deferral asks
    /// the host to draw it (message 3531) once when any draw was skipped.
    class CTrackSelectionRedraw : public CRedrawDeferrals
    {
    public:
        explicit CTrackSelectionRedraw(CMapWnd* wnd) : m_pWnd(wnd) {}
        void UnRegisterDeferInstance(bool redraw);

    private:
        CMapWnd* m_pWnd;
    };

    /// Defers the selection drawing of a map window for its lifetime (null: nothing).
    class CDeferSelectionRedraw
    {
    public:
        explicit CDeferSelectionRedraw(const CMapWnd* wnd);
        ~CDeferSelectionRedraw();
        CDeferSelectionRedraw(const CDeferSelectionRedraw& other);
        CDeferSelectionRedraw& operator=(const CDeferSelectionRedraw& other) = default;
        /// The end of this deferral asks for no selection drawing.
        void PreventRedrawOnExit() { m_bRedrawOnExit = false; }

    private:
        CTrackSelectionRedraw* m_pTracker = nullptr;
        bool m_bRedrawOnExit = true;
    };

    /// Defers the control's painting and the selection drawing for its lifetime.
    class CDeferControlRedraw
    {
    public:
        explicit CDeferControlRedraw(const CMapWnd* wnd);
        ~CDeferControlRedraw();
        CDeferControlRedraw(const CDeferControlRedraw& other);
        CDeferControlRedraw& operator=(const CDeferControlRedraw& other) = default;
        void PreventRedrawOnExit() { m_Selection.PreventRedrawOnExit(); }

    private:
        static CTrackControlRedraw* TrackerOf(const CMapWnd* wnd);
        CTrackControlRedraw* m_pTracker = nullptr;
        CDeferSelectionRedraw m_Selection;
    };

    /// messageWnd receives messages 3528, 3531 and 3532 (not owned; may be null).
    explicit CMapWnd(CWnd* messageWnd);
    ~CMapWnd() override;

    void SetDisplay(CMapDisplay* display) { m_pDisplay = display; }
    CMapDisplay* GetDisplay() const { return m_pDisplay; }
    CWnd* GetMessageWnd() const { return m_pMessageWnd; }
    /// The control's window is this object's own: its messages already reach this class.
    void AttachControlWindow() {}
    void SetDisplaySystem(const CTCoordSys* system);

    CTrackControlRedraw& GetControlRedraw() const { return *m_pControlRedraw; }
    CTrackSelectionRedraw& GetSelectionRedraw() const { return *m_pSelectionRedraw; }

    // --- Extents, through the cache --------------------------------------------------------
    /// A new Rectangle of the shown extent (the caller owns it).
    [[nodiscard]] IDispatch* GetExtent();
    void SetExtent(IDispatch* rectangle);
    [[nodiscard]] IDispatch* GetFullExtent();
    void SetFullExtent(IDispatch* rectangle);
    const CTExtents& GetCurExtents();
    const CTExtents& GetFullExtents() const { return m_FullExtents; }
    void CenterAt(double x, double y);
    void SetClipShape(IDispatch* shape);
    /// With false the cache is only marked stale; with true it is read from the control.
    void RefreshExtentCache(bool refresh);
    bool IsCacheValid() const { return m_bCacheValid; }
    void SetExtentsFromCTExtents(const CTExtents& extents);
    /// Forces the current extents inside the full extents; true when they moved.
    bool ForceExtentInsideFull();

    // --- Conversions through the cache ------------------------------------------------------
    void PixelToMapCached(double px, double py, double& x, double& y);
    /// Rounded half away from zero and truncated.
    void MapToPixelCached(double x, double y, long& px, long& py);
    /// Moved half a pixel away from zero, not truncated.
    void MapToPixelCached(double x, double y, double& px, double& py);
    double PixelToMapLengthCached(double pixels);
    double MapToPixelLengthCached(double length);
    /// A new "MapObjects2.Point" of the map point under a pixel (caller owns); null when it
    /// cannot be made.
    [[nodiscard]] IDispatch* MakeMapPoint(const POINT& pixel);
    POINT PointToPixel(double x, double y);

    // --- Interaction -------------------------------------------------------------------------
    /// Drags the map; the selection is drawn once, after the first real paint that follows.
    void Pan();
    [[nodiscard]] IDispatch* TrackRectangle();
    [[nodiscard]] IDispatch* TrackPolygon();
    [[nodiscard]] IDispatch* TrackCircle();
    [[nodiscard]] IDispatch* TrackLine();
    void RefreshTrackRectangle(IDispatch* rectangle);
    void RefreshTrackLayer();

    /// The control's printing, picture export and output to a device context, each with the
    /// host's scale; a failure is shown to the user and ends the call (FALSE).
    BOOL PrintMap(LPCSTR docName, LPCSTR outputFile, BOOL landscape);
    BOOL ExportMap(short exportType, LPCSTR fileName, double scaleFactor);
    BOOL ExportMap(short exportType, LPCSTR fileName, double scaleFactor, const VARIANT& useSourceDepth);
    BOOL OutputMap(long hDC, long x, long y, long width, long height, const VARIANT& drawFlags);

    /// Asks the message window for the scale to paint with (message 3532); null without one.
    const CMapScale* GetMapScaleFromHost() const;
    /// The drawing under way: its scale and, for printing and export, its output rectangles;
    /// empty outside a drawing.
    const CDrawContext& GetDrawing() const { return m_Drawing; }
    /// The output rectangles of the next drawing into another device (map rectangle and
    /// device rectangle); forgotten when that drawing ends.
    void SetOutputRects(const CDRect& map, const RECT& device) { m_Drawing.SetOutputRects(map, device); }
    /// Whether a pan's selection deferral waits for the next real paint.
    bool HasPendingSelectionDefer() const { return m_pPendingSelectionDefer != nullptr; }

protected:
    void OnPaint() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void EnsureCache();
    template <class Call>
    BOOL RenderOutput(Call call);

    CWnd* m_pMessageWnd;
    std::unique_ptr<CTrackControlRedraw> m_pControlRedraw;
    std::unique_ptr<CTrackSelectionRedraw> m_pSelectionRedraw;
    CMapDisplay* m_pDisplay = nullptr;
    double m_dCacheLeft = 0.0;
    double m_dCacheTop = 0.0;
    double m_dCacheWidth = 0.0;
    double m_dCacheHeight = 0.0;
    int m_nCacheClientWidth = 0;
    int m_nCacheClientHeight = 0;
    bool m_bCacheValid = false;
    bool m_bPanPending = false;
    std::unique_ptr<CDeferSelectionRedraw> m_pPendingSelectionDefer;
    CTExtents m_FullExtents;
    CTExtents m_CurExtents;
    CDrawContext m_Drawing;
};

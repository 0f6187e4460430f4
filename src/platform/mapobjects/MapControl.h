// The map control: a window that draws map layers and image layers with their renderers,
// keeps the view's extents, runs the track loops and puts the map out to pages, pictures and
// metafiles.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoDispatchObject.h"
#include "platform/mapobjects/MoGeometry.h"
#include "platform/win/Window.h"

#include <string>
#include <vector>

class CMap1;

/// DISPIDs of the control's automation members (GetControlDispatch). The back colour and
/// Refresh are the standard ones of controls.
namespace map_dispid {
inline constexpr DISPID BackColor = -501;
inline constexpr DISPID Refresh = -550;
inline constexpr DISPID ScrollBars = 2; // Boolean, kept: the control shows no scroll bars
inline constexpr DISPID Layers = 3;
inline constexpr DISPID Extent = 4;
inline constexpr DISPID FullExtent = 5;
inline constexpr DISPID TrackingLayer = 6;
inline constexpr DISPID ClipShape = 16;
inline constexpr DISPID RefreshRect = 20;
inline constexpr DISPID CenterAt = 21;
inline constexpr DISPID Pan = 22;
inline constexpr DISPID TrackRectangle = 23;
inline constexpr DISPID TrackPolygon = 24;
inline constexpr DISPID TrackCircle = 25;
inline constexpr DISPID TrackLine = 26;
inline constexpr DISPID ToMapPoint = 27;
inline constexpr DISPID FromMapPoint = 28;
inline constexpr DISPID ToMapDistance = 29;
inline constexpr DISPID FromMapDistance = 30;
inline constexpr DISPID PrintMap = 31;
inline constexpr DISPID ExportMap = 32;
inline constexpr DISPID OutputMap = 33;

// The Layers collection.
inline constexpr DISPID LayersItem = 0;
inline constexpr DISPID LayersCount = 1;
inline constexpr DISPID LayersAdd = 2;
inline constexpr DISPID LayersRemove = 3;
inline constexpr DISPID LayersClear = 4;
inline constexpr DISPID LayersMoveTo = 5;
inline constexpr DISPID LayersMoveToBottom = 6;
inline constexpr DISPID LayersMoveToTop = 7;

// The tracking layer.
inline constexpr DISPID TrackingRefresh = 1;
inline constexpr DISPID TrackingAddEvent = 2;
inline constexpr DISPID TrackingRemoveEvent = 3;
inline constexpr DISPID TrackingClearEvents = 4;
inline constexpr DISPID TrackingEventCount = 5;
inline constexpr DISPID TrackingSymbol = 6;

// The drawing events, called on the container's event interface (SetEventDispatch) as
// methods: BeforeLayerDraw (index as a 16-bit integer, hDC), AfterLayerDraw (index,
// canceled as a Boolean, hDC), BeforeTrackingLayerDraw (hDC), AfterTrackingLayerDraw (hDC);
// the device context handle passes as a 64-bit integer.
inline constexpr DISPID BeforeLayerDrawEvent = 1;
inline constexpr DISPID AfterLayerDrawEvent = 2;
inline constexpr DISPID BeforeTrackingLayerDrawEvent = 3;
inline constexpr DISPID AfterTrackingLayerDrawEvent = 4;
} // namespace map_dispid

/// The drawing events the control raises to its container, in this order for one paint:
/// per layer from the bottom (highest index) to the top (index 0) BeforeLayerDraw, the
/// layer's drawing, AfterLayerDraw; then BeforeTrackingLayerDraw, the tracking layer's
/// events, AfterTrackingLayerDraw. The device context is the one being painted.
class CMapControlEvents
{
public:
    virtual ~CMapControlEvents() = default;
    virtual void BeforeLayerDraw(short index, HDC hDC) {}
    virtual void AfterLayerDraw(short index, bool canceled, HDC hDC) {}
    virtual void BeforeTrackingLayerDraw(HDC hDC) {}
    virtual void AfterTrackingLayerDraw(HDC hDC) {}
};

/// The control's Layers collection: index 0 is the top layer, drawn last. Layers are
/// "MapObjects2.MapLayer" and "MapObjects2.ImageLayer" objects; the collection holds one
/// reference to each.
class CMoLayers
{
public:
    explicit CMoLayers(CMap1& map) : m_map(map) {}
    short GetCount() const;
    /// The layer at index (not AddRef'd); null outside the collection.
    IDispatch* Item(short index) const;
    /// Puts a valid layer on top; FALSE for a layer that is not valid (no data) or null.
    BOOL Add(IDispatch* layer);
    void MoveTo(short from, short to);
    void MoveToBottom(short index);
    void Remove(short index);
    void Clear();

private:
    CMap1& m_map;
};

/// The control's tracking layer: shapes ("events") drawn over the layers with one of its
/// symbols, and redrawn on their own without the layers below.
class CMoTrackingLayer
{
public:
    explicit CMoTrackingLayer(CMap1& map) : m_map(map) {}
    /// Adds an event for a shape object drawn with the symbol at symbolIndex; returns the
    /// event's index. The shape is copied.
    long AddEvent(IDispatch* shape, short symbolIndex);
    void RemoveEvent(long index);
    void ClearEvents();
    long GetEventCount() const;
    /// The symbol object ("MapObjects2.Symbol") of an index, made on first use (not AddRef'd).
    IDispatch* GetSymbol(short index);
    /// Redraws the tracking layer over the rectangle (null: the whole map); with erase the
    /// layers below are drawn again too.
    void Refresh(bool erase, IDispatch* rectangle = nullptr);

private:
    CMap1& m_map;
};

/// The map control window (class id {9BD6A64B-CE75-11D1-AF04-204C4F4F5020}).
///
/// Extents: Extent is the map rectangle the client area shows. A requested extent is widened
/// about its centre to the client area's aspect, so one map unit has the same size in x and
/// y. FullExtent is the union of the layers' extents unless set; an empty map has 0,0,1,1.
/// Until a caller sets the extent (SetExtent, CenterAt, Pan), the map shows its full extent
/// as layers come and go.
/// Map y grows upwards, pixel y downwards.
///
/// Track loops (TrackRectangle, TrackPolygon, TrackCircle, TrackLine, Pan) start at the last
/// left-button press the window received and take the mouse messages for the window from the
/// thread's queue until the shape is complete, dispatching every other message (paints
/// included); when the queue runs dry the shape ends where the mouse last was.
class CMap1 : public CWnd
{
public:
    static constexpr const char* kClassId = "{9BD6A64B-CE75-11D1-AF04-204C4F4F5020}";

    CMap1();
    ~CMap1() override;

    /// Makes the control window as a child of parent (rect in the parent's client area).
    /// classId must be the control's; FALSE for any other or when the window cannot be made.
    BOOL CreateControl(const char* classId, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);

    /// The container that receives the drawing events (not owned; null: none).
    void SetEventSink(CMapControlEvents* sink) { m_sink = sink; }
    CMapControlEvents* GetEventSink() const { return m_sink; }
    /// The container's event interface, called by DISPID (map_dispid) for the drawing
    /// events after the C++ sink; the control holds a reference until it is replaced (null:
    /// none) or the control goes.
    void SetEventDispatch(IDispatch* sink);

    /// The control's automation object: the members of this class by name and DISPID
    /// (map_dispid). Not AddRef'd unless asked; it outlives the control when a caller keeps a
    /// reference, and then fails every call with an automation error.
    IDispatch* GetControlDispatch(bool addRef = false);

    // --- Layers ------------------------------------------------------------------------
    CMoLayers GetLayers() { return CMoLayers(*this); }
    CMoTrackingLayer GetTrackingLayer() { return CMoTrackingLayer(*this); }

    // --- Extents -----------------------------------------------------------------------
    /// A new "MapObjects2.Rectangle" of the shown extent; the caller owns it.
    [[nodiscard]] IDispatch* GetExtent() const;
    /// Shows the rectangle (a Rectangle or any shape: its extent), then repaints.
    void SetExtent(IDispatch* rectangle);
    [[nodiscard]] IDispatch* GetFullExtent() const;
    void SetFullExtent(IDispatch* rectangle);
    mo::Rect ExtentRect() const;
    void SetExtentRect(const mo::Rect& rect);
    mo::Rect FullExtentRect() const;
    void SetFullExtentRect(const mo::Rect& rect);
    /// Keeps the extent's size and puts its centre on the point.
    void CenterAt(double x, double y);
    /// Map point of a client pixel position (pixel edges: 0,0 is the top-left corner).
    void ToMapPoint(double px, double py, double& x, double& y) const;
    /// Client pixel of a map point, rounded half away from zero.
    void FromMapPoint(double x, double y, long& px, long& py) const;
    /// "MapObjects2.Point" forms of the two (the caller owns the point made).
    [[nodiscard]] IDispatch* ToMapPoint(float px, float py) const;
    void FromMapPoint(IDispatch* point, float& px, float& py) const;
    double ToMapDistance(float pixels) const;
    float FromMapDistance(double distance) const;

    // --- Appearance and repaint -------------------------------------------------------
    COLORREF GetBackColor() const { return m_backColor; }
    void SetBackColor(COLORREF colour);
    /// Property by DISPID (map_dispid): 2 (a Boolean, kept), 16 (the clip shape: drawing keeps
    /// inside the shape's extent; Nothing clips nothing) and the other properties of the
    /// automation object. FALSE for unknown DISPIDs, read-only properties or wrong types.
    BOOL SetProperty(DISPID dispid, const VARIANT& value);
    /// The value (the caller clears it); VT_EMPTY for unknown DISPIDs.
    VARIANT GetProperty(DISPID dispid) const;
    /// Repaints everything now.
    void Refresh();
    /// Repaints the part of the window that shows the map rectangle, now.
    void RefreshRect(IDispatch* rectangle);

    // --- Track loops ---------------------------------------------------------------------
    /// The rectangle dragged from the last press; a new Rectangle (caller owns) or null
    /// when the mouse did not move off the press point.
    [[nodiscard]] IDispatch* TrackRectangle();
    /// Vertices clicked from the last press, ended by a double click; a new Polygon
    /// (caller owns) or null with fewer than three vertices.
    [[nodiscard]] IDispatch* TrackPolygon();
    /// Vertices clicked from the last press, ended by a double click; a new Line or null with
    /// fewer than two.
    [[nodiscard]] IDispatch* TrackLine();
    /// A circle dragged from its centre at the last press: a new Polygon of 72 vertices, or
    /// null for a zero radius.
    [[nodiscard]] IDispatch* TrackCircle();
    /// Drags the map with the mouse from the last press; the map moves with the mouse.
    void Pan();

    // --- Output -----------------------------------------------------------------------------
    /// Prints the map on one page: a PDF file, or PostScript when outputFile ends in ".ps"
    /// or ".eps"; with no file, "<docName>.pdf" in the working folder. The page is landscape
    /// when asked. FALSE when the file cannot be written.
    BOOL PrintMap(LPCSTR docName, LPCSTR outputFile, BOOL landscape);
    /// exportType 0: our metafile file; 1: PNG file; 2: a metafile kept in memory
    /// (LastExportedMetafile). scaleFactor multiplies the window's size in pixels.
    BOOL ExportMap(short exportType, LPCSTR fileName, double scaleFactor, const VARIANT& useSourceDepth);
    BOOL ExportMap(short exportType, LPCSTR fileName, double scaleFactor);
    /// Draws the map into the rectangle (x, y, width, height) of a device context.
    BOOL OutputMap(long hDC, long x, long y, long width, long height, const VARIANT& drawFlags);
    /// The metafile of the last export of type 2 (owned by the control; null when none).
    HENHMETAFILE LastExportedMetafile() const { return m_lastMetafile; }

    // --- Observations --------------------------------------------------------------------
    /// Errors met by the last paint or output: one text per layer that could not be drawn
    /// (its files gone or unreadable); the layer was skipped.
    const std::vector<std::string>& DrawErrors() const { return m_drawErrors; }
    /// Adds a failure met while the map was drawn that no layer reported itself (a host's
    /// drawing over the map, a paint cut short).
    void AddDrawError(std::string error) { m_drawErrors.push_back(std::move(error)); }
    /// Paints the control performed (for hosts and tests).
    int PaintCount() const { return m_paintCount; }
    /// The position of the last left-button press in client pixels.
    POINT LastPress() const { return m_lastPress; }

    /// Draws the map of extent into the device rectangle target (device pixels): background,
    /// layers bottom first with their events, the tracking layer with its events.
    void DrawMap(HDC hdc, const RECT& target, const mo::Rect& extent, bool raiseEvents);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    friend class CMoLayers;
    friend class CMoTrackingLayer;

    struct TrackEvent
    {
        mo::Shape shape;
        short symbol = 0;
    };
    enum class TrackMode
    {
        Rectangle,
        Polygon,
        Line,
        Circle,
        Pan,
    };
    /// Runs one modal loop; points receives the press point and the vertices clicked (pixels),
    /// last receives the mouse position at the end.
    void RunTrackLoop(TrackMode mode, std::vector<POINT>& points, POINT& last);
    void DrawRubberBand(TrackMode mode, const std::vector<POINT>& points, POINT mouse);
    void LayersChanged(bool firstLayer);
    void RaiseBeforeLayerDraw(short index, HDC hdc);
    void RaiseAfterLayerDraw(short index, HDC hdc);
    void RaiseTrackingLayerDraw(bool before, HDC hdc);
    mo::Rect FittedExtent(const mo::Rect& wanted) const;
    SIZE ClientSize() const;

    std::vector<mo::DispatchRef> m_layers;
    std::vector<TrackEvent> m_events;
    std::vector<mo::DispatchRef> m_trackSymbols;
    CMapControlEvents* m_sink = nullptr;
    mo::DispatchRef m_eventDispatch;
    mo::DispatchRef m_control; // the automation object, made on first use
    mo::Rect m_extent{0.0, 1.0, 1.0, 0.0};
    bool m_hasExtent = false;
    bool m_autoExtent = true; // the extent was chosen by the control, not by a caller
    mo::Rect m_fullExtent{0.0, 1.0, 1.0, 0.0};
    bool m_fixedFullExtent = false;
    COLORREF m_backColor = 0xFFFFFF;
    bool m_property2 = true;
    mo::DispatchRef m_clipShape;
    std::vector<std::string> m_drawErrors;
    int m_paintCount = 0;
    POINT m_lastPress{0, 0};
    bool m_tracking = false;
    HENHMETAFILE m_lastMetafile = nullptr;
};

// The map control window.
#include "platform/mapobjects/MapControl.h"

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/mapobjects/MapControlDispatch.h"
#include "platform/mapobjects/MapDrawing.h"
#include "platform/mapobjects/MoDataObjects.h"
#include "platform/mapobjects/MoImageLayer.h"
#include "platform/mapobjects/MoRendererObjects.h"
#include "platform/mapobjects/MoShapeObjects.h"
#include "platform/win/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

namespace {

// Keeps a stack of layer objects and a list of tracked shapes, and draws both into a window, a
// page, a metafile, an image or a device context of the caller. The layer and tracking helpers
// work directly on lists that the map owns. Changes to them end in a refresh, which leads through
// OnPaint to DrawMap, the routine the print and export calls also use. The wanted extent is stored
// as given and fitted to the window's shape on reading, so pixel conversions share one scale for x
// and y. Mouse tracking starts from the press that WindowProc recorded.
std::string Lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The extent of a layer object; false when it has none.
bool LayerExtent(IDispatch* layer, mo::Rect& extent)
{
    if (auto* image = mo::CMoDispatchObject::As<mo::CMoImageLayerObject>(layer)) {
        if (!image->Valid())
            return false;
        extent = image->Extent();
        return true;
    }
    if (auto* map = mo::CMoDispatchObject::As<mo::CMoMapLayerObject>(layer)) {
        // An exception from the engine counts as having no extent, so one failing layer cannot
        // stop FullExtentRect from joining the others.
        try {
            if (!map->Engine().Valid())
                return false;
            extent = map->Engine().Extent();
            return !extent.IsEmpty();
        } catch (...) {
            return false;
        }
    }
    return false;
}

// An object that is neither an image layer nor a map layer counts as invisible, so DrawMap passes
// over it.
bool LayerVisible(IDispatch* layer)
{
    if (auto* image = mo::CMoDispatchObject::As<mo::CMoImageLayerObject>(layer))
        return image->Visible();
    if (auto* map = mo::CMoDispatchObject::As<mo::CMoMapLayerObject>(layer))
        return map->Engine().Visible();
    return false;
}

// Add uses this as its gate: an object of another kind is refused just like an invalid layer.
bool LayerValid(IDispatch* layer)
{
    if (auto* image = mo::CMoDispatchObject::As<mo::CMoImageLayerObject>(layer))
        return image->Valid();
    if (auto* map = mo::CMoDispatchObject::As<mo::CMoMapLayerObject>(layer))
        return map->Engine().Valid();
    return false;
}

// Null, foreign and empty shapes all give nullopt, so the setters that take a dispatch pointer
// ignore such arguments. A shape of any kind will do, since its bounding rectangle is what counts.
std::optional<mo::Rect> RectOf(IDispatch* shapeObject)
{
    std::shared_ptr<mo::Shape> shape = mo::ShapeOf(shapeObject);
    if (!shape || shape->IsEmpty())
        return std::nullopt;
    return shape->GetRect();
}

// The new object comes with a reference that passes to the caller, who has to release it.
IDispatch* NewRectangle(const mo::Rect& rect)
{
    return mo::NewShapeObject(std::make_shared<mo::Shape>(mo::Shape::MakeRectangle(rect)));
}

} // namespace

// ---------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------
short CMoLayers::GetCount() const
{
    return static_cast<short>(m_map.m_layers.size());
}

// An index out of range gives null rather than an error. No reference is added here for the
// pointer handed out.
IDispatch* CMoLayers::Item(short index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_map.m_layers.size())
        return nullptr;
    return m_map.m_layers[static_cast<size_t>(index)].Get();
}

// A new layer goes to index 0, which is the top of the map because DrawMap paints from the highest
// index down. Null or invalid layers leave the collection as it was.
BOOL CMoLayers::Add(IDispatch* layer)
{
    if (!layer || !LayerValid(layer))
        return FALSE;
    // Read before the insert, since afterwards the list is never empty and LayersChanged could not
    // tell that this was the first layer.
    const bool first = m_map.m_layers.empty();
    m_map.m_layers.insert(m_map.m_layers.begin(), mo::DispatchRef(layer, true));
    m_map.LayersChanged(first);
    return TRUE;
}

// The target is the position the layer has once the move is done: with A, B, C, moving 0 to 2
// gives B, C, A. Bad or equal indexes change nothing and cause no repaint.
void CMoLayers::MoveTo(short from, short to)
{
    auto& layers = m_map.m_layers;
    if (from < 0 || to < 0 || static_cast<size_t>(from) >= layers.size() || static_cast<size_t>(to) >= layers.size() || from == to)
        return;
    // This copy holds a reference while the layer is out of the list; without it the erase could
    // drop the last one.
    mo::DispatchRef moved = layers[static_cast<size_t>(from)];
    layers.erase(layers.begin() + from);
    layers.insert(layers.begin() + to, moved);
    m_map.LayersChanged(false);
}

void CMoLayers::MoveToBottom(short index)
{
    // With no layers the target becomes -1, which MoveTo rejects, so an empty map needs no test of
    // its own.
    MoveTo(index, static_cast<short>(m_map.m_layers.size() - 1));
}

void CMoLayers::Remove(short index)
{
    auto& layers = m_map.m_layers;
    if (index < 0 || static_cast<size_t>(index) >= layers.size())
        return;
    layers.erase(layers.begin() + index);
    m_map.LayersChanged(false);
}

// LayersChanged finds the list empty and puts the extent back to the unit square, dropping one
// that a caller had set.
void CMoLayers::Clear()
{
    m_map.m_layers.clear();
    m_map.LayersChanged(false);
}

// ---------------------------------------------------------------------------
// Tracking layer
// ---------------------------------------------------------------------------
long CMoTrackingLayer::AddEvent(IDispatch* shape, short symbolIndex)
{
    // The event stores a copy of the shape, so later changes to the caller's object do not move
    // it. The result is the event's index, or -1 when the object holds no shape.
    std::shared_ptr<mo::Shape> engine = mo::ShapeOf(shape);
    if (!engine)
        return -1;
    m_map.m_events.push_back(CMap1::TrackEvent{*engine, symbolIndex});
    Refresh(false, shape);
    return static_cast<long>(m_map.m_events.size() - 1);
}

// Events behind the removed one move down by one, so indexes that AddEvent returned for them no
// longer fit.
void CMoTrackingLayer::RemoveEvent(long index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_map.m_events.size())
        return;
    // Copied before the erase because its rectangle is still needed afterwards to repaint the area
    // the event covered.
    const mo::Shape removed = m_map.m_events[static_cast<size_t>(index)].shape;
    m_map.m_events.erase(m_map.m_events.begin() + index);
    IDispatch* shape = mo::NewShapeObject(std::make_shared<mo::Shape>(removed));
    Refresh(true, shape);
    // RefreshRect has finished with the temporary shape by now, and this gives back the reference
    // it was created with.
    if (shape)
        shape->Release();
}

void CMoTrackingLayer::ClearEvents()
{
    m_map.m_events.clear();
    Refresh(true);
}

long CMoTrackingLayer::GetEventCount() const
{
    return static_cast<long>(m_map.m_events.size());
}

// Symbols are made on demand up to the index asked for: asking for 3 in an empty list creates 0 to
// 3. Indexes outside 0 to 255 give null. The list belongs to the map, so each tracking layer
// object on that map sees the same symbols.
IDispatch* CMoTrackingLayer::GetSymbol(short index)
{
    if (index < 0 || index > 255)
        return nullptr;
    auto& symbols = m_map.m_trackSymbols;
    while (symbols.size() <= static_cast<size_t>(index))
        symbols.emplace_back(mo::CMoPropertyBagObject::Create("MapObjects2.Symbol"), false);
    return symbols[static_cast<size_t>(index)].Get();
}

// With erase set, the map is painted again from the layers up, within the rectangle if one is
// given. Without it the rectangle is not used and all events are drawn over the present picture,
// which suits an added event but cannot remove one.
void CMoTrackingLayer::Refresh(bool erase, IDispatch* rectangle)
{
    if (!m_map.GetSafeHwnd())
        return;
    if (erase) {
        if (rectangle)
            m_map.RefreshRect(rectangle);
        else
            m_map.Refresh();
        return;
    }
    // Only the tracking layer is drawn again, over what the window shows.
    const SIZE size = m_map.ClientSize();
    if (size.cx <= 0 || size.cy <= 0)
        return;
    HDC hdc = ::GetDC(m_map.GetSafeHwnd());
    CDC* dc = CDC::FromHandle(hdc);
    const mo::Rect extent = m_map.ExtentRect();
    // The fitted extent has the window's proportions, so the scale taken from the width also holds
    // for the height. The two zeros put the top left map corner at the client origin.
    mo::draw::ViewTransform view{extent.left, extent.top, size.cx / extent.Width(), 0.0, 0.0, extent};
    m_map.RaiseTrackingLayerDraw(true, hdc);
    for (const CMap1::TrackEvent& event : m_map.m_events)
        mo::draw::DrawShape(*dc, event.shape, GetSymbol(event.symbol), view);
    m_map.RaiseTrackingLayerDraw(false, hdc);
    ::ReleaseDC(m_map.GetSafeHwnd(), hdc);
}

// ---------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------
CMap1::CMap1() = default;

// The automation object refers back to this map and may outlive it through references held
// elsewhere, so it is detached first. The cast relies on GetControlDispatch being the place where
// m_control is filled.
CMap1::~CMap1()
{
    if (m_control)
        static_cast<mo::CMoMapControlObject*>(mo::CMoDispatchObject::FromDispatch(m_control.Get()))->Detach();
    if (m_lastMetafile)
        ::DeleteEnhMetaFile(m_lastMetafile);
}

// The class id is compared without regard to case. A null or different id returns FALSE before any
// window is created.
BOOL CMap1::CreateControl(const char* classId, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!classId || Lower(classId) != Lower(kClassId))
        return FALSE;
    return CWnd::Create("MapObjects2.Map", windowName, style, rect, parent, id);
}

// Without a window the size is 0 by 0, which callers test for before they divide by it.
SIZE CMap1::ClientSize() const
{
    RECT client{0, 0, 0, 0};
    if (GetSafeHwnd())
        ::GetClientRect(GetSafeHwnd(), &client);
    return SIZE{client.right - client.left, client.bottom - client.top};
}

// Without a client area, or with an empty rectangle, the input comes back unchanged.
mo::Rect CMap1::FittedExtent(const mo::Rect& wanted) const
{
    const SIZE size = ClientSize();
    if (size.cx <= 0 || size.cy <= 0 || wanted.Width() <= 0.0 || wanted.Height() <= 0.0)
        return wanted;
    // One map unit has the same size in x and y: the rectangle grows about its centre.
    const double unit = std::max(wanted.Width() / size.cx, wanted.Height() / size.cy);
    const double cx = (wanted.left + wanted.right) / 2.0;
    const double cy = (wanted.top + wanted.bottom) / 2.0;
    const double halfW = unit * size.cx / 2.0;
    const double halfH = unit * size.cy / 2.0;
    return mo::Rect{cx - halfW, cy + halfH, cx + halfW, cy - halfH};
}

// Fitted anew on each call from the stored extent, so a resized window starts from what was asked
// for and not from an earlier fit.
mo::Rect CMap1::ExtentRect() const
{
    return FittedExtent(m_extent);
}

// Clearing m_autoExtent makes the choice last: later layer changes keep this extent until the
// collection becomes empty. Rectangles without area are ignored, because the pixel scales divide
// by the width.
void CMap1::SetExtentRect(const mo::Rect& rect)
{
    if (rect.Width() <= 0.0 || rect.Height() <= 0.0)
        return;
    m_extent = rect;
    m_hasExtent = true;
    m_autoExtent = false;
    Refresh();
}

// A full extent set by a caller wins over the layers. Otherwise this is the union of the layers
// that have an extent, hidden ones included, or the unit square when none has.
mo::Rect CMap1::FullExtentRect() const
{
    if (m_fixedFullExtent)
        return m_fullExtent;
    mo::Rect full{0.0, 0.0, -1.0, -1.0};
    bool any = false;
    for (const mo::DispatchRef& layer : m_layers) {
        mo::Rect extent;
        if (!LayerExtent(layer.Get(), extent))
            continue;
        if (any)
            full.Union(extent);
        else
            full = extent;
        // The first extent found replaces the placeholder instead of being joined to it, which
        // would pull the point 0, 0 into the result.
        any = true;
    }
    if (!any)
        return mo::Rect{0.0, 1.0, 1.0, 0.0};
    // A single point or a line along an axis still needs an area to show.
    if (full.Width() <= 0.0 || full.Height() <= 0.0) {
        const double pad = std::max({full.Width(), full.Height(), 1.0}) / 2.0;
        full = mo::Rect{full.left - pad, full.top + pad, full.right + pad, full.bottom - pad};
    }
    return full;
}

// From here on FullExtentRect returns this rectangle whatever layers are added or removed. The
// visible extent stays as it is, so nothing is repainted.
void CMap1::SetFullExtentRect(const mo::Rect& rect)
{
    if (rect.Width() <= 0.0 || rect.Height() <= 0.0)
        return;
    m_fullExtent = rect;
    m_fixedFullExtent = true;
}

IDispatch* CMap1::GetExtent() const
{
    return NewRectangle(ExtentRect());
}

void CMap1::SetExtent(IDispatch* rectangle)
{
    if (auto rect = RectOf(rectangle))
        SetExtentRect(*rect);
}

IDispatch* CMap1::GetFullExtent() const
{
    return NewRectangle(FullExtentRect());
}

void CMap1::SetFullExtent(IDispatch* rectangle)
{
    if (auto rect = RectOf(rectangle))
        SetFullExtentRect(*rect);
}

// Called after each change of the collection, with firstLayer set when a layer was added to an
// empty one.
void CMap1::LayersChanged(bool firstLayer)
{
    // A map whose extent no caller chose shows the whole map; an empty one is empty again.
    if (m_layers.empty()) {
        m_autoExtent = true;
        m_extent = mo::Rect{0.0, 1.0, 1.0, 0.0};
    } else if (m_autoExtent || (firstLayer && !m_hasExtent)) {
        // An extent set before the first layer arrives survives, because SetExtentRect left
        // m_hasExtent true and m_autoExtent false. In automatic mode the extent is worked out
        // again at each change, so it grows and shrinks with the layers.
        m_extent = FullExtentRect();
        m_autoExtent = true;
    }
    m_hasExtent = !m_layers.empty();
    Refresh();
}

// Moves the fitted extent without changing the scale. The stored extent then already has the
// window's proportions.
void CMap1::CenterAt(double x, double y)
{
    const mo::Rect current = ExtentRect();
    const double halfW = current.Width() / 2.0;
    const double halfH = current.Height() / 2.0;
    SetExtentRect(mo::Rect{x - halfW, y + halfH, x + halfW, y - halfH});
}

void CMap1::ToMapPoint(double px, double py, double& x, double& y) const
{
    const mo::Rect extent = ExtentRect();
    const SIZE size = ClientSize();
    // The width alone gives the unit for both axes. With left 100, top 50 and 200 map units over
    // 400 pixels the unit is 0.5, so pixel 40, 20 becomes 120, 40: pixel y runs down while map y
    // runs up.
    const double unit = size.cx > 0 ? extent.Width() / size.cx : 1.0;
    x = extent.left + px * unit;
    y = extent.top - py * unit;
}

void CMap1::FromMapPoint(double x, double y, long& px, long& py) const
{
    const mo::Rect extent = ExtentRect();
    const SIZE size = ClientSize();
    const double scale = extent.Width() > 0.0 && size.cx > 0 ? size.cx / extent.Width() : 1.0;
    // The cast cuts toward zero, so half a pixel is added away from zero first: 2.5 gives 3 and
    // -2.5 gives -3. Points left of or above the window are therefore rounded like the others.
    auto round = [](double v) { return static_cast<long>(v < 0.0 ? v - 0.5 : v + 0.5); };
    px = round((x - extent.left) * scale);
    py = round((extent.top - y) * scale);
}

IDispatch* CMap1::ToMapPoint(float px, float py) const
{
    double x = 0.0;
    double y = 0.0;
    ToMapPoint(px, py, x, y);
    return mo::NewShapeObject(std::make_shared<mo::Shape>(mo::Shape::MakePoint(x, y)));
}

// Unlike the overload with long results, this one keeps fractions of a pixel. When the object
// holds no shape, px and py keep the values the caller gave them.
void CMap1::FromMapPoint(IDispatch* point, float& px, float& py) const
{
    std::shared_ptr<mo::Shape> shape = mo::ShapeOf(point);
    if (!shape)
        return;
    const mo::Rect extent = ExtentRect();
    const SIZE size = ClientSize();
    const double scale = extent.Width() > 0.0 && size.cx > 0 ? size.cx / extent.Width() : 1.0;
    const mo::Point p = shape->GetPoint();
    px = static_cast<float>((p.x - extent.left) * scale);
    py = static_cast<float>((extent.top - p.y) * scale);
}

// Distances keep their sign, which Pan relies on for drags to the left or upward. Without a client
// area one pixel counts as one map unit.
double CMap1::ToMapDistance(float pixels) const
{
    const SIZE size = ClientSize();
    return size.cx > 0 ? pixels * ExtentRect().Width() / size.cx : pixels;
}

float CMap1::FromMapDistance(double distance) const
{
    const mo::Rect extent = ExtentRect();
    const SIZE size = ClientSize();
    return extent.Width() > 0.0 ? static_cast<float>(distance * size.cx / extent.Width()) : static_cast<float>(distance);
}

void CMap1::SetBackColor(COLORREF colour)
{
    m_backColor = colour;
    Refresh();
}

// Properties 2 and 16 are kept in the map itself; the others go to the automation object. FALSE
// means the value could not be converted or was refused.
BOOL CMap1::SetProperty(DISPID dispid, const VARIANT& value)
{
    VARIANT converted;
    VariantInit(&converted);
    switch (dispid) {
    case 2:
        if (FAILED(VariantChangeType(&converted, &value, 0, VT_BOOL)))
            return FALSE;
        m_property2 = converted.boolVal != VARIANT_FALSE;
        return TRUE;
    case 16:
        // Empty, null and a null object pointer all remove the clip shape. An object that holds no
        // shape is refused, and the old clip stays.
        if (value.vt == VT_EMPTY || value.vt == VT_NULL || (value.vt == VT_DISPATCH && !value.pdispVal)) {
            m_clipShape = mo::DispatchRef();
        } else if (value.vt == VT_DISPATCH && mo::ShapeOf(value.pdispVal)) {
            m_clipShape = mo::DispatchRef(value.pdispVal, true);
        } else {
            return FALSE;
        }
        Refresh();
        return TRUE;
    default: {
        // Every other property through the automation object.
        VARIANT copy;
        // The argument is copied because DISPPARAMS wants a writable variant while value is const.
        // The copy owns its string or object, so it is cleared after the call.
        VariantInit(&copy);
        if (FAILED(VariantCopy(&copy, &value)))
            return FALSE;
        // Automation requires a property put to name its value with this id.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&copy, &named, 1, 1};
        EXCEPINFO info{};
        const HRESULT hr = GetControlDispatch()->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &info, nullptr);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        VariantClear(&copy);
        return SUCCEEDED(hr) ? TRUE : FALSE;
    }
    }
}

// The caller owns the returned variant and must clear it. A property that cannot be read comes
// back as VT_EMPTY.
VARIANT CMap1::GetProperty(DISPID dispid) const
{
    VARIANT result;
    VariantInit(&result);
    if (dispid == 2) {
        result.vt = VT_BOOL;
        result.boolVal = m_property2 ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (dispid == 16) {
        result.vt = VT_DISPATCH;
        result.pdispVal = m_clipShape.Get();
        // Clearing the variant releases the object, so it needs a reference besides the one the
        // map holds.
        if (result.pdispVal)
            result.pdispVal->AddRef();
    } else {
        DISPPARAMS none{};
        EXCEPINFO info{};
        // The const_cast is needed because GetControlDispatch creates the automation object on
        // first use.
        if (FAILED(const_cast<CMap1*>(this)->GetControlDispatch()->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                                                         &result, &info, nullptr)))
            VariantClear(&result);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
    }
    return result;
}

// UpdateWindow paints at once, so the new picture is there when this returns. The background is
// not erased beforehand because DrawMap fills it, which also avoids flicker.
void CMap1::Refresh()
{
    if (!GetSafeHwnd())
        return;
    ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    ::UpdateWindow(GetSafeHwnd());
}

void CMap1::RefreshRect(IDispatch* rectangle)
{
    auto rect = RectOf(rectangle);
    if (!rect || !GetSafeHwnd())
        return;
    // The rectangle's corners are converted with the present extent, so an area must be refreshed
    // before the extent changes.
    long left = 0, top = 0, right = 0, bottom = 0;
    FromMapPoint(rect->left, rect->top, left, top);
    FromMapPoint(rect->right, rect->bottom, right, bottom);
    // One pixel more on each side takes in the outlines of what lies on the edges.
    const RECT pixels{static_cast<LONG>(left - 1), static_cast<LONG>(top - 1), static_cast<LONG>(right + 1),
                      static_cast<LONG>(bottom + 1)};
    ::InvalidateRect(GetSafeHwnd(), &pixels, FALSE);
    ::UpdateWindow(GetSafeHwnd());
}

// Draws background, layers and tracked events into target, fitting wanted to the proportions of
// target rather than of the window; a page and a window can differ in shape. The device context
// gets its earlier state back at the end.
void CMap1::DrawMap(HDC hdc, const RECT& target, const mo::Rect& wanted, bool raiseEvents)
{
    CDC* dc = CDC::FromHandle(hdc);
    const int width = target.right - target.left;
    const int height = target.bottom - target.top;
    if (!dc || width <= 0 || height <= 0)
        return;
    // The list describes the latest drawing only; each layer that fails adds one entry.
    m_drawErrors.clear();
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(target.left, target.top, target.right, target.bottom);
    // Filled before the clip shape is applied, so the background covers the whole target even when
    // the layers are limited to a part of it.
    dc->FillSolidRect(&target, m_backColor);

    // The extent widened to the target's aspect, as the window shows it.
    const double unit = std::max(wanted.Width() / width, wanted.Height() / height);
    const double cx = (wanted.left + wanted.right) / 2.0;
    const double cy = (wanted.top + wanted.bottom) / 2.0;
    mo::Rect visible{cx - unit * width / 2.0, cy + unit * height / 2.0, cx + unit * width / 2.0, cy - unit * height / 2.0};
    // Map units become pixels by 1 / unit, and the top left corner of the visible extent lands on
    // the top left corner of target.
    mo::draw::ViewTransform view{visible.left, visible.top, 1.0 / unit, static_cast<double>(target.left),
                                 static_cast<double>(target.top), visible};
    // The bounding rectangle of the clip shape does the clipping, not its outline. The limit stays
    // in force for the tracked events as well.
    if (auto clip = RectOf(m_clipShape.Get())) {
        const RECT clipPixels{static_cast<LONG>(std::lround(view.X(clip->left))), static_cast<LONG>(std::lround(view.Y(clip->top))),
                              static_cast<LONG>(std::lround(view.X(clip->right))), static_cast<LONG>(std::lround(view.Y(clip->bottom)))};
        dc->IntersectClipRect(clipPixels.left, clipPixels.top, clipPixels.right, clipPixels.bottom);
    }

    // Runs from the last layer to index 0, so the top layer is painted over the others. Testing
    // before the decrement ends the loop at 0 although size_t cannot go below it.
    for (size_t i = m_layers.size(); i-- > 0;) {
        // The sink may change the collection; a reference keeps the layer alive meanwhile.
        mo::DispatchRef layer = m_layers[i];
        const short index = static_cast<short>(i);
        if (raiseEvents)
            RaiseBeforeLayerDraw(index, hdc);
        if (LayerVisible(layer.Get())) {
            std::string error;
            bool drawn = true;
            try {
                drawn = mo::CMoDispatchObject::As<mo::CMoImageLayerObject>(layer.Get())
                            ? mo::draw::DrawImageLayer(*dc, layer.Get(), view, error)
                            : mo::draw::DrawMapLayer(*dc, layer.Get(), view, error);
            } catch (const std::exception& e) {
                // An exception counts as a failed layer, and the remaining layers are still drawn.
                drawn = false;
                error = e.what();
            }
            if (!drawn)
                m_drawErrors.push_back(error);
        }
        if (raiseEvents)
            RaiseAfterLayerDraw(index, hdc);
        // A sink may have removed layers. If i was 4 and two layers are left, i becomes 2 and the
        // loop goes on with index 1 instead of reading past the end.
        if (i > m_layers.size())
            i = m_layers.size();
    }

    if (raiseEvents)
        RaiseTrackingLayerDraw(true, hdc);
    // A tracking layer object made just for this drawing; the symbols it returns are those stored
    // in the map.
    CMoTrackingLayer tracking(*this);
    for (const TrackEvent& event : m_events)
        mo::draw::DrawShape(*dc, event.shape, tracking.GetSymbol(event.symbol), view);
    if (raiseEvents)
        RaiseTrackingLayerDraw(false, hdc);
    dc->RestoreDC(saved);
}

// ---------------------------------------------------------------------------
// Automation and events
// ---------------------------------------------------------------------------
IDispatch* CMap1::GetControlDispatch(bool addRef)
{
    if (!m_control)
        m_control = mo::DispatchRef(new mo::CMoMapControlObject(*this), false);
    if (addRef)
        m_control.Get()->AddRef();
    return m_control.Get();
}

void CMap1::SetEventDispatch(IDispatch* sink)
{
    m_eventDispatch = mo::DispatchRef(sink, true);
}

namespace {

// Calls one event method of a container; the container's failures are its own business.
void FireEvent(IDispatch* sink, DISPID dispid, std::vector<VARIANT> args)
{
    std::reverse(args.begin(), args.end()); // DISPPARAMS holds the last argument first
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    EXCEPINFO info{};
    VARIANT result;
    VariantInit(&result);
    sink->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr);
    VariantClear(&result);
}

VARIANT ShortValue(short value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

VARIANT HandleValue(HDC hdc)
{
    VARIANT v;
    VariantInit(&v);
    // A handle is as wide as a pointer, so it travels as a 64-bit integer to keep all its bits.
    v.vt = VT_I8;
    v.llVal = static_cast<LONGLONG>(reinterpret_cast<intptr_t>(hdc));
    return v;
}

} // namespace

// The direct sink is called before the automation sink.
void CMap1::RaiseBeforeLayerDraw(short index, HDC hdc)
{
    if (m_sink)
        m_sink->BeforeLayerDraw(index, hdc);
    // The local copy holds a reference during the call, so the sink stays alive even if its
    // handler sets another one.
    if (mo::DispatchRef sink = m_eventDispatch)
        FireEvent(sink.Get(), map_dispid::BeforeLayerDrawEvent, {ShortValue(index), HandleValue(hdc)});
}

void CMap1::RaiseAfterLayerDraw(short index, HDC hdc)
{
    if (m_sink)
        m_sink->AfterLayerDraw(index, false, hdc);
    if (mo::DispatchRef sink = m_eventDispatch) {
        VARIANT canceled;
        VariantInit(&canceled);
        canceled.vt = VT_BOOL;
        canceled.boolVal = VARIANT_FALSE;
        // Arguments are listed in the order of the event's signature; FireEvent turns them round.
        // The flag in the middle is false for both sinks, whether or not the layer was drawn.
        FireEvent(sink.Get(), map_dispid::AfterLayerDrawEvent, {ShortValue(index), canceled, HandleValue(hdc)});
    }
}

void CMap1::RaiseTrackingLayerDraw(bool before, HDC hdc)
{
    if (m_sink)
        before ? m_sink->BeforeTrackingLayerDraw(hdc) : m_sink->AfterTrackingLayerDraw(hdc);
    if (mo::DispatchRef sink = m_eventDispatch)
        FireEvent(sink.Get(), before ? map_dispid::BeforeTrackingLayerDrawEvent : map_dispid::AfterTrackingLayerDrawEvent,
                  {HandleValue(hdc)});
}

void CMap1::OnPaint()
{
    const SIZE size = ClientSize();
    HDC hdc = ::GetDC(GetSafeHwnd());
    RECT update{0, 0, size.cx, size.cy};
    RECT dirty;
    // The dirty area has to be read before ValidateRect, which empties it. Without an update area,
    // or with one that covers the client area, the paint is not clipped.
    const bool partial = ::GetUpdateRect(GetSafeHwnd(), &dirty, FALSE) &&
                         (dirty.left > 0 || dirty.top > 0 || dirty.right < size.cx || dirty.bottom < size.cy);
    ::ValidateRect(GetSafeHwnd(), nullptr);
    // The area is validated by hand because GetDC, unlike BeginPaint, leaves it marked. Doing so
    // before drawing means an area that a sink invalidates meanwhile still gets its own paint.
    CDC* dc = CDC::FromHandle(hdc);
    const int saved = dc->SaveDC();
    if (partial)
        dc->IntersectClipRect(dirty.left, dirty.top, dirty.right, dirty.bottom);
    ++m_paintCount;
    // The map is laid out over the full client area even for a partial paint; the clip alone
    // limits what changes, so the scale stays the same.
    DrawMap(hdc, update, ExtentRect(), true);
    dc->RestoreDC(saved);
    ::ReleaseDC(GetSafeHwnd(), hdc);
}

void CMap1::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
}

LRESULT CMap1::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the base class handles the message, so a handler of this press can call one
    // of the Track methods or Pan and start from the right point.
    if (message == WM_LBUTTONDOWN)
        m_lastPress = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Track loops
// ---------------------------------------------------------------------------
void CMap1::DrawRubberBand(TrackMode mode, const std::vector<POINT>& points, POINT mouse)
{
    if (points.empty() || mode == TrackMode::Pan)
        return;
    CDC* dc = GetDC();
    if (!dc)
        return;
    const int oldRop = dc->SetROP2(R2_NOT);
    // The empty brush keeps the inside from being inverted along with the outline.
    CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
    const POINT a = points.front();
    switch (mode) {
    case TrackMode::Rectangle:
        // GDI leaves out the right and bottom edges, hence the added 1: from 10, 10 to 40, 30 the
        // call gets 10, 10, 41, 31. Minimum and maximum allow a drag in any direction.
        dc->Rectangle(std::min(a.x, mouse.x), std::min(a.y, mouse.y), std::max(a.x, mouse.x) + 1, std::max(a.y, mouse.y) + 1);
        break;
    case TrackMode::Circle: {
        // The first point is the centre and the mouse lies on the circle. From 50, 50 to 53, 54
        // the radius is 5, and the box runs from 45 to 56.
        const int r = static_cast<int>(std::lround(std::hypot(mouse.x - a.x, mouse.y - a.y)));
        dc->Ellipse(a.x - r, a.y - r, a.x + r + 1, a.y + r + 1);
        break;
    }
    default: {
        std::vector<POINT> line = points;
        line.push_back(mouse);
        dc->Polyline(line.data(), static_cast<int>(line.size()));
        break;
    }
    }
    if (oldBrush)
        dc->SelectObject(oldBrush);
    dc->SetROP2(oldRop);
    ReleaseDC(dc);
}

// Fills points with the press and the clicks that follow, and last with the final mouse position.
// Rectangle, circle and pan end when the button is released; line and polygon gather clicks until
// a double click.
void CMap1::RunTrackLoop(TrackMode mode, std::vector<POINT>& points, POINT& last)
{
    // Set before the early return, so callers can read points.front() in every case. With last
    // equal to it, a call without a window or from inside another track loop yields no shape.
    points.assign(1, m_lastPress);
    last = m_lastPress;
    if (!GetSafeHwnd() || m_tracking)
        return;
    m_tracking = true;
    const bool dragging = mode == TrackMode::Rectangle || mode == TrackMode::Circle || mode == TrackMode::Pan;
    bool drawn = false;
    bool done = false;
    MSG msg;
    while (!done && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message is posted again so that the outer message loop sees it and ends too.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        const bool mine = msg.hwnd == GetSafeHwnd();
        const POINT at{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        if (mine && (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP || msg.message == WM_LBUTTONDOWN ||
                     msg.message == WM_LBUTTONDBLCLK)) {
            // The old figure is removed before points or last change, because only an identical
            // one undoes it.
            if (drawn)
                DrawRubberBand(mode, points, last);
            drawn = false;
            if (msg.message == WM_LBUTTONUP && dragging) {
                last = at;
                done = true;
                break;
            }
            if (msg.message == WM_LBUTTONDOWN && !dragging)
                points.push_back(at);
            if (msg.message == WM_LBUTTONDBLCLK && !dragging) {
                // The first press of a double click has already added its point, so the position
                // is added again only if the mouse moved in between. This keeps a doubled last
                // vertex out of the shape.
                if (points.back().x != at.x || points.back().y != at.y)
                    points.push_back(at);
                last = at;
                done = true;
                break;
            }
            last = at;
            DrawRubberBand(mode, points, last);
            drawn = true;
            continue;
        }
        if (mine && msg.message == WM_KEYDOWN && msg.wParam == 27) { // Escape gives up the shape
            if (drawn)
                DrawRubberBand(mode, points, last);
            drawn = false;
            // Going back to a single point makes the callers return null, and Pan leave the extent
            // alone.
            points.resize(1);
            last = points.front();
            break;
        }
        ::DispatchMessage(&msg);
        // A paint swallowed by the window would be asked for again at once.
        if (msg.message == WM_PAINT && msg.hwnd)
            ::ValidateRect(msg.hwnd, nullptr);
    }
    // Leaving through the quit message skips the erasing above, so a figure still on the screen is
    // removed here.
    if (drawn)
        DrawRubberBand(mode, points, last);
    m_tracking = false;
}

IDispatch* CMap1::TrackRectangle()
{
    std::vector<POINT> points;
    POINT last;
    RunTrackLoop(TrackMode::Rectangle, points, last);
    const POINT a = points.front();
    // A plain click, or a drag straight along one axis, spans no area and gives no rectangle.
    if (a.x == last.x || a.y == last.y)
        return nullptr;
    double x1, y1, x2, y2;
    ToMapPoint(a.x, a.y, x1, y1);
    ToMapPoint(last.x, last.y, x2, y2);
    // The corners are sorted, so the direction of the drag does not matter. The top takes the
    // larger y because map y runs upward.
    return NewRectangle(mo::Rect{std::min(x1, x2), std::max(y1, y2), std::max(x1, x2), std::min(y1, y2)});
}

namespace {

/// The map points of tracked client pixels, in order.
mo::Points MapPointsOf(const CMap1& map, const std::vector<POINT>& pixels)
{
    mo::Points points;
    for (const POINT& p : pixels) {
        mo::Point m;
        map.ToMapPoint(p.x, p.y, m.x, m.y);
        points.push_back(m);
    }
    return points;
}

} // namespace

IDispatch* CMap1::TrackPolygon()
{
    std::vector<POINT> points;
    POINT last;
    RunTrackLoop(TrackMode::Polygon, points, last);
    // Fewer than three points enclose no area; a cancelled track leaves one.
    if (points.size() < 3)
        return nullptr;
    mo::Shape shape(mo::moShapeTypePolygon);
    mo::Points ring = MapPointsOf(*this, points);
    // The ring is closed by repeating its first point, so three clicks make four points.
    ring.push_back(ring.front());
    shape.Parts().push_back(std::move(ring));
    return mo::NewShapeObject(std::make_shared<mo::Shape>(std::move(shape)));
}

IDispatch* CMap1::TrackLine()
{
    std::vector<POINT> points;
    POINT last;
    RunTrackLoop(TrackMode::Line, points, last);
    // One point is what a cancelled track or a double click without further points leaves, and it
    // makes no line.
    if (points.size() < 2)
        return nullptr;
    mo::Shape shape(mo::moShapeTypeLine);
    mo::Points part = MapPointsOf(*this, points);
    shape.Parts().push_back(std::move(part));
    return mo::NewShapeObject(std::make_shared<mo::Shape>(std::move(shape)));
}

IDispatch* CMap1::TrackCircle()
{
    std::vector<POINT> points;
    POINT last;
    RunTrackLoop(TrackMode::Circle, points, last);
    const POINT a = points.front();
    double cx, cy, ex, ey;
    ToMapPoint(a.x, a.y, cx, cy);
    ToMapPoint(last.x, last.y, ex, ey);
    // Measured in map units between the centre and the release point. A click without a drag gives
    // 0 and no shape.
    const double radius = std::hypot(ex - cx, ey - cy);
    if (radius <= 0.0)
        return nullptr;
    mo::Shape shape(mo::moShapeTypePolygon);
    mo::Points ring;
    constexpr int kVertices = 72;
    for (int i = 0; i <= kVertices; ++i) {
        // The circle becomes a polygon with a vertex every 5 degrees. The remainder turns step 72
        // into angle 0, so the last of the 73 points equals the first exactly, without the
        // rounding error of a full turn.
        const double angle = 2.0 * std::numbers::pi * (i % kVertices) / kVertices;
        ring.push_back(mo::Point{cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    shape.Parts().push_back(std::move(ring));
    return mo::NewShapeObject(std::make_shared<mo::Shape>(std::move(shape)));
}

void CMap1::Pan()
{
    std::vector<POINT> points;
    POINT last;
    RunTrackLoop(TrackMode::Pan, points, last);
    const POINT a = points.front();
    if (a.x == last.x && a.y == last.y)
        return;
    const double dx = ToMapDistance(static_cast<float>(last.x - a.x));
    const double dy = ToMapDistance(static_cast<float>(last.y - a.y));
    const mo::Rect e = ExtentRect();
    // The extent moves against the drag so that the map follows the mouse. At 0.5 units per pixel,
    // 40 pixels right and 20 down lower left and right by 20 and raise top and bottom by 10.
    SetExtentRect(mo::Rect{e.left - dx, e.top + dy, e.right - dx, e.bottom + dy});
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------
BOOL CMap1::PrintMap(LPCSTR docName, LPCSTR outputFile, BOOL landscape)
{
    // Without an output file the name comes from the document: "Plan" gives Plan.pdf, and no name
    // at all gives Map.pdf.
    const std::string file =
        outputFile && *outputFile ? outputFile : std::string(docName && *docName ? docName : "Map") + ".pdf";
    const std::string extension = Lower(std::filesystem::path(file).extension().string());
    // The extension decides the format regardless of case; whatever is not .ps or .eps is written
    // as PDF.
    const DocumentKind kind = extension == ".ps" || extension == ".eps" ? DocumentKind::PostScript : DocumentKind::Pdf;
    // A letter page at 300 dots per inch with half-inch margins.
    constexpr int kDpi = 300;
    const int pageWidth = landscape ? 3300 : 2550;
    const int pageHeight = landscape ? 2550 : 3300;
    HDC hdc = ::CreateDocumentSurfaceDC(kind, file.c_str(), pageWidth, pageHeight, kDpi);
    if (!hdc)
        return FALSE;
    // Half of 300 dots is the margin, which leaves 2250 by 3000 dots of an upright page for the
    // map.
    const RECT page{kDpi / 2, kDpi / 2, pageWidth - kDpi / 2, pageHeight - kDpi / 2};
    DrawMap(hdc, page, ExtentRect(), true);
    ::DeleteDC(hdc);
    return std::filesystem::exists(file) ? TRUE : FALSE;
}

BOOL CMap1::ExportMap(short exportType, LPCSTR fileName, double scaleFactor)
{
    VARIANT none;
    VariantInit(&none);
    return ExportMap(exportType, fileName, scaleFactor, none);
}

BOOL CMap1::ExportMap(short exportType, LPCSTR fileName, double scaleFactor, const VARIANT& /*useSourceDepth*/)
{
    const SIZE client = ClientSize();
    // A factor of zero or less means the size of the window. With 800 by 600 pixels, 2.5 gives
    // 2000 by 1500; a tiny factor still gives at least one pixel per side.
    const double factor = scaleFactor > 0.0 ? scaleFactor : 1.0;
    const int width = std::max(1, static_cast<int>(std::lround(client.cx * factor)));
    const int height = std::max(1, static_cast<int>(std::lround(client.cy * factor)));
    // The client area is tested on its own because the minimum of 1 above hides an empty window.
    if (client.cx <= 0 || client.cy <= 0 || width > 32768 || height > 32768)
        return FALSE;
    const RECT target{0, 0, width, height};
    switch (exportType) {
    case 0:
    // Both kinds record a metafile. Type 0 writes it to the named file, while type 2 needs no name
    // and keeps it in memory.
    case 2: {
        if (exportType == 0 && (!fileName || !*fileName))
            return FALSE;
        HDC hdc = ::CreateEnhMetaFile(nullptr, exportType == 0 ? fileName : nullptr, nullptr, "Map");
        if (!hdc)
            return FALSE;
        DrawMap(hdc, target, ExtentRect(), true);
        HENHMETAFILE metafile = ::CloseEnhMetaFile(hdc);
        if (!metafile)
            return FALSE;
        if (exportType == 2) {
            // The map keeps one metafile, so the previous handle is deleted before it is replaced.
            // The destructor deletes the last one.
            if (m_lastMetafile)
                ::DeleteEnhMetaFile(m_lastMetafile);
            m_lastMetafile = metafile;
        } else {
            ::DeleteEnhMetaFile(metafile);
        }
        return TRUE;
    }
    case 1: {
        if (!fileName || !*fileName)
            return FALSE;
        HDC hdc = ::CreateImageSurfaceDC(width, height);
        if (!hdc)
            return FALSE;
        DrawMap(hdc, target, ExtentRect(), true);
        // The pixels have to be saved before the surface is deleted, and the result of saving is
        // what the caller gets.
        const BOOL saved = ::SaveSurfacePng(hdc, fileName);
        ::DeleteDC(hdc);
        return saved;
    }
    default:
        return FALSE;
    }
}

// The device context stays the caller's: DrawMap restores its state and it is not deleted here.
// TRUE says that drawing was carried out; layers that failed are listed in m_drawErrors.
BOOL CMap1::OutputMap(long hDC, long x, long y, long width, long height, const VARIANT& /*drawFlags*/)
{
    HDC hdc = reinterpret_cast<HDC>(static_cast<intptr_t>(hDC));
    if (!hdc || width <= 0 || height <= 0)
        return FALSE;
    const RECT target{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + width), static_cast<LONG>(y + height)};
    DrawMap(hdc, target, ExtentRect(), true);
    return TRUE;
}

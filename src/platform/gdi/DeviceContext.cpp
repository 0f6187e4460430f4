// Device contexts: state, handles, mapping and clipping.
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/DeviceContextPrivate.h"
#include "platform/win/Window.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace gdi_detail {

namespace {

// Keeps the state behind device context handles and turns drawing calls into records for an image,
// a document or a metafile. The handle functions and the CDC methods reach a DeviceContext through
// LookupDC, read or change its `st`, and leave ownership with the one table below. Shape takes a
// path in device pixels, adds pen, brush and mixing mode from `st`, and passes a record to Emit,
// which adds the clip and picks the target. Mapping runs through ToDevice and ToLogical, while
// clip regions are held in device pixels, so logical rectangles are converted before they are
// combined. A context must be registered before use and leaves the table through UnregisterDC,
// after which its handle finds nothing.
struct DCTable
{
    // Guards the other members. It is not recursive, so code that holds it must not call LookupDC,
    // RegisterDC or UnregisterDC, which take it themselves.
    std::mutex mutex;
    std::map<std::uintptr_t, std::unique_ptr<DeviceContext>> dcs;
    // CDC objects made by FromHandle, owned here and keyed by the same number as the context they
    // wrap.
    std::map<std::uintptr_t, std::unique_ptr<CDC>> wrappers;
    // The next handle value. It only counts up, and the cache in LastDC depends on a handle not
    // being reused.
    std::uintptr_t next = 0x1000;
    // The pixels of a window outlive the contexts opened on it, so a later GetDC finds what was
    // painted before. The null key holds the screen.
    std::map<HWND, std::shared_ptr<PixelImage>> windowSurfaces;
};

// The table is made on first use and has no destructor run at exit, so static objects that close
// their contexts late still find it.
DCTable& Dcs()
{
    static DCTable* table = new DCTable; // lives until the process ends
    return *table;
}

std::atomic<std::uint64_t> g_removedDCs{0}; // contexts that left the table, see LastDC

// Drawing calls come in long runs on one context, each looking its context up: every thread
// keeps the last context it found. Handles are never given out twice, so that context stays
// the right one until a context leaves the table, which every thread sees by the count.
struct LastDC
{
    HDC hdc = nullptr;
    DeviceContext* dc = nullptr;
    // The value of g_removedDCs when dc was found; any difference from the current count makes the
    // entry stale.
    std::uint64_t removed = 0;
};
thread_local LastDC t_lastDC;

} // namespace

// Answers from the thread's last find when handle and removal count both match, without taking the
// lock; otherwise searches the table and remembers the result. Null for an unknown handle. The
// pointer is borrowed: it dangles once the context is unregistered, so callers look it up again
// rather than keep it.
DeviceContext* LookupDC(HDC hdc)
{
    // Read before the search, not after it. If a context leaves in between, the stored count is
    // already old and the next call searches again; a count read afterwards could make a dead
    // pointer look current.
    const std::uint64_t removed = g_removedDCs.load(std::memory_order_acquire);
    LastDC& last = t_lastDC;
    if (hdc && last.hdc == hdc && last.removed == removed)
        return last.dc;
    auto& t = Dcs();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
    if (it == t.dcs.end())
        return nullptr;
    last = LastDC{hdc, it->second.get(), removed};
    return last.dc;
}

// Takes ownership and gives out the handle. The stock pen, brush, font and palette replace
// whatever the caller put in `st`, so a new context has something selected for drawing; the bitmap
// stays as the caller left it.
HDC RegisterDC(std::unique_ptr<DeviceContext> dc)
{
    dc->st.pen = GetStockObject(BLACK_PEN);
    dc->st.brush = GetStockObject(WHITE_BRUSH);
    dc->st.font = GetStockObject(SYSTEM_FONT);
    dc->st.palette = GetStockObject(DEFAULT_PALETTE);
    auto& t = Dcs();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::uintptr_t h = t.next++;
    t.dcs[h] = std::move(dc);
    return reinterpret_cast<HDC>(h);
}

// Removes the context and its wrapper under the lock but destroys both after releasing it, because
// destructors may do lengthy Cairo work or call back into this table. An unknown handle is
// ignored.
void UnregisterDC(HDC hdc)
{
    std::unique_ptr<DeviceContext> dc;
    std::unique_ptr<CDC> wrapper;
    {
        auto& t = Dcs();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
        if (it == t.dcs.end())
            return;
        dc = std::move(it->second);
        t.dcs.erase(it);
        // Raised while the lock is still held, so a thread that cached this context did so with a
        // lower count and will drop its entry at the next lookup.
        g_removedDCs.fetch_add(1, std::memory_order_acq_rel);
        auto w = t.wrappers.find(reinterpret_cast<std::uintptr_t>(hdc));
        if (w != t.wrappers.end()) {
            wrapper = std::move(w->second);
            t.wrappers.erase(w);
        }
    }
    // With the handles cleared, the wrapper's destructor does not try to delete a context that has
    // already left the table.
    if (wrapper)
        wrapper->m_hDC = wrapper->m_hAttribDC = nullptr;
}

// The drawing context goes first because it draws on the surface. Finishing the surface then
// writes out pending output even if someone else still holds a reference, which destroying alone
// would not ensure.
DeviceContext::~DeviceContext()
{
    if (documentCairo)
        cairo_destroy(documentCairo);
    if (document) {
        cairo_surface_finish(document);
        cairo_surface_destroy(document);
    }
}

// The handle is resolved at each call, and the shared pointer keeps the object alive while the
// caller draws with it. Callers must expect null.
std::shared_ptr<GdiObj> DeviceContext::Pen() const { return LookupObject(st.pen); }
std::shared_ptr<GdiObj> DeviceContext::Brush() const { return LookupObject(st.brush); }
std::shared_ptr<GdiObj> DeviceContext::Font() const { return LookupObject(st.font); }

// Device pixels per logical unit, negative when the axis is flipped. A window extent of 0 counts
// as 1 to avoid dividing by zero. Isotropic mode takes the smaller magnitude of the two axes but
// keeps this axis's sign: window 100 x 100 with viewport 200 x 50 gives 2 and 0.5, so both axes
// use 0.5.
double DeviceContext::ScaleX() const
{
    double s = static_cast<double>(st.viewportExt.cx) / (st.windowExt.cx ? st.windowExt.cx : 1);
    if (st.mapMode == MM_ISOTROPIC) {
        const double sy = static_cast<double>(st.viewportExt.cy) / (st.windowExt.cy ? st.windowExt.cy : 1);
        s = std::copysign(std::min(std::fabs(s), std::fabs(sy)), s);
    }
    return s;
}

// The counterpart of ScaleX. With window 100 x 100 and viewport 200 x -50 the isotropic result is
// -0.5: the size is shared, the upward direction stays.
double DeviceContext::ScaleY() const
{
    double s = static_cast<double>(st.viewportExt.cy) / (st.windowExt.cy ? st.windowExt.cy : 1);
    if (st.mapMode == MM_ISOTROPIC) {
        const double sx = static_cast<double>(st.viewportExt.cx) / (st.windowExt.cx ? st.windowExt.cx : 1);
        s = std::copysign(std::min(std::fabs(s), std::fabs(sx)), s);
    }
    return s;
}

// Moves to the window origin, scales, then moves to the viewport origin. The result is not
// rounded, so callers that need whole pixels round it themselves.
void DeviceContext::ToDevice(double lx, double ly, double& dx, double& dy) const
{
    dx = (lx - st.windowOrg.x) * ScaleX() + st.viewportOrg.x;
    dy = (ly - st.windowOrg.y) * ScaleY() + st.viewportOrg.y;
}

// The exact reverse of ToDevice, step by step. It divides by the scale, which is why the extent
// setters refuse zero.
void DeviceContext::ToLogical(double dx, double dy, double& lx, double& ly) const
{
    lx = (dx - st.viewportOrg.x) / ScaleX() + st.windowOrg.x;
    ly = (dy - st.viewportOrg.y) / ScaleY() + st.windowOrg.y;
}

// Sets the extents so that one inch of logical units covers one inch of pixels. At 96 dpi
// MM_LOMETRIC gives window 254 and viewport 96, so 254 units of a tenth of a millimetre map to 96
// pixels. The negative height makes y grow upwards. The isotropic and anisotropic modes keep the
// extents of the mode before them as a starting point.
void DeviceContext::ResetExtentsForMode()
{
    int perInch = 0;
    switch (st.mapMode) {
    case MM_LOMETRIC: perInch = 254; break;
    case MM_HIMETRIC: perInch = 2540; break;
    case MM_LOENGLISH: perInch = 100; break;
    case MM_HIENGLISH: perInch = 1000; break;
    case MM_TWIPS: perInch = 1440; break;
    case MM_TEXT: st.windowExt = {1, 1}; st.viewportExt = {1, 1}; return;
    default: return;
    }
    st.windowExt = {perInch, perInch};
    st.viewportExt = {dpiX, -dpiY};
}

// An image target reports the size of the image selected now, so the answer changes with
// SelectObject; other targets report their fixed size.
int DeviceContext::Width() const
{
    if (target == Target::Image)
        return image ? image->width : 0;
    return widthPx;
}

int DeviceContext::Height() const
{
    if (target == Target::Image)
        return image ? image->height : 0;
    return heightPx;
}

bool DeviceContext::PenVisible() const
{
    auto pen = Pen();
    return pen && (pen->penStyle & PS_STYLE_MASK) != PS_NULL && pen->brushStyle != BS_NULL;
}

bool DeviceContext::BrushVisible() const
{
    auto brush = Brush();
    return brush && brush->brushStyle != BS_NULL;
}

// Without a pen this is a default Paint, so callers test PenVisible first. The background colour
// and `opaque` matter for hatches, whose gaps are filled in opaque mode.
Paint DeviceContext::PenPaint() const
{
    Paint p;
    auto pen = Pen();
    if (!pen)
        return p;
    p.color = pen->color;
    p.hatched = pen->brushStyle == BS_HATCHED;
    p.hatch = pen->hatch;
    p.opaque = st.bkMode == OPAQUE;
    p.background = st.bkColor;
    return p;
}

Paint DeviceContext::BrushPaint(const GdiObj& brush) const
{
    Paint p;
    p.color = brush.color;
    p.hatched = brush.brushStyle == BS_HATCHED;
    p.hatch = brush.hatch;
    p.opaque = st.bkMode == OPAQUE;
    p.background = st.bkColor;
    return p;
}

// Turns the pen into a stroke in device pixels.
StrokeStyle DeviceContext::PenStyle() const
{
    StrokeStyle s;
    auto pen = Pen();
    if (!pen)
        return s;
    const bool geometric = (pen->penStyle & PS_TYPE_MASK) == PS_GEOMETRIC;
    const int style = pen->penStyle & PS_STYLE_MASK;
    // A non-geometric pen of width 0 or 1 is one pixel at any scale. Other widths follow the
    // horizontal scale but do not fall below a pixel: width 3 at scale 0.5 gives 1.5, at scale 0.1
    // it gives 1.
    s.width = pen->penWidth <= 1 && !geometric ? 1.0 : std::max(1.0, pen->penWidth * std::fabs(ScaleX()));
    s.dash = style == PS_INSIDEFRAME ? PS_SOLID : style;
    // Styled cosmetic pens wider than a pixel draw solid, as the system does.
    if (!geometric && pen->penWidth > 1)
        s.dash = PS_SOLID;
    // Cap and join flags are read from geometric pens; other pens get round ones whatever their
    // flags say.
    s.cap = geometric ? (pen->penStyle & PS_ENDCAP_MASK) : PS_ENDCAP_ROUND;
    s.join = geometric ? (pen->penStyle & PS_JOIN_MASK) : PS_JOIN_ROUND;
    s.gapsOpaque = st.bkMode == OPAQUE;
    s.gapColor = st.bkColor;
    return s;
}

// The clip as a rectangle list, rebuilt only when the region differs from the one it was last made
// from, since runs of drawing calls usually share one clip. An empty SharedClip means unclipped.
// The reference points into the context and changes with the next rebuild.
const SharedClip& DeviceContext::ClipRects() const
{
    static const SharedClip none;
    if (!st.clip)
        return none;
    if (!m_clipRects || !(m_clipOf == *st.clip)) {
        m_clipRects = SharedClip(st.clip->Rects());
        m_clipOf = *st.clip;
    }
    return m_clipRects;
}

// Sends a finished record to the target. A record that brings its own clip keeps it; others get
// the clip as it is now, so later clip changes do not affect records already stored. `bounds`,
// when given, is passed to the image or spares the metafile from calling RecordBounds.
void DeviceContext::Emit(Record record, const RECT* bounds)
{
    if (!record.clip)
        record.clip = ClipRects();
    switch (target) {
    case Target::Image:
        if (image)
            image->Draw(std::move(record), bounds);
        break;
    case Target::Document:
        if (documentCairo)
            RenderOnCairo(documentCairo, record);
        break;
    case Target::Metafile: {
        // Record bounds include their last pixel, while CRect treats right and bottom as outside.
        // Adding 1 also keeps a vertical line with left = right = 10 from counting as empty in
        // IntersectRect.
        CRect b(bounds ? *bounds : RecordBounds(record));
        if (b.right < b.left || b.bottom < b.top)
            return;
        b.right += 1;
        b.bottom += 1;
        if (record.clip) {
            CRect clipBox;
            for (const auto& r : *record.clip)
                clipBox.UnionRect(clipBox, r);
            // A record wholly outside the clip is not stored and does not widen the metafile's
            // bounds. The test uses the box around the clip, so one that falls in a gap between
            // clip rectangles is still kept.
            if (!b.IntersectRect(b, clipBox))
                return;
        }
        RECT& mb = metafile->bounds;
        // right < left marks bounds that hold nothing yet. The stored bounds include their last
        // pixel again, hence the - 1: a record over 10 to 20, clipped to 0 to 15, is stored as 10
        // to 14.
        if (mb.right < mb.left) {
            mb = RECT{b.left, b.top, b.right - 1, b.bottom - 1};
        } else {
            mb.left = std::min(mb.left, b.left);
            mb.top = std::min(mb.top, b.top);
            mb.right = std::max(mb.right, b.right - 1);
            mb.bottom = std::max(mb.bottom, b.bottom - 1);
        }
        metafile->records.push_back(std::move(record));
        break;
    }
    }
}

// Draws a path given in device pixels, or adds it to the path being gathered when one is open.
// Outside a path, a fill without a visible brush or a stroke without a visible pen is dropped, and
// nothing is emitted if neither remains.
void DeviceContext::Shape(DevicePath p, bool fill, bool stroke, bool)
{
    if (p.empty())
        return;
    if (pathOpen) {
        // A piece that does not begin with a Move continues from the current position. That needs
        // an explicit Move when the gathered path is empty or its last figure was closed. The
        // position is logical, so it is converted first.
        if (p.front().kind != PathOp::Move && (path.empty() || path.back().kind == PathOp::Close)) {
            PathOp m;
            m.kind = PathOp::Move;
            ToDevice(st.curX, st.curY, m.x[0], m.y[0]);
            path.push_back(m);
        }
        // Gathered points go in without the half-pixel shift made below, which belongs to drawing.
        path.insert(path.end(), p.begin(), p.end());
        return;
    }
    auto brush = Brush();
    fill = fill && brush && brush->brushStyle != BS_NULL;
    stroke = stroke && PenVisible();
    if (!fill && !stroke)
        return;
    // System points name pixels; Cairo samples pixel centres.
    for (auto& op : p)
        for (int i = 0; i < 3; ++i) {
            op.x[i] += 0.5;
            op.y[i] += 0.5;
        }
    ShapeRecord shape;
    shape.path = std::move(p);
    shape.fill = fill;
    shape.fillMode = st.fillMode;
    if (fill)
        shape.fillPaint = BrushPaint(*brush);
    shape.stroke = stroke;
    if (stroke) {
        shape.style = PenStyle();
        shape.strokePaint = PenPaint();
    }
    shape.rop2 = st.rop2;
    Emit(Record{std::move(shape), std::nullopt});
}

namespace {

// The screen: what a context of no window (GetDC(nullptr)) paints on.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

} // namespace

// Finds or makes the pixels behind a window, sized to its client area, and carries the old content
// over from the top left corner when the size has changed. Null when the window has no client
// rectangle.
std::shared_ptr<PixelImage> WindowSurface(HWND hWnd)
{
    RECT client;
    if (!hWnd)
        client = RECT{0, 0, kScreenWidth, kScreenHeight};
    else if (!::GetClientRect(hWnd, &client))
        return nullptr;
    auto& t = Dcs();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Drops the surfaces of destroyed windows, so that the map does not grow and a reused window
    // handle does not inherit old pixels. The null key is spared because IsWindow rejects it.
    std::erase_if(t.windowSurfaces, [](const auto& entry) { return entry.first && !IsWindow(entry.first); });
    auto& surface = t.windowSurfaces[hWnd];
    const int w = client.right - client.left, h = client.bottom - client.top;
    if (!surface) {
        surface = std::make_shared<PixelImage>(w, h);
    } else if (surface->width != w || surface->height != h) {
        auto grown = std::make_shared<PixelImage>(w, h);
        // A surface in one colour gives a surface in one colour when the new one is white
        // where the old one does not reach, or the old colour is white.
        const std::optional<std::uint32_t> one = surface->Uniform();
        // Saves the row copy when one colour is enough. A red 100 x 100 surface resized to 120 x
        // 80 fails the test, as the new columns must stay white, so 80 rows of 100 pixels are
        // copied instead.
        if (one && (*one == 0xFFFFFF || (w <= surface->width && h <= surface->height)))
            grown->FillWhole(*one);
        else
            for (int y = 0; y < std::min(h, surface->height); ++y)
                std::memcpy(grown->Row(y), surface->Row(y), sizeof(std::uint32_t) * std::min(w, surface->width));
        // Contexts still open on the old surface keep painting on it until released.
        surface = grown;
    }
    return surface;
}


} // namespace gdi_detail

using namespace gdi_detail;

// --- Handle functions ------------------------------------------------------------------------------

HDC GetDC(HWND hWnd)
{
    auto surface = WindowSurface(hWnd);
    if (!surface)
        return nullptr;
    auto dc = std::make_unique<DeviceContext>();
    dc->target = DeviceContext::Target::Image;
    dc->image = surface;
    dc->window = hWnd;
    return RegisterDC(std::move(dc));
}

HDC GetWindowDC(HWND hWnd) { return GetDC(hWnd); }

// Destroys the context, and with it the selected objects and clip set on it; the window's pixels
// stay. A handle opened for a different window is refused with 0.
int ReleaseDC(HWND hWnd, HDC hdc)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->window != hWnd)
        return 0;
    UnregisterDC(hdc);
    return 1;
}

// A memory context starts on a one-pixel monochrome image until a bitmap is selected. That image
// is also kept in stockMono so it can be put back later. A null or unknown reference leaves the
// default resolution.
HDC CreateCompatibleDC(HDC hdc)
{
    auto dc = std::make_unique<DeviceContext>();
    dc->target = DeviceContext::Target::Image;
    dc->memory = true;
    dc->stockMono = std::make_shared<PixelImage>(1, 1, 0, true);
    dc->image = dc->stockMono;
    if (DeviceContext* ref = LookupDC(hdc)) {
        dc->dpiX = ref->dpiX;
        dc->dpiY = ref->dpiY;
        // A memory context has pixels even when its model is a metafile, so it reports itself as a
        // raster display.
        dc->technology = ref->technology == DT_METAFILE ? DT_RASDISPLAY : ref->technology;
    }
    return RegisterDC(std::move(dc));
}

BOOL DeleteDC(HDC hdc)
{
    if (!LookupDC(hdc))
        return FALSE;
    UnregisterDC(hdc);
    return TRUE;
}

// Puts the object in the slot of its kind and returns the handle it replaced, which the caller
// selects back when done. The context stores the handle, not the object. Null means failure, with
// nothing changed.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    DeviceContext* dc = LookupDC(hdc);
    auto o = LookupObject(object);
    if (!dc || !o)
        return nullptr;
    HGDIOBJ previous = nullptr;
    switch (o->kind) {
    case ObjectKind::Pen: previous = dc->st.pen; dc->st.pen = object; break;
    case ObjectKind::Brush: previous = dc->st.brush; dc->st.brush = object; break;
    case ObjectKind::Font: previous = dc->st.font; dc->st.font = object; break;
    case ObjectKind::Palette: previous = dc->st.palette; dc->st.palette = object; break;
    case ObjectKind::Bitmap:
        // Only a memory context can change its image; a window context must keep painting on the
        // window's surface.
        if (!dc->memory)
            return nullptr;
        previous = dc->st.bitmap;
        dc->st.bitmap = object;
        dc->image = o->image;
        if (!previous) {
            // The first bitmap of a memory context; hand back a stand-in of the 1 x 1 one.
            auto stock = std::make_shared<GdiObj>();
            // Registering it gives the caller a real handle to select back. It then sits in
            // st.bitmap, so the next bitmap selection returns that same handle instead of making
            // another.
            stock->kind = ObjectKind::Bitmap;
            stock->image = dc->stockMono;
            previous = RegisterObject(stock);
        }
        break;
    case ObjectKind::Region:
        // A region becomes the clip, replacing the one there, and is taken in device pixels. The
        // return value is the kind of region cast to a handle, not a handle to restore.
        dc->st.clip = o->region;
        return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(o->region.Kind()));
    }
    return previous;
}

int GetDeviceCaps(HDC hdc, int index)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc)
        return 0;
    switch (index) {
    case TECHNOLOGY: return dc->technology;
    case LOGPIXELSX: return dc->dpiX;
    case LOGPIXELSY: return dc->dpiY;
    case HORZRES: return dc->Width();
    case VERTRES: return dc->Height();
    // Size in millimetres from pixels and resolution: 1280 pixels at 96 dpi are 338.67 mm,
    // returned as 339.
    case HORZSIZE: return static_cast<int>(std::lround(dc->Width() * 25.4 / dc->dpiX));
    case VERTSIZE: return static_cast<int>(std::lround(dc->Height() * 25.4 / dc->dpiY));
    case PHYSICALWIDTH: return dc->Width();
    case PHYSICALHEIGHT: return dc->Height();
    case BITSPIXEL: return dc->image && dc->image->mono ? 1 : 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case SIZEPALETTE: return 0;
    case RASTERCAPS: return dc->target == DeviceContext::Target::Image ? (RC_BITBLT | RC_STRETCHBLT) : 0;
    default: return 0;
    }
}

// Returns the previous mode. 0 can report failure because neither valid mode is 0; SetROP2 works
// the same way.
int SetBkMode(HDC hdc, int mode)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || (mode != OPAQUE && mode != TRANSPARENT))
        return 0;
    return std::exchange(dc->st.bkMode, mode);
}

int SetROP2(HDC hdc, int mode)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || mode < R2_BLACK || mode > R2_WHITE)
        return 0;
    return std::exchange(dc->st.rop2, mode);
}

// Pushes a copy of `st` and returns its level, counted from 1, so 0 is free to mean failure.
// Fields kept outside `st`, such as the open path and the image, are not saved.
int SaveDC(HDC hdc)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc)
        return 0;
    dc->saved.push_back(dc->st);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->saved.empty())
        return FALSE;
    const int count = static_cast<int>(dc->saved.size());
    // A positive number names a level, a negative one counts back from the newest. With three
    // saved, 1 gives index 0 and -1 gives index 2; 0 becomes -1 and is refused.
    const int index = saved < 0 ? count + saved : saved - 1;
    if (index < 0 || index >= count)
        return FALSE;
    dc->st = dc->saved[index];
    // The restored level and those above it are discarded, so one saved state can be restored only
    // once.
    dc->saved.resize(index);
    // The image is not part of `st`, so it is found again from the restored bitmap handle; without
    // a bitmap the one-pixel image returns.
    if (dc->memory) {
        auto bitmap = LookupObject(dc->st.bitmap);
        dc->image = bitmap ? bitmap->image : dc->stockMono;
    }
    return TRUE;
}

// Converts in place and rounds to the nearest unit, halves away from zero, so a trip to logical
// units and back may not return the same pixel when a unit covers several.
BOOL DPtoLP(HDC hdc, LPPOINT points, int count)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || !points)
        return FALSE;
    for (int i = 0; i < count; ++i) {
        double x, y;
        dc->ToLogical(points[i].x, points[i].y, x, y);
        points[i].x = static_cast<LONG>(std::lround(x));
        points[i].y = static_cast<LONG>(std::lround(y));
    }
    return TRUE;
}

BOOL LPtoDP(HDC hdc, LPPOINT points, int count)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || !points)
        return FALSE;
    for (int i = 0; i < count; ++i) {
        double x, y;
        dc->ToDevice(points[i].x, points[i].y, x, y);
        points[i].x = static_cast<LONG>(std::lround(x));
        points[i].y = static_cast<LONG>(std::lround(y));
    }
    return TRUE;
}

// Opens a context clipped to the part that needs painting and marks the window as painted. Pair it
// with EndPaint, which releases the context.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* paint)
{
    HDC hdc = GetDC(hWnd);
    if (!hdc)
        return nullptr;
    // The context paints only what needs painting; a paint nobody asked for paints it all.
    RECT update;
    // The update rectangle has to be read before ValidateRect empties it. As it is in client
    // pixels, it can serve as the clip without conversion.
    if (!::GetUpdateRect(hWnd, &update, FALSE))
        ::GetClientRect(hWnd, &update);
    ::ValidateRect(hWnd, nullptr);
    LookupDC(hdc)->st.clip = RegionData::FromRect(update);
    if (paint) {
        paint->hdc = hdc;
        paint->fErase = FALSE;
        paint->rcPaint = update;
    }
    return hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* paint)
{
    return paint && ReleaseDC(hWnd, paint->hdc);
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop)
{
    CDC* d = CDC::FromHandle(dest);
    CDC* s = source ? CDC::FromHandle(source) : nullptr;
    return d ? d->BitBlt(x, y, width, height, s, xSrc, ySrc, rop) : FALSE;
}

// --- CDC ---------------------------------------------------------------------------------------------

CDC::~CDC()
{
    if (m_ownsDC && m_hDC)
        ::DeleteDC(m_hDC);
}

DeviceContext* CDC::State() const { return LookupDC(m_hDC); }

// Returns the same wrapper for a handle each time until the context is unregistered or
// DeleteTempMap runs. The table owns it, so callers must not delete it or keep the pointer beyond
// that.
CDC* CDC::FromHandle(HDC hdc)
{
    // Checked before taking the lock, because LookupDC takes the same mutex and would block on it.
    if (!LookupDC(hdc))
        return nullptr;
    auto& t = Dcs();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto& w = t.wrappers[reinterpret_cast<std::uintptr_t>(hdc)];
    if (!w) {
        w = std::make_unique<CDC>();
        w->m_hDC = w->m_hAttribDC = hdc;
    }
    return w.get();
}

// Destroys the wrappers but leaves their contexts registered. Pointers obtained from FromHandle
// are invalid afterwards; calling it again with the handle makes a new wrapper.
void CDC::DeleteTempMap()
{
    auto& t = Dcs();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.wrappers.clear();
}

// Borrows a registered context: the destructor will not delete it. Refused while this object still
// holds another, which would otherwise be lost.
BOOL CDC::Attach(HDC hdc)
{
    if (m_hDC || !LookupDC(hdc))
        return FALSE;
    m_hDC = m_hAttribDC = hdc;
    m_ownsDC = false;
    return TRUE;
}

// Gives up the handle without deleting it, so a context this object owned is now the caller's to
// delete.
HDC CDC::Detach()
{
    HDC h = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    m_ownsDC = false;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    if (m_hDC)
        return FALSE;
    m_hDC = m_hAttribDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    m_ownsDC = m_hDC != nullptr;
    return m_hDC != nullptr;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    // Detaching first keeps the destructor from deleting the context a second time. On a wrapper
    // from FromHandle the next call also destroys this object, so no member may be used after it.
    // An attached context is deleted too, owned or not.
    HDC h = Detach();
    return ::DeleteDC(h);
}

int CDC::SaveDC() { return ::SaveDC(m_hDC); }
BOOL CDC::RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

namespace {

// Selects an object and answers the wrapper of the one it replaced.
CGdiObject* SelectWrapped(HDC hdc, HGDIOBJ object)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc)
        return nullptr;
    CGdiObject* previous = nullptr;
    // SelectDrawingObject gets the first try and fills `previous` when it handles the object; the
    // plain handle route is used otherwise.
    if (SelectDrawingObject(*dc, object, previous))
        return previous;
    return CGdiObject::FromHandle(::SelectObject(hdc, object));
}

} // namespace

CGdiObject* CDC::SelectStockObject(int index) { return SelectWrapped(m_hDC, GetStockObject(index)); }
// A null pen changes nothing and returns null. The cast relies on SelectObject returning an object
// of the same kind as the one selected; the brush and font overloads do likewise.
CPen* CDC::SelectObject(CPen* pen)
{
    return pen ? static_cast<CPen*>(SelectWrapped(m_hDC, pen->m_hObject)) : nullptr;
}
CBrush* CDC::SelectObject(CBrush* brush)
{
    return brush ? static_cast<CBrush*>(SelectWrapped(m_hDC, brush->m_hObject)) : nullptr;
}
CFont* CDC::SelectObject(CFont* font)
{
    return font ? static_cast<CFont*>(SelectWrapped(m_hDC, font->m_hObject)) : nullptr;
}
CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return bitmap ? static_cast<CBitmap*>(CGdiObject::FromHandle(::SelectObject(m_hDC, bitmap->m_hObject))) : nullptr;
}
CGdiObject* CDC::SelectObject(CGdiObject* object)
{
    return object ? SelectWrapped(m_hDC, object->m_hObject) : nullptr;
}
HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }

CPalette* CDC::SelectPalette(CPalette* palette, BOOL)
{
    return palette ? static_cast<CPalette*>(CGdiObject::FromHandle(::SelectObject(m_hDC, palette->m_hObject))) : nullptr;
}

CPen* CDC::GetCurrentPen() const
{
    DeviceContext* dc = State();
    return dc ? static_cast<CPen*>(CGdiObject::FromHandle(dc->st.pen)) : nullptr;
}
CBrush* CDC::GetCurrentBrush() const
{
    DeviceContext* dc = State();
    return dc ? static_cast<CBrush*>(CGdiObject::FromHandle(dc->st.brush)) : nullptr;
}
CFont* CDC::GetCurrentFont() const
{
    DeviceContext* dc = State();
    return dc ? static_cast<CFont*>(CGdiObject::FromHandle(dc->st.font)) : nullptr;
}
// Null until a bitmap has been selected, since the initial one-pixel image has no handle.
CBitmap* CDC::GetCurrentBitmap() const
{
    DeviceContext* dc = State();
    return dc && dc->st.bitmap ? static_cast<CBitmap*>(CGdiObject::FromHandle(dc->st.bitmap)) : nullptr;
}

int CDC::SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
int CDC::GetROP2() const { DeviceContext* dc = State(); return dc ? dc->st.rop2 : 0; }
int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
int CDC::GetBkMode() const { DeviceContext* dc = State(); return dc ? dc->st.bkMode : 0; }
// The mask keeps the 24 colour bits, so 0x02112233 is stored as 0x112233. A stored colour can
// therefore not be mistaken for CLR_INVALID, which reports a missing context.
COLORREF CDC::SetBkColor(COLORREF colour)
{
    DeviceContext* dc = State();
    return dc ? std::exchange(dc->st.bkColor, colour & 0xFFFFFF) : CLR_INVALID;
}
COLORREF CDC::GetBkColor() const { DeviceContext* dc = State(); return dc ? dc->st.bkColor : CLR_INVALID; }
COLORREF CDC::SetTextColor(COLORREF colour)
{
    DeviceContext* dc = State();
    return dc ? std::exchange(dc->st.textColor, colour & 0xFFFFFF) : CLR_INVALID;
}
COLORREF CDC::GetTextColor() const { DeviceContext* dc = State(); return dc ? dc->st.textColor : CLR_INVALID; }
UINT CDC::SetTextAlign(UINT flags) { DeviceContext* dc = State(); return dc ? std::exchange(dc->st.textAlign, flags) : 0; }
UINT CDC::GetTextAlign() const { DeviceContext* dc = State(); return dc ? dc->st.textAlign : 0; }
int CDC::SetPolyFillMode(int mode)
{
    DeviceContext* dc = State();
    if (!dc || (mode != ALTERNATE && mode != WINDING))
        return 0;
    return std::exchange(dc->st.fillMode, mode);
}
int CDC::GetPolyFillMode() const { DeviceContext* dc = State(); return dc ? dc->st.fillMode : 0; }
int CDC::SetArcDirection(int direction)
{
    DeviceContext* dc = State();
    if (!dc || (direction != AD_CLOCKWISE && direction != AD_COUNTERCLOCKWISE))
        return 0;
    return std::exchange(dc->st.arcDirection, direction);
}
int CDC::GetArcDirection() const { DeviceContext* dc = State(); return dc ? dc->st.arcDirection : 0; }
// Asks the attribute context when there is one, as it may differ from the context drawn on.
int CDC::GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hAttribDC ? m_hAttribDC : m_hDC, index); }

// --- Mapping -----------------------------------------------------------------------------------------

int CDC::SetMapMode(int mode)
{
    DeviceContext* dc = State();
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    const int previous = std::exchange(dc->st.mapMode, mode);
    dc->ResetExtentsForMode();
    return previous;
}
int CDC::GetMapMode() const { DeviceContext* dc = State(); return dc ? dc->st.mapMode : 0; }
CPoint CDC::SetWindowOrg(int x, int y)
{
    DeviceContext* dc = State();
    return dc ? CPoint(std::exchange(dc->st.windowOrg, POINT{x, y})) : CPoint();
}
CPoint CDC::GetWindowOrg() const { DeviceContext* dc = State(); return dc ? CPoint(dc->st.windowOrg) : CPoint(); }
// Takes effect in the isotropic and anisotropic modes; the others have fixed extents. A zero is
// ignored because the scale divides by this value. The extent before the call is returned even
// when nothing changed, so the result does not tell whether it was accepted.
CSize CDC::SetWindowExt(int cx, int cy)
{
    DeviceContext* dc = State();
    if (!dc)
        return CSize();
    CSize previous(dc->st.windowExt);
    if ((dc->st.mapMode == MM_ISOTROPIC || dc->st.mapMode == MM_ANISOTROPIC) && cx && cy)
        dc->st.windowExt = SIZE{cx, cy};
    return previous;
}
CSize CDC::GetWindowExt() const { DeviceContext* dc = State(); return dc ? CSize(dc->st.windowExt) : CSize(); }
CPoint CDC::SetViewportOrg(int x, int y)
{
    DeviceContext* dc = State();
    return dc ? CPoint(std::exchange(dc->st.viewportOrg, POINT{x, y})) : CPoint();
}
CPoint CDC::GetViewportOrg() const { DeviceContext* dc = State(); return dc ? CPoint(dc->st.viewportOrg) : CPoint(); }
// Follows the rules of SetWindowExt. A zero here would make the scale 0 and ToLogical divide by
// it.
CSize CDC::SetViewportExt(int cx, int cy)
{
    DeviceContext* dc = State();
    if (!dc)
        return CSize();
    CSize previous(dc->st.viewportExt);
    if ((dc->st.mapMode == MM_ISOTROPIC || dc->st.mapMode == MM_ANISOTROPIC) && cx && cy)
        dc->st.viewportExt = SIZE{cx, cy};
    return previous;
}
CSize CDC::GetViewportExt() const { DeviceContext* dc = State(); return dc ? CSize(dc->st.viewportExt) : CSize(); }

void CDC::DPtoLP(LPPOINT points, int count) const { ::DPtoLP(m_hDC, points, count); }
// A RECT is laid out as two POINTs, top left then bottom right. The result is not normalised: with
// y growing upwards, top and bottom may end up in reverse order.
void CDC::DPtoLP(LPRECT rect) const { ::DPtoLP(m_hDC, reinterpret_cast<LPPOINT>(rect), 2); }
void CDC::LPtoDP(LPPOINT points, int count) const { ::LPtoDP(m_hDC, points, count); }
void CDC::LPtoDP(LPRECT rect) const { ::LPtoDP(m_hDC, reinterpret_cast<LPPOINT>(rect), 2); }

// Converts by resolution alone, 2540 units to the inch, ignoring the mapping mode: 1270 at 96 dpi
// gives 48 pixels.
void CDC::HIMETRICtoDP(LPSIZE size) const
{
    DeviceContext* dc = State();
    if (!dc || !size)
        return;
    size->cx = static_cast<LONG>(std::lround(size->cx * dc->dpiX / 2540.0));
    size->cy = static_cast<LONG>(std::lround(size->cy * dc->dpiY / 2540.0));
}

void CDC::DPtoHIMETRIC(LPSIZE size) const
{
    DeviceContext* dc = State();
    if (!dc || !size)
        return;
    size->cx = static_cast<LONG>(std::lround(size->cx * 2540.0 / dc->dpiX));
    size->cy = static_cast<LONG>(std::lround(size->cy * 2540.0 / dc->dpiY));
}

// --- Clipping --------------------------------------------------------------------------------------

namespace gdi_detail {

// A logical rectangle in whole device pixels, with its corners put in order. In MM_LOMETRIC at 96
// dpi, (0, 0, 254, 254) maps to (0, 0, 96, -96) and becomes (0, -96, 96, 0); unsorted it would
// count as empty.
CRect DeviceRect(const DeviceContext& dc, int left, int top, int right, int bottom)
{
    double x1, y1, x2, y2;
    dc.ToDevice(left, top, x1, y1);
    dc.ToDevice(right, bottom, x2, y2);
    CRect r(static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)), static_cast<int>(std::lround(x2)),
            static_cast<int>(std::lround(y2)));
    r.NormalizeRect();
    return r;
}

// Without a clip this is a rectangle far larger than a surface, so the callers can combine regions
// without a special case. Its sides of 2^29 still fit in an int.
RegionData CurrentClip(const DeviceContext& dc)
{
    if (dc.st.clip)
        return *dc.st.clip;
    return RegionData::FromRect(RECT{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28});
}

} // namespace gdi_detail

int CDC::SelectClipRgn(CRgn* region) { return SelectClipRgn(region, RGN_COPY); }

int CDC::SelectClipRgn(CRgn* region, int mode)
{
    DeviceContext* dc = State();
    if (!dc)
        return ERROR;
    auto o = region ? LookupObject(region->m_hObject) : nullptr;
    // No usable region removes the clip in copy mode. The other modes need a second operand, so
    // they fail and leave the clip as it was.
    if (!o || o->kind != ObjectKind::Region) {
        if (mode != RGN_COPY)
            return ERROR;
        dc->st.clip.reset();
        return SIMPLEREGION;
    }
    // The region is taken in device pixels and is not mapped, unlike the rectangles of
    // IntersectClipRect and ExcludeClipRect.
    dc->st.clip = mode == RGN_COPY ? o->region : RegionData::Combine(CurrentClip(*dc), o->region, mode);
    return dc->st.clip->Kind();
}

// Converts the logical rectangle to pixels and keeps the overlap, so repeated calls can only
// shrink the clip. Use SaveDC and RestoreDC, or SelectClipRgn, to widen it again.
int CDC::IntersectClipRect(int left, int top, int right, int bottom)
{
    DeviceContext* dc = State();
    if (!dc)
        return ERROR;
    dc->st.clip = RegionData::Combine(CurrentClip(*dc), RegionData::FromRect(DeviceRect(*dc, left, top, right, bottom)), RGN_AND);
    return dc->st.clip->Kind();
}

// Cuts the rectangle out of the clip. On an unclipped context this leaves the huge rectangle of
// CurrentClip with a hole in it.
int CDC::ExcludeClipRect(int left, int top, int right, int bottom)
{
    DeviceContext* dc = State();
    if (!dc)
        return ERROR;
    dc->st.clip = RegionData::Combine(CurrentClip(*dc), RegionData::FromRect(DeviceRect(*dc, left, top, right, bottom)), RGN_DIFF);
    return dc->st.clip->Kind();
}

int CDC::GetClipBox(LPRECT rect) const
{
    DeviceContext* dc = State();
    if (!dc || !rect)
        return ERROR;
    // Limits the clip to the surface first, so an unclipped context reports its own size rather
    // than the huge rectangle.
    RegionData clip = RegionData::Combine(CurrentClip(*dc), RegionData::FromRect(RECT{0, 0, dc->Width(), dc->Height()}), RGN_AND);
    *rect = clip.Bounds();
    // The box is wanted in logical units. Conversion can swap its edges when an axis is flipped,
    // so it is normalised afterwards.
    DPtoLP(rect);
    CRect r(*rect);
    r.NormalizeRect();
    *rect = r;
    return clip.Kind();
}

BOOL CDC::PtVisible(int x, int y) const
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    double dx, dy;
    dc->ToDevice(x, y, dx, dy);
    const LONG px = static_cast<LONG>(std::lround(dx)), py = static_cast<LONG>(std::lround(dy));
    // The right and bottom limits lie outside: on a surface 100 pixels wide, pixel 99 can be
    // visible and pixel 100 cannot. Without a clip the surface bounds decide alone.
    return px >= 0 && py >= 0 && px < dc->Width() && py < dc->Height() && (!dc->st.clip || dc->st.clip->Contains(px, py));
}

// Device contexts: state, mapping, shapes, paths, text and bit transfers.
#include "platform/gdi/DeviceContext.h"

#include "platform/win/Window.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>

namespace gdi_detail {

namespace {

constexpr double kPi = std::numbers::pi;

struct DCTable
{
    std::mutex mutex;
    std::map<std::uintptr_t, std::unique_ptr<DeviceContext>> dcs;
    std::map<std::uintptr_t, std::unique_ptr<CDC>> wrappers;
    std::uintptr_t next = 0x1000;
    std::map<HWND, std::shared_ptr<PixelImage>> windowSurfaces;
};

DCTable& Dcs()
{
    static DCTable* table = new DCTable; // lives until the process ends
    return *table;
}

} // namespace

DeviceContext* LookupDC(HDC hdc)
{
    auto& t = Dcs();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
    return it == t.dcs.end() ? nullptr : it->second.get();
}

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
        auto w = t.wrappers.find(reinterpret_cast<std::uintptr_t>(hdc));
        if (w != t.wrappers.end()) {
            wrapper = std::move(w->second);
            t.wrappers.erase(w);
        }
    }
    if (wrapper)
        wrapper->m_hDC = wrapper->m_hAttribDC = nullptr;
}

DeviceContext::~DeviceContext()
{
    if (documentCairo)
        cairo_destroy(documentCairo);
    if (document) {
        cairo_surface_finish(document);
        cairo_surface_destroy(document);
    }
}

std::shared_ptr<GdiObj> DeviceContext::Pen() const { return LookupObject(st.pen); }
std::shared_ptr<GdiObj> DeviceContext::Brush() const { return LookupObject(st.brush); }
std::shared_ptr<GdiObj> DeviceContext::Font() const { return LookupObject(st.font); }

double DeviceContext::ScaleX() const
{
    double s = static_cast<double>(st.viewportExt.cx) / (st.windowExt.cx ? st.windowExt.cx : 1);
    if (st.mapMode == MM_ISOTROPIC) {
        const double sy = static_cast<double>(st.viewportExt.cy) / (st.windowExt.cy ? st.windowExt.cy : 1);
        s = std::copysign(std::min(std::fabs(s), std::fabs(sy)), s);
    }
    return s;
}

double DeviceContext::ScaleY() const
{
    double s = static_cast<double>(st.viewportExt.cy) / (st.windowExt.cy ? st.windowExt.cy : 1);
    if (st.mapMode == MM_ISOTROPIC) {
        const double sx = static_cast<double>(st.viewportExt.cx) / (st.windowExt.cx ? st.windowExt.cx : 1);
        s = std::copysign(std::min(std::fabs(s), std::fabs(sx)), s);
    }
    return s;
}

void DeviceContext::ToDevice(double lx, double ly, double& dx, double& dy) const
{
    dx = (lx - st.windowOrg.x) * ScaleX() + st.viewportOrg.x;
    dy = (ly - st.windowOrg.y) * ScaleY() + st.viewportOrg.y;
}

void DeviceContext::ToLogical(double dx, double dy, double& lx, double& ly) const
{
    lx = (dx - st.viewportOrg.x) / ScaleX() + st.windowOrg.x;
    ly = (dy - st.viewportOrg.y) / ScaleY() + st.windowOrg.y;
}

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

StrokeStyle DeviceContext::PenStyle() const
{
    StrokeStyle s;
    auto pen = Pen();
    if (!pen)
        return s;
    const bool geometric = (pen->penStyle & PS_TYPE_MASK) == PS_GEOMETRIC;
    const int style = pen->penStyle & PS_STYLE_MASK;
    s.width = pen->penWidth <= 1 && !geometric ? 1.0 : std::max(1.0, pen->penWidth * std::fabs(ScaleX()));
    s.dash = style == PS_INSIDEFRAME ? PS_SOLID : style;
    // Styled cosmetic pens wider than a pixel draw solid, as the system does.
    if (!geometric && pen->penWidth > 1)
        s.dash = PS_SOLID;
    s.cap = geometric ? (pen->penStyle & PS_ENDCAP_MASK) : PS_ENDCAP_ROUND;
    s.join = geometric ? (pen->penStyle & PS_JOIN_MASK) : PS_JOIN_ROUND;
    s.gapsOpaque = st.bkMode == OPAQUE;
    s.gapColor = st.bkColor;
    return s;
}

std::optional<std::vector<RECT>> DeviceContext::ClipRects() const
{
    if (!st.clip)
        return std::nullopt;
    return st.clip->Rects();
}

void DeviceContext::Emit(Record record)
{
    if (!record.clip)
        record.clip = ClipRects();
    switch (target) {
    case Target::Image:
        if (image)
            RenderOnImage(*image, record);
        break;
    case Target::Document:
        if (documentCairo)
            RenderOnCairo(documentCairo, record);
        break;
    case Target::Metafile: {
        CRect b(RecordBounds(record));
        if (b.right < b.left || b.bottom < b.top)
            return;
        b.right += 1;
        b.bottom += 1;
        if (record.clip) {
            CRect clipBox;
            for (const auto& r : *record.clip)
                clipBox.UnionRect(clipBox, r);
            if (!b.IntersectRect(b, clipBox))
                return;
        }
        RECT& mb = metafile->bounds;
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

void DeviceContext::Shape(DevicePath p, bool fill, bool stroke, bool)
{
    if (p.empty())
        return;
    if (pathOpen) {
        if (p.front().kind != PathOp::Move && (path.empty() || path.back().kind == PathOp::Close)) {
            PathOp m;
            m.kind = PathOp::Move;
            ToDevice(st.curX, st.curY, m.x[0], m.y[0]);
            path.push_back(m);
        }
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

} // namespace gdi_detail

using namespace gdi_detail;

namespace {

// Appends the figure of the points to p.
void AppendPath(DevicePath& p, const DeviceContext& dc, const POINT* points, int count, bool close, bool moveFirst = true)
{
    for (int i = 0; i < count; ++i) {
        PathOp op;
        op.kind = i == 0 && moveFirst ? PathOp::Move : PathOp::Line;
        dc.ToDevice(points[i].x, points[i].y, op.x[0], op.y[0]);
        op.x[0] = std::round(op.x[0]);
        op.y[0] = std::round(op.y[0]);
        p.push_back(op);
    }
    if (close && count > 0) {
        PathOp c;
        c.kind = PathOp::Close;
        p.push_back(c);
    }
}

DevicePath MakePath(const DeviceContext& dc, const POINT* points, int count, bool close, bool moveFirst = true)
{
    DevicePath p;
    p.reserve(static_cast<size_t>(std::max(0, count)) + 1);
    AppendPath(p, dc, points, count, close, moveFirst);
    return p;
}

// A logical box to device pixels, normalised, right and bottom inside (the pixels drawn).
bool DeviceBox(const DeviceContext& dc, int left, int top, int right, int bottom, double& l, double& t, double& r, double& b)
{
    double x1, y1, x2, y2;
    dc.ToDevice(left, top, x1, y1);
    dc.ToDevice(right, bottom, x2, y2);
    l = std::round(std::min(x1, x2));
    r = std::round(std::max(x1, x2)) - 1;
    t = std::round(std::min(y1, y2));
    b = std::round(std::max(y1, y2)) - 1;
    return r >= l && b >= t;
}

DevicePath RectPath(double l, double t, double r, double b)
{
    DevicePath p(5);
    p[0].kind = PathOp::Move;
    p[0].x[0] = l; p[0].y[0] = t;
    p[1].kind = PathOp::Line;
    p[1].x[0] = r; p[1].y[0] = t;
    p[2].kind = PathOp::Line;
    p[2].x[0] = r; p[2].y[0] = b;
    p[3].kind = PathOp::Line;
    p[3].x[0] = l; p[3].y[0] = b;
    p[4].kind = PathOp::Close;
    return p;
}

double PenDeviceWidth(const DeviceContext& dc)
{
    return dc.PenVisible() ? dc.PenStyle().width : 0.0;
}

bool InsideFrame(const DeviceContext& dc)
{
    auto pen = dc.Pen();
    return pen && (pen->penStyle & PS_STYLE_MASK) == PS_INSIDEFRAME;
}

// The angle of a point on the ellipse of a box, in device space (y down, so positive angles
// turn clockwise on the screen).
double AngleOf(double cx, double cy, double rx, double ry, double x, double y)
{
    return std::atan2((y - cy) / (ry ? ry : 1), (x - cx) / (rx ? rx : 1));
}

// The arc of a box from the radial through (x1, y1) to the radial through (x2, y2), in the
// context's arc direction.
void ArcPath(const DeviceContext& dc, DevicePath& p, int left, int top, int right, int bottom, int x1, int y1, int x2,
             int y2, bool lineTo)
{
    double l, t, r, b;
    dc.ToDevice(left, top, l, t);
    dc.ToDevice(right, bottom, r, b);
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
    double px1, py1, px2, py2;
    dc.ToDevice(x1, y1, px1, py1);
    dc.ToDevice(x2, y2, px2, py2);
    const double a1 = AngleOf(cx, cy, rx, ry, px1, py1), a2 = AngleOf(cx, cy, rx, ry, px2, py2);
    double sweep;
    if (dc.st.arcDirection == AD_CLOCKWISE) {
        sweep = a2 - a1;
        while (sweep <= 0)
            sweep += 2 * kPi;
    } else {
        sweep = a2 - a1;
        while (sweep >= 0)
            sweep -= 2 * kPi;
    }
    AppendArc(p, cx, cy, rx, ry, a1, sweep, lineTo);
}

void SetCurrent(DeviceContext& dc, double dx, double dy)
{
    dc.ToLogical(dx, dy, dc.st.curX, dc.st.curY);
}

// The screen: what a context of no window (GetDC(nullptr)) paints on.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

std::shared_ptr<PixelImage> WindowSurface(HWND hWnd)
{
    RECT client;
    if (!hWnd)
        client = RECT{0, 0, kScreenWidth, kScreenHeight};
    else if (!::GetClientRect(hWnd, &client))
        return nullptr;
    auto& t = Dcs();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::erase_if(t.windowSurfaces, [](const auto& entry) { return entry.first && !IsWindow(entry.first); });
    auto& surface = t.windowSurfaces[hWnd];
    const int w = client.right - client.left, h = client.bottom - client.top;
    if (!surface) {
        surface = std::make_shared<PixelImage>(w, h);
    } else if (surface->width != w || surface->height != h) {
        auto grown = std::make_shared<PixelImage>(w, h);
        for (int y = 0; y < std::min(h, surface->height); ++y)
            std::memcpy(grown->Row(y), surface->Row(y), sizeof(std::uint32_t) * std::min(w, surface->width));
        // Contexts still open on the old surface keep painting on it until released.
        surface = grown;
    }
    return surface;
}

} // namespace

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

int ReleaseDC(HWND hWnd, HDC hdc)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->window != hWnd)
        return 0;
    UnregisterDC(hdc);
    return 1;
}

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
        if (!dc->memory)
            return nullptr;
        previous = dc->st.bitmap;
        dc->st.bitmap = object;
        dc->image = o->image;
        if (!previous) {
            // The first bitmap of a memory context; hand back a stand-in of the 1 x 1 one.
            auto stock = std::make_shared<GdiObj>();
            stock->kind = ObjectKind::Bitmap;
            stock->image = dc->stockMono;
            previous = RegisterObject(stock);
        }
        break;
    case ObjectKind::Region:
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
    const int index = saved < 0 ? count + saved : saved - 1;
    if (index < 0 || index >= count)
        return FALSE;
    dc->st = dc->saved[index];
    dc->saved.resize(index);
    if (dc->memory) {
        auto bitmap = LookupObject(dc->st.bitmap);
        dc->image = bitmap ? bitmap->image : dc->stockMono;
    }
    return TRUE;
}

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

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* paint)
{
    HDC hdc = GetDC(hWnd);
    if (!hdc)
        return nullptr;
    // The context paints only what needs painting; a paint nobody asked for paints it all.
    RECT update;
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

// --- Surfaces of ours --------------------------------------------------------------------------------

HDC CreateImageSurfaceDC(int width, int height, int dpi)
{
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > (1LL << 28) || dpi <= 0)
        return nullptr;
    auto dc = std::make_unique<DeviceContext>();
    dc->target = DeviceContext::Target::Image;
    dc->image = std::make_shared<PixelImage>(width, height);
    dc->dpiX = dc->dpiY = dpi;
    return RegisterDC(std::move(dc));
}

HDC CreateDocumentSurfaceDC(DocumentKind kind, LPCSTR fileName, int widthPixels, int heightPixels, int dpi)
{
    if (!fileName || widthPixels <= 0 || heightPixels <= 0 || dpi <= 0)
        return nullptr;
    const double w = widthPixels * 72.0 / dpi, h = heightPixels * 72.0 / dpi;
    cairo_surface_t* surface = nullptr;
    switch (kind) {
    case DocumentKind::Pdf: surface = cairo_pdf_surface_create(fileName, w, h); break;
    case DocumentKind::Svg: surface = cairo_svg_surface_create(fileName, w, h); break;
    case DocumentKind::PostScript: surface = cairo_ps_surface_create(fileName, w, h); break;
    }
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        if (surface)
            cairo_surface_destroy(surface);
        return nullptr;
    }
    auto dc = std::make_unique<DeviceContext>();
    dc->target = DeviceContext::Target::Document;
    dc->document = surface;
    dc->documentCairo = cairo_create(surface);
    cairo_scale(dc->documentCairo, 72.0 / dpi, 72.0 / dpi);
    dc->dpiX = dc->dpiY = dpi;
    dc->technology = DT_RASPRINTER;
    dc->widthPx = widthPixels;
    dc->heightPx = heightPixels;
    return RegisterDC(std::move(dc));
}

namespace {

// PNG files are written by bands of rows compressed side by side: each band is a deflate
// stream of its own that ends on a byte boundary with an empty dictionary (a full flush), so
// the bands joined in order, closed by an empty final block, make one zlib stream. Rows are
// filtered by the row above ("up"), so a run of rows that repeat the row above it (a plain
// background) gives bands of the same bytes, compressed once.
constexpr int kPngBandRows = 32;

struct PngBand
{
    std::vector<unsigned char> deflated;
    uLong adler = 1;
    uLong length = 0;
};

// The filtered bytes of rows [first, last): a filter byte and red, green, blue per pixel.
void FilterPngRows(const PixelImage& image, int first, int last, std::vector<unsigned char>& out)
{
    const size_t rowBytes = 1 + static_cast<size_t>(image.width) * 3;
    out.resize(rowBytes * static_cast<size_t>(last - first));
    unsigned char* o = out.data();
    for (int y = first; y < last; ++y) {
        const std::uint32_t* row = image.Row(y);
        const std::uint32_t* above = y > 0 ? image.Row(y - 1) : nullptr;
        *o++ = above ? 2 : 0;
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t q = above ? above[x] : 0;
            *o++ = static_cast<unsigned char>((p >> 16) - (q >> 16));
            *o++ = static_cast<unsigned char>((p >> 8) - (q >> 8));
            *o++ = static_cast<unsigned char>(p - q);
        }
    }
}

bool DeflatePngBand(const std::vector<unsigned char>& raw, PngBand& band)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    band.deflated.resize(deflateBound(&z, static_cast<uLong>(raw.size())) + 16);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = band.deflated.data();
    z.avail_out = static_cast<uInt>(band.deflated.size());
    const int result = deflate(&z, Z_FULL_FLUSH);
    const bool ok = result == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    band.deflated.resize(band.deflated.size() - z.avail_out);
    deflateEnd(&z);
    band.adler = adler32(1L, raw.data(), static_cast<uInt>(raw.size()));
    band.length = static_cast<uLong>(raw.size());
    return ok;
}

void PutBigEndian(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

bool WritePngChunk(std::FILE* file, const char* type, const unsigned char* data, size_t size)
{
    std::vector<unsigned char> head;
    PutBigEndian(head, static_cast<std::uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, head.data() + 4, 4);
    if (size)
        crc = crc32(crc, data, static_cast<uInt>(size));
    std::vector<unsigned char> tail;
    PutBigEndian(tail, static_cast<std::uint32_t>(crc));
    return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
           (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

bool WritePng(const PixelImage& image, std::FILE* file)
{
    const int bands = (image.height + kPngBandRows - 1) / kPngBandRows;
    std::vector<PngBand> deflated(static_cast<size_t>(bands));
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const int workers = static_cast<int>(std::min<unsigned>({hardware, 8u, static_cast<unsigned>(bands)}));
    std::atomic<bool> failed{false};
    // Each worker compresses a run of bands; a band whose bytes repeat the band before it takes
    // that band's compressed bytes.
    auto work = [&](int worker) {
        const int first = bands * worker / workers, last = bands * (worker + 1) / workers;
        std::vector<unsigned char> raw, previous;
        for (int b = first; b < last && !failed; ++b) {
            FilterPngRows(image, b * kPngBandRows, std::min(image.height, (b + 1) * kPngBandRows), raw);
            PngBand& band = deflated[static_cast<size_t>(b)];
            if (b > first && raw == previous)
                band = deflated[static_cast<size_t>(b - 1)];
            else if (!DeflatePngBand(raw, band))
                failed = true;
            raw.swap(previous);
        }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(work, w);
    work(0);
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        return false;

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    PutBigEndian(header, static_cast<std::uint32_t>(image.width));
    PutBigEndian(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive filters, no interlace
    if (std::fwrite(kSignature, 1, sizeof kSignature, file) != sizeof kSignature ||
        !WritePngChunk(file, "IHDR", header.data(), header.size()))
        return false;
    // The zlib stream: its header, the bands, an empty final block and the checksum of all rows.
    constexpr size_t kChunkBytes = 1 << 22;
    std::vector<unsigned char> chunk = {0x78, 0x9C};
    uLong adler = 1;
    auto put = [&](const unsigned char* data, size_t size) {
        while (size > 0) {
            const size_t part = std::min(size, kChunkBytes - chunk.size());
            chunk.insert(chunk.end(), data, data + part);
            data += part;
            size -= part;
            if (chunk.size() == kChunkBytes) {
                if (!WritePngChunk(file, "IDAT", chunk.data(), chunk.size()))
                    return false;
                chunk.clear();
            }
        }
        return true;
    };
    for (const PngBand& band : deflated) {
        if (!put(band.deflated.data(), band.deflated.size()))
            return false;
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
    }
    std::vector<unsigned char> end = {0x03, 0x00};
    PutBigEndian(end, static_cast<std::uint32_t>(adler));
    return put(end.data(), end.size()) && (chunk.empty() || WritePngChunk(file, "IDAT", chunk.data(), chunk.size())) &&
           WritePngChunk(file, "IEND", nullptr, 0);
}

BOOL SaveImagePng(const PixelImage& image, LPCSTR fileName)
{
    if (!fileName || image.width <= 0 || image.height <= 0)
        return FALSE;
    // Written next to the target and renamed over it, so a reader never sees half a file.
    std::string temporary = fileName;
    temporary += ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return FALSE;
    bool ok = WritePng(image, file);
    ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), fileName) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace

BOOL SaveSurfacePng(HDC hdc, LPCSTR fileName)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->target != DeviceContext::Target::Image || !dc->image)
        return FALSE;
    return SaveImagePng(*dc->image, fileName);
}

BOOL SaveWindowPng(HWND hWnd, LPCSTR fileName)
{
    auto surface = WindowSurface(hWnd);
    return surface ? SaveImagePng(*surface, fileName) : FALSE;
}

BOOL SetSurfaceDpi(HDC hdc, int dpiX, int dpiY)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dpiX <= 0 || dpiY <= 0)
        return FALSE;
    dc->dpiX = dpiX;
    dc->dpiY = dpiY;
    dc->ResetExtentsForMode();
    return TRUE;
}

BOOL SetSurfaceTechnology(HDC hdc, int technology)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    dc->technology = technology;
    return TRUE;
}

std::vector<DWORD> GetSurfacePixels(HDC hdc, int* width, int* height)
{
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->target != DeviceContext::Target::Image || !dc->image)
        return {};
    if (width)
        *width = dc->image->width;
    if (height)
        *height = dc->image->height;
    return std::vector<DWORD>(dc->image->pixels.begin(), dc->image->pixels.end());
}

// --- CDC ---------------------------------------------------------------------------------------------

CDC::~CDC()
{
    if (m_ownsDC && m_hDC)
        ::DeleteDC(m_hDC);
}

DeviceContext* CDC::State() const { return LookupDC(m_hDC); }

CDC* CDC::FromHandle(HDC hdc)
{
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

void CDC::DeleteTempMap()
{
    auto& t = Dcs();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.wrappers.clear();
}

BOOL CDC::Attach(HDC hdc)
{
    if (m_hDC || !LookupDC(hdc))
        return FALSE;
    m_hDC = m_hAttribDC = hdc;
    m_ownsDC = false;
    return TRUE;
}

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
    HDC h = Detach();
    return ::DeleteDC(h);
}

int CDC::SaveDC() { return ::SaveDC(m_hDC); }
BOOL CDC::RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

CGdiObject* CDC::SelectStockObject(int index)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, GetStockObject(index)));
}
CPen* CDC::SelectObject(CPen* pen)
{
    return pen ? static_cast<CPen*>(CGdiObject::FromHandle(::SelectObject(m_hDC, pen->m_hObject))) : nullptr;
}
CBrush* CDC::SelectObject(CBrush* brush)
{
    return brush ? static_cast<CBrush*>(CGdiObject::FromHandle(::SelectObject(m_hDC, brush->m_hObject))) : nullptr;
}
CFont* CDC::SelectObject(CFont* font)
{
    return font ? static_cast<CFont*>(CGdiObject::FromHandle(::SelectObject(m_hDC, font->m_hObject))) : nullptr;
}
CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return bitmap ? static_cast<CBitmap*>(CGdiObject::FromHandle(::SelectObject(m_hDC, bitmap->m_hObject))) : nullptr;
}
CGdiObject* CDC::SelectObject(CGdiObject* object)
{
    return object ? CGdiObject::FromHandle(::SelectObject(m_hDC, object->m_hObject)) : nullptr;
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
CBitmap* CDC::GetCurrentBitmap() const
{
    DeviceContext* dc = State();
    return dc && dc->st.bitmap ? static_cast<CBitmap*>(CGdiObject::FromHandle(dc->st.bitmap)) : nullptr;
}

int CDC::SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
int CDC::GetROP2() const { DeviceContext* dc = State(); return dc ? dc->st.rop2 : 0; }
int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
int CDC::GetBkMode() const { DeviceContext* dc = State(); return dc ? dc->st.bkMode : 0; }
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
void CDC::DPtoLP(LPRECT rect) const { ::DPtoLP(m_hDC, reinterpret_cast<LPPOINT>(rect), 2); }
void CDC::LPtoDP(LPPOINT points, int count) const { ::LPtoDP(m_hDC, points, count); }
void CDC::LPtoDP(LPRECT rect) const { ::LPtoDP(m_hDC, reinterpret_cast<LPPOINT>(rect), 2); }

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

namespace {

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

RegionData CurrentClip(const DeviceContext& dc)
{
    if (dc.st.clip)
        return *dc.st.clip;
    return RegionData::FromRect(RECT{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28});
}

} // namespace

int CDC::SelectClipRgn(CRgn* region) { return SelectClipRgn(region, RGN_COPY); }

int CDC::SelectClipRgn(CRgn* region, int mode)
{
    DeviceContext* dc = State();
    if (!dc)
        return ERROR;
    auto o = region ? LookupObject(region->m_hObject) : nullptr;
    if (!o || o->kind != ObjectKind::Region) {
        if (mode != RGN_COPY)
            return ERROR;
        dc->st.clip.reset();
        return SIMPLEREGION;
    }
    dc->st.clip = mode == RGN_COPY ? o->region : RegionData::Combine(CurrentClip(*dc), o->region, mode);
    return dc->st.clip->Kind();
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom)
{
    DeviceContext* dc = State();
    if (!dc)
        return ERROR;
    dc->st.clip = RegionData::Combine(CurrentClip(*dc), RegionData::FromRect(DeviceRect(*dc, left, top, right, bottom)), RGN_AND);
    return dc->st.clip->Kind();
}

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
    RegionData clip = RegionData::Combine(CurrentClip(*dc), RegionData::FromRect(RECT{0, 0, dc->Width(), dc->Height()}), RGN_AND);
    *rect = clip.Bounds();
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
    return px >= 0 && py >= 0 && px < dc->Width() && py < dc->Height() && (!dc->st.clip || dc->st.clip->Contains(px, py));
}

// --- Lines and shapes --------------------------------------------------------------------------------

CPoint CDC::MoveTo(int x, int y)
{
    DeviceContext* dc = State();
    if (!dc)
        return CPoint();
    CPoint previous(static_cast<int>(std::lround(dc->st.curX)), static_cast<int>(std::lround(dc->st.curY)));
    dc->st.curX = x;
    dc->st.curY = y;
    if (dc->pathOpen) {
        PathOp m;
        m.kind = PathOp::Move;
        dc->ToDevice(x, y, m.x[0], m.y[0]);
        m.x[0] = std::round(m.x[0]);
        m.y[0] = std::round(m.y[0]);
        dc->path.push_back(m);
    }
    return previous;
}

CPoint CDC::GetCurrentPosition() const
{
    DeviceContext* dc = State();
    return dc ? CPoint(static_cast<int>(std::lround(dc->st.curX)), static_cast<int>(std::lround(dc->st.curY))) : CPoint();
}

BOOL CDC::LineTo(int x, int y)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    if (dc->pathOpen) {
        const POINT to{x, y};
        dc->Shape(MakePath(*dc, &to, 1, false, false), false, true);
    } else {
        POINT pts[2] = {{static_cast<LONG>(std::lround(dc->st.curX)), static_cast<LONG>(std::lround(dc->st.curY))}, {x, y}};
        dc->Shape(MakePath(*dc, pts, 2, false), false, true);
    }
    dc->st.curX = x;
    dc->st.curY = y;
    return TRUE;
}

BOOL CDC::Polyline(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 2)
        return FALSE;
    dc->Shape(MakePath(*dc, points, count, false), false, true);
    return TRUE;
}

BOOL CDC::PolylineTo(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 1)
        return FALSE;
    std::vector<POINT> all;
    all.push_back(POINT{static_cast<LONG>(std::lround(dc->st.curX)), static_cast<LONG>(std::lround(dc->st.curY))});
    all.insert(all.end(), points, points + count);
    if (dc->pathOpen)
        dc->Shape(MakePath(*dc, points, count, false, false), false, true);
    else
        dc->Shape(MakePath(*dc, all.data(), static_cast<int>(all.size()), false), false, true);
    dc->st.curX = points[count - 1].x;
    dc->st.curY = points[count - 1].y;
    return TRUE;
}

BOOL CDC::Polygon(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 2)
        return FALSE;
    dc->Shape(MakePath(*dc, points, count, true), true, true);
    return TRUE;
}

BOOL CDC::PolyPolygon(const POINT* points, const INT* counts, int polygonCount)
{
    DeviceContext* dc = State();
    if (!dc || !points || !counts || polygonCount <= 0)
        return FALSE;
    DevicePath all;
    size_t ops = 0;
    for (int i = 0; i < polygonCount; ++i)
        ops += static_cast<size_t>(std::max(0, counts[i])) + 1;
    all.reserve(ops);
    const POINT* p = points;
    for (int i = 0; i < polygonCount; ++i) {
        if (counts[i] >= 2)
            AppendPath(all, *dc, p, counts[i], true);
        p += std::max(0, counts[i]);
    }
    dc->Shape(std::move(all), true, true);
    return TRUE;
}

namespace {

DevicePath BezierPath(const DeviceContext& dc, const POINT* points, int count, bool fromCurrent)
{
    DevicePath p;
    int i = 0;
    if (!fromCurrent) {
        PathOp m;
        m.kind = PathOp::Move;
        dc.ToDevice(points[0].x, points[0].y, m.x[0], m.y[0]);
        p.push_back(m);
        i = 1;
    }
    for (; i + 2 < count; i += 3) {
        PathOp c;
        c.kind = PathOp::Curve;
        for (int k = 0; k < 3; ++k) {
            dc.ToDevice(points[i + k].x, points[i + k].y, c.x[k], c.y[k]);
            c.x[k] = std::round(c.x[k]);
            c.y[k] = std::round(c.y[k]);
        }
        p.push_back(c);
    }
    return p;
}

} // namespace

BOOL CDC::PolyBezier(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 4 || (count - 1) % 3 != 0)
        return FALSE;
    dc->Shape(BezierPath(*dc, points, count, false), false, true);
    return TRUE;
}

BOOL CDC::PolyBezierTo(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 3 || count % 3 != 0)
        return FALSE;
    DevicePath p;
    if (!dc->pathOpen) {
        PathOp m;
        m.kind = PathOp::Move;
        dc->ToDevice(dc->st.curX, dc->st.curY, m.x[0], m.y[0]);
        p.push_back(m);
    }
    DevicePath curves = BezierPath(*dc, points, count, true);
    p.insert(p.end(), curves.begin(), curves.end());
    dc->Shape(std::move(p), false, true);
    dc->st.curX = points[count - 1].x;
    dc->st.curY = points[count - 1].y;
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom)
{
    DeviceContext* dc = State();
    double l, t, r, b;
    if (!dc || !DeviceBox(*dc, left, top, right, bottom, l, t, r, b))
        return dc != nullptr;
    if (InsideFrame(*dc) && !dc->pathOpen) {
        const double inset = std::floor(PenDeviceWidth(*dc) / 2);
        l += inset; t += inset; r -= inset; b -= inset;
        if (r < l || b < t)
            return TRUE;
    }
    dc->Shape(RectPath(l, t, r, b), true, true);
    return TRUE;
}

BOOL CDC::RoundRect(int left, int top, int right, int bottom, int width, int height)
{
    DeviceContext* dc = State();
    double l, t, r, b;
    if (!dc || !DeviceBox(*dc, left, top, right, bottom, l, t, r, b))
        return dc != nullptr;
    const double rx = std::min(std::fabs(width * dc->ScaleX()) / 2, (r - l) / 2);
    const double ry = std::min(std::fabs(height * dc->ScaleY()) / 2, (b - t) / 2);
    DevicePath p;
    AppendArc(p, r - rx, t + ry, rx, ry, -kPi / 2, kPi / 2, false);
    AppendArc(p, r - rx, b - ry, rx, ry, 0, kPi / 2, true);
    AppendArc(p, l + rx, b - ry, rx, ry, kPi / 2, kPi / 2, true);
    AppendArc(p, l + rx, t + ry, rx, ry, kPi, kPi / 2, true);
    p.push_back(PathOp{PathOp::Close});
    dc->Shape(std::move(p), true, true);
    return TRUE;
}

BOOL CDC::Ellipse(int left, int top, int right, int bottom)
{
    DeviceContext* dc = State();
    double l, t, r, b;
    if (!dc || !DeviceBox(*dc, left, top, right, bottom, l, t, r, b))
        return dc != nullptr;
    if (InsideFrame(*dc) && !dc->pathOpen) {
        const double inset = std::floor(PenDeviceWidth(*dc) / 2);
        l += inset; t += inset; r -= inset; b -= inset;
        if (r < l || b < t)
            return TRUE;
    }
    DevicePath p;
    // Starts at the right end of the horizontal axis and runs counter-clockwise, as the system's does.
    AppendArc(p, (l + r) / 2, (t + b) / 2, (r - l) / 2, (b - t) / 2, 0, -2 * kPi, false);
    p.push_back(PathOp{PathOp::Close});
    dc->Shape(std::move(p), true, true);
    return TRUE;
}

BOOL CDC::Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    DevicePath p;
    ArcPath(*dc, p, left, top, right, bottom, x1, y1, x2, y2, false);
    dc->Shape(std::move(p), false, true);
    return TRUE;
}

BOOL CDC::ArcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    DevicePath p;
    if (!dc->pathOpen) {
        PathOp m;
        m.kind = PathOp::Move;
        dc->ToDevice(dc->st.curX, dc->st.curY, m.x[0], m.y[0]);
        p.push_back(m);
    }
    ArcPath(*dc, p, left, top, right, bottom, x1, y1, x2, y2, true);
    const PathOp& last = p.back();
    const double ex = last.kind == PathOp::Curve ? last.x[2] : last.x[0];
    const double ey = last.kind == PathOp::Curve ? last.y[2] : last.y[0];
    dc->Shape(std::move(p), false, true);
    SetCurrent(*dc, ex, ey);
    return TRUE;
}

BOOL CDC::Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    double l, t, r, b;
    dc->ToDevice(left, top, l, t);
    dc->ToDevice(right, bottom, r, b);
    DevicePath p;
    PathOp centre;
    centre.kind = PathOp::Move;
    centre.x[0] = (l + r) / 2;
    centre.y[0] = (t + b) / 2;
    p.push_back(centre);
    ArcPath(*dc, p, left, top, right, bottom, x1, y1, x2, y2, true);
    p.push_back(PathOp{PathOp::Close});
    dc->Shape(std::move(p), true, true);
    return TRUE;
}

BOOL CDC::Chord(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    DevicePath p;
    ArcPath(*dc, p, left, top, right, bottom, x1, y1, x2, y2, false);
    p.push_back(PathOp{PathOp::Close});
    dc->Shape(std::move(p), true, true);
    return TRUE;
}

namespace {

// Fills device pixels [l, r) x [t, b) with a paint, outside any path bracket.
void FillDeviceRect(DeviceContext& dc, const CRect& r, const Paint& paint, int rop2)
{
    if (r.IsRectEmpty())
        return;
    ShapeRecord shape;
    shape.path = RectPath(r.left, r.top, r.right, r.bottom);
    shape.fill = true;
    shape.fillPaint = paint;
    shape.rop2 = rop2;
    dc.Emit(Record{std::move(shape), std::nullopt});
}

} // namespace

void CDC::FillRect(LPCRECT rect, CBrush* brush)
{
    DeviceContext* dc = State();
    auto o = brush ? LookupObject(brush->m_hObject) : nullptr;
    if (!dc || !rect || !o || o->kind != ObjectKind::Brush || o->brushStyle == BS_NULL)
        return;
    FillDeviceRect(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), dc->BrushPaint(*o), R2_COPYPEN);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour)
{
    DeviceContext* dc = State();
    if (!dc || !rect)
        return;
    FillDeviceRect(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), Paint{colour}, R2_COPYPEN);
    dc->st.bkColor = colour & 0xFFFFFF; // as the class library's does
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour)
{
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, colour);
}

void CDC::FrameRect(LPCRECT rect, CBrush* brush)
{
    DeviceContext* dc = State();
    auto o = brush ? LookupObject(brush->m_hObject) : nullptr;
    if (!dc || !rect || !o || o->kind != ObjectKind::Brush || o->brushStyle == BS_NULL)
        return;
    CRect r = DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    if (r.IsRectEmpty())
        return;
    RegionData frame = RegionData::Combine(RegionData::FromRect(r),
                                           RegionData::FromRect(CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1)), RGN_DIFF);
    for (const auto& box : frame.Rects())
        FillDeviceRect(*dc, CRect(box), dc->BrushPaint(*o), R2_COPYPEN);
}

void CDC::InvertRect(LPCRECT rect)
{
    DeviceContext* dc = State();
    if (!dc || !rect)
        return;
    FillDeviceRect(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), Paint{}, R2_NOT);
}

BOOL CDC::FillRgn(CRgn* region, CBrush* brush)
{
    DeviceContext* dc = State();
    auto r = region ? LookupObject(region->m_hObject) : nullptr;
    auto b = brush ? LookupObject(brush->m_hObject) : nullptr;
    if (!dc || !r || r->kind != ObjectKind::Region || !b || b->kind != ObjectKind::Brush)
        return FALSE;
    if (b->brushStyle == BS_NULL)
        return TRUE;
    for (const auto& box : r->region.Rects())
        FillDeviceRect(*dc, CRect(box), dc->BrushPaint(*b), R2_COPYPEN);
    return TRUE;
}

BOOL CDC::FrameRgn(CRgn* region, CBrush* brush, int width, int height)
{
    DeviceContext* dc = State();
    auto r = region ? LookupObject(region->m_hObject) : nullptr;
    auto b = brush ? LookupObject(brush->m_hObject) : nullptr;
    if (!dc || !r || r->kind != ObjectKind::Region || !b || b->kind != ObjectKind::Brush || width <= 0 || height <= 0)
        return FALSE;
    // The frame is the region minus the region shrunk by the widths: pixels whose
    // neighbourhood reaches outside.
    RegionData inner = r->region;
    for (int dx = -width; dx <= width; dx += width) {
        for (int dy = -height; dy <= height; dy += height) {
            RegionData moved = r->region;
            moved.Offset(dx, dy);
            inner = RegionData::Combine(inner, moved, RGN_AND);
        }
    }
    for (const auto& box : RegionData::Combine(r->region, inner, RGN_DIFF).Rects())
        FillDeviceRect(*dc, CRect(box), dc->BrushPaint(*b), R2_COPYPEN);
    return TRUE;
}

BOOL CDC::InvertRgn(CRgn* region)
{
    DeviceContext* dc = State();
    auto r = region ? LookupObject(region->m_hObject) : nullptr;
    if (!dc || !r || r->kind != ObjectKind::Region)
        return FALSE;
    for (const auto& box : r->region.Rects())
        FillDeviceRect(*dc, CRect(box), Paint{}, R2_NOT);
    return TRUE;
}

BOOL CDC::PaintRgn(CRgn* region)
{
    DeviceContext* dc = State();
    auto r = region ? LookupObject(region->m_hObject) : nullptr;
    auto b = dc ? dc->Brush() : nullptr;
    if (!dc || !r || r->kind != ObjectKind::Region || !b)
        return FALSE;
    if (b->brushStyle == BS_NULL)
        return TRUE;
    for (const auto& box : r->region.Rects())
        FillDeviceRect(*dc, CRect(box), dc->BrushPaint(*b), dc->st.rop2);
    return TRUE;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF colour)
{
    DeviceContext* dc = State();
    if (!dc)
        return CLR_INVALID;
    double dx, dy;
    dc->ToDevice(x, y, dx, dy);
    CRect r(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)), 0, 0);
    r.right = r.left + 1;
    r.bottom = r.top + 1;
    FillDeviceRect(*dc, r, Paint{colour}, R2_COPYPEN);
    return GetPixel(x, y);
}

COLORREF CDC::GetPixel(int x, int y) const
{
    DeviceContext* dc = State();
    if (!dc || dc->target != DeviceContext::Target::Image || !dc->image)
        return CLR_INVALID;
    double dx, dy;
    dc->ToDevice(x, y, dx, dy);
    const long px = std::lround(dx), py = std::lround(dy);
    if (px < 0 || py < 0 || px >= dc->image->width || py >= dc->image->height)
        return CLR_INVALID;
    return ColorOf(dc->image->Row(static_cast<int>(py))[px]);
}

// --- Paths ---------------------------------------------------------------------------------------

BOOL CDC::BeginPath()
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    dc->pathOpen = true;
    dc->hasPath = false;
    dc->path.clear();
    return TRUE;
}

BOOL CDC::EndPath()
{
    DeviceContext* dc = State();
    if (!dc || !dc->pathOpen)
        return FALSE;
    dc->pathOpen = false;
    dc->hasPath = true;
    return TRUE;
}

BOOL CDC::AbortPath()
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    dc->pathOpen = dc->hasPath = false;
    dc->path.clear();
    return TRUE;
}

BOOL CDC::CloseFigure()
{
    DeviceContext* dc = State();
    if (!dc || !dc->pathOpen || dc->path.empty())
        return FALSE;
    if (dc->path.back().kind != PathOp::Close)
        dc->path.push_back(PathOp{PathOp::Close});
    return TRUE;
}

namespace {

BOOL RenderPath(CDC& cdc, DeviceContext* dc, bool fill, bool stroke)
{
    if (!dc || !dc->hasPath)
        return FALSE;
    DevicePath p = std::move(dc->path);
    dc->path.clear();
    dc->hasPath = false;
    auto open = [&p] {
        for (size_t i = 1; i < p.size(); ++i)
            if (p[i].kind == PathOp::Move && p[i - 1].kind != PathOp::Close)
                return true;
        return !p.empty() && p.back().kind != PathOp::Close;
    };
    if (fill && open()) {
        // Filling closes every open figure.
        DevicePath closed;
        for (size_t i = 0; i < p.size(); ++i) {
            if (p[i].kind == PathOp::Move && !closed.empty() && closed.back().kind != PathOp::Close)
                closed.push_back(PathOp{PathOp::Close});
            closed.push_back(p[i]);
        }
        if (!closed.empty() && closed.back().kind != PathOp::Close)
            closed.push_back(PathOp{PathOp::Close});
        p = std::move(closed);
    }
    dc->Shape(std::move(p), fill, stroke);
    return TRUE;
}

} // namespace

BOOL CDC::StrokePath() { return RenderPath(*this, State(), false, true); }
BOOL CDC::FillPath() { return RenderPath(*this, State(), true, false); }
BOOL CDC::StrokeAndFillPath() { return RenderPath(*this, State(), true, true); }

BOOL CDC::FlattenPath()
{
    DeviceContext* dc = State();
    if (!dc || !dc->hasPath)
        return FALSE;
    dc->path = Flatten(dc->path);
    return TRUE;
}

namespace {

using Outline = std::vector<std::pair<double, double>>;

// Points of an arc about (cx, cy) from angle a over sweep, every eighth of a half turn, the
// first point left out.
void ArcPoints(Outline& out, double cx, double cy, double r, double a, double sweep)
{
    const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 8))));
    for (int i = 1; i <= steps; ++i) {
        const double t = a + sweep * i / steps;
        out.emplace_back(cx + r * std::cos(t), cy + r * std::sin(t));
    }
}

// One side of a run of points, offset by half to the left of the direction of travel, with
// round joins.
void OffsetSide(Outline& out, const Outline& pts, double half, bool closed)
{
    const size_t segments = closed ? pts.size() : pts.size() - 1;
    double previous = 0;
    for (size_t i = 0; i < segments; ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        const double normal = std::atan2(b.second - a.second, b.first - a.first) - kPi / 2;
        if (i > 0 || closed) {
            double from = i > 0 ? previous : 0;
            if (i == 0) {
                const auto& z = pts[pts.size() - 1];
                from = std::atan2(a.second - z.second, a.first - z.first) - kPi / 2;
            }
            double sweep = std::remainder(normal - from, 2 * kPi);
            out.emplace_back(a.first + half * std::cos(from), a.second + half * std::sin(from));
            ArcPoints(out, a.first, a.second, half, from, sweep);
        } else {
            out.emplace_back(a.first + half * std::cos(normal), a.second + half * std::sin(normal));
        }
        out.emplace_back(b.first + half * std::cos(normal), b.second + half * std::sin(normal));
        previous = normal;
    }
}

} // namespace

BOOL CDC::WidenPath()
{
    DeviceContext* dc = State();
    if (!dc || !dc->hasPath || !dc->PenVisible())
        return FALSE;
    const double half = std::max(1.0, dc->PenStyle().width) / 2;
    const int cap = (dc->Pen()->penStyle & PS_TYPE_MASK) == PS_GEOMETRIC ? (dc->Pen()->penStyle & PS_ENDCAP_MASK) : PS_ENDCAP_ROUND;
    DevicePath widened;
    auto addFigure = [&widened](const Outline& pts) {
        for (size_t i = 0; i < pts.size(); ++i) {
            PathOp op;
            op.kind = i == 0 ? PathOp::Move : PathOp::Line;
            op.x[0] = std::round(pts[i].first);
            op.y[0] = std::round(pts[i].second);
            if (i > 0 && op.x[0] == widened.back().x[0] && op.y[0] == widened.back().y[0])
                continue;
            widened.push_back(op);
        }
        widened.push_back(PathOp{PathOp::Close});
    };
    // Figures of the flattened path, with their closed flags; repeated points dropped.
    std::vector<std::pair<Outline, bool>> figures;
    for (const auto& op : Flatten(dc->path)) {
        if (op.kind == PathOp::Move || figures.empty() || figures.back().second)
            figures.push_back({{}, false});
        if (op.kind == PathOp::Close) {
            figures.back().second = true;
            continue;
        }
        auto& pts = figures.back().first;
        if (pts.empty() || pts.back() != std::pair{op.x[0], op.y[0]})
            pts.emplace_back(op.x[0], op.y[0]);
    }
    // Each open figure becomes one outline: its left side forward, the end cap, its right
    // side back, the start cap. A closed figure becomes its outer and inner rings, run in
    // opposite directions so that the winding rule leaves the inside out.
    for (auto& [pts, closed] : figures) {
        if (closed && pts.size() > 1 && pts.front() == pts.back())
            pts.pop_back();
        if (pts.empty())
            continue;
        if (pts.size() == 1) {
            Outline disc;
            ArcPoints(disc, pts[0].first, pts[0].second, half, 0, 2 * kPi);
            addFigure(disc);
            continue;
        }
        Outline reversed(pts.rbegin(), pts.rend());
        if (closed && pts.size() > 2) {
            Outline outer, inner;
            OffsetSide(outer, pts, half, true);
            OffsetSide(inner, reversed, half, true);
            addFigure(outer);
            addFigure(inner);
            continue;
        }
        Outline outline;
        OffsetSide(outline, pts, half, false);
        const auto& end = pts.back();
        const auto& beforeEnd = pts[pts.size() - 2];
        const double endNormal = std::atan2(end.second - beforeEnd.second, end.first - beforeEnd.first) - kPi / 2;
        if (cap == PS_ENDCAP_ROUND)
            ArcPoints(outline, end.first, end.second, half, endNormal, kPi);
        else if (cap == PS_ENDCAP_SQUARE)
            for (double a : {endNormal + kPi / 4, endNormal + 3 * kPi / 4})
                outline.emplace_back(end.first + half * std::sqrt(2.0) * std::cos(a), end.second + half * std::sqrt(2.0) * std::sin(a));
        OffsetSide(outline, reversed, half, false);
        const auto& start = pts.front();
        const auto& afterStart = pts[1];
        const double startNormal = std::atan2(start.second - afterStart.second, start.first - afterStart.first) - kPi / 2;
        if (cap == PS_ENDCAP_ROUND)
            ArcPoints(outline, start.first, start.second, half, startNormal, kPi);
        else if (cap == PS_ENDCAP_SQUARE)
            for (double a : {startNormal + kPi / 4, startNormal + 3 * kPi / 4})
                outline.emplace_back(start.first + half * std::sqrt(2.0) * std::cos(a), start.second + half * std::sqrt(2.0) * std::sin(a));
        addFigure(outline);
    }
    dc->path = std::move(widened);
    return TRUE;
}

int CDC::GetPath(LPPOINT points, LPBYTE kinds, int count) const
{
    DeviceContext* dc = State();
    if (!dc || !dc->hasPath)
        return -1;
    std::vector<POINT> pts;
    std::vector<BYTE> types;
    auto add = [&](double x, double y, BYTE type) {
        double lx, ly;
        dc->ToLogical(x, y, lx, ly);
        pts.push_back(POINT{static_cast<LONG>(std::lround(lx)), static_cast<LONG>(std::lround(ly))});
        types.push_back(type);
    };
    for (const auto& op : dc->path) {
        switch (op.kind) {
        case PathOp::Move: add(op.x[0], op.y[0], PT_MOVETO); break;
        case PathOp::Line: add(op.x[0], op.y[0], PT_LINETO); break;
        case PathOp::Curve:
            for (int i = 0; i < 3; ++i)
                add(op.x[i], op.y[i], PT_BEZIERTO);
            break;
        case PathOp::Close:
            if (!types.empty())
                types.back() |= PT_CLOSEFIGURE;
            break;
        }
    }
    const int n = static_cast<int>(pts.size());
    if (count == 0 || !points || !kinds)
        return n;
    if (count < n)
        return -1;
    std::copy(pts.begin(), pts.end(), points);
    std::copy(types.begin(), types.end(), kinds);
    return n;
}

BOOL CDC::SelectClipPath(int mode)
{
    DeviceContext* dc = State();
    if (!dc || !dc->hasPath)
        return FALSE;
    RegionData region = RegionData::FromPolygonsD(PathPolygons(dc->path), dc->st.fillMode);
    dc->path.clear();
    dc->hasPath = false;
    dc->st.clip = mode == RGN_COPY ? region : RegionData::Combine(CurrentClip(*dc), region, mode);
    return TRUE;
}

BOOL CRgn::CreateFromPath(CDC* dc)
{
    DeviceContext* state = dc ? LookupDC(dc->GetSafeHdc()) : nullptr;
    if (!state || !state->hasPath || m_hObject)
        return FALSE;
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjectKind::Region;
    o->region = RegionData::FromPolygonsD(PathPolygons(state->path), state->st.fillMode);
    state->path.clear();
    state->hasPath = false;
    return Attach(RegisterObject(o));
}

// --- Text ------------------------------------------------------------------------------------------

namespace {

LOGFONT DeviceFont(const DeviceContext& dc)
{
    auto font = dc.Font();
    LOGFONT lf = font ? font->font : LOGFONT{};
    lf.lfHeight = static_cast<LONG>(std::lround(lf.lfHeight * std::fabs(dc.ScaleY())));
    if (font && font->font.lfHeight != 0 && lf.lfHeight == 0)
        lf.lfHeight = font->font.lfHeight < 0 ? -1 : 1;
    // A y axis that points up turns the escapement the other way on the device.
    if ((dc.ScaleY() > 0) != (dc.ScaleX() > 0))
        lf.lfEscapement = -lf.lfEscapement;
    return lf;
}

} // namespace

BOOL CDC::TextOut(int x, int y, LPCSTR text, int count)
{
    DeviceContext* dc = State();
    if (!dc || !text)
        return FALSE;
    if (count < 0)
        count = static_cast<int>(std::strlen(text));
    if (count == 0 || dc->pathOpen)
        return TRUE;
    const std::string s(text, static_cast<size_t>(count));
    TextRecord rec;
    rec.font = DeviceFont(*dc);
    rec.text = s;
    const bool updateCP = (dc->st.textAlign & TA_UPDATECP) != 0;
    double dx, dy;
    if (updateCP)
        dc->ToDevice(dc->st.curX, dc->st.curY, dx, dy);
    else
        dc->ToDevice(x, y, dx, dy);
    dx = std::round(dx);
    dy = std::round(dy);
    const FontMetrics m = MeasureFont(rec.font);
    const double width = MeasureTextWidth(rec.font, s);
    double ox = 0, oy = 0;
    switch (dc->st.textAlign & TA_CENTER) {
    case TA_RIGHT: ox = -width; break;
    case TA_CENTER: ox = -std::floor(width / 2); break;
    default: break;
    }
    switch (dc->st.textAlign & TA_BASELINE) {
    case TA_BOTTOM: oy = -m.descent; break;
    case TA_BASELINE: oy = 0; break;
    default: oy = m.ascent; break;
    }
    const double a = -rec.font.lfEscapement / 10.0 * kPi / 180.0;
    rec.x = dx + ox * std::cos(a) - oy * std::sin(a);
    rec.y = dy + ox * std::sin(a) + oy * std::cos(a);
    rec.color = dc->st.textColor;
    rec.opaque = dc->st.bkMode == OPAQUE;
    rec.background = dc->st.bkColor;
    dc->Emit(Record{std::move(rec), std::nullopt});
    if (updateCP) {
        double lx, ly;
        dc->ToLogical(dx + width * std::cos(a), dy + width * std::sin(a), lx, ly);
        dc->st.curX = lx;
        dc->st.curY = ly;
    }
    return TRUE;
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT count, LPINT)
{
    constexpr UINT ETO_OPAQUE = 0x0002;
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    if ((options & ETO_OPAQUE) && rect)
        FillDeviceRect(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), Paint{dc->st.bkColor}, R2_COPYPEN);
    return text ? TextOut(x, y, text, static_cast<int>(count)) : TRUE;
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const
{
    DeviceContext* dc = State();
    if (!dc || !text)
        return CSize();
    if (count < 0)
        count = static_cast<int>(std::strlen(text));
    const LOGFONT lf = DeviceFont(*dc);
    const FontMetrics m = MeasureFont(lf);
    const double w = MeasureTextWidth(lf, std::string(text, static_cast<size_t>(count)));
    return CSize(static_cast<int>(std::lround(w / std::fabs(dc->ScaleX()))),
                 static_cast<int>(std::lround(m.height / std::fabs(dc->ScaleY()))));
}

BOOL CDC::GetTextMetrics(LPTEXTMETRIC metrics) const
{
    DeviceContext* dc = State();
    if (!dc || !metrics)
        return FALSE;
    const LOGFONT lf = DeviceFont(*dc);
    const FontMetrics m = MeasureFont(lf);
    const double sy = std::fabs(dc->ScaleY()), sx = std::fabs(dc->ScaleX());
    *metrics = TEXTMETRIC{};
    metrics->tmHeight = static_cast<LONG>(std::lround(m.height / sy));
    metrics->tmAscent = static_cast<LONG>(std::lround(m.ascent / sy));
    metrics->tmDescent = metrics->tmHeight - metrics->tmAscent;
    metrics->tmInternalLeading = lf.lfHeight < 0 ? std::max(0L, static_cast<long>(metrics->tmHeight - std::lround(-lf.lfHeight / sy))) : 0;
    metrics->tmAveCharWidth = static_cast<LONG>(std::lround(m.averageWidth / sx));
    metrics->tmMaxCharWidth = static_cast<LONG>(std::lround(m.maxWidth / sx));
    metrics->tmWeight = lf.lfWeight;
    metrics->tmItalic = lf.lfItalic;
    metrics->tmPitchAndFamily = lf.lfPitchAndFamily;
    return TRUE;
}

int CDC::GetTextFace(int count, LPSTR face) const
{
    DeviceContext* dc = State();
    if (!dc)
        return 0;
    const CString resolved = ResolveFontFace(DeviceFont(*dc).lfFaceName);
    if (face && count > 0) {
        std::strncpy(face, resolved.GetString(), static_cast<size_t>(count - 1));
        face[count - 1] = '\0';
    }
    return resolved.GetLength() + 1;
}

int CDC::DrawText(LPCSTR text, int count, LPRECT rect, UINT format)
{
    DeviceContext* dc = State();
    if (!dc || !text || !rect)
        return 0;
    if (count < 0)
        count = static_cast<int>(std::strlen(text));
    std::vector<std::string> lines;
    std::string all(text, static_cast<size_t>(count));
    if (format & DT_SINGLELINE) {
        lines.push_back(all);
    } else {
        size_t start = 0;
        for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(all.substr(start, nl - start));
        lines.push_back(all.substr(start));
    }
    TEXTMETRIC tm;
    GetTextMetrics(&tm);
    const int lineHeight = tm.tmHeight;
    const int total = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        int width = 0;
        for (const auto& line : lines)
            width = std::max(width, static_cast<int>(GetTextExtent(line.c_str(), static_cast<int>(line.size())).cx));
        rect->right = rect->left + width;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = (rect->top + rect->bottom - total) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - total;
    }
    const UINT savedAlign = SetTextAlign(TA_LEFT | TA_TOP);
    for (const auto& line : lines) {
        const int w = GetTextExtent(line.c_str(), static_cast<int>(line.size())).cx;
        int x = rect->left;
        if (format & DT_CENTER)
            x = (rect->left + rect->right - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        TextOut(x, y, line.c_str(), static_cast<int>(line.size()));
        y += lineHeight;
    }
    SetTextAlign(savedAlign);
    return total;
}

CString ResolveFontFace(LPCSTR faceName)
{
    LOGFONT lf;
    if (faceName)
        std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CString(ResolvedFaceName(lf.lfFaceName).c_str());
}

// --- Bit transfers ------------------------------------------------------------------------------------

namespace {

bool UsesSource(DWORD rop)
{
    const unsigned i = (rop >> 16) & 0xFF;
    return ((i >> 2) & 0x33) != (i & 0x33);
}

bool UsesPattern(DWORD rop)
{
    const unsigned i = (rop >> 16) & 0xFF;
    return ((i >> 4) & 0x0F) != (i & 0x0F);
}

int Rop2OfPatternOp(DWORD rop)
{
    switch (rop) {
    case PATCOPY: return R2_COPYPEN;
    case PATINVERT: return R2_XORPEN;
    case DSTINVERT: return R2_NOT;
    case BLACKNESS: return R2_BLACK;
    case WHITENESS: return R2_WHITE;
    default: return 0;
    }
}

// The source pixels of a device rectangle of src converted to dest's colours.
PixelImage SourcePixels(const DeviceContext& src, const DeviceContext& dest, const CRect& r)
{
    PixelImage out(r.Width(), r.Height(), 0xFFFFFF, false);
    if (!src.image)
        return out;
    const std::uint32_t srcBk = PixelOf(src.st.bkColor);
    const bool destMono = dest.image && dest.image->mono;
    for (int y = 0; y < out.height; ++y) {
        const int sy = r.top + y;
        if (sy < 0 || sy >= src.image->height)
            continue;
        for (int x = 0; x < out.width; ++x) {
            const int sx = r.left + x;
            if (sx < 0 || sx >= src.image->width)
                continue;
            std::uint32_t p = src.image->Row(sy)[sx] & 0xFFFFFF;
            if (src.image->mono && !destMono)
                p = p ? PixelOf(dest.st.bkColor) : PixelOf(dest.st.textColor);
            else if (!src.image->mono && destMono)
                p = p == srcBk ? 0xFFFFFF : 0;
            out.Row(y)[x] = p;
        }
    }
    return out;
}

} // namespace

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    const int rop2 = Rop2OfPatternOp(rop);
    if (!rop2)
        return FALSE;
    CRect r = DeviceRect(*dc, x, y, x + width, y + height);
    auto brush = dc->Brush();
    Paint paint = brush && (rop == PATCOPY || rop == PATINVERT) ? dc->BrushPaint(*brush) : Paint{};
    FillDeviceRect(*dc, r, paint, rop2);
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    if (!UsesSource(rop))
        return PatBlt(x, y, width, height, rop);
    DeviceContext* src = source ? LookupDC(source->m_hDC) : nullptr;
    if (!src || src->target != DeviceContext::Target::Image)
        return FALSE;
    CRect d = DeviceRect(*dc, x, y, x + width, y + height);
    double sx, sy;
    src->ToDevice(xSrc, ySrc, sx, sy);
    CRect s(static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)), 0, 0);
    s.right = s.left + d.Width();
    s.bottom = s.top + d.Height();
    if (d.IsRectEmpty())
        return TRUE;
    ImageRecord blt;
    blt.dest = d;
    blt.image = SourcePixels(*src, *dc, s);
    blt.rop = rop;
    if (UsesPattern(rop)) {
        auto brush = dc->Brush();
        blt.pattern = brush ? PixelOf(brush->color) : 0;
    }
    dc->Emit(Record{std::move(blt), std::nullopt});
    return TRUE;
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, int srcWidth, int srcHeight,
                     DWORD rop)
{
    DeviceContext* dc = State();
    DeviceContext* src = source ? LookupDC(source->m_hDC) : nullptr;
    if (!dc || !src || src->target != DeviceContext::Target::Image)
        return FALSE;
    CRect d = DeviceRect(*dc, x, y, x + width, y + height);
    CRect s = DeviceRect(*src, xSrc, ySrc, xSrc + srcWidth, ySrc + srcHeight);
    if (d.IsRectEmpty() || s.IsRectEmpty())
        return TRUE;
    ImageRecord blt;
    blt.dest = d;
    blt.image = SourcePixels(*src, *dc, s);
    blt.rop = rop;
    dc->Emit(Record{std::move(blt), std::nullopt});
    return TRUE;
}

BOOL CDC::MaskBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, CBitmap& mask, int xMask,
                  int yMask, DWORD rop)
{
    DeviceContext* dc = State();
    DeviceContext* src = source ? LookupDC(source->m_hDC) : nullptr;
    auto maskObj = LookupObject(mask.m_hObject);
    if (!dc || !src || src->target != DeviceContext::Target::Image || !maskObj || maskObj->kind != ObjectKind::Bitmap ||
        !maskObj->image->mono)
        return FALSE;
    const DWORD fore = rop & 0x00FFFFFF;
    const DWORD back = (rop >> 8) & 0x00FF0000; // the back code's operation index
    if (dc->target != DeviceContext::Target::Image || !dc->image)
        return BitBlt(x, y, width, height, source, xSrc, ySrc, fore);
    CRect d = DeviceRect(*dc, x, y, x + width, y + height);
    double sx, sy;
    src->ToDevice(xSrc, ySrc, sx, sy);
    CRect s(static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)), 0, 0);
    s.right = s.left + d.Width();
    s.bottom = s.top + d.Height();
    const PixelImage pixels = SourcePixels(*src, *dc, s);
    auto brush = dc->Brush();
    const std::uint32_t pattern = brush ? PixelOf(brush->color) : 0;
    const std::optional<RegionData>& clip = dc->st.clip;
    const PixelImage& m = *maskObj->image;
    for (int row = 0; row < d.Height(); ++row) {
        const int py = d.top + row;
        if (py < 0 || py >= dc->image->height)
            continue;
        for (int col = 0; col < d.Width(); ++col) {
            const int px = d.left + col;
            if (px < 0 || px >= dc->image->width || (clip && !clip->Contains(px, py)))
                continue;
            const int mx = xMask + col, my = yMask + row;
            const bool maskBit = mx >= 0 && my >= 0 && mx < m.width && my < m.height && m.Row(my)[mx] != 0;
            std::uint32_t& target = dc->image->Row(py)[px];
            const std::uint32_t r = ApplyRop3(pattern, pixels.Row(row)[col], target & 0xFFFFFF, maskBit ? fore : back);
            target = dc->image->mono ? MonoOf(r) : r;
        }
    }
    return TRUE;
}

// --- Window contexts -----------------------------------------------------------------------------------

CDC* CWnd::GetDC()
{
    return m_hWnd ? CDC::FromHandle(::GetDC(m_hWnd)) : nullptr;
}

int CWnd::ReleaseDC(CDC* dc)
{
    return dc ? ::ReleaseDC(m_hWnd, dc->GetSafeHdc()) : 0;
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr)
{
    m_hDC = m_hAttribDC = ::GetDC(m_hWnd);
}

CClientDC::~CClientDC()
{
    if (m_hDC)
        ::ReleaseDC(m_hWnd, Detach());
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr)
{
    m_hDC = m_hAttribDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    if (m_hDC) {
        Detach();
        ::EndPaint(m_hWnd, &m_ps);
    }
}

// --- Drawing calls on handles ---------------------------------------------------------------------------

namespace {

template <typename Result, typename Call>
Result OnDC(HDC hdc, Result failure, Call call)
{
    CDC* dc = CDC::FromHandle(hdc);
    return dc ? call(*dc) : failure;
}

} // namespace

COLORREF SetTextColor(HDC hdc, COLORREF c) { return OnDC(hdc, CLR_INVALID, [&](CDC& dc) { return dc.SetTextColor(c); }); }
COLORREF SetBkColor(HDC hdc, COLORREF c) { return OnDC(hdc, CLR_INVALID, [&](CDC& dc) { return dc.SetBkColor(c); }); }
UINT SetTextAlign(HDC hdc, UINT f) { return OnDC(hdc, UINT(0), [&](CDC& dc) { return dc.SetTextAlign(f); }); }
int SetPolyFillMode(HDC hdc, int m) { return OnDC(hdc, 0, [&](CDC& dc) { return dc.SetPolyFillMode(m); }); }
int SetArcDirection(HDC hdc, int d) { return OnDC(hdc, 0, [&](CDC& dc) { return dc.SetArcDirection(d); }); }
int SetMapMode(HDC hdc, int m) { return OnDC(hdc, 0, [&](CDC& dc) { return dc.SetMapMode(m); }); }
int SelectClipRgn(HDC hdc, HRGN r)
{
    return OnDC(hdc, int(ERROR), [&](CDC& dc) { return dc.SelectClipRgn(r ? CRgn::FromHandle(r) : nullptr); });
}
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous)
{
    return OnDC(hdc, FALSE, [&](CDC& dc) {
        const CPoint p = dc.MoveTo(x, y);
        if (previous)
            *previous = p;
        return TRUE;
    });
}
BOOL LineTo(HDC hdc, int x, int y) { return OnDC(hdc, FALSE, [&](CDC& dc) { return dc.LineTo(x, y); }); }
BOOL Polyline(HDC hdc, const POINT* p, int n) { return OnDC(hdc, FALSE, [&](CDC& dc) { return dc.Polyline(p, n); }); }
BOOL Polygon(HDC hdc, const POINT* p, int n) { return OnDC(hdc, FALSE, [&](CDC& dc) { return dc.Polygon(p, n); }); }
BOOL PolyBezier(HDC hdc, const POINT* p, DWORD n)
{
    return OnDC(hdc, FALSE, [&](CDC& dc) { return dc.PolyBezier(p, static_cast<int>(n)); });
}
BOOL Rectangle(HDC hdc, int l, int t, int r, int b) { return OnDC(hdc, FALSE, [&](CDC& dc) { return dc.Rectangle(l, t, r, b); }); }
BOOL Ellipse(HDC hdc, int l, int t, int r, int b) { return OnDC(hdc, FALSE, [&](CDC& dc) { return dc.Ellipse(l, t, r, b); }); }
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    return OnDC(hdc, 0, [&](CDC& dc) {
        CBrush* b = CBrush::FromHandle(brush);
        if (!b || !rect)
            return 0;
        dc.FillRect(rect, b);
        return 1;
    });
}
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int n) { return OnDC(hdc, FALSE, [&](CDC& dc) { return dc.TextOut(x, y, text, n); }); }
BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int n, LPSIZE size)
{
    return OnDC(hdc, FALSE, [&](CDC& dc) {
        if (!text || !size)
            return FALSE;
        *size = dc.GetTextExtent(text, n);
        return TRUE;
    });
}
BOOL BeginPath(HDC hdc) { return OnDC(hdc, FALSE, [](CDC& dc) { return dc.BeginPath(); }); }
BOOL EndPath(HDC hdc) { return OnDC(hdc, FALSE, [](CDC& dc) { return dc.EndPath(); }); }
BOOL StrokePath(HDC hdc) { return OnDC(hdc, FALSE, [](CDC& dc) { return dc.StrokePath(); }); }
BOOL FillPath(HDC hdc) { return OnDC(hdc, FALSE, [](CDC& dc) { return dc.FillPath(); }); }
BOOL StrokeAndFillPath(HDC hdc) { return OnDC(hdc, FALSE, [](CDC& dc) { return dc.StrokeAndFillPath(); }); }
BOOL WidenPath(HDC hdc) { return OnDC(hdc, FALSE, [](CDC& dc) { return dc.WidenPath(); }); }
int GetPath(HDC hdc, LPPOINT p, LPBYTE k, int n) { return OnDC(hdc, -1, [&](CDC& dc) { return dc.GetPath(p, k, n); }); }
HRGN PathToRegion(HDC hdc)
{
    return OnDC(hdc, HRGN(nullptr), [](CDC& dc) {
        CRgn region;
        return region.CreateFromPath(&dc) ? static_cast<HRGN>(region.Detach()) : HRGN(nullptr);
    });
}
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    CBitmap bitmap;
    return bitmap.CreateCompatibleBitmap(CDC::FromHandle(hdc), width, height) ? static_cast<HBITMAP>(bitmap.Detach()) : nullptr;
}
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    CBitmap bitmap;
    return bitmap.CreateBitmap(width, height, planes, bitsPerPixel, bits) ? static_cast<HBITMAP>(bitmap.Detach()) : nullptr;
}

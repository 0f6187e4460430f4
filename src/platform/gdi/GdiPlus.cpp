// GDI+ on Cairo: paths, brushes, pens, bitmaps and graphics objects.
#include "platform/gdi/GdiPlus.h"

#include "platform/gdi/DeviceContext.h"

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <set>

namespace Gdiplus {

namespace {

// Guards the set and the counter below, so startup and shutdown may be called from different
// threads.
std::mutex g_startupMutex;
std::set<ULONG_PTR> g_tokens;
// Starts at 1 and only grows, so a token is never handed out twice in practice and 0 is not the
// first one.
ULONG_PTR g_nextToken = 1;

constexpr double kPi = std::numbers::pi;

} // namespace

// Records a new token and sets up nothing else. Interface version 1 is the only one accepted, and
// the output argument is ignored.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*)
{
    if (!token || !input || input->GdiplusVersion != 1)
        return InvalidParameter;
    std::lock_guard<std::mutex> lock(g_startupMutex);
    *token = g_nextToken++;
    g_tokens.insert(*token);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token)
{
    std::lock_guard<std::mutex> lock(g_startupMutex);
    // An unknown or already removed token has no effect.
    g_tokens.erase(token);
}

// Counts the startups whose token has not been shut down yet.
int GdiplusStartupCount()
{
    std::lock_guard<std::mutex> lock(g_startupMutex);
    return static_cast<int>(g_tokens.size());
}

// --- GraphicsPath -------------------------------------------------------------------------------

void GraphicsPath::LineOrMove(const PointF& p)
{
    // The first point of a figure becomes a Move; later shapes are joined to it by a Line. Two
    // AddLine calls without StartFigure therefore give Move, Line, Line, Line, the third one
    // leading to the start of the second line.
    Op op{m_figureOpen ? Op::Line : Op::Move, {p}};
    m_ops.push_back(op);
    m_figureOpen = true;
}

// Turns the arc into Bezier curves with AppendArc. Angles come in degrees and the sweep is limited
// to one full turn either way. A width or height of 0 or less is refused before the path changes.
Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle)
{
    if (width <= 0 || height <= 0)
        return InvalidParameter;
    gdi_detail::DevicePath arc;
    const double a1 = startAngle * kPi / 180.0, sweep = std::clamp(static_cast<double>(sweepAngle), -360.0, 360.0) * kPi / 180.0;
    gdi_detail::AppendArc(arc, x + width / 2.0, y + height / 2.0, width / 2.0, height / 2.0, a1, sweep, false);
    // The first element holds the arc's starting point. Passing it through LineOrMove joins the
    // arc to an open figure, which gives AddPie its first edge.
    LineOrMove(PointF(static_cast<REAL>(arc[0].x[0]), static_cast<REAL>(arc[0].y[0])));
    for (size_t i = 1; i < arc.size(); ++i) {
        Op op{Op::Curve, {}};
        for (int k = 0; k < 3; ++k)
            op.p[k] = PointF(static_cast<REAL>(arc[i].x[k]), static_cast<REAL>(arc[i].y[k]));
        m_ops.push_back(op);
    }
    return Ok;
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2)
{
    LineOrMove(PointF(x1, y1));
    m_ops.push_back(Op{Op::Line, {PointF(x2, y2)}});
    return Ok;
}

Status GraphicsPath::AddLines(const PointF* points, INT count)
{
    if (!points || count < 2)
        return InvalidParameter;
    LineOrMove(points[0]);
    for (INT i = 1; i < count; ++i)
        m_ops.push_back(Op{Op::Line, {points[i]}});
    return Ok;
}

Status GraphicsPath::AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4)
{
    LineOrMove(p1);
    m_ops.push_back(Op{Op::Curve, {p2, p3, p4}});
    return Ok;
}

Status GraphicsPath::AddBeziers(const PointF* points, INT count)
{
    // One start point plus three per curve: 4, 7 or 10 points are accepted, 5 or 6 are not. Seven
    // points give two curves, from i = 1 and i = 4.
    if (!points || count < 4 || (count - 1) % 3 != 0)
        return InvalidParameter;
    LineOrMove(points[0]);
    for (INT i = 1; i + 2 < count; i += 3)
        m_ops.push_back(Op{Op::Curve, {points[i], points[i + 1], points[i + 2]}});
    return Ok;
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL width, REAL height)
{
    // Ends any open figure first, or a line would run from its last point to the ellipse.
    StartFigure();
    Status s = AddArc(x, y, width, height, 0, 360);
    CloseFigure();
    return s;
}

Status GraphicsPath::AddRectangle(const RectF& r)
{
    // The corners go round in order, so that AddPolygon draws the outline and not the diagonals.
    const PointF pts[4] = {{r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}};
    return AddPolygon(pts, 4);
}

Status GraphicsPath::AddPolygon(const PointF* points, INT count)
{
    if (!points || count < 3)
        return InvalidParameter;
    StartFigure();
    AddLines(points, count);
    return CloseFigure();
}

Status GraphicsPath::AddPie(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle)
{
    StartFigure();
    // The centre becomes the Move, the arc's start is joined by a line, and closing the figure
    // draws the second edge back to the centre.
    LineOrMove(PointF(x + width / 2, y + height / 2));
    Status s = AddArc(x, y, width, height, startAngle, sweepAngle);
    CloseFigure();
    return s;
}

Status GraphicsPath::StartFigure()
{
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::CloseFigure()
{
    // Nothing is added to an empty path or after another Close. Either way the next shape starts
    // with a Move.
    if (!m_ops.empty() && m_ops.back().kind != Op::Close)
        m_ops.push_back(Op{Op::Close, {}});
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::Reset()
{
    m_ops.clear();
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::GetLastPoint(PointF* point) const
{
    if (!point)
        return InvalidParameter;
    // Skips Close steps, which have no point. For a closed figure this is the last point added,
    // not the start it returns to. A curve ends at its third point. An empty path gives
    // GenericError.
    for (auto it = m_ops.rbegin(); it != m_ops.rend(); ++it) {
        if (it->kind == Op::Close)
            continue;
        *point = it->kind == Op::Curve ? it->p[2] : it->p[0];
        return Ok;
    }
    return GenericError;
}

INT GraphicsPath::GetPointCount() const
{
    INT n = 0;
    // A curve adds 3 points because its start belongs to the step before. A rectangle counts 1
    // Move and 3 Lines, so 4; its Close adds none.
    for (const auto& op : m_ops)
        n += op.kind == Op::Curve ? 3 : op.kind == Op::Close ? 0 : 1;
    return n;
}

// --- Images -------------------------------------------------------------------------------------

UINT Image::GetWidth() const { return m_image ? static_cast<UINT>(m_image->width) : 0; }
UINT Image::GetHeight() const { return m_image ? static_cast<UINT>(m_image->height) : 0; }

Bitmap::Bitmap(INT width, INT height, PixelFormat format)
{
    m_format = format;
    // A bad or too large size leaves the bitmap without an image: its width and height read 0, and
    // its pixel methods and a Graphics made on it report InvalidParameter.
    if (width > 0 && height > 0 && static_cast<long long>(width) * height <= (1LL << 28))
        m_image = std::make_shared<gdi_detail::PixelImage>(width, height, 0);
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const
{
    if (!m_image || !color || x < 0 || y < 0 || x >= m_image->width || y >= m_image->height)
        return InvalidParameter;
    const std::uint32_t p = m_image->Row(y)[x];
    const std::uint32_t a = p >> 24;
    // A fully transparent pixel has no colour to recover, and the division below would be by zero.
    if (a == 0) {
        *color = Color(0, 0, 0, 0);
        return Ok;
    }
    // Pixels are stored with the colour already multiplied by alpha; this divides it out with
    // rounding. A stored 50 at alpha 128 gives (12750 + 64) / 128 = 100. The limit of 255 covers a
    // stored colour greater than its alpha.
    auto un = [a](std::uint32_t c) { return static_cast<BYTE>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
    *color = Color(static_cast<BYTE>(a), un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF));
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color)
{
    if (!m_image || x < 0 || y < 0 || x >= m_image->width || y >= m_image->height)
        return InvalidParameter;
    const std::uint32_t a = color.GetA();
    // Multiplies by alpha as Cairo's ARGB32 format requires: 100 at alpha 128 becomes (12800 +
    // 127) / 255 = 50. Low alpha loses detail: 100 at alpha 1 is stored as 0 and reads back as 0.
    auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    m_image->Row(y)[x] = (a << 24) | (pre(color.GetR()) << 16) | (pre(color.GetG()) << 8) | pre(color.GetB());
    return Ok;
}

// --- Graphics -----------------------------------------------------------------------------------

Graphics::Graphics(HDC hdc) : m_hdc(hdc)
{
    if (!gdi_detail::LookupDC(hdc))
        m_status = InvalidParameter;
}

// Shares the pixels with the image, so drawing changes the image directly and the pixels live on
// if the Image object goes first.
Graphics::Graphics(Image* image)
{
    if (!image || !image->m_image)
        m_status = InvalidParameter;
    else
        m_image = image->m_image;
}

Graphics::~Graphics()
{
    // Deletes only the context GetHDC made for an image. The one passed to the constructor remains
    // the caller's.
    if (m_imageDC)
        DeleteDC(m_imageDC);
}

Status Graphics::SetPageUnit(Unit unit)
{
    // UnitWorld is no page unit. A refused unit leaves the former one in use but records
    // InvalidParameter in m_status.
    if (unit < UnitWorld || unit > UnitMillimeter || unit == UnitWorld)
        return m_status = InvalidParameter;
    m_unit = unit;
    return Ok;
}

Status Graphics::SetPageScale(REAL scale)
{
    // Written as a negation so that NaN is refused along with zero and negative values; UnitScale
    // is later used as a divisor.
    if (!(scale > 0))
        return m_status = InvalidParameter;
    m_scale = scale;
    return Ok;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    m_smooth = mode == SmoothingModeAntiAlias || mode == SmoothingModeHighQuality;
    return Ok;
}

REAL Graphics::GetDpiX() const
{
    gdi_detail::DeviceContext* dc = gdi_detail::LookupDC(m_hdc);
    return dc ? static_cast<REAL>(dc->dpiX) : 96.0f;
}

REAL Graphics::GetDpiY() const
{
    gdi_detail::DeviceContext* dc = gdi_detail::LookupDC(m_hdc);
    return dc ? static_cast<REAL>(dc->dpiY) : 96.0f;
}

double Graphics::UnitScale() const
{
    const double dpi = GetDpiX();
    double perUnit = 1.0;
    switch (m_unit) {
    case UnitPoint: perUnit = dpi / 72.0; break;
    case UnitInch: perUnit = dpi; break;
    case UnitDocument: perUnit = dpi / 300.0; break;
    case UnitMillimeter: perUnit = dpi / 25.4; break;
    default: break;
    }
    return perUnit * m_scale;
}

namespace {

// Cairo applies its current matrix as points are added, so the translation and scale must be set
// before this is called.
void BuildCairoPath(cairo_t* cr, const GraphicsPath& path)
{
    cairo_new_path(cr);
    for (const auto& op : path.Ops()) {
        switch (op.kind) {
        case GraphicsPath::Op::Move: cairo_move_to(cr, op.p[0].X, op.p[0].Y); break;
        case GraphicsPath::Op::Line: cairo_line_to(cr, op.p[0].X, op.p[0].Y); break;
        case GraphicsPath::Op::Curve:
            cairo_curve_to(cr, op.p[0].X, op.p[0].Y, op.p[1].X, op.p[1].Y, op.p[2].X, op.p[2].Y);
            break;
        case GraphicsPath::Op::Close: cairo_close_path(cr); break;
        }
    }
}

void SetColor(cairo_t* cr, const Color& c)
{
    cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
}

} // namespace

// Draws one path with a brush, a pen or both; the fill and draw methods end here. The target is
// the image, a recording, the context's pixels or a document. Brushes other than SolidBrush give
// NotImplemented.
Status Graphics::Render(const GraphicsPath& path, const Brush* brush, const Pen* pen)
{
    // InvalidParameter does not stop the drawing, because a refused page unit or scale sets it as
    // well while the former value stays in use. A missing target is caught further down.
    if (m_status != Ok && m_status != InvalidParameter)
        return m_status;
    Color fill, line;
    const auto* solid = dynamic_cast<const SolidBrush*>(brush);
    if (brush && !solid)
        return NotImplemented;
    if (solid)
        solid->GetColor(&fill);
    if (pen)
        pen->GetColor(&line);
    const double scale = UnitScale();
    // The width in device pixels, never below 1 so that thin lines stay visible. At 3.78 pixels
    // per unit a pen of 0.1 becomes 1; a UnitPixel pen ignores the page scale.
    const double width = pen ? std::max(1.0, pen->GetWidth() * (pen->GetUnit() == UnitPixel ? 1.0 : scale)) : 0.0;

    gdi_detail::DeviceContext* dc = gdi_detail::LookupDC(m_hdc);
    if (!m_image && !dc)
        return InvalidParameter;

    if (dc && dc->target == gdi_detail::DeviceContext::Target::Metafile) {
        // A recording keeps the shape with opaque colours; a fully transparent fill is left out.
        gdi_detail::ShapeRecord shape;
        for (const auto& op : path.Ops()) {
            gdi_detail::PathOp d;
            // The cast relies on both enumerations listing their kinds in the same order; a kind
            // added to one must be added to the other.
            d.kind = static_cast<gdi_detail::PathOp::Kind>(op.kind);
            double ox, oy;
            dc->ToDevice(0, 0, ox, oy);
            for (int i = 0; i < 3; ++i) {
                // Recorded points are in device pixels: scaled, moved by the rounded origin and
                // then by half a pixel. With scale 1 and origin 0, 10 becomes 10.5.
                d.x[i] = op.p[i].X * scale + std::round(ox) + 0.5;
                d.y[i] = op.p[i].Y * scale + std::round(oy) + 0.5;
            }
            shape.path.push_back(d);
        }
        shape.fill = solid && fill.GetA() > 0;
        shape.fillMode = path.GetFillMode() == FillModeWinding ? WINDING : ALTERNATE;
        shape.fillPaint.color = fill.ToCOLORREF();
        shape.stroke = pen && line.GetA() > 0;
        shape.style.width = width;
        shape.strokePaint.color = line.ToCOLORREF();
        if (shape.fill || shape.stroke)
            dc->Emit(gdi_detail::Record{std::move(shape), std::nullopt});
        return Ok;
    }

    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    if (m_image) {
        // The surface draws straight into the image's memory, so that memory must stay in place
        // until the surface is destroyed. The stride assumes 4 bytes per pixel and unpadded rows.
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(m_image->Data()),
                                                      CAIRO_FORMAT_ARGB32, m_image->width, m_image->height, m_image->width * 4);
        cr = cairo_create(surface);
    } else if (dc->target == gdi_detail::DeviceContext::Target::Image && dc->image) {
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(dc->image->Data()),
                                                      CAIRO_FORMAT_RGB24, dc->image->width, dc->image->height, dc->image->width * 4);
        cr = cairo_create(surface);
    } else if (dc->target == gdi_detail::DeviceContext::Target::Document && dc->documentCairo) {
        // The document's Cairo context is shared with other drawing. The reference and the save
        // here are matched by the restore and destroy at the end, which undo the clip, matrix and
        // colour set below.
        cr = cairo_reference(dc->documentCairo);
        cairo_save(cr);
    } else {
        return InvalidParameter;
    }
    // Clip rectangles are given to Cairo before the translation and scale, so they are taken as
    // device pixels. A clip without rectangles lets nothing through.
    if (dc && dc->st.clip) {
        cairo_new_path(cr);
        for (const auto& r : dc->st.clip->Rects())
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
    }
    cairo_set_antialias(cr, m_smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    if (dc) {
        // The context's origin moves the drawing; its scale and direction do not apply.
        double ox, oy;
        dc->ToDevice(0, 0, ox, oy);
        cairo_translate(cr, std::round(ox), std::round(oy));
    }
    // Comes after the translation, so the origin stays in whole pixels and is not scaled.
    cairo_scale(cr, scale, scale);
    if (solid) {
        BuildCairoPath(cr, path);
        cairo_set_fill_rule(cr, path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        SetColor(cr, fill);
        cairo_fill(cr);
    }
    if (pen) {
        // Built again because cairo_fill clears the path it has filled.
        BuildCairoPath(cr, path);
        // Cairo scales the line width by the matrix too, so it is divided out here. One pixel at
        // scale 3.78 is set as 0.265 units and drawn as one pixel.
        cairo_set_line_width(cr, width / scale);
        SetColor(cr, line);
        cairo_stroke(cr);
    }
    // A surface exists only for pixel targets. Its context is destroyed first, then the flush
    // makes sure that pending drawing has reached the pixel memory.
    if (surface) {
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    } else {
        cairo_restore(cr);
        cairo_destroy(cr);
    }
    return Ok;
}

Status Graphics::Clear(const Color& color)
{
    if (m_image) {
        const std::uint32_t a = color.GetA();
        auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        // The pixel is packed with its colour multiplied by alpha, as in SetPixel. It replaces
        // what was there, so a transparent colour erases the image.
        const std::uint32_t p = (a << 24) | (pre(color.GetR()) << 16) | (pre(color.GetG()) << 8) | pre(color.GetB());
        m_image->FillWhole(p);
        return Ok;
    }
    gdi_detail::DeviceContext* dc = gdi_detail::LookupDC(m_hdc);
    if (!dc)
        return InvalidParameter;
    GraphicsPath all;
    const double s = UnitScale();
    // Dividing by the scale cancels the one in Render: 800 pixels at 4 pixels per unit make a
    // rectangle 200 units wide. The context's origin and clip still apply, and a translucent
    // colour is blended over the old picture.
    all.AddRectangle(RectF(0, 0, static_cast<REAL>(dc->Width() / s), static_cast<REAL>(dc->Height() / s)));
    SolidBrush brush(color);
    return Render(all, &brush, nullptr);
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path)
{
    return brush && path ? Render(*path, brush, nullptr) : InvalidParameter;
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path)
{
    return pen && path ? Render(*path, nullptr, pen) : InvalidParameter;
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height)
{
    GraphicsPath p;
    if (p.AddEllipse(x, y, width, height) != Ok)
        return Ok; // an empty ellipse draws nothing
    return FillPath(brush, &p);
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height)
{
    GraphicsPath p;
    // An ellipse without width or height counts as drawn, and the pen is not looked at in that
    // case.
    if (p.AddEllipse(x, y, width, height) != Ok)
        return Ok;
    return DrawPath(pen, &p);
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height)
{
    GraphicsPath p;
    p.AddRectangle(RectF(x, y, width, height));
    return FillPath(brush, &p);
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height)
{
    GraphicsPath p;
    p.AddRectangle(RectF(x, y, width, height));
    return DrawPath(pen, &p);
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    GraphicsPath p;
    p.AddLine(x1, y1, x2, y2);
    return DrawPath(pen, &p);
}

Status Graphics::FillPolygon(const Brush* brush, const PointF* points, INT count)
{
    GraphicsPath p;
    // Null points or fewer than three are an error here, unlike an empty ellipse.
    if (p.AddPolygon(points, count) != Ok)
        return InvalidParameter;
    return FillPath(brush, &p);
}

// Returns the caller's own context, or for an image one that draws on the same pixels. The latter
// is made on the first call and reused until ReleaseHDC. Null when there is neither.
HDC Graphics::GetHDC()
{
    if (m_hdc)
        return m_hdc;
    if (!m_image)
        return nullptr;
    if (!m_imageDC) {
        auto dc = std::make_unique<gdi_detail::DeviceContext>();
        dc->target = gdi_detail::DeviceContext::Target::Image;
        dc->image = m_image;
        m_imageDC = gdi_detail::RegisterDC(std::move(dc));
    }
    return m_imageDC;
}

void Graphics::ReleaseHDC(HDC hdc)
{
    // Only the context made by GetHDC is deleted; any other handle is ignored. The next GetHDC on
    // an image makes a new context, without the state set on the old one.
    if (hdc && hdc == m_imageDC) {
        DeleteDC(m_imageDC);
        m_imageDC = nullptr;
    }
}

} // namespace Gdiplus

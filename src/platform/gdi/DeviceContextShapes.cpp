// Device contexts: lines, shapes, fills and paths.
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/DeviceContextPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gdi_detail;

namespace {


// Appends the figure of the points to p.
void AppendPath(DevicePath& p, const DeviceContext& dc, const POINT* points, int count, bool close, bool moveFirst = true)
{
    // Each point is mapped and then rounded, so corners lie on whole device pixels.
    for (int i = 0; i < count; ++i) {
        PathOp op;
        // With moveFirst false the first point is a line too, which continues the figure already
        // in an open path.
        op.kind = i == 0 && moveFirst ? PathOp::Move : PathOp::Line;
        dc.ToDevice(points[i].x, points[i].y, op.x[0], op.y[0]);
        op.x[0] = std::round(op.x[0]);
        op.y[0] = std::round(op.y[0]);
        p.push_back(op);
    }
    // An empty run gets no Close, which would otherwise stand without a figure.
    if (close && count > 0) {
        PathOp c;
        c.kind = PathOp::Close;
        p.push_back(c);
    }
}

// Reserves one op more than the points for a possible Close, and counts a negative number as none.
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
    // Minimum and maximum are taken after mapping, because an axis may be flipped. The right and
    // bottom edges are excluded, hence the 1 taken off: 10 to 20 gives l = 10 and r = 19, while 10
    // to 10 gives r = 9 and returns false, as nothing is left to draw.
    double x1, y1, x2, y2;
    dc.ToDevice(left, top, x1, y1);
    dc.ToDevice(right, bottom, x2, y2);
    l = std::round(std::min(x1, x2));
    r = std::round(std::max(x1, x2)) - 1;
    t = std::round(std::min(y1, y2));
    b = std::round(std::max(y1, y2)) - 1;
    return r >= l && b >= t;
}

// Uses the corners exactly as given. Rectangle passes the last pixels inside the box,
// FillDeviceRect the edges just past them.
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

// An invisible pen counts as width 0, so it causes no inset.
double PenDeviceWidth(const DeviceContext& dc)
{
    return dc.PenVisible() ? dc.PenStyle().width : 0.0;
}

// Rectangle and Ellipse ask this to keep a wide outline within the box.
bool InsideFrame(const DeviceContext& dc)
{
    auto pen = dc.Pen();
    return pen && (pen->penStyle & PS_STYLE_MASK) == PS_INSIDEFRAME;
}

// The angle of a point on the ellipse of a box, in device space (y down, so positive angles
// turn clockwise on the screen).
double AngleOf(double cx, double cy, double rx, double ry, double x, double y)
{
    // Dividing by the radii turns the ellipse into a circle first. With rx 20 and ry 10, a point
    // 20 right and 10 below the centre gives atan2(1, 1), an eighth of a turn. A zero radius is
    // replaced by 1 to avoid dividing by zero.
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
    // The mapping may flip the box, so the radii take absolute values.
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
    double px1, py1, px2, py2;
    dc.ToDevice(x1, y1, px1, py1);
    dc.ToDevice(x2, y2, px2, py2);
    const double a1 = AngleOf(cx, cy, rx, ry, px1, py1), a2 = AngleOf(cx, cy, rx, ry, px2, py2);
    double sweep;
    // The sweep is brought to the sign of the direction: from 0 to a quarter turn it is a quarter
    // clockwise, but minus three quarters the other way. Equal angles give a full turn, not an
    // empty arc.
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

// Takes a device point, unlike the other drawing calls, which store the logical point they were
// given.
void SetCurrent(DeviceContext& dc, double dx, double dy)
{
    dc.ToLogical(dx, dy, dc.st.curX, dc.st.curY);
}

} // namespace

// --- Lines and shapes --------------------------------------------------------------------------------

CPoint CDC::MoveTo(int x, int y)
{
    DeviceContext* dc = State();
    if (!dc)
        return CPoint();
    // The position is held in logical units as doubles, since ArcTo can leave it between whole
    // units; callers see it rounded.
    CPoint previous(static_cast<int>(std::lround(dc->st.curX)), static_cast<int>(std::lround(dc->st.curY)));
    dc->st.curX = x;
    dc->st.curY = y;
    // Inside a path bracket a move also starts a new figure. Outside one it draws nothing and just
    // changes the position.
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

// Leaves the current position at the end point, so calls can be chained.
BOOL CDC::LineTo(int x, int y)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    // An open path already ends where this line starts, so one line op is enough. Outside a
    // bracket the shape stands alone and needs its own starting move.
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

// Neither starts from the current position nor changes it, unlike PolylineTo.
BOOL CDC::Polyline(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 2)
        return FALSE;
    dc->Shape(MakePath(*dc, points, count, false), false, true);
    return TRUE;
}

// Accepts a single point, because the current position supplies the start.
BOOL CDC::PolylineTo(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 1)
        return FALSE;
    std::vector<POINT> all;
    all.push_back(POINT{static_cast<LONG>(std::lround(dc->st.curX)), static_cast<LONG>(std::lround(dc->st.curY))});
    all.insert(all.end(), points, points + count);
    // An open path gets the new points alone; the copy that begins with the current position
    // serves direct drawing.
    if (dc->pathOpen)
        dc->Shape(MakePath(*dc, points, count, false, false), false, true);
    else
        dc->Shape(MakePath(*dc, all.data(), static_cast<int>(all.size()), false), false, true);
    dc->st.curX = points[count - 1].x;
    dc->st.curY = points[count - 1].y;
    return TRUE;
}

// The closing edge comes from the Close op, so the first point need not be repeated.
BOOL CDC::Polygon(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 2)
        return FALSE;
    dc->Shape(MakePath(*dc, points, count, true), true, true);
    return TRUE;
}

// Gathers all polygons into one path and one Shape call, so that they are filled together and an
// inner polygon can cut a hole, depending on the fill mode.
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
        // A polygon of fewer than two points is skipped, but its points are still stepped over.
        // With counts 4, 1 and 3 the third polygon starts at points[5].
        if (counts[i] >= 2)
            AppendPath(all, *dc, p, counts[i], true);
        p += std::max(0, counts[i]);
    }
    dc->Shape(std::move(all), true, true);
    return TRUE;
}

namespace {

// With fromCurrent false, points[0] must exist and becomes the start; the remaining points are
// taken in threes as two controls and an end.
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
    // Takes complete groups of three: seven points with a separate start give curves at i = 1 and
    // i = 4, and i = 7 ends the loop.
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

// Needs one start point and three for each curve, so 4, 7 or 10 points pass and 5 is refused.
BOOL CDC::PolyBezier(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 4 || (count - 1) % 3 != 0)
        return FALSE;
    dc->Shape(BezierPath(*dc, points, count, false), false, true);
    return TRUE;
}

// The start is the current position, so the count must be a multiple of three. The last end point
// becomes the new position.
BOOL CDC::PolyBezierTo(const POINT* points, int count)
{
    DeviceContext* dc = State();
    if (!dc || !points || count < 3 || count % 3 != 0)
        return FALSE;
    DevicePath p;
    // An open path already holds the start; direct drawing has to add it.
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
    // An empty box counts as success with nothing drawn; a missing context is the one failure.
    if (!dc || !DeviceBox(*dc, left, top, right, bottom, l, t, r, b))
        return dc != nullptr;
    // Moves the outline inwards by half the pen's width, rounded down: a width of 5 moves each
    // side by 2. A box too small for that draws nothing. A path bracket keeps the box as given.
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
    // The corner size is a full ellipse, so it is halved, and then limited to half the box so that
    // opposite corners cannot overlap.
    const double rx = std::min(std::fabs(width * dc->ScaleX()) / 2, (r - l) / 2);
    const double ry = std::min(std::fabs(height * dc->ScaleY()) / 2, (b - t) / 2);
    DevicePath p;
    // Four quarter arcs run clockwise from the top of the right upper corner. The later ones join
    // on with a line, which forms the right, bottom and left sides; Close adds the top.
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
    // The same inset as in Rectangle, which keeps a wide pen within the box.
    if (InsideFrame(*dc) && !dc->pathOpen) {
        const double inset = std::floor(PenDeviceWidth(*dc) / 2);
        l += inset; t += inset; r -= inset; b -= inset;
        if (r < l || b < t)
            return TRUE;
    }
    DevicePath p;
    // Starts at the right end of the horizontal axis and runs counter-clockwise, as the system's does.
    AppendArc(p, (l + r) / 2, (t + b) / 2, (r - l) / 2, (b - t) / 2, 0, -2 * kPi, false);
    // Marks the outline as one closed figure, so that no line ends remain where it meets itself.
    p.push_back(PathOp{PathOp::Close});
    dc->Shape(std::move(p), true, true);
    return TRUE;
}

// An open curve: it is stroked without a fill and leaves the current position alone.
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
    // Outside a bracket the path needs the current position as its start, from which ArcPath draws
    // the joining line.
    if (!dc->pathOpen) {
        PathOp m;
        m.kind = PathOp::Move;
        dc->ToDevice(dc->st.curX, dc->st.curY, m.x[0], m.y[0]);
        p.push_back(m);
    }
    ArcPath(*dc, p, left, top, right, bottom, x1, y1, x2, y2, true);
    // Read before the path is moved into Shape, since the reference is of no use afterwards. A
    // curve keeps its end in its third point, a line in its first.
    const PathOp& last = p.back();
    const double ex = last.kind == PathOp::Curve ? last.x[2] : last.x[0];
    const double ey = last.kind == PathOp::Curve ? last.y[2] : last.y[0];
    dc->Shape(std::move(p), false, true);
    // The end is known in device pixels, so it is mapped back to logical units for the next call.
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
    // Starting at the centre makes ArcPath's joining line the first radius; the Close op supplies
    // the second.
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
    // Close joins the arc's two ends with the straight edge that makes it a chord.
    p.push_back(PathOp{PathOp::Close});
    dc->Shape(std::move(p), true, true);
    return TRUE;
}

namespace gdi_detail {

// Goes straight to Emit instead of Shape, so neither an open path nor the selected pen takes part.
// The caller chooses paint and mix mode, and an empty rectangle emits nothing.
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

} // namespace gdi_detail

// The brush is passed in, so the selected one is not touched. A null brush or an object of another
// kind draws nothing, without any report.
void CDC::FillRect(LPCRECT rect, CBrush* brush)
{
    DeviceContext* dc = State();
    auto o = brush ? LookupObject(brush->m_hObject) : nullptr;
    if (!dc || !rect || !o || o->kind != ObjectKind::Brush || o->brushStyle == BS_NULL)
        return;
    FillDeviceRect(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), dc->BrushPaint(*o), R2_COPYPEN);
}

// Has a lasting side effect: the context's background colour is changed, which later affects
// conversions between monochrome and colour in copies.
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
    // The difference leaves a ring one device pixel wide, whatever the mapping. For 10 by 4 pixels
    // it holds 40 less 16, or 24 pixels; a 2 by 2 rectangle has no inside and is filled whole.
    RegionData frame = RegionData::Combine(RegionData::FromRect(r),
                                           RegionData::FromRect(CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1)), RGN_DIFF);
    for (const auto& box : frame.Rects())
        FillDeviceRect(*dc, CRect(box), dc->BrushPaint(*o), R2_COPYPEN);
}

// R2_NOT depends on the destination alone, so the paint stays empty, and a second call restores
// the pixels.
void CDC::InvertRect(LPCRECT rect)
{
    DeviceContext* dc = State();
    if (!dc || !rect)
        return;
    FillDeviceRect(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), Paint{}, R2_NOT);
}

// The region's boxes are used as device pixels without mapping. A null brush succeeds without
// drawing, while a wrong object fails.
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
    // Widths must be positive: the loops below step by them and would never end with 0.
    if (!dc || !r || r->kind != ObjectKind::Region || !b || b->kind != ObjectKind::Brush || width <= 0 || height <= 0)
        return FALSE;
    // The frame is the region minus the region shrunk by the widths: pixels whose
    // neighbourhood reaches outside.
    RegionData inner = r->region;
    // Intersects the region with copies moved by minus the width, 0 and the width in both
    // directions. A 10 by 10 square with widths 2 and 1 leaves an inside of 6 by 8, so the frame
    // has 52 pixels.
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

// Inverting twice cancels out, so this depends on the region's boxes not overlapping.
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

// Differs from FillRgn in using the selected brush and the context's own mix mode.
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

// Fills a single device pixel however large a logical unit is. The result is read back, so it is
// the colour the surface really holds, and CLR_INVALID where GetPixel cannot read.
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

// Needs an image target. It rounds exactly as SetPixel does, so both reach the same pixel for the
// same point.
COLORREF CDC::GetPixel(int x, int y) const
{
    DeviceContext* dc = State();
    if (!dc || dc->target != DeviceContext::Target::Image || !dc->image)
        return CLR_INVALID;
    double dx, dy;
    dc->ToDevice(x, y, dx, dy);
    const long px = std::lround(dx), py = std::lround(dy);
    // Checked before Row is used, so a point off the surface gives CLR_INVALID instead of reading
    // outside the image.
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
    // Drops a path still being built or already finished. From here until EndPath, pathOpen is set
    // and hasPath is not; the two are never both true.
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
    // The path changes from being collected to being ready. Stroking, filling, widening and
    // clipping all require hasPath and fail before this.
    dc->pathOpen = false;
    dc->hasPath = true;
    return TRUE;
}

// Works in either state and succeeds even when there is no path.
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
    // A figure that is already closed gets no second Close, yet the call still succeeds.
    if (dc->path.back().kind != PathOp::Close)
        dc->path.push_back(PathOp{PathOp::Close});
    return TRUE;
}

namespace {

BOOL RenderPath(CDC& cdc, DeviceContext* dc, bool fill, bool stroke)
{
    if (!dc || !dc->hasPath)
        return FALSE;
    // Rendering uses the path up. It is taken out and hasPath cleared before Shape runs, so a
    // second call fails until a new path is made.
    DevicePath p = std::move(dc->path);
    dc->path.clear();
    dc->hasPath = false;
    // Looks for a figure left open: a Move that does not follow a Close, or a path that ends
    // without one.
    auto open = [&p] {
        for (size_t i = 1; i < p.size(); ++i)
            if (p[i].kind == PathOp::Move && p[i - 1].kind != PathOp::Close)
                return true;
        return !p.empty() && p.back().kind != PathOp::Close;
    };
    if (fill && open()) {
        // Filling closes every open figure.
        DevicePath closed;
        // Puts a Close before each Move that follows an open figure, and one at the end. Two open
        // triangles of three ops each become eight ops. When stroking as well, the added edges are
        // stroked too.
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

// Without a fill, open figures stay open and keep their line ends.
BOOL CDC::StrokePath() { return RenderPath(*this, State(), false, true); }
BOOL CDC::FillPath() { return RenderPath(*this, State(), true, false); }
BOOL CDC::StrokeAndFillPath() { return RenderPath(*this, State(), true, true); }

// Replaces the curves but keeps the path ready, so it can still be stroked, filled or read.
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
    // A half turn gives 8 points and a full turn 16; a sweep of 0 still gives one.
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
    // A closed run has one more segment, from the last point back to the first. An open run needs
    // at least two points, and an empty one would make the subtraction wrap around.
    const size_t segments = closed ? pts.size() : pts.size() - 1;
    double previous = 0;
    for (size_t i = 0; i < segments; ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        // With y pointing down, a quarter turn less is the left side: travel to the right has
        // angle 0, and its normal points up the screen.
        const double normal = std::atan2(b.second - a.second, b.first - a.first) - kPi / 2;
        if (i > 0 || closed) {
            double from = i > 0 ? previous : 0;
            // The first corner of a closed run has no earlier segment in the loop, so the normal
            // is taken from the segment that arrives from the last point.
            if (i == 0) {
                const auto& z = pts[pts.size() - 1];
                from = std::atan2(a.second - z.second, a.first - z.first) - kPi / 2;
            }
            // Brings the turn within half a turn either way, so the join takes the short way
            // round. From 170 to -170 degrees it sweeps 20, not -340.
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
    // A pen thinner than one pixel is widened as one pixel, so the outline keeps some area.
    const double half = std::max(1.0, dc->PenStyle().width) / 2;
    // The end cap bits are read for geometric pens; other pens get round ends.
    const int cap = (dc->Pen()->penStyle & PS_TYPE_MASK) == PS_GEOMETRIC ? (dc->Pen()->penStyle & PS_ENDCAP_MASK) : PS_ENDCAP_ROUND;
    DevicePath widened;
    auto addFigure = [&widened](const Outline& pts) {
        for (size_t i = 0; i < pts.size(); ++i) {
            PathOp op;
            op.kind = i == 0 ? PathOp::Move : PathOp::Line;
            op.x[0] = std::round(pts[i].first);
            op.y[0] = std::round(pts[i].second);
            // Rounding can put neighbouring points on the same pixel, and the repeat is dropped.
            // The first point is stored in every case, so back() belongs to this figure.
            if (i > 0 && op.x[0] == widened.back().x[0] && op.y[0] == widened.back().y[0])
                continue;
            widened.push_back(op);
        }
        widened.push_back(PathOp{PathOp::Close});
    };
    // Figures of the flattened path, with their closed flags; repeated points dropped.
    std::vector<std::pair<Outline, bool>> figures;
    for (const auto& op : Flatten(dc->path)) {
        // Ops that follow a Close without a Move start a new figure too, so they do not extend the
        // closed one.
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
        // A last point equal to the first would make a closing segment of no length, and thus no
        // direction for its normal.
        if (closed && pts.size() > 1 && pts.front() == pts.back())
            pts.pop_back();
        if (pts.empty())
            continue;
        // A lone point has no direction to offset from, so it becomes a disc of 16 points,
        // whatever the cap.
        if (pts.size() == 1) {
            Outline disc;
            ArcPoints(disc, pts[0].first, pts[0].second, half, 0, 2 * kPi);
            addFigure(disc);
            continue;
        }
        Outline reversed(pts.rbegin(), pts.rend());
        // A closed figure of two points encloses nothing, so it goes on below as an open line with
        // caps.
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
        // The normal of the last segment, where the left side has just ended. Half a turn from
        // there passes round the end to the right side.
        const double endNormal = std::atan2(end.second - beforeEnd.second, end.first - beforeEnd.first) - kPi / 2;
        // A square cap adds two corners half a width beyond the end: with half 2 and travel to the
        // right they lie at (2, -2) and (2, 2) from it. A flat cap adds nothing, and the next
        // side's first point makes the straight edge.
        if (cap == PS_ENDCAP_ROUND)
            ArcPoints(outline, end.first, end.second, half, endNormal, kPi);
        else if (cap == PS_ENDCAP_SQUARE)
            for (double a : {endNormal + kPi / 4, endNormal + 3 * kPi / 4})
                outline.emplace_back(end.first + half * std::sqrt(2.0) * std::cos(a), end.second + half * std::sqrt(2.0) * std::sin(a));
        // The left side of the reversed run is the right side of the original, so one helper
        // serves both.
        OffsetSide(outline, reversed, half, false);
        const auto& start = pts.front();
        const auto& afterStart = pts[1];
        // Taken in the direction of the way back, towards the start, so this cap mirrors the one
        // at the end.
        const double startNormal = std::atan2(start.second - afterStart.second, start.first - afterStart.first) - kPi / 2;
        if (cap == PS_ENDCAP_ROUND)
            ArcPoints(outline, start.first, start.second, half, startNormal, kPi);
        else if (cap == PS_ENDCAP_SQUARE)
            for (double a : {startNormal + kPi / 4, startNormal + 3 * kPi / 4})
                outline.emplace_back(start.first + half * std::sqrt(2.0) * std::cos(a), start.second + half * std::sqrt(2.0) * std::sin(a));
        addFigure(outline);
    }
    // The old path is replaced after it has been read in full; hasPath stays set, so the outline
    // can be filled or made into a region.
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
    // The path is stored in device pixels and handed back in logical units. Points and kinds grow
    // together, so their indexes match.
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
            // Closing is not a point of its own but a flag on the last one, so a rectangle's five
            // ops come back as four points.
            if (!types.empty())
                types.back() |= PT_CLOSEFIGURE;
            break;
        }
    }
    const int n = static_cast<int>(pts.size());
    // A count of 0 or a missing buffer asks for the size, so a caller can call once to allocate
    // and again to fetch.
    if (count == 0 || !points || !kinds)
        return n;
    // A buffer that is too small fails before anything is written to it.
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
    // The polygons are in device pixels, the unit of the clip, and the fill mode decides which
    // enclosed parts count as inside.
    RegionData region = RegionData::FromPolygonsD(PathPolygons(dc->path), dc->st.fillMode);
    dc->path.clear();
    dc->hasPath = false;
    // Other modes combine with the current clip, which stands for every pixel when none is set.
    // RGN_DIFF on an unclipped context therefore cuts the path out as a hole.
    dc->st.clip = mode == RGN_COPY ? region : RegionData::Combine(CurrentClip(*dc), region, mode);
    return TRUE;
}

BOOL CRgn::CreateFromPath(CDC* dc)
{
    DeviceContext* state = dc ? LookupDC(dc->GetSafeHdc()) : nullptr;
    // Refused when this wrapper already holds an object, whose handle would be lost by attaching
    // another.
    if (!state || !state->hasPath || m_hObject)
        return FALSE;
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjectKind::Region;
    // The region keeps the path's device coordinates, and the path is used up as in
    // SelectClipPath.
    o->region = RegionData::FromPolygonsD(PathPolygons(state->path), state->st.fillMode);
    state->path.clear();
    state->hasPath = false;
    return Attach(RegisterObject(o));
}

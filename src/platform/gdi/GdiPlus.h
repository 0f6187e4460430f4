// The GDI+ classes the library draws translucent shapes with, on the same surfaces as CDC.
#pragma once

#include "platform/gdi/GdiTypes.h"

#include <memory>
#include <vector>


namespace gdi_detail {
// A forward declaration is enough here, because a shared_ptr can be declared to an incomplete
// type; code that reads the pixels needs the full definition.
struct PixelImage;
}

namespace Gdiplus {

typedef float REAL;
// Packed as 0xAARRGGBB, so red and blue sit the other way round from a COLORREF. Go through
// Color::SetFromCOLORREF and ToCOLORREF instead of casting one to the other.
typedef std::uint32_t ARGB;
typedef int PixelFormat;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;

// Success is zero, so compare with Ok rather than testing for truth. The numbering has gaps (5, 7
// and 9 to 17), so keep the explicit values when adding one.
enum Status
{
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    NotImplemented = 6,
    WrongState = 8,
    GdiplusNotInitialized = 18,
};

enum Unit
{
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

// With two nested rectangles wound the same way, alternate leaves the inner one as a hole and
// winding fills it. The values are one less than GDI's ALTERNATE (1) and WINDING (2), so the two
// sets must be mapped, not cast.
enum FillMode
{
    FillModeAlternate = 0,
    FillModeWinding = 1,
};

enum SmoothingMode
{
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

struct GdiplusStartupInput
{
    std::uint32_t GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput
{
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

/// Starts the library: every start-up gives a token that one shutdown ends.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);
/// The number of start-ups not yet shut down (process-wide).
int GdiplusStartupCount();

// A colour with straight alpha: the channels are kept as given, not multiplied by the alpha. A
// default-made one is opaque black, not transparent.
class Color
{
public:
    Color() = default;
    Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
    // Alpha comes first: Color(128, 255, 0, 0) is half-transparent red, 0x80FF0000.
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
    // Explicit, so a plain integer, a COLORREF above all, does not turn into a Color unnoticed.
    // The named constants below need it too: write Color(Color::Red).
    explicit Color(ARGB argb) : m_argb(argb) {}
    BYTE GetA() const { return static_cast<BYTE>(m_argb >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(m_argb >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(m_argb >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(m_argb); }
    BYTE GetAlpha() const { return GetA(); }
    ARGB GetValue() const { return m_argb; }
    void SetValue(ARGB argb) { m_argb = argb; }
    // A COLORREF carries no alpha, so the result is fully opaque and any earlier alpha is lost.
    // RGB(255, 128, 0), stored as 0x000080FF, becomes 0xFFFF8000.
    void SetFromCOLORREF(COLORREF c) { m_argb = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    // Drops the alpha without blending: half-transparent red and opaque red give the same
    // COLORREF.
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        // Each byte is widened to unsigned before its shift; as a promoted int, an alpha of 128 or
        // more would be shifted into the sign bit.
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }
    enum : ARGB
    {
        Black = 0xFF000000,
        White = 0xFFFFFFFF,
        Red = 0xFFFF0000,
        // Half-intensity green; the brightest green is Color(0, 255, 0).
        Green = 0xFF008000,
        Blue = 0xFF0000FF,
        // White with alpha 0, so the colour getters still return 255 and ToCOLORREF gives plain
        // white.
        Transparent = 0x00FFFFFF,
    };

private:
    ARGB m_argb = Black;
};

struct PointF
{
    REAL X = 0, Y = 0;
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
};
struct Point
{
    INT X = 0, Y = 0;
    Point() = default;
    Point(INT x, INT y) : X(x), Y(y) {}
};
struct SizeF
{
    REAL Width = 0, Height = 0;
};
// Holds a corner and a size, whereas CRect holds two corners: CRect(10, 10, 30, 20) corresponds to
// RectF(10, 10, 20, 10).
struct RectF
{
    REAL X = 0, Y = 0, Width = 0, Height = 0;
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
};
struct Rect
{
    INT X = 0, Y = 0, Width = 0, Height = 0;
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
};

// The virtual destructor lets a derived brush be deleted through a Brush pointer.
class Brush
{
public:
    virtual ~Brush() = default;
    Status GetLastStatus() const { return Ok; }
};

class SolidBrush : public Brush
{
public:
    explicit SolidBrush(const Color& color) : m_color(color) {}
    Status GetColor(Color* color) const
    {
        if (!color)
            return InvalidParameter;
        *color = m_color;
        return Ok;
    }
    // Graphics has no member that keeps a brush and is handed one with each fill, so a new colour
    // counts from the next fill on.
    Status SetColor(const Color& color)
    {
        m_color = color;
        return Ok;
    }

private:
    Color m_color;
};

// The width is measured in the pen's unit. That unit is fixed at construction, while the width can
// be changed later.
class Pen
{
public:
    Pen(const Color& color, REAL width = 1.0f, Unit unit = UnitWorld) : m_color(color), m_width(width), m_unit(unit) {}
    REAL GetWidth() const { return m_width; }
    Status SetWidth(REAL width)
    {
        m_width = width;
        return Ok;
    }
    Status GetColor(Color* color) const
    {
        if (!color)
            return InvalidParameter;
        *color = m_color;
        return Ok;
    }
    Unit GetUnit() const { return m_unit; }

private:
    Color m_color;
    REAL m_width;
    Unit m_unit;
};

/// Figures of lines and Bezier curves in world units.
class GraphicsPath
{
public:
    explicit GraphicsPath(FillMode fillMode = FillModeAlternate) : m_fillMode(fillMode) {}

    /// The arc of the ellipse in the box from startAngle over sweepAngle (degrees, clockwise
    /// from the positive x axis on the screen), joined to the open figure by a line.
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(const RectF& r, REAL startAngle, REAL sweepAngle) { return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle); }
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
    Status AddLines(const PointF* points, INT count);
    Status AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
    // In GDI+ the first curve takes four points and each further one three, as it starts where the
    // last ended: 7 points make two curves.
    Status AddBeziers(const PointF* points, INT count);
    Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
    Status AddEllipse(const RectF& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
    Status AddRectangle(const RectF& r);
    Status AddPolygon(const PointF* points, INT count);
    Status AddPie(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status StartFigure();
    Status CloseFigure();
    Status Reset();
    Status GetLastPoint(PointF* point) const;
    INT GetPointCount() const;
    FillMode GetFillMode() const { return m_fillMode; }
    Status SetFillMode(FillMode mode)
    {
        m_fillMode = mode;
        return Ok;
    }

    // One recorded step of the path. Three points are enough for a curve, since its start is the
    // point where the step before it ended.
    struct Op
    {
        enum Kind
        {
            Move,
            Line,
            Curve,
            Close,
        } kind;
        PointF p[3];
    };
    // Refers to the path's own list, so don't hold on to it or its iterators while adding to or
    // resetting the path.
    const std::vector<Op>& Ops() const { return m_ops; }

private:
    void LineOrMove(const PointF& p);
    FillMode m_fillMode;
    std::vector<Op> m_ops;
    // Starts false: a new path has no point yet that a line could be joined to.
    bool m_figureOpen = false;
};

class Image
{
public:
    virtual ~Image() = default;
    UINT GetWidth() const;
    UINT GetHeight() const;
    PixelFormat GetPixelFormat() const { return m_format; }
    // An image without pixels reports OutOfMemory, so check this after making one.
    Status GetLastStatus() const { return m_image ? Ok : OutOfMemory; }

protected:
    friend class Graphics;
    // Premultiplied means half-transparent red is stored as 0x80800000, while Color holds it as
    // 0x80FF0000. A stored pixel therefore can't be used as a Color without converting it.
    std::shared_ptr<gdi_detail::PixelImage> m_image; // pixels 0xAARRGGBB, alpha premultiplied
    PixelFormat m_format = PixelFormat32bppARGB;
};

/// A 32-bit image in memory, fully transparent when made.
class Bitmap : public Image
{
public:
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    Status GetPixel(INT x, INT y, Color* color) const;
    // As the pixels are premultiplied, a colour set with alpha 0 leaves no red, green or blue to
    // read back.
    Status SetPixel(INT x, INT y, const Color& color);
};

/// Draws on a device context's surface or on an image, in page units times the page scale.
/// Shapes are not anti-aliased, as the default smoothing mode asks.
class Graphics
{
public:
    explicit Graphics(HDC hdc);
    explicit Graphics(Image* image);
    ~Graphics();
    // Two copies would share one m_imageDC, so neither copying nor assignment is allowed.
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    /// Caller owns the result.
    static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }
    /// Caller owns the result.
    static Graphics* FromImage(Image* image) { return new Graphics(image); }

    Status SetPageUnit(Unit unit);
    Unit GetPageUnit() const { return m_unit; }
    // With UnitMillimeter and a scale of 0.1, a coordinate of 50 lies 5 mm from the origin.
    Status SetPageScale(REAL scale);
    REAL GetPageScale() const { return m_scale; }
    Status SetSmoothingMode(SmoothingMode mode);
    // Only reads the status; asking does not set it back to Ok.
    Status GetLastStatus() const { return m_status; }
    REAL GetDpiX() const;
    REAL GetDpiY() const;

    Status Clear(const Color& color);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status FillPolygon(const Brush* brush, const PointF* points, INT count);

    /// A device context drawing on the same pixels; give it back with ReleaseHDC before using
    /// the graphics object again.
    HDC GetHDC();
    void ReleaseHDC(HDC hdc);

private:
    Status Render(const GraphicsPath& path, const Brush* brush, const Pen* pen);
    double UnitScale() const;

    HDC m_hdc = nullptr;                            // drawing on a context
    // Shared with the Image, so the pixels stay alive as long as either object holds them.
    std::shared_ptr<gdi_detail::PixelImage> m_image; // drawing on an image
    HDC m_imageDC = nullptr;                        // handed out by GetHDC for an image
    Unit m_unit = UnitDisplay;
    REAL m_scale = 1.0f;
    bool m_smooth = false;
    Status m_status = Ok;
};

} // namespace Gdiplus

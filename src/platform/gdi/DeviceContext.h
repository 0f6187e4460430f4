// Private to src/platform/gdi: drawing objects, device-context state, the records every
// primitive is reduced to, and the renderers that put records on images and documents.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/gdi/RegionData.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace gdi_detail {

struct Record;
struct MetafileData;
struct PlayMapping;
class SharedClip;
class ImageQueue;

/// 32-bit pixels 0x00RRGGBB, row by row (the Cairo RGB24 layout). A monochrome bitmap holds
/// only black and white.
///
/// An image made in one colour, or filled whole with one, only keeps that colour: its pixels
/// are written the first time anything reads or changes them (Row, Data, Pixels). A large
/// surface painted only with its background is thus never written, nor its memory touched.
///
/// Records put on an image with Draw may wait in a queue and be drawn in batches on worker
/// threads; every road into the pixels (Row, Data, Pixels, Uniform, copies) first draws all of
/// them, so whatever reads or changes the pixels sees every record drawn before, in order.
struct PixelImage
{
    int width = 0;
    int height = 0;
    bool mono = false;

    PixelImage() = default;
    PixelImage(int w, int h, std::uint32_t fill = 0xFFFFFF, bool monochrome = false)
        : width(std::max(0, w)), height(std::max(0, h)), mono(monochrome), m_uniform(fill)
    {
    }
    PixelImage(const PixelImage& other);
    PixelImage(PixelImage&& other) noexcept;
    PixelImage& operator=(const PixelImage& other);
    PixelImage& operator=(PixelImage&& other) noexcept;
    ~PixelImage();

    size_t Count() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    std::uint32_t* Row(int y) { return Data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    const std::uint32_t* Row(int y) const { return Data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    std::uint32_t* Data()
    {
        Materialize();
        return m_pixels.data();
    }
    const std::uint32_t* Data() const
    {
        Materialize();
        return m_pixels.data();
    }
    /// The pixels, written out; Count() of them.
    std::vector<std::uint32_t>& Pixels()
    {
        Materialize();
        return m_pixels;
    }
    const std::vector<std::uint32_t>& Pixels() const
    {
        Materialize();
        return m_pixels;
    }
    /// The one colour of every pixel when the image only keeps that (nothing has written its
    /// pixels since it was made or filled whole); reading it writes nothing.
    const std::optional<std::uint32_t>& Uniform() const
    {
        if (m_queued)
            Settle();
        return m_uniform;
    }
    /// Every pixel set to colour, without writing them yet. Records still waiting to be drawn
    /// are dropped: the colour covers them.
    void FillWhole(std::uint32_t colour)
    {
        if (m_queued)
            Drop();
        m_uniform = colour;
    }
    /// Puts a record on the image, exactly as RenderOnImage does: at once, or queued and drawn
    /// before anything next reads or changes the pixels.
    void Draw(Record&& record, const RECT* bounds = nullptr);
    /// Puts the records of a played metafile on the image as one queued entry, each moved by
    /// mapping and clipped by clip, coming out as Draw of each of them in order makes it. False,
    /// with nothing done, where they must go through Draw one by one: the image draws at once,
    /// or the metafile holds records other than shapes or records with clips of their own, or
    /// its records may cover the whole image.
    bool DrawPlayed(const std::shared_ptr<const MetafileData>& data, const PlayMapping& mapping, const SharedClip& clip);

private:
    friend class ImageQueue;

    void Materialize() const
    {
        if (m_queued)
            Settle();
        WriteOut();
    }
    void WriteOut() const
    {
        if (!m_uniform)
            return;
        if (m_pixels.size() == Count())
            std::fill(m_pixels.begin(), m_pixels.end(), *m_uniform);
        else
            m_pixels.assign(Count(), *m_uniform);
        m_uniform.reset();
    }
    /// Draws every queued record.
    void Settle() const;
    /// Forgets every queued record.
    void Drop() const;
    // Written out on first use, hence changeable through a read-only image.
    mutable std::vector<std::uint32_t> m_pixels;
    mutable std::optional<std::uint32_t> m_uniform;
    struct QueueDeleter
    {
        void operator()(ImageQueue* queue) const;
    };
    // Records waiting to be drawn, made on the first record queued.
    mutable std::unique_ptr<ImageQueue, QueueDeleter> m_queue;
    mutable bool m_queued = false; // records wait or are being drawn
};

inline std::uint32_t PixelOf(COLORREF c)
{
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF ColorOf(std::uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// --- Drawing objects --------------------------------------------------------------------
enum class ObjectKind
{
    Pen,
    Brush,
    Font,
    Bitmap,
    Region,
    Palette,
};

struct GdiObj
{
    ObjectKind kind = ObjectKind::Pen;
    bool stock = false;
    // Pen
    int penStyle = PS_SOLID; // whole style word
    int penWidth = 0;
    // Pen and brush
    UINT brushStyle = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    // Font
    LOGFONT font;
    // Bitmap
    std::shared_ptr<PixelImage> image;
    // Region
    RegionData region;
    // Palette
    std::vector<PALETTEENTRY> entries;
};

std::shared_ptr<GdiObj> LookupObject(HGDIOBJ handle);
/// The object of a handle, not held: for reading at once, it lives until it is deleted. Found
/// through the objects the thread used last, without the table's lock; null for an unknown handle.
const GdiObj* PeekObject(HGDIOBJ handle);
HGDIOBJ RegisterObject(std::shared_ptr<GdiObj> object);
/// Removes a non-stock object from the table; FALSE for a stock object or an unknown handle.
bool UnregisterObject(HGDIOBJ handle);

// --- Records -------------------------------------------------------------------------------
/// A path in device units.
struct PathOp
{
    enum Kind : std::uint8_t
    {
        Move,
        Line,
        Curve, // x[0..2], y[0..2]: two controls and the end
        Close,
    };
    Kind kind = Move;
    double x[3] = {0, 0, 0};
    double y[3] = {0, 0, 0};
};
using DevicePath = std::vector<PathOp>;

/// Where ink lands: a solid colour, or a hatch (the colour on the hatch lines; elsewhere the
/// background colour when opaque, nothing when transparent).
struct Paint
{
    COLORREF color = 0;
    bool hatched = false;
    int hatch = 0;
    bool opaque = false;
    COLORREF background = 0xFFFFFF;
};

struct StrokeStyle
{
    double width = 1.0;
    int dash = PS_SOLID;   // PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT
    int cap = PS_ENDCAP_ROUND;
    int join = PS_JOIN_ROUND;
    bool gapsOpaque = false; // styled lines fill their gaps with the background colour
    COLORREF gapColor = 0xFFFFFF;
};

struct ShapeRecord // PlayMapping::MoveShape copies each member
{
    DevicePath path;
    bool fill = false;
    int fillMode = ALTERNATE;
    Paint fillPaint;
    bool stroke = false;
    StrokeStyle style;
    Paint strokePaint;
    int rop2 = R2_COPYPEN;
};

struct TextRecord
{
    LOGFONT font;          // lfHeight in device pixels
    std::string text;
    double x = 0, y = 0;   // baseline origin, device units
    COLORREF color = 0;
    bool opaque = false;
    COLORREF background = 0xFFFFFF;
    int rop2 = R2_COPYPEN;
};

struct ImageRecord
{
    RECT dest;            // device units
    PixelImage image;     // already converted to the destination's colours
    DWORD rop = SRCCOPY;
    std::uint32_t pattern = 0; // the brush colour for operations that use the pattern
};

/// The clip rectangles of a record (device units), shared by the records of one clip state and
/// never changed once made; none when the record is not clipped.
class SharedClip
{
public:
    SharedClip() = default;
    SharedClip(std::nullopt_t) {}
    explicit SharedClip(std::vector<RECT> rects) : m_rects(std::make_shared<const Rects>(std::move(rects))) {}
    explicit operator bool() const { return m_rects != nullptr; }
    const std::vector<RECT>& operator*() const { return m_rects->rects; }
    const std::vector<RECT>* operator->() const { return &m_rects->rects; }
    /// Whether both are the same clip (not only equal rectangles).
    bool Same(const SharedClip& other) const { return m_rects == other.m_rects; }

private:
    // On a cache line of their own, away from the count of holders: the drawing thread takes
    // and lets go of a clip for every record while worker threads read its rectangles.
    struct alignas(64) Rects
    {
        explicit Rects(std::vector<RECT> r) : rects(std::move(r)) {}
        std::vector<RECT> rects;
    };
    std::shared_ptr<const Rects> m_rects;
};

struct Record
{
    std::variant<ShapeRecord, TextRecord, ImageRecord> item;
    SharedClip clip;
};

// On cache lines of its own, away from the count of holders: a play takes and lets go of the
// metafile while worker threads read its records.
struct alignas(64) MetafileData
{
    RECT bounds{0, 0, -1, -1}; // device pixels, inclusive; empty while nothing was drawn
    RECT frame;                // 0.01 mm
    int dpiX = 96, dpiY = 96;
    SIZE device{1024, 768};
    std::vector<Record> records;
    /// Set, once the records are complete (RegisterMetafile), when every record is a shape
    /// without a clip of its own: a shape from the least to the greatest point of their paths,
    /// stroked with the widest of their pens when any is stroked. Moved by a play, its bounds
    /// hold those of every record so moved.
    std::optional<ShapeRecord> hull;
};

/// Where a play puts a metafile's records: the recorded bounds' top left corner (left, top)
/// goes to the device point (x1, y1), and a recorded pixel becomes sx by sy device pixels.
struct PlayMapping
{
    double x1 = 0, y1 = 0, sx = 1, sy = 1;
    LONG left = 0, top = 0;
    /// Moves and scales what a recorded record draws onto the device (its clip is left alone).
    /// Every road that plays a record moves it here, so all of them draw the same pixels.
    void Move(Record& record) const;
    /// Move of a shape record's shape, written into moved (which may be recorded itself) with
    /// the memory of its path; answers the moved shape's RecordBounds, taken in the same pass.
    RECT MoveShape(const ShapeRecord& recorded, ShapeRecord& moved) const;
    /// A recorded rectangle (an image's place, a clip) moved onto the device.
    RECT MoveRect(const RECT& r) const;
};

std::shared_ptr<MetafileData> LookupMetafile(HENHMETAFILE handle);
HENHMETAFILE RegisterMetafile(std::shared_ptr<MetafileData> data);
/// Our metafile file format.
std::vector<std::uint8_t> WriteMetafileBytes(const MetafileData& data);
std::shared_ptr<MetafileData> ReadMetafileBytes(const std::vector<std::uint8_t>& bytes);

// --- Fonts -----------------------------------------------------------------------------------
struct FontMetrics
{
    double ascent = 0, descent = 0, height = 0, averageWidth = 0, maxWidth = 0;
};
/// Metrics of a font whose lfHeight is in device pixels.
FontMetrics MeasureFont(const LOGFONT& font);
/// Advance width and ink height of a text in device pixels.
double MeasureTextWidth(const LOGFONT& font, const std::string& text);
/// The same measure taken by Cairo on the whole text (the road MeasureTextWidth keeps for text
/// its glyph tables cannot take).
double MeasureTextWidthByCairo(const LOGFONT& font, const std::string& text);
/// The installed face for a face name, or the fixed fallback face.
std::string ResolvedFaceName(const std::string& face);
/// Sets the font on a Cairo context (face resolved, size from lfHeight, escapement rotation
/// applied by the caller).
void SetCairoFont(cairo_t* cr, const LOGFONT& font);
/// Glyphs on masks: neither anti-aliased nor hinted, advancing by their exact widths.
void SetMaskFontOptions(cairo_t* cr);
/// Text as Cairo takes it: UTF-8, with bytes that do not form UTF-8 taken as Latin-1.
std::string AsUtf8(const std::string& text);

// --- Device context state --------------------------------------------------------------------
struct DCState
{
    HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr, bitmap = nullptr, palette = nullptr;
    int rop2 = R2_COPYPEN;
    int bkMode = OPAQUE;
    COLORREF bkColor = 0xFFFFFF;
    COLORREF textColor = 0;
    UINT textAlign = TA_LEFT | TA_TOP;
    int fillMode = ALTERNATE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    int mapMode = MM_TEXT;
    POINT windowOrg{0, 0}, viewportOrg{0, 0};
    SIZE windowExt{1, 1}, viewportExt{1, 1};
    double curX = 0, curY = 0; // current position, logical
    std::optional<RegionData> clip; // device units
};

class DeviceContext
{
public:
    enum class Target
    {
        Image,
        Document,
        Metafile,
    };

    DeviceContext() = default;
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    Target target = Target::Image;
    std::shared_ptr<PixelImage> image;     // Image target
    cairo_surface_t* document = nullptr;   // Document target, owned
    cairo_t* documentCairo = nullptr;      // owned
    std::shared_ptr<MetafileData> metafile; // Metafile target
    std::string metafileName;
    HWND window = nullptr;                 // a window's context
    bool memory = false;                   // a memory context (bitmaps selected into it)
    std::shared_ptr<PixelImage> stockMono; // the memory context's first bitmap
    int dpiX = 96, dpiY = 96;
    int technology = DT_RASDISPLAY;
    int widthPx = 0, heightPx = 0;         // document and metafile sizes

    DCState st;
    std::vector<DCState> saved;
    // Path bracket
    bool pathOpen = false;
    bool hasPath = false;
    DevicePath path;

    // Objects of the state
    std::shared_ptr<GdiObj> Pen() const;
    std::shared_ptr<GdiObj> Brush() const;
    std::shared_ptr<GdiObj> Font() const;

    // Mapping
    double ScaleX() const;
    double ScaleY() const;
    void ToDevice(double lx, double ly, double& dx, double& dy) const;
    void ToLogical(double dx, double dy, double& lx, double& ly) const;
    void ResetExtentsForMode();

    int Width() const;
    int Height() const;

    // Ink
    bool PenVisible() const;
    bool BrushVisible() const;
    Paint PenPaint() const;
    Paint BrushPaint(const GdiObj& brush) const;
    StrokeStyle PenStyle() const;
    /// Draws (or adds to the open path) a figure given in device units.
    void Shape(DevicePath p, bool fill, bool stroke, bool insideFrame = false);
    /// Draws a record on the target; bounds, when given, are its RecordBounds.
    void Emit(Record record, const RECT* bounds = nullptr);
    /// The clip of the state, shared with the records emitted under it; the same until the
    /// clip of the state changes.
    const SharedClip& ClipRects() const;

private:
    mutable SharedClip m_clipRects; // of m_clipOf
    mutable RegionData m_clipOf;
};

/// The context of a handle; null for an unknown handle.
DeviceContext* LookupDC(HDC hdc);
HDC RegisterDC(std::unique_ptr<DeviceContext> dc);
void UnregisterDC(HDC hdc);

// --- Renderers ----------------------------------------------------------------------------------
/// Cairo's conversion of a double to 24.8 fixed point (round to nearest even, low 32 bits).
inline std::int32_t FixedFromDouble(double d)
{
    const double shifted = d + 1.5 * 17592186044416.0; // 1.5 * 2^44
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted) & 0xFFFFFFFFu));
}
/// Puts a record on an image, exactly (no anti-aliasing, raster operations on the pixels).
void RenderOnImage(PixelImage& image, const Record& record);
/// A run of pixels [x1, x2) on row y of a box.
struct GlyphSpan
{
    int y, x1, x2;
};
/// The pixels the glyphs of a text cover in box (image pixels), as runs relative to the box in
/// row order; false for text it leaves to Cairo (see GlyphRunMask).
bool GlyphRunSpans(const TextRecord& text, const RECT& box, std::vector<GlyphSpan>& spans);
/// The pixels the glyphs of a text cover in box (image pixels), row by row, 255 where covered:
/// the pixels Cairo's fill of the whole text path without anti-aliasing covers. False (mask left
/// undefined) for text it leaves to Cairo: rotated, not well-formed UTF-8, drawn only of
/// axis-aligned lines, or reaching past the sides of the box.
bool GlyphRunMask(const TextRecord& text, const RECT& box, std::vector<std::uint8_t>& mask);
/// The same pixels filled by Cairo from the whole path of the text (no clip).
void CairoTextMask(const TextRecord& text, const RECT& box, std::vector<std::uint8_t>& mask);
/// The box of the image a record may touch (its ink, grown by a pixel, cut by the image and
/// the clip); false when it touches nothing.
bool ImageInkBox(const PixelImage& image, const Record& record, RECT& box);
/// The same for a record whose bounds (RecordBounds) are known, drawn under clip.
bool ImageInkBox(const PixelImage& image, const RECT& bounds, const SharedClip& clip, RECT& box);
/// The same for a clip whose ClipBox is known; null for a record without a clip.
bool ImageInkBox(const PixelImage& image, const RECT& bounds, const RECT* clipBox, RECT& box);
/// The smallest rectangle holding the rectangles of a set clip (empty ones do not count);
/// empty (all zero) when none holds a pixel.
RECT ClipBox(const SharedClip& clip);
/// RenderOnImage restricted to the pixels of box, a part of the record's ink box: the pixels
/// inside it come out as RenderOnImage makes them, those outside are left alone.
void RenderOnImageIn(PixelImage& image, const Record& record, const RECT& box);
/// Whether the record is a plain fill of the whole image in one colour (a background), which
/// leaves nothing of what was drawn before.
bool FillsWholeImage(const PixelImage& image, const Record& record);

/// Worker threads drawing queued records (0: every record is drawn at once, on the caller's
/// thread). By default one less than the processors the process may run on, at most 8;
/// LITHOSCAPE_RASTER_THREADS sets it. Waits for the workers to finish what they draw.
void SetRasterThreads(int count);
int RasterThreads();
/// Records an image queues before a batch goes to the workers (at least 1), a played metafile
/// waiting as one entry counting once; by default 4096, LITHOSCAPE_RASTER_BATCH sets it.
void SetRasterBatch(size_t records);
size_t RasterBatch();
/// How many times the pixels of images were wanted while records were queued or being drawn on
/// them (the drawing code then waits for those); for measuring.
size_t RasterSettles();
/// Puts a record on a Cairo context (documents); raster operations reduce to plain painting.
void RenderOnCairo(cairo_t* cr, const Record& record);
/// The ternary raster operation of BitBlt on three pixels (pattern, source, destination).
std::uint32_t ApplyRop3(std::uint32_t pattern, std::uint32_t source, std::uint32_t dest, DWORD rop);
/// Black or white by brightness, as a monochrome surface keeps a colour.
std::uint32_t MonoOf(std::uint32_t pixel);
/// The colour a paint puts at a device pixel; false where it leaves the pixel alone.
bool PaintPixel(const Paint& paint, int x, int y, std::uint32_t& out);
/// Device-unit bounds of the ink of a record (inclusive), empty when it draws nothing.
RECT RecordBounds(const Record& record);
/// RecordBounds of a text record with a text, given its font's measures and the text's width.
RECT TextRecordBounds(const TextRecord& text, const FontMetrics& metrics, double width);
/// The cosine and sine of the device angle a font's escapement turns its texts by. Most texts
/// are not turned: an angle of 0 answers 1 and the angle itself, as std::cos and std::sin do,
/// without working them out.
void TextTurn(const LOGFONT& font, double& cosine, double& sine);
/// Grows the box x1, y1 - x2, y2 to take in the points of one path operation (the controls of
/// a curve too; none for a close).
inline void TakeInOp(const PathOp& op, double& x1, double& y1, double& x2, double& y2)
{
    const int n = op.kind == PathOp::Curve ? 3 : op.kind == PathOp::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
        x1 = std::min(x1, op.x[i]);
        y1 = std::min(y1, op.y[i]);
        x2 = std::max(x2, op.x[i]);
        y2 = std::max(y2, op.y[i]);
    }
}
/// Grows the box x1, y1 - x2, y2 to take in every point of a path (the controls of curves too).
void TakeInPath(const DevicePath& path, double& x1, double& y1, double& x2, double& y2);
/// RecordBounds of a shape whose path's points reach from (x1, y1) to (x2, y2) (TakeInPath
/// from x1 = y1 = 1e300, x2 = y2 = -1e300).
RECT ShapeRecordBounds(const ShapeRecord& shape, double x1, double y1, double x2, double y2);

/// Appends an elliptic arc in device units from angle a1 over sweep (radians, positive =
/// clockwise on the screen) as Bezier curves; with lineTo the arc is joined to the path by
/// a line, otherwise it starts a new figure.
void AppendArc(DevicePath& path, double cx, double cy, double rx, double ry, double a1, double sweep, bool lineTo);
/// Replaces curves by lines.
DevicePath Flatten(const DevicePath& path);
/// The closed polygons of a path (flattened; open figures are closed).
std::vector<std::vector<std::pair<double, double>>> PathPolygons(const DevicePath& path);

} // namespace gdi_detail

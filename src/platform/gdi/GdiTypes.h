// Geometry classes, colours, handles and constants of the drawing interface.
#pragma once

#include "platform/win/WinTypes.h"

#include <algorithm>

typedef SIZE* LPSIZE;
typedef INT* LPINT;

// --- Handles -------------------------------------------------------------------
typedef struct HDC__* HDC;
// Any of the typed handles below converts to this by itself, but the way back needs a cast, for
// example when a previously selected object is returned.
typedef void* HGDIOBJ;
// Each handle points to its own struct type that is never defined here, so the compiler refuses a
// pen where a brush is wanted.
typedef struct HPEN__* HPEN;
typedef struct HBRUSH__* HBRUSH;
typedef struct HFONT__* HFONT;
typedef struct HBITMAP__* HBITMAP;
typedef struct HRGN__* HRGN;
typedef struct HPALETTE__* HPALETTE;
typedef struct HENHMETAFILE__* HENHMETAFILE;

// --- Colours -------------------------------------------------------------------
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    // Red is the lowest byte: RGB(255, 128, 0) is 0x000080FF. The top byte stays 0.
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// RGB never sets the top byte, so this differs from every colour it can make, white (0x00FFFFFF)
// included. Compare before taking channels apart, as each would read 255.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// --- Geometry classes -----------------------------------------------------------
class CSize : public SIZE
{
public:
    constexpr CSize() : SIZE{0, 0} {}
    constexpr CSize(int x, int y) : SIZE{x, y} {}
    // Implicit, so a plain SIZE can be passed wherever a CSize is wanted.
    constexpr CSize(SIZE s) : SIZE(s) {}
    bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const SIZE& o) const { return !(*this == o); }
    CSize operator+(SIZE o) const { return CSize(cx + o.cx, cy + o.cy); }
    CSize operator-(SIZE o) const { return CSize(cx - o.cx, cy - o.cy); }
};

class CPoint : public POINT
{
public:
    constexpr CPoint() : POINT{0, 0} {}
    constexpr CPoint(int x0, int y0) : POINT{x0, y0} {}
    constexpr CPoint(POINT p) : POINT(p) {}
    // Explicit, so that a size becomes a position only where the code asks for it.
    explicit constexpr CPoint(SIZE s) : POINT{s.cx, s.cy} {}
    void Offset(int dx, int dy) { x += dx; y += dy; }
    void Offset(POINT p) { Offset(p.x, p.y); }
    // One symmetric comparison (C++20 derives !=): a member taking POINT would make
    // CPoint == CPoint ambiguous with its own reversed form.
    friend bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
    CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
    CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
    // The difference of two points is a size, not a point: (30, 20) - (10, 5) gives the size (20,
    // 15). Subtract a SIZE, or use -=, to keep a point.
    CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
    CPoint operator-() const { return CPoint(-x, -y); }
    CPoint& operator+=(SIZE s) { x += s.cx; y += s.cy; return *this; }
    CPoint& operator-=(SIZE s) { x -= s.cx; y -= s.cy; return *this; }
    CPoint& operator+=(POINT p) { x += p.x; y += p.y; return *this; }
    CPoint& operator-=(POINT p) { x -= p.x; y -= p.y; return *this; }
};

/// A rectangle whose right and bottom edges lie just outside it, as Windows counts them.
class CRect : public RECT
{
public:
    constexpr CRect() : RECT{0, 0, 0, 0} {}
    // The edges are stored as given, even reversed; call NormalizeRect when the corners may come
    // in any order.
    constexpr CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    constexpr CRect(const RECT& r) : RECT(r) {}
    // The size is added to the corner: the point (10, 20) with the size (30, 40) gives the edges
    // 10, 20, 40, 60.
    CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    // No +1 is needed, as the right edge lies outside: from 10 to 13 covers the columns 10, 11 and
    // 12. Negative while the edges are reversed.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division rounds towards zero, so edges 0 and 5 give 2, while -3 and 0 give -1: the
    // rounding changes direction for negative sums.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Reversed edges count as empty too, so a rectangle dragged from right to left is empty until
    // it is normalized.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Stricter than IsRectEmpty: (5, 5, 5, 5) is empty but not null.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Left and top belong to the rectangle, right and bottom do not, so a point on the edge shared
    // by two neighbours is in just one of them.
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    // Moves each side outwards, so the width grows by twice dx: (10, 10, 20, 20) inflated by 2 and
    // 3 becomes (8, 7, 22, 23). Negative values shrink it and can make the edges cross: -6 on that
    // rectangle gives left 16 and right 14, which counts as empty.
    void InflateRect(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    /// Swaps edges so that left <= right and top <= bottom.
    void NormalizeRect()
    {
        // Each axis is handled by itself: (30, 5, 10, 20) becomes (10, 5, 30, 20).
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    /// The common part; empty (all zero) when there is none. FALSE when empty.
    BOOL IntersectRect(const RECT& a, const RECT& b)
    {
        // Takes the larger of the near edges and the smaller of the far ones: (0, 0, 10, 10) and
        // (5, 5, 20, 20) give (5, 5, 10, 10). The result is built apart from this object, so a or
        // b may be this very rectangle.
        CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
        // Rectangles that only touch have no common part: right edge 10 against left edge 10
        // leaves a width of 0.
        if (r.IsRectEmpty()) {
            // Without this, callers would see the crossed edges of two rectangles that lie apart.
            SetRectEmpty();
            return FALSE;
        }
        *this = r;
        return TRUE;
    }
    /// The smallest rectangle holding both (an empty one does not count).
    BOOL UnionRect(const RECT& a, const RECT& b)
    {
        // Copies, so that the tests below still see the inputs when a or b is this very rectangle.
        const CRect ra(a), rb(b);
        // Skipping an empty input keeps its position out of the result: (0, 0, 0, 0) with (5, 5,
        // 10, 10) gives (5, 5, 10, 10), not (0, 0, 10, 10). When both are empty, b's edges are
        // taken over as they are, not zeroed.
        if (ra.IsRectEmpty()) {
            *this = rb;
        } else if (rb.IsRectEmpty()) {
            *this = ra;
        } else {
            *this = CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                          std::max(a.bottom, b.bottom));
        }
        return !IsRectEmpty();
    }
    // Compares edges, not areas: two empty rectangles at different places are unequal.
    bool operator==(const RECT& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const RECT& o) const { return !(*this == o); }
    // Gives a pointer to this object itself, so a function taking LPRECT writes straight into it.
    // The pointer must not outlive the rectangle.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// A null rectangle contains no point, so the result is FALSE.
inline BOOL PtInRect(const RECT* r, POINT p) { return r && CRect(*r).PtInRect(p); }
inline BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b)
{
    // Worked out in a local first, so dst may be the same rectangle as a or b. All three pointers
    // must be valid; dst is written even without an overlap, and is then all zero.
    CRect r;
    BOOL ok = r.IntersectRect(*a, *b);
    *dst = r;
    return ok;
}

// --- Device capabilities (GetDeviceCaps) -----------------------------------------
inline constexpr int TECHNOLOGY = 2;
// HORZSIZE and VERTSIZE are in millimetres, HORZRES and VERTRES in pixels.
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
// Pixels per logical inch, the base for turning point sizes into pixels: 12 points at 96 are 12 *
// 96 / 72 = 16 pixels.
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
// For printers, the whole sheet in device units, including margins that can't be printed on;
// HORZRES covers the printable part only.
inline constexpr int PHYSICALWIDTH = 110;
inline constexpr int PHYSICALHEIGHT = 111;
// TECHNOLOGY values.
inline constexpr int DT_PLOTTER = 0;
// These share the DT_ prefix with the text-drawing flags further down but are unrelated:
// DT_RASPRINTER and DT_RIGHT are both 2.
inline constexpr int DT_RASDISPLAY = 1;
inline constexpr int DT_RASPRINTER = 2;
inline constexpr int DT_METAFILE = 5;
// RASTERCAPS bits.
inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_STRETCHBLT = 0x0800;

// --- Pens ------------------------------------------------------------------------
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;
inline constexpr int PS_INSIDEFRAME = 6;
// A pen style packs four fields, each with its own mask: PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_DASH
// is 0x00010201, from which this mask takes 1, PS_DASH. Solid, round cap, round join and cosmetic
// are all 0, so mask the field and compare; testing a single bit can't find them.
inline constexpr int PS_STYLE_MASK = 0x0000000F;
inline constexpr int PS_ENDCAP_ROUND = 0x00000000;
inline constexpr int PS_ENDCAP_SQUARE = 0x00000100;
inline constexpr int PS_ENDCAP_FLAT = 0x00000200;
inline constexpr int PS_ENDCAP_MASK = 0x00000F00;
inline constexpr int PS_JOIN_ROUND = 0x00000000;
inline constexpr int PS_JOIN_BEVEL = 0x00001000;
inline constexpr int PS_JOIN_MITER = 0x00002000;
inline constexpr int PS_JOIN_MASK = 0x0000F000;
inline constexpr int PS_COSMETIC = 0x00000000;
inline constexpr int PS_GEOMETRIC = 0x00010000;
inline constexpr int PS_TYPE_MASK = 0x000F0000;

// --- Brushes -----------------------------------------------------------------------
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;
inline constexpr UINT BS_HATCHED = 2;
inline constexpr int HS_HORIZONTAL = 0;
inline constexpr int HS_VERTICAL = 1;
inline constexpr int HS_FDIAGONAL = 2;
inline constexpr int HS_BDIAGONAL = 3;
inline constexpr int HS_CROSS = 4;
inline constexpr int HS_DIAGCROSS = 5;

struct LOGPEN
{
    UINT lopnStyle = PS_SOLID;
    // Only x gives the width; y is not used.
    POINT lopnWidth;
    COLORREF lopnColor = 0;
};
struct LOGBRUSH
{
    UINT lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
    // Holds one of the HS_ values when the style is BS_HATCHED; it has no meaning for a solid or
    // hollow brush.
    ULONG_PTR lbHatch = 0;
};

// --- Stock objects -------------------------------------------------------------------
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int DEFAULT_PALETTE = 15;
inline constexpr int SYSTEM_FIXED_FONT = 16;
inline constexpr int DEFAULT_GUI_FONT = 17;

// --- Raster operations ------------------------------------------------------------------
inline constexpr int R2_BLACK = 1;
// Each code less one is a truth table of pen bit and screen bit. R2_COPYPEN gives 12, binary 1100:
// the result is 1 just where the pen bit is. R2_XORPEN gives 6, binary 0110, so drawing the same
// thing twice restores the screen.
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_MASKNOTPEN = 3;
inline constexpr int R2_NOTCOPYPEN = 4;
inline constexpr int R2_MASKPENNOT = 5;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTMASKPEN = 8;
inline constexpr int R2_MASKPEN = 9;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_MERGENOTPEN = 12;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPENNOT = 14;
inline constexpr int R2_MERGEPEN = 15;
inline constexpr int R2_WHITE = 16;

// Bits 16 to 23 hold the truth table over pattern (0xF0), source (0xCC) and destination (0xAA).
// SRCINVERT has 0x66 there, which is 0xCC xor 0xAA; SRCAND has 0x88, which is 0xCC and 0xAA.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
/// A four-operand code for MaskBlt: fore where the mask bit is 1, back where it is 0.
inline constexpr DWORD MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000) | fore; }

// --- Background, fill, arcs, alignment ---------------------------------------------------
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr int ALTERNATE = 1;
inline constexpr int WINDING = 2;
inline constexpr int AD_COUNTERCLOCKWISE = 1;
inline constexpr int AD_CLOCKWISE = 2;
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
// Contains the TA_RIGHT bit, so centred text also passes a test for TA_RIGHT alone. Mask with
// TA_CENTER and compare the result.
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
// Contains the TA_BOTTOM bit (24 is 16 + 8), so mask with TA_BASELINE and compare here too.
inline constexpr UINT TA_BASELINE = 24;
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
// Vertical centring, like DT_BOTTOM, takes effect only together with DT_SINGLELINE.
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
// Measures the text and adjusts the rectangle instead of drawing.
inline constexpr UINT DT_CALCRECT = 0x0400;
// Without this an ampersand is taken as a mark to underline the next character.
inline constexpr UINT DT_NOPREFIX = 0x0800;

// --- Regions -----------------------------------------------------------------------------
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;
inline constexpr int ERROR = 0;
// An empty region is a valid result and not zero; only ERROR is 0, so testing for truth finds
// failures, not emptiness.
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

// --- Paths ---------------------------------------------------------------------------------
inline constexpr BYTE PT_CLOSEFIGURE = 0x01;
inline constexpr BYTE PT_LINETO = 0x02;
inline constexpr BYTE PT_BEZIERTO = 0x04;
inline constexpr BYTE PT_MOVETO = 0x06;

// --- Mapping modes ---------------------------------------------------------------------------
inline constexpr int MM_TEXT = 1;
// From here to MM_TWIPS the units are physical and y grows upwards, so positions below the origin
// are negative; in MM_TEXT a unit is a pixel and y grows downwards.
inline constexpr int MM_LOMETRIC = 2;
inline constexpr int MM_HIMETRIC = 3;
inline constexpr int MM_LOENGLISH = 4;
inline constexpr int MM_HIENGLISH = 5;
inline constexpr int MM_TWIPS = 6;
inline constexpr int MM_ISOTROPIC = 7;
inline constexpr int MM_ANISOTROPIC = 8;

// --- Fonts ------------------------------------------------------------------------------------
inline constexpr int LF_FACESIZE = 32;
inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
// The family fills the high four bits and the pitch the low ones, so both fit into
// lfPitchAndFamily: FF_SWISS | VARIABLE_PITCH is 0x22.
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;

struct LOGFONT
{
    // A negative height asks for the character height, a positive one for the whole cell including
    // internal leading, and 0 for a default size. 12 points at 96 pixels per inch is -16.
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    // In tenths of a degree, counter-clockwise: 900 makes the text run upwards.
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = FW_NORMAL;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = DEFAULT_CHARSET;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    // The closing zero counts, which leaves 31 characters for the name.
    char lfFaceName[LF_FACESIZE] = {};
};
typedef LOGFONT* LPLOGFONT;

struct TEXTMETRIC
{
    // Ascent plus descent. Internal leading is already inside it, external leading is not, so
    // lines are spaced by tmHeight + tmExternalLeading.
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    BYTE tmItalic = 0;
    BYTE tmPitchAndFamily = 0;
};
typedef TEXTMETRIC* LPTEXTMETRIC;

// --- Palettes ------------------------------------------------------------------------------------
struct PALETTEENTRY
{
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};
/// A logical palette record: palNumEntries entries follow the header (palPalEntry is the first).
struct LOGPALETTE
{
    WORD palVersion = 0x300;
    WORD palNumEntries = 0;
    // Declared with one entry but used as the start of a longer array, so the record must be
    // allocated to fit: 256 entries need sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY) = 8 +
    // 1020 = 1028 bytes.
    PALETTEENTRY palPalEntry[1];
};
typedef LOGPALETTE* LPLOGPALETTE;

// --- Bitmaps -------------------------------------------------------------------------------------
struct BITMAP
{
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    // Bytes from one row to the next, padding included: 5 pixels of 24 bits fill 15 bytes but take
    // 16. Step through rows with this, not with the width.
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 0;
    LPVOID bmBits = nullptr;
};

// --- Enhanced metafiles ----------------------------------------------------------------------------
/// What a metafile's header tells: bounds in device pixels (inclusive), frame in 0.01 mm,
/// the number of records and of bytes.
struct ENHMETAHEADER
{
    DWORD iType = 1;
    DWORD nSize = 0;
    // Both ends belong to the bounds, unlike a CRect: 0 to 99 is 100 pixels wide, so add 1 to
    // right and bottom when converting.
    RECT rclBounds;
    RECT rclFrame;
    DWORD dSignature = 0x464D4520; // " EMF"
    DWORD nVersion = 0x10000;
    DWORD nBytes = 0;
    DWORD nRecords = 0;
    // The reference device's size in pixels and, below, in millimetres; together they turn pixels
    // into frame units. With 1920 pixels on 480 mm, 96 pixels are 96 * 100 * 480 / 1920 = 2400, or
    // 24 mm.
    SIZE szlDevice;
    SIZE szlMillimeters;
};

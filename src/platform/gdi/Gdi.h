// Device contexts and drawing objects, painting on Cairo surfaces.
//
// A device context (HDC, wrapped by CDC) paints on one of: an image of 32-bit pixels (a window's
// surface, a bitmap selected into a memory context, a free-standing image for hosts and
// tests), a PDF, SVG or PostScript document, or an enhanced metafile being recorded. On
// images every primitive is rasterised without anti-aliasing and combined with the pixels by
// the raster operation, so exclusive-or and inversion are exact. Coordinates that fall off the
// surface are clipped; empty shapes draw nothing.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"

#include <memory>
#include <vector>

class CWnd;
class CDC;

namespace gdi_detail {
class DeviceContext;
}

// --- Drawing objects --------------------------------------------------------------------

/// A drawing object handle holder. Deletes its object when destroyed (stock objects are
/// never deleted).
class CGdiObject
{
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ handle);
    HGDIOBJ Detach();
    /// Deletes the object; FALSE when there was none.
    BOOL DeleteObject();
    BOOL CreateStockObject(int index);
    /// A wrapper of an existing handle, owned by a process-wide table (never deleted).
    static CGdiObject* FromHandle(HGDIOBJ handle);
};

class CPen : public CGdiObject
{
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    CPen(int style, int width, const LOGBRUSH* brush) { CreatePen(style, width, brush); }
    BOOL CreatePen(int style, int width, COLORREF color);
    /// A geometric pen whose ink comes from a brush (solid or hatched).
    BOOL CreatePen(int style, int width, const LOGBRUSH* brush, int styleCount = 0, const DWORD* styles = nullptr);
    BOOL CreatePenIndirect(const LOGPEN* pen);
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN handle) { return static_cast<CPen*>(CGdiObject::FromHandle(handle)); }
};

class CBrush : public CGdiObject
{
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    CBrush(int hatch, COLORREF color) { CreateHatchBrush(hatch, color); }
    BOOL CreateSolidBrush(COLORREF color);
    BOOL CreateHatchBrush(int hatch, COLORREF color);
    BOOL CreateBrushIndirect(const LOGBRUSH* brush);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH handle) { return static_cast<CBrush*>(CGdiObject::FromHandle(handle)); }
};

class CFont : public CGdiObject
{
public:
    BOOL CreateFontIndirect(const LOGFONT* font);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCSTR faceName);
    /// A font of pointSize tenths of a point for the context (the screen at 96 dpi when null).
    BOOL CreatePointFont(int pointSize, LPCSTR faceName, CDC* dc = nullptr);
    int GetLogFont(LOGFONT* font) const;
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT handle) { return static_cast<CFont*>(CGdiObject::FromHandle(handle)); }
};

class CBitmap : public CGdiObject
{
public:
    /// A bitmap of width x height; bitsPerPixel 1 makes a monochrome one, any other value a
    /// colour one. bits (rows of 32-bit 0x00RRGGBB pixels for colour, rows of bytes padded to
    /// 16 bits for monochrome) may be null for a black bitmap.
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    /// A colour bitmap of the size, white... as the device gives it (black, like a new screen bitmap).
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    /// Makes the bitmap of a registered bitmap resource (RegisterBitmapResource); FALSE when
    /// the id has none.
    BOOL LoadBitmap(UINT resourceId);
    int GetBitmap(BITMAP* info) const;
    CSize GetBitmapDimension() const;
    /// Pixel of a bitmap (monochrome: 0x000000 or 0xFFFFFF); CLR_INVALID outside.
    COLORREF GetPixel(int x, int y) const;
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP handle) { return static_cast<CBitmap*>(CGdiObject::FromHandle(handle)); }
};

class CRgn : public CGdiObject
{
public:
    BOOL CreateRectRgn(int left, int top, int right, int bottom);
    BOOL CreateRectRgnIndirect(LPCRECT rect) { return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom); }
    BOOL CreateEllipticRgn(int left, int top, int right, int bottom);
    BOOL CreateEllipticRgnIndirect(LPCRECT rect) { return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom); }
    /// fillMode ALTERNATE or WINDING. An empty or degenerate polygon gives an empty region.
    BOOL CreatePolygonRgn(const POINT* points, int count, int fillMode);
    BOOL CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygonCount, int fillMode);
    /// The region of the context's closed path (device units); the path is discarded.
    BOOL CreateFromPath(CDC* dc);
    /// This region := a op b (b ignored for RGN_COPY). Returns the region kind or ERROR.
    int CombineRgn(CRgn* a, CRgn* b, int op);
    int CopyRgn(CRgn* source) { return CombineRgn(source, nullptr, RGN_COPY); }
    BOOL PtInRegion(int x, int y) const;
    BOOL PtInRegion(POINT p) const { return PtInRegion(p.x, p.y); }
    BOOL RectInRegion(LPCRECT rect) const;
    int GetRgnBox(LPRECT rect) const;
    int OffsetRgn(int dx, int dy);
    BOOL EqualRgn(const CRgn* other) const;
    void SetRectRgn(int left, int top, int right, int bottom);
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN handle) { return static_cast<CRgn*>(CGdiObject::FromHandle(handle)); }
};

class CPalette : public CGdiObject
{
public:
    BOOL CreatePalette(const LOGPALETTE* palette);
    UINT GetEntryCount() const;
    UINT GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const;
    /// The index of the entry nearest to colour: the least sum of squared differences of red,
    /// green and blue; the first such entry on a tie. CLR_INVALID for an empty palette.
    UINT GetNearestPaletteIndex(COLORREF colour) const;
    operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
};

/// Registers the pixels (0x00RRGGBB, row by row) of a bitmap resource; bitsPerPixel 1 makes
/// LoadBitmap give a monochrome bitmap (pixels other than black become white).
void RegisterBitmapResource(UINT resourceId, int width, int height, const DWORD* pixels, UINT bitsPerPixel = 32);

// --- Handle functions ----------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* font);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
int CombineRgn(HRGN destination, HRGN a, HRGN b, int op);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour);

// --- Device contexts ------------------------------------------------------------------------

/// A device context. Wraps an HDC; contexts made by the class (CreateCompatibleDC, the window
/// and metafile contexts) are deleted or released by it.
class CDC
{
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC m_hAttribDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    /// The context that answers questions (capabilities, text sizes); the output one by default.
    void SetAttribDC(HDC hdc) { m_hAttribDC = hdc; }
    void ReleaseAttribDC() { m_hAttribDC = m_hDC; }

    /// A wrapper of a handle, owned by a process-wide table until DeleteTempMap or the handle's end.
    static CDC* FromHandle(HDC hdc);
    static void DeleteTempMap();
    BOOL Attach(HDC hdc);
    HDC Detach();
    /// A memory context with a 1 x 1 monochrome bitmap selected, compatible with dc (the
    /// screen when null): select a bitmap to draw on it.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    // State
    int SaveDC();
    BOOL RestoreDC(int saved);
    CGdiObject* SelectStockObject(int index);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    /// Makes the region the clip region (a copy); returns the region kind.
    int SelectObject(CRgn* region) { return SelectClipRgn(region); }
    CGdiObject* SelectObject(CGdiObject* object);
    HGDIOBJ SelectObject(HGDIOBJ object);
    CPalette* SelectPalette(CPalette* palette, BOOL forceBackground);
    UINT RealizePalette() { return 0; }
    CPen* GetCurrentPen() const;
    CBrush* GetCurrentBrush() const;
    CFont* GetCurrentFont() const;
    CBitmap* GetCurrentBitmap() const;
    int SetROP2(int mode);
    int GetROP2() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const;
    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const;
    UINT SetTextAlign(UINT flags);
    UINT GetTextAlign() const;
    int SetPolyFillMode(int mode);
    int GetPolyFillMode() const;
    int SetArcDirection(int direction);
    int GetArcDirection() const;
    int GetDeviceCaps(int index) const;

    // Mapping
    int SetMapMode(int mode);
    int GetMapMode() const;
    CPoint SetWindowOrg(int x, int y);
    CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
    CPoint GetWindowOrg() const;
    CSize SetWindowExt(int cx, int cy);
    CSize SetWindowExt(SIZE s) { return SetWindowExt(s.cx, s.cy); }
    CSize GetWindowExt() const;
    CPoint SetViewportOrg(int x, int y);
    CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
    CPoint GetViewportOrg() const;
    CSize SetViewportExt(int cx, int cy);
    CSize SetViewportExt(SIZE s) { return SetViewportExt(s.cx, s.cy); }
    CSize GetViewportExt() const;
    void DPtoLP(LPPOINT points, int count = 1) const;
    void DPtoLP(LPRECT rect) const;
    void LPtoDP(LPPOINT points, int count = 1) const;
    void LPtoDP(LPRECT rect) const;
    /// Logical sizes to 0.01 mm and back, through the device's resolution.
    void HIMETRICtoDP(LPSIZE size) const;
    void DPtoHIMETRIC(LPSIZE size) const;

    // Clipping (rectangles in logical units, regions in device units)
    int SelectClipRgn(CRgn* region);
    int SelectClipRgn(CRgn* region, int mode);
    int IntersectClipRect(int left, int top, int right, int bottom);
    int IntersectClipRect(LPCRECT r) { return IntersectClipRect(r->left, r->top, r->right, r->bottom); }
    int ExcludeClipRect(int left, int top, int right, int bottom);
    int GetClipBox(LPRECT rect) const;
    BOOL PtVisible(int x, int y) const;

    // Lines and shapes
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    CPoint GetCurrentPosition() const;
    BOOL LineTo(int x, int y);
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    BOOL Polyline(const POINT* points, int count);
    BOOL PolylineTo(const POINT* points, int count);
    BOOL Polygon(const POINT* points, int count);
    BOOL PolyPolygon(const POINT* points, const INT* counts, int polygonCount);
    /// Start point then groups of three (two controls, end); count = 1 + 3n.
    BOOL PolyBezier(const POINT* points, int count);
    BOOL PolyBezierTo(const POINT* points, int count);
    BOOL Rectangle(int left, int top, int right, int bottom);
    BOOL Rectangle(LPCRECT r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
    BOOL RoundRect(int left, int top, int right, int bottom, int width, int height);
    BOOL Ellipse(int left, int top, int right, int bottom);
    BOOL Ellipse(LPCRECT r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
    BOOL Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    BOOL ArcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    BOOL Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    BOOL Chord(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    void FillRect(LPCRECT rect, CBrush* brush);
    void FillSolidRect(LPCRECT rect, COLORREF colour);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
    void FrameRect(LPCRECT rect, CBrush* brush);
    void InvertRect(LPCRECT rect);
    BOOL FillRgn(CRgn* region, CBrush* brush);
    BOOL FrameRgn(CRgn* region, CBrush* brush, int width, int height);
    BOOL InvertRgn(CRgn* region);
    BOOL PaintRgn(CRgn* region);
    COLORREF SetPixel(int x, int y, COLORREF colour);
    COLORREF GetPixel(int x, int y) const;

    // Paths
    BOOL BeginPath();
    BOOL EndPath();
    BOOL AbortPath();
    BOOL CloseFigure();
    BOOL StrokePath();
    BOOL FillPath();
    BOOL StrokeAndFillPath();
    /// Replaces the closed path by the area the current pen would paint when stroking it.
    BOOL WidenPath();
    BOOL FlattenPath();
    /// Copies the path's points and kinds (PT_...) in logical units. With count 0 (or null
    /// buffers) returns the number of points; -1 when there is no closed path or the buffers
    /// are too small.
    int GetPath(LPPOINT points, LPBYTE kinds, int count) const;
    BOOL SelectClipPath(int mode);

    // Text
    BOOL TextOut(int x, int y, LPCSTR text, int count);
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text.GetString(), text.GetLength()); }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT count, LPINT widths);
    /// TextOut with a font, text colour, background mode and alignment of the text's own, the
    /// context keeping its own: as selecting and setting them, TextOut, then putting the old ones
    /// back would draw, with one look-up of the context for all of it (labels drawn by the
    /// thousand). A font that is none selects nothing, as SelectObject would.
    BOOL TextOutWith(CFont* font, COLORREF colour, int bkMode, UINT align, int x, int y, LPCSTR text, int count);
    int DrawText(LPCSTR text, int count, LPRECT rect, UINT format);
    int DrawText(const CString& text, LPRECT rect, UINT format) { return DrawText(text.GetString(), text.GetLength(), rect, format); }
    /// Width and height of the text in logical units with the selected font.
    CSize GetTextExtent(LPCSTR text, int count) const;
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }
    CSize GetOutputTextExtent(const CString& text) const { return GetTextExtent(text); }
    BOOL GetTextMetrics(LPTEXTMETRIC metrics) const;
    int GetTextFace(int count, LPSTR face) const;

    // Bitmaps
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, int srcWidth, int srcHeight,
                    DWORD rop);
    /// Pattern fill with the selected brush (PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS).
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop);
    /// fore raster operation where the monochrome mask's bit is 1, back where it is 0 (MAKEROP4).
    BOOL MaskBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, CBitmap& mask, int xMask,
                 int yMask, DWORD rop);

    // Metafiles
    /// Plays a metafile's calls scaled into the rectangle (logical units).
    BOOL PlayMetaFile(HENHMETAFILE metafile, LPCRECT bounds);

protected:
    gdi_detail::DeviceContext* State() const;
    bool m_ownsDC = false;
};

/// The device context of a window's client area, released when the object ends.
class CClientDC : public CDC
{
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND m_hWnd = nullptr;
};

/// The same for the whole window.
class CWindowDC : public CClientDC
{
public:
    explicit CWindowDC(CWnd* wnd) : CClientDC(wnd) {}
};

struct PAINTSTRUCT
{
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

/// The context of one WM_PAINT: clipped to the area that needed painting.
class CPaintDC : public CDC
{
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd = nullptr;
};

/// A context that records an enhanced metafile.
class CMetaFileDC : public CDC
{
public:
    /// Starts recording; reference gives resolution and size (the screen when null); file,
    /// when given, receives the metafile when it is closed.
    BOOL CreateEnhanced(CDC* reference, LPCSTR fileName, LPCRECT bounds, LPCSTR description);
    /// Ends recording and hands over the metafile (the caller deletes it).
    HENHMETAFILE CloseEnhanced();
    ~CMetaFileDC() override;
};

// --- Context functions ----------------------------------------------------------------------
/// The device context of a window's own surface (its client area).
HDC GetDC(HWND hWnd);
HDC GetWindowDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hdc);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
int GetDeviceCaps(HDC hdc, int index);
int SetBkMode(HDC hdc, int mode);
int SetROP2(HDC hdc, int mode);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);
BOOL DPtoLP(HDC hdc, LPPOINT points, int count);
BOOL LPtoDP(HDC hdc, LPPOINT points, int count);
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* paint);
// The drawing calls on a handle; each does what the CDC member of the same name does.
COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
UINT SetTextAlign(HDC hdc, UINT flags);
int SetPolyFillMode(HDC hdc, int mode);
int SetArcDirection(HDC hdc, int direction);
int SetMapMode(HDC hdc, int mode);
int SelectClipRgn(HDC hdc, HRGN region);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL PolyBezier(HDC hdc, const POINT* points, DWORD count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, LPSIZE size);
BOOL BeginPath(HDC hdc);
BOOL EndPath(HDC hdc);
BOOL StrokePath(HDC hdc);
BOOL FillPath(HDC hdc);
BOOL StrokeAndFillPath(HDC hdc);
BOOL WidenPath(HDC hdc);
int GetPath(HDC hdc, LPPOINT points, LPBYTE kinds, int count);
/// The region of the context's closed path (caller deletes it); null when there is none.
HRGN PathToRegion(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* paint);

// --- Enhanced metafiles -------------------------------------------------------------------------
/// Starts recording a metafile; see CMetaFileDC::CreateEnhanced.
HDC CreateEnhMetaFile(HDC reference, LPCSTR fileName, const RECT* bounds, LPCSTR description);
HENHMETAFILE CloseEnhMetaFile(HDC hdc);
/// Reads a metafile file of ours; null when the file is missing or not a metafile.
HENHMETAFILE GetEnhMetaFile(LPCSTR fileName);
/// Copies a metafile to a file (written atomically) or, with a null name, in memory; returns
/// the copy's handle (null on failure).
HENHMETAFILE CopyEnhMetaFile(HENHMETAFILE metafile, LPCSTR fileName);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);
BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE metafile, const RECT* bounds);
/// The number of records of a metafile (0 for an invalid handle).
UINT GetEnhMetaFileRecordCount(HENHMETAFILE metafile);

// --- Surfaces of ours -------------------------------------------------------------------------------
/// A context painting on a new white image of width x height pixels at the resolution.
HDC CreateImageSurfaceDC(int width, int height, int dpi = 96);
/// Which kind of document CreateDocumentSurfaceDC writes.
enum class DocumentKind
{
    Pdf,
    Svg,
    PostScript,
};
/// A context painting on a PDF, SVG or PostScript document of widthPixels x heightPixels
/// device units at dpi (the page is that size in points x 72 / dpi). The file is complete once
/// the context is deleted (DeleteDC). Null when the file cannot be made.
HDC CreateDocumentSurfaceDC(DocumentKind kind, LPCSTR fileName, int widthPixels, int heightPixels, int dpi = 300);
/// Writes the image a context paints on (image surfaces, bitmaps, windows) as PNG.
BOOL SaveSurfacePng(HDC hdc, LPCSTR fileName);
/// Writes a window's surface as PNG.
BOOL SaveWindowPng(HWND hWnd, LPCSTR fileName);
/// Changes the resolution a context reports (LOGPIXELSX/Y) and uses for scales.
BOOL SetSurfaceDpi(HDC hdc, int dpiX, int dpiY);
/// Changes the technology a context reports (DT_RASDISPLAY, DT_RASPRINTER, ...).
BOOL SetSurfaceTechnology(HDC hdc, int technology);
/// The pixels of an image context, 0x00RRGGBB row by row; empty for other contexts.
std::vector<DWORD> GetSurfacePixels(HDC hdc, int* width = nullptr, int* height = nullptr);
/// The face a font name resolves to: the face itself when installed, else the fixed fallback.
CString ResolveFontFace(LPCSTR faceName);
/// The face used for every font whose face is not installed.
inline constexpr const char* kFallbackFontFace = "DejaVu Sans";

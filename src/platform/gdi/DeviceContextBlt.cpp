// Device contexts: bit transfers, window contexts and the drawing calls on handles.
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/DeviceContextPrivate.h"
#include "platform/win/Window.h"

#include <cmath>

using namespace gdi_detail;

// --- Bit transfers ------------------------------------------------------------------------------------

namespace {

// The operation index packs the result bit for each mix of pattern, source and destination, with
// the source as bit 1 of the position. The source matters when the bits for source 1 differ from
// those for source 0. SRCCOPY has index 0xCC and compares 0x33 with 0x00, so it needs one; PATCOPY
// has 0xF0 and compares 0x30 with 0x30, so it does not.
bool UsesSource(DWORD rop)
{
    const unsigned i = (rop >> 16) & 0xFF;
    return ((i >> 2) & 0x33) != (i & 0x33);
}

// The same test for the pattern, which picks the high or low half of the index: SRCCOPY (0xCC) has
// equal halves, while MERGECOPY (0xC0) has C against 0 and needs the brush.
bool UsesPattern(DWORD rop)
{
    const unsigned i = (rop >> 16) & 0xFF;
    return ((i >> 4) & 0x0F) != (i & 0x0F);
}

// Returns 0 for any other code; the R2 modes start at 1, so PatBlt can take 0 as a refusal.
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
    // Starts out white, so pixels that fall outside the source, or a source without an image, come
    // out white.
    PixelImage out(r.Width(), r.Height(), 0xFFFFFF, false);
    if (!src.image)
        return out;
    // Turning colour into monochrome compares with the source context's background, while the
    // opposite direction takes both colours from the destination context.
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
            // A monochrome source gives the destination's background for set pixels and its text
            // colour for clear ones. A colour source on a monochrome destination turns white where
            // it equals the source background and black elsewhere. When both sides are of one sort
            // the value passes unchanged.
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

// The source rectangle of a copy without stretching: the destination's size at the source's
// device position of a logical point.
CRect SourceRect(const DeviceContext& src, int xSrc, int ySrc, const CRect& dest)
{
    // Just the corner goes through the source's mapping; the size is already in device pixels. A
    // corner at (10.4, 7.6) with a 30 by 20 destination gives left 10, top 8, right 40, bottom 28.
    double sx, sy;
    src.ToDevice(xSrc, ySrc, sx, sy);
    const int left = static_cast<int>(std::lround(sx)), top = static_cast<int>(std::lround(sy));
    return CRect(left, top, left + dest.Width(), top + dest.Height());
}

} // namespace

// Draws through FillDeviceRect, so an open path does not collect the rectangle. Codes outside the
// table in Rop2OfPatternOp fail before anything is drawn.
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
    // The inverting, black and white codes do not depend on the brush, so they go on with an empty
    // paint.
    Paint paint = brush && (rop == PATCOPY || rop == PATINVERT) ? dc->BrushPaint(*brush) : Paint{};
    FillDeviceRect(*dc, r, paint, rop2);
    return TRUE;
}

// Records the copy with its own pixels and leaves the combining with the destination to Emit.
BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    // Tested before the source is looked up, so a code such as BLACKNESS works with a null source.
    if (!UsesSource(rop))
        return PatBlt(x, y, width, height, rop);
    DeviceContext* src = source ? LookupDC(source->m_hDC) : nullptr;
    // Pixels can be read back from an image target alone; a source of another kind is refused.
    if (!src || src->target != DeviceContext::Target::Image)
        return FALSE;
    CRect d = DeviceRect(*dc, x, y, x + width, y + height);
    const CRect s = SourceRect(*src, xSrc, ySrc, d);
    if (d.IsRectEmpty())
        return TRUE;
    ImageRecord blt;
    blt.dest = d;
    // The pixels are copied out before anything is drawn, so a context can be copied onto an
    // overlapping part of itself, and later changes to the source do not reach this record.
    blt.image = SourcePixels(*src, *dc, s);
    blt.rop = rop;
    // The record carries the pattern as one colour, filled in just for codes whose result depends
    // on it.
    if (UsesPattern(rop)) {
        auto brush = dc->Brush();
        blt.pattern = brush ? PixelOf(brush->color) : 0;
    }
    dc->Emit(Record{std::move(blt), std::nullopt});
    return TRUE;
}

// Each rectangle goes through its own context's mapping, so the image keeps the source's size
// while dest has another. No scaling happens here; the record holds both sizes for whoever draws
// it.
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

// Works pixel by pixel on the destination image instead of emitting a record, so it applies bounds
// and clipping itself. The mask must be a monochrome bitmap.
BOOL CDC::MaskBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, CBitmap& mask, int xMask,
                  int yMask, DWORD rop)
{
    DeviceContext* dc = State();
    DeviceContext* src = source ? LookupDC(source->m_hDC) : nullptr;
    auto maskObj = LookupObject(mask.m_hObject);
    if (!dc || !src || src->target != DeviceContext::Target::Image || !maskObj || maskObj->kind != ObjectKind::Bitmap ||
        !maskObj->image->mono)
        return FALSE;
    // The four-operand code holds the foreground code in its low 24 bits and the background index
    // in the top byte. For SRCCOPY over SRCPAINT it is 0xEECC0020, which splits into fore
    // 0x00CC0020 and back 0x00EE0000, with both indexes in bits 16 to 23.
    const DWORD fore = rop & 0x00FFFFFF;
    const DWORD back = (rop >> 8) & 0x00FF0000; // the back code's operation index
    // Without destination pixels to combine with, the mask is dropped and the foreground code
    // covers the whole rectangle.
    if (dc->target != DeviceContext::Target::Image || !dc->image)
        return BitBlt(x, y, width, height, source, xSrc, ySrc, fore);
    CRect d = DeviceRect(*dc, x, y, x + width, y + height);
    const CRect s = SourceRect(*src, xSrc, ySrc, d);
    // Taken before the loop writes anything, so source and destination may be the same context.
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
            // The clip is held in device pixels, like px and py; an absent clip lets all pixels
            // through.
            if (px < 0 || px >= dc->image->width || (clip && !clip->Contains(px, py)))
                continue;
            // The mask origin counts in mask pixels and is not mapped. Positions beyond the mask
            // read as clear and so take the background code.
            const int mx = xMask + col, my = yMask + row;
            const bool maskBit = mx >= 0 && my >= 0 && mx < m.width && my < m.height && m.Row(my)[mx] != 0;
            std::uint32_t& target = dc->image->Row(py)[px];
            const std::uint32_t r = ApplyRop3(pattern, pixels.Row(row)[col], target & 0xFFFFFF, maskBit ? fore : back);
            // A monochrome destination must hold nothing but its two values, so the result is
            // reduced before it is stored.
            target = dc->image->mono ? MonoOf(r) : r;
        }
    }
    return TRUE;
}

// --- Window contexts -----------------------------------------------------------------------------------

CDC* CWnd::GetDC()
{
    // The null test matters because the system call would answer a null window with the screen's
    // context.
    return m_hWnd ? CDC::FromHandle(::GetDC(m_hWnd)) : nullptr;
}

int CWnd::ReleaseDC(CDC* dc)
{
    return dc ? ::ReleaseDC(m_hWnd, dc->GetSafeHdc()) : 0;
}

// m_hWnd is kept because the destructor needs it for the release. A null window gives the context
// of the whole screen.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr)
{
    m_hDC = m_hAttribDC = ::GetDC(m_hWnd);
}

CClientDC::~CClientDC()
{
    // Detach empties the wrapper first, so the base destructor finds no handle to delete; a
    // window's context has to be released instead.
    if (m_hDC)
        ::ReleaseDC(m_hWnd, Detach());
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr)
{
    // BeginPaint fills m_ps, which must stay unchanged until the destructor hands it to EndPaint.
    m_hDC = m_hAttribDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    if (m_hDC) {
        // The handle itself is not needed here: EndPaint finds it in m_ps.
        Detach();
        ::EndPaint(m_hWnd, &m_ps);
    }
}

// --- Drawing calls on handles ---------------------------------------------------------------------------

namespace {

// The type of the failure value fixes the return type, which is why some callers below write it
// with a cast, such as UINT(0) or HRGN(nullptr).
template <typename Result, typename Call>
Result OnDC(HDC hdc, Result failure, Call call)
{
    CDC* dc = CDC::FromHandle(hdc);
    return dc ? call(*dc) : failure;
}

} // namespace

// Fails with CLR_INVALID because 0 is a real colour, black.
COLORREF SetTextColor(HDC hdc, COLORREF c) { return OnDC(hdc, CLR_INVALID, [&](CDC& dc) { return dc.SetTextColor(c); }); }
COLORREF SetBkColor(HDC hdc, COLORREF c) { return OnDC(hdc, CLR_INVALID, [&](CDC& dc) { return dc.SetBkColor(c); }); }
UINT SetTextAlign(HDC hdc, UINT f) { return OnDC(hdc, UINT(0), [&](CDC& dc) { return dc.SetTextAlign(f); }); }
int SetPolyFillMode(HDC hdc, int m) { return OnDC(hdc, 0, [&](CDC& dc) { return dc.SetPolyFillMode(m); }); }
int SetArcDirection(HDC hdc, int d) { return OnDC(hdc, 0, [&](CDC& dc) { return dc.SetArcDirection(d); }); }
int SetMapMode(HDC hdc, int m) { return OnDC(hdc, 0, [&](CDC& dc) { return dc.SetMapMode(m); }); }
int SelectClipRgn(HDC hdc, HRGN r)
{
    // A null region stays a null pointer, which means no clipping, instead of being looked up as a
    // handle.
    return OnDC(hdc, int(ERROR), [&](CDC& dc) { return dc.SelectClipRgn(r ? CRgn::FromHandle(r) : nullptr); });
}
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous)
{
    return OnDC(hdc, FALSE, [&](CDC& dc) {
        const CPoint p = dc.MoveTo(x, y);
        // The caller may pass null when the old position is of no interest.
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
        // CDC::FillRect returns nothing, so the result is settled here from the arguments.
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
// Fails with -1, since 0 is a valid count for an empty path.
int GetPath(HDC hdc, LPPOINT p, LPBYTE k, int n) { return OnDC(hdc, -1, [&](CDC& dc) { return dc.GetPath(p, k, n); }); }
HRGN PathToRegion(HDC hdc)
{
    return OnDC(hdc, HRGN(nullptr), [](CDC& dc) {
        // Detach gives the handle to the caller, who must delete it; otherwise the local wrapper
        // would destroy the region on return. Success uses up the context's path.
        CRgn region;
        return region.CreateFromPath(&dc) ? static_cast<HRGN>(region.Detach()) : HRGN(nullptr);
    });
}
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    // As with PathToRegion, the bitmap leaves its local wrapper and belongs to the caller.
    CBitmap bitmap;
    return bitmap.CreateCompatibleBitmap(CDC::FromHandle(hdc), width, height) ? static_cast<HBITMAP>(bitmap.Detach()) : nullptr;
}
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    // Ownership passes to the caller here too, and a failed creation gives null.
    CBitmap bitmap;
    return bitmap.CreateBitmap(width, height, planes, bitsPerPixel, bits) ? static_cast<HBITMAP>(bitmap.Detach()) : nullptr;
}

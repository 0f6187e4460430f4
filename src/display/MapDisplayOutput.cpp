// The display's map output: printing, metafile export and drawing into another context through
// the map control, and the map furniture the control does not draw (graticule lines and ticks,
// the neatline), placed by mapping map coordinates into a page rectangle.
#include "display/MapDisplay.h"

#include "display/MapWnd.h"
#include "platform/com/OleVariant.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Exception.h"
#include "platform/win/UIService.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/trelloc/XYZLines.h"
#include "siblings/trelloc/XYZPts.h"

#include <cmath>

namespace {

// What the host's print, output and export calls hand the control.
constexpr const char* kQuickPrintDocument = "ORV-ScreenPrint";
constexpr short kOutputDrawFlags = 2;
constexpr short kExportToFile = 0;
constexpr short kExportToMemory = 2;

constexpr double kPointsPerInch = 72.0;

/// Half away from zero, then truncated.
long RoundAway(double value)
{
    return static_cast<long>(value >= 0.0 ? value + 0.5 : value - 0.5);
}

/// Where one furniture drawing goes: the extent mapped, the page it is mapped into, the
/// rectangle that decides inside and outside, and the context attached to the caller's handle
/// with the drawing's pen selected; the old pen is put back and the context detached at the end.
class COutputPlacement
{
public:
    COutputPlacement(const CMapDisplay& display, HDC hdc, const tagDRECT& extent, const RECT* page, CPen& pen)
        : m_Display(display)
    {
        if (page) {
            m_Extent = extent;
            m_Page = CRect(*page);
            m_Offset = CPoint(page->left, page->top);
        } else {
            const CDRect current = display.GetCurExtent();
            m_Extent = tagDRECT{current.Left(), current.Top(), current.Right(), current.Bottom()};
            if (CMapWnd* wnd = display.GetMapWnd(); wnd && wnd->GetSafeHwnd())
                wnd->GetClientRect(&m_Page);
            m_Offset = CPoint(0, 0);
        }
        m_DC.Attach(hdc);
        m_pOldPen = m_DC.SelectObject(&pen);
    }
    ~COutputPlacement()
    {
        if (m_pOldPen)
            m_DC.SelectObject(m_pOldPen);
        m_DC.Detach();
    }
    COutputPlacement(const COutputPlacement&) = delete;
    COutputPlacement& operator=(const COutputPlacement&) = delete;

    CDC& DC() { return m_DC; }
    /// The pixel of a map point on the context.
    CPoint Pixel(double x, double y) const
    {
        long px = 0, py = 0;
        m_Display.MapToPagePixel(x, y, m_Extent, m_Page, px, py);
        return CPoint(px + m_Offset.x, py + m_Offset.y);
    }
    bool Inside(const CPoint& pixel) const { return m_Page.PtInRect(pixel) != FALSE; }

private:
    const CMapDisplay& m_Display;
    tagDRECT m_Extent{};
    CRect m_Page{0, 0, 0, 0};
    CPoint m_Offset{0, 0};
    CDC m_DC;
    CPen* m_pOldPen = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------
// Printing, output and export through the map control
// ---------------------------------------------------------------------------
void CMapDisplay::QuickPrint()
{
    if (m_pMapWnd)
        m_pMapWnd->PrintMap(kQuickPrintDocument, nullptr, FALSE);
}

void CMapDisplay::OutputMap2(LONG_PTR hDC, long x, long y, long width, long height, const VARIANT& drawFlags)
{
    if (!m_pMapWnd)
        return;
    try {
        m_pMapWnd->OutputMap(static_cast<long>(hDC), x, y, width, height, drawFlags);
    } catch (CException* e) {
        e->ReportError(MB_OK);
        e->Delete();
    }
}

void CMapDisplay::DrawMapOutput(CDC* dc, CRect rect)
{
    const COleVariant flags(kOutputDrawFlags, VT_I2);
    OutputMap2(dc ? reinterpret_cast<LONG_PTR>(dc->GetSafeHdc()) : 0, rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top, flags);
}

void CMapDisplay::ExportMapToEMF(CString fileName, double scale)
{
    if (!m_pMapWnd)
        return;
    const COleVariant sourceDepth(static_cast<long>(0), VT_I4);
    if (fileName.IsEmpty())
        m_pMapWnd->ExportMap(kExportToMemory, nullptr, scale, sourceDepth);
    else
        m_pMapWnd->ExportMap(kExportToFile, fileName, scale, sourceDepth);
}

// ---------------------------------------------------------------------------
// Page mapping
// ---------------------------------------------------------------------------
void CMapDisplay::MapToPagePixel(double x, double y, const tagDRECT& extent, const CRect& page, long& px,
                                 long& py) const
{
    const double pageWidth = page.right - page.left;
    const double pageHeight = page.bottom - page.top;
    const double extentWidth = std::fabs(extent.right - extent.left);
    const double extentHeight = std::fabs(extent.bottom - extent.top);
    // An extent without size on an axis has no pixel scale there.
    px = extentWidth > 0.0 ? RoundAway((x - extent.left) * pageWidth / extentWidth) : 0;
    py = extentHeight > 0.0 ? RoundAway((extent.top - y) * pageHeight / extentHeight) : 0;
}

void CMapDisplay::FullWorldToMM(double& width, double& height, CMapScale* scale)
{
    GetFullExtent(width, height);
    if (!scale)
        return;
    width = scale->WorldToMM(width);
    height = scale->WorldToMM(height);
}

// ---------------------------------------------------------------------------
// Graticule and neatline
// ---------------------------------------------------------------------------
BOOL CMapDisplay::DrawGraticuleLines(HDC hdc, tagDRECT& extent, RECT* page, const CXYZLines* lines, DWORD colour,
                                     int penStyle)
{
    CPen pen(penStyle, 0, colour);
    COutputPlacement place(*this, hdc, extent, page, pen);
    if (!lines)
        return TRUE;
    CDC& dc = place.DC();
    for (int l = 0; l < lines->GetSize(); ++l) {
        const CXYZPts& line = lines->GetAt(l);
        CPoint previous(0, 0);
        bool previousInside = false;
        for (int i = 0; i < line.GetSize(); ++i) {
            const XYZPt& point = line.GetAt(i);
            const CPoint pixel = place.Pixel(point.x, point.y);
            const bool inside = place.Inside(pixel);
            if (i == 0) {
                if (inside)
                    dc.MoveTo(pixel);
            } else if (previousInside) {
                dc.LineTo(pixel);
            } else if (inside) {
                // Coming in from outside: drawn from the outside point.
                dc.MoveTo(previous);
                dc.LineTo(pixel);
            }
            previous = pixel;
            previousInside = inside;
            if (HitEscKey())
                return FALSE;
        }
    }
    return TRUE;
}

BOOL CMapDisplay::DrawGraticuleInsideTicks(HDC hdc, tagDRECT& extent, RECT* page, const CXYZPts& points,
                                           DWORD colour, double tickLength, const CTLengthUnit& tickUnits)
{
    if (points.IsEmpty())
        return TRUE;
    CPen pen(PS_SOLID, 0, colour);
    COutputPlacement place(*this, hdc, extent, page, pen);
    CDC& dc = place.DC();

    // Half the tick in the display system's length unit.
    double half = tickLength / 2.0;
    if (m_pDisplaySystem) {
        const CTLengthUnit mapUnit(m_pDisplaySystem->getUnitsType());
        if (mapUnit != tickUnits)
            half = mapUnit.lengthInUnits(tickUnits.lengthInMeters(half));
    }
    const XYZPt& first = points.GetAt(0);
    const long halfPixels = std::labs(place.Pixel(first.x + half, first.y).x - place.Pixel(first.x, first.y).x);

    for (int i = 0; i < points.GetSize(); ++i) {
        const XYZPt& point = points.GetAt(i);
        const CPoint pixel = place.Pixel(point.x, point.y);
        if (place.Inside(pixel)) {
            if (halfPixels <= 1) {
                dc.SetPixel(pixel.x, pixel.y, colour);
            } else if (point.z == 0.0) {
                const int h = static_cast<int>(halfPixels);
                dc.MoveTo(pixel.x - h, pixel.y);
                dc.LineTo(pixel.x + h, pixel.y);
                dc.MoveTo(pixel.x, pixel.y - h);
                dc.LineTo(pixel.x, pixel.y + h);
            } else {
                // Z is the tick's turn in radians.
                const double c = std::cos(point.z) * half;
                const double s = std::sin(point.z) * half;
                dc.MoveTo(place.Pixel(point.x - c, point.y + s));
                dc.LineTo(place.Pixel(point.x + c, point.y - s));
                dc.MoveTo(place.Pixel(point.x + s, point.y + c));
                dc.LineTo(place.Pixel(point.x - s, point.y - c));
            }
        }
        if (HitEscKey())
            return FALSE;
    }
    return TRUE;
}

BOOL CMapDisplay::DrawNeatline(HDC hdc, tagDRECT& neatline, RECT* page, DWORD colour, int width)
{
    CPen pen(PS_SOLID, width, colour);
    COutputPlacement place(*this, hdc, neatline, page, pen);
    const POINT corners[5] = {place.Pixel(neatline.left, neatline.bottom), place.Pixel(neatline.right, neatline.bottom),
                              place.Pixel(neatline.right, neatline.top), place.Pixel(neatline.left, neatline.top),
                              place.Pixel(neatline.left, neatline.bottom)};
    place.DC().Polyline(corners, 5);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Text heights on the map window
// ---------------------------------------------------------------------------
int CMapDisplay::GetFontHeightLogical(double height, mpMapSizeUnits units)
{
    CDC* dc = GetOcxDC();
    if (!dc)
        return 0;
    CMapScale scale;
    if (!m_pDisplaySystem || scale.IdMapCoordSys(*m_pDisplaySystem) != 0) {
        ReleaseOcxDC(dc);
        return 0;
    }
    scale.SetScale(GetZoomScale(&scale), 0);
    const double points = scale.WorldToPoints(height, units);
    const int pixelsPerInch = dc->GetDeviceCaps(LOGPIXELSY);
    ReleaseOcxDC(dc);
    // Integer division of the truncated product, as the device's logical units are whole pixels.
    return static_cast<int>(points * pixelsPerInch) / static_cast<int>(kPointsPerInch);
}

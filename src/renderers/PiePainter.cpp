/*
 * Draws pie and donut wedges in one of two ways, chosen once by the constructor. Without
 * transparency a wedge becomes a GDI path filled with a cached brush; otherwise GDI+ fills and
 * outlines it with an alpha colour. Wedge works out the shape for both and passes it on when GDI+
 * graphics exist. GDI+ is started and shut down with the painter, so the device context must
 * outlive it.
 */
#include "renderers/PiePainter.h"

#include "renderers/PieFactory.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"

#include <cmath>

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// The end point of an arc of radius r at angle a (degrees clockwise from 12 o'clock on a
// y-down device), as an offset from the centre.
POINT ArcPoint(double r, double degrees)
{
    // With r 100, 0 degrees gives (0, -100), straight up, and 90 degrees gives (100, 0), to the
    // right.
    const double a = degrees * kRadiansPerDegree;
    return POINT{CPieFactory::RoundToInt(r * std::sin(a)), CPieFactory::RoundToInt(-r * std::cos(a))};
}

} // namespace

CPiePainter::CPiePainter(CDC& dc, LONG transparency) : m_dc(dc), m_nTransparency(transparency)
{
    if (m_nTransparency <= 0) {
        m_pOutline = std::make_unique<CPen>(PS_SOLID, 1, RGB(0, 0, 0));
        return;
    }
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&m_nGdiplusToken, &input, nullptr);
    m_pGraphics = std::make_unique<Gdiplus::Graphics>(dc.GetSafeHdc());
    ++*CPieFactory::nRef;
}

CPiePainter::~CPiePainter()
{
    if (!m_pGraphics)
        return;
    // The graphics must go before GDI+ shuts down.
    m_pGraphics.reset();
    Gdiplus::GdiplusShutdown(m_nGdiplusToken);
    --*CPieFactory::nRef;
}

CBrush& CPiePainter::Brush(DWORD color)
{
    auto& brush = m_Brushes[color];
    if (!brush)
        brush = std::make_unique<CBrush>(color);
    return *brush;
}

void CPiePainter::Wedge(int x, int y, DWORD color, int start, int sweep, int radius, bool donut)
{
    CDC* dc = &m_dc;
    const int yflip = CPieFactory::GetYFlip(dc);
    POINT p1 = ArcPoint(radius, start), p2 = ArcPoint(radius, start + sweep);
    POINT q1{0, 0}, q2{0, 0};
    int inner = 0;
    if (donut) {
        inner = CPieFactory::RoundToInt(radius * 0.5);
        q1 = ArcPoint(radius * 0.5, start);
        q2 = ArcPoint(radius * 0.5, start + sweep);
    }
    // A full circle starts and ends at the same point, so radial sides would only show as a seam.
    const bool closed = sweep < 360 && (p1.x != p2.x || p1.y != p2.y);
    if (m_pGraphics) {
        TransparentWedge(x, y, color, start, sweep, radius, inner, closed);
        return;
    }

    CBrush* oldBrush = dc->SelectObject(&Brush(color));
    CPen* oldPen = dc->SelectObject(m_pOutline.get());
    p1.y *= yflip;
    p2.y *= yflip;
    q1.y *= yflip;
    q2.y *= yflip;
    dc->BeginPath();
    const int oldDirection = dc->SetArcDirection(AD_COUNTERCLOCKWISE);
    // The outline runs backwards along the outer arc from p2 to p1, in to q1, forwards along the
    // inner arc to q2, and out to p2. Without a donut, q1 and q2 are the centre.
    dc->MoveTo(x + p2.x, y + p2.y);
    dc->ArcTo(x - radius, y - yflip * radius, x + radius, y + yflip * radius, x + p2.x, y + p2.y, x + p1.x, y + p1.y);
    if (closed)
        dc->LineTo(x + q1.x, y + q1.y);
    else
        dc->MoveTo(x + q1.x, y + q1.y);
    dc->SetArcDirection(AD_CLOCKWISE);
    if (inner > 0)
        dc->ArcTo(x - inner, y - yflip * inner, x + inner, y + yflip * inner, x + q1.x, y + q1.y, x + q2.x, y + q2.y);
    if (closed)
        dc->LineTo(x + p2.x, y + p2.y);
    else
        dc->MoveTo(x + p2.x, y + p2.y);
    dc->EndPath();
    dc->StrokeAndFillPath();
    dc->SetArcDirection(oldDirection);
    // A brush or pen still selected into the context cannot be deleted, so the old ones return
    // before the painter frees its own.
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

void CPiePainter::TransparentWedge(int x, int y, DWORD color, int start, int sweep, int radius, int inner,
                                   bool closed)
{
    CDC* dc = &m_dc;
    // 40 percent transparency gives 60 * 255 / 100 = 153.
    const int alpha = static_cast<int>((100 - m_nTransparency) * 255 / 100) & 0xFF;
    const Gdiplus::Color fillColor(static_cast<BYTE>(alpha), GetRValue(color), GetGValue(color), GetBValue(color));
    Gdiplus::SolidBrush fill(fillColor);
    Gdiplus::Pen outline(Gdiplus::Color(255, 0, 0, 0), 1.0f, Gdiplus::UnitWorld);
    // Document units are 1/300 inch. At 600 dots per inch the scale is 0.5, so one page unit is
    // one device dot.
    if (dc->GetDeviceCaps(TECHNOLOGY) != DT_RASDISPLAY) {
        m_pGraphics->SetPageUnit(Gdiplus::UnitDocument);
        m_pGraphics->SetPageScale(static_cast<Gdiplus::REAL>(300.0 / dc->GetDeviceCaps(LOGPIXELSX)));
    }
    // GDI+ draws in device units from the context's origin, whatever the mapping; the
    // wedge is placed where the opaque one would be, so a y-up mapping flips neither.
    POINT centre{x, y}, edge{x + radius, y}, origin{0, 0};
    dc->LPtoDP(&centre);
    dc->LPtoDP(&edge);
    dc->LPtoDP(&origin);
    // A radius of 100 that spans 50 device dots gives 0.5; radius 0 would divide by zero.
    const double scale = radius ? std::hypot(edge.x - centre.x, edge.y - centre.y) / radius : 1.0;
    const auto cx = static_cast<Gdiplus::REAL>(centre.x - origin.x);
    const auto cy = static_cast<Gdiplus::REAL>(centre.y - origin.y);
    const auto r = static_cast<Gdiplus::REAL>(radius * scale);
    const auto ri = static_cast<Gdiplus::REAL>(inner * scale);
    // GDI+ measures angles clockwise from the x axis, so 12 o'clock is -90.
    const auto a = static_cast<Gdiplus::REAL>(start - 90);
    const auto w = static_cast<Gdiplus::REAL>(sweep);

    Gdiplus::GraphicsPath innerArc;
    innerArc.AddArc(cx - ri, cy - ri, 2 * ri, 2 * ri, a, w);
    Gdiplus::PointF innerEnd(cx, cy);
    innerArc.GetLastPoint(&innerEnd);
    Gdiplus::GraphicsPath wedge;
    wedge.AddArc(cx - r, cy - r, 2 * r, 2 * r, a, w);
    Gdiplus::PointF outerEnd;
    wedge.GetLastPoint(&outerEnd);
    if (closed)
        wedge.AddLine(outerEnd, innerEnd);
    else if (ri > 0)
        wedge.StartFigure();
    // The negative sweep runs the inner arc back to the start angle, where CloseFigure adds the
    // last side.
    if (ri > 0)
        wedge.AddArc(cx - ri, cy - ri, 2 * ri, 2 * ri, a + w, -w);
    if (closed)
        wedge.CloseFigure();
    m_pGraphics->FillPath(&fill, &wedge);
    m_pGraphics->DrawPath(&outline, &wedge);
}

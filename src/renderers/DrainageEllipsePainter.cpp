/*
 * Paints ellipses in one of two ways, fixed at construction: through GDI+ when the transparency is
 * above 0, through plain GDI otherwise. SetColor, Ellipse and the destructor tell the two apart by
 * whether m_pGraphics is set. SetColor has to come before Ellipse, because it makes the brush and
 * pen that Ellipse draws with. Each new colour first drops the previous pair through ReleaseInk,
 * as does the destructor.
 */
#include "renderers/DrainageEllipsePainter.h"

#include "renderers/DrainageEllipseFactory.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"

namespace {

// One start point plus three points for each of four Bézier curves.
constexpr int kBezierPoints = 13;

} // namespace

CDrainageEllipsePainter::CDrainageEllipsePainter(CDC& dc, LONG transparency) : m_dc(dc), m_nTransparency(transparency)
{
    if (m_nTransparency <= 0)
        return;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&m_nGdiplusToken, &input, nullptr);
    m_pGraphics = std::make_unique<Gdiplus::Graphics>(dc.GetSafeHdc());
}

CDrainageEllipsePainter::~CDrainageEllipsePainter()
{
    ReleaseInk();
    if (!m_pGraphics)
        return;
    // GDI+ objects must be gone before GdiplusShutdown, so the ink and then the graphics are freed
    // first.
    m_pGraphics.reset();
    Gdiplus::GdiplusShutdown(m_nGdiplusToken);
}

void CDrainageEllipsePainter::ReleaseInk()
{
    m_pOutline.reset();
    m_pFill.reset();
    // The old brush and pen go back into the context before ours are deleted, since a GDI object
    // must not be deleted while selected.
    if (m_pBrush) {
        m_dc.SelectObject(m_pOldBrush);
        m_dc.SelectObject(m_pOldPen);
    }
    m_pOldBrush = nullptr;
    m_pOldPen = nullptr;
    m_pBrush.reset();
    m_pPen.reset();
}

void CDrainageEllipsePainter::SetColor(COLORREF color)
{
    ReleaseInk();
    if (m_pGraphics) {
        // Percent see-through becomes opacity: 40 gives 60 * 255 / 100 = 153, and 100 gives 0.
        const int alpha = static_cast<int>((100 - m_nTransparency) * 255 / 100);
        m_pFill = std::make_unique<Gdiplus::SolidBrush>(
            Gdiplus::Color(static_cast<BYTE>(alpha), GetRValue(color), GetGValue(color), GetBValue(color)));
        m_pOutline = std::make_unique<Gdiplus::Pen>(Gdiplus::Color(255, 0, 0, 0), 1.0f, Gdiplus::UnitWorld);
        return;
    }
    m_pBrush = std::make_unique<CBrush>(color);
    m_pPen = std::make_unique<CPen>(PS_SOLID, 1, RGB(0, 0, 0));
    m_pOldBrush = m_dc.SelectObject(m_pBrush.get());
    m_pOldPen = m_dc.SelectObject(m_pPen.get());
}

void CDrainageEllipsePainter::Ellipse(const CRect& rect, const POINT* rotated, bool pageUnits)
{
    CDC* dc = &m_dc;
    if (m_pGraphics) {
        if (!rotated) {
            CRect box = rect;
            // A rectangle with top and bottom swapped would have a negative height, which GDI+
            // does not fill.
            box.NormalizeRect();
            const Gdiplus::RectF r = CDrainageEllipseFactory::rectF(box);
            m_pGraphics->FillEllipse(m_pFill.get(), r.X, r.Y, r.Width, r.Height);
            m_pGraphics->DrawEllipse(m_pOutline.get(), r.X, r.Y, r.Width, r.Height);
            return;
        }
        if (pageUnits && dc->GetDeviceCaps(TECHNOLOGY) != DT_RASDISPLAY) {
            // At 600 dots per inch the scale is 0.5, so one path unit is 1/600 inch, one device
            // dot.
            m_pGraphics->SetPageUnit(Gdiplus::UnitDocument);
            m_pGraphics->SetPageScale(static_cast<Gdiplus::REAL>(300.0 / dc->GetDeviceCaps(LOGPIXELSX)));
        }
        Gdiplus::PointF floats[kBezierPoints];
        Gdiplus::GraphicsPath path(Gdiplus::FillModeAlternate);
        path.AddBeziers(CDrainageEllipseFactory::pointF(rotated, floats, kBezierPoints), kBezierPoints);
        m_pGraphics->FillPath(m_pFill.get(), &path);
        m_pGraphics->DrawPath(m_pOutline.get(), &path);
        return;
    }
    if (!rotated) {
        CRect box = rect;
        box.NormalizeRect();
        dc->Ellipse(&box);
        return;
    }
    // PolyBezier alone would only stroke the curve; recording it as a path lets the brush fill it
    // too.
    dc->BeginPath();
    dc->PolyBezier(rotated, kBezierPoints);
    dc->EndPath();
    dc->StrokeAndFillPath();
}

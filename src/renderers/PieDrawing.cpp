// Drawing pies and their legend.
#include "renderers/PieFactory.h"

#include "renderers/ConditionalPie.h"

#include "renderers/AttachedDC.h"
#include "renderers/DrawContext.h"
#include "renderers/QuickTrans.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"
#include "siblings/cobrant/TLengthUnit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// The end point of an arc of radius r at angle a (degrees clockwise from 12 o'clock on a
// y-down device), as an offset from the centre.
POINT ArcPoint(double r, double degrees)
{
    const double a = degrees * kRadiansPerDegree;
    return POINT{CPieFactory::RoundToInt(r * std::sin(a)), CPieFactory::RoundToInt(-r * std::cos(a))};
}

bool IsNoneValue(const CString& value)
{
    return value.IsEmpty() || value == "<None>";
}

int LegendTextHeight(CDC* dc)
{
    TEXTMETRIC metrics{};
    const int h = dc->GetTextMetrics(&metrics) ? static_cast<int>(metrics.tmHeight) : 0;
    return std::max(h, 16);
}

} // namespace

struct CPieFactory::OpaqueInk
{
    CPen pen{PS_SOLID, 1, RGB(0, 0, 0)};
    std::unordered_map<DWORD, std::unique_ptr<CBrush>> brushes;
    CBrush& Brush(DWORD color)
    {
        auto& brush = brushes[color];
        if (!brush)
            brush = std::make_unique<CBrush>(color);
        return *brush;
    }
};

// --- GDI+ state ---------------------------------------------------------------------------------

void CPieFactory::GDISetup(CDC* dc) const
{
    if (m_pGraphics || !dc)
        return;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&m_nGdiplusToken, &input, nullptr);
    m_pGraphics = new Gdiplus::Graphics(dc->GetSafeHdc());
    ++nRef;
}

void CPieFactory::GDIBreakDown(CDC*) const
{
    CleanupGDIPenAndBrush();
    if (!m_pGraphics)
        return;
    delete m_pGraphics;
    m_pGraphics = nullptr;
    Gdiplus::GdiplusShutdown(m_nGdiplusToken);
    m_nGdiplusToken = 0;
    --nRef;
}

void CPieFactory::SetupGDIPenAndBrush(const COLORREF& color) const
{
    CleanupGDIPenAndBrush();
    const int alpha = m_nTransparency > 0 ? static_cast<int>((100 - m_nTransparency) * 255 / 100) & 0xFF : 0;
    const Gdiplus::Color fill(static_cast<BYTE>(alpha), GetRValue(color), GetGValue(color), GetBValue(color));
    m_pFillBrush = new Gdiplus::SolidBrush(fill);
    m_pColorPen = new Gdiplus::Pen(fill, 3.0f, Gdiplus::UnitWorld);
    m_pOutlinePen = new Gdiplus::Pen(Gdiplus::Color(255, 0, 0, 0), 1.0f, Gdiplus::UnitWorld);
}

void CPieFactory::CleanupGDIPenAndBrush() const
{
    delete m_pColorPen;
    m_pColorPen = nullptr;
    delete m_pOutlinePen;
    m_pOutlinePen = nullptr;
    delete m_pFillBrush;
    m_pFillBrush = nullptr;
}

// --- Pies ---------------------------------------------------------------------------------------

void CPieFactory::Draw(const CConditionalPieList* list, CDC* dc, const CQuickTrans* trans, bool minSize,
                       mpMapSizeUnits units) const
{
    if (!list || !m_bShowPies || !dc || !trans)
        return;
    GDISetup(dc);
    OpaqueInk ink;
    m_pOpaqueInk = &ink;
    try {
        const double diameter =
            CTLengthUnit(units).lengthInUnits(CTLengthUnit(m_eMapUnits).lengthInMeters(m_dMapSize));
        // Wedge index to colour, once per drawing.
        std::vector<DWORD> colors;
        for (POSITION pos = m_pWedgeInfoList->GetHeadPosition(); pos;)
            if (const CWedgeInfo* wedge = m_pWedgeInfoList->GetNext(pos))
                colors.push_back(wedge->m_dwColor);
        const int wedgeCount = static_cast<int>(colors.size());
        RECT view{};
        trans->GetDeviceIntRect(&view);
        const LONG viewLeft = std::min(view.left, view.right), viewRight = std::max(view.left, view.right);
        const LONG viewTop = std::min(view.top, view.bottom), viewBottom = std::max(view.top, view.bottom);
        const int minRadius = static_cast<int>(m_dMinSize * 12.0 / 100.0);

        for (POSITION pos = list->GetHeadPosition(); pos;) {
            const CConditionalPie* pie = list->GetNext(pos);
            if (!pie || !pie->m_pSections)
                continue;
            const int n = m_bConstantAngle ? wedgeCount : static_cast<int>(pie->m_pSections->GetCount());
            if (n == 0)
                continue;
            const int sweep = 360 / n;
            double dx = 0, dy = 0, dx2 = 0, dy2 = 0;
            trans->WorldToDevice(pie->m_dX, pie->m_dY, dx, dy);
            trans->WorldToDevice(pie->m_dX + diameter, pie->m_dY, dx2, dy2);
            int r = static_cast<int>(std::fabs(dx2 - dx) * 0.5);
            if (minSize)
                r = std::max(r, minRadius);
            const LONG left = static_cast<LONG>(dx - r), top = static_cast<LONG>(dy - r);
            const LONG right = static_cast<LONG>(dx + r), bottom = static_cast<LONG>(dy + r);
            if (left >= viewRight || right <= viewLeft || top >= viewBottom || bottom <= viewTop)
                continue;
            int start = 0;
            for (POSITION s = pie->m_pSections->GetHeadPosition(); s;) {
                const CPieSection* section = pie->m_pSections->GetNext(s);
                if (!section)
                    continue;
                if (m_bConstantAngle)
                    start = sweep * section->m_nWedgeIndex;
                if (section->m_nWedgeIndex >= 0 && section->m_nWedgeIndex < wedgeCount)
                    DrawWedge(dc, static_cast<int>(dx), static_cast<int>(dy), colors[section->m_nWedgeIndex], start,
                              sweep, r);
                start += sweep;
            }
        }
    } catch (...) {
        m_pOpaqueInk = nullptr;
        GDIBreakDown(dc);
        throw;
    }
    m_pOpaqueInk = nullptr;
    GDIBreakDown(dc);
}

int CPieFactory::DrawWedge(CDC* dc, int x, int y, DWORD color, int start, int sweep, int radius) const
{
    const bool plus = m_nTransparency > 0 && m_pGraphics;
    const int yflip = GetYFlip(dc);
    POINT p1 = ArcPoint(radius, start), p2 = ArcPoint(radius, start + sweep);
    POINT q1{0, 0}, q2{0, 0};
    int inner = 0;
    if (m_bDonuts) {
        inner = RoundToInt(radius * 0.5);
        q1 = ArcPoint(radius * 0.5, start);
        q2 = ArcPoint(radius * 0.5, start + sweep);
    }
    const bool closed = sweep < 360 && (p1.x != p2.x || p1.y != p2.y);

    if (plus) {
        SetupGDIPenAndBrush(color);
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
        const double scale = radius ? std::hypot(edge.x - centre.x, edge.y - centre.y) / radius : 1.0;
        const auto cx = static_cast<Gdiplus::REAL>(centre.x - origin.x);
        const auto cy = static_cast<Gdiplus::REAL>(centre.y - origin.y);
        const auto r = static_cast<Gdiplus::REAL>(radius * scale);
        const auto ri = static_cast<Gdiplus::REAL>(inner * scale);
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
        if (ri > 0)
            wedge.AddArc(cx - ri, cy - ri, 2 * ri, 2 * ri, a + w, -w);
        if (closed)
            wedge.CloseFigure();
        m_pGraphics->FillPath(m_pFillBrush, &wedge);
        m_pGraphics->DrawPath(m_pOutlinePen, &wedge);
        return 1;
    }

    // A single wedge has its own pen and brush; a Draw lends its own.
    std::unique_ptr<OpaqueInk> own;
    OpaqueInk* ink = m_pOpaqueInk;
    if (!ink) {
        own = std::make_unique<OpaqueInk>();
        ink = own.get();
    }
    CBrush* oldBrush = dc->SelectObject(&ink->Brush(color));
    CPen* oldPen = dc->SelectObject(&ink->pen);
    p1.y *= yflip;
    p2.y *= yflip;
    q1.y *= yflip;
    q2.y *= yflip;
    dc->BeginPath();
    const int oldDirection = dc->SetArcDirection(AD_COUNTERCLOCKWISE);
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
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    return 1;
}

// --- Legend -------------------------------------------------------------------------------------

void CPieFactory::Draw(const CConditionalPieList* list, const CDrawContext& context, bool minSize) const
{
    if (!context.dc)
        return;
    CAttachedDC dc(context.dc);
    Draw(list, dc.Get(), context.trans, minSize, context.units);
}

void CPieFactory::DrawLegend(CDC* dc, const CQuickTrans* trans) const
{
    if (!m_bShowPies || !dc || !trans || m_pWedgeInfoList->IsEmpty())
        return;
    CDC attributes;
    attributes.Attach(dc->m_hAttribDC ? dc->m_hAttribDC : dc->GetSafeHdc());
    const int h = LegendTextHeight(&attributes);
    attributes.Detach();
    const int half = h / 2;

    CMetaFileDC metafile;
    if (!metafile.CreateEnhanced(dc, nullptr, nullptr, nullptr))
        return;
    metafile.SetAttribDC(dc->GetSafeHdc());
    const int oldMode = metafile.SetBkMode(TRANSPARENT);
    RenderLegend(&metafile, h, half);
    metafile.SetBkMode(oldMode);
    metafile.ReleaseAttribDC();
    HENHMETAFILE recorded = metafile.CloseEnhanced();
    if (!recorded)
        return;
    ENHMETAHEADER header{};
    GetEnhMetaFileHeader(recorded, sizeof(header), &header);
    CRect bounds(header.rclBounds.left, header.rclBounds.top, header.rclBounds.right, header.rclBounds.bottom);
    dc->DPtoLP(&bounds);
    RECT view{};
    trans->GetDeviceIntRect(&view);
    bounds.OffsetRect(0, view.bottom);
    bounds.OffsetRect(2 * h, -2 * h);
    CRect frame = bounds;
    frame.InflateRect(h, h);
    CBrush white(RGB(255, 255, 255));
    CBrush* oldBrush = dc->SelectObject(&white);
    dc->Rectangle(&frame);
    dc->SelectObject(oldBrush);
    dc->PlayMetaFile(recorded, &bounds);
    DeleteEnhMetaFile(recorded);
}

void CPieFactory::RenderLegend(CDC* dc, int h, int half) const
{
    int y = 0;
    for (POSITION pos = m_pWedgeInfoList->GetTailPosition(); pos;) {
        const CWedgeInfo* wedge = m_pWedgeInfoList->GetPrev(pos);
        if (!wedge || wedge->m_strFieldSerialized.IsEmpty())
            continue;
        RenderLegendWedge(dc, wedge, y, h, half);
        y -= h + half;
    }
    if (!m_strFilter.IsEmpty()) {
        const int slash = std::max(m_strFilter.ReverseFind('\\'), m_strFilter.ReverseFind('/'));
        const CString name = slash >= 0 ? m_strFilter.Mid(slash + 1) : m_strFilter;
        dc->TextOut(h + half, y - GetYFlip(dc) * h, "Filter = " + name);
    }
}

void CPieFactory::RenderLegendWedge(CDC* dc, const CWedgeInfo* wedge, int y, int h, int half) const
{
    if (!dc || !wedge)
        return;
    const int yflip = GetYFlip(dc);
    GDISetup(dc);
    // DrawWedge selects its own pen and brush.
    DrawWedge(dc, h / 2, y - (yflip * h) / 2, wedge->m_dwColor, 0, 120, h / 2);

    CString text = m_ColumnMap.GetAlias(wedge->m_strFieldSerialized);
    const bool first = !IsNoneValue(wedge->m_strFilter);
    const bool second = !IsNoneValue(wedge->m_strFilter2);
    if (first)
        text += " " + wedge->m_strOperator + " " + wedge->m_strFilter;
    if (first && second)
        text += " and";
    if (second)
        text += " " + wedge->m_strOperator2 + " " + wedge->m_strFilter2;
    dc->TextOut(h + half, y - yflip * h, text);
    GDIBreakDown(dc);
}

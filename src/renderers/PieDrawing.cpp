// Drawing pies and their legend.
#include "renderers/PieFactory.h"

#include "renderers/ConditionalPie.h"

#include "renderers/AttachedDC.h"
#include "renderers/DrawContext.h"
#include "renderers/PiePainter.h"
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

// A filter value counts as unset when it is empty or holds the literal text "<None>".
bool IsNoneValue(const CString& value)
{
    return value.IsEmpty() || value == "<None>";
}

// The height is at least 16: metrics of 13 give 16, metrics of 20 give 20, and a failed query
// counts as 0 and also gives 16.
int LegendTextHeight(CDC* dc)
{
    TEXTMETRIC metrics{};
    const int h = dc->GetTextMetrics(&metrics) ? static_cast<int>(metrics.tmHeight) : 0;
    return std::max(h, 16);
}

} // namespace

// --- Pies ---------------------------------------------------------------------------------------

void CPieFactory::Draw(const CConditionalPieList* list, CDC* dc, const CQuickTrans* trans, bool minSize,
                       mpMapSizeUnits units) const
{
    if (!list || !m_bShowPies || !dc || !trans)
        return;
    CPiePainter painter(*dc, m_nTransparency);
    {
        // The chart size goes through metres into the unit of the drawing: 2 kilometres become
        // 2000 on a drawing in metres.
        const double diameter =
            CTLengthUnit(units).lengthInUnits(CTLengthUnit(m_eMapUnits).lengthInMeters(m_dMapSize));
        // Wedge index to colour, once per drawing.
        std::vector<DWORD> colors;
        for (POSITION pos = m_WedgeInfoList.GetHeadPosition(); pos;)
            if (const CWedgeInfo* wedge = m_WedgeInfoList.GetNext(pos))
                colors.push_back(wedge->m_dwColor);
        const int wedgeCount = static_cast<int>(colors.size());
        RECT view{};
        trans->GetDeviceIntRect(&view);
        // The device rectangle may run either way, so its sides are put in order before the
        // visibility test.
        const LONG viewLeft = std::min(view.left, view.right), viewRight = std::max(view.left, view.right);
        const LONG viewTop = std::min(view.top, view.bottom), viewBottom = std::max(view.top, view.bottom);
        // The least radius is 12 percent of the minimum size, cut to a whole number: 50 gives 6.
        const int minRadius = static_cast<int>(m_dMinSize * 12.0 / 100.0);

        for (POSITION pos = list->GetHeadPosition(); pos;) {
            const CConditionalPie* pie = list->GetNext(pos);
            if (!pie || !pie->m_pSections)
                continue;
            // With constant angles every pie is divided by the number of wedges, otherwise by its
            // own sections. Zero is skipped because the next step divides by it.
            const int n = m_bConstantAngle ? wedgeCount : static_cast<int>(pie->m_pSections->GetCount());
            if (n == 0)
                continue;
            // Whole degrees only: 4 parts give 90 each, 7 parts give 51 each and 357 together.
            const int sweep = 360 / n;
            double dx = 0, dy = 0, dx2 = 0, dy2 = 0;
            trans->WorldToDevice(pie->m_dX, pie->m_dY, dx, dy);
            // A second point one diameter to the east gives the size on the device: x values of
            // 100 and 140 make a radius of 20. The absolute value covers a mirrored mapping.
            trans->WorldToDevice(pie->m_dX + diameter, pie->m_dY, dx2, dy2);
            int r = static_cast<int>(std::fabs(dx2 - dx) * 0.5);
            if (minSize)
                r = std::max(r, minRadius);
            const LONG left = static_cast<LONG>(dx - r), top = static_cast<LONG>(dy - r);
            const LONG right = static_cast<LONG>(dx + r), bottom = static_cast<LONG>(dy + r);
            // A pie that merely touches the edge of the view is skipped too.
            if (left >= viewRight || right <= viewLeft || top >= viewBottom || bottom <= viewTop)
                continue;
            int start = 0;
            for (POSITION s = pie->m_pSections->GetHeadPosition(); s;) {
                const CPieSection* section = pie->m_pSections->GetNext(s);
                if (!section)
                    continue;
                // With constant angles a section's place follows from its wedge: of 4 wedges,
                // index 2 starts at 180, and an absent section leaves a gap.
                if (m_bConstantAngle)
                    start = sweep * section->m_nWedgeIndex;
                if (section->m_nWedgeIndex >= 0 && section->m_nWedgeIndex < wedgeCount)
                    painter.Wedge(static_cast<int>(dx), static_cast<int>(dy), colors[section->m_nWedgeIndex], start,
                                  sweep, r, m_bDonuts);
                // A section whose wedge index is out of range draws nothing but still uses up its
                // angle.
                start += sweep;
            }
        }
    }
}

int CPieFactory::DrawWedge(CDC* dc, int x, int y, DWORD color, int start, int sweep, int radius) const
{
    if (!dc)
        return 0;
    CPiePainter painter(*dc, m_nTransparency);
    painter.Wedge(x, y, color, start, sweep, radius, m_bDonuts);
    return 1;
}

// --- Legend -------------------------------------------------------------------------------------

void CPieFactory::Draw(const CConditionalPieList* list, const CDrawContext& context, bool minSize) const
{
    if (!context.dc)
        return;
    // The context carries a raw handle, while the drawing below works with a CDC.
    CAttachedDC dc(context.dc);
    Draw(list, dc.Get(), context.trans, minSize, context.units);
}

void CPieOverlay::DrawOverlay(const CDrawContext& context, bool) const
{
    if (!context.dc || !context.trans)
        return;
    CAttachedDC dc(context.dc);
    // The pies keep their least radius here, and the legend follows so that its frame lies over
    // them.
    m_factory.Draw(m_pPies, dc.Get(), context.trans, true, context.units);
    if (m_factory.GetShowLegend())
        m_factory.DrawLegend(dc.Get(), context.trans);
}

// Records the legend into a metafile first, because the white frame needs the extent of the
// finished legend, then draws the frame and plays the recording on top.
void CPieFactory::DrawLegend(CDC* dc, const CQuickTrans* trans) const
{
    if (!m_bShowPies || !dc || !trans || m_WedgeInfoList.IsEmpty())
        return;
    CDC attributes;
    attributes.Attach(dc->m_hAttribDC ? dc->m_hAttribDC : dc->GetSafeHdc());
    const int h = LegendTextHeight(&attributes);
    // Detaching matters: the CDC destructor would otherwise delete a device context that belongs
    // to the caller.
    attributes.Detach();
    const int half = h / 2;

    CMetaFileDC metafile;
    if (!metafile.CreateEnhanced(dc, nullptr, nullptr, nullptr))
        return;
    // Queries on the metafile, such as the extents read by GetYFlip, are answered by the real
    // device.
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
    // The recorded bounds are in device units; the rectangle and the playback need logical ones.
    dc->DPtoLP(&bounds);
    RECT view{};
    trans->GetDeviceIntRect(&view);
    bounds.OffsetRect(0, view.bottom);
    // With h at 16 the legend moves by 32 in x and -32 in y, and the frame reaches 16 beyond it on
    // each side.
    bounds.OffsetRect(2 * h, -2 * h);
    CRect frame = bounds;
    frame.InflateRect(h, h);
    CBrush white(RGB(255, 255, 255));
    CBrush* oldBrush = dc->SelectObject(&white);
    dc->Rectangle(&frame);
    // The brush has to leave the device context before it is destroyed.
    dc->SelectObject(oldBrush);
    dc->PlayMetaFile(recorded, &bounds);
    // CloseEnhanced handed the recording over to this method, which must delete it.
    DeleteEnhMetaFile(recorded);
}

// Walks the wedges from last to first while y falls, so with y growing downwards the first wedge
// ends on top: h 16 and half 8 give rows at 0, -24 and -48. The filter takes the row after them.
void CPieFactory::RenderLegend(CDC* dc, int h, int half) const
{
    int y = 0;
    for (POSITION pos = m_WedgeInfoList.GetTailPosition(); pos;) {
        const CWedgeInfo* wedge = m_WedgeInfoList.GetPrev(pos);
        // A wedge without a field takes no row.
        if (!wedge || wedge->m_strFieldSerialized.IsEmpty())
            continue;
        RenderLegendWedge(dc, wedge, y, h, half);
        y -= h + half;
    }
    if (!m_strFilter.IsEmpty()) {
        // Only the part after the last slash of either kind is shown: "a\b.flt" becomes "b.flt".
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
    // A painter of its own for the wedge: its pen and brush are gone before the text.
    DrawWedge(dc, h / 2, y - (yflip * h) / 2, wedge->m_dwColor, 0, 120, h / 2);

    // Builds text such as "TD > 1000 and < 2000"; the "and" appears only when both conditions are
    // set.
    CString text = m_ColumnMap->GetAlias(wedge->m_strFieldSerialized);
    const bool first = !IsNoneValue(wedge->m_strFilter);
    const bool second = !IsNoneValue(wedge->m_strFilter2);
    if (first)
        text += " " + wedge->m_strOperator + " " + wedge->m_strFilter;
    if (first && second)
        text += " and";
    if (second)
        text += " " + wedge->m_strOperator2 + " " + wedge->m_strFilter2;
    dc->TextOut(h + half, y - yflip * h, text);
}

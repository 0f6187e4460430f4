// Device contexts: text.
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/DeviceContextPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace gdi_detail;

// --- Text ------------------------------------------------------------------------------------------

namespace {

// The font the context draws its text with: the selected font object (null when none) in
// device units.
LOGFONT DeviceFont(const DeviceContext& dc, const GdiObj* font)
{
    // With no font object the height stays 0, which EmSize later treats as a 16-pixel cell.
    LOGFONT lf = font ? font->font : LOGFONT{};
    // Using the absolute scale keeps the sign of the height, which tells character height from
    // cell height: -12 at a y scale of -1.5 becomes -18.
    lf.lfHeight = static_cast<LONG>(std::lround(lf.lfHeight * std::fabs(dc.ScaleY())));
    // A small font must not round to 0, since that selects the default size. A height of -3 at
    // scale 0.1 rounds to 0 and becomes -1 here.
    if (font && font->font.lfHeight != 0 && lf.lfHeight == 0)
        lf.lfHeight = font->font.lfHeight < 0 ? -1 : 1;
    // A y axis that points up turns the escapement the other way on the device.
    if ((dc.ScaleY() > 0) != (dc.ScaleX() > 0))
        lf.lfEscapement = -lf.lfEscapement;
    return lf;
}

LOGFONT DeviceFont(const DeviceContext& dc) { return DeviceFont(dc, PeekObject(dc.st.font)); }

// Records a text at a logical point with the context's state and the font object it has selected.
BOOL TextOutOn(DeviceContext* dc, const GdiObj* font, int x, int y, LPCSTR text, int count)
{
    if (!dc || !text)
        return FALSE;
    if (count < 0)
        count = static_cast<int>(std::strlen(text));
    // Nothing is recorded for empty text or while a path is open, yet the call succeeds and the
    // current position stays put.
    if (count == 0 || dc->pathOpen)
        return TRUE;
    TextRecord rec;
    rec.font = DeviceFont(*dc, font);
    rec.text.assign(text, static_cast<size_t>(count));
    const bool updateCP = (dc->st.textAlign & TA_UPDATECP) != 0;
    double dx, dy;
    // With TA_UPDATECP the text starts at the current position and the x and y arguments are
    // ignored.
    if (updateCP)
        dc->ToDevice(dc->st.curX, dc->st.curY, dx, dy);
    else
        dc->ToDevice(x, y, dx, dy);
    dx = std::round(dx);
    dy = std::round(dy);
    const FontMetrics m = MeasureFont(rec.font);
    const double width = MeasureTextWidth(rec.font, rec.text);
    double ox = 0, oy = 0;
    // TA_CENTER contains the TA_RIGHT bit, so it doubles as the mask for the horizontal choice;
    // TA_BASELINE does the same for the vertical one below.
    switch (dc->st.textAlign & TA_CENTER) {
    case TA_RIGHT: ox = -width; break;
    case TA_CENTER: ox = -std::floor(width / 2); break;
    default: break;
    }
    // oy leads from the reference point to the baseline, with y growing downwards. With ascent 12
    // and descent 3, a point at y 100 puts the baseline at 112 for top alignment and at 97 for
    // TA_BOTTOM.
    switch (dc->st.textAlign & TA_BASELINE) {
    case TA_BOTTOM: oy = -m.descent; break;
    case TA_BASELINE: oy = 0; break;
    default: oy = m.ascent; break;
    }
    double cosine, sine;
    TextTurn(rec.font, cosine, sine);
    // The alignment offset is turned with the text, so rotated text still hangs from its reference
    // point.
    rec.x = dx + ox * cosine - oy * sine;
    rec.y = dy + ox * sine + oy * cosine;
    rec.color = dc->st.textColor;
    rec.opaque = dc->st.bkMode == OPAQUE;
    rec.background = dc->st.bkColor;
    // The bounds must be taken before the next statement moves rec away.
    const RECT bounds = TextRecordBounds(rec, m, width);
    dc->Emit(Record{std::move(rec), std::nullopt}, &bounds);
    if (updateCP) {
        double lx, ly;
        // The advance is added along the text's direction in device space and then converted back,
        // so the next text continues on the same slanted line.
        dc->ToLogical(dx + width * cosine, dy + width * sine, lx, ly);
        dc->st.curX = lx;
        dc->st.curY = ly;
    }
    return TRUE;
}

} // namespace

BOOL CDC::TextOut(int x, int y, LPCSTR text, int count)
{
    DeviceContext* dc = State();
    return TextOutOn(dc, dc ? PeekObject(dc->st.font) : nullptr, x, y, text, count);
}

// Draws with temporary attributes by swapping them into the context's state and restoring them
// afterwards. The current position is not restored, so an align value with TA_UPDATECP moves it
// for later calls.
BOOL CDC::TextOutWith(CFont* font, COLORREF colour, int bkMode, UINT align, int x, int y, LPCSTR text, int count)
{
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    DCState& st = dc->st;
    const HGDIOBJ oldFont = st.font;
    const COLORREF oldColour = st.textColor;
    const int oldMode = st.bkMode;
    const UINT oldAlign = st.textAlign;
    const GdiObj* object = font ? PeekObject(font->m_hObject) : nullptr;
    // A null font, or a handle that is not a font, falls back to the font already selected.
    if (object && object->kind == ObjectKind::Font)
        st.font = font->m_hObject;
    else
        object = PeekObject(st.font);
    st.textColor = colour & 0xFFFFFF;
    if (bkMode == OPAQUE || bkMode == TRANSPARENT)
        st.bkMode = bkMode;
    st.textAlign = align;
    const BOOL drawn = TextOutOn(dc, object, x, y, text, count);
    st.font = oldFont;
    st.textColor = oldColour;
    st.bkMode = oldMode;
    st.textAlign = oldAlign;
    return drawn;
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT count, LPINT)
{
    constexpr UINT ETO_OPAQUE = 0x0002;
    DeviceContext* dc = State();
    if (!dc)
        return FALSE;
    // The background goes down first so that the text lands on top of it; a null text then makes
    // this a plain rectangle fill.
    if ((options & ETO_OPAQUE) && rect)
        FillDeviceRect(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), Paint{dc->st.bkColor}, R2_COPYPEN);
    return text ? TextOut(x, y, text, static_cast<int>(count)) : TRUE;
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const
{
    DeviceContext* dc = State();
    if (!dc || !text)
        return CSize();
    if (count < 0)
        count = static_cast<int>(std::strlen(text));
    const LOGFONT lf = DeviceFont(*dc);
    const FontMetrics m = MeasureFont(lf);
    const double w = MeasureTextWidth(lf, std::string(text, static_cast<size_t>(count)));
    // Measuring happens in device pixels, at the size the text is drawn, and the result is scaled
    // back: 30 pixels at an x scale of 2 give 15 logical units.
    return CSize(static_cast<int>(std::lround(w / std::fabs(dc->ScaleX()))),
                 static_cast<int>(std::lround(m.height / std::fabs(dc->ScaleY()))));
}

BOOL CDC::GetTextMetrics(LPTEXTMETRIC metrics) const
{
    DeviceContext* dc = State();
    if (!dc || !metrics)
        return FALSE;
    const LOGFONT lf = DeviceFont(*dc);
    const FontMetrics m = MeasureFont(lf);
    const double sy = std::fabs(dc->ScaleY()), sx = std::fabs(dc->ScaleX());
    *metrics = TEXTMETRIC{};
    metrics->tmHeight = static_cast<LONG>(std::lround(m.height / sy));
    metrics->tmAscent = static_cast<LONG>(std::lround(m.ascent / sy));
    // Descent is the remainder rather than rounded by itself, so ascent and descent add up to the
    // height. Device values 13 + 3 = 16 at scale 2 give height 8, ascent 7 and descent 1, where
    // separate rounding would total 9.
    metrics->tmDescent = metrics->tmHeight - metrics->tmAscent;
    // Only a negative height names the character size, leaving the rest of the cell as leading:
    // -13 in a 16-pixel cell at scale 1 gives 3.
    metrics->tmInternalLeading = lf.lfHeight < 0 ? std::max(0L, static_cast<long>(metrics->tmHeight - std::lround(-lf.lfHeight / sy))) : 0;
    metrics->tmAveCharWidth = static_cast<LONG>(std::lround(m.averageWidth / sx));
    metrics->tmMaxCharWidth = static_cast<LONG>(std::lround(m.maxWidth / sx));
    metrics->tmWeight = lf.lfWeight;
    metrics->tmItalic = lf.lfItalic;
    metrics->tmPitchAndFamily = lf.lfPitchAndFamily;
    return TRUE;
}

int CDC::GetTextFace(int count, LPSTR face) const
{
    DeviceContext* dc = State();
    if (!dc)
        return 0;
    const CString resolved = ResolveFontFace(DeviceFont(*dc).lfFaceName);
    if (face && count > 0) {
        std::strncpy(face, resolved.GetString(), static_cast<size_t>(count - 1));
        // strncpy writes no terminator when it cuts a long name, so the last byte is set here.
        face[count - 1] = '\0';
    }
    // The full length with its terminator is returned even if the copy was cut or face is null, so
    // callers can ask for the size first.
    return resolved.GetLength() + 1;
}

int CDC::DrawText(LPCSTR text, int count, LPRECT rect, UINT format)
{
    DeviceContext* dc = State();
    if (!dc || !text || !rect)
        return 0;
    if (count < 0)
        count = static_cast<int>(std::strlen(text));
    std::vector<std::string> lines;
    std::string all(text, static_cast<size_t>(count));
    if (format & DT_SINGLELINE) {
        lines.push_back(all);
    } else {
        size_t start = 0;
        for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(all.substr(start, nl - start));
        // The piece after the last newline is a line even when empty, so "a\n" counts as two lines
        // and empty text as one.
        lines.push_back(all.substr(start));
    }
    TEXTMETRIC tm;
    GetTextMetrics(&tm);
    const int lineHeight = tm.tmHeight;
    const int total = lineHeight * static_cast<int>(lines.size());
    // Only the right and bottom edges are changed, to the widest line and the total height, and
    // nothing is drawn.
    if (format & DT_CALCRECT) {
        int width = 0;
        for (const auto& line : lines)
            width = std::max(width, static_cast<int>(GetTextExtent(line.c_str(), static_cast<int>(line.size())).cx));
        rect->right = rect->left + width;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    // Vertical placement applies to single-line text only. Top 10, bottom 40 and height 16 centre
    // at y = 17.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = (rect->top + rect->bottom - total) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - total;
    }
    // The positions below are top left corners, so the caller's alignment is set aside. This also
    // drops TA_UPDATECP, under which TextOut would ignore them.
    const UINT savedAlign = SetTextAlign(TA_LEFT | TA_TOP);
    for (const auto& line : lines) {
        const int w = GetTextExtent(line.c_str(), static_cast<int>(line.size())).cx;
        int x = rect->left;
        if (format & DT_CENTER)
            x = (rect->left + rect->right - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        TextOut(x, y, line.c_str(), static_cast<int>(line.size()));
        // Empty lines record no text but still take up their height.
        y += lineHeight;
    }
    SetTextAlign(savedAlign);
    return total;
}

// Gives the requested face when it is installed and the fallback face otherwise, after cutting the
// name to LF_FACESIZE - 1 characters.
CString ResolveFontFace(LPCSTR faceName)
{
    LOGFONT lf;
    if (faceName)
        std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CString(ResolvedFaceName(lf.lfFaceName).c_str());
}

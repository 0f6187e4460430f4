// Reading the values of the renderer components' objects per feature, and painting symbols,
// lines, fills and texts with them.
#include "platform/components/RenderServerObjects.h"

#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace render_servers {

// --- Reading values per feature -------------------------------------------------------------------

bool IsColor(double value)
{
    const long color = AsLong(value).value_or(kUnset);
    return color != kUnset && color != kNone && color >= 0 && color <= 0xFFFFFF;
}

// A colour from a field spectrum of the top-level component (thematic classes coloured by a
// second scale).
std::optional<COLORREF> FieldSpectrumColor(const PaintContext& ctx)
{
    const CServerObject* spectrum = ctx.top ? ctx.top->Find(2) : nullptr;
    if (!spectrum || spectrum->GetRole() != Role::FieldSpectrum)
        return std::nullopt;
    const std::string& field = spectrum->Text(1);
    const bool textKeyed = spectrum->Long(2, 0) != 0;
    for (const CServerObject::Entry& entry : spectrum->Entries()) {
        if (textKeyed) {
            if (strcasecmp(entry.text.c_str(), ctx.record.Text(field).c_str()) == 0 && IsColor(entry.value))
                return static_cast<COLORREF>(entry.value);
            continue;
        }
        double value = 0.0;
        if (ctx.record.Number(field, value) && entry.number && value >= *entry.number && value <= entry.high &&
            IsColor(entry.value))
            return static_cast<COLORREF>(entry.value);
    }
    return std::nullopt;
}

std::optional<COLORREF> ColorOf(const CServerObject* colors, const PaintContext& ctx)
{
    if (!colors)
        return std::nullopt;
    const long mode = colors->Long(7, kModeConstant, ctx.drawing);
    const auto& entries = colors->Entries();
    if (mode == kModeFieldSpectrum) {
        // Values the field spectrum does not list keep the symbol's own colour.
        if (const std::optional<COLORREF> spectral = FieldSpectrumColor(ctx))
            return spectral;
        if (entries.empty() || !IsColor(entries.front().value))
            return std::nullopt;
        return static_cast<COLORREF>(entries.front().value);
    }
    const std::string& field = colors->Text(1, ctx.drawing);
    if (mode == kModeSpectrum || mode == kModeSpectrumInterpolated) {
        double value = 0.0;
        if (entries.empty() || !ctx.record.Number(field, value))
            return std::nullopt;
        const auto& stops = colors->Stops();
        if (stops.empty())
            return std::nullopt;
        double color = 0.0;
        if (value < stops.front().first)
            color = colors->Has(2) ? colors->Double(2, stops.front().second) : stops.front().second;
        else if (value > stops.back().first)
            color = colors->Has(3) ? colors->Double(3, stops.back().second) : stops.back().second;
        else {
            size_t i = 0;
            while (i + 1 < stops.size() && stops[i + 1].first <= value)
                ++i;
            color = stops[i].second;
            if (mode == kModeSpectrumInterpolated && i + 1 < stops.size() && IsColor(stops[i].second) &&
                IsColor(stops[i + 1].second)) {
                const double t = (value - stops[i].first) / (stops[i + 1].first - stops[i].first);
                const auto a = static_cast<COLORREF>(stops[i].second);
                const auto b = static_cast<COLORREF>(stops[i + 1].second);
                auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
                return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                           mix(GetBValue(a), GetBValue(b)));
            }
        }
        return IsColor(color) ? std::optional<COLORREF>(static_cast<COLORREF>(color)) : std::nullopt;
    }
    if ((mode == kModeField || mode == kModeFieldDefault || mode == kNone) && !field.empty()) {
        double value = 0.0;
        if (ctx.record.Number(field, value) && IsColor(value))
            return static_cast<COLORREF>(value);
    }
    if (entries.empty() || !IsColor(entries.front().value))
        return std::nullopt;
    return static_cast<COLORREF>(entries.front().value);
}

std::optional<double> NumberFrom(const CServerObject* numbers, const PaintContext& ctx)
{
    if (!numbers)
        return std::nullopt;
    const long mode = numbers->Long(3, kModeConstant, ctx.drawing);
    const std::string& field = numbers->Text(1, ctx.drawing);
    if ((mode == kModeField || mode == kModeFieldDefault) && !field.empty()) {
        double value = 0.0;
        if (ctx.record.Number(field, value) && value != kUnset)
            return value;
    }
    if (numbers->Entries().empty())
        return std::nullopt;
    return numbers->Entries().front().value;
}

bool Matches(const CServerObject* condition, const PaintContext& ctx)
{
    if (!condition)
        return true;
    const long code = condition->Long(kConditionCode, 0, ctx.drawing);
    const std::string& field = condition->Text(kConditionField, ctx.drawing);
    if (code == 0 || code == 1 || field.empty())
        return true;
    if (code == kCodeTextEquals)
        return strcasecmp(ctx.record.Text(field).c_str(), condition->Text(kConditionFirst).c_str()) == 0;
    double value = 0.0;
    const bool has = ctx.record.Number(field, value);
    const double first = condition->Double(kConditionFirst, 0.0);
    const double second = condition->Double(kConditionSecond, 0.0);
    switch (code) {
    case kCodeAboveFirst:
        return has && value > first;
    case kCodeInRange:
        return has && value >= first && value < second;
    case kCodeInLastRange:
        return has && value >= first && value <= second;
    case kCodeLevels: {
        if (!has || value < first || value > second)
            return false;
        const double step = condition->Double(kConditionStep, 0.0);
        if (step <= 0.0)
            return value == first;
        const double steps = (value - first) / step;
        return std::fabs(steps - std::round(steps)) < 1e-6;
    }
    case kCodeNotFirst:
        return has && value != first;
    default:
        return true;
    }
}

// --- Painting ---------------------------------------------------------------------------------------

int ToPixels(double mapLength, const PaintContext& ctx, int fallback, int low, int high)
{
    if (!(mapLength > 0.0))
        return fallback;
    const double pixels = mapLength * ctx.view.scale;
    if (std::isnan(pixels))
        return fallback;
    return static_cast<int>(std::lround(std::clamp(pixels, static_cast<double>(low), static_cast<double>(high))));
}

// Metres in a degree of latitude on the WGS 84 ellipsoid at latitude degrees: the
// north-south length that one degree of a geographic display shows there.
double MeridianDegreeMeters(double latitude)
{
    constexpr double a = 6378137.0, e2 = 0.00669437999014, pi = 3.14159265358979323846;
    const double s = std::sin(std::clamp(latitude, -90.0, 90.0) * pi / 180.0);
    return a * (1.0 - e2) / std::pow(1.0 - e2 * s * s, 1.5) * pi / 180.0;
}

// The pixels a symbol's size (or text height) covers, by the symbol's size unit: points at
// the output's resolution, pixels as they are, map units through the view's scale. Degrees
// that the library measured at the equator are measured at the latitude of the view's centre,
// so that a symbol keeps its length on a geographic display wherever the map is.
int SymbolPixels(const PaintContext& ctx, const CServerObject* symbol, double size, int fallback, int low, int high)
{
    if (size <= 0.0)
        return fallback;
    double pixels = size * ctx.view.scale;
    switch (symbol->Long(kSymbolSizeUnits, -1, ctx.drawing)) {
    case kSizeInPoints: {
        const int dpi = ctx.top ? ctx.top->LogPixelsY(ctx.dc) : ctx.dc.GetDeviceCaps(LOGPIXELSY);
        pixels = size * (dpi > 0 ? dpi : 96) / 72.0;
        break;
    }
    case kSizeInPixels:
        pixels = size;
        break;
    case kSizeInDegrees: {
        RECT box{};
        ctx.dc.GetClipBox(&box);
        const double centreY = ctx.view.top - ((box.top + box.bottom) / 2.0 - ctx.view.offsetY) / ctx.view.scale;
        constexpr double kEquatorDegreeMeters = 111319.49079327357;
        pixels *= kEquatorDegreeMeters / MeridianDegreeMeters(centreY);
        break;
    }
    default:
        break;
    }
    return std::clamp(static_cast<int>(std::lround(pixels)), low, high);
}

POINT Pixel(const PaintContext& ctx, const mo::Point& p)
{
    return POINT{static_cast<LONG>(std::lround(ctx.view.X(p.x))), static_cast<LONG>(std::lround(ctx.view.Y(p.y)))};
}

bool MakePen(const CServerObject* line, const PaintContext& ctx, CPen& pen, std::optional<COLORREF> color)
{
    if (!line)
        return false;
    const long style = line->Long(kLineStyle, 0, ctx.drawing);
    if (style == PS_NULL)
        return false;
    const CServerObject* paint = line->Find(kLineBody);
    if (!color)
        color = ColorOf(paint ? paint->Find(3) : nullptr, ctx);
    if (!color)
        return false;
    const std::optional<double> width = NumberFrom(line->Find(kLineWidth), ctx);
    const int pixels = std::clamp(static_cast<int>(std::lround(width.value_or(1.0))), 1, 64);
    pen.CreatePen(style >= 0 && style <= 4 ? static_cast<int>(style) : PS_SOLID, pixels, *color);
    return true;
}

bool MakeBrush(const CServerObject* fill, const PaintContext& ctx, CBrush& brush, std::optional<COLORREF> color)
{
    if (!fill)
        return false;
    const long kind = fill->Long(kFillStyle, 0, ctx.drawing);
    if (kind == 1)
        return false;
    if (!color)
        color = ColorOf(fill->Find(kFillFore), ctx);
    if (!color)
        return false;
    if (kind == 2)
        brush.CreateHatchBrush(static_cast<int>(std::clamp(fill->Long(kFillHatch, 0), 0L, 5L)), *color);
    else
        brush.CreateSolidBrush(*color);
    return true;
}

void DrawParts(const PaintContext& ctx, const mo::Shape& shape, CPen* pen, CBrush* brush)
{
    std::vector<POINT> points;
    std::vector<INT> counts;
    for (const mo::Points& part : shape.Parts()) {
        if (part.empty())
            continue;
        for (const mo::Point& p : part)
            points.push_back(Pixel(ctx, p));
        counts.push_back(static_cast<INT>(part.size()));
    }
    if (points.empty())
        return;
    CPen* oldPen = pen ? ctx.dc.SelectObject(pen) : nullptr;
    CGdiObject* oldNullPen = pen ? nullptr : ctx.dc.SelectStockObject(NULL_PEN);
    if (ctx.kind == 2 && brush) {
        CBrush* oldBrush = ctx.dc.SelectObject(brush);
        ctx.dc.PolyPolygon(points.data(), counts.data(), static_cast<int>(counts.size()));
        ctx.dc.SelectObject(oldBrush);
    } else if (pen) {
        std::vector<POINT> ring;
        const POINT* run = points.data();
        for (INT count : counts) {
            if (ctx.kind == 2) {
                ring.assign(run, run + count);
                ring.push_back(ring.front()); // rings close
                ctx.dc.Polyline(ring.data(), static_cast<int>(ring.size()));
            } else {
                ctx.dc.Polyline(run, static_cast<int>(count));
            }
            run += count;
        }
    }
    if (oldPen)
        ctx.dc.SelectObject(oldPen);
    if (oldNullPen)
        ctx.dc.SelectObject(oldNullPen);
}

mo::Point Anchor(const mo::Shape& shape)
{
    if (shape.Parts().empty() || shape.Parts().front().empty())
        return {};
    if (shape.Type() == 21)
        return shape.Parts().front().front();
    return shape.Centroid();
}

void DrawMarker(const PaintContext& ctx, const CServerObject* symbol, POINT p, std::optional<COLORREF> color)
{
    const int size = SymbolPixels(ctx, symbol, NumberFrom(symbol->Find(kSymbolSize), ctx).value_or(0.0), 7, 3, 200);
    const int half = size / 2;
    CPen pen;
    CBrush brush;
    const bool hasPen = MakePen(symbol->Find(kSymbolLine), ctx, pen);
    const bool hasBrush = MakeBrush(symbol->Find(kSymbolFill), ctx, brush, color);
    if (!hasPen && !hasBrush) {
        if (!color)
            return; // a marker without any colour is not seen
        brush.CreateSolidBrush(*color);
    }
    CPen* oldPen = hasPen ? ctx.dc.SelectObject(&pen) : nullptr;
    CGdiObject* oldNullPen = hasPen ? nullptr : ctx.dc.SelectStockObject(NULL_PEN);
    CBrush* oldBrush = (hasBrush || !hasPen) ? ctx.dc.SelectObject(&brush) : nullptr;
    CGdiObject* oldNullBrush = oldBrush ? nullptr : ctx.dc.SelectStockObject(NULL_BRUSH);
    // Marker codes of the components: squares, triangles and crosses by their families,
    // circles for the rest.
    switch (symbol->Long(kSymbolMarkerStyle, 5, ctx.drawing)) {
    case 2:
    case 10:
    case 12: {
        ctx.dc.Rectangle(p.x - half, p.y - half, p.x + half + 1, p.y + half + 1);
        break;
    }
    case 3:
    case 11: {
        const POINT triangle[3] = {{p.x, p.y - half}, {p.x + half, p.y + half}, {p.x - half, p.y + half}};
        ctx.dc.Polygon(triangle, 3);
        break;
    }
    case 4:
    case 13: {
        CPen crossPen(PS_SOLID, 1, color.value_or(RGB(0, 0, 0)));
        CPen* before = ctx.dc.SelectObject(&crossPen);
        ctx.dc.MoveTo(p.x - half, p.y);
        ctx.dc.LineTo(p.x + half + 1, p.y);
        ctx.dc.MoveTo(p.x, p.y - half);
        ctx.dc.LineTo(p.x, p.y + half + 1);
        ctx.dc.SelectObject(before);
        break;
    }
    default:
        ctx.dc.Ellipse(p.x - half, p.y - half, p.x + half + 1, p.y + half + 1);
        break;
    }
    if (oldBrush)
        ctx.dc.SelectObject(oldBrush);
    if (oldNullBrush)
        ctx.dc.SelectObject(oldNullBrush);
    if (oldPen)
        ctx.dc.SelectObject(oldPen);
    if (oldNullPen)
        ctx.dc.SelectObject(oldNullPen);
}

// The justification of a text symbol's record (its justification field); none when the symbol
// names no field or the record holds no number there.
std::optional<long> JustificationOf(const PaintContext& ctx, const CServerObject* symbol)
{
    const std::string& field = symbol->Text(kSymbolJustField, ctx.drawing);
    double value = 0.0;
    if (field.empty() || !ctx.record.Number(field, value))
        return std::nullopt;
    const std::optional<long> code = AsLong(value);
    if (!code)
        return std::nullopt;
    return static_cast<long>(static_cast<std::uint32_t>(*code));
}

// True when the records of the drawing may hold a value of the field: for records bound to a
// layer's rows, when the layer has the field; records holding their own values may hold any.
bool ReadsField(const PaintContext& ctx, const std::string& field)
{
    return !field.empty() && (!ctx.record.BoundNames() || ctx.record.Has(field));
}

// True when a colour source may answer by the record it reads.
bool ColorByRecord(const PaintContext& ctx, const CServerObject* colors)
{
    if (!colors)
        return false;
    const long mode = colors->Long(7, kModeConstant);
    return mode == kModeFieldSpectrum ||
           ((mode == kModeSpectrum || mode == kModeSpectrumInterpolated || mode == kModeField ||
             mode == kModeFieldDefault || mode == kNone) &&
            ReadsField(ctx, colors->Text(1)));
}

// True when a number source may answer by the record it reads.
bool NumberByRecord(const PaintContext& ctx, const CServerObject* numbers)
{
    if (!numbers)
        return false;
    const long mode = numbers->Long(3, kModeConstant);
    return (mode == kModeField || mode == kModeFieldDefault) && ReadsField(ctx, numbers->Text(1));
}

// The source of a text symbol's text colour: its colour, or (contour and fault labels) the
// colour of its fill; null for none.
const CServerObject* TextColors(const CServerObject* symbol)
{
    if (const CServerObject* colors = symbol->Find(kSymbolColor))
        return colors;
    const CServerObject* fill = symbol->Find(kSymbolFill);
    return fill ? fill->Find(kFillFore) : nullptr;
}

// True when the height, rotation, effects or face of a text symbol's texts may differ from
// record to record. Heights in degrees are measured at the middle of the clip box.
bool TextFontByRecord(const PaintContext& ctx, const CServerObject* symbol)
{
    const CServerObject* heights = symbol->Find(kSymbolSize);
    return (heights && ReadsField(ctx, heights->Text(1))) || NumberByRecord(ctx, symbol->Find(kSymbolRotation)) ||
           NumberByRecord(ctx, symbol->Find(kSymbolFontStyle)) || ReadsField(ctx, symbol->Text(kSymbolFontField)) ||
           symbol->Long(kSymbolSizeUnits, -1) == kSizeInDegrees;
}

// Whether a text gets its rectangle (level texts): its rectangle condition holds for the record.
bool FramedText(const PaintContext& ctx, const CServerObject* symbol)
{
    const CServerObject* rect = symbol->Find(kSymbolRectCondition);
    return rect && rect->Long(kConditionCode, 0) != 0 && !rect->Text(kConditionField).empty() && Matches(rect, ctx);
}

// The look of a text symbol's text for the record.
CServerObject::TextLook TextLookOf(const PaintContext& ctx, const CServerObject* symbol)
{
    CServerObject::TextLook look;
    look.color = ColorOf(TextColors(symbol), ctx);
    const double height = NumberFrom(symbol->Find(kSymbolSize), ctx).value_or(0.0);
    // A record's own height is a map length; the symbol's unit is that of its default height.
    const CServerObject* heights = symbol->Find(kSymbolSize);
    double recordHeight = 0.0;
    const bool heightOfRecord = heights && !heights->Text(1).empty() &&
                                ctx.record.Number(heights->Text(1), recordHeight) && recordHeight == height;
    look.rotation = NumberFrom(symbol->Find(kSymbolRotation), ctx).value_or(0.0);
    static const std::string kDefaultFace = "DejaVu Sans";
    const std::string& faceField = symbol->Text(kSymbolFontField);
    const std::string* face = &kDefaultFace;
    const CServerObject::OleFont& oleFont = symbol->Font();
    const double fontSize = oleFont.size;
    if (!faceField.empty() && !ctx.record.Text(faceField).empty())
        face = &ctx.record.Text(faceField);
    else if (!oleFont.face.empty())
        face = &oleFont.face;
    look.pixels = height > 0.0 ? (heightOfRecord ? ToPixels(height, ctx, 12, 1, 512)
                                                 : SymbolPixels(ctx, symbol, height, 12, 1, 512))
                               : (fontSize > 0.0 ? static_cast<int>(std::lround(fontSize * 96.0 / 72.0)) : 12);
    // Effects per record: 1 bold, 2 italic, 4 underline, 8 strike-out.
    const long effects = AsLong(NumberFrom(symbol->Find(kSymbolFontStyle), ctx).value_or(0.0)).value_or(0);
    look.font = &ctx.top->FontFor(look.pixels, static_cast<int>(std::lround(look.rotation * 10.0)), effects, *face);
    return look;
}

// True when what was kept for made does not hold for the feature's drawing, its component, its
// view's scale and its records' fields; made is then set to them.
bool KeptAfresh(const PaintContext& ctx, CServerObject::KeptFor& made)
{
    const std::vector<std::string>* fields = ctx.record.BoundNames();
    if (made.drawing == ctx.drawing && made.top == ctx.top && made.scale == ctx.view.scale && made.fields == fields)
        return false;
    made = CServerObject::KeptFor{ctx.drawing, ctx.top, fields, ctx.view.scale};
    return true;
}

// The size in pixels of a point symbol's picture for the record.
int PictureSymbolPixels(const PaintContext& ctx, const CServerObject* symbol)
{
    return SymbolPixels(ctx, symbol, NumberFrom(symbol->Find(kSymbolSize), ctx).value_or(0.0), 12, 3, 200);
}

PointPicture PointPictureOf(const PaintContext& ctx, const CServerObject* symbol, long kind)
{
    if (kind != 4 || !ctx.top)
        return {nullptr, 0};
    // Pictures are read by their file name once per drawing of the component; sizes from the
    // record, or in degrees measured at the middle of the clip box, are worked out per point.
    if (ctx.drawing == 0) {
        HENHMETAFILE picture = ctx.top->Picture(symbol->Text(kSymbolPicture, ctx.drawing));
        return {picture, picture ? PictureSymbolPixels(ctx, symbol) : 0};
    }
    CServerObject::KeptPointPicture& kept = symbol->KeptPicture();
    if (KeptAfresh(ctx, kept.made)) {
        kept.picture = ctx.top->Picture(symbol->Text(kSymbolPicture, ctx.drawing));
        kept.sizeFixed = !NumberByRecord(ctx, symbol->Find(kSymbolSize)) &&
                         symbol->Long(kSymbolSizeUnits, -1, ctx.drawing) != kSizeInDegrees;
        kept.size = kept.picture ? PictureSymbolPixels(ctx, symbol) : 0;
        return {kept.picture, kept.size};
    }
    if (!kept.picture)
        return {nullptr, 0};
    return {kept.picture, kept.sizeFixed ? kept.size : PictureSymbolPixels(ctx, symbol)};
}

// The look of a text symbol's texts when its font is the same for every record of the current
// drawing: worked out at its first text and kept; null when each record needs its own.
const CServerObject::KeptTextLook* KeptTextLookOf(const PaintContext& ctx, const CServerObject* symbol)
{
    if (ctx.drawing == 0 || !ctx.top)
        return nullptr;
    CServerObject::KeptTextLook& kept = symbol->KeptLook();
    if (KeptAfresh(ctx, kept.made)) {
        kept.fixed = !TextFontByRecord(ctx, symbol);
        kept.colorFixed = !ColorByRecord(ctx, TextColors(symbol));
        if (kept.fixed) {
            kept.look = TextLookOf(ctx, symbol);
            kept.look.gap =
                SymbolPixels(ctx, symbol, NumberFrom(symbol->Find(kSymbolSize), ctx).value_or(0.0), 12, 1, 512);
            const CServerObject* rect = symbol->Find(kSymbolRectCondition);
            if (!rect || !ReadsField(ctx, rect->Text(kConditionField)))
                kept.look.framed = FramedText(ctx, symbol);
        }
    }
    return kept.fixed ? &kept : nullptr;
}

int PointLabelGap(const PaintContext& ctx, const CServerObject* symbol)
{
    if (const CServerObject::KeptTextLook* kept = KeptTextLookOf(ctx, symbol))
        return kept->look.gap;
    return SymbolPixels(ctx, symbol, NumberFrom(symbol->Find(kSymbolSize), ctx).value_or(0.0), 12, 1, 512);
}

// Draws a text at p. A justification places the text's left edge, right edge or middle and its
// top, bottom or middle at p (rotating with the text); without one, or with codes outside those
// lists, the text is centred on its baseline.
void DrawSymbolText(const PaintContext& ctx, const CServerObject* symbol, const std::string& text, POINT p,
                    std::optional<long> justification)
{
    if (text.empty())
        return;
    const CServerObject::KeptTextLook* kept = KeptTextLookOf(ctx, symbol);
    CServerObject::TextLook look = kept ? kept->look : TextLookOf(ctx, symbol);
    if (kept && !kept->colorFixed)
        look.color = ColorOf(TextColors(symbol), ctx);
    const std::optional<COLORREF> color = look.color;
    const double rotation = look.rotation;
    const int pixels = look.pixels;
    CServerObject::DrawnFont& font = *look.font;
    if (!justification)
        justification = JustificationOf(ctx, symbol);
    UINT horizontal = TA_CENTER;
    UINT vertical = TA_BASELINE;
    bool middle = false;
    if (justification) {
        const long across = *justification & 0xFFFF;
        const long down = (*justification >> 16) & 0xFFFF;
        horizontal = across == kJustifyLeft ? TA_LEFT : across == kJustifyRight ? TA_RIGHT : TA_CENTER;
        if (down == kJustifyTop)
            vertical = TA_TOP;
        else if (down == kJustifyBottom)
            vertical = TA_BOTTOM;
        else if (down == kJustifyMiddle) {
            vertical = TA_TOP;
            middle = true;
        }
    }
    if (middle) {
        if (!font.measured) {
            TEXTMETRIC metrics{};
            CFont* oldFont = ctx.dc.SelectObject(&font.font);
            ctx.dc.GetTextMetrics(&metrics);
            ctx.dc.SelectObject(oldFont);
            font.height = metrics.tmHeight;
            font.measured = true;
        }
        const LONG textHeight = font.height > 0 ? font.height : pixels;
        // The top edge half a text height above p, along the text's own up direction.
        const double angle = rotation * 3.14159265358979323846 / 180.0;
        p.x -= static_cast<LONG>(std::lround(std::sin(angle) * textHeight / 2.0));
        p.y -= static_cast<LONG>(std::lround(std::cos(angle) * textHeight / 2.0));
    }
    // A text whose rectangle condition holds gets its background and border (level texts).
    if ((look.framed ? *look.framed : FramedText(ctx, symbol)) && rotation == 0.0) {
        CFont* oldFont = ctx.dc.SelectObject(&font.font);
        const CSize extent = ctx.dc.GetTextExtent(text.c_str(), static_cast<int>(text.size()));
        ctx.dc.SelectObject(oldFont);
        const LONG left = horizontal == TA_LEFT ? p.x : horizontal == TA_RIGHT ? p.x - extent.cx : p.x - extent.cx / 2;
        const LONG top = vertical == TA_TOP ? p.y : vertical == TA_BOTTOM ? p.y - extent.cy : p.y - extent.cy;
        const LONG bottom = vertical == TA_BASELINE ? p.y + extent.cy / 4 : top + extent.cy;
        const RECT box{left - 2, top, left + extent.cx + 2, bottom + 2};
        const CServerObject* fill = symbol->Find(kSymbolFill);
        if (const std::optional<COLORREF> background = ColorOf(fill ? fill->Find(kFillFore) : nullptr, ctx))
            ctx.dc.FillSolidRect(&box, *background);
        const CServerObject* line = symbol->Find(kSymbolLine);
        const CServerObject* body = line ? line->Find(kLineBody) : nullptr;
        if (const std::optional<COLORREF> border = ColorOf(body ? body->Find(3) : nullptr, ctx)) {
            CBrush frame(*border);
            ctx.dc.FrameRect(&box, &frame);
        }
    }
    ctx.dc.TextOutWith(&font.font, color.value_or(RGB(0, 0, 0)), TRANSPARENT, horizontal | vertical, p.x, p.y,
                       text.c_str(), static_cast<int>(text.size()));
}

// An 8 x 8 pattern fill (paint kind 3 with its rows): the fore colour where a row's bit is
// set (bit 7 the leftmost pixel, rows and columns counted on the device), the back colour,
// when there is one, elsewhere inside the rings. False when the paint is no pattern.
bool DrawPatternFill(const PaintContext& ctx, const CServerObject* fill, const mo::Shape& shape,
                     std::optional<COLORREF> color)
{
    if (!fill || fill->Long(kFillStyle, 0) != 3)
        return false;
    int rows[8] = {};
    bool any = false;
    for (const auto& call : fill->CallsTo(9)) {
        double row = 0.0;
        double bits = 0.0;
        if ((call.flags & DISPATCH_PROPERTYPUT) && call.args.size() == 2 && NumberOf(call.args[0], row) &&
            NumberOf(call.args[1], bits) && row >= 0.0 && row < 8.0) {
            rows[static_cast<int>(row)] = static_cast<int>(AsLong(bits).value_or(0) & 0xFF);
            any = true;
        }
    }
    const std::optional<COLORREF> fore = color ? color : ColorOf(fill->Find(kFillFore), ctx);
    if (!any || !fore)
        return false;
    std::vector<POINT> points;
    std::vector<INT> counts;
    for (const mo::Points& part : shape.Parts()) {
        if (part.size() < 3)
            continue;
        for (const mo::Point& p : part)
            points.push_back(Pixel(ctx, p));
        counts.push_back(static_cast<INT>(part.size()));
    }
    CRgn region;
    if (counts.empty() ||
        !region.CreatePolyPolygonRgn(points.data(), counts.data(), static_cast<int>(counts.size()), ALTERNATE))
        return true;
    if (const std::optional<COLORREF> back = ColorOf(fill->Find(kFillBack), ctx)) {
        CBrush brush(*back);
        ctx.dc.FillRgn(&region, &brush);
    }
    RECT box{};
    region.GetRgnBox(&box);
    for (LONG y = box.top; y < box.bottom; ++y) {
        const int bits = rows[y & 7];
        if (bits == 0)
            continue;
        for (LONG x = box.left; x < box.right; ++x)
            if (((bits >> (7 - (x & 7))) & 1) && region.PtInRegion(x, y))
                ctx.dc.SetPixel(x, y, *fore);
    }
    return true;
}

} // namespace render_servers
